// The profiler summary page in a small wizard on the test's screen, with
// the print-server, job-property and measurement-module stand-ins: printing
// and measuring three printers with real clicks, reprints, faults,
// cancelled measurements, the rebuild of a resumed session, leaving
// backward, Save and Quit, inspecting and the inspect button's faces.
#include "norvane/pages/rurirezusummarypage.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/log.h>
#include <wx/timer.h>
#include <wx/xrc/xmlres.h>

#include "colour-math/app/kvt_it8file.h"
#include "colour-math/app/profiledataset.h"
#include "common-ui/bitmaps.h"
#include "common-ui/folders.h"
#include "common-ui/linktext.h"
#include "common-ui/measuredlg.h"
#include "common-ui/messagebox.h"
#include "common-ui/staticbitmap.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/profilingcontroller.h"
#include "norvane/core/serverclient.h"
#include "norvane/pages/welcomepage.h"
#include "norvane/wizard/navigationpanel.h"
#include "norvane/wizard/rurirezupage.h"
#include "norvane/wizard/rurirezuwizard.h"
#include "platform/Ambrel/ambrelcontrol.h"
#include "platform/Gaugery/gaugerycontrol.h"
#include "tests/norvane/pages/pagetest.h"
#include "tests/norvane/pages/profiler/profiler_test_util.h"
#include "tests/support/children.h"
#include "tests/support/guitest.h"

namespace fs = std::filesystem;
using norvane::CMatchSession;
using norvane::RurirezuSummaryPage;
using profilertest::ReadBytes;

namespace {

const std::string kCredential = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
const wxString kSubmitted = "Profiling job has been submitted.";
const wxString kPrintProblem = "There was some problem when printing from JP";
const wxString kSetProfile = "Click \"Next\" to set profile settings.";

wxArrayString Files(std::initializer_list<wxString> paths)
{
    wxArrayString files;
    for (const wxString &path : paths)
        files.Add(path);
    return files;
}

wxString Hint(const wxString &server)
{
    return "Click \"Next\" to print and measure profiling page(s) for " + server + ".";
}

using Message = pagetest::Message;

// Print patches (2), the profiler summary (6) and apply settings (7).
class ProfilerTestWizard : public pagetest::ThreePageWizard<RurirezuSummaryPage>
{
public:
    ProfilerTestWizard()
        : ThreePageWizard({2, 2, "Print Patches"}, {6, 5, "Summary"}, {7, 6, "Apply Settings"})
    {
    }

    RurirezuSummaryPage *&summary = page;
};

// Drives every measurement dialog that comes up modally: clicks its Next
// button whenever the module enables it (the module stand-in measures by
// itself), or clicks Cancel at once.
class MeasureDriver : public wxTimer
{
public:
    bool cancel = false;

    void Notify() override
    {
        if (busy_)
            return;
        commonui::KVTCommonMeasurementDialog *dialog = nullptr;
        for (wxWindow *window : wxTopLevelWindows)
            if (auto *found = dynamic_cast<commonui::KVTCommonMeasurementDialog *>(window))
                if (found->IsModal() && found->IsShownOnScreen())
                    dialog = found;
        if (!dialog)
            return;
        auto *button = dynamic_cast<wxButton *>(
            dialog->FindWindow(cancel ? commonui::ID_MEASURE_CANCEL : commonui::ID_MEASURE_NEXT));
        if (!button || !button->IsEnabled())
            return;
        busy_ = true;
        guitest::Click(button);
        busy_ = false;
    }

private:
    bool busy_ = false;
};

class ProfilerPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previousHandler_ = commonui::SetMessageBoxHandler(
            [this](const wxString &text, const wxString &caption, long style, wxWindow *parent) {
                messages_.push_back(Message{text, caption, style, parent});
                if (onMessage_)
                    onMessage_(text);
                return static_cast<int>(wxOK);
            });
        ASSERT_TRUE(world_.Create("profiler", {"home", "config", "tmp", "sim/.libraries"}));
        root_ = world_.Root();
        // Charts and pages lie in the session's folder, as the program makes
        // them: a session file names no file outside it.
        files_ = SessionsFolder() / "Profiling Day";
        fs::create_directories(files_ / "charts");
        fs::create_directories(files_ / "pages");
        ASSERT_TRUE(pagetest::ScratchWorld::WriteServerSettings(kCredential));
        commonui::KVTCommonMeasurementDialog::SetGaugeryLibraryPath(GAUGERY_LIBRARY_PATH);
        gaugery::Faults faults;
        faults.autoMode = true;
        faults.measureUnprinted = true; // the pages printed here are no chart pages
        ASSERT_TRUE(gaugery::SetFaults(faults));

        // Server names of their own per test: the libraries keep their
        // logins for the life of the process.
        const std::string prefix = pagetest::TestPrefix();

        CMatchSession &session = CMatchSession::Instance();
        session.Reset();
        session.SetSessionName("Profiling Day");
        session.SetWorkflowMode(norvane::WORKFLOW_NEW_CALIBRATION);
        wxArrayString ids, names, pdfs, targets;
        for (int i = 0; i < 3; ++i) {
            const std::string id = prefix + "_" + std::to_string(i);
            ambrel::ServerState state;
            ambrel::SetCredential(state, kCredential);
            state.devices = {"Dev1"};
            state.prettyDevices = {"Pretty Dev1"};
            ASSERT_TRUE(ambrel::SeedServer(id, state));
            ids.Add(id);
            names.Add(wxString::Format("Server %c", 'A' + i));
            const fs::path pdf = files_ / "pages" / ("chart_" + std::to_string(i) + ".pdf");
            std::ofstream(pdf) << "%PDF chart " << i;
            pdfs.Add(pdf.string());
            const fs::path chart = files_ / "charts" / ("Chart_" + std::to_string(i) + ".it8");
            ASSERT_TRUE(pagetest::WriteProfilingTarget(chart));
            targets.Add(chart.string());
            session.SaveJpXml(id, wxString::Format(
                                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><JPData><ListOfJobs>"
                                      "<JobProperties><KeyValue key=\"KVMediaType\" value=\"Matt %d\"/>"
                                      "</JobProperties></ListOfJobs></JPData>",
                                      i));
        }
        std::ofstream(files_ / "pages/warmup.pdf") << "%PDF warm-up";
        session.SetPrinterIdsCalset(ids);
        session.SetServerNamesCalset(names);
        session.SetServerNames(names);
        session.SetRurirezuPDFs(pdfs);
        session.SetRurirezuChartIT8s(targets);
        session.SetWarmUpPageRequiredRurirezu(true);
        session.SetWarmUpPagesPdfRurirezu((files_ / "pages/warmup.pdf").string());
        session.SetNumWarmUpPagesRurirezu(2);
        session.SetPatchPdfPageSize(595, 842);
        ids_ = ids;
        names_ = names;
        targets_ = targets;

