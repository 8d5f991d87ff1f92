/*
 * Evaluates the measured tests when the wizard comes forward to this page, shows one row per test
 * and opens a test's report from its link. CreateControls builds the rows and files their icons
 * and links by test index. EnterPage then runs the waiting tests through the engine, and
 * UpdateTestStates carries the outcome from the test catalogue to the rows and the session.
 * Failures are collected on the way and shown once the page is up. The measured data and the
 * session states must have been left by the settings page before that.
 */
#include "kelpin/src/View/Results/testresultspage.h"

#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statline.h>

#include "common-ui/linktext.h"
#include "common-ui/messagebox.h"
#include "common-ui/staticbitmap.h"
#include "common-ui/uiutils.h"
#include "kelpin/src/Model/Verification/testcatalogue.h"
#include "kelpin/src/Model/Verification/verificationengine.h"
#include "kelpin/src/Model/resultupload.h"
#include "kelpin/src/Model/verifysession.h"
#include "kelpin/src/Util/cgatsreference.h"
#include "kelpin/src/Util/pellithlauncher.h"
#include "kelpin/src/Util/texthelpers.h"
#include "kelpin/src/View/Results/testreportview.h"
#include "kelpin/src/View/verifierwizard.h"
#include "kelpin/src/View/viewservices.h"

