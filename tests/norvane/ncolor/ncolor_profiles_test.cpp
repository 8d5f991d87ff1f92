#include <lcms2.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/norvane/ncolor/ncolortest.h"
#include "tests/support/write_faults.h"

namespace {

using ncolortest::DataPath;
using ncolortest::Exists;
using ncolortest::Scratch;

// The chart's patches: inks (7, percent) and XYZ (0..1), read back from the
// fixture independently of the module.
struct ChartPatch {
  double ink[7];
  double xyz[3];
};

std::vector<ChartPatch> ReadChart(const std::string &path) {
  std::vector<ChartPatch> out;
  std::ifstream in(path);
  std::string line;
  std::vector<std::string> names;
  bool data = false, format = false;
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::string tok;
    if (line == "BEGIN_DATA_FORMAT") { format = true; continue; }
    if (line == "END_DATA_FORMAT") { format = false; continue; }
    if (line == "BEGIN_DATA") { data = true; continue; }
    if (line == "END_DATA") break;
    if (format) { while (ss >> tok) names.push_back(tok); continue; }
    if (!data) continue;
    ChartPatch p{};
    for (const std::string &n : names) {
      double v;
      ss >> v;
      static const std::map<std::string, int> ink = {{"CMYK_C", 0}, {"CMYK_M", 1}, {"CMYK_Y", 2}, {"CMYK_K", 3},
                                                     {"RGB_R", 4},  {"RGB_G", 5},  {"RGB_B", 6}};
      if (ink.count(n)) p.ink[ink.at(n)] = v;
      if (n == "XYZ_X") p.xyz[0] = v / 100;
      if (n == "XYZ_Y") p.xyz[1] = v / 100;
      if (n == "XYZ_Z") p.xyz[2] = v / 100;
    }
    out.push_back(p);
  }
  return out;
}

// Paper-relative XYZ of the first patch with exactly these solid inks.
bool SolidXYZ(const std::vector<ChartPatch> &chart, int mask, double rel[3]) {
  const ChartPatch *paper = nullptr, *hit = nullptr;
  for (const ChartPatch &p : chart) {
    int m = 0;
    bool solid = true;
    for (int k = 0; k < 7; ++k) {
      if (p.ink[k] > 0) m |= 1 << k;
      if (p.ink[k] != 0 && p.ink[k] != 100) solid = false;
    }
    if (!solid) continue;
    if (m == 0 && !paper) paper = &p;
    if (m == mask && !hit) hit = &p;
  }
  if (!paper || !hit) return false;
  rel[0] = hit->xyz[0] * 0.9642 / paper->xyz[0];
  rel[1] = hit->xyz[1] / paper->xyz[1];
  rel[2] = hit->xyz[2] * 0.8249 / paper->xyz[2];
  return true;
}

int InkCount(int code) { return 4 + (code & 1) + ((code >> 1) & 1) + ((code >> 2) & 1); }

cmsUInt32Number Format16(int channels) {
  return COLORSPACE_SH(PT_MCH5 + channels - 5) | CHANNELS_SH(channels) | BYTES_SH(2);
}

