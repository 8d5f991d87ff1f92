// Transform objects, table blocks, index tables and the 16-bit curve lookup.

#include "engine/transform/transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Identity 4096-entry curve: entry i = (i << 4) | (i >> 8).
void fillIdentityCurve(uint16_t *curve) {
    // Repeating the top four of the twelve index bits in the low nibble spreads the entries over
    // the full 16-bit range: entry 1 is 16, entry 256 is 4096 | 1 = 4097 and entry 4095 is 65520 |
    // 15 = 65535. A plain shift would stop at 65520.
    for (int i = 0; i < CMM_CURVE16_SIZE; ++i) curve[i] = (uint16_t)((i << 4) | (i >> 8));
}

// A curve that rises sharply at its start and falls sharply at its end:
// the lookup at x = 15 extrapolates below zero, at x = 61454 above 65535.
void fillWildCurve(uint16_t *curve) {
    // Four entries leave the identity. Entry 1 stands for input 16 and entry 3840 for input 61455,
    // so the inputs one below them, 15 and 61454, are looked up with frac -1 and land outside the
    // two entries they are computed from.
    fillIdentityCurve(curve);
    curve[1] = 0;
    curve[2] = 65535;
    curve[3840] = 65535;
    curve[3841] = 0;
}

} // namespace

// Identity entries lie 16 apart, except at multiples of 256 where the gap is 17. The extra input
// in such a gap is reached backwards from the entry above it: x = 4096 gives (17 * 4097 - 4113) >>
// 4 = 4096, so extrapolation has to be exact too.
TEST(CurveLookup16, IdentityCurveReturnsEveryInputUnchanged) {
    std::vector<uint16_t> curve(CMM_CURVE16_SIZE);
    fillIdentityCurve(curve.data());
    for (uint32_t x = 0; x < 65536; ++x) ASSERT_EQ(cmm_curveLookup16(curve.data(), x, 4), (int32_t)x) << x;
}

TEST(CurveLookup16, EndsAndExtrapolatedPoints) {
    std::vector<uint16_t> curve(CMM_CURVE16_SIZE);
    // The slope of 7 makes an extrapolated point differ from the entries around it: at x = 15 the
    // result is (17 * 1007 - 1014) >> 4 = 1006, while entries 0 and 1 hold 1000 and 1007. The
    // largest entry is 29665, so nothing wraps in 16 bits.
    for (int i = 0; i < CMM_CURVE16_SIZE; ++i) curve[i] = (uint16_t)(1000 + 7 * i);
    EXPECT_EQ(cmm_curveLookup16(curve.data(), 0, 4), curve[0]);
    EXPECT_EQ(cmm_curveLookup16(curve.data(), 65535, 4), curve[4095]);
    // x = 15 uses entries 1 and 2 with frac -1.
    EXPECT_EQ(cmm_curveLookup16(curve.data(), 15, 4), (17 * curve[1] - curve[2]) >> 4);
    // x = 4096 is 4097 * 1 - 1: entries 256 and 257 with frac -1.
    EXPECT_EQ(cmm_curveLookup16(curve.data(), 4096, 4), (17 * curve[256] - curve[257]) >> 4);
    // Shift 3 keeps one more bit.
    EXPECT_EQ(cmm_curveLookup16(curve.data(), 65535, 3), 2 * curve[4095]);
}

TEST(CurveLookup16, ResultIsConfinedToItsRange) {
    std::vector<uint16_t> curve(CMM_CURVE16_SIZE);
    fillWildCurve(curve.data());
    // Raw values: (17 * 0 - 65535) >> 4 < 0 and (17 * 65535 - 0) >> 4 > 65535.
    EXPECT_EQ(cmm_curveLookup16(curve.data(), 15, 4), 0);
    EXPECT_EQ(cmm_curveLookup16(curve.data(), 61454, 4), 65535);
    EXPECT_EQ(cmm_curveLookup16(curve.data(), 15, 3), 0);
    // The upper limit scales with the shift: the raw value (17 * 65535) >> 3 = 139261 is cut to 2
    // * 65535, not to 65535.
    EXPECT_EQ(cmm_curveLookup16(curve.data(), 61454, 3), 131070);
    for (uint32_t x = 0; x < 65536; ++x) {
        int32_t v = cmm_curveLookup16(curve.data(), x, 4);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 65535);
    }
}

