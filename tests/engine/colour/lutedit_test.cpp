// Lookup-table editing: Lab clipping, chroma scaling of lut8 and lut16
// CLUTs, and the editing of XYZ-based lut16 tables through Lab.

#include "engine/colour/lutedit.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/colour/colourenc.h"
#include "engine/icc/icc.h"
#include "engine/icc/iccbuild.h"
#include "engine/icc/iccnumbers.h"
#include "engine/icc/tagtypes.h"
#include "tests/engine/icc/icc_test_util.h"

namespace {

using icctest::sig;

const int32_t kD50Fixed[3] = {0xF6D6, 0x10000, 0xD32D};
// D65 (0.9505, 1.0, 1.089) as s15Fixed16; Z is odd, so its XYZ16 form rounds.
const int32_t kD65Fixed[3] = {62292, 65536, 71369};

struct Profile {
    ICCProfile *p = (ICCProfile *)calloc(1, sizeof(ICCProfile));
    ~Profile() { ICC_Close(&p); }
};

// Messages of the helper channel written while `body` runs, at level 5.
template <typename F>
std::string helperLog(F body)
{
    int level = iccHelper_GetLogLevel();
    iccHelper_SetLogLevel(5);
    testing::internal::CaptureStderr();
    body();
    std::string out = testing::internal::GetCapturedStderr();
    iccHelper_SetLogLevel(level);
    return out;
}

// An input profile ('scnr', RGB) with a 2-grid lut A2B0 whose eight nodes
// are given, and the given header illuminant.
void makeInputProfile(ICCProfile *p, uint32_t pcs, uint32_t lutType,
                      const std::vector<uint16_t> &nodes, const int32_t *illuminant = kD50Fixed)
{
    ASSERT_EQ(ICC_CreateRequiredTagList(p, sig("scnr"), sig("RGB ")), 0);
    ASSERT_EQ(ICC_CreateHeader(p, 0, sig("lcms"), 0x02100000, sig("scnr"), sig("RGB "), pcs,
                               2024 | 3u << 16, 15 | 10u << 16, 30 | 45u << 16, ICC_MAGIC,
                               sig("APPL"), 0, sig("none"), 0, 0, 0, 0, illuminant[0],
                               illuminant[1], illuminant[2], sig("test"), NULL, 4),
              0);
    std::vector<uint8_t> desc;
    int32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000};
    if (lutType == ICC_TYPE_LUT16) {
        std::vector<uint16_t> in = {0, 65535, 0, 65535, 0, 65535};
        std::vector<uint16_t> out = {0, 65535, 0, 65535, 0, 65535};
        uint8_t *buf = NULL;
        ASSERT_EQ(ICC_PackIntoBuffer(3, 3, 2, 2, 2, matrix, in.data(), nodes.data(), out.data(),
                                     &buf, 0),
                  0);
        desc.assign(buf, buf + ICC_PackedLutSize(3, 3, 2, 2, 2));
        free(buf);
    } else {
        desc = {3, 3, 2};
        desc.resize(3 + 36 + 256 * 3 + 24 + 256 * 3, 0);
        memcpy(&desc[3], matrix, 36);
        for (int c = 0; c < 3; c++)
            for (int k = 0; k < 256; k++) {
                desc[39 + 256 * c + k] = (uint8_t)k;
                desc[39 + 768 + 24 + 256 * c + k] = (uint8_t)k;
            }
        for (size_t k = 0; k < 24; k++)
            desc[39 + 768 + k] = (uint8_t)nodes[k];
    }
    ASSERT_EQ(ICC_CreateN_CompLUTInputProfile(p, "\xEF\xBB\xBFIn", "\xEF\xBB\xBF(c)", lutType,
                                              desc.data(), kD50Fixed),
              0);
}

}  // namespace

TEST(LutEdit, ClipLab)
{
    struct Case8 {
        double L, a, b;
        uint8_t out[3];
    } cases8[] = {
        {120, 200, 100, {255, 255, 191}},   // a farthest outside: b scaled with it
        {50, 10, -20, {127, 138, 108}},     // inside: kept
        {-5, 100, -200, {0, 192, 0}},       // b farthest below
        {100, 150, -160, {255, 248, 0}},    // b's excess (32) beats a's (23)
        {100, 160, -130, {255, 255, 24}},   // a's excess (33) beats b's (2)
    };
    for (const Case8 &c : cases8) {
        uint8_t out[3];
        icc_ClipLab8(c.L, c.a, c.b, out);
        EXPECT_EQ(out[0], c.out[0]) << c.L << " " << c.a << " " << c.b;
        EXPECT_EQ(out[1], c.out[1]) << c.L << " " << c.a << " " << c.b;
        EXPECT_EQ(out[2], c.out[2]) << c.L << " " << c.a << " " << c.b;
    }
    uint16_t out16[3];
    icc_ClipLab16(100, 200, 100, out16);
    EXPECT_EQ(out16[0], 65280);
    EXPECT_EQ(out16[1], 65535);
    EXPECT_EQ(out16[2], 49151);  // 25600 x 32767 / 51200 + 32768, truncated
    icc_ClipLab16(50, -10, 20, out16);
    EXPECT_EQ(out16[0], 32640);
    EXPECT_EQ(out16[1], 32768 - 2560);
    EXPECT_EQ(out16[2], 32768 + 5120);
}

