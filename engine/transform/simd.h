#ifndef ENGINE_TRANSFORM_SIMD_H
#define ENGINE_TRANSFORM_SIMD_H

// Processor-specific pixel kernels and the processor feature test.
//
// The kernels convert runs of pixels through the 3-D and 4-D grid blocks by
// tetrahedral (3 inputs) or simplex (4 inputs) interpolation in fixed point.
// Every kernel has a portable twin ("Scalar") and vector variants; all
// variants of one kernel give bit-identical results, so the choice between
// them only changes speed. The plain names pick a variant at run time.
//
// 16-bit-table kernels (cmm_convert3to4Pixels16, cmm_convert4to4Pixels16)
// read the 16-bit blocks' halvedGrid, packedTables and fineOutputTables16;
// they convert pixels of four 16-bit values in place, with a byte stride.
// 8-bit-table kernels (cmm_convert3to4Bytes, cmm_convert4Bytes) read the
// 8-bit blocks' grid, indexTables, fractionTables and outputTables.
//
// No kernel takes a lock, uses a colour cache or has a black shortcut; none
// can fail. Callers pass at least one pixel and valid tables (index entries
// inside the grid, fractions 0..65535 in the 8-bit blocks, packed fractions
// 0..32768 in the 16-bit blocks).

#include <stddef.h>
#include <stdint.h>

// ---------------------------------------------------------------------------
// Processor feature word: bits from CPUID leaf 1.
#define CMM_CPU_MMX 0x01    // EDX bit 23
#define CMM_CPU_SSE 0x04    // EDX bit 25
#define CMM_CPU_SSE2 0x08   // EDX bit 26
#define CMM_CPU_SSE3 0x10   // ECX bit 0
#define CMM_CPU_SSSE3 0x20  // ECX bit 9
#define CMM_CPU_SSE41 0x40  // ECX bit 19
#define CMM_CPU_SSE42 0x80  // ECX bit 20

// The feature word of CPUID leaf 1's ECX and EDX (bit 1 is always 0).
int cmm_cpuFeatureBits(uint32_t ecx, uint32_t edx);

// The processor test: the feature word of the running processor; 0 on
// processors without CPUID leaf 1 and on other architectures.
int cmm_cpuFeatures(void);

// The engine-wide feature word and the flag that says it has been filled.
// Transform creation fills them once through cmm_initCpuFeatureWord();
// afterwards they are only read. The 8-bit kernel hands its 3-D and 4-D
// four-output runs to cmm_interpGrid3To4Simd / cmm_interpGrid4To4Simd when
// cmm_cpuFeatureWord is non-zero; the 16-bit apply call uses the vector
// kernels when it has CMM_CPU_SSE2.
extern int cmm_cpuFeatureWord;
extern int cmm_cpuFeatureWordSet;

// Fills cmm_cpuFeatureWord from cmm_cpuFeatures() and sets its flag, once
// per process (safe when first called on several threads at once), and
// returns the word.
int cmm_initCpuFeatureWord(void);

// Test hook: replaces the engine-wide word (and sets its flag), so that a
// caller can turn the processor-specific paths off and on again.
void cmm_setCpuFeatureWord(int features);

// ---------------------------------------------------------------------------
// Vertex tables. Rows are chosen by the swap flags of the fraction sort
// (row = flags / 8); entries are offsets in grid entries from the cell's
// base node: two per row for three inputs (strides 4, 64, 1024; diagonal
// 1092), three per row plus a zero for four inputs (strides 4, 44, 484,
// 5324; diagonal 5856).
extern const int32_t cmm_vertexTable3[8][2];
extern const uint16_t cmm_vertexTable4[32][4];

#define CMM_DIAGONAL3 1092
#define CMM_DIAGONAL4 5856

// ---------------------------------------------------------------------------
// 16-bit-table kernels.
//
// n pixels (n >= 1) at `pixels`, `stride` bytes apart, each four 16-bit
// values (3-input kernel: three inputs and one spare), converted in place
// into four output values. kernelGrid is the block's halvedGrid,
// packedIndex its packedTables, outputTables its fineOutputTables16.
// A pixel whose inputs equal the previous pixel's inputs gets the previous
// pixel's outputs copied.
//
// The plain names pick the variant from `features`: CMM_CPU_SSE41, else
// CMM_CPU_SSSE3, else CMM_CPU_SSE2, else the portable twin; bits the
// running processor lacks are ignored.
void cmm_convert3to4Pixels16(int n, uint16_t *pixels, ptrdiff_t stride,
                             const uint16_t *kernelGrid,
                             const uint32_t (*packedIndex)[4096],
                             const uint16_t (*outputTables)[16385], int features);
