#include <clocale>
#include <cmath>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/norvane/ncolor/ncolortest.h"
#include "tests/support/bounded_child.h"

namespace {

using ncolortest::Scratch;

class NColorReaders : public Scratch {
 protected:
  // Rows of the 85 columns, or the reader's result in *count.
  std::vector<double> Rows(const std::string &path, int *count) {
    double *rows = nullptr;
    *count = ncolorReadCgatsData(path.c_str(), kNColorColumns, ncolorColumnNames(), &rows);
    std::vector<double> out;
    if (rows && *count > 0) out.assign(rows, rows + static_cast<size_t>(*count) * kNColorColumns);
    std::free(rows);
    return out;
  }
  static std::string Chart(const std::string &first, const std::string &fields,
                           const std::string &names, int sets, const std::string &data) {
    return first + "\nNUMBER_OF_FIELDS " + fields + "\nBEGIN_DATA_FORMAT\n" + names +
           "\nEND_DATA_FORMAT\nNUMBER_OF_SETS " + std::to_string(sets) + "\nBEGIN_DATA\n" + data +
           "END_DATA\n";
  }
};

TEST_F(NColorReaders, FirstLineDecidesTheKind) {
  struct Case {
    const char *first;
    int rows;
  } cases[] = {{"CGATS.17", 2}, {"IT8.7/2", 2}, {"IT8", 2}, {"CGATS", 0}, {"CGATS.1", 0}, {" CGATS.17", 0}};
  for (const Case &c : cases) {
    const std::string p = Write("chart.txt", Chart(c.first, "2", "CMYK_C LAB_L", 2, "10 50\n20 60\n"));
    int count = -9;
    Rows(p, &count);
    EXPECT_EQ(count, c.rows) << c.first;
    const char *names[1] = {"NUMBER_OF_SETS"};
    char *values[1];
    EXPECT_EQ(ncolorReadCgatsKeywords(p.c_str(), names, values, 1), c.rows ? 1 : -1) << c.first;
    std::free(values[0]);
  }
  int count = 0;
  Rows(Path("missing.txt"), &count);
  EXPECT_EQ(count, -1);
}

TEST_F(NColorReaders, DataBlockColumnsAndMalformedHeaders) {
  // Fields of other names and quoted fields are skipped; a row may span lines; comments end lines.
  const std::string good = Write(
      "good.txt",
      Chart("CGATS.17", "4", "SAMPLE_NAME CMYK_M OTHER LAB_B", 3,
            "\"a b\" 12.5 7 -3.25 # comment\n\"c\" 1e1\n 0 4\n\"d\" 100 0 -0.5\n"));
  int count = 0;
  std::vector<double> rows = Rows(good, &count);
  ASSERT_EQ(count, 3);
  EXPECT_DOUBLE_EQ(rows[0 * 85 + 1], 12.5);
  EXPECT_DOUBLE_EQ(rows[0 * 85 + 12], -3.25);
  EXPECT_DOUBLE_EQ(rows[1 * 85 + 1], 10.0);
  EXPECT_DOUBLE_EQ(rows[1 * 85 + 12], 4.0);
  EXPECT_DOUBLE_EQ(rows[2 * 85 + 1], 100.0);
  EXPECT_DOUBLE_EQ(rows[2 * 85 + 0], 0.0);  // absent column

  struct Case {
    const char *name;
    std::string text;
  } bad[] = {
      {"five names for four fields", Chart("CGATS.17", "4", "A B C D CMYK_C", 1, "1 2 3 4 5\n")},
      {"no BEGIN_DATA", "CGATS.17\nNUMBER_OF_FIELDS 1\nBEGIN_DATA_FORMAT\nCMYK_C\nEND_DATA_FORMAT\nNUMBER_OF_SETS 1\n"},
      {"no set count", "CGATS.17\nNUMBER_OF_FIELDS 1\nBEGIN_DATA_FORMAT\nCMYK_C\nEND_DATA_FORMAT\nBEGIN_DATA\n1\nEND_DATA\n"},
      {"set count beyond the file", Chart("CGATS.17", "1", "CMYK_C", 2000000000, "1\n")},
      {"negative set count", Chart("CGATS.17", "1", "CMYK_C", -5, "1\n")},
      {"more than 256 names", Chart("CGATS.17", "300", [] {
         std::string s;
         for (int i = 0; i < 300; ++i) s += "F" + std::to_string(i) + " ";
         return s;
       }(), 1, "1\n")},
  };
  for (const Case &c : bad) {
    Rows(Write("bad.txt", c.text), &count);
    EXPECT_EQ(count, 0) << c.name;
  }
}

// The rows are read through the format's field map: a field count that
// disagrees with the format, wherever either is set, refuses the file (a
// count after the format made the rows run past the map), and the log says
// why. The same through the build, on a chart that is otherwise whole.
TEST_F(NColorReaders, AFieldCountThatDisagreesWithTheFormatIsRefused) {
  const std::string one = "BEGIN_DATA_FORMAT\nCMYK_C\nEND_DATA_FORMAT\n";
  const std::string three = "BEGIN_DATA_FORMAT\nCMYK_C CMYK_M CMYK_Y\nEND_DATA_FORMAT\n";
  const std::string data = "NUMBER_OF_SETS 1\nBEGIN_DATA\n1 2 3\nEND_DATA\n";
  struct Case {
    const char *name;
    std::string header;
    const char *logged;  // null: read
  } cases[] = {
      {"a larger count after the format", "NUMBER_OF_FIELDS 1\n" + one + "NUMBER_OF_FIELDS 3\n",
       "NUMBER_OF_FIELDS 3 does not match the 1 fields of the data format"},
      {"a smaller count after the format", "NUMBER_OF_FIELDS 3\n" + three + "NUMBER_OF_FIELDS 1\n",
       "NUMBER_OF_FIELDS 1 does not match the 3 fields of the data format"},
      {"a count after the format, then the format again with its fields",
       "NUMBER_OF_FIELDS 1\n" + one + "NUMBER_OF_FIELDS 3\n" + three,
       "NUMBER_OF_FIELDS 3 does not match the 1 fields of the data format"},
      {"a count before the format that it does not have", "NUMBER_OF_FIELDS 3\n" + one,
       "NUMBER_OF_FIELDS 3 does not match the 1 fields of the data format"},
      {"the same count again after the format", "NUMBER_OF_FIELDS 1\n" + one + "NUMBER_OF_FIELDS 1\n", nullptr},
      {"a count set twice before the format, the later one its own",
       "NUMBER_OF_FIELDS 3\nNUMBER_OF_FIELDS 1\n" + one, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "CGATS.17\n" + c.header + data;
    int count = -9;
    testing::internal::CaptureStderr();
    const std::vector<double> rows = Rows(Write("fields.txt", text), &count);
    const std::string log = testing::internal::GetCapturedStderr();
    if (c.logged == nullptr) {
      ASSERT_EQ(count, 1);
      EXPECT_DOUBLE_EQ(rows[0], 1.0);
      EXPECT_DOUBLE_EQ(rows[1], 0.0);
      EXPECT_EQ(log, "");
    } else {
      EXPECT_EQ(count, 0);
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
  }

  std::string chart = ncolortest::ReadAll(ncolortest::DataPath("ncolor_chart_code0.txt"));
  chart.insert(chart.find("END_DATA_FORMAT\n") + 16, "NUMBER_OF_FIELDS 40\n");
  const std::string path = Write("code0.txt", chart);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ncolorCreateLinkProfiles(path.c_str(), 17, 0, Path("l.icc").c_str(), Path("n.icc").c_str(), -1,
                                     Path("").c_str(), nullptr, nullptr, nullptr),
            kNColorBadFile);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("NUMBER_OF_FIELDS 40 does not match the 11 fields of the data format"), std::string::npos)
      << log;
  EXPECT_FALSE(ncolortest::Exists(Path("l.icc")) || ncolortest::Exists(Path("n.icc")) ||
               ncolortest::Exists(Path("NinkTables.txt")));
}

TEST_F(NColorReaders, NoOverflowOnLongLinesAndTokens) {
  const std::string longName(5000, 'N');
  const std::string longNumber = "1" + std::string(3000, '0');
  const std::string text = "CGATS.17 " + std::string(10000, 'x') + "\n" + "NUMBER_OF_FIELDS 3\n" +
                           "BEGIN_DATA_FORMAT\n" + longName + " CMYK_C LAB_L\nEND_DATA_FORMAT\n" +
                           "NUMBER_OF_SETS 1\nBEGIN_DATA\n" + longNumber + " 25 " + longNumber +
                           "\nEND_DATA\n";
  int count = 0;
  std::vector<double> rows = Rows(Write("long.txt", text), &count);
  ASSERT_EQ(count, 1);
  EXPECT_DOUBLE_EQ(rows[0], 25.0);
  EXPECT_TRUE(std::isinf(rows[10]));  // read as far as it goes
}

TEST_F(NColorReaders, NumbersIgnoreTheProcessLocale) {
  const std::string p = Write("c.txt", Chart("CGATS.17", "1", "LAB_L", 1, "52.75\n"));
  const std::string q = Write("q.txt", "0.25\n");
  ASSERT_TRUE(ncolortest::UseDecimalCommaLocale(Path(""))) << "localedef could not make de_DE";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  int count = 0;
  std::vector<double> rows = Rows(p, &count);
  double v = 0;
  const int params = ncolorReadParameterFile(q.c_str(), &v, 1);
  ncolortest::RestoreCLocale();
  EXPECT_STREQ(probe, "1,5");  // the locale is in effect
  ASSERT_EQ(count, 1);
  EXPECT_DOUBLE_EQ(rows[10], 52.75);
  EXPECT_EQ(params, 1);
  EXPECT_DOUBLE_EQ(v, 0.25);
}

TEST_F(NColorReaders, KeywordValues) {
  const std::string p = Write("k.txt",
                              "IT8.7/4\nORIGINATOR \"me # not a comment\"\nTARGET_ID\t\"3.11\"\n"
                              "NUMBER_OF_SETS 228\nDESCRIPTOR no quotes here\nTARGET_ID \"7.12\"\n"
                              "BEGIN_DATA\nLAYOUT_ID \"after the header\"\n");
  const char *names[4] = {"TARGET_ID", "NUMBER_OF_SETS", "DESCRIPTOR", "LAYOUT_ID"};
  char *values[4];
  EXPECT_EQ(ncolorReadCgatsKeywords(p.c_str(), names, values, 4), 4);  // TARGET_ID twice
  EXPECT_STREQ(values[0], "7.12");  // the later one replaces the earlier
  int sets = 0;
  EXPECT_EQ(std::sscanf(values[1], "%d", &sets), 1);
  EXPECT_EQ(sets, 228);
  EXPECT_STREQ(values[2], "");
  EXPECT_EQ(values[3], nullptr);
  for (char *v : values) std::free(v);

  const std::string unquoted = Write("u.txt", "CGATS.17\nTARGET_ID 3.11\n");
  char *one[1];
  EXPECT_EQ(ncolorReadCgatsKeywords(unquoted.c_str(), names, one, 1), 1);
  EXPECT_STREQ(one[0], "");
  std::free(one[0]);
  EXPECT_EQ(ncolorReadCgatsKeywords(nullptr, names, one, 1), -1);
  EXPECT_EQ(ncolorReadCgatsKeywords(unquoted.c_str(), names, one, 0), -1);
}

TEST_F(NColorReaders, ParameterFile) {
  const std::string p = Write("p.txt", "# header\n\n1.5\r\nabc\n-2\n3e2\n4\n");
  double v[3] = {0, 0, 0};
  EXPECT_EQ(ncolorReadParameterFile(p.c_str(), v, 3), 3);
  EXPECT_DOUBLE_EQ(v[0], 1.5);
  EXPECT_DOUBLE_EQ(v[1], -2.0);
  EXPECT_DOUBLE_EQ(v[2], 300.0);
  EXPECT_EQ(ncolorReadParameterFile(Path("none").c_str(), v, 3), -1);
  EXPECT_EQ(ncolorReadParameterFile(p.c_str(), nullptr, 3), -1);
}

// The three readers' answers for one file: keyword occurrences, data rows,
// numbers of the parameter reader.
struct Answers {
  int keywords, rows, parameters;
  bool operator==(const Answers &o) const {
    return keywords == o.keywords && rows == o.rows && parameters == o.parameters;
  }
};

std::ostream &operator<<(std::ostream &out, const Answers &a) {
  return out << "{" << a.keywords << ", " << a.rows << ", " << a.parameters << "}";
}

Answers ReadAllThree(const std::string &path) {
  const char *names[1] = {"NUMBER_OF_SETS"};
  char *values[1] = {nullptr};
  Answers a;
  a.keywords = ncolorReadCgatsKeywords(path.c_str(), names, values, 1);
  if (a.keywords >= 0) std::free(values[0]);
  double *rows = nullptr;
  a.rows = ncolorReadCgatsData(path.c_str(), kNColorColumns, ncolorColumnNames(), &rows);
  std::free(rows);
  double numbers[4];
  a.parameters = ncolorReadParameterFile(path.c_str(), numbers, 4);
  return a;
}

// A named pipe would block every reader for ever and /dev/zero (also behind
// a link) never end it; a folder is no file; a file beyond the size bound
// is refused before it is read. Each reader answers as for a file that
// cannot be opened, in a child with a deadline and a memory limit, so that
// a regression fails here instead of hanging the suite.
TEST_F(NColorReaders, OnlyRegularFilesWithinTheBoundAreRead) {
  const std::string fifo = Path("pipe.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = Path("zero.txt");
  ASSERT_EQ(symlink("/dev/zero", link.c_str()), 0);
  // A good chart made longer than 256 MiB by a sparse tail (no disk used).
  const std::string huge = Write("huge.txt", Chart("CGATS.17", "1", "LAB_L", 1, "50\n"));
  ASSERT_EQ(truncate(huge.c_str(), (off_t(256) << 20) + 1), 0);
  ASSERT_EQ(ReadAllThree(Write("good.txt", Chart("CGATS.17", "1", "LAB_L", 1, "50\n"))),
            (Answers{1, 1, 1}));
  for (const std::string &path : {fifo, std::string("/dev/zero"), link, dir_, huge}) {
    SCOPED_TRACE(path);
    const int code = quillarRunInBoundedChild([&] {
      const long before = quillarPeakMemoryKb();
      const Answers a = ReadAllThree(path);
      return a == Answers{-1, -1, -1} && quillarPeakMemoryKb() - before < 64 * 1024 ? 0 : 1;
    });
    EXPECT_EQ(code, 0) << "-1: a read waited or ran out of time or memory; 1: it read";
  }
}

// A NUL byte used to end its line there, so that the rest of the line was
// lost and the reading went on as if nothing had been there. A text with a
// NUL byte is refused as no measurement file, wherever the byte is.
TEST_F(NColorReaders, AFileWithANulByteIsNoMeasurementFile) {
  using namespace std::string_literals;
  const std::string chart = Chart("CGATS.17", "2", "CMYK_C LAB_L", 2, "10 50\n20 60\n");
  ASSERT_EQ(ReadAllThree(Write("clean.txt", chart)), (Answers{1, 2, 2}));
  struct Case {
    const char *where;
    std::string text;
  } cases[] = {
      {"in a data row", Chart("CGATS.17", "2", "CMYK_C LAB_L", 2, "10\0 50\n20 60\n"s)},
      {"in a header line", "CGATS.17\nORIGINATOR \"a\0b\"\n"s + chart.substr(9)},
      {"after the data", chart + "\0"s},
      {"in a parameter line", "1.5\0 junk\n2\n3\n"s},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.where);
    EXPECT_EQ(ReadAllThree(Write("nul.txt", c.text)), (Answers{-1, 0, -1}));
  }
}

// Import: XYZ scale, spectra, Lab fallbacks. The rows are padded to ten
// patches (the least a build takes).
class NColorImport : public NColorReaders {
 protected:
  void Import(const std::string &path, int expectRows) {
    int count = 0;
    std::vector<double> rows = Rows(path, &count);
    ASSERT_EQ(count, expectRows);
    rows.resize(10 * 85, 0.0);
    ASSERT_TRUE(ncolorPrepare(17, 0, 10, 10));
    ncolorImportMeasurements(rows.data());
  }
};

// Percent or fractions: decided by the largest XYZ value of the file (above
// 2 only in percent), wherever it stands.
TEST_F(NColorImport, XYZScaleFollowsTheLargestValue) {
  Import(Write("pct.txt", Chart("CGATS.17", "4", "CMYK_C XYZ_X XYZ_Y XYZ_Z", 2,
                                "0 0 82.5 70\n100 20 30 1.5\n")),
         2);
  const double *xyz = ncolorImportedXYZ();
  EXPECT_DOUBLE_EQ(xyz[1], 0.825);
  EXPECT_DOUBLE_EQ(xyz[2], 0.70);
  EXPECT_DOUBLE_EQ(xyz[5], 0.015);  // later small values are scaled too
  EXPECT_DOUBLE_EQ(ncolorImportedInks()[7], 100.0);
  // No Lab in the file: Lab from XYZ against D50.
  double lab[3];
  const double white[3] = {0.9642, 1.0, 0.8249};
  ncolorXYZToLab(xyz + 3, lab, white);
  EXPECT_DOUBLE_EQ(ncolorImportedLab()[3], lab[0]);
  EXPECT_DOUBLE_EQ(ncolorImportedLab()[5], lab[2]);

  Import(Write("unit.txt", Chart("CGATS.17", "4", "XYZ_Y XYZ_X XYZ_Z LAB_L", 2,
                                 "0.825 0 0.7 50\n0.3 0.2 1.5 60\n")),
         2);
  EXPECT_DOUBLE_EQ(ncolorImportedXYZ()[1], 0.825);
  EXPECT_DOUBLE_EQ(ncolorImportedXYZ()[5], 1.5);
  EXPECT_DOUBLE_EQ(ncolorImportedLab()[0], 50.0);  // Lab given: kept

  // A dark patch first, all its values below 2 in percent.
  Import(Write("dark.txt", Chart("CGATS.17", "4", "CMYK_K XYZ_X XYZ_Y XYZ_Z", 2,
                                 "100 1.2 1.25 1.5\n0 82.5 85 70\n")),
         2);
  EXPECT_DOUBLE_EQ(ncolorImportedXYZ()[0], 0.012);
  EXPECT_DOUBLE_EQ(ncolorImportedXYZ()[2], 0.015);
  EXPECT_DOUBLE_EQ(ncolorImportedXYZ()[4], 0.85);
}

TEST_F(NColorImport, SpectraGiveXYZAndLab) {
  Import(ncolortest::DataPath("ncolor_spectra_only.txt"), 3);
  const double *xyz = ncolorImportedXYZ();
  const double *lab = ncolorImportedLab();
  EXPECT_NEAR(xyz[1], 1.0, 1e-3);  // patch 0 is a perfect reflector
  EXPECT_NEAR(lab[0], 100.0, 1e-3);
  EXPECT_LT(xyz[3], xyz[4]);  // cyan-like: red reflectance cut
  EXPECT_LT(lab[4], -10.0);    // a* negative
  EXPECT_GT(lab[7], 10.0);     // magenta-like: a* positive

  Import(ncolortest::DataPath("ncolor_sp_only.txt"), 3);
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(ncolorImportedXYZ()[k], 0.0) << k;
    EXPECT_EQ(ncolorImportedLab()[k], 0.0) << k;
  }
}

}  // namespace
