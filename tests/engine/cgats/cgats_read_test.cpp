// Reading CGATS texts: what the reader accepts and what it builds from it.

#include "cgats_testutil.h"
#include "tests/support/bounded_child.h"
#include "tests/support/decimal_comma_locale.h"

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <thread>
#include <functional>
#include <vector>

using namespace cgatstest;

namespace {

// A file with one data set of the columns given and the rows given.
std::string table(const std::string &columns, const std::string &rows, int sets = 1, const std::string &head = "")
{
    return "CGATS.17\n" + head + "BEGIN_DATA_FORMAT\n" + columns + "\nEND_DATA_FORMAT\nNUMBER_OF_SETS " +
           std::to_string(sets) + "\nBEGIN_DATA\n" + rows + "\nEND_DATA\n";
}

struct ReadCase {
    const char *name;
    std::string text;
    bool accepted;
    std::function<void(const CGATSFile *)> check;
};

void noCheck(const CGATSFile *) {}

std::vector<ReadCase> readCases()
{
    const std::string cmy = "SAMPLE_ID CMYK_C CMYK_M CMYK_Y";
    return {
        {"empty file", "", true,
         [](const CGATSFile *f) {
             EXPECT_EQ(f->header, nullptr);
             EXPECT_EQ(f->declaredCount, 0);
             EXPECT_EQ(f->dataSets, nullptr);
         }},
        {"blank line first", "\nCGATS.17\n", false, noCheck},
        {"comment first", "# made by hand\nCGATS.17\n", false, noCheck},
        {"space first", " CGATS.17\n", false, noCheck},
        {"byte-order mark first", "\xEF\xBB\xBF" "CGATS.17\n", false, noCheck},
        {"lower-case identifier", "cgats.17\n", false, noCheck},
        {"identifier and line feed", "CGATS\nORIGINATOR \"x\"\n", false, noCheck},
        {"identifier alone at the end", "CGATS", false, noCheck},
        {"identifier, CR and LF", "CGATS\r\nORIGINATOR \"x\"\r\n", true,
         [](const CGATSFile *f) { EXPECT_STREQ(header(f, "ORIGINATOR"), "x"); }},
        {"identifier line only", "IT8.7/2", true, [](const CGATSFile *f) { EXPECT_EQ(f->header, nullptr); }},
        {"identifier ECI", "ECI2002\nORIGINATOR \"x\"\n", true, noCheck},
        {"identifier IS", "ISO 12642\n", true, noCheck},
        {"identifier LGO", "LGO.1\n", true, noCheck},
        {"identifier LOGO", "LOGO.1\n", true, noCheck},
        {"minimal file",
         "CGATS.17\nNUMBER_OF_FIELDS 2\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C\nEND_DATA_FORMAT\n"
         "NUMBER_OF_SETS 1\nBEGIN_DATA\n1 50\nEND_DATA\n",
         true,
         [](const CGATSFile *f) {
             ASSERT_EQ(dataSetCount(f), 1);
             const CGATSDataSet *s = dataSet(f, 0);
             EXPECT_EQ(s->fieldCount, 2);
             EXPECT_EQ(columnName(s, 0), "SAMPLE_ID");
             EXPECT_EQ(columnName(s, 1), "CMYK_C");
             EXPECT_EQ(s->rowCount, 1);
             EXPECT_EQ(s->filledRows, 1);
             EXPECT_EQ(s->declaredRows, 1);
             EXPECT_EQ(s->wideCount, 0);
             EXPECT_EQ(rowText(s, 0), "i:1 i:50");
         }},
        {"integers beyond 32 bits keep their number beside the cell",
         table("SAMPLE_ID CMYK_C", "3000000001 1\n-3000000001 -2147483648\n9223372036854775807 "
                                  "-9223372036854775808\n9223372036854775808 -99999999999999999999",
               4),
         true,
         [](const CGATSFile *f) {
             const CGATSDataSet *s = dataSet(f, 0);
             ASSERT_EQ(s->filledRows, 4);
             EXPECT_EQ(s->declaredRows, 4);
             // The cells hold the nearest 32-bit values, as they always did.
             EXPECT_EQ(rowText(s, 0), "i:2147483647 i:1");
             EXPECT_EQ(rowText(s, 1), "i:-2147483648 i:-2147483648");
             EXPECT_EQ(rowText(s, 3), "i:2147483647 i:-2147483648");
             ASSERT_EQ(s->wideCount, 6);
             EXPECT_EQ(cgats_wideInteger(s, 0, 1), nullptr);
             EXPECT_EQ(cgats_wideInteger(s, 1, 1), nullptr);  // fits 32 bits
             const struct {
                 int row, column;
                 int64_t value;
                 int beyond64;
             } wide[] = {{0, 0, 3000000001LL, 0},
                         {1, 0, -3000000001LL, 0},
                         {2, 0, INT64_MAX, 0},
                         {2, 1, INT64_MIN, 0},
                         {3, 0, INT64_MAX, 1},
                         {3, 1, INT64_MIN, 1}};
             for (const auto &w : wide) {
                 const CGATSWideInteger *got = cgats_wideInteger(s, w.row, w.column);
                 ASSERT_NE(got, nullptr) << w.row << "," << w.column;
                 EXPECT_EQ(got->value, w.value) << w.row << "," << w.column;
                 EXPECT_EQ(got->beyond64, w.beyond64) << w.row << "," << w.column;
             }
         }},
        {"forty ids beyond 32 bits, each kept",
         [] {
             std::string rows;
             for (int i = 0; i < 40; ++i)
                 rows += std::to_string(5000000000LL + i) + " " + std::to_string(i) + "\n";
             return table("SAMPLE_ID CMYK_C", rows, 40);
         }(),
         true,
         [](const CGATSFile *f) {
             const CGATSDataSet *s = dataSet(f, 0);
             ASSERT_EQ(s->wideCount, 40);
             for (int i = 0; i < 40; ++i) {
                 const CGATSWideInteger *w = cgats_wideInteger(s, i, 0);
                 ASSERT_NE(w, nullptr) << i;
                 EXPECT_EQ(w->value, 5000000000LL + i);
                 EXPECT_EQ(cgats_wideInteger(s, i, 1), nullptr) << i;
             }
         }},
        {"a date is three integers", table(cmy, "1 2014-01-01"), true,
         [](const CGATSFile *f) { EXPECT_EQ(rowText(dataSet(f, 0), 0), "i:1 i:2014 i:-1 i:-1"); }},
        {"reals with exponent and lone marks", table(cmy, "1 1.5E+03 5. .5"), true,
         [](const CGATSFile *f) { EXPECT_EQ(rowText(dataSet(f, 0), 0), "i:1 r:1500 r:5 r:0.5"); }},
        {"exponent without sign ends the real", table(cmy, "1 1.5E3 -2.5e-1"), true,
         [](const CGATSFile *f) { EXPECT_EQ(rowText(dataSet(f, 0), 0), "i:1 r:1.5 w:E3 r:-0.25"); }},
        {"digits and a letter make a word", table(cmy, "1 1E+5 7"), true,
         [](const CGATSFile *f) { EXPECT_EQ(rowText(dataSet(f, 0), 0), "i:1 w:1E i:5 i:7"); }},
        {"decimal comma", table(cmy, "1 1,5 -2,25 +3"), true,
         [](const CGATSFile *f) { EXPECT_EQ(rowText(dataSet(f, 0), 0), "i:1 r:1.5 r:-2.25 i:3"); }},
        {"integer beyond 32 bits saturates", table(cmy, "1 99999999999 -99999999999 0"), true,
         [](const CGATSFile *f) {
             EXPECT_EQ(rowText(dataSet(f, 0), 0), "i:1 i:2147483647 i:-2147483648 i:0");
         }},
        {"lone sign", table(cmy, "1 - 2 3"), false, noCheck},
        {"sign before a letter", table(cmy, "1 -a 2 3"), false, noCheck},
        {"decimal mark before a letter", table(cmy, "1 .a 2 3"), false, noCheck},
        {"other character", table(cmy, "1 2 3 4") + "@", false, noCheck},
        {"NUL byte", std::string("CGATS.17\nORIGINATOR \"x\"\n") + std::string(1, '\0'), false, noCheck},
        {"string escapes, comment sign and lines",
         "CGATS.17\nORIGINATOR \"a\\\\b\\\"c # d\nsecond line\" # comment \"\n", true,
         [](const CGATSFile *f) { EXPECT_STREQ(header(f, "ORIGINATOR"), "a\\b\"c # d\nsecond line"); }},
        {"bad escape", "CGATS.17\nORIGINATOR \"a\\nb\"\n", false, noCheck},
        {"unterminated string", "CGATS.17\nORIGINATOR \"abc\n", false, noCheck},
        {"header keyword without value at the end", "CGATS.17\nDESCRIPTOR \"d\"\nORIGINATOR", true,
         [](const CGATSFile *f) {
             EXPECT_STREQ(header(f, "DESCRIPTOR"), "d");
             EXPECT_EQ(header(f, "ORIGINATOR"), nullptr);
         }},
        {"header keyword without value before more", "CGATS.17\nORIGINATOR\nDESCRIPTOR \"d\"\n", false, noCheck},
        {"number after a string keyword", "CGATS.17\nSERIAL 12\n", false, noCheck},
        {"keyword aliases", "CGATS.17\nILLUMINATION_NAME \"D65\"\nFILE_DESCRIPTOR \"fd\"\nOBSERVER_ANGLE \"2\"\n"
                            "POLARISATION \"none\"\nWEIGHTING_FUNCTIONS \"w\"\nFORMAT_VERSION 3\nLGOROWLENGTH 25\n",
         true,
         [](const CGATSFile *f) {
             EXPECT_STREQ(header(f, "ILLUMINANT"), "D65");
             EXPECT_STREQ(header(f, "DESCRIPTOR"), "fd");
             EXPECT_STREQ(header(f, "OBSERVER"), "2");
             EXPECT_STREQ(header(f, "POLARIZATION"), "none");
             EXPECT_STREQ(header(f, "WEIGHTING_FUNCTION"), "w");
             EXPECT_STREQ(header(f, "FORMAT_VERSION"), "3");
             EXPECT_STREQ(header(f, "LGOROWLENGTH"), "25");
             EXPECT_EQ(header(f, "ILLUMINATION_NAME"), nullptr);
         }},
        {"first occurrence of a keyword wins, process colours repeat",
         "CGATS.17\nORIGINATOR \"one\"\nORIGINATOR \"two\"\nPROCESSCOLOR_ID \"1 1 Cyan\"\n"
         "PROCESSCOLOR_ID \"1 2 Magenta\"\n",
         true,
         [](const CGATSFile *f) {
             EXPECT_STREQ(header(f, "ORIGINATOR"), "one");
             EXPECT_EQ(headerCount(f, "ORIGINATOR"), 1);
             EXPECT_EQ(headerCount(f, "PROCESSCOLOR_ID"), 2);
             EXPECT_STREQ(header(f, "PROCESSCOLOR_ID"), "1 2 Magenta");
         }},
        {"custom keyword declared quoted", "CGATS.17\nKEYWORD \"MY_KEY\"\nMY_KEY \"v\"\nMY_KEY \"w\"\n", true,
         [](const CGATSFile *f) {
             EXPECT_STREQ(header(f, "MY_KEY"), "v");
             ASSERT_EQ(f->declaredCount, 1);
             EXPECT_STREQ(nametable_getText(f->declared[0]), "MY_KEY");
         }},
        {"custom keyword declared bare, integer value", "CGATS.17\nKEYWORD MY_NUM\nKEYWORD MY_NUM\nMY_NUM -12\n",
         true,
         [](const CGATSFile *f) {
             EXPECT_STREQ(header(f, "MY_NUM"), "-12");
             EXPECT_EQ(f->declaredCount, 1);
         }},
        {"custom keyword undeclared is dropped", "CGATS.17\nMY_KEY \"v\"\nORIGINATOR \"o\"\n", true,
         [](const CGATSFile *f) {
             EXPECT_EQ(header(f, "MY_KEY"), nullptr);
             EXPECT_STREQ(header(f, "ORIGINATOR"), "o");
         }},
        {"custom keyword with a real", "CGATS.17\nKEYWORD \"MY_KEY\"\nMY_KEY 1.5\n", false, noCheck},
        {"sample id at top level", "CGATS.17\nSAMPLE_ID \"x\"\n", false, noCheck},
        {"SPECTRAL_ and nm columns", table("SAMPLE_ID SPECTRAL_380 nm390 SPECTRAL_400", "A1 0.1 0.2 0.3"), true,
         [](const CGATSFile *f) {
             const CGATSDataSet *s = dataSet(f, 0);
             EXPECT_EQ(columnName(s, 1), "SPECTRAL_380");
             EXPECT_EQ(columnName(s, 2), "nm390");
             EXPECT_EQ(rowText(s, 0), "w:A1 r:0.1 r:0.2 r:0.3");
         }},
        {"bare SPECTRAL_ column rejects values", table("SAMPLE_ID SPECTRAL_", "1 0.5"), false, noCheck},
        {"SAMPLE_NAME values need a declaration", table("SAMPLE_ID SAMPLE_NAME", "1 \"white\""), false, noCheck},
        {"SAMPLE_NAME declared", table("SAMPLE_ID SAMPLE_NAME", "1 \"white\"", 1, "KEYWORD \"SAMPLE_NAME\"\n"),
         true, [](const CGATSFile *f) { EXPECT_EQ(rowText(dataSet(f, 0), 0), "i:1 s:white"); }},
        {"SampleName and Sample_Name need none", table("SampleName Sample_Name", "\"a\" b"), true,
         [](const CGATSFile *f) { EXPECT_EQ(rowText(dataSet(f, 0), 0), "s:a w:b"); }},
        {"real sample id", table("SAMPLE_ID CMYK_C", "1.5 0"), false, noCheck},
        {"real sample id, bare declaration does nothing", table("SAMPLE_ID CMYK_C", "1.5 0", 1, "KEYWORD SAMPLE_ID\n"),
         false, noCheck},
        {"real sample id, quoted declaration",
         table("SAMPLE_ID CMYK_C", "1.5 0", 1, "KEYWORD \"SAMPLE_ID\"\n"), true,
         [](const CGATSFile *f) { EXPECT_EQ(rowText(dataSet(f, 0), 0), "r:1.5 i:0"); }},
        {"STRING column takes only strings", table("SAMPLE_ID STRING", "1 2"), false, noCheck},
        {"keyword kind as a value", table("SAMPLE_ID CMYK_C", "1 CMYK_C"), false, noCheck},
        {"fields counted without NUMBER_OF_FIELDS", table("SAMPLE_ID CMYK_C CMYK_M", "1 2 3"), true,
         [](const CGATSFile *f) { EXPECT_EQ(dataSet(f, 0)->fieldCount, 3); }},
        {"NUMBER_OF_FIELDS above the columns", table(cmy, "1 2 3 4", 1, "NUMBER_OF_FIELDS 5\n"), false, noCheck},
        {"NUMBER_OF_FIELDS below the columns", table(cmy, "1 2 3 4", 1, "NUMBER_OF_FIELDS 3\n"), false, noCheck},
        {"NUMBER_OF_FIELDS zero", table(cmy, "1 2 3 4", 1, "NUMBER_OF_FIELDS 0\n"), false, noCheck},
        {"empty format then data",
         "CGATS.17\nBEGIN_DATA_FORMAT\nEND_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\n1\nEND_DATA\n", false,
         noCheck},
        {"NUMBER_OF_SETS above the rows", table(cmy, "1 2 3 4", 2), false, noCheck},
        {"NUMBER_OF_SETS below the rows", table(cmy, "1 2 3 4\n2 2 3 4", 1), false, noCheck},
        {"NUMBER_OF_SETS zero", table(cmy, "1 2 3 4", 0), false, noCheck},
        {"data before a format", "CGATS.17\nNUMBER_OF_SETS 1\nBEGIN_DATA\n1\nEND_DATA\n", false, noCheck},
        {"process and spot colours renamed",
         "CGATS.17\nPROCESSCOLOR_ID \"3 1 Orange\"\nPROCESSCOLOR_ID \"\t3\t1 \t Deep Green \"\nSPOT_ID \"2 Gold\"\n"
         "BEGIN_DATA_FORMAT\nSAMPLE_ID PC3_1 PC3_2 SPOT_2 SPOT_3\nEND_DATA_FORMAT\n",
         true,
         [](const CGATSFile *f) {
             const CGATSDataSet *s = dataSet(f, 0);
             EXPECT_EQ(columnName(s, 1), "kvt-PC:Deep Green ");  // newest entry first
             EXPECT_EQ(columnName(s, 2), "PC3_2");
             EXPECT_EQ(columnName(s, 3), "kvt-SPOT:Gold");
             EXPECT_EQ(columnName(s, 4), "SPOT_3");
         }},
        {"renamed colours take any value", table("SAMPLE_ID PC1_1 SPOT_1", "A1 2.5 s", 1,
                                                 "PROCESSCOLOR_ID \"1 1 Cyan\"\nSPOT_ID \"1 Gold\"\n"),
         true, [](const CGATSFile *f) { EXPECT_EQ(rowText(dataSet(f, 0), 0), "w:A1 r:2.5 w:s"); }},
        {"a colour column without its entry rejects values", table("SAMPLE_ID PC1_1", "A1 2.5"), false, noCheck},
        {"renaming needs the entry before the format",
         "CGATS.17\nBEGIN_DATA_FORMAT\nPC3_1\nEND_DATA_FORMAT\nPROCESSCOLOR_ID \"3 1 Orange\"\n", true,
         [](const CGATSFile *f) { EXPECT_EQ(columnName(dataSet(f, 0), 0), "PC3_1"); }},
        {"file without END_DATA",
         "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M\nEND_DATA_FORMAT\nNUMBER_OF_SETS 4\nBEGIN_DATA\n"
         "1 10 20\n2 30",
         true,
         [](const CGATSFile *f) {
             // Only the rows the file began are there, not the four declared.
             const CGATSDataSet *s = dataSet(f, 0);
             ASSERT_EQ(s->rowCount, 2);
             EXPECT_EQ(s->filledRows, 1);
             EXPECT_EQ(s->declaredRows, 4);
             EXPECT_EQ(rowText(s, 0), "i:1 i:10 i:20");
             EXPECT_EQ(rowText(s, 1), "i:2 - -");  // 30 ends the file: it may be cut
         }},
        {"file cut inside a number: the value that ends the file stays empty",
         "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M\nEND_DATA_FORMAT\nNUMBER_OF_SETS 3\nBEGIN_DATA\n"
         "1 10 20\n2 30 -42",
         true,
         [](const CGATSFile *f) {
             const CGATSDataSet *s = dataSet(f, 0);
             ASSERT_EQ(s->rowCount, 2);
             EXPECT_EQ(s->filledRows, 1);
             EXPECT_EQ(rowText(s, 1), "i:2 i:30 -");
         }},
        {"file ending after a complete row without END_DATA",
         "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M\nEND_DATA_FORMAT\nNUMBER_OF_SETS 3\nBEGIN_DATA\n"
         "1 10 20\n2 30 -42\n",
         true,
         [](const CGATSFile *f) {
             const CGATSDataSet *s = dataSet(f, 0);
             EXPECT_EQ(s->rowCount, 2);
             EXPECT_EQ(s->filledRows, 2);
             EXPECT_EQ(s->declaredRows, 3);  // two rows of three: cut between rows
             EXPECT_EQ(rowText(s, 1), "i:2 i:30 i:-42");
         }},
        {"a value cut at the very end begins no row",
         "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M\nEND_DATA_FORMAT\nNUMBER_OF_SETS 3\nBEGIN_DATA\n"
         "1 10 20\n2",
         true,
         [](const CGATSFile *f) {
             const CGATSDataSet *s = dataSet(f, 0);
             EXPECT_EQ(s->rowCount, 1);
             EXPECT_EQ(s->filledRows, 1);
         }},
        // Memory follows the file, whatever its header declares: a 145-byte
        // file must not give a hundred million rows.
        {"a huge NUMBER_OF_SETS cut short holds the rows present",
         "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M\nEND_DATA_FORMAT\nNUMBER_OF_SETS 100000000\n"
         "BEGIN_DATA\n1 10 20\n2 30 40\n3 50",
         true,
         [](const CGATSFile *f) {
             const CGATSDataSet *s = dataSet(f, 0);
             EXPECT_EQ(s->rowCount, 3);
             EXPECT_EQ(s->filledRows, 2);
             EXPECT_LE(s->rowCapacity, 256);
             EXPECT_EQ(rowText(s, 2), "i:3 - -");
         }},
        {"the largest NUMBER_OF_SETS cut short holds the rows present",
         "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C\nEND_DATA_FORMAT\nNUMBER_OF_SETS 2147483647\n"
         "BEGIN_DATA\n1 10\n",
         true,
         [](const CGATSFile *f) {
             const CGATSDataSet *s = dataSet(f, 0);
             EXPECT_EQ(s->rowCount, 1);
             EXPECT_LE(s->rowCapacity, 256);
         }},
        {"a second block with the largest NUMBER_OF_SETS overflows the row count",
         table("SAMPLE_ID CMYK_C", "1 2") + "NUMBER_OF_SETS 2147483647\nBEGIN_DATA\n2 3\n", false, noCheck},
        {"a huge NUMBER_OF_SETS ended by END_DATA fails",
         table("SAMPLE_ID CMYK_C", "1 2\n3 4", 100000000), false, noCheck},
        {"the largest NUMBER_OF_FIELDS cut inside its format keeps the names read",
         "CGATS.17\nNUMBER_OF_FIELDS 2147483647\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C", true,
         [](const CGATSFile *f) {
             const CGATSDataSet *s = dataSet(f, 0);
             ASSERT_EQ(s->fieldCount, 2);
             EXPECT_EQ(columnName(s, 1), "CMYK_C");
             EXPECT_EQ(s->rowCount, 0);
         }},
        {"file cut inside its format",
         "CGATS.17\nNUMBER_OF_FIELDS 3\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C", true,
         [](const CGATSFile *f) {
             // The format keeps the two names it holds, not the three declared.
             const CGATSDataSet *s = dataSet(f, 0);
             ASSERT_EQ(s->fieldCount, 2);
             EXPECT_EQ(columnName(s, 1), "CMYK_C");
             EXPECT_EQ(s->rowCount, 0);
         }},
        {"two formats, a format without data dropped",
         "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C\nEND_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\n1 2\n"
         "END_DATA\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_M\nEND_DATA_FORMAT\n"
         "BEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_Y\nEND_DATA_FORMAT\nNUMBER_OF_SETS 2\nBEGIN_DATA\n1 3 2 4\nEND_DATA\n",
         true,
         [](const CGATSFile *f) {
             ASSERT_EQ(dataSetCount(f), 2);
             EXPECT_EQ(columnName(dataSet(f, 0), 1), "CMYK_C");
             EXPECT_EQ(rowText(dataSet(f, 0), 0), "i:1 i:2");
             EXPECT_EQ(columnName(dataSet(f, 1), 1), "CMYK_Y");
             EXPECT_EQ(dataSet(f, 1)->rowCount, 2);
             EXPECT_EQ(rowText(dataSet(f, 1), 1), "i:2 i:4");
         }},
        {"two data blocks add rows to one data set",
         table("SAMPLE_ID CMYK_C", "1 2") + "NUMBER_OF_SETS 1\nBEGIN_DATA\n2 3\nEND_DATA\n", true,
         [](const CGATSFile *f) {
             ASSERT_EQ(dataSetCount(f), 1);
             EXPECT_EQ(dataSet(f, 0)->rowCount, 2);
             EXPECT_EQ(dataSet(f, 0)->filledRows, 2);
             EXPECT_EQ(dataSet(f, 0)->declaredRows, 2);
             EXPECT_EQ(rowText(dataSet(f, 0), 1), "i:2 i:3");
         }},
        {"later format must keep the counted columns",
         table("SAMPLE_ID CMYK_C", "1 2") + "BEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M\nEND_DATA_FORMAT\n", false,
         noCheck},
        {"more than 256 columns without NUMBER_OF_FIELDS",
         [] {
             std::string cols;
             for (int i = 0; i < 257; ++i)
                 cols += " CMYK_C";
             return "CGATS.17\nBEGIN_DATA_FORMAT\n" + cols + "\nEND_DATA_FORMAT\n";
         }(),
         false, noCheck},
        {"comments inside the data", table(cmy, "1 2 # first\n3 4 # second"), true,
         [](const CGATSFile *f) { EXPECT_EQ(rowText(dataSet(f, 0), 0), "i:1 i:2 i:3 i:4"); }},
    };
}

class CgatsReadCases : public ::testing::TestWithParam<size_t> {};

TEST_P(CgatsReadCases, AcceptsAndBuildsAsExpected)
{
    const ReadCase c = readCases()[GetParam()];
    SCOPED_TRACE(c.name);
    FilePtr file = readText(c.text);
    ASSERT_EQ(file != nullptr, c.accepted);
    if (file)
        c.check(file.get());
}

// The same text read from memory builds the same file, and a copy of it
// holds everything it holds, with nothing shared: no header text, row or
// string cell of the copy is the original's, and the copy stays whole once
// the original is freed.
TEST_P(CgatsReadCases, FromMemoryAndCopiedAlike)
{
    const ReadCase c = readCases()[GetParam()];
    SCOPED_TRACE(c.name);
    FilePtr fromFile = readText(c.text);
    FilePtr fromMemory(cgats_readBuffer(c.text.data(), c.text.size()));
    ASSERT_EQ(dump(fromMemory.get()), dump(fromFile.get()));
    if (!fromMemory)
        return;
    CGATSFile *original = fromMemory.release();
    FilePtr copy(cgats_copyFile(original));
    ASSERT_NE(copy, nullptr);
    // Texts are copies, not the original's pointers.
    for (const CGATSKeyword *a = original->header, *b = copy->header; a && b; a = a->next, b = b->next)
        EXPECT_NE(a->value, b->value);
    for (const CGATSDataSet *a = original->dataSets, *b = copy->dataSets; a && b; a = a->next, b = b->next) {
        EXPECT_TRUE(a->fields == nullptr || a->fields != b->fields);
        for (int r = 0; a->rows && r < a->filledRows; ++r) {
            EXPECT_NE(a->rows[r], b->rows[r]);
            for (int k = 0; k < a->fieldCount; ++k) {
                if (a->rows[r][k].type == IT8_STRING) {
                    EXPECT_NE(a->rows[r][k].value.text, b->rows[r][k].value.text);
                }
            }
        }
    }
    cgats_freeFile(&original);
    EXPECT_EQ(dump(copy.get()), dump(fromFile.get()));
    c.check(copy.get());
}

INSTANTIATE_TEST_SUITE_P(Table, CgatsReadCases, ::testing::Range<size_t>(0, readCases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             std::string n = readCases()[info.param].name;
                             for (char &ch : n)
                                 if (!isalnum((unsigned char)ch))
                                     ch = '_';
                             return std::to_string(info.param) + "_" + n;
                         });

// The white and flags a data set takes from the header as it stands at its format.
struct IlluminantCase {
    const char *head;
    float x, z;
    int emissive;
};

TEST(CgatsDataSetWhite, WhiteOfTheDataSet)
{
    const IlluminantCase cases[] = {
        {"", 0.9642f, 0.8249f, 0},
        {"ILLUMINANT \"D65\"\n", 0.9504f, 1.0889f, 0},
        {"MEASUREMENT_SOURCE \"Illumination=D65\"\n", 0.9504f, 1.0889f, 0},
        {"ILLUMINANT \"6500K\"\n", 0.9504f, 1.0889f, 0},
        {"ILLUMINANT \"5500\"\n", 0.9568f, 0.9214f, 0},
        {"ILLUMINANT \"D93\"\n", 0.9642f, 0.8249f, 0},
        {"ILLUMINANT \"D75\"\n", 0.9496f, 1.2261f, 0},
        {"ILLUMINANT \"A\"\n", 1.0985f, 0.3558f, 0},
        {"ILLUMINANT \"F11\"\n", 1.00966f, 0.6437f, 0},
        {"ILLUMINANT \"F7\"\n", 0.95044f, 1.08755f, 0},
        {"ILLUMINANT \"AB\"\n", 0.9642f, 0.8249f, 0},
        {"MEASUREMENT_SOURCE \"Mode=Emissive Illumination=C\"\n", 0.9807f, 1.1823f, 1},
        {"ILLUMINANT \"E\"\nMEASUREMENT_SOURCE \"Illumination=A\"\n", 1.0f, 1.0f, 0},
        {"ILLUMINANT \" D65\"\n", 0.9642f, 0.8249f, 0},
    };
    for (const IlluminantCase &c : cases) {
        SCOPED_TRACE(c.head);
        FilePtr f = readText(table("SAMPLE_ID CMYK_C", "1 2", 1, c.head));
        ASSERT_NE(f, nullptr);
        const CGATSDataSet *s = dataSet(f.get(), 0);
        EXPECT_FLOAT_EQ(s->whiteX, c.x);
        EXPECT_FLOAT_EQ(s->whiteY, 1.0f);
        EXPECT_FLOAT_EQ(s->whiteZ, c.z);
        EXPECT_EQ(s->emissive, c.emissive);
    }
}

TEST(CgatsDataSetWhite, InstrumentFlagAtTheFormat)
{
    FilePtr f = readText("CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID\nEND_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\n1\n"
                         "END_DATA\nINSTRUMENTATION \"GretagMacbeth Spectrolino\"\nBEGIN_DATA_FORMAT\nSAMPLE_ID\n"
                         "END_DATA_FORMAT\nBEGIN_DATA\n1\nEND_DATA\n");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dataSet(f.get(), 0)->instrumentFlag, 0);
    EXPECT_EQ(dataSet(f.get(), 1)->instrumentFlag, 1);
}

