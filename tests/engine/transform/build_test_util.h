#ifndef TESTS_ENGINE_TRANSFORM_BUILD_TEST_UTIL_H
#define TESTS_ENGINE_TRANSFORM_BUILD_TEST_UTIL_H

// Shared fixtures of the transform-builder tests: profiles opened by the
// engine and by Little CMS (an independent oracle only), test images, and
// colour differences of device pixels measured in Lab through Little CMS.

#include "engine/conversions/chain.h"
#include "engine/icc/icc.h"
#include "engine/transform/transform.h"
#include "tests/engine/transform/kernel_test_util.h"

#include <lcms2.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace bt {

inline std::string systemProfile(const char *name) {
    return std::string("/usr/share/color/") + name;
}
inline std::string dataFile(const char *name) { return std::string(QUILLAR_TEST_DATA) + "/" + name; }
// "data:<name>" is a test data file, anything else a system profile.
inline std::string resolve(const char *path) {
    if (strncmp(path, "data:", 5) == 0) return dataFile(path + 5);
    return systemProfile(path);
}

struct ProfileCloser {
    void operator()(ICCProfile *p) const { ICC_Close(&p); }
};
using Profile = std::unique_ptr<ICCProfile, ProfileCloser>;

inline Profile open(const std::string &path) { return Profile(ICC_Open(path.c_str())); }

// A PDF-based Lab pseudo-profile: a white and the a*, b* ranges.
inline Profile pdfLab(const float white[3], float aMin = -128, float aMax = 127, float bMin = -128,
                      float bMax = 127) {
    ICCProfile *p = (ICCProfile *)calloc(1, sizeof(ICCProfile));
    ICCPdfLab *lab = (ICCPdfLab *)calloc(1, sizeof(ICCPdfLab));
    for (int k = 0; k < 3; ++k) lab->white[k] = white[k];
    const float r[4] = {aMin, aMax, bMin, bMax};
    for (int k = 0; k < 4; ++k) lab->range[k] = (uint16_t)std::lround(r[k] * 256.0f + 32768.0f);
    p->pdfLab = lab;
    return Profile(p);
}

using kt::Transform16;
using kt::Transform8;

struct ChainCloser {
    void operator()(ICCMultiConversion *c) const { icc_freeMultiConversion(&c); }
};
using ChainPtr = std::unique_ptr<ICCMultiConversion, ChainCloser>;

struct LcmsProfile {
    cmsHPROFILE h = nullptr;
    explicit LcmsProfile(cmsHPROFILE p) : h(p) {}
    LcmsProfile(const LcmsProfile &) = delete;
    ~LcmsProfile() {
        if (h) cmsCloseProfile(h);
    }
};
struct LcmsTransform {
    cmsHTRANSFORM h = nullptr;
    explicit LcmsTransform(cmsHTRANSFORM t) : h(t) {}
    LcmsTransform(const LcmsTransform &) = delete;
    ~LcmsTransform() {
        if (h) cmsDeleteTransform(h);
    }
};

// The Little CMS pixel type of n 8-bit or 16-bit channels.
inline cmsUInt32Number lcmsType(cmsHPROFILE p, int bytes) {
    const int n = (int)cmsChannelsOf(cmsGetColorSpace(p));
    const int space = _cmsLCMScolorSpace(cmsGetColorSpace(p));
    return COLORSPACE_SH(space) | CHANNELS_SH(n) | BYTES_SH(bytes);
}

// A test image of n channels: every combination of `steps` evenly spaced
// values per channel (0 and 255 included), then `randomCount` random pixels.
inline std::vector<uint8_t> testImage(int n, int steps, int randomCount, unsigned seed = 7) {
    std::vector<uint8_t> px;
    long total = 1;
    for (int c = 0; c < n; ++c) total *= steps;
    for (long i = 0; i < total; ++i) {
        long r = i;
        for (int c = 0; c < n; ++c) {
            px.push_back((uint8_t)std::lround(255.0 * (r % steps) / (steps - 1)));
            r /= steps;
        }
    }
    std::mt19937 rng(seed);
    for (int i = 0; i < randomCount * n; ++i) px.push_back((uint8_t)(rng() & 255));
    return px;
}

// Lab (D50, relative) of 8-bit device pixels of the profile.
inline std::vector<cmsCIELab> labOf(cmsHPROFILE device, const uint8_t *px, size_t count) {
    LcmsProfile lab(cmsCreateLab4Profile(nullptr));
    LcmsTransform t(cmsCreateTransform(device, lcmsType(device, 1), lab.h, TYPE_Lab_DBL,
                                       INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE));
    std::vector<cmsCIELab> out(count);
    if (t.h) cmsDoTransform(t.h, px, out.data(), (cmsUInt32Number)count);
    return out;
}

inline std::vector<cmsCIELab> labOf16(cmsHPROFILE device, const uint16_t *px, size_t count) {
    LcmsProfile lab(cmsCreateLab4Profile(nullptr));
    LcmsTransform t(cmsCreateTransform(device, lcmsType(device, 2), lab.h, TYPE_Lab_DBL,
                                       INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE));
    std::vector<cmsCIELab> out(count);
    if (t.h) cmsDoTransform(t.h, px, out.data(), (cmsUInt32Number)count);
    return out;
}

// 8-bit Lab pixels (L * 2.55, a + 128, b + 128) as Lab.
inline std::vector<cmsCIELab> labOfBytes(const uint8_t *px, size_t count) {
    std::vector<cmsCIELab> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = {px[3 * i] / 2.55, px[3 * i + 1] - 128.0, px[3 * i + 2] - 128.0};
    return out;
}

struct DeltaStats {
    double mean = 0, p99 = 0, max = 0;
};

inline DeltaStats deltaE(const std::vector<cmsCIELab> &a, const std::vector<cmsCIELab> &b) {
    std::vector<double> d(a.size());
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        d[i] = cmsDeltaE(&a[i], &b[i]);
        sum += d[i];
    }
    DeltaStats s;
    if (d.empty()) return s;
    s.mean = sum / d.size();
    std::sort(d.begin(), d.end());
    s.p99 = d[(size_t)(0.99 * (d.size() - 1))];
    s.max = d.back();
    return s;
}

// Which block a transform holds.
inline const char *blockOf(const CMMTransform *t) {
    if (t->matrixBlock) return "shaper";
    if (t->grid3Block) return "grid3";
    if (t->grid4Block) return "grid4";
    if (t->proofBlock) return "proof";
    if (t->grayMapBlock) return "graymap";
    if (t->grayTableBlock) return "gray";
    if (t->channelBlock) return "generic";
    return "none";
}

inline int blockCount(const CMMTransform *t) {
    return (t->matrixBlock != nullptr) + (t->grid3Block != nullptr) + (t->grid4Block != nullptr) +
           (t->proofBlock != nullptr) + (t->grayMapBlock != nullptr) +
           (t->grayTableBlock != nullptr) + (t->channelBlock != nullptr);
}

inline const char *blockOf(const CMMTransform16 *t) {
    if (t->grid3Block) return "grid3";
    if (t->grid4Block) return "grid4";
    if (t->channelBlock) return "generic";
    return "none";
}

} // namespace bt

#endif
