#include <algorithm>
#include <array>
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

// ---------------------------------------------------------------------------
// The pair tables of modes 3 to 6 worked out here from the ink model's rules,
// apart from the module's own build: from the sorted measurement tables, the
// imported patches and the break tables, with the module's coverage solver
// (tested on its own below).

double TestY(double l) { return l <= 8 ? l / 903.0 : std::pow(l + 16, 3) / 1560896.0; }
double TestL(double y) {
  return y <= 0.008859357696566999 ? 903.3 * y : std::pow(1560896 * y, 1.0 / 3) - 16;
}
double TestRound(double x) { return std::trunc(x + 0.5); }

// Inks of a pair (0 C, 1 M, 2 Y; extra 4 red, 5 green, 6 blue), the ink-code
// bit of its extra ink and its tables.
struct PairInks {
  int a, b, e, bit, mix, aUnderE, bUnderE;
};
const PairInks kPairInks[3] = {
    {0, 1, 6, 4, ncolor::kMixCM, ncolor::kCUnderBlue, ncolor::kMUnderBlue},
    {1, 2, 4, 1, ncolor::kMixMY, ncolor::kMUnderRed, ncolor::kYUnderRed},
    {2, 0, 5, 2, ncolor::kMixYC, ncolor::kYUnderGreen, ncolor::kCUnderGreen}};

double RampL(int table, int index) { return ncolorRampTable(table)[index * 6 + 3]; }

// L* of the last patch that holds exactly inks a and b, both at 100 or more.
double SolidPairL(int a, int b) {
  double l = 0;
  for (int p = 0; p < ncolorSetCount(); ++p) {
    const double *ink = ncolorImportedInks() + p * 7;
    bool exact = ink[a] >= 100 && ink[b] >= 100;
    for (int q = 0; q < 7; ++q)
      if (q != a && q != b && ink[q] > 0) exact = false;
    if (exact) l = ncolorImportedLab()[p * 3];
  }
  return l;
}

struct ReferencePair {
  std::vector<double> table;  // N x N x 3
  double n = 0;
  double rho = 0;
};