namespace kelpin {

// The row links are told apart by id alone: base id plus test index, so the link of test 4 has id
// 5576 and reaches OnTestLink4. A link id outside these seven would do nothing when clicked.
wxBEGIN_EVENT_TABLE(TestResultsPage, VerifierPage)
    EVT_BUTTON(kTestLinkBaseId + 0, TestResultsPage::OnTestLink0)
    EVT_BUTTON(kTestLinkBaseId + 1, TestResultsPage::OnTestLink1)
    EVT_BUTTON(kTestLinkBaseId + 2, TestResultsPage::OnTestLink2)
    EVT_BUTTON(kTestLinkBaseId + 3, TestResultsPage::OnTestLink3)
    EVT_BUTTON(kTestLinkBaseId + 4, TestResultsPage::OnTestLink4)
    EVT_BUTTON(kTestLinkBaseId + 5, TestResultsPage::OnTestLink5)
    EVT_BUTTON(kTestLinkBaseId + 6, TestResultsPage::OnTestLink6)
wxEND_EVENT_TABLE()

namespace {

// Indexed by test index, so the order must stay that of the tests. The second device run, which
// the settings page files as test 7, has no entry here.
const char *const kMeasurementXml[7] = {
    "cmykexpectedmatches.xml", "rgbexpectedmatches.xml", "cmykmatches.xml", "rgbmatches.xml",
    "output.xml",              "printer.xml",            "measurementdevice.xml",
};

// Three colour values (L, a, b) per patch, the layout in which the settings page stores a measured
// page.
const int kMinimumColourValues = CVerificationEngine::kPatches * 3;

bool Readable(const CVerifyDataSet *set)
{
    // A slot that was never filled and one with too few values count alike as unreadable. A set
    // with more values than needed is accepted.
    return set && static_cast<int>(set->GetColorValues().size()) >= kMinimumColourValues;
}

// What kept a measured test (2 to 6) from being evaluated.
wxString MissingPart(int test)
{
    // Works by elimination: the inputs of the test are checked one after the other and the first
    // one missing gives the text. It looks at the data as it stands after the failed run, so it
    // must be called before a later measurement replaces the data sets.
    CVerificationEngine &engine = CVerificationEngine::Instance();
    CVerifySession &session = CVerifySession::Instance();
    // Data set slot of each test's own measurement. The settings page stores page kind k in slot k
    // - 1: the printer test is test 5 with page kind 4, so its data is in slot 3.
    static const int kObtained[7] = {9, 10, 0, 1, 2, 3, 4};
    if (test < 0 || test > 6)
        return wxString();
    // Null or short data in the test's own slot is reported first, whatever else may be missing.
    if (!Readable(engine.GetDataSet(kObtained[test])))
        return _("measurement unreadable");
    // The printer test compares two measurements, so slot 2, the output profile page, has to be
    // readable too.
    if (test == TEST_PRINTER_REPEATABILITY && !Readable(engine.GetDataSet(2)))
        return _("measurement unreadable");
    // The device test needs a second measurement. That is slot 5 when the device page was measured
    // twice, otherwise the output profile page in slot 2.
    if (test == TEST_DEVICE_REPEATABILITY && !Readable(engine.GetDataSet(session.IsSecondDeviceRun() ? 5 : 2)))
        return _("measurement unreadable");
    // Stays empty for the printer and device tests, which take no profile from the session here.
    wxString profile;
    if (test == TEST_CMYK_MATCHING)
        profile = session.GetCmykSimProfileFile();
    else if (test == TEST_RGB_MATCHING)
        profile = session.GetRgbSimProfileFile();
    else if (test == TEST_OUTPUT_PROFILE)
        profile = session.GetOutputProfileFile();
    // The comparison relies on the matching and output profile tests having lower indexes than the
    // two repeatability tests, which must not be asked for a profile file.
    if (test <= TEST_OUTPUT_PROFILE && (profile.empty() || !wxFileName::FileExists(profile)))
        return _("profile not fetched");
    // Measurement present and profile file on disk: what is left to blame is the content of the
    // profile.
    return _("profile unreadable");
}

// Passes the engine's uploads through and remembers failed ones.
class UploadWatch : public IResultUploader
{
public:
    // Keeps a plain pointer and does not own the real uploader, which has to outlive the watch. It
    // may be null.
    explicit UploadWatch(IResultUploader *inner) : m_inner(inner) {}
    int UploadResults(int test, const wxString &runFolder, const wxString &localFolder,
                      int retentionDays) override
    {
        // Without a real uploader the call counts as failed with -1, so the user still hears that
        // the results stayed on this computer.
        const int result = m_inner ? m_inner->UploadResults(test, runFolder, localFolder, retentionDays) : -1;
        // Keeps the first folder that failed. Later failures do not overwrite it, but a first
        // failure with an empty folder leaves the place open for the next.
        if (result != 0 && m_failedFolder.empty())
            m_failedFolder = localFolder;
        // A flag of its own, because the folder can be empty even though an upload failed.
        if (result != 0)
            m_failed = true;
        // The engine gets the result unchanged, so it behaves as it would without the watch in
        // between.
        return result;
    }
    bool Failed() const { return m_failed; }
    const wxString &FailedFolder() const { return m_failedFolder; }

private:
    IResultUploader *m_inner;
    bool m_failed = false;
    wxString m_failedFolder;
};

} // namespace

wxString MeasurementXmlPath(int test)
{
    // Guards the array of seven names. Index 7, the second device run, also ends here with an
    // empty path.
    if (test < 0 || test > 6)
        return wxString();
    return wxFileName(CMeasurementFolders::Instance().GetMeasurementsDir(), kMeasurementXml[test]).GetFullPath();
}

void ViewTestMeasurements(int test)
{
    const wxString path = MeasurementXmlPath(test);
    // The time stamps are set before the launch, so that the colour verifier finds them already
    // changed. A missing file does not stop the launch.
    if (!path.empty() && wxFileName::FileExists(path)) {
        const wxDateTime now = wxDateTime::Now();
        // Access and modification time are both set to now; the null pointer leaves the creation
        // time as it is.
        wxFileName(path).SetTimes(&now, &now, nullptr);
    }
    LaunchPellith();
}

TestResultsPage::TestResultsPage(VerifierWizard *wizard) : VerifierPage(wizard, kResultsPageId) {}

TestResultsPage::~TestResultsPage() = default;

void TestResultsPage::CreateControls()
{
    auto *pageSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(pageSizer);
    SetBackgroundColour(*wxWHITE);
    pageSizer->AddSpacer(30);

    // The heading sits in a panel of its own, so the later change of the subtitle is laid out
    // apart from the table below it.
    auto *headPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
    auto *headSizer = new wxBoxSizer(wxVERTICAL);
    headPanel->SetSizer(headSizer);
    auto *title = new wxStaticText(headPanel, wxID_ANY, _("Measurement results"));
    title->SetFont(MakeDialogFont(12, wxFONTWEIGHT_BOLD));
    title->SetForegroundColour(*wxBLUE);
    headSizer->Add(title, 0, wxLEFT, 50);
    headSizer->AddSpacer(10);

    wxString subtitle = wxString::Format(_("using print settings from {%s}"), CVerifySession::Instance().GetJobTitle());
    // A title of more than 35 characters goes on a line of its own: the text is cut at the first
    // brace and joined again with a line break before it. A title of exactly 35 characters stays
    // on the first line.
    if (CVerifySession::Instance().GetJobTitle().length() > 35) {
        const int brace = subtitle.Find('{');
        // A translation may have dropped the braces; the subtitle then stays on one line.
        if (brace != wxNOT_FOUND)
            subtitle = subtitle.Left(brace) + wxT("\n{") + subtitle.Mid(brace + 1);
    }
    // The text without any media name is kept, so that EnterPage builds the label afresh each time
    // and does not append the media to an already extended one.
    m_pageText = subtitle;
    m_subtitle = new wxStaticText(headPanel, wxID_ANY, subtitle);
    headSizer->Add(m_subtitle, 0, wxLEFT, 60);
    pageSizer->Add(headPanel);
    pageSizer->AddSpacer(30);

    auto *header = new wxBoxSizer(wxHORIZONTAL);
    header->AddSpacer(50);
    auto *testHeading = new wxStaticText(this, wxID_ANY, _("Test"));
    testHeading->SetFont(MakeDialogFont(9, wxFONTWEIGHT_BOLD));
    testHeading->SetMinSize(wxSize(270, -1));
    header->Add(testHeading, 1, wxLEFT, 1);
    auto *viewHeading = new wxStaticText(this, wxID_ANY, _("View"));
    viewHeading->SetFont(MakeDialogFont(9, wxFONTWEIGHT_BOLD));
    header->Add(viewHeading, 0, wxRIGHT, 1);
    pageSizer->Add(header);

    pageSizer->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxSize(330, -1), wxLI_HORIZONTAL), 0,
                   wxLEFT, 50);

    struct Row
    {
        int test;
        const char *label;
        bool grey;
    };
    // The labels stay untranslated in this static table and are translated when the rows are
    // built, so the table does not freeze the language of its first use. The grey flag alternates
    // to stripe the rows.
    static const Row kRows[] = {
        {TEST_CMYK_MATCHING, "CMYK", false},
        {TEST_RGB_MATCHING, "RGB", true},
        {TEST_OUTPUT_PROFILE, "Output Profile", false},
        {TEST_PRINTER_REPEATABILITY, "Printer", true},
        {TEST_DEVICE_REPEATABILITY, "Measurement Device", false},
    };
    // Rows start with the pass icon as a placeholder; UpdateTestStates replaces it by the real
    // state before EnterPage returns.
    const wxBitmap pass = LoadXrcBitmap(wxT("Pellith::Pass"));
    for (const Row &row : kRows) {
        wxPanel *panel = AddTestRow(row.test, pass, row.grey ? wxColour(230, 230, 230) : *wxWHITE,
                                    kTestLinkBaseId + row.test, wxGetTranslation(row.label));
        pageSizer->Add(panel, 0, wxLEFT, 50);
    }
}

