#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/norvane/ncolor/ncolortest.h"

// Charts of any step count.
// (Named namespace: the files of this program share translation units.)
namespace layouttest {

using ncolortest::DataPath;
using ncolortest::Exists;
using ncolortest::ReadAll;
using ncolortest::Scratch;

// ---------------------------------------------------------------------------
// The ink model of the fixtures (make_fixtures.py), at any steps: a
// Yule-Nielsen-modified Neugebauer printer (n = 2) whose overprints' XYZ are
// the paper's times the product of the inks' factors.

const double kPaper[3] = {0.90, 0.93, 0.76};
const double kFactors[7][3] = {{0.22, 0.38, 0.80}, {0.55, 0.25, 0.45}, {0.85, 0.88, 0.10}, {0.04, 0.04, 0.04},
                               {0.60, 0.30, 0.08}, {0.20, 0.45, 0.15}, {0.18, 0.12, 0.55}};
const char *const kInkColumns[7] = {"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K", "RGB_R", "RGB_G", "RGB_B"};

std::vector<int> PresentInks(int code) {
  std::vector<int> inks = {0, 1, 2, 3};
  for (int b = 0; b < 3; ++b)
    if (code & (1 << b)) inks.push_back(4 + b);
  return inks;
}

// XYZ (0..1) of ink amounts 0..1, summed in the order the script sums.
void ModelXYZ(const double amounts[7], double xyz[3]) {
  std::vector<int> inks;
  for (int k = 0; k < 7; ++k)
    if (amounts[k] > 0) inks.push_back(k);
  const int n = static_cast<int>(inks.size());
  double total[3] = {0, 0, 0};
  for (int bits = 0; bits < (1 << n); ++bits) {
    double w = 1.0;
    int mask = 0;
    for (int i = 0; i < n; ++i) {
      const bool on = (bits >> (n - 1 - i)) & 1;
      w *= on ? amounts[inks[i]] : 1.0 - amounts[inks[i]];
      if (on) mask |= 1 << inks[i];
    }
    for (int q = 0; q < 3; ++q) {
      double primary = kPaper[q];
      for (int k = 0; k < 7; ++k)
        if (mask & (1 << k)) primary *= kFactors[k][q];
      total[q] += w * std::sqrt(primary);
    }
  }
  for (int q = 0; q < 3; ++q) xyz[q] = total[q] * total[q];
}

void ModelLab(const double xyz[3], double lab[3]) {
  static const double kD50[3] = {0.9642, 1.0, 0.8249};
  double f[3];
  for (int q = 0; q < 3; ++q) {
    const double u = xyz[q] / kD50[q];
    f[q] = u > 216.0 / 24389.0 ? std::cbrt(u) : (24389.0 / 27.0 * u + 16.0) / 116.0;
  }
  lab[0] = 116.0 * f[1] - 16.0;
  lab[1] = 500.0 * (f[0] - f[1]);
  lab[2] = 200.0 * (f[1] - f[2]);
}

// The chart of ink code `code` with `steps` steps per ramp, as the script
// writes it: paper; every ink's ramp from 100 % down in steps - 1 levels;
// the three process-ink mixes along a + b = 100; each extra ink over its
// two process inks and the reverse; every solid overprint.
std::string ModelChart(int code, int steps) {
  const std::vector<int> inks = PresentInks(code);
  std::vector<double> levels;
  for (int s = 0; s < steps - 1; ++s) levels.push_back(100.0 * (steps - 1 - s) / (steps - 1));
  std::vector<std::vector<double>> patches;
  auto add = [&](std::vector<std::pair<int, double>> inksAt) {
    std::vector<double> v(7, 0.0);
    for (const auto &[k, a] : inksAt) v[k] = a;
    patches.push_back(v);
  };
  add({});
  for (int k : inks)
    for (double lv : levels) add({{k, lv}});
  for (const auto &[a, b] : std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 0}})
    for (int s = 1; s < steps - 1; ++s) {
      const double x = 100.0 * s / (steps - 1);
      add({{a, x}, {b, 100.0 - x}});
    }
  const int extras[3][3] = {{4, 1, 2}, {5, 2, 0}, {6, 0, 1}};
  for (const auto &e : extras) {
    if (!(code & (1 << (e[0] - 4)))) continue;
    for (int q = 1; q <= 2; ++q) {
      for (double lv : levels) add({{e[q], 100}, {e[0], lv}});
      for (size_t s = 1; s < levels.size(); ++s) add({{e[0], 100}, {e[q], levels[s]}});
    }
  }
  for (int bits = 0; bits < (1 << inks.size()); ++bits) {
    std::vector<std::pair<int, double>> solid;
    for (size_t i = 0; i < inks.size(); ++i)
      solid.push_back({inks[i], (bits >> (inks.size() - 1 - i)) & 1 ? 100.0 : 0.0});
    add(solid);
  }

  std::string columns;
  for (int k : inks) columns += std::string(kInkColumns[k]) + "\t";
  columns += "XYZ_X\tXYZ_Y\tXYZ_Z\tLAB_L\tLAB_A\tLAB_B";
  char line[512];
  std::string out = "CGATS.17\nORIGINATOR\t\"make_fixtures.py\"\nDESCRIPTOR\t\"Synthetic N-colour chart\"\n";
  std::snprintf(line, sizeof line, "TARGET_ID\t\"%d.%d\"\nNUMBER_OF_FIELDS\t%zu\n", code, steps, inks.size() + 7);
  out += line;
  out += "BEGIN_DATA_FORMAT\nSAMPLE_ID\t" + columns + "\nEND_DATA_FORMAT\n";
  out += "NUMBER_OF_SETS\t" + std::to_string(patches.size()) + "\nBEGIN_DATA\n";
  for (size_t p = 0; p < patches.size(); ++p) {
    double amounts[7], xyz[3], lab[3];
    for (int k = 0; k < 7; ++k) amounts[k] = patches[p][k] / 100.0;
    ModelXYZ(amounts, xyz);
    ModelLab(xyz, lab);
    out += std::to_string(p + 1);
    for (int k : inks) std::snprintf(line, sizeof line, "\t%.6f", patches[p][k]), out += line;
    for (int q = 0; q < 3; ++q) std::snprintf(line, sizeof line, "\t%.6f", xyz[q] * 100.0), out += line;
    for (int q = 0; q < 3; ++q) std::snprintf(line, sizeof line, "\t%.6f", lab[q]), out += line;
    out += "\n";
  }
  return out + "END_DATA\n";
}

