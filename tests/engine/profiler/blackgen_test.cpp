// Black curve, black levels, black cast shift and the ink limits.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <random>
#include <vector>

#include "engine/profile/settings.h"
#include "engine/profiler/blackgen.h"

namespace {

BlackGenerationSettings defaultBlack()
{
    RurirezuBuildSettings s;
    prof_SetDefaultBuildSettings(&s);
    return s.black;
}

// A CMYK context: channel order 3 4 5 6, identity grid curves.
AToBFitContext cmykContext()
{
    AToBFitContext c;
    memset(&c, 0, sizeof c);
    for (int i = 0; i < PROF_CHANNELS; ++i) {
        c.channelOrder[i] = 7;
        c.channelPosition[i] = 7;
        for (int g = 0; g < 256; ++g)
            c.gridCurves[i][g] = c.inputCurves[i][g] = (uint16_t)(g * 257);
    }
    const int order[4] = {3, 4, 5, 6};
    for (int i = 0; i < 4; ++i) {
        c.channelOrder[i] = order[i];
        c.channelPosition[order[i]] = i;
    }
    return c;
}

// Black levels 0..255 whose L* falls linearly from 100 to 20.
ProfInkModel linearModel(const BlackGenerationSettings &black)
{
    ProfInkModel m;
    memset(&m, 0, sizeof m);
    m.settings = black;
    m.blackLevelCount = 256;
    m.totalInkLimit = PROF_INK_SCALE;
    for (int i = 0; i < 256; ++i)
        m.blackLStar[i] = (float)(100.0 - i * 80.0 / 255.0);
    return m;
}

uint16_t lab16L(double L) { return (uint16_t)lround(L * 652.8); }
uint16_t lab16ab(double v) { return (uint16_t)lround((v + 128.0) * 256.0); }

// --- Black curve ----------------------------------------------------------

struct CurveCase {
    const char *name;
    double x, start, end, floor, gamma, phi;
    int strong;
    double expected;
};

TEST(BlackCurve, WorkedValues)
{
    const CurveCase cases[] = {
        {"at start", 80, 80, 0, 0, 2.0, 0, 0, 100.0},
        {"above start", 95, 80, 0, 30, 2.0, 0, 0, 100.0},
        {"end 0, x 0 gives the floor", 0, 80, 0, 37.5, 2.0, 0, 0, 37.5},
        {"below end", 10, 80, 20, 20, 2.0, 0, 0, 20.0},
        // Gamma 1 without phi: a straight line from (end, end) to
        // (start, 100); with floor = end the rescaling changes nothing.
        {"linear, mid", 40, 80, 0, 0, 1.0, 0, 0, 50.0},
        {"linear, quarter", 20, 80, 0, 0, 1.0, 0, 0, 25.0},
        {"linear, offset end", 50, 80, 20, 20, 1.0, 0, 0, 60.0},
        // Rescaling: floor + r x (100 - floor) / 100 with r = 50.
        {"linear, floor 50", 40, 80, 0, 50, 1.0, 0, 0, 75.0},
        // Gamma 2: f = 0.5, g = 0.25, r = 75.
        {"gamma 2", 40, 80, 0, 0, 2.0, 0, 0, 75.0},
        // strong raises gamma 2 to 2.2: g = 0.5^2.2.
        {"gamma 2 strong", 40, 80, 0, 0, 2.0, 0, 1, 100.0 * (1.0 - pow(0.5, 2.2))},
        // strong leaves a gamma of 1 alone.
        {"gamma 1 strong", 40, 80, 0, 0, 1.0, 0, 1, 50.0},
        // phi 1: l = 0.5^(1/20); at base 0.5 the S-curve is 0.5, so
        // g = 0.5 l + (1 - l) 0.25.
        {"phi 1 at mid", 40, 80, 0, 0, 2.0, 1.0, 0,
         100.0 * (1.0 - (0.5 * pow(0.5, 0.05) + (1.0 - pow(0.5, 0.05)) * 0.25))},
        // end 100: returned without rescaling.
        {"end 100", 100, 120, 100, 0, 2.0, 0, 0, 100.0},
    };
    for (const CurveCase &c : cases) {
        BlackGenerationSettings s = defaultBlack();
        s.blackGamma = c.gamma;
        s.blackPhi = c.phi;
        EXPECT_NEAR(prof_blackCurve(c.x, c.start, c.end, c.floor, &s, c.strong), c.expected, 2e-4)
            << c.name;
    }
}

TEST(BlackCurve, FallsMonotonicallyFromStartToFloor)
{
    for (double phi : {0.0, 0.5, 1.0}) {
        BlackGenerationSettings s = defaultBlack();
        s.blackPhi = phi;
        float last = 1e9f;
        for (int x = 100; x >= 0; --x) {
            float v = prof_blackCurve(x, 80, 0, 25, &s, 0);
            EXPECT_LE(v, last + 1e-4f) << "phi " << phi << " x " << x;
            EXPECT_GE(v, 25.0f - 1e-4f);
            EXPECT_LE(v, 100.0f);
            last = v;
        }
    }
}

// --- Black levels -----------------------------------------------------------

TEST(BlackLevelCount, Table)
{
    struct {
        int hasBlack;
        double limit;
        int32_t expected;
    } cases[] = {
        {1, 1.0, 256}, {1, 0.0, 1}, {0, 1.0, 1}, {0, 0.3, 1},
        {1, 0.5, 129}, // 127.5 + 1.5
        {1, 2.0, 256}, {1, -1.0, 1}, {1, NAN, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(prof_blackLevelCount(c.hasBlack, c.limit), c.expected)
            << c.hasBlack << " " << c.limit;
}

struct LevelCase {
    const char *name;
    double L, a, b;
    uint16_t lowest, highest;
    int cast;
    int32_t expected;
};

TEST(FindBlackLevel, WorkedValues)
{
    // Default settings, floor 0, end 0: start = 0.8 x 0.97 x 100 = 77.6,
    // the black curve is rescaled onto the darkest black's L* of 20.
    // Neutral L* 50: f = 50 / 77.6, E = 20 + 0.8 x 100 x (1 - (1 - f)^2)
    // = 89.88, the highest level with L* >= E is 32.
    // L* 50, a* 20: B = 0.5^(0.4^2) = 0.895, x = 67.90, E = 98.750, level 3.
    // A black with a* = -20 cancels that chroma when its cast is added.
    const LevelCase cases[] = {
        {"neutral mid grey", 50, 0, 0, 0, 65535, 0, 32},
        {"chromatic", 50, 20, 0, 0, 65535, 0, 3},
        {"white", 100, 0, 0, 0, 65535, 0, 0},
        {"capped by highest", 50, 0, 0, 0, 10 * 257, 0, 10},
        {"none qualifies: lowest", 50, 20, 0, 5 * 257, 10 * 257, 0, 5},
        // Level values round to the nearest level: 2470 and 1185 are 9.6
        // and 4.6 levels.
        {"highest rounded", 50, 0, 0, 0, 2470, 0, 10},
        {"lowest rounded", 50, 20, 0, 1185, 10 * 257, 0, 5},
        {"cast cancels chroma", 50, 20, 0, 0, 65535, 1, 32},
    };
    BlackGenerationSettings s = defaultBlack();
    ProfInkModel model = linearModel(s);
    // Black at L* 20 with a* -32: at L* 50, (65280 - 32640) / (65280 - 13056)
    // = 0.625 of its cast is added, a* -20, which cancels the target's +20.
    uint16_t black[3] = {13056, (uint16_t)(32768 - 8192), 32768};
    for (const LevelCase &c : cases) {
        uint16_t target[3] = {lab16L(c.L), lab16ab(c.a), lab16ab(c.b)};
        EXPECT_EQ(prof_findBlackLevel(target, &model, black, c.cast, c.lowest, c.highest, 0.0, 0.0),
                  c.expected)
            << c.name;
    }
}

TEST(FindBlackLevel, StaysWithinTheModelsLevels)
{
    BlackGenerationSettings s = defaultBlack();
    ProfInkModel model = linearModel(s);
    model.blackLevelCount = 100;
    for (int i = 100; i < 257; ++i)
        model.blackLStar[i] = 1000.0f; // never a valid answer
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> u(0, 65535);
    for (int i = 0; i < 2000; ++i) {
        uint16_t target[3] = {(uint16_t)u(rng), (uint16_t)u(rng), (uint16_t)u(rng)};
        int32_t level = prof_findBlackLevel(target, &model, NULL, 0, (uint16_t)u(rng), 65535, 0.0, 0.0);
        EXPECT_GE(level, 0);
        EXPECT_LT(level, 100);
    }
    model.blackLevelCount = 0;
    uint16_t grey[3] = {lab16L(50), 32768, 32768};
    EXPECT_EQ(prof_findBlackLevel(grey, &model, NULL, 0, 0, 65535, 0.0, 0.0), 0);
}

// --- Black cast shift ---------------------------------------------------------

TEST(ShiftBlackAB, Table)
{
    // Black at L 13056 with a +2560, b -1280. The colour at half way between
    // the black and the white (L 39168) gets half of the cast.
    const uint16_t black[3] = {13056, 32768 + 2560, 32768 - 1280};
    struct {
        const char *name;
        uint16_t in[3];
        int enable, remove;
        const uint16_t *blk;
        uint16_t expectedA, expectedB;
    } cases[] = {
        {"at black L", {13056, 32768, 32768}, 1, 0, black, 32768 + 2560, 32768 - 1280},
        {"darker than black", {2000, 30000, 40000}, 1, 0, black, 30000 + 2560, 40000 - 1280},
        {"half way", {39168, 32768, 32768}, 1, 0, black, 32768 + 1280, 32768 - 640},
        {"half way, remove", {39168, 32768, 32768}, 1, 1, black, 32768 - 1280, 32768 + 640},
        {"at white", {65280, 1000, 2000}, 1, 0, black, 1000, 2000},
        {"disabled", {13056, 32768, 32768}, 0, 0, black, 32768, 32768},
        {"clamped high", {0, 65000, 100}, 1, 0, black, 65535, 0},
    };
    for (const auto &c : cases) {
        uint16_t lab[3] = {c.in[0], c.in[1], c.in[2]};
        prof_shiftBlackAB(c.blk, lab, c.enable, c.remove);
        EXPECT_EQ(lab[0], c.in[0]) << c.name;
        EXPECT_EQ(lab[1], c.expectedA) << c.name;
        EXPECT_EQ(lab[2], c.expectedB) << c.name;
    }
    // A black as light as the white leaves every colour alone.
    const uint16_t white[3] = {65280, 40000, 20000};
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> u(0, 65535);
    for (int i = 0; i < 200; ++i) {
        uint16_t lab[3] = {(uint16_t)u(rng), (uint16_t)u(rng), (uint16_t)u(rng)};
        uint16_t before[3] = {lab[0], lab[1], lab[2]};
        prof_shiftBlackAB(white, lab, 1, i & 1);
        EXPECT_EQ(memcmp(lab, before, sizeof lab), 0);
    }
}

// --- Total ink ----------------------------------------------------------------

struct InkCase {
    const char *name;
    double in[4];
    double limit;
    int gcr;
    double params[4];
    int changed;
    double out[4];
};

TEST(LimitTotalInk, WorkedValues)
{
    const InkCase cases[] = {
        {"plain, 300 % to 240 %", {1, 1, 1, 0}, 2.4, 0, {}, 1, {0.8, 0.8, 0.8, 0}},
        {"plain, within the limit", {0.5, 0.5, 0.5, 0.5}, 2.0, 0, {}, 0, {0.5, 0.5, 0.5, 0.5}},
        {"plain, black counts", {0.6, 0.3, 0.3, 1.0}, 2.0, 0, {}, 1, {0.5, 0.25, 0.25, 1.0}},
        // Zero parameters: all of the grey may go, none reaches black, and
        // the rest is scaled: the same as the plain limit.
        {"gcr, zero parameters", {1, 1, 1, 0}, 2.4, 1, {0, 0, 0, 0}, 1, {0.8, 0.8, 0.8, 0}},
        // r = 0.6, u = 0.3: 0.3 of each of C, M, Y becomes 0.3 of K.
        {"gcr, unit parameters", {1, 1, 1, 0}, 2.4, 1, {1, 1, 1, 1}, 1, {0.7, 0.7, 0.7, 0.3}},
        // No grey component (Y = 0): C and M scaled by (a - r) / a = 0.75.
        {"gcr, no grey", {1, 1, 0, 0.5}, 2.0, 1, {1, 1, 1, 1}, 1, {0.75, 0.75, 0, 0.5}},
        // Black saturates: K = 1, the rest scaled to a sum of 2.
        {"gcr, black full", {1, 1, 1, 0.9}, 3.0, 1, {1, 1, 1, 1}, 1,
         {2.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0, 1.0}},
        {"gcr, within 3/4 of the room", {0.3, 0.3, 0.3, 0.2}, 2.0, 1, {1, 1, 1, 1}, 0,
         {0.3, 0.3, 0.3, 0.2}},
    };
    for (const InkCase &c : cases) {
        double ink[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        int changed = c.gcr ? prof_limitTotalInkGcr(ink, c.limit, c.params)
                            : prof_limitTotalInk(ink, c.limit);
        EXPECT_EQ(changed, c.changed) << c.name;
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(ink[i], c.out[i], 1e-9) << c.name << " ink " << i;

        // The same through the model selector.
        ProfInkModel model;
        memset(&model, 0, sizeof model);
        model.settings.gcrTonerReduction = c.gcr;
        memcpy(model.settings.gcrTonerReductionParams, c.params, sizeof c.params);
        double viaModel[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        EXPECT_EQ(prof_limitTotalInkByModel(viaModel, &model, c.limit), c.changed) << c.name;
        EXPECT_EQ(memcmp(viaModel, ink, sizeof ink), 0) << c.name;
    }
    double ink[4] = {1, 1, 1, 1};
    EXPECT_EQ(prof_limitTotalInkByModel(ink, NULL, 1.0), 0);
    EXPECT_EQ(ink[0], 1.0);
}

TEST(LimitTotalInk, EveryInkFiniteAndInRangeForAnySettings)
{
    // Default parameters (all zero, whose denominator is zero), ordinary and
    // extreme ones, including negative and huge values.
    const double params[][4] = {
        {0, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 3}, {1, 1, 1, 5}, {0, 0, 0, 1},
        {2, 0.5, 0, 0.2}, {-1, 2, 1, 0.5}, {1e6, 1e6, 1e6, 1e-6}, {0.3, 0.3, 0.3, 0},
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::uniform_real_distribution<double> lim(0.0, 4.0);
    for (int i = 0; i < 20000; ++i) {
        double in[4];
        for (double &v : in) {
            v = u(rng);
            // Many exact zeros and ones: the corners are where divisions fail.
            int pick = (int)(u(rng) * 6);
            if (pick == 0)
                v = 0;
            else if (pick == 1)
                v = 1;
        }
        double limit = (i % 5 == 0) ? floor(lim(rng) * 4) / 4 : lim(rng);
        for (const auto &p : params) {
            double ink[4] = {in[0], in[1], in[2], in[3]};
            prof_limitTotalInkGcr(ink, limit, p);
            for (int k = 0; k < 4; ++k) {
                ASSERT_TRUE(std::isfinite(ink[k]) && ink[k] >= 0.0 && ink[k] <= 1.0)
                    << "gcr ink " << k << " = " << ink[k] << " from " << in[0] << " " << in[1]
                    << " " << in[2] << " " << in[3] << " limit " << limit << " params " << p[0]
                    << " " << p[1] << " " << p[2] << " " << p[3];
            }
        }
        double ink[4] = {in[0], in[1], in[2], in[3]};
        prof_limitTotalInk(ink, limit);
        for (int k = 0; k < 4; ++k)
            ASSERT_TRUE(std::isfinite(ink[k]) && ink[k] >= 0.0 && ink[k] <= 1.0)
                << "plain ink " << k << " = " << ink[k] << " limit " << limit;
    }
}

TEST(LimitTotalInk, GcrWithZeroParametersMeetsTheLimit)
{
    // With the default parameters the grey component is never moved to
    // black; the result still keeps within the limit, with finite inks.
    const double zero[4] = {0, 0, 0, 0};
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < 5000; ++i) {
        double ink[4] = {u(rng), u(rng), u(rng), u(rng)};
        double k = ink[3];
        double limit = 1.0 + 3.0 * u(rng);
        prof_limitTotalInkGcr(ink, limit, zero);
        EXPECT_EQ(ink[3], k);
        double sum = ink[0] + ink[1] + ink[2] + ink[3];
        ASSERT_TRUE(std::isfinite(sum));
        EXPECT_LE(sum, limit + 1e-9);
    }
}

// --- Ink limits on device values -----------------------------------------------

ProfInkModel inkModel(double cmC, double cmM, int32_t totalInk, int gcr)
{
    ProfInkModel m = linearModel(defaultBlack());
    m.settings.cmReductionC = cmC;
    m.settings.cmReductionM = cmM;
    m.settings.gcrTonerReduction = gcr;
    m.totalInkLimit = totalInk;
    return m;
}

TEST(ApplyInkLimits, PlainTotalInkNeverExceedsTheLimit)
{
    AToBFitContext ctx = cmykContext();
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> u(0, 65535);
    for (int32_t total : {255, 300, 510, 680, 765, 900, 1019}) {
        for (double cm : {0.0, 0.25, 1.0}) {
            ProfInkModel model = inkModel(cm, cm, total, 0);
            for (int i = 0; i < 5000; ++i) {
                uint16_t v[4];
                for (uint16_t &x : v)
                    x = (uint16_t)(u(rng) < 8000 ? (u(rng) & 1) * 65535 : u(rng));
                prof_applyInkLimits(4, &model, &ctx, v, 0);
                int64_t sum = (int64_t)v[0] + v[1] + v[2] + v[3];
                // limit in 16-bit units: total / 255 x 65535 = total x 257
                ASSERT_LE(sum, (int64_t)total * 257 + 2)
                    << "total " << total << " cm " << cm << ": " << v[0] << " " << v[1] << " "
                    << v[2] << " " << v[3];
            }
        }
    }
}

TEST(ApplyInkLimits, CyanMagentaStep)
{
    AToBFitContext ctx = cmykContext();
    std::mt19937 rng(23);
    std::uniform_int_distribution<int> u(0, 65535);
    const double reductions[][2] = {{0.25, 0.25}, {1.0, 0.0}, {0.0, 0.6}, {0.5, 1.0}};
    for (const auto &r : reductions) {
        ProfInkModel model = inkModel(r[0], r[1], PROF_INK_SCALE, 0);
        for (int i = 0; i < 4000; ++i) {
            uint16_t in[4] = {(uint16_t)u(rng), (uint16_t)u(rng), (uint16_t)u(rng), (uint16_t)u(rng)};
            if (i % 3 == 1)
                in[2] = 65535;
            else if (i % 3 == 2)
                in[2] = 0;
            uint16_t v[4] = {in[0], in[1], in[2], in[3]};
            prof_applyInkLimits(4, &model, &ctx, v, 0);
            // Never raises an ink; yellow and black are left alone.
            EXPECT_LE(v[0], in[0]);
            EXPECT_LE(v[1], in[1]);
            EXPECT_EQ(v[2], in[2]);
            EXPECT_EQ(v[3], in[3]);
            double C = in[0] / 65535.0, M = in[1] / 65535.0;
            if (in[2] == 65535) {
                EXPECT_EQ(memcmp(v, in, sizeof v), 0) << "full yellow";
            } else if (in[2] == 0) {
                // Both from the old values: cyan loses cmReductionC x M^2 of
                // itself, magenta cmReductionM x C^2.
                EXPECT_NEAR(v[0], C * (1.0 - r[0] * M * M) * 65535.0, 0.5 + 1e-6);
                EXPECT_NEAR(v[1], M * (1.0 - r[1] * C * C) * 65535.0, 0.5 + 1e-6);
            }
        }
    }
}

TEST(ApplyInkLimits, CasesWhereNothingChanges)
{
    const uint16_t in[4] = {60000, 50000, 40000, 30000};
    struct {
        const char *name;
        double cmC, cmM;
        int32_t total;
        bool placeYellow;
    } cases[] = {
        {"no limits", 0.0, 0.0, PROF_INK_SCALE, true},
        {"negative reductions", -0.5, -0.5, PROF_INK_SCALE, true},
        {"no yellow slot in the context", 1.0, 1.0, PROF_INK_SCALE, false},
        {"total within the limit", 0.0, 0.0, 1020 * 3 / 4, true},
    };
    for (const auto &c : cases) {
        AToBFitContext ctx = cmykContext();
        if (!c.placeYellow)
            ctx.channelPosition[5] = 7;
        ProfInkModel model = inkModel(c.cmC, c.cmM, c.total, 0);
        uint16_t v[4] = {in[0], in[1], in[2], in[3]};
        prof_applyInkLimits(4, &model, &ctx, v, 0);
        EXPECT_EQ(memcmp(v, in, sizeof v), 0) << c.name;
    }
}

TEST(ApplyInkLimits, MapsGridPositionsToDeviceValues)
{
    AToBFitContext ctx = cmykContext();
    // A distinct curve per slot so a wrong slot shows.
    for (int slot = 0; slot < PROF_CHANNELS; ++slot)
        for (int g = 0; g < 256; ++g)
            ctx.gridCurves[slot][g] = (uint16_t)(g * g + slot * 7);
    ProfInkModel model = inkModel(0, 0, PROF_INK_SCALE, 0);
    uint16_t v[4] = {0x1234, 0xFF00, 0x00FF, 0x8080};
    prof_applyInkLimits(4, &model, &ctx, v, 1);
    EXPECT_EQ(v[0], 0x12 * 0x12 + 3 * 7);
    EXPECT_EQ(v[1], 0xFF * 0xFF + 4 * 7);
    EXPECT_EQ(v[2], 0 + 5 * 7);
    EXPECT_EQ(v[3], 0x80 * 0x80 + 6 * 7);

    // Limits first, then the mapping of the limited values.
    ProfInkModel limited = inkModel(0, 0, 255, 0);
    uint16_t w[4] = {65535, 65535, 65535, 0};
    prof_applyInkLimits(4, &limited, &ctx, w, 1);
    int g = 21845 >> 8; // each of C, M, Y scaled to 1/3
    EXPECT_EQ(w[0], g * g + 3 * 7);
    EXPECT_EQ(w[3], 0 + 6 * 7);
}

TEST(ApplyInkLimits, GcrNeverLowersBlack)
{
    AToBFitContext ctx = cmykContext();
    std::mt19937 rng(29);
    std::uniform_int_distribution<int> u(0, 65535);
    const double params[][4] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 0.5, 0, 0.2}};
    for (const auto &p : params) {
        ProfInkModel model = inkModel(0.3, 0.3, 680, 1);
        memcpy(model.settings.gcrTonerReductionParams, p, sizeof model.settings.gcrTonerReductionParams);
        for (int i = 0; i < 3000; ++i) {
            uint16_t v[4] = {(uint16_t)u(rng), (uint16_t)u(rng), (uint16_t)u(rng), (uint16_t)u(rng)};
            uint16_t k = v[3];
            prof_applyInkLimits(4, &model, &ctx, v, 0);
            // Black only grows, and only with a black parameter above 0.
            EXPECT_GE(v[3], k);
            if (p[3] == 0) {
                EXPECT_EQ(v[3], k);
            }
        }
    }
}

} // namespace