wxPanel *TestResultsPage::AddTestRow(int test, const wxBitmap &icon, const wxColour &background, int linkId,
                                     const wxString &label)
{
    // The sizes here line up with the header row: 270 pixels for the label, as wide as the "Test"
    // heading, in a row as wide as the 330 pixel line.
    auto *panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
    panel->SetMinSize(wxSize(330, -1));
    panel->SetBackgroundColour(background);
    auto *sizer = new wxBoxSizer(wxHORIZONTAL);
    panel->SetSizer(sizer);

    auto *image = new commonui::KVTStaticBitmap(panel, wxID_ANY, icon);
    image->SetBackgroundColour(background);
    image->SetMinSize(wxSize(20, -1));
    sizer->Add(image, 0, wxEXPAND);
    // The map only refers to the icon. The panel is its parent window and destroys it.
    m_icons[test] = image;

    auto *text = new wxStaticText(panel, wxID_ANY, label);
    text->SetFont(MakeDialogFont(10, wxFONTWEIGHT_NORMAL));
    text->SetMinSize(wxSize(270, -1));
    sizer->Add(text, 1, wxALIGN_CENTER_VERTICAL | wxLEFT, 10);

    // The payload comes back as the integer of the click event, where OpenTestResult tells the
    // report from the bare measurements. The id must be one of the event table.
    auto *link = new commonui::HyperLink(panel, wxID_ANY, _("Results"), kOpenReportPayload, linkId);
    wxFont linkFont = MakeDialogFont(10, wxFONTWEIGHT_NORMAL);
    linkFont.SetUnderlined(true);
    link->SetFont(linkFont);
    sizer->Add(link, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 3);
    m_links[test] = link;
    return panel;
}

