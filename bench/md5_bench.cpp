// MD5 throughput over 1 MiB: the engine's one-shot digest beside Little CMS's
// low-level MD5 (the digest its profile IDs are made with), both on the same
// bytes so that only the digest code is timed; timed alternately
// (side_by_side.h) once both digests were found equal.
#include "engine/brain/md5.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <lcms2_plugin.h>

#include <random>
#include <string>
#include <vector>

#include "bench/side_by_side.h"

static std::vector<uint8_t> mebibyte()
{
    std::vector<uint8_t> bytes(1 << 20);
    std::mt19937 random(7u);
    for (uint8_t &b : bytes)
        b = (uint8_t)random();
    return bytes;
}

// The same bytes from an aligned (0) or an odd (1) address, the latter the
// case the engine meets with tag data.
static void BM_Md5_1MiB(benchmark::State &state)
{
    const size_t skew = (size_t)state.range(0);
    std::vector<uint8_t> store = mebibyte();
    store.insert(store.begin(), skew, 0);
    const uint8_t *bytes = store.data() + skew;
    const size_t size = store.size() - skew;
    uint8_t ours[MD5_DIGEST_SIZE];
    cmsProfileID peer;
    auto runOurs = [&] {
        md5_Buffer(bytes, size, ours);
        benchmark::DoNotOptimize(ours);
    };
    auto runPeer = [&] {
        cmsHANDLE md5 = cmsMD5alloc(NULL);
        cmsMD5add(md5, bytes, (cmsUInt32Number)size);
        cmsMD5finish(&peer, md5); // frees the handle
        benchmark::DoNotOptimize(peer);
    };
    const bench::Check &check = bench::checkOnce("md5/" + std::to_string(skew), [&] {
        runOurs();
        runPeer();
        return bench::judge(bench::compare(ours, peer.ID8, MD5_DIGEST_SIZE), {0, 0}, 1, "byte values");
    });
    if (!bench::passes(state, check, skew ? "odd address" : "aligned")) return;
    bench::timeSides(state, {{"ours", false, runOurs}, {"lcms", true, runPeer}}, (double)size);
}
BENCHMARK(BM_Md5_1MiB)->Arg(0)->Arg(1)->Apply(bench::paired);
