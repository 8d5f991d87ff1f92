// Spectral weighting: tristimulus integration of reflectance spectra under
// the built-in illuminants and observers, and densities.
#include <cmath>
#include <cstring>
#include <new>

#include "colour-math/ccolormath.h"
#include "colour-math/spectral_weighting.h"
#include "colour-math/spectral_tables.h"

namespace colourmath {
namespace {

void CopyBuiltin(SpectralTable* dst, const BuiltinTable& src, double divisor) {
  dst->count = src.count;
  dst->first = src.first;
  dst->last = src.last;
  dst->divisor = divisor;
  std::memcpy(dst->samples, src.values, sizeof(double) * static_cast<size_t>(src.count));
}

void CopyTable(SpectralTable* dst, const SpectralTable& src) {
  int n = src.count;
  if (n < 0) n = 0;
  if (n > kSpectralTableMax) n = kSpectralTableMax;
  dst->count = n;
  dst->first = src.first;
  dst->last = src.last;
  dst->divisor = src.divisor;
  std::memcpy(dst->samples, src.samples, sizeof(double) * static_cast<size_t>(n));
}

void FillEqualEnergy(SpectralTable* t) {
  t->count = 54;  // 300..830 nm, 10 nm
  t->first = 300.0;
  t->last = 830.0;
  t->divisor = 1.0;
  for (int i = 0; i < t->count; ++i) t->samples[i] = 1.0;
}

// Builds the illuminant of `type`; false when the type is refused.
bool BuildIlluminant(SpectralWeighting* w, unsigned int type, const SpectralTable* userIlluminant) {
  w->absolute = false;
  switch (type) {
    case 0:
    case 5: CopyBuiltin(&w->illuminant, kIllumD50, 100.0); return true;
    case 1: FillEqualEnergy(&w->illuminant); w->absolute = true; return true;
    case 2:
      if (userIlluminant == nullptr || userIlluminant->count < 1) return false;
      CopyTable(&w->illuminant, *userIlluminant);
      return true;
    case 3: CopyBuiltin(&w->illuminant, kIllumA, 100.0); return true;
    case 4: CopyBuiltin(&w->illuminant, kIllumC, 100.0); return true;
    case 6: CopyBuiltin(&w->illuminant, kIllumD65, 100.0); return true;
    case 7: FillEqualEnergy(&w->illuminant); return true;
    case 8: CopyBuiltin(&w->illuminant, kIllumF5, 20.0); return true;
    case 9: CopyBuiltin(&w->illuminant, kIllumF8, 20.0); return true;
    case 10: CopyBuiltin(&w->illuminant, kIllumF10, 20.0); return true;
    default: return false;  // 11 (no table of ours) and above
  }
}

// Builds the observer of `kind`; false when the kind is refused.
bool BuildObserver(SpectralWeighting* w, unsigned int kind, const SpectralTable* userObserver) {
  const BuiltinTable* src = nullptr;
  switch (kind) {
    case 0:
    case 3: src = kCie1931; break;
    case 4: src = kCie1964; break;
    case 6: src = kJuddVos; break;
    case 2:
      if (userObserver == nullptr) return false;
      for (int c = 0; c < 3; ++c) {
        if (userObserver[c].count < 1) return false;
        CopyTable(&w->observer[c], userObserver[c]);
      }
      return true;
    default: return false;  // 1, 5, 7, 8 (no tables of ours) and above 8
  }
  for (int c = 0; c < 3; ++c) CopyBuiltin(&w->observer[c], src[c], 1.0);
  return true;
}

void Destroy(SpectralWeighting* w) { delete w; }

void Integrate(const SpectralWeighting* w, double xyz[3], const SpectralTable* sample) {
  xyz[0] = xyz[1] = xyz[2] = 0.0;
  if (sample == nullptr || sample->count < 2) return;
  const double step = std::trunc((sample->last - sample->first) / (sample->count - 1));
  if (!(step >= 1.0)) return;
  // One walk serves the three channels: every channel still sums its own
  // terms in wavelength order, and the illuminant and sample values are the
  // same for each.
  double sums[3] = {0.0, 0.0, 0.0};
  double norm = 0.0;
  for (double wl = sample->first; wl <= sample->last; wl += step) {
    const double s = SpectralTableValue(w->illuminant, wl);
    const double r = SpectralTableValue(*sample, wl);
    for (int c = 0; c < 3; ++c) {
      const double o = SpectralTableValue(w->observer[c], wl);
      sums[c] += s * o * r;
      if (c == 1) norm += s * o;
    }
  }
  for (int c = 0; c < 3; ++c) {
    double v;
    if (w->absolute) {
      v = sums[c] * 0.683;
    } else {
      v = norm != 0.0 ? sums[c] / norm : 0.0;
    }
    xyz[c] = v < 0.0 ? 0.0 : v;
  }
}

void IntegrateAndCopy(const SpectralWeighting* w, SpectralTable* buffer, double xyz[3],
                      const SpectralTable* sample) {
  Integrate(w, xyz, sample);
  if (buffer != nullptr && sample != nullptr) CopyTable(buffer, *sample);
}

// A spectrum the integration can walk: 2..36 samples, at least 1 nm apart.
bool UsableSpectrum(const SpectRecord& s) {
  return s.count >= 2 && s.count <= COLOURMATH_SPECTRUM_MAX && s.step >= 1;
}

}  // namespace

double SpectralTableValue(const SpectralTable& t, double wavelength) {
  const int n = t.count;
  if (n < 1) return 0.0;
  double v;
  if (n == 1 || t.last == t.first) {
    v = t.samples[0];
  } else {
    const double span = t.last - t.first;
    const double s = span / (n - 1);
    double wl = wavelength;
    const double lo = t.first < t.last ? t.first : t.last;
    const double hi = t.first < t.last ? t.last : t.first;
    if (wl < lo) wl = lo;
    if (wl > hi) wl = hi;
    const double c = (n - 1) * (wl - t.first) / span;
    int i = static_cast<int>(std::floor(c));
    if (i < 0) i = 0;
    if (i > n - 2) i = n - 2;
    if (s < 5.01) {
      const double f = c - i;
      v = (1.0 - f) * t.samples[i] + f * t.samples[i + 1];
    } else {
      const double x0 = t.first + s * (i - 1), x1 = t.first + s * i;
      const double x2 = t.first + s * (i + 1), x3 = t.first + s * (i + 2);
      const double y0 = i == 0 ? t.samples[i] : t.samples[i - 1];
      const double y1 = t.samples[i], y2 = t.samples[i + 1];
      const double y3 = i + 2 == n ? t.samples[i + 1] : t.samples[i + 2];
      const double x = wl;
      v = y0 * (x - x1) * (x - x2) * (x - x3) / ((x0 - x1) * (x0 - x2) * (x0 - x3)) +
          y1 * (x - x0) * (x - x2) * (x - x3) / ((x1 - x0) * (x1 - x2) * (x1 - x3)) +
          y2 * (x - x0) * (x - x1) * (x - x3) / ((x2 - x0) * (x2 - x1) * (x2 - x3)) +
          y3 * (x - x0) * (x - x1) * (x - x2) / ((x3 - x0) * (x3 - x1) * (x3 - x2));
    }
  }
  if (v < 0.0) v = 0.0;
  return v / t.divisor;
}

SpectralWeighting* spt_create(unsigned int illuminantType, const SpectralTable* userIlluminant,
                              unsigned int observerKind, const SpectralTable* userObserver) {
  SpectralWeighting* w = new (std::nothrow) SpectralWeighting;
  if (w == nullptr) return nullptr;
  if (!BuildIlluminant(w, illuminantType, userIlluminant) || !BuildObserver(w, observerKind, userObserver)) {
    delete w;
    return nullptr;
  }
  w->destroy = Destroy;
  w->integrate = Integrate;
  w->integrateAndCopy = IntegrateAndCopy;
  return w;
}

}  // namespace colourmath

