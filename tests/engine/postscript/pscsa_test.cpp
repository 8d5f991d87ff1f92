// Colour-space arrays of three- and four-channel profiles: the shared text
// pieces, the matrix/TRC, lut8, lut16 and PDF-based Lab forms, the black
// point, refusals that leave the sink untouched, and Ghostscript as the
// interpreter that must load the arrays and evaluate them like the engine.

#include <dirent.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/colour/curves.h"
#include "engine/colour/lut.h"
#include "engine/colour/profilelut.h"
#include "engine/conversions/profconv.h"
#include "engine/icc/icc.h"
#include "engine/postscript/pscsa.h"
#include "engine/postscript/pslutab.h"
#include "tests/engine/postscript/ps_test_util.h"

namespace {

const char *const kSrgb = "/usr/share/color/icc/ghostscript/srgb.icc";

constexpr uint32_t sig(char a, char b, char c, char d)
{
    return (uint32_t)(uint8_t)a << 24 | (uint32_t)(uint8_t)b << 16 | (uint32_t)(uint8_t)c << 8 |
           (uint32_t)(uint8_t)d;
}

struct Written {
    int rc;
    std::string text;
};

// Runs a writer into a fresh memory sink.
Written writeArray(ICCProfile *profile, int intent, bool defg)
{
    OutSink *sink = OutSinkCreate(NULL, 0);
    Written w;
    w.rc = defg ? ICC_WriteCIEBasedDEFG(profile, intent, sink)
                : ICC_WriteCIEBasedABCorCIEBasedDEF(profile, intent, sink);
    w.text = psTestSinkText(sink);
    OutSinkDestroy(&sink);
    return w;
}

Written writeFile(const std::string &path, int intent, bool defg)
{
    ICCProfile *profile = ICC_Open(path.c_str());
    if (profile == NULL)
        return {-1000, ""};
    Written w = writeArray(profile, intent, defg);
    ICC_Close(&profile);
    return w;
}

std::string blackPointLine(const std::string &text)
{
    size_t at = text.find(" /BlackPoint [");
    return at == std::string::npos ? std::string() : text.substr(at, text.find(']', at) - at + 1);
}

// --- Shared pieces ------------------------------------------------------------

TEST(PSPieces, TableStringsHoldBytesEscapedInAnyPieceSize)
{
    OutSink *sink = OutSinkCreate(NULL, 0);
    const uint16_t values[3] = {0x0102, 0x0A28, 0x295C};
    EXPECT_EQ(icc_PSWriteTable16(sink, values, 3), 0);
    EXPECT_EQ(psTestSinkText(sink), std::string("\x01\x02\\012\\(\\)\\\\"));
    OutSinkDestroy(&sink);

    sink = OutSinkCreate(NULL, 0);
    EXPECT_EQ(icc_PSWriteTable8(sink, values, 3), 0);
    EXPECT_EQ(psTestSinkText(sink), std::string("\x01\\012\\)"));
    EXPECT_EQ(icc_PSWriteTable16(sink, values, 0), 0);
    EXPECT_EQ(icc_PSWriteTable8(sink, values, -4), 0);
    EXPECT_EQ(OutSinkGetSize(sink), 7);
    OutSinkDestroy(&sink);

    // 600 values cross the 256-value pieces; the text is one run of bytes.
    std::vector<uint16_t> ramp(600);
    for (size_t k = 0; k < ramp.size(); k++)
        ramp[k] = (uint16_t)(0x4141 + (k % 20) * 0x0101);
    sink = OutSinkCreate(NULL, 0);
    icc_PSWriteTable16(sink, ramp.data(), (int)ramp.size());
    std::string text = psTestSinkText(sink);
    ASSERT_EQ(text.size(), 1200u);
    for (size_t k = 0; k < ramp.size(); k++) {
        ASSERT_EQ((uint8_t)text[2 * k], ramp[k] >> 8);
        ASSERT_EQ((uint8_t)text[2 * k + 1], ramp[k] & 0xFF);
    }
    OutSinkDestroy(&sink);
}

TEST(PSPieces, TableEntryByteForm)
{
    struct Case {
        uint16_t lab[3];
        uint8_t bytes[3];
    } cases[] = {
        {{65152, 32767, 32768}, {255, 128, 128}},
        {{65151, 33023, 0}, {254, 128, 0}},
        {{65280, 32640, 65535}, {255, 128, 255}},
        {{0, 32639, 32895}, {0, 127, 128}},
        {{255, 127, 128}, {0, 0, 1}},
    };
    for (const Case &c : cases) {
        uint8_t out[3];
        icc_PSLab16ToTableBytes(c.lab, out);
        EXPECT_EQ(out[0], c.bytes[0]) << c.lab[0];
        EXPECT_EQ(out[1], c.bytes[1]) << c.lab[1];
        EXPECT_EQ(out[2], c.bytes[2]) << c.lab[2];
    }
}

TEST(PSPieces, NodeValues)
{
    EXPECT_EQ(icc_PSNodeValue(0, 17), 0);
    EXPECT_EQ(icc_PSNodeValue(1, 17), 4096);
    EXPECT_EQ(icc_PSNodeValue(8, 17), 32768);
    EXPECT_EQ(icc_PSNodeValue(16, 17), 65535);
    EXPECT_EQ(icc_PSNodeValue(1, 3), 32768);
    EXPECT_EQ(icc_PSNodeValue(1, 2), 65535);
    EXPECT_EQ(icc_PSNodeValue(0, 1), 0);
}

TEST(PSPieces, PrintfUsesCNumbersAndLongTexts)
{
    OutSink *sink = OutSinkCreate(NULL, 0);
    EXPECT_EQ(icc_PSPrintf(sink, "%6.5f|%7.4f|%.2f", 2.199219, -0.836, 0.5), 20);
    std::string longText(3000, 'x');
    EXPECT_EQ(icc_PSPrintf(sink, "%s", longText.c_str()), 3000);
    EXPECT_EQ(psTestSinkText(sink), "2.19922|-0.8360|0.50" + longText);
    OutSinkDestroy(&sink);
}

// --- Golden text -----------------------------------------------------------------

TEST(PSColourSpace, GoldenColourSpaceOfSrgb)
{
    std::string golden = psTestReadFile(kFixtures + "srgb_csa.golden");
    ASSERT_FALSE(golden.empty());
    Written w = writeFile(kSrgb, 0, false);
    ASSERT_EQ(w.rc, 0);
    EXPECT_EQ(w.text, golden);
    // The intent changes nothing for a matrix/TRC profile: no BlackPoint.
    EXPECT_EQ(writeFile(kSrgb, 3, false).text, golden);
}

// --- Matrix/TRC --------------------------------------------------------------------

std::vector<uint8_t> curvTag(const std::vector<uint16_t> &entries)
{
    std::vector<uint8_t> v;
    psTestAppend32(v, sig('c', 'u', 'r', 'v'));
    psTestAppend32(v, 0);
    psTestAppend32(v, (uint32_t)entries.size());
    for (uint16_t e : entries)
        psTestAppend16(v, e);
    return v;
}

std::vector<uint8_t> paraTag(int type, const std::vector<double> &params)
{
    std::vector<uint8_t> v;
    psTestAppend32(v, sig('p', 'a', 'r', 'a'));
    psTestAppend32(v, 0);
    psTestAppend16(v, (uint16_t)type);
    psTestAppend16(v, 0);
    for (double p : params)
        psTestAppend32(v, (uint32_t)(int32_t)lround(p * 65536.0));
    return v;
}

Written matrixProfileArray(const std::vector<uint8_t> &trc)
{
    std::vector<uint8_t> image = psTestBuildProfile(
        sig('m', 'n', 't', 'r'), sig('R', 'G', 'B', ' '), sig('X', 'Y', 'Z', ' '), 0x02100000,
        {{sig('w', 't', 'p', 't'), psTestXYZTag(0.9642, 1.0, 0.8249)},
         {sig('r', 'X', 'Y', 'Z'), psTestXYZTag(0.4, 0.2, 0.05)},
         {sig('g', 'X', 'Y', 'Z'), psTestXYZTag(0.4, 0.7, 0.1)},
         {sig('b', 'X', 'Y', 'Z'), psTestXYZTag(0.1642, 0.1, 0.6749)},
         {sig('r', 'T', 'R', 'C'), trc},
         {sig('g', 'T', 'R', 'C'), trc},
         {sig('b', 'T', 'R', 'C'), trc}});
    ICCProfile *profile = ICC_OpenBufferSized(image.data(), (uint32_t)image.size());
    if (profile == NULL)
        return {-1000, ""};
    Written w = writeArray(profile, 1, false);
    ICC_Close(&profile);
    return w;
}

TEST(PSColourSpace, MatrixTRCToneCurveProcedures)
{
    const std::vector<double> p = {2.5, 0.5, 0.25, 0.125, 0.0625, 0.75, 0.375};
    struct Case {
        std::vector<uint8_t> trc;
        std::string procedure;
    } cases[] = {
        {curvTag({563}), "{2.19922 exp} bind "},
        {curvTag({}), "{} "},
        {paraTag(0, {2.5}), "{2.50000 exp} bind "},
        {paraTag(1, {2.5, 0.5, 0.25}),
         "{0.50000 0.0 eq {true}{dup 0.25000 neg 0.50000 div ge} ifelse "
         "{0.50000 mul 0.25000 add 2.50000 exp}{pop 0.0} ifelse} bind "},
        {paraTag(2, {2.5, 0.5, 0.25, 0.125}),
         "{0.50000 0.0 eq {true}{dup 0.25000 neg 0.50000 div ge} ifelse "
         "{0.50000 mul 0.25000 add 2.50000 exp 0.12500 add}{pop 0.12500} ifelse} bind "},
        {paraTag(3, {2.5, 0.5, 0.25, 0.125, 0.0625}),
         "{dup 0.06250 ge {0.50000 mul 0.25000 add 2.50000 exp}{0.12500 mul} ifelse} bind "},
        {paraTag(4, p),
         "{dup 0.06250 ge {0.50000 mul 0.25000 add 2.50000 exp 0.75000 add}"
         "{0.12500 mul 0.37500 add} ifelse} bind "},
    };
    // The colorants are already white-balanced to D50, so the adapted matrix
    // is the colorant matrix up to float noise; it is listed column by column.
    const double columns[9] = {0.4, 0.2, 0.05, 0.4, 0.7, 0.1, 0.1642, 0.1, 0.6749};
    for (const Case &c : cases) {
        Written w = matrixProfileArray(c.trc);
        ASSERT_EQ(w.rc, 0) << c.procedure;
        const std::string head = "[/CIEBasedABC <<\n /DecodeLMN [ " + c.procedure + c.procedure +
                                 c.procedure + "]\n /MatrixLMN [ ";
        const std::string tail = " ]\n /WhitePoint [0.9642 1.0000 0.8249]\n>>]";
        ASSERT_EQ(w.text.rfind(head, 0), 0u) << w.text;
        ASSERT_GT(w.text.size(), head.size() + tail.size());
        EXPECT_EQ(w.text.substr(w.text.size() - tail.size()), tail);
        std::string numbers = w.text.substr(head.size(), w.text.size() - head.size() - tail.size());
        const char *at = numbers.c_str();
        for (int k = 0; k < 9; k++) {
            char *end;
            double v = strtod(at, &end);
            ASSERT_NE(end, at);
            EXPECT_NEAR(v, columns[k], 2e-5) << k;
            EXPECT_EQ(end - at, k == 0 ? 7 : 8) << "%6.5f fields";
            at = end;
        }
    }
}

TEST(PSColourSpace, MatrixTRCTableCurveAndUnknownFunctionType)
{
    Written w = matrixProfileArray(curvTag({0, 0x0A0A, 65535}));
    ASSERT_EQ(w.rc, 0);
    static const char kTable[] =
        "{dup dup 0.0 ge exch 1.0 le and {2 mul\n(\0\0\\012\\012\xFF\xFF"
        ")\n   exch dup floor dup 2 index exch sub 4 1 roll cvi 2 mul dup 3 index";
    const std::string table(kTable, sizeof kTable - 1);
    EXPECT_NE(w.text.find(table), std::string::npos);
    EXPECT_NE(w.text.find("1 exch sub mul add 65535 div} if} bind\n{dup"), std::string::npos);

    // A function type the writer does not know: identity, array completed.
    // (The conversion may refuse the curve before the writer sees it.)
    w = matrixProfileArray(paraTag(7, {2.5}));
    if (w.rc == 0)
        EXPECT_EQ(w.text.rfind("[/CIEBasedABC <<\n /DecodeLMN [ {} {} {} ]\n", 0), 0u);
    else
        EXPECT_TRUE(w.text.empty());
}

// --- PDF-based Lab ------------------------------------------------------------------

TEST(PSColourSpace, PdfBasedLab)
{
    ICCProfile *profile = (ICCProfile *)calloc(1, sizeof(ICCProfile));
    ICCPdfLab *lab = (ICCPdfLab *)calloc(1, sizeof(ICCPdfLab));
    ASSERT_TRUE(profile != NULL && lab != NULL);
    *lab = {{0.9505f, 1.0f, 1.089f}, {0, 0, 0}, {0, 65280, 7168, 58368}};
    profile->pdfLab = lab;
    Written w = writeArray(profile, 0, false);
    EXPECT_EQ(w.rc, 0);
    EXPECT_EQ(w.text,
              "[ /CIEBasedABC\n<< /RangeABC [0 100  -128.00 127.00  -100.00 100.00 ]\n"
              "/DecodeABC [ {16 add 116 div} bind {500 div} bind {200 div} bind ]\n"
              "/MatrixABC [1 1 1 1 0 0 0 0 -1]\n"
              "/DecodeLMN [ { dup 6 29 div ge {dup dup mul mul} {4 29 div sub 108 841 div mul}\n"
              "               ifelse 0.9505 mul } bind\n"
              "             { dup 6 29 div ge {dup dup mul mul} {4 29 div sub 108 841 div mul}\n"
              "               ifelse 1.0000 mul } bind\n"
              "             { dup 6 29 div ge {dup dup mul mul} {4 29 div sub 108 841 div mul}\n"
              "               ifelse 1.0890 mul } bind\n"
              "           ]\n"
              " /WhitePoint [ 0.9505 1.0000 1.0890 ] >> ] setcolorspace\n");
    // It has no four-channel table.
    EXPECT_EQ(writeArray(profile, 0, true).rc, -1);
    ICC_Close(&profile);
}

// --- lut8 / lut16 -------------------------------------------------------------------------

TEST(PSColourSpace, Lut8DEFWithIdentityTables)
{
    Written w = writeFile(kFixtures + "rgb_lut8_lab.icc", 0, false);
    ASSERT_EQ(w.rc, 0);
    EXPECT_EQ(w.text.rfind("[/CIEBasedDEF <<\n /DecodeDEF\n [\n   {}\n   {}\n   {}\n ]\n"
                           " /Table [ 17 17 17 [\n(",
                           0),
              0u);
    size_t tableEnd = w.text.find("] ]\n /RangeABC [0 255 0 255 0 255]\n /DecodeABC\n [\n"
                                  "   {2.55 div 16 add 116 div} bind\n"
                                  "   {128 sub 500 div} bind\n"
                                  "   {128 sub 200 div} bind\n ]\n"
                                  " /MatrixABC [1 1 1 1 0 0 0 0 -1]\n");
    ASSERT_NE(tableEnd, std::string::npos);
    std::vector<size_t> strings = psTestStringLengths(w.text, "(", 0, tableEnd);
    EXPECT_EQ(strings, std::vector<size_t>(17, 17 * 17 * 3));
    const std::string ending =
        " ]\n /WhitePoint [0.9642 1.0000 0.8249]\n /BlackPoint [0.00000 0.00000 0.00000]\n>>]";
    ASSERT_GT(w.text.size(), ending.size());
    EXPECT_EQ(w.text.substr(w.text.size() - ending.size()), ending);
}

TEST(PSColourSpace, Lut16RangesFollowThePCS)
{
    Written lab = writeFile(kFixtures + "rgb_lut16_lab.icc", 1, false);
    ASSERT_EQ(lab.rc, 0);
    // Two output entries: the Lab decoding looks up tables of two bytes.
    static const char kDecode[] = "] ]\n /RangeABC [0 1 0 1 0 1]\n /DecodeABC\n [\n   {\n(\0\xFF"
                                  ")\n   exch dup floor";
    const std::string decode(kDecode, sizeof kDecode - 1);
    EXPECT_NE(lab.text.find(decode), std::string::npos);
    EXPECT_NE(lab.text.find(" /DecodeDEF\n [\n   {255 mul\n("), std::string::npos);
    Written xyz = writeFile(kFixtures + "rgb_lut16_xyz.icc", 1, false);
    ASSERT_EQ(xyz.rc, 0);
    EXPECT_NE(xyz.text.find("] ]\n /RangeABC [0 255 0 255 0 255]\n /DecodeABC\n [\n"
                            "   {2.55 div 16 add 116 div} bind\n   {128 sub 500 div} bind\n"
                            "   {128 sub 200 div} bind\n ]\n"),
              std::string::npos);
}

TEST(PSColourSpace, BlackPointFollowsTheAbsoluteIntent)
{
    const std::string white = " /BlackPoint [0.95050 1.00000 1.08910]";
    const std::string zero = " /BlackPoint [0.00000 0.00000 0.00000]";
    struct Case {
        const char *file;
        int intent;
        bool defg;
        std::string blackPoint;
    } cases[] = {
        {"rgb_lut16_lab.icc", 3, false, white},  // A2B1 exists
        {"rgb_lut16_lab.icc", 1, false, zero},
        {"rgb_lut8_lab.icc", 3, false, white},
        {"rgb_lut16_xyz.icc", 3, false, zero},   // falls back to A2B0 and intent 0
        {"cmyk_lut8_lab.icc", 3, true, white},
        {"cmyk_lut8_lab.icc", 2, true, zero},
        {"cmyk_mab_clut_xyz.icc", 3, true, white}, // only A2B0: DEFG keeps the white
        {"rgb_mab_clut_xyz.icc", 3, false, zero},  // 'mAB ' from the three-channel writer
    };
    for (const Case &c : cases) {
        Written w = writeFile(kFixtures + c.file, c.intent, c.defg);
        ASSERT_EQ(w.rc, 0) << c.file;
        EXPECT_EQ(blackPointLine(w.text), c.blackPoint) << c.file << " intent " << c.intent;
    }
}

TEST(PSColourSpace, Lut8DEFGForm)
{
    Written w = writeFile(kFixtures + "cmyk_lut8_lab.icc", 0, true);
    ASSERT_EQ(w.rc, 0);
    EXPECT_EQ(w.text.rfind("[/CIEBasedDEFG <<\n /DecodeDEFG\n [\n   {}\n   {}\n   {}\n"
                           "   {255 mul\n(",
                           0),
              0u);
    size_t table = w.text.find(" /Table [ 9 9 9 9 [\n[(");
    size_t tableEnd = w.text.find("]\n] ]\n /RangeABC [0 255 0 255 0 255]\n /DecodeABC\n [\n"
                                  "   {2.55 div\n   dup 100 gt {pop 100}{dup 0 lt {pop 0} if} "
                                  "ifelse\n   16 add 116 div} bind\n");
    ASSERT_NE(table, std::string::npos);
    ASSERT_NE(tableEnd, std::string::npos);
    EXPECT_EQ(psTestStringLengths(w.text, "(", table, tableEnd),
              std::vector<size_t>(81, 9 * 9 * 3));
    EXPECT_EQ(w.text.back(), '\n');
    EXPECT_EQ(w.text.substr(w.text.size() - 5), "\n>>]\n");
}

// A lut16 tag read straight from the stored profile (big-endian), apart
// from the engine's tag loader.
struct StoredLut16 {
    bool pcsIsLab = false;
    int inputs = 0, outputs = 0, points = 0, inEntries = 0, outEntries = 0;
    std::vector<uint16_t> inTables, grid, outTables;
};

bool readStoredLut16(const std::string &path, uint32_t tagSig, StoredLut16 *lut)
{
    const std::string b = psTestReadFile(path);
    auto u8 = [&](size_t at) { return at < b.size() ? (uint32_t)(uint8_t)b[at] : 0u; };
    auto u16 = [&](size_t at) { return u8(at) << 8 | u8(at + 1); };
    auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
    if (b.size() < 132)
        return false;
    lut->pcsIsLab = u32(20) == sig('L', 'a', 'b', ' ');
    for (uint32_t i = 0, count = u32(128); i < count; i++) {
        size_t entry = 132 + 12 * (size_t)i;
        if (u32(entry) != tagSig)
            continue;
        size_t at = u32(entry + 4);
        if (u32(at) != sig('m', 'f', 't', '2'))
            return false;
        lut->inputs = (int)u8(at + 8);
        lut->outputs = (int)u8(at + 9);
        lut->points = (int)u8(at + 10);
        lut->inEntries = (int)u16(at + 48);
        lut->outEntries = (int)u16(at + 50);
        size_t nodes = 1;
        for (int k = 0; k < lut->inputs; k++)
            nodes *= (size_t)lut->points;
        size_t pos = at + 52;
        auto take = [&](std::vector<uint16_t> &v, size_t n) {
            for (size_t k = 0; k < n; k++, pos += 2)
                v.push_back((uint16_t)u16(pos));
        };
        take(lut->inTables, (size_t)lut->inputs * lut->inEntries);
        take(lut->grid, nodes * lut->outputs);
        take(lut->outTables, (size_t)lut->outputs * lut->outEntries);
        return pos <= b.size();
    }
    return false;
}

std::string bigEndianBytes(const uint16_t *values, int count)
{
    std::string bytes;
    for (int k = 0; k < count; k++) {
        bytes.push_back((char)(values[k] >> 8));
        bytes.push_back((char)(values[k] & 0xFF));
    }
    return bytes;
}

// Table bytes of a version 2 Lab triple: L 255 above 65151, else its high
// byte; a and b rounded to their high byte (128 added below 32768 only).
void labTableBytes(const double lab16[3], uint8_t out[3])
{
    uint32_t L = (uint32_t)lab16[0], a = (uint32_t)lab16[1], b = (uint32_t)lab16[2];
    out[0] = (uint8_t)(L > 65151 ? 255 : L >> 8);
    out[1] = (uint8_t)((a < 32768 ? a + 128 : a) >> 8);
    out[2] = (uint8_t)((b < 32768 ? b + 128 : b) >> 8);
}

// An XYZ grid triple as Lab table bytes, in double precision: each value
// through its output table (linear interpolation), then CIELAB of the
// u1Fixed15 XYZ against D50, in the version 2 encoding.
void xyzTableBytes(const StoredLut16 &lut, const uint16_t *xyz, uint8_t out[3])
{
    const double white[3] = {31595, 32768, 27030};
    double f[3];
    for (int c = 0; c < 3; c++) {
        const uint16_t *table = &lut.outTables[(size_t)c * lut.outEntries];
        double x = xyz[c] * (lut.outEntries - 1) / 65535.0;
        int lo = std::min((int)x, lut.outEntries - 2);
        double v = table[lo] + (table[lo + 1] - table[lo]) * (x - lo);
        double t = v / white[c];
        f[c] = t > 0.008856 ? cbrt(t) : 7.787 * t + 16.0 / 116.0;
    }
    double lab16[3] = {std::min(65280.0, std::max(0.0, floor((116 * f[1] - 16) * 652.8 + 0.5))),
                       std::min(65535.0, std::max(0.0, floor((500 * (f[0] - f[1]) + 128) * 256 + 0.5))),
                       std::min(65535.0, std::max(0.0, floor((200 * (f[1] - f[2]) + 128) * 256 + 0.5)))};
    labTableBytes(lab16, out);
}

// The lut16 CIEBasedDEFG array carries the tag's tables: the input tables
// as 16-bit strings in DecodeDEFG; the grid as one string per value of the
// first two inputs (first input slowest), each entry as three Lab bytes (an
// XYZ grid through the output tables and into Lab first); for a Lab PCS
// the high bytes of the output tables in DecodeABC, for XYZ fixed
// procedures. Expected strings come from the stored tag bytes.
TEST(PSColourSpace, Lut16DEFGForm)
{
    struct Case {
        std::string file;
        bool pcsIsLab;
    } cases[] = {
        {kFixtures + "cmyk_lut16_lab.icc", true},  // channel-specific input and output tables
        {kData + "/profiles/fogra39l_ql.icc", true}, // made by colprof
        {kFixtures + "cmyk_lut16_xyz.icc", false},
    };
    const std::string core8A = ")\n   exch dup floor dup 2 index exch sub 4 1 roll cvi 2 index exch get\n"
                               "   4 1 roll ceiling cvi get 1 index mul 3 1 roll 1 exch sub mul add";
    const std::string core16A =
        ")\n   exch dup floor dup 2 index exch sub 4 1 roll cvi 2 mul\n"
        "   dup 3 index exch get 256 mul exch 1 add 3 index exch get add 4 1 roll\n"
        "   ceiling cvi 2 mul dup 2 index exch get 256 mul 3 1 roll 1 add get add\n"
        "   1 index mul 3 1 roll 1 exch sub mul add";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        StoredLut16 lut;
        ASSERT_TRUE(readStoredLut16(c.file, sig('A', '2', 'B', '0'), &lut));
        ASSERT_EQ(lut.pcsIsLab, c.pcsIsLab);
        ASSERT_EQ(lut.inputs, 4);
        ASSERT_EQ(lut.outputs, 3);
        const int g = lut.points;
        Written w = writeFile(c.file, 0, true);
        ASSERT_EQ(w.rc, 0);
        const std::string &t = w.text;

        // DecodeDEFG: one procedure per input table.
        std::string expected = "[/CIEBasedDEFG <<\n /DecodeDEFG\n [\n";
        ASSERT_EQ(t.compare(0, expected.size(), expected), 0);
        size_t at = expected.size();
        const std::string opener = "   {" + std::to_string(lut.inEntries - 1) + " mul\n(";
        for (int i = 0; i < 4; i++) {
            ASSERT_EQ(t.compare(at, opener.size(), opener), 0) << "input " << i;
            size_t end;
            std::string bytes = psTestDecodeString(t, at + opener.size() - 1, &end);
            EXPECT_EQ(bytes, bigEndianBytes(&lut.inTables[(size_t)i * lut.inEntries], lut.inEntries))
                << "input table " << i;
            const std::string tail = core16A.substr(1) + " 65535 div} bind\n";
            ASSERT_EQ(t.compare(end, tail.size(), tail), 0) << "input " << i;
            at = end + tail.size();
        }

        // Table: "[" per first-input value, a string per second-input value.
        char head[128];
        snprintf(head, sizeof head, " ]\n /Table [ %d %d %d %d [\n", g, g, g, g);
        ASSERT_EQ(t.compare(at, strlen(head), head), 0);
        at += strlen(head);
        int differing = 0, escaped = 0;
        for (int i0 = 0; i0 < g; i0++) {
            ASSERT_EQ(t[at], '[') << i0;
            at++;
            for (int i1 = 0; i1 < g; i1++) {
                size_t end;
                std::string bytes = psTestDecodeString(t, at, &end);
                ASSERT_NE(end, std::string::npos);
                escaped += (int)(end - at - 2 - bytes.size());
                ASSERT_EQ(bytes.size(), (size_t)g * g * 3) << i0 << " " << i1;
                for (int e = 0; e < g * g; e++) {
                    const uint16_t *v = &lut.grid[(((size_t)i0 * g + i1) * g * g + e) * 3];
                    uint8_t want[3];
                    if (lut.pcsIsLab) {
                        const double lab16[3] = {(double)v[0], (double)v[1], (double)v[2]};
                        labTableBytes(lab16, want);
                    } else {
                        xyzTableBytes(lut, v, want);
                    }
                    for (int k = 0; k < 3; k++) {
                        int got = (uint8_t)bytes[3 * e + k];
                        // The double-precision XYZ route may round the other way.
                        ASSERT_LE(std::abs(got - want[k]), lut.pcsIsLab ? 0 : 1)
                            << "node " << i0 << " " << i1 << " entry " << e << " value " << k;
                        differing += got != want[k];
                    }
                }
                ASSERT_EQ(t.compare(end, 1, "\n"), 0);
                at = end + 1;
            }
            ASSERT_EQ(t.compare(at, 2, "]\n"), 0);
            at += 2;
        }
        EXPECT_GT(escaped, 0) << "no table byte needed an escape: the check of the escapes is idle";
        if (!lut.pcsIsLab) {
            RecordProperty("xyz_table_bytes_off_by_one", std::to_string(differing));
            EXPECT_LT(differing, g * g * g * g * 3 / 50) << "more than 2 % of the bytes off by one";
        }
        const int range = lut.pcsIsLab ? lut.outEntries - 1 : 255;
        snprintf(head, sizeof head, "] ]\n /RangeABC [0 %d 0 %d 0 %d]\n /DecodeABC\n [\n", range, range, range);
        ASSERT_EQ(t.compare(at, strlen(head), head), 0);
        at += strlen(head);

        // DecodeABC: the output tables' high bytes for a Lab PCS.
        const char *const endings[3] = {
            "\n   2.55 div\n   dup 100 gt {pop 100}{dup 0 lt {pop 0} if} ifelse\n   16 add 116 div} bind\n",
            "\n   128 sub 500 div} bind\n", "\n   128 sub 200 div} bind\n ]\n"};
        for (int o = 0; o < 3 && lut.pcsIsLab; o++) {
            ASSERT_EQ(t.compare(at, 5, "   {\n"), 0) << "output " << o;
            size_t end;
            std::string bytes = psTestDecodeString(t, at + 5, &end);
            std::string want;
            for (int k = 0; k < lut.outEntries; k++)
                want.push_back((char)(lut.outTables[(size_t)o * lut.outEntries + k] >> 8));
            EXPECT_EQ(bytes, want) << "output table " << o;
            const std::string tail = core8A.substr(1) + endings[o];
            ASSERT_EQ(t.compare(end, tail.size(), tail), 0) << "output " << o;
            at = end + tail.size();
        }
        if (!lut.pcsIsLab) {
            const std::string fixed = "   {2.55 div\n   dup 100 gt {pop 100}{dup 0 lt {pop 0} if} ifelse\n"
                                      "   16 add 116 div} bind\n   {128 sub 500 div} bind\n"
                                      "   {128 sub 200 div} bind\n ]\n";
            ASSERT_EQ(t.compare(at, fixed.size(), fixed), 0);
            at += fixed.size();
        }
        const std::string matrix = " /MatrixABC [1 1 1 1 0 0 0 0 -1]\n";
        EXPECT_EQ(t.compare(at, matrix.size(), matrix), 0);
        EXPECT_EQ(t.substr(t.size() - 5), "\n>>]\n");
    }
}

