#ifndef TESTS_SUPPORT_HUEFIGURES_H
#define TESTS_SUPPORT_HUEFIGURES_H

// How an output profile's perceptual or saturation table keeps hues,
// measured through Little CMS: every colour of the 17^3 sRGB cube goes
// through the profile with the intent and back to L*a*b* through the
// profile's colorimetric device-to-PCS table. Among the chromatic colours
// (C* >= 20 in sRGB) it counts those whose hue moves more than 30 degrees
// and those made neutral (C* < 5). Dark colours of full sRGB saturation
// around the hue circle (at 20, 30 and 40 % of the full level, 72 steps)
// should keep their hue order: a backward step of more than 2 degrees
// counts as a reversal, and their output hue should turn once around.

#include <lcms2.h>
#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

namespace huefigures {

struct LCh {
    double L = 0, C = 0, h = 0;
};

inline LCh lchOf(const cmsCIELab &lab)
{
    LCh r;
    r.L = lab.L;
    r.C = sqrt(lab.a * lab.a + lab.b * lab.b);
    r.h = atan2(lab.b, lab.a) * 180.0 / M_PI;
    if (r.h < 0)
        r.h += 360.0;
    return r;
}

// Signed hue difference b - a in (-180, 180].
inline double hueDifference(double a, double b)
{
    double d = fmod(b - a, 360.0);
    if (d > 180.0)
        d -= 360.0;
    if (d <= -180.0)
        d += 360.0;
    return d;
}

struct Sample {
    uint16_t rgb[3];
    LCh in, out;
    bool neutral() const { return out.C < 5.0; }
    double shift() const { return fabs(hueDifference(in.h, out.h)); }
    bool moved() const { return !neutral() && shift() > 30.0; }
};

struct Figures {
    std::vector<Sample> chromatic; // the cube's colours of C* >= 20
    int moved = 0, neutral = 0;
    double largest = 0;            // largest hue move of a colour not made neutral
    int reversals = 0;             // dark hue rings: backward steps
    double turn = 0;               // dark hue rings: mean turn of the output hue
    double share() const
    {
        return chromatic.empty() ? 0.0 : 100.0 * (moved + neutral) / chromatic.size();
    }
};

// Where colours print through `profile` (3 to 8 device channels) with the
// intent: sRGB, L*a*b* or device values in, L*a*b* out (the colorimetric
// device-to-PCS table), through Little CMS.
class Printing {
public:
    Printing(cmsHPROFILE profile, int intent)
    {
        const cmsColorSpaceSignature space = cmsGetColorSpace(profile);
        const int ch = cmsChannelsOf(space);
        if (ch < 3 || ch > 8)
            return;
        srgb_ = cmsCreate_sRGBProfile();
        lab_ = cmsCreateLab4Profile(nullptr);
        const cmsUInt32Number device =
            COLORSPACE_SH(_cmsLCMScolorSpace(space)) | CHANNELS_SH(ch) | BYTES_SH(2);
        const cmsUInt32Number flags = cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE;
        rgbToLab_ = cmsCreateTransform(srgb_, TYPE_RGB_16, lab_, TYPE_Lab_DBL,
                                       INTENT_RELATIVE_COLORIMETRIC, flags);
        rgbToDevice_ = cmsCreateTransform(srgb_, TYPE_RGB_16, profile, device,
                                          (cmsUInt32Number)intent, flags);
        labToDevice_ = cmsCreateTransform(lab_, TYPE_Lab_DBL, profile, device,
                                          (cmsUInt32Number)intent, flags);
        deviceToLab_ = cmsCreateTransform(profile, device, lab_, TYPE_Lab_DBL,
                                          INTENT_RELATIVE_COLORIMETRIC, flags);
    }
    ~Printing()
    {
        for (cmsHTRANSFORM t : {rgbToLab_, rgbToDevice_, labToDevice_, deviceToLab_})
            if (t)
                cmsDeleteTransform(t);
        if (srgb_)
            cmsCloseProfile(srgb_);
        if (lab_)
            cmsCloseProfile(lab_);
    }
    Printing(const Printing &) = delete;
    Printing &operator=(const Printing &) = delete;

    bool ok() const { return rgbToLab_ && rgbToDevice_ && labToDevice_ && deviceToLab_; }
    cmsCIELab sourceOf(const uint16_t rgb[3]) const
    {
        cmsCIELab lab;
        cmsDoTransform(rgbToLab_, rgb, &lab, 1);
        return lab;
    }
    cmsCIELab printRGB(const uint16_t rgb[3]) const
    {
        uint16_t device[8] = {};
        cmsCIELab lab;
        cmsDoTransform(rgbToDevice_, rgb, device, 1);
        cmsDoTransform(deviceToLab_, device, &lab, 1);
        return lab;
    }
    cmsCIELab labOfDevice(const uint16_t *device) const
    {
        cmsCIELab lab;
        cmsDoTransform(deviceToLab_, device, &lab, 1);
        return lab;
    }
    cmsCIELab printLab(const cmsCIELab &in) const
    {
        uint16_t device[8] = {};
        cmsCIELab lab;
        cmsDoTransform(labToDevice_, &in, device, 1);
        cmsDoTransform(deviceToLab_, device, &lab, 1);
        return lab;
    }

private:
    cmsHPROFILE srgb_ = nullptr, lab_ = nullptr;
    cmsHTRANSFORM rgbToLab_ = nullptr, rgbToDevice_ = nullptr, labToDevice_ = nullptr,
                  deviceToLab_ = nullptr;
};

// The figures of one intent; false when Little CMS cannot make the
// transforms.
inline bool measure(cmsHPROFILE profile, int intent, Figures *f)
{
    Printing printing(profile, intent);
    if (!printing.ok())
        return false;
    *f = Figures();
    const int n = 17;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                Sample s;
                s.rgb[0] = (uint16_t)lround(i * 65535.0 / (n - 1));
                s.rgb[1] = (uint16_t)lround(j * 65535.0 / (n - 1));
                s.rgb[2] = (uint16_t)lround(k * 65535.0 / (n - 1));
                s.in = lchOf(printing.sourceOf(s.rgb));
                if (s.in.C < 20.0)
                    continue;
                s.out = lchOf(printing.printRGB(s.rgb));
                f->neutral += s.neutral();
                f->moved += s.moved();
                if (!s.neutral())
                    f->largest = std::max(f->largest, s.shift());
                f->chromatic.push_back(s);
            }

    const double levels[3] = {0.2, 0.3, 0.4};
    for (double level : levels) {
        const int steps = 72;
        double previous = 0, turn = 0;
        for (int step = 0; step <= steps; ++step) {
            const double hex = 6.0 * (step % steps) / steps;
            const int sector = (int)hex;
            const double x = hex - sector;
            const double rising = x, falling = 1 - x;
            const double rgb6[6][3] = {{1, rising, 0}, {falling, 1, 0}, {0, 1, rising},
                                       {0, falling, 1}, {rising, 0, 1}, {1, 0, falling}};
            uint16_t rgb[3];
            for (int c = 0; c < 3; ++c)
                rgb[c] = (uint16_t)lround(rgb6[sector][c] * level * 65535.0);
            const double h = lchOf(printing.printRGB(rgb)).h;
            if (step > 0) {
                const double d = hueDifference(previous, h);
                if (d < -2.0)
                    ++f->reversals;
                turn += d;
            }
            previous = h;
        }
        f->turn += turn / 3.0;
    }
    return true;
}

} // namespace huefigures

#endif
