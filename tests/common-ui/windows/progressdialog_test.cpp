/*
 * Checks a progress dialog's gauge, time rows, states, buttons and its disabling of other windows.
 * The fixture replaces the clock shared by the dialogs with its own counter, so a test moves time
 * by changing `now` before the next update and gets exact row texts. Controls are looked up among
 * the dialog's children by class, name or id. Where a call blocks in a modal run, the clicks are
 * prepared beforehand as a callback, and what they saw is checked after the call returns.
 */
#include "common-ui/progressdialog.h"

#include <algorithm>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "tests/support/guitest.h"

using commonui::wxKVTProgressDialog;

namespace {

// Runs `step` once `dialog` runs modally and is on the screen (Later would
// run it too early when the dialog yields before its modal run starts).
class WhenModal : public wxTimer
{
public:
    // The timer runs from construction on, so the object must be created before the call that
    // blocks and must live until it returns. It keeps only a reference to the dialog.
    WhenModal(wxDialog &dialog, std::function<void()> step)
        : m_dialog(dialog), m_step(std::move(step))
    {
        Start(20);
    }
    // Returning early leaves the timer running, so the conditions are tried again at the next
    // tick.
    void Notify() override
    {
        if (!m_dialog.IsModal() || !m_dialog.IsShownOnScreen())
            return;
        // Stopped before pumping, because the pump handles events and a further tick would run the
        // step a second time.
        Stop();
        guitest::Pump(100);
        m_step();
    }

private:
    wxDialog &m_dialog;
    std::function<void()> m_step;
};

constexpr int AllTimes = wxPD_ELAPSED_TIME | wxPD_ESTIMATED_TIME | wxPD_REMAINING_TIME;

// Every dialog of these tests reads its time from `now` (seconds).
class ProgressDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clock is static and applies to every dialog. The lambda refers to this fixture, so
        // TearDown has to put the previous clock back before the fixture goes away.
        previous = wxKVTProgressDialog::SetClock([this] { return now; });
    }
    void TearDown() override
    {
        wxKVTProgressDialog::SetClock(previous);
        guitest::Pump();
    }

    // Searches direct children only. Null is a valid answer: a dialog with a maximum below one has
    // no gauge.
    static wxGauge *GaugeOf(wxWindow *dialog)
    {
        for (wxWindow *child : dialog->GetChildren())
            if (auto *gauge = dynamic_cast<wxGauge *>(child))
                return gauge;
        return nullptr;
    }
    static wxString Row(wxWindow *dialog, const char *name)
    {
        wxWindow *label = wxWindow::FindWindowByName(name, dialog);
        return label != nullptr ? label->GetLabel() : wxString("<none>");
    }
    static wxString Message(wxWindow *dialog)
    {
        // The message is the first text of the dialog.
        for (wxWindow *child : dialog->GetChildren())
            if (auto *text = dynamic_cast<wxStaticText *>(child))
                return text->GetLabel();
        return "<none>";
    }
    static void ShowOnScreen(wxWindow *dialog)
    {
        dialog->Show();
        ASSERT_TRUE(guitest::WaitFor([&] { return dialog->IsShownOnScreen(); }));
        guitest::Pump(100);
    }

    // Dialogs take their starting time from this at creation, so for one created at once the
    // elapsed time is `now` - 1000.
    long now = 1000;
    wxKVTProgressDialog::Clock previous;
};

TEST_F(ProgressDialog, GaugeShowsTheNextStepAndFinishesAtTheMaximum)
{
    wxKVTProgressDialog dlg("T", "Working", 100, nullptr, wxPD_AUTO_HIDE);
    wxGauge *gauge = GaugeOf(&dlg);
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gauge->GetRange(), 100);
    EXPECT_EQ(gauge->GetValue(), 0);
    EXPECT_EQ(dlg.GetState(), wxKVTProgressDialog::Uncancelable);

    // Update shows one step more than its value: 37 gives 38 and 99 already fills the gauge. Only
    // the value 100 itself finishes, so a full gauge does not mean that the dialog is done.
    EXPECT_TRUE(dlg.Update(37));
    EXPECT_EQ(gauge->GetValue(), 38);
    EXPECT_EQ(dlg.GetState(), wxKVTProgressDialog::Uncancelable);
    EXPECT_TRUE(dlg.Update(99));
    EXPECT_EQ(gauge->GetValue(), 100);
    EXPECT_NE(dlg.GetState(), wxKVTProgressDialog::Finished);
    // Beyond the maximum: the gauge stays, nothing finishes.
    EXPECT_TRUE(dlg.Update(140));
    EXPECT_EQ(gauge->GetValue(), 100);
    EXPECT_NE(dlg.GetState(), wxKVTProgressDialog::Finished);

    EXPECT_TRUE(dlg.Update(100));
    EXPECT_EQ(gauge->GetValue(), 100);
    EXPECT_EQ(dlg.GetState(), wxKVTProgressDialog::Finished);
    // The auto-hide style takes the dialog off the screen by itself and without waiting for a
    // click.
    EXPECT_FALSE(dlg.IsShown());
    EXPECT_EQ(dlg.GetReturnCode(), wxID_OK);
}

