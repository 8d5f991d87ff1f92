// Measured patches from parsed measurement files.

#include "engine/cgats/cgatspatches.h"

#include "engine/colour/colourenc.h"
#include "tests/engine/cgats/patches_helpers.h"

#include <gtest/gtest.h>

#include <math.h>
#include <cmath>
#include <set>

using namespace cgatstest;
using namespace patchtest;

namespace {

std::string fogra39() { return slurp(systemFixture("FOGRA39L.ti3")); }

TEST(AnalysePatches, Fogra39GivesEveryRowWithItsXYZ)
{
    const std::string text = fogra39();
    const Table table = readTable(text);
    ASSERT_EQ(table.rows.size(), 1617u);
    FilePtr file = readText(text);
    ASSERT_TRUE(file);
    PatchPtr d = analyse(file.get(), 0);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->model, CGATS_MODEL_CMYK);
    ASSERT_EQ(d->count, 1617);
    const char *names[7] = {nullptr, nullptr, nullptr, "Cyan", "Magenta", "Yellow", "Black"};
    for (int s = 0; s < 7; ++s) {
        if (names[s])
            EXPECT_STREQ(d->channelNames[s], names[s]) << s;
        else
            EXPECT_EQ(d->channelNames[s], nullptr) << s;
    }
    for (int i = 0; i < d->count; ++i) {
        const PatchRecord &p = d->patches[i];
        const auto &row = table.rows[i];
        EXPECT_EQ(cmykOf(p), cmykOf(row)) << i;
        EXPECT_NEAR(p.XYZ[0], row.at("XYZ_X") / 100, 1e-6) << i;
        EXPECT_NEAR(p.XYZ[1], row.at("XYZ_Y") / 100, 1e-6) << i;
        EXPECT_NEAR(p.XYZ[2], row.at("XYZ_Z") / 100, 1e-6) << i;
        EXPECT_EQ(p.spectralCount, 0);
        for (int s = 0; s < 7; ++s)
            EXPECT_EQ(p.density[s], 0.0);
    }
}

TEST(AnalysePatches, MergingAveragesEqualDeviceValuesInSortedOrder)
{
    const std::string text = fogra39();
    const Table table = readTable(text);
    std::map<std::array<int, 4>, std::vector<double>> byDevice;
    for (const auto &row : table.rows)
        byDevice[cmykOf(row)].push_back(row.at("XYZ_Y") / 100);
    ASSERT_LT(byDevice.size(), table.rows.size());  // the file has repeats
    FilePtr file = readText(text);
    PatchPtr d = analyse(file.get(), 1);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->count, (int)byDevice.size());
    int i = 0;
    for (const auto &[device, ys] : byDevice) {
        // std::map orders C, M, Y, K as the merge orders slots 3..6.
        ASSERT_EQ(cmykOf(d->patches[i]), device) << i;
        double mean = 0;
        for (double y : ys)
            mean += y;
        EXPECT_NEAR(d->patches[i].XYZ[1], mean / ys.size(), 1e-6) << i;  // cells hold floats
        ++i;
    }
}

TEST(AnalysePatches, MergeOfTwoEqualPatchesIsTheirMean)
{
    FilePtr file = readText("CGATS.17\nNUMBER_OF_FIELDS 8\nBEGIN_DATA_FORMAT\n"
                            "CMYK_C CMYK_M CMYK_Y CMYK_K XYZ_X XYZ_Y XYZ_Z SAMPLE_ID\nEND_DATA_FORMAT\n"
                            "NUMBER_OF_SETS 3\nBEGIN_DATA\n"
                            "10 0 0 0 30 20 10 1\n0 0 0 0 90 95 80 2\n10 0 0 0 50 40 30 3\nEND_DATA\n");
    ASSERT_TRUE(file);
    PatchPtr d = analyse(file.get(), 1);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->count, 2);
    EXPECT_EQ(d->patches[0].device[3], 0);
    EXPECT_EQ(d->patches[1].device[3], 10);
    EXPECT_NEAR(d->patches[1].XYZ[0], 0.4, 1e-12);
    EXPECT_NEAR(d->patches[1].XYZ[1], 0.3, 1e-12);
    EXPECT_NEAR(d->patches[1].XYZ[2], 0.2, 1e-12);
}

