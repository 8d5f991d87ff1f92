// The page protocol between the frame and its pages, jumps, the end of a
// chain and the progress-continue defaults.
#include <algorithm>

#include "norvane/core/progressprotocol.h"
#include "norvane/core/saveprofilethread.h"
#include "norvane/wizard/navigationpanel.h"
#include "tests/norvane/wizard/wizard_fixture.h"

namespace wizardtest {
namespace {

// Checks the order in which the wizard asks its pages to validate, leave and enter, and which
// answers can stop a page change. ProtocolTest starts a modeless wizard and then empties the log
// and the change counter, so its tests see just what their own clicks and jumps cause. The
// end-of-chain test needs real modal runs and therefore builds its wizard on the plain fixture.
// The last test calls the save thread's progress callback directly and reads the values it posts
// to a recorder.
int Count(const EventLog &log, const std::string &prefix)
{
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string &line) {
        // Searching from position 0 makes this a prefix test: "leave" counts both "leave 0 f" and
        // "leave 0 b".
        return line.rfind(prefix, 0) == 0;
    }));
}

class ProtocolTest : public WizardTest
{
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        // The navigation index is the position in this list, so page 5 has index 3.
        wizard = new TestWizard({0, 1, 2, 5}, &log);
        wizard->Bind(wxEVT_WIZARD_PAGE_CHANGED, [this](wxWizardEvent &event) {
            ++pageChanges;
            // Skip passes the event on, so counting does not keep it from other handlers.
            event.Skip();
        });
        wizard->StartModeless();
        guitest::WaitFor([this] { return wizard->IsShownOnScreen(); });
        // Showing the first page already calls its enter handler. Without clearing, the exact log
        // comparisons in the tests would contain that line too.
        log.clear();
        pageChanges = 0;
    }
    void TearDown() override
    {
        DestroyNow(wizard);
        WizardTest::TearDown();
    }

    // Clicks a button and gives the events time to arrive.
    void ClickAndSettle(wxWindow *button, const std::function<bool()> &done)
    {
        guitest::Click(button);
        // The result is ignored, so a timeout is no failure by itself; the expectations after the
        // call decide.
        guitest::WaitFor(done, 2000);
        // Pumping on after the condition holds lets an unwanted second event arrive, without which
        // "exactly one page change" would prove little.
        guitest::Pump(50);
    }

    EventLog log;
    TestWizard *wizard = nullptr;
    int pageChanges = 0;
};

TEST_F(ProtocolTest, FailedValidationKeepsThePageWithoutAskingItToLeave)
{
    wizard->Page(0)->validateResult = false;
    ClickAndSettle(wizard->GetNextButton(), [&] { return !log.empty(); });

    EXPECT_EQ(wizard->CurrentId(), 0);
    // Validation comes before the leave handler, and a false answer ends the attempt there.
    EXPECT_EQ(log, (EventLog{"validate 0"}));
    EXPECT_EQ(pageChanges, 0);
}

TEST_F(ProtocolTest, ARefusingLeaveHandlerKeepsThePageBothWays)
{
    wizard->Page(0)->leaveResult = false;
    ClickAndSettle(wizard->GetNextButton(), [&] { return Count(log, "leave") == 1; });
    EXPECT_EQ(wizard->CurrentId(), 0);

    // Back is validated like Next, as the log below shows. On the first page the refusal also
    // keeps the chain from running out, so the wizard stays shown.
    ClickAndSettle(wizard->GetBackButton(), [&] { return Count(log, "leave") == 2; });
    EXPECT_EQ(wizard->CurrentId(), 0);
    EXPECT_EQ(log, (EventLog{"validate 0", "leave 0 f", "validate 0", "leave 0 b"}));
    EXPECT_EQ(pageChanges, 0);
    EXPECT_TRUE(wizard->IsShown());
}

TEST_F(ProtocolTest, APageThatRefusesToBeEnteredIsShownAnyway)
{
    wizard->Page(1)->enterResult = false;
    ClickAndSettle(wizard->GetNextButton(), [&] { return wizard->CurrentId() == 1; });

    EXPECT_EQ(wizard->CurrentId(), 1);
    EXPECT_TRUE(wizard->Page(1)->IsShown());
    EXPECT_FALSE(wizard->Page(0)->IsShown());
    // The enter handler runs and returns false, but its answer does not undo the change: page 0 is
    // already left.
    EXPECT_EQ(log, (EventLog{"validate 0", "leave 0 f", "enter 1 f"}));
    EXPECT_EQ(pageChanges, 1);
}

