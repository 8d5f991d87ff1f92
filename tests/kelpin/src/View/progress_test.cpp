// The two self-closing progress dialogs: closed by their session flag at
// the first idle event, one close however many idle events, and the
// question of the pre-processing dialog when the user closes it.
#include "kelpin/src/Model/workerevents.h"
#include "kelpin/src/View/progressdialogs.h"
#include "tests/kelpin/src/View/view_fixture.h"

namespace viewtest {
namespace {

using kelpin::GeneralPrnProgressDialog;
using kelpin::PrintingProgressDialog;

// The dialogs watch flags of the shared session while they run modally. A test raises the flag it
// needs before ShowModal() and acts from a guitest::Later() script inside the modal run, by
// clearing the flag or sending a close; the modal result and the recorded `messages` then tell
// which way the dialog ended.
class ProgressTest : public ViewTest
{
protected:
    // The same object whose two flags ViewTest::SetUp clears, so every test starts with nothing
    // running.
    kelpin::CVerifySession &session = kelpin::CVerifySession::Instance();
};

// No script is needed: both flags are clear, so ShowModal() has to return by itself.
TEST_F(ProgressTest, FlagAlreadyClearClosesAtOnceWithOk)
{
    {
        GeneralPrnProgressDialog dialog(nullptr);
        EXPECT_FALSE(dialog.HasFlag(wxCLOSE_BOX));
        EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    }
    {
        PrintingProgressDialog dialog(nullptr);
        EXPECT_EQ(dialog.GetId(), kelpin::kProgressDialogId);
        EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    }
    EXPECT_TRUE(messages.empty()) << "no question for a silent close";
}

TEST_F(ProgressTest, DialogsWaitForTheirFlag)
{
    struct Case
    {
        const char *what;
        std::function<wxDialog *()> make;
        std::function<void(bool)> setFlag;
        // The command id the worker sends when done; each dialog is paired with its own flag and
        // its own id.
        int workerEvent;
    };
    const Case cases[] = {
        {"printing", [] { return new GeneralPrnProgressDialog(nullptr); },
         [this](bool on) { session.SetPrinting(on); }, kelpin::ID_JOB_PROCESSING_DONE},
        {"job task", [] { return new PrintingProgressDialog(nullptr); },
         [this](bool on) { session.SetJobTaskRunning(on); }, kelpin::ID_PREPROCESSING_DONE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.setFlag(true);
        wxDialog *dialog = c.make();
        bool stillOpen = false;
        guitest::Later([&] {
            // Gives the dialog 300 ms of event handling with the flag still up, in which it could
            // wrongly close.
            guitest::Pump(300);
            stillOpen = dialog->IsShown();
            c.setFlag(false);
            // The worker's completion event wakes the loop; the flag ends it.
            wxCommandEvent done(wxEVT_BUTTON, c.workerEvent);
            // AddPendingEvent() queues a copy, so the local event may go out of scope.
            dialog->GetEventHandler()->AddPendingEvent(done);
        });
        EXPECT_EQ(dialog->ShowModal(), wxID_OK);
        EXPECT_TRUE(stillOpen);
        dialog->Destroy();
        guitest::Pump();
    }
}

TEST_F(ProgressTest, ManyIdleEventsPostOneClose)
{
    for (bool general : {true, false}) {
        SCOPED_TRACE(general ? "GeneralPrnProgressDialog" : "PrintingProgressDialog");
        wxDialog *dialog = general ? static_cast<wxDialog *>(new GeneralPrnProgressDialog(nullptr))
                                   : new PrintingProgressDialog(nullptr);
        int closes = 0;
        dialog->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent &event) {
            ++closes;
            // Passes the event on to the dialog's own close handling; without it the count would
            // rise but the dialog would not end.
            event.Skip();
        });
        guitest::Later([&] {
            // The flag is already clear, so each of the 20 idle events is a chance to post another
            // close.
            for (int i = 0; i < 20; ++i) {
                wxIdleEvent idle;
                dialog->GetEventHandler()->ProcessEvent(idle);
            }
        });
        EXPECT_EQ(dialog->ShowModal(), wxID_OK);
        // Delivers closes still queued after the modal run, so a surplus one is counted before the
        // check.
        guitest::Pump(200);
        EXPECT_EQ(closes, 1);
        dialog->Destroy();
        guitest::Pump();
    }
}

// No must only refuse this one close: the dialog stays until the flag is cleared and then ends
// with wxID_OK.
TEST_F(ProgressTest, UserCloseAsksAndNoKeepsWaiting)
{
    session.SetJobTaskRunning(true);
    answer = wxNO;
    PrintingProgressDialog dialog(nullptr);
    bool openAfterNo = false;
    guitest::Later([&] {
        dialog.Close();
        guitest::Pump(100);
        openAfterNo = dialog.IsShown();
        session.SetJobTaskRunning(false);
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_TRUE(openAfterNo);
    // One message, although the dialog closes twice: the close caused by the flag asks nothing.
    // The size is asserted first because messages[0] is read next.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Halvo Kelpin|Do you want to stop printing?");
}

// The flag stays up throughout, so the wxID_CANCEL result can come only from the answer Yes.
TEST_F(ProgressTest, UserCloseAnsweredYesStopsTheWait)
{
    session.SetJobTaskRunning(true);
    answer = wxYES;
    PrintingProgressDialog dialog(nullptr);
    guitest::Later([&] { dialog.Close(); });
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(ProgressTest, CloseWithAnotherTextGetsTheDefaultHandling)
{
    session.SetJobTaskRunning(true);
    PrintingProgressDialog dialog(nullptr);
    kelpin::CloseEventText other(wxT("Something else."));
    guitest::Later([&] {
        wxCloseEvent close(wxEVT_CLOSE_WINDOW, kelpin::kProgressDialogId);
        // The event object tells the dialog what kind of close this is. With a text it does not
        // recognise, it asks nothing even though the task runs, and the usual dialog close gives
        // wxID_CANCEL. SetEventObject() keeps just the pointer, so `other` has to outlive the run.
        close.SetEventObject(&other);
        close.SetCanVeto(true);
        dialog.GetEventHandler()->ProcessEvent(close);
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    EXPECT_TRUE(messages.empty());
}

// Unlike the pre-processing dialog, this one gives way while its flag is still up: no question,
// and wxID_OK instead of wxID_CANCEL.
TEST_F(ProgressTest, SystemCloseEndsThePrintDialogWithOk)
{
    session.SetPrinting(true);
    GeneralPrnProgressDialog dialog(nullptr);
    guitest::Later([&] { dialog.Close(); });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_TRUE(messages.empty());
}

// The flag is still up here, so it is the posted close that ends the dialog, without the question
// a user's close would raise.
TEST_F(ProgressTest, SilentCloseFromTheOwnerEndsWithOk)
{
    session.SetJobTaskRunning(true);
    PrintingProgressDialog dialog(nullptr);
    guitest::Later([&] { PrintingProgressDialog::PostSilentClose(&dialog); });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_TRUE(messages.empty());
}

} // namespace
} // namespace viewtest
