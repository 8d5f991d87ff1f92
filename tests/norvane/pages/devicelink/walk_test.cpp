// The device-link workflow from the welcome page to "Done" in the matching
// wizard with its real pages, on two seeded print servers.
#include <sys/stat.h>

#include <deque>
#include <map>
#include <optional>
#include <set>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "common-ui/dynamiclibrary.h"
#include "common-ui/measuredlg.h"
#include "common-ui/profileconfig.h"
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
#include "norvane/pages/printpatcheswizard.h"
#include "norvane/pages/rurirezusummarypage.h"
#include "norvane/pages/saveprofilepage.h"
#include "norvane/pages/welcomepage.h"
#include "platform/Ambrel/ambrelcontrol.h"
#include "platform/Gaugery/gaugerycontrol.h"
#include "platform/Tilwerk/tilwerkcontrol.h"
#include "platform/Trellan/trellan.h"
#include "tests/norvane/pages/devicelink/devicelink_fixture.h"
#include "tests/norvane/pages/devicelink/walk_fixture.h"

namespace dltest
{
namespace
{

class WalkTest : public DeviceLinkTest
{
protected:
    void SetUp() override
    {
        DeviceLinkTest::SetUp();
        std::filesystem::create_directories(root_ / "home" / "Documents");
        ASSERT_NO_FATAL_FAILURE(WriteClientSettings());
        norvane::CalibrationSetupPage::SetDiscovery(&discovery_);
        auto &hooks = norvane::RurirezuWizard::AppHooks();
        hooks.exitRoutine = [this] { ++exits_; };
        hooks.showHelpTopic = [](const wxString &) {};
        // The print-patches page: the folder settings of this test's world,
        // the device-settings library and a fresh chart generator.
        delete norvane::CFolderSettings::Instance();
        commonui::COrlettLibrary::Instance().Unload();
        commonui::COrlettLibrary::Instance().SetLibraryPath(wxT(ORLETT_LIBRARY_PATH));
        tilwerk::ResetAll();
        // The printed jobs' properties; the measurement module measures by
        // itself and reports reflectances (the calibration summary's
        // densities come from them).
        ambrel::JobPropertiesScript script;
        script.keys = {{"KVMediaType", "Gloss"}};
        ambrel::SetJobPropertiesScript(script);
        commonui::KVTCommonMeasurementDialog::SetGaugeryLibraryPath(GAUGERY_LIBRARY_PATH);
        gaugery::Faults faults;
        faults.autoMode = true;
        faults.inkModel = true;
        ASSERT_TRUE(gaugery::SetFaults(faults));
        driver_.Start(50);
    }

    void TearDown() override
    {
        driver_.Stop();
        if (walk_) {
            walk_->Destroy();
            guitest::Pump(50);
            walk_ = nullptr;
        }
        commonui::COrlettLibrary::Instance().Unload();
        commonui::COrlettLibrary::Instance().SetLibraryPath(wxString());
        tilwerk::ResetAll();
        delete norvane::CFolderSettings::Instance();
        norvane::CalibrationSetupPage::SetDiscovery(nullptr);
        norvane::RurirezuWizard::AppHooks() = norvane::WizardAppHooks();
        norvane::CServerClient &client = norvane::CServerClient::Instance();
        for (int i = 0; i < norvane::CServerClient::kSlotCount; ++i)
            if (!client.GetSlotName(i).empty())
                client.Disconnect(client.GetSlotName(i));
        for (int i = 1; i <= 2; ++i)
            norvane::CPrinterList::Instance().RemoveAddedPrinter(
                wxString::FromUTF8(ServerName(i)));
        norvane::CMatchSession::Instance().Reset();
        norvane::CMatchSession::Instance().SetWorkflowMode(0);
        DeviceLinkTest::TearDown();
    }

    // A print server of model `model` with a PPD, its factory output
    // profile, one more CMYK output profile and the reference source.
    ambrel::ServerState PrinterState(const std::string &model)
    {
        ambrel::ServerState state =
            ServerState({Profile("P1", 3, "Factory"), Profile("P2", 3, "Press Output"),
                         Profile("S1", 2, kDefaultSource)});
        state.profiles[0].factoryDefault = true;
        ambrel::SetCredential(state, kCredential);
        state.users = {"admin", "Halvo Merisol"};
        state.ppds["en_US"] = "*Manufacturer: \"Halvo\"\n*ShortNickName: \"" + model + "\"\n";
        state.colourProperties["SYSTEM.ARCH.VERSION.FCAL"] = "3.0";
        // Profiles the server makes get ids after the seeded ones.
        state.nextProfileNumber = 10;
        return state;
    }

    void ClickNext()
    {
        ASSERT_TRUE(walk_->GetNextButton()->IsEnabled()) << "on page " << walk_->CurrentId();
        guitest::Click(walk_->GetNextButton());
        guitest::Pump(50);
    }
    void Screenshot(const std::string &name)
    {
        guitest::SaveScreenshot(walk_, "devicelink_walk_" + name);
    }

    // Waits for the Next button to be enabled on page `id`.
    bool NextEnabledOn(int id, int timeout = 30000)
    {
        return guitest::WaitFor(
            [&] { return walk_->CurrentId() == id && walk_->GetNextButton()->IsEnabled(); },
            timeout);
    }

