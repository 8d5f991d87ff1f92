#include <algorithm>
#include <array>
#include <cmath>
#include <string>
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

// ---------------------------------------------------------------------------
// The inverse grids and the extra-ink rules worked out here from their rules,
// with the module's primitives (pair-table and inverse-grid interpolation,
// contour tracing and packing) as the only shared parts.

uint16_t Stored(double x) { return static_cast<uint16_t>(std::clamp(x, 0.0, 1.0) * 65535.0); }

// A pair's inverse and error grids from its packed contour curves.
void ReferenceInverseGrid(const uint16_t *curves, const double *pairTable, int n,
                          std::vector<uint16_t> &grid, std::vector<uint16_t> &errors, int *corrections) {
  grid.assign(static_cast<size_t>(n) * n * n * 2, 0);
  errors.assign(grid.size(), 0);
  // The input pair of the sample (of 256) whose output pair is nearest.
  auto nearest = [&](int level, double w1, double w2, double &in1, double &in2) {
    const uint16_t *c = curves + static_cast<size_t>(level) * 4 * 256;
    int best = 0;
    double bestDistance = -1;
    for (int k = 0; k < 256; ++k) {
      const double d = (c[k] - w1) * (c[k] - w1) + (c[256 + k] - w2) * (c[256 + k] - w2);
      if (bestDistance < 0 || d < bestDistance) bestDistance = d, best = k;
    }
    in1 = c[512 + best], in2 = c[768 + best];
  };
  for (int e = 0; e < n; ++e) {
    const double position = static_cast<double>(n - 1) * e / (n - 1);
    const int c = std::min(static_cast<int>(position), n - 2);
    const double f = position - c;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const double w1 = 65535.0 * i / (n - 1), w2 = 65535.0 * j / (n - 1);
        double lower1 = w1, lower2 = w2, upper1, upper2;
        if (e > 0) nearest(c, w1, w2, lower1, lower2);
        nearest(c + 1, w1, w2, upper1, upper2);
        double in1 = (lower1 + f * (upper1 - lower1)) / 65535.0;
        double in2 = (lower2 + f * (upper2 - lower2)) / 65535.0;
        const double wa = static_cast<double>(i) / (n - 1), wb = static_cast<double>(j) / (n - 1);
        double A, B;
        ncolorLookupPairTable(pairTable, n, in1, in2, &A, &B, nullptr);
        const double d = std::sqrt(((wb - B) * (wb - B) + (wa - A) * (wa - A)) / 2);
        if (e > 0 && d > 0.1) {
          // Moved once by d times the output error.
          in1 += d * (wa - A), in2 += d * (wb - B);
          ncolorLookupPairTable(pairTable, n, std::clamp(in1, 0.0, 1.0), std::clamp(in2, 0.0, 1.0), &A, &B,
                                nullptr);
          ++*corrections;
        }
        const size_t at = ((static_cast<size_t>(i) * n + j) * n + e) * 2;
        grid[at] = Stored(in1), grid[at + 1] = Stored(in2);
        errors[at] = Stored(std::fabs(wa - A)), errors[at + 1] = Stored(std::fabs(wb - B));
      }
  }
}

// The inverse and error grids of the three pairs, built by the module.
struct ModuleGrids {
  int n = 0;
  std::vector<uint16_t> grid[3], errors[3];
};
ModuleGrids BuildModuleGrids() {
  ModuleGrids g;
  g.n = ncolorGridPoints();
  std::vector<NColorContour> contours(g.n);
  std::vector<uint16_t> curves(static_cast<size_t>(g.n) * 4 * 256);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(ncolorTraceContours(ncolorPairTable(k), contours.data()), 0);
    EXPECT_EQ(ncolorPackContours(contours.data(), curves.data()), 0);
    g.grid[k].assign(static_cast<size_t>(g.n) * g.n * g.n * 2, 0);
    g.errors[k].assign(g.grid[k].size(), 0);
    ncolorBuildInverseGrid(curves.data(), g.grid[k].data(), ncolorPairTable(k), g.errors[k].data());
  }
  return g;
}

