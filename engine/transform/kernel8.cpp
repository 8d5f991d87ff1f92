// The 8-bit pixel kernel: one loop per block kind and output count, the
// colour cache for the grid and proofing kinds, the black shortcut, and the
// hand-over of four-output grid runs to the processor-specific routines.

#include "engine/transform/kernel8.h"
#include "engine/transform/axisorder.h"

#include <stddef.h>
#include <string.h>

#include "engine/transform/simd.h"
#include "engine/transform/wide.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// ---------------------------------------------------------------------------
// Interpolation in the fixed 8-bit grids, exactly: for each output channel
// S = the sum of weight x node byte over the simplex's nodes (weights add
// up to 65535), v = S + 32768, value (v + (v >> 16)) >> 16, then the
// channel's output table. The result is four bytes in a word, channel 0 in
// the low byte; the channels beyond Outs are 0.

// The four channel values of up to five weighted nodes of four bytes each
// (nodes[k] points at a node, w[k] its weight), before the output tables,
// as four bytes, channel 0 in the low byte.
template <int Nodes>
inline uint32_t weightedNodes(const uint8_t *const *nodes, const uint32_t *w) {
#if defined(__SSE2__)
    // Products of 16-bit weights and bytes in two 16-bit halves, summed in
    // 32-bit lanes: S < 65535 x 256, exact.
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = _mm_setzero_si128();
#pragma GCC unroll 4
    for (int k = 0; k < Nodes; k += 2) {
        uint32_t a, b = 0;
        memcpy(&a, nodes[k], 4);
        if (k + 1 < Nodes) memcpy(&b, nodes[k + 1], 4);
        const __m128i v = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128((int)a), _mm_cvtsi32_si128((int)b)), zero);
        const __m128i wv = _mm_unpacklo_epi64(_mm_set1_epi16((short)w[k]),
                                              _mm_set1_epi16((short)(k + 1 < Nodes ? w[k + 1] : 0)));
        const __m128i lo = _mm_mullo_epi16(v, wv), hi = _mm_mulhi_epu16(v, wv);
        sum = _mm_add_epi32(sum, _mm_add_epi32(_mm_unpacklo_epi16(lo, hi), _mm_unpackhi_epi16(lo, hi)));
    }
    __m128i v = _mm_add_epi32(sum, _mm_set1_epi32(32768));
    v = _mm_srli_epi32(_mm_add_epi32(v, _mm_srli_epi32(v, 16)), 16);
    v = _mm_packs_epi32(v, v);
    return (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(v, v));
#else
    uint32_t r = 0;
    for (int o = 0; o < 4; ++o) {
        uint32_t v = 32768u;
        for (int k = 0; k < Nodes; ++k) v += w[k] * nodes[k][o];
        r |= ((v + (v >> 16)) >> 16) << (8 * o);
    }
    return r;
#endif
}

// Branch-free minimum and maximum (random pixels defeat prediction).
inline uint32_t minOf(uint32_t a, uint32_t b) { return b < a ? b : a; }
inline uint32_t maxOf(uint32_t a, uint32_t b) { return b > a ? b : a; }

// The channel values through the output tables, as four bytes (channel 0
// in the low byte, the channels beyond Outs 0). Kept in a register: bytes
// stored one by one and read back as a word would stall the processor.
template <int Outs>
inline uint32_t throughTables(uint32_t values, const uint8_t (*outputTables)[256]) {
    uint32_t out = 0;
    for (int o = 0; o < Outs; ++o) out |= (uint32_t)outputTables[o][(values >> (8 * o)) & 0xFF] << (8 * o);
    return out;
}

// A pixel's position in the 3-D grid as the block's tables give it: node
// offset and fraction of each channel. `Packed` reads both from one word
// per channel (offset in the low, fraction in the high half), which a long
// buffer prepares once per call (Packed3); else the block's two tables.
struct Packed3 {
    uint32_t at[3][256];
    explicit Packed3(const CMMGrid3Block *b) {
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i)
                at[c][i] = (uint32_t)b->indexTables[c][i] | ((uint32_t)b->fractionTables[c][i] << 16);
    }
};

// Buffers at least this long prepare the packed words.
const int kPackFrom = 256;

