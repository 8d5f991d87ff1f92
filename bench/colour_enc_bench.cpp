// XYZ16 <-> Lab16 and the 16-bit CMC colour difference of the engine, beside
// the Little CMS routes that do the same work, on 4096 random colours. The
// conversions have two peers: Little CMS's own functions colour by colour
// ("lcms": decode the 16-bit form, convert in double precision, encode) and
// a 16-bit transform between its built-in XYZ and version 2 Lab profiles
// ("lcms_xform"). The transform runs unoptimised: optimised, Little CMS
// samples the conversion into a 16-bit grid, which misses the exact values
// by up to 6224 Lab16 codes (mean 91) towards Lab and 1221 XYZ16 codes
// (mean 44) towards XYZ on these colours, too far to call it the same
// work. All sides are timed alternately (side_by_side.h) after an
// output check.
#include "engine/colour/adapt.h"
#include "engine/colour/colourenc.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench/side_by_side.h"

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

// Differences allowed (worst, mean). Ours rounds in single precision with
// a table cube root where Little CMS's functions work in double precision.
// Its 16-bit transform evaluates its pipeline in 16-bit steps: towards Lab
// it stays within a few codes, towards XYZ it strays from the exact formula
// by up to about 1% (600 codes) at light, saturated colours, where ours and
// its own functions agree within a code.
constexpr bench::Tolerance kAllowedLab = {8, 0.5};      // Lab16 codes, both peers
constexpr bench::Tolerance kAllowedXYZ = {2, 0.75};     // XYZ16 codes, functions
constexpr bench::Tolerance kAllowedXYZXform = {640, 64}; // XYZ16 codes, transform
constexpr bench::Tolerance kAllowedCMC = {0.001, 0.0001}; // CMC(2:1) dE

// Colours whose a* and b* lie in -128..127 on both sides of a comparison:
// outside that range Little CMS's transform clamps to 127 where ours and its
// functions reach 127.996.
bench::Difference compareLab(const std::vector<uint16_t> &ours, const std::vector<uint16_t> &peer)
{
    bench::Difference d;
    size_t count = 0;
    for (size_t i = 0; i < kPixels; ++i) {
        bool inside = true;
        for (int c = 1; c < 3; c++)
            inside = inside && ours[3 * i + c] > 0 && ours[3 * i + c] < 65280 && peer[3 * i + c] > 0 &&
                     peer[3 * i + c] < 65280;
        if (inside)
            bench::addDifferences(d, count, &ours[3 * i], &peer[3 * i], 3, 3 * i);
    }
    return d;
}

bench::Check both(const bench::Check &a, const bench::Check &b)
{
    if (!a.ok) return {false, "functions: " + a.text};
    if (!b.ok) return {false, "transform: " + b.text};
    return {true, "functions " + a.text + "; transform " + b.text};
}

} // namespace

static void BM_XYZ16ToLab16(benchmark::State &state)
{
    const std::vector<uint16_t> in = randomXYZ16();
    std::vector<uint16_t> ours(3 * kPixels), calls(3 * kPixels), xform(3 * kPixels);
    static LcmsPair p;
    auto runOurs = [&] {
        for (size_t i = 0; i < kPixels; ++i)
            icc_XYZ16ToLab16(&in[3 * i], kD50, &ours[3 * i]);
        benchmark::DoNotOptimize(ours.data());
    };
    auto runCalls = [&] {
        for (size_t i = 0; i < kPixels; ++i) {
            cmsCIEXYZ xyz;
            cmsCIELab lab;
            cmsXYZEncoded2Float(&xyz, &in[3 * i]);
            cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
            cmsFloat2LabEncodedV2(&calls[3 * i], &lab);
        }
        benchmark::DoNotOptimize(calls.data());
    };
    auto runXform = [&] {
        cmsDoTransform(p.toLab, in.data(), xform.data(), kPixels);
        benchmark::DoNotOptimize(xform.data());
    };
    const bench::Check &check = bench::checkOnce("xyz16_lab16", [&] {
        runOurs();
        runCalls();
        runXform();
        return both(bench::judge(compareLab(ours, calls), kAllowedLab, 3, "Lab16 codes"),
                    bench::judge(compareLab(ours, xform), kAllowedLab, 3, "Lab16 codes", "ours", "lcms_xform"));
    });
    if (!bench::passes(state, check)) return;
    bench::timeSides(state, {{"ours", false, runOurs}, {"lcms", true, runCalls}, {"lcms_xform", true, runXform}},
                     kPixels, 4);
}
BENCHMARK(BM_XYZ16ToLab16)->Apply(bench::paired);