// A copy of FOGRA39L cut inside a data row: that row and every row after
// it are passed over, nothing is read as a zero measurement.
TEST(AnalysePatches, FileCutInsideARowLosesOnlyThatRow)
{
    const std::string text = fogra39();
    const size_t lastRow = text.find("\n1617 ") + 1;
    const size_t row800 = text.find("\n800 ") + 1;
    ASSERT_NE(lastRow, std::string::npos + 1);
    ASSERT_NE(row800, std::string::npos + 1);
    struct Case {
        size_t cut;
        int patches;
    } cases[] = {
        {lastRow + 5, 1616},   // inside the device values
        {lastRow + 40, 1616},  // inside the XYZ values
        {lastRow + 60, 1616},  // inside the Lab values
        {row800 + 30, 799},    // the rows after the cut were never filled
    };
    for (const Case &c : cases) {
        FilePtr file = readText(text.substr(0, c.cut));
        ASSERT_TRUE(file) << c.cut;
        PatchPtr d = analyse(file.get(), 0);
        ASSERT_TRUE(d) << c.cut;
        EXPECT_EQ(d->count, c.patches) << c.cut;
        for (int i = 0; i < d->count; ++i)
            for (int j = 0; j < 3; ++j)
                ASSERT_GT(d->patches[i].XYZ[j], 0.0) << c.cut << " patch " << i;
    }
}

// The CMYK of the ECI 2002 chart by name: a file that has only names and
// XYZ (Argyll's chart with its CMYK columns dropped) gets the chart's values.
std::string eciNamesOnly(const Table &chart, const char *replace = nullptr, const char *by = nullptr)
{
    std::string out = "CGATS.17\nKEYWORD \"SAMPLE_NAME\"\nNUMBER_OF_FIELDS 5\nBEGIN_DATA_FORMAT\n"
                      "SAMPLE_ID SAMPLE_NAME XYZ_X XYZ_Y XYZ_Z\nEND_DATA_FORMAT\nNUMBER_OF_SETS " +
                      std::to_string(chart.rows.size()) + "\nBEGIN_DATA\n";
    for (size_t i = 0; i < chart.rows.size(); ++i) {
        std::string name = chart.texts[i].at("SAMPLE_LOC");
        if (replace && name == replace)
            name = by;
        char line[160];
        snprintf(line, sizeof line, "%zu \"%s\" %g %g %g\n", i + 1, name.c_str(), chart.rows[i].at("XYZ_X"),
                 chart.rows[i].at("XYZ_Y"), chart.rows[i].at("XYZ_Z"));
        out += line;
    }
    return out + "END_DATA\n";
}

TEST(AnalysePatches, Eci2002NamesGiveTheChartsCmyk)
{
    const Table chart = readTable(slurp(systemFixture("ECI2002R.ti2")));
    ASSERT_EQ(chart.rows.size(), 1485u);
    FilePtr file = readText(eciNamesOnly(chart));
    ASSERT_TRUE(file);
    PatchPtr d = analyse(file.get(), 0);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->model, CGATS_MODEL_CMYK);
    ASSERT_EQ(d->count, 1485);
    for (int i = 0; i < d->count; ++i) {
        EXPECT_EQ(cmykOf(d->patches[i]), cmykOf(chart.rows[i])) << chart.texts[i].at("SAMPLE_LOC");
        EXPECT_NEAR(d->patches[i].XYZ[1], chart.rows[i].at("XYZ_Y") / 100, 1e-6);
    }
}

TEST(AnalysePatches, ChartNameThatDoesNotResolveFailsTheAnalysis)
{
    const Table chart = readTable(slurp(systemFixture("ECI2002R.ti2")));
    const char *bad[] = {"ZZ9", "A", "A1000", "2a1"};
    for (const char *name : bad) {
        FilePtr file = readText(eciNamesOnly(chart, "A7", name));
        ASSERT_TRUE(file) << name;
        EXPECT_FALSE(analyse(file.get(), 0)) << name;
    }
}