void cmm_convert4to4Pixels16(int n, uint16_t *pixels, ptrdiff_t stride,
                             const uint16_t *kernelGrid,
                             const uint32_t (*packedIndex)[4096],
                             const uint16_t (*outputTables)[16385], int features);

void cmm_convert3to4Pixels16Scalar(int n, uint16_t *pixels, ptrdiff_t stride,
                                   const uint16_t *kernelGrid,
                                   const uint32_t (*packedIndex)[4096],
                                   const uint16_t (*outputTables)[16385]);
void cmm_convert4to4Pixels16Scalar(int n, uint16_t *pixels, ptrdiff_t stride,
                                   const uint16_t *kernelGrid,
                                   const uint32_t (*packedIndex)[4096],
                                   const uint16_t (*outputTables)[16385]);

#if defined(__x86_64__) || defined(__i386__)
#define CMM_HAVE_X86_KERNELS 1
void cmm_convert3to4Pixels16Sse2(int n, uint16_t *pixels, ptrdiff_t stride,
                                 const uint16_t *kernelGrid,
                                 const uint32_t (*packedIndex)[4096],
                                 const uint16_t (*outputTables)[16385]);
void cmm_convert3to4Pixels16Ssse3(int n, uint16_t *pixels, ptrdiff_t stride,
                                  const uint16_t *kernelGrid,
                                  const uint32_t (*packedIndex)[4096],
                                  const uint16_t (*outputTables)[16385]);
void cmm_convert3to4Pixels16Sse41(int n, uint16_t *pixels, ptrdiff_t stride,
                                  const uint16_t *kernelGrid,
                                  const uint32_t (*packedIndex)[4096],
                                  const uint16_t (*outputTables)[16385]);
void cmm_convert4to4Pixels16Sse2(int n, uint16_t *pixels, ptrdiff_t stride,
                                 const uint16_t *kernelGrid,
                                 const uint32_t (*packedIndex)[4096],
                                 const uint16_t (*outputTables)[16385]);
void cmm_convert4to4Pixels16Ssse3(int n, uint16_t *pixels, ptrdiff_t stride,
                                  const uint16_t *kernelGrid,
                                  const uint32_t (*packedIndex)[4096],
                                  const uint16_t (*outputTables)[16385]);
void cmm_convert4to4Pixels16Sse41(int n, uint16_t *pixels, ptrdiff_t stride,
                                  const uint16_t *kernelGrid,
                                  const uint32_t (*packedIndex)[4096],
                                  const uint16_t (*outputTables)[16385]);
#endif

// ---------------------------------------------------------------------------
// Further members of the 16-bit-table family. All read a 3-D or 4-D 16-bit
// block's halvedGrid and packedTables; 16-bit pixels go through its
// fineOutputTables16, byte pixels through its fineOutputTables8 (an 8-bit
// sample b is looked up as the 16-bit value b x 257, i.e. at position
// b x 257 / 16 of the packed tables). Every member converts `n` pixels
// (n >= 1), copies the previous outputs for a pixel whose inputs equal the
// previous pixel's inputs, and picks its loop from `features` as the plain
// 16-bit kernels do.
//
// Shortcut tables (optional, NULL for none) hold 256 entries of four output
// values: uint16_t[256][4] for 16-bit pixels, uint8_t[256][4] for bytes.
// A neutral table (3 inputs) answers a pixel whose three samples have the
// same high byte, indexed by that byte; a black table (4 inputs) answers a
// pixel whose first three samples are 0, indexed by the high byte of the
// fourth. Inverted members complement every sample (65535 - v, 255 - v)
// before anything else, the shortcut test included.

// 16-bit pixels of four values, in place, `stride` bytes apart.
void cmm_convert3to4Pixels16Neutral(int n, uint16_t *pixels, ptrdiff_t stride, const uint16_t *kernelGrid,
                                    const uint32_t (*packedIndex)[4096], const uint16_t (*outputTables)[16385],
                                    const uint16_t (*neutral)[4], int features);
