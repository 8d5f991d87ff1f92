// Matrix helpers, absolute-intent adaptation of 16-bit XYZ, device blacks
// and the table size estimate.

#include "engine/conversions/pcsadapt.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "tests/engine/conversions/conv_test_util.h"

using namespace convtest;

// Drives the PCS adaptation and device black code with small hand-computed inputs and compares
// results exactly, or within a tolerance where float rounding enters. Matrices and 16-bit colours
// are passed straight to the calls, while the black tests first have a profile image built in
// memory and opened. Those two tests share one table-driven runner, which receives the function
// under test as a pointer. Buffers are prefilled in many places, so a value that should have been
// left alone is checked as well as one that should have changed.
TEST(Matrix3x3, InverseAndProduct)
{
    // The fixed seed repeats the same twenty matrices on each run, so the 2e-3 tolerance below is
    // not at the mercy of a new, nearly singular draw.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-2.0f, 2.0f);
    for (int round = 0; round < 20; round++) {
        float m[9], inv[9], product[9];
        for (float &v : m)
            v = d(rng);
        // The inversion works in place, so the original has to be kept in m for the product.
        memcpy(inv, m, sizeof m);
        ASSERT_EQ(icc_InvertMatrix3x3(inv), 0);
        ASSERT_EQ(icc_MultiplyMatrix3x3(product, m, inv), 0);
        // In a row-major 3x3 the diagonal sits at indexes 0, 4 and 8, the multiples of 4.
        for (int k = 0; k < 9; k++)
            EXPECT_NEAR(product[k], k % 4 == 0 ? 1.0 : 0.0, 2e-3) << round;
    }
    // Singular matrices are refused and left as they were: two equal rows,
    // and a determinant that only vanishes once rounded to float.
    float equalRows[9] = {1, 2, 3, 1, 2, 3, 0, 5, 1};
    // Each entry is an ordinary float, but the determinant is about 1e-60, far below the smallest
    // float (about 1.4e-45), and so rounds to 0.
    float tiny[9] = {1e-20f, 0, 0, 0, 1e-20f, 0, 0, 0, 1e-20f};
    for (float *m : {equalRows, tiny}) {
        float copy[9];
        memcpy(copy, m, sizeof copy);
        EXPECT_EQ(icc_InvertMatrix3x3(m), -1);
        EXPECT_EQ(memcmp(copy, m, sizeof copy), 0);
    }
    EXPECT_EQ(icc_InvertMatrix3x3(NULL), -1);

    // The product may be written over either factor.
    float a[9] = {1, 2, 0, 0, 1, 0, 0, 0, 3};
    // As the right factor b swaps the columns of a: row {1, 2, 0} becomes {2, 1, 0}. All values
    // are small whole numbers, exact in float, which is why the results can be compared byte by
    // byte.
    float b[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
    const float ab[9] = {2, 1, 0, 1, 0, 0, 0, 0, 3};
    float r[9];
    ASSERT_EQ(icc_MultiplyMatrix3x3(r, a, b), 0);
    EXPECT_EQ(memcmp(r, ab, sizeof r), 0);
    // Needs the product to be finished before a is overwritten. Written element by element, a[0]
    // would already be 2 when element 1 is computed, giving 2 * 1 + 2 * 0 = 2 instead of 1.
    ASSERT_EQ(icc_MultiplyMatrix3x3(a, a, b), 0);
    EXPECT_EQ(memcmp(a, ab, sizeof a), 0);
    EXPECT_EQ(icc_MultiplyMatrix3x3(NULL, a, b), -1);
    EXPECT_EQ(icc_MultiplyMatrix3x3(r, NULL, b), -1);
    EXPECT_EQ(icc_MultiplyMatrix3x3(r, a, NULL), -1);
}

namespace {

// Builds a valid record with everything not passed left at zero. A kind that wrongly used an
// omitted matrix or scale would therefore give zeros, which the expected values expose.
ICCPCSAdaptation record(uint32_t kind, const float matrix[9], const float scale[3])
{
    ICCPCSAdaptation r;
    memset(&r, 0, sizeof r);
    r.valid = 1;
    r.kind = kind;
    if (matrix)
        memcpy(r.matrix, matrix, sizeof r.matrix);
    if (scale)
        memcpy(r.scale, scale, sizeof r.scale);
    return r;
}

// Turns (X, Y, Z) into (Y, X, Z), so a colour with X different from Y shows whether the matrix was
// applied.
const float kSwapXY[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};

} // namespace

TEST(ApplyPCSAdaptation16, KindsChooseMatrixScaleAndOrder)
{
    // Code 32768 stands for 1.0 here, so this factor takes a code to its real value. With it Y
    // 40000 is about 1.22, above 1, and the colour is divided by Y: X becomes 32768 * 32768 /
    // 40000 = 26843.5, rounded to 26844, and Z 20000 becomes 16384.
    const float third = 1.0f / 32768;
    const float perUnit[3] = {third, third, third};
    const float halfUnit[3] = {0.5f / 32768, 0.5f / 32768, 0.5f / 32768};
    // Only X is doubled, so the order of the two steps shows. From (1000, 2000, 3000), swapping
    // first gives (2000, 1000, 3000) and then (4000, 1000, 3000); scaling first gives (2000, 2000,
    // 3000), which the swap leaves as it is.
    const float ratios[3] = {2, 1, 1};
    // For an input of 32768 the rows give 70000, 16384 and -3, so the first must stop at 65535 and
    // the last at 0.
    const float clamp[9] = {70000.0f / 32768, 0, 0, 0, 0.5f, 0, 0, 0, -3.0f / 32768};
    // A NULL matrix or scale marks a part the kind must not use. Kinds 5 and 10 contain the bits
    // of 1 and 2, yet their scale is all zero and their expected output is not: the combined
    // matrix and ratio steps belong to kinds 1 and 2 exactly.
    struct Case {
        uint32_t kind;
        const float *matrix;
        const float *scale;
        uint16_t in[3];
        uint16_t out[3];
    } cases[] = {
        // Scale only; a Y above 1 is normalised away.
        {0, NULL, perUnit, {32768, 40000, 20000}, {26844, 32768, 16384}},
        {4, NULL, perUnit, {32768, 40000, 20000}, {26844, 32768, 16384}},
        {8, NULL, perUnit, {1000, 2000, 3000}, {1000, 2000, 3000}},
        // Halves round up.
        {0, NULL, halfUnit, {201, 3, 65535}, {101, 2, 32768}},
        // Matrix only, clamped at both ends.
        {3, clamp, NULL, {32768, 32768, 32768}, {65535, 16384, 0}},
        {5, kSwapXY, NULL, {1000, 2000, 3000}, {2000, 1000, 3000}},
        {10, kSwapXY, NULL, {1000, 2000, 3000}, {2000, 1000, 3000}},
        // Kind 1: the matrix, then the ratios; kind 2: the other way round.
        {1, kSwapXY, ratios, {1000, 2000, 3000}, {4000, 1000, 3000}},
        {2, kSwapXY, ratios, {1000, 2000, 3000}, {2000, 2000, 3000}},
    };
    for (const Case &c : cases) {
        ICCPCSAdaptation r = record(c.kind, c.matrix, c.scale);
        // The same colour twice shows that the count is in colours, not words, and that nothing,
        // such as the division by Y, carries over from one colour to the next.
        uint16_t colours[6] = {c.in[0], c.in[1], c.in[2], c.in[0], c.in[1], c.in[2]};
        ASSERT_EQ(icc_ApplyPCSAdaptation16(&r, colours, 2), 0);
        for (int k = 0; k < 6; k++)
            EXPECT_EQ(colours[k], c.out[k % 3]) << "kind " << c.kind << " channel " << k;
    }
}

TEST(ApplyPCSAdaptation16, RefusedRecords)
{
    const float scale[3] = {1, 1, 1};
    ICCPCSAdaptation r = record(0, NULL, scale);
    uint16_t colour[3] = {1, 2, 3};
    EXPECT_EQ(icc_ApplyPCSAdaptation16(NULL, colour, 1), -1);
    EXPECT_EQ(icc_ApplyPCSAdaptation16(&r, NULL, 1), -1);
    // With a count of 0 there is nothing to read, so a NULL colour pointer is accepted; with a
    // count of 1 it is refused.
    EXPECT_EQ(icc_ApplyPCSAdaptation16(&r, NULL, 0), 0);
    r.valid = 0;
    EXPECT_EQ(icc_ApplyPCSAdaptation16(&r, colour, 1), -1);
    EXPECT_EQ(colour[0], 1);
}

TEST(ApplyPCSAdaptation16Dir, SidesByDirectionAndKind)
{
    // The four sources of adaptation are made to give different results for the one input, so each
    // output names the member used. Against the white (0.9642, 1, 0.8249) the source white is
    // (0.5, 0.5, 0.25) and the destination white (2, 1, 0.5); sourceChad halves everything and
    // destinationChad swaps X and Y.
    ICCPCSAdaptation r = record(0, NULL, NULL);
    const float src[9] = {0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f};
    memcpy(r.sourceChad, src, sizeof src);
    memcpy(r.destinationChad, kSwapXY, sizeof kSwapXY);
    const float srcWhite[3] = {0.9642f * 0.5f, 0.5f, 0.8249f * 0.25f};
    const float dstWhite[3] = {0.9642f * 2, 1.0f, 0.8249f * 0.5f};
    memcpy(r.sourceWhite, srcWhite, sizeof srcWhite);
    memcpy(r.destinationWhite, dstWhite, sizeof dstWhite);
    const uint16_t in[3] = {10000, 20000, 30000};
    // Direction 0 takes the destination side and any other value, -1 and 2 included, the source
    // side, unless bit 3 turns it to the destination. On the source side bit 0 picks sourceChad
    // over the white, on the destination side bit 1 picks destinationChad. Kind 12 has bits 2 and
    // 3: it is sent to the destination, which bit 2 rules out, hence -1.
    struct Case {
        uint32_t kind;
        int direction;
        int rc;
        uint16_t out[3];
    } cases[] = {
        {0, 0, 0, {20000, 20000, 15000}}, // destination white
        {2, 0, 0, {20000, 10000, 30000}}, // destinationChad
        {8, 1, 0, {20000, 20000, 15000}}, // bit 3 selects the destination
        {10, 1, 0, {20000, 10000, 30000}},
        {4, 0, -1, {0, 0, 0}}, // bit 2: no destination side
        {12, 1, -1, {0, 0, 0}},
        {0, 1, 0, {5000, 10000, 7500}}, // source white
        {4, 2, 0, {5000, 10000, 7500}},
        {1, 1, 0, {5000, 10000, 15000}}, // sourceChad
        {5, -1, 0, {5000, 10000, 15000}},
    };
    for (const Case &c : cases) {
        r.kind = c.kind;
        // Cleared for each case, because the refused ones expect zeros, meaning that nothing was
        // written.
        uint16_t out[3] = {0, 0, 0};
        ASSERT_EQ(icc_ApplyPCSAdaptation16Dir(&r, c.direction, in, out), c.rc)
            << "kind " << c.kind << " direction " << c.direction;
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(out[k], c.out[k], 1) << "kind " << c.kind << " direction " << c.direction;
    }
    // In place, clamped.
    r.kind = 0;
    // The destination white doubles X to 120000, which is clamped, keeps Y and halves Z.
    uint16_t colour[3] = {60000, 60000, 60000};
    ASSERT_EQ(icc_ApplyPCSAdaptation16Dir(&r, 0, colour, colour), 0);
    EXPECT_EQ(colour[0], 65535);
    EXPECT_EQ(colour[1], 60000);
    EXPECT_EQ(colour[2], 30000);
    uint16_t out[3];
    EXPECT_EQ(icc_ApplyPCSAdaptation16Dir(NULL, 0, in, out), -1);
    EXPECT_EQ(icc_ApplyPCSAdaptation16Dir(&r, 0, NULL, out), -1);
    EXPECT_EQ(icc_ApplyPCSAdaptation16Dir(&r, 0, in, NULL), -1);
    r.valid = 0;
    EXPECT_EQ(icc_ApplyPCSAdaptation16Dir(&r, 0, in, out), -1);
}

namespace {

// A one-input device link table (lut16 or lut8) from gray to `outputs`
// channels: the grid's first node is `atZero`, the second `atFull`.
std::vector<uint8_t> grayLinkTable(bool eightBit, const std::vector<uint16_t> &atZero,
                                   const std::vector<uint16_t> &atFull)
{
    int outputs = (int)atZero.size();
    Lut l = identityLut(1, outputs, 2, eightBit);
    // The grid holds all outputs of node 0, then all of node 1. An 8-bit table keeps the high
    // byte, so 65535 becomes 255. Both vectors need the same length, since only atZero sets the
    // count.
    for (int c = 0; c < outputs; c++) {
        l.clut[c] = eightBit ? atZero[c] >> 8 : atZero[c];
        l.clut[outputs + c] = eightBit ? atFull[c] >> 8 : atFull[c];
    }
    return eightBit ? lut8Tag(l) : lut16Tag(l);
}

// The default version has major number 2, for which gray needs a curve or table to decide its
// black; version 4 cases pass their own.
Header header(const char *cls, const char *space, const char *pcs, uint32_t version = 0x02100000)
{
    Header h;
    h.deviceClass = cls;
    h.colorSpace = space;
    h.pcs = pcs;
    h.version = version;
    return h;
}

// Differs from 0 and 65535, the two values a black can have here, so an unwritten word is
// recognisable.
const uint16_t kUntouched = 0x1234;

struct BlackCase {
    const char *what;
    Header header;
    std::vector<Tag> tags;
    int rc;
    std::vector<uint16_t> black; // the four words afterwards
};

// Refills the buffer for each case. A profile that does not open ends this helper only: the
// remaining cases are skipped and the calling test goes on.
void runBlackCases(const std::vector<BlackCase> &cases,
                   int (*get)(ICCProfile *, uint16_t *))
{
    for (const BlackCase &c : cases) {
        ProfilePtr p = openImage(makeProfile(c.header, c.tags));
        ASSERT_NE(p, nullptr) << c.what;
        uint16_t black[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
        EXPECT_EQ(get(p.get(), black), c.rc) << c.what;
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(black[k], c.black[k]) << c.what << " channel " << k;
    }
}

} // namespace

TEST(DeviceBlack, ByColourSpaceVersionAndCurve)
{
    const uint16_t U = kUntouched;
    std::vector<uint16_t> white3 = {65535, 65535, 65535}, zero3 = {0, 0, 0};
    std::vector<uint16_t> full4 = {65535, 65535, 65535, 65535}, zero4 = {0, 0, 0, 0};
    // Success writes just the channels of the space: three words for RGB, four for CMYK, one for
    // GRAY. A failure here writes none. For version 2 gray, a rising or empty curve puts black at
    // 0, while a falling or flat one puts it at 65535.
    std::vector<BlackCase> cases = {
        {"RGB", header("mntr", "RGB ", "XYZ "), {}, 0, {0, 0, 0, U}},
        {"CMYK", header("prtr", "CMYK", "Lab "), {}, 0, {0, 0, 0, 65535}},
        {"GRAY v4", header("prtr", "GRAY", "Lab ", 0x04200000), {}, 0, {65535, U, U, U}},
        {"GRAY v4 link", header("link", "GRAY", "RGB ", 0x04000000), {}, 0, {65535, U, U, U}},
        {"rising kTRC", header("prtr", "GRAY", "Lab "), {{"kTRC", curveTag({0, 65535})}}, 0,
         {0, U, U, U}},
        {"identity kTRC", header("mntr", "GRAY", "XYZ "), {{"kTRC", curveTag({})}}, 0,
         {0, U, U, U}},
        {"falling kTRC", header("prtr", "GRAY", "Lab "), {{"kTRC", curveTag({65535, 30000, 0})}},
         0, {65535, U, U, U}},
        {"flat kTRC", header("prtr", "GRAY", "Lab "), {{"kTRC", curveTag({500, 500})}}, 0,
         {65535, U, U, U}},
        {"no kTRC", header("prtr", "GRAY", "Lab "), {}, -1, {U, U, U, U}},
        {"kTRC of another type", header("prtr", "GRAY", "Lab "), {{"kTRC", xyzTag(1, 1, 1)}}, -1,
         {U, U, U, U}},
        {"Lab space", header("abst", "Lab ", "Lab "), {}, -1, {U, U, U, U}},
        // Version 2 gray links: decided by their table's outputs at 0 and 1.
        {"gray to RGB, 0 is white", header("link", "GRAY", "RGB "),
         {{"A2B0", grayLinkTable(false, white3, zero3)}}, 0, {65535, U, U, U}},
        {"gray to RGB, 0 is black", header("link", "GRAY", "RGB "),
         {{"A2B0", grayLinkTable(true, zero3, white3)}}, 0, {0, U, U, U}},
        {"gray to CMYK, full is ink", header("link", "GRAY", "CMYK"),
         {{"A2B0", grayLinkTable(true, zero4, full4)}}, 0, {65535, U, U, U}},
        {"gray to CMYK, 0 is ink", header("link", "GRAY", "CMYK"),
         {{"A2B0", grayLinkTable(false, full4, zero4)}}, 0, {0, U, U, U}},
        {"gray to Lab link", header("link", "GRAY", "Lab "),
         {{"A2B0", grayLinkTable(false, zero3, white3)}}, -1, {U, U, U, U}},
        {"gray link with a 3-output table for CMYK", header("link", "GRAY", "CMYK"),
         {{"A2B0", grayLinkTable(false, zero3, white3)}}, -1, {U, U, U, U}},
        {"gray link without table", header("link", "GRAY", "RGB "), {}, -1, {U, U, U, U}},
    };
    runBlackCases(cases, icc_GetDeviceBlack);

    uint16_t black[4];
    EXPECT_EQ(icc_GetDeviceBlack(NULL, black), -1);
    ProfilePtr p = openImage(makeProfile(header("prtr", "CMYK", "Lab "), {}));
    EXPECT_EQ(icc_GetDeviceBlack(p.get(), NULL), -1);
    ICCPdfLab lab = {{0.9642f, 1.0f, 0.8249f}, {0, 0, 0}, {0, 65535, 0, 65535}};
    ICCProfile pdf;
    // Zero filling leaves the header pointer NULL, so this profile has only its pdfLab and no
    // colour space to read.
    memset(&pdf, 0, sizeof pdf);
    pdf.pdfLab = &lab;
    EXPECT_EQ(icc_GetDeviceBlack(&pdf, black), -1);
}

namespace {

// A device link table of `inputs` inputs (grid 2) and one gray output whose
// node at the input black holds `atBlack` and every other node `other`.
std::vector<uint8_t> toGrayTable(bool eightBit, int inputs, uint16_t atBlack, uint16_t other)
{
    // Fills the grid with `other` first, then overwrites one node. The last input varies fastest,
    // so with grid 2 the CMYK colour (0, 0, 0, full) is node 8 * 0 + 4 * 0 + 2 * 0 + 1 = 1. With a
    // single output the node number is also the index into the grid.
    Lut l = identityLut(inputs, 1, 2, eightBit, eightBit ? other >> 8 : other);
    // Input black: (0, 0, 0) or (0, 0, 0, full): node 0 or node 1.
    l.clut[inputs == 4 ? 1 : 0] = eightBit ? atBlack >> 8 : atBlack;
    return eightBit ? lut8Tag(l) : lut16Tag(l);
}

} // namespace

TEST(LinkOutputBlack, ByOutputSpace)
{
    const uint16_t U = kUntouched;
    // For gray the table's value at the input black is not returned but decides between the two
    // ends: 32767 gives 0 and 32768 gives 65535. Refused cases leave the buffer alone, except
    // version 4 GRAY, which returns -1 with the first word set to 0.
    std::vector<BlackCase> cases = {
        {"to RGB", header("link", "CMYK", "RGB "), {}, 0, {0, 0, 0, U}},
        {"to CMYK", header("link", "RGB ", "CMYK"), {}, 0, {0, 0, 0, 65535}},
        {"to GRAY v4", header("link", "RGB ", "GRAY", 0x04000000), {}, -1, {0, U, U, U}},
        {"RGB to GRAY, black is high", header("link", "RGB ", "GRAY"),
         {{"A2B0", toGrayTable(false, 3, 60000, 1000)}}, 0, {65535, U, U, U}},
        {"RGB to GRAY, black is low", header("link", "RGB ", "GRAY"),
         {{"A2B0", toGrayTable(true, 3, 5000, 60000)}}, 0, {0, U, U, U}},
        {"RGB to GRAY at the middle", header("link", "RGB ", "GRAY"),
         {{"A2B0", toGrayTable(false, 3, 32767, 0)}}, 0, {0, U, U, U}},
        {"RGB to GRAY above the middle", header("link", "RGB ", "GRAY"),
         {{"A2B0", toGrayTable(false, 3, 32768, 0)}}, 0, {65535, U, U, U}},
        {"CMYK to GRAY", header("link", "CMYK", "GRAY"),
         {{"A2B0", toGrayTable(true, 4, 65535, 0)}}, 0, {65535, U, U, U}},
        {"CMYK to GRAY, lut16", header("link", "CMYK", "GRAY"),
         {{"A2B0", toGrayTable(false, 4, 0, 65535)}}, 0, {0, U, U, U}},
        {"Lab to GRAY", header("link", "Lab ", "GRAY"),
         {{"A2B0", toGrayTable(false, 3, 60000, 0)}}, -1, {U, U, U, U}},
        {"table inputs differ from the space", header("link", "CMYK", "GRAY"),
         {{"A2B0", toGrayTable(false, 3, 60000, 0)}}, -1, {U, U, U, U}},
        {"to Lab", header("link", "RGB ", "Lab "), {}, -1, {U, U, U, U}},
        {"not a link", header("prtr", "CMYK", "RGB "), {}, -1, {U, U, U, U}},
    };
    runBlackCases(cases, icc_GetLinkOutputBlack);
    uint16_t black[4];
    EXPECT_EQ(icc_GetLinkOutputBlack(NULL, black), -1);
}

TEST(EstimateLutSize, SumOfGridPowers)
{
    // Signatures are four characters, so the shorter names need their trailing space.
    const uint32_t CMYK = sig("CMYK"), Lab = sig("Lab "), RGB = sig("RGB "), GRAY = sig("GRAY");
    // The estimate is outputs times the sum of grid^k for k from 0 to the number of inputs. CMYK
    // to Lab at 17 gives 3 * (1 + 17 + 289 + 4913 + 83521) = 266223. Grids outside 2 to 256 and
    // unknown spaces give 0, and a sum too large for 64 bits gives UINT64_MAX.
    struct Case {
        uint32_t in, out;
        int grid;
        uint64_t expected;
    } cases[] = {
        {CMYK, Lab, 17, 266223},
        {RGB, CMYK, 33, 4 * (1 + 33 + 1089 + 35937)},
        {GRAY, GRAY, 2, 3},
        {GRAY, RGB, 256, 3 * 257},
        {CMYK, Lab, 1, 0},
        {CMYK, Lab, 0, 0},
        {CMYK, Lab, 257, 0},
        {sig("abcd"), Lab, 17, 0},
        {CMYK, sig("abcd"), 17, 0},
        {sig("FCLR"), CMYK, 256, UINT64_MAX}, // 256^15 does not fit
        {sig("7CLR"), sig("7CLR"), 256, 7 * 0x0101010101010101ull}, // 7 (256^8 - 1) / 255
    };
    for (const Case &c : cases)
        EXPECT_EQ(icc_EstimateLutSize(c.in, c.out, c.grid), c.expected)
            << std::hex << c.in << " " << c.out << std::dec << " " << c.grid;
}
