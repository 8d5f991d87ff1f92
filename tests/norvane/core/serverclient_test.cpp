// The server client against the print-server stand-in: slots and logins,
// colour properties and settings, the local-server check, the calibration
// architecture, the print-file upload, jobs and page-manager tickets.
#include "norvane/core/serverclient.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <wx/utils.h>

#include "norvane/core/matchsession.h"
#include "tests/norvane/core/serverclient_fixture.h"

using namespace servertest;
using norvane::CMatchSession;
using norvane::CServerClient;

namespace
{

// client_ is built before SetUp runs and destroyed after TearDown, but before the base's scratch_.
// The logouts in ~TestClient therefore still run with HALVO_SIM_ROOT pointing into the scratch
// folder. Moving client_ into a base that is destroyed after scratch_ would break that order.
class ServerClientTest : public ServerTest
{
protected:
    TestClient client_{Settings()};
};

// --- Slots and logins ------------------------------------------------------

TEST_F(ServerClientTest, SameNameReusesItsSlotAndAFreshLoginLogsTheOldHandleOut)
{
    // Taken as a baseline because the checks below compare differences, so connections already
    // open do not disturb them.
    const int open = ambrel::OpenConnectionCount();
    ASSERT_EQ(client_.Connect(kServer), 0);
    ASSERT_EQ(client_.Connect(kServer), 0);
    EXPECT_EQ(client_.GetSlot(kServer), 0);
    EXPECT_EQ(client_.GetSlotName(1), "");
    // The order matters as much as the calls: the second Connect logs the old handle out before it
    // logs in again, so one name never holds two connections.
    EXPECT_EQ(Functions(), (std::vector<std::string>{"KVTM_connectUTF8", "INIT_disconnect",
                                                     "KVTM_connectUTF8"}));
    const auto handles = LoginHandles();
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_NE(handles[0], handles[1]);
    // LoginHandles lists handles in login order, so handles[0] is the one from the first Connect
    // and must be the one given back.
    EXPECT_EQ(Calls("INIT_disconnect").at(0), "INIT_disconnect(" + handles[0] + ", null)");
    // Two logins minus one logout leave one connection more than the baseline.
    EXPECT_EQ(ambrel::OpenConnectionCount(), open + 1);
    client_.Disconnect(kServer);
    EXPECT_EQ(ambrel::OpenConnectionCount(), open);
}

TEST_F(ServerClientTest, LoginSendsTheProtocolValuesAndHidesTheCredential)
{
    ASSERT_EQ(client_.Connect(kServer), 0);
    const auto calls = Calls("KVTM_connectUTF8");
    ASSERT_EQ(calls.size(), 1u);
    // The fourth argument must show as *** in the log. The loop below widens this to the whole
    // log, result lines included.
    EXPECT_TRUE(Contains(calls[0], "(\"alpha\", \"admin\", \"SNL_client\", ***, -1, 5, ")) << calls[0];
    for (const std::string &line : ambrel::CallLog())
        EXPECT_FALSE(Contains(line, kCredential)) << line;

    // This credential has the same length as the seeded one but another value, so the refusal
    // comes from the server's comparison and not from the shape of the text.
    TestClient other(norvane::ServerClientSettings{"ffffffffffffffffffffffffffffffff", "", 300});
    EXPECT_NE(other.Connect(kServer), 0);
    EXPECT_FALSE(other.IsSlotLoggedIn(0));
}

TEST_F(ServerClientTest, NamesDifferingInCaseTakeTwoSlots)
{
    // The results are not asserted because the second call is meant to fail: SetUp seeds "alpha"
    // alone, and "ALPHA" still takes a slot of its own.
    client_.Connect(kServer);
    client_.Connect("ALPHA");
    EXPECT_EQ(client_.GetSlot(kServer), 0);
    EXPECT_EQ(client_.GetSlot("ALPHA"), 1);
    EXPECT_TRUE(client_.IsSlotLoggedIn(0));
    EXPECT_FALSE(client_.IsSlotLoggedIn(1)); // no such server
}

TEST_F(ServerClientTest, FailedLoginKeepsItsSlotAndTheNextLoginReusesIt)
{
    // Update reads the stored state, changes it and seeds it again, so the fault acts on the next
    // login while credential and devices stay as they were.
    Update([](ambrel::ServerState &s) { s.faults.refuseLogin = true; });
    EXPECT_NE(client_.Connect(kServer), 0);
    EXPECT_EQ(client_.GetSlotName(0), kServer);
    EXPECT_FALSE(client_.IsSlotLoggedIn(0));

    // Just the fault is lifted. The slot named by the failed login must be found again by name,
    // which the empty slot 1 confirms below.
    Update([](ambrel::ServerState &s) { s.faults.refuseLogin = false; });
    EXPECT_EQ(client_.Connect(kServer), 0);
    EXPECT_EQ(client_.GetSlot(kServer), 0);
    EXPECT_TRUE(client_.IsSlotLoggedIn(0));
    EXPECT_EQ(client_.GetSlotName(1), "");
}

TEST_F(ServerClientTest, SixthServerGetsNoSlotAndLeavesTheTableUnchanged)
{
    // Five names fill the table. "s1" to "s4" are not seeded, so their logins fail but keep their
    // slots; "alpha" comes last and lands in slot 4 as the one that is logged in. The loops below
    // index this array up to kSlotCount, so both must grow together.
    const char *names[] = {"s1", "s2", "s3", "s4", "alpha"};
    for (const char *name : names)
        client_.Connect(name);
    // Drops the entries of the five logins, so that an empty log further down proves that "s6"
    // never reached the library.
    ambrel::ClearCallLog();

    EXPECT_EQ(client_.Connect("s6"), -1);
    EXPECT_EQ(client_.GetSlot("s6"), -1);
    for (int i = 0; i < CServerClient::kSlotCount; ++i)
        EXPECT_EQ(client_.GetSlotName(i), names[i]);
    EXPECT_TRUE(client_.IsSlotLoggedIn(4));
    EXPECT_TRUE(ambrel::CallLog().empty());

    // Every operation copes with the missing slot.
    wxString value = "keep";
    // The "keep" texts detect writes to output parameters: a failing call must return -1 and leave
    // the caller's value alone.
    EXPECT_EQ(client_.GetColorProperty("s6", "K", value), -1);
    EXPECT_EQ(value, "keep");
    EXPECT_EQ(client_.SetColorProperty("s6", "K", "v"), -1);
    EXPECT_EQ(client_.SetJobAttribute("s6", "1", "K", "v"), -1);
    EXPECT_EQ(client_.GetJobAttribute("s6", "1", "K", value), -1);
    EXPECT_EQ(client_.PerformJobAction("s6", "1"), -1);
    std::string id = "keep";
    EXPECT_EQ(client_.PerformJobActionForNewJob("s6", "1", id), -1);
    // The file really exists, so the -1 from UploadFile comes from the full table and not from a
    // file that cannot be opened.
    testsupport::WriteFile(scratch_ / "x.pdf", "%PDF");
    EXPECT_EQ(client_.UploadFile("s6", scratch_ / "x.pdf", id), -1);
    EXPECT_EQ(id, "keep");
    EXPECT_EQ(client_.GetTicketOutputProfile("s6", 1, value), -1);
    EXPECT_EQ(client_.GetTicketGoalDescription("s6", 1, value), -1);
    wxArrayString values, labels;
    client_.GetSettingValues("s6", "EXTENDEDBLACK", values, labels);
    EXPECT_TRUE(values.empty());
    // Without an answer from the server the check falls back to true, the same result as for an
    // absent property in CalibrationArchitecture.
    EXPECT_TRUE(client_.IsCalibrationArchV3("s6"));
    client_.ReadRippedJobSettings("s6");
    // With the table full there is no slot for a temporary login, so nothing is called and 0 is
    // returned. DisconnectOfAServerWithoutSlot shows the other case, where a slot is free.
    EXPECT_EQ(client_.Disconnect("s6"), 0);
    for (int i = 0; i < CServerClient::kSlotCount; ++i)
        EXPECT_EQ(client_.GetSlotName(i), names[i]);
    EXPECT_TRUE(ambrel::CallLog().empty());
}

TEST_F(ServerClientTest, DisconnectOfAServerWithoutSlotLogsInAndOut)
{
    const int open = ambrel::OpenConnectionCount();
    // Nothing is connected yet, so the client logs in and straight out again. The temporary slot
    // must be released too, which the empty name of slot 0 shows.
    EXPECT_EQ(client_.Disconnect(kServer), 0);
    EXPECT_EQ(Functions(), (std::vector<std::string>{"KVTM_connectUTF8", "INIT_disconnect"}));
    EXPECT_EQ(client_.GetSlotName(0), "");
    EXPECT_FALSE(client_.IsSlotLoggedIn(0));
    EXPECT_EQ(ambrel::OpenConnectionCount(), open);
}

TEST_F(ServerClientTest, SingletonIsOneObject)
{
    EXPECT_EQ(&CServerClient::Instance(), &CServerClient::Instance());
}

// --- Colour properties, settings, local server ----------------------------

TEST_F(ServerClientTest, ColourPropertiesAreWrittenAndReadThroughASession)
{
    // No Connect comes first: the property calls obtain their own login.
    EXPECT_EQ(client_.SetColorProperty(kServer, "SOME.KEY", "value 1"), 0);
    EXPECT_EQ(State().colourProperties["SOME.KEY"], "value 1");
    wxString value;
    EXPECT_EQ(client_.GetColorProperty(kServer, "SOME.KEY", value), 0);
    EXPECT_EQ(value, "value 1");

    wxString untouched = "keep";
    // The session opens but the key is unknown, so the error comes from the read itself. That path
    // must close its session as well, hence three opens and three closes below: one write and two
    // reads.
    EXPECT_NE(client_.GetColorProperty(kServer, "MISSING", untouched), 0);
    EXPECT_EQ(untouched, "keep");
    const auto opens = Calls("COLR_openSession");
    ASSERT_EQ(opens.size(), 3u);
    EXPECT_TRUE(Contains(opens[0], "\"Dev1\", \"ICCM\", \"ADMIN\"")) << opens[0];
    EXPECT_EQ(Calls("COLR_closeSession").size(), 3u);
    EXPECT_EQ(ambrel::OpenSessionCount(), 0);
}

TEST_F(ServerClientTest, ColourSessionFailuresAreReturnedAndLeaveTheValue)
{
    // The faults are plain function pointers, so these lambdas cannot capture anything.
    struct Case {
        const char *name;
        void (*fault)(ambrel::ServerState &);
    } cases[] = {
        {"refused", [](ambrel::ServerState &s) { s.faults.refuseColourSession = true; }},
        {"no devices", [](ambrel::ServerState &s) { s.faults.noDevices = true; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Update([&](ambrel::ServerState &s) {
            // Starting again from BasicState clears the fault of the previous case. "K" is filled
            // in so that a read would succeed if the fault did not act.
            s = BasicState();
            s.colourProperties["K"] = "v";
            c.fault(s);
        });
        wxString value = "keep";
        EXPECT_NE(client_.GetColorProperty(kServer, "K", value), 0);
        EXPECT_EQ(value, "keep");
        EXPECT_NE(client_.SetColorProperty(kServer, "K", "w"), 0);
        // Still "v" and not "w": the refused write must not have reached the server.
        EXPECT_EQ(State().colourProperties["K"], "v");
    }
}

TEST_F(ServerClientTest, SettingValuesComeWithLabelsOfTheSystemLanguage)
{
    // The expected session language is "de_DE", so the ".UTF-8" part has to be cut off before the
    // library is asked.
    scratch_.SetEnv("LC_ALL", "de_DE.UTF-8");
    Update([](ambrel::ServerState &s) {
        s.settings["EXTENDEDBLACK"] = {"OFF", "BLACKNORMAL", "RICH"};
        // BLACKNORMAL has no German label on purpose; its own value must then appear as the label,
        // so that both arrays keep the same length.
        s.labels["de_DE"] = {{"OFF", "Aus"}, {"RICH", "Satt"}};
    });
    const std::string before = std::setlocale(LC_ALL, nullptr);
    wxArrayString values, labels;
    // Entries put in beforehand show that results are appended rather than replacing the content,
    // and that values and labels stay matched by index.
    values.Add("earlier");
    labels.Add("earlier");
    client_.GetSettingValues(kServer, "EXTENDEDBLACK", values, labels);
    EXPECT_EQ(values, wxArrayString(4, std::vector<wxString>{"earlier", "OFF", "BLACKNORMAL", "RICH"}.data()));
    EXPECT_EQ(labels, wxArrayString(4, std::vector<wxString>{"earlier", "Aus", "BLACKNORMAL", "Satt"}.data()));
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before); // the process locale stays
    const auto opens = Calls("L10N_openSession");
    ASSERT_EQ(opens.size(), 1u);
    // The label session wants the pretty device name, whereas the colour session is opened with
    // the plain "Dev1".
    EXPECT_TRUE(Contains(opens[0], "\"Pretty Dev1\", \"de_DE\", \"ISO8859_1\"")) << opens[0];
    EXPECT_EQ(ambrel::OpenSessionCount(), 0);
}

TEST_F(ServerClientTest, LocalServerCheckReadsProgramPath)
{
    // SetUp points XDG_CONFIG_HOME at home/.config, so the check reads this folder and not the
    // configuration of the user running the tests.
    const std::string folder = scratch_ / "home/.config/KVT";
    std::filesystem::create_directories(folder);
    struct Case {
        const char *content; // null: no file
        bool expected;
    } cases[] = {{nullptr, false}, {"OtherValue=1\n", false}, {"ProgramPath=\n", false},
                 {"ProgramPath=/opt/server\n", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content ? c.content : "no file");
        // Removing the previous file first makes the null case start without one; remove does not
        // fail when there is nothing to delete.
        std::filesystem::remove(folder + "/SERVER.conf");
        if (c.content)
            testsupport::WriteFile(folder + "/SERVER.conf", c.content);
        wxString text = "unchanged";
        EXPECT_EQ(client_.IsRunningOnServer(text), c.expected);
        if (!c.expected) {
            EXPECT_EQ(text, "unchanged");
            continue;
        }
        const wxString host = wxGetHostName();
        // On success the text is the host name, a slash and an IPv4 address. Mid skips
        // host.length() + 1 characters, the name and the slash, and inet_pton returns 1 just for a
        // valid address.
        ASSERT_TRUE(text.StartsWith(host + "/")) << text;
        in_addr address;
        EXPECT_EQ(inet_pton(AF_INET, text.Mid(host.length() + 1).utf8_str(), &address), 1) << text;
    }
    EXPECT_TRUE(ambrel::CallLog().empty()); // no server is asked
}

TEST_F(ServerClientTest, CalibrationArchitecture)
{
    // The value is compared as a number from 3 upwards: "10" passes although it sorts before "3"
    // as text. Unreadable text counts as old, but an absent property or a refused session counts
    // as V3, even with "2.5" stored.
    struct Case {
        const char *value; // null: property missing
        bool refuse;
        bool expected;
    } cases[] = {{"2.5", false, false}, {"3", false, true},   {"3.0", false, true},
                 {"10", false, true},   {"abc", false, false}, {nullptr, false, true},
                 {"2.5", true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.value ? c.value : "missing") + (c.refuse ? " refused" : ""));
        Update([&](ambrel::ServerState &s) {
            s = BasicState();
            if (c.value)
                s.colourProperties["SYSTEM.ARCH.VERSION.FCAL"] = c.value;
            s.faults.refuseColourSession = c.refuse;
        });
        // A fresh client per case is needed because the refused case logs its client out, which
        // would carry over to the next one.
        TestClient client(Settings());
        client.Connect(kServer);
        // Cleared after Connect, so the logouts counted below can come from the check alone.
        ambrel::ClearCallLog();
        EXPECT_EQ(client.IsCalibrationArchV3(kServer), c.expected);
        // A server that cannot be asked is logged out.
        EXPECT_EQ(client.IsSlotLoggedIn(0), !c.refuse);
        EXPECT_EQ(Calls("INIT_disconnect").size(), c.refuse ? 1u : 0u);
        EXPECT_EQ(ambrel::OpenSessionCount(), 0);
        client.Disconnect(kServer);
    }
}

TEST(AddUtf8Bom, MarksTextOnce)
{
    // The literals are split after the mark because a hex escape takes in all following hex
    // digits: "\xBFab" would be read as one oversized character. A partial mark, one or two bytes,
    // is treated as ordinary text and gets the full mark in front.
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"ab", "\xEF\xBB\xBF" "ab"},
        {"", "\xEF\xBB\xBF"},
        {"\xEF\xBB\xBF" "Press", "\xEF\xBB\xBF" "Press"},
        {"\xEF\xBB\xBF", "\xEF\xBB\xBF"},
        {"\xEF", "\xEF\xBB\xBF\xEF"},
        {"\xEF\xBB", "\xEF\xBB\xBF\xEF\xBB"},
    };
    for (const Case &c : cases) {
        char *out = norvane::AddUtf8Bom(c.in.c_str());
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::string(out), c.out);
        // The caller owns the returned buffer and releases it with free, not delete.
        free(out);
    }
    // The buffer of a marked text is zero-filled to length + 4.
    char *ab = norvane::AddUtf8Bom("ab");
    // Six bytes are compared: three for the mark, two for "ab" and one zero, which is length 2 +
    // 4.
    EXPECT_EQ(std::memcmp(ab, "\xEF\xBB\xBF" "ab\0", 6), 0);
    free(ab);
    EXPECT_EQ(norvane::AddUtf8Bom(nullptr), nullptr);
}

