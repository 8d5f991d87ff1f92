// Making transforms through the call interface, ours beside Little CMS on
// the same profiles, one thread each (applying them: transform_bench.cpp):
//   create    making a transform and releasing it again, the profile
//             handles kept open (both engines keep the tags they have read):
//             the 8-bit pair transforms sRGB -> default CMYK (3-D grid) and
//             sRGB -> Adobe RGB (matrix/TRC) with CMM_CreateTransform, the
//             16-bit list transform sRGB -> default CMYK with
//             CMM_CreateMultiProfileTransform16; the peer is
//             cmsCreateTransform with the matching formats.
//   proof     CMM_CreateProofTransform of the default CMYK profile printed
//             on the FOGRA39L test profile, with a cache folder: "cold"
//             deletes the cache file first, so the table is built and
//             written; "warm" reads the file the previous run left. The peer
//             is Little CMS's CMYK -> CMYK transform of the same pair (it
//             computes no gamut-mapped simulation table, so it is a measure
//             of scale rather than of like for like).
//
// Each case times all its sides alternately (side_by_side.h) after checking
// once that they give the same answer within the stated codes.
#include "engine/api/cmm.h"
#include "engine/transform/kernel8.h"
#include "engine/transform/proofcache.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/colour_check.h"
#include "bench/images.h"
#include "bench/side_by_side.h"

namespace {

const char *kSrgbPath = "/usr/share/color/icc/ghostscript/srgb.icc";
const char *kCmykPath = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char *kAdobePath = "/usr/share/color/icc/ghostscript/a98.icc";
const int kIntent = 1;

// Differences allowed between our outputs and Little CMS's (worst, mean).
// CMYK outputs are compared as colours: both taken to Lab through the
// destination profile (Little CMS, relative colorimetric), in CIE76 dE, as
// different separations can print the same colour. The two engines sample
// the tables on different grids, interpolate differently and bring colours
// outside the destination gamut into range differently, which moves single
// colours by a few dE while the mean stays well below 1.
constexpr bench::Tolerance kAllowedCmyk = {12, 1};
// RGB outputs of the matrix/TRC pair, in 8-bit codes: its output tables are
// indexed by a 12-bit linear value, whose first steps near black are
// several codes of a gamma-encoded output apart.
constexpr bench::Tolerance kAllowedShaper = {8, 0.5};
// The simulation table maps the press gamut onto the proofer's and smooths
// it, where Little CMS converts colorimetrically: the same look, not the
// same numbers, so only the mean is held tight.
constexpr bench::Tolerance kAllowedProof = {20, 4};

// Pixels of the output checks of the creation cases.
const int kCheckPixels = 1 << 16;

struct Profiles {
    ICCProfile *srgb = nullptr, *cmyk = nullptr, *adobe = nullptr, *proofer = nullptr;
    cmsHPROFILE lSrgb = nullptr, lCmyk = nullptr, lAdobe = nullptr, lProofer = nullptr;
    std::string cacheFolder;
    bool ok = false;

