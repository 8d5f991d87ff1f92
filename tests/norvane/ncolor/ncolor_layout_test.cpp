#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/norvane/ncolor/ncolortest.h"

// Charts of any step count and charts that hold their layout more than once.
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
        in[static_cast<size_t>(node) * 4 + 3 - q] =
            static_cast<cmsUInt16Number>(std::lround(65535.0 * (rest % 17) / 16));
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

// ---------------------------------------------------------------------------
// Charts that hold their layout more than once, or lack a patch of it.

using ChartRows = std::vector<std::vector<std::string>>;

// The chart text with its data rows (fields split at tabs, SAMPLE_ID first,
// then the ink columns) passed through `edit`; NUMBER_OF_SETS counts the
// rows written.
std::string EditChart(const std::string &text, const std::function<void(ChartRows &)> &edit) {
  const size_t begin = text.find("BEGIN_DATA\n") + 11, end = text.find("END_DATA\n", begin);
  ChartRows rows;
  std::istringstream in(text.substr(begin, end - begin));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream ss(line);
    for (std::string f; std::getline(ss, f, '\t');) fields.push_back(f);
    rows.push_back(fields);
  }
  edit(rows);
  std::string data;
  for (const auto &fields : rows) {
    for (size_t i = 0; i < fields.size(); ++i) data += (i ? "\t" : "") + fields[i];
    data += "\n";
  }
  std::string head = text.substr(0, begin);
  const size_t sets = head.find("NUMBER_OF_SETS\t");
  head.replace(sets, head.find('\n', sets) - sets, "NUMBER_OF_SETS\t" + std::to_string(rows.size()));
  return head + data + text.substr(end);
}

// Index of the row whose ink columns (the first `inks` after SAMPLE_ID) read `values`.
size_t RowOf(const ChartRows &rows, const std::vector<double> &values) {
  for (size_t r = 0; r < rows.size(); ++r) {
    bool same = true;
    for (size_t k = 0; k < values.size(); ++k) same = same && std::stod(rows[r][k + 1]) == values[k];
    if (same) return r;
  }
  ADD_FAILURE() << "no such row";
  return 0;
}

// A profile without its creation date and profile ID.
std::string WithoutDateAndId(const std::string &profile) {
  if (profile.size() < 128) return profile;
  return profile.substr(0, 24) + profile.substr(36, 84 - 36) + profile.substr(100);
}

