// Little CMS reference timings for the colour arithmetic the engine will
// offer; the engine's own cases sit beside them as they arrive.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <vector>

static void BM_Lcms_XYZ2Lab(benchmark::State &state)
{
    std::vector<cmsCIEXYZ> in(4096);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = {0.01 + i * 0.0002, 0.02 + i * 0.0002, 0.03 + i * 0.0001};
    cmsCIELab out;
    for (auto _ : state) {
        for (const cmsCIEXYZ &xyz : in) {
            cmsXYZ2Lab(cmsD50_XYZ(), &out, &xyz);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * in.size());
}
BENCHMARK(BM_Lcms_XYZ2Lab);
