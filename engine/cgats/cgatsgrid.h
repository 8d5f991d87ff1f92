#ifndef ENGINE_CGATS_CGATSGRID_H
#define ENGINE_CGATS_CGATSGRID_H

// From measured patches to what the profile builder fits: the regular
// device-value grids inside a chart (stacked over the black levels), the
// single-channel ramps and, for printers, a goal data set made from the
// density of each ink alone.

#include <stdint.h>

#include "engine/calib/dset.h"
#include "engine/cgats/cgats.h"
#include "engine/cgats/cgatspatches.h"
#include "engine/profiler/profpatches.h"

// The grids, channel ramps and goal of a measurement file, or NULL (no
// patches, a channel without a usable ramp, a ramp longer than 256 patches,
// or a grid that cannot be found, which includes a stack that does not
// reach full black). ramps is filled (slot, amount 0..255, XYZ). When *goal
// is NULL and a printer set (4 to 7 inks) succeeds, *goal receives a new
// goal data set the caller owns; a goal passed in is left as it is. goal may
// be NULL when no goal is wanted. densityFilter, squareRoot and white go to
// cgats_analysePatches (merging is always on).
ProfPatches *cgats_toProfPatches(CGATSFile *file, dset **goal, float ramps[CGATS_PATCH_SLOTS][256][3],
                                 int densityFilter, int squareRoot, const double white[3]);

// Per slot the indices of the patches with that ink alone, paper included,
// in patch order; a ramp of a single patch is left empty. All seven lists
// lie in one heap block that starts at lists[0] (free(lists[0]) frees them
// all). 0, or -1 (nothing allocated) without patches or without any ramp.
int cgats_rampLists(const PatchData *data, int32_t *lists[CGATS_PATCH_SLOTS],
                    int32_t lengths[CGATS_PATCH_SLOTS]);

// The largest complete regular grid over slots a, b, c (a slowest) whose
// patches hold every other named slot at its fixed value, or NULL. The
// same n levels on all three axes, always including 0 and the full level.
ProfPatches *cgats_gridPatches(const PatchData *data, int a, int b, int c,
                               const double fixed[CGATS_PATCH_SLOTS]);

// The grids of a, b, c at black levels 0 to 100 (percent) merged into one
// record, or NULL (no grid at black 0 or at 100, or a failed merge). fixed
// is used as scratch and restored before returning.
ProfPatches *cgats_stackBlackLevels(int blackSlot, double fixed[CGATS_PATCH_SLOTS], const PatchData *data,
                                    int a, int b, int c, const float ramps[CGATS_PATCH_SLOTS][256][3]);

// Samples the cubic Hermite curve through (x[i], y[i]) (x increasing, n >= 2)
// at outCount evenly spaced amounts 0..1 into out (cleared first). Amounts
// below x[0] extend the first interval's cubic; amounts above x[n-1] stay 0.
void cgats_hermiteCurve(const double *x, const double *y, int n, double *out, int outCount);

// Fills an empty data set as a density goal of `channels` inks: maxima and
// sample counts per ink, pairs the (x, y) points of every ink one after the
// other. 0, or -1 (NULL argument or no memory; nothing stays allocated).
int cgats_fillGoalDset(dset *set, int channels, const float *maxima, const int32_t *counts,
                       const float *pairs);

#endif
