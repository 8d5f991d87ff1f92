/*
 * Converts three-channel colours between device RGB, XYZ and Lab, in float and 16-bit integer
 * forms. RGB is decoded by a tone curve and multiplied by a row-major matrix to reach XYZ; the way
 * back applies the inverse matrix first and the encoding curve last. XYZ and Lab are linked by
 * icc_LabF and its counterpart labFInv, which work on each channel's ratio to the white. A 16-bit
 * result calculated in floating point is limited to its range just before it is stored. The
 * cube-root table is the one piece of shared data, built on first use and only read afterwards.
 */
#include "engine/colour/colourenc.h"

#include <math.h>

namespace {

// Cube roots (k/1024)^(1/3) for k = 0..1024 in single precision, followed by
// a guard entry 1.0 so that t = 1 reads a defined neighbour.
struct CubeRootTable {
    float v[1026];
    CubeRootTable()
    {
        for (int k = 0; k <= 1024; ++k)
            v[k] = (float)cbrt(k / 1024.0);
        v[1025] = 1.0f;
    }
};

const CubeRootTable &cubeRoots()
{
    // Built once, on the first call; the language makes concurrent first callers wait until the
    // constructor has finished.
    static const CubeRootTable table;
    return table;
}

// Inverse of f: the exact inverse of the CIE rule with the 6/29 threshold.
double labFInv(double u)
{
    if (u >= 0.20689655172413793)
        return u * u * u;
    // The slope is 3 * (6/29)^2, so this line meets the cube at the threshold. u = 16/116 gives
    // exactly 0.
    return (u - 16.0 / 116.0) * 0.12841854934601665;
}

// truncate(x + 0.5) limited to 0..hi; NaN gives 0.
uint16_t roundClamp(double x, unsigned hi)
{
    double v = x + 0.5;
    if (!(v > 0.0))
        return 0;
    // Both limits are tested before the cast, because converting an out-of-range double to an
    // integer is undefined.
    if (v >= (double)hi)
        return (uint16_t)hi;
    return (uint16_t)(unsigned)v;
}

// truncate(x) limited to 0..hi; NaN gives 0.
uint16_t truncClamp(double x, unsigned hi)
{
    if (!(x > 0.0))
        return 0;
    if (x >= (double)hi)
        return (uint16_t)hi;
    return (uint16_t)(unsigned)x;
}

// The sRGB-like curve shared by the default and the wide RGB spaces.
double decodeDefaultRGB(uint16_t c)
{
    // Codes up to 2574 take the linear part: 2574 / 65535 is 0.03928 when rounded and still below
    // the threshold, 2575 / 65535 is above it.
    float v = (float)(c / 65535.0);
    if (v <= 0.03928)
        return v / 12.92;
    return pow((v + 0.055) / 1.055, 2.4);
}

double encodeDefaultRGB(double v)
{
    // Negative values also take the linear part, so pow never gets a negative base.
    if (v <= 0.00304)
        return 12.92 * v;
    return 1.055 * pow(v, 1.0 / 2.4) - 0.055;
}

// XYZ16 = round(32768 * (m . rgb)) after the default RGB curve.
void rgb16ToXYZ16(const float m[9], const uint16_t rgb[3], uint16_t xyz[3])
{
    double r = decodeDefaultRGB(rgb[0]);
    double g = decodeDefaultRGB(rgb[1]);
    double b = decodeDefaultRGB(rgb[2]);
    for (int i = 0; i < 3; ++i)
        xyz[i] = roundClamp(32768.0 * (m[3 * i] * r + m[3 * i + 1] * g + m[3 * i + 2] * b),
                            65535);
}

// The rows give X, Y and Z. They sum to the D50 white, so RGB 65535, 65535, 65535 becomes 31595,
// 32768, 27030 in XYZ16.
const float kDefaultRGBToXYZ[9] = {
    0.4690391f, 0.3564978f, 0.1386631f,
    0.2531322f, 0.6842457f, 0.06262204f,
    0.0223352f, 0.1092493f, 0.6933155f,
};

// Numerical inverse of kDefaultRGBToXYZ; a change to one needs the matching change to the other.
const float kXYZToDefaultRGB[9] = {
    2.941515f,  -1.459674f, -0.4564615f,
    -1.095317f, 2.026379f,  0.03603569f,
    0.0778338f, -0.2722836f, 1.451371f,
};

const float kWideRGBAToXYZ[9] = {
    0.55593276f,    0.3136733f,  0.09459395f,
    0.19829638f,    0.70354164f, 0.09816197f,
    0.0076200156f,  0.07354562f, 0.74373436f,
};

const float kWideRGBBToXYZ[9] = {
    0.85962534f,  0.0f,          0.10457381f,
    0.2750801f,   0.67376864f,   0.05115127f,
    0.011461671f, 0.0071647814f, 0.80627126f,
};

const float kRGB195ToXYZ[9] = {
    0.4789968f, 0.3436835f, 0.1415692f,
    0.2575253f, 0.6782820f, 0.0641346f,
    0.0175028f, 0.1108577f, 0.6967486f,
};

// Numerical inverse of kRGB195ToXYZ, tied to it in the same way.
const float kXYZToRGB195[9] = {
    2.8375459f, -1.3640673f, -0.4509877f,
    -1.086952f, 2.0193522f,  0.0349746f,
    0.1016608f, -0.2870271f, 1.4410024f,
};

// The version 4 perceptual black as a per-channel linear map.
const float kV4BlackScale[3] = {0.9965153f, 0.9965269f, 0.9965208f};
// Offsets are in XYZ16 units. Together with the scales they lift 0, 0, 0 to 110, 114, 94 and leave
// the D50 white 31595, 32768, 27030 where it is.
const float kV4BlackOffset[3] = {110.10048f, 113.80654f, 94.04416f};

// Multiplies by 257/256 with rounding: 0x8000 becomes 0x8080 and 0xFF00 becomes 0xFFFF. Inputs
// above 0xFF00 need the early return, since the sum would pass 65535 and wrap.
uint16_t labV2ToV4(uint16_t x)
{
    if (x >= 0xFF00)
        return 0xFFFF;
    return (uint16_t)(x + ((x + 128u) >> 8));
}

// Multiplies by 256/257 in integers, x >> 8 supplying the small part that 255/256 leaves out.
// 0x8080 gives 8388735 >> 8 = 0x8000, and 0xFFFF gives 0xFF00.
uint16_t labV4ToV2(uint16_t x)
{
    uint32_t v = ((uint32_t)x >> 8) + 255u * x + 127u;
    return (uint16_t)(v >> 8);
}

} // namespace

