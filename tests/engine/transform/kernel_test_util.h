#ifndef TESTS_ENGINE_TRANSFORM_KERNEL_TEST_UTIL_H
#define TESTS_ENGINE_TRANSFORM_KERNEL_TEST_UTIL_H

// Shared fixtures of the pixel-kernel tests: identity and random grid
// blocks, grids sampled from Little CMS transforms (Little CMS serves as an
// independent colour source only), and a double-precision simplex
// interpolator that the kernels are checked against.

#include "engine/transform/transform.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kt {

inline uint16_t identity12(int i) { return (uint16_t)((i << 4) | (i >> 8)); }

template <class T>
struct Freer {
    void operator()(T *p) const { free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Freer<T>>;

struct Transform8Deleter {
    void operator()(CMMTransform *t) const { cmm_freeTransform(&t); }
};
struct Transform16Deleter {
    void operator()(CMMTransform16 *t) const { cmm_freeTransform16(&t); }
};
using Transform8 = std::unique_ptr<CMMTransform, Transform8Deleter>;
using Transform16 = std::unique_ptr<CMMTransform16, Transform16Deleter>;

inline std::string profilePath(const char *name) {
    return std::string(QUILLAR_TEST_DATA) + "/profiles/" + name;
}

// Node value of the 4-D grids: (65535 k + 5) / 10.
inline int node4(int k) { return (65535 * k + 5) / 10; }

// ---------------------------------------------------------------------------
// Grid fillers. `node(coords, values)` gives the node's output values
// (16-bit) for the node numbers along each axis.

template <class F>
void fillGrid3_16(CMMGrid3Block16 *b, F node) {
    for (int k = 0; k < 16; ++k)
        for (int j = 0; j < 16; ++j)
            for (int i = 0; i < 16; ++i) {
                int c[3] = {i, j, k};
                uint16_t v[8] = {0, 0, 0, 0, 0, 0, 0, 0}; // node functions may fill up to eight
                node(c, v);
                for (int o = 0; o < 4; ++o) b->grid[i * 4 + j * 64 + k * 1024 + o] = v[o];
            }
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 4096; ++i) b->inputCurves[c][i] = identity12(i);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 4096; ++i) b->outputCurves[c][i] = identity12(i);
    cmm_buildGrid3Index16(b);
}

template <class F>
void fillGrid4_16(CMMGrid4Block16 *b, F node) {
    for (int n = 0; n < 11 * 11 * 11 * 11; ++n) {
        int c[4] = {n % 11, n / 11 % 11, n / 121 % 11, n / 1331};
        uint16_t v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        node(c, v);
        for (int o = 0; o < 4; ++o) b->grid[c[0] * 4 + c[1] * 44 + c[2] * 484 + c[3] * 5324 + o] = v[o];
    }
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 4096; ++i) {
            b->inputCurves[c][i] = identity12(i);
            b->outputCurves[c][i] = identity12(i);
        }
    cmm_buildGrid4Index16(b);
}

// 8-bit grids take the rounded high byte of the 16-bit node values.
inline uint8_t toByte(uint16_t v) { return (uint8_t)((v + 128) / 257); }

template <class F>
void fillGrid3_8(CMMGrid3Block *b, F node) {
    for (int k = 0; k < 16; ++k)
        for (int j = 0; j < 16; ++j)
            for (int i = 0; i < 16; ++i) {
                int c[3] = {i, j, k};
                uint16_t v[8] = {0, 0, 0, 0, 0, 0, 0, 0}; // node functions may fill up to eight
                node(c, v);
                for (int o = 0; o < 4; ++o) b->grid[i * 4 + j * 64 + k * 1024 + o] = toByte(v[o]);
            }
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) b->inputCurves[c][i] = (uint16_t)(i * 257);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 256; ++i) b->outputTables[c][i] = (uint8_t)i;
    cmm_buildGrid3Index(b);
}

template <class F>
void fillGrid4_8(CMMGrid4Block *b, F node) {
    for (int n = 0; n < 11 * 11 * 11 * 11; ++n) {
        int c[4] = {n % 11, n / 11 % 11, n / 121 % 11, n / 1331};
        uint16_t v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        node(c, v);
        for (int o = 0; o < 4; ++o) b->grid[c[0] * 4 + c[1] * 44 + c[2] * 484 + c[3] * 5324 + o] = toByte(v[o]);
    }
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 256; ++i) {
            b->inputCurves[c][i] = (uint16_t)(i * 257);
            b->outputTables[c][i] = (uint8_t)i;
        }
    cmm_buildGrid4Index(b);
}

// Node values of a generic grid: round(65535 k / (g - 1)).
inline int nodeGeneric(int k, int g) { return (int)std::lround(65535.0 * k / (g - 1)); }

