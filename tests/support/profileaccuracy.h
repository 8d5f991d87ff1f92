// How well a CMYK output profile's device-to-PCS table reproduces the
// measurements it was built from, read by Little CMS (an independent reader):
// each patch's device values through the table (relative colorimetric, Lab
// D50) against the patch's measured colour made relative to the medium's
// white, ΔE76 per patch. This is what ArgyllCMS's profcheck reports with
// "-I r".
#pragma once

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace profileaccuracy
{

// One measured patch: device values in percent (C, M, Y, K) and the
// measured XYZ (Y of a perfect white 100).
struct Patch {
    std::array<double, 4> cmyk{};
    std::array<double, 3> xyz{};
};

struct Figures {
    size_t count = 0;
    double mean = 0.0;
    double max = 0.0;
};

// The medium's white of a profile (its media white point, XYZ with Y 100);
// D50 when the profile has none.
inline std::array<double, 3> MediaWhite(cmsHPROFILE profile)
{
    const auto *white =
        profile ? static_cast<const cmsCIEXYZ *>(cmsReadTag(profile, cmsSigMediaWhitePointTag)) : nullptr;
    const cmsCIEXYZ *d50 = cmsD50_XYZ();
    const cmsCIEXYZ &w = white && white->Y > 0 ? *white : *d50;
    return {100.0 * w.X, 100.0 * w.Y, 100.0 * w.Z};
}

// The measured colour made relative to `white` (both XYZ with Y 100): the
// paper maps onto D50. Lab (D50).
inline cmsCIELab RelativeLab(const std::array<double, 3> &xyz, const std::array<double, 3> &white)
{
    const cmsCIEXYZ *d50 = cmsD50_XYZ();
    const cmsCIEXYZ relative = {xyz[0] / white[0] * d50->X, xyz[1] / white[1] * d50->Y,
                                xyz[2] / white[2] * d50->Z};
    cmsCIELab lab;
    cmsXYZ2Lab(d50, &lab, &relative);
    return lab;
}

// ΔE76 of every patch: its device values through the profile's
// device-to-PCS table (relative colorimetric, tables as stored) against its
// measured colour relative to `white`. The profile is closed. An empty
// result when the profile cannot be read as a CMYK profile.
inline Figures Check(cmsHPROFILE profile, const std::vector<Patch> &patches,
                     const std::array<double, 3> &white)
{
    Figures figures;
    if (!profile)
        return figures;
    cmsHTRANSFORM transform = nullptr;
    if (cmsGetColorSpace(profile) == cmsSigCmykData) {
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        transform = cmsCreateTransform(profile, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL,
                                       INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
        cmsCloseProfile(lab);
    }
    cmsCloseProfile(profile);
    if (!transform)
        return figures;
    double sum = 0.0;
    for (const Patch &p : patches) {
        cmsCIELab computed;
        cmsDoTransform(transform, p.cmyk.data(), &computed, 1);
        const cmsCIELab measured = RelativeLab(p.xyz, white);
        const double e = cmsDeltaE(&computed, &measured);
        sum += e;
        figures.max = std::max(figures.max, e);
        ++figures.count;
    }
    cmsDeleteTransform(transform);
    figures.mean = figures.count ? sum / static_cast<double>(figures.count) : 0.0;
    return figures;
}

} // namespace profileaccuracy
