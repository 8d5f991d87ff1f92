#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/calib/tonerreduction.h"

namespace {

using Cmyk = std::array<uint8_t, 4>;

// Tables in which an ink value v is the amount 16 v and back: the amount
// members then work on plain ink values.
TonerContext linearContext()
{
    TonerContext ctx{};
    for (int v = 0; v < 256; ++v) {
        ctx.tables.WC[v] = ctx.tables.WM[v] = ctx.tables.WY[v] = ctx.tables.WK[v] =
            (uint16_t)(16 * v);
        ctx.tables.saverCurve[v] = (uint8_t)v;
    }
    for (int a = 0; a < 4096; ++a)
        ctx.tables.IC[a] = ctx.tables.IM[a] = ctx.tables.IY[a] = ctx.tables.IK[a] =
            (uint8_t)(a / 16);
    return ctx;
}

Cmyk runOne(TonerReductionFn fn, TonerContext *ctx, const int32_t *limit, Cmyk in)
{
    uint8_t c = in[0], m = in[1], y = in[2], k = in[3];
    fn(ctx, limit, 1, 0, &c, &m, &y, &k, 0, 0);
    return {c, m, y, k};
}

struct Example {
    const char *name;
    TonerReductionFn fn;
    bool useContext;
    std::array<int32_t, 3> limit;
    Cmyk in;
    Cmyk out;
};

TEST(TonerReduction, WorkedExamples)
{
    const Example cases[] = {
        // Three-ink scale: R16[765] x 600 = 51000; pairs (396) stay below 400.
        {"patch three inks", Patch_tonerReduction, false, {700, 600, 400}, {255, 255, 255, 0},
         {198, 198, 198, 0}},
        // Only c + m above D = 245: h = 53551.
        {"patch one pair", Patch_tonerReduction, false, {600, 500, 400}, {150, 150, 0, 255},
         {122, 122, 0, 255}},
        {"patch nothing above the limits", Patch_tonerReduction, false, {765, 765, 510},
         {255, 255, 255, 0}, {255, 255, 255, 0}},
        // All three pairs (400) above D = 300: g = R16[400] x 300 = 48900.
        {"patch all pairs", Patch_tonerReduction, false, {1020, 600, 300}, {200, 200, 200, 0},
         {149, 149, 149, 0}},
        // Single ink under heavy black: A = 150, h = 49216.
        {"patch single ink", Patch_tonerReduction, false, {1020, 765, 400}, {200, 0, 0, 250},
         {150, 0, 0, 250}},
        // After the pair step c = m = 169 with y = 100: the single-ink weight
        // 255 - (169 + 100) is negative and must not raise c to 172.
        {"patch single ink never rises", Patch_tonerReduction, false, {1020, 765, 300},
         {200, 200, 100, 200}, {169, 169, 100, 200}},
        {"patch blank sample with negative limits", Patch_tonerReduction, false,
         {-10, -10, -10}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        // a = 200, f = floor(200 x 65536 / 600) = 21845.
        {"tessarin", Tessarin_tonerReduction, false, {300, 0, 0}, {200, 200, 200, 100},
         {67, 67, 67, 100}},
        {"tessarin under the limit", Tessarin_tonerReduction, false, {700, 0, 0},
         {200, 200, 200, 100}, {200, 200, 200, 100}},
        // q = (R31[9600] x 3215) >> 11 = 351163; amount 1072 -> 67.
        {"quillar", Quillar_tonerReduction, true, {300, 0, 0}, {200, 200, 200, 100},
         {67, 67, 67, 100}},
        {"quillar clear", Quillar_Clear_tonerReduction, true, {300, 0, 0}, {200, 200, 200, 100},
         {67, 67, 67, 100}},
        {"quillar under the limit", Quillar_tonerReduction, true, {700, 0, 0},
         {200, 200, 200, 100}, {200, 200, 200, 100}},
        // A = 300, T = 225, S = 400, Q = 510, r = 0.71714, G = 108,
        // f = 292 / 400.
        {"gcr without a third ink", Quillar_GCR_tonerReduction, true, {300, 0, 0},
         {200, 200, 0, 0}, {146, 146, 0, 0}},
        {"gcr under the limit", Quillar_GCR_tonerReduction, true, {300, 0, 0}, {100, 100, 0, 0},
         {100, 100, 0, 0}},
    };
    TonerContext ctx = linearContext();
    for (const Example &e : cases) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(runOne(e.fn, e.useContext ? &ctx : nullptr, e.limit.data(), e.in), e.out);
    }
}

TEST(TonerReduction, PatchWithoutLimitsChangesNothing)
{
    for (int c = 0; c < 256; c += 15)
        for (int m = 0; m < 256; m += 15)
            for (int y = 0; y < 256; y += 15)
                for (int k : {0, 100, 255}) {
                    const Cmyk in = {(uint8_t)c, (uint8_t)m, (uint8_t)y, (uint8_t)k};
                    ASSERT_EQ(runOne(Patch_tonerReduction, nullptr, nullptr, in), in);
                }
}

// Every C, M, Y at three black levels: the three-ink sum ends at most at
// min(L3, L4 - K), so the four-ink sum at most at L4, and no ink rises.
TEST(TonerReduction, PatchBoundsEverySampleAndNeverRaisesInk)
{
    const std::array<int32_t, 3> limits[] = {
        {700, 600, 400}, {600, 500, 400}, {680, 560, 450}, {400, 300, 255}};
    std::vector<uint8_t> c(65536), m(65536), y(65536), k(65536);
    for (const auto &lim : limits) {
        for (int kv : {0, 128, 255}) {
            const int bound = std::min(lim[1], lim[0] - kv);
            for (int cv = 0; cv < 256; ++cv) {
                for (int i = 0; i < 65536; ++i) {
                    c[i] = (uint8_t)cv;
                    m[i] = (uint8_t)(i >> 8);
                    y[i] = (uint8_t)i;
                    k[i] = (uint8_t)kv;
                }
                Patch_tonerReduction(nullptr, lim.data(), 65536, 0, c.data(), m.data(), y.data(),
                                     k.data(), 0, 0);
                for (int i = 0; i < 65536; ++i) {
                    const int mv = i >> 8, yv = i & 255;
                    const int sum = c[i] + m[i] + y[i];
                    if (sum > bound || c[i] > cv || m[i] > mv || y[i] > yv || k[i] != kv) {
                        ADD_FAILURE() << "limits " << lim[0] << "/" << lim[1] << "/" << lim[2]
                                      << " sample " << cv << "," << mv << "," << yv << ","
                                      << kv << " gave " << int(c[i]) << "," << int(m[i]) << ","
                                      << int(y[i]) << "," << int(k[i]);
                        return;
                    }
                }
            }
        }
    }
}

// Whole buffers (processed several samples at a time) give what the same
// samples give one at a time, for ordinary and odd limits, in every layout.
TEST(TonerReduction, PatchBuffersMatchSampleBySample)
{
    const std::array<int32_t, 3> limits[] = {
        {680, 560, 450}, {1020, 765, 300}, {300, 200, 100}, {-20, 400, 510}, {900, 900, 900}};
    const int n = 20003;   // not a multiple of any group size
    std::mt19937 rng(11);
    std::vector<Cmyk> input(n);
    for (Cmyk &p : input)
        for (uint8_t &v : p)
            v = (uint8_t)(rng() % 4 == 0 ? (rng() % 2) * 255 : rng());
    for (const auto &lim : limits) {
        SCOPED_TRACE(testing::Message() << lim[0] << "/" << lim[1] << "/" << lim[2]);
        std::vector<Cmyk> single(n);
        for (int i = 0; i < n; ++i)
            single[i] = runOne(Patch_tonerReduction, nullptr, lim.data(), input[i]);
        std::vector<uint8_t> c(n), m(n), y(n), k(n), px(4 * n), rev(4 * n), kept(4 * n);
        for (int i = 0; i < n; ++i) {
            c[i] = input[i][0];
            m[i] = input[i][1];
            y[i] = input[i][2];
            k[i] = input[i][3];
            for (int ch = 0; ch < 4; ++ch) {
                px[4 * i + ch] = input[i][ch];
                rev[4 * i + 3 - ch] = input[i][ch];
                kept[4 * i + ch] = input[i][ch];
            }
        }
        Patch_tonerReduction(nullptr, lim.data(), n, 0, c.data(), m.data(), y.data(), k.data(), 0,
                             0);
        Patch_tonerReduction(nullptr, lim.data(), n, 1, px.data(), nullptr, nullptr, nullptr, 0, 0);
        Patch_tonerReduction(nullptr, lim.data(), n, 1, rev.data(), nullptr, nullptr, nullptr, 0,
                             1);
        // Keep the old M bits 0xF0 and the whole of K.
        Patch_tonerReduction(nullptr, lim.data(), n, 1, kept.data(), nullptr, nullptr, nullptr,
                             0xFF00F000u, 0);
        for (int i = 0; i < n; ++i) {
            const Cmyk &e = single[i];
            ASSERT_EQ((Cmyk{c[i], m[i], y[i], k[i]}), e) << "planar sample " << i;
            ASSERT_EQ((Cmyk{px[4 * i], px[4 * i + 1], px[4 * i + 2], px[4 * i + 3]}), e)
                << "interleaved sample " << i;
            ASSERT_EQ((Cmyk{rev[4 * i + 3], rev[4 * i + 2], rev[4 * i + 1], rev[4 * i]}), e)
                << "reversed sample " << i;
            const Cmyk keptExpected = {e[0], (uint8_t)((input[i][1] & 0xF0) | (e[1] & 0x0F)),
                                       e[2], input[i][3]};
            ASSERT_EQ((Cmyk{kept[4 * i], kept[4 * i + 1], kept[4 * i + 2], kept[4 * i + 3]}),
                      keptExpected)
                << "keep-mask sample " << i;
        }
    }
}

struct Member {
    const char *name;
    TonerReductionFn fn;
    std::array<int32_t, 3> limit;
};

// A context whose tables are not plain lines, and an active saver curve.
TonerContext curvedContext()
{
    TonerContext ctx{};
    for (int v = 0; v < 256; ++v) {
        const double t = v / 255.0;
        ctx.tables.WC[v] = (uint16_t)(4095 * t * t);
        ctx.tables.WM[v] = (uint16_t)(4095 * t);
        ctx.tables.WY[v] = (uint16_t)(4095 * (2 * t - t * t));
        ctx.tables.WK[v] = (uint16_t)(4095 * t);
        ctx.tables.saverCurve[v] = (uint8_t)(v * 3 / 4);
    }
    for (int a = 0; a < 4096; ++a) {
        const double t = a / 4095.0;
        ctx.tables.IC[a] = (uint8_t)(255 * std::sqrt(t));
        ctx.tables.IM[a] = (uint8_t)(255 * t);
        ctx.tables.IY[a] = (uint8_t)(255 * (1 - std::sqrt(1 - t)));
        ctx.tables.IK[a] = (uint8_t)(255 * t);
    }
    return ctx;
}

// Planar, interleaved with a stride, reversed and keep-mask layouts give the
// same colours for every member.
TEST(TonerReduction, LayoutsGiveTheSameColours)
{
    const Member members[] = {
        {"Patch", Patch_tonerReduction, {650, 520, 380}},
        {"Tessarin", Tessarin_tonerReduction, {300, 0, 0}},
        {"Quillar", Quillar_tonerReduction, {280, 0, 0}},
        {"Quillar_Clear", Quillar_Clear_tonerReduction, {280, 0, 0}},
        {"Quillar_TonerSaver", Quillar_TonerSaver_tonerReduction, {280, 0, 0}},
        {"Quillar_TonerSaver_ScaleOnly", Quillar_TonerSaver_tonerReductionScaleOnly, {0, 0, 0}},
        {"Quillar_GCR", Quillar_GCR_tonerReduction, {300, 0, 0}},
    };
    const int n = 5000;
    std::mt19937 rng(7);
    std::vector<Cmyk> input(n);
    for (Cmyk &p : input)
        for (uint8_t &v : p)
            v = (uint8_t)rng();
    TonerContext ctx = curvedContext();
    for (const Member &mem : members) {
        SCOPED_TRACE(mem.name);
        std::vector<uint8_t> c(n), m(n), y(n), k(n);
        for (int i = 0; i < n; ++i) {
            c[i] = input[i][0];
            m[i] = input[i][1];
            y[i] = input[i][2];
            k[i] = input[i][3];
        }
        mem.fn(&ctx, mem.limit.data(), n, 0, c.data(), m.data(), y.data(), k.data(), 0, 0);
        int changed = 0;
        for (int i = 0; i < n; ++i)
            changed += (Cmyk{c[i], m[i], y[i], k[i]} != input[i]) ? 1 : 0;
        EXPECT_GT(changed, n / 10) << "the inputs must exercise the member";

        // Interleaved with stride 2: the pixels between the samples stay.
        std::vector<uint8_t> inter(8 * n);
        for (int i = 0; i < 2 * n; ++i)
            for (int ch = 0; ch < 4; ++ch)
                inter[4 * i + ch] = (i % 2 == 0) ? input[i / 2][ch] : (uint8_t)(0xA0 + ch);
        mem.fn(&ctx, mem.limit.data(), n, 2, inter.data(), nullptr, nullptr, nullptr, 0, 0);
        // Reversed: K, Y, M, C in memory.
        std::vector<uint8_t> rev(4 * n);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 4; ++ch)
                rev[4 * i + 3 - ch] = input[i][ch];
        mem.fn(&ctx, mem.limit.data(), n, 1, rev.data(), nullptr, nullptr, nullptr, 0, 1);
        // Keep mask over C (reversed, so C is the last byte in memory).
        std::vector<uint8_t> kept(4 * n);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 4; ++ch)
                kept[4 * i + 3 - ch] = input[i][ch];
        mem.fn(&ctx, mem.limit.data(), n, 1, kept.data(), nullptr, nullptr, nullptr, 0x000000FFu,
               1);
        for (int i = 0; i < n; ++i) {
            const Cmyk planar = {c[i], m[i], y[i], k[i]};
            const Cmyk fromInter = {inter[8 * i], inter[8 * i + 1], inter[8 * i + 2],
                                    inter[8 * i + 3]};
            const Cmyk gap = {inter[8 * i + 4], inter[8 * i + 5], inter[8 * i + 6],
                              inter[8 * i + 7]};
            const Cmyk fromRev = {rev[4 * i + 3], rev[4 * i + 2], rev[4 * i + 1], rev[4 * i]};
            const Cmyk fromKept = {kept[4 * i + 3], kept[4 * i + 2], kept[4 * i + 1],
                                   kept[4 * i]};
            const Cmyk expectKept = {input[i][0], planar[1], planar[2], planar[3]};
            ASSERT_EQ(fromInter, planar) << "sample " << i;
            ASSERT_EQ(gap, (Cmyk{0xA0, 0xA1, 0xA2, 0xA3})) << "sample " << i;
            ASSERT_EQ(fromRev, planar) << "sample " << i;
            ASSERT_EQ(fromKept, expectKept) << "sample " << i;
        }
    }
}

