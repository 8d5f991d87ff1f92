/*
 * Evaluates ICC tone curves on 16-bit values, forward or inverse, either for one value or as a
 * sampled array. The AllCurveTypes functions read the signature at the head of the curve and pass
 * it on to the 'curv' or the 'para' code. A 'curv' is an identity, a gamma or a table read through
 * interp; a 'para' has its fixed-point parameters unpacked by paraParams and is then evaluated by
 * icc_EvalParaFunction. Results calculated in double end in toU16, whose callers add 0.5 first so
 * that its truncation rounds.
 */
#include "engine/colour/curves.h"

#include <math.h>

#include "engine/icc/iccnumbers.h"

namespace {

// truncate(x) clamped to 0..65535; a value that is not a number gives 0.
uint16_t toU16(double x)
{
    if (!(x > 0.0))
        return 0;
    if (x >= 65535.0)
        return 65535;
    return (uint16_t)x;
}

double clamp01(double y)
{
    if (!(y > 0.0)) // also catches NaN
        return 0.0;
    if (y > 1.0)
        return 1.0;
    return y;
}

// Forward table rule. The position is kept in 64 bits so that tables longer
// than 65536 entries cannot wrap it round; for every shorter table the
// result is the same as the 32-bit rule.
uint16_t interpForward(uint32_t v, const uint16_t *t, uint32_t n)
{
    uint64_t p = (uint64_t)v * (n - 1);
    // Turns the scale of 65535 into one of 65536, so that whole entries sit in the high bits. For
    // v = 65535 and n = 3, p goes from 131070 to 131071: i = 1, f = 0xFFFF and j = 2, which gives
    // the last entry its full weight.
    p += p >> 16;
    uint64_t i = p >> 16;
    uint32_t f = (uint32_t)(p & 0xFFFF);
    // Rounds the position up, so j equals i when the fraction is zero and no entry past the end is
    // read.
    uint64_t j = (p + 0xFFFF) >> 16;
    // Two full-scale entries give 65535 * 65535 + 0x8000, which still fits in 32 bits, also after
    // s >> 16 is added.
    uint32_t s = (uint32_t)t[i] * (0xFFFFu - f) + (uint32_t)t[j] * f + 0x8000u;
    return (uint16_t)((s + (s >> 16)) >> 16);
}

// Inverse table rule: where the table reaches v, searched upward from the
// end of the leading run of entries equal to the first.
uint16_t interpInverse(uint32_t v, const uint16_t *t, uint32_t n)
{
    // Skipping the leading run makes its value map to the end of the run: with entries 0, 0, 0,
    // 65535, v = 0 gives position 2/3, not 0.
    uint32_t k = 1;
    while (k < n && t[k] == t[0])
        k++;

    uint32_t lo = 0, hi = 0;
    bool found = false;
    for (; k < n; k++) {
        uint32_t prev = t[k - 1], cur = t[k];
        if (prev <= v && v <= cur) {
            lo = k - 1;
            hi = k;
            found = true;
            break;
        }
        // On a falling segment the indices are swapped, so hi is the larger entry in both cases
        // and one weight formula serves. The first segment that brackets v wins.
        if (cur <= v && v <= prev) {
            lo = k;
            hi = k - 1;
            found = true;
            break;
        }
    }

    // No segment brackets v, so it lies outside the table's range, or the table is constant. The
    // answer is the end of the input range whose entry is nearer to v; a constant table gives
    // 65535 above its value and 0 otherwise.
    if (!found) {
        if (t[0] > t[n - 1])
            return v > t[n - 1] ? 0 : 65535;
        return v > t[0] ? 65535 : 0;
    }

    // w is the weight of lo; the default of 1 avoids dividing by zero when both entries are equal.
    // With entries 0, 20000, 65535 and v = 10000, w is 0.5, pos is 0.25 and the result is 16384.
    double w = 1.0;
    if (t[hi] != t[lo])
        w = ((double)t[hi] - (double)v) / ((double)t[hi] - (double)t[lo]);
    double pos = ((double)hi * (1.0 - w) + (double)lo * w) / (double)(n - 1);
    return toU16(pos * 65535.0 + 0.5);
}

uint16_t interp(uint32_t v, const uint16_t *t, uint32_t n, int inverse)
{
    if (t == NULL || n < 2)
        return 0;
    return inverse ? interpInverse(v, t, n) : interpForward(v, t, n);
}

// The single-entry 'curv': a u8Fixed8 gamma.
float curveGamma(uint16_t entry, int inverse)
{
    float g = icc_U8Fixed8ToFloat(entry);
    // The inverse of a power is the reciprocal exponent, so gamma 2.0 gives 0.5. A zero gamma has
    // no reciprocal and inverts as the identity.
    if (inverse)
        g = (g == 0.0f) ? 1.0f : 1.0f / g;
    return g;
}

// Parameters stored for each function type: g; a, b; c; d; e, f.
unsigned paraParamCount(unsigned type)
{
    static const unsigned counts[5] = {1, 3, 4, 5, 7};
    // An unknown type reads only the first parameter, which the default case of
    // icc_EvalParaFunction then ignores.
    return type <= 4 ? counts[type] : 1;
}

void paraParams(const ICCParaType *curve, float p[7])
{
    // Parameters the type does not store stay 0, since all seven are always passed on.
    for (unsigned k = 0; k < 7; k++)
        p[k] = 0.0f;
    unsigned count = paraParamCount(curve->functionType);
    for (unsigned k = 0; k < count; k++)
        p[k] = icc_S15Fixed16ToFloat(curve->params[k]);
}

} // namespace

