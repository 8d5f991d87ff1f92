/*
 * Fills three N by N tables that turn amounts a and b of two process inks into amounts of both and
 * of an extra ink, and can print them as text. ncolorBuildInkTables starts each table as a plain
 * pass-through, lets a builder chosen by mode replace part of it when the ink code has the pair's
 * extra ink, then smooths it. The measurement-based builder gets its coverages from
 * ncolorSolveCoverage, which inverts a Yule-Nielsen prediction. All of it works on the shared
 * ncolor state, so the ramps, mixes and break tables must be ready before a build, and a dump
 * shows the tables as they stand.
 */
#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/brain/brain.h"
#include "norvane/ncolor/ncolor.h"
#include "norvane/ncolor/ncolorstate.h"

using namespace ncolor;

namespace {

// A and B are the process inks of a table and E is its extra ink. A runs along the first index (j)
// and B along the second (i), so an entry starts at (j * N + i) * 3 and holds the amounts of A, B
// and E.
struct PairDef {
  int rampA, rampB, rampE;
  // The bit of the ink code that says E is present; without it the pair is not built.
  int codeBit;
  int mix, aUnderE, bUnderE;
  const char *title;
  const char *rowsCols;
  const char *levels[3];
};
// The order blue, red, green is shared with s.breaks, s.solidPair, s.nFactor, s.pairs and the
// parameter vectors (four numbers per pair), so reordering the rows here alone would mix up the
// pairs.
const PairDef kPairs[3] = {
    {kRampC, kRampM, kRampBlue, 4, kMixCM, kCUnderBlue, kMUnderBlue, "CM_cmb Ink Table Contents\n",
     "Rows=M, Cols=C, ", {"C ink levels\n", "M ink levels\n", "B ink levels\n"}},
    {kRampM, kRampY, kRampRed, 1, kMixMY, kMUnderRed, kYUnderRed, "\nMY_myr Ink Table Contents\n",
     "Rows=Y, Cols=M, ", {"M ink levels\n", "Y ink levels\n", "R ink levels\n"}},
    {kRampY, kRampC, kRampGreen, 2, kMixYC, kYUnderGreen, kCUnderGreen,
     "\nYC_ycg Ink Table Contents\n", "Rows=C, Cols=Y, ",
     {"Y ink levels\n", "C ink levels\n", "G ink levels\n"}}};

// Each entry is six doubles with L* at offset 3, and entry 0 of a ramp is the solid. The index is
// not checked, so callers keep it in range.
const double *Entry(int table, int index) {
  return &S().ramps[table][static_cast<size_t>(index) * 6];
}

double Round(double x) { return std::trunc(x + 0.5); }

// The Yule-Nielsen prediction of two inks at coverages c (A) and d (B).
double PairPrediction(double c, double d, double ya, double yb, double yab, double n) {
  // The Y values are relative to the paper, so bare paper adds just its area (1 - c)(1 - d). With
  // n = 1 this is a plain area average: c = d = 0.5 and Y of 0.2, 0.4 and 0.1 give 0.425.
  const double inv = 1.0 / n;
  return std::pow(c * (1 - d) * std::pow(ya, inv) + (1 - c) * d * std::pow(yb, inv) +
                      c * d * std::pow(yab, inv) + (1 - c) * (1 - d),
                  n);
}

void BuildPair(int k, int mode, const double *params) {
  State &s = S();
  const PairDef &pd = kPairs[k];
  const int N = s.grid;
  const double step = 1.0 / (N - 1);
  double *table = s.pairs[k].data();
  auto rel = [&](double l, double yp) { return YofL(l) / yp; };

  // 1. Inputs.
  const double yp = YofL(s.paper[3]);
  const double la = Entry(pd.rampA, 0)[3], lb = Entry(pd.rampB, 0)[3];
  const double ya = rel(la, yp), yb = rel(lb, yp);
  const double yab = rel(s.solidPair[k][0], yp);
  const double le = Entry(pd.rampE, 0)[3], ye = rel(le, yp);
  double yea = rel(Entry(pd.aUnderE, 0)[3], yp), yeb = rel(Entry(pd.bUnderE, 0)[3], yp);
  const int m = (s.steps - 1) / 2;
  const double ymid = rel(Entry(pd.mix, m)[3], yp);

  // 2. Fit n.
  const double c = static_cast<double>(m) / (s.steps - 1), d = 1.0 - c;
  // Bisection on n within 1..3. A larger n predicts a darker mix, so a measured mix at least as
  // light as the prediction lowers the upper end. A mix that no n in the range explains drives n
  // towards 1 or 3.
  double lo = 1.0, hi = 3.0, n = 2.0;
  for (int i = 0; i < 14; ++i) {
    if (ymid >= PairPrediction(c, d, ya, yb, yab, n)) hi = n; else lo = n;
    n = (lo + hi) / 2.0;
  }
  s.nFactor[k] = n;

  // 3. Break point.
  const double a2 = s.breaks[k][2][0], b2 = s.breaks[k][2][1];
  // The A amount of the break is moved to a grid line, and neither amount may stay 0, since rho
  // divides by qa. With N = 11, 0.53 becomes 0.5 and 0 becomes 0.1.
  double qa = Round((N - 1) * a2) / (N - 1);
  if (qa == 0.0) qa = step;
  double qb = b2 == 0.0 ? step : b2;
  const double rho = qb / qa;

  // 4. Corner colour.
  double ca = 0.0, cb = 0.0, ce = 1.0, lc = le, yc = ye;
  const bool withParams = mode == 6 && params != nullptr;
  double pe = 0.0, pr = 0.0, px = 1.0;
  if (withParams) {
    // std::clamp and std::max return a NaN given as their first argument unchanged, which is why
    // the NaN checks follow them.
    pe = std::clamp(params[1], 0.0, 1.0);
    pr = std::clamp(params[2], 0.0, 1.0);
    px = std::max(params[3], 0.0);
    if (std::isnan(pe)) pe = 0.0;
    if (std::isnan(pr)) pr = 0.0;
    if (std::isnan(px)) px = 0.0;
    ca = (1 - pr) * qa;
    cb = (1 - pr) * qb;
    ce = pe;
    // The E ramp runs from the solid down, so the index counts backwards: with 11 steps, pe = 1
    // reads entry 0 and pe = 0.7 reads entry 3.
    const int idx = std::clamp((s.steps - 1) - static_cast<int>(Round((s.steps - 1) * pe)), 0, s.steps - 1);
    lc = Entry(pd.rampE, idx)[3];
    yc = rel(lc, yp);
    // With pr below 1 the corner keeps some A and B, so its colour is predicted rather than read
    // from the ramp: first the A and B mix, then E at coverage ce over it, taken as no lighter
    // than that mix.
    if (pr < 1.0) {
      const double yk = PairPrediction(ca, cb, ya, yb, yab, n);
      yc = std::pow((1 - ce) * std::pow(yk, 1 / n) + ce * std::pow(std::min(yk, ye), 1 / n), n);
      lc = LofY(yc);
      yea = std::min(yc, ya);
      yeb = std::min(yc, yb);
    }
  }

  // 5. Edge curves: (A, B, E, L*, Y).
  std::vector<double> curve1(static_cast<size_t>(N) * 5, 0.0), curve2(static_cast<size_t>(N) * 5, 0.0);
  // curve1 follows the edge a = 1 with b rising, from solid A; curve2 follows b = 1 with a rising,
  // from solid B. Entry N - 1 of both stands for the point (1, 1).
  curve1[0] = 1.0, curve1[3] = la, curve1[4] = ya;
  curve2[1] = 1.0, curve2[3] = lb, curve2[4] = yb;
  // The corner colour sits at entry p of the near curve: on a = 1 when the break has no more B
  // than A, otherwise on b = 1. P is the solid that the near curve starts from and O is the other
  // one.
  const bool nearIsOne = rho <= 1.0;
  double *nearC = nearIsOne ? curve1.data() : curve2.data();
  double *farC = nearIsOne ? curve2.data() : curve1.data();
  const double pos = Round((N - 1) * (nearIsOne ? qb : qa));
  const int p = std::isfinite(pos) ? static_cast<int>(std::clamp(pos, 0.0, N - 1.0)) : 0;
  const int pIdx = nearIsOne ? 0 : 1, oIdx = nearIsOne ? 1 : 0;  // amount slots of P and O
  const double lP = nearIsOne ? la : lb, yP = nearIsOne ? ya : yb, yEP = nearIsOne ? yea : yeb;
  const double lO = nearIsOne ? lb : la, yO = nearIsOne ? yb : ya, yEO = nearIsOne ? yeb : yea;
  const bool modes34 = mode == 3 || mode == 4;

  // Fills one curve entry with coverage x of the corner colour and r * x of a process ink, solved
  // to reach targetL. Modes 3 and 4 store the target colour itself, the others the colour
  // predicted for the solved coverages.
  auto compute = [&](double *e, double t, double r, bool mixedIsP, double targetL) {
    const double target = YofL(targetL) / yp;
    double predicted = target;
    const double x = ncolorSolveCoverage(target, r, yc, mixedIsP ? yP : yO, mixedIsP ? yEP : yEO,
                                         n, &predicted);
    (void)t;
    e[0] = e[1] = 0.0;
    e[mixedIsP ? pIdx : oIdx] = r * x;
    e[2] = x;
    if (modes34) {
      e[3] = targetL;
      e[4] = target;
    } else {
      e[4] = predicted;
      e[3] = LofY(predicted * yp);
    }
    // Here x is a coverage of the corner mixture, not of pure E, so it is spread over the
    // mixture's own A, B and E.
    if (withParams) {
      e[0] = std::min(1.0, e[0] + x * ca);
      e[1] = std::min(1.0, e[1] + x * cb);
      e[2] = x * ce;
    }
  };
  if (p >= 0 && p < N) {
    double *e = nearC + p * 5;
    e[0] = ca, e[1] = cb, e[2] = ce, e[3] = lc, e[4] = yc;
  }
  for (int i = 1; i < p && i < N; ++i) {
    const double t = static_cast<double>(i) / p;
    compute(nearC + i * 5, t, (1 - t) / t, true, modes34 ? (1 - t) * lP + t * lc : std::min(lc, lP));
  }
  // From the corner colour the path runs on to (1, 1) and back along the far curve to solid O, and
  // t is the share of that way. With N = 11 and p = 5 the way has 16 steps: the near curve ends
  // 5/16 from the corner colour, the far curve 10/16 from O.
  for (int i = p + 1; i < N; ++i) {
    const double t = static_cast<double>(i - p) / (2 * N - p - 1);
    compute(nearC + i * 5, t, t / (1 - t), false, modes34 ? (1 - t) * lc + t * lO : std::min(lc, lO));
  }
  for (int i = 1; i < N; ++i) {
    const double t = static_cast<double>(i) / (2 * N - 1 - p);
    compute(farC + i * 5, t, (1 - t) / t, false, modes34 ? (1 - t) * lO + t * lc : std::min(lc, lO));
  }
  // The entry after the break repeats its ink amounts but keeps the colour computed above, so this
  // must follow the loops.
  if (p + 1 < N) {
    double *e = nearC + (p + 1) * 5;
    e[0] = ca, e[1] = cb, e[2] = ce;
  }
  // 6.
  if (N > 1) {
    // The first step away from each solid keeps that solid at full coverage, whatever was solved
    // for it.
    curve1[5 + 0] = 1.0;
    curve2[5 + 1] = 1.0;
  }

  // 7. Fill the entries beyond a + b = 1.
  for (int j = 0; j < N; ++j) {
    for (int i = 0; i < N; ++i) {
      // Entries up to a + b = 1 keep their pass-through values. Beyond that line neither a nor b
      // can be 0.
      if (i + j < N) continue;
      const double a = j * step, b = i * step;
      double pa, pb;
      if (mode == 3) {
        if (a == 0.0) pa = 0, pb = 1;
        else if (b == 0.0) pa = 1, pb = 0;
        else if (a == b) pa = 1, pb = 1;
        else if (a < b) pa = a / b, pb = 1;
        else pa = 1, pb = b / a;
      } else {
        // Modes other than 3 go out along the diagonal, keeping a - b. For (0.8, 0.6) the edge
        // point is (1, 0.8) and the base point on a + b = 1 is (0.6, 0.4), so the entry lies
        // halfway (sdist 0.5).
        if (a < b) pa = 1 - (b - a), pb = 1;
        else pa = 1, pb = 1 - (a - b);
      }
      const double *cv = pb <= pa ? curve1.data() : curve2.data();
      const double u = (N - 1) * (pb <= pa ? pb : pa);
      // Reads the curve between its two nearest entries. The last entry has no successor, so it is
      // taken as it is.
      const int ku = static_cast<int>(u);
      double edge[5];
      if (ku >= N - 1) {
        for (int q = 0; q < 5; ++q) edge[q] = cv[(N - 1) * 5 + q];
      } else {
        const double f = u - ku;
        for (int q = 0; q < 5; ++q) edge[q] = cv[ku * 5 + q] + f * (cv[(ku + 1) * 5 + q] - cv[ku * 5 + q]);
      }
      double ba, bb;
      if (mode == 3) {
        if (j == 0) ba = 0, bb = 1;
        else ba = 1 / (pb / pa + 1), bb = 1 - ba;
      } else {
        ba = ((a - b) + 1) / 2, bb = 1 - ba;
      }
      const double toPoint = std::hypot(a - ba, b - bb);
      const double toEdge = std::hypot(pa - ba, pb - bb);
      const double sdist = toEdge == 0.0 ? 0.0 : toPoint / toEdge;
      double *out = table + (static_cast<size_t>(j) * N + i) * 3;
      const double base[3] = {ba, bb, 0.0};
      if (mode == 3) {
        for (int q = 0; q < 3; ++q) out[q] = base[q] + sdist * (edge[q] - base[q]);
        continue;
      }
      // L* of the A+B mix at 1.1 (1 - a) of its length: entry 11 (1 - a)
      // of an 11-step chart, and the same place on the mix of a chart of
      // any other steps (entry 11 (1 - a) (steps - 1) / 10, written so that
      // 11 steps reads exactly entry 11 (1 - a)).
      const double u11 = 11.0 * (1 - a);
      const double fi = u11 + u11 * (s.steps - 11) / 10.0;
      const int ki = static_cast<int>(fi);
      double lbm;
      // The place passes the end of the mix for small a, where its last entry is used.
      if (ki >= s.steps - 1) {
        lbm = Entry(pd.mix, s.steps - 1)[3];
      } else {
        const double f = fi - ki;
        lbm = Entry(pd.mix, ki)[3] + f * (Entry(pd.mix, ki + 1)[3] - Entry(pd.mix, ki)[3]);
      }
      const double ybm = YofL(lbm) / yp;
      const double lt = lbm + sdist * (edge[3] - lbm);
      const double target = YofL(lt);
      // Ratio of the base colour to the edge colour: 0 at the edge, where the solver returns 1 and
      // the entry becomes the edge itself, 1 halfway, and growing towards the base. Rounding could
      // make it slightly negative, hence the floor.
      double r = toPoint == 0.0 ? 0.0 : (toEdge - toPoint) / toPoint;
      if (r < 0.0) r = 0.0;
      if (withParams) r = std::pow(r, px);
      const double x = ncolorSolveCoverage(target, r, edge[4], ybm, std::min(ybm, edge[4]), n, nullptr);
      // The amount that base and edge share is laid down in full, and just the excess of either is
      // weighted by its coverage. With base 0.6, edge 1.0 and x = 0.7 the result is 0.6 + 0.7 *
      // 0.4 = 0.88.
      for (int q = 0; q < 3; ++q) {
        const double mn = std::min(base[q], edge[q]);
        out[q] = std::clamp(r * x * (base[q] - mn) + x * (edge[q] - mn) + mn, 0.0, 1.0);
      }
    }
  }
}

// Boundary point of mode 3: the projection of (a, b) from the origin onto
// the outer edge of the unit square.
void ProjectFromOrigin(double a, double b, double *pa, double *pb) {
  // The zero tests come first so that b / a never divides by 0. (0.4, 0.8) goes to (0.5, 1).
  if (a == 0.0) *pa = 0, *pb = 1;
  else if (b == 0.0) *pa = 1, *pb = 0;
  else if (a == b) *pa = 1, *pb = 1;
  else if (a < b) *pa = a / b, *pb = 1;
  else *pa = 1, *pb = b / a;
}

// Modes 0 and 2: the entries on and beyond a + b = 1 rebuilt from the break
// table's path, without measurements.
void BuildGeometric(int k, int mode) {
  State &s = S();
  const int N = s.grid;
  const double step = 1.0 / (N - 1);
  const double (*br)[3] = s.breaks[k];
  // Mode 2's path rows (a, b, t) and amount rows.
  double path[5][3], amounts[5][3];
  if (mode == 2) {
    const double a2 = br[2][0], b2 = br[2][1], t2 = br[2][2];
    // Rows 0, 2 and 4 are solid A, the point (1, 1) and solid B. The break takes row 1 when it
    // lies on a = 1 and row 3 otherwise; the row left over gets the midpoint of its neighbours, so
    // that t keeps rising.
    const double v = a2 >= 0.5 ? 1 - a2 : 0.5;
    const double rows[3][6] = {{1, 0, 0, 1, 0, 0}, {1, 1, 1, v, v, 1}, {0, 1, 2, 0, 1, 0}};
    for (int r = 0; r < 3; ++r)
      for (int q = 0; q < 3; ++q) path[2 * r][q] = rows[r][q], amounts[2 * r][q] = rows[r][3 + q];
    const double own[6] = {a2, b2, t2, 0, 0, 1};
    if (a2 >= 1.0) {
      const double third[6] = {0.5, 1, 1.5, v / 2, (v + 1) / 2, 0.5};
      for (int q = 0; q < 3; ++q) path[1][q] = own[q], amounts[1][q] = own[3 + q];
      for (int q = 0; q < 3; ++q) path[3][q] = third[q], amounts[3][q] = third[3 + q];
    } else {
      const double first[6] = {1, 0.5, 0.5, (v + 1) / 2, v / 2, 0.5};
      for (int q = 0; q < 3; ++q) path[3][q] = own[q], amounts[3][q] = own[3 + q];
      for (int q = 0; q < 3; ++q) path[1][q] = first[q], amounts[1][q] = first[3 + q];
    }
  } else {
    for (int r = 0; r < 5; ++r)
      for (int q = 0; q < 3; ++q) path[r][q] = br[r][q];
  }
  for (int j = 0; j < N; ++j) {
    for (int i = 0; i < N; ++i) {
      if (i + j < N - 1) continue;
      const double a = j * step, b = i * step;
      double pa, pb;
      ProjectFromOrigin(a, b, &pa, &pb);
      // Distance along the outer edge: 0 at (1, 0), 1 at (1, 1) and 2 at (0, 1), the same scale as
      // the third column of the path.
      const double t = pa >= 1.0 ? pb : 2.0 - pa;
      int seg = 0;
      // Takes the last row at or before t, which relies on t not falling from row to row. A
      // segment of no length leaves f at 0 instead of dividing by 0.
      for (int r = 0; r < 5; ++r)
        if (path[r][2] <= t) seg = r;
      double f = 0.0;
      if (seg < 4 && path[seg + 1][2] > path[seg][2]) f = (t - path[seg][2]) / (path[seg + 1][2] - path[seg][2]);
      double edge[3];
      if (mode == 0) {
        // Along the first four segments E rises over solid A, A fades out, B rises, and E fades
        // out under solid B.
        const double byRow[5][3] = {{1, 0, f}, {1 - f, 0, 1}, {0, f, 1}, {0, 1, 1 - f}, {0, 0, 1}};
        for (int q = 0; q < 3; ++q) edge[q] = byRow[seg][q];
      } else {
        const int next = seg < 4 ? seg + 1 : 4;
        for (int q = 0; q < 3; ++q) edge[q] = amounts[seg][q] + f * (amounts[next][q] - amounts[seg][q]);
      }
      double ba, bb;
      if (j == 0) ba = 0, bb = 1;
      else ba = 1 / (pb / pa + 1), bb = 1 - ba;
      const double toEdge = std::hypot(pa - ba, pb - bb);
      const double ratio = toEdge == 0.0 ? 0.0 : std::hypot(a - ba, b - bb) / toEdge;
      double *out = &s.pairs[k][(static_cast<size_t>(j) * N + i) * 3];
      const double base[3] = {ba, bb, 0.0};
      for (int q = 0; q < 3; ++q) out[q] = base[q] + ratio * (edge[q] - base[q]);
    }
  }
}

// Mode 1: the extra ink from the first parameter vector's p0 and p1.
void BuildFromParameters(int k, const double *params) {
  State &s = S();
  const int N = s.grid;
  const double step = 1.0 / (N - 1);
  const double p0 = params ? params[0] : 0.0, p1 = params ? params[1] : 0.0;
  const double a2 = s.breaks[k][2][0], b2 = s.breaks[k][2][1];
  // The break is projected onto a + b = 1, rounded to the grid and kept off both ends, because c
  // and d are divisors below. Break (1, 0.5) with N = 11 gives c = 0.7.
  double c = a2 + b2 > 0 ? Round((N - 1) * a2 / (a2 + b2)) / (N - 1) : 0.5;
  if (c == 0.0) c = step;
  if (c == 1.0) c = 1.0 - step;
  const double d = 1.0 - c, rho = d / c;
  double e, gA, gB;
  if (rho <= 1.0) {
    e = std::min(1.0, p1 * (2 - rho)), gA = p1, gB = e / rho;
  } else {
    e = std::min(1.0, p1 * (2 - 1 / rho)), gA = rho * e, gB = p1;
  }
  // Starts at 1 because b / a needs a above 0; the entries with a = 0 stay pass-through.
  for (int j = 1; j < N; ++j) {
    for (int i = 0; i < N; ++i) {
      const double a = j * step, b = i * step, sum = a + b;
      if (sum < p0 || sum <= 0.0) continue;
      double E;
      if (sum >= 1.0 && b / a >= rho) {
        double u, w;
        if (a >= c) u = 1 - (a - c) * (1 - e) / (1 / rho - c), w = a * rho;
        else u = a / c, w = 1 - a;
        // tau runs from 0 at b = w to 1 at b = 1 and blends the E amounts of those two ends. On a
        // + b = 1 itself, E climbs from 0 at either solid to 1 at (c, d).
        const double tau = w == 1.0 ? 1.0 : (b - w) / (1 - w);
        E = (1 - tau) * u + a * gA * tau;
      } else if (sum >= 1.0) {
        double u, w;
        if (b >= d) u = 1 - (b - d) * (1 - e) / (1 - d), w = b / rho;
        else u = b / d, w = 1 - b;
        const double tau = w == 1.0 ? 1.0 : (a - w) / (1 - w);
        E = (1 - tau) * u + b * gB * tau;
      } else {
        double X;
        // Below a + b = 1, E is a flat slope from 1 at (c, d) to 0 on the line from p0 * (c, d) to
        // the nearer solid. X is how many times the way from (c, d) to this entry fits into the
        // way to that line. For c = d = p0 = 0.5, the entry (0.375, 0.375) has X = 2 and E = 0.5.
        if (b / a >= rho) {
          X = ((d - p0 * d) * (0 - p0 * c) - (c - p0 * c) * (1 - p0 * d)) /
              ((a - c) * (1 - p0 * d) - (b - d) * (0 - p0 * c));
        } else {
          X = ((d - p0 * d) * (1 - p0 * c) - (c - p0 * c) * (0 - p0 * d)) /
              ((a - c) * (0 - p0 * d) - (b - d) * (1 - p0 * c));
        }
        // At X = 1 the entry is on the line where E ends. Written as a negation so that a NaN is
        // skipped too.
        if (!(X > 1.0)) continue;
        E = 1 - 1 / X;
      }
      double *out = &s.pairs[k][(static_cast<size_t>(j) * N + i) * 3];
      // E replaces A and B in proportion, so the three amounts still add up to a + b: (0.6, 0.4)
      // with E = 0.5 becomes (0.3, 0.2, 0.5).
      out[0] = a * (sum - E) / sum;
      out[1] = b * (sum - E) / sum;
      out[2] = E;
    }
  }
}

// Box average over 2 * radius + 1 entries each way. It reads the old table and writes a copy, so
// that smoothed values do not feed into later ones. The outermost rows and columns keep their
// values.
void Smooth(std::vector<double> &table, int N, int radius) {
  std::vector<double> out(table);
  for (int j = 1; j <= N - 2; ++j) {
    for (int i = 1; i <= N - 2; ++i) {
      double sum[3] = {0, 0, 0};
      int count = 0;
      for (int dj = -radius; dj <= radius; ++dj) {
        for (int di = -radius; di <= radius; ++di) {
          const int jj = j + dj, ii = i + di;
          // The window is cut at the border, and the last row and column stay out of the average.
          // The centre entry is always inside, so count is at least 1.
          if (jj < 0 || ii < 0 || jj > N - 2 || ii > N - 2) continue;
          const double *e = &table[(static_cast<size_t>(jj) * N + ii) * 3];
          for (int q = 0; q < 3; ++q) sum[q] += e[q];
          ++count;
        }
      }
      double *o = &out[(static_cast<size_t>(j) * N + i) * 3];
      for (int q = 0; q < 3; ++q) o[q] = sum[q] / count;
    }
  }
  table.swap(out);
}

// Appends printf-style text formatted in the "C" locale.
void AppendF(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));
void AppendF(std::string &out, const char *format, ...) {
  char buffer[64];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the full length without the terminator, so a result equal to the buffer size
  // was already cut short.
  if (static_cast<size_t>(n) < sizeof buffer) {
    out.append(buffer, static_cast<size_t>(n));
    return;
  }
  std::string wide(static_cast<size_t>(n) + 1, '\0');
  // The first call used up the argument list, so it has to be started again.
  va_start(args, format);
  std::vsnprintf(&wide[0], wide.size(), format, args);
  va_end(args);
  wide.resize(static_cast<size_t>(n));
  out += wide;
}

