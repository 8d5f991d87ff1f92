// The gray L* map of a profile.

#include "engine/conversions/graylmap.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/icc/iccnumbers.h"
#include "tests/engine/conversions/conv_test_util.h"

using namespace convtest;

namespace {

// A lut16 to Lab whose node L* is lightness(node coordinates as 0/1...).
// Grid 2, identity curves; a* and b* neutral.
std::vector<uint8_t> lutTag(int inputs, int outputs, double (*lightness)(const int *), bool eightBit)
{
    // Grid 2 gives one node per corner of the input cube, so a formula evaluated at 0/1
    // coordinates defines the whole table and interpolation fills the space between.
    Lut l = identityLut(inputs, outputs, 2, eightBit);
    const size_t nodes = gridNodes(inputs, 2);
    for (size_t node = 0; node < nodes; node++) {
        int coord[8] = {0};
        // With three inputs, node 3 (binary 011) gives the coordinates 0, 1, 1.
        for (int d = 0; d < inputs; d++)
            coord[d] = (int)(node >> (inputs - 1 - d)) & 1; // last dimension fastest
        const double L = lightness(coord);
        // Only the first output of each node is written; the others keep what identityLut set.
        // Full lightness is 65280 (0xFF00) in the lut16 Lab encoding and 255 in lut8, so 0.5
        // becomes 32640 in a lut16.
        l.clut[outputs * node] = (uint16_t)lround(L * (eightBit ? 255.0 : 65280.0));
    }
    return eightBit ? lut8Tag(l) : lut16Tag(l);
}

// Reads the fourth input alone, so a fifth channel leaves the lightness unchanged.
double kOnly(const int *c) { return 1.0 - 0.8 * c[3]; }         // L* 100 .. 20 with K
double neutral(const int *c) { return (c[0] + c[1] + c[2]) / 3.0; } // 0 .. 100
double darkRamp(const int *c) { return 0.1 + 0.3 * (c[0] + c[1] + c[2]) / 3.0; }

// Runs f with the log level at 1 and returns what it wrote to stderr. The caller's level is put
// back only after f returns, so f has to return normally.
std::string captureLog(const std::function<void()> &f)
{
    int level = icc_GetLogLevel();
    icc_SetLogLevel(1);
    testing::internal::CaptureStderr();
    f();
    std::string text = testing::internal::GetCapturedStderr();
    icc_SetLogLevel(level);
    return text;
}

} // namespace

TEST(GrayLMap, BlackRampOfAFourAndFiveChannelTable)
{
    // Both tables share one set of expected values, because kOnly ignores the fifth channel.
    for (int inputs : {4, 5}) {
        Header h;
        h.colorSpace = inputs == 4 ? "CMYK" : "5CLR";
        ProfilePtr p = openImage(makeProfile(h, {{"A2B0", lutTag(inputs, 3, kOnly, false)}}));
        ASSERT_TRUE(p);
        uint16_t map[256], scaled[256];
        ASSERT_EQ(icc_generateScaledGrayLMap(p.get(), 0, 0, map, 256), 0);
        ASSERT_EQ(icc_generateScaledGrayLMap(p.get(), 0, 1, scaled, 256), 0);
        for (int i = 0; i < 256; i++) {
            // Step i has K = 65535 - 257 i: L* 20 at step 0, 100 at step 255.
            EXPECT_NEAR(map[i], 65280.0 * (0.2 + 0.8 * i / 255.0), 2) << inputs << " step " << i;
            // Scaling stretches 13056 .. 65280 to 0 .. 65280. Step 51 has L* 36, code 23500.8, and
            // (23500.8 - 13056) / 52224 = 0.2 of the range, which is 13056.
            EXPECT_NEAR(scaled[i], 65280.0 * i / 255.0, 3) << inputs << " step " << i;
        }
        // The steps between may round, but both ends must be exact.
        EXPECT_EQ(scaled[0], 0);
        EXPECT_EQ(scaled[255], 65280);
    }
}