TEST_F(NColorInverse, InverseGridsMatchTheirIndependentBuildWithTheCorrection) {
  ASSERT_TRUE(LoadChart(DataPath("ncolor_chart_code7.txt"), 17));
  const double params[12] = {1, 0.7, 0.3, 0.8, 1, 0.4, 0.0, 2.0, 1, 0.9, 1.0, 1.0};
  ncolorBuildInkTables(6, params, 5, nullptr);
  const int n = ncolorGridPoints();
  std::vector<NColorContour> contours(n);
  std::vector<uint16_t> curves(static_cast<size_t>(n) * 4 * 256);
  int corrections = 0;
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE("pair " + std::to_string(k));
    ASSERT_EQ(ncolorTraceContours(ncolorPairTable(k), contours.data()), 0);
    ASSERT_EQ(ncolorPackContours(contours.data(), curves.data()), 0);
    std::vector<uint16_t> grid(static_cast<size_t>(n) * n * n * 2), errors(grid.size());
    ncolorBuildInverseGrid(curves.data(), grid.data(), ncolorPairTable(k), errors.data());
    std::vector<uint16_t> expectedGrid, expectedErrors;
    ReferenceInverseGrid(curves.data(), ncolorPairTable(k), n, expectedGrid, expectedErrors, &corrections);
    int differing = 0;
    for (size_t v = 0; v < grid.size(); ++v) {
      const bool same = std::abs(grid[v] - expectedGrid[v]) <= 1 && std::abs(errors[v] - expectedErrors[v]) <= 1;
      if (!same && differing++ < 3)
        ADD_FAILURE() << "node " << v / 2 << " value " << v % 2 << ": " << grid[v] << "/" << errors[v]
                      << " where " << expectedGrid[v] << "/" << expectedErrors[v];
    }
    EXPECT_EQ(differing, 0);
  }
  // Nodes far from every contour sample were corrected.
  EXPECT_GT(corrections, 0);
}

// The one-extra-ink lookup: through the inverse grid of that ink's pair.
void LookUpOneExtraInk(const ModuleGrids &g, int extra, double amount, double process[3]) {
  // red: M-Y pair (1), green: Y-C pair (2), blue: C-M pair (0).
  static const int kPairOf[3] = {1, 2, 0}, kFirst[3] = {1, 2, 0}, kSecond[3] = {2, 0, 1};
  const double grey = std::min({process[0], process[1], process[2]});
  for (int q = 0; q < 3; ++q) process[q] -= grey;
  double first, second;
  ncolorInterpolateInverseGrid(g.grid[kPairOf[extra]].data(), g.n, process[kFirst[extra]],
                               process[kSecond[extra]], amount, &first, &second);
  process[kFirst[extra]] = first, process[kSecond[extra]] = second;
  for (int q = 0; q < 3; ++q) process[q] += grey;
}

// CMYK of N-colour amounts (C, M, Y, K, then the present extra inks) by the
// extra-ink rules.
std::array<double, 4> ReferenceInverseLookup(const ModuleGrids &g, int code, const std::vector<double> &amounts) {
  double process[3] = {amounts[0], amounts[1], amounts[2]}, k = amounts[3];
  double extra[3] = {0, 0, 0};
  bool present[3];
  size_t at = 4;
  for (int b = 0; b < 3; ++b)
    if ((present[b] = (code >> b) & 1)) extra[b] = amounts[at++];
  if (present[0] && present[1] && present[2]) {
    const double common = std::min({extra[0], extra[1], extra[2]});
    k += common;
    for (double &x : extra) x -= common;
    // The emptied one is left out (the test's amounts empty one only).
    for (int b = 0; b < 3; ++b)
      if (extra[b] == 0) {
        present[b] = false;
        break;
      }
  }
  std::vector<int> left;
  for (int b = 0; b < 3; ++b)
    if (present[b]) left.push_back(b);
  if (left.size() == 2) {
    // Each extra ink's opposing process ink: red C, green M, blue Y; the
    // ink increased is the process ink that opposes neither.
    const int lo = left[0], hi = left[1];
    const int removed = extra[lo] - process[lo] < extra[hi] - process[hi] ? lo : hi;
    const int kept = removed == lo ? hi : lo;
    const int increased = 3 - lo - hi;
    const double x = extra[removed];
    double &o = process[removed];
    if (x < o) {
      o -= x;
    } else {
      process[increased] = std::min(1.0, process[increased] + (x - o));
      extra[kept] = std::max(0.0, extra[kept] - (x - o));
      o = 0;
    }
    k += x;
    extra[removed] = 0;
    present[removed] = false;
  }
  for (int b = 0; b < 3; ++b)
    if (present[b]) LookUpOneExtraInk(g, b, extra[b], process);
  return {std::clamp(process[0], 0.0, 1.0), std::clamp(process[1], 0.0, 1.0), std::clamp(process[2], 0.0, 1.0),
          std::clamp(k, 0.0, 1.0)};
}