// The factor is the smallest whole number that brings the maximum down to 65535 or less. 131072 /
// 2 = 65536 is still too large, so it becomes 3. A value is divided the same way and then raised
// by one: 100000 / 4 + 1 = 25001. For 131071 this would be 43691, and the gauge stays at its range
// of 43690.
TEST_F(ProgressDialog, LargeMaximaAreScaledToTheGauge)
{
    struct Case
    {
        int maximum, gaugeRange, value, shown;
    } const cases[] = {
        {200000, 50000, 100000, 25001}, // factor 4
        {65535, 65535, 1000, 1001},     // factor 1
        {65536, 32768, 1000, 501},      // factor 2
        {131072, 43690, 131071, 43690}, // factor 3, the scaled maximum itself
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.maximum);
        wxKVTProgressDialog dlg("T", "Working", c.maximum, nullptr, wxPD_AUTO_HIDE);
        // GetMaximum returns the scaled maximum, not the one passed to the constructor.
        EXPECT_EQ(dlg.GetMaximum(), c.gaugeRange);
        wxGauge *gauge = GaugeOf(&dlg);
        ASSERT_NE(gauge, nullptr);
        EXPECT_EQ(gauge->GetRange(), c.gaugeRange);
        EXPECT_TRUE(dlg.Update(c.value));
        EXPECT_EQ(gauge->GetValue(), c.shown);
    }
}

TEST_F(ProgressDialog, NoGaugeBelowMaximumOneButMessagesAndTimesWork)
{
    for (int maximum : {0, -5}) {
        SCOPED_TRACE(maximum);
        wxKVTProgressDialog dlg("T", "Working", maximum, nullptr,
                                wxPD_CAN_ABORT | wxPD_ELAPSED_TIME);
        EXPECT_EQ(GaugeOf(&dlg), nullptr);
        EXPECT_TRUE(dlg.UpdateMessage("Step two"));
        EXPECT_EQ(Message(&dlg), "Step two");
        // `now` is not set back between the two passes, but each dialog counts from its own
        // creation, so both read five seconds.
        now += 5;
        EXPECT_TRUE(dlg.Update(1, "Step three"));
        EXPECT_EQ(Message(&dlg), "Step three");
        EXPECT_EQ(Row(&dlg, "elapsed"), "0:00:05");
    }
}

TEST_F(ProgressDialog, TimeRowsStartAtZeroAndUnknownAndShowHoursMinutesSeconds)
{
    wxKVTProgressDialog dlg("T", "Working", 100, nullptr, wxPD_AUTO_HIDE | AllTimes);
    EXPECT_EQ(Row(&dlg, "elapsed"), "0:00:00");
    EXPECT_EQ(Row(&dlg, "estimated"), "unknown");
    EXPECT_EQ(Row(&dlg, "remaining"), "unknown");

    // A call with the value 0 changes no row.
    now += 30;
    EXPECT_TRUE(dlg.Update(0));
    EXPECT_EQ(Row(&dlg, "elapsed"), "0:00:00");
    EXPECT_EQ(Row(&dlg, "estimated"), "unknown");

    // 3725 s are 1 h, 2 min and 5 s. Half of the work is done, so the estimate is 3725 * 100 / 50
    // = 7450 s, or 2:04:10, and the remaining time equals the elapsed one.
    now = 1000 + 3725;
    EXPECT_TRUE(dlg.Update(50));
    EXPECT_EQ(Row(&dlg, "elapsed"), "1:02:05");
    EXPECT_EQ(Row(&dlg, "estimated"), "2:04:10");
    EXPECT_EQ(Row(&dlg, "remaining"), "1:02:05");
}

