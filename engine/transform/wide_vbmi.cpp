// The eight-pixel loop for 8-bit 3-D blocks with the output tables held in
// 512-bit registers and read by byte permutes (AVX-512 VBMI), in place of
// one gather per output channel. Same bytes as the AVX2 loop (wide8.h).

#include "engine/transform/wide.h"

#if defined(__x86_64__) || defined(__i386__)

#if !defined(__AVX512VBMI__) || !defined(__AVX512BW__) || !defined(__AVX512VL__)
#error "compile this file with -mavx2 -mavx512f -mavx512bw -mavx512vl -mavx512vbmi"
#endif

#include "engine/transform/wide8.h"

// GCC 12 warns inside its own AVX-512 header that _mm512_zextsi256_si512
// (an insert into an undefined register) may use an uninitialised value; the
// upper half is zeroed by the instruction.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

const bool kHavePermutes = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                                                      __builtin_cpu_supports("avx512bw") &&
                                                      __builtin_cpu_supports("avx512vl") &&
                                                      __builtin_cpu_supports("avx512vbmi"));
bool permutesOn = true;

// Each output table is four registers of 64 entries; a byte picks its entry
// with bits 0..6 from the lower or upper pair (bit 7), and only the bytes
// of that table's channel (byte o of each pixel word) keep it.
struct PermutedOutputs {
    static const bool kWords = false;
    template <int Outs>
    static inline __m256i words(const cmm_wide8::Tables3x8 &, const CMMGrid3Block *b, const __m256i *r) {
        __m256i packed = r[0];
#pragma GCC unroll 4
        for (int o = 1; o < Outs; ++o) packed = _mm256_or_si256(packed, _mm256_slli_epi32(r[o], 8 * o));
        const __m512i index = _mm512_zextsi256_si512(packed);
        const __mmask64 upper = _mm512_movepi8_mask(index);
        __m512i px = _mm512_setzero_si512();
#pragma GCC unroll 4
        for (int o = 0; o < Outs; ++o) {
            const __mmask64 channel = 0x1111111111111111ull << o;
            const __m512i *table = (const __m512i *)b->outputTables[o];
            const __m512i low = _mm512_maskz_permutex2var_epi8(channel & ~upper, _mm512_loadu_si512(table), index,
                                                               _mm512_loadu_si512(table + 1));
            const __m512i high = _mm512_maskz_permutex2var_epi8(channel & upper, _mm512_loadu_si512(table + 2), index,
                                                                _mm512_loadu_si512(table + 3));
            px = _mm512_or_si512(px, _mm512_or_si512(low, high));
        }
        return _mm512_castsi512_si256(px);
    }
};

} // namespace

bool cmm_permuteKernels(void) { return kHavePermutes && permutesOn; }

int cmm_setPermuteKernels(int on) {
    const int was = permutesOn ? 1 : 0;
    permutesOn = on != 0;
    return was;
}

void cmm_wideGrid3x8Permuted(const CMMTransform *t, const uint8_t *src, uint8_t *dst, ptrdiff_t first,
                             ptrdiff_t batches, bool truncated) {
    cmm_wide8::grid3x8For<PermutedOutputs>(t, src, dst, first, batches, truncated);
}

#else

bool cmm_permuteKernels(void) { return false; }
int cmm_setPermuteKernels(int) { return 0; }
void cmm_wideGrid3x8Permuted(const CMMTransform *, const uint8_t *, uint8_t *, ptrdiff_t, ptrdiff_t, bool) {}

#endif
