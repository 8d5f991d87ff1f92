// SSSE3 variants of the 16-bit-table kernels: the same exact signed
// multiply-adds as the SSE2 loop (negated weights, nodes less 16384), with
// the vertex pairs gathered by one byte shuffle of two nodes loaded into
// one register and the negated weights formed as one packed difference.

#if defined(__x86_64__) || defined(__i386__)

// The whole file, the shared front end included, is compiled for this
// instruction set (-mssse3, set on this file in CMakeLists.txt).
#if !defined(__SSSE3__)
#error "compile this file with -mssse3"
#endif

#define CMM_SIMD_INTERNAL
#include "engine/transform/simd.h"

#include <string.h>

#include <tmmintrin.h>

// Two 4-value nodes, interleaved per channel: (a0, b0, a1, b1, ...).
static inline __m128i nodePair16(const uint16_t *na, const uint16_t *nb, __m128i shuffle) {
    __m128i x = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)na), _mm_loadl_epi64((const __m128i *)nb));
    return _mm_shuffle_epi8(x, shuffle);
}

static inline void lookup16(uint16_t out[4], __m128i idx, const uint16_t (*outputTables)[16385]) {
    out[0] = outputTables[0][_mm_extract_epi16(idx, 0)];
    out[1] = outputTables[1][_mm_extract_epi16(idx, 2)];
    out[2] = outputTables[2][_mm_extract_epi16(idx, 4)];
    out[3] = outputTables[3][_mm_extract_epi16(idx, 6)];
}

void cmm_convert3to4Pixels16Ssse3(int n, uint16_t *pixels, ptrdiff_t stride,
                                  const uint16_t *kernelGrid,
                                  const uint32_t (*packedIndex)[4096],
                                  const uint16_t (*outputTables)[16385]) {
    const __m128i shuffle = _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m128i bias = _mm_set1_epi16(16384);
    const __m128i base = _mm_set1_epi32((1 << 29) + 32768);
    uint8_t *p = (uint8_t *)pixels;
    uint64_t in = 0, prev = 0, out = 0;
    const uint64_t mask = 0x0000FFFFFFFFFFFFull;
    for (int i = 0; i < n; i++, p += stride) {
        memcpy(&in, p, 8);
        if (i > 0 && ((in ^ prev) & mask) == 0) {
            memcpy(p, &out, 8);
            continue;
        }
        prev = in;
        uint32_t e0 = packedIndex[0][(uint16_t)in >> 4];
        uint32_t e1 = packedIndex[1][(uint16_t)(in >> 16) >> 4];
        uint32_t e2 = packedIndex[2][(uint16_t)(in >> 32) >> 4];
        uint32_t off = (e0 + e1 + e2) & 0xFFFFu;
        uint32_t a, b, c;
        int row = cmm_sortFractions3(e0 >> 16, e1 >> 16, e2 >> 16, &a, &b, &c);
        const uint16_t *n0 = kernelGrid + off;
        __m128i p01 = _mm_sub_epi16(nodePair16(n0, n0 + cmm_vertexTable3[row][0], shuffle), bias);
        __m128i p23 = _mm_sub_epi16(nodePair16(n0 + cmm_vertexTable3[row][1], n0 + CMM_DIAGONAL3, shuffle), bias);
        // (c, b, a, 0) - (32768, c, b, a) = (-w0, -w1, -w2, -w3), as pairs.
        __m128i lo = _mm_setr_epi16((short)c, (short)b, (short)a, 0, 0, 0, 0, 0);
        __m128i hi = _mm_setr_epi16((short)32768, (short)c, (short)b, (short)a, 0, 0, 0, 0);
        __m128i nw = _mm_sub_epi16(lo, hi);
        __m128i w01 = _mm_shuffle_epi32(nw, 0x00);
        __m128i w23 = _mm_shuffle_epi32(nw, 0x55);
        __m128i neg = _mm_add_epi32(_mm_madd_epi16(p01, w01), _mm_madd_epi16(p23, w23));
        __m128i idx = _mm_srli_epi32(_mm_sub_epi32(base, neg), 16);
        uint16_t o[4];
        lookup16(o, idx, outputTables);
        memcpy(&out, o, 8);
        memcpy(p, &out, 8);
    }
}