using colourmath::SpectralTable;
using colourmath::SpectralWeighting;

int CColorMath::GetXYZfromSpectral(const SpectRecord& spectrum, ColorTriplex* xyz, unsigned int illuminant,
                                   unsigned int observer) const {
  if (xyz == nullptr) return -1;
  xyz->v[0] = xyz->v[1] = xyz->v[2] = 0.0;
  if (!colourmath::UsableSpectrum(spectrum)) return -1;
  SpectralWeighting* w = colourmath::spt_create(illuminant, nullptr, observer, nullptr);
  if (w == nullptr) return -1;
  SpectralTable sampleTable;
  SpectralTable* sample = &sampleTable;
  sample->count = spectrum.count;
  sample->first = spectrum.firstWavelength;
  sample->last = static_cast<double>(spectrum.count - 1) * spectrum.step + spectrum.firstWavelength;
  sample->divisor = 0.01;
  std::memcpy(sample->samples, spectrum.samples, sizeof(double) * static_cast<size_t>(spectrum.count));
  double out[3];
  w->integrate(w, out, sample);
  w->destroy(w);
  xyz->v[0] = out[0];
  xyz->v[1] = out[1];
  xyz->v[2] = out[2];
  return 0;
}

ColorTriplex CColorMath::GetXYZfromSpectralTriplex(const SpectRecord& spectrum) const {
  ColorTriplex xyz{{0.0, 0.0, 0.0}};
  if (GetXYZfromSpectral(spectrum, &xyz, 5, 3) != 0) xyz = ColorTriplex{{0.0, 0.0, 0.0}};
  return xyz;
}

