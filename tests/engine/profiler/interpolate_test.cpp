// Colour lookup inside a patch grid and the merge of two grids.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <random>
#include <thread>
#include <vector>

#include "engine/profiler/profpatches.h"
#include "tests/engine/profiler/profiler_test_util.h"

namespace {

using namespace proftest;

using Ramps = float[PROF_CHANNELS][256][3];

// Every channel's ramp rises linearly with the amount.
void identityRamps(Ramps &ramps)
{
    for (int c = 0; c < PROF_CHANNELS; ++c)
        for (int a = 0; a < 256; ++a)
            for (int k = 0; k < 3; ++k)
                ramps[c][a][k] = (float)a / 255.0f;
}

ProfPatches *grid(std::initializer_list<uint8_t> counts)
{
    uint8_t c[7];
    std::copy(counts.begin(), counts.end(), c);
    return prof_allocProfPatches(c);
}

// Fills every node with f(device values of the node).
template <typename F>
void fill(ProfPatches *p, F f)
{
    int index[7] = {0};
    const uint32_t nodes = prof_nodeCount(p);
    for (uint32_t node = 0; node < nodes; ++node) {
        uint16_t device[7];
        for (int c = 0; c < 7; ++c)
            device[c] = p->stepCounts[c] ? p->levels[c][index[c]] : 0;
        float xyz[3];
        f(device, xyz);
        memcpy(p->values + node * 3, xyz, sizeof xyz);
        for (int c = 6; c >= 0; --c) {
            const int n = p->stepCounts[c] ? p->stepCounts[c] : 1;
            if (++index[c] < n)
                break;
            index[c] = 0;
        }
    }
}

void linearColour(const uint16_t *d, float xyz[3])
{
    const double c = d[3] / 65535.0, m = d[4] / 65535.0, y = d[5] / 65535.0, k = d[6] / 65535.0;
    xyz[0] = (float)(0.9 - 0.3 * c - 0.2 * m - 0.1 * y - 0.2 * k);
    xyz[1] = (float)(1.0 - 0.1 * c - 0.4 * m - 0.05 * y - 0.3 * k);
    xyz[2] = (float)(0.8 - 0.05 * c - 0.1 * m - 0.5 * y - 0.1 * k);
}

uint16_t expected16(double v)
{
    return (uint16_t)(v * 32768.0 + 0.5);
}

TEST(InterpolatePatches, FittingModeIsProcessWide)
{
    const int32_t before = prof_getFittingMode();
    EXPECT_EQ(prof_setFittingMode(2), before);
    EXPECT_EQ(prof_getFittingMode(), 2);
    int32_t seen = 0;
    std::thread other([&] { seen = prof_getFittingMode(); });
    other.join();
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(prof_setFittingMode(before), 2);
}

// A colour that is linear in the device values is reproduced exactly by
// every interpolation variant, anywhere inside an irregular grid.
TEST(InterpolatePatches, LinearColourReproducedInEveryMode)
{
    Ramps ramps;
    identityRamps(ramps);
    ProfPatches *p = grid({0, 0, 0, 3, 4, 2, 5});
    ASSERT_NE(p, nullptr);
    // Irregular levels: the cell search must not assume even spacing.
    const uint16_t cyan[3] = {0, 10000, 65535};
    memcpy(p->levels[3], cyan, sizeof cyan);
    fill(p, linearColour);

    std::mt19937 rng(7);
    std::uniform_int_distribution<int> any(0, 65535);
    for (int32_t mode : {1, 2, 3}) {
        ModeGuard guard(mode);
        for (int i = 0; i < 200; ++i) {
            uint16_t d[7] = {0, 0, 0, (uint16_t)any(rng), (uint16_t)any(rng), (uint16_t)any(rng),
                             (uint16_t)any(rng)};
            if (i == 0)
                d[3] = 10000, d[4] = 65535, d[5] = 0, d[6] = 65535;  // on grid levels
            float want[3];
            linearColour(d, want);
            uint16_t got[3];
            ASSERT_EQ(prof_interpolatePatches(p, d, ramps, got), 1);
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(got[k], expected16(want[k]), 1) << "mode " << mode << " k " << k;
        }
    }
    prof_freeProfPatches(&p);
}

// On a node that is not linear in its neighbours the variants differ:
// bilinear against simplex weights over a cell whose only bright corner is
// the far one.
TEST(InterpolatePatches, MultilinearAndSimplexWeights)
{
    Ramps ramps;
    identityRamps(ramps);
    ProfPatches *p = grid({0, 0, 0, 2, 2, 0, 0});
    ASSERT_NE(p, nullptr);
    fill(p, [](const uint16_t *d, float xyz[3]) {
        const float v = (d[3] == 65535 && d[4] == 65535) ? 1.0f : 0.0f;
        xyz[0] = xyz[1] = xyz[2] = v;
    });
    struct Case {
        int32_t mode;
        uint16_t c, m;
        double want;
    } cases[] = {
        {1, 32768, 32768, 0.25},   // t = 0.5, 0.5: bilinear
        {3, 32768, 32768, 0.5},    // simplex: smallest t times the far corner
        {1, 49151, 16384, 0.1875}, // 0.75 x 0.25
        {3, 49151, 16384, 0.25},
        {2, 32768, 32768, 0.25},
        {1, 65535, 65535, 1.0},    // the bright node itself
        {3, 0, 65535, 0.0},
    };
    for (const Case &c : cases) {
        ModeGuard guard(c.mode);
        const uint16_t d[7] = {0, 0, 0, c.c, c.m, 0, 0};
        uint16_t got[3];
        ASSERT_EQ(prof_interpolatePatches(p, d, ramps, got), 1);
        EXPECT_NEAR(got[1], c.want * 32768.0, 2.0) << "mode " << c.mode << " at " << c.c << ","
                                                   << c.m;
    }
    prof_freeProfPatches(&p);
}

// The cell position follows the ramp's colour, per component, and mode 2
// takes one position per channel: Z clamped between X and Y.
TEST(InterpolatePatches, CellPositionFromTheRamps)
{
    Ramps ramps;
    identityRamps(ramps);
    // At amount 51 the X ramp is 0.2 of its way, Y 0.6, Z 0.9.
    const float at51[3] = {0.2f, 0.6f, 0.9f};
    for (int k = 1; k < 3; ++k)
        for (int a = 0; a < 256; ++a)
            ramps[3][a][k] = a <= 51 ? at51[k] * a / 51.0f
                                     : at51[k] + (1.0f - at51[k]) * (a - 51) / 204.0f;
    // A black ramp that stays flat: every position is 0.
    for (int a = 0; a < 256; ++a)
        for (int k = 0; k < 3; ++k)
            ramps[6][a][k] = 0.5f;

    ProfPatches *p = grid({0, 0, 0, 2, 0, 0, 2});
    ASSERT_NE(p, nullptr);
    fill(p, [](const uint16_t *d, float xyz[3]) {
        const float v = (d[3] ? 1.0f : 0.0f) + (d[6] ? 0.5f : 0.0f);
        xyz[0] = xyz[1] = xyz[2] = v;
    });
    struct Case {
        int32_t mode;
        uint16_t black;
        double want[3];
    } cases[] = {
        {1, 0, {0.2, 0.6, 0.9}},
        {3, 0, {0.2, 0.6, 0.9}},
        {2, 0, {0.6, 0.6, 0.6}},
        {1, 40000, {0.2, 0.6, 0.9}},  // flat ramp: the lower black level
    };
    for (const Case &c : cases) {
        ModeGuard guard(c.mode);
        const uint16_t d[7] = {0, 0, 0, 51 * 257, 0, 0, c.black};
        uint16_t got[3];
        ASSERT_EQ(prof_interpolatePatches(p, d, ramps, got), 1);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[k], c.want[k] * 32768.0, 2.0) << "mode " << c.mode << " k " << k;
    }
    prof_freeProfPatches(&p);
}

