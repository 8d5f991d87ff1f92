// Installing profiles on the stand-in print server: chunked writes, the
// goal data set of older servers, and the login left closed on every path.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/calib/dset.h"
#include "norvane/core/matchsession.h"
#include "tests/norvane/core/serverclient_fixture.h"
#include "tests/support/bounded_child.h"

using namespace servertest;

namespace {

// Uploads ICC profile files through a client and checks the outcome from three sides: the answer
// and outputs of the call, the log of calls that reached the print server, and the state the
// server holds afterwards. Files come from WriteProfile, go up through Upload and are compared
// with file_, the copy kept of the file written last. The call log is shared, so a test that
// counts calls over several uploads clears it before each one. ExpectLoggedOut needs the
// connection count taken before the upload.
class ProfileUploadTest : public ServerTest
{
protected:
    // Makes the two session calls public so that SeedGoalSet can open and close a colour session
    // of its own, outside an upload.
    class Client : public TestClient
    {
    public:
        using TestClient::TestClient;
        using TestClient::CloseColorSession;
        using TestClient::OpenColorSession;
    };

    void SetUp() override
    {
        ServerTest::SetUp();
        // Ties the session to the property ICC.OUTPUT.P7.GOAL, which the goal tests set on the
        // server to name the goal.
        norvane::CMatchSession::Instance().SetOutputProfileId(kServer, "P7");
    }

    // A file the server accepts as a profile: declared size and "acsp".
    std::string WriteProfile(size_t size, const std::string &name = "p.icc")
    {
        // The size must be at least 40, since the signature below fills offsets 36 to 39; the
        // smallest size in use is 1000.
        std::vector<char> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 7 + 3);
        // The size is stored big-endian, as in an ICC header: 200000 is 0x00030D40, so the first
        // four bytes become 00 03 0D 40.
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<char>((size >> (24 - 8 * i)) & 0xFF);
        std::memcpy(bytes.data() + 36, "acsp", 4);
        const std::string path = scratch_ / name;
        // The temporary stream is closed at the end of this statement, so the data is written out
        // before the path is handed to an upload.
        std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
        file_ = bytes;
        return path;
    }

    // Sizes passed to the chunk writes, in order.
    static std::vector<int> WriteSizes()
    {
        // Each logged line is cut after its opening parenthesis and split at commas; the third
        // piece is the byte count offered to the server. A line with fewer pieces gives -1, so it
        // shows up in a comparison instead of shortening the list.
        std::vector<int> sizes;
        for (const std::string &line : Calls("ICCM_writeProfile")) {
            std::vector<std::string> parts;
            std::stringstream in(line.substr(line.find('(') + 1));
            std::string part;
            while (std::getline(in, part, ','))
                parts.push_back(part);
            sizes.push_back(parts.size() > 2 ? std::atoi(parts[2].c_str()) : -1);
        }
        return sizes;
    }

    int Upload(const std::string &path, wxString &id, int &status)
    {
        // The string with the byte order mark is C memory owned by this helper, so it is freed
        // once the upload has returned.
        char *description = norvane::AddUtf8Bom("Press A");
        const int rc = client_.UploadProfile(kServer, 3, description, "p.icc", path, id, status);
        std::free(description);
        return rc;
    }

    // The login of the upload was ended, and nothing is left open.
    void ExpectLoggedOut(int openBefore)
    {
        EXPECT_FALSE(Calls("INIT_disconnect").empty());
        // The disconnect must be the last logged call, so an upload that still talks to the server
        // after logging out fails too.
        EXPECT_EQ(Functions().back(), "INIT_disconnect");
        EXPECT_EQ(ambrel::OpenConnectionCount(), openBefore);
        EXPECT_EQ(ambrel::OpenSessionCount(), 0);
        EXPECT_FALSE(client_.IsSlotLoggedIn(0));
    }

    const ambrel::ServerProfile *Installed(const ambrel::ServerState &state, const std::string &id)
    {
        // The result points into state, so callers keep the state in a local variable while they
        // use it. Null means that no profile has this id.
        for (const auto &p : state.profiles)
            if (p.id == id)
                return &p;
        return nullptr;
    }

