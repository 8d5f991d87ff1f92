/*
 * Keeps a spectrum as evenly spaced samples (start, step, count) and turns it into XYZ and Lab
 * under D50. Reading by wavelength goes through ValueAt, which interpolates between samples and
 * holds the end values outside them, so spectra on different grids can be combined and integrated.
 * An object owns its sample array, and an empty spectrum has a null values_ and count_ 0. Arrays
 * are allocated with nothrow, so a failed copy shows up as an empty spectrum, not as an exception.
 */
#include "norvane/ncolor/ncolorspectrum.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

double *NewSamples(unsigned count) { return new (std::nothrow) double[count]; }

// The 39 taps of the bandpass filter at 2 nm, symmetric about the centre.
const double kBandpassHalf[19] = {-0.0002, -0.0046, 0.0057,  -0.001,  -0.0083, 0.0104, 0.0006,
                                  -0.0149, 0.0196,  0.0031,  -0.0396, 0.0339,  0.0282, -0.1044,
                                  0.0562,  0.232,   -0.2397, -0.5081, 0.4286};
const double kBandpassCentre = 1.2013;

const double kD50White[3] = {0.9642, 1.0, 0.8249};

}  // namespace

CSampledSpectrum::CSampledSpectrum(unsigned start, unsigned step, unsigned count,
                                   const double *values) {
  Assign(start, step, count, values);
}

CSampledSpectrum::CSampledSpectrum(const CSampledSpectrum &other) {
  Assign(other.start_, other.step_, other.count_, other.values_);
}

CSampledSpectrum::CSampledSpectrum(const CSampledSpectrum &other, int operation, double x)
    : CSampledSpectrum(other) {
  ApplyScalar(operation, x);
}

CSampledSpectrum::CSampledSpectrum(const CSampledSpectrum &other, int operation,
                                   const CSampledSpectrum &s)
    : CSampledSpectrum(other) {
  ApplySpectrum(operation, s);
}

CSampledSpectrum::~CSampledSpectrum() { Clear(); }

CSampledSpectrum &CSampledSpectrum::operator=(const CSampledSpectrum &other) {
  if (this != &other) Assign(other.start_, other.step_, other.count_, other.values_);
  return *this;
}

// Copies before it clears, so values may point into this spectrum's own array. Null values or a
// count of 0 give an empty spectrum and true; a failed allocation also empties it, keeps the new
// start and step, and returns false.
bool CSampledSpectrum::Assign(unsigned start, unsigned step, unsigned count,
                              const double *values) {
  double *copy = nullptr;
  if (values != nullptr && count != 0) {
    copy = NewSamples(count);
    if (copy == nullptr) {
      Clear();
      start_ = start;
      step_ = step;
      return false;
    }
    std::memcpy(copy, values, sizeof(double) * count);
  }
  Clear();
  start_ = start;
  step_ = step;
  values_ = copy;
  count_ = copy ? count : 0;
  return true;
}

bool CSampledSpectrum::AssignIntegers(unsigned start, unsigned step, unsigned count,
                                      const unsigned *values) {
  if (values == nullptr || count == 0) return Assign(start, step, 0, nullptr);
  double *tmp = NewSamples(count);
  if (tmp == nullptr) {
    Assign(start, step, 0, nullptr);
    return false;
  }
  for (unsigned i = 0; i < count; ++i) tmp[i] = static_cast<double>(values[i]);
  bool ok = Assign(start, step, count, tmp);
  delete[] tmp;
  return ok;
}

void CSampledSpectrum::Clear() {
  delete[] values_;
  values_ = nullptr;
  count_ = 0;
}

bool CSampledSpectrum::operator==(const CSampledSpectrum &other) const {
  if (this == &other) return true;
  if (count_ != other.count_ || start_ != other.start_ || step_ != other.step_ || count_ == 0)
    return false;
  return std::memcmp(values_, other.values_, sizeof(double) * count_) == 0;
}

