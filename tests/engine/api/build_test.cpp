// Profile builders of the call interface: what they build, checked through
// Little CMS (the profiles are saved and read back there) and through the
// engine's own conversions.

#include <gtest/gtest.h>
#include <lcms2.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/api/cmm.h"
#include "engine/icc/tagtypes.h"
#include "tests/engine/api/profile_test_util.h"

namespace {

using apitest::deltaE;
using apitest::Handle;
using apitest::kD50;
using apitest::kDefaultCmyk;
using apitest::kSrgb;

// Four-character ICC signatures packed into 32 bits; the tests cast the engine's getters to
// uint32_t to compare with them.
const uint32_t kMntr = ICC_SIG('m', 'n', 't', 'r');
const uint32_t kPrtr = ICC_SIG('p', 'r', 't', 'r');
const uint32_t kScnr = ICC_SIG('s', 'c', 'n', 'r');
// Names shorter than four characters are padded with spaces, and the padding is part of the value.
const uint32_t kLab = ICC_SIG('L', 'a', 'b', ' ');
const uint32_t kXYZ = ICC_SIG('X', 'Y', 'Z', ' ');
const uint32_t kRGB = ICC_SIG('R', 'G', 'B', ' ');
const uint32_t kCMYK = ICC_SIG('C', 'M', 'Y', 'K');

// The profile saved to memory and opened by Little CMS (NULL on failure).
struct SavedLcmsProfile {
    // Stays empty when the save fails, just as h stays null, so a test has to assert on h before
    // it reads anything.
    std::vector<uint8_t> bytes;
    cmsHPROFILE h = nullptr;
    explicit SavedLcmsProfile(ICCProfile *p)
    {
        uint8_t *buffer = nullptr;
        uint32_t size = 0;
        // A return of 0 means success. The buffer then belongs to the caller and comes from
        // malloc, so it is copied into bytes and released with free before Little CMS parses the
        // copy.
        if (CMM_SaveProfileToMemory(p, &buffer, &size) == 0) {
            bytes.assign(buffer, buffer + size);
            free(buffer);
            h = cmsOpenProfileFromMem(bytes.data(), (cmsUInt32Number)bytes.size());
        }
    }
    ~SavedLcmsProfile()
    {
        if (h != nullptr)
            cmsCloseProfile(h);
    }
    // The destructor closes h, so a copy would close the same Little CMS profile twice.
    SavedLcmsProfile(const SavedLcmsProfile &) = delete;
    SavedLcmsProfile &operator=(const SavedLcmsProfile &) = delete;
};

// Samples the sRGB decoding curve at n evenly spaced points, scaled to 0..65535. n must be at
// least 2 because the step divides by n - 1. With n = 1024, entry 41 (x = 0.0401) is the last one
// on the linear segment and gives 203; entry 42 (x = 0.0411) already uses the power segment.
std::vector<uint16_t> srgbCurve(int n)
{
    std::vector<uint16_t> c(n);
    for (int i = 0; i < n; i++) {
        double x = i / (double)(n - 1);
        double y = x <= 0.04045 ? x / 12.92 : pow((x + 0.055) / 1.055, 2.4);
        c[i] = (uint16_t)lround(y * 65535);
    }
    return c;
}

// Returns the en/US description as plain ASCII. The buffer starts zeroed, so a profile without a
// description yields an empty string instead of stray bytes, and text beyond 255 characters is
// cut.
std::string asciiDescription(cmsHPROFILE h)
{
    char text[256] = {0};
    cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", text, sizeof text);
    return text;
}

} // namespace

// --- RGB matrix/TRC --------------------------------------------------------------