commonui::KVTStaticBitmap *TestResultsPage::GetRowIcon(int test) const
{
    // Looks up with find, since the index operator would insert a null entry for a test without a
    // row, such as tests 0 and 1.
    const auto found = m_icons.find(test);
    return found == m_icons.end() ? nullptr : found->second;
}

commonui::HyperLink *TestResultsPage::GetRowLink(int test) const
{
    const auto found = m_links.find(test);
    return found == m_links.end() ? nullptr : found->second;
}

bool TestResultsPage::EnterPage(bool forward)
{
    // Coming back to the page must not evaluate or upload anything a second time.
    if (!forward)
        return true;
    CVerifySession &session = CVerifySession::Instance();
    if (session.IsMixedMedia() && m_subtitle)
        m_subtitle->SetLabel(m_pageText + _(" for ") + wxString::Format(wxT("{%s}"), session.GetSelectedMedia()));

    // The engine keeps a raw pointer to the watch, which lives on this stack frame. The real
    // uploader must therefore be put back before the function returns, on whatever path is added
    // later.
    CVerificationEngine &engine = CVerificationEngine::Instance();
    IResultUploader *uploader = engine.GetResultUploader();
    UploadWatch watch(uploader);
    engine.SetResultUploader(&watch);
    std::vector<wxString> skipped;
    const std::map<int, bool> selection = session.GetTestSelection();
    for (const auto &entry : selection) {
        const int test = entry.first;
        // The two theoretical tests were already run by the settings page, and the second device
        // run is no test of its own: its data serves the device test.
        if (!entry.second || test == TEST_CMYK_THEORETICAL || test == TEST_RGB_THEORETICAL ||
            test == TEST_DEVICE_REPEATABILITY_SECOND)
            continue;
        // Pages that were cancelled, not printed or not readable are in another state and are
        // passed over without a message, as the settings page dealt with them.
        if (session.GetTestState(test) != TEST_STATE_WAITING)
            continue;
        // A failed run does not stop the loop; the reason is worked out at once and the next test
        // gets its turn.
        if (!engine.RunTest(test)) {
            wxString name;
            for (const TestCatalogueEntry &item : CTestCatalogue::Instance().GetTests())
                if (item.index == test)
                    name = item.name;
            skipped.push_back(name + wxT(": ") + MissingPart(test));
        }
    }
    engine.SetResultUploader(uploader);
    // Taken after the last test, so that the list covers the files of the whole evaluation.
    const std::vector<wxString> unwritten = engine.TakeUnwrittenFiles();

    // Needs the runs to be finished, because it reads the states from the catalogue.
    UpdateTestStates();

    VerifierWizard *wizard = GetWizard();
    if (wizard) {
        if (wizard->GetPreferencesButton())
            wizard->GetPreferencesButton()->Show();
        if (wizard->GetCancelButton())
            wizard->GetCancelButton()->Hide();
        if (wizard->GetNextButton())
            wizard->GetNextButton()->SetLabel(_("Close"));
        // Showing, hiding and relabelling buttons changes their sizes, so the button row is
        // arranged again.
        if (wizard->GetButtonPanel())
            wizard->GetButtonPanel()->Layout();
    }
    Layout();
    // The windows took no input from the end of the last measurement
    // dialog until now. Keys pressed on meanwhile (an Enter meant for the
    // measurement dialog) would otherwise press the default button "Close"
    // and end the program before the verdict was seen.
    commonui::DropQueuedInput();

    if (!skipped.empty() || watch.Failed() || !unwritten.empty()) {
        // After the page is on show: the rows say what the messages explain.
        wxString folder;
        // A failed upload that named no folder falls back to the engine's results folder, so the
        // message always has a place to point to.
        if (watch.Failed())
            folder = watch.FailedFolder().empty() ? engine.GetResultsFolder() : watch.FailedFolder();
        const bool uploadFailed = watch.Failed();
        // Everything but the page pointer is captured by value, since the watch and the lists are
        // gone when the call runs from the event loop.
        CallAfter([this, skipped, uploadFailed, folder, unwritten] {
            ShowEvaluationMessages(skipped, uploadFailed, folder, unwritten);
        });
    }
    return true;
}

