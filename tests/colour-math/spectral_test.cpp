// Tristimulus integration of spectra and densities.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "colour-math/colourmath.h"
#include "colour-math/spectral_tables.h"

namespace {

SpectRecord Flat(double value, int first = 380, int step = 10, int count = 36) {
  SpectRecord s{};
  for (double& v : s.samples) v = value;
  s.firstWavelength = first;
  s.step = step;
  s.count = count;
  return s;
}

TEST(ColourMathSpectra, PerfectWhiteUnderD50IsTheD50White) {
  const ColorTriplex xyz = GetXYZfromSPECTRAL(Flat(1.0));
  EXPECT_NEAR(100.0, xyz.v[1], 1e-9);
  EXPECT_NEAR(96.422, xyz.v[0], 0.5);
  EXPECT_NEAR(82.521, xyz.v[2], 0.5);
  // Reflectance scales linearly.
  const ColorTriplex half = GetXYZfromSPECTRAL(Flat(0.5));
  EXPECT_NEAR(xyz.v[0] / 2, half.v[0], 1e-9);
  EXPECT_NEAR(50.0, half.v[1], 1e-9);
  EXPECT_NEAR(xyz.v[2] / 2, half.v[2], 1e-9);
}

// Every accepted illuminant and observer normalises the perfect white to
// Y = 100, and the standard whites come out where the CIE puts them.
TEST(ColourMathSpectra, WhitesOfTheBuiltInTables) {
  const struct {
    unsigned int illuminant, observer;
    double X, Z, tolerance;  // tolerance < 0: only Y is checked
  } cases[] = {
      {0, 0, 96.422, 82.521, 0.5},  {5, 3, 96.422, 82.521, 0.5}, {3, 3, 109.85, 35.58, 0.5},
      {4, 3, 98.07, 118.23, 0.5},   {6, 3, 95.047, 108.883, 0.5}, {6, 4, 94.811, 107.304, 0.5},
      {7, 3, 100.0, 100.0, 1.5},    {8, 3, 0, 0, -1},             {9, 3, 0, 0, -1},
      {10, 3, 0, 0, -1},            {5, 6, 0, 0, -1},             {5, 4, 96.720, 81.427, 0.5},
  };
  for (const auto& c : cases) {
    ColorTriplex xyz{{-1, -1, -1}};
    ASSERT_EQ(0, GetXYZfromSPECTRAL_Ex(Flat(1.0), &xyz, c.illuminant, c.observer))
        << c.illuminant << "/" << c.observer;
    EXPECT_NEAR(100.0, xyz.v[1], 1e-9) << c.illuminant << "/" << c.observer;
    if (c.tolerance > 0) {
      EXPECT_NEAR(c.X, xyz.v[0], c.tolerance) << c.illuminant << "/" << c.observer;
      EXPECT_NEAR(c.Z, xyz.v[2], c.tolerance) << c.illuminant << "/" << c.observer;
    }
  }
}

TEST(ColourMathSpectra, AbsoluteEqualEnergyScalesBy683) {
  ColorTriplex absolute, normalised;
  ASSERT_EQ(0, GetXYZfromSPECTRAL_Ex(Flat(1.0), &absolute, 1, 3));
  ASSERT_EQ(0, GetXYZfromSPECTRAL_Ex(Flat(1.0), &normalised, 7, 3));
  // Without normalisation Y = 0.683 * 100 * sum of y-bar over the samples.
  double ySum = 0;
  for (double v : colourmath::kVisualWeights) ySum += v;
  EXPECT_NEAR(0.683 * 100.0 * ySum, absolute.v[1], 1e-9);
  EXPECT_GT(std::fabs(absolute.v[1] - 100.0), 1.0);
  // Same illuminant, so every channel differs by the same factor.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(0.683 * ySum, absolute.v[c] / normalised.v[c], 1e-9) << c;
}

TEST(ColourMathSpectra, RefusedTablesAndSpectraGiveZeros) {
  const struct {
    const char* name;
    SpectRecord spectrum;
    unsigned int illuminant, observer;
  } cases[] = {
      {"illuminant 11 has no table", Flat(1.0), 11, 3},
      {"illuminant 12", Flat(1.0), 12, 3},
      {"caller's illuminant without a table", Flat(1.0), 2, 3},
      {"observer 1", Flat(1.0), 5, 1},
      {"observer 2 without tables", Flat(1.0), 5, 2},
      {"observer 5", Flat(1.0), 5, 5},
      {"observer 7", Flat(1.0), 5, 7},
      {"observer 8", Flat(1.0), 5, 8},
      {"observer 9", Flat(1.0), 5, 9},
      {"no samples", Flat(1.0, 380, 10, 0), 5, 3},
      {"one sample", Flat(1.0, 380, 10, 1), 5, 3},
      {"37 samples", Flat(1.0, 380, 10, 37), 5, 3},
      {"a huge count", Flat(1.0, 380, 10, 1 << 30), 5, 3},
      {"a negative count", Flat(1.0, 380, 10, -5), 5, 3},
      {"step 0", Flat(1.0, 380, 0, 36), 5, 3},
      {"negative step", Flat(1.0, 730, -10, 36), 5, 3},
  };
  for (const auto& c : cases) {
    ColorTriplex xyz{{7, 7, 7}};
    EXPECT_EQ(-1, GetXYZfromSPECTRAL_Ex(c.spectrum, &xyz, c.illuminant, c.observer)) << c.name;
    EXPECT_EQ(0.0, xyz.v[0]) << c.name;
    EXPECT_EQ(0.0, xyz.v[1]) << c.name;
    EXPECT_EQ(0.0, xyz.v[2]) << c.name;
  }
  const ColorTriplex none = GetXYZfromSPECTRAL(Flat(1.0, 380, 10, 37));
  EXPECT_EQ(0.0, none.v[0] + none.v[1] + none.v[2]);
}

TEST(ColourMathSpectra, ShortAndOffsetSpectraIntegrate) {
  // Two samples 350 nm apart: a valid, if coarse, spectrum.
  ColorTriplex xyz;
  ASSERT_EQ(0, GetXYZfromSPECTRAL_Ex(Flat(1.0, 380, 350, 2), &xyz, 5, 3));
  EXPECT_NEAR(100.0, xyz.v[1], 1e-9);
  // 36 samples at 5 nm from 400 nm.
  ASSERT_EQ(0, GetXYZfromSPECTRAL_Ex(Flat(0.25, 400, 5, 36), &xyz, 5, 3));
  EXPECT_NEAR(25.0, xyz.v[1], 1e-9);
}

// Smooth spectra run through ArgyllCMS spec2cie (D50, 2 degree) by
// tests/data/colour-math/make_smooth_spectra.py.
TEST(ColourMathSpectra, AgreesWithSpec2cieOnSmoothSpectra) {
  std::ifstream in(std::string(QUILLAR_TEST_DATA) + "/colour-math/smooth_spectra_d50.ti3");
  ASSERT_TRUE(in) << "fixture missing";
  std::string line;
  std::vector<std::string> fields;
  while (std::getline(in, line) && line != "BEGIN_DATA_FORMAT") {
  }
  ASSERT_TRUE(std::getline(in, line));
  {
    std::istringstream ss(line);
    std::string f;
    while (ss >> f) fields.push_back(f);
  }
  auto column = [&](const std::string& name) {
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i] == name) return static_cast<int>(i);
    return -1;
  };
  const int xCol = column("XYZ_X"), yCol = column("XYZ_Y"), zCol = column("XYZ_Z"), s380 = column("SPEC_380");
  ASSERT_TRUE(xCol >= 0 && yCol >= 0 && zCol >= 0 && s380 >= 0);
  ASSERT_EQ("SPEC_730", fields[s380 + 35]);
  while (std::getline(in, line) && line != "BEGIN_DATA") {
  }
  int rows = 0;
  double worst = 0.0;
  while (std::getline(in, line) && line != "END_DATA") {
    std::istringstream ss(line);
    std::vector<std::string> v;
    std::string tok;
    while (ss >> tok) v.push_back(tok);
    ASSERT_GE(v.size(), fields.size());
    SpectRecord s = Flat(0.0);
    for (int i = 0; i < 36; ++i) s.samples[i] = std::stod(v[s380 + i]) / 100.0;
    const ColorTriplex ours = GetXYZfromSPECTRAL(s);
    double L1, a1, b1, L2, a2, b2;
    GetLABfromXYZ(ours.v[0], ours.v[1], ours.v[2], &L1, &a1, &b1, 0);
    GetLABfromXYZ(std::stod(v[xCol]), std::stod(v[yCol]), std::stod(v[zCol]), &L2, &a2, &b2, 0);
    const double de = std::sqrt((L1 - L2) * (L1 - L2) + (a1 - a2) * (a1 - a2) + (b1 - b2) * (b1 - b2));
    worst = std::fmax(worst, de);
    EXPECT_LT(de, 0.5) << "row " << rows;
    ++rows;
  }
  EXPECT_EQ(42, rows);
  RecordProperty("max_dE76_vs_spec2cie", std::to_string(worst));
  std::printf("max dE76 against spec2cie: %.4f over %d spectra\n", worst, rows);
}