        norvane::CProfilingController::Instance().Clear();
        norvane::CProfilingController::Instance().ClearCurrentFile();
        norvane::CProfilingController::Instance().ResetImportColorSpace();

        hooks_ = norvane::RurirezuWizard::AppHooks();
        norvane::RurirezuWizard::AppHooks().exitRoutine = [this] { ++exits_; };
        norvane::RurirezuWizard::AppHooks().showHelpTopic = [](const wxString &) {};
        driver_.Start(50);
    }

    void TearDown() override
    {
        std::error_code error;
        fs::remove_all(SessionsFolder() / "Profiling Day", error);
        driver_.Stop();
        if (wizard_)
            wizard_->Destroy();
        guitest::Pump(50);
        norvane::RurirezuWizard::AppHooks() = hooks_;
        commonui::SetMessageBoxHandler(previousHandler_);
        world_.Destroy();
    }

    static fs::path SessionsFolder()
    {
        return fs::path(std::string(norvane::GetSessionsBaseFolder().utf8_str()));
    }

    RurirezuSummaryPage *Start()
    {
        wizard_ = new ProfilerTestWizard();
        wizard_->Start();
        return wizard_->summary;
    }

    void ClickNext() { guitest::Click(wizard_->GetNextButton()); }

    // Clicks Next and waits until the page has `rows` data rows.
    bool NextGives(int rows)
    {
        ClickNext();
        return guitest::WaitFor([&] { return Page()->GetRowCounter() == rows; }, 30000);
    }

    RurirezuSummaryPage *Page() const { return wizard_->summary; }
    wxString HintText() const { return Page()->GetBottomBorder()->GetHintText()->GetLabel(); }
    wxString MeasuredFile(int i) const
    {
        return norvane::MeasuredFileOfTarget(targets_[static_cast<size_t>(i)]);
    }
    std::vector<wxString> Texts(const wxString &text) const
    {
        std::vector<wxString> out;
        for (const Message &m : messages_)
            if (m.text == text)
                out.push_back(m.text);
        return out;
    }
    // The uploaded jobs (not those the server made from them), in order.
    std::vector<ambrel::ServerJob> HeldJobs(int printer) const
    {
        std::vector<ambrel::ServerJob> held;
        const auto state = ambrel::ReadServer(std::string(ids_[static_cast<size_t>(printer)].utf8_str()));
        if (state)
            for (const ambrel::ServerJob &job : state->jobs)
                if (job.attributes.count("original job ID") == 0)
                    held.push_back(job);
        return held;
    }
    static std::string Attribute(const ambrel::ServerJob &job, const std::string &key)
    {
        const auto it = job.attributes.find(key);
        return it == job.attributes.end() ? "<none>" : it->second;
    }
    // The page measured all three printers one by one.
    void MeasureAll()
    {
        ASSERT_TRUE(NextGives(1));
        ASSERT_TRUE(NextGives(2));
        ASSERT_TRUE(NextGives(3));
    }

    pagetest::ScratchWorld world_;
    fs::path root_;
    fs::path files_; // the session's folder
    wxArrayString ids_, names_, targets_;
    ProfilerTestWizard *wizard_ = nullptr;
    MeasureDriver driver_;
    std::vector<Message> messages_;
    std::function<void(const wxString &)> onMessage_;
    commonui::MessageBoxHandler previousHandler_;
    norvane::WizardAppHooks hooks_;
    int exits_ = 0;
};

TEST_F(ProfilerPageTest, ThreePrintersArePrintedMeasuredAndListed)
{
    RurirezuSummaryPage *page = Start();
    EXPECT_EQ(page->GetRowCounter(), 0);
    EXPECT_EQ(page->GetSessionText()->GetLabel(), "Unspecified");

    // Entering forward prints and measures the first printer.
    ASSERT_TRUE(NextGives(1));
    EXPECT_EQ(wizard_->GetCurrentPage(), page);
    EXPECT_EQ(page->GetSessionText()->GetLabel(), "Profiling Day");
    const std::vector<ambrel::ServerJob> held = HeldJobs(0);
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(std::string(held[0].file.begin(), held[0].file.end()), "%PDF warm-up");
    EXPECT_EQ(Attribute(held[0], "num copies"), "2");
    EXPECT_EQ(std::string(held[1].file.begin(), held[1].file.end()), "%PDF chart 0");
    EXPECT_EQ(Attribute(held[1], "num copies"), "1");
    EXPECT_TRUE(HeldJobs(1).empty());
    ASSERT_EQ(Texts(kSubmitted).size(), 1u);
    for (const Message &m : messages_)
        if (m.text == kSubmitted) {
            EXPECT_EQ(m.caption, "Halvo Norvane");
            EXPECT_EQ(m.parent, page);
        }

    // Row 0 holds the controller's values of the measured file.
    const norvane::MeasurementFileInfo info =
        norvane::CProfilingController::Instance().FindFileInfo(MeasuredFile(0));
    EXPECT_EQ(info[norvane::MeasurementFileInfo::Path], MeasuredFile(0));
    EXPECT_EQ(page->GetAverageText(0)->GetLabel(), info[norvane::MeasurementFileInfo::AverageVariation]);
    EXPECT_EQ(page->GetMaximumText(0)->GetLabel(), info[norvane::MeasurementFileInfo::MaxVariation]);
    EXPECT_EQ(HintText(), Hint("Server B"));
    EXPECT_FALSE(wizard_->GetBackButton()->IsEnabled());
    EXPECT_TRUE(page->GetSaveAndQuitButton()->IsEnabled());
    EXPECT_TRUE(page->GetInspectButton()->IsEnabled());

    // The header got the ripped job's media type.
    const std::string measured = ReadBytes(std::string(MeasuredFile(0).utf8_str()));
    EXPECT_NE(measured.find("MEDIA_TYPE \"Matt 0\""), std::string::npos) << measured;
    EXPECT_EQ(measured.rfind("\xEF\xBB\xBF", 0), std::string::npos);

    // Two more Next clicks: three rows, one star per column.
    ASSERT_TRUE(NextGives(2));
    EXPECT_EQ(HintText(), Hint("Server C"));
    ASSERT_TRUE(NextGives(3));
    EXPECT_EQ(HintText(), kSetProfile);
    for (auto text : {&RurirezuSummaryPage::GetAverageText, &RurirezuSummaryPage::GetMaximumText}) {
        int stars = 0;
        for (int r = 0; r < 3; ++r) {
            const wxString label = (page->*text)(r)->GetLabel();
            ASSERT_FALSE(label.empty());
            EXPECT_TRUE(label[0] == '*' || label[0] == ' ') << label;
            stars += label[0] == '*';
        }
        EXPECT_EQ(stars, 1);
    }
    EXPECT_EQ(page->GetMeasuredFiles().size(), 3u);
    EXPECT_FALSE(guitest::SaveScreenshot(wizard_, "profiler_summary_three_rows").empty());

    // The next Next writes the session file and moves on.
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return wizard_->GetCurrentPage() == wizard_->after; }));
    EXPECT_EQ(page->GetRowCounter(), 3);
    const wxString sessionFile = norvane::GetSessionDataFolder() + "Norvane.xml";
    const std::string xml = ReadBytes(std::string(sessionFile.utf8_str()));
    const size_t done = xml.find("RurirezuWorkflowDone");
    ASSERT_NE(done, std::string::npos) << xml;
    EXPECT_NE(xml.substr(done, 40).find("true"), std::string::npos) << xml.substr(done, 40);
    CMatchSession restored;
    ASSERT_TRUE(norvane::CMatchHelper::ReadSessionFile(restored, sessionFile));
    const wxArrayString files = restored.GetRurirezuIT8sMeasured();
    ASSERT_EQ(files.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(files[static_cast<size_t>(i)], MeasuredFile(i));
    EXPECT_TRUE(CMatchSession::Instance().IsRurirezuWorkflowDone());
}

