// Scaffolding of the calibration setup page tests: a private folder per
// test for HOME, the configuration, the temporary folder and the print
// servers' state; seeded servers; a discovery dialog that answers from a
// queue; captured message boxes; and a small wizard of three pages
// (a plain page, the calibration setup page, a plain page) shown on the
// test's screen.
#pragma once

#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/sizer.h>

#include "common-ui/messagebox.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/printerlist.h"
#include "norvane/core/serverclient.h"
#include "norvane/pages/calibrationsetuppage.h"
#include "norvane/pages/halvoseverlist.h"
#include "norvane/wizard/rurirezupage.h"
#include "norvane/wizard/rurirezuwizard.h"
#include "platform/Ambrel/ambrelcontrol.h"
#include "platform/Trellan/trellan.h"
#include "platform/Trellan/trellancontrol.h"
#include "tests/norvane/pages/pagetest.h"
#include "tests/support/guitest.h"

namespace setuptest
{

// A made-up client credential, used only by these tests.
inline const std::string kCredential = "00112233445566778899aabbccddeeff";

// A discovery dialog that answers from a queue: a pair is a chosen server,
// nullopt (or an empty queue) a cancelled dialog.
class QueuedDiscovery : public IDiscovery
{
public:
    int ShowDiscoveryDialog(wxWindow *, CStringPair &server) override
    {
        ++shown;
        if (answers.empty())
            return kTrellanDiscoveryCancelled;
        const std::optional<CStringPair> answer = answers.front();
        answers.pop_front();
        if (!answer)
            return kTrellanDiscoveryCancelled;
        server = *answer;
        return kTrellanDiscoveryChosen;
    }
    void Choose(const std::string &address, const std::string &name)
    {
        answers.push_back(CStringPair{address, name});
    }
    void Cancel() { answers.push_back(std::nullopt); }

    std::deque<std::optional<CStringPair>> answers;
    int shown = 0;
};

using Message = pagetest::Message;

// Welcome (0), calibration setup (1) and a following page (2).
class SetupTestWizard : public pagetest::ThreePageWizard<norvane::CalibrationSetupPage>
{
public:
    SetupTestWizard()
        : ThreePageWizard({0, 0, "Welcome"}, {1, 1, "Calibration Setup"}, {2, 2, "Print Patches"})
    {
    }

