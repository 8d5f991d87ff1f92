#ifndef ENGINE_TRANSFORM_KERNEL16_H
#define ENGINE_TRANSFORM_KERNEL16_H

// The portable 16-bit pixel kernel.
//
// Converts packed 16-bit pixels (channel 0 first, no padding) through the
// table block of a CMMTransform16 by simplex interpolation (tetrahedral in
// three dimensions), then maps each result through the block's output
// curve. The first block present is used, in the order 3-D, 4-D, generic:
//
//   block    outputs  in  out  pixel order        black shortcut
//   3-D      1        3   1    first to last      yes
//   3-D      3        3   3    last to first      yes
//   3-D      4        3   4    last to first      yes
//   4-D      1/3/4    4   1/3/4 first to last     yes
//   generic  m        n   m    n >= m: first to last, else last to first; no
//
// The order makes a destination equal to the source safe: when a pixel's
// output is wider than its input, pixels run from the last to the first.
//
// With blacksKnown set, a pixel equal to sourceBlack (3-D: its three values
// with 0 against the fourth sourceBlack entry) becomes destBlack exactly.
//
// Where the processor has 256-bit instructions (wide.h), whole batches of
// eight pixels of the 3-D and 4-D blocks, and of generic blocks with one
// or three inputs and one, three or four outputs (matrix/TRC and gray
// chains), go through the eight-pixel kernels, which give the same values.
// Long buffers through such a generic block where most pixels repeat the
// one before (smooth images) convert only the first pixel of each run.
//
// No lock and no state: any number of threads may convert through one
// transform at once, as long as nobody frees it meanwhile.

#include <stdint.h>

#include "engine/transform/transform.h"

// Converts `count` pixels from `source` to `destination` (which may be the
// source buffer itself). 0 after converting every pixel; -1 with nothing
// written for a NULL transform, source or destination, a count of 0 or
// less, a transform without a block, or a block whose layout has no kernel
// (a 3-D or 4-D block with an output count other than 1, 3 or 4, or a
// generic block whose channel counts differ from the transform's), and for
// a generic block of more than 256 grid points when the memory for its
// node values cannot be had.
int cmm_applyTransformGeneric(const CMMTransform16 *transform, const uint16_t *source,
                              uint16_t *destination, int count);

#endif
