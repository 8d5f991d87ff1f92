#ifndef ENGINE_TRANSFORM_WIDE8_H
#define ENGINE_TRANSFORM_WIDE8_H

// The eight-pixel loop for 8-bit 3-D blocks, shared by the files compiled
// for AVX2 (output tables by gathers) and for AVX-512 with byte permutes
// (output tables from registers). Included only by those files: it needs
// their instruction sets. Internal to the transform module.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <immintrin.h>

#include "engine/transform/transform.h"

namespace cmm_wide8 {

inline __m256i set1(int32_t v) { return _mm256_set1_epi32(v); }

// Per call: each input channel's node offset and fraction in one word
// (offset in the low half, fraction in the high half), the cell walks by
// code (cmm_tetraCode) and, where the output stage gathers them, each
// output table as words already shifted to their byte of the pixel. A batch
// then costs three gathers for the cell and four for its nodes.
struct Tables3x8 {
    alignas(32) uint32_t cell[3][256];
    alignas(32) uint32_t out[4][256];
    alignas(32) int32_t second[8], third[8];
    Tables3x8(const CMMGrid3Block *b, int outs, bool outWords) {
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i)
                cell[c][i] = (uint32_t)b->indexTables[c][i] | ((uint32_t)b->fractionTables[c][i] << 16);
        if (outWords)
            for (int o = 0; o < 4; ++o)
                for (int i = 0; i < 256; ++i) out[o][i] = o < outs ? (uint32_t)b->outputTables[o][i] << (8 * o) : 0;
        for (uint32_t code = 0; code < 8; ++code) {
            const CMMTetraPath p = cmm_tetraPath(code, CMM_GRID3_STRIDE0, CMM_GRID3_STRIDE1, CMM_GRID3_STRIDE2);
            second[code] = p.second;
            third[code] = p.third;
        }
    }
};

// The walk through a 3-D cell in every lane, from the fractions of
// channels 0, 1 and 2 (0..65535): the code of cmm_tetraCode, which picks
// the walk's second and third nodes, and the weights of its four nodes,
// 65535 - largest, largest - middle, middle - smallest, smallest.
inline __m256i tetraWalk(__m256i fx, __m256i fy, __m256i fz, __m256i *w) {
    const __m256i fmax = _mm256_max_epi32(_mm256_max_epi32(fx, fy), fz);
    const __m256i fmin = _mm256_min_epi32(_mm256_min_epi32(fx, fy), fz);
    const __m256i fmid = _mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(fx, fy), fz), _mm256_add_epi32(fmax, fmin));
    w[0] = _mm256_sub_epi32(set1(65535), fmax);
    w[1] = _mm256_sub_epi32(fmax, fmid);
    w[2] = _mm256_sub_epi32(fmid, fmin);
    w[3] = fmin;
    return _mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi32(fx, fy), set1(1)),
                           _mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi32(fx, fz), set1(2)),
                                           _mm256_and_si256(_mm256_cmpgt_epi32(fy, fz), set1(4))));
}

// Eight 3-byte pixels at p (24 bytes, nothing read beyond them): the three
// channels, one pixel per 32-bit lane, and the pixels as words (channel 0
// in the low byte, the high byte 0).
inline void loadBytes3(const uint8_t *p, __m256i *c, __m256i *key) {
    const __m128i lo = _mm_loadu_si128((const __m128i *)p);
    const __m128i hi = _mm_loadl_epi64((const __m128i *)(p + 16));
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), _mm_alignr_epi8(hi, lo, 12), 1);
    const char z = -1;
    c[0] = _mm256_shuffle_epi8(v, _mm256_setr_epi8(0, z, z, z, 3, z, z, z, 6, z, z, z, 9, z, z, z, 0, z, z, z, 3, z,
                                                   z, z, 6, z, z, z, 9, z, z, z));
    c[1] = _mm256_shuffle_epi8(v, _mm256_setr_epi8(1, z, z, z, 4, z, z, z, 7, z, z, z, 10, z, z, z, 1, z, z, z, 4, z,
                                                   z, z, 7, z, z, z, 10, z, z, z));
    c[2] = _mm256_shuffle_epi8(v, _mm256_setr_epi8(2, z, z, z, 5, z, z, z, 8, z, z, z, 11, z, z, z, 2, z, z, z, 5, z,
                                                   z, z, 8, z, z, z, 11, z, z, z));
    *key = _mm256_shuffle_epi8(v, _mm256_setr_epi8(0, 1, 2, z, 3, 4, 5, z, 6, 7, 8, z, 9, 10, 11, z, 0, 1, 2, z, 3, 4,
                                                   5, z, 6, 7, 8, z, 9, 10, 11, z));
}

// Eight pixel words (output byte o in byte o) stored as Outs bytes each.
template <int Outs>
inline void storeBytes(uint8_t *q, __m256i px) {
    if (Outs == 4) {
        _mm256_storeu_si256((__m256i *)q, px);
        return;
    }
    const char z = -1;
    const __m256i squeeze =
        _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, z, z, z, z, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, z, z, z, z);
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(px, squeeze), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    _mm_storeu_si128((__m128i *)q, _mm256_castsi256_si128(packed));
    _mm_storel_epi64((__m128i *)(q + 16), _mm256_extracti128_si256(packed, 1));
}

