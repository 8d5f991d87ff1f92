// The server-side printer test (Norvane) against the print-server stand-in:
// the expected data sets it stores, what it leaves on the server, each
// failure it reports, a stop while it waits, and a probe that never prints.

#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "kelpin/src/Controller/workerthreads.h"
#include "kelpin/src/Model/Verification/testcatalogue.h"
#include "kelpin/src/Model/Verification/verificationengine.h"
#include "tests/kelpin/src/Controller/serverfixture.h"

using namespace kelpin;
using controllertest::ServerTest;
using controllertest::TestPage;

namespace {

class PrinterTestTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        CVerificationEngine &engine = CVerificationEngine::Instance();
        // Sets of an earlier run must not count.
        engine.SetDataSet(9, CVerifyDataSet(-1));
        engine.SetDataSet(10, CVerifyDataSet(-1));
    }

    // The server's colour folder, which holds the probe folder.
    void Open()
    {
        ServerTest::Open();
        const std::string area = ambrel::TransferArea(controllertest::kServer);
        ASSERT_FALSE(area.empty());
        std::filesystem::create_directories(area + "/not-scsi0/color");
        // The job's attributes decided the theoretical states; the cases
        // choose their own.
        CVerifySession::Instance().SetCmykTheoreticalState(cmykState);
        CVerifySession::Instance().SetRgbTheoreticalState(rgbState);
    }
    int cmykState = 2;
    int rgbState = 2;

    // Runs the printer test to its end.
    void RunPrinterTest(TestPage &page)
    {
        auto control = CWorkerThread::Start(new Norvane(page.GetWorkerTarget()));
        ASSERT_TRUE(control);
        page.workers.Add(control);
        ASSERT_TRUE(page.PumpUntil([&] { return control->IsFinished(); }));
        page.Pump();
        EXPECT_TRUE(CVerifySession::Instance().IsPrinterTestFinished());
    }

    // The probe jobs on the server ("Kelpin").
    std::vector<ambrel::ServerJob> ProbeJobs() const
    {
        std::vector<ambrel::ServerJob> jobs;
        for (const ambrel::ServerJob &job : Server().jobs)
            if (job.name == "Kelpin")
                jobs.push_back(job);
        return jobs;
    }

    // Files left in the server's probe folder.
    static int ProbeFiles()
    {
        const std::string folder = ambrel::TransferArea(controllertest::kServer) + "/not-scsi0/color/verifier";
        std::error_code error;
        int count = 0;
        for (auto it = std::filesystem::directory_iterator(folder, error);
             !error && it != std::filesystem::directory_iterator(); ++it)
            ++count;
        return count;
    }

    // Nothing of the probe stays: the job ended with action 2, no result
    // file, no session open.
    void ExpectNothingLeft(int sessionsBefore)
    {
        for (const ambrel::ServerJob &job : ProbeJobs())
            EXPECT_NE(job.status, "done printing") << job.id; // never left to print again
        bool ended = true;
        for (const ambrel::ServerJob &job : ProbeJobs())
            ended = ended && (job.status == "cancelled");
        EXPECT_TRUE(ended);
        EXPECT_EQ(ProbeFiles(), 0);
        EXPECT_EQ(ambrel::OpenSessionCount(), sessionsBefore);
    }
};