    // Stores a goal data set under "DATANAME.GOAL.<goal>.STYLE.SET".
    void SeedGoalSet(const std::string &goal, const char *description)
    {
        // Storing a set gives it a name made for it, not the goal name. The set is therefore
        // stored first and then copied to the goal name inside the server state.
        dset *set = nullptr;
        ASSERT_EQ(DSET_create(&set), 0);
        set->description = strdup(description);
        set->attributes = static_cast<char **>(calloc(1, sizeof(char *)));
        set->attributes[0] = strdup("key=value");
        // Must equal the number of entries in the attribute array, here one.
        set->attributes_dimension_1_size = 1;
        // A separate client does the seeding, so client_ is first used by the upload under test.
        Client seeder(Settings());
        COLR_Session session = nullptr;
        ASSERT_EQ(seeder.OpenColorSession(seeder.GetSlot(kServer), &session), 0);
        char *name = nullptr;
        ASSERT_EQ(DSET_datanameCreate(session, set, nullptr, 0, 0, 0, 0, &name, 0), 0);
        Client::CloseColorSession(session);
        DSET_destroy(set);
        // Copied before the library's buffer is released, because the update below still needs the
        // name.
        const std::string made = name;
        Ambrel_free(name);
        Update([&](ambrel::ServerState &s) {
            s.dataSets["DATANAME.GOAL." + goal + ".STYLE.SET"] = s.dataSets.at(made);
        });
        // Drops the seeding calls, so that a test counts only those of its own uploads.
        ambrel::ClearCallLog();
    }

    Client client_{Settings()};
    std::vector<char> file_;
};

TEST_F(ProfileUploadTest, GoesUpInFullChunksAndTheServerHoldsTheWholeFile)
{
    const std::string path = WriteProfile(200000);
    const int open = ambrel::OpenConnectionCount();
    wxString id;
    // Differs from the expected 0, so the check below shows that the upload really wrote the
    // status.
    int status = 99;
    ASSERT_EQ(Upload(path, id, status), 0);
    EXPECT_EQ(status, 0);
    // A full chunk is 94208 bytes: two of them make 188416, which leaves 11584 of the 200000.
    EXPECT_EQ(WriteSizes(), (std::vector<int>{94208, 94208, 11584}));
    const ambrel::ServerState state = State();
    const ambrel::ServerProfile *made = Installed(state, std::string(id.utf8_str()));
    ASSERT_NE(made, nullptr) << id;
    EXPECT_EQ(made->bytes, std::vector<std::uint8_t>(file_.begin(), file_.end()));
    EXPECT_EQ(made->fileName, "p.icc");
    EXPECT_EQ(made->descriptions.begin()->second, "Press A");
    EXPECT_TRUE(made->dataSet.empty()); // architecture 3 assumed
    ExpectLoggedOut(open);
}

TEST_F(ProfileUploadTest, ShortWritesResendTheRestOfTheChunk)
{
    // The server accepts at most 60000 bytes of each write. The client goes on behind the accepted
    // bytes and offers the smaller of 94208 and what is left: 200000, 140000, 80000 and 20000
    // bytes at the four calls.
    Update([](ambrel::ServerState &s) { s.faults.maxWriteBytes = 60000; });
    const std::string path = WriteProfile(200000);
    wxString id;
    int status = 0;
    ASSERT_EQ(Upload(path, id, status), 0);
    // Offsets 0, 60000, 120000, 180000: each call offers the next bytes.
    EXPECT_EQ(WriteSizes(), (std::vector<int>{94208, 94208, 80000, 20000}));
    const ambrel::ServerState state = State();
    const ambrel::ServerProfile *made = Installed(state, std::string(id.utf8_str()));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->bytes, std::vector<std::uint8_t>(file_.begin(), file_.end()));
}

