/*
 * Checks chromatic adaptation, two 16-bit colour-difference formulas and their fast variant, and
 * the conversion between a*, b* and chroma, hue. Expected values come from three sources: a
 * published matrix, Little CMS, and a plain double-precision calculation in the anonymous
 * namespace. The random tests draw from fixed seeds, so a failing input comes back on the next run
 * with the same standard library. Tolerances grow with the size of the inputs where float rounding
 * does, while integer results and error codes are compared exactly.
 */
#include "engine/colour/adapt.h"
#include "engine/colour/colourenc.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <math.h>

#include <random>

namespace {

// White points as XYZ with Y = 1, except kPaper, whose Y of 0.9687 also exercises a white that is
// not normalised.
const float kD50[3] = {0.9642f, 1.0f, 0.8249f};
const float kD65[3] = {0.95047f, 1.0f, 1.08883f};
const float kA[3] = {1.09850f, 1.0f, 0.35585f};
const float kPaper[3] = {0.9352f, 0.9687f, 0.7756f};

// Multiplies by a row-major 3x3 matrix in double, so that the check itself adds almost no rounding
// to the float matrix under test.
void apply(const float m[9], const float in[3], double out[3])
{
    for (int i = 0; i < 3; ++i)
        out[i] = (double)m[3 * i] * in[0] + (double)m[3 * i + 1] * in[1] +
                 (double)m[3 * i + 2] * in[2];
}

struct Lab {
    double L, a, b, C;
};

// Undoes the 16-bit encoding: 65280 / 652.8 gives L* 100, and 32768 / 256 - 128 gives a neutral 0.
// Codes above 65280 decode to an L* slightly over 100.
Lab decode(const uint16_t v[3])
{
    Lab c;
    c.L = v[0] / 652.8;
    c.a = v[1] / 256.0 - 128.0;
    c.b = v[2] / 256.0 - 128.0;
    c.C = sqrt(c.a * c.a + c.b * c.b);
    return c;
}

// The engine's CIE94 variant written out plainly in double precision:
// lightness weight 2, chroma weight 1, hue term halved, S from the second
// colour's chroma.
double reference94(const uint16_t x[3], const uint16_t y[3])
{
    Lab p = decode(x), q = decode(y);
    double dL = q.L - p.L, da = q.a - p.a, db = q.b - p.b, dC = q.C - p.C;
    // What is left of the a*, b* distance after removing the chroma part is the hue part. Rounding
    // can push it just below zero when both colours share a hue, hence the guard before the square
    // root.
    double dH2 = da * da + db * db - dC * dC;
    double dH = dH2 > 0 ? sqrt(dH2) : 0;
    double SC = 1 + 0.045 * q.C, SH = 1 + 0.015 * q.C;
    double e2 = pow(dL / 2, 2) + pow(dC / SC, 2) + pow(dH / (2 * SH), 2);
    // Results are squared differences scaled by 16384 = 128 * 128, so a difference of 1 is 16384.
    return e2 * 16384.0;
}

// Tolerance for a float computation of a difference: the hue term comes from
// a cancellation of squares of the size of the whole colour difference.
double floatTolerance(const uint16_t x[3], const uint16_t y[3])
{
    Lab p = decode(x), q = decode(y);
    double scale = pow(q.L - p.L, 2) + pow(q.a - p.a, 2) + pow(q.b - p.b, 2) + p.C * p.C + q.C * q.C;
    // The constant 2 covers integer rounding, the rest follows the magnitudes that cancel. Two
    // greys 10 L* apart have scale 100 and so get 2 + 16384 * 100 * 3e-6, about 6.9 codes.
    return 2.0 + 16384.0 * scale * 3e-6;
}

} // namespace