TEST_F(ProfilerPageTest, MeasurementsThatCannotBeIntegratedShowNoFigures)
{
    // The first printer's chart is too small to make a profile from.
    fs::copy_file(fs::path(QUILLAR_TEST_DATA) / "common-ui/measure/target.it8",
                  std::string(targets_[0].utf8_str()), fs::copy_options::overwrite_existing);
    RurirezuSummaryPage *page = Start();
    ASSERT_TRUE(NextGives(1));
    bool failed = false;
    for (const Message &m : messages_)
        failed = failed || (m.caption == "Measurement Integration Failed" &&
                            m.text.Contains("Reason: Measurement set not supported."));
    EXPECT_TRUE(failed);
    // No figures, which would read as a perfect result.
    EXPECT_EQ(page->GetAverageText(0)->GetLabel().Trim(false), "");
    EXPECT_EQ(page->GetMaximumText(0)->GetLabel().Trim(false), "");

    // A printer that was integrated shows its figures and carries the
    // marks; the row without figures is never marked.
    ASSERT_TRUE(NextGives(2));
    ASSERT_TRUE(NextGives(3));
    const norvane::MeasurementFileInfo info =
        norvane::CProfilingController::Instance().FindFileInfo(MeasuredFile(2));
    ASSERT_FALSE(info[norvane::MeasurementFileInfo::AverageVariation].empty());
    EXPECT_EQ(page->GetAverageText(2)->GetLabel().Mid(1), info[norvane::MeasurementFileInfo::AverageVariation]);
    EXPECT_EQ(page->GetAverageText(0)->GetLabel().Trim(false), "");
    EXPECT_NE(page->GetAverageText(0)->GetLabel()[0], '*');
}

// A measurement refused as unusable by itself is not taken: it is named,
// it leaves the files profiles are made from, and once every printer has
// its row Next waits until the refused row is measured again by its
// "Reprint" link.
TEST_F(ProfilerPageTest, ARefusedMeasurementMakesNoProfileAndNextWaitsForItsReprint)
{
    // The module leaves the last strip of the first chart unread.
    gaugery::Faults faults = gaugery::GetFaults();
    faults.missingPatches["Chart_0.it8"] = 26;
    ASSERT_TRUE(gaugery::SetFaults(faults));
    RurirezuSummaryPage *page = Start();
    ASSERT_TRUE(NextGives(1));
    bool named = false;
    for (const Message &m : messages_)
        named = named || (m.caption == "Measurement Integration Failed" &&
                          m.text.StartsWith("Chart_0_WithXYZData.it8"));
    EXPECT_TRUE(named);
    EXPECT_EQ(page->GetAverageText(0)->GetLabel().Trim(false), "");
    norvane::CProfilingController &controller = norvane::CProfilingController::Instance();
    EXPECT_EQ(controller.GetImportFileList().Index(MeasuredFile(0)), wxNOT_FOUND);

    // The other printers are measured as usual.
    faults.missingPatches.clear();
    ASSERT_TRUE(gaugery::SetFaults(faults));
    ASSERT_TRUE(NextGives(2));
    EXPECT_TRUE(wizard_->GetNextButton()->IsEnabled());
    ASSERT_TRUE(NextGives(3));
    guitest::Pump(100);
    EXPECT_FALSE(wizard_->GetNextButton()->IsEnabled());
    EXPECT_EQ(HintText(), "Click \"Reprint\" to print and measure the profiling page(s) of Server A again.");
    EXPECT_EQ(controller.GetImportFileList(), Files({MeasuredFile(1), MeasuredFile(2)}));
    // Next, however it comes, stays on the page without measuring.
    const size_t jobs = HeldJobs(0).size();
    EXPECT_FALSE(page->OnLeavePage(true));
    EXPECT_EQ(HeldJobs(0).size(), jobs);
    EXPECT_FALSE(CMatchSession::Instance().IsRurirezuWorkflowDone());

    // Measured again, the first printer is taken and Next goes on.
    guitest::Click(page->GetReprintLink(0));
    ASSERT_TRUE(guitest::WaitFor([&] { return wizard_->GetNextButton()->IsEnabled(); }, 30000));
    EXPECT_FALSE(page->GetAverageText(0)->GetLabel().Trim(false).empty());
    EXPECT_EQ(HintText(), kSetProfile);
    EXPECT_EQ(controller.GetImportFileList().size(), 3u);
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return wizard_->GetCurrentPage() != page; }, 30000));
    EXPECT_TRUE(CMatchSession::Instance().IsRurirezuWorkflowDone());
}

