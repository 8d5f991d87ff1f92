#include "engine/colour/colourenc.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <math.h>

#include <algorithm>
#include <random>

namespace {

const uint16_t kD50XYZ16[3] = {ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16};

double lcmsDeltaE(const cmsCIELab &x, const cmsCIELab &y)
{
    return cmsDeltaE(&x, &y);
}

cmsCIELab decodeLab16(const uint16_t lab[3])
{
    return cmsCIELab{lab[0] / 652.8, lab[1] / 256.0 - 128.0, lab[2] / 256.0 - 128.0};
}

// A matrix/shaper RGB profile built directly from a row-major RGB->XYZ
// matrix (columns are the colorants) and one curve for all three channels.
cmsHPROFILE matrixShaperProfile(const double m[9], cmsToneCurve *curve)
{
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(p, 4.3);
    cmsSetDeviceClass(p, cmsSigDisplayClass);
    cmsSetColorSpace(p, cmsSigRgbData);
    cmsSetPCS(p, cmsSigXYZData);
    cmsCIEXYZ wp = *cmsD50_XYZ();
    cmsWriteTag(p, cmsSigMediaWhitePointTag, &wp);
    cmsCIEXYZ r = {m[0], m[3], m[6]}, g = {m[1], m[4], m[7]}, b = {m[2], m[5], m[8]};
    cmsWriteTag(p, cmsSigRedColorantTag, &r);
    cmsWriteTag(p, cmsSigGreenColorantTag, &g);
    cmsWriteTag(p, cmsSigBlueColorantTag, &b);
    cmsWriteTag(p, cmsSigRedTRCTag, curve);
    cmsWriteTag(p, cmsSigGreenTRCTag, curve);
    cmsWriteTag(p, cmsSigBlueTRCTag, curve);
    return p;
}

// Y = ((X + 0.055)/1.055)^gamma above the break, X/slope below.
cmsToneCurve *srgbLikeCurve(double gamma, double slope, double brk)
{
    const double params[5] = {gamma, 1.0 / 1.055, 0.055 / 1.055, 1.0 / slope, brk};
    return cmsBuildParametricToneCurve(nullptr, 4, params);
}

struct RGBSpaceOracle {
    cmsHPROFILE rgb, xyz;
    cmsHTRANSFORM toXYZ, fromXYZ;
    RGBSpaceOracle(const double m[9], cmsUInt32Number rgbType, cmsUInt32Number xyzType,
                   double gamma, double slope, double brk)
    {
        cmsToneCurve *c = srgbLikeCurve(gamma, slope, brk);
        rgb = matrixShaperProfile(m, c);
        cmsFreeToneCurve(c);
        xyz = cmsCreateXYZProfile();
        const cmsUInt32Number flags = cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE;
        toXYZ = cmsCreateTransform(rgb, rgbType, xyz, xyzType, INTENT_RELATIVE_COLORIMETRIC, flags);
        fromXYZ = cmsCreateTransform(xyz, xyzType, rgb, rgbType, INTENT_RELATIVE_COLORIMETRIC, flags);
    }
    ~RGBSpaceOracle()
    {
        cmsDeleteTransform(toXYZ);
        cmsDeleteTransform(fromXYZ);
        cmsCloseProfile(rgb);
        cmsCloseProfile(xyz);
    }
};

const double kDefaultRGB[9] = {0.4690391, 0.3564978, 0.1386631, 0.2531322, 0.6842457,
                               0.06262204, 0.0223352, 0.1092493, 0.6933155};
const double kWideA[9] = {0.55593276, 0.3136733, 0.09459395, 0.19829638, 0.70354164,
                          0.09816197, 0.0076200156, 0.07354562, 0.74373436};
const double kWideB[9] = {0.85962534, 0, 0.10457381, 0.2750801, 0.67376864,
                          0.05115127, 0.011461671, 0.0071647814, 0.80627126};
const double kRGB195[9] = {0.4789968, 0.3436835, 0.1415692, 0.2575253, 0.6782820,
                           0.0641346, 0.0175028, 0.1108577, 0.6967486};

} // namespace

