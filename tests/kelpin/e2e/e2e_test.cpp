// The whole verification through the program, from the command line to
// Close: the stand-in print server with one customer job and its
// profiles, the simulated instrument measuring what the server printed,
// and a scripted user. Each run leaves a screenshot of the results page.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/datetime.h>
#include <wx/process.h>
#include <wx/xml/xml.h>

#include "platform/Ambrel/ambrelcontrol.h"
#include "platform/Gaugery/gaugerycontrol.h"
#include "tests/norvane/app/startup_fixture.h"
#include "tests/support/guitest.h"

namespace kelpine2e {
namespace {

namespace fs = std::filesystem;

// Runs the verifier as a child process against a simulated print server and judges it from
// outside: by its exit status, the lines of its report file and the files left in the server's
// transfer area or the user's documents. The fixture prepares a server state and the instrument's
// settings under a scratch folder. A test then adjusts that state, seeds it and starts the
// program, and helper functions turn the report lines into results by test number and message
// texts. Seeding has to come before the run, because a change to the state reaches the program
// only through the seeded server. Both processes share one simulation root, set here and handed to
// the child.
constexpr const char *kServer = "press";
constexpr const char *kJob = "J100";
const std::string kIcc = "/usr/share/color/icc/ghostscript/";

// A file that cannot be opened gives an empty vector, not an error, so a missing profile shows up
// only later, as a server profile without bytes.
std::vector<std::uint8_t> Bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The id also gives the file name on the server, so "P1" is stored as "P1.icc" whatever the source
// file is called. The description is what the job's attributes refer to.
ambrel::ServerProfile Profile(const std::string &id, const std::string &description, const std::string &file,
                              int type)
{
    ambrel::ServerProfile p;
    p.id = id;
    p.type = type;
    p.descriptions[""] = description;
    p.fileName = id + ".icc";
    p.bytes = Bytes(file);
    return p;
}

class EndToEnd : public ::testing::Test
{
protected:
    // Seeds nothing itself: each test changes `state` first and then calls SeedServer.
    void SetUp() override
    {
        root = scratch.path / "sim";
        fs::create_directories(root / ".libraries");
        fs::create_directories(scratch.path / "home/Documents");
        // Set in this process too, not only in the child's environment, so that the simulation
        // calls made by the tests and those of the program work on the same folder.
        setenv("HALVO_SIM_ROOT", root.c_str(), 1);
        state = BasicState();
        // The simulated instrument measures each strip by itself.
        gaugery::Faults faults;
        faults.autoMode = true;
        ASSERT_TRUE(gaugery::SetFaults(faults));
    }

    // The parts refer to each other and must be changed together. The job's "VDR ID" 7 is the key
    // of the ticket below, the ticket's output_profile=P3 is the id of the "Press Output" profile,
    // and the simulation, RGB and output attributes repeat the descriptions of P1, P2 and P3.
    static ambrel::ServerState BasicState()
    {
        ambrel::ServerState s;
        ambrel::SetUserPassword(s, "operator", "s3cret");
        s.devices = {"Press1"};
        s.serverName = "press";
        s.ppds["en_US"] = "*PPD-Adobe: \"4.3\"\n*DefaultPaperDimension: Letter\n"
                          "*PaperDimension Letter/Letter: \"612 792\"\n";
        s.attributeDelayMs = 5;
        s.nextJobNumber = 500;
        ambrel::ServerJob job;
        job.id = kJob;
        job.name = "customer";
        job.status = "done ripping";
        job.attributes = {{"pdl", "PDF"},
                          {"title", "Brochure"},
                          {"PageSize", "Letter"},
                          {"KVMediaType", "Plain"},
                          {"KVSimulation", "ISO Coated v2"},
                          {"KVRGBOverride", "sRGB"},
                          {"KVOutProfile", "Press Output"},
                          {"KVSimSpeed", "Full"},
                          {"VDR ID", "7"}};
        s.jobs.push_back(job);
        s.tickets[7].strings["VelmarState"] = "mode=1,output_profile=P3,calibration_datetime=2026-12-01 08:00";
        // The processed state equals the ticket's, so the job starts out with no difference
        // between the two.
        s.processedVelmarState = s.tickets[7].strings["VelmarState"];
        const std::string fogra = std::string(QUILLAR_SOURCE_ROOT) + "/tests/data/profiles/fogra39l_ql.icc";
        // The order matters: the test for a missing simulation profile erases the first entry and
        // relies on it being "ISO Coated v2".
        s.profiles = {Profile("P1", "ISO Coated v2", fogra, 1), Profile("P2", "sRGB", kIcc + "srgb.icc", 2),
                      Profile("P3", "Press Output", fogra, 3)};
        return s;
    }