// --- Settings file ---------------------------------------------------------

TEST_F(ServerClientTest, SettingsFileIsPrivateAndOthersReadableFilesAreRefused)
{
    const std::string path(norvane::ServerClientSettingsPath().fn_str());
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The file exists beforehand with a foreign key and ordinary permissions, so the write has to
    // merge its own values and also narrow the mode to 0600.
    testsupport::WriteFile(path, "AddedServers=alpha;beta\n");
    norvane::ServerClientSettings written = Settings();
    written.uploadStallSeconds = 42;
    ASSERT_TRUE(norvane::WriteServerClientSettings(written));
    EXPECT_TRUE(Contains(testsupport::ReadFile(path), "AddedServers=alpha;beta")); // kept
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    norvane::ServerClientSettings read;
    ASSERT_TRUE(norvane::ReadServerClientSettings(read));
    EXPECT_EQ(read.clientCredential, kCredential);
    EXPECT_EQ(read.internalAddress, "10.0.0.1");
    EXPECT_EQ(read.uploadStallSeconds, 42);

    // The default-constructed client logs in with the stored credential.
    TestClient fromConfig;
    EXPECT_EQ(fromConfig.Connect(kServer), 0);
    fromConfig.Disconnect(kServer);

    // 0644 lets group and others read the file. The content is still valid, so the refusal depends
    // on the mode alone, and no credential may be handed out. This must come after fromConfig,
    // which needs the readable settings.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    norvane::ServerClientSettings refused;
    EXPECT_FALSE(norvane::ReadServerClientSettings(refused));
    EXPECT_TRUE(refused.clientCredential.empty());
}