TEST(LabF, SegmentsAndTableAccuracy)
{
    // t = 1 reads the last entry with weight 1 and the guard with weight 0.
    EXPECT_EQ(icc_LabF(1.0), 1.0);
    EXPECT_DOUBLE_EQ(icc_LabF(0.0), 16.0 / 116.0);
    EXPECT_DOUBLE_EQ(icc_LabF(0.008856), 7.787 * 0.008856 + 16.0 / 116.0);
    EXPECT_DOUBLE_EQ(icc_LabF(1.5), cbrt(1.5));
    EXPECT_DOUBLE_EQ(icc_LabF(8.0), 2.0);
    EXPECT_TRUE(isnan(icc_LabF(NAN)));
    // Linear interpolation in a 1024-step cube-root table: worst near the
    // lower end, where the cube root bends most.
    double worst = 0, worstAbove = 0;
    for (int k = 0; k <= 400000; ++k) {
        double t = 0.00885601 + (1.0 - 0.00885601) * k / 400000.0;
        double e = fabs(icc_LabF(t) - cbrt(t));
        worst = std::max(worst, e);
        if (t >= 0.05)
            worstAbove = std::max(worstAbove, e);
    }
    EXPECT_LT(worst, 7e-5);
    EXPECT_LT(worstAbove, 5e-6);
    // Entries at whole table steps are the single-precision cube roots.
    EXPECT_EQ(icc_LabF(0.5), (double)(float)cbrt(0.5));
}

TEST(FloatXYZLab, AgreesWithLittleCMS)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 1.2f);
    const float white[3] = {ICC_D50_X, ICC_D50_Y, ICC_D50_Z};
    const cmsCIEXYZ w = {white[0], white[1], white[2]};
    double worst = 0, worstBack = 0;
    for (int i = 0; i < 100000; ++i) {
        float xyz[3] = {u(rng) * white[0], u(rng), u(rng) * white[2]};
        float lab[3];
        icc_XYZToLab(xyz, white, lab);
        cmsCIEXYZ x = {xyz[0], xyz[1], xyz[2]};
        cmsCIELab ref;
        cmsXYZ2Lab(&w, &ref, &x);
        // Worst where a ratio sits just above the linear segment.
        worst = std::max(worst, lcmsDeltaE(ref, cmsCIELab{lab[0], lab[1], lab[2]}));

        float back[3];
        icc_LabToXYZ(lab, white, back);
        cmsCIELab l = {lab[0], lab[1], lab[2]};
        cmsCIEXYZ refXYZ;
        cmsLab2XYZ(&w, &refXYZ, &l);
        worstBack = std::max({worstBack, fabs(back[0] - refXYZ.X), fabs(back[1] - refXYZ.Y),
                              fabs(back[2] - refXYZ.Z)});
    }
    EXPECT_LT(worst, 0.04);
    EXPECT_LT(worstBack, 1e-6);

    // In place.
    float v[3] = {white[0], white[1], white[2]};
    icc_XYZToLab(v, white, v);
    EXPECT_NEAR(v[0], 100.0f, 1e-4);
    EXPECT_NEAR(v[1], 0.0f, 1e-4);
    EXPECT_NEAR(v[2], 0.0f, 1e-4);
    icc_LabToXYZ(v, white, v);
    EXPECT_NEAR(v[0], white[0], 1e-5);
    EXPECT_NEAR(v[2], white[2], 1e-5);
}