    QueuedDiscovery discovery_;
    WalkWizard *walk_ = nullptr;
    MeasureDriver driver_;
    int exits_ = 0;
};

TEST_F(WalkTest, DeviceLinkWorkflowFromWelcomeToDone)
{
    for (int i = 1; i <= 2; ++i)
        ASSERT_TRUE(ambrel::SeedServer(Server(i), PrinterState("Press " + std::to_string(i))));
    walk_ = new WalkWizard;
    walk_->Start();
    Screenshot("0_welcome");

    // Welcome: the device-link workflow.
    auto *welcome = walk_->Get<norvane::WelcomePrintPage>(0);
    ASSERT_NE(welcome, nullptr);
    guitest::Click(welcome->GetDeviceLinkChoice());
    ASSERT_TRUE(guitest::WaitFor([&] { return welcome->GetDeviceLinkChoice()->GetValue(); }));
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return walk_->CurrentId() == 1; }));

    // Calibration setup: two printers.
    auto *setup = walk_->Get<norvane::CalibrationSetupPage>(1);
    ASSERT_NE(setup, nullptr);
    for (int i = 1; i <= 2; ++i) {
        discovery_.answers.push_back(CStringPair{Server(i), ServerName(i)});
        guitest::Click(setup->GetAddButton());
        guitest::Pump(100);
    }
    for (const Message &m : messages_)
        ADD_FAILURE() << m.text;
    Screenshot("1_setup");
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return walk_->CurrentId() == 10; }));

    // Output profiles: the reference source is found, the second CMYK
    // output profile chosen on server 2.
    auto *output = walk_->Get<norvane::OutputProfileSelection>(10);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->GetSourceField()->GetValue(), kDefaultSource);
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(output->GetRowChoice(row)->GetCount(), 2u);
    output->GetRowChoice(1)->SetSelection(1);
    Screenshot("2_output");
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return walk_->CurrentId() == 11; }));

    // Settings: "Always" compensation.
    auto *settings = walk_->Get<norvane::DeviceLinkApplySettings>(11);
    ASSERT_NE(settings, nullptr);
    guitest::Click(settings->GetAlwaysButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return settings->GetAlwaysButton()->GetValue(); }));
    Screenshot("3_settings");
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return walk_->CurrentId() == 8; }));

    EXPECT_EQ(norvane::CMatchSession::Instance().GetDeviceLinkFlags(), 0x21);

    // Save: the links' description.
    auto *save = walk_->Get<norvane::SaveProfilePage>(8);
    ASSERT_NE(save, nullptr);
    save->GetDescriptionField()->SetValue(wxT("Proof"));
    Screenshot("4_save");
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return walk_->CurrentId() == 9 || !messages_.empty(); },
                                 60000));
    for (const Message &m : messages_)
        ADD_FAILURE() << m.text;
    ASSERT_EQ(walk_->CurrentId(), 9);

    auto *finish = walk_->Get<norvane::FinishPage>(9);
    ASSERT_NE(finish, nullptr);
    EXPECT_EQ(finish->GetResultText()->GetLabel(),
              "You have successfully created a device link profile.");
    const char *outputs[] = {"Factory", "Press Output"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(finish->IsDeviceLinkGridShown(i));
        EXPECT_EQ(finish->GetDeviceLinkValue(i), wxString::FromUTF8("Proof " + ServerName(i + 1)));
        EXPECT_EQ(finish->GetSourceValue(i), wxString::FromUTF8(kDefaultSource));
        EXPECT_EQ(finish->GetOutputValue(i), wxString::FromUTF8(outputs[i]));
    }
    Screenshot("5_finish");
    ClickNext(); // "Done"
    ASSERT_TRUE(guitest::WaitFor([&] { return exits_ > 0; }));

    // The servers' final state: one link each from the reference source to
    // the chosen output profile, which are the defaults now.
    const char *outputIds[] = {"P1", "P2"};
    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        const ambrel::ServerState state = State(Server(i));
        const auto links = Profiles(Server(i), 5);
        ASSERT_EQ(links.size(), 1u);
        EXPECT_EQ(links[0].descriptions.begin()->second, "Proof " + ServerName(i));
        EXPECT_EQ(Profiles(Server(i), 2).size(), 1u);
        const std::string id = "%" + links[0].id;
        EXPECT_EQ(state.colourProperties.at("ICC.DEVICELINK." + id + ".SOURCE"), "%S1");
        EXPECT_EQ(state.colourProperties.at("ICC.DEVICELINK." + id + ".OUTPUT"),
                  std::string("%") + outputIds[i - 1]);
        EXPECT_EQ(state.defaultSettings.at("CMYKSIMPROFILE"), "S1");
        EXPECT_EQ(state.defaultSettings.at("OUTPUTPROFILE"), outputIds[i - 1]);
    }
}

