// SSE2 variants of the pixel kernels.
//
// 16-bit tables: products of weights and nodes in signed 16-bit
// multiply-adds. Weights run 0..32768 and halved nodes 0..32768, neither of
// which fits a signed lane whole; the loop multiplies the negated weights
// (-32768..0) by the nodes less 16384 (-16384..16384), both exact, and adds
// back 16384 x 32768 (the weights always sum to 32768), so every sum is the
// exact 32-bit value of the portable twin.
//
// 8-bit tables: four unsigned 16-bit lanes per vertex, the high half of
// weight x scaled node, summed with saturation. All terms are non-negative,
// so the saturated sum does not depend on the order of the additions.

#if defined(__x86_64__) || defined(__i386__)

// The whole file, the shared front end included, is compiled for this
// instruction set (-msse2, set on this file in CMakeLists.txt).
#if !defined(__SSE2__)
#error "compile this file with -msse2"
#endif

#define CMM_SIMD_INTERNAL
#include "engine/transform/simd.h"

#include <string.h>

#include <emmintrin.h>

// Interpolates colour pixels in a multi-dimensional grid of nodes and maps the results through
// per-channel output tables, with four channels computed side by side. Each pixel follows the same
// path: per-channel tables give a grid offset and fractions, the fractions are sorted to choose a
// path of vertices from the base node to the diagonal one, and the weighted nodes are summed,
// rounded and used as table indices. The convert functions run whole pixel loops and reuse the
// last result when a pixel repeats. The two core structs hold the same arithmetic for a single
// pixel and are plugged into shared templates by the run functions at the end. State lasts no
// longer than one call, so the functions share nothing but their constant tables.
static inline __m128i negWeightPair(uint32_t wa, uint32_t wb) {
    // Negation is done modulo 65536: 32768 becomes 0x8000, which a signed lane reads as -32768,
    // while 0 stays 0. The positive weight 32768 would have no signed 16-bit form.
    uint32_t lo = (0u - wa) & 0xFFFFu, hi = (0u - wb) & 0xFFFFu;
    return _mm_set1_epi32((int)(lo | (hi << 16)));
}

static inline __m128i loadNode16(const uint16_t *p) { return _mm_loadl_epi64((const __m128i *)p); }

// Each index sits in the low half of a 32-bit lane, hence the even 16-bit positions. SSE2 has no
// gather instruction, so the four lookups are scalar. An index may be at most 16384, the last
// table entry.
static inline void lookup16(uint16_t out[4], __m128i idx, const uint16_t (*outputTables)[16385]) {
    out[0] = outputTables[0][_mm_extract_epi16(idx, 0)];
    out[1] = outputTables[1][_mm_extract_epi16(idx, 2)];
    out[2] = outputTables[2][_mm_extract_epi16(idx, 4)];
    out[3] = outputTables[3][_mm_extract_epi16(idx, 6)];
}

