// The eight-pixel kernels (AVX2). Each batch runs in three stages:
//   1. the pixels' input values through the input curves, split into node
//      offsets and fractions, the simplex path and its weights: one pixel
//      per 32-bit lane;
//   2. the weighted grid nodes: two pixels at a time (j and j + 4), the
//      channels of each in one half of a 256-bit register;
//   3. the results through the output curves, the black shortcut and the
//      stores: one pixel per lane again.
// Every step is the integer arithmetic of the one-pixel loops, so the
// bytes are the same.

#include "engine/transform/wide.h"

#if defined(__x86_64__) || defined(__i386__)

#if !defined(__AVX2__)
#error "compile this file with -mavx2"
#endif

#include <immintrin.h>
#include <string.h>

#include "engine/transform/wide8.h"

namespace {
const bool kHaveWide = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
bool wideOn = true;
} // namespace

bool cmm_wideKernels(void) { return kHaveWide && wideOn; }

int cmm_setWideKernels(int on) {
    const int was = wideOn ? 1 : 0;
    wideOn = on != 0;
    return was;
}

namespace {

inline __m256i set1(int32_t v) { return _mm256_set1_epi32(v); }

// The 16-bit curve lookup (cmm_curveLookup16) of eight values x (0..65535)
// in a 4096-entry curve, shifted right by `shift`, confined to
// 0..(65535 << 4) >> shift. The two neighbouring entries come in one 32-bit
// read; at x = 65535 (entry 4095, weight 0 on the next) the read starts one
// entry lower so that it stays inside the curve.
inline __m256i curveLookup(const uint16_t *curve, __m256i x, int shift) {
    const __m256i idx =
        _mm256_srli_epi32(_mm256_sub_epi32(x, _mm256_srai_epi32(_mm256_sub_epi32(x, set1(16)), 12)), 4);
    const __m256i frac = _mm256_sub_epi32(_mm256_sub_epi32(x, _mm256_slli_epi32(idx, 4)), _mm256_srli_epi32(idx, 8));
    const __m256i top = _mm256_cmpeq_epi32(idx, set1(4095));
    const __m256i pair = _mm256_i32gather_epi32((const int *)curve, _mm256_min_epi32(idx, set1(4094)), 2);
    __m256i lo = _mm256_and_si256(pair, set1(0xFFFF));
    const __m256i hi = _mm256_srli_epi32(pair, 16);
    lo = _mm256_blendv_epi8(lo, hi, top);
    __m256i r = _mm256_add_epi32(_mm256_mullo_epi32(lo, _mm256_sub_epi32(set1(16), frac)), _mm256_mullo_epi32(hi, frac));
    r = _mm256_sra_epi32(r, _mm_cvtsi32_si128(shift));
    return _mm256_min_epi32(_mm256_max_epi32(r, _mm256_setzero_si256()), set1((65535 * 16) >> shift));
}

// A value t on a grid axis split into the node offset (node x stride, the
// stride a power of two: 1 << strideShift) and the fraction (0..65535 of a
// node step), with u = m x t where a node step is 65535 / m units of t:
// node = u div 65535 = (u + (u >> 16) + 1) >> 16 (exact below 2^32),
// fraction = u - 65535 x node.
inline void split(__m256i t, int m, int strideShift, __m256i *offset, __m256i *fraction) {
    const __m256i u = _mm256_mullo_epi32(t, set1(m));
    const __m256i q = _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(u, _mm256_srli_epi32(u, 16)), set1(1)), 16);
    *offset = _mm256_sll_epi32(q, _mm_cvtsi32_si128(strideShift));
    *fraction = _mm256_add_epi32(_mm256_sub_epi32(u, _mm256_slli_epi32(q, 16)), q);
}

// Eight 16-bit pixels of three or four values from p (the eight pixels in
// a row) into one vector of 32-bit lanes per value, pixel k in lane k.
inline void loadPixels3(const uint16_t *p, __m256i *x) {
    // Each 128-bit half serves four pixels (twelve values): A holds values
    // 0..7 of its four, B values 4..11; byte shuffles pick each channel's
    // values, zero-extended, from both.
    const __m256i a = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)p)),
                                              _mm_loadu_si128((const __m128i *)(p + 12)), 1);
    const __m256i b = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)(p + 4))),
                                              _mm_loadu_si128((const __m128i *)(p + 16)), 1);
    const char z = -1;
    const __m256i a0 = _mm256_setr_epi8(0, 1, z, z, 6, 7, z, z, 12, 13, z, z, z, z, z, z, 0, 1, z, z, 6, 7, z, z, 12,
                                        13, z, z, z, z, z, z);
    const __m256i b0 = _mm256_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, z, 10, 11, z, z, z, z, z, z, z, z, z, z, z,
                                        z, z, z, 10, 11, z, z);
    const __m256i a1 = _mm256_setr_epi8(2, 3, z, z, 8, 9, z, z, 14, 15, z, z, z, z, z, z, 2, 3, z, z, 8, 9, z, z, 14,
                                        15, z, z, z, z, z, z);
    const __m256i b1 = _mm256_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, z, 12, 13, z, z, z, z, z, z, z, z, z, z, z,
                                        z, z, z, 12, 13, z, z);
    const __m256i a2 = _mm256_setr_epi8(4, 5, z, z, 10, 11, z, z, z, z, z, z, z, z, z, z, 4, 5, z, z, 10, 11, z, z, z,
                                        z, z, z, z, z, z, z);
    const __m256i b2 = _mm256_setr_epi8(z, z, z, z, z, z, z, z, 8, 9, z, z, 14, 15, z, z, z, z, z, z, z, z, z, z, 8, 9,
                                        z, z, 14, 15, z, z);
    x[0] = _mm256_or_si256(_mm256_shuffle_epi8(a, a0), _mm256_shuffle_epi8(b, b0));
    x[1] = _mm256_or_si256(_mm256_shuffle_epi8(a, a1), _mm256_shuffle_epi8(b, b1));
    x[2] = _mm256_or_si256(_mm256_shuffle_epi8(a, a2), _mm256_shuffle_epi8(b, b2));
}

