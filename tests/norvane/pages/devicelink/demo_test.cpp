// The demo that scripts/run.sh seeds (scripts/seed-demo.sh), walked through
// the matching wizard's real pages with nothing scripted in the stand-ins
// but the measurement module's test mode: new common calibration with the
// two demo presses (with the finish page's test print), new device link
// (with its test print) and update common calibration. Along the way it
// measures how alike the two presses print: the same calibration chart
// before matching and through the common calibration, and the test page
// before matching, through the installed profiles and through the device
// links.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "engine/brain/nametable.h"
#include "engine/cgats/cgats.h"
#include "common-ui/dynamiclibrary.h"
#include "common-ui/measuredlg.h"
#include "norvane/core/foldersettings.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/printerlist.h"
#include "norvane/core/profilingcontroller.h"
#include "norvane/core/saveprofilethread.h"
#include "norvane/core/serverclient.h"
#include "norvane/pages/applysettingspage.h"
#include "norvane/pages/calibrationsetuppage.h"
#include "norvane/pages/calibrationsummarypage.h"
#include "norvane/pages/finishpage.h"
#include "norvane/pages/printpatchespage.h"
#include "norvane/pages/rurirezusummarypage.h"
#include "norvane/pages/saveprofilepage.h"
#include "norvane/pages/welcomepage.h"
#include "platform/Ambrel/ambrelcontrol.h"
#include "platform/Gaugery/gaugery.h"
#include "platform/Gaugery/gaugerycontrol.h"
#include "platform/Tilwerk/tilwerkcontrol.h"
#include "tests/norvane/pages/devicelink/devicelink_fixture.h"
#include "tests/norvane/pages/devicelink/walk_fixture.h"
#include "tests/norvane/demo/demochecks.h"
#include "tests/norvane/demo/demofigures.h"

namespace dltest
{
namespace
{

namespace fs = std::filesystem;

using demofigures::kServers;
using demofigures::kServerNames;
using demofigures::Lab;
using demofigures::MeanDeltaE00;
using demofigures::MeasuredColours;
using demofigures::TestPage;
using demofigures::TestPageDifference;
constexpr const char *kSession = "Demo Walk";
constexpr const char *kLinks = "Demo Link";
constexpr const char *kSubmitted = "Profiling job has been submitted.";
constexpr const char *kTestPageSent = "Test page was sent to the print queue.";

std::vector<Lab> Measure(const wxString &target) { return demofigures::Measure(GAUGERY_LIBRARY_PATH, target); }

class DemoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world_.Create("demo", {"home/Documents", "config", "tmp", "sim"}));
        // The machine-wide settings, private too (the seeding leaves them
        // alone).
        world_.SetEnv("XDG_CONFIG_DIRS", world_.Root() / "machine");
        previousHandler_ = commonui::SetMessageBoxHandler(
            [this](const wxString &text, const wxString &caption, long style, wxWindow *) {
                messages_.push_back(Message{text, caption, style});
                return static_cast<int>(wxOK);
            });
        // A user who has a client credential already: the seeding step keeps
        // it and the demo servers accept it.
        ASSERT_NO_FATAL_FAILURE(WriteClientSettings());
        // The seeding step of scripts/run.sh, in this test's environment.
        setenv("QUILLAR_BUILD_DIR", QUILLAR_BUILD_DIR, 1);
        const std::string seed =
            std::string("bash '") + QUILLAR_SOURCE_ROOT + "/scripts/seed-demo.sh' > '" +
            (world_.Root() / "seed.log").string() + "' 2>&1";
        ASSERT_EQ(std::system(seed.c_str()), 0) << ReadText(world_.Root() / "seed.log");
        // The demo's own settings (its suite folder, with the test pages)
        // before the machine's, as scripts/run.sh puts them.
        world_.SetEnv("XDG_CONFIG_DIRS",
                      (world_.Root() / "sim/demo-config").string() + ":" + (world_.Root() / "machine").string());
        for (const char *server : kServers)
            ASSERT_TRUE(ambrel::ReadServer(server)) << server;