TEST(ColourMathDensities, FlatSpectraGiveEqualDensities) {
  for (long type : {0L, 1L, 2L, 3L, 6L}) {
    const ColorQuadruple d = GetDesityfromSPECTRAL(type, Flat(0.1));
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(1.0, d.v[c], 1e-12) << "type " << type << " channel " << c;
    const ColorQuadruple white = GetDesityfromSPECTRAL(type, Flat(1.0));
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(0.0, white.v[c], 1e-12) << "type " << type << " channel " << c;
  }
}

TEST(ColourMathDensities, RefusedLayoutsAndTypes) {
  const struct {
    const char* name;
    long type;
    SpectRecord spectrum;
  } cases[] = {
      {"starts at 400 nm", 2, Flat(0.5, 400)},
      {"5 nm step", 2, Flat(0.5, 380, 5)},
      {"35 samples", 2, Flat(0.5, 380, 10, 35)},
      {"37 samples", 2, Flat(0.5, 380, 10, 37)},
      {"no samples", 2, Flat(0.5, 380, 10, 0)},
      {"type 4 has no weights", 4, Flat(0.5)},
      {"type 5 has no weights", 5, Flat(0.5)},
      {"type 7", 7, Flat(0.5)},
      {"negative type", -1, Flat(0.5)},
  };
  for (const auto& c : cases) {
    const ColorQuadruple d = GetDesityfromSPECTRAL(c.type, c.spectrum);
    EXPECT_EQ(-1.0, d.v[0]) << c.name;
    EXPECT_EQ(0.0, d.v[1]) << c.name;
    EXPECT_EQ(0.0, d.v[2]) << c.name;
    EXPECT_EQ(0.0, d.v[3]) << c.name;
  }
}