// ---------------------------------------------------------------------------
// 8-bit index tables

struct EdgeCase {
    uint16_t curveValue;
    // Plain node number; the index tables hold it multiplied by the axis stride.
    int32_t node;
    // Distance above the node, scaled so that a whole step between nodes is 65535.
    int32_t fraction;
};

// Sixteen nodes split 65535 into 15 steps of exactly 4369, so node = v / 4369 and fraction = (v %
// 4369) * 15. For 65534 that is node 14 with remainder 4368, hence 65520; 65535 must reach node 15
// with fraction 0, not node 14 with a full fraction.
TEST(IndexTables8, SixteenNodeGridEdges) {
    const EdgeCase cases[] = {{0, 0, 0},       {4368, 0, 65520}, {4369, 1, 0},
                              {8738, 2, 0},    {65534, 14, 65520}, {65535, 15, 0}};
    // Each stride is 16 times the one before it. The first is the number of values stored per
    // node, 4 in the grid block and 3 in the proof block, so the same curve gives equal nodes and
    // fractions but different offsets.
    const int32_t gridStrides[3] = {4, 64, 1024};
    const int32_t proofStrides[3] = {3, 48, 768};
    CMMGrid3Block *grid = cmm_newGrid3Block();
    CMMProofBlock *proof = cmm_newProofBlock();
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(proof, nullptr);
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 6; ++i) {
            // The curve value is planted at 8-bit input i, so entry i of the built tables answers
            // for case i. The build calls have to come after this, since they read the curves.
            grid->inputCurves[c][i] = cases[i].curveValue;
            proof->inputCurves[c][i] = cases[i].curveValue;
        }
    }
    cmm_buildGrid3Index(grid);
    cmm_buildProofIndex(proof);
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(testing::Message() << "channel " << c << " value " << cases[i].curveValue);
            EXPECT_EQ(grid->indexTables[c][i], cases[i].node * gridStrides[c]);
            EXPECT_EQ(grid->fractionTables[c][i], cases[i].fraction);
            EXPECT_EQ(proof->indexTables[c][i], cases[i].node * proofStrides[c]);
            EXPECT_EQ(proof->fractionTables[c][i], cases[i].fraction);
        }
    }
    free(grid);
    free(proof);
}

// Ten steps of 65535 / 10 = 6553.5 put every other node between two integers, so the split works
// on ten times the value: 6554 * 10 = 65540 is node 1 with 5 left over, and 32767 * 10 = 327670 is
// node 4 with 65530 left over.
TEST(IndexTables8, ElevenNodeGridEdges) {
    const EdgeCase cases[] = {{0, 0, 0},    {6553, 0, 65530}, {6554, 1, 5},
                              {32768, 5, 5}, {32767, 4, 65530}, {65535, 10, 0}};
    const int32_t strides[4] = {4, 44, 484, 5324};
    CMMGrid4Block *block = cmm_newGrid4Block();
    ASSERT_NE(block, nullptr);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 6; ++i) block->inputCurves[c][i] = cases[i].curveValue;
    cmm_buildGrid4Index(block);
    for (int c = 0; c < 4; ++c) {
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(testing::Message() << "channel " << c << " value " << cases[i].curveValue);
            EXPECT_EQ(block->indexTables[c][i], cases[i].node * strides[c]);
            EXPECT_EQ(block->fractionTables[c][i], cases[i].fraction);
        }
    }
    free(block);
}