TEST_F(ProtocolTest, ALeaveHandlerThatJumpsCausesExactlyOnePageChange)
{
    wizard->Page(0)->onLeave = [this](bool forward) {
        wizard->JumpToPage(5, forward);
        // Returning false refuses the original move to page 1, which leaves the jump as the one
        // page change.
        return false;
    };
    ClickAndSettle(wizard->GetNextButton(), [&] { return wizard->CurrentId() == 5; });

    EXPECT_EQ(wizard->CurrentId(), 5);
    EXPECT_EQ(pageChanges, 1);
    // The jump adds just the enter line: it neither validates page 0 nor asks it to leave again,
    // and page 1 is never entered.
    EXPECT_EQ(log, (EventLog{"validate 0", "leave 0 f", "enter 5 f"}));
    EXPECT_TRUE(wizard->Page(5)->IsShown());
    EXPECT_FALSE(wizard->Page(0)->IsShown());
    EXPECT_FALSE(wizard->Page(1)->IsShown());
}

TEST_F(ProtocolTest, AJumpBehindTheCurrentPageIsFoundByTheBackwardWalk)
{
    ASSERT_TRUE(wizard->JumpToPage(2, true));
    ASSERT_EQ(wizard->CurrentId(), 2);

    // Forward jump to a page behind: found on the second (backward) walk.
    EXPECT_TRUE(wizard->JumpToPage(1, true));
    EXPECT_EQ(wizard->CurrentId(), 1);
    EXPECT_TRUE(wizard->GetBackButton()->IsEnabled());
    EXPECT_TRUE(wizard->Page(1)->IsShown());
    EXPECT_FALSE(wizard->Page(2)->IsShown());

    // The first page has no previous page: Back goes off.
    EXPECT_TRUE(wizard->JumpToPage(0, true));
    EXPECT_EQ(wizard->CurrentId(), 0);
    EXPECT_FALSE(wizard->GetBackButton()->IsEnabled());

    // A backward jump to a page ahead: found on the second (forward) walk.
    EXPECT_TRUE(wizard->JumpToPage(5, false));
    EXPECT_EQ(wizard->CurrentId(), 5);
    EXPECT_TRUE(wizard->GetBackButton()->IsEnabled());
    EXPECT_EQ(wizard->GetNavigationPanel()->GetCurrentStep(), 3);
    // The letter is the direction passed to JumpToPage, not the way the target lies: page 1 is
    // behind page 2 yet gets "f", and page 5 is ahead of page 0 yet gets "b".
    EXPECT_EQ(log, (EventLog{"enter 2 f", "enter 1 f", "enter 0 f", "enter 5 b"}));
    EXPECT_EQ(pageChanges, 4);
}

// A true result thus does not mean that the page was reached; callers that depend on it must
// compare the current page. A vetoed jump, in contrast, answers false.
TEST_F(ProtocolTest, AJumpToAnUnknownIdChangesNothingAndAnswersTrue)
{
    EXPECT_TRUE(wizard->JumpToPage(42, true));
    EXPECT_TRUE(wizard->JumpToPage(3, false));
    EXPECT_EQ(wizard->CurrentId(), 0);
    EXPECT_TRUE(wizard->Page(0)->IsShown());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(pageChanges, 0);
}

TEST_F(ProtocolTest, AVetoedPageChangeKeepsThePage)
{
    wizard->Bind(wxEVT_WIZARD_PAGE_CHANGING, [](wxWizardEvent &event) { event.Veto(); });

    EXPECT_FALSE(wizard->JumpToPage(2, true));
    EXPECT_EQ(wizard->CurrentId(), 0);

    // The veto comes after the leave handler on this path, so a page can be asked to leave, agree,
    // and still remain the current one.
    ClickAndSettle(wizard->GetNextButton(), [&] { return Count(log, "leave") == 1; });
    EXPECT_EQ(wizard->CurrentId(), 0);
    EXPECT_TRUE(wizard->Page(0)->IsShown());
    EXPECT_FALSE(wizard->Page(1)->IsShown());
    EXPECT_EQ(Count(log, "enter"), 0);
    EXPECT_EQ(pageChanges, 0);
}