// --- Upload ----------------------------------------------------------------

class UploadTest : public ServerClientTest
{
protected:
    void SetUp() override
    {
        ServerClientTest::SetUp();
        // Sleeping is replaced by recording the duration and advancing a fake clock, so polling
        // and stall limits run through at once and with exact numbers. The client's time must come
        // from the same clock, otherwise a stall would never reach its limit.
        client_.SetSleepFunction([this](int ms) { sleeps_.push_back(ms), now_ += ms; },
                                 [this] { return std::chrono::milliseconds(now_); });
        // The extra dot in the name shows that the job name loses just the last extension and
        // becomes "cal.page1".
        file_ = scratch_ / "cal.page1.pdf";
        testsupport::WriteFile(file_, "%PDF-1.4 patch page");
    }
    std::vector<std::string> AttributeCalls()
    {
        std::vector<std::string> out;
        for (const std::string &line : Calls("JOBM_setJobAttribute"))
            out.push_back(line);
        return out;
    }

    std::vector<int> sleeps_;
    // Fake time in milliseconds; it moves solely when the client sleeps.
    long now_ = 0;
    std::string file_;
};

TEST_F(UploadTest, PollsWithTheScheduleAndPrintsProgressSteps)
{
    Update([](ambrel::ServerState &s) {
        // One value is reported per poll. The eight values cover both sides of the steps in the
        // waiting time and in the printed progress.
        s.progress = {0, 10, 10.5f, 49, 50, 89, 95, 100};
        s.settings["EXTENDEDBLACK"] = {"ON", "OFF"};
    });
    std::string jobId;
    // Both captures end before the first assertion, because a failing ASSERT leaves the test and
    // would keep the streams redirected.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int rc = client_.UploadFile(kServer, file_, jobId);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0);
    // Below 50 % the client waits 512 ms (0, 10, 10.5, 49), then 256 ms (50, 89), then 64 ms (95).
    // At 100 % it does not sleep, so eight polls give seven sleeps.
    EXPECT_EQ(sleeps_, (std::vector<int>{512, 512, 512, 512, 256, 256, 64}));
    // 0, 10.5 and 50 print nothing. The lines go to stderr with a carriage return, so they
    // overwrite each other, and stdout stays empty for a successful upload.
    EXPECT_EQ(err, "\r10%    \r49%    \r89%    \r95%    \r100%    \n");
    EXPECT_EQ(out, "");

    const ambrel::ServerState state = State();
    ASSERT_EQ(state.jobs.size(), 1u);
    const ambrel::ServerJob &job = state.jobs[0];
    EXPECT_EQ(job.id, jobId);
    EXPECT_EQ(job.queue, "hold");
    EXPECT_EQ(job.name, "cal.page1");
    EXPECT_EQ(std::string(job.file.begin(), job.file.end()), "%PDF-1.4 patch page");

    const auto attributes = AttributeCalls();
    // Checked by position, since KVBlkOvpCtrl is set twice, before and after KVKOnlyGrayCMYK; a
    // lookup by name would not notice a lost second call.
    const char *order[] = {"\"KVSimulation\", \"MATCHCOPY\"", "\"KVPureBlack\", \"OFF\"",
                           "\"KVBlkOvpCtrl\", \"OFF\"", "\"KVKOnlyGrayCMYK\", \"OFF\"",
                           "\"KVBlkOvpCtrl\", \"OFF\""};
    ASSERT_EQ(attributes.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_TRUE(Contains(attributes[i], order[i])) << attributes[i];
    EXPECT_EQ(Calls("DL_closeSession").size(), 1u);
    EXPECT_EQ(ambrel::OpenSessionCount(), 0);
}

TEST_F(UploadTest, PureBlackFollowsTheServerSettingList)
{
    // "OFF" is chosen when the list holds exactly that text, at whatever position. Other case, a
    // trailing blank or an empty list lead to "BLACKNORMAL".
    struct Case {
        std::vector<std::string> values;
        const char *expected;
    } cases[] = {{{"OFF"}, "OFF"},
                 {{"BLACKNORMAL", "OFF"}, "OFF"},
                 {{"off", "ON"}, "BLACKNORMAL"},
                 {{"OFF "}, "BLACKNORMAL"},
                 {{}, "BLACKNORMAL"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        Update([&](ambrel::ServerState &s) { s.settings["EXTENDEDBLACK"] = c.values; });
        // Attribute calls are indexed from the start of the log, so the entries of the previous
        // case have to go first.
        ambrel::ClearCallLog();
        std::string jobId;
        testing::internal::CaptureStderr();
        ASSERT_EQ(client_.UploadFile(kServer, file_, jobId), 0);
        testing::internal::GetCapturedStderr();
        const auto attributes = AttributeCalls();
        ASSERT_GE(attributes.size(), 2u);
        EXPECT_TRUE(Contains(attributes[1], std::string("\"KVPureBlack\", \"") + c.expected + "\""))
            << attributes[1];
    }
}

TEST_F(UploadTest, ErrorAtHundredPercentFails)
{
    Update([](ambrel::ServerState &s) {
        s.progress = {30, 100};
        // The error arrives with the last poll: 30 % causes one 512 ms sleep, 100 % causes none.
        // The progress line is still completed, the code 7 appears in the message, and the caller
        // gets -1.
        s.faults.errorAt100 = 7;
    });
    std::string jobId;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int rc = client_.UploadFile(kServer, file_, jobId);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(out, "bad: DL_writeFile (done) returns error 7\n");
    EXPECT_EQ(err, "\r30%    \r100%    \n");
    EXPECT_EQ(sleeps_, (std::vector<int>{512}));
}

TEST_F(UploadTest, StalledTransferEndsAtTheLimitAndClosesTheDownload)
{
    // Progress stops at 60 %, so the transfer never completes and only the stall limit can end it.
    Update([](ambrel::ServerState &s) { s.progress = {0, 20, 60}; });
    client_.SetUploadStallLimit(std::chrono::milliseconds(2000));
    std::string jobId;
    testing::internal::CaptureStderr();
    const int rc = client_.UploadFile(kServer, file_, jobId);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, -1);
    // Two 512 ms sleeps until 60 %, then 256 ms sleeps until the limit.
    long stalled = 0;
    // Starts at index 2 to leave out the sleeps after 0 % and 20 %; progress restarts the stall
    // time. Seven sleeps of 256 ms make 1792 ms, below the limit, and the eighth makes 2048 ms, so
    // the overshoot stays under one sleep.
    for (size_t i = 2; i < sleeps_.size(); ++i)
        stalled += sleeps_[i];
    EXPECT_EQ(sleeps_.size(), 2u + 8u);
    EXPECT_GE(stalled, 2000);
    EXPECT_LT(stalled, 2000 + 256);
    EXPECT_EQ(Calls("DL_closeSession").size(), 1u);
    EXPECT_EQ(ambrel::OpenSessionCount(), 0);
}

TEST_F(UploadTest, DownloadFailuresEndBeforeAnyData)
{
    std::string missingId = "keep";
    // A file that cannot be opened is noticed before a download session is opened, so no empty job
    // is left on the server.
    EXPECT_EQ(client_.UploadFile(kServer, scratch_ / "missing.pdf", missingId), -1);
    EXPECT_EQ(missingId, "keep");
    EXPECT_TRUE(Calls("DL_openSession").empty());
    EXPECT_TRUE(State().jobs.empty());

    // Now the file is fine but the server is gone, so the upload fails before any data is written
    // or any sleep takes place.
    ASSERT_TRUE(ambrel::RemoveServer("alpha"));
    std::string jobId = "keep";
    EXPECT_EQ(client_.UploadFile(kServer, file_, jobId), -1);
    EXPECT_EQ(jobId, "keep");
    EXPECT_TRUE(Calls("DL_writeFile").empty());
    EXPECT_TRUE(sleeps_.empty());
}

TEST_F(UploadTest, LongJobIdsSurviveWhole)
{
    Update([](ambrel::ServerState &s) {
        // An id of 100 characters would be cut by a short fixed buffer. Comparing with the id
        // stored on the server shows that it arrives whole.
        s.faults.jobIdLength = 100;
        s.progress = {100};
    });
    std::string jobId;
    testing::internal::CaptureStderr();
    ASSERT_EQ(client_.UploadFile(kServer, file_, jobId), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(jobId.size(), 100u);
    EXPECT_EQ(State().jobs.at(0).id, jobId);

    std::string newJobId;
    ASSERT_EQ(client_.PerformJobActionForNewJob(kServer, jobId, newJobId), 0);
    EXPECT_EQ(newJobId.size(), 100u);
    // Processing creates a new job, and the client remembers that job's id rather than the one
    // passed in.
    EXPECT_EQ(client_.GetLastJobId(), newJobId);
    wxString value;
    EXPECT_EQ(client_.SetJobAttribute(kServer, newJobId, "Key", "v"), 0);
    EXPECT_EQ(client_.GetJobAttribute(kServer, newJobId, "Key", value), 0);
    EXPECT_EQ(value, "v");
}

// --- Jobs and tickets ------------------------------------------------------

class JobTest : public ServerClientTest
{
protected:
    void SetUp() override
    {
        ServerClientTest::SetUp();
        // The session is a singleton that outlives the single test, so values stored by an earlier
        // test have to be emptied here.
        CMatchSession &session = CMatchSession::Instance();
        session.SetOutputProfileId(kServer, "");
        session.SetMeasGoalDesc(kServer, "");
        session.SetMediaType(kServer, "");
    }
    static ambrel::ServerJob Job(const std::string &id)
    {
        ambrel::ServerJob job;
        job.id = id;
        job.name = "page";
        return job;
    }
};

TEST_F(JobTest, AttributesAndPageSize)
{
    Update([](ambrel::ServerState &s) { s.jobs = {Job("J1")}; });
    client_.SetPageSizeAttributes(kServer, "J1", "A4");
    const auto calls = Calls("JOBM_setJobAttribute");
    // One call writes four attributes: the size twice, for page and print, and then both
    // custom-size flags as "False".
    const char *order[] = {"\"PageSize\", \"A4\"", "\"KVPrintSize\", \"A4\"",
                           "\"CustomPageSize\", \"False\"", "\"CustomPrintSize\", \"False\""};
    ASSERT_EQ(calls.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(Contains(calls[i], order[i])) << calls[i];

    // The value of KVOutProfile is stored with a byte order mark. KVOutProfileX shares the prefix
    // but must stay unmarked, so the name has to match in full.
    EXPECT_EQ(client_.SetJobAttribute(kServer, "J1", "KVOutProfile", "Press A"), 0);
    EXPECT_EQ(client_.SetJobAttribute(kServer, "J1", "KVOutProfileX", "Press A"), 0);
    const ambrel::ServerJob job = State().jobs.at(0);
    EXPECT_EQ(job.attributes.at("PageSize"), "A4");
    EXPECT_EQ(job.attributes.at("CustomPrintSize"), "False");
    EXPECT_EQ(job.attributes.at("KVOutProfile"), "\xEF\xBB\xBF" "Press A");
    EXPECT_EQ(job.attributes.at("KVOutProfileX"), "Press A");

    wxString value = "keep";
    EXPECT_NE(client_.GetJobAttribute(kServer, "NOPE", "PageSize", value), 0);
    EXPECT_EQ(value, "keep");
    EXPECT_EQ(ambrel::OpenSessionCount(), 0);
}

TEST_F(JobTest, CancelAction)
{
    Update([](ambrel::ServerState &s) { s.jobs = {Job("J1")}; });
    EXPECT_EQ(client_.PerformJobAction(kServer, "J1"), 0);
    // Cancelling changes the status but keeps the job in the list.
    EXPECT_EQ(State().jobs.at(0).status, "cancelled");
    EXPECT_NE(client_.PerformJobAction(kServer, "NOPE"), 0);
}

TEST_F(JobTest, TicketOutputProfile)
{
    // The profile runs from "output_profile=" to the next comma or the end of the text and is
    // returned with "%" in front. When the key is absent the result is a bare "%" with return code
    // 0, so callers cannot detect that case by the code.
    struct Case {
        const char *text;
        const char *expected;
    } cases[] = {{"output_profile=Press A,x=1", "%Press A"},
                 {"a=1,output_profile=Press B", "%Press B"},
                 {"intent=2,mode=3", "%"},
                 {"", "%"}};
    Update([&](ambrel::ServerState &s) {
        // Tickets are numbered from 1 here, hence i + 1; number 99 below is unknown and gives -1.
        for (int i = 0; i < 4; ++i)
            s.tickets[i + 1].strings["VelmarState"] = cases[i].text;
    });
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].text);
        wxString value = "keep";
        EXPECT_EQ(client_.GetTicketOutputProfile(kServer, i + 1, value), 0);
        EXPECT_EQ(value, cases[i].expected);
    }
    wxString value = "keep";
    EXPECT_EQ(client_.GetTicketOutputProfile(kServer, 99, value), -1);
    EXPECT_EQ(value, "keep");
}

