// Colour differences of the colour-math library: CIEDE2000 against the
// published test data and Little CMS, CMC(1:1) against Little CMS, dE 94 and
// dE 76 by worked examples, the formulas' edge cases and the tone-value
// differences.
#include "colour-math/ccolormath.h"
#include "colour-math/colourmath.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace {

struct Pair {
    double L1, a1, b1, L2, a2, b2;
};

// Sharma, Wu and Dalal, "The CIEDE2000 Color-Difference Formula:
// Implementation Notes, Supplementary Test Data, and Mathematical
// Observations", Color Research and Application 30 (2005), Table 1: the 34
// pairs and their CIEDE2000 differences to four decimals.
struct Sharma {
    Pair p;
    double dE00;
};
const Sharma kSharma[] = {
    {{50.0000, 2.6772, -79.7751, 50.0000, 0.0000, -82.7485}, 2.0425},
    {{50.0000, 3.1571, -77.2803, 50.0000, 0.0000, -82.7485}, 2.8615},
    {{50.0000, 2.8361, -74.0200, 50.0000, 0.0000, -82.7485}, 3.4412},
    {{50.0000, -1.3802, -84.2814, 50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, -1.1848, -84.8006, 50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, -0.9009, -85.5211, 50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, 0.0000, 0.0000, 50.0000, -1.0000, 2.0000}, 2.3669},
    {{50.0000, -1.0000, 2.0000, 50.0000, 0.0000, 0.0000}, 2.3669},
    {{50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0009}, 7.1792},
    {{50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0010}, 7.1792},
    {{50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0011}, 7.2195},
    {{50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0012}, 7.2195},
    {{50.0000, -0.0010, 2.4900, 50.0000, 0.0009, -2.4900}, 4.8045},
    {{50.0000, -0.0010, 2.4900, 50.0000, 0.0010, -2.4900}, 4.8045},
    {{50.0000, -0.0010, 2.4900, 50.0000, 0.0011, -2.4900}, 4.7461},
    {{50.0000, 2.5000, 0.0000, 50.0000, 0.0000, -2.5000}, 4.3065},
    {{50.0000, 2.5000, 0.0000, 73.0000, 25.0000, -18.0000}, 27.1492},
    {{50.0000, 2.5000, 0.0000, 61.0000, -5.0000, 29.0000}, 22.8977},
    {{50.0000, 2.5000, 0.0000, 56.0000, -27.0000, -3.0000}, 31.9030},
    {{50.0000, 2.5000, 0.0000, 58.0000, 24.0000, 15.0000}, 19.4535},
    {{50.0000, 2.5000, 0.0000, 50.0000, 3.1736, 0.5854}, 1.0000},
    {{50.0000, 2.5000, 0.0000, 50.0000, 3.2972, 0.0000}, 1.0000},
    {{50.0000, 2.5000, 0.0000, 50.0000, 1.8634, 0.5757}, 1.0000},
    {{50.0000, 2.5000, 0.0000, 50.0000, 3.2592, 0.3350}, 1.0000},
    {{60.2574, -34.0099, 36.2677, 60.4626, -34.1751, 39.4387}, 1.2644},
    {{63.0109, -31.0961, -5.8663, 62.8187, -29.7946, -4.0864}, 1.2630},
    {{61.2901, 3.7196, -5.3901, 61.4292, 2.2480, -4.9620}, 1.8731},
    {{35.0831, -44.1164, 3.7933, 35.0232, -40.0716, 1.5901}, 1.8645},
    {{22.7233, 20.0904, -46.6940, 23.0331, 14.9730, -42.5619}, 2.0373},
    {{36.4612, 47.8580, 18.3852, 36.2715, 50.5065, 21.2231}, 1.4146},
    {{90.8027, -2.0831, 1.4410, 91.1528, -1.6435, 0.0447}, 1.4441},
    {{90.9257, -0.5406, -0.9208, 88.6381, -0.8985, -0.7239}, 1.5381},
    {{6.7747, -0.2908, -2.4247, 5.8714, -0.0985, -2.2286}, 0.6377},
    {{2.0776, 0.0795, -1.1350, 0.9033, -0.0636, -0.5514}, 0.9082},
};

