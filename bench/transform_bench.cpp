// Pixel transforms through the call interface, ours beside Little CMS's
// cmsDoTransform on the same profiles and the same 16-megapixel images
// (random, noisy and smooth: images.h).
//
//   BM_Transform8/<kind>/<image>   8-bit: our transform as CMM_CreateTransform
//       (or, for chains, CMM_CreateMultiProfileTransform) makes it, applied
//       with cmm_applyTransformCached in one call per image row (4096
//       pixels), beside Little CMS's transform of the same profiles
//       (cmsCreateTransform or cmsCreateMultiprofileTransform, default
//       optimisation), one cmsDoTransform per row. One thread.
//   BM_Transform8Threads/<kind>    the same on the random image, one thread
//       against two threads sharing one transform (the threads take
//       alternate rows), for both engines: wall-clock time; the counters
//       ours_scaling and lcms_scaling are two threads' pixel rate over one
//       thread's.
//   BM_Transform16/<kind>/<image>  16-bit: CMM_CreateMultiProfileTransform16,
//       applied with CMM_ApplyTransform on the packed buffers ("packed":
//       separate source and destination, no extra channels) and in place on
//       pixels of four values ("in_place": each run first copies the source
//       into the working buffer, timed with it), beside cmsDoTransform.
//   BM_Transform16Memory/<kind>    the memory one 16-bit transform holds
//       (the heap in use after creating it, less before), ours and Little
//       CMS's, the profiles opened beforehand; the time is that of creating
//       and releasing the transform.
//
// Kinds (relative colorimetric intent, the test profiles are the FOGRA39L
// low-quality profiles of tests/data/profiles, with its XYZ-PCS twin):
//   shaper     sRGB -> Adobe RGB (1998): matrix/TRC (our matrix block at 8
//              bits, the generic block at 16)
//   gray       sGray -> FOGRA39L: gray input (our gray table block at 8
//              bits, the generic block at 16)
//   rgb_cmyk   sRGB -> FOGRA39L: 3-D grid, four outputs
//   rgb_lab    sRGB -> the Lab colour-space profile: 3-D grid, three outputs
//   rgb_rgb    sRGB -> the Lab colour-space profile -> Adobe RGB: 3-D grid,
//              three outputs (a chain of three, so neither engine makes it a
//              matrix/TRC transform; our engine takes no abstract profile in
//              a chain, so an abstract middle profile would leave it out)
//   lab_cmyk   the Lab profile -> FOGRA39L: Lab grid, four outputs
//   cmyk_cmyk  FOGRA39L -> its XYZ twin: 4-D grid, four outputs
//   cmyk_lab   FOGRA39L -> the Lab profile: 4-D grid, three outputs
//   cmyk_rgb   FOGRA39L -> sRGB: 4-D grid, three outputs
//   generic    FOGRA39L -> its XYZ twin sampled into our generic block
//              (CMM_CreateMultiProfileTransformWithFlags with force)
//
// Before anything is timed each side converts the whole image once and the
// outputs are compared on every 16th pixel: RGB, Lab and gray outputs in
// codes, CMYK outputs as colours (dE76 after both are taken to Lab through
// the destination profile by Little CMS). The two engines sample the same
// profile tables on different grids (ours 16 nodes per axis for three
// inputs, 11 for four; Little CMS 33 and 17) and interpolate them
// differently, so single colours differ by a few codes where the tables
// bend sharply (dark, saturated colours) while the means stay near 1. Into
// CMYK the random image is mostly outside the printer's gamut, where the
// two engines' tables clip differently: 1.07 to 1.35 dE on average there
// (worst 10), and CMYK to sRGB differs by up to 20 codes of 255 at 8 bits
// and 31 (8075 of 65535) at 16 bits, the latter at a colour outside sRGB
// (below). Through Lab into Adobe RGB the steep dark end of the output
// curve makes single dark colours differ by up to 13 codes (mean 0.55).
//
// Colours outside an RGB destination's gamut: Little CMS clips each
// channel, and so do our 8-bit transforms made from a profile pair, while
// the chains behind our transforms from profile lists (every 16-bit one,
// and 8-bit rgb_rgb) bring the colour into the RGB cube keeping the
// channels' ratios (a negative channel is lifted to 0 with the others,
// then all are scaled down together if one passes the top). Such colours
// differ by up to 31 codes of 255 from Little CMS's and would carry the
// mean: 16-bit CMYK to sRGB lies 0.7 codes of 255 from Little CMS on
// average inside the gamut, but about 10 at the 5 % of the noisy and
// smooth images' colours that Little CMS clips, 1.2 over all. For RGB
// outputs the worst difference is therefore judged over every colour and
// the mean over the colours Little CMS leaves inside the cube (no channel
// at 0 or the top code).
#include "engine/api/cmm.h"
#include "engine/transform/kernel8.h"
#include "engine/transform/wide.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/colour_check.h"
#include "bench/images.h"
#include "bench/side_by_side.h"

