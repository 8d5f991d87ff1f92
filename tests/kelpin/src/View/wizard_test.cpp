// The verification wizard: its button bar, help, Next handling, the page
// chain, Cancel and close, the preferences button and the page size.
#include <thread>

#include <wx/button.h>
#include <wx/sizer.h>

#include "common-ui/staticbitmap.h"
#include "kelpin/src/View/verifierpage.h"
#include "kelpin/src/View/verifierwizard.h"
#include "tests/kelpin/src/View/view_fixture.h"

namespace viewtest {
namespace {

using kelpin::VerifierPage;
using kelpin::VerifierWizard;

// A page that counts its hooks and can refuse to be left.
class CountingPage : public VerifierPage
{
public:
    CountingPage(VerifierWizard *wizard, int id) : VerifierPage(wizard, id) {}
    bool EnterPage(bool forward) override
    {
        ++enters;
        lastForward = forward;
        return true;
    }
    bool LeavePage(bool) override
    {
        // Counted before answering, so a refused leave counts as well.
        ++leaves;
        return allowLeave;
    }
    // Builds nothing and only counts, so the tests see how often the wizard asks for controls.
    void CreateControls() override { ++creates; }
    int enters = 0;
    int leaves = 0;
    int creates = 0;
    bool lastForward = false;
    bool allowLeave = true;
};

// The fixture has the wizard build CountingPage objects, so tests can read how often a page was
// entered, left and created. The usual order is MakeWizard(), then Script() with the steps, then
// Run(), which blocks while the script drives the wizard and returns once a step has ended it.
// Checks that need the running wizard stand in the script, the others after Run().
class WizardTest : public ViewTest
{
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        VerifierWizard::GetPageFactory() = [this](VerifierWizard *wizard, int id) -> VerifierPage * {
            auto *page = new CountingPage(wizard, id);
            // Remembers the latest page for each id; a second wizard in the same test replaces
            // these pointers.
            pages[id] = page;
            return page;
        };
    }
    void TearDown() override
    {
        // The factory captures this fixture, so it must be gone before the fixture is.
        VerifierWizard::GetPageFactory() = nullptr;
        // Comes before the base TearDown, whose Pump() carries out the delayed deletion. The
        // pointer is null when a test made no wizard or destroyed it itself.
        if (wizard)
            wizard->Destroy();
        ViewTest::TearDown();
    }

    // Runs `step` inside the next modal run; a step that stopped early
    // (a failed assertion) still ends the run.
    void Script(const std::function<void()> &step)
    {
        // `step` is captured by value because Script() returns before the wizard runs. What the
        // step itself captures by reference are the test's locals, alive while Run() blocks.
        guitest::Later([this, step] {
            step();
            if (wizard && wizard->IsModal()) {
                ADD_FAILURE() << "the step did not end the wizard's run";
                wizard->EndModal(wxID_ABORT);
            }
        });
    }

    // Overwrites the member without destroying an earlier wizard, so a test that makes several
    // must destroy each one first.
    VerifierWizard *MakeWizard()
    {
        wizard = new VerifierWizard(wxT("Halvo Kelpin"));
        return wizard;
    }

    int CurrentId() const
    {
        // The cast of a null page gives null, so the answer is -1 when the wizard has no current
        // page.
        auto *page = dynamic_cast<VerifierPage *>(wizard->GetCurrentPage());
        return page ? page->GetPageId() : -1;
    }

    // Waits for visibility too, since the page can be current before it is on screen and ready for
    // clicks.
    bool WaitForPage(int id)
    {
        return guitest::WaitFor([&] { return CurrentId() == id && wizard->GetCurrentPage()->IsShownOnScreen(); });
    }

