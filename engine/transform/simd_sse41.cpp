// SSE4.1 variants of the 16-bit-table kernels: nodes widened to 32-bit
// lanes by zero-extending loads and multiplied by their weights with 32-bit
// multiplies; every product (at most 32768 x 32768) and sum is exact.

#if defined(__x86_64__) || defined(__i386__)

// The whole file, the shared front end included, is compiled for this
// instruction set (-msse4.1, set on this file in CMakeLists.txt).
#if !defined(__SSE4_1__)
#error "compile this file with -msse4.1"
#endif

#define CMM_SIMD_INTERNAL
#include "engine/transform/simd.h"

#include <string.h>

#include <smmintrin.h>

static inline __m128i node32(const uint16_t *p) {
    return _mm_cvtepu16_epi32(_mm_loadl_epi64((const __m128i *)p));
}

static inline __m128i term(const uint16_t *p, uint32_t w) {
    return _mm_mullo_epi32(node32(p), _mm_set1_epi32((int)w));
}

static inline void lookup16(uint16_t out[4], __m128i idx, const uint16_t (*outputTables)[16385]) {
    out[0] = outputTables[0][_mm_extract_epi32(idx, 0)];
    out[1] = outputTables[1][_mm_extract_epi32(idx, 1)];
    out[2] = outputTables[2][_mm_extract_epi32(idx, 2)];
    out[3] = outputTables[3][_mm_extract_epi32(idx, 3)];
}

void cmm_convert3to4Pixels16Sse41(int n, uint16_t *pixels, ptrdiff_t stride,
                                  const uint16_t *kernelGrid,
                                  const uint32_t (*packedIndex)[4096],
                                  const uint16_t (*outputTables)[16385]) {
    const __m128i round = _mm_set1_epi32(32768);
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
        __m128i s = _mm_add_epi32(term(n0, 32768 - c), term(n0 + cmm_vertexTable3[row][0], c - b));
        s = _mm_add_epi32(s, _mm_add_epi32(term(n0 + cmm_vertexTable3[row][1], b - a), term(n0 + CMM_DIAGONAL3, a)));
        __m128i idx = _mm_srli_epi32(_mm_add_epi32(s, round), 16);
        uint16_t o[4];
        lookup16(o, idx, outputTables);
        memcpy(&out, o, 8);
        memcpy(p, &out, 8);
    }
}

void cmm_convert4to4Pixels16Sse41(int n, uint16_t *pixels, ptrdiff_t stride,
                                  const uint16_t *kernelGrid,
                                  const uint32_t (*packedIndex)[4096],
                                  const uint16_t (*outputTables)[16385]) {
    const __m128i round = _mm_set1_epi32(32768);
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
        __m128i s = _mm_add_epi32(term(n0, 32768 - d), term(n0 + v[0], d - c));
        s = _mm_add_epi32(s, _mm_add_epi32(term(n0 + v[1], c - b), term(n0 + v[2], b - a)));
        s = _mm_add_epi32(s, term(n0 + CMM_DIAGONAL4, a));
        __m128i idx = _mm_srli_epi32(_mm_add_epi32(s, round), 16);
        uint16_t o[4];
        lookup16(o, idx, outputTables);
        memcpy(&out, o, 8);
        memcpy(p, &out, 8);
    }
}

// ---------------------------------------------------------------------------
// Core of the further 16-bit-table members

namespace {
struct Sse41Core {
    static inline void store(__m128i idx, uint32_t out[4]) { _mm_storeu_si128((__m128i *)out, idx); }
    static inline void interp3(const uint16_t *grid, int shift, const uint32_t *e, uint32_t out[4]) {
        uint32_t off = (e[0] + e[1] + e[2]) & 0xFFFFu;
        uint32_t a, b, c;
        int row = cmm_sortFractions3(e[0] >> 16, e[1] >> 16, e[2] >> 16, &a, &b, &c);
        const uint16_t *n0 = grid + (off << shift);
        __m128i s = _mm_add_epi32(term(n0, 32768 - c), term(n0 + (cmm_vertexTable3[row][0] << shift), c - b));
        s = _mm_add_epi32(s, _mm_add_epi32(term(n0 + (cmm_vertexTable3[row][1] << shift), b - a),
                                           term(n0 + (CMM_DIAGONAL3 << shift), a)));
        store(_mm_srli_epi32(_mm_add_epi32(s, _mm_set1_epi32(32768)), 16), out);
    }
    static inline void interp4(const uint16_t *grid, int shift, const uint32_t *e, uint32_t out[4]) {
        uint32_t off = (e[0] + e[1] + e[2] + e[3]) & 0xFFFFu;
        uint32_t a, b, c, d;
        int row = cmm_sortFractions4(e[0] >> 16, e[1] >> 16, e[2] >> 16, e[3] >> 16, &a, &b, &c, &d);
        const uint16_t *n0 = grid + (off << shift);
        const uint16_t *v = cmm_vertexTable4[row];
        __m128i s = _mm_add_epi32(term(n0, 32768 - d), term(n0 + (v[0] << shift), d - c));
        s = _mm_add_epi32(s, _mm_add_epi32(term(n0 + (v[1] << shift), c - b), term(n0 + (v[2] << shift), b - a)));
        s = _mm_add_epi32(s, term(n0 + (CMM_DIAGONAL4 << shift), a));
        store(_mm_srli_epi32(_mm_add_epi32(s, _mm_set1_epi32(32768)), 16), out);
    }
};
} // namespace

void cmm_runKernelCallSse41(const CMMKernelCall *k) { cmm_runKernelCall<Sse41Core>(k); }

#endif