TEST(IndexTables8, GenericBlockNodesStridesAndFractions) {
    // g = 7: nodes 0, 10923, 21845, 32768, 43690, 54613, 65535.
    const int32_t nodes[7] = {0, 10923, 21845, 32768, 43690, 54613, 65535};
    CMMChannelBlock *block = cmm_newChannelBlock(3, 2, 7);
    ASSERT_NE(block, nullptr);
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 7; ++k) {
            // Each channel has 256 consecutive entries. Input 2k gets node k itself and input 2k +
            // 1 the value just below node k + 1, which tests both sides of each boundary.
            block->inputCurves[c * 256 + 2 * k] = (uint16_t)nodes[k];
            if (k < 6) block->inputCurves[c * 256 + 2 * k + 1] = (uint16_t)(nodes[k + 1] - 1);
        }
    }
    cmm_buildChannelIndex(block);
    // The first stride is the output channel count, and each further one is seven times larger: 2,
    // 14, 98.
    EXPECT_EQ(block->strides[0], 2);
    EXPECT_EQ(block->strides[1], 14);
    EXPECT_EQ(block->strides[2], 98);
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 7; ++k) {
            SCOPED_TRACE(testing::Message() << "channel " << c << " node " << k);
            EXPECT_EQ(block->indexTables[c * 256 + 2 * k], k * block->strides[c]);
            EXPECT_EQ(block->fractionTables[c * 256 + 2 * k], 0);
            if (k < 6) {
                // Just below the next node: same node, fraction capped at 65535.
                int32_t f = (nodes[k + 1] - 1 - nodes[k]) * 6;
                EXPECT_EQ(block->indexTables[c * 256 + 2 * k + 1], k * block->strides[c]);
                EXPECT_EQ(block->fractionTables[c * 256 + 2 * k + 1], f > 65535 ? 65535 : f);
            }
        }
    }
    // The generic block goes through its own release function, which takes the pointer's address
    // and clears it; the fixed-size blocks above are released with plain free.
    cmm_freeChannelTables(&block);
    EXPECT_EQ(block, nullptr);
}

// ---------------------------------------------------------------------------
// 16-bit index tables

TEST(IndexTables16, Grid3IdentityCurveSplitsEveryValue) {
    CMMGrid3Block16 *block = cmm_newGrid3Block16();
    ASSERT_NE(block, nullptr);
    // With the identity curve the looked-up value equals x, so the expected node and fraction can
    // be computed directly from the table position.
    for (int c = 0; c < 3; ++c) fillIdentityCurve(block->inputCurves[c]);
    cmm_buildGrid3Index16(block);
    const int32_t strides[3] = {4, 64, 1024};
    for (int c = 0; c < 3; ++c) {
        for (int32_t x = 0; x < 65536; ++x) {
            ASSERT_EQ(block->indexTables[c][x], (x / 4369) * strides[c]) << c << " " << x;
            ASSERT_EQ(block->fractionTables[c][x], (x % 4369) * 15) << c << " " << x;
        }
        EXPECT_EQ(block->indexTables[c][65535], 15 * strides[c]);
        EXPECT_EQ(block->fractionTables[c][65535], 0);
        // Packed entries: fraction in 1/32768 of a step over the node offset.
        EXPECT_EQ(block->packedTables[c][0], 0u);
        // The packed tables have one entry per curve entry, not per 16-bit input. The offset sits
        // in the low 16 bits, which is wide enough because the largest one here is 15 * 1024 =
        // 15360.
        EXPECT_EQ(block->packedTables[c][4095], (uint32_t)(15 * strides[c]));
        // Entry 273 is 4369 (node 1); entry 272 is 4353: r = 4353, F = 32648.
        EXPECT_EQ(block->packedTables[c][273], (uint32_t)strides[c]);
        // The packed fraction is rounded to nearest: 4353 * 32768 / 4369 is about 32647.998, which
        // truncation would turn into 32647. The low half is 0 because the value still belongs to
        // node 0.
        EXPECT_EQ(block->packedTables[c][272], 32648u << 16);
    }
    free(block);
}

TEST(IndexTables16, Grid4IdentityCurveEdges) {
    CMMGrid4Block16 *block = cmm_newGrid4Block16();
    ASSERT_NE(block, nullptr);
    for (int c = 0; c < 4; ++c) fillIdentityCurve(block->inputCurves[c]);
    cmm_buildGrid4Index16(block);
    const int32_t strides[4] = {4, 44, 484, 5324};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(block->indexTables[c][0], 0);
        EXPECT_EQ(block->fractionTables[c][0], 0);
        EXPECT_EQ(block->indexTables[c][65535], 10 * strides[c]);
        EXPECT_EQ(block->fractionTables[c][65535], 0);
        // The node-position reconstructed from index and fraction is twice
        // the curve value (shift 3) and never decreases along the identity.
        int64_t previous = -1;
        // Doubling the value makes the step a whole number, 131070 / 10 = 13107. The remainder, at
        // most 13106, is stored times 5, so a fraction is a multiple of 5 no larger than 65530 and
        // dividing by 5 recovers the remainder without loss.
        for (int32_t x = 0; x < 65536; ++x) {
            int32_t node = block->indexTables[c][x] / strides[c];
            int32_t f = block->fractionTables[c][x];
            ASSERT_EQ(f % 5, 0);
            int64_t position = (int64_t)node * 13107 + f / 5;
            ASSERT_EQ(position, cmm_curveLookup16(block->inputCurves[c], (uint32_t)x, 3));
            ASSERT_GE(position, previous);
            previous = position;
        }
        EXPECT_EQ(block->packedTables[c][4095], (uint32_t)(10 * strides[c]));
    }
    free(block);
}

