#include "engine/conversions/huehexcreate.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "engine/colour/appearance.h"
#include "engine/colour/colourenc.h"
#include "engine/colour/lut.h"
#include "engine/colour/profilelut.h"
#include "engine/conversions/profconv.h"
#include "engine/icc/iccnumbers.h"
#include "engine/icc/tagtypes.h"

namespace {

const uint32_t kSigCMYK = ICC_SIG('C', 'M', 'Y', 'K');
const uint32_t kSigWtpt = ICC_SIG('w', 't', 'p', 't');

const float kD50[3] = {ICC_D50_X, ICC_D50_Y, ICC_D50_Z};
const uint16_t kD50_16[3] = {ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16};

// The white of the appearance model in the secondary hue search.
const float kCamWhite[3] = {0.955478f, 1.0f, 0.785478f};

// Ink mixes of the corners, in corner order (C, M, Y, K).
const float kCornerInks[ICC_HUEHEX_CORNERS][4] = {
    {1, 0, 0, 0}, // cyan
    {1, 1, 0, 0}, // blue
    {0, 1, 0, 0}, // magenta
    {0, 1, 1, 0}, // red
    {0, 0, 1, 0}, // yellow
    {1, 0, 1, 0}, // green
    {0, 0, 0, 0}, // paper
    {1, 1, 1, 1}, // all inks
};

bool isCMYK(ICCProfile *profile)
{
    return profile != NULL && profile->header != NULL && ICC_GetColorSpace(profile) == kSigCMYK;
}

// The media white for absolute evaluation; false when the profile has no
// 'wtpt' tag decoded as an 'XYZ ' form.
bool mediaWhite(ICCProfile *profile, float white[3])
{
    int index = ICC_LoadTag(profile, kSigWtpt);
    if (index < 0 || profile->tagData == NULL)
        return false;
    const ICCXYZType *xyz = (const ICCXYZType *)profile->tagData[index];
    uint32_t size = profile->tagDataSize != NULL ? profile->tagDataSize[index] : 0;
    if (xyz == NULL || size < 8 + 12 || xyz->sig != ICC_TYPE_XYZ)
        return false;
    for (int c = 0; c < 3; c++) {
        float v = icc_S15Fixed16ToFloat(xyz->xyz[c]);
        white[c] = v < 0.0f ? 0.0f : v;
    }
    return true;
}

HueHexagon *newHexagon(const float source[ICC_HUEHEX_CORNERS][3],
                       const float destination[ICC_HUEHEX_CORNERS][3], uint32_t flags)
{
    if (icc_CheckHueHexagon(source) != 0 || icc_CheckHueHexagon(destination) != 0)
        return NULL;
    HueHexagon *hexagon = (HueHexagon *)malloc(sizeof(HueHexagon));
    if (hexagon == NULL)
        return NULL;
    memcpy(hexagon->source, source, sizeof(hexagon->source));
    memcpy(hexagon->destination, destination, sizeof(hexagon->destination));
    hexagon->flags = flags;
    return hexagon;
}

// Corners of both profiles; false when either is not CMYK or a corner
// cannot be evaluated.
bool bothCorners(ICCProfile *source, ICCProfile *destination, int intent,
                 float sourceCorners[ICC_HUEHEX_CORNERS][3],
                 float destinationCorners[ICC_HUEHEX_CORNERS][3])
{
    if (!isCMYK(source) || !isCMYK(destination))
        return false;
    if (icc_GetHueHexagonCorners(source, intent, sourceCorners) != 0)
        return false;
    if (icc_GetHueHexagonCorners(destination, intent, destinationCorners) != 0)
        return false;
    return true;
}

} // namespace

int icc_DeviceToXYZ(ICCProfile *profile, const float device[4], int intent, float xyz[3])
{
    if (profile == NULL || device == NULL || xyz == NULL)
        return -1;
    bool absolute = intent == 3;
    float white[3] = {kD50[0], kD50[1], kD50[2]};
    if (absolute && !mediaWhite(profile, white))
        absolute = false;

    int usedIntent = intent;
    int isMatrixTRC = 0;
    int pcsIsLab = 0;
    const ICCLut8Type *lut8 = NULL;
    const ICCLut16Type *lut16 = NULL;
    const ICCLutABType *lutAToB = NULL;
    const ICCLutABType *lutBToA = NULL;
    if (ICC_GetProfileConversion(profile, &usedIntent, 1, 0, &isMatrixTRC, NULL, NULL, &pcsIsLab,
                                 &lut8, &lut16, &lutAToB, &lutBToA) != 0)
        return -1;

    uint16_t in[4];
    for (int c = 0; c < 4; c++) {
        float v = device[c];
        if (!(v >= 0.0f)) // NaN counts as 0
            v = 0.0f;
        if (v > 1.0f)
            v = 1.0f;
        in[c] = (uint16_t)floorf(v * 65535.0f + 0.5f);
    }

    // A table that cannot be evaluated leaves the PCS white.
    uint16_t lab[3] = {65280, 32768, 32768};
    int status;
    if (lut8 != NULL)
        status = icc_EvalLut8_4to3(lut8, in, lab, pcsIsLab, 1);
    else if (lut16 != NULL)
        status = icc_EvalLut16ToLab16(lut16, in, lab, 4, pcsIsLab, 1,
                                      icc_GetLut16XYZReading(profile));
    else if (lutAToB != NULL)
        status = icc_EvalLutABToLab16(lutAToB, in, lab, 4, pcsIsLab, 1);
    else
        return -3;

    uint16_t xyz16[3];
    icc_Lab16ToXYZ16(lab, kD50_16, xyz16);
    for (int c = 0; c < 3; c++)
        xyz[c] = (float)xyz16[c] / 32768.0f;
    if (status != 0)
        return status;
    if (absolute)
        for (int c = 0; c < 3; c++)
            xyz[c] = xyz[c] * (white[c] / kD50[c]);
    return 0;
}