TEST_F(PrinterTestTest, BothTheoreticalTestsGetTheServersDeviceValues)
{
    Open();
    const int sessions = ambrel::OpenSessionCount();
    TestPage page;
    RunPrinterTest(page);
    EXPECT_TRUE(page.Messages().empty()) << page.Messages()[0].utf8_str().data();
    EXPECT_TRUE(CVerifySession::Instance().HasPrinterTestData());
    const CVerifyDataSet *cmyk = CVerificationEngine::Instance().GetDataSet(9);
    const CVerifyDataSet *rgb = CVerificationEngine::Instance().GetDataSet(10);
    ASSERT_TRUE(cmyk && rgb);
    ASSERT_EQ(cmyk->GetValues().size(), 184u);
    ASSERT_EQ(rgb->GetValues().size(), 184u);
    EXPECT_EQ(cmyk->GetPatchCount(), 46);
    // "SIMNONE" passes CMYK through: the device values are the samples.
    const std::vector<ambrel::ServerJob> probes = ProbeJobs();
    ASSERT_EQ(probes.size(), 1u);
    const std::string probe(probes[0].file.begin(), probes[0].file.end());
    ASSERT_EQ(probe.rfind("%!PS-Adobe-3.0", 0), 0u);
    // The 92 samples' device values, as the server wrote them.
    const auto result = ambrel::ProbeResult(controllertest::kServer, probes[0].id);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), 690u);
    for (int n = 0; n < 46; ++n)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(cmyk->GetValues()[n * 4 + c], (*result)[8 * n + 4 + c]) << n << "/" << c;
            EXPECT_EQ(rgb->GetValues()[n * 4 + c], (*result)[368 + 7 * n + 3 + c]) << n << "/" << c;
        }
    // "SIMNONE" passes CMYK through: the first sample (100 % cyan) stays.
    EXPECT_EQ(cmyk->GetValues()[0], 255.0f);
    EXPECT_EQ(cmyk->GetValues()[1], 0.0f);
    ExpectNothingLeft(sessions);
}

TEST_F(PrinterTestTest, OnlyTheCmykTestStoresOnlySetNine)
{
    rgbState = 1;
    Open();
    TestPage page;
    RunPrinterTest(page);
    EXPECT_TRUE(page.Messages().empty());
    EXPECT_TRUE(CVerifySession::Instance().HasPrinterTestData());
    ASSERT_NE(CVerificationEngine::Instance().GetDataSet(9), nullptr);
    EXPECT_EQ(CVerificationEngine::Instance().GetDataSet(9)->GetValues().size(), 184u);
    EXPECT_EQ(CVerificationEngine::Instance().GetDataSet(10), nullptr); // not stored
}

TEST_F(PrinterTestTest, ADecimalCommaLocaleStillSendsDecimalPoints)
{
    // The German locale, compiled into the scratch folder when the system
    // has not generated it.
    const char *previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        const std::string folder = scratch / "locales";
        ASSERT_EQ(system(("mkdir -p '" + folder + "' && localedef -i de_DE -f UTF-8 '" + folder +
                          "/de_DE.UTF-8' >/dev/null 2>&1")
                             .c_str()),
                  0);
        scratch.SetEnv("LOCPATH", folder);
    }
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    char zero[16];
    std::snprintf(zero, sizeof zero, "%0.1f", 0.5);
    EXPECT_STREQ(zero, "0,5");
    Open();
    TestPage page;
    RunPrinterTest(page);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_TRUE(page.Messages().empty());
    const std::vector<ambrel::ServerJob> probes = ProbeJobs();
    ASSERT_EQ(probes.size(), 1u);
    const std::string probe(probes[0].file.begin(), probes[0].file.end());
    for (std::size_t i = 1; i + 1 < probe.size(); ++i) {
        if (probe[i] != ',')
            continue;
        EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(probe[i - 1])) &&
                     std::isdigit(static_cast<unsigned char>(probe[i + 1])))
            << probe.substr(i < 10 ? 0 : i - 10, 20);
    }
    EXPECT_NE(probe.find("0.5"), std::string::npos);
    EXPECT_TRUE(CVerifySession::Instance().HasPrinterTestData());
}

