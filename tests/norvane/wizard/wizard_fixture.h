// Shared pieces of the wizard tests: a recording page, a small wizard of
// recording pages, the matching wizard with recording pages in place of its
// real ones, and a fixture that resets the session and records the
// application hooks.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>

#include "common-ui/messagebox.h"
#include "norvane/core/matchsession.h"
#include "norvane/pages/printpatcheswizard.h"
#include "norvane/wizard/rurirezupage.h"
#include "norvane/wizard/rurirezuwizard.h"
#include "tests/support/guitest.h"

namespace wizardtest {

using norvane::RurirezuPage;
using norvane::RurirezuWizard;

// What happened to the pages, in order: "enter <id> <f|b>", "leave <id>
// <f|b>", "cancel <id>", "validate <id>".
using EventLog = std::vector<std::string>;

class TestPage : public RurirezuPage
{
public:
    TestPage(RurirezuWizard *wizard, int pageId, int navigationIndex, EventLog *log)
        : RurirezuPage(wizard, pageId, navigationIndex), m_log(log)
    {
    }

    bool OnEnterPage(bool forward) override
    {
        Add("enter", forward);
        return enterResult;
    }
    bool OnLeavePage(bool forward) override
    {
        Add("leave", forward);
        if (onLeave)
            return onLeave(forward);
        return leaveResult;
    }
    void OnCancelPage() override { Add("cancel"); }
    bool Validate() override
    {
        Add("validate");
        return validateResult;
    }

    bool enterResult = true;
    bool leaveResult = true;
    bool validateResult = true;
    std::function<bool(bool forward)> onLeave;

private:
    void Add(const char *what, int direction = -1)
    {
        if (!m_log)
            return;
        std::string line = std::string(what) + " " + std::to_string(GetPageId());
        if (direction >= 0)
            line += direction ? " f" : " b";
        m_log->push_back(line);
    }

    EventLog *m_log;
};

// A wizard of recording pages chained in the order of `ids` (navigation
// index = position).
class TestWizard : public RurirezuWizard
{
public:
    TestWizard(const std::vector<int> &ids, EventLog *log)
        : RurirezuWizard(nullptr, wxID_ANY, wxT("Wizard test")), m_ids(ids), m_log(log)
    {
        CreatePages();
        ChainPages();
        for (TestPage *page : pages)
            GetPageAreaSizer()->Add(page, 0, 0, 0);
    }

    RurirezuPage *CreatePages() override
    {
        for (size_t i = 0; i < m_ids.size(); ++i)
            pages.push_back(new TestPage(this, m_ids[i], static_cast<int>(i), m_log));
        return pages.empty() ? nullptr : pages.back();
    }
    void ChainPages(int = 0) override
    {
        for (size_t i = 0; i < pages.size(); ++i) {
            pages[i]->SetPrev(i > 0 ? pages[i - 1] : nullptr);
            pages[i]->SetNext(i + 1 < pages.size() ? pages[i + 1] : nullptr);
        }
    }
    void AddNavigationSteps() override {}
    bool Setup() override { return Run(pages.front()); }

    // Starts without a modal run (shows the dialog and the first page).
    void StartModeless()
    {
        MarkStarted();
        ShowPage(pages.front(), true);
        Show();
        Layout();
    }

    TestPage *Page(int id) const
    {
        for (TestPage *page : pages)
            if (page->GetPageId() == id)
                return page;
        return nullptr;
    }
    int CurrentId() const
    {
        auto *page = dynamic_cast<RurirezuPage *>(GetCurrentPage());
        return page ? page->GetPageId() : -1;
    }

    std::vector<TestPage *> pages;

private:
    std::vector<int> m_ids;
    EventLog *m_log;
};

// The matching wizard with recording pages of the same ids and navigation
// indices in place of its real pages.
class RecordingMatchWizard : public norvane::PrintPatchesWizard
{
public:
    explicit RecordingMatchWizard(EventLog *log)
        : PrintPatchesWizard(nullptr, wxID_ANY, wxT("Halvo Norvane")), m_log(log)
    {
    }

    RurirezuPage *CreatePages() override
    {
        m_welcomePage = new TestPage(this, 0, 0, m_log);
        m_calibrationSetupPage = new TestPage(this, 1, 1, m_log);
        m_printPatchesPage = new TestPage(this, 2, 2, m_log);
        m_outputProfilePage = new TestPage(this, 10, 2, m_log);
        m_deviceLinkPage = new TestPage(this, 11, 3, m_log);
        m_calibrationSummaryPage = new TestPage(this, 5, 4, m_log);
        m_profilerSummaryPage = new TestPage(this, 6, 5, m_log);
        m_applySettingsPage = new TestPage(this, 7, 6, m_log);
        m_saveProfilePage = new TestPage(this, 8, 7, m_log);
        m_finishPage = new TestPage(this, 9, 8, m_log);
        return m_finishPage;
    }

    int CurrentId() const
    {
        auto *page = dynamic_cast<RurirezuPage *>(GetCurrentPage());
        return page ? page->GetPageId() : -1;
    }

private:
    EventLog *m_log;
};

class WizardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No message box may stop a test: each one is recorded (and fails
        // the test in TearDown).
        m_previousHandler = commonui::SetMessageBoxHandler(
            [this](const wxString &text, const wxString &, long, wxWindow *) {
                messages.push_back(text.ToStdString());
                return wxOK;
            });
        norvane::CMatchSession::Instance().Reset();
        auto &hooks = RurirezuWizard::AppHooks();
        hooks.exitRoutine = [this] { ++exitCalls; };
        hooks.showHelpTopic = [this](const wxString &topic) {
            helpTopics.push_back(topic.ToStdString());
        };
    }
    void TearDown() override
    {
        RurirezuWizard::AppHooks() = norvane::WizardAppHooks();
        norvane::CMatchSession::Instance().Reset();
        guitest::Pump(0);
        commonui::SetMessageBoxHandler(m_previousHandler);
        EXPECT_TRUE(messages.empty()) << messages.front();
    }

    // Clicks `button` and waits until `done` holds.
    static bool ClickAndWait(wxWindow *button, const std::function<bool()> &done)
    {
        guitest::Click(button);
        return guitest::WaitFor(done, 5000);
    }

    int exitCalls = 0;
    std::vector<std::string> helpTopics;
    std::vector<std::string> messages;

private:
    commonui::MessageBoxHandler m_previousHandler;
};

// Scripts the next modal run of `dialog`: waits until it is on the screen,
// runs `step`, and ends a run that the step left going (so that a failing
// step fails its test instead of hanging it).
inline void WhenShown(wxDialog *dialog, const std::function<void()> &step)
{
    guitest::Later([dialog, step] {
        guitest::WaitFor([dialog] { return dialog->IsShownOnScreen(); }, 5000);
        guitest::Pump(50);
        step();
        if (dialog->IsModal())
            dialog->EndModal(wxID_ABORT);
    });
}

// Destroys a top-level window and lets the pending deletion run.
inline void DestroyNow(wxWindow *window)
{
    window->Destroy();
    guitest::Pump(0);
}

} // namespace wizardtest