TEST(XYZ16Lab16, WhiteBlackAndClamps)
{
    uint16_t lab[3];
    icc_XYZ16ToLab16(kD50XYZ16, kD50XYZ16, lab);
    EXPECT_EQ(lab[0], 65280);
    EXPECT_EQ(lab[1], 32768);
    EXPECT_EQ(lab[2], 32768);

    const uint16_t white[3] = {0xFF00, 0x8000, 0x8000};
    uint16_t xyz[3];
    icc_Lab16ToXYZ16(white, kD50XYZ16, xyz);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(xyz[i], kD50XYZ16[i], 1) << i;

    const uint16_t black[3] = {0, 0, 0};
    icc_XYZ16ToLab16(black, kD50XYZ16, lab);
    EXPECT_EQ(lab[0], 0);
    EXPECT_EQ(lab[1], 32768);
    EXPECT_EQ(lab[2], 32768);

    // Over-white XYZ: L is clamped to L* 100, never above.
    const uint16_t full[3] = {65535, 65535, 65535};
    icc_XYZ16ToLab16(full, kD50XYZ16, lab);
    EXPECT_EQ(lab[0], 65280);

    // a* and b* far outside the encoding clamp at both ends.
    const uint16_t red[3] = {65535, 1000, 65535};
    icc_XYZ16ToLab16(red, kD50XYZ16, lab);
    EXPECT_EQ(lab[1], 65535);
    EXPECT_EQ(lab[2], 0);

    // Lab that decodes outside the XYZ16 range clamps: a very negative b* at
    // L* 100 drives Z over 1.99997, a negative a* at L* 0 drives X below 0.
    const uint16_t over[3] = {65280, 32768, 0};
    icc_Lab16ToXYZ16(over, kD50XYZ16, xyz);
    EXPECT_EQ(xyz[2], 65535);
    const uint16_t under[3] = {0, 0, 32768};
    icc_Lab16ToXYZ16(under, kD50XYZ16, xyz);
    EXPECT_EQ(xyz[0], 0);
    EXPECT_EQ(xyz[1], 0);

    // In place.
    uint16_t v[3] = {kD50XYZ16[0], kD50XYZ16[1], kD50XYZ16[2]};
    icc_XYZ16ToLab16(v, kD50XYZ16, v);
    EXPECT_EQ(v[0], 65280);
    icc_Lab16ToXYZ16(v, kD50XYZ16, v);
    EXPECT_NEAR(v[1], 32768, 1);
}

// XYZ16 -> Lab16 against Little CMS's double-precision CIELAB. The engine's
// f(t) interpolates a 1024-step cube-root table, whose error reaches 6.5e-5
// (0.032 in a*) just above the linear segment; above a ratio of 0.02 only the
// Lab16 rounding and the remaining table error are left.
TEST(XYZ16Lab16, ForwardAgreesWithLittleCMS)
{
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> u(0, 65535);
    const cmsCIEXYZ w = {kD50XYZ16[0] / 32768.0, kD50XYZ16[1] / 32768.0, kD50XYZ16[2] / 32768.0};
    double worstAll = 0, worstBright = 0;
    int checked = 0;
    for (int i = 0; i < 500000; ++i) {
        uint16_t xyz[3] = {(uint16_t)u(rng), (uint16_t)u(rng), (uint16_t)u(rng)};
        cmsCIEXYZ x = {xyz[0] / 32768.0, xyz[1] / 32768.0, xyz[2] / 32768.0};
        cmsCIELab ref;
        cmsXYZ2Lab(&w, &ref, &x);
        // Only colours that the Lab16 encoding holds.
        if (ref.L > 100.0 || ref.a < -128.0 || ref.a > 127.99 || ref.b < -128.0 || ref.b > 127.99)
            continue;
        uint16_t lab[3];
        icc_XYZ16ToLab16(xyz, kD50XYZ16, lab);
        double dE = lcmsDeltaE(ref, decodeLab16(lab));
        worstAll = std::max(worstAll, dE);
        if (x.X / w.X >= 0.02 && x.Y >= 0.02 && x.Z / w.Z >= 0.02)
            worstBright = std::max(worstBright, dE);
        ++checked;
    }
    EXPECT_GT(checked, 50000);
    EXPECT_LT(worstBright, 0.01);
    EXPECT_LT(worstAll, 0.04);
    RecordProperty("worst_dE_all", std::to_string(worstAll));
    RecordProperty("worst_dE_ratios_over_0.02", std::to_string(worstBright));
}

// Lab16 -> XYZ16 truncates: the engine's code is the whole part of Little
// CMS's exact value (the inverse rules are identical), up to ties at a whole
// number.
TEST(XYZ16Lab16, InverseTruncatesLittleCMS)
{
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> uL(0, 65280), uab(0, 65535);
    const uint16_t whites[2][3] = {{ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16}, {31145, 32768, 35681}};
    for (const auto &wt : whites) {
        const cmsCIEXYZ w = {wt[0] / 32768.0, wt[1] / 32768.0, wt[2] / 32768.0};
        int mismatches = 0;
        for (int i = 0; i < 300000; ++i) {
            uint16_t lab[3] = {(uint16_t)uL(rng), (uint16_t)uab(rng), (uint16_t)uab(rng)};
            cmsCIELab l = decodeLab16(lab);
            cmsCIEXYZ ref;
            cmsLab2XYZ(&w, &ref, &l);
            const double r[3] = {ref.X * 32768.0, ref.Y * 32768.0, ref.Z * 32768.0};
            uint16_t xyz[3];
            icc_Lab16ToXYZ16(lab, wt, xyz);
            for (int c = 0; c < 3; ++c) {
                double expect = std::clamp(floor(r[c]), 0.0, 65535.0);
                if (xyz[c] != expect) {
                    ++mismatches;
                    EXPECT_NEAR(r[c], xyz[c], 1e-6) << "channel " << c << " Lab16 " << lab[0]
                                                     << "," << lab[1] << "," << lab[2];
                }
            }
        }
        EXPECT_LT(mismatches, 10);
    }
}