// --- Refusals ------------------------------------------------------------------------------

TEST(PSColourSpace, RefusalsLeaveTheSinkUntouched)
{
    struct Case {
        std::string file;
        bool defg;
    } cases[] = {
        {kFixtures + "cmyk_lut8_lab.icc", false}, // a four-input lut8 for three channels
        {kFixtures + "rgb_lut16_lab.icc", true},  // a three-input lut16 for four channels
        {kFixtures + "rgb_mab_bonly.icc", false}, // B curves only
        {kFixtures + "rgb_mab_bonly.icc", true},
        {kSrgb, true},                            // no table at all
    };
    for (const Case &c : cases) {
        ICCProfile *profile = ICC_Open(c.file.c_str());
        ASSERT_NE(profile, nullptr) << c.file;
        OutSink *sink = OutSinkCreate(NULL, 0);
        OutSinkPrintf(sink, "keep");
        int rc = c.defg ? ICC_WriteCIEBasedDEFG(profile, 0, sink)
                        : ICC_WriteCIEBasedABCorCIEBasedDEF(profile, 0, sink);
        EXPECT_EQ(rc, -1) << c.file;
        EXPECT_EQ(psTestSinkText(sink), "keep") << c.file;
        OutSinkDestroy(&sink);
        ICC_Close(&profile);
    }
    ICCProfile *profile = ICC_Open(kSrgb);
    OutSink *sink = OutSinkCreate(NULL, 0);
    EXPECT_EQ(ICC_WriteCIEBasedABCorCIEBasedDEF(NULL, 0, sink), -1);
    EXPECT_EQ(ICC_WriteCIEBasedABCorCIEBasedDEF(profile, 0, NULL), -1);
    EXPECT_EQ(ICC_WriteCIEBasedDEFG(NULL, 0, sink), -1);
    EXPECT_EQ(ICC_WriteCIEBasedDEFG(profile, 0, NULL), -1);
    EXPECT_EQ(OutSinkGetSize(sink), 0);
    OutSinkDestroy(&sink);
    ICC_Close(&profile);
}

