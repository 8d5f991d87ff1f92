// Float XYZ -> Lab against the D50 white: the engine's single-precision
// conversion (a cube-root table) beside Little CMS's double-precision
// cmsXYZ2Lab, on the same 4096 colours, timed alternately
// (side_by_side.h) after an output check in Lab units.
#include "engine/colour/colourenc.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <vector>

#include "bench/side_by_side.h"

namespace {

constexpr size_t kColours = 4096;

// Difference allowed (worst, mean) in L*, a* or b*: our cube root comes
// from a table.
constexpr bench::Tolerance kAllowed = {0.03, 0.001};

std::vector<cmsCIEXYZ> colours()
{
    std::vector<cmsCIEXYZ> in(kColours);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = {0.01 + i * 0.0002, 0.02 + i * 0.0002, 0.03 + i * 0.0001};
    return in;
}

void BM_XYZToLab(benchmark::State &state)
{
    const std::vector<cmsCIEXYZ> in = colours();
    std::vector<float> xyz(3 * kColours), ours(3 * kColours);
    for (size_t i = 0; i < kColours; ++i) {
        xyz[3 * i] = (float)in[i].X;
        xyz[3 * i + 1] = (float)in[i].Y;
        xyz[3 * i + 2] = (float)in[i].Z;
    }
    std::vector<cmsCIELab> peer(kColours);
    const float white[3] = {ICC_D50_X, ICC_D50_Y, ICC_D50_Z};
    auto runOurs = [&] {
        for (size_t i = 0; i < kColours; ++i)
            icc_XYZToLab(&xyz[3 * i], white, &ours[3 * i]);
        benchmark::DoNotOptimize(ours.data());
    };
    auto runPeer = [&] {
        for (size_t i = 0; i < kColours; ++i)
            cmsXYZ2Lab(cmsD50_XYZ(), &peer[i], &in[i]);
        benchmark::DoNotOptimize(peer.data());
    };
    const bench::Check &check = bench::checkOnce("xyz_lab", [&] {
        runOurs();
        runPeer();
        return bench::judge(bench::compare(ours.data(), &peer[0].L, 3 * kColours), kAllowed, 3, "Lab units");
    });
    if (!bench::passes(state, check)) return;
    bench::timeSides(state, {{"ours", false, runOurs}, {"lcms", true, runPeer}}, kColours, 4);
}
BENCHMARK(BM_XYZToLab)->Apply(bench::paired);

} // namespace
