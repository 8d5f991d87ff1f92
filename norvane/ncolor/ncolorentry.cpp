#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

// How many of those patches differ: the paper, each single solid and each
// solid extra ink over a solid process ink come twice.
long long LayoutDistinctPatchCount(int inkCode, int steps) {
  const int extras = (inkCode & 1) + ((inkCode >> 1) & 1) + ((inkCode >> 2) & 1);
  return LayoutPatchCount(inkCode, steps) - 1 - (4 + extras) - 2 * extras;
}

using Inks = std::array<double, 7>;  // percent: C, M, Y, K, red, green, blue

// The chart of an ink code and a steps count as the ink values of its
// patches. A file fits it when it holds each of them (once or more);
// patches it holds beyond them are left out where the tables would read
// them in place of the chart's own (a ramp, mix or extra-ink level that the
// chart does not have), and kept otherwise.
class ChartLayout {
 public:
  ChartLayout(int inkCode, int steps) : steps_(steps) {
    for (int k = 0; k < 7; ++k) present_[k] = k < 4 || (inkCode & (1 << (k - 4)));
    // A level read from a file counts as the chart's when within this of it
    // (a file may write 91.67 or 91.666667 for level 1 of 13 steps).
    tolerance_ = std::min(0.5, 25.0 / (steps - 1));
    Add({});  // paper
    for (int k = 0; k < 7; ++k)
      if (present_[k])
        for (int s = 0; s < steps - 1; ++s) Add(Single(k, Level(s)));
    for (const auto &pair : kMixes)
      for (int s = 1; s < steps - 1; ++s) {
        Inks v{};
        v[pair[0]] = Level(steps - 1 - s);  // 100 s / (steps - 1)
        v[pair[1]] = Level(s);
        Add(v);
      }
    for (const auto &over : kExtras) {
      if (!present_[over[0]]) continue;
      for (int q = 1; q <= 2; ++q) {
        for (int s = 0; s < steps - 1; ++s) {
          Inks v{};
          v[over[q]] = 100.0;
          v[over[0]] = Level(s);
          Add(v);
          v[over[0]] = 100.0;
          v[over[q]] = Level(s);
          Add(v);
        }
      }
    }
    std::vector<int> inks;
    for (int k = 0; k < 7; ++k)
      if (present_[k]) inks.push_back(k);
    for (unsigned bits = 0; bits < (1u << inks.size()); ++bits) {
      Inks v{};
      for (size_t i = 0; i < inks.size(); ++i)
        if (bits & (1u << i)) v[inks[i]] = 100.0;
      Add(v);
    }
  }

  // Level s of a ramp: 100 % for s = 0, down in steps - 1 equal steps.
  double Level(int s) const { return 100.0 * (steps_ - 1 - s) / (steps_ - 1); }

  // Whether an ink value is a percentage: finite and within 0..100, or
  // beyond either end by no more than the tolerance.
  bool InRange(double x) const { return x >= -tolerance_ && x <= 100.0 + tolerance_; }

  // Sets every ink value within the tolerance of a level of the chart (0 %
  // included) to that level, so that repeats of a patch written with other
  // digits sort as one. Values in range end up within 0..100.
  void Snap(Inks &v) const {
    for (double &x : v) {
      if (!InRange(x)) continue;
      const double level = Level(steps_ - 1 - static_cast<int>(std::lround(x * (steps_ - 1) / 100.0)));
      if (std::fabs(x - level) <= tolerance_) x = level;
    }
  }

  bool IsPatch(const Inks &v) const { return index_.count(v) != 0; }

  // Whether the tables would read a patch of these inks by its level: one
  // present ink alone, two process inks, or a present extra ink with one of
  // its process inks.
  bool ReadByLevel(const Inks &v) const {
    int mask = 0;
    for (int k = 0; k < 7; ++k)
      if (v[k] > 0.0) mask |= 1 << k;
    for (int k = 0; k < 7; ++k)
      if (mask == 1 << k) return present_[k];
    for (const auto &pair : kMixes)
      if (mask == ((1 << pair[0]) | (1 << pair[1]))) return true;
    for (const auto &over : kExtras)
      for (int q = 1; q <= 2; ++q)
        if (mask == ((1 << over[0]) | (1 << over[q]))) return present_[over[0]];
    return false;
  }