TEST_F(PrinterTestTest, EachFailureIsReportedOnceAndLeavesNothingOnTheServer)
{
    const struct
    {
        const char *call;
        int code;
        const wchar_t *text;
    } cases[] = {
        {"FT_openSession", -5, L"Norvane: Could not open FT session.\n\n"},
        {"DL_openSession", -6, L"Norvane: Dl open session failed\n\n"},
        {"JOBM_openSession", -7, L"Norvane: JobM open session failed\n\n"},
        {"JOBM_getJobAttribute:has been printed?", -8, L"Norvane: JobM get attribute failed.\n\n"},
        {"FT_open", -10, L"Norvane: FT open session failed\n\n"},
        {"FT_read", -11, L"Norvane: FT read failed\n\n"},
    };
    Open();
    const int sessions = ambrel::OpenSessionCount();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        ambrel::ServerState s = Server();
        s.faults.failCalls = {{c.call, c.code}};
        ASSERT_TRUE(ambrel::SeedServer(controllertest::kServer, s));
        CVerifySession::Instance().SetPrinterTestData(false);
        TestPage page;
        RunPrinterTest(page);
        ASSERT_EQ(page.Messages().size(), 1u);
        EXPECT_EQ(page.Messages()[0], wxString(c.text) + wxString::Format(wxT("Error: %d"), c.code));
        EXPECT_FALSE(CVerifySession::Instance().HasPrinterTestData());
        ExpectNothingLeft(sessions);
    }
}

// A job property the server refuses for the probe would have the probe
// printed unlike the job: the probe is cancelled before it is submitted,
// the message names the property and the server, and no expected values
// are stored.
TEST_F(PrinterTestTest, ARefusedJobPropertyCancelsTheProbeAndIsNamed)
{
    Open();
    const int sessions = ambrel::OpenSessionCount();
    for (const char *key : {"KVMediaType", "KVSimulation"}) {
        SCOPED_TRACE(key);
        ambrel::ServerState s = Server();
        s.faults.failCalls = {{std::string("JOBM_setJobAttribute:") + key, -13}};
        ASSERT_TRUE(ambrel::SeedServer(controllertest::kServer, s));
        CVerifySession::Instance().SetPrinterTestData(false);
        TestPage page;
        RunPrinterTest(page);
        ASSERT_EQ(page.Messages().size(), 1u);
        EXPECT_EQ(page.Messages()[0],
                  wxString::Format(wxT("Norvane: The server %s refused the job property \"%s\".\n\nError: -13"),
                                   controllertest::kServer, key));
        EXPECT_FALSE(CVerifySession::Instance().HasPrinterTestData());
        EXPECT_EQ(CVerificationEngine::Instance().GetDataSet(9), nullptr);
        EXPECT_EQ(CVerificationEngine::Instance().GetDataSet(10), nullptr);
        for (const ambrel::ServerJob &job : ProbeJobs())
            EXPECT_FALSE(ambrel::ProbeResult(controllertest::kServer, job.id).has_value()) << job.id;
        ExpectNothingLeft(sessions);
    }
}

