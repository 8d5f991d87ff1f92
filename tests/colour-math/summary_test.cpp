// Patch-set statistics: a small hand-built set with every group of patches,
// the completion of device values, the pass tests and the fixed patch lists.
#include "colour-math/ccolormath.h"
#include "colour-math/colourmath.h"
#include "colour-math/patchsets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

#include "tests/colour-math/summary_fixture.inc"

constexpr int kN = (int)std::size(kFixturePatches);

// A patch set and the record that points into it.
struct PatchSet {
    std::vector<ColorTriplex> measuredXYZ, measuredLab, referenceXYZ, referenceLab;
    std::vector<ColorQuadruple> cmyk;
    std::vector<tagRGBRecord> rgb;
    std::vector<double> dE, dH, dT;
    tagMeasuredDataRecord rec;

    explicit PatchSet(int n)
        : measuredXYZ(n), measuredLab(n), referenceXYZ(n), referenceLab(n), cmyk(n), rgb(n), dE(n, -7.0),
          dH(n, -7.0), dT(n, -7.0)
    {
        std::memset(&rec, 0, sizeof rec);
        rec.patchCount = n;
        rec.measuredXYZ = measuredXYZ.data();
        rec.measuredLab = measuredLab.data();
        rec.referenceXYZ = referenceXYZ.data();
        rec.referenceLab = referenceLab.data();
        rec.deviceCMYK = cmyk.data();
        rec.deviceRGB = rgb.data();
        rec.deltaE = dE.data();
        rec.deltaH = dH.data();
        rec.deltaT = dT.data();
        rec.deltaEMethod = 1;
        rec.whitePoint = 0;
        std::memset(rec.checkEnabled, 1, sizeof rec.checkEnabled);
    }
};

PatchSet fixture()
{
    PatchSet s(kN);
    for (int i = 0; i < kN; ++i) {
        const FixturePatch &p = kFixturePatches[i];
        s.cmyk[i] = {{p.c * 2.55, p.m * 2.55, p.y * 2.55, p.k * 2.55}};
        s.rgb[i] = {p.rgb[0], p.rgb[1], p.rgb[2]};
        for (int k = 0; k < 3; ++k) {
            s.referenceXYZ[i].v[k] = p.refXYZ[k];
            s.measuredXYZ[i].v[k] = p.measXYZ[k];
        }
    }
    std::memcpy(s.rec.tolerances, kFixtureTolerances, sizeof s.rec.tolerances);
    return s;
}

TEST(WholeSummary, FillsTheExpectedTables)
{
    PatchSet s = fixture();
    ASSERT_EQ(GetWholeSummary(&s.rec), 0);
    for (int i = 0; i < kN; ++i) {
        SCOPED_TRACE("patch " + std::to_string(i));
        EXPECT_NEAR(s.dE[i], kFixtureDeltaE[i], 1e-9);
        EXPECT_NEAR(s.dH[i], kFixtureDeltaH[i], 1e-6); // dH of a pure lightness step is a root of rounding noise
        EXPECT_NEAR(s.dT[i], kFixtureDeltaT[i], 1e-9);
    }
    for (int k = 0; k < 36; ++k)
        EXPECT_NEAR(s.rec.results[k], kFixtureResults[k], 1e-9) << "R" << k;
    for (int j = 0; j < 80; ++j)
        EXPECT_EQ(s.rec.resultPatch[j], kFixturePatchSlots[j]) << "I" << j;
    for (int q = 0; q < 28; ++q)
        EXPECT_EQ((bool)s.rec.passed[q], kFixturePassed[q]) << "P" << q;
    EXPECT_EQ((bool)s.rec.allPassed, kFixtureAllPassed);
    // Both given: neither device array is replaced.
    EXPECT_EQ(s.rec.deviceCMYK, s.cmyk.data());
    EXPECT_EQ(s.rec.deviceRGB, s.rgb.data());
}

// The verdict counts an enabled check that failed, unless its value was
// never computed (-1) or it is one of the checks that never count (18..27).
TEST(WholeSummary, VerdictCountsOnlyEnabledComputedChecks)
{
    struct Case {
        const char *name;
        std::vector<int> disabled;
        bool allPassed;
    } const cases[] = {
        {"all enabled: the cyan solid fails", {}, false},
        {"cyan solid check off", {6}, true},
        {"other checks off", {0, 1, 19, 27}, false},
        {"every check off", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, true},
    };
    for (const Case &c : cases) {
        PatchSet s = fixture();
        for (int q : c.disabled)
            s.rec.checkEnabled[q] = 0;
        ASSERT_EQ(GetWholeSummary(&s.rec), 0);
        EXPECT_EQ((bool)s.rec.allPassed, c.allPassed) << c.name;
    }
}

