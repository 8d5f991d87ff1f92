/*
 * Builds white-point adaptation matrices and applies them to XYZ triples, measures squared
 * differences of 16-bit Lab colours, and converts chroma between Cartesian and polar form. The
 * adaptation calls read one constant table of cone matrices and inverses, and the array calls
 * obtain their matrix before touching any data. The CIE94 and CMC distances decode to float Lab,
 * split the difference into lightness, chroma and hue, weight the parts and scale the sum to an
 * integer, while the fast ones stay in integers. No mutable state is kept, so calls need no
 * particular order.
 */
#include "engine/colour/adapt.h"

#include "engine/colour/gamut.h"

#include <math.h>
#include <string.h>

namespace {

struct Mat3 {
    float m[9];
};

// Inverse of a 3x3 matrix computed in double and rounded to single precision.
constexpr Mat3 inverseOf(const Mat3 &a)
{
    double m0 = a.m[0], m1 = a.m[1], m2 = a.m[2];
    double m3 = a.m[3], m4 = a.m[4], m5 = a.m[5];
    double m6 = a.m[6], m7 = a.m[7], m8 = a.m[8];
    double c0 = m4 * m8 - m5 * m7;
    double c1 = m5 * m6 - m3 * m8;
    double c2 = m3 * m7 - m4 * m6;
    // The three first-row cofactors give the determinant and, divided by it, the first column of
    // the inverse. A singular cone matrix would divide by zero while constexpr kMethods is
    // evaluated, and so fail to compile.
    double det = m0 * c0 + m1 * c1 + m2 * c2;
    return Mat3{{
        (float)(c0 / det), (float)((m2 * m7 - m1 * m8) / det), (float)((m1 * m5 - m2 * m4) / det),
        (float)(c1 / det), (float)((m0 * m8 - m2 * m6) / det), (float)((m2 * m3 - m0 * m5) / det),
        (float)(c2 / det), (float)((m1 * m6 - m0 * m7) / det), (float)((m0 * m4 - m1 * m3) / det),
    }};
}

struct Method {
    const char *name;
    Mat3 cone;    // rows are the three cone responses
    Mat3 inverse; // stored beside it
};

constexpr Mat3 kFairchild{{0.8562f, 0.3372f, -0.1934f,
                           -0.8360f, 1.8327f, 0.0033f,
                           0.0357f, -0.0469f, 1.0112f}};
// Written out as literals, whereas the other methods use inverseOf, so a change to kFairchild must
// be matched here by hand.
constexpr Mat3 kFairchildInverse{{0.9873999f, -0.176825f, 0.1894251f,
                                  0.4504351f, 0.4649329f, 0.08463199f,
                                  -0.01396833f, 0.02780657f, 0.9861618f}};
constexpr Mat3 kBradford{{0.8951f, 0.2664f, -0.1614f,
                          -0.7502f, 1.7135f, 0.0367f,
                          0.0389f, -0.0685f, 1.0296f}};
constexpr Mat3 kCMCCAT2000{{0.7982f, 0.3389f, -0.1371f,
                            -0.5918f, 1.5512f, 0.0406f,
                            0.0008f, 0.0239f, 0.9753f}};
constexpr Mat3 kCAT02{{0.7328f, 0.4296f, -0.1624f,
                       -0.7036f, 1.6975f, 0.0061f,
                       0.0030f, 0.0136f, 0.9834f}};

// Row order must follow the ICC_ADAPT_ indexes, because a name lookup returns the row number.
constexpr Method kMethods[ICC_ADAPT_METHOD_COUNT] = {
    {"Fairchild", kFairchild, kFairchildInverse},
    {"Bradford", kBradford, inverseOf(kBradford)},
    {"CMCCAT2000", kCMCCAT2000, inverseOf(kCMCCAT2000)},
    {"CAT02", kCAT02, inverseOf(kCAT02)},
};

// round(v) for a non-negative scaled difference, saturating at 2^32.
uint32_t scaledDistance(float dE2)
{
    float v = dE2 * 16384.0f;
    // The negated comparison sends NaN to the saturated answer instead of the cast. A squared
    // difference of 1.5 becomes 24576; 262144 scales to exactly 2^32 and saturates.
    if (!(v < 4294967296.0f))
        return ICC_DELTAE16_MAX;
    return (uint32_t)((double)v + 0.5);
}

struct LabLCh {
    float L, a, b, C, h;
};

LabLCh decodeLab16(const uint16_t lab[3])
{
    LabLCh c;
    // Lightness code 65280 decodes to 100. For a and b, code 32768 is neutral and 256 codes make
    // one unit.
    c.L = (float)(lab[0] / 652.8);
    c.a = (float)(lab[1] / 256.0 - 128.0);
    c.b = (float)(lab[2] / 256.0 - 128.0);
    gamut_labToLCh(c.L, c.a, c.b, &c.C, &c.h);
    return c;
}

// Lightness, chroma and hue differences (second minus first).
void lchDifferences(const LabLCh &c1, const LabLCh &c2, float &dL, float &dC, float &dH)
{
    dL = c2.L - c1.L;
    float da = c2.a - c1.a;
    float db = c2.b - c1.b;
    dC = c2.C - c1.C;
    // Hue is what remains of the a/b distance after chroma: from (30, 0) to (0, 30) dC is 0 and dH
    // is sqrt(1800), about 42.4. Rounding can push the remainder just below zero, so it is clamped
    // before the root.
    float dH2 = da * da + db * db - dC * dC;
    dH = dH2 > 0.0f ? sqrtf(dH2) : 0.0f;
}

uint32_t absDiff(uint32_t x, uint32_t y)
{
    return x > y ? x - y : y - x;
}

uint32_t fastDistance(const uint16_t a[3], const uint16_t b[3], unsigned lightnessShift)
{
    if (a == nullptr || b == nullptr)
        return ICC_DELTAE16_MAX;
    // A lightness unit is 652.8 codes but an a or b unit is 256, so 100/256 brings lightness to a
    // similar step: a gap of 653 gives 65300 >> 8 = 255.
    uint32_t dl = (absDiff(a[0], b[0]) * 100u) >> 8;
    uint32_t da = absDiff(a[1], b[1]);
    uint32_t db = absDiff(a[2], b[2]);
    // A squared step of 256 divided by 4 gives the 16384 of the common scale. Even full-range
    // differences with a shift of 1 sum to 2475072512, which fits in 32 bits.
    return ((dl * dl) >> lightnessShift) + da * da / 4u + db * db / 4u;
}

} // namespace