TEST(IndexTables16, GenericIdentityCurveHitsNodesExactly) {
    CMMChannelBlock16 *block = cmm_newChannelBlock16(2, 3, 7);
    ASSERT_NE(block, nullptr);
    // Generic tables are flat: channel c starts at c * 4096 in the curves and at c * 65536 in the
    // index and fraction tables.
    for (int c = 0; c < 2; ++c) fillIdentityCurve(block->inputCurves + c * CMM_CURVE16_SIZE);
    cmm_buildChannelIndex16(block);
    EXPECT_EQ(block->strides[0], 3);
    EXPECT_EQ(block->strides[1], 21);
    const int32_t nodes[7] = {0, 10923, 21845, 32768, 43690, 54613, 65535};
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 7; ++k) {
            EXPECT_EQ(block->indexTables[c * 65536 + nodes[k]], k * block->strides[c]);
            EXPECT_EQ(block->fractionTables[c * 65536 + nodes[k]], 0);
        }
        EXPECT_EQ(block->indexTables[c * 65536 + 10922], 0);
        // 10922 is one below node 1, so it stays on node 0 with fraction 10922 * 6 = 65532.
        EXPECT_EQ(block->fractionTables[c * 65536 + 10922], 65532);
    }
    cmm_freeChannelTables16(&block);
}

// Curves that extrapolate below 0 or above the top at the sixteen special
// inputs never give a negative node or fraction, nor one beyond the grid.
TEST(IndexTables16, WildCurvesStayInsideTheirGrids) {
    CMMGrid3Block16 *g3 = cmm_newGrid3Block16();
    CMMGrid4Block16 *g4 = cmm_newGrid4Block16();
    CMMChannelBlock16 *gen = cmm_newChannelBlock16(3, 4, 9);
    ASSERT_NE(g3, nullptr);
    ASSERT_NE(g4, nullptr);
    ASSERT_NE(gen, nullptr);
    for (int c = 0; c < 3; ++c) fillWildCurve(g3->inputCurves[c]);
    for (int c = 0; c < 4; ++c) fillWildCurve(g4->inputCurves[c]);
    for (int c = 0; c < 3; ++c) fillWildCurve(gen->inputCurves + c * CMM_CURVE16_SIZE);
    cmm_buildGrid3Index16(g3);
    cmm_buildGrid4Index16(g4);
    cmm_buildChannelIndex16(gen);

    const int32_t s3[3] = {4, 64, 1024};
    const int32_t s4[4] = {4, 44, 484, 5324};
    for (int32_t x = 0; x < 65536; ++x) {
        for (int c = 0; c < 3; ++c) {
            ASSERT_GE(g3->indexTables[c][x], 0);
            // The limit is the last node, 15 here, 8 for the nine-node generic grid and 10 for the
            // 4-D grid. An offset past it would make the neighbour reads run beyond the tail that
            // follows the grid.
            ASSERT_LE(g3->indexTables[c][x], 15 * s3[c]);
            ASSERT_GE(g3->fractionTables[c][x], 0);
            ASSERT_LE(g3->fractionTables[c][x], 65535);
            ASSERT_GE(gen->indexTables[c * 65536 + x], 0);
            ASSERT_LE(gen->indexTables[c * 65536 + x], 8 * gen->strides[c]);
            ASSERT_GE(gen->fractionTables[c * 65536 + x], 0);
            ASSERT_LE(gen->fractionTables[c * 65536 + x], 65535);
        }
        for (int c = 0; c < 4; ++c) {
            ASSERT_GE(g4->indexTables[c][x], 0);
            ASSERT_LE(g4->indexTables[c][x], 10 * s4[c]);
            ASSERT_GE(g4->fractionTables[c][x], 0);
            ASSERT_LE(g4->fractionTables[c][x], 65535);
        }
    }
    // At x = 15 the clamped lookup lands on node 0 exactly.
    EXPECT_EQ(g3->indexTables[0][15], 0);
    EXPECT_EQ(g3->fractionTables[0][15], 0);
    EXPECT_EQ(gen->indexTables[15], 0);
    // At x = 61454 it lands on the last node.
    EXPECT_EQ(g3->indexTables[2][61454], 15 * 1024);
    EXPECT_EQ(g4->indexTables[3][61454], 10 * 5324);
    EXPECT_EQ(g4->fractionTables[3][61454], 0);
    free(g3);
    free(g4);
    cmm_freeChannelTables16(&gen);
}

