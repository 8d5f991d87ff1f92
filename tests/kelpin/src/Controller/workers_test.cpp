// The worker threads without a print server: their flags, their events,
// and how a page that goes stops them.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "kelpin/src/Controller/workerthreads.h"
#include "tests/kelpin/src/Controller/controllertest.h"

using namespace kelpin;
using controllertest::TestPage;
using controllertest::WorkerTest;

namespace {

class WorkerThreadTest : public WorkerTest
{
};

// Posts ID_PREPROCESSING_DONE, then (if asked) runs until it is stopped.
// Its destructor takes a moment before it records that it ran, so that a
// thread deleted on its own after its exit work is seen as not deleted.
class ProbeWorker : public CWorkerThread
{
public:
    ProbeWorker(std::shared_ptr<CWorkerTarget> target, bool runUntilStopped,
                std::shared_ptr<std::atomic<bool>> deleted)
        : CWorkerThread(std::move(target)), m_runUntilStopped(runUntilStopped), m_deleted(std::move(deleted))
    {
    }
    ~ProbeWorker() override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        *m_deleted = true;
    }

protected:
    ExitCode Entry() override
    {
        PostEvent(ID_PREPROCESSING_DONE);
        while (m_runUntilStopped && !StopRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    }

private:
    bool m_runUntilStopped;
    std::shared_ptr<std::atomic<bool>> m_deleted;
};

// Every started thread is joined and deleted by the time its owner is done
// with it, whether it finished before its page went, was stopped by the
// page going, or nobody kept it.
TEST_F(WorkerThreadTest, AWorkerIsJoinedAndDeletedWhenItsOwnerIsDoneWithIt)
{
    enum class Owner { PageAfterItFinished, PageWhileItRuns, NobodyThenNextStart };
    for (Owner owner : {Owner::PageAfterItFinished, Owner::PageWhileItRuns, Owner::NobodyThenNextStart}) {
        SCOPED_TRACE(static_cast<int>(owner));
        auto deleted = std::make_shared<std::atomic<bool>>(false);
        auto page = std::make_unique<TestPage>();
        auto control = CWorkerThread::Start(
            new ProbeWorker(page->GetWorkerTarget(), owner == Owner::PageWhileItRuns, deleted));
        ASSERT_TRUE(control);
        if (owner != Owner::NobodyThenNextStart)
            page->workers.Add(control);
        // Its result reaches the page while it runs or after it finished.
        ASSERT_TRUE(page->PumpUntil([&] { return page->Count(ID_PREPROCESSING_DONE) == 1; }));
        if (owner == Owner::PageWhileItRuns) {
            EXPECT_FALSE(control->IsFinished());
        } else {
            ASSERT_TRUE(control->WaitFinished(std::chrono::seconds(20)));
        }
        EXPECT_EQ(UnjoinedWorkers(), 1u);
        if (owner == Owner::NobodyThenNextStart) {
            control.reset();
            auto next = CWorkerThread::Start(new CJobPreProcessing(page->GetWorkerTarget()));
            ASSERT_TRUE(next);
            EXPECT_TRUE(*deleted);
            page->workers.Add(next);
        }
        page.reset();
        EXPECT_TRUE(*deleted);
        EXPECT_EQ(UnjoinedWorkers(), 0u);
    }
}

TEST_F(WorkerThreadTest, PreProcessingClearsTheJobTaskFlagAndPostsDone)
{
    TestPage page;
    CVerifySession &session = CVerifySession::Instance();
    session.SetJobTaskRunning(true);
    auto control = CWorkerThread::Start(new CJobPreProcessing(page.GetWorkerTarget()));
    ASSERT_TRUE(control);
    page.workers.Add(control);
    ASSERT_TRUE(page.PumpUntil([&] { return page.Count(ID_PREPROCESSING_DONE) == 1; }));
    EXPECT_FALSE(session.IsJobTaskRunning());
    EXPECT_EQ(page.posted.size(), 1u);
}

TEST_F(WorkerThreadTest, JobProcessingWithNothingSelectedClearsItsFlagsAndPostsDone)
{
    TestPage page;
    CVerifySession &session = CVerifySession::Instance();
    session.SetPrinting(true);
    session.SetJobTaskRunning(true);
    auto control = CWorkerThread::Start(new CJobProcessing(page));
    ASSERT_TRUE(control);
    ASSERT_TRUE(control->WaitFinished(std::chrono::seconds(20)));
    ASSERT_TRUE(page.PumpUntil([&] { return page.Count(ID_JOB_PROCESSING_DONE) == 1; }));
    EXPECT_FALSE(session.IsPrinting());
    EXPECT_FALSE(session.IsJobTaskRunning());
    EXPECT_EQ(page.Count(ID_NOTIFICATIONS_REQUEST), 0);
    EXPECT_EQ(page.controllers, 0);
}

TEST_F(WorkerThreadTest, AStopWhileWaitingForTheJobAttributesStillFinishesThePrinterTest)
{
    CVerifySession &session = CVerifySession::Instance();
    session.SetJobAttributesReady(false);
    session.SetPrinterTestData(false);
    auto page = std::make_unique<TestPage>();
    auto control = CWorkerThread::Start(new Norvane(page->GetWorkerTarget()));
    ASSERT_TRUE(control);
    page->workers.Add(control);
    ASSERT_TRUE(page->PumpUntil([&] { return !session.IsPrinterTestFinished(); }) ||
                control->IsFinished());
    // The page goes: it stops its workers and waits for them.
    page.reset();
    EXPECT_TRUE(control->IsFinished());
    EXPECT_TRUE(session.IsPrinterTestFinished());
    EXPECT_FALSE(session.HasPrinterTestData());
}

TEST_F(WorkerThreadTest, JobAttributesThatNeverArriveEndThePrinterTestAtTheLimit)
{
    WorkerTimeLimits limits = GetWorkerTimeLimits();
    limits.attributesLimit = std::chrono::milliseconds(100);
    SetWorkerTimeLimits(limits);
    CVerifySession &session = CVerifySession::Instance();
    session.SetJobAttributesReady(false);
    TestPage page;
    auto control = CWorkerThread::Start(new Norvane(page.GetWorkerTarget()));
    ASSERT_TRUE(control);
    page.workers.Add(control);
    ASSERT_TRUE(control->WaitFinished(std::chrono::seconds(20)));
    ASSERT_TRUE(page.PumpUntil([&] { return page.Messages().size() == 1; }));
    EXPECT_EQ(page.Messages()[0], wxT("Norvane: JobM get attribute failed.\n\nError: -1005"));
    EXPECT_TRUE(session.IsPrinterTestFinished());
    EXPECT_FALSE(session.HasPrinterTestData());
}

TEST_F(WorkerThreadTest, AStoppedProfileFetchStillSetsProfilesReady)
{
    CVerifySession &session = CVerifySession::Instance();
    session.SetProfilesReady(false);
    session.SetOutputProfileFile(wxT("/earlier/OutputProfile.icc"));
    TestPage page;
    auto *worker = new ProfileProcessor(page.GetWorkerTarget());
    worker->GetControl()->RequestStop(); // asked to stop before it starts
    auto control = CWorkerThread::Start(worker);
    ASSERT_TRUE(control);
    ASSERT_TRUE(control->WaitFinished(std::chrono::seconds(20)));
    EXPECT_TRUE(session.AreProfilesReady());
    EXPECT_EQ(session.GetOutputProfileFile(), wxT("/earlier/OutputProfile.icc"));
    page.Pump();
    EXPECT_TRUE(page.posted.empty());
}

} // namespace
