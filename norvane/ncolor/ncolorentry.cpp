#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "engine/api/cmm.h"
#include "engine/brain/brain.h"
#include "norvane/ncolor/ncolor.h"
#include "norvane/ncolor/ncolorstate.h"

namespace {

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
  if (inkCode < 0 || inkCode > 7 || steps < 10 || steps > setCount) return kNColorBadRange;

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