TEST_F(JobTest, TicketGoalDescription)
{
    Update([](ambrel::ServerState &s) {
        // The description ends at the line break, or at the end of the data as in ticket 2.
        s.tickets[1].data["CalibMGoalData"] = "ORIGINATOR=x\nMEASDSC=Fogra 39\nCREATED=2026\n";
        s.tickets[2].data["CalibMGoalData"] = "MEASDSC=Last line";
        s.tickets[3].strings["VelmarState"] = "output_profile=P,";
    });
    wxString value;
    EXPECT_EQ(client_.GetTicketGoalDescription(kServer, 1, value), 0);
    EXPECT_EQ(value, "Fogra 39");
    EXPECT_EQ(client_.GetTicketGoalDescription(kServer, 2, value), 0);
    EXPECT_EQ(value, "Last line");
    // A ticket without goal data still returns 0, so success does not mean that the value was set.
    // Callers need to preset it.
    value = "keep"; // no goal data: untouched
    EXPECT_EQ(client_.GetTicketGoalDescription(kServer, 3, value), 0);
    EXPECT_EQ(value, "keep");
}

TEST_F(JobTest, ProcessedJobStoresTicketValuesEvenWhenEmpty)
{
    Update([](ambrel::ServerState &s) {
        s.jobs = {Job("J1")};
        s.processedVelmarState = "output_profile=Press A,x=1";
        s.processedGoalData = "A=1\nMEASDSC=Fogra 39\nB=2\n";
    });
    std::string newJobId;
    ASSERT_EQ(client_.PerformJobActionForNewJob(kServer, "J1", newJobId), 0);
    EXPECT_FALSE(newJobId.empty());
    EXPECT_NE(newJobId, "J1");
    EXPECT_EQ(CMatchSession::Instance().GetOutputProfileId(kServer), "%Press A");
    EXPECT_EQ(CMatchSession::Instance().GetMeasGoalDesc(kServer), "Fogra 39");

    // The second run has no goal data, and the stored "Fogra 39" must be overwritten with an empty
    // text. ReadRippedJobSettings behaves the other way round and keeps the stored value.
    Update([](ambrel::ServerState &s) { s.processedGoalData.clear(); });
    ASSERT_EQ(client_.PerformJobActionForNewJob(kServer, "J1", newJobId), 0);
    EXPECT_EQ(CMatchSession::Instance().GetMeasGoalDesc(kServer), "");

    std::string untouched = "keep";
    EXPECT_EQ(client_.PerformJobActionForNewJob(kServer, "NOPE", untouched), -1);
    EXPECT_EQ(untouched, "keep");
    EXPECT_EQ(ambrel::OpenSessionCount(), 0);
}