// Tetrahedral interpolation in a 16 x 16 x 16 grid of 4-byte nodes with
// axis strides 4, 64 and 1024 (the 3-D block). The path runs along the
// axis of the largest fraction first; equal fractions may go either way
// (their weight difference is 0). Without branches: random pixels defeat
// prediction.
template <int Outs, bool Packed>
__attribute__((always_inline)) inline uint32_t interp3(const CMMGrid3Block *b, const Packed3 *packed, uint32_t c0,
                                                       uint32_t c1, uint32_t c2) {
    uint32_t fx, fy, fz;
    const uint8_t *g;
    if (Packed) {
        const uint32_t e0 = packed->at[0][c0], e1 = packed->at[1][c1], e2 = packed->at[2][c2];
        fx = e0 >> 16;
        fy = e1 >> 16;
        fz = e2 >> 16;
        g = b->grid + ((e0 + e1 + e2) & 0xFFFFu); // offsets add up to at most 16380
    } else {
        fx = (uint32_t)b->fractionTables[0][c0];
        fy = (uint32_t)b->fractionTables[1][c1];
        fz = (uint32_t)b->fractionTables[2][c2];
        g = b->grid + b->indexTables[0][c0] + b->indexTables[1][c1] + b->indexTables[2][c2];
    }
    const uint32_t axes = CMM_TETRA_AXES >> (4 * cmm_tetraCode(fx, fy, fz));
    const int o1 = CMM_GRID3_STRIDE0 << (4 * (axes & 3));
    const int o2 = o1 + (CMM_GRID3_STRIDE0 << (4 * ((axes >> 2) & 3)));
    const uint32_t f1 = maxOf(maxOf(fx, fy), fz), f3 = minOf(minOf(fx, fy), fz);
    const uint32_t f2 = fx + fy + fz - f1 - f3;
    const uint8_t *nodes[4] = {g, g + o1, g + o2, g + (CMM_GRID3_STRIDE0 + CMM_GRID3_STRIDE1 + CMM_GRID3_STRIDE2)};
    const uint32_t w[4] = {65535u - f1, f1 - f2, f2 - f3, f3};
    return throughTables<Outs>(weightedNodes<4>(nodes, w), b->outputTables);
}

// Simplex interpolation in the 11 x 11 x 11 x 11 grid of the 4-D block:
// the axes sorted by fraction, largest first, by a network of
// compare-exchanges that moves each axis' stride with its fraction.
template <int Outs>
__attribute__((always_inline)) inline uint32_t interp4(const CMMGrid4Block *b, const uint8_t *c) {
    uint32_t f[4];
    int32_t s[4] = {CMM_GRID4_STRIDE0, CMM_GRID4_STRIDE1, CMM_GRID4_STRIDE2, CMM_GRID4_STRIDE3};
    int32_t base = 0;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        f[i] = (uint32_t)b->fractionTables[i][c[i]];
        base += b->indexTables[i][c[i]];
    }
    cmm_orderAxes4(f, s);
    const uint8_t *g0 = b->grid + base;
    const uint8_t *g1 = g0 + s[0];
    const uint8_t *g2 = g1 + s[1];
    const uint8_t *g3 = g2 + s[2];
    const uint8_t *nodes[5] = {g0, g1, g2, g3, g3 + s[3]};
    const uint32_t w[5] = {65535u - f[0], f[0] - f[1], f[1] - f[2], f[2] - f[3], f[3]};
    return throughTables<Outs>(weightedNodes<5>(nodes, w), b->outputTables);
}

// Tetrahedral interpolation in the proofing block's 16 x 16 x 16 grid of
// 3-byte nodes (strides 3, 48, 768): three channels.
inline uint32_t interpProof(const CMMProofBlock *b, uint8_t c0, uint8_t c1, uint8_t c2) {
    const uint32_t fx = (uint32_t)b->fractionTables[0][c0];
    const uint32_t fy = (uint32_t)b->fractionTables[1][c1];
    const uint32_t fz = (uint32_t)b->fractionTables[2][c2];
    const uint8_t *g = b->grid + b->indexTables[0][c0] + b->indexTables[1][c1] + b->indexTables[2][c2];
    const uint32_t axes = CMM_TETRA_AXES >> (4 * cmm_tetraCode(fx, fy, fz));
    const int o1 = CMM_PROOF_STRIDE0 << (4 * (axes & 3));
    const int o2 = o1 + (CMM_PROOF_STRIDE0 << (4 * ((axes >> 2) & 3)));
    const uint32_t f1 = maxOf(maxOf(fx, fy), fz), f3 = minOf(minOf(fx, fy), fz);
    const uint32_t f2 = fx + fy + fz - f1 - f3;
    const uint32_t w0 = 65535u - f1, w1 = f1 - f2, w2 = f2 - f3, w3 = f3;
    const uint8_t *n1 = g + o1, *n2 = g + o2, *n3 = g + (CMM_PROOF_STRIDE0 + CMM_PROOF_STRIDE1 + CMM_PROOF_STRIDE2);
    uint32_t out = 0;
    for (int o = 0; o < 3; ++o) {
        const uint32_t v = w0 * g[o] + w1 * n1[o] + w2 * n2[o] + w3 * n3[o] + 32768u;
        out |= (uint32_t)b->outputTables[o][(v + (v >> 16)) >> 16] << (8 * o);
    }
    return out;
}

