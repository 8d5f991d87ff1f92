// Table evaluators on small tables built in memory, where every expected
// value follows from the table's contents.

#include "engine/colour/lut.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/colour/colourenc.h"
#include "engine/colour/curves.h"

namespace {

// The builders below take their blocks from calloc with the tables trailing the struct, so they
// must go back through free; the default delete of unique_ptr would not match that allocation.
struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};

// Multiplies in size_t rather than unsigned, because node counts grow fast: power(255, 4) is
// 4228250625. With n = 0 the result is 1.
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
    // One node for each combination of grid positions, so 3 inputs on 5 points make 125 nodes.
    size_t nodes = power(g, in);
    // Counted in 16-bit entries in the order the tables lie in memory: input tables, CLUT, output
    // tables. Three channels each way on 2 points with two-entry tables give 6 + 24 + 6 = 36.
    size_t entries = in * ie + out * nodes + out * oe;
    // calloc leaves every field that is not set below at zero, among them the six off-diagonal
    // matrix elements, so the three diagonal ones are enough for an identity matrix.
    auto *lut = (ICCLut16Type *)calloc(1, sizeof(ICCLut16Type) + 2 * entries);
    lut->sig = ICC_TYPE_LUT16;
    lut->inputs = (uint8_t)in;
    lut->outputs = (uint8_t)out;
    lut->gridPoints = (uint8_t)g;
    // 0x10000 is 1.0 in the 16.16 fixed point of the matrix.
    lut->matrix[0] = lut->matrix[4] = lut->matrix[8] = 0x10000;
    lut->inputEntries = (uint16_t)ie;
    lut->outputEntries = (uint16_t)oe;
    uint16_t *t = lut->tables;
    // The division truncates, so the ramp is exact only if ie - 1 divides 65535: 18 entries step
    // by 3855, while 3 entries get 32767 in the middle. ie must be at least 2, or the divisor is
    // zero.
    for (unsigned k = 0; k < in; k++)
        for (unsigned e = 0; e < ie; e++)
            t[k * ie + e] = (uint16_t)(e * 65535u / (ie - 1));
    uint16_t *clut = t + in * ie;
    for (size_t n = 0; n < nodes; n++) {
        // Room for 16 dimensions, the upper limit for `in`.
        unsigned idx[16];
        size_t rest = n;
        // Splits n into base g digits from the right, so the last input varies fastest in memory.
        // With g = 2 and three inputs, node 5 has the index 1, 0, 1. Expected offsets elsewhere in
        // these tests rely on this order.
        for (int k = (int)in - 1; k >= 0; k--) {
            idx[k] = (unsigned)(rest % g);
            rest /= g;
        }
        for (unsigned o = 0; o < out; o++)
            clut[n * out + o] = node(idx, o);
    }
    // The output tables start right behind the last node. A test that edits them after the build
    // has to compute this same offset from ie, g and the channel counts.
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
    // The same order as in makeLut16, but with one byte per entry and a fixed 256 entries for each
    // input and output table.
    auto *lut = (ICCLut8Type *)calloc(1, sizeof(ICCLut8Type) + 256 * in + out * nodes + 256 * out);
    lut->sig = ICC_TYPE_LUT8;
    lut->inputs = (uint8_t)in;
    lut->outputs = (uint8_t)out;
    lut->gridPoints = (uint8_t)g;
    lut->matrix[0] = lut->matrix[4] = lut->matrix[8] = 0x10000;
    uint8_t *t = lut->tables;
    // With 256 entries over the byte range, T[k] = k is the identity, and no division is needed.
    for (unsigned k = 0; k < in; k++)
        for (unsigned e = 0; e < 256; e++)
            t[k * 256 + e] = (uint8_t)e;
    uint8_t *clut = t + 256 * in;
    for (size_t n = 0; n < nodes; n++) {
        unsigned idx[16];
        size_t rest = n;
        // Same node order as in makeLut16: the last input varies fastest.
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
    // Covers both ends of what the grid size byte can hold for a usable table: 1, where no second
    // node exists to blend with, and 255.
    const uint8_t grids[] = {1, 2, 3, 9, 17, 33, 255};
    std::mt19937 rng(7);
    for (uint8_t g : grids) {
        const uint8_t grid[4] = {g, g, g, g};
        // Number of table entries with three outputs per node. For g = 255 this is 12684751875,
        // which needs a 64-bit size_t.
        size_t nodes = power(g, 4) * 3;
        // The first two trials pin the ends of the range, full input and zero; the rest are random
        // but repeatable, as the generator has a fixed seed.
        for (int trial = 0; trial < 500; trial++) {
            uint16_t in[4];
            for (auto &v : in)
                v = trial == 0 ? 65535 : trial == 1 ? 0 : (uint16_t)rng();
            ICCLutCell cell;
            ASSERT_EQ(0, icc_LutFindCell(in, 4, grid, 3, ICC_LUT16_WEIGHT_SUM, &cell));
            uint32_t sum = 0;
            // Offsets count entries, not nodes, and point at the first output of a corner. Its
            // third output lies at offset + 2 and must still be inside the table, even for corners
            // of weight zero.
            for (int c = 0; c < cell.corners; c++) {
                sum += cell.weight[c];
                EXPECT_LT(cell.offset[c] + 2, nodes) << "grid " << int(g);
            }
            // The weights must add up to exactly the sum asked for, or a table of constant value
            // would not give that constant back.
            EXPECT_EQ(0xFFFFu, sum);
        }
    }
    // 65535 on g points: the last cell, fraction 0xFFFF (weight of the far corner).
    const uint8_t grid[3] = {9, 9, 9};
    // Full input on 9 points uses cell 7 to 8 on each axis, not a cell starting at node 8. The
    // near corner is node 637 and the far one 728, the last of 729. The far weight is 0xFFFF, and
    // as the sum asked for here is 0x10000, the remaining 1 stays on the near corner.
    const uint16_t top[3] = {65535, 65535, 65535};
    ICCLutCell cell;
    ASSERT_EQ(0, icc_LutFindCell(top, 3, grid, 1, ICC_LUT8_WEIGHT_SUM, &cell));
    EXPECT_EQ(size_t(7 * 81 + 7 * 9 + 7), cell.offset[0]);
    EXPECT_EQ(size_t(8 * 81 + 8 * 9 + 8), cell.offset[3]);
    EXPECT_EQ(0xFFFFu, cell.weight[3]);
    EXPECT_EQ(1u, cell.weight[0]);

    // A single empty dimension makes the whole grid unusable. The call with 17 inputs must be
    // turned down before the arrays are read that far, since they hold three elements.
    const uint8_t empty[3] = {9, 0, 9};
    EXPECT_EQ(-1, icc_LutFindCell(top, 3, empty, 1, ICC_LUT8_WEIGHT_SUM, &cell));
    EXPECT_EQ(-1, icc_LutFindCell(top, 17, grid, 1, ICC_LUT8_WEIGHT_SUM, &cell));
}

