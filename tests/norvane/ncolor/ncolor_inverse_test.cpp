#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/api/cmm.h"
#include "tests/norvane/ncolor/ncolortest.h"

namespace {

using ncolortest::DataPath;
using ncolortest::LoadChart;
using ncolortest::Scratch;

class NColorInverse : public Scratch {};

TEST_F(NColorInverse, ContoursFollowOnlyPairsWithTheirExtraInk) {
  ASSERT_TRUE(LoadChart(DataPath("ncolor_chart_code1.txt"), 17));  // red: only the M-Y pair
  ncolorBuildInkTables(6, nullptr, 5, nullptr);
  std::vector<NColorContour> contours(17);
  for (int k : {0, 2}) {
    ASSERT_EQ(ncolorTraceContours(ncolorPairTable(k), contours.data()), 0);
    for (const NColorContour &c : contours) EXPECT_EQ(c.count, 0) << k;
  }
  ASSERT_EQ(ncolorTraceContours(ncolorPairTable(1), contours.data()), 0);
  EXPECT_GT(contours[1].count, 0);
  // Each point lies where the pair table's red crosses the level.
  for (int level = 1; level < 16; ++level) {
    const NColorContour &c = contours[level];
    for (int p = 0; p < c.count; ++p) {
      EXPECT_NEAR(c.points[p][5], level / 16.0, 1e-12);
      double a, b, e;
      ncolorLookupPairTable(ncolorPairTable(1), 17, c.points[p][0] / 16, c.points[p][1] / 16, &a, &b, &e);
      if (c.points[p][0] == std::floor(c.points[p][0]) || c.points[p][1] == std::floor(c.points[p][1])) {
        EXPECT_NEAR(e, level / 16.0, 1e-9) << level << " " << p;  // on a grid line: exact
      }
      if (p > 0) {
        EXPECT_GE(c.points[p][2], c.points[p - 1][2]);
      }
    }
  }
  EXPECT_EQ(ncolorTraceContours(nullptr, contours.data()), -1);
  EXPECT_EQ(ncolorTraceContours(ncolorPairTable(1), nullptr), -1);
}

TEST_F(NColorInverse, MoreThan128PointsAreRefused) {
  ASSERT_TRUE(ncolorPrepare(129, 1, 10, 10));
  std::vector<double> table(129 * 129 * 3, 0.5);
  std::vector<NColorContour> contours(129);
  EXPECT_EQ(ncolorTraceContours(table.data(), contours.data()), -1);
  ASSERT_TRUE(ncolorPrepare(128, 1, 10, 10));
  EXPECT_EQ(ncolorTraceContours(std::vector<double>(128 * 128 * 3, 0.0).data(), contours.data()), 0);
}

TEST_F(NColorInverse, InterpolationAndLookup) {
  // e = 0 returns the inputs whatever the grid holds.
  std::vector<uint16_t> grid(5 * 5 * 5 * 2, 12345);
  double o1 = -1, o2 = -1;
  ncolorInterpolateInverseGrid(grid.data(), 5, 0.3, 0.7, 0.0, &o1, &o2);
  EXPECT_DOUBLE_EQ(o1, 0.3);
  EXPECT_DOUBLE_EQ(o2, 0.7);
  // A linear grid interpolates exactly (within 16-bit rounding).
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j)
      for (int e = 0; e < 5; ++e) {
        grid[((i * 5 + j) * 5 + e) * 2] = static_cast<uint16_t>(65535.0 * i / 4);
        grid[((i * 5 + j) * 5 + e) * 2 + 1] = static_cast<uint16_t>(65535.0 * (j + e) / 8);
      }
  ncolorInterpolateInverseGrid(grid.data(), 5, 0.3, 0.7, 0.4, &o1, &o2);
  EXPECT_NEAR(o1, 0.3, 1e-4);
  EXPECT_NEAR(o2, 0.55, 1e-4);

  // A CMYK value without extra ink looks up to itself with error 0.
  ASSERT_TRUE(LoadChart(DataPath("ncolor_chart_code1.txt"), 17));
  ncolorBuildInkTables(6, nullptr, 5, nullptr);
  ASSERT_EQ(ncolorPrepareInverse(), 0);
  const double values[][5] = {{0.5, 0.3125, 0.25, 0.1, 0.0}, {0.0, 0.0, 0.0, 0.0, 0.0}, {0.2, 0.7, 0.2, 1.0, 0.0}};
  for (const auto &v : values) {
    double cmyk[4];
    EXPECT_EQ(ncolorInverseLookup(v, cmyk), 0.0);
    for (int q = 0; q < 4; ++q) EXPECT_NEAR(cmyk[q], v[q], 1e-12) << q;
  }
  // Forward through the M-Y table and back: near the original input.
  const int nodes[3][2] = {{14, 14}, {16, 10}, {9, 12}};
  for (const auto &node : nodes) {
    const double *e = ncolorPairTable(1) + (node[0] * 17 + node[1]) * 3;
    ASSERT_GT(e[2], 0.05);
    const double forward[5] = {0.0, e[0], e[1], 0.0, e[2]};
    double back[4];
    const double error = ncolorInverseLookup(forward, back);
    EXPECT_NEAR(back[1], node[0] / 16.0, 0.1);
    EXPECT_NEAR(back[2], node[1] / 16.0, 0.1);
    EXPECT_LT(error, 0.05);
  }
}

