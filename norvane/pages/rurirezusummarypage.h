// RurirezuSummaryPage: the page on which each printer of the calibration set
// prints its profiling chart through its server, is measured in the
// measurement dialog and gets a row with the average and maximum colour
// difference of its repeated patches (the highest of each column starred).
// A "Reprint" link measures a printer again, "Save and Quit" stores the
// session to be resumed later, and the inspect button hands the
// measurements to the suite's profile inspection program.
#pragma once

#include <utility>
#include <vector>

#include <wx/arrstr.h>
#include <wx/bitmap.h>
#include <wx/string.h>

#include "norvane/core/profilingcontroller.h"
#include "norvane/wizard/rurirezupage.h"

class wxBoxSizer;
class wxButton;
class wxPanel;
class wxStaticText;

namespace commonui {
class HyperLink;
class KVTStaticBitmap;
} // namespace commonui

namespace norvane {

class BottomBorder;

// Control ids of the page.
enum : int {
    ID_SUMMARY_TITLE = 101,
    ID_INSPECT_BUTTON = 3292,
    ID_SAVE_AND_QUIT = 3338,
    ID_REPRINT_FIRST = 3355, // 3355..3359: the "Reprint" links of rows 0..4
};

// Registers the inspect button's images ("Inspect1".."Inspect3") with the
// XRC registry; later calls do nothing.
void InitInspectImages();

// The measurement dialog's name of an instrument code ("Other" for codes
// without a name).
wxString MeasurementInstrumentName(int code);

// The measured file of a chart's target file: its full path without a
// trailing ".it8" (any letter case; other dots stay), then
// "_WithXYZData.it8". Both summary pages find their measurements by it.
wxString MeasuredFileOfTarget(const wxString &targetFile);

// The chart file of a chart target as the session lists it: the target
// itself, or with ".it8" appended when the target names no file and has no
// such ending (the measurement dialog adds it for the module).
wxString ChartFileOfTarget(const wxString &targetFile);

// Fills the empty header values of the IT8 file at `path`: every
// occurrence of keyword, tab (or space), "" becomes keyword, tab (or
// space), "value", the value written by CgatsQuotedText. Values
// already present stay. The new text is written as UTF-8 without a
// byte-order mark to a temporary file beside `path` that replaces it, so
// the file is either complete or as it was. False when the file could not
// be read, is empty, or could not be replaced.
bool CompleteMeasuredFileHeader(const wxString &path,
                                const std::vector<std::pair<wxString, wxString>> &values);

// The row whose value is the highest (values as texts): the first row
// starts as the maximum, held in single precision, and a later row takes
// over when its value is greater. -1 for no rows.
int FindHighestRow(const wxArrayString &values);

// Save and Quit on behalf of `page`: writes the session file; on success
// tells the user how to resume, marks the session saved for later and
// closes the page's parent (the wizard). On failure shows the message of
// SaveSessionFile (the session and its file) and changes nothing. True
// when saved.
bool SaveSessionAndQuit(wxWindow *page);

class RurirezuSummaryPage : public RurirezuPage
{
public:
    static constexpr int kMaxRows = 5;

    RurirezuSummaryPage(RurirezuWizard *wizard, int pageId, int navigationIndex);
    ~RurirezuSummaryPage() override = default;

    void CreateControls() override;
    bool OnEnterPage(bool forward) override;
    bool OnLeavePage(bool forward) override;

