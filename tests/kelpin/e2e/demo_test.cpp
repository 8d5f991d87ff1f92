// The verification program on the demo job that scripts/run.sh seeds
// (scripts/seed-demo.sh): started for it the way the print server starts it,
// with the demo's operator and the password the seeding step keeps, and
// nothing scripted in the stand-ins but the instrument's test mode.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/process.h>

#include "platform/Ambrel/ambrelcontrol.h"
#include "platform/Gaugery/gaugerycontrol.h"
#include "tests/norvane/app/startup_fixture.h"
#include "tests/support/guitest.h"

namespace kelpindemo {
namespace {

namespace fs = std::filesystem;

// A value of an INI file's group (empty when absent).
std::string IniValue(const fs::path &file, const std::string &group, const std::string &key)
{
    std::ifstream in(file);
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.size() > 1 && line.front() == '[' && line.back() == ']')
            current = line.substr(1, line.size() - 2);
        else if (current == group && line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return std::string();
}

TEST(KelpinDemo, TheDemoJobIsVerifiedWithTheProfilesItNeeds)
{
    startuptest::Scratch scratch;
    ASSERT_FALSE(scratch.path.empty());
    const fs::path root = scratch.path / "sim";
    fs::create_directories(scratch.path / "home/Documents");
    startuptest::Environment environment;
    environment.set = {
        {"HOME", (scratch.path / "home").string()},
        {"XDG_CONFIG_HOME", (scratch.path / "config").string()},
        {"XDG_CONFIG_DIRS", (scratch.path / "machine").string()},
        {"XDG_DATA_HOME", (scratch.path / "data").string()},
        {"XDG_DOCUMENTS_DIR", (scratch.path / "home/Documents").string()},
        {"TMPDIR", scratch.path.string()},
        {"HALVO_SIM_ROOT", root.string()},
        {"QUILLAR_BUILD_DIR", QUILLAR_BUILD_DIR},
    };
    // The seeding step of scripts/run.sh, in this environment.
    ASSERT_EQ(startuptest::RunChild({"bash", std::string(QUILLAR_SOURCE_ROOT) + "/scripts/seed-demo.sh"},
                               environment),
              0);
    const std::string password =
        IniValue(scratch.path / "config/Korvanti/Halvo Lumora 4.conf", "Demo", "OperatorPassword");
    ASSERT_FALSE(password.empty());

    // The instrument measures by itself.
    setenv("HALVO_SIM_ROOT", root.c_str(), 1);
    gaugery::Faults faults;
    faults.autoMode = true;
    ASSERT_TRUE(gaugery::SetFaults(faults));

    const fs::path report = scratch.path / "demo.report";
    environment.set.insert({
        {"KELPIN_E2E_REPORT", report.string()},
        {"KELPIN_E2E_SHOT", (fs::path(QUILLAR_E2E_ARTIFACTS) / "e2e_results_demo.png").string()},
        {"KELPIN_E2E_TESTS", "23456"},
        {"KELPIN_E2E_GAUGERY", GAUGERY_LIBRARY_PATH},
        {"KELPIN_E2E_ORLETT", ORLETT_LIBRARY_PATH},
        {"KELPIN_E2E_CONFIG", std::string(QUILLAR_SOURCE_ROOT) + "/resources/kelpin"},
    });
    fs::create_directories(QUILLAR_E2E_ARTIFACTS);
    auto child = startuptest::Start(
        {KELPIN_E2E_DRIVER, "100", "58", "demo-server-1", "operator", password}, environment);
    ASSERT_TRUE(child);
    guitest::WaitFor([&] { return child->ended; }, 420000);
    if (!child->ended) {
        wxProcess::Kill(child->GetPid(), wxSIGKILL);
        guitest::WaitFor([&] { return child->ended; }, 5000);
        FAIL() << "the program did not end";
    }
    EXPECT_EQ(child->code, 0);
    const std::vector<std::string> lines = startuptest::ReadLines(report);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "run 1"), lines.end())
        << ::testing::PrintToString(lines);
    std::map<int, std::string> results;
    for (const std::string &line : lines)
        if (line.rfind("result ", 0) == 0)
            results[line[7] - '0'] = line.substr(9);
    // Every chosen test has what it needs: none is skipped, none failed to
    // run, and no profile is missing.
    for (int test = 2; test <= 6; ++test) {
        ASSERT_TRUE(results.count(test)) << test << " " << ::testing::PrintToString(lines);
        EXPECT_TRUE(results[test] == "Pass" || results[test] == "Error")
            << test << ": " << results[test];
    }
    for (const std::string &line : lines)
        EXPECT_EQ(line.find("not fetched"), std::string::npos) << line;
    // The results reached the demo server.
    const fs::path klp = fs::path(ambrel::TransferArea("demo-server-1")) / "not-scsi0/color/Ossory/KLP";
    ASSERT_TRUE(fs::is_directory(klp));
    EXPECT_FALSE(fs::is_empty(klp));
    std::cout << ::testing::PrintToString(results) << std::endl;
    unsetenv("HALVO_SIM_ROOT");
}

} // namespace
} // namespace kelpindemo
