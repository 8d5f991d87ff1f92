// TestReportView: the modal report of one verification test: its name, the
// server and printer, its objective, a table of its colour differences
// with a pass or fail icon per line, a link that opens the measurements in
// the colour verifier, and two buttons that hand the results to the label
// and report printer. RowCell is one line of that table.
#pragma once

#include <wx/font.h>
#include <wx/panel.h>

#include "common-ui/commondlg.h"

class wxButton;
class wxSizer;

namespace commonui {
class KVTStaticBitmap;
}

namespace kelpin {

class CToleranceSet;

enum TestReportViewId
{
    ID_REPORT_HELP = 5009,
    ID_REPORT_VIEW_MEASUREMENTS = 5303,
    ID_REPORT_PRINT_LABEL = 5563,
    ID_REPORT_CREATE_REPORT = 5564,
    ID_REPORT_HELP_COMMAND = 10002,
};

// Row kinds of the report table.
enum RowCellKind
{
    ROW_SECTION_HEADER = 1,
    ROW_COLUMN_HEADER = 2,
    ROW_MEASURED_ONLY = 3,
    ROW_EXPECTED_AND_MEASURED = 4,
};

// Row states: 0 pass, 2 fail, 7 no values.
enum RowCellState
{
    ROW_STATE_PASS = 0,
    ROW_STATE_FAIL = 2,
    ROW_STATE_NONE = 7,
};

class RowCell : public wxPanel
{
public:
    // Header rows: a label and two text columns.
    RowCell(wxWindow *parent, int kind, const wxString &label, const wxString &second, const wxString &third);
    // Value rows: expected, tolerance, measured.
    RowCell(wxWindow *parent, int kind, const wxString &label, float expected, float tolerance, float measured);
    RowCell(wxWindow *parent, int kind, const wxString &label, int expected, int tolerance, int measured);
    ~RowCell() override;

    int GetKind() const { return m_kind; }
    int GetState() const { return m_state; }
    wxString GetLabel() const override { return m_label; }
    // The shown expected and measured texts; empty when not shown.
    const wxString &GetExpectedText() const { return m_expectedText; }
    const wxString &GetMeasuredText() const { return m_measuredText; }
    commonui::KVTStaticBitmap *GetIcon() const { return m_icon; }

protected:
    void BuildRow();

private:
    wxString m_label;
    int m_intExpected = -1;
    int m_intMeasured = -2;
    int m_intTolerance = -3;
    float m_floatExpected = -1.0f;
    float m_floatMeasured = -2.0f;
    float m_floatTolerance = -3.0f;
    wxString m_second;
    wxString m_third;
    int m_state = ROW_STATE_NONE;
    wxWindow *m_parent;
    int m_kind;
    wxString m_expectedText;
    wxString m_measuredText;
    commonui::KVTStaticBitmap *m_icon = nullptr;
};

class TestReportView : public commonui::KVTCommonDlg
{
public:
    explicit TestReportView(wxWindow *parent);
    ~TestReportView() override;

    // The test to show (0 to 6); set before CreateControls.
    void SetTestIndex(int test) { m_test = test; }
    int GetTestIndex() const { return m_test; }
    // Builds the dialog once; the caller then centres and shows it.
    void CreateControls();

    // The help page of the shown test.
    wxString GetHelpPage() const;

    wxButton *GetCloseButton() const { return m_closeButton; }
    commonui::KVTStaticBitmap *GetHelpButton() const { return m_helpButton; }
    wxPanel *GetReportPanel() const { return m_reportPanel; }

    // Hands the test's records to the label or report printer.
    void PrintTo(bool report);

protected:
    void LoadTestTexts();
    void OnHelp(wxCommandEvent &event);
    void OnInitDialog(wxInitDialogEvent &event);
    void OnViewMeasurements(wxCommandEvent &event);
    void OnPrintLabel(wxCommandEvent &event);
    void OnCreateReport(wxCommandEvent &event);

private:
    void AddRows(wxSizer *sizer);

    int m_test = 0;
    wxString m_names[7];
    wxString m_objectives[7];
    wxFont m_smallBold;
    wxFont m_largeBold;
    wxPanel *m_reportPanel = nullptr;
    wxButton *m_closeButton = nullptr;
    commonui::KVTStaticBitmap *m_helpButton = nullptr;

    wxDECLARE_EVENT_TABLE();
};

} // namespace kelpin