TEST_F(ProgressDialog, FirstEstimateIsShownAtOnce)
{
    wxKVTProgressDialog dlg("T", "Working", 100, nullptr, wxPD_AUTO_HIDE | AllTimes);
    now += 20;
    // 20 s for 40 of 100 steps give 20 * 100 / 40 = 50 s in total, of which 30 remain.
    EXPECT_TRUE(dlg.Update(40));
    EXPECT_EQ(Row(&dlg, "elapsed"), "0:00:20");
    EXPECT_EQ(Row(&dlg, "estimated"), "0:00:50");
    EXPECT_EQ(Row(&dlg, "remaining"), "0:00:30");
}

// Each estimate is elapsed * 100 / value, and the row adopts a different one only when it has been
// on the same side of the shown value three times running. The comparison is with the shown value,
// not with the previous estimate: at 13 s the estimate rises from 30 to 32 but still counts as
// falling below 110. Early updates, an elapsed time beyond the shown estimate, and the maximum
// skip the waiting.
TEST_F(ProgressDialog, EstimateFollowsATrendOnlyAfterThreeConfirmations)
{
    wxKVTProgressDialog dlg("T", "Working", 100, nullptr, wxPD_AUTO_HIDE | AllTimes);
    auto hms = [](long seconds) {
        return wxString::Format("%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    };
    struct Step
    {
        long second;
        // The values also go down between steps. They are picked to produce the wanted estimate,
        // such as 9 * 100 / 10 = 90 directly after 40.
        int value;
        long estimated; // shown
    } const steps[] = {
        {2, 4, 50},    // below 4 s: shown at once
        {5, 10, 50},   // 50, equal
        {6, 10, 50},   // 60, rising 1
        {7, 10, 50},   // 70, rising 2
        {8, 20, 50},   // 40, falling after rising: the count starts again
        {9, 10, 50},   // 90, rising 1
        {10, 10, 50},  // 100, rising 2
        {10, 5, 50},   // same second: no new estimate
        {11, 10, 110}, // 110, rising 3: follows
        {12, 40, 110}, // 30, falling 1
        {13, 40, 110}, // 32, falling 2
        {14, 40, 35},  // 35, falling 3: follows
        {20, 50, 35},  // 40, rising 1
        {36, 90, 40},  // 40: elapsed beyond the shown estimate, follows
        {38, 95, 40},  // 40, equal
        {38, 100, 38}, // the maximum: estimated in the same second and shown
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(testing::Message() << s.second << " s, value " << s.value);
        now = 1000 + s.second;
        EXPECT_TRUE(dlg.Update(s.value));
        EXPECT_EQ(Row(&dlg, "elapsed"), hms(s.second));
        EXPECT_EQ(Row(&dlg, "estimated"), hms(s.estimated));
        // The remaining time follows the shown estimate, not the fresh one: at 6 s it is 50 - 6 =
        // 44 although the new estimate is 60. The last step ends at 38 - 38 = 0.
        EXPECT_EQ(Row(&dlg, "remaining"), hms(std::max(0L, s.estimated - s.second)));
    }
}

TEST_F(ProgressDialog, AfterCancelUpdateAnswersFalseButFinishingStillWorks)
{
    wxKVTProgressDialog dlg("T", "Working", 100, nullptr,
                            wxPD_CAN_ABORT | wxPD_AUTO_HIDE | wxPD_ELAPSED_TIME);
    EXPECT_EQ(dlg.GetState(), wxKVTProgressDialog::Continue);
    ShowOnScreen(&dlg);
    EXPECT_TRUE(dlg.Update(10, "Ten"));
    auto *cancel = dynamic_cast<wxButton *>(dlg.FindWindow(wxID_CANCEL));
    ASSERT_NE(cancel, nullptr);
    guitest::Click(cancel);
    // From here on the state tells the owner to stop. Clicking only marks the dialog as canceled
    // and disables the button.
    ASSERT_TRUE(guitest::WaitFor([&] { return dlg.GetState() == wxKVTProgressDialog::Canceled; }));
    EXPECT_EQ(dlg.GetReturnCode(), wxID_CANCEL);
    EXPECT_FALSE(cancel->IsEnabled());
    EXPECT_TRUE(dlg.IsShown()); // the owner ends the dialog

    // Time moves on so that the unchanged elapsed row proves that updates after a cancel leave the
    // times alone. The gauge stays at 11 from the update with 10, and even the value 100 does not
    // finish.
    now += 10;
    for (int value : {20, 100}) {
        EXPECT_FALSE(dlg.Update(value, "Changed"));
        EXPECT_EQ(GaugeOf(&dlg)->GetValue(), 11);
        EXPECT_EQ(Message(&dlg), "Ten");
        EXPECT_EQ(Row(&dlg, "elapsed"), "0:00:00");
        EXPECT_EQ(dlg.GetState(), wxKVTProgressDialog::Canceled);
    }
    // The last argument asks for finishing, whatever the value is. With it the canceled dialog is
    // closed and the call answers true, but the return code still tells that the user canceled.
    EXPECT_FALSE(dlg.UpdateProgress(30, "", nullptr, false));
    EXPECT_TRUE(dlg.UpdateProgress(30, "", nullptr, true));
    EXPECT_EQ(dlg.GetState(), wxKVTProgressDialog::Finished);
    EXPECT_FALSE(dlg.IsShown());
    EXPECT_EQ(dlg.GetReturnCode(), wxID_CANCEL);
}

TEST_F(ProgressDialog, ClosingIsRefusedWithoutCancelAndCountsAsCloseWithIt)
{
    {
        wxKVTProgressDialog dlg("T", "Working", 100, nullptr, wxPD_AUTO_HIDE);
        ShowOnScreen(&dlg);
        // Close answers false when the dialog refuses it. State and return code stay as they were,
        // and updates go on as before.
        EXPECT_FALSE(dlg.Close());
        guitest::Pump(50);
        EXPECT_TRUE(dlg.IsShown());
        EXPECT_EQ(dlg.GetState(), wxKVTProgressDialog::Uncancelable);
        EXPECT_TRUE(dlg.Update(50));
        EXPECT_EQ(dlg.GetReturnCode(), wxID_OK);
    }
    {
        wxKVTProgressDialog dlg("T", "Working", 100, nullptr, wxPD_CAN_ABORT | wxPD_AUTO_HIDE);
        ShowOnScreen(&dlg);
        dlg.Close();
        guitest::Pump(50);
        EXPECT_TRUE(dlg.IsShown());
        // Closing leads to the same state as the cancel button. Only the return code, wxID_CLOSE
        // instead of wxID_CANCEL, tells the two apart.
        EXPECT_EQ(dlg.GetState(), wxKVTProgressDialog::Canceled);
        EXPECT_EQ(dlg.GetReturnCode(), wxID_CLOSE);
        EXPECT_FALSE(dlg.FindWindow(wxID_CANCEL)->IsEnabled());
        EXPECT_FALSE(dlg.Update(50));
    }
}

TEST_F(ProgressDialog, AutoHideEndsTheModalRunWithTheDialogsCode)
{
    enum Action { Nothing, CancelButton, CloseBox };
    struct Case
    {
        Action action;
        int expected;
    } const cases[] = {{Nothing, wxID_OK}, {CancelButton, wxID_CANCEL}, {CloseBox, wxID_CLOSE}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        auto *owner = new wxFrame(nullptr, wxID_ANY, "owner", wxPoint(20, 20), wxSize(300, 200));
        owner->Show();
        {
            wxKVTProgressDialog dlg("", "Processing profile...", 100, owner,
                                    wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_AUTO_HIDE);
            // The owner is disabled from construction on, before ShowModal is reached.
            EXPECT_FALSE(owner->IsEnabled());
            bool stoppedByCancel = false;
            // Queued before ShowModal, which blocks until the finishing call at the end of this
            // callback.
            guitest::Later([&] {
                guitest::WaitFor([&] { return dlg.IsShownOnScreen(); });
                guitest::Pump(100);
                // The worker's progress as the owner passes it on.
                for (int value = 0; value < 60; value += 20) {
                    if (!dlg.Update(value)) {
                        stoppedByCancel = true;
                        break;
                    }
                    // The user acts after the update with 20 has succeeded, so it is the next one,
                    // with 40, that answers false and leaves the loop. Without an action all three
                    // updates succeed.
                    if (value == 20 && c.action == CancelButton)
                        guitest::Click(dlg.FindWindow(wxID_CANCEL));
                    if (value == 20 && c.action == CloseBox)
                        dlg.Close();
                }
                // Needed in all three cases, because a cancel or close request does not end the
                // dialog. This call ends the modal run, and ShowModal returns the code set
                // earlier.
                dlg.UpdateProgress(100, "", nullptr, true);
            });
            EXPECT_EQ(dlg.ShowModal(), c.expected);
            EXPECT_EQ(stoppedByCancel, c.action != Nothing);
            EXPECT_FALSE(dlg.IsShown());
            EXPECT_TRUE(owner->IsEnabled());
        }
        // The dialog is a local object and a child of this frame. The inner block ends its life
        // first, since a parent deletes the children it still has.
        owner->Destroy();
        guitest::Pump();
    }
}

TEST_F(ProgressDialog, WithoutAutoHideFinishingWaitsForCloseOnce)
{
    wxKVTProgressDialog dlg("T", "Working", 100, nullptr,
                            wxPD_CAN_ABORT | wxPD_CAN_SKIP);
    wxWindow *cancel = dlg.FindWindow(wxID_CANCEL);
    wxWindow *skip = dlg.FindWindow(wxKVTProgressDialog::SkipId);
    ASSERT_NE(cancel, nullptr);
    ASSERT_NE(skip, nullptr);
    wxString labelWhileWaiting, messageWhileWaiting;
    // Starts as true, and the two texts start empty, so the checks below fail if the script never
    // ran.
    bool skipEnabledWhileWaiting = true;
    // Created before Update(100), which without auto-hide blocks in a modal run of its own until
    // the user closes the dialog.
    WhenModal script(dlg, [&] {
        labelWhileWaiting = cancel->GetLabel();
        messageWhileWaiting = Message(&dlg);
        skipEnabledWhileWaiting = skip->IsEnabled();
        // While finishing waits, the cancel button carries the label "Close". The click ends the
        // waiting, and the state stays Finished instead of becoming Canceled.
        guitest::Click(cancel);
    });
    EXPECT_TRUE(dlg.Update(100));
    EXPECT_EQ(labelWhileWaiting, "Close");
    EXPECT_EQ(messageWhileWaiting, "Done.");
    EXPECT_FALSE(skipEnabledWhileWaiting);
    EXPECT_EQ(dlg.GetState(), wxKVTProgressDialog::Finished);
    EXPECT_FALSE(dlg.IsShown());

    // A second finishing call answers at once and shows nothing.
    bool shownAgain = false;
    // If a modal run did start again, this would note it and end it, so that the test fails
    // instead of hanging.
    guitest::Later([&] {
        if (dlg.IsModal()) {
            shownAgain = true;
            dlg.EndModal(wxID_CANCEL);
        }
    });
    EXPECT_TRUE(dlg.UpdateProgress(100, "", nullptr, true));
    EXPECT_TRUE(dlg.Update(100));
    // Gives the queued callback a chance to run even though the two calls returned at once.
    guitest::Pump(50);
    EXPECT_FALSE(shownAgain);
    EXPECT_FALSE(dlg.IsShown());
}

TEST_F(ProgressDialog, SkipIsReportedOnceToACallerThatAsks)
{
    wxKVTProgressDialog dlg("T", "Working", 100, nullptr, wxPD_CAN_SKIP | wxPD_AUTO_HIDE);
    ShowOnScreen(&dlg);
    wxWindow *skipButton = dlg.FindWindow(wxKVTProgressDialog::SkipId);
    ASSERT_NE(skipButton, nullptr);
    guitest::Click(skipButton);
    // The disabled button shows that a request is pending. It is enabled again only when the
    // request has been handed over.
    ASSERT_TRUE(guitest::WaitFor([&] { return !skipButton->IsEnabled(); }));

    // A caller without a flag, or with one already set, leaves the request.
    bool skip = true;
    EXPECT_TRUE(dlg.Update(10, "", nullptr));
    EXPECT_TRUE(dlg.Update(11, "", &skip));
    EXPECT_FALSE(skipButton->IsEnabled());

    // A flag that is false on entry takes the request: it becomes true and the button can be used
    // again. The next call leaves the flag false, so one click is reported exactly once.
    skip = false;
    EXPECT_TRUE(dlg.Update(12, "", &skip));
    EXPECT_TRUE(skip);
    EXPECT_TRUE(skipButton->IsEnabled());
    skip = false;
    EXPECT_TRUE(dlg.Update(13, "", &skip));
    EXPECT_FALSE(skip);
}

// UpdateProgress shows the value itself, without the extra step that Update adds, limited to 0 and
// the gauge range. So 150 shows as 100 at first but as 150 once the range is 400, and -3 shows as
// 0.
TEST_F(ProgressDialog, UpdateProgressAndGaugeRangeKeepTheGaugeInRange)
{
    wxKVTProgressDialog dlg("T", "Working", 100, nullptr, wxPD_AUTO_HIDE | wxPD_ESTIMATED_TIME);
    wxGauge *gauge = GaugeOf(&dlg);
    ASSERT_NE(gauge, nullptr);
    struct Step
    {
        int range, value, shown;
    } const steps[] = {
        {0, 37, 37}, {0, 150, 100}, {0, -3, 0}, {400, 150, 150}, {400, 500, 400}, {50, 70, 50},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(testing::Message() << s.range << " " << s.value);
        // A range of 0 in the table means that the current one stays.
        if (s.range > 0)
            dlg.SetGaugeRange(s.range);
        EXPECT_TRUE(dlg.UpdateProgress(s.value, "", nullptr, false));
        EXPECT_EQ(gauge->GetValue(), s.shown);
        EXPECT_NE(dlg.GetState(), wxKVTProgressDialog::Finished);
    }
    // The range does not change the maximum the times are measured against.
    EXPECT_EQ(dlg.GetMaximum(), 100);
    now += 10;
    EXPECT_TRUE(dlg.UpdateProgress(50, "", nullptr, false));
    // 10 s * 100 / 50 = 20 s. Measured against the gauge range, which is 50 by now, it would be 10
    // s.
    EXPECT_EQ(Row(&dlg, "estimated"), "0:00:20");
}

TEST_F(ProgressDialog, ParentIsDisabledWhileItRunsWithoutAppModal)
{
    auto *owner = new wxFrame(nullptr, wxID_ANY, "owner", wxPoint(20, 20), wxSize(300, 200));
    auto *other = new wxFrame(nullptr, wxID_ANY, "other", wxPoint(400, 20), wxSize(300, 200));
    owner->Show();
    other->Show();
    {
        wxKVTProgressDialog dlg("T", "Working", 100, owner, wxPD_AUTO_HIDE);
        // Without the application-modal style only the parent is disabled, and other frames stay
        // usable.
        EXPECT_FALSE(owner->IsEnabled());
        EXPECT_TRUE(other->IsEnabled());
        EXPECT_TRUE(dlg.Update(100));
        // Finishing already enables the parent again while the dialog object still exists.
        EXPECT_TRUE(owner->IsEnabled());
    }
    {
        // Destroyed unfinished: the parent comes back too.
        wxKVTProgressDialog dlg("T", "Working", 100, owner, wxPD_CAN_ABORT);
        EXPECT_FALSE(owner->IsEnabled());
    }
    EXPECT_TRUE(owner->IsEnabled());
    {
        wxKVTProgressDialog dlg("T", "Working", 100, owner, wxPD_APP_MODAL | wxPD_CAN_ABORT);
        EXPECT_FALSE(owner->IsEnabled());
        EXPECT_FALSE(other->IsEnabled());
        // Hiding the dialog is enough to enable both frames again, without finishing or destroying
        // it.
        dlg.Show();
        dlg.Hide();
        EXPECT_TRUE(owner->IsEnabled());
        EXPECT_TRUE(other->IsEnabled());
    }
    owner->Destroy();
    other->Destroy();
}

TEST_F(ProgressDialog, ScreenshotWithAllRowsAndButtons)
{
    wxKVTProgressDialog dlg("Halvo Norvane", "Optimizing profile...", 100, nullptr,
                            wxPD_CAN_ABORT | wxPD_CAN_SKIP | wxPD_SMOOTH | AllTimes);
    ShowOnScreen(&dlg);
    // 20 s at 40 of 100 fill all three time rows with real values before the picture is taken.
    now += 20;
    EXPECT_TRUE(dlg.Update(40, "Processing profile..."));
    // Half as wide again as the longer of the message and 4/3 of the height
    // the rows need.
    const wxSize client = dlg.GetClientSize();
    EXPECT_GE(client.x, dlg.GetTextExtent("Optimizing profile...").x * 3 / 2);
    EXPECT_GE(client.x, client.y * 3 / 2);
    EXPECT_FALSE(guitest::SaveScreenshot(&dlg, "progress_dialog").empty());
    const wxImage shot = guitest::Screenshot(&dlg);
    ASSERT_TRUE(shot.IsOk());
    // Compared with the full size of the dialog including its frame, not with the client size used
    // above.
    EXPECT_EQ(shot.GetSize(), dlg.GetSize());
}

} // namespace