inline void loadPixels4(const uint16_t *p, __m256i *x) {
    const __m256i a = _mm256_loadu_si256((const __m256i *)p), b = _mm256_loadu_si256((const __m256i *)(p + 16));
    // Pixels 0 1 | 4 5 and 2 3 | 6 7, then words interleaved until each
    // half holds its four pixels channel by channel.
    const __m256i lo = _mm256_permute2x128_si256(a, b, 0x20), hi = _mm256_permute2x128_si256(a, b, 0x31);
    const __m256i u0 = _mm256_unpacklo_epi16(lo, hi), u1 = _mm256_unpackhi_epi16(lo, hi);
    const __m256i v0 = _mm256_unpacklo_epi16(u0, u1), v1 = _mm256_unpackhi_epi16(u0, u1);
    const __m256i zero = _mm256_setzero_si256();
    x[0] = _mm256_unpacklo_epi16(v0, zero);
    x[1] = _mm256_unpackhi_epi16(v0, zero);
    x[2] = _mm256_unpacklo_epi16(v1, zero);
    x[3] = _mm256_unpackhi_epi16(v1, zero);
}

// Runs of equal pixels, common in images: a batch whose eight pixels all
// equal the pixel converted just before it (its neighbour in the loop's
// order; `before` holds the previous batch's pixels, `lane` the
// neighbour's lane there) copies the neighbour's output, already in place,
// instead of converting. The one-pixel loops skip such pixels the same way.
inline bool repeatsNeighbour(const __m256i *x, const __m256i *before, int n, int lane) {
    const __m256i pick = set1(lane);
    __m256i same = set1(-1);
    for (int c = 0; c < n; ++c)
        same = _mm256_and_si256(same, _mm256_cmpeq_epi32(x[c], _mm256_permutevar8x32_epi32(before[c], pick)));
    return _mm256_movemask_epi8(same) == -1;
}

template <class T>
inline void copyNeighbour(T *dst, ptrdiff_t at, ptrdiff_t neighbour, int outs) {
    T v[4];
    memcpy(v, dst + outs * neighbour, outs * sizeof(T));
    for (int k = 0; k < 8; ++k) memcpy(dst + outs * (at + k), v, outs * sizeof(T));
}

// Stage 2 for pixels j and j + 4 of a batch in one register (pixel j in
// the low half): the weighted sum of `Nodes` grid nodes of four 16-bit
// values each, at grid offsets node[n][j] and node[n][j + 4] with the
// weights in lanes j and j + 4 of w[n] (weights adding up to 65535, so the
// sum fits 32 bits), rounded to sum / 65535.
template <int Nodes>
__attribute__((always_inline)) inline __m256i weightedPair(const uint16_t *grid, const int32_t (*node)[8],
                                                           const __m256i *w, int j) {
    const __m256i pick = _mm256_setr_epi32(j, j, j, j, j + 4, j + 4, j + 4, j + 4);
    __m256i s = _mm256_setzero_si256();
#pragma GCC unroll 5
    for (int n = 0; n < Nodes; ++n) {
        const __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)(grid + node[n][j])),
                                             _mm_loadl_epi64((const __m128i *)(grid + node[n][j + 4])));
        s = _mm256_add_epi32(s, _mm256_mullo_epi32(_mm256_cvtepu16_epi32(v), _mm256_permutevar8x32_epi32(w[n], pick)));
    }
    const __m256i r = _mm256_add_epi32(s, set1(32768));
    return _mm256_srli_epi32(_mm256_add_epi32(r, _mm256_srli_epi32(r, 16)), 16);
}

// Stage 2 of a whole batch: the four pairs' sums (weightedPair) transposed
// to one vector per channel, pixel k in lane k.
template <int Nodes>
__attribute__((always_inline)) inline void weightedBatch(const uint16_t *grid, const int32_t (*node)[8],
                                                         const __m256i *w, __m256i *ch) {
    const __m256i r0 = weightedPair<Nodes>(grid, node, w, 0), r1 = weightedPair<Nodes>(grid, node, w, 1);
    const __m256i r2 = weightedPair<Nodes>(grid, node, w, 2), r3 = weightedPair<Nodes>(grid, node, w, 3);
    const __m256i t0 = _mm256_unpacklo_epi32(r0, r1), t1 = _mm256_unpackhi_epi32(r0, r1);
    const __m256i t2 = _mm256_unpacklo_epi32(r2, r3), t3 = _mm256_unpackhi_epi32(r2, r3);
    ch[0] = _mm256_unpacklo_epi64(t0, t2);
    ch[1] = _mm256_unpackhi_epi64(t0, t2);
    ch[2] = _mm256_unpacklo_epi64(t1, t3);
    ch[3] = _mm256_unpackhi_epi64(t1, t3);
}