// Workflow 3 (update calibration) of a completed session: the setup page
// with the session's printer, the print-patches page's calibration stage,
// the calibration summary printing and measuring the printer's calibration
// page, and the finish page. The new calibration sets are linked to the
// output profile the session made.
TEST_F(WalkTest, UpdateWorkflowRecalibratesTheSessionsPrinterToDone)
{
    ASSERT_TRUE(ambrel::SeedServer(Server(1), PrinterState("Press 1")));
    const std::string sessions = norvane::GetSessionsBaseFolder().utf8_string();
    ASSERT_FALSE(sessions.empty());
    auto list = [](const char *element, const std::string &value) {
        return std::string("<") + element + "><string>" + value + "</string></" + element + ">";
    };
    const std::filesystem::path file = std::filesystem::path(sessions) / "Done" / "Norvane.xml";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<NorvaneSessionData>"
                        << list("PrinterIds", Server(1)) << list("ServerNames", ServerName(1))
                        << list("PrinterNames", "Press 1")
                        << list("PrinterIds_Calset", Server(1))
                        << list("ServerNames_Calset", ServerName(1))
                        << list("PrinterNames_Calset", "Press 1")
                        << "<Output_Profile><KeyValue key=\"" << Server(1)
                        << "\" value=\"Press Output\"/></Output_Profile>"
                        << "<NorvaneComplete><string>true</string></NorvaneComplete>"
                        << "</NorvaneSessionData>\n";
    walk_ = new WalkWizard;
    walk_->Start();

    auto *welcome = walk_->Get<norvane::WelcomePrintPage>(0);
    ASSERT_NE(welcome, nullptr);
    guitest::Click(welcome->GetUpdateChoice());
    ASSERT_TRUE(guitest::WaitFor([&] { return welcome->GetUpdateChoice()->GetValue(); }));
    ASSERT_TRUE(guitest::WaitFor([&] { return walk_->GetNextButton()->IsEnabled(); }));
    Screenshot("update_0_welcome");
    ClickNext();
    ASSERT_TRUE(NextEnabledOn(1));
    Screenshot("update_1_setup");

    // Print patches, calibration stage: the printer's calibration chart.
    ClickNext();
    ASSERT_TRUE(NextEnabledOn(2));
    auto *patches = walk_->Get<norvane::PrintpatchesPage>(2);
    ASSERT_NE(patches, nullptr);
    EXPECT_EQ(patches->GetTitleText()->GetLabel(), "Calibration print settings");
    norvane::CMatchSession &session = norvane::CMatchSession::Instance();
    ASSERT_EQ(session.GetCalibPDFs().size(), 1u);
    ASSERT_EQ(session.GetCalibChartIT8s().size(), 1u);
    // The chart generator's target, listed without its extension.
    EXPECT_TRUE(std::filesystem::exists(session.GetCalibChartIT8s()[0].utf8_string() + ".it8"));
    Screenshot("update_2_print_patches");

    // Calibration summary: entering it prints and measures the printer,
    // Next applies the measurements.
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return walk_->CurrentId() == 5; }));
    auto *summary = walk_->Get<norvane::CalibrationSummaryPage>(5);
    ASSERT_NE(summary, nullptr);
    ASSERT_TRUE(guitest::WaitFor([&] { return summary->GetRowCounter() == 1; }, 60000));
    ASSERT_TRUE(NextEnabledOn(5));
    for (int c = 0; c < 4; ++c)
        EXPECT_GT(summary->GetDMax(c, 0), 0.5f) << c;
    EXPECT_FALSE(summary->GetSaveAndQuitButton()->IsEnabled());
    Screenshot("update_5_calibration_summary");
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return walk_->CurrentId() == 9; }, 30000));
    for (const Message &m : messages_)
        ADD_FAILURE() << m.text;
    EXPECT_TRUE(session.GetCalibWorkflowDone());
    auto *finish = walk_->Get<norvane::FinishPage>(9);
    ASSERT_NE(finish, nullptr);
    EXPECT_EQ(finish->GetResultText()->GetLabel(), "You have successfully calibrated.");
    Screenshot("update_9_finish");
    ClickNext(); // "Done"
    ASSERT_TRUE(guitest::WaitFor([&] { return exits_ > 0; }));

    // The server holds the measured and goal sets, linked to the session's
    // output profile; no profile was added or installed.
    const std::string calibSet = session.GetCalibSetId(wxString::FromUTF8(Server(1))).utf8_string();
    ASSERT_FALSE(calibSet.empty());
    const ambrel::ServerState state = State(Server(1));
    EXPECT_EQ(state.dataSets.count(calibSet), 1u);
    EXPECT_EQ(state.dataSets.count(calibSet + ".GOAL"), 1u);
    const auto link = state.colourProperties.find("ICC.OUTPUT.P2.MEAS");
    ASSERT_NE(link, state.colourProperties.end());
    EXPECT_EQ(link->second, calibSet);
    EXPECT_EQ(state.colourProperties.count("ICC.OUTPUT.P1.MEAS"), 0u);
    EXPECT_TRUE(Profiles(Server(1), 5).empty());
    EXPECT_EQ(state.profiles.size(), 3u);
}

// The profiling workflows (0 and 1) on two print servers of one model,
// through the matching wizard's real pages with real clicks: welcome,
// setup, print patches (calibration stage), calibration summary, print
// patches (profiling stage), profiler summary, apply settings, save and
// finish.
class ProfilingWalkTest : public WalkTest
{
protected:
    static constexpr const char *kSessionName = "Walk Proof";
    static constexpr const char *kSubmitted = "Profiling job has been submitted.";