// The mean solid difference covers the solids the set holds.
TEST(WholeSummary, SolidMeanCoversTheSolidsPresent)
{
    PatchSet s = fixture();
    s.cmyk[4] = {{0, 0, 0, 250}}; // no black solid
    ASSERT_EQ(GetWholeSummary(&s.rec), 0);
    EXPECT_EQ(s.rec.results[3], -1.0);
    EXPECT_NEAR(s.rec.results[7], (kFixtureResults[0] + kFixtureResults[1] + kFixtureResults[2]) / 3, 1e-9);
    for (int i = 1; i < 4; ++i)
        s.cmyk[i] = {{0, 0, 0, 250}};
    ASSERT_EQ(GetWholeSummary(&s.rec), 0);
    EXPECT_EQ(s.rec.results[7], -1.0);
    EXPECT_FALSE(s.rec.passed[5]);
}

TEST(WholeSummary, PerfectResultsOfZeroDoNotPass)
{
    PatchSet s = fixture();
    for (int i = 0; i < kN; ++i)
        s.measuredXYZ[i] = s.referenceXYZ[i];
    ASSERT_EQ(GetWholeSummary(&s.rec), 0);
    EXPECT_EQ(s.rec.results[5], 0.0);
    EXPECT_FALSE(s.rec.passed[0]);
    EXPECT_FALSE(s.rec.passed[6]);
    EXPECT_FALSE(s.rec.allPassed);
}

// Solid checks judge the rounded difference: 1.004 rounds to 1.00 and passes
// a tolerance of 1.0, 1.006 does not; a second, worse cyan solid is judged
// by the worse one.
TEST(WholeSummary, CyanSolidCheckRoundsToTwoDecimals)
{
    struct Case {
        double dE, secondDE; // secondDE < 0: no second cyan solid
        bool passed;
    } const cases[] = {{1.004, -1, true}, {1.006, -1, false}, {0.3, -1, true}, {0.3, 1.2, false}, {1.2, 0.3, false}};
    for (const Case &c : cases) {
        const int n = c.secondDE < 0 ? 2 : 3;
        PatchSet s(n);
        s.rec.measuredXYZ = nullptr; // Lab given directly
        s.rec.deviceRGB = nullptr;
        const double lab[3] = {55, -37, -50};
        for (int i = 0; i < n; ++i) {
            GetXYZfromLAB(lab[0], lab[1], lab[2], &s.referenceXYZ[i].v[0], &s.referenceXYZ[i].v[1],
                          &s.referenceXYZ[i].v[2], 0);
            GetLABfromXYZ(s.referenceXYZ[i].v[0], s.referenceXYZ[i].v[1], s.referenceXYZ[i].v[2],
                          &s.measuredLab[i].v[0], &s.measuredLab[i].v[1], &s.measuredLab[i].v[2], 0);
            s.cmyk[i] = {{255, 0, 0, 0}};
        }
        s.cmyk[0] = {{0, 0, 0, 0}};
        s.measuredLab[1].v[0] += c.dE;
        if (n == 3)
            s.measuredLab[2].v[0] += c.secondDE;
        for (double &t : s.rec.tolerances)
            t = 1.0;
        ASSERT_EQ(GetWholeSummary(&s.rec), 0);
        EXPECT_NEAR(s.rec.results[0], std::max(c.dE, c.secondDE), 1e-9);
        EXPECT_EQ((bool)s.rec.passed[6], c.passed) << c.dE << " " << c.secondDE;
        free(s.rec.deviceRGB);
    }
}