// ---------------------------------------------------------------------------
// The colour cache of the grid and proofing kinds. `cached` is false when
// the transform has no cache or its lock is held elsewhere: every pixel is
// then interpolated, which gives the same bytes.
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

// Takes the transform's lock for the buffer when no other conversion holds
// it. The lock guards the cache alone; a conversion that finds it held by
// another thread does not wait for it but converts every pixel itself
// (false), so conversions through one transform never wait on each other
// and only one at a time reads or writes the cache.
bool takeCache(CMMTransform *t, CacheView *view) {
    const CMMColorCache *cache = &t->colorCache;
    if (cache->slotCount <= 0 || cache->slots == NULL || cache->randomTable == NULL || t->lock == NULL)
        return false;
    int r = brain_TakeLockTimeout(t->lock, 0);
    if (r != 0 && r != 1) return false; // 1: taken after a dead owner, still ours
    view->t = cache->randomTable;
    view->slots = cache->slots;
    view->fold3 = cache->randomTable[768];
    return true;
}

// The output of one pixel: Outs bytes of a word (channel 0 in the low
// byte) written to q, and a word read from four bytes. Whole words where
// the byte order allows: bytes stored one by one and read back as a word
// stall the processor.
template <int Outs>
inline void put(uint8_t *q, uint32_t value) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (Outs == 4) {
        memcpy(q, &value, 4);
    } else if (Outs == 3) {
        const uint16_t low = (uint16_t)value;
        memcpy(q, &low, 2);
        q[2] = (uint8_t)(value >> 16);
    } else {
        q[0] = (uint8_t)value;
    }
#else
    for (int o = 0; o < Outs; ++o) q[o] = (uint8_t)(value >> (8 * o));
#endif
}

inline uint32_t bytesWord(const uint8_t *p) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint32_t w;
    memcpy(&w, p, 4);
    return w;
#else
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
#endif
}

// The slot of a colour's key (three or four channels) and its two halves.
inline uint8_t *slotOf(const CacheView &cv, uint32_t key, bool four) {
    uint32_t h = cv.t[key & 0xFF] ^ cv.t[256 + ((key >> 8) & 0xFF)] ^ cv.t[512 + ((key >> 16) & 0xFF)];
    h ^= four ? cv.t[768 + (key >> 24)] : cv.fold3;
    return cv.slots + (size_t)CMM_CACHE_SLOT_BYTES * h;
}

inline void setSlot(uint8_t *slot, uint32_t key, uint32_t value) {
    put<4>(slot, key);
    put<4>(slot + 4, value);
}

// 3-D grid, three input bytes, Outs output bytes per pixel; with more than
// one output backward (in place from 3 to 4 bytes is safe). Through the
// cache, or else a pixel equal to the one before reuses its result.
template <int Outs, bool Cached, bool Packed>
void grid3Loop(const CMMTransform *t, const CacheView &cv, const Packed3 *packed, const uint8_t *src, uint8_t *dst,
               ptrdiff_t first, ptrdiff_t count) {
    const CMMGrid3Block *b = t->grid3Block;
    const bool black = t->blacksKnown != 0;
    const uint32_t sourceBlack = bytesWord(t->sourceBlack), destBlack = bytesWord(t->destBlack);
    uint32_t value = 0;
    uint32_t last = 0xFFFFFFFFu; // no three-byte key has a high byte
    const bool backward = Outs > 1;
    for (ptrdiff_t k = 0; k < count; ++k) {
        const ptrdiff_t i = first + (backward ? count - 1 - k : k);
        const uint8_t *p = src + 3 * i;
        const uint32_t key = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16);
        uint8_t *q = dst + Outs * i;
        uint8_t *slot = NULL;
        if (Cached) {
            slot = slotOf(cv, key, false);
            if ((bytesWord(slot) & 0xFFFFFFu) == key) {
                put<Outs>(q, bytesWord(slot + 4));
                continue;
            }
        } else if (key == last) {
            put<Outs>(q, value);
            continue;
        }
        last = key;
        if (black && key == sourceBlack)
            value = destBlack;
        else
            value = interp3<Outs, Packed>(b, packed, key & 0xFF, (key >> 8) & 0xFF, key >> 16);
        if (Cached) setSlot(slot, key, value);
        put<Outs>(q, value);
    }
}

