/*
 * Checks the sampled-spectrum class and its colour helpers against values that can be worked out
 * by hand. The tests build short spectra from a start wavelength, a step and a sample array, apply
 * one operation, and compare single samples, or whole spectra through operator==. The early tests
 * go from reflectance to XYZ and Lab and look at illuminants; the later ones cover interpolation,
 * arithmetic, serialisation, smoothing and in-place edits. No fixture or shared state links the
 * tests, so their order does not matter. Operations that modify a spectrum mostly run on a copy,
 * which keeps the source usable as the reference.
 */
#include <cmath>
#include <memory>

#include "tests/norvane/ncolor/ncolortest.h"

namespace {

// The defaults cover 380 to 730 nm (380 + 35 * 10). The local vector dies on return, so this
// helper relies on the constructor copying the samples.
std::unique_ptr<CSampledSpectrum> Flat(double v, unsigned start = 380, unsigned step = 10,
                                       unsigned count = 36) {
  std::vector<double> s(count, v);
  return std::make_unique<CSampledSpectrum>(start, step, count, s.data());
}

TEST(NColorSpectrum, PerfectReflectorIsTheD50White) {
  double xyz[3], lab[3];
  ASSERT_EQ(Flat(1.0)->ToXYZ(xyz), 1);
  // Y is on a scale where the perfect reflector gives 1, not 100, while L* below runs to 100.
  EXPECT_NEAR(xyz[1], 1.0, 1e-3);
  EXPECT_NEAR(xyz[0], 0.9642, 1e-3);
  EXPECT_NEAR(xyz[2], 0.8249, 1e-3);
  ASSERT_EQ(Flat(1.0)->ToLab(lab), 1);
  EXPECT_NEAR(lab[0], 100.0, 1e-3);
  // The tabulated D50 (two decimals) is not exactly the ICC white: a*, b* off by < 0.03.
  EXPECT_NEAR(lab[1], 0.0, 0.03);
  EXPECT_NEAR(lab[2], 0.0, 0.03);
  // Half the reflectance halves Y.
  ASSERT_EQ(Flat(0.5)->ToXYZ(xyz), 1);
  EXPECT_NEAR(xyz[1], 0.5, 1e-3);
}

TEST(NColorSpectrum, DaylightAndIlluminants) {
  // The factory hands over ownership, hence the unique_ptr; a temperature out of range gives null,
  // so test the pointer before using it.
  std::unique_ptr<CSampledSpectrum> d(ncolorDaylightSpectrum(5000));
  ASSERT_NE(d, nullptr);
  EXPECT_NEAR(d->ValueAt(560), 100.0, 0.01);
  EXPECT_EQ(d->Count(), 107u);
  // Outside 4000..25000 K (after the correction) there is none.
  EXPECT_EQ(ncolorDaylightSpectrum(3900), nullptr);
  EXPECT_EQ(ncolorDaylightSpectrum(26000), nullptr);

  for (int type : {0, 6, 7, 8, 10, -1}) EXPECT_EQ(ncolorStandardIlluminant(type), nullptr) << type;
  std::unique_ptr<CSampledSpectrum> d50(ncolorStandardIlluminant(2));
  ASSERT_NE(d50, nullptr);
  EXPECT_EQ(d50->Start(), 300u);
  EXPECT_EQ(d50->Step(), 5u);
  EXPECT_DOUBLE_EQ((*d50)[0], 0.02);
  EXPECT_DOUBLE_EQ((*d50)[1], 1.03);
  EXPECT_DOUBLE_EQ((*d50)[2], 2.05);
  // Wavelength 380 is a stored sample, index (380 - 300) / 5 = 16, so no interpolation enters and
  // exact comparison is fair.
  EXPECT_DOUBLE_EQ(d50->ValueAt(380), 24.49);
  std::unique_ptr<CSampledSpectrum> a(ncolorStandardIlluminant(1));
  EXPECT_NEAR(a->ValueAt(560), 100.0, 1e-6);
  std::unique_ptr<CSampledSpectrum> e(ncolorStandardIlluminant(9));
  EXPECT_EQ(e->Count(), 2u);
  EXPECT_EQ(e->Step(), 600u);
  EXPECT_DOUBLE_EQ(e->ValueAt(555), 1.0);
  // 5500 K and 7500 K daylight are the daylight series.
  std::unique_ptr<CSampledSpectrum> d55(ncolorStandardIlluminant(3)), d55b(ncolorDaylightSpectrum(5500));
  EXPECT_TRUE(*d55 == *d55b);
}

TEST(NColorSpectrum, ValueAtResampleAndIntegrate) {
  std::vector<double> v(36);
  // Samples run 1, 3, 5 up to 71 at 730 nm. Being linear, they make interpolated values exact: 385
  // nm lies between 1 and 3 and gives 2.
  for (int i = 0; i < 36; ++i) v[i] = i * 2.0 + 1.0;
  CSampledSpectrum s(380, 10, 36, v.data());
  EXPECT_DOUBLE_EQ(s.ValueAt(300), 1.0);  // below the range: first sample
  EXPECT_DOUBLE_EQ(s.ValueAt(380), 1.0);
  EXPECT_DOUBLE_EQ(s.ValueAt(385), 2.0);  // half way
  EXPECT_DOUBLE_EQ(s.ValueAt(731), 71.0);  // beyond: last sample
  EXPECT_DOUBLE_EQ(s.ValueAt(9000), 71.0);
  EXPECT_DOUBLE_EQ(CSampledSpectrum().ValueAt(500), 0.0);

  CSampledSpectrum r(s);
  ASSERT_TRUE(r.Resample(5));
  // Halving the step doubles the count, 36 to 72, so the last sample sits at 380 + 71 * 5 = 735
  // nm. That is past the source's end at 730, and it therefore holds the clamped last value, 71.
  EXPECT_EQ(r.Count(), 72u);
  EXPECT_EQ(r.Step(), 5u);
  EXPECT_DOUBLE_EQ(r[71], s.ValueAt(730));
  EXPECT_DOUBLE_EQ(r[1], 2.0);
  EXPECT_FALSE(CSampledSpectrum().Resample(5));

  // Trapezoid over whole nm of a linear function is exact.
  EXPECT_NEAR(s.Integrate(WavelengthRange(480, 400)), (s.ValueAt(400) + s.ValueAt(480)) / 2 * 80, 1e-9);
}

TEST(NColorSpectrum, ArithmeticCopiesAndSerialisation) {
  const double v[4] = {1.0, -2.0, 4.0, 0.0};
  CSampledSpectrum s(400, 10, 4, v);
  CSampledSpectrum copy(s);
  copy.ApplyScalar(2, 3.0);
  EXPECT_DOUBLE_EQ(s[2], 4.0);  // deep copy
  EXPECT_DOUBLE_EQ(copy[2], 12.0);
  copy = copy;
  EXPECT_DOUBLE_EQ(copy[2], 12.0);
  // Operation 2 multiplies and 3 divides. The samples 3, -6, 12, 0 divided by 3 return exactly to
  // those of s, so operator== can be used.
  CSampledSpectrum divided(copy, 3, 3.0);
  EXPECT_TRUE(divided == s);
  CSampledSpectrum squared(s, 2, s);
  EXPECT_DOUBLE_EQ(squared[1], 4.0);
  EXPECT_DOUBLE_EQ(s.Max(), 4.0);
  const double negative[2] = {-1.0, -3.0};
  // With no positive sample the maximum is reported as 0, not as the largest negative value.
  EXPECT_DOUBLE_EQ(CSampledSpectrum(400, 10, 2, negative).Max(), 0.0);
  EXPECT_FALSE(CSampledSpectrum() == CSampledSpectrum());  // empty spectra are never equal

  CSampledSpectrum logs(s);
  logs.Log10();
  // The logarithm of -2 does not exist; a large marker value is stored there instead of NaN.
  EXPECT_DOUBLE_EQ(logs[1], 999999999.9);
  EXPECT_DOUBLE_EQ(logs[2], std::log10(4.0));

  // A null destination only asks for the size, here 12 + 8 * 4 = 44 bytes; the second call then
  // writes into a buffer of that length.
  std::vector<uint8_t> buffer(s.Serialize(nullptr));
  EXPECT_EQ(buffer.size(), 12u + 8u * 4u);
  s.Serialize(buffer.data());
  CSampledSpectrum back;
  EXPECT_EQ(back.Deserialize(buffer.data(), buffer.size()), buffer.size());
  EXPECT_TRUE(back == s);
  // One byte short returns 0 and must leave the earlier contents of the target intact, which the
  // next check confirms.
  EXPECT_EQ(back.Deserialize(buffer.data(), buffer.size() - 1), 0u);  // truncated: refused
  EXPECT_TRUE(back == s);
}

TEST(NColorSpectrum, Smooth7AndXYZToLab) {
  const double w[7] = {1, 1, 1, 1, 1, 1, 1};
  std::vector<double> v(10, 2.0);
  v[5] = 9.0;
  CSampledSpectrum s(380, 10, 10, v.data());
  ASSERT_EQ(s.Smooth7(w), 0);
  // The weighted sum is divided by the sum of the weights: (12 + 9) / 7 = 3. Sample 0 stays 2
  // because the spike at index 5 is outside its window.
  EXPECT_DOUBLE_EQ(s[5], (6 * 2.0 + 9.0) / 7);
  EXPECT_DOUBLE_EQ(s[0], 2.0);
  CSampledSpectrum shortOne(380, 10, 6, v.data());
  EXPECT_EQ(shortOne.Smooth7(w), -1);
  EXPECT_EQ(s.Smooth7(nullptr), -1);

  const double white[3] = {0.9642, 1.0, 0.8249};
  double lab[3];
  ncolorXYZToLab(white, lab, white);
  EXPECT_NEAR(lab[0], 100.0, 1e-9);
  const double dark[3] = {0.004, 0.004, 0.004};
  ncolorXYZToLab(dark, lab, white);
  EXPECT_NEAR(lab[0], 903.29 * 0.004, 1e-9);  // the linear part below 0.008856
}

}  // namespace

