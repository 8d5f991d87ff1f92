#ifndef TESTS_ENGINE_PROFILER_PROFILER_TEST_UTIL_H
#define TESTS_ENGINE_PROFILER_PROFILER_TEST_UTIL_H

// Helpers of the profiler tests: fixture paths, the fitting-mode guard and
// the grid of a lut16 table.

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "engine/icc/tagtypes.h"
#include "engine/profiler/profpatches.h"

namespace proftest {

// A file under the tests' data folder.
inline std::string dataPath(const char *rel) { return std::string(QUILLAR_TEST_DATA) + "/" + rel; }

// Ghostscript's default CMYK profile, the reference printer of the tests.
inline const char *const kDefaultCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Restores the process-wide fitting mode after a test.
struct ModeGuard {
    int32_t saved;
    explicit ModeGuard(int32_t mode) : saved(prof_setFittingMode(mode)) {}
    ~ModeGuard() { prof_setFittingMode(saved); }
};

// The grid of a lut16 table: it follows the input curves.
inline const uint16_t *clutOf(const ICCLut16Type *t) { return t->tables + (size_t)t->inputs * t->inputEntries; }

}  // namespace proftest

#endif
