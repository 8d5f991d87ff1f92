#ifndef ENGINE_TRANSFORM_KERNEL8_H
#define ENGINE_TRANSFORM_KERNEL8_H

// The 8-bit pixel kernel.
//
// Converts packed 8-bit pixels (channel 0 first, no padding) through the
// one table block of a CMMTransform, taking the first block present:
//
//   kind           in  out        order                            cache
//   matrix/TRC     3   3          forward                          no
//   3-D grid       3   1 | 3 | 4  1: forward, else backward        portable path
//   4-D grid       4   1 | 3 | 4  forward                          portable path
//   built-in 1     4   3          forward                          no
//   built-in 2     3   3          forward (copy)                   no
//   gray map       1   1          forward                          no
//   gray table     1   1 | 3 | 4  backward                         no
//   proofing       4   4          forward                          yes (bytes 0..2)
//   generic        n   m          n >= m forward, else backward    no
//
// The order makes a destination equal to the source safe. When the
// engine's processor feature word (cmm_cpuFeatureWord) is non-zero, the
// grid kinds convert without the cache: four-output grids without the
// black shortcut through the processor-specific routines, every other grid
// directly, with the same arithmetic as through the cache; where the
// processor has the 256-bit instructions, 3-D grids with three or four
// outputs convert buffers of 64 pixels or more eight pixels at a time
// (wide.h), with the bytes of the one-pixel path; where most of a
// buffer's pixels repeat the pixel before them, only the first pixel of
// each run of equal pixels goes through them. With the word 0
// (the portable path) the grid kinds, and the proofing kind always, look
// every pixel up in the transform's colour cache and interpolate only on a
// miss. With the black shortcut on, the source black converts to the
// destination black exactly (matrix/TRC: the pixel (0, 0, 0)).
//
// Several threads may convert through one transform at once. The
// transform's lock guards the colour cache alone: a conversion takes it for
// its buffer when it is free, and when another conversion holds it,
// converts every pixel itself instead of waiting (the bytes are the same),
// so conversions never wait on each other. The kinds without a cache take
// no lock.

#include <stdint.h>

#include "engine/transform/transform.h"

// Converts `count` pixels from `source` to `destination` (which may be the
// source buffer itself). 0 when the buffer was processed; -1 with nothing
// written for a NULL transform, source or destination, a count of 0 or
// less, a transform without a block, or a block whose layout has no kernel
// (a grid or gray table with an output count other than 1, 3 or 4, or a
// generic block whose channel counts differ from the transform's).
int cmm_applyTransformCached(CMMTransform *transform, const uint8_t *source, uint8_t *destination,
                             int count);

#endif
