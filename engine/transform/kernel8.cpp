// The 8-bit pixel kernel: one loop per block kind and output count, the
// colour cache for the grid and proofing kinds, the black shortcut, and the
// hand-over of four-output grid runs to the processor-specific routines.

#include "engine/transform/kernel8.h"

#include <stddef.h>
#include <string.h>

#include "engine/transform/simd.h"

namespace {

// S / 65535 rounded, for a weighted sum S of byte nodes whose weights add up
// to 65535 (0..255).
inline uint32_t roundByte(uint32_t s) {
    uint32_t v = s + 32768u;
    return (v + (v >> 16)) >> 16;
}

// ---------------------------------------------------------------------------
// Interpolation in the fixed 8-bit grids. `out` receives four bytes; the
// channels beyond Outs are 0.

// Tetrahedral interpolation in a 16 x 16 x 16 grid with axis strides S0, S1
// and S2 (4, 64, 1024 for the 3-D block; 3, 48, 768 for the proofing block).
template <int S0, int S1, int S2, int Outs>
inline void interp3(const uint8_t *grid, const int32_t (*index)[256], const int32_t (*fraction)[256],
                    const uint8_t (*outputTables)[256], uint8_t c0, uint8_t c1, uint8_t c2, uint8_t *out) {
    const uint32_t fx = (uint32_t)fraction[0][c0];
    const uint32_t fy = (uint32_t)fraction[1][c1];
    const uint32_t fz = (uint32_t)fraction[2][c2];
    const uint8_t *g = grid + index[0][c0] + index[1][c1] + index[2][c2];
    uint32_t f1, f2, f3;
    int o1, o2;
    if (fx > fy) {
        if (fy > fz) { f1 = fx; f2 = fy; f3 = fz; o1 = S0; o2 = S0 + S1; }          // x, y, z
        else if (fx > fz) { f1 = fx; f2 = fz; f3 = fy; o1 = S0; o2 = S0 + S2; }   // x, z, y
        else { f1 = fz; f2 = fx; f3 = fy; o1 = S2; o2 = S2 + S0; }                // z, x, y
    } else {
        if (fx > fz) { f1 = fy; f2 = fx; f3 = fz; o1 = S1; o2 = S1 + S0; }        // y, x, z
        else if (fy > fz) { f1 = fy; f2 = fz; f3 = fx; o1 = S1; o2 = S1 + S2; }   // y, z, x
        else { f1 = fz; f2 = fy; f3 = fx; o1 = S2; o2 = S2 + S1; }                // z, y, x
    }
    const uint32_t w0 = 65535u - f1, w1 = f1 - f2, w2 = f2 - f3, w3 = f3;
    const uint8_t *n1 = g + o1, *n2 = g + o2, *n3 = g + (S0 + S1 + S2);
    out[1] = out[2] = out[3] = 0;
    for (int o = 0; o < Outs; ++o)
        out[o] = outputTables[o][roundByte(w0 * g[o] + w1 * n1[o] + w2 * n2[o] + w3 * n3[o])];
}

// Simplex interpolation in the 11 x 11 x 11 x 11 grid of the 4-D block.
template <int Outs>
inline void interp4(const CMMGrid4Block *b, const uint8_t *c, uint8_t *out) {
    uint32_t f[4];
    int32_t s[4] = {CMM_GRID4_STRIDE0, CMM_GRID4_STRIDE1, CMM_GRID4_STRIDE2, CMM_GRID4_STRIDE3};
    int32_t base = 0;
    for (int i = 0; i < 4; ++i) {
        f[i] = (uint32_t)b->fractionTables[i][c[i]];
        base += b->indexTables[i][c[i]];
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
    const uint8_t *g0 = b->grid + base;
    const uint8_t *g1 = g0 + s[0];
    const uint8_t *g2 = g1 + s[1];
    const uint8_t *g3 = g2 + s[2];
    const uint8_t *g4 = g3 + s[3];
    const uint32_t w0 = 65535u - f[0], w1 = f[0] - f[1], w2 = f[1] - f[2], w3 = f[2] - f[3], w4 = f[3];
    out[1] = out[2] = out[3] = 0;
    for (int o = 0; o < Outs; ++o)
        out[o] = b->outputTables[o][roundByte(w0 * g0[o] + w1 * g1[o] + w2 * g2[o] + w3 * g3[o] + w4 * g4[o])];
}

// ---------------------------------------------------------------------------
// The colour cache of the grid kinds. `cached` is false when the transform
// has no cache or its lock could not be taken: every pixel is then
// interpolated, which gives the same bytes.

//
// Three-channel colours hash as T0[c0] ^ T1[c1] ^ T2[c2] ^ T3[0]. T3[0] is 0
// when the cache drew 768 words, which is the plain three-channel hash. A
// proofing transform has four input channels, so its cache may hold 1024
// words; folding T3[0] in keeps the all-zero colour on the slot that the
// cache reset guards (T0[0] ^ T1[0] ^ T2[0] ^ T3[0]), so an empty slot can
// never answer that colour.
struct CacheView {
    const uint32_t *t; // the random words: T0..T3
    uint8_t *slots;
    uint32_t fold3;    // T3[0], folded into the three-channel hash
};

// The transform's lock is taken for the buffer; false when there is no
// cache to use or the lock cannot be had.
bool takeCache(CMMTransform *t, CacheView *view) {
    const CMMColorCache *cache = &t->colorCache;
    if (cache->slotCount <= 0 || cache->slots == NULL || cache->randomTable == NULL || t->lock == NULL)
        return false;
    int r = brain_TakeLock(t->lock);
    if (r != 0 && r != 1) return false; // 1: taken after a dead owner, still ours
    view->t = cache->randomTable;
    view->slots = cache->slots;
    view->fold3 = cache->randomTable[768];
    return true;
}

// 3-D grid, three input bytes, Outs output bytes per pixel.
template <int Outs, bool Cached>
void grid3Loop(const CMMTransform *t, const CacheView &cv, const uint8_t *src, uint8_t *dst, int count) {
    const CMMGrid3Block *b = t->grid3Block;
    const bool black = t->blacksKnown != 0;
    uint8_t value[4];
    const bool backward = Outs > 1 && count > 1;
    for (int k = 0; k < count; ++k) {
        const ptrdiff_t i = backward ? (ptrdiff_t)count - 1 - k : k;
        const uint8_t *p = src + 3 * i;
        const uint8_t key[4] = {p[0], p[1], p[2], 0};
        uint8_t *q = dst + Outs * i;
        uint8_t *val = value;
        if (Cached) {
            uint8_t *slot = cv.slots + (size_t)CMM_CACHE_SLOT_BYTES * (cv.t[key[0]] ^ cv.t[256 + key[1]] ^ cv.t[512 + key[2]] ^ cv.fold3);
            val = slot + 4;
            if (memcmp(slot, key, 3) == 0) {
                memcpy(q, val, Outs);
                continue;
            }
            memcpy(slot, key, 4);
        }
        if (black && memcmp(key, t->sourceBlack, 4) == 0)
            memcpy(val, t->destBlack, 4);
        else
            interp3<CMM_GRID3_STRIDE0, CMM_GRID3_STRIDE1, CMM_GRID3_STRIDE2, Outs>(
                b->grid, b->indexTables, b->fractionTables, b->outputTables, key[0], key[1], key[2], val);
        memcpy(q, val, Outs);
    }
}

// 4-D grid, four input bytes, Outs output bytes per pixel, forward.
template <int Outs, bool Cached>
void grid4Loop(const CMMTransform *t, const CacheView &cv, const uint8_t *src, uint8_t *dst, int count) {
    const CMMGrid4Block *b = t->grid4Block;
    const bool black = t->blacksKnown != 0;
    uint8_t value[4];
    for (ptrdiff_t i = 0; i < count; ++i) {
        uint8_t key[4];
        memcpy(key, src + 4 * i, 4);
        uint8_t *q = dst + Outs * i;
        uint8_t *val = value;
        if (Cached) {
            uint8_t *slot = cv.slots + (size_t)CMM_CACHE_SLOT_BYTES *
                                           (cv.t[key[0]] ^ cv.t[256 + key[1]] ^ cv.t[512 + key[2]] ^ cv.t[768 + key[3]]);
            val = slot + 4;
            if (memcmp(slot, key, 4) == 0) {
                memcpy(q, val, Outs);
                continue;
            }
            memcpy(slot, key, 4);
        }
        if (black && memcmp(key, t->sourceBlack, 4) == 0)
            memcpy(val, t->destBlack, 4);
        else
            interp4<Outs>(b, key, val);
        memcpy(q, val, Outs);
    }
}

// Proofing block: four bytes in and out; bytes 0..2 interpolated (cached on
// bytes 0..2), byte 3 through the K map for every pixel.
template <bool Cached>
void proofLoop(const CMMTransform *t, const CacheView &cv, const uint8_t *src, uint8_t *dst, int count) {
    const CMMProofBlock *b = t->proofBlock;
    uint8_t value[4];
    for (ptrdiff_t i = 0; i < count; ++i) {
        uint8_t key[4];
        memcpy(key, src + 4 * i, 4);
        uint8_t *val = value;
        bool hit = false;
        if (Cached) {
            uint8_t *slot = cv.slots + (size_t)CMM_CACHE_SLOT_BYTES * (cv.t[key[0]] ^ cv.t[256 + key[1]] ^ cv.t[512 + key[2]] ^ cv.fold3);
            val = slot + 4;
            hit = memcmp(slot, key, 3) == 0;
            if (!hit) memcpy(slot, key, 4);
        }
        if (!hit)
            interp3<CMM_PROOF_STRIDE0, CMM_PROOF_STRIDE1, CMM_PROOF_STRIDE2, 3>(
                b->grid, b->indexTables, b->fractionTables, b->outputTables, key[0], key[1], key[2], val);
        val[3] = b->kMap[key[3]];
        memcpy(dst + 4 * i, val, 4);
    }
}

template <int Outs>
void grid3Run(CMMTransform *t, const uint8_t *src, uint8_t *dst, int count) {
    CacheView cv = {NULL, NULL, 0};
    if (takeCache(t, &cv)) {
        grid3Loop<Outs, true>(t, cv, src, dst, count);
        brain_GiveLock(t->lock);
    } else {
        grid3Loop<Outs, false>(t, cv, src, dst, count);
    }
}

template <int Outs>
void grid4Run(CMMTransform *t, const uint8_t *src, uint8_t *dst, int count) {
    CacheView cv = {NULL, NULL, 0};
    if (takeCache(t, &cv)) {
        grid4Loop<Outs, true>(t, cv, src, dst, count);
        brain_GiveLock(t->lock);
    } else {
        grid4Loop<Outs, false>(t, cv, src, dst, count);
    }
}

void proofRun(CMMTransform *t, const uint8_t *src, uint8_t *dst, int count) {
    CacheView cv = {NULL, NULL, 0};
    if (takeCache(t, &cv)) {
        proofLoop<true>(t, cv, src, dst, count);
        brain_GiveLock(t->lock);
    } else {
        proofLoop<false>(t, cv, src, dst, count);
    }
}

// ---------------------------------------------------------------------------
// Matrix/TRC: input curves, integer matrix, 12-bit output tables.

void matrixRun(const CMMTransform *t, const uint8_t *src, uint8_t *dst, int count) {
    const CMMMatrixShaperBlock *b = t->matrixBlock;
    const bool black = t->blacksKnown != 0;
    for (ptrdiff_t i = 0; i < count; ++i) {
        const uint8_t *p = src + 3 * i;
        uint8_t *q = dst + 3 * i;
        if (black && p[0] == 0 && p[1] == 0 && p[2] == 0) {
            memcpy(q, t->destBlack, 3);
            continue;
        }
        const int64_t u0 = b->inputCurves[0][p[0]], u1 = b->inputCurves[1][p[1]], u2 = b->inputCurves[2][p[2]];
        uint8_t out[3];
        for (int r = 0; r < 3; ++r) {
            // 64-bit sum: large coefficients cannot overflow.
            int64_t x = (b->matrix[r][0] * u0 + b->matrix[r][1] * u1 + b->matrix[r][2] * u2) >> 12;
            x = x < 0 ? 0 : (x > 4095 ? 4095 : x);
            out[r] = b->outputTables[r][x];
        }
        memcpy(q, out, 3);
    }
}

// Built-in kind 1: CMY and K to RGB, channel i = (255 - c_i)(255 - k) / 255.
void builtInCmykRun(const uint8_t *src, uint8_t *dst, int count) {
    for (ptrdiff_t i = 0; i < count; ++i) {
        uint8_t p[4];
        memcpy(p, src + 4 * i, 4);
        const uint32_t k = 255u - p[3];
        uint8_t out[3];
        for (int c = 0; c < 3; ++c) {
            const uint32_t v = (255u - p[c]) * k + 128u;
            out[c] = (uint8_t)((v + (v >> 8)) >> 8);
        }
        memcpy(dst + 3 * i, out, 3);
    }
}

void grayMapRun(const CMMTransform *t, const uint8_t *src, uint8_t *dst, int count) {
    const CMMGrayMapBlock *b = t->grayMapBlock;
    const bool black = t->blacksKnown != 0;
    for (ptrdiff_t i = 0; i < count; ++i) {
        const uint8_t v = src[i];
        if (black && v == t->sourceBlack[0])
            dst[i] = t->destBlack[0];
        else
            dst[i] = b->outputTables[b->grayMap[b->inputCurves[v] >> 8]];
    }
}

// Gray table: one byte in, Outs bytes out, from the last pixel to the first.
template <int Outs>
void grayTableRun(const CMMTransform *t, const uint8_t *src, uint8_t *dst, int count) {
    const CMMGrayTableBlock *b = t->grayTableBlock;
    const bool black = t->blacksKnown != 0;
    for (ptrdiff_t i = (ptrdiff_t)count - 1; i >= 0; --i) {
        const uint8_t v = src[i];
        uint8_t *q = dst + Outs * i;
        if (black && v == t->sourceBlack[0]) {
            memcpy(q, t->destBlack, Outs);
            continue;
        }
        const uint8_t *colour = b->colours[b->inputCurves[v] >> 8];
        uint8_t out[4];
        for (int k = 0; k < Outs; ++k) out[k] = b->outputTables[k][colour[k]];
        memcpy(q, out, Outs);
    }
}

// ---------------------------------------------------------------------------
// Generic block: n-dimensional interpolation with the base weight 65536.

void interpGeneric(const CMMChannelBlock *b, const uint8_t *c, uint8_t *out) {
    const int n = b->inputChannels, m = b->outputChannels;
    uint32_t f[CMM_MAX_CHANNELS] = {0};
    int32_t s[CMM_MAX_CHANNELS];
    int32_t base = 0;
    for (int i = 0; i < n; ++i) {
        const size_t at = (size_t)i * 256 + c[i];
        base += b->indexTables[at];
        // Insertion into the list sorted by fraction, smallest first.
        const uint32_t fi = (uint32_t)b->fractionTables[at];
        int k = i;
        while (k > 0 && f[k - 1] > fi) {
            f[k] = f[k - 1];
            s[k] = s[k - 1];
            --k;
        }
        f[k] = fi;
        s[k] = b->strides[i];
    }
    // S[k] = s[k] + ... + s[n-1]: the corner reached by the axes whose
    // fraction is at least f[k].
    int32_t cum[CMM_MAX_CHANNELS + 1];
    uint32_t w[CMM_MAX_CHANNELS];
    cum[n] = 0;
    for (int k = n - 1; k >= 0; --k) cum[k] = cum[k + 1] + s[k];
    w[0] = f[0];
    for (int k = 1; k < n; ++k) w[k] = f[k] - f[k - 1];
    const uint32_t wBase = 65536u - f[n - 1];
    const uint8_t *g = b->grid + base;
    for (int o = 0; o < m; ++o) {
        uint32_t v = wBase * g[o] + 32768u;
        for (int k = 0; k < n; ++k) v += w[k] * g[cum[k] + o];
        out[o] = b->outputTables[(size_t)o * 256 + ((v + (v >> 16)) >> 16)];
    }
}

void genericRun(CMMTransform *t, const uint8_t *src, uint8_t *dst, int count) {
    const CMMChannelBlock *b = t->channelBlock;
    const int n = b->inputChannels, m = b->outputChannels;
    // The generic kind keeps no shared state here, so a lock that cannot be
    // had does not stop the conversion.
    int taken = t->lock != NULL ? brain_TakeLock(t->lock) : -1;
    const bool locked = taken == 0 || taken == 1; // 1: taken after a dead owner
    uint8_t last[CMM_MAX_CHANNELS], out[CMM_MAX_CHANNELS];
    if (n >= m) {
        for (ptrdiff_t i = 0; i < count; ++i) {
            const uint8_t *p = src + n * i;
            if (i == 0 || memcmp(p, last, n) != 0) {
                memcpy(last, p, n);
                interpGeneric(b, last, out);
            }
            memcpy(dst + m * i, out, m);
        }
    } else {
        for (ptrdiff_t i = (ptrdiff_t)count - 1; i >= 0; --i) {
            memcpy(last, src + n * i, n);
            interpGeneric(b, last, out);
            memcpy(dst + m * i, out, m);
        }
    }
    if (locked) brain_GiveLock(t->lock);
}

bool genericUsable(const CMMTransform *t, const CMMChannelBlock *b) {
    return b->inputChannels >= 1 && b->inputChannels <= CMM_MAX_CHANNELS && b->outputChannels >= 1 &&
           b->outputChannels <= CMM_MAX_CHANNELS && b->gridPoints >= 2 && b->grid != NULL &&
           b->outputTables != NULL && b->fractionTables != NULL && b->indexTables != NULL &&
           t->inputChannels == b->inputChannels && t->outputChannels == b->outputChannels;
}

} // namespace

int cmm_applyTransformCached(CMMTransform *transform, const uint8_t *source, uint8_t *destination,
                             int count) {
    if (transform == NULL || source == NULL || destination == NULL || count <= 0) return -1;
    CMMTransform *t = transform;

    if (t->matrixBlock != NULL) {
        matrixRun(t, source, destination, count);
        return 0;
    }
    if (t->grid3Block != NULL) {
        switch (t->outputChannels) {
        case 1: grid3Run<1>(t, source, destination, count); return 0;
        case 3: grid3Run<3>(t, source, destination, count); return 0;
        case 4:
            if (cmm_cpuFeatureWord != 0 && t->blacksKnown == 0) {
                const CMMGrid3Block *b = t->grid3Block;
                cmm_interpGrid3To4Simd(count, source + 3 * (size_t)count, destination + 4 * (size_t)count, b->grid,
                                       b->indexTables, b->fractionTables, b->outputTables);
                return 0;
            }
            grid3Run<4>(t, source, destination, count);
            return 0;
        default: return -1; // no kernel for this layout; creation refuses it
        }
    }
    if (t->grid4Block != NULL) {
        switch (t->outputChannels) {
        case 1: grid4Run<1>(t, source, destination, count); return 0;
        case 3: grid4Run<3>(t, source, destination, count); return 0;
        case 4:
            if (cmm_cpuFeatureWord != 0 && t->blacksKnown == 0) {
                const CMMGrid4Block *b = t->grid4Block;
                cmm_interpGrid4To4Simd(count, source, destination, b->grid, b->indexTables, b->fractionTables,
                                       b->outputTables);
                return 0;
            }
            grid4Run<4>(t, source, destination, count);
            return 0;
        default: return -1;
        }
    }
    if (t->builtInKind == 1) {
        builtInCmykRun(source, destination, count);
        return 0;
    }
    if (t->builtInKind == 2) {
        if (destination != source) memmove(destination, source, 3 * (size_t)count);
        return 0;
    }
    if (t->grayMapBlock != NULL) {
        grayMapRun(t, source, destination, count);
        return 0;
    }
    if (t->grayTableBlock != NULL) {
        switch (t->outputChannels) {
        case 1: grayTableRun<1>(t, source, destination, count); return 0;
        case 3: grayTableRun<3>(t, source, destination, count); return 0;
        case 4: grayTableRun<4>(t, source, destination, count); return 0;
        default: return -1;
        }
    }
    if (t->proofBlock != NULL) {
        proofRun(t, source, destination, count);
        return 0;
    }
    if (t->channelBlock != NULL) {
        if (!genericUsable(t, t->channelBlock)) return -1;
        genericRun(t, source, destination, count);
        return 0;
    }
    return -1;
}