// The text of the dump.
std::string DumpText() {
  // Created once and kept for later dumps. uselocale switches just the calling thread, and the
  // previous locale is put back before returning. If creation fails, the numbers follow the
  // current locale.
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const locale_t old = c ? uselocale(c) : static_cast<locale_t>(0);
  const State &s = S();
  const int N = s.grid;
  std::string text;
  AppendF(text, "NGrid\t%d\n", N);
  AppendF(text, "ColorantsCode\t%d\n", s.inkCode);
  AppendF(text, "nFactor\t%lf\t%lf\t%lf\n", s.nFactor[0], s.nFactor[1], s.nFactor[2]);
  text += "\n";
  for (int k = 0; k < 3; ++k) {
    const PairDef &pd = kPairs[k];
    text += pd.title;
    for (int q = 0; q < 3; ++q) {
      text += pd.rowsCols;
      text += pd.levels[q];
      for (int col = 0; col < N; ++col) AppendF(text, "\t%d", col);
      text += "\n";
      for (int i = 0; i < N; ++i) {
        AppendF(text, "%d", i);
        // Lines run over i (ink B) and columns over j (ink A), the reverse of the storage order.
        for (int j = 0; j < N; ++j) AppendF(text, "\t%f", s.pairs[k][(static_cast<size_t>(j) * N + i) * 3 + q]);
        text += "\n";
      }
    }
  }
  if (c) uselocale(old);
  return text;
}

