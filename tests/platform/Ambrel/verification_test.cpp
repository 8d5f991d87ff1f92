// The calls of the verification program: login and result names, jobs and
// their actions, attribute defaults and the asynchronous attribute request,
// localised strings, tickets, paper catalogue, PPD, server information,
// profiles, printing chart pages and the probe, file transfer, faults and
// concurrency.
#include <lcms2.h>
#include <sys/stat.h>

#include <array>
#include <clocale>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/pdf/pdf.h"
#include "engine/pdf/pdffont.h"
#include "tests/platform/Ambrel/ambrel_test_util.h"
#include "tests/platform/Ambrel/chartpage.h"
#include "tests/platform/Ambrel/simroot.h"
#include "tests/support/bounded_child.h"
#include "tests/support/decimal_comma_locale.h"
#include "tests/support/write_faults.h"

namespace fs = std::filesystem;

namespace
{

using namespace ambreltest;

// The RGB source profile of the Debian package icc-profiles-free.
const std::string kRgbProfile = "/usr/share/color/icc/sRGB.icc";
// The UTF-8 byte-order mark. The tests put it before user names, passwords, profile names and
// descriptions, which must then work as they do without it.
const char kBom[] = "\xEF\xBB\xBF";
// Besides logging in, tests search the call log and the files below the root for this text, so it
// must not occur there for any other reason.
const char kPassword[] = "pr1nt-s3cret";

// 46 CMYK patch values (fractions) spread over the cube, deterministic.
std::vector<std::array<float, 4>> ChartValues()
{
    // The factors step through the range 0 to 100 in scattered order, and black stays within 0 to
    // 40. Patch 0 is all zero, patch 1 is 0.37, 0.53, 0.71, 0.13, and patch 3 starts at 111 % 101
    // = 11 - 1 = 10, so 0.10.
    std::vector<std::array<float, 4>> values;
    for (int i = 0; i < 46; ++i)
        values.push_back({float((i * 37) % 101) / 100.0f, float((i * 53) % 101) / 100.0f,
                          float((i * 71) % 101) / 100.0f, float((i * 13) % 41) / 100.0f});
    return values;
}

// The probe text of the verification program's PostScript probe.
std::string ProbeText(const std::vector<std::array<float, 4>> &cmyk,
                      const std::vector<std::array<float, 3>> &rgb, const std::string &path)
{
    // Assembles the program from the two sample arrays, two conversion procedures, the output file
    // and two loops. The loops write CMYK samples first and RGB samples after them, and the probe
    // test relies on that order when it computes byte offsets.
    std::string t = "%!PS-Adobe-3.0\n%%EndComments\n\n/cmykcolorsamples [\n";
    char line[128];
    for (const auto &s : cmyk) {
        // Four decimals hold the hundredths used by the tests exactly. snprintf follows the
        // thread's locale, so this text needs a locale with a decimal point.
        std::snprintf(line, sizeof line, "  [%5.4f %5.4f %5.4f %5.4f]\n", s[0], s[1], s[2], s[3]);
        t += line;
    }
    t += "] def\n\n/rgbcolorsamples [\n";
    for (const auto &s : rgb) {
        std::snprintf(line, sizeof line, "  [%5.4f %5.4f %5.4f]\n", s[0], s[1], s[2]);
        t += line;
    }
    t += "] def\n\n";
    // Scales each component to 0..255 with cvi, which cuts the fraction off: 0.7 becomes 178.5 and
    // then 178. The loop stores the four numbers in a new string, and the final pop leaves only
    // that string on the stack.
    t += "/cmykarraytostring { % array => string\n  4 string exch [ exch {255 mul cvi} forall ]\n"
         "  0 1 3 {2 copy get 3 index 3 1 roll put} for pop\n} def\n\n";
    t += "/rgbarraytostring { % array => string\n 3 string exch [ exch { 255 mul cvi} forall ]\n"
         " 0 1 2 {2 copy get 3 index 3 1 roll put} for pop\n} def\n\n";
    // The path goes into a PostScript string as it is, so it must not hold backslashes or
    // unbalanced parentheses.
    t += "(" + path + ") (w) file\n";
    // For each sample the loop sets the colour, writes the sample's four bytes and then the four
    // bytes of the device colour, which makes eight bytes per CMYK sample. The file object stays
    // on the stack for the next round and for closefile.
    t += "cmykcolorsamples {\ndup aload pop setcmykcolor cmykarraytostring 1 index exch "
         "writestring\n[ 1183615869 internaldict /currentdevcmykcolor get exec pop ] "
         "cmykarraytostring 1 index exch writestring\n} forall\n\n";
    // An RGB sample takes seven bytes: three for the sample and four for the CMYK the device makes
    // of it.
    t += "rgbcolorsamples {\ndup aload pop setrgbcolor rgbarraytostring 1 index exch "
         "writestring\n[ 1183615869 internaldict /currentdevcmykcolor get exec pop ] "
         "cmykarraytostring 1 index exch writestring\n} forall\n\n";
    t += "closefile\n%%Trailer\n%%EOF\n";
    return t;
}

// Little CMS: source -> output, relative colorimetric, no black point
// compensation.
std::array<double, 4> LcmsToOutput(const std::string &source, const float *in, bool rgbSource)
{
    // Serves as the independent reference for the server's colour conversion. It opens both
    // profiles on every call and closes them again, which is slow but leaves no state between
    // patches.
    cmsHPROFILE src = cmsOpenProfileFromFile(source.c_str(), "r");
    cmsHPROFILE out = cmsOpenProfileFromFile(kOutputProfile.c_str(), "r");
    cmsHTRANSFORM t = cmsCreateTransform(src, rgbSource ? TYPE_RGB_DBL : TYPE_CMYK_DBL, out,
                                         TYPE_CMYK_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    double input[4], output[4] = {0, 0, 0, 0};
    // Little CMS takes floating-point CMYK as ink percentages from 0 to 100 but RGB as 0 to 1, so
    // only CMYK input is scaled. The output is CMYK and is divided by 100 on return.
    for (int i = 0; i < (rgbSource ? 3 : 4); ++i)
        input[i] = rgbSource ? in[i] : in[i] * 100.0;
    cmsDoTransform(t, input, output, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(src);
    cmsCloseProfile(out);
    return {output[0] / 100.0, output[1] / 100.0, output[2] / 100.0, output[3] / 100.0};
}

// Works on one server named "kv". State builds its contents, Seed writes them, Connect logs in,
// and Change edits the stored state while handles stay open, which is how a test switches a fault
// or a printer scenario half-way.
class VerifyTest : public SimRootTest
{
protected:
    // Describes a server with one user, three profiles and one finished customer job. It stays in
    // memory until Seed writes it, so a test can adjust it first.
    ambrel::ServerState State()
    {
        ambrel::ServerState state = BasicState();
        ambrel::SetUserPassword(state, "anna", kPassword);
        state.serverName = "Halvo-7";
        state.serverVersion = "2.1";
        state.printerModel = "Press 9000";
        state.internalAddress = "10.0.0.7";
        auto profile = [](const std::string &id, int type, const std::string &path,
                          const std::string &description) {
            ambrel::ServerProfile p;
            p.id = id;
            p.type = type;
            p.fileName = fs::path(path).filename().string();
            p.bytes = ReadBytes(path);
            p.descriptions[""] = description;
            return p;
        };
        state.profiles = {profile("OUT1", 3, kOutputProfile, "Press Output"),
                          profile("SIM1", 2, kSimulationProfile, "Fogra 28"),
                          profile("RGB1", 1, kRgbProfile, "House RGB")};
        ambrel::ServerJob job;
        job.id = "7";
        job.name = "customer";
        job.status = "done spooling";
        job.attributes = {{"KVOutProfile", "%OUT1"}, {"title", "Brochure"}, {"pdl", "pdf"}};
        state.jobs = {job};
        // Follows the seeded job "7", so the first new job does not meet a number already in use.
        state.nextJobNumber = 8;
        return state;
    }
    // A fatal assertion in a helper ends the helper and not the calling test, so a failed seed
    // shows up again in the calls that follow.
    void Seed(const ambrel::ServerState &state)
    {
        ASSERT_TRUE(ambrel::SeedServer("kv", state));
    }
    // Reads the stored state, lets the caller edit it and writes all of it back. Jobs made by
    // earlier calls are kept because the edit starts from what is on disk. There is no lock around
    // the two steps, so use it only while no other client is writing.
    void Change(const std::function<void(ambrel::ServerState &)> &change)
    {
        auto state = ambrel::ReadServer("kv");
        ASSERT_TRUE(state);
        change(*state);
        ASSERT_TRUE(ambrel::SeedServer("kv", *state));
    }
    // Successful handles are remembered for TearDown. A caller that expects a failure passes
    // `result` to see the code, and the handle is then returned as the call left it.
    KVTM_Handle Connect(const char *server = "kv", const std::string &user = "anna",
                        const std::string &password = kPassword, int *result = nullptr)
    {
        KVTM_Handle handle = nullptr;
        int rc = INIT_connectUTF8(server, user.c_str(), password.c_str(), 0, 0, "trpc", -1, -1,
                                  -1, 1, 0, &handle, 0);
        if (result)
            *result = rc;
        if (rc == AMBREL_OK)
            handles_.push_back(handle);
        return handle;
    }
    // Logs out while the simulation root still exists, and only then lets the base class delete
    // it.
    void TearDown() override
    {
        for (KVTM_Handle h : handles_)
            INIT_disconnect(h, nullptr);
        SimRootTest::TearDown();
    }
    // Copies the name into a string and hands the library's memory back, so callers have nothing
    // to free.
    static std::string Name(int result)
    {
        char *name = ambrel_getResultName(result);
        std::string text = name ? name : "";
        ambrel_free(name);
        return text;
    }
    // Turns any failure into "<missing>", not only an absent attribute. A test that needs the
    // exact code calls JOBM_getJobAttribute itself.
    static std::string Attribute(JOBM_Session s, const std::string &job, const char *key)
    {
        char *value = nullptr;
        if (JOBM_getJobAttribute(s, job.c_str(), key, &value, 0) != AMBREL_OK)
            return "<missing>";
        std::string text = value;
        ambrel_free(value);
        return text;
    }
    // Prints `bytes` as a new "print" job with the given attributes;
    // answers its id.
    std::string Print(KVTM_Handle h, const std::string &name, const std::string &bytes,
                      const std::map<std::string, std::string> &attributes)
    {
        // The order matters: the job id comes from the open download, the attributes are set on
        // that id, and only then is the data sent. The settings are therefore stored before the
        // job has anything to print.
        DL_Session dl = nullptr;
        EXPECT_EQ(DL_openSession(h, "print", name.c_str(), "anna", &dl, 0), AMBREL_OK);
        char id[AMBREL_WORK_JOB_ID_SIZE] = {};
        EXPECT_EQ(DL_getJobID(dl, id, 0), AMBREL_OK);
        JOBM_Session jobs = nullptr;
        EXPECT_EQ(JOBM_openSession(h, &jobs, 0), AMBREL_OK);
        for (const auto &[key, value] : attributes)
            EXPECT_EQ(JOBM_setJobAttribute(jobs, id, key.c_str(), value.c_str(), 0), AMBREL_OK);
        JOBM_closeSession(jobs, 0);
        EXPECT_EQ(DL_writeBuffer(dl, bytes.data(), static_cast<int>(bytes.size()), 0), AMBREL_OK);
        EXPECT_EQ(DL_closeSession(dl, 0), AMBREL_OK);
        return id;
    }
    // Ids of the jobs with a name, in creation order.
    static std::vector<std::string> JobsNamed(const std::string &name)
    {
        // Needs a readable "kv" state. Names may repeat, so a caller that wants the newest job of
        // a name takes the last id.
        std::vector<std::string> ids;
        const auto state = ambrel::ReadServer("kv");
        for (const auto &j : state->jobs)
            if (j.name == name)
                ids.push_back(j.id);
        return ids;
    }
    // Logins that TearDown still has to end. A test that logs one out itself takes it from this
    // list.
    std::vector<KVTM_Handle> handles_;
};

// The rows give exact codes for good and bad logins, with and without the byte-order mark. An
// unknown host and a name with a path in it give the same code.
TEST_F(VerifyTest, LoginResultsHaveNamesAndNoPasswordIsLogged)
{
    Seed(State());
    struct Case {
        const char *server;
        std::string user, password;
        int result;
        const char *name;
    } cases[] = {
        {"kv", "anna", kPassword, AMBREL_OK, "AMBREL_OK"},
        {"kv", std::string(kBom) + "anna", std::string(kBom) + kPassword, AMBREL_OK, "AMBREL_OK"},
        {"kv", "anna", "wrong", -2, "refused login"},
        {"kv", "bert", kPassword, -2, "refused login"},
        {"kv", "anna", "", -2, "refused login"},
        {"nosuchhost", "anna", kPassword, -9, "AMBREL_E_UNKNOWN_HOST"},
        {"../kv", "anna", kPassword, -9, "AMBREL_E_UNKNOWN_HOST"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.server) + " " + c.user + " " + c.password);
        int rc = 0;
        KVTM_Handle h = Connect(c.server, c.user, c.password, &rc);
        EXPECT_EQ(rc, c.result);
        // Only a part of the name is compared, since the library may put more text around it.
        EXPECT_NE(Name(rc).find(c.name), std::string::npos) << Name(rc);
        EXPECT_EQ(h != nullptr, c.result == AMBREL_OK);
        if (h) {
            EXPECT_EQ(INIT_handleIsValid(h, 0), AMBREL_OK);
            EXPECT_EQ(INIT_serverIsReady(h, 0), AMBREL_OK);
            // A colour session with the login's user and password (with the
            // byte-order mark, as the program passes them).
            COLR_Session colr = nullptr;
            EXPECT_EQ(COLR_openSession(h, "Press1", "ICCM", "ADMIN", "en_US",
                                       (std::string(kBom) + "anna").c_str(),
                                       (std::string(kBom) + kPassword).c_str(), &colr, 0),
                      AMBREL_OK);
            COLR_closeSession(colr, nullptr);
        }
    }
    // A code the library has no entry for still gets a text, and that text starts with the
    // expected word.
    EXPECT_EQ(Name(-12345).find("AMBREL_E_UNKNOWN"), 0u);
    EXPECT_EQ(JoinedLog().find(kPassword), std::string::npos);
    EXPECT_NE(JoinedLog().find("INIT_connectUTF8(\"kv\", \"anna\", ***"), std::string::npos);
    EXPECT_FALSE(AnyFileContains(kPassword));

    // Logged out: the handle is no longer valid.
    KVTM_Handle h = handles_.front();
    // Taken off the list before the manual logout, so TearDown does not end the same login a
    // second time.
    handles_.erase(handles_.begin());
    EXPECT_EQ(INIT_disconnect(h, nullptr), AMBREL_OK);
    EXPECT_EQ(INIT_handleIsValid(h, 0), AMBREL_E_HANDLE);
    // Login still succeeds on a server that is not ready; only the readiness call reports it.
    Change([](ambrel::ServerState &s) { s.ready = false; });
    EXPECT_EQ(INIT_serverIsReady(Connect(), 0), AMBREL_E_NOT_READY);
}

TEST_F(VerifyTest, JobActionsMakeTheJobsTheProgramExpects)
{
    Seed(State());
    KVTM_Handle h = Connect();
    JOBM_Session jobs = nullptr;
    ASSERT_EQ(JOBM_openSession(h, &jobs, 0), AMBREL_OK);
    struct Case {
        int action;
        const char *from;
        bool newJob;
        const char *status; // of the new job, or of the job itself
    } cases[] = {
        {3, "7", true, "done ripping"},
        {0, "7", true, "done spooling"},
        {5, "7", false, "done ripping"},
        {2, "7", false, "cancelled"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        if (c.newJob) {
            char id[AMBREL_WORK_JOB_ID_SIZE] = {};
            ASSERT_EQ(JOBM_performActionAndWaitForNewJobID(jobs, c.action, c.from, id, 0),
                      AMBREL_OK);
            EXPECT_NE(std::string(id), c.from);
            EXPECT_LT(std::strlen(id), 16u);
            EXPECT_EQ(Attribute(jobs, id, "status"), c.status);
            EXPECT_EQ(Attribute(jobs, id, "parent job ID"), c.from);
            // The title belongs to the customer job, so finding it on the new job shows that
            // attributes are copied along.
            EXPECT_EQ(Attribute(jobs, id, "title"), "Brochure");
            // Only the processed copy carries a page-manager ticket.
            EXPECT_EQ(Attribute(jobs, id, "VDR ID") != "<missing>", c.action == 3);
        } else {
            ASSERT_EQ(JOBM_performActionForSingleJob(jobs, c.action, c.from, 0), AMBREL_OK);
            EXPECT_EQ(Attribute(jobs, c.from, "status"), c.status);
        }
    }
    char id[AMBREL_WORK_JOB_ID_SIZE] = {};
    // Each call accepts only its own actions: 4 is refused for a single job, and 5 makes no new
    // job, so the call that waits for one refuses it. An unknown job number gives a different code
    // from an unknown action.
    EXPECT_EQ(JOBM_performActionForSingleJob(jobs, 4, "7", 0), AMBREL_E_ARGUMENT);
    EXPECT_EQ(JOBM_performActionAndWaitForNewJobID(jobs, 5, "7", id, 0), AMBREL_E_ARGUMENT);
    EXPECT_EQ(JOBM_performActionAndWaitForNewJobID(jobs, 3, "404", id, 0), AMBREL_E_NOT_FOUND);
    JOBM_closeSession(jobs, 0);
}

// An id of 64 characters needs 65 bytes with its terminator, one more than the short buffer has.
// The library must report that instead of cutting the id, since a cut id could name another job.
TEST_F(VerifyTest, IdsThatDoNotFitSixtyFourBytesAreRefusedNotTruncated)
{
    ambrel::ServerState state = State();
    state.faults.jobIdLength = 64;
    Seed(state);
    KVTM_Handle h = Connect();
    JOBM_Session jobs = nullptr;
    ASSERT_EQ(JOBM_openSession(h, &jobs, 0), AMBREL_OK);
    for (int action : {0, 3}) {
        // The buffer is larger than the library is told to expect and filled with 'x', so a write
        // would show in the first byte.
        char id[AMBREL_WORK_JOB_ID_SIZE + 8];
        std::memset(id, 'x', sizeof id);
        EXPECT_EQ(JOBM_performActionAndWaitForNewJobID(jobs, action, "7", id, 0),
                  AMBREL_E_ID_TOO_LONG);
        EXPECT_EQ(id[0], 'x'); // nothing written
    }
    // The refusal has to come before the job is stored; otherwise the server would hold a job
    // whose id the caller was not told.
    EXPECT_EQ(ambrel::ReadServer("kv")->jobs.size(), 1u); // no job made
    DL_Session dl = nullptr;
    ASSERT_EQ(DL_openSession(h, "print", "page", "anna", &dl, 0), AMBREL_OK);
    char id[AMBREL_WORK_JOB_ID_SIZE + 8];
    std::memset(id, 'x', sizeof id);
    EXPECT_EQ(DL_getJobID(dl, id, 0), AMBREL_E_ID_TOO_LONG);
    EXPECT_EQ(id[0], 'x');
    DL_cancel(dl, 0);
    DL_closeSession(dl, 0);
    // The matching program's downloads keep their 128-byte ids.
    ASSERT_EQ(DL_openSession(h, "hold", "page", "anna", &dl, 0), AMBREL_OK);
    // A "hold" download takes the larger buffer, so the same 64-character id that failed for
    // "print" is delivered whole here.
    char longId[AMBREL_JOB_ID_SIZE] = {};
    EXPECT_EQ(DL_getJobID(dl, longId, 0), AMBREL_OK);
    EXPECT_EQ(std::strlen(longId), 64u);
    DL_closeSession(dl, 0);

    // 63 characters fit.
    Change([](ambrel::ServerState &s) { s.faults.jobIdLength = 63; });
    char fits[AMBREL_WORK_JOB_ID_SIZE];
    ASSERT_EQ(JOBM_performActionAndWaitForNewJobID(jobs, 0, "7", fits, 0), AMBREL_OK);
    EXPECT_EQ(std::strlen(fits), 63u);
    JOBM_closeSession(jobs, 0);
}

TEST_F(VerifyTest, JobAndTicketNumbersStartAgainAtOneAndPassOverThoseInUse)
{
    ambrel::ServerState state = State();
    // The copy with id "1" and ticket 1 occupy the first numbers after the wrap, so a counter that
    // merely starts again would hit both.
    ambrel::ServerJob one = state.jobs[0];
    one.id = "1";
    state.jobs.push_back(one);
    state.tickets[1].strings["VelmarState"] = "kept";
    state.nextJobNumber = INT_MAX;
    state.nextTicketNumber = INT_MAX;
    Seed(state);
    KVTM_Handle h = Connect();
    JOBM_Session jobs = nullptr;
    ASSERT_EQ(JOBM_openSession(h, &jobs, 0), AMBREL_OK);
    // Action 3 makes a job and a ticket: the last numbers, then the first
    // free ones after the wrap (1 is taken by a job and by a ticket).
    struct Made {
        const char *job;
        const char *ticket;
    };
    // With both counters at INT_MAX, the first round uses 2147483647. The second would get 1,
    // finds it taken and moves on to 2, for the job and for the ticket alike.
    for (const Made &expected : {Made{"2147483647", "2147483647"}, Made{"2", "2"}}) {
        char id[AMBREL_WORK_JOB_ID_SIZE] = {};
        ASSERT_EQ(JOBM_performActionAndWaitForNewJobID(jobs, 3, "7", id, 0), AMBREL_OK);
        EXPECT_STREQ(id, expected.job);
        EXPECT_EQ(Attribute(jobs, id, "VDR ID"), expected.ticket);
    }
    // Ticket 1 still holds its text, so the search passed over it and did not replace it.
    EXPECT_EQ(ambrel::ReadServer("kv")->tickets.at(1).strings.at("VelmarState"), "kept");
    DL_Session dl = nullptr;
    ASSERT_EQ(DL_openSession(h, "print", "page", "anna", &dl, 0), AMBREL_OK);
    char printed[AMBREL_WORK_JOB_ID_SIZE] = {};
    EXPECT_EQ(DL_getJobID(dl, printed, 0), AMBREL_OK);
    EXPECT_STREQ(printed, "3");
    DL_cancel(dl, 0);
    DL_closeSession(dl, 0);
    auto stored = ambrel::ReadServer("kv");
    // Jobs used 2 and then 3 for the download, so 4 is next. The download took no ticket, so the
    // ticket counter stands at 3.
    EXPECT_EQ(stored->nextJobNumber, 4);
    EXPECT_EQ(stored->nextTicketNumber, 3);

    // A counter stored below the range starts at 1 and passes over 1 to 3.
    Change([](ambrel::ServerState &s) { s.nextJobNumber = INT_MIN; });
    char id[AMBREL_WORK_JOB_ID_SIZE] = {};
    ASSERT_EQ(JOBM_performActionAndWaitForNewJobID(jobs, 0, "7", id, 0), AMBREL_OK);
    EXPECT_STREQ(id, "4");

    // Ids cut to one digit by the fault: ten of them, all in use. The
    // action is refused and makes no job; the counter never overflows.
    Change([](ambrel::ServerState &s) {
        s.faults.jobIdLength = 1;
        // Starting three below the maximum brings a search that counts upwards to the wrap within
        // a few steps.
        s.nextJobNumber = INT_MAX - 3;
        // Keeps only the first job and then adds ten, one for each digit, so every one-character
        // id is taken.
        s.jobs.resize(1);
        for (char digit = '0'; digit <= '9'; ++digit) {
            ambrel::ServerJob job = s.jobs[0];
            job.id = std::string(1, digit);
            s.jobs.push_back(job);
        }
    });
    EXPECT_EQ(JOBM_performActionAndWaitForNewJobID(jobs, 0, "7", id, 0), AMBREL_E_REFUSED);
    // Eleven jobs are the one kept by the resize and the ten added, so the refused action stored
    // nothing.
    EXPECT_EQ(ambrel::ReadServer("kv")->jobs.size(), 11u);
    JOBM_closeSession(jobs, 0);
}

TEST_F(VerifyTest, AttributeDefaultsFlagsAndTheStarEntry)
{
    ambrel::ServerState state = State();
    // The number beside each value is its flag word. Bit 1 is tested on "*" and bit 2 on "SIM1",
    // and the order given here is the order the call must return.
    state.attributeValues["KVSimulation"] = {{"SIMNONE", 0}, {"*", 1}, {"SIM1", 2}};
    state.attributeValues["KVDuplex"] = {{"None", 2}, {"Long", 0}};
    state.attributeEntries["KVSimulation"] = {
        {"*", {{"label", "Job default"}, {"default", "SIM1"}}, 0}, {"SIMNONE", {}, 0}};
    state.readOnlyAttributes = {"OrigTitle"};
    state.jobs[0].attributes["OrigTitle"] = "b.pdf";
    Seed(state);
    KVTM_Handle h = Connect();
    ATTR_Session attr = nullptr;
    ASSERT_EQ(ATTR_openSession(h, &attr, 0), AMBREL_OK);
    char **values = nullptr;
    int *flags = nullptr;
    int count = 0;
    ASSERT_EQ(ATTR_getAttributeValues(attr, 0, "KVSimulation", &values, &flags, &count, 0),
              AMBREL_OK);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(values[1], "*");
    EXPECT_EQ(flags[1] & 1, 1);
    EXPECT_EQ(flags[2] & 2, 2);
    // Values and flags are separate allocations, and each takes one ambrel_free.
    ambrel_free(values);
    ambrel_free(flags);
    ATTR_ValueEntry *entries = nullptr;
    ASSERT_EQ(ATTR_getAttributeValuesEx(attr, 0, "KVSimulation", &entries, &flags, &count, 0),
              AMBREL_OK);
    ASSERT_EQ(count, 2);
    // The "*" entry carries its real default as a name and value pair, here "SIM1", while an entry
    // without extra pairs reports a count of 0.
    EXPECT_STREQ(entries[0].name, "*");
    ASSERT_EQ(entries[0].count, 2);
    EXPECT_STREQ(entries[0].values[1].name, "default");
    EXPECT_STREQ(entries[0].values[1].value, "SIM1");
    EXPECT_EQ(entries[1].count, 0);
    ambrel_free(entries);
    ambrel_free(flags);
    EXPECT_EQ(ATTR_getAttributeValues(attr, 0, "NoSuchKey", &values, &flags, &count, 0),
              AMBREL_E_NOT_FOUND);
    EXPECT_EQ(ATTR_closeSession(attr, 0), AMBREL_OK);
    // Closing an attribute session twice is refused, so a stale session is recognised.
    EXPECT_EQ(ATTR_closeSession(attr, 0), AMBREL_E_HANDLE);

    // The asynchronous attribute list: read-only attributes are flagged.
    JOBM_Session jobs = nullptr;
    ASSERT_EQ(JOBM_openSession(h, &jobs, 0), AMBREL_OK);
    AmbrelAttributes list{};
    NB_Ticket ticket{};
    // The call returns before the list is filled. `list` and `ticket` must stay alive until the
    // ticket is finished, which is why NB_block comes before any look at the list.
    ASSERT_EQ(JOBM_getJobAttributesEx(jobs, "7", "command", &list, &ticket), AMBREL_OK);
    ASSERT_EQ(NB_block(&ticket), AMBREL_OK);
    // Flags are looked up by key, so the check does not depend on the order of the list. at()
    // throws if an expected attribute is absent, which fails the test.
    std::map<std::string, int> flagOf;
    for (int i = 0; i < list.count; ++i)
        flagOf[list.keys[i]] = list.flags[i];
    EXPECT_NE(flagOf.at("status"), 0);
    EXPECT_NE(flagOf.at("OrigTitle"), 0);
    EXPECT_EQ(flagOf.at("KVOutProfile"), 0);
    EXPECT_EQ(flagOf.at("title"), 0);
    NB_destroy(&ticket);
    freeAmbrelAttributes(&list);
    // Freeing also resets the count, so the structure does not look filled afterwards.
    EXPECT_EQ(list.count, 0);
    JOBM_closeSession(jobs, 0);
}

// A callback may be registered before the request finishes or after it. The first round delays the
// attributes by 150 ms to be early, and the second waits for completion to be late.
TEST_F(VerifyTest, TheCallbackRunsOnceOnALibraryThreadInBothOrders)
{
    for (bool registerFirst : {true, false}) {
        SCOPED_TRACE(registerFirst);
        ambrel::ServerState state = State();
        state.attributeDelayMs = registerFirst ? 150 : 0;
        Seed(state);
        KVTM_Handle h = Connect();
        JOBM_Session jobs = nullptr;
        ASSERT_EQ(JOBM_openSession(h, &jobs, 0), AMBREL_OK);
        // Shared between this thread and the library's. countAtCall starts at -1, so a callback
        // that did not run differs from one that saw an empty list.
        struct Seen {
            std::atomic<int> calls{0};
            std::thread::id thread;
            AmbrelAttributes *list = nullptr;
            std::atomic<int> countAtCall{-1};
        } seen;
        AmbrelAttributes list{};
        seen.list = &list;
        NB_Ticket ticket{};
        ASSERT_EQ(JOBM_getJobAttributesEx(jobs, "7", "command", &list, &ticket), AMBREL_OK);
        int status = -1;
        if (registerFirst) {
            // Confirms that the request is still open; without this the early case could silently
            // turn into the late one.
            ASSERT_EQ(NB_checkTicket(&ticket, nullptr, 0, &status), AMBREL_OK);
            EXPECT_EQ(status, AMBREL_TICKET_PENDING);
        } else {
            ASSERT_EQ(NB_block(&ticket), AMBREL_OK);
        }
        auto callback = [](void *context) {
            auto *s = static_cast<Seen *>(context);
            s->thread = std::this_thread::get_id();
            s->countAtCall = s->list->count;
            // The counter goes up last. The waiting thread reads the other members only after it
            // sees the count, and the atomic increment makes the earlier writes visible to it.
            ++s->calls;
        };
        ASSERT_EQ(NB_registerCallback(&ticket, &seen, callback), AMBREL_OK);
        // Waits up to two seconds for the first call. The further 100 ms give a mistaken second
        // call time to show.
        for (int i = 0; i < 200 && seen.calls == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(seen.calls, 1);
        EXPECT_NE(seen.thread, std::this_thread::get_id());
        EXPECT_GT(seen.countAtCall, 3); // the list was complete when it ran
        ASSERT_EQ(NB_checkTicket(&ticket, nullptr, 0, &status), AMBREL_OK);
        EXPECT_EQ(status, 0);
        // A second registration after the callback ran calls nothing.
        EXPECT_EQ(NB_registerCallback(&ticket, &seen, callback), AMBREL_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(seen.calls, 1);
        NB_destroy(&ticket);
        freeAmbrelAttributes(&list);
        JOBM_closeSession(jobs, 0);
    }
}

TEST_F(VerifyTest, LocalisedStringsTicketsPaperCataloguePpdAndServerInfo)
{
    ambrel::ServerState state = State();
    state.localised["de"] = {{"Plain", "Normalpapier"}};
    state.localised["en"] = {{"Plain", "Plain paper"}};
    // Another entry stands before output_profile, so the text read back later can be searched with
    // a leading comma. The goal data is laid out the same way, with a line before MEASDSC.
    state.processedVelmarState = "a=1,output_profile=Press Gloss,calibration_datetime=2026-12-01 "
                                 "10:00,z=2,";
    state.processedGoalData = "NAME=x\nMEASDSC=Gloss calibration\nOTHER=y\n";
    state.paperCatalog[12] = {{"FrontColorProfile", "P1"}, {"BackColorProfile", "P1"}};
    state.paperCatalog[13] = {{"FrontColorProfile", "P1"}, {"BackColorProfile", "P2"}};
    state.ppds["en_US"] = "*PPD-Adobe: \"4.3\"\n*ShortNickName: \"Halvo Press 9000\"\n"
                          "*PaperDimension A4/A4: \"595 842\"\n";
    Seed(state);
    KVTM_Handle h = Connect();

    struct Loc {
        const char *language;
        int result;
        const char *text;
    } languages[] = {{"en", AMBREL_OK, "Plain paper"},
                     {"de", AMBREL_OK, "Normalpapier"},
                     {"fr", AMBREL_OK, nullptr}, // known language without a table
                     {"xx", AMBREL_E_NOT_FOUND, nullptr}};
    // Opening and looking up fail separately: "fr" opens but has no text for the key, while "xx"
    // is already refused at opening and leaves no session to close.
    for (const Loc &l : languages) {
        SCOPED_TRACE(l.language);
        LOCL_Session locl = nullptr;
        ASSERT_EQ(LOCL_openSession(h, 0, l.language, "UTF8", &locl, 0), l.result);
        if (l.result != AMBREL_OK)
            continue;
        char *text = nullptr;
        const int rc = LOCL_getStringWithContext(locl, 0, "Plain", &text, 0);
        if (l.text) {
            ASSERT_EQ(rc, AMBREL_OK);
            EXPECT_STREQ(text, l.text);
        } else {
            EXPECT_EQ(rc, AMBREL_E_NOT_FOUND);
        }
        ambrel_free(text);
        EXPECT_EQ(LOCL_closeSession(locl, 0), AMBREL_OK);
    }

    // The processed copy's ticket as the program reads it.
    JOBM_Session jobs = nullptr;
    ASSERT_EQ(JOBM_openSession(h, &jobs, 0), AMBREL_OK);
    char id[AMBREL_WORK_JOB_ID_SIZE] = {};
    ASSERT_EQ(JOBM_performActionAndWaitForNewJobID(jobs, 3, "7", id, 0), AMBREL_OK);
    // The new job's "VDR ID" attribute is the number of its ticket, and both ticket calls below
    // take it.
    const int vdr = std::atoi(Attribute(jobs, id, "VDR ID").c_str());
    const char *keys[] = {"VelmarState"};
    char **strings = nullptr;
    int count = 1;
    ASSERT_EQ(PAGEMAN_GetStringsFromTicket(h, vdr, 2, 1, keys, &strings, &count, 0), AMBREL_OK);
    ASSERT_EQ(count, 1);
    // The leading comma makes sure that a whole key is found and not the tail of a longer one.
    EXPECT_NE(std::string(strings[0]).find(",output_profile=Press Gloss,calibration_datetime="),
              std::string::npos);
    freeStringList(strings, count);
    char *data = nullptr;
    int length = 0;
    ASSERT_EQ(PAGEMAN_GetDataFromTicket(h, vdr, 2, 1, "CalibMGoalData", &data, &length, 0),
              AMBREL_OK);
    // The string is built from pointer and length, so the check does not rely on a terminator.
    EXPECT_NE(std::string(data, length).find("\nMEASDSC=Gloss calibration\n"), std::string::npos);
    ambrel_free(data);
    JOBM_closeSession(jobs, 0);

    // Paper catalogue: front and back profiles.
    auto value = [&](int mid, const char *key) {
        char *v = nullptr;
        if (PCAT_getInternalValueForMID(h, mid, key, &v, 0) != AMBREL_OK)
            return std::string("<missing>");
        std::string text = v;
        ambrel_free(v);
        return text;
    };
    // Paper 12 has the same profile on both sides and paper 13 has two, so a lookup that ignored
    // the side would fail on 13.
    EXPECT_EQ(value(12, "FrontColorProfile"), value(12, "BackColorProfile"));
    EXPECT_NE(value(13, "FrontColorProfile"), value(13, "BackColorProfile"));
    EXPECT_EQ(value(99, "FrontColorProfile"), "<missing>");

    // The PPD the program downloads.
    const std::string ppd = root_ + "/Server_PPD.ppd";
    ASSERT_EQ(KVTM_getPPDEx(h, 0, "pdf", "en_US", ppd.c_str(), 0), AMBREL_OK);
    const std::string text = ReadText(ppd);
    EXPECT_NE(text.find("*ShortNickName: \"Halvo Press 9000\""), std::string::npos);
    EXPECT_NE(text.find("*PaperDimension A4/A4: \"595 842\""), std::string::npos);

    SERVER_Info info;
    // Filling the structure with non-zero bytes first means that the texts compared below, and
    // their terminators, must have been written by the call.
    std::memset(&info, 0x7f, sizeof info);
    ASSERT_EQ(SERVER_getInfo(h, &info, 0), AMBREL_OK);
    EXPECT_STREQ(info.serverName, "Halvo-7");
    EXPECT_STREQ(info.version, "2.1");
    EXPECT_STREQ(info.model, "Press 9000");
    EXPECT_EQ(SERVER_getInfo(h, nullptr, 0), AMBREL_E_ARGUMENT);
}

TEST_F(VerifyTest, ProfilesReadBackByteIdenticalAndDescriptionsMapWithTheBom)
{
    Seed(State());
    KVTM_Handle h = Connect();
    COLR_Session colr = nullptr;
    ASSERT_EQ(COLR_openSession(h, "Press1", "ICCM", "ADMIN", "en_US", "anna", kPassword, &colr, 0),
              AMBREL_OK);
    const auto expected = ReadBytes(kOutputProfile);
    // The percent sign in front of the id is optional, and a byte-order mark before it is ignored;
    // all three spellings have to open the same profile.
    for (const std::string &name : {std::string("%OUT1"), std::string("OUT1"), std::string(kBom) + "%OUT1"}) {
        SCOPED_TRACE(name);
        ICCM_Profile p{};
        ASSERT_EQ(ICCM_openProfile(colr, name.c_str(), 1, &p, 0), AMBREL_OK);
        EXPECT_NE(p.word2, 0);
        std::vector<std::uint8_t> got(4);
        int n = 4;
        ASSERT_EQ(ICCM_readProfile(&p, got.data(), &n, 0), AMBREL_OK);
        ASSERT_EQ(n, 4);
        // An ICC profile starts with its own size as four bytes, highest first: 0, 0, 2, 0 means
        // 512. Reading these four first tells how large the buffer must be.
        const std::uint32_t size = (got[0] << 24) | (got[1] << 16) | (got[2] << 8) | got[3];
        got.resize(size);
        size_t at = 4;
        // `n` goes in as the room left and comes back as the bytes delivered, so short reads are
        // continued where they stopped. The check for more than zero keeps the loop from running
        // for ever.
        while (at < size) {
            n = static_cast<int>(size - at);
            ASSERT_EQ(ICCM_readProfile(&p, got.data() + at, &n, 0), AMBREL_OK);
            ASSERT_GT(n, 0);
            at += static_cast<size_t>(n);
        }
        EXPECT_EQ(got, expected);
        n = 16;
        // At the end of the profile a read reports a code of its own and sets the length to 0.
        // After closing, the same structure is refused as a handle.
        EXPECT_EQ(ICCM_readProfile(&p, got.data(), &n, 0), AMBREL_E_SHORT_READ);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(ICCM_closeProfile(&p, nullptr, 0), AMBREL_OK);
        EXPECT_EQ(ICCM_readProfile(&p, got.data(), &n, 0), AMBREL_E_HANDLE);
    }
    ICCM_Profile missing{};
    EXPECT_EQ(ICCM_openProfile(colr, "%NOPE", 1, &missing, 0), AMBREL_E_NOT_FOUND);

    char *key = nullptr;
    ASSERT_EQ(ICCM_mapDescriptionToProfile(colr, (std::string(kBom) + "Fogra 28").c_str(), &key, 0),
              AMBREL_OK);
    // The answer is the id with the percent sign, the form that ICCM_openProfile and the job
    // attributes take.
    EXPECT_STREQ(key, "%SIM1");
    ambrel_free(key);
    COLR_closeSession(colr, nullptr);
}

// Each print uses its own job name, because ReadSheet finds a sheet by server and job name.
TEST_F(VerifyTest, ChartPagesPrintWithTheJobsSettings)
{
    Seed(State());
    KVTM_Handle h = Connect();
    const auto values = ChartValues();
    const std::string page = WriteChartPage(root_ + "/page.pdf", values);
    const std::string bytes = ReadText(page);
    // The page has to carry its content uncompressed, and the search for the filter name stops the
    // test if WriteChartPage ever changes that.
    ASSERT_EQ(bytes.find("FlateDecode"), std::string::npos);

    // SIMNONE: the page's CMYK is the device CMYK.
    Print(h, "KLP_Page_A", bytes, {{"KVSimulation", "SIMNONE"}, {"KVOutProfile", "%OUT1"}});
    auto sheet = ambrel::ReadSheet("kv", "KLP_Page_A");
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->patches.size(), 46u); // the text object is no patch
    for (size_t i = 0; i < 46; ++i)
        for (int c = 0; c < 4; ++c) {
            // `page` holds the colour as the document gives it and `device` the colour after
            // conversion. With no simulation the two must agree.
            EXPECT_NEAR(sheet->patches[i].page[c], values[i][c], 1e-6) << i;
            EXPECT_NEAR(sheet->patches[i].device[c], values[i][c], 1e-6) << i;
        }

    // A simulation profile: simulation -> output as Little CMS computes it.
    Print(h, "KLP_Page_B", bytes, {{"KVSimulation", "%SIM1"}, {"KVOutProfile", "%OUT1"}});
    sheet = ambrel::ReadSheet("kv", "KLP_Page_B");
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->patches.size(), 46u);
    double worst = 0;
    for (size_t i = 0; i < 46; ++i) {
        // The reference works from the original patch values, so an error in reading the page
        // would show here as well as one in the conversion.
        const auto oracle = LcmsToOutput(kSimulationProfile, values[i].data(), false);
        for (int c = 0; c < 4; ++c)
            worst = std::max(worst, std::fabs(sheet->patches[i].device[c] - oracle[c]));
    }
    // The largest deviation over all patches and inks may be two steps of an 8-bit scale, about
    // 0.0078.
    EXPECT_LE(worst, 2.0 / 255.0);

    // A simulation the server does not hold is not applied: CMYK passes
    // through. One it holds but cannot open fails the job.
    Print(h, "KLP_Page_E", bytes, {{"KVSimulation", "%GONE"}, {"KVOutProfile", "%OUT1"}});
    sheet = ambrel::ReadSheet("kv", "KLP_Page_E");
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->patches.size(), 46u);
    for (size_t i = 0; i < 46; ++i)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(sheet->patches[i].device[c], values[i][c], 1e-6) << i;
    Change([](ambrel::ServerState &s) {
        ambrel::ServerProfile broken;
        broken.id = "BAD1";
        broken.type = 2;
        // 200 bytes are more than the 128 of an ICC header, so the profile fails by its content
        // and not by being too short for one.
        broken.bytes.assign(200, 'x');
        s.profiles.push_back(broken);
    });
    {
        const std::string id = Print(h, "KLP_Page_F", bytes, {{"KVSimulation", "%BAD1"}, {"KVOutProfile", "%OUT1"}});
        JOBM_Session jobs = nullptr;
        ASSERT_EQ(JOBM_openSession(h, &jobs, 0), AMBREL_OK);
        EXPECT_EQ(Attribute(jobs, id, "status"), "error");
        JOBM_closeSession(jobs, 0);
        // The failed job leaves no sheet, so a caller cannot mistake an earlier or half-made
        // result for this one.
        EXPECT_FALSE(ambrel::ReadSheet("kv", "KLP_Page_F"));
    }

    // RGB goes from the "KVRGBOverride" source to the output profile.
    const std::string rgbPage = ReadText(WriteChartPage(root_ + "/rgb.pdf", values, true));
    Print(h, "KLP_Page_C", rgbPage, {{"KVRGBOverride", "%RGB1"}, {"KVOutProfile", "%OUT1"}});
    sheet = ambrel::ReadSheet("kv", "KLP_Page_C");
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->patches.size(), 46u);
    worst = 0;
    for (size_t i = 0; i < 46; ++i) {
        // The kind records the page's RGB colour operator, which shows that the patch did not
        // reach the server as CMYK already.
        EXPECT_EQ(sheet->patches[i].kind, "rg");
        const auto oracle = LcmsToOutput(kRgbProfile, values[i].data(), true);
        for (int c = 0; c < 4; ++c)
            worst = std::max(worst, std::fabs(sheet->patches[i].device[c] - oracle[c]));
    }
    EXPECT_LE(worst, 3.0 / 255.0); // RGB -> CMYK inversions differ a little more

    // "has been printed?" after the delay; never in the never-printing
    // scenario.
    Change([](ambrel::ServerState &s) { s.printer.printDelayMs = 300; });
    const std::string id = Print(h, "KLP_Page_D", bytes, {{"KVSimulation", "SIMNONE"}});
    JOBM_Session jobs = nullptr;
    ASSERT_EQ(JOBM_openSession(h, &jobs, 0), AMBREL_OK);
    EXPECT_EQ(Attribute(jobs, id, "has been printed?"), "no");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(Attribute(jobs, id, "has been printed?"), "yes");
    // The same job answers "no" again once the scenario changes, so the answer is worked out from
    // the current printer settings when it is asked for.
    Change([](ambrel::ServerState &s) { s.printer.name = "never-printing"; });
    EXPECT_EQ(Attribute(jobs, id, "has been printed?"), "no");
    JOBM_closeSession(jobs, 0);
}

TEST_F(VerifyTest, TheTruePrinterFollowsItsScenario)
{
    Seed(State());
    KVTM_Handle h = Connect();
    const std::string bytes = ReadText(WriteChartPage(root_ + "/page.pdf", ChartValues()));
    // The printer scenario in force while a job is printed shapes its colours, so each change
    // comes before the print it is meant for.
    Print(h, "Good", bytes, {{"KVSimulation", "SIMNONE"}});
    Change([](ambrel::ServerState &s) { s.printer.name = "offset"; });
    Print(h, "Offset", bytes, {{"KVSimulation", "SIMNONE"}});
    Change([](ambrel::ServerState &s) { s.printer.name = "drifting"; });
    Print(h, "Straight", bytes, {{"KVSimulation", "SIMNONE"}});
    Print(h, "Rotated", bytes, {{"KVSimulation", "SIMNONE"}, {"KVUserRotate180", "True"}});
    const auto good = *ambrel::ReadSheet("kv", "Good");
    const auto offset = *ambrel::ReadSheet("kv", "Offset");
    const auto straight = *ambrel::ReadSheet("kv", "Straight");
    const auto rotated = *ambrel::ReadSheet("kv", "Rotated");
    // A default-constructed scenario supplies the offset, drift and noise the sheets are compared
    // with. That works because the tests change only the printer's name.
    const ambrel::PrinterScenario scenario;
    for (size_t i = 0; i < good.patches.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            // Noise is small and depends on the job name only.
            EXPECT_NEAR(offset.patches[i].lab[c] - good.patches[i].lab[c], scenario.offset[c],
                        2 * scenario.noise + 1e-9);
            EXPECT_NEAR(straight.patches[i].lab[c], good.patches[i].lab[c],
                        2 * scenario.noise + 1e-9);
            // The drift shows only on the rotated sheet; the one printed straight matches the good
            // printer.
            EXPECT_NEAR(rotated.patches[i].lab[c] - good.patches[i].lab[c], scenario.drift[c],
                        2 * scenario.noise + 1e-9);
        }
    EXPECT_TRUE(rotated.rotated);
    // Deterministic: the same job name prints the same colours.
    Change([](ambrel::ServerState &s) { s.printer.name = "good"; });
    Print(h, "Good", bytes, {{"KVSimulation", "SIMNONE"}});
    // `good` is a copy taken before this print, so the comparison is between two separate runs.
    EXPECT_EQ(ambrel::ReadSheet("kv", "Good")->patches, good.patches);
}

TEST_F(VerifyTest, TheProbeWritesItsResultWithTheJobsSettings)
{
    Seed(State());
    KVTM_Handle h = Connect();
    FT_Session ft = nullptr;
    ASSERT_EQ(FT_openSession(h, &ft, 0), AMBREL_OK);
    // FT_mkdir makes one level at a time, so the parents come first. The probe names the folder
    // "/scsi0/color/verifier", and file transfer reaches the same place under "/not-scsi0".
    ASSERT_EQ(FT_mkdir(ft, "/not-scsi0", 0), AMBREL_OK);
    ASSERT_EQ(FT_mkdir(ft, "/not-scsi0/color", 0), AMBREL_OK);
    ASSERT_EQ(FT_mkdir(ft, "/not-scsi0/color/verifier", 0), AMBREL_OK);
    std::vector<std::array<float, 4>> cmyk;
    std::vector<std::array<float, 3>> rgb;
    for (const auto &v : ChartValues()) {
        cmyk.push_back(v);
        // The RGB samples reuse the chart's numbers in another order, so a mix-up between the two
        // arrays would change the bytes.
        rgb.push_back({v[1], v[2], v[0]});
    }
    cmyk[0] = {1.0f, 0.7f, 0.0f, 0.5f};
    // Fetches one probe file the way the program does: open, read, close. The buffer is larger
    // than the expected 690 bytes, so a file that is too long would be noticed.
    auto result = [&](const std::string &number) {
        const std::string path = "/not-scsi0/color/verifier/" + number;
        std::vector<std::uint8_t> bytes(1000);
        int length = 1000;
        EXPECT_EQ(FT_open(ft, path.c_str(), 0), AMBREL_OK);
        EXPECT_EQ(FT_read(ft, path.c_str(), bytes.data(), 0, &length, 0), AMBREL_OK);
        FT_close(ft, path.c_str(), 0);
        bytes.resize(static_cast<size_t>(std::max(0, length)));
        return bytes;
    };
    // The cast cuts the fraction off as cvi does, so sample bytes can be compared exactly.
    auto sampleByte = [](float v) { return static_cast<int>(v * 255.0f); };

    Print(h, "Kelpin", ProbeText(cmyk, rgb, "/scsi0/color/verifier/1"),
          {{"KVSimulation", "SIMNONE"}, {"KVRGBOverride", "%RGB1"}});
    auto bytes = result("1");
    // 46 CMYK samples of 8 bytes make 368, and 46 RGB samples of 7 bytes make 322, together 690.
    ASSERT_EQ(bytes.size(), 690u);
    // The last job of that name is the one just printed, and the result stored with it must match
    // the transferred file.
    EXPECT_EQ(ambrel::ProbeResult("kv", JobsNamed("Kelpin").back()), bytes);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[1], 178); // 0.7 truncated
    for (size_t n = 0; n < 46; ++n)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(bytes[8 * n + c], sampleByte(cmyk[n][c]));
            EXPECT_EQ(bytes[8 * n + 4 + c], bytes[8 * n + c]) << n; // device = sample
        }
    for (size_t n = 0; n < 46; ++n) {
        const auto oracle = LcmsToOutput(kRgbProfile, rgb[n].data(), true);
        // RGB records begin at byte 368. Each has the three sample bytes first and the four device
        // bytes behind them.
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(bytes[368 + 7 * n + c], sampleByte(rgb[n][c]));
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(bytes[368 + 7 * n + 3 + c], oracle[c] * 255.0, 3.0 + 1.0) << n;
    }

    // The same samples with a simulation profile: the sample bytes stay, but the device bytes now
    // follow the reference conversion.
    Print(h, "Kelpin", ProbeText(cmyk, rgb, "/scsi0/color/verifier/2"),
          {{"KVSimulation", "%SIM1"}, {"KVRGBOverride", "%RGB1"}});
    bytes = result("2");
    ASSERT_EQ(bytes.size(), 690u);
    for (size_t n = 0; n < 46; ++n) {
        float sample[4];
        for (int c = 0; c < 4; ++c)
            sample[c] = std::strtof((std::to_string(cmyk[n][c])).c_str(), nullptr);
        const auto oracle = LcmsToOutput(kSimulationProfile, sample, false);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(bytes[8 * n + 4 + c], oracle[c] * 255.0, 2.0 + 1.0) << n;
    }

    // Broken probes fail the job, and the program learns it.
    const std::string good = ProbeText(cmyk, rgb, "/scsi0/color/verifier/3");
    const std::string broken[] = {
        good.substr(0, good.find("/rgbcolorsamples")),              // no RGB samples
        std::string("%!PS-Adobe-2.0") + good.substr(14),            // wrong header
        ProbeText(cmyk, rgb, "/scsi0/color/../../../escape"),       // path leaves the area
        ProbeText(cmyk, rgb, "/scsi0/color/nofolder/3"),            // folder missing
        std::string("%!PS-Adobe-3.0\n/cmykcolorsamples [ [0.1 0.2] ] def\n"),
    };
    JOBM_Session jobs = nullptr;
    ASSERT_EQ(JOBM_openSession(h, &jobs, 0), AMBREL_OK);
    for (const auto &text : broken) {
        const std::string id = Print(h, "Kelpin", text, {{"KVSimulation", "SIMNONE"}});
        EXPECT_EQ(Attribute(jobs, id, "status"), "error");
        char *value = nullptr;
        // For a failed job this question gives an error code instead of "yes" or "no", so a
        // program that waits for printing learns that it can stop.
        EXPECT_EQ(JOBM_getJobAttribute(jobs, id.c_str(), "has been printed?", &value, 0),
                  AMBREL_E_JOB_FAILED);
    }
    // Starts at 1, so the 0 checked below must come from the call.
    int exists = 1;
    EXPECT_EQ(FT_fileExists(ft, "/not-scsi0/color/verifier/3", &exists, 0), AMBREL_OK);
    EXPECT_EQ(exists, 0);
    EXPECT_FALSE(fs::exists(root_ + "/escape"));
    // A cancelled download is never printed.
    DL_Session dl = nullptr;
    ASSERT_EQ(DL_openSession(h, "print", "Kelpin", "Admin", &dl, 0), AMBREL_OK);
    char id[AMBREL_WORK_JOB_ID_SIZE];
    ASSERT_EQ(DL_getJobID(dl, id, 0), AMBREL_OK);
    // The data is complete when the download is cancelled, so a missing result file shows that the
    // cancel itself stopped the print.
    const std::string probe4 = ProbeText(cmyk, rgb, "/scsi0/color/verifier/4");
    DL_writeBuffer(dl, probe4.data(), static_cast<int>(probe4.size()), 0);
    EXPECT_EQ(DL_cancel(dl, 0), AMBREL_OK);
    EXPECT_EQ(DL_closeSession(dl, 0), AMBREL_OK);
    EXPECT_EQ(Attribute(jobs, id, "status"), "cancelled");
    EXPECT_EQ(FT_fileExists(ft, "/not-scsi0/color/verifier/4", &exists, 0), AMBREL_OK);
    EXPECT_EQ(exists, 0);
    JOBM_closeSession(jobs, 0);
    FT_closeSession(ft, 0);
}

