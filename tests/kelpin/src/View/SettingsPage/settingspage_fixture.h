// Window tests of the settings page: a private world (HOME, XDG folders,
// TMPDIR and the print-server stand-in's root), one customer job on the
// stand-in server with the program's job data provider logged in, the real
// verification wizard with the settings page, message boxes answered by a
// script, and a driver that answers the dialogs that come up modally
// (notifications: OK; measurement: finish or cancel) while the page runs.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "common-ui/dynamiclibrary.h"
#include "tests/kelpin/support/kelpinserver.h"
#include "common-ui/measuredlg.h"
#include "common-ui/messagebox.h"
#include "common-ui/preferences.h"
#include "common-ui/profileconfig.h"
#include "common-ui/staticbitmap.h"
#include "kelpin/src/Controller/JobDataProvider/jobdataprovider.h"
#include "kelpin/src/Controller/workertarget.h"
#include "kelpin/src/Model/Verification/testcatalogue.h"
#include "kelpin/src/Model/verifysession.h"
#include "kelpin/src/View/SettingsPage/settingspage.h"
#include "kelpin/src/View/jobnotifications.h"
#include "kelpin/src/View/verifierwizard.h"
#include "kelpin/src/View/viewservices.h"
#include "platform/Ambrel/ambrel.h"
#include "platform/Ambrel/ambrelcontrol.h"
#include "platform/Gaugery/gaugerycontrol.h"
#include "platform/simcontrol.h"
#include "tests/norvane/core/scratchfolder.h"
#include "tests/support/guitest.h"

namespace settingstest {

using kelpintest::kCustomerJob;
using kelpintest::kServer;

inline std::string U(const wxString &text) { return std::string(text.utf8_str()); }

inline std::string FixtureFolder()
{
    return std::string(QUILLAR_SOURCE_ROOT) + "/tests/kelpin/src/View/SettingsPage/data";
}

// A PPD with the paper sizes the job checks look up.
inline std::string PpdText()
{
    return "*PPD-Adobe: \"4.3\"\n"
           "*ShortNickName: \"Halvo Press 9\"\n"
           "*DefaultPaperDimension: Letter\n"
           "*PaperDimension Letter/Letter: \"612 792\"\n"
           "*PaperDimension A5/A5: \"420 595\"\n"
           "*PaperDimension Tabloid/Ledger: \"792 1224\"\n";
}

struct Message
{
    std::string caption;
    std::string text;
    long style = 0;
    bool busyCursor = false; // the busy cursor was shown with the message
};

// Answers the dialogs that come up modally: notifications (OK, recording
// the session's page kind), measurement dialogs (finishes them, or
// cancels the one numbered in `cancelAt`, 1-based), and records the
// measurement dialogs' titles in order.
class DialogDriver : public wxTimer
{
public:
    int cancelAt = 0;
    // Runs on every tick before the dialogs are looked at (tests script
    // other modal windows with it).
    std::function<void()> onTick;
    std::vector<std::string> measured;     // header texts of the measurement dialogs
    std::vector<int> notificationKinds;    // page kind at each notifications dialog
    std::vector<std::string> events;       // "notify <kind>" / "measure <title>" in order

    void Notify() override
    {
        if (busy_)
            return;
        busy_ = true;
        if (onTick)
            onTick();
        Step();
        busy_ = false;
    }

private:
    void Step()
    {
        for (wxWindow *window : wxTopLevelWindows) {
            if (auto *notes = dynamic_cast<kelpin::NotificationsDialog *>(window)) {
                if (!notes->IsModal() || !notes->IsShownOnScreen() || notes == lastNotes_)
                    continue;
                lastNotes_ = notes;
                const int kind = kelpin::CVerifySession::Instance().GetPageKind();
                notificationKinds.push_back(kind);
                events.push_back("notify " + std::to_string(kind));
                guitest::Click(notes->GetOkButton());
                return;
            }
            if (auto *dialog = dynamic_cast<commonui::KVTCommonMeasurementDialog *>(window)) {
                if (!dialog->IsModal() || !dialog->IsShownOnScreen())
                    continue;
                if (dialog != lastMeasure_) {
                    lastMeasure_ = dialog;
                    measured.push_back(U(dialog->GetHeaderText()));
                    events.push_back("measure " + U(dialog->GetHeaderText()));
                }
                const bool cancel = cancelAt == static_cast<int>(measured.size());
                auto *button = dynamic_cast<wxButton *>(
                    dialog->FindWindow(cancel ? commonui::ID_MEASURE_CANCEL : commonui::ID_MEASURE_NEXT));
                if (button && button->IsEnabled())
                    guitest::Click(button);
                return;
            }
        }
    }