// --- Ghostscript -------------------------------------------------------------------------------

// Every fixture profile: the system's ICC folders, the tests' profiles and
// the PostScript fixtures (listed in tests/data/postscript/fixtures.txt).
std::vector<std::string> fixtureProfiles()
{
    std::vector<std::string> paths;
    std::string list = psTestReadFile(kFixtures + "fixtures.txt");
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find('\n', at);
        if (end == std::string::npos)
            end = list.size();
        std::string line = list.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        std::string dir = line;
        if (dir.rfind("tests/data/", 0) == 0)
            dir = kData + dir.substr(10);
        DIR *d = opendir(dir.c_str());
        if (d == NULL)
            continue;
        std::vector<std::string> names;
        while (struct dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".icc") == 0)
                names.push_back(dir + "/" + name);
        }
        closedir(d);
        std::sort(names.begin(), names.end());
        paths.insert(paths.end(), names.begin(), names.end());
    }
    return paths;
}

TEST(PSColourSpaceGhostscript, LoadsEveryColourSpace)
{
    if (!psTestHaveGs())
        GTEST_SKIP() << "no Ghostscript";
    std::vector<std::string> profiles = fixtureProfiles();
    ASSERT_GT(profiles.size(), 30u);
    int loaded = 0;
    for (const std::string &path : profiles) {
        ICCProfile *profile = ICC_Open(path.c_str());
        if (profile == NULL)
            continue;
        int channels = icc_GetProfileNumChannels(profile);
        // The arrays of the four intents are loaded in one gs run.
        std::string ps = "%!\n", expected;
        for (int intent = 0; intent < 4 && (channels == 3 || channels == 4); intent++) {
            Written w = writeArray(profile, intent, channels == 4);
            if (w.rc != 0) {
                EXPECT_TRUE(w.text.empty()) << path;
                continue;
            }
            ps += w.text + "\nsetcolorspace (OK " + std::to_string(intent) + "\\n) print flush\n";
            expected += "OK " + std::to_string(intent) + "\n";
            loaded++;
        }
        ICC_Close(&profile);
        if (expected.empty())
            continue;
        PsTestGsRun run = psTestRunGs(ps, "-dNODISPLAY");
        EXPECT_EQ(run.status, 0) << path;
        EXPECT_EQ(run.err, "") << path;
        EXPECT_EQ(run.out, expected) << path;
    }
    EXPECT_GT(loaded, 100);
}