// A second printer test in the same visit (another media, say) that the
// server refuses leaves nothing of the first run to judge against: no
// expected device values, and the theoretical tests' results back to the
// values 0 they start with, so the theoretical tests are not evaluated.
TEST_F(PrinterTestTest, ARefusedSecondRunLeavesNoExpectedValuesOrResultsOfTheFirst)
{
    Open();
    CVerifySession &session = CVerifySession::Instance();
    CVerificationEngine &engine = CVerificationEngine::Instance();
    {
        TestPage page;
        RunPrinterTest(page);
        ASSERT_TRUE(page.Messages().empty());
    }
    ASSERT_TRUE(session.HasPrinterTestData());
    ASSERT_NE(engine.GetDataSet(9), nullptr);
    ASSERT_NE(engine.GetDataSet(10), nullptr);
    // The first run's theoretical tests, through profiles Ghostscript ships.
    session.SetCmykSimProfileFile(wxT("/usr/share/color/icc/ghostscript/ps_cmyk.icc"));
    session.SetRgbSimProfileFile(wxT("/usr/share/color/icc/ghostscript/srgb.icc"));
    session.SetOutputProfileFile(wxT("/usr/share/color/icc/ghostscript/default_cmyk.icc"));
    // A record as the engine starts with: the tolerances, every value 0.
    const CTestResult initial;
    auto untouched = [&](int test) {
        for (int slot = 1; slot <= CToleranceSet::kSlots; ++slot)
            if (engine.GetTestResult(test)->GetSlot(slot) != initial.GetValues().GetSlot(slot))
                return false;
        return true;
    };
    for (int test : {0, 1}) {
        ASSERT_TRUE(engine.RunTest(test)) << test;
        ASSERT_FALSE(untouched(test)) << test; // the run left values to judge against
    }

    ambrel::ServerState s = Server();
    s.faults.failCalls = {{"JOBM_setJobAttribute:KVMediaType", -13}};
    ASSERT_TRUE(ambrel::SeedServer(controllertest::kServer, s));
    {
        TestPage page;
        RunPrinterTest(page);
        ASSERT_EQ(page.Messages().size(), 1u);
    }
    EXPECT_FALSE(session.HasPrinterTestData());
    EXPECT_EQ(engine.GetDataSet(9), nullptr);
    EXPECT_EQ(engine.GetDataSet(10), nullptr);
    for (int test : {0, 1})
        EXPECT_TRUE(untouched(test)) << test;
    for (int test : {0, 1}) {
        EXPECT_FALSE(engine.RunTest(test)) << test;
        int state = -1;
        for (const TestCatalogueEntry &entry : CTestCatalogue::Instance().GetTests())
            if (entry.index == test)
                state = entry.state;
        EXPECT_EQ(state, TEST_STATE_NOT_EVALUATED) << test;
    }
}

TEST_F(PrinterTestTest, AStopWhileWaitingForThePrintEndsTheProbeJobAndDeletesTheFile)
{
    state.printer.printDelayMs = 60000;
    Open();
    const int sessions = ambrel::OpenSessionCount();
    TestPage page;
    auto control = CWorkerThread::Start(new Norvane(page.GetWorkerTarget()));
    ASSERT_TRUE(control);
    page.workers.Add(control);
    ASSERT_TRUE(page.PumpUntil([&] { return !LogLines("JOBM_getJobAttribute").empty(); }));
    control->RequestStop();
    ASSERT_TRUE(control->WaitFinished(std::chrono::seconds(20)));
    page.Pump();
    EXPECT_TRUE(page.Messages().empty());
    EXPECT_TRUE(CVerifySession::Instance().IsPrinterTestFinished());
    EXPECT_FALSE(CVerifySession::Instance().HasPrinterTestData());
    bool actionTwo = false;
    for (const std::string &line : LogLines("JOBM_performActionForSingleJob("))
        actionTwo = actionTwo || line.find(", 2, ") != std::string::npos;
    EXPECT_TRUE(actionTwo);
    bool deleted = false;
    for (const std::string &line : LogLines("FT_delete("))
        deleted = deleted || line.find("/not-scsi0/color/verifier/") != std::string::npos;
    EXPECT_TRUE(deleted);
    ExpectNothingLeft(sessions);
}

TEST_F(PrinterTestTest, AProbeThatNeverPrintsEndsAtTheLimit)
{
    WorkerTimeLimits limits = GetWorkerTimeLimits();
    limits.printedLimit = std::chrono::milliseconds(300);
    SetWorkerTimeLimits(limits);
    state.printer.name = "never-printing";
    Open();
    const int sessions = ambrel::OpenSessionCount();
    TestPage page;
    RunPrinterTest(page);
    ASSERT_EQ(page.Messages().size(), 1u);
    EXPECT_EQ(page.Messages()[0], wxT("Norvane: JobM get attribute failed.\n\nError: -3"));
    EXPECT_FALSE(CVerifySession::Instance().HasPrinterTestData());
    ExpectNothingLeft(sessions);
}

} // namespace
