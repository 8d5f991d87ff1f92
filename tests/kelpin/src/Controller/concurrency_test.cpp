// The second Next's workers at once: printing kinds 1 to 4 while the
// printer test and the profile fetch run (the ThreadSanitizer build runs
// this case).

#include <filesystem>

#include <wx/filefn.h>

#include "kelpin/src/Controller/workerthreads.h"
#include "kelpin/src/Model/Verification/verificationengine.h"
#include "platform/Tilwerk/tilwerkcontrol.h"
#include "tests/kelpin/src/Controller/serverfixture.h"

using namespace kelpin;
using controllertest::ServerTest;
using controllertest::TestPage;

namespace {

// Three workers run against one simulated server and share the CVerifySession singleton: the
// printer test, the printing of the selected page kinds and the profile fetch. The main thread
// starts them and then keeps pumping the page's events, since printing stops at every notification
// request until the page has served it. Afterwards the posted events, the session's flags and the
// files on disk are checked together.
class ConcurrencyTest : public ServerTest
{
};

TEST_F(ConcurrencyTest, PrintingWhileThePrinterTestAndTheProfileFetchRun)
{
    tilwerk::ResetAll();
    Customer().attributes["VDR ID"] = "7";
    state.processedVelmarState = "output_profile=P3";
    state.profiles.front().type = 3; // the printer's profile prints, P3 is fetched
    ambrel::ServerProfile output;
    output.id = "P3";
    output.descriptions[""] = "Media Output";
    output.bytes.assign(400, 5);
    // The first four bytes hold the profile's size with the high byte first: 0, 0, 1, 144 is 1 *
    // 256 + 144 = 400, the length assigned above.
    output.bytes[0] = 0;
    output.bytes[1] = 0;
    output.bytes[2] = 400 >> 8;
    output.bytes[3] = 400 & 0xff;
    state.profiles.push_back(output);
    Open();
    std::filesystem::create_directories(ambrel::TransferArea(controllertest::kServer) +
                                        "/not-scsi0/color");
    CVerifySession &session = CVerifySession::Instance();
    session.SetCmykTheoreticalState(2);
    session.SetRgbTheoreticalState(2);
    // Both flags start opposite to the values expected at the end, so the workers must have
    // changed them.
    session.SetProfilesReady(false);
    session.SetPrinting(true);

    TestPage page;
    page.selection = {{1, true}, {2, true}, {3, true}, {4, true}};
    auto printerTest = CWorkerThread::Start(new Norvane(page.GetWorkerTarget()));
    auto printing = CWorkerThread::Start(new CJobProcessing(page));
    auto profiles = CWorkerThread::Start(new ProfileProcessor(page.GetWorkerTarget()));
    ASSERT_TRUE(printerTest && printing && profiles);
    page.workers.Add(printerTest);
    page.workers.Add(printing);
    page.workers.Add(profiles);
    // Waiting for the threads without pumping would hang, because the printing thread needs this
    // thread to handle its requests.
    ASSERT_TRUE(page.PumpUntil([&] {
        return printerTest->IsFinished() && printing->IsFinished() && profiles->IsFinished();
    }));
    // A worker may post its last event just before it counts as finished, so the queue is emptied
    // once more before counting.
    page.Pump();
    EXPECT_EQ(page.Count(ID_JOB_PROCESSING_DONE), 1);
    // One event for each of the four selected kinds.
    EXPECT_EQ(page.Count(ID_PREPROCESSING_DONE), 4);
    EXPECT_EQ(page.Count(ID_NOTIFICATIONS_REQUEST), 4);
    EXPECT_TRUE(page.Messages().empty()) << page.Messages()[0].utf8_str().data();
    EXPECT_TRUE(session.IsPrinterTestFinished());
    EXPECT_TRUE(session.HasPrinterTestData());
    EXPECT_TRUE(session.AreProfilesReady());
    EXPECT_FALSE(session.IsPrinting());
    EXPECT_FALSE(session.IsJobTaskRunning());
    for (int kind = 1; kind <= 4; ++kind)
        EXPECT_TRUE(wxFileExists(session.GetPageReferenceFiles()[kind])) << kind;
    EXPECT_TRUE(wxFileExists(session.GetOutputProfileFile()));
}

} // namespace
