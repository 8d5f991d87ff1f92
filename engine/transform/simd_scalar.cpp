// Processor feature test, variant selection and the portable twins of the
// pixel kernels. The vector variants live in simd_sse2.cpp, simd_ssse3.cpp
// and simd_sse41.cpp and must give the same bytes as the twins here.

#define CMM_SIMD_INTERNAL
#include "engine/transform/simd.h"

#include <string.h>

#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

// Converts pixel colours by interpolating in a node grid: per-channel tables give each input a
// grid offset and a fraction, the sorted fractions choose the nodes and their weights, and output
// tables map the interpolated values. The selecting entry points check pointers and counts, then
// either pick a kernel directly or pack their arguments into a call record that a shared runner
// passes to a vector variant or a twin. Kernels with 16-bit tables take a feature word from the
// caller, cut down to what the processor has, while those with 8-bit tables go by the processor
// alone. The global feature word is not consulted by the selection here.
int cmm_cpuFeatureWord = 0;
// Goes to 1 together with the word. It is needed because 0 is also a valid word, namely on a
// processor without any of the tested features.
int cmm_cpuFeatureWordSet = 0;

// Offsets, in grid entries, of the second and third node on the walk from a cell's base node to
// its far corner CMM_DIAGONAL3. Axis steps are 4, 64 and 1024, which is 16 nodes per axis with
// four values each. Row 0 steps by 1024 and then 64 (1088), leaving the step of 4 for the last
// node. The row number comes from cmm_sortFractions3, so row order and that function must change
// together. Rows 6 and 7 repeat rows 3 and 2.
const int32_t cmm_vertexTable3[8][2] = {
    {1024, 1088}, {1024, 1028}, {4, 68},   {64, 68},
    {64, 1088},   {4, 1028},    {64, 68},  {4, 68},
};

// The same walk for four inputs, with axis steps 4, 44, 484 and 5324, which is 11 nodes per axis.
// Row 5 steps by 5324, then 44 (5368), then 4 (5372), and the far corner CMM_DIAGONAL4 adds the
// remaining 484. Only the first three columns are read by the twins; the fourth is 0. Several rows
// repeat, for example 8 and 26, so each row number that cmm_sortFractions4 returns can index the
// table directly.
const uint16_t cmm_vertexTable4[32][4] = {
    {5324, 5808, 5852, 0}, {5324, 5808, 5812, 0}, {484, 5808, 5852, 0},  {484, 5808, 5812, 0},
    {5324, 5328, 5372, 0}, {5324, 5368, 5372, 0}, {484, 488, 532, 0},    {484, 528, 532, 0},
    {44, 528, 5852, 0},    {4, 488, 5812, 0},     {44, 5368, 5852, 0},   {4, 5328, 5812, 0},
    {44, 48, 5372, 0},     {4, 48, 5372, 0},      {44, 48, 532, 0},      {4, 48, 532, 0},
    {5324, 5368, 5852, 0}, {5324, 5328, 5812, 0}, {484, 528, 5852, 0},   {484, 488, 5812, 0},
    {5324, 5368, 5372, 0}, {5324, 5328, 5372, 0}, {484, 528, 532, 0},    {484, 488, 532, 0},
    {44, 5368, 5852, 0},   {4, 5328, 5812, 0},    {44, 528, 5852, 0},    {4, 488, 5812, 0},
    {44, 5368, 5372, 0},   {4, 5328, 5372, 0},    {44, 528, 532, 0},     {4, 488, 532, 0},
};

// ---------------------------------------------------------------------------
// Feature test

int cmm_cpuFeatureBits(uint32_t ecx, uint32_t edx) {
    // The tested positions are those of CPUID leaf 1. Taking the registers as arguments keeps this
    // mapping independent of the processor it runs on, so it can be exercised with made-up values.
    int w = 0;
    if (edx & (1u << 23)) w |= CMM_CPU_MMX;
    if (edx & (1u << 25)) w |= CMM_CPU_SSE;
    if (edx & (1u << 26)) w |= CMM_CPU_SSE2;
    if (ecx & (1u << 0)) w |= CMM_CPU_SSE3;
    if (ecx & (1u << 9)) w |= CMM_CPU_SSSE3;
    if (ecx & (1u << 19)) w |= CMM_CPU_SSE41;
    if (ecx & (1u << 20)) w |= CMM_CPU_SSE42;
    return w;
}

int cmm_cpuFeatures(void) {
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid returns 0 when the processor does not support leaf 1. The word is then 0, which
    // leads the selection to the portable twins.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
    return cmm_cpuFeatureBits(ecx, edx);
#else
    return 0;
#endif
}

// What the running processor really offers, determined once. The variant
// selection never goes beyond it, whatever word a caller passes.
static int processorFeatures(void) {
    // Initialisation of a local static is thread-safe in C++, so concurrent first callers get one
    // finished value and CPUID is not queried again on later conversions.
    static const int word = cmm_cpuFeatures();
    return word;
}

// Fills the global word from the processor on the first call only. Later calls return whatever the
// word holds by then, including a value stored by cmm_setCpuFeatureWord.
int cmm_initCpuFeatureWord(void) {
    static std::once_flag once;
    std::call_once(once, [] {
        cmm_cpuFeatureWord = processorFeatures();
        cmm_cpuFeatureWordSet = 1;
    });
    return cmm_cpuFeatureWord;
}

void cmm_setCpuFeatureWord(int features) {
    // Uses up the once flag before the word is replaced. Without this, a later first call of
    // cmm_initCpuFeatureWord would run the detection and overwrite the value set here.
    cmm_initCpuFeatureWord();
    cmm_cpuFeatureWord = features;
    cmm_cpuFeatureWordSet = 1;
}

// ---------------------------------------------------------------------------
// 16-bit-table kernels, portable twins

static inline void load4(const uint8_t *p, uint16_t v[4]) { memcpy(v, p, 8); }
// memcpy moves the four words without requiring p to be aligned for uint16_t, which matters
// because strides are counted in bytes and may be odd.
static inline void store4(uint8_t *p, const uint16_t v[4]) { memcpy(p, v, 8); }

