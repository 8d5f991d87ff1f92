// The portable 16-bit pixel kernel: simplex interpolation in the 16-bit
// table blocks, output curves, black shortcut, in-place safe pixel order.

#include "engine/transform/kernel16.h"
#include "engine/transform/axisorder.h"

#include "engine/transform/wide.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// S / 65535 rounded to the nearest integer, for 0 <= S <= 65535 * 65535
// (there are no halves); fits in 32 unsigned bits throughout.
inline uint32_t roundWeighted(uint32_t s) {
    uint32_t v = s + 32768u;
    return (v + (v >> 16)) >> 16;
}

// Branch-free minimum and maximum (random pixels defeat prediction).
inline uint32_t minOf(uint32_t a, uint32_t b) { return b < a ? b : a; }
inline uint32_t maxOf(uint32_t a, uint32_t b) { return b > a ? b : a; }

// The four channel values of `Nodes` weighted grid nodes of four 16-bit
// values each (nodes[k] points at a node, w[k] its weight; the weights add
// up to 65535): S = the sum of weight x value, exact in 32 bits, rounded
// to S / 65535, into v[0..3].
template <int Nodes>
inline void weightedNodes(const uint16_t *const *nodes, const uint32_t *w, uint32_t *v) {
#if defined(__SSE2__)
    // Two nodes per register; each product of a 16-bit weight and a 16-bit
    // value from its low and high halves, summed in 32-bit lanes.
    __m128i sum = _mm_setzero_si128();
#pragma GCC unroll 4
    for (int k = 0; k < Nodes; k += 2) {
        const __m128i a = _mm_loadl_epi64((const __m128i *)nodes[k]);
        const __m128i b = k + 1 < Nodes ? _mm_loadl_epi64((const __m128i *)nodes[k + 1]) : _mm_setzero_si128();
        const __m128i x = _mm_unpacklo_epi64(a, b);
        const __m128i wv = _mm_unpacklo_epi64(_mm_set1_epi16((short)w[k]),
                                              _mm_set1_epi16((short)(k + 1 < Nodes ? w[k + 1] : 0)));
        const __m128i lo = _mm_mullo_epi16(x, wv), hi = _mm_mulhi_epu16(x, wv);
        sum = _mm_add_epi32(sum, _mm_add_epi32(_mm_unpacklo_epi16(lo, hi), _mm_unpackhi_epi16(lo, hi)));
    }
    __m128i r = _mm_add_epi32(sum, _mm_set1_epi32(32768));
    r = _mm_srli_epi32(_mm_add_epi32(r, _mm_srli_epi32(r, 16)), 16);
    _mm_storeu_si128((__m128i *)v, r);
#else
    for (int o = 0; o < 4; ++o) {
        uint32_t s = 0;
        for (int k = 0; k < Nodes; ++k) s += w[k] * nodes[k][o];
        v[o] = roundWeighted(s);
    }
#endif
}

// ---------------------------------------------------------------------------
// 3-D block: four nodes of the tetrahedron the fractions select.

// The walks through a cell, by code (cmm_tetraCode).
struct TetraPaths {
    CMMTetraPath at[8];
    TetraPaths() {
        for (uint32_t c = 0; c < 8; ++c) at[c] = cmm_tetraPath(c, CMM_GRID3_STRIDE0, CMM_GRID3_STRIDE1, CMM_GRID3_STRIDE2);
    }
};
const TetraPaths kPaths;