TEST(TonerReduction, SaverCurveAppliesToEveryChannelUnlessItEndsAt255)
{
    TonerContext ctx = linearContext();
    for (int v = 0; v < 256; ++v)
        ctx.tables.saverCurve[v] = (uint8_t)(v / 2);
    const int32_t limit[3] = {300, 0, 0};
    // Limited to (67, 67, 67, 100), then halved, K included.
    EXPECT_EQ(runOne(Quillar_TonerSaver_tonerReduction, &ctx, limit, {200, 200, 200, 100}),
              (Cmyk{33, 33, 33, 50}));
    // Not limited, still through the curve.
    EXPECT_EQ(runOne(Quillar_TonerSaver_tonerReduction, &ctx, limit, {10, 20, 30, 40}),
              (Cmyk{5, 10, 15, 20}));
    EXPECT_EQ(runOne(Quillar_TonerSaver_tonerReductionScaleOnly, &ctx, limit, {10, 20, 30, 40}),
              (Cmyk{5, 10, 15, 20}));
    // A last entry of 255 switches the curve off, whatever the others hold.
    ctx.tables.saverCurve[255] = 255;
    EXPECT_EQ(runOne(Quillar_TonerSaver_tonerReduction, &ctx, limit, {200, 200, 200, 100}),
              (Cmyk{67, 67, 67, 100}));
    EXPECT_EQ(runOne(Quillar_TonerSaver_tonerReductionScaleOnly, &ctx, limit, {10, 20, 30, 40}),
              (Cmyk{10, 20, 30, 40}));
}