static void BM_Lab16ToXYZ16(benchmark::State &state)
{
    const std::vector<uint16_t> in = randomLab16();
    std::vector<uint16_t> ours(3 * kPixels), calls(3 * kPixels), xform(3 * kPixels);
    static LcmsPair p;
    auto runOurs = [&] {
        for (size_t i = 0; i < kPixels; ++i)
            icc_Lab16ToXYZ16(&in[3 * i], kD50, &ours[3 * i]);
        benchmark::DoNotOptimize(ours.data());
    };
    auto runCalls = [&] {
        for (size_t i = 0; i < kPixels; ++i) {
            cmsCIELab lab;
            cmsCIEXYZ xyz;
            cmsLabEncoded2FloatV2(&lab, &in[3 * i]);
            cmsLab2XYZ(cmsD50_XYZ(), &xyz, &lab);
            cmsFloat2XYZEncoded(&calls[3 * i], &xyz);
        }
        benchmark::DoNotOptimize(calls.data());
    };
    auto runXform = [&] {
        cmsDoTransform(p.toXYZ, in.data(), xform.data(), kPixels);
        benchmark::DoNotOptimize(xform.data());
    };
    const bench::Check &check = bench::checkOnce("lab16_xyz16", [&] {
        runOurs();
        runCalls();
        runXform();
        // Little CMS's transform clamps a* and b* above 127 (codes above
        // 65280) before converting, ours and its functions do not: such
        // colours are left out of that comparison.
        bench::Difference d;
        size_t count = 0;
        for (size_t i = 0; i < kPixels; ++i)
            if (in[3 * i + 1] <= 65280 && in[3 * i + 2] <= 65280)
                bench::addDifferences(d, count, &ours[3 * i], &xform[3 * i], 3, 3 * i);
        return both(bench::judge(bench::compare(ours.data(), calls.data(), ours.size()), kAllowedXYZ, 3,
                                 "XYZ16 codes"),
                    bench::judge(d, kAllowedXYZXform, 3, "XYZ16 codes", "ours", "lcms_xform"));
    });
    if (!bench::passes(state, check)) return;
    bench::timeSides(state, {{"ours", false, runOurs}, {"lcms", true, runCalls}, {"lcms_xform", true, runXform}},
                     kPixels, 4);
}
BENCHMARK(BM_Lab16ToXYZ16)->Apply(bench::paired);

// CMC(2:1) of each colour against the next, the first as the reference. Ours
// gives about 16384 dE^2 in integers; the check compares dE.
static void BM_DeltaECMC16(benchmark::State &state)
{
    const std::vector<uint16_t> in = randomLab16();
    std::vector<cmsCIELab> lab(kPixels);
    for (size_t i = 0; i < kPixels; ++i)
        lab[i] = {in[3 * i] / 652.8, in[3 * i + 1] / 256.0 - 128, in[3 * i + 2] / 256.0 - 128};
    auto runOurs = [&] {
        uint32_t sum = 0;
        for (size_t i = 0; i + 1 < kPixels; ++i)
            sum += icc_DeltaECMCSq16(&in[3 * i], &in[3 * i + 3]);
        benchmark::DoNotOptimize(sum);
    };
    auto runPeer = [&] {
        double sum = 0;
        for (size_t i = 0; i + 1 < kPixels; ++i)
            sum += cmsCMCdeltaE(&lab[i], &lab[i + 1], 2.0, 1.0);
        benchmark::DoNotOptimize(sum);
    };
    const bench::Check &check = bench::checkOnce("cmc16", [&] {
        std::vector<double> ours(kPixels - 1), peer(kPixels - 1);
        for (size_t i = 0; i + 1 < kPixels; ++i) {
            ours[i] = std::sqrt(icc_DeltaECMCSq16(&in[3 * i], &in[3 * i + 3]) / 16384.0);
            peer[i] = cmsCMCdeltaE(&lab[i], &lab[i + 1], 2.0, 1.0);
        }
        return bench::judge(bench::compare(ours.data(), peer.data(), ours.size()), kAllowedCMC, 1, "dE");
    });
    if (!bench::passes(state, check)) return;
    bench::timeSides(state, {{"ours", false, runOurs}, {"lcms", true, runPeer}}, kPixels - 1, 4);
}
BENCHMARK(BM_DeltaECMC16)->Apply(bench::paired);