namespace {

// Each lambda captures nothing, so it converts to a plain function pointer, and it returns a new
// spectrum. s stays const, so every case starts from the same six samples.
TEST(NColorSpectrum, SampleOperations) {
  const double v[6] = {4, 1, 9, 0.5, 2, 6};
  const CSampledSpectrum s(400, 10, 6, v);
  struct Case {
    const char *name;
    CSampledSpectrum (*apply)(const CSampledSpectrum &);
    std::vector<double> want;
    unsigned step;
  } cases[] = {
      {"reverse", [](const CSampledSpectrum &x) { CSampledSpectrum r(x); r.Reverse(); return r; },
       {6, 2, 0.5, 9, 1, 4}, 10},
      {"raise floor", [](const CSampledSpectrum &x) { CSampledSpectrum r(x); r.RaiseFloor(2); return r; },
       {4, 2, 9, 2, 2, 6}, 10},
      {"decimate", [](const CSampledSpectrum &x) { CSampledSpectrum r(x); r.Decimate(2); return r; },
       {4, 9, 2}, 20},
      {"subtract from", [](const CSampledSpectrum &x) { return CSampledSpectrum::SubtractFrom(10, x); },
       {6, 9, 1, 9.5, 8, 4}, 10},
      {"remap", [](const CSampledSpectrum &x) {
         CSampledSpectrum r(x);
         const double table[5] = {10, 11, 12, 13, 14};
         // The sample value picks the table entry, rounded and held to the last index: 1 gives 11,
         // 9 gives 14, 0.5 rounds up to entry 1 and gives 11, 2 gives 12.
         r.RemapThroughTable(WavelengthRange(410, 440), table, 5);  // samples 1..4 only
         return r;
       }, {4, 11, 14, 11, 12, 6}, 10},
      {"add scalar", [](const CSampledSpectrum &x) { return CSampledSpectrum(x, 0, 1.0); },
       {5, 2, 10, 1.5, 3, 7}, 10},
      {"unknown operation", [](const CSampledSpectrum &x) { return CSampledSpectrum(x, 7, 1.0); },
       {4, 1, 9, 0.5, 2, 6}, 10},
  };
  for (const Case &c : cases) {
    const CSampledSpectrum r = c.apply(s);
    ASSERT_EQ(r.Count(), c.want.size()) << c.name;
    EXPECT_EQ(r.Step(), c.step) << c.name;
    for (unsigned i = 0; i < r.Count(); ++i) EXPECT_DOUBLE_EQ(r[i], c.want[i]) << c.name << " " << i;
  }
  EXPECT_DOUBLE_EQ(s.Rms(), std::sqrt((16 + 1 + 81 + 0.25 + 4 + 36) / 6.0));
  CSampledSpectrum zero(s);
  EXPECT_TRUE(zero.SetToZero());
  EXPECT_DOUBLE_EQ(zero.Max(), 0.0);
  EXPECT_FALSE(CSampledSpectrum().SetToZero());

  // Blend toward another spectrum: only where it lies below `high`.
  const double o[6] = {0, 0, 20, 0, 0, 0};
  CSampledSpectrum blended(s);
  blended.BlendToward(CSampledSpectrum(400, 10, 6, o), 1.0, 0.0, 10.0);
  EXPECT_DOUBLE_EQ(blended[0], 4 * 0.5);  // e = 0: g = 1/2
  EXPECT_DOUBLE_EQ(blended[2], 9.0);      // 20 is not below 10: unchanged

  // A single centre tap at the spectrum's own step leaves the samples.
  CSampledSpectrum convolved(s);
  const double tap[1] = {1.0};
  convolved.Convolve(WavelengthRange(400, 450), tap, 1, 10);
  EXPECT_TRUE(convolved == s);
  // Inside the range a flat spectrum is scaled by the taps' sum (0.9963); outside it stays.
  std::vector<double> flat(36, 0.5);
  CSampledSpectrum bp(380, 10, 36, flat.data());
  bp.ApplyBandpassFilter(WavelengthRange(400, 700));
  // The filter leaves the spectrum on a 2 nm grid, so old sample indices no longer fit; the checks
  // below read by wavelength.
  EXPECT_EQ(bp.Step(), 2u);
  EXPECT_NEAR(bp.ValueAt(550), 0.5 * 0.9963, 1e-9);
  EXPECT_DOUBLE_EQ(bp.ValueAt(390), 0.5);

  // Peak centre: the mid-point (nm) of the bump's half-maximum ends over the
  // span of the search range, 400 .. 400 + 20 * 21 nm.
  std::vector<double> bump(21, 0.0);
  // Samples 8 to 12 lie at 560 to 640 nm, so the middle is 600 nm. The result is that wavelength
  // divided by 420, about 1.43, and the tolerance is one sample step on the same scale.
  for (int i = 8; i <= 12; ++i) bump[i] = 1.0;
  CSampledSpectrum peak(400, 20, 21, bump.data());
  EXPECT_NEAR(peak.PeakCentre(), 600.0 / 420.0, 20.0 / 420.0);
  EXPECT_EQ(peak.Step(), 20u);
}

}  // namespace