double icc_LabF(double t)
{
    if (t <= 0.008856)
        return 7.787 * t + 16.0 / 116.0;
    // Above 1 (and for NaN) the table cannot be read.
    if (!(t <= 1.0))
        return cbrt(t);
    const float *T = cubeRoots().v;
    // Splits the position into entry and fraction: t = 0.18 gives x = 184.32, so entries 184 and
    // 185 are mixed about 0.68 to 0.32. Narrowing to float can round a t just below 1 up to 1024,
    // which also relies on the guard entry.
    float x = (float)(t * 1024.0);
    int i = (int)x;
    float f = (float)(x - (float)i);
    return (1.0 - f) * T[i] + (double)f * T[i + 1];
}

void icc_XYZToLab(const float xyz[3], const float white[3], float lab[3])
{
    // The white's components are divisors and must not be zero. All three ratios are taken before
    // lab is written, which is what lets input and output share an array.
    double fx = icc_LabF((double)xyz[0] / white[0]);
    double fy = icc_LabF((double)xyz[1] / white[1]);
    double fz = icc_LabF((double)xyz[2] / white[2]);
    lab[0] = (float)(116.0 * fy - 16.0);
    lab[1] = (float)(500.0 * (fx - fy));
    lab[2] = (float)(200.0 * (fy - fz));
}