    // Prints and measures the printer of row `row`; true when its row was
    // added (or, for a reprint, updated).
    bool PrintAndMeasure(int row, bool reprint);
    // Records a measured file in the folder settings, the session and the
    // profiling controller: whether it was imported and its measurements
    // were integrated into the session.
    bool StoreMeasurementFile(const wxString &file, const wxString &folder, bool reprint);
    // Whether the measured file `file` of row `r` is taken: its
    // measurements were integrated (`integrated`) and its rows are the
    // patches of the row's chart, matched by SAMPLE_ID (else the user is
    // told why, naming the file). A file not taken leaves the profiling
    // controller, so that it makes no profile; the file itself stays.
    bool TakeMeasurement(int r, const wxString &file, bool integrated);
    // The figures of row `r`: those of `info`, none for measurements that
    // were not integrated (an empty `info`).
    void ShowFiguresOf(int r, const MeasurementFileInfo &info);
    // Adds one row panel (the header row when `dataRow` is false) and
    // answers it; the caller places it in the table.
    wxPanel *AddSummaryRow(bool dataRow, const wxString &first, const wxString &second,
                           const wxString &third);
    // Stars the highest value of each column.
    void MarkHighestValues();
    // Builds the three faces of the inspect button.
    void CreateInspectBitmaps();
    // Starts the profile inspection program with `text` after its own name.
    void LaunchInspector(const wxString &text);

    void OnViewMeasurements(wxCommandEvent &event);
    void OnSaveAndQuit(wxCommandEvent &event);
    void OnPrinterButton(wxCommandEvent &event);

    // What tests look at.
    int GetRowCounter() const { return m_rowCounter; }
    // Whether the measurement of row `row` was taken (TakeMeasurement).
    bool IsMeasurementTaken(int row) const { return InRange(row) && m_taken[row]; }
    const wxArrayString &GetMeasuredFiles() const { return m_measuredFiles; }
    wxStaticText *GetAverageText(int row) const { return InRange(row) ? m_averageTexts[row] : nullptr; }
    wxStaticText *GetMaximumText(int row) const { return InRange(row) ? m_maximumTexts[row] : nullptr; }
    wxPanel *GetRowPanel(int row) const { return InRange(row) ? m_rowPanels[row] : nullptr; }
    commonui::HyperLink *GetReprintLink(int row) const { return InRange(row) ? m_reprintLinks[row] : nullptr; }
    wxButton *GetSaveAndQuitButton() const { return m_saveAndQuitButton; }
    commonui::KVTStaticBitmap *GetInspectButton() const { return m_inspectButton; }
    BottomBorder *GetBottomBorder() const { return m_bottomBorder; }
    wxStaticText *GetSessionText() const { return m_sessionText; }
    wxPanel *GetPanel() const { return m_panel; }
    // 0 normal, 1 highlight, 2 pressed.
    const wxBitmap &GetInspectFace(int face) const { return m_inspectFaces[face]; }

private:
    static bool InRange(int row) { return row >= 0 && row < kMaxRows; }
    void AddDataRow(const wxString &server, int row);
    void SetHint(const wxString &text);
    void HintForNextPrinter();
    void EnableResultButtons();
    // Whether every printer has its row and every row's measurement was
    // taken.
    bool AllRowsTaken() const;
    // Next measures the next printer while printers remain; once every
    // printer has its row, it goes on only when every measurement was
    // taken (a refused one is measured again by its row's "Reprint").
    void UpdateNextButton();
    void RebuildFromSession();
    void MarkColumn(wxStaticText *const *texts, const wxString *values);

    wxBoxSizer *m_mainSizer = nullptr;
    wxArrayString m_measuredFiles;
    BottomBorder *m_bottomBorder = nullptr;
    wxStaticText *m_titleText = nullptr;
    wxStaticText *m_sessionText = nullptr;
    wxPanel *m_panel = nullptr;
    wxBoxSizer *m_summaryTable = nullptr;
    int m_rowCounter = -1;
    wxStaticText *m_averageTexts[kMaxRows] = {};
    wxStaticText *m_maximumTexts[kMaxRows] = {};
    wxPanel *m_rowPanels[kMaxRows] = {};
    commonui::HyperLink *m_reprintLinks[kMaxRows] = {};
    wxBitmap m_inspectFaces[3];
    wxString m_averageValues[kMaxRows];
    wxString m_maximumValues[kMaxRows];
    // Per row: whether its measurement was taken.
    bool m_taken[kMaxRows] = {};
    wxButton *m_saveAndQuitButton = nullptr;
    commonui::KVTStaticBitmap *m_inspectButton = nullptr;
    // Widths of the two value columns (at least 80, the header's labels).
    int m_valueColumnWidth[2] = {80, 80};
};

} // namespace norvane
