// The worker threads without a print server: their flags, their events,
// and how a page that goes stops them.

#include "kelpin/src/Controller/workerthreads.h"
#include "tests/kelpin/src/Controller/controllertest.h"

using namespace kelpin;
using controllertest::TestPage;
using controllertest::WorkerTest;

namespace {

class WorkerThreadTest : public WorkerTest
{
};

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
