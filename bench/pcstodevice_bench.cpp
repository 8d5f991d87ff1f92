// The PCS-to-device tables of a FOGRA39L profile with the default build
// settings (perceptual 31, colorimetric 62 with the gamut table, saturation
// 16 grid points): the three jobs one after another on this thread beside
// the three at once on worker threads, in wall-clock time, interleaved. And
// the parts of it: the black-level models alone, and each table alone with
// the models already made.

#include "engine/cgats/cgats.h"
#include "engine/cgats/cgatsgrid.h"
#include "engine/profile/settings.h"
#include "engine/profiler/pcstodevice.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>

namespace {

struct Fogra {
    ProfPatches *grid = nullptr;
    float ramps[PROF_CHANNELS][256][3] = {};
    AToBFitContext context;
    ICCLut16Type *aToB = nullptr;
    RurirezuBuildSettings settings;
    bool ok = false;
    Fogra()
    {
                const std::string path =
            std::string(QUILLAR_BENCH_SOURCE_ROOT) + "/tests/data/cgats/system/FOGRA39L.ti3";
        CGATSFile *file = cgats_readFile(path.c_str(), 1);
        if (file != nullptr) {
            grid = cgats_toProfPatches(file, nullptr, ramps, 1, 0, nullptr);
            cgats_freeFile(&file);
        }
        prof_SetDefaultBuildSettings(&settings);
        prof_initFitContext(&context, settings.version2Mode);
        ok = grid != nullptr && prof_setFitPatches(&context, grid, ramps) == 0;
        const uint16_t black[3] = {0, 0, 0};
        ok = ok && prof_createAToBnFromPatches(&context, settings.aToBGridPoints, 0, black, 1.0,
                                               &aToB, nullptr) == 0;
        ok = ok && prof_setFitTable(&context, aToB) == 0;
    }
    ~Fogra()
    {
        prof_freeProfPatches(&grid);
        free(aToB);
    }
};

Fogra &fogra()
{
    static Fogra f;
    return f;
}

// Builds the tables of the jobs in `which` (bits 0..2); threaded: on worker
// threads. chain: a black-level model chain to use (NULL: a fresh one).
// Returns the wall-clock seconds, or -1 on a failed job.
double buildTables(Fogra &f, int which, bool threaded, BlackLevelModelSet **chain)
{
    const RurirezuBuildSettings &s = f.settings;
    const int32_t limits[3] = {s.maxInk4, s.maxInk3, s.maxInk2};
    LockObject *mutex = threaded ? brain_CreateMutex() : nullptr;
    LockObject *semaphore = threaded ? brain_CreateSemaphore(0) : nullptr;
    BlackLevelModelSet *own = nullptr;
    BlackLevelModelSet **models = chain ? chain : &own;
    RurirezuBuildProgress progress;
    prof_initProgress(&progress, nullptr, nullptr, 0);
    ICCLut16Type *tables[3] = {}, *gamut = nullptr;
    BToAJob *jobs[3] = {};
    const auto start = std::chrono::steady_clock::now();
    for (int index = 0; index < 3; ++index) {
        if (!(which & (1 << index)))
            continue;
        BToAJobParameters j;
        prof_bToAJobParameters(&s, index, &j);
        jobs[index] = prof_startBToAJob(
            &f.context, j.gridSize, index, j.method, j.hueMask, j.flags, &s.black, limits,
            s.totalInkLimit, j.stretch, j.highlight, j.brightness, j.shadow, j.contrast, j.chroma,
            j.blue, j.blackStart, &tables[index], nullptr, index == 1 ? &gamut : nullptr, nullptr,
            nullptr, &progress, models, mutex, semaphore);
    }
    bool failed = false;
    for (BToAJob *job : jobs) {
        if (!job)
            continue;
        if (semaphore)
            brain_TakeLock(semaphore);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (BToAJob *job : jobs) {
        if (!job)
            continue;
        failed = failed || job->result != 0;
        prof_freeBToAJob(job);
    }
    for (ICCLut16Type *t : tables)
        free(t);
    free(gamut);
    prof_releaseBlackLevelModels(&own, mutex);
    brain_DeleteLock(mutex);
    brain_DeleteLock(semaphore);
    return failed ? -1.0 : seconds;
}

// One thread and three threads, alternating which goes first.
void BM_BToATablesFogra39(benchmark::State &state)
{
    Fogra &f = fogra();
    if (!f.ok) {
        state.SkipWithError("FOGRA39L printer model not available");
        return;
    }
    double one = 0, three = 0;
    int runs = 0;
    for (auto _ : state) {
        double a, b;
        if (runs % 2 == 0) {
            a = buildTables(f, 7, false, nullptr);
            b = buildTables(f, 7, true, nullptr);
        } else {
            b = buildTables(f, 7, true, nullptr);
            a = buildTables(f, 7, false, nullptr);
        }
        if (a < 0 || b < 0) {
            state.SkipWithError("a job failed");
            return;
        }
        one += a;
        three += b;
        ++runs;
        state.SetIterationTime(a + b);
    }
    state.counters["one_thread_s"] = one / runs;
    state.counters["three_threads_s"] = three / runs;
    state.counters["speedup"] = one / three;
}
BENCHMARK(BM_BToATablesFogra39)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

// The parts: the black-level models alone, then each table with the models
// made beforehand (arg: 0 models, 1..3 table index + 1).
void BM_BToAPartsFogra39(benchmark::State &state)
{
    Fogra &f = fogra();
    if (!f.ok) {
        state.SkipWithError("FOGRA39L printer model not available");
        return;
    }
    const int part = (int)state.range(0);
    for (auto _ : state) {
        BlackLevelModelSet *chain = nullptr;
        double seconds;
        if (part == 0) {
            // A one-node-grid job cannot be built (-2), so make the models
            // through the smallest table and subtract nothing: the table of
            // 2 points costs milliseconds.
            const auto start = std::chrono::steady_clock::now();
            RurirezuBuildSettings s = f.settings;
            ProfInkModel model;
            prof_initInkModel(&model, &f.context, &s.black, s.totalInkLimit, 1);
            const uint16_t *ref;
            uint16_t *const *samples;
            ICCLut16Type *const *tables;
            GamutBoundary *const *bounds;
            const GamutBoundary *uni;
            prof_getBlackLevelModels(&model, &f.context, prof_getFitChannelCount(&f.context), 1,
                                     &ref, &samples, &tables, &bounds, &uni, nullptr, &chain,
                                     nullptr);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                          .count();
        } else {
            buildTables(f, 1 << (part - 1), false, &chain); // makes the models
            seconds = buildTables(f, 1 << (part - 1), false, &chain);
        }
        prof_releaseBlackLevelModels(&chain, nullptr);
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_BToAPartsFogra39)
    ->Arg(0)->Arg(1)->Arg(2)->Arg(3)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