TEST_F(NColorInverse, InverseTableAndHelpers) {
  ASSERT_TRUE(LoadChart(DataPath("ncolor_chart_code1.txt"), 9));
  ncolorBuildInkTables(6, nullptr, 5, nullptr);
  uint16_t *errors = nullptr;
  uint16_t *table = ncolorFitAToBLut(3, &errors);
  ASSERT_NE(table, nullptr);
  ASSERT_NE(errors, nullptr);
  // 3^5 nodes; node (c, m, y, k, red = 0) gives back its CMYK.
  const int node = (((2 * 3 + 1) * 3 + 0) * 3 + 1) * 3 + 0;
  EXPECT_EQ(table[node * 4 + 0], 65535);
  EXPECT_EQ(table[node * 4 + 1], 32767);
  EXPECT_EQ(table[node * 4 + 2], 0);
  EXPECT_EQ(table[node * 4 + 3], 32767);
  EXPECT_EQ(errors[node], 0);
  ICCProfile *inverse = ncolorBuildInverseLinkProfile(table, 3);
  EXPECT_NE(inverse, nullptr);
  CMM_CloseProfile(&inverse);
  delete[] table;
  delete[] errors;

  const double m[9] = {2, 0, 0, 0, 4, 0, 1, 0, 1};
  double inv[9];
  ASSERT_EQ(ncolorInvert3x3(m, inv), 0);
  EXPECT_DOUBLE_EQ(inv[0], 0.5);
  EXPECT_DOUBLE_EQ(inv[4], 0.25);
  EXPECT_DOUBLE_EQ(inv[6], -0.5);
  const double singular[9] = {1, 2, 3, 2, 4, 6, 0, 0, 1};
  EXPECT_EQ(ncolorInvert3x3(singular, inv), 1);

  // Neugebauer prediction of one ink at 50 % with n = 1: the mean of the primaries.
  const double primaries[6] = {0.9, 1.0, 0.8, 0.1, 0.2, 0.3};
  const double half = 0.5;
  double xyz[3];
  ASSERT_EQ(ncolorPredictXYZ(&half, 1, primaries, 1.0, xyz), 0);
  EXPECT_NEAR(xyz[0], 0.5, 1e-12);
  EXPECT_NEAR(xyz[2], 0.55, 1e-12);
  ASSERT_EQ(ncolorPredictXYZ(&half, 1, primaries, 2.0, xyz), 0);
  EXPECT_NEAR(xyz[1], 1.0 * std::pow(0.5 + 0.5 * std::sqrt(0.2), 2), 1e-12);
}

TEST_F(NColorInverse, SearchesAlongOneInput) {
  // Output 1 = (first + second) / 2, output 2 = (second + e) / 2 on a 5-point grid.
  std::vector<uint16_t> grid(5 * 5 * 5 * 2);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j)
      for (int e = 0; e < 5; ++e) {
        grid[((i * 5 + j) * 5 + e) * 2] = static_cast<uint16_t>(65535.0 * (i + j) / 8);
        grid[((i * 5 + j) * 5 + e) * 2 + 1] = static_cast<uint16_t>(65535.0 * (j + e) / 8);
      }
  double result = -1;
  // Output 2 meets 0.3 at second = 0.2: output 1 there is (0.3 + 0.2) / 2.
  ncolorSearchInverseB(grid.data(), 5, 0.3, 0.7, 0.4, &result, 0.3);
  EXPECT_NEAR(result, 0.25, 1e-3);
  // Output 1 meets 0.4 at first = 0.1 (second 0.7).
  ncolorSearchInverseA(grid.data(), 5, 0.9, 0.7, 0.4, 0.4, &result);
  EXPECT_NEAR(result, 0.55, 1e-3);
  // Unreachable target: the closest node, the input's lowest value.
  ncolorSearchInverseB(grid.data(), 5, 0.3, 0.7, 0.4, &result, -1.0);
  EXPECT_NEAR(result, 0.15, 1e-3);
}

TEST_F(NColorInverse, GrayReplacement) {
  ASSERT_TRUE(LoadChart(DataPath("ncolor_chart_code0.txt"), 17));
  ncolorBuildInkTables(6, nullptr, 1, nullptr);  // identity tables
  {
    double inks[7] = {0.75, 0.625, 0.125, 0.25, 0, 0, 0};
    ncolorGrayReplaceCM(0.75, 0.625, 0.125, inks);  // 2t < s - 1: all of the third ink into K
    const double e = (1.375 - 0.25) / 1.375;
    EXPECT_DOUBLE_EQ(inks[3], 0.375);
    EXPECT_DOUBLE_EQ(inks[2], 0.0);
    EXPECT_NEAR(inks[0], 0.75 * e, 1e-12);
    EXPECT_NEAR(inks[1], 0.625 * e, 1e-12);
    EXPECT_DOUBLE_EQ(inks[6], 0.0);
  }
  {
    double inks[7] = {0.5, 0.75, 0.25, 0, 0, 0, 0};  // M-Y pair, third ink C
    ncolorGrayReplaceMY(0.75, 0.25, 0.5, inks);       // s = 1: nothing to replace
    EXPECT_DOUBLE_EQ(inks[0], 0.5);
    EXPECT_DOUBLE_EQ(inks[3], 0.0);
    ncolorGrayReplaceYC(0.75, 0.75, 0.375, inks);     // Y-C pair, third M; t < s - 1 <= 2t
    EXPECT_DOUBLE_EQ(inks[3], 0.125);
    EXPECT_DOUBLE_EQ(inks[1], 0.25);
    EXPECT_DOUBLE_EQ(inks[2], 0.75 * (0.75 + 2 - 1.5) / 1.5);
    EXPECT_DOUBLE_EQ(inks[0], 0.75 * (0.75 + 2 - 1.5) / 1.5);
  }
}

}  // namespace