void cmm_convert4to4Pixels16Ssse3(int n, uint16_t *pixels, ptrdiff_t stride,
                                  const uint16_t *kernelGrid,
                                  const uint32_t (*packedIndex)[4096],
                                  const uint16_t (*outputTables)[16385]) {
    const __m128i shuffle = _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m128i bias = _mm_set1_epi16(16384);
    const __m128i base = _mm_set1_epi32((1 << 29) + 32768);
    uint8_t *p = (uint8_t *)pixels;
    uint64_t in = 0, prev = 0, out = 0;
    for (int i = 0; i < n; i++, p += stride) {
        memcpy(&in, p, 8);
        if (i > 0 && in == prev) {
            memcpy(p, &out, 8);
            continue;
        }
        prev = in;
        uint32_t e0 = packedIndex[0][(uint16_t)in >> 4];
        uint32_t e1 = packedIndex[1][(uint16_t)(in >> 16) >> 4];
        uint32_t e2 = packedIndex[2][(uint16_t)(in >> 32) >> 4];
        uint32_t e3 = packedIndex[3][(uint16_t)(in >> 48) >> 4];
        uint32_t off = (e0 + e1 + e2 + e3) & 0xFFFFu;
        uint32_t a, b, c, d;
        int row = cmm_sortFractions4(e0 >> 16, e1 >> 16, e2 >> 16, e3 >> 16, &a, &b, &c, &d);
        const uint16_t *n0 = kernelGrid + off;
        const uint16_t *v = cmm_vertexTable4[row];
        __m128i p01 = _mm_sub_epi16(nodePair16(n0, n0 + v[0], shuffle), bias);
        __m128i p23 = _mm_sub_epi16(nodePair16(n0 + v[1], n0 + v[2], shuffle), bias);
        // The diagonal node paired with 16384, which the bias turns into 0.
        __m128i p4 = _mm_sub_epi16(_mm_unpacklo_epi16(_mm_loadl_epi64((const __m128i *)(n0 + CMM_DIAGONAL4)), bias), bias);
        // (d, c, b, a, 0) - (32768, d, c, b, a) = (-w0 .. -w4), as pairs.
        __m128i lo = _mm_setr_epi16((short)d, (short)c, (short)b, (short)a, 0, 0, 0, 0);
        __m128i hi = _mm_setr_epi16((short)32768, (short)d, (short)c, (short)b, (short)a, 0, 0, 0);
        __m128i nw = _mm_sub_epi16(lo, hi);
        __m128i neg = _mm_add_epi32(_mm_madd_epi16(p01, _mm_shuffle_epi32(nw, 0x00)),
                                    _mm_madd_epi16(p23, _mm_shuffle_epi32(nw, 0x55)));
        neg = _mm_add_epi32(neg, _mm_madd_epi16(p4, _mm_shuffle_epi32(nw, 0xAA)));
        __m128i idx = _mm_srli_epi32(_mm_sub_epi32(base, neg), 16);
        uint16_t o[4];
        lookup16(o, idx, outputTables);
        memcpy(&out, o, 8);
        memcpy(p, &out, 8);
    }
}

// ---------------------------------------------------------------------------
// Core of the further 16-bit-table members

namespace {
struct Ssse3Core {
    static inline void store(__m128i idx, uint32_t out[4]) {
        out[0] = (uint32_t)_mm_extract_epi16(idx, 0);
        out[1] = (uint32_t)_mm_extract_epi16(idx, 2);
        out[2] = (uint32_t)_mm_extract_epi16(idx, 4);
        out[3] = (uint32_t)_mm_extract_epi16(idx, 6);
    }
    static inline void interp3(const uint16_t *grid, int shift, const uint32_t *e, uint32_t out[4]) {
        const __m128i shuffle = _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
        const __m128i bias = _mm_set1_epi16(16384);
        uint32_t off = (e[0] + e[1] + e[2]) & 0xFFFFu;
        uint32_t a, b, c;
        int row = cmm_sortFractions3(e[0] >> 16, e[1] >> 16, e[2] >> 16, &a, &b, &c);
        const uint16_t *n0 = grid + (off << shift);
        __m128i p01 = _mm_sub_epi16(nodePair16(n0, n0 + (cmm_vertexTable3[row][0] << shift), shuffle), bias);
        __m128i p23 = _mm_sub_epi16(nodePair16(n0 + (cmm_vertexTable3[row][1] << shift), n0 + (CMM_DIAGONAL3 << shift), shuffle), bias);
        __m128i nw = _mm_sub_epi16(_mm_setr_epi16((short)c, (short)b, (short)a, 0, 0, 0, 0, 0),
                                   _mm_setr_epi16((short)32768, (short)c, (short)b, (short)a, 0, 0, 0, 0));
        __m128i neg = _mm_add_epi32(_mm_madd_epi16(p01, _mm_shuffle_epi32(nw, 0x00)),
                                    _mm_madd_epi16(p23, _mm_shuffle_epi32(nw, 0x55)));
        store(_mm_srli_epi32(_mm_sub_epi32(_mm_set1_epi32((1 << 29) + 32768), neg), 16), out);
    }
    static inline void interp4(const uint16_t *grid, int shift, const uint32_t *e, uint32_t out[4]) {
        const __m128i shuffle = _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
        const __m128i bias = _mm_set1_epi16(16384);
        uint32_t off = (e[0] + e[1] + e[2] + e[3]) & 0xFFFFu;
        uint32_t a, b, c, d;
        int row = cmm_sortFractions4(e[0] >> 16, e[1] >> 16, e[2] >> 16, e[3] >> 16, &a, &b, &c, &d);
        const uint16_t *n0 = grid + (off << shift);
        const uint16_t *v = cmm_vertexTable4[row];
        __m128i p01 = _mm_sub_epi16(nodePair16(n0, n0 + (v[0] << shift), shuffle), bias);
        __m128i p23 = _mm_sub_epi16(nodePair16(n0 + (v[1] << shift), n0 + (v[2] << shift), shuffle), bias);
        __m128i p4 = _mm_sub_epi16(_mm_unpacklo_epi16(_mm_loadl_epi64((const __m128i *)(n0 + (CMM_DIAGONAL4 << shift))), bias), bias);
        __m128i nw = _mm_sub_epi16(_mm_setr_epi16((short)d, (short)c, (short)b, (short)a, 0, 0, 0, 0),
                                   _mm_setr_epi16((short)32768, (short)d, (short)c, (short)b, (short)a, 0, 0, 0));
        __m128i neg = _mm_add_epi32(_mm_madd_epi16(p01, _mm_shuffle_epi32(nw, 0x00)),
                                    _mm_madd_epi16(p23, _mm_shuffle_epi32(nw, 0x55)));
        neg = _mm_add_epi32(neg, _mm_madd_epi16(p4, _mm_shuffle_epi32(nw, 0xAA)));
        store(_mm_srli_epi32(_mm_sub_epi32(_mm_set1_epi32((1 << 29) + 32768), neg), 16), out);
    }
};
} // namespace

void cmm_runKernelCallSsse3(const CMMKernelCall *k) { cmm_runKernelCall<Ssse3Core>(k); }

#endif