TEST(CgatsNumbers, IndependentOfTheLocale)
{
    // Under a locale whose decimal separator is a comma, "2.25" must not stop
    // at the point and "1,5" must still read as 1.5; the same under "C".
    locale_t comma = quillarDecimalCommaLocale();
    ASSERT_NE(comma, (locale_t)0) << "no decimal-comma locale available or generable";
    const char *probeFormat = "%4.2f";
    std::string underComma, underC, probe;
    std::thread worker([&] {
        uselocale(comma);
        char text[16];
        snprintf(text, sizeof text, probeFormat, 1.5);
        probe = text;
        FilePtr f = readText(table("SAMPLE_ID CMYK_C CMYK_M", "1 1,5 2.25"));
        uselocale(LC_GLOBAL_LOCALE); // the values are printed under "C"
        if (f)
            underComma = rowText(dataSet(f.get(), 0), 0);
    });
    worker.join();
    EXPECT_EQ(probe, "1,50") << "the test locale does not use a decimal comma";
    EXPECT_EQ(underComma, "i:1 r:1.5 r:2.25");
    FilePtr f = readText(table("SAMPLE_ID CMYK_C CMYK_M", "1 1,5 2.25"));
    ASSERT_NE(f, nullptr);
    underC = rowText(dataSet(f.get(), 0), 0);
    EXPECT_EQ(underC, "i:1 r:1.5 r:2.25");
}