    // `tests` holds one digit per test to measure, so "56" asks for tests 5 and 6. `name` keeps
    // the report and the screenshot of one run apart from those of another. Checks in here are
    // EXPECT, since ASSERT cannot be used in a function that returns a value.
    std::vector<std::string> Run(const std::string &name, const std::string &tests = "23456")
    {
        // Only the parent folder is made here; KLP below it is left out, so that a test can tell
        // whether the program created anything there.
        fs::create_directories(fs::path(ambrel::TransferArea(kServer)) / "not-scsi0/color/Ossory");
        startuptest::Environment environment;
        // The home, settings, data and temporary folders all lie in the scratch folder, which
        // keeps the settings of whoever runs the tests out of the result.
        environment.set = {
            {"HOME", (scratch.path / "home").string()},
            {"XDG_CONFIG_HOME", (scratch.path / "config").string()},
            {"XDG_CONFIG_DIRS", (scratch.path / "machine").string()},
            {"XDG_DATA_HOME", (scratch.path / "data").string()},
            {"XDG_DOCUMENTS_DIR", (scratch.path / "home/Documents").string()},
            {"TMPDIR", scratch.path.string()},
            {"HALVO_SIM_ROOT", root.string()},
            {"KELPIN_E2E_REPORT", (scratch.path / (name + ".report")).string()},
            {"KELPIN_E2E_SHOT", ShotPath(name)},
            {"KELPIN_E2E_TESTS", tests},
            {"KELPIN_E2E_GAUGERY", GAUGERY_LIBRARY_PATH},
            {"KELPIN_E2E_ORLETT", ORLETT_LIBRARY_PATH},
            {"KELPIN_E2E_CONFIG", std::string(QUILLAR_SOURCE_ROOT) + "/resources/kelpin"},
        };
        // Started as the print server starts it: the password on an
        // inherited descriptor, never on the command line.
        const int pid = ambrel::StartVerifier(KELPIN_E2E_DRIVER, kJob, "58", kServer, "operator", "s3cret",
                                              environment.set);
        EXPECT_GT(pid, 0);
        if (pid > 0) {
            // A guard against a hang, generous for a loaded machine.
            int status = 0;
            bool ended = false;
            // WNOHANG makes waitpid return at once while the child is still running, so the
            // condition can be polled. The call that returns the pid also reaps the child and
            // fills `status`, which is why `ended` records it.
            guitest::WaitFor([&] { return ended = waitpid(pid, &status, WNOHANG) == pid; }, 420000);
            EXPECT_TRUE(ended) << "the program did not end";
            if (!ended) {
                kill(pid, SIGKILL);
                // Blocks until the killed child is reaped, so no zombie stays behind. `status`
                // then tells of a signal instead of an exit, and the check below fails as well.
                waitpid(pid, &status, 0);
            }
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        // Read only after the child has ended, when it can add no more lines.
        return startuptest::ReadLines((scratch.path / (name + ".report")).string());
    }

    // A folder named in QUILLAR_ARTIFACTS wins; unset or empty, the one fixed at build time is
    // used. The run "good" gives e2e_results_good.png.
    static std::string ShotPath(const std::string &name)
    {
        const char *folder = std::getenv("QUILLAR_ARTIFACTS");
        const fs::path base = folder && *folder ? fs::path(folder) : fs::path(QUILLAR_E2E_ARTIFACTS);
        fs::create_directories(base);
        return (base / ("e2e_results_" + name + ".png")).string();
    }

    // Expects a one-digit test number: in "result 5 Pass" the digit is at index 7 and the verdict
    // starts at index 9, giving 5 -> "Pass". A later line for the same test replaces the earlier
    // one.
    static std::map<int, std::string> Results(const std::vector<std::string> &lines)
    {
        std::map<int, std::string> results;
        for (const std::string &line : lines)
            if (line.rfind("result ", 0) == 0)
                results[line[7] - '0'] = line.substr(9);
        return results;
    }

    // The run folders under KLP on the server.
    std::vector<fs::path> RunFolders() const
    {
        std::vector<fs::path> folders;
        const fs::path klp = fs::path(ambrel::TransferArea(kServer)) / "not-scsi0/color/Ossory/KLP";
        // KLP does not exist until something is uploaded or a test creates it, and
        // directory_iterator would throw on a missing folder.
        if (fs::exists(klp))
            for (const auto &entry : fs::directory_iterator(klp))
                folders.push_back(entry.path());
        return folders;
    }

    // Joins a message that spans several report lines with "\n". It ends at the next line that
    // holds a '|' or starts with a known prefix, so a new kind of report line without '|' must be
    // added to the condition, or it is taken for message text. The outer loop meets the
    // continuation lines again and passes over them, as they lack the prefix.
    static std::vector<std::string> Messages(const std::vector<std::string> &lines)
    {
        std::vector<std::string> messages;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind("message|", 0) != 0)
                continue;
            std::string text = lines[i];
            // Continuation lines of a message have no prefix of their own.
            for (std::size_t j = i + 1; j < lines.size() && lines[j].find('|') == std::string::npos &&
                                        lines[j].rfind("result ", 0) != 0 && lines[j].rfind("state ", 0) != 0 &&
                                        lines[j].rfind("shot ", 0) != 0 && lines[j].rfind("run ", 0) != 0;
                 ++j)
                text += "\n" + lines[j];
            messages.push_back(text);
        }
        return messages;
    }