TEST(AdaptationMethod, NamesAreExact)
{
    // Matching is case-sensitive and on the whole string. Unknown, empty and null names all give
    // 0, the same index as "Fairchild", so a caller cannot tell a misspelt name from that method.
    struct Case {
        const char *name;
        int index;
    } cases[] = {
        {"Fairchild", 0}, {"Bradford", 1}, {"CMCCAT2000", 2}, {"CAT02", 3},
        {"bradford", 0},  {"Bradford ", 0}, {"CAT0", 0},       {"CAT02x", 0},
        {"", 0},          {nullptr, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(icc_GetAdaptationMethod(c.name), c.index) << (c.name ? c.name : "(null)");
}

TEST(AdaptationMatrix, BradfordD50ToD65MatchesPublishedMatrix)
{
    // Published with these whites (D50 0.96422/0.82521, D65 0.95047/1.08883).
    const float d50[3] = {0.96422f, 1.0f, 0.82521f};
    const double published[9] = {0.9555766, -0.0230393, 0.0631636, -0.0282895, 1.0099416,
                                 0.0210077, 0.0122982,  -0.0204830, 1.3299098};
    float m[9];
    // ASSERT rather than EXPECT, because a failed call would leave m uninitialised for the loop
    // below.
    ASSERT_EQ(icc_GetAdaptationMatrix(ICC_ADAPT_BRADFORD, d50, kD65, m), 0);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(m[i], published[i], 2e-4) << i;
}

TEST(AdaptationMatrix, EveryMethodMapsSourceWhiteOntoDestinationWhite)
{
    const float *whites[] = {kD50, kD65, kA, kPaper};
    for (int method = 0; method < ICC_ADAPT_METHOD_COUNT; ++method) {
        // Pairs every white with every white, itself included, so both directions of each change
        // are covered.
        for (const float *src : whites) {
            for (const float *dst : whites) {
                float m[9];
                ASSERT_EQ(icc_GetAdaptationMatrix(method, src, dst, m), 0);
                double w[3];
                apply(m, src, w);
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(w[i], dst[i], 2e-6) << "method " << method;
                // Comparing pointers is enough, as both loops walk the same array. Adapting a
                // white to itself must give the identity, whose ones sit at indices 0, 4 and 8,
                // the multiples of 4.
                if (src == dst) {
                    for (int i = 0; i < 9; ++i)
                        EXPECT_NEAR(m[i], i % 4 == 0 ? 1.0 : 0.0, 1e-6) << "method " << method;
                }
            }
        }
    }
    // The default form must be method 0 bit for bit, hence exact equality on floats.
    float m[9], d[9];
    ASSERT_EQ(icc_GetAdaptationMatrix(0, kD65, kD50, m), 0);
    ASSERT_EQ(icc_GetDefaultAdaptationMatrix(kD65, kD50, d), 0);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(m[i], d[i]);
}

TEST(AdaptationMatrix, BradfordAgreesWithLittleCMS)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    // Little CMS also adapts with the Bradford matrix, so the two should differ only by rounding.
    const cmsCIEXYZ src = {kA[0], kA[1], kA[2]}, dst = {kD50[0], kD50[1], kD50[2]};
    for (int i = 0; i < 2000; ++i) {
        float in[3] = {u(rng), u(rng), u(rng)};
        float out[3];
        ASSERT_EQ(icc_AdaptXYZArray(ICC_ADAPT_BRADFORD, kA, kD50, in, out, 1), 0);
        cmsCIEXYZ x = {in[0], in[1], in[2]}, ref;
        ASSERT_TRUE(cmsAdaptToIlluminant(&ref, &src, &dst, &x));
        const double r[3] = {ref.X, ref.Y, ref.Z};
        // The engine clamps negative results to 0 and Little CMS does not, so the reference is
        // clamped before comparing.
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(out[c], r[c] < 0 ? 0.0 : r[c], 1e-5);
    }
}

TEST(AdaptationMatrix, Failures)
{
    // The 7s are a marker: m[0] must still be 7 after all the failing calls, which shows that they
    // do not write there. That check has to come before the successful call at the end, which
    // overwrites m.
    float m[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    const float zero[3] = {0, 0, 0};
    // -1 and 4 lie just outside the valid method indices 0 to 3.
    EXPECT_EQ(icc_GetAdaptationMatrix(-1, kD50, kD65, m), -1);
    EXPECT_EQ(icc_GetAdaptationMatrix(4, kD50, kD65, m), -1);
    EXPECT_EQ(icc_GetAdaptationMatrix(1, nullptr, kD65, m), -1);
    EXPECT_EQ(icc_GetAdaptationMatrix(1, kD50, nullptr, m), -1);
    EXPECT_EQ(icc_GetAdaptationMatrix(1, kD50, kD65, nullptr), -1);
    // A zero source white has zero cone responses, which the adaptation would have to divide by,
    // so no matrix exists.
    EXPECT_EQ(icc_GetAdaptationMatrix(1, zero, kD65, m), -1);
    EXPECT_EQ(icc_GetDefaultAdaptationMatrix(zero, kD65, m), -1);
    EXPECT_EQ(m[0], 7.0f);
    // A zero destination white is no failure: everything maps to black.
    EXPECT_EQ(icc_GetAdaptationMatrix(1, kD50, zero, m), 0);
}

TEST(AdaptXYZArray, ClampsNegativesWorksInPlaceAndKeepsOutputOnFailure)
{
    // A colour of pure Y has negative X and Z once adapted to D65.
    float colours[6] = {0.9642f, 1.0f, 0.8249f, 0.0f, 0.5f, 0.0f};
    float out[6];
    ASSERT_EQ(icc_AdaptXYZArray(ICC_ADAPT_BRADFORD, kD50, kD65, colours, out, 2), 0);
    EXPECT_NEAR(out[0], kD65[0], 2e-6);
    EXPECT_NEAR(out[2], kD65[2], 2e-6);
    // The matrix is applied separately to get the second colour before clamping, which tells which
    // channels must come out as exactly 0.
    float m[9];
    ASSERT_EQ(icc_GetAdaptationMatrix(ICC_ADAPT_BRADFORD, kD50, kD65, m), 0);
    double raw[3];
    apply(m, colours + 3, raw);
    bool sawNegative = false;
    for (int c = 0; c < 3; ++c) {
        if (raw[c] < 0) {
            sawNegative = true;
            EXPECT_EQ(out[3 + c], 0.0f);
        } else {
            EXPECT_NEAR(out[3 + c], raw[c], 1e-6);
        }
    }
    // Without this the test could pass with no channel ever reaching the clamp.
    EXPECT_TRUE(sawNegative);

    // In place gives the same as out of place.
    float inPlace[6];
    // Works on a copy because the calls below still need the original colours.
    std::copy(colours, colours + 6, inPlace);
    ASSERT_EQ(icc_AdaptXYZArray(ICC_ADAPT_BRADFORD, kD50, kD65, inPlace, inPlace, 2), 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(inPlace[i], out[i]);

    // Default is method 0.
    float def[6], fair[6];
    ASSERT_EQ(icc_AdaptXYZArrayDefault(kD50, kA, colours, def, 2), 0);
    ASSERT_EQ(icc_AdaptXYZArray(0, kD50, kA, colours, fair, 2), 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(def[i], fair[i]);

    // No matrix: success, output untouched.
    const float zero[3] = {0, 0, 0};
    // Distinct values show whether a call wrote to the buffer. A zero source white returns 0 here
    // although icc_GetAdaptationMatrix returns -1 for it, so the return value alone does not prove
    // that anything was converted.
    float keep[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(icc_AdaptXYZArray(1, zero, kD65, colours, keep, 2), 0);
    EXPECT_EQ(keep[0], 1.0f);
    EXPECT_EQ(keep[5], 6.0f);
    // A count of zero is also a success that writes nothing.
    EXPECT_EQ(icc_AdaptXYZArray(1, kD50, kD65, colours, keep, 0), 0);
    EXPECT_EQ(keep[0], 1.0f);

    // Bad method indices and null pointers do return -1, and they too must leave the output alone.
    EXPECT_EQ(icc_AdaptXYZArray(4, kD50, kD65, colours, keep, 2), -1);
    EXPECT_EQ(icc_AdaptXYZArray(-1, kD50, kD65, colours, keep, 2), -1);
    EXPECT_EQ(icc_AdaptXYZArray(1, nullptr, kD65, colours, keep, 2), -1);
    EXPECT_EQ(icc_AdaptXYZArray(1, kD50, nullptr, colours, keep, 2), -1);
    EXPECT_EQ(icc_AdaptXYZArray(1, kD50, kD65, nullptr, keep, 2), -1);
    EXPECT_EQ(icc_AdaptXYZArray(1, kD50, kD65, colours, nullptr, 2), -1);
    EXPECT_EQ(icc_AdaptXYZArrayDefault(nullptr, kD65, colours, keep, 2), -1);
    EXPECT_EQ(keep[0], 1.0f);
}

TEST(FastDeltaE, ScaleWeightingAndRange)
{
    // Worked example: 653 codes apart in L*, 653 * 100 >> 8 = 255, and 255 * 255 = 65025. A
    // quarter of that, rounded down, is 16256; with the weighting flag it is half, 32512.
    const uint16_t a[3] = {30000, 32768, 32768};
    const uint16_t b[3] = {30653, 32768, 32768};
    EXPECT_EQ(icc_FastDeltaE16Sq(a, b), 16256u);
    EXPECT_EQ(icc_FastDeltaE16Sq(b, a), 16256u);
    EXPECT_EQ(icc_FastDeltaE16SqWeighted(a, b, 1), 32512u);
    EXPECT_EQ(icc_FastDeltaE16SqWeighted(a, b, 0), 16256u);
    // One a* unit and one b* unit: 256 codes each.
    const uint16_t c[3] = {30000, 32768 + 256, 32768 - 256};
    // 256 * 256 / 4 = 16384 for each axis. The flag changes nothing here because it acts on
    // lightness only.
    EXPECT_EQ(icc_FastDeltaE16Sq(a, c), 2u * 16384u);
    EXPECT_EQ(icc_FastDeltaE16SqWeighted(a, c, 1), 2u * 16384u);
    EXPECT_EQ(icc_FastDeltaE16Sq(a, a), 0u);

    // The largest differences: no wrap-around.
    const uint16_t lo[3] = {0, 0, 0}, hi[3] = {65535, 65535, 65535};
    // The same integer steps at full range: dl is 25599 and the unweighted sum 2311245312. That
    // fits in 32 unsigned bits but not in 31, so signed arithmetic would overflow.
    const uint32_t dl = 65535u * 100u >> 8;
    const uint64_t ab = 65535ull * 65535ull / 4;
    EXPECT_EQ(icc_FastDeltaE16Sq(lo, hi), (uint64_t)dl * dl / 4 + 2 * ab);
    EXPECT_EQ(icc_FastDeltaE16SqWeighted(hi, lo, 1), (uint64_t)dl * dl / 2 + 2 * ab);
    // A null colour reports the largest possible difference instead of an error code.
    EXPECT_EQ(icc_FastDeltaE16Sq(nullptr, hi), ICC_DELTAE16_MAX);
}

TEST(DeltaE94, MatchesIndependentReferenceOfTheVariant)
{
    std::mt19937 rng(42);
    // L* codes stop at 65280, which is L* 100, while a* and b* use the full 16 bits. An offset of
    // 2000 codes is about 3 units of L* or 8 of a*, b*.
    std::uniform_int_distribution<int> uL(0, 65280), uab(0, 65535), near(-2000, 2000);
    for (int i = 0; i < 100000; ++i) {
        uint16_t x[3] = {(uint16_t)uL(rng), (uint16_t)uab(rng), (uint16_t)uab(rng)};
        uint16_t y[3];
        // Odd rounds compare unrelated colours and even rounds close ones, so both large and small
        // results are covered.
        if (i % 2) {
            y[0] = (uint16_t)uL(rng);
            y[1] = (uint16_t)uab(rng);
            y[2] = (uint16_t)uab(rng);
        } else { // small differences, where the searches work
            for (int c = 0; c < 3; ++c)
                y[c] = (uint16_t)std::clamp(x[c] + near(rng), 0, c ? 65535 : 65280);
        }
        double ref = reference94(x, y);
        ASSERT_NEAR((double)icc_DeltaE94Sq16(x, y), ref, floatTolerance(x, y))
            << x[0] << "," << x[1] << "," << x[2] << " / " << y[0] << "," << y[1] << "," << y[2];
    }
    // The weights: one L* unit counts a quarter, one unit of chroma at
    // zero chroma counts fully.
    const uint16_t g1[3] = {32640, 32768, 32768}, g2[3] = {32640 + 6528, 32768, 32768};
    EXPECT_NEAR(icc_DeltaE94Sq16(g1, g2), 16384.0 * 100 / 4, 2);
    const uint16_t c1[3] = {32640, 32768 + 256, 32768};
    EXPECT_NEAR(icc_DeltaE94Sq16(g1, c1), 16384.0 / pow(1.045, 2), 2);
    // Not symmetric: the weighting follows the second colour.
    const uint16_t s1[3] = {32640, 32768 + 256 * 40, 32768}, s2[3] = {32640, 32768 + 256 * 20, 32768};
    EXPECT_NE(icc_DeltaE94Sq16(s1, s2), icc_DeltaE94Sq16(s2, s1));
    EXPECT_EQ(icc_DeltaE94Sq16(s1, s1), 0u);
    EXPECT_EQ(icc_DeltaE94Sq16(s1, nullptr), ICC_DELTAE16_MAX);
}

TEST(DeltaECMC, MatchesLittleCMSWithL2C1)
{
    std::mt19937 rng(43);
    std::uniform_int_distribution<int> uL(0, 65280), uab(0, 65535), near(-2000, 2000);
    // Remembers the largest result that did not saturate, to prove below that the random pairs
    // reach high values.
    uint32_t biggest = 0;
    for (int i = 0; i < 100000; ++i) {
        uint16_t x[3] = {(uint16_t)uL(rng), (uint16_t)uab(rng), (uint16_t)uab(rng)};
        uint16_t y[3];
        if (i % 2) {
            y[0] = (uint16_t)uL(rng);
            y[1] = (uint16_t)uab(rng);
            y[2] = (uint16_t)uab(rng);
        } else {
            for (int c = 0; c < 3; ++c)
                y[c] = (uint16_t)std::clamp(x[c] + near(rng), 0, c ? 65535 : 65280);
        }
        if (x[0] == 0 && y[0] == 0)
            continue; // Little CMS answers 0 for two blacks, whatever their a*, b*
        Lab p = decode(x), q = decode(y);
        cmsCIELab l1 = {p.L, p.a, p.b}, l2 = {q.L, q.a, q.b};
        double cmc = cmsCMCdeltaE(&l1, &l2, 2.0, 1.0);
        double ref = cmc * cmc * 16384.0;
        uint32_t ours = icc_DeltaECMCSq16(x, y);
        // A squared difference can exceed 32 bits, in which case the engine must return the cap.
        // The 0.1% margin keeps references right at the limit out of this exact check.
        if (ref >= 4294967296.0 * 1.001) {
            ASSERT_EQ(ours, ICC_DELTAE16_MAX);
            continue;
        }
        if (ours != ICC_DELTAE16_MAX)
            biggest = std::max(biggest, ours);
        // The extra relative part matters for large results: at 1e9 it adds 2000 codes.
        ASSERT_NEAR((double)ours, ref, floatTolerance(x, y) + ref * 2e-6)
            << x[0] << "," << x[1] << "," << x[2] << " / " << y[0] << "," << y[1] << "," << y[2];
    }
    EXPECT_GT(biggest, 500000000u);

    // Far apart colours of the encoding stay below the saturation value.
    const uint16_t ref[3] = {6528, 32768, 32768}, far[3] = {65280, 65535, 0};
    uint32_t v = icc_DeltaECMCSq16(ref, far);
    EXPECT_LT(v, ICC_DELTAE16_MAX);
    EXPECT_GT(v, 1000000000u);
    EXPECT_EQ(icc_DeltaECMCSq16(far, far), 0u);
    EXPECT_EQ(icc_DeltaECMCSq16(nullptr, far), ICC_DELTAE16_MAX);
}

TEST(Polar, ChABRoundTripAndHueRange)
{
    // For (3, -4) the arctangent is -53.13 degrees, which must come back as 306.87. Two negative
    // zeros would give -180 from atan2, yet a neutral colour must have hue 0.
    struct Case {
        double a, b, C, h;
    } cases[] = {
        {1, 0, 1, 0},     {0, 1, 1, 90},    {-1, 0, 1, 180}, {0, -1, 1, 270},
        {3, -4, 5, 360 - 53.13010235415598}, {0, 0, 0, 0},    {-0.0, -0.0, 0, 0},
        {1, -1e-20, 1, 0}, // a tiny negative angle must not come out as 360
    };
    for (const Case &c : cases) {
        // Starting from -1, a value no valid result can take, exposes an output that was not
        // written.
        double C = -1, h = -1;
        icc_ABToCh(c.a, c.b, &C, &h);
        EXPECT_NEAR(C, c.C, 1e-12);
        EXPECT_NEAR(h, c.h, 1e-9) << c.a << "," << c.b;
        EXPECT_GE(h, 0.0);
        EXPECT_LT(h, 360.0);
    }
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(-128, 128);
    for (int i = 0; i < 10000; ++i) {
        double a = u(rng), b = u(rng), C, h, a2, b2;
        icc_ABToCh(a, b, &C, &h);
        // The upper bound is strict: adding 360 to a tiny negative angle rounds to 360 itself.
        ASSERT_GE(h, 0.0);
        ASSERT_LT(h, 360.0);
        icc_ChToAB(C, h, &a2, &b2);
        ASSERT_NEAR(a2, a, 1e-9);
        ASSERT_NEAR(b2, b, 1e-9);
    }
    // Either output may be null when the caller needs only the other one.
    double only = 0;
    icc_ABToCh(3, 4, &only, nullptr);
    EXPECT_EQ(only, 5.0);
    icc_ABToCh(3, 4, nullptr, &only);
    EXPECT_NEAR(only, 53.13010235415598, 1e-9);
    icc_ChToAB(2, 90, nullptr, &only);
    EXPECT_NEAR(only, 2.0, 1e-12);
}