// Converts in place: words 0 to 2 of each pixel are the input, and all four words are overwritten
// with the output. The first pixel is loaded ahead of the loop, so n must be at least 1 and pixels
// must be valid; cmm_convert3to4Pixels16 checks both before coming here.
void cmm_convert3to4Pixels16Scalar(int n, uint16_t *pixels, ptrdiff_t stride,
                                   const uint16_t *kernelGrid,
                                   const uint32_t (*packedIndex)[4096],
                                   const uint16_t (*outputTables)[16385]) {
    uint8_t *p = (uint8_t *)pixels;
    uint16_t in[4], out[4], prev[4];
    load4(p, in);
    for (int i = 0; i < n; i++, p += stride) {
        // The first pixel is already loaded and prev is still unset, so the comparison with the
        // previous input starts at the second pixel.
        if (i > 0) {
            load4(p, in);
            // A run of equal colours reuses the last output without another interpolation. The
            // fourth word is left out of the test because it does not influence the result.
            if (in[0] == prev[0] && in[1] == prev[1] && in[2] == prev[2]) {
                store4(p, out);
                continue;
            }
        }
        // Dropping the low four bits maps any 16-bit input to an index from 0 to 4095. An entry
        // holds the grid offset in its low half and the fraction within the cell in its high half,
        // so one load serves both.
        uint32_t e0 = packedIndex[0][in[0] >> 4];
        uint32_t e1 = packedIndex[1][in[1] >> 4];
        uint32_t e2 = packedIndex[2][in[2] >> 4];
        // Adding whole entries also adds the fractions, and the mask removes them again. For
        // example 0x40000400 + 0x20000040 + 0x00000004 = 0x60000444, which leaves offset 0x444 =
        // 1092. The offsets themselves must sum to less than 65536 or the node would wrap.
        uint32_t off = (e0 + e1 + e2) & 0xFFFFu;
        uint32_t a, b, c;
        int row = cmm_sortFractions3(e0 >> 16, e1 >> 16, e2 >> 16, &a, &b, &c);
        const uint16_t *n0 = kernelGrid + off;
        const uint16_t *n1 = n0 + cmm_vertexTable3[row][0];
        const uint16_t *n2 = n0 + cmm_vertexTable3[row][1];
        // All four nodes are read even when their weight is 0. The index tables must therefore
        // choose base nodes whose far corner still lies inside the grid, also for the highest
        // input.
        const uint16_t *n3 = n0 + CMM_DIAGONAL3;
        // Relies on a <= b <= c <= 32768, as any other order would wrap the unsigned differences.
        // The weights then sum to 32768: fractions 8192, 16384 and 24576 give 8192 for each of the
        // four nodes.
        uint32_t w0 = 32768 - c, w1 = c - b, w2 = b - a, w3 = a;
        for (int j = 0; j < 4; j++) {
            // The shift by 16 against a weight total of 32768 halves the node value, with 32768
            // added for rounding. A flat cell of 20000 gives index 10000. Node values may go up to
            // 32768, which gives 16384, the last entry of an output table; larger ones would read
            // past it. The sum fits in 32 bits.
            uint32_t s = w0 * n0[j] + w1 * n1[j] + w2 * n2[j] + w3 * n3[j] + 32768;
            out[j] = outputTables[j][s >> 16];
        }
        // The input must be kept separately because store4 replaces it in the pixel buffer.
        prev[0] = in[0]; prev[1] = in[1]; prev[2] = in[2];
        store4(p, out);
    }
}

// Four-input counterpart of cmm_convert3to4Pixels16Scalar, with the same in-place use, byte stride
// and need for n of at least 1. It blends five nodes, and the fourth word now counts as input.
void cmm_convert4to4Pixels16Scalar(int n, uint16_t *pixels, ptrdiff_t stride,
                                   const uint16_t *kernelGrid,
                                   const uint32_t (*packedIndex)[4096],
                                   const uint16_t (*outputTables)[16385]) {
    uint8_t *p = (uint8_t *)pixels;
    uint16_t in[4], out[4], prev[4];
    load4(p, in);
    for (int i = 0; i < n; i++, p += stride) {
        if (i > 0) {
            load4(p, in);
            // All eight bytes are compared here, since a pixel that differs only in the fourth
            // channel has a different result.
            if (memcmp(in, prev, 8) == 0) {
                store4(p, out);
                continue;
            }
        }
        uint32_t e0 = packedIndex[0][in[0] >> 4];
        uint32_t e1 = packedIndex[1][in[1] >> 4];
        uint32_t e2 = packedIndex[2][in[2] >> 4];
        uint32_t e3 = packedIndex[3][in[3] >> 4];
        // The highest node of an 11-node grid starts at 10 * (5324 + 484 + 44 + 4) = 58560, so the
        // summed offset still fits in the 16 bits kept by the mask.
        uint32_t off = (e0 + e1 + e2 + e3) & 0xFFFFu;
        uint32_t a, b, c, d;
        int row = cmm_sortFractions4(e0 >> 16, e1 >> 16, e2 >> 16, e3 >> 16, &a, &b, &c, &d);
        const uint16_t *n0 = kernelGrid + off;
        const uint16_t *n1 = n0 + cmm_vertexTable4[row][0];
        const uint16_t *n2 = n0 + cmm_vertexTable4[row][1];
        const uint16_t *n3 = n0 + cmm_vertexTable4[row][2];
        const uint16_t *n4 = n0 + CMM_DIAGONAL4;
        // With a <= b <= c <= d the five weights again total 32768. If all fractions are 0, w0
        // takes the full 32768 and the result depends on the base node alone, though the other
        // four are still read.
        uint32_t w0 = 32768 - d, w1 = d - c, w2 = c - b, w3 = b - a, w4 = a;
        for (int j = 0; j < 4; j++) {
            uint32_t s = w0 * n0[j] + w1 * n1[j] + w2 * n2[j] + w3 * n3[j] + w4 * n4[j] + 32768;
            out[j] = outputTables[j][s >> 16];
        }
        memcpy(prev, in, 8);
        store4(p, out);
    }
}

