// Colour-space arrays of 'mAB ' tables: the three shapes with either PCS,
// the curve-run sampling, and the shapes that are refused without text.

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/icc/icc.h"
#include "engine/icc/tagtypes.h"
#include "engine/postscript/pscsa.h"
#include "engine/postscript/pslutab.h"
#include "tests/engine/postscript/ps_test_util.h"

namespace {

const float kZero[3] = {0, 0, 0};

struct TagArray {
    // Neither 0 nor -1, the results the writer gives in these tests, so a profile or tag that
    // failed to load shows up as its own value in the failure message.
    int rc = -1000;
    std::string text;
    // One vector of 256 samples per channel. A set stays empty if the tag lacks that run or the
    // run can't be sampled, so check the size before indexing.
    std::vector<std::vector<uint16_t>> a, m, b; // curve samples of the tag
};

// Writes the array of a fixture's 'A2B0' tag.
TagArray arrayOf(const char *file, int pcsIsLab, const float *blackPoint = kZero)
{
    TagArray out;
    ICCProfile *profile = ICC_Open((kFixtures + file).c_str());
    if (profile == NULL)
        return out;
    int index = ICC_LoadTag(profile, ICC_MAKE_SIG('A', '2', 'B', '0'));
    if (index >= 0 && profile->tagData[index] != NULL) {
        // The decoded tag belongs to the profile, so everything taken from it must be copied into
        // `out` before ICC_Close.
        const ICCLutABType *tag = (const ICCLutABType *)profile->tagData[index];
        OutSink *sink = OutSinkCreate(NULL, 0);
        out.rc = icc_WriteLutAToBColorSpace(tag, sink, pcsIsLab, blackPoint);
        out.text = psTestSinkText(sink);
        OutSinkDestroy(&sink);
        // Sixteen rows match the longest run icc_PSSampleCurveRun accepts; it refuses 17.
        uint16_t samples[16][256];
        struct {
            uint32_t offset;
            int count;
            std::vector<std::vector<uint16_t>> *into;
        } runs[3] = {{tag->offsetA, tag->inputs, &out.a},
                     {tag->offsetM, 3, &out.m},
                     {tag->offsetB, 3, &out.b}};
        // An offset of 0 means the element is absent. The runs share `samples`, so each one is
        // copied out before the next overwrites it.
        for (auto &run : runs)
            if (run.offset != 0 && icc_PSSampleCurveRun(tag, run.offset, run.count, samples) == 0)
                for (int c = 0; c < run.count; c++)
                    run.into->emplace_back(samples[c], samples[c] + 256);
    }
    ICC_Close(&profile);
    return out;
}

bool endsWith(const std::string &text, const std::string &piece)
{
    // The size test must come first: with a shorter text the subtraction below would wrap around.
    return text.size() >= piece.size() &&
           text.compare(text.size() - piece.size(), piece.size(), piece) == 0;
}

// Turns table bytes into the terms of the Lab formula. L byte 255 gives 255 / 2.55 = 100, then
// (100 + 16) / 116 = 1; an a or b byte of 128 gives 0.
const char kLabDecode[] = " /RangeABC [ 0 255 0 255 0 255 ]\n /DecodeABC\n [\n"
                          "   {2.55 div 16 add 116 div} bind\n   {128 sub 500 div} bind\n"
                          "   {128 sub 200 div} bind\n ]\n";

TEST(PSLutAToB, Shape2ThreeInputsXYZ16BitGrid)
{
    TagArray w = arrayOf("rgb_mab_clut_xyz.icc", 0);
    ASSERT_EQ(w.rc, 0);
    // rfind with position 0 can only match at the very start, so this is a prefix test.
    EXPECT_EQ(w.text.rfind("[/CIEBasedDEF <<\n /DecodeDEF [\n  {255 mul (", 0), 0u);
    size_t table = w.text.find(" 65535 div} bind\n ]\n /Table [ 17 17 17  [\n  (");
    // Finding the Lab decode directly behind the table shows that Lab was written although the PCS
    // passed in is XYZ.
    size_t tableEnd = w.text.find(std::string("] ]\n") + kLabDecode);
    ASSERT_NE(table, std::string::npos);
    ASSERT_NE(tableEnd, std::string::npos);
    // One string per value of the first input: 17 strings, each holding 17 * 17 nodes of 3 bytes,
    // or 867.
    EXPECT_EQ(psTestStringLengths(w.text, "  (", table, tableEnd),
              std::vector<size_t>(17, 17 * 17 * 3));
    EXPECT_TRUE(endsWith(w.text, " /WhitePoint [0.96420 1.00000 0.82490]\n"
                                 " /BlackPoint [0.00000 0.00000 0.00000]\n>>]"));

    // The first grid string starts with the black node: Lab 0 0 0 as bytes
    // 0 128 128; the last string ends with the white node (L* 100 is 255).
    size_t first = w.text.find("  (", table);
    // The + 2 skips the two spaces so that decoding starts at the opening parenthesis.
    std::string bytes = psTestDecodeString(w.text, first + 2);
    ASSERT_EQ(bytes.size(), 17u * 17 * 3);
    // The casts matter where char is signed: a byte of 128 would otherwise compare as -128.
    EXPECT_EQ((uint8_t)bytes[0], 0);
    EXPECT_EQ((uint8_t)bytes[1], 128);
    EXPECT_EQ((uint8_t)bytes[2], 128);
}

TEST(PSLutAToB, Shape2EightBitGridWithXYZIsWrittenAsLab)
{
    // The stored bytes of an XYZ grid would be decoded as Lab; the grid is
    // written as the tag's Lab instead, like the 16-bit form.
    TagArray w = arrayOf("rgb_mab_clut_xyz8.icc", 0);
    ASSERT_EQ(w.rc, 0);
    EXPECT_TRUE(contains(w.text, " /Table [ 17 17 17  [\n  ("));
    EXPECT_TRUE(contains(w.text, std::string("] ]\n") + kLabDecode));
}

TEST(PSLutAToB, Shape2FourInputsLab8BitGrid)
{
    // Passed as the black point. Its values differ from the default zeros, so the /BlackPoint
    // checked at the end can only come from the argument.
    const float white[3] = {0.9505f, 1.0f, 1.0891f};
    TagArray w = arrayOf("cmyk_mab_clut_lab8.icc", 1, white);
    ASSERT_EQ(w.rc, 0);
    EXPECT_EQ(w.text.rfind("[/CIEBasedDEFG <<\n /DecodeDEFG [\n  {255 mul (", 0), 0u);
    size_t table = w.text.find(" ]\n /Table [ 9 9 9 9  [\n [  (");
    // The match starts at the parenthesis closing the last string, so the range below ends at
    // tableEnd + 1 to keep that string complete.
    size_t tableEnd = w.text.find(")\n]\n] ]\n /RangeABC [ 0 1 0 1 0 1 ]\n /DecodeABC [\n  {255 mul (");
    ASSERT_NE(table, std::string::npos);
    ASSERT_NE(tableEnd, std::string::npos);
    // With four inputs there is one string for each pair of the first two: 9 * 9 = 81 strings of 9
    // * 9 * 3 = 243 bytes.
    EXPECT_EQ(psTestStringLengths(w.text, "  (", table, tableEnd + 1),
              std::vector<size_t>(81, 9 * 9 * 3));
    // Each value of the first input opens " [" and closes "]\n".
    size_t opens = 0;
    // A failed find returns npos, the largest size_t, which also ends the loop.
    for (size_t at = w.text.find(" [  (", table); at < tableEnd; at = w.text.find(" [  (", at + 1))
        opens++;
    EXPECT_EQ(opens, 9u);
    // DecodeABC: the high bytes of the B curves (identities here).
    size_t decode = w.text.find(" /DecodeABC [\n  {255 mul (");
    // "{255 mul (" has ten characters, so + 9 lands on the parenthesis that opens the curve
    // string.
    std::string bCurve = psTestDecodeString(w.text, w.text.find("{255 mul (", decode) + 9);
    ASSERT_EQ(bCurve.size(), 256u);
    for (int k = 0; k < 256; k++)
        ASSERT_EQ((uint8_t)bCurve[k], w.b[0][k] >> 8);
    // The curve lookup yields a byte from 0 to 255, so L goes through the same arithmetic as in
    // kLabDecode, but after the B curve.
    EXPECT_TRUE(contains(w.text, "\n   2.55 div 16 add 116 div} bind\n"));
    EXPECT_TRUE(endsWith(w.text, " /BlackPoint [0.95050 1.00000 1.08910]\n>>]"));
}

TEST(PSLutAToB, Shape1MatrixForm)
{
    TagArray w = arrayOf("rgb_mab_matrix.icc", 0);
    ASSERT_EQ(w.rc, 0);
    // The guard applies the curve only to values from 0 to 1. For 1.2 the test `1.0 le` is false,
    // the `if` is skipped and 1.2 stays on the stack unchanged.
    EXPECT_EQ(w.text.rfind("[/CIEBasedABC <<\n /DecodeABC\n [\n"
                           "  {dup dup 0.0 ge exch 1.0 le and {255 mul\n   (",
                           0),
              0u);
    // sRGB's matrix halved, column by column.
    EXPECT_TRUE(contains(w.text, " 65535 div} if} bind\n ]\n /MatrixABC [ 0.21805 0.11125 "
                                 "0.00697 0.19254 0.35844 0.04855 0.07155 0.03030 0.35709 ]\n"
                                 " /RangeLMN [ -0.00000 1.00000 -0.00000 1.00000 -0.00000 "
                                 "1.00000 ]\n /DecodeLMN [\n"
                                 "  {0.00000 add dup 0.0 lt {pop 0.0}{dup 1.0 gt {pop 1.0} if} "
                                 "ifelse\n   255 mul ("));
    // Dividing by 32768 undoes the halving: a sample of 32768 becomes 1.0. Results above the white
    // point are cut to it, so 40000 gives 1.2207 and then 0.96420.
    EXPECT_TRUE(contains(w.text, " 32768 div\n   dup 0.96420 gt { pop 0.96420 } if} bind\n"));
    EXPECT_TRUE(endsWith(w.text, " 32768 div\n   dup 0.82490 gt { pop 0.82490 } if} bind\n ]\n"
                                 " /WhitePoint [0.96420 1.00000 0.82490]\n>>]"));
    // The matrix form ends after /WhitePoint even though arrayOf passed a black point; the grid
    // forms do write one.
    EXPECT_FALSE(contains(w.text, "BlackPoint"));
}

TEST(PSLutAToB, Shape3LabIdentityMatrixComposesMAndB)
{
    TagArray w = arrayOf("rgb_mab_full_lab_curves.icc", 1);
    ASSERT_EQ(w.rc, 0);
    // Both sizes are asserted because the loop below indexes m[0] and b[0].
    ASSERT_EQ(w.m.size(), 3u);
    ASSERT_EQ(w.b.size(), 3u);
    EXPECT_TRUE(contains(w.text, " ]\n /Table [ 17 17 17  [\n  ("));
    size_t decode = w.text.find(")\n] ]\n /DecodeABC\n [\n  {255 mul (");
    ASSERT_NE(decode, std::string::npos);
    std::string composite = psTestDecodeString(w.text, w.text.find("{255 mul (", decode) + 9);
    ASSERT_EQ(composite.size(), 256u);
    // The M curve runs first and the high byte of its sample picks the B sample. If M gives
    // 0x8123, the index is 0x81 = 129 and the expected byte is the high byte of b[0][129].
    for (int k = 0; k < 256; k++)
        ASSERT_EQ((uint8_t)composite[k], w.b[0][w.m[0][k] >> 8] >> 8) << k;
    // Without this entry PostScript takes 0 to 1 for each component, which is what the leading
    // `255 mul` expects.
    EXPECT_FALSE(contains(w.text, "RangeABC"));
}

TEST(PSLutAToB, Shape3LabOtherMatrixCarriesTheColourInTheTable)
{
    // With a matrix between grid and B curves no stage is left for it:
    // the table holds the Lab of grid, M curves, matrix and B curves, and
    // DecodeABC decodes plain Lab bytes.
    TagArray w = arrayOf("rgb_mab_full_lab_matrix.icc", 1);
    ASSERT_EQ(w.rc, 0);
    // This matrix finishes the Lab formula: with A, B and C the decoded L, a and b terms, it
    // yields A + B, A and A - C.
    EXPECT_TRUE(contains(w.text, std::string(")\n] ]\n") + kLabDecode +
                                     " /MatrixABC [1 1 1 1 0 0 0 0 -1]\n"));
    EXPECT_FALSE(contains(w.text, "{} {} {}"));
}

TEST(PSLutAToB, Shape3XYZMatrixStages)
{
    TagArray w = arrayOf("rgb_mab_full_xyz.icc", 0);
    ASSERT_EQ(w.rc, 0);
    size_t table = w.text.find(" ]\n /Table [ 9 9 9  [\n(");
    size_t tableEnd = w.text.find(")\n] ]\n /DecodeABC\n [\n  {255 mul (");
    ASSERT_NE(table, std::string::npos);
    ASSERT_NE(tableEnd, std::string::npos);
    // Strings in this shape start at the beginning of a line, so the search piece has no leading
    // spaces. There are 9 of them, of 9 * 9 * 3 = 243 bytes.
    EXPECT_EQ(psTestStringLengths(w.text, "(", table, tableEnd + 1),
              std::vector<size_t>(9, 9 * 9 * 3));
    EXPECT_TRUE(contains(w.text, " 65535 div} bind\n]\n /MatrixABC [ 0.21805 "));
    // Clamping to 0..1 before `255 mul` keeps the index inside the 256-byte string: 1.3 becomes
    // 1.0 and then 255.
    EXPECT_TRUE(contains(w.text, " /DecodeLMN [\n  {0.00000 add dup 0 lt {pop 0.0}"
                                 "{dup 1.0 gt {pop 1.0} if} ifelse\n   255 mul ("));
    EXPECT_TRUE(contains(w.text, " 32768 div\n   dup 0.96420 gt {pop 0.96420} if} bind\n"));
    EXPECT_TRUE(endsWith(w.text, " ]\n /WhitePoint [0.96420 1.00000 0.82490]\n"
                                 " /BlackPoint [0.00000 0.00000 0.00000]\n>>]"));
}

// --- Refusals and curve runs, on decoded forms built in memory ---------------------------

struct FormBuilder {
    // 1024 zeroed bytes, aligned for the 32-bit fields of the tag. Zero also means "absent" for an
    // offset and "identity" for a curve's entry count. Nothing checks the capacity, so larger
    // forms need more words.
    std::vector<uint32_t> words = std::vector<uint32_t>(256, 0);