namespace {

using bench::kPixels;
using bench::kSide;

const int kIntent = INTENT_RELATIVE_COLORIMETRIC;
const size_t kCheckStep = 16; // every 16th pixel is compared

std::string systemProfile(const char *name) { return std::string("/usr/share/color/icc/") + name; }

enum Output { Codes, Colour };

struct Kind {
    const char *name;
    std::vector<std::string> profiles; // source first
    int in, out;
    cmsUInt32Number lcmsIn8, lcmsOut8, lcmsIn16, lcmsOut16;
    Output compared;
    bench::Tolerance allowed8;  // codes of 255, or dE
    bench::Tolerance allowed16; // codes of 65535, or dE
    bool force;                 // our generic block
};

// Differences allowed between our outputs and Little CMS's (worst, mean),
// per kind; see the head of the file for why there are any. CMYK outputs
// are colours in dE76, the rest codes.
const std::vector<Kind> &kinds()
{
    static const std::vector<Kind> k = {
        {"shaper", {systemProfile("ghostscript/srgb.icc"), systemProfile("ghostscript/a98.icc")}, 3, 3,
         TYPE_RGB_8, TYPE_RGB_8, TYPE_RGB_16, TYPE_RGB_16, Codes, {8, 0.5}, {8 * 257, 0.5 * 257}, false},
        {"gray", {systemProfile("ghostscript/sgray.icc"), bench::fixtureProfile("fogra39l_ql.icc")}, 1, 4,
         TYPE_GRAY_8, TYPE_CMYK_8, TYPE_GRAY_16, TYPE_CMYK_16, Colour, {3, 1}, {3, 1}, false},
        {"rgb_cmyk", {systemProfile("ghostscript/srgb.icc"), bench::fixtureProfile("fogra39l_ql.icc")}, 3, 4,
         TYPE_RGB_8, TYPE_CMYK_8, TYPE_RGB_16, TYPE_CMYK_16, Colour, {12, 1.5}, {12, 1.5}, false},
        {"rgb_lab", {systemProfile("ghostscript/srgb.icc"), systemProfile("ghostscript/lab.icc")}, 3, 3, TYPE_RGB_8,
         TYPE_Lab_8, TYPE_RGB_16, TYPE_Lab_16, Codes, {8, 1}, {8 * 257, 257}, false},
        {"rgb_rgb",
         {systemProfile("ghostscript/srgb.icc"), systemProfile("ghostscript/lab.icc"),
          systemProfile("ghostscript/a98.icc")},
         3, 3, TYPE_RGB_8, TYPE_RGB_8, TYPE_RGB_16, TYPE_RGB_16, Codes, {16, 1}, {16 * 257, 257}, false},
        {"lab_cmyk", {systemProfile("ghostscript/lab.icc"), bench::fixtureProfile("fogra39l_ql.icc")}, 3, 4,
         TYPE_Lab_8, TYPE_CMYK_8, TYPE_Lab_16, TYPE_CMYK_16, Colour, {12, 1.5}, {12, 1.5}, false},
        {"cmyk_cmyk", {bench::fixtureProfile("fogra39l_ql.icc"), bench::fixtureProfile("fogra39l_xyz_ql.icc")}, 4,
         4, TYPE_CMYK_8, TYPE_CMYK_8, TYPE_CMYK_16, TYPE_CMYK_16, Colour, {12, 1}, {12, 1}, false},
        {"cmyk_lab", {bench::fixtureProfile("fogra39l_ql.icc"), systemProfile("ghostscript/lab.icc")}, 4, 3,
         TYPE_CMYK_8, TYPE_Lab_8, TYPE_CMYK_16, TYPE_Lab_16, Codes, {8, 1}, {8 * 257, 257}, false},
        {"cmyk_rgb", {bench::fixtureProfile("fogra39l_ql.icc"), systemProfile("ghostscript/srgb.icc")}, 4, 3,
         TYPE_CMYK_8, TYPE_RGB_8, TYPE_CMYK_16, TYPE_RGB_16, Codes, {24, 1}, {32 * 257, 257}, false},
        {"generic", {bench::fixtureProfile("fogra39l_ql.icc"), bench::fixtureProfile("fogra39l_xyz_ql.icc")}, 4, 4,
         TYPE_CMYK_8, TYPE_CMYK_8, TYPE_CMYK_16, TYPE_CMYK_16, Colour, {12, 1.5}, {12, 1.5}, true},
    };
    return k;
}

// Both engines' profiles of a kind, opened once per process.
struct Profiles {
    std::vector<ICCProfile *> ours;
    std::vector<cmsHPROFILE> peer;
    bool ok = true;
    explicit Profiles(const Kind &k)
    {
        for (const std::string &p : k.profiles) {
            ours.push_back(CMM_OpenProfile(p.c_str()));
            peer.push_back(cmsOpenProfileFromFile(p.c_str(), "r"));
            ok = ok && ours.back() != nullptr && peer.back() != nullptr;
        }
    }
    cmsHPROFILE destination() const { return peer.back(); }
};

Profiles &profilesOf(int kind)
{
    static std::vector<Profiles *> made(kinds().size(), nullptr);
    if (made[kind] == nullptr)
        made[kind] = new Profiles(kinds()[kind]);
    return *made[kind];
}

// Ends a case whose profiles or transforms could not be made, saying which
// (false); true when all are there.
bool allThere(benchmark::State &state, const Profiles &p, bool ours, bool peer)
{
    std::string what;
    for (size_t i = 0; i < p.ours.size(); i++) {
        if (p.ours[i] == nullptr)
            what += " our profile " + std::to_string(i);
        if (p.peer[i] == nullptr)
            what += " Little CMS profile " + std::to_string(i);
    }
    if (what.empty() && !ours)
        what += " our transform";
    if (what.empty() && !peer)
        what += " Little CMS transform";
    if (what.empty())
        return true;
    state.SkipWithError(("missing:" + what).c_str());
    return false;
}

// Intent pairs and option words of a chain of n profiles.
struct ChainArgs {
    std::vector<int32_t> intents;
    std::vector<uint32_t> options;
    explicit ChainArgs(size_t n) : intents(2 * (n - 1), kIntent), options(n - 1, 0) {}
};

CMMTransform *ours8(const Kind &k, Profiles &p)
{
    if (p.ours.size() == 2 && !k.force)
        return CMM_CreateTransform(p.ours[0], p.ours[1], kIntent);
    ChainArgs a(p.ours.size());
    return CMM_CreateMultiProfileTransformWithFlags(p.ours.data(), (int)p.ours.size(), a.intents.data(),
                                                    a.options.data(), k.force ? 1 : 0);
}

CMMTransform16 *ours16(Profiles &p)
{
    ChainArgs a(p.ours.size());
    return CMM_CreateMultiProfileTransform16(p.ours.data(), (int)p.ours.size(), a.intents.data(),
                                             a.options.data());
}

cmsHTRANSFORM peerTransform(Profiles &p, cmsUInt32Number in, cmsUInt32Number out, cmsUInt32Number flags = 0)
{
    if (p.peer.size() == 2)
        return cmsCreateTransform(p.peer[0], in, p.peer[1], out, kIntent, flags);
    return cmsCreateMultiprofileTransform(p.peer.data(), (cmsUInt32Number)p.peer.size(), in, out, kIntent, flags);
}

// Every kCheckStep-th pixel of a buffer of `channels` samples per pixel.
template <class T>
std::vector<T> sampled(const std::vector<T> &v, int channels)
{
    std::vector<T> s;
    s.reserve(v.size() / kCheckStep + channels);
    for (size_t p = 0; p < kPixels; p += kCheckStep)
        for (int c = 0; c < channels; c++)
            s.push_back(v[p * channels + c]);
    return s;
}

// RGB outputs: the worst difference over every colour, the mean over the
// colours that Little CMS leaves inside the RGB cube (no channel at 0 or
// the top code); see the head of the file.
template <class T>
bench::Check compareRgb(const std::vector<T> &a, const std::vector<T> &b, bench::Tolerance allowed, const char *unit,
                        const char *ourName)
{
    const T top = sizeof(T) == 2 ? 65535 : 255;
    std::vector<T> insideOurs, insidePeer;
    for (size_t i = 0; i + 3 <= b.size(); i += 3) {
        if (b[i] == 0 || b[i] == top || b[i + 1] == 0 || b[i + 1] == top || b[i + 2] == 0 || b[i + 2] == top)
            continue;
        insideOurs.insert(insideOurs.end(), a.begin() + i, a.begin() + i + 3);
        insidePeer.insert(insidePeer.end(), b.begin() + i, b.begin() + i + 3);
    }
    bench::Difference d = bench::compare(a.data(), b.data(), a.size());
    const bench::Difference all = d;
    d.mean = bench::compare(insideOurs.data(), insidePeer.data(), insideOurs.size()).mean;
    bench::Check c = bench::judge(d, allowed, 3, unit, ourName, "lcms");
    char note[160];
    snprintf(note, sizeof note, "; the mean over the %.1f %% of colours Little CMS does not clip (over all %.3g)",
             100.0 * (double)insideOurs.size() / (double)a.size(), all.mean);
    c.text += note;
    return c;
}

template <class T>
bench::Check compareOutputs(const Kind &k, Profiles &p, const std::vector<T> &ours, const std::vector<T> &peer,
                            const char *ourName)
{
    const bool wide = sizeof(T) == 2;
    const std::vector<T> a = sampled(ours, k.out), b = sampled(peer, k.out);
    const bench::Tolerance allowed = wide ? k.allowed16 : k.allowed8;
    const char *unit = wide ? "16-bit codes" : "8-bit codes";
    if (k.compared == Colour)
        return bench::judge(bench::colourDifference(p.destination(), wide ? k.lcmsOut16 : k.lcmsOut8, a.data(),
                                                    b.data(), a.size() / k.out),
                            allowed, 1, "dE", ourName, "lcms");
    if (T_COLORSPACE(k.lcmsOut16) == PT_RGB)
        return compareRgb(a, b, allowed, unit, ourName);
    return bench::judge(bench::compare(a.data(), b.data(), a.size()), allowed, k.out, unit, ourName, "lcms");
}

// The image of a kind's input: gray images are the first channel of the
// RGB ones (taken once per image).
const std::vector<uint8_t> &input8(const Kind &k, int image)
{
    if (k.in != 1)
        return bench::image8(image, k.in);
    static std::vector<uint8_t> gray[bench::ImageCount];
    if (gray[image].empty()) {
        const std::vector<uint8_t> &rgb = bench::image8(image, 3);
        gray[image].resize(kPixels);
        for (size_t i = 0; i < kPixels; i++)
            gray[image][i] = rgb[3 * i];
    }
    return gray[image];
}

const std::vector<uint16_t> &input16(const Kind &k, int image)
{
    if (k.in != 1)
        return bench::image16(image, k.in);
    static std::vector<uint16_t> gray[bench::ImageCount];
    if (gray[image].empty()) {
        const std::vector<uint16_t> &rgb = bench::image16(image, 3);
        gray[image].resize(kPixels);
        for (size_t i = 0; i < kPixels; i++)
            gray[image][i] = rgb[3 * i];
    }
    return gray[image];
}

// Rows [first, kSide) stepping by `step`, one call per row.
void rowsOurs(CMMTransform *t, const Kind &k, const uint8_t *src, uint8_t *dst, int first, int step, bool *failed)
{
    for (int y = first; y < kSide; y += step)
        if (cmm_applyTransformCached(t, src + (size_t)y * kSide * k.in, dst + (size_t)y * kSide * k.out, kSide) != 0)
            *failed = true;
}

void rowsPeer(cmsHTRANSFORM t, const Kind &k, const uint8_t *src, uint8_t *dst, int first, int step)
{
    for (int y = first; y < kSide; y += step)
        cmsDoTransform(t, src + (size_t)y * kSide * k.in, dst + (size_t)y * kSide * k.out, kSide);
}

// ---------------------------------------------------------------------------
// 8-bit, one thread

struct Pair8 {
    CMMTransform *ours = nullptr;
    cmsHTRANSFORM peer = nullptr;
};

Pair8 &pair8(int kind)
{
    static std::vector<Pair8> made(kinds().size());
    Pair8 &m = made[kind];
    if (m.ours == nullptr || m.peer == nullptr) {
        const Kind &k = kinds()[kind];
        Profiles &p = profilesOf(kind);
        if (p.ok) {
            if (m.ours == nullptr)
                m.ours = ours8(k, p);
            if (m.peer == nullptr)
                m.peer = peerTransform(p, k.lcmsIn8, k.lcmsOut8);
        }
    }
    return m;
}

void BM_Transform8(benchmark::State &state, int kind, int image)
{
    const Kind &k = kinds()[kind];
    Pair8 &t = pair8(kind);
    if (!allThere(state, profilesOf(kind), t.ours != nullptr, t.peer != nullptr))
        return;
    const std::vector<uint8_t> &src = input8(k, image);
    std::vector<uint8_t> &ours = bench::out8(0), &peer = bench::out8(1);
    bool failed = false;
    auto runOurs = [&] {
        rowsOurs(t.ours, k, src.data(), ours.data(), 0, 1, &failed);
        benchmark::DoNotOptimize(ours.data());
    };
    auto runPeer = [&] {
        rowsPeer(t.peer, k, src.data(), peer.data(), 0, 1);
        benchmark::DoNotOptimize(peer.data());
    };
    const std::string name = std::string(k.name) + "/" + bench::imageName(image);
    const bench::Check &check = bench::checkOnce("transform8/" + name, [&] {
        runOurs();
        runPeer();
        if (failed)
            return bench::Check{false, "cmm_applyTransformCached failed"};
        return compareOutputs(k, profilesOf(kind), ours, peer, "ours");
    });
    if (!bench::passes(state, check, name))
        return;
    bench::timeSides(state, {{"ours", false, runOurs}, {"lcms", true, runPeer}}, (double)kPixels);
    if (failed)
        state.SkipWithError("a conversion failed while timed");
}

// ---------------------------------------------------------------------------
// 8-bit, one thread against two sharing one transform

double wallSeconds(const std::function<void()> &run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Transform8Threads(benchmark::State &state, int kind)
{
    const Kind &k = kinds()[kind];
    Pair8 &t = pair8(kind);
    if (!allThere(state, profilesOf(kind), t.ours != nullptr, t.peer != nullptr))
        return;
    const std::vector<uint8_t> &src = input8(k, bench::Random);
    std::vector<uint8_t> &one = bench::out8(0), &two = bench::out8(1), &peer = bench::out8(2);
    bool failed = false;
    auto ours1 = [&] { rowsOurs(t.ours, k, src.data(), one.data(), 0, 1, &failed); };
    auto ours2 = [&] {
        bool failedA = false, failedB = false;
        std::thread a([&] { rowsOurs(t.ours, k, src.data(), two.data(), 0, 2, &failedA); });
        rowsOurs(t.ours, k, src.data(), two.data(), 1, 2, &failedB);
        a.join();
        failed = failed || failedA || failedB;
    };
    auto peer1 = [&] { rowsPeer(t.peer, k, src.data(), peer.data(), 0, 1); };
    auto peer2 = [&] {
        std::thread a([&] { rowsPeer(t.peer, k, src.data(), peer.data(), 0, 2); });
        rowsPeer(t.peer, k, src.data(), peer.data(), 1, 2);
        a.join();
    };
    const bench::Check &check = bench::checkOnce(std::string("threads8/") + k.name, [&] {
        // The buffers are sized for four outputs and keep what earlier cases
        // wrote: only this kind's bytes are compared, and the two-thread
        // buffer starts as the one-thread result's complement so that a row
        // neither thread wrote shows.
        const size_t bytes = (size_t)kPixels * k.out;
        ours1();
        for (size_t i = 0; i < bytes; i++)
            two[i] = (uint8_t)~one[i];
        ours2();
        if (failed)
            return bench::Check{false, "cmm_applyTransformCached failed"};
        if (!std::equal(one.begin(), one.begin() + bytes, two.begin()))
            return bench::Check{false, "two threads gave other bytes than one"};
        return bench::Check{true, "two threads give the bytes of one"};
    });
    if (!bench::passes(state, check, k.name))
        return;
    if (std::thread::hardware_concurrency() < 2) {
        state.SkipWithError("fewer than two processors");
        return;
    }
    const std::function<void()> runs[4] = {ours1, ours2, peer1, peer2};
    double secs[4] = {0, 0, 0, 0};
    static unsigned turn = 0;
    for (auto _ : state) {
        const unsigned first = turn++ % 4;
        for (unsigned r = 0; r < 4; r++) {
            const unsigned i = (first + r) % 4;
            secs[i] += wallSeconds(runs[i]);
        }
    }
    const double pixels = (double)state.iterations() * (double)kPixels;
    const char *names[4] = {"ours_1t", "ours_2t", "lcms_1t", "lcms_2t"};
    for (int i = 0; i < 4; i++)
        state.counters[names[i]] = pixels / secs[i];
    state.counters["ours_scaling"] = secs[0] / secs[1];
    state.counters["lcms_scaling"] = secs[2] / secs[3];
    state.counters["ours_2t_vs_lcms_2t"] = secs[3] / secs[1];
    if (failed)
        state.SkipWithError("a conversion failed while timed");
}

// ---------------------------------------------------------------------------
// 16-bit

struct Pair16 {
    CMMTransform16 *ours = nullptr;
    cmsHTRANSFORM peer = nullptr;
};

Pair16 &pair16(int kind)
{
    static std::vector<Pair16> made(kinds().size());
    Pair16 &m = made[kind];
    if (m.ours == nullptr || m.peer == nullptr) {
        const Kind &k = kinds()[kind];
        Profiles &p = profilesOf(kind);
        if (p.ok) {
            if (m.ours == nullptr)
                m.ours = ours16(p);
            if (m.peer == nullptr)
                m.peer = peerTransform(p, k.lcmsIn16, k.lcmsOut16);
        }
    }
    return m;
}

void BM_Transform16(benchmark::State &state, int kind, int image)
{
    const Kind &k = kinds()[kind];
    Pair16 &t = pair16(kind);
    if (!allThere(state, profilesOf(kind), t.ours != nullptr, t.peer != nullptr))
        return;
    const std::vector<uint16_t> &src = input16(k, image);
    std::vector<uint16_t> &packed = bench::out16(0), &inPlace = bench::out16(1), &peer = bench::out16(2);
    // The in-place path takes 3-D grids with one spare value per pixel and
    // 4-D grids, both with four values out.
    const bool vector = k.out == 4 && (k.in == 3 || k.in == 4) &&
                        CMM_GetTransform16OutputChannels(t.ours) == 4;
    bool failed = false;
    auto runPacked = [&] {
        failed |= CMM_ApplyTransform(t.ours, src.data(), packed.data(), (int)kPixels, 0, 0) != 0;
        benchmark::DoNotOptimize(packed.data());
    };
    auto runInPlace = [&] {
        uint16_t *buf = inPlace.data();
        const uint16_t *in = src.data();
        for (size_t i = 0; i < kPixels; i++)
            for (int c = 0; c < k.in; c++)
                buf[4 * i + c] = in[k.in * i + c];
        failed |= CMM_ApplyTransform(t.ours, buf, buf, (int)kPixels, 4 - k.in, 0) != 0;
        benchmark::DoNotOptimize(buf);
    };
    auto runPeer = [&] {
        cmsDoTransform(t.peer, src.data(), peer.data(), (cmsUInt32Number)kPixels);
        benchmark::DoNotOptimize(peer.data());
    };
    const std::string name = std::string(k.name) + "/" + bench::imageName(image);
    const bench::Check &check = bench::checkOnce("transform16/" + name, [&] {
        runPacked();
        if (vector)
            runInPlace();
        runPeer();
        if (failed)
            return bench::Check{false, "CMM_ApplyTransform failed"};
        bench::Check a = compareOutputs(k, profilesOf(kind), packed, peer, "packed");
        if (!a.ok || !vector)
            return a;
        bench::Check b = compareOutputs(k, profilesOf(kind), inPlace, peer, "in_place");
        if (!b.ok)
            return b;
        return bench::Check{true, "packed " + a.text + "; in place " + b.text};
    });
    if (!bench::passes(state, check, name))
        return;
    std::vector<bench::Side> sides = {{"packed", false, runPacked}, {"lcms", true, runPeer}};
    if (vector)
        sides.push_back({"in_place", false, runInPlace});
    bench::timeSides(state, sides, (double)kPixels);
    if (failed)
        state.SkipWithError("a conversion failed while timed");
}

// Heap bytes in use (glibc's own count, which Little CMS's default
// allocator and ours both go through).
size_t heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

void BM_Transform16Memory(benchmark::State &state, int kind)
{
    const Kind &k = kinds()[kind];
    Profiles &p = profilesOf(kind);
    if (!p.ok) {
        state.SkipWithError("profiles missing");
        return;
    }
    // A first creation on each side loads the profiles' tags, which both
    // engines keep with the profile.
    {
        CMMTransform16 *t = ours16(p);
        cmsHTRANSFORM l = peerTransform(p, k.lcmsIn16, k.lcmsOut16);
        if (t == nullptr || l == nullptr) {
            state.SkipWithError("transforms missing");
            cmm_freeTransform16(&t);
            if (l)
                cmsDeleteTransform(l);
            return;
        }
        cmm_freeTransform16(&t);
        cmsDeleteTransform(l);
    }
    size_t oursBytes = 0, peerBytes = 0;
    bool failed = false;
    auto runOurs = [&] {
        const size_t before = heapInUse();
        CMMTransform16 *t = ours16(p);
        oursBytes = heapInUse() - before;
        failed |= t == nullptr;
        cmm_freeTransform16(&t);
    };
    auto runPeer = [&] {
        const size_t before = heapInUse();
        cmsHTRANSFORM l = peerTransform(p, k.lcmsIn16, k.lcmsOut16);
        peerBytes = heapInUse() - before;
        failed |= l == nullptr;
        if (l)
            cmsDeleteTransform(l);
    };
    state.SetLabel(k.name);
    bench::timeSides(state, {{"ours", false, runOurs}, {"lcms", true, runPeer}}, 1.0);
    state.counters["ours_bytes"] = (double)oursBytes;
    state.counters["lcms_bytes"] = (double)peerBytes;
    state.counters["ours_bytes_vs_lcms_bytes"] = peerBytes ? (double)oursBytes / (double)peerBytes : 0.0;
    if (failed)
        state.SkipWithError("a creation failed while timed");
}

// ---------------------------------------------------------------------------
// Registration: one case per kind (and image), named after them.

int registerAll()
{
    // QUILLAR_BENCH_ONE_PIXEL=1 turns the eight-pixel kernels off, for
    // figures of the one-pixel loops beside today's.
    if (const char *v = std::getenv("QUILLAR_BENCH_ONE_PIXEL"); v != nullptr && std::string(v) == "1")
        cmm_setWideKernels(0);
    const std::vector<Kind> &k = kinds();
    for (int kind = 0; kind < (int)k.size(); kind++)
        for (int image : {bench::Random, bench::Noisy, bench::Smooth})
            benchmark::RegisterBenchmark(
                ("BM_Transform8/" + std::string(k[kind].name) + "/" + bench::imageName(image)).c_str(),
                [kind, image](benchmark::State &s) { BM_Transform8(s, kind, image); })
                ->Unit(benchmark::kMillisecond)
                ->Apply(bench::paired);
    for (int kind = 0; kind < (int)k.size(); kind++)
        benchmark::RegisterBenchmark(("BM_Transform8Threads/" + std::string(k[kind].name)).c_str(),
                                     [kind](benchmark::State &s) { BM_Transform8Threads(s, kind); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Apply(bench::paired);
    for (int kind = 0; kind < (int)k.size(); kind++) {
        if (k[kind].force)
            continue; // the 16-bit transform has no forced form
        for (int image : {bench::Random, bench::Noisy, bench::Smooth})
            benchmark::RegisterBenchmark(
                ("BM_Transform16/" + std::string(k[kind].name) + "/" + bench::imageName(image)).c_str(),
                [kind, image](benchmark::State &s) { BM_Transform16(s, kind, image); })
                ->Unit(benchmark::kMillisecond)
                ->Apply(bench::paired);
        benchmark::RegisterBenchmark(("BM_Transform16Memory/" + std::string(k[kind].name)).c_str(),
                                     [kind](benchmark::State &s) { BM_Transform16Memory(s, kind); })
            ->Unit(benchmark::kMillisecond)
            ->Apply(bench::paired);
    }
    return 0;
}

const int registered = registerAll();

} // namespace