void cmm_convert3to4Pixels16Inverted(int n, uint16_t *pixels, ptrdiff_t stride, const uint16_t *kernelGrid,
                                     const uint32_t (*packedIndex)[4096], const uint16_t (*outputTables)[16385],
                                     const uint16_t (*neutral)[4], int features);
void cmm_convert4to4Pixels16Black(int n, uint16_t *pixels, ptrdiff_t stride, const uint16_t *kernelGrid,
                                  const uint32_t (*packedIndex)[4096], const uint16_t (*outputTables)[16385],
                                  const uint16_t (*black)[4], int features);

// Packed byte pixels: one 32-bit word each (3 inputs: its first three
// bytes), in place, `stride` bytes apart; four output bytes.
void cmm_convert3to4PackedBytes(int n, uint8_t *pixels, ptrdiff_t stride, const uint16_t *kernelGrid,
                                const uint32_t (*packedIndex)[4096], const uint8_t (*outputTables)[16385],
                                const uint8_t (*neutral)[4], int features);
void cmm_convert3to4PackedBytesInverted(int n, uint8_t *pixels, ptrdiff_t stride, const uint16_t *kernelGrid,
                                        const uint32_t (*packedIndex)[4096], const uint8_t (*outputTables)[16385],
                                        const uint8_t (*neutral)[4], int features);
void cmm_convert4to4PackedBytes(int n, uint8_t *pixels, ptrdiff_t stride, const uint16_t *kernelGrid,
                                const uint32_t (*packedIndex)[4096], const uint8_t (*outputTables)[16385],
                                const uint8_t (*black)[4], int features);

// Planar bytes, one buffer per channel, in place: 4 inputs read from and
// written to planes[0..3]; 3 inputs read from planes[0..2], outputs written
// to planes[0..3].
void cmm_convert3to4PlanarBytesInverted(int n, uint8_t *const planes[4], const uint16_t *kernelGrid,
                                        const uint32_t (*packedIndex)[4096], const uint8_t (*outputTables)[16385],
                                        const uint8_t (*neutral)[4], int features);
void cmm_convert4PlanarBytes(int n, uint8_t *const planes[4], const uint16_t *kernelGrid,
                             const uint32_t (*packedIndex)[4096], const uint8_t (*outputTables)[16385],
                             const uint8_t (*black)[4], int features);

// 3-byte pixels ending just before srcEnd into 4-byte pixels ending just
// before dstEnd, both walked from the end (safe in place, as
// cmm_convert3to4Bytes).
void cmm_convert3to4ExpandBytesInverted(int n, const uint8_t *srcEnd, uint8_t *dstEnd, const uint16_t *kernelGrid,
                                        const uint32_t (*packedIndex)[4096], const uint8_t (*outputTables)[16385],
                                        const uint8_t (*neutral)[4], int features);

// One pixel of four bytes (channel 0 in the low byte of `pixel`) into
// `type` output bytes (5..8; other types write nothing) through a 4-D grid
// whose nodes hold eight values: output values 0..3 then 4..7 (node
// strides 8, 88, 968 and 10648 elements, twice those of the 4-value grid
// the packed tables describe; the tail is twice as long too). Output byte
// j comes from outputTables[j].
void cmm_convert4PixelToN(uint32_t pixel, uint8_t *dst, int type, const uint16_t *kernelGrid8,
                          const uint32_t (*packedIndex)[4096], const uint8_t (*outputTables)[16385],
                          int features);

// ---------------------------------------------------------------------------
// 8-bit-table kernels.
//
// cmm_convert3to4Bytes: `count` packed 3-byte pixels that end just before
// srcEnd become 4-byte pixels that end just before dstEnd, walking from the
// last pixel to the first, so that n 3-byte pixels at the start of a buffer
// of 4n bytes can be expanded in place. All four output bytes are written.
//
// cmm_convert4Bytes: `count` packed 4-byte pixels at src become 4-byte
// pixels at dst, walking forward (dst may equal src).
//
// Both copy the previous result for a pixel equal to the pixel before it.
// The plain names use the vector variant when the processor has SSE2.
void cmm_convert3to4Bytes(int count, const uint8_t *srcEnd, uint8_t *dstEnd,
                          const uint8_t *grid, const int32_t (*indexTables)[256],
                          const int32_t (*fractionTables)[256],
                          const uint8_t (*outputTables)[256]);
