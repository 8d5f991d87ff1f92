// Colour differences: dE 76, dE 94 (graphic arts), CIEDE2000, CMC(1:1), the
// hue difference and the a*-b* distance, and the lightness weighting.
#include "colour-math/ccolormath.h"
#include "colour-math/patchsets.h"

#include <cmath>

namespace {

// A difference that came out NaN or infinite (bad input) is reported as -1.
double finiteOrFail(double v)
{
    return std::isfinite(v) ? v : -1.0;
}

double sq(double v)
{
    return v * v;
}

double pow7(double v)
{
    const double v3 = v * v * v;
    return v3 * v3 * v;
}

// Hue difference of the CIE94 and CMC formulas: the part of dE 76 that
// lightness and chroma do not explain, or 0 when there is none.
double hueComponent(double dE76sq, double dL, double dC)
{
    const double rest = dL * dL + dC * dC;
    return dE76sq > rest ? std::sqrt(dE76sq - rest) : 0.0;
}

} // namespace

double CColorMath::GetDeltaE_CIE76(double L1, double a1, double b1, double L2, double a2, double b2) const
{
    return finiteOrFail(std::sqrt(sq(L2 - L1) + sq(a2 - a1) + sq(b2 - b1)));
}

double CColorMath::GetDeltaE_CIE94(double L1, double a1, double b1, double L2, double a2, double b2) const
{
    const double C1 = std::sqrt(a1 * a1 + b1 * b1);
    const double C2 = std::sqrt(a2 * a2 + b2 * b2);
    const double dL = L2 - L1, dC = C2 - C1;
    const double dH = hueComponent(sq(dL) + sq(a2 - a1) + sq(b2 - b1), dL, dC);
    const double SC = 1.0 + 0.045 * C1;
    const double SH = 1.0 + 0.015 * C1;
    return finiteOrFail(std::sqrt(sq(dL) + sq(dC / SC) + sq(dH / SH)));
}

double CColorMath::GetDeltaE_CIE2000(double L1, double a1, double b1, double L2, double a2, double b2) const
{
    constexpr double k25pow7 = 6103515625.0; // 25^7
    const double C1 = std::sqrt(a1 * a1 + b1 * b1);
    const double C2 = std::sqrt(a2 * a2 + b2 * b2);
    const double Cm = (C1 + C2) / 2.0;
    const double Cm7 = pow7(Cm);
    const double G = (1.0 - std::sqrt(Cm7 / (Cm7 + k25pow7))) / 2.0;
    const double ap1 = a1 * (1.0 + G), ap2 = a2 * (1.0 + G);
    const double Cp1 = std::sqrt(ap1 * ap1 + b1 * b1);
    const double Cp2 = std::sqrt(ap2 * ap2 + b2 * b2);

    double hp1 = RadToDeg(std::atan2(b1, ap1));
    if (hp1 < 0.0)
        hp1 += 360.0;
    double hp2 = RadToDeg(std::atan2(b2, ap2));
    if (hp2 < 0.0)
        hp2 += 360.0;

    // Mean hue: across the 0/360 seam, 360 is added (never subtracted).
    const double Hm = std::fabs(hp1 - hp2) > 180.0 ? (hp1 + hp2 + 360.0) / 2.0 : (hp1 + hp2) / 2.0;

    double dhp = hp2 - hp1;
    if (std::fabs(dhp) > 180.0)
        dhp = hp2 <= hp1 ? dhp + 360.0 : dhp - 360.0;
    const double dHp = 2.0 * std::sqrt(Cp1 * Cp2) * std::sin(DegToRad(dhp / 2.0));

    const double T = 1.0 - 0.17 * std::cos(DegToRad(Hm - 30.0)) + 0.24 * std::cos(DegToRad(2.0 * Hm)) +
                     0.32 * std::cos(DegToRad(3.0 * Hm + 6.0)) - 0.20 * std::cos(DegToRad(4.0 * Hm - 63.0));

    const double Lm50sq = sq((L1 + L2) / 2.0 - 50.0);
    const double SL = 1.0 + 0.015 * Lm50sq / std::sqrt(20.0 + Lm50sq);
    const double Cpm = (Cp1 + Cp2) / 2.0;
    const double SC = 1.0 + 0.045 * Cpm;
    const double SH = 1.0 + 0.015 * Cpm * T;

    const double dTheta = 30.0 * std::exp(-sq((Hm - 275.0) / 25.0));
    const double Cpm7 = pow7(Cpm);
    const double RC = 2.0 * std::sqrt(Cpm7 / (Cpm7 + k25pow7));
    const double RT = -std::sin(DegToRad(2.0 * dTheta)) * RC;

    const double l = (L2 - L1) / SL, c = (Cp2 - Cp1) / SC, h = dHp / SH;
    return finiteOrFail(std::sqrt(l * l + c * c + h * h + RT * c * h));
}

