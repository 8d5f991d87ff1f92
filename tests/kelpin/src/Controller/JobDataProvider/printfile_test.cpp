// Printing a local file as a server job: stop tests, progress, failures
// and the settings the printed job receives.
#include "tests/kelpin/src/Controller/JobDataProvider/providerfixture.h"

#include <wx/msgdlg.h>

namespace jobdatatest {
namespace {

using kelpin::CVerifySession;

// Prints a small PDF through the provider and checks the outcome in four places: the returned
// code, the messages handed to the worker, the server's call log, and the server state read back
// afterwards. RecordingWorker takes the caller's part, deciding when to stop and keeping the
// message requests. Tests fill `state` first, because Open() seeds the server from it, logs in and
// opens the sessions; faults meant for the print alone are seeded after that. Clearing the log or
// the recorded pauses between Open() and PrintFile() limits a check to the print itself.
class RecordingWorker : public kelpin::IPrintingWorker
{
public:
    // Answers "stop" from the `stopAt`-th question on (0: never).
    explicit RecordingWorker(int stopAt = 0) : stopAt_(stopAt) {}
    // With `stopAt_` 0 the left side is false, so nothing is counted. With 6, five questions get
    // "go on" and the sixth and later ones get "stop".
    bool IsCancelled() const override { return stopAt_ > 0 && ++asked_ >= stopAt_; }
    void RequestMessage(const kelpin::MessageBoxRequest &request) override
    {
        requests.push_back(request);
    }
    std::vector<kelpin::MessageBoxRequest> requests;
    // Mutable because IsCancelled() is const and still has to count.
    mutable int asked_ = 0;

private:
    int stopAt_;
};

class PrintFileTest : public ProviderTest
{
protected:
    void SetUp() override
    {
        ProviderTest::SetUp();
        // The name without its extension, "KLP_Page", becomes the job name that later checks and
        // the refusal message expect.
        page = scratch / "KLP_Page.pdf";
        std::ofstream(page) << "%PDF-1.4\n% page\n";
    }

    // The job the last print made (a pointer into `server`).
    const ambrel::ServerJob *Printed(const ambrel::ServerState &server)
    {
        // Asks the provider for the id, so call it before `provider` is reset. Null when the
        // server has no such job.
        return FindJob(server, U(provider->GetLastPrintedJobId()));
    }
    // Rejects Printed(Server()): the pointer would outlive the temporary state it points into, so
    // callers keep the state in a local.
    const ambrel::ServerJob *Printed(ambrel::ServerState &&) = delete;

