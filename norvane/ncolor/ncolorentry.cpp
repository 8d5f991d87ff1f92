#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "engine/api/cmm.h"
#include "engine/brain/brain.h"
#include "norvane/ncolor/ncolor.h"
#include "norvane/ncolor/ncolorstate.h"

BRAIN_LOG_CHANNEL(ncolor, "NCOLOR", 1)

namespace {

// Patches of the chart that an ink code and a steps count describe: the
// paper; a ramp of every ink from 100 % down in steps - 1 levels; the three
// process-ink mixes at steps - 2 levels between the two solids; for every
// extra ink, its ramp over each of its two process inks at 100 % (steps - 1
// levels) and each of them under it at 100 % (steps - 2 levels, both solids
// being counted once); and every solid overprint of the inks, paper and
// single solids included.
long long LayoutPatchCount(int inkCode, int steps) {
  const int extras = (inkCode & 1) + ((inkCode >> 1) & 1) + ((inkCode >> 2) & 1);
  const int inks = 4 + extras;
  const long long n = steps;
  return 1 + inks * (n - 1) + 3 * (n - 2) + extras * 2 * ((n - 1) + (n - 2)) + (1LL << inks);
}

// An ink prints when the strongest patch of its ramp darkens the paper by
// at least this density in X, Y or Z. Working inks reach half a density
// unit and more in one of them; an ink that is missing measures as the
// paper, with a noise of a few hundredths.
constexpr double kMinInkDensity = 0.1;

// X, Y and Z of a Lab colour relative to the white.
void RelativeXYZ(const double *lab, double xyz[3]) {
  static const float kUnitWhite[3] = {1.0f, 1.0f, 1.0f};
  const float in[3] = {static_cast<float>(lab[0]), static_cast<float>(lab[1]), static_cast<float>(lab[2])};
  float out[3];
  CMM_LabToXYZWhite(in, kUnitWhite, out);
  for (int q = 0; q < 3; ++q) xyz[q] = out[q];
}

// The largest density over the paper (in X, Y or Z) of the patches of ink
// k's ramp; 0 when it has none.
double InkDensity(int k) {
  const ncolor::State &s = ncolor::S();
  static const double kWhite[3] = {100.0, 0.0, 0.0};
  double paper[3];
  RelativeXYZ(s.paper[0] > 0.0 ? s.paper + 3 : kWhite, paper);
  double strongest = 0.0;
  const std::vector<double> &ramp = s.ramps[k];
  for (size_t e = 0; e + 6 <= ramp.size(); e += 6) {
    if (!(ramp[e] > 0.0)) continue;  // an empty entry
    double xyz[3];
    RelativeXYZ(&ramp[e + 3], xyz);
    for (int q = 0; q < 3; ++q) {
      const double d = xyz[q] > 0.0 ? std::log10(paper[q] / xyz[q]) : HUGE_VAL;
      if (d > strongest) strongest = d;
    }
  }
  return strongest;
}

// The first present ink whose ramp does not darken the paper, or -1.
int MissingInk() {
  for (int k = 0; k < 7; ++k) {
    const bool present = k < 4 || (ncolorInkCode() & (1 << (k - 4)));
    if (present && !(InkDensity(k) >= kMinInkDensity)) return k;
  }
  return -1;
}

// "%d.%d" of the "TARGET_ID" value: ink code and steps.
bool ParseTargetId(const char *text, int *code, int *steps) {
  char *end = nullptr;
  errno = 0;
  const long a = std::strtol(text, &end, 10);
  if (end == text || *end != '.' || errno == ERANGE) return false;
  const char *second = end + 1;
  const long b = std::strtol(second, &end, 10);
  if (end == second || errno == ERANGE || a < -2147483647L || a > 2147483647L ||
      b < -2147483647L || b > 2147483647L)
    return false;
  *code = static_cast<int>(a);
  *steps = static_cast<int>(b);
  return true;
}

bool ParseCount(const char *text, int *value) {
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE || v > 2147483647L || v < -2147483647L) return false;
  *value = static_cast<int>(v);
  return true;
}

// Serialises the profile and writes it whole under `path`, through a
// temporary file beside it that is renamed over the target only when
// complete. Closes the profile. True when written.
bool SaveWhole(ICCProfile *profile, const char *path) {
  if (profile == nullptr) return false;
  uint8_t *buffer = nullptr;
  uint32_t size = 0;
  bool ok = CMM_SaveProfileToMemory(profile, &buffer, &size) == 0 && buffer != nullptr && size > 0;
  ok = ok && brain_ReplaceFile(path, buffer, size) == 0;
  if (buffer != nullptr) CMM_FreeMemory(&buffer);
  CMM_CloseProfile(&profile);
  return ok;
}

struct Keywords {
  char *values[2] = {nullptr, nullptr};
  ~Keywords() {
    std::free(values[0]);
    std::free(values[1]);
  }
};