// The batches backward (a destination equal to the source stays safe, as
// in the one-pixel loop). Truncated: the processor routines' sum, the
// bytes scaled by 256 times the weights with the low 16 bits dropped per
// term, then (sum + 129) >> 8; else the exact sum, v = sum + 32768,
// (v + (v >> 16)) >> 16. The black shortcut as in the one-pixel loop. A
// batch whose pixels all equal the pixel converted before it copies that
// pixel's output. Outputs::words(tables, b, r) gives the pixel words of the
// channel values r[0..Outs-1] (one pixel per 32-bit lane) through the
// output tables; Outputs::kWords says whether it reads tables.out.
template <int Outs, bool Truncated, class Outputs>
void grid3x8(const CMMTransform *t, const uint8_t *src, uint8_t *dst, ptrdiff_t first, ptrdiff_t batches) {
    const CMMGrid3Block *b = t->grid3Block;
    const Tables3x8 tables(b, Outs, Outputs::kWords);
    const bool useBlack = t->blacksKnown != 0;
    uint32_t sourceBlack = 0, destBlack = 0;
    memcpy(&sourceBlack, t->sourceBlack, 3);
    memcpy(&destBlack, t->destBlack, 4);
    const __m256i second = _mm256_load_si256((const __m256i *)tables.second);
    const __m256i third = _mm256_load_si256((const __m256i *)tables.third);
    const __m256i low16 = set1(0xFFFF), low8 = set1(0xFF);
    int32_t before = -1; // the key of the pixel converted last (none yet)
    for (ptrdiff_t n = 0; n < batches; ++n) {
        const ptrdiff_t at = first + 8 * (batches - 1 - n);
        __m256i c[3], key;
        loadBytes3(src + 3 * at, c, &key);
        uint8_t *q = dst + Outs * at;
        if (n > 0 && _mm256_movemask_epi8(_mm256_cmpeq_epi32(key, set1(before))) == -1) {
            uint8_t v[4];
            memcpy(v, q + 8 * Outs, Outs);
            for (int k = 0; k < 8; ++k) memcpy(q + Outs * k, v, Outs);
            continue;
        }
        before = _mm256_cvtsi256_si32(key);
        const __m256i e0 = _mm256_i32gather_epi32((const int *)tables.cell[0], c[0], 4);
        const __m256i e1 = _mm256_i32gather_epi32((const int *)tables.cell[1], c[1], 4);
        const __m256i e2 = _mm256_i32gather_epi32((const int *)tables.cell[2], c[2], 4);
        const __m256i base = _mm256_and_si256(_mm256_add_epi32(_mm256_add_epi32(e0, e1), e2), low16);
        const __m256i fx = _mm256_srli_epi32(e0, 16), fy = _mm256_srli_epi32(e1, 16), fz = _mm256_srli_epi32(e2, 16);
        __m256i w[4];
        const __m256i code = tetraWalk(fx, fy, fz, w);
        const int *grid = (const int *)b->grid;
        const __m256i node[4] = {
            _mm256_i32gather_epi32(grid, base, 1),
            _mm256_i32gather_epi32(grid, _mm256_add_epi32(base, _mm256_permutevar8x32_epi32(second, code)), 1),
            _mm256_i32gather_epi32(grid, _mm256_add_epi32(base, _mm256_permutevar8x32_epi32(third, code)), 1),
            _mm256_i32gather_epi32(grid, _mm256_add_epi32(base, set1(CMM_GRID3_STRIDE0 + CMM_GRID3_STRIDE1 + CMM_GRID3_STRIDE2)), 1)};
        __m256i r[4];
#pragma GCC unroll 4
        for (int o = 0; o < Outs; ++o) {
            __m256i s = _mm256_setzero_si256();
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) {
                const __m256i v = _mm256_and_si256(_mm256_srli_epi32(node[k], 8 * o), low8);
                const __m256i term = _mm256_mullo_epi32(v, w[k]);
                s = _mm256_add_epi32(s, Truncated ? _mm256_srli_epi32(term, 8) : term);
            }
            if (Truncated) {
                r[o] = _mm256_srli_epi32(_mm256_add_epi32(s, set1(129)), 8);
            } else {
                const __m256i v = _mm256_add_epi32(s, set1(32768));
                r[o] = _mm256_srli_epi32(_mm256_add_epi32(v, _mm256_srli_epi32(v, 16)), 16);
            }
        }
        __m256i px = Outputs::template words<Outs>(tables, b, r);
        if (useBlack) px = _mm256_blendv_epi8(px, set1((int32_t)destBlack), _mm256_cmpeq_epi32(key, set1((int32_t)sourceBlack)));
        storeBytes<Outs>(q, px);
    }
}

// grid3x8 for the transform's output count (3 or 4; others convert nothing).
template <class Outputs>
void grid3x8For(const CMMTransform *t, const uint8_t *src, uint8_t *dst, ptrdiff_t first, ptrdiff_t batches,
                bool truncated) {
    switch (t->outputChannels) {
    case 3:
        truncated ? grid3x8<3, true, Outputs>(t, src, dst, first, batches)
                  : grid3x8<3, false, Outputs>(t, src, dst, first, batches);
        break;
    case 4:
        truncated ? grid3x8<4, true, Outputs>(t, src, dst, first, batches)
                  : grid3x8<4, false, Outputs>(t, src, dst, first, batches);
        break;
    default: break;
    }
}

// The output stage by gathers (AVX2).
struct GatheredOutputs {
    static const bool kWords = true;
    template <int Outs>
    static inline __m256i words(const Tables3x8 &tables, const CMMGrid3Block *, const __m256i *r) {
        __m256i px = _mm256_setzero_si256();
#pragma GCC unroll 4
        for (int o = 0; o < Outs; ++o) px = _mm256_or_si256(px, _mm256_i32gather_epi32((const int *)tables.out[o], r[o], 4));
        return px;
    }
};

} // namespace cmm_wide8

#endif
