// The vector library's four-per-step loops: element-wise arithmetic (beside
// the plain loop it replaces), sums and the reflected-end FIR filter.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "engine/vectors/vectors.h"

namespace {

std::vector<double> ramp(int n)
{
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = 0.5 + 0.001 * i + (i % 7) * 0.01;
    return v;
}

} // namespace

// Element-wise addition beside the plain loop it replaces, timed
// alternately (side_by_side.h) once both sums were found equal; each side
// adds the arrays many times per timing so that the slice is long enough
// to time.
static void BM_Vec_Add(benchmark::State &state)
{
    int n = (int)state.range(0);
    std::vector<double> a = ramp(n), b = ramp(n), ours(n), loop(n);
    auto runOurs = [&] {
        add(ours.data(), a.data(), b.data(), n);
        benchmark::DoNotOptimize(ours.data());
        benchmark::ClobberMemory();
    };
    auto runLoop = [&] {
        for (int i = 0; i < n; ++i)
            loop[i] = a[i] + b[i];
        benchmark::DoNotOptimize(loop.data());
        benchmark::ClobberMemory();
    };
    const bench::Check &check = bench::checkOnce("vec_add/" + std::to_string(n), [&] {
        runOurs();
        runLoop();
        return bench::judge(bench::compare(ours.data(), loop.data(), n), {0, 0}, 1, "units", "ours", "loop");
    });
    if (!bench::passes(state, check)) return;
    bench::timeSides(state, {{"ours", false, runOurs}, {"loop", true, runLoop}}, n, 1 + 500000 / n);
}
BENCHMARK(BM_Vec_Add)->Arg(256)->Arg(4099)->Apply(bench::paired);

static void BM_Vec_Sum(benchmark::State &state)
{
    int n = (int)state.range(0);
    std::vector<double> a = ramp(n);
    double s;
    for (auto _ : state) {
        sum(&s, a.data(), n);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Vec_Sum)->Arg(256)->Arg(4099);

static void BM_Vec_Ffconvvrf(benchmark::State &state)
{
    int n = 256, t = (int)state.range(0);
    std::vector<double> in = ramp(n), out(n), taps(t, 1.0);
    for (auto _ : state) {
        ffconvvrf(out.data(), in.data(), n, taps.data(), t, 0);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Vec_Ffconvvrf)->Arg(3)->Arg(9)->Arg(31);

static void BM_Vec_Smooth256(benchmark::State &state)
{
    unsigned char table[256];
    for (auto _ : state) {
        for (int i = 0; i < 256; ++i)
            table[i] = (unsigned char)((i * 37) & 255);
        smooth256(table, 256);
        benchmark::DoNotOptimize(table);
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_Vec_Smooth256);