TEST(ChartTables, Eci2002TableIsSortedAndHoldsTheChart)
{
    for (int i = 1; i < CGATS_ECI2002_COUNT; ++i)
        ASSERT_LT(strcmp(cgats_eci2002Chart[i - 1].name, cgats_eci2002Chart[i].name), 0) << i;
    struct Case {
        const char *name;
        std::array<int, 4> cmyk;
    } cases[] = {{"2A1", {0, 40, 3, 3}}, {"2A10", {3, 3, 0, 40}}, {"X9", {0, 40, 3, 40}}, {"A1", {10, 20, 20, 20}}};
    for (const Case &c : cases) {
        const CGATSChartEntry *e = cgats_findChartEntry(cgats_eci2002Chart, CGATS_ECI2002_COUNT, c.name);
        ASSERT_TRUE(e) << c.name;
        EXPECT_EQ((std::array<int, 4>{e->cmyk[0], e->cmyk[1], e->cmyk[2], e->cmyk[3]}), c.cmyk) << c.name;
    }
    EXPECT_EQ(cgats_findChartEntry(cgats_eci2002Chart, CGATS_ECI2002_COUNT, "2A"), nullptr);
    EXPECT_EQ(cgats_findChartEntry(cgats_eci2002Chart, CGATS_ECI2002_COUNT, "2A100"), nullptr);
}

TEST(ChartTables, It873KeysAreNormalisedToFourCharacters)
{
    struct Case {
        const char *name;
        int rc;
        const char *key;
    } cases[] = {{"A1", 0, "0A01"}, {"1A2", 0, " 1A2"}, {"A12", 0, "0A12"}, {"26D4", 0, "26D4"},
                 {"9B3", 0, " 9B3"}, {"0B3", 0, "00B3"}, {"X", -1, ""}, {"ABCDE", -1, ""}};
    for (const Case &c : cases) {
        char key[5] = "";
        EXPECT_EQ(cgats_it873Key(c.name, key), c.rc) << c.name;
        if (c.rc == 0) {
            EXPECT_STREQ(key, c.key) << c.name;
        }
    }
}

// An RGB file is a display set when measured emissively, else a printer set
// held as 255 minus the values.
TEST(AnalysePatches, RgbModelFollowsTheEmissiveMark)
{
    struct Case {
        const char *illuminant;
        int model;
        int firstSlot;
        double device[3];
    } cases[] = {{"\"Mode=Emissive\"", 2, 0, {10, 200, 255}}, {"\"D50\"", 3, 3, {245, 55, 0}}};
    for (const Case &c : cases) {
        FilePtr file = readText(std::string("CGATS.17\nILLUMINANT ") + c.illuminant +
                                "\nNUMBER_OF_FIELDS 7\nBEGIN_DATA_FORMAT\nSAMPLE_ID RGB_R RGB_G RGB_B "
                                "XYZ_X XYZ_Y XYZ_Z\nEND_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\n"
                                "1 10 200 300 20 30 40\nEND_DATA\n");
        ASSERT_TRUE(file);
        PatchPtr d = analyse(file.get(), 0);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->model, c.model);
        ASSERT_EQ(d->count, 1);
        for (int s = 0; s < 7; ++s) {
            bool used = s >= c.firstSlot && s < c.firstSlot + 3;
            EXPECT_EQ(d->patches[0].device[s], used ? c.device[s - c.firstSlot] : 0.0) << s;
            EXPECT_EQ(d->channelNames[s] != nullptr, used) << s;
        }
        EXPECT_STREQ(d->channelNames[c.firstSlot], "Red");
        EXPECT_STREQ(d->channelNames[c.firstSlot + 2], "Blue");
    }
}