// ---------------------------------------------------------------------------
// Creation and freeing

TEST(Blocks, GenericBlockShapes) {
    struct Shape {
        int n, m, g;
        bool ok;
        int32_t gridCount;
    };
    // The grid count is g^n * m values plus a tail as long as the sum of the strides: for 3
    // inputs, 2 outputs and 7 nodes, 686 + 114 = 800. The refused shapes have 0 or 9 channels on
    // either side, a single node, or a count that overflows.
    const Shape shapes[] = {
        {1, 1, 2, true, 2 + 1},
        {3, 2, 7, true, 343 * 2 + (2 + 14 + 98)},
        {8, 8, 3, true, 6561 * 8 + 8 * (1 + 3 + 9 + 27 + 81 + 243 + 729 + 2187)},
        {0, 1, 2, false, 0},
        {9, 1, 2, false, 0},
        {1, 0, 2, false, 0},
        {1, 9, 2, false, 0},
        {1, 1, 1, false, 0},
        {8, 8, 65535, false, 0}, // far beyond 32-bit counts
    };
    for (const Shape &s : shapes) {
        SCOPED_TRACE(testing::Message() << s.n << "x" << s.m << " g=" << s.g);
        CMMChannelBlock *b8 = cmm_newChannelBlock(s.n, s.m, s.g);
        CMMChannelBlock16 *b16 = cmm_newChannelBlock16(s.n, s.m, s.g);
        // For a refused shape both constructors have to return null, so there is nothing to free
        // before moving on.
        if (!s.ok) {
            EXPECT_EQ(b8, nullptr);
            EXPECT_EQ(b16, nullptr);
            continue;
        }
        ASSERT_NE(b8, nullptr);
        ASSERT_NE(b16, nullptr);
        EXPECT_EQ(b8->gridCount, s.gridCount);
        EXPECT_EQ(b16->gridCount, s.gridCount);
        EXPECT_EQ(b16->halvedGridCount, s.gridCount);
        EXPECT_EQ(b8->inputCurvesCount, s.n * 256);
        EXPECT_EQ(b8->outputTablesCount, s.m * 256);
        EXPECT_EQ(b16->inputCurvesCount, s.n * 4096);
        EXPECT_EQ(b16->outputCurvesCount, s.m * 4096);
        EXPECT_EQ(b16->fineOutputTables8Count, s.m * 16385);
        EXPECT_EQ(b16->fineOutputTables16Count, s.m * 16385);
        // The last node's neighbour along every axis lies inside the tail.
        int32_t lastNode = 0, strideSum = 0;
        // The last node starts at the sum of (g - 1) * stride. For the 3, 2, 7 shape that is 6 *
        // 114 = 684; one step along each axis adds 114 and the node's own two values end at 800,
        // exactly the grid count.
        for (int c = 0; c < s.n; ++c) {
            lastNode += (s.g - 1) * b8->strides[c];
            strideSum += b8->strides[c];
        }
        EXPECT_EQ(lastNode + strideSum + s.m, b8->gridCount);
        // Reading the very last element shows that the tail is really allocated and starts at
        // zero.
        EXPECT_EQ(b8->grid[b8->gridCount - 1], 0);
        cmm_freeChannelTables(&b8);
        cmm_freeChannelTables16(&b16);
    }
}