// The link evaluated at every node of a 17-point grid (16-bit inputs), the
// ink values of the nodes one after the other.
std::vector<int> LinkAtNodes(const std::string &path, int inks) {
  std::vector<int> out;
  cmsHPROFILE link = cmsOpenProfileFromFile(path.c_str(), "r");
  EXPECT_NE(link, nullptr);
  if (!link) return out;
  const cmsUInt32Number format =
      inks == 4 ? TYPE_CMYK_16 : COLORSPACE_SH(PT_MCH5 + inks - 5) | CHANNELS_SH(inks) | BYTES_SH(2);
  cmsHTRANSFORM t = cmsCreateTransform(link, TYPE_CMYK_16, nullptr, format, INTENT_PERCEPTUAL,
                                       cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  EXPECT_NE(t, nullptr);
  if (t) {
    const int n = 17 * 17 * 17 * 17;
    std::vector<cmsUInt16Number> in(static_cast<size_t>(n) * 4), res(static_cast<size_t>(n) * inks);
    for (int node = 0; node < n; ++node)
      for (int q = 0, rest = node; q < 4; ++q, rest /= 17)
        in[static_cast<size_t>(node) * 4 + 3 - q] = static_cast<cmsUInt16Number>(std::lround(65535.0 * (rest % 17) / 16));
    cmsDoTransform(t, in.data(), res.data(), n);
    cmsDeleteTransform(t);
    out.assign(res.begin(), res.end());
  }
  cmsCloseProfile(link);
  return out;
}

class NColorLayout : public Scratch {
 protected:
  // Builds the link and N-colour profiles of a chart text; the result code.
  int BuildText(const std::string &text, int grid, const std::string &link = "l.icc",
                const std::string &ncol = "n.icc") {
    const std::string chart = Write("chart.txt", text);
    return ncolorCreateLinkProfiles(chart.c_str(), grid, 0, Path(link).c_str(), Path(ncol).c_str(), -1, nullptr,
                                    nullptr, nullptr, nullptr);
  }
};

// The script's 11-step charts are what the model above writes: the charts
// of other steps below come from the fixtures' own inks.
TEST_F(NColorLayout, ModelWritesTheFixtures) {
  for (int code : {0, 1, 3, 4, 7})
    EXPECT_EQ(ModelChart(code, 11), ReadAll(DataPath("ncolor_chart_code" + std::to_string(code) + ".txt")))
        << "code " << code;
}

// The same inks charted at 10 to 25 steps give the link of 11 steps, within
// 1 % at every node, whichever extra inks the chart has.
TEST_F(NColorLayout, ChartsOfAnyStepsGiveTheLinkOfElevenSteps) {
  for (int code : {1, 7}) {
    const int inks = 4 + (code & 1) + ((code >> 1) & 1) + ((code >> 2) & 1);
    ASSERT_EQ(BuildText(ModelChart(code, 11), 17, "l11.icc"), 0);
    const std::vector<int> reference = LinkAtNodes(Path("l11.icc"), inks);
    ASSERT_FALSE(reference.empty());
    for (int steps = 10; steps <= 25; ++steps) {
      SCOPED_TRACE("code " + std::to_string(code) + ", " + std::to_string(steps) + " steps");
      ASSERT_EQ(BuildText(ModelChart(code, steps), 17), 0);
      const std::vector<int> link = LinkAtNodes(Path("l.icc"), inks);
      ASSERT_EQ(link.size(), reference.size());
      size_t worst = 0;
      for (size_t v = 0; v < link.size(); ++v)
        if (std::abs(link[v] - reference[v]) > std::abs(link[worst] - reference[worst])) worst = v;
      EXPECT_LE(std::abs(link[worst] - reference[worst]), 655)
          << "node " << worst / inks << " ink " << worst % inks << ": " << link[worst] << " where 11 steps give "
          << reference[worst];
    }
  }
  // Fewer steps are refused, nothing written, and the log says why.
  std::remove(Path("l.icc").c_str());
  std::remove(Path("n.icc").c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(BuildText(ModelChart(1, 9), 17), -4);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("TARGET_ID 1.9: a chart needs at least 10 steps per ramp"), std::string::npos) << log;
  EXPECT_FALSE(Exists(Path("l.icc")) || Exists(Path("n.icc")));
}

}  // namespace layouttest