        norvane::CalibrationSetupPage::SetDiscovery(&discovery_);
        auto &hooks = norvane::RurirezuWizard::AppHooks();
        hooks.exitRoutine = [this] { ++exits_; };
        hooks.showHelpTopic = [](const wxString &) {};
        delete norvane::CFolderSettings::Instance();
        commonui::COrlettLibrary::Instance().Unload();
        commonui::COrlettLibrary::Instance().SetLibraryPath(wxT(ORLETT_LIBRARY_PATH));
        tilwerk::ResetAll();
        commonui::KVTCommonMeasurementDialog::SetGaugeryLibraryPath(GAUGERY_LIBRARY_PATH);
        // The instrument measures by itself (its test mode).
        gaugery::Faults faults;
        faults.autoMode = true;
        ASSERT_TRUE(gaugery::SetFaults(faults));
        norvane::SaveThreadState = norvane::SaveThreadReady;
        norvane::SaveProfilePage::SetSleepFunction([](int) {});
        ResetSession();
        driver_.Start(50);
    }

    void TearDown() override
    {
        driver_.Stop();
        CloseWizard();
        norvane::SaveProfilePage::SetSleepFunction(nullptr);
        commonui::COrlettLibrary::Instance().Unload();
        commonui::COrlettLibrary::Instance().SetLibraryPath(wxString());
        tilwerk::ResetAll();
        delete norvane::CFolderSettings::Instance();
        norvane::CalibrationSetupPage::SetDiscovery(nullptr);
        norvane::RurirezuWizard::AppHooks() = norvane::WizardAppHooks();
        FreshStart();
        commonui::SetMessageBoxHandler(previousHandler_);
        unsetenv("QUILLAR_BUILD_DIR");
        world_.Destroy();
    }

    static std::string ReadText(const fs::path &path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // What a new start of the program begins with: no logins, no printers
    // added, an empty session.
    static void FreshStart()
    {
        norvane::CServerClient &client = norvane::CServerClient::Instance();
        for (int i = 0; i < norvane::CServerClient::kSlotCount; ++i)
            if (!client.GetSlotName(i).empty())
                client.Disconnect(client.GetSlotName(i));
        for (const char *name : kServerNames)
            norvane::CPrinterList::Instance().RemoveAddedPrinter(wxString::FromUTF8(name));
        delete norvane::CFolderSettings::Instance();
        ResetSession();
    }

    static void ResetSession()
    {
        norvane::CMatchSession::Instance().Reset();
        norvane::CMatchSession::Instance().SetWorkflowMode(norvane::WORKFLOW_NEW_CALIBRATION);
        norvane::CProfilingController::Instance().Clear();
        norvane::CProfilingController::Instance().ClearCurrentFile();
        norvane::CProfilingController::Instance().ResetImportColorSpace();
    }

    void CloseWizard()
    {
        if (walk_) {
            walk_->Destroy();
            guitest::Pump(50);
            walk_ = nullptr;
        }
    }

    void StartWizard()
    {
        CloseWizard();
        messages_.clear();
        walk_ = new WalkWizard;
        walk_->Start();
    }

    void ClickNext()
    {
        ASSERT_TRUE(walk_->GetNextButton()->IsEnabled()) << "on page " << walk_->CurrentId();
        guitest::Click(walk_->GetNextButton());
        guitest::Pump(50);
    }

    bool NextEnabledOn(int id, int timeout = 60000)
    {
        return guitest::WaitFor(
            [&] { return walk_->CurrentId() == id && walk_->GetNextButton()->IsEnabled(); },
            timeout);
    }

    // Message boxes other than the expected notices fail the test.
    void NoUnexpectedMessages()
    {
        for (const Message &m : messages_)
            if (m.text != kSubmitted && m.text != kTestPageSent)
                ADD_FAILURE() << m.text;
    }

    size_t Count(const char *text) const
    {
        return static_cast<size_t>(std::count_if(messages_.begin(), messages_.end(),
                                                 [&](const Message &m) { return m.text == text; }));
    }

    // The setup page with both demo presses (and, for a new session, its
    // name).
    void AddBothPrinters(const char *sessionName)
    {
        ASSERT_TRUE(guitest::WaitFor([&] { return walk_->CurrentId() == 1; }));
        auto *setup = walk_->Get<norvane::CalibrationSetupPage>(1);
        ASSERT_NE(setup, nullptr);
        for (int i = 0; i < 2; ++i) {
            discovery_.answers.push_back(CStringPair{kServers[i], kServerNames[i]});
            guitest::Click(setup->GetAddButton());
            guitest::Pump(100);
        }
        ASSERT_EQ(setup->GetPrinterIds().size(), 2u);
        if (sessionName)
            setup->GetNameText()->SetValue(sessionName);
        NoUnexpectedMessages();
    }

    // The finish page's test print: one notice per printer.
    void TestPrint()
    {
        auto *finish = walk_->Get<norvane::FinishPage>(9);
        ASSERT_NE(finish, nullptr);
        const size_t before = Count(kTestPageSent);
        guitest::Click(finish->GetTestPrintButton());
        ASSERT_TRUE(guitest::WaitFor([&] { return messages_.size() >= before + 2; }, 60000));
        guitest::Pump(100);
        EXPECT_EQ(Count(kTestPageSent), before + 2);
        NoUnexpectedMessages();
    }

    void Done()
    {
        const int before = exits_;
        ClickNext();
        ASSERT_TRUE(guitest::WaitFor([&] { return exits_ > before; }));
    }

    // Prints a page on a press as the matching program prints (a held job,
    // processed) with the given attributes.
    static void PrintPage(int printer, const wxString &page,
                          const std::map<std::string, std::string> &attributes)
    {
        demofigures::PrintPage(kServers[printer], page, attributes);
    }

    QueuedDiscovery discovery_;
    WalkWizard *walk_ = nullptr;
    MeasureDriver driver_;
    pagetest::ScratchWorld world_;
    std::vector<Message> messages_;
    commonui::MessageBoxHandler previousHandler_;
    int exits_ = 0;
};