double CSampledSpectrum::ValueAt(unsigned wavelength) const {
  if (count_ == 0) return 0.0;
  if (wavelength <= start_) return values_[0];
  const unsigned long long last =
      static_cast<unsigned long long>(start_) + static_cast<unsigned long long>(count_ - 1) * step_;
  if (wavelength >= last || step_ == 0) return values_[count_ - 1];
  // Here start_ < wavelength < last, so index + 1 is a valid sample. With start 380 and step 10,
  // wavelength 384 gives index 0 and fraction 0.4.
  const unsigned offset = wavelength - start_;
  const unsigned index = offset / step_;
  const double fraction = static_cast<double>(offset % step_) / step_;
  return values_[index] + fraction * (values_[index + 1] - values_[index]);
}

// Trapezoid rule in wavelength steps of 1, with the ends counting half. From 400 to 402 the sum is
// half of 400, all of 401 and half of 402; equal ends give 0.
double CSampledSpectrum::Integrate(const WavelengthRange &range) const {
  double sum = 0.5 * ValueAt(range.low);
  for (unsigned w = range.low + 1; w <= range.high; ++w) sum += ValueAt(w);
  return sum - 0.5 * ValueAt(range.high);
}

double CSampledSpectrum::Max() const {
  double m = 0.0;
  for (unsigned i = 0; i < count_; ++i) m = std::max(m, values_[i]);
  return m;
}

void CSampledSpectrum::ApplyScalar(int operation, double x) {
  for (unsigned i = 0; i < count_; ++i) {
    switch (operation) {
      case 0: values_[i] += x; break;
      case 1: values_[i] -= x; break;
      case 2: values_[i] *= x; break;
      case 3: values_[i] *= 1.0 / x; break;
      default: return;
    }
  }
}

// Matches by wavelength, not by index: this spectrum keeps its grid and the other is interpolated
// onto it. Operations 0 to 3 add, subtract, multiply and divide, as in ApplyScalar.
void CSampledSpectrum::ApplySpectrum(int operation, const CSampledSpectrum &other) {
  if (operation < 0 || operation > 3) return;
  const CSampledSpectrum copy(other);  // `other` may be this spectrum
  for (unsigned i = 0; i < count_; ++i) {
    const double o = copy.ValueAt(start_ + i * step_);
    switch (operation) {
      case 0: values_[i] += o; break;
      case 1: values_[i] -= o; break;
      case 2: values_[i] *= o; break;
      case 3: values_[i] /= o; break;
    }
  }
}

CSampledSpectrum &CSampledSpectrum::operator*=(const CSampledSpectrum &other) {
  ApplySpectrum(2, other);
  return *this;
}

CSampledSpectrum CSampledSpectrum::SubtractFrom(double x, const CSampledSpectrum &s) {
  CSampledSpectrum r(s);
  for (unsigned i = 0; i < r.count_; ++i) r.values_[i] = x - r.values_[i];
  return r;
}

void CSampledSpectrum::Log10() {
  for (unsigned i = 0; i < count_; ++i)
    values_[i] = values_[i] <= 0.0 ? 999999999.9 : std::log10(values_[i]);
}

void CSampledSpectrum::Reverse() { std::reverse(values_, values_ + count_); }

void CSampledSpectrum::RaiseFloor(double x) {
  for (unsigned i = 0; i < count_; ++i) values_[i] = std::max(values_[i], x);
}

bool CSampledSpectrum::Resample(unsigned newStep) {
  if (count_ == 0 || newStep == 0) return false;
  if (newStep == step_) return true;
  // The 2 covers both ends and may run past the last sample: 36 samples of step 10 at a new step
  // of 5 give 350 / 5 + 2 = 72, the last of which repeats the end value.
  const unsigned long long n =
      static_cast<unsigned long long>(count_ - 1) * step_ / newStep + 2;
  if (n > (1u << 24)) return false;
  double *v = NewSamples(static_cast<unsigned>(n));
  if (v == nullptr) return false;
  for (unsigned k = 0; k < n; ++k) v[k] = ValueAt(start_ + k * newStep);
  delete[] values_;
  values_ = v;
  count_ = static_cast<unsigned>(n);
  step_ = newStep;
  return true;
}

void CSampledSpectrum::Decimate(unsigned factor) {
  if (factor == 0 || count_ == 0) return;
  // The remainder is dropped: 7 samples with factor 2 keep numbers 0, 2 and 4. Copying in place
  // works because the source index is never below the target.
  const unsigned n = count_ / factor;
  for (unsigned i = 0; i < n; ++i) values_[i] = values_[i * factor];
  if (n == 0) {
    Clear();
  } else {
    count_ = n;
  }
  step_ *= factor;
}