TEST(CgatsRead, MissingFileGivesNull)
{
    EXPECT_EQ(cgats_readFile("/nonexistent/quillar/none.ti3", 1), nullptr);
    EXPECT_EQ(cgats_readFile(nullptr, 0), nullptr);
}

// A named pipe would block the read for ever and /dev/zero never end it:
// only regular files are read, and each in a child with a deadline, so that
// a regression fails here instead of hanging or filling the memory.
TEST(CgatsRead, OnlyRegularFilesAreRead)
{
    const std::string folder = tempPath("special");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string fifo = folder + "/pipe.ti3";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = folder + "/zero.ti3";
    ASSERT_EQ(symlink("/dev/zero", link.c_str()), 0);
    for (const std::string &path : {fifo, std::string("/dev/zero"), link, folder}) {
        SCOPED_TRACE(path);
        const int code = quillarRunInBoundedChild([&] {
            const long before = quillarPeakMemoryKb();
            CGATSFile *file = cgats_readFile(path.c_str(), 1);
            const bool refused = file == nullptr;
            cgats_freeFile(&file);
            return refused && quillarPeakMemoryKb() - before < 64 * 1024 ? 0 : 1;
        });
        EXPECT_EQ(code, 0) << "-1: the read waited or ran out of time; 1: it read or grew";
    }
    unlink(link.c_str());
    unlink(fifo.c_str());
    rmdir(folder.c_str());
}