TEST(Blocks, FixedGridSizesIncludeTheirTails) {
    // The tail of one stride per axis lets a step be taken from the last node without leaving the
    // array. Here that node starts at 15 * 1092 = 16380, its farthest neighbour at 17472, and four
    // values more give the size of 17476.
    EXPECT_EQ(CMM_GRID3_SIZE, 16 * 16 * 16 * 4 + 4 + 64 + 1024);
    EXPECT_EQ(CMM_GRID4_SIZE, 11 * 11 * 11 * 11 * 4 + 4 + 44 + 484 + 5324);
    EXPECT_EQ(CMM_PROOF_GRID_SIZE, 16 * 16 * 16 * 3 + 3 + 48 + 768);
}

TEST(Transforms, NewTransformsStartEmpty) {
    CMMTransform *t = cmm_newTransform();
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t->lock, nullptr);
    EXPECT_EQ(t->matrixBlock, nullptr);
    EXPECT_EQ(t->grid3Block, nullptr);
    EXPECT_EQ(t->channelBlock, nullptr);
    EXPECT_EQ(t->colorCache.slotCount, 0);
    EXPECT_EQ(t->colorCache.slots, nullptr);
    EXPECT_EQ(t->builtInKind, 0);
    EXPECT_EQ(t->blacksKnown, 0);
    // A zero result from both calls shows that the lock is usable straight after creation, not
    // merely allocated.
    EXPECT_EQ(brain_TakeLock(t->lock), 0);
    EXPECT_EQ(brain_GiveLock(t->lock), 0);
    EXPECT_EQ(cmm_freeTransform(&t), 0);

    CMMTransform16 *t16 = cmm_newTransform16();
    ASSERT_NE(t16, nullptr);
    EXPECT_EQ(t16->grid3Block, nullptr);
    EXPECT_EQ(t16->blacksKnown, 0);
    EXPECT_EQ(cmm_freeTransform16(&t16), 0);
}

// Freeing releases every block (the sanitizer builds check for leaks) and
// clears the caller's pointer, so a second call is harmless.
TEST(Transforms, FreeingReleasesEverythingAndIsRepeatable) {
    CMMTransform *t = cmm_newTransform();
    ASSERT_NE(t, nullptr);
    // Blocks stored in the transform belong to it from here on; the test frees none of them itself
    // and relies on cmm_freeTransform to release them along with the colour cache.
    t->matrixBlock = cmm_newMatrixShaperBlock();
    t->grid3Block = cmm_newGrid3Block();
    t->grid4Block = cmm_newGrid4Block();
    t->proofBlock = cmm_newProofBlock();
    t->grayMapBlock = cmm_newGrayMapBlock();
    t->grayTableBlock = cmm_newGrayTableBlock();
    t->channelBlock = cmm_newChannelBlock(4, 3, 5);
    ASSERT_GT(cmm_initColorCache(&t->colorCache, 14, 1024), 0);
    EXPECT_EQ(cmm_freeTransform(&t), 0);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(cmm_freeTransform(&t), 0);
    // Two null cases are covered: the address of a pointer that is already null, and a null
    // address.
    EXPECT_EQ(cmm_freeTransform(nullptr), 0);

    CMMTransform16 *t16 = cmm_newTransform16();
    ASSERT_NE(t16, nullptr);
    t16->grid3Block = cmm_newGrid3Block16();
    t16->grid4Block = cmm_newGrid4Block16();
    t16->channelBlock = cmm_newChannelBlock16(2, 6, 17);
    EXPECT_EQ(cmm_freeTransform16(&t16), 0);
    EXPECT_EQ(t16, nullptr);
    EXPECT_EQ(cmm_freeTransform16(&t16), 0);
    EXPECT_EQ(cmm_freeTransform16(nullptr), 0);

    CMMChannelBlock *none = nullptr;
    cmm_freeChannelTables(&none);
    cmm_freeChannelTables(nullptr);
    cmm_freeChannelTables16(nullptr);
}

// There is nothing to compare here; the test passes if each call returns without touching the null
// pointer.
TEST(IndexTables, NullBlocksAreIgnored) {
    cmm_buildGrid3Index(nullptr);
    cmm_buildGrid4Index(nullptr);
    cmm_buildProofIndex(nullptr);
    cmm_buildChannelIndex(nullptr);
    cmm_buildGrid3Index16(nullptr);
    cmm_buildGrid4Index16(nullptr);
    cmm_buildChannelIndex16(nullptr);
}

