#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/brain/clocale.h"
#include "engine/brain/datapath.h"
#include "norvane/ncolor/ncolor.h"
#include "norvane/ncolor/ncolorstate.h"

namespace {

constexpr int kMaxFieldNames = 256;

// The largest measurement file read, in bytes: far beyond any chart (20,000
// patches with 36 spectral values each take under 10 MB), and a bound on
// what a damaged or hostile file can make the readers hold.
constexpr size_t kMaxFileBytes = size_t(256) << 20;

// A measurement file's text, read whole. Only a regular file is read (a
// named pipe, a device or a folder is refused without waiting), as far as
// its size when opened and at most kMaxFileBytes. A text with a NUL byte is
// no measurement file (instruments and tools write none): it is refused as
// binary rather than read in part.
class Text {
 public:
  enum Kind { kUnreadable, kBinary, kRead };
  explicit Text(const char *path) {
    if (brain_ReadDataFile(path, kMaxFileBytes, &bytes_, &size_) != 0) return;
    kind_ = std::memchr(bytes_, '\0', size_) != nullptr ? kBinary : kRead;
  }
  ~Text() { std::free(bytes_); }
  Text(const Text &) = delete;
  Text &operator=(const Text &) = delete;

  Kind kind() const { return kind_; }
  // Bytes not yet read.
  size_t Remaining() const { return size_ - position_; }

  // One whole line (without its line end); false at the end of the text.
  bool ReadLine(std::string &line) {
    line.clear();
    if (position_ >= size_) return false;
    const char *start = bytes_ + position_;
    const void *end = std::memchr(start, '\n', size_ - position_);
    const size_t length = end ? static_cast<const char *>(end) - start : size_ - position_;
    line.assign(start, length);
    position_ += end ? length + 1 : length;
    while (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }

  bool FirstLineAccepted() {
    std::string line;
    if (!ReadLine(line)) return false;
    return line.compare(0, 3, "IT8") == 0 || line.compare(0, 8, "CGATS.17") == 0;
  }

 private:
  char *bytes_ = nullptr;
  size_t size_ = 0;
  size_t position_ = 0;
  Kind kind_ = kUnreadable;
};

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }
bool EndsToken(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '#'; }

// The tokens of a line; a quoted token runs to its closing quote and keeps
// its quotes; '#' outside quotes starts a comment.
std::vector<std::string> Tokens(const std::string &line) {
  std::vector<std::string> out;
  size_t i = 0;
  const size_t n = line.size();
  while (i < n) {
    while (i < n && IsSeparator(line[i])) ++i;
    if (i >= n || line[i] == '#' || line[i] == '\r') break;
    const size_t start = i;
    if (line[i] == '"') {
      size_t close = line.find('"', i + 1);
      i = close == std::string::npos ? n : close + 1;
    } else {
      while (i < n && !EndsToken(line[i])) ++i;
    }
    out.push_back(line.substr(start, i - start));
  }
  return out;
}

std::string FirstToken(const std::string &line, size_t *after) {
  size_t i = 0;
  while (i < line.size() && IsSeparator(line[i])) ++i;
  const size_t start = i;
  while (i < line.size() && !EndsToken(line[i])) ++i;
  if (after) *after = i;
  return line.substr(start, i - start);
}

// "%lf" without the process locale: leading blanks skipped, a number prefix read.
bool ParseDouble(const char *text, double *value) {
  char *end = nullptr;
  errno = 0;
  const double v = brain_StrtodC(text, &end);
  if (end == text) return false;
  *value = v;
  return true;
}

// "%d": leading blanks, optional sign, digits.
bool ParseInt(const char *text, int *value) {
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE || v > 2147483647L || v < -2147483647L - 1) return false;
  *value = static_cast<int>(v);
  return true;
}

char *Duplicate(const std::string &s) {
  char *p = static_cast<char *>(std::malloc(s.size() + 1));
  if (p != nullptr) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

const char *const kColumnNames[kNColorColumns] = {
    "CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K", "RGB_R", "RGB_G", "RGB_B",
    "XYZ_X", "XYZ_Y", "XYZ_Z", "LAB_L", "LAB_A", "LAB_B",
    "SPECTRAL_380", "SPECTRAL_390", "SPECTRAL_400", "SPECTRAL_410", "SPECTRAL_420",
    "SPECTRAL_430", "SPECTRAL_440", "SPECTRAL_450", "SPECTRAL_460", "SPECTRAL_470",
    "SPECTRAL_480", "SPECTRAL_490", "SPECTRAL_500", "SPECTRAL_510", "SPECTRAL_520",
    "SPECTRAL_530", "SPECTRAL_540", "SPECTRAL_550", "SPECTRAL_560", "SPECTRAL_570",
    "SPECTRAL_580", "SPECTRAL_590", "SPECTRAL_600", "SPECTRAL_610", "SPECTRAL_620",
    "SPECTRAL_630", "SPECTRAL_640", "SPECTRAL_650", "SPECTRAL_660", "SPECTRAL_670",
    "SPECTRAL_680", "SPECTRAL_690", "SPECTRAL_700", "SPECTRAL_710", "SPECTRAL_720",
    "SPECTRAL_730",
    "SP_380NM", "SP_390NM", "SP_400NM", "SP_410NM", "SP_420NM", "SP_430NM", "SP_440NM",
    "SP_450NM", "SP_460NM", "SP_470NM", "SP_480NM", "SP_490NM", "SP_500NM", "SP_510NM",
    "SP_520NM", "SP_530NM", "SP_540NM", "SP_550NM", "SP_560NM", "SP_570NM", "SP_580NM",
    "SP_590NM", "SP_600NM", "SP_610NM", "SP_620NM", "SP_630NM", "SP_640NM", "SP_650NM",
    "SP_660NM", "SP_670NM", "SP_680NM", "SP_690NM", "SP_700NM", "SP_710NM", "SP_720NM",
    "SP_730NM"};

}  // namespace