// The table a writer uses for a profile and intent, as the writers choose
// it: the device-to-PCS conversion for three channels, the 'A2Bn' tag for
// four.
struct SourceTable {
    int isMatrixTRC = 0;
    float matrix[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    const void *trc[3] = {NULL, NULL, NULL};
    const ICCLut8Type *lut8 = NULL;
    const ICCLut16Type *lut16 = NULL;
    const ICCLutABType *ab = NULL;
    int pcsIsLab = 0;
};

bool resolveTable(ICCProfile *profile, int intent, bool four, SourceTable *t)
{
    t->pcsIsLab = ICC_GetPCS(profile) == sig('L', 'a', 'b', ' ');
    if (!four) {
        int used = intent;
        const ICCLutABType *ba = NULL;
        return ICC_GetProfileConversion(profile, &used, 1, 0, &t->isMatrixTRC, t->matrix, t->trc,
                                        &t->pcsIsLab, &t->lut8, &t->lut16, &t->ab, &ba) == 0;
    }
    uint32_t tag = intent == 1 || intent == 3 ? sig('A', '2', 'B', '1')
                   : intent == 2             ? sig('A', '2', 'B', '2')
                                             : sig('A', '2', 'B', '0');
    int index = ICC_LoadTag(profile, tag);
    if (index < 0)
        index = ICC_LoadTag(profile, sig('A', '2', 'B', '0'));
    if (index < 0 || profile->tagData[index] == NULL)
        return false;
    const void *data = profile->tagData[index];
    uint32_t type = *(const uint32_t *)data;
    if (type == sig('m', 'f', 't', '1'))
        t->lut8 = (const ICCLut8Type *)data;
    else if (type == sig('m', 'f', 't', '2'))
        t->lut16 = (const ICCLut16Type *)data;
    else if (type == sig('m', 'A', 'B', ' '))
        t->ab = (const ICCLutABType *)data;
    else
        return false;
    return true;
}

void xyzToLab(const double xyz[3], double lab[3])
{
    const double white[3] = {0.9642, 1.0, 0.8249};
    double f[3];
    for (int c = 0; c < 3; c++) {
        double t = xyz[c] / white[c];
        f[c] = t > 216.0 / 24389.0 ? cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
    }
    lab[0] = 116 * f[1] - 16;
    lab[1] = 500 * (f[0] - f[1]);
    lab[2] = 200 * (f[1] - f[2]);
}

void labToXYZ(const double lab[3], double xyz[3])
{
    const double white[3] = {0.9642, 1.0, 0.8249};
    double fy = (lab[0] + 16) / 116, f[3] = {fy + lab[1] / 500, fy, fy - lab[2] / 200};
    for (int c = 0; c < 3; c++)
        xyz[c] = white[c] * (f[c] > 6.0 / 29 ? f[c] * f[c] * f[c] : 3 * 36.0 / 841 * (f[c] - 4.0 / 29));
}

// The engine's own device-to-PCS value of a colour as CIELAB (D50).
bool engineLab(const SourceTable &t, int channels, const uint16_t *in, double lab[3])
{
    if (t.isMatrixTRC) {
        double lin[3], xyz[3];
        for (int c = 0; c < 3; c++)
            lin[c] = icc_Apply_TRC_AllCurveTypes(in[c], t.trc[c], 0) / 65535.0;
        for (int r = 0; r < 3; r++)
            xyz[r] = t.matrix[3 * r] * lin[0] + t.matrix[3 * r + 1] * lin[1] +
                     t.matrix[3 * r + 2] * lin[2];
        xyzToLab(xyz, lab);
        return true;
    }
    uint16_t out[3] = {0, 0, 0};
    int rc = -1;
    if (t.lut8 != NULL)
        rc = channels == 4 ? icc_EvalLut8_4to3(t.lut8, in, out, t.pcsIsLab, 1)
                           : icc_EvalLut8_3to3(t.lut8, in, out, t.pcsIsLab, 1);
    else if (t.lut16 != NULL)
        rc = channels == 4 ? icc_EvalLut16_4to3(t.lut16, in, out, t.pcsIsLab, 1)
                           : icc_EvalLut16_3to3(t.lut16, in, out, t.pcsIsLab, 1);
    else if (t.ab != NULL)
        rc = icc_EvalLutABToLab16(t.ab, in, out, t.ab->inputs, t.pcsIsLab, 1);
    if (rc != 0)
        return false;
    lab[0] = out[0] / 652.8;
    lab[1] = out[1] / 256.0 - 128.0;
    lab[2] = out[2] / 256.0 - 128.0;
    return true;
}

// Device levels per channel: for a table with a grid, device values whose
// input stage (input table or A curve) lands on grid nodes, a few nodes
// spread over the grid; else evenly spaced values.
std::vector<uint16_t> channelLevels(const SourceTable &t, int channel, int count)
{
    int g = 0;
    std::vector<uint16_t> stage(65536);
    if (t.lut8 != NULL) {
        g = t.lut8->gridPoints;
        const uint8_t *table = t.lut8->tables + 256 * channel;
        for (uint32_t x = 0; x < 65536; x++) {
            double p = x / 257.0;
            int lo = (int)p, hi = lo < 255 ? lo + 1 : 255;
            stage[x] = (uint16_t)lround(257.0 * (table[lo] * (lo + 1 - p) + table[hi] * (p - lo)));
        }
    } else if (t.lut16 != NULL) {
        g = t.lut16->gridPoints;
        for (uint32_t x = 0; x < 65536; x++)
            stage[x] = icc_Interp1D16((uint16_t)x, t.lut16->tables + (size_t)channel *
                                                                   t.lut16->inputEntries,
                                      t.lut16->inputEntries, 0);
    } else if (t.ab != NULL && t.ab->offsetCLUT != 0) {
        g = ((const ICCLutClut *)((const uint8_t *)t.ab + t.ab->offsetCLUT))->gridPoints[channel];
        uint16_t samples[16][256];
        bool sampled = t.ab->offsetA != 0 &&
                       icc_PSSampleCurveRun(t.ab, t.ab->offsetA, t.ab->inputs, samples) == 0;
        for (uint32_t x = 0; x < 65536; x++)
            stage[x] = sampled ? icc_Interp1D16((uint16_t)x, samples[channel], 256, 0) : x;
    }
    std::vector<uint16_t> levels;
    for (int i = 0; i < count; i++) {
        if (g < 2) {
            levels.push_back((uint16_t)(i * 65535 / (count - 1)));
            continue;
        }
        int node = (int)lround((double)i * (g - 1) / (count - 1));
        double target = node * 65535.0 / (g - 1);
        uint32_t best = 0;
        double bestErr = 1e9;
        for (uint32_t x = 0; x < 65536; x++) {
            double err = fabs(stage[x] - target);
            if (err < bestErr) {
                bestErr = err;
                best = x;
            }
        }
        levels.push_back((uint16_t)best);
    }
    return levels;
}

// Ghostscript 10 turns a CIEBasedABC array whose MatrixABC is not the
// identity and that has DecodeLMN procedures into a colour transform that
// does not follow the PostScript stages (this array maps 0.2 to 0.4 where
// the stages give 0.2). The engine's 'mAB ' matrix forms are arrays of that
// kind; they are compared only when gs evaluates this array correctly.
bool gsFollowsMatrixABCWithDecodeLMN()
{
    static int answer = -1;
    if (answer < 0) {
        std::vector<std::array<double, 3>> xyz = psTestRenderXYZ(
            "[/CIEBasedABC << /MatrixABC [0.5 0 0 0 0.5 0 0 0 0.5] /DecodeLMN [{2 mul} bind "
            "{2 mul} bind {2 mul} bind] /WhitePoint [0.9642 1 0.8249] >>]",
            {{0.2, 0.2, 0.2}});
        answer = xyz.size() == 1 && fabs(xyz[0][1] - 0.2) < 0.002;
    }
    return answer == 1;
}

// Ghostscript evaluates device colours through each written array; the XYZ
// it computes must agree with the engine's own evaluation of the same table
// within dE76 1.5.
//
// Two ways of letting gs evaluate are used. (1) Rendering: gs paints one
// pixel per colour into a 16-bit TIFF whose output profile makes the pixel
// values X, Y, Z (psTestRenderXYZ). Ghostscript 10 does not run the
// stages of the array for that: it turns the array into an ICC profile of
// its own, and for arrays with a Table (CIEBasedDEF, CIEBasedDEFG) that
// conversion departs from the stages by several dE even at grid nodes
// (Little CMS agrees with the engine there), and for MatrixABC combined
// with DecodeLMN it departs altogether (see
// gsFollowsMatrixABCWithDecodeLMN). So rendering is used for the arrays
// without a Table, where gs follows the stages. (2) Evaluation: gs runs
// the array's own procedures through the stages of the PostScript
// Language Reference (psTestEvaluateXYZ), for every array.
//
// The colours are chosen so that their input stage lands on grid nodes (6
// levels per channel for three channels, 4 for four: 216 or 256 colours);
// arrays without a table take evenly spaced levels. Colours outside what
// the read-back profile holds (XYZ below 0 or from 0.99 up) are skipped.
// One fixture gets a wider bound: rgb_mab_full_lab_curves.icc has M and B
// curves that the array folds into one 8-bit table indexed by 8-bit grid
// bytes, which costs up to about 2 units of a* or b*.
TEST(PSColourSpaceGhostscript, EvaluatesLikeTheEngine)
{
    if (!psTestHaveGs())
        GTEST_SKIP() << "no Ghostscript";
    const bool matrixABCOk = gsFollowsMatrixABCWithDecodeLMN();
    int compared = 0, arraysChecked = 0;
    for (const std::string &path : fixtureProfiles()) {
        if (path.find("xyz_identity.icc") != std::string::npos)
            continue; // the read-back profile itself
        ICCProfile *profile = ICC_Open(path.c_str());
        if (profile == NULL)
            continue;
        int channels = icc_GetProfileNumChannels(profile);
        const bool four = channels == 4;
        std::string previous;
        for (int intent : {0, 1}) {
            SourceTable t;
            if ((channels != 3 && channels != 4) || !resolveTable(profile, intent, four, &t))
                break;
            Written w = writeArray(profile, intent, four);
            if (w.rc != 0 || w.text == previous)
                continue; // intent 1 only where it gives another array
            previous = w.text;
            const int steps = four ? 4 : 6;
            std::vector<std::vector<uint16_t>> levels;
            for (int c = 0; c < channels; c++)
                levels.push_back(channelLevels(t, c, steps));
            std::vector<std::vector<double>> colours;
            std::vector<std::vector<uint16_t>> device;
            const int total = four ? 256 : 216;
            for (int n = 0; n < total; n++) {
                std::vector<double> c;
                std::vector<uint16_t> d;
                int rest = n;
                d.resize(channels);
                c.resize(channels);
                for (int k = channels - 1; k >= 0; k--, rest /= steps) {
                    d[k] = levels[k][rest % steps];
                    c[k] = d[k] / 65535.0;
                }
                colours.push_back(c);
                device.push_back(d);
            }
            const bool hasTable = w.text.find(" /Table [") != std::string::npos;
            const bool gsQuirk = !matrixABCOk &&
                                 w.text.find(" /MatrixABC [ ") != std::string::npos &&
                                 w.text.find(" /DecodeLMN [\n") != std::string::npos;
            for (int way = 0; way < 2; way++) {
                if (way == 0 && (hasTable || gsQuirk))
                    continue;
                std::string err;
                std::vector<std::array<double, 3>> xyz =
                    way == 0 ? psTestRenderXYZ(w.text, colours, &err)
                             : psTestEvaluateXYZ(w.text, colours, &err);
                ASSERT_EQ(xyz.size(), colours.size()) << path << " " << err;
                for (size_t n = 0; n < colours.size(); n++) {
                    double ours[3], oursXYZ[3], theirs[3];
                    ASSERT_TRUE(engineLab(t, channels, device[n].data(), ours)) << path;
                    labToXYZ(ours, oursXYZ);
                    bool outside = false;
                    for (double v : oursXYZ)
                        outside = outside || v < 0.0 || v >= 0.99;
                    if (outside)
                        continue;
                    double gs[3] = {xyz[n][0], xyz[n][1], xyz[n][2]};
                    xyzToLab(gs, theirs);
                    double dE = sqrt((ours[0] - theirs[0]) * (ours[0] - theirs[0]) +
                                     (ours[1] - theirs[1]) * (ours[1] - theirs[1]) +
                                     (ours[2] - theirs[2]) * (ours[2] - theirs[2]));
                    const double bound =
                        path.find("rgb_mab_full_lab_curves") != std::string::npos ? 2.5 : 1.5;
                    EXPECT_LE(dE, bound) << path << " intent " << intent << " way " << way
                                       << " colour " << n << " ours " << ours[0] << " "
                                       << ours[1] << " " << ours[2] << " gs " << theirs[0] << " "
                                       << theirs[1] << " " << theirs[2];
                    compared++;
                }
            }
            arraysChecked++;
        }
        ICC_Close(&profile);
    }
    EXPECT_GT(arraysChecked, 40);
    EXPECT_GT(compared, 8000);
}

} // namespace