// 4-D grid, four input bytes, Outs output bytes per pixel, forward.
template <int Outs, bool Cached>
void grid4Loop(const CMMTransform *t, const CacheView &cv, const uint8_t *src, uint8_t *dst, ptrdiff_t first,
               ptrdiff_t count) {
    const CMMGrid4Block *b = t->grid4Block;
    const bool black = t->blacksKnown != 0;
    const uint32_t sourceBlack = bytesWord(t->sourceBlack), destBlack = bytesWord(t->destBlack);
    uint32_t value = 0, last = 0;
    for (ptrdiff_t i = first; i < first + count; ++i) {
        const uint8_t *p = src + 4 * i;
        const uint32_t key = bytesWord(p);
        uint8_t *q = dst + Outs * i;
        uint8_t *slot = NULL;
        if (Cached) {
            slot = slotOf(cv, key, true);
            if (bytesWord(slot) == key) {
                put<Outs>(q, bytesWord(slot + 4));
                continue;
            }
        } else if (i > first && key == last) {
            put<Outs>(q, value);
            continue;
        }
        last = key;
        if (black && key == sourceBlack)
            value = destBlack;
        else
            value = interp4<Outs>(b, p);
        if (Cached) setSlot(slot, key, value);
        put<Outs>(q, value);
    }
}

// Proofing block: four bytes in and out; bytes 0..2 interpolated (cached on
// bytes 0..2), byte 3 through the K map for every pixel.
template <bool Cached>
void proofLoop(const CMMTransform *t, const CacheView &cv, const uint8_t *src, uint8_t *dst, int count) {
    const CMMProofBlock *b = t->proofBlock;
    uint32_t value = 0, last = 0xFFFFFFFFu;
    for (ptrdiff_t i = 0; i < count; ++i) {
        const uint8_t *p = src + 4 * i;
        const uint32_t key = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16);
        const uint32_t k = (uint32_t)b->kMap[p[3]] << 24;
        if (Cached) {
            uint8_t *slot = slotOf(cv, key, false);
            if ((bytesWord(slot) & 0xFFFFFFu) == key)
                value = (bytesWord(slot + 4) & 0xFFFFFFu) | k;
            else
                value = interpProof(b, p[0], p[1], p[2]) | k;
            setSlot(slot, bytesWord(p), value); // the slot keeps the last fourth byte and its K
        } else {
            if (key != last) {
                value = interpProof(b, p[0], p[1], p[2]);
                last = key;
            }
            value = (value & 0xFFFFFFu) | k;
        }
        put<4>(dst + 4 * i, value);
    }
}

// The grid kinds without the cache: on processors with the vector
// routines (cmm_cpuFeatureWord non-zero) every grid conversion that the
// four-output routines do not take converts directly, like them without
// lock and cache; elsewhere the cache serves as long as no other
// conversion holds it.
// Buffers at least this long, with three or four outputs, go to the
// eight-pixel kernels where the processor has them (same bytes: the
// four-output routine's rounding without the black shortcut, else the
// portable loop's); the pixels beyond the last whole batch, at the end,
// are converted first, so that the order stays safe in place. Buffers
// where most pixels repeat the one before (smooth images) go there by runs
// (grid3Runs).
const int kWideFrom = 64;

// Whether most pixels of n bytes (3 or 4) repeat the pixel before them
// (smooth images), judged on every 8th pair, or every 32nd in buffers of
// 2048 pixels or more (the judgement costs a few per cent of a random
// buffer's conversion otherwise).
bool mostlyRepeats(const uint8_t *src, int count, int n = 3) {
    int pairs = 0, repeats = 0;
    const int step = count >= 2048 ? 32 : 8;
    for (ptrdiff_t i = step; i < count; i += step, ++pairs) {
        const uint8_t *p = src + n * i;
        repeats += (p[0] == p[-n]) & (p[1] == p[1 - n]) & (p[2] == p[2 - n]) & (n == 3 || p[3] == p[-1]);
    }
    return 2 * repeats > pairs;
}

// Every pixel through the eight-pixel kernels, the remainder first.
template <int Outs>
void grid3Batches(const CMMTransform *t, const uint8_t *src, uint8_t *dst, int count, bool truncated) {
    const ptrdiff_t batches = count / 8, done = 8 * batches;
    if (done < count) {
        const CMMGrid3Block *b = t->grid3Block;
        if (truncated)
            cmm_interpGrid3To4Simd((int)(count - done), src + 3 * (size_t)count, dst + 4 * (size_t)count, b->grid,
                                   b->indexTables, b->fractionTables, b->outputTables);
        else
            grid3Loop<Outs, false, false>(t, CacheView{NULL, NULL, 0}, NULL, src, dst, done, count - done);
    }
    if (batches > 0) cmm_wideGrid3x8(t, src, dst, 0, batches, truncated);
}

