// Table evaluators on small tables built in memory, where every expected
// value follows from the table's contents.

#include "engine/colour/lut.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/colour/colourenc.h"
#include "engine/colour/curves.h"

namespace {

struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};

size_t power(unsigned g, unsigned n)
{
    size_t r = 1;
    for (unsigned k = 0; k < n; k++)
        r *= g;
    return r;
}

// A decoded lut16 with identity input/output tables of two entries and the
// CLUT filled by `node` (node index per dimension, output channel).
template <class F>
std::unique_ptr<ICCLut16Type, FreeDeleter> makeLut16(unsigned in, unsigned out, unsigned g, F node,
                                                     unsigned ie = 2, unsigned oe = 2)
{
    size_t nodes = power(g, in);
    size_t entries = in * ie + out * nodes + out * oe;
    auto *lut = (ICCLut16Type *)calloc(1, sizeof(ICCLut16Type) + 2 * entries);
    lut->sig = ICC_TYPE_LUT16;
    lut->inputs = (uint8_t)in;
    lut->outputs = (uint8_t)out;
    lut->gridPoints = (uint8_t)g;
    lut->matrix[0] = lut->matrix[4] = lut->matrix[8] = 0x10000;
    lut->inputEntries = (uint16_t)ie;
    lut->outputEntries = (uint16_t)oe;
    uint16_t *t = lut->tables;
    for (unsigned k = 0; k < in; k++)
        for (unsigned e = 0; e < ie; e++)
            t[k * ie + e] = (uint16_t)(e * 65535u / (ie - 1));
    uint16_t *clut = t + in * ie;
    for (size_t n = 0; n < nodes; n++) {
        unsigned idx[16];
        size_t rest = n;
        for (int k = (int)in - 1; k >= 0; k--) {
            idx[k] = (unsigned)(rest % g);
            rest /= g;
        }
        for (unsigned o = 0; o < out; o++)
            clut[n * out + o] = node(idx, o);
    }
    uint16_t *outT = clut + out * nodes;
    for (unsigned o = 0; o < out; o++)
        for (unsigned e = 0; e < oe; e++)
            outT[o * oe + e] = (uint16_t)(e * 65535u / (oe - 1));
    return std::unique_ptr<ICCLut16Type, FreeDeleter>(lut);
}

// A decoded lut8 with identity tables and the CLUT filled by `node`.
template <class F>
std::unique_ptr<ICCLut8Type, FreeDeleter> makeLut8(unsigned in, unsigned out, unsigned g, F node)
{
    size_t nodes = power(g, in);
    auto *lut = (ICCLut8Type *)calloc(1, sizeof(ICCLut8Type) + 256 * in + out * nodes + 256 * out);
    lut->sig = ICC_TYPE_LUT8;
    lut->inputs = (uint8_t)in;
    lut->outputs = (uint8_t)out;
    lut->gridPoints = (uint8_t)g;
    lut->matrix[0] = lut->matrix[4] = lut->matrix[8] = 0x10000;
    uint8_t *t = lut->tables;
    for (unsigned k = 0; k < in; k++)
        for (unsigned e = 0; e < 256; e++)
            t[k * 256 + e] = (uint8_t)e;
    uint8_t *clut = t + 256 * in;
    for (size_t n = 0; n < nodes; n++) {
        unsigned idx[16];
        size_t rest = n;
        for (int k = (int)in - 1; k >= 0; k--) {
            idx[k] = (unsigned)(rest % g);
            rest /= g;
        }
        for (unsigned o = 0; o < out; o++)
            clut[n * out + o] = node(idx, o);
    }
    uint8_t *outT = clut + out * nodes;
    for (unsigned o = 0; o < out; o++)
        for (unsigned e = 0; e < 256; e++)
            outT[o * 256 + e] = (uint8_t)e;
    return std::unique_ptr<ICCLut8Type, FreeDeleter>(lut);
}

} // namespace