// Stage 3: the four channel vectors through the output curves, the black
// shortcut (lanes in `black` take destBlack), stored as `outs` 16-bit
// values per pixel at q.
template <int outs>
__attribute__((always_inline)) inline void finish16(const uint16_t (*outputCurves)[CMM_CURVE16_SIZE], const __m256i *ch,
                                                    __m256i black, const uint16_t *destBlack, uint16_t *q) {
    __m256i y[4];
#pragma GCC unroll 4
    for (int o = 0; o < outs; ++o)
        y[o] = _mm256_blendv_epi8(curveLookup(outputCurves[o], ch[o], 4), set1(destBlack[o]), black);
    if (outs == 1) {
        const __m256i p = _mm256_permute4x64_epi64(_mm256_packus_epi32(y[0], y[0]), 0x08);
        _mm_storeu_si128((__m128i *)q, _mm256_castsi256_si128(p));
        return;
    }
    if (outs == 3) y[3] = _mm256_setzero_si256();
    // Interleave: t0 = c0 | c1 and t1 = c2 | c3 per half, then words
    // c0 c2 / c1 c3, then whole pixels: px0 px1 | px4 px5 and px2 px3 | px6 px7.
    const __m256i t0 = _mm256_packus_epi32(y[0], y[1]), t1 = _mm256_packus_epi32(y[2], y[3]);
    const __m256i u0 = _mm256_unpacklo_epi16(t0, t1), u1 = _mm256_unpackhi_epi16(t0, t1);
    const __m256i v0 = _mm256_unpacklo_epi16(u0, u1), v1 = _mm256_unpackhi_epi16(u0, u1);
    const __m256i lo = _mm256_permute2x128_si256(v0, v1, 0x20), hi = _mm256_permute2x128_si256(v0, v1, 0x31);
    if (outs == 4) {
        _mm256_storeu_si256((__m256i *)q, lo);
        _mm256_storeu_si256((__m256i *)(q + 16), hi);
        return;
    }
    // Three values per pixel: each 128-bit half holds two pixels of four;
    // squeeze them to 12 bytes and write the halves 12 bytes apart, the
    // last one without running past the batch.
    const __m256i squeeze = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1, 0, 1, 2, 3, 4, 5,
                                             8, 9, 10, 11, 12, 13, -1, -1, -1, -1);
    const __m256i a = _mm256_shuffle_epi8(lo, squeeze), b = _mm256_shuffle_epi8(hi, squeeze);
    uint8_t *d = (uint8_t *)q;
    _mm_storeu_si128((__m128i *)d, _mm256_castsi256_si128(a));
    _mm_storeu_si128((__m128i *)(d + 12), _mm256_extracti128_si256(a, 1));
    _mm_storeu_si128((__m128i *)(d + 24), _mm256_castsi256_si128(b));
    const __m128i last = _mm256_extracti128_si256(b, 1);
    _mm_storel_epi64((__m128i *)(d + 36), last);
    const uint32_t tail = (uint32_t)_mm_extract_epi32(last, 2);
    memcpy(d + 44, &tail, 4);
}

// The compare-exchange of axes i and j in every lane (cmm_orderAxes): the
// larger fraction (unsigned) to i, each stride moving with its fraction,
// swapped only when f[i] < f[j]; and the five of four axes (cmm_orderAxes4).
inline void orderLanes(__m256i *f, __m256i *s, int i, int j) {
    const __m256i bias = set1((int32_t)0x80000000u);
    const __m256i swap = _mm256_cmpgt_epi32(_mm256_xor_si256(f[j], bias), _mm256_xor_si256(f[i], bias));
    const __m256i hi = _mm256_max_epu32(f[i], f[j]), lo = _mm256_min_epu32(f[i], f[j]);
    const __m256i si = _mm256_blendv_epi8(s[i], s[j], swap), sj = _mm256_blendv_epi8(s[j], s[i], swap);
    f[i] = hi;
    f[j] = lo;
    s[i] = si;
    s[j] = sj;
}

inline void orderLanes4(__m256i *f, __m256i *s) {
    orderLanes(f, s, 0, 1);
    orderLanes(f, s, 2, 3);
    orderLanes(f, s, 0, 2);
    orderLanes(f, s, 1, 3);
    orderLanes(f, s, 1, 2);
}

// The walks through a 3-D cell by code (cmm_tetraCode): second and third
// node offsets.
struct Paths3 {
    alignas(32) int32_t second[8], third[8];
    Paths3() {
        for (uint32_t c = 0; c < 8; ++c) {
            const CMMTetraPath p = cmm_tetraPath(c, CMM_GRID3_STRIDE0, CMM_GRID3_STRIDE1, CMM_GRID3_STRIDE2);
            second[c] = p.second;
            third[c] = p.third;
        }
    }
};
const Paths3 kPaths3;

