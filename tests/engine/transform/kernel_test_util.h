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
// Curved blocks: input curves, node values and output curves from smooth
// functions on 0..1 that differ per channel and are no identities (one
// input curve and one output curve fall), so that a channel taken for
// another, a curve skipped or a wrong shift shows in every output. The
// expected value of a pixel comes from these functions and the block's
// grid in double precision, without the block's index and fraction tables.

inline double curvedInput(int c, double u) {
    switch (c % 4) {
    case 0: return std::pow(u, 1.6);
    case 1: return 1.0 - u;
    case 2: return 0.1 + 0.8 * u * (2.0 - u);
    default: return 0.5 - 0.5 * std::cos(M_PI * u);
    }
}

inline double curvedOutput(int o, double v) {
    switch (o) {
    case 0: return 1.0 - v;
    case 1: return v * v;
    case 2: return 0.15 + 0.7 * v;
    case 3: return v * (2.0 - v);
    case 4: return 0.3 + 0.4 * v * v;
    case 5: return 0.9 - 0.6 * v;
    case 6: return 0.5 + 0.5 * std::sin(1.4 * (v - 0.5));
    default: return 0.05 + 0.9 * std::pow(v, 1.3);
    }
}

// Node value of output o at grid position p (each 0..1) of n inputs.
inline double curvedNode(int o, const double *p, int n) {
    double a = 0.4 + 0.9 * o;
    for (int c = 0; c < n; ++c) a += ((c + o) % 3 == 0 ? -0.8 : 0.6 + 0.1 * c) * p[c];
    return 0.5 + 0.45 * std::sin(a);
}

inline uint16_t unit16(double v) { return (uint16_t)std::lround(65535.0 * std::clamp(v, 0.0, 1.0)); }
inline uint8_t unit8(double v) { return (uint8_t)std::lround(255.0 * std::clamp(v, 0.0, 1.0)); }

// Node values for the fillers above from node numbers on g-node axes.
inline auto curvedNodes(int n, int g) {
    return [n, g](const int *c, uint16_t *v) {
        double p[8];
        for (int a = 0; a < n; ++a) p[a] = c[a] / (double)(g - 1);
        for (int o = 0; o < 8; ++o) v[o] = unit16(curvedNode(o, p, n));
    };
}

// 4096-entry curves, and the 16385-entry fine output tables the
// processor-specific kernels read, of the curved functions.
inline void curvedInputCurve16(int c, uint16_t *curve) {
    for (int i = 0; i < 4096; ++i) curve[i] = unit16(curvedInput(c, i / 4095.0));
}
inline void curvedOutputCurve16(int o, uint16_t *curve, uint16_t *fine16, uint8_t *fine8) {
    for (int i = 0; i < 4096; ++i) curve[i] = unit16(curvedOutput(o, i / 4095.0));
    for (int k = 0; k < 16385; ++k) {
        fine16[k] = unit16(curvedOutput(o, k / 16384.0));
        fine8[k] = unit8(curvedOutput(o, k / 16384.0));
    }
}

// Curved 16-bit blocks, built as transform creation builds them: grid,
// curves, halved grid and fine tables, then the block's index builder.
inline void curveGrid3_16(CMMGrid3Block16 *b) {
    fillGrid3_16(b, curvedNodes(3, 16));
    for (int c = 0; c < 3; ++c) curvedInputCurve16(c, b->inputCurves[c]);
    for (int o = 0; o < 4; ++o)
        curvedOutputCurve16(o, b->outputCurves[o], b->fineOutputTables16[o], b->fineOutputTables8[o]);
    for (int i = 0; i < CMM_GRID3_SIZE; ++i) b->halvedGrid[i] = (uint16_t)((b->grid[i] + 1) >> 1);
    cmm_buildGrid3Index16(b);
}

inline void curveGrid4_16(CMMGrid4Block16 *b) {
    fillGrid4_16(b, curvedNodes(4, 11));
    for (int c = 0; c < 4; ++c) curvedInputCurve16(c, b->inputCurves[c]);
    for (int o = 0; o < 4; ++o)
        curvedOutputCurve16(o, b->outputCurves[o], b->fineOutputTables16[o], b->fineOutputTables8[o]);
    for (int i = 0; i < CMM_GRID4_SIZE; ++i) b->halvedGrid[i] = (uint16_t)((b->grid[i] + 1) >> 1);
    cmm_buildGrid4Index16(b);
}

inline void curveGeneric16(CMMChannelBlock16 *b) {
    const int n = b->inputChannels, g = b->gridPoints;
    fillGeneric16(b, curvedNodes(n, g));
    for (int c = 0; c < n; ++c) curvedInputCurve16(c, b->inputCurves + (size_t)c * 4096);
    for (int o = 0; o < b->outputChannels; ++o)
        curvedOutputCurve16(o, b->outputCurves + (size_t)o * 4096, b->fineOutputTables16 + (size_t)o * 16385,
                            b->fineOutputTables8 + (size_t)o * 16385);
    cmm_buildChannelIndex16(b);
}

// Expected 16-bit output o of a pixel x (n 16-bit inputs) through a curved
// block with g nodes per axis: input curve functions, simplex
// interpolation of the stored grid in double precision (`at` reads node
// values), output curve function.
template <class At>
double curvedExpected16(int n, int g, const uint16_t *x, int o, At at) {
    double pos[8];
    for (int c = 0; c < n; ++c) pos[c] = curvedInput(c, x[c] / 65535.0) * (g - 1);
    double v = referenceSimplex(n, g, pos, o, at);
    return 65535.0 * curvedOutput(o, v / 65535.0);
}

// Curved 8-bit blocks: 256-entry input curves, 8-bit node values, 256-entry
// output tables of the same functions.
inline void curvedTables8(int n, int m, uint16_t *inputCurves, uint8_t *outputTables) {
    for (int c = 0; c < n; ++c)
        for (int i = 0; i < 256; ++i) inputCurves[c * 256 + i] = unit16(curvedInput(c, i / 255.0));
    for (int o = 0; o < m; ++o)
        for (int i = 0; i < 256; ++i) outputTables[o * 256 + i] = unit8(curvedOutput(o, i / 255.0));
}

inline void curveGrid3_8(CMMGrid3Block *b) {
    fillGrid3_8(b, curvedNodes(3, 16));
    curvedTables8(3, 4, &b->inputCurves[0][0], &b->outputTables[0][0]);
    cmm_buildGrid3Index(b);
}

inline void curveGrid4_8(CMMGrid4Block *b) {
    fillGrid4_8(b, curvedNodes(4, 11));
    curvedTables8(4, 4, &b->inputCurves[0][0], &b->outputTables[0][0]);
    cmm_buildGrid4Index(b);
}

inline void curveGeneric8(CMMChannelBlock *b) {
    fillGeneric8(b, curvedNodes(b->inputChannels, b->gridPoints));
    curvedTables8(b->inputChannels, b->outputChannels, b->inputCurves, b->outputTables);
    cmm_buildChannelIndex(b);
}

// Whether `got` is output table `table` (256 entries) at a whole value
// within `slack` of the interpolated value v (0..255): the kernels round
// the interpolated value, then look it up.
inline bool outputTableNear(const uint8_t *table, double v, double slack, int got) {
    for (int k = std::max(0, (int)std::floor(v - slack)); k <= std::min(255, (int)std::ceil(v + slack)); ++k)
        if (std::fabs(k - v) <= slack && table[k] == got) return true;
    return false;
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