TEST_F(JobTest, RippedJobStoresOnlyValuesThatCameBack)
{
    ambrel::ServerJob ripped = Job("R7");
    ripped.status = "done ripping";
    // "VDR ID" names the ticket to read, number 9 below, while the media type comes directly from
    // the job's attributes.
    ripped.attributes = {{"original job ID", "J1"}, {"VDR ID", "9"}, {"KVMediaType", "Glossy"}};
    Update([&](ambrel::ServerState &s) {
        // J1 is listed first but is not "done ripping", so picking simply the first job would give
        // the wrong id.
        s.jobs = {Job("J1"), ripped};
        s.tickets[9].strings["VelmarState"] = "output_profile=Press C,";
    });
    // Ticket 9 has a state string but no goal data, so this text must survive the call.
    CMatchSession::Instance().SetMeasGoalDesc(kServer, "stored before");
    client_.ReadRippedJobSettings(kServer);
    EXPECT_EQ(client_.GetLastJobId(), "R7");
    EXPECT_EQ(CMatchSession::Instance().GetMediaType(kServer), "Glossy");
    EXPECT_EQ(CMatchSession::Instance().GetOutputProfileId(kServer), "%Press C");
    EXPECT_EQ(CMatchSession::Instance().GetMeasGoalDesc(kServer), "stored before");
    const auto lists = Calls("JOBM_getJobListWithSelectedAttributes");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_TRUE(Contains(lists[0], "\"status\"") && Contains(lists[0], "\"done ripping\"") &&
                Contains(lists[0], "\"original job ID\""))
        << lists[0];
    EXPECT_EQ(ambrel::OpenSessionCount(), 0);
}

