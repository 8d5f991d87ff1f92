// Pixel transforms: 16-megapixel buffers through our 8-bit grid kernels and
// through Little CMS's cmsDoTransform on the same profiles, one thread each:
//   RGB -> CMYK   sRGB (the ghostscript sRGB profile) to the FOGRA39L test profile
//   CMYK -> CMYK  the FOGRA39L test profile to its XYZ-PCS twin
// Each pair runs on a random buffer and on a smooth, image-like one. The
// 16-bit RGB -> CMYK pair runs the vector kernel (pixels of four 16-bit
// values, in place) against cmsDoTransform from RGB_16 to CMYK_16. The
// "vs_lcms" counter of our cases is our pixel rate over Little CMS's rate on
// the same buffer (measured by the Little CMS case just before).
//
// Our blocks are sampled from the engine's own conversion chains of the same
// profiles (perceptual intent), as transform creation does; both sides read
// sRGB from the same profile file.
#include "engine/conversions/chain.h"
#include "engine/icc/icc.h"
#include "engine/transform/chaintables.h"
#include "engine/transform/simd.h"
#include "engine/transform/transform.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 4096;
constexpr size_t kPixels = (size_t)kSide * kSide; // 16 megapixels

std::string profilePath(const char *name) {
    std::string here = __FILE__;
    return here.substr(0, here.rfind("/bench/")) + "/tests/data/profiles/" + name;
}

const char *kSrgbPath = "/usr/share/color/icc/ghostscript/srgb.icc";

// A chain of two profiles at the perceptual intent, no options.
ICCMultiConversion *perceptualChain(ICCProfile *a, ICCProfile *b) {
    ICCProfile *list[2] = {a, b};
    ICCIntentPair pairs[1] = {{0, 0}};
    uint32_t options[1] = {0};
    return icc_createMultiConversion(list, 2, pairs, options);
}

// Little CMS throughput per case name, for the ratio counter.
std::map<std::string, double> &lcmsRates() {
    static std::map<std::string, double> rates;
    return rates;
}

struct Setup {
    cmsHTRANSFORM rgbCmyk8 = nullptr, cmykCmyk8 = nullptr;
    std::unique_ptr<CMMGrid3Block, void (*)(void *)> grid3{nullptr, free};
    std::unique_ptr<CMMGrid4Block, void (*)(void *)> grid4{nullptr, free};
    std::unique_ptr<CMMGrid3Block16, void (*)(void *)> grid3x16{nullptr, free};
    cmsHTRANSFORM rgbCmyk16 = nullptr;
    std::vector<uint16_t> rgb16Random, rgb16Smooth; // three values per pixel
    std::vector<uint8_t> rgbRandom, rgbSmooth, cmykRandom, cmykSmooth;
    bool ok = false;

