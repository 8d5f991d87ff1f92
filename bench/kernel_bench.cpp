// Kernel only, on tables sampled from Little CMS: our transform kernels as
// the engine calls them, against Little CMS's cmsDoTransform, where our
// table blocks are NOT built by the engine but filled by sampling Little
// CMS's own 16-bit transform of the same profiles at the grid nodes
// (identity input and output curves). Both sides thus convert the same
// colours, and the figures compare the pixel kernels alone, without the
// engine's conversion chains (transform_bench.cpp has those).
//   cmm_applyTransformCached   8-bit  RGB -> CMYK (3-D grid, four outputs)
//                              8-bit  CMYK -> CMYK (4-D grid, four outputs)
//   cmm_applyTransformGeneric  16-bit RGB -> CMYK (3-D grid, four outputs)
// Profiles: sRGB (Little CMS built-in), the FOGRA39L test profile and its
// XYZ-PCS twin, perceptual intent; one thread; the shared 16-megapixel
// random and smooth buffers (images.h). The 8-bit kernel runs two ways:
// with the processor-specific routines ("simd": the feature word of this
// processor) and on its portable path ("portable": every pixel through the
// colour cache under the transform's lock, the cache emptied before each
// run).
//
// Each case times its sides alternately (side_by_side.h), after an output
// check over the whole buffer: our grids have 16 (3-D) and 11 (4-D) nodes
// per axis where Little CMS interpolates in finer tables of its own, so the
// outputs differ by the error of the coarser grid, within the stated codes.
#include "engine/transform/colourcache.h"
#include "engine/transform/kernel16.h"
#include "engine/transform/kernel8.h"
#include "engine/transform/simd.h"
#include "engine/transform/transform.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <string>
#include <vector>

#include "bench/images.h"
#include "bench/side_by_side.h"

namespace {

using bench::kPixels;

// Differences allowed between our outputs and Little CMS's (worst, mean):
// the error of our coarser grids, where single colours land up to about 20
// codes of 255 away while the mean stays near 1.
constexpr bench::Tolerance kAllowed8 = {32, 2};             // 8-bit codes of 255
constexpr bench::Tolerance kAllowed16 = {32 * 257, 2 * 257}; // 16-bit codes of 65535

uint16_t identity12(int i) { return (uint16_t)((i << 4) | (i >> 8)); }

enum Case { Rgb8Random, Rgb8Smooth, Cmyk8Random, Cmyk8Smooth, Rgb16Random, Rgb16Smooth, CaseCount };
const char *kNames[CaseCount] = {"rgb_cmyk8_random",  "rgb_cmyk8_smooth",  "cmyk_cmyk8_random",
                                 "cmyk_cmyk8_smooth", "rgb_cmyk16_random", "rgb_cmyk16_smooth"};

struct Setup {
    cmsHTRANSFORM rgb8Lcms = nullptr, cmyk8Lcms = nullptr, rgb16Lcms = nullptr;
    CMMTransform *rgb8 = nullptr, *cmyk8 = nullptr;
    CMMTransform16 *rgb16 = nullptr;
    bool ok = false;

