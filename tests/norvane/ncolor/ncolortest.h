/*
 * Gives the ncolor tests their common ground: finding and reading test data, a scratch folder per
 * test, a decimal-comma locale and a chart loaded from a CGATS file. Scratch makes its folder in
 * SetUp, and TearDown releases the module's state before removing it. LoadChart leaves its result
 * in the module tables and returns just success or failure. UseDecimalCommaLocale changes the
 * whole process, so RestoreCLocale has to follow it.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "norvane/ncolor/ncolor.h"

namespace ncolortest {

inline std::string DataPath(const std::string &name) { return std::string(NCOLOR_TEST_DATA) + "/" + name; }

inline std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Switches LC_NUMERIC to a decimal-comma locale made with localedef into a
// private LOCPATH folder; false when it cannot be made.
inline bool UseDecimalCommaLocale(const std::string &folder) {
  const std::string locale = folder + "/de_DE.UTF-8";
  const std::string command = "localedef -i de_DE -f UTF-8 --no-archive '" + locale + "' >/dev/null 2>&1";
  (void)std::system(command.c_str());  // may warn and still make the locale
  if (access(locale.c_str(), F_OK) != 0) return false;
  // LOCPATH must be set first, because setlocale looks there for the new locale folder.
  setenv("LOCPATH", folder.c_str(), 1);
  return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

inline void RestoreCLocale() {
  std::setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
}

inline bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// A private scratch folder per test, removed afterwards.
class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ncolortest-XXXXXX";
    // mkdtemp replaces the six X characters in place, so the template must be a writable array.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    ncolorRelease();
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string Path(const std::string &name) const { return dir_ + "/" + name; }
  std::string Write(const std::string &name, const std::string &text) const {
    const std::string p = Path(name);
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::string dir_;
};

// Reads a chart into the module tables the way the build entry does.
inline bool LoadChart(const std::string &path, int grid) {
  static const char *const kNames[2] = {"NUMBER_OF_SETS", "TARGET_ID"};
  char *values[2] = {nullptr, nullptr};
  if (ncolorReadCgatsKeywords(path.c_str(), kNames, values, 2) != 2) return false;
  int sets = 0, code = 0, steps = 0;
  // A TARGET_ID of 12.9 would give code 12 and steps 9; a text without the dot fails the load.
  const bool ok = std::sscanf(values[0], "%d", &sets) == 1 &&
                  std::sscanf(values[1], "%d.%d", &code, &steps) == 2;
  std::free(values[0]);
  std::free(values[1]);
  if (!ok) return false;
  double *rows = nullptr;
  const int read = ncolorReadCgatsData(path.c_str(), kNColorColumns, ncolorColumnNames(), &rows);
  // The row count must equal NUMBER_OF_SETS, as ncolorPrepare is given that number before the rows
  // are imported.
  if (read != sets || !ncolorPrepare(grid, code, steps, sets)) {
    std::free(rows);
    return false;
  }
  ncolorImportMeasurements(rows);
  std::free(rows);
  ncolorSortMeasurements();
  ncolorDeriveBreakTables();
  return true;
}

}  // namespace ncolortest