TEST(LabVersion, Version2And4ExhaustiveOverAllValues)
{
    for (uint32_t x = 0; x <= 0xFFFF; ++x) {
        const uint16_t v2[3] = {(uint16_t)x, (uint16_t)x, (uint16_t)x};
        uint16_t v4[3], back[3];
        icc_Lab16V2ToV4(v2, v4);
        ASSERT_EQ(v4[0], v4[1]);
        ASSERT_EQ(v4[0], v4[2]);
        if (x >= 0xFF00) {
            ASSERT_EQ(v4[0], 0xFFFF) << x;
        } else {
            // Version 4 code = round(x * 65535 / 65280), ties impossible.
            ASSERT_EQ(v4[0], (uint16_t)floor(x * 65535.0 / 65280.0 + 0.5)) << x;
            icc_Lab16V4ToV2(v4, back);
            ASSERT_EQ(back[0], x) << x;
            ASSERT_EQ(back[2], x) << x;
        }

        // Every version 4 code lands within about half a code of its exact
        // version 2 value, and the mapping never goes backwards.
        const uint16_t y[3] = {(uint16_t)x, 0, 0xFFFF};
        uint16_t d[3];
        icc_Lab16V4ToV2(y, d);
        ASSERT_NEAR(d[0], x * 65280.0 / 65535.0, 0.503) << x;
        if (x > 0) {
            const uint16_t prev[3] = {(uint16_t)(x - 1), 0, 0};
            uint16_t p[3];
            icc_Lab16V4ToV2(prev, p);
            ASSERT_LE(p[0], d[0]);
        }
    }
    const uint16_t key[3] = {0xFF00, 0x8000, 0};
    uint16_t v4[3], v2[3];
    icc_Lab16V2ToV4(key, v4);
    EXPECT_EQ(v4[0], 0xFFFF);
    EXPECT_EQ(v4[1], 0x8080);
    EXPECT_EQ(v4[2], 0);
    icc_Lab16V4ToV2(v4, v2);
    EXPECT_EQ(v2[0], 0xFF00);
    EXPECT_EQ(v2[1], 0x8000);
    EXPECT_EQ(v2[2], 0);
    // In place.
    uint16_t v[3] = {0x8000, 0x8000, 0x8000};
    icc_Lab16V2ToV4(v, v);
    EXPECT_EQ(v[0], 0x8080);
    icc_Lab16V4ToV2(v, v);
    EXPECT_EQ(v[0], 0x8000);
}

TEST(V4PerceptualBlack, EndsNullsAndRoundTrip)
{
    const uint16_t zero[3] = {0, 0, 0};
    const uint16_t full[3] = {65535, 65535, 65535};
    uint16_t out[3];
    icc_XYZ16RemoveV4PerceptualBlack(zero, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);
    icc_XYZ16RemoveV4PerceptualBlack(full, out);
    EXPECT_EQ(out[0], 65535);
    EXPECT_EQ(out[1], 65535);
    EXPECT_EQ(out[2], 65535);

    // The reference medium black (0.00336, 0.0034731, 0.00287) of D50.
    icc_XYZ16AddV4PerceptualBlack(zero, out);
    EXPECT_EQ(out[0], 110);
    EXPECT_EQ(out[1], 114);
    EXPECT_EQ(out[2], 94);
    // White stays white within a code.
    icc_XYZ16AddV4PerceptualBlack(kD50XYZ16, out);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(out[i], kD50XYZ16[i], 1) << i;
    icc_XYZ16AddV4PerceptualBlack(full, out);
    EXPECT_LT(out[0], 65535);

    // Add then remove gives the value back within a code, for every code.
    for (uint32_t x = 0; x <= 0xFFFF; ++x) {
        uint16_t v[3] = {(uint16_t)x, (uint16_t)x, (uint16_t)x};
        icc_XYZ16AddV4PerceptualBlack(v, v);
        icc_XYZ16RemoveV4PerceptualBlack(v, v);
        for (int i = 0; i < 3; ++i)
            ASSERT_NEAR(v[i], x, 1) << x << " channel " << i;
    }

    uint16_t keep[3] = {1, 2, 3};
    icc_XYZ16AddV4PerceptualBlack(nullptr, keep);
    icc_XYZ16RemoveV4PerceptualBlack(nullptr, keep);
    EXPECT_EQ(keep[0], 1);
    icc_XYZ16AddV4PerceptualBlack(keep, nullptr);
    icc_XYZ16RemoveV4PerceptualBlack(keep, nullptr);
}