// Works in place on pixels of four 16-bit values: the first three are input, and all four are
// overwritten. The stride is in bytes, since the pointer is advanced as uint8_t.
void cmm_convert3to4Pixels16Sse2(int n, uint16_t *pixels, ptrdiff_t stride,
                                 const uint16_t *kernelGrid,
                                 const uint32_t (*packedIndex)[4096],
                                 const uint16_t (*outputTables)[16385]) {
    const __m128i bias = _mm_set1_epi16(16384);
    // Subtracting the negated sum from 2^29 restores the true sum, and 32768 rounds the later
    // shift by 16. With all weight on a node of 3, the negated product is -32768 x (3 - 16384) =
    // 536772608; base less that is 131072, and the shift gives 2, which is 1.5 rounded up.
    const __m128i base = _mm_set1_epi32((1 << 29) + 32768);
    uint8_t *p = (uint8_t *)pixels;
    uint64_t in = 0, prev = 0, out = 0;
    // Drops the fourth 16-bit value from the comparison, because it does not affect the result and
    // may differ between pixels that are otherwise equal.
    const uint64_t mask = 0x0000FFFFFFFFFFFFull;
    for (int i = 0; i < n; i++, p += stride) {
        memcpy(&in, p, 8);
        // The test on i is needed because prev and out start at 0: without it, a first pixel of
        // zeros would count as a repeat and be given an output that was never computed.
        if (i > 0 && ((in ^ prev) & mask) == 0) {
            memcpy(p, &out, 8);
            continue;
        }
        prev = in;
        // The top 12 bits of a channel select one of 4096 entries; 0xFFFF gives 4095. An entry
        // packs the grid offset in its low half and the fraction in its high half, so one load
        // fetches both.
        uint32_t e0 = packedIndex[0][(uint16_t)in >> 4];
        uint32_t e1 = packedIndex[1][(uint16_t)(in >> 16) >> 4];
        uint32_t e2 = packedIndex[2][(uint16_t)(in >> 32) >> 4];
        // Adding whole entries also adds the fractions above bit 16, and the mask discards them.
        // The combined offset must therefore fit in 16 bits.
        uint32_t off = (e0 + e1 + e2) & 0xFFFFu;
        uint32_t a, b, c;
        // The weights below are differences of neighbouring values, so they rely on a <= b <= c <=
        // 32768. The row has to come from the same sort, as it names the vertices that belong to
        // that order.
        int row = cmm_sortFractions3(e0 >> 16, e1 >> 16, e2 >> 16, &a, &b, &c);
        const uint16_t *n0 = kernelGrid + off;
        // Interleaving puts the same channel of two nodes next to each other, so one multiply-add
        // yields a 32-bit partial sum per channel. All four nodes are loaded even when their
        // weight is zero, so each offset must stay readable at the top edge of the grid too.
        __m128i p01 = _mm_sub_epi16(_mm_unpacklo_epi16(loadNode16(n0), loadNode16(n0 + cmm_vertexTable3[row][0])), bias);
        __m128i p23 = _mm_sub_epi16(_mm_unpacklo_epi16(loadNode16(n0 + cmm_vertexTable3[row][1]), loadNode16(n0 + CMM_DIAGONAL3)), bias);
        __m128i neg = _mm_add_epi32(_mm_madd_epi16(p01, negWeightPair(32768 - c, c - b)),
                                    _mm_madd_epi16(p23, negWeightPair(b - a, a)));
        // The sum lies between 0 and 2^30, so after rounding and shifting the index lies between 0
        // and 16384 and fits the 16385-entry tables without a clamp.
        __m128i idx = _mm_srli_epi32(_mm_sub_epi32(base, neg), 16);
        uint16_t o[4];
        lookup16(o, idx, outputTables);
        memcpy(&out, o, 8);
        memcpy(p, &out, 8);
    }
}

