// Version records compiled into program files by quillar_version_record.
#include "common-ui/versioninfo.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "common-ui/folders.h"

namespace fs = std::filesystem;
using commonui::VersionInfo;

namespace
{

// The fixtures are built beside this test program.
fs::path Fixture(const std::string &name)
{
    return fs::path(commonui::GetProgramFolder().utf8_string()) / name;
}

std::string ErrorOf(const wxString &file)
{
    try {
        VersionInfo info(file);
    } catch (const std::runtime_error &error) {
        return error.what();
    }
    return "no error";
}

const std::string kNotFound = "VersionInfo: can not find the file.";
const std::string kDamaged = "VersionInfo: can not retrieve version information";

} // namespace

TEST(VersionInfo, FormatsTheProductVersionWithATwoDigitRevision)
{
    // Every fixture's file version is 1.0.0.1: the text must come from the
    // product version.
    const struct
    {
        const char *file;
        const char *text;
        unsigned revision;
    } cases[] = {
        {"version_fixture_10", "4.5.2.10", 10},
        {"version_fixture_3", "4.5.2.03", 3},
        {"version_fixture_0", "4.5.2.00", 0},
        {"version_fixture_123", "4.5.2.123", 123},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const VersionInfo byPath(wxString::FromUTF8(Fixture(c.file).string()));
        EXPECT_EQ(byPath.FormatFileVersion(), c.text);
        EXPECT_EQ(byPath.GetMajor(), 4u);
        EXPECT_EQ(byPath.GetMinor(), 5u);
        EXPECT_EQ(byPath.GetBuild(), 2u);
        EXPECT_EQ(byPath.GetRevision(), c.revision);
        // A bare name is the file beside the running program.
        EXPECT_EQ(VersionInfo(c.file).FormatFileVersion(), c.text);
    }
}

TEST(VersionInfo, MissingFileOrRecordIsNotFound)
{
    EXPECT_EQ(ErrorOf(wxT("version_fixture_missing")), kNotFound);
    EXPECT_EQ(ErrorOf(wxString::FromUTF8(Fixture("no/such/file").string())), kNotFound);
    EXPECT_EQ(ErrorOf(wxString()), kNotFound);
    // A program without a record, a file that is not a program, a folder.
    EXPECT_EQ(ErrorOf(wxT("version_fixture_none")), kNotFound);
    EXPECT_EQ(ErrorOf(wxString::FromUTF8(QUILLAR_SOURCE_ROOT "/CMakeLists.txt")), kNotFound);
    EXPECT_EQ(ErrorOf(wxString::FromUTF8(QUILLAR_SOURCE_ROOT)), kNotFound);
}

TEST(VersionInfo, DamagedRecordCannotBeRetrieved)
{
    std::ifstream in(Fixture("version_fixture_10"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string magic = "QLVRSN01";
    const size_t at = bytes.find(magic);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(bytes.find(magic, at + 1), std::string::npos) << "the record must be unique";

    const fs::path copy =
        fs::temp_directory_path() / ("version_damaged_" + std::to_string(::getpid()));
    bytes[at + 7] = '9'; // an unknown record layout
    std::ofstream(copy, std::ios::binary) << bytes;
    EXPECT_EQ(ErrorOf(wxString::FromUTF8(copy.string())), kDamaged);

    // The file cut off inside the record: the section table at the end of
    // the file is gone with it, so there is no record to find.
    bytes[at + 7] = '1';
    bytes.resize(at + 12);
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(ErrorOf(wxString::FromUTF8(copy.string())), kNotFound);
    fs::remove(copy);
}
