// Login, the work job made at start-up, the attribute map, the server
// display name, the version check and the attribute access.
#include "tests/kelpin/src/Controller/JobDataProvider/providerfixture.h"
#include "kelpin/src/Util/userdatafolder.h"
#include "tests/support/decimal_comma_locale.h"

namespace jobdatatest {
namespace {

using kelpin::CVerifySession;

// Edits to the fixture's state describe a simulated print server. Open() or MakeProvider() then
// builds a JobDataProvider against it, and the cases compare what the provider answers with the
// CVerifySession singleton, the server state read back through Server() and the log of server
// calls. Credentials and job id travel through the session, so they are set before the provider
// connects. Loops start each round from BasicState() where they change the server, and destroy the
// provider at the end, because that ends its work job and connection. The session outlives the
// provider, so its values carry over from one round to the next.
TEST_F(ProviderTest, RefusedLoginReturnsTheServerResultAndPausesOnce)
{
    // Connect() takes no arguments and finds the password in the session, so this has to come
    // before it.
    CVerifySession::Instance().SetPassword("wrong");
    Seed();
    kelpin::JobDataProvider &p = MakeProvider();
    testing::internal::CaptureStderr();
    EXPECT_EQ(p.Connect(), AMBREL_E_BAD_PASSWORD);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("INIT_connect returns error "), std::string::npos) << err;
    // Comparing the whole vector checks the number of pauses as well as their length: a retry with
    // another pause would add an element and fail here.
    EXPECT_EQ(sleeps, std::vector<int>{2000});
    EXPECT_EQ(p.GetConnection(), nullptr);
    // The password reaches no log line.
    for (const std::string &line : ambrel::CallLog())
        EXPECT_EQ(line.find("wrong"), std::string::npos) << line;
}

TEST_F(ProviderTest, DoneSpoolingMakesATemporaryJobAndDuplicatesTheWorkJobFromIt)
{
    // Both spellings must give the same result, so the status is compared without regard to case.
    for (const char *status : {"done spooling", "Done Spooling"}) {
        SCOPED_TRACE(status);
        ambrel::ClearCallLog();
        state = BasicState();
        Customer().status = status;
        ASSERT_EQ(Open(), 0);
        // Kept in a named local because FindJob returns pointers, and temp below is used over
        // several statements.
        const ambrel::ServerState server = Server();
        const std::string work = U(provider->GetWorkJobId());
        ASSERT_FALSE(work.empty());
        EXPECT_EQ(U(CVerifySession::Instance().GetWorkJobId()), work);
        // The chain is walked backwards: the work job names the temporary job as its parent, and
        // the temporary job names the customer job.
        const std::string temporary = Attribute(FindJob(server, work), "parent job ID");
        ASSERT_NE(temporary, kCustomerJob);
        const ambrel::ServerJob *temp = FindJob(server, temporary);
        ASSERT_NE(temp, nullptr);
        EXPECT_EQ(Attribute(temp, "parent job ID"), kCustomerJob);
        EXPECT_EQ(Attribute(temp, "PrintedBy"), "operator");
        EXPECT_EQ(Attribute(temp, "KVPageRange"), "1");
        // One action copies the customer job to the temporary job, the second copies the temporary
        // job to the work job.
        EXPECT_EQ(LogLines("JOBM_performActionAndWaitForNewJobID(").size(), 2u);
        EXPECT_EQ(Attribute(FindJob(server, work), "PrintedBy"), "operator");
        // The customer job itself is not changed.
        EXPECT_EQ(Attribute(FindJob(server, kCustomerJob), "KVPageRange"), "<unset>");
        // Destroying the provider releases its jobs and logs out, so it must happen before the
        // next round replaces the server state.
        provider.reset();
    }
}

TEST_F(ProviderTest, DoneRippingAndDonePrintingMakeTheWorkJobFromTheCustomerJob)
{
    struct Case
    {
        const char *status;
        int action;
        // The page range expected on the customer job afterwards: a ripped job keeps its
        // attributes, while a printed job has the range written to it before the copy.
        const char *customerRange;
    } cases[] = {{"done ripping", 3, "<unset>"}, {"done printing", 0, "1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        ambrel::ClearCallLog();
        state = BasicState();
        Customer().status = c.status;
        ASSERT_EQ(Open(), 0);
        const ambrel::ServerState server = Server();
        const std::string work = U(provider->GetWorkJobId());
        EXPECT_EQ(Attribute(FindJob(server, work), "parent job ID"), kCustomerJob);
        EXPECT_EQ(Attribute(FindJob(server, kCustomerJob), "KVPageRange"), c.customerRange);
        const auto actions = LogLines("JOBM_performActionAndWaitForNewJobID(");
        // Exactly one action means that no temporary job stands in between. It is an ASSERT
        // because actions[0] is read next.
        ASSERT_EQ(actions.size(), 1u);
        // For action 3 the text searched for is `, 3, "J100"`. The commas on both sides keep the 3
        // from matching inside a longer number such as 13.
        EXPECT_NE(actions[0].find(", " + std::to_string(c.action) + ", \"J100\""),
                  std::string::npos)
            << actions[0];
        EXPECT_EQ(U(CVerifySession::Instance().GetJobTitle()), "Brochure");
        provider.reset();
    }
}

TEST_F(ProviderTest, OtherStatusesMakeNoWorkJob)
{
    struct Case
    {
        const char *pdl;
        // What Open() returns for a held job: the jpeg job opens with 0 but still gets no work
        // job, while PDF and pcl are refused.
        int result;
    } cases[] = {{"jpeg", 0}, {"PDF", kelpin::kJobNotVerifiable}, {"pcl", kelpin::kJobNotVerifiable}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pdl);
        ambrel::ClearCallLog();
        // The count of 100 ms waits below is meant for one round, so the waits of the previous
        // round have to go.
        sleeps.clear();
        state = BasicState();
        Customer().status = "held";
        Customer().attributes["pdl"] = c.pdl;
        EXPECT_EQ(Open(), c.result);
        EXPECT_TRUE(provider->GetWorkJobId().empty());
        EXPECT_TRUE(LogLines("JOBM_performActionAndWaitForNewJobID(").empty());
        // No attribute request and no wait for one.
        EXPECT_TRUE(LogLines("JOBM_getJobAttributesEx(").empty());
        EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 100), 0);
        provider.reset();
    }
}

