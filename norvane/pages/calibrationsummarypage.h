// CalibrationSummaryPage: the wizard page on which every printer of the
// session prints its calibration page through its server and is measured
// in the measurement dialog, one printer per Next. Each measured printer
// gets a row with the maximum density (D-Max) of its cyan, magenta, yellow
// and black solids; the lowest D-Max of each colorant among the included
// printers is starred in bold, since all printers can reach it. Once every
// printer has a row, Next records the included printers as the calibration
// set and creates on each of their servers a measurement and a goal data
// set that bring them all to that common aim.
#pragma once

#include <string>
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "norvane/wizard/rurirezupage.h"

struct dset;
class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxPanel;
class wxStaticText;

namespace commonui {
class HyperLink;
} // namespace commonui

namespace norvane {

class BottomBorder;

// Control ids of the page.
enum : int {
    ID_CALIB_SUMMARY_TITLE = 101,
    ID_CALIB_SAVE_AND_QUIT = 3338,
    ID_CALIB_REPRINT_FIRST = 3345, // 3345..3349: the "Reprint" links of positions 0..4
    ID_CALIB_INCLUDE_FIRST = 3350, // 3350..3354: the "Include" boxes of positions 0..4
};

// The 34 steps (0..255) of each colorant's ramp on the calibration page.
extern const int kCalibrationRampSteps[34];

// A D-Max rounded half up to two decimals: floor(v * 100 + 0.5) / 100.
float RoundDMax(float value);

// Moves a measured file to `destination`: nothing to do when both name the
// same file; otherwise a rename, or across file systems a copy into a
// temporary file beside the destination that is renamed over it, after
// which the source is removed. An existing destination is replaced only by
// a complete file, never removed first. False when the file did not arrive.
bool MoveMeasuredFile(const wxString &source, const wxString &destination);

// The text with at most `maxBytes` bytes of UTF-8, cut at a character
// boundary.
std::string Utf8Prefix(const wxString &text, size_t maxBytes);

class CalibrationSummaryPage : public RurirezuPage
{
public:
    static constexpr int kMaxPrinters = 5;

    CalibrationSummaryPage(RurirezuWizard *wizard, int pageId, int navigationIndex);
    ~CalibrationSummaryPage() override = default;

    void CreateControls() override;
    bool OnEnterPage(bool forward) override;
    bool OnLeavePage(bool forward) override;

    // The header row (while the row counter is -1) or the row of the printer
    // position given by the row counter; raises the row counter. Null (and
    // nothing built) when all five positions have rows.
    wxPanel *AddTableRow(const wxString &name, const wxString &cyan, const wxString &magenta,
                         const wxString &yellow, const wxString &black);
    // Stars the lowest D-Max of each colorant among the included printers.
    void MarkLowestValues();
    // Reaction to the "Include" box of position n.
    void UpdateIncludedRow(int n);
    // The included printers become the session's calibration set.
    void CollectCalibrationSet();
    // Prints and measures position n; true when its row was added or (for a
    // reprint) refreshed.
    bool PrintAndMeasure(int n, bool reprint);
    // Moves the measured file into `folder` and records it for position
    // `position`; false (and a message) when the move fails.
    bool StoreMeasurementFile(const wxString &source, const wxString &folder, bool reprint,
                              int position);
    // Creates the measurement and goal data sets of every included printer
    // on its server. Every file is read and every set built before any
    // server is touched; a failure shows a message naming the printer and
    // its server and answers false.
    bool ExportCalibrationMeasurements();

    // The goal curve of colorant c (0..3) rising to the density range R:
    // linear up to tint 0.325, then a power curve ending exactly at R.
    // False (curve untouched) when R is not above the density the linear
    // part reaches (0.30, 0.275, 0.23, 0.325): too low to calibrate.
    static bool BuildGoalCurve(int colorant, float curve[256], float range);
    // A malloc'ed zero-terminated buffer: the (ASCII) keyword, the UTF-8
    // byte-order mark and the value in UTF-8. The caller frees it.
    static void MakeDescriptionText(const wxString &keyword, const wxString &value, char **out);
    // Fills a zeroed record as the measurement set (goal false: 34 ramp
    // densities per colorant) or the goal set (256 curve values per
    // colorant). `values` holds the pairs' second members, colorant after
    // colorant; `perChannel` the four D-Max values or density ranges.
    static bool FillDataSet(dset &set, bool goal, const wxString &sessionName,
                            const float perChannel[4], const std::vector<float> &values);