// A chart is refused only when a patch of its TARGET_ID's layout is missing:
// repeats of its patches are averaged, a patch it does not have is left out,
// and each gives the link of the chart as it is.
TEST_F(NColorLayout, ChartsThatHoldTheirLayoutGiveItsLink) {
  for (int code : {0, 1, 3, 4, 7}) {
    const int inks = static_cast<int>(PresentInks(code).size());
    const std::string target = std::to_string(code) + ".11";
    const std::string chart = ReadAll(DataPath("ncolor_chart_code" + std::to_string(code) + ".txt"));
    ASSERT_EQ(BuildText(chart, 9, "own.icc", "own_n.icc"), 0);
    const std::string ownLink = WithoutDateAndId(ReadAll(Path("own.icc")));
    const std::string ownNColor = WithoutDateAndId(ReadAll(Path("own_n.icc")));
    ASSERT_GT(ownLink.size(), 1000u);
    std::vector<double> cyan(inks, 0.0), all(inks, 100.0), mix(inks, 0.0), cmy(inks, 0.0), cmyk(inks, 0.0),
        myk(inks, 0.0);
    cyan[0] = 100, mix[0] = 30, mix[1] = 70, cmy[0] = cmy[1] = cmy[2] = 100;
    cmyk[0] = cmyk[1] = cmyk[2] = cmyk[3] = 100, myk[1] = myk[2] = myk[3] = 100;
    // A solid moved to the first row (a dark one's XYZ in percent are all below 2).
    auto first = [](const std::vector<double> &solid) {
      return [solid](ChartRows &r) {
        const size_t at = RowOf(r, solid);
        std::rotate(r.begin(), r.begin() + at, r.begin() + at + 1);
      };
    };

    struct Case {
      const char *name;
      std::function<void(ChartRows &)> edit;
    } fitting[] = {
        {"one more paper row", [](ChartRows &r) { r.push_back(r[0]); }},
        {"measured twice and merged",
         [](ChartRows &r) {
           const ChartRows once = r;
           r.insert(r.end(), once.begin(), once.end());
         }},
        {"three more copies of the cyan solid",
         [&](ChartRows &r) {
           const auto row = r[RowOf(r, cyan)];
           r.insert(r.end(), 3, row);
         }},
        {"three more copies of the solid of all inks",
         [&](ChartRows &r) {
           const auto row = r[RowOf(r, all)];
           r.insert(r.begin() + 5, 3, row);
         }},
        {"listed in reverse order", [](ChartRows &r) { std::reverse(r.begin(), r.end()); }},
        {"the solid of cyan, magenta, yellow and black first", first(cmyk)},
        {"the solid of magenta, yellow and black first", first(myk)},
        {"the solid of all inks first", first(all)},
        {"the cyan solid written as 100.4 % and the paper's cyan as -0.4 %",
         [&](ChartRows &r) {
           r[RowOf(r, cyan)][1] = "100.400000";
           r[0][1] = "-0.400000";
         }},
        {"a mix that is not part of the chart",
         [&](ChartRows &r) {
           auto row = r[RowOf(r, mix)];
           row[1] = "55.000000", row[2] = "45.000000";
           r.insert(r.begin() + 3, row);
         }},
    };
    for (const Case &c : fitting) {
      SCOPED_TRACE(target + ": " + c.name);
      std::remove(Path("l.icc").c_str());
      std::remove(Path("n.icc").c_str());
      const int rc = BuildText(EditChart(chart, c.edit), 9);
      EXPECT_EQ(rc, 0);
      if (rc != 0) continue;
      EXPECT_TRUE(WithoutDateAndId(ReadAll(Path("l.icc"))) == ownLink);
      EXPECT_TRUE(WithoutDateAndId(ReadAll(Path("n.icc"))) == ownNColor);
    }

    const std::vector<double> paper(inks, 0.0);
    auto withThirdRow = [&](const std::vector<double> &of, int column, const char *value) {
      return EditChart(chart, [&](ChartRows &r) {
        auto row = r[RowOf(r, of)];
        row[column] = value;
        r.insert(r.begin() + 2, row);
      });
    };
    struct Refused {
      const char *name;
      std::string text;
      std::string logged;
    } refused[] = {
        {"the 11-step chart read as 13 steps",
         std::string(chart).replace(chart.find("\"" + target + "\""), target.size() + 2,
                                    "\"" + std::to_string(code) + ".13\""),
         "patches do not fit the chart of TARGET_ID " + std::to_string(code) + ".13"},
        {"a mix replaced by a repeat of the paper",
         EditChart(chart, [&](ChartRows &r) { r[RowOf(r, mix)] = r[0]; }), "none is cyan 30 % + magenta 70 %"},
        {"a solid overprint replaced by a repeat of another",
         EditChart(chart, [&](ChartRows &r) { r[RowOf(r, cmy)] = r[RowOf(r, all)]; }),
         "none is cyan 100 % + magenta 100 % + yellow 100 %\n"},
        // Ink values that are no percentages, in a third row added: a repeat
        // of the paper or of the cyan solid. Such a row is no patch, the paper
        // least of all.
        {"cyan not a number", withThirdRow(paper, 1, "nan"),
         "patch 3 has a cyan ink value of nan, not within 0..100 %"},
        {"magenta below 0", withThirdRow(paper, 2, "-20.000000"),
         "patch 3 has a magenta ink value of -20, not within 0..100 %"},
        {"yellow above 100 %", withThirdRow(cyan, 3, "150.000000"),
         "patch 3 has a yellow ink value of 150, not within 0..100 %"},
        {"cyan beyond 0 % by more than the level tolerance", withThirdRow(paper, 1, "-0.600000"),
         "patch 3 has a cyan ink value of -0.6, not within 0..100 %"},
    };
    for (const Refused &c : refused) {
      SCOPED_TRACE(target + ": " + c.name);
      std::remove(Path("l.icc").c_str());
      std::remove(Path("n.icc").c_str());
      testing::internal::CaptureStderr();
      EXPECT_EQ(BuildText(c.text, 9), -3);
      const std::string log = testing::internal::GetCapturedStderr();
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
      EXPECT_FALSE(Exists(Path("l.icc")) || Exists(Path("n.icc")));
    }
  }
}

// A chart measured twice, the second time with other readings: every patch,
// the solid overprints and the two-ink solids as well as the ramps, is the
// mean of its readings, so that the link and the N-colour profile do not
// depend on which reading comes first.
TEST_F(NColorLayout, TwoReadingsGiveTheSameProfilesInEitherOrder) {
  for (int code : {0, 1, 3, 4, 7}) {
    SCOPED_TRACE("code " + std::to_string(code));
    const size_t inks = PresentInks(code).size();
    const std::string chart = ReadAll(DataPath("ncolor_chart_code" + std::to_string(code) + ".txt"));
    // The chart followed or preceded by its second reading: XYZ 3 % lower, L* 1 lower.
    auto twice = [&](bool secondReadingFirst) {
      return EditChart(chart, [&](ChartRows &r) {
        ChartRows second = r;
        for (auto &row : second) {
          char text[32];
          for (size_t q = 0; q < 4; ++q) {
            const double v = std::stod(row[inks + 1 + q]);
            std::snprintf(text, sizeof text, "%.6f", q < 3 ? v * 0.97 : v - 1.0);
            row[inks + 1 + q] = text;
          }
        }
        r.insert(secondReadingFirst ? r.begin() : r.end(), second.begin(), second.end());
      });
    };
    ASSERT_EQ(BuildText(chart, 9, "once.icc", "once_n.icc"), 0);
    ASSERT_EQ(BuildText(twice(false), 9, "ab.icc", "ab_n.icc"), 0);
    ASSERT_EQ(BuildText(twice(true), 9, "ba.icc", "ba_n.icc"), 0);
    const std::string link = WithoutDateAndId(ReadAll(Path("ab.icc")));
    const std::string nColor = WithoutDateAndId(ReadAll(Path("ab_n.icc")));
    ASSERT_GT(nColor.size(), 100u);
    EXPECT_TRUE(WithoutDateAndId(ReadAll(Path("ba.icc"))) == link);
    EXPECT_TRUE(WithoutDateAndId(ReadAll(Path("ba_n.icc"))) == nColor);
    // The second reading counts.
    EXPECT_FALSE(WithoutDateAndId(ReadAll(Path("once_n.icc"))) == nColor);
  }
}

}  // namespace layouttest