void icc_LabToXYZ(const float lab[3], const float white[3], float xyz[3])
{
    // Undoes icc_XYZToLab: fy comes from L* alone, and fx and fz are then offsets from it.
    double fy = (lab[0] + 16.0) / 116.0;
    double fx = fy + lab[1] / 500.0;
    double fz = fy - lab[2] / 200.0;
    float x = (float)labFInv(fx);
    float y = (float)labFInv(fy);
    float z = (float)labFInv(fz);
    xyz[0] = (float)((double)x * white[0]);
    xyz[1] = (float)((double)y * white[1]);
    xyz[2] = (float)((double)z * white[2]);
}

void icc_XYZ16ToLab16(const uint16_t xyz[3], const uint16_t white[3], uint16_t lab[3])
{
    double fx = icc_LabF((double)xyz[0] / white[0]);
    double fy = icc_LabF((double)xyz[1] / white[1]);
    double fz = icc_LabF((double)xyz[2] / white[2]);
    // 652.8 is 65280 / 100. A colour equal to the white has fx = fy = fz = 1 and so becomes 65280,
    // 32768, 32768.
    lab[0] = roundClamp((116.0 * fy - 16.0) * 652.8, 65280);
    lab[1] = roundClamp((500.0 * (fx - fy) + 128.0) * 256.0, 65535);
    lab[2] = roundClamp((200.0 * (fy - fz) + 128.0) * 256.0, 65535);
}

void icc_Lab16ToXYZ16(const uint16_t lab[3], const uint16_t white[3], uint16_t xyz[3])
{
    // L16 = 0 with neutral a and b gives 16/116 for all three, which labFInv turns into exact
    // zeros.
    double fy = (lab[0] / 652.8 + 16.0) / 116.0;
    double fx = fy + ((lab[1] - 32768.0) / 256.0) / 500.0;
    double fz = fy - ((lab[2] - 32768.0) / 256.0) / 200.0;
    double wx = white[0], wy = white[1], wz = white[2];
    xyz[0] = truncClamp(wx * labFInv(fx), 65535);
    xyz[1] = truncClamp(wy * labFInv(fy), 65535);
    xyz[2] = truncClamp(wz * labFInv(fz), 65535);
}

void icc_Lab16V2ToV4(const uint16_t v2[3], uint16_t v4[3])
{
    for (int i = 0; i < 3; ++i)
        v4[i] = labV2ToV4(v2[i]);
}

void icc_Lab16V4ToV2(const uint16_t v4[3], uint16_t v2[3])
{
    for (int i = 0; i < 3; ++i)
        v2[i] = labV4ToV2(v4[i]);
}

void icc_XYZ16AddV4PerceptualBlack(const uint16_t in[3], uint16_t out[3])
{
    if (in == nullptr || out == nullptr)
        return;
    for (int i = 0; i < 3; ++i)
        out[i] = roundClamp((double)in[i] * kV4BlackScale[i] + kV4BlackOffset[i], 65535);
}

void icc_XYZ16RemoveV4PerceptualBlack(const uint16_t in[3], uint16_t out[3])
{
    if (in == nullptr || out == nullptr)
        return;
    for (int i = 0; i < 3; ++i) {
        // Inverse of the map in icc_XYZ16AddV4PerceptualBlack. Inputs below the offset turn
        // negative and become 0, as X = 110 does; X = 65535 gives about 65654 and is limited to
        // 65535.
        float x = (float)(((double)in[i] - kV4BlackOffset[i]) / kV4BlackScale[i]);
        out[i] = x < 0.0f ? 0 : roundClamp(x, 65535);
    }
}