  // The first patch of the chart (in chart order) that `held` lacks, or null.
  const Inks *FirstMissing(const std::set<Inks> &held) const {
    for (const Inks &v : order_)
      if (held.count(v) == 0) return &v;
    return nullptr;
  }

 private:
  static Inks Single(int k, double level) {
    Inks v{};
    v[k] = level;
    return v;
  }
  void Add(const Inks &v) {
    if (index_.insert(v).second) order_.push_back(v);
  }

  // Process-ink pairs (first ink, second ink) and each extra ink with its
  // two process inks.
  static constexpr int kMixes[3][2] = {{0, 1}, {1, 2}, {2, 0}};
  static constexpr int kExtras[3][3] = {{4, 1, 2}, {5, 2, 0}, {6, 0, 1}};

  int steps_;
  bool present_[7] = {};
  double tolerance_ = 0.5;
  std::set<Inks> index_;
  std::vector<Inks> order_;
};

const char *const kInkNames[7] = {"cyan", "magenta", "yellow", "black", "red", "green", "blue"};

// "cyan 30 % + magenta 70 %", or "paper".
std::string DescribePatch(const Inks &v) {
  std::string out;
  for (int k = 0; k < 7; ++k) {
    if (!(v[k] > 0.0)) continue;
    char text[64];
    std::snprintf(text, sizeof text, "%s%s %.4g %%", out.empty() ? "" : " + ", kInkNames[k], v[k]);
    out += text;
  }
  return out.empty() ? "paper" : out;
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

// The serialised bytes of a profile, which is closed; none when it was not
// built or cannot be serialised.
std::vector<uint8_t> Serialise(ICCProfile *profile) {
  std::vector<uint8_t> bytes;
  if (profile == nullptr) return bytes;
  uint8_t *buffer = nullptr;
  uint32_t size = 0;
  if (CMM_SaveProfileToMemory(profile, &buffer, &size) == 0 && buffer != nullptr) bytes.assign(buffer, buffer + size);
  if (buffer != nullptr) CMM_FreeMemory(&buffer);
  CMM_CloseProfile(&profile);
  return bytes;
}

// One output file of a build. Its bytes go to a new file beside the target
// first; only when every file of the build is written so far are they
// renamed over the targets, and a target replaced before a later one fails
// is put back as it was. So a refused build leaves none of its files, and a
// file that was at one of its paths stays as it was. What is left beside a
// target (the temporary file, the earlier file kept) is removed at the end.
class StagedFile {
 public:
  explicit StagedFile(std::string target) : target_(std::move(target)) {}
  ~StagedFile() { Discard(); }
  StagedFile(const StagedFile &) = delete;
  StagedFile &operator=(const StagedFile &) = delete;

  const std::string &target() const { return target_; }
  // Why the last step failed.
  const char *Reason() const { return std::strerror(error_); }

  // Writes the bytes to a new file beside the target, flushed to the disk.
  bool Write(const void *data, size_t size) {
    std::string temp(target_.size() + 64, '\0');
    FILE *out = brain_CreateTemporaryBeside(target_.c_str(), "wb", &temp[0], temp.size());
    if (out == nullptr) return Failed();
    temp_ = temp.c_str();
    bool ok = size == 0 || std::fwrite(data, 1, size, out) == size;
    ok = std::fflush(out) == 0 && ok;
    ok = ok && fsync(fileno(out)) == 0;
    const int written = errno;
    if (std::fclose(out) == 0 && ok) return true;
    if (!ok) errno = written;
    return Failed();
  }

  // Keeps the file now at the target (a second name beside it, or a copy of
  // a regular file where the file system has no second names), for
  // Restore. True also when there is none, or a folder there (which the
  // rename then refuses).
  bool KeepEarlier() {
    struct stat st;
    if (lstat(target_.c_str(), &st) != 0) return errno == ENOENT || Failed();
    if (S_ISDIR(st.st_mode)) return true;
    std::string kept(target_.size() + 64, '\0');
    FILE *name = brain_CreateTemporaryBeside(target_.c_str(), "wb", &kept[0], kept.size());
    if (name == nullptr) return Failed();
    std::fclose(name);
    kept_ = kept.c_str();
    if (unlink(kept_.c_str()) == 0 && link(target_.c_str(), kept_.c_str()) == 0) return hadEarlier_ = true;
    if (S_ISREG(st.st_mode) && brain_CopyFile(kept_.c_str(), target_.c_str()) == 0) return hadEarlier_ = true;
    return Failed();
  }

  // The earlier file kept, when Restore could not put it back (it is then
  // left where it is); empty otherwise.
  const std::string &LeftBeside() const { return left_; }

  // Renames the written file over the target.
  bool PutInPlace() {
    if (temp_.empty() || std::rename(temp_.c_str(), target_.c_str()) != 0) return Failed();
    temp_.clear();
    placed_ = true;
    return true;
  }

  // Undoes PutInPlace: the earlier file back at the target, or the target
  // removed where there was none.
  bool Restore() {
    if (!placed_) return true;
    if (hadEarlier_ ? std::rename(kept_.c_str(), target_.c_str()) != 0 : unlink(target_.c_str()) != 0) {
      left_.swap(kept_);
      return Failed();
    }
    kept_.clear();
    placed_ = false;
    return true;
  }

  // Removes the written file where it was not put in place, and the earlier
  // file kept.
  void Discard() {
    if (!temp_.empty()) unlink(temp_.c_str());
    if (!kept_.empty()) unlink(kept_.c_str());
    temp_.clear();
    kept_.clear();
  }

 private:
  bool Failed() {
    error_ = errno != 0 ? errno : EIO;
    return false;
  }

  std::string target_, temp_, kept_, left_;
  bool hadEarlier_ = false, placed_ = false;
  int error_ = 0;
};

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
  // A file with fewer patches than the chart has different ones cannot hold it.
  if (setCount < LayoutDistinctPatchCount(inkCode, steps)) {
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

  // The patches of the chart, found by their ink values; repeats stay (the
  // tables average them), patches the chart does not have at a level the
  // tables read are left out.
  const ChartLayout layout(inkCode, steps);
  std::set<Inks> held;
  int kept = 0;
  for (int p = 0; p < setCount; ++p) {
    double *row = rows + static_cast<size_t>(p) * kNColorColumns;
    Inks inks;
    std::copy(row, row + 7, inks.begin());
    // An ink value that is no percentage (not a number, below 0 or above
    // 100 %) makes the row no patch of any chart: the file is refused.
    for (int k = 0; k < 7; ++k)
      if (!layout.InRange(inks[k])) {
        ncolor_LogPrint(1, "ncolorCreateLinkProfiles: patch %d has a %s ink value of %g, not within 0..100 %%\n",
                        p + 1, kInkNames[k], inks[k]);
        return kNColorBadFile;
      }
    layout.Snap(inks);
    if (!layout.IsPatch(inks) && layout.ReadByLevel(inks)) {
      ncolor_LogPrint(2,
                      "ncolorCreateLinkProfiles: patch %d (%s) is not one of the chart of TARGET_ID %d.%d: left out\n",
                      p + 1, DescribePatch(inks).c_str(), inkCode, steps);
      continue;
    }
    held.insert(inks);
    double *to = rows + static_cast<size_t>(kept++) * kNColorColumns;
    if (to != row) std::memmove(to, row, sizeof(double) * kNColorColumns);
    std::copy(inks.begin(), inks.end(), to);
  }
  const Inks *absent = layout.FirstMissing(held);
  auto refuseAbsent = [&] {
    ncolor_LogPrint(1, "ncolorCreateLinkProfiles: %d patches do not fit the chart of TARGET_ID %d.%d (%lld): "
                    "none is %s\n",
                    setCount, inkCode, steps, LayoutPatchCount(inkCode, steps), DescribePatch(*absent).c_str());
    return kNColorBadFile;
  };
  // (Fewer patches left than steps: the chart's are not all there.)
  if (kept < steps && absent != nullptr) return refuseAbsent();

  if (!ncolorPrepare(gridPoints, inkCode, steps, kept)) return kNColorBadRange;
  ncolorImportMeasurements(rows);
  ncolorSortMeasurements();
  if (const int missing = MissingInk(); missing >= 0) {
    ncolor_LogPrint(1, "ncolorCreateLinkProfiles: the %s ink does not print: its ramp does not darken the paper\n",
                    kInkNames[missing]);
    return kNColorBadFile;
  }
  if (absent != nullptr) return refuseAbsent();
  ncolorDeriveBreakTables();
  if (defaultBreaks >= 0 && defaultBreaks <= 7) ncolorUseBuiltinBreakTables();

  // Pair parameters in the order blue, red, green; a missing vector counts as zeros.
  double parameters[12] = {};
  const double *vectors[3] = {pairBlue, pairRed, pairGreen};
  for (int k = 0; k < 3; ++k)
    if (vectors[k] != nullptr) std::memcpy(parameters + 4 * k, vectors[k], sizeof(double) * 4);
  const bool anyParameters = pairBlue || pairRed || pairGreen;
  // Everything is built before anything is written.
  ncolorBuildInkTables(6, anyParameters ? parameters : nullptr, 5, nullptr);
  const std::string dumpText = parameterFolder ? ncolorInkTablesDump() : std::string();
  uint16_t *link = ncolorBuildLinkLut(0);
  if (link == nullptr) return kNColorNoMemory;
  const std::vector<uint8_t> linkBytes = Serialise(ncolorBuildLinkProfile(link, gridPoints));
  delete[] link;
  const std::vector<uint8_t> nColorBytes = Serialise(ncolorBuildNColorProfile());
  if (linkBytes.empty() || nColorBytes.empty()) {
    ncolor_LogPrint(1, "ncolorCreateLinkProfiles: the %s profile cannot be built: nothing written\n",
                    linkBytes.empty() ? "link" : "N-colour");
    return kNColorProfileNotWritten;
  }

  // The files are written beside their targets, then put in place: the
  // link, the N-colour profile (the link's earlier file is kept until then,
  // and put back when the N-colour profile cannot follow), and the dump,
  // which does not hold the profiles back.
  StagedFile linkFile(linkProfilePath), nColorFile(nColorProfilePath);
  auto refuse = [](const StagedFile &file, const char *what) {
    ncolor_LogPrint(1, "ncolorCreateLinkProfiles: the %s profile cannot be written to %s (%s): nothing written\n",
                    what, file.target().c_str(), file.Reason());
    return kNColorProfileNotWritten;
  };
  if (!linkFile.Write(linkBytes.data(), linkBytes.size()) || !linkFile.KeepEarlier())
    return refuse(linkFile, "link");
  if (!nColorFile.Write(nColorBytes.data(), nColorBytes.size())) return refuse(nColorFile, "N-colour");
  StagedFile dumpFile(std::string(parameterFolder ? parameterFolder : "") + "NinkTables.txt");
  const bool dumpWritten = parameterFolder != nullptr && dumpFile.Write(dumpText.data(), dumpText.size());
  if (!linkFile.PutInPlace()) return refuse(linkFile, "link");
  if (!nColorFile.PutInPlace()) {
    if (!linkFile.Restore())
      ncolor_LogPrint(1, "ncolorCreateLinkProfiles: the link profile written to %s cannot be taken back (%s)%s%s\n",
                      linkFile.target().c_str(), linkFile.Reason(),
                      linkFile.LeftBeside().empty() ? "" : ": its earlier file is kept as ",
                      linkFile.LeftBeside().c_str());
    return refuse(nColorFile, "N-colour");
  }
  if (parameterFolder == nullptr) return kNColorOk;
  return dumpWritten && dumpFile.PutInPlace() ? kNColorOk : kNColorDumpNotWritten;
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