TEST(LutCell, WeightsSumAndLastNodeStaysInsideTheGrid)
{
    const uint8_t grids[] = {1, 2, 3, 9, 17, 33, 255};
    std::mt19937 rng(7);
    for (uint8_t g : grids) {
        const uint8_t grid[4] = {g, g, g, g};
        size_t nodes = power(g, 4) * 3;
        for (int trial = 0; trial < 500; trial++) {
            uint16_t in[4];
            for (auto &v : in)
                v = trial == 0 ? 65535 : trial == 1 ? 0 : (uint16_t)rng();
            ICCLutCell cell;
            ASSERT_EQ(0, icc_LutFindCell(in, 4, grid, 3, ICC_LUT16_WEIGHT_SUM, &cell));
            uint32_t sum = 0;
            for (int c = 0; c < cell.corners; c++) {
                sum += cell.weight[c];
                EXPECT_LT(cell.offset[c] + 2, nodes) << "grid " << int(g);
            }
            EXPECT_EQ(0xFFFFu, sum);
        }
    }
    // 65535 on g points: the last cell, fraction 0xFFFF (weight of the far corner).
    const uint8_t grid[3] = {9, 9, 9};
    const uint16_t top[3] = {65535, 65535, 65535};
    ICCLutCell cell;
    ASSERT_EQ(0, icc_LutFindCell(top, 3, grid, 1, ICC_LUT8_WEIGHT_SUM, &cell));
    EXPECT_EQ(size_t(7 * 81 + 7 * 9 + 7), cell.offset[0]);
    EXPECT_EQ(size_t(8 * 81 + 8 * 9 + 8), cell.offset[3]);
    EXPECT_EQ(0xFFFFu, cell.weight[3]);
    EXPECT_EQ(1u, cell.weight[0]);

    const uint8_t empty[3] = {9, 0, 9};
    EXPECT_EQ(-1, icc_LutFindCell(top, 3, empty, 1, ICC_LUT8_WEIGHT_SUM, &cell));
    EXPECT_EQ(-1, icc_LutFindCell(top, 17, grid, 1, ICC_LUT8_WEIGHT_SUM, &cell));
}

TEST(Lut16, IdentityTableReturnsNodesExactlyAndInBetweenWithinOneCode)
{
    const unsigned g = 16; // 65535 / 15 = 4369 per step
    auto lut = makeLut16(3, 3, g, [](const unsigned *idx, unsigned o) {
        return (uint16_t)(idx[o] * 4369u);
    });
    for (unsigned i = 0; i < g; i++)
        for (unsigned j = 0; j < g; j += 3)
            for (unsigned k = 0; k < g; k += 5) {
                const uint16_t in[3] = {(uint16_t)(i * 4369), (uint16_t)(j * 4369),
                                        (uint16_t)(k * 4369)};
                uint16_t out[3];
                ASSERT_EQ(0, icc_EvalLut16_3to3(lut.get(), in, out, 1, 1));
                EXPECT_EQ(in[0], out[0]);
                EXPECT_EQ(in[1], out[1]);
                EXPECT_EQ(in[2], out[2]);
            }
    std::mt19937 rng(11);
    for (int trial = 0; trial < 20000; trial++) {
        const uint16_t in[3] = {(uint16_t)rng(), (uint16_t)rng(), (uint16_t)rng()};
        uint16_t out[3];
        ASSERT_EQ(0, icc_EvalLut16_3to3(lut.get(), in, out, 1, trial & 1));
        for (int c = 0; c < 3; c++)
            ASSERT_LE(std::abs(int(out[c]) - int(in[c])), 1) << in[0] << " " << in[1] << " " << in[2];
    }

    // Four inputs: the fourth coordinate is added to every output.
    auto lut4 = makeLut16(4, 3, 2, [](const unsigned *idx, unsigned o) {
        return (uint16_t)((idx[o] + idx[3]) * 30000u);
    });
    for (int trial = 0; trial < 2000; trial++) {
        const uint16_t in[4] = {(uint16_t)(rng() % 32768), (uint16_t)(rng() % 32768),
                                (uint16_t)(rng() % 32768), (uint16_t)(rng() % 32768)};
        uint16_t out[3];
        ASSERT_EQ(0, icc_EvalLut16_4to3(lut4.get(), in, out, 1, 1));
        for (int c = 0; c < 3; c++) {
            double expect = (in[c] + in[3]) * 30000.0 / 65535.0;
            ASSERT_LE(std::fabs(out[c] - expect), 1.0);
        }
    }
}