uint16_t icc_Interp1D16(uint16_t v, const uint16_t *table, int n, int inverse)
{
    // Tested while n is still signed; a negative n would become a huge count in the cast below.
    if (n < 2)
        return 0;
    return interp(v, table, (uint32_t)n, inverse);
}

uint16_t icc_Apply_TRC_CurveType(uint16_t v, const ICCCurveType *curve, int inverse)
{
    if (curve == NULL || curve->count == 0)
        return v;
    if (curve->count == 1) {
        float g = curveGamma(curve->entries[0], inverse);
        return toU16(pow(v / 65535.0, g) * 65535.0 + 0.5);
    }
    return interp(v, curve->entries, curve->count, inverse);
}

int icc_Get_TRC_CurveType(const ICCCurveType *curve, uint16_t *out, int n, int inverse)
{
    if (curve == NULL || out == NULL || n < 2)
        return -1;
    const double step = 1.0 / (n - 1);
    if (curve->count == 1) {
        float g = curveGamma(curve->entries[0], inverse);
        for (int i = 0; i < n; i++)
            out[i] = toU16(pow(i * step, g) * 65535.0 + 0.5);
        return 0;
    }
    for (int i = 0; i < n; i++) {
        // The sample position is rounded to 16 bits first, so each entry equals what
        // icc_Apply_TRC_CurveType returns for that value. With n = 3 the inputs are 0, 32768 and
        // 65535.
        uint16_t v = toU16(i * step * 65535.0 + 0.5);
        out[i] = curve->count == 0 ? v : interp(v, curve->entries, curve->count, inverse);
    }
    return 0;
}