TEST(InterpolatePatches, CoverageAndClamping)
{
    Ramps ramps;
    identityRamps(ramps);
    ProfPatches *first = grid({0, 0, 0, 3, 0, 0, 0});
    ProfPatches *second = grid({0, 0, 0, 2, 0, 0, 2});
    ASSERT_TRUE(first && second);
    first->levels[3][0] = 1000;  // covers cyan 1000..65535 without black
    fill(first, [](const uint16_t *, float xyz[3]) { xyz[0] = xyz[1] = xyz[2] = 0.25f; });
    fill(second, [](const uint16_t *, float xyz[3]) {
        xyz[0] = 2.5f;  // beyond the 16-bit scale
        xyz[1] = -0.1f;
        xyz[2] = 0.75f;
    });
    ProfPatches *list = prof_appendProfPatches(first, second);

    struct Case {
        uint16_t device[7];
        int result;
        uint16_t colour[3];
    } cases[] = {
        {{0, 0, 0, 30000, 0, 0, 0}, 1, {8192, 8192, 8192}},      // first record
        {{0, 0, 0, 500, 0, 0, 0}, 1, {65535, 0, 24576}},         // below its range: second
        {{0, 0, 0, 30000, 0, 0, 100}, 1, {65535, 0, 24576}},     // black: only the second
        {{0, 0, 0, 30000, 5, 0, 0}, 0, {0, 0, 0}},               // a channel no grid has
        {{1, 0, 0, 0, 0, 0, 0}, 0, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        uint16_t got[3] = {1, 2, 3};
        EXPECT_EQ(prof_interpolatePatches(list, c.device, ramps, got), c.result);
        EXPECT_EQ(std::vector<uint16_t>(got, got + 3), std::vector<uint16_t>(c.colour, c.colour + 3))
            << c.device[3] << " " << c.device[4] << " " << c.device[6];
    }
    prof_freeProfPatches(&list);
}

// --- Merging ---------------------------------------------------------------

ProfPatches *named(std::initializer_list<uint8_t> counts)
{
    ProfPatches *p = grid(counts);
    const char *names[7] = {NULL, NULL, NULL, "Cyan", "Magenta", "Yellow", "Black"};
    for (int c = 0; c < 7; ++c)
        prof_setPatchChannelName(p, c, names[c]);
    p->colorSpace = 0x434D594Bu;  // 'CMYK'
    return p;
}

// Two black levels of a stack merge into one grid: each node keeps the
// colour of the grid that measured it, the rest is interpolated.
TEST(MergePatches, StackOfBlackLevels)
{
    Ramps ramps;
    identityRamps(ramps);
    ProfPatches *paper = named({0, 0, 0, 3, 3, 3, 1});  // black at 0
    ProfPatches *dark = named({0, 0, 0, 2, 2, 2, 1});   // black at 40000
    ASSERT_TRUE(paper && dark);
    dark->levels[6][0] = 40000;
    fill(paper, [](const uint16_t *d, float xyz[3]) {
        xyz[0] = 0.9f - d[3] / 65535.0f * 0.5f;
        xyz[1] = 1.0f - d[4] / 65535.0f * 0.6f + (d[3] == 32768 ? 0.05f : 0.0f);
        xyz[2] = 0.8f - d[5] / 65535.0f * 0.7f;
    });
    fill(dark, [](const uint16_t *d, float xyz[3]) {
        xyz[0] = 0.4f - d[3] / 65535.0f * 0.2f;
        xyz[1] = 0.45f - d[4] / 65535.0f * 0.3f;
        xyz[2] = 0.35f - d[5] / 65535.0f * 0.25f;
    });
    const std::vector<float> paperValues(paper->values, paper->values + 27 * 3);

    ProfPatches *m = prof_mergeProfPatches(paper, dark, ramps);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->stepCounts[3], 3);
    EXPECT_EQ(m->stepCounts[6], 2);
    EXPECT_EQ(m->levels[6][0], 0);
    EXPECT_EQ(m->levels[6][1], 40000);
    EXPECT_EQ(m->colorSpace, 0x434D594Bu);
    EXPECT_STREQ(m->channelNames[6], "Black");
    EXPECT_EQ(prof_nodeCount(m), 54u);
    // Black varies fastest: node 2i is paper node i, node 2i+1 at black 40000.
    for (int i = 0; i < 27; ++i)
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(m->values[2 * i * 3 + k], paperValues[i * 3 + k], 1.0 / 32768) << i;
    // Node (c 32768, m 0, y 65535, k 40000): between the dark grid's nodes.
    const int node = ((1 * 3 + 0) * 3 + 2) * 2 + 1;
    EXPECT_NEAR(m->values[node * 3 + 0], 0.4 - 0.5 * 0.2, 1.0 / 32768);
    EXPECT_NEAR(m->values[node * 3 + 1], 0.45, 1.0 / 32768);
    EXPECT_NEAR(m->values[node * 3 + 2], 0.35 - 0.25, 1.0 / 32768);
    prof_freeProfPatches(&m);
}

