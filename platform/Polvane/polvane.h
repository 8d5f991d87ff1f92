// Entry points of the profile optimiser library Polvane (libPolvane.so).
// Callers load the library at run time and bind all thirteen by name.
#pragma once

#include <cstdint>

// Progress report from the optimiser: context, current position, range.
// Answers 0 to go on.
using PolvaneProgressFn = int (*)(void *context, int position, int range);

// "dllInit": progress callback, address where the library stores its user
// data, folder path (wide, zero-terminated).
using PolvaneInitFn = int (*)(PolvaneProgressFn progress, void **userData, const wchar_t *folder);
// "dllFree": releases the user data.
using PolvaneFreeFn = void (*)(void *userData);
// "optimize1": user data, profile file path (8-bit, file-name encoding), two
// values of the caller's. Answers 0 on success.
using PolvaneOptimizeFn = int (*)(void *userData, const char *profilePath, std::int32_t *first,
                                  std::int32_t *second);
// The other entry points are only required to exist.
using PolvaneOtherFn = int (*)();

inline constexpr const char *kPolvaneEntryPoints[13] = {
    "dllInit",   "dllFree",   "analyse1",        "optimize1",      "analyse2",
    "optimize2", "analyse3",  "optimize3",       "analyse4",       "optimize4",
    "Cmyk2Lab_Double", "RGB2Lab_Double", "Cmykrgb2Lab_Double"};

// The private tag the optimiser adds to a profile it has optimised.
inline constexpr char kPolvaneOptimisedTag[5] = "pvOp";
