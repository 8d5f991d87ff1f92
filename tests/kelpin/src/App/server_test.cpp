// The verification program logging in to the stand-in print server: a
// start with the right credentials runs the wizard and its Cancel disposes
// of the work job once; refused logins and unknown servers end with their
// message.
#include <cstdlib>
#include <filesystem>

#include "common-ui/preferences.h"
#include "kelpin/src/Controller/JobDataProvider/jobdataprovider.h"
#include "kelpin/src/Model/verifysession.h"
#include "kelpin/src/View/jobnotifications.h"
#include "kelpin/src/View/viewservices.h"
#include "platform/Ambrel/ambrelcontrol.h"
#include "tests/kelpin/src/App/app_test_util.h"
#include "tests/norvane/app/startup_fixture.h"

namespace kelpinapptest {
namespace {

namespace fs = std::filesystem;

constexpr const char *kServer = "press";
constexpr const char *kJob = "J100";

// The test process and the program it starts meet only in the `sim` folder: SetUp seeds a server
// there, Run lets the child work on it, and the tests read the state back to see what the child
// did. The last test uses the same server without a child.
class KelpinServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sim = scratch.path / "sim";
        fs::create_directories(sim);
        // Set before SeedServer, so that the seeding, the later reads and the provider of the last
        // test work on the folder that Run hands to the child.
        setenv("HALVO_SIM_ROOT", sim.c_str(), 1);
        ambrel::ServerState state;
        ambrel::SetUserPassword(state, "operator", "s3cret");
        state.devices = {"Press1"};
        state.serverName = "press";
        state.ppds["en_US"] = "*PPD-Adobe: \"4.3\"\n*ShortNickName: \"Halvo Press 9\"\n"
                              "*DefaultPaperDimension: Letter\n*PaperDimension A5/A5: \"420 595\"\n";
        state.attributeDelayMs = 5;
        // Well away from the 100 of the customer job: MadeJobs tells the made jobs from it by id
        // alone.
        state.nextJobNumber = 500;
        ambrel::ServerJob job;
        job.id = kJob;
        job.name = "customer";
        job.status = "done ripping";
        job.attributes = {{"pdl", "PDF"}, {"title", "Brochure"}, {"PageSize", "Letter"},
                          {"KVMediaType", "Plain"}};
        state.jobs.push_back(job);
        ASSERT_TRUE(ambrel::SeedServer(kServer, state));
    }

    // The variable outlives the fixture otherwise, and a later test in this process would inherit
    // a path into this one's scratch folder.
    void TearDown() override { unsetenv("HALVO_SIM_ROOT"); }

    // Replaces the customer job's attributes `extra` and seeds the server.
    void SeedJob(const std::map<std::string, std::string> &extra)
    {
        // Read, change and seed again: keys not in `extra` keep their values, and so do jobs made
        // earlier. A failed ASSERT leaves only this function; the caller goes on.
        auto state = ambrel::ReadServer(kServer);
        ASSERT_TRUE(state.has_value());
        for (ambrel::ServerJob &job : state->jobs)
            if (job.id == kJob)
                for (const auto &[key, value] : extra)
                    job.attributes[key] = value;
        ASSERT_TRUE(ambrel::SeedServer(kServer, *state));
    }

    std::vector<std::string> Run(const std::string &name, std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), kProbe);
        startuptest::Environment environment;
        environment.set["KELPIN_PROBE_REPORT"] = (scratch.path / name).string();
        environment.set["HALVO_SIM_ROOT"] = sim.string();
        EXPECT_EQ(startuptest::RunChild(arguments, environment), 0);
        return startuptest::ReadLines(scratch.path / name);
    }

    // The jobs the run made beside the customer job, with their status.
    std::vector<std::string> MadeJobs()
    {
        std::vector<std::string> made;
        const auto state = ambrel::ReadServer(kServer);
        // EXPECT, since ASSERT cannot be used in a function that returns a value. Without it an
        // unreadable server would pass for one without made jobs.
        EXPECT_TRUE(state.has_value());
        if (state)
            for (const ambrel::ServerJob &job : state->jobs)
                if (job.id != kJob)
                    made.push_back(job.status);
        return made;
    }

    startuptest::Scratch scratch;
    fs::path sim;
};

TEST_F(KelpinServer, LoginRunsTheWizardAndCancelReleasesTheWorkJobOnce)
{
    const auto lines = Run("ok", {kJob, "58", kServer, "operator", "s3cret"});
    ASSERT_EQ(lines.size(), 2u);
    // The stand-in took the password (it refuses a wrong one); after that
    // login the session no longer holds it.
    EXPECT_EQ(lines[0], "wizard language=58 job=J100 server=press user=operator password=empty "
                        "|Preferences|Cancel|Next|");
    EXPECT_EQ(lines[1], "exit");
    // Comparing the whole list catches a second work job as well as one left in another status.
    EXPECT_EQ(MadeJobs(), std::vector<std::string>{"cancelled"}) << "one work job, released";
}

TEST_F(KelpinServer, FourArgumentsTryTheLoginWithAnEmptyPassword)
{
    // The stand-in keeps no password-less accounts: the empty password
    // reaches the login and is refused there (no usage message).
    EXPECT_EQ(Run("guest", {kJob, "58", kServer, "operator"}),
              (std::vector<std::string>{"message|Message|Access denied!", "exit"}));
}