// Generic blocks with identity curves and node values from `node`.
template <class F>
void fillGeneric16(CMMChannelBlock16 *b, F node) {
    const int n = b->inputChannels, m = b->outputChannels, g = b->gridPoints;
    for (int c = 0; c < n; ++c)
        for (int i = 0; i < 4096; ++i) b->inputCurves[c * 4096 + i] = identity12(i);
    for (int o = 0; o < m; ++o)
        for (int i = 0; i < 4096; ++i) b->outputCurves[o * 4096 + i] = identity12(i);
    cmm_buildChannelIndex16(b);
    long nodes = 1;
    for (int c = 0; c < n; ++c) nodes *= g;
    for (long idx = 0; idx < nodes; ++idx) {
        int c[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        long r = idx, off = 0;
        for (int a = 0; a < n; ++a) {
            c[a] = (int)(r % g);
            r /= g;
            off += (long)c[a] * b->strides[a];
        }
        uint16_t v[8] = {0};
        node(c, v);
        for (int o = 0; o < m; ++o) b->grid[off + o] = v[o];
    }
}

template <class F>
void fillGeneric8(CMMChannelBlock *b, F node) {
    const int n = b->inputChannels, m = b->outputChannels, g = b->gridPoints;
    for (int c = 0; c < n; ++c)
        for (int i = 0; i < 256; ++i) b->inputCurves[c * 256 + i] = (uint16_t)(i * 257);
    for (int o = 0; o < m; ++o)
        for (int i = 0; i < 256; ++i) b->outputTables[o * 256 + i] = (uint8_t)i;
    cmm_buildChannelIndex(b);
    long nodes = 1;
    for (int c = 0; c < n; ++c) nodes *= g;
    for (long idx = 0; idx < nodes; ++idx) {
        int c[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        long r = idx, off = 0;
        for (int a = 0; a < n; ++a) {
            c[a] = (int)(r % g);
            r /= g;
            off += (long)c[a] * b->strides[a];
        }
        uint16_t v[8] = {0};
        node(c, v);
        for (int o = 0; o < m; ++o) b->grid[off + o] = toByte(v[o]);
    }
}

// ---------------------------------------------------------------------------
// Reference: simplex interpolation in double precision. `pos` holds each
// input's position in node units (0 .. g-1); `at(coords, o)` reads node
// values. Axes are walked from the largest fraction to the smallest.

template <class At>
double referenceSimplex(int n, int g, const double *pos, int o, At at) {
    int base[8];
    double f[8];
    int order[8];
    for (int c = 0; c < n; ++c) {
        int j = (int)std::floor(pos[c]);
        double fr = pos[c] - j;
        if (j >= g - 1) {
            j = g - 2;
            fr = 1.0;
        }
        base[c] = j;
        f[c] = fr;
        order[c] = c;
    }
    for (int a = 1; a < n; ++a) // largest fraction first
        for (int b = a; b > 0 && f[order[b - 1]] < f[order[b]]; --b) std::swap(order[b - 1], order[b]);
    int cur[8];
    std::copy(base, base + n, cur);
    double prev = 1.0, sum = 0.0;
    for (int k = 0; k < n; ++k) {
        double fk = f[order[k]];
        sum += (prev - fk) * at(cur, o);
        prev = fk;
        cur[order[k]] += 1;
    }
    sum += prev * at(cur, o);
    return sum;
}

// ---------------------------------------------------------------------------
// Little CMS transforms whose colours fill the test grids: sRGB to a CMYK
// print profile (three inputs) and that CMYK profile to its XYZ-PCS twin
// (four inputs), 16-bit.

struct LcmsColours {
    cmsHTRANSFORM rgbCmyk = nullptr, cmykCmyk = nullptr;
    LcmsColours() {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHPROFILE cmyk = cmsOpenProfileFromFile(profilePath("fogra39l_ql.icc").c_str(), "r");
        cmsHPROFILE cmyk2 = cmsOpenProfileFromFile(profilePath("fogra39l_xyz_ql.icc").c_str(), "r");
        if (srgb && cmyk) rgbCmyk = cmsCreateTransform(srgb, TYPE_RGB_16, cmyk, TYPE_CMYK_16, INTENT_PERCEPTUAL, 0);
        if (cmyk && cmyk2)
            cmykCmyk = cmsCreateTransform(cmyk, TYPE_CMYK_16, cmyk2, TYPE_CMYK_16, INTENT_PERCEPTUAL, 0);
        if (srgb) cmsCloseProfile(srgb);
        if (cmyk) cmsCloseProfile(cmyk);
        if (cmyk2) cmsCloseProfile(cmyk2);
    }
    ~LcmsColours() {
        if (rgbCmyk) cmsDeleteTransform(rgbCmyk);
        if (cmykCmyk) cmsDeleteTransform(cmykCmyk);
    }
    bool ok() const { return rgbCmyk && cmykCmyk; }
    // Node colours of a 16-node 3-D grid.
    void rgbNode(const int *c, uint16_t *v) const {
        uint16_t in[3] = {(uint16_t)(c[0] * 4369), (uint16_t)(c[1] * 4369), (uint16_t)(c[2] * 4369)};
        cmsDoTransform(rgbCmyk, in, v, 1);
    }
    // Node colours of an 11-node 4-D grid.
    void cmykNode(const int *c, uint16_t *v) const {
        uint16_t in[4];
        for (int a = 0; a < 4; ++a) in[a] = (uint16_t)node4(c[a]);
        cmsDoTransform(cmykCmyk, in, v, 1);
    }
};

inline const LcmsColours &lcmsColours() {
    static LcmsColours colours;
    return colours;
}

// ---------------------------------------------------------------------------
// Pixel buffers: random bytes, and a smooth image-like buffer with runs of
// equal pixels and repeated colours (the colour cache's favourite case).

inline std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = (uint8_t)(rng() >> 24);
    return v;
}

inline std::vector<uint8_t> smoothBytes(int pixels, int channels, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v((size_t)pixels * channels);
    for (int p = 0; p < pixels; ++p)
        for (int c = 0; c < channels; ++c) {
            double w = 100.0 + 90.0 * std::sin(p / (97.0 + 31.0 * c) + c);
            v[(size_t)p * channels + c] = (uint8_t)(w + (rng() % 3 == 0 ? 1 : 0));
        }
    return v;
}

inline std::vector<uint16_t> randomWords(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint16_t> v(n);
    for (auto &w : v) w = (uint16_t)(rng() >> 16);
    return v;
}

} // namespace kt

#endif
