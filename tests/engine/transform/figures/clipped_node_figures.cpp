// Accuracy figures of transforms into table profiles: how far the colours a
// transform prints lie from the colours asked for, and from what Little CMS
// prints, on profiles made by other tools and by this engine. A measurement
// program, not a test: it prints a table and always ends with status 0 when
// every profile could be read.
//
//   quillar_clipped_node_figures <folder>
//   quillar_clipped_node_figures build <measurement file> <profile>
//
// The folder holds the profiles measured (make_figure_profiles.sh beside
// this file makes them): Argyll profiles of FOGRA29L and TR003 at colprof's
// default quality, and profiles of FOGRA39L, FOGRA29L and TR003 built by
// this engine with default settings (the second form builds one).
//
// Measures, each over every input colour and over the in-gamut ones (those
// that Little CMS carries through the destination profile and back in
// floating point within 2 dE76):
// - ref:  dE76 between the colour asked for (the source profile's colour in
//         floating point) and the colour printed (the destination's AToB in
//         floating point of the device values the transform gives);
// - lcms: dE76 between the colours printed from this engine's and from
//         Little CMS's device values;
// - float: dE76 against the colours Little CMS prints converting in floating
//         point without precalculated tables, over every input colour.
// Little CMS's own row gives its device values against the same reference.

#include <lcms2.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/api/cmm_profile.h"
#include "engine/api/prof.h"
#include "engine/api/cmm_transform.h"
#include "engine/api/cmm_transform16.h"
#include "engine/transform/kernel8.h"
#include "engine/transform/transform.h"

