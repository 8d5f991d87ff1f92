// The spectral weighting object: table interpolation and caller tables.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "colour-math/spectral_weighting.h"

namespace {

using colourmath::SpectralTable;
using colourmath::SpectralTableValue;

std::unique_ptr<SpectralTable> Table(int count, double first, double last, double (*f)(double), double divisor = 1) {
  auto t = std::make_unique<SpectralTable>();
  t->count = count;
  t->first = first;
  t->last = last;
  t->divisor = divisor;
  for (int i = 0; i < count; ++i) t->samples[i] = f(first + (last - first) * i / (count - 1));
  return t;
}

double Cubic(double x) {
  const double u = (x - 400.0) / 100.0;
  return 2.0 + u - 0.5 * u * u + 0.25 * u * u * u;
}

TEST(SpectralWeighting, TableValueInterpolation) {
  // 10 nm spacing: cubic Lagrange, exact for a cubic away from the ends.
  const auto cubic = Table(31, 400, 700, Cubic);
  for (double wl : {415.0, 433.3, 500.0, 612.5, 675.0}) EXPECT_NEAR(Cubic(wl), SpectralTableValue(*cubic, wl), 1e-12) << wl;
  // First interval: the missing node before the table repeats sample 0.
  {
    const double x = 405, x0 = 390, x1 = 400, x2 = 410, x3 = 420;
    const double y0 = Cubic(400), y1 = Cubic(400), y2 = Cubic(410), y3 = Cubic(420);
    const double expect = y0 * (x - x1) * (x - x2) * (x - x3) / ((x0 - x1) * (x0 - x2) * (x0 - x3)) +
                          y1 * (x - x0) * (x - x2) * (x - x3) / ((x1 - x0) * (x1 - x2) * (x1 - x3)) +
                          y2 * (x - x0) * (x - x1) * (x - x3) / ((x2 - x0) * (x2 - x1) * (x2 - x3)) +
                          y3 * (x - x0) * (x - x1) * (x - x2) / ((x3 - x0) * (x3 - x1) * (x3 - x2));
    EXPECT_NEAR(expect, SpectralTableValue(*cubic, 405), 1e-12);
  }
  // Last interval: the missing node after the table repeats the last sample.
  {
    const double x = 695, x0 = 680, x1 = 690, x2 = 700, x3 = 710;
    const double y0 = Cubic(680), y1 = Cubic(690), y2 = Cubic(700), y3 = Cubic(700);
    const double expect = y0 * (x - x1) * (x - x2) * (x - x3) / ((x0 - x1) * (x0 - x2) * (x0 - x3)) +
                          y1 * (x - x0) * (x - x2) * (x - x3) / ((x1 - x0) * (x1 - x2) * (x1 - x3)) +
                          y2 * (x - x0) * (x - x1) * (x - x3) / ((x2 - x0) * (x2 - x1) * (x2 - x3)) +
                          y3 * (x - x0) * (x - x1) * (x - x2) / ((x3 - x0) * (x3 - x1) * (x3 - x2));
    EXPECT_NEAR(expect, SpectralTableValue(*cubic, 695), 1e-12);
    EXPECT_GT(std::fabs(expect - Cubic(695)), 1e-6);  // the end rule is visible
  }
  // Below 5.01 nm: linear, so a cubic is not reproduced between samples.
  const auto fine = Table(61, 400, 700, Cubic);
  const double lin = 0.5 * (Cubic(500) + Cubic(505));
  EXPECT_NEAR(lin, SpectralTableValue(*fine, 502.5), 1e-12);
  // Clamped to the ends; negative values become 0; divisor applied last.
  EXPECT_NEAR(Cubic(400), SpectralTableValue(*cubic, 300), 1e-12);
  EXPECT_NEAR(Cubic(700), SpectralTableValue(*cubic, 900), 1e-12);
  const auto negative = Table(4, 400, 430, [](double) { return -2.0; });
  EXPECT_EQ(0.0, SpectralTableValue(*negative, 415));
  const auto scaled = Table(31, 400, 700, Cubic, 0.01);
  EXPECT_NEAR(100.0 * Cubic(500), SpectralTableValue(*scaled, 500), 1e-9);
}

TEST(SpectralWeighting, CallerTablesAndCopy) {
  // Equal-energy caller illuminant and a caller observer with only y-bar = 1:
  // Y = 100 for the white, X = Z = 0.
  const auto illum = Table(2, 380, 730, [](double) { return 1.0; });
  SpectralTable observer[3];
  for (int c = 0; c < 3; ++c) {
    observer[c].count = 2;
    observer[c].first = 380;
    observer[c].last = 730;
    observer[c].divisor = 1;
    observer[c].samples[0] = observer[c].samples[1] = c == 1 ? 1.0 : 0.0;
  }
  colourmath::SpectralWeighting* w = colourmath::spt_create(2, illum.get(), 2, observer);
  ASSERT_NE(nullptr, w);
  const auto sample = Table(36, 380, 730, [](double) { return 0.4; }, 0.01);
  auto copy = std::make_unique<SpectralTable>();
  double xyz[3] = {-1, -1, -1};
  w->integrateAndCopy(w, copy.get(), xyz, sample.get());
  EXPECT_NEAR(0.0, xyz[0], 1e-12);
  EXPECT_NEAR(40.0, xyz[1], 1e-9);
  EXPECT_NEAR(0.0, xyz[2], 1e-12);
  EXPECT_EQ(36, copy->count);
  EXPECT_EQ(0.4, copy->samples[35]);
  w->destroy(w);

  EXPECT_EQ(nullptr, colourmath::spt_create(2, nullptr, 3, nullptr));
  EXPECT_EQ(nullptr, colourmath::spt_create(5, nullptr, 2, nullptr));
}

}  // namespace