TEST_F(WizardTest, TheEndOfTheChainLeavesTheWizardAliveAndUsable)
{
    EventLog log;
    auto *wizard = new TestWizard({0, 1}, &log);
    int finishedSeen = 0;
    wizard->Bind(wxEVT_WIZARD_FINISHED, [&](wxWizardEvent &event) {
        ++finishedSeen;
        event.Skip();
    });
    // Back on a first page (when it is visible) runs the chain out.
    WhenShown(wizard, [&] { guitest::Click(wizard->GetBackButton()); });
    // Setup answers true although the run ended through Back. The wizard is hidden but not
    // scheduled for deletion, so whoever created it must destroy it, as the test does at its end.
    EXPECT_TRUE(wizard->Setup());
    guitest::Pump(50);
    EXPECT_EQ(finishedSeen, 1);
    EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(wizard));
    EXPECT_EQ(exitCalls, 0);
    EXPECT_FALSE(wizard->IsShown());

    // A second run works with the same pages and buttons.
    int current = -1;
    bool firstHidden = false;
    // Goes from page 0 to page 1 and back, then presses Back once more to run out of the chain a
    // second time, which brings the finished count to 2.
    WhenShown(wizard, [&] {
        ClickAndWait(wizard->GetNextButton(), [&] { return wizard->CurrentId() == 1; });
        current = wizard->CurrentId();
        firstHidden = !wizard->Page(0)->IsShown();
        ClickAndWait(wizard->GetBackButton(), [&] { return wizard->CurrentId() == 0; });
        guitest::Click(wizard->GetBackButton());
    });
    EXPECT_TRUE(wizard->Setup());
    EXPECT_EQ(current, 1);
    EXPECT_TRUE(firstHidden);
    EXPECT_EQ(finishedSeen, 2);
    EXPECT_EQ(exitCalls, 0);
    EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(wizard));
    DestroyNow(wizard);
}

// A page that can stop a build: the flag it stores, cancelled on request.
class StoppingPage : public norvane::ProgressProtocol
{
public:
    void SetProgressContinue(bool doContinue) override { m_continue = doContinue; }
    bool GetProgressContinue() override { return m_continue; }
    bool IsProgressCancelled() override { return !m_continue; }

private:
    bool m_continue = true;
};

class ProgressRecorder : public wxEvtHandler
{
public:
    ProgressRecorder()
    {
        Bind(wxEVT_BUTTON, [this](wxCommandEvent &event) {
            // Keeps the integers of the save progress events in order of arrival and ignores other
            // button events.
            if (event.GetId() == norvane::ID_SAVE_PROGRESS)
                values.push_back(event.GetInt());
        });
    }
    std::vector<int> values;
};

TEST_F(WizardTest, DefaultProgressAnswersNeverStopABuildAndHundredPostsZero)
{
    EventLog log;
    auto *wizard = new TestWizard({0}, &log);
    // This page uses the base class's progress methods unchanged. As a child window of the wizard
    // it is destroyed together with it.
    RurirezuPage &plain = *new RurirezuPage(wizard, 3, 0);
    StoppingPage stopping;

    struct Case
    {
        norvane::ProgressProtocol *page;
        bool userStops;
        std::vector<int> answers;
        std::vector<int> lastPosted;
    };
    // The plain page is told to stop and goes on anyway, the stopping page answers -1 and posts
    // nothing, and the same page without a stop behaves like the plain one.
    for (const Case &c : {Case{&plain, true, {0, 0}, {98, 99, 0}},
                          Case{&stopping, true, {-1, -1}, {}},
                          Case{&stopping, false, {0, 0}, {98, 99, 0}}}) {
        ProgressRecorder recorder;
        norvane::SaveProfileThread::Progress progress;
        progress.window = &recorder;
        progress.page = c.page;
        // The stopping page serves two cases and still holds false from the first, so the flag
        // must be set again before each run.
        c.page->SetProgressContinue(true);
        if (c.userStops)
            c.page->SetProgressContinue(false); // what a page's cancel button does
        // A braced list is evaluated from left to right, so the call with 50 is made before the
        // one with 100.
        std::vector<int> answers = {norvane::SaveProfileThread::SaveProfileProgress(50, &progress),
                                    norvane::SaveProfileThread::SaveProfileProgress(100, &progress)};
        // The posted events reach the recorder when the event loop runs, so it has to be pumped
        // before the values are read.
        guitest::Pump(50);
        EXPECT_EQ(answers, c.answers);
        // Comparing at most the last three values leaves the earlier ones open. With nothing
        // posted the tail is 0 and the empty range equals the expected empty list.
        const size_t tail = std::min<size_t>(3, recorder.values.size());
        EXPECT_EQ(std::vector<int>(recorder.values.end() - tail, recorder.values.end()), c.lastPosted);
    }
    EXPECT_TRUE(plain.GetProgressContinue());
    // The default page reports both continue and cancelled, yet its builds answered 0 above, so a
    // cancelled answer alone does not stop a build.
    EXPECT_TRUE(plain.IsProgressCancelled());
    DestroyNow(wizard);
}

} // namespace
} // namespace wizardtest