namespace {

struct Stats {
    size_t count = 0;
    double mean = 0, p95 = 0, p99 = 0, max = 0;
};

Stats statsOf(std::vector<double> d) {
    Stats s;
    s.count = d.size();
    if (d.empty()) return s;
    double sum = 0;
    for (double v : d) sum += v;
    s.mean = sum / d.size();
    std::sort(d.begin(), d.end());
    s.p95 = d[(size_t)(0.95 * (d.size() - 1))];
    s.p99 = d[(size_t)(0.99 * (d.size() - 1))];
    s.max = d.back();
    return s;
}

std::string text(const Stats &s) {
    char b[96];
    snprintf(b, sizeof b, "%5.2f / %5.2f / %5.2f / %5.2f", s.mean, s.p95, s.p99, s.max);
    return b;
}

cmsUInt32Number pixelType(cmsHPROFILE p, int bytes) {
    const int n = (int)cmsChannelsOf(cmsGetColorSpace(p));
    return COLORSPACE_SH(_cmsLCMScolorSpace(cmsGetColorSpace(p))) | CHANNELS_SH(n) | BYTES_SH(bytes);
}

// Doubles (Little CMS: 0 bytes with the float flag).
cmsUInt32Number floatType(cmsHPROFILE p) {
    const int n = (int)cmsChannelsOf(cmsGetColorSpace(p));
    return COLORSPACE_SH(_cmsLCMScolorSpace(cmsGetColorSpace(p))) | CHANNELS_SH(n) | BYTES_SH(0) |
           FLOAT_SH(1);
}

// Lab of device values (8-bit or 16-bit) through a profile, floating point.
std::vector<cmsCIELab> labOf(cmsHPROFILE device, const void *px, size_t count, int bytes, int intent) {
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(device, pixelType(device, bytes), lab, TYPE_Lab_DBL,
                                         (cmsUInt32Number)intent, cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    std::vector<cmsCIELab> out(count);
    if (t) {
        cmsDoTransform(t, px, out.data(), (cmsUInt32Number)count);
        cmsDeleteTransform(t);
    }
    cmsCloseProfile(lab);
    return out;
}

// The colours Little CMS prints converting in floating point without
// precalculated tables: the float reference.
std::vector<cmsCIELab> floatReference(cmsHPROFILE src, cmsHPROFILE dst, const std::vector<uint8_t> &in,
                                      size_t count, int intent, int printIntent) {
    const int n = (int)cmsChannelsOf(cmsGetColorSpace(dst));
    std::vector<double> device(count * n);
    cmsHTRANSFORM t = cmsCreateTransform(src, pixelType(src, 1), dst, floatType(dst), (cmsUInt32Number)intent,
                                         cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    if (t) {
        cmsDoTransform(t, in.data(), device.data(), (cmsUInt32Number)count);
        cmsDeleteTransform(t);
    }
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM back = cmsCreateTransform(dst, floatType(dst), lab, TYPE_Lab_DBL, (cmsUInt32Number)printIntent,
                                            cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    std::vector<cmsCIELab> out(count);
    if (back) {
        cmsDoTransform(back, device.data(), out.data(), (cmsUInt32Number)count);
        cmsDeleteTransform(back);
    }
    cmsCloseProfile(lab);
    return out;
}

// Which colours the destination holds: Lab to device and back, floating
// point, within 2 dE76.
std::vector<bool> inGamut(cmsHPROFILE dst, const std::vector<cmsCIELab> &lab, int intent) {
    cmsHPROFILE labP = cmsCreateLab4Profile(nullptr);
    const int n = (int)cmsChannelsOf(cmsGetColorSpace(dst));
    cmsHTRANSFORM to = cmsCreateTransform(labP, TYPE_Lab_DBL, dst, floatType(dst), (cmsUInt32Number)intent,
                                          cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    cmsHTRANSFORM back = cmsCreateTransform(dst, floatType(dst), labP, TYPE_Lab_DBL, (cmsUInt32Number)intent,
                                            cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    std::vector<bool> keep(lab.size(), false);
    if (to && back) {
        std::vector<double> device(lab.size() * n);
        std::vector<cmsCIELab> again(lab.size());
        cmsDoTransform(to, lab.data(), device.data(), (cmsUInt32Number)lab.size());
        cmsDoTransform(back, device.data(), again.data(), (cmsUInt32Number)lab.size());
        for (size_t i = 0; i < lab.size(); ++i) keep[i] = cmsDeltaE(&lab[i], &again[i]) <= 2.0;
    }
    if (to) cmsDeleteTransform(to);
    if (back) cmsDeleteTransform(back);
    cmsCloseProfile(labP);
    return keep;
}

std::vector<double> deltas(const std::vector<cmsCIELab> &a, const std::vector<cmsCIELab> &b,
                           const std::vector<bool> *only) {
    std::vector<double> d;
    for (size_t i = 0; i < a.size(); ++i)
        if (only == nullptr || (*only)[i]) d.push_back(cmsDeltaE(&a[i], &b[i]));
    return d;
}

// Every combination of `steps` levels per channel, then random pixels.
std::vector<uint8_t> inputImage(int n, int steps, int randomCount) {
    std::vector<uint8_t> px;
    long total = 1;
    for (int c = 0; c < n; ++c) total *= steps;
    for (long i = 0; i < total; ++i) {
        long r = i;
        for (int c = 0; c < n; ++c) {
            px.push_back((uint8_t)((255 * (r % steps) + (steps - 1) / 2) / (steps - 1)));
            r /= steps;
        }
    }
    std::mt19937 rng(11);
    for (int i = 0; i < randomCount * n; ++i) px.push_back((uint8_t)(rng() & 255));
    return px;
}

enum Builder { PAIR, LIST8, LIST16, LCMS };

const char *builderName(Builder b) {
    switch (b) {
    case PAIR: return "pair (CMM_CreateTransform)";
    case LIST8: return "list (CMM_CreateMultiProfileTransform)";
    case LIST16: return "list 16 (..Transform16)";
    default: return "Little CMS";
    }
}

// Device values (8-bit, or 16-bit for LIST16) of the destination for the
// 8-bit input pixels; empty when the transform could not be made.
std::vector<uint16_t> convert(Builder b, const std::string &src, const std::string &dst, int intent,
                              const std::vector<uint8_t> &in, int inChannels, int outChannels) {
    const size_t count = in.size() / inChannels;
    std::vector<uint16_t> out;
    if (b == LCMS) {
        cmsHPROFILE s = cmsOpenProfileFromFile(src.c_str(), "r"), d = cmsOpenProfileFromFile(dst.c_str(), "r");
        cmsHTRANSFORM t = s && d ? cmsCreateTransform(s, pixelType(s, 1), d, pixelType(d, 1),
                                                      (cmsUInt32Number)intent, 0)
                                 : nullptr;
        if (t) {
            std::vector<uint8_t> o(count * outChannels);
            cmsDoTransform(t, in.data(), o.data(), (cmsUInt32Number)count);
            out.assign(o.begin(), o.end());
            cmsDeleteTransform(t);
        }
        if (s) cmsCloseProfile(s);
        if (d) cmsCloseProfile(d);
        return out;
    }
    ICCProfile *profiles[2] = {CMM_OpenProfile(src.c_str()), CMM_OpenProfile(dst.c_str())};
    if (profiles[0] && profiles[1]) {
        const int32_t intents[2] = {intent, intent};
        const uint32_t options[1] = {0};
        if (b == LIST16) {
            CMMTransform16 *t = CMM_CreateMultiProfileTransform16(profiles, 2, intents, options);
            if (t) {
                std::vector<uint16_t> in16(in.size());
                for (size_t i = 0; i < in.size(); ++i) in16[i] = (uint16_t)(in[i] * 257);
                out.resize(count * outChannels);
                if (CMM_ApplyTransform(t, in16.data(), out.data(), (int)count, 0, 0) != 0) out.clear();
                cmm_freeTransform16(&t);
            }
        } else {
            CMMTransform *t = b == PAIR ? CMM_CreateTransform(profiles[0], profiles[1], intent)
                                        : CMM_CreateMultiProfileTransform(profiles, 2, intents, options);
            if (t) {
                std::vector<uint8_t> o(count * outChannels);
                std::vector<uint8_t> copy(in);
                if (cmm_applyTransformCached(t, copy.data(), o.data(), (int)count) == 0)
                    out.assign(o.begin(), o.end());
                cmm_freeTransform(&t);
            }
        }
    }
    for (ICCProfile *&p : profiles)
        if (p) CMM_CloseProfile(&p);
    return out;
}

std::vector<cmsCIELab> printed(cmsHPROFILE dst, const std::vector<uint16_t> &device, Builder b, int intent) {
    const int n = (int)cmsChannelsOf(cmsGetColorSpace(dst));
    const size_t count = device.size() / n;
    if (b == LIST16) return labOf(dst, device.data(), count, 2, intent);
    std::vector<uint8_t> bytes(device.begin(), device.end());
    return labOf(dst, bytes.data(), count, 1, intent);
}

bool exists(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (f) fclose(f);
    return f != nullptr;
}

// One case: a source, a destination and an intent; every builder.
bool measure(const char *label, const std::string &src, const std::string &dst, int intent, int steps,
             const std::vector<Builder> &builders) {
    if (!exists(src) || !exists(dst)) {
        printf("%s: missing %s\n", label, exists(src) ? dst.c_str() : src.c_str());
        return false;
    }
    cmsHPROFILE s = cmsOpenProfileFromFile(src.c_str(), "r"), d = cmsOpenProfileFromFile(dst.c_str(), "r");
    const int inN = (int)cmsChannelsOf(cmsGetColorSpace(s)), outN = (int)cmsChannelsOf(cmsGetColorSpace(d));
    std::vector<uint8_t> in = inputImage(inN, steps, 20000);
    const size_t count = in.size() / inN;
    // The colour asked for: relative colorimetry of the source, floating point.
    std::vector<cmsCIELab> wanted = labOf(s, in.data(), count, 1, intent == 3 ? 1 : intent);
    std::vector<bool> keep = inGamut(d, wanted, intent == 3 ? 1 : intent);
    const size_t kept = (size_t)std::count(keep.begin(), keep.end(), true);
    printf("\n%s (intent %d): %zu colours, %zu in gamut\n", label, intent, count, kept);
    printf("  %-40s %-31s %-31s %-31s %-31s\n", "builder", "ref, all: mean/p95/p99/max",
           "ref, in gamut", "vs Little CMS, in gamut", "vs float Little CMS, all");
    std::vector<uint16_t> lcmsDevice = convert(LCMS, src, dst, intent, in, inN, outN);
    std::vector<cmsCIELab> lcmsLab = printed(d, lcmsDevice, LCMS, intent == 3 ? 1 : intent);
    std::vector<cmsCIELab> floatLab = floatReference(s, d, in, count, intent, intent == 3 ? 1 : intent);
    std::vector<Builder> all(builders);
    all.push_back(LCMS);
    for (Builder b : all) {
        std::vector<uint16_t> device = b == LCMS ? lcmsDevice : convert(b, src, dst, intent, in, inN, outN);
        if (device.size() != count * outN) {
            printf("  %-40s no transform\n", builderName(b));
            continue;
        }
        std::vector<cmsCIELab> got = printed(d, device, b, intent == 3 ? 1 : intent);
        printf("  %-40s %-31s %-31s %-31s %-31s\n", builderName(b),
               text(statsOf(deltas(got, wanted, nullptr))).c_str(), text(statsOf(deltas(got, wanted, &keep))).c_str(),
               b == LCMS ? "" : text(statsOf(deltas(got, lcmsLab, &keep))).c_str(),
               text(statsOf(deltas(got, floatLab, nullptr))).c_str());
    }
    cmsCloseProfile(s);
    cmsCloseProfile(d);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && strcmp(argv[1], "build") == 0) {
        RurirezuSession *session = PROF_CreateSession();
        int rc = session ? PROF_AddMeasurementFile(session, argv[2]) : -2;
        if (rc == 0) rc = PROF_CreateProfileToFile(session, argv[3]);
        PROF_DestroySession(&session);
        if (rc != 0) fprintf(stderr, "building %s from %s failed: %d\n", argv[3], argv[2], rc);
        return rc == 0 ? 0 : 1;
    }
    if (argc != 2) {
        fprintf(stderr, "usage: %s <folder of the measured profiles>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::string data = QUILLAR_TEST_DATA;
    const std::string srgb = "/usr/share/color/icc/colord/sRGB.icc";
    const std::string gs = "/usr/share/color/icc/ghostscript/";
    bool ok = true;
    const std::vector<Builder> pairAndLists = {PAIR, LIST8, LIST16};
    ok &= measure("8-bit sRGB -> fogra39l_ql.icc (Argyll, low quality)", srgb,
                  data + "/profiles/fogra39l_ql.icc", 1, 52, pairAndLists);
    ok &= measure("Chain FOGRA29L -> TR003 (Argyll)", folder + "/argyll_fogra29l.icc",
                  folder + "/argyll_tr003.icc", 1, 11, pairAndLists);
    ok &= measure("8-bit sRGB -> FOGRA29L (Argyll)", srgb, folder + "/argyll_fogra29l.icc", 1, 52,
                  pairAndLists);
    ok &= measure("8-bit sRGB -> FOGRA39L (this engine)", srgb, folder + "/engine_fogra39l.icc", 1, 52,
                  pairAndLists);
    ok &= measure("Chain FOGRA29L -> TR003 (this engine)", folder + "/engine_fogra29l.icc",
                  folder + "/engine_tr003.icc", 1, 11, pairAndLists);
    ok &= measure("8-bit sRGB -> Ghostscript default_cmyk", srgb, gs + "default_cmyk.icc", 1, 52, pairAndLists);
    ok &= measure("Ghostscript default_cmyk -> ps_cmyk", gs + "default_cmyk.icc", gs + "ps_cmyk.icc", 1, 11,
                  pairAndLists);
    ok &= measure("Ghostscript default_cmyk -> ps_cmyk", gs + "default_cmyk.icc", gs + "ps_cmyk.icc", 0, 11,
                  pairAndLists);
    return ok ? 0 : 1;
}