TEST(TonerReduction, RefusedCallsChangeNothingAndSaySo)
{
    struct Refusal {
        const char *line;
        TonerReductionFn fn;
        bool withContext;
        bool withLimit;
        int32_t limit;
    };
    const Refusal cases[] = {
        {"Quillar_tonerReduction: nSamples=1, interleaved=0 (NOT APPLIED!!!)",
         Quillar_tonerReduction, true, true, 254},
        {"Quillar_tonerReduction: nSamples=1, interleaved=0 (NOT APPLIED!!!)",
         Quillar_tonerReduction, false, true, 300},
        {"Quillar_Clear_tonerReduction: nSamples=1, interleaved=0 (NOT APPLIED!!!)",
         Quillar_Clear_tonerReduction, true, false, 0},
        {"Quillar_TonerSaver_tonerReduction: nSamples=1, interleaved=0 (NOT APPLIED!!!)",
         Quillar_TonerSaver_tonerReduction, true, true, 100},
        {"Quillar_TonerSaver_tonerReductionScaleOnly: nSamples=1, interleaved=0 (NOT "
         "APPLIED!!!)",
         Quillar_TonerSaver_tonerReductionScaleOnly, false, true, 300},
        {"Tessarin_tonerReduction: nSamples=1, interleaved=0 (NOT APPLIED!!!)",
         Tessarin_tonerReduction, false, true, 254},
    };
    TonerContext ctx = linearContext();
    for (int v = 0; v < 256; ++v)
        ctx.tables.saverCurve[v] = (uint8_t)(v / 2);
    for (const Refusal &r : cases) {
        SCOPED_TRACE(r.line);
        testing::internal::CaptureStderr();
        const Cmyk out = runOne(r.fn, r.withContext ? &ctx : nullptr,
                                r.withLimit ? &r.limit : nullptr, {250, 250, 250, 250});
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, (Cmyk{250, 250, 250, 250}));
        EXPECT_NE(log.find(r.line), std::string::npos) << log;
    }
}

