// Server state folders: storage, names, login and the call log.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "tests/platform/Ambrel/simroot.h"
#include "tests/support/bounded_child.h"

namespace
{

using StateTest = SimRootTest;

// Comparing the whole ServerState does the checking: a value that the writer or the reader drops
// makes the two states differ. A new field is covered only if it gets a value here that is not its
// default and operator== looks at it.
TEST_F(StateTest, SeededStateReadsBackWithEveryField)
{
    ambrel::ServerState state = BasicState();
    state.reachable = false;
    state.users = {"admin", "operator"};
    state.internalAddress = "10.1.2.3";
    state.settings["EXTENDEDBLACK"] = {"OFF", "BLACKNORMAL"};
    // A setting with no values has to come back as a key with an empty list. Ticket 8 below, made
    // by the bare index expression, checks the same for a ticket without content.
    state.settings["EMPTY"] = {};
    state.labels["de_DE"]["OFF"] = "Aus";
    state.colourProperties["SYSTEM.ARCH.VERSION.FCAL"] = "2.5";
    // The state file separates fields by tabs and records by line breaks, so either one written
    // raw inside a value would split it. "%41" has to return as three characters and not as the
    // letter A, and the three bytes at the end have to survive too.
    state.colourProperties["tricky"] = "tab\there\nline%41 \xEF\xBB\xBF";
    state.dataSets["CALIB.1"] = {0, 1, 2, 255, '\t', '\n'};
    ambrel::ServerProfile profile;
    profile.id = "P7";
    profile.descriptions = {{"en_US", "Press A"}, {"de_DE", "Druck \"A\""}};
    profile.fileName = "press a.icc";
    profile.bytes = {0, 0, 9, '%'};
    profile.factoryDefault = true;
    profile.exportable = false;
    profile.dataSet = "DATANAME.GOAL.x.STYLE.SET";
    state.profiles.push_back(profile);
    ambrel::ServerJob job;
    job.id = "42";
    job.name = "chart";
    job.user = "anna";
    job.status = "done ripping";
    job.attributes = {{"VDR ID", "7"}, {"original job ID", "41"}};
    job.file = {1, 2, 3};
    state.jobs.push_back(job);
    state.tickets[7].strings["VelmarState"] = "output_profile=Press A,x=1";
    state.tickets[7].data["CalibMGoalData"] = "A=1\nMEASDSC=Fogra 39\nB=2";
    state.tickets[8];
    state.ppds["en_US"] = "*PPD-Adobe: \"4.3\"\n";
    state.progress = {0, 10.5f, 100};
    state.processedVelmarState = "output_profile=X,";
    state.processedGoalData = "MEASDSC=G\n";
    state.faults.errorAt100 = -77;
    state.faults.jobIdLength = 100;
    state.faults.maxWriteBytes = 1000;
    state.faults.ppdOnlyEnUS = true;
    state.faults.anonymousLogin = true;
    state.nextJobNumber = 43;
    state.nextTicketNumber = 9;
    state.device.model = "inks";
    state.device.inkStrength[1] = 1.07;
    state.device.dotGain[3] = 0.215;
    state.device.paperWhite[2] = -1.6;

    ASSERT_TRUE(ambrel::SeedServer("srv", state));
    auto read = ambrel::ReadServer("srv");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, state);