    // Points into `words`, so the tag is valid only while the builder lives and the vector isn't
    // resized.
    ICCLutABType *tag() { return reinterpret_cast<ICCLutABType *>(words.data()); }
    uint8_t *bytes() { return reinterpret_cast<uint8_t *>(words.data()); }

    // An identity 'curv' (0 entries) at byte offset `at`; returns the next
    // free offset.
    uint32_t identityCurve(uint32_t at)
    {
        // Word 0 holds the type and word 2 the entry count. `at` must be a multiple of 4, or the
        // division would round it down to the wrong word.
        words[at / 4] = ICC_TYPE_CURV;
        words[at / 4 + 2] = 0;
        return at + 12;
    }
};

// Element sets: B, matrix, M, grid, A present (1) or not.
ICCLutABType *buildTag(FormBuilder &f, int inputs, int outputs, bool b, bool matrix, bool m,
                       bool grid, bool a)
{
    ICCLutABType *tag = f.tag();
    tag->sig = ICC_TYPE_MAB;
    tag->inputs = (uint8_t)inputs;
    tag->outputs = (uint8_t)outputs;
    // Elements are laid out one after another from byte 32. Curves take 12 bytes and the matrix
    // 48, so each start stays a multiple of 4.
    uint32_t at = 32;
    if (b) {
        tag->offsetB = at;
        for (int c = 0; c < outputs; c++)
            at = f.identityCurve(at);
    }
    if (m) {
        tag->offsetM = at;
        for (int c = 0; c < 3; c++)
            at = f.identityCurve(at);
    }
    if (matrix) {
        tag->offsetMatrix = at;
        // 65536 is 1.0 in 16.16 fixed point. Words 0, 4 and 8 are the diagonal of the 3x3 part;
        // the three offsets after it stay zero.
        f.words[at / 4] = 65536;
        f.words[at / 4 + 4] = 65536;
        f.words[at / 4 + 8] = 65536;
        at += 48;
    }
    if (a) {
        tag->offsetA = at;
        for (int c = 0; c < inputs; c++)
            at = f.identityCurve(at);
    }
    if (grid) {
        tag->offsetCLUT = at;
        ICCLutClut *clut = reinterpret_cast<ICCLutClut *>(f.bytes() + at);
        for (int k = 0; k < inputs && k < 16; k++)
            clut->gridPoints[k] = 2;
        clut->precision = 1;
        // A 20-byte header, then one byte per output for each of the 2^inputs nodes: 3 inputs and
        // 3 outputs take 20 + 8 * 3 = 44 bytes.
        at += 20 + (1u << (inputs < 8 ? inputs : 0)) * (uint32_t)outputs;
    }
    return tag;
}

TEST(PSLutAToB, RefusedTagsWriteNothing)
{
    struct Case {
        const char *what;
        int inputs, outputs;
        bool b, matrix, m, grid, a;
    } cases[] = {
        {"2 inputs", 2, 3, true, false, false, true, true},
        {"5 inputs", 5, 3, true, false, false, true, true},
        {"4 outputs", 3, 4, true, false, false, true, true},
        {"B curves only", 3, 3, true, false, false, false, false},
        {"no B curves", 3, 3, false, false, false, true, true},
        {"A curves without grid", 3, 3, true, false, false, false, true},
        {"grid without A curves", 3, 3, true, false, false, true, false},
        {"matrix without M curves", 3, 3, true, true, false, true, true},
        {"M curves without matrix", 3, 3, true, false, true, false, false},
        {"four inputs without grid", 4, 3, true, true, true, false, false},
    };
    for (const Case &c : cases) {
        // A fresh builder per case, so no offset from an earlier case remains set.
        FormBuilder f;
        ICCLutABType *tag = buildTag(f, c.inputs, c.outputs, c.b, c.matrix, c.m, c.grid, c.a);
        OutSink *sink = OutSinkCreate(NULL, 0);
        // Text already in the sink shows that a refusal neither appends nor discards anything: the
        // shape has to be checked before the first write.
        OutSinkPrintf(sink, "keep");
        EXPECT_EQ(icc_WriteLutAToBColorSpace(tag, sink, 0, kZero), -1) << c.what;
        EXPECT_EQ(psTestSinkText(sink), "keep") << c.what;
        OutSinkDestroy(&sink);
    }

    // A built tag of the accepted shape 2 is written.
    FormBuilder f;
    ICCLutABType *tag = buildTag(f, 3, 3, true, false, false, true, true);
    OutSink *sink = OutSinkCreate(NULL, 0);
    EXPECT_EQ(icc_WriteLutAToBColorSpace(tag, sink, 1, kZero), 0);
    EXPECT_TRUE(contains(psTestSinkText(sink), " /Table [ 2 2 2  [\n"));
    EXPECT_EQ(icc_WriteLutAToBColorSpace(NULL, sink, 1, kZero), -1);
    EXPECT_EQ(icc_WriteLutAToBColorSpace(tag, NULL, 1, kZero), -1);
    // Taken after the successful write, so the comparison below shows that a NULL black point adds
    // nothing to existing output.
    int size = OutSinkGetSize(sink);
    EXPECT_EQ(icc_WriteLutAToBColorSpace(tag, sink, 1, NULL), -1);
    EXPECT_EQ(OutSinkGetSize(sink), size);
    OutSinkDestroy(&sink);

    // A grid of one point per input cannot be a PostScript table.
    f.bytes()[tag->offsetCLUT] = 1;
    sink = OutSinkCreate(NULL, 0);
    EXPECT_EQ(icc_WriteLutAToBColorSpace(tag, sink, 1, kZero), -1);
    EXPECT_EQ(OutSinkGetSize(sink), 0);
    OutSinkDestroy(&sink);
}

TEST(PSLutAToB, CurveRunsStepByRoundedSizes)
{
    FormBuilder f;
    // 'curv' of 3 entries (18 bytes, next at +20), 'para' type 0 with
    // gamma 1 (16 bytes), 'curv' of 0 entries.
    uint8_t *base = f.bytes();
    uint32_t at = 32;
    f.words[at / 4] = ICC_TYPE_CURV;
    f.words[at / 4 + 2] = 3;
    const uint16_t entries[3] = {0, 16384, 65535};
    memcpy(base + at + 12, entries, sizeof entries);
    // 12 header bytes and 3 * 2 bytes of entries make 18, rounded up to 20. A reader stepping by
    // 18 would look for the next type at byte 50 instead of 52.
    at += 20;
    f.words[at / 4] = ICC_TYPE_PARA;
    const uint16_t type0[2] = {0, 0};
    memcpy(base + at + 8, type0, sizeof type0);
    // The gamma parameter, 1.0 in 16.16 fixed point, follows the function type and its padding.
    f.words[at / 4 + 3] = 65536;
    at += 16;
    f.identityCurve(at);

    uint16_t samples[3][256];
    ASSERT_EQ(icc_PSSampleCurveRun(f.tag(), 32, 3, samples), 0);
    EXPECT_EQ(samples[0][0], 0);
    // Sample 128 stands for input 128 * 257 = 32896, just past the middle entry at 32767.5.
    // Interpolating from 16384 towards 65535 gives about 16577.
    EXPECT_NEAR(samples[0][128], 16384 + (65535 - 16384) * (128 * 257 - 32767.5) / 32767.5, 300);
    EXPECT_EQ(samples[0][255], 65535);
    // Steps of 51 hit both ends, 0 and 255. Multiplying by 257 widens a byte to 16 bits, with 255
    // becoming 65535; the parametric curve may be off by one from rounding.
    for (int k = 0; k < 256; k += 51) {
        EXPECT_NEAR(samples[1][k], k * 257, 1) << k;
        EXPECT_EQ(samples[2][k], k * 257) << k;
    }
    // A run that meets something other than a curve is refused.
    EXPECT_EQ(icc_PSSampleCurveRun(f.tag(), 32, 4, samples), -1);
    EXPECT_EQ(icc_PSSampleCurveRun(f.tag(), 0, 3, samples), -1);
    // Above the limit of 16 curves, so the count itself must be refused before any row past the
    // third is touched.
    EXPECT_EQ(icc_PSSampleCurveRun(f.tag(), 32, 17, samples), -1);
}

} // namespace
