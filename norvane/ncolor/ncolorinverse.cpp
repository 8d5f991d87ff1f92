/*
 * Inverts ink-pair tables numerically, so that amounts of C, M, Y, K and up to three extra inks
 * can be brought back to plain CMYK. ncolorPrepareInverse traces level contours of each pair
 * table's third output, resamples them into curves and fills the inverse and error grids held in
 * the static I(). ncolorFitAToBLut runs that preparation and then calls ncolorInverseLookup for
 * each table node; a lookup made before any preparation skips the grid step. Grid size and ink
 * code come from the shared S(). The remaining functions predict XYZ from primaries, search a grid
 * along one input and replace grey through a pair table.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "norvane/ncolor/ncolor.h"
#include "norvane/ncolor/ncolorstate.h"

using namespace ncolor;

namespace {

// 0..1 (NaN as 0).
double Unit(double x) { return x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0; }
// Truncates instead of rounding: 0.5 becomes 32767, and only an input of 1 or more gives 65535.
uint16_t U16(double unit) { return static_cast<uint16_t>(Unit(unit) * 65535.0); }

// Steps in (first index, second index), 45 degrees apart. Even entries run along an axis and odd
// ones are diagonal; adding 4 modulo 8 reverses a direction.
const int kDir[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

// Inverse grids of the three pairs (built by ncolorPrepareInverse).
struct InverseState {
  // Stays 0 until ncolorPrepareInverse has accepted a grid size; ncolorInverseLookup tests it
  // before touching the grids.
  int n = 0;
  // Each grid holds n*n*n pairs at ((i * n + j) * n + e) * 2, where i and j are the wanted outputs
  // and e is the extra ink level.
  std::vector<uint16_t> grid[3];
  // Same layout as grid, but holding the absolute differences between the wanted and the reached
  // outputs.
  std::vector<uint16_t> error[3];
};
InverseState &I() {
  static InverseState state;
  return state;
}

// The top level sits just below 1 because the tracer looks for values strictly above the level,
// which a table value of 1 could never be at level 1. With 5 levels, s = 1 gives 0.25 and s = 4
// gives about 0.99998.
double Level(int s, int levels) {
  return s == levels - 1 ? 1.0 - 1.0 / 65535.0 : static_cast<double>(s) / (levels - 1);
}

}  // namespace

// Bilinear lookup of the three outputs, with a choosing the row and b the column. Needs n of at
// least 2; an output pointer may be null if that value is not wanted.
void ncolorLookupPairTable(const double *pairTable, int n, double a, double b, double *outA,
                           double *outB, double *outE) {
  a = Unit(a);
  b = Unit(b);
  // The cap at n - 2 keeps j + 1 inside the table. With n = 5 and a = 1, j is 3 and fa is 1, which
  // picks the last row exactly.
  const int j = std::min(static_cast<int>((n - 1) * a), n - 2);
  const int i = std::min(static_cast<int>((n - 1) * b), n - 2);
  const double fa = (n - 1) * a - j, fb = (n - 1) * b - i;
  double out[3];
  for (int q = 0; q < 3; ++q) {
    auto v = [&](int jj, int ii) { return pairTable[(static_cast<size_t>(jj) * n + ii) * 3 + q]; };
    out[q] = (1 - fa) * ((1 - fb) * v(j, i) + fb * v(j, i + 1)) +
             fa * ((1 - fb) * v(j + 1, i) + fb * v(j + 1, i + 1));
  }
  if (outA) *outA = out[0];
  if (outB) *outB = out[1];
  if (outE) *outE = out[2];
}

// For each level, walks the edge of the region whose third output exceeds that level and records
// where the level is crossed. The caller provides room for n contours.
int ncolorTraceContours(const double *pairTable, NColorContour *contours) {
  const int n = S().grid;
  if (n > 128 || n < 2 || pairTable == nullptr || contours == nullptr) return -1;
  auto value = [&](int f, int s) { return pairTable[(static_cast<size_t>(f) * n + s) * 3 + 2]; };
  for (int level = 0; level < n; ++level) {
    NColorContour &contour = contours[level];
    // A level with no start cell keeps count 0, which ncolorPackContours turns into an all-zero
    // curve.
    contour.count = 0;
    const double v = Level(level, n);
    // 1. Start cell.
    int cf = -1, cs = -1, h = 0;
    // Looks for a start on the edge s = n - 1, from f = 0 upwards. Heading 6 is (0, -1), pointing
    // inwards from that edge.
    for (int f = 0; f < n && cf < 0; ++f)
      if (value(f, n - 1) > v) cf = f, cs = n - 1, h = 6;
    // Only if that edge has no cell above the level is the edge f = n - 1 scanned, from high s
    // down, with heading 4, (-1, 0), again pointing inwards.
    for (int s = n - 1; s >= 0 && cf < 0; --s)
      if (value(n - 1, s) > v) cf = n - 1, cs = s, h = 4;
    if (cf < 0) continue;
    // 2. Follow the boundary.
    std::vector<int> cells{cf, cs, h};
    // Bounds the walk to one step per cell and direction, since a closed region would otherwise be
    // circled forever.
    const size_t maxSteps = static_cast<size_t>(n) * n * 8;
    bool ended = false;
    while (!ended && cells.size() / 3 < maxSteps) {
      bool stepped = false;
      // Each attempt probes 45 degrees to one side, straight ahead and 45 degrees to the other
      // side, then turns by 90 degrees. Three attempts cover seven of the eight neighbours, from h
      // - 1 to h + 5.
      for (int attempt = 0; attempt < 3 && !stepped && !ended; ++attempt) {
        const int tries[3] = {(h + 7) % 8, h, (h + 1) % 8};
        for (int t = 0; t < 3 && !stepped; ++t) {
          const int d = tries[t];
          const int nf = cf + kDir[d][0], ns = cs + kDir[d][1];
          // Leaving the grid at an upper edge finishes the contour, while a negative index below
          // merely counts as a blocked cell.
          if (nf > n - 1 || ns > n - 1) {
            ended = true;
            break;
          }
          if (nf < 0 || ns < 0 || !(value(nf, ns) > v)) continue;
          cf = nf, cs = ns;
          // Stepping to the h - 1 side also turns the heading by 90 degrees, so the walk keeps
          // hugging the boundary: heading 6 left through direction 5 becomes 4. Headings start
          // even and change by even amounts, so they stay along an axis.
          if (t == 0) h = (h + 6) % 8;
          stepped = true;
        }
        if (!stepped && !ended) h = (h + 2) % 8;
      }
      // A cell with no reachable neighbour ends the walk, leaving the cells found so far.
      if (!stepped) break;
      cells.push_back(cf), cells.push_back(cs), cells.push_back(h);
    }
    // 3. Crossing points.
    double arc = 0.0;
    for (size_t c = 0; c < cells.size() && contour.count < kNColorContourPoints; c += 3) {
      const int f = cells[c], s = cells[c + 1], arrival = cells[c + 2];
      // As headings are even, these are the four axis neighbours, beginning with the side the walk
      // keeps to the boundary.
      const int dirs[4] = {(arrival + 6) % 8, arrival, (arrival + 2) % 8, (arrival + 4) % 8};
      for (int d : dirs) {
        // Checked here as well as in the outer loop because one cell can add several points.
        if (contour.count >= kNColorContourPoints) break;
        const int nf = f + kDir[d][0], ns = s + kDir[d][1];
        if (nf < 0 || ns < 0 || nf > n - 1 || ns > n - 1) continue;
        const double cv = value(f, s), nv = value(nf, ns);
        // Traced cells lie above v, so a neighbour that passes this test is at or below it and k
        // falls in (0, 1]. For cv = 0.6, nv = 0.4 and v = 0.5, k is 0.5.
        if (nv > v || cv == nv) continue;
        const double k = (cv - v) / (cv - nv);
        const double *ce = pairTable + (static_cast<size_t>(f) * n + s) * 3;
        const double *ne = pairTable + (static_cast<size_t>(nf) * n + ns) * 3;
        double *p = contour.points[contour.count];
        p[0] = f + k * (nf - f);
        p[1] = s + k * (ns - s);
        if (contour.count > 0) {
          const double *q = contour.points[contour.count - 1];
          arc += std::hypot(p[0] - q[0], p[1] - q[1]);
        }
        // Running length in grid-index units, summed over the straight pieces between points;
        // ncolorPackContours resamples by it.
        p[2] = arc;
        // The first two table outputs are interpolated at the same crossing, tying each output
        // pair to the inputs in p[0] and p[1].
        p[3] = ce[0] + k * (ne[0] - ce[0]);
        p[4] = ce[1] + k * (ne[1] - ce[1]);
        p[5] = v;
        ++contour.count;
      }
    }
  }
  return 0;
}

// Resamples each contour to 256 points evenly spaced by arc length. A level takes four runs of 256
// values: first output, second output, first input, second input; curves must hold n * 4 * 256
// values.
int ncolorPackContours(const NColorContour *contours, uint16_t *curves) {
  const int n = S().grid;
  if (contours == nullptr || curves == nullptr || n < 2) return -1;
  auto q16 = [](double x) { return U16(x / 65535.0); };
  for (int level = 0; level < n; ++level) {
    const NColorContour &c = contours[level];
    uint16_t *out = curves + static_cast<size_t>(level) * 4 * 256;
    if (c.count == 0) {
      std::fill(out, out + 4 * 256, 0);
      continue;
    }
    const double length = c.points[c.count - 1][2];
    // Carried over between samples: the positions only grow, so the segment search never has to go
    // back.
    int seg = 0;
    for (int j = 0; j < 256; ++j) {
      const double at = length * j / 255.0;
      while (seg + 1 < c.count - 1 && c.points[seg + 1][2] < at) ++seg;
      const double *p = c.points[seg];
      const double *q = c.points[std::min(seg + 1, c.count - 1)];
      const double span = q[2] - p[2];
      // Coincident points, or a contour of a single point, have no span; f is then 0 and the point
      // itself is used.
      const double f = span > 0 ? std::clamp((at - p[2]) / span, 0.0, 1.0) : 0.0;
      out[j] = q16((p[3] + f * (q[3] - p[3])) * 65535.0);
      out[256 + j] = q16((p[4] + f * (q[4] - p[4])) * 65535.0);
      // Turns a fractional grid index into the 16-bit input scale. With n = 17, index 8 becomes
      // 32767.5 and is stored as 32767.
      out[512 + j] = q16((p[0] + f * (q[0] - p[0])) * 65535.0 / (n - 1));
      out[768 + j] = q16((p[1] + f * (q[1] - p[1])) * 65535.0 / (n - 1));
    }
  }
  return 0;
}

// Fills the inverse grid by taking the nearest curve point for each wanted output pair and level,
// then runs the result forward through the pair table to record the remaining error.
int ncolorBuildInverseGrid(const uint16_t *curves, uint16_t *inverseGrid, const double *pairTable,
                           uint16_t *errorGrid) {
  const int n = S().grid;
  const int levels = n;
  if (curves == nullptr || inverseGrid == nullptr || pairTable == nullptr || errorGrid == nullptr)
    return 0;
  // Scans all 256 samples of a level for the smallest squared distance in output space and returns
  // that sample's inputs, on the 0 to 65535 scale. Ties keep the earlier sample.
  auto nearest = [&](int level, double w1, double w2, double *in1, double *in2) {
    const uint16_t *c = curves + static_cast<size_t>(level) * 4 * 256;
    double best = -1.0;
    int at = 0;
    for (int k = 0; k < 256; ++k) {
      const double d1 = c[k] - w1, d2 = c[256 + k] - w2;
      const double d = d1 * d1 + d2 * d2;
      if (best < 0 || d < best) best = d, at = k;
    }
    *in1 = c[512 + at];
    *in2 = c[768 + at];
  };
  for (int e = 0; e < n; ++e) {
    // levels equals n, so pos comes out as e itself: f is 0 except at the last e, where c is
    // capped at n - 2 and f is 1.
    const double pos = static_cast<double>(levels - 1) * e / (n - 1);
    const int c = std::min(static_cast<int>(pos), levels - 2);
    const double f = pos - c;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        const double w1 = 65535.0 * i / (n - 1), w2 = 65535.0 * j / (n - 1);
        double lo1, lo2, up1, up2;
        // Without extra ink the inputs are the wanted outputs themselves. This agrees with the
        // shortcut for e = 0 in ncolorInterpolateInverseGrid.
        if (e == 0) {
          lo1 = w1, lo2 = w2;
        } else {
          nearest(c, w1, w2, &lo1, &lo2);
        }
        nearest(c + 1, w1, w2, &up1, &up2);
        double in1 = (lo1 + f * (up1 - lo1)) / 65535.0;
        double in2 = (lo2 + f * (up2 - lo2)) / 65535.0;
        double A, B;
        ncolorLookupPairTable(pairTable, n, in1, in2, &A, &B, nullptr);
        const double wa = static_cast<double>(i) / (n - 1), wb = static_cast<double>(j) / (n - 1);
        const double d = std::sqrt(((wb - B) * (wb - B) + (wa - A) * (wa - A)) / 2.0);
        // One correction step when the RMS error exceeds 0.1: each input moves by its own signed
        // miss times d. Misses of 0.2 and 0 give d of about 0.141 and shift in1 by about 0.028.
        // Level 0 is left out so that it stays the identity.
        if (e > 0 && d > 0.1) {
          in1 += d * (wa - A);
          in2 += d * (wb - B);
          ncolorLookupPairTable(pairTable, n, std::clamp(in1, 0.0, 1.0), std::clamp(in2, 0.0, 1.0),
                                &A, &B, nullptr);
        }
        const size_t at = ((static_cast<size_t>(i) * n + j) * n + e) * 2;
        inverseGrid[at] = U16(in1);
        inverseGrid[at + 1] = U16(in2);
        // Uses A and B as looked up after any correction, so the error belongs to the stored
        // inputs.
        errorGrid[at] = U16(std::fabs(wa - A));
        errorGrid[at + 1] = U16(std::fabs(wb - B));
      }
    }
  }
  return 0;
}

// Tetrahedral interpolation of both grid values, returned as 0..1. Needs n of at least 2.
void ncolorInterpolateInverseGrid(const uint16_t *grid, int n, double a, double b, double e,
                                  double *out1, double *out2) {
  // Zero extra ink returns a and b unchanged, before clamping and without reading the grid, so an
  // error grid cannot be read this way at e = 0.
  if (e == 0.0) {
    *out1 = a;
    *out2 = b;
    return;
  }
  a = Unit(a), b = Unit(b), e = Unit(e);
  const double pa = (n - 1) * a, pb = (n - 1) * b, pe = (n - 1) * e;
  const int ia = std::min(static_cast<int>(pa), n - 2), ib = std::min(static_cast<int>(pb), n - 2),
            ie = std::min(static_cast<int>(pe), n - 2);
  const double rx = pa - ia, ry = pb - ib, rz = pe - ie;
  auto v = [&](int da, int db, int de, int q) {
    return static_cast<double>(grid[((static_cast<size_t>(ia + da) * n + (ib + db)) * n + (ie + de)) * 2 + q]);
  };
  // The order of the three fractions picks one of six tetrahedra, and c1 to c3 are the differences
  // along its path from corner 000 to 111. For rx = 0.6, ry = 0.3, rz = 0.1 the weights are 0.4 on
  // 000, 0.3 on 100, 0.2 on 110 and 0.1 on 111.
  for (int q = 0; q < 2; ++q) {
    const double c0 = v(0, 0, 0, q);
    double c1, c2, c3;
    if (rx >= ry && ry >= rz) {
      c1 = v(1, 0, 0, q) - c0; c2 = v(1, 1, 0, q) - v(1, 0, 0, q); c3 = v(1, 1, 1, q) - v(1, 1, 0, q);
    } else if (rx >= rz && rz >= ry) {
      c1 = v(1, 0, 0, q) - c0; c2 = v(1, 1, 1, q) - v(1, 0, 1, q); c3 = v(1, 0, 1, q) - v(1, 0, 0, q);
    } else if (rz >= rx && rx >= ry) {
      c1 = v(1, 0, 1, q) - v(0, 0, 1, q); c2 = v(1, 1, 1, q) - v(1, 0, 1, q); c3 = v(0, 0, 1, q) - c0;
    } else if (ry >= rx && rx >= rz) {
      c1 = v(1, 1, 0, q) - v(0, 1, 0, q); c2 = v(0, 1, 0, q) - c0; c3 = v(1, 1, 1, q) - v(1, 1, 0, q);
    } else if (ry >= rz && rz >= rx) {
      c1 = v(1, 1, 1, q) - v(0, 1, 1, q); c2 = v(0, 1, 0, q) - c0; c3 = v(0, 1, 1, q) - v(0, 1, 0, q);
    } else {
      c1 = v(1, 1, 1, q) - v(0, 1, 1, q); c2 = v(0, 1, 1, q) - v(0, 0, 1, q); c3 = v(0, 0, 1, q) - c0;
    }
    const double r = Unit((c0 + c1 * rx + c2 * ry + c3 * rz) / 65535.0);
    *(q == 0 ? out1 : out2) = r;
  }
}

// Rebuilds all three pairs on each call. Tracing, packing and building must run in this order, as
// each reads the result of the one before.
int ncolorPrepareInverse() {
  const int n = S().grid;
  if (n < 2 || n > 128) return -1;
  InverseState &inv = I();
  inv.n = n;
  // Both buffers serve all three pairs in turn: tracing resets each level's count and packing
  // overwrites each level's curve.
  std::vector<NColorContour> contours(n);
  std::vector<uint16_t> curves(static_cast<size_t>(n) * 4 * 256);
  for (int k = 0; k < 3; ++k) {
    const double *table = ncolorPairTable(k);
    if (table == nullptr) return -1;
    if (ncolorTraceContours(table, contours.data()) != 0) return -1;
    ncolorPackContours(contours.data(), curves.data());
    // Two values for each of n * n * n nodes; n = 17 gives 9826.
    inv.grid[k].assign(static_cast<size_t>(n) * n * n * 2, 0);
    inv.error[k].assign(static_cast<size_t>(n) * n * n * 2, 0);
    ncolorBuildInverseGrid(curves.data(), inv.grid[k].data(), table, inv.error[k].data());
  }
  return 0;
}

// Folds the extra inks into CMYK until at most one is left, then resolves that one through the
// inverse grid. Returns the RMS error of the grid step, or 0 if that step did not run.
double ncolorInverseLookup(const double *amounts, double cmyk[4]) {
  const int code = S().inkCode;
  double c = amounts[0], m = amounts[1], y = amounts[2], k = amounts[3];
  double extra[3] = {0, 0, 0};  // red, green, blue
  int at = 4;
  // Only the extra inks set in the code take a slot after K. Code 5 reads red from amounts[4] and
  // blue from amounts[5].
  for (int b = 0; b < 3; ++b)
    if (code & (1 << b)) extra[b] = amounts[at++];
  bool present[3] = {(code & 1) != 0, (code & 2) != 0, (code & 4) != 0};
  double *process[3] = {&c, &m, &y};  // opposing process ink of red, green, blue: C, M, Y
  // 2. All three extra inks: their common minimum goes into K.
  if (present[0] && present[1] && present[2]) {
    // Extras of 0.5, 0.3 and 0.4 add 0.3 to K and leave 0.2, 0 and 0.1.
    const double g = std::min({extra[0], extra[1], extra[2]});
    k += g;
    for (double &x : extra) x -= g;
  }
  // 3. Two extra inks left: remove one of them.
  int two[3], nTwo = 0;
  for (int b = 0; b < 3; ++b)
    if (present[b]) two[nTwo++] = b;
  if (nTwo == 3) {  // after step 2 the smallest is 0: keep the other two
    int drop = 0;
    for (int b = 1; b < 3; ++b)
      if (extra[b] < extra[drop]) drop = b;
    nTwo = 0;
    for (int b = 0; b < 3; ++b)
      if (b != drop) two[nTwo++] = b;
    present[drop] = false;
  }
  if (nTwo == 2) {
    const int lo = two[0], hi = two[1];
    // Removes the extra ink that exceeds its opposing process ink by less; a tie removes hi.
    const int removed = (extra[lo] - *process[lo]) < (extra[hi] - *process[hi]) ? lo : hi;
    const int kept = removed == lo ? hi : lo;
    // The three indices add up to 3, so red (0) and green (1) leave 2, which is Y.
    const int third = 3 - lo - hi;  // the process ink that opposes neither
    double &x = extra[removed];
    double &o = *process[removed];
    const double amount = x;
    if (x < o) {
      o -= x;
    } else {
      // The part the opposing ink cannot absorb moves from the kept extra ink to the third process
      // ink. Red 0.5, green 0.4, C 0.2 and M 0.3 remove green: Y gains 0.1, red drops to 0.4, M
      // becomes 0 and K gains 0.4.
      double &inc = *process[third];
      inc = std::min(1.0, inc + (x - o));
      extra[kept] = std::max(0.0, extra[kept] - (x - o));
      o = 0.0;
    }
    k += amount;
    x = 0.0;
    present[removed] = false;
  }
  double error = 0.0;
  // 4. One extra ink left.
  int one = -1;
  for (int b = 0; b < 3; ++b)
    if (present[b]) one = b;
  InverseState &inv = I();
  if (one >= 0 && inv.n >= 2) {
    // red: M-Y pair (k 1), green: Y-C (k 2), blue: C-M (k 0).
    static const int kPair[3] = {1, 2, 0};
    // The order must match the A and B inputs of the pair's table, so green reads Y first and C
    // second.
    static const int kFirst[3] = {1, 2, 0}, kSecond[3] = {2, 0, 1};  // ink numbers
    const int pk = kPair[one];
    double *pa = kFirst[one] == 0 ? &c : kFirst[one] == 1 ? &m : &y;
    double *pb = kSecond[one] == 0 ? &c : kSecond[one] == 1 ? &m : &y;
    // The grey shared by C, M and Y bypasses the grid and is added back afterwards. For red with C
    // 0.2, M 0.6 and Y 0.5, the lookup sees M 0.4 and Y 0.3.
    const double g = std::min({c, m, y});
    c -= g, m -= g, y -= g;
    // The error grid is keyed like the inverse grid, by the wanted outputs.
    const double wantA = *pa, wantB = *pb;
    double o1, o2;
    ncolorInterpolateInverseGrid(inv.grid[pk].data(), inv.n, wantA, wantB, extra[one], &o1, &o2);
    *pa = o1, *pb = o2;
    c += g, m += g, y += g;
    double e1, e2;
    // ncolorInterpolateInverseGrid would hand back the wanted amounts here instead of errors, so
    // the level 0 slice is interpolated bilinearly in place.
    if (extra[one] == 0.0) {
      // Level 0 holds the pair table's deviation from identity.
      const int n = inv.n;
      const double fa = Unit(wantA) * (n - 1), fb = Unit(wantB) * (n - 1);
      const int ia = std::min(static_cast<int>(fa), n - 2), ib = std::min(static_cast<int>(fb), n - 2);
      const double ra = fa - ia, rb = fb - ib;
      auto ev = [&](int da, int db, int q) {
        return inv.error[pk][((static_cast<size_t>(ia + da) * n + (ib + db)) * n) * 2 + q] / 65535.0;
      };
      e1 = (1 - ra) * ((1 - rb) * ev(0, 0, 0) + rb * ev(0, 1, 0)) + ra * ((1 - rb) * ev(1, 0, 0) + rb * ev(1, 1, 0));
      e2 = (1 - ra) * ((1 - rb) * ev(0, 0, 1) + rb * ev(0, 1, 1)) + ra * ((1 - rb) * ev(1, 0, 1) + rb * ev(1, 1, 1));
    } else {
      ncolorInterpolateInverseGrid(inv.error[pk].data(), inv.n, wantA, wantB, extra[one], &e1, &e2);
    }
    error = std::sqrt((e1 * e1 + e2 * e2) / 2.0);
  }
  // Clipping waits until here because K and the re-added grey can take an amount above 1.
  cmyk[0] = Unit(c);
  cmyk[1] = Unit(m);
  cmyk[2] = Unit(y);
  cmyk[3] = Unit(k);
  return error;
}

// Samples ncolorInverseLookup on a regular grid: four 16-bit CMYK values per node in the result
// and one error per node in *errorTable. The caller owns both arrays and frees them with delete[];
// on failure the result is null.
uint16_t *ncolorFitAToBLut(int points, uint16_t **errorTable) {
  // Two points are the minimum, since node positions are divided by points - 1.
  if (points < 2 || errorTable == nullptr) return nullptr;
  *errorTable = nullptr;
  if (ncolorPrepareInverse() != 0) return nullptr;
  const int code = S().inkCode;
  const int axes = 4 + (code & 1) + ((code >> 1) & 1) + ((code >> 2) & 1);
  size_t nodes = 1;
  for (int a = 0; a < axes; ++a) {
    nodes *= static_cast<size_t>(points);
    // Tested after each factor, so the product is stopped before it can grow further. Seven axes
    // of 17 points pass with about 410 million nodes, while 33 points are refused.
    if (nodes > (static_cast<size_t>(1) << 32)) return nullptr;
  }
  uint16_t *table = new (std::nothrow) uint16_t[nodes * 4];
  if (table == nullptr) {
    std::printf("Memory allocation for AtoBLut failed!\n");
    return nullptr;
  }
  uint16_t *errors = new (std::nothrow) uint16_t[nodes];
  if (errors == nullptr) {
    std::printf("Memory allocation for error distances failed!\n");
    // The first table has no owner yet, so it must be released before returning.
    delete[] table;
    return nullptr;
  }
  std::vector<int> idx(axes, 0);
  for (size_t node = 0; node < nodes; ++node) {
    size_t rest = node;
    double amounts[7];
    // Reads the node number as digits in base points, the last axis varying fastest. With 5 points
    // and 4 axes, node 7 has digits 0, 0, 1, 2, which means Y 0.25 and K 0.5.
    for (int a = axes - 1; a >= 0; --a) {
      amounts[a] = static_cast<double>(rest % points) / (points - 1);
      rest /= points;
    }
    double cmyk[4];
    const double err = ncolorInverseLookup(amounts, cmyk);
    for (int q = 0; q < 4; ++q) table[node * 4 + q] = U16(cmyk[q]);
    errors[node] = U16(err);
  }
  *errorTable = errors;
  return table;
}

// Yule-Nielsen modified Neugebauer prediction. primaries holds an XYZ triple for each ink
// combination, indexed by a bit mask of the inks, with the bare paper at 0; n must not be 0.
int ncolorPredictXYZ(const double *inks, int inkCount, const double *primaries, double n,
                     double xyz[3]) {
  const int corners = 1 << inkCount;
  for (int q = 0; q < 3; ++q) {
    const double w = primaries[q];
    xyz[q] = 0.0;
    // The paper value is a divisor below, so a component that is not positive yields 0.
    if (!(w > 0.0)) continue;
    double sum = 0.0;
    for (int c = 0; c < corners; ++c) {
      double weight = 1.0;
      // The weight is the share of area covered by exactly this combination. Inks of 0.5 and 0.25
      // give corner 1 a weight of 0.5 * 0.75 = 0.375.
      for (int k = 0; k < inkCount; ++k) weight *= (c & (1 << k)) ? inks[k] : 1.0 - inks[k];
      sum += weight * std::pow(primaries[c * 3 + q] / w, 1.0 / n);
    }
    xyz[q] = w * std::pow(sum, n);
  }
  return 0;
}

// Divides the adjugate by the determinant. The two arrays must be distinct, because m is still
// read after inverse is first written; a zero determinant returns 1 and leaves inverse untouched.
int ncolorInvert3x3(const double m[9], double inverse[9]) {
  const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
  if (det == 0.0) return 1;
  inverse[0] = (m[4] * m[8] - m[5] * m[7]) / det;
  inverse[1] = (m[2] * m[7] - m[1] * m[8]) / det;
  inverse[2] = (m[1] * m[5] - m[2] * m[4]) / det;
  inverse[3] = (m[5] * m[6] - m[3] * m[8]) / det;
  inverse[4] = (m[0] * m[8] - m[2] * m[6]) / det;
  inverse[5] = (m[2] * m[3] - m[0] * m[5]) / det;
  inverse[6] = (m[3] * m[7] - m[4] * m[6]) / det;
  inverse[7] = (m[1] * m[6] - m[0] * m[7]) / det;
  inverse[8] = (m[0] * m[4] - m[1] * m[3]) / det;
  return 0;
}

namespace {

// Searches along one input (axis 0: first, 1: second) of a 3-D grid for the
// value at which output `axis` meets the target; the other output there.
double SearchInverse(const uint16_t *grid, int n, double a, double b, double e, double target,
                     int axis) {
  auto eval = [&](double x, double out[2]) {
    ncolorInterpolateInverseGrid(grid, n, axis == 0 ? x : a, axis == 1 ? x : b, e, &out[0], &out[1]);
  };
  const double start = axis == 0 ? a : b;
  double at[2];
  eval(start, at);
  const double startDiff = at[axis] - target;
  if (startDiff == 0.0) return at[1 - axis];
  // Only nodes at or below the start are searched. With n = 5 and a start of 0.6, top is 2, the
  // node at 0.5.
  const int top = std::min(static_cast<int>((n - 1) * Unit(start)), n - 2);
  std::vector<double> err(top + 1, 0.0), other(top + 1, 0.0);
  double prevX = start, prevDiff = startDiff;
  for (int k = top; k >= 0; --k) {
    const double x = static_cast<double>(k) / (n - 1);
    double v[2];
    eval(x, v);
    const double diff = v[axis] - target;
    err[k] = diff * diff;
    other[k] = v[1 - axis];
    // Compares with the sign at the start, so the first crossing met on the way down wins. A
    // prevDiff of 0.1 and a diff of -0.3 put it a quarter of the way to x.
    if ((diff < 0.0) != (startDiff < 0.0) || diff == 0.0) {
      // Sign change between the previous point and this node: interpolate.
      const double f = prevDiff == diff ? 0.0 : prevDiff / (prevDiff - diff);
      double r[2];
      eval(prevX + f * (x - prevX), r);
      return r[1 - axis];
    }
    prevX = x, prevDiff = diff;
  }
  // No sign change: the node of least squared error, refined by a parabola.
  int best = -1;
  // Seeded with the error at the start, so a node must be strictly better; otherwise the output at
  // the start is returned.
  double bestErr = startDiff * startDiff;
  for (int k = 0; k <= top; ++k)
    if (err[k] < bestErr) bestErr = err[k], best = k;
  if (best < 0) return at[1 - axis];
  if (best > 0 && best < top) {
    // Rows 1, k, k * k for three neighbouring nodes, fitting the squared error as c0 + c1 * k + c2
    // * k * k.
    const double m[9] = {1, best - 1.0, (best - 1.0) * (best - 1.0), 1, static_cast<double>(best),
                         static_cast<double>(best) * best, 1, best + 1.0, (best + 1.0) * (best + 1.0)};
    double inv[9];
    if (ncolorInvert3x3(m, inv) == 0) {
      const double y[3] = {err[best - 1], err[best], err[best + 1]};
      const double c1 = inv[3] * y[0] + inv[4] * y[1] + inv[5] * y[2];
      const double c2 = inv[6] * y[0] + inv[7] * y[1] + inv[8] * y[2];
      // Only a parabola opening upwards has a minimum. Its vertex is in node numbers, hence the
      // division by n - 1.
      if (c2 > 0.0) {
        double r[2];
        eval(Unit(-c1 / (2.0 * c2) / (n - 1)), r);  // the parabola's vertex
        return r[1 - axis];
      }
    }
  }
  return other[best];
}

// Grey replacement through pair k: ink numbers of A, B, the third process
// ink and the extra ink.
void GrayReplace(int k, double first, double second, double third, double *amounts) {
  // The last column assumes fixed slots, red 4, green 5 and blue 6, so amounts needs seven entries
  // here, unlike the packed order read by ncolorInverseLookup.
  static const int kInks[3][4] = {{0, 1, 2, 6}, {1, 2, 0, 4}, {2, 0, 1, 5}};
  const int *ink = kInks[k];
  const double s = first + second;
  if (amounts == nullptr || !(s > 0.0)) return;
  // The whole third ink goes to K, and the pair is scaled to a sum of s - 2 * third before the
  // table splits it. For 0.9, 0.8 and 0.2, K gains 0.2 and the pair shrinks from 1.7 to 1.3.
  if (2 * third < s - 1) {
    amounts[3] += third;
    amounts[ink[2]] = 0.0;
    const double e = (s - 2 * third) / s;
    const double *table = ncolorPairTable(k);
    if (table == nullptr) return;
    ncolorLookupPairTable(table, S().grid, e * first, e * second, &amounts[ink[0]], &amounts[ink[1]],
                          &amounts[ink[3]]);
  } else if (third < s - 1) {
    // Moves just enough that the new third ink equals the new pair sum minus 1, writing no extra
    // ink. For 0.9, 0.8 and 0.5, 0.2 moves to K, the third becomes 0.3 and the pair sums to 1.3. A
    // third ink of s - 1 or more leaves amounts unchanged.
    const double moved = s - 1 - third;
    amounts[3] += moved;
    amounts[ink[2]] = third - moved;
    const double f = (2 * third + 2 - s) / s;
    amounts[ink[0]] = first * f;
    amounts[ink[1]] = second * f;
  }
}

}  // namespace

// Varies b with a and e fixed until the second output meets target, and stores the first output.
// Here result comes before target, the reverse of ncolorSearchInverseA.
void ncolorSearchInverseB(const uint16_t *grid, int n, double a, double b, double e, double *result,
                          double target) {
  if (grid == nullptr || result == nullptr || n < 2) return;
  *result = SearchInverse(grid, n, a, b, e, target, 1);
}

void ncolorSearchInverseA(const uint16_t *grid, int n, double a, double b, double e, double target,
                          double *result) {
  // Invalid arguments leave *result as it was.
  if (grid == nullptr || result == nullptr || n < 2) return;
  *result = SearchInverse(grid, n, a, b, e, target, 0);
}

// Takes C, M and Y in this order; amounts[3] is added to, so it must hold a value beforehand.
void ncolorGrayReplaceCM(double first, double second, double third, double *amounts) {
  GrayReplace(0, first, second, third, amounts);
}
// Takes M, Y and C in this order, with red as the extra ink.
void ncolorGrayReplaceMY(double first, double second, double third, double *amounts) {
  GrayReplace(1, first, second, third, amounts);
}
// Takes Y, C and M in this order, with green as the extra ink.
void ncolorGrayReplaceYC(double first, double second, double third, double *amounts) {
  GrayReplace(2, first, second, third, amounts);
}
