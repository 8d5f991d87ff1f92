// Scaffolding of the device-link workflow tests: a private folder per test
// for HOME, the configuration, the temporary folder and the print servers'
// state; seeded servers that accept the matching program's client
// identity; captured message boxes; and a small wizard of the workflow's
// pages (a plain first page, the output profile page, the device-link
// settings page, the save-profile page with its device-link step and a
// plain finish page) shown on the test's screen.
#pragma once

#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/sizer.h>

#include "common-ui/messagebox.h"
#include "norvane/core/matchsession.h"
#include "norvane/pages/devicelinkapplysettings.h"
#include "norvane/pages/devicelinks.h"
#include "norvane/pages/outputprofileselection.h"
#include "norvane/wizard/rurirezupage.h"
#include "norvane/wizard/rurirezuwizard.h"
#include "platform/Ambrel/ambrelcontrol.h"
#include "tests/norvane/pages/pagetest.h"
#include "tests/support/guitest.h"

namespace dltest
{

// Small CMYK and RGB profiles of the system's profile collection.
inline const std::string kCmykProfile = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";
inline const std::string kRgbProfile = "/usr/share/color/icc/ghostscript/srgb.icc";
// The preferred source profile's name when the preferences name none.
inline const std::string kDefaultSource = "GRACoL2006 Coated1 (KVT)";

inline std::vector<std::uint8_t> ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

using Message = pagetest::Message;

// A server profile's description ("" when it has none).
inline std::string Description(const ambrel::ServerProfile &profile)
{
    return profile.descriptions.empty() ? std::string() : profile.descriptions.begin()->second;
}

inline ambrel::ServerProfile Profile(const std::string &id, int type,
                                     const std::string &description,
                                     const std::string &file = kCmykProfile)
{
    ambrel::ServerProfile profile;
    profile.id = id;
    profile.type = type;
    profile.descriptions[""] = description;
    profile.fileName = id + ".icc";
    profile.bytes = ReadBytes(file);
    return profile;
}

// A print server with one device that accepts the client identity.
inline ambrel::ServerState ServerState(const std::vector<ambrel::ServerProfile> &profiles = {})
{
    ambrel::ServerState state;
    state.users = {"Halvo Merisol"};
    ambrel::SetCredential(state, "3.0.0.0");
    state.devices = {"Dev1"};
    state.prettyDevices = {"Pretty Dev1"};
    state.profiles = profiles;
    return state;
}

// A plain page (1), the output profile page (10), the settings page (11),
// the save-profile page (8) and a plain finish page (9).
class DeviceLinkWizard : public norvane::RurirezuWizard
{
public:
    DeviceLinkWizard() : norvane::RurirezuWizard(nullptr, wxID_ANY, "Halvo Norvane") {}

    norvane::RurirezuPage *CreatePages() override
    {
        before = new norvane::RurirezuPage(this, 1, 1);
        output = new norvane::OutputProfileSelection(this, 10, 2);
        settings = new norvane::DeviceLinkApplySettings(this, 11, 3);
        save = makeSave ? makeSave(this) : new norvane::DeviceLinkSaveProfilePage(this, 8, 7);
        finish = new norvane::RurirezuPage(this, 9, 8);
        return finish;
    }
    std::vector<norvane::RurirezuPage *> Pages() const
    {
        return {before, output, settings, save, finish};
    }
    void ChainPages(int) override
    {
        norvane::RurirezuPage *previous = nullptr;
        for (norvane::RurirezuPage *page : Pages()) {
            page->SetPrev(previous);
            page->SetNext(nullptr);
            if (previous)
                previous->SetNext(page);
            previous = page;
        }
    }
    void AddNavigationSteps() override
    {
        for (const char *step : {"Calibration Setup", "Print Patches", "Measure Patches",
                                 "Save Profile", "Finish"})
            AddNavigationStep(step);
    }
    bool Setup() override { return false; }

    // Builds the pages and shows the wizard, not modally, on the first
    // page.
    void Start()
    {
        CreatePages();
        for (norvane::RurirezuPage *page : Pages())
            page->CreateControls();
        AddNavigationSteps();
        ChainPages(0);
        for (norvane::RurirezuPage *page : Pages())
            GetPageAreaSizer()->Add(page, 0, 0, 0);
        MarkStarted();
        ShowPage(before, true);
        Show();
        Raise();
        guitest::WaitFor([this] { return IsShownOnScreen(); });
    }