void cmm_convert4Bytes(int count, const uint8_t *src, uint8_t *dst,
                       const uint8_t *grid, const int32_t (*indexTables)[256],
                       const int32_t (*fractionTables)[256],
                       const uint8_t (*outputTables)[256]);

void cmm_convert3to4BytesScalar(int count, const uint8_t *srcEnd, uint8_t *dstEnd,
                                const uint8_t *grid, const int32_t (*indexTables)[256],
                                const int32_t (*fractionTables)[256],
                                const uint8_t (*outputTables)[256]);
void cmm_convert4BytesScalar(int count, const uint8_t *src, uint8_t *dst,
                             const uint8_t *grid, const int32_t (*indexTables)[256],
                             const int32_t (*fractionTables)[256],
                             const uint8_t (*outputTables)[256]);
#ifdef CMM_HAVE_X86_KERNELS
void cmm_convert3to4BytesSse2(int count, const uint8_t *srcEnd, uint8_t *dstEnd,
                              const uint8_t *grid, const int32_t (*indexTables)[256],
                              const int32_t (*fractionTables)[256],
                              const uint8_t (*outputTables)[256]);
void cmm_convert4BytesSse2(int count, const uint8_t *src, uint8_t *dst,
                           const uint8_t *grid, const int32_t (*indexTables)[256],
                           const int32_t (*fractionTables)[256],
                           const uint8_t (*outputTables)[256]);
#endif

// ---------------------------------------------------------------------------
// Further members with 8-bit tables (the 8-bit blocks' grid, indexTables,
// fractionTables and outputTables). Shortcut tables are uint8_t[256][4]
// (NULL for none), used as in the 16-bit-table family on the (complemented,
// for inverted members) input bytes. Cached members keep results in a
// colour cache (engine/transform/colourcache.h; the caller holds whatever
// lock guards it): the slot of a colour is the exclusive-or of its bytes'
// random words; when the slot's key differs from the pixel (3 inputs: its
// three bytes, the fourth key byte 0), the pixel becomes the key and its
// converted bytes the value; the output always comes from the slot. Cached
// members have no same-as-previous shortcut; all others do. None can fail.

struct CMMColorCache;

// 3-byte pixels ending before srcEnd into 4-byte pixels ending before
// dstEnd, walked from the end, inputs complemented (255 - b).
void cmm_convert3to4BytesInverted(int count, const uint8_t *srcEnd, uint8_t *dstEnd, const uint8_t *grid,
                                  const int32_t (*indexTables)[256], const int32_t (*fractionTables)[256],
                                  const uint8_t (*outputTables)[256], const uint8_t (*neutral)[4]);
// 3-byte pixels into 3-byte pixels (output bytes 0..2), walked from the end,
// through the colour cache.
void cmm_convert3BytesCached(int count, const uint8_t *srcEnd, uint8_t *dstEnd, const uint8_t *grid,
                             const int32_t (*indexTables)[256], const int32_t (*fractionTables)[256],
                             const uint8_t (*outputTables)[256], struct CMMColorCache *cache);
// 3-byte pixels `step` bytes apart (step >= 3), converted in place into
// their three output bytes 0..2; optionally inverted with a neutral table.
void cmm_convert3BytesStepped(int count, uint8_t *pixels, ptrdiff_t step, const uint8_t *grid,
                              const int32_t (*indexTables)[256], const int32_t (*fractionTables)[256],
                              const uint8_t (*outputTables)[256]);
void cmm_convert3BytesSteppedInverted(int count, uint8_t *pixels, ptrdiff_t step, const uint8_t *grid,
                                      const int32_t (*indexTables)[256], const int32_t (*fractionTables)[256],
                                      const uint8_t (*outputTables)[256], const uint8_t (*neutral)[4]);
// 32-bit words in place (inputs: bytes 0..2), four output bytes, inverted.
void cmm_convert3to4WordsInverted(int count, uint8_t *pixels, const uint8_t *grid,
                                  const int32_t (*indexTables)[256], const int32_t (*fractionTables)[256],
                                  const uint8_t (*outputTables)[256], const uint8_t (*neutral)[4]);
