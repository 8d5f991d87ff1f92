// The job notification manager: the event and its copies, subscriptions by
// server and ticket, delivery from other threads onto the handler's queue,
// and nothing after a handler unsubscribed.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>

#include "platform/zpEventManager/zpeventmanager.h"

namespace {

class WxEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { m_init = new wxInitializer; }
    void TearDown() override { delete m_init; }

private:
    wxInitializer *m_init = nullptr;
};
const auto *const g_wx = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

struct Received
{
    int id;
    int ticket;
    wxString key;
    int value;
    wxString server;
    std::thread::id thread;
};

class Recorder : public wxEvtHandler
{
public:
    Recorder() { Bind(appSERVER_NOTIFICATION, &Recorder::OnNotification, this); }
    std::vector<Received> received;

private:
    void OnNotification(ServerNotificationEvent &event)
    {
        received.push_back(Received{event.GetId(), event.GetTicketId(), event.GetKey(),
                                    event.GetIntValue(), event.GetServer(),
                                    std::this_thread::get_id()});
    }
};

void Deliver()
{
    wxAppConsole *app = wxAppConsole::GetInstance();
    ASSERT_NE(app, nullptr);
    app->ProcessPendingEvents();
}

class EventManagerTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (Recorder *r : {&a, &b})
            manager->UnsubscribeAllEvents(r);
        Deliver();
    }

    CEventManagerPtr manager = CEventManager::GetInstance();
    Recorder a, b;
};

TEST_F(EventManagerTest, EventCarriesItsValuesAndCopiesThemWhole)
{
    const ServerNotificationEvent event(ZP_JOB_PROPERTY_CHANGED, 17, "Job/Identification/Status",
                                        49, "Proof-1");
    EXPECT_EQ(event.GetEventType(), appSERVER_NOTIFICATION);
    EXPECT_EQ(event.GetId(), 1000004);
    std::unique_ptr<wxEvent> copy(event.Clone());
    auto *typed = dynamic_cast<ServerNotificationEvent *>(copy.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->GetEventType(), appSERVER_NOTIFICATION);
    EXPECT_EQ(typed->GetId(), 1000004);
    EXPECT_EQ(typed->GetTicketId(), 17);
    EXPECT_EQ(typed->GetKey(), "Job/Identification/Status");
    EXPECT_EQ(typed->GetIntValue(), 49);
    EXPECT_EQ(typed->GetServer(), "Proof-1");
    EXPECT_EQ(ZP_JOB_SUBMITTED, 1000101);
    EXPECT_EQ(ZP_JOB_ENDED, 10000110);
    EXPECT_EQ(CEventManager::GetInstance().get(), manager.get());
}

TEST_F(EventManagerTest, SubscriptionsChooseServerAndTicket)
{
    manager->Subscribe(&a, "Proof-1");             // every ticket of Proof-1
    manager->Subscribe(&a, "proof-1");             // the same, once more
    manager->Subscribe(&b, "Proof-1", 17);         // ticket 17 only
    manager->Subscribe(nullptr, "Proof-1");
    EXPECT_EQ(manager->SubscriptionCount(&a), 1u);

    struct Case
    {
        const char *server;
        int ticket;
        int handlers;
        size_t a, b;
    };
    const std::vector<Case> cases = {
        {"Proof-1", 17, 2, 1, 1},
        {"PROOF-1", 18, 1, 2, 1},
        {"Proof-2", 17, 0, 2, 1},
        {"Proof-1", 0, 1, 3, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.server) + " " + std::to_string(c.ticket));
        EXPECT_EQ(manager->Emit(c.server, ZP_JOB_PROPERTY_CHANGED, c.ticket, "k", 1), c.handlers);
        Deliver();
        EXPECT_EQ(a.received.size(), c.a);
        EXPECT_EQ(b.received.size(), c.b);
    }
    ASSERT_EQ(b.received.size(), 1u);
    EXPECT_EQ(b.received[0].ticket, 17);

    // An empty server name subscribes to every server.
    Recorder any;
    manager->Subscribe(&any, wxString());
    EXPECT_EQ(manager->Emit("Elsewhere", ZP_JOB_ENDED, 3), 1);
    Deliver();
    ASSERT_EQ(any.received.size(), 1u);
    EXPECT_EQ(any.received[0].id, ZP_JOB_ENDED);
    EXPECT_EQ(any.received[0].server, "Elsewhere");
    manager->UnsubscribeAllEvents(&any);
}

TEST_F(EventManagerTest, NotificationsFromAnotherThreadAreHandledOnTheQueueingThread)
{
    manager->Subscribe(&a, "Proof-1");
    std::thread worker([this] {
        for (int status : {32, 48, 49})
            manager->Emit("Proof-1", ZP_JOB_PROPERTY_CHANGED, 17, "Job/Identification/Status", status);
    });
    worker.join();
    EXPECT_TRUE(a.received.empty()); // queued, not handled on the worker
    Deliver();
    ASSERT_EQ(a.received.size(), 3u);
    EXPECT_EQ(a.received[0].value, 32);
    EXPECT_EQ(a.received[1].value, 48);
    EXPECT_EQ(a.received[2].value, 49);
    for (const Received &r : a.received) {
        EXPECT_EQ(r.thread, std::this_thread::get_id());
        EXPECT_EQ(r.key, "Job/Identification/Status");
    }
}

TEST_F(EventManagerTest, NothingReachesAHandlerAfterItUnsubscribed)
{
    manager->Subscribe(&a, "Proof-1");
    manager->Subscribe(&a, "Proof-1", 5);
    manager->Subscribe(&b, "Proof-1");
    manager->UnsubscribeAllEvents(&a);
    EXPECT_EQ(manager->SubscriptionCount(&a), 0u);
    EXPECT_EQ(manager->SubscriptionCount(&b), 1u);
    EXPECT_EQ(manager->Emit("Proof-1", ZP_JOB_SUBMITTED, 5), 1);
    Deliver();
    EXPECT_TRUE(a.received.empty());
    EXPECT_EQ(b.received.size(), 1u);

    // Handlers come and go while another thread keeps emitting; a handler
    // destroyed right after unsubscribing is never touched again.
    std::atomic<bool> stop{false};
    std::atomic<int> emitted{0};
    std::thread worker([&] {
        while (!stop) {
            manager->Emit("Proof-1", ZP_JOB_PROPERTY_CHANGED, 1, "Print/Progress/Percent", 5);
            ++emitted;
        }
    });
    for (int i = 0; i < 200 || emitted < 200; ++i) {
        auto temporary = std::make_unique<Recorder>();
        manager->Subscribe(temporary.get(), "Proof-1");
        std::this_thread::yield();
        manager->UnsubscribeAllEvents(temporary.get());
        temporary.reset();
    }
    stop = true;
    worker.join();
    Deliver();
    EXPECT_GT(b.received.size(), 1u);
}

} // namespace
