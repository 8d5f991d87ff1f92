// The page samples read from the patch charts, and their expected Lab
// through ICC profiles against Little CMS.
#include <cstring>

#include <lcms2.h>

#include "kelpin/src/Model/Verification/colorsamples.h"
#include "verifyfixture.h"

namespace {

using namespace kelpin;
using verifytest::kCmykTable;
using verifytest::kRgbTable;

// One run of 46 patches in a chart; rgb picks the reader as well as the width of a row, three or
// four channels.
struct SampleCase
{
    const char *label;
    int patchSet;
    int firstPatch;
    bool rgb;
};

TEST(PageSamples, EqualThePageTablesRowForRow)
{
    // Sets 9 and 7 are both held against the same CMYK table, so the simulation and the printer
    // page must carry equal CMYK patches in equal order.
    const SampleCase cases[] = {
        {"set 9 CMYK", kSimulationPatchSet, 0, false},
        {"set 9 RGB", kSimulationPatchSet, kRgbFirstPatch, true},
        {"set 7 CMYK", kPrinterPatchSet, 0, false},
    };
    for (const SampleCase &c : cases) {
        SCOPED_TRACE(c.label);
        ChartLayout layout = MakeSampleChartLayout(c.patchSet, "en_US");
        float *samples = nullptr;
        if (c.rgb) {
            ASSERT_EQ(RgbSamplesFromChart(c.firstPatch, &layout, &samples), 1);
        } else {
            ASSERT_EQ(CmykSamplesFromChart(c.firstPatch, &layout, &samples, false), 1);
        }
        ASSERT_NE(samples, nullptr);
        // Samples lie patch after patch without gaps. CMYK patch 9 is {20, 70, 70, 0} in the
        // table, so samples[36] to samples[39] must be 0.2, 0.7, 0.7 and 0.
        for (int i = 0; i < 46; ++i)
            for (int k = 0; k < (c.rgb ? 3 : 4); ++k) {
                const float expected = (c.rgb ? kRgbTable[i][k] : kCmykTable[i][k]) / 100.0f;
                EXPECT_NEAR(samples[(c.rgb ? 3 : 4) * i + k], expected, 1e-6) << "patch " << i << " channel " << k;
            }
        delete[] samples;
    }
}

TEST(PageSamples, InvertTakesRgbPatchesAsCmyWithoutBlack)
{
    ChartLayout layout = MakeSampleChartLayout(kSimulationPatchSet, "en_US");
    float *samples = nullptr;
    // With the last argument true the CMYK reader accepts RGB patches and still returns four
    // channels per patch: one minus each of R, G and B, then a black of 0. RGB patch 9, {80, 30,
    // 30}, becomes 0.2, 0.7, 0.7, 0.
    ASSERT_EQ(CmykSamplesFromChart(kRgbFirstPatch, &layout, &samples, true), 1);
    // Patch 26 of the RGB samples is red (1, 0, 0).
    EXPECT_FLOAT_EQ(samples[4 * 26 + 0], 0.0f);
    EXPECT_FLOAT_EQ(samples[4 * 26 + 1], 1.0f);
    EXPECT_FLOAT_EQ(samples[4 * 26 + 2], 1.0f);
    EXPECT_FLOAT_EQ(samples[4 * 26 + 3], 0.0f);
    for (int i = 0; i < 46; ++i) {
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(samples[4 * i + k], 1.0f - kRgbTable[i][k] / 100.0f, 1e-6) << i;
        // Black is a constant here and not a computed value, so it is compared exactly.
        EXPECT_EQ(samples[4 * i + 3], 0.0f) << i;
    }
    delete[] samples;
}

TEST(PageSamples, FailingChartLookupIsAFailure)
{
    ChartLayout badSet = MakeSampleChartLayout(99, "en_US");
    ChartLayout set9 = MakeSampleChartLayout(kSimulationPatchSet, "en_US");
    // The pointer is a marker and is never read through or deleted. Finding null after the call
    // shows that the reader cleared it on failure, so a caller may delete[] the result either way.
    float *samples = reinterpret_cast<float *>(&badSet); // anything but null
    EXPECT_EQ(CmykSamplesFromChart(0, &badSet, &samples, false), 0);
    EXPECT_EQ(samples, nullptr);
    samples = reinterpret_cast<float *>(&badSet);
    EXPECT_EQ(RgbSamplesFromChart(0, &badSet, &samples), 0);
    EXPECT_EQ(samples, nullptr);
    // Set 9 has 92 patches: 46 from patch 60 run past its end.
    EXPECT_EQ(CmykSamplesFromChart(60, &set9, &samples, false), 0);
    EXPECT_EQ(RgbSamplesFromChart(60, &set9, &samples), 0);
    EXPECT_EQ(samples, nullptr);

    float lab[46 * 3];
    // A value that the checks below can recognise: a failed call must not write even part of the
    // output.
    std::fill(std::begin(lab), std::end(lab), 7.0f);
    // Null device values send the function to the chart for its samples, so the bad patch set
    // makes it fail with 0. A profile that can't be opened gives -1 instead, as the last test of
    // the file shows.
    EXPECT_EQ(LabSamplesThroughProfile(nullptr, verifytest::kDefaultCmyk, &badSet, lab, 0), 0);
    for (float v : lab)
        ASSERT_EQ(v, 7.0f);
}

// The engine carries PCS colours in 16-bit Lab, whose a* and b* end at
// -128 and +127.99.
bool InLab16Range(const double *lab)
{
    // L* needs no check, as only a* and b* are limited here.
    return lab[1] >= -128.0 && lab[1] <= 127.99 && lab[2] >= -128.0 && lab[2] <= 127.99;
}

// Little CMS: device values (CMYK 0..100 or RGB 0..1) to Lab D50,
// absolute colorimetric, without optimisation.
std::vector<double> LcmsLab(const std::string &profilePath, const std::vector<double> &device, bool rgb)
{
    // Reference values for the comparison. The device vector must hold 46 patches of three (RGB)
    // or four (CMYK) doubles, since the transform below reads that many whatever the vector's
    // size.
    cmsHPROFILE in = cmsOpenProfileFromFile(profilePath.c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(cmsD50_xyY());
    // The double formats of Little CMS take ink in percent but RGB as 0 to 1, hence the two scales
    // the callers use. Without NOOPTIMIZE the library may replace the pipeline by a resampled
    // table, whose own error would enter the comparison.
    cmsHTRANSFORM t = cmsCreateTransform(in, rgb ? TYPE_RGB_DBL : TYPE_CMYK_DBL, lab, TYPE_Lab_DBL,
                                         INTENT_ABSOLUTE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    std::vector<double> out(46 * 3);
    // Without a transform the result stays all zeros.
    if (t)
        cmsDoTransform(t, device.data(), out.data(), 46);
    if (t)
        cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(in);
    return out;
}

// The plain Euclidean distance in Lab, between the engine's floats and the doubles of Little CMS.
double DeltaE76(const float *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

struct ProfileCase
{
    std::string profile;
    bool rgb;
    // Only patches whose channels all lie on the profile's 5-node grid
    // (0, 25, 50, 75, 100 %): the engine interpolates a 4-D cell by simplex,
    // Little CMS linearly in the first input between two tetrahedral
    // results, which differ between the nodes of a coarse grid (up to dE 28
    // in ps_cmyk.icc).
    bool gridNodesOnly;
};

// {100, 0, 100, 0} passes, {70, 0, 0, 0} does not. The percentages are whole numbers, so fmod is
// exact and the comparison with 0 is sound.
bool OnGrid(const std::vector<double> &percent)
{
    for (double v : percent)
        if (std::fmod(v, 25.0) != 0.0)
            return false;
    return true;
}

TEST(LabSamplesThroughProfile, AgreesWithLittleCms)
{
    const ProfileCase cases[] = {{verifytest::kDefaultCmyk, false, false},
                                 {verifytest::kPsCmyk, false, true},
                                 {verifytest::kSrgb, true, false},
                                 {verifytest::kColordSrgb, true, false}};
    for (const ProfileCase &c : cases) {
        SCOPED_TRACE(c.profile);
        // Built-in samples of the simulation page (and for CMYK also of the
        // printer page), then given device values.
        std::vector<std::pair<int, int>> charts = {{kSimulationPatchSet, c.rgb ? kRgbFirstPatch : 0}};
        // The printer page holds CMYK patches only, so an RGB profile is tried on the simulation
        // page alone.
        if (!c.rgb)
            charts.push_back({kPrinterPatchSet, 0});
        for (const auto &[set, first] : charts) {
            SCOPED_TRACE("patch set " + std::to_string(set));
            ChartLayout layout = MakeSampleChartLayout(set, "en_US");
            float lab[46 * 3];
            // Null for the device values selects the built-in samples, read from the layout
            // beginning at patch first.
            ASSERT_EQ(LabSamplesThroughProfile(nullptr, c.profile, &layout, lab, first), 1);
            std::vector<double> device;
            // The same patches once more from the tables, in the units LcmsLab needs: fractions
            // for RGB, percent for CMYK.
            for (int i = 0; i < 46; ++i)
                for (int k = 0; k < (c.rgb ? 3 : 4); ++k)
                    device.push_back(c.rgb ? kRgbTable[i][k] / 100.0 : kCmykTable[i][k]);
            const std::vector<double> expected = LcmsLab(c.profile, device, c.rgb);
            int compared = 0;
            for (int i = 0; i < 46; ++i) {
                // The factor 1.0 turns the table's ints into doubles, because a braced list
                // refuses the narrowing from int.
                if (c.gridNodesOnly && !OnGrid({kCmykTable[i][0] * 1.0, kCmykTable[i][1] * 1.0,
                                                kCmykTable[i][2] * 1.0, kCmykTable[i][3] * 1.0}))
                    continue;
                // Little CMS returns unclipped doubles here, so a colour outside the 16-bit range
                // would differ through the encoding and not through the conversion.
                if (!InLab16Range(expected.data() + 3 * i))
                    continue;
                ++compared;
                EXPECT_LE(DeltaE76(lab + 3 * i, expected.data() + 3 * i), 0.5)
                    << "patch " << i << ": " << lab[3 * i] << " " << lab[3 * i + 1] << " " << lab[3 * i + 2]
                    << " against " << expected[3 * i] << " " << expected[3 * i + 1] << " " << expected[3 * i + 2];
            }
            // Keeps the two filters from skipping everything unnoticed. Eight rows of the CMYK
            // table lie on the grid: the four solids, the three full two-colour overprints and
            // paper white.
            EXPECT_GE(compared, 7);
        }
        // Given device values 0..255, four per patch (an RGB profile reads
        // the first three).
        std::vector<float> given;
        std::vector<double> device;
        // On the grid-only profile the bits of the patch number switch the channels: patch 5 is
        // binary 0101, so C and Y are 255, M and K are 0. Otherwise the values are spread over 0
        // to 255: patch 2, channel 3 gives (106 + 291) % 256 = 141.
        for (int i = 0; i < 46; ++i)
            for (int k = 0; k < 4; ++k) {
                // On a grid-only profile: 0 or 255 per channel.
                const float v = c.gridNodesOnly ? static_cast<float>((((i >> k) & 1) != 0) * 255)
                                                : static_cast<float>((i * 53 + k * 97) % 256);
                // The engine gets all four values even for RGB, while the reference leaves out the
                // fourth, which an RGB profile must ignore.
                given.push_back(v);
                if (!c.rgb)
                    device.push_back(v / 255.0 * 100.0);
                else if (k < 3)
                    device.push_back(v / 255.0);
            }
        ChartLayout layout = MakeSampleChartLayout(kSimulationPatchSet, "en_US");
        float lab[46 * 3];
        ASSERT_EQ(LabSamplesThroughProfile(given.data(), c.profile, &layout, lab, 0), 1);
        const std::vector<double> expected = LcmsLab(c.profile, device, c.rgb);
        for (int i = 0; i < 46; ++i) {
            if (InLab16Range(expected.data() + 3 * i)) {
                EXPECT_LE(DeltaE76(lab + 3 * i, expected.data() + 3 * i), 0.5)
                    << "given patch " << i << ": " << lab[3 * i] << " " << lab[3 * i + 1] << " "
                    << lab[3 * i + 2] << " against " << expected[3 * i] << " " << expected[3 * i + 1]
                    << " " << expected[3 * i + 2];
            }
        }
    }
}

TEST(LabSamplesThroughProfile, UnopenableProfileLeavesOutputUntouched)
{
    testsupport::ScratchFolder scratch;
    const std::string empty = scratch / "empty.icc";
    testsupport::WriteFile(empty, "");
    const std::string text = scratch / "text.icc";
    testsupport::WriteFile(text, "not a profile at all, just some text that is long enough");
    ChartLayout layout = MakeSampleChartLayout(kSimulationPatchSet, "en_US");
    // Three ways to fail: no file, a file without content, and content that is no ICC profile.
    // Each must give -1.
    for (const std::string &path : {scratch / "missing.icc", empty, text}) {
        SCOPED_TRACE(path);
        float lab[46 * 3];
        // No part of the result may be written before the profile has been opened, so this filling
        // must survive the call.
        std::fill(std::begin(lab), std::end(lab), -3.0f);
        EXPECT_EQ(LabSamplesThroughProfile(nullptr, path, &layout, lab, 0), -1);
        for (float v : lab)
            ASSERT_EQ(v, -3.0f);
    }
}

} // namespace