// All four 16-bit values are input here, so the repeat test compares the full 64 bits. Four
// fractions mean five vertices, one more than two pairs can hold.
void cmm_convert4to4Pixels16Sse2(int n, uint16_t *pixels, ptrdiff_t stride,
                                 const uint16_t *kernelGrid,
                                 const uint32_t (*packedIndex)[4096],
                                 const uint16_t (*outputTables)[16385]) {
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
        __m128i p01 = _mm_sub_epi16(_mm_unpacklo_epi16(loadNode16(n0), loadNode16(n0 + v[0])), bias);
        __m128i p23 = _mm_sub_epi16(_mm_unpacklo_epi16(loadNode16(n0 + v[1]), loadNode16(n0 + v[2])), bias);
        // The fifth node has no partner, so it is paired with the bias itself, which becomes zero
        // after the subtraction. Its own channels still land in the lanes that the weight a
        // multiplies.
        __m128i p4 = _mm_sub_epi16(_mm_unpacklo_epi16(loadNode16(n0 + CMM_DIAGONAL4), bias), bias);
        __m128i neg = _mm_add_epi32(_mm_madd_epi16(p01, negWeightPair(32768 - d, d - c)),
                                    _mm_madd_epi16(p23, negWeightPair(c - b, b - a)));
        neg = _mm_add_epi32(neg, _mm_madd_epi16(p4, negWeightPair(a, 0)));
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
// Supplies the per-pixel step for the shared 16-bit template. It stops at the table indices and
// leaves the output lookup to its caller, unlike the loops above.
struct Sse2Core {
    static inline void store(__m128i idx, uint32_t out[4]) {
        out[0] = (uint32_t)_mm_extract_epi16(idx, 0);
        out[1] = (uint32_t)_mm_extract_epi16(idx, 2);
        out[2] = (uint32_t)_mm_extract_epi16(idx, 4);
        out[3] = (uint32_t)_mm_extract_epi16(idx, 6);
    }
    // Expects three packed entries in e and returns four indices of 0..16384. The shift scales the
    // base offset and the vertex offsets alike, so a shift of 1 doubles every distance; scaling
    // just one of them would mix unrelated nodes. A shift of 0 gives the addressing of the
    // three-channel loop above.
    static inline void interp3(const uint16_t *grid, int shift, const uint32_t *e, uint32_t out[4]) {
        const __m128i bias = _mm_set1_epi16(16384);
        uint32_t off = (e[0] + e[1] + e[2]) & 0xFFFFu;
        uint32_t a, b, c;
        int row = cmm_sortFractions3(e[0] >> 16, e[1] >> 16, e[2] >> 16, &a, &b, &c);
        // The 16-bit mask is applied before the shift, so the scaled offset may exceed 65535
        // without losing bits.
        const uint16_t *n0 = grid + (off << shift);
        __m128i p01 = _mm_sub_epi16(_mm_unpacklo_epi16(loadNode16(n0), loadNode16(n0 + (cmm_vertexTable3[row][0] << shift))), bias);
        __m128i p23 = _mm_sub_epi16(_mm_unpacklo_epi16(loadNode16(n0 + (cmm_vertexTable3[row][1] << shift)),
                                                       loadNode16(n0 + (CMM_DIAGONAL3 << shift))), bias);
        __m128i neg = _mm_add_epi32(_mm_madd_epi16(p01, negWeightPair(32768 - c, c - b)),
                                    _mm_madd_epi16(p23, negWeightPair(b - a, a)));
        store(_mm_srli_epi32(_mm_sub_epi32(_mm_set1_epi32((1 << 29) + 32768), neg), 16), out);
    }
    // Four-input counterpart of interp3: e must hold four entries, and the fifth vertex is added
    // as a separate term.
    static inline void interp4(const uint16_t *grid, int shift, const uint32_t *e, uint32_t out[4]) {
        const __m128i bias = _mm_set1_epi16(16384);
        uint32_t off = (e[0] + e[1] + e[2] + e[3]) & 0xFFFFu;
        uint32_t a, b, c, d;
        int row = cmm_sortFractions4(e[0] >> 16, e[1] >> 16, e[2] >> 16, e[3] >> 16, &a, &b, &c, &d);
        const uint16_t *n0 = grid + (off << shift);
        const uint16_t *v = cmm_vertexTable4[row];
        __m128i p01 = _mm_sub_epi16(_mm_unpacklo_epi16(loadNode16(n0), loadNode16(n0 + (v[0] << shift))), bias);
        __m128i p23 = _mm_sub_epi16(_mm_unpacklo_epi16(loadNode16(n0 + (v[1] << shift)), loadNode16(n0 + (v[2] << shift))), bias);
        __m128i p4 = _mm_sub_epi16(_mm_unpacklo_epi16(loadNode16(n0 + (CMM_DIAGONAL4 << shift)), bias), bias);
        __m128i neg = _mm_add_epi32(_mm_madd_epi16(p01, negWeightPair(32768 - d, d - c)),
                                    _mm_madd_epi16(p23, negWeightPair(c - b, b - a)));
        neg = _mm_add_epi32(neg, _mm_madd_epi16(p4, negWeightPair(a, 0)));
        store(_mm_srli_epi32(_mm_sub_epi32(_mm_set1_epi32((1 << 29) + 32768), neg), 16), out);
    }
};
} // namespace

// The core is a template argument, so its calls are resolved at compile time and can be inlined
// into the loops.
void cmm_runKernelCallSse2(const CMMKernelCall *k) { cmm_runKernelCall<Sse2Core>(k); }

