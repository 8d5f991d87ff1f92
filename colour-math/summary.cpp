// Patch-set statistics: per-patch differences, maxima and means over groups
// of patches (solids, overprints, ramps, grey balance, fixed lists), each
// compared with its tolerance, and the overall verdict.
#include "colour-math/ccolormath.h"
#include "colour-math/patchsets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace colourmath {

PatchStatistic percentile(const double *values, const int *patches, size_t m)
{
    PatchStatistic r;
    if (m == 0)
        return r;
    std::vector<double> sorted(m);
    for (size_t i = 0; i < m; ++i)
        sorted[i] = values[patches[i]];
    std::sort(sorted.begin(), sorted.end());
    long k = (long)theColorMath.RoundTo(0.95 * (double)m, 0);
    k = std::clamp(k, 1L, (long)m);
    r.value = sorted[(size_t)k - 1];
    for (size_t i = 0; i < m; ++i)
        if (values[patches[i]] == r.value) {
            r.patch = patches[i];
            break;
        }
    return r;
}

double meanOverList(const PatchList &list, const ColorQuadruple *device, const double *deltaE, int n)
{
    if (!list.complete() || list.size == 0 || n < (int)list.size)
        return -1.0;
    std::vector<InkPercent> pct((size_t)n);
    for (int i = 0; i < n; ++i)
        pct[(size_t)i] = inkPercent(device[i]);
    double sum = 0.0;
    for (size_t r = 0; r < list.size; ++r) {
        const auto it = std::find(pct.begin(), pct.end(), list.rows[r]);
        if (it == pct.end())
            return -1.0;
        sum += deltaE[it - pct.begin()];
    }
    const double mean = sum / (double)list.size;
    return mean < 0.0 ? 0.0 : mean;
}

PatchStatistic percentileOverList(const PatchList &list, const ColorQuadruple *device, const double *deltaE, int n)
{
    if (!list.complete() || list.size == 0)
        return {};
    std::vector<int> taken;
    taken.reserve(list.size);
    for (int i = 0; i < n && taken.size() < list.size; ++i)
        if (inkPercent(device[i]) == list.rows[taken.size()])
            taken.push_back(i);
    if (taken.size() < list.size)
        return {};
    return percentile(deltaE, taken.data(), taken.size());
}

} // namespace colourmath