// Measured rows are matched to the patches of their chart by SAMPLE_ID: a
// resumed session whose file has its rows reversed (each keeping its id)
// shows the figures of the file in order; a file with an id twice is
// refused, named, shows no figures and makes no profile.
TEST_F(ProfilerPageTest, RowsAreMatchedToTheChartByTheirIdWhenASessionIsResumed)
{
    wxString average, maximum;
    {
        RurirezuSummaryPage *page = Start();
        ASSERT_TRUE(NextGives(1));
        ASSERT_TRUE(NextGives(2));
        average = page->GetAverageText(0)->GetLabel();
        maximum = page->GetMaximumText(0)->GetLabel();
        wizard_->Destroy();
        wizard_ = nullptr;
        guitest::Pump(50);
    }
    ASSERT_FALSE(average.Trim(false).empty());
    pagetest::RewriteRows(std::string(MeasuredFile(0).utf8_str()),
                          [](std::vector<std::string> &rows) { std::reverse(rows.begin(), rows.end()); });
    pagetest::RewriteRows(std::string(MeasuredFile(1).utf8_str()),
                          [](std::vector<std::string> &rows) { rows[1] = rows[0]; });
    CMatchSession &session = CMatchSession::Instance();
    session.SetWorkflowMode(norvane::WORKFLOW_RESUME_MEASURING);
    session.SetRurirezuSummaryShown(false);
    session.SetRurirezuWorkflowDone(false);
    session.SetRurirezuIT8sMeasured(Files({MeasuredFile(0), MeasuredFile(1)}));
    norvane::CProfilingController::Instance().Clear();
    messages_.clear();

    RurirezuSummaryPage *page = Start();
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return page->GetRowCounter() == 2; }, 30000));
    guitest::Pump(100);
    EXPECT_EQ(page->GetAverageText(0)->GetLabel(), average);
    EXPECT_EQ(page->GetMaximumText(0)->GetLabel(), maximum);
    bool named = false;
    for (const Message &m : messages_)
        named = named || (m.text.StartsWith("Chart_1_WithXYZData.it8") && m.text.Contains("twice"));
    EXPECT_TRUE(named);
    EXPECT_EQ(page->GetAverageText(1)->GetLabel(), "");
    EXPECT_EQ(page->GetMaximumText(1)->GetLabel(), "");
    EXPECT_EQ(norvane::CProfilingController::Instance().GetImportFileList(), Files({MeasuredFile(0)}));
}

TEST_F(ProfilerPageTest, ServerValuesThatCgatsCannotHoldLeaveTheMeasuredFileReadable)
{
    // The ripped job's media type holds a double quote.
    CMatchSession::Instance().SaveJpXml(
        ids_[0], "<?xml version=\"1.0\" encoding=\"UTF-8\"?><JPData><ListOfJobs>"
                 "<JobProperties><KeyValue key=\"KVMediaType\" value=\"Photo 24&quot; roll\"/>"
                 "</JobProperties></ListOfJobs></JPData>");
    Start();
    ASSERT_TRUE(NextGives(1));
    const std::string path(MeasuredFile(0).utf8_str());
    KVT_IT8File file(MeasuredFile(0).ToStdWstring(), 0);
    ASSERT_EQ(file.Read(), 0) << ReadBytes(path);
    std::wstring media;
    ASSERT_EQ(file.GetMediaType(media), 0);
    EXPECT_EQ(wxString(media), wxString("Photo 24'' roll"));
    // The profile build reads the file as well.
    CProfileDataSet data;
    EXPECT_EQ(data.LoadFromMeasurementFile(MeasuredFile(0).ToStdWstring()), 0);
}

TEST_F(ProfilerPageTest, ReprintMeasuresOnlyItsRowAgain)
{
    RurirezuSummaryPage *page = Start();
    MeasureAll();
    const size_t jobsBefore[3] = {HeldJobs(0).size(), HeldJobs(1).size(), HeldJobs(2).size()};
    // A different value for row 1 shows that only that row is taken again.
    page->GetAverageText(1)->SetLabel("stale");
    page->GetMaximumText(0)->SetLabel("kept");
    messages_.clear();
    guitest::Click(page->GetReprintLink(1));
    ASSERT_TRUE(guitest::WaitFor([&] { return Texts(kSubmitted).size() == 1 && HeldJobs(1).size() > jobsBefore[1]; }, 30000));
    ASSERT_TRUE(guitest::WaitFor([&] { return page->GetAverageText(1)->GetLabel() != "stale"; }, 30000));
    EXPECT_EQ(HeldJobs(0).size(), jobsBefore[0]);
    EXPECT_EQ(HeldJobs(2).size(), jobsBefore[2]);
    EXPECT_EQ(page->GetRowCounter(), 3);
    EXPECT_EQ(page->GetMeasuredFiles().size(), 3u);
    EXPECT_EQ(CMatchSession::Instance().GetRurirezuIT8sMeasured().size(), 3u);
    // All rows are measured, so the marks are set again on every row.
    const wxString label = page->GetAverageText(1)->GetLabel();
    EXPECT_TRUE(label.StartsWith("*") || label.StartsWith(" ")) << label;
    EXPECT_NE(page->GetMaximumText(0)->GetLabel(), "kept");
    EXPECT_EQ(HintText(), kSetProfile);
    // The controller holds one record per measured file.
    EXPECT_EQ(norvane::CProfilingController::Instance().GetRecords().size(), 3u);
}

TEST_F(ProfilerPageTest, PrintingFaultAddsNoRow)
{
    Start();
    ambrel::ServerState state = *ambrel::ReadServer(std::string(ids_[0].utf8_str()));
    state.faults.refuseLogin = true;
    ASSERT_TRUE(ambrel::SeedServer(std::string(ids_[0].utf8_str()), state));
    gaugery::ClearCallLog();
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return !Texts(kPrintProblem).empty(); }, 30000));
    guitest::Pump(100);
    EXPECT_EQ(Page()->GetRowCounter(), 0);
    EXPECT_TRUE(Texts(kSubmitted).empty());
    const auto log = gaugery::CallLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "GetGaugeryInterface"), 0);
    EXPECT_EQ(wizard_->GetCurrentPage(), Page());
    EXPECT_FALSE(wizard_->GetBackButton()->IsEnabled());
}