double CColorMath::GetDeltaE_CIECMC(double L1, double a1, double b1, double L2, double a2, double b2) const
{
    const double C1 = std::sqrt(a1 * a1 + b1 * b1);
    const double C2 = std::sqrt(a2 * a2 + b2 * b2);
    const double H1 = HueAngle(a1, b1);
    const double dL = L2 - L1, dC = C2 - C1;
    const double dH = hueComponent(sq(dL) + sq(a2 - a1) + sq(b2 - b1), dL, dC);

    const double SL = L1 < 16.0 ? 0.511 : 0.040975 * L1 / (1.0 + 0.01765 * L1);
    const double SC = 0.0638 * C1 / (1.0 + 0.0131 * C1) + 0.638;
    const double C1sq = C1 * C1;
    const double F = std::sqrt(C1sq * C1sq / (C1sq * C1sq + 1900.0));
    constexpr double kDegree = 57.29578226691561; // 180 / kPiPrime
    const double T = (H1 > 164.0 && H1 < 345.0) ? 0.56 + std::fabs(0.2 * std::cos((H1 + 168.0) / kDegree))
                                                 : 0.36 + std::fabs(0.4 * std::cos((H1 + 35.0) / kDegree));
    const double SH = SC * (F * T + 1.0 - F);
    return finiteOrFail(std::sqrt(sq(dL / SL) + sq(dC / SC) + sq(dH / SH)));
}

double CColorMath::GetDeltaH(double L1, double a1, double b1, double L2, double a2, double b2) const
{
    const double C1 = std::sqrt(a1 * a1 + b1 * b1);
    const double C2 = std::sqrt(a2 * a2 + b2 * b2);
    const double dL = L2 - L1, dC = C2 - C1;
    return std::sqrt(std::fabs(sq(dL) + sq(a2 - a1) + sq(b2 - b1) - dL * dL - dC * dC));
}

double CColorMath::GetDeltaF(double, double a1, double b1, double, double a2, double b2) const
{
    return std::sqrt(sq(a2 - a1) + sq(b2 - b1));
}

namespace {
// 1 up to L = 50, falling linearly to 0.25 at L = 100.
double lightnessWeight(double L)
{
    const double over = (L - 50.0) / 50.0 * 0.75;
    return 1.0 - (over > 0.0 ? over : 0.0);
}
} // namespace

double CColorMath::GetWeightedDeltaCh(double dCh, double L) const
{
    return dCh * lightnessWeight(L);
}

double CColorMath::GetWeightedDeltaL(double L1, double L2, double L) const
{
    return std::fabs(L1 - L2) * lightnessWeight(L);
}


// ---------------------------------------------------------------------------
// Tone-value differences on the single-ink ramps.

namespace colourmath {

InkPercent inkPercent(const ColorQuadruple &device)
{
    auto pct = [](double v) { return (int)theColorMath.RoundTo(v / 2.55, 0); };
    return {pct(device.v[0]), pct(device.v[1]), pct(device.v[2]), pct(device.v[3])};
}

} // namespace colourmath