// Pixel i of n takes output runOf[i] (Outs bytes each, one spare byte
// after them) at q.
template <int Outs>
void copyRuns(const uint8_t *outputs, const uint16_t *runOf, int n, uint8_t *q) {
    const int copied = (int)cmm_wideRunCopies(outputs, runOf, n, q, Outs);
    if (copied == n) return;
    q += Outs * copied;
    // Four bytes a pixel; with three outputs the spare byte lands on the
    // next pixel, written after it, so the last one takes three.
    for (int i = copied; i + 1 < n; ++i, q += Outs) memcpy(q, outputs + Outs * runOf[i], 4);
    memcpy(q, outputs + Outs * runOf[n - 1], Outs);
}

// Pixels repeating the one before them are not converted again: the
// first pixel of each run of equal pixels goes into a buffer of its own,
// the buffer through the eight-pixel kernels, and every pixel then takes
// its run's output. Without branches (run lengths vary too much to be
// predicted): eight pixels at a time where the processor has the 256-bit
// instructions (cmm_wideRunStarts3, cmm_wideRunCopies), the rest one by
// one. By chunks from the last pixel to the first, each read whole
// before any of it is written, so that a destination equal to the source
// stays safe (an output pixel never starts before its input pixel).
template <int Outs>
void grid3Runs(const CMMTransform *t, const uint8_t *src, uint8_t *dst, int count, bool truncated) {
    const int kChunk = 512;
    // One spare byte each: runs are written, and outputs read, as 4-byte words.
    uint8_t firsts[3 * kChunk + 1], outputs[Outs * kChunk + 1];
    uint16_t runOf[kChunk];
    for (ptrdiff_t end = count; end > 0;) {
        const ptrdiff_t start = end > kChunk ? end - kChunk : 0;
        const int n = (int)(end - start);
        uint32_t last = 0xFFFFFFFFu; // no pixel's word
        int runs = 0;
        const int starts = (int)cmm_wideRunStarts3(src + 3 * start, n, firsts, runOf, &runs, &last);
        const uint8_t *p = src + 3 * (start + starts);
        for (int i = starts; i < n; ++i, p += 3) {
            const uint32_t key = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16);
            runs += key != last;
            last = key;
            memcpy(firsts + 3 * (runs - 1), &key, 4);
            runOf[i] = (uint16_t)(runs - 1);
        }
        grid3Batches<Outs>(t, firsts, outputs, runs, truncated);
        copyRuns<Outs>(outputs, runOf, n, dst + Outs * start);
        end = start;
    }
}

// The same for 4-byte pixels that do not grow (Outs 3 or 4), by chunks
// from the first pixel to the last (an output pixel never ends after its
// input pixel); convert(firsts, outputs, runs) converts the runs' pixels.
template <int Outs, class Convert>
void runs4(const uint8_t *src, uint8_t *dst, int count, Convert convert) {
    const int kChunk = 512;
    uint8_t firsts[4 * kChunk], outputs[Outs * kChunk + 1];
    uint16_t runOf[kChunk];
    for (ptrdiff_t start = 0; start < count; start += kChunk) {
        const int n = (int)(count - start < kChunk ? count - start : kChunk);
        uint32_t last = ~bytesWord(src + 4 * start); // not the first pixel's word
        int runs = 0;
        const int starts = (int)cmm_wideRunStarts4(src + 4 * start, n, firsts, runOf, &runs, &last);
        const uint8_t *p = src + 4 * (start + starts);
        for (int i = starts; i < n; ++i, p += 4) {
            const uint32_t key = bytesWord(p);
            runs += key != last;
            last = key;
            memcpy(firsts + 4 * (runs - 1), &key, 4);
            runOf[i] = (uint16_t)(runs - 1);
        }
        convert(firsts, outputs, runs);
        copyRuns<Outs>(outputs, runOf, n, dst + Outs * start);
    }
}

template <int Outs>
bool grid3Wide(const CMMTransform *t, const uint8_t *src, uint8_t *dst, int count) {
    if (Outs == 1 || cmm_cpuFeatureWord == 0 || count < kWideFrom || !cmm_wideKernels()) return false;
    const bool truncated = Outs == 4 && t->blacksKnown == 0;
    if (mostlyRepeats(src, count))
        grid3Runs<Outs>(t, src, dst, count, truncated);
    else
        grid3Batches<Outs>(t, src, dst, count, truncated);
    return true;
}

