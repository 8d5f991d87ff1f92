// Printing the patch pages (calibration, profiling, warm-up and test pages)
// as jobs on a printer's print server.
//
// CPatchPagePrinter uploads a page file into the server's hold queue, gives
// the job its properties, has the server process it and reads back the
// colour settings the server applied. The first page printed on a printer
// goes through the job-properties dialog (PrintWithJobProperties), whose
// answer the session keeps as the printer's job XML file; later pages reuse
// that file (PrintWithSavedProperties). Every path that logs in logs out
// again before it returns.
//
// It also keeps the paper sizes read from PPD files (points, width then
// height), used in the device-link workflow to choose between the A4 and A3
// version of a page. Main thread only.
#pragma once

#include <map>
#include <utility>

#include <wx/string.h>

#include "norvane/core/jpwrapper.h"

class wxWindow;

namespace norvane {

enum PatchPrintPurpose {
    PurposeCalibrationWarmUp = 0,
    PurposeCalibration = 1,
    PurposeProfiling = 2,
    PurposeTestPage = 3,
};

// Same length and equal, letter case included.
bool StringsEqual(const wxString &a, const wxString &b);

// "A4", "Letter", "A3" or "Tabloid" for their sizes in points; empty for
// any other (custom) size.
wxString PageSizeName(int width, int height);

class CPatchPagePrinter
{
public:
    typedef std::map<wxString, std::pair<int, int>> PaperDimensionTable;

    // The program's printer over JPWrapper::Instance(); created on first
    // use, destroyed at exit.
    static CPatchPagePrinter &Instance();

    CPatchPagePrinter();
    explicit CPatchPagePrinter(JPWrapper &client);

    CPatchPagePrinter(const CPatchPagePrinter &) = delete;
    CPatchPagePrinter &operator=(const CPatchPagePrinter &) = delete;

    // Prints `pageFile` on the server's device after the job-properties
    // dialog (owned by `parent`, may be null). `simulation` and
    // `outputProfile` are used for test pages only. True when the server
    // processed the job; a dialog closed with Cancel returns false without
    // a message, every other failure shows one.
    bool PrintWithJobProperties(wxWindow *parent, const wxString &server,
                                const wxString &deviceName, const wxString &pageFile, int purpose,
                                const wxString &simulation, const wxString &outputProfile);
    // Prints `pageFile` with the printer's saved job XML file and the
    // properties of the purpose; true when the server processed the job.
    // A purpose property the server refuses cancels the held job unprinted
    // and is told with the server's name.
    bool PrintWithSavedProperties(const wxString &server, const wxString &pageFile, int copies,
                                  int purpose, const wxString &simulation);

    // The "num copies" value of a job XML file; empty when absent.
    static wxString ReadJobXmlNumCopies(const wxString &path);
    // Adds the file's *PaperDimension entries below its default line to the
    // table (a later entry replaces an earlier one of the same paper);
    // false when the file cannot be read.
    bool ReadPpdPaperDimension(const wxString &path);
    const PaperDimensionTable &GetPaperDimensions() const { return m_paperDimensions; }

    // The PPD file saved for a printer when it was added; empty when the
    // server name cannot name a file.
    static wxString PpdPath(const wxString &server);

private:
    bool CheckTempFolderAndPage(const wxString &pageFile);
    void UploadDeviceLinkPage(const wxString &server, const wxString &pageFile,
                              const wxString &jobXml, std::string &jobId);

    JPWrapper &m_client;
    PaperDimensionTable m_paperDimensions;
};

} // namespace norvane
