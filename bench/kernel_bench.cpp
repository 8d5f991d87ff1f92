// The transform kernels as the engine calls them, against Little CMS:
//   cmm_applyTransformCached   8-bit  RGB -> CMYK (3-D grid, four outputs)
//                              8-bit  CMYK -> CMYK (4-D grid, four outputs)
//   cmm_applyTransformGeneric  16-bit RGB -> CMYK (3-D grid, four outputs)
// and cmsDoTransform on the same profiles (sRGB, Little CMS built-in; the
// FOGRA39L test profile; its XYZ-PCS twin), one thread each, on the same
// 16-megapixel buffers: random pixels, and a smooth image-like buffer.
// The "vs_lcms" counter of our cases is our pixel rate over Little CMS's
// rate on the same buffer (measured by the Little CMS case just before).
// The 8-bit kernel runs twice: with the processor-specific routines
// (feature word of this processor) and on its portable path, where every
// pixel goes through the colour cache under the transform's lock.
//
// Until transform creation samples the engine's own conversion chains into
// the table blocks, the blocks here are filled by sampling Little CMS's own
// 16-bit transform at the grid nodes (identity input and output curves), so
// both sides convert the same colours.
#include "engine/transform/kernel16.h"
#include "engine/transform/kernel8.h"
#include "engine/transform/simd.h"
#include "engine/transform/transform.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <time.h>
#include <cmath>
#include <map>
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

uint16_t identity12(int i) { return (uint16_t)((i << 4) | (i >> 8)); }

enum Case { Rgb8Random, Rgb8Smooth, Cmyk8Random, Cmyk8Smooth, Rgb16Random, Rgb16Smooth, CaseCount };
const char *kNames[CaseCount] = {"rgb_cmyk8_random",  "rgb_cmyk8_smooth",   "cmyk_cmyk8_random",
                                 "cmyk_cmyk8_smooth", "rgb_cmyk16_random", "rgb_cmyk16_smooth"};

struct Setup {
    cmsHTRANSFORM lcms[CaseCount] = {};
    CMMTransform *rgb8 = nullptr, *cmyk8 = nullptr;
    CMMTransform16 *rgb16 = nullptr;
    std::vector<uint8_t> src8[4];
    std::vector<uint16_t> src16[2];
    std::map<std::string, double> lcmsRate;
    bool ok = false;