TEST_F(ProfilerPageTest, ShortListsAndMissingRowsAreNotReadPast)
{
    // A session file edited by hand: three printers but one chart.
    CMatchSession &session = CMatchSession::Instance();
    wxArrayString pdfs = session.GetRurirezuPDFs();
    pdfs.RemoveAt(1, 2);
    session.SetRurirezuPDFs(pdfs);
    RurirezuSummaryPage *page = Start();
    ASSERT_TRUE(NextGives(1));
    messages_.clear();
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return !Texts(kPrintProblem).empty(); }, 30000));
    EXPECT_EQ(page->GetRowCounter(), 1);
    EXPECT_TRUE(HeldJobs(1).empty());
    EXPECT_TRUE(Texts(kSubmitted).empty());

    // A "Reprint" click for a row that does not exist does nothing.
    messages_.clear();
    const size_t jobs = HeldJobs(0).size();
    for (int id : {norvane::ID_REPRINT_FIRST + 1, norvane::ID_REPRINT_FIRST + 4}) {
        wxCommandEvent click(wxEVT_BUTTON, id);
        page->GetPanel()->GetEventHandler()->ProcessEvent(click);
    }
    guitest::Pump(100);
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(HeldJobs(0).size(), jobs);
    EXPECT_EQ(page->GetRowCounter(), 1);
}

TEST_F(ProfilerPageTest, CancelledMeasurementsSetTheButtons)
{
    RurirezuSummaryPage *page = Start();
    // The first printer cancelled: Back on, Save and Quit and inspect off.
    driver_.cancel = true;
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return wizard_->GetBackButton()->IsEnabled(); }, 30000));
    EXPECT_EQ(page->GetRowCounter(), 0);
    EXPECT_FALSE(page->GetSaveAndQuitButton()->IsEnabled());
    EXPECT_FALSE(page->GetInspectButton()->IsEnabled());
    EXPECT_EQ(HintText(), Hint("Server A"));

    // Measured the first, cancelled the second: the reverse.
    driver_.cancel = false;
    ASSERT_TRUE(NextGives(1));
    driver_.cancel = true;
    messages_.clear();
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return HintText() == Hint("Server B") && !Texts(kSubmitted).empty() &&
                                               page->GetSaveAndQuitButton()->IsEnabled(); }, 30000));
    guitest::Pump(200);
    EXPECT_EQ(page->GetRowCounter(), 1);
    EXPECT_FALSE(wizard_->GetBackButton()->IsEnabled());
    EXPECT_TRUE(page->GetInspectButton()->IsEnabled());
}

TEST_F(ProfilerPageTest, ResumedSessionIsRebuiltWithoutPrinting)
{
    // Two of three printers were measured on an earlier day; the second
    // file is not a measurement file the controller accepts.
    const fs::path first = std::string(MeasuredFile(0).utf8_str());
    const fs::path second = std::string(MeasuredFile(1).utf8_str());
    {
        // Measure the first printer's file through the page of a first run.
        Start();
        ASSERT_TRUE(NextGives(1));
        wizard_->Destroy();
        wizard_ = nullptr;
        guitest::Pump(50);
    }
    std::ofstream(second) << "not a measurement file\n";
    CMatchSession &session = CMatchSession::Instance();
    session.SetWorkflowMode(norvane::WORKFLOW_RESUME_MEASURING);
    session.SetRurirezuSummaryShown(false);
    session.SetRurirezuWorkflowDone(false);
    wxArrayString measured;
    measured.Add(first.string());
    measured.Add(second.string());
    session.SetRurirezuIT8sMeasured(measured);
    norvane::CProfilingController::Instance().Clear();
    const size_t heldBefore = HeldJobs(0).size();
    messages_.clear();

    RurirezuSummaryPage *page = Start();
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return page->GetRowCounter() == 2; }, 30000));
    guitest::Pump(100);
    EXPECT_TRUE(Texts(kSubmitted).empty());
    EXPECT_EQ(HeldJobs(0).size(), heldBefore);
    EXPECT_TRUE(HeldJobs(1).empty());
    EXPECT_EQ(HintText(), Hint("Server C"));
    EXPECT_TRUE(wizard_->GetBackButton()->IsEnabled());
    EXPECT_TRUE(page->GetSaveAndQuitButton()->IsEnabled());
    const norvane::MeasurementFileInfo info =
        norvane::CProfilingController::Instance().FindFileInfo(first.string());
    EXPECT_FALSE(info[norvane::MeasurementFileInfo::AverageVariation].empty());
    EXPECT_EQ(page->GetAverageText(0)->GetLabel(), info[norvane::MeasurementFileInfo::AverageVariation]);
    // The rejected file's row is there with empty values (not row 0's).
    EXPECT_EQ(page->GetAverageText(1)->GetLabel(), "");
    EXPECT_EQ(page->GetMaximumText(1)->GetLabel(), "");
    EXPECT_TRUE(session.IsRurirezuSummaryShown());
}

TEST_F(ProfilerPageTest, LeavingBackwardEmptiesTheTable)
{
    RurirezuSummaryPage *page = Start();
    ASSERT_TRUE(NextGives(1));
    ASSERT_TRUE(NextGives(2));
    wxPanel *row0 = page->GetRowPanel(0);
    ASSERT_NE(row0, nullptr);
    const int headerChildren = static_cast<int>(page->GetPanel()->GetChildren().GetCount());
    // Back is off after a measurement; leave through the page protocol.
    EXPECT_FALSE(page->OnLeavePage(false));
    guitest::Pump(50);
    EXPECT_EQ(wizard_->GetCurrentPage(), wizard_->before);
    EXPECT_EQ(page->GetRowCounter(), 0);
    EXPECT_TRUE(page->GetMeasuredFiles().empty());
    for (int r = 0; r < RurirezuSummaryPage::kMaxRows; ++r) {
        EXPECT_EQ(page->GetRowPanel(r), nullptr);
        EXPECT_EQ(page->GetAverageText(r), nullptr);
        EXPECT_EQ(page->GetReprintLink(r), nullptr);
    }
    EXPECT_EQ(static_cast<int>(page->GetPanel()->GetChildren().GetCount()), headerChildren - 2);
    EXPECT_TRUE(CMatchSession::Instance().GetCalibWorkflowDone());
    EXPECT_FALSE(CMatchSession::Instance().IsRurirezuWorkflowDone());

    // Measuring starts again with the first printer in row 0.
    ASSERT_TRUE(NextGives(1));
    EXPECT_EQ(page->GetRowCounter(), 1);
    EXPECT_EQ(HintText(), Hint("Server B"));
}

