// Colour-space conversions, ink previews and the helpers of CColorMath.
#include <cmath>
#include <limits>

#include "colour-math/ccolormath.h"

const CColorMath theColorMath{};

namespace {

struct White {
  double X, Y, Z;
};

// Index 0 D50, 1 D65, 2 C, 3 A; any other index means 0.
White WhiteOf(unsigned int index) {
  static constexpr White kWhites[4] = {
      {96.422, 100.0, 82.521}, {95.04, 100.0, 108.89}, {98.07, 100.0, 118.23}, {109.85, 100.0, 35.58}};
  return kWhites[index > 3 ? 0 : index];
}

constexpr double kEpsilon = 0.008856451586;
constexpr double kKappa = 903.2963058;
constexpr double kSlope = 7.787036979;
constexpr double kOffset = 0.13793103448275862;  // 16 / 116
constexpr double kFEpsilon = 0.20689655172413793;  // 6 / 29

// Truncation towards zero that stays defined for NaN and huge values.
int TruncToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// Rounds halves up and limits to 0..255; NaN gives 0.
int Round255(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::floor(v + 0.5);
  if (r < 0.0) return 0;
  if (r > 255.0) return 255;
  return static_cast<int>(r);
}

double Clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

double Cube(double v) { return v * v * v; }

}  // namespace

double CColorMath::RoundTo(double x, int decimals) const {
  double p = 1.0;
  const int n = decimals < 0 ? -decimals : decimals;
  for (int i = 0; i < n; ++i) p *= 10.0;
  if (decimals >= 0) return std::floor(x * p + 0.5) / p;
  return std::floor(x / p + 0.5) * p;
}

double CColorMath::DegToRad(double degrees) const { return degrees * kPiPrime / 180.0; }

double CColorMath::RadToDeg(double radians) const { return radians * 180.0 / kPiPrime; }

double CColorMath::HueAngle(double a, double b) const {
  if (a == 0.0) {
    if (b > 0.0) return 90.0;
    if (b < 0.0) return 270.0;
    return 0.0;
  }
  if (b == 0.0) return a < 0.0 ? 180.0 : 0.0;
  const double t = std::atan(b / a) * 180.0 / kPiPrime;
  if (a < 0.0) return t + 180.0;
  if (b < 0.0) return t + 360.0;
  return t;
}

int CColorMath::GetLABfromXYZ(double X, double Y, double Z, double* L, double* a, double* b,
                              unsigned int whitePoint) const {
  if (L == nullptr || a == nullptr || b == nullptr) return -1;
  try {
    const White w = WhiteOf(whitePoint);
    const double x = X / w.X, y = Y / w.Y, z = Z / w.Z;
    auto f = [](double t) { return t > kEpsilon ? std::cbrt(t) : kSlope * t + kOffset; };
    double fy, lightness;
    if (y > kEpsilon) {
      fy = std::cbrt(y);
      lightness = 116.0 * fy - 16.0;
    } else {
      lightness = kKappa * y;
      fy = kSlope * y + kOffset;
    }
    *L = lightness;
    *a = 500.0 * (f(x) - fy);
    *b = 200.0 * (fy - f(z));
    return 0;
  } catch (...) {
    *L = *a = *b = 0.0;
    return -1;
  }
}

int CColorMath::GetXYZfromLAB(double L, double a, double b, double* X, double* Y, double* Z,
                              unsigned int whitePoint) const {
  if (X == nullptr || Y == nullptr || Z == nullptr) return -1;
  try {
    const White w = WhiteOf(whitePoint);
    double y, fy;
    if (L > 8.0) {
      fy = (L + 16.0) / 116.0;
      y = Cube(fy);
    } else {
      y = L / kKappa;
      fy = kSlope * y + kOffset;
    }
    auto inv = [](double f) { return f > kFEpsilon ? Cube(f) : (f - kOffset) / kSlope; };
    const double x = inv(a / 500.0 + fy);
    const double z = inv(fy - b / 200.0);
    *X = x * w.X;
    *Y = y * w.Y;
    *Z = z * w.Z;
    return 0;
  } catch (...) {
    *X = *Y = *Z = 0.0;
    return -1;
  }
}