// ---------------------------------------------------------------------------
// 8-bit tables

static inline __m128i weightPair8(uint32_t wa, uint32_t wb) {
    return _mm_unpacklo_epi64(_mm_set1_epi16((short)wa), _mm_set1_epi16((short)wb));
}

// Reads exactly four bytes per node, at any alignment, and places na in bytes 0..3 and nb in bytes
// 4..7. Widening the bytes then gives four lanes for each vertex.
static inline __m128i nodePair(const uint8_t *na, const uint8_t *nb) {
    uint32_t x, y;
    memcpy(&x, na, 4);
    memcpy(&y, nb, 4);
    return _mm_unpacklo_epi32(_mm_cvtsi32_si128((int)x), _mm_cvtsi32_si128((int)y));
}

// Takes pointers just past the last pixel and runs backwards. This lets three-byte pixels grow to
// four bytes within one buffer that starts at the same address: pixel 2 writes bytes 8..11 while
// the unread pixel 1 lies in bytes 3..5.
void cmm_convert3to4BytesSse2(int count, const uint8_t *srcEnd, uint8_t *dstEnd,
                              const uint8_t *grid, const int32_t (*indexTables)[256],
                              const int32_t (*fractionTables)[256],
                              const uint8_t (*outputTables)[256]) {
    const __m128i zero = _mm_setzero_si128();
    // 128 rounds the shift by 8, and the extra 1 makes up for truncation in the high-half
    // multiply. For a node of 200 with full weight, 51200 x 65535 >> 16 is 51199; adding 129 gives
    // 51328, and the shift returns 200.
    const __m128i start = _mm_set1_epi16(129);
    const uint8_t *s = srcEnd;
    uint8_t *d = dstEnd;
    // A key has at most 24 bits, so this start value cannot equal one and the first pixel is
    // computed without a separate test.
    uint32_t prevKey = 0xFFFFFFFFu;
    uint32_t out = 0; // the four output bytes, channel 0 in the low byte
    for (int i = 0; i < count; i++) {
        s -= 3;
        d -= 4;
        uint32_t c0 = s[0], c1 = s[1], c2 = s[2];
        uint32_t key = c0 | (c1 << 8) | (c2 << 16);
        if (key != prevKey) {
            prevKey = key;
            uint32_t off = (uint32_t)(indexTables[0][c0] + indexTables[1][c1] + indexTables[2][c2]);
            uint32_t a, b, c;
            // Full weight is 65535 on this path, not 32768, so a fraction uses the low 16 bits of
            // its table entry.
            int row = cmm_sortFractions3((uint32_t)fractionTables[0][c0] & 0xFFFFu,
                                         (uint32_t)fractionTables[1][c1] & 0xFFFFu,
                                         (uint32_t)fractionTables[2][c2] & 0xFFFFu, &a, &b, &c);
            const uint8_t *n0 = grid + off;
            // Bytes into the high half of 16-bit lanes: node x 256.
            __m128i v01 = _mm_unpacklo_epi8(zero, nodePair(n0, n0 + cmm_vertexTable3[row][0]));
            __m128i v23 = _mm_unpacklo_epi8(zero, nodePair(n0 + cmm_vertexTable3[row][1], n0 + CMM_DIAGONAL3));
            __m128i t = _mm_adds_epu16(_mm_mulhi_epu16(v01, weightPair8(65535 - c, c - b)),
                                       _mm_mulhi_epu16(v23, weightPair8(b - a, a)));
            // Folds the high four lanes onto the low four, which adds the two remaining partial
            // sums per channel. The upper lanes are ignored from here on.
            t = _mm_adds_epu16(t, _mm_srli_si128(t, 8));
            t = _mm_srli_epi16(_mm_adds_epu16(t, start), 8);
            // Each lane is at most 255 after the shift, so packing does not clamp; the low word
            // holds one index byte per channel, channel 0 lowest.
            uint32_t ix = (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(t, t));
            // Assembled in a register: four byte stores read back as one
            // word would stall the processor.
            out = (uint32_t)outputTables[0][ix & 0xFF] | ((uint32_t)outputTables[1][(ix >> 8) & 0xFF] << 8) |
                  ((uint32_t)outputTables[2][(ix >> 16) & 0xFF] << 16) | ((uint32_t)outputTables[3][ix >> 24] << 24);
        }
        const uint8_t o[4] = {(uint8_t)out, (uint8_t)(out >> 8), (uint8_t)(out >> 16), (uint8_t)(out >> 24)};
        memcpy(d, o, 4);
    }
}