    void SetUp() override
    {
        WalkTest::SetUp();
        if (HasFatalFailure())
            return;
        norvane::SaveThreadState = norvane::SaveThreadReady;
        norvane::SaveProfilePage::SetSleepFunction([](int) {});
        ResetProfiling();
        for (int i = 1; i <= 2; ++i)
            ASSERT_TRUE(ambrel::SeedServer(Server(i), PrinterState("Press")));
    }

    void TearDown() override
    {
        norvane::SaveProfilePage::SetSleepFunction(nullptr);
        std::error_code error;
        std::filesystem::remove_all(
            std::filesystem::path(norvane::GetSessionsBaseFolder().utf8_string()) / kSessionName,
            error);
        WalkTest::TearDown();
        ResetProfiling();
    }

    static void ResetProfiling()
    {
        norvane::CProfilingController::Instance().Clear();
        norvane::CProfilingController::Instance().ClearCurrentFile();
        norvane::CProfilingController::Instance().ResetImportColorSpace();
    }

    static std::string TempProfile() { return std::string(kSessionName) + "_temp1"; }

    // Unexpected message boxes fail the test; the print notices are
    // expected.
    void NoUnexpectedMessages()
    {
        for (const Message &m : messages_)
            if (m.text != kSubmitted)
                ADD_FAILURE() << m.text;
    }

    // Welcome (new profile) and the setup page with the two printers and
    // the session name, to the print-patches page's calibration stage.
    void WalkToPrintPatches()
    {
        norvane::CMatchSession::Instance().SetWorkflowMode(norvane::WORKFLOW_NEW_CALIBRATION);
        walk_ = new WalkWizard;
        walk_->Start();
        auto *welcome = walk_->Get<norvane::WelcomePrintPage>(0);
        ASSERT_NE(welcome, nullptr);
        ASSERT_TRUE(welcome->GetCalibrationChoice()->GetValue());
        Screenshot(shots_ + "_0_welcome");
        ClickNext();
        ASSERT_TRUE(guitest::WaitFor([&] { return walk_->CurrentId() == 1; }));

        auto *setup = walk_->Get<norvane::CalibrationSetupPage>(1);
        ASSERT_NE(setup, nullptr);
        for (int i = 1; i <= 2; ++i) {
            discovery_.answers.push_back(CStringPair{Server(i), ServerName(i)});
            guitest::Click(setup->GetAddButton());
            guitest::Pump(100);
        }
        ASSERT_EQ(setup->GetPrinterIds().size(), 2u);
        setup->GetNameText()->SetValue(kSessionName);
        Screenshot(shots_ + "_1_setup");
        ClickNext();
        ASSERT_TRUE(NextEnabledOn(2));
        NoUnexpectedMessages();
        norvane::CMatchSession &session = norvane::CMatchSession::Instance();
        EXPECT_EQ(session.GetSessionName(), kSessionName);
        EXPECT_EQ(walk_->Get<norvane::PrintpatchesPage>(2)->GetTitleText()->GetLabel(),
                  "Calibration print settings");
        EXPECT_FALSE(session.GetCalibWorkflowDone());
        ASSERT_EQ(session.GetCalibChartIT8s().size(), 2u);
        Screenshot(shots_ + "_2_print_patches_calibration");
    }

    // Print patches -> calibration summary, which prints and measures the
    // first printer's calibration page on entry and the second's on Next,
    // and on the next Next creates the calibration sets and temporary
    // profiles on the servers -> print patches (profiling stage) ->
    // profiler summary, which prints and measures the first printer on
    // entry.
    void WalkToProfilerSummary()
    {
        ASSERT_NO_FATAL_FAILURE(WalkToPrintPatches());
        ClickNext();
        ASSERT_TRUE(guitest::WaitFor([&] { return walk_->CurrentId() == 5; }));
        // Entering it prints and measures the first printer, Next the
        // second.
        auto *calibration = walk_->Get<norvane::CalibrationSummaryPage>(5);
        ASSERT_NE(calibration, nullptr);
        for (int row = 1; row <= 2; ++row) {
            if (row > 1)
                ClickNext();
            ASSERT_TRUE(
                guitest::WaitFor([&] { return calibration->GetRowCounter() == row; }, 60000))
                << row;
            ASSERT_TRUE(NextEnabledOn(5));
        }
        NoUnexpectedMessages();
        for (int n = 0; n < 2; ++n)
            for (int c = 0; c < 4; ++c)
                EXPECT_GT(calibration->GetDMax(c, n), 0.5f) << n << "/" << c;
        Screenshot(shots_ + "_5_calibration_summary");
        ClickNext();
        ASSERT_TRUE(NextEnabledOn(2));
        NoUnexpectedMessages();
        norvane::CMatchSession &session = norvane::CMatchSession::Instance();
        EXPECT_TRUE(session.GetCalibWorkflowDone());
        // Each server holds its measured and goal sets and the temporary
        // profile linked to them.
        for (int i = 1; i <= 2; ++i) {
            SCOPED_TRACE(i);
            const std::string set =
                session.GetCalibSetId(wxString::FromUTF8(Server(i))).utf8_string();
            ASSERT_FALSE(set.empty());
            calibSets_[i] = set;
            const ambrel::ServerState state = State(Server(i));
            EXPECT_EQ(state.dataSets.count(set), 1u);
            EXPECT_EQ(state.dataSets.count(set + ".GOAL"), 1u);
            std::string temporary;
            std::vector<std::string> outputs;
            for (const auto &p : Profiles(Server(i), 3)) {
                outputs.push_back(p.descriptions.begin()->second);
                if (p.descriptions.begin()->second == TempProfile())
                    temporary = p.id;
            }
            EXPECT_EQ(outputs, (std::vector<std::string>{"Factory", "Press Output", TempProfile()}));
            ASSERT_FALSE(temporary.empty());
            EXPECT_EQ(state.colourProperties.at("ICC.OUTPUT." + temporary + ".MEAS"), set);
        }

        // Print patches, profiling stage: the IT8.7/4 chart (the layout
        // choice as a user makes it: selection, then its event); Next jumps
        // to the profiler summary.
        auto *patches = walk_->Get<norvane::PrintpatchesPage>(2);
        EXPECT_EQ(patches->GetTitleText()->GetLabel(), "Profile print settings");
        wxChoice *layout = patches->GetLayoutChoice();
        ASSERT_TRUE(layout->IsShown());
        ASSERT_TRUE(layout->SetStringSelection("1617 random (CGATS IT8.7/4)"));
        wxCommandEvent choice(wxEVT_CHOICE, layout->GetId());
        choice.SetEventObject(layout);
        choice.SetInt(layout->GetSelection());
        choice.SetString(layout->GetStringSelection());
        layout->GetEventHandler()->ProcessEvent(choice);
        ASSERT_TRUE(NextEnabledOn(2));
        ASSERT_EQ(session.GetRurirezuChartIT8s().size(), 2u);
        Screenshot(shots_ + "_2_print_patches_profiling");
        ClickNext();
        ASSERT_TRUE(guitest::WaitFor([&] { return walk_->CurrentId() == 6; }));
        ASSERT_TRUE(guitest::WaitFor([&] { return Summary()->GetRowCounter() == 1; }, 60000));
        Screenshot(shots_ + "_6_profiler_summary_1");
    }