void icc_FitToUnitRange3(float c[3])
{
    if (c[0] >= 0.0f && c[0] <= 1.0f && c[1] >= 0.0f && c[1] <= 1.0f && c[2] >= 0.0f &&
        c[2] <= 1.0f)
        return;
    // Starting from 0 means that a triple without negative components is not shifted.
    double m = 0.0;
    for (int i = 0; i < 3; ++i)
        if (c[i] < m)
            m = c[i];
    double s[3];
    // Starting from 1 means that the triple is never scaled up. For example, -0.2, 0.5, 1.2 is
    // lifted to 0, 0.7, 1.4 and divided by 1.4, giving 0, 0.5, 1.
    double M = 1.0;
    for (int i = 0; i < 3; ++i) {
        s[i] = c[i] - m;
        if (s[i] > M)
            M = s[i];
    }
    for (int i = 0; i < 3; ++i)
        c[i] = (float)(s[i] / M);
}

void icc_DefaultRGB16ToXYZ16(const uint16_t rgb[3], uint16_t xyz[3])
{
    rgb16ToXYZ16(kDefaultRGBToXYZ, rgb, xyz);
}

void icc_XYZ16ToDefaultRGB16(const uint16_t xyz[3], uint16_t rgb[3])
{
    float x = (float)(xyz[0] / 32768.0);
    float y = (float)(xyz[1] / 32768.0);
    float z = (float)(xyz[2] / 32768.0);
    const float *m = kXYZToDefaultRGB;
    float c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = (float)((double)m[3 * i] * x + (double)m[3 * i + 1] * y +
                       (double)m[3 * i + 2] * z);
    // Must come before the encoding: it moves an out-of-range colour as a whole, where roundClamp
    // alone would cut each channel separately.
    icc_FitToUnitRange3(c);
    for (int i = 0; i < 3; ++i)
        rgb[i] = roundClamp(encodeDefaultRGB(c[i]) * 65535.0, 65535);
}

float icc_RGB195Decode(float v)
{
    if (v <= 0.05822)
        return (float)(v / 4.5);
    return (float)pow((v + 0.055) / 1.055, 1.95);
}

float icc_RGB195Encode(float v)
{
    // The threshold pairs with the one in icc_RGB195Decode: 4.5 * 0.01294 is about 0.05823.
    if (v <= 0.01294)
        return (float)(4.5 * v);
    return (float)(1.055 * pow((double)v, 1.0 / 1.95) - 0.055);
}

void icc_RGB195ToXYZ(const float rgb[3], float xyz[3])
{
    double r = icc_RGB195Decode(rgb[0]);
    double g = icc_RGB195Decode(rgb[1]);
    double b = icc_RGB195Decode(rgb[2]);
    const float *m = kRGB195ToXYZ;
    for (int i = 0; i < 3; ++i)
        xyz[i] = (float)(m[3 * i] * r + m[3 * i + 1] * g + m[3 * i + 2] * b);
}

void icc_XYZToRGB195(const float xyz[3], float rgb[3])
{
    double x = xyz[0], y = xyz[1], z = xyz[2];
    const float *m = kXYZToRGB195;
    float c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = (float)(m[3 * i] * x + m[3 * i + 1] * y + m[3 * i + 2] * z);
    // There is no range fitting here, unlike icc_XYZ16ToDefaultRGB16: negative components pass
    // through the linear part and components above 1 stay above 1.
    for (int i = 0; i < 3; ++i)
        rgb[i] = icc_RGB195Encode(c[i]);
}

void icc_WideRGBAToXYZ16(const uint16_t rgb[3], uint16_t xyz[3])
{
    rgb16ToXYZ16(kWideRGBAToXYZ, rgb, xyz);
}

void icc_WideRGBBToXYZ16(const uint16_t rgb[3], uint16_t xyz[3])
{
    rgb16ToXYZ16(kWideRGBBToXYZ, rgb, xyz);
}