    Profiles()
    {
        const std::string prooferPath = bench::fixtureProfile("fogra39l_ql.icc");
        srgb = CMM_OpenProfile(kSrgbPath);
        cmyk = CMM_OpenProfile(kCmykPath);
        adobe = CMM_OpenProfile(kAdobePath);
        proofer = CMM_OpenProfile(prooferPath.c_str());
        lSrgb = cmsOpenProfileFromFile(kSrgbPath, "r");
        lCmyk = cmsOpenProfileFromFile(kCmykPath, "r");
        lAdobe = cmsOpenProfileFromFile(kAdobePath, "r");
        lProofer = cmsOpenProfileFromFile(prooferPath.c_str(), "r");
        cacheFolder = (std::filesystem::temp_directory_path() /
                       ("quillar_bench_proof_" + std::to_string((long)getpid())))
                          .string();
        std::filesystem::create_directories(cacheFolder);
        ok = srgb && cmyk && adobe && proofer && lSrgb && lCmyk && lAdobe && lProofer;
    }
    ~Profiles()
    {
        CMM_CloseProfile(&srgb);
        CMM_CloseProfile(&cmyk);
        CMM_CloseProfile(&adobe);
        CMM_CloseProfile(&proofer);
        for (cmsHPROFILE p : {lSrgb, lCmyk, lAdobe, lProofer})
            if (p)
                cmsCloseProfile(p);
        CMM_SetProofCacheFolder("");
        std::error_code ec;
        std::filesystem::remove_all(cacheFolder, ec);
    }
};

Profiles &profiles()
{
    static Profiles p;
    return p;
}

CMMTransform16 *rgbToCmyk16(ICCProfile *rgb, ICCProfile *cmyk)
{
    ICCProfile *list[2] = {rgb, cmyk};
    const int32_t intents[2] = {kIntent, kIntent};
    const uint32_t options[1] = {0};
    return CMM_CreateMultiProfileTransform16(list, 2, intents, options);
}

// ---------------------------------------------------------------------------
// create

// The "fresh" cases open both profiles from their file images for every
// creation and close them afterwards, so that no tag read by an earlier
// creation is reused (on either side).
enum CreateCase { Pair8Grid, Pair8Shaper, List16, Pair8GridFresh, List16Fresh };
const char *kCreateNames[] = {"pair8_rgb_cmyk", "pair8_rgb_rgb_shaper", "list16_rgb_cmyk",
                              "pair8_rgb_cmyk_fresh", "list16_rgb_cmyk_fresh"};

std::vector<uint8_t> fileBytes(const char *path)
{
    std::vector<uint8_t> bytes;
    if (FILE *f = fopen(path, "rb")) {
        uint8_t chunk[65536];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        fclose(f);
    }
    return bytes;
}

// Random pixels of the output checks: RGB bytes and RGB 16-bit values.
const std::vector<uint8_t> &checkRgb8()
{
    static std::vector<uint8_t> v = [] {
        std::mt19937 gen(5);
        std::vector<uint8_t> x((size_t)kCheckPixels * 3);
        for (auto &b : x)
            b = (uint8_t)gen();
        return x;
    }();
    return v;
}

void BM_CreateTransform(benchmark::State &state)
{
    Profiles &p = profiles();
    if (!p.ok) {
        state.SkipWithError("profiles missing");
        return;
    }
    const int c = (int)state.range(0);
    const bool fresh = c == Pair8GridFresh || c == List16Fresh;
    const bool sixteen = c == List16 || c == List16Fresh;
    static const std::vector<uint8_t> srgbImage = fileBytes(kSrgbPath), cmykImage = fileBytes(kCmykPath);
    ICCProfile *dst = c == Pair8Shaper ? p.adobe : p.cmyk;
    cmsHPROFILE lDst = c == Pair8Shaper ? p.lAdobe : p.lCmyk;
    const int outs = c == Pair8Shaper ? 3 : 4;
    const cmsUInt32Number inFormat = sixteen ? TYPE_RGB_16 : TYPE_RGB_8;
    const cmsUInt32Number outFormat =
        sixteen ? TYPE_CMYK_16 : (c == Pair8Shaper ? TYPE_RGB_8 : TYPE_CMYK_8);
    bool failed = false;
    auto runOurs = [&] {
        ICCProfile *a = fresh ? CMM_OpenProfileFromMemorySized(srgbImage.data(), (uint32_t)srgbImage.size())
                              : p.srgb;
        ICCProfile *b = fresh ? CMM_OpenProfileFromMemorySized(cmykImage.data(), (uint32_t)cmykImage.size())
                              : dst;
        if (sixteen) {
            CMMTransform16 *t = rgbToCmyk16(a, b);
            failed |= t == nullptr;
            cmm_freeTransform16(&t);
        } else {
            CMMTransform *t = CMM_CreateTransform(a, b, kIntent);
            failed |= t == nullptr;
            cmm_freeTransform(&t);
        }
        if (fresh) {
            CMM_CloseProfile(&a);
            CMM_CloseProfile(&b);
        }
    };
    auto runPeer = [&] {
        cmsHPROFILE a = fresh ? cmsOpenProfileFromMem(srgbImage.data(), (cmsUInt32Number)srgbImage.size()) : p.lSrgb;
        cmsHPROFILE b = fresh ? cmsOpenProfileFromMem(cmykImage.data(), (cmsUInt32Number)cmykImage.size()) : lDst;
        cmsHTRANSFORM t = cmsCreateTransform(a, inFormat, b, outFormat, kIntent, 0);
        failed |= t == nullptr;
        if (t)
            cmsDeleteTransform(t);
        if (fresh) {
            cmsCloseProfile(a);
            cmsCloseProfile(b);
        }
    };
    const bench::Check &check = bench::checkOnce(std::string("create/") + kCreateNames[c], [&] {
        cmsHTRANSFORM lt = cmsCreateTransform(p.lSrgb, inFormat, lDst, outFormat, kIntent, 0);
        if (lt == nullptr)
            return bench::Check{false, "Little CMS transform missing"};
        const std::vector<uint8_t> &rgb = checkRgb8();
        bench::Check r;
        if (sixteen) {
            std::vector<uint16_t> in(rgb.size()), ours((size_t)kCheckPixels * 4), peer(ours.size());
            for (size_t i = 0; i < rgb.size(); i++)
                in[i] = (uint16_t)(rgb[i] * 257 + (i % 7) * 31);
            CMMTransform16 *t = rgbToCmyk16(p.srgb, p.cmyk);
            const bool applied = t && CMM_ApplyTransform(t, in.data(), ours.data(), kCheckPixels, 0, 0) == 0;
            cmm_freeTransform16(&t);
            cmsDoTransform(lt, in.data(), peer.data(), kCheckPixels);
            r = applied ? bench::judge(bench::colourDifference(p.lCmyk, TYPE_CMYK_16, ours.data(), peer.data(),
                                                        kCheckPixels),
                                       kAllowedCmyk, 1, "dE")
                        : bench::Check{false, "our transform failed"};
        } else {
            std::vector<uint8_t> ours((size_t)kCheckPixels * outs), peer(ours.size());
            CMMTransform *t = CMM_CreateTransform(p.srgb, dst, kIntent);
            const bool applied = t && cmm_applyTransformCached(t, rgb.data(), ours.data(), kCheckPixels) == 0;
            const bool shaper = t && t->matrixBlock != nullptr;
            cmm_freeTransform(&t);
            cmsDoTransform(lt, rgb.data(), peer.data(), kCheckPixels);
            if (!applied)
                r = bench::Check{false, "our transform failed"};
            else if (c == Pair8Shaper && !shaper)
                r = bench::Check{false, "the matrix/TRC pair did not give the matrix/TRC block"};
            else if (c == Pair8Shaper)
                r = bench::judge(bench::compare(ours.data(), peer.data(), ours.size()), kAllowedShaper, outs,
                                 "8-bit codes");
            else
                r = bench::judge(bench::colourDifference(p.lCmyk, TYPE_CMYK_8, ours.data(), peer.data(), kCheckPixels),
                                 kAllowedCmyk, 1, "dE");
        }
        cmsDeleteTransform(lt);
        return r;
    });
    if (!bench::passes(state, check, kCreateNames[c]))
        return;
    bench::timeSides(state, {{"ours", false, runOurs}, {"lcms", true, runPeer}}, 1.0);
    if (failed)
        state.SkipWithError("a creation failed while timed");
}

// ---------------------------------------------------------------------------
// proof

void BM_CreateProofTransform(benchmark::State &state)
{
    Profiles &p = profiles();
    if (!p.ok || CMM_SetProofCacheFolder(p.cacheFolder.c_str()) != 0) {
        state.SkipWithError("profiles or cache folder missing");
        return;
    }
    char key[CMM_PROOF_KEY_SIZE];
    if (cmm_makeProofCacheKey(p.cmyk, p.proofer, key) == nullptr) {
        state.SkipWithError("no cache key");
        return;
    }
    const std::string file = p.cacheFolder + "/" + key + std::to_string(kIntent) + ".fsg";
    bool failed = false;
    auto create = [&] {
        CMMTransform *t = CMM_CreateProofTransform(p.cmyk, p.proofer, kIntent);
        failed |= t == nullptr;
        cmm_freeTransform(&t);
    };
    auto runCold = [&] {
        std::error_code ec;
        std::filesystem::remove(file, ec);
        create();
    };
    auto runWarm = [&] { create(); };
    auto runPeer = [&] {
        cmsHTRANSFORM t = cmsCreateTransform(p.lCmyk, TYPE_CMYK_8, p.lProofer, TYPE_CMYK_8, kIntent, 0);
        failed |= t == nullptr;
        if (t)
            cmsDeleteTransform(t);
    };
    const bench::Check &check = bench::checkOnce("proof", [&] {
        std::mt19937 gen(9);
        std::vector<uint8_t> in((size_t)kCheckPixels * 4), cold(in.size()), warm(in.size()), peer(in.size());
        for (auto &b : in)
            b = (uint8_t)gen();
        std::error_code ec;
        std::filesystem::remove(file, ec);
        CMMTransform *a = CMM_CreateProofTransform(p.cmyk, p.proofer, kIntent);
        CMMTransform *b = CMM_CreateProofTransform(p.cmyk, p.proofer, kIntent);
        const bool applied = a && b && cmm_applyTransformCached(a, in.data(), cold.data(), kCheckPixels) == 0 &&
                             cmm_applyTransformCached(b, in.data(), warm.data(), kCheckPixels) == 0;
        cmm_freeTransform(&a);
        cmm_freeTransform(&b);
        cmsHTRANSFORM lt = cmsCreateTransform(p.lCmyk, TYPE_CMYK_8, p.lProofer, TYPE_CMYK_8, kIntent, 0);
        if (lt == nullptr || !applied) {
            if (lt)
                cmsDeleteTransform(lt);
            return bench::Check{false, "a proofing transform failed"};
        }
        cmsDoTransform(lt, in.data(), peer.data(), kCheckPixels);
        cmsDeleteTransform(lt);
        if (cold != warm)
            return bench::Check{false, "the cached table converts differently from the built one"};
        return bench::judge(bench::colourDifference(p.lProofer, TYPE_CMYK_8, cold.data(), peer.data(), kCheckPixels),
                            kAllowedProof, 1, "dE");
    });
    if (!bench::passes(state, check, "cmyk_on_cmyk"))
        return;
    bench::timeSides(state, {{"cold", false, runCold}, {"warm", false, runWarm}, {"lcms", true, runPeer}}, 1.0);
    if (failed)
        state.SkipWithError("a creation failed while timed");
}

BENCHMARK(BM_CreateTransform)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Apply(bench::paired);
BENCHMARK(BM_CreateProofTransform)->Unit(benchmark::kMillisecond)->Apply(bench::paired);

} // namespace