template <int Outs>
void grid3x16(const CMMTransform16 *t, const uint16_t *src, uint16_t *dst, ptrdiff_t first, ptrdiff_t batches,
              bool backward) {
    const CMMGrid3Block16 *b = t->grid3Block;
    const bool useBlack = t->blacksKnown != 0 && t->sourceBlack[3] == 0;
    const __m256i second = _mm256_load_si256((const __m256i *)kPaths3.second);
    const __m256i third = _mm256_load_si256((const __m256i *)kPaths3.third);
    __m256i before[3];
    for (ptrdiff_t n = 0; n < batches; ++n) {
        const ptrdiff_t at = first + 8 * (backward ? batches - 1 - n : n);
        __m256i x[3];
        loadPixels3(src + 3 * at, x);
        if (n > 0 && repeatsNeighbour(x, before, 3, backward ? 0 : 7)) {
            copyNeighbour(dst, at, backward ? at + 8 : at - 1, Outs);
            continue;
        }
        for (int c = 0; c < 3; ++c) before[c] = x[c];
        __m256i off[3], f[3];
        split(curveLookup(b->inputCurves[0], x[0], 4), 15, 2, &off[0], &f[0]);
        split(curveLookup(b->inputCurves[1], x[1], 4), 15, 6, &off[1], &f[1]);
        split(curveLookup(b->inputCurves[2], x[2], 4), 15, 10, &off[2], &f[2]);
        __m256i w[4];
        const __m256i code = cmm_wide8::tetraWalk(f[0], f[1], f[2], w);
        alignas(32) int32_t node[4][8];
        const __m256i base = _mm256_add_epi32(_mm256_add_epi32(off[0], off[1]), off[2]);
        _mm256_store_si256((__m256i *)node[0], base);
        _mm256_store_si256((__m256i *)node[1], _mm256_add_epi32(base, _mm256_permutevar8x32_epi32(second, code)));
        _mm256_store_si256((__m256i *)node[2], _mm256_add_epi32(base, _mm256_permutevar8x32_epi32(third, code)));
        _mm256_store_si256((__m256i *)node[3],
                           _mm256_add_epi32(base, set1(CMM_GRID3_STRIDE0 + CMM_GRID3_STRIDE1 + CMM_GRID3_STRIDE2)));
        __m256i ch[4];
        weightedBatch<4>(b->grid, node, w, ch);
        __m256i black = _mm256_setzero_si256();
        if (useBlack)
            black = _mm256_and_si256(_mm256_cmpeq_epi32(x[0], set1(t->sourceBlack[0])),
                                     _mm256_and_si256(_mm256_cmpeq_epi32(x[1], set1(t->sourceBlack[1])),
                                                      _mm256_cmpeq_epi32(x[2], set1(t->sourceBlack[2]))));
        finish16<Outs>(b->outputCurves, ch, black, t->destBlack, dst + Outs * at);
    }
}

template <int Outs>
void grid4x16(const CMMTransform16 *t, const uint16_t *src, uint16_t *dst, ptrdiff_t first, ptrdiff_t batches) {
    const CMMGrid4Block16 *b = t->grid4Block;
    const bool useBlack = t->blacksKnown != 0;
    __m256i before[4];
    for (ptrdiff_t n = 0; n < batches; ++n) {
        const ptrdiff_t at = first + 8 * n;
        __m256i x[4];
        loadPixels4(src + 4 * at, x);
        if (n > 0 && repeatsNeighbour(x, before, 4, 7)) {
            copyNeighbour(dst, at, at - 1, Outs);
            continue;
        }
        for (int c = 0; c < 4; ++c) before[c] = x[c];
        // Strides 4, 44, 484 and 5324 are no powers of two: offsets as
        // node x stride.
        __m256i f[4], s[4], base = _mm256_setzero_si256();
        const int32_t stride[4] = {CMM_GRID4_STRIDE0, CMM_GRID4_STRIDE1, CMM_GRID4_STRIDE2, CMM_GRID4_STRIDE3};
        for (int c = 0; c < 4; ++c) {
            __m256i node;
            split(curveLookup(b->inputCurves[c], x[c], 3), 5, 0, &node, &f[c]);
            base = _mm256_add_epi32(base, _mm256_mullo_epi32(node, set1(stride[c])));
            s[c] = set1(stride[c]);
        }
        // Axes sorted by fraction, largest first, each stride moving with its
        // fraction (the compare-exchanges of the one-pixel loop).
        orderLanes4(f, s);
        alignas(32) int32_t node[5][8];
        const __m256i n1 = _mm256_add_epi32(base, s[0]), n2 = _mm256_add_epi32(n1, s[1]), n3 = _mm256_add_epi32(n2, s[2]);
        _mm256_store_si256((__m256i *)node[0], base);
        _mm256_store_si256((__m256i *)node[1], n1);
        _mm256_store_si256((__m256i *)node[2], n2);
        _mm256_store_si256((__m256i *)node[3], n3);
        _mm256_store_si256((__m256i *)node[4], _mm256_add_epi32(n3, s[3]));
        const __m256i w[5] = {_mm256_sub_epi32(set1(65535), f[0]), _mm256_sub_epi32(f[0], f[1]),
                              _mm256_sub_epi32(f[1], f[2]), _mm256_sub_epi32(f[2], f[3]), f[3]};
        __m256i ch[4];
        weightedBatch<5>(b->grid, node, w, ch);
        __m256i black = _mm256_setzero_si256();
        if (useBlack) {
            black = _mm256_set1_epi32(-1);
            for (int c = 0; c < 4; ++c)
                black = _mm256_and_si256(black, _mm256_cmpeq_epi32(x[c], set1(t->sourceBlack[c])));
        }
        finish16<Outs>(b->outputCurves, ch, black, t->destBlack, dst + Outs * at);
    }
}