// 4-byte pixels into 4-byte pixels (dst may equal src).
void cmm_convert4BytesCached(int count, const uint8_t *src, uint8_t *dst, const uint8_t *grid,
                             const int32_t (*indexTables)[256], const int32_t (*fractionTables)[256],
                             const uint8_t (*outputTables)[256], struct CMMColorCache *cache);
void cmm_convert4BytesBlack(int count, const uint8_t *src, uint8_t *dst, const uint8_t *grid,
                            const int32_t (*indexTables)[256], const int32_t (*fractionTables)[256],
                            const uint8_t (*outputTables)[256], const uint8_t (*black)[4]);
// Planar, one buffer per channel, in place.
void cmm_convert4PlanarCached(int count, uint8_t *const planes[4], const uint8_t *grid,
                              const int32_t (*indexTables)[256], const int32_t (*fractionTables)[256],
                              const uint8_t (*outputTables)[256], struct CMMColorCache *cache);
void cmm_convert4PlanarBytes8(int count, uint8_t *const planes[4], const uint8_t *grid,
                              const int32_t (*indexTables)[256], const int32_t (*fractionTables)[256],
                              const uint8_t (*outputTables)[256], const uint8_t (*black)[4]);
// No grid: byte c of every 4-byte pixel through tables[c]; source and
// destination pixels `stride` bytes apart (stride >= 4; dst may equal src).
void cmm_mapBytes4(int count, const uint8_t *src, uint8_t *dst, ptrdiff_t stride, const uint8_t (*tables)[256]);

// The names the 8-bit transform kernel calls for its 4-output 3-D and 4-D
// grid runs: the same routines as cmm_convert3to4Bytes / cmm_convert4Bytes.
void cmm_interpGrid3To4Simd(int count, const uint8_t *srcEnd, uint8_t *dstEnd,
                            const uint8_t *grid, const int32_t (*indexTables)[256],
                            const int32_t (*fractionTables)[256],
                            const uint8_t (*outputTables)[256]);
void cmm_interpGrid4To4Simd(int count, const uint8_t *src, uint8_t *dst,
                            const uint8_t *grid, const int32_t (*indexTables)[256],
                            const int32_t (*fractionTables)[256],
                            const uint8_t (*outputTables)[256]);

// ---------------------------------------------------------------------------
// Per-pixel front end shared by the variants (not for other callers).
#ifdef CMM_SIMD_INTERNAL

#include <string.h>

#include "engine/transform/colourcache.h"

// Sorts three fractions ascending with the three compare-and-swap steps
// (equal values swap) and returns the vertex-table row.
static inline int cmm_sortFractions3(uint32_t f0, uint32_t f1, uint32_t f2,
                                     uint32_t *a, uint32_t *b, uint32_t *c) {
    uint32_t x = f0, y = f1, z = f2, t;
    int row = 0;
    int s = y <= x; t = s ? y : x; y = s ? x : y; x = t; row += s;
    s = z <= x; t = s ? z : x; z = s ? x : z; x = t; row += 2 * s;
    s = z <= y; t = s ? z : y; z = s ? y : z; y = t; row += 4 * s;
    *a = x; *b = y; *c = z;
    return row;
}

// Sorts four fractions ascending with the five compare-and-swap steps and
// returns the vertex-table row.
static inline int cmm_sortFractions4(uint32_t f0, uint32_t f1, uint32_t f2, uint32_t f3,
                                     uint32_t *a, uint32_t *b, uint32_t *c, uint32_t *d) {
    uint32_t w = f0, x = f1, y = f2, z = f3, t;
    int row = 0;
    int s = x <= w; t = s ? x : w; x = s ? w : x; w = t; row += s;
    s = z <= y; t = s ? z : y; z = s ? y : z; y = t; row += 2 * s;
    s = y <= w; t = s ? y : w; y = s ? w : y; w = t; row += 4 * s;
    s = z <= x; t = s ? z : x; z = s ? x : z; x = t; row += 8 * s;
    s = y <= x; t = s ? y : x; y = s ? x : y; x = t; row += 16 * s;
    *a = w; *b = x; *c = y; *d = z;
    return row;
}

