// Inverse colour searches through AToB tables: grid scan, then pattern
// search with shrinking steps.

#include "engine/colour/invsearch.h"

#include <math.h>
#include <string.h>

#include "engine/colour/adapt.h"
#include "engine/colour/lut.h"
#include "engine/colour/profilelut.h"

namespace {

// Step sizes of the pattern search, in 16-bit device units.
const int kSteps[] = {3276, 2226, 1612, 1177, 839, 563, 330, 128};
const int kStepCount = (int)(sizeof kSteps / sizeof kSteps[0]);
const int kMaxRepeats = 64;
const int kNodeStep = 4369; // 65535 / 15

// Lightness acceptance radius of the RGB start: about 7 L* units.
const uint16_t kRadiusL = 4618;

// The table a search evaluates: the first of lut16, lut8 and 'mAB '.
struct SearchTable {
    const ICCLut16Type *lut16;
    const ICCLut8Type *lut8;
    const ICCLutABType *mAB;
    int inputs;
    int pcsFlag;
    int xyzReading; // how a lut16 with XYZ output is read (lut.h)
    bool gridOnly;  // three-input lut16 to Lab with identity tables: the grid alone
};

bool pickTable(SearchTable &t, const ICCLut16Type *lut16, const ICCLut8Type *lut8,
               const ICCLutABType *mAB, int inputs, int pcsFlag,
               int xyzReading = ICC_LUT16_XYZ_LAB_CORNERS)
{
    t.lut16 = nullptr;
    t.lut8 = nullptr;
    t.mAB = nullptr;
    t.inputs = inputs;
    t.xyzReading = xyzReading;
    t.pcsFlag = pcsFlag;
    t.gridOnly = false;
    if (lut16 != nullptr) {
        t.lut16 = lut16;
        if (lut16->inputs != inputs || lut16->outputs != 3)
            return false;
        t.gridOnly = inputs == 3 && pcsFlag && icc_Lut16CurvesAreIdentity(lut16);
        return true;
    }
    if (lut8 != nullptr) {
        t.lut8 = lut8;
        return lut8->inputs == inputs && lut8->outputs == 3;
    }
    if (mAB != nullptr) {
        t.mAB = mAB;
        return mAB->inputs == inputs && mAB->outputs == 3;
    }
    return false;
}

// Lab16 of a device colour; false when the table refuses it.
bool evalTable(const SearchTable &t, const uint16_t *device, uint16_t lab[3])
{
    if (t.gridOnly) {
        icc_EvalLut16Grid_3to3(t.lut16, device, lab);
        return true;
    }
    int rc;
    if (t.lut16 != nullptr) {
        rc = icc_EvalLut16ToLab16(t.lut16, device, lab, t.inputs, t.pcsFlag, 1, t.xyzReading);
    } else if (t.inputs == 3) {
        rc = icc_EvalLut8_3to3(t.lut8, device, lab, t.pcsFlag, 1);
    } else if (t.lut8 != nullptr) {
        rc = icc_EvalLut8_4to3(t.lut8, device, lab, t.pcsFlag, 1);
    } else {
        rc = icc_EvalLutABToLab16(t.mAB, device, lab, 4, t.pcsFlag, 1);
    }
    return rc == 0;
}

// Distance of one candidate to the target; the largest value when the table
// cannot evaluate it, so that it never wins.
uint32_t candidateDistance(const SearchTable &t, const uint16_t *device, const uint16_t target[3],
                           int weighted, int lightnessWeight)
{
    uint16_t lab[3];
    if (!evalTable(t, device, lab))
        return ICC_DELTAE16_MAX;
    return weighted ? icc_FastDeltaE16SqWeighted(lab, target, lightnessWeight)
                    : icc_FastDeltaE16Sq(lab, target);
}

// Distances already computed during one three-channel search, by device
// colour: the passes around neighbouring centres meet the same colours
// again, and a table evaluation costs far more than a look-up. Open
// addressing, with room for every colour a search can try (at most 27 per
// pass, kStepCount + kMaxRepeats passes), so a slot is always found.
struct DistanceMemo {
    static const int kSlots = 2048;
    static_assert((kStepCount + kMaxRepeats) * 27 < kSlots, "a search fits the memo");
    uint64_t key[kSlots]; // 0: empty; else bit 48 set over the packed channels
    uint32_t distance[kSlots];