TEST_F(ProviderTest, JobsTheServerDoesNotHaveAreNotFound)
{
    // Not a job of the server: neither checked for its kind nor copied.
    for (const char *id : {"4242", "abc", "-4242", "12345678901234567890123456"}) {
        SCOPED_TRACE(id);
        ambrel::ClearCallLog();
        // The ids cover a plain number the server lacks, text, a negative number and 26 digits,
        // which no 64-bit integer can hold. All must end as not found rather than be cut or
        // wrapped to some other job.
        CVerifySession::Instance().SetJobId(id);
        EXPECT_EQ(Open(), kelpin::kJobNotFound);
        EXPECT_TRUE(provider->GetWorkJobId().empty());
        EXPECT_TRUE(LogLines("JOBM_performActionAndWaitForNewJobID(").empty());
        EXPECT_TRUE(LogLines("KVTM_getPPDEx(").empty());
        provider.reset();
    }
}

TEST_F(ProviderTest, AttributeMapAndTheoreticalStates)
{
    // The RGB state is 1 just where the override is "none" in either case; an empty override gives
    // 2. The CMYK state is 1 for MatchCopy and none, and 2 for an empty or named simulation. The
    // simnone rows give 2 together with sRGB, but 1 for the upper-case spelling with an empty
    // override.
    struct Case
    {
        const char *simulation;
        const char *rgbOverride;
        int cmyk;
        int rgb;
    } cases[] = {{"simnone", "sRGB", 2, 2},   {"SIMNONE", "", 1, 2}, {"MatchCopy", "none", 1, 1},
                 {"none", "NONE", 1, 1},      {"", "", 2, 2},        {"ISO Coated", "Adobe", 2, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.simulation);
        state = BasicState();
        Customer().attributes["KVSimulation"] = c.simulation;
        Customer().attributes["KVRGBOverride"] = c.rgbOverride;
        // 7 is not an expected result in any row, and the ready flag starts as false, so the
        // checks below pass only if Open() itself sets all three.
        CVerifySession::Instance().SetCmykTheoreticalState(7);
        CVerifySession::Instance().SetRgbTheoreticalState(7);
        CVerifySession::Instance().SetJobAttributesReady(false);
        ASSERT_EQ(Open(), 0);
        EXPECT_TRUE(CVerifySession::Instance().IsJobAttributesReady());
        EXPECT_EQ(CVerifySession::Instance().GetCmykTheoreticalState(), c.cmyk);
        EXPECT_EQ(CVerifySession::Instance().GetRgbTheoreticalState(), c.rgb);
        const auto map = provider->GetAttributeMap();
        EXPECT_EQ(U(map.at("KVSimulation")), c.simulation);
        EXPECT_EQ(U(map.at("title")), "Brochure");
        EXPECT_EQ(U(map.at("parent job ID")), kCustomerJob);
        provider.reset();
    }
}