// ---------------------------------------------------------------------------
// Further members of the 16-bit-table family, portable core

namespace {
// Portable interpolation step plugged into the cmm_runKernelCall template. Both functions stop at
// the output-table index instead of the final value, so the same arithmetic serves 16-bit and
// 8-bit output tables. Their results must stay equal to those of the stand-alone twins above.
struct ScalarCore {
    static inline void interp3(const uint16_t *grid, int shift, const uint32_t *e, uint32_t idx[4]) {
        uint32_t off = (e[0] + e[1] + e[2]) & 0xFFFFu;
        uint32_t a, b, c;
        int row = cmm_sortFractions3(e[0] >> 16, e[1] >> 16, e[2] >> 16, &a, &b, &c);
        // The shift scales the base offset and the steps alike, so one vertex table serves grids
        // with wider nodes. With shift 1 a step of 4 becomes 8, making room for eight values per
        // node, of which one call reads the first four counted from grid.
        const uint16_t *n0 = grid + (off << shift);
        const uint16_t *n1 = n0 + (cmm_vertexTable3[row][0] << shift);
        const uint16_t *n2 = n0 + (cmm_vertexTable3[row][1] << shift);
        const uint16_t *n3 = n0 + (CMM_DIAGONAL3 << shift);
        uint32_t w0 = 32768 - c, w1 = c - b, w2 = b - a, w3 = a;
        for (int j = 0; j < 4; j++)
            idx[j] = (w0 * n0[j] + w1 * n1[j] + w2 * n2[j] + w3 * n3[j] + 32768) >> 16;
    }
    static inline void interp4(const uint16_t *grid, int shift, const uint32_t *e, uint32_t idx[4]) {
        uint32_t off = (e[0] + e[1] + e[2] + e[3]) & 0xFFFFu;
        uint32_t a, b, c, d;
        int row = cmm_sortFractions4(e[0] >> 16, e[1] >> 16, e[2] >> 16, e[3] >> 16, &a, &b, &c, &d);
        const uint16_t *n0 = grid + (off << shift);
        const uint16_t *n1 = n0 + (cmm_vertexTable4[row][0] << shift);
        const uint16_t *n2 = n0 + (cmm_vertexTable4[row][1] << shift);
        const uint16_t *n3 = n0 + (cmm_vertexTable4[row][2] << shift);
        const uint16_t *n4 = n0 + (CMM_DIAGONAL4 << shift);
        // Same weights and rounding as in cmm_convert4to4Pixels16Scalar, so each idx stays within
        // 0 to 16384 as long as node values do not exceed 32768.
        uint32_t w0 = 32768 - d, w1 = d - c, w2 = c - b, w3 = b - a, w4 = a;
        for (int j = 0; j < 4; j++)
            idx[j] = (w0 * n0[j] + w1 * n1[j] + w2 * n2[j] + w3 * n3[j] + w4 * n4[j] + 32768) >> 16;
    }
};
} // namespace

void cmm_runKernelCallScalar(const CMMKernelCall *k) { cmm_runKernelCall<ScalarCore>(k); }

// Runs the call with the best variant that both the caller and the processor allow, tested from
// newest to oldest. Passing 0 forces the portable twin. A word with only the SSE4.1 bit on a
// processor lacking it also ends there, because lower variants are not implied and need their own
// bits.
static void runKernelCall(const CMMKernelCall *k, int features) {
#ifdef CMM_HAVE_X86_KERNELS
    features &= processorFeatures();
    if (features & CMM_CPU_SSE41) cmm_runKernelCallSse41(k);
    else if (features & CMM_CPU_SSSE3) cmm_runKernelCallSsse3(k);
    else if (features & CMM_CPU_SSE2) cmm_runKernelCallSse2(k);
    else
#else
    (void)features;
#endif
        // This statement is the final else branch when the x86 kernels are built in and the whole
        // body when they are not, so it has to remain a single statement directly after the
        // #endif.
        cmm_runKernelCallScalar(k);
}

// Builds the part of the record common to all layouts. Callers then add the pointers that belong
// to their layout.
static CMMKernelCall newCall(int layout, int inputs, int inverted, int n, const uint16_t *grid,
                             const uint32_t (*packed)[4096], const void *shortcut) {
    CMMKernelCall k;
    // Clearing the record leaves the fields of other layouts null or 0, so a caller sets only what
    // its own layout uses.
    memset(&k, 0, sizeof k);
    k.layout = layout;
    k.inputs = inputs;
    k.inverted = inverted;
    k.count = n;
    k.grid = grid;
    k.packed = packed;
    k.shortcut = shortcut;
    return k;
}

// Returns without touching the pixels when the count is not positive or a required pointer is
// null. A null shortcut is not rejected. The shortcut travels as const void *, so its element type
// must match the layout: rows of four uint16_t here, rows of four uint8_t for the byte layouts.
static void runPixels16(int inputs, int inverted, int n, uint16_t *pixels, ptrdiff_t stride, const uint16_t *grid,
                        const uint32_t (*packed)[4096], const uint16_t (*out)[16385], const void *shortcut,
                        int features) {
    if (n <= 0 || !pixels || !grid || !packed || !out) return;
    CMMKernelCall k = newCall(CMM_LAYOUT_PIXELS16, inputs, inverted, n, grid, packed, shortcut);
    k.pixels = (uint8_t *)pixels;
    k.stride = stride;
    k.out16 = out;
    runKernelCall(&k, features);
}

// Uses the same 16-bit grid and packed index as runPixels16, but pixels and output tables are
// bytes, hence out8 instead of out16.
static void runWords8(int inputs, int inverted, int n, uint8_t *pixels, ptrdiff_t stride, const uint16_t *grid,
                      const uint32_t (*packed)[4096], const uint8_t (*out)[16385], const void *shortcut,
                      int features) {
    if (n <= 0 || !pixels || !grid || !packed || !out) return;
    CMMKernelCall k = newCall(CMM_LAYOUT_WORDS8, inputs, inverted, n, grid, packed, shortcut);
    k.pixels = pixels;
    k.stride = stride;
    k.out8 = out;
    runKernelCall(&k, features);
}

