#include <cmath>
#include <cstring>
#include <vector>

#include "norvane/ncolor/ncolorstate.h"
#include "tests/norvane/ncolor/ncolortest.h"

namespace {

using ncolortest::DataPath;
using ncolortest::LoadChart;
using ncolortest::Scratch;

class NColorTables : public Scratch {};

TEST_F(NColorTables, RampSamplesSortAverageAndDrop) {
  double table[3 * 6] = {};
  auto add = [&](double second, double level, double l) {
    const double s[6] = {0, second, level, l, 2 * l, 3 * l};
    return ncolorAddRampSample(s, table, 3);
  };
  EXPECT_EQ(add(0, 50, 10), 0);
  EXPECT_EQ(add(0, 90, 20), 0);  // higher level goes first
  EXPECT_EQ(add(0, 50, 30), 0);  // same levels: averaged
  EXPECT_DOUBLE_EQ(table[0 * 6 + 2], 90);
  EXPECT_DOUBLE_EQ(table[1 * 6 + 0], 2);  // count 2
  EXPECT_DOUBLE_EQ(table[1 * 6 + 3], 20);
  EXPECT_DOUBLE_EQ(table[1 * 6 + 5], 60);
  EXPECT_EQ(add(100, 50, 40), 0);  // equal level, higher second level first
  EXPECT_DOUBLE_EQ(table[1 * 6 + 1], 100);
  EXPECT_DOUBLE_EQ(table[2 * 6 + 0], 2);  // the averaged entry moved down
  // The table is full of levels above -1: a lower sample is dropped.
  const double low[6] = {0, 0, -1, 1, 1, 1};
  EXPECT_EQ(ncolorAddRampSample(low, table, 3), -1);
  EXPECT_EQ(ncolorAddRampSample(low, nullptr, 3), -1);
}

TEST_F(NColorTables, SortingOfTheSyntheticChart) {
  ASSERT_TRUE(LoadChart(DataPath("ncolor_chart_code7.txt"), 17));
  EXPECT_EQ(ncolorInkCount(), 7);
  const int steps = ncolorSteps();
  ASSERT_EQ(steps, 11);
  // Ramps 100 .. 10 and the paper patches.
  const double *c = ncolorRampTable(ncolor::kRampC);
  for (int i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(c[i * 6 + 2], 100 - 10 * i) << i;
  EXPECT_DOUBLE_EQ(c[0], 2);  // solid C is in the ramp and among the overprints
  EXPECT_GE(ncolorPaperEntry()[0], 1);
  EXPECT_NEAR(ncolorPaperEntry()[3], 97.2276, 1e-3);
  // Mix C+M: M solid, the nine mixes, C solid; no entry with both at 100.
  const double *mix = ncolorRampTable(ncolor::kMixCM);
  EXPECT_DOUBLE_EQ(mix[0 * 6 + 2], 100);
  EXPECT_DOUBLE_EQ(mix[0 * 6 + 1], 0);
  for (int i = 1; i < 10; ++i) {
    EXPECT_DOUBLE_EQ(mix[i * 6 + 2], 100 - 10 * i) << i;
    EXPECT_DOUBLE_EQ(mix[i * 6 + 1], 10 * i) << i;
  }
  EXPECT_DOUBLE_EQ(mix[10 * 6 + 2], 0);
  EXPECT_DOUBLE_EQ(mix[10 * 6 + 1], 100);
  EXPECT_DOUBLE_EQ(mix[10 * 6 + 3], c[3]);
  // Entry 0 of "C under blue" is the solid C+blue overprint, the C solid follows it.
  const double *cub = ncolorRampTable(ncolor::kCUnderBlue);
  EXPECT_DOUBLE_EQ(cub[0 * 6 + 1], 100);
  EXPECT_DOUBLE_EQ(cub[0 * 6 + 2], 100);
  EXPECT_DOUBLE_EQ(cub[1 * 6 + 1], 0);
  EXPECT_DOUBLE_EQ(cub[1 * 6 + 3], c[3]);
  // K keeps its highest level only.
  EXPECT_DOUBLE_EQ(ncolorRampTable(ncolor::kRampK)[2], 100);
  // Every corner was measured.
  for (int corner = 0; corner < 128; ++corner) EXPECT_GT(ncolorCube()[corner * 3], 0) << corner;
}

// A small chart in memory: paper and ten-step ramps of C, M, Y, K, and a few
// solid overprints; tests the cube filling.
TEST_F(NColorTables, UnsetCubeCornersAreFilled) {
  std::vector<std::vector<double>> patches;
  auto add = [&](std::vector<double> ink, double x) {
    std::vector<double> row(85, 0.0);
    for (size_t k = 0; k < ink.size(); ++k) row[k] = ink[k];
    row[7] = x, row[8] = x, row[9] = x, row[10] = 50;  // XYZ and a Lab
    patches.push_back(row);
  };
  add({0, 0, 0, 0}, 0.9);
  add({0, 0, 0, 100}, 0.02);            // K corner
  add({100, 100, 100, 0}, 0.05);        // C+M+Y
  add({0, 0, 0, 0, 100, 100, 100}, 0.07);  // red+green+blue
  add({0, 100, 0, 0, 0, 0, 0}, 0.3);
  while (patches.size() < 10) add({0, 0, 0, 0}, 0.9);
  std::vector<double> rows;
  for (auto &p : patches) rows.insert(rows.end(), p.begin(), p.end());
  ASSERT_TRUE(ncolorPrepare(17, 7, 10, 10));
  ncolorImportMeasurements(rows.data());
  ncolorSortMeasurements();
  const double *cube = ncolorCube();
  auto x = [&](int mask) { return cube[mask * 3]; };
  EXPECT_DOUBLE_EQ(x(0), 0.9);
  EXPECT_DOUBLE_EQ(x(2), 0.3);
  EXPECT_DOUBLE_EQ(x(0x7 | 0x70), 0.05);  // C+M+Y+R+G+B takes the C+M+Y corner
  EXPECT_DOUBLE_EQ(x(0x2 | 0x4 | 0x20 | 0x40), 0.05);  // M, Y, green, blue
  EXPECT_DOUBLE_EQ(x(0x1 | 0x2 | 0x10 | 0x20 | 0x8), 0.05);  // C, M, red, green, K
  EXPECT_DOUBLE_EQ(x(0x10 | 0x20 | 0x40 | 0x8), 0.07);  // all extras (with K)
  EXPECT_DOUBLE_EQ(x(0x1), 0.02);  // everything else: the K corner
  EXPECT_DOUBLE_EQ(x(0x10 | 0x1), 0.02);
}

TEST_F(NColorTables, BreakTables) {
  ASSERT_TRUE(LoadChart(DataPath("ncolor_chart_code7.txt"), 17));
  const double g = 4.0 / 16.0;
  for (int k = 0; k < 3; ++k) {
    const double *b = ncolorBreakTable(k);
    EXPECT_DOUBLE_EQ(b[0], 1);
    EXPECT_DOUBLE_EQ(b[1], 0);
    EXPECT_DOUBLE_EQ(b[12], 0);
    EXPECT_DOUBLE_EQ(b[13], 1);
    EXPECT_DOUBLE_EQ(b[14], 2);
    for (int r = 1; r < 5; ++r) {
      EXPECT_GE(b[r * 3 + 2] - b[(r - 1) * 3 + 2], g - 1e-12) << k << " " << r;
      EXPECT_LE(b[r * 3 + 0], b[(r - 1) * 3 + 0]) << k << " " << r;
      EXPECT_GE(b[r * 3 + 1], b[(r - 1) * 3 + 1]) << k << " " << r;
      // (a, b) lies on the outer edge at path position t.
      const double t = b[r * 3 + 2];
      EXPECT_DOUBLE_EQ(b[r * 3 + 0], t <= 1 ? 1 : 2 - t);
      EXPECT_DOUBLE_EQ(b[r * 3 + 1], t <= 1 ? t : 1);
    }
  }
  ncolorUseBuiltinBreakTables();
  const double builtin[15] = {1, 0, 0, 1, 0.5, 0.5, 1, 1, 1, 0.5, 1, 1.5, 0, 1, 2};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 15; ++i) EXPECT_DOUBLE_EQ(ncolorBreakTable(k)[i], builtin[i]);
}

TEST_F(NColorTables, CoverageSolver) {
  double predicted = -7;
  EXPECT_DOUBLE_EQ(ncolorSolveCoverage(0.3, 0.0, 0.2, 0.5, 0.1, 2.0, &predicted), 1.0);
  EXPECT_DOUBLE_EQ(predicted, -7);  // no prediction with r = 0
  // Both branches meet a reachable target within the bisection's resolution.
  for (double r : {0.25, 1.0, 4.0}) {
    const double x = ncolorSolveCoverage(0.5, r, 0.2, 0.4, 0.1, 2.0, &predicted);
    const double y = r * x;
    const double s = (1 - x) * (1 - y) + x * (1 - y) * std::sqrt(0.2) + (1 - x) * y * std::sqrt(0.4) +
                     x * y * std::sqrt(0.1);
    EXPECT_NEAR(s * s, 0.5, 5e-3) << r;
    EXPECT_NEAR(predicted, 0.5, 5e-3) << r;
    EXPECT_LE(y, 1.0);
  }
}

TEST_F(NColorTables, InkCodeZeroDumpMatchesTheGolden) {
  const std::string folder = Path("params") + "/";
  ASSERT_EQ(system(("mkdir '" + folder + "'").c_str()), 0);
  ASSERT_EQ(ncolorCreateLinkProfiles(DataPath("ncolor_chart_code0.txt").c_str(), 17, 0,
                                     Path("l.icc").c_str(), Path("n.icc").c_str(), -1,
                                     folder.c_str(), nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(ncolortest::ReadAll(folder + "NinkTables.txt"),
            ncolortest::ReadAll(DataPath("NinkTables_code0_17.txt")));
}

TEST_F(NColorTables, InkCodeZeroTablesAreSmoothedIdentity) {
  ASSERT_TRUE(LoadChart(DataPath("ncolor_chart_code0.txt"), 17));
  ncolorBuildInkTables(6, nullptr, 1, nullptr);  // no smoothing
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 17; ++j)
      for (int i = 0; i < 17; ++i) {
        const double *e = ncolorPairTable(k) + (j * 17 + i) * 3;
        ASSERT_EQ(e[0], j / 16.0);
        ASSERT_EQ(e[1], i / 16.0);
        ASSERT_EQ(e[2], 0.0);
      }
  ncolorBuildInkTables(6, nullptr, 5, nullptr);
  for (int k = 0; k < 3; ++k) {
    const double *e15 = ncolorPairTable(k) + (1 * 17 + 5) * 3;
    EXPECT_DOUBLE_EQ(e15[0], 0.09375);
    EXPECT_DOUBLE_EQ(e15[1], 0.3125);
    EXPECT_DOUBLE_EQ(e15[2], 0.0);
    const double *e48 = ncolorPairTable(k) + (4 * 17 + 8) * 3;
    EXPECT_DOUBLE_EQ(e48[0], 0.25);
    EXPECT_DOUBLE_EQ(e48[1], 0.5);
    EXPECT_DOUBLE_EQ(e48[2], 0.0);
    const double *edge = ncolorPairTable(k) + (16 * 17 + 3) * 3;  // the edges stay
    EXPECT_DOUBLE_EQ(edge[0], 1.0);
    EXPECT_DOUBLE_EQ(edge[1], 3 / 16.0);
  }
}

TEST_F(NColorTables, BreakPointCornerOfModeSix) {
  ASSERT_TRUE(LoadChart(DataPath("ncolor_chart_code7.txt"), 17));
  ncolorUseBuiltinBreakTables();
  // rho 1: the corner sits at the end of curve 1, that is the (1, 1) entry.
  struct Case {
    double pe, pr;
  } cases[] = {{0.6, 1.0}, {0.3, 1.0}, {0.6, 0.25}, {1.0, 0.0}};
  for (const Case &c : cases) {
    double params[12];
    for (int k = 0; k < 3; ++k) {
      params[4 * k] = 1, params[4 * k + 1] = c.pe, params[4 * k + 2] = c.pr, params[4 * k + 3] = 1;
    }
    ncolorBuildInkTables(6, params, 5, nullptr);
    for (int k = 0; k < 3; ++k) {
      const double *corner = ncolorPairTable(k) + (16 * 17 + 16) * 3;
      EXPECT_NEAR(corner[0], 1 - c.pr, 1e-12) << k;
      EXPECT_NEAR(corner[1], 1 - c.pr, 1e-12) << k;
      EXPECT_NEAR(corner[2], c.pe, 1e-12) << k;
      EXPECT_GT(ncolorNFactor(k), 1.9);  // the chart's Yule-Nielsen factor is 2
      EXPECT_LT(ncolorNFactor(k), 2.1);
    }
  }
}

TEST_F(NColorTables, EachParameterVectorChangesOnlyItsPair) {
  ASSERT_TRUE(LoadChart(DataPath("ncolor_chart_code7.txt"), 17));
  const double base[4] = {1, 0.5, 0.2, 1};
  const double other[4] = {1, 0.9, 0.6, 2};
  auto build = [&](int changed) {
    double params[12];
    for (int k = 0; k < 3; ++k) std::memcpy(params + 4 * k, k == changed ? other : base, sizeof base);
    ncolorBuildInkTables(6, params, 5, nullptr);
    std::vector<std::vector<double>> t;
    for (int k = 0; k < 3; ++k) t.emplace_back(ncolorPairTable(k), ncolorPairTable(k) + 17 * 17 * 3);
    return t;
  };
  const auto reference = build(-1);
  for (int changed = 0; changed < 3; ++changed) {
    const auto t = build(changed);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(t[k] != reference[k], k == changed) << changed << " " << k;
  }
}

TEST_F(NColorTables, GeometricModes) {
  ASSERT_TRUE(LoadChart(DataPath("ncolor_chart_code7.txt"), 17));
  ncolorUseBuiltinBreakTables();
  for (int mode : {0, 2}) {
    ncolorBuildInkTables(mode, nullptr, 1, nullptr);
    for (int k = 0; k < 3; ++k) {
      const double *t = ncolorPairTable(k);
      const double *corner = t + (16 * 17 + 16) * 3;  // the break point: extra ink only
      EXPECT_NEAR(corner[0], 0.0, 1e-12) << mode;
      EXPECT_NEAR(corner[1], 0.0, 1e-12) << mode;
      EXPECT_NEAR(corner[2], 1.0, 1e-12) << mode;
      const double *mid = t + (8 * 17 + 8) * 3;  // on a + b = 1: unchanged
      EXPECT_DOUBLE_EQ(mid[0], 0.5);
      EXPECT_DOUBLE_EQ(mid[1], 0.5);
      EXPECT_DOUBLE_EQ(mid[2], 0.0);
      const double *solid = t + (16 * 17 + 0) * 3;  // A alone stays A alone
      EXPECT_NEAR(solid[0], 1.0, 1e-12) << mode;
      EXPECT_NEAR(solid[2], 0.0, 1e-12) << mode;
      for (int e = 0; e < 17 * 17 * 3; ++e) {
        ASSERT_GE(t[e], -1e-12) << mode << " " << e;
        ASSERT_LE(t[e], 1 + 1e-12) << mode << " " << e;
      }
    }
  }
  // Mode 1: entries with a + b below p0 keep their inputs; the rest stay in range.
  double params[12] = {1.2, 0.5, 0, 0};
  ncolorBuildInkTables(1, params, 1, nullptr);
  const double *t = ncolorPairTable(0);
  EXPECT_DOUBLE_EQ(t[(8 * 17 + 8) * 3 + 0], 0.5);
  EXPECT_DOUBLE_EQ(t[(8 * 17 + 8) * 3 + 2], 0.0);
  for (int e = 0; e < 17 * 17; ++e) {
    EXPECT_TRUE(std::isfinite(t[e * 3 + 2])) << e;
    // The amounts keep their sum: A + B + E = a + b.
    const int j = e / 17, i = e % 17;
    EXPECT_NEAR(t[e * 3] + t[e * 3 + 1] + t[e * 3 + 2], (i + j) / 16.0, 1e-9) << j << " " << i;
  }
  EXPECT_GT(t[(16 * 17 + 16) * 3 + 2], 0.1);
}

TEST_F(NColorTables, PairsWithoutTheirExtraInkStayIdentity) {
  ASSERT_TRUE(LoadChart(DataPath("ncolor_chart_code1.txt"), 17));  // red only: M-Y pair
  ncolorBuildInkTables(6, nullptr, 1, nullptr);
  double maxE[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k)
    for (int e = 0; e < 17 * 17; ++e) maxE[k] = std::max(maxE[k], ncolorPairTable(k)[e * 3 + 2]);
  EXPECT_EQ(maxE[0], 0.0);
  EXPECT_GT(maxE[1], 0.3);
  EXPECT_EQ(maxE[2], 0.0);
  EXPECT_EQ(ncolorNFactor(0), 0.0);
  EXPECT_GT(ncolorNFactor(1), 1.0);
}

}  // namespace