    std::string page;
};

TEST_F(PrintFileTest, StopBeforeTheCallContactsNoServer)
{
    ASSERT_EQ(Open(), 0);
    // Opening makes server calls of its own; without this the loop below would meet them.
    ambrel::ClearCallLog();
    RecordingWorker worker(1);
    EXPECT_EQ(provider->PrintFile(page, worker), kelpin::kPrintingStopped);
    for (const std::string &line : ambrel::CallLog())
        EXPECT_EQ(line.rfind("NB_checkTicket(", 0), 0u) << line;
    EXPECT_TRUE(worker.requests.empty());
}

TEST_F(PrintFileTest, StopDuringTheTransferCancelsTheDownload)
{
    // No value reaches 100, so the transfer is still unfinished when the sixth question brings the
    // stop.
    state.progress = {10, 20, 30, 40, 50};
    ASSERT_EQ(Open(), 0);
    RecordingWorker worker(6);
    // Progress goes to stderr. Each capture must be ended before the next begins, as googletest
    // allows one at a time.
    testing::internal::CaptureStderr();
    EXPECT_EQ(provider->PrintFile(page, worker), kelpin::kPrintingStopped);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(LogLines("DL_cancel(").size(), 1u);
    EXPECT_TRUE(worker.requests.empty());
    const ambrel::ServerState server = Server();
    EXPECT_NE(Printed(server)->status, "printed");
}

TEST_F(PrintFileTest, ProgressIsShownAndNoPauseFollowsTheEnd)
{
    state.progress = {40, 100};
    ASSERT_EQ(Open(), 0);
    sleeps.clear();
    RecordingWorker worker;
    testing::internal::CaptureStderr();
    const int result = provider->PrintFile(page, worker);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0);
    // Each value overwrites the previous one after a carriage return; the newline comes only after
    // 100.
    EXPECT_NE(err.find("\r40%    \r100%    \n"), std::string::npos) << err;
    // Two progress values but one pause: 512 ms after 40, nothing after 100. The list holds the
    // requested lengths, not the shortened real ones.
    EXPECT_EQ(sleeps, std::vector<int>{512});
    EXPECT_TRUE(worker.requests.empty());
    EXPECT_EQ(LogLines("DL_closeSession(").size(), 1u);
    const ambrel::ServerState server = Server();
    EXPECT_EQ(Printed(server)->name, "KLP_Page");
}

TEST_F(PrintFileTest, PollingShortensNearTheEnd)
{
    state.progress = {10, 60, 95, 100};
    ASSERT_EQ(Open(), 0);
    sleeps.clear();
    RecordingWorker worker;
    testing::internal::CaptureStderr();
    EXPECT_EQ(provider->PrintFile(page, worker), 0);
    testing::internal::GetCapturedStderr();
    // 512 follows 10, 256 follows 60, 64 follows 95, and 100 ends the polling. As 40 still gives
    // 512 in the test above, the first step down lies between 40 and 60.
    EXPECT_EQ(sleeps, (std::vector<int>{512, 256, 64}));
}

TEST_F(PrintFileTest, IncompleteTransfersGiveMinusThreeAndOneMessage)
{
    // Three different ways to fail, one result: progress that ends at 30, an error on reaching
    // 100, and a finished transfer whose job id cannot be fetched.
    struct Case
    {
        const char *name;
        std::vector<float> progress;
        int errorAt100;
        int jobIdLength;
    } cases[] = {{"stuck", {10, 30}, 0, 0},
                 {"failing", {50, 100}, -19, 0},
                 {"no id", {100}, 0, 70}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state = BasicState();
        state.progress = c.progress;
        state.faults.errorAt100 = c.errorAt100;
        ASSERT_EQ(Open(), 0);
        // Takes over what opening left on the server, so that the second seeding keeps it. The job
        // id fault is added only now and cannot disturb Open().
        state = Server();
        state.faults.jobIdLength = c.jobIdLength;
        Seed();
        RecordingWorker worker;
        testing::internal::CaptureStderr();
        // Both streams are needed: the transfer error is reported on stdout, the missing job id on
        // stderr.
        testing::internal::CaptureStdout();
        EXPECT_EQ(provider->PrintFile(page, worker), -3);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(worker.requests.size(), 1u);
        EXPECT_EQ(U(worker.requests[0].message), "Failed to initialize job.");
        EXPECT_EQ(worker.requests[0].style, wxOK | wxCENTRE);
        if (c.errorAt100 != 0) {
            EXPECT_NE(out.find("bad: DL_writeFile (done) returns error -19"), std::string::npos);
        }
        if (c.jobIdLength != 0) {
            EXPECT_NE(err.find("Could not retieve job id."), std::string::npos);
        }
        // Drops this round's provider before the next round seeds a basic state over its server.
        provider.reset();
    }
}

TEST_F(PrintFileTest, SimulationIsSwitchedOffOnEveryPageButTheSimulatedOnes)
{
    Customer().attributes["KVSimulation"] = "ISO Coated";
    for (bool versionOk : {true, false}) {
        for (int kind = 0; kind <= 6; ++kind) {
            SCOPED_TRACE(std::to_string(kind) + (versionOk ? " v2" : " v1"));
            // Opens in the first round only; one provider then makes all 14 prints, with version
            // and page kind changed between them.
            if (!provider) {
                ASSERT_EQ(Open(), 0);
            }
            CVerifySession::Instance().SetServerVersionOk(versionOk);
            CVerifySession::Instance().SetPageKind(kind);
            RecordingWorker worker;
            testing::internal::CaptureStderr();
            EXPECT_EQ(provider->PrintFile(page, worker), 0);
            testing::internal::GetCapturedStderr();
            const ambrel::ServerState server = Server();
            const ambrel::ServerJob *printed = Printed(server);
            // Kinds 1 and 2 keep the job's own simulation. Kind 3, for example, gets "SIMNONE"
            // when the version is ok and "NONE" when it is not.
            const std::string expected =
                kind == 1 || kind == 2 ? "ISO Coated" : versionOk ? "SIMNONE" : "NONE";
            EXPECT_EQ(Attribute(printed, "KVSimulation"), expected);
            EXPECT_EQ(Attribute(printed, "PrintedBy"), "operator");
            EXPECT_EQ(Attribute(printed, "KVMMInUse"), "false");
            // Only kind 4 is rotated; on the others the attribute must be absent, not merely
            // false.
            EXPECT_EQ(Attribute(printed, "KVUserRotate180"), kind == 4 ? "True" : "<unset>");
        }
    }
}

// A job property the server refuses would print the page unlike the job:
// the print stops, the job is cancelled and the message names the property
// and the server. "KVMediaType" and the job's "KVSimulation" are copied
// from the work job; on a page other than the simulated ones a job without
// a simulation of its own has it switched off.
TEST_F(PrintFileTest, ARefusedJobPropertyStopsThePrintAndIsNamed)
{
    const struct
    {
        const char *key;
        int kind;
        const char *simulation; // the job's "KVSimulation"; null: none
    } cases[] = {{"KVMediaType", 3, "ISO Coated"},
                 {"KVSimulation", 1, "ISO Coated"},
                 {"KVSimulation", 3, nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " on page kind " + std::to_string(c.kind));
        state = BasicState();
        if (c.simulation)
            Customer().attributes["KVSimulation"] = c.simulation;
        // The part after the colon narrows the fault to one property, so the other properties are
        // still accepted. PrintFile must hand back this same -13.
        state.faults.failCalls["JOBM_setJobAttribute:" + std::string(c.key)] = -13;
        ASSERT_EQ(Open(), 0);
        CVerifySession::Instance().SetPageKind(c.kind);
        ambrel::ClearCallLog();
        RecordingWorker worker;
        testing::internal::CaptureStderr();
        EXPECT_EQ(provider->PrintFile(page, worker), -13);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(worker.requests.size(), 1u);
        EXPECT_EQ(U(worker.requests[0].message), "The server " + std::string(kServer) +
                                                     " refused the job property \"" + c.key +
                                                     "\".\nThe page \"KLP_Page\" was not printed.");
        EXPECT_EQ(U(worker.requests[0].caption), "Halvo Kelpin");
        EXPECT_EQ(worker.requests[0].style, wxOK | wxICON_ERROR);
        // The properties are set before any data is sent, so a refusal leaves nothing written and
        // one download to cancel.
        EXPECT_TRUE(LogLines("DL_writeFile(").empty());
        EXPECT_EQ(LogLines("DL_cancel(").size(), 1u);
        const ambrel::ServerState server = Server();
        const ambrel::ServerJob *printed = Printed(server);
        ASSERT_NE(printed, nullptr);
        EXPECT_EQ(printed->status, "cancelled");
        EXPECT_FALSE(ambrel::ReadSheet(kServer, "KLP_Page").has_value());
        provider.reset();
    }
}

TEST_F(PrintFileTest, WithoutAWorkJobTheWaitsEndAtTheLimit)
{
    // A held JPEG job yields no work job, which the assertion on GetWorkJobId() confirms before
    // the waits are tried.
    Customer().status = "held";
    Customer().attributes["pdl"] = "jpeg";
    ASSERT_EQ(Open(), 0);
    ASSERT_TRUE(provider->GetWorkJobId().empty());
    sleeps.clear();
    EXPECT_EQ(provider->CopyJobProperties(provider->GetJobSession(), kCustomerJob),
              kelpin::kWaitTimedOut);
    // The copy gave up before marking the customer job.
    EXPECT_FALSE(LogSets(kCustomerJob, "KVMMInUse"));
    RecordingWorker worker;
    testing::internal::CaptureStderr();
    EXPECT_NE(provider->PrintFile(page, worker), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(LogLines("DL_openSession(").empty());
    EXPECT_EQ(provider->ReleaseJob(), -3);
}

TEST_F(PrintFileTest, JobNameAndDownloadUser)
{
    const std::string plain = scratch / "pagefile";
    std::ofstream(plain) << "%PDF-1.4\n";
    ASSERT_EQ(Open(), 0);
    RecordingWorker worker;
    testing::internal::CaptureStderr();
    EXPECT_EQ(provider->PrintFile(plain, worker), 0);
    // The download session is opened before the missing file makes the print fail, which is why
    // two sessions are logged below.
    EXPECT_EQ(provider->PrintFile(scratch / "a.b.pdf", worker), -3); // no such file
    testing::internal::GetCapturedStderr();
    const auto opens = LogLines("DL_openSession(");
    ASSERT_EQ(opens.size(), 2u);
    const std::string user = U(wxGetUserId());
    // The job name is the part before the last dot: "a.b.pdf" gives "a.b", while "pagefile" has no
    // dot and gives an empty name. The user is the local login, not the session's "operator".
    EXPECT_NE(opens[0].find("\"print\", \"\", \"" + user + "\""), std::string::npos) << opens[0];
    EXPECT_NE(opens[1].find("\"print\", \"a.b\", \"" + user + "\""), std::string::npos) << opens[1];
    // The password goes nowhere but the login and the colour session.
    for (const std::string &line : ambrel::CallLog())
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

} // namespace
} // namespace jobdatatest