// One call of a member of the 16-bit-table family, run by the variant
// entry of each instruction set.
enum {
    CMM_LAYOUT_PIXELS16 = 0, // four 16-bit values, in place, byte stride
    CMM_LAYOUT_WORDS8 = 1,   // one 32-bit word of bytes, in place, byte stride
    CMM_LAYOUT_PLANAR = 2,   // one byte buffer per channel, in place
    CMM_LAYOUT_EXPAND = 3,   // 3-byte pixels to 4-byte pixels, from the end
    CMM_LAYOUT_TO_N = 4      // one 4-byte pixel to 5..8 bytes
};

typedef struct CMMKernelCall {
    int layout;
    int inputs;   // 3 or 4
    int inverted; // complement the samples first
    int count;
    uint8_t *pixels;
    ptrdiff_t stride;
    uint8_t *planes[4];
    const uint8_t *srcEnd;
    uint8_t *dstEnd;
    uint32_t pixel; // CMM_LAYOUT_TO_N
    int type;       // CMM_LAYOUT_TO_N: output bytes
    const uint16_t *grid;
    const uint32_t (*packed)[4096];
    const uint16_t (*out16)[16385];
    const uint8_t (*out8)[16385];
    const void *shortcut; // uint16_t[256][4] or uint8_t[256][4], or NULL
} CMMKernelCall;

void cmm_runKernelCallScalar(const CMMKernelCall *k);
#ifdef CMM_HAVE_X86_KERNELS
void cmm_runKernelCallSse2(const CMMKernelCall *k);
void cmm_runKernelCallSsse3(const CMMKernelCall *k);
void cmm_runKernelCallSse41(const CMMKernelCall *k);
#endif

// The front end shared by all instruction sets. Core supplies
//   interp3(grid, shift, e[3], idx[4]) and interp4(grid, shift, e[4], idx[4]):
// the four output-table indices for the packed entries e, with node and
// vertex offsets shifted left by `shift` (1 for 8-value nodes).
template <class Core, int In, int Layout, bool Inv>
static inline void cmm_runFamily(const CMMKernelCall *k) {
    uint32_t raw[4] = {0, 0, 0, 0}, prev[4] = {0, 0, 0, 0}, out[4] = {0, 0, 0, 0};
    for (int i = 0; i < k->count; i++) {
        if (Layout == CMM_LAYOUT_PIXELS16) {
            uint16_t v[4];
            memcpy(v, k->pixels + i * k->stride, 8);
            for (int c = 0; c < 4; c++) raw[c] = v[c];
        } else if (Layout == CMM_LAYOUT_WORDS8) {
            const uint8_t *p = k->pixels + i * k->stride;
            for (int c = 0; c < In; c++) raw[c] = p[c];
        } else if (Layout == CMM_LAYOUT_PLANAR) {
            for (int c = 0; c < In; c++) raw[c] = k->planes[c][i];
        } else {
            const uint8_t *p = k->srcEnd - 3 * (ptrdiff_t)(i + 1);
            for (int c = 0; c < 3; c++) raw[c] = p[c];
        }
        bool same = i > 0;
        for (int c = 0; c < In; c++) same = same && raw[c] == prev[c];
        if (!same) {
            uint32_t v[4];
            for (int c = 0; c < In; c++) {
                v[c] = Layout == CMM_LAYOUT_PIXELS16 ? raw[c] : raw[c] * 257;
                if (Inv) v[c] = 65535 - v[c];
                prev[c] = raw[c];
            }
            int h = -1;
            if (k->shortcut) {
                if (In == 3 && (v[0] >> 8) == (v[1] >> 8) && (v[1] >> 8) == (v[2] >> 8)) h = (int)(v[0] >> 8);
                if (In == 4 && (v[0] | v[1] | v[2]) == 0) h = (int)(v[3] >> 8);
            }
            if (h >= 0) {
                for (int j = 0; j < 4; j++)
                    out[j] = Layout == CMM_LAYOUT_PIXELS16 ? ((const uint16_t(*)[4])k->shortcut)[h][j]
                                                           : ((const uint8_t(*)[4])k->shortcut)[h][j];
            } else {
                uint32_t e[4], idx[4];
                for (int c = 0; c < In; c++) e[c] = k->packed[c][v[c] >> 4];
                if (In == 3)
                    Core::interp3(k->grid, 0, e, idx);
                else
                    Core::interp4(k->grid, 0, e, idx);
                for (int j = 0; j < 4; j++)
                    out[j] = Layout == CMM_LAYOUT_PIXELS16 ? k->out16[j][idx[j]] : k->out8[j][idx[j]];
            }
        }
        if (Layout == CMM_LAYOUT_PIXELS16) {
            uint16_t o[4] = {(uint16_t)out[0], (uint16_t)out[1], (uint16_t)out[2], (uint16_t)out[3]};
            memcpy(k->pixels + i * k->stride, o, 8);
        } else {
            uint8_t o[4] = {(uint8_t)out[0], (uint8_t)out[1], (uint8_t)out[2], (uint8_t)out[3]};
            if (Layout == CMM_LAYOUT_WORDS8)
                memcpy(k->pixels + i * k->stride, o, 4);
            else if (Layout == CMM_LAYOUT_PLANAR)
                for (int j = 0; j < 4; j++) k->planes[j][i] = o[j];
            else
                memcpy(k->dstEnd - 4 * (ptrdiff_t)(i + 1), o, 4);
        }
    }
}

