#ifndef ENGINE_TRANSFORM_AXISORDER_H
#define ENGINE_TRANSFORM_AXISORDER_H

// Sorting a grid cell's axes by their fractions, largest first, for the
// simplex interpolation of the pixel kernels: each compare-exchange moves
// the axis' stride with its fraction, through a mask, so that random
// pixels meet no branch to mispredict.

#include <stdint.h>

__attribute__((always_inline)) static inline void cmm_orderAxes(uint32_t *f, int32_t *s, int i,
                                                                int j) {
    const uint32_t swap = 0u - (uint32_t)(f[i] < f[j]);
    const uint32_t df = (f[i] ^ f[j]) & swap;
    const int32_t ds = (s[i] ^ s[j]) & (int32_t)swap;
    f[i] ^= df;
    f[j] ^= df;
    s[i] ^= ds;
    s[j] ^= ds;
}

// Four axes in five compare-exchanges.
__attribute__((always_inline)) static inline void cmm_orderAxes4(uint32_t *f, int32_t *s) {
    cmm_orderAxes(f, s, 0, 1);
    cmm_orderAxes(f, s, 2, 3);
    cmm_orderAxes(f, s, 0, 2);
    cmm_orderAxes(f, s, 1, 3);
    cmm_orderAxes(f, s, 1, 2);
}

#endif