// ---------------------------------------------------------------------------
// Per-pixel node positions of the 16-bit kernel

// The kernel splits each pixel's curve value itself instead of reading the
// 65536-entry tables; for every input value it must find the node offset
// and fraction the tables hold: identity, wild (extrapolating) and random
// rising curves, the 3-D, 4-D and generic blocks of several grid sizes.
TEST(NodePositions16, EqualTheIndexTablesForEveryInput) {
    // The fixed seed makes the random curves the same on each run, so a failing input can be
    // reproduced.
    std::mt19937 rng(17);
    auto randomRising = [&](uint16_t *curve) {
        uint32_t v = rng() % 300;
        for (int i = 0; i < CMM_CURVE16_SIZE; ++i) {
            curve[i] = (uint16_t)std::min<uint32_t>(v, 65535);
            // Steps of 0 to 32 average 16, so over 4095 steps the curve climbs by roughly 65520
            // and spans nearly the whole range. The sum is kept in 32 bits and capped when stored,
            // so a curve that overshoots stays flat at 65535 instead of wrapping.
            v += rng() % 33;
        }
    };
    // A lambda that captures cannot be converted to a plain function pointer, so the null entry
    // stands for randomRising and the loops below test for it.
    void (*fills[])(uint16_t *) = {fillIdentityCurve, fillWildCurve, nullptr};
    for (auto fill : fills) {
        CMMGrid3Block16 *g3 = cmm_newGrid3Block16();
        CMMGrid4Block16 *g4 = cmm_newGrid4Block16();
        ASSERT_NE(g3, nullptr);
        ASSERT_NE(g4, nullptr);
        for (int c = 0; c < 3; ++c) fill ? fill(g3->inputCurves[c]) : randomRising(g3->inputCurves[c]);
        for (int c = 0; c < 4; ++c) fill ? fill(g4->inputCurves[c]) : randomRising(g4->inputCurves[c]);
        cmm_buildGrid3Index16(g3);
        cmm_buildGrid4Index16(g4);
        const int32_t s3[3] = {4, 64, 1024};
        const int32_t s4[4] = {4, 44, 484, 5324};
        for (uint32_t x = 0; x < 65536; ++x) {
            // Valid offsets and fractions are never negative, so -1 exposes a call that leaves its
            // outputs unwritten.
            int32_t offset = -1, fraction = -1;
            for (int c = 0; c < 3; ++c) {
                cmm_gridPosition3_16(g3->inputCurves[c], x, s3[c], &offset, &fraction);
                ASSERT_EQ(offset, g3->indexTables[c][x]) << "3-D axis " << c << " x " << x;
                ASSERT_EQ(fraction, g3->fractionTables[c][x]) << "3-D axis " << c << " x " << x;
            }
            for (int c = 0; c < 4; ++c) {
                cmm_gridPosition4_16(g4->inputCurves[c], x, s4[c], &offset, &fraction);
                ASSERT_EQ(offset, g4->indexTables[c][x]) << "4-D axis " << c << " x " << x;
                ASSERT_EQ(fraction, g4->fractionTables[c][x]) << "4-D axis " << c << " x " << x;
            }
        }
        free(g3);
        free(g4);
        for (int g : {2, 3, 9, 17, 33}) {
            CMMChannelBlock16 *gen = cmm_newChannelBlock16(2, 3, g);
            ASSERT_NE(gen, nullptr);
            for (int c = 0; c < 2; ++c) {
                uint16_t *curve = gen->inputCurves + c * CMM_CURVE16_SIZE;
                fill ? fill(curve) : randomRising(curve);
            }
            cmm_buildChannelIndex16(gen);
            // The node values depend only on g, so one array of g entries serves both channels; it
            // has to be filled before cmm_channelPosition16 reads it.
            std::vector<int32_t> node(g);
            cmm_channelNodes(g, node.data());
            for (int c = 0; c < 2; ++c)
                for (uint32_t x = 0; x < 65536; ++x) {
                    int32_t offset = -1, fraction = -1;
                    cmm_channelPosition16(gen, node.data(), c, x, &offset, &fraction);
                    ASSERT_EQ(offset, gen->indexTables[c * 65536 + x]) << "g " << g << " axis " << c << " x " << x;
                    ASSERT_EQ(fraction, gen->fractionTables[c * 65536 + x]) << "g " << g << " axis " << c << " x " << x;
                }
            cmm_freeChannelTables16(&gen);
        }
    }
}