// Source and destination pixels are both four bytes, so it runs forwards, and src may equal dst
// because a pixel is read whole before it is written.
void cmm_convert4BytesSse2(int count, const uint8_t *src, uint8_t *dst,
                           const uint8_t *grid, const int32_t (*indexTables)[256],
                           const int32_t (*fractionTables)[256],
                           const uint8_t (*outputTables)[256]) {
    const __m128i start = _mm_set1_epi16(131);
    uint32_t prev = 0, out = 0;
    for (int i = 0; i < count; i++, src += 4, dst += 4) {
        uint32_t in;
        memcpy(&in, src, 4);
        // Any 32-bit value is a possible pixel, so no start value of prev could mark the cache as
        // empty; the index test does that instead.
        if (i == 0 || in != prev) {
            prev = in;
            uint32_t c0 = in & 0xFF, c1 = (in >> 8) & 0xFF, c2 = (in >> 16) & 0xFF, c3 = in >> 24;
            uint32_t off = (uint32_t)(indexTables[0][c0] + indexTables[1][c1] +
                                      indexTables[2][c2] + indexTables[3][c3]);
            uint32_t a, b, c, e;
            int row = cmm_sortFractions4((uint32_t)fractionTables[0][c0] & 0xFFFFu,
                                         (uint32_t)fractionTables[1][c1] & 0xFFFFu,
                                         (uint32_t)fractionTables[2][c2] & 0xFFFFu,
                                         (uint32_t)fractionTables[3][c3] & 0xFFFFu,
                                         &a, &b, &c, &e);
            const uint8_t *n0 = grid + off;
            const uint16_t *v = cmm_vertexTable4[row];
            // Bytes into both halves of 16-bit lanes: node x 257.
            __m128i x01 = nodePair(n0, n0 + v[0]);
            __m128i x23 = nodePair(n0 + v[1], n0 + v[2]);
            // The base node merely fills the second half of the pair. Its weight is 0, so it adds
            // nothing to the sum.
            __m128i x4 = nodePair(n0 + CMM_DIAGONAL4, n0);
            __m128i t = _mm_adds_epu16(_mm_mulhi_epu16(_mm_unpacklo_epi8(x01, x01), weightPair8(65535 - e, e - c)),
                                       _mm_mulhi_epu16(_mm_unpacklo_epi8(x23, x23), weightPair8(c - b, b - a)));
            t = _mm_adds_epu16(t, _mm_mulhi_epu16(_mm_unpacklo_epi8(x4, x4), weightPair8(a, 0)));
            t = _mm_adds_epu16(t, _mm_srli_si128(t, 8));
            // The addition must saturate: a node of 255 at full weight gives 65534, and adding 131
            // with wraparound would leave 129, turning the brightest value into index 0.
            t = _mm_adds_epu16(t, start);
            // Subtracting the high byte before the shift approximates a division by 257, the node
            // scale used here. For a node of 200 the sum is 51399; adding 131 gives 51530, less
            // 201 is 51329, and the shift returns 200.
            t = _mm_srli_epi16(_mm_sub_epi16(t, _mm_srli_epi16(t, 8)), 8);
            uint32_t ix = (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(t, t));
            uint8_t o[4] = {outputTables[0][ix & 0xFF], outputTables[1][(ix >> 8) & 0xFF],
                            outputTables[2][(ix >> 16) & 0xFF], outputTables[3][ix >> 24]};
            memcpy(&out, o, 4);
        }
        memcpy(dst, &out, 4);
    }
}

// ---------------------------------------------------------------------------
// Core of the further 8-bit-table members