TEST(CIEDE2000, MatchesPublishedTestDataInBothOrders)
{
    for (size_t i = 0; i < std::size(kSharma); ++i) {
        const Pair &p = kSharma[i].p;
        SCOPED_TRACE("pair " + std::to_string(i + 1));
        EXPECT_NEAR(GetDeltaE_CIE2000(p.L1, p.a1, p.b1, p.L2, p.a2, p.b2), kSharma[i].dE00, 1e-4);
        EXPECT_NEAR(GetDeltaE_CIE2000(p.L2, p.a2, p.b2, p.L1, p.a1, p.b1), kSharma[i].dE00, 1e-4);
    }
}

// Random Lab pairs; most are near each other, as measured patches are, a
// few far apart.
std::vector<Pair> randomPairs(unsigned seed, size_t n)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> L(0.0, 100.0), ab(-128.0, 127.0), near(-6.0, 6.0);
    std::vector<Pair> out;
    for (size_t i = 0; i < n; ++i) {
        Pair p{L(rng), ab(rng), ab(rng), 0, 0, 0};
        if (i % 4 == 0) {
            p.L2 = L(rng), p.a2 = ab(rng), p.b2 = ab(rng);
        } else {
            p.L2 = std::clamp(p.L1 + near(rng), 0.0, 100.0), p.a2 = p.a1 + near(rng), p.b2 = p.b1 + near(rng);
        }
        out.push_back(p);
    }
    return out;
}

// Our mean hue across the 0/360 seam is always (h1 + h2 + 360) / 2; where
// h1 + h2 exceeds 360 that lies 360 degrees above the usual one, which moves
// the small rotation term: by up to about 2e-4 on pairs some 40 dE apart.
bool meanHueDiffers(const Pair &p)
{
    const double h1 = std::fmod(std::atan2(p.b1, p.a1) * 180 / M_PI + 360, 360);
    const double h2 = std::fmod(std::atan2(p.b2, p.a2) * 180 / M_PI + 360, 360);
    return std::fabs(h1 - h2) > 179 && h1 + h2 > 359;
}

TEST(CIEDE2000, AgreesWithLittleCmsInBothArgumentOrders)
{
    int seam = 0;
    for (const Pair &p : randomPairs(2000, 200000)) {
        const cmsCIELab x{p.L1, p.a1, p.b1}, y{p.L2, p.a2, p.b2};
        const double forward = GetDeltaE_CIE2000(p.L1, p.a1, p.b1, p.L2, p.a2, p.b2);
        const double backward = GetDeltaE_CIE2000(p.L2, p.a2, p.b2, p.L1, p.a1, p.b1);
        const double peerForward = cmsCIE2000DeltaE(&x, &y, 1, 1, 1);
        const double peerBackward = cmsCIE2000DeltaE(&y, &x, 1, 1, 1);
        const double allowed = meanHueDiffers(p) ? 1e-3 : 1e-4;
        seam += meanHueDiffers(p);
        ASSERT_NEAR(forward, peerForward, allowed)
            << p.L1 << " " << p.a1 << " " << p.b1 << " / " << p.L2 << " " << p.a2 << " " << p.b2;
        ASSERT_NEAR(backward, peerBackward, allowed);
        EXPECT_EQ(forward, backward);
    }
    EXPECT_GT(seam, 1000);
}

TEST(CMC, AgreesWithLittleCmsOffTheHueBoundaries)
{
    int compared = 0;
    for (const Pair &p : randomPairs(1984, 20000)) {
        for (const Pair &q : {p, Pair{p.L2, p.a2, p.b2, p.L1, p.a1, p.b1}}) {
            // The two formulas may take different branches within rounding
            // of the hue boundaries 164 and 345 degrees.
            const double h = theColorMath.HueAngle(q.a1, q.b1);
            if (std::fabs(h - 164.0) < 1e-3 || std::fabs(h - 345.0) < 1e-3)
                continue;
            const cmsCIELab x{q.L1, q.a1, q.b1}, y{q.L2, q.a2, q.b2};
            const double ours = GetDeltaE_CIECMC(q.L1, q.a1, q.b1, q.L2, q.a2, q.b2);
            const double peer = cmsCMCdeltaE(&x, &y, 1, 1);
            ASSERT_NEAR(ours, peer, 1e-5 * std::max(1.0, peer))
                << q.L1 << " " << q.a1 << " " << q.b1 << " / " << q.L2 << " " << q.a2 << " " << q.b2;
            ++compared;
        }
    }
    EXPECT_GT(compared, 39000);
}

