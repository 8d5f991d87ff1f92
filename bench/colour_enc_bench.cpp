// XYZ16 <-> Lab16 and the 16-bit colour differences of the engine, beside the
// Little CMS routes that do the same work.
#include "engine/colour/adapt.h"
#include "engine/colour/colourenc.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <random>
#include <vector>

namespace {

constexpr size_t kPixels = 4096;
const uint16_t kD50[3] = {ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16};

std::vector<uint16_t> randomXYZ16()
{
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> u(0, 32768);
    std::vector<uint16_t> v(3 * kPixels);
    for (uint16_t &x : v)
        x = (uint16_t)u(rng);
    return v;
}

std::vector<uint16_t> randomLab16()
{
    std::mt19937 rng(18);
    std::uniform_int_distribution<int> uL(0, 65280), uab(0, 65535);
    std::vector<uint16_t> v(3 * kPixels);
    for (size_t i = 0; i < kPixels; ++i) {
        v[3 * i] = (uint16_t)uL(rng);
        v[3 * i + 1] = (uint16_t)uab(rng);
        v[3 * i + 2] = (uint16_t)uab(rng);
    }
    return v;
}

// Little CMS transform between its built-in XYZ and version 2 Lab profiles.
struct LcmsPair {
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(xyz, TYPE_XYZ_16, lab, TYPE_LabV2_16,
                                             INTENT_RELATIVE_COLORIMETRIC,
                                             cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    cmsHTRANSFORM toXYZ = cmsCreateTransform(lab, TYPE_LabV2_16, xyz, TYPE_XYZ_16,
                                             INTENT_RELATIVE_COLORIMETRIC,
                                             cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    ~LcmsPair()
    {
        cmsDeleteTransform(toLab);
        cmsDeleteTransform(toXYZ);
        cmsCloseProfile(xyz);
        cmsCloseProfile(lab);
    }
};

} // namespace

static void BM_Quillar_XYZ16ToLab16(benchmark::State &state)
{
    std::vector<uint16_t> in = randomXYZ16(), out(3 * kPixels);
    for (auto _ : state) {
        for (size_t i = 0; i < kPixels; ++i)
            icc_XYZ16ToLab16(&in[3 * i], kD50, &out[3 * i]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_Quillar_XYZ16ToLab16);

static void BM_Lcms_XYZ16ToLab16(benchmark::State &state)
{
    std::vector<uint16_t> in = randomXYZ16(), out(3 * kPixels);
    LcmsPair p;
    for (auto _ : state) {
        cmsDoTransform(p.toLab, in.data(), out.data(), kPixels);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_Lcms_XYZ16ToLab16);

static void BM_Quillar_Lab16ToXYZ16(benchmark::State &state)
{
    std::vector<uint16_t> in = randomLab16(), out(3 * kPixels);
    for (auto _ : state) {
        for (size_t i = 0; i < kPixels; ++i)
            icc_Lab16ToXYZ16(&in[3 * i], kD50, &out[3 * i]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_Quillar_Lab16ToXYZ16);

static void BM_Lcms_Lab16ToXYZ16(benchmark::State &state)
{
    std::vector<uint16_t> in = randomLab16(), out(3 * kPixels);
    LcmsPair p;
    for (auto _ : state) {
        cmsDoTransform(p.toXYZ, in.data(), out.data(), kPixels);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_Lcms_Lab16ToXYZ16);

static void BM_Quillar_DeltaECMCSq16(benchmark::State &state)
{
    std::vector<uint16_t> in = randomLab16();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (size_t i = 0; i + 1 < kPixels; ++i)
            sum += icc_DeltaECMCSq16(&in[3 * i], &in[3 * i + 3]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (kPixels - 1));
}
BENCHMARK(BM_Quillar_DeltaECMCSq16);

static void BM_Lcms_CMCdeltaE(benchmark::State &state)
{
    std::vector<uint16_t> in = randomLab16();
    std::vector<cmsCIELab> lab(kPixels);
    for (size_t i = 0; i < kPixels; ++i)
        lab[i] = {in[3 * i] / 652.8, in[3 * i + 1] / 256.0 - 128, in[3 * i + 2] / 256.0 - 128};
    for (auto _ : state) {
        double sum = 0;
        for (size_t i = 0; i + 1 < kPixels; ++i)
            sum += cmsCMCdeltaE(&lab[i], &lab[i + 1], 2.0, 1.0);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (kPixels - 1));
}
BENCHMARK(BM_Lcms_CMCdeltaE);