// `params`: the twelve pair parameters (blue, red, green pair) or null.
ReferencePair BuildReferencePair(int k, int mode, const double *params, int passes) {
  const int N = ncolorGridPoints(), steps = ncolorSteps();
  ReferencePair out;
  out.table.resize(static_cast<size_t>(N) * N * 3);
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < N; ++i) {
      double *e = &out.table[(static_cast<size_t>(j) * N + i) * 3];
      e[0] = static_cast<double>(j) / (N - 1), e[1] = static_cast<double>(i) / (N - 1), e[2] = 0;
    }
  const PairInks &pi = kPairInks[k];
  if ((ncolorInkCode() & pi.bit) == 0) return out;
  if (mode == 6 && params == nullptr) mode = 5;
  const bool corrected = mode == 6;
  const bool targetsBlend = mode == 3 || mode == 4;

  // Inputs (entry 0 of a ramp is its solid).
  const double yp = TestY(ncolorPaperEntry()[3]);
  auto rel = [&](double l) { return TestY(l) / yp; };
  const double la = RampL(pi.a, 0), lb = RampL(pi.b, 0);
  const double ya = rel(la), yb = rel(lb), yab = rel(SolidPairL(pi.a, pi.b));
  const double le = RampL(pi.e, 0), ye = rel(le);
  double yea = rel(RampL(pi.aUnderE, 0)), yeb = rel(RampL(pi.bUnderE, 0));
  const int m = (steps - 1) / 2;
  const double ymid = rel(RampL(pi.mix, m));

  // The Yule-Nielsen exponent of the pair.
  auto predict = [&](double c, double d, double n) {
    return std::pow(c * (1 - d) * std::pow(ya, 1 / n) + (1 - c) * d * std::pow(yb, 1 / n) +
                        c * d * std::pow(yab, 1 / n) + (1 - c) * (1 - d),
                    n);
  };
  double lo = 1, hi = 3, n = 2;
  const double c = static_cast<double>(m) / (steps - 1);
  for (int it = 0; it < 14; ++it) {
    if (ymid >= predict(c, 1 - c, n)) hi = n; else lo = n;
    n = (lo + hi) / 2;
  }
  out.n = n;

  // Break point and corner colour.
  const double *row2 = ncolorBreakTable(k) + 2 * 3;
  double qa = TestRound((N - 1) * row2[0]) / (N - 1);
  if (qa == 0) qa = 1.0 / (N - 1);
  const double qb = row2[1] == 0 ? 1.0 / (N - 1) : row2[1];
  const double rho = qb / qa;
  out.rho = rho;
  double ca = 0, cb = 0, ce = 1, lc = le, yc = ye, px = 1;
  if (corrected) {
    const double *pp = params + 4 * k;
    const double pe = std::clamp(pp[1], 0.0, 1.0), pr = std::clamp(pp[2], 0.0, 1.0);
    px = std::max(pp[3], 0.0);
    ca = (1 - pr) * qa, cb = (1 - pr) * qb, ce = pe;
    lc = RampL(pi.e, (steps - 1) - static_cast<int>(TestRound((steps - 1) * pe)));
    yc = rel(lc);
    if (pr < 1) {
      const double yk = predict(ca, cb, n);
      yc = std::pow((1 - ce) * std::pow(yk, 1 / n) + ce * std::pow(std::min(yk, ye), 1 / n), n);
      lc = TestL(yc);
      yea = std::min(yc, ya), yeb = std::min(yc, yb);
    }
  }

  // Edge curves of (A, B, E, L*, Y): curve 0 along A = 1, curve 1 along B = 1.
  std::vector<std::array<double, 5>> curve[2] = {std::vector<std::array<double, 5>>(N),
                                                 std::vector<std::array<double, 5>>(N)};
  curve[0][0] = {1, 0, 0, la, ya};
  curve[1][0] = {0, 1, 0, lb, yb};
  const int nearCurve = rho <= 1 ? 0 : 1, farCurve = 1 - nearCurve;
  const int p = static_cast<int>(TestRound((N - 1) * (rho <= 1 ? qb : qa)));
  const int slotP = nearCurve == 0 ? 0 : 1, slotO = 1 - slotP;  // amount slot of P and O
  const double lP = slotP == 0 ? la : lb, yP = slotP == 0 ? ya : yb, yEP = slotP == 0 ? yea : yeb;
  const double lO = slotP == 0 ? lb : la, yO = slotP == 0 ? yb : ya, yEO = slotP == 0 ? yeb : yea;
  auto entry = [&](std::array<double, 5> &e, double r, bool mixedP, double targetL) {
    const double target = TestY(targetL) / yp;
    double predicted = -1;
    const double x =
        ncolorSolveCoverage(target, r, yc, mixedP ? yP : yO, mixedP ? yEP : yEO, n, &predicted);
    e = {0, 0, x, 0, 0};
    e[mixedP ? slotP : slotO] = r * x;
    if (targetsBlend) {
      e[3] = targetL, e[4] = target;
    } else {
      e[4] = predicted, e[3] = TestL(predicted * yp);
    }
    if (corrected) {
      e[0] = std::min(1.0, e[0] + x * ca);
      e[1] = std::min(1.0, e[1] + x * cb);
      e[2] = x * ce;
    }
  };
  curve[nearCurve][p] = {ca, cb, ce, lc, yc};
  for (int q = 1; q < p; ++q) {
    const double t = static_cast<double>(q) / p;
    entry(curve[nearCurve][q], (1 - t) / t, true, targetsBlend ? (1 - t) * lP + t * lc : std::min(lc, lP));
  }
  for (int q = p + 1; q < N; ++q) {
    const double t = static_cast<double>(q - p) / (2 * N - p - 1);
    entry(curve[nearCurve][q], t / (1 - t), false, targetsBlend ? (1 - t) * lc + t * lO : std::min(lc, lO));
  }
  for (int q = 1; q < N; ++q) {
    const double t = static_cast<double>(q) / (2 * N - 1 - p);
    entry(curve[farCurve][q], (1 - t) / t, false, targetsBlend ? (1 - t) * lO + t * lc : std::min(lc, lO));
  }
  if (p + 1 < N) curve[nearCurve][p + 1][0] = ca, curve[nearCurve][p + 1][1] = cb, curve[nearCurve][p + 1][2] = ce;
  curve[0][1][0] = 1;
  curve[1][1][1] = 1;

  // The entries beyond a + b = 1.
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < N; ++i) {
      if (i + j < N) continue;
      const double a = static_cast<double>(j) / (N - 1), b = static_cast<double>(i) / (N - 1);
      double pa, pb;
      if (mode == 3) {
        if (a == 0) pa = 0, pb = 1;
        else if (b == 0) pa = 1, pb = 0;
        else if (a == b) pa = 1, pb = 1;
        else if (a < b) pa = a / b, pb = 1;
        else pa = 1, pb = b / a;
      } else if (a < b) {
        pa = 1 - (b - a), pb = 1;
      } else {
        pa = 1, pb = 1 - (a - b);
      }
      const auto &cv = pb <= pa ? curve[0] : curve[1];
      const double u = (N - 1) * (pb <= pa ? pb : pa);
      const int ku = static_cast<int>(u);
      std::array<double, 5> edge = cv[N - 1];
      if (ku < N - 1)
        for (int q = 0; q < 5; ++q) edge[q] = cv[ku][q] + (u - ku) * (cv[ku + 1][q] - cv[ku][q]);
      double ba, bb;
      if (mode == 3) {
        ba = j == 0 ? 0 : 1 / (pb / pa + 1);
        bb = 1 - ba;
      } else {
        ba = ((a - b) + 1) / 2, bb = 1 - ba;
      }
      const double toPoint = std::hypot(a - ba, b - bb), toEdge = std::hypot(pa - ba, pb - bb);
      const double sd = toEdge == 0 ? 0 : toPoint / toEdge;
      const double base[3] = {ba, bb, 0};
      double *e = &out.table[(static_cast<size_t>(j) * N + i) * 3];
      if (mode == 3) {
        for (int q = 0; q < 3; ++q) e[q] = base[q] + sd * (edge[q] - base[q]);
        continue;
      }
      const double fi = 1.1 * (1 - a) * (steps - 1);  // 1.1 (1 - a) of the mix's length
      const int ki = static_cast<int>(fi);
      const double lbm = ki >= steps - 1 ? RampL(pi.mix, steps - 1)
                                         : RampL(pi.mix, ki) + (fi - ki) * (RampL(pi.mix, ki + 1) - RampL(pi.mix, ki));
      const double ybm = rel(lbm);
      const double target = TestY(lbm + sd * (edge[3] - lbm));
      double r = std::max(0.0, (toEdge - toPoint) / toPoint);
      if (corrected) r = std::pow(r, px);
      const double x = ncolorSolveCoverage(target, r, edge[4], ybm, std::min(ybm, edge[4]), n, nullptr);
      for (int q = 0; q < 3; ++q) {
        const double low = std::min(base[q], edge[q]);
        e[q] = std::clamp(r * x * (base[q] - low) + x * (edge[q] - low) + low, 0.0, 1.0);
      }
    }

  // Box smoothing of the interior; only indices 0..N-2 contribute.
  if (passes > 1) {
    const int R = passes / 2;
    std::vector<double> smooth = out.table;
    for (int j = 1; j < N - 1; ++j)
      for (int i = 1; i < N - 1; ++i)
        for (int q = 0; q < 3; ++q) {
          double sum = 0;
          int count = 0;
          for (int dj = -R; dj <= R; ++dj)
            for (int di = -R; di <= R; ++di) {
              const int jj = j + dj, ii = i + di;
              if (jj < 0 || ii < 0 || jj > N - 2 || ii > N - 2) continue;
              sum += out.table[(static_cast<size_t>(jj) * N + ii) * 3 + q];
              ++count;
            }
          smooth[(static_cast<size_t>(j) * N + i) * 3 + q] = sum / count;
        }
    out.table = smooth;
  }
  return out;
}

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