template <class Core>
static inline void cmm_runToN(const CMMKernelCall *k) {
    if (k->type < 5 || k->type > 8) return;
    uint32_t e[4], idx[8];
    for (int c = 0; c < 4; c++) e[c] = k->packed[c][(((k->pixel >> (8 * c)) & 0xFF) * 257) >> 4];
    Core::interp4(k->grid, 1, e, idx);
    Core::interp4(k->grid + 4, 1, e, idx + 4);
    for (int j = 0; j < k->type; j++) k->dstEnd[j] = k->out8[j][idx[j]];
}

template <class Core>
static inline void cmm_runKernelCall(const CMMKernelCall *k) {
#define CMM_FAMILY_CASE(IN, LAYOUT)                                                    \
    if (k->inputs == IN && k->layout == LAYOUT) {                                      \
        if (k->inverted) cmm_runFamily<Core, IN, LAYOUT, true>(k);                     \
        else cmm_runFamily<Core, IN, LAYOUT, false>(k);                                \
        return;                                                                        \
    }
    CMM_FAMILY_CASE(3, CMM_LAYOUT_PIXELS16)
    CMM_FAMILY_CASE(4, CMM_LAYOUT_PIXELS16)
    CMM_FAMILY_CASE(3, CMM_LAYOUT_WORDS8)
    CMM_FAMILY_CASE(4, CMM_LAYOUT_WORDS8)
    CMM_FAMILY_CASE(3, CMM_LAYOUT_PLANAR)
    CMM_FAMILY_CASE(4, CMM_LAYOUT_PLANAR)
    CMM_FAMILY_CASE(3, CMM_LAYOUT_EXPAND)
#undef CMM_FAMILY_CASE
    if (k->layout == CMM_LAYOUT_TO_N) cmm_runToN<Core>(k);
}

// One call of a further member with 8-bit tables.
enum {
    CMM_BYTES_EXPAND = 0,  // 3-byte pixels to 4-byte pixels from the end
    CMM_BYTES_EXPAND3 = 1, // 3-byte pixels to 3-byte pixels from the end
    CMM_BYTES_STEPPED = 2, // 3 bytes in place, step apart, 3 outputs
    CMM_BYTES_WORDS = 3,   // 4-byte pixels src -> dst, 4 outputs
    CMM_BYTES_PLANAR = 4   // planes in place
};

typedef struct CMMByteCall {
    int layout;
    int inputs;
    int inverted;
    int count;
    const uint8_t *src;
    uint8_t *dst;
    ptrdiff_t step;
    uint8_t *planes[4];
    const uint8_t *grid;
    const int32_t (*index)[256];
    const int32_t (*fraction)[256];
    const uint8_t (*out)[256];
    const uint8_t (*shortcut)[4];
    struct CMMColorCache *cache;
} CMMByteCall;

void cmm_runByteCallScalar(const CMMByteCall *k);
#ifdef CMM_HAVE_X86_KERNELS
void cmm_runByteCallSse2(const CMMByteCall *k);
#endif