TEST(CgatsMerge, HeadersDeclaredNamesAndDataSets)
{
    FilePtr a = readText(table("SAMPLE_ID CMYK_C", "1 2", 1,
                               "ORIGINATOR \"first\"\nKEYWORD \"A_KEY\"\nKEYWORD \"BOTH\"\n"
                               "PROCESSCOLOR_ID \"1 1 Cyan\"\nPROCESSCOLOR_ID \"1 2 Magenta\"\n"));
    FilePtr b = readText(table("SAMPLE_ID RGB_R", "7 8", 1,
                               "ORIGINATOR \"second\"\nDESCRIPTOR \"only b\"\nKEYWORD \"BOTH\"\nKEYWORD \"B_KEY\"\n"
                               "SPOT_ID \"1 Gold\"\nSPOT_ID \"2 Silver\"\n"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    CGATSFile *pa = a.release();
    CGATSFile *pb = b.release();
    FilePtr m(cgats_mergeFiles(&pa, &pb));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(pa, nullptr);
    EXPECT_EQ(pb, nullptr);
    EXPECT_STREQ(header(m.get(), "ORIGINATOR"), "first");
    EXPECT_STREQ(header(m.get(), "DESCRIPTOR"), "only b");
    EXPECT_EQ(headerCount(m.get(), "ORIGINATOR"), 1);
    EXPECT_EQ(headerCount(m.get(), "PROCESSCOLOR_ID"), 1);
    EXPECT_STREQ(header(m.get(), "PROCESSCOLOR_ID"), "1 2 Magenta");
    EXPECT_EQ(headerCount(m.get(), "SPOT_ID"), 1);
    EXPECT_STREQ(header(m.get(), "SPOT_ID"), "2 Silver");
    ASSERT_EQ(m->declaredCount, 3);
    EXPECT_STREQ(nametable_getText(m->declared[0]), "A_KEY");
    EXPECT_STREQ(nametable_getText(m->declared[1]), "BOTH");
    EXPECT_STREQ(nametable_getText(m->declared[2]), "B_KEY");
    ASSERT_EQ(dataSetCount(m.get()), 2);
    EXPECT_EQ(rowText(dataSet(m.get(), 0), 0), "i:1 i:2");
    EXPECT_EQ(rowText(dataSet(m.get(), 1), 0), "i:7 i:8");
}

TEST(CgatsMerge, OneOrNoFile)
{
    FilePtr a = readText(table("SAMPLE_ID CMYK_C", "1 2"));
    CGATSFile *pa = a.release();
    CGATSFile *none = nullptr;
    CGATSFile *keep = pa;
    FilePtr m(cgats_mergeFiles(&none, &pa));
    EXPECT_EQ(m.get(), keep);
    EXPECT_EQ(pa, nullptr);
    CGATSFile *n1 = nullptr, *n2 = nullptr;
    EXPECT_EQ(cgats_mergeFiles(&n1, &n2), nullptr);
}

TEST(CgatsCopy, NullAndNoBytes)
{
    EXPECT_EQ(cgats_copyFile(nullptr), nullptr);
    EXPECT_EQ(cgats_readBuffer(nullptr, 3), nullptr);
    // No bytes read like an empty file.
    FilePtr none(cgats_readBuffer(nullptr, 0));
    EXPECT_EQ(dump(none.get()), dump(readText("").get()));
}

TEST(CgatsFree, NullIsNoError)
{
    cgats_freeFile(nullptr);
    CGATSFile *none = nullptr;
    cgats_freeFile(&none);
    EXPECT_EQ(cgats_findKeyword(nullptr, 1), nullptr);
    EXPECT_EQ(cgats_getKeywordValue(nullptr, "ORIGINATOR"), nullptr);
}

}  // namespace