TEST(LutEdit, ModifyLut16ScalesChromaAndKeepsTables)
{
    std::vector<uint16_t> nodes(24, 32768);
    nodes[0] = 32640;                 // L 50, a 10, b -20: inside after x2
    nodes[1] = 32768 + 2560;
    nodes[2] = 32768 - 5120;
    nodes[3] = 65280;                 // L 100, a 100, b 50: a clipped
    nodes[4] = 32768 + 25600;
    nodes[5] = 32768 + 12800;
    Profile src, dst;
    makeInputProfile(src.p, sig("Lab "), ICC_TYPE_LUT16, nodes);
    makeInputProfile(dst.p, sig("Lab "), ICC_TYPE_LUT16, nodes);
    uint32_t dstSize = dst.p->tagList->entry[1].size;
    dst.p->tagList->entry[1].size = 4321;  // left as it is

    std::string log = helperLog([&] { ASSERT_EQ(ICC_ModifyLut(src.p, 1, 2.0, dst.p), 0); });
    EXPECT_NE(log.find("ICC_ModifyLut()\n"), std::string::npos);
    EXPECT_NE(log.find("ICC_ModifyLut16Type()\n"), std::string::npos);
    EXPECT_NE(log.find("*******> The tag data in the in the output profile structure is not "
                       "empty\n"),
              std::string::npos);
    EXPECT_EQ(dst.p->tagList->entry[1].size, 4321u);
    dst.p->tagList->entry[1].size = dstSize;

    const ICCLut16Type *in = (const ICCLut16Type *)src.p->tagData[1];
    const ICCLut16Type *out = (const ICCLut16Type *)dst.p->tagData[1];
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out, in);
    EXPECT_EQ(memcmp(out, in, 52 + 12), 0);  // head, matrix, input tables
    const uint16_t *clut = out->tables + 6;
    const uint16_t expected[6] = {32640, 32768 + 5120, 32768 - 10240, 65280, 65535, 49151};
    for (int k = 0; k < 6; k++)
        EXPECT_EQ(clut[k], expected[k]) << k;
    EXPECT_EQ(clut[6], 32768);
    EXPECT_EQ(memcmp(clut + 24, in->tables + 6 + 24, 12), 0);  // output tables

    // Not a lut, or an index outside the directory.
    EXPECT_EQ(ICC_ModifyLut16Type(src.p, 0, 2.0, dst.p), -99);
    EXPECT_EQ(ICC_ModifyLut(src.p, 9, 2.0, dst.p), -99);
    EXPECT_EQ(ICC_ModifyLut16Type(src.p, 1, 2.0, NULL), -99);
    EXPECT_EQ(ICC_ModifyLut(NULL, 1, 2.0, dst.p), -99);
}

namespace {

// Eight XYZ16 nodes, none lighter than the white, so that they survive the
// trip through Lab16 unclipped.
const uint16_t kXYZNodes[24] = {
    0,     0,     0,      // black
    31146, 32768, 35685,  // the D65 white itself
    15000, 16000, 9000,   // warm mid tone
    5000,  3000,  20000,  // saturated blue
    20000, 12000, 4000,   // orange-red
    9000,  18000, 10000,  // green
    1200,  1300,  1400,   // dark neutral-ish
    25000, 27000, 33000,  // light cool
};

}  // namespace

