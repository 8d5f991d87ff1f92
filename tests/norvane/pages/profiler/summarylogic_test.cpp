// The profiler summary page's pieces that need no window: completing the
// header of a measured file, choosing the starred row, naming the measured
// file and the instrument.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "norvane/pages/rurirezusummarypage.h"
#include "tests/norvane/pages/profiler/profiler_test_util.h"
#include "tests/support/bounded_child.h"

namespace fs = std::filesystem;

namespace {

using profilertest::ReadBytes;

class HeaderCompletionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/profiler-header-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        file_ = folder_ / "Chart_1_WithXYZData.it8";
        fs::copy_file(fs::path(QUILLAR_TEST_DATA) / "norvane/profiler/header.it8", file_);
        original_ = ReadBytes(file_);
    }
    void TearDown() override
    {
        std::error_code error;
        fs::permissions(file_, fs::perms::owner_all, error);
        fs::remove_all(folder_, error);
    }
    bool Complete(const wxString &media, const wxString &profile, const wxString &goal)
    {
        return norvane::CompleteMeasuredFileHeader(
            wxString::FromUTF8(file_.string().c_str()),
            {{"MEDIA_TYPE", media}, {"OUTPUT_PROFILE_ID", profile}, {"MEAS_GOAL_DESC", goal}});
    }

    fs::path folder_;
    fs::path file_;
    std::string original_;
};

TEST_F(HeaderCompletionTest, EmptyValuesAreFilledOthersKept)
{
    ASSERT_TRUE(Complete(wxString::FromUTF8("Gloss \xc3\xbc"), "Y", ""));
    const std::string text = ReadBytes(file_);
    EXPECT_NE(text.find("MEDIA_TYPE\t\"Gloss \xc3\xbc\"\n"), std::string::npos) << text;
    // A value already there stays; a value the session lacks leaves "".
    EXPECT_NE(text.find("OUTPUT_PROFILE_ID\t\"X\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("MEAS_GOAL_DESC\t\"\"\n"), std::string::npos) << text;
    // The keyword declarations and the rest of the file are untouched, in
    // UTF-8 without a byte-order mark.
    EXPECT_NE(text.find("KEYWORD\t\"MEDIA_TYPE\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("DESCRIPTOR\t\"Caf\xc3\xa9 chart\""), std::string::npos) << text;
    EXPECT_NE(text.rfind("CGATS.17\n", 0), std::string::npos) << text;
    EXPECT_EQ(text.size(), original_.size() + std::string("Gloss \xc3\xbc").size());
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(HeaderCompletionTest, ByteOrderMarkAndSpaceSeparatedKeywords)
{
    // A file with a byte-order mark and space-separated values (as some
    // measurement modules write) comes back without the mark, completed.
    std::ofstream(file_, std::ios::binary | std::ios::trunc)
        << "\xEF\xBB\xBF" "CGATS.17\nMEDIA_TYPE \"\"\nMEAS_GOAL_DESC \"Old\"\n";
    ASSERT_TRUE(Complete("Matt", "", "New"));
    EXPECT_EQ(ReadBytes(file_), "CGATS.17\nMEDIA_TYPE \"Matt\"\nMEAS_GOAL_DESC \"Old\"\n");
}

TEST_F(HeaderCompletionTest, FilesThatCannotBeReadOrWrittenStayAsTheyWere)
{
    // Read-only: the original bytes and mode remain.
    fs::permissions(file_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_FALSE(Complete("Matt", "Y", "Goal"));
    EXPECT_EQ(ReadBytes(file_), original_);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);

    // Empty and missing files.
    fs::permissions(file_, fs::perms::owner_all);
    std::ofstream(file_, std::ios::trunc).close();
    EXPECT_FALSE(Complete("Matt", "Y", "Goal"));
    EXPECT_EQ(ReadBytes(file_), "");
    fs::remove(file_);
    EXPECT_FALSE(Complete("Matt", "Y", "Goal"));
    EXPECT_FALSE(fs::exists(file_));
}

// A measured file that is a named pipe, /dev/zero (behind a link) or a
// folder is left alone at once; the completion runs in a child with a
// deadline, so a read that waits or never ends fails here.
TEST_F(HeaderCompletionTest, OnlyRegularFilesAreCompleted)
{
    const struct
    {
        const char *what;
        int (*make)(const char *path);
    } cases[] = {
        {"a named pipe", [](const char *path) { return mkfifo(path, 0600); }},
        {"a link to /dev/zero", [](const char *path) { return symlink("/dev/zero", path); }},
        {"a folder", [](const char *path) { return mkdir(path, 0700); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(file_);
        ASSERT_EQ(c.make(file_.c_str()), 0);
        const int code = quillarRunInBoundedChild([&] { return Complete("Matt", "Y", "Goal") ? 1 : 0; });
        EXPECT_EQ(code, 0) << "-1: the read waited or ran out of time or memory; 1: completed";
        EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
    }
    fs::remove_all(file_);
}

TEST_F(HeaderCompletionTest, TheFileKeepsItsPermissions)
{
    fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(Complete("Matt", "", ""));
    EXPECT_EQ(fs::status(file_).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(HighestRow, FirstOfEqualValuesUnlessSinglePrecisionFallsShort)
{
    struct Case {
        std::vector<const char *> values;
        int marked;
    } cases[] = {
        {{}, -1},
        {{"1.0"}, 0},
        {{"2.5", "2.5"}, 0},        // exact in single precision: the first stays
        {{"2.3", "2.3"}, 1},        // 2.3f < 2.3: the second takes over
        {{"0.4", "1.2", "0.9"}, 1},
        {{"3.1", "", "2.0"}, 0},    // an empty value counts as 0
        {{"", "0.1"}, 1},
        {{"10.0", "9.9", "10.1"}, 2},
    };
    for (const Case &c : cases) {
        wxArrayString values;
        std::string trace;
        for (const char *value : c.values) {
            values.Add(value);
            trace += std::string(value) + ";";
        }
        SCOPED_TRACE(trace);
        EXPECT_EQ(norvane::FindHighestRow(values), c.marked);
    }
}

TEST(MeasuredFileNames, ExtensionReplacedOrAppended)
{
    EXPECT_EQ(norvane::MeasuredFileOfTarget("/a/b/Chart_1.it8"), "/a/b/Chart_1_WithXYZData.it8");
    EXPECT_EQ(norvane::MeasuredFileOfTarget("/a/b.c/Chart"), "/a/b.c/Chart_WithXYZData.it8");
    EXPECT_EQ(norvane::MeasuredFileOfTarget("/a/Chart.2.txt"), "/a/Chart.2.txt_WithXYZData.it8");
    EXPECT_EQ(norvane::MeasuredFileOfTarget("/a/10.0.0.5"), "/a/10.0.0.5_WithXYZData.it8");
}

TEST(InstrumentNames, CodesAndOther)
{
    const std::pair<int, const char *> cases[] = {
        {0, "KVT TR-110"}, {2, "KVT TR-110"}, {1, "KVT TR-220"}, {3, "KVT TR-220"},
        {4, "X-Rite i1iO/i1iO2"}, {5, "X-Rite i1iSis XL"}, {6, "X-Rite i1iSis"},
        {17, "KonicaMinolta FD-5BT"}, {7, "Other"}, {-1, "Other"}, {16, "Other"}};
    for (const auto &[code, name] : cases)
        EXPECT_EQ(norvane::MeasurementInstrumentName(code), name) << code;
}

} // namespace
