// The 26 exported names: present in the shared library and in a program
// linked like the suite's programs, and nothing else of the colour math.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <set>
#include <string>

#include "colour-math/colourmath.h"

namespace {

const std::set<std::string>& ExportNames() {
  static const std::set<std::string> names = {
      "GetDeltaE_CIE76",   "GetDeltaE_CIE94",      "GetDeltaE_CIE2000",  "GetDeltaE_CIECMC",
      "GetDeltaH",         "GetDeltaF",            "GetDeltaT",          "GetDeltaTArray",
      "GetWeightedDeltaCh", "GetWeightedDeltaL",   "GetRGBfromXYZ",      "GetLABfromXYZ",
      "GetXYZfromLAB",     "GetXYZfromSPECTRAL_Ex", "GetXYZfromSPECTRAL", "GetDesityfromSPECTRAL",
      "GetWholeSummary",   "GetRGBFromLab",        "GetRGBFromCMYKRGB",  "GetRGBFromCMYKOG",
      "GetRGBFromCMYK",    "GetXYZFromRGB",        "GetLabFromLCH",      "GetLCHFromLab",
      "GetLABFromRGB",     "AddGreyVeilToRGB"};
  return names;
}

// Defined dynamic symbols of a binary, by name.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
  std::set<std::string> out;
  const std::string cmd = "nm -D --defined-only '" + path + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char line[1024];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    char addr[64], type[8], name[900];
    if (std::sscanf(line, "%63s %7s %899s", addr, type, name) == 3) out.insert(name);
  }
  EXPECT_EQ(0, pclose(p)) << cmd;
  return out;
}

// Anything of ours that must stay internal: the colour-math object, the
// spectral weighting and its tables, or a look-alike of an export name.
bool LooksLikeColourMath(const std::string& name) {
  static const std::regex internal(
      "ColorMath|colourmath|spt_create|Spectral(Table|Weighting)|^(Get|AddGrey)|kIllum|kCie|kStatus|kVisual");
  return std::regex_search(name, internal);
}

TEST(ColourMathExports, DlopenFindsEveryName) {
  void* lib = dlopen(COLOURMATH_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, lib) << dlerror();
  for (const auto& name : ExportNames()) EXPECT_NE(nullptr, dlsym(lib, name.c_str())) << name;
  // An internal symbol is not reachable.
  EXPECT_EQ(nullptr, dlsym(lib, "_ZNK10CColorMath13GetLABfromXYZEdddPdS0_S0_j"));
  // The loaded functions compute.
  using LabFn = int (*)(double, double, double, double*, double*, double*, unsigned int);
  auto lab = reinterpret_cast<LabFn>(dlsym(lib, "GetLABfromXYZ"));
  ASSERT_NE(nullptr, lab);
  double L = 0, a = 1, b = 1;
  EXPECT_EQ(0, lab(96.422, 100.0, 82.521, &L, &a, &b, 0));
  EXPECT_NEAR(100.0, L, 1e-9);
  using SpecFn = ColorTriplex (*)(SpectRecord);
  auto spectral = reinterpret_cast<SpecFn>(dlsym(lib, "GetXYZfromSPECTRAL"));
  ASSERT_NE(nullptr, spectral);
  SpectRecord white{};
  for (double& v : white.samples) v = 1.0;
  white.firstWavelength = 380;
  white.step = 10;
  white.count = 36;
  EXPECT_NEAR(100.0, spectral(white).v[1], 1e-9);
  dlclose(lib);
}

TEST(ColourMathExports, SharedLibraryExportsExactlyTheNames) {
  EXPECT_EQ(ExportNames(), DefinedDynamicSymbols(COLOURMATH_SHARED_LIBRARY));
}

TEST(ColourMathExports, ProgramExportsTheNamesAndNothingElseOfOurs) {
  const std::set<std::string> symbols = DefinedDynamicSymbols(COLOURMATH_PROBE_PROGRAM);
  for (const auto& name : ExportNames()) EXPECT_EQ(1u, symbols.count(name)) << name;
  for (const auto& name : symbols)
    if (ExportNames().count(name) == 0) {
      EXPECT_FALSE(LooksLikeColourMath(name)) << name;
    }
  // The program runs and computes with the linked code.
  FILE* p = popen("'" COLOURMATH_PROBE_PROGRAM "'", "r");
  ASSERT_NE(nullptr, p);
  char out[64] = {0};
  ASSERT_NE(nullptr, std::fgets(out, sizeof out, p));
  EXPECT_EQ(0, pclose(p));
  EXPECT_STREQ("100.0000\n", out);
}

// The trailing verdict field belongs to the verification report: the
// statistics never write it.
TEST(ColourMathExports, SummaryLeavesTheReportVerdictAlone) {
  ColorTriplex refXYZ[1] = {{{50, 50, 50}}}, refLab[1], mXYZ[1] = {{{40, 50, 50}}}, mLab[1];
  tagMeasuredDataRecord r;
  std::memset(&r, 0, sizeof r);
  r.patchCount = 1;
  r.measuredXYZ = mXYZ;
  r.measuredLab = mLab;
  r.referenceXYZ = refXYZ;
  r.referenceLab = refLab;
  r.deltaEMethod = 1;
  r.reportVerdict = 0x5A5A1234;
  GetWholeSummary(&r);
  EXPECT_EQ(0x5A5A1234, r.reportVerdict);
  EXPECT_EQ(1072u, sizeof r);
}

}  // namespace