TEST(Lut16, LastNodeAtFullInputAndSingleNodeGrid)
{
    for (unsigned g : {2u, 3u, 7u, 33u}) {
        auto lut = makeLut16(3, 3, g, [g](const unsigned *idx, unsigned o) {
            bool last = idx[0] == g - 1 && idx[1] == g - 1 && idx[2] == g - 1;
            return (uint16_t)(last ? 1000 + o : 60000);
        });
        const uint16_t in[3] = {65535, 65535, 65535};
        uint16_t out[3];
        ASSERT_EQ(0, icc_EvalLut16_3to3(lut.get(), in, out, 1, 0));
        EXPECT_EQ(1000, out[0]) << g;
        EXPECT_EQ(1001, out[1]);
        EXPECT_EQ(1002, out[2]);
    }
    auto one = makeLut16(3, 3, 1, [](const unsigned *, unsigned o) { return (uint16_t)(100 * o + 7); });
    const uint16_t in[3] = {65535, 1234, 0};
    uint16_t out[3];
    ASSERT_EQ(0, icc_EvalLut16_3to3(one.get(), in, out, 1, 1));
    EXPECT_EQ(7, out[0]);
    EXPECT_EQ(107, out[1]);
    EXPECT_EQ(207, out[2]);
}

TEST(Lut16, XYZOutputBlendsCornersInLab)
{
    // Two corners of very different lightness: black-ish and the D50 white.
    const uint16_t dark[3] = {316, 328, 270}; // about 1 % of D50
    const uint16_t white[3] = {ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16};
    auto lut = makeLut16(3, 3, 2, [&](const unsigned *idx, unsigned o) {
        bool far = idx[0] && idx[1] && idx[2];
        bool base = !idx[0] && !idx[1] && !idx[2];
        return far ? white[o] : base ? dark[o] : (uint16_t)0;
    });
    const uint16_t mid[3] = {32768, 32768, 32768};
    uint16_t out[3];
    ASSERT_EQ(0, icc_EvalLut16_3to3(lut.get(), mid, out, 0, 0));
    uint16_t darkLab[3], whiteLab[3];
    icc_XYZ16ToLab16(dark, white, darkLab);
    icc_XYZ16ToLab16(white, white, whiteLab);
    // Diagonal: weights 0xFFFF - f and f with f = 0x8000.
    for (int c = 0; c < 3; c++) {
        double expect = (darkLab[c] * (65535.0 - 32768) + whiteLab[c] * 32768.0) / 65535.0;
        EXPECT_LE(std::fabs(out[c] - expect), 1.0) << c;
    }
    // The Lab of the blended XYZ would be far lighter (L* about 74, not 54).
    EXPECT_LT(out[0] / 652.8, 60.0);
}