int icc_GetAdaptationMethod(const char *name)
{
    if (name == nullptr)
        return 0;
    for (int i = 0; i < ICC_ADAPT_METHOD_COUNT; ++i)
        if (strcmp(name, kMethods[i].name) == 0)
            return i;
    return 0;
}

int icc_GetAdaptationMatrix(int method, const float srcWhite[3], const float dstWhite[3],
                            float matrix[9])
{
    if (srcWhite == nullptr || dstWhite == nullptr || matrix == nullptr || method < 0 ||
        method >= ICC_ADAPT_METHOD_COUNT)
        return -1;
    const float *M = kMethods[method].cone.m;
    const float *Mi = kMethods[method].inverse.m;
    float rs[3], rd[3];
    for (int i = 0; i < 3; ++i) {
        rs[i] = (float)((double)M[3 * i] * srcWhite[0] + (double)M[3 * i + 1] * srcWhite[1] +
                        (double)M[3 * i + 2] * srcWhite[2]);
        rd[i] = (float)((double)M[3 * i] * dstWhite[0] + (double)M[3 * i + 1] * dstWhite[1] +
                        (double)M[3 * i + 2] * dstWhite[2]);
        // Each source response is a divisor below. Refusing zero here, before matrix is written,
        // leaves the caller's array unchanged on failure.
        if (rs[i] == 0.0f)
            return -1;
    }
    // D.M: row i of M scaled by the ratio of the cone responses.
    double dm[9];
    for (int i = 0; i < 3; ++i) {
        double d = (double)rd[i] / rs[i];
        for (int j = 0; j < 3; ++j)
            dm[3 * i + j] = M[3 * i + j] * d;
    }
    // Inverse times scaling times cone matrix: into cone space, scale, and back to XYZ. Equal
    // whites give the identity up to rounding.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            matrix[3 * i + j] = (float)(Mi[3 * i] * dm[j] + Mi[3 * i + 1] * dm[3 + j] +
                                        Mi[3 * i + 2] * dm[6 + j]);
    return 0;
}

int icc_GetDefaultAdaptationMatrix(const float srcWhite[3], const float dstWhite[3],
                                   float matrix[9])
{
    return icc_GetAdaptationMatrix(ICC_ADAPT_FAIRCHILD, srcWhite, dstWhite, matrix);
}

