// The printer's forward model: evaluations per second at random device
// values (the inner loop of the inversion) and the time to fit a CMYK A2B
// table from the FOGRA39L chart. One thread.

#include "engine/cgats/cgats.h"
#include "engine/cgats/cgatsgrid.h"
#include "engine/profiler/a2bfit.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct FograModel {
    ProfPatches *grid = nullptr;
    float ramps[PROF_CHANNELS][256][3] = {};
    AToBFitContext context;
    FograModel()
    {
        const std::string path =
            std::string(QUILLAR_BENCH_SOURCE_ROOT) + "/tests/data/cgats/system/FOGRA39L.ti3";
        CGATSFile *file = cgats_readFile(path.c_str(), 1);
        if (file != nullptr) {
            grid = cgats_toProfPatches(file, nullptr, ramps, 1, 0, nullptr);
            cgats_freeFile(&file);
        }
        prof_initFitContext(&context, 0);
        if (grid != nullptr && prof_setFitPatches(&context, grid, ramps) != 0)
            prof_freeProfPatches(&grid);
    }
    ~FograModel() { prof_freeProfPatches(&grid); }
};

FograModel &model()
{
    static FograModel m;
    return m;
}

void BM_A2BForwardEvaluation(benchmark::State &state)
{
    FograModel &m = model();
    if (m.grid == nullptr) {
        state.SkipWithError("FOGRA39L chart not readable");
        return;
    }
    std::mt19937 rng(5);
    std::vector<uint16_t> device(4096 * 4);
    for (auto &v : device)
        v = (uint16_t)(rng() & 0xFFFF);
    size_t i = 0;
    uint16_t lab[3];
    for (auto _ : state) {
        prof_evalFitContext(&m.context, &device[4 * i], lab);
        benchmark::DoNotOptimize(lab);
        i = (i + 1) & 4095;
    }
    state.counters["evals/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_A2BForwardEvaluation);

void BM_A2BFitFogra39(benchmark::State &state)
{
    FograModel &m = model();
    if (m.grid == nullptr) {
        state.SkipWithError("FOGRA39L chart not readable");
        return;
    }
    for (auto _ : state) {
        ICCLut16Type *lut = nullptr;
        ICCLutABType *ab = nullptr;
        prof_createAToBnFromPatches(&m.context, (int)state.range(0), 0, nullptr, 0.0, &lut, &ab);
        benchmark::DoNotOptimize(lut);
        free(lut);
        free(ab);
    }
}
BENCHMARK(BM_A2BFitFogra39)->Arg(17)->Arg(33)->Unit(benchmark::kMillisecond);

}  // namespace
