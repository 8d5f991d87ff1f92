/*
 * Turns the shared state S() into colour tables and ICC profiles. ncolorBuildLinkLut combines the
 * two-ink tables in S().pairs into one CMYK table of ink amounts, which ncolorBuildLinkProfile can
 * wrap as a device link. ncolorBuildNColorProfile leads from inks to paper-relative XYZ through
 * the overprint corners in S().cube, and ncolorBuildInverseLinkProfile wraps a ready table back to
 * CMYK. The state must be filled first, and inks keep one order throughout: CMYK, then the present
 * ones of red, green and blue.
 */
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/api/cmm.h"
#include "norvane/ncolor/ncolor.h"
#include "norvane/ncolor/ncolorstate.h"

using namespace ncolor;

namespace {

const char kLinkDescription[] = "Link profile for N-color device";
const char kNColorDescription[] = "N-ink overprint XYZ data";
const char kInverseDescription[] = "Inverse Link profile for N-color device";
const char kLinkCopyright[] = "Copyright Korvanti. N-colour device link.";
const char kNColorCopyright[] = "Copyright Korvanti. N-ink overprint data.";

// A 16-bit value of x (0..1 as 0..65535, truncated); NaN gives 0.
uint16_t ToU16(double x, double scale) {
  const double v = x * scale;
  // Written as a negated test so that NaN, which fails the comparison, also stops here and does
  // not reach the cast.
  if (!(v > 0.0)) return 0;
  return v >= 65535.0 ? 65535 : static_cast<uint16_t>(v);
}

// Packs four characters with the first in the highest byte, so "CMYK" becomes 0x434D594B. The
// string needs at least four characters.
uint32_t Sig(const char *s) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) | static_cast<uint8_t>(s[3]);
}

uint32_t NColorSpace(int inkCount) {
  switch (inkCount) {
    case 5: return Sig("5CLR");
    case 6: return Sig("6CLR");
    case 7: return Sig("7CLR");
    default: return Sig("CMYK");
  }
}

// Names of the present inks in channel order.
int InkNames(const char *names[7]) {
  static const char *const kAll[7] = {"Cyan", "Magenta", "Yellow", "Black", "Red", "Green", "Blue"};
  int n = 0;
  // Bits 0, 1 and 2 of inkCode stand for red, green and blue: code 5 gives CMYK, Red and Blue and
  // a return of 6.
  for (int k = 0; k < 7; ++k)
    if (k < 4 || (S().inkCode & (1 << (k - 4)))) names[n++] = kAll[k];
  return n;
}

void PaperXYZ(float xyz[3]) {
  const float lab[3] = {static_cast<float>(S().paper[3]), static_cast<float>(S().paper[4]),
                        static_cast<float>(S().paper[5])};
  CMM_LabToXYZ(lab, xyz);
}

// Paper-relative XYZ of a colour given as XYZ.
void RelativeXYZ(const double in[3], const float paper[3], float out[3]) {
  out[0] = static_cast<float>(in[0] * 0.9642 / paper[0]);
  out[1] = static_cast<float>(in[1] / paper[1]);
  out[2] = static_cast<float>(in[2] * 0.8249 / paper[2]);
}

// Paper-relative XYZ of the present inks' solids.
int Colorants(float *xyz, const char *names[7]) {
  const int n = InkNames(names);
  float paper[3];
  PaperXYZ(paper);
  static const int kRamp[7] = {kRampC, kRampM, kRampY, kRampK, kRampRed, kRampGreen, kRampBlue};
  int c = 0;
  for (int k = 0; k < 7; ++k) {
    // The same test as in InkNames, so that the three floats at 3 * c belong to names[c].
    if (k >= 4 && !(S().inkCode & (1 << (k - 4)))) continue;
    const double *e = &S().ramps[kRamp[k]][0];
    const float lab[3] = {static_cast<float>(e[3]), static_cast<float>(e[4]), static_cast<float>(e[5])};
    float abs[3];
    CMM_LabToXYZ(lab, abs);
    const double d[3] = {abs[0], abs[1], abs[2]};
    RelativeXYZ(d, paper, xyz + 3 * c);
    ++c;
  }
  return n;
}

std::vector<uint16_t> Ramps(int points) {
  std::vector<uint16_t> r;
  for (int c = 0; c < 7; ++c) {
    if (points == 2) {
      r.push_back(0), r.push_back(65535);
    } else {
      r.push_back(0), r.push_back(32767), r.push_back(65535);
    }
  }
  return r;
}

}  // namespace

