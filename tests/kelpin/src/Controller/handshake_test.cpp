// The notification handshake between the printing thread and the page, and
// the revocable handle the workers post through.

#include <atomic>
#include <future>
#include <thread>

#include "tests/kelpin/src/Controller/controllertest.h"

using namespace kelpin;
using controllertest::TestPage;
using controllertest::WorkerTest;

namespace {

// The printing thread's side, RequestNotifications, runs on a second thread while the test's main
// thread plays the page and pumps its events. The request posts an event and then blocks until
// OnNotificationsRequest has served it, the stop callback answers true or the page's target is
// revoked. Its return value tells a served request from an abandoned one. The last case looks at
// the target alone, through which workers post messages and events.
class HandshakeTest : public WorkerTest
{
};

TEST_F(HandshakeTest, SpuriousWakeUpsDoNotReleaseThePrintingThreadBeforeTheHandlerServed)
{
    TestPage page;
    // The page's handler then only records the event, which keeps the request open for as long as
    // the test needs.
    page.serveRequests = false; // the test serves by hand
    std::atomic<bool> returned{false};
    std::atomic<bool> served{false};
    std::thread printing([&] {
        served = RequestNotifications(page, [] { return false; });
        returned = true;
    });
    // The wake-ups below mean something only once the request is pending.
    ASSERT_TRUE(page.PumpUntil([&] { return page.Count(ID_NOTIFICATIONS_REQUEST) == 1; }));
    EXPECT_TRUE(page.handshake.IsPending());
    // Twenty wake-ups over about 100 ms give a wait that does not recheck its condition ample
    // chance to return early.
    for (int i = 0; i < 20; ++i) {
        page.handshake.WakeWithoutServing();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(returned.load());
    int shown = 0;
    OnNotificationsRequest(page, [&] { ++shown; });
    printing.join();
    EXPECT_TRUE(returned.load());
    EXPECT_TRUE(served.load());
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(page.handshake.IsPending());
}

TEST_F(HandshakeTest, WithNothingToShowThePrintingThreadGoesOnAtOnce)
{
    TestPage page; // its handler serves as soon as the request arrives
    auto done = std::async(std::launch::async, [&] { return RequestNotifications(page, {}); });
    ASSERT_TRUE(page.PumpUntil([&] {
        // Polls with a zero timeout, because blocking on the future here would keep the handler
        // from ever running.
        return done.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    }));
    EXPECT_TRUE(done.get());
    EXPECT_EQ(page.Count(ID_NOTIFICATIONS_REQUEST), 1);
    EXPECT_EQ(page.notificationsShown, 1);
}

TEST_F(HandshakeTest, AStopOrARevokedPageEndsTheWaitUnserved)
{
    {
        TestPage page;
        page.serveRequests = false;
        std::atomic<bool> stop{false};
        auto done = std::async(std::launch::async, [&] {
            return RequestNotifications(page, [&] { return stop.load(); });
        });
        ASSERT_TRUE(page.PumpUntil([&] { return page.Count(ID_NOTIFICATIONS_REQUEST) == 1; }));
        // No wake-up goes with the flag, so the waiting thread must look at the callback by
        // itself.
        stop = true;
        EXPECT_FALSE(done.get());
    }
    {
        TestPage page;
        page.GetWorkerTarget()->Revoke();
        // Can be called on the main thread without pumping: on a revoked target it returns at once
        // instead of waiting for a handler.
        EXPECT_FALSE(RequestNotifications(page, {}));
        page.Pump();
        EXPECT_TRUE(page.posted.empty());
    }
}

TEST_F(HandshakeTest, MessageRequestsCarryTheWorkerCaptionAndNothingIsPostedAfterRevoke)
{
    TestPage page;
    auto target = page.GetWorkerTarget();
    EXPECT_TRUE(target->PostMessageRequest(wxT("Norvane: FT read failed\n\nError: -3")));
    EXPECT_TRUE(target->Post(ID_PREPROCESSING_DONE));
    page.Pump();
    ASSERT_EQ(page.posted.size(), 2u);
    EXPECT_EQ(page.posted[0].id, ID_MESSAGE_REQUEST);
    EXPECT_EQ(page.posted[0].request.message, wxT("Norvane: FT read failed\n\nError: -3"));
    EXPECT_EQ(page.posted[0].request.caption, wxT("Halvo Kelpin"));
    EXPECT_EQ(page.posted[0].request.style, 516);
    EXPECT_EQ(page.posted[1].id, ID_PREPROCESSING_DONE);

    target->Revoke();
    EXPECT_FALSE(target->PostMessageRequest(wxT("late")));
    EXPECT_FALSE(target->Post(ID_JOB_PROCESSING_DONE));
    page.Pump();
    EXPECT_EQ(page.posted.size(), 2u);
}

} // namespace