TEST(Lut8, InputTablesFollowTheTwoHundredFiftySevenRule)
{
    // An identity input table (T[k] = k) is an exact identity on 16 bits:
    // (257 - f) k + f (k + 1) = 257 k + f = v.
    auto lut = makeLut8(3, 3, 9, [](const unsigned *idx, unsigned o) {
        return (uint8_t)(idx[o] * 28 + (o == 0 ? idx[1] * 3 : 0));
    });
    std::mt19937 rng(3);
    for (int trial = 0; trial < 5000; trial++) {
        uint16_t in[3] = {(uint16_t)rng(), (uint16_t)rng(), (uint16_t)rng()};
        if (trial < 256)
            in[0] = in[1] = in[2] = (uint16_t)(257 * trial);
        uint16_t a[3], b[3];
        ASSERT_EQ(0, icc_EvalLut8_3to3(lut.get(), in, a, 1, 1));
        ASSERT_EQ(0, icc_EvalLut8_3to3(lut.get(), in, b, 1, 0));
        ASSERT_EQ(0, memcmp(a, b, sizeof a));
    }
    // A reversing input table maps 257 k onto 257 (255 - k).
    for (unsigned k = 0; k < 3 * 256; k++)
        lut->tables[k] = (uint8_t)(255 - k % 256);
    for (unsigned k = 0; k < 256; k++) {
        const uint16_t in[3] = {(uint16_t)(257 * k), 0, 65535};
        const uint16_t rev[3] = {(uint16_t)(257 * (255 - k)), 65535, 0};
        uint16_t a[3], b[3];
        ASSERT_EQ(0, icc_EvalLut8_3to3(lut.get(), in, a, 1, 1));
        ASSERT_EQ(0, icc_EvalLut8_3to3(lut.get(), rev, b, 1, 0));
        ASSERT_EQ(0, memcmp(a, b, sizeof a)) << k;
    }
}

TEST(Lut8, OutputTableScaleAndXYZConversion)
{
    // Nodes: 255 everywhere: the version 2 Lab white 0xFF00 on the 256 scale.
    auto lut = makeLut8(4, 3, 3, [](const unsigned *, unsigned) { return (uint8_t)255; });
    const uint16_t in[4] = {1, 30000, 65535, 12345};
    uint16_t out[3];
    ASSERT_EQ(0, icc_EvalLut8_4to3(lut.get(), in, out, 1, 1));
    EXPECT_EQ(0xFF00, out[0]);
    EXPECT_EQ(0xFF00, out[2]);
    ASSERT_EQ(0, icc_EvalLut8_Nto3(lut.get(), in, out, 4, 1, 1));
    EXPECT_EQ(0xFF00, out[1]);

    // XYZ output: node 128 is XYZ16 0x8000 = 1.0 on every axis; converted
    // to Lab against D50.
    auto xyz = makeLut8(3, 3, 2, [](const unsigned *, unsigned o) {
        return (uint8_t)(o == 1 ? 128 : 64);
    });
    const uint16_t any[3] = {100, 200, 300};
    ASSERT_EQ(0, icc_EvalLut8_3to3(xyz.get(), any, out, 0, 1));
    const uint16_t xyz16[3] = {64 * 256, 128 * 256, 64 * 256};
    const uint16_t d50[3] = {ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16};
    uint16_t lab[3];
    icc_XYZ16ToLab16(xyz16, d50, lab);
    EXPECT_EQ(0, memcmp(lab, out, sizeof lab));
}

TEST(Lut8, NInputsAgreeWithTheFixedEvaluators)
{
    auto lut3 = makeLut8(3, 3, 5, [](const unsigned *idx, unsigned o) {
        return (uint8_t)(idx[0] * 20 + idx[1] * 7 * (o + 1) + idx[2] * 13);
    });
    auto lut4 = makeLut8(4, 3, 4, [](const unsigned *idx, unsigned o) {
        return (uint8_t)(idx[0] * 20 + idx[1] * 7 * (o + 1) + idx[2] * 13 + idx[3] * 9);
    });
    auto lut6 = makeLut8(6, 3, 2, [](const unsigned *idx, unsigned o) {
        unsigned s = 0;
        for (int k = 0; k < 6; k++)
            s += idx[k] * (k + 1 + o) * 6;
        return (uint8_t)s;
    });
    std::mt19937 rng(5);
    for (int trial = 0; trial < 3000; trial++) {
        uint16_t in[6];
        for (auto &v : in)
            v = (uint16_t)rng();
        uint16_t a[3], b[3];
        ASSERT_EQ(0, icc_EvalLut8_3to3(lut3.get(), in, a, 1, 1));
        ASSERT_EQ(0, icc_EvalLut8_Nto3(lut3.get(), in, b, 3, 1, 1));
        ASSERT_EQ(0, memcmp(a, b, sizeof a));
        ASSERT_EQ(0, icc_EvalLut8_4to3(lut4.get(), in, a, 1, 1));
        ASSERT_EQ(0, icc_EvalLut8_Nto3(lut4.get(), in, b, 4, 1, 1));
        ASSERT_EQ(0, memcmp(a, b, sizeof a));
        // A linear table: simplex interpolation is exact up to the 8-bit steps.
        ASSERT_EQ(0, icc_EvalLut8_Nto3(lut6.get(), in, b, 6, 1, 1));
        for (int o = 0; o < 3; o++) {
            double expect = 0;
            for (int k = 0; k < 6; k++)
                expect += in[k] / 65535.0 * (k + 1 + o) * 6;
            ASSERT_LE(std::fabs(b[o] / 256.0 - expect), 1.0);
        }
    }
}

