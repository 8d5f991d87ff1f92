// Job notifications of a proofing server with a built-in instrument:
// following a ticket, status texts, the measured-data file handed to the
// helper library, and nothing after the page is gone.
#include "tests/norvane/pages/printpatches/printpatches_fixture.h"

#include <thread>

#include "platform/zpEventManager/zpeventmanager.h"

namespace pptest {
namespace {

// Puts the page in front of a proofing server and feeds it job events, then checks the ticket,
// status text, progress and measured-data file it keeps. EnterWithBuiltInInstrument has to come
// first, because entering the page makes the subscription that Emit reaches. Emit queues an event
// from a worker thread and then pumps the event loop, so the page has handled it on the test's own
// thread before Emit returns. The page follows a job once ZP_JOB_SUBMITTED has named its ticket,
// but not while an instrument that is not built in is chosen.
class NotificationsTest : public PrintPatchesTest
{
protected:
    // A proofing server whose calibration set names the printer's own
    // instrument, which the session offers.
    PrintpatchesPage *EnterWithBuiltInInstrument()
    {
        CMatchSession &session = CMatchSession::Instance();
        session.SetPrinterKind(3);
        session.SetZPServerName("Proof-1");
        session.SetZPPrinterModel("Proofer 9/10");
        session.SetHasEpsonInstrument(true);
        lantic::CalibrationSetValues values;
        values.instrument = 45;
        values.inkSet = "CMYK";
        const fs::path set = root_ / "sets/set.xml";
        // EXPECT rather than ASSERT, because a fatal assertion cannot stand in a function that
        // returns a value.
        EXPECT_TRUE(lantic::WriteCalibrationSet(set.string(), values));
        session.SetZPCalibrationSet(wxString::FromUTF8(set.string()));
        return Enter();
    }
    // Emits from another thread and lets the page handle what arrived.
    static int Emit(int id, int ticket, const wxString &key = wxString(), int value = 0)
    {
        int queued = -1;
        std::thread worker([&] {
            queued = CEventManager::GetInstance()->Emit("Proof-1", id, ticket, key, value);
        });
        // Comes before both the pump and the return: the event is then in the queue, and queued
        // can be read without a race. The result is 1 while the page is subscribed and 0 once it
        // is gone.
        worker.join();
        guitest::Pump(20);
        return queued;
    }
    static int Status(int ticket, int value)
    {
        return Emit(ZP_JOB_PROPERTY_CHANGED, ticket, "Job/Identification/Status", value);
    }
};

TEST_F(NotificationsTest, FollowedTicketReportsStatusAndMeasuredDataOnce)
{
    PrintpatchesPage *page = EnterWithBuiltInInstrument();
    ASSERT_EQ(page->GetInstrumentChoice()->GetStringSelection(), "Epson Spectro Proofer");
    ASSERT_TRUE(page->IsBuiltInInstrument());
    EXPECT_EQ(CEventManager::GetInstance()->SubscriptionCount(page), 1u);
    // The slash of "Proofer 9/10" becomes an underscore, as the model name is part of a file name.
    EXPECT_TRUE(page->GetPatchFileBase().EndsWith("_Proofer 9_10"));

    EXPECT_EQ(Emit(ZP_JOB_SUBMITTED, 17), 1);
    EXPECT_EQ(page->GetTicketId(), 17);
    EXPECT_EQ(page->GetJobStatus(), 1);

    EXPECT_EQ(Status(17, 49), 1);
    EXPECT_EQ(page->GetJobStatusText(), "Downloading measured data...");
    EXPECT_TRUE(page->IsMeasuredDataPending());
    // A repeated 49 must not hand the file over again; the comparison with a one-element list
    // below fails if it does.
    Status(17, 49);
    const wxString file = page->GetPatchFileBase() + "_17.it8";
    EXPECT_EQ(hookTexts(), std::vector<wxString>{file});
    EXPECT_EQ(page->GetMeasuredDataFile(), file);

    Status(17, 48);
    EXPECT_FALSE(page->IsMeasuredDataPending());
    EXPECT_EQ(page->GetJobStatusText(), "Printing...");

    struct Case
    {
        int status;
        const char *text;
    };
    // 34 has to stay last, because the ignored events below are checked against the status it
    // leaves.
    const Case cases[] = {{32, "Processing..."},
                          {33, "Processing..."},
                          {50, "Processing..."},
                          {80, "An error has occurred. See Orrick for further information."},
                          {4096, "Job processing was canceled"},
                          {34, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        Status(17, c.status);
        EXPECT_EQ(page->GetJobStatus(), c.status);
        EXPECT_EQ(page->GetJobStatusText(), c.text);
    }

    // Other tickets, ticket 0, other keys and plain command events of the
    // notification ids are ignored.
    Status(18, 49);
    Status(0, 49);
    Emit(ZP_JOB_PROPERTY_CHANGED, 17, "Job/Identification/Other", 49);
    Emit(ZP_JOB_PROPERTY_CHANGED, 17, "job/identification/status", 49);
    EXPECT_EQ(page->GetJobStatus(), 34);
    EXPECT_FALSE(page->IsMeasuredDataPending());
    wxCommandEvent plain(appSERVER_NOTIFICATION, ZP_JOB_SUBMITTED);
    page->GetEventHandler()->ProcessEvent(plain);
    EXPECT_EQ(page->GetTicketId(), 17);

    // Progress of the followed job.
    Emit(ZP_JOB_PROPERTY_CHANGED, 17, "Print/Progress/Percent", 40);
    EXPECT_EQ(page->GetProgressPercent(), 40);
    Emit(ZP_JOB_PROPERTY_CHANGED, 18, "Process/Progress/Percent", 70);
    EXPECT_EQ(page->GetProgressPercent(), 40);
    // Print and Process progress feed the same value.
    Emit(ZP_JOB_PROPERTY_CHANGED, 17, "Process/Progress/Percent", 70);
    EXPECT_EQ(page->GetProgressPercent(), 70);
    Emit(ZP_JOB_ENDED, 17);

    // A new submission starts again.
    Emit(ZP_JOB_SUBMITTED, 21);
    EXPECT_EQ(page->GetTicketId(), 21);
    EXPECT_EQ(page->GetProgressPercent(), 0);
    EXPECT_TRUE(page->GetMeasuredDataFile().empty());
    EXPECT_EQ(hookTexts().size(), 1u);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(NotificationsTest, InstrumentNotBuiltInFollowsNoJob)
{
    PrintpatchesPage *page = EnterWithBuiltInInstrument();
    Choose(page->GetInstrumentChoice(), "X-Rite i1Pro");
    ASSERT_FALSE(page->IsBuiltInInstrument());
    Emit(ZP_JOB_SUBMITTED, 17);
    EXPECT_EQ(page->GetTicketId(), -1);
    Status(17, 49);
    // -1 is also the page's value for having no ticket, so an event carrying it must not count as
    // a match.
    Status(-1, 49);
    EXPECT_EQ(page->GetJobStatus(), 1);
    EXPECT_FALSE(page->IsMeasuredDataPending());
    EXPECT_TRUE(hookTexts().empty());
}

TEST_F(NotificationsTest, NothingArrivesAfterThePageIsDestroyed)
{
    PrintpatchesPage *page = EnterWithBuiltInInstrument();
    ASSERT_EQ(CEventManager::GetInstance()->SubscriptionCount(page), 1u);
    Emit(ZP_JOB_SUBMITTED, 17);
    // Notifications on their way while the wizard goes.
    std::thread worker([] {
        // Nothing is pumped between these 50 events and Destroy, so they are still waiting when
        // the window is told to go.
        for (int i = 0; i < 50; ++i)
            CEventManager::GetInstance()->Emit("Proof-1", ZP_JOB_PROPERTY_CHANGED, 17,
                                               "Job/Identification/Status", i % 2 ? 32 : 48);
    });
    worker.join();
    wizard_->Destroy();
    wizard_ = nullptr;
    guitest::Pump(50);
    // The pointer serves as a lookup key here; the page behind it is gone and must not be
    // dereferenced.
    EXPECT_EQ(CEventManager::GetInstance()->SubscriptionCount(page), 0u);
    EXPECT_EQ(Status(17, 49), 0);
    guitest::Pump(50);
    EXPECT_TRUE(hookTexts().empty());
}

} // namespace
} // namespace pptest
