// Tone curves: sampling a whole curve into a table and applying a table
// curve value by value, beside the Little CMS calls that do the same work.
// Each pair is timed alternately (side_by_side.h) after an output check in
// 16-bit codes.
#include "engine/colour/curves.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <math.h>

#include <vector>

#include "bench/side_by_side.h"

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

// Little CMS's float result as a 16-bit code.
uint16_t code(float y)
{
    return (uint16_t)(y <= 0 ? 0 : y >= 1 ? 65535 : y * 65535.0f + 0.5f);
}

// Differences allowed (worst, mean), in 16-bit codes. Our parameters are
// the profile's s15Fixed16 numbers, Little CMS's the exact doubles.
constexpr bench::Tolerance kAllowedPara = {4, 1};
// Table curves: both interpolate linearly between the same entries.
constexpr bench::Tolerance kAllowedTable = {1, 0.5};
// Inverse table curves: a search beside an interpolated reversed table,
// which parts most where the curve is flat (the 4096-entry table).
constexpr bench::Tolerance kAllowedInverse = {24, 1};

void BM_SampleParaForward(benchmark::State &state)
{
    std::vector<uint32_t> form = srgbPara();
    cmsToneCurve *c = cmsBuildParametricToneCurve(nullptr, 4, kSRGB);
    std::vector<uint16_t> ours(kSamples), peer(kSamples);
    auto runOurs = [&] {
        icc_Get_TRC_ParaCurveType((const ICCParaType *)form.data(), ours.data(), kSamples, 0);
        benchmark::DoNotOptimize(ours.data());
    };
    auto runPeer = [&] {
        for (int i = 0; i < kSamples; i++)
            peer[i] = code(cmsEvalToneCurveFloat(c, (float)i / (kSamples - 1)));
        benchmark::DoNotOptimize(peer.data());
    };
    const bench::Check &check = bench::checkOnce("para_forward", [&] {
        runOurs();
        runPeer();
        return bench::judge(bench::compare(ours.data(), peer.data(), kSamples), kAllowedPara, 1, "16-bit codes");
    });
    if (bench::passes(state, check))
        bench::timeSides(state, {{"ours", false, runOurs}, {"lcms", true, runPeer}}, kSamples, 4);
    cmsFreeToneCurve(c);
}
BENCHMARK(BM_SampleParaForward)->Apply(bench::paired);

// Ours samples the inverse directly; Little CMS reverses the curve and
// evaluates the reversed curve.
void BM_SampleParaInverse(benchmark::State &state)
{
    std::vector<uint32_t> form = srgbPara();
    cmsToneCurve *c = cmsBuildParametricToneCurve(nullptr, 4, kSRGB);
    std::vector<uint16_t> ours(kSamples), peer(kSamples);
    auto runOurs = [&] {
        icc_Get_TRC_ParaCurveType((const ICCParaType *)form.data(), ours.data(), kSamples, 1);
        benchmark::DoNotOptimize(ours.data());
    };
    auto runPeer = [&] {
        cmsToneCurve *r = cmsReverseToneCurve(c);
        for (int i = 0; i < kSamples; i++)
            peer[i] = code(cmsEvalToneCurveFloat(r, (float)i / (kSamples - 1)));
        cmsFreeToneCurve(r);
        benchmark::DoNotOptimize(peer.data());
    };
    const bench::Check &check = bench::checkOnce("para_inverse", [&] {
        runOurs();
        runPeer();
        return bench::judge(bench::compare(ours.data(), peer.data(), kSamples), kAllowedPara, 1, "16-bit codes");
    });
    if (bench::passes(state, check))
        bench::timeSides(state, {{"ours", false, runOurs}, {"lcms", true, runPeer}}, kSamples, 4);
    cmsFreeToneCurve(c);
}
BENCHMARK(BM_SampleParaInverse)->Apply(bench::paired);

// Every 16-bit code through a table curve of state.range(0) entries.
void BM_ApplyTableCurve(benchmark::State &state)
{
    const int n = (int)state.range(0);
    std::vector<uint16_t> t = gammaTable(n);
    std::vector<uint32_t> form = curvForm(t);
    const auto *ourCurve = (const ICCCurveType *)form.data();
    cmsToneCurve *c = cmsBuildTabulatedToneCurve16(nullptr, (cmsUInt32Number)t.size(), t.data());
    auto runOurs = [&] {
        uint32_t sum = 0;
        for (uint32_t v = 0; v < 65536; v++)
            sum += icc_Apply_TRC_CurveType((uint16_t)v, ourCurve, 0);
        benchmark::DoNotOptimize(sum);
    };
    auto runPeer = [&] {
        uint32_t sum = 0;
        for (uint32_t v = 0; v < 65536; v++)
            sum += cmsEvalToneCurve16(c, (cmsUInt16Number)v);
        benchmark::DoNotOptimize(sum);
    };
    const bench::Check &check = bench::checkOnce("table_apply/" + std::to_string(n), [&] {
        std::vector<uint16_t> ours(65536), peer(65536);
        for (uint32_t v = 0; v < 65536; v++) {
            ours[v] = (uint16_t)icc_Apply_TRC_CurveType((uint16_t)v, ourCurve, 0);
            peer[v] = cmsEvalToneCurve16(c, (cmsUInt16Number)v);
        }
        return bench::judge(bench::compare(ours.data(), peer.data(), 65536), kAllowedTable, 1, "16-bit codes");
    });
    if (bench::passes(state, check))
        bench::timeSides(state, {{"ours", false, runOurs}, {"lcms", true, runPeer}}, 65536);
    cmsFreeToneCurve(c);
}
BENCHMARK(BM_ApplyTableCurve)->Arg(256)->Arg(4096)->Apply(bench::paired);

// The inverse of a table curve at 4096 values: ours searches the table per
// value; Little CMS reverses the curve into a table of 4096 entries and
// evaluates that at the same values.
void BM_InverseTableCurve(benchmark::State &state)
{
    const int n = (int)state.range(0);
    std::vector<uint16_t> t = gammaTable(n);
    std::vector<uint32_t> form = curvForm(t);
    const auto *ourCurve = (const ICCCurveType *)form.data();
    cmsToneCurve *c = cmsBuildTabulatedToneCurve16(nullptr, (cmsUInt32Number)t.size(), t.data());
    std::vector<uint16_t> ours(4096), peer(4096);
    auto runOurs = [&] {
        for (uint32_t k = 0; k < 4096; k++)
            ours[k] = (uint16_t)icc_Apply_TRC_CurveType((uint16_t)(k * 16), ourCurve, 1);
        benchmark::DoNotOptimize(ours.data());
    };
    auto runPeer = [&] {
        cmsToneCurve *r = cmsReverseToneCurveEx(4096, c);
        for (uint32_t k = 0; k < 4096; k++)
            peer[k] = cmsEvalToneCurve16(r, (cmsUInt16Number)(k * 16));
        cmsFreeToneCurve(r);
        benchmark::DoNotOptimize(peer.data());
    };
    const bench::Check &check = bench::checkOnce("table_inverse/" + std::to_string(n), [&] {
        runOurs();
        runPeer();
        return bench::judge(bench::compare(ours.data(), peer.data(), 4096), kAllowedInverse, 1, "16-bit codes");
    });
    if (bench::passes(state, check))
        bench::timeSides(state, {{"ours", false, runOurs}, {"lcms", true, runPeer}}, 4096);
    cmsFreeToneCurve(c);
}
BENCHMARK(BM_InverseTableCurve)->Arg(256)->Arg(4096)->Apply(bench::paired);

} // namespace