int CColorMath::GetRGBfromXYZ(double X, double Y, double Z, long* R, long* G, long* B,
                              unsigned int rgbSpace) const {
  if (R == nullptr || G == nullptr || B == nullptr) return -1;
  try {
    if (rgbSpace > 3) rgbSpace = 0;
    if (rgbSpace == 3) {
      *R = *G = *B = 0;
      return 0;
    }
    static constexpr double kMatrices[3][3][3] = {
        {{1.7552599, -0.4836786, -0.2530}, {-0.5441336, 1.5068789, 0.0215528}, {0.0063467, -0.0175761, 1.2256959}},
        {{3.2404542, -1.5371385, -0.4985314}, {-0.969266, 1.8760108, 0.041556}, {0.0556434, -0.2040259, 1.0572252}},
        {{1.9099961, -0.5324542, -0.2882091}, {-0.9846663, 1.999171, -0.0283082}, {0.0583056, -0.1183781, 0.8975535}},
    };
    const auto& m = kMatrices[rgbSpace];
    const double x = X / 100.0, y = Y / 100.0, z = Z / 100.0;
    long* out[3] = {R, G, B};
    for (int c = 0; c < 3; ++c) {
      const double lin = m[c][0] * x + m[c][1] * y + m[c][2] * z;
      const double enc = lin > 0.0031308 ? 1.055 * std::pow(lin, 0.4166666666666667) - 0.055 : 12.92 * lin;
      double v = RoundTo(enc * 255.0, 0);
      if (std::isnan(v)) v = 0.0;
      *out[c] = static_cast<long>(Clamp(v, 0.0, 255.0));
    }
    return 0;
  } catch (...) {
    *R = *G = *B = 0;
    return -1;
  }
}

// ---- Exports ----

