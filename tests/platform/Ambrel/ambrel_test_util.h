// Helpers of the Ambrel tests: the profiles they send to the print server
// and whole-file reads.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ambreltest
{

// The output profile of the Debian package ghostscript; the simulation
// profile is a test fixture.
inline const std::string kOutputProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
inline const std::string kSimulationProfile =
    std::string(AMBREL_TEST_PROFILES) + "/tests/data/norvane/profileinfo/lcms_v21_cmyk.icc";

inline std::vector<std::uint8_t> ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
}

}  // namespace ambreltest