// A cyan ink absorbs the long wavelengths: high red-filter density, low
// blue-filter density, for every status and the triangular bands.
TEST(ColourMathDensities, FiltersSeeTheirOwnBand) {
  SpectRecord cyan = Flat(0.9);
  for (int i = 0; i < 36; ++i)
    if (380 + 10 * i >= 580) cyan.samples[i] = 0.05;
  SpectRecord yellow = Flat(0.9);
  for (int i = 0; i < 36; ++i)
    if (380 + 10 * i <= 490) yellow.samples[i] = 0.05;
  for (long type : {0L, 1L, 2L, 3L, 6L}) {
    const ColorQuadruple c = GetDesityfromSPECTRAL(type, cyan);
    EXPECT_GT(c.v[0], 0.7) << type;
    EXPECT_LT(c.v[2], 0.1) << type;
    const ColorQuadruple y = GetDesityfromSPECTRAL(type, yellow);
    EXPECT_GT(y.v[2], 0.7) << type;
    EXPECT_LT(y.v[0], 0.1) << type;
  }
  // Status T red (peak 600 nm) sees a notch at 600 nm that status M (peak
  // 640 nm) mostly misses.
  SpectRecord notch = Flat(1.0);
  notch.samples[22] = 0.01;  // 600 nm
  EXPECT_GT(GetDesityfromSPECTRAL(2, notch).v[0], GetDesityfromSPECTRAL(1, notch).v[0] + 0.1);
  // A black spectrum has no finite density; it reads 0, never inf or NaN.
  const ColorQuadruple black = GetDesityfromSPECTRAL(2, Flat(0.0));
  for (int c = 0; c < 4; ++c) EXPECT_EQ(0.0, black.v[c]) << c;
}

}  // namespace