// The split of a value on a generic axis finds the node below it for every
// value and grid size, as a search of the node values does.
TEST(NodePositions16, GenericSplitFindsTheNodeBelowEveryValue) {
    for (int g : {2, 3, 4, 5, 7, 9, 16, 17, 33, 100, 255, 256, 1000, 4097, 65535}) {
        std::vector<int32_t> node(g);
        cmm_channelNodes(g, node.data());
        EXPECT_EQ(node[0], 0);
        EXPECT_EQ(node[g - 1], 65535);
        // j only moves forward because v rises, so it remains the last node not above v without a
        // fresh search. Testing j + 1 < g first keeps the walk from reading past the array once v
        // reaches 65535.
        int j = 0;
        for (int32_t v = 0; v < 65536; ++v) {
            while (j + 1 < g && node[j + 1] <= v) ++j;
            int32_t offset = -1, fraction = -1;
            cmm_channelSplit(node.data(), g, v, 3, &offset, &fraction);
            ASSERT_EQ(offset, 3 * j) << "g " << g << " v " << v;
            int64_t f = (int64_t)(v - node[j]) * (g - 1);
            ASSERT_EQ(fraction, f > 65535 ? 65535 : f) << "g " << g << " v " << v;
        }
    }
}

// The walk through a cube by comparison code: the axes table and the path
// offsets agree, the path takes the largest fraction's axis first and the
// second one next, whatever the fractions' order.
TEST(TetraWalk, AxesAndPathsFollowTheFractions) {
    // The first six triples are the six strict orders of three axes; the other four hold ties,
    // where more than one order of the axes is valid.
    const uint32_t fractions[][3] = {{9, 5, 1}, {9, 1, 5}, {5, 9, 1}, {1, 9, 5}, {5, 1, 9}, {1, 5, 9},
                                     {7, 7, 7}, {7, 7, 1}, {1, 7, 7}, {7, 1, 7}};
    const int32_t strides[3] = {4, 64, 1024};
    for (const auto &f : fractions) {
        const uint32_t code = cmm_tetraCode(f[0], f[1], f[2]);
        // Each strict order needs a code of its own, since each leads to a different pair of axes;
        // 2 and 5 are codes that no triple may produce.
        ASSERT_NE(code, 2u);
        ASSERT_NE(code, 5u);
        const CMMTetraPath path = cmm_tetraPath(code, 4, 64, 1024);
        // The table packs four bits per code: the low two name the axis of the first step and the
        // next two that of the second. The third axis is the one left over.
        const uint32_t axes = CMM_TETRA_AXES >> (4 * code);
        const uint32_t a1 = axes & 3, a2 = (axes >> 2) & 3;
        // These checks are fatal because a1 and a2 index three-element arrays below, and two bits
        // could also hold 3.
        ASSERT_LT(a1, 3u);
        ASSERT_LT(a2, 3u);
        EXPECT_NE(a1, a2);
        // The path offsets are running sums from the cube's base node. For {5, 9, 1} the first
        // step is along axis 1 and the next along axis 0, so second is 64 and third is 64 + 4 =
        // 68.
        EXPECT_EQ(path.second, strides[a1]) << f[0] << " " << f[1] << " " << f[2];
        EXPECT_EQ(path.third, strides[a1] + strides[a2]) << f[0] << " " << f[1] << " " << f[2];
        // The first axis holds the largest fraction, the second the next.
        const uint32_t largest = std::max({f[0], f[1], f[2]});
        const uint32_t smallest = std::min({f[0], f[1], f[2]});
        EXPECT_EQ(f[a1], largest);
        // Subtracting the largest and smallest from the sum leaves the middle fraction, also with
        // ties: {7, 7, 1} gives 15 - 7 - 1 = 7. Comparing values rather than axis numbers accepts
        // either of two tied axes.
        EXPECT_EQ(f[a2], f[0] + f[1] + f[2] - largest - smallest);
    }
}