// Without a paper patch there is no paper difference and no tone-value
// statistic, whatever the ramps hold.
TEST(WholeSummary, SetWithoutPaperHasNoPaperOrToneValueResult)
{
    PatchSet s = fixture();
    s.cmyk[0] = {{0, 0, 0, 5 * 2.55}}; // the paper patch becomes a black tint
    // Differences as the caller has them; measured Lab given directly.
    for (int i = 0; i < kN; ++i) {
        GetLABfromXYZ(s.measuredXYZ[i].v[0], s.measuredXYZ[i].v[1], s.measuredXYZ[i].v[2], &s.measuredLab[i].v[0],
                      &s.measuredLab[i].v[1], &s.measuredLab[i].v[2], 0);
        s.dT[i] = kFixtureDeltaT[i];
    }
    s.rec.measuredXYZ = nullptr;
    s.rec.checkEnabled[6] = 0;
    ASSERT_EQ(GetWholeSummary(&s.rec), 0);
    EXPECT_EQ(s.rec.results[4], -1.0);
    EXPECT_EQ(s.rec.resultPatch[4], -1);
    EXPECT_NE(s.rec.results[18], 0.0); // the black ramp still has its largest difference
    EXPECT_EQ(s.rec.results[19], -1.0);
    EXPECT_FALSE(s.rec.passed[13]);
    EXPECT_TRUE(s.rec.allPassed); // checks 4 and 13 do not count
}

TEST(WholeSummary, CompletesDeviceValuesBeforeTestingTheReferenceArrays)
{
    // RGB only: grey gives black ink, any other colour C, M, Y.
    {
        PatchSet s(3);
        s.rec.deviceCMYK = nullptr;
        s.rgb = {{200, 200, 200}, {255, 0, 0}, {10, 128, 255}};
        s.rec.referenceLab = nullptr;
        ASSERT_EQ(GetWholeSummary(&s.rec), -2);
        ASSERT_NE(s.rec.deviceCMYK, nullptr);
        const double expected[3][4] = {{0, 0, 0, 55}, {0, 255, 255, 0}, {245, 127, 0, 0}};
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(s.rec.deviceCMYK[i].v[k], expected[i][k]) << i << " " << k;
        free(s.rec.deviceCMYK);
    }
    // CMYK only: black ink gives grey, otherwise 255 - C, M, Y truncated.
    {
        PatchSet s(3);
        s.rec.deviceRGB = nullptr;
        s.cmyk = {{{10, 20, 30, 100.7}}, {{0, 127.5, 255, 0}}, {{63.75, 0, 0, 0}}};
        s.rec.referenceXYZ = nullptr;
        ASSERT_EQ(GetWholeSummary(&s.rec), -1);
        ASSERT_NE(s.rec.deviceRGB, nullptr);
        const int expected[3][3] = {{154, 154, 154}, {255, 127, 0}, {191, 255, 255}};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(s.rec.deviceRGB[i].R, expected[i][0]) << i;
            EXPECT_EQ(s.rec.deviceRGB[i].G, expected[i][1]) << i;
            EXPECT_EQ(s.rec.deviceRGB[i].B, expected[i][2]) << i;
        }
        free(s.rec.deviceRGB);
    }
}

