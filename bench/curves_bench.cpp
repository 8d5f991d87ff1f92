// Tone curves: sampling a whole curve into a table and applying a table
// curve value by value, beside the Little CMS calls that do the same work.
#include "engine/colour/curves.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <math.h>

#include <vector>

namespace {

constexpr int kSamples = 4096;

const double kSRGB[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};

// A decoded 'para' form of type 3 with the sRGB parameters.
std::vector<uint32_t> srgbPara()
{
    std::vector<uint32_t> words(sizeof(ICCParaType) / 4, 0);
    auto *p = (ICCParaType *)words.data();
    p->sig = ICC_TYPE_PARA;
    p->functionType = 3;
    for (int k = 0; k < 5; k++)
        p->params[k] = (int32_t)floor(kSRGB[k] * 65536.0 + 0.5);
    return words;
}

std::vector<uint16_t> gammaTable(int n)
{
    std::vector<uint16_t> t(n);
    for (int i = 0; i < n; i++)
        t[i] = (uint16_t)(pow(i / (double)(n - 1), 2.2) * 65535.0 + 0.5);
    return t;
}

// A decoded 'curv' form holding the table.
std::vector<uint32_t> curvForm(const std::vector<uint16_t> &t)
{
    std::vector<uint32_t> words(3 + (t.size() + 1) / 2, 0);
    auto *c = (ICCCurveType *)words.data();
    c->sig = ICC_TYPE_CURV;
    c->count = (uint32_t)t.size();
    for (size_t i = 0; i < t.size(); i++)
        c->entries[i] = t[i];
    return words;
}

void BM_SampleParaForward_Ours(benchmark::State &state)
{
    std::vector<uint32_t> form = srgbPara();
    std::vector<uint16_t> out(kSamples);
    for (auto _ : state) {
        icc_Get_TRC_ParaCurveType((const ICCParaType *)form.data(), out.data(), kSamples, 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_SampleParaForward_Ours);

void BM_SampleParaForward_Lcms(benchmark::State &state)
{
    cmsToneCurve *c = cmsBuildParametricToneCurve(nullptr, 4, kSRGB);
    std::vector<uint16_t> out(kSamples);
    for (auto _ : state) {
        for (int i = 0; i < kSamples; i++) {
            float y = cmsEvalToneCurveFloat(c, (float)i / (kSamples - 1));
            out[i] = (uint16_t)(y <= 0 ? 0 : y >= 1 ? 65535 : y * 65535.0f + 0.5f);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    cmsFreeToneCurve(c);
}
BENCHMARK(BM_SampleParaForward_Lcms);

void BM_SampleParaInverse_Ours(benchmark::State &state)
{
    std::vector<uint32_t> form = srgbPara();
    std::vector<uint16_t> out(kSamples);
    for (auto _ : state) {
        icc_Get_TRC_ParaCurveType((const ICCParaType *)form.data(), out.data(), kSamples, 1);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_SampleParaInverse_Ours);

void BM_SampleParaInverse_Lcms(benchmark::State &state)
{
    cmsToneCurve *c = cmsBuildParametricToneCurve(nullptr, 4, kSRGB);
    std::vector<uint16_t> out(kSamples);
    for (auto _ : state) {
        cmsToneCurve *r = cmsReverseToneCurve(c);
        for (int i = 0; i < kSamples; i++) {
            float y = cmsEvalToneCurveFloat(r, (float)i / (kSamples - 1));
            out[i] = (uint16_t)(y <= 0 ? 0 : y >= 1 ? 65535 : y * 65535.0f + 0.5f);
        }
        cmsFreeToneCurve(r);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    cmsFreeToneCurve(c);
}
BENCHMARK(BM_SampleParaInverse_Lcms);

// Every 16-bit code through a table curve of state.range(0) entries.
void BM_ApplyTableCurve_Ours(benchmark::State &state)
{
    std::vector<uint32_t> form = curvForm(gammaTable((int)state.range(0)));
    const auto *c = (const ICCCurveType *)form.data();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t v = 0; v < 65536; v++)
            sum += icc_Apply_TRC_CurveType((uint16_t)v, c, 0);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_ApplyTableCurve_Ours)->Arg(256)->Arg(4096);

void BM_ApplyTableCurve_Lcms(benchmark::State &state)
{
    std::vector<uint16_t> t = gammaTable((int)state.range(0));
    cmsToneCurve *c = cmsBuildTabulatedToneCurve16(nullptr, (cmsUInt32Number)t.size(), t.data());
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t v = 0; v < 65536; v++)
            sum += cmsEvalToneCurve16(c, (cmsUInt16Number)v);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 65536);
    cmsFreeToneCurve(c);
}
BENCHMARK(BM_ApplyTableCurve_Lcms)->Arg(256)->Arg(4096);

// The inverse of a table curve: a search per value.
void BM_InverseTableCurve_Ours(benchmark::State &state)
{
    std::vector<uint32_t> form = curvForm(gammaTable((int)state.range(0)));
    const auto *c = (const ICCCurveType *)form.data();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t v = 0; v < 65536; v += 16)
            sum += icc_Apply_TRC_CurveType((uint16_t)v, c, 1);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_InverseTableCurve_Ours)->Arg(256)->Arg(4096);

void BM_InverseTableCurve_Lcms(benchmark::State &state)
{
    std::vector<uint16_t> t = gammaTable((int)state.range(0));
    cmsToneCurve *c = cmsBuildTabulatedToneCurve16(nullptr, (cmsUInt32Number)t.size(), t.data());
    for (auto _ : state) {
        cmsToneCurve *r = cmsReverseToneCurveEx(4096, c);
        benchmark::DoNotOptimize(r);
        cmsFreeToneCurve(r);
    }
    state.SetItemsProcessed(state.iterations() * 4096);
    cmsFreeToneCurve(c);
}
BENCHMARK(BM_InverseTableCurve_Lcms)->Arg(256)->Arg(4096);

} // namespace