int icc_GetHueHexagonCorners(ICCProfile *profile, int intent,
                             float corners[ICC_HUEHEX_CORNERS][3])
{
    if (corners == NULL)
        return -1;
    int result = 0;
    for (int k = 0; k < ICC_HUEHEX_CORNERS; k++) {
        float xyz[3] = {kD50[0], kD50[1], kD50[2]};
        int status = icc_DeviceToXYZ(profile, kCornerInks[k], intent, xyz);
        if (status != 0) {
            xyz[0] = kD50[0];
            xyz[1] = kD50[1];
            xyz[2] = kD50[2];
            if (result == 0)
                result = status;
        }
        icc_XYZToLab(xyz, kD50, corners[k]);
    }
    return result;
}

void icc_MatchSecondaryHue(ICCProfile *profile, int intent, int inkI, int inkJ,
                           const float target[3], float out[3])
{
    if (target == NULL || out == NULL || inkI < 0 || inkI > 3 || inkJ < 0 || inkJ > 3)
        return;
    float targetXYZ[3], targetJab[3];
    icc_LabToXYZ(target, kD50, targetXYZ);
    icc_XYZToCamJab(targetXYZ, kCamWhite, targetJab);

    float best = 1e9f;
    float chosen[4] = {0, 0, 0, 0};
    chosen[inkI] = 1.0f;
    chosen[inkJ] = 1.0f;

    // First edge: ink i full, ink j falling; second edge the other way round.
    for (int edge = 0; edge < 2; edge++) {
        int full = edge == 0 ? inkI : inkJ;
        int varied = edge == 0 ? inkJ : inkI;
        for (int k = 255; k >= 0; k--) {
            float device[4] = {0, 0, 0, 0};
            device[full] = 1.0f;
            device[varied] = (float)k / 255.0f;
            float xyz[3];
            if (icc_DeviceToXYZ(profile, device, intent, xyz) != 0)
                continue;
            float jab[3];
            icc_XYZToCamJab(xyz, kCamWhite, jab);
            float da = targetJab[1] - jab[1];
            float db = targetJab[2] - jab[2];
            float d = da * da + db * db;
            if (d < best) {
                best = d;
                memcpy(chosen, device, sizeof(chosen));
            }
        }
    }

    float xyz[3] = {kD50[0], kD50[1], kD50[2]};
    if (icc_DeviceToXYZ(profile, chosen, intent, xyz) != 0) {
        xyz[0] = kD50[0];
        xyz[1] = kD50[1];
        xyz[2] = kD50[2];
    }
    icc_XYZToLab(xyz, kD50, out);
}

void icc_MatchHexagonSecondaries(ICCProfile *destination, int intent,
                                 const float sourceCorners[ICC_HUEHEX_CORNERS][3],
                                 float destinationCorners[ICC_HUEHEX_CORNERS][3])
{
    if (sourceCorners == NULL || destinationCorners == NULL)
        return;
    // Blue: magenta held, cyan varied; green: yellow held, cyan varied;
    // red: yellow held, magenta varied.
    icc_MatchSecondaryHue(destination, intent, 1, 0, sourceCorners[ICC_HUEHEX_BLUE],
                          destinationCorners[ICC_HUEHEX_BLUE]);
    icc_MatchSecondaryHue(destination, intent, 2, 0, sourceCorners[ICC_HUEHEX_GREEN],
                          destinationCorners[ICC_HUEHEX_GREEN]);
    icc_MatchSecondaryHue(destination, intent, 2, 1, sourceCorners[ICC_HUEHEX_RED],
                          destinationCorners[ICC_HUEHEX_RED]);
}

HueHexagon *icc_CreateHueHexagon(ICCProfile *source, ICCProfile *destination, int intent)
{
    float src[ICC_HUEHEX_CORNERS][3], dst[ICC_HUEHEX_CORNERS][3];
    if (!bothCorners(source, destination, intent, src, dst))
        return NULL;
    memcpy(dst[ICC_HUEHEX_BLUE], src[ICC_HUEHEX_BLUE], sizeof(dst[0]));
    return newHexagon(src, dst, 0u);
}

HueHexagon *icc_CreateHueHexagonMatched(ICCProfile *source, ICCProfile *destination,
                                        int intent)
{
    float src[ICC_HUEHEX_CORNERS][3], dst[ICC_HUEHEX_CORNERS][3];
    if (!bothCorners(source, destination, intent, src, dst))
        return NULL;
    icc_MatchHexagonSecondaries(destination, intent, src, dst);
    return newHexagon(src, dst, ICC_HUEHEX_SECONDARY_HUES);
}

HueHexagon *icc_CreateHueHexagonEx(ICCProfile *source, ICCProfile *destination, int intent,
                                   uint32_t flags)
{
    if (flags & ICC_HUEHEX_SECONDARY_HUES)
        return icc_CreateHueHexagonMatched(source, destination, intent);
    float src[ICC_HUEHEX_CORNERS][3], dst[ICC_HUEHEX_CORNERS][3];
    if (!bothCorners(source, destination, intent, src, dst))
        return NULL;
    for (int k = 0; k < 6; k++)
        if (flags & (1u << k))
            memcpy(dst[k], src[k], sizeof(dst[0]));
    return newHexagon(src, dst, flags);
}