static void runPlanar(int inputs, int inverted, int n, uint8_t *const planes[4], const uint16_t *grid,
                      const uint32_t (*packed)[4096], const uint8_t (*out)[16385], const void *shortcut,
                      int features) {
    if (n <= 0 || !planes || !grid || !packed || !out) return;
    // All four planes are required even with three inputs, because the result has four channels
    // and is written back into the same planes.
    for (int c = 0; c < 4; c++)
        if (!planes[c]) return;
    CMMKernelCall k = newCall(CMM_LAYOUT_PLANAR, inputs, inverted, n, grid, packed, shortcut);
    for (int c = 0; c < 4; c++) k.planes[c] = planes[c];
    k.out8 = out;
    runKernelCall(&k, features);
}

// The neutral table becomes the call's shortcut. This and the following wrappers differ only in
// input count, inverted flag, layout and the meaning of the shortcut; checks and variant selection
// happen in the run helpers.
void cmm_convert3to4Pixels16Neutral(int n, uint16_t *pixels, ptrdiff_t stride, const uint16_t *kernelGrid,
                                    const uint32_t (*packedIndex)[4096], const uint16_t (*outputTables)[16385],
                                    const uint16_t (*neutral)[4], int features) {
    runPixels16(3, 0, n, pixels, stride, kernelGrid, packedIndex, outputTables, neutral, features);
}

void cmm_convert3to4Pixels16Inverted(int n, uint16_t *pixels, ptrdiff_t stride, const uint16_t *kernelGrid,
                                     const uint32_t (*packedIndex)[4096], const uint16_t (*outputTables)[16385],
                                     const uint16_t (*neutral)[4], int features) {
    runPixels16(3, 1, n, pixels, stride, kernelGrid, packedIndex, outputTables, neutral, features);
}

// Four inputs, so the shortcut slot carries the black table here instead of the neutral one.
void cmm_convert4to4Pixels16Black(int n, uint16_t *pixels, ptrdiff_t stride, const uint16_t *kernelGrid,
                                  const uint32_t (*packedIndex)[4096], const uint16_t (*outputTables)[16385],
                                  const uint16_t (*black)[4], int features) {
    runPixels16(4, 0, n, pixels, stride, kernelGrid, packedIndex, outputTables, black, features);
}

void cmm_convert3to4PackedBytes(int n, uint8_t *pixels, ptrdiff_t stride, const uint16_t *kernelGrid,
                                const uint32_t (*packedIndex)[4096], const uint8_t (*outputTables)[16385],
                                const uint8_t (*neutral)[4], int features) {
    runWords8(3, 0, n, pixels, stride, kernelGrid, packedIndex, outputTables, neutral, features);
}

void cmm_convert3to4PackedBytesInverted(int n, uint8_t *pixels, ptrdiff_t stride, const uint16_t *kernelGrid,
                                        const uint32_t (*packedIndex)[4096], const uint8_t (*outputTables)[16385],
                                        const uint8_t (*neutral)[4], int features) {
    runWords8(3, 1, n, pixels, stride, kernelGrid, packedIndex, outputTables, neutral, features);
}

void cmm_convert4to4PackedBytes(int n, uint8_t *pixels, ptrdiff_t stride, const uint16_t *kernelGrid,
                                const uint32_t (*packedIndex)[4096], const uint8_t (*outputTables)[16385],
                                const uint8_t (*black)[4], int features) {
    runWords8(4, 0, n, pixels, stride, kernelGrid, packedIndex, outputTables, black, features);
}

void cmm_convert3to4PlanarBytesInverted(int n, uint8_t *const planes[4], const uint16_t *kernelGrid,
                                        const uint32_t (*packedIndex)[4096], const uint8_t (*outputTables)[16385],
                                        const uint8_t (*neutral)[4], int features) {
    runPlanar(3, 1, n, planes, kernelGrid, packedIndex, outputTables, neutral, features);
}

void cmm_convert4PlanarBytes(int n, uint8_t *const planes[4], const uint16_t *kernelGrid,
                             const uint32_t (*packedIndex)[4096], const uint8_t (*outputTables)[16385],
                             const uint8_t (*black)[4], int features) {
    runPlanar(4, 0, n, planes, kernelGrid, packedIndex, outputTables, black, features);
}

// Source and destination are separate pointers, unlike in the in-place wrappers above, so the
// record is filled here instead of in one of the run helpers. The checks match theirs, and neutral
// is again passed on unchecked.
void cmm_convert3to4ExpandBytesInverted(int n, const uint8_t *srcEnd, uint8_t *dstEnd, const uint16_t *kernelGrid,
                                        const uint32_t (*packedIndex)[4096], const uint8_t (*outputTables)[16385],
                                        const uint8_t (*neutral)[4], int features) {
    if (n <= 0 || !srcEnd || !dstEnd || !kernelGrid || !packedIndex || !outputTables) return;
    CMMKernelCall k = newCall(CMM_LAYOUT_EXPAND, 3, 1, n, kernelGrid, packedIndex, neutral);
    k.srcEnd = srcEnd;
    k.dstEnd = dstEnd;
    k.out8 = outputTables;
    runKernelCall(&k, features);
}

// Converts a single pixel passed by value, so the count is fixed at 1 and there is no shortcut
// table. Types outside 5 to 8 return with dst unchanged. The destination travels in the dstEnd
// field of the record.
void cmm_convert4PixelToN(uint32_t pixel, uint8_t *dst, int type, const uint16_t *kernelGrid8,
                          const uint32_t (*packedIndex)[4096], const uint8_t (*outputTables)[16385],
                          int features) {
    if (!dst || !kernelGrid8 || !packedIndex || !outputTables || type < 5 || type > 8) return;
    CMMKernelCall k = newCall(CMM_LAYOUT_TO_N, 4, 0, 1, kernelGrid8, packedIndex, NULL);
    k.pixel = pixel;
    k.type = type;
    k.dstEnd = dst;
    k.out8 = outputTables;
    runKernelCall(&k, features);
}