void CSampledSpectrum::Convolve(const WavelengthRange &range, const double *taps,
                                unsigned tapCount, unsigned tapStep) {
  // The resampling is not undone: the spectrum keeps the step tapStep, even if nothing is filtered
  // below.
  if (taps == nullptr || tapCount == 0 || !Resample(tapStep)) return;
  // The sums read this unfiltered copy, as values_ is overwritten on the way. If the copy could
  // not be allocated it is empty, and the count test stops the filter.
  const CSampledSpectrum copy(*this);
  if (copy.count_ != count_) return;
  const long half = static_cast<long>(tapCount / 2);
  const long fromLow = range.low >= start_ ? static_cast<long>((range.low - start_) / tapStep) : 0;
  const long toHigh = range.high >= start_ ? static_cast<long>((range.high - start_) / tapStep) : 0;
  const long first = std::max(fromLow, half);
  const long end = std::min(toHigh, static_cast<long>(count_) - half) - 1;
  for (long index = first; index < end; ++index) {
    double sum = 0.0;
    for (unsigned i = 0; i < tapCount; ++i) {
      const long k = index - half + static_cast<long>(i);
      if (k >= 0 && k < static_cast<long>(count_)) sum += taps[i] * copy.values_[k];
    }
    values_[index] = sum;
  }
}

void CSampledSpectrum::ApplyBandpassFilter(const WavelengthRange &range) {
  double taps[39];
  for (int i = 0; i < 19; ++i) {
    taps[i] = kBandpassHalf[i];
    taps[38 - i] = kBandpassHalf[i];
  }
  taps[19] = kBandpassCentre;
  Convolve(range, taps, 39, 2);
}

int CSampledSpectrum::Smooth7(const double *weights) {
  if (weights == nullptr || values_ == nullptr || count_ <= 6) return -1;
  double *padded = NewSamples(count_ + 6);
  if (padded == nullptr) return -1;
  // Three copies of each end value let the 7-point window run over the whole spectrum; padded[k +
  // 3] is sample k. Dividing by the total lets the weights have any nonzero sum.
  for (int i = 0; i < 3; ++i) {
    padded[i] = values_[0];
    padded[count_ + 3 + i] = values_[count_ - 1];
  }
  std::memcpy(padded + 3, values_, sizeof(double) * count_);
  double total = 0.0;
  for (int i = 0; i < 7; ++i) total += weights[i];
  for (unsigned k = 0; k < count_; ++k) {
    double sum = 0.0;
    for (int i = 0; i < 7; ++i) sum += weights[i] * padded[k + i];
    values_[k] = sum / total;
  }
  delete[] padded;
  return 0;
}

namespace {
template <typename T>
void Remap(double *values, unsigned count, unsigned start, unsigned step,
           const WavelengthRange &range, const T *table, int tableCount) {
  if (table == nullptr || tableCount <= 0) return;
  for (unsigned i = 0; i < count; ++i) {
    const unsigned long long w = start + static_cast<unsigned long long>(i) * step;
    if (w < range.low || w > range.high) continue;
    // Adding 0.5 before the cut picks the nearest entry: 12.6 becomes 13.1 and reads table[13].
    // Values outside the table take its first or last entry.
    const double v = values[i] + 0.5;
    if (v < 0.0) {
      values[i] = static_cast<double>(table[0]);
    } else if (v >= tableCount) {
      values[i] = static_cast<double>(table[tableCount - 1]);
    } else {
      values[i] = static_cast<double>(table[static_cast<int>(v)]);
    }
  }
}
}  // namespace

void CSampledSpectrum::RemapThroughTable(const WavelengthRange &range, const double *table,
                                         int tableCount) {
  Remap(values_, count_, start_, step_, range, table, tableCount);
}

void CSampledSpectrum::RemapThroughTable(const WavelengthRange &range, const int *table,
                                         int tableCount) {
  Remap(values_, count_, start_, step_, range, table, tableCount);
}