TEST_F(NColorInverse, TwoAndThreeExtraInksFollowTheirRules) {
  struct Case {
    const char *chart;
    std::vector<std::vector<double>> amounts;  // C, M, Y, K, present extra inks
  } charts[] = {
      {"ncolor_chart_code7.txt",
       {
           {0.2, 0.5, 0.1, 0.1, 0.3, 0.6, 0.4},   // green goes, M takes it: blue left
           {0.1, 0.2, 0.3, 0.0, 0.0, 0.7, 0.6},   // blue goes past Y: C up, green down
           {0.6, 0.1, 0.2, 0.05, 0.5, 0.2, 0.0},  // red goes, C takes it: green left
           {0.1, 0.3, 0.2, 0.0, 0.6, 0.5, 0.1},   // green goes past M: Y up, red down
           {0.5, 0.2, 0.7, 0.0, 0.6, 0.0, 0.3},   // blue goes, Y takes it: red left
           {0.2, 0.4, 0.1, 0.0, 0.5, 0.0, 0.3},   // blue goes past Y: M up, red down
           {0.9, 0.1, 0.1, 0.9, 0.8, 0.7, 0.2},   // K capped at 1
       }},
      {"ncolor_chart_code3.txt",
       {
           {0.3, 0.6, 0.1, 0.2, 0.5, 0.3},  // green goes, M takes it
           {0.2, 0.1, 0.3, 0.0, 0.4, 0.6},  // red goes past C: Y up, green down
           {0.2, 0.3, 0.0, 0.0, 0.4, 0.5},  // equal differences: green goes
           {0.0, 0.0, 0.9, 0.0, 0.9, 0.5},  // Y capped at 1
       }},
  };
  for (const Case &c : charts) {
    SCOPED_TRACE(c.chart);
    ASSERT_TRUE(LoadChart(DataPath(c.chart), 17));
    ncolorBuildInkTables(6, nullptr, 5, nullptr);
    ASSERT_EQ(ncolorPrepareInverse(), 0);
    const ModuleGrids grids = BuildModuleGrids();
    for (const auto &amounts : c.amounts) {
      double cmyk[4];
      const double error = ncolorInverseLookup(amounts.data(), cmyk);
      EXPECT_GE(error, 0.0);
      const std::array<double, 4> expected = ReferenceInverseLookup(grids, ncolorInkCode(), amounts);
      for (int q = 0; q < 4; ++q)
        EXPECT_NEAR(cmyk[q], expected[q], 1e-12) << "ink " << q << " of case " << &amounts - c.amounts.data();
    }
  }
}

TEST_F(NColorInverse, RoundTripThroughTheForwardModelOfEveryPair) {
  // All three extra inks: each pair's table forward, then back.
  ASSERT_TRUE(LoadChart(DataPath("ncolor_chart_code7.txt"), 17));
  ncolorBuildInkTables(6, nullptr, 5, nullptr);
  ASSERT_EQ(ncolorPrepareInverse(), 0);
  // Ink numbers of each pair's first and second process ink and its extra ink.
  const int inks[3][3] = {{0, 1, 6}, {1, 2, 4}, {2, 0, 5}};
  int checked = 0;
  for (int k = 0; k < 3; ++k)
    for (int j = 4; j < 17; j += 3)
      for (int i = 4; i < 17; i += 3) {
        const double *e = ncolorPairTable(k) + (j * 17 + i) * 3;
        if (e[2] < 0.05) continue;
        double amounts[7] = {0, 0, 0, 0.25, 0, 0, 0};
        amounts[inks[k][0]] = e[0], amounts[inks[k][1]] = e[1], amounts[inks[k][2]] = e[2];
        double back[4];
        const double error = ncolorInverseLookup(amounts, back);
        SCOPED_TRACE("pair " + std::to_string(k) + " node " + std::to_string(j) + ", " + std::to_string(i));
        EXPECT_NEAR(back[inks[k][0]], j / 16.0, 0.1);
        EXPECT_NEAR(back[inks[k][1]], i / 16.0, 0.1);
        EXPECT_NEAR(back[3 - inks[k][0] - inks[k][1]], 0.0, 1e-12);
        EXPECT_DOUBLE_EQ(back[3], 0.25);
        EXPECT_LT(error, 0.2);
        // Forward again: away from the solid edges the N-colour amounts come
        // back.
        if (j < 16 && i < 16) {
          double again[3];
          ncolorLookupPairTable(ncolorPairTable(k), 17, back[inks[k][0]], back[inks[k][1]], &again[0], &again[1],
                                &again[2]);
          for (int q = 0; q < 3; ++q) EXPECT_NEAR(again[q], e[q], 0.02) << "amount " << q;
        }
        ++checked;
      }
  EXPECT_GT(checked, 20);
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