// ---------------------------------------------------------------------------
// 8-bit-table kernels, portable twins. Four unsigned 16-bit lanes, one per
// output channel, each summing the high halves of weight x scaled node with
// saturation at 65535.

static inline uint32_t addSat16(uint32_t s, uint32_t t) {
    // Both operands are at most 65535, so the 32-bit addition cannot wrap before the clamp.
    s += t;
    return s > 65535u ? 65535u : s;
}

// Walks from the last pixel to the first, with srcEnd and dstEnd pointing just past the data. This
// allows 3-byte pixels to be widened inside one buffer: with a common start, pixel 2 reads bytes 6
// to 8 and writes 8 to 11, leaving the unread pixels in bytes 0 to 5 intact.
void cmm_convert3to4BytesScalar(int count, const uint8_t *srcEnd, uint8_t *dstEnd,
                                const uint8_t *grid, const int32_t (*indexTables)[256],
                                const int32_t (*fractionTables)[256],
                                const uint8_t (*outputTables)[256]) {
    const uint8_t *s = srcEnd;
    uint8_t *d = dstEnd;
    uint32_t prevKey = 0xFFFFFFFFu; // no 3-byte key has a high byte
    uint8_t out[4] = {0, 0, 0, 0};
    for (int i = 0; i < count; i++) {
        s -= 3;
        d -= 4;
        uint32_t c0 = s[0], c1 = s[1], c2 = s[2];
        uint32_t key = c0 | (c1 << 8) | (c2 << 16);
        // Only a change of colour triggers the interpolation; for a repeated colour, out still
        // holds the right bytes. The start value of prevKey makes the first pixel take this
        // branch.
        if (key != prevKey) {
            prevKey = key;
            // With 8-bit tables the offset and the fraction come from two separate tables, so the
            // offsets need no mask. Only the low 16 bits of a fraction entry are used.
            uint32_t off = (uint32_t)(indexTables[0][c0] + indexTables[1][c1] + indexTables[2][c2]);
            uint32_t a, b, c;
            int row = cmm_sortFractions3((uint32_t)fractionTables[0][c0] & 0xFFFFu,
                                         (uint32_t)fractionTables[1][c1] & 0xFFFFu,
                                         (uint32_t)fractionTables[2][c2] & 0xFFFFu, &a, &b, &c);
            const uint8_t *n0 = grid + off;
            const uint8_t *n1 = n0 + cmm_vertexTable3[row][0];
            const uint8_t *n2 = n0 + cmm_vertexTable3[row][1];
            const uint8_t *n3 = n0 + CMM_DIAGONAL3;
            // Fractions are scaled to 65535 here, not 32768 as in the 16-bit-table kernels. The
            // weights total 65535 and again depend on a <= b <= c.
            uint32_t w0 = (65535 - c) & 0xFFFFu, w1 = c - b, w2 = b - a, w3 = a;
            for (int j = 0; j < 4; j++) {
                // The 129 offsets truncation and rounds. In a flat cell of 128 with zero
                // fractions, 65535 * 32768 >> 16 is 32767, which alone would give index 127; with
                // 129 added it is 32896 and the index is 128. A flat cell of 255 gives 65279 + 129
                // = 65408, so index 255.
                uint32_t sum = 129;
                sum = addSat16(sum, (w0 * ((uint32_t)n0[j] << 8)) >> 16);
                sum = addSat16(sum, (w1 * ((uint32_t)n1[j] << 8)) >> 16);
                sum = addSat16(sum, (w2 * ((uint32_t)n2[j] << 8)) >> 16);
                sum = addSat16(sum, (w3 * ((uint32_t)n3[j] << 8)) >> 16);
                out[j] = outputTables[j][sum >> 8];
            }
        }
        memcpy(d, out, 4);
    }
}

// Runs forward, as source and destination pixels are both four bytes. Each pixel is copied to in
// before dst is written, so src and dst may be the same buffer.
void cmm_convert4BytesScalar(int count, const uint8_t *src, uint8_t *dst,
                             const uint8_t *grid, const int32_t (*indexTables)[256],
                             const int32_t (*fractionTables)[256],
                             const uint8_t (*outputTables)[256]) {
    uint8_t in[4], prev[4], out[4];
    for (int i = 0; i < count; i++, src += 4, dst += 4) {
        memcpy(in, src, 4);
        // Every 32-bit pattern is a possible pixel, so no start value could mark prev as empty the
        // way prevKey does for three bytes. The test on i covers the first pixel instead.
        if (i == 0 || memcmp(in, prev, 4) != 0) {
            memcpy(prev, in, 4);
            uint32_t off = (uint32_t)(indexTables[0][in[0]] + indexTables[1][in[1]] +
                                      indexTables[2][in[2]] + indexTables[3][in[3]]);
            uint32_t a, b, c, e;
            int row = cmm_sortFractions4((uint32_t)fractionTables[0][in[0]] & 0xFFFFu,
                                         (uint32_t)fractionTables[1][in[1]] & 0xFFFFu,
                                         (uint32_t)fractionTables[2][in[2]] & 0xFFFFu,
                                         (uint32_t)fractionTables[3][in[3]] & 0xFFFFu,
                                         &a, &b, &c, &e);
            const uint8_t *n0 = grid + off;
            const uint8_t *n1 = n0 + cmm_vertexTable4[row][0];
            const uint8_t *n2 = n0 + cmm_vertexTable4[row][1];
            const uint8_t *n3 = n0 + cmm_vertexTable4[row][2];
            const uint8_t *n4 = n0 + CMM_DIAGONAL4;
            // Here e is the largest fraction, following a <= b <= c <= e, and the five weights
            // total 65535.
            uint32_t w0 = (65535 - e) & 0xFFFFu, w1 = e - c, w2 = c - b, w3 = b - a, w4 = a;
            for (int j = 0; j < 4; j++) {
                // Nodes are widened by 257, so 255 becomes 65535, and the clamp can take effect: a
                // flat cell of 255 with zero fractions gives 65534 + 131 = 65665, held at 65535.
                // Start value and scale differ from the three-input kernel and cannot be exchanged
                // between the two.
                uint32_t sum = 131;
                sum = addSat16(sum, (w0 * ((uint32_t)n0[j] * 257)) >> 16);
                sum = addSat16(sum, (w1 * ((uint32_t)n1[j] * 257)) >> 16);
                sum = addSat16(sum, (w2 * ((uint32_t)n2[j] * 257)) >> 16);
                sum = addSat16(sum, (w3 * ((uint32_t)n3[j] * 257)) >> 16);
                sum = addSat16(sum, (w4 * ((uint32_t)n4[j] * 257)) >> 16);
                // Subtracting sum >> 8 brings the 257 scale back to 256 before the final shift.
                // For 65535 that is 65535 - 255 = 65280, index 255. For a flat cell of 128 the sum
                // is 33026, less 129 is 32897, index 128.
                out[j] = outputTables[j][(sum - (sum >> 8)) >> 8];
            }
        }
        memcpy(dst, out, 4);
    }
}

