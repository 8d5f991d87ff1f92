// Pixel transforms, ours beside Little CMS's cmsDoTransform on the same
// profiles and the same 16-megapixel buffers (random and smooth), one
// thread each:
//   8-bit  RGB -> CMYK   sRGB (the ghostscript sRGB profile) to the FOGRA39L
//                        test profile: our 3-D grid kernel
//   8-bit  CMYK -> CMYK  the FOGRA39L test profile to its XYZ-PCS twin: our
//                        4-D grid kernel
//   16-bit RGB -> CMYK   as the 8-bit pair, through our vector kernel (pixels
//                        of four 16-bit values, in place: each run first
//                        copies the source into the working buffer, and the
//                        copy is timed with it) and through our generic
//                        kernel (cmm_applyTransformGeneric), both reading
//                        the same 16-bit block
// Our blocks are sampled from the engine's own conversion chains of the same
// profiles (perceptual intent), as transform creation does; both sides read
// sRGB from the same profile file. Little CMS builds its transforms with its
// default optimisation.
//
// Each case times all its sides alternately (side_by_side.h); before that,
// every side converts the whole buffer once and our outputs must come
// within the stated codes of Little CMS's (below): two engines, two
// samplings of the same tables, so a few codes apart is expected, a channel
// mix-up or a wrong table is not.
#include "engine/conversions/chain.h"
#include "engine/icc/icc.h"
#include "engine/transform/chaintables.h"
#include "engine/transform/kernel16.h"
#include "engine/transform/simd.h"
#include "engine/transform/transform.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/images.h"
#include "bench/side_by_side.h"

namespace {

using bench::kPixels;

const char *kSrgbPath = "/usr/share/color/icc/ghostscript/srgb.icc";

// Differences allowed between our outputs and Little CMS's (worst, mean).
// The PCS-to-CMYK table of the FOGRA39L profile has 9 nodes per axis and is
// steep in the dark; Little CMS's transform interpolates it differently from
// a plain evaluation of the tag (ours matches that), which moves single dark
// colours by up to about 50 codes while the mean stays near 2.
constexpr bench::Tolerance kAllowed8 = {56, 4};             // 8-bit codes of 255
constexpr bench::Tolerance kAllowed16 = {56 * 257, 4 * 257}; // 16-bit codes of 65535

// A chain of two profiles at the perceptual intent, no options.
ICCMultiConversion *perceptualChain(ICCProfile *a, ICCProfile *b)
{
    ICCProfile *list[2] = {a, b};
    ICCIntentPair pairs[1] = {{0, 0}};
    uint32_t options[1] = {0};
    return icc_createMultiConversion(list, 2, pairs, options);
}

struct Setup {
    cmsHTRANSFORM rgbCmyk8 = nullptr, cmykCmyk8 = nullptr, rgbCmyk16 = nullptr;
    CMMGrid3Block *grid3 = nullptr;
    CMMGrid4Block *grid4 = nullptr;
    CMMTransform16 *rgb16 = nullptr; // owns the 16-bit 3-D block
    bool ok = false;