    DistanceMemo()
    {
        memset(key, 0, sizeof key);
    }
    static uint64_t keyOf(const uint16_t *device)
    {
        return (1ull << 48) | ((uint64_t)device[0] << 32) | ((uint64_t)device[1] << 16) |
               device[2];
    }
    static int slotOf(uint64_t k)
    {
        return (int)((k * 0x9E3779B97F4A7C15ull) >> 53); // 11 bits
    }
    // The slot holding k, or the empty slot where it would go.
    int find(uint64_t k) const
    {
        int i = slotOf(k);
        while (key[i] != 0 && key[i] != k)
            i = (i + 1) & (kSlots - 1);
        return i;
    }
};

uint16_t clampChannel(int v)
{
    return (uint16_t)(v < 0 ? 0 : v > 65535 ? 65535 : v);
}

// One pass of the pattern search at step s over the channels listed in
// `order` (outermost first). A strictly better candidate becomes the centre
// at once. Returns true when the centre moved.
// memo (three inputs only, or NULL) keeps the distances of this search.
bool patternPass(const SearchTable &t, uint16_t *device, const int *order, int channels, int s,
                 const uint16_t target[3], int weighted, int lightnessWeight, uint32_t *best,
                 DistanceMemo *memo = nullptr)
{
    bool moved = false;
    uint16_t work[4];
    for (int k = 0; k < t.inputs; k++)
        work[k] = device[k];

    // Iterative nesting over up to three channels: level d loops over the
    // offsets of channel order[d], each around the current centre.
    int offset[3] = {0, 0, 0};
    int last[3] = {-1, -1, -1};
    int depth = 0;
    offset[0] = -1;
    last[0] = -1;
    for (;;) {
        if (offset[depth] > 1) {
            if (depth == 0)
                break;
            depth--;
            offset[depth]++;
            continue;
        }
        int ch = order[depth];
        int v = clampChannel((int)device[ch] + offset[depth] * s);
        if (v == last[depth]) {
            offset[depth]++;
            continue;
        }
        last[depth] = v;
        work[ch] = (uint16_t)v;
        if (depth + 1 < channels) {
            depth++;
            offset[depth] = -1;
            last[depth] = -1;
            continue;
        }
        uint32_t d;
        if (memo != nullptr) {
            const uint64_t k = DistanceMemo::keyOf(work);
            const int slot = memo->find(k);
            if (memo->key[slot] == k) {
                d = memo->distance[slot];
            } else {
                d = candidateDistance(t, work, target, weighted, lightnessWeight);
                memo->key[slot] = k;
                memo->distance[slot] = d;
            }
        } else {
            d = candidateDistance(t, work, target, weighted, lightnessWeight);
        }
        if (d < *best) {
            *best = d;
            for (int k = 0; k < channels; k++)
                device[order[k]] = work[order[k]];
            moved = true;
        }
        offset[depth]++;
    }
    return moved;
}

void decodeLab16(const uint16_t lab16[3], float lab[3])
{
    lab[0] = (float)(lab16[0] / 652.8);
    lab[1] = (float)((lab16[1] - 32768.0) / 256.0);
    lab[2] = (float)((lab16[2] - 32768.0) / 256.0);
}

uint16_t roundClamp(double v, double top)
{
    double r = floor(v + 0.5);
    if (!(r > 0.0))
        return 0;
    if (r > top)
        r = top;
    return (uint16_t)r;
}

} // namespace

