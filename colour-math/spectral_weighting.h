// The spectral weighting object: one illuminant and one observer, copied
// from the built-in tables (or the caller's), used to integrate sampled
// reflectance spectra into XYZ.
#pragma once

namespace colourmath {

constexpr int kSpectralTableMax = 601;

// One sampled function of wavelength, evenly spaced from first to last nm.
struct SpectralTable {
  int count;       // at most 601
  double first;    // nm
  double last;     // nm
  double divisor;  // every interpolated value is divided by it
  double samples[kSpectralTableMax];
};

struct SpectralWeighting {
  SpectralTable illuminant;
  bool absolute;  // scale by 0.683 instead of normalising to Y = 100
  SpectralTable observer[3];
  void (*destroy)(SpectralWeighting* self);
  void (*integrate)(const SpectralWeighting* self, double xyz[3], const SpectralTable* sample);
  void (*integrateAndCopy)(const SpectralWeighting* self, SpectralTable* buffer, double xyz[3],
                           const SpectralTable* sample);
};

// Value of a table at a wavelength: clamped to the table's range, linear
// between samples closer than 5.01 nm, cubic Lagrange otherwise; negative
// values become 0; divided by the table's divisor.
double SpectralTableValue(const SpectralTable& table, double wavelength);

// A new weighting object for an illuminant type and observer kind (the
// caller's tables only for type 2 / kind 2, observer as three tables), or
// null when the type or kind is refused or memory runs out.
SpectralWeighting* spt_create(unsigned int illuminantType, const SpectralTable* userIlluminant,
                              unsigned int observerKind, const SpectralTable* userObserver);

}  // namespace colourmath