    bool busy_ = false;
    wxWindow *lastNotes_ = nullptr;
    wxWindow *lastMeasure_ = nullptr;
};

class SettingsPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path().empty());
        scratch.SetEnv("HOME", scratch / "home");
        scratch.SetEnv("XDG_CONFIG_HOME", scratch / "config");
        scratch.SetEnv("XDG_CONFIG_DIRS", scratch / "machine");
        scratch.SetEnv("XDG_DATA_HOME", scratch / "data");
        scratch.SetEnv("XDG_DOCUMENTS_DIR", scratch / "home/Documents");
        scratch.SetEnv("TMPDIR", scratch.path());
        scratch.SetEnv("HALVO_SIM_ROOT", scratch / "sim");
        ASSERT_EQ(system(("mkdir -p '" + scratch / "home/Documents" + "' '" + scratch / "sim/.libraries" + "'")
                             .c_str()),
                  0);
        ambrel::ClearCallLog();
        simcontrol::ClearLog("Orlett");
        gaugery::ClearCallLog();

        previousHandler = commonui::SetMessageBoxHandler(
            [this](const wxString &text, const wxString &caption, long style, wxWindow *) {
                messages.push_back(Message{U(caption), U(text), style, wxIsBusy()});
                return answer;
            });

        kelpin::WorkerTimeLimits limits;
        limits.pollPause = std::chrono::milliseconds(5);
        limits.printedLimit = std::chrono::seconds(30);
        limits.attributesLimit = std::chrono::seconds(30);
        limits.infoFilePause = std::chrono::milliseconds(1);
        limits.stopWait = std::chrono::seconds(30);
        kelpin::SetWorkerTimeLimits(limits);

        commonui::COrlettLibrary::Instance().SetLibraryPath(ORLETT_LIBRARY_PATH);
        commonui::KVTCommonMeasurementDialog::SetGaugeryLibraryPath(GAUGERY_LIBRARY_PATH);
        kelpin::SettingsPage::SetInstrumentConfigFolder(wxString::FromUTF8(FixtureFolder().c_str()));
        kelpin::VerifierWizard::GetPageFactory() = [this](kelpin::VerifierWizard *wizard,
                                                         int id) -> kelpin::VerifierPage * {
            if (id == kelpin::kSettingsPageId) {
                page = new kelpin::SettingsPage(wizard);
                return page;
            }
            return new kelpin::VerifierPage(wizard, id);
        };

        kelpin::CVerifySession &session = kelpin::CVerifySession::Instance();
        session.SetJobId(kCustomerJob);
        session.SetServerIp(kServer);
        session.SetUserName("operator");
        session.SetPassword("s3cret");
        session.SetLanguageId(wxT("58"));
        session.SetWorkJobId(wxString());
        session.SetServerName(wxT("press/Press1"));
        session.SetJobAttributesReady(false);
        session.SetJobTaskRunning(false);
        session.SetPrinting(false);
        session.SetPrinterTestFinished(true);
        session.SetMixedMedia(false);
        session.SetServerVersionOk(true);
        session.SetCmykTheoreticalState(2);
        session.SetRgbTheoreticalState(2);
        session.SetInstrument(wxString());
        session.SetInstrumentOptions({});
        commonui::CPreferences &preferences = commonui::CPreferences::Instance();
        preferences.SetDefaults();
        preferences.ResetNotificationFlags();
        preferences.SetNotificationCheckEnabled(true);

        // The program's wiring of the view to the job data provider.
        kelpin::ViewServices &services = kelpin::GetViewServices();
        savedServices = services;
        services.isJobReleased = [] { return kelpin::JobDataProvider::Instance().IsWorkJobReleased(); };
        services.releaseJob = [] { return kelpin::JobDataProvider::Instance().ReleaseJob(); };
        services.getJobAttribute = [](const wxString &jobId, const wxString &key, wxString &value,
                                      bool fallback) {
            return kelpin::JobDataProvider::Instance().GetJobAttribute(jobId, key, value, fallback);
        };
        services.runPreferences = [] {};

        state = BasicState();
        driver.Start(40);
    }

    void TearDown() override
    {
        driver.Stop();
        if (wizard)
            wizard->Destroy();
        wizard = nullptr;
        guitest::Pump();
        kelpin::VerifierWizard::GetPageFactory() = nullptr;
        kelpin::SettingsPage::SetWorkerStarter({});
        kelpin::SettingsPage::SetInstrumentConfigFolder(wxString());
        kelpin::JobDataProvider::Instance().Disconnect();
        kelpin::CVerifySession::Instance().SetJobAttributesReady(false);
        kelpin::SetWorkerTimeLimits(kelpin::WorkerTimeLimits());
        commonui::SetMessageBoxHandler(previousHandler);
        kelpin::GetViewServices() = savedServices;
    }

    static ambrel::ServerState BasicState()
    {
        return kelpintest::CustomerServer({{"pdl", "PDF"},           {"title", "Brochure"},
                                           {"PageSize", "Letter"},   {"KVMediaType", "Plain"},
                                           {"KVSimulation", "ISO Coated v2"}, {"KVRGBOverride", "sRGB"},
                                           {"KVOutProfile", "P3"},   {"KVSimSpeed", "Full"}},
                                          PpdText());
    }

    ambrel::ServerJob &Customer() { return kelpintest::FindJob(state, kCustomerJob); }

    // Seeds the server and logs the program's provider in with its
    // sessions open and the work job's attributes read.
    void Open()
    {
        ASSERT_TRUE(ambrel::SeedServer(kServer, state));
        // The server's colour folder, where the printer test makes its own.
        std::error_code error;
        std::filesystem::create_directories(ambrel::TransferArea(kServer) + "/not-scsi0/color", error);
        kelpin::JobDataProvider &provider = kelpin::JobDataProvider::Instance();
        kelpin::JobDataTiming timing;
        timing.attributeLimitMs = 5000;
        timing.transferStallMs = 5000;
        timing.sleep = [this](int ms) {
            if (onSleep)
                onSleep(ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 5)));
        };
        provider.SetTiming(timing);
        ASSERT_EQ(provider.Connect(), 0);
        provider.OpenSessions();
        kelpin::CVerifySession &session = kelpin::CVerifySession::Instance();
        for (int i = 0; i < 2000 && !session.IsJobAttributesReady(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(session.IsJobAttributesReady());
        workJobAtStart = U(session.GetWorkJobId());
        ambrel::ClearCallLog();
    }

    // Builds the wizard and runs it modally from the settings page; `script`
    // runs inside the run; the run is ended afterwards when still going.
    void RunWizard(const std::function<void()> &script)
    {
        wizard = new kelpin::VerifierWizard(wxT("Halvo Kelpin"));
        guitest::Later([this, script] {
            guitest::WaitFor([this] { return page && page->IsShownOnScreen(); });
            guitest::Pump(50);
            script();
            if (wizard->IsModal())
                wizard->EndModal(wxID_CANCEL);
        });
        wizard->Run();
    }

    // Destroys the wizard of the last run and logs the provider out, so
    // that a table of cases can run one wizard each.
    void CloseWizard()
    {
        if (wizard)
            wizard->Destroy();
        wizard = nullptr;
        page = nullptr;
        guitest::Pump();
        kelpin::JobDataProvider::Instance().Disconnect();
    }

    // The wizard's page on show (its id), -1 for none.
    int CurrentPageId() const
    {
        auto *current = dynamic_cast<kelpin::VerifierPage *>(wizard->GetCurrentPage());
        return current ? current->GetPageId() : -1;
    }

    wxButton *Next() const { return wizard->GetNextButton(); }

    void Shot(const std::string &name) { guitest::SaveScreenshot(wizard, "settingspage_" + name); }

    // Clicks a check box of the test rows through the X server.
    void ClickTest(int test)
    {
        wxCheckBox *box = page->GetTestCheckBox(test);
        ASSERT_NE(box, nullptr);
        const bool before = box->GetValue();
        guitest::Click(box);
        guitest::WaitFor([&] { return box->GetValue() != before; }, 2000);
        guitest::Pump(20);
    }

    // The stored integer of a test title; -1 when absent.
    static long Stored(const wxString &key)
    {
        commonui::CProfileConfig config(wxT("Halvo Lumora 4"));
        config.SetPath(wxT("/Kelpin"));
        return config.ReadLong(key, -1);
    }
    static void Store(const wxString &key, long value)
    {
        commonui::CProfileConfig config(wxT("Halvo Lumora 4"));
        config.SetPath(wxT("/Kelpin"));
        config.WriteLong(key, value);
    }
    static wxString StoredText(const wxString &key)
    {
        commonui::CProfileConfig config(wxT("Halvo Lumora 4"));
        config.SetPath(wxT("/Kelpin"));
        return config.ReadString(key, wxT("<absent>"));
    }

    // Call-log lines of the stand-in server that start with `prefix`.
    static std::vector<std::string> LogLines(const std::string &prefix)
    {
        std::vector<std::string> lines;
        for (const std::string &line : ambrel::CallLog())
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line);
        return lines;
    }

    ambrel::ServerState Server() const
    {
        auto read = ambrel::ReadServer(kServer);
        EXPECT_TRUE(read.has_value());
        return read ? *read : ambrel::ServerState();
    }

    std::vector<std::string> MessageTexts() const
    {
        std::vector<std::string> texts;
        for (const Message &m : messages)
            texts.push_back(m.text);
        return texts;
    }

    testsupport::ScratchFolder scratch;
    ambrel::ServerState state;
    kelpin::VerifierWizard *wizard = nullptr;
    kelpin::SettingsPage *page = nullptr;
    std::vector<Message> messages;
    int answer = wxOK;
    commonui::MessageBoxHandler previousHandler;
    DialogDriver driver;
    std::function<void(int)> onSleep;
    std::string workJobAtStart;
    kelpin::ViewServices savedServices;
};

} // namespace settingstest