// ---------------------------------------------------------------------------
// Further members with 8-bit tables

namespace {
// Interpolation step for the cmm_runByteCall template, reading its tables from the call record. It
// repeats the arithmetic of the two stand-alone byte kernels, including their start values 129 and
// 131 and node scales 256 and 257, so a change to one must be made in the other. Each call
// interpolates afresh, without comparing to an earlier pixel.
struct ScalarCore8 {
    static inline void interp3(const CMMByteCall *k, const uint8_t *in, uint8_t out[4]) {
        uint32_t off = (uint32_t)(k->index[0][in[0]] + k->index[1][in[1]] + k->index[2][in[2]]);
        uint32_t a, b, c;
        int row = cmm_sortFractions3((uint32_t)k->fraction[0][in[0]] & 0xFFFFu, (uint32_t)k->fraction[1][in[1]] & 0xFFFFu,
                                     (uint32_t)k->fraction[2][in[2]] & 0xFFFFu, &a, &b, &c);
        const uint8_t *n0 = k->grid + off;
        const uint8_t *n[4] = {n0, n0 + cmm_vertexTable3[row][0], n0 + cmm_vertexTable3[row][1], n0 + CMM_DIAGONAL3};
        uint32_t w[4] = {65535 - c, c - b, b - a, a};
        for (int j = 0; j < 4; j++) {
            uint32_t sum = 129;
            // Terms are shifted down one by one before they are added. Summing the full products
            // first would round differently and no longer match the 16-bit lanes.
            for (int v = 0; v < 4; v++) sum = addSat16(sum, (w[v] * ((uint32_t)n[v][j] << 8)) >> 16);
            out[j] = k->out[j][sum >> 8];
        }
    }
    static inline void interp4(const CMMByteCall *k, const uint8_t *in, uint8_t out[4]) {
        uint32_t off = (uint32_t)(k->index[0][in[0]] + k->index[1][in[1]] + k->index[2][in[2]] + k->index[3][in[3]]);
        uint32_t a, b, c, d;
        int row = cmm_sortFractions4((uint32_t)k->fraction[0][in[0]] & 0xFFFFu, (uint32_t)k->fraction[1][in[1]] & 0xFFFFu,
                                     (uint32_t)k->fraction[2][in[2]] & 0xFFFFu, (uint32_t)k->fraction[3][in[3]] & 0xFFFFu,
                                     &a, &b, &c, &d);
        const uint8_t *n0 = k->grid + off;
        const uint16_t *vt = cmm_vertexTable4[row];
        const uint8_t *n[5] = {n0, n0 + vt[0], n0 + vt[1], n0 + vt[2], n0 + CMM_DIAGONAL4};
        uint32_t w[5] = {65535 - d, d - c, c - b, b - a, a};
        for (int j = 0; j < 4; j++) {
            uint32_t sum = 131;
            for (int v = 0; v < 5; v++) sum = addSat16(sum, (w[v] * ((uint32_t)n[v][j] * 257)) >> 16);
            out[j] = k->out[j][(sum - (sum >> 8)) >> 8];
        }
    }
};
} // namespace

void cmm_runByteCallScalar(const CMMByteCall *k) { cmm_runByteCall<ScalarCore8>(k); }

// Common end of the byte-table wrappers. It checks the count and the shared tables, while each
// wrapper checks the pixel pointers of its own layout. There is no feature word, so SSE2 is used
// whenever it is built in and the processor has it.
static void runByteCall(CMMByteCall *k) {
    if (k->count <= 0 || !k->grid || !k->index || !k->fraction || !k->out) return;
    // A null cache is accepted and means the call runs without one. If a cache is given, it must
    // have its random table, its slots and a positive slot count, otherwise nothing is converted.
    if (k->cache && (!k->cache->randomTable || !k->cache->slots || k->cache->slotCount <= 0)) return;
#ifdef CMM_HAVE_X86_KERNELS
    if (processorFeatures() & CMM_CPU_SSE2) {
        cmm_runByteCallSse2(k);
        return;
    }
#endif
    cmm_runByteCallScalar(k);
}

// Clears the record first, so cache, shortcut, step and the pixel pointers stay null or 0 until a
// wrapper sets them.
static CMMByteCall newByteCall(int layout, int inputs, int inverted, int count, const uint8_t *grid,
                               const int32_t (*index)[256], const int32_t (*fraction)[256],
                               const uint8_t (*out)[256]) {
    CMMByteCall k;
    memset(&k, 0, sizeof k);
    k.layout = layout;
    k.inputs = inputs;
    k.inverted = inverted;
    k.count = count;
    k.grid = grid;
    k.index = index;
    k.fraction = fraction;
    k.out = out;
    return k;
}

void cmm_convert3to4BytesInverted(int count, const uint8_t *srcEnd, uint8_t *dstEnd, const uint8_t *grid,
                                  const int32_t (*indexTables)[256], const int32_t (*fractionTables)[256],
                                  const uint8_t (*outputTables)[256], const uint8_t (*neutral)[4]) {
    if (!srcEnd || !dstEnd) return;
    CMMByteCall k = newByteCall(CMM_BYTES_EXPAND, 3, 1, count, grid, indexTables, fractionTables, outputTables);
    k.src = srcEnd;
    k.dst = dstEnd;
    k.shortcut = neutral;
    runByteCall(&k);
}