extern "C" {

int GetRGBfromXYZ(double X, double Y, double Z, long* R, long* G, long* B, unsigned int rgbSpace) {
  return theColorMath.GetRGBfromXYZ(X, Y, Z, R, G, B, rgbSpace);
}

int GetLABfromXYZ(double X, double Y, double Z, double* L, double* a, double* b, unsigned int whitePoint) {
  return theColorMath.GetLABfromXYZ(X, Y, Z, L, a, b, whitePoint);
}

int GetXYZfromLAB(double L, double a, double b, double* X, double* Y, double* Z, unsigned int whitePoint) {
  return theColorMath.GetXYZfromLAB(L, a, b, X, Y, Z, whitePoint);
}

ColorTriplex GetXYZFromRGB(tagRGBRecord rgb) {
  auto lin = [](int v) {
    const double c = v / 255.0;
    return (c > 0.04045 ? std::pow((c + 0.055) / 1.055, 2.4) : c / 12.92) * 100.0;
  };
  const double r = lin(rgb.R), g = lin(rgb.G), b = lin(rgb.B);
  ColorTriplex xyz;
  xyz.v[0] = 0.4124 * r + 0.3576 * g + 0.1805 * b;
  xyz.v[1] = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  xyz.v[2] = 0.0193 * r + 0.1192 * g + 0.9505 * b;
  return xyz;
}

LabRecord GetLABFromRGB(tagRGBRecord rgb) {
  const ColorTriplex xyz = GetXYZFromRGB(rgb);
  LabRecord lab{0.0, 0.0, 0.0};
  theColorMath.GetLABfromXYZ(xyz.v[0], xyz.v[1], xyz.v[2], &lab.L, &lab.a, &lab.b, 0);
  return lab;
}

tagRGBRecord GetRGBFromLab(LabRecord lab) {
  // CIELAB to XYZ against (96.4, 100, 82.49).
  constexpr double kSrc[3] = {96.4, 100.0, 82.49};
  constexpr double kDst[3] = {95.04, 100.0, 108.89};
  const double fy = (lab.L + 16.0) / 116.0;
  const double fx = lab.a / 500.0 + fy;
  const double fz = fy - lab.b / 200.0;
  double xyz[3];
  xyz[0] = Cube(fx) > 0.008856 ? kSrc[0] * Cube(fx) : kSrc[0] * (lab.L / 116.0 + lab.a / 500.0) / 7.787;
  xyz[1] = Cube(fy) > 0.008856 ? kSrc[1] * Cube(fy) : kSrc[1] * (lab.L / 116.0) / 7.787;
  xyz[2] = Cube(fz) > 0.008856 ? kSrc[2] * Cube(fz) : kSrc[2] * (lab.L / 116.0 - lab.b / 200.0) / 7.787;

  // Von Kries scaling in the Hunt-Pointer-Estevez cone space, source white
  // to D65.
  constexpr double kToCone[3][3] = {{0.38971, 0.68898, -0.07868}, {-0.22981, 1.1834, 0.04641}, {0.0, 0.0, 1.0}};
  constexpr double kFromCone[3][3] = {{1.9102, -1.1121, 0.2019}, {0.371, 0.6291, 0.0}, {0.0, 0.0, 1.0}};
  auto mul = [](const double (&m)[3][3], const double (&v)[3], double (&out)[3]) {
    for (int i = 0; i < 3; ++i) out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
  };
  double cone[3], srcCone[3], dstCone[3], adapted[3];
  mul(kToCone, xyz, cone);
  mul(kToCone, kSrc, srcCone);
  mul(kToCone, kDst, dstCone);
  for (int i = 0; i < 3; ++i) cone[i] *= dstCone[i] / srcCone[i];
  mul(kFromCone, cone, adapted);

  constexpr double kToRGB[3][3] = {{3.241, -1.5374, -0.4986}, {-0.9692, 1.876, 0.0416}, {0.0556, -0.204, 1.057}};
  double scaled[3] = {adapted[0] / 100.0, adapted[1] / 100.0, adapted[2] / 100.0};
  double lin[3];
  mul(kToRGB, scaled, lin);
  int out[3];
  for (int i = 0; i < 3; ++i) {
    const double c = lin[i];
    const double enc = c <= 0.00304 ? 12.92 * c : 1.055 * std::pow(c, 0.4166666666666667) - 0.055;
    double v;
    if (enc < 0.0) {
      v = 0.0;
    } else if (enc > 1.0) {
      v = 255.0;
    } else {
      v = enc * 255.0;
    }
    out[i] = Round255(v);
  }
  return tagRGBRecord{out[0], out[1], out[2]};
}

tagRGBRecord AddGreyVeilToRGB(tagRGBRecord rgb) {
  LabRecord lab = GetLABFromRGB(rgb);
  lab.L *= 1.2;
  lab.a /= 3.0;
  lab.b /= 4.0;
  return GetRGBFromLab(lab);
}

tagRGBRecord GetRGBFromCMYK(ColorQuadruple inks) {
  const double k = inks.v[3] / 100.0;
  auto channel = [k](double ink) { return TruncToInt((1.0 - (k + ink / 100.0 * (1.0 - k))) * 255.0); };
  return tagRGBRecord{channel(inks.v[0]), channel(inks.v[1]), channel(inks.v[2])};
}

tagRGBRecord GetRGBFromCMYKOG(tagCMYKOGRecord inks) {
  // Screen angles 36, 58, 32 and 54 degrees in radians with pi taken as 3.1415.
  const double c = std::fmin(inks.C + std::cos(0.6283000000000001) * inks.G, 100.0);
  const double m = std::fmin(inks.M + std::cos(1.0122611111111113) * inks.O, 100.0);
  const double y =
      std::fmin(inks.Y + std::cos(0.5584888888888889) * inks.O + std::cos(0.9424500000000001) * inks.G, 100.0);
  ColorQuadruple q;
  q.v[0] = c;
  q.v[1] = m;
  q.v[2] = y;
  q.v[3] = inks.K;
  return GetRGBFromCMYK(q);
}

tagRGBRecord GetRGBFromCMYKRGB(tagCMYKRGBRecord inks) {
  auto amount = [](double percent) { return std::fmin(percent * 2.55, 255.0); };
  const double c = amount(inks.C), m = amount(inks.M), y = amount(inks.Y), k = amount(inks.K);
  const double ri = amount(inks.R), gi = amount(inks.G), bi = amount(inks.B);
  auto roundHalfUp = [](double v) { return std::floor(v + 0.5); };
  const double r0 = roundHalfUp((255.0 - k) * (255.0 - c) / 255.0);
  const double g0 = roundHalfUp((255.0 - k) * (255.0 - m) / 255.0);
  const double b0 = roundHalfUp((255.0 - k) * (255.0 - y) / 255.0);
  auto finish = [](double v) {
    const int t = TruncToInt(v);
    return t > 255 ? 255 : t;
  };
  return tagRGBRecord{finish((255.0 - gi) * r0 * (255.0 - bi) / 65025.0),
                      finish((255.0 - ri) * g0 * (255.0 - bi) / 65025.0),
                      finish((255.0 - ri) * b0 * (255.0 - gi) / 65025.0)};
}

LCHRecord GetLCHFromLab(LabRecord lab) {
  const double L = Clamp(lab.L, 0.0, 100.0);
  const double a = Clamp(lab.a, -128.0, 127.0);
  const double b = Clamp(lab.b, -128.0, 127.0);
  const double C = std::sqrt(a * a + b * b);
  const double h = C == 0.0 ? 0.0 : theColorMath.HueAngle(a, b);
  return LCHRecord{L, C, h};
}

LabRecord GetLabFromLCH(LCHRecord lch) {
  double a = 0.0, b = 0.0;
  if (lch.C != 0.0) {
    const double h = lch.h * 3.1415926535 / 180.0;
    a = lch.C * std::cos(h);
    b = lch.C * std::sin(h);
  }
  return LabRecord{Clamp(lch.L, 0.0, 100.0), Clamp(a, -128.0, 127.0), Clamp(b, -128.0, 127.0)};
}

}  // extern "C"
