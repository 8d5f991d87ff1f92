#ifndef TESTS_ENGINE_CALIB_CALCURVES_TESTSETS_H
#define TESTS_ENGINE_CALIB_CALCURVES_TESTSETS_H

// Small data sets for the calibration-curve tests: one (x, y) curve per
// ink, one source and one measured component per sample.

#include <stdlib.h>
#include <string.h>

#include <functional>
#include <vector>

#include "engine/calib/dset.h"

namespace caltest {

template <typename T>
T *heapCopy(const std::vector<T> &values, uint32_t &count)
{
    count = (uint32_t)values.size();
    if (values.empty())
        return nullptr;
    T *block = (T *)malloc(values.size() * sizeof(T));
    memcpy(block, values.data(), values.size() * sizeof(T));
    return block;
}

// Owns a set for the length of a test.
struct OwnedSet {
    dset s;
    OwnedSet() { dset_init(&s); }
    ~OwnedSet() { dset_free(&s); }
    OwnedSet(const OwnedSet &) = delete;
    OwnedSet &operator=(const OwnedSet &) = delete;
    dset *get() { return &s; }
    dset *operator->() { return &s; }
};

struct Curve {
    std::vector<float> x, y;
};

// A density set: `inks` inks per repeat, curves[r * inks + k] is repeat r of
// ink k; maxima per ink.
inline void fillDensitySet(dset *set, int inks, int repeats, const std::vector<Curve> &curves,
                           const std::vector<float> &maxima, int measSpace = 0)
{
    set->version = DSET_VERSION;
    set->dataType = 0;
    set->dataStyle = 0;
    set->sourceSpace = 0;
    set->measSpace = measSpace;
    set->measScale = 1;
    set->splineMethod = 0;
    set->numRepeats = repeats;
    set->numSetsPerRepeat = inks;
    set->numSourceComponents = 1;
    set->numMeasComponents = 1;
    std::vector<float> om, data;
    std::vector<int32_t> counts, spline;
    for (int r = 0; r < repeats; ++r)
        om.insert(om.end(), maxima.begin(), maxima.end());
    for (const Curve &c : curves) {
        counts.push_back((int32_t)c.x.size());
        for (size_t i = 0; i < c.x.size(); ++i) {
            data.push_back(c.x[i]);
            data.push_back(c.y[i]);
        }
    }
    spline.assign((size_t)inks, 0);
    set->origmax = heapCopy(om, set->origmax_dimension_1_size);
    set->currentmax = heapCopy(om, set->currentmax_dimension_1_size);
    set->numSamplesPerSet = heapCopy(counts, set->numSamplesPerSet_dimension_1_size);
    set->data = heapCopy(data, set->data_dimension_1_size);
    set->numCusSplinePointsPerSet =
        heapCopy(spline, set->numCusSplinePointsPerSet_dimension_1_size);
}

// A curve of n samples of f over x in 0..1.
inline Curve sampled(int n, const std::function<float(float)> &f)
{
    Curve c;
    for (int i = 0; i < n; ++i) {
        const float x = (float)i / (float)(n - 1);
        c.x.push_back(x);
        c.y.push_back(f(x));
    }
    return c;
}

} // namespace caltest

#endif