TEST_F(NColorTables, MeasuredModesGiveTheIndependentlyWorkedOutEntries) {
  ASSERT_TRUE(LoadChart(DataPath("ncolor_chart_code7.txt"), 17));
  // Parameters per pair (blue, red, green): the first has no effect, then
  // the extra ink and the reduction at the break point and the exponent.
  const double params[12] = {1.5, 0.7, 0.3, 0.8, 1.0, 0.4, 0.0, 2.0, 2.0, 0.9, 1.0, 1.0};
  struct Case {
    const char *what;
    bool builtinBreaks;
    int mode;
    const double *params;
    int passes;
  } cases[] = {
      {"mode 3", false, 3, nullptr, 1},
      {"mode 4", false, 4, nullptr, 1},
      {"mode 5", false, 5, nullptr, 1},
      {"mode 6 with parameters", false, 6, params, 1},
      {"mode 6 without parameters", false, 6, nullptr, 1},
      {"mode 6 smoothed", false, 6, params, 5},
      {"mode 5 on the built-in break tables", true, 5, nullptr, 1},
      {"mode 6 on the built-in break tables", true, 6, params, 1},
  };
  bool nearCurveTwo = false, nearCurveOne = false;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.builtinBreaks)
      ncolorUseBuiltinBreakTables();
    else
      ncolorDeriveBreakTables();
    ncolorBuildInkTables(c.mode, c.params, c.passes, nullptr);
    for (int k = 0; k < 3; ++k) {
      const ReferencePair expected = BuildReferencePair(k, c.mode, c.params, c.passes);
      (expected.rho <= 1 ? nearCurveOne : nearCurveTwo) = true;
      EXPECT_NEAR(ncolorNFactor(k), expected.n, 1e-12) << "pair " << k;
      const double *table = ncolorPairTable(k);
      int differing = 0;
      for (size_t v = 0; v < expected.table.size(); ++v)
        if (!(std::fabs(table[v] - expected.table[v]) <= 1e-9) && differing++ < 3)
          ADD_FAILURE() << "pair " << k << " entry (" << v / 3 / 17 << ", " << v / 3 % 17 << ") amount "
                        << v % 3 << ": " << table[v] << " where " << expected.table[v];
      EXPECT_EQ(differing, 0) << "pair " << k;
    }
  }
  // The derived break tables put some corners on either curve.
  EXPECT_TRUE(nearCurveOne);
  EXPECT_TRUE(nearCurveTwo);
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