TEST(ApiBuild, RGBMatrixProfileWithSrgbPrimariesMatchesLittleCmsSrgb)
{
    // The sRGB primaries adapted to D50 (Bradford), as every v4 sRGB profile
    // stores them.
    const float red[3] = {0.4360747f, 0.2225045f, 0.0139322f};
    // The three colorants add up to 0.96422, 1.0, 0.82521, which is the D50 white, so RGB 1,1,1
    // lands on the white point. Changing one column alone would tint every neutral colour.
    const float green[3] = {0.3850649f, 0.7168786f, 0.0971045f};
    const float blue[3] = {0.1430804f, 0.0606169f, 0.7141733f};
    std::vector<uint16_t> curve = srgbCurve(1024);
    // Each curve travels as a pointer and its own entry count; here all three channels share one
    // array.
    Handle p(CMM_CreateRGBMatrixProfile("sRGB primaries", "none", kD50, red, green, blue,
                                        curve.data(), 1024, curve.data(), 1024, curve.data(),
                                        1024));
    ASSERT_NE(p.p, nullptr);
    SavedLcmsProfile ours(p);
    ASSERT_NE(ours.h, nullptr);
    // The builder takes no class argument: matrix profiles come out as input class, not display
    // class.
    EXPECT_EQ(cmsGetDeviceClass(ours.h), cmsSigInputClass);
    EXPECT_EQ(cmsGetColorSpace(ours.h), cmsSigRgbData);
    EXPECT_EQ(cmsGetPCS(ours.h), cmsSigXYZData);
    EXPECT_EQ(asciiDescription(ours.h), "sRGB primaries");

    cmsHPROFILE reference = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // Both transforms end in the same Lab profile under the same intent, so a difference between
    // their results can only come from the two RGB profiles.
    cmsHTRANSFORM a = cmsCreateTransform(ours.h, TYPE_RGB_FLT, lab, TYPE_Lab_FLT,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    cmsHTRANSFORM b = cmsCreateTransform(reference, TYPE_RGB_FLT, lab, TYPE_Lab_FLT,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Both figures are measured against Little CMS's own sRGB. Wrong data in the saved profile
    // would raise worst, while an error in the engine's evaluation alone would raise only
    // worstEngine.
    double worst = 0, worstEngine = 0;
    // 17 steps per channel give 4913 colours, and multiples of 1/16 are exact in float, so both
    // sides receive identical input.
    for (int r = 0; r < 17; r++)
        for (int g = 0; g < 17; g++)
            for (int bl = 0; bl < 17; bl++) {
                float rgb[3] = {r / 16.0f, g / 16.0f, bl / 16.0f}, l1[3], l2[3], xyz[3], l3[3];
                cmsDoTransform(a, rgb, l1, 1);
                cmsDoTransform(b, rgb, l2, 1);
                worst = std::max(worst, deltaE(l1, l2));
                // The engine reads its own profile the same way.
                ASSERT_EQ(CMM_DeviceToXYZ(p, 1, rgb, xyz), 0);
                // DeviceToXYZ was called with intent 1, relative colorimetric, to match the Little
                // CMS transforms; its XYZ has to become Lab before deltaE can compare it with l2.
                CMM_XYZToLab(xyz, l3);
                worstEngine = std::max(worstEngine, deltaE(l3, l2));
            }
    cmsDeleteTransform(a);
    cmsDeleteTransform(b);
    cmsCloseProfile(lab);
    cmsCloseProfile(reference);
    EXPECT_LE(worst, 0.3);
    EXPECT_LE(worstEngine, 0.3);
    printf("[ figures  ] RGB matrix profile vs Little CMS sRGB on 17^3: Little CMS %.3f, "
           "engine %.3f dE76\n",
           worst, worstEngine);
}

TEST(ApiBuild, RGBMatrixProfileCurvesAndTags)
{
    const float red[3] = {0.6f, 0.3f, 0.02f}, green[3] = {0.2f, 0.6f, 0.06f},
                blue[3] = {0.15f, 0.06f, 0.74f};
    // The high byte is the integer part and the low byte counts 1/256 steps: 2 + 51/256 =
    // 2.19921875.
    const uint16_t gamma = 0x0233; // 2.19921875 in u8Fixed8
    // A null curve is fine as long as its count is 0 and then means identity. Null with a count of
    // 2 is refused, as NullArgumentsGiveNoProfile checks.
    Handle p(CMM_CreateRGBMatrixProfile(nullptr, nullptr, kD50, red, green, blue, nullptr, 0,
                                        &gamma, 1, nullptr, 0));
    ASSERT_NE(p.p, nullptr);
    // The order of the tag directory is part of what is checked, not only the set of tags, so
    // adding or moving a tag in the builder means changing this list.
    const char *order[] = {"desc", "rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC", "wtpt", "cprt"};
    ASSERT_EQ(CMM_GetTagCount(p), 9u);
    for (int i = 0; i < 9; i++)
        EXPECT_EQ((uint32_t)CMM_GetTagSignature(p, i),
                  ICC_SIG(order[i][0], order[i][1], order[i][2], order[i][3]))
            << i;
    SavedLcmsProfile ours(p);
    ASSERT_NE(ours.h, nullptr);
    // cmsReadTag hands out pointers owned by the profile. They are not freed here and are good
    // only while ours is open.
    cmsToneCurve *g = (cmsToneCurve *)cmsReadTag(ours.h, cmsSigGreenTRCTag);
    cmsToneCurve *r = (cmsToneCurve *)cmsReadTag(ours.h, cmsSigRedTRCTag);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(r, nullptr);
    // A curve with one entry is read as a gamma exponent, not as a table: 0.5 raised to 2.19921875
    // is about 0.2178.
    EXPECT_NEAR(cmsEvalToneCurveFloat(g, 0.5f), pow(0.5, 2.19921875), 1e-4);
    EXPECT_NEAR(cmsEvalToneCurveFloat(r, 0.3f), 0.3f, 1e-4); // no entries: identity
    // 0.6f x 65536 is about 39321.6, so floor stores 39321 where rounding would store 39322. The
    // exact comparison below tells the two apart.
    cmsCIEXYZ *rXYZ = (cmsCIEXYZ *)cmsReadTag(ours.h, cmsSigRedColorantTag);
    ASSERT_NE(rXYZ, nullptr);
    // Stored as floor(value x 65536).
    EXPECT_EQ(rXYZ->X, floor(0.6f * 65536.0) / 65536.0);
    // The encoded form of version 2.0, so readers apply the version 2 rules to the tags.
    EXPECT_EQ(cmsGetEncodedICCversion(ours.h), 0x02000000u);
}

// --- Gray profiles -----------------------------------------------------------

TEST(ApiBuild, GrayProfileOpensInLittleCmsAndEvaluatesItsCurve)
{
    // 256 samples of a 1.8 power curve, dense enough for interpolated values to stay within the
    // 2e-3 allowed below.
    std::vector<uint16_t> curve(256);
    for (int i = 0; i < 256; i++)
        curve[i] = (uint16_t)lround(pow(i / 255.0, 1.8) * 65535);
    Handle p(CMM_CreateGrayProfile(kMntr, "Gray 1.8", "(c) test", kD50, curve.data(), 256));
    ASSERT_NE(p.p, nullptr);
    SavedLcmsProfile ours(p);
    ASSERT_NE(ours.h, nullptr);
    EXPECT_EQ(cmsGetColorSpace(ours.h), cmsSigGrayData);
    EXPECT_EQ(cmsGetPCS(ours.h), cmsSigXYZData);
    EXPECT_EQ(asciiDescription(ours.h), "Gray 1.8");
    char copyright[64] = {0};
    cmsGetProfileInfoASCII(ours.h, cmsInfoCopyright, "en", "US", copyright, sizeof copyright);
    EXPECT_STREQ(copyright, "(c) test");

    cmsHPROFILE xyzProfile = cmsCreateXYZProfile();
    // TYPE_XYZ_DBL writes three doubles of real XYZ, which is the layout of cmsCIEXYZ, so ref can
    // be the output buffer and needs no scaling afterwards.
    cmsHTRANSFORM t = cmsCreateTransform(ours.h, TYPE_GRAY_FLT, xyzProfile, TYPE_XYZ_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    ASSERT_NE(t, nullptr);
    // For v = 0.5 the expected Y is 0.5^1.8, about 0.287, and X is that times the D50 X of 0.9642,
    // about 0.277.
    for (float v : {0.0f, 0.2f, 0.5f, 0.8f, 1.0f}) {
        cmsCIEXYZ ref;
        cmsDoTransform(t, &v, &ref, 1);
        float xyz[3];
        ASSERT_EQ(CMM_DeviceToXYZ(p, 1, &v, xyz), 0);
        // Y is the curve's value; X and Z follow D50.
        EXPECT_NEAR(ref.Y, pow(v, 1.8), 2e-3) << v;
        // The engine is held against Little CMS instead of the formula, so all three components
        // are checked by an independent reading of the same saved bytes.
        EXPECT_NEAR(xyz[1], ref.Y, 2e-3) << v;
        EXPECT_NEAR(xyz[0], ref.X, 2e-3) << v;
        EXPECT_NEAR(xyz[2], ref.Z, 2e-3) << v;
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(xyzProfile);
}

TEST(ApiBuild, GrayProfileDefaultsAndRefusals)
{
    // Taken before the builder runs, so that the date the builder writes into the default
    // description can be compared with it.
    time_t before = time(nullptr);
    Handle p(CMM_CreateGrayProfile(kScnr, nullptr, nullptr, kD50, nullptr, 0));
    ASSERT_NE(p.p, nullptr);
    SavedLcmsProfile ours(p);
    ASSERT_NE(ours.h, nullptr);
    // "Profile from CIE data" with the local date and time of the call,
    // month counted from 1.
    std::string desc = asciiDescription(ours.h);
    int y, mo, d, h, mi, s;
    // All six numbers must parse, otherwise the variables compared below would be unset. Hour,
    // minute and second only have to be present; their values are not compared.
    ASSERT_EQ(sscanf(desc.c_str(), "Profile from CIE data %d.%d.%d.%d.%d.%d", &y, &mo, &d, &h, &mi,
                     &s),
              6)
        << desc;
    struct tm local;
    // Local time, not UTC, because the builder stamps local time; near midnight the two can fall
    // on different days.
    localtime_r(&before, &local);
    EXPECT_EQ(y, local.tm_year + 1900);
    EXPECT_EQ(mo, local.tm_mon + 1);
    EXPECT_EQ(d, local.tm_mday);
    char copyright[96] = {0};
    cmsGetProfileInfoASCII(ours.h, cmsInfoCopyright, "en", "US", copyright, sizeof copyright);
    EXPECT_NE(strstr(copyright, std::to_string(local.tm_year + 1900).c_str()), nullptr)
        << copyright;
    // The identity curve (no entries).
    cmsToneCurve *k = (cmsToneCurve *)cmsReadTag(ours.h, cmsSigGrayTRCTag);
    ASSERT_NE(k, nullptr);
    EXPECT_NEAR(cmsEvalToneCurveFloat(k, 0.37f), 0.37f, 1e-4);
    // A gray profile has a single curve, kTRC, where the matrix profile has three colorants and
    // three curves; the order is checked here as well.
    const char *order[] = {"desc", "kTRC", "wtpt", "cprt"};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ((uint32_t)CMM_GetTagSignature(p, i),
                  ICC_SIG(order[i][0], order[i][1], order[i][2], order[i][3]));

    // A long copyright is cut to 99 bytes.
    std::string longText(150, 'x');
    Handle cut(CMM_CreateGrayProfile(kMntr, "d", longText.c_str(), kD50, nullptr, 0));
    SavedLcmsProfile cutL(cut);
    ASSERT_NE(cutL.h, nullptr);
    // There is room for 255 characters, so the length of 99 comes from the profile and not from
    // this buffer.
    char got[256] = {0};
    cmsGetProfileInfoASCII(cutL.h, cmsInfoCopyright, "en", "US", got, sizeof got);
    EXPECT_EQ(strlen(got), 99u);

    // A one-entry curve with gamma 1.0 (0x100 / 256). It gives the negative-count case a non-null
    // pointer, so that only the count can be the reason for the refusal.
    const uint16_t one = 0x100;
    // Each row has one wrong argument and otherwise usable ones; what names the row in a failure
    // message.
    struct Case {
        const char *what;
        uint32_t cls;
        const float *white;
        const uint16_t *entries;
        int count;
    } refused[] = {
        {"class link", ICC_SIG('l', 'i', 'n', 'k'), kD50, nullptr, 0},
        {"class abst", ICC_SIG('a', 'b', 's', 't'), kD50, nullptr, 0},
        {"no white", kMntr, nullptr, nullptr, 0},
        {"count without entries", kMntr, kD50, nullptr, 3},
        {"negative count", kMntr, kD50, &one, -1},
    };
    for (const Case &c : refused) {
        Handle r(CMM_CreateGrayProfile(c.cls, "d", "c", c.white, c.entries, c.count));
        EXPECT_EQ(r.p, nullptr) << c.what;
    }
}

// Here the curve is not handed in but derived from the source profile. The result uses Lab as its
// PCS, unlike the gray profiles above, which use XYZ.
TEST(ApiBuild, GrayProfileFromProfileFollowsTheSourceBlackRamp)
{
    Handle source(CMM_OpenProfile(kDefaultCmyk));
    ASSERT_NE(source.p, nullptr);
    Handle p(CMM_CreateGrayProfileFromProfile(kPrtr, "K ramp", "c", source));
    ASSERT_NE(p.p, nullptr);
    EXPECT_EQ((uint32_t)CMM_GetPCS(p), kLab);
    float white[3], sourceWhite[3];
    ASSERT_EQ(CMM_GetXYZTag(p, ICC_SIG('w', 't', 'p', 't'), white), 0);
    ASSERT_EQ(CMM_GetXYZTag(source, ICC_SIG('w', 't', 'p', 't'), sourceWhite), 0);
    // The white point is carried over from the source; the tolerance is one step of the 16.16
    // fixed-point format that XYZ tags are stored in.
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(white[k], sourceWhite[k], 1.0 / 65536);

    SavedLcmsProfile ours(p);
    ASSERT_NE(ours.h, nullptr);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(ours.h, TYPE_GRAY_FLT, lab, TYPE_Lab_FLT,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    ASSERT_NE(t, nullptr);
    // The map is stretched to span L* 0..100 and rises with the device value.
    float last = -1;
    // last begins at -1 so that the first sample, with L* near 0, still passes the strict
    // greater-than test. Equal neighbours fail, so a flat stretch in the curve would be caught.
    for (int i = 0; i <= 10; i++) {
        float v = i / 10.0f, ref[3], xyz[3], mine[3];
        cmsDoTransform(t, &v, ref, 1);
        ASSERT_EQ(CMM_DeviceToXYZ(p, 1, &v, xyz), 0);
        CMM_XYZToLab(xyz, mine);
        // Only lightness is compared between the engine and Little CMS; a* and b* are left
        // unchecked.
        EXPECT_NEAR(mine[0], ref[0], 0.3) << v;
        EXPECT_GT(ref[0], last) << v;
        last = ref[0];
    }
    float ends[2][3];
    float zero = 0, one = 1;
    cmsDoTransform(t, &zero, ends[0], 1);
    cmsDoTransform(t, &one, ends[1], 1);
    // Device 0 is the dark end and device 1 the light end, each within 0.1 L*, even though the
    // source is a CMYK press profile.
    EXPECT_NEAR(ends[0][0], 0.0, 0.1);
    EXPECT_NEAR(ends[1][0], 100.0, 0.1);
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);

    EXPECT_EQ(CMM_CreateGrayProfileFromProfile(kPrtr, nullptr, "c", source), nullptr);
    EXPECT_EQ(CMM_CreateGrayProfileFromProfile(kPrtr, "d", nullptr, source), nullptr);
    EXPECT_EQ(CMM_CreateGrayProfileFromProfile(kPrtr, "d", "c", nullptr), nullptr);
    // A source without a white point or a gray axis.
    const float range[4] = {-128, 127, -128, 127};
    // A profile built this way has no ICC header, as LabProfileHoldsItsRangesAndWhite checks, so
    // there is nothing to derive a gray ramp from.
    Handle pdfLab(CMM_CreateLabProfile(kD50, nullptr, range));
    EXPECT_EQ(CMM_CreateGrayProfileFromProfile(kPrtr, "d", "c", pdfLab), nullptr);
}

// --- Table input profiles and device links from tables ---------------------

namespace {

// RGB -> Lab table: grid of 3 points per input; node (r, g, b) carries
// L* = 100 (r + g + b) / 6, a* = 40 (r - g), b* = 40 (g - b) in Lab16 (r,
// g, b the node positions 0..1).
std::vector<uint16_t> rgbToLabGrid(int points)
{
    std::vector<uint16_t> grid;
    for (int r = 0; r < points; r++)
        for (int g = 0; g < points; g++)
            for (int b = 0; b < points; b++) {
                double R = r / (points - 1.0), G = g / (points - 1.0), B = b / (points - 1.0);
                // L* is 100 times the mean of the three inputs, and L* 100 is stored as 65280
                // (0xFF00), not 65535. The middle node (0.5, 0.5, 0.5) gives 32640, which reads
                // back as L* 50.
                grid.push_back((uint16_t)lround((R + G + B) / 3 * 65280));
                // a* and b* are stored in steps of 1/256 with zero at 32768. R = 1, G = 0 gives a*
                // 40 and stores 43008; the opposite case stores 22528, so neither limit is
                // reached.
                grid.push_back((uint16_t)lround(40 * (R - G) * 256 + 32768));
                grid.push_back((uint16_t)lround(40 * (G - B) * 256 + 32768));
            }
    return grid;
}

} // namespace

TEST(ApiBuild, LutInputProfileOpensInLittleCmsAndEvaluatesItsTable)
{
    // Two entries, 0 and 65535, for each of three channels, one channel after another. The same
    // array serves as input and as output tables, so that only the grid shapes the result.
    const uint16_t identity[6] = {0, 65535, 0, 65535, 0, 65535};
    std::vector<uint16_t> grid = rgbToLabGrid(3);
    // The colour space is passed as 0, which leaves the choice to the builder; three inputs make
    // it RGB.
    Handle p(CMM_CreateLutInputProfile("table", "c", kD50, 0, kLab, 3, 3, identity, 2, identity,
                                       2, grid.data(), 3));
    ASSERT_NE(p.p, nullptr);
    EXPECT_EQ((uint32_t)CMM_GetColorSpace(p), kRGB);
    EXPECT_EQ((uint32_t)CMM_GetDeviceClass(p), kScnr);
    SavedLcmsProfile ours(p);
    ASSERT_NE(ours.h, nullptr);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // cmsFLAGS_NOOPTIMIZE keeps Little CMS from resampling the pipeline into a grid of its own, so
    // the stored table itself is evaluated.
    cmsHTRANSFORM t = cmsCreateTransform(ours.h, TYPE_RGB_FLT, lab, TYPE_Lab_FLT,
                                         INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(t, nullptr);
    // A fixed seed, so a failing index i stands for the same colour on the next run.
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> u(0, 1);
    for (int i = 0; i < 50; i++) {
        float rgb[3] = {u(gen), u(gen), u(gen)}, ref[3], xyz[3], mine[3];
        // The first eight passes replace the random colour with a corner taken from the bits of i:
        // i = 5 gives RGB (1, 0, 1), for which L* 66.67, a* 40, b* -40 is expected.
        if (i < 8) // the cube's corners first
            for (int k = 0; k < 3; k++)
                rgb[k] = (float)((i >> k) & 1);
        cmsDoTransform(t, rgb, ref, 1);
        // The table is linear in each input, so every interpolation gives
        // the function itself.
        float expected[3] = {100 * (rgb[0] + rgb[1] + rgb[2]) / 3, 40 * (rgb[0] - rgb[1]),
                             40 * (rgb[1] - rgb[2])};
        EXPECT_LT(deltaE(ref, expected), 0.05) << i;
        ASSERT_EQ(CMM_DeviceToXYZ(p, 0, rgb, xyz), 0);
        CMM_XYZToLab(xyz, mine);
        EXPECT_LT(deltaE(mine, expected), 0.05) << i;
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
}

TEST(ApiBuild, LutInputProfileSpacesAndTableLengths)
{
    std::vector<uint16_t> grid4(3 * 16, 0x8000), grid1(3 * 2, 0x8000);
    const uint16_t tables[8] = {0, 65535, 0, 65535, 0, 65535, 0, 65535};
    // Space 0 derives the space from the number of inputs: 3 gives RGB, 4 gives CMYK, 2 and 7 give
    // 2CLR and 7CLR, and 1 is refused. The generic 3CLR and 4CLR are stored as RGB and CMYK. A
    // named space must agree with the number of inputs.
    struct Case {
        uint32_t space;
        int inputs;
        uint32_t expected; // 0: refused
    } cases[] = {
        {0, 4, kCMYK},
        {0, 3, kRGB},
        {0, 2, ICC_SIG('2', 'C', 'L', 'R')},
        {0, 7, ICC_SIG('7', 'C', 'L', 'R')},
        {0, 1, 0},
        {ICC_SIG('3', 'C', 'L', 'R'), 3, kRGB},
        {ICC_SIG('4', 'C', 'L', 'R'), 4, kCMYK},
        {ICC_SIG('G', 'R', 'A', 'Y'), 1, ICC_SIG('G', 'R', 'A', 'Y')},
        {ICC_SIG('W', 'X', 'Y', 'Z'), 3, 0},
        {kRGB, 4, 0}, // a table that does not fit its space
    };
    for (const Case &c : cases) {
        // A 2-point grid has 2^inputs nodes of three outputs each, so 7 inputs need 3 x 128 = 384
        // entries. The constant content does not matter, as only the header is examined.
        std::vector<uint16_t> grid(3 * (size_t)pow(2, c.inputs), 0x8000);
        // Built per case because tables has pairs for just four channels, while the widest case
        // needs seven. The loop raises every second entry to 65535, which makes each pair an
        // identity.
        std::vector<uint16_t> in(2 * c.inputs, 0);
        for (int k = 0; k < c.inputs; k++)
            in[2 * k + 1] = 65535;
        Handle p(CMM_CreateLutInputProfile("t", "c", kD50, c.space, kLab, c.inputs, 3, in.data(),
                                           2, tables, 2, grid.data(), 2));
        if (c.expected == 0) {
            EXPECT_EQ(p.p, nullptr) << c.inputs;
            continue;
        }
        ASSERT_NE(p.p, nullptr) << c.inputs;
        EXPECT_EQ((uint32_t)CMM_GetColorSpace(p), c.expected) << c.inputs;
    }

    // Input tables of length 1 are replaced by identities: a table that
    // sends every input to black would give L* 0 at white otherwise.
    std::vector<uint16_t> grid = rgbToLabGrid(2);
    // One entry per channel, passed below with a length of 1.
    const uint16_t black[3] = {0, 0, 0};
    Handle p(CMM_CreateLutInputProfile("t", "c", kD50, kRGB, kLab, 3, 3, black, 1, tables, 2,
                                       grid.data(), 2));
    ASSERT_NE(p.p, nullptr);
    // White sits on the last node of the 2-point grid, where the mean of the inputs is 1, hence L*
    // 100.
    const float white[3] = {1, 1, 1};
    float xyz[3], lab[3];
    ASSERT_EQ(CMM_DeviceToXYZ(p, 0, white, xyz), 0);
    CMM_XYZToLab(xyz, lab);
    EXPECT_NEAR(lab[0], 100, 0.05);

    // The four calls below each drop one pointer in turn: white point, input tables, output tables
    // and grid.
    EXPECT_EQ(CMM_CreateLutInputProfile("t", "c", nullptr, 0, kLab, 3, 3, tables, 2, tables, 2,
                                        grid.data(), 2),
              nullptr);
    EXPECT_EQ(CMM_CreateLutInputProfile("t", "c", kD50, 0, kLab, 3, 3, nullptr, 2, tables, 2,
                                        grid.data(), 2),
              nullptr);
    EXPECT_EQ(CMM_CreateLutInputProfile("t", "c", kD50, 0, kLab, 3, 3, tables, 2, nullptr, 2,
                                        grid.data(), 2),
              nullptr);
    EXPECT_EQ(CMM_CreateLutInputProfile("t", "c", kD50, 0, kLab, 3, 3, tables, 2, tables, 2,
                                        nullptr, 2),
              nullptr);
}

TEST(ApiBuild, DeviceLinkFromTables)
{
    const uint16_t tables[8] = {0, 65535, 0, 65535, 0, 65535, 0, 65535};
    // RGB -> CMY inversion on a 2-point grid.
    std::vector<uint16_t> grid;
    // The bits of n are the node's inputs, with the first input in bit 2 so that it varies
    // slowest. Node 4 is R = 1, G = 0, B = 0 and stores 0, 65535, 65535.
    for (int n = 0; n < 8; n++)
        for (int o = 0; o < 3; o++)
            grid.push_back(((n >> (2 - o)) & 1) ? 0 : 65535);
    Handle link(CMM_CreateDeviceLinkFromTables("invert", "c", kD50, kRGB, ICC_SIG('C', 'M', 'Y', ' '),
                                               2, tables, 2, tables, 2, grid.data(), 2));
    ASSERT_NE(link.p, nullptr);
    // The 2 passed after the two colour spaces comes back as the rendering intent.
    EXPECT_EQ(CMM_GetRenderingIntent(link), 2);
    EXPECT_EQ((uint32_t)CMM_GetDeviceClass(link), ICC_SIG('l', 'i', 'n', 'k'));
    const char *order[] = {"desc", "A2B0", "pseq", "cprt"};
    ASSERT_EQ(CMM_GetTagCount(link), 4u);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ((uint32_t)CMM_GetTagSignature(link, i),
                  ICC_SIG(order[i][0], order[i][1], order[i][2], order[i][3]));
    // A link carries no white point tag, and a lookup of a missing tag returns -1. The builder
    // still insists on a white argument, as the refusal further down shows.
    float white[3];
    EXPECT_EQ(CMM_GetXYZTag(link, ICC_SIG('w', 't', 'p', 't'), white), -1);

    SavedLcmsProfile ours(link);
    ASSERT_NE(ours.h, nullptr);
    EXPECT_EQ(cmsGetDeviceClass(ours.h), cmsSigLinkClass);
    // A device link already holds both ends, so Little CMS takes it alone and the second profile
    // is null.
    cmsHTRANSFORM t = cmsCreateTransform(ours.h, TYPE_RGB_16, nullptr, TYPE_CMY_16, 0,
                                         cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(t, nullptr);
    // None of these values is a grid node, so interpolation is exercised too: 0x1000 (4096) should
    // come out as 61439, give or take 2.
    uint16_t rgb[3] = {0x1000, 0x8000, 0xF000}, cmy[3];
    cmsDoTransform(t, rgb, cmy, 1);
    cmsDeleteTransform(t);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(cmy[k], 65535 - rgb[k], 2) << k;
    float in[3] = {0.25f, 0.5f, 1.0f}, out[3];
    ASSERT_EQ(CMM_ApplyDeviceLink(link, in, out), 0);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(out[k], 1 - in[k], 2.0 / 65535);

    EXPECT_EQ(CMM_CreateDeviceLinkFromTables(nullptr, "c", kD50, kRGB, kRGB, 0, tables, 2, tables,
                                             2, grid.data(), 2),
              nullptr);
    EXPECT_EQ(CMM_CreateDeviceLinkFromTables("d", "c", nullptr, kRGB, kRGB, 0, tables, 2, tables,
                                             2, grid.data(), 2),
              nullptr);
    // Named colour is not a device space that a grid could take as input, so nmcl is refused.
    EXPECT_EQ(CMM_CreateDeviceLinkFromTables("d", "c", kD50, ICC_SIG('n', 'm', 'c', 'l'), kRGB, 0,
                                             tables, 2, tables, 2, grid.data(), 2),
              nullptr);
}

// --- Device links from chains ----------------------------------------------------

TEST(ApiBuild, OptionWordsReachTheChainBuilderMoved)
{
    // The result always has bits 3 to 6 set (0x78), so bit 3 of the word cannot keep its place.
    // With withExtra set to 0, bits 8 and 9 are dropped and the others still move: 0xFFF then
    // gives 0x19EFB.
    struct Case {
        uint32_t word;
        int withExtra;
        uint32_t expected;
    } cases[] = {
        {0x000, 1, 0x78},
        {0x004, 1, 0x78},           // bit 2 is not passed
        {0x003, 1, 0x7B},           // bits 0 and 1 stay
        {0x008, 1, 0xF8},           // bit 3 moves to bit 7
        {0xFFF, 1, 0x1FEFB},        // every bit: 4..11 up by five places
        {0x300, 1, 0x6078},         // bits 8 and 9 go to 13 and 14
        {0x300, 0, 0x78},           // but not for transforms
        {0xFFF, 0, (0xCF0u << 5) | 0xFB},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cmm_packConversionFlags(c.word, c.withExtra), c.expected)
            << std::hex << c.word << " " << c.withExtra;
}

namespace {

// Records what the callback saw and tells it when to stop. last stays at -1 until the first call,
// so a callback that was never reached can be recognised.
struct Progress {
    int calls = 0;
    int stopAt = -1; // percentage from which the callback asks to stop
    int last = -1;
};

// The callback receives just two numbers and no pointer to its state, so the state goes through
// this global. It must be set before a build that uses the callback, and it points to a local of
// the test that set it.
Progress *gProgress = nullptr;

int progressCallback(int percent, uint32_t)
{
    gProgress->calls++;
    gProgress->last = percent;
    // A nonzero result asks the builder to stop. With stopAt = 30 a report of 29 continues and 30
    // or more stops; with the default of -1 the callback never asks to stop.
    return gProgress->stopAt >= 0 && percent >= gProgress->stopAt;
}

} // namespace

TEST(ApiBuild, DeviceLinkWithStatusMatchesLittleCmsTwoProfileTransform)
{
    Handle srgb(CMM_OpenProfile(kSrgb)), cmyk(CMM_OpenProfile(kDefaultCmyk));
    ASSERT_NE(srgb.p, nullptr);
    ASSERT_NE(cmyk.p, nullptr);
    // The array holds bare pointers, so both handles have to stay in scope until the link is
    // built.
    ICCProfile *chain[2] = {srgb, cmyk};
    // One intent per profile; 1 is relative colorimetric, the same as in the direct Little CMS
    // transform below.
    const int32_t intents[2] = {1, 1};
    Progress progress;
    gProgress = &progress;
    // Zeroed first, so that cancelled has a known value before the call and only the callback is
    // set.
    ICCLinkStatus status = {};
    status.callback = progressCallback;
    Handle link(CMM_CreateDeviceLinkWithStatus(chain, 2, intents, 0, nullptr, 0, 0x04000000u,
                                               "sRGB to CMYK", "en_US", &status));
    ASSERT_NE(link.p, nullptr);
    EXPECT_GT(progress.calls, 0);
    EXPECT_EQ(status.cancelled, 0);

    SavedLcmsProfile ours(link);
    ASSERT_NE(ours.h, nullptr);
    EXPECT_EQ(cmsGetDeviceClass(ours.h), cmsSigLinkClass);
    EXPECT_EQ(cmsGetColorSpace(ours.h), cmsSigRgbData);
    // In a device link the PCS field of the header holds the output space, which is why CMYK is
    // expected here.
    EXPECT_EQ(cmsGetPCS(ours.h), cmsSigCmykData);
    wchar_t text[64] = {0};
    cmsGetProfileInfo(ours.h, cmsInfoDescription, "en", "US", text, 64);
    EXPECT_EQ(std::wstring(text), L"sRGB to CMYK");

    cmsHPROFILE s = cmsOpenProfileFromFile(kSrgb, "r"), c = cmsOpenProfileFromFile(kDefaultCmyk, "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // The link is evaluated without optimization, so the errors measured are those of its own
    // table and not of a resampled copy.
    cmsHTRANSFORM viaLink = cmsCreateTransform(ours.h, TYPE_RGB_FLT, nullptr, TYPE_CMYK_FLT, 0,
                                               cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    cmsHTRANSFORM direct = cmsCreateTransform(s, TYPE_RGB_FLT, c, TYPE_CMYK_FLT,
                                              INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    // Quite different ink mixes can print the same colour, so both CMYK results go through the
    // same press profile to Lab and are compared there.
    cmsHTRANSFORM toLab = cmsCreateTransform(c, TYPE_CMYK_FLT, lab, TYPE_Lab_FLT,
                                             INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    ASSERT_NE(viaLink, nullptr);
    ASSERT_NE(direct, nullptr);
    ASSERT_NE(toLab, nullptr);
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> u(0, 1);
    double sum = 0;
    const int n = 2000;
    for (int i = 0; i < n; i++) {
        float rgb[3] = {u(gen), u(gen), u(gen)}, a[4], b[4], la[3], lb[3];
        cmsDoTransform(viaLink, rgb, a, 1);
        cmsDoTransform(direct, rgb, b, 1);
        cmsDoTransform(toLab, a, la, 1);
        cmsDoTransform(toLab, b, lb, 1);
        // The mean is limited, not the maximum: a link stores the chain as a sampled table, so
        // single colours between its nodes may stray further.
        sum += deltaE(la, lb);
    }
    cmsDeleteTransform(viaLink);
    cmsDeleteTransform(direct);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(c);
    cmsCloseProfile(s);
    EXPECT_LE(sum / n, 1.0);
    printf("[ figures  ] sRGB -> default_cmyk link vs Little CMS two-profile transform: mean "
           "dE76 %.3f\n",
           sum / n);
}

TEST(ApiBuild, DeviceLinkStoppedByItsCallbackGivesNoProfile)
{
    Handle srgb(CMM_OpenProfile(kSrgb)), cmyk(CMM_OpenProfile(kDefaultCmyk));
    ICCProfile *chain[2] = {srgb, cmyk};
    const int32_t intents[2] = {0, 0};
    // 0 stops at the very first report, while 30 stops a build that is already under way.
    for (int stopAt : {0, 30}) {
        Progress progress;
        progress.stopAt = stopAt;
        // Set again on every pass, because the previous Progress went out of scope with its pass.
        gProgress = &progress;
        ICCLinkStatus status = {};
        status.callback = progressCallback;
        Handle link(CMM_CreateDeviceLinkWithStatus(chain, 2, intents, 0, nullptr, 0, 0x02000000u,
                                                   nullptr, nullptr, &status));
        EXPECT_EQ(link.p, nullptr) << stopAt;
        // This is how a caller tells a build stopped by its callback from one that failed, since
        // both return null.
        EXPECT_EQ(status.cancelled, 1) << stopAt;
        // Also fails if the callback was never called, as last would then still be -1.
        EXPECT_GE(progress.last, stopAt);
    }
}

TEST(ApiBuild, DeviceLinkEntryPointsAgree)
{
    Handle srgb(CMM_OpenProfile(kSrgb)), cmyk(CMM_OpenProfile(kDefaultCmyk));
    ICCProfile *chain[2] = {srgb, cmyk};
    const int32_t intents[2] = {1, 1};
    // One option word, since two profiles meet at a single junction.
    const uint32_t options[1] = {0};
    Handle plain(CMM_CreateDeviceLink(chain, 2, intents, options));
    Handle withOptions(CMM_CreateDeviceLinkWithOptions(chain, 2, intents, 0, nullptr, 0,
                                                       0x02000000u, "o", nullptr));
    // The trailing 9 asks for 9 grid points per input; plain and withOptions have no such
    // argument.
    Handle ex(CMM_CreateDeviceLinkWithStatusEx(chain, 2, intents, 0, nullptr, 0, 0x02000000u,
                                               "e", nullptr, nullptr, 0, 9));
    Handle custom(CMM_CreateDeviceLinkWithCustom(chain, 2, intents, 0, nullptr, 0, nullptr,
                                                 0x02000000u, "c", nullptr, nullptr, 0, 9));
    for (ICCProfile *p : {plain.p, withOptions.p, ex.p, custom.p})
        ASSERT_NE(p, nullptr);
    // The same chain gives the same colours; the grid asked for is used.
    const float rgb[3] = {0.2f, 0.6f, 0.9f};
    float a[4], b[4];
    ASSERT_EQ(CMM_ApplyDeviceLink(plain, rgb, a), 0);
    ASSERT_EQ(CMM_ApplyDeviceLink(withOptions, rgb, b), 0);
    // Results are compared bit for bit, but only within a pair: plain with withOptions, and ex
    // with custom. Links with different grid sizes may interpolate to slightly different values.
    EXPECT_EQ(memcmp(a, b, sizeof a), 0);
    ASSERT_EQ(CMM_ApplyDeviceLink(ex, rgb, a), 0);
    ASSERT_EQ(CMM_ApplyDeviceLink(custom, rgb, b), 0);
    EXPECT_EQ(memcmp(a, b, sizeof a), 0);
    uint8_t *raw = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(CMM_GetTagRaw(ex, ICC_SIG('A', '2', 'B', '0'), &raw, &size), 0);
    // A lut16 tag starts with a four-byte type and four reserved bytes, followed by the counts of
    // inputs and outputs, which puts the grid size in byte 10.
    EXPECT_EQ(raw[10], 9); // grid points of the lut16
    // The raw tag data is a copy owned by the caller, released with free like the saved profile
    // buffer.
    free(raw);

    // CMM_CreateDeviceLink without options or intents for two profiles has
    // nothing to build the junction from.
    EXPECT_EQ(CMM_CreateDeviceLink(chain, 2, intents, nullptr), nullptr);
    EXPECT_EQ(CMM_CreateDeviceLink(chain, 2, nullptr, options), nullptr);
    EXPECT_EQ(CMM_CreateDeviceLink(nullptr, 2, intents, options), nullptr);
    EXPECT_EQ(CMM_CreateDeviceLink(chain, 0, intents, options), nullptr);
    // The same opening arguments as for withOptions, with -1 where that call passes 0.
    EXPECT_EQ(CMM_CreateDeviceLinkWithOptions(chain, 2, intents, 0, nullptr, -1, 0x02000000u,
                                              nullptr, nullptr),
              nullptr);
}

// --- Emulation and PDF-based Lab -------------------------------------------

TEST(ApiBuild, EmulationProfileNeedsTwoCmykPrinterProfiles)
{
    Handle srgb(CMM_OpenProfile(kSrgb)), cmyk(CMM_OpenProfile(kDefaultCmyk));
    // The RGB profile is tried in each position, so checking only one of the two arguments would
    // not be enough to pass.
    EXPECT_EQ(CMM_CreateEmulationProfile(srgb, cmyk, "x", 0), nullptr);
    EXPECT_EQ(CMM_CreateEmulationProfile(cmyk, srgb, "x", 0), nullptr);
    EXPECT_EQ(CMM_CreateEmulationProfile(nullptr, cmyk, "x", 0), nullptr);
    EXPECT_EQ(CMM_CreateEmulationProfile(cmyk, nullptr, "x", 0), nullptr);
}

TEST(ApiBuild, EmulationProfileCarriesTheDescription)
{
    Handle a(CMM_OpenProfile(QUILLAR_TEST_DATA "/profiles/fogra39l_ql.icc"));
    Handle b(CMM_OpenProfile(kDefaultCmyk));
    ASSERT_NE(a.p, nullptr);
    ASSERT_NE(b.p, nullptr);
    Handle e(CMM_CreateEmulationProfile(a, b, "FOGRA on the default press", 0));
    ASSERT_NE(e.p, nullptr);
    EXPECT_EQ((uint32_t)CMM_GetDeviceClass(e), kPrtr);
    SavedLcmsProfile ours(e);
    ASSERT_NE(ours.h, nullptr);
    EXPECT_EQ(asciiDescription(ours.h), "FOGRA on the default press");
}

// Reads the engine's own structure directly, because a profile of this kind cannot be saved and so
// cannot be opened by Little CMS.
TEST(ApiBuild, LabProfileHoldsItsRangesAndWhite)
{
    const float white[3] = {0.95f, 1.0f, 1.09f}, black[3] = {0.01f, 0.01f, 0.01f};
    // Ranges are a* min, a* max, b* min, b* max, stored as value x 256 + 32768 and clamped to
    // 0..65280. -100 becomes 7168 and 0.5 becomes 32896; -200 and 200 are clamped to the two ends,
    // and NaN is stored as 0.
    struct Case {
        float range[4];
        uint16_t stored[4];
    } cases[] = {
        {{-200, 200, -100, 100}, {0, 65280, 32768 - 25600, 32768 + 25600}},
        {{-128, 127, 0.5f, NAN}, {0, 65280, 32896, 0}},
    };
    for (const Case &c : cases) {
        Handle p(CMM_CreateLabProfile(white, nullptr, c.range));
        ASSERT_NE(p.p, nullptr);
        ASSERT_NE(p.p->pdfLab, nullptr);
        EXPECT_EQ(p.p->header, nullptr);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(p.p->pdfLab->range[k], c.stored[k]) << k;
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(p.p->pdfLab->white[k], white[k]);
            // A null black point is replaced by zeros, while a null white or range is refused
            // below.
            EXPECT_EQ(p.p->pdfLab->black[k], 0.0f);
        }
        // The header and save operations treat it like no profile.
        EXPECT_EQ(CMM_GetProfileSize(p), 0u);
        // The colour space is answered although there is no header to read it from.
        EXPECT_EQ((uint32_t)CMM_GetColorSpace(p), kLab);
    }
    const float range[4] = {-128, 127, -128, 127};
    Handle withBlack(CMM_CreateLabProfile(white, black, range));
    ASSERT_NE(withBlack.p, nullptr);
    EXPECT_EQ(withBlack.p->pdfLab->black[1], 0.01f);
    EXPECT_EQ(CMM_CreateLabProfile(nullptr, black, range), nullptr);
    EXPECT_EQ(CMM_CreateLabProfile(white, black, nullptr), nullptr);
}

TEST(ApiBuild, NullArgumentsGiveNoProfile)
{
    // A valid two-entry identity curve, so that in each matrix row the null argument is the only
    // reason to refuse.
    const uint16_t c[2] = {0, 65535};
    // The builders run while this array is being initialised, so got already holds each result
    // when the loop starts.
    struct Case {
        const char *call;
        ICCProfile *got;
    } cases[] = {
        {"RGBMatrix white", CMM_CreateRGBMatrixProfile("d", "c", nullptr, kD50, kD50, kD50, c, 2, c, 2, c, 2)},
        {"RGBMatrix red", CMM_CreateRGBMatrixProfile("d", "c", kD50, nullptr, kD50, kD50, c, 2, c, 2, c, 2)},
        {"RGBMatrix green", CMM_CreateRGBMatrixProfile("d", "c", kD50, kD50, nullptr, kD50, c, 2, c, 2, c, 2)},
        {"RGBMatrix blue", CMM_CreateRGBMatrixProfile("d", "c", kD50, kD50, kD50, nullptr, c, 2, c, 2, c, 2)},
        {"RGBMatrix red curve", CMM_CreateRGBMatrixProfile("d", "c", kD50, kD50, kD50, kD50, nullptr, 2, c, 2, c, 2)},
        {"RGBMatrix blue curve", CMM_CreateRGBMatrixProfile("d", "c", kD50, kD50, kD50, kD50, c, 2, c, 2, nullptr, 2)},
        {"GrayProfile white", CMM_CreateGrayProfile(kMntr, "d", "c", nullptr, c, 2)},
        {"cmm_createGrayProfile white", cmm_createGrayProfile("c", kMntr, kXYZ, "d", nullptr, c, 2)},
        {"GrayFromProfile source", CMM_CreateGrayProfileFromProfile(kMntr, "d", "c", nullptr)},
        {"DeviceLink profiles", CMM_CreateDeviceLink(nullptr, 1, nullptr, nullptr)},
        {"DeviceLinkWithOptions profiles", CMM_CreateDeviceLinkWithOptions(nullptr, 1, nullptr, 0, nullptr, 0, 0x02000000u, nullptr, nullptr)},
        {"DeviceLinkWithStatus profiles", CMM_CreateDeviceLinkWithStatus(nullptr, 1, nullptr, 0, nullptr, 0, 0x02000000u, nullptr, nullptr, nullptr)},
        {"DeviceLinkWithStatusEx profiles", CMM_CreateDeviceLinkWithStatusEx(nullptr, 1, nullptr, 0, nullptr, 0, 0x02000000u, nullptr, nullptr, nullptr, 0, 0)},
        {"DeviceLinkWithCustom profiles", CMM_CreateDeviceLinkWithCustom(nullptr, 1, nullptr, 0, nullptr, 0, nullptr, 0x02000000u, nullptr, nullptr, nullptr, 0, 0)},
        {"Emulation both", CMM_CreateEmulationProfile(nullptr, nullptr, nullptr, 0)},
        {"LabProfile white", CMM_CreateLabProfile(nullptr, nullptr, nullptr)},
    };
    for (Case &c : cases) {
        EXPECT_EQ(c.got, nullptr) << c.call;
        // Takes the address of the pointer, which is why the loop variable is not const. It
        // releases a profile that was built against expectation, and otherwise runs on a null one.
        CMM_CloseProfile(&c.got);
    }
}