    // Makes the save page (page id 8, step 7) when set before Start.
    std::function<norvane::DeviceLinkSaveProfilePage *(norvane::RurirezuWizard *)> makeSave;

    norvane::RurirezuPage *before = nullptr;
    norvane::OutputProfileSelection *output = nullptr;
    norvane::DeviceLinkApplySettings *settings = nullptr;
    norvane::DeviceLinkSaveProfilePage *save = nullptr;
    norvane::RurirezuPage *finish = nullptr;
};

class DeviceLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world_.Create("devicelink"));
        root_ = world_.Root();
        prefix_ = pagetest::TestPrefix();

        previousHandler_ = commonui::SetMessageBoxHandler(
            [this](const wxString &text, const wxString &caption, long style, wxWindow *) {
                messages_.push_back(Message{text, caption, style});
                return static_cast<int>(wxOK);
            });
        norvane::CMatchSession &session = norvane::CMatchSession::Instance();
        session.Reset();
        session.SetWorkflowMode(norvane::WORKFLOW_NEW_DEVICE_LINK);
        session.SetColorSpace(0);
        session.SetSourceProfileName(wxString());
        session.SetSourceProfilePath(wxString());
        session.SetDeviceLinkFlags(0);
        session.SetDeviceLinkNames(wxArrayString());
        ambrel::ClearCallLog();
    }

    void TearDown() override
    {
        if (wizard_) {
            wizard_->Destroy();
            guitest::Pump(50);
        }
        commonui::SetMessageBoxHandler(previousHandler_);
        world_.Destroy();
    }

    // The printer id (= server state name) of session printer `i`.
    std::string Server(int i) const { return prefix_ + "_" + std::to_string(i); }
    static std::string ServerName(int i) { return "Server " + std::to_string(i); }

    // Seeds `count` servers with the given profiles and puts them into the
    // session.
    void SeedServers(int count, const std::vector<ambrel::ServerProfile> &profiles)
    {
        wxArrayString ids, names;
        for (int i = 1; i <= count; ++i) {
            ASSERT_TRUE(ambrel::SeedServer(Server(i), ServerState(profiles)));
            ids.Add(wxString::FromUTF8(Server(i)));
            names.Add(wxString::FromUTF8(ServerName(i)));
        }
        norvane::CMatchSession &session = norvane::CMatchSession::Instance();
        session.SetPrinterIds(ids);
        session.SetServerNames(names);
    }

    static ambrel::ServerState State(const std::string &server)
    {
        auto state = ambrel::ReadServer(server);
        EXPECT_TRUE(state.has_value()) << server;
        return state.value_or(ambrel::ServerState());
    }

    static void Update(const std::string &server,
                       const std::function<void(ambrel::ServerState &)> &change)
    {
        ambrel::ServerState state = State(server);
        change(state);
        ASSERT_TRUE(ambrel::SeedServer(server, state));
    }

    // The server's profiles of `type`.
    static std::vector<ambrel::ServerProfile> Profiles(const std::string &server, int type)
    {
        std::vector<ambrel::ServerProfile> out;
        for (const auto &p : State(server).profiles)
            if (p.type == type)
                out.push_back(p);
        return out;
    }

    // Call-log lines that start with `call`.
    static std::vector<std::string> Calls(const std::string &call)
    {
        std::vector<std::string> out;
        for (const auto &line : ambrel::CallLog())
            if (line.rfind(call, 0) == 0)
                out.push_back(line);
        return out;
    }

    void StartWizard()
    {
        wizard_ = new DeviceLinkWizard;
        wizard_->Start();
    }

    // Presses Next and waits until the wizard has left `page`.
    void NextFrom(norvane::RurirezuPage *page)
    {
        guitest::Click(wizard_->GetNextButton());
        guitest::WaitFor([&] { return !page->IsShown() || !messages_.empty(); }, 60000);
        guitest::Pump(50);
    }

    DeviceLinkWizard *wizard_ = nullptr;
    pagetest::ScratchWorld world_;
    std::filesystem::path root_;
    std::string prefix_;
    std::vector<Message> messages_;
    commonui::MessageBoxHandler previousHandler_;
};

} // namespace dltest