int icc_FindRGBForLab(const ICCLut8Type *lut8, const ICCLut16Type *lut16, const uint16_t *grid,
                      const GamutBoundary *boundary, int gamutMode, int lightnessWeight,
                      const uint16_t target[3], uint16_t rgb[3], int startFromGiven,
                      int outputIsLab, int *inGamut)
{
    SearchTable t;
    if (lut8 == nullptr && lut16 == nullptr)
        return -1;
    if (target == nullptr || rgb == nullptr || (grid == nullptr && !startFromGiven))
        return -1;
    if (!pickTable(t, lut16, lut8, nullptr, 3, outputIsLab))
        return -1;

    if (inGamut != nullptr) {
        if (boundary != nullptr) {
            float lab[3];
            decodeLab16(target, lab);
            *inGamut = gamut_mapColor(boundary, lab, gamutMode, nullptr) == 1 ? 1 : 0;
        } else {
            *inGamut = 1;
        }
    }

    uint32_t best;
    if (startFromGiven) {
        // The given colour is the first candidate: a start that is already
        // the answer stays (an unknown start distance would let the first
        // neighbour tried replace it, however far it is).
        best = candidateDistance(t, rgb, target, 1, lightnessWeight);
    } else {
        const uint16_t black[3] = {0, 0, 0};
        const uint16_t edge[3] = {kRadiusL, 0, 0};
        uint32_t radius = icc_FastDeltaE16SqWeighted(black, edge, lightnessWeight);
        int winner = -1, winnerSum = 0;
        for (int i = 0; i < 4096; i++) {
            if (icc_FastDeltaE16SqWeighted(grid + 3 * i, target, lightnessWeight) >= radius)
                continue;
            int sum = ((i >> 8) & 15) + ((i >> 4) & 15) + (i & 15);
            if (winner < 0 || sum <= winnerSum) {
                winner = i;
                winnerSum = sum;
            }
        }
        if (winner >= 0) {
            rgb[0] = (uint16_t)(kNodeStep * ((winner >> 8) & 15));
            rgb[1] = (uint16_t)(kNodeStep * ((winner >> 4) & 15));
            rgb[2] = (uint16_t)(kNodeStep * (winner & 15));
        } else {
            rgb[0] = rgb[1] = rgb[2] = 0;
        }
        best = radius;
    }

    static const int order[3] = {2, 1, 0};
    DistanceMemo memo;
    int repeats = 0;
    for (int level = 0; level < kStepCount; level++) {
        bool moved = patternPass(t, rgb, order, 3, kSteps[level], target, 1, lightnessWeight,
                                 &best, &memo);
        if (moved && repeats < kMaxRepeats) {
            repeats++;
            level--;
        }
    }
    return 0;
}

namespace {

// icc_FindCMYOnFace on a picked table.
int searchFace(const SearchTable &t, const uint16_t *faceGrid, int inner, int outer,
               int innerStride, int outerStride, const uint16_t target[3], uint16_t cmyk[4],
               uint32_t *bestDistance)
{
    if (faceGrid == nullptr || target == nullptr || cmyk == nullptr || bestDistance == nullptr)
        return -1;
    if (inner < 0 || inner > 2 || outer < 0 || outer > 2 || inner == outer)
        return -1;
    auto strideOk = [](int s) { return s == 3 || s == 48 || s == 768; };
    if (!strideOk(innerStride) || !strideOk(outerStride) || innerStride == outerStride)
        return -1;

    uint32_t best = ICC_DELTAE16_MAX;
    int bestOuter = 0, bestInner = 0;
    for (int o = 0; o < 16; o++) {
        for (int n = 0; n < 16; n++) {
            uint32_t d = icc_FastDeltaE16Sq(faceGrid + o * outerStride + n * innerStride, target);
            if (d < best) {
                best = d;
                bestOuter = o;
                bestInner = n;
            }
        }
    }
    cmyk[outer] = (uint16_t)(bestOuter * kNodeStep);
    cmyk[inner] = (uint16_t)(bestInner * kNodeStep);

    const int order[2] = {outer, inner};
    for (int level = 0; level < kStepCount; level++)
        patternPass(t, cmyk, order, 2, kSteps[level], target, 0, 0, &best);
    *bestDistance = best;
    return 0;
}

// icc_FindCMYForLab on a picked table.
int searchCMY(const SearchTable &t, const uint16_t *grid, const GamutBoundary *boundary,
              int gamutMode, uint16_t target[3], uint16_t cmyk[4], int *inGamut)
{
    if (grid == nullptr || target == nullptr || cmyk == nullptr)
        return -1;

    int inside = 1;
    float lab[3];
    if (boundary != nullptr) {
        decodeLab16(target, lab);
        inside = gamut_mapColor(boundary, lab, gamutMode, nullptr) == 1 ? 1 : 0;
    }
    if (inGamut != nullptr)
        *inGamut = inside;

    if (inside) {
        uint32_t best = ICC_DELTAE16_MAX;
        int winner = 0;
        for (int i = 0; i < 4096; i++) {
            uint32_t d = icc_FastDeltaE16Sq(grid + 3 * i, target);
            if (d < best) {
                best = d;
                winner = i;
            }
        }
        cmyk[0] = (uint16_t)(kNodeStep * ((winner >> 8) & 15));
        cmyk[1] = (uint16_t)(kNodeStep * ((winner >> 4) & 15));
        cmyk[2] = (uint16_t)(kNodeStep * (winner & 15));
        static const int order[3] = {2, 1, 0};
        for (int level = 0; level < kStepCount; level++)
            patternPass(t, cmyk, order, 3, kSteps[level], target, 0, 0, &best);
        return 0;
    }

    target[0] = roundClamp(lab[0] * 652.8, 65280.0);
    target[1] = roundClamp((lab[1] + 128.0) * 256.0, 65535.0);
    target[2] = roundClamp((lab[2] + 128.0) * 256.0, 65535.0);

    // The six faces: fixed channel and value, free outer and inner channels
    // with their strides, first grid entry.
    struct Face {
        int fixed;
        uint16_t value;
        int outer, inner, outerStride, innerStride, start;
    };
    static const Face faces[6] = {
        {0, 0, 1, 2, 48, 3, 0},          {0, 65535, 1, 2, 48, 3, 15 * 768},
        {1, 0, 0, 2, 768, 3, 0},         {1, 65535, 0, 2, 768, 3, 15 * 48},
        {2, 0, 0, 1, 768, 48, 0},        {2, 65535, 0, 1, 768, 48, 15 * 3},
    };
    uint32_t best = ICC_DELTAE16_MAX;
    uint16_t result[4] = {0, 0, 0, cmyk[3]};
    bool found = false;
    for (const Face &f : faces) {
        uint16_t work[4] = {cmyk[0], cmyk[1], cmyk[2], cmyk[3]};
        work[f.fixed] = f.value;
        uint32_t d = ICC_DELTAE16_MAX;
        if (searchFace(t, grid + f.start, f.inner, f.outer, f.innerStride, f.outerStride,
                       target, work, &d) != 0)
            continue;
        if (!found || d < best) {
            best = d;
            for (int k = 0; k < 4; k++)
                result[k] = work[k];
            found = true;
        }
    }
    cmyk[0] = result[0];
    cmyk[1] = result[1];
    cmyk[2] = result[2];
    uint16_t reached[3];
    if (evalTable(t, cmyk, reached)) {
        target[0] = reached[0];
        target[1] = reached[1];
        target[2] = reached[2];
    }
    return 0;
}

} // namespace