ColorQuadruple CColorMath::GetDensityFromSpectral(long densityType, const SpectRecord& spectrum) const {
  const ColorQuadruple refused{{-1.0, 0.0, 0.0, 0.0}};
  // Types 4 and 5 have no weights of ours; above 6 is unknown.
  if (densityType < 0 || densityType > 6 || densityType == 4 || densityType == 5) return refused;
  if (spectrum.firstWavelength != 380 || spectrum.step != 10 || spectrum.count != 36) return refused;

  auto density = [](double ratio) { return ratio > 0.0 ? -std::log10(ratio) : 0.0; };
  ColorQuadruple d{{0.0, 0.0, 0.0, 0.0}};
  for (int c = 0; c < 3; ++c) {
    double weighted = 0.0, total = 0.0;
    for (int i = 0; i < 36; ++i) {
      double w;
      if (densityType == 6) {
        // Triangular bands around 620, 530 and 430 nm.
        static constexpr double kBand[7] = {0.1, 0.5, 0.8, 1.0, 0.8, 0.5, 0.1};
        static constexpr int kCentre[3] = {620, 530, 430};
        const int offset = (380 + 10 * i - kCentre[c]) / 10 + 3;
        w = offset >= 0 && offset < 7 && (380 + 10 * i - kCentre[c]) % 10 == 0 ? kBand[offset] : 0.0;
      } else {
        w = std::pow(10.0, colourmath::kStatusDensityLog[densityType][i][c]);
      }
      weighted += spectrum.samples[i] * w;
      total += w;
    }
    d.v[c] = total > 0.0 ? density(weighted / total) : 0.0;
  }
  double weighted = 0.0, total = 0.0;
  for (int i = 0; i < 36; ++i) {
    weighted += spectrum.samples[i] * colourmath::kVisualWeights[i];
    total += colourmath::kVisualWeights[i];
  }
  d.v[3] = density(weighted / total);
  return d;
}

// ---- Exports ----

extern "C" {

int GetXYZfromSPECTRAL_Ex(SpectRecord spectrum, ColorTriplex* xyz, unsigned int illuminant, unsigned int observer) {
  return theColorMath.GetXYZfromSpectral(spectrum, xyz, illuminant, observer);
}

ColorTriplex GetXYZfromSPECTRAL(SpectRecord spectrum) { return theColorMath.GetXYZfromSpectralTriplex(spectrum); }

ColorQuadruple GetDesityfromSPECTRAL(long densityType, SpectRecord spectrum) {
  return theColorMath.GetDensityFromSpectral(densityType, spectrum);
}

}  // extern "C"