    Setup() {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHPROFILE cmyk = cmsOpenProfileFromFile(profilePath("fogra39l_ql.icc").c_str(), "r");
        cmsHPROFILE cmyk2 = cmsOpenProfileFromFile(profilePath("fogra39l_xyz_ql.icc").c_str(), "r");
        if (!srgb || !cmyk || !cmyk2) return;
        cmsHTRANSFORM rgb8 = cmsCreateTransform(srgb, TYPE_RGB_8, cmyk, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
        cmsHTRANSFORM cmyk8 = cmsCreateTransform(cmyk, TYPE_CMYK_8, cmyk2, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
        cmsHTRANSFORM rgbSample = cmsCreateTransform(srgb, TYPE_RGB_16, cmyk, TYPE_CMYK_16, INTENT_PERCEPTUAL, 0);
        cmsHTRANSFORM cmykSample = cmsCreateTransform(cmyk, TYPE_CMYK_16, cmyk2, TYPE_CMYK_16, INTENT_PERCEPTUAL, 0);
        cmsCloseProfile(srgb);
        cmsCloseProfile(cmyk);
        cmsCloseProfile(cmyk2);
        lcms[Rgb8Random] = lcms[Rgb8Smooth] = rgb8;
        lcms[Cmyk8Random] = lcms[Cmyk8Smooth] = cmyk8;
        lcms[Rgb16Random] = lcms[Rgb16Smooth] = rgbSample;
        if (!rgb8 || !cmyk8 || !rgbSample || !cmykSample) return;
        buildTransforms(rgbSample, cmykSample);
        cmsDeleteTransform(cmykSample);
        if (!this->rgb8 || !this->cmyk8 || !rgb16) return;
        buildBuffers();
        cmm_initCpuFeatureWord();
        ok = true;
    }

    void buildTransforms(cmsHTRANSFORM rgbSample, cmsHTRANSFORM cmykSample) {
        // 8-bit and 16-bit 3-D blocks: 16 nodes per axis at k * 4369.
        CMMGrid3Block *g3 = cmm_newGrid3Block();
        CMMGrid3Block16 *g16 = cmm_newGrid3Block16();
        CMMGrid4Block *g4 = cmm_newGrid4Block();
        if (!g3 || !g16 || !g4) return;
        for (int k = 0; k < 16; k++)
            for (int j = 0; j < 16; j++)
                for (int i = 0; i < 16; i++) {
                    uint16_t in[3] = {(uint16_t)(i * 4369), (uint16_t)(j * 4369), (uint16_t)(k * 4369)}, out[4];
                    cmsDoTransform(rgbSample, in, out, 1);
                    for (int o = 0; o < 4; o++) {
                        g3->grid[i * 4 + j * 64 + k * 1024 + o] = (uint8_t)((out[o] + 128) / 257);
                        g16->grid[i * 4 + j * 64 + k * 1024 + o] = out[o];
                    }
                }
        for (int c = 0; c < 4; c++) {
            for (int v = 0; v < 256; v++) {
                if (c < 3) g3->inputCurves[c][v] = (uint16_t)(v * 257);
                g3->outputTables[c][v] = (uint8_t)v;
            }
            for (int i = 0; i < 4096; i++) {
                if (c < 3) g16->inputCurves[c][i] = identity12(i);
                g16->outputCurves[c][i] = identity12(i);
            }
        }
        cmm_buildGrid3Index(g3);
        cmm_buildGrid3Index16(g16);

        // 8-bit 4-D block: 11 nodes per axis at (65535 k + 5) / 10.
        for (int n = 0; n < 11 * 11 * 11 * 11; n++) {
            int q[4] = {n % 11, n / 11 % 11, n / 121 % 11, n / 1331};
            uint16_t in[4], out[4];
            for (int c = 0; c < 4; c++) in[c] = (uint16_t)((65535 * q[c] + 5) / 10);
            cmsDoTransform(cmykSample, in, out, 1);
            for (int o = 0; o < 4; o++)
                g4->grid[q[0] * 4 + q[1] * 44 + q[2] * 484 + q[3] * 5324 + o] = (uint8_t)((out[o] + 128) / 257);
        }
        for (int c = 0; c < 4; c++)
            for (int v = 0; v < 256; v++) {
                g4->inputCurves[c][v] = (uint16_t)(v * 257);
                g4->outputTables[c][v] = (uint8_t)v;
            }
        cmm_buildGrid4Index(g4);

        rgb8 = cmm_newTransform();
        cmyk8 = cmm_newTransform();
        rgb16 = cmm_newTransform16();
        if (!rgb8 || !cmyk8 || !rgb16) return;
        rgb8->inputChannels = 3;
        rgb8->outputChannels = 4;
        rgb8->grid3Block = g3;
        cmyk8->inputChannels = 4;
        cmyk8->outputChannels = 4;
        cmyk8->grid4Block = g4;
        rgb16->inputChannels = 3;
        rgb16->outputChannels = 4;
        rgb16->grid3Block = g16;
        // The colour cache as transform creation sets it up.
        cmm_initColorCache(&rgb8->colorCache, 14, 768);
        cmm_initColorCache(&cmyk8->colorCache, 14, 1024);
    }

    void buildBuffers() {
        std::mt19937_64 rng(2024);
        src8[Rgb8Random].resize(kPixels * 3);
        src8[Cmyk8Random].resize(kPixels * 4);
        src16[0].resize(kPixels * 3);
        for (auto &b : src8[Rgb8Random]) b = (uint8_t)rng();
        for (auto &b : src8[Cmyk8Random]) b = (uint8_t)rng();
        for (auto &w : src16[0]) w = (uint16_t)rng();
        // Smooth: slow gradients with gentle waves, where neighbouring pixels
        // are often equal or repeat colours, as in photographs.
        src8[Rgb8Smooth].resize(kPixels * 3);
        src8[Cmyk8Smooth].resize(kPixels * 4);
        src16[1].resize(kPixels * 3);
        auto clamp = [](double v, double hi) { return v < 0 ? 0 : v > hi ? hi : v; };
        for (int y = 0; y < kSide; y++)
            for (int x = 0; x < kSide; x++) {
                size_t p = (size_t)y * kSide + x;
                double w = 24.0 * std::sin(x / 300.0) * std::cos(y / 410.0);
                double rgb[3] = {clamp(x / 16.0 + w, 255), clamp(y / 16.0 - w, 255), clamp((x + y) / 32.0 + w / 2, 255)};
                for (int c = 0; c < 3; c++) {
                    src8[Rgb8Smooth][p * 3 + c] = (uint8_t)rgb[c];
                    src8[Cmyk8Smooth][p * 4 + c] = (uint8_t)(255 - (uint8_t)rgb[c]);
                    src16[1][p * 3 + c] = (uint16_t)(rgb[c] * 257.0);
                }
                src8[Cmyk8Smooth][p * 4 + 3] = (uint8_t)clamp(std::min(255 - rgb[0], std::min(255 - rgb[1], 255 - rgb[2])) * 0.6, 255);
            }
    }
};

Setup &setup() {
    static Setup s;
    return s;
}

// Seconds of processor time used by this thread: the ratio stays fair when
// other work shares the machine.
double threadSeconds() {
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Runs `convert` over the whole buffer per iteration and reports pixels per
// second; returns the measured rate (pixels per second of processor time).
template <class F>
double run(benchmark::State &state, F convert) {
    const double start = threadSeconds();
    int64_t runs = 0;
    for (auto _ : state) {
        convert();
        runs++;
    }
    const double secs = threadSeconds() - start;
    state.SetItemsProcessed(state.iterations() * (int64_t)kPixels);
    return secs > 0 ? runs * (double)kPixels / secs : 0.0;
}

void BM_KernelLcms(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok) {
        state.SkipWithError("profiles or transforms missing");
        return;
    }
    const int c = (int)state.range(0);
    state.SetLabel(kNames[c]);
    if (c >= Rgb16Random) {
        const std::vector<uint16_t> &src = s.src16[c - Rgb16Random];
        std::vector<uint16_t> dst(kPixels * 4);
        s.lcmsRate[kNames[c]] = run(state, [&] {
            cmsDoTransform(s.lcms[c], src.data(), dst.data(), (cmsUInt32Number)kPixels);
            benchmark::DoNotOptimize(dst.data());
        });
    } else {
        const std::vector<uint8_t> &src = s.src8[c];
        std::vector<uint8_t> dst(kPixels * 4);
        s.lcmsRate[kNames[c]] = run(state, [&] {
            cmsDoTransform(s.lcms[c], src.data(), dst.data(), (cmsUInt32Number)kPixels);
            benchmark::DoNotOptimize(dst.data());
        });
    }
}

void ratio(benchmark::State &state, Setup &s, int c, double rate) {
    auto it = s.lcmsRate.find(kNames[c]);
    if (it != s.lcmsRate.end() && it->second > 0) state.counters["vs_lcms"] = rate / it->second;
}

// range(1): 1 = processor routines on, 0 = the portable cached path.
void BM_KernelOurs8(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok) {
        state.SkipWithError("profiles or transforms missing");
        return;
    }
    const int c = (int)state.range(0);
    const bool routines = state.range(1) != 0;
    state.SetLabel(std::string(kNames[c]) + (routines ? " processor routines" : " portable, cached"));
    const int saved = cmm_cpuFeatureWord;
    cmm_setCpuFeatureWord(routines ? (cmm_cpuFeatures() != 0 ? cmm_cpuFeatures() : CMM_CPU_SSE2) : 0);
    CMMTransform *t = c <= Rgb8Smooth ? s.rgb8 : s.cmyk8;
    cmm_resetColorCache(&t->colorCache);
    const std::vector<uint8_t> &src = s.src8[c];
    std::vector<uint8_t> dst(kPixels * 4);
    double rate = run(state, [&] {
        cmm_applyTransformCached(t, src.data(), dst.data(), (int)kPixels);
        benchmark::DoNotOptimize(dst.data());
    });
    cmm_setCpuFeatureWord(saved);
    ratio(state, s, c, rate);
}

void BM_KernelOurs16(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok) {
        state.SkipWithError("profiles or transforms missing");
        return;
    }
    const int c = (int)state.range(0);
    state.SetLabel(kNames[c]);
    const std::vector<uint16_t> &src = s.src16[c - Rgb16Random];
    std::vector<uint16_t> dst(kPixels * 4);
    double rate = run(state, [&] {
        cmm_applyTransformGeneric(s.rgb16, src.data(), dst.data(), (int)kPixels);
        benchmark::DoNotOptimize(dst.data());
    });
    ratio(state, s, c, rate);
}

// Each of our cases follows the Little CMS case of the same buffer.
void registerAll() {
    for (int c = 0; c < CaseCount; c++) {
        benchmark::RegisterBenchmark("BM_KernelLcms", BM_KernelLcms)->Arg(c)->Unit(benchmark::kMillisecond);
        if (c < Rgb16Random)
            benchmark::RegisterBenchmark("BM_KernelOurs8", BM_KernelOurs8)
                ->Args({c, 1})
                ->Args({c, 0})
                ->Unit(benchmark::kMillisecond);
        else
            benchmark::RegisterBenchmark("BM_KernelOurs16", BM_KernelOurs16)->Arg(c)->Unit(benchmark::kMillisecond);
    }
}

const bool kRegistered = (registerAll(), true);

} // namespace
