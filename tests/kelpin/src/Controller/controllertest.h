// Test scaffolding of the worker threads: a private world (HOME, XDG
// folders, TMPDIR, the print-server stand-in's root), a recording settings
// page (a wxEvtHandler that implements IWorkerPage, records the worker
// events and serves the notification handshake) and helpers.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include "kelpin/src/Controller/printcontroller.h"
#include "kelpin/src/Controller/workerpage.h"
#include "kelpin/src/Controller/workertarget.h"
#include "kelpin/src/Model/verifysession.h"
#include "kelpin/src/Model/workerevents.h"
#include "tests/norvane/core/scratchfolder.h"

namespace controllertest {

struct Posted
{
    int id = 0;
    kelpin::MessageBoxRequest request; // ID_MESSAGE_REQUEST only
};

class TestPage : public wxEvtHandler, public kelpin::IWorkerPage
{
public:
    TestPage() : workers(this) { Bind(wxEVT_BUTTON, &TestPage::OnButton, this); }
    // Like the settings page: stops its workers and waits for them first.
    ~TestPage() override { workers.StopAndWait(); }

    std::shared_ptr<kelpin::CWorkerTarget> GetWorkerTarget() override { return workers.GetTarget(); }
    std::map<int, bool> GetPageSelection() const override { return selection; }
    kelpin::CNotificationHandshake &GetNotificationHandshake() override { return handshake; }
    void SetPrintController(std::shared_ptr<kelpin::PrintController> controller) override
    {
        lastController = std::move(controller);
        ++controllers;
    }

    // Handles what is queued (main thread).
    void Pump() { wxAppConsole::GetInstance()->ProcessPendingEvents(); }
    // Pumps until `done` or two minutes passed (a hang guard: the printer
    // test, printing and profile fetch at once take 40 s under
    // ThreadSanitizer on a busy machine); the answer of `done`.
    bool PumpUntil(const std::function<bool()> &done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < deadline) {
            Pump();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Pump();
        return done();
    }
    int Count(int id) const
    {
        int n = 0;
        for (const auto &p : posted)
            n += p.id == id;
        return n;
    }
    std::vector<wxString> Messages() const
    {
        std::vector<wxString> out;
        for (const auto &p : posted)
            if (p.id == kelpin::ID_MESSAGE_REQUEST)
                out.push_back(p.request.message);
        return out;
    }

    std::map<int, bool> selection;
    kelpin::CNotificationHandshake handshake;
    std::vector<Posted> posted;
    // What the 5302 handler does before it serves: counts a shown dialog.
    bool serveRequests = true;
    int notificationsShown = 0;
    std::vector<int> notificationKinds; // the session's page kind at each request
    std::shared_ptr<kelpin::PrintController> lastController;
    int controllers = 0;

private:
    void OnButton(wxCommandEvent &event)
    {
        Posted p;
        p.id = event.GetId();
        if (auto request = kelpin::TakeMessageBoxRequest(event))
            p.request = *request;
        posted.push_back(p);
        if (p.id == kelpin::ID_NOTIFICATIONS_REQUEST && serveRequests) {
            notificationKinds.push_back(kelpin::CVerifySession::Instance().GetPageKind());
            kelpin::OnNotificationsRequest(*this, [this] { ++notificationsShown; });
        }
    }

public:
    kelpin::CPageWorkers workers;
};

// A private world per test and short worker time limits.
class WorkerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path().empty());
        scratch.SetEnv("HOME", scratch / "home");
        scratch.SetEnv("XDG_CONFIG_HOME", scratch / "config");
        scratch.SetEnv("XDG_DATA_HOME", scratch / "data");
        scratch.SetEnv("TMPDIR", scratch.path());
        scratch.SetEnv("HALVO_SIM_ROOT", scratch / "servers");
        ASSERT_EQ(system(("mkdir -p '" + scratch / "home" + "' '" + scratch / "servers" + "'").c_str()), 0);
        kelpin::WorkerTimeLimits limits;
        limits.pollPause = std::chrono::milliseconds(5);
        limits.printedLimit = std::chrono::seconds(20);
        limits.attributesLimit = std::chrono::seconds(20);
        limits.infoFilePause = std::chrono::milliseconds(1);
        limits.stopWait = std::chrono::seconds(20);
        kelpin::SetWorkerTimeLimits(limits);
        kelpin::CVerifySession &session = kelpin::CVerifySession::Instance();
        session.SetJobId(wxT("42"));
        session.SetPageKind(0);
        session.SetLanguageId(wxT("58"));
        session.SetInstrument(wxString());
        session.SetInstrumentOptions({});
        for (int kind = 0; kind <= 6; ++kind)
            session.SetPageReferenceFile(kind, wxString());
    }
    void TearDown() override { kelpin::SetWorkerTimeLimits(kelpin::WorkerTimeLimits()); }

    wxInitializer wx_;
    testsupport::ScratchFolder scratch;
};

} // namespace controllertest