// Lab measured under D65: the values are adapted once, the data set's white
// becomes D50 and nothing else of the file changes.
TEST(AnalysePatches, AdaptedDataSetGetsD50AndNothingElseChanges)
{
    const std::string text = "CGATS.17\nILLUMINANT \"D65\"\nNUMBER_OF_FIELDS 8\nBEGIN_DATA_FORMAT\n"
                             "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
                             "NUMBER_OF_SETS 2\nBEGIN_DATA\n1 0 0 0 0 95 0 -2\n2 100 0 0 0 55 -37 -50\nEND_DATA\n";
    FilePtr file = readText(text);
    ASSERT_TRUE(file);
    ASSERT_NE(file->dataSets->whiteZ, 0.8249f);
    FilePtr untouched = readText(text);
    untouched->dataSets->whiteX = 0.9642f;
    untouched->dataSets->whiteY = 1.0f;
    untouched->dataSets->whiteZ = 0.8249f;
    PatchPtr first = analyse(file.get(), 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(dump(file.get()), dump(untouched.get()));
    // D65 paper (a = 0) is bluish relative to D50 after adaptation: its
    // chromaticity is D50-like, so X/Y is near 0.9642.
    EXPECT_NEAR(first->patches[0].XYZ[0] / first->patches[0].XYZ[1], 0.9642, 0.01);
    float lab[3] = {95, 0, -2}, white[3] = {0.9642f, 1.0f, 0.8249f}, xyz[3];
    icc_LabToXYZ(lab, white, xyz);
    PatchPtr second = analyse(file.get(), 0);
    ASSERT_TRUE(second);
    // Now relative to D50 and not adapted again.
    EXPECT_NEAR(second->patches[0].XYZ[1], xyz[1], 1e-5);
    EXPECT_NEAR(second->patches[0].XYZ[2], xyz[2], 1e-5);
}

std::string spectralFile(double scale)
{
    std::string out = "CGATS.17\nNUMBER_OF_FIELDS 41\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K";
    for (int nm = 380; nm <= 730; nm += 10)
        out += " SPECTRAL_" + std::to_string(nm);
    out += "\nEND_DATA_FORMAT\nNUMBER_OF_SETS 2\nBEGIN_DATA\n";
    for (int row = 0; row < 2; ++row) {
        out += std::to_string(row + 1) + (row ? " 0 100 0 0" : " 0 0 0 0");
        for (int nm = 380; nm <= 730; nm += 10) {
            double r = row ? (nm < 580 ? 0.05 : 0.85) : 0.9;
            out += " " + std::to_string(r * scale);
        }
        out += "\n";
    }
    return out + "END_DATA\n";
}

TEST(AnalysePatches, PercentSpectraAreRecognised)
{
    FilePtr unit = readText(spectralFile(1.0));
    FilePtr percent = readText(spectralFile(100.0));
    ASSERT_TRUE(unit && percent);
    PatchPtr a = analyse(unit.get(), 0), b = analyse(percent.get(), 0);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->count, 2);
    ASSERT_EQ(b->count, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(a->patches[i].spectralCount, 36);
        EXPECT_EQ(a->patches[i].spectralStart, 380);
        EXPECT_NEAR(b->patches[i].spectrum[0], a->patches[i].spectrum[0], 1e-6);
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(a->patches[i].XYZ[j], b->patches[i].XYZ[j], 1e-6);
    }
    EXPECT_NEAR(a->patches[0].XYZ[1], 0.9, 0.01);
    // The magenta patch absorbs green: its magenta density is the highest.
    EXPECT_GT(a->patches[1].density[4], a->patches[1].density[3]);
    EXPECT_GT(a->patches[1].density[4], a->patches[0].density[4] + 0.5);
}

// Measurements for an illuminant other than D50: spectra are integrated
// again under a known illuminant's distribution, and colours of an unknown
// illuminant (or given as XYZ) are adapted from D50 to its white. A flat
// reflectance shows both: it is that fraction of the illuminant's white.
TEST(AnalysePatches, OtherIlluminantsRecomputeOrAdaptTheColours)
{
    struct Case {
        const char *label;
        double white[3];
        double tolerance; // integration of tabulated spectra at 10 nm
    } cases[] = {
        {"D65, known", {0.9504, 1.0, 1.0889}, 4e-3},
        {"A, known", {1.0985, 1.0, 0.3558}, 4e-3},
        {"unknown white", {0.93, 1.0, 0.95}, 1e-3},
    };
    FilePtr spectral = readText(spectralFile(1.0));
    ASSERT_TRUE(spectral);
    PatchPtr d50 = analyse(spectral.get(), 0);
    ASSERT_TRUE(d50);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        PatchPtr d = analyse(spectral.get(), 0, c.white);
        ASSERT_TRUE(d);
        ASSERT_EQ(d->count, 2);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(d->patches[0].XYZ[k], 0.9 * c.white[k], c.tolerance) << k;
        // The magenta patch moves too, and not by the white's ratio alone.
        EXPECT_GT(fabs(d->patches[1].XYZ[2] - d50->patches[1].XYZ[2]), 0.005);
    }
    // The same colour given as XYZ (of D50) is adapted to the white given.
    FilePtr xyzFile = readText("CGATS.17\nNUMBER_OF_FIELDS 8\nBEGIN_DATA_FORMAT\n"
                               "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K XYZ_X XYZ_Y XYZ_Z\nEND_DATA_FORMAT\n"
                               "NUMBER_OF_SETS 1\nBEGIN_DATA\n1 0 0 0 0 86.778 90 74.241\nEND_DATA\n");
    ASSERT_TRUE(xyzFile);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("XYZ, ") + c.label);
        PatchPtr d = analyse(xyzFile.get(), 0, c.white);
        ASSERT_TRUE(d);
        ASSERT_EQ(d->count, 1);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(d->patches[0].XYZ[k], 0.9 * c.white[k], 1e-4) << k;
    }
}