    norvane::RurirezuSummaryPage *Summary()
    {
        return walk_->Get<norvane::RurirezuSummaryPage>(6);
    }

    // The profiler summary from `rows` measured rows: measures the rest,
    // leaves for the apply-settings placeholder, and from there through
    // the save page (one profile build) and the finish page to "Done".
    void WalkFromProfilerSummaryToDone(int rows, const wxString &finishText)
    {
        norvane::RurirezuSummaryPage *summary = Summary();
        ASSERT_NE(summary, nullptr);
        for (int row = rows + 1; row <= 2; ++row) {
            ClickNext();
            ASSERT_TRUE(guitest::WaitFor([&] { return summary->GetRowCounter() == row; }, 60000));
        }
        Screenshot(shots_ + "_6_profiler_summary_2");
        EXPECT_EQ(summary->GetMeasuredFiles().size(), 2u);
        ClickNext();
        ASSERT_TRUE(guitest::WaitFor([&] { return walk_->CurrentId() == 7; }, 30000));
        EXPECT_TRUE(norvane::CMatchSession::Instance().IsRurirezuWorkflowDone());

        // Apply settings: the preset the page chooses, without the
        // optimisation (unchecked as a user does).
        auto *apply = walk_->Get<norvane::ApplySettingsPage>(7);
        ASSERT_NE(apply, nullptr);
        ASSERT_TRUE(NextEnabledOn(7));
        EXPECT_FALSE(apply->GetPresetList()->GetValue().empty());
        if (apply->GetOptimizeBox()->GetValue()) {
            guitest::Click(apply->GetOptimizeBox());
            ASSERT_TRUE(guitest::WaitFor([&] { return !apply->GetOptimizeBox()->GetValue(); }));
        }
        Screenshot(shots_ + "_7_apply_settings");
        ClickNext();
        ASSERT_TRUE(guitest::WaitFor([&] { return walk_->CurrentId() == 8; }));
        EXPECT_FALSE(norvane::CMatchSession::Instance().IsOptimizeProfile());

        auto *save = walk_->Get<norvane::SaveProfilePage>(8);
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(save->GetDescriptionField()->GetValue(), kSessionName);
        Screenshot(shots_ + "_8_save");
        ClickNext();
        ASSERT_TRUE(guitest::WaitFor(
            [&] { return walk_->CurrentId() == 9 || messages_.size() > submitted(); }, 300000));
        NoUnexpectedMessages();
        ASSERT_EQ(walk_->CurrentId(), 9);

        auto *finish = walk_->Get<norvane::FinishPage>(9);
        ASSERT_NE(finish, nullptr);
        EXPECT_EQ(finish->GetResultText()->GetLabel(), finishText);
        EXPECT_EQ(finish->GetNameValue()->GetLabel(), wxString(kSessionName) + ".icc");
        EXPECT_TRUE(finish->IsSummaryShown());
        EXPECT_FALSE(finish->IsDeviceLinkTableShown());
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(finish->GetServerLabel(i)->GetLabel(), wxString::FromUTF8(ServerName(i + 1)));
        Screenshot(shots_ + "_9_finish");
        const int exitsBefore = exits_;
        ClickNext(); // "Done"
        ASSERT_TRUE(guitest::WaitFor([&] { return exits_ > exitsBefore; }));

        // The session is complete: nothing left to resume.
        EXPECT_FALSE(norvane::WelcomePrintPage::IsSessionIncomplete(
            norvane::GetSessionDataFolder() + "Norvane.xml"));
        ExpectProfileOnServers();
    }