namespace {
struct Sse2Core8 {
    // The start value and the flag must match the node scale of the caller: 129 and false for
    // nodes x 256, 131 and true for nodes x 257. Unlike the 16-bit core, this one also performs
    // the output lookup.
    static inline void finish(__m128i t, __m128i start, bool four, const CMMByteCall *k, uint8_t out[4]) {
        t = _mm_adds_epu16(t, _mm_srli_si128(t, 8));
        t = _mm_adds_epu16(t, start);
        if (four) t = _mm_sub_epi16(t, _mm_srli_epi16(t, 8));
        t = _mm_srli_epi16(t, 8);
        uint32_t ix = (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(t, t));
        out[0] = k->out[0][ix & 0xFF];
        out[1] = k->out[1][(ix >> 8) & 0xFF];
        out[2] = k->out[2][(ix >> 16) & 0xFF];
        out[3] = k->out[3][ix >> 24];
    }
    // Reads three input bytes and writes four finished output bytes, with no repeat check of its
    // own.
    static inline void interp3(const CMMByteCall *k, const uint8_t *in, uint8_t out[4]) {
        uint32_t off = (uint32_t)(k->index[0][in[0]] + k->index[1][in[1]] + k->index[2][in[2]]);
        uint32_t a, b, c;
        int row = cmm_sortFractions3((uint32_t)k->fraction[0][in[0]] & 0xFFFFu, (uint32_t)k->fraction[1][in[1]] & 0xFFFFu,
                                     (uint32_t)k->fraction[2][in[2]] & 0xFFFFu, &a, &b, &c);
        const uint8_t *n0 = k->grid + off;
        const __m128i zero = _mm_setzero_si128();
        __m128i v01 = _mm_unpacklo_epi8(zero, nodePair(n0, n0 + cmm_vertexTable3[row][0]));
        __m128i v23 = _mm_unpacklo_epi8(zero, nodePair(n0 + cmm_vertexTable3[row][1], n0 + CMM_DIAGONAL3));
        __m128i t = _mm_adds_epu16(_mm_mulhi_epu16(v01, weightPair8(65535 - c, c - b)),
                                   _mm_mulhi_epu16(v23, weightPair8(b - a, a)));
        finish(t, _mm_set1_epi16(129), false, k, out);
    }
    // The four weights in the pairs and the fifth term add up to 65535, so saturation does not cut
    // into an ordinary sum before finish adds its rounding value.
    static inline void interp4(const CMMByteCall *k, const uint8_t *in, uint8_t out[4]) {
        uint32_t off = (uint32_t)(k->index[0][in[0]] + k->index[1][in[1]] + k->index[2][in[2]] + k->index[3][in[3]]);
        uint32_t a, b, c, e;
        int row = cmm_sortFractions4((uint32_t)k->fraction[0][in[0]] & 0xFFFFu, (uint32_t)k->fraction[1][in[1]] & 0xFFFFu,
                                     (uint32_t)k->fraction[2][in[2]] & 0xFFFFu, (uint32_t)k->fraction[3][in[3]] & 0xFFFFu,
                                     &a, &b, &c, &e);
        const uint8_t *n0 = k->grid + off;
        const uint16_t *v = cmm_vertexTable4[row];
        __m128i x01 = nodePair(n0, n0 + v[0]);
        __m128i x23 = nodePair(n0 + v[1], n0 + v[2]);
        __m128i x4 = nodePair(n0 + CMM_DIAGONAL4, n0);
        __m128i t = _mm_adds_epu16(_mm_mulhi_epu16(_mm_unpacklo_epi8(x01, x01), weightPair8(65535 - e, e - c)),
                                   _mm_mulhi_epu16(_mm_unpacklo_epi8(x23, x23), weightPair8(c - b, b - a)));
        t = _mm_adds_epu16(t, _mm_mulhi_epu16(_mm_unpacklo_epi8(x4, x4), weightPair8(a, 0)));
        finish(t, _mm_set1_epi16(131), true, k, out);
    }
};
} // namespace

void cmm_runByteCallSse2(const CMMByteCall *k) { cmm_runByteCall<Sse2Core8>(k); }

#endif