// Two additional inks: each goes to the slot of its hue sector (0 between
// magenta and yellow, 1 between yellow and cyan, 2 between cyan and magenta).
std::string inkFile(const char *ink1, double hue1, const char *ink2, double hue2)
{
    struct Patch {
        int device[6];
        double hue, L, chroma;
    } patches[] = {
        {{0, 0, 0, 0, 0, 0}, 0, 95, 0},       {{100, 0, 0, 0, 0, 0}, 230, 55, 50},
        {{0, 100, 0, 0, 0, 0}, 350, 48, 75},  {{0, 0, 100, 0, 0, 0}, 95, 89, 90},
        {{0, 0, 0, 100, 0, 0}, 270, 15, 2},   {{0, 0, 0, 0, 100, 0}, hue1, 50, 60},
        {{0, 0, 0, 0, 0, 100}, hue2, 60, 60}, {{0, 0, 0, 0, 50, 0}, hue1, 70, 30},
    };
    // Colorant columns are named through PROCESSCOLOR_ID entries.
    std::string out = std::string("CGATS.17\nPROCESSCOLOR_ID \"5 1 ") + ink1 + "\"\nPROCESSCOLOR_ID \"5 2 " + ink2 +
                      "\"\nNUMBER_OF_FIELDS 10\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K PC5_1 PC5_2"
                      " XYZ_X XYZ_Y XYZ_Z\nEND_DATA_FORMAT\nNUMBER_OF_SETS 8\nBEGIN_DATA\n";
    int id = 1;
    for (const Patch &p : patches) {
        float lab[3] = {(float)p.L, (float)(p.chroma * cos(p.hue * M_PI / 180)),
                        (float)(p.chroma * sin(p.hue * M_PI / 180))};
        float white[3] = {0.9642f, 1.0f, 0.8249f}, xyz[3];
        icc_LabToXYZ(lab, white, xyz);
        char line[200];
        snprintf(line, sizeof line, "%d %d %d %d %d %d %d %.5f %.5f %.5f\n", id++, p.device[0], p.device[1],
                 p.device[2], p.device[3], p.device[4], p.device[5], xyz[0] * 100, xyz[1] * 100, xyz[2] * 100);
        out += line;
    }
    return out + "END_DATA\n";
}

TEST(AnalysePatches, AdditionalInksAreOrderedByHue)
{
    struct Case {
        const char *ink1;
        double hue1;
        const char *ink2;
        double hue2;
        bool ok;
        const char *slots[3];
    } cases[] = {
        {"Viridian", 160, "Tangerine", 60, true, {"Tangerine", "Viridian", nullptr}},
        {"Tangerine", 60, "Violet", 300, true, {"Tangerine", nullptr, "Violet"}},
        {"Violet", 300, "Viridian", 160, true, {nullptr, "Viridian", "Violet"}},
        {"Tangerine", 60, "Scarlet", 20, false, {}},  // both in the red sector
    };
    for (const Case &c : cases) {
        FilePtr file = readText(inkFile(c.ink1, c.hue1, c.ink2, c.hue2));
        ASSERT_TRUE(file);
        PatchPtr d = analyse(file.get(), 0);
        if (!c.ok) {
            EXPECT_FALSE(d) << c.ink1 << c.ink2;
            continue;
        }
        ASSERT_TRUE(d) << c.ink1 << c.ink2;
        EXPECT_EQ(d->model, 6);
        for (int s = 0; s < 3; ++s) {
            if (c.slots[s])
                EXPECT_STREQ(d->channelNames[s], c.slots[s]) << c.ink1 << c.ink2 << s;
            else
                EXPECT_EQ(d->channelNames[s], nullptr) << c.ink1 << c.ink2 << s;
        }
        // The device values moved with the names: the 50 % patch of ink1.
        int slot1 = strcmp(c.slots[0] ? c.slots[0] : "", c.ink1) == 0   ? 0
                    : strcmp(c.slots[1] ? c.slots[1] : "", c.ink1) == 0 ? 1
                                                                         : 2;
        EXPECT_EQ(d->patches[7].device[slot1], 50) << c.ink1 << c.ink2;
    }
}