namespace {

using colourmath::InkPercent;
using colourmath::PatchStatistic;

// Result slots (R), patch slots (I) and check flags (P) of the record.
enum : int {
    R_CYAN = 0, R_PAPER = 4, R_MEAN = 5, R_MAX = 6, R_SOLID_MEAN = 7, R_HUE_CYAN = 8, R_HUE_SOLIDS = 12,
    R_HUE_OVERPRINTS = 13, R_RED_LIST_HUE = 14, R_RAMP_CYAN = 15, R_RAMP_ALL = 19, R_PERCENTILE = 20,
    R_LIST269 = 21, R_RED_LIST_DF = 22, R_RGB_RED = 23, R_GREY_DF_MAX = 26, R_GREY_DF_MEAN = 27,
    R_GREY_DCH_MAX = 28, R_GREY_DCH_MEAN = 29, R_GREY_DL_MAX = 30, R_GREY_DL_MEAN = 31, R_BLACK_DL_MAX = 32,
    R_BLACK_DL_MEAN = 33, R_SOLID_CLASS_MAX = 34, R_LIST226 = 35,
};
enum : int {
    I_CYAN = 0, I_PAPER = 4, I_MAX = 5, I_SOLID_MAX = 6, I_HUE_CYAN = 7, I_RED_LIST_HUE = 11, I_HUE_SOLIDS = 12,
    I_HUE_OVERPRINTS = 13, I_RAMP_CYAN = 14, I_RAMP_ALL = 18, I_PERCENTILE = 19, I_RED_LIST_COUNT = 20,
    I_RED_LIST = 21, I_RGB_RED = 71, I_GREY_DF = 74, I_GREY_DCH = 75, I_GREY_DL = 76, I_BLACK_DL = 77,
    I_SOLID_CLASS_MAX = 78, I_LIST226 = 79,
};
enum : int {
    P_MEAN = 0, P_MAX = 1, P_LIST269 = 2, P_PERCENTILE = 3, P_PAPER = 4, P_SOLID_MEAN = 5, P_CYAN = 6,
    P_HUE_SOLIDS = 10, P_HUE_OVERPRINTS = 11, P_RED_LIST_HUE = 12, P_RAMP = 13, P_RED_LIST_DF = 14,
    P_RGB_RED = 15, P_GREY_DF_MAX = 18, P_GREY_DF_MEAN = 19, P_GREY_DCH_MAX = 20, P_GREY_DCH_MEAN = 21,
    P_GREY_DL_MAX = 22, P_GREY_DL_MEAN = 23, P_BLACK_DL_MAX = 24, P_BLACK_DL_MEAN = 25, P_SOLID_CLASS_MAX = 26,
    P_LIST226 = 27,
};

constexpr int kResults = 36, kPatchSlots = 80, kChecks = 28;
constexpr size_t kRampListMax = 50;

// The value each check judges, by check number; checks 18 to 27 judge
// nothing (-1) and never change the verdict.
constexpr int kCheckResult[18] = {
    R_MEAN,         R_MAX,          R_LIST269,       R_PERCENTILE,       R_PAPER,        R_SOLID_MEAN,
    R_CYAN,         R_CYAN + 1,     R_CYAN + 2,      R_CYAN + 3,         R_HUE_SOLIDS,   R_HUE_OVERPRINTS,
    R_RED_LIST_HUE, R_RAMP_ALL,     R_RED_LIST_DF,   R_RGB_RED,          R_RGB_RED + 1,  R_RGB_RED + 2,
};

// Solid classes of a device quadruple (values rounded to integers).
enum SolidClass { CYAN, MAGENTA, YELLOW, BLACK, PAPER, RED_OVERPRINT, GREEN_OVERPRINT, BLUE_OVERPRINT, NONE };

SolidClass solidClass(const ColorQuadruple &d)
{
    int v[4];
    for (int k = 0; k < 4; ++k)
        v[k] = (int)std::floor(d.v[k] + 0.5);
    static constexpr int kSolids[8][4] = {{255, 0, 0, 0}, {0, 255, 0, 0},   {0, 0, 255, 0},   {0, 0, 0, 255},
                                          {0, 0, 0, 0},   {0, 255, 255, 0}, {255, 0, 255, 0}, {255, 255, 0, 0}};
    for (int c = 0; c < 8; ++c)
        if (v[0] == kSolids[c][0] && v[1] == kSolids[c][1] && v[2] == kSolids[c][2] && v[3] == kSolids[c][3])
            return (SolidClass)c;
    return NONE;
}

// The standard test: a positive result that, rounded to two decimals, lies
// within the tolerance. A result of 0 is also "nothing found" and never
// passes.
bool standardTest(double result, double tolerance)
{
    return result > 0.0 && theColorMath.RoundTo(result, 2) <= tolerance;
}

bool plainTest(double result, double tolerance)
{
    return tolerance >= result;
}

constexpr InkPercent kGreyBalance[] = {
    {3, 2, 2, 0},    {10, 7, 7, 0},   {25, 19, 19, 0}, {50, 40, 40, 0}, {75, 66, 66, 0},  {100, 100, 100, 0},
    {10, 6, 6, 0},   {20, 12, 12, 0}, {40, 27, 27, 0}, {60, 45, 45, 0}, {80, 65, 65, 0}, {100, 85, 85, 0},
};
constexpr InkPercent kBlackSteps[] = {
    {0, 0, 0, 3},  {0, 0, 0, 10}, {0, 0, 0, 25}, {0, 0, 0, 50}, {0, 0, 0, 75}, {0, 0, 0, 90},
    {0, 0, 0, 100}, {0, 0, 0, 20}, {0, 0, 0, 40}, {0, 0, 0, 60}, {0, 0, 0, 80},
};

// Patches whose ink percentages equal a row of the table, in patch order, at
// most as many as the table has rows.
template <size_t N>
std::vector<int> tablePatches(const InkPercent (&table)[N], const std::vector<InkPercent> &pct)
{
    std::vector<int> out;
    for (size_t i = 0; i < pct.size() && out.size() < N; ++i)
        if (std::find(std::begin(table), std::end(table), pct[i]) != std::end(table))
            out.push_back((int)i);
    return out;
}

struct Summary {
    tagMeasuredDataRecord &r;
    const int n;
    std::vector<InkPercent> pct; // ink percentages of deviceCMYK

