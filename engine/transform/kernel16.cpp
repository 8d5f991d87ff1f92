// The portable 16-bit pixel kernel: simplex interpolation in the 16-bit
// table blocks, output curves, black shortcut, in-place safe pixel order.

#include "engine/transform/kernel16.h"

#include <stddef.h>
#include <string.h>

namespace {

// S / 65535 rounded to the nearest integer, for 0 <= S <= 65535 * 65535
// (there are no halves); fits in 32 unsigned bits throughout.
inline uint32_t roundWeighted(uint32_t s) {
    uint32_t v = s + 32768u;
    return (v + (v >> 16)) >> 16;
}

// Pixels between fetching a pixel's index and fraction entries and using them.
const int kAhead = 4;

// ---------------------------------------------------------------------------
// 3-D block: four nodes of the tetrahedron the fractions select.

template <int Outs>
inline void interp3(const CMMGrid3Block16 *b, uint32_t x0, uint32_t x1, uint32_t x2, uint16_t *out) {
    const uint32_t fx = (uint32_t)b->fractionTables[0][x0];
    const uint32_t fy = (uint32_t)b->fractionTables[1][x1];
    const uint32_t fz = (uint32_t)b->fractionTables[2][x2];
    const uint16_t *g = b->grid + b->indexTables[0][x0] + b->indexTables[1][x1] + b->indexTables[2][x2];

    // Path through the cube, largest fraction first: the second node is one
    // step along the axis of the largest fraction, the third one more step
    // along the middle one, the fourth the far corner. Ties rank the later
    // axis first (their weight difference is 0, so either order gives the
    // same value); without branches, as random pixels defeat prediction.
    const uint32_t xy = fx > fy, xz = fx > fz, yz = fy > fz;
    const uint32_t rx = 2 - xy - xz, ry = xy + 1 - yz, rz = xz + yz; // 0 = largest
    const int o1 = (rx == 0) * 4 + (ry == 0) * 64 + (rz == 0) * 1024;
    const int o2 = (rx <= 1) * 4 + (ry <= 1) * 64 + (rz <= 1) * 1024;
    const uint32_t f1 = fx > fy ? (fx > fz ? fx : fz) : (fy > fz ? fy : fz);
    const uint32_t f3 = fx < fy ? (fx < fz ? fx : fz) : (fy < fz ? fy : fz);
    const uint32_t f2 = fx + fy + fz - f1 - f3;
    const uint32_t w0 = 65535u - f1, w1 = f1 - f2, w2 = f2 - f3, w3 = f3;
    const uint16_t *n1 = g + o1, *n2 = g + o2, *n3 = g + CMM_GRID3_STRIDE0 + CMM_GRID3_STRIDE1 + CMM_GRID3_STRIDE2;
#pragma GCC unroll 4
    for (int o = 0; o < Outs; ++o) {
        uint32_t s = w0 * g[o] + w1 * n1[o] + w2 * n2[o] + w3 * n3[o];
        out[o] = (uint16_t)cmm_curveLookup16(b->outputCurves[o], roundWeighted(s), 4);
    }
}

template <int Outs>
void run3(const CMMTransform16 *t, const uint16_t *src, uint16_t *dst, int count) {
    const CMMGrid3Block16 *b = t->grid3Block;
    const bool black = t->blacksKnown != 0 && t->sourceBlack[3] == 0;
    const uint16_t b0 = t->sourceBlack[0], b1 = t->sourceBlack[1], b2 = t->sourceBlack[2];
    uint16_t out[4] = {0, 0, 0, 0}, last[3] = {0, 0, 0};
    bool have = false;
    // One output: forward; wider outputs: backward, so in place is safe.
    const bool backward = Outs > 1;
    for (int k = 0; k < count; ++k) {
        const ptrdiff_t i = backward ? (ptrdiff_t)count - 1 - k : k;
        const uint16_t *p = src + 3 * i;
        const uint16_t x0 = p[0], x1 = p[1], x2 = p[2];
        uint16_t *q = dst + Outs * i;
        if (black && x0 == b0 && x1 == b1 && x2 == b2) {
            memcpy(q, t->destBlack, Outs * sizeof(uint16_t));
            continue;
        }
        // Fetch the tables of a pixel a few places ahead: random pixels
        // read them all over their 256 KB, and waiting for each in turn
        // would dominate the time.
        if (k + kAhead < count) {
            const uint16_t *np = src + 3 * (backward ? i - kAhead : i + kAhead);
            for (int c = 0; c < 3; ++c) {
                __builtin_prefetch(&b->fractionTables[c][np[c]]);
                __builtin_prefetch(&b->indexTables[c][np[c]]);
            }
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
inline void interp4(const CMMGrid4Block16 *b, const uint16_t *x, uint16_t *out) {
    uint32_t f[4];
    int32_t s[4] = {CMM_GRID4_STRIDE0, CMM_GRID4_STRIDE1, CMM_GRID4_STRIDE2, CMM_GRID4_STRIDE3};
    int32_t base = 0;
    for (int c = 0; c < 4; ++c) {
        f[c] = (uint32_t)b->fractionTables[c][x[c]];
        base += b->indexTables[c][x[c]];
    }
    // Sort the axes by fraction, largest first (five compare-exchanges).
#define CMM_ORDER(i, j)                                                                   \
    if (f[i] < f[j]) {                                                                    \
        uint32_t tf = f[i]; f[i] = f[j]; f[j] = tf;                                       \
        int32_t ts = s[i]; s[i] = s[j]; s[j] = ts;                                        \
    }
    CMM_ORDER(0, 1)
    CMM_ORDER(2, 3)
    CMM_ORDER(0, 2)
    CMM_ORDER(1, 3)
    CMM_ORDER(1, 2)
#undef CMM_ORDER
    const uint16_t *g0 = b->grid + base;
    const uint16_t *g1 = g0 + s[0];
    const uint16_t *g2 = g1 + s[1];
    const uint16_t *g3 = g2 + s[2];
    const uint16_t *g4 = g3 + s[3];
    const uint32_t w0 = 65535u - f[0], w1 = f[0] - f[1], w2 = f[1] - f[2], w3 = f[2] - f[3], w4 = f[3];
#pragma GCC unroll 4
    for (int o = 0; o < Outs; ++o) {
        uint32_t sum = w0 * g0[o] + w1 * g1[o] + w2 * g2[o] + w3 * g3[o] + w4 * g4[o];
        out[o] = (uint16_t)cmm_curveLookup16(b->outputCurves[o], roundWeighted(sum), 4);
    }
}

template <int Outs>
void run4(const CMMTransform16 *t, const uint16_t *src, uint16_t *dst, int count) {
    const CMMGrid4Block16 *b = t->grid4Block;
    const bool black = t->blacksKnown != 0;
    uint16_t in[4], out[4] = {0, 0, 0, 0}, last[4] = {0, 0, 0, 0};
    bool have = false;
    for (ptrdiff_t i = 0; i < count; ++i) {
        memcpy(in, src + 4 * i, sizeof(in));
        uint16_t *q = dst + Outs * i;
        if (black && memcmp(in, t->sourceBlack, sizeof(in)) == 0) {
            memcpy(q, t->destBlack, Outs * sizeof(uint16_t));
            continue;
        }
        if (i + kAhead < count) {
            const uint16_t *np = src + 4 * (i + kAhead);
            for (int c = 0; c < 4; ++c) {
                __builtin_prefetch(&b->fractionTables[c][np[c]]);
                __builtin_prefetch(&b->indexTables[c][np[c]]);
            }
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

void interpGeneric(const CMMChannelBlock16 *b, const uint16_t *x, uint16_t *out) {
    const int n = b->inputChannels, m = b->outputChannels;
    uint32_t f[CMM_MAX_CHANNELS] = {0};
    int32_t s[CMM_MAX_CHANNELS];
    int32_t base = 0;
    for (int c = 0; c < n; ++c) {
        const size_t at = (size_t)c * 65536 + x[c];
        base += b->indexTables[at];
        // Insertion into the list sorted by fraction, largest first.
        const uint32_t fc = (uint32_t)b->fractionTables[at];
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

void runGeneric(const CMMChannelBlock16 *b, const uint16_t *src, uint16_t *dst, int count) {
    const int n = b->inputChannels, m = b->outputChannels;
    const bool backward = n < m;
    uint16_t in[CMM_MAX_CHANNELS], out[CMM_MAX_CHANNELS];
    for (int k = 0; k < count; ++k) {
        const ptrdiff_t i = backward ? (ptrdiff_t)count - 1 - k : k;
        memcpy(in, src + n * i, n * sizeof(uint16_t));
        interpGeneric(b, in, out);
        memcpy(dst + m * i, out, m * sizeof(uint16_t));
    }
}

bool genericUsable(const CMMTransform16 *t, const CMMChannelBlock16 *b) {
    return b->inputChannels >= 1 && b->inputChannels <= CMM_MAX_CHANNELS && b->outputChannels >= 1 &&
           b->outputChannels <= CMM_MAX_CHANNELS && b->gridPoints >= 2 && b->grid != NULL &&
           b->outputCurves != NULL && b->fractionTables != NULL && b->indexTables != NULL &&
           t->inputChannels == b->inputChannels && t->outputChannels == b->outputChannels;
}

} // namespace

int cmm_applyTransformGeneric(const CMMTransform16 *transform, const uint16_t *source,
                              uint16_t *destination, int count) {
    if (transform == NULL || source == NULL || destination == NULL || count <= 0) return -1;
    const CMMTransform16 *t = transform;
    if (t->grid3Block != NULL) {
        switch (t->outputChannels) {
        case 1: run3<1>(t, source, destination, count); return 0;
        case 3: run3<3>(t, source, destination, count); return 0;
        case 4: run3<4>(t, source, destination, count); return 0;
        default: return -1; // no kernel for this layout; creation refuses it
        }
    }
    if (t->grid4Block != NULL) {
        switch (t->outputChannels) {
        case 1: run4<1>(t, source, destination, count); return 0;
        case 3: run4<3>(t, source, destination, count); return 0;
        case 4: run4<4>(t, source, destination, count); return 0;
        default: return -1;
        }
    }
    if (t->channelBlock != NULL) {
        if (!genericUsable(t, t->channelBlock)) return -1;
        runGeneric(t->channelBlock, source, destination, count);
        return 0;
    }
    return -1;
}
