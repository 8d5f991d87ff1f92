// The device-link workflow from the welcome page to "Done" in the matching
// wizard with its real pages, on two seeded print servers.
#include <sys/stat.h>

#include <deque>
#include <optional>

#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "common-ui/profileconfig.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/printerlist.h"
#include "norvane/core/serverclient.h"
#include "norvane/pages/calibrationsetuppage.h"
#include "norvane/pages/finishpage.h"
#include "norvane/pages/printpatcheswizard.h"
#include "norvane/pages/saveprofilepage.h"
#include "norvane/pages/welcomepage.h"
#include "platform/Trellan/trellan.h"
#include "tests/norvane/pages/devicelink/devicelink_fixture.h"

namespace dltest
{
namespace
{

// A made-up client credential, used only by these tests.
const std::string kCredential = "a1b2c3d4e5f60718293a4b5c6d7e8f90";

// A discovery dialog that answers from a queue of chosen servers.
class QueuedDiscovery : public IDiscovery
{
public:
    int ShowDiscoveryDialog(wxWindow *, CStringPair &server) override
    {
        if (answers.empty())
            return kTrellanDiscoveryCancelled;
        server = answers.front();
        answers.pop_front();
        return kTrellanDiscoveryChosen;
    }
    std::deque<CStringPair> answers;
};

// The matching wizard with all its pages, shown not modally.
class WalkWizard : public norvane::PrintPatchesWizard
{
public:
    WalkWizard() : PrintPatchesWizard(nullptr, wxID_ANY, "Halvo Norvane") {}

    void Start()
    {
        DoCreateControls();
        AddNavigationSteps();
        ChainPages();
        for (int id : {0, 1, 2, 10, 11, 5, 6, 7, 8, 9})
            GetPageAreaSizer()->Add(GetPageById(id), 0, 0, 0);
        MarkStarted();
        ShowPage(GetPageById(0), true);
        Show();
        Raise();
        guitest::WaitFor([this] { return IsShownOnScreen(); });
        guitest::Pump(100);
    }
    int CurrentId() const
    {
        auto *page = dynamic_cast<norvane::RurirezuPage *>(GetCurrentPage());
        return page ? page->GetPageId() : -1;
    }
    template <class Page>
    Page *Get(int id)
    {
        return dynamic_cast<Page *>(GetPageById(id));
    }
};

class WalkTest : public DeviceLinkTest
{
protected:
    void SetUp() override
    {
        DeviceLinkTest::SetUp();
        std::filesystem::create_directories(root_ / "home" / "Documents");
        norvane::ServerClientSettings settings;
        settings.clientCredential = kCredential;
        settings.internalAddress = "10.0.0.1";
        ASSERT_TRUE(norvane::WriteServerClientSettings(settings));
        // The program's own identity logs in with the same credential here.
        {
            commonui::CProfileConfig config(norvane::ServerClientSettingsPath(), wxString());
            ASSERT_TRUE(config.WriteString("/Server/IdentityVersion", kCredential));
        }
        ASSERT_EQ(chmod(norvane::ServerClientSettingsPath().fn_str(), 0600), 0);
        norvane::CalibrationSetupPage::SetDiscovery(&discovery_);
        auto &hooks = norvane::RurirezuWizard::AppHooks();
        hooks.exitRoutine = [this] { ++exits_; };
        hooks.showHelpTopic = [](const wxString &) {};
    }

    void TearDown() override
    {
        if (walk_) {
            walk_->Destroy();
            guitest::Pump(50);
            walk_ = nullptr;
        }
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

    QueuedDiscovery discovery_;
    WalkWizard *walk_ = nullptr;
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
// with the session's printers, the print-patches and calibration-summary
// placeholders, and the finish page.
TEST_F(WalkTest, UpdateWorkflowThroughThePlaceholderPagesToDone)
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
    ASSERT_TRUE(guitest::WaitFor([&] { return walk_->CurrentId() == 1; }));
    ASSERT_TRUE(guitest::WaitFor([&] { return walk_->GetNextButton()->IsEnabled(); }));
    Screenshot("update_1_setup");
    // The print-patches (2) and calibration-summary (5) placeholders.
    for (int id : {2, 5}) {
        ClickNext();
        ASSERT_TRUE(guitest::WaitFor([&] { return walk_->CurrentId() == id; })) << id;
        Screenshot("update_" + std::to_string(id));
    }
    ClickNext();
    ASSERT_TRUE(guitest::WaitFor([&] { return walk_->CurrentId() == 9; }));
    for (const Message &m : messages_)
        ADD_FAILURE() << m.text;
    auto *finish = walk_->Get<norvane::FinishPage>(9);
    ASSERT_NE(finish, nullptr);
    EXPECT_EQ(finish->GetResultText()->GetLabel(), "You have successfully calibrated.");
    Screenshot("update_9_finish");
    ClickNext(); // "Done"
    ASSERT_TRUE(guitest::WaitFor([&] { return exits_ > 0; }));
    // Nothing was installed on the server.
    EXPECT_TRUE(Profiles(Server(1), 5).empty());
    EXPECT_EQ(State(Server(1)).profiles.size(), 3u);
}

} // namespace
} // namespace dltest