// g is this spectrum's share, for low below high. Where the other is at or below low, it is f / (f
// + 1), so half for f = 1; it grows towards 1 as the other nears high, and from high on the sample
// stays as it is. With f = 1, low 0, high 1 and o = 0.5, g is 0.75. Samples pair up by index, and
// only the counts are compared.
void CSampledSpectrum::BlendToward(const CSampledSpectrum &other, double f, double low,
                                   double high) {
  if (!(f > 0.0) || other.count_ != count_ || high == low) return;
  for (unsigned i = 0; i < count_; ++i) {
    const double o = other.values_[i];
    if (!(o < high)) continue;
    const double e = std::min(1.0, (o - low) / (high - low));
    const double g = (f + std::max(e, 0.0)) / (f + 1.0);
    values_[i] = values_[i] * g + o * (1.0 - g);
  }
}

double CSampledSpectrum::Rms() const {
  if (count_ == 0) return 0.0;
  double sum = 0.0;
  for (unsigned i = 0; i < count_; ++i) sum += values_[i] * values_[i];
  return std::sqrt(sum / count_);
}

double CSampledSpectrum::PeakCentre() {
  if (count_ == 0) return 0.0;
  // ValueAt depends on step_, so the raised step is in force for the whole search and must be put
  // back before any return.
  const unsigned saved = step_;
  step_ = std::max(step_, 20u);
  const unsigned lo = start_;
  const unsigned hi = start_ + step_ * count_;
  unsigned peak = lo;
  double best = ValueAt(lo);
  for (unsigned w = lo + 1; w < hi; ++w) {
    const double v = ValueAt(w);
    if (v > best) {
      best = v;
      peak = w;
    }
  }
  const double half = best / 2.0;
  unsigned down = peak;
  while (down > lo && ValueAt(down - 1) > half) --down;
  unsigned up = peak;
  while (up + 1 < hi && ValueAt(up + 1) > half) ++up;
  step_ = saved;
  return ((down + up) / 2.0) / static_cast<double>(hi - lo);
}

// A null buffer only asks for the size; otherwise the buffer needs 12 bytes plus 8 for each
// sample. Numbers are written in the machine's own byte order.
size_t CSampledSpectrum::Serialize(uint8_t *buffer) const {
  if (buffer != nullptr) {
    std::memcpy(buffer, &count_, 4);
    std::memcpy(buffer + 4, &start_, 4);
    std::memcpy(buffer + 8, &step_, 4);
    if (count_ != 0) std::memcpy(buffer + 12, values_, sizeof(double) * count_);
  }
  return 12 + 8 * static_cast<size_t>(count_);
}

size_t CSampledSpectrum::Deserialize(const uint8_t *buffer, size_t size) {
  if (buffer == nullptr || size < 12) return 0;
  unsigned count, start, step;
  std::memcpy(&count, buffer, 4);
  std::memcpy(&start, buffer + 4, 4);
  std::memcpy(&step, buffer + 8, 4);
  // Dividing the remaining size, instead of multiplying the count, cannot overflow. The object
  // changes only after the checks and the allocation have passed, and 0 means failure, as success
  // returns at least 12.
  if ((size - 12) / 8 < count) return 0;
  double *v = nullptr;
  if (count != 0) {
    v = NewSamples(count);
    if (v == nullptr) return 0;
    std::memcpy(v, buffer + 12, sizeof(double) * count);
  }
  Clear();
  values_ = v;
  count_ = count;
  start_ = start;
  step_ = step;
  return 12 + 8 * static_cast<size_t>(count);
}

bool CSampledSpectrum::SetToZero() {
  if (count_ == 0) return false;
  std::fill(values_, values_ + count_, 0.0);
  return true;
}

