// The profiling controller: what the profiling pages of the wizard learn
// about the measurement files and profiles from which output profiles are
// built. It keeps the measurement files chosen for import (full paths, each
// once, case-sensitive) with one MeasurementFileInfo record per file whose
// header could be read, one further record for a profile chosen as the
// starting point, and the flags that tell which of the two sources is
// current (never both: loading a profile's information clears the import
// flag, importing a file clears the profile flag).
//
// Around that state it imports measurement files with their checks and
// messages, fills the session from the first file's header, builds
// temporary profiles, lets the user pick a profile through the Cambrow
// chooser and loads that profile's information, and answers the preferred
// colour-difference formula, the variation of repeated patches and the
// measurement text embedded in a finished profile.
//
// Every error is shown through commonui::ShowMessageBox (OK button,
// exclamation icon) by ReportImportError. The controller is used by the
// main thread only; CProfilingController::Instance is created on first use
// and never destroyed. Tests may construct controllers of their own.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

class wxWindow;
class KVT_IT8File;
class CProfileDataSet;
// The selector object that the Cambrow library hands out (platform/Cambrow).
class ICambrowSelector;

namespace norvane {

// Import and profile error codes reported by ReportImportError (0 success;
// other negative codes come from the data set and show the generic text).
enum enumImportCode
{
    IMPORT_OK = 0,
    IMPORT_BAD_FORMAT = -1,
    IMPORT_DUPLICATE = -101,
    IMPORT_MISSING_LAYOUT = -102,
    IMPORT_COLORSPACE_MISMATCH = -103,
    IMPORT_PROFILE_BAD_FORMAT = -104,
    IMPORT_UNUSABLE_SET = -11,
    IMPORT_TEMP_PROFILE_FAILED = -12,
    IMPORT_CANNOT_OPEN = -7,
};

// Answers of the profile chooser.
inline constexpr int kChooserProfileChosen = 4;
inline constexpr int kChooserNothingChosen = 5101;
// The closing id of a confirmed Cambrow selector dialog.
inline constexpr int kCambrowDialogOk = 5100;

// Describes one imported measurement file (filled from its header) or one
// chosen profile (filled from the profile): 26 texts, all empty at first.
struct MeasurementFileInfo
{
    enum Field
    {
        Name = 0,            // file name without folder and extension
        Path,                // full path
        Created,             // CREATED
        TrackingId,          // TRACKING_ID
        Instrument,          // INSTRUMENTATION
        InstrumentFilter,    // INSTRUMENT_FILTER
        PrinterName,         // PRINTER_NAME: server name "/" printer id
        PrinterModel,        // PRINTER_MODEL
        PrinterType,         // PRINTER_TYPE
        MediaType,           // MEDIA_TYPE
        PrinterManufacturer, // PRINTER_MANUFACTURER
        OutputProfileId,     // OUTPUT_PROFILE_ID
        MeasGoal,            // MEAS_GOAL_DESC
        CalibratedPatches,   // CALIBRATED_PATCHES
        IncludesCalibration, // INCLD_SNL_CALIB
        Layout,              // LAYOUT
        LayoutText,          // the translated layout
        ColorSpace,          // COLORSPACE
        Max2Limit,           // MAX2LIMIT
        Max3Limit,           // MAX3LIMIT
        Max4Limit,           // MAX4LIMIT
        PatchType,           // PATCH_TYPE
        AverageVariation,    // VariationText, empty when not computable
        MaxVariation,        // VariationText, empty when not computable
        CalibrationSet,      // ZP_CALIBRATIONSET
        ServerName,          // SERVER_NAME: server "/" device
        FieldCount
    };

    std::array<wxString, FieldCount> text;

    wxString &operator[](Field field) { return text[field]; }
    const wxString &operator[](Field field) const { return text[field]; }
    void Clear();
    bool IsEmpty() const;
};

// A measured variation as the measurement records and the files' headers
// hold it: one decimal, with a point whatever the locale ("2.5").
wxString VariationText(double value);

// Loads the measurements of one file into `dataSet` once they were found
// usable on their own (CProfileDataSet::CheckMeasurementsOf): 0, -11
// (IMPORT_UNUSABLE_SET, nothing loaded) when they are not, else the data
// set's loading code. `file` is the file as already read and handed to
// the engine, or null to read it from `path`.
int LoadCheckedMeasurements(CProfileDataSet &dataSet, const KVT_IT8File *file,
                            const wxString &path);

class CProfilingController
{
public:
    // The program's controller; created on first use, never destroyed.
    static CProfilingController &Instance();

    CProfilingController();
    ~CProfilingController();
    CProfilingController(const CProfilingController &) = delete;
    CProfilingController &operator=(const CProfilingController &) = delete;

    // ---- State -----------------------------------------------------------

    // Empties the records and the import file list and clears the current
    // information; flags and the import colour space stay.
    void Clear();
    // Forgets the import colour space (the next file may have any).
    void ResetImportColorSpace();
    // Forgets the current measurement file (path and index).
    void ClearCurrentFile();
    // Makes `path` the current measurement file; its index is its place in
    // the import file list (-1 when not listed).
    void SetCurrentMeasurementFile(const wxString &path);
    wxString GetCurrentMeasurementFile() const { return m_currentFile; }
    int GetCurrentFileIndex() const { return m_currentFileIndex; }

    // Removes the first record whose path equals `path` (case-sensitive)
    // and that path from the import file list; with no record left the
    // import colour space is forgotten. Always true.
    bool RemoveFile(const wxString &path);
    // A copy of the first record whose name or path equals `nameOrPath`
    // (case-sensitive); an empty record when none does.
    MeasurementFileInfo FindFileInfo(const wxString &nameOrPath) const;
    // A copy of the information of the profile chosen as starting point.
    MeasurementFileInfo GetCurrentFileInfo() const { return m_currentInfo; }