// Front end of the 8-bit-table members. Core supplies interp3(k, b[3],
// out[4]) and interp4(k, b[4], out[4]) with the conversion of one pixel.
template <class Core, int In, int Layout, bool Inv, bool Cached>
static inline void cmm_runBytes(const CMMByteCall *k) {
    uint8_t raw[4] = {0, 0, 0, 0}, prev[4] = {0, 0, 0, 0}, out[4] = {0, 0, 0, 0};
    const uint32_t *keys = Cached ? k->cache->randomTable : NULL;
    const uint32_t slotMask = Cached ? (uint32_t)k->cache->slotCount - 1 : 0;
    for (int i = 0; i < k->count; i++) {
        if (Layout == CMM_BYTES_EXPAND || Layout == CMM_BYTES_EXPAND3)
            memcpy(raw, k->src - 3 * (ptrdiff_t)(i + 1), 3);
        else if (Layout == CMM_BYTES_STEPPED)
            memcpy(raw, k->dst + i * k->step, 3);
        else if (Layout == CMM_BYTES_WORDS)
            memcpy(raw, k->src + 4 * (ptrdiff_t)i, In);
        else
            for (int c = 0; c < In; c++) raw[c] = k->planes[c][i];
        uint8_t *slot = NULL;
        bool convert;
        if (Cached) {
            uint32_t h = keys[raw[0]] ^ keys[256 + raw[1]] ^ keys[512 + raw[2]];
            if (In == 4) h ^= keys[768 + raw[3]];
            slot = k->cache->slots + 8 * (size_t)(h & slotMask);
            convert = memcmp(slot, raw, In) != 0 || (In == 3 && slot[3] != 0);
        } else {
            convert = i == 0 || memcmp(raw, prev, In) != 0;
            memcpy(prev, raw, 4);
        }
        if (convert) {
            uint8_t b[4];
            for (int c = 0; c < 4; c++) b[c] = Inv ? (uint8_t)(255 - raw[c]) : raw[c];
            int h = -1;
            if (k->shortcut) {
                if (In == 3 && b[0] == b[1] && b[1] == b[2]) h = b[0];
                if (In == 4 && (b[0] | b[1] | b[2]) == 0) h = b[3];
            }
            if (h >= 0)
                memcpy(out, k->shortcut[h], 4);
            else if (In == 3)
                Core::interp3(k, b, out);
            else
                Core::interp4(k, b, out);
            if (Cached) {
                memcpy(slot, raw, 4);
                if (In == 3) slot[3] = 0;
                memcpy(slot + 4, out, 4);
            }
        }
        if (Cached) memcpy(out, slot + 4, 4);
        if (Layout == CMM_BYTES_EXPAND)
            memcpy(k->dst - 4 * (ptrdiff_t)(i + 1), out, 4);
        else if (Layout == CMM_BYTES_EXPAND3)
            memcpy(k->dst - 3 * (ptrdiff_t)(i + 1), out, 3);
        else if (Layout == CMM_BYTES_STEPPED)
            memcpy(k->dst + i * k->step, out, 3);
        else if (Layout == CMM_BYTES_WORDS)
            memcpy(k->dst + 4 * (ptrdiff_t)i, out, 4);
        else
            for (int j = 0; j < 4; j++) k->planes[j][i] = out[j];
    }
}

template <class Core>
static inline void cmm_runByteCall(const CMMByteCall *k) {
    bool cached = k->cache != NULL;
#define CMM_BYTES_CASE(IN, LAYOUT)                                                            \
    if (k->inputs == IN && k->layout == LAYOUT) {                                             \
        if (cached) cmm_runBytes<Core, IN, LAYOUT, false, true>(k);                           \
        else if (k->inverted) cmm_runBytes<Core, IN, LAYOUT, true, false>(k);                 \
        else cmm_runBytes<Core, IN, LAYOUT, false, false>(k);                                 \
        return;                                                                               \
    }
    CMM_BYTES_CASE(3, CMM_BYTES_EXPAND)
    CMM_BYTES_CASE(3, CMM_BYTES_EXPAND3)
    CMM_BYTES_CASE(3, CMM_BYTES_STEPPED)
    CMM_BYTES_CASE(3, CMM_BYTES_WORDS)
    CMM_BYTES_CASE(4, CMM_BYTES_WORDS)
    CMM_BYTES_CASE(4, CMM_BYTES_PLANAR)
#undef CMM_BYTES_CASE
}

#endif

#endif