// A 16-bit generic block of N = 1 or 3 inputs and M = 1, 3 or 4 outputs,
// as cmm_applyTransformGeneric's one-pixel loop converts it: per channel
// the curve lookup split into node and fraction on the block's nodes
// (cmm_channelSplit), the simplex walk and its weights, the weighted nodes
// rounded to sum / 65535, the output curves. Nodes are read four values at
// a time; an offset past the last place four values can be read from lies
// in the grid's tail, whose nodes always carry weight 0, so it is read
// from that last place instead. One input with one output reads a node
// and its neighbour in one 32-bit gather.
struct Generic16 {
    const uint16_t *grid;
    int32_t lastRead;            // the last grid offset four values can be read from
    const uint16_t *inputCurves; // 4096 entries per channel
    const uint16_t (*outputCurves)[CMM_CURVE16_SIZE];
    const int32_t *node;         // the g node values, then one that no value reaches
    int32_t steps;               // g - 1
    bool even;                   // node k is k x 65535 / (g - 1) exactly
    int32_t strides[3];
    alignas(32) int32_t second[8], third[8]; // walks through a 3-D cell by code (cmm_tetraPath)
};

// Curve values v (0..65535) on a generic axis split as cmm_channelSplit
// does: the node j with node[j] <= v < node[j + 1], the fraction
// (v - node[j]) (g - 1). With u = v (g - 1), j is u div 65535 or one more:
// 65535 (u div 65535) / (g - 1) is at most v, and node[u div 65535] is that
// value rounded, which cannot pass the whole number v; one more where
// node[j + 1] <= v. The fraction then never exceeds 65535 (two
// neighbouring nodes lie at most 65535 / (g - 1) + 1 apart), so
// cmm_channelSplit's cap and its step down never act here (both checked
// for every g and v). With nodes exactly k x 65535 / (g - 1) that is j =
// u div 65535 and fraction u - 65535 j, without reading the nodes.
inline void splitGeneric(const Generic16 &b, __m256i v, int32_t stride, __m256i *offset, __m256i *fraction) {
    const __m256i u = _mm256_mullo_epi32(v, set1(b.steps));
    __m256i j = _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(u, _mm256_srli_epi32(u, 16)), set1(1)), 16);
    if (b.even) {
        *fraction = _mm256_add_epi32(_mm256_sub_epi32(u, _mm256_slli_epi32(j, 16)), j);
    } else {
        const __m256i below = _mm256_i32gather_epi32(b.node, j, 4);
        const __m256i above = _mm256_i32gather_epi32(b.node + 1, j, 4);
        const __m256i up = _mm256_cmpgt_epi32(_mm256_add_epi32(v, set1(1)), above); // node[j + 1] <= v
        j = _mm256_sub_epi32(j, up);
        *fraction = _mm256_mullo_epi32(_mm256_sub_epi32(v, _mm256_blendv_epi8(below, above, up)), set1(b.steps));
    }
    *offset = _mm256_mullo_epi32(j, set1(stride));
}

const uint16_t kNoBlack[4] = {0, 0, 0, 0}; // generic blocks have no black shortcut

template <int N, int Outs>
void generic16(const Generic16 &b, const uint16_t *src, uint16_t *dst, ptrdiff_t first, ptrdiff_t batches,
               bool backward) {
    const __m256i lastRead = set1(b.lastRead);
    __m256i before[N];
    for (ptrdiff_t n = 0; n < batches; ++n) {
        const ptrdiff_t at = first + 8 * (backward ? batches - 1 - n : n);
        __m256i x[N];
        if (N == 3)
            loadPixels3(src + 3 * at, x);
        else
            x[0] = _mm256_cvtepu16_epi32(_mm_loadu_si128((const __m128i *)(src + at)));
        if (n > 0 && repeatsNeighbour(x, before, N, backward ? 0 : 7)) {
            copyNeighbour(dst, at, backward ? at + 8 : at - 1, Outs);
            continue;
        }
        for (int c = 0; c < N; ++c) before[c] = x[c];
        __m256i off[N], f[N];
        for (int c = 0; c < N; ++c)
            splitGeneric(b, curveLookup(b.inputCurves + c * CMM_CURVE16_SIZE, x[c], 4), b.strides[c], &off[c], &f[c]);
        __m256i ch[4];
        if (N == 3) {
            __m256i w[4];
            const __m256i code = cmm_wide8::tetraWalk(f[0], f[1], f[2], w);
            const __m256i base = _mm256_add_epi32(_mm256_add_epi32(off[0], off[1]), off[2]);
            const __m256i second = _mm256_load_si256((const __m256i *)b.second);
            const __m256i third = _mm256_load_si256((const __m256i *)b.third);
            alignas(32) int32_t node[4][8];
            _mm256_store_si256((__m256i *)node[0], _mm256_min_epi32(base, lastRead));
            _mm256_store_si256((__m256i *)node[1],
                               _mm256_min_epi32(_mm256_add_epi32(base, _mm256_permutevar8x32_epi32(second, code)), lastRead));
            _mm256_store_si256((__m256i *)node[2],
                               _mm256_min_epi32(_mm256_add_epi32(base, _mm256_permutevar8x32_epi32(third, code)), lastRead));
            _mm256_store_si256((__m256i *)node[3],
                               _mm256_min_epi32(_mm256_add_epi32(base, set1(b.strides[0] + b.strides[1] + b.strides[2])), lastRead));
            weightedBatch<4>(b.grid, node, w, ch);
        } else if (Outs == 1) {
            // Node j and node j + 1 in one read.
            const __m256i pair = _mm256_i32gather_epi32((const int *)b.grid, off[0], 2);
            const __m256i s = _mm256_add_epi32(
                _mm256_mullo_epi32(_mm256_and_si256(pair, set1(0xFFFF)), _mm256_sub_epi32(set1(65535), f[0])),
                _mm256_mullo_epi32(_mm256_srli_epi32(pair, 16), f[0]));
            const __m256i r = _mm256_add_epi32(s, set1(32768));
            ch[0] = _mm256_srli_epi32(_mm256_add_epi32(r, _mm256_srli_epi32(r, 16)), 16);
        } else {
            alignas(32) int32_t node[2][8];
            _mm256_store_si256((__m256i *)node[0], _mm256_min_epi32(off[0], lastRead));
            _mm256_store_si256((__m256i *)node[1], _mm256_min_epi32(_mm256_add_epi32(off[0], set1(b.strides[0])), lastRead));
            const __m256i w[2] = {_mm256_sub_epi32(set1(65535), f[0]), f[0]};
            weightedBatch<2>(b.grid, node, w, ch);
        }
        finish16<Outs>(b.outputCurves, ch, _mm256_setzero_si256(), kNoBlack, dst + Outs * at);
    }
}