double icc_EvalParaFunction(int inverse, int functionType, double x, float g, float a, float b,
                            float c, float d, float e, float f)
{
    // A zero slope or divisor is replaced by a tiny one so that the formulas
    // stay defined; a zero exponent inverts to a huge one.
    const double as = (a == 0.0f) ? 1e-30 : (double)a;
    const double cs = (c == 0.0f) ? 1e-30 : (double)c;
    const double gi = (g == 0.0f) ? 1e30 : 1.0 / (double)g;
    double y;

    switch (functionType) {
    case 0:
        y = inverse ? pow(x, gi) : pow(x, g);
        break;
    case 1:
        // The forward curve is 0 for every input up to -b / a, so an output of 0 inverts to that
        // break point: a = 1 and b = -0.1 give 0.1.
        if (inverse)
            y = (x > 0.0) ? (pow(x, gi) - b) / as : -b / as;
        else
            y = (x >= -b / as) ? pow(as * x + b, g) : 0.0;
        break;
    case 2:
        // In this type c is a constant added to the curve; in types 3 and 4 it is the slope of the
        // linear part.
        if (inverse)
            y = (x > c) ? (pow(x - c, gi) - b) / as : -b / as;
        else
            y = (x >= -b / as) ? pow(as * x + b, g) + c : (double)c;
        break;
    case 3:
        if (inverse) {
            // The power part's value at d decides which part an output came from. With the sRGB
            // parameters the corner is about 0.00313, so x = 0.002 is divided by the slope 1 /
            // 12.92 and gives about 0.0258.
            float corner = (float)pow(as * d + b, g);
            y = (corner < x) ? (pow(x, gi) - b) / as : x / cs;
        } else {
            y = (x >= d) ? pow(as * x + b, g) : c * x;
        }
        break;
    case 4:
        if (inverse) {
            // As in type 3, but e is added to the power part and f to the linear part, so each is
            // subtracted before its part is inverted.
            float corner = (float)pow(as * d + b, g) + e;
            y = (x > corner) ? (pow(x - e, gi) - b) / as : (x - f) / cs;
        } else {
            y = (x >= d) ? pow(as * x + b, g) + e : c * x + f;
        }
        break;
    default:
        y = x;
        break;
    }
    // A negative base under a fractional exponent makes pow return NaN, which ends here as 0.
    return clamp01(y);
}

uint16_t icc_Apply_TRC_ParaCurveType(uint16_t v, const ICCParaType *curve, int inverse)
{
    if (curve == NULL)
        return 0;
    float p[7];
    paraParams(curve, p);
    double y = icc_EvalParaFunction(inverse, curve->functionType, v / 65535.0, p[0], p[1], p[2],
                                    p[3], p[4], p[5], p[6]);
    return toU16(y * 65535.0 + 0.5);
}

int icc_Get_TRC_ParaCurveType(const ICCParaType *curve, uint16_t *out, int n, int inverse)
{
    if (curve == NULL || out == NULL || n < 2)
        return -1;
    float p[7];
    paraParams(curve, p);
    const float step = (float)(1.0 / (n - 1));
    for (int i = 0; i < n; i++) {
        // Multiplying by the index, not adding step repeatedly, keeps rounding errors from
        // building up along the array.
        float x = (float)i * step;
        double y = icc_EvalParaFunction(inverse, curve->functionType, x, p[0], p[1], p[2], p[3],
                                        p[4], p[5], p[6]);
        out[i] = toU16(y * 65535.0 + 0.5);
    }
    return 0;
}

uint16_t icc_Apply_TRC_AllCurveTypes(uint16_t v, const void *curve, int inverse)
{
    if (curve == NULL)
        return v;
    // Both curve forms must begin with an ICCTagHead, as the signature is read through it before
    // the real type is known.
    uint32_t sig = ((const ICCTagHead *)curve)->sig;
    if (sig == ICC_TYPE_CURV)
        return icc_Apply_TRC_CurveType(v, (const ICCCurveType *)curve, inverse);
    if (sig == ICC_TYPE_PARA)
        return icc_Apply_TRC_ParaCurveType(v, (const ICCParaType *)curve, inverse);
    icc_LogPrint(1, "icc_Apply_TRC_AllCurveTypes: Invalid curve type\n");
    return v;
}

int icc_Get_TRC_AllCurveTypes(const void *curve, uint16_t *out, int n, int inverse)
{
    if (curve == NULL)
        return -1;
    uint32_t sig = ((const ICCTagHead *)curve)->sig;
    if (sig == ICC_TYPE_CURV)
        return icc_Get_TRC_CurveType((const ICCCurveType *)curve, out, n, inverse);
    if (sig == ICC_TYPE_PARA)
        return icc_Get_TRC_ParaCurveType((const ICCParaType *)curve, out, n, inverse);
    // out is left unwritten on this path, so the caller has to test the result before using the
    // array.
    icc_LogPrint(1, "icc_Get_TRC_AllCurveTypes: Invalid curve type\n");
    return -1;
}