template <int Outs>
__attribute__((always_inline)) inline void interp3(const CMMGrid3Block16 *b, uint32_t x0, uint32_t x1,
                                                   uint32_t x2, uint16_t *out) {
    int32_t i0, i1, i2, p0, p1, p2;
    cmm_gridPosition3_16(b->inputCurves[0], x0, CMM_GRID3_STRIDE0, &i0, &p0);
    cmm_gridPosition3_16(b->inputCurves[1], x1, CMM_GRID3_STRIDE1, &i1, &p1);
    cmm_gridPosition3_16(b->inputCurves[2], x2, CMM_GRID3_STRIDE2, &i2, &p2);
    const uint32_t fx = (uint32_t)p0, fy = (uint32_t)p1, fz = (uint32_t)p2;
    const uint16_t *g = b->grid + i0 + i1 + i2;

    // Path through the cube, largest fraction first: the second node is one
    // step along the axis of the largest fraction, the third one more step
    // along the middle one, the fourth the far corner.
    const CMMTetraPath path = kPaths.at[cmm_tetraCode(fx, fy, fz)];
    const uint32_t f1 = maxOf(maxOf(fx, fy), fz), f3 = minOf(minOf(fx, fy), fz);
    const uint32_t f2 = fx + fy + fz - f1 - f3;
    const uint16_t *nodes[4] = {g, g + path.second, g + path.third,
                                g + (CMM_GRID3_STRIDE0 + CMM_GRID3_STRIDE1 + CMM_GRID3_STRIDE2)};
    const uint32_t w[4] = {65535u - f1, f1 - f2, f2 - f3, f3};
    uint32_t v[4];
    weightedNodes<4>(nodes, w, v);
#pragma GCC unroll 4
    for (int o = 0; o < Outs; ++o) out[o] = (uint16_t)cmm_curveLookup16(b->outputCurves[o], v[o], 4);
}

// Pixels [first, first + count) one at a time.
template <int Outs>
void run3(const CMMTransform16 *t, const uint16_t *src, uint16_t *dst, ptrdiff_t first, ptrdiff_t count) {
    const CMMGrid3Block16 *b = t->grid3Block;
    const bool black = t->blacksKnown != 0 && t->sourceBlack[3] == 0;
    const uint16_t b0 = t->sourceBlack[0], b1 = t->sourceBlack[1], b2 = t->sourceBlack[2];
    uint16_t out[4] = {0, 0, 0, 0}, last[3] = {0, 0, 0};
    bool have = false;
    // One output: forward; wider outputs: backward, so in place is safe.
    const bool backward = Outs > 1;
    for (ptrdiff_t k = 0; k < count; ++k) {
        const ptrdiff_t i = first + (backward ? count - 1 - k : k);
        const uint16_t *p = src + 3 * i;
        const uint16_t x0 = p[0], x1 = p[1], x2 = p[2];
        uint16_t *q = dst + Outs * i;
        if (black && x0 == b0 && x1 == b1 && x2 == b2) {
            memcpy(q, t->destBlack, Outs * sizeof(uint16_t));
            continue;
        }
        // Runs of equal pixels, common in images, reuse the last result.
        if (!have || x0 != last[0] || x1 != last[1] || x2 != last[2]) {
            interp3<Outs>(b, x0, x1, x2, out);
            last[0] = x0;
            last[1] = x1;
            last[2] = x2;
            have = true;
        }
        memcpy(q, out, Outs * sizeof(uint16_t));
    }
}

// ---------------------------------------------------------------------------
// 4-D block: five nodes of the simplex the fractions select.

template <int Outs>
__attribute__((always_inline)) inline void interp4(const CMMGrid4Block16 *b, const uint16_t *x, uint16_t *out) {
    uint32_t f[4];
    int32_t s[4] = {CMM_GRID4_STRIDE0, CMM_GRID4_STRIDE1, CMM_GRID4_STRIDE2, CMM_GRID4_STRIDE3};
    int32_t base = 0;
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) {
        int32_t offset, fraction;
        cmm_gridPosition4_16(b->inputCurves[c], x[c], s[c], &offset, &fraction);
        f[c] = (uint32_t)fraction;
        base += offset;
    }
    // The axes by fraction, largest first.
    cmm_orderAxes4(f, s);
    const uint16_t *g0 = b->grid + base;
    const uint16_t *g1 = g0 + s[0];
    const uint16_t *g2 = g1 + s[1];
    const uint16_t *g3 = g2 + s[2];
    const uint16_t *nodes[5] = {g0, g1, g2, g3, g3 + s[3]};
    const uint32_t w[5] = {65535u - f[0], f[0] - f[1], f[1] - f[2], f[2] - f[3], f[3]};
    uint32_t v[4];
    weightedNodes<5>(nodes, w, v);