    size_t submitted() const
    {
        size_t n = 0;
        for (const Message &m : messages_)
            n += m.text == kSubmitted;
        return n;
    }

    // Each server holds the new output profile under the session's name,
    // linked to its own calibration set; the temporary profile is gone and
    // the other profiles stay.
    void ExpectProfileOnServers()
    {
        for (int i = 1; i <= 2; ++i) {
            SCOPED_TRACE(i);
            const ambrel::ServerState state = State(Server(i));
            std::vector<std::string> outputs;
            std::string id;
            for (const auto &p : Profiles(Server(i), 3)) {
                const std::string description = p.descriptions.begin()->second;
                outputs.push_back(description);
                if (description == kSessionName)
                    id = p.id;
            }
            EXPECT_EQ(outputs, (std::vector<std::string>{"Factory", "Press Output", kSessionName}));
            ASSERT_FALSE(id.empty());
            const auto link = state.colourProperties.find("ICC.OUTPUT." + id + ".MEAS");
            ASSERT_NE(link, state.colourProperties.end());
            EXPECT_EQ(link->second, calibSets_[i]);
            EXPECT_EQ(Profiles(Server(i), 2).size(), 1u);
            EXPECT_TRUE(Profiles(Server(i), 5).empty());
        }
    }

    // The calibration set made for each server (1, 2).
    std::map<int, std::string> calibSets_;
    // The screenshots' name prefix.
    std::string shots_ = "profile";
};

TEST_F(ProfilingWalkTest, NewProfileWorkflowFromWelcomeToDone)
{
    ASSERT_NO_FATAL_FAILURE(WalkToProfilerSummary());
    ASSERT_NO_FATAL_FAILURE(
        WalkFromProfilerSummaryToDone(1, "You have successfully created a printer profile."));
    EXPECT_EQ(submitted(), 2u) << "each printer's chart printed once";
    EXPECT_EQ(exits_, 1);
}

// Workflow 1: the session saved with "Save and Quit" on the profiler
// summary after the first printer, resumed in a fresh wizard.
TEST_F(ProfilingWalkTest, ResumedSessionFromWelcomeToDone)
{
    ASSERT_NO_FATAL_FAILURE(WalkToProfilerSummary());
    guitest::Click(Summary()->GetSaveAndQuitButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return exits_ == 1; }, 10000));
    guitest::Pump(100);
    ASSERT_FALSE(messages_.empty());
    EXPECT_EQ(messages_.back().text,
              "Norvane work has been saved. To resume, open the Halvo Norvane module and select "
              "\"Walk Proof\".");
    EXPECT_TRUE(norvane::WelcomePrintPage::IsSessionIncomplete(
        norvane::GetSessionDataFolder() + "Norvane.xml"));
    // Nothing was installed yet: the two output profiles and the temporary
    // one.
    for (int i = 1; i <= 2; ++i)
        EXPECT_EQ(Profiles(Server(i), 3).size(), 3u) << i;

    // A fresh start of the program: a new wizard on an empty session.
    shots_ = "resume";
    walk_->Destroy();
    guitest::Pump(50);
    walk_ = nullptr;
    messages_.clear();
    norvane::CMatchSession::Instance().Reset();
    norvane::CMatchSession::Instance().SetWorkflowMode(norvane::WORKFLOW_NEW_CALIBRATION);
    ResetProfiling();
    walk_ = new WalkWizard;
    walk_->Start();

    auto *welcome = walk_->Get<norvane::WelcomePrintPage>(0);
    ASSERT_NE(welcome, nullptr);
    guitest::Click(welcome->GetResumeCheck());
    ASSERT_TRUE(guitest::WaitFor([&] { return welcome->GetResumeCheck()->GetValue(); }));
    ASSERT_EQ(welcome->GetResumeList()->GetCount(), 1);
    norvane::CMatchSession &session = norvane::CMatchSession::Instance();
    EXPECT_EQ(session.GetSessionName(), kSessionName);
    EXPECT_EQ(session.GetWorkflowMode(), norvane::WORKFLOW_RESUME_MEASURING);
    Screenshot("resume_0_welcome");
    ClickNext();

    // Straight to the profiler summary: the first printer's row comes back
    // from its measured file without printing; Next measures the second.
    ASSERT_TRUE(guitest::WaitFor([&] { return walk_->CurrentId() == 6; }));
    ASSERT_TRUE(guitest::WaitFor([&] { return Summary()->GetRowCounter() == 1; }, 30000));
    guitest::Pump(100);
    EXPECT_EQ(submitted(), 0u);
    Screenshot("resume_6_profiler_summary_1");
    ASSERT_NO_FATAL_FAILURE(
        WalkFromProfilerSummaryToDone(1, "You have successfully created a printer profile."));
    EXPECT_EQ(submitted(), 1u) << "only the second printer's chart printed after resuming";
    EXPECT_EQ(exits_, 2);
}

// Workflow 3 (update calibration) of the complete session the profiling
// walk saved. Until the new calibration is sent to the servers, the
// Update's charts, label, warm-up page, job properties and measurements
// stay out of the saved session's files; leaving before that (Cancel on
// the print-patches page, or after the first printer was measured) leaves
// the saved session byte for byte as it was, with nothing added, and the
// servers as they were.
class UpdateWalkTest : public ProfilingWalkTest
{
protected:
    using Files = std::map<std::string, std::vector<std::uint8_t>>;