    Setup() {
        cmsHPROFILE srgb = cmsOpenProfileFromFile(kSrgbPath, "r");
        cmsHPROFILE cmyk = cmsOpenProfileFromFile(profilePath("fogra39l_ql.icc").c_str(), "r");
        cmsHPROFILE cmyk2 = cmsOpenProfileFromFile(profilePath("fogra39l_xyz_ql.icc").c_str(), "r");
        if (!srgb || !cmyk || !cmyk2) return;
        rgbCmyk8 = cmsCreateTransform(srgb, TYPE_RGB_8, cmyk, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
        cmykCmyk8 = cmsCreateTransform(cmyk, TYPE_CMYK_8, cmyk2, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
        rgbCmyk16 = cmsCreateTransform(srgb, TYPE_RGB_16, cmyk, TYPE_CMYK_16, INTENT_PERCEPTUAL, 0);
        cmsCloseProfile(srgb);
        cmsCloseProfile(cmyk);
        cmsCloseProfile(cmyk2);
        if (!rgbCmyk8 || !cmykCmyk8 || !rgbCmyk16) return;

        // Our blocks: the engine's chains of the same profiles sampled into
        // the 8-bit 3-D and 4-D blocks and the 16-bit 3-D block.
        ICCProfile *ourRgb = ICC_Open(kSrgbPath);
        ICCProfile *ourCmyk = ICC_Open(profilePath("fogra39l_ql.icc").c_str());
        ICCProfile *ourCmyk2 = ICC_Open(profilePath("fogra39l_xyz_ql.icc").c_str());
        ICCMultiConversion *rgbChain = ourRgb && ourCmyk ? perceptualChain(ourRgb, ourCmyk) : nullptr;
        ICCMultiConversion *cmykChain = ourCmyk && ourCmyk2 ? perceptualChain(ourCmyk, ourCmyk2) : nullptr;
        grid3.reset(cmm_newGrid3Block());
        grid3x16.reset(cmm_newGrid3Block16());
        grid4.reset(cmm_newGrid4Block());
        bool built = grid3 && grid3x16 && grid4 && icc_buildGrid3Tables(rgbChain, grid3.get()) == 0 &&
                     icc_buildGrid3Tables16(rgbChain, grid3x16.get()) == 0 &&
                     icc_buildGrid4Tables(cmykChain, grid4.get()) == 0;
        icc_freeMultiConversion(&rgbChain);
        icc_freeMultiConversion(&cmykChain);
        ICC_Close(&ourRgb);
        ICC_Close(&ourCmyk);
        ICC_Close(&ourCmyk2);
        if (!built) return;
        cmm_buildGrid3Index(grid3.get());
        cmm_buildGrid3Index16(grid3x16.get());
        cmm_buildGrid4Index(grid4.get());

        // Random buffers, and smooth ones: slow gradients with gentle waves,
        // where neighbouring pixels are often equal as in photographs.
        std::mt19937_64 rng(2024);
        rgbRandom.resize(kPixels * 3);
        cmykRandom.resize(kPixels * 4);
        for (auto &b : rgbRandom) b = (uint8_t)rng();
        for (auto &b : cmykRandom) b = (uint8_t)rng();
        rgbSmooth.resize(kPixels * 3);
        cmykSmooth.resize(kPixels * 4);
        for (int y = 0; y < kSide; y++)
            for (int x = 0; x < kSide; x++) {
                size_t p = (size_t)y * kSide + x;
                double w = 24.0 * std::sin(x / 300.0) * std::cos(y / 410.0);
                auto clampByte = [](double v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); };
                uint8_t r = clampByte(x / 16.0 + w), g = clampByte(y / 16.0 - w), b = clampByte((x + y) / 32.0 + w / 2);
                rgbSmooth[p * 3] = r;
                rgbSmooth[p * 3 + 1] = g;
                rgbSmooth[p * 3 + 2] = b;
                cmykSmooth[p * 4] = (uint8_t)(255 - r);
                cmykSmooth[p * 4 + 1] = (uint8_t)(255 - g);
                cmykSmooth[p * 4 + 2] = (uint8_t)(255 - b);
                cmykSmooth[p * 4 + 3] = clampByte(std::min(255 - r, std::min(255 - g, 255 - b)) * 0.6);
            }
        rgb16Random.resize(kPixels * 3);
        rgb16Smooth.resize(kPixels * 3);
        for (size_t i = 0; i < kPixels * 3; i++) {
            rgb16Random[i] = (uint16_t)rng();
            rgb16Smooth[i] = (uint16_t)(rgbSmooth[i] * 257);
        }
        ok = true;
    }
    ~Setup() {
        if (rgbCmyk8) cmsDeleteTransform(rgbCmyk8);
        if (cmykCmyk8) cmsDeleteTransform(cmykCmyk8);
        if (rgbCmyk16) cmsDeleteTransform(rgbCmyk16);
    }
};

Setup &setup() {
    static Setup s;
    return s;
}

enum Case { RgbRandom, RgbSmooth, CmykRandom, CmykSmooth };
const char *kCaseNames[] = {"rgb_cmyk_random", "rgb_cmyk_smooth", "cmyk_cmyk_random", "cmyk_cmyk_smooth"};

const std::vector<uint8_t> &source(Setup &s, int c) {
    switch (c) {
    case RgbRandom: return s.rgbRandom;
    case RgbSmooth: return s.rgbSmooth;
    case CmykRandom: return s.cmykRandom;
    default: return s.cmykSmooth;
    }
}

void BM_Lcms8(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok) {
        state.SkipWithError("profiles or transforms missing");
        return;
    }
    int c = (int)state.range(0);
    const std::vector<uint8_t> &src = source(s, c);
    std::vector<uint8_t> dst(kPixels * 4);
    cmsHTRANSFORM t = c <= RgbSmooth ? s.rgbCmyk8 : s.cmykCmyk8;
    auto start = std::chrono::steady_clock::now();
    int64_t runs = 0;
    for (auto _ : state) {
        cmsDoTransform(t, src.data(), dst.data(), (cmsUInt32Number)kPixels);
        benchmark::DoNotOptimize(dst.data());
        runs++;
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    lcmsRates()[kCaseNames[c]] = runs * (double)kPixels / secs;
    state.SetItemsProcessed(state.iterations() * (int64_t)kPixels);
    state.SetLabel(kCaseNames[c]);
}

void BM_Ours8(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok) {
        state.SkipWithError("profiles or transforms missing");
        return;
    }
    int c = (int)state.range(0);
    const std::vector<uint8_t> &src = source(s, c);
    std::vector<uint8_t> dst(kPixels * 4);
    auto start = std::chrono::steady_clock::now();
    int64_t runs = 0;
    for (auto _ : state) {
        if (c <= RgbSmooth)
            cmm_convert3to4Bytes((int)kPixels, src.data() + src.size(), dst.data() + dst.size(), s.grid3->grid,
                                 s.grid3->indexTables, s.grid3->fractionTables, s.grid3->outputTables);
        else
            cmm_convert4Bytes((int)kPixels, src.data(), dst.data(), s.grid4->grid, s.grid4->indexTables,
                              s.grid4->fractionTables, s.grid4->outputTables);
        benchmark::DoNotOptimize(dst.data());
        runs++;
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto it = lcmsRates().find(kCaseNames[c]);
    if (it != lcmsRates().end() && it->second > 0) state.counters["vs_lcms"] = runs * (double)kPixels / secs / it->second;
    state.SetItemsProcessed(state.iterations() * (int64_t)kPixels);
    state.SetLabel(kCaseNames[c]);
}

const char *kCase16Names[] = {"rgb_cmyk16_random", "rgb_cmyk16_smooth"};

void BM_Lcms16(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok) {
        state.SkipWithError("profiles or transforms missing");
        return;
    }
    int c = (int)state.range(0);
    const std::vector<uint16_t> &src = c == 0 ? s.rgb16Random : s.rgb16Smooth;
    std::vector<uint16_t> dst(kPixels * 4);
    auto start = std::chrono::steady_clock::now();
    int64_t runs = 0;
    for (auto _ : state) {
        cmsDoTransform(s.rgbCmyk16, src.data(), dst.data(), (cmsUInt32Number)kPixels);
        benchmark::DoNotOptimize(dst.data());
        runs++;
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    lcmsRates()[kCase16Names[c]] = runs * (double)kPixels / secs;
    state.SetItemsProcessed(state.iterations() * (int64_t)kPixels);
    state.SetLabel(kCase16Names[c]);
}

// The vector kernel converts in place, so each run first copies the
// source into the working buffer (pixels of four values); the copy is
// timed with the conversion.
void BM_Ours16Vector(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok) {
        state.SkipWithError("profiles or transforms missing");
        return;
    }
    int c = (int)state.range(0);
    const std::vector<uint16_t> &src = c == 0 ? s.rgb16Random : s.rgb16Smooth;
    std::vector<uint16_t> buf(kPixels * 4);
    int features = cmm_initCpuFeatureWord();
    auto start = std::chrono::steady_clock::now();
    int64_t runs = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < kPixels; i++) {
            buf[4 * i] = src[3 * i];
            buf[4 * i + 1] = src[3 * i + 1];
            buf[4 * i + 2] = src[3 * i + 2];
        }
        cmm_convert3to4Pixels16((int)kPixels, buf.data(), 8, s.grid3x16->halvedGrid, s.grid3x16->packedTables,
                                s.grid3x16->fineOutputTables16, features);
        benchmark::DoNotOptimize(buf.data());
        runs++;
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto it = lcmsRates().find(kCase16Names[c]);
    if (it != lcmsRates().end() && it->second > 0) state.counters["vs_lcms"] = runs * (double)kPixels / secs / it->second;
    state.SetItemsProcessed(state.iterations() * (int64_t)kPixels);
    state.SetLabel(kCase16Names[c]);
}

// Little CMS first, so that our cases can report the ratio.
BENCHMARK(BM_Lcms8)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ours8)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Lcms16)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ours16Vector)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
