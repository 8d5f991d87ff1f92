/*
 * Checks a colour mapping in Lab built on a hexagon of six chromatic corners, plus paper and all
 * inks, each with a source and a destination position. The tests follow the order in which the
 * pieces depend on each other: the corners must run round the hue circle in order, a colour is
 * then assigned to the sector between two neighbouring corners, and the map moves it by a blend of
 * those corners' shifts. Expected values are worked out from the two tables below, so changing
 * either table changes what nearly every map test expects. The last test covers the record's flags
 * and its release.
 */
#include "engine/colour/huehex.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <random>

namespace {

// Corners of a typical offset press: cyan, blue, magenta, red, yellow,
// green, paper, all inks.
const float kSource[8][3] = {
    {55.0f, -37.0f, -50.0f}, {24.0f, 22.0f, -46.0f}, {48.0f, 74.0f, -3.0f},
    {47.0f, 68.0f, 48.0f},   {89.0f, -5.0f, 93.0f},  {50.0f, -65.0f, 27.0f},
    {95.0f, 0.0f, -2.0f},    {12.0f, 0.5f, 0.5f},
};

// A second condition: each chromatic corner moved differently.
const float kShift[8][3] = {
    {2.0f, -3.0f, 4.0f}, {-1.5f, 2.5f, -3.0f}, {1.0f, 4.0f, 2.0f},  {-2.0f, -3.0f, 1.5f},
    {1.0f, 2.0f, -4.0f}, {3.0f, 1.0f, -2.0f},  {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f},
};

// Without the shift, 0.0f is added to each corner, so source and destination are exactly equal.
// SameConditionIsIdentity needs this because it compares without any tolerance.
HueHexagon makeHexagon(bool shifted)
{
    HueHexagon h;
    memcpy(h.source, kSource, sizeof(h.source));
    for (int k = 0; k < 8; k++)
        for (int c = 0; c < 3; c++)
            h.destination[k][c] = kSource[k][c] + (shifted ? kShift[k][c] : 0.0f);
    h.flags = 0;
    return h;
}

// A tolerance of 0.0f demands exact equality, which the tests for unmoved colours use. A NaN fails
// at any tolerance.
void expectNear3(const float *got, const float *want, float tol, const char *what)
{
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(got[c], want[c], tol) << what << " channel " << c;
}

// The check returns 0 for a usable hexagon, 1 for a bad corner and -1 for a null pointer.
TEST(HueHexagonCheck, ValidAndInvalidHexagons)
{
    float corners[8][3];
    memcpy(corners, kSource, sizeof(corners));
    EXPECT_EQ(icc_CheckHueHexagon(corners), 0);
    EXPECT_EQ(icc_CheckHueHexagon(NULL), -1);

    // Paper and all inks are not tested, even when white.
    corners[ICC_HUEHEX_PAPER][0] = 100.0f;
    corners[ICC_HUEHEX_PAPER][1] = corners[ICC_HUEHEX_PAPER][2] = 0.0f;
    EXPECT_EQ(icc_CheckHueHexagon(corners), 0);

    // Each of the first three cases pushes a secondary past the next primary in hue. Blue at (60,
    // 30) has a hue of about 27 degrees, for example, while magenta lies at about -2.
    struct Case {
        const char *name;
        int corner;
        float lab[3];
    } cases[] = {
        {"blue beyond magenta", ICC_HUEHEX_BLUE, {40.0f, 60.0f, 30.0f}},
        {"red beyond yellow", ICC_HUEHEX_RED, {60.0f, -20.0f, 60.0f}},
        {"green beyond cyan", ICC_HUEHEX_GREEN, {50.0f, -10.0f, -60.0f}},
        {"white cyan", ICC_HUEHEX_CYAN, {100.0f, 0.0f, 0.0f}},
        {"white yellow", ICC_HUEHEX_YELLOW, {100.5f, 0.005f, -0.005f}},
    };
    for (const Case &c : cases) {
        // A fresh copy for each case leaves exactly one corner wrong, so a failure points to that
        // corner.
        float bad[8][3];
        memcpy(bad, kSource, sizeof(bad));
        memcpy(bad[c.corner], c.lab, sizeof(c.lab));
        EXPECT_EQ(icc_CheckHueHexagon(bad), 1) << c.name;
    }

    // A secondary exactly on its primary's line counts as inside.
    memcpy(corners, kSource, sizeof(corners));
    // Halving a float is exact here, so blue lies on magenta's ray with no rounding to push it to
    // either side.
    for (int c = 0; c < 3; c++)
        corners[ICC_HUEHEX_BLUE][c] = kSource[ICC_HUEHEX_MAGENTA][c] * 0.5f;
    EXPECT_EQ(icc_CheckHueHexagon(corners), 0);
}

TEST(HueHexagonCheck, NotWhite)
{
    const float cases[][3] = {{100.0f, 0.0f, 0.0f}, {100.0f, 0.009f, -0.009f}};
    for (const auto &c : cases)
        EXPECT_EQ(icc_LabIsNotWhite(c), 0);
    // Each of these misses white by one channel. A lightness of 99.99 is too low, and an a or b of
    // 0.01 in either direction is already too far, while 0.009 above still passes.
    const float others[][3] = {{99.99f, 0.0f, 0.0f}, {100.0f, 0.01f, 0.0f}, {100.0f, 0.0f, -0.01f}};
    for (const auto &c : others)
        EXPECT_EQ(icc_LabIsNotWhite(c), 1);
}

// Sector k runs from corner k to corner k+1 and includes only its far edge, so each hue belongs to
// one sector. Cyan, corner 0, therefore closes sector 5 rather than opening sector 0.
TEST(HueHexagonSector, CornersNeutralsAndEdges)
{
    struct Case {
        const char *name;
        float lab[3];
        int sector;
    } cases[] = {
        // On the line through corner k+1: sector k+1; through cyan: 5.
        {"cyan", {55.0f, -37.0f, -50.0f}, 5},
        {"blue", {24.0f, 22.0f, -46.0f}, 1},
        {"magenta", {48.0f, 74.0f, -3.0f}, 2},
        {"red", {47.0f, 68.0f, 48.0f}, 3},
        {"yellow", {89.0f, -5.0f, 93.0f}, 4},
        {"green", {50.0f, -65.0f, 27.0f}, 5},
        {"half cyan", {55.0f, -18.5f, -25.0f}, 5},
        {"neutral", {50.0f, 0.0f, 0.0f}, 5},
        {"between cyan and blue", {40.0f, -7.0f, -48.0f}, 0},
        {"between blue and magenta", {40.0f, 48.0f, -25.0f}, 1},
        {"between red and yellow", {60.0f, 30.0f, 70.0f}, 3},
        {"between green and cyan", {50.0f, -60.0f, -10.0f}, 5},
    };
    for (const Case &c : cases)
        EXPECT_EQ(icc_FindHueSector(c.lab, kSource), c.sector) << c.name;
    EXPECT_EQ(icc_FindHueSector(NULL, kSource), -1);
    EXPECT_EQ(icc_FindHueSector(cases[0].lab, NULL), -1);

    // A "hexagon" whose corners all lie on one side leaves a hue uncovered.
    float half[8][3];
    memcpy(half, kSource, sizeof(half));
    for (int k = 0; k < 6; k++) {
        // The hues run from -80 to 70 degrees in steps of 30. The gap that closes the ring is 210
        // degrees wide, more than a half turn, and the colour tested at 180 degrees falls inside
        // it.
        double angle = (k * 30.0 - 80.0) * M_PI / 180.0;
        half[k][1] = (float)(50.0 * cos(angle));
        half[k][2] = (float)(50.0 * sin(angle));
    }
    const float opposite[3] = {50.0f, -40.0f, 0.0f};
    EXPECT_EQ(icc_FindHueSector(opposite, half), -1);
}

// Zero shifts must return the input bit for bit, for colours inside the hexagon and far beyond it.
// The fixed seed makes a failing colour reproducible, and ASSERT stops at the first one.
TEST(HueHexagonMap, SameConditionIsIdentity)
{
    HueHexagon h = makeHexagon(false);
    std::mt19937 rng(126);
    std::uniform_real_distribution<float> L(0.0f, 100.0f), ab(-128.0f, 127.0f);
    for (int i = 0; i < 5000; i++) {
        float in[3] = {L(rng), ab(rng), ab(rng)};
        float out[3];
        icc_MapLabByHueHexagon(&h, in, out, 3.0f, 2.0f);
        for (int c = 0; c < 3; c++)
            ASSERT_EQ(out[c], in[c]) << "colour " << in[0] << " " << in[1] << " " << in[2];
    }
}

TEST(HueHexagonMap, CornersMapOntoDestinationCorners)
{
    HueHexagon h = makeHexagon(true);
    for (int k = 0; k < 6; k++) {
        float out[3];
        icc_MapLabByHueHexagon(&h, h.source[k], out, 3.0f, 2.0f);
        expectNear3(out, h.destination[k], 1e-3f, "corner");
    }
    // In place as well.
    float c[3];
    memcpy(c, h.source[ICC_HUEHEX_CYAN], sizeof(c));
    // Input and output are the same array here, so the map must not read a channel after it has
    // overwritten it.
    icc_MapLabByHueHexagon(&h, c, c, 3.0f, 2.0f);
    expectNear3(c, h.destination[ICC_HUEHEX_CYAN], 1e-3f, "cyan in place");
}

TEST(HueHexagonMap, UnmovedColours)
{
    HueHexagon h = makeHexagon(true);
    const float cases[][3] = {
        {50.0f, 0.0f, 0.0f},   // neutral: no chroma
        {0.0f, 30.0f, -40.0f}, // black: no lightness
        {0.0f, 0.0f, 0.0f},
    };
    for (const auto &in : cases) {
        float out[3];
        icc_MapLabByHueHexagon(&h, in, out, 3.0f, 2.0f);
        expectNear3(out, in, 0.0f, "unmoved");
    }
    // The output starts at zero, so the comparison fails unless the map copies the input even
    // without a record.
    float in[3] = {40.0f, 20.0f, 10.0f}, out[3] = {0, 0, 0};
    icc_MapLabByHueHexagon(NULL, in, out, 3.0f, 2.0f);
    expectNear3(out, in, 0.0f, "no record");

    // A corner whose destination is its source leaves its hue alone.
    HueHexagon copied = makeHexagon(true);
    memcpy(copied.destination[ICC_HUEHEX_BLUE], copied.source[ICC_HUEHEX_BLUE],
           sizeof(copied.source[0]));
    // On a corner's own hue the neighbours carry no weight, so blue stays put although cyan and
    // magenta are still shifted. The scales reach from well inside the corner to beyond it, and
    // the lightnesses lie below, at and above its 24.
    for (float scale : {0.25f, 0.6f, 1.0f, 1.5f}) {
        const float *blue = copied.source[ICC_HUEHEX_BLUE];
        for (float L : {10.0f, 24.0f, 70.0f}) {
            float c[3] = {L, blue[1] * scale, blue[2] * scale};
            icc_MapLabByHueHexagon(&copied, c, out, 3.0f, 2.0f);
            expectNear3(out, c, 1e-3f, "blue hue");
        }
    }
}

// The last two arguments are the exponents seen in these expectations: 3 fades the lightness shift
// towards white and 2 fades the whole shift towards neutral, so half the chroma gives 0.5 squared,
// or 0.25.
TEST(HueHexagonMap, ChromaAndLightnessScaling)
{
    HueHexagon h = makeHexagon(true);
    for (int k = 0; k < 6; k++) {
        const float *s = h.source[k];
        const float *shift = kShift[k];

        // Half the chroma at the corner's lightness: a quarter of the shift.
        float half[3] = {s[0], s[1] * 0.5f, s[2] * 0.5f}, out[3];
        icc_MapLabByHueHexagon(&h, half, out, 3.0f, 2.0f);
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(out[c] - half[c], 0.25f * shift[c], 1e-3f) << "corner " << k;

        // Lighter than the corner: full a/b shift, L shift faded by the cube.
        float L = s[0] + 0.5f * (100.0f - s[0]);
        float light[3] = {L, s[1], s[2]};
        icc_MapLabByHueHexagon(&h, light, out, 3.0f, 2.0f);
        EXPECT_NEAR(out[0] - L, 0.125f * shift[0], 1e-3f) << "corner " << k;
        EXPECT_NEAR(out[1] - s[1], shift[1], 1e-3f);
        EXPECT_NEAR(out[2] - s[2], shift[2], 1e-3f);

        // At lightness 100 the fade reaches zero, so white keeps its lightness while a and b still
        // take the full shift.
        float white[3] = {100.0f, s[1], s[2]};
        icc_MapLabByHueHexagon(&h, white, out, 3.0f, 2.0f);
        EXPECT_NEAR(out[0], 100.0f, 1e-4f);
        EXPECT_NEAR(out[1] - s[1], shift[1], 1e-3f);

        // Darker: L shift by the lightness ratio, a/b by its square root.
        float dark[3] = {s[0] * 0.25f, s[1], s[2]};
        icc_MapLabByHueHexagon(&h, dark, out, 3.0f, 2.0f);
        // Lightness takes both factors, the ratio 0.25 and its square root 0.5. For cyan that
        // gives 0.125 times 2, or 0.25, while a moves by half of -3.
        EXPECT_NEAR(out[0] - dark[0], 0.25f * 0.5f * shift[0], 1e-3f);
        EXPECT_NEAR(out[1] - s[1], 0.5f * shift[1], 1e-3f);
        EXPECT_NEAR(out[2] - s[2], 0.5f * shift[2], 1e-3f);
    }
}

TEST(HueHexagonMap, EdgeInterpolationAndOvershoot)
{
    HueHexagon h = makeHexagon(true);
    for (int k = 0; k < 6; k++) {
        // The modulo closes the ring, so edge 5 joins green to cyan.
        int k1 = (k + 1) % 6;
        const float *P = h.source[k], *Q = h.source[k1];
        // Twice the chroma of the edge's midpoint, at its lightness.
        float mid[3] = {(P[0] + Q[0]) / 2, (P[1] + Q[1]) / 2, (P[2] + Q[2]) / 2};
        float in[3] = {mid[0], 2 * mid[1], 2 * mid[2]}, out[3];
        icc_MapLabByHueHexagon(&h, in, out, 3.0f, 2.0f);
        // Beyond the edge the shift grows in proportion to chroma, not with its square. Twice the
        // mean of the two corner shifts is their sum, which for cyan and blue is (0.5, -0.5, 1).
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(out[c] - in[c], kShift[k][c] + kShift[k1][c], 2e-3f)
                << "edge " << k << " channel " << c;

        // A quarter of the way from P to Q on the edge: weights 3/4 and 1/4.
        float q[3];
        for (int c = 0; c < 3; c++)
            q[c] = 0.75f * P[c] + 0.25f * Q[c];
        icc_MapLabByHueHexagon(&h, q, out, 3.0f, 2.0f);
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(out[c] - q[c], 0.75f * kShift[k][c] + 0.25f * kShift[k1][c], 2e-3f)
                << "edge " << k << " channel " << c;
    }
}

TEST(HueHexagonMap, DegenerateGeometryLeavesColour)
{
    // Edge lightness 0 with a black input, edge lightness 100 with a
    // lighter input, an edge through the origin: unchanged, never NaN.
    HueHexagon h = makeHexagon(true);
    // With the edge at lightness 0 and a black input, the darkening ratio would be 0 divided by 0.
    h.source[ICC_HUEHEX_MAGENTA][0] = h.source[ICC_HUEHEX_BLUE][0] = 0.0f;
    float black[3] = {0.0f, 48.0f, -25.0f}, out[3];
    icc_MapLabByHueHexagon(&h, black, out, 3.0f, 2.0f);
    expectNear3(out, black, 0.0f, "black edge");

    h = makeHexagon(true);
    // With the edge at lightness 100, the distance from edge to white, which the fade divides by,
    // is zero.
    h.source[ICC_HUEHEX_MAGENTA][0] = h.source[ICC_HUEHEX_BLUE][0] = 100.0f;
    float over[3] = {100.5f, 48.0f, -25.0f};
    icc_MapLabByHueHexagon(&h, over, out, 3.0f, 2.0f);
    expectNear3(out, over, 0.0f, "white edge");

    h = makeHexagon(true);
    // Blue now lies directly opposite magenta, so their edge crosses the neutral axis and has no
    // chroma to scale by at that point. The random lightnesses also run 5 beyond both ends of the
    // range.
    h.source[ICC_HUEHEX_BLUE][1] = -h.source[ICC_HUEHEX_MAGENTA][1];
    h.source[ICC_HUEHEX_BLUE][2] = -h.source[ICC_HUEHEX_MAGENTA][2];
    std::mt19937 rng(127);
    std::uniform_real_distribution<float> L(-5.0f, 105.0f), ab(-128.0f, 127.0f);
    for (int i = 0; i < 2000; i++) {
        float in[3] = {L(rng), ab(rng), ab(rng)};
        icc_MapLabByHueHexagon(&h, in, out, 3.0f, 2.0f);
        for (int c = 0; c < 3; c++)
            ASSERT_TRUE(isfinite(out[c]));
    }
}

TEST(HueHexagonRecord, FlagsAndFree)
{
    // The record comes from malloc because icc_FreeHueHexagon releases it. That function takes the
    // pointer's address so that it can reset it to null.
    HueHexagon *h = (HueHexagon *)malloc(sizeof(HueHexagon));
    ASSERT_NE(h, nullptr);
    h->flags = 0x80000000u;
    EXPECT_EQ(icc_GetHueHexagonFlags(h), 0x80000000u);
    icc_FreeHueHexagon(&h);
    EXPECT_EQ(h, nullptr);
    icc_FreeHueHexagon(&h); // already NULL
    icc_FreeHueHexagon(NULL);
    EXPECT_EQ(icc_GetHueHexagonFlags(NULL), 0u);
}

} // namespace