TEST(Lut, ChannelCountsThatDoNotFitTheCallAreRefused)
{
    auto l8_33 = makeLut8(3, 3, 2, [](const unsigned *, unsigned) { return (uint8_t)1; });
    auto l8_43 = makeLut8(4, 3, 2, [](const unsigned *, unsigned) { return (uint8_t)1; });
    auto l8_34 = makeLut8(3, 4, 2, [](const unsigned *, unsigned) { return (uint8_t)1; });
    auto l16_33 = makeLut16(3, 3, 2, [](const unsigned *, unsigned) { return (uint16_t)1; });
    auto l16_43 = makeLut16(4, 3, 2, [](const unsigned *, unsigned) { return (uint16_t)1; });
    auto l16_34 = makeLut16(3, 4, 2, [](const unsigned *, unsigned) { return (uint16_t)1; });
    uint16_t in[4] = {1, 2, 3, 4};
    uint16_t out[4] = {9, 9, 9, 9};
    struct Case {
        const char *what;
        int result;
    } cases[] = {
        {"lut8 3to3 on 4 inputs", icc_EvalLut8_3to3(l8_43.get(), in, out, 1, 1)},
        {"lut8 3to3 on 4 outputs", icc_EvalLut8_3to3(l8_34.get(), in, out, 1, 1)},
        {"lut8 4to3 on 3 inputs", icc_EvalLut8_4to3(l8_33.get(), in, out, 1, 1)},
        {"lut16 3to3 on 4 inputs", icc_EvalLut16_3to3(l16_43.get(), in, out, 1, 1)},
        {"lut16 4to3 on 3 inputs", icc_EvalLut16_4to3(l16_33.get(), in, out, 1, 1)},
        {"lut16 3to3 on 4 outputs", icc_EvalLut16_3to3(l16_34.get(), in, out, 1, 1)},
        {"Nto3 n 3 on 4 inputs", icc_EvalLut8_Nto3(l8_43.get(), in, out, 3, 1, 1)},
        {"Nto3 n 4 on 3 inputs", icc_EvalLut8_Nto3(l8_33.get(), in, out, 4, 1, 1)},
        {"Nto3 on 4 outputs", icc_EvalLut8_Nto3(l8_34.get(), in, out, 3, 1, 1)},
        {"lut8 3toN count 3 on 4 outputs", icc_EvalLut8_3toN(l8_34.get(), in, out, 3, 1, 1)},
        {"lut8 3toN on 4 inputs", icc_EvalLut8_3toN(l8_43.get(), in, out, 3, 1, 1)},
        {"lut16 3toN count 4 on 3 outputs", icc_EvalLut16_3toN(l16_33.get(), in, out, 4, 1, 1)},
        {"lut16 3toN on 4 inputs", icc_EvalLut16_3toN(l16_43.get(), in, out, 3, 1, 1)},
        {"null table", icc_EvalLut8_3to3(nullptr, in, out, 1, 1)},
        {"null input", icc_EvalLut16_3to3(l16_33.get(), nullptr, out, 1, 1)},
        {"null output", icc_EvalLut16_3toN(l16_34.get(), in, nullptr, 4, 1, 1)},
        {"null CLUT", icc_EvalLutABClut(nullptr, in, out, 3, 3)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(-1, c.result) << c.what;
    for (uint16_t v : out)
        EXPECT_EQ(9, v);
    const uint16_t inCopy[4] = {1, 2, 3, 4};
    EXPECT_EQ(0, memcmp(in, inCopy, sizeof in));

    // A table without grid points holds no CLUT and cannot be evaluated.
    l16_33->gridPoints = 0;
    EXPECT_EQ(-1, icc_EvalLut16_3to3(l16_33.get(), in, out, 1, 1));
    l8_34->gridPoints = 0;
    EXPECT_EQ(-1, icc_EvalLut8_3toN(l8_34.get(), in, out, 4, 1, 1));
}

TEST(Lut8PCSToDevice, LightnessStretchMatrixAndOutputScale)
{
    // Output 0 follows L (first input), output 1 is constant 255.
    auto lut = makeLut8(3, 2, 2, [](const unsigned *idx, unsigned o) {
        return (uint8_t)(o == 1 ? 255 : idx[0] * 255);
    });
    uint16_t out[2], ref[2];
    uint16_t white[3] = {65535, 0x8000, 0x8000};
    uint16_t top[3] = {65280, 0x8000, 0x8000};
    ASSERT_EQ(0, icc_EvalLut8_3toN(lut.get(), white, out, 2, 1, 1));
    EXPECT_GE(out[0], 65533); // 0xFF00 stretched to the full scale
    EXPECT_EQ(65535, white[0]); // Lab input is left as given
    // CLUT value 255 with identity output tables: 65535 with and without them.
    EXPECT_EQ(65535, out[1]);
    ASSERT_EQ(0, icc_EvalLut8_3toN(lut.get(), top, ref, 2, 1, 0));
    EXPECT_EQ(65535, ref[1]);

    // a* = 0 (0x8000) stays in place, 0xFF00 reaches 0xFFFF.
    auto ab = makeLut8(3, 2, 2, [](const unsigned *idx, unsigned o) {
        return (uint8_t)(idx[o + 1] * 255);
    });
    uint16_t grey[3] = {30000, 0x8000, 0xFF00};
    ASSERT_EQ(0, icc_EvalLut8_3toN(ab.get(), grey, out, 2, 1, 0));
    EXPECT_NEAR(out[0], 0x8000, 2.0);
    EXPECT_GE(out[1], 65533); // without the stretch 0xFF00 would stay near 65280

    // XYZ input: the matrix result replaces the caller's input.
    lut->matrix[0] = 0x8000;  // 0.5
    lut->matrix[1] = 0x10000; // + Y
    lut->matrix[4] = 0x20000; // 2 Y
    lut->matrix[8] = -0x10000; // -Z
    uint16_t xyz[3] = {1000, 40000, 500};
    ASSERT_EQ(0, icc_EvalLut8_3toN(lut.get(), xyz, out, 2, 0, 1));
    EXPECT_EQ(40500, xyz[0]);
    EXPECT_EQ(65535, xyz[1]);
    EXPECT_EQ(0, xyz[2]);
}

TEST(Lut16PCSToDevice, MatrixTablesAndOutputs)
{
    // Output k = input channel k for k < 3, output 3 = 65535 - L.
    auto lut = makeLut16(3, 4, 2, [](const unsigned *idx, unsigned o) {
        return (uint16_t)(o < 3 ? idx[o] * 65535 : 65535 - idx[0] * 65535);
    }, 2, 3);
    // Output tables of three entries: 0, 40000, 65535.
    uint16_t *outT = lut->tables + 3 * 2 + 4 * 8;
    for (int o = 0; o < 4; o++)
        outT[o * 3 + 1] = 40000;
    std::mt19937 rng(9);
    for (int trial = 0; trial < 2000; trial++) {
        uint16_t in[3] = {(uint16_t)rng(), (uint16_t)rng(), (uint16_t)rng()};
        uint16_t raw[4], tab[4];
        ASSERT_EQ(0, icc_EvalLut16_3toN(lut.get(), in, raw, 4, 1, 0));
        ASSERT_EQ(0, icc_EvalLut16_3toN(lut.get(), in, tab, 4, 1, 1));
        for (int o = 0; o < 4; o++) {
            int expect = o < 3 ? in[o] : 65535 - in[0];
            ASSERT_LE(std::abs(raw[o] - expect), 1);
            ASSERT_EQ(icc_Interp1D16(raw[o], outT + 3 * o, 3, 0), tab[o]);
        }
    }
    lut->matrix[0] = 0x18000; // 1.5 X
    uint16_t xyz[3] = {50000, 100, 200};
    uint16_t out[4];
    ASSERT_EQ(0, icc_EvalLut16_3toN(lut.get(), xyz, out, 4, 0, 0));
    EXPECT_EQ(65535, xyz[0]);
    EXPECT_EQ(65535, out[0]);
}

TEST(LutABClut, EightAndSixteenBitEntriesWithOwnGridSizes)
{
    // Grid 2 x 3 x 5, two outputs: out0 = 255 * x (linear), out1 = node value
    // of the second dimension.
    const uint8_t g[3] = {2, 3, 5};
    size_t nodes = 2 * 3 * 5;
    std::vector<uint8_t> mem8(sizeof(ICCLutClut) + nodes * 2);
    std::vector<uint8_t> mem16(sizeof(ICCLutClut) + nodes * 4);
    auto *c8 = (ICCLutClut *)mem8.data();
    auto *c16 = (ICCLutClut *)(mem16.data());
    memcpy(c8->gridPoints, g, 3);
    memcpy(c16->gridPoints, g, 3);
    c8->precision = 1;
    c16->precision = 2;
    uint8_t *d8 = mem8.data() + sizeof(ICCLutClut);
    uint16_t *d16 = (uint16_t *)(mem16.data() + sizeof(ICCLutClut));
    for (unsigned i = 0; i < 2; i++)
        for (unsigned j = 0; j < 3; j++)
            for (unsigned k = 0; k < 5; k++) {
                size_t n = (i * 3 + j) * 5 + k;
                d8[2 * n] = (uint8_t)(i * 255);
                d8[2 * n + 1] = (uint8_t)(j * 100);
                d16[2 * n] = (uint16_t)(i * 65535);
                d16[2 * n + 1] = (uint16_t)(j * 30000);
            }
    std::mt19937 rng(2);
    for (int trial = 0; trial < 3000; trial++) {
        const uint16_t in[3] = {(uint16_t)rng(), (uint16_t)rng(), (uint16_t)rng()};
        uint16_t o8[2], o16[2];
        ASSERT_EQ(0, icc_EvalLutABClut(c8, in, o8, 3, 2));
        ASSERT_EQ(0, icc_EvalLutABClut(c16, in, o16, 3, 2));
        ASSERT_LE(std::abs(int(o8[0]) - in[0]), 1);
        ASSERT_LE(std::abs(int(o16[0]) - in[0]), 1);
        double j = in[1] / 65535.0 * 2;
        ASSERT_LE(std::fabs(o8[1] - j * 100 * 257), 2.0);
        ASSERT_LE(std::fabs(o16[1] - j * 30000), 1.0);
    }
    const uint16_t top[3] = {65535, 65535, 65535};
    uint16_t o[2];
    // 8-bit entries weigh with 0x10000 while the top fraction is 0xFFFF.
    ASSERT_EQ(0, icc_EvalLutABClut(c8, top, o, 3, 2));
    EXPECT_NEAR(o[0], 65535, 2);
    EXPECT_NEAR(o[1], 200 * 257, 2);
    ASSERT_EQ(0, icc_EvalLutABClut(c16, top, o, 3, 2));
    EXPECT_EQ(65535, o[0]);
    EXPECT_EQ(60000, o[1]);

    c8->precision = 3;
    EXPECT_EQ(-1, icc_EvalLutABClut(c8, top, o, 3, 2));
    c16->gridPoints[1] = 0;
    EXPECT_EQ(-1, icc_EvalLutABClut(c16, top, o, 3, 2));
    EXPECT_EQ(-1, icc_EvalLutABClut(c16, top, o, 17, 2));
}