void TestResultsPage::ShowEvaluationMessages(const std::vector<wxString> &skipped, bool uploadFailed,
                                             const wxString &uploadFolder,
                                             const std::vector<wxString> &unwritten)
{
    // The boxes are modal to the wizard window and come one after the other, each only when it has
    // something to tell.
    wxWindow *parent = wxGetTopLevelParent(this);
    if (!unwritten.empty()) {
        wxString text = _("These result files could not be written:");
        for (const wxString &line : unwritten)
            text += wxT("\n") + line;
        commonui::ShowMessageBox(text, _("Halvo Kelpin"), wxOK | wxICON_WARNING, parent);
    }
    if (!skipped.empty()) {
        wxString text = _("These tests could not be evaluated:");
        for (const wxString &line : skipped)
            text += wxT("\n") + line;
        commonui::ShowMessageBox(text, _("Halvo Kelpin"), wxOK | wxICON_WARNING, parent);
    }
    if (uploadFailed) {
        commonui::ShowMessageBox(
            wxString::Format(_("The results could not be uploaded to the server.\nThe files are kept in %s"),
                             uploadFolder),
            _("Halvo Kelpin"), wxOK | wxICON_WARNING, parent);
    }
}

bool TestResultsPage::LeavePage(bool)
{
    return true;
}

void TestResultsPage::UpdateTestStates()
{
    CVerifySession &session = CVerifySession::Instance();
    for (const TestCatalogueEntry &entry : CTestCatalogue::Instance().GetTests()) {
        // Tests 0 and 1 have no row and give null here. Their state is still copied to the session
        // below.
        commonui::KVTStaticBitmap *icon = GetRowIcon(entry.index);
        if (icon) {
            if (entry.state == TEST_STATE_PASSED) {
                icon->SetBitmap(LoadXrcBitmap(wxT("Pellith::Pass")));
            } else if (entry.state == TEST_STATE_FAILED) {
                icon->SetBitmap(LoadXrcBitmap(wxT("Pellith::Error")));
            } else if (entry.state >= TEST_STATE_NOT_EVALUATED && entry.state <= 7) {
                icon->SetBitmap(LoadXrcBitmap(wxT("Pellith::Skip")));
                // A test without a result has no report to open, so its link goes away together
                // with the change of icon.
                if (commonui::HyperLink *link = GetRowLink(entry.index)) {
                    link->Hide();
                    link->SetMinSize(wxSize(50, -1));
                }
            }
        }
        // The catalogue is the source and the session the copy. After this the session holds the
        // outcome in place of the waiting state the loop in EnterPage looks for, as far as the
        // catalogue has changed.
        session.SetTestState(entry.index, entry.state);
    }
    Layout();
}

void TestResultsPage::OpenTestResult(int test, wxCommandEvent &event)
{
    // A test the catalogue does not know keeps the initial state and is turned away below.
    int state = TEST_STATE_INITIAL;
    for (const TestCatalogueEntry &entry : CTestCatalogue::Instance().GetTests())
        if (entry.index == test)
            state = entry.state;
    if (state == TEST_STATE_NOT_EVALUATED || state == TEST_STATE_INITIAL)
        return;
    if (event.GetInt() == kOpenReportPayload) {
        // The dialog lives on the stack, which is possible because ShowModal returns only after it
        // was closed. The index must be set first, since CreateControls builds the texts and rows
        // from it.
        TestReportView report(GetParent());
        report.SetTestIndex(test);
        report.CreateControls();
        report.Centre(wxBOTH);
        report.ShowModal();
        return;
    }
    ViewTestMeasurements(test);
}

} // namespace kelpin
