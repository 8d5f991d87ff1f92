// Single colours through profiles and device links, named colours and the
// small colour operations, against Little CMS where it has an answer.

#include <gtest/gtest.h>
#include <lcms2.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/api/cmm.h"
#include "engine/icc/tagtypes.h"
#include "tests/engine/api/profile_test_util.h"
#include "tests/engine/conversions/conv_test_util.h"

namespace {

using apitest::deltaE;
using apitest::Handle;
using apitest::kD50;
using apitest::kDefaultCmyk;
using apitest::kSrgb;
using apitest::openImage;
using apitest::saved;
using convtest::Header;
using convtest::Tag;

const char kArgyllCmyk[] = QUILLAR_TEST_DATA "/profiles/fogra39l_ql.icc";
const char kArgyllXYZCmyk[] = QUILLAR_TEST_DATA "/profiles/fogra39l_xyz_ql.icc";
const char kGsPsCmyk[] = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";
const char kGsGrayToK[] = "/usr/share/color/icc/ghostscript/gray_to_k.icc";

// The 46 CMYK patches of the verification control strip, in percent.
const int kWedge[46][4] = {
    {100, 0, 0, 0},     {0, 0, 0, 0},      {100, 100, 0, 100}, {0, 0, 40, 0},
    {0, 0, 0, 80},      {10, 0, 0, 0},     {0, 100, 100, 0},   {0, 0, 20, 0},
    {100, 0, 100, 0},   {0, 0, 10, 0},     {90, 0, 0, 0},      {0, 0, 80, 0},
    {100, 100, 100, 0}, {0, 10, 0, 0},     {0, 100, 0, 0},     {0, 0, 90, 0},
    {0, 0, 0, 40},      {0, 90, 0, 0},     {100, 100, 100, 100}, {0, 0, 100, 0},
    {100, 0, 0, 100},   {0, 0, 0, 20},     {0, 100, 0, 100},   {0, 0, 60, 0},
    {0, 0, 100, 100},   {0, 70, 0, 0},     {0, 100, 100, 100}, {0, 60, 0, 0},
    {100, 100, 0, 0},   {20, 0, 0, 0},     {80, 0, 0, 0},      {0, 20, 0, 0},
    {0, 0, 0, 90},      {40, 0, 0, 0},     {0, 0, 0, 70},      {0, 40, 0, 0},
    {0, 0, 0, 100},     {60, 0, 0, 0},     {0, 0, 70, 0},      {0, 0, 0, 60},
    {70, 0, 0, 0},      {0, 80, 0, 0},     {100, 0, 100, 100}, {0, 0, 0, 10},
    {40, 40, 40, 0},    {40, 40, 40, 40}};

// The wedge (0..1) followed by `randomCount` random CMYK colours.
std::vector<std::vector<float>> cmykColours(int randomCount, unsigned seed, float maxTotal = 4.0f)
{
    std::vector<std::vector<float>> colours;
    for (const auto &w : kWedge)
        colours.push_back({w[0] / 100.0f, w[1] / 100.0f, w[2] / 100.0f, w[3] / 100.0f});
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    while ((int)colours.size() < 46 + randomCount) {
        std::vector<float> c = {u(gen), u(gen), u(gen), u(gen)};
        if (c[0] + c[1] + c[2] + c[3] <= maxTotal)
            colours.push_back(c);
    }
    return colours;
}

struct Stats {
    double mean = 0, max = 0;
};

// CMYK to Lab D50 through the engine (CMM_DeviceToXYZ, CMM_XYZToLab) and
// through Little CMS, and the differences.
Stats deviceToLabAgainstLittleCms(const char *path, int intent,
                                  const std::vector<std::vector<float>> &colours)
{
    Handle ours(CMM_OpenProfile(path));
    cmsHPROFILE in = cmsOpenProfileFromFile(path, "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_CMYK_FLT, lab, TYPE_Lab_FLT, intent,
                                         cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    Stats s;
    EXPECT_NE(ours.p, nullptr);
    EXPECT_NE(t, nullptr);
    if (ours.p != nullptr && t != nullptr) {
        for (const auto &c : colours) {
            float xyz[3], labOurs[3], labLcms[3];
            float cmyk100[4] = {c[0] * 100, c[1] * 100, c[2] * 100, c[3] * 100};
            EXPECT_EQ(CMM_DeviceToXYZ(ours, intent, c.data(), xyz), 0);
            CMM_XYZToLab(xyz, labOurs);
            cmsDoTransform(t, cmyk100, labLcms, 1);
            double d = deltaE(labOurs, labLcms);
            s.mean += d;
            s.max = std::max(s.max, d);
        }
        s.mean /= (double)colours.size();
    }
    if (t != nullptr)
        cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(in);
    return s;
}

} // namespace

// --- CMYK output profiles against Little CMS --------------------------------

TEST(ApiColour, DeviceToXYZAgreesWithLittleCmsOnCmykOutputProfiles)
{
    // Bounds: the wedge and 1,000 random colours, mean and maximum dE76.
    // Ghostscript's default_cmyk meets 0.3 / 1.0 (measured 0.09 / 0.32).
    // The Argyll-made FOGRA39 profile has a coarse 5-point 4-D table; the
    // engine interpolates it by simplex over the whole 4-D cell, Little CMS
    // linearly in the first input between two tetrahedral results, and the
    // two disagree inside cells (measured mean 0.39, max 1.77, the same as
    // the table evaluator alone against Little CMS).
    // Tables with XYZ output of other makers are interpolated in XYZ as
    // Little CMS does; read corner by corner in Lab they were far off (means
    // about 11 and 5 on Ghostscript's ps_cmyk and gray_to_k). The rest is
    // the same difference of interpolation on their 5-point tables, large
    // where a cell spans most of the lightness range (measured means 1.53,
    // 1.13 and 0.84 on the Argyll-made XYZ profile, maxima 27.8, 11.5, 3.9).
    struct Case {
        const char *path;
        int intent;
        double mean, max;
    } cases[] = {
        {kDefaultCmyk, 1, 0.3, 1.0},
        {kDefaultCmyk, 3, 0.3, 1.0},
        {kArgyllCmyk, 1, 0.45, 1.9},
        {kArgyllCmyk, 3, 0.45, 1.9},
        {kGsPsCmyk, 1, 1.8, 30.0},
        {kGsGrayToK, 1, 1.4, 13.0},
        {kArgyllXYZCmyk, 1, 1.0, 4.5},
    };
    std::vector<std::vector<float>> colours = cmykColours(1000, 46);
    for (const Case &c : cases) {
        Stats s = deviceToLabAgainstLittleCms(c.path, c.intent, colours);
        EXPECT_LE(s.mean, c.mean) << c.path << " intent " << c.intent;
        EXPECT_LE(s.max, c.max) << c.path << " intent " << c.intent;
        printf("[ figures  ] %s intent %d: mean %.3f max %.3f\n", c.path, c.intent, s.mean, s.max);
    }
}

namespace {

// Round trips of in-gamut colours: the colour of any device value taken once
// through the PCS-to-device table is one that the table's own separation
// prints (dark saturated colours at full black, for example, are not);
// that colour goes to device values and back again.
struct RoundTrip {
    double mean = 0, p95 = 0, worst = 0;
};

RoundTrip summarise(std::vector<double> d)
{
    RoundTrip r;
    std::sort(d.begin(), d.end());
    for (double x : d)
        r.mean += x;
    r.mean /= (double)d.size();
    r.p95 = d[d.size() * 95 / 100];
    r.worst = d.back();
    return r;
}

RoundTrip engineRoundTrip(ICCProfile *p, int intent, const std::vector<std::vector<float>> &colours)
{
    std::vector<double> d;
    for (const auto &c : colours) {
        float xyz0[3], d0[4], xyz1[3], d1[4], xyz2[3], lab1[3], lab2[3];
        EXPECT_EQ(CMM_DeviceToXYZ(p, intent, c.data(), xyz0), 0);
        EXPECT_EQ(CMM_XYZToDevice(p, intent, xyz0, d0), 0);
        EXPECT_EQ(CMM_DeviceToXYZ(p, intent, d0, xyz1), 0);
        float target[3] = {xyz1[0], xyz1[1], xyz1[2]};
        EXPECT_EQ(CMM_XYZToDevice(p, intent, xyz1, d1), 0);
        // A relative conversion leaves the caller's XYZ alone.
        EXPECT_EQ(memcmp(xyz1, target, sizeof xyz1), 0);
        EXPECT_EQ(CMM_DeviceToXYZ(p, intent, d1, xyz2), 0);
        CMM_XYZToLab(target, lab1);
        CMM_XYZToLab(xyz2, lab2);
        d.push_back(deltaE(lab1, lab2));
    }
    return summarise(d);
}

RoundTrip littleCmsRoundTrip(const char *path, int intent,
                             const std::vector<std::vector<float>> &colours)
{
    cmsHPROFILE p = cmsOpenProfileFromFile(path, "r"), lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM f = cmsCreateTransform(p, TYPE_CMYK_FLT, lab, TYPE_Lab_FLT, intent,
                                         cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    cmsHTRANSFORM b = cmsCreateTransform(lab, TYPE_Lab_FLT, p, TYPE_CMYK_FLT, intent,
                                         cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    std::vector<double> d;
    for (const auto &c : colours) {
        float cmyk[4] = {c[0] * 100, c[1] * 100, c[2] * 100, c[3] * 100}, l0[3], d0[4], l1[3],
              d1[4], l2[3];
        cmsDoTransform(f, cmyk, l0, 1);
        cmsDoTransform(b, l0, d0, 1);
        cmsDoTransform(f, d0, l1, 1);
        cmsDoTransform(b, l1, d1, 1);
        cmsDoTransform(f, d1, l2, 1);
        d.push_back(deltaE(l1, l2));
    }
    cmsDeleteTransform(f);
    cmsDeleteTransform(b);
    cmsCloseProfile(lab);
    cmsCloseProfile(p);
    return summarise(d);
}

} // namespace

TEST(ApiColour, XYZToDeviceRoundTripsAndLeavesTheProfileUnchanged)
{
    // A round trip within dE76 1.0 everywhere is out of reach of these two
    // profiles whatever reads them: their device-to-PCS and PCS-to-device
    // tables are not exact inverses of each other (Little CMS, relative
    // intent, same colours: default_cmyk mean 0.69 / worst 1.79, the coarse
    // Argyll profile mean 2.15 / worst 6.34). Bounds: the measured figures
    // with a margin, and the relative intent's mean near Little CMS's. Tables
    // of other makers are used as they are, zeros and all (taking the Argyll
    // profile's zeros for clips gave mean 3.5, worst 14.3; default_cmyk's
    // worst case was 2.1 with its zeros extrapolated and is 2.56 without,
    // against Little CMS's 1.79, while its mean stays 0.53).
    struct Case {
        const char *path;
        double mean, p95, worst, overLittleCms;
    } cases[] = {
        {kDefaultCmyk, 0.8, 1.3, 2.8, 0.1},
        {kArgyllCmyk, 2.4, 4.8, 6.6, 0.2},
    };
    std::vector<std::vector<float>> colours = cmykColours(500, 7);
    for (const Case &c : cases) {
        Handle p(CMM_OpenProfile(c.path));
        ASSERT_NE(p.p, nullptr) << c.path;
        std::vector<uint8_t> before = saved(p);
        ASSERT_FALSE(before.empty());
        for (int intent : {0, 1}) {
            RoundTrip ours = engineRoundTrip(p, intent, colours);
            RoundTrip lcms = littleCmsRoundTrip(c.path, intent, colours);
            EXPECT_LE(ours.mean, c.mean) << c.path << " intent " << intent;
            if (intent == 1) {
                EXPECT_LE(ours.mean, lcms.mean + c.overLittleCms) << c.path;
            }
            EXPECT_LE(ours.p95, c.p95) << c.path << " intent " << intent;
            EXPECT_LE(ours.worst, c.worst) << c.path << " intent " << intent;
            printf("[ figures  ] %s intent %d round trip: mean %.2f p95 %.2f worst %.2f "
                   "(Little CMS %.2f %.2f %.2f)\n",
                   c.path, intent, ours.mean, ours.p95, ours.worst, lcms.mean, lcms.p95,
                   lcms.worst);
        }
        // The prepared PCS-to-device tables stay private: a save writes the
        // same bytes as before.
        EXPECT_EQ(saved(p), before) << c.path;
    }
}

TEST(ApiColour, AbsoluteIntentScalesTablesByTheMediaWhite)
{
    Handle p(CMM_OpenProfile(kDefaultCmyk));
    ASSERT_NE(p.p, nullptr);
    const float media[3] = {0.8f, 0.83f, 0.7f};
    ASSERT_EQ(CMM_SetXYZTag(p, ICC_SIG('w', 't', 'p', 't'), media), 0);
    float stored[3];
    ASSERT_EQ(CMM_GetXYZTag(p, ICC_SIG('w', 't', 'p', 't'), stored), 0);

    const float paper[4] = {0, 0, 0, 0};
    float relative[3], absolute[3];
    ASSERT_EQ(CMM_DeviceToXYZ(p, 1, paper, relative), 0);
    ASSERT_EQ(CMM_DeviceToXYZ(p, 3, paper, absolute), 0);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(absolute[k], relative[k] * stored[k] / kD50[k], 1e-6) << k;

    // The reverse leaves the media-relative XYZ it converted in the array.
    float xyz[3] = {absolute[0], absolute[1], absolute[2]};
    float device[4];
    ASSERT_EQ(CMM_XYZToDevice(p, 3, xyz, device), 0);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(xyz[k], absolute[k] * kD50[k] / stored[k], 1e-6) << k;
    for (int k = 0; k < 4; k++)
        EXPECT_LT(device[k], 0.02f) << k; // paper white again
}

TEST(ApiColour, DeviceValuesOutsideTheRangeCountAsTheirLimits)
{
    Handle p(CMM_OpenProfile(kArgyllCmyk));
    ASSERT_NE(p.p, nullptr);
    struct Case {
        float in[4], same[4];
    } cases[] = {
        {{-0.5f, 1.5f, -3.0f, 2.0f}, {0, 1, 0, 1}},
        {{NAN, 0.25f, 7.0f, -0.0f}, {0, 0.25f, 1, 0}},
    };
    for (const Case &c : cases) {
        float a[3], b[3];
        ASSERT_EQ(CMM_DeviceToXYZ(p, 1, c.in, a), 0);
        ASSERT_EQ(CMM_DeviceToXYZ(p, 1, c.same, b), 0);
        EXPECT_EQ(memcmp(a, b, sizeof a), 0);
    }
}

// --- Matrix/TRC profiles ----------------------------------------------------

TEST(ApiColour, MatrixProfileAgreesWithLittleCmsAndRoundTrips)
{
    Handle p(CMM_OpenProfile(kSrgb));
    ASSERT_NE(p.p, nullptr);
    cmsHPROFILE in = cmsOpenProfileFromFile(kSrgb, "r");
    cmsHPROFILE xyzProfile = cmsCreateXYZProfile();
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_FLT, xyzProfile, TYPE_XYZ_FLT,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    ASSERT_NE(t, nullptr);
    double worst = 0, worstTrip = 0;
    for (int r = 0; r <= 4; r++)
        for (int g = 0; g <= 4; g++)
            for (int b = 0; b <= 4; b++) {
                float rgb[3] = {r / 4.0f, g / 4.0f, b / 4.0f}, xyz[3], ref[3], back[3];
                ASSERT_EQ(CMM_DeviceToXYZ(p, 1, rgb, xyz), 0);
                cmsDoTransform(t, rgb, ref, 1);
                float l1[3], l2[3];
                CMM_XYZToLab(xyz, l1);
                CMM_XYZToLab(ref, l2);
                worst = std::max(worst, deltaE(l1, l2));
                ASSERT_EQ(CMM_XYZToDevice(p, 1, xyz, back), 0);
                for (int k = 0; k < 3; k++)
                    worstTrip = std::max(worstTrip, (double)fabsf(back[k] - rgb[k]));
            }
    cmsDeleteTransform(t);
    cmsCloseProfile(xyzProfile);
    cmsCloseProfile(in);
    EXPECT_LE(worst, 0.1);
    EXPECT_LE(worstTrip, 2.0 / 255);
}

// --- Gray profiles -----------------------------------------------------------

TEST(ApiColour, GrayProfilesFollowTheirToneCurve)
{
    const float white[3] = {kD50[0], kD50[1], kD50[2]};
    // Identity curve, XYZ PCS: device 1 is the 16-bit D50.
    Handle xyzGray(CMM_CreateGrayProfile(ICC_SIG('m', 'n', 't', 'r'), "g", "c", white, nullptr, 0));
    ASSERT_NE(xyzGray.p, nullptr);
    float one[1] = {1.0f}, xyz[3];
    ASSERT_EQ(CMM_DeviceToXYZ(xyzGray, 1, one, xyz), 0);
    EXPECT_FLOAT_EQ(xyz[0], 31595 / 32768.0f);
    EXPECT_FLOAT_EQ(xyz[1], 1.0f);
    EXPECT_FLOAT_EQ(xyz[2], 27030 / 32768.0f);

    // Gamma 2.2 curves with either PCS: forward gives Y = v^2.2 (L* of it
    // for Lab), backward returns v.
    std::vector<uint16_t> gamma(256);
    for (int i = 0; i < 256; i++)
        gamma[i] = (uint16_t)lround(pow(i / 255.0, 2.2) * 65535);
    for (uint32_t pcs : {ICC_SIG('X', 'Y', 'Z', ' '), ICC_SIG('L', 'a', 'b', ' ')}) {
        Handle p(cmm_createGrayProfile("c", ICC_SIG('p', 'r', 't', 'r'), pcs, "g", white,
                                       gamma.data(), 256));
        ASSERT_NE(p.p, nullptr);
        // (Light enough that 16-bit XYZ does not dominate the error.)
        for (float v : {0.3f, 0.5f, 0.9f}) {
            float dev[1] = {v}, out[3], back[1];
            ASSERT_EQ(CMM_DeviceToXYZ(p, 1, dev, out), 0);
            if (pcs == ICC_SIG('X', 'Y', 'Z', ' '))
                EXPECT_NEAR(out[1], pow(v, 2.2), 2e-4) << v;
            else {
                // The curve holds L* / 100 for a Lab PCS.
                float lab[3];
                CMM_XYZToLab(out, lab);
                EXPECT_NEAR(lab[0], 100 * pow(v, 2.2), 0.02) << v;
                EXPECT_NEAR(lab[1], 0, 0.05); // 16-bit XYZ against the float D50
            }
            ASSERT_EQ(CMM_XYZToDevice(p, 1, out, back), 0);
            EXPECT_NEAR(back[0], v, 0.002) << v;
        }
    }
}

TEST(ApiColour, GrayAbsoluteIntentScalesByTheMediaWhite)
{
    const float white[3] = {0.8f, 0.85f, 0.7f};
    Handle p(CMM_CreateGrayProfile(ICC_SIG('p', 'r', 't', 'r'), "g", "c", white, nullptr, 0));
    ASSERT_NE(p.p, nullptr);
    float stored[3];
    ASSERT_EQ(CMM_GetXYZTag(p, ICC_SIG('w', 't', 'p', 't'), stored), 0);
    float v[1] = {0.5f}, rel[3], abs[3];
    ASSERT_EQ(CMM_DeviceToXYZ(p, 1, v, rel), 0);
    ASSERT_EQ(CMM_DeviceToXYZ(p, 3, v, abs), 0);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(abs[k], rel[k] * stored[k] / kD50[k], 1e-6);
    float back[1], copy[3] = {abs[0], abs[1], abs[2]};
    ASSERT_EQ(CMM_XYZToDevice(p, 3, copy, back), 0);
    EXPECT_NEAR(back[0], 0.5f, 1e-3);
    EXPECT_EQ(memcmp(copy, abs, sizeof copy), 0); // gray profiles convert a copy
}

TEST(ApiColour, GrayProfileWithoutUsableToneCurveFails)
{
    // 'kTRC' of another type, and no 'kTRC' at all.
    std::vector<Tag> xyzCurve = {{"kTRC", convtest::xyzTag(1, 1, 1)}};
    std::vector<Tag> none = {{"wtpt", convtest::xyzTag(0.9642, 1, 0.8249)}};
    for (const auto *tags : {&xyzCurve, &none}) {
        Header h;
        h.deviceClass = "mntr";
        h.colorSpace = "GRAY";
        h.pcs = "XYZ ";
        Handle p(openImage(convtest::makeProfile(h, *tags)));
        ASSERT_NE(p.p, nullptr);
        float v[1] = {0.5f}, xyz[3] = {7, 7, 7}, dev[1] = {7};
        EXPECT_EQ(CMM_DeviceToXYZ(p, 1, v, xyz), -1);
        EXPECT_EQ(CMM_XYZToDevice(p, 1, xyz, dev), -1);
        EXPECT_EQ(xyz[0], 7.0f);
        EXPECT_EQ(dev[0], 7.0f);
    }
}

// --- Profiles without a usable conversion ------------------------------------

TEST(ApiColour, UnsupportedSpacesAndMissingTablesGiveTheirCodes)
{
    struct Case {
        const char *deviceClass, *space;
        std::vector<Tag> tags;
        int expected;
    } cases[] = {
        {"prtr", "ABCD", {}, -2},                                        // unknown space
        {"prtr", "GCLR", {}, -1},                                        // no conversion
        {"prtr", "CMYK", {{"desc", convtest::xyzTag(0, 0, 0)}}, -1},     // no table
        {"mntr", "RGB ", {{"A2B0", convtest::curveTag({0, 65535})}}, -1}, // table of another type
    };
    for (const Case &c : cases) {
        Header h;
        h.deviceClass = c.deviceClass;
        h.colorSpace = c.space;
        Handle p(openImage(convtest::makeProfile(h, c.tags)));
        ASSERT_NE(p.p, nullptr) << c.space;
        float in[16] = {0.5f, 0.5f, 0.5f, 0.5f}, xyz[3] = {7, 7, 7}, dev[16] = {7};
        EXPECT_EQ(CMM_DeviceToXYZ(p, 1, in, xyz), c.expected) << c.space;
        EXPECT_EQ(CMM_XYZToDevice(p, 1, xyz, dev), c.expected) << c.space;
        EXPECT_EQ(xyz[0], 7.0f);
        EXPECT_EQ(dev[0], 7.0f);
    }
}

// --- PDF-based Lab profiles ----------------------------------------------------

TEST(ApiColour, PdfLabProfileConvertsLabAgainstItsWhite)
{
    const float range[4] = {-128, 127, -128, 127};
    Handle d50(CMM_CreateLabProfile(kD50, nullptr, range));
    ASSERT_NE(d50.p, nullptr);
    struct Case {
        float in[3], asLab[3];
    } cases[] = {
        {{50, 0, 0}, {50, 0, 0}},
        {{50, 200, 0}, {50, 127, 0}},
        {{-10, 0, -300}, {0, 0, -128}},
    };
    for (const Case &c : cases) {
        float xyz[3], ref[3];
        for (int intent : {1, 3}) {
            ASSERT_EQ(CMM_DeviceToXYZ(d50, intent, c.in, xyz), 0);
            CMM_LabToXYZ(c.asLab, ref);
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(xyz[k], ref[k], 1e-5) << c.in[1];
        }
    }

    // Another white: the XYZ is adapted to it, and the reverse writes the
    // adapted XYZ back into the caller's array and gives Lab.
    const float d65[3] = {0.9505f, 1.0f, 1.089f};
    Handle p(CMM_CreateLabProfile(d65, nullptr, range));
    const float lab[3] = {60, 20, -30};
    float xyz[3], back[3];
    ASSERT_EQ(CMM_DeviceToXYZ(p, 1, lab, xyz), 0);
    float sent[3] = {xyz[0], xyz[1], xyz[2]};
    ASSERT_EQ(CMM_XYZToDevice(p, 1, xyz, back), 0);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(back[k], lab[k], 0.05) << k;
    float adapted[3];
    CMM_AdaptXYZ(kD50, d65, sent, adapted);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(xyz[k], adapted[k], 1e-6) << k;
    EXPECT_GT(fabsf(xyz[2] - sent[2]), 0.05f); // it did change
}

// --- Device links -------------------------------------------------------------

TEST(ApiColour, ApplyDeviceLinkEncodesByTheLinkSpaces)
{
    const float white[3] = {kD50[0], kD50[1], kD50[2]};
    const uint16_t ramp[2] = {0, 65535};
    // A 2-point identity grid: node k of every input carries 65535 k.
    auto identityGrid = [](int inputs, int outputs) {
        std::vector<uint16_t> g;
        int nodes = 1 << inputs;
        for (int n = 0; n < nodes; n++)
            for (int o = 0; o < outputs; o++)
                g.push_back(((n >> (inputs - 1 - o)) & 1) ? 65535 : 0);
        return g;
    };
    std::vector<uint16_t> tables3(6), tables4(8);
    for (size_t i = 0; i < tables3.size(); i++)
        tables3[i] = ramp[i % 2];
    for (size_t i = 0; i < tables4.size(); i++)
        tables4[i] = ramp[i % 2];

    struct Case {
        const char *in, *out;
        std::vector<float> input, expected;
    } cases[] = {
        // XYZ input: 1.0 is 32768, so it lands on the middle of the table.
        {"XYZ ", "RGB ", {1.0f, 0.5f, 0.0f}, {32768 / 65535.0f, 16384 / 65535.0f, 0}},
        // Lab input: L* x 652.8, a* and b* x 256 + 32768.
        {"Lab ", "RGB ", {100.0f, 0.0f, -128.0f}, {65280 / 65535.0f, 32768 / 65535.0f, 0}},
        // Lab output: the reverse.
        {"RGB ", "Lab ", {65280 / 65535.0f, 0.5f, 1.0f}, {100.0f, 0.0f, 127.99609f}},
        {"CMYK", "CMYK", {0.1f, 0.2f, 0.3f, 0.4f}, {0.1f, 0.2f, 0.3f, 0.4f}},
    };
    for (const Case &c : cases) {
        uint32_t in = ICC_SIG(c.in[0], c.in[1], c.in[2], c.in[3]);
        uint32_t out = ICC_SIG(c.out[0], c.out[1], c.out[2], c.out[3]);
        int n = (int)c.input.size(), m = (int)c.expected.size();
        std::vector<uint16_t> grid = identityGrid(n, m);
        Handle link(CMM_CreateDeviceLinkFromTables("link", "c", white, in, out, 1,
                                                   n == 3 ? tables3.data() : tables4.data(), 2,
                                                   m == 3 ? tables3.data() : tables4.data(), 2,
                                                   grid.data(), 2));
        ASSERT_NE(link.p, nullptr) << c.in;
        std::vector<float> result(16, -1.0f);
        ASSERT_EQ(CMM_ApplyDeviceLink(link, c.input.data(), result.data()), 0) << c.in;
        for (int k = 0; k < m; k++)
            EXPECT_NEAR(result[k], c.expected[k], 2.0 / 65535 * (c.out[0] == 'L' ? 100 : 1))
                << c.in << " -> " << c.out << " channel " << k;

        // In place: the same array in and out.
        std::vector<float> same = c.input;
        same.resize(16, 0.0f);
        ASSERT_EQ(CMM_ApplyDeviceLink(link, same.data(), same.data()), 0);
        for (int k = 0; k < m; k++)
            EXPECT_EQ(same[k], result[k]);
    }

    // Not a device link.
    Handle printer(CMM_OpenProfile(kDefaultCmyk));
    float values[4] = {0.5f, 0.5f, 0.5f, 0.5f}, out[4] = {7, 7, 7, 7};
    EXPECT_EQ(CMM_ApplyDeviceLink(printer, values, out), -1);
    EXPECT_EQ(out[0], 7.0f);
}

// --- Named colours ------------------------------------------------------------

namespace {

// A named-colour profile with three colours (Lab PCS, CMYK device values),
// prefix "P-", suffix "-S", and an extension adding prefix "Q-" and the
// empty suffix.
std::vector<uint8_t> namedProfile(uint32_t declaredCount = 3)
{
    std::vector<uint8_t> body(12 + 64, 0);
    convtest::put32(body, 4, declaredCount);
    convtest::put32(body, 8, 4);
    memcpy(&body[12], "P-", 2);
    memcpy(&body[44], "-S", 2);
    const char *roots[3] = {"Red", "Green", "Blue"};
    const uint16_t lab[3][3] = {{0x8000, 0xC000, 0x8000}, {0x8000, 0x4000, 0xC000}, {0x3000, 0x8000, 0x2000}};
    for (int c = 0; c < 3; c++) {
        size_t at = body.size();
        body.resize(at + 32 + 6 + 8, 0);
        memcpy(&body[at], roots[c], strlen(roots[c]));
        for (int k = 0; k < 3; k++)
            convtest::put16(body, at + 32 + 2 * k, lab[c][k]);
        for (int k = 0; k < 4; k++)
            convtest::put16(body, at + 38 + 2 * k, (uint16_t)(1000 * (c + 1) + k));
    }
    Header h;
    h.deviceClass = "nmcl";
    h.colorSpace = "CMYK";
    h.pcs = "Lab ";
    return convtest::makeProfile(h, {{"ncl2", convtest::tagBytes("ncl2", body)},
                                     {"wtpt", convtest::xyzTag(0.9, 1.0, 0.7)}});
}

// The engine's decoded 'kvt2' form: prefixes then suffixes, 32 bytes each.
std::vector<uint8_t> kvt2Form(const std::vector<std::string> &prefixes,
                              const std::vector<std::string> &suffixes)
{
    std::vector<uint8_t> f(8, 0);
    uint32_t type = ICC_TYPE_KVT2;
    memcpy(f.data(), &type, 4);
    for (const auto *names : {&prefixes, &suffixes}) {
        size_t at = f.size();
        f.resize(at + 4 + 32 * names->size(), 0);
        convtest::put32(f, at, (uint32_t)names->size());
        for (size_t k = 0; k < names->size(); k++)
            memcpy(&f[at + 4 + 32 * k], (*names)[k].data(), (*names)[k].size());
    }
    return f;
}

std::string takeText(char *text)
{
    std::string s = text != nullptr ? text : "<NULL>";
    free(text);
    return s;
}

} // namespace

TEST(ApiColour, NamedColourNamesAndLookups)
{
    Handle p(openImage(namedProfile()));
    ASSERT_NE(p.p, nullptr);
    std::vector<uint8_t> ext = kvt2Form({"Q-"}, {""});
    ASSERT_EQ(CMM_SetTagRaw(p, ICC_SIG('k', 'v', 't', 'x'), ext.data(), (uint32_t)ext.size()), 0);

    EXPECT_EQ(CMM_GetNamedColorCount(p), 3);
    EXPECT_EQ(CMM_GetNamedColorPrefixCount(p), 2);
    EXPECT_EQ(CMM_GetNamedColorSuffixCount(p), 2);

    struct NameCase {
        int prefix, colour, suffix;
        const char *expected;
    } names[] = {
        {0, 3, 0, "Blue"}, {1, 0, 1, "P--S"}, {2, 1, 1, "Q-Red-S"}, {1, 2, 2, "P-Green"},
        {3, 1, 1, "<NULL>"}, {1, 4, 1, "<NULL>"}, {1, 1, 3, "<NULL>"}, {-1, 1, 1, "<NULL>"},
    };
    for (const NameCase &c : names)
        EXPECT_EQ(takeText(CMM_GetNamedColorName(p, c.prefix, c.colour, c.suffix)), c.expected)
            << c.prefix << " " << c.colour << " " << c.suffix;

    // Every prefix/suffix combination finds the same colour.
    float green[3];
    const uint16_t greenLab[3] = {0x8000, 0x4000, 0xC000};
    float lab[3] = {greenLab[0] / 652.8f, (greenLab[1] - 32768) / 256.0f,
                    (greenLab[2] - 32768) / 256.0f};
    CMM_LabToXYZ(lab, green);
    for (const char *name : {"P-Green-S", "Q-Green-S", "P-Green", "Q-Green"}) {
        float xyz[3], device[4];
        ASSERT_EQ(CMM_LookupNamedColorPCS(p, 1, name, xyz), 0) << name;
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(xyz[k], green[k], 2e-4) << name;
        ASSERT_EQ(CMM_LookupNamedColorDevice(p, 0, name, device), 0) << name;
        EXPECT_FLOAT_EQ(device[0], 2000 / 65535.0f);
        EXPECT_FLOAT_EQ(device[3], 2003 / 65535.0f);
        // Intent 3 scales by the media white.
        float abs[3];
        ASSERT_EQ(cmm_lookupNamedColorPCS(p, 3, name, abs), 0);
        EXPECT_NEAR(abs[2], xyz[2] * 0.7f / kD50[2], 1e-4);
    }
    float xyz[3] = {7, 7, 7};
    for (const char *name : {"Green", "P-Gree-S", "X-Green-S", "P-Green-SS", ""})
        EXPECT_EQ(CMM_LookupNamedColorPCS(p, 1, name, xyz), -1) << name;
    EXPECT_EQ(xyz[0], 7.0f);
}

TEST(ApiColour, NamedColourRootsOf32CharactersAreNotFound)
{
    std::vector<uint8_t> image = namedProfile();
    Handle p(openImage(image));
    ASSERT_NE(p.p, nullptr);
    // A 32-character root would fill the whole name field: never matched.
    std::string root(32, 'R');
    float xyz[3];
    EXPECT_EQ(CMM_LookupNamedColorPCS(p, 1, ("P-" + root + "-S").c_str(), xyz), -1);
}

TEST(ApiColour, NamedColourCountBeyondTheTagIsRefused)
{
    // A colour count that the tag cannot hold, in the engine's in-memory
    // form: the walk stays inside the tag.
    Handle p(openImage(namedProfile()));
    ASSERT_NE(p.p, nullptr);
    uint32_t size = 0;
    uint8_t *bytes = nullptr;
    ASSERT_EQ(CMM_GetTagRaw(p, ICC_SIG('n', 'c', 'l', '2'), &bytes, &size), 0);
    std::vector<uint8_t> form(bytes, bytes + size);
    free(bytes);
    // The in-memory form: type, flags, count and coordinates in host order.
    const uint32_t words[5] = {ICC_TYPE_NCL2, 0, 0, 1000000, 4};
    memcpy(form.data(), words, sizeof words);
    // The interface's setter refuses it; the container takes it as it is.
    EXPECT_EQ(CMM_SetTagRaw(p, ICC_SIG('n', 'c', 'l', '2'), form.data(), (uint32_t)form.size()), -1);
    ASSERT_EQ(ICC_UpdateTag(p, ICC_SIG('n', 'c', 'l', '2'), form.data(), (uint32_t)form.size()), 0);
    float xyz[3];
    EXPECT_EQ(CMM_GetNamedColorCount(p), 0);
    EXPECT_EQ(CMM_LookupNamedColorPCS(p, 1, "P-Blue-S", xyz), -1);
    EXPECT_EQ(takeText(CMM_GetNamedColorName(p, 0, 3, 0)), "<NULL>");
}

TEST(ApiColour, NamedColourDeviceNeedsMatchingChannels)
{
    std::vector<uint8_t> image = namedProfile();
    convtest::put32(image, 16, ICC_SIG('R', 'G', 'B', ' ')); // 3 channels, 4 coordinates
    Handle p(openImage(image));
    ASSERT_NE(p.p, nullptr);
    float device[4];
    EXPECT_EQ(CMM_LookupNamedColorDevice(p, 0, "P-Red-S", device), -1);
    // Not a named-colour profile.
    Handle printer(CMM_OpenProfile(kDefaultCmyk));
    EXPECT_EQ(CMM_GetNamedColorCount(printer), 0);
    EXPECT_EQ(CMM_GetNamedColorPrefixCount(printer), 0);
}

// --- Colour operations --------------------------------------------------------

TEST(ApiColour, BlendInAppearanceSpace)
{
    const float a[3] = {40, 30, -20}, b[3] = {70, -10, 25};
    float out[3];
    ASSERT_EQ(CMM_BlendColorsCAM(a, b, 1.0f, out), 0);
    EXPECT_LT(deltaE(out, a), 0.01);
    ASSERT_EQ(CMM_BlendColorsCAM(a, b, 0.0f, out), 0);
    EXPECT_LT(deltaE(out, b), 0.01);
    ASSERT_EQ(CMM_BlendColorsCAM(a, nullptr, 0.0f, out), 0);
    const float white[3] = {100, 0, 0};
    EXPECT_LT(deltaE(out, white), 0.01);
    // Halfway lies between the two in lightness and away from both.
    ASSERT_EQ(CMM_BlendColorsCAM(a, b, 0.5f, out), 0);
    EXPECT_GT(out[0], a[0]);
    EXPECT_LT(out[0], b[0]);
    for (float w : {1.5f, -0.1f, NAN})
        EXPECT_EQ(CMM_BlendColorsCAM(a, b, w, out), -1) << w;
}

TEST(ApiColour, InvertMatrix)
{
    float m[9] = {2, 1, 0, 0.5f, 3, 1, 1, 0, 4};
    float inv[9];
    memcpy(inv, m, sizeof m);
    ASSERT_EQ(cmm_invertMatrix3x3(inv), 0);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            float s = 0;
            for (int k = 0; k < 3; k++)
                s += m[3 * i + k] * inv[3 * k + j];
            EXPECT_NEAR(s, i == j ? 1.0f : 0.0f, 1e-6) << i << j;
        }
    float singular[9] = {1, 2, 3, 4, 5, 6, 1, 2, 3}, copy[9];
    memcpy(copy, singular, sizeof copy);
    EXPECT_EQ(cmm_invertMatrix3x3(singular), -1);
    EXPECT_EQ(memcmp(copy, singular, sizeof copy), 0);
}

TEST(ApiColour, SpectraAdaptationAndWhite)
{
    std::vector<float> flat(47, 1.0f); // 360..820 nm, a perfect reflector
    float xyz[3] = {7, 7, 7};
    ASSERT_EQ(CMM_SpectrumToXYZ(flat.data(), 360, 47, xyz), 0);
    EXPECT_NEAR(xyz[1], 100.0f, 0.05f);
    EXPECT_NEAR(xyz[0] / xyz[1], kD50[0], 0.002f);
    float untouched[3] = {7, 7, 7};
    EXPECT_EQ(CMM_SpectrumToXYZ(flat.data(), 365, 47, untouched), -1);
    EXPECT_EQ(untouched[0], 7.0f);
    float density[4] = {7, 7, 7, 7};
    std::vector<float> grey(47, 0.1f);
    ASSERT_EQ(CMM_SpectrumToDensity(grey.data(), 360, 47, density, 0), 0);
    for (float d : density)
        EXPECT_NEAR(d, 1.0f, 1e-4);

    const float d65[3] = {0.9505f, 1.0f, 1.089f};
    float adapted[3], many[6], twice[6] = {d65[0], d65[1], d65[2], 0.2f, 0.3f, 0.1f};
    ASSERT_EQ(CMM_AdaptXYZ(d65, kD50, d65, adapted), 0);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(adapted[k], kD50[k], 1e-4);
    ASSERT_EQ(CMM_AdaptXYZArray(d65, kD50, twice, many, 2), 0);
    EXPECT_EQ(memcmp(many, adapted, sizeof adapted), 0);

    // Whites that give no adaptation matrix are a failure, with the output
    // unwritten, never a success that leaves it as it was.
    const float black[3] = {0.0f, 0.0f, 0.0f};
    float kept[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_EQ(CMM_AdaptXYZ(black, kD50, d65, kept), -1);
    EXPECT_EQ(CMM_AdaptXYZArray(black, kD50, twice, kept, 2), -1);
    EXPECT_EQ(CMM_AdaptXYZArray(black, d65, twice, kept, 0), -1);
    for (float v : kept)
        EXPECT_EQ(v, 7.0f);

    float d50[3];
    ASSERT_EQ(CMM_GetD50White(d50), 0);
    EXPECT_EQ(memcmp(d50, kD50, sizeof d50), 0);
    float lab[3], back[3];
    const float grey18[3] = {0.17f, 0.18f, 0.15f};
    CMM_XYZToLabWhite(grey18, d65, lab);
    CMM_LabToXYZWhite(lab, d65, back);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(back[k], grey18[k], 1e-5);
}

TEST(ApiColour, NullArgumentsGiveTheirCodes)
{
    Handle p(CMM_OpenProfile(kDefaultCmyk));
    ASSERT_NE(p.p, nullptr);
    float v[16] = {0}, w[3] = {0.5f, 0.5f, 0.5f};
    struct Case {
        const char *call;
        int got, expected;
    } cases[] = {
        {"DeviceToXYZ profile", CMM_DeviceToXYZ(nullptr, 1, v, w), -1},
        {"DeviceToXYZ device", CMM_DeviceToXYZ(p, 1, nullptr, w), -1},
        {"DeviceToXYZ xyz", CMM_DeviceToXYZ(p, 1, v, nullptr), -1},
        {"XYZToDevice profile", CMM_XYZToDevice(nullptr, 1, w, v), -1},
        {"XYZToDevice xyz", CMM_XYZToDevice(p, 1, nullptr, v), -1},
        {"XYZToDevice device", CMM_XYZToDevice(p, 1, w, nullptr), -1},
        {"ApplyDeviceLink link", CMM_ApplyDeviceLink(nullptr, v, v), -1},
        {"ApplyDeviceLink in", CMM_ApplyDeviceLink(p, nullptr, v), -1},
        {"ApplyDeviceLink out", CMM_ApplyDeviceLink(p, v, nullptr), -1},
        {"GetNamedColorCount", CMM_GetNamedColorCount(nullptr), 0},
        {"GetNamedColorPrefixCount", CMM_GetNamedColorPrefixCount(nullptr), 0},
        {"GetNamedColorSuffixCount", CMM_GetNamedColorSuffixCount(nullptr), 0},
        {"LookupNamedColorPCS profile", CMM_LookupNamedColorPCS(nullptr, 1, "x", w), -1},
        {"LookupNamedColorPCS name", CMM_LookupNamedColorPCS(p, 1, nullptr, w), -1},
        {"LookupNamedColorPCS out", CMM_LookupNamedColorPCS(p, 1, "x", nullptr), -1},
        {"LookupNamedColorDevice profile", CMM_LookupNamedColorDevice(nullptr, 0, "x", v), -1},
        {"LookupNamedColorDevice name", CMM_LookupNamedColorDevice(p, 0, nullptr, v), -1},
        {"LookupNamedColorDevice out", CMM_LookupNamedColorDevice(p, 0, "x", nullptr), -1},
        {"SpectrumToXYZ samples", CMM_SpectrumToXYZ(nullptr, 360, 10, w), -1},
        {"SpectrumToXYZ out", CMM_SpectrumToXYZ(v, 360, 10, nullptr), -1},
        {"SpectrumToDensity samples", CMM_SpectrumToDensity(nullptr, 360, 10, v, 0), -1},
        {"SpectrumToDensity out", CMM_SpectrumToDensity(v, 360, 10, nullptr, 0), -1},
        {"AdaptXYZ source", CMM_AdaptXYZ(nullptr, kD50, w, v), -1},
        {"AdaptXYZ destination", CMM_AdaptXYZ(kD50, nullptr, w, v), -1},
        {"AdaptXYZ xyz", CMM_AdaptXYZ(kD50, kD50, nullptr, v), -1},
        {"AdaptXYZ out", CMM_AdaptXYZ(kD50, kD50, w, nullptr), -1},
        {"AdaptXYZArray out", CMM_AdaptXYZArray(kD50, kD50, w, nullptr, 1), -1},
        {"GetD50White", CMM_GetD50White(nullptr), -1},
        {"BlendColorsCAM first", CMM_BlendColorsCAM(nullptr, w, 0.5f, v), -1},
        {"BlendColorsCAM out", CMM_BlendColorsCAM(w, w, 0.5f, nullptr), -1},
        {"invertMatrix3x3", cmm_invertMatrix3x3(nullptr), -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected) << c.call;
    EXPECT_EQ(CMM_GetNamedColorName(nullptr, 0, 1, 0), nullptr);
}

TEST(ApiColour, DamagedProfilesConvertOrFailCleanly)
{
    // Every system profile with bytes flipped inside its tags: each
    // conversion either succeeds or gives one of its error codes (and under the
    // sanitizers never reads outside a tag).
    std::vector<std::string> paths = convtest::profilesBelow("/usr/share/color/icc");
    std::vector<std::string> argyll = convtest::profilesBelow("/usr/share/color/argyll/ref");
    paths.insert(paths.end(), argyll.begin(), argyll.end());
    ASSERT_FALSE(paths.empty());
    std::mt19937 gen(15);
    int converted = 0;
    for (const std::string &path : paths) {
        FILE *f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr) << path;
        std::vector<uint8_t> image;
        uint8_t chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
            image.insert(image.end(), chunk, chunk + n);
        fclose(f);
        if (image.size() < 200)
            continue;
        for (int copy = 0; copy < 4; copy++) {
            std::vector<uint8_t> damaged = image;
            std::uniform_int_distribution<size_t> at(132, damaged.size() - 1);
            for (int k = 0; k < 16; k++)
                damaged[at(gen)] ^= (uint8_t)(1u << (gen() % 8));
            Handle p(openImage(damaged));
            if (p.p == nullptr)
                continue;
            for (int intent = 0; intent < 4; intent++) {
                float device[16] = {0.3f, 0.6f, 0.9f, 0.2f, 0.5f, 0.5f, 0.5f, 0.5f};
                float xyz[3] = {0.4f, 0.5f, 0.3f}, out[16];
                int a = CMM_DeviceToXYZ(p, intent, device, xyz);
                int b = CMM_XYZToDevice(p, intent, xyz, out);
                int c = CMM_ApplyDeviceLink(p, device, out);
                for (int rc : {a, b})
                    EXPECT_TRUE(rc == 0 || rc == -1 || rc == -2 || rc == -3) << path << " " << rc;
                EXPECT_TRUE(c == 0 || c == -1) << path;
                converted += a == 0;
            }
        }
    }
    EXPECT_GT(converted, 0);
}