// Covers the whole file transfer interface: refused paths first, then ordinary work with folders,
// listings and reads, and at the end a closed session.
TEST_F(VerifyTest, FileTransferStaysInsideItsArea)
{
    Seed(State());
    KVTM_Handle h = Connect();
    FT_Session ft = nullptr;
    ASSERT_EQ(FT_openSession(h, &ft, 0), AMBREL_OK);
    const std::string area = ambrel::TransferArea("kv");
    ASSERT_FALSE(area.empty());
    fs::create_directories(root_ + "/outside");
    std::ofstream(root_ + "/outside/secret") << "x";
    // The link and the file behind it exist, so refusing "/link/secret" has to come from checking
    // where the path leads and not from a missing file.
    fs::create_symlink(root_ + "/outside", area + "/link");
    const std::string local = root_ + "/local.it8";
    std::ofstream(local) << "CGATS.17\n";

    // The explicit length keeps the bytes behind the embedded NUL in the string; without it the
    // constructor would stop there.
    const std::string nul("/a\0/../../../outside", 20);
    const char *refused[] = {"../x",        "x",          "/../x",      "/a/../../x",
                             "/link/secret", "/link",      "/a\x01b",    "",
                             "/..",         "/a/b/../../.."};
    // Every path goes through five calls, because each of them must make the check for itself,
    // also those that would create or delete.
    for (const char *path : refused) {
        SCOPED_TRACE(path);
        int exists = 0;
        EXPECT_EQ(FT_fileExists(ft, path, &exists, 0), AMBREL_E_SANDBOX);
        EXPECT_EQ(FT_mkdir(ft, path, 0), AMBREL_E_SANDBOX);
        EXPECT_EQ(FT_putFile(ft, local.c_str(), path, 0), AMBREL_E_SANDBOX);
        EXPECT_EQ(FT_rmrfdir(ft, path, 0), AMBREL_E_SANDBOX);
        EXPECT_EQ(FT_delete(ft, path, 0), AMBREL_E_SANDBOX);
    }
    // A C path ends at its NUL: what follows it is never seen.
    EXPECT_EQ(FT_mkdir(ft, nul.c_str(), 0), AMBREL_OK);
    EXPECT_TRUE(fs::is_directory(area + "/a"));
    EXPECT_TRUE(fs::exists(root_ + "/outside/secret"));
    // The area's own root may not be removed, though "/" is a valid path for listing.
    EXPECT_EQ(FT_rmrfdir(ft, "/", 0), AMBREL_E_SANDBOX);
    EXPECT_TRUE(fs::exists(root_ + "/outside/secret"));

    // Listing flags, files and folders, making an existing folder.
    ASSERT_EQ(FT_mkdir(ft, "/a/20261201_1000", 0), AMBREL_OK);
    ASSERT_EQ(FT_putFile(ft, local.c_str(), "/a/cmyk.it8", 0), AMBREL_OK);
    // Upload and folder creation do not make missing parents; both answer "not found".
    EXPECT_EQ(FT_putFile(ft, local.c_str(), "/missing/cmyk.it8", 0), AMBREL_E_NOT_FOUND);
    EXPECT_EQ(FT_mkdir(ft, "/a/20261201_1000", 0), AMBREL_E_EXISTS);
    EXPECT_EQ(FT_mkdir(ft, "/x/y", 0), AMBREL_E_NOT_FOUND);
    FT_DirList list{};
    ASSERT_EQ(FT_dirList(ft, "/a", &list, 0), AMBREL_OK);
    ASSERT_EQ(list.count, 2);
    EXPECT_STREQ(list.entries[0].name, "20261201_1000");
    EXPECT_EQ(list.entries[0].flags & FT_FLAG_FOLDER, FT_FLAG_FOLDER);
    EXPECT_STREQ(list.entries[1].name, "cmyk.it8");
    EXPECT_EQ(list.entries[1].flags & FT_FLAG_FOLDER, 0);
    // "CGATS.17" and its line break make 9 bytes.
    EXPECT_EQ(list.entries[1].size, 9);
    ambrel_free(list.entries);
    // Servers can differ in how they treat a folder that already exists, and this switch selects
    // the lenient kind.
    Change([](ambrel::ServerState &s) { s.mkdirExistingSucceeds = true; });
    EXPECT_EQ(FT_mkdir(ft, "/a/20261201_1000", 0), AMBREL_OK);
    EXPECT_EQ(FT_mkdir(ft, "/a/cmyk.it8", 0), AMBREL_E_EXISTS); // a file stays a file

    // Reading needs an open file and never overruns the buffer.
    char buffer[4] = {0, 0, 0, 0x55};
    int length = 3;
    EXPECT_EQ(FT_read(ft, "/a/cmyk.it8", buffer, 0, &length, 0), AMBREL_E_HANDLE);
    ASSERT_EQ(FT_open(ft, "/a/cmyk.it8", 0), AMBREL_OK);
    ASSERT_EQ(FT_read(ft, "/a/cmyk.it8", buffer, 0, &length, 0), AMBREL_OK);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::string(buffer, 3), "CGA");
    EXPECT_EQ(buffer[3], 0x55);
    EXPECT_EQ(FT_close(ft, "/a/cmyk.it8", 0), AMBREL_OK);
    EXPECT_EQ(FT_delete(ft, "/a/cmyk.it8", 0), AMBREL_OK);
    EXPECT_EQ(FT_open(ft, "/a/cmyk.it8", 0), AMBREL_E_NOT_FOUND);
    EXPECT_EQ(FT_rmrfdir(ft, "/a", 0), AMBREL_OK);
    // The folder goes with everything in it while the area above it stays.
    EXPECT_FALSE(fs::exists(area + "/a"));
    EXPECT_TRUE(fs::exists(area));
    EXPECT_TRUE(fs::exists(root_ + "/outside/secret"));
    EXPECT_EQ(FT_closeSession(ft, 0), AMBREL_OK);
    int exists = 0;
    EXPECT_EQ(FT_fileExists(ft, "/", &exists, 0), AMBREL_E_HANDLE);
}