// Missing optional arrays skip the statistics that need them; nothing is read
// through a null pointer and what was not computed stays -1.
TEST(WholeSummary, MissingArraysLeaveTheirResultsUncomputed)
{
    struct Case {
        const char *name;
        void (*strip)(tagMeasuredDataRecord &);
        std::vector<int> uncomputed; // results that stay -1
        std::vector<int> computed;   // results that do not
    } const cases[] = {
        {"no deltaH", [](tagMeasuredDataRecord &r) { r.deltaH = nullptr; }, {0, 4, 5, 6, 7, 12, 14, 19}, {15, 23, 26, 34}},
        {"no deltaE", [](tagMeasuredDataRecord &r) { r.deltaE = nullptr; }, {0, 5, 23, 28, 29, 34}, {26, 30, 32}},
        {"no deltaT", [](tagMeasuredDataRecord &r) { r.deltaT = nullptr; }, {15, 16, 17, 18, 19}, {0, 4, 26}},
        {"no measured Lab",
         [](tagMeasuredDataRecord &r) {
             r.measuredLab = nullptr;
             r.deltaE = r.deltaH = nullptr;
         },
         {0, 22, 26, 27, 30, 32}, {15, 16}},
        {"no device values",
         [](tagMeasuredDataRecord &r) { r.deviceCMYK = nullptr, r.deviceRGB = nullptr; },
         {0, 15, 19, 23, 26, 34}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PatchSet s = fixture();
        c.strip(s.rec);
        ASSERT_EQ(GetWholeSummary(&s.rec), 0);
        for (int k : c.uncomputed)
            EXPECT_EQ(s.rec.results[k], -1.0) << "R" << k;
        for (int k : c.computed)
            EXPECT_NE(s.rec.results[k], -1.0) << "R" << k;
    }
}

TEST(WholeSummary, EmptySetAndMissingRecord)
{
    PatchSet s(0);
    ColorTriplex unused[1];
    s.rec.referenceXYZ = s.rec.referenceLab = unused;
    s.rec.deviceRGB = nullptr;
    ASSERT_EQ(GetWholeSummary(&s.rec), 0);
    for (double r : s.rec.results)
        EXPECT_TRUE(r == -1.0 || r == 0.0);
    EXPECT_EQ(s.rec.results[5], -1.0);
    EXPECT_EQ(s.rec.results[20], -1.0);
    EXPECT_EQ(s.rec.deviceRGB, nullptr);
    EXPECT_EQ(GetWholeSummary(nullptr), -1);
}

// The fixed lists ship incomplete, so their statistics stay uncomputed; the
// walk over a list is checked on a small complete list.
TEST(PatchLists, ShippedListsAreIncomplete)
{
    EXPECT_FALSE(colourmath::patchListL269().complete());
    EXPECT_FALSE(colourmath::patchListL226().complete());
    EXPECT_EQ(colourmath::patchListL269().expected, 269u);
    EXPECT_EQ(colourmath::patchListL226().expected, 226u);
}

TEST(PatchLists, MeanAndPercentileOverAList)
{
    using colourmath::InkPercent;
    const InkPercent rows[] = {{0, 0, 0, 0}, {100, 0, 0, 0}, {0, 50, 0, 0}, {0, 0, 0, 0}};
    const colourmath::PatchList list{rows, 4, 4};
    // Patches: 0 paper, 1 cyan, 2 stray, 3 magenta 50, 4 paper, 5 cyan again.
    const ColorQuadruple device[] = {{{0, 0, 0, 0}},     {{255, 0, 0, 0}}, {{0, 0, 255, 0}},
                                     {{0, 127.5, 0, 0}}, {{0, 0, 0, 0}},   {{255, 0, 0, 0}}};
    const double dE[] = {1.0, 2.0, 9.0, 3.0, 4.0, 8.0};

    // First patch per row: 0, 1, 3, 0.
    EXPECT_DOUBLE_EQ(colourmath::meanOverList(list, device, dE, 6), (1.0 + 2.0 + 3.0 + 1.0) / 4);
    EXPECT_EQ(colourmath::meanOverList(list, device, dE, 3), -1.0); // fewer patches than rows
    const InkPercent missingRow[] = {{0, 0, 0, 0}, {0, 0, 0, 40}, {0, 50, 0, 0}, {0, 0, 0, 0}};
    EXPECT_EQ(colourmath::meanOverList({missingRow, 4, 4}, device, dE, 6), -1.0);
    EXPECT_EQ(colourmath::meanOverList({rows, 3, 4}, device, dE, 6), -1.0); // incomplete list

    // In patch order: 0, 1, 3, 4 take the rows; k = round(0.95 * 4) = 4.
    const colourmath::PatchStatistic p = colourmath::percentileOverList(list, device, dE, 6);
    EXPECT_EQ(p.patch, 4);
    EXPECT_EQ(p.value, 4.0);
    const colourmath::PatchStatistic none = colourmath::percentileOverList(list, device, dE, 4);
    EXPECT_EQ(none.patch, -1);
    EXPECT_EQ(none.value, -1.0);
}

TEST(PatchLists, PercentileTakesTheRoundedRankAndTheFirstPatchHoldingIt)
{
    const std::vector<std::pair<std::vector<double>, std::pair<double, int>>> table = {
        {{5.0}, {5.0, 0}},
        {{3.0, 1.0}, {3.0, 0}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {10, 9}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}, {20, 19}}, // round(19.95) = 20
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
          30},
         {29, 28}}, // round(28.5) = 29
        {{7, 1, 7, 0}, {7, 0}},
    };
    for (const auto &[values, expected] : table) {
        std::vector<int> patches(values.size());
        for (size_t i = 0; i < patches.size(); ++i)
            patches[i] = (int)i;
        const colourmath::PatchStatistic p = colourmath::percentile(values.data(), patches.data(), patches.size());
        EXPECT_EQ(p.value, expected.first) << values.size();
        EXPECT_EQ(p.patch, expected.second) << values.size();
    }
    const colourmath::PatchStatistic none = colourmath::percentile(nullptr, nullptr, 0);
    EXPECT_EQ(none.patch, -1);
    EXPECT_EQ(none.value, -1.0);
}

} // namespace
