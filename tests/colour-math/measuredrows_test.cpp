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
#include "tests/support/decimal_comma_locale.h"

namespace
{

using colourmathtest::Wide;

const char kMeasuredFormat[] = "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B";

// A measured file's rows and what pairing them with a chart gives.
struct PairingCase
{
    const char *what;
    std::vector<std::string> rows;
    int code;
    std::string id;
    std::vector<int> rowOfPatch;
};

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

    // A file of `name` holding `text`.
    std::string WriteText(const std::string &name, const std::string &text)
    {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Pairs the case's rows, written as a measured file, with `chart`.
    void ExpectPairing(const std::string &chart, const PairingCase &c)
    {
        SCOPED_TRACE(c.what);
        const MeasuredRowsMatch match = MatchMeasuredRows(Wide(chart), Wide(Write("measured.it8", kMeasuredFormat, c.rows)));
        EXPECT_EQ(match.code, c.code);
        EXPECT_EQ(match.id, c.id);
        EXPECT_EQ(match.rowOfPatch, c.rowOfPatch);
    }

    std::string dir_;
};


TEST_F(MeasuredRowsTest, RowsArePairedByIdAndRefusedWhenTheyAreNotTheChartsPatches)
{
    // The suite's own targets name their id column "ID".
    const std::string chart = Write("chart.it8", "ID CMYK_C\tCMYK_M\tCMYK_Y\tCMYK_K",
                                    {"7\t0\t0\t0\t0", "3\t100\t0\t0\t0", "12\t0\t50\t0\t0", "5\t0\t0\t0\t100"});
    const PairingCase cases[] = {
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
    for (const PairingCase &c : cases)
        ExpectPairing(chart, c);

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

// Device values written as quoted texts read the same in every language:
// under the decimal comma of a German user interface "45.5" is still 45.5.
TEST_F(MeasuredRowsTest, QuotedDeviceValuesReadTheSameUnderADecimalComma)
{
    const std::string chart =
        Write("chart.it8", "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K", {"1 45.5 0 0 0", "2 0 12.25 0 100"});
    const std::string measured = Write("measured.it8", kMeasuredFormat,
                                       {"2 \"0\" \"12.25\" \"0\" \"100\" 60 40 -5",
                                        "1 \"45.5\" \"0.0\" \"0\" \"0\" 70 -20 -30"});
    const QuillarCommaNumericScope comma;
    ASSERT_TRUE(comma.Active()) << "no decimal-comma locale";
    char formatted[16];
    std::snprintf(formatted, sizeof formatted, "%.1f", 45.5);
    ASSERT_STREQ(formatted, "45,5") << "the locale in force has no decimal comma";
    const MeasuredRowsMatch match = MatchMeasuredRows(Wide(chart), Wide(measured));
    EXPECT_EQ(match.code, MEASURED_ROWS_OK) << match.id;
    EXPECT_EQ(match.rowOfPatch, std::vector<int>({1, 0}));
    // A value off by more than the tolerance is still told apart.
    const std::string off = Write("off.it8", kMeasuredFormat,
                                  {"1 \"46.5\" 0 0 0 70 -20 -30", "2 0 \"12.25\" 0 100 60 40 -5"});
    const MeasuredRowsMatch refused = MatchMeasuredRows(Wide(chart), Wide(off));
    EXPECT_EQ(refused.code, MEASURED_ROWS_DEVICE_VALUES);
    EXPECT_EQ(refused.id, "1");
}

// A measured file without the chart's device columns is told so, naming
// the columns it lacks, not refused at its first patch's device values.
TEST_F(MeasuredRowsTest, AFileWithoutTheChartsDeviceColumnsNamesThem)
{
    const std::string cmyk = Write("cmyk.it8", "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K", {"1 100 0 0 0", "2 0 0 0 100"});
    const std::string rgb = Write("rgb.it8", "SAMPLE_ID RGB_R RGB_G RGB_B", {"1 255 0 0", "2 0 0 255"});
    const struct {
        const char *what;
        std::string chart;
        std::string format;
        std::vector<std::string> rows;
        std::vector<std::string> columns;
    } cases[] = {
        {"Lab only", cmyk, "SAMPLE_ID LAB_L LAB_A LAB_B", {"1 55 -37 -50", "2 15 0 0"},
         {"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"}},
        {"no black", cmyk, "SAMPLE_ID CMYK_C CMYK_M CMYK_Y LAB_L LAB_A LAB_B",
         {"1 100 0 0 55 -37 -50", "2 0 0 0 15 0 0"}, {"CMYK_K"}},
        {"RGB values for a CMYK chart", cmyk, "SAMPLE_ID RGB_R RGB_G RGB_B LAB_L LAB_A LAB_B",
         {"1 0 255 255 55 -37 -50", "2 0 0 0 15 0 0"}, {"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"}},
        {"CMYK values for an RGB chart", rgb, kMeasuredFormat,
         {"1 0 100 100 0 54 80 70", "2 100 100 0 0 30 60 -100"}, {"RGB_R", "RGB_G", "RGB_B"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const MeasuredRowsMatch match = MatchMeasuredRows(Wide(c.chart), Wide(Write("m.it8", c.format, c.rows)));
        EXPECT_EQ(match.code, MEASURED_ROWS_NO_DEVICE_COLUMNS);
        EXPECT_EQ(match.columns, c.columns);
        EXPECT_TRUE(match.rowOfPatch.empty());
    }
}

// Whole-number ids are compared as the numbers the files hold, also
// beyond 32 bits; an id beyond 64 bits is refused, never paired.
TEST_F(MeasuredRowsTest, IdsBeyond32BitsAreComparedAsTheFileHoldsThem)
{
    const std::string chart = Write("chart.it8", "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K",
                                    {"3000000001 100 0 0 0", "-3000000001 0 100 0 0", "2147483647 0 0 100 0"});
    const PairingCase cases[] = {
        {"the chart's ids, reversed",
         {"2147483647 0 0 100 0 90 -5 90", "\"-3000000001\" 0 100 0 0 50 70 0", "+03000000001 100 0 0 0 55 -37 -50"},
         MEASURED_ROWS_OK, "", {2, 1, 0}},
        {"an id next to the chart's",
         {"3000000002 100 0 0 0 55 -37 -50", "-3000000001 0 100 0 0 50 70 0", "2147483647 0 0 100 0 90 -5 90"},
         MEASURED_ROWS_UNKNOWN_ID, "3000000002", {}},
        {"an id below the chart's negative one",
         {"3000000001 100 0 0 0 55 -37 -50", "-3000000002 0 100 0 0 50 70 0", "2147483647 0 0 100 0 90 -5 90"},
         MEASURED_ROWS_UNKNOWN_ID, "-3000000002", {}},
        {"the largest 32-bit id and the next",
         {"3000000001 100 0 0 0 55 -37 -50", "-3000000001 0 100 0 0 50 70 0", "2147483648 0 0 100 0 90 -5 90"},
         MEASURED_ROWS_UNKNOWN_ID, "2147483648", {}},
        {"an id beyond 64 bits",
         {"3000000001 100 0 0 0 55 -37 -50", "-3000000001 0 100 0 0 50 70 0",
          "18446744073709551617 0 0 100 0 90 -5 90"},
         MEASURED_ROWS_FILE_UNREADABLE, "", {}},
    };
    for (const PairingCase &c : cases)
        ExpectPairing(chart, c);

    // Charts whose ids differ only beyond 32 bits are charts of distinct
    // patches; a chart with an id beyond 64 bits cannot be read.
    const std::string wide = Write("wide.it8", "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K",
                                   {"2147483647 100 0 0 0", "2147483648 0 100 0 0", "9223372036854775807 0 0 100 0"});
    const MeasuredRowsMatch distinct = MatchMeasuredRows(
        Wide(wide), Wide(Write("m.it8", kMeasuredFormat,
                               {"9223372036854775807 0 0 100 0 90 -5 90", "2147483648 0 100 0 0 50 70 0",
                                "2147483647 100 0 0 0 55 -37 -50"})));
    EXPECT_EQ(distinct.code, MEASURED_ROWS_OK);
    EXPECT_EQ(distinct.rowOfPatch, std::vector<int>({2, 1, 0}));
    const std::string beyond =
        Write("beyond.it8", "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K", {"1 100 0 0 0", "9223372036854775808 0 100 0 0"});
    EXPECT_EQ(MatchMeasuredRows(Wide(beyond), Wide(Write("m.it8", kMeasuredFormat, {"1 100 0 0 0 55 -37 -50"}))).code,
              MEASURED_ROWS_CHART_UNREADABLE);
}

// Device values are compared as the numbers the files hold, as the ids
// are: whole numbers at their full 64 bits, quoted or not (no 32-bit nor
// double rounding pairs a value with its neighbour); a whole number beyond
// 64 bits is never compared.
TEST_F(MeasuredRowsTest, DeviceValuesBeyond32BitsAreComparedAsTheFileHoldsThem)
{
    const std::string chart = Write("chart.it8", "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K",
                                    {"1 3000000001 0 0 0", "2 0 -3000000001 0 0", "3 0 0 2147483647 9223372036854775807"});
    const PairingCase cases[] = {
        {"the chart's values, reversed, quoted, signed and within the tolerance",
         {"3 0 0 2147483647 \"9223372036854775807\" 90 -5 90", "2 0 \"-3000000001.4\" 0 0 50 70 0",
          "1 +03000000001 0 0 0 55 -37 -50"},
         MEASURED_ROWS_OK, "", {2, 1, 0}},
        {"a value next to the chart's",
         {"1 3000000002 0 0 0 55 -37 -50", "2 0 -3000000001 0 0 50 70 0", "3 0 0 2147483647 9223372036854775807 90 -5 90"},
         MEASURED_ROWS_DEVICE_VALUES, "1", {}},
        {"a value below the chart's negative one",
         {"1 3000000001 0 0 0 55 -37 -50", "2 0 -3000000002 0 0 50 70 0", "3 0 0 2147483647 9223372036854775807 90 -5 90"},
         MEASURED_ROWS_DEVICE_VALUES, "2", {}},
        {"a quoted real beyond the tolerance",
         {"1 \"3000000001.6\" 0 0 0 55 -37 -50", "2 0 -3000000001 0 0 50 70 0", "3 0 0 2147483647 9223372036854775807 90 -5 90"},
         MEASURED_ROWS_DEVICE_VALUES, "1", {}},
        {"the largest 32-bit value and the next",
         {"1 3000000001 0 0 0 55 -37 -50", "2 0 -3000000001 0 0 50 70 0", "3 0 0 2147483648 9223372036854775807 90 -5 90"},
         MEASURED_ROWS_DEVICE_VALUES, "3", {}},
        {"the largest 64-bit value less one",
         {"1 3000000001 0 0 0 55 -37 -50", "2 0 -3000000001 0 0 50 70 0", "3 0 0 2147483647 9223372036854775806 90 -5 90"},
         MEASURED_ROWS_DEVICE_VALUES, "3", {}},
        {"the largest 64-bit value less one, quoted",
         {"1 3000000001 0 0 0 55 -37 -50", "2 0 -3000000001 0 0 50 70 0",
          "3 0 0 2147483647 \"9223372036854775806\" 90 -5 90"},
         MEASURED_ROWS_DEVICE_VALUES, "3", {}},
        {"a value beyond 64 bits",
         {"1 3000000001 0 0 0 55 -37 -50", "2 0 -3000000001 0 0 50 70 0",
          "3 0 0 2147483647 18446744073709551617 90 -5 90"},
         MEASURED_ROWS_DEVICE_VALUES, "3", {}},
    };
    for (const PairingCase &c : cases)
        ExpectPairing(chart, c);

    // A chart with a device value beyond 64 bits cannot be read.
    const std::string beyond =
        Write("beyond.it8", "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K", {"1 100 0 0 0", "2 0 18446744073709551617 0 0"});
    EXPECT_EQ(MatchMeasuredRows(Wide(beyond), Wide(Write("m.it8", kMeasuredFormat,
                                                         {"1 100 0 0 0 55 -37 -50", "2 0 18446744073709551617 0 0 50 70 0"})))
                  .code,
              MEASURED_ROWS_CHART_UNREADABLE);
}

// A file cut inside its data (fewer rows than its NUMBER_OF_SETS, a row cut
// short, no END_DATA) is unreadable, chart or measured file; a complete
// file without END_DATA is read as before.
TEST_F(MeasuredRowsTest, FilesCutInsideTheirDataAreUnreadable)
{
    const std::string head = "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K\nEND_DATA_FORMAT\n"
                             "NUMBER_OF_SETS 3\nBEGIN_DATA\n1 100 0 0 0\n2 0 100 0 0\n";
    const std::string measuredHead = std::string("CGATS.17\nBEGIN_DATA_FORMAT\n") + kMeasuredFormat +
                                     "\nEND_DATA_FORMAT\nNUMBER_OF_SETS 3\nBEGIN_DATA\n1 100 0 0 0 55 -37 -50\n"
                                     "2 0 100 0 0 50 70 0\n";
    const std::string complete = WriteText("complete.it8", head + "3 0 0 100 0\nEND_DATA\n");
    const std::string twoRows = Write("two.it8", kMeasuredFormat, {"1 100 0 0 0 55 -37 -50", "2 0 100 0 0 50 70 0"});
    const std::string threeRows = Write("three.it8", kMeasuredFormat,
                                        {"1 100 0 0 0 55 -37 -50", "2 0 100 0 0 50 70 0", "3 0 0 100 0 90 -5 90"});
    const struct {
        const char *what;
        std::string chart, measured;
        int code;
    } cases[] = {
        {"a chart whose third row is cut", WriteText("cut.it8", head + "3 0 0"), twoRows,
         MEASURED_ROWS_CHART_UNREADABLE},
        {"a chart cut in its third row's last value", WriteText("cutvalue.it8", head + "3 0 0 100 0.5"), twoRows,
         MEASURED_ROWS_CHART_UNREADABLE},
        {"a chart of two rows declaring three", WriteText("short.it8", head), twoRows,
         MEASURED_ROWS_CHART_UNREADABLE},
        {"a measured file whose third row is cut", complete,
         WriteText("mcut.it8", measuredHead + "3 0 0 100 0 90 -5"), MEASURED_ROWS_FILE_UNREADABLE},
        {"a measured file of two rows declaring three", complete, WriteText("mshort.it8", measuredHead),
         MEASURED_ROWS_FILE_UNREADABLE},
        {"a complete chart without END_DATA", WriteText("noend.it8", head + "3 0 0 100 0\n"), threeRows,
         MEASURED_ROWS_OK},
        {"a complete measured file without END_DATA", complete,
         WriteText("mnoend.it8", measuredHead + "3 0 0 100 0 90 -5 90\n"), MEASURED_ROWS_OK},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const MeasuredRowsMatch match = MatchMeasuredRows(Wide(c.chart), Wide(c.measured));
        EXPECT_EQ(match.code, c.code);
        EXPECT_EQ(match.rowOfPatch.size(), c.code == MEASURED_ROWS_OK ? 3u : 0u);
    }
}

}  // namespace