TEST_F(ProfilerPageTest, BackAfterAResumeMeasuresAgainAndTheSessionListFollowsTheRows)
{
    // Printers A and B were measured on an earlier day.
    {
        Start();
        ASSERT_TRUE(NextGives(1));
        ASSERT_TRUE(NextGives(2));
        wizard_->Destroy();
        wizard_ = nullptr;
        guitest::Pump(50);
    }
    CMatchSession &session = CMatchSession::Instance();
    ASSERT_EQ(session.GetRurirezuIT8sMeasured(), Files({MeasuredFile(0), MeasuredFile(1)}));
    session.SetWorkflowMode(norvane::WORKFLOW_RESUME_MEASURING);
    session.SetRurirezuSummaryShown(false);
    session.SetRurirezuWorkflowDone(false);

    // The resumed page shows both rows with Back enabled; Back empties it.
    RurirezuSummaryPage *page = Start();
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return page->GetRowCounter() == 2; }, 30000));
    ASSERT_TRUE(wizard_->GetBackButton()->IsEnabled());
    guitest::Click(wizard_->GetBackButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return wizard_->GetCurrentPage() == wizard_->before; }));
    EXPECT_TRUE(session.GetRurirezuIT8sMeasured().empty());

    // Next measures A again, in row 0 and at the list's position 0 only.
    ASSERT_TRUE(NextGives(1));
    EXPECT_EQ(session.GetRurirezuIT8sMeasured(), Files({MeasuredFile(0)}));
    EXPECT_EQ(HintText(), Hint("Server B"));

    // Saved now, the session resumes with A measured and B next.
    ASSERT_TRUE(norvane::CMatchHelper::Instance().WriteSessionFile());
    const wxString sessionFile = norvane::GetSessionDataFolder() + "Norvane.xml";
    {
        CMatchSession restored;
        ASSERT_TRUE(norvane::CMatchHelper::ReadSessionFile(restored, sessionFile));
        EXPECT_EQ(restored.GetRurirezuIT8sMeasured(), Files({MeasuredFile(0)}));
        EXPECT_FALSE(restored.IsRurirezuWorkflowDone());
    }

    // The other two follow; each printer's file once, in row order, for the
    // common profile of the apply-settings page.
    ASSERT_TRUE(NextGives(2));
    ASSERT_TRUE(NextGives(3));
    const wxArrayString all = Files({MeasuredFile(0), MeasuredFile(1), MeasuredFile(2)});
    EXPECT_EQ(session.GetRurirezuIT8sMeasured(), all);
    EXPECT_EQ(page->GetMeasuredFiles(), all);
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return wizard_->GetCurrentPage() == wizard_->after; }));
    CMatchSession restored;
    ASSERT_TRUE(norvane::CMatchHelper::ReadSessionFile(restored, sessionFile));
    EXPECT_EQ(restored.GetRurirezuIT8sMeasured(), all);
}

TEST_F(ProfilerPageTest, AResumedFinishedSessionMeasuresAgainWithItsListStartingOver)
{
    // All three printers were measured and profiling was done on an earlier
    // day: the resumed page measures again from the first printer while the
    // session still lists the three earlier files.
    {
        Start();
        MeasureAll();
        wizard_->Destroy();
        wizard_ = nullptr;
        guitest::Pump(50);
    }
    CMatchSession &session = CMatchSession::Instance();
    const wxArrayString all = Files({MeasuredFile(0), MeasuredFile(1), MeasuredFile(2)});
    ASSERT_EQ(session.GetRurirezuIT8sMeasured(), all);
    session.SetWorkflowMode(norvane::WORKFLOW_RESUME_MEASURING);
    session.SetRurirezuSummaryShown(false);
    session.SetRurirezuWorkflowDone(true);

    // Each new measurement is written at its row's position: what the
    // earlier pass left there and after it goes.
    RurirezuSummaryPage *page = Start();
    ASSERT_TRUE(NextGives(1));
    EXPECT_EQ(session.GetRurirezuIT8sMeasured(), Files({MeasuredFile(0)}));
    EXPECT_EQ(HintText(), Hint("Server B"));
    ASSERT_TRUE(NextGives(2));
    EXPECT_EQ(session.GetRurirezuIT8sMeasured(), Files({MeasuredFile(0), MeasuredFile(1)}));
    ASSERT_TRUE(NextGives(3));
    EXPECT_EQ(session.GetRurirezuIT8sMeasured(), all);
    EXPECT_EQ(page->GetMeasuredFiles(), all);
}

TEST_F(ProfilerPageTest, SaveAndQuitSavesBeforeTellingAndCloses)
{
    RurirezuSummaryPage *page = Start();
    ASSERT_TRUE(NextGives(1));
    const wxString sessionFile = norvane::GetSessionDataFolder() + "Norvane.xml";
    wxRemoveFile(sessionFile);
    bool existedAtMessage = false;
    onMessage_ = [&](const wxString &text) {
        if (text.StartsWith("Norvane work has been saved."))
            existedAtMessage = wxFileExists(sessionFile);
    };
    messages_.clear();
    guitest::Click(page->GetSaveAndQuitButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return exits_ > 0; }, 10000));
    guitest::Pump(100);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text,
              "Norvane work has been saved. To resume, open the Halvo Norvane module and select "
              "\"Profiling Day\".");
    EXPECT_EQ(messages_[0].caption, "Halvo Norvane");
    EXPECT_EQ(messages_[0].parent, page);
    EXPECT_TRUE(existedAtMessage);
    EXPECT_EQ(exits_, 1);
    EXPECT_TRUE(CMatchSession::Instance().IsSavedAndQuit());
    EXPECT_FALSE(wizard_->IsShown());
    // The saved session is there to be resumed: its folder and file stay.
    CMatchSession restored;
    ASSERT_TRUE(norvane::CMatchHelper::ReadSessionFile(restored, sessionFile));
    EXPECT_EQ(restored.GetRurirezuIT8sMeasured().size(), 1u);
    EXPECT_FALSE(restored.IsSessionComplete());
    // The welcome page counts it among the resumable sessions.
    EXPECT_TRUE(fs::is_directory(SessionsFolder() / "Profiling Day"));
    EXPECT_TRUE(norvane::WelcomePrintPage::IsSessionIncomplete(sessionFile));
}