TEST_F(ProfileUploadTest, FailuresAnswerMinus4000AndLeaveTheLoginClosed)
{
    struct Case {
        const char *name;
        std::function<void(ambrel::ServerState &)> fault;
        int status; // expected status output (99: untouched)
        bool completed; // the profile was completed without its goal set
    };
    // The first two faults strike before there is a complete profile, the last two while the goal
    // set is looked up for a profile that is already there.
    const Case cases[] = {
        {"create refused", [](ambrel::ServerState &s) { s.faults.failCreateProfile = true; },
         AMBREL_E_PROFILE, false},
        {"zero-byte writes", [](ambrel::ServerState &s) { s.faults.zeroWrites = true; }, 0,
         false},
        {"goal name missing",
         [](ambrel::ServerState &s) {
             // Without this property the server counts as architecture 3 and the goal set is not
             // looked up, so the fault would never be reached.
             s.colourProperties["SYSTEM.ARCH.VERSION.FCAL"] = "2";
             s.faults.missingGoalName = true;
         },
         99, true},
        {"goal set missing",
         [](ambrel::ServerState &s) {
             s.colourProperties["SYSTEM.ARCH.VERSION.FCAL"] = "2";
             // No data set is stored for this goal, so the goal name is found but its set is not.
             s.colourProperties["ICC.OUTPUT.P7.GOAL"] = "NOPE";
         },
         99, true},
    };
    const std::string path = WriteProfile(1000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state for each case, so that neither the fault nor a profile left by the case
        // before carries over.
        ASSERT_TRUE(ambrel::SeedServer("alpha", BasicState()));
        Update(c.fault);
        ambrel::ClearCallLog();
        const int open = ambrel::OpenConnectionCount();
        wxString id;
        int status = 99;
        EXPECT_EQ(Upload(path, id, status), -4000);
        if (c.status != 99) {
            EXPECT_EQ(status, c.status);
        }
        EXPECT_TRUE(id.empty());
        const ambrel::ServerState state = State();
        // A failed goal step does not undo the upload: the profile stays on the server without a
        // data set, although the caller gets -4000 and an empty id.
        if (c.completed) {
            ASSERT_EQ(state.profiles.size(), 1u);
            EXPECT_TRUE(state.profiles[0].dataSet.empty());
        } else {
            EXPECT_TRUE(state.profiles.empty());
        }
        ExpectLoggedOut(open);
    }
}

TEST_F(ProfileUploadTest, UnreadableOrEmptyFileIsRefusedBeforeAnythingIsCreated)
{
    const std::string empty = scratch_ / "empty.icc";
    // Opening and closing the stream leaves a file of zero bytes.
    std::ofstream(empty).close();
    for (const std::string &path : {empty, std::string(scratch_ / "missing.icc")}) {
        SCOPED_TRACE(path);
        ambrel::ClearCallLog();
        wxString id;
        int status = 0;
        EXPECT_EQ(Upload(path, id, status), -4000);
        EXPECT_TRUE(Calls("ICCM_createProfile").empty());
        EXPECT_TRUE(State().profiles.empty());
        EXPECT_EQ(ambrel::OpenSessionCount(), 0);
    }
}

// A profile path that is a named pipe, /dev/zero (also behind a link) or a
// folder is refused at once, before anything is made on the server: the
// read runs in a child with a deadline, so a read that waits or never ends
// fails here instead of hanging.
TEST_F(ProfileUploadTest, OnlyRegularFilesAreUploaded)
{
    // Opening a pipe for reading normally blocks until a writer appears, and nothing writes to
    // this one.
    const std::string fifo = scratch_ / "pipe.icc";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The link has an ordinary profile name, so only a look at its target tells that it is a
    // device.
    const std::string link = scratch_ / "zero.icc";
    ASSERT_EQ(symlink("/dev/zero", link.c_str()), 0);
    const std::string folder = scratch_ / "folder.icc";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const std::string &path : {fifo, std::string("/dev/zero"), link, folder}) {
        SCOPED_TRACE(path);
        ambrel::ClearCallLog();
        const int code = quillarRunInBoundedChild([&] {
            wxString id;
            int status = 0;
            // The child reports through its exit code, so the answer is compared inside it and
            // reduced to 0 or 1.
            return Upload(path, id, status) == -4000 ? 0 : 1;
        });
        EXPECT_EQ(code, 0) << "-1: the read waited or ran out of time or memory; 1: not refused";
        EXPECT_TRUE(Calls("ICCM_createProfile").empty());
        EXPECT_TRUE(State().profiles.empty());
    }
}