    void OnIncludeCheck(wxCommandEvent &event);
    void OnReprint(wxCommandEvent &event);
    void OnSaveAndQuit(wxCommandEvent &event);

    // What tests look at.
    int GetRowCounter() const { return m_rowCounter; }
    const wxArrayString &GetMeasuredFiles() const { return m_measuredFiles; }
    float GetDMax(int colorant, int n) const { return InRange(n) ? m_dmax[colorant][n] : 0.0f; }
    float GetLowest(int colorant) const { return m_lowest[colorant]; }
    wxStaticText *GetValueText(int colorant, int n) const
    {
        return InRange(n) ? m_valueTexts[colorant][n] : nullptr;
    }
    wxStaticText *GetNameText(int n) const { return InRange(n) ? m_nameTexts[n] : nullptr; }
    wxCheckBox *GetIncludeBox(int n) const { return InRange(n) ? m_includeBoxes[n] : nullptr; }
    commonui::HyperLink *GetReprintLink(int n) const { return InRange(n) ? m_reprintLinks[n] : nullptr; }
    wxPanel *GetRowPanel(int n) const { return InRange(n) ? m_rowPanels[n] : nullptr; }
    wxButton *GetSaveAndQuitButton() const { return m_saveAndQuitButton; }
    BottomBorder *GetBottomBorder() const { return m_bottomBorder; }
    wxStaticText *GetSessionText() const { return m_sessionText; }
    wxStaticText *GetTitleText() const { return m_titleText; }

private:
    static bool InRange(int n) { return n >= 0 && n < kMaxPrinters; }
    bool IsIncluded(int n) const;
    void SetHint(const wxString &text);
    void HintAfterRow();
    void UpdateSaveAndQuit();
    void AddRowToTable(wxPanel *row);
    void ReadDMax(const wxString &file, int n, bool round);
    void RecordMeasuredFile(const wxString &file, int n);
    void RebuildFromSession();
    int PrinterCount() const;
    void ShowExportError(int n, const wxString &reason);
    // In an Update: copies printer position n's staged files over the
    // saved ones. A failure is told and answers false; the staging folder
    // with the new files is then kept.
    bool PromoteUpdateFiles(int n);
    // In an Update: why the new calibration of this printer could not be
    // linked to the session's output profile on its server (none
    // recorded, not on the server, the server unreachable); empty when it
    // can.
    wxString UpdateProfileProblem(const wxString &printerId);
    // The export error's reason for a refused creation `rc`.
    wxString RefusedReason(int rc, const wxString &printerId);
    void BackToPrintPatches();

    wxBoxSizer *m_mainSizer = nullptr;
    BottomBorder *m_bottomBorder = nullptr;
    wxStaticText *m_titleText = nullptr;
    wxStaticText *m_sessionText = nullptr;
    wxPanel *m_panel = nullptr;
    wxBoxSizer *m_tableSizer = nullptr;
    int m_rowCounter = -1;
    wxCheckBox *m_includeBoxes[kMaxPrinters] = {};
    wxStaticText *m_valueTexts[4][kMaxPrinters] = {};
    wxPanel *m_rowPanels[kMaxPrinters] = {};
    commonui::HyperLink *m_reprintLinks[kMaxPrinters] = {};
    wxStaticText *m_nameTexts[kMaxPrinters] = {};
    float m_dmax[4][kMaxPrinters] = {};
    float m_lowest[4] = {};
    wxArrayString m_measuredFiles;
    wxStaticText *m_footnote = nullptr;
    wxButton *m_saveAndQuitButton = nullptr;
};

} // namespace norvane