#pragma GCC unroll 4
    for (int o = 0; o < Outs; ++o) out[o] = (uint16_t)cmm_curveLookup16(b->outputCurves[o], v[o], 4);
}

template <int Outs>
void run4(const CMMTransform16 *t, const uint16_t *src, uint16_t *dst, ptrdiff_t first, ptrdiff_t count) {
    const CMMGrid4Block16 *b = t->grid4Block;
    const bool black = t->blacksKnown != 0;
    uint16_t in[4], out[4] = {0, 0, 0, 0}, last[4] = {0, 0, 0, 0};
    bool have = false;
    for (ptrdiff_t i = first; i < first + count; ++i) {
        memcpy(in, src + 4 * i, sizeof(in));
        uint16_t *q = dst + Outs * i;
        if (black && memcmp(in, t->sourceBlack, sizeof(in)) == 0) {
            memcpy(q, t->destBlack, Outs * sizeof(uint16_t));
            continue;
        }
        if (!have || memcmp(in, last, sizeof(in)) != 0) {
            interp4<Outs>(b, in, out);
            memcpy(last, in, sizeof(in));
            have = true;
        }
        memcpy(q, out, Outs * sizeof(uint16_t));
    }
}

// ---------------------------------------------------------------------------
// Generic block: n + 1 nodes for n inputs, strides from the block.

void interpGeneric(const CMMChannelBlock16 *b, const int32_t *node, const uint16_t *x, uint16_t *out) {
    const int n = b->inputChannels, m = b->outputChannels;
    uint32_t f[CMM_MAX_CHANNELS] = {0};
    int32_t s[CMM_MAX_CHANNELS];
    int32_t base = 0;
    for (int c = 0; c < n; ++c) {
        int32_t offset, fraction;
        cmm_channelPosition16(b, node, c, x[c], &offset, &fraction);
        base += offset;
        // Insertion into the list sorted by fraction, largest first.
        const uint32_t fc = (uint32_t)fraction;
        int k = c;
        while (k > 0 && f[k - 1] < fc) {
            f[k] = f[k - 1];
            s[k] = s[k - 1];
            --k;
        }
        f[k] = fc;
        s[k] = b->strides[c];
    }
    uint32_t w[CMM_MAX_CHANNELS + 1];
    int32_t off[CMM_MAX_CHANNELS + 1];
    w[0] = 65535u - f[0];
    off[0] = 0;
    for (int k = 1; k < n; ++k) w[k] = f[k - 1] - f[k];
    w[n] = f[n - 1];
    for (int k = 0; k < n; ++k) off[k + 1] = off[k] + s[k];
    const uint16_t *g = b->grid + base;
    for (int o = 0; o < m; ++o) {
        uint32_t sum = 0;
        for (int k = 0; k <= n; ++k) sum += w[k] * g[off[k] + o];
        out[o] = (uint16_t)cmm_curveLookup16(b->outputCurves + (size_t)o * CMM_CURVE16_SIZE, roundWeighted(sum), 4);
    }
}

// Node values of up to this many grid points live on the stack.
const int kStackNodes = 256;