class NColorProfiles : public Scratch {
 protected:
  int Build(int code, int grid = 17, const double *params = nullptr, int breaks = -1) {
    return ncolorCreateLinkProfiles(DataPath("ncolor_chart_code" + std::to_string(code) + ".txt").c_str(),
                                    grid, 0, Path("link.icc").c_str(), Path("ncolor.icc").c_str(), breaks,
                                    nullptr, params, params, params);
  }
  // 16-bit CMYK in, the link's N inks out, through Little CMS.
  std::vector<int> Link(cmsHPROFILE link, int inks, std::vector<int> cmyk) {
    const cmsUInt32Number out = inks == 4 ? TYPE_CMYK_16 : Format16(inks);
    cmsHTRANSFORM t = cmsCreateTransform(link, TYPE_CMYK_16, nullptr, out, INTENT_PERCEPTUAL,
                                         cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    EXPECT_NE(t, nullptr);
    if (!t) return {};
    cmsUInt16Number in[4], res[8] = {};
    for (int k = 0; k < 4; ++k) in[k] = static_cast<cmsUInt16Number>(cmyk[k]);
    cmsDoTransform(t, in, res, 1);
    cmsDeleteTransform(t);
    return std::vector<int>(res, res + inks);
  }
};

TEST_F(NColorProfiles, LittleCmsReadsBothProfilesAsMeant) {
  for (int code : {0, 1, 3, 4, 7}) {
    SCOPED_TRACE(code);
    ASSERT_EQ(Build(code), 0);
    const int inks = InkCount(code);
    const cmsColorSpaceSignature nSpace = inks == 4   ? cmsSigCmykData
                                          : inks == 5 ? cmsSig5colorData
                                          : inks == 6 ? cmsSig6colorData
                                                      : cmsSig7colorData;
    cmsHPROFILE link = cmsOpenProfileFromFile(Path("link.icc").c_str(), "r");
    cmsHPROFILE ncol = cmsOpenProfileFromFile(Path("ncolor.icc").c_str(), "r");
    ASSERT_NE(link, nullptr);
    ASSERT_NE(ncol, nullptr);
    EXPECT_EQ(cmsGetDeviceClass(link), cmsSigLinkClass);
    EXPECT_EQ(cmsGetColorSpace(link), cmsSigCmykData);
    EXPECT_EQ(cmsGetPCS(link), nSpace);
    EXPECT_EQ(cmsGetColorSpace(ncol), nSpace);
    EXPECT_EQ(cmsGetPCS(ncol), cmsSigXYZData);

    // The N-colour profile's nodes: paper-relative overprint XYZ.
    const std::vector<ChartPatch> chart = ReadChart(DataPath("ncolor_chart_code" + std::to_string(code) + ".txt"));
    cmsHTRANSFORM t = cmsCreateTransform(ncol, inks == 4 ? TYPE_CMYK_16 : Format16(inks), nullptr,
                                         TYPE_XYZ_16, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    ASSERT_NE(t, nullptr);
    int inkOf[7], n = 0;
    for (int k = 0; k < 7; ++k)
      if (k < 4 || (code & (1 << (k - 4)))) inkOf[n++] = k;
    for (int node = 0; node < (1 << inks); ++node) {
      cmsUInt16Number in[8] = {}, out[3];
      int mask = 0;
      for (int a = 0; a < inks; ++a)
        if (node & (1 << a)) in[a] = 65535, mask |= 1 << inkOf[a];
      cmsDoTransform(t, in, out, 1);
      double want[3];
      ASSERT_TRUE(SolidXYZ(chart, mask, want)) << mask;
      for (int q = 0; q < 3; ++q) EXPECT_NEAR(out[q] / 32768.0, want[q], 1e-3) << "mask " << mask << " q " << q;
      if (mask == 0) {
        EXPECT_NEAR(out[0] / 32768.0, 0.9642, 1e-3);
        EXPECT_NEAR(out[1] / 32768.0, 1.0, 1e-3);
        EXPECT_NEAR(out[2] / 32768.0, 0.8249, 1e-3);
      }
    }
    cmsDeleteTransform(t);

    // Colorant tables: the ink names in order with the solids' paper-relative colours.
    static const char *const kNames[7] = {"Cyan", "Magenta", "Yellow", "Black", "Red", "Green", "Blue"};
    auto *clot = static_cast<cmsNAMEDCOLORLIST *>(cmsReadTag(link, cmsSigColorantTableOutTag));
    auto *clrt = static_cast<cmsNAMEDCOLORLIST *>(cmsReadTag(ncol, cmsSigColorantTableTag));
    ASSERT_NE(clot, nullptr);
    ASSERT_NE(clrt, nullptr);
    ASSERT_EQ(cmsNamedColorCount(clot), static_cast<cmsUInt32Number>(inks));
    ASSERT_EQ(cmsNamedColorCount(clrt), static_cast<cmsUInt32Number>(inks));
    for (int a = 0; a < inks; ++a) {
      char name[256];
      cmsUInt16Number pcs[3];
      double want[3];
      ASSERT_TRUE(SolidXYZ(chart, 1 << inkOf[a], want));
      ASSERT_TRUE(cmsNamedColorInfo(clot, a, name, nullptr, nullptr, pcs, nullptr));
      EXPECT_STREQ(name, kNames[inkOf[a]]);
      // A device link stores colorants as version 2 Lab.
      cmsCIEXYZ wx = {want[0], want[1], want[2]};
      cmsCIELab wl;
      cmsXYZ2Lab(cmsD50_XYZ(), &wl, &wx);
      EXPECT_NEAR(pcs[0] * 100.0 / 65280.0, wl.L, 0.05) << a;
      EXPECT_NEAR(pcs[1] / 256.0 - 128.0, wl.a, 0.05) << a;
      EXPECT_NEAR(pcs[2] / 256.0 - 128.0, wl.b, 0.05) << a;
      ASSERT_TRUE(cmsNamedColorInfo(clrt, a, name, nullptr, nullptr, pcs, nullptr));
      EXPECT_STREQ(name, kNames[inkOf[a]]);
      // The N-colour profile is a device link of the engine too: Lab as well.
      EXPECT_NEAR(pcs[0] * 100.0 / 65280.0, wl.L, 0.05) << a;
      EXPECT_NEAR(pcs[1] / 256.0 - 128.0, wl.a, 0.05) << a;
      EXPECT_NEAR(pcs[2] / 256.0 - 128.0, wl.b, 0.05) << a;
    }
    cmsCloseProfile(link);
    cmsCloseProfile(ncol);
  }
}

TEST_F(NColorProfiles, LinkTransformThroughLittleCms) {
  const int kTol = 2;  // 16-bit interpolation between nodes of identity-like data
  auto node = [](int i) { return static_cast<int>(std::lround(65535.0 * i / 16)); };
  {
    SCOPED_TRACE("code 0");
    ASSERT_EQ(Build(0), 0);
    cmsHPROFILE link = cmsOpenProfileFromFile(Path("link.icc").c_str(), "r");
    ASSERT_NE(link, nullptr);
    for (int k : {0, 5, 16}) {  // (0, 0, 0, k): black only
      std::vector<int> out = Link(link, 4, {0, 0, 0, node(k)});
      EXPECT_EQ(out[0], 0);
      EXPECT_EQ(out[1], 0);
      EXPECT_EQ(out[2], 0);
      EXPECT_NEAR(out[3], node(k), kTol);
    }
    const std::vector<std::vector<int>> same = {{node(16), 0, 0, 0}, {0, node(7), 0, node(3)},
                                                {0, 0, node(12), 0}, {node(6), node(6), node(6), 0},
                                                {node(16), node(16), node(16), node(16)}};
    for (const auto &in : same) {
      std::vector<int> out = Link(link, 4, in);
      for (int q = 0; q < 4; ++q) EXPECT_NEAR(out[q], in[q], kTol) << in[0] << " " << in[1] << " " << in[2];
    }
    cmsCloseProfile(link);
  }
  {
    SCOPED_TRACE("code 4: C = M = 1 takes the C-M corner");
    ASSERT_EQ(Build(4), 0);
    ASSERT_TRUE(ncolortest::LoadChart(DataPath("ncolor_chart_code4.txt"), 17));
    ncolorBuildInkTables(6, nullptr, 5, nullptr);  // what the build did
    const double *corner = ncolorPairTable(0) + (16 * 17 + 16) * 3;
    cmsHPROFILE link = cmsOpenProfileFromFile(Path("link.icc").c_str(), "r");
    ASSERT_NE(link, nullptr);
    std::vector<int> out = Link(link, 5, {65535, 65535, 0, 0});
    EXPECT_EQ(out[0], static_cast<int>(corner[0] * 65535));
    EXPECT_EQ(out[1], static_cast<int>(corner[1] * 65535));
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[4], static_cast<int>(corner[2] * 65535));
    EXPECT_GT(out[4], 0);
    // With Y added too, code 4 keeps Y and still takes the C-M entry.
    out = Link(link, 5, {65535, 65535, 65535, 0});
    EXPECT_EQ(out[0], static_cast<int>(corner[0] * 65535));
    EXPECT_EQ(out[2], 65535);
    EXPECT_EQ(out[4], static_cast<int>(corner[2] * 65535));
    cmsCloseProfile(link);
  }
  {
    SCOPED_TRACE("code 3: smallest Y keeps (c, m, y)");
    ASSERT_EQ(Build(3), 0);
    cmsHPROFILE link = cmsOpenProfileFromFile(Path("link.icc").c_str(), "r");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(cmsChannelsOf(cmsGetPCS(link)), 6u);
    for (const std::vector<int> &in : std::vector<std::vector<int>>{{node(16), node(8), node(4), 0},
                                                                    {node(10), node(13), node(2), node(5)}}) {
      std::vector<int> out = Link(link, 6, in);
      for (int q = 0; q < 4; ++q) EXPECT_NEAR(out[q], in[q], kTol) << q;
      EXPECT_EQ(out[4], 0);
      EXPECT_EQ(out[5], 0);
    }
    // Smallest C: the M-Y pair with red applies, red is printed.
    std::vector<int> out = Link(link, 6, {node(2), node(16), node(16), 0});
    EXPECT_GT(out[4], 1000);
    EXPECT_NEAR(out[0], node(2), kTol);
    cmsCloseProfile(link);
  }
}

TEST_F(NColorProfiles, ResultsTable) {
  const std::string chart = DataPath("ncolor_chart_code1.txt");
  const std::string link = Path("l.icc"), ncol = Path("n.icc");
  auto run = [&](const char *m, int grid, const char *l, const char *n) {
    return ncolorCreateLinkProfiles(m, grid, 0, l, n, -1, nullptr, nullptr, nullptr, nullptr);
  };
  EXPECT_EQ(run(nullptr, 17, link.c_str(), ncol.c_str()), -1);
  EXPECT_EQ(run(chart.c_str(), 17, nullptr, ncol.c_str()), -1);
  EXPECT_EQ(run(chart.c_str(), 17, link.c_str(), nullptr), -1);
  EXPECT_EQ(run("", 17, link.c_str(), ncol.c_str()), -2);
  EXPECT_EQ(run(chart.c_str(), 17, "", ncol.c_str()), -2);
  EXPECT_EQ(run(chart.c_str(), 17, link.c_str(), ""), -2);
  EXPECT_EQ(run(chart.c_str(), 1, link.c_str(), ncol.c_str()), -4);
  EXPECT_EQ(run(chart.c_str(), 256, link.c_str(), ncol.c_str()), -4);
  EXPECT_FALSE(Exists(link) || Exists(ncol));

  // Malformed files: -3 (or -4 for values out of range), never a file.
  const std::string body = ncolortest::ReadAll(chart);
  int variants = 0;
  auto variant = [&](const std::string &from, const std::string &to) {
    std::string s = body;
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    s.replace(at, from.size(), to);
    return Write("variant" + std::to_string(++variants) + ".txt", s);
  };
  struct Case {
    const char *name;
    std::string path;
    int result;
  } cases[] = {
      {"missing file", Path("none.txt"), -3},
      {"first line CGATS", variant("CGATS.17", "CGATS"), -3},
      {"unquoted TARGET_ID", variant("\"1.11\"", "1.11"), -3},
      {"TARGET_ID without steps", variant("\"1.11\"", "\"1\""), -3},
      {"no NUMBER_OF_SETS", variant("NUMBER_OF_SETS", "NUMBER_OF_SOTS"), -3},
      {"too few rows", variant("NUMBER_OF_SETS\t", "NUMBER_OF_SETS\t1"), -3},
      {"nine steps", variant("\"1.11\"", "\"1.9\""), -4},
      {"ink code 8", variant("\"1.11\"", "\"8.11\""), -4},
      {"ink code -1", variant("\"1.11\"", "\"-1.11\""), -4},
      {"steps above the set count", variant("\"1.11\"", "\"1.100000\""), -4},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(run(c.path.c_str(), 17, link.c_str(), ncol.c_str()), c.result) << c.name;
    EXPECT_FALSE(Exists(link) || Exists(ncol)) << c.name;
  }

  // An unwritable link path: -6, and the N-colour profile is not written either.
  const std::string noFolder = Path("no/such/l.icc");
  EXPECT_EQ(run(chart.c_str(), 17, noFolder.c_str(), ncol.c_str()), -6);
  EXPECT_FALSE(Exists(ncol));
  EXPECT_FALSE(Exists(noFolder));
  // A link path that is a folder: not replaced, and nothing else written.
  ASSERT_EQ(mkdir(link.c_str(), 0700), 0);
  EXPECT_EQ(run(chart.c_str(), 17, link.c_str(), Path("n2.icc").c_str()), -6);
  struct stat st;
  ASSERT_EQ(stat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_FALSE(Exists(Path("n2.icc")));
  // An existing profile is replaced whole.
  ASSERT_EQ(rmdir(link.c_str()), 0);
  std::ofstream(link) << "old";
  EXPECT_EQ(run(chart.c_str(), 17, link.c_str(), ncol.c_str()), 0);
  EXPECT_GT(ncolortest::ReadAll(link).size(), 1000u);
}

// A chart with every data row passed through `edit` (its fields split at
// tabs, the first being SAMPLE_ID, then the ink columns in C, M, Y, K and
// extra-ink order, then XYZ and Lab); rows for which it returns false are
// dropped, and NUMBER_OF_SETS counts the rows kept.
std::string EditRows(const std::string &body, int inks,
                     const std::function<bool(std::vector<std::string> &, const std::vector<std::string> &)> &edit) {
  std::istringstream in(body);
  std::string line, out;
  std::vector<std::string> paper;
  int sets = 0;
  bool data = false;
  while (std::getline(in, line)) {
    if (line == "BEGIN_DATA") data = true;
    else if (line == "END_DATA") data = false;
    else if (data) {
      std::vector<std::string> fields;
      std::istringstream ss(line);
      std::string field;
      while (std::getline(ss, field, '\t')) fields.push_back(field);
      bool blank = true;
      for (int k = 1; k <= inks; ++k) blank = blank && std::stod(fields[k]) == 0;
      if (blank && paper.empty()) paper = fields;
      if (!edit(fields, paper)) continue;
      ++sets;
      line.clear();
      for (size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + fields[i];
    }
    out += line + "\n";
  }
  const size_t at = out.find("NUMBER_OF_SETS\t");
  out.replace(at, out.find('\n', at) - at, "NUMBER_OF_SETS\t" + std::to_string(sets));
  return out;
}

// Whether the row holds only ink column `column` (1-based after SAMPLE_ID).
bool Only(const std::vector<std::string> &fields, int inks, int column) {
  for (int k = 1; k <= inks; ++k)
    if ((std::stod(fields[k]) > 0) != (k == column)) return false;
  return true;
}

// A file whose inks or patch count do not fit its TARGET_ID is refused
// before anything is written, and the log says why, naming the ink.
TEST_F(NColorProfiles, FilesThatDoNotFitTheirInksAreRefused) {
  const std::string code1 = ncolortest::ReadAll(DataPath("ncolor_chart_code1.txt"));
  const std::string code4 = ncolortest::ReadAll(DataPath("ncolor_chart_code4.txt"));
  // The colour of every patch of one ink alone becomes the paper's.
  auto asPaper = [](int inks, int column) {
    return [=](std::vector<std::string> &f, const std::vector<std::string> &paper) {
      if (Only(f, inks, column))
        for (size_t i = inks + 1; i < f.size(); ++i) f[i] = paper[i];
      return true;
    };
  };
  auto replace = [](std::string text, const std::string &from, const std::string &to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  struct Case {
    const char *name;
    std::string chart;
    const char *logged;
  } cases[] = {
      {"red measures as paper", EditRows(code1, 5, asPaper(5, 5)), "the red ink does not print"},
      {"black measures as paper", EditRows(code1, 5, asPaper(5, 4)), "the black ink does not print"},
      {"an 11-step chart read as 13 steps", replace(code1, "\"1.11\"", "\"1.13\""),
       "148 patches do not fit the chart of TARGET_ID 1.13 (172)"},
      // Blue's chart has as many patches as red's: red has no patch at all.
      {"a blue chart read as a red one", replace(code4, "\"4.11\"", "\"1.11\""), "the red ink does not print"},
      {"a chart without its K patches",
       EditRows(code4, 5,
                [](std::vector<std::string> &f, const std::vector<std::string> &) {
                  return !(std::stod(f[4]) > 0 && !(f[1] == f[2] && f[2] == f[3] && std::stod(f[1]) == 100));
                }),
       "patches do not fit the chart of TARGET_ID 4.11"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string chart = Write("chart.txt", c.chart);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ncolorCreateLinkProfiles(chart.c_str(), 9, 0, Path("l.icc").c_str(), Path("n.icc").c_str(), -1,
                                       Path("").c_str(), nullptr, nullptr, nullptr),
              -3);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_FALSE(Exists(Path("l.icc")) || Exists(Path("n.icc")) || Exists(Path("NinkTables.txt")));
  }
}

// Every file of a build replaces its earlier version only when written
// whole: a profile that cannot be written gives -6, a dump that cannot be
// written -7, and the earlier file stays as it was with no temporary file
// beside it.
TEST_F(NColorProfiles, FilesThatCannotBeWrittenKeepTheirEarlierVersions) {
  const std::string chart = DataPath("ncolor_chart_code1.txt");
  // The N-colour profile in a folder of its own: only the link profile's
  // folder meets the faults.
  ASSERT_EQ(mkdir(Path("other").c_str(), 0755), 0);
  const std::string link = Path("l.icc"), ncol = Path("other/n.icc");
  quillarCheckWriteFaults(
      link, [&] { Write("l.icc", "earlier link profile"); },
      [&] {
        const int rc = ncolorCreateLinkProfiles(chart.c_str(), 9, 0, link.c_str(), ncol.c_str(), -1, nullptr,
                                                nullptr, nullptr, nullptr);
        if (rc != 0) {
          EXPECT_EQ(rc, -6);
        }
        return rc == 0;
      });

  const std::string folder = Path("params");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string dump = folder + "/NinkTables.txt";
  quillarCheckWriteFaults(
      dump, [&] { Write("params/NinkTables.txt", "earlier dump"); },
      [&] {
        const int rc = ncolorCreateLinkProfiles(chart.c_str(), 9, 0, link.c_str(), ncol.c_str(), -1,
                                                (folder + "/").c_str(), nullptr, nullptr, nullptr);
        // -6 when the disk is full for the profiles too.
        if (rc != 0) {
          EXPECT_TRUE(rc == -7 || rc == -6) << rc;
        }
        return rc == 0;
      },
      256);
  // Only the dump cannot be written: the profiles are, and the result says
  // what is missing.
  std::remove(dump.c_str());
  ASSERT_EQ(mkdir(dump.c_str(), 0755), 0);
  std::remove(link.c_str());
  EXPECT_EQ(ncolorCreateLinkProfiles(chart.c_str(), 9, 0, link.c_str(), ncol.c_str(), -1, (folder + "/").c_str(),
                                     nullptr, nullptr, nullptr),
            -7);
  EXPECT_GT(ncolortest::ReadAll(link).size(), 1000u);
  ASSERT_EQ(rmdir(dump.c_str()), 0);
  EXPECT_EQ(ncolorCreateLinkProfiles(chart.c_str(), 9, 0, link.c_str(), ncol.c_str(), -1, (folder + "/").c_str(),
                                     nullptr, nullptr, nullptr),
            0);
  EXPECT_GT(ncolortest::ReadAll(dump).size(), 1000u);
}

// A build that answers -6 leaves none of its files (link, N-colour profile,
// dump), and the files that were at their paths stay as they were: when the
// N-colour profile's folder does not exist, when the N-colour profile
// cannot be built, and when it cannot be put in place after the link was
// (its path is a folder): the link then goes back to its earlier file.
TEST_F(NColorProfiles, ARefusedBuildLeavesNoneOfItsFiles) {
  const std::string code0 = ncolortest::ReadAll(DataPath("ncolor_chart_code0.txt"));
  // The black solid's X read as -1, the mark of a corner neither measured
  // nor filled: the N-colour profile has no black corner.
  const std::string noBlackCorner = Write(
      "noblack.txt", EditRows(code0, 4, [](std::vector<std::string> &f, const std::vector<std::string> &) {
        if (Only(f, 4, 4) && std::stod(f[4]) == 100) f[5] = "-100.000000";
        return true;
      }));
  const std::string folder = Path("out"), link = folder + "/link.icc", dump = folder + "/NinkTables.txt";
  struct Cause {
    const char *name;
    std::string chart, nColor;
    bool nColorIsFolder;
    const char *logged;
  } causes[] = {
      {"the N-colour profile's folder does not exist", DataPath("ncolor_chart_code0.txt"),
       Path("no/such/n.icc"), false, "the N-colour profile cannot be written to "},
      {"the N-colour profile cannot be built", noBlackCorner, folder + "/n.icc", false,
       "the N-colour profile cannot be built"},
      {"the N-colour profile's path is a folder", DataPath("ncolor_chart_code0.txt"), folder + "/n.icc", true,
       "the N-colour profile cannot be written to "},
  };
  for (const Cause &c : causes) {
    for (bool earlier : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (earlier ? ", earlier files there" : ", no earlier files"));
      ASSERT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
      ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
      if (c.nColorIsFolder) {
        ASSERT_EQ(mkdir(c.nColor.c_str(), 0755), 0);
        Write("out/n.icc/inside", "kept");
      }
      // An earlier N-colour profile where its path can hold one.
      const bool earlierNColor = earlier && c.nColor == folder + "/n.icc" && !c.nColorIsFolder;
      if (earlier) {
        Write("out/link.icc", "earlier link profile");
        Write("out/NinkTables.txt", "earlier dump");
      }
      if (earlierNColor) Write("out/n.icc", "earlier N-colour profile");
      const std::set<std::string> before = quillarFolderEntries(folder);
      testing::internal::CaptureStderr();
      EXPECT_EQ(ncolorCreateLinkProfiles(c.chart.c_str(), 9, 0, link.c_str(), c.nColor.c_str(), -1,
                                         (folder + "/").c_str(), nullptr, nullptr, nullptr),
                kNColorProfileNotWritten);
      const std::string log = testing::internal::GetCapturedStderr();
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
      EXPECT_EQ(quillarFolderEntries(folder), before);
      EXPECT_FALSE(Exists(Path("no")));
      if (earlier) {
        EXPECT_EQ(quillarFileBytes(link), "earlier link profile");
        EXPECT_EQ(quillarFileBytes(dump), "earlier dump");
      }
      if (earlierNColor) {
        EXPECT_EQ(quillarFileBytes(c.nColor), "earlier N-colour profile");
      }
      if (c.nColorIsFolder) {
        EXPECT_EQ(quillarFileBytes(c.nColor + "/inside"), "kept");
      }
    }
  }
}

TEST_F(NColorProfiles, UnsetCornerKeepsTheNColorProfileOut) {
  // Code 4 chart whose K solids (K alone at 100 %) were printed at 95 %: K
  // prints, but there is no K corner to fill the other unset corners from.
  const std::string body = ncolortest::ReadAll(DataPath("ncolor_chart_code4.txt"));
  std::istringstream in(body);
  std::string line, out;
  int changed = 0;
  bool data = false;
  while (std::getline(in, line)) {
    if (line == "BEGIN_DATA") data = true;
    else if (line == "END_DATA") data = false;
    else if (data) {
      std::istringstream ss(line);
      double id, c, m, y, k, b;
      ss >> id >> c >> m >> y >> k >> b;
      if (c == 0 && m == 0 && y == 0 && k == 100 && b == 0) {
        const std::string solid = "\t100.000000\t";
        const size_t at = line.find(solid);
        ASSERT_NE(at, std::string::npos);
        line.replace(at, solid.size(), "\t95.000000\t");
        ++changed;
      }
    }
    out += line + "\n";
  }
  ASSERT_EQ(changed, 2);  // the ramp's solid and the overprint's
  const std::string chart = Write("nok.txt", out);
  // The N-colour profile of these tables is not built.
  ASSERT_TRUE(ncolortest::LoadChart(chart, 9));
  EXPECT_EQ(ncolorCube()[8 * 3], -1.0);
  EXPECT_EQ(ncolorBuildNColorProfile(), nullptr);
  // The build refuses the file before writing anything: its chart's K solid is missing.
  testing::internal::CaptureStderr();
  EXPECT_EQ(ncolorCreateLinkProfiles(chart.c_str(), 9, 0, Path("l.icc").c_str(), Path("n.icc").c_str(), -1,
                                     nullptr, nullptr, nullptr, nullptr),
            -3);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("do not fit the chart of TARGET_ID 4.11 (148): none is black 100 %"), std::string::npos) << log;
  EXPECT_FALSE(Exists(Path("l.icc")) || Exists(Path("n.icc")));
}

TEST_F(NColorProfiles, BuiltinBreakSwitchKeepsTheInkCount) {
  ASSERT_EQ(Build(1, 9, nullptr, 7), 0);
  cmsHPROFILE link = cmsOpenProfileFromFile(Path("link.icc").c_str(), "r");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(cmsGetPCS(link), cmsSig5colorData);
  cmsCloseProfile(link);
  // Different break tables give a different link.
  const std::string builtin = ncolortest::ReadAll(Path("link.icc"));
  ASSERT_EQ(Build(1, 9, nullptr, -1), 0);
  const std::string measured = ncolortest::ReadAll(Path("link.icc"));
  ASSERT_EQ(builtin.size(), measured.size());
  EXPECT_NE(builtin.substr(200), measured.substr(200));
}

}  // namespace