TEST(TonerReduction, TablesComeFromTheContext)
{
    TonerContext ctx{};
    EXPECT_EQ(toner_GetTables(&ctx), &ctx.tables);
    EXPECT_EQ(toner_GetTables(nullptr), nullptr);
}

TEST(TonerReduction, FiveChannelTableInterpolatesBetweenGridCorners)
{
    // Two grid points per channel; output j of a grid entry is the sum of the
    // channel indices of the corner, times 40 plus j.
    uint8_t grid[32 * 5];
    const int32_t strides[5] = {5, 10, 20, 40, 80};
    for (int e = 0; e < 32; ++e)
        for (int j = 0; j < 5; ++j)
            grid[e * 5 + j] = (uint8_t)(40 * __builtin_popcount(e) + j);
    std::vector<int32_t> fractions(5 * 256), offsets(5 * 256);
    for (int ch = 0; ch < 5; ++ch)
        for (int v = 0; v < 256; ++v) {
            fractions[ch * 256 + v] = v * 65536 / 255;
            offsets[ch * 256 + v] = 0;
        }
    std::vector<uint8_t> curves(5 * 256);
    for (int j = 0; j < 5; ++j)
        for (int v = 0; v < 256; ++v)
            curves[j * 256 + v] = (uint8_t)v;
    TonerTable5 table = {grid, curves.data(), {0}, fractions.data(), offsets.data()};
    std::copy(strides, strides + 5, table.strides);
    TonerContext ctx{};
    ctx.tables.table5 = &table;
    // Channel values 0 or 255 pick a corner; mid values interpolate
    // linearly: 0.5 of one channel gives half of 40 above the base.
    uint8_t samples[15] = {0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 255, 0, 0, 0, 0};
    samples[10] = 128;
    Quillar_table5Transform(&ctx, nullptr, 3, 1, samples, nullptr, nullptr, nullptr, 0, 0);
    const uint8_t expected[15] = {0, 1, 2, 3, 4, 80, 81, 82, 83, 84, 20, 21, 22, 23, 24};
    for (int i = 0; i < 15; ++i)
        EXPECT_NEAR(samples[i], expected[i], 1) << "byte " << i;
    // Without a table nothing happens.
    ctx.tables.table5 = nullptr;
    std::array<uint8_t, 5> untouched = {1, 2, 3, 4, 5};
    Quillar_table5Transform(&ctx, nullptr, 1, 1, untouched.data(), nullptr, nullptr, nullptr, 0,
                            0);
    EXPECT_EQ(untouched, (std::array<uint8_t, 5>{1, 2, 3, 4, 5}));
}

// The reciprocal tables are built on first use. Run in a fresh process so
// that this really is the first use, from several threads at once; every
// thread must see complete tables (and ThreadSanitizer sees no race).
void firstUseFromThreads()
{
    const int threads = 8;
    std::latch start(threads);
    std::vector<int> ok(threads, 0);
    std::vector<std::thread> pool;
    TonerContext ctx = linearContext();
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            start.arrive_and_wait();
            const int32_t patch[3] = {700, 600, 400};
            const int32_t total[3] = {300, 0, 0};
            const Cmyk a = runOne(Patch_tonerReduction, nullptr, patch, {255, 255, 255, 0});
            const Cmyk b = runOne(Quillar_tonerReduction, &ctx, total, {200, 200, 200, 100});
            ok[t] = a == Cmyk{198, 198, 198, 0} && b == Cmyk{67, 67, 67, 100};
        });
    for (std::thread &th : pool)
        th.join();
    _exit(std::all_of(ok.begin(), ok.end(), [](int v) { return v == 1; }) ? 0 : 1);
}

TEST(TonerReductionDeathTest, ReciprocalTablesFirstUseFromSeveralThreads)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(firstUseFromThreads(), testing::ExitedWithCode(0), "");
}

} // namespace