// The caller frees the result with delete[]. Nodes run with C slowest and K fastest. The grid must
// be at least 2, as the step is 1 / (grid - 1), and inkCount must be 4 plus the number of bits set
// in inkCode, because a node writes that many values.
uint16_t *ncolorBuildLinkLut(int passes) {
  const State &s = S();
  const int N = s.grid;
  const int inks = s.inkCount;
  const size_t nodes = static_cast<size_t>(N) * N * N * N;
  if (s.pairs[0].empty() || s.pairs[1].empty() || s.pairs[2].empty()) return nullptr;
  uint16_t *table = new (std::nothrow) uint16_t[nodes * inks];
  if (table == nullptr) return nullptr;
  const double step = 1.0 / (N - 1);
  // Row j and column i count steps of the first and second ink of a pair: C-M, M-Y or Y-C. An
  // entry holds the amounts of these two inks, then that of the extra ink: blue, red or green.
  auto pair = [&](int k, int j, int i) { return &s.pairs[k][(static_cast<size_t>(j) * N + i) * 3]; };
  const bool red = s.inkCode & 1, green = s.inkCode & 2, blue = s.inkCode & 4;
  size_t at = 0;
  for (int ic = 0; ic < N; ++ic)
    for (int im = 0; im < N; ++im)
      for (int iy = 0; iy < N; ++iy)
        for (int ik = 0; ik < N; ++ik) {
          const double c = ic * step, m = im * step, y = iy * step, k = ik * step;
          double v[7] = {0, 0, 0, k, 0, 0, 0};  // C M Y K red green blue
          const int which = (ic ? 1 : 0) | (im ? 2 : 0) | (iy ? 4 : 0);
          auto cm = [&](int j, int i) { const double *e = pair(0, j, i); v[0] = e[0], v[1] = e[1], v[6] = e[2]; };
          auto my = [&](int j, int i) { const double *e = pair(1, j, i); v[1] = e[0], v[2] = e[1], v[4] = e[2]; };
          auto yc = [&](int j, int i) { const double *e = pair(2, j, i); v[2] = e[0], v[0] = e[1], v[5] = e[2]; };
          switch (which) {
            case 0: break;
            case 1: v[0] = c; break;
            case 2: v[1] = m; break;
            case 4: v[2] = y; break;
            case 3: cm(ic, im); break;
            case 5: yc(iy, ic); break;
            case 6: my(im, iy); break;
            case 7:
              switch (s.inkCode) {
                case 0: v[0] = c, v[1] = m, v[2] = y; break;
                case 1: v[0] = c; my(im, iy); break;
                case 2: v[1] = m; yc(iy, ic); break;
                case 4: v[2] = y; cm(ic, im); break;
                default: {
                  v[0] = c, v[1] = m, v[2] = y;
                  // With two or three extra inks, the smallest of C, M and Y is taken off as a
                  // common part, the rest is looked up as a pair, and the common part is added
                  // back. On a grid of 9 with steps C 5, M 4, Y 2 the lookup is cm(3, 2), then C
                  // and M gain 0.25 and Y is 0.25. Testing for the smallest first keeps the index
                  // differences from going negative. If the pair's extra ink is absent, the plain
                  // amounts stay.
                  if (iy <= ic && iy <= im) {  // smallest Y: the C-M pair
                    if (blue) { cm(ic - iy, im - iy); v[0] += y, v[1] += y, v[2] = y; }
                  } else if (ic <= im) {       // smallest C: the M-Y pair
                    if (red) { my(im - ic, iy - ic); v[1] += c, v[2] += c, v[0] = c; }
                  } else {                     // smallest M: the Y-C pair
                    if (green) { yc(iy - im, ic - im); v[2] += m, v[0] += m, v[1] = m; }
                  }
                }
              }
              break;
          }
          for (int q = 0; q < 4; ++q) table[at++] = ToU16(v[q], 65535.0);
          for (int q = 4; q < 7; ++q)
            if (s.inkCode & (1 << (q - 4))) table[at++] = ToU16(v[q], 65535.0);
        }

  if (passes > 1) {
    // Sets the box width of a single averaging, not a number of repeats: 2 or 3 give R = 1 and 27
    // nodes, 4 or 5 give R = 2 and 125 nodes.
    const int R = passes / 2;
    const size_t slice = static_cast<size_t>(N) * N * N;
    uint16_t *scratch = new (std::nothrow) uint16_t[slice * inks];
    if (scratch == nullptr) {
      delete[] table;
      return nullptr;
    }
    const long div = static_cast<long>(2 * R + 1) * (2 * R + 1) * (2 * R + 1);
    auto idx = [&](int c, int m, int y, int k) { return ((static_cast<size_t>(c) * N + m) * N + y) * N + k; };
    for (int ik = 0; ik < N; ++ik) {
      // Averages go to scratch first, so that no node reads neighbours already smoothed. Nodes
      // closer than R to a C, M or Y edge keep their values, which leaves colours with one of
      // these inks at zero as they were.
      for (int c = R; c <= N - 1 - R; ++c)
        for (int m = R; m <= N - 1 - R; ++m)
          for (int y = R; y <= N - 1 - R; ++y)
            for (int q = 0; q < inks; ++q) {
              long sum = 0;
              for (int dc = -R; dc <= R; ++dc)
                for (int dm = -R; dm <= R; ++dm)
                  for (int dy = -R; dy <= R; ++dy) sum += table[idx(c + dc, m + dm, y + dy, ik) * inks + q];
              scratch[((static_cast<size_t>(c) * N + m) * N + y) * inks + q] = static_cast<uint16_t>(sum / div);
            }
      for (int c = R; c <= N - 1 - R; ++c)
        for (int m = R; m <= N - 1 - R; ++m)
          for (int y = R; y <= N - 1 - R; ++y)
            for (int q = 0; q < inks; ++q)
              if (q != 3) table[idx(c, m, y, ik) * inks + q] = scratch[((static_cast<size_t>(c) * N + m) * N + y) * inks + q];
    }
    delete[] scratch;
  }
  return table;
}