namespace {

// The kind of a colour-space array ("CIEBasedABC", ...) and the grid
// dimensions of its Table (empty without one).
struct ArrayShape {
    std::string kind;
    std::vector<int> grid;
};

ArrayShape shapeOf(const std::string &text)
{
    ArrayShape shape;
    size_t at = text.find("/CIEBased");
    if (at == std::string::npos)
        return shape;
    size_t end = text.find_first_of(" \n<", at);
    shape.kind = text.substr(at + 1, end - at - 1);
    size_t table = text.find("/Table [");
    if (table != std::string::npos) {
        const char *p = text.c_str() + table + 8;
        char *next;
        for (long v = strtol(p, &next, 10); next != p; v = strtol(p, &next, 10)) {
            shape.grid.push_back((int)v);
            p = next;
        }
    }
    return shape;
}

// Little CMS's psicc writes a colour-space array for the same profiles.
// Where both write one, the kind agrees (CIEBasedABC for matrix/TRC
// profiles, CIEBasedDEF for three-channel tables, CIEBasedDEFG for four)
// and so does the number of table dimensions, except for an 'mAB ' tag of
// M curves, matrix and B curves: the engine writes CIEBasedABC stages for
// it, psicc a sampled CIEBasedDEF. They differ by
// design in what the table holds: psicc resamples every table onto a fixed
// grid (33 points per input for three channels, 17 for four) of Lab scaled
// to RangeABC [0 1 0 1 0 1], while the engine keeps the profile's own grid
// and ranges (0 to 255 for Lab bytes, or the output-table range of a Lab
// lut16). psicc also resamples tables the engine refuses (an 'mAB ' with B
// curves only).
TEST(PSColourSpacePsicc, KindsAndTableDimensionsAgree)
{
    if (access("/usr/bin/psicc", X_OK) != 0)
        GTEST_SKIP() << "no psicc";
    int compared = 0;
    for (const std::string &path : fixtureProfiles()) {
        ICCProfile *profile = ICC_Open(path.c_str());
        if (profile == NULL)
            continue;
        int channels = icc_GetProfileNumChannels(profile);
        Written w = {-1, ""};
        if (channels == 3 || channels == 4)
            w = writeArray(profile, 0, channels == 4);
        ICC_Close(&profile);
        if (w.rc != 0)
            continue;
        std::string command = "/usr/bin/psicc -i '" + path + "' -t 0 2>/dev/null";
        FILE *pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string theirs;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            theirs.append(buffer, n);
        pclose(pipe);
        ArrayShape a = shapeOf(w.text), b = shapeOf(theirs);
        if (b.kind.empty())
            continue;
        if (a.kind == "CIEBasedABC" && b.kind == "CIEBasedDEF" && a.grid.empty()) {
            // An 'mAB ' matrix form: psicc samples it into a table.
            EXPECT_NE(w.text.find(" /MatrixABC [ "), std::string::npos) << path;
            continue;
        }
        EXPECT_EQ(a.kind, b.kind) << path;
        EXPECT_EQ(a.grid.size(), b.grid.size()) << path;
        if (!b.grid.empty()) {
            EXPECT_EQ(b.grid[0], b.grid.size() == 3 ? 33 : 17) << path;
        }
        compared++;
    }
    EXPECT_GT(compared, 40);
}

} // namespace
