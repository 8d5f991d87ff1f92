// Toner reduction over a 100-megapixel CMYK raster on one thread, beside a
// plain memcpy of the same raster.
//
// Every iteration first restores the raster from its original with memcpy
// (timed as the peer) and then reduces it in place (timed as ours), so each
// pass sees the same, unreduced pixels. Counters: "MPps" megapixels per
// second of the reduction, "memcpy_MPps" of the copy, and "vs_memcpy" the
// reduction's rate over the copy's. The raster is uniform random CMYK
// (seeded), so nearly every pixel goes through the limiting.

#include <benchmark/benchmark.h>
#include <string.h>
#include <time.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/calib/tonerreduction.h"

namespace {

constexpr size_t kPixels = 100u * 1000u * 1000u;

double threadSeconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + ts.tv_nsec * 1e-9;
}

struct Raster {
    std::vector<uint8_t> original, work;
    Raster() : original(kPixels * 4), work(kPixels * 4)
    {
        uint64_t s = 0x9E3779B97F4A7C15ull;
        for (size_t i = 0; i < original.size(); i += 8) {
            s ^= s << 13;
            s ^= s >> 7;
            s ^= s << 17;
            memcpy(&original[i], &s, 8);
        }
    }
};

Raster &raster()
{
    static Raster r;
    return r;
}

TonerContext &context()
{
    static TonerContext ctx = [] {
        TonerContext c{};
        for (int v = 0; v < 256; ++v) {
            const double t = v / 255.0;
            c.tables.WC[v] = (uint16_t)(4095 * t * t);
            c.tables.WM[v] = (uint16_t)(4095 * t);
            c.tables.WY[v] = (uint16_t)(4095 * (2 * t - t * t));
            c.tables.WK[v] = (uint16_t)(4095 * t);
            c.tables.saverCurve[v] = (uint8_t)(v * 3 / 4);
        }
        for (int a = 0; a < 4096; ++a) {
            const double t = a / 4095.0;
            c.tables.IC[a] = (uint8_t)(255 * std::sqrt(t));
            c.tables.IM[a] = (uint8_t)(255 * t);
            c.tables.IY[a] = (uint8_t)(255 * (1 - std::sqrt(1 - t)));
            c.tables.IK[a] = (uint8_t)(255 * t);
        }
        return c;
    }();
    return ctx;
}

void reduceRaster(benchmark::State &state, TonerReductionFn fn, std::vector<int32_t> limit,
                  bool planar)
{
    Raster &r = raster();
    TonerContext *ctx = &context();
    const size_t bytes = r.work.size();
    double copySecs = 0, reduceSecs = 0;
    for (auto _ : state) {
        const double t0 = threadSeconds();
        memcpy(r.work.data(), r.original.data(), bytes);
        benchmark::ClobberMemory();
        const double t1 = threadSeconds();
        uint8_t *p = r.work.data();
        if (planar)
            fn(ctx, limit.data(), (int)kPixels, 0, p, p + kPixels, p + 2 * kPixels,
               p + 3 * kPixels, 0, 0);
        else
            fn(ctx, limit.data(), (int)kPixels, 1, p, nullptr, nullptr, nullptr, 0, 0);
        benchmark::ClobberMemory();
        const double t2 = threadSeconds();
        state.SetIterationTime(t2 - t1);
        copySecs += t1 - t0;
        reduceSecs += t2 - t1;
    }
    const double mp = (double)state.iterations() * (double)kPixels / 1e6;
    state.counters["MPps"] = reduceSecs > 0 ? mp / reduceSecs : 0.0;
    state.counters["memcpy_MPps"] = copySecs > 0 ? mp / copySecs : 0.0;
    state.counters["vs_memcpy"] = reduceSecs > 0 ? copySecs / reduceSecs : 0.0;
}

void registerCase(const char *name, TonerReductionFn fn, std::vector<int32_t> limit,
                  bool planar = false)
{
    benchmark::RegisterBenchmark(name, [=](benchmark::State &s) {
        reduceRaster(s, fn, limit, planar);
    })->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
}

const int kRegistered = [] {
    registerCase("Toner100MP/Patch/interleaved", Patch_tonerReduction, {680, 560, 450});
    registerCase("Toner100MP/Patch/planar", Patch_tonerReduction, {680, 560, 450}, true);
    registerCase("Toner100MP/Tessarin", Tessarin_tonerReduction, {300});
    registerCase("Toner100MP/Quillar", Quillar_tonerReduction, {300});
    registerCase("Toner100MP/Quillar_Clear", Quillar_Clear_tonerReduction, {300});
    registerCase("Toner100MP/Quillar_TonerSaver", Quillar_TonerSaver_tonerReduction, {300});
    registerCase("Toner100MP/Quillar_TonerSaver_ScaleOnly",
                 Quillar_TonerSaver_tonerReductionScaleOnly, {300});
    registerCase("Toner100MP/Quillar_GCR", Quillar_GCR_tonerReduction, {300});
    return 0;
}();

} // namespace
