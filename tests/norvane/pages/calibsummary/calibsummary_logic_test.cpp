// The calibration summary page's pieces that need no window: the goal
// curve, D-Max rounding, the measured file's name, moving the measured
// file, UTF-8 cuts, the server description and the data-set records.
#include "norvane/pages/calibrationsummarypage.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/calib/dset.h"
#include "norvane/pages/rurirezusummarypage.h"

namespace fs = std::filesystem;
using norvane::CalibrationSummaryPage;

namespace {

// Returns the file's bytes unchanged. A file that cannot be opened gives an empty string, so
// comparing the result with non-empty text also proves that the file is there.
std::string ReadBytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Checks the curve against numbers worked out by hand. For cyan the linear slope is 0.30 / 0.325 =
// 0.923077, so step 51 (tint 0.2) gives 0.1846. The linear part ends at tint 0.325, which is
// 82.875 steps, so 82 is the last step on it and 128 already has the power term added.
TEST(GoalCurve, CyanOfRange12FollowsTheLinearPartThenThePowerCurve)
{
    float curve[256];
    ASSERT_TRUE(CalibrationSummaryPage::BuildGoalCurve(0, curve, 1.2f));
    EXPECT_EQ(curve[0], 0.0f);
    EXPECT_NEAR(curve[51], 0.1846f, 5e-5f);
    EXPECT_NEAR(curve[82], 0.2968f, 5e-5f); // still linear
    EXPECT_NEAR(curve[128], 0.4756f, 5e-4f);
    EXPECT_NEAR(curve[191], 0.7850f, 5e-4f);
    EXPECT_EQ(curve[255], 1.2f);
    // The exponent 1 + 4.8099 (1.2 - 0.923077) = 2.331972 at step 128.
    const double s = 0.30 / 0.325, x = 128.0 / 255.0, u = (x - 0.325) / 0.675;
    EXPECT_NEAR(curve[128], s * x + (1.2 - s) * std::pow(u, 2.331972), 1e-5);
    for (int i = 1; i < 256; ++i)
        EXPECT_GT(curve[i], curve[i - 1]) << i;
}

TEST(GoalCurve, ExponentLimitsAndLowRanges)
{
    // One request to BuildGoalCurve. The exponent is the one the curve must have been built with
    // after limiting; 0 marks a range that must be refused, as no accepted curve here has an
    // exponent below 1.
    struct Case {
        const char *name;
        int colorant;
        float range;
        double exponent; // expected exponent, 0 when the curve is refused
    };
    const double sBlack = 1.0, sCyan = 0.30 / 0.325;
    const Case cases[] = {
        // 1 + 4.8099 * 0.6 = 3.886 is limited to 3.
        {"black 1.6", 3, 1.6f, 3.0},
        // Slope at full tint 1 + 4 * 3 / 0.675 > 10: the exponent makes it 10.
        {"black 5.0 slope 10", 3, 5.0f, (10.0 - sBlack) * 0.675 / (5.0 - sBlack)},
        // Below the linear slope the exponent stays 1 (the formula gives -1.03).
        {"cyan 0.5", 0, 0.5f, 1.0},
        {"cyan 0.2", 0, 0.2f, 0.0},
        {"cyan at its linear end", 0, 0.30f, 0.0},
        {"D-Max 0 from a failed read", 2, 0.0f, 0.0},
        {"negative range", 1, -0.1f, 0.0},
    };
    (void)sCyan;
    // Density that each colorant's linear part reaches at tint 0.325; divided by 0.325 it gives
    // the slope. A range must lie above this value, or the curve would have to stay level or fall
    // after the linear part: cyan is refused at 0.20 and at exactly 0.30, but built at 0.5.
    const float t[4] = {0.30f, 0.275f, 0.23f, 0.325f};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        float curve[256];
        // No built curve holds a negative value, so -99 still standing after a refusal shows that
        // the buffer was not written.
        for (float &v : curve)
            v = -99.0f;
        const bool built = CalibrationSummaryPage::BuildGoalCurve(c.colorant, curve, c.range);
        if (c.exponent == 0.0) {
            EXPECT_FALSE(built);
            EXPECT_EQ(curve[0], -99.0f); // untouched
            EXPECT_EQ(curve[255], -99.0f);
            continue;
        }
        ASSERT_TRUE(built);
        const double s = t[c.colorant] / 0.325;
        // All four steps lie above 82.875, where the power part applies. Below it u would be
        // negative, and std::pow of a negative base with a fractional exponent is not a number.
        // The tolerance grows with the range because float rounding errors do too.
        for (int i : {100, 150, 200, 240}) {
            const double x = i / 255.0, u = (x - 0.325) / 0.675;
            EXPECT_NEAR(curve[i], s * x + (c.range - s) * std::pow(u, c.exponent), 2e-5 * c.range) << i;
        }
        // Exact on purpose: at full tint u is 1, so the sum s + (range - s) must end on the range
        // itself, whatever the exponent.
        EXPECT_EQ(curve[255], c.range);
        for (int i = 1; i < 256; ++i) {
            EXPECT_GE(curve[i], curve[i - 1]) << i;
            EXPECT_GE(curve[i], 0.0f) << i;
        }
    }
    // The slope-10 case ends with a slope of 10 (per unit of tint).
    float curve[256];
    ASSERT_TRUE(CalibrationSummaryPage::BuildGoalCurve(3, curve, 5.0f));
    // Neighbouring steps are 1/255 of tint apart, so their difference times 255 is the slope. The
    // limited exponent is 9 * 0.675 / 4 = 1.51875; with 3 the slope would be about 18.8.
    EXPECT_NEAR((curve[255] - curve[254]) * 255.0f, 10.0f, 0.1f);
    float unused[256];
    // Colorants run from 0 to 3, so 4 is the first index that must be refused.
    EXPECT_FALSE(CalibrationSummaryPage::BuildGoalCurve(4, unused, 1.0f));
}