    double &R(int k) { return r.results[k]; }
    int &I(int k) { return r.resultPatch[k]; }
    void P(int q, bool pass) { r.passed[q] = pass ? 1 : 0; }

    double mL(int i) const { return r.measuredLab[i].v[0]; }
    double rL(int i) const { return r.referenceLab[i].v[0]; }
    double deltaFOf(int i) const
    {
        const ColorTriplex &m = r.measuredLab[i], &f = r.referenceLab[i];
        return theColorMath.GetDeltaF(m.v[0], m.v[1], m.v[2], f.v[0], f.v[1], f.v[2]);
    }

    void completeDevice();
    void computeValues();
    void rgbPrimaries();
    void solids();
    void redOverprintList();
    void ramps();
    void greyBalance();
    void verdict();
};

void Summary::completeDevice()
{
    if (n <= 0)
        return;
    if (r.deviceRGB && !r.deviceCMYK) {
        auto *q = static_cast<ColorQuadruple *>(std::calloc((size_t)n, sizeof(ColorQuadruple)));
        if (q) {
            for (int i = 0; i < n; ++i) {
                const tagRGBRecord &c = r.deviceRGB[i];
                if (c.R == c.G && c.G == c.B)
                    q[i] = {{0.0, 0.0, 0.0, 255.0 - c.R}};
                else
                    q[i] = {{255.0 - c.R, 255.0 - c.G, 255.0 - c.B, 0.0}};
            }
            r.deviceCMYK = q;
        }
    } else if (r.deviceCMYK && !r.deviceRGB) {
        auto *t = static_cast<tagRGBRecord *>(std::calloc((size_t)n, sizeof(tagRGBRecord)));
        if (t) {
            for (int i = 0; i < n; ++i) {
                const double *d = r.deviceCMYK[i].v;
                if (d[3] > 0.0) {
                    const int v = (int)(255.0 - d[3]);
                    t[i] = {v, v, v};
                } else {
                    t[i] = {(int)(255.0 - d[0]), (int)(255.0 - d[1]), (int)(255.0 - d[2])};
                }
            }
            r.deviceRGB = t;
        }
    }
}

void Summary::computeValues()
{
    const unsigned int white = (unsigned int)r.whitePoint;
    auto toLab = [white](const ColorTriplex &xyz, ColorTriplex &lab) {
        theColorMath.GetLABfromXYZ(xyz.v[0], xyz.v[1], xyz.v[2], &lab.v[0], &lab.v[1], &lab.v[2], white);
    };
    if (r.measuredSpectra && r.measuredXYZ)
        for (int i = 0; i < n; ++i)
            r.measuredXYZ[i] = theColorMath.GetXYZfromSpectralTriplex(r.measuredSpectra[i]);
    if (r.measuredXYZ && r.measuredLab)
        for (int i = 0; i < n; ++i)
            toLab(r.measuredXYZ[i], r.measuredLab[i]);
    if (r.referenceSpectra) {
        for (int i = 0; i < n; ++i)
            r.referenceXYZ[i] = theColorMath.GetXYZfromSpectralTriplex(r.referenceSpectra[i]);
    } else {
        for (int i = 0; i < n; ++i)
            toLab(r.referenceXYZ[i], r.referenceLab[i]);
    }

    if (r.measuredLab && r.deltaE) {
        double (CColorMath::*method)(double, double, double, double, double, double) const = nullptr;
        switch (r.deltaEMethod) {
        case 1: method = &CColorMath::GetDeltaE_CIE76; break;
        case 2: method = &CColorMath::GetDeltaE_CIECMC; break;
        case 3: method = &CColorMath::GetDeltaE_CIE94; break;
        case 4: method = &CColorMath::GetDeltaE_CIE2000; break;
        default: break;
        }
        if (method)
            for (int i = 0; i < n; ++i) {
                const ColorTriplex &m = r.measuredLab[i], &f = r.referenceLab[i];
                r.deltaE[i] = (theColorMath.*method)(m.v[0], m.v[1], m.v[2], f.v[0], f.v[1], f.v[2]);
            }
    }
    if (r.measuredLab && r.deltaH)
        for (int i = 0; i < n; ++i) {
            const ColorTriplex &m = r.measuredLab[i], &f = r.referenceLab[i];
            r.deltaH[i] = theColorMath.GetDeltaH(m.v[0], m.v[1], m.v[2], f.v[0], f.v[1], f.v[2]);
        }
    if (r.deltaT && r.measuredXYZ && r.deviceCMYK)
        theColorMath.GetDeltaTArray(r.deltaT, r.measuredXYZ, r.referenceXYZ, r.deviceCMYK, (unsigned int)n);
}

void Summary::rgbPrimaries()
{
    if (!r.deviceRGB || !r.deltaE)
        return;
    for (int i = 0; i < n; ++i) {
        const tagRGBRecord &c = r.deviceRGB[i];
        int k = -1;
        if (c.R == 255 && c.G == 0 && c.B == 0)
            k = 0;
        else if (c.R == 0 && c.G == 255 && c.B == 0)
            k = 1;
        else if (c.R == 0 && c.G == 0 && c.B == 255)
            k = 2;
        if (k >= 0 && r.deltaE[i] > R(R_RGB_RED + k)) {
            R(R_RGB_RED + k) = r.deltaE[i];
            I(I_RGB_RED + k) = i;
        }
    }
    // Each verdict judges the largest difference of its primary, so a later,
    // worse patch of the same primary cannot hide behind an earlier pass.
    for (int k = 0; k < 3; ++k)
        if (I(I_RGB_RED + k) >= 0)
            P(P_RGB_RED + k, standardTest(R(R_RGB_RED + k), r.tolerances[R_RGB_RED + k]));
}

void Summary::solids()
{
    const double *dE = r.deltaE, *dH = r.deltaH;
    R(R_HUE_SOLIDS) = 0.0;
    double sum = 0.0, solidMax = -1.0;
    for (int i = 0; i < n; ++i) {
        sum += dE[i];
        if (dE[i] > R(R_MAX)) {
            R(R_MAX) = dE[i];
            I(I_MAX) = i;
        }
        const SolidClass cls = solidClass(r.deviceCMYK[i]);
        const int c = (int)cls;
        if (cls <= BLACK) {
            if (dE[i] > R(R_CYAN + c)) {
                R(R_CYAN + c) = dE[i];
                I(I_CYAN + c) = i;
            }
            if (dE[i] > solidMax) {
                solidMax = dE[i];
                I(I_SOLID_MAX) = i;
            }
            if (dH[i] > R(R_HUE_CYAN + c)) {
                R(R_HUE_CYAN + c) = dH[i];
                I(I_HUE_CYAN + c) = i;
            }
            if (dH[i] > R(R_HUE_SOLIDS)) {
                R(R_HUE_SOLIDS) = dH[i];
                I(I_HUE_SOLIDS) = i;
            }
        } else if (cls == PAPER) {
            R(R_PAPER) = dE[i];
            I(I_PAPER) = i;
        } else if (cls != NONE) {
            if (dH[i] > R(R_HUE_OVERPRINTS)) {
                R(R_HUE_OVERPRINTS) = dH[i];
                I(I_HUE_OVERPRINTS) = i;
            }
        }
    }
    for (int k = 0; k < 4; ++k)
        if (I(I_CYAN + k) >= 0)
            P(P_CYAN + k, standardTest(R(R_CYAN + k), r.tolerances[R_CYAN + k]));
    if (I(I_PAPER) >= 0)
        P(P_PAPER, standardTest(R(R_PAPER), r.tolerances[R_PAPER]));
    P(P_MAX, standardTest(R(R_MAX), r.tolerances[R_MAX]));
    P(P_HUE_SOLIDS, standardTest(R(R_HUE_SOLIDS), r.tolerances[R_HUE_SOLIDS]));
    P(P_HUE_OVERPRINTS, standardTest(R(R_HUE_OVERPRINTS), r.tolerances[R_HUE_OVERPRINTS]));
    if (n > 0) {
        R(R_MEAN) = sum / n;
        P(P_MEAN, standardTest(R(R_MEAN), r.tolerances[R_MEAN]));
    }

    // Mean over the solids the set holds.
    double solidSum = 0.0;
    int solids = 0;
    for (int k = 0; k < 4; ++k)
        if (R(R_CYAN + k) != -1.0) {
            solidSum += R(R_CYAN + k);
            ++solids;
        }
    if (solids > 0) {
        R(R_SOLID_MEAN) = solidSum / solids;
        P(P_SOLID_MEAN, standardTest(R(R_SOLID_MEAN), r.tolerances[R_SOLID_MEAN]));
    }

    std::vector<int> all((size_t)(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i)
        all[(size_t)i] = i;
    const PatchStatistic p95 = colourmath::percentile(dE, all.data(), all.size());
    if (p95.patch >= 0) {
        R(R_PERCENTILE) = p95.value;
        I(I_PERCENTILE) = p95.patch;
        P(P_PERCENTILE, standardTest(p95.value, r.tolerances[R_PERCENTILE]));
    }

    R(R_LIST269) = colourmath::meanOverList(colourmath::patchListL269(), r.deviceCMYK, dE, n);
    P(P_LIST269, R(R_LIST269) >= 0.0 && theColorMath.RoundTo(R(R_LIST269), 2) <= r.tolerances[R_LIST269]);

    redOverprintList();
}

void Summary::redOverprintList()
{
    std::vector<int> list;
    for (int i = 0; i < n && list.size() < kRampListMax; ++i) {
        const InkPercent &p = pct[(size_t)i];
        if (p.c == 0 && p.m != 0 && p.y != 0 && p.k == 0)
            list.push_back(i);
    }
    I(I_RED_LIST_COUNT) = (int)list.size();
    for (size_t j = 0; j < list.size(); ++j)
        I(I_RED_LIST + (int)j) = list[j];
    if (list.empty())
        return;
    double sum = 0.0, largest = 0.0;
    for (int i : list) {
        sum += r.deltaH[i];
        if (r.deltaH[i] > largest) {
            largest = r.deltaH[i];
            I(I_RED_LIST_HUE) = i;
        }
    }
    R(R_RED_LIST_HUE) = sum / (double)list.size();
    P(P_RED_LIST_HUE, standardTest(R(R_RED_LIST_HUE), r.tolerances[R_RED_LIST_HUE]));
    if (list.size() == 6 && r.measuredLab) {
        double f = 0.0;
        for (int i : list)
            f += deltaFOf(i);
        R(R_RED_LIST_DF) = f / 6.0;
        P(P_RED_LIST_DF, standardTest(R(R_RED_LIST_DF), r.tolerances[R_RED_LIST_DF]));
    }
}

void Summary::ramps()
{
    R(R_RAMP_ALL) = 0.0;
    for (int k = 0; k < 4; ++k) {
        R(R_RAMP_CYAN + k) = 0.0;
        size_t taken = 0;
        for (int i = 0; i < n && taken < kRampListMax; ++i) {
            const InkPercent &p = pct[(size_t)i];
            const int v[4] = {p.c, p.m, p.y, p.k};
            bool onRamp = v[k] != 0;
            for (int o = 0; o < 4; ++o)
                onRamp = onRamp && (o == k || v[o] == 0);
            if (!onRamp)
                continue;
            ++taken;
            const double t = r.deltaT[i];
            if (std::fabs(t) > std::fabs(R(R_RAMP_CYAN + k))) {
                R(R_RAMP_CYAN + k) = t;
                I(I_RAMP_CYAN + k) = i;
            }
            if (std::fabs(t) > std::fabs(R(R_RAMP_ALL))) {
                R(R_RAMP_ALL) = t;
                I(I_RAMP_ALL) = i;
            }
        }
    }
}

void Summary::greyBalance()
{
    const std::vector<int> grey = tablePatches(kGreyBalance, pct);
    if (grey.size() >= 6 && r.measuredLab) {
        double sum = 0.0;
        for (int i : grey) {
            const double f = deltaFOf(i);
            sum += f;
            if (f > R(R_GREY_DF_MAX)) {
                R(R_GREY_DF_MAX) = f;
                I(I_GREY_DF) = i;
            }
        }
        R(R_GREY_DF_MEAN) = sum / (double)grey.size();
        P(P_GREY_DF_MAX, plainTest(R(R_GREY_DF_MAX), r.tolerances[R_GREY_DF_MAX]));
        P(P_GREY_DF_MEAN, plainTest(R(R_GREY_DF_MEAN), r.tolerances[R_GREY_DF_MEAN]));

        // The first six patches, weighted by lightness taken from the cyan
        // percentage.
        double sumCh = 0.0, sumL = 0.0;
        if (r.deltaE)
            R(R_GREY_DCH_MAX) = 0.0;
        R(R_GREY_DL_MAX) = 0.0;
        for (size_t j = 0; j < 6; ++j) {
            const int i = grey[j];
            const double weight = pct[(size_t)i].c;
            if (r.deltaE) {
                const double ch = theColorMath.GetWeightedDeltaCh(r.deltaE[i], weight);
                sumCh += ch;
                if (ch > R(R_GREY_DCH_MAX)) {
                    R(R_GREY_DCH_MAX) = ch;
                    I(I_GREY_DCH) = i;
                }
            }
            const double l = theColorMath.GetWeightedDeltaL(mL(i), rL(i), weight);
            sumL += l;
            if (l > R(R_GREY_DL_MAX)) {
                R(R_GREY_DL_MAX) = l;
                I(I_GREY_DL) = i;
            }
        }
        if (r.deltaE) {
            R(R_GREY_DCH_MEAN) = sumCh / 6.0;
            P(P_GREY_DCH_MAX, plainTest(R(R_GREY_DCH_MAX), r.tolerances[R_GREY_DCH_MAX]));
            P(P_GREY_DCH_MEAN, plainTest(R(R_GREY_DCH_MEAN), r.tolerances[R_GREY_DCH_MEAN]));
        }
        R(R_GREY_DL_MEAN) = sumL / 6.0;
        P(P_GREY_DL_MAX, plainTest(R(R_GREY_DL_MAX), r.tolerances[R_GREY_DL_MAX]));
        P(P_GREY_DL_MEAN, plainTest(R(R_GREY_DL_MEAN), r.tolerances[R_GREY_DL_MEAN]));
    }

    const std::vector<int> black = tablePatches(kBlackSteps, pct);
    if (black.size() >= 6 && r.measuredLab) {
        double sum = 0.0;
        R(R_BLACK_DL_MAX) = 0.0;
        for (size_t j = 0; j < 6; ++j) {
            const int i = black[j];
            const double l = theColorMath.GetWeightedDeltaL(mL(i), rL(i), pct[(size_t)i].k);
            sum += l;
            if (l > R(R_BLACK_DL_MAX)) {
                R(R_BLACK_DL_MAX) = l;
                I(I_BLACK_DL) = i;
            }
        }
        R(R_BLACK_DL_MEAN) = sum / 6.0;
        P(P_BLACK_DL_MAX, plainTest(R(R_BLACK_DL_MAX), r.tolerances[R_BLACK_DL_MAX]));
        P(P_BLACK_DL_MEAN, plainTest(R(R_BLACK_DL_MEAN), r.tolerances[R_BLACK_DL_MEAN]));
    }

    if (r.deltaE) {
        R(R_SOLID_CLASS_MAX) = 0.0;
        for (int i = 0; i < n; ++i)
            if (solidClass(r.deviceCMYK[i]) != NONE && r.deltaE[i] > R(R_SOLID_CLASS_MAX)) {
                R(R_SOLID_CLASS_MAX) = r.deltaE[i];
                I(I_SOLID_CLASS_MAX) = i;
            }
        P(P_SOLID_CLASS_MAX, plainTest(R(R_SOLID_CLASS_MAX), r.tolerances[R_SOLID_CLASS_MAX]));

        const PatchStatistic p =
            colourmath::percentileOverList(colourmath::patchListL226(), r.deviceCMYK, r.deltaE, n);
        if (p.patch >= 0) {
            I(I_LIST226) = p.patch;
            R(R_LIST226) = r.deltaE[p.patch];
            P(P_LIST226, R(R_LIST226) <= r.tolerances[R_LIST226]);
        }
    }
}

void Summary::verdict()
{
    r.allPassed = 1;
    for (int q = 0; q < kChecks; ++q) {
        const double value = q < 18 ? R(kCheckResult[q]) : -1.0;
        if (value != -1.0 && !r.passed[q] && r.checkEnabled[q])
            r.allPassed = 0;
    }
}

} // namespace

int CColorMath::GetWholeSummary(tagMeasuredDataRecord *record) const
{
    if (!record)
        return -1;
    Summary s{*record, record->patchCount > 0 ? record->patchCount : 0, {}};
    tagMeasuredDataRecord &r = *record;

    s.completeDevice();
    if (!r.referenceXYZ)
        return -1;
    if (!r.referenceLab)
        return -2;
    s.computeValues();

    std::fill(std::begin(r.results), std::end(r.results), -1.0);
    std::fill(std::begin(r.resultPatch), std::end(r.resultPatch), -1);
    std::fill(std::begin(r.passed), std::end(r.passed), 0);
    static_assert(sizeof r.results / sizeof r.results[0] == kResults);
    static_assert(sizeof r.resultPatch / sizeof r.resultPatch[0] == kPatchSlots);

    if (r.deviceCMYK) {
        s.pct.resize((size_t)s.n);
        for (int i = 0; i < s.n; ++i)
            s.pct[(size_t)i] = colourmath::inkPercent(r.deviceCMYK[i]);
    }

    s.rgbPrimaries();
    if (r.deviceCMYK && r.deltaE && r.deltaH)
        s.solids();
    if (r.deviceCMYK && r.deltaT)
        s.ramps();
    if (s.R(R_PAPER) == -1.0)
        s.R(R_RAMP_ALL) = -1.0;
    if (s.R(R_RAMP_ALL) != -1.0 && s.R(R_RAMP_ALL) != 0.0)
        s.P(P_RAMP, theColorMath.RoundTo(std::fabs(s.R(R_RAMP_ALL)), 2) <= r.tolerances[R_RAMP_ALL]);
    if (r.deviceCMYK)
        s.greyBalance();
    s.verdict();
    return 0;
}

extern "C" int GetWholeSummary(tagMeasuredDataRecord *record)
{
    return theColorMath.GetWholeSummary(record);
}