// Device values outside their scale (percent for CMYK, 0..255 for RGB) are
// clamped into it, however far outside they lie: beyond what a 64-bit
// integer holds, infinite (a real beyond single precision), or NaN (which
// no file text gives: it is planted). Rounding still happens inside the
// scale.
TEST(AnalysePatches, DeviceValuesOutsideTheScaleAreClampedIntoIt)
{
    struct Case {
        const char *cell;
        double cmyk;    // cyan of a CMYK set
        double display; // red of an emissive RGB set
        double printer; // slot 3 of an RGB printer set: 255 minus red
    };
    const Case cases[] = {
        {"9.3E+18", 100, 255, 0}, // the first values a 64-bit integer cannot hold
        {"-9.3E+18", 0, 0, 255},
        {"1.0E+30", 100, 255, 0},
        {"-1.0E+30", 0, 0, 255},
        {"1.0E+39", 100, 255, 0}, // infinite in single precision
        {"-1.0E+39", 0, 0, 255},
        {"99.4", 99, 99, 156},
        {"100.4", 100, 100, 155},
        {"100.6", 100, 101, 154},
        {"255.4", 100, 255, 0},
        {"255.6", 100, 255, 0},
        {"-0.4", 0, 0, 255},
        {"-1.6", 0, 0, 255},
    };
    struct Set {
        const char *illuminant;
        const char *fields;
        const char *zeros; // the other device values of a row
        int slot;
        double Case::*expected;
    };
    const Set sets[] = {
        {"\"D50\"", "CMYK_C CMYK_M CMYK_Y CMYK_K", " 0 0 0", 3, &Case::cmyk},
        {"\"Mode=Emissive\"", "RGB_R RGB_G RGB_B", " 0 0", 0, &Case::display},
        {"\"D50\"", "RGB_R RGB_G RGB_B", " 0 0", 3, &Case::printer},
    };
    for (const Set &set : sets) {
        SCOPED_TRACE(set.fields);
        SCOPED_TRACE(set.illuminant);
        std::string text = std::string("CGATS.17\nILLUMINANT ") + set.illuminant +
                           "\nBEGIN_DATA_FORMAT\nSAMPLE_ID " + set.fields +
                           " XYZ_X XYZ_Y XYZ_Z\nEND_DATA_FORMAT\nNUMBER_OF_SETS " +
                           std::to_string(sizeof cases / sizeof cases[0] + 1) + "\nBEGIN_DATA\n";
        int id = 1;
        for (const Case &c : cases)
            text += std::to_string(id++) + " " + c.cell + set.zeros + " 20 30 40\n";
        // One more row, whose value becomes NaN below.
        text += std::to_string(id) + " 0" + set.zeros + " 20 30 40\nEND_DATA\n";
        FilePtr file = readText(text);
        ASSERT_TRUE(file);
        CGATSDataSet *data = file->dataSets;
        ASSERT_TRUE(data);
        const int rows = (int)(sizeof cases / sizeof cases[0]) + 1;
        ASSERT_EQ(data->rowCount, rows);
        data->rows[rows - 1][1].type = IT8_REAL;
        data->rows[rows - 1][1].value.f = NAN;

        PatchPtr d = analyse(file.get(), 0);
        ASSERT_TRUE(d);
        ASSERT_EQ(d->count, rows);
        for (int i = 0; i < rows - 1; ++i)
            EXPECT_EQ(d->patches[i].device[set.slot], cases[i].*set.expected) << cases[i].cell;
        EXPECT_EQ(d->patches[rows - 1].device[set.slot], 0.0) << "NaN";
        for (int i = 0; i < rows; ++i)
            for (int s = 0; s < CGATS_PATCH_SLOTS; ++s)
                EXPECT_TRUE(std::isfinite(d->patches[i].device[s])) << i << " " << s;
    }
}

TEST(AnalysePatches, NothingUsableGivesNull)
{
    const char *texts[] = {
        // no colorimetry
        "CGATS.17\nNUMBER_OF_FIELDS 5\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K\n"
        "END_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\n1 0 0 0 0\nEND_DATA\n",
        // no device values and no names
        "CGATS.17\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\nSAMPLE_ID XYZ_X XYZ_Y XYZ_Z\n"
        "END_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\n1 1 2 3\nEND_DATA\n",
    };
    for (const char *t : texts) {
        FilePtr file = readText(t);
        ASSERT_TRUE(file);
        EXPECT_FALSE(analyse(file.get(), 0));
    }
    EXPECT_EQ(cgats_analysePatches(nullptr, 0, 0, 0, nullptr), nullptr);
    PatchData *none = nullptr;
    cgats_freePatchData(&none);
    cgats_freePatchData(nullptr);
}

}  // namespace