template <int Outs>
void grid3Run(CMMTransform *t, const uint8_t *src, uint8_t *dst, int count) {
    if (grid3Wide<Outs>(t, src, dst, count)) return;
    CacheView cv = {NULL, NULL, 0};
    const bool cached = cmm_cpuFeatureWord == 0 && takeCache(t, &cv);
    if (count >= kPackFrom) {
        const Packed3 packed(t->grid3Block);
        if (cached)
            grid3Loop<Outs, true, true>(t, cv, &packed, src, dst, 0, count);
        else
            grid3Loop<Outs, false, true>(t, cv, &packed, src, dst, 0, count);
    } else if (cached) {
        grid3Loop<Outs, true, false>(t, cv, NULL, src, dst, 0, count);
    } else {
        grid3Loop<Outs, false, false>(t, cv, NULL, src, dst, 0, count);
    }
    if (cached) brain_GiveLock(t->lock);
}

// 4-D grids with three or four outputs go to the eight-pixel kernel as the
// 3-D ones do (same bytes), the pixels beyond the last whole batch after
// the batches; buffers where most pixels repeat the one before by runs.
template <int Outs>
void grid4Run(CMMTransform *t, const uint8_t *src, uint8_t *dst, int count) {
    if (Outs > 1 && cmm_cpuFeatureWord != 0 && count >= kWideFrom && cmm_wideKernels()) {
        auto convert = [t](const uint8_t *from, uint8_t *to, int n) {
            const ptrdiff_t batches = n / 8, done = 8 * batches;
            cmm_wideGrid4x8(t, from, to, 0, batches);
            if (done < n) grid4Loop<Outs, false>(t, CacheView{NULL, NULL, 0}, from, to, done, n - done);
        };
        if (mostlyRepeats(src, count, 4))
            runs4<Outs>(src, dst, count, convert);
        else
            convert(src, dst, count);
        return;
    }
    CacheView cv = {NULL, NULL, 0};
    if (cmm_cpuFeatureWord == 0 && takeCache(t, &cv)) {
        grid4Loop<Outs, true>(t, cv, src, dst, 0, count);
        brain_GiveLock(t->lock);
    } else {
        grid4Loop<Outs, false>(t, cv, src, dst, 0, count);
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

// Long buffers: the matrix's products with each channel's input curve,
// made once per call (r, g, b and a spare per input byte, so that a pixel
// costs three 16-byte reads and two additions), where no sum of them can
// leave 32 bits; else, and for short buffers, 64-bit sums per pixel.
struct ShaperProducts {
    alignas(16) int32_t at[3][256][4];
    explicit ShaperProducts(const CMMMatrixShaperBlock *b) {
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i) {
                const int32_t u = b->inputCurves[c][i];
                for (int r = 0; r < 3; ++r) at[c][i][r] = b->matrix[r][c] * u;
                at[c][i][3] = 0;
            }
    }
    // Whether every row's sum stays inside 32 bits for any inputs.
    static bool fits(const CMMMatrixShaperBlock *b) {
        for (int r = 0; r < 3; ++r) {
            int64_t reach = 0;
            for (int c = 0; c < 3; ++c) reach += (b->matrix[r][c] < 0 ? -(int64_t)b->matrix[r][c] : b->matrix[r][c]) * 65535;
            if (reach >= ((int64_t)1 << 31)) return false;
        }
        return true;
    }
};

const int kShaperProductsFrom = 1024;

void matrixRun(const CMMTransform *t, const uint8_t *src, uint8_t *dst, int count) {
    const CMMMatrixShaperBlock *b = t->matrixBlock;
    const bool black = t->blacksKnown != 0;
#if defined(__SSE2__)
    if (count >= kShaperProductsFrom && ShaperProducts::fits(b)) {
        const ShaperProducts products(b);
        for (ptrdiff_t i = 0; i < count; ++i) {
            const uint8_t *p = src + 3 * i;
            uint8_t *q = dst + 3 * i;
            if (black && p[0] == 0 && p[1] == 0 && p[2] == 0) {
                memcpy(q, t->destBlack, 3);
                continue;
            }
            __m128i sum = _mm_add_epi32(_mm_load_si128((const __m128i *)products.at[0][p[0]]),
                                        _mm_load_si128((const __m128i *)products.at[1][p[1]]));
            sum = _mm_srai_epi32(_mm_add_epi32(sum, _mm_load_si128((const __m128i *)products.at[2][p[2]])), 12);
            // Saturated to 16 bits first: the clamp to 0..4095 gives the same.
            sum = _mm_packs_epi32(sum, sum);
            sum = _mm_min_epi16(_mm_max_epi16(sum, _mm_setzero_si128()), _mm_set1_epi16(4095));
            const uint8_t out[3] = {b->outputTables[0][_mm_extract_epi16(sum, 0)],
                                    b->outputTables[1][_mm_extract_epi16(sum, 1)],
                                    b->outputTables[2][_mm_extract_epi16(sum, 2)]};
            memcpy(q, out, 3);
        }
        return;
    }
#endif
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

// Gray kinds: one byte in, so a long buffer first works out the output of
// each of the 256 input bytes (black shortcut included) and then looks
// every pixel up there.
const int kGrayTableFrom = 256;

void grayMapRun(const CMMTransform *t, const uint8_t *src, uint8_t *dst, int count) {
    const CMMGrayMapBlock *b = t->grayMapBlock;
    const bool black = t->blacksKnown != 0;
    auto convert = [&](uint8_t v) {
        return black && v == t->sourceBlack[0] ? t->destBlack[0] : b->outputTables[b->grayMap[b->inputCurves[v] >> 8]];
    };
    if (count >= kGrayTableFrom) {
        uint8_t table[256];
        for (int v = 0; v < 256; ++v) table[v] = convert((uint8_t)v);
        for (ptrdiff_t i = 0; i < count; ++i) dst[i] = table[src[i]];
        return;
    }
    for (ptrdiff_t i = 0; i < count; ++i) dst[i] = convert(src[i]);
}

// Gray table: one byte in, Outs bytes out, from the last pixel to the first.
template <int Outs>
void grayTableRun(const CMMTransform *t, const uint8_t *src, uint8_t *dst, int count) {
    const CMMGrayTableBlock *b = t->grayTableBlock;
    const bool black = t->blacksKnown != 0;
    auto convert = [&](uint8_t v) {
        if (black && v == t->sourceBlack[0]) return bytesWord(t->destBlack);
        const uint8_t *colour = b->colours[b->inputCurves[v] >> 8];
        uint32_t out = 0;
        for (int k = 0; k < Outs; ++k) out |= (uint32_t)b->outputTables[k][colour[k]] << (8 * k);
        return out;
    };
    if (count >= kGrayTableFrom) {
        uint32_t table[256];
        for (int v = 0; v < 256; ++v) table[v] = convert((uint8_t)v);
        for (ptrdiff_t i = (ptrdiff_t)count - 1; i >= 0; --i) put<Outs>(dst + Outs * i, table[src[i]]);
        return;
    }
    for (ptrdiff_t i = (ptrdiff_t)count - 1; i >= 0; --i) put<Outs>(dst + Outs * i, convert(src[i]));
}

// ---------------------------------------------------------------------------
// Generic block: n-dimensional interpolation with the base weight 65536.

// N inputs and M outputs, known in advance so that the loops unroll: the
// axes sorted by fraction, largest first (F[0] >= ... >= F[N-1]), by a
// network of compare-exchanges through masks (no branch for random pixels
// to defeat); the walk from the cell's corner takes the axes in that
// order. Weights: 65536 - F[0] at the corner, F[k-1] - F[k] after k steps,
// F[N-1] at the far corner; equal fractions may go either way (their
// weight difference is 0). Per output channel v = the weighted sum of the
// nodes' bytes + 32768, value (v + (v >> 16)) >> 16 through the channel's
// output table.
template <int N, int M>
inline void interpGenericN(const CMMChannelBlock *b, const uint8_t *c, uint8_t *out) {
    uint32_t f[N];
    int32_t s[N];
    int32_t base = 0;
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) {
        const size_t at = (size_t)i * 256 + c[i];
        base += b->indexTables[at];
        f[i] = (uint32_t)b->fractionTables[at];
        s[i] = b->strides[i];
    }
    auto order = [&](int i, int j) { cmm_orderAxes(f, s, i, j); };
    if (N == 2) order(0, 1);
    if (N == 3) {
        order(0, 1);
        order(1, 2);
        order(0, 1);
    }
    if (N == 4) cmm_orderAxes4(f, s);
    if (N > 4) { // odd-even transposition: N rounds sort N values
#pragma GCC unroll 8
        for (int r = 0; r < N; ++r) {
#pragma GCC unroll 4
            for (int i = r & 1; i + 1 < N; i += 2) order(i, i + 1);
        }
    }
    int32_t off[N + 1];
    uint32_t w[N + 1];
    off[0] = 0;
    w[0] = 65536u - f[0];
#pragma GCC unroll 4
    for (int k = 1; k <= N; ++k) {
        off[k] = off[k - 1] + s[k - 1];
        w[k] = k < N ? f[k - 1] - f[k] : f[N - 1];
    }
    const uint8_t *g = b->grid + base;
#pragma GCC unroll 8
    for (int o = 0; o < M; ++o) {
        uint32_t v = 32768u;
#pragma GCC unroll 9
        for (int k = 0; k <= N; ++k) v += w[k] * g[off[k] + o];
        out[o] = b->outputTables[(size_t)o * 256 + ((v + (v >> 16)) >> 16)];
    }
}

// The generic kind has no cache and changes nothing of the transform, so
// it takes no lock: conversions through one transform run side by side.
// Forward when the pixels do not grow (a pixel equal to the one before
// reuses its result), else backward.
// The pixel loop; with N and M given (non-zero) the compiler knows the
// pixel sizes and keeps the comparisons and copies inline.
template <int N, int M, class Interp>
void genericLoop(const CMMChannelBlock *b, Interp interp, int n, int m, const uint8_t *src, uint8_t *dst,
                 int count) {
    if (N > 0) {
        n = N;
        m = M;
    }
    uint8_t last[CMM_MAX_CHANNELS], out[CMM_MAX_CHANNELS];
    if (n >= m) {
        for (ptrdiff_t i = 0; i < count; ++i) {
            const uint8_t *p = src + n * i;
            if (i == 0 || memcmp(p, last, N > 0 ? N : n) != 0) {
                memcpy(last, p, N > 0 ? N : n);
                interp(b, last, out);
            }
            memcpy(dst + m * i, out, M > 0 ? M : m);
        }
    } else {
        for (ptrdiff_t i = (ptrdiff_t)count - 1; i >= 0; --i) {
            memcpy(last, src + n * i, N > 0 ? N : n);
            interp(b, last, out);
            memcpy(dst + m * i, out, M > 0 ? M : m);
        }
    }
}

template <int N, int M>
void genericRunN(const CMMChannelBlock *b, const uint8_t *src, uint8_t *dst, int count) {
    genericLoop<N, M>(b, interpGenericN<N, M>, N, M, src, dst, count);
}

using GenericRun = void (*)(const CMMChannelBlock *, const uint8_t *, uint8_t *, int);

template <int N>
GenericRun genericRunFor(int m) {
    switch (m) {
    case 1: return genericRunN<N, 1>;
    case 2: return genericRunN<N, 2>;
    case 3: return genericRunN<N, 3>;
    case 4: return genericRunN<N, 4>;
    case 5: return genericRunN<N, 5>;
    case 6: return genericRunN<N, 6>;
    case 7: return genericRunN<N, 7>;
    default: return genericRunN<N, 8>;
    }
}

void genericLoopFor(const CMMChannelBlock *b, const uint8_t *src, uint8_t *dst, int count) {
    const int n = b->inputChannels, m = b->outputChannels;
    switch (n) {
    case 1: genericRunFor<1>(m)(b, src, dst, count); return;
    case 2: genericRunFor<2>(m)(b, src, dst, count); return;
    case 3: genericRunFor<3>(m)(b, src, dst, count); return;
    case 4: genericRunFor<4>(m)(b, src, dst, count); return;
    case 5: genericRunFor<5>(m)(b, src, dst, count); return;
    case 6: genericRunFor<6>(m)(b, src, dst, count); return;
    case 7: genericRunFor<7>(m)(b, src, dst, count); return;
    default: genericRunFor<8>(m)(b, src, dst, count); return;
    }
}

// Three or four inputs and outputs go to the eight-pixel kernel where the
// processor has it (same bytes), the pixels beyond the last whole batch
// after the batches, or before them where pixels grow (the kernel then
// runs backward); buffers where most pixels repeat the one before (smooth
// images) by runs with four inputs, else through the one-pixel loop, which
// converts each run once.
void genericRun(const CMMTransform *t, const uint8_t *src, uint8_t *dst, int count) {
    const CMMChannelBlock *b = t->channelBlock;
    const int n = b->inputChannels, m = b->outputChannels;
    const bool repeats = n >= 3 && n <= 4 && mostlyRepeats(src, count, n);
    if (n < 3 || n > 4 || m < 3 || m > 4 || cmm_cpuFeatureWord == 0 || count < kWideFrom || !cmm_wideKernels() ||
        (repeats && n == 3)) {
        genericLoopFor(b, src, dst, count);
        return;
    }
    auto convert = [b, n, m](const uint8_t *from, uint8_t *to, int pixels) {
        const ptrdiff_t batches = pixels / 8, done = 8 * batches;
        const bool rest = done < pixels;
        if (rest && n < m) genericLoopFor(b, from + n * done, to + m * done, (int)(pixels - done));
        cmm_wideGeneric8(b, from, to, 0, batches);
        if (rest && n >= m) genericLoopFor(b, from + n * done, to + m * done, (int)(pixels - done));
    };
    if (!repeats)
        convert(src, dst, count);
    else if (m == 3)
        runs4<3>(src, dst, count, convert);
    else
        runs4<4>(src, dst, count, convert);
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
            if (grid3Wide<4>(t, source, destination, count)) return 0;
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