    Setup()
    {
        cmsHPROFILE srgb = cmsOpenProfileFromFile(kSrgbPath, "r");
        cmsHPROFILE cmyk = cmsOpenProfileFromFile(bench::fixtureProfile("fogra39l_ql.icc").c_str(), "r");
        cmsHPROFILE cmyk2 = cmsOpenProfileFromFile(bench::fixtureProfile("fogra39l_xyz_ql.icc").c_str(), "r");
        if (srgb && cmyk && cmyk2) {
            rgbCmyk8 = cmsCreateTransform(srgb, TYPE_RGB_8, cmyk, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
            cmykCmyk8 = cmsCreateTransform(cmyk, TYPE_CMYK_8, cmyk2, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
            rgbCmyk16 = cmsCreateTransform(srgb, TYPE_RGB_16, cmyk, TYPE_CMYK_16, INTENT_PERCEPTUAL, 0);
        }
        if (srgb) cmsCloseProfile(srgb);
        if (cmyk) cmsCloseProfile(cmyk);
        if (cmyk2) cmsCloseProfile(cmyk2);
        if (!rgbCmyk8 || !cmykCmyk8 || !rgbCmyk16) return;

        // Our blocks: the engine's chains of the same profiles sampled into
        // the 8-bit 3-D and 4-D blocks and the 16-bit 3-D block.
        ICCProfile *ourRgb = ICC_Open(kSrgbPath);
        ICCProfile *ourCmyk = ICC_Open(bench::fixtureProfile("fogra39l_ql.icc").c_str());
        ICCProfile *ourCmyk2 = ICC_Open(bench::fixtureProfile("fogra39l_xyz_ql.icc").c_str());
        ICCMultiConversion *rgbChain = ourRgb && ourCmyk ? perceptualChain(ourRgb, ourCmyk) : nullptr;
        ICCMultiConversion *cmykChain = ourCmyk && ourCmyk2 ? perceptualChain(ourCmyk, ourCmyk2) : nullptr;
        grid3 = cmm_newGrid3Block();
        grid4 = cmm_newGrid4Block();
        rgb16 = cmm_newTransform16();
        CMMGrid3Block16 *grid16 = cmm_newGrid3Block16();
        if (rgb16) {
            rgb16->inputChannels = 3;
            rgb16->outputChannels = 4;
            rgb16->grid3Block = grid16;
        } else {
            free(grid16);
        }
        bool built = grid3 && grid4 && rgb16 && grid16 && icc_buildGrid3Tables(rgbChain, grid3) == 0 &&
                     icc_buildGrid3Tables16(rgbChain, grid16) == 0 && icc_buildGrid4Tables(cmykChain, grid4) == 0;
        icc_freeMultiConversion(&rgbChain);
        icc_freeMultiConversion(&cmykChain);
        ICC_Close(&ourRgb);
        ICC_Close(&ourCmyk);
        ICC_Close(&ourCmyk2);
        if (!built) return;
        cmm_buildGrid3Index(grid3);
        cmm_buildGrid3Index16(grid16);
        cmm_buildGrid4Index(grid4);
        cmm_initCpuFeatureWord();
        ok = true;
    }
    ~Setup()
    {
        if (rgbCmyk8) cmsDeleteTransform(rgbCmyk8);
        if (cmykCmyk8) cmsDeleteTransform(cmykCmyk8);
        if (rgbCmyk16) cmsDeleteTransform(rgbCmyk16);
        free(grid3);
        free(grid4);
        cmm_freeTransform16(&rgb16);
    }
};

Setup &setup()
{
    static Setup s;
    return s;
}

enum Case { RgbRandom, RgbSmooth, CmykRandom, CmykSmooth };
const char *kCaseNames[] = {"rgb_cmyk_random", "rgb_cmyk_smooth", "cmyk_cmyk_random", "cmyk_cmyk_smooth"};

void BM_Transform8(benchmark::State &state)
{
    Setup &s = setup();
    if (!s.ok) {
        state.SkipWithError("profiles or transforms missing");
        return;
    }
    const int c = (int)state.range(0);
    const bool rgb = c <= RgbSmooth;
    bench::Images &im = bench::images();
    const std::vector<uint8_t> &src = rgb ? im.rgb8[c - RgbRandom] : im.cmyk8[c - CmykRandom];
    std::vector<uint8_t> &ours = im.out8[0], &peer = im.out8[1];
    cmsHTRANSFORM t = rgb ? s.rgbCmyk8 : s.cmykCmyk8;
    auto runOurs = [&] {
        if (rgb)
            cmm_convert3to4Bytes((int)kPixels, src.data() + kPixels * 3, ours.data() + kPixels * 4, s.grid3->grid,
                                 s.grid3->indexTables, s.grid3->fractionTables, s.grid3->outputTables);
        else
            cmm_convert4Bytes((int)kPixels, src.data(), ours.data(), s.grid4->grid, s.grid4->indexTables,
                              s.grid4->fractionTables, s.grid4->outputTables);
        benchmark::DoNotOptimize(ours.data());
    };
    auto runPeer = [&] {
        cmsDoTransform(t, src.data(), peer.data(), (cmsUInt32Number)kPixels);
        benchmark::DoNotOptimize(peer.data());
    };
    const bench::Check &check = bench::checkOnce(std::string("transform8/") + kCaseNames[c], [&] {
        runOurs();
        runPeer();
        return bench::judge(bench::compare(ours.data(), peer.data(), kPixels * 4), kAllowed8, 4, "8-bit codes");
    });
    if (!bench::passes(state, check, kCaseNames[c])) return;
    bench::timeSides(state, {{"ours", false, runOurs}, {"lcms", true, runPeer}}, (double)kPixels);
}

const char *kCase16Names[] = {"rgb_cmyk16_random", "rgb_cmyk16_smooth"};

void BM_Transform16(benchmark::State &state)
{
    Setup &s = setup();
    if (!s.ok) {
        state.SkipWithError("profiles or transforms missing");
        return;
    }
    const int c = (int)state.range(0);
    bench::Images &im = bench::images();
    const std::vector<uint16_t> &src = im.rgb16[c];
    std::vector<uint16_t> &vec = im.out16[0], &gen = im.out16[1], &peer = im.out16[2];
    const CMMGrid3Block16 *b = s.rgb16->grid3Block;
    const int features = cmm_cpuFeatureWord;
    auto runVector = [&] {
        uint16_t *buf = vec.data();
        const uint16_t *in = src.data();
        for (size_t i = 0; i < kPixels; i++) {
            buf[4 * i] = in[3 * i];
            buf[4 * i + 1] = in[3 * i + 1];
            buf[4 * i + 2] = in[3 * i + 2];
        }
        cmm_convert3to4Pixels16((int)kPixels, buf, 8, b->halvedGrid, b->packedTables, b->fineOutputTables16,
                                features);
        benchmark::DoNotOptimize(buf);
    };
    auto runGeneric = [&] {
        cmm_applyTransformGeneric(s.rgb16, src.data(), gen.data(), (int)kPixels);
        benchmark::DoNotOptimize(gen.data());
    };
    auto runPeer = [&] {
        cmsDoTransform(s.rgbCmyk16, src.data(), peer.data(), (cmsUInt32Number)kPixels);
        benchmark::DoNotOptimize(peer.data());
    };
    const bench::Check &check = bench::checkOnce(std::string("transform16/") + kCase16Names[c], [&] {
        runVector();
        runGeneric();
        runPeer();
        bench::Check v = bench::judge(bench::compare(vec.data(), peer.data(), kPixels * 4), kAllowed16, 4,
                                      "16-bit codes", "vector", "lcms");
        bench::Check g = bench::judge(bench::compare(gen.data(), peer.data(), kPixels * 4), kAllowed16, 4,
                                      "16-bit codes", "generic", "lcms");
        if (!v.ok) return bench::Check{false, "vector kernel: " + v.text};
        if (!g.ok) return bench::Check{false, "generic kernel: " + g.text};
        return bench::Check{true, "vector " + v.text + "; generic " + g.text};
    });
    if (!bench::passes(state, check, kCase16Names[c])) return;
    bench::timeSides(state, {{"vector", false, runVector}, {"generic", false, runGeneric}, {"lcms", true, runPeer}},
                     (double)kPixels);
}

BENCHMARK(BM_Transform8)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Apply(bench::paired);
BENCHMARK(BM_Transform16)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Apply(bench::paired);

} // namespace
