// The job profile fetch (ProfileProcessor) against the print-server
// stand-in: which profiles it fetches, that the local files are the
// server's bytes, and what a description the server cannot map or a failed
// save leave behind.

#include <fstream>
#include <iterator>

#include <wx/filefn.h>
#include <wx/filename.h>

#include "kelpin/src/Controller/workerthreads.h"
#include "kelpin/src/Model/Verification/testcatalogue.h"
#include "kelpin/src/Model/Verification/verificationengine.h"
#include "tests/kelpin/src/Controller/serverfixture.h"
#include "tests/kelpin/src/Model/Verification/verifyfixture.h"

using namespace kelpin;
using controllertest::ServerTest;
using controllertest::TestPage;

namespace {

// An ICC-like byte block whose first four bytes give its size.
std::vector<std::uint8_t> ProfileBytes(std::uint32_t size, std::uint8_t seed)
{
    // The size must be at least 4, because the next four writes are unchecked.
    std::vector<std::uint8_t> bytes(size);
    // The size goes in big-endian order, most significant byte first, as an ICC header has it:
    // 1000 is 0x3E8, so the block opens 00 00 03 E8.
    bytes[0] = size >> 24;
    bytes[1] = (size >> 16) & 0xff;
    bytes[2] = (size >> 8) & 0xff;
    bytes[3] = size & 0xff;
    // Filling starts at 4 to keep the size intact. Values wrap at 256, and seed 1 gives 29 at
    // index 4 where seed 2 gives 30, so a mix-up of two profiles shows in their content as well as
    // their length.
    for (std::uint32_t i = 4; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

// A path that cannot be opened yields an empty vector, not an error.
std::vector<std::uint8_t> FileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The wide path is turned into UTF-8 for the stream; the temporary buffer lives until the
// constructor has returned, which is long enough.
std::vector<std::uint8_t> ReadBytes(const wxString &path)
{
    std::ifstream in(path.utf8_str().data(), std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The description has to equal the text of a job attribute exactly for that attribute to lead to
// this profile.
ambrel::ServerProfile Profile(const std::string &id, const std::string &description,
                              std::vector<std::uint8_t> bytes)
{
    ambrel::ServerProfile p;
    p.id = id;
    p.descriptions[""] = description;
    p.fileName = id + ".icc";
    p.bytes = std::move(bytes);
    return p;
}

// Tests change the inherited state first, then call Open, which seeds the server from it, and then
// Fetch. Changes made to state after Open do not reach the server by themselves.
class ProfileFetchTest : public ServerTest
{
protected:
    void SetUp() override
    {
        // The base builds the state that Customer() searches, so it has to run before the
        // attributes are replaced.
        ServerTest::SetUp();
        Customer().attributes["KVSimulation"] = "ISO Coated v2";
        Customer().attributes["KVRGBOverride"] = "sRGB IEC61966-2.1";
        Customer().attributes["KVOutProfile"] = "DEFAULT_MEDIA";
        // This number is the key of the ticket filled below, which ties the job to the media whose
        // output profile is P3.
        Customer().attributes["VDR ID"] = "7";
        state.tickets[7].strings["VelmarState"] =
            "mode=1,output_profile=P3,calibration_datetime=2026-12-01 08:00";
        // The work job's ticket (made when the job is processed).
        state.processedVelmarState = state.tickets[7].strings["VelmarState"];
        state.profiles.clear();
        // The order matters: tests reach these entries by index, so 0 is P1 and 3 is P4. P3 is
        // found through its id in the ticket, the others through their descriptions.
        state.profiles = {Profile("P1", "ISO Coated v2", ProfileBytes(1000, 1)),
                          Profile("P2", "sRGB IEC61966-2.1", ProfileBytes(700, 2)),
                          Profile("P3", "Media Output", ProfileBytes(900, 3)),
                          Profile("P4", "Press Output", ProfileBytes(1200, 4))};
        CVerifySession &session = CVerifySession::Instance();
        // These marker values let a test tell a member the fetch left alone from one it emptied or
        // set.
        session.SetCmykSimProfileFile(wxT("earlier-cmyk"));
        session.SetRgbSimProfileFile(wxT("earlier-rgb"));
        session.SetOutputProfileFile(wxT("earlier-output"));
        session.SetProfilesReady(false);
    }

    // Needs Open to have run. A failed ASSERT in here ends only this helper, not the test that
    // called it.
    void Fetch()
    {
        TestPage page;
        auto control = CWorkerThread::Start(new ProfileProcessor(page.GetWorkerTarget()));
        ASSERT_TRUE(control);
        // Handing the control to the page means the worker is stopped and joined when the page
        // goes out of scope, also if the wait below fails.
        page.workers.Add(control);
        ASSERT_TRUE(control->WaitFinished(std::chrono::seconds(30)));
        EXPECT_TRUE(CVerifySession::Instance().AreProfilesReady());
        // Events wait in a queue until pumped; without this the check that nothing was posted
        // would pass whatever the worker had sent.
        page.Pump();
        EXPECT_TRUE(page.posted.empty()); // the fetch reports nothing
    }

    // Looks in the test's own state, not on the server, so the expected bytes do not depend on the
    // transfer under test. An unknown id gives an empty vector.
    std::vector<std::uint8_t> ServerBytes(const std::string &id) const
    {
        for (const auto &p : state.profiles)
            if (p.id == id)
                return p.bytes;
        return {};
    }
};

TEST_F(ProfileFetchTest, TheJobsThreeProfilesAreFetchedByteForByte)
{
    Open();
    Fetch();

    CVerifySession &session = CVerifySession::Instance();
    EXPECT_EQ(session.GetCmykSimProfileFile(), LocalProfilePath(wxT("CMYKSimProfile")));
    EXPECT_EQ(session.GetRgbSimProfileFile(), LocalProfilePath(wxT("RGBSimProfile")));
    EXPECT_EQ(session.GetOutputProfileFile(), LocalProfilePath(wxT("OutputProfile")));
    EXPECT_EQ(ReadBytes(session.GetCmykSimProfileFile()), ServerBytes("P1"));
    EXPECT_EQ(ReadBytes(session.GetRgbSimProfileFile()), ServerBytes("P2"));
    // DEFAULT_MEDIA names no profile, so the choice falls to output_profile=P3 in ticket 7.
    EXPECT_EQ(ReadBytes(session.GetOutputProfileFile()), ServerBytes("P3")); // the media's
}

TEST_F(ProfileFetchTest, WithoutTheoreticalTestsOnlyTheOutputProfileIsFetched)
{
    Open(); // the work job's attributes set the states: override them
    CVerifySession &session = CVerifySession::Instance();
    // The fixture starts with 2 for both states; with 1 the simulation profiles are not wanted.
    session.SetCmykTheoreticalState(1);
    session.SetRgbTheoreticalState(1);
    Fetch();
    EXPECT_EQ(session.GetCmykSimProfileFile(), wxT("earlier-cmyk"));
    EXPECT_EQ(session.GetRgbSimProfileFile(), wxT("earlier-rgb"));
    EXPECT_FALSE(wxFileExists(LocalProfilePath(wxT("CMYKSimProfile"))));
    EXPECT_FALSE(wxFileExists(LocalProfilePath(wxT("RGBSimProfile"))));
    EXPECT_EQ(ReadBytes(session.GetOutputProfileFile()), ServerBytes("P3"));
    // Open empties the call log as its last step, so this covers the fetch alone. The media's
    // profile is known by id and needs no mapping.
    EXPECT_TRUE(LogLines("ICCM_mapDescriptionToProfile").empty());
}

// A description the server cannot map in a later run (unknown to it, or
// the mapping refused) leaves nothing of the earlier run's profile: the
// member is empty, the earlier file is gone, and the tests that need the
// profile are not evaluated rather than judged against another run's
// profile.
TEST_F(ProfileFetchTest, ADescriptionThatCannotBeMappedLeavesNoEarlierProfile)
{
    // Real profiles, so that the earlier run's tests are evaluated.
    state.profiles[0].bytes = FileBytes(verifytest::kDefaultCmyk);
    state.profiles[1].bytes = FileBytes(verifytest::kSrgb);
    // P4 is replaced rather than P3 because the job names "Press Output" below, which bypasses the
    // media's profile.
    state.profiles[3].bytes = FileBytes(verifytest::kPsCmyk);
    Customer().attributes["KVOutProfile"] = "Press Output"; // mapped as well
    Open();
    CVerifySession &session = CVerifySession::Instance();
    CVerificationEngine &engine = CVerificationEngine::Instance();
    for (int page : {0, 1, 2})
        engine.SetDataSet(page, verifytest::MeasuredSet(page, 0.0f));
    const std::string workJob(session.GetWorkJobId().utf8_str());
    // The snapshot is read back after Open because the work job exists on the server only, not in
    // the fixture's state.
    const ambrel::ServerState good = Server();
    const auto catalogueState = [](int test) {
        for (const TestCatalogueEntry &entry : CTestCatalogue::Instance().GetTests())
            if (entry.index == test)
                return entry.state;
        return -1;
    };
    const wchar_t *const files[] = {L"CMYKSimProfile", L"RGBSimProfile", L"OutputProfile"};

    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "mapping refused" : "descriptions unknown");
        // Each round starts from the good snapshot, which also removes the changes the previous
        // round made to the server.
        ASSERT_TRUE(ambrel::SeedServer(controllertest::kServer, good));
        Fetch(); // the earlier run
        EXPECT_EQ(session.GetCmykSimProfileFile(), LocalProfilePath(files[0]));
        EXPECT_EQ(session.GetRgbSimProfileFile(), LocalProfilePath(files[1]));
        EXPECT_EQ(session.GetOutputProfileFile(), LocalProfilePath(files[2]));
        // The tests must pass here first, so that their failure further down can be put down to
        // the missing profiles.
        for (int test : {2, 3, 4})
            EXPECT_TRUE(engine.RunTest(test)) << test;

        ambrel::ServerState later = good;
        if (refused) {
            // The descriptions stay valid in this round; only the mapping call fails, with -13.
            later.faults.failCalls["ICCM_mapDescriptionToProfile"] = -13;
        } else {
            // The work job is edited, not the customer job, whose attributes were already taken
            // over when Open ran.
            ambrel::ServerJob &work = kelpintest::FindJob(later, workJob);
            work.attributes["KVSimulation"] = "Unknown Simulation";
            work.attributes["KVRGBOverride"] = "Unknown Source";
            work.attributes["KVOutProfile"] = "Unknown Output";
        }
        // The server's content is swapped under the open sessions; there is no second login.
        ASSERT_TRUE(ambrel::SeedServer(controllertest::kServer, later));
        Fetch(); // the later run
        EXPECT_EQ(session.GetCmykSimProfileFile(), wxString());
        EXPECT_EQ(session.GetRgbSimProfileFile(), wxString());
        EXPECT_EQ(session.GetOutputProfileFile(), wxString());
        for (const wchar_t *file : files)
            EXPECT_FALSE(wxFileExists(LocalProfilePath(file))) << wxString(file);
        for (int test : {2, 3, 4}) {
            EXPECT_FALSE(engine.RunTest(test)) << test;
            EXPECT_EQ(catalogueState(test), TEST_STATE_NOT_EVALUATED) << test;
        }
    }
}

// The ticket still says P3 here, so getting the 1200 bytes of P4 and not the 900 of P3 shows that
// the job's own choice wins over the media.
TEST_F(ProfileFetchTest, AJobThatNamesItsOutputProfileIsJudgedByThatProfile)
{
    Customer().attributes["KVOutProfile"] = "Press Output";
    Open();
    Fetch();
    EXPECT_EQ(ReadBytes(CVerifySession::Instance().GetOutputProfileFile()), ServerBytes("P4"));
}

TEST_F(ProfileFetchTest, AFailedSaveLeavesTheMemberEmptyAndNoFile)
{
    state.profiles[2].bytes.clear(); // the media's profile cannot be read
    // An ICC header takes 128 bytes, so a block of 100 cannot hold one even though its size field
    // agrees with its length.
    state.profiles[0].bytes = ProfileBytes(100, 9); // claims less than a profile header
    Open();
    const wxString output = LocalProfilePath(wxT("OutputProfile"));
    // The temporary stream closes at the end of this statement, so the old file is complete on
    // disk before the fetch starts.
    std::ofstream(output.utf8_str().data(), std::ios::binary) << "earlier file";
    Fetch();
    CVerifySession &session = CVerifySession::Instance();
    EXPECT_EQ(session.GetOutputProfileFile(), wxString());
    EXPECT_FALSE(wxFileExists(output));
    EXPECT_EQ(session.GetCmykSimProfileFile(), wxString());
    EXPECT_FALSE(wxFileExists(LocalProfilePath(wxT("CMYKSimProfile"))));
    // One profile's failure does not stop the others: P2 is still saved whole.
    EXPECT_EQ(ReadBytes(session.GetRgbSimProfileFile()), ServerBytes("P2"));
}

} // namespace
