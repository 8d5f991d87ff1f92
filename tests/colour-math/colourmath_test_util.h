#ifndef TESTS_COLOUR_MATH_COLOURMATH_TEST_UTIL_H
#define TESTS_COLOUR_MATH_COLOURMATH_TEST_UTIL_H

// Helpers of the colour-math tests: the profile-data fixtures and the wide
// file names the program's classes take.

#include <string>

namespace colourmathtest {

// The folder of the profile-data fixtures, with its trailing slash.
inline const std::string kProfileDataDir = std::string(QUILLAR_TEST_DATA) + "/colour-math/profiledata/";

// An ASCII text (a fixture path) as a wide string.
inline std::wstring Wide(const std::string &s)
{
    return std::wstring(s.begin(), s.end());
}

}  // namespace colourmathtest

#endif
