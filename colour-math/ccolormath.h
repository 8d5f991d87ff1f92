// The colour-math object behind the exported functions.  It has no data
// members; the exports call the methods of the single instance theColorMath.
// Nothing here is exported from the library or the programs.
#pragma once

#include "colour-math/colourmath.h"

class CColorMath {
 public:
  // 3.1415925 in single precision; the colour differences and the hue angle
  // convert between degrees and radians with this value, not with pi.
  static constexpr double kPiPrime = 3.141592502593994;

  // ---- Helpers (conversions.cpp) ----
  // floor(x * 10^n + 0.5) / 10^n with 10^n an exact integer power of ten.
  double RoundTo(double x, int decimals) const;
  double DegToRad(double degrees) const;
  double RadToDeg(double radians) const;
  // Hue angle in degrees 0..360; 0 on the origin.
  double HueAngle(double a, double b) const;

  // ---- Conversions (conversions.cpp) ----
  int GetRGBfromXYZ(double X, double Y, double Z, long* R, long* G, long* B, unsigned int rgbSpace) const;
  int GetLABfromXYZ(double X, double Y, double Z, double* L, double* a, double* b,
                    unsigned int whitePoint) const;
  int GetXYZfromLAB(double L, double a, double b, double* X, double* Y, double* Z,
                    unsigned int whitePoint) const;

  // ---- Spectra (spectral.cpp) ----
  int GetXYZfromSpectral(const SpectRecord& spectrum, ColorTriplex* xyz, unsigned int illuminant,
                         unsigned int observer) const;
  ColorTriplex GetXYZfromSpectralTriplex(const SpectRecord& spectrum) const;
  ColorQuadruple GetDensityFromSpectral(long densityType, const SpectRecord& spectrum) const;

  // ---- Colour differences (deltae.cpp) ----
  double GetDeltaE_CIE76(double L1, double a1, double b1, double L2, double a2, double b2) const;
  double GetDeltaE_CIE94(double L1, double a1, double b1, double L2, double a2, double b2) const;
  double GetDeltaE_CIE2000(double L1, double a1, double b1, double L2, double a2, double b2) const;
  double GetDeltaE_CIECMC(double L1, double a1, double b1, double L2, double a2, double b2) const;
  double GetDeltaH(double L1, double a1, double b1, double L2, double a2, double b2) const;
  double GetDeltaF(double L1, double a1, double b1, double L2, double a2, double b2) const;
  double GetWeightedDeltaCh(double dCh, double L) const;
  double GetWeightedDeltaL(double L1, double L2, double L) const;
  double GetDeltaT(int patch, const ColorTriplex* a, const ColorTriplex* b, const ColorQuadruple* device,
                   unsigned int count) const;
  int GetDeltaTArray(double* out, const ColorTriplex* a, const ColorTriplex* b,
                     const ColorQuadruple* device, unsigned int count) const;

  // ---- Patch-set statistics (summary.cpp) ----
  int GetWholeSummary(tagMeasuredDataRecord* record) const;
};

extern const CColorMath theColorMath;
