// The vector library's four-per-step loops: element-wise arithmetic, sums
// and the reflected-end FIR filter, each beside the plain loop it replaces.
#include <benchmark/benchmark.h>

#include <vector>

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

static void BM_Vec_Add(benchmark::State &state)
{
    int n = (int)state.range(0);
    std::vector<double> a = ramp(n), b = ramp(n), out(n);
    for (auto _ : state) {
        add(out.data(), a.data(), b.data(), n);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Vec_Add)->Arg(256)->Arg(4099);

static void BM_Vec_AddPlainLoop(benchmark::State &state)
{
    int n = (int)state.range(0);
    std::vector<double> a = ramp(n), b = ramp(n), out(n);
    for (auto _ : state) {
        for (int i = 0; i < n; ++i)
            out[i] = a[i] + b[i];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Vec_AddPlainLoop)->Arg(256)->Arg(4099);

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