TEST_F(ProfilerPageTest, SaveAndQuitFailureKeepsTheWizard)
{
    RurirezuSummaryPage *page = Start();
    ASSERT_TRUE(NextGives(1));
    // The session folder is replaced by a file: nothing can be written.
    const fs::path blocked = SessionsFolder() / "Profiling Day";
    fs::remove_all(blocked);
    std::ofstream(blocked) << "in the way";
    messages_.clear();
    guitest::Click(page->GetSaveAndQuitButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return !messages_.empty(); }, 10000));
    guitest::Pump(100);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, "The session \"Profiling Day\" could not be saved to \"" +
                                     (blocked / "Norvane.xml").string() + "\".");
    EXPECT_EQ(messages_[0].caption, "Halvo Norvane");
    EXPECT_TRUE(messages_[0].style & wxICON_ERROR);
    EXPECT_EQ(exits_, 0);
    EXPECT_FALSE(CMatchSession::Instance().IsSavedAndQuit());
    EXPECT_TRUE(wizard_->IsShown());
    EXPECT_EQ(ReadBytes(blocked), "in the way");
}

// A full disk when Next saves the session, before the next printer and
// after the last one: each time the user is told which session was not
// saved and where before anything else, the file saved earlier stays as
// it was, and the page goes on.
TEST_F(ProfilerPageTest, ASessionSaveThatFailsOnNextIsTold)
{
    RurirezuSummaryPage *page = Start();
    const wxString file = norvane::GetSessionDataFolder() + "Norvane.xml";
    const wxString told =
        "The session \"Profiling Day\" could not be saved to \"" + file + "\".";
    struct Case {
        int rowsBefore;
        const char *path;
    } cases[] = {{1, "before the next printer"}, {3, "after the last printer"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        while (page->GetRowCounter() < c.rowsBefore)
            ASSERT_TRUE(NextGives(page->GetRowCounter() + 1));
        ASSERT_TRUE(norvane::CMatchHelper::Instance().WriteSessionFile());
        const std::string before = ReadBytes(std::string(file.utf8_str()));
        messages_.clear();
        {
            pagetest::DiskFullUntilAMessage fault(messages_);
            ASSERT_TRUE(fault.Active());
            if (c.rowsBefore < 3) {
                ASSERT_TRUE(NextGives(c.rowsBefore + 1));
            } else {
                ClickNext();
                ASSERT_TRUE(
                    guitest::WaitFor([&] { return wizard_->GetCurrentPage() == wizard_->after; }));
            }
        }
        ASSERT_FALSE(messages_.empty());
        EXPECT_EQ(messages_[0].text, told);
        EXPECT_EQ(messages_[0].caption, "Halvo Norvane");
        EXPECT_TRUE(messages_[0].style & wxICON_ERROR);
        EXPECT_EQ(messages_[0].parent, page);
        EXPECT_EQ(ReadBytes(std::string(file.utf8_str())), before);
    }
}

TEST_F(ProfilerPageTest, InspectHandsTemporaryProfilesToTheInspector)
{
    // A resumed session with three complete measurement files, each of the
    // chart it was measured from (its ids and device values).
    CMatchSession &session = CMatchSession::Instance();
    session.SetWorkflowMode(norvane::WORKFLOW_RESUME_MEASURING);
    wxArrayString measured, charts;
    const char *fixtures[] = {"full_a.it8", "full_b.it8", "full_a.it8"};
    for (int i = 0; i < 3; ++i) {
        const fs::path file = files_ / "charts" / ("measured_" + std::to_string(i) + ".it8");
        fs::copy_file(fs::path(QUILLAR_TEST_DATA) / "norvane/profiling" / fixtures[i], file);
        measured.Add(file.string());
        const fs::path chart = files_ / "charts" / ("fixture_chart_" + std::to_string(i) + ".it8");
        const std::string text = ReadBytes(file);
        const size_t begin = text.find("\nBEGIN_DATA\n") + 12;
        std::istringstream rows(text.substr(begin, text.find("END_DATA\n", begin) - begin));
        std::string data;
        int count = 0;
        for (std::string row; std::getline(rows, row); ++count) {
            std::istringstream fields(row);
            std::string id, c, m, y, k;
            fields >> id >> c >> m >> y >> k;
            data += id + ' ' + c + ' ' + m + ' ' + y + ' ' + k + '\n';
        }
        std::ofstream(chart, std::ios::binary)
            << "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K\nEND_DATA_FORMAT\n"
            << "NUMBER_OF_SETS " << count << "\nBEGIN_DATA\n" << data << "END_DATA\n";
        charts.Add(chart.string());
    }
    session.SetRurirezuIT8sMeasured(measured);
    session.SetRurirezuChartIT8s(charts);
    RurirezuSummaryPage *page = Start();
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return page->GetRowCounter() == 3; }, 30000));
    EXPECT_EQ(HintText(), kSetProfile);
    EXPECT_FALSE(page->GetAverageText(0)->GetLabel().empty());
    const fs::path out = root_ / "argprobe.out";
    setenv("ARGPROBE_OUT", out.c_str(), 1);
    guitest::Click(page->GetInspectButton());
    const bool started = guitest::WaitFor([&] { return fs::exists(out); }, 20000);
    unsetenv("ARGPROBE_OUT");
    std::string shown;
    for (const Message &m : messages_)
        shown += std::string(m.text.utf8_str()) + "\n";
    ASSERT_TRUE(started) << shown;
    // The inspector ends by itself; the page's loop reaps it, as the
    // program's does.
    EXPECT_TRUE(guitest::WaitFor([] { return quillarNoChildLeft(); }, 20000))
        << "the inspector did not end, or wx did not reap it";
    // One argument: the argument file.
    const std::string args = ReadBytes(out);
    const size_t colon = args.find(':');
    ASSERT_NE(colon, std::string::npos) << args;
    const fs::path argumentFile = args.substr(colon + 1, args.size() - colon - 2);
    struct stat info {};
    ASSERT_EQ(stat(argumentFile.c_str(), &info), 0) << argumentFile;
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::vector<std::string> lines;
    {
        std::istringstream in(ReadBytes(argumentFile));
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
        }
    }
    ASSERT_EQ(lines.size(), 6u) << ReadBytes(argumentFile);
    EXPECT_EQ(lines[1], "Halvo Quessel.exe");
    // The argument file and the profiles lie in this process's private
    // temporary folder, readable by the user alone (the profiles carry the
    // measurement information).
    const fs::path privateFolder = norvane::CMatchHelper::ProgramTempFolderPath().utf8_string();
    ASSERT_FALSE(privateFolder.empty());
    EXPECT_EQ(argumentFile.parent_path(), privateFolder);
    for (int i = 2; i < 5; ++i) {
        const fs::path path = lines[static_cast<size_t>(i)];
        SCOPED_TRACE(path);
        cmsHPROFILE profile = cmsOpenProfileFromFile(path.c_str(), "r");
        EXPECT_NE(profile, nullptr);
        if (profile)
            cmsCloseProfile(profile);
        EXPECT_EQ(path.parent_path(), privateFolder);
        struct stat mode {};
        ASSERT_EQ(stat(path.c_str(), &mode), 0);
        EXPECT_EQ(mode.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(lines[5], "/tview");
    // The end of the session takes them all.
    norvane::CMatchHelper::Instance().RemoveProgramTempFolder();
    EXPECT_FALSE(fs::exists(argumentFile));
    for (int i = 2; i < 5; ++i)
        EXPECT_FALSE(fs::exists(lines[static_cast<size_t>(i)]));
}

TEST_F(ProfilerPageTest, FailingTemporaryProfilesStartNothing)
{
    RurirezuSummaryPage *page = Start();
    ASSERT_TRUE(NextGives(1));
    // The measured file disappears: no temporary profile can be built.
    fs::remove(std::string(MeasuredFile(0).utf8_str()));
    const fs::path out = root_ / "argprobe.out";
    setenv("ARGPROBE_OUT", out.c_str(), 1);
    guitest::Click(page->GetInspectButton());
    guitest::Pump(1000);
    unsetenv("ARGPROBE_OUT");
    EXPECT_FALSE(fs::exists(out));
    size_t argumentFiles = 0;
    for (const fs::path &folder :
         {root_ / "tmp", fs::path(norvane::CMatchHelper::ProgramTempFolderPath().utf8_string())}) {
        std::error_code error;
        for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
             it.increment(error))
            argumentFiles += it->path().filename().string().rfind("RurirezuCmdLine", 0) == 0;
    }
    EXPECT_EQ(argumentFiles, 0u);
}