TEST_F(JobTest, EmptyVdrIdSkipsTheTicketReads)
{
    ambrel::ServerJob ripped = Job("R1");
    ripped.status = "done ripping";
    // The job qualifies and its media type is still stored; the empty id merely rules out the
    // ticket reads, so the profile set below stays "stored".
    ripped.attributes = {{"original job ID", "J1"}, {"VDR ID", ""}, {"KVMediaType", "Matte"}};
    Update([&](ambrel::ServerState &s) {
        s.jobs = {ripped};
        s.processedVelmarState = "output_profile=Press A,";
    });
    CMatchSession::Instance().SetOutputProfileId(kServer, "stored");
    client_.ReadRippedJobSettings(kServer);
    EXPECT_EQ(CMatchSession::Instance().GetMediaType(kServer), "Matte");
    EXPECT_EQ(CMatchSession::Instance().GetOutputProfileId(kServer), "stored");
    EXPECT_TRUE(Calls("PAGEMAN_GetStringsFromTicket").empty());
    EXPECT_TRUE(Calls("PAGEMAN_GetDataFromTicket").empty());
}

TEST_F(JobTest, RippedJobReadWithTemporaryLogin)
{
    ambrel::ServerJob ripped = Job("R2");
    ripped.status = "done ripping";
    ripped.attributes = {{"original job ID", "J1"}, {"KVMediaType", "Film"}};
    Update([&](ambrel::ServerState &s) {
        s.faults.refuseLogin = true;
        s.jobs = {ripped};
    });
    // The server name is now in slot 0 without a login, the starting point for the temporary
    // login.
    client_.Connect(kServer); // fails: the slot stays without a handle
    Update([](ambrel::ServerState &s) { s.faults.refuseLogin = false; });
    // Cleared so that the first entry is the temporary login and not the refused one.
    ambrel::ClearCallLog();
    const int open = ambrel::OpenConnectionCount();
    client_.ReadRippedJobSettings(kServer);
    EXPECT_EQ(CMatchSession::Instance().GetMediaType(kServer), "Film");
    EXPECT_EQ(Functions().front(), "KVTM_connectUTF8");
    EXPECT_EQ(Functions().back(), "INIT_disconnect");
    // The slot is freed although it was named before the call, so a later Connect has to take a
    // slot again.
    EXPECT_EQ(client_.GetSlotName(0), "");
    EXPECT_EQ(ambrel::OpenConnectionCount(), open);
}

} // namespace