TEST(MergePatches, NodesInBothGridsAreAveraged)
{
    Ramps ramps;
    identityRamps(ramps);
    ProfPatches *a = named({0, 0, 0, 2, 2, 2, 2});
    ProfPatches *b = named({0, 0, 0, 2, 2, 2, 2});
    fill(a, [](const uint16_t *, float xyz[3]) { xyz[0] = xyz[1] = xyz[2] = 100.0f / 32768; });
    fill(b, [](const uint16_t *, float xyz[3]) {
        xyz[0] = 201.0f / 32768;
        xyz[1] = 0.0f;
        xyz[2] = 100.0f / 32768;
    });
    ProfPatches *m = prof_mergeProfPatches(a, b, ramps);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(prof_nodeCount(m), 16u);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(m->values[i * 3 + 0], 150.0f / 32768);  // 301 / 2 truncated
        EXPECT_FLOAT_EQ(m->values[i * 3 + 1], 50.0f / 32768);
        EXPECT_FLOAT_EQ(m->values[i * 3 + 2], 100.0f / 32768);
    }
    prof_freeProfPatches(&m);
}

// Each refused merge returns NULL and leaves both grids as they were.
TEST(MergePatches, RefusedMergesKeepBothGrids)
{
    Ramps ramps;
    identityRamps(ramps);
    struct Case {
        const char *what;
        void (*shape)(ProfPatches **a, ProfPatches **b);
    } cases[] = {
        {"channel names differ",
         [](ProfPatches **a, ProfPatches **b) {
             *a = named({0, 0, 0, 2, 2, 2, 2});
             *b = named({0, 0, 0, 2, 2, 2, 2});
             prof_setPatchChannelName(*b, 6, "Key");
         }},
        {"colour spaces differ",
         [](ProfPatches **a, ProfPatches **b) {
             *a = named({0, 0, 0, 2, 2, 2, 2});
             *b = named({0, 0, 0, 2, 2, 2, 2});
             (*b)->colorSpace = 0x52474220u;
         }},
        {"one level in one grid, none in the other",
         [](ProfPatches **a, ProfPatches **b) {
             *a = named({1, 0, 0, 2, 2, 2, 2});
             *b = named({0, 0, 0, 2, 2, 2, 2});
         }},
        {"more than 255 levels on a channel",
         [](ProfPatches **a, ProfPatches **b) {
             *a = named({0, 0, 0, 200, 2, 2, 2});
             *b = named({0, 0, 0, 100, 2, 2, 2});
             for (int j = 0; j < 100; ++j)
                 (*b)->levels[3][j] = (uint16_t)(j * 600 + 7);  // off a's levels
         }},
        {"a merged node neither grid covers",
         [](ProfPatches **a, ProfPatches **b) {
             *a = named({0, 0, 0, 2, 2, 2, 1});  // black 0, cyan 0..65535
             *b = named({0, 0, 0, 2, 2, 2, 1});  // black 65535, cyan 0..30000
             (*b)->levels[6][0] = 65535;
             (*b)->levels[3][1] = 30000;
         }},
    };
    for (const Case &c : cases) {
        ProfPatches *a = NULL, *b = NULL;
        c.shape(&a, &b);
        ASSERT_TRUE(a && b) << c.what;
        fill(a, [](const uint16_t *, float xyz[3]) { xyz[0] = xyz[1] = xyz[2] = 0.5f; });
        fill(b, [](const uint16_t *, float xyz[3]) { xyz[0] = xyz[1] = xyz[2] = 0.25f; });
        const uint8_t countsA = a->stepCounts[3];
        EXPECT_EQ(prof_mergeProfPatches(a, b, ramps), nullptr) << c.what;
        // Still whole: readable, and freed exactly once here (ASan checks).
        EXPECT_EQ(a->stepCounts[3], countsA) << c.what;
        EXPECT_EQ(a->values[0], 0.5f) << c.what;
        EXPECT_EQ(b->values[prof_nodeCount(b) * 3 - 1], 0.25f) << c.what;
        prof_freeProfPatches(&a);
        prof_freeProfPatches(&b);
    }
    EXPECT_EQ(prof_mergeProfPatches(NULL, NULL, ramps), nullptr);
}

}  // namespace