TEST(GrayLMap, TableByIntentWithoutFallBack)
{
    Header h;
    h.colorSpace = "RGB ";
    h.deviceClass = "scnr";
    // The two tables cover different ranges, 0 .. 100 and 10 .. 40, so the values in the map show
    // which one was read.
    ProfilePtr p = openImage(makeProfile(
        h, {{"A2B0", lutTag(3, 3, neutral, false)}, {"A2B2", lutTag(3, 3, darkRamp, true)}}));
    ASSERT_TRUE(p);
    uint16_t map[256];
    // Intent 2: the lut8 'A2B2' (Lab PCS), L* 10 .. 40.
    ASSERT_EQ(icc_generateScaledGrayLMap(p.get(), 2, 0, map, 256), 0);
    // The tolerance covers the 8-bit table: L* 10 is 25.5 of 255, and a node stored as 26 reads
    // back as 6656 instead of 6528.
    EXPECT_NEAR(map[0], 0.1 * 65280, 300);
    EXPECT_NEAR(map[255], 0.4 * 65280, 300);
    // Scaled always takes 'A2B0' (here already 0 .. 65280: unchanged).
    uint16_t plain0[256], scaled[256];
    ASSERT_EQ(icc_generateScaledGrayLMap(p.get(), 0, 0, plain0, 256), 0);
    ASSERT_EQ(icc_generateScaledGrayLMap(p.get(), 2, 1, scaled, 256), 0);
    EXPECT_EQ(plain0[0], 0);
    EXPECT_EQ(plain0[255], 65280);
    EXPECT_EQ(memcmp(plain0, scaled, sizeof scaled), 0);
    // Intent 1 wants 'A2B1': no fall-back, and an RGB table profile has no
    // matrix to fall back on.
    memset(map, 0x77, sizeof map);
    // The map was filled with a byte pattern beforehand, so a write made before the failure would
    // show in the entry checked below.
    std::string log = captureLog([&] {
        EXPECT_EQ(icc_generateScaledGrayLMap(p.get(), 1, 0, map, 256), -1);
    });
    EXPECT_NE(log.find("<ICC> icc_generateScaledGrayLMap: Could not find AToBn.\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(map[0], 0x7777) << "a failure leaves the map alone";
}

TEST(GrayLMap, MatrixProfileAgreesWithLittleCMS)
{
    const char *path = "/usr/share/color/icc/sRGB.icc";
    ProfilePtr p(ICC_Open(path));
    cmsHPROFILE src = cmsOpenProfileFromFile(path, "r");
    if (!p || !src) {
        // The skip leaves the test at once, so a source handle that did open is closed here;
        // ProfilePtr looks after the other profile.
        if (src)
            cmsCloseProfile(src);
        GTEST_SKIP() << "sRGB.icc not installed";
    }
    cmsHPROFILE lab = cmsCreateLab2Profile(cmsD50_xyY());
    // Without optimization Little CMS computes each colour through the full pipeline, not through
    // a resampled shortcut, which keeps the reference precise.
    cmsHTRANSFORM t = cmsCreateTransform(src, TYPE_RGB_16, lab, TYPE_Lab_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(t, nullptr);
    uint16_t map[256], scaled[256];
    ASSERT_EQ(icc_generateScaledGrayLMap(p.get(), 1, 0, map, 256), 0);
    ASSERT_EQ(icc_generateScaledGrayLMap(p.get(), 1, 1, scaled, 256), 0);
    EXPECT_EQ(map[0], 0);
    EXPECT_NEAR(map[255], 65280, 30);
    double worst = 0;
    for (int i = 0; i < 256; i++) {
        // Multiplying by 257 spreads 0 .. 255 over exactly 0 .. 65535; step 128 becomes 32896.
        uint16_t rgb[3] = {(uint16_t)(i * 257), (uint16_t)(i * 257), (uint16_t)(i * 257)};
        cmsCIELab out;
        cmsDoTransform(t, rgb, &out, 1);
        // 65280 codes for L* 100 make 652.8 codes per unit of L*.
        worst = std::max(worst, fabs(map[i] / 652.8 - out.L));
        // Lightness may never fall as the gray gets lighter; step 0 has no predecessor to compare
        // with.
        if (i > 0) {
            EXPECT_GE(map[i], map[i - 1]) << i;
        }
    }
    EXPECT_LT(worst, 0.3) << "largest L* difference to Little CMS";
    EXPECT_EQ(scaled[0], 0);
    // The plain map may miss 65280 by 30 codes, but the scaled one must reach it exactly.
    EXPECT_EQ(scaled[255], 65280);
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(src);
}

TEST(GrayLMap, GrayCurveProfiles)
{
    // A gamma-2 curve (u8Fixed8 2.0) on a Lab and on an XYZ gray profile.
    for (const char *pcs : {"Lab ", "XYZ "}) {
        Header h;
        h.deviceClass = "mntr";
        h.colorSpace = "GRAY";
        h.pcs = pcs;
        ProfilePtr p = openImage(makeProfile(h, {{"kTRC", curveTag({0x0200})}}));
        ASSERT_TRUE(p);
        uint16_t map[256];
        ASSERT_EQ(icc_generateScaledGrayLMap(p.get(), 0, 0, map, 256), 0) << pcs;
        for (int i : {0, 64, 128, 200, 255}) {
            const double g = pow(i / 255.0, 2.0);
            double L;
            // With a Lab PCS the curve gives L* directly, with XYZ it gives a luminance that still
            // needs the CIE formula. At step 128, g is about 0.252: L* 25.2 for Lab, but 57.3 for
            // XYZ.
            if (pcs[0] == 'L') {
                L = g * 100.0;
            } else {
                // Of the sampled steps only 0 takes the linear branch, which gives 0 where the
                // cube root formula would give -16.
                L = g > 0.008856 ? 116.0 * cbrt(g) - 16.0 : 903.3 * g;
            }
            EXPECT_NEAR(map[i] / 652.8, L, 0.15) << pcs << " step " << i;
        }
    }
}

TEST(GrayLMap, ScalingEdgeCases)
{
    // A flat map stays as it is.
    Header h;
    h.colorSpace = "RGB ";
    // Lowest and highest entries are equal here, so there is no range to stretch by.
    auto flat = [](const int *) { return 0.5; };
    ProfilePtr p = openImage(makeProfile(h, {{"A2B0", lutTag(3, 3, flat, false)}}));
    uint16_t map[256];
    ASSERT_EQ(icc_generateScaledGrayLMap(p.get(), 0, 1, map, 256), 0);
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(map[i], 32640) << i;
}

TEST(GrayLMap, Refusals)
{
    uint16_t map[256];
    Header h;
    h.colorSpace = "RGB ";
    ProfilePtr good = openImage(makeProfile(h, {{"A2B0", lutTag(3, 3, neutral, false)}}));
    // The profile is usable in the first two calls, so their refusal comes from the arguments: a
    // count of 255, then a null map.
    EXPECT_EQ(icc_generateScaledGrayLMap(good.get(), 0, 0, map, 255), -1);
    EXPECT_EQ(icc_generateScaledGrayLMap(good.get(), 0, 0, nullptr, 256), -1);
    EXPECT_EQ(icc_generateScaledGrayLMap(nullptr, 0, 0, map, 256), -1);

    // Each message is the complete expected log, so the two-line case also fixes the order of its
    // lines.
    struct Case {
        const char *pcs;
        std::vector<uint8_t> tag;
        const char *message;
    } cases[] = {
        // A lut8 needs a Lab PCS.
        {"XYZ ", lutTag(3, 3, neutral, true),
         "<ICC> icc_generateScaledGrayLMap: Could not find LUT information in AToBn.\n"},
        // Two inputs are not a ramp the map knows.
        {"Lab ", lutTag(2, 3, [](const int *c) { return c[0] * 1.0; }, false),
         "<ICC> icc_generateScaledGrayLMap: AToBn is not 3 to 5 component.\n"
         "<ICC> icc_generateScaledGrayLMap: Could not find LUT information in AToBn.\n"},
        // A curve is no table.
        {"Lab ", curveTag({}),
         "<ICC> icc_generateScaledGrayLMap: Could not find LUT information in AToBn.\n"},
        // Four outputs: the evaluation fails.
        {"Lab ", lutTag(3, 4, neutral, false),
         "<ICC> icc_generateScaledGrayLMap: Could not process LUT information in AToBn.\n"},
    };
    for (const Case &c : cases) {
        // The header is shared between the cases and only its PCS changes; the colour space stays
        // RGB even for the two-input table.
        h.pcs = c.pcs;
        ProfilePtr p = openImage(makeProfile(h, {{"A2B0", c.tag}}));
        ASSERT_TRUE(p);
        memset(map, 0x55, sizeof map);
        // Any nonzero result counts as a refusal here, while the argument checks above ask for -1.
        std::string log = captureLog([&] {
            EXPECT_NE(icc_generateScaledGrayLMap(p.get(), 0, 0, map, 256), 0) << c.message;
        });
        // Equality instead of a search also catches extra log lines.
        EXPECT_EQ(log, c.message);
        EXPECT_EQ(map[10], 0x5555);
    }
}