TEST_F(ProfilerPageTest, AnInspectorThatCannotBeStartedIsNamedInAMessage)
{
    RurirezuSummaryPage *page = Start();
    ASSERT_TRUE(NextGives(1));
    // The inspection program beside the test program goes away for the
    // test (the cases of this program run one after another) and is put
    // back whatever happens.
    const std::string program = commonui::GetProgramFolder().utf8_string() + "Halvo Quessel";
    struct PutBack
    {
        std::string program;
        ~PutBack() { std::rename((program + ".away").c_str(), program.c_str()); }
    } putBack{program};
    ASSERT_EQ(std::rename(program.c_str(), (program + ".away").c_str()), 0);
    const fs::path out = root_ / "argprobe.out";
    setenv("ARGPROBE_OUT", out.c_str(), 1);
    messages_.clear();
    guitest::Click(page->GetInspectButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return !messages_.empty(); }, 10000));
    guitest::Pump(300);
    unsetenv("ARGPROBE_OUT");
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, "The program \"" + program + "\" cannot be started.");
    EXPECT_EQ(messages_[0].caption, "Halvo Norvane");
    EXPECT_TRUE(messages_[0].style & wxICON_ERROR);
    EXPECT_FALSE(fs::exists(out));
    // No argument file is left for a program that will never read it.
    std::error_code error;
    const fs::path privateFolder = norvane::CMatchHelper::ProgramTempFolderPath().utf8_string();
    for (auto it = fs::directory_iterator(privateFolder, error); !error && it != fs::directory_iterator();
         it.increment(error))
        EXPECT_NE(it->path().filename().string().rfind("RurirezuCmdLine", 0), 0u) << it->path();
}

TEST_F(ProfilerPageTest, InspectFacesAndPressedLabelOffset)
{
    RurirezuSummaryPage *page = Start();
    // 200 pixels wide, as high as the wizard's highlight background.
    const int height = norvane::LoadResourceBitmap("Dravok::HighlightBG").GetHeight();
    ASSERT_GT(height, 0);
    for (int face = 0; face < 3; ++face)
        EXPECT_EQ(page->GetInspectFace(face).GetSize(), wxSize(200, height)) << face;

    // The pressed face is its background and icon with the label one pixel
    // up and to the left of where an unpressed label would be.
    wxImage background = norvane::LoadResourceBitmap("Dravok::HighlightPressed").ConvertToImage();
    ASSERT_TRUE(background.IsOk());
    background.Rescale(200, background.GetHeight(), wxIMAGE_QUALITY_NORMAL);
    wxBitmap icon;
    {
        wxLogNull quiet;
        icon = wxXmlResource::Get()->LoadBitmap("Inspect3");
    }
    ASSERT_TRUE(icon.IsOk());
    const wxString label = "Inspect Measurements...";
    const wxImage shifted = commonui::MakeLabelledBitmap(wizard_, wxBitmap(background), icon, label,
                                                         wxPoint(-1, -1)).ConvertToImage();
    const wxImage unshifted = commonui::MakeLabelledBitmap(wizard_, wxBitmap(background), icon, label,
                                                           wxPoint(0, 0)).ConvertToImage();
    const wxImage pressed = page->GetInspectFace(2).ConvertToImage();
    EXPECT_EQ(guitest::ImageDifference(pressed, shifted, 0), 0.0);
    EXPECT_GT(guitest::ImageDifference(pressed, unshifted, 0), 0.0);
    // The icon (at 6, 2) does not move.
    const wxRect iconArea(6, 2, 55, std::min(55, pressed.GetHeight() - 2));
    EXPECT_EQ(guitest::ImageDifference(pressed.GetSubImage(iconArea), unshifted.GetSubImage(iconArea), 0),
              0.0);
    // The normal and highlight faces carry the label unshifted.
    wxImage highlightBackground = norvane::LoadResourceBitmap("Dravok::HighlightBG").ConvertToImage();
    highlightBackground.Rescale(200, highlightBackground.GetHeight(), wxIMAGE_QUALITY_NORMAL);
    const wxImage highlight = commonui::MakeLabelledBitmap(
        wizard_, wxBitmap(highlightBackground), wxXmlResource::Get()->LoadBitmap("Inspect2"), label,
        wxPoint(0, 0)).ConvertToImage();
    EXPECT_EQ(guitest::ImageDifference(page->GetInspectFace(1).ConvertToImage(), highlight, 0), 0.0);
}

} // namespace