    bool IsImportDone() const { return m_importDone; }
    bool IsProfileLoaded() const { return m_profileLoaded; }
    // True when the current source is a profile (its information loaded),
    // false once a measurement file was imported.
    bool IsProfileSource() const { return m_profileLoaded; }

    wxArrayString GetImportFileList() const { return m_importFiles; }
    const std::vector<MeasurementFileInfo> &GetRecords() const { return m_records; }
    wxString GetImportColorSpace() const { return m_importColorSpace; }
    bool IsImportColorSpaceKnown() const { return m_importColorSpaceKnown; }
    wxString GetReferenceMeasurementPath() const { return m_referencePath; }

    // ---- Measurement import ----------------------------------------------

    // Checks, reads and lists one measurement file; failures are reported
    // (no parent window) and answered false. The file is read and parsed
    // once: the listed file's measurements and header are kept, and filling
    // the session takes them from there.
    bool ImportMeasurementFile(wxString path);
    // 0, -1 (cannot be loaded), -101 (already listed) or -103 (colour space
    // differs from the first file's). ".it8" is appended to a path that does
    // not exist and does not end in ".it8" (any letter case). An unquoted
    // DEVICE_IP_ADDRESS value is quoted in the file.
    int CheckMeasurementFile(wxString &path);
    // Reads the header of `path` into a new record: 0, or the file's
    // reading code (no record then).
    int ReadMeasurementFileInfo(const wxString &path);
    // Lists `path` unless listed already; a missing file is reported.
    // Always true.
    bool AddFile(const wxString &path);
    // Shows the message of `code` for `path` (an empty path for codes given
    // without one), parented to `parent`.
    void ReportImportError(wxWindow *parent, int code, const wxString &path);
    // The 2-, 3- or 4-ink limit of record `index` in percent: 200/300/400
    // for an empty field, the number for a whole number, else 0; clamped.
    // 0 for another ink count or a missing record.
    int GetInkLimit(int inkCount, std::size_t index) const;
    // Loads every listed file into the session's data set, each checked on
    // its own first (LoadCheckedMeasurements), and fills the session from
    // the first record; false (reported, naming the file) when a file is
    // not usable by itself or cannot be loaded, false (reported) when the
    // loaded measurements are not usable, false when there is no record.
    bool FillSessionFromMeasurement(wxWindow *parent);
    // A temporary profile (mode 0600) in the program temporary folder of
    // this process, removed with it at the end of the session, from the
    // listed file at `index`, built in a data set of its own; false
    // (reported) on failure.
    bool CreateTempProfile(wxWindow *parent, wxString &outPath, std::size_t index);
    // CreateTempProfile for every listed file, appending each path to
    // `paths`; false at the first failure.
    bool CreateTempProfiles(wxWindow *parent, wxArrayString &paths);

    // ---- Preferences, variation and measurement text ---------------------

    // The preferred colour-difference formula of the suite configuration,
    // in the engine's numbering: 0 dE 76, 1 dE 2000, 2 dE 94, 3 dE CMC.
    int GetDeltaEMethod() const;
    // Average and maximum difference between repeated patches of a
    // measurement file or profile; outputs untouched when false.
    bool GetMeasurementVariation(const wxString &path, double &average, double &maximum,
                                 bool fromMeasurementFile) const;
    // The header XML of the first imported file (with its variation), or
    // the 'kvtt' text of the current profile; empty when there is none.
    wxString GetMeasurementText() const;

    // ---- Profile selection and profile information -----------------------

    int ShowProfileChooser(wxWindow *window, wxString &path, wxString &name);
    int ShowLockedProfileChooser(wxWindow *window, wxString &path, wxString &name);
    bool SelectOutputProfileLocked(wxWindow *window, wxString &path, wxString &name);
    bool SelectProfile(wxWindow *window);
    // Runs the chooser until the user is done, loading each chosen profile;
    // true when at least one profile was loaded.
    bool SelectProfileFiles(wxWindow *window);
    void LoadProfileInfo(wxString path, wxString name);
    int CheckProfile(const wxString &path);
    int ReadProfileDataSet(const wxString &path, wxArrayString &list);
    void ReadProfileCreationDate(const wxString &path, wxString &text);
    void ReadCalibrationFlag(const wxString &path, wxString &text);
    void ReadDeviceTexts(const wxString &path, wxString *manufacturer, wxString *model,
                         wxString *media);
    int ReadProfileColorSpace(const wxString &path);

private:
    // CheckMeasurementFile, giving the file as read and handed to the
    // engine (null when the path was a duplicate).
    int CheckMeasurementFile(wxString &path, std::unique_ptr<KVT_IT8File> &file);
    // ReadMeasurementFileInfo of a file already handed to the engine.
    int ReadMeasurementFileInfo(const wxString &path, KVT_IT8File &file);

    wxString m_referencePath;
    wxString m_importColorSpace;
    wxArrayString m_importFiles;
    bool m_importColorSpaceKnown = false;
    bool m_profileLoaded = false;
    bool m_importDone = false;
    MeasurementFileInfo m_currentInfo;
    std::vector<MeasurementFileInfo> m_records;
    // The imported files as read and parsed, by path.
    std::map<wxString, std::unique_ptr<KVT_IT8File>> m_measurements;
    ICambrowSelector *m_selector = nullptr;
    ICambrowSelector *m_lockedSelector = nullptr;
    wxString m_currentFile;
    int m_currentFileIndex = -1;
};

} // namespace norvane
