// Measured rows paired with the patches of their chart by SAMPLE_ID: the
// order of the rows does not matter, every id must be the chart's and
// come once, every patch must be measured with its own device values. The
// charts and measured files are written by each case.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "colour-math/app/measuredrows.h"
#include "tests/colour-math/colourmath_test_util.h"

namespace
{

using colourmathtest::Wide;

class MeasuredRowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/measuredrows-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { (void)system(("rm -rf '" + dir_ + "'").c_str()); }

    // A file of `name` with the data format `format` and these rows.
    std::string Write(const std::string &name, const std::string &format, const std::vector<std::string> &rows)
    {
        const std::string path = dir_ + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out << "CGATS.17\nBEGIN_DATA_FORMAT\n" << format << "\nEND_DATA_FORMAT\nNUMBER_OF_SETS " << rows.size()
            << "\nBEGIN_DATA\n";
        for (const std::string &row : rows)
            out << row << "\n";
        out << "END_DATA\n";
        return path;
    }

    std::string dir_;
};

const char kMeasuredFormat[] = "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B";

TEST_F(MeasuredRowsTest, RowsArePairedByIdAndRefusedWhenTheyAreNotTheChartsPatches)
{
    // The suite's own targets name their id column "ID".
    const std::string chart = Write("chart.it8", "ID CMYK_C\tCMYK_M\tCMYK_Y\tCMYK_K",
                                    {"7\t0\t0\t0\t0", "3\t100\t0\t0\t0", "12\t0\t50\t0\t0", "5\t0\t0\t0\t100"});
    const struct {
        const char *what;
        std::vector<std::string> rows;
        int code;
        std::string id;
        std::vector<int> rowOfPatch;
    } cases[] = {
        {"in the chart's order",
         {"7 0 0 0 0 95 0 0", "3 100 0 0 0 55 -37 -50", "12 0 50 0 0 60 40 -5", "5 0 0 0 100 15 0 0"},
         MEASURED_ROWS_OK, "", {0, 1, 2, 3}},
        {"reversed, quoted ids and values within the tolerance",
         {"\"5\" 0 0 0 100.4 15 0 0", "\"12\" 0 49.6 0 0 60 40 -5", "\"03\" 100 0 0 0 55 -37 -50",
          "\"7\" 0 0 0 0 95 0 0"},
         MEASURED_ROWS_OK, "", {3, 2, 1, 0}},
        {"an id twice",
         {"7 0 0 0 0 95 0 0", "3 100 0 0 0 55 -37 -50", "3 100 0 0 0 55 -37 -50", "5 0 0 0 100 15 0 0"},
         MEASURED_ROWS_DUPLICATE_ID, "3", {}},
        {"an id the chart does not have",
         {"7 0 0 0 0 95 0 0", "3 100 0 0 0 55 -37 -50", "13 0 50 0 0 60 40 -5", "5 0 0 0 100 15 0 0"},
         MEASURED_ROWS_UNKNOWN_ID, "13", {}},
        {"a patch not measured",
         {"7 0 0 0 0 95 0 0", "3 100 0 0 0 55 -37 -50", "5 0 0 0 100 15 0 0"},
         MEASURED_ROWS_MISSING_ID, "12", {}},
        {"device values of another patch",
         {"7 0 0 0 0 95 0 0", "3 0 50 0 0 60 40 -5", "12 100 0 0 0 55 -37 -50", "5 0 0 0 100 15 0 0"},
         MEASURED_ROWS_DEVICE_VALUES, "3", {}},
        {"a row without id",
         {"7 0 0 0 0 95 0 0", "\"\" 100 0 0 0 55 -37 -50", "12 0 50 0 0 60 40 -5", "5 0 0 0 100 15 0 0"},
         MEASURED_ROWS_NO_ID, "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string measured = Write("measured.it8", kMeasuredFormat, c.rows);
        const MeasuredRowsMatch match = MatchMeasuredRows(Wide(chart), Wide(measured));
        EXPECT_EQ(match.code, c.code);
        EXPECT_EQ(match.id, c.id);
        EXPECT_EQ(match.rowOfPatch, c.rowOfPatch);
    }

    // Without a readable chart or measured file nothing is paired.
    const std::string measured = Write("measured.it8", kMeasuredFormat, {"7 0 0 0 0 95 0 0"});
    EXPECT_EQ(MatchMeasuredRows(Wide(dir_ + "/absent.it8"), Wide(measured)).code, MEASURED_ROWS_CHART_UNREADABLE);
    EXPECT_EQ(MatchMeasuredRows(Wide(chart), Wide(dir_ + "/absent.it8")).code, MEASURED_ROWS_FILE_UNREADABLE);
}

// RGB charts pair their RGB columns.
TEST_F(MeasuredRowsTest, RgbChartsCompareTheirRgbValues)
{
    const std::string chart =
        Write("rgb.it8", "SAMPLE_ID\tRGB_R\tRGB_G\tRGB_B", {"1\t255\t0\t0", "2\t0\t255\t0"});
    const char format[] = "SAMPLE_ID RGB_R RGB_G RGB_B LAB_L LAB_A LAB_B";
    EXPECT_EQ(MatchMeasuredRows(Wide(chart), Wide(Write("m.it8", format, {"2 0 255 0 88 -80 80", "1 255 0 0 54 80 70"})))
                  .rowOfPatch,
              std::vector<int>({1, 0}));
    const MeasuredRowsMatch swapped =
        MatchMeasuredRows(Wide(chart), Wide(Write("m.it8", format, {"1 0 255 0 88 -80 80", "2 255 0 0 54 80 70"})));
    EXPECT_EQ(swapped.code, MEASURED_ROWS_DEVICE_VALUES);
    EXPECT_EQ(swapped.id, "1");
}

}  // namespace
