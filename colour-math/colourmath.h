// Colour records and the 26 exported colour-math functions.
//
// Every program of the suite that links the colour-math library exports
// these functions under exactly these names (plain C linkage), so other
// programs can compute colour differences, conversions, densities and
// patch-set statistics without linking the colour engine.  The records are
// plain data in the platform's natural layout; the functions keep no state.
#pragma once

#include <stddef.h>

#if defined(__GNUC__)
#define COLOURMATH_EXPORT __attribute__((visibility("default")))
#else
#define COLOURMATH_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

// XYZ (X, Y, Z; perfect white Y = 100) or CIELAB (L*, a*, b*).
typedef struct ColorTriplex {
  double v[3];
} ColorTriplex;

typedef struct LabRecord {
  double L;
  double a;
  double b;
} LabRecord;

// L*, C*, h (degrees, 0 to 360).
typedef struct LCHRecord {
  double L;
  double C;
  double h;
} LCHRecord;

// Cyan, magenta, yellow, black ink amounts (percent as the argument of
// GetRGBFromCMYK, device units 0..255 in patch arrays), or four densities
// (red, green, blue filter, visual).
typedef struct ColorQuadruple {
  double v[4];
} ColorQuadruple;

// 8-bit RGB, 0..255.
typedef struct tagRGBRecord {
  int R;
  int G;
  int B;
} tagRGBRecord;

// Ink percentages 0..100: cyan, magenta, yellow, black, orange, green.
typedef struct tagCMYKOGRecord {
  double C;
  double M;
  double Y;
  double K;
  double O;
  double G;
} tagCMYKOGRecord;

// Ink percentages 0..100; R, G, B are the percentages of red, green and
// blue inks.
typedef struct tagCMYKRGBRecord {
  double C;
  double M;
  double Y;
  double K;
  int R;
  int G;
  int B;
} tagCMYKRGBRecord;

#define COLOURMATH_SPECTRUM_MAX 36

// A reflectance spectrum (1 = perfect white), passed by value.
typedef struct SpectRecord {
  double samples[COLOURMATH_SPECTRUM_MAX];
  int firstWavelength;  // nm
  int step;             // nm
  int count;            // samples in use, at most 36
} SpectRecord;

// One patch set: reference and measured values, tolerances and results of
// GetWholeSummary.  Every array holds patchCount elements and is owned by
// the caller.  The first trio of arrays is the measured set, the second the
// reference set; differences are formed as (measured, reference).
typedef struct tagMeasuredDataRecord {
  int patchCount;
  SpectRecord* measuredSpectra;     // may be null
  ColorTriplex* measuredXYZ;        // may be null; filled from measuredSpectra
  ColorTriplex* measuredLab;        // filled from measuredXYZ
  SpectRecord* referenceSpectra;    // may be null
  ColorTriplex* referenceXYZ;       // required; filled from referenceSpectra
  ColorTriplex* referenceLab;       // required
  ColorQuadruple* deviceCMYK;       // may be null; 0..255 per ink
  tagRGBRecord* deviceRGB;          // may be null; 0..255
  double tolerances[36];            // tolerance k belongs to result k
  int deltaEMethod;                 // 1 dE76, 2 dE CMC(1:1), 3 dE94, 4 dE2000
  unsigned char checkEnabled[28];   // booleans
  int whitePoint;                   // white index for XYZ -> CIELAB
  double* deltaE;                   // out, may be null
  double* deltaH;                   // out, may be null
  double* deltaT;                   // out, may be null
  double results[36];               // out
  int resultPatch[80];              // out
  unsigned char passed[28];         // out, booleans
  unsigned char allPassed;          // out, boolean
  // Never written by the colour-math functions; the verification report
  // stores its own verdict here (1 passed, 0 failed).
  int reportVerdict;
} tagMeasuredDataRecord;

// ---- Colour differences and statistics (deltae.cpp, summary.cpp) ----
COLOURMATH_EXPORT double GetDeltaE_CIE76(double L1, double a1, double b1, double L2, double a2, double b2);
COLOURMATH_EXPORT double GetDeltaE_CIE94(double L1, double a1, double b1, double L2, double a2, double b2);
COLOURMATH_EXPORT double GetDeltaE_CIE2000(double L1, double a1, double b1, double L2, double a2, double b2);
COLOURMATH_EXPORT double GetDeltaE_CIECMC(double L1, double a1, double b1, double L2, double a2, double b2);
COLOURMATH_EXPORT double GetDeltaH(double L1, double a1, double b1, double L2, double a2, double b2);
COLOURMATH_EXPORT double GetDeltaF(double L1, double a1, double b1, double L2, double a2, double b2);
COLOURMATH_EXPORT double GetDeltaT(int patch, const ColorTriplex* a, const ColorTriplex* b,
                                   const ColorQuadruple* device, unsigned int count);
COLOURMATH_EXPORT int GetDeltaTArray(double* out, const ColorTriplex* a, const ColorTriplex* b,
                                     const ColorQuadruple* device, unsigned int count);