    // Tells a run that got as far as reporting "run 1" from one that stopped earlier; the whole
    // line has to match.
    static bool Ran(const std::vector<std::string> &lines)
    {
        return std::find(lines.begin(), lines.end(), "run 1") != lines.end();
    }

    startuptest::Scratch scratch;
    fs::path root;
    ambrel::ServerState state;
};

TEST_F(EndToEnd, GoodPrinterPassesEveryMeasuredTestAndUploadsItsFiles)
{
    // A recent run folder (yesterday's) and one far beyond three times the
    // 30-day retention: the run removes the old one only.
    const fs::path klp = fs::path(ambrel::TransferArea(kServer)) / "not-scsi0/color/Ossory/KLP";
    const wxDateTime now = wxDateTime::Now();
    // Both folders are created at this moment, so only the timestamp in the name makes one of them
    // old. 100 days is past the limit of 3 x 30 = 90.
    const std::string yesterday = std::string((now - wxDateSpan::Day()).Format("%Y%m%d%H%M%S").utf8_str());
    const std::string ancient = std::string((now - wxDateSpan::Days(100)).Format("%Y%m%d%H%M%S").utf8_str());
    ASSERT_TRUE(ambrel::SeedServer(kServer, state));
    fs::create_directories(klp / yesterday);
    fs::create_directories(klp / ancient);

    const std::vector<std::string> lines = Run("good");
    EXPECT_TRUE(Ran(lines)) << ::testing::PrintToString(lines);
    EXPECT_EQ(Results(lines), (std::map<int, std::string>{
                                  {2, "Pass"}, {3, "Pass"}, {4, "Pass"}, {5, "Pass"}, {6, "Pass"}}))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(Messages(lines).empty()) << ::testing::PrintToString(lines);
    EXPECT_TRUE(fs::exists(klp / yesterday)) << "a recent run folder stays";
    EXPECT_FALSE(fs::exists(klp / ancient)) << "an old run folder goes";
    std::vector<fs::path> runs = RunFolders();
    // Takes out the folder seeded above, so what remains is the run's own. The count is an ASSERT
    // because runs[0] is used below.
    runs.erase(std::remove(runs.begin(), runs.end(), klp / yesterday), runs.end());
    ASSERT_EQ(runs.size(), 1u);
    for (const char *base : {"cmyk", "rgb", "output", "printer", "device"}) {
        for (const char *extension : {".it8", ".xml"})
            EXPECT_TRUE(fs::exists(runs[0] / (std::string(base) + extension))) << base << extension;
        wxXmlDocument document;
        // Loading the file shows that it is well-formed XML, which its mere existence would not.
        EXPECT_TRUE(document.Load((runs[0] / (std::string(base) + ".xml")).string())) << base;
    }
}

TEST_F(EndToEnd, DriftingPrinterFailsThePrinterTestButNotTheDeviceTest)
{
    // The rotated print drifts: comparing it with the first print fails;
    // measuring the first print again (the device test) passes, in the
    // same run.
    state.printer.name = "drifting";
    state.printer.drift[0] = 6.0;
    state.printer.drift[1] = -5.0;
    state.printer.drift[2] = 5.0;
    ASSERT_TRUE(ambrel::SeedServer(kServer, state));
    const std::vector<std::string> lines = Run("drifting", "56");
    EXPECT_TRUE(Ran(lines)) << ::testing::PrintToString(lines);
    const std::map<int, std::string> results = Results(lines);
    // A test without a result line compares as "", so it fails with a readable message where at()
    // alone would throw.
    EXPECT_EQ(results.count(5) ? results.at(5) : "", "Error") << ::testing::PrintToString(lines);
    EXPECT_EQ(results.count(6) ? results.at(6) : "", "Pass") << ::testing::PrintToString(lines);
}

// Tests 2 and 4 hold the prints against a profile, so a constant shift counts as an error. Test 5
// compares one print with another, where the same shift cancels out.
TEST_F(EndToEnd, OffsetPrinterFailsTheCmykAndOutputTests)
{
    state.printer.name = "offset";
    state.printer.offset[0] = 6.0;
    state.printer.offset[1] = -4.5;
    state.printer.offset[2] = 4.5;
    ASSERT_TRUE(ambrel::SeedServer(kServer, state));
    const std::vector<std::string> lines = Run("offset", "245");
    EXPECT_TRUE(Ran(lines)) << ::testing::PrintToString(lines);
    const std::map<int, std::string> results = Results(lines);
    EXPECT_EQ(results.count(2) ? results.at(2) : "", "Error") << ::testing::PrintToString(lines);
    EXPECT_EQ(results.count(4) ? results.at(4) : "", "Error") << ::testing::PrintToString(lines);
    EXPECT_EQ(results.count(5) ? results.at(5) : "", "Pass") << "every print is shifted alike";
}

TEST_F(EndToEnd, MissingCmykSimulationProfileSkipsTheCmykTestsWithAMessage)
{
    // The job still asks for this simulation by name, but no profile on the server carries that
    // description any more.
    state.profiles.erase(state.profiles.begin()); // "ISO Coated v2"
    ASSERT_TRUE(ambrel::SeedServer(kServer, state));
    const std::vector<std::string> lines = Run("nosimulation");
    EXPECT_TRUE(Ran(lines)) << ::testing::PrintToString(lines);
    const std::map<int, std::string> results = Results(lines);
    EXPECT_EQ(results.count(2) ? results.at(2) : "", "Skip") << ::testing::PrintToString(lines);
    for (int test : {4, 5})
        EXPECT_NE(results.count(test) ? results.at(test) : "Skip", "Skip") << test;
    bool named = false;
    for (const std::string &message : Messages(lines))
        named |= message.find("CMYK: profile not fetched") != std::string::npos;
    EXPECT_TRUE(named) << ::testing::PrintToString(lines);
}

TEST_F(EndToEnd, FailedUploadIsReportedAndTheLocalFilesStay)
{
    // A job without simulations: no server-side printer test, so the
    // transfer fault hits the upload alone.
    for (ambrel::ServerJob &job : state.jobs) {
        job.attributes["KVSimulation"] = "SIMNONE";
        job.attributes["KVRGBOverride"] = "NONE";
    }
    // Makes the simulated FT_mkdir return an error, so the upload cannot create its run folder;
    // the check for no run folders at the end rests on this.
    state.faults.failCalls["FT_mkdir"] = -5;
    ASSERT_TRUE(ambrel::SeedServer(kServer, state));
    const std::vector<std::string> lines = Run("uploadfails", "45");
    EXPECT_TRUE(Ran(lines)) << ::testing::PrintToString(lines);
    // The job's own measurement-pages folder keeps the results.
    const std::string folder =
        (scratch.path / "home/Documents/Halvo Lumora 4/Kelpin/Measurement Pages" / kJob).string() + "/";
    const std::vector<std::string> messages = Messages(lines);
    // Exactly one message: the failure must be reported once, and messages[0] is read next.
    ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(lines);
    // The message covers two report lines, which Messages joined with "\n". The path in it ends in
    // a slash, hence the one added to `folder`.
    EXPECT_EQ(messages[0], "message|Halvo Kelpin|The results could not be uploaded to the server.\nThe files are "
                           "kept in " + folder);
    EXPECT_TRUE(fs::exists(folder + "output.xml"));
    EXPECT_TRUE(fs::exists(folder + "printer.xml"));
    EXPECT_TRUE(RunFolders().empty());
}

} // namespace
} // namespace kelpine2e