int icc_AdaptXYZArray(int method, const float srcWhite[3], const float dstWhite[3],
                      const float *in, float *out, int n)
{
    if (in == nullptr || out == nullptr || srcWhite == nullptr || dstWhite == nullptr ||
        method < 0 || method >= ICC_ADAPT_METHOD_COUNT)
        return -1;
    float m[9];
    if (icc_GetAdaptationMatrix(method, srcWhite, dstWhite, m) != 0)
        return 0;
    for (int k = 0; k < n; ++k) {
        // The whole triple is read before any of it is written, which is what lets in and out be
        // the same array.
        const double x = in[3 * k], y = in[3 * k + 1], z = in[3 * k + 2];
        for (int i = 0; i < 3; ++i) {
            float v = (float)(m[3 * i] * x + m[3 * i + 1] * y + m[3 * i + 2] * z);
            out[3 * k + i] = v < 0.0f ? 0.0f : v;
        }
    }
    return 0;
}

int icc_AdaptXYZArrayDefault(const float srcWhite[3], const float dstWhite[3],
                             const float *in, float *out, int n)
{
    return icc_AdaptXYZArray(ICC_ADAPT_FAIRCHILD, srcWhite, dstWhite, in, out, n);
}

uint32_t icc_FastDeltaE16Sq(const uint16_t a[3], const uint16_t b[3])
{
    return fastDistance(a, b, 2);
}

uint32_t icc_FastDeltaE16SqWeighted(const uint16_t a[3], const uint16_t b[3], int lightness)
{
    return fastDistance(a, b, lightness ? 1 : 2);
}

uint32_t icc_DeltaE94Sq16(const uint16_t a[3], const uint16_t b[3])
{
    if (a == nullptr || b == nullptr)
        return ICC_DELTAE16_MAX;
    LabLCh c1 = decodeLab16(a);
    LabLCh c2 = decodeLab16(b);
    float dL, dC, dH;
    lchDifferences(c1, c2, dL, dC, dH);
    // Both weights use the second colour only, so swapping the arguments can change the result. At
    // a chroma of 20, SC is 1.9 and SH is 1.3.
    float SC = 1.0f + 0.045f * c2.C;
    float SH = 1.0f + 0.015f * c2.C;
    float tL = dL / 2.0f;
    float tC = dC / (1.0f * SC);
    float tH = dH / (2.0f * SH);
    return scaledDistance(tL * tL + tC * tC + tH * tH);
}

uint32_t icc_DeltaECMCSq16(const uint16_t reference[3], const uint16_t sample[3])
{
    if (reference == nullptr || sample == nullptr)
        return ICC_DELTAE16_MAX;
    LabLCh c1 = decodeLab16(reference);
    LabLCh c2 = decodeLab16(sample);
    float dL, dC, dH;
    lchDifferences(c1, c2, dL, dC, dH);
    const float L1 = c1.L, C1 = c1.C, h1 = c1.h;
    float SL = L1 <= 16.0f ? 0.511f : 0.040975f * L1 / (1.0f + 0.01765f * L1);
    float SC = 0.0638f * C1 / (1.0f + 0.0131f * C1) + 0.638f;
    float C4 = C1 * C1 * C1 * C1;
    // F brings in the hue term as chroma grows. At C1 = 0 it is 0 and SH equals SC, so the
    // meaningless hue of a grey has no effect; at C1 = 10 it is about 0.92.
    float F = sqrtf(C4 / (C4 + 1900.0f));
    const float rad = (float)(M_PI / 180.0);
    float T = (h1 >= 164.0f && h1 <= 345.0f) ? 0.56f + fabsf(0.2f * cosf((h1 + 168.0f) * rad))
                                             : 0.36f + fabsf(0.4f * cosf((h1 + 35.0f) * rad));
    float SH = SC * (F * T + 1.0f - F);
    float tL = dL / (2.0f * SL);
    float tC = dC / (1.0f * SC);
    float tH = dH / SH;
    return scaledDistance(tL * tL + tC * tC + tH * tH);
}

void icc_ChToAB(double chroma, double hue, double *a, double *b)
{
    double r = hue * M_PI / 180.0;
    if (a != nullptr)
        *a = chroma * cos(r);
    if (b != nullptr)
        *b = chroma * sin(r);
}

void icc_ABToCh(double a, double b, double *chroma, double *hue)
{
    if (chroma != nullptr)
        *chroma = sqrt(a * a + b * b);
    if (hue != nullptr) {
        double h = 0.0;
        // atan2 would give 180 degrees for b = 0 and a = -0.0, so the origin is handled apart and
        // gets hue 0.
        if (a != 0.0 || b != 0.0) {
            h = atan2(b, a) * 180.0 / M_PI;
            if (h < 0.0)
                h += 360.0;
            // A tiny negative angle rounds up to 360 itself.
            if (h >= 360.0)
                h -= 360.0;
        }
        *hue = h;
    }
}
