// MD5 throughput over 1 MiB: the engine's one-shot digest beside Little CMS's
// low-level MD5 (the digest its profile IDs are made with), both on the same
// bytes so that only the digest code is timed.
#include "engine/brain/md5.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <lcms2_plugin.h>

#include <random>
#include <vector>

static std::vector<uint8_t> mebibyte()
{
    std::vector<uint8_t> bytes(1 << 20);
    std::mt19937 random(7u);
    for (uint8_t &b : bytes)
        b = (uint8_t)random();
    return bytes;
}

static void BM_Md5Buffer_1MiB(benchmark::State &state)
{
    std::vector<uint8_t> bytes = mebibyte();
    uint8_t digest[MD5_DIGEST_SIZE];
    for (auto _ : state) {
        md5_Buffer(bytes.data(), bytes.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes.size());
}
BENCHMARK(BM_Md5Buffer_1MiB);

// The same from an odd address, the case the engine meets with tag data.
static void BM_Md5Buffer_1MiB_Unaligned(benchmark::State &state)
{
    std::vector<uint8_t> bytes = mebibyte();
    bytes.push_back(0);
    uint8_t digest[MD5_DIGEST_SIZE];
    for (auto _ : state) {
        md5_Buffer(bytes.data() + 1, bytes.size() - 1, digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)(bytes.size() - 1));
}
BENCHMARK(BM_Md5Buffer_1MiB_Unaligned);

static void BM_Lcms_MD5_1MiB(benchmark::State &state)
{
    std::vector<uint8_t> bytes = mebibyte();
    cmsProfileID digest;
    for (auto _ : state) {
        cmsHANDLE md5 = cmsMD5alloc(NULL);
        cmsMD5add(md5, bytes.data(), (cmsUInt32Number)bytes.size());
        cmsMD5finish(&digest, md5);  // frees the handle
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes.size());
}
BENCHMARK(BM_Lcms_MD5_1MiB);