    static std::filesystem::path SessionFolder()
    {
        return std::filesystem::path(norvane::GetSessionsBaseFolder().utf8_string()) / kSessionName;
    }

    // Every file below the session folder (hidden ones and sub-folders
    // included), by its path relative to the folder.
    static Files ReadSessionFiles()
    {
        Files files;
        const std::filesystem::path folder = SessionFolder();
        for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
            files[std::filesystem::relative(entry.path(), folder).string() +
                  (entry.is_directory() ? "/" : "")] =
                entry.is_regular_file() ? ReadBytes(entry.path().string()) : std::vector<std::uint8_t>();
        return files;
    }

    static void ExpectSameFiles(const Files &before, const Files &after)
    {
        for (const auto &[name, bytes] : before) {
            const auto found = after.find(name);
            if (found == after.end())
                ADD_FAILURE() << "gone: " << name;
            else if (found->second != bytes)
                ADD_FAILURE() << "changed: " << name;
        }
        for (const auto &[name, bytes] : after)
            if (!before.count(name))
                ADD_FAILURE() << "added: " << name;
    }

    // What the servers keep of the session: data sets and colour
    // properties (the links of the profiles to their calibration sets).
    std::vector<std::pair<std::set<std::string>, std::map<std::string, std::string>>> ServerRecords()
    {
        std::vector<std::pair<std::set<std::string>, std::map<std::string, std::string>>> records;
        for (int i = 1; i <= 2; ++i) {
            const ambrel::ServerState state = State(Server(i));
            std::set<std::string> sets;
            for (const auto &[name, bytes] : state.dataSets)
                sets.insert(name);
            records.emplace_back(sets, state.colourProperties);
        }
        return records;
    }

    // A new start of the program in the Update workflow of the saved
    // session, up to the print-patches page with its charts made.
    void StartUpdateToPrintPatches()
    {
        walk_->Destroy();
        guitest::Pump(50);
        walk_ = nullptr;
        messages_.clear();
        norvane::CServerClient &client = norvane::CServerClient::Instance();
        for (int i = 0; i < norvane::CServerClient::kSlotCount; ++i)
            if (!client.GetSlotName(i).empty())
                client.Disconnect(client.GetSlotName(i));
        for (int i = 1; i <= 2; ++i)
            norvane::CPrinterList::Instance().RemoveAddedPrinter(wxString::FromUTF8(ServerName(i)));
        norvane::CMatchSession::Instance().Reset();
        norvane::CMatchSession::Instance().SetWorkflowMode(norvane::WORKFLOW_NEW_CALIBRATION);
        ResetProfiling();
        walk_ = new WalkWizard;
        walk_->Start();
        auto *welcome = walk_->Get<norvane::WelcomePrintPage>(0);
        ASSERT_NE(welcome, nullptr);
        guitest::Click(welcome->GetUpdateChoice());
        ASSERT_TRUE(guitest::WaitFor([&] { return welcome->GetUpdateChoice()->GetValue(); }));
        ASSERT_TRUE(guitest::WaitFor([&] { return walk_->GetNextButton()->IsEnabled(); }));
        ASSERT_EQ(norvane::CMatchSession::Instance().GetSessionName(), kSessionName);
        ClickNext();
        ASSERT_TRUE(NextEnabledOn(1));
        ClickNext();
        ASSERT_TRUE(NextEnabledOn(2));
        ASSERT_EQ(norvane::CMatchSession::Instance().GetCalibPDFs().size(), 2u);
    }

    // The print-patches page -> the calibration summary, which prints and
    // measures the first printer on entry.
    norvane::CalibrationSummaryPage *MeasureFirstPrinter()
    {
        ClickNext();
        EXPECT_TRUE(guitest::WaitFor([&] { return walk_->CurrentId() == 5; }));
        auto *summary = walk_->Get<norvane::CalibrationSummaryPage>(5);
        EXPECT_NE(summary, nullptr);
        if (summary) {
            EXPECT_TRUE(guitest::WaitFor([&] { return summary->GetRowCounter() == 1; }, 60000));
        }
        EXPECT_TRUE(NextEnabledOn(5));
        return summary;
    }

    void Cancel()
    {
        const int before = exits_;
        guitest::Click(walk_->GetCancelButton());
        ASSERT_TRUE(guitest::WaitFor([&] { return exits_ > before; }));
        guitest::Pump(100);
    }

    void MakeCompleteSession()
    {
        ASSERT_NO_FATAL_FAILURE(WalkToProfilerSummary());
        ASSERT_NO_FATAL_FAILURE(
            WalkFromProfilerSummaryToDone(1, "You have successfully created a printer profile."));
    }
};