ICCProfile *ncolorBuildLinkProfile(const uint16_t *linkTable, int gridPoints) {
  if (linkTable == nullptr) return nullptr;
  float white[3];
  PaperXYZ(white);
  const std::vector<uint16_t> in = Ramps(2), out = Ramps(3);
  ICCProfile *profile = CMM_CreateDeviceLinkFromTables(
      kLinkDescription, kLinkCopyright, white, Sig("CMYK"), NColorSpace(S().inkCount), 1, in.data(),
      2, out.data(), 3, linkTable, gridPoints);
  if (profile == nullptr) return nullptr;
  const char *names[7];
  float xyz[21];
  const int n = Colorants(xyz, names);
  CMM_SetColorantTableOut(profile, names, xyz, n);
  return profile;
}

ICCProfile *ncolorBuildNColorProfile() {
  const State &s = S();
  const int inks = s.inkCount;
  // Ink number of each axis, C slowest.
  int axis[7], nAxes = 0;
  for (int k = 0; k < 7; ++k)
    if (k < 4 || (s.inkCode & (1 << (k - 4)))) axis[nAxes++] = k;
  const int nodes = 1 << inks;
  std::vector<uint16_t> grid(static_cast<size_t>(nodes) * 3);
  float paper[3];
  PaperXYZ(paper);
  for (int node = 0; node < nodes; ++node) {
    int mask = 0;
    // The first axis takes the highest bit of the node number. With blue as the only extra ink
    // there are 5 axes, and node 17 (binary 10001) means C and blue: mask 1 + 64 = 65.
    for (int a = 0; a < nAxes; ++a)
      if (node & (1 << (nAxes - 1 - a))) mask |= 1 << axis[a];
    if (s.cube[mask][0] == -1.0) return nullptr;  // a corner neither measured nor filled
    float rel[3];
    RelativeXYZ(s.cube[mask], paper, rel);
    // XYZ is stored with 32768 for 1.0, so a Y equal to the paper's becomes 32768. Adding 0.5
    // rounds, since ToU16 truncates.
    for (int q = 0; q < 3; ++q)
      grid[static_cast<size_t>(node) * 3 + q] = ToU16(rel[q] * 32768.0 + 0.5, 1.0);
  }
  const std::vector<uint16_t> ramp = Ramps(2);
  ICCProfile *profile = CMM_CreateDeviceLinkFromTables(
      kNColorDescription, kNColorCopyright, paper, NColorSpace(inks), Sig("XYZ "), 1, ramp.data(), 2,
      ramp.data(), 2, grid.data(), 2);
  if (profile == nullptr) return nullptr;
  const char *names[7];
  float xyz[21];
  const int n = Colorants(xyz, names);
  CMM_SetColorantTable(profile, names, xyz, n);
  return profile;
}

// The table must take the inks as input and give CMYK, the reverse of the one for
// ncolorBuildLinkProfile.
ICCProfile *ncolorBuildInverseLinkProfile(const uint16_t *table, int gridPoints) {
  if (table == nullptr) return nullptr;
  float white[3];
  PaperXYZ(white);
  const std::vector<uint16_t> ramp = Ramps(2);
  return CMM_CreateDeviceLinkFromTables(kInverseDescription, kLinkCopyright, white,
                                        NColorSpace(S().inkCount), Sig("CMYK"), 1, ramp.data(), 2,
                                        ramp.data(), 2, table, gridPoints);
}