TEST_F(DemoTest, EveryWorkflowRunsOnTheSeededDemoAndThePressesComeCloser)
{
    // Before matching: the test page through the reference simulation into
    // each press's factory profile.
    for (int p = 0; p < 2; ++p)
        ASSERT_NO_FATAL_FAILURE(PrintPage(
            p, TestPage(), {{"KVSimulation", kDefaultSource}, {"KVOutProfile", "Demo Press (factory)"}}));
    const double testPageBefore = TestPageDifference();

    // ---- New common calibration with both presses.
    StartWizard();
    auto *welcome = walk_->Get<norvane::WelcomePrintPage>(0);
    ASSERT_NE(welcome, nullptr);
    ASSERT_TRUE(welcome->GetCalibrationChoice()->GetValue());
    ClickNext();
    ASSERT_NO_FATAL_FAILURE(AddBothPrinters(kSession));
    ClickNext();
    ASSERT_TRUE(NextEnabledOn(2));
    norvane::CMatchSession &session = norvane::CMatchSession::Instance();
    const wxArrayString charts = session.GetCalibChartIT8s();
    const wxArrayString calibrationPages = session.GetCalibPDFs();
    ASSERT_EQ(charts.size(), 2u);
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return walk_->CurrentId() == 5; }));
    auto *calibration = walk_->Get<norvane::CalibrationSummaryPage>(5);
    ASSERT_NE(calibration, nullptr);
    for (int row = 1; row <= 2; ++row) {
        if (row > 1)
            ClickNext();
        ASSERT_TRUE(guitest::WaitFor([&] { return calibration->GetRowCounter() == row; }, 120000))
            << row;
        ASSERT_TRUE(NextEnabledOn(5));
    }
    NoUnexpectedMessages();
    for (int n = 0; n < 2; ++n)
        for (int c = 0; c < 4; ++c)
            EXPECT_GT(calibration->GetDMax(c, n), 0.8f) << n << "/" << c;
    // The two presses' measurements of the same calibration chart.
    const wxArrayString measuredCharts = session.GetCalibIT8sMeasured();
    ASSERT_EQ(measuredCharts.size(), 2u);
    std::vector<Lab> chartFirst, chartSecond;
    {
        const auto first = MeasuredColours(measuredCharts[0]);
        const auto second = MeasuredColours(measuredCharts[1]);
        ASSERT_EQ(first.size(), 136u);
        for (const auto &[id, lab] : first) {
            ASSERT_TRUE(second.count(id)) << id;
            chartFirst.push_back(lab);
            chartSecond.push_back(second.at(id));
        }
    }
    const double chartBefore = MeanDeltaE00(chartFirst, chartSecond);
    ClickNext();
    ASSERT_TRUE(NextEnabledOn(2, 120000));
    NoUnexpectedMessages();

    // Profiling: the IT8.7/4 chart (the layout chosen as a user chooses it:
    // selection, then its event).
    auto *patches = walk_->Get<norvane::PrintpatchesPage>(2);
    ASSERT_NE(patches, nullptr);
    wxChoice *layout = patches->GetLayoutChoice();
    ASSERT_TRUE(layout->IsShown());
    ASSERT_TRUE(layout->SetStringSelection("1617 random (CGATS IT8.7/4)"));
    wxCommandEvent choice(wxEVT_CHOICE, layout->GetId());
    choice.SetEventObject(layout);
    choice.SetInt(layout->GetSelection());
    choice.SetString(layout->GetStringSelection());
    layout->GetEventHandler()->ProcessEvent(choice);
    ASSERT_TRUE(NextEnabledOn(2));
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return walk_->CurrentId() == 6; }));
    auto *summary = walk_->Get<norvane::RurirezuSummaryPage>(6);
    ASSERT_NE(summary, nullptr);
    ASSERT_TRUE(guitest::WaitFor([&] { return summary->GetRowCounter() == 1; }, 120000));
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return summary->GetRowCounter() == 2; }, 120000));
    NoUnexpectedMessages();
    ClickNext();
    ASSERT_TRUE(NextEnabledOn(7, 120000));
    auto *apply = walk_->Get<norvane::ApplySettingsPage>(7);
    ASSERT_NE(apply, nullptr);
    if (apply->GetOptimizeBox()->GetValue()) {
        guitest::Click(apply->GetOptimizeBox());
        ASSERT_TRUE(guitest::WaitFor([&] { return !apply->GetOptimizeBox()->GetValue(); }));
    }
    ClickNext();
    ASSERT_TRUE(NextEnabledOn(8));
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return walk_->CurrentId() == 9 || !messages_.empty(); }, 600000));
    NoUnexpectedMessages();
    ASSERT_EQ(walk_->CurrentId(), 9);
    EXPECT_EQ(walk_->Get<norvane::FinishPage>(9)->GetResultText()->GetLabel(),
              "You have successfully created a printer profile.");
    ASSERT_NO_FATAL_FAILURE(TestPrint());
    const double testPageProfiled = TestPageDifference();
    ASSERT_NO_FATAL_FAILURE(Done());

    // Each press holds the new output profile, linked to its calibration.
    std::map<int, std::string> profileIds;
    for (int p = 0; p < 2; ++p) {
        const ambrel::ServerState state = *ambrel::ReadServer(kServers[p]);
        for (const auto &profile : state.profiles)
            if (profile.type == 3 && profile.descriptions.begin()->second == kSession)
                profileIds[p] = profile.id;
        ASSERT_TRUE(profileIds.count(p)) << p;
        const auto link = state.colourProperties.find("ICC.OUTPUT." + profileIds[p] + ".MEAS");
        ASSERT_NE(link, state.colourProperties.end());
        EXPECT_TRUE(state.dataSets.count(link->second));
    }

    // The same calibration chart printed again through the common
    // calibration (as the profiling pages were printed), and measured.
    std::vector<std::vector<Lab>> calibrated(2);
    for (int p = 0; p < 2; ++p) {
        ASSERT_NO_FATAL_FAILURE(PrintPage(p, calibrationPages[p],
                                          {{"KVSimulation", "SIMNONE"}, {"KVOutProfile", kSession}}));
        const auto sheet = ambrel::ReadSheet(kServers[p], std::string(wxFileName(calibrationPages[p]).GetName().utf8_str()));
        ASSERT_TRUE(sheet);
        EXPECT_FALSE(sheet->calibration.empty());
        calibrated[p] = Measure(charts[p] + ".it8");
    }
    // In the order of the first measurement (by patch id): the targets list
    // the patches in the same order on both presses.
    const double chartAfter = MeanDeltaE00(calibrated[0], calibrated[1]);
    std::cout << "calibration chart " << chartBefore << " -> " << chartAfter << "; test page "
              << testPageBefore << " -> " << testPageProfiled << " (profiles)" << std::endl;

    // ---- New device link into the new profiles, with its test print.
    FreshStart();
    StartWizard();
    welcome = walk_->Get<norvane::WelcomePrintPage>(0);
    guitest::Click(welcome->GetDeviceLinkChoice());
    ASSERT_TRUE(guitest::WaitFor([&] { return welcome->GetDeviceLinkChoice()->GetValue(); }));
    ClickNext();
    ASSERT_NO_FATAL_FAILURE(AddBothPrinters(nullptr));
    ClickNext();
    ASSERT_TRUE(NextEnabledOn(10));
    auto *output = walk_->Get<norvane::OutputProfileSelection>(10);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->GetSourceField()->GetValue(), kDefaultSource);
    for (int row = 0; row < 2; ++row)
        ASSERT_TRUE(output->GetRowChoice(row)->SetStringSelection(kSession)) << row;
    ClickNext();
    ASSERT_TRUE(NextEnabledOn(11));
    ClickNext();
    ASSERT_TRUE(NextEnabledOn(8));
    walk_->Get<norvane::SaveProfilePage>(8)->GetDescriptionField()->SetValue(kLinks);
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return walk_->CurrentId() == 9 || !messages_.empty(); }, 120000));
    NoUnexpectedMessages();
    ASSERT_EQ(walk_->CurrentId(), 9);
    EXPECT_EQ(walk_->Get<norvane::FinishPage>(9)->GetResultText()->GetLabel(),
              "You have successfully created a device link profile.");
    ASSERT_NO_FATAL_FAILURE(TestPrint());
    for (int p = 0; p < 2; ++p) {
        const auto sheet = ambrel::ReadSheet(kServers[p], "Testpage_iso12647");
        ASSERT_TRUE(sheet);
        EXPECT_FALSE(sheet->deviceLink.empty()) << "printed through the link";
        EXPECT_FALSE(sheet->calibration.empty());
    }
    const double testPageLinked = TestPageDifference();
    ASSERT_NO_FATAL_FAILURE(Done());

    // ---- Update common calibration of the first session.
    FreshStart();
    StartWizard();
    welcome = walk_->Get<norvane::WelcomePrintPage>(0);
    guitest::Click(welcome->GetUpdateChoice());
    ASSERT_TRUE(guitest::WaitFor([&] { return welcome->GetUpdateChoice()->GetValue(); }));
    ASSERT_TRUE(guitest::WaitFor([&] { return walk_->GetNextButton()->IsEnabled(); }));
    EXPECT_EQ(norvane::CMatchSession::Instance().GetSessionName(), kSession);
    ClickNext();
    ASSERT_TRUE(NextEnabledOn(1));
    ClickNext();
    ASSERT_TRUE(NextEnabledOn(2));
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return walk_->CurrentId() == 5; }));
    calibration = walk_->Get<norvane::CalibrationSummaryPage>(5);
    for (int row = 1; row <= 2; ++row) {
        if (row > 1)
            ClickNext();
        ASSERT_TRUE(guitest::WaitFor([&] { return calibration->GetRowCounter() == row; }, 120000))
            << row;
        ASSERT_TRUE(NextEnabledOn(5));
    }
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return walk_->CurrentId() == 9; }, 60000));
    NoUnexpectedMessages();
    EXPECT_EQ(walk_->Get<norvane::FinishPage>(9)->GetResultText()->GetLabel(),
              "You have successfully calibrated.");
    ASSERT_NO_FATAL_FAILURE(Done());
    // The new calibration sets are linked to the session's profiles.
    for (int p = 0; p < 2; ++p) {
        const ambrel::ServerState state = *ambrel::ReadServer(kServers[p]);
        const std::string set = std::string(
            norvane::CMatchSession::Instance().GetCalibSetId(wxString::FromUTF8(kServers[p])).utf8_str());
        ASSERT_FALSE(set.empty());
        EXPECT_EQ(state.colourProperties.at("ICC.OUTPUT." + profileIds[p] + ".MEAS"), set);
    }

    // What the walk leaves: the session folder, the profiles on every
    // server, and the output profile against its measurements.
    const auto profiling =
        demochecks::ExpectSessionFolder(demochecks::SessionFolder(world_.Root() / "home", kSession), 2);
    std::optional<demochecks::Installed> first;
    for (const char *server : kServers) {
        auto installed = demochecks::ExpectInstalled(server, kSession, kLinks);
        ASSERT_TRUE(installed) << server;
        if (!first)
            first = installed;
        // One profile, installed alike on every server.
        EXPECT_EQ(installed->output.bytes, first->output.bytes) << server;
    }
    const profileaccuracy::Figures accuracy = demochecks::ProfileAccuracy(first->output.bytes, profiling);
    std::cout << "output profile against its measurements: mean dE76 " << accuracy.mean << ", max "
              << accuracy.max << " (" << accuracy.count << " patches)\n";
    RecordProperty("profile_mean_dE76", std::to_string(accuracy.mean));
    RecordProperty("profile_max_dE76", std::to_string(accuracy.max));
    EXPECT_GT(accuracy.count, 0u);
    EXPECT_LE(accuracy.mean, 1.0);
    EXPECT_LE(accuracy.max, 5.0);

    // The figures.
    std::cout << "Mean dE00 between the two demo presses:\n"
              << "  calibration chart, before matching:            " << chartBefore << "\n"
              << "  calibration chart, through the calibration:    " << chartAfter << "\n"
              << "  test page, before matching:                    " << testPageBefore << "\n"
              << "  test page, through the installed profiles:     " << testPageProfiled << "\n"
              << "  test page, through the device links:           " << testPageLinked << "\n";
    RecordProperty("chart_before", std::to_string(chartBefore));
    RecordProperty("chart_after", std::to_string(chartAfter));
    RecordProperty("testpage_before", std::to_string(testPageBefore));
    RecordProperty("testpage_profiled", std::to_string(testPageProfiled));
    RecordProperty("testpage_linked", std::to_string(testPageLinked));
    // The presses differ visibly before matching, and matching at least
    // halves the difference.
    EXPECT_GT(chartBefore, 2.0);
    EXPECT_GT(testPageBefore, 2.0);
    EXPECT_LT(chartAfter, chartBefore / 2);
    EXPECT_LT(testPageLinked, testPageBefore / 2);
}

} // namespace
} // namespace dltest