int icc_FindCMYOnFace(const ICCLut16Type *lut16, const ICCLutABType *mAB,
                      const ICCLut8Type *lut8, const uint16_t *faceGrid, int inner, int outer,
                      int innerStride, int outerStride, const uint16_t target[3],
                      uint16_t cmyk[4], int pcsFlag, uint32_t *bestDistance)
{
    SearchTable t;
    if (lut16 == nullptr && mAB == nullptr && lut8 == nullptr)
        return -1;
    if (faceGrid == nullptr || target == nullptr || cmyk == nullptr || bestDistance == nullptr)
        return -1;
    if (!pickTable(t, lut16, lut8, mAB, 4, pcsFlag))
        return -1;
    return searchFace(t, faceGrid, inner, outer, innerStride, outerStride, target, cmyk,
                      bestDistance);
}

int icc_FindCMYForLabReading(const ICCLut8Type *lut8, const ICCLut16Type *lut16,
                             const ICCLutABType *mAB, const uint16_t *grid,
                             const GamutBoundary *boundary, int gamutMode, uint16_t target[3],
                             uint16_t cmyk[4], int pcsFlag, int xyzReading, int *inGamut)
{
    SearchTable t;
    if (lut8 == nullptr && lut16 == nullptr && mAB == nullptr)
        return -1;
    if (grid == nullptr || target == nullptr || cmyk == nullptr)
        return -1;
    if (!pickTable(t, lut16, lut8, mAB, 4, pcsFlag, xyzReading))
        return -1;
    return searchCMY(t, grid, boundary, gamutMode, target, cmyk, inGamut);
}

int icc_FindCMYForLab(const ICCLut8Type *lut8, const ICCLut16Type *lut16,
                      const ICCLutABType *mAB, const uint16_t *grid,
                      const GamutBoundary *boundary, int gamutMode, uint16_t target[3],
                      uint16_t cmyk[4], int pcsFlag, int *inGamut)
{
    return icc_FindCMYForLabReading(lut8, lut16, mAB, grid, boundary, gamutMode, target, cmyk,
                                    pcsFlag, ICC_LUT16_XYZ_LAB_CORNERS, inGamut);
}