    VerifierWizard *wizard = nullptr;
    // Not owned: the wizard the pages were made for deletes them.
    CountingPage *pages[2] = {nullptr, nullptr};
};

TEST_F(WizardTest, BarHoldsHelpPreferencesCancelNextInThatOrder)
{
    MakeWizard();
    std::vector<int> ids;
    std::vector<int> lefts;
    std::vector<wxString> labels;
    Script([&] {
        ASSERT_TRUE(WaitForPage(0));
        for (wxSizerItem *item : wizard->GetButtonPanel()->GetSizer()->GetChildren()) {
            // Spacers in the sizer have no window to ask for an id.
            if (!item->IsWindow())
                continue;
            ids.push_back(item->GetWindow()->GetId());
            lefts.push_back(item->GetWindow()->GetPosition().x);
            labels.push_back(item->GetWindow()->GetLabel());
        }
        guitest::SaveScreenshot(wizard, "kelpin-wizard-bar");
        guitest::Click(wizard->GetCancelButton());
    });
    EXPECT_FALSE(wizard->Run());
    // Asserted because the label checks index up to 3, which is valid only when four windows were
    // found.
    ASSERT_EQ(ids, (std::vector<int>{5009, 5022, 5101, 5106}));
    // The ids prove the order in the sizer; the x positions prove that the buttons really stand in
    // that order from left to right.
    EXPECT_TRUE(std::is_sorted(lefts.begin(), lefts.end()));
    EXPECT_EQ(labels[1], wxT("Preferences"));
    EXPECT_EQ(labels[2], wxT("Cancel"));
    EXPECT_EQ(labels[3], wxT("Next"));
    EXPECT_EQ(wizard->GetButtonPanel()->GetBackgroundColour(), wxColour(84, 84, 84));
    EXPECT_TRUE(wizard->GetHelpImage()->GetBitmap().IsOk());
    EXPECT_TRUE(wizard->GetHelpImage()->HasFrame());
    EXPECT_EQ(pages[0]->creates, 1);
    // The second page was never shown in this run, yet its controls were created, exactly once.
    EXPECT_EQ(pages[1]->creates, 1);
    EXPECT_EQ(pages[0]->GetNext(), pages[1]);
    EXPECT_EQ(pages[1]->GetPrev(), pages[0]);
    EXPECT_EQ(pages[0]->GetBackgroundColour(), wxColour(235, 235, 235));
}

TEST_F(WizardTest, HelpOpensThePageOfTheCurrentPage)
{
    MakeWizard();
    Script([&] {
        ASSERT_TRUE(WaitForPage(0));
        ASSERT_TRUE(guitest::Focus(wizard->GetNextButton()));
        guitest::Key(WXK_F1);
        ASSERT_TRUE(guitest::WaitFor([&] { return helpAddresses.size() == 1; }));
        // F1 must open help with modifier keys held as well.
        guitest::Key(WXK_F1, wxMOD_ALT | wxMOD_SHIFT);
        ASSERT_TRUE(guitest::WaitFor([&] { return helpAddresses.size() == 2; }));
        guitest::Click(wizard->GetHelpImage());
        ASSERT_TRUE(guitest::WaitFor([&] { return helpAddresses.size() == 3; }));

        guitest::Click(wizard->GetNextButton());
        ASSERT_TRUE(WaitForPage(1));
        // Focus is set again after the page change, so that F1 reaches a control of the wizard.
        ASSERT_TRUE(guitest::Focus(wizard->GetNextButton()));
        guitest::Key(WXK_F1);
        ASSERT_TRUE(guitest::WaitFor([&] { return helpAddresses.size() == 4; }));
        guitest::Click(wizard->GetHelpImage());
        ASSERT_TRUE(guitest::WaitFor([&] { return helpAddresses.size() == 5; }));
        // Leaves time for a surplus help call to arrive, which the comparison of the whole list
        // would then show.
        guitest::Pump(100);
        guitest::Click(wizard->GetCancelButton());
    });
    wizard->Run();
    EXPECT_EQ(HelpPages(), (std::vector<std::string>{"KLPSettings.html", "KLPSettings.html",
                                                     "KLPSettings.html", "KLPResults.html",
                                                     "KLPResults.html"}));
    ASSERT_FALSE(helpAddresses.empty());
    // rfind() with position 0 can match only at the start, so 0 means that the address begins with
    // the help base.
    EXPECT_EQ(helpAddresses[0].rfind(commonui::GetHelpBaseUrl().ToStdString(), 0), 0u);
}

TEST_F(WizardTest, NextIdsMoveOnOnlyWhenTheNextButtonSendsThem)
{
    MakeWizard();
    Script([&] {
        ASSERT_TRUE(WaitForPage(0));
        // Each id is sent twice, once from the preferences button and once with no sender at all;
        // neither may move the wizard.
        for (int id : {kelpin::ID_VERIFIER_NEXT_ALIAS, kelpin::ID_VERIFIER_NEXT}) {
            wxCommandEvent foreign(wxEVT_BUTTON, id);
            foreign.SetEventObject(wizard->GetPreferencesButton());
            wizard->GetEventHandler()->ProcessEvent(foreign);
            wxCommandEvent anonymous(wxEVT_BUTTON, id);
            wizard->GetEventHandler()->ProcessEvent(anonymous);
        }
        guitest::Pump(50);
        EXPECT_EQ(CurrentId(), 0);
        // The page was not even asked to leave, so the events were turned away before that step.
        EXPECT_EQ(pages[0]->leaves, 0);

        wxCommandEvent alias(wxEVT_BUTTON, kelpin::ID_VERIFIER_NEXT_ALIAS);
        alias.SetEventObject(wizard->GetNextButton());
        wizard->GetEventHandler()->ProcessEvent(alias);
        // EXPECT instead of ASSERT, so the Cancel click below still ends the run when the page
        // does not change.
        EXPECT_TRUE(WaitForPage(1));
        guitest::Click(wizard->GetCancelButton());
    });
    wizard->Run();
    EXPECT_EQ(pages[0]->leaves, 1);
}

TEST_F(WizardTest, NextOnTheLastPageEndsTheRunWithOk)
{
    MakeWizard();
    Script([&] {
        ASSERT_TRUE(WaitForPage(0));
        guitest::Click(wizard->GetNextButton());
        ASSERT_TRUE(WaitForPage(1));
        guitest::Click(wizard->GetNextButton());
    });
    EXPECT_TRUE(wizard->Run());
    // Finishing leaves no current page, but the wizard object remains until TearDown destroys it.
    EXPECT_EQ(wizard->GetCurrentPage(), nullptr);
    EXPECT_EQ(pages[0]->enters, 1);
    EXPECT_EQ(pages[1]->enters, 1);
    EXPECT_EQ(pages[1]->leaves, 1);
    EXPECT_EQ(releaseCalls, 0) << "finishing is no cancel";
    EXPECT_FALSE(wizard->IsBeingDeleted());
}

TEST_F(WizardTest, RefusedLeaveKeepsThePageAndJumpSkipsLeave)
{
    MakeWizard();
    Script([&] {
        ASSERT_TRUE(WaitForPage(0));
        pages[0]->allowLeave = false;
        guitest::Click(wizard->GetNextButton());
        guitest::Pump(100);
        EXPECT_EQ(CurrentId(), 0);
        // One leave was counted, so the page was asked and its refusal was respected.
        EXPECT_EQ(pages[0]->leaves, 1);

        wizard->JumpToPage(7); // no such page: nothing changes
        EXPECT_EQ(CurrentId(), 0);
        // `allowLeave` is still false here: the jump succeeds because it never asks the page, so
        // the leave count stays at 1.
        wizard->JumpToPage(1);
        EXPECT_TRUE(WaitForPage(1));
        EXPECT_EQ(pages[0]->leaves, 1) << "a jump does not leave the page";
        EXPECT_EQ(pages[1]->enters, 1);
        EXPECT_FALSE(pages[0]->IsShown());
        guitest::Click(wizard->GetCancelButton());
    });
    wizard->Run();
}

// A veto of the page-changing event must hold for both ways forward, JumpToPage() and the Next
// button.
TEST_F(WizardTest, VetoedPageChangeKeepsThePage)
{
    MakeWizard();
    Script([&] {
        ASSERT_TRUE(WaitForPage(0));
        pages[0]->Bind(wxEVT_WIZARD_PAGE_CHANGING, [](wxWizardEvent &event) { event.Veto(); });
        wizard->JumpToPage(1);
        EXPECT_EQ(CurrentId(), 0);
        guitest::Click(wizard->GetNextButton());
        guitest::Pump(100);
        EXPECT_EQ(CurrentId(), 0);
        guitest::Click(wizard->GetCancelButton());
    });
    wizard->Run();
}

TEST_F(WizardTest, CancelAndCloseSaveThePreferencesAndReleaseTheJobOnce)
{
    struct Case
    {
        const char *what;
        bool useCloseBox;
        const char *frequency;
    };
    const Case cases[] = {{"Cancel button", false, "Every 3 days"}, {"close", true, "Every 5 days"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once for the test, not for each row. With `released` still true from the
        // first row, the wizard could take the job as released already.
        released = false;
        releaseCalls = 0;
        commonui::CPreferences::Instance().SetString(commonui::PREF_FREQUENCY, c.frequency);
        MakeWizard();
        Script([&] {
            ASSERT_TRUE(WaitForPage(0));
            if (c.useCloseBox)
                wizard->Close();
            else
                guitest::Click(wizard->GetCancelButton());
        });
        EXPECT_FALSE(wizard->Run());
        // Each row uses its own text, so the second cannot pass on what the first one left in the
        // file.
        EXPECT_NE(ReadFile(PreferencesFile()).find(c.frequency), std::string::npos);
        EXPECT_EQ(releaseCalls, 1);
        // A second end of the same run does not release again.
        wizard->Close();
        wxCommandEvent cancel(wxEVT_BUTTON, kelpin::ID_VERIFIER_CANCEL);
        wizard->GetEventHandler()->ProcessEvent(cancel);
        EXPECT_EQ(releaseCalls, 1);
        wizard->Destroy();
        // Keeps TearDown from destroying the same wizard a second time.
        wizard = nullptr;
        guitest::Pump();
    }
}

TEST_F(WizardTest, CancelWaitsForARunningPreProcessingBeforeTheRelease)
{
    kelpin::CVerifySession &session = kelpin::CVerifySession::Instance();
    session.SetJobTaskRunning(true);
    // Starts as true, so the final check fails too if the release never happens.
    bool taskRunningAtRelease = true;
    // Replaces the fixture's recorder to note the flag at the very moment of release; TearDown
    // restores the real service.
    kelpin::GetViewServices().releaseJob = [&] {
        taskRunningAtRelease = session.IsJobTaskRunning();
        ++releaseCalls;
        released = true;
        return 0;
    };
    // Declared outside the script so it can be joined after Run().
    std::thread worker;
    MakeWizard();
    Script([&] {
        ASSERT_TRUE(WaitForPage(0));
        worker = std::thread([&session] {
            // The delay keeps the task running when the Cancel click arrives, so there is
            // something to wait for.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            session.SetJobTaskRunning(false);
        });
        guitest::Click(wizard->GetCancelButton());
    });
    wizard->Run();
    // Destroying a thread that is still joinable terminates the program. It is not joinable if the
    // script stopped before starting it.
    if (worker.joinable())
        worker.join();
    EXPECT_EQ(releaseCalls, 1);
    EXPECT_FALSE(taskRunningAtRelease) << "released while the worker still used the job";
}

TEST_F(WizardTest, PreferencesButtonReloadsTheDialogsValuesAndKeepsNotificationFlags)
{
    commonui::CPreferences &preferences = commonui::CPreferences::Instance();
    preferences.SetString(commonui::PREF_FREQUENCY, wxT("Daily"));
    preferences.SetNotificationFlag(wxT("CMYK Simulation: none"), wxT("true"));
    // The preferences dialog writes its own value into the file.
    onPreferences = [] {
        // Goes past the `preferences` object, which still holds "Daily", so "Monthly" can show up
        // there only through a reload.
        commonui::CPreferences::WriteString(wxT("Preferences/General"), wxT("Frequency"), wxT("Monthly"));
    };
    MakeWizard();
    Script([&] {
        ASSERT_TRUE(WaitForPage(0));
        guitest::Click(wizard->GetPreferencesButton());
        ASSERT_TRUE(guitest::WaitFor([&] { return preferencesRuns == 1; }));
        EXPECT_EQ(preferences.GetString(commonui::PREF_FREQUENCY), wxT("Monthly"));
        // The reload must take over the general values without dropping the flag set above.
        EXPECT_EQ(preferences.GetNotificationFlags()[wxT("CMYK Simulation: none")], wxT("true"));
        guitest::Click(wizard->GetCancelButton());
    });
    wizard->Run();
    // A fresh object, so the value comes from the saved file. Had Cancel saved the old values from
    // memory, this would read "Daily".
    commonui::CPreferences stored;
    stored.LoadGeneral();
    EXPECT_EQ(stored.GetString(commonui::PREF_FREQUENCY), wxT("Monthly"))
        << "Cancel's save keeps what the dialog wrote";
}

TEST_F(WizardTest, PageSizeIsFixedOnceTheWizardRuns)
{
    MakeWizard();
    // Before the run the size can still be changed, and it becomes the lower limit checked for the
    // page below.
    wizard->SetPageSize(wxSize(400, 600));
    EXPECT_EQ(wizard->GetPageSize(), wxSize(400, 600));
    wxSize during;
    Script([&] {
        ASSERT_TRUE(WaitForPage(0));
        const wxSize before = wizard->GetPageSize();
        wizard->SetPageSize(wxSize(900, 900));
        // Fitting to a page must not change the size either; one comparison with `before` covers
        // both calls.
        wizard->FitToPage(pages[0]);
        during = wizard->GetPageSize();
        EXPECT_EQ(during, before);
        // The page fills the page area.
        EXPECT_GE(pages[0]->GetSize().GetWidth(), 400);
        EXPECT_GE(pages[0]->GetSize().GetHeight(), 600);
        guitest::Click(wizard->GetCancelButton());
    });
    wizard->Run();
    // Shows that the 900 asked for during the run did not get through, which the comparison with
    // `before` alone would miss if the size had been 900 from the start.
    EXPECT_LT(during.GetWidth(), 900);
}

} // namespace
} // namespace viewtest