// Returns 0 and leaves xyz untouched when there is no illuminant or the norm is 0.
int CSampledSpectrum::ToXYZ(double xyz[3]) const {
  CSampledSpectrum *illuminant = ncolorStandardIlluminant(2);
  if (illuminant == nullptr) return 0;
  if (illuminant->Step() > 5) illuminant->Resample(5);
  CSampledSpectrum x(360, 5, 95, ncolortables::kCmfX);
  CSampledSpectrum y(360, 5, 95, ncolortables::kCmfY);
  CSampledSpectrum z(360, 5, 95, ncolortables::kCmfZ);
  CSampledSpectrum lit(*this);
  lit *= *illuminant;
  *illuminant *= y;
  // The norm needs y unweighted, so the illuminant had to take it before y is multiplied by the
  // lit spectrum here.
  x *= lit;
  y *= lit;
  z *= lit;
  const WavelengthRange range(360, 830);
  // Dividing by the illuminant's own Y makes the result relative: a reflectance of 1 throughout
  // gives a Y of about 1.
  const double norm = illuminant->Integrate(range);
  delete illuminant;
  if (norm == 0.0) return 0;
  const double k = 1.0 / norm;
  xyz[0] = k * x.Integrate(range);
  xyz[1] = k * y.Integrate(range);
  xyz[2] = k * z.Integrate(range);
  return 1;
}

int CSampledSpectrum::ToLab(double lab[3]) const {
  double xyz[3];
  if (!ToXYZ(xyz)) return 0;
  ncolorXYZToLab(xyz, lab, kD50White);
  return 1;
}

// The caller deletes the result, which is null for an unknown type. Tables of 107 samples run from
// 300 to 300 + 106 * 5 = 830.
CSampledSpectrum *ncolorStandardIlluminant(int type) {
  switch (type) {
    case 1: return new (std::nothrow) CSampledSpectrum(300, 5, 107, ncolortables::kIlluminantA);
    case 2: return new (std::nothrow) CSampledSpectrum(300, 5, 107, ncolortables::kIlluminantD50);
    case 3: return ncolorDaylightSpectrum(5500);
    case 4: return new (std::nothrow) CSampledSpectrum(300, 5, 107, ncolortables::kIlluminantD65);
    case 5: return ncolorDaylightSpectrum(7500);
    case 9: {
      // Two equal samples are enough for a flat spectrum, as ValueAt returns 1 between and outside
      // them.
      const double ones[2] = {1.0, 1.0};
      return new (std::nothrow) CSampledSpectrum(300, 600, 2, ones);
    }
    default: return nullptr;
  }
}

CSampledSpectrum *ncolorDaylightSpectrum(double temperature) {
  // The range tests below see the scaled temperature: 5500 becomes about 5503.06. A scaled value
  // below 4000 or from 25000 on gives null.
  const double t = temperature * 1.4388 / 1.438;
  double x;
  if (t >= 4000.0 && t < 7000.0) {
    x = -4.607e9 / (t * t * t) + 2.9678e6 / (t * t) + 99.11 / t + 0.244063;
  } else if (t >= 7000.0 && t < 25000.0) {
    x = -2.0064e9 / (t * t * t) + 1.9018e6 / (t * t) + 247.48 / t + 0.23704;
  } else {
    return nullptr;
  }
  const double y = -3.0 * x * x + 2.87 * x - 0.275;
  const double d = 0.0241 + 0.2562 * x - 0.7341 * y;
  const double m1 = (-1.3515 - 1.7703 * x + 5.9114 * y) / d;
  const double m2 = (0.03 - 31.4424 * x + 30.0717 * y) / d;
  double samples[107];
  for (int i = 0; i < 107; ++i) {
    const double *b = ncolortables::kDaylightBasis + 3 * i;
    samples[i] = b[0] + m1 * b[1] + m2 * b[2];
  }
  return new (std::nothrow) CSampledSpectrum(300, 5, 107, samples);
}

void ncolorXYZToLab(const double xyz[3], double lab[3], const double white[3]) {
  auto f = [](double u) { return u > 0.008856 ? std::pow(u, 0.33333333333333) : 7.787 * u + 0.1379310344828; };
  const double t = xyz[1] / white[1];
  // Near black a straight line replaces the cube root, which would drive L to -16 at zero. Both
  // branches give about 8 at the limit 0.008856. A colour equal to the white has t = 1 and gives
  // 100, 0, 0.
  lab[0] = t <= 0.008856 ? 903.29 * t : 116.0 * std::pow(t, 0.33333333333333) - 16.0;
  const double fx = f(xyz[0] / white[0]);
  const double fy = f(t);
  const double fz = f(xyz[2] / white[2]);
  lab[1] = 500.0 * (fx - fy);
  lab[2] = 200.0 * (fy - fz);
}