TEST(DMax, RoundedHalfUpToTwoDecimals)
{
    EXPECT_FLOAT_EQ(norvane::RoundDMax(1.845f), 1.85f);
    EXPECT_FLOAT_EQ(norvane::RoundDMax(1.8449f), 1.84f);
    EXPECT_FLOAT_EQ(norvane::RoundDMax(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(norvane::RoundDMax(2.0049f), 2.0f);
    EXPECT_EQ(wxString::Format("%.2f", norvane::RoundDMax(1.845f)), "1.85");
}

TEST(MeasuredFile, OnlyATrailingIt8IsReplaced)
{
    const struct {
        const char *target;
        const char *measured;
    } cases[] = {
        {"/s/Cal_1.it8", "/s/Cal_1_WithXYZData.it8"},
        {"/s/Cal_1.IT8", "/s/Cal_1_WithXYZData.it8"},
        {"/s/srv.local", "/s/srv.local_WithXYZData.it8"},
        {"/s/10.0.0.5", "/s/10.0.0.5_WithXYZData.it8"},
        {"/s/10.0.0.5_PP.it8", "/s/10.0.0.5_PP_WithXYZData.it8"},
        {"/a.b/chart", "/a.b/chart_WithXYZData.it8"},
        {"/s/chart.it8.bak", "/s/chart.it8.bak_WithXYZData.it8"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(norvane::MeasuredFileOfTarget(c.target), c.measured) << c.target;
}

// Gives each test a scratch folder of its own, removed afterwards with whatever the test left in
// it.
class MoveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the
        // folder's real name is known only after the call.
        std::string pattern = (fs::temp_directory_path() / "calibmove-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // Makes missing parent folders first. The stream is a temporary that closes at the end of its
    // statement, so the text is in the file before the path is returned.
    fs::path Write(const fs::path &path, const std::string &text)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    fs::path root_;
};

TEST_F(MoveTest, MovesReplacingAndKeepsAFileMovedOntoItself)
{
    const fs::path source = Write(root_ / "charts/Cal_WithXYZData.it8", "measured");
    const fs::path target = Write(root_ / "session/Cal_WithXYZData.it8", "older");
    ASSERT_TRUE(norvane::MoveMeasuredFile(source.string(), target.string()));
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(ReadBytes(target), "measured");

    // Onto itself (also by another spelling of the path): untouched.
    ASSERT_TRUE(norvane::MoveMeasuredFile(target.string(), target.string()));
    // Comparing the two path strings would not notice that this is the same file; a move that
    // cleared the destination first would then destroy the only copy.
    ASSERT_TRUE(norvane::MoveMeasuredFile((root_ / "session/../session/Cal_WithXYZData.it8").string(),
                                          target.string()));
    EXPECT_EQ(ReadBytes(target), "measured");
}

TEST_F(MoveTest, AFailedMoveLosesNeitherFile)
{
    const fs::path source = Write(root_ / "charts/Cal_WithXYZData.it8", "measured");
    // The destination folder cannot be made: a regular file is in the way.
    Write(root_ / "blocked", "a file");
    // The move needs "blocked" to be a folder, but a regular file has that name, so it must fail
    // before the source is given up.
    EXPECT_FALSE(norvane::MoveMeasuredFile(source.string(), (root_ / "blocked/Cal.it8").string()));
    EXPECT_EQ(ReadBytes(source), "measured");
    // A folder where the file should go keeps its contents.
    const fs::path folder = Write(root_ / "session/Cal.it8/inside", "kept").parent_path();
    EXPECT_FALSE(norvane::MoveMeasuredFile(source.string(), folder.string()));
    EXPECT_EQ(ReadBytes(source), "measured");
    EXPECT_EQ(ReadBytes(folder / "inside"), "kept");
    // A missing source is no success.
    EXPECT_FALSE(norvane::MoveMeasuredFile((root_ / "none.it8").string(), (root_ / "x.it8").string()));
}

TEST_F(MoveTest, AcrossFileSystemsTheFileIsCopiedThenRemoved)
{
    // /dev/shm is a file system of its own on Linux.
    std::error_code error;
    if (!fs::is_directory("/dev/shm", error))
        GTEST_SKIP() << "no /dev/shm";
    std::string pattern = "/dev/shm/calibmove-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path other = pattern;
    struct stat a {}, b {};
    ASSERT_EQ(stat(root_.c_str(), &a), 0);
    ASSERT_EQ(stat(other.c_str(), &b), 0);
    // With equal device numbers a plain rename would work and the copying path would go untested.
    // The second folder is removed here because TearDown clears only root_.
    if (a.st_dev == b.st_dev) {
        fs::remove_all(other, error);
        GTEST_SKIP() << "the temporary folder is on /dev/shm";
    }
    // More than 200,000 bytes with a distinct ending, so a copy that stops early or loses its last
    // part is noticed.
    const fs::path source = Write(other / "Cal_WithXYZData.it8", std::string(200000, 'x') + "end");
    const fs::path target = Write(root_ / "session/Cal_WithXYZData.it8", "older");
    const bool moved = norvane::MoveMeasuredFile(source.string(), target.string());
    // Both results are taken before the second folder is deleted, since deleting it removes the
    // source too. The assertions wait until after that, because a failing ASSERT returns at once
    // and would leave the folder behind.
    const bool sourceLeft = fs::exists(source);
    fs::remove_all(other, error);
    ASSERT_TRUE(moved);
    EXPECT_FALSE(sourceLeft);
    EXPECT_EQ(ReadBytes(target), std::string(200000, 'x') + "end");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "session"), fs::directory_iterator()), 1);
}

TEST(Utf8, CutsAtACharacterBoundary)
{
    // "ä" and "€" take 2 and 3 bytes.
    const wxString text = wxString::FromUTF8("ab\xC3\xA4\xE2\x82\xAC");
    EXPECT_EQ(norvane::Utf8Prefix(text, 100), "ab\xC3\xA4\xE2\x82\xAC");
    EXPECT_EQ(norvane::Utf8Prefix(text, 7), "ab\xC3\xA4\xE2\x82\xAC");
    // The limit counts bytes, not characters. The text has 7: "ab" is bytes 0 and 1, the next
    // letter 2 and 3, the euro sign 4 to 6. A limit of 6 cuts into the euro sign and falls back to
    // 4; a limit of 3 falls back to 2.
    EXPECT_EQ(norvane::Utf8Prefix(text, 6), "ab\xC3\xA4");
    EXPECT_EQ(norvane::Utf8Prefix(text, 4), "ab\xC3\xA4");
    EXPECT_EQ(norvane::Utf8Prefix(text, 3), "ab");
    EXPECT_EQ(norvane::Utf8Prefix(text, 0), "");
}

TEST(Description, KeywordMarkValueAndZero)
{
    char *text = nullptr;
    CalibrationSummaryPage::MakeDescriptionText("DESC=", wxString::FromUTF8("Kalibrierung \xC3\xBC"), &text);
    ASSERT_NE(text, nullptr);
    const std::string expected = "DESC=\xEF\xBB\xBFKalibrierung \xC3\xBC";
    // One byte more than the text is compared, so the closing zero is checked as well. The caller
    // owns the buffer and releases it with std::free.
    EXPECT_EQ(std::memcmp(text, expected.c_str(), expected.size() + 1), 0);
    EXPECT_EQ(std::strlen(text), expected.size());
    std::free(text);
}

TEST(DataSets, MeasurementAndGoalRecords)
{
    const float dmax[4] = {1.25f, 1.4f, 1.1f, 1.8f};
    // Four colorants of 34 steps, 136 values. Each differs from the others, so a value stored at a
    // wrong index cannot pass by chance.
    std::vector<float> ramps(4 * 34);
    for (size_t i = 0; i < ramps.size(); ++i)
        ramps[i] = 0.05f + 0.01f * static_cast<float>(i);
    dset measured{};
    // A session name longer than the record takes, ending in a 3-byte letter.
    wxString longName(wxT('n'), 510);
    longName += wxString::FromUTF8("\xE2\x82\xAC");
    ASSERT_TRUE(CalibrationSummaryPage::FillDataSet(measured, false, longName, dmax, ramps));
    EXPECT_EQ(measured.version, 0x30000u);
    EXPECT_EQ(std::strlen(measured.datetime), 14u);
    EXPECT_EQ(measured.dataType, 0);
    EXPECT_EQ(measured.dataStyle, 0);
    EXPECT_EQ(measured.measScale, 2);
    EXPECT_EQ(measured.numRepeats, 1);
    EXPECT_EQ(measured.numSetsPerRepeat, 4);
    // 510 + 3 + "_meas" bytes: 512 would split the euro sign, so 510.
    EXPECT_EQ(std::string(measured.description), std::string(510, 'n'));
    EXPECT_STREQ(measured.comments, "KVT LMR generated");
    EXPECT_STREQ(measured.instrument, "INSTR_GR_EYE1");
    EXPECT_FLOAT_EQ(measured.whitePoint[2], 82.49f);
    // Values are stored as pairs of tint and value, colorant after colorant: 4 * 34 * 2 = 272. The
    // tint of step k of colorant c is at 2 * (c * 34 + k) and its value follows it, so magenta's
    // first value is at index 69 and the last black value at 271.
    ASSERT_EQ(measured.data_dimension_1_size, 272u);
    EXPECT_FLOAT_EQ(measured.data[0], 0.0f);
    EXPECT_FLOAT_EQ(measured.data[2 * 17], 51.0f / 255.0f);
    EXPECT_FLOAT_EQ(measured.data[2 * 34 + 1], ramps[34]); // magenta step 0
    EXPECT_FLOAT_EQ(measured.data[271], ramps[135]);
    ASSERT_EQ(measured.origmax_dimension_1_size, 4u);
    EXPECT_FLOAT_EQ(measured.origmax[3], 1.8f);
    EXPECT_FLOAT_EQ(measured.currentmax[1], 1.4f);
    EXPECT_EQ(measured.numSamplesPerSet[2], 34);
    EXPECT_EQ(measured.numSourceComponents, 1);
    EXPECT_EQ(measured.numMeasComponents, 1);
    ASSERT_EQ(measured.numCusSplinePointsPerSet_dimension_1_size, 4u);
    EXPECT_EQ(measured.numCusSplinePointsPerSet[3], 0);
    EXPECT_EQ(measured.attributes_dimension_1_size, 0u);
    EXPECT_EQ(dset_check(&measured), 0);

    // A goal set takes all 256 steps of each colorant, so 1024 values become 2048 floats. Index
    // 510 is the tint of cyan's last step, 255/255, and 512 starts magenta again at 0.
    std::vector<float> goalValues(4 * 256, 0.5f);
    dset goal{};
    ASSERT_TRUE(CalibrationSummaryPage::FillDataSet(goal, true, "S", dmax, goalValues));
    EXPECT_EQ(goal.datetime[0], '\0');
    EXPECT_STREQ(goal.description, "S_goal");
    EXPECT_EQ(goal.dataType, 1);
    EXPECT_EQ(goal.dataStyle, 2);
    EXPECT_EQ(goal.measScale, 1);
    ASSERT_EQ(goal.data_dimension_1_size, 2048u);
    EXPECT_FLOAT_EQ(goal.data[2 * 255], 1.0f);
    EXPECT_FLOAT_EQ(goal.data[2 * 256], 0.0f);
    EXPECT_EQ(goal.numSamplesPerSet[0], 256);
    EXPECT_EQ(dset_check(&goal), 0);
    // A wrong number of values builds nothing.
    dset wrong{};
    // The goal flag asks for 1024 values, but the ramps hold only 136.
    EXPECT_FALSE(CalibrationSummaryPage::FillDataSet(wrong, true, "S", dmax, ramps));
    dset_free(&measured);
    dset_free(&goal);
    dset_free(&wrong);
}

} // namespace