TEST_F(ProviderTest, DisplayNameIsServerSlashThePrinterNameOfThePpd)
{
    // The first run uses the fixture's own PPD, which supplies both the printer name and three
    // paper sizes.
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(U(CVerifySession::Instance().GetServerName()), "press/Halvo Press 9");
    EXPECT_EQ(provider->GetPaperSizes().size(), 3u);
    provider.reset();

    // The short nick name first, then the nick name, then the model name;
    // keywords count only at the start of a line. Without any, the server
    // alone: never "press/" with an empty printer.
    const struct {
        const char *lines;
        const char *shown;
    } cases[] = {
        {"*ModelName: \"Demo Model\"\n*NickName: \"Demo Nick\"\n*ShortNickName: \"Demo Short\"\n",
         "press/Demo Short"},
        {"*ModelName: \"Demo Model\"\n*NickName: \"Demo Nick\"\n", "press/Demo Nick"},
        {"*ModelName: \"Demo Press\"\n", "press/Demo Press"},
        {"*ShortNickName: \"\"\n*ModelName: \"Demo Press\"\n", "press/Demo Press"},
        {"*% *ShortNickName: \"In A Comment\"\n*cupsShortNickName: \"Other\"\n*ModelName: \"Demo Press\"\n",
         "press/Demo Press"},
        {"", "press"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines);
        state = BasicState();
        // The row's lines are appended to a base text that brings no printer name of its own, as
        // the last row shows: it adds nothing and expects just "press". In the fourth row the
        // short nick name is present but empty, so the search goes on to the model name.
        state.ppds["en_US"] = PpdText(false) + c.lines;
        ASSERT_EQ(Open(), 0);
        EXPECT_EQ(U(CVerifySession::Instance().GetServerName()), c.shown);
        provider.reset();
    }
}

TEST_F(ProviderTest, WithoutThePpdThePaperListStaysEmpty)
{
    state.ppds.clear();
    // A server without a PPD does not make opening fail; only the data taken from the PPD is
    // absent.
    ASSERT_EQ(Open(), 0);
    EXPECT_TRUE(provider->GetPaperSizes().empty());
    EXPECT_FALSE(provider->IsPrinterDescriptionLoaded());
    EXPECT_EQ(U(CVerifySession::Instance().GetServerName()), "press");
}

TEST_F(ProviderTest, ThePpdIsTheJobsOwnAndAFailedDownloadLeavesNoEarlierOne)
{
    // The path is written out by hand instead of asked from the program, so a change of the folder
    // layout on disk shows up here.
    const std::string kelpinFolder = scratch / "home/Documents/Halvo Lumora 4/Kelpin";
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(U(CVerifySession::Instance().GetServerName()), "press/Halvo Press 9");
    EXPECT_TRUE(provider->IsPrinterDescriptionLoaded());
    const std::string jobPpd =
        kelpinFolder + "/" + U(kelpin::JobFolderName(W(kCustomerJob))) + "/Server_PPD.ppd";
    struct stat info {};
    EXPECT_EQ(stat(jobPpd.c_str(), &info), 0) << jobPpd;
    // stat gives non-zero when there is no such file. The PPD must lie only in the job's folder,
    // since a copy in the common folder could be picked up for another job.
    EXPECT_NE(stat((kelpinFolder + "/Server_PPD.ppd").c_str(), &info), 0);
    provider.reset();

    // The next run's download fails: the earlier run's PPD is gone from the
    // job's folder, and neither its printer name nor its papers are used.
    state = BasicState();
    // Has to follow BasicState(), which would otherwise bring the PPD back.
    state.ppds.clear();
    ASSERT_EQ(Open(), 0);
    EXPECT_NE(stat(jobPpd.c_str(), &info), 0) << jobPpd;
    EXPECT_EQ(U(CVerifySession::Instance().GetServerName()), "press");
    EXPECT_TRUE(provider->GetPaperSizes().empty());
    EXPECT_FALSE(provider->IsPrinterDescriptionLoaded());
}