const char *const *ncolorColumnNames() { return kColumnNames; }

int ncolorReadCgatsKeywords(const char *path, const char *const *names, char **values, int n) {
  if (path == nullptr || names == nullptr || values == nullptr || n <= 0) return -1;
  for (int i = 0; i < n; ++i) values[i] = nullptr;
  Text file(path);
  if (file.kind() != Text::kRead || !file.FirstLineAccepted()) return -1;
  int found = 0;
  std::string line;
  while (file.ReadLine(line)) {
    size_t after = 0;
    const std::string first = FirstToken(line, &after);
    if (first == "BEGIN_DATA") break;
    for (int k = 0; k < n; ++k) {
      if (names[k] == nullptr || first != names[k]) continue;
      std::string value;
      const std::string rest = line.substr(after);
      if (first == "NUMBER_OF_FIELDS" || first == "NUMBER_OF_SETS") {
        value = rest;
      } else {
        const size_t open = rest.find('"');
        if (open != std::string::npos) {
          const size_t close = rest.find('"', open + 1);
          value = rest.substr(open + 1, close == std::string::npos ? std::string::npos
                                                                   : close - open - 1);
        }
      }
      char *copy = Duplicate(value);
      if (copy == nullptr) continue;
      std::free(values[k]);
      values[k] = copy;
      ++found;
    }
  }
  return found;
}

int ncolorReadCgatsData(const char *path, int columnCount, const char *const *columnNames,
                        double **rows) {
  if (path == nullptr || columnNames == nullptr || rows == nullptr || columnCount <= 0) return -1;
  *rows = nullptr;
  Text file(path);
  if (file.kind() == Text::kUnreadable) return -1;
  if (file.kind() == Text::kBinary || !file.FirstLineAccepted()) return 0;

  // The rows are read field by field through the map of the format's names,
  // so the field count must be the format's wherever either is set: at
  // END_DATA_FORMAT, and at a NUMBER_OF_FIELDS after a format (a count that
  // disagrees there refuses the file whatever follows). The disagreeing
  // count and the format's number of names are kept for the log.
  int fieldCount = -1, setCount = -1;
  bool formatMatches = false, beginData = false, inFormat = false, tooManyNames = false;
  bool formatRead = false;  // a whole format (up to END_DATA_FORMAT) is in fieldNames
  int countAtFormat = -1, countAfterFormat = -1;
  size_t namesAtFormat = 0, namesAfterFormat = 0;
  std::vector<std::string> fieldNames;
  auto endFormat = [&] {
    formatMatches = !tooManyNames && static_cast<int>(fieldNames.size()) == fieldCount;
    formatRead = true;
    countAtFormat = !formatMatches && !tooManyNames && fieldCount > 0 ? fieldCount : -1;
    namesAtFormat = fieldNames.size();
  };
  std::string line;
  while (!beginData && file.ReadLine(line)) {
    const std::vector<std::string> tokens = Tokens(line);
    size_t t = 0;
    if (!inFormat) {
      if (tokens.empty()) continue;
      const std::string &first = tokens[0];
      size_t after = 0;
      FirstToken(line, &after);
      if (first == "NUMBER_OF_FIELDS") {
        int v;
        if (ParseInt(line.c_str() + after, &v)) {
          fieldCount = v;
          if (formatRead && !tooManyNames && countAfterFormat < 0 &&
              static_cast<int>(fieldNames.size()) != v) {
            countAfterFormat = v;
            namesAfterFormat = fieldNames.size();
          }
        }
        continue;
      } else if (first == "NUMBER_OF_SETS") {
        int v;
        if (ParseInt(line.c_str() + after, &v)) setCount = v;
        continue;
      } else if (first == "BEGIN_DATA_FORMAT") {
        fieldNames.clear();
        tooManyNames = false;
        formatRead = false;
        inFormat = true;
        t = 1;
      } else if (first == "END_DATA_FORMAT") {
        endFormat();
        continue;
      } else if (first == "BEGIN_DATA") {
        beginData = true;
        continue;
      } else {
        continue;
      }
    }
    for (; t < tokens.size(); ++t) {
      if (tokens[t] == "END_DATA_FORMAT") {
        inFormat = false;
        endFormat();
        break;
      }
      if (static_cast<int>(fieldNames.size()) >= kMaxFieldNames) {
        tooManyNames = true;
      } else {
        fieldNames.push_back(tokens[t]);
      }
    }
  }
  if (countAfterFormat >= 0 || (!formatMatches && countAtFormat >= 0)) {
    const bool after = countAfterFormat >= 0;
    ncolor_LogPrint(1, "ncolorReadCgatsData: NUMBER_OF_FIELDS %d does not match the %zu fields of the data format\n",
                    after ? countAfterFormat : countAtFormat, after ? namesAfterFormat : namesAtFormat);
    return 0;
  }
  if (fieldCount <= 0 || setCount <= 0 || !formatMatches || !beginData ||
      static_cast<size_t>(fieldCount) != fieldNames.size())
    return 0;

  // A set count the file cannot hold (each field takes at least two bytes).
  if (static_cast<long long>(setCount) * fieldCount >
      static_cast<long long>(file.Remaining()) / 2 + 1)
    return 0;
  if (static_cast<unsigned long long>(setCount) * static_cast<unsigned long long>(columnCount) >
      (1ull << 28))
    return 0;

  // Field position -> wanted column (or -1).
  std::vector<int> target(fieldNames.size(), -1);
  for (size_t f = 0; f < fieldNames.size(); ++f)
    for (int c = 0; c < columnCount; ++c)
      if (columnNames[c] != nullptr && fieldNames[f] == columnNames[c]) {
        target[f] = c;
        break;
      }

  double *data = static_cast<double *>(
      std::calloc(static_cast<size_t>(setCount) * static_cast<size_t>(columnCount), sizeof(double)));
  if (data == nullptr) return 0;
  int rowsRead = 0, field = 0;
  bool done = false;
  while (!done && rowsRead < setCount && file.ReadLine(line)) {
    for (const std::string &tok : Tokens(line)) {
      if (tok == "END_DATA") {
        done = true;
        break;
      }
      if (tok[0] != '"' && target[field] >= 0) {
        double v;
        if (ParseDouble(tok.c_str(), &v))
          data[static_cast<size_t>(rowsRead) * columnCount + target[field]] = v;
      }
      if (++field == fieldCount) {
        field = 0;
        if (++rowsRead == setCount) break;
      }
    }
  }
  *rows = data;
  return rowsRead;
}

