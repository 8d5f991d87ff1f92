#ifndef BENCH_COLOUR_CHECK_H
#define BENCH_COLOUR_CHECK_H

// Output checks of the transform benchmarks that compare device colours as
// colours: two engines may separate a colour into different inks that print
// the same, and the ink values alone would call that a difference.

#include <lcms2.h>

#include <cstddef>
#include <vector>

#include "bench/side_by_side.h"

namespace bench {

// The per-pixel CIE76 dE between two buffers of `device` colours (Little
// CMS pixel format `format`), both taken to Lab through `device` by Little
// CMS at the relative colorimetric intent, as a Difference against zero.
template <class T>
Difference colourDifference(cmsHPROFILE device, cmsUInt32Number format, const T *ours, const T *peer,
                            size_t pixels)
{
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab =
        cmsCreateTransform(device, format, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    std::vector<cmsCIELab> a(pixels), b(pixels);
    cmsDoTransform(toLab, ours, a.data(), (cmsUInt32Number)pixels);
    cmsDoTransform(toLab, peer, b.data(), (cmsUInt32Number)pixels);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    std::vector<double> d(pixels), zero(pixels, 0.0);
    for (size_t i = 0; i < pixels; i++)
        d[i] = cmsDeltaE(&a[i], &b[i]);
    return compare(d.data(), zero.data(), pixels);
}

} // namespace bench

#endif