    Setup()
    {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHPROFILE cmyk = cmsOpenProfileFromFile(bench::fixtureProfile("fogra39l_ql.icc").c_str(), "r");
        cmsHPROFILE cmyk2 = cmsOpenProfileFromFile(bench::fixtureProfile("fogra39l_xyz_ql.icc").c_str(), "r");
        cmsHTRANSFORM cmykSample = nullptr;
        if (srgb && cmyk && cmyk2) {
            rgb8Lcms = cmsCreateTransform(srgb, TYPE_RGB_8, cmyk, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
            cmyk8Lcms = cmsCreateTransform(cmyk, TYPE_CMYK_8, cmyk2, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
            rgb16Lcms = cmsCreateTransform(srgb, TYPE_RGB_16, cmyk, TYPE_CMYK_16, INTENT_PERCEPTUAL, 0);
            cmykSample = cmsCreateTransform(cmyk, TYPE_CMYK_16, cmyk2, TYPE_CMYK_16, INTENT_PERCEPTUAL, 0);
        }
        if (srgb) cmsCloseProfile(srgb);
        if (cmyk) cmsCloseProfile(cmyk);
        if (cmyk2) cmsCloseProfile(cmyk2);
        if (rgb8Lcms && cmyk8Lcms && rgb16Lcms && cmykSample) buildTransforms(rgb16Lcms, cmykSample);
        if (cmykSample) cmsDeleteTransform(cmykSample);
        if (!rgb8 || !cmyk8 || !rgb16) return;
        cmm_initCpuFeatureWord();
        ok = true;
    }
    ~Setup()
    {
        if (rgb8Lcms) cmsDeleteTransform(rgb8Lcms);
        if (cmyk8Lcms) cmsDeleteTransform(cmyk8Lcms);
        if (rgb16Lcms) cmsDeleteTransform(rgb16Lcms);
        cmm_freeTransform(&rgb8);
        cmm_freeTransform(&cmyk8);
        cmm_freeTransform16(&rgb16);
    }

    // Fills our blocks from Little CMS's 16-bit transforms; every block goes
    // into a transform as soon as it is made, so the transforms free them.
    void buildTransforms(cmsHTRANSFORM rgbSample, cmsHTRANSFORM cmykSample)
    {
        CMMTransform *t3 = cmm_newTransform(), *t4 = cmm_newTransform();
        CMMTransform16 *t16 = cmm_newTransform16();
        if (t3) t3->grid3Block = cmm_newGrid3Block();
        if (t4) t4->grid4Block = cmm_newGrid4Block();
        if (t16) t16->grid3Block = cmm_newGrid3Block16();
        if (!t3 || !t4 || !t16 || !t3->grid3Block || !t4->grid4Block || !t16->grid3Block) {
            cmm_freeTransform(&t3);
            cmm_freeTransform(&t4);
            cmm_freeTransform16(&t16);
            return;
        }
        CMMGrid3Block *g3 = t3->grid3Block;
        CMMGrid4Block *g4 = t4->grid4Block;
        CMMGrid3Block16 *g16 = t16->grid3Block;

        // 8-bit and 16-bit 3-D blocks: 16 nodes per axis at k * 4369.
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

        t3->inputChannels = 3;
        t3->outputChannels = 4;
        t4->inputChannels = 4;
        t4->outputChannels = 4;
        t16->inputChannels = 3;
        t16->outputChannels = 4;
        // The colour cache as transform creation sets it up.
        if (cmm_initColorCache(&t3->colorCache, 14, 768) == 0 || cmm_initColorCache(&t4->colorCache, 14, 1024) == 0) {
            cmm_freeTransform(&t3);
            cmm_freeTransform(&t4);
            cmm_freeTransform16(&t16);
            return;
        }
        rgb8 = t3;
        cmyk8 = t4;
        rgb16 = t16;
    }
};

Setup &setup()
{
    static Setup s;
    return s;
}

// The 8-bit kernel: processor routines and portable path beside Little CMS.
void BM_KernelOnly_LcmsTables8(benchmark::State &state)
{
    Setup &s = setup();
    if (!s.ok) {
        state.SkipWithError("profiles or transforms missing");
        return;
    }
    const int c = (int)state.range(0);
    const bool rgb = c <= Rgb8Smooth;
    const std::vector<uint8_t> &src = rgb ? bench::image8(c - Rgb8Random, 3) : bench::image8(c - Cmyk8Random, 4);
    std::vector<uint8_t> &simd = bench::out8(0), &portable = bench::out8(1), &peer = bench::out8(2);
    CMMTransform *t = rgb ? s.rgb8 : s.cmyk8;
    cmsHTRANSFORM lcms = rgb ? s.rgb8Lcms : s.cmyk8Lcms;
    const int saved = cmm_cpuFeatureWord;
    const int features = cmm_cpuFeatures() != 0 ? cmm_cpuFeatures() : CMM_CPU_SSE2;
    auto runSimd = [&] {
        cmm_setCpuFeatureWord(features);
        cmm_applyTransformCached(t, src.data(), simd.data(), (int)kPixels);
        benchmark::DoNotOptimize(simd.data());
    };
    auto runPortable = [&] {
        cmm_setCpuFeatureWord(0);
        cmm_resetColorCache(&t->colorCache);
        cmm_applyTransformCached(t, src.data(), portable.data(), (int)kPixels);
        benchmark::DoNotOptimize(portable.data());
    };
    auto runPeer = [&] {
        cmsDoTransform(lcms, src.data(), peer.data(), (cmsUInt32Number)kPixels);
        benchmark::DoNotOptimize(peer.data());
    };
    const bench::Check &check = bench::checkOnce(std::string("kernel8/") + kNames[c], [&] {
        runSimd();
        runPortable();
        runPeer();
        cmm_setCpuFeatureWord(saved);
        bench::Check a = bench::judge(bench::compare(simd.data(), peer.data(), kPixels * 4), kAllowed8, 4,
                                      "8-bit codes", "simd", "lcms");
        bench::Check b = bench::judge(bench::compare(portable.data(), peer.data(), kPixels * 4), kAllowed8, 4,
                                      "8-bit codes", "portable", "lcms");
        if (!a.ok) return bench::Check{false, "processor routines: " + a.text};
        if (!b.ok) return bench::Check{false, "portable path: " + b.text};
        return bench::Check{true, "simd " + a.text + "; portable " + b.text};
    });
    if (!bench::passes(state, check, kNames[c])) return;
    bench::timeSides(state, {{"simd", false, runSimd}, {"portable", false, runPortable}, {"lcms", true, runPeer}},
                     (double)kPixels);
    cmm_setCpuFeatureWord(saved);
}

// The portable 16-bit kernel beside Little CMS.
void BM_KernelOnly_LcmsTables16(benchmark::State &state)
{
    Setup &s = setup();
    if (!s.ok) {
        state.SkipWithError("profiles or transforms missing");
        return;
    }
    const int c = (int)state.range(0);
    const std::vector<uint16_t> &src = bench::image16(c - Rgb16Random, 3);
    std::vector<uint16_t> &gen = bench::out16(0), &peer = bench::out16(1);
    auto runGeneric = [&] {
        cmm_applyTransformGeneric(s.rgb16, src.data(), gen.data(), (int)kPixels);
        benchmark::DoNotOptimize(gen.data());
    };
    auto runPeer = [&] {
        cmsDoTransform(s.rgb16Lcms, src.data(), peer.data(), (cmsUInt32Number)kPixels);
        benchmark::DoNotOptimize(peer.data());
    };
    const bench::Check &check = bench::checkOnce(std::string("kernel16/") + kNames[c], [&] {
        runGeneric();
        runPeer();
        return bench::judge(bench::compare(gen.data(), peer.data(), kPixels * 4), kAllowed16, 4, "16-bit codes",
                            "generic", "lcms");
    });
    if (!bench::passes(state, check, kNames[c])) return;
    bench::timeSides(state, {{"generic", false, runGeneric}, {"lcms", true, runPeer}}, (double)kPixels);
}

BENCHMARK(BM_KernelOnly_LcmsTables8)
    ->DenseRange(Rgb8Random, Cmyk8Smooth)
    ->Unit(benchmark::kMillisecond)
    ->Apply(bench::paired);
BENCHMARK(BM_KernelOnly_LcmsTables16)
    ->DenseRange(Rgb16Random, Rgb16Smooth)
    ->Unit(benchmark::kMillisecond)
    ->Apply(bench::paired);

} // namespace