TEST_F(ProviderTest, NeverCompletingAttributeRequestFailsAtTheLimit)
{
    state.faults.ticketNeverCompletes = true;
    const int result = Open();
    EXPECT_EQ(result, kelpin::kWaitTimedOut);
    int waited = 0;
    for (int ms : sleeps)
        if (ms == 100)
            waited += ms;
    // Only the 100 ms polls are added up, as other pauses have other lengths. The limit of 3000 ms
    // therefore means 30 polls.
    EXPECT_EQ(waited, 3000);
    EXPECT_FALSE(CVerifySession::Instance().IsJobAttributesReady());
}

TEST_F(ProviderTest, ServerVersionCheckReadsAPointUnderADecimalCommaLocale)
{
    QuillarCommaNumericScope comma;
    // Without a working decimal-comma locale the rows below would prove nothing, so the test stops
    // here.
    ASSERT_TRUE(comma.Active());
    // Versions are cut to whole numbers and accepted from 2: 1.9 becomes 1 and fails. The exponent
    // rows are the ones that expose a locale-bound parser: one that stops at the point reads 1.5e1
    // as 1 instead of 15, and 0.25e1 as 0 instead of 2. The plain rows would come out the same
    // either way.
    struct Case
    {
        const char *value; // null: the property is missing
        int version;
        bool ok;
    } cases[] = {{"1.9", 1, false}, {"2", 2, true},      {"2.5", 2, true},
                 {"1.5e1", 15, true}, {"0.25e1", 2, true}, {nullptr, 77, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "missing");
        state = BasicState();
        if (c.value)
            state.colourProperties["SYSTEM.ARCH.VERSION.FCAL"] = c.value;
        ASSERT_EQ(Open(), 0);
        // 77 marks an untouched output. With the property missing, the check succeeds and leaves
        // the caller's value as it was.
        int version = 77;
        EXPECT_EQ(provider->CheckServerVersion(version), c.ok);
        EXPECT_EQ(version, c.version);
        provider.reset();
    }
}

TEST_F(ProviderTest, GetJobAttributeWithoutConnectionFails)
{
    Seed();
    kelpin::JobDataProvider &p = MakeProvider();
    wxString value = "kept";
    // Even with the fallback to the default requested, a failed call must return an error and
    // leave the output string alone.
    EXPECT_NE(p.GetJobAttribute(kCustomerJob, "title", value, true), 0);
    EXPECT_EQ(U(value), "kept");
}