TEST_F(UpdateWalkTest, CancelledUpdateLeavesTheSavedSessionAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(MakeCompleteSession());
    const Files saved = ReadSessionFiles();
    // The saved session's charts, label, warm-up page, job properties and
    // measurements.
    for (const char *name : {"Norvane.xml", "PatchInfoXML.xml", "Warmup.pdf"})
        ASSERT_TRUE(saved.count(name)) << name;
    for (int i = 1; i <= 2; ++i) {
        const std::string base = "CalibrationMeasurements_" + ServerName(i);
        for (const std::string &name : {base + ".pdf", base + ".it8", base + "_PP.it8",
                                        base + "_WithXYZData.it8", "JPXML_" + Server(i) + ".xml"})
            ASSERT_TRUE(saved.count(name)) << name;
    }
    const auto servers = ServerRecords();

    struct Case
    {
        const char *name;
        bool measureFirstPrinter; // Cancel on the calibration summary after it
    };
    for (const Case &c : {Case{"cancel on the print-patches page", false},
                          Case{"cancel after the first printer's measurement", true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(StartUpdateToPrintPatches());
        if (c.measureFirstPrinter) {
            norvane::CalibrationSummaryPage *summary = MeasureFirstPrinter();
            ASSERT_NE(summary, nullptr);
            ASSERT_EQ(summary->GetRowCounter(), 1);
            // The Update's measurement exists, only not over the saved one.
            const wxArrayString measured = norvane::CMatchSession::Instance().GetCalibIT8sMeasured();
            ASSERT_EQ(measured.size(), 1u);
            EXPECT_TRUE(wxFileExists(measured[0]));
            EXPECT_NE(ReadBytes(measured[0].utf8_string()),
                      saved.at("CalibrationMeasurements_" + ServerName(1) + "_WithXYZData.it8"));
        }
        NoUnexpectedMessages();
        ASSERT_NO_FATAL_FAILURE(Cancel());
        ExpectSameFiles(saved, ReadSessionFiles());
        EXPECT_EQ(ServerRecords(), servers);
    }
}

// A completed Update ends with its charts and measurements in the session
// (under the session's own names, nothing else left in the folder), the
// session file naming them, and each server's output profile linked to
// the new calibration set that the session file records.
TEST_F(UpdateWalkTest, CompletedUpdateReplacesTheSessionsChartsAndMeasurements)
{
    ASSERT_NO_FATAL_FAILURE(MakeCompleteSession());
    const Files saved = ReadSessionFiles();
    ASSERT_NO_FATAL_FAILURE(StartUpdateToPrintPatches());
    ASSERT_NE(MeasureFirstPrinter(), nullptr);
    auto *summary = walk_->Get<norvane::CalibrationSummaryPage>(5);
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return summary->GetRowCounter() == 2; }, 60000));
    ASSERT_TRUE(NextEnabledOn(5));
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return walk_->CurrentId() == 9; }, 60000));
    NoUnexpectedMessages();
    EXPECT_EQ(walk_->Get<norvane::FinishPage>(9)->GetResultText()->GetLabel(),
              "You have successfully calibrated.");
    const int before = exits_;
    ClickNext(); // "Done"
    ASSERT_TRUE(guitest::WaitFor([&] { return exits_ > before; }));

    const Files updated = ReadSessionFiles();
    std::set<std::string> savedNames, updatedNames;
    for (const auto &entry : saved)
        savedNames.insert(entry.first);
    for (const auto &entry : updated)
        updatedNames.insert(entry.first);
    EXPECT_EQ(updatedNames, savedNames);
    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        const std::string base = "CalibrationMeasurements_" + ServerName(i);
        for (const std::string &name : {base + ".pdf", base + ".it8", base + "_PP.it8",
                                        base + "_WithXYZData.it8"})
            EXPECT_NE(updated.at(name), saved.at(name)) << name;
    }
    // The profiling files stay.
    for (const auto &[name, bytes] : saved) {
        if (name.rfind("RurirezuMeasurements_", 0) == 0) {
            EXPECT_EQ(updated.at(name), bytes) << name;
        }
    }

    // The session file, read back, names the new files and sets.
    norvane::CMatchSession &session = norvane::CMatchSession::Instance();
    session.Reset();
    ASSERT_TRUE(norvane::CMatchHelper::ReadSessionFile(
        session, wxString::FromUTF8((SessionFolder() / "Norvane.xml").string())));
    const wxArrayString measured = session.GetCalibIT8sMeasured();
    const wxArrayString pdfs = session.GetCalibPDFs();
    ASSERT_EQ(measured.size(), 2u);
    ASSERT_EQ(pdfs.size(), 2u);
    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        const std::string base = "CalibrationMeasurements_" + ServerName(i);
        EXPECT_EQ(std::filesystem::path(measured[i - 1].utf8_string()),
                  SessionFolder() / (base + "_WithXYZData.it8"));
        EXPECT_EQ(std::filesystem::path(pdfs[i - 1].utf8_string()), SessionFolder() / (base + ".pdf"));
        const std::string set = session.GetCalibSetId(wxString::FromUTF8(Server(i))).utf8_string();
        ASSERT_FALSE(set.empty());
        EXPECT_NE(set, calibSets_[i]);
        const ambrel::ServerState state = State(Server(i));
        EXPECT_EQ(state.dataSets.count(set), 1u);
        std::string id;
        for (const auto &p : Profiles(Server(i), 3))
            if (p.descriptions.begin()->second == kSessionName)
                id = p.id;
        ASSERT_FALSE(id.empty());
        EXPECT_EQ(state.colourProperties.at("ICC.OUTPUT." + id + ".MEAS"), set);
    }
}

} // namespace
} // namespace dltest