// Pixels [first, first + count) of a generic block: whole batches of
// eight to the eight-pixel kernel where the processor has it and it takes
// the block's shape, the rest one by one, in the order of the one-pixel
// loop: forward, or backward where pixels grow (fewer inputs than outputs;
// the batches are then the last pixels), so that a destination equal to
// the source stays safe.
void convertGeneric(const CMMChannelBlock16 *b, const int32_t *node, const uint16_t *src, uint16_t *dst,
                    ptrdiff_t first, ptrdiff_t count) {
    const int n = b->inputChannels, m = b->outputChannels;
    const bool backward = n < m;
    const ptrdiff_t batches = cmm_wideKernels() ? count / 8 : 0;
    ptrdiff_t rest = count;
    if (batches > 0 && cmm_wideGeneric16(b, node, src, dst, backward ? first + count - 8 * batches : first, batches)) {
        rest = count - 8 * batches;
        if (!backward) first += 8 * batches;
    }
    uint16_t in[CMM_MAX_CHANNELS], out[CMM_MAX_CHANNELS];
    for (ptrdiff_t k = 0; k < rest; ++k) {
        const ptrdiff_t i = first + (backward ? rest - 1 - k : k);
        memcpy(in, src + n * i, n * sizeof(uint16_t));
        interpGeneric(b, node, in, out);
        memcpy(dst + m * i, out, m * sizeof(uint16_t));
    }
}

// The N values (1 or 3) of a pixel as one word, for comparisons.
template <int N>
inline uint64_t pixelKey(const uint16_t *p) {
    if (N == 1) return p[0];
    uint32_t low;
    memcpy(&low, p, sizeof low); // values 0 and 1
    return low | (uint64_t)p[2] << 32;
}

// Whether most pixels of N values repeat the pixel before them (smooth
// images), judged on every 32nd pair of a long buffer.
template <int N>
bool mostlyRepeats(const uint16_t *src, ptrdiff_t count) {
    if (count < 2048) return false;
    ptrdiff_t pairs = 0, repeats = 0;
    for (ptrdiff_t i = 32; i < count; i += 32, ++pairs)
        repeats += pixelKey<N>(src + N * i) == pixelKey<N>(src + N * (i - 1));
    return 2 * repeats > pairs;
}

// A buffer of runs of equal pixels, a chunk at a time: the first pixel of
// each run is converted (convertGeneric, on a copy of those pixels) and its
// output copied over the run. Each chunk is read whole before any of it is
// written, and the chunks go in the order of the one-pixel loop, so a
// destination equal to the source stays safe. Without branches: every
// pixel is written to the slot of the next run, which only a pixel that
// starts a run keeps; three-value outputs are copied four values at a
// time, each pixel's fourth value overwritten by the next pixel, the
// chunk's last pixel exactly.
template <int N, int M>
void convertByRuns(const CMMChannelBlock16 *b, const int32_t *node, const uint16_t *src, uint16_t *dst,
                   ptrdiff_t count) {
    const int kChunk = 1024;
    const ptrdiff_t chunks = (count + kChunk - 1) / kChunk;
    uint16_t firsts[N * kChunk + 4], outputs[M * kChunk + 4], runOf[kChunk];
    for (ptrdiff_t c = 0; c < chunks; ++c) {
        const ptrdiff_t start = (N < M ? chunks - 1 - c : c) * kChunk;
        const int pixels = (int)(count - start < kChunk ? count - start : kChunk);
        const uint16_t *p = src + N * start;
        uint64_t last = ~pixelKey<N>(p);
        int runs = 0;
        for (int i = 0; i < pixels; ++i, p += N) {
            const uint64_t key = pixelKey<N>(p);
            memcpy(firsts + N * runs, &key, N == 3 ? 8 : N * sizeof(uint16_t));
            runs += key != last;
            last = key;
            runOf[i] = (uint16_t)(runs - 1);
        }
        convertGeneric(b, node, firsts, outputs, 0, runs);
        uint16_t *q = dst + M * start;
        const int copied = M == 3 ? 4 : M;
        for (int i = 0; i + 1 < pixels; ++i, q += M) memcpy(q, outputs + M * runOf[i], copied * sizeof(uint16_t));
        memcpy(q, outputs + M * runOf[pixels - 1], M * sizeof(uint16_t));
    }
}

// A generic block the eight-pixel kernel takes: smooth buffers by runs,
// the rest through convertGeneric.
template <int N, int M>
void convertTaken(const CMMChannelBlock16 *b, const int32_t *node, const uint16_t *src, uint16_t *dst,
                  ptrdiff_t count) {
    if (mostlyRepeats<N>(src, count))
        convertByRuns<N, M>(b, node, src, dst, count);
    else
        convertGeneric(b, node, src, dst, 0, count);
}