    struct stat info {
    };
    ASSERT_EQ(stat((root_ + "/srv/state.txt").c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds. What remains must be read and
    // write for the owner and nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(AnyFileContains(credential_));
}

// Each bad name is tried at three entrances: the name check, seeding and login. Login answers as
// for a server that cannot be reached and leaves the handle null, so a caller cannot tell a bad
// name from an absent server.
TEST_F(StateTest, UnsafeServerNamesNeverNameAFolder)
{
    for (const char *name : {"", ".", "..", "a/b", "../up", "a\\b", "line\nbreak", "trailing."}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ambrel::IsValidServerName(name));
        EXPECT_FALSE(ambrel::SeedServer(name, BasicState()));
        KVTM_Handle handle = nullptr;
        EXPECT_EQ(
            KVTM_connectUTF8(name, "admin", "SNL_client", credential_.c_str(), -1, 5, &handle, 0),
            AMBREL_E_UNREACHABLE);
        EXPECT_EQ(handle, nullptr);
    }
    EXPECT_TRUE(std::filesystem::is_empty(root_));
    // "../up" joined to the root would make a folder beside it, where the check for an empty root
    // does not look.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(root_).parent_path() / "up"));
    for (const char *name : {"press-1", "10.0.0.7", "Server_A"})
        EXPECT_TRUE(ambrel::IsValidServerName(name));
}

// The server is seeded while the root is still set, so the failing login can be put down to the
// missing variable and not to a missing server.
TEST_F(StateTest, WithoutRootEveryLoginFailsAndNothingIsWritten)
{
    ASSERT_TRUE(ambrel::SeedServer("srv", BasicState()));
    unsetenv("HALVO_SIM_ROOT");
    KVTM_Handle handle = nullptr;
    EXPECT_EQ(
        KVTM_connectUTF8("srv", "admin", "SNL_client", credential_.c_str(), -1, 5, &handle, 0),
        AMBREL_E_UNREACHABLE);
    EXPECT_EQ(handle, nullptr);
    EXPECT_FALSE(ambrel::SeedServer("other", BasicState()));
    // This is a relative path, so it looks in the working directory, where a folder name joined to
    // no root could end up.
    EXPECT_FALSE(std::filesystem::exists("other"));
    EXPECT_EQ(ambrel::SimulationRoot(), "");
}

TEST_F(StateTest, DamagedStateFileReadsAsNoServer)
{
    ASSERT_TRUE(ambrel::SeedServer("srv", BasicState()));
    std::string text = ReadText(root_ + "/srv/state.txt");
    {
        // The inner block closes the stream, which flushes the damaged text to disk before
        // ReadServer opens the file.
        std::ofstream out(root_ + "/srv/state.txt", std::ios::trunc);
        // The file is damaged twice over: its second half is gone, and it ends in a record with a
        // made-up tag.
        out << text.substr(0, text.size() / 2) << "\nbogus\tline\n";
    }
    EXPECT_FALSE(ambrel::ReadServer("srv").has_value());
    KVTM_Handle handle = nullptr;
    EXPECT_EQ(
        KVTM_connectUTF8("srv", "admin", "SNL_client", credential_.c_str(), -1, 5, &handle, 0),
        AMBREL_E_UNREACHABLE);
}

// A blob (a byte field kept in a file of its own) that is a named pipe
// would block every load for ever, one linked to /dev/zero would fill the
// memory, and one beyond the 1 GiB bound is refused unread: the state then
// reads as no server. Each load runs in a child with a deadline and a memory
// limit, so that a regression fails here instead of hanging.
TEST_F(StateTest, BlobsAreReadFromRegularFilesWithinTheBound)
{
    ambrel::ServerState state = BasicState();
    state.dataSets["CALIB.1"] = {1, 2, 3};
    ASSERT_TRUE(ambrel::SeedServer("srv", state));
    std::string blob;
    // The data set is the only byte field filled in above, so one file with this prefix is
    // expected. Its path is reused for every case below, and its bytes are kept to restore it at
    // the end.
    for (const auto &entry : std::filesystem::directory_iterator(root_ + "/srv"))
        if (entry.path().filename().string().rfind("blob-", 0) == 0)
            blob = entry.path().string();
    ASSERT_FALSE(blob.empty());
    const std::string bytes = ReadText(blob);

    const struct
    {
        const char *what;
        std::function<bool()> make;
    } cases[] = {
        {"a named pipe", [&] { return mkfifo(blob.c_str(), 0600) == 0; }},
        {"a link to /dev/zero", [&] { return symlink("/dev/zero", blob.c_str()) == 0; }},
        {"a folder", [&] { return mkdir(blob.c_str(), 0700) == 0; }},
        {"beyond the bound (sparse)",
         [&] {
             std::ofstream(blob, std::ios::binary) << bytes;
             // truncate grows the file to 2^30 + 1 = 1073741825 bytes, one more than the bound.
             // The added range is a hole, so the case costs hardly any disk space.
             return truncate(blob.c_str(), (off_t(1) << 30) + 1) == 0;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all also clears the folder that one case leaves behind, and it removes a symbolic
        // link itself, not what the link points to.
        std::filesystem::remove_all(blob);
        ASSERT_TRUE(c.make());
        // The child answers 0 only if the load was refused and its peak memory grew by less than
        // 64 MiB. A load that first reads a large part of the blob and then refuses it fails as
        // well.
        const int code = quillarRunInBoundedChild([] {
            const long before = quillarPeakMemoryKb();
            const bool refused = !ambrel::ReadServer("srv").has_value();
            return refused && quillarPeakMemoryKb() - before < 64 * 1024 ? 0 : 1;
        });
        EXPECT_EQ(code, 0) << "-1: the load waited or ran out of time or memory; 1: it read";
    }
    // With the original bytes back in place the same state loads again, which shows that the
    // refusals came from the blob and not from the rest of the folder.
    std::filesystem::remove_all(blob);
    std::ofstream(blob, std::ios::binary) << bytes;
    const auto again = ambrel::ReadServer("srv");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, state);
}

// Integer fields that the state keeps as int: a value beyond the int range
// refuses the file instead of wrapping round (4294967304 would be 8).
TEST_F(StateTest, IntegerFieldsOutsideTheirRangeRefuseTheFile)
{
    // The entries added here give the tags in the table below a line in the seeded file. A tag
    // without a line would stop the test at the search for it.
    ambrel::ServerState state = BasicState();
    state.faults.failCalls["JM_print"] = 5;
    state.faults.delayCalls["JM_print"] = 5;
    state.tickets[7].strings["a"] = "b";
    state.tickets[7].data["c"] = "d";
    state.attributeValues["Media"] = {{"Plain", 3}};
    state.attributeEntries["Media"].push_back({"Plain", {}, 1});
    state.paperCatalog[4]["name"] = "A4";
    ambrel::ServerProfile profile;
    profile.id = "P1";
    profile.type = 2;
    state.profiles.push_back(profile);
    ASSERT_TRUE(ambrel::SeedServer("srv", state));
    const std::string seeded = ReadText(root_ + "/srv/state.txt");

    // (line tag, field index after the tag)
    const std::pair<const char *, int> fields[] = {
        {"failcall", 2}, {"delaycall", 2}, {"ticket", 1},   {"ticketstr", 1}, {"ticketdata", 1},
        {"attrvalue", 3}, {"attrentry", 3}, {"pcatmid", 1},  {"pcat", 1},      {"profile", 2},
        {"faults", 4},   {"faults", 5},    {"faults", 6},   {"faults2", 2},   {"faults2", 3},
        {"printer", 9},  {"verifyoptions", 2}, {"next", 1}, {"next", 2},      {"next", 3},
        {"next", 4},
    };
    for (const auto &[tag, index] : fields) {
        // 4294967304 is 2^32 + 8 and would wrap to 8. The next two values lie one step outside the
        // int range, and the last two are its ends, which must still load.
        const std::pair<const char *, bool> values[] = {{"4294967304", false},
                                                        {"2147483648", false},
                                                        {"-2147483649", false},
                                                        {"2147483647", true},
                                                        {"-2147483648", true}};
        for (const auto &[value, inRange] : values) {
            SCOPED_TRACE(std::string(tag) + " field " + std::to_string(index) + " = " + value);
            // Replace the field in the first line of that tag.
            std::string text = seeded;
            // The line break before the tag and the tab after it make the match exact: "faults"
            // does not hit "faults2", nor "ticket" the "ticketstr" lines.
            const size_t line = text.find("\n" + std::string(tag) + "\t");
            ASSERT_NE(line, std::string::npos);
            size_t begin = line + 1;
            // Each step moves past one tab, so index 1 is the first field after the tag. For
            // "next" and index 2 the loop stops behind the second tab of that line.
            for (int i = 0; i < index; ++i)
                begin = text.find('\t', begin) + 1;
            const size_t end = text.find_first_of("\t\n", begin);
            text.replace(begin, end - begin, value);
            {
                std::ofstream out(root_ + "/srv/state.txt", std::ios::trunc | std::ios::binary);
                out << text;
            }
            EXPECT_EQ(ambrel::ReadServer("srv").has_value(), inRange);
        }
    }
}

TEST_F(StateTest, LoginChecksServerUserAndCredential)
{
    struct Case {
        const char *what;
        const char *user;
        bool rightCredential;
        bool reachable;
        bool refuse;
        int expected;
    };
    // Each failing row differs from the accepted one in a single condition, so the expected code
    // can be traced to that condition.
    const Case cases[] = {
        {"accepted", "admin", true, true, false, AMBREL_OK},
        {"wrong credential", "admin", false, true, false, AMBREL_E_LOGIN},
        {"unknown user", "guest", true, true, false, AMBREL_E_LOGIN},
        {"refused", "admin", true, true, true, AMBREL_E_LOGIN},
        {"unreachable", "admin", true, false, false, AMBREL_E_UNREACHABLE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ambrel::ServerState state = BasicState();
        state.reachable = c.reachable;
        state.faults.refuseLogin = c.refuse;
        ASSERT_TRUE(ambrel::SeedServer("srv", state));
        // Dropping the first digit and adding one at the end keeps the length, so the length alone
        // does not give the wrong credential away.
        std::string credential = c.rightCredential ? credential_ : credential_.substr(1) + "0";
        KVTM_Handle handle = nullptr;
        EXPECT_EQ(
            KVTM_connectUTF8("srv", c.user, "SNL_client", credential.c_str(), -1, 5, &handle, 0),
            c.expected);
        if (c.expected == AMBREL_OK) {
            ASSERT_NE(handle, nullptr);
            EXPECT_STREQ(handle->userName, "admin");
            EXPECT_STREQ(handle->password, credential_.c_str());
            EXPECT_EQ(INIT_disconnect(handle, nullptr), AMBREL_OK);
        } else {
            EXPECT_EQ(handle, nullptr);
        }
    }
    // A server that was not seeded gives the same code as one whose state says it is unreachable.
    KVTM_Handle handle = nullptr;
    EXPECT_EQ(
        KVTM_connectUTF8("nosuch", "admin", "SNL_client", credential_.c_str(), -1, 5, &handle, 0),
        AMBREL_E_UNREACHABLE);
}

// The login still sends a user and a credential, but the handle carries empty strings. OpenColour
// passes those on, so this also checks that a colour session opens without them.
TEST_F(StateTest, AnonymousLoginCarriesNoUserOrPassword)
{
    ambrel::ServerState state = BasicState();
    state.faults.anonymousLogin = true;
    ASSERT_TRUE(ambrel::SeedServer("srv", state));
    KVTM_Handle handle = Login("srv");
    ASSERT_NE(handle, nullptr);
    EXPECT_STREQ(handle->userName, "");
    EXPECT_STREQ(handle->password, "");
    COLR_Session session = OpenColour(handle);
    EXPECT_EQ(COLR_closeSession(session, nullptr), AMBREL_OK);
    EXPECT_EQ(INIT_disconnect(handle, nullptr), AMBREL_OK);
}

// Two logins to one server must give separate handles, so that ending the first leaves the second
// working. A session opened on the first handle stops answering after the logout, yet it can still
// be closed.
TEST_F(StateTest, LoggedOutHandleIsRefusedEverywhere)
{
    ASSERT_TRUE(ambrel::SeedServer("srv", BasicState()));
    // The count is compared with its value at the start, so connections opened earlier in the
    // process do not matter.
    int before = ambrel::OpenConnectionCount();
    KVTM_Handle first = Login("srv");
    KVTM_Handle second = Login("srv");
    ASSERT_NE(first, second);
    EXPECT_EQ(ambrel::OpenConnectionCount(), before + 2);
    JOBM_Session jobs = nullptr;
    ASSERT_EQ(JOBM_openSession(first, &jobs, 0), AMBREL_OK);
    EXPECT_EQ(INIT_disconnect(first, nullptr), AMBREL_OK);
    EXPECT_EQ(INIT_disconnect(first, nullptr), AMBREL_E_HANDLE);
    char **list = nullptr;
    int count = -1;
    EXPECT_EQ(DEV_getDeviceNameList(first, &list, &count, 0), AMBREL_E_HANDLE);
    char *value = nullptr;
    EXPECT_EQ(JOBM_getJobAttribute(jobs, "1", "status", &value, 0), AMBREL_E_HANDLE);
    EXPECT_EQ(JOBM_closeSession(jobs, 0), AMBREL_OK);
    EXPECT_EQ(ambrel::OpenConnectionCount(), before + 1);
    EXPECT_EQ(DEV_getDeviceNameList(second, &list, &count, 0), AMBREL_OK);
    freeStringList(list, count);
    EXPECT_EQ(INIT_disconnect(second, nullptr), AMBREL_OK);
}

TEST_F(StateTest, CallLogListsCallsInOrderWithSecretsHidden)
{
    ASSERT_TRUE(ambrel::SeedServer("srv", BasicState()));
    KVTM_Handle handle = Login("srv");
    COLR_Session session = OpenColour(handle);
    COLR_closeSession(session, nullptr);
    INIT_disconnect(handle, nullptr);
    auto log = ambrel::CallLog();
    // Four calls make five lines, because the login adds a second line with the connection it
    // made.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0], "KVTM_connectUTF8(\"srv\", \"admin\", \"SNL_client\", ***, -1, 5, &, 0)");
    EXPECT_EQ(log[1].rfind("KVTM_connectUTF8 -> conn#", 0), 0u);
    // The connection's name is cut out of the login's result line, and the later lines must carry
    // the same name. That ties each call to its connection without fixing the number.
    std::string id = log[1].substr(std::strlen("KVTM_connectUTF8 -> "));
    EXPECT_EQ(log[2].rfind("COLR_openSession(" + id +
                               ", \"Press1\", \"ICCM\", \"ADMIN\", \"de_DE\", "
                               "\"admin\", ***, &, 0)",
                           0),
              0u);
    EXPECT_EQ(log[3].rfind("COLR_closeSession(colr#", 0), 0u);
    EXPECT_EQ(log[4], "INIT_disconnect(" + id + ", null)");
    EXPECT_EQ(JoinedLog().find(credential_), std::string::npos);
    ambrel::ClearCallLog();
    EXPECT_TRUE(ambrel::CallLog().empty());
}

TEST_F(StateTest, CredentialCheckNeedsTheExactCredential)
{
    ambrel::ServerState state;
    ambrel::SetCredential(state, credential_);
    EXPECT_EQ(state.credentialHash.find(credential_), std::string::npos);
    EXPECT_TRUE(ambrel::CheckCredential(state, credential_));
    EXPECT_FALSE(ambrel::CheckCredential(state, credential_ + "0"));
    EXPECT_FALSE(ambrel::CheckCredential(state, ""));
    // A state on which no credential was set must refuse even an empty one, so "nothing
    // configured" does not match "nothing given".
    ambrel::ServerState unset;
    EXPECT_FALSE(ambrel::CheckCredential(unset, ""));
    ambrel::ServerState again;
    ambrel::SetCredential(again, credential_);
    EXPECT_NE(again.credentialHash, state.credentialHash); // salted
}

} // namespace