TEST_F(ProviderTest, AttributeDefaults)
{
    // Each value carries a number that decides the default. KVTray shows that 1 wins over an
    // earlier 2, KVDuplex that 2 serves when there is no 1, and KVNothing that 0 never makes a
    // default. For the value "*" the text comes from the "default" item of the attribute's entry,
    // so KVStar gives Auto and KVStarless, without an entry, gives nothing.
    state.attributeValues["KVDuplex"] = {{"Simplex", 2}, {"Duplex", 0}};
    state.attributeValues["KVTray"] = {{"Tray1", 2}, {"Tray2", 1}};
    state.attributeValues["KVStar"] = {{"*", 1}};
    state.attributeEntries["KVStar"] = {{"*", {{"min", "1"}, {"default", "Auto"}}, 0}};
    state.attributeValues["KVStarless"] = {{"*", 1}};
    state.attributeValues["KVNothing"] = {{"A", 0}};
    // Closing the attribute session fails throughout this case, and the lookups must still return
    // what they found.
    state.faults.failCalls["ATTR_closeSession"] = -13;
    ASSERT_EQ(Open(), 0);
    struct Case
    {
        const char *key;
        bool found;
        const char *value;
    } cases[] = {{"KVDuplex", true, "Simplex"}, {"KVTray", true, "Tray2"},
                 {"KVStar", true, "Auto"},      {"KVStarless", false, ""},
                 {"KVNothing", false, ""},      {"KVUnknown", false, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        wxString value;
        const int result = provider->GetAttributeDefault(c.key, value);
        // Only success or failure is compared; the particular error code is left open.
        EXPECT_EQ(result == 0, c.found) << result;
        EXPECT_EQ(U(value), c.value);
    }
    // A missing job attribute falls back to its default only when asked.
    wxString value;
    EXPECT_EQ(provider->GetJobAttribute(kCustomerJob, "KVDuplex", value, true), 0);
    EXPECT_EQ(U(value), "Simplex");
    // The previous call filled the string, so it is emptied for the check that a failed call
    // leaves it empty.
    value.clear();
    EXPECT_NE(provider->GetJobAttribute(kCustomerJob, "KVDuplex", value, false), 0);
    EXPECT_TRUE(value.empty());
}

TEST_F(ProviderTest, ReleaseJobDisposesOfTheWorkJobOnce)
{
    ASSERT_EQ(Open(), 0);
    const std::string work = U(provider->GetWorkJobId());
    EXPECT_EQ(provider->ReleaseJob(), 0);
    EXPECT_TRUE(provider->IsWorkJobReleased());
    const ambrel::ServerState server = Server();
    EXPECT_EQ(FindJob(server, work)->status, "cancelled");
    EXPECT_EQ(FindJob(server, kCustomerJob)->status, "done ripping");
    // The second release is refused on the client side: the log still holds a single action for
    // the work job.
    EXPECT_EQ(provider->ReleaseJob(), -3);
    EXPECT_EQ(LogLines("JOBM_performActionForSingleJob(").size(), 1u);
}

TEST_F(ProviderTest, ReleaseAfterDoneSpoolingAlsoDisposesOfTheTemporaryJob)
{
    Customer().status = "done spooling";
    ASSERT_EQ(Open(), 0);
    const std::string work = U(provider->GetWorkJobId());
    const ambrel::ServerState opened = Server();
    // The provider is asked only for the work job, so the temporary job's id is taken from the
    // work job's parent while the jobs are still in place.
    const std::string temporary = Attribute(FindJob(opened, work), "parent job ID");
    EXPECT_EQ(provider->ReleaseJob(), 0);
    const ambrel::ServerState server = Server();
    EXPECT_EQ(FindJob(server, work)->status, "cancelled");
    EXPECT_EQ(FindJob(server, temporary)->status, "cancelled");
    EXPECT_EQ(FindJob(server, kCustomerJob)->status, "done spooling");
}

TEST_F(ProviderTest, LogoutFromAServerStillInitialising)
{
    ASSERT_EQ(Open(), 0);
    // Starting from the server's current state keeps the jobs and the login made by Open();
    // seeding it back changes nothing but the ready flag.
    state = Server();
    state.ready = false;
    Seed();
    // Pauses made while opening would otherwise be counted with the one pause expected from the
    // logout.
    sleeps.clear();
    testing::internal::CaptureStderr();
    provider->Disconnect();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Server has not completed initializing.\n"), std::string::npos) << err;
    EXPECT_EQ(sleeps, std::vector<int>{2000});
    // The connection is given up although the server reported that it was not ready, and the
    // logout call is still sent once.
    EXPECT_EQ(provider->GetConnection(), nullptr);
    EXPECT_EQ(LogLines("INIT_disconnect(").size(), 1u);
    provider->Disconnect(); // no second logout
    EXPECT_EQ(LogLines("INIT_disconnect(").size(), 1u);
}

TEST_F(ProviderTest, TeardownReleasesTheWorkJobAndClosesEverything)
{
    ASSERT_EQ(Open(), 0);
    const std::string work = U(provider->GetWorkJobId());
    // ReleaseJob() was not called, so the destructor has to cancel the work job before it closes
    // the connection.
    provider.reset();
    const ambrel::ServerState server = Server();
    EXPECT_EQ(FindJob(server, work)->status, "cancelled");
    EXPECT_EQ(ambrel::OpenConnectionCount(), 0);
    EXPECT_EQ(ambrel::OpenSessionCount(), 0);
}

TEST_F(ProviderTest, OpeningTheSessionsAgainReplacesTheEarlierOnes)
{
    ASSERT_EQ(Open(), 0);
    const int open = ambrel::OpenSessionCount();
    // Guards the comparison below, which would hold trivially if no session had been opened at
    // all.
    ASSERT_GT(open, 0);
    ASSERT_EQ(provider->OpenSessions(), 0);
    // An unchanged count shows that the earlier sessions were closed; leaking them would raise it.
    EXPECT_EQ(ambrel::OpenSessionCount(), open);
    provider.reset();
    EXPECT_EQ(ambrel::OpenSessionCount(), 0);
}

} // namespace
} // namespace jobdatatest