int ncolorReadParameterFile(const char *path, double *values, int n) {
  if (path == nullptr || values == nullptr) return -1;
  Text file(path);
  if (file.kind() != Text::kRead) return -1;
  int count = 0;
  std::string line;
  while (count < n && file.ReadLine(line)) {
    if (line.empty() || line[0] == '\r' || line[0] == '#') continue;
    double v;
    if (ParseDouble(line.c_str(), &v)) values[count++] = v;
  }
  return count;
}

void ncolorImportMeasurements(const double *rows) {
  ncolor::State &s = ncolor::S();
  const int n = s.setCount;
  s.inks.assign(static_cast<size_t>(n) * 7, 0.0);
  s.xyz.assign(static_cast<size_t>(n) * 3, 0.0);
  s.lab.assign(static_cast<size_t>(n) * 3, 0.0);
  s.spectra.clear();
  s.spectra.resize(n);
  // XYZ in percent (0..100) or as fractions (0..1), decided by the whole
  // file: its largest value is above 2 only in percent (the paper alone
  // reaches some 80 there), whichever patch comes first.
  double largest = 0.0;
  for (int p = 0; p < n; ++p)
    for (int k = 0; k < 3; ++k) largest = std::max(largest, rows[static_cast<size_t>(p) * kNColorColumns + 7 + k]);
  const bool percent = largest > 2.0;
  bool anyLab = false, anySpectrum = false, anyXYZ = false;
  for (int p = 0; p < n; ++p) {
    const double *row = rows + static_cast<size_t>(p) * kNColorColumns;
    for (int k = 0; k < 7; ++k) s.inks[p * 7 + k] = row[k];
    for (int k = 0; k < 3; ++k) {
      double v = row[7 + k];
      if (percent) v /= 100.0;
      s.xyz[p * 3 + k] = v;
      if (v != 0.0) anyXYZ = true;
      s.lab[p * 3 + k] = row[10 + k];
      if (row[10 + k] != 0.0) anyLab = true;
    }
    s.spectra[p].Assign(380, 10, 36, row + 13);
    if (s.spectra[p].Max() > 0.0) anySpectrum = true;
  }
  const bool fromSpectra = anySpectrum && !anyXYZ;
  if (fromSpectra)
    for (int p = 0; p < n; ++p) s.spectra[p].ToXYZ(&s.xyz[p * 3]);
  if (!anyLab) {
    static const double kWhite[3] = {0.9642, 1.0, 0.8249};
    for (int p = 0; p < n; ++p) {
      if (fromSpectra) {
        s.spectra[p].ToLab(&s.lab[p * 3]);
      } else {
        ncolorXYZToLab(&s.xyz[p * 3], &s.lab[p * 3], kWhite);
      }
    }
  }
}