// An 8-bit grid of N = 3 or 4 inputs and M = 3 or 4 outputs (the generic
// block, or the 4-D block), as cmm_applyTransformCached's one-pixel loops
// convert it: per channel the node offset and fraction from the block's
// tables; the axes sorted by fraction, largest first, by the same
// compare-exchanges (unsigned, a swap when the first is smaller), each
// stride moving with its fraction; weights top - F[0], F[k-1] - F[k],
// F[N-1] (top 65536 in the generic block, 65535 in the 4-D one); per output
// v = the weighted sum of the nodes' bytes + 32768, (v + (v >> 16)) >> 16
// through the output table; then the black shortcut where asked. A node is
// read as one 32-bit word; a word that would end past the grid (three
// values a node) is read one byte lower and shifted down instead.
struct Grid8 {
    const uint8_t *grid;
    int32_t lastWord; // the last offset a whole word can be read from
    const int32_t *index, *fraction; // 256 entries per channel
    int32_t strides[4];
    const uint8_t *outputTables;     // 256 entries per channel
    int32_t top;
    bool black;
    uint32_t sourceBlack, destBlack;
};

struct OutputWords8 {
    alignas(32) uint32_t out[4][256]; // output table o as words shifted to byte o
    OutputWords8(const uint8_t *tables, int m) {
        for (int o = 0; o < 4; ++o)
            for (int i = 0; i < 256; ++i) out[o][i] = o < m ? (uint32_t)tables[o * 256 + i] << (8 * o) : 0;
    }
};

template <int N, int M>
void grid8(const Grid8 &b, const uint8_t *src, uint8_t *dst, ptrdiff_t first, ptrdiff_t batches, bool backward) {
    const OutputWords8 tables(b.outputTables, M);
    const __m256i low8 = set1(0xFF);
    const __m256i lastWord = set1(b.lastWord);
    const int *grid = (const int *)b.grid;
    for (ptrdiff_t n = 0; n < batches; ++n) {
        const ptrdiff_t at = first + 8 * (backward ? batches - 1 - n : n);
        __m256i c[4], key;
        if (N == 3) {
            cmm_wide8::loadBytes3(src + 3 * at, c, &key);
        } else {
            key = _mm256_loadu_si256((const __m256i *)(src + 4 * at));
            for (int i = 0; i < 4; ++i) c[i] = _mm256_and_si256(_mm256_srli_epi32(key, 8 * i), low8);
        }
        __m256i f[N], s[N], base = _mm256_setzero_si256();
#pragma GCC unroll 4
        for (int i = 0; i < N; ++i) {
            base = _mm256_add_epi32(base, _mm256_i32gather_epi32(b.index + 256 * i, c[i], 4));
            f[i] = _mm256_i32gather_epi32(b.fraction + 256 * i, c[i], 4);
            s[i] = set1(b.strides[i]);
        }
        if (N == 3) {
            orderLanes(f, s, 0, 1);
            orderLanes(f, s, 1, 2);
            orderLanes(f, s, 0, 1);
        } else {
            orderLanes4(f, s);
        }
        __m256i node[N + 1], w[N + 1];
        __m256i at0 = base;
#pragma GCC unroll 5
        for (int k = 0; k <= N; ++k) {
            if (k > 0) at0 = _mm256_add_epi32(at0, s[k - 1]);
            w[k] = k == 0 ? _mm256_sub_epi32(set1(b.top), f[0]) : k < N ? _mm256_sub_epi32(f[k - 1], f[k]) : f[N - 1];
            const __m256i late = _mm256_cmpgt_epi32(at0, lastWord);
            node[k] = _mm256_srlv_epi32(_mm256_i32gather_epi32(grid, _mm256_add_epi32(at0, late), 1),
                                        _mm256_and_si256(late, set1(8)));
        }
        __m256i px = _mm256_setzero_si256();
#pragma GCC unroll 4
        for (int o = 0; o < M; ++o) {
            __m256i v = set1(32768);
#pragma GCC unroll 5
            for (int k = 0; k <= N; ++k)
                v = _mm256_add_epi32(v, _mm256_mullo_epi32(_mm256_and_si256(_mm256_srli_epi32(node[k], 8 * o), low8), w[k]));
            v = _mm256_min_epu32(_mm256_srli_epi32(_mm256_add_epi32(v, _mm256_srli_epi32(v, 16)), 16), low8);
            px = _mm256_or_si256(px, _mm256_i32gather_epi32((const int *)tables.out[o], v, 4));
        }
        if (b.black)
            px = _mm256_blendv_epi8(px, set1((int32_t)b.destBlack), _mm256_cmpeq_epi32(key, set1((int32_t)b.sourceBlack)));
        cmm_wide8::storeBytes<M>(dst + M * at, px);
    }
}