TEST(LutEdit, ModifyLut16EditsXYZTablesInLab)
{
    std::vector<uint16_t> nodes(kXYZNodes, kXYZNodes + 24);
    Profile src, dst;
    makeInputProfile(src.p, sig("XYZ "), ICC_TYPE_LUT16, nodes, kD65Fixed);
    makeInputProfile(dst.p, sig("XYZ "), ICC_TYPE_LUT16, nodes, kD65Fixed);

    // The white is the header illuminant in XYZ16 (s15Fixed16 / 2, rounded).
    const uint16_t white[3] = {(uint16_t)lround(kD65Fixed[0] / 2.0),
                               (uint16_t)lround(kD65Fixed[1] / 2.0),
                               (uint16_t)lround(kD65Fixed[2] / 2.0)};
    ASSERT_EQ(white[2], 35685);

    int clipped = 0;
    for (double factor : {0.5, 1.3, 2.5}) {
        SCOPED_TRACE(factor);
        ASSERT_EQ(ICC_ModifyLut(src.p, 1, factor, dst.p), 0);
        const ICCLut16Type *in = (const ICCLut16Type *)src.p->tagData[1];
        const ICCLut16Type *out = (const ICCLut16Type *)dst.p->tagData[1];
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(memcmp(out, in, 52 + 12), 0);                          // head, input tables
        EXPECT_EQ(memcmp(out->tables + 30, in->tables + 30, 12), 0);   // output tables
        const uint16_t *clut = out->tables + 6;
        for (int n = 0; n < 8; n++) {
            SCOPED_TRACE(n);
            uint16_t lab[3];
            icc_XYZ16ToLab16(&kXYZNodes[3 * n], white, lab);
            // Chroma scaled about 0x8000, clipped to the encoding keeping the
            // hue, everything truncated.
            double a = factor * (lab[1] - 32768.0), b = factor * (lab[2] - 32768.0);
            auto excess = [](double v) {
                return v > 32767.0 ? v - 32767.0 : (v < -32768.0 ? -32768.0 - v : 0.0);
            };
            if (excess(a) > 0.0 || excess(b) > 0.0) {
                double s = excess(a) > excess(b) ? (a > 0 ? 32767.0 : -32768.0) / a
                                                 : (b > 0 ? 32767.0 : -32768.0) / b;
                a *= s;
                b *= s;
                clipped++;
            }
            uint16_t edited[3] = {(uint16_t)(100.0 * lab[0] / 65280.0 * 65280.0 / 100.0),
                                  (uint16_t)(a + 32768.0), (uint16_t)(b + 32768.0)};
            uint16_t expected[3];
            icc_Lab16ToXYZ16(edited, white, expected);
            EXPECT_EQ(clut[3 * n], expected[0]);
            EXPECT_EQ(clut[3 * n + 1], expected[1]);
            EXPECT_EQ(clut[3 * n + 2], expected[2]);
        }
        // The white stays (nearly) neutral under any factor, and therefore
        // stays near the header white.
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(clut[3 + c], white[c], 40) << c;
    }

    EXPECT_GT(clipped, 0);  // the blue node leaves the encoding at 2.5

    // A factor of 1 gives back the table within a code or two.
    ASSERT_EQ(ICC_ModifyLut16Type(src.p, 1, 1.0, dst.p), 0);
    const uint16_t *clut = ((const ICCLut16Type *)dst.p->tagData[1])->tables + 6;
    for (int k = 0; k < 24; k++)
        EXPECT_NEAR(clut[k], kXYZNodes[k], 2) << k;

    // A table that would be edited relative to D50 instead comes out
    // differently: the header illuminant really is the white.
    Profile d50;
    makeInputProfile(d50.p, sig("XYZ "), ICC_TYPE_LUT16, nodes, kD50Fixed);
    ASSERT_EQ(ICC_ModifyLut16Type(src.p, 1, 2.0, dst.p), 0);
    clut = ((const ICCLut16Type *)dst.p->tagData[1])->tables + 6;
    std::vector<uint16_t> viaD65(clut, clut + 24);
    ASSERT_EQ(ICC_ModifyLut16Type(d50.p, 1, 2.0, dst.p), 0);
    clut = ((const ICCLut16Type *)dst.p->tagData[1])->tables + 6;
    EXPECT_NE(std::vector<uint16_t>(clut, clut + 24), viaD65);
}

TEST(LutEdit, ModifyLut8NeedsLabPCS)
{
    std::vector<uint16_t> nodes(24, 128);
    nodes[0] = 255;  // L 100, a 100, b -50: a clipped at x2
    nodes[1] = 228;
    nodes[2] = 78;
    Profile src, dst;
    makeInputProfile(src.p, sig("Lab "), ICC_TYPE_LUT8, nodes);
    makeInputProfile(dst.p, sig("Lab "), ICC_TYPE_LUT8, nodes);
    ASSERT_EQ(ICC_ModifyLut(src.p, 1, 2.0, dst.p), 0);
    const ICCLut8Type *out = (const ICCLut8Type *)dst.p->tagData[1];
    const uint8_t *clut = out->tables + 768;
    EXPECT_EQ(clut[0], 255);
    EXPECT_EQ(clut[1], 255);
    EXPECT_EQ(clut[2], 64);  // -100 x 127 / 200 + 128 = 64.5
    EXPECT_EQ(memcmp(out->tables, ((const ICCLut8Type *)src.p->tagData[1])->tables, 768), 0);

    Profile xyz;
    makeInputProfile(xyz.p, sig("XYZ "), ICC_TYPE_LUT8, nodes);
    std::string log = helperLog([&] { EXPECT_EQ(ICC_ModifyLut(xyz.p, 1, 2.0, dst.p), -99); });
    EXPECT_NE(log.find("<ICCHELPERAPI> >>>>>>> ERROR!! Invalid table.\n"
                       "<ICCHELPERAPI> >>>>>>>         You cannot have an 8-bit XYZ table on the\n"
                       "<ICCHELPERAPI> >>>>>>>         input (CMYK->XYZ) side of the ICC.\n"
                       "<ICCHELPERAPI> >>>>>>>         Unable to modify.\n"),
              std::string::npos);
}