// The dump is built in memory and replaces the file only when whole. True
// when written (or not asked for).
bool WriteDump(const char *path) {
  if (path == nullptr) return true;
  const std::string text = DumpText();
  return brain_ReplaceFile(path, text.data(), text.size()) == 0;
}

}  // namespace

// Finds x so that coverage x of a colour with Y of P and coverage r * x of one with Q, with R
// where they overlap, give the target Y. For r = 0 it returns 1 without setting *predicted, so a
// caller must give that a value beforehand.
double ncolorSolveCoverage(double target, double r, double P, double Q, double R, double n,
                           double *predicted) {
  if (r == 0.0) return 1.0;
  const double inv = 1.0 / n;
  const double pp = std::pow(P, inv), qq = std::pow(Q, inv), rr = std::pow(R, inv);
  auto predict = [&](double x, double y) {
    return std::pow((1 - x) * (1 - y) + x * (1 - y) * pp + (1 - x) * y * qq + x * y * rr, n);
  };
  double lo = 0.0, hi = 1.0, last = 0.0;
  const bool overY = r > 1.0;
  // Bisects the larger of the two coverages, so that neither passes 1, and starts where they add
  // up to 1: r = 3 begins with y = 0.75 and x = 0.25.
  double v = overY ? r / (r + 1) : 1 / (r + 1);
  for (int i = 0; i < 10; ++i) {
    const double x = overY ? v / r : v, y = overY ? v : r * v;
    last = predict(x, y);
    // Too dark or just right lowers the coverage, which assumes that more ink predicts a darker
    // colour.
    if (last <= target) hi = v; else lo = v;
    v = (lo + hi) / 2.0;
  }
  // This belongs to the last coverage tried, half a step from the one returned.
  if (predicted != nullptr) *predicted = last;
  return overY ? v / r : v;
}