// Node values equal the node positions, so the table as a whole is the identity and the input
// itself is the expected value.
TEST(Lut16, IdentityTableReturnsNodesExactlyAndInBetweenWithinOneCode)
{
    const unsigned g = 16; // 65535 / 15 = 4369 per step
    auto lut = makeLut16(3, 3, g, [](const unsigned *idx, unsigned o) {
        return (uint16_t)(idx[o] * 4369u);
    });
    // Visits all 16 positions on the first axis and a coarser selection that includes both ends on
    // the others. At a node no blending takes part, so equality is exact.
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
        // The last argument chooses whether the input tables are applied. They are identities
        // here, so both settings must keep within the same tolerance.
        ASSERT_EQ(0, icc_EvalLut16_3to3(lut.get(), in, out, 1, trial & 1));
        for (int c = 0; c < 3; c++)
            ASSERT_LE(std::abs(int(out[c]) - int(in[c])), 1) << in[0] << " " << in[1] << " " << in[2];
    }

    // Four inputs: the fourth coordinate is added to every output.
    auto lut4 = makeLut16(4, 3, 2, [](const unsigned *idx, unsigned o) {
        // At most (1 + 1) * 30000 = 60000, which fits 16 bits.
        return (uint16_t)((idx[o] + idx[3]) * 30000u);
    });
    for (int trial = 0; trial < 2000; trial++) {
        const uint16_t in[4] = {(uint16_t)(rng() % 32768), (uint16_t)(rng() % 32768),
                                (uint16_t)(rng() % 32768), (uint16_t)(rng() % 32768)};
        uint16_t out[3];
        ASSERT_EQ(0, icc_EvalLut16_4to3(lut4.get(), in, out, 1, 1));
        for (int c = 0; c < 3; c++) {
            // The node values are linear in the inputs, so a blend of the corners has to land on
            // the same line up to rounding. Two inputs of 16384 give 32768 * 30000 / 65535, about
            // 15000.
            double expect = (in[c] + in[3]) * 30000.0 / 65535.0;
            ASSERT_LE(std::fabs(out[c] - expect), 1.0);
        }
    }
}