bool grid8For(const Grid8 &b, int n, int m, const uint8_t *src, uint8_t *dst, ptrdiff_t first, ptrdiff_t batches) {
    const bool backward = n < m;
    if (n == 3 && m == 3) grid8<3, 3>(b, src, dst, first, batches, backward);
    else if (n == 3 && m == 4) grid8<3, 4>(b, src, dst, first, batches, backward);
    else if (n == 4 && m == 3) grid8<4, 3>(b, src, dst, first, batches, backward);
    else if (n == 4 && m == 4) grid8<4, 4>(b, src, dst, first, batches, backward);
    else return false;
    return true;
}

// Per mask of eight lanes (bit k: lane k starts a run): the lanes that
// start runs moved to the front, and per lane the number of run starts up
// to it (inclusive), one byte each.
struct RunTables {
    alignas(32) int32_t front[256][8];
    uint64_t starts[256];
    RunTables() {
        for (int m = 0; m < 256; ++m) {
            int k = 0, seen = 0;
            uint64_t counts = 0;
            for (int lane = 0; lane < 8; ++lane) {
                if (m >> lane & 1) front[m][k++] = lane;
                seen += m >> lane & 1;
                counts |= (uint64_t)seen << (8 * lane);
            }
            while (k < 8) front[m][k++] = 7;
            starts[m] = counts;
        }
    }
};
const RunTables kRuns;

} // namespace

namespace {

template <int In>
ptrdiff_t runStarts(const uint8_t *src, ptrdiff_t n, uint8_t *firsts, uint16_t *runOf, int *runs, uint32_t *last) {
    int r = *runs;
    uint32_t before = *last;
    const __m256i rotate = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    ptrdiff_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i c[3], key;
        if (In == 3)
            cmm_wide8::loadBytes3(src + 3 * i, c, &key);
        else
            key = _mm256_loadu_si256((const __m256i *)(src + 4 * i));
        const __m256i prev = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(key, rotate), set1((int32_t)before), 1);
        const int mask = ~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(key, prev))) & 0xFF;
        const __m256i front = _mm256_permutevar8x32_epi32(key, _mm256_load_si256((const __m256i *)kRuns.front[mask]));
        cmm_wide8::storeBytes<In>(firsts + In * r, front);
        const __m128i counts = _mm_cvtepu8_epi16(_mm_cvtsi64_si128((long long)kRuns.starts[mask]));
        _mm_storeu_si128((__m128i *)(runOf + i), _mm_add_epi16(counts, _mm_set1_epi16((short)(r - 1))));
        r += __builtin_popcount((unsigned)mask);
        before = (uint32_t)_mm256_extract_epi32(key, 7);
    }
    *runs = r;
    *last = before;
    return i;
}

} // namespace

ptrdiff_t cmm_wideRunStarts3(const uint8_t *src, ptrdiff_t n, uint8_t *firsts, uint16_t *runOf, int *runs,
                             uint32_t *last) {
    return runStarts<3>(src, n, firsts, runOf, runs, last);
}

ptrdiff_t cmm_wideRunStarts4(const uint8_t *src, ptrdiff_t n, uint8_t *firsts, uint16_t *runOf, int *runs,
                             uint32_t *last) {
    return runStarts<4>(src, n, firsts, runOf, runs, last);
}

ptrdiff_t cmm_wideRunCopies(const uint8_t *outputs, const uint16_t *runOf, ptrdiff_t n, uint8_t *dst, int outs) {
    ptrdiff_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i run = _mm256_cvtepu16_epi32(_mm_loadu_si128((const __m128i *)(runOf + i)));
        if (outs == 4) {
            cmm_wide8::storeBytes<4>(dst + 4 * i, _mm256_i32gather_epi32((const int *)outputs, _mm256_slli_epi32(run, 2), 1));
        } else {
            const __m256i at = _mm256_add_epi32(run, _mm256_add_epi32(run, run));
            cmm_wide8::storeBytes<3>(dst + 3 * i, _mm256_i32gather_epi32((const int *)outputs, at, 1));
        }
    }
    return i;
}

void cmm_wideGrid3x16(const CMMTransform16 *t, const uint16_t *src, uint16_t *dst, ptrdiff_t first,
                      ptrdiff_t batches, bool backward) {
    switch (t->outputChannels) {
    case 1: grid3x16<1>(t, src, dst, first, batches, backward); break;
    case 3: grid3x16<3>(t, src, dst, first, batches, backward); break;
    case 4: grid3x16<4>(t, src, dst, first, batches, backward); break;
    default: break;
    }
}

void cmm_wideGrid4x16(const CMMTransform16 *t, const uint16_t *src, uint16_t *dst, ptrdiff_t first,
                      ptrdiff_t batches) {
    switch (t->outputChannels) {
    case 1: grid4x16<1>(t, src, dst, first, batches); break;
    case 3: grid4x16<3>(t, src, dst, first, batches); break;
    case 4: grid4x16<4>(t, src, dst, first, batches); break;
    default: break;
    }
}