void cmm_convert3BytesCached(int count, const uint8_t *srcEnd, uint8_t *dstEnd, const uint8_t *grid,
                             const int32_t (*indexTables)[256], const int32_t (*fractionTables)[256],
                             const uint8_t (*outputTables)[256], struct CMMColorCache *cache) {
    // The cache is checked here because runByteCall would take a null one as a request to run
    // uncached.
    if (!srcEnd || !dstEnd || !cache) return;
    CMMByteCall k = newByteCall(CMM_BYTES_EXPAND3, 3, 0, count, grid, indexTables, fractionTables, outputTables);
    k.src = srcEnd;
    k.dst = dstEnd;
    k.cache = cache;
    runByteCall(&k);
}

void cmm_convert3BytesStepped(int count, uint8_t *pixels, ptrdiff_t step, const uint8_t *grid,
                              const int32_t (*indexTables)[256], const int32_t (*fractionTables)[256],
                              const uint8_t (*outputTables)[256]) {
    // A step below 3 would make neighbouring three-byte pixels overlap; this also rules out zero
    // and negative steps.
    if (!pixels || step < 3) return;
    CMMByteCall k = newByteCall(CMM_BYTES_STEPPED, 3, 0, count, grid, indexTables, fractionTables, outputTables);
    // The stepped layout works on one buffer, handed over through dst alone, and src stays null.
    k.dst = pixels;
    k.step = step;
    runByteCall(&k);
}

void cmm_convert3BytesSteppedInverted(int count, uint8_t *pixels, ptrdiff_t step, const uint8_t *grid,
                                      const int32_t (*indexTables)[256], const int32_t (*fractionTables)[256],
                                      const uint8_t (*outputTables)[256], const uint8_t (*neutral)[4]) {
    if (!pixels || step < 3) return;
    CMMByteCall k = newByteCall(CMM_BYTES_STEPPED, 3, 1, count, grid, indexTables, fractionTables, outputTables);
    k.dst = pixels;
    k.step = step;
    k.shortcut = neutral;
    runByteCall(&k);
}

void cmm_convert3to4WordsInverted(int count, uint8_t *pixels, const uint8_t *grid,
                                  const int32_t (*indexTables)[256], const int32_t (*fractionTables)[256],
                                  const uint8_t (*outputTables)[256], const uint8_t (*neutral)[4]) {
    if (!pixels) return;
    CMMByteCall k = newByteCall(CMM_BYTES_WORDS, 3, 1, count, grid, indexTables, fractionTables, outputTables);
    // Setting src and dst to the same buffer makes the words layout convert in place.
    k.src = pixels;
    k.dst = pixels;
    k.shortcut = neutral;
    runByteCall(&k);
}

// Shares the words layout with cmm_convert4BytesBlack. The two differ in the helper they attach: a
// colour cache here, a black shortcut table there, with the other field left null.
void cmm_convert4BytesCached(int count, const uint8_t *src, uint8_t *dst, const uint8_t *grid,
                             const int32_t (*indexTables)[256], const int32_t (*fractionTables)[256],
                             const uint8_t (*outputTables)[256], struct CMMColorCache *cache) {
    if (!src || !dst || !cache) return;
    CMMByteCall k = newByteCall(CMM_BYTES_WORDS, 4, 0, count, grid, indexTables, fractionTables, outputTables);
    k.src = src;
    k.dst = dst;
    k.cache = cache;
    runByteCall(&k);
}

void cmm_convert4BytesBlack(int count, const uint8_t *src, uint8_t *dst, const uint8_t *grid,
                            const int32_t (*indexTables)[256], const int32_t (*fractionTables)[256],
                            const uint8_t (*outputTables)[256], const uint8_t (*black)[4]) {
    if (!src || !dst) return;
    CMMByteCall k = newByteCall(CMM_BYTES_WORDS, 4, 0, count, grid, indexTables, fractionTables, outputTables);
    k.src = src;
    k.dst = dst;
    k.shortcut = black;
    runByteCall(&k);
}

// Tests the array pointer before its elements, so a null array is refused without being read.
static bool planesValid(uint8_t *const planes[4]) {
    if (!planes) return false;
    for (int c = 0; c < 4; c++)
        if (!planes[c]) return false;
    return true;
}

// Planar form of the cached conversion. The four plane pointers are copied into the record, so the
// caller's array itself is not modified.
void cmm_convert4PlanarCached(int count, uint8_t *const planes[4], const uint8_t *grid,
                              const int32_t (*indexTables)[256], const int32_t (*fractionTables)[256],
                              const uint8_t (*outputTables)[256], struct CMMColorCache *cache) {
    if (!planesValid(planes) || !cache) return;
    CMMByteCall k = newByteCall(CMM_BYTES_PLANAR, 4, 0, count, grid, indexTables, fractionTables, outputTables);
    for (int c = 0; c < 4; c++) k.planes[c] = planes[c];
    k.cache = cache;
    runByteCall(&k);
}

void cmm_convert4PlanarBytes8(int count, uint8_t *const planes[4], const uint8_t *grid,
                              const int32_t (*indexTables)[256], const int32_t (*fractionTables)[256],
                              const uint8_t (*outputTables)[256], const uint8_t (*black)[4]) {
    if (!planesValid(planes)) return;
    CMMByteCall k = newByteCall(CMM_BYTES_PLANAR, 4, 0, count, grid, indexTables, fractionTables, outputTables);
    for (int c = 0; c < 4; c++) k.planes[c] = planes[c];
    k.shortcut = black;
    runByteCall(&k);
}

