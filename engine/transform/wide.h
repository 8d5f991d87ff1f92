#ifndef ENGINE_TRANSFORM_WIDE_H
#define ENGINE_TRANSFORM_WIDE_H

// The eight-pixel kernels: the portable kernels' arithmetic, exactly, on
// eight pixels at once in the 256-bit registers of processors with AVX2.
// They give the same bytes as the one-pixel loops they stand in for; the
// caller (kernel16.cpp, kernel8.cpp) hands them whole batches of eight pixels and
// converts the rest itself. Internal to the transform module.

#include <stddef.h>
#include <stdint.h>

#include "engine/transform/transform.h"

// Whether the eight-pixel kernels are used: this processor (and its
// operating system) runs the 256-bit instructions, determined once, and
// they have not been switched off.
bool cmm_wideKernels(void);

// Switches the eight-pixel kernels off (0) or back on where the processor
// has them (non-zero), for tests that compare them with the one-pixel
// loops; returns the previous setting. Not for use while conversions run.
int cmm_setWideKernels(int on);

// 16-bit 3-D and 4-D blocks with 1, 3 or 4 outputs, as cmm_applyTransformGeneric
// converts them (the black shortcut included): the `batches` batches of
// eight pixels from pixel `first` on, the last batch first when `backward`
// (each batch reads all its pixels before it writes any, so a destination
// equal to the source stays safe in the order the one-pixel loops use).
void cmm_wideGrid3x16(const CMMTransform16 *t, const uint16_t *src, uint16_t *dst, ptrdiff_t first,
                      ptrdiff_t batches, bool backward);
void cmm_wideGrid4x16(const CMMTransform16 *t, const uint16_t *src, uint16_t *dst, ptrdiff_t first,
                      ptrdiff_t batches);

// 16-bit generic blocks of one or three inputs and one, three or four
// outputs, as cmm_applyTransformGeneric converts them: the `batches`
// batches of eight pixels from pixel `first` on, forward, or the last batch
// first where a pixel grows (fewer inputs than outputs), so that a
// destination equal to the source stays safe. `node` holds the block's
// node values (cmm_channelNodes) and after them one entry above every curve
// value (node[g] > 65535). False (nothing converted) for other shapes;
// with `batches` 0 it only answers whether it takes the block.
bool cmm_wideGeneric16(const CMMChannelBlock16 *b, const int32_t *node, const uint16_t *src, uint16_t *dst,
                       ptrdiff_t first, ptrdiff_t batches);

// 8-bit 3-D blocks with 3 or 4 outputs, as cmm_applyTransformCached converts
// them without the colour cache (the black shortcut included): the
// `batches` batches of eight pixels from pixel `first` on, the last batch
// first. `truncated` gives the bytes of the processor routine for four
// outputs (cmm_convert3to4Bytes), else those of the portable loop.
void cmm_wideGrid3x8(const CMMTransform *t, const uint8_t *src, uint8_t *dst, ptrdiff_t first, ptrdiff_t batches,
                     bool truncated);

// 8-bit generic blocks of three or four inputs and three or four outputs,
// as cmm_applyTransformCached converts them: the `batches` batches of eight
// pixels from pixel `first` on, forward, or the last batch first where a
// pixel grows (fewer inputs than outputs), so that a destination equal to
// the source stays safe. False (nothing converted) for other shapes.
bool cmm_wideGeneric8(const CMMChannelBlock *b, const uint8_t *src, uint8_t *dst, ptrdiff_t first, ptrdiff_t batches);

// 8-bit 4-D blocks with 3 or 4 outputs, as cmm_applyTransformCached's
// one-pixel loop converts them (the black shortcut included): the
// `batches` batches of eight pixels from pixel `first` on, forward.
void cmm_wideGrid4x8(const CMMTransform *t, const uint8_t *src, uint8_t *dst, ptrdiff_t first, ptrdiff_t batches);

// Runs of equal 3-byte pixels, eight pixels at a time, for the 8-bit run
// path (kernel8.cpp): of the first n pixels at src (whole batches only),
// each pixel that differs from the one before it (*last: the word of the
// pixel before src) is appended to `firsts` (3 bytes each, at pixel
// *runs), and runOf[i] takes the number of the run pixel i belongs to
// (*runs counts on). Writes up to 24 bytes at the end of `firsts`. Returns
// the pixels handled (a multiple of 8, 0 without the 256-bit instructions);
// *runs and *last are updated to them.
ptrdiff_t cmm_wideRunStarts3(const uint8_t *src, ptrdiff_t n, uint8_t *firsts, uint16_t *runOf, int *runs,
                             uint32_t *last);
// The same for 4-byte pixels (4 bytes each in `firsts`, up to 32 written).
ptrdiff_t cmm_wideRunStarts4(const uint8_t *src, ptrdiff_t n, uint8_t *firsts, uint16_t *runOf, int *runs,
                             uint32_t *last);
// Pixel i of the first n (whole batches only) takes output runOf[i] of
// `outputs` (outs = 3 or 4 bytes each; one spare byte after them with 3):
// written to dst. Returns the pixels written (a multiple of 8, or 0).
ptrdiff_t cmm_wideRunCopies(const uint8_t *outputs, const uint16_t *runOf, ptrdiff_t n, uint8_t *dst, int outs);

// Whether the 8-bit loop reads the output tables by byte permutes from
// 512-bit registers (processors with AVX-512 VBMI) instead of gathering
// them, and the switch for tests (as cmm_setWideKernels). The bytes are the
// same either way.
bool cmm_permuteKernels(void);
int cmm_setPermuteKernels(int on);
// cmm_wideGrid3x8 with the output tables by byte permutes.
void cmm_wideGrid3x8Permuted(const CMMTransform *t, const uint8_t *src, uint8_t *dst, ptrdiff_t first,
                             ptrdiff_t batches, bool truncated);

#endif