// An upload that cannot be stored whole on the server fails and leaves the
// server's earlier copy as it was, with no temporary file beside it; a
// local file that is not a regular file is not read.
TEST_F(VerifyTest, AFailedUploadKeepsTheServersEarlierCopy)
{
    Seed(State());
    KVTM_Handle h = Connect();
    FT_Session ft = nullptr;
    ASSERT_EQ(FT_openSession(h, &ft, 0), AMBREL_OK);
    const std::string area = ambrel::TransferArea("kv");
    ASSERT_EQ(FT_mkdir(ft, "/a", 0), AMBREL_OK);
    const std::string local = root_ + "/local.it8";
    // More than two thousand bytes make the upload clearly longer than the earlier copy, so a
    // partial write cannot look like either of them.
    std::ofstream(local) << "CGATS.17\n" << std::string(2000, 'x');
    const std::string target = area + "/a/cmyk.it8";
    // The first function puts the earlier copy in place, and the second says whether the upload
    // claimed success. The helper gets the target's path so that it can compare the file after
    // each fault.
    quillarCheckWriteFaults(
        target, [&] { std::ofstream(target, std::ios::trunc) << "earlier upload"; },
        [&] { return FT_putFile(ft, local.c_str(), "/a/cmyk.it8", 0) == AMBREL_OK; });
    // Once the faults are over the same upload must succeed and replace the earlier copy
    // completely.
    ASSERT_EQ(FT_putFile(ft, local.c_str(), "/a/cmyk.it8", 0), AMBREL_OK);
    EXPECT_EQ(ReadText(target), ReadText(local));

    const std::string fifo = root_ + "/pipe.it8";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for reading waits until a writer appears, so the upload runs in a child with
    // a deadline. The child turns the expected refusal into exit code 0.
    const int code = quillarRunInBoundedChild([&] {
        const bool refused = FT_putFile(ft, fifo.c_str(), "/a/pipe.it8", 0) == AMBREL_E_NOT_FOUND;
        return refused ? 0 : 1;
    });
    EXPECT_EQ(code, 0) << "-1: the upload waited on a named pipe";
    EXPECT_EQ(FT_closeSession(ft, 0), AMBREL_OK);
}

