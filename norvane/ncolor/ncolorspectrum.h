#pragma once

// Sampled spectra of the N-colour builder: reflectance or power samples at
// equal wavelength steps, with interpolation, arithmetic, filters and
// colorimetry against the built-in CIE tables.

#include <stddef.h>
#include <stdint.h>

struct WavelengthRange {
  WavelengthRange(unsigned a, unsigned b) : low(a < b ? a : b), high(a < b ? b : a) {}
  unsigned Span() const { return high - low; }
  unsigned low;
  unsigned high;
};

class CSampledSpectrum {
 public:
  CSampledSpectrum() = default;
  CSampledSpectrum(unsigned start, unsigned step, unsigned count, const double *values);
  CSampledSpectrum(const CSampledSpectrum &other);
  // A copy of `other` with ApplyScalar / ApplySpectrum applied.
  CSampledSpectrum(const CSampledSpectrum &other, int operation, double x);
  CSampledSpectrum(const CSampledSpectrum &other, int operation, const CSampledSpectrum &s);
  ~CSampledSpectrum();
  CSampledSpectrum &operator=(const CSampledSpectrum &other);

  // False when the array cannot be allocated (the spectrum is then empty).
  bool Assign(unsigned start, unsigned step, unsigned count, const double *values);
  bool AssignIntegers(unsigned start, unsigned step, unsigned count, const unsigned *values);
  void Clear();

  unsigned Count() const { return count_; }
  unsigned Start() const { return start_; }
  unsigned Step() const { return step_; }
  const double *Values() const { return values_; }
  double operator[](unsigned index) const { return index < count_ ? values_[index] : 0.0; }
  bool operator==(const CSampledSpectrum &other) const;
  bool operator!=(const CSampledSpectrum &other) const { return !(*this == other); }

  double ValueAt(unsigned wavelength) const;
  double Integrate(const WavelengthRange &range) const;
  double Max() const;
  // operation 0 add, 1 subtract, 2 multiply, 3 multiply by 1/x (divide).
  void ApplyScalar(int operation, double x);
  void ApplySpectrum(int operation, const CSampledSpectrum &other);
  CSampledSpectrum &operator*=(const CSampledSpectrum &other);
  static CSampledSpectrum SubtractFrom(double x, const CSampledSpectrum &s);
  void Log10();
  void Reverse();
  void RaiseFloor(double x);
  bool Resample(unsigned newStep);
  void Decimate(unsigned factor);
  void Convolve(const WavelengthRange &range, const double *taps, unsigned tapCount,
                unsigned tapStep);
  void ApplyBandpassFilter(const WavelengthRange &range);
  int Smooth7(const double *weights);
  void RemapThroughTable(const WavelengthRange &range, const double *table, int tableCount);
  void RemapThroughTable(const WavelengthRange &range, const int *table, int tableCount);
  void BlendToward(const CSampledSpectrum &other, double f, double low, double high);
  double Rms() const;
  double PeakCentre();
  size_t Serialize(uint8_t *buffer) const;
  // Bytes consumed, 0 when the buffer is too short (size) or the samples
  // cannot be allocated.
  size_t Deserialize(const uint8_t *buffer, size_t size);
  bool SetToZero();
  int ToXYZ(double xyz[3]) const;
  int ToLab(double lab[3]) const;

 private:
  unsigned count_ = 0;
  unsigned start_ = 0;
  unsigned step_ = 0;
  double *values_ = nullptr;
};

// Types: 1 A, 2 D50, 3 daylight 5500 K, 4 D65, 5 daylight 7500 K, 9 equal
// energy; any other type gives null. The caller deletes the result.
CSampledSpectrum *ncolorStandardIlluminant(int type);
// CIE daylight by correlated colour temperature (K); null outside 4000..25000 K.
CSampledSpectrum *ncolorDaylightSpectrum(double temperature);
void ncolorXYZToLab(const double xyz[3], double lab[3], const double white[3]);

namespace ncolortables {
extern const double kIlluminantA[107];
extern const double kIlluminantD50[107];
extern const double kIlluminantD65[107];
extern const double kDaylightBasis[321];
extern const double kCmfX[95];
extern const double kCmfY[95];
extern const double kCmfZ[95];
}  // namespace ncolortables