bool cmm_wideGeneric16(const CMMChannelBlock16 *b, const int32_t *node, const uint16_t *src, uint16_t *dst,
                       ptrdiff_t first, ptrdiff_t batches) {
    const int n = b->inputChannels, m = b->outputChannels, g = b->gridPoints;
    if ((n != 1 && n != 3) || (m != 1 && m != 3 && m != 4) || b->gridCount < 4) return false;
    if (batches == 0) return true;
    Generic16 k;
    k.grid = b->grid;
    k.lastRead = b->gridCount - 4;
    k.inputCurves = b->inputCurves;
    k.outputCurves = (const uint16_t(*)[CMM_CURVE16_SIZE])b->outputCurves;
    k.node = node;
    k.steps = g - 1;
    k.even = 65535 % (g - 1) == 0;
    for (int j = 0; j < g && k.even; ++j) k.even = node[j] == j * (65535 / (g - 1));
    for (int c = 0; c < 3; ++c) k.strides[c] = c < n ? b->strides[c] : 0;
    for (uint32_t c = 0; c < 8; ++c) {
        const CMMTetraPath p = cmm_tetraPath(c, k.strides[0], k.strides[1], k.strides[2]);
        k.second[c] = p.second;
        k.third[c] = p.third;
    }
    const bool backward = n < m;
    if (n == 3 && m == 1) generic16<3, 1>(k, src, dst, first, batches, backward);
    else if (n == 3 && m == 3) generic16<3, 3>(k, src, dst, first, batches, backward);
    else if (n == 3) generic16<3, 4>(k, src, dst, first, batches, backward);
    else if (m == 1) generic16<1, 1>(k, src, dst, first, batches, backward);
    else if (m == 3) generic16<1, 3>(k, src, dst, first, batches, backward);
    else generic16<1, 4>(k, src, dst, first, batches, backward);
    return true;
}

void cmm_wideGrid3x8(const CMMTransform *t, const uint8_t *src, uint8_t *dst, ptrdiff_t first, ptrdiff_t batches,
                     bool truncated) {
    if (cmm_permuteKernels()) {
        cmm_wideGrid3x8Permuted(t, src, dst, first, batches, truncated);
        return;
    }
    cmm_wide8::grid3x8For<cmm_wide8::GatheredOutputs>(t, src, dst, first, batches, truncated);
}

bool cmm_wideGeneric8(const CMMChannelBlock *b, const uint8_t *src, uint8_t *dst, ptrdiff_t first, ptrdiff_t batches) {
    const int n = b->inputChannels, m = b->outputChannels;
    if (n < 3 || n > 4) return false;
    Grid8 g = {b->grid, b->gridCount - 4, b->indexTables, b->fractionTables, {0, 0, 0, 0}, b->outputTables, 65536,
               false, 0, 0};
    for (int i = 0; i < n; ++i) g.strides[i] = b->strides[i];
    return grid8For(g, n, m, src, dst, first, batches);
}

void cmm_wideGrid4x8(const CMMTransform *t, const uint8_t *src, uint8_t *dst, ptrdiff_t first, ptrdiff_t batches) {
    const CMMGrid4Block *b = t->grid4Block;
    Grid8 g = {b->grid, CMM_GRID4_SIZE - 4, &b->indexTables[0][0], &b->fractionTables[0][0],
               {CMM_GRID4_STRIDE0, CMM_GRID4_STRIDE1, CMM_GRID4_STRIDE2, CMM_GRID4_STRIDE3}, &b->outputTables[0][0],
               65535, t->blacksKnown != 0, 0, 0};
    memcpy(&g.sourceBlack, t->sourceBlack, 4);
    memcpy(&g.destBlack, t->destBlack, 4);
    grid8For(g, 4, t->outputChannels, src, dst, first, batches);
}

#else

bool cmm_wideKernels(void) { return false; }
int cmm_setWideKernels(int) { return 0; }
void cmm_wideGrid3x16(const CMMTransform16 *, const uint16_t *, uint16_t *, ptrdiff_t, ptrdiff_t, bool) {}
void cmm_wideGrid4x16(const CMMTransform16 *, const uint16_t *, uint16_t *, ptrdiff_t, ptrdiff_t) {}
void cmm_wideGrid3x8(const CMMTransform *, const uint8_t *, uint8_t *, ptrdiff_t, ptrdiff_t, bool) {}
bool cmm_wideGeneric8(const CMMChannelBlock *, const uint8_t *, uint8_t *, ptrdiff_t, ptrdiff_t) { return false; }
bool cmm_wideGeneric16(const CMMChannelBlock16 *, const int32_t *, const uint16_t *, uint16_t *, ptrdiff_t, ptrdiff_t) {
    return false;
}
void cmm_wideGrid4x8(const CMMTransform *, const uint8_t *, uint8_t *, ptrdiff_t, ptrdiff_t) {}
ptrdiff_t cmm_wideRunStarts3(const uint8_t *, ptrdiff_t, uint8_t *, uint16_t *, int *, uint32_t *) { return 0; }
ptrdiff_t cmm_wideRunStarts4(const uint8_t *, ptrdiff_t, uint8_t *, uint16_t *, int *, uint32_t *) { return 0; }
ptrdiff_t cmm_wideRunCopies(const uint8_t *, const uint16_t *, ptrdiff_t, uint8_t *, int) { return 0; }

#endif
