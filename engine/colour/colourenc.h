#ifndef ENGINE_COLOUR_COLOURENC_H
#define ENGINE_COLOUR_COLOURENC_H

// Colour number forms and the conversions between them.
//
// Float XYZ: the white's Y is 1.0; the PCS white is D50 (0.9642, 1.0, 0.8249).
// Float Lab: L* 0..100, a*, b* about -128..127, relative to a given white.
// Lab16 (ICC version 2 Lab, the engine's working form):
//     L16 = L* * 652.8 (0..65280), a16 = (a* + 128) * 256, b16 likewise;
//     0x8000 is a* = 0. Every evaluator that returns Lab returns this form.
// Version 4 Lab: L 0..65535 for 0..100, a and b with 0x8080 for zero; only
//     met at the border of version 4 tags and converted at once.
// XYZ16: u1Fixed15, X16 = X * 32768 (0x8000 is 1.0). White points handed to
//     the 16-bit functions use this form too.
// Device values: 0..65535 for 0..1.
//
// All functions work on caller-owned arrays of three values, keep no state
// and never fail; input and output may be the same array.

#include <stdint.h>

// D50 in XYZ16 form.
#define ICC_D50_X16 31595
#define ICC_D50_Y16 32768
#define ICC_D50_Z16 27030

// D50 as floats.
#define ICC_D50_X 0.9642f
#define ICC_D50_Y 1.0f
#define ICC_D50_Z 0.8249f

// CIE f(t): linear below 0.008856, the exact cube root above 1 and a
// 1024-step single-precision cube-root table in between.
double icc_LabF(double t);

// Float XYZ <-> float Lab relative to the given white. No clamping.
void icc_XYZToLab(const float xyz[3], const float white[3], float lab[3]);
void icc_LabToXYZ(const float lab[3], const float white[3], float xyz[3]);

// XYZ16 <-> Lab16 relative to a white in XYZ16 form. Lab values are rounded
// and clamped (L16 to 0..65280); XYZ values are truncated and clamped.
void icc_XYZ16ToLab16(const uint16_t xyz[3], const uint16_t white[3], uint16_t lab[3]);
void icc_Lab16ToXYZ16(const uint16_t lab[3], const uint16_t white[3], uint16_t xyz[3]);

// Lab16 (version 2) <-> version 4 Lab, channel by channel.
void icc_Lab16V2ToV4(const uint16_t v2[3], uint16_t v4[3]);
void icc_Lab16V4ToV2(const uint16_t v4[3], uint16_t v2[3]);

// The version 4 perceptual black offset as a linear map on XYZ16 values.
// Null pointers are ignored.
void icc_XYZ16AddV4PerceptualBlack(const uint16_t in[3], uint16_t out[3]);
void icc_XYZ16RemoveV4PerceptualBlack(const uint16_t in[3], uint16_t out[3]);

// Whether a rendering intent's PCS has the version 4 perceptual black in a
// version 4 profile: the perceptual and the saturation intents (0 and 2).
// A junction of two such intents between a version 2 and a version 4 side
// adds or removes the offset.
inline bool icc_IntentUsesV4PerceptualBlack(int intent) { return intent == 0 || intent == 2; }

// Brings a triple into the unit cube: negative components lift the whole
// triple, over-range ones scale it down, keeping the ratios. A triple that
// already lies in 0..1 is left as it is.
void icc_FitToUnitRange3(float c[3]);

// The default RGB space ("ZUDORI"): sRGB-like curves, D50 primaries.
void icc_DefaultRGB16ToXYZ16(const uint16_t rgb[3], uint16_t xyz[3]);
void icc_XYZ16ToDefaultRGB16(const uint16_t xyz[3], uint16_t rgb[3]);

// The gamma-1.95 RGB working space.
float icc_RGB195Decode(float v);
float icc_RGB195Encode(float v);
void icc_RGB195ToXYZ(const float rgb[3], float xyz[3]);
void icc_XYZToRGB195(const float xyz[3], float rgb[3]);

// The wide RGB working spaces A and B (default RGB curves).
void icc_WideRGBAToXYZ16(const uint16_t rgb[3], uint16_t xyz[3]);
void icc_WideRGBBToXYZ16(const uint16_t rgb[3], uint16_t xyz[3]);

#endif