TEST_F(ProfileUploadTest, GoalSetIsAttachedOnlyBelowArchitecture3)
{
    SeedGoalSet("G1", "goal one");
    const std::string path = WriteProfile(5000);
    struct Case {
        const char *version; // null: property absent
        bool attached;
    };
    // 2.9 shows that the version is not rounded up to 3; the null entry shows that a server
    // without the property is treated like architecture 3.
    for (const Case c : {Case{"2", true}, Case{"2.9", true}, Case{"3.0", false},
                         Case{"4", false}, Case{nullptr, false}}) {
        SCOPED_TRACE(c.version ? c.version : "absent");
        Update([&](ambrel::ServerState &s) {
            // Each round starts without the profile of the round before, and the version is erased
            // first so that the null case finds none.
            s.profiles.clear();
            s.colourProperties.erase("SYSTEM.ARCH.VERSION.FCAL");
            if (c.version)
                s.colourProperties["SYSTEM.ARCH.VERSION.FCAL"] = c.version;
            s.colourProperties["ICC.OUTPUT.P7.GOAL"] = "G1";
        });
        ambrel::ClearCallLog();
        wxString id;
        int status = 0;
        ASSERT_EQ(Upload(path, id, status), 0);
        const auto loads = Calls("DSET_load");
        if (c.attached) {
            ASSERT_EQ(loads.size(), 1u);
            // The quotes are part of the match, so the whole data set name has to be right, not
            // just a part of it.
            EXPECT_TRUE(Contains(loads[0], "\"DATANAME.GOAL.G1.STYLE.SET\"")) << loads[0];
            EXPECT_EQ(Calls("ICCM_fromDataset").size(), 1u);
            const ambrel::ServerState state = State();
            const ambrel::ServerProfile *made = Installed(state, std::string(id.utf8_str()));
            ASSERT_NE(made, nullptr);
            EXPECT_FALSE(made->dataSet.empty());
        } else {
            EXPECT_TRUE(loads.empty());
            EXPECT_TRUE(Calls("ICCM_fromDataset").empty());
        }
    }
}

TEST_F(ProfileUploadTest, LocalisedUploadSendsEveryLocaleAndReportsAMissingHandle)
{
    const std::string path = WriteProfile(3000);
    wxArrayString locales, descriptions;
    locales.Add("de_DE");
    // Locales and descriptions pair up by position, so an entry added to one array needs its
    // partner in the other.
    descriptions.Add(wxString::FromUTF8("Presse \xC3\xA4"));
    wxString id;
    int status = 0;
    ASSERT_EQ(client_.UploadProfileLocalized(kServer, 3, "p.icc", locales, descriptions, path, id,
                                             status),
              0);
    const ambrel::ServerState state = State();
    const ambrel::ServerProfile *made = Installed(state, std::string(id.utf8_str()));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->descriptions.at("de_DE"), "Presse \xC3\xA4");

    Update([](ambrel::ServerState &s) {
        s.profiles.clear();
        s.faults.noProfileHandle = true;
    });
    ambrel::ClearCallLog();
    const int open = ambrel::OpenConnectionCount();
    id.clear();
    EXPECT_EQ(client_.UploadProfileLocalized(kServer, 3, "p.icc", locales, descriptions, path, id,
                                             status),
              -4000);
    // The status still held 0 from the first upload, so -100 must have been written by this one.
    EXPECT_EQ(status, -100);
    EXPECT_TRUE(Calls("ICCM_writeProfile").empty());
    ExpectLoggedOut(open);
}

} // namespace