TEST(FitToUnitRange3, LiftsAndScalesKeepingRatios)
{
    struct Case {
        float in[3];
        float out[3];
    } cases[] = {
        {{-0.2f, 0.5f, 1.4f}, {0.0f, 0.7f / 1.6f, 1.0f}},
        {{0.2f, 0.5f, 0.9f}, {0.2f, 0.5f, 0.9f}},
        {{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        {{2.0f, 1.0f, 0.5f}, {1.0f, 0.5f, 0.25f}},
        {{-0.5f, 0.0f, 0.25f}, {0.0f, 0.5f, 0.75f}},
        {{-1.0f, -2.0f, -3.0f}, {1.0f, 0.5f, 0.0f}},
    };
    for (const Case &c : cases) {
        float v[3] = {c.in[0], c.in[1], c.in[2]};
        icc_FitToUnitRange3(v);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(v[i], c.out[i], 1e-6) << c.in[0] << "," << c.in[1] << "," << c.in[2];
    }
    // Untouched means bit for bit.
    float v[3] = {0.1f, 0.3f, 0.7f};
    icc_FitToUnitRange3(v);
    EXPECT_EQ(v[0], 0.1f);
    EXPECT_EQ(v[1], 0.3f);
    EXPECT_EQ(v[2], 0.7f);
}

// The 16-bit RGB spaces against Little CMS matrix/shaper profiles built from
// the same matrices and curves.
TEST(RGBSpaces, DefaultAndWideAgreeWithLittleCMS)
{
    struct Space {
        const char *name;
        const double *m;
        void (*toXYZ)(const uint16_t *, uint16_t *);
    } spaces[] = {
        {"default", kDefaultRGB, icc_DefaultRGB16ToXYZ16},
        {"wideA", kWideA, icc_WideRGBAToXYZ16},
        {"wideB", kWideB, icc_WideRGBBToXYZ16},
    };
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> u(0, 65535);
    for (const Space &s : spaces) {
        RGBSpaceOracle o(s.m, TYPE_RGB_16, TYPE_XYZ_16, 2.4, 12.92, 0.03928);
        ASSERT_NE(o.toXYZ, nullptr);
        for (int i = 0; i < 20000; ++i) {
            uint16_t rgb[3] = {(uint16_t)u(rng), (uint16_t)u(rng), (uint16_t)u(rng)};
            if (i == 0)
                rgb[0] = rgb[1] = rgb[2] = 65535;
            if (i == 1)
                rgb[0] = rgb[1] = rgb[2] = 0;
            uint16_t ours[3], ref[3];
            s.toXYZ(rgb, ours);
            cmsDoTransform(o.toXYZ, rgb, ref, 1);
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(ours[c], ref[c], 1) << s.name << " " << rgb[0] << "," << rgb[1]
                                                << "," << rgb[2] << " channel " << c;
        }
    }
    // The rows sum to the D50 white.
    const uint16_t white[3] = {65535, 65535, 65535};
    for (const Space &s : spaces) {
        uint16_t xyz[3];
        s.toXYZ(white, xyz);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(xyz[c], kD50XYZ16[c], 1) << s.name;
    }
}

TEST(RGBSpaces, DefaultInverseAgreesWithLittleCMSAndFitsTheCube)
{
    RGBSpaceOracle o(kDefaultRGB, TYPE_RGB_16, TYPE_XYZ_16, 2.4, 12.92, 0.03928);
    std::mt19937 rng(8);
    std::uniform_int_distribution<int> u(0, 65535);
    for (int i = 0; i < 20000; ++i) {
        // In-gamut XYZ16 values, made from RGB.
        uint16_t rgb[3] = {(uint16_t)u(rng), (uint16_t)u(rng), (uint16_t)u(rng)};
        uint16_t xyz[3], ours[3], ref[3];
        icc_DefaultRGB16ToXYZ16(rgb, xyz);
        icc_XYZ16ToDefaultRGB16(xyz, ours);
        cmsDoTransform(o.fromXYZ, xyz, ref, 1);
        // XYZ16 rounding can put a colour just outside the cube, where the
        // engine lifts the whole triple and Little CMS clips one channel.
        bool inCube = true;
        for (int c = 0; c < 3; ++c)
            inCube = inCube && ref[c] != 0 && ref[c] != 65535;
        if (!inCube)
            continue;
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(ours[c], ref[c], 3) << xyz[0] << "," << xyz[1] << "," << xyz[2];
    }
    uint16_t rgb[3];
    icc_XYZ16ToDefaultRGB16(kD50XYZ16, rgb);
    for (int c = 0; c < 3; ++c)
        EXPECT_GE(rgb[c], 65534);
    // Out of gamut: lifted and scaled into the cube rather than clipped
    // channel by channel, so the channels keep their order.
    const uint16_t over[3] = {65535, 40000, 1000};
    icc_XYZ16ToDefaultRGB16(over, rgb);
    EXPECT_EQ(std::max({rgb[0], rgb[1], rgb[2]}), 65535);
    EXPECT_EQ(std::min({rgb[0], rgb[1], rgb[2]}), 0);
}

TEST(RGB195, CurvesAndMatrixAgreeWithLittleCMS)
{
    // Decode and encode are inverse on 0..1, linear below their breaks and
    // for negative values. The two breaks (0.05822 encoded, 0.01294 linear)
    // do not quite meet: encoded values just above 0.05822 decode below
    // 0.01294 and come back on the linear segment, a little low.
    for (int k = 0; k <= 10000; ++k) {
        float v = k / 10000.0f;
        bool betweenBreaks = v > 0.05822f && v < 0.0587f;
        ASSERT_NEAR(icc_RGB195Encode(icc_RGB195Decode(v)), v, betweenBreaks ? 3e-4 : 2e-6) << v;
    }
    EXPECT_FLOAT_EQ(icc_RGB195Decode(0.045f), 0.01f);
    EXPECT_FLOAT_EQ(icc_RGB195Encode(0.01f), 0.045f);
    EXPECT_FLOAT_EQ(icc_RGB195Encode(-0.1f), -0.45f);
    EXPECT_FLOAT_EQ(icc_RGB195Decode(-0.45f), -0.1f);
    EXPECT_FLOAT_EQ(icc_RGB195Decode(1.0f), 1.0f);
    // The breaks belong to the linear segments.
    EXPECT_FLOAT_EQ(icc_RGB195Decode(0.05822f), (float)(0.05822f / 4.5));
    EXPECT_FLOAT_EQ(icc_RGB195Encode(0.01294f), (float)(4.5 * 0.01294f));
    EXPECT_NEAR(icc_RGB195Decode(0.0583f), pow((0.0583 + 0.055) / 1.055, 1.95), 1e-7);

    RGBSpaceOracle o(kRGB195, TYPE_RGB_DBL, TYPE_XYZ_DBL, 1.95, 4.5, 0.05822);
    ASSERT_NE(o.toXYZ, nullptr);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int i = 0; i < 20000; ++i) {
        float rgb[3] = {u(rng), u(rng), u(rng)};
        float xyz[3];
        icc_RGB195ToXYZ(rgb, xyz);
        double in[3] = {rgb[0], rgb[1], rgb[2]}, ref[3];
        cmsDoTransform(o.toXYZ, in, ref, 1);
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(xyz[c], ref[c], 2e-6);
        float back[3];
        icc_XYZToRGB195(xyz, back);
        for (int c = 0; c < 3; ++c) {
            bool betweenBreaks = rgb[c] > 0.05822f && rgb[c] < 0.0587f;
            ASSERT_NEAR(back[c], rgb[c], betweenBreaks ? 3e-4 : 2e-5) << c;
        }
    }
    // No clamping: an out-of-gamut colour keeps its negative channel.
    const float green[3] = {0.1f, 0.9f, 0.1f};
    float rgb[3];
    icc_XYZToRGB195(green, rgb);
    EXPECT_LT(rgb[0], 0.0f);
    EXPECT_GT(rgb[1], 1.0f);
}
