// Server profiles, localised values, page-manager tickets, the paper
// catalogue and the upload of results into dated server folders.
#include "tests/kelpin/src/Controller/JobDataProvider/providerfixture.h"

#include <climits>
#include <filesystem>
#include <set>

#include <wx/init.h>

#include "common-ui/preferences.h"
#include "common-ui/profileconfig.h"
#include "kelpin/src/Model/Verification/verificationengine.h"

namespace jobdatatest {
namespace {

using kelpin::CVerifySession;
namespace fs = std::filesystem;

// `size` bytes whose first four carry `size` big-endian, then a pattern.
std::vector<std::uint8_t> ProfileBytes(std::uint32_t size)
{
    std::vector<std::uint8_t> bytes(size);
    // The pattern also covers the first four bytes, so the size has to be written after it. `size`
    // must be at least 4; 200000 is 0x00030D40 and gives 00 03 0D 40.
    for (std::uint32_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    bytes[0] = static_cast<std::uint8_t>(size >> 24);
    bytes[1] = static_cast<std::uint8_t>(size >> 16);
    bytes[2] = static_cast<std::uint8_t>(size >> 8);
    bytes[3] = static_cast<std::uint8_t>(size);
    return bytes;
}

class ServerDataTest : public ProviderTest
{
protected:
    // Changes `state` only, so call it before Open() seeds the server. The description "Press A"
    // is what the reverse lookup in ProfileDescriptionAndBack searches for.
    void AddProfile(const std::string &id, const std::vector<std::uint8_t> &bytes)
    {
        ambrel::ServerProfile profile;
        profile.id = id;
        profile.type = 3;
        profile.descriptions[""] = "Press A";
        profile.bytes = bytes;
        state.profiles.push_back(profile);
    }

    static std::vector<std::uint8_t> ReadBytes(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        // Reads raw bytes without skipping white space. A missing file gives an empty vector, so
        // two missing files would compare equal; check existence as well where that matters.
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>());
    }
    // The names in the scratch folder that begin with `prefix`.
    std::set<std::string> NamesStartingWith(const std::string &prefix) const
    {
        std::set<std::string> names;
        // Looks at the top level only. Searching by the target's name also finds a temporary file
        // that adds something to that name.
        for (const auto &entry : fs::directory_iterator(scratch.path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0)
                names.insert(name);
        }
        return names;
    }
};

TEST_F(ServerDataTest, SavedProfileIsByteIdentical)
{
    const auto bytes = ProfileBytes(200000);
    AddProfile("P7", bytes);
    // At no more than 777 bytes a read, 200000 bytes take at least 258 reads, so the saved file
    // has to be assembled from pieces in order.
    state.faults.readLimit = 777; // the profile arrives in many short reads
    ASSERT_EQ(Open(), 0);
    const std::string file = scratch / "out.icc";
    // The profile is stored as "P7"; the name with a percent sign in front must find it.
    EXPECT_EQ(provider->SaveServerProfile("%P7", file), 0);
    EXPECT_EQ(ReadBytes(file), bytes);
    EXPECT_EQ(NamesStartingWith("out.icc"), std::set<std::string>{"out.icc"}); // no temporary left
}

TEST_F(ServerDataTest, BrokenProfilesLeaveNoFile)
{
    // The real profile has 1000 bytes. 5000 runs past its end, while 64 is less than the 128 bytes
    // an ICC header takes.
    struct Case
    {
        const char *name;
        long long claimedSize; // -1: the real one
        bool zeroRead;
    } cases[] = {{"short read", 5000, false}, // claims more than the server has
                 {"zero read", -1, true},
                 {"negative size", -0x70000000LL, false},
                 {"tiny size", 64, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state = BasicState();
        AddProfile("P7", ProfileBytes(1000));
        // Keeps the low 32 bits: -0x70000000 becomes 0x90000000, whose top bit makes it negative
        // again when read as a signed 32-bit number.
        if (c.claimedSize != -1)
            state.faults.profileSize = c.claimedSize & 0xffffffffLL;
        state.faults.zeroRead = c.zeroRead;
        ASSERT_EQ(Open(), 0);
        const std::string file = scratch / "out.icc";
        EXPECT_NE(provider->SaveServerProfile("P7", file), 0);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_TRUE(NamesStartingWith("out.icc").empty()); // no temporary left
        provider.reset();
    }
}

TEST_F(ServerDataTest, MissingProfileReturnsTheOpenFailure)
{
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(provider->SaveServerProfile("P404", scratch / "x.icc"), AMBREL_E_NOT_FOUND);
    EXPECT_FALSE(fs::exists(scratch / "x.icc"));
}

TEST_F(ServerDataTest, ProfileDescriptionAndBack)
{
    AddProfile("P7", ProfileBytes(400));
    // The stored text starts with a UTF-8 byte order mark, which must be gone from the result,
    // while the accented letters must survive.
    state.colourProperties["ICC.OUTPUT.%P7.DESC"] = "\xEF\xBB\xBFPress A \xC3\xA9t\xC3\xA9";
    ASSERT_EQ(Open(), 0);
    wxString description;
    EXPECT_EQ(provider->GetOutputProfileDescription("%P7", description), 0);
    EXPECT_EQ(U(description), "Press A \xC3\xA9t\xC3\xA9");
    wxString name;
    // The way back uses the description stored in the profile itself, and the name returned
    // carries the percent sign.
    EXPECT_EQ(provider->MapDescriptionToProfile("Press A", name), 0);
    EXPECT_EQ(U(name), "%P7");
    // A failed lookup must leave the caller's string as it was.
    wxString unchanged = "kept";
    EXPECT_NE(provider->GetOutputProfileDescription("%P8", unchanged), 0);
    EXPECT_EQ(U(unchanged), "kept");
}

TEST(LocalisationCode, ByLanguageCode)
{
    // Neighbouring codes pin the edges: 150 gives "pt" but 149 gives "en". -1 shows that a value
    // which is no language also ends in English.
    const std::pair<long, const char *> cases[] = {
        {57, "en"}, {56, "en"}, {71, "en"},  {109, "it"}, {108, "it"}, {151, "pt"},
        {150, "pt"}, {44, "zh_CN"}, {54, "nl"}, {78, "fr"}, {92, "de"}, {110, "ja"},
        {175, "es"}, {195, "es"},  {149, "en"}, {-1, "en"}};
    for (const auto &[code, expected] : cases)
        EXPECT_EQ(U(kelpin::JobDataProvider::LocalisationCode(code)), expected) << code;
}

TEST_F(ServerDataTest, LocaliseServerValue)
{
    // The fixture leaves the language id empty. Pinning the locale keeps the settings of the
    // machine running the test from influencing the "en" expected below.
    scratch.SetEnv("LC_ALL", "C");
    scratch.SetEnv("LANG", "C");
    state.localised["en"]["Glossy"] = "Glossy paper";
    ASSERT_EQ(Open(), 0);
    wxString value = "Glossy";
    EXPECT_EQ(provider->LocaliseServerValue(value), 0);
    EXPECT_EQ(U(value), "Glossy paper");
    wxString unknown = "Velvet";
    EXPECT_NE(provider->LocaliseServerValue(unknown), 0);
    EXPECT_EQ(U(unknown), "Velvet");
    const auto opens = LogLines("LOCL_openSession(");
    ASSERT_FALSE(opens.empty());
    EXPECT_NE(opens[0].find("\"en\", \"UTF8\""), std::string::npos) << opens[0];
    // Sessions are closed on both paths, after the lookup that succeeds and after the one that
    // fails.
    EXPECT_EQ(LogLines("LOCL_closeSession(").size(), opens.size());
}

TEST_F(ServerDataTest, LocaliseServerValueRetriesInEnglish)
{
    CVerifySession::Instance().SetLanguageId("109"); // Italian
    state.localised["it"]["Glossy"] = "Lucida";
    state.localised["en"]["Glossy"] = "Glossy paper";
    ASSERT_EQ(Open(), 0);
    wxString value = "Glossy";
    EXPECT_EQ(provider->LocaliseServerValue(value), 0);
    EXPECT_EQ(U(value), "Lucida");

    // Starts from the server's present state, so reseeding adds the fault without undoing what
    // Open() set up.
    state = Server();
    // The suffix refuses Italian only, which leaves the English retry free to succeed.
    state.faults.failCalls["LOCL_openSession:it"] = -13;
    Seed();
    ambrel::ClearCallLog();
    // The value is replaced in place, so it still holds "Lucida" and has to be set back to the
    // server's term.
    value = "Glossy";
    EXPECT_EQ(provider->LocaliseServerValue(value), 0);
    EXPECT_EQ(U(value), "Glossy paper");
    const auto opens = LogLines("LOCL_openSession(");
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_NE(opens[0].find("\"it\""), std::string::npos) << opens[0];
    EXPECT_NE(opens[1].find("\"en\""), std::string::npos) << opens[1];

    // Both refused: the failure comes back and the value stays.
    state = Server();
    // Without a language suffix the fault hits the English retry too.
    state.faults.failCalls["LOCL_openSession"] = -13;
    Seed();
    value = "Glossy";
    EXPECT_EQ(provider->LocaliseServerValue(value), -13);
    EXPECT_EQ(U(value), "Glossy");
}

TEST_F(ServerDataTest, TicketOutputProfileAndCalibration)
{
    ambrel::PageTicket ticket;
    // A comma-separated list of key=value pairs. The profile name comes back with a percent sign
    // in front, and the date is taken up to the next comma.
    ticket.strings["VelmarState"] =
        "mode=2,output_profile=Press A,calibration_datetime=2026-12-01 10:20,x=1";
    // The calibration name comes from the MEASDSC line; NAME holds a different value, so reading
    // the wrong line would show.
    ticket.data["CalibMGoalData"] = "NAME=x\r\nMEASDSC=Gloss Cal 3\r\nOTHER=1\r\n";
    state.tickets[4] = ticket;
    // A ticket without output_profile is no failure: the call returns 0 and the result is the bare
    // percent sign.
    state.tickets[5] = ambrel::PageTicket{{{"VelmarState", "mode=2"}}, {}};
    Customer().attributes["VDR ID"] = "4";
    for (const char *id : {"J200", "J201", "J202"}) {
        ambrel::ServerJob job;
        job.id = id;
        job.status = "held";
        state.jobs.push_back(job);
    }
    // Counted from the end, the three new jobs are J200, J201 and J202. J200 points to ticket 5,
    // J201 has an empty id, and J202 is left without the attribute.
    state.jobs[state.jobs.size() - 3].attributes["VDR ID"] = "5";
    state.jobs[state.jobs.size() - 2].attributes["VDR ID"] = "";
    ASSERT_EQ(Open(), 0);

    wxString profile;
    EXPECT_EQ(provider->GetTicketOutputProfile(kCustomerJob, profile), 0);
    EXPECT_EQ(U(profile), "%Press A");
    EXPECT_EQ(provider->GetTicketOutputProfile("J200", profile), 0);
    EXPECT_EQ(U(profile), "%");
    EXPECT_EQ(provider->GetTicketOutputProfile("J201", profile), -1);
    EXPECT_NE(provider->GetTicketOutputProfile("J202", profile), 0); // no "VDR ID" at all

    wxString name, when;
    EXPECT_EQ(provider->GetTicketCalibration(kCustomerJob, name, when), 0);
    EXPECT_EQ(U(name), "Gloss Cal 3");
    EXPECT_EQ(U(when), "2026-12-01 10:20");
    EXPECT_EQ(provider->GetTicketCalibration("J201", name, when), -1);
}

TEST_F(ServerDataTest, PaperCatalogue)
{
    // Only entry 12 has equal front and back profiles. 13 differs, 14 has no back profile, and 99,
    // asked for below, does not exist; these three must all answer false.
    state.paperCatalog[12] = {{"FrontColorProfile", "P1"}, {"BackColorProfile", "P1"}};
    state.paperCatalog[13] = {{"FrontColorProfile", "P1"}, {"BackColorProfile", "P2"}};
    state.paperCatalog[14] = {{"FrontColorProfile", "P1"}};
    struct Case
    {
        // Name and number must both be usable: "-1" or an empty text in either one means the job
        // has no catalogue entry.
        const char *name;
        const char *mid;
        bool entry;
    } cases[] = {{"Silk", "12", true}, {"Silk", "-1", false}, {"-1", "12", false},
                 {"", "12", false},    {"Silk", "", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.mid);
        state.jobs.front().attributes["KVPCName"] = c.name;
        state.jobs.front().attributes["KVPCMID"] = c.mid;
        ASSERT_EQ(Open(), 0);
        int mid = 0;
        EXPECT_EQ(provider->GetPaperCatalogMid(mid), c.entry);
        if (c.entry) {
            EXPECT_EQ(mid, 12);
        }
        provider.reset();
        // The next round edits the state this one left on the server, not a fresh basic state.
        state = Server();
    }
    // The loop dropped its provider, so another is opened for the profile comparisons.
    ASSERT_EQ(Open(), 0);
    EXPECT_TRUE(provider->PaperCatalogProfilesMatch(12));
    EXPECT_FALSE(provider->PaperCatalogProfilesMatch(13));
    EXPECT_FALSE(provider->PaperCatalogProfilesMatch(14));
    EXPECT_FALSE(provider->PaperCatalogProfilesMatch(99));
}

class UploadTest : public ServerDataTest
{
protected:
    void SetUp() override
    {
        ServerDataTest::SetUp();
        // The trailing slash matters: file names are appended to `local` directly.
        local = scratch / "results/";
        fs::create_directories(local);
        // Each file contains its own name, so the byte comparisons after an upload would reveal
        // files that were swapped.
        for (const char *name : {"KLP_MeasurementPage_Simulated_CMYK_Color_Space_WithXYZData.it8",
                                 "cmyk.xml",
                                 "KLP_MeasurementPage_Simulated_RGB_Color_Space_WithXYZData.it8",
                                 "rgb.xml"})
            std::ofstream(local + name) << name << " content\n";
    }
    // A local path, so the tests can create and inspect the server's folders without going through
    // server calls.
    std::string Area() const { return ambrel::TransferArea(kServer); }
    std::string local;
};

TEST_F(UploadTest, FilesOfOneRunLandInTheRunFolderAndParentsAreMade)
{
    Seed();
    // Only the upper two folders exist beforehand. Ossory, KLP and the run folder are left for the
    // upload to make, which accounts for the three FT_mkdir calls counted below.
    fs::create_directories(Area() + "/not-scsi0/color");
    ASSERT_EQ(Open(), 0);
    // Test 2 sends the CMYK pair and test 3 the RGB pair. The same timestamp puts both into one
    // run folder, where the long measurement names become cmyk.it8 and rgb.it8.
    EXPECT_EQ(provider->UploadResults(2, "20261216203000", W(local), 30), 0);
    EXPECT_EQ(provider->UploadResults(3, "20261216203000", W(local), 30), 0);
    const std::string run = Area() + "/not-scsi0/color/Ossory/KLP/20261216203000/";
    for (const char *name : {"cmyk.it8", "cmyk.xml", "rgb.it8", "rgb.xml"})
        EXPECT_TRUE(fs::exists(run + name)) << name;
    EXPECT_EQ(ReadBytes(run + "rgb.xml"), ReadBytes(local + "rgb.xml"));
    EXPECT_EQ(ReadBytes(run + "cmyk.it8"),
              ReadBytes(local + "KLP_MeasurementPage_Simulated_CMYK_Color_Space_WithXYZData.it8"));
    EXPECT_EQ(LogLines("FT_openSession(").size(), LogLines("FT_closeSession(").size());
    // The existing run folder is used, not made again.
    EXPECT_EQ(LogLines("FT_mkdir(").size(), 3u);
}

TEST_F(UploadTest, OldRunFoldersArePrunedOncePerRun)
{
    Seed();
    const std::string klp = Area() + "/not-scsi0/color/Ossory/KLP/";
    // The limit is three times the 30 days. Seen from 1 January 2025, 3 October is 90 days back
    // and stays, while 2 October is 91 and goes. The remaining names are no valid timestamps, such
    // as month 13 or a trailing letter, and must be left alone.
    for (const char *name : {"20241231235959", "20241003000000", "20241002235959", "notes", "2024",
                             "20241301000000", "19991231x"})
        fs::create_directories(klp + name);
    std::ofstream(klp + "20240101000000.txt") << "a file\n";
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(provider->UploadResults(2, "20250101000100", W(local), 30), 0);
    for (const char *name : {"20241231235959", "20241003000000", "notes", "2024", "20241301000000",
                             "19991231x", "20240101000000.txt", "20250101000100"})
        EXPECT_TRUE(fs::exists(klp + name)) << name;
    EXPECT_FALSE(fs::exists(klp + "20241002235959"));

    // Once per run: a second upload removes nothing.
    fs::create_directories(klp + "20200101000000");
    // The folder from 2020 is far past the limit, so it survives only if this second upload of the
    // same run skips the pruning; the single FT_dirList call confirms that.
    EXPECT_EQ(provider->UploadResults(3, "20250101000100", W(local), 30), 0);
    EXPECT_TRUE(fs::exists(klp + "20200101000000"));
    EXPECT_EQ(LogLines("FT_dirList(").size(), 1u);
}

TEST_F(UploadTest, AgeCountsCalendarDays)
{
    Seed();
    const std::string klp = Area() + "/not-scsi0/color/Ossory/KLP/";
    // Run on 1 March 2025 with 10 days: 30 days back is 30 January.
    for (const char *name : {"20250130000000", "20250129000000", "20250228000000"})
        fs::create_directories(klp + name);
    ASSERT_EQ(Open(), 0);
    // Test 4's files are missing locally: the failed transfer is reported.
    EXPECT_NE(provider->UploadResults(4, "20250301080000", W(local), 10), 0);
    // Midnight of 30 January is 30 days and 8 hours before the run, yet it stays: the time of day
    // does not count.
    EXPECT_TRUE(fs::exists(klp + "20250130000000"));
    EXPECT_TRUE(fs::exists(klp + "20250228000000"));
    // 29 January is 31 days back. It goes even though the transfer itself failed.
    EXPECT_FALSE(fs::exists(klp + "20250129000000"));
}

// Run folders around a run on 1 March 2025 at 14:00, with their age in
// days: other workstations' runs of this morning, a server clock that runs
// ahead, and older runs up to and past 90 days (three times 30).
struct AgedFolder
{
    const char *name;
    // Calendar days before the run's date, whatever the hour; -1 is the day after the run.
    int age;
};
// Has to agree with the test date set below, since the ages in the table are counted from it.
const char kRun[] = "20250301140000";
// Holds pairs on both sides of a limit: 3 and 4 days for a period of 1, 90 and 91 for a period of
// 30.
const AgedFolder kAgedFolders[] = {
    {"20250301063000", 0},   {"20250302091500", -1},  {"20250228120000", 1},
    {"20250226120000", 3},   {"20250225120000", 4},   {"20241201000000", 90},
    {"20241130235959", 91},  {"19990101000000", 9556},
};

// A server freshly seeded with the aged run folders in `klp`, and the
// provider opened on it.
class AgedUploadTest : public UploadTest
{
protected:
    void OpenWithAgedFolders(const std::string &klp)
    {
        provider.reset();
        // Removes what the previous round left, including its run folder, which would otherwise
        // satisfy the check that this round made one.
        fs::remove_all(klp);
        Seed();
        for (const AgedFolder &folder : kAgedFolders)
            fs::create_directories(klp + folder.name);
        // A failed assertion leaves only this helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_EQ(Open(), 0);
    }
};

// The stored retention period, read by the verification engine and handed
// to the upload: the folders of this morning and of tomorrow stay for every
// stored value. A negative value or text counts as 30 days and is logged; 0
// keeps only today's (and later) folders; a value beyond an int keeps
// everything instead of wrapping (2147483648 became the int minimum and
// removed every folder up to two days ahead; 4294967301 became 5 days).
TEST_F(AgedUploadTest, EveryStoredRetentionPeriodKeepsTodayAndLaterAndNeverWraps)
{
    const struct
    {
        const char *stored; // nullptr: no value
        // Three times the period: 30 gives 90, 1 gives 3 and 0 gives 0.
        int oldestKept;     // the oldest age in days that stays; -1 none go
        // Only negative values and text are logged. A number too long even for 64 bits still
        // counts as a large number: it keeps everything, silently.
        bool logged;
    } cases[] = {
        {"30", 90, false},          {"1", 3, false},           {"0", 0, false},
        {"-1", 90, true},           {"-2147483648", 90, true}, {"2147483648", -1, false},
        {"4294967301", -1, false},  {"thirty", 90, true},      {"99999999999999999999", -1, false},
        {nullptr, 90, false},
    };
    wxInitializer wx; // the settings files are found through wxWidgets
    const std::string klp = Area() + "/not-scsi0/color/Ossory/KLP/";
    // The session model is one object shared by the tests and SetUp() does not reset this date, so
    // it is put back at the end.
    const wxString previousDate = CVerifySession::Instance().GetTestDate();
    CVerifySession::Instance().SetTestDate("2025-03-01T14:00:00");
    ASSERT_EQ(U(CVerifySession::Instance().GetTestTimestamp()), kRun);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "no value");
        // The fixture's private HOME and XDG folders keep these writes out of the settings of
        // whoever runs the test.
        commonui::CProfileConfig config(commonui::CPreferences::kApplicationName);
        config.SetPath(wxT("/Preferences/Kelpin"));
        if (c.stored)
            ASSERT_TRUE(config.WriteString(wxT("RetainHalvoFoldersInDays"), wxString::FromUTF8(c.stored)));
        else
            config.DeleteEntry(wxT("RetainHalvoFoldersInDays"));
        ASSERT_NO_FATAL_FAILURE(OpenWithAgedFolders(klp));

        kelpin::CVerificationEngine engine;
        // The engine gets a plain pointer while the fixture keeps ownership. It is local to the
        // round, so it is gone before the next round resets the provider.
        engine.SetResultUploader(provider.get());
        ::testing::internal::CaptureStderr();
        engine.UploadResults(2);
        const std::string log = ::testing::internal::GetCapturedStderr();

        for (const AgedFolder &folder : kAgedFolders) {
            // For a stored "0" this keeps the ages 0 and -1 and expects everything from age 1 on
            // to be removed.
            const bool kept = c.oldestKept < 0 || folder.age <= c.oldestKept;
            EXPECT_EQ(fs::exists(klp + folder.name), kept) << folder.name;
        }
        EXPECT_TRUE(fs::exists(klp + kRun));
        EXPECT_EQ(log.find("RetainHalvoFoldersInDays") != std::string::npos, c.logged) << log;
        if (c.logged) {
            // `stored` is not null here, because the row without a value is marked as not logged.
            EXPECT_NE(log.find(std::string("\"") + c.stored + "\""), std::string::npos) << log;
        }
    }
    CVerifySession::Instance().SetTestDate(previousDate);
}

// Whatever period the upload itself is handed, no folder of the run's day
// or later goes; 0 removes yesterday's.
TEST_F(AgedUploadTest, NoPeriodHandedToTheUploadRemovesTodayOrLater)
{
    const std::string klp = Area() + "/not-scsi0/color/Ossory/KLP/";
    // Taken literally, -1 would move the limit three days past the run and remove today's folders,
    // and three times INT_MIN does not fit an int.
    for (int days : {0, -1, -3, INT_MIN}) {
        SCOPED_TRACE(days);
        ASSERT_NO_FATAL_FAILURE(OpenWithAgedFolders(klp));
        // The result is not looked at; only the folders that remain matter here.
        provider->UploadResults(2, kRun, W(local), days);
        for (const AgedFolder &folder : kAgedFolders) {
            if (folder.age <= 0) {
                EXPECT_TRUE(fs::exists(klp + folder.name)) << folder.name;
            }
        }
        // Removal is checked for 0 alone. For negative periods the test leaves open what happens
        // to older folders.
        if (days == 0) {
            EXPECT_FALSE(fs::exists(klp + "20250228120000"));
        }
    }
}

} // namespace
} // namespace jobdatatest
