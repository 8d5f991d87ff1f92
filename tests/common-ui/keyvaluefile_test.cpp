// The key/value file compared byte for byte with hand-written files.
#include "common-ui/keyvaluefile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using commonui::KeyValueMap;
using commonui::WriteKeyValueTextXml;

namespace
{

// QUILLAR_TEST_DATA has to be defined by the build as the root of the test data, and the expected
// files are looked up from there.
const fs::path kGoldens = fs::path(QUILLAR_TEST_DATA) / "common-ui" / "keyvalue";

// Binary mode keeps line ends as they are, which a byte for byte comparison needs. A file that
// cannot be opened reads as an empty string.
std::string ReadBytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class KeyValueFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Test name and process number together keep tests that run at the same time out of each
        // other's folder.
        folder = fs::temp_directory_path() /
                 ("kvt_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                  "_" + std::to_string(::getpid()));
        // Leftovers under the same name would spoil the tests that count the folder's entries.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
};

struct GoldenCase
{
    // Names both the expected file under kGoldens and the file written into the scratch folder.
    const char *golden;
    KeyValueMap entries;
};

// Other tests take kCases[0] and compare with order.xml, so that case must stay first.
const GoldenCase kCases[] = {
    // Full keys are compared as texts: "10." sorts before "2.".
    {"order.xml", {{wxT("2.Server:"), wxT("print-01")}, {wxT("10.Printer:"), wxT("Epson 9900")}}},
    // Only the part after the first "." is written; markup characters
    // become entities; other characters go out as UTF-8.
    {"keys.xml",
     {{wxT("a.b.c"), wxT("A&B")},
      {wxT("plain"), wxString::FromUTF8("<dE> & Gr\xc3\xb6\xc3\x9f" "e \xc2\xb5m")},
      {wxT("7.Limit <dE>:"), wxT("2.5")}}},
    {"empty.xml", {}},
};

TEST_F(KeyValueFile, WritesTheHandWrittenFilesByteForByte)
{
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.golden);
        const fs::path target = folder / c.golden;
        WriteKeyValueTextXml(wxString::FromUTF8(target.string()), c.entries);
        EXPECT_EQ(ReadBytes(target), ReadBytes(kGoldens / c.golden));
    }
}

TEST_F(KeyValueFile, EveryGoldenIsWellFormedXml)
{
    // Needs xmllint on the PATH; without it the shell answers a non-zero status and the test
    // fails.
    for (const auto &c : kCases) {
        const std::string command =
            "xmllint --noout '" + (kGoldens / c.golden).string() + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
}

TEST_F(KeyValueFile, CreatesMissingFolders)
{
    // SetUp makes only the scratch folder, so a, b and c are all missing here.
    const fs::path target = folder / "a" / "b" / "c" / "chart.xml";
    WriteKeyValueTextXml(wxString::FromUTF8(target.string()), kCases[0].entries);
    EXPECT_EQ(ReadBytes(target), ReadBytes(kGoldens / "order.xml"));
}

TEST_F(KeyValueFile, ReplacesALongerFileWholeAndLeavesNothingBeside)
{
    const fs::path target = folder / "chart.xml";
    // The temporary stream closes at the end of this statement, so all 5000 bytes are on disk
    // before the write. Any tail left of them would break the comparison.
    std::ofstream(target) << std::string(5000, 'x');
    WriteKeyValueTextXml(wxString::FromUTF8(target.string()), {});
    EXPECT_EQ(ReadBytes(target), ReadBytes(kGoldens / "empty.xml"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(KeyValueFile, AFolderInTheWayWritesNothingAndLeavesNoTemporaryFile)
{
    const fs::path target = folder / "chart.xml";
    fs::create_directory(target);
    WriteKeyValueTextXml(wxString::FromUTF8(target.string()), kCases[0].entries);
    EXPECT_TRUE(fs::is_directory(target));
    // The one entry is the folder chart.xml itself; a leftover temporary file would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

} // namespace