// Full input must take the far corner with its whole weight, and a grid of one point must work
// although it has no cell to blend in.
TEST(Lut16, LastNodeAtFullInputAndSingleNodeGrid)
{
    for (unsigned g : {2u, 3u, 7u, 33u}) {
        auto lut = makeLut16(3, 3, g, [g](const unsigned *idx, unsigned o) {
            // All other nodes hold 60000, so a small stray weight becomes visible: a share of
            // 1/65535 on a neighbour would move 1000 by about 0.9.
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
    // With one node the answer is that node for any input, hence the arbitrary mix of full, middle
    // and zero coordinates. Output 1 is 100 + 7 = 107.
    auto one = makeLut16(3, 3, 1, [](const unsigned *, unsigned o) { return (uint16_t)(100 * o + 7); });
    const uint16_t in[3] = {65535, 1234, 0};
    uint16_t out[3];
    ASSERT_EQ(0, icc_EvalLut16_3to3(one.get(), in, out, 1, 1));
    EXPECT_EQ(7, out[0]);
    EXPECT_EQ(107, out[1]);
    EXPECT_EQ(207, out[2]);
}

// Tables whose entries step evenly from 0 to 65535 by a whole number (every
// divisor of 65535 as step count) give every value back unchanged: what lets
// a table with such curves be evaluated on its grid alone.
TEST(Lut16, EvenRampsGiveEveryValueBack)
{
    // Counts the ramps that were really tried, so that a divisor test that matches nothing cannot
    // let the loop pass unnoticed.
    int ramps = 0;
    for (unsigned steps = 1; steps < 65535; steps++) {
        if (65535u % steps != 0)
            continue;
        // A ramp of n steps has n + 1 entries, both ends included: 15 steps are 16 entries 4369
        // apart.
        std::vector<uint16_t> t(steps + 1);
        for (unsigned k = 0; k <= steps; k++)
            t[k] = (uint16_t)(k * (65535u / steps));
        // Mismatches are summed and checked once per ramp, so a broken ramp gives one message with
        // a count instead of up to 65536.
        int wrong = 0;
        // v is wider than 16 bits because a uint16_t would wrap at 65535 and the loop would not
        // end.
        for (unsigned v = 0; v < 65536; v++)
            wrong += icc_Interp1D16((uint16_t)v, t.data(), (int)steps + 1, 0) != v;
        EXPECT_EQ(wrong, 0) << steps + 1 << " entries";
        ++ramps;
    }
    EXPECT_EQ(ramps, 15); // 3 x 5 x 17 x 257 has 16 divisors; 65535 steps do not fit
}

// The check must accept exactly the ramps that step by a whole number, and must notice a change of
// one code at either end or in the middle of any input or output table.
TEST(Lut16, CurvesAreIdentityTable)
{
    // Each case builds a table with the given entry counts, optionally shifts one entry by delta,
    // and states the answer expected. 18 and 4 entries step by 3855 and 21845; 3 and 4096 entries
    // would need 65535 / 2 and 65535 / 4095, neither of them whole.
    struct Case {
        const char *name;
        unsigned ie, oe;
        int table; // -1 none changed, else input table k (0..2) or output 3 + o
        unsigned entry;
        int delta;
        int identity;
    } cases[] = {
        {"two entries", 2, 2, -1, 0, 0, 1},
        {"256 entries", 256, 256, -1, 0, 0, 1},
        {"18 and 4 entries", 18, 4, -1, 0, 0, 1},
        {"3 entries: no whole step", 3, 2, -1, 0, 0, 0},
        {"4096 entries: no whole step", 4096, 2, -1, 0, 0, 0},
        {"input end lowered", 2, 2, 1, 1, -1, 0},
        {"input start raised", 256, 2, 2, 0, 1, 0},
        {"input bent in the middle", 256, 256, 0, 100, 1, 0},
        {"output bent in the middle", 256, 256, 5, 200, -1, 0},
        {"output end lowered", 2, 2, 3, 1, -1, 0},
    };
    for (const Case &c : cases) {
        auto lut = makeLut16(3, 3, 5, [](const unsigned *idx, unsigned o) {
            return (uint16_t)(idx[o] * 10000);
        }, c.ie, c.oe);
        if (c.table >= 0) {
            uint16_t *t = lut->tables;
            // Skips the three input tables and the 125 nodes of three outputs. Output table 5 with
            // 256 entries on both sides starts at 768 + 375 + 512 = 1655.
            if (c.table >= 3)
                t += 3 * c.ie + 3 * 125 + (c.table - 3) * c.oe;
            else
                t += c.table * c.ie;
            t[c.entry] = (uint16_t)(t[c.entry] + c.delta);
        }
        EXPECT_EQ(icc_Lut16CurvesAreIdentity(lut.get()), c.identity) << c.name;
    }
    // A null table counts as not identity, so the check can be made before any test for null.
    EXPECT_EQ(icc_Lut16CurvesAreIdentity(nullptr), 0);
}

// The grid alone gives what the full evaluation through identity curves
// gives, at every node, the ends of the range and random colours.
TEST(Lut16, GridEvaluationGivesTheFullEvaluation)
{
    std::mt19937 rng(72);
    // Both bounds are included, so 65535 itself can turn up as input and as node value.
    std::uniform_int_distribution<int> code(0, 65535);
    struct Curves {
        // Entry counts of 2, 18 and 256 make 1, 17 and 255 steps, all divisors of 65535. The grid
        // evaluator matches the full one only for such curves.
        unsigned ie, oe;
    } curves[] = {{2, 2}, {256, 256}, {2, 18}};
    for (unsigned g : {2u, 5u, 16u, 17u, 33u}) {
        for (const Curves &c : curves) {
            // Random nodes have no smooth course between neighbours, so a wrong corner or a
            // swapped weight would hardly ever give the right result by chance.
            auto lut = makeLut16(3, 3, g, [&](const unsigned *, unsigned) {
                return (uint16_t)code(rng);
            }, c.ie, c.oe);
            // States the condition under which the comparison below holds; without it a difference
            // would say nothing about the grid evaluator.
            ASSERT_EQ(icc_Lut16CurvesAreIdentity(lut.get()), 1);
            std::vector<std::array<uint16_t, 3>> inputs;
            for (unsigned i = 0; i < g; i++)
                for (unsigned j = 0; j < g; j++) {
                    // Truncation puts some of these just below a node instead of on it: on 5
                    // points the second node lies at 16383.75 and the input is 16383. On 16 points
                    // they fall on the nodes exactly.
                    const uint16_t a = (uint16_t)(g > 1 ? i * 65535u / (g - 1) : 0);
                    const uint16_t b = (uint16_t)(g > 1 ? j * 65535u / (g - 1) : 0);
                    inputs.push_back({a, b, (uint16_t)(65535 - a)});
                }
            inputs.push_back({0, 0, 0});
            inputs.push_back({65535, 65535, 65535});
            inputs.push_back({65535, 0, 1});
            for (int r = 0; r < 20000; r++)
                inputs.push_back({(uint16_t)code(rng), (uint16_t)code(rng), (uint16_t)code(rng)});
            int differ = 0;
            for (const auto &in : inputs) {
                uint16_t full[3], grid[3];
                ASSERT_EQ(0, icc_EvalLut16_3to3(lut.get(), in.data(), full, 1, 1));
                icc_EvalLut16Grid_3to3(lut.get(), in.data(), grid);
                // Compared byte for byte, with no tolerance: both ways must round alike, not
                // merely come close.
                differ += memcmp(full, grid, sizeof full) != 0;
            }
            EXPECT_EQ(differ, 0) << "grid " << g << ", " << c.ie << "/" << c.oe << " entries";
        }
    }
}

TEST(Lut16, XYZOutputBlendsCornersInLab)
{
    // Two corners of very different lightness: black-ish and the D50 white.
    const uint16_t dark[3] = {316, 328, 270}; // about 1 % of D50
    const uint16_t white[3] = {ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16};
    // Only the two ends of the diagonal carry a colour. The other six nodes are zero, so any
    // weight they received would pull the result down.
    auto lut = makeLut16(3, 3, 2, [&](const unsigned *idx, unsigned o) {
        bool far = idx[0] && idx[1] && idx[2];
        bool base = !idx[0] && !idx[1] && !idx[2];
        return far ? white[o] : base ? dark[o] : (uint16_t)0;
    });
    // Equal inputs stay on the diagonal of the cell, where only the near and the far corner have
    // weight.
    const uint16_t mid[3] = {32768, 32768, 32768};
    uint16_t out[3];
    // The 0 after the output declares the table output to be XYZ. The result comes back as Lab all
    // the same, which is why it is compared with Lab values below.
    ASSERT_EQ(0, icc_EvalLut16_3to3(lut.get(), mid, out, 0, 0));
    uint16_t darkLab[3], whiteLab[3];
    // Both nodes are converted against the D50 white, so the white node itself becomes L* 100 and
    // the dark one about 9.
    icc_XYZ16ToLab16(dark, white, darkLab);
    icc_XYZ16ToLab16(white, white, whiteLab);
    // Diagonal: weights 0xFFFF - f and f with f = 0x8000.
    for (int c = 0; c < 3; c++) {
        // Weights of 32767 and 32768 out of 65535, near enough to the plain mean: L* is about
        // 54.5.
        double expect = (darkLab[c] * (65535.0 - 32768) + whiteLab[c] * 32768.0) / 65535.0;
        EXPECT_LE(std::fabs(out[c] - expect), 1.0) << c;
    }
    // The Lab of the blended XYZ would be far lighter (L* about 74, not 54).
    EXPECT_LT(out[0] / 652.8, 60.0);
}

// The three readings of a table with XYZ output on the same two nodes of
// very different lightness (about 1 % of D50 and D50 itself) along the
// diagonal, half way. Bent output tables (five entries, a kink between the
// nodes and their blend) show the order of blending and output tables too.
TEST(Lut16, XYZReadingsOfTwoNodesOfDifferentLightness)
{
    const uint16_t dark[3] = {316, 328, 270};
    const uint16_t white[3] = {ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16};
    // Five entries for the inputs 0, 16383.75, 32767.5 and so on. The slope falls from entry to
    // entry, so applying the table before or after a blend gives different results.
    const double bend[5] = {0, 16000, 24000, 28000, 32768};
    auto bent = [&](double v) { // linear between the entries
        const double x = v / 65535.0 * 4;
        // At full input x is 4; holding i at 3 keeps bend[i + 1] inside the array and still
        // returns the last entry.
        const int i = x >= 4 ? 3 : (int)x;
        return bend[i] + (x - i) * (bend[i + 1] - bend[i]);
    };
    // The CIE formula for L* from relative luminance, with its linear part near black. A luminance
    // of 0.505 gives about 76.4.
    auto lstar = [](double y) {
        return y > 216.0 / 24389.0 ? 116.0 * std::cbrt(y) - 16.0 : y * 24389.0 / 27.0;
    };
    for (bool bentTables : {false, true}) {
        auto lut = makeLut16(3, 3, 2, [&](const unsigned *idx, unsigned o) {
            bool far = idx[0] && idx[1] && idx[2];
            bool base = !idx[0] && !idx[1] && !idx[2];
            return far ? white[o] : base ? dark[o] : (uint16_t)0;
        }, 2, bentTables ? 5 : 2);
        if (bentTables) {
            // Behind three input tables of two entries and eight nodes of three outputs.
            uint16_t *outT = lut->tables + 3 * 2 + 3 * 8;
            for (int o = 0; o < 3; o++)
                for (int e = 0; e < 5; e++)
                    outT[5 * o + e] = (uint16_t)bend[e];
        }
        auto out = [&](double v) { return bentTables ? bent(v) : v; };
        // L* of each reading: the Lab blend of the output corners, the
        // blend of the output corners, the output of the blend.
        const double yDark = out(dark[1]) / 32768.0, yWhite = out(white[1]) / 32768.0;
        // Each corner becomes L* first and the mean comes last. With straight tables that is (9 +
        // 100) / 2, about 54.5; with bent ones about 48.7.
        const double labBlend = (lstar(yDark) + lstar(yWhite)) / 2;
        // The mean is taken in XYZ after the output tables, and L* last: about 76.4 with straight
        // tables and 67.4 with bent ones.
        const double cornerBlend = lstar((yDark + yWhite) / 2);
        // The nodes are blended first, then the output table and L* follow. With straight tables
        // this equals the corner blend, since nothing lies between the two steps; with bent ones
        // it is about 75.5.
        const double gridBlend = lstar(out((dark[1] + white[1]) / 2.0) / 32768.0);
        struct Case {
            int reading;
            double lightness;
        } cases[] = {
            {ICC_LUT16_XYZ_LAB_CORNERS, labBlend},
            {ICC_LUT16_XYZ_CORNERS, cornerBlend},
            {ICC_LUT16_XYZ_GRID, gridBlend},
        };
        const uint16_t mid[3] = {32768, 32768, 32768};
        for (const Case &c : cases) {
            uint16_t lab[3];
            // The arguments after the result are the input count, Lab output (0 for XYZ) and use
            // of the input tables. The output tables have no switch here: the bent ones are
            // expected to take effect.
            ASSERT_EQ(0, icc_EvalLut16ToLab16(lut.get(), mid, lab, 3, 0, 0, c.reading));
            // L* 100 is coded as 65280, hence the division by 652.8.
            EXPECT_NEAR(lab[0] / 652.8, c.lightness, 0.05) << "reading " << c.reading
                                                            << " bent " << bentTables;
        }
        // The readings lie far apart: 54 and 76 L* with straight tables.
        EXPECT_GT(std::fabs(labBlend - gridBlend), 15.0);
        // Checked only for bent tables, because with straight ones these two readings coincide.
        if (bentTables) {
            EXPECT_GT(std::fabs(cornerBlend - gridBlend), 5.0);
        }
    }
}

// A table with Lab output is read the same way whatever the reading asked.
TEST(Lut16, LabOutputIgnoresTheXYZReading)
{
    std::mt19937 rng(80);
    // Random nodes and seven-entry output tables, whose step is not whole, leave a difference in
    // the order of blending and table lookup little chance to stay hidden.
    auto lut = makeLut16(4, 3, 3, [&](const unsigned *, unsigned) { return (uint16_t)rng(); },
                         2, 7);
    for (int trial = 0; trial < 2000; trial++) {
        const uint16_t in[4] = {(uint16_t)rng(), (uint16_t)rng(), (uint16_t)rng(),
                                (uint16_t)rng()};
        uint16_t a[3], b[3];
        // Lab output is declared here, and the two readings that differ most for XYZ are asked for
        // in turn. The results must agree to the bit.
        ASSERT_EQ(0, icc_EvalLut16ToLab16(lut.get(), in, a, 4, 1, 1, ICC_LUT16_XYZ_LAB_CORNERS));
        ASSERT_EQ(0, icc_EvalLut16ToLab16(lut.get(), in, b, 4, 1, 1, ICC_LUT16_XYZ_GRID));
        ASSERT_EQ(0, memcmp(a, b, sizeof a)) << trial;
    }
}

TEST(Lut8, InputTablesFollowTheTwoHundredFiftySevenRule)
{
    // An identity input table (T[k] = k) is an exact identity on 16 bits:
    // (257 - f) k + f (k + 1) = 257 k + f = v.
    auto lut = makeLut8(3, 3, 9, [](const unsigned *idx, unsigned o) {
        // Stays within a byte: at most 8 * 28 + 8 * 3 = 248. The extra term makes output 0 depend
        // on two inputs, so the outputs are not just copies of single channels.
        return (uint8_t)(idx[o] * 28 + (o == 0 ? idx[1] * 3 : 0));
    });
    std::mt19937 rng(3);
    for (int trial = 0; trial < 5000; trial++) {
        uint16_t in[3] = {(uint16_t)rng(), (uint16_t)rng(), (uint16_t)rng()};
        // The first 256 trials hit each table entry exactly (fraction zero); the random ones after
        // them fall between entries as well.
        if (trial < 256)
            in[0] = in[1] = in[2] = (uint16_t)(257 * trial);
        uint16_t a[3], b[3];
        // Once through the input tables and once past them. If the lookup lost even one code on
        // the way, the two results could differ.
        ASSERT_EQ(0, icc_EvalLut8_3to3(lut.get(), in, a, 1, 1));
        ASSERT_EQ(0, icc_EvalLut8_3to3(lut.get(), in, b, 1, 0));
        ASSERT_EQ(0, memcmp(a, b, sizeof a));
    }
    // A reversing input table maps 257 k onto 257 (255 - k).
    for (unsigned k = 0; k < 3 * 256; k++)
        lut->tables[k] = (uint8_t)(255 - k % 256);
    for (unsigned k = 0; k < 256; k++) {
        // The other two channels sit at the ends of the range, which the reversing tables swap.
        const uint16_t in[3] = {(uint16_t)(257 * k), 0, 65535};
        const uint16_t rev[3] = {(uint16_t)(257 * (255 - k)), 65535, 0};
        uint16_t a[3], b[3];
        // The tables reverse `in` here, while the call below gets the reversed values directly and
        // skips the tables, so both reach the CLUT with the same coordinates. For k = 10, 2570
        // becomes 62965 either way.
        ASSERT_EQ(0, icc_EvalLut8_3to3(lut.get(), in, a, 1, 1));
        ASSERT_EQ(0, icc_EvalLut8_3to3(lut.get(), rev, b, 1, 0));
        ASSERT_EQ(0, memcmp(a, b, sizeof a)) << k;
    }
}

TEST(Lut8, OutputTableScaleAndXYZConversion)
{
    // Nodes: 255 everywhere: the version 2 Lab white 0xFF00 on the 256 scale.
    auto lut = makeLut8(4, 3, 3, [](const unsigned *, unsigned) { return (uint8_t)255; });
    // Any input will do, since every node holds the same value and the blend cannot depend on the
    // position.
    const uint16_t in[4] = {1, 30000, 65535, 12345};
    uint16_t out[3];
    ASSERT_EQ(0, icc_EvalLut8_4to3(lut.get(), in, out, 1, 1));
    EXPECT_EQ(0xFF00, out[0]);
    EXPECT_EQ(0xFF00, out[2]);
    // The general evaluator takes the input count before the two flags and must use the same 256
    // scale: 255 * 256 = 0xFF00.
    ASSERT_EQ(0, icc_EvalLut8_Nto3(lut.get(), in, out, 4, 1, 1));
    EXPECT_EQ(0xFF00, out[1]);

    // XYZ output: node 128 is XYZ16 0x8000 = 1.0 on every axis; converted
    // to Lab against D50.
    auto xyz = makeLut8(3, 3, 2, [](const unsigned *, unsigned o) {
        return (uint8_t)(o == 1 ? 128 : 64);
    });
    const uint16_t any[3] = {100, 200, 300};
    // Output declared as XYZ, so the evaluator has to convert to Lab itself.
    ASSERT_EQ(0, icc_EvalLut8_3to3(xyz.get(), any, out, 0, 1));
    // A byte b stands for b * 256 here, so 64 and 128 become 0.5 and 1.0. Going through the same
    // conversion function gives an expected value that must match byte for byte.
    const uint16_t xyz16[3] = {64 * 256, 128 * 256, 64 * 256};
    const uint16_t d50[3] = {ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16};
    uint16_t lab[3];
    icc_XYZ16ToLab16(xyz16, d50, lab);
    EXPECT_EQ(0, memcmp(lab, out, sizeof lab));
}

TEST(Lut8, NInputsAgreeWithTheFixedEvaluators)
{
    // The factors differ per input and, for the second one, per output, so mixing up axes or
    // channels changes the result. The largest value is 80 + 84 + 52 = 216 and fits a byte.
    auto lut3 = makeLut8(3, 3, 5, [](const unsigned *idx, unsigned o) {
        return (uint8_t)(idx[0] * 20 + idx[1] * 7 * (o + 1) + idx[2] * 13);
    });
    auto lut4 = makeLut8(4, 3, 4, [](const unsigned *idx, unsigned o) {
        return (uint8_t)(idx[0] * 20 + idx[1] * 7 * (o + 1) + idx[2] * 13 + idx[3] * 9);
    });
    auto lut6 = makeLut8(6, 3, 2, [](const unsigned *idx, unsigned o) {
        // The largest sum is 33 * 6 = 198 for output 2, so the cast to a byte loses nothing and
        // the table stays linear.
        unsigned s = 0;
        for (int k = 0; k < 6; k++)
            s += idx[k] * (k + 1 + o) * 6;
        return (uint8_t)s;
    });
    std::mt19937 rng(5);
    for (int trial = 0; trial < 3000; trial++) {
        uint16_t in[6];
        // All six channels are filled; the tables with three and four inputs use only the first
        // ones.
        for (auto &v : in)
            v = (uint16_t)rng();
        uint16_t a[3], b[3];
        ASSERT_EQ(0, icc_EvalLut8_3to3(lut3.get(), in, a, 1, 1));
        ASSERT_EQ(0, icc_EvalLut8_Nto3(lut3.get(), in, b, 3, 1, 1));
        // Equality to the bit: the fixed evaluators and the general one must agree in weights and
        // in rounding, not just within a tolerance.
        ASSERT_EQ(0, memcmp(a, b, sizeof a));
        ASSERT_EQ(0, icc_EvalLut8_4to3(lut4.get(), in, a, 1, 1));
        ASSERT_EQ(0, icc_EvalLut8_Nto3(lut4.get(), in, b, 4, 1, 1));
        ASSERT_EQ(0, memcmp(a, b, sizeof a));
        // A linear table: simplex interpolation is exact up to the 8-bit steps.
        ASSERT_EQ(0, icc_EvalLut8_Nto3(lut6.get(), in, b, 6, 1, 1));
        for (int o = 0; o < 3; o++) {
            double expect = 0;
            // With every input at full scale, output 0 is (1 + 2 + ... + 6) * 6 = 126 in byte
            // units; dividing the result by 256 brings it to the same unit.
            for (int k = 0; k < 6; k++)
                expect += in[k] / 65535.0 * (k + 1 + o) * 6;
            ASSERT_LE(std::fabs(b[o] / 256.0 - expect), 1.0);
        }
    }
}

TEST(Lut, ChannelCountsThatDoNotFitTheCallAreRefused)
{
    // The digits are the input and output counts. Each table is well formed in itself, so a
    // refusal below comes from the mismatch with the call.
    auto l8_33 = makeLut8(3, 3, 2, [](const unsigned *, unsigned) { return (uint8_t)1; });
    auto l8_43 = makeLut8(4, 3, 2, [](const unsigned *, unsigned) { return (uint8_t)1; });
    auto l8_34 = makeLut8(3, 4, 2, [](const unsigned *, unsigned) { return (uint8_t)1; });
    auto l16_33 = makeLut16(3, 3, 2, [](const unsigned *, unsigned) { return (uint16_t)1; });
    auto l16_43 = makeLut16(4, 3, 2, [](const unsigned *, unsigned) { return (uint16_t)1; });
    auto l16_34 = makeLut16(3, 4, 2, [](const unsigned *, unsigned) { return (uint16_t)1; });
    uint16_t in[4] = {1, 2, 3, 4};
    // The nines are markers: an evaluator that wrote anything before refusing would leave a trace.
    uint16_t out[4] = {9, 9, 9, 9};
    // The calls run while the array is initialised, in the order listed, so all of them are done
    // before the first check and the markers are tested once for the whole set.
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
    // The input must survive too; it is passed as writable memory, and the evaluators towards the
    // device do change it for XYZ.
    const uint16_t inCopy[4] = {1, 2, 3, 4};
    EXPECT_EQ(0, memcmp(in, inCopy, sizeof in));

    // A table without grid points holds no CLUT and cannot be evaluated.
    l16_33->gridPoints = 0;
    EXPECT_EQ(-1, icc_EvalLut16_3to3(l16_33.get(), in, out, 1, 1));
    // The call below asks for 4 outputs, which fits this table, so only the missing grid can be
    // the reason for the refusal.
    l8_34->gridPoints = 0;
    EXPECT_EQ(-1, icc_EvalLut8_3toN(l8_34.get(), in, out, 4, 1, 1));
}

TEST(Lut8PCSToDevice, LightnessStretchMatrixAndOutputScale)
{
    // Output 0 follows L (first input), output 1 is constant 255.
    auto lut = makeLut8(3, 2, 2, [](const unsigned *idx, unsigned o) {
        // With two nodes on the L axis, 0 and 255, output 0 is a straight ramp over the stretched
        // lightness.
        return (uint8_t)(o == 1 ? 255 : idx[0] * 255);
    });
    uint16_t out[2], ref[2];
    uint16_t white[3] = {65535, 0x8000, 0x8000};
    // 65280 is 0xFF00, L* 100 in the version 2 coding.
    uint16_t top[3] = {65280, 0x8000, 0x8000};
    ASSERT_EQ(0, icc_EvalLut8_3toN(lut.get(), white, out, 2, 1, 1));
    EXPECT_GE(out[0], 65533); // 0xFF00 stretched to the full scale
    EXPECT_EQ(65535, white[0]); // Lab input is left as given
    // CLUT value 255 with identity output tables: 65535 with and without them.
    EXPECT_EQ(65535, out[1]);
    // Towards the device a CLUT byte is widened by 257, so 255 gives 65535 even without output
    // tables; the Lab results of the other direction use 256 and end at 0xFF00.
    ASSERT_EQ(0, icc_EvalLut8_3toN(lut.get(), top, ref, 2, 1, 0));
    EXPECT_EQ(65535, ref[1]);

    // a* = 0 (0x8000) stays in place, 0xFF00 reaches 0xFFFF.
    auto ab = makeLut8(3, 2, 2, [](const unsigned *idx, unsigned o) {
        // Outputs 0 and 1 follow the second and third input, so the treatment of the two colour
        // axes can be read off directly.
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
    // X becomes 0.5 * 1000 + 40000 = 40500. Y would be 80000 and is held at 65535, and Z would be
    // -500 and is held at 0. Callers that still need their XYZ values must keep a copy.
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
        // The fourth output falls as the first input rises, so a mistake in the order or number of
        // outputs cannot go unseen.
        return (uint16_t)(o < 3 ? idx[o] * 65535 : 65535 - idx[0] * 65535);
    }, 2, 3);
    // Output tables of three entries: 0, 40000, 65535.
    uint16_t *outT = lut->tables + 3 * 2 + 4 * 8;
    // 40000 instead of the even 32767 bends the curve, which makes it visible whether the output
    // tables were applied.
    for (int o = 0; o < 4; o++)
        outT[o * 3 + 1] = 40000;
    std::mt19937 rng(9);
    for (int trial = 0; trial < 2000; trial++) {
        uint16_t in[3] = {(uint16_t)rng(), (uint16_t)rng(), (uint16_t)rng()};
        uint16_t raw[4], tab[4];
        // The input is Lab, which the evaluator leaves alone, so the second call sees the same
        // values as the first.
        ASSERT_EQ(0, icc_EvalLut16_3toN(lut.get(), in, raw, 4, 1, 0));
        ASSERT_EQ(0, icc_EvalLut16_3toN(lut.get(), in, tab, 4, 1, 1));
        for (int o = 0; o < 4; o++) {
            // Lab input is not stretched for a lut16: 65280 has to stay about 65280, unlike in the
            // lut8 case above.
            int expect = o < 3 ? in[o] : 65535 - in[0];
            ASSERT_LE(std::abs(raw[o] - expect), 1);
            // The output table works on the blended value already rounded to 16 bits, so
            // interpolating the raw result again must give exactly the same. A raw value of 16384
            // comes out near 20000.
            ASSERT_EQ(icc_Interp1D16(raw[o], outT + 3 * o, 3, 0), tab[o]);
        }
    }
    lut->matrix[0] = 0x18000; // 1.5 X
    // 1.5 * 50000 = 75000 exceeds the range and is held at 65535, which then reaches the top node
    // and gives full output.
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
    // The entries follow the header directly: 30 nodes of two outputs take 60 bytes here and 120
    // for the 16-bit table.
    std::vector<uint8_t> mem8(sizeof(ICCLutClut) + nodes * 2);
    std::vector<uint8_t> mem16(sizeof(ICCLutClut) + nodes * 4);
    auto *c8 = (ICCLutClut *)mem8.data();
    auto *c16 = (ICCLutClut *)(mem16.data());
    memcpy(c8->gridPoints, g, 3);
    memcpy(c16->gridPoints, g, 3);
    // Bytes per entry, which decides how the data behind the header is read.
    c8->precision = 1;
    c16->precision = 2;
    uint8_t *d8 = mem8.data() + sizeof(ICCLutClut);
    uint16_t *d16 = (uint16_t *)(mem16.data() + sizeof(ICCLutClut));
    for (unsigned i = 0; i < 2; i++)
        for (unsigned j = 0; j < 3; j++)
            for (unsigned k = 0; k < 5; k++) {
                // Each axis is scaled by the sizes of the axes after it, the last one varying
                // fastest: i = 1, j = 2, k = 4 is node 29, the last.
                size_t n = (i * 3 + j) * 5 + k;
                // Neither output depends on k, so a result that changed with the third input would
                // point to a wrong stride.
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
        // Position on the second axis in node units, 0 to 2. An input of 32768 lies at about 1.0,
        // which means 100 * 257 = 25700 from the 8-bit table and 30000 from the 16-bit one.
        double j = in[1] / 65535.0 * 2;
        ASSERT_LE(std::fabs(o8[1] - j * 100 * 257), 2.0);
        ASSERT_LE(std::fabs(o16[1] - j * 30000), 1.0);
    }
    const uint16_t top[3] = {65535, 65535, 65535};
    uint16_t o[2];
    // 8-bit entries weigh with 0x10000 while the top fraction is 0xFFFF.
    ASSERT_EQ(0, icc_EvalLutABClut(c8, top, o, 3, 2));
    // A tolerance remains because the near corner keeps a weight of 1 out of 0x10000; the 16-bit
    // table puts its whole weight on the far corner and is exact below.
    EXPECT_NEAR(o[0], 65535, 2);
    EXPECT_NEAR(o[1], 200 * 257, 2);
    ASSERT_EQ(0, icc_EvalLutABClut(c16, top, o, 3, 2));
    EXPECT_EQ(65535, o[0]);
    EXPECT_EQ(60000, o[1]);

    // Only entries of one or two bytes exist, so any other width is refused instead of being read
    // as one of them.
    c8->precision = 3;
    EXPECT_EQ(-1, icc_EvalLutABClut(c8, top, o, 3, 2));
    // One empty axis is enough to leave the table without nodes.
    c16->gridPoints[1] = 0;
    EXPECT_EQ(-1, icc_EvalLutABClut(c16, top, o, 3, 2));
    EXPECT_EQ(-1, icc_EvalLutABClut(c16, top, o, 17, 2));
}