// Maps each channel through its own table, with no grid and no mixing of channels. The same stride
// applies to source and destination, and any bytes after the fourth in a destination pixel keep
// their value.
void cmm_mapBytes4(int count, const uint8_t *src, uint8_t *dst, ptrdiff_t stride, const uint8_t (*tables)[256]) {
    if (count <= 0 || !src || !dst || !tables || stride < 4) return;
    for (int i = 0; i < count; i++, src += stride, dst += stride) {
        // All four results are gathered before the write, so src and dst may be the same buffer.
        uint8_t o[4] = {tables[0][src[0]], tables[1][src[1]], tables[2][src[2]], tables[3][src[3]]};
        memcpy(dst, o, 4);
    }
}

// ---------------------------------------------------------------------------
// Variant selection

void cmm_convert3to4Pixels16(int n, uint16_t *pixels, ptrdiff_t stride,
                             const uint16_t *kernelGrid,
                             const uint32_t (*packedIndex)[4096],
                             const uint16_t (*outputTables)[16385], int features) {
    // These checks protect the kernels below, which do none of their own in the portable version
    // and load the first pixel before testing the count.
    if (n <= 0 || !pixels || !kernelGrid || !packedIndex || !outputTables) return;
#ifdef CMM_HAVE_X86_KERNELS
    // Masking with the detected features keeps a caller's word from selecting instructions the
    // processor does not have. A caller can only narrow the choice, for instance to run the twin
    // for comparison.
    features &= processorFeatures();
    if (features & CMM_CPU_SSE41)
        cmm_convert3to4Pixels16Sse41(n, pixels, stride, kernelGrid, packedIndex, outputTables);
    else if (features & CMM_CPU_SSSE3)
        cmm_convert3to4Pixels16Ssse3(n, pixels, stride, kernelGrid, packedIndex, outputTables);
    else if (features & CMM_CPU_SSE2)
        cmm_convert3to4Pixels16Sse2(n, pixels, stride, kernelGrid, packedIndex, outputTables);
    else
#else
    (void)features;
#endif
        cmm_convert3to4Pixels16Scalar(n, pixels, stride, kernelGrid, packedIndex, outputTables);
}

void cmm_convert4to4Pixels16(int n, uint16_t *pixels, ptrdiff_t stride,
                             const uint16_t *kernelGrid,
                             const uint32_t (*packedIndex)[4096],
                             const uint16_t (*outputTables)[16385], int features) {
    // Rejects bad arguments for the same reason as the three-input version, since the four-input
    // twin also reads a pixel ahead of its loop.
    if (n <= 0 || !pixels || !kernelGrid || !packedIndex || !outputTables) return;
#ifdef CMM_HAVE_X86_KERNELS
    features &= processorFeatures();
    if (features & CMM_CPU_SSE41)
        cmm_convert4to4Pixels16Sse41(n, pixels, stride, kernelGrid, packedIndex, outputTables);
    else if (features & CMM_CPU_SSSE3)
        cmm_convert4to4Pixels16Ssse3(n, pixels, stride, kernelGrid, packedIndex, outputTables);
    else if (features & CMM_CPU_SSE2)
        cmm_convert4to4Pixels16Sse2(n, pixels, stride, kernelGrid, packedIndex, outputTables);
    else
#else
    (void)features;
#endif
        cmm_convert4to4Pixels16Scalar(n, pixels, stride, kernelGrid, packedIndex, outputTables);
}

// Takes end pointers, one past the last source and destination pixel, because the conversion runs
// backwards. Invalid arguments return with the destination untouched.
void cmm_convert3to4Bytes(int count, const uint8_t *srcEnd, uint8_t *dstEnd,
                          const uint8_t *grid, const int32_t (*indexTables)[256],
                          const int32_t (*fractionTables)[256],
                          const uint8_t (*outputTables)[256]) {
    if (count <= 0 || !srcEnd || !dstEnd || !grid || !indexTables || !fractionTables || !outputTables)
        return;
#ifdef CMM_HAVE_X86_KERNELS
    // SSE2 is the only vector variant selected for this kernel, so newer features make no
    // difference here.
    if (processorFeatures() & CMM_CPU_SSE2) {
        cmm_convert3to4BytesSse2(count, srcEnd, dstEnd, grid, indexTables, fractionTables, outputTables);
        return;
    }
#endif
    cmm_convert3to4BytesScalar(count, srcEnd, dstEnd, grid, indexTables, fractionTables, outputTables);
}

// Takes start pointers, unlike cmm_convert3to4Bytes, because pixel size does not change and the
// conversion runs forward.
void cmm_convert4Bytes(int count, const uint8_t *src, uint8_t *dst,
                       const uint8_t *grid, const int32_t (*indexTables)[256],
                       const int32_t (*fractionTables)[256],
                       const uint8_t (*outputTables)[256]) {
    if (count <= 0 || !src || !dst || !grid || !indexTables || !fractionTables || !outputTables)
        return;
#ifdef CMM_HAVE_X86_KERNELS
    if (processorFeatures() & CMM_CPU_SSE2) {
        cmm_convert4BytesSse2(count, src, dst, grid, indexTables, fractionTables, outputTables);
        return;
    }
#endif
    cmm_convert4BytesScalar(count, src, dst, grid, indexTables, fractionTables, outputTables);
}

// Forwards unchanged, so the end-pointer convention and the argument checks of
// cmm_convert3to4Bytes apply.
void cmm_interpGrid3To4Simd(int count, const uint8_t *srcEnd, uint8_t *dstEnd,
                            const uint8_t *grid, const int32_t (*indexTables)[256],
                            const int32_t (*fractionTables)[256],
                            const uint8_t (*outputTables)[256]) {
    cmm_convert3to4Bytes(count, srcEnd, dstEnd, grid, indexTables, fractionTables, outputTables);
}

// Forwards to cmm_convert4Bytes, and src and dst are therefore start pointers, not end pointers as
// in the three-input function above.
void cmm_interpGrid4To4Simd(int count, const uint8_t *src, uint8_t *dst,
                            const uint8_t *grid, const int32_t (*indexTables)[256],
                            const int32_t (*fractionTables)[256],
                            const uint8_t (*outputTables)[256]) {
    cmm_convert4Bytes(count, src, dst, grid, indexTables, fractionTables, outputTables);
}