// Faults are stored in the server's state, so a running client meets them at its next call and
// needs no new login. The parts run in order, and each sets or clears the faults it depends on.
TEST_F(VerifyTest, FaultsAreScriptableAndShowInTheLog)
{
    Seed(State());
    KVTM_Handle h = Connect();
    COLR_Session colr = nullptr;
    ASSERT_EQ(COLR_openSession(h, "Press1", "ICCM", "ADMIN", "en_US", "anna", kPassword, &colr, 0),
              AMBREL_OK);
    // Injected results, one call at a time.
    struct Case {
        const char *function;
        int code;
        std::function<int()> call;
    } cases[] = {
        {"SERVER_getInfo", -31, [&] { SERVER_Info i; return SERVER_getInfo(h, &i, 0); }},
        {"LOCL_openSession", -32, [&] { LOCL_Session s; return LOCL_openSession(h, 0, "en", "UTF8", &s, 0); }},
        {"FT_openSession", -33, [&] { FT_Session s; return FT_openSession(h, &s, 0); }},
        {"ICCM_openProfile", -34, [&] { ICCM_Profile p; return ICCM_openProfile(colr, "%OUT1", 1, &p, 0); }},
        {"JOBM_setJobAttribute:KVDuplex", -35, [&] {
             JOBM_Session s;
             JOBM_openSession(h, &s, 0);
             int ok = JOBM_setJobAttribute(s, "7", "KVTitle", "x", 0);
             int rc = JOBM_setJobAttribute(s, "7", "KVDuplex", "x", 0);
             JOBM_closeSession(s, 0);
             return ok == AMBREL_OK ? rc : 1;
         }},
        {"DL_openSession", -36, [&] { DL_Session s; return DL_openSession(h, "print", "a", "b", &s, 0); }},
        {"LOCL_openSession:de", -37, [&] {
             LOCL_Session s;
             if (LOCL_openSession(h, 0, "en", "UTF8", &s, 0) != AMBREL_OK)
                 return 1;
             LOCL_closeSession(s, 0);
             return LOCL_openSession(h, 0, "de", "UTF8", &s, 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function);
        // Replaces the whole table, so the fault of the previous round is gone.
        Change([&](ambrel::ServerState &s) { s.faults.failCalls = {{c.function, c.code}}; });
        ambrel::ClearCallLog();
        EXPECT_EQ(c.call(), c.code);
        // The log names the function without the argument, so the part from the colon on is cut
        // off before the search.
        const std::string function = std::string(c.function).substr(0, std::string(c.function).find(':'));
        EXPECT_NE(JoinedLog().find(function + " -> fault " + std::to_string(c.code)), std::string::npos)
            << JoinedLog();
    }
    Change([](ambrel::ServerState &s) {
        s.faults.failCalls.clear();
        s.faults.delayCalls = {{"SERVER_getInfo", 120}};
    });
    ambrel::ClearCallLog();
    SERVER_Info info;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SERVER_getInfo(h, &info, 0), AMBREL_OK);
    // steady_clock is not moved by changes of the system time, so the lower limit of 120 ms holds.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(120));
    EXPECT_NE(JoinedLog().find("SERVER_getInfo -> delay 120"), std::string::npos);

    // A ticket that never completes.
    Change([](ambrel::ServerState &s) {
        s.faults.delayCalls.clear();
        s.faults.ticketNeverCompletes = true;
        // Limits how long NB_block waits. With a ticket that stays open, it would otherwise have
        // no end to wait for.
        s.faults.blockLimitMs = 50;
    });
    JOBM_Session jobs = nullptr;
    ASSERT_EQ(JOBM_openSession(h, &jobs, 0), AMBREL_OK);
    AmbrelAttributes list{};
    NB_Ticket ticket{};
    std::atomic<int> calls{0};
    ASSERT_EQ(JOBM_getJobAttributesEx(jobs, "7", "command", &list, &ticket), AMBREL_OK);
    ASSERT_EQ(NB_registerCallback(&ticket, &calls,
                                  [](void *c) { ++*static_cast<std::atomic<int> *>(c); }),
              AMBREL_OK);
    // The wait ends with "pending" and not with success, and the callback and the list stay
    // untouched.
    EXPECT_EQ(NB_block(&ticket), AMBREL_E_PENDING);
    int status = 0;
    EXPECT_EQ(NB_checkTicket(&ticket, nullptr, 0, &status), AMBREL_OK);
    EXPECT_EQ(status, AMBREL_TICKET_PENDING);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(list.count, 0);
    NB_destroy(&ticket);
    JOBM_closeSession(jobs, 0);

    // Transfer progress stuck at 40 % or jumping to 101 %.
    for (const std::vector<float> &script : {std::vector<float>{10, 40},
                                             std::vector<float>{20, 101}}) {
        Change([&](ambrel::ServerState &s) { s.progress = script; });
        DL_Session dl = nullptr;
        ASSERT_EQ(DL_openSession(h, "print", "p", "anna", &dl, 0), AMBREL_OK);
        const std::string file = root_ + "/p.pdf";
        std::ofstream(file) << "%PDF-1.4\n";
        NB_Ticket t{};
        ASSERT_EQ(DL_writeFile(dl, file.c_str(), &t), AMBREL_OK);
        float percent = 0;
        int error = 0;
        // Both scripts have two steps and are asked four times, so the last value must repeat. 101
        // is passed on as it is, not held at 100.
        for (int i = 0; i < 4; ++i)
            NB_checkTicket(&t, &percent, 0, &error);
        EXPECT_EQ(percent, script.back());
        NB_destroy(&t);
        DL_cancel(dl, 0);
        DL_closeSession(dl, 0);
    }

    // Short, zero and wrongly sized profile reads.
    const auto expected = ReadBytes(kOutputProfile);
    struct Read {
        int readLimit;
        bool zeroRead;
        long long profileSize;
    } reads[] = {{7, false, -1}, {0, true, -1}, {0, false, 0}, {0, false, 0x7fffffff}};
    for (const Read &r : reads) {
        SCOPED_TRACE(r.readLimit);
        Change([&](ambrel::ServerState &s) {
            s.faults.ticketNeverCompletes = false;
            s.faults.readLimit = r.readLimit;
            s.faults.zeroRead = r.zeroRead;
            s.faults.profileSize = r.profileSize;
        });
        ICCM_Profile p{};
        ASSERT_EQ(ICCM_openProfile(colr, "%OUT1", 1, &p, 0), AMBREL_OK);
        unsigned char head[4];
        int n = 4;
        ASSERT_EQ(ICCM_readProfile(&p, head, &n, 0), AMBREL_OK);
        // None of the faults may shorten the four size bytes. The limit of 7 is above 4, and the
        // zero read begins only after them.
        ASSERT_EQ(n, 4);
        const std::uint32_t size = (head[0] << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
        if (r.profileSize >= 0) {
            EXPECT_EQ(size, static_cast<std::uint32_t>(r.profileSize));
        } else {
            EXPECT_EQ(size, expected.size());
            std::vector<std::uint8_t> rest(size - 4);
            n = static_cast<int>(rest.size());
            ASSERT_EQ(ICCM_readProfile(&p, rest.data(), &n, 0), AMBREL_OK);
            // A short or empty read still returns AMBREL_OK, so a client has to look at the count
            // and cannot rely on the result code.
            EXPECT_EQ(n, r.zeroRead ? 0 : r.readLimit);
        }
        ICCM_closeProfile(&p, nullptr, 0);
    }
    COLR_closeSession(colr, nullptr);
    EXPECT_EQ(JoinedLog().find(kPassword), std::string::npos);
    EXPECT_FALSE(AnyFileContains(kPassword));
}

// Each client runs the whole sequence against the same server: login, copy, attributes, folder and
// print. Updates lost between them would show in the job count at the end.
TEST_F(VerifyTest, EightClientsAtOnce)
{
    Seed(State());
    const std::string bytes = ReadText(WriteChartPage(root_ + "/page.pdf", ChartValues()));
    std::atomic<int> callbacks{0};
    std::atomic<int> failures{0};
    // The function holds references to the page and the counters, which works because all threads
    // are joined before these go out of scope.
    auto client = [&](int n) {
        KVTM_Handle h = nullptr;
        // The bare result is the condition here and in the calls below, which relies on AMBREL_OK
        // being zero.
        if (INIT_connectUTF8("kv", "anna", kPassword, 0, 0, "trpc", -1, -1, -1, 1, 0, &h, 0)) {
            ++failures;
            return;
        }
        JOBM_Session jobs = nullptr;
        JOBM_openSession(h, &jobs, 0);
        char id[AMBREL_WORK_JOB_ID_SIZE] = {};
        // All eight copy the same job "7" at the same time, so the server has to hand out a
        // different number to each.
        if (JOBM_performActionAndWaitForNewJobID(jobs, 3, "7", id, 0))
            ++failures;
        AmbrelAttributes list{};
        NB_Ticket ticket{};
        if (JOBM_getJobAttributesEx(jobs, id, "command", &list, &ticket) == AMBREL_OK) {
            NB_registerCallback(&ticket, &callbacks,
                                [](void *c) { ++*static_cast<std::atomic<int> *>(c); });
            NB_block(&ticket);
        }
        // Folder and page names carry the client's number, so the clients do not get in each
        // other's way by name.
        const std::string folder = "/c" + std::to_string(n);
        FT_Session ft = nullptr;
        FT_openSession(h, &ft, 0);
        if (FT_mkdir(ft, folder.c_str(), 0))
            ++failures;
        FT_DirList dir{};
        FT_dirList(ft, "/", &dir, 0);
        ambrel_free(dir.entries);
        FT_closeSession(ft, 0);
        DL_Session dl = nullptr;
        const std::string name = "Page" + std::to_string(n);
        DL_openSession(h, "print", name.c_str(), "anna", &dl, 0);
        char printed[AMBREL_WORK_JOB_ID_SIZE] = {};
        DL_getJobID(dl, printed, 0);
        JOBM_setJobAttribute(jobs, printed, "KVSimulation", "SIMNONE", 0);
        DL_writeBuffer(dl, bytes.data(), static_cast<int>(bytes.size()), 0);
        DL_closeSession(dl, 0);
        char *value = nullptr;
        if (JOBM_getJobAttribute(jobs, printed, "has been printed?", &value, 0) == AMBREL_OK)
            ambrel_free(value);
        else
            ++failures;
        char *name2 = ambrel_getResultName(-9);
        ambrel_free(name2);
        // Wait for the callback before the list goes away.
        for (int i = 0; i < 300 && callbacks < 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        NB_destroy(&ticket);
        freeAmbrelAttributes(&list);
        JOBM_closeSession(jobs, 0);
        INIT_disconnect(h, nullptr);
    };
    std::vector<std::thread> threads;
    for (int n = 0; n < 8; ++n)
        threads.emplace_back(client, n);
    for (auto &t : threads)
        t.join();
    // Callbacks run on library threads, so joining the clients does not prove that all have run;
    // this waits up to two seconds more.
    for (int i = 0; i < 200 && callbacks < 8; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(callbacks, 8);
    const auto state = ambrel::ReadServer("kv");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->jobs.size(), 17u); // the customer job, 8 copies, 8 pages
    for (int n = 0; n < 8; ++n)
        EXPECT_TRUE(ambrel::ReadSheet("kv", "Page" + std::to_string(n)));
}

// A client that runs with a decimal-comma locale still writes state,
// sheets and probe results that read back, and reads the chart's numbers.
TEST_F(VerifyTest, ADecimalCommaLocaleChangesNothing)
{
    // Seeded and the page written in the "C" locale; printed in the other.
    ambrel::ServerState state = State();
    // 12.5 and 0.25 have fractions, so a comma written or expected in the file would change or
    // break them. Whole numbers would not show it.
    state.progress = {12.5f, 100.0f};
    state.printer.noise = 0.25;
    Seed(state);
    const auto values = ChartValues();
    const std::string bytes = ReadText(WriteChartPage(root_ + "/page.pdf", values));
    const locale_t comma = quillarDecimalCommaLocale();
    ASSERT_NE(comma, (locale_t)0) << "no decimal-comma locale (package locales)";
    // uselocale switches only the calling thread, and the previous locale is kept so that it can
    // be restored.
    const locale_t previous = uselocale(comma);
    char check[16];
    std::snprintf(check, sizeof check, "%.1f", 0.5);
    // Proves that the comma is really in force; with a point here the rest would pass without
    // testing anything.
    EXPECT_STREQ(check, "0,5");
    KVTM_Handle h = Connect();
    Print(h, "Komma", bytes, {{"KVSimulation", "SIMNONE"}});
    const auto read = ambrel::ReadServer("kv");
    // Restored before the assertions, since a failing ASSERT leaves the function and later tests
    // would otherwise run with the comma.
    uselocale(previous);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->progress, state.progress);
    EXPECT_EQ(read->printer, state.printer);
    // The sheet was written under the comma locale and is read under the earlier one, so the
    // file's numbers must not depend on either.
    const auto sheet = ambrel::ReadSheet("kv", "Komma");
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->patches.size(), 46u);
    // Patch 1 has 0.37 cyan; a number cut off at its decimal point would come back as 0.
    EXPECT_NEAR(sheet->patches[1].device[0], values[1][0], 1e-6);
}

} // namespace