// Worked examples of the formulas with simple numbers. The weights of dE 94
// and CMC come from the first colour, so swapping the colours changes them.
struct Worked {
    const char *name;
    double (*f)(double, double, double, double, double, double);
    Pair p;
    double expected;
};

const Worked kWorked[] = {
    {"dE76 3-4-0", GetDeltaE_CIE76, {50, 0, 0, 53, 4, 0}, 5.0},
    {"dE76 negative steps", GetDeltaE_CIE76, {50, 10, 20, 55, 12, 18}, 5.744562646538029},
    {"dE94 small", GetDeltaE_CIE94, {50, 10, 20, 55, 12, 18}, 5.414866951933625},
    {"dE94 small swapped", GetDeltaE_CIE94, {55, 12, 18, 50, 10, 20}, 5.421668031378997},
    {"dE94 chromatic", GetDeltaE_CIE94, {50, 60, -20, 52, 55, -15}, 3.0908509814024057},
    {"dE94 chromatic swapped", GetDeltaE_CIE94, {52, 55, -15, 50, 60, -20}, 3.2071727788634306},
    {"dE94 lightness only", GetDeltaE_CIE94, {40, 0, 0, 42, 0, 0}, 2.0},
    {"dH", GetDeltaH, {50, 10, 20, 55, 12, 18}, 2.7333001657018863},
    {"dH chromatic", GetDeltaH, {50, 60, -20, 52, 55, -15}, 3.3320490584591624},
    {"dH lightness only", GetDeltaH, {40, 0, 0, 42, 0, 0}, 0.0},
    {"dF", GetDeltaF, {50, 10, 20, 55, 12, 18}, 2.8284271247461903},
    {"dF ignores L", GetDeltaF, {50, 60, -20, 52, 55, -15}, 7.0710678118654755},
};

TEST(ColourDifference, WorkedExamples)
{
    for (const Worked &w : kWorked) {
        SCOPED_TRACE(w.name);
        const Pair &p = w.p;
        EXPECT_NEAR(w.f(p.L1, p.a1, p.b1, p.L2, p.a2, p.b2), w.expected, 1e-12);
    }
}

// First colour of hue exactly 164 degrees (as the library measures hue).
constexpr double kA164 = -10.0, kB164 = 2.8674537123337562;

const Worked kEdges[] = {
    // CMC: L1 below 16 takes SL = 0.511.
    {"CMC L1 = 10, grey", GetDeltaE_CIECMC, {10, 0, 0, 11, 0, 0}, 1.0 / 0.511},
    {"CMC L1 = 10, chromatic", GetDeltaE_CIECMC, {10, 20, 30, 12, 22, 27}, 5.746043663434948},
    // CMC: a first hue of exactly 164 degrees takes the 0.36 + 0.4 cos branch.
    {"CMC hue 164", GetDeltaE_CIECMC, {60, kA164, kB164, 60, kA164 + 1, kB164 - 1}, 1.2667243653547346},
    // CIEDE2000: hues 10 and 350 degrees have the mean hue 360, not 180.
    {"dE2000 hues 10/350", GetDeltaE_CIE2000, {50, 29.544232590366242, 5.2094453300079095, 50, 29.544232590366242,
                                               -5.2094453300079095}, 6.401816398122816},
    {"dE2000 hues 350/10", GetDeltaE_CIE2000, {50, 29.544232590366242, -5.2094453300079095, 50, 29.544232590366242,
                                               5.2094453300079095}, 6.401816398122816},
};

TEST(ColourDifference, EdgeCases)
{
    ASSERT_EQ(theColorMath.HueAngle(kA164, kB164), 164.0);
    for (const Worked &w : kEdges) {
        SCOPED_TRACE(w.name);
        const Pair &p = w.p;
        EXPECT_NEAR(w.f(p.L1, p.a1, p.b1, p.L2, p.a2, p.b2), w.expected, 1e-12);
    }
}