COLOURMATH_EXPORT double GetWeightedDeltaCh(double dCh, double L);
COLOURMATH_EXPORT double GetWeightedDeltaL(double L1, double L2, double L);
COLOURMATH_EXPORT int GetWholeSummary(tagMeasuredDataRecord* record);

// ---- Conversions (conversions.cpp) ----
COLOURMATH_EXPORT int GetRGBfromXYZ(double X, double Y, double Z, long* R, long* G, long* B,
                                    unsigned int rgbSpace);
COLOURMATH_EXPORT int GetLABfromXYZ(double X, double Y, double Z, double* L, double* a, double* b,
                                    unsigned int whitePoint);
COLOURMATH_EXPORT int GetXYZfromLAB(double L, double a, double b, double* X, double* Y, double* Z,
                                    unsigned int whitePoint);
COLOURMATH_EXPORT tagRGBRecord GetRGBFromLab(LabRecord lab);
COLOURMATH_EXPORT tagRGBRecord GetRGBFromCMYKRGB(tagCMYKRGBRecord inks);
COLOURMATH_EXPORT tagRGBRecord GetRGBFromCMYKOG(tagCMYKOGRecord inks);
COLOURMATH_EXPORT tagRGBRecord GetRGBFromCMYK(ColorQuadruple inks);
COLOURMATH_EXPORT ColorTriplex GetXYZFromRGB(tagRGBRecord rgb);
COLOURMATH_EXPORT LabRecord GetLabFromLCH(LCHRecord lch);
COLOURMATH_EXPORT LCHRecord GetLCHFromLab(LabRecord lab);
COLOURMATH_EXPORT LabRecord GetLABFromRGB(tagRGBRecord rgb);
COLOURMATH_EXPORT tagRGBRecord AddGreyVeilToRGB(tagRGBRecord rgb);

// ---- Spectra and densities (spectral.cpp) ----
COLOURMATH_EXPORT int GetXYZfromSPECTRAL_Ex(SpectRecord spectrum, ColorTriplex* xyz,
                                            unsigned int illuminant, unsigned int observer);
COLOURMATH_EXPORT ColorTriplex GetXYZfromSPECTRAL(SpectRecord spectrum);
COLOURMATH_EXPORT ColorQuadruple GetDesityfromSPECTRAL(long densityType, SpectRecord spectrum);

#ifdef __cplusplus
}  // extern "C"

// Layout of the records as other programs of the suite read them.
static_assert(sizeof(ColorTriplex) == 24 && sizeof(LabRecord) == 24 && sizeof(LCHRecord) == 24);
static_assert(sizeof(ColorQuadruple) == 32 && sizeof(tagRGBRecord) == 12);
static_assert(sizeof(tagCMYKOGRecord) == 48);
static_assert(offsetof(tagCMYKRGBRecord, R) == 32 && offsetof(tagCMYKRGBRecord, B) == 40 &&
              sizeof(tagCMYKRGBRecord) == 48);
static_assert(offsetof(SpectRecord, firstWavelength) == 288 && offsetof(SpectRecord, step) == 292 &&
              offsetof(SpectRecord, count) == 296 && sizeof(SpectRecord) == 304);
#if defined(__LP64__)
static_assert(offsetof(tagMeasuredDataRecord, measuredSpectra) == 8);
static_assert(offsetof(tagMeasuredDataRecord, measuredXYZ) == 16);
static_assert(offsetof(tagMeasuredDataRecord, measuredLab) == 24);
static_assert(offsetof(tagMeasuredDataRecord, referenceSpectra) == 32);
static_assert(offsetof(tagMeasuredDataRecord, referenceXYZ) == 40);
static_assert(offsetof(tagMeasuredDataRecord, referenceLab) == 48);
static_assert(offsetof(tagMeasuredDataRecord, deviceCMYK) == 56);
static_assert(offsetof(tagMeasuredDataRecord, deviceRGB) == 64);
static_assert(offsetof(tagMeasuredDataRecord, tolerances) == 72);
static_assert(offsetof(tagMeasuredDataRecord, deltaEMethod) == 360);
static_assert(offsetof(tagMeasuredDataRecord, checkEnabled) == 364);
static_assert(offsetof(tagMeasuredDataRecord, whitePoint) == 392);
static_assert(offsetof(tagMeasuredDataRecord, deltaE) == 400);
static_assert(offsetof(tagMeasuredDataRecord, deltaH) == 408);
static_assert(offsetof(tagMeasuredDataRecord, deltaT) == 416);
static_assert(offsetof(tagMeasuredDataRecord, results) == 424);
static_assert(offsetof(tagMeasuredDataRecord, resultPatch) == 712);
static_assert(offsetof(tagMeasuredDataRecord, passed) == 1032);
static_assert(offsetof(tagMeasuredDataRecord, allPassed) == 1060);
static_assert(offsetof(tagMeasuredDataRecord, reportVerdict) == 1064);
static_assert(sizeof(tagMeasuredDataRecord) == 1072);
#endif
#endif  // __cplusplus
