// Patch charts: writing the largest chart as a PDF file (patch set 16 with
// three extra colorants: 2806 patches), all pages, in the spectrophotometer
// layout (12 chart pages on A4) and the ILS layout (468 strips of six on
// A4); and computing the device values of every patch of all sixteen sets.
// Counters: pages written, file size, patches looked up.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/chart/chartpages.h"

namespace {

const char *const kInks[7] = {"Cyan", "Magenta", "Yellow", "Black", "Orange", "Green", "Blue"};

ChartLayout largestChart(uint32_t code, int vector) {
    ChartLayout layout = {};
    layout.layoutCode = code;
    layout.patchSet = 16;
    layout.colorModel = 8;
    layout.pageSize = CHART_PAGE_A4;
    layout.jobSettings = 0;
    layout.keepUpright = 1;
    layout.vectorPatches = vector;
    layout.totalInkLimit = 400;
    layout.threeInkLimit = 300;
    layout.twoInkLimit = 200;
    for (int i = 0; i < 7; i++) layout.colorantNames[i] = kInks[i];
    return layout;
}

void writeLargest(benchmark::State &state, uint32_t code) {
    std::string path = "/tmp/quillar_chart_bench_" + std::to_string(getpid()) + ".pdf";
    ChartLayout layout = largestChart(code, (int)state.range(0));
    for (auto _ : state) {
        if (chart_createPDF(path.c_str(), &layout) != 0) {
            state.SkipWithError("chart_createPDF failed");
            break;
        }
    }
    struct stat st;
    if (stat(path.c_str(), &st) == 0) state.counters["bytes"] = (double)st.st_size;
    state.counters["chart_pages"] = chart_getPageCount(&layout);
    state.counters["patches"] = chart_getPatchCount(&layout);
    unlink(path.c_str());
}

void BM_ChartLargestSpectrometer(benchmark::State &state) { writeLargest(state, CHART_LAYOUT_SPECTRO); }
BENCHMARK(BM_ChartLargestSpectrometer)->Arg(1)->Arg(0)->ArgName("vector")->Unit(benchmark::kMillisecond);

void BM_ChartLargestILS(benchmark::State &state) { writeLargest(state, CHART_LAYOUT_ILS_A); }
BENCHMARK(BM_ChartLargestILS)->Arg(1)->Arg(0)->ArgName("vector")->Unit(benchmark::kMillisecond);

// Every patch of every set (CMYK, layout 1), sets 5 and 6 already built.
void BM_ChartAllSetValues(benchmark::State &state) {
    chart_buildRandomIT874();
    chart_buildRGB918();
    int64_t patches = 0;
    for (auto _ : state) {
        float sum = 0;
        for (int set = 1; set <= 16; set++) {
            ChartLayout layout = largestChart(CHART_LAYOUT_SPECTRO, 1);
            layout.patchSet = set;
            layout.colorModel = 0;
            int total = chart_getPatchCount(&layout);
            for (int n = 0; n < total; n++) {
                float values[CHART_MAX_CHANNELS + 1];
                int id;
                const char *name;
                chart_lookupPatch(n, &layout, values, &id, &name);
                sum += values[0];
            }
            patches += total;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["patches"] = benchmark::Counter((double)patches, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChartAllSetValues)->Unit(benchmark::kMicrosecond);

}  // namespace