TEST_F(KelpinServer, RefusedLoginsEndWithTheirMessage)
{
    struct Case
    {
        const char *what;
        std::vector<std::string> arguments;
        const char *message;
    };
    const Case cases[] = {
        {"wrong password", {kJob, "58", kServer, "operator", "wrong"}, "message|Message|Access denied!"},
        {"unknown server", {kJob, "58", "nohost", "operator", "s3cret"}, "message|Message|Connection to the server failed!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run(c.what, c.arguments), (std::vector<std::string>{c.message, "exit"}));
    }
    // Checked once after the loop, as both cases ran against the same server.
    EXPECT_TRUE(MadeJobs().empty());
}

TEST_F(KelpinServer, JobsTheServerDoesNotHaveAreNamedAsNotFound)
{
    // A plain number, letters, a leading minus that must not be taken for an option, and 26
    // digits, more than a 64-bit integer holds. The message has to repeat each id unchanged.
    const char *const ids[] = {"4242", "abc", "-4242", "12345678901234567890123456"};
    for (const char *id : ids) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Run(std::string("missing") + id, {id, "58", kServer, "operator", "s3cret"}),
                  (std::vector<std::string>{std::string("message|Message|The selected job ") + id +
                                                " was not found on the server press.",
                                            "exit"}));
    }
    EXPECT_TRUE(MadeJobs().empty());
}

TEST_F(KelpinServer, AJobThatCannotBeVerifiedIsNamedAfterTheColon)
{
    // Held, and a PCL job: no work job can be made of it.
    auto state = ambrel::ReadServer(kServer);
    ASSERT_TRUE(state.has_value());
    for (ambrel::ServerJob &job : state->jobs)
        if (job.id == kJob) {
            job.status = "held";
            job.attributes["pdl"] = "PCL";
        }
    ASSERT_TRUE(ambrel::SeedServer(kServer, *state));
    EXPECT_EQ(Run("pcl", {kJob, "58", kServer, "operator", "s3cret"}),
              (std::vector<std::string>{"message|Message|The selected job is not supported: J100", "exit"}));
}

TEST_F(KelpinServer, APrinterDescriptionThatCannotBeDownloadedIsToldAndTheStartGoesOn)
{
    auto state = ambrel::ReadServer(kServer);
    ASSERT_TRUE(state.has_value());
    state->ppds.clear();
    ASSERT_TRUE(ambrel::SeedServer(kServer, *state));
    // The message text contains a line break, so its one event fills the first two lines of the
    // report; the wizard line after it shows that the start went on.
    EXPECT_EQ(Run("noppd", {kJob, "58", kServer, "operator", "s3cret"}),
              (std::vector<std::string>{
                  "message|Halvo Kelpin|The printer description could not be downloaded from the server press.",
                  "Kelpin goes on without the printer's paper sizes.",
                  "wizard language=58 job=J100 server=press user=operator password=empty "
                  "|Preferences|Cancel|Next|",
                  "exit"}));
}

TEST_F(KelpinServer, NotificationsFollowTheWorkJobsAttributes)
{
    struct Case
    {
        const char *what;
        std::map<std::string, std::string> attributes;
        std::vector<int> kinds;
    };
    // The order matters, because SeedJob keeps what a case does not name. The third case has to
    // set KVSimulation to ISOcoated: otherwise SIMNONE from the second would still be there, and
    // with it kind 1. The case that turns KVEmbeddedRGB on comes last, so no other case inherits
    // it.
    const Case cases[] = {
        {"colour management off", {{"KVSimulation", "MATCHCOPY"}}, {2}},
        {"simulation none", {{"KVSimulation", "SIMNONE"}}, {1}},
        {"embedded off", {{"KVEmbeddedRGB", "Off"}, {"KVEmbeddedCMYK", "Off"}, {"KVSimulation", "ISOcoated"}}, {}},
        {"embedded on", {{"KVEmbeddedRGB", "On"}, {"KVEmbeddedCMYK", "Off"}, {"KVSimulation", "ISOcoated"}}, {0}},
    };
    kelpin::CVerifySession &session = kelpin::CVerifySession::Instance();
    commonui::CPreferences::Instance().SetNotificationCheckEnabled(true);
    commonui::CPreferences::Instance().ResetNotificationFlags();
    kelpin::ViewServices saved = kelpin::GetViewServices();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SeedJob(c.attributes);
        session.SetJobId(kJob);
        session.SetServerIp(kServer);
        session.SetUserName("operator");
        session.SetPassword("s3cret");
        // Emptied so that the check after OpenSessions proves a work job of this case, not the id
        // left by the one before.
        session.SetWorkJobId(wxString());
        kelpin::JobDataProvider provider;
        ASSERT_EQ(provider.Connect(), 0);
        ASSERT_EQ(provider.OpenSessions(), 0);
        ASSERT_FALSE(session.GetWorkJobId().empty());
        // The lambda refers to `provider`, which ends with this pass of the loop. The ASSERTs that
        // can leave the test all come before this line, so the saved services are put back
        // whenever the lambda was installed.
        kelpin::GetViewServices().getJobAttribute = [&provider](const wxString &job, const wxString &key,
                                                                wxString &value, bool fallback) {
            return provider.GetJobAttribute(job, key, value, fallback);
        };
        kelpin::CJobNotifications &model = kelpin::CJobNotifications::Instance();
        model.BuildItems();
        kelpin::JobNotificationList list;
        model.CollectApplicable(list);
        std::vector<int> kinds;
        for (const auto &item : list)
            kinds.push_back(item.kind);
        EXPECT_EQ(kinds, c.kinds);
        // Must come before the end of the loop body, or the global service would keep a reference
        // to a destroyed provider.
        kelpin::GetViewServices() = saved;
    }
}

} // namespace
} // namespace kelpinapptest
