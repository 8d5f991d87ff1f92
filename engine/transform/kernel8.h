#ifndef ENGINE_TRANSFORM_KERNEL8_H
#define ENGINE_TRANSFORM_KERNEL8_H

// The 8-bit pixel kernel.
//
// Converts packed 8-bit pixels (channel 0 first, no padding) through the
// one table block of a CMMTransform, taking the first block present:
//
//   kind           in  out        order            lock  cache
//   matrix/TRC     3   3          forward          no    no
//   3-D grid       3   1 | 3 | 4  1: forward, else backward   yes   yes
//   4-D grid       4   1 | 3 | 4  forward          yes   yes
//   built-in 1     4   3          forward          no    no
//   built-in 2     3   3          forward (copy)   no    no
//   gray map       1   1          forward          no    no
//   gray table     1   1 | 3 | 4  backward         no    no
//   proofing       4   4          forward          yes   yes (bytes 0..2)
//   generic        n   m          n >= m forward, else backward; lock, no cache
//
// The order makes a destination equal to the source safe. For four-output
// 3-D and 4-D grids without the black shortcut, when the engine's processor
// feature word (cmm_cpuFeatureWord) is non-zero, the whole buffer goes to
// the processor-specific routines instead (no lock, no cache).
//
// Grid kinds look every pixel up in the transform's colour cache under the
// transform's lock (taken once per buffer) and interpolate only on a miss.
// With the black shortcut on, the source black converts to the destination
// black exactly (matrix/TRC: the pixel (0, 0, 0)).
//
// Several threads may convert through one transform at once.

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
