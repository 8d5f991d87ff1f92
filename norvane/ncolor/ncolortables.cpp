/*
 * Sorts the patch readings of one N-colour build into ramp, mix and overprint tables, and derives
 * from them the break rows of three ink pairs. ncolorPrepare clears the shared State and fixes its
 * sizes; the inks, xyz and lab vectors must then hold setCount patches before
 * ncolorSortMeasurements runs. That pass ranks and averages the readings through
 * ncolorAddRampSample. ncolorDeriveBreakTables reads the sorted tables, so it has to come after
 * the sort, while ncolorUseBuiltinBreakTables writes fixed rows without needing readings.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "norvane/ncolor/ncolor.h"
#include "norvane/ncolor/ncolorstate.h"

namespace ncolor {

// Built on the first call and kept until the program ends. Callers all get the same object, so
// starting a second build overwrites the first.
State &S() {
  static State state;
  return state;
}

// 1560896 is 116 cubed. L = 50 gives 66^3 / 116^3 = 0.184, and L = 100 gives 1.
double YofL(double l) { return l <= 8.0 ? l / 903.0 : (l + 16.0) * (l + 16.0) * (l + 16.0) / 1560896.0; }

// The limit equals 8 / 903, the point where YofL changes branch. Above it, y = 1 gives 116 - 16 =
// 100.
double LofY(double y) {
  return y <= 0.008859357696566999 ? 903.3 * y : std::pow(1560896.0 * y, 1.0 / 3.0) - 16.0;
}

}  // namespace ncolor

using namespace ncolor;

namespace {

// Four process inks plus one for each of the low three bits: code 5 (binary 101) gives 6.
int InkCountOf(int code) {
  return 4 + (code & 1) + ((code >> 1) & 1) + ((code >> 2) & 1);
}

// A row is six doubles: reading count, second amount, level, then L, a, b. The tables must have
// been sized by ncolorSortMeasurements before this is used.
double *Entry(int table, int index) { return &S().ramps[table][static_cast<size_t>(index) * 6]; }

// Slot 0 of the sample is ignored, as the table keeps its own count there. A sample ranking below
// all rows of a full table is left out.
void AddSample(int table, double second, double level, const double *lab) {
  const double sample[6] = {0.0, second, level, lab[0], lab[1], lab[2]};
  ncolorAddRampSample(sample, S().ramps[table].data(), Capacity(table));
}

// Adds the three values of a repeat to their mean over the `count` readings
// before it, the way ncolorAddRampSample averages a ramp's entries.
void AddToMean(double mean[3], const double *values, int &count) {
  // The first reading replaces whatever was there, including the -1 mark of a cube corner.
  // Readings 50 and then 53 give (1 * 50 + 53) / 2 = 51.5.
  for (int k = 0; k < 3; ++k) mean[k] = count == 0 ? values[k] : (count * mean[k] + values[k]) / (count + 1.0);
  ++count;
}

}  // namespace

// The arguments are checked before anything is cleared, so a refused call leaves the previous
// build in place.
bool ncolorPrepare(int gridPoints, int inkCode, int steps, int setCount) {
  if (gridPoints < 2 || gridPoints > 255 || inkCode < 0 || inkCode > 7 || steps < 10 ||
      steps > setCount)
    return false;
  ncolorRelease();
  State &s = S();
  s.grid = gridPoints;
  s.inkCode = inkCode;
  s.steps = steps;
  s.setCount = setCount;
  s.inkCount = InkCountOf(inkCode);
  return true;
}

// Empties tables and readings but keeps grid, ink code, steps and counts. Pointers handed out
// earlier by the table getters must not be read after this.
void ncolorRelease() {
  State &s = S();
  s.inks = {};
  s.xyz = {};
  s.lab = {};
  s.spectra = {};
  for (auto &r : s.ramps) r = {};
  for (auto &p : s.pairs) p = {};
  std::memset(s.paper, 0, sizeof s.paper);
  std::memset(s.solidPair, 0, sizeof s.solidPair);
  std::memset(s.cube, 0, sizeof s.cube);
  std::memset(s.breaks, 0, sizeof s.breaks);
  std::memset(s.nFactor, 0, sizeof s.nFactor);
}

int ncolorGridPoints() { return S().grid; }
int ncolorInkCode() { return S().inkCode; }
int ncolorInkCount() { return S().inkCount; }
int ncolorSteps() { return S().steps; }
int ncolorSetCount() { return S().setCount; }
// Null for a number out of range or a table not yet sized. The pointer refers to the live table,
// so a later sort or release invalidates it.
const double *ncolorRampTable(int t) {
  return t >= 0 && t < kRampTableCount && !S().ramps[t].empty() ? S().ramps[t].data() : nullptr;
}
const double *ncolorPaperEntry() { return S().paper; }
const double *ncolorCube() { return &S().cube[0][0]; }
const double *ncolorBreakTable(int k) { return k >= 0 && k < 3 ? &S().breaks[k][0][0] : nullptr; }
const double *ncolorPairTable(int k) {
  return k >= 0 && k < 3 && !S().pairs[k].empty() ? S().pairs[k].data() : nullptr;
}
double ncolorNFactor(int k) { return k >= 0 && k < 3 ? S().nFactor[k] : 0.0; }
const double *ncolorImportedInks() { return S().inks.data(); }
const double *ncolorImportedXYZ() { return S().xyz.data(); }
const double *ncolorImportedLab() { return S().lab.data(); }

// Keeps rows in falling order of level, then of second amount; unused all-zero rows therefore
// collect at the end. Returns -1 for unusable arguments or a sample that finds no place.
int ncolorAddRampSample(const double sample[6], double *table, int capacity) {
  if (sample == nullptr || table == nullptr || capacity <= 0) return -1;
  int i = 0;
  for (; i < capacity; ++i) {
    const double *e = table + i * 6;
    // With levels 100, 50 and an unused 0, a sample at 75 stops at the row holding 50.
    if (e[2] < sample[2] || (e[2] == sample[2] && e[1] <= sample[1])) break;
  }
  if (i == capacity) return -1;
  double *e = table + i * 6;
  // Equal keys mean a repeat, which is averaged in. An unused row also matches a sample with both
  // keys 0; its count of 0 then makes the mean equal the sample.
  if (e[2] == sample[2] && e[1] == sample[1]) {
    const double c = e[0];
    for (int k = 3; k < 6; ++k) e[k] = (c * e[k] + sample[k]) / (c + 1.0);
    e[0] = c + 1.0;
    return 0;
  }
  // Opens a gap at row i, and the last row drops out. With capacity 10 and i = 3, six rows move.
  std::memmove(table + (i + 1) * 6, table + i * 6, sizeof(double) * 6 * (capacity - 1 - i));
  e[0] = 1.0;
  for (int k = 1; k < 6; ++k) e[k] = sample[k];
  return 0;
}

// Rebuilds ramps, paper and cube from the start. The solid pairs need no clearing here, because
// their first reading overwrites the old value.
void ncolorSortMeasurements() {
  State &s = S();
  for (int t = 0; t < kRampTableCount; ++t) s.ramps[t].assign(static_cast<size_t>(Capacity(t)) * 6, 0.0);
  std::memset(s.paper, 0, sizeof s.paper);
  // The negative X marks a corner without a reading; the fill passes at the end look for it.
  for (auto &corner : s.cube) corner[0] = -1.0, corner[1] = 0.0, corner[2] = 0.0;

  // Bit k stands for ink column k, so a mask doubles as an index into the cube.
  enum { C = 1, M = 2, Y = 4, K = 8, R = 16, G = 32, B = 64 };
  // Readings so far of each solid overprint and two-process-ink solid.
  int cubeReadings[128] = {}, pairReadings[3] = {};
  for (int p = 0; p < s.setCount; ++p) {
    const double *ink = &s.inks[static_cast<size_t>(p) * 7];
    const double *lab = &s.lab[static_cast<size_t>(p) * 3];
    int mask = 0;
    bool solidOnly = true;
    for (int k = 0; k < 7; ++k) {
      if (ink[k] > 0.0) mask |= 1 << k;
      if (ink[k] != 0.0 && ink[k] != 100.0) solidOnly = false;
    }
    // Extra ink over a process ink, and the process ink under the extra.
    auto overUnder = [&](int extra, int process, int overTable, int underTable) {
      // Both tests hold when both inks are solid, and the patch then enters both tables.
      if (ink[process] >= 100.0) AddSample(overTable, 100.0, ink[extra], lab);
      if (ink[extra] >= 100.0) AddSample(underTable, 100.0, ink[process], lab);
    };
    switch (mask) {
      case 0: {
        const double sample[6] = {0.0, 0.0, 0.0, lab[0], lab[1], lab[2]};
        // Paper is a table of one row whose keys are 0 like the sample's, so each blank patch is
        // averaged in.
        ncolorAddRampSample(sample, s.paper, 1);
        break;
      }
      case C: case M: case Y: case K: case R: case G: case B: {
        // The first seven ramp tables follow the ink columns, so the bit number is also the table
        // number.
        int k = 0;
        while (!(mask & (1 << k))) ++k;
        AddSample(k, 0.0, ink[k], lab);
        break;
      }
      case C | M:
        if (ink[0] >= 100.0 && ink[1] >= 100.0) AddToMean(s.solidPair[0], lab, pairReadings[0]);
        else AddSample(kMixCM, ink[0], ink[1], lab);
        break;
      case M | Y:
        if (ink[1] >= 100.0 && ink[2] >= 100.0) AddToMean(s.solidPair[1], lab, pairReadings[1]);
        else AddSample(kMixMY, ink[1], ink[2], lab);
        break;
      case Y | C:
        if (ink[2] >= 100.0 && ink[0] >= 100.0) AddToMean(s.solidPair[2], lab, pairReadings[2]);
        else AddSample(kMixYC, ink[2], ink[0], lab);
        break;
      case R | M: overUnder(4, 1, kRedOverM, kMUnderRed); break;
      case R | Y: overUnder(4, 2, kRedOverY, kYUnderRed); break;
      case G | Y: overUnder(5, 2, kGreenOverY, kYUnderGreen); break;
      case G | C: overUnder(5, 0, kGreenOverC, kCUnderGreen); break;
      case B | C: overUnder(6, 0, kBlueOverC, kCUnderBlue); break;
      case B | M: overUnder(6, 1, kBlueOverM, kMUnderBlue); break;
      default: break;
    }
    if (solidOnly) AddToMean(s.cube[mask], &s.xyz[static_cast<size_t>(p) * 3], cubeReadings[mask]);
  }

  // Mix tables: end mark on the entry after the chart's steps - 2 mixes,
  // then the two solids at their ends (the first solid takes the mark's
  // place, the second goes in front and pushes the mark out).
  const int mixes[3][3] = {{kMixCM, kRampC, kRampM}, {kMixMY, kRampM, kRampY}, {kMixYC, kRampY, kRampC}};
  for (const auto &mix : mixes) {
    // With 10 steps and eight mixes at levels between 0 and 100, the mark sits on row 8. The first
    // solid takes row 8 and moves the mark to row 9; the second solid, at row 0, shifts that solid
    // to row 9 and the mark off the end.
    Entry(mix[0], s.steps - 2)[2] = -1.0;
    AddSample(mix[0], 100.0, 0.0, Entry(mix[1], 0) + 3);
    const double *second = Entry(mix[2], 0);
    AddSample(mix[0], second[1], second[2], second + 3);
  }
  // Each solid into the tables keyed by it.
  const int solids[][3] = {{kRampC, kCUnderBlue, kCUnderGreen}, {kRampM, kMUnderBlue, kMUnderRed},
                           {kRampY, kYUnderRed, kYUnderGreen},  {kRampRed, kRedOverM, kRedOverY},
                           {kRampGreen, kGreenOverY, kGreenOverC}, {kRampBlue, kBlueOverC, kBlueOverM}};
  // A solid has second amount 0 and so ranks behind a full overprint with second amount 100. Row 0
  // is the overprint where one was measured, which is what the break tables read.
  for (const auto &sd : solids) {
    const double solid[6] = {0.0, Entry(sd[0], 0)[1], Entry(sd[0], 0)[2], Entry(sd[0], 0)[3],
                             Entry(sd[0], 0)[4], Entry(sd[0], 0)[5]};
    ncolorAddRampSample(solid, s.ramps[sd[1]].data(), Capacity(sd[1]));
    ncolorAddRampSample(solid, s.ramps[sd[2]].data(), Capacity(sd[2]));
  }
  // Unset cube corners.
  auto fill = [&](auto contains, int from) {
    for (int c = 0; c < 128; ++c)
      if (s.cube[c][0] == -1.0 && contains(c)) std::memcpy(s.cube[c], s.cube[from], sizeof(double) * 3);
  };
  auto has = [](int c, int bits) { return (c & bits) == bits; };
  // Passes run from the specific to the general, and each touches just the corners still marked.
  // Unmeasured C+M+Y+K thus takes the C+M+Y reading, not the K one of the last pass.
  fill([&](int c) { return has(c, C | M | Y); }, C | M | Y);
  fill([&](int c) { return has(c, M | Y | G | B) || has(c, C | Y | R | B) || has(c, C | M | R | G); },
       C | M | Y);
  fill([&](int c) { return has(c, R | G | B); }, R | G | B);
  fill([](int) { return true; }, K);
}

namespace {
// Pair k: first ink A, second ink B, extra E and the tables that hold them.
struct PairDef {
  int a, b, e;         // ink numbers
  int codeBit;         // ink-code bit of E
  int mix, aUnderE, bUnderE;
};
const PairDef kPairs[3] = {{0, 1, 6, 4, kMixCM, kCUnderBlue, kMUnderBlue},
                           {1, 2, 4, 1, kMixMY, kMUnderRed, kYUnderRed},
                           {2, 0, 5, 2, kMixYC, kYUnderGreen, kCUnderGreen}};
}  // namespace

// Each pair gets five rows running from pure A to pure B: A, A under E, E, B under E, B. A row
// holds the amounts of A and B and the position t, from 0 to 2, along that path.
void ncolorDeriveBreakTables() {
  State &s = S();
  const int n = s.grid;
  for (int k = 0; k < 3; ++k) {
    const PairDef &pd = kPairs[k];
    auto hue = [&](const double *e) {
      double h = std::atan2(e[5], e[4]);
      // The way from yellow to cyan crosses the cut of atan2 at 180 degrees. Moving -120 to 240
      // keeps the hues of this mix table in one falling order.
      if (k == 2 && h < 0.0) h += 2.0 * M_PI;
      return h;
    };
    // Finds where the target's hue falls in the mix table, whose hues drop from solid B at row 0
    // to solid A at the last row. The result is 0 for pure B and 100 for pure A.
    auto position = [&](const double *target, double out[2]) {
      const double th = hue(target);
      int i = 0;
      while (i < s.steps - 1 && th < hue(Entry(pd.mix, i))) ++i;
      double p;
      if (i == 0) {
        p = 0.0;
      } else if (i == s.steps - 1) {
        p = 100.0;
      } else {
        const double h0 = hue(Entry(pd.mix, i - 1)), h1 = hue(Entry(pd.mix, i));
        // Halfway between rows 2 and 3 of 10 steps gives 100 * 2.5 / 9 = 27.8, which becomes A =
        // 27.8 / 72.2 = 0.385 and B = 1.
        p = 100.0 * (i - 1 + (h1 != h0 ? (th - h0) / (h1 - h0) : 0.0)) / (s.steps - 1);
      }
      if (!std::isfinite(p)) p = 0.0;  // unmeasured colours carry no hue
      p = std::clamp(p, 0.0, 100.0);
      if (p >= 50.0) {
        out[0] = 1.0;
        out[1] = (100.0 - p) / p;
      } else {
        out[0] = p / (100.0 - p);
        out[1] = 1.0;
      }
    };
    double rows[5][3] = {{1, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 1, 0}};
    position(Entry(pd.aUnderE, 0), rows[1]);
    position(Entry(pd.e, 0), rows[2]);
    position(Entry(pd.bUnderE, 0), rows[3]);
    // Rounds to the nearest grid node: with 17 points, 0.385 becomes 6 / 16 = 0.375.
    auto snap = [&](double x) { return std::trunc((n - 1) * x + 0.5) / (n - 1); };
    // From row to row A may not rise and B may not fall, even when measured hues come out of
    // order.
    for (int r = 1; r < 5; ++r) {
      rows[r][0] = snap(std::min(rows[r][0], rows[r - 1][0]));
      rows[r][1] = snap(std::max(rows[r][1], rows[r - 1][1]));
    }
    // Smallest distance between rows, 4 / 16 = 0.25 for 17 points. It is at most 1/3, so four gaps
    // fit into the length of 2.
    const double g = std::trunc(n / 4.0) / (n - 1);
    bool leading = true;
    for (int r = 0; r < 5; ++r) {
      // While A is full, t is the amount of B; after that it is 2 - A. So (1, 0.5) gives 0.5 and
      // (0.375, 1) gives 1.625.
      if (leading && rows[r][0] >= 1.0) {
        rows[r][2] = rows[r][1];
      } else {
        leading = false;
        rows[r][2] = 2.0 - rows[r][0];
      }
    }
    // The first pass pushes crowded rows up, the second pulls them back from the fixed end at 2.
    for (int r = 1; r <= 3; ++r) rows[r][2] = std::max(rows[r][2], rows[r - 1][2] + g);
    for (int r = 3; r >= 1; --r) rows[r][2] = std::min(rows[r][2], rows[r + 1][2] - g);
    for (int r = 0; r < 5; ++r) {
      const double t = rows[r][2];
      // The amounts are rebuilt from t, since the spacing may have moved it: 0.25 gives (1, 0.25)
      // and 1.5 gives (0.5, 1).
      s.breaks[k][r][0] = t <= 1.0 ? 1.0 : 2.0 - t;
      s.breaks[k][r][1] = t <= 1.0 ? t : 1.0;
      s.breaks[k][r][2] = t;
    }
  }
}

// The same evenly spaced rows for all three pairs, with t at 0, 0.5, 1, 1.5 and 2.
void ncolorUseBuiltinBreakTables() {
  static const double kRows[5][3] = {{1, 0, 0}, {1, 0.5, 0.5}, {1, 1, 1}, {0.5, 1, 1.5}, {0, 1, 2}};
  for (int k = 0; k < 3; ++k) std::memcpy(S().breaks[k], kRows, sizeof kRows);
}
