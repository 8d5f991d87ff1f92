// Patch classification shared by the tone-value differences and the
// patch-set statistics, and the fixed patch lists of the statistics.
// Internal to the colour-math library.
#pragma once

#include "colour-math/colourmath.h"

#include <cstddef>

namespace colourmath {

// Ink percentages 0..100 of a patch's device values (0..255 per ink).
struct InkPercent {
    int c, m, y, k;
    bool operator==(const InkPercent &) const = default;
};

InkPercent inkPercent(const ColorQuadruple &device);

// A fixed list of patches by ink percentages. `expected` is the number of
// rows the list has in full; a list holding fewer rows than that is
// incomplete and the statistic over it is not computed.
struct PatchList {
    const InkPercent *rows;
    size_t size;
    size_t expected;
    bool complete() const { return size == expected; }
};

// The 269-row list behind the mean dE of the large test chart.
PatchList patchListL269();
// The 226-row list behind the 95th-percentile dE of the chart.
PatchList patchListL226();

// A statistic over a set of patches and the patch behind it (-1: none).
struct PatchStatistic {
    double value = -1.0;
    int patch = -1;
};

// The 95th percentile of values[patches[0..m-1]]: the k-th smallest with
// k = round(0.95 m) (at least 1), and the first of the patches holding it.
// m = 0 gives {-1, -1}.
PatchStatistic percentile(const double *values, const int *patches, size_t m);

// Mean dE over a list: for every row the first patch with those ink
// percentages. -1 unless the list is complete, the set holds at least as
// many patches as the list has rows and every row is found; a negative mean
// counts as 0.
double meanOverList(const PatchList &list, const ColorQuadruple *device, const double *deltaE, int n);

// 95th-percentile dE over a list walked in patch order: a patch equal to the
// list's current row takes that row and moves on to the next. Computed only
// when the list is complete and every row was taken; {-1, -1} otherwise.
PatchStatistic percentileOverList(const PatchList &list, const ColorQuadruple *device, const double *deltaE, int n);

} // namespace colourmath