    norvane::RurirezuPage *&welcome = before;
    norvane::CalibrationSetupPage *&setup = page;
    norvane::RurirezuPage *&next = after;
};

// A server that answers with a PPD of `model` by `manufacturer`, a
// factory default output profile and, when given, a calibration
// architecture version.
inline ambrel::ServerState PrinterState(const std::string &model,
                                        const std::string &archVersion = "3.0",
                                        const std::string &manufacturer = "Halvo")
{
    ambrel::ServerState state;
    ambrel::SetCredential(state, kCredential);
    state.devices = {"Dev1"};
    state.prettyDevices = {"Pretty Dev1"};
    state.ppds["en_US"] =
        "*Manufacturer: \"" + manufacturer + "\"\n*ShortNickName: \"" + model + "\"\n";
    ambrel::ServerProfile profile;
    profile.id = "P1";
    profile.type = 3;
    profile.descriptions[""] = "Factory";
    profile.fileName = "Factory.icc";
    std::string bytes(132, '\0');
    bytes[3] = static_cast<char>(132);
    bytes[8] = 2;
    bytes.replace(36, 4, "acsp");
    profile.bytes.assign(bytes.begin(), bytes.end());
    profile.factoryDefault = true;
    state.profiles = {profile};
    if (!archVersion.empty())
        state.colourProperties["SYSTEM.ARCH.VERSION.FCAL"] = archVersion;
    return state;
}

class SetupPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world_.Create("setup"));
        root_ = world_.Root();
        ASSERT_TRUE(pagetest::ScratchWorld::WriteServerSettings(kCredential));
        prefix_ = pagetest::TestPrefix();

        previousHandler_ = commonui::SetMessageBoxHandler(
            [this](const wxString &text, const wxString &caption, long style, wxWindow *parent) {
                messages_.push_back(Message{text, caption, style, parent});
                if (!answers_.empty()) {
                    const int answer = answers_.front();
                    answers_.pop_front();
                    return answer;
                }
                return static_cast<int>(wxOK);
            });
        norvane::CMatchSession::Instance().Reset();
        norvane::CMatchSession::Instance().SetWorkflowMode(norvane::WORKFLOW_NEW_CALIBRATION);
        norvane::CalibrationSetupPage::SetDiscovery(&discovery_);
        ambrel::ClearCallLog();
    }

    void TearDown() override
    {
        if (wizard_) {
            wizard_->Destroy();
            guitest::Pump();
        }
        norvane::CalibrationSetupPage::SetDiscovery(nullptr);
        commonui::SetMessageBoxHandler(previousHandler_);
        norvane::CServerClient &client = norvane::CServerClient::Instance();
        for (int i = 0; i < norvane::CServerClient::kSlotCount; ++i)
            if (!client.GetSlotName(i).empty())
                client.Disconnect(client.GetSlotName(i));
        for (const wxString &name : names_)
            norvane::CPrinterList::Instance().RemoveAddedPrinter(name);
        norvane::CMatchSession::Instance().Reset();
        world_.Destroy();
    }

    // Seeds a server of this test and answers its address; `name` is its
    // display name.
    std::string Seed(const std::string &suffix, const ambrel::ServerState &state)
    {
        const std::string address = prefix_ + "_" + suffix;
        EXPECT_TRUE(ambrel::SeedServer(address, state));
        names_.push_back(DisplayName(suffix));
        return address;
    }
    static wxString DisplayName(const std::string &suffix) { return "Printer " + suffix; }
    // Queues the choice of the server seeded as `suffix`.
    void Choose(const std::string &suffix)
    {
        discovery_.Choose(prefix_ + "_" + suffix, std::string(DisplayName(suffix).utf8_str()));
    }
    wxString Address(const std::string &suffix) const
    {
        return wxString::FromUTF8(prefix_ + "_" + suffix);
    }

    // Shows the wizard and moves it to the setup page.
    void StartOnSetupPage()
    {
        wizard_ = new SetupTestWizard;
        wizard_->Start();
        ClickNext();
        ASSERT_EQ(wizard_->GetCurrentPage(), wizard_->setup);
        guitest::Pump(50);
    }

    void ClickNext()
    {
        wxButton *next = wizard_->GetNextButton();
        ASSERT_TRUE(next->IsEnabled());
        guitest::Click(next);
        guitest::Pump(50);
    }
    void ClickBack()
    {
        guitest::Click(wizard_->GetBackButton());
        guitest::Pump(50);
    }
    void ClickAdd()
    {
        ASSERT_TRUE(Page()->GetAddButton()->IsEnabled());
        guitest::Click(Page()->GetAddButton());
        guitest::Pump(50);
    }
    void ClickRemove()
    {
        ASSERT_TRUE(Page()->GetRemoveButton()->IsEnabled());
        guitest::Click(Page()->GetRemoveButton());
        guitest::Pump(50);
    }

    norvane::CalibrationSetupPage *Page() const { return wizard_->setup; }
    norvane::HalvoSeverList *List() const { return wizard_->setup->GetPrinterList(); }
    bool NextEnabled() const { return wizard_->GetNextButton()->IsEnabled(); }

    std::vector<wxString> Rows() const
    {
        std::vector<wxString> rows;
        for (size_t i = 0; i < List()->GetItemCount(); ++i)
            rows.push_back(List()->GetItemAddress(i));
        return rows;
    }
    static std::vector<wxString> Items(const wxArrayString &array)
    {
        return std::vector<wxString>(array.begin(), array.end());
    }
    std::vector<wxString> Texts() const
    {
        std::vector<wxString> texts;
        for (const Message &m : messages_)
            texts.push_back(m.text);
        return texts;
    }
    static bool LoggedIn(const wxString &server)
    {
        norvane::CServerClient &client = norvane::CServerClient::Instance();
        for (int i = 0; i < norvane::CServerClient::kSlotCount; ++i)
            if (client.GetSlotName(i) == server)
                return true;
        return false;
    }
    static bool HasRecord(const wxString &name)
    {
        return norvane::CPrinterList::Instance().Contains(name);
    }

    std::filesystem::path SessionsFolder() const
    {
        return root_ / "home/Documents/Halvo Lumora 4/Norvane";
    }

    std::filesystem::path root_;
    std::string prefix_;
    pagetest::ScratchWorld world_;
    std::vector<wxString> names_;
    QueuedDiscovery discovery_;
    std::vector<Message> messages_;
    std::deque<int> answers_;
    commonui::MessageBoxHandler previousHandler_;
    SetupTestWizard *wizard_ = nullptr;
};

} // namespace setuptest