int Build(const char *measurementPath, int32_t gridPoints, const char *linkProfilePath,
          const char *nColorProfilePath, int32_t defaultBreaks, const char *parameterFolder,
          const double *pairRed, const double *pairGreen, const double *pairBlue) {
  if (gridPoints < 2 || gridPoints > 255) return kNColorBadRange;

  static const char *const kNames[2] = {"NUMBER_OF_SETS", "TARGET_ID"};
  Keywords kw;
  if (ncolorReadCgatsKeywords(measurementPath, kNames, kw.values, 2) < 0) return kNColorBadFile;
  int setCount = 0, inkCode = 0, steps = 0;
  if (kw.values[0] == nullptr || kw.values[1] == nullptr || !ParseCount(kw.values[0], &setCount) ||
      !ParseTargetId(kw.values[1], &inkCode, &steps) || setCount <= 0)
    return kNColorBadFile;
  if (inkCode < 0 || inkCode > 7) return kNColorBadRange;
  if (steps < 10 || steps > setCount) {
    ncolor_LogPrint(1, "ncolorCreateLinkProfiles: TARGET_ID %d.%d: %s\n", inkCode, steps,
                    steps < 10 ? "a chart needs at least 10 steps per ramp" : "more steps than patches");
    return kNColorBadRange;
  }
  if (setCount != LayoutPatchCount(inkCode, steps)) {
    ncolor_LogPrint(1, "ncolorCreateLinkProfiles: %d patches do not fit the chart of TARGET_ID %d.%d (%lld)\n",
                    setCount, inkCode, steps, LayoutPatchCount(inkCode, steps));
    return kNColorBadFile;
  }

  double *rows = nullptr;
  const int read = ncolorReadCgatsData(measurementPath, kNColorColumns, ncolorColumnNames(), &rows);
  struct Rows {
    double *p;
    ~Rows() { std::free(p); }
  } rowsGuard{rows};
  if (read < setCount) return kNColorBadFile;

  if (!ncolorPrepare(gridPoints, inkCode, steps, setCount)) return kNColorBadRange;
  ncolorImportMeasurements(rows);
  ncolorSortMeasurements();
  if (const int missing = MissingInk(); missing >= 0) {
    static const char *const kInks[7] = {"cyan", "magenta", "yellow", "black", "red", "green", "blue"};
    ncolor_LogPrint(1, "ncolorCreateLinkProfiles: the %s ink does not print: its ramp does not darken the paper\n",
                    kInks[missing]);
    return kNColorBadFile;
  }
  ncolorDeriveBreakTables();
  if (defaultBreaks >= 0 && defaultBreaks <= 7) ncolorUseBuiltinBreakTables();

  // Pair parameters in the order blue, red, green; a missing vector counts as zeros.
  double parameters[12] = {};
  const double *vectors[3] = {pairBlue, pairRed, pairGreen};
  for (int k = 0; k < 3; ++k)
    if (vectors[k] != nullptr) std::memcpy(parameters + 4 * k, vectors[k], sizeof(double) * 4);
  const bool anyParameters = pairBlue || pairRed || pairGreen;
  const std::string dump = std::string(parameterFolder ? parameterFolder : "") + "NinkTables.txt";
  const bool dumpWritten = ncolorBuildInkTables(6, anyParameters ? parameters : nullptr, 5,
                                                parameterFolder ? dump.c_str() : nullptr);

  uint16_t *link = ncolorBuildLinkLut(0);
  if (link == nullptr) return kNColorNoMemory;
  const bool linkWritten = SaveWhole(ncolorBuildLinkProfile(link, gridPoints), linkProfilePath);
  delete[] link;
  const bool nColorWritten = SaveWhole(ncolorBuildNColorProfile(), nColorProfilePath);
  if (!linkWritten || !nColorWritten) return kNColorProfileNotWritten;
  return dumpWritten ? kNColorOk : kNColorDumpNotWritten;
}

}  // namespace

int32_t ncolorCreateLinkProfiles(const char *measurementPath, int32_t gridPoints, int32_t reserved,
                                 const char *linkProfilePath, const char *nColorProfilePath,
                                 int32_t defaultBreaks, const char *parameterFolder,
                                 const double *pairRed, const double *pairGreen,
                                 const double *pairBlue) {
  (void)reserved;
  if (measurementPath == nullptr || linkProfilePath == nullptr || nColorProfilePath == nullptr)
    return kNColorMissingArgument;
  if (*measurementPath == '\0' || *linkProfilePath == '\0' || *nColorProfilePath == '\0')
    return kNColorEmptyArgument;
  int result;
  try {
    result = Build(measurementPath, gridPoints, linkProfilePath, nColorProfilePath, defaultBreaks,
                   parameterFolder, pairRed, pairGreen, pairBlue);
  } catch (const std::bad_alloc &) {
    result = kNColorNoMemory;
  }
  ncolorRelease();
  return result;
}
