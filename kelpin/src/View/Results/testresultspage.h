// TestResultsPage: the second and last page of the verification wizard
// (page id 1). Entering it evaluates every measured test; each of the
// tests 2 to 6 has a row with its state icon (pass, fail, skipped) and a
// "Results" link that opens the test's report. On this page Next reads
// "Close" and ends the wizard.
#pragma once

#include <map>
#include <vector>

#include <wx/colour.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include "kelpin/src/View/verifierpage.h"

namespace commonui {
class HyperLink;
class KVTStaticBitmap;
} // namespace commonui

namespace kelpin {

// Link ids: 5572 + test index (tests 0 to 6; rows exist for 2 to 6).
inline constexpr int kTestLinkBaseId = 5572;
// The integer a row link sends: open the report. Any other integer opens
// the test's measurements in the colour verifier.
inline constexpr int kOpenReportPayload = 2;

class TestResultsPage : public VerifierPage
{
public:
    explicit TestResultsPage(VerifierWizard *wizard);
    ~TestResultsPage() override;

    void CreateControls() override;

    // Forward only: evaluates the selected tests whose session state is 1,
    // updates the rows, shows Preferences, hides Cancel and relabels Next
    // "Close". Input queued meanwhile (since the last measurement dialog
    // ended) is dropped, so that it cannot press "Close". Tests that could
    // not be evaluated and failed uploads are reported after the page is
    // shown. Always true.
    bool EnterPage(bool forward) override;
    bool LeavePage(bool forward) override;

    // Every row's icon from the test catalogue (Pass 0, Error 2, Skip 3 to
    // 7, the link hidden for the latter); the states copied into the
    // session.
    void UpdateTestStates();
    // Link handler body: nothing for a test in state 3 or 4; the report for
    // payload 2; otherwise the test's measurement XML is touched and the
    // colour verifier launched or raised.
    void OpenTestResult(int test, wxCommandEvent &event);

    // One row: icon, label, "Results" link; the row panel.
    wxPanel *AddTestRow(int test, const wxBitmap &icon, const wxColour &background, int linkId,
                        const wxString &label);

    // For tests and the program.
    wxStaticText *GetSubtitle() const { return m_subtitle; }
    const wxString &GetPageText() const { return m_pageText; }
    commonui::KVTStaticBitmap *GetRowIcon(int test) const;
    commonui::HyperLink *GetRowLink(int test) const;

protected:
    void OnTestLink0(wxCommandEvent &event) { OpenTestResult(0, event); }
    void OnTestLink1(wxCommandEvent &event) { OpenTestResult(1, event); }
    void OnTestLink2(wxCommandEvent &event) { OpenTestResult(2, event); }
    void OnTestLink3(wxCommandEvent &event) { OpenTestResult(3, event); }
    void OnTestLink4(wxCommandEvent &event) { OpenTestResult(4, event); }
    void OnTestLink5(wxCommandEvent &event) { OpenTestResult(5, event); }
    void OnTestLink6(wxCommandEvent &event) { OpenTestResult(6, event); }

private:
    // The messages of the last evaluation, shown once the page is up:
    // result files that could not be written, tests that could not be
    // evaluated, a failed upload.
    void ShowEvaluationMessages(const std::vector<wxString> &skipped, bool uploadFailed,
                                const wxString &uploadFolder, const std::vector<wxString> &unwritten);

    wxStaticText *m_subtitle = nullptr;
    wxString m_pageText;
    std::map<int, commonui::KVTStaticBitmap *> m_icons;
    std::map<int, commonui::HyperLink *> m_links;

    wxDECLARE_EVENT_TABLE();
};

// The measurement XML file of a test (0 to 6) in the measurement folder;
// empty for another index.
wxString MeasurementXmlPath(int test);
// Sets the modification time of the test's measurement XML to now (the
// file is left alone when it does not exist), then starts or raises the
// colour verifier on the measurement folder.
void ViewTestMeasurements(int test);

} // namespace kelpin