// -1 when the node values cannot be had.
int runGeneric(const CMMChannelBlock16 *b, const uint16_t *src, uint16_t *dst, int count) {
    const int n = b->inputChannels, m = b->outputChannels, g = b->gridPoints;
    int32_t stackNodes[kStackNodes + 1];
    int32_t *node = g <= kStackNodes ? stackNodes : (int32_t *)malloc((size_t)(g + 1) * sizeof(int32_t));
    if (node == NULL) return -1;
    cmm_channelNodes(g, node);
    node[g] = INT32_MAX; // above every curve value
    if (!cmm_wideKernels() || !cmm_wideGeneric16(b, node, src, dst, 0, 0))
        convertGeneric(b, node, src, dst, 0, count);
    else if (n == 3 && m == 1)
        convertTaken<3, 1>(b, node, src, dst, count);
    else if (n == 3 && m == 3)
        convertTaken<3, 3>(b, node, src, dst, count);
    else if (n == 3)
        convertTaken<3, 4>(b, node, src, dst, count);
    else if (m == 1)
        convertTaken<1, 1>(b, node, src, dst, count);
    else if (m == 3)
        convertTaken<1, 3>(b, node, src, dst, count);
    else
        convertTaken<1, 4>(b, node, src, dst, count);
    if (node != stackNodes) free(node);
    return 0;
}

bool genericUsable(const CMMTransform16 *t, const CMMChannelBlock16 *b) {
    return b->inputChannels >= 1 && b->inputChannels <= CMM_MAX_CHANNELS && b->outputChannels >= 1 &&
           b->outputChannels <= CMM_MAX_CHANNELS && b->gridPoints >= 2 && b->grid != NULL &&
           b->inputCurves != NULL && b->outputCurves != NULL && t->inputChannels == b->inputChannels &&
           t->outputChannels == b->outputChannels;
}

} // namespace

int cmm_applyTransformGeneric(const CMMTransform16 *transform, const uint16_t *source,
                              uint16_t *destination, int count) {
    if (transform == NULL || source == NULL || destination == NULL || count <= 0) return -1;
    const CMMTransform16 *t = transform;
    if (t->grid3Block != NULL) {
        const int outs = t->outputChannels;
        if (outs != 1 && outs != 3 && outs != 4) return -1; // no kernel for this layout; creation refuses it
        // Whole batches of eight pixels to the eight-pixel kernel where the
        // processor has it, the rest one by one, in the order of the loop
        // below: one output forward, wider outputs backward.
        ptrdiff_t batches = cmm_wideKernels() ? count / 8 : 0, done = 8 * batches;
        ptrdiff_t first = 0, rest = count - done;
        if (batches > 0) {
            const bool backward = outs > 1;
            cmm_wideGrid3x16(t, source, destination, backward ? count - done : 0, batches, backward);
            if (!backward) first = done;
        }
        switch (outs) {
        case 1: run3<1>(t, source, destination, first, rest); break;
        case 3: run3<3>(t, source, destination, first, rest); break;
        default: run3<4>(t, source, destination, first, rest); break;
        }
        return 0;
    }
    if (t->grid4Block != NULL) {
        const int outs = t->outputChannels;
        if (outs != 1 && outs != 3 && outs != 4) return -1;
        ptrdiff_t batches = cmm_wideKernels() ? count / 8 : 0, done = 8 * batches;
        if (batches > 0) cmm_wideGrid4x16(t, source, destination, 0, batches);
        switch (outs) {
        case 1: run4<1>(t, source, destination, done, count - done); break;
        case 3: run4<3>(t, source, destination, done, count - done); break;
        default: run4<4>(t, source, destination, done, count - done); break;
        }
        return 0;
    }
    if (t->channelBlock != NULL) {
        if (!genericUsable(t, t->channelBlock)) return -1;
        return runGeneric(t->channelBlock, source, destination, count);
    }
    return -1;
}