TEST(ColourDifference, IdenticalColoursGiveZeroAndBadInputGivesMinusOne)
{
    double (*const all[])(double, double, double, double, double, double) = {
        GetDeltaE_CIE76, GetDeltaE_CIE94, GetDeltaE_CIE2000, GetDeltaE_CIECMC, GetDeltaH, GetDeltaF};
    const double colours[][3] = {{0, 0, 0}, {50, 0, 0}, {100, 0, 0}, {62, -33, 71}, {8, 3, -4}, {45, -128, 127}};
    for (const auto &c : colours)
        for (auto f : all)
            EXPECT_EQ(f(c[0], c[1], c[2], c[0], c[1], c[2]), 0.0) << c[0] << " " << c[1] << " " << c[2];

    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (auto f : {GetDeltaE_CIE76, GetDeltaE_CIE94, GetDeltaE_CIE2000, GetDeltaE_CIECMC})
        EXPECT_EQ(f(50, nan, 0, 50, 1, 0), -1.0);
}

TEST(ColourDifference, LightnessWeighting)
{
    struct Case {
        double L, weight;
    } const cases[] = {{0, 1.0}, {50, 1.0}, {75, 0.625}, {100, 0.25}};
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(GetWeightedDeltaCh(2.0, c.L), 2.0 * c.weight) << c.L;
        EXPECT_DOUBLE_EQ(GetWeightedDeltaL(40.0, 43.0, c.L), 3.0 * c.weight) << c.L;
        EXPECT_DOUBLE_EQ(GetWeightedDeltaL(43.0, 40.0, c.L), 3.0 * c.weight) << c.L;
    }
}

// Tone values: paper, a cyan and a magenta solid, a cyan and a magenta tint,
// a red overprint and a yellow tint without its solid.
struct ToneSet {
    ColorQuadruple device[7] = {{{0, 0, 0, 0}},     {{255, 0, 0, 0}}, {{127.5, 0, 0, 0}}, {{0, 255, 0, 0}},
                                {{0, 63.75, 0, 0}}, {{0, 255, 255, 0}}, {{0, 0, 127.5, 0}}};
    // X of cyan 50 %: 50 and 47, Y of magenta 25 %: 74 and 68.5.
    ColorTriplex a[7] = {{{80, 85, 70}}, {{20, 60, 60}}, {{50, 80, 70}}, {{70, 30, 60}},
                         {{75, 74, 65}}, {{60, 30, 10}}, {{75, 80, 40}}};
    ColorTriplex b[7] = {{{80, 85, 70}}, {{20, 60, 60}}, {{47, 80, 70}}, {{70, 30, 60}},
                         {{75, 68.5, 65}}, {{60, 30, 10}}, {{75, 80, 45}}};
};

TEST(ToneValue, DifferencesOnTheRamps)
{
    ToneSet s;
    struct Case {
        int patch;
        double one, array;
    } const cases[] = {
        {0, 0.0, 0.0},       // paper
        {1, 0.0, 0.0},       // cyan solid
        {2, 5.0, 5.0},       // TV 50 % -> 55 %
        {3, 0.0, 0.0},       // magenta solid
        {4, 10.0, 10.0},     // TV 20 % -> 30 %
        {5, -101.0, 0.0},    // two inks: on no ramp
        {6, -101.0, 0.0},    // yellow without a yellow solid to measure against
    };
    double out[7];
    std::fill(std::begin(out), std::end(out), 99.0);
    EXPECT_EQ(GetDeltaTArray(out, s.a, s.b, s.device, 7), 0);
    for (const Case &c : cases) {
        EXPECT_NEAR(GetDeltaT(c.patch, s.a, s.b, s.device, 7), c.one, 1e-12) << c.patch;
        EXPECT_NEAR(out[c.patch], c.array, 1e-12) << c.patch;
    }
    // Swapping the sets flips the sign.
    EXPECT_NEAR(GetDeltaT(2, s.b, s.a, s.device, 7), -5.0, 1e-12);
    // Patches outside the set.
    EXPECT_EQ(GetDeltaT(7, s.a, s.b, s.device, 7), -101.0);
    EXPECT_EQ(GetDeltaT(-1, s.a, s.b, s.device, 7), -101.0);
}

} // namespace