std::string ncolorInkTablesDump() { return DumpText(); }

bool ncolorBuildInkTables(int mode, const double *parameters, int passes, const char *dumpPath) {
  State &s = S();
  const int N = s.grid;
  // Mode 6 without parameters is mode 5: the corner is then pure E.
  if (mode == 6 && parameters == nullptr) mode = 5;
  for (int k = 0; k < 3; ++k) {
    s.nFactor[k] = 0.0;
    s.pairs[k].assign(static_cast<size_t>(N) * N * 3, 0.0);
    for (int j = 0; j < N; ++j)
      for (int i = 0; i < N; ++i) {
        double *e = &s.pairs[k][(static_cast<size_t>(j) * N + i) * 3];
        // The pass-through divides by N - 1, so the grid needs at least 2 points. Pairs without
        // their extra ink and modes outside 0..6 go on to the smoothing with these values.
        e[0] = static_cast<double>(j) / (N - 1);
        e[1] = static_cast<double>(i) / (N - 1);
      }
    if (!(s.inkCode & kPairs[k].codeBit)) continue;
    if (mode >= 3 && mode <= 6) BuildPair(k, mode, parameters ? parameters + 4 * k : nullptr);
    else if (mode == 0 || mode == 2) BuildGeometric(k, mode);
    else if (mode == 1) BuildFromParameters(k, parameters);
  }
  // An odd passes is the window width: 5 gives radius 2, while 1 or less means no smoothing.
  if (passes > 1)
    for (int k = 0; k < 3; ++k) Smooth(s.pairs[k], N, passes / 2);
  return WriteDump(dumpPath);
}