namespace {

using colourmath::InkPercent;

constexpr double kNotOnRamp = -101.0;

// The ink (0 cyan .. 3 black) of a patch on a single-ink ramp from its raw
// device values, 4 for paper, -1 for anything else.
int rampInk(const ColorQuadruple &d)
{
    int ink = 4;
    for (int k = 0; k < 4; ++k) {
        if (d.v[k] == 0.0)
            continue;
        if (d.v[k] < 0.0 || ink != 4)
            return -1;
        ink = k;
    }
    return ink;
}

// Where the tone value of an ink is read: X for cyan, Y for magenta, Z for
// yellow, Y for black.
constexpr int kToneChannel[4] = {0, 1, 2, 1};

// Paper and solids of a patch set, by ink percentages: the first match each.
struct RampAnchors {
    int paper = -1;
    int solid[4] = {-1, -1, -1, -1};
};

RampAnchors findAnchors(const ColorQuadruple *device, unsigned int count)
{
    RampAnchors r;
    for (unsigned int i = 0; i < count; ++i) {
        const InkPercent p = colourmath::inkPercent(device[i]);
        const int v[4] = {p.c, p.m, p.y, p.k};
        int hundreds = 0, zeros = 0, solidInk = -1;
        for (int k = 0; k < 4; ++k) {
            zeros += v[k] == 0;
            if (v[k] == 100) {
                ++hundreds;
                solidInk = k;
            }
        }
        if (zeros == 4 && r.paper < 0)
            r.paper = (int)i;
        if (hundreds == 1 && zeros == 3 && r.solid[solidInk] < 0)
            r.solid[solidInk] = (int)i;
    }
    return r;
}

double toneValue(const ColorTriplex *values, int patch, int paper, int solid, int channel)
{
    const double vp = values[paper].v[channel], vs = values[solid].v[channel];
    if (vp == vs)
        return 0.0;
    return (vp - values[patch].v[channel]) / (vp - vs) * 100.0;
}

// TV(b) - TV(a) of one patch; kNotOnRamp when the patch is on no single-ink
// ramp or the set lacks the paper or the solid to measure it against.
double toneDifference(int patch, const ColorTriplex *a, const ColorTriplex *b, const ColorQuadruple *device,
                      const RampAnchors &anchors)
{
    const int ink = rampInk(device[patch]);
    if (ink == 4)
        return 0.0; // paper: tone value 0 in both sets
    if (ink < 0)
        return kNotOnRamp;
    const int solid = anchors.solid[ink];
    if (anchors.paper < 0 || solid < 0)
        return kNotOnRamp;
    const InkPercent p = colourmath::inkPercent(device[patch]);
    const int pct[4] = {p.c, p.m, p.y, p.k};
    if (patch == solid || pct[ink] == 100)
        return 0.0;
    const int ch = kToneChannel[ink];
    return toneValue(b, patch, anchors.paper, solid, ch) - toneValue(a, patch, anchors.paper, solid, ch);
}

} // namespace

double CColorMath::GetDeltaT(int patch, const ColorTriplex *a, const ColorTriplex *b, const ColorQuadruple *device,
                             unsigned int count) const
{
    if (!a || !b || !device || patch < 0 || (unsigned int)patch >= count)
        return kNotOnRamp;
    return toneDifference(patch, a, b, device, findAnchors(device, count));
}

int CColorMath::GetDeltaTArray(double *out, const ColorTriplex *a, const ColorTriplex *b,
                               const ColorQuadruple *device, unsigned int count) const
{
    if (!out || !a || !b || !device)
        return 0;
    const RampAnchors anchors = findAnchors(device, count);
    for (unsigned int i = 0; i < count; ++i) {
        const double d = toneDifference((int)i, a, b, device, anchors);
        out[i] = d == kNotOnRamp ? 0.0 : d;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Exports.

extern "C" {

double GetDeltaE_CIE76(double L1, double a1, double b1, double L2, double a2, double b2)
{
    return theColorMath.GetDeltaE_CIE76(L1, a1, b1, L2, a2, b2);
}

double GetDeltaE_CIE94(double L1, double a1, double b1, double L2, double a2, double b2)
{
    return theColorMath.GetDeltaE_CIE94(L1, a1, b1, L2, a2, b2);
}

double GetDeltaE_CIE2000(double L1, double a1, double b1, double L2, double a2, double b2)
{
    return theColorMath.GetDeltaE_CIE2000(L1, a1, b1, L2, a2, b2);
}

double GetDeltaE_CIECMC(double L1, double a1, double b1, double L2, double a2, double b2)
{
    return theColorMath.GetDeltaE_CIECMC(L1, a1, b1, L2, a2, b2);
}

double GetDeltaH(double L1, double a1, double b1, double L2, double a2, double b2)
{
    return theColorMath.GetDeltaH(L1, a1, b1, L2, a2, b2);
}

double GetDeltaF(double L1, double a1, double b1, double L2, double a2, double b2)
{
    return theColorMath.GetDeltaF(L1, a1, b1, L2, a2, b2);
}

double GetDeltaT(int patch, const ColorTriplex *a, const ColorTriplex *b, const ColorQuadruple *device,
                 unsigned int count)
{
    return theColorMath.GetDeltaT(patch, a, b, device, count);
}

int GetDeltaTArray(double *out, const ColorTriplex *a, const ColorTriplex *b, const ColorQuadruple *device,
                   unsigned int count)
{
    return theColorMath.GetDeltaTArray(out, a, b, device, count);
}

double GetWeightedDeltaCh(double dCh, double L)
{
    return theColorMath.GetWeightedDeltaCh(dCh, L);
}

double GetWeightedDeltaL(double L1, double L2, double L)
{
    return theColorMath.GetWeightedDeltaL(L1, L2, L);
}

} // extern "C"
