// Absolute-intent adaptation records, the black search of device-to-PCS
// tables, and black-point scaling.

#include "engine/conversions/absadapt.h"

#include <locale.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "engine/brain/datapath.h"
#include "engine/brain/fileio.h"
#include "engine/colour/adapt.h"
#include "engine/colour/appearance.h"
#include "engine/colour/colourenc.h"
#include "engine/colour/curves.h"
#include "engine/colour/lut.h"
#include "engine/colour/profilelut.h"
#include "engine/conversions/pcsadapt.h"
#include "engine/icc/iccnumbers.h"
#include "engine/icc/kvttags.h"

namespace {

// Carries PCS colours between two profiles in two separate ways: by relating their media whites
// for intent 3, and by moving the source's black onto the destination's for other intents. For
// whites, each side is reduced to a white and possibly a 3x3 matrix, and the pair found decides
// the record's kind. For blacks, both darkest colours are found from curves or tables, turned into
// one lightness measure and made into a linear scale, which the apply functions run on each
// colour. Both builders fill a local record and copy it out last. A black scale must be built
// before it is applied, and its valid flag is checked then.
const uint32_t kSigRGB = ICC_SIG('R', 'G', 'B', ' ');
const uint32_t kSigWtpt = ICC_SIG('w', 't', 'p', 't');
const uint32_t kSigChad = ICC_SIG('c', 'h', 'a', 'd');
// The major version sits in the top byte of the header's version number, so a plain >= separates
// version 4 and later from version 2.
const uint32_t kVersion4 = 0x04000000u;

const float kD50[3] = {ICC_D50_X, ICC_D50_Y, ICC_D50_Z};
const uint16_t kD50_16[3] = {ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16};

// How one side of an adaptation is carried.
enum SideKind { kSideNone, kSideChad, kSideMatrix };

// The decoded form of a tag and its decoded size, or NULL.
const void *loadForm(ICCProfile *profile, uint32_t sig, uint32_t *size)
{
    int index = ICC_LoadTag(profile, sig);
    if (index < 0 || profile->tagData == NULL || profile->tagData[index] == NULL)
        return NULL;
    // Without a size array the size is reported as 0, which makes the callers' minimum-size checks
    // reject the tag.
    if (size != NULL)
        *size = profile->tagDataSize != NULL ? profile->tagDataSize[index] : 0;
    return profile->tagData[index];
}

// A media white tag: type 'XYZ ', Y > 0, negative X and Z raised to 0.
int readWhiteTag(ICCProfile *profile, uint32_t sig, float white[3])
{
    uint32_t size = 0;
    const ICCXYZType *form = (const ICCXYZType *)loadForm(profile, sig, &size);
    // 20 bytes are the type signature, the reserved word and three 4-byte numbers.
    if (form == NULL || form->sig != ICC_TYPE_XYZ || size < 20)
        return -1;
    float w[3];
    for (int c = 0; c < 3; c++)
        w[c] = icc_S15Fixed16ToFloat(form->xyz[c]);
    if (!(w[1] > 0.0f))
        return -1;
    if (w[0] < 0.0f)
        w[0] = 0.0f;
    if (w[2] < 0.0f)
        w[2] = 0.0f;
    // The caller's white is written only once everything has passed, so a rejected 'kvtw' leaves
    // nothing behind before 'wtpt' is tried.
    memcpy(white, w, sizeof w);
    return 0;
}

// The media white of a profile: 'kvtw' when allowed and usable, else 'wtpt'.
int readMediaWhite(ICCProfile *profile, int useKvtw, float white[3])
{
    if (profile->header == NULL)
        return -1;
    if (useKvtw && readWhiteTag(profile, KVT_TAG_WHITE_POINT, white) == 0)
        return 0;
    return readWhiteTag(profile, kSigWtpt, white);
}

// The white of one side: D50 unless that side is absolute and is a real
// profile (a PDF-based Lab profile stands for D50).
int sideWhite(ICCProfile *profile, int absolute, int useKvtw, float white[3])
{
    if (!absolute || (profile->header == NULL && profile->pdfLab != NULL)) {
        memcpy(white, kD50, sizeof kD50);
        return 0;
    }
    return readMediaWhite(profile, useKvtw, white);
}

// The nine numbers of a 'chad' tag (type 'chad' or 'sf32').
int readChad(ICCProfile *profile, float m[9])
{
    uint32_t size = 0;
    const void *form = loadForm(profile, kSigChad, &size);
    // 8 bytes of signature and reserved word plus nine 4-byte numbers; the size is checked before
    // even the type is read.
    if (form == NULL || size < 8 + 36)
        return -1;
    uint32_t type = *(const uint32_t *)form;
    const int32_t *values;
    if (type == ICC_TYPE_CHAD)
        values = ((const ICCChadType *)form)->matrix;
    else if (type == ICC_TYPE_SF32)
        values = ((const ICCS15Fixed16ArrayType *)form)->values;
    else
        return -1;
    for (int k = 0; k < 9; k++)
        m[k] = icc_S15Fixed16ToFloat(values[k]);
    return 0;
}

// One absolute RGB side: its 'chad' tag, or the adaptation from the white
// of its matrix/TRC conversion to its media white. Sets *kind; -1 when the
// conversion or the adaptation fails, or the 'chad' cannot be inverted.
int sideMatrix(ICCProfile *profile, const float white[3], int invertChad, float m[9],
               SideKind *kind)
{
    *kind = kSideNone;
    // Success with kSideNone is not an error: the caller then carries this side by scale factors
    // taken from its white.
    if (profile->header == NULL || profile->header->colorSpace != kSigRGB)
        return 0;
    if (readChad(profile, m) == 0) {
        // A 'chad' leads from the original white to D50. The source has to go the other way, out
        // of the D50 PCS, so its matrix is inverted here; the destination asks for it as it
        // stands.
        if (invertChad && icc_InvertMatrix3x3(m) != 0)
            return -1;
        *kind = kSideChad;
        return 0;
    }
    int intent = 3;
    int isMatrixTRC = 0;
    float conv[9];
    if (ICC_GetProfileConversion(profile, &intent, 1, 0, &isMatrixTRC, conv, NULL, NULL, NULL,
                                 NULL, NULL, NULL) != 0)
        return -1;
    // A table-based RGB profile has no colorant matrix to take a white from, so it also falls back
    // to scale factors.
    if (!isMatrixTRC)
        return 0;
    // Each row sum is the matrix applied to device white (1, 1, 1). With X colorants of 0.4361,
    // 0.3851 and 0.1431, for example, the white's X is 0.9643.
    const float matrixWhite[3] = {conv[0] + conv[1] + conv[2], conv[3] + conv[4] + conv[5],
                                  conv[6] + conv[7] + conv[8]};
    if (icc_GetAdaptationMatrix(ICC_ADAPT_FAIRCHILD, matrixWhite, white, m) != 0)
        return -1;
    *kind = kSideMatrix;
    return 0;
}

// --- Lab16 helpers --------------------------------------------------------

void labToXYZ16(const uint16_t lab[3], uint16_t xyz[3]) { icc_Lab16ToXYZ16(lab, kD50_16, xyz); }
void xyzToLab16(const uint16_t xyz[3], uint16_t lab[3]) { icc_XYZ16ToLab16(xyz, kD50_16, lab); }

uint16_t roundClamp(double v, double top)
{
    // Written as a negated comparison so that NaN also ends up as 0 instead of reaching the
    // integer cast. The cap is applied before the 0.5 is added, so a top of 65535 gives 65535.5 at
    // most, which still truncates to 65535.
    if (!(v > 0.0))
        return 0;
    if (v > top)
        v = top;
    return (uint16_t)(v + 0.5);
}

// Moves a Lab16 colour by the hue hexagon with exponents 3 and 2.
void hexagonMove(const HueHexagon *hexagon, uint16_t lab[3])
{
    // Lab16 holds 652.8 steps per unit of L* and 256 steps per unit of a* and b* around 32768: L*
    // 50 is 32640 and a* -10 is 30208.
    float f[3] = {(float)(lab[0] / 652.8), (float)((lab[1] - 32768.0) / 256.0),
                  (float)((lab[2] - 32768.0) / 256.0)};
    icc_MapLabByHueHexagon(hexagon, f, f, 3.0f, 2.0f);
    lab[0] = roundClamp((double)f[0] * 652.8, 65280.0);
    lab[1] = roundClamp((double)f[1] * 256.0 + 32768.0, 65535.0);
    lab[2] = roundClamp((double)f[2] * 256.0 + 32768.0, 65535.0);
}

// One device colour of `n` channels through the first of the three tables,
// a lut16 with XYZ output read as xyzReading says.
int evalToLab(const ICCLut8Type *lut8, const ICCLut16Type *lut16, const ICCLutABType *aToB,
              int pcsIsLab, int xyzReading, const uint16_t *device, int n, uint16_t lab[3])
{
    // The tests run in the same order as in tableInputs, so the channel count found there belongs
    // to the table evaluated here.
    if (lut8 != NULL) {
        if (n == 3)
            return icc_EvalLut8_3to3(lut8, device, lab, pcsIsLab, 1);
        if (n == 4)
            return icc_EvalLut8_4to3(lut8, device, lab, pcsIsLab, 1);
        return icc_EvalLut8_Nto3(lut8, device, lab, n, pcsIsLab, 1);
    }
    if (lut16 != NULL)
        return icc_EvalLut16ToLab16(lut16, device, lab, n, pcsIsLab, 1, xyzReading);
    if (aToB != NULL)
        return icc_EvalLutABToLab16(aToB, device, lab, n, pcsIsLab, 1);
    return -1;
}

// Input channels of the first of the three tables.
int tableInputs(const ICCLut8Type *lut8, const ICCLut16Type *lut16, const ICCLutABType *aToB)
{
    if (lut8 != NULL)
        return lut8->inputs;
    if (lut16 != NULL)
        return lut16->inputs;
    return aToB != NULL ? aToB->inputs : 0;
}

// The darker end of a gray curve as Lab16.
int grayCurveBlack(const void *curve, int pcsIsLab, uint16_t lab[3])
{
    uint16_t samples[256];
    if (icc_Get_TRC_AllCurveTypes(curve, samples, 256, 0) != 0)
        return -1;
    // A gray curve may rise or fall, so both ends are compared and the lower one is taken; samples
    // in between are not looked at.
    uint16_t g = samples[0] < samples[255] ? samples[0] : samples[255];
    lab[1] = lab[2] = 32768;
    if (pcsIsLab) {
        // Rescales from a full value of 65535 to the L* full value of 65280: 65535 * 256 / 257 is
        // exactly 65280.
        lab[0] = roundClamp((double)g * 256.0 / 257.0, 65280.0);
    } else {
        // With an XYZ PCS the curve value is a fraction of D50. All three channels scale together,
        // so the colour is neutral and only L* has to be computed.
        const float y = (float)(g / 65535.0);
        const float xyz[3] = {y * kD50[0], y * kD50[1], y * kD50[2]};
        float l[3];
        icc_XYZToLab(xyz, kD50, l);
        lab[0] = roundClamp((double)l[0] * 652.8, 65280.0);
    }
    return 0;
}

// Version handling of a perceptual junction between a version 2 and a
// version 4 side.
enum VersionShift { kShiftNone, kShiftAdd, kShiftRemove };

// Lab16 to float XYZ (D50), without the 16-bit rounding of XYZ16: near
// black one XYZ16 step is worth about ten 16-bit steps of L* or J.
void labToXYZf(const uint16_t lab[3], float xyz[3])
{
    const float l[3] = {(float)(lab[0] / 652.8), (float)((lab[1] - 32768.0) / 256.0),
                        (float)((lab[2] - 32768.0) / 256.0)};
    icc_LabToXYZ(l, kD50, xyz);
}

// The version 4 black offset on float XYZ (through the 16-bit map).
void shiftXYZf(float xyz[3], VersionShift shift)
{
    // Leaving before the 16-bit conversion keeps an unshifted colour at full float precision.
    if (shift == kShiftNone)
        return;
    uint16_t v[3];
    for (int c = 0; c < 3; c++)
        v[c] = roundClamp((double)xyz[c] * 32768.0, 65535.0);
    if (shift == kShiftAdd)
        icc_XYZ16AddV4PerceptualBlack(v, v);
    else
        icc_XYZ16RemoveV4PerceptualBlack(v, v);
    for (int c = 0; c < 3; c++)
        xyz[c] = (float)(v[c] / 32768.0);
}

// Float XYZ (D50) to float Lab with exact cube roots: the engine's table
// of cube roots is off by up to about two 16-bit L* steps near black, which
// the scaled black must not be.
void xyzToLabExact(const float xyz[3], float lab[3])
{
    double f[3];
    for (int c = 0; c < 3; c++) {
        const double t = (double)xyz[c] / (double)kD50[c];
        // Below the threshold the CIE straight line replaces the cube root. At t = 0 it gives
        // 16/116, so that L* comes out as 0.
        f[c] = t > 0.008856 ? cbrt(t) : 7.787 * t + 16.0 / 116.0;
    }
    lab[0] = (float)(116.0 * f[1] - 16.0);
    lab[1] = (float)(500.0 * (f[0] - f[1]));
    lab[2] = (float)(200.0 * (f[1] - f[2]));
}

// The appearance-model correlates of float XYZ, J on the 16-bit scale
// (65280 for J 100), unrounded.
void camJab16f(const float xyz[3], double jab[3])
{
    float f[3];
    icc_XYZToCamJab(xyz, kD50, f);
    jab[0] = (double)f[0] * 652.8;
    // J is used as a black level and as a scaling input, so values below 0 are cut here; the two
    // colour correlates keep their sign and their own scale.
    if (jab[0] < 0.0)
        jab[0] = 0.0;
    jab[1] = f[1];
    jab[2] = f[2];
}

// Turns a black Lab16 into the working quantity: Y (useY), J, or L*
// (sourceOnly), with the version 4 black offset added or removed in XYZ.
// Y stays on the XYZ16 steps the Y-mode application works on; J and L* are
// kept unrounded.
float workingBlack(const uint16_t lab[3], VersionShift shift, int useY, int sourceOnly)
{
    if (useY) {
        uint16_t xyz[3];
        labToXYZ16(lab, xyz);
        if (shift == kShiftAdd)
            icc_XYZ16AddV4PerceptualBlack(xyz, xyz);
        else if (shift == kShiftRemove)
            icc_XYZ16RemoveV4PerceptualBlack(xyz, xyz);
        return (float)xyz[1];
    }
    // With no shift to apply, the stored L* is already the wanted quantity, and skipping the trip
    // through XYZ avoids needless rounding.
    if (sourceOnly && shift == kShiftNone)
        return (float)lab[0];
    float xyz[3];
    labToXYZf(lab, xyz);
    shiftXYZf(xyz, shift);
    if (sourceOnly) {
        float l[3];
        xyzToLabExact(xyz, l);
        return (float)((double)l[0] * 652.8);
    }
    double jab[3];
    camJab16f(xyz, jab);
    // Only J is returned, on the same 65280 scale as L*, so both modes can share the scale formula
    // in icc_GetBlackScale.
    return (float)jab[0];
}

// Runs a PCS black to the destination's device values and back.
int roundTripBlack(const ICCProfileConversion *reverse, const ICCProfileConversion *forward,
                   const uint16_t lab[3], uint16_t result[3])
{
    uint16_t pcs[3];
    // The reverse table is fed in its own PCS encoding, so Lab16 is converted first when it
    // expects XYZ.
    if (reverse->pcsIsLab)
        memcpy(pcs, lab, sizeof pcs);
    else
        labToXYZ16(lab, pcs);
    const int channels = reverse->channels;
    // The channel count comes from the conversion record and must fit the fixed device buffer
    // before any evaluator writes to it.
    if (channels < 1 || channels > ICC_LUT_MAX_INPUTS)
        return -1;
    uint16_t device[ICC_LUT_MAX_INPUTS] = {0};
    int rc;
    if (reverse->lut8 != NULL)
        rc = icc_EvalLut8_3toN(reverse->lut8, pcs, device, channels, reverse->pcsIsLab, 1);
    else if (reverse->lut16 != NULL)
        rc = icc_EvalLut16_3toN(reverse->lut16, pcs, device, channels, reverse->pcsIsLab, 1);
    else if (reverse->lutBToA != NULL)
        rc = icc_EvalLutBAFromLab16(reverse->lutBToA, pcs, device, channels, reverse->pcsIsLab,
                                    1);
    else
        return -1;
    if (rc != 0)
        return rc;
    const int inputs = tableInputs(forward->lut8, forward->lut16, forward->lutAToB);
    // The device values just made can go back only through a table with the same number of inputs;
    // otherwise the trip fails and the caller keeps the black it searched for.
    if (inputs != channels)
        return -1;
    return evalToLab(forward->lut8, forward->lut16, forward->lutAToB, forward->pcsIsLab,
                     forward->xyzReading, device, inputs, result);
}

} // namespace

// --- icc_GetPCSAdaptation -------------------------------------------------

int icc_GetPCSAdaptation(ICCProfile *source, ICCProfile *destination, ICCPCSAdaptation *record,
                         uint32_t options, int sourceIntent, int destinationIntent)
{
    if (destination == NULL || record == NULL || (sourceIntent != 3 && destinationIntent != 3))
        return -1;

    // Zeroed first, so matrix, scale or 'chad' fields that a kind does not use read as 0.
    ICCPCSAdaptation r;
    memset(&r, 0, sizeof r);

    if (source == NULL) {
        float white[3];
        if (destination->header == NULL && destination->pdfLab != NULL)
            memcpy(white, kD50, sizeof white);
        else if (readMediaWhite(destination, (options & ICC_PCSADAPT_DEST_KVTW) != 0, white) != 0)
            return -1;
        for (int c = 0; c < 3; c++) {
            // Maps the destination's media white onto D50. With the 1/32768 folded in, a 16-bit X
            // times its factor is already float XYZ.
            r.scale[c] = kD50[c] / white[c] / 32768.0f;
            r.sourceWhite[c] = kD50[c];
        }
        memcpy(r.destinationWhite, white, sizeof white);
        r.kind = 0;
        r.valid = 1;
        *record = r;
        return 0;
    }

    const bool srcAbs = sourceIntent == 3;
    const bool dstAbs = destinationIntent == 3;
    float sw[3], dw[3];
    if (sideWhite(source, srcAbs, (options & ICC_PCSADAPT_SOURCE_KVTW) != 0, sw) != 0)
        return -1;
    if (sideWhite(destination, dstAbs, (options & ICC_PCSADAPT_DEST_KVTW) != 0, dw) != 0)
        return -1;

    // With ICC_PCSADAPT_WHITES_ONLY both kinds stay kSideNone, which leads to one of the pure
    // scale kinds 0, 4 or 8 below.
    SideKind sk = kSideNone, dk = kSideNone;
    if (!(options & ICC_PCSADAPT_WHITES_ONLY)) {
        if (srcAbs && sideMatrix(source, sw, 1, r.sourceChad, &sk) != 0)
            return -1;
        if (dstAbs && sideMatrix(destination, dw, 0, r.destinationChad, &dk) != 0)
            return -1;
    }

    // The destination side as it is applied: its 'chad' as it stands, the
    // adaptation of a matrix side inverted.
    float dApplied[9];
    // The inversion is done on a copy, so the record's destinationChad keeps the matrix as
    // sideMatrix delivered it. For a matrix side, that one leads towards the media white, while
    // the destination step has to lead back from it.
    memcpy(dApplied, r.destinationChad, sizeof dApplied);
    if (dk == kSideMatrix && icc_InvertMatrix3x3(dApplied) != 0)
        return -1;

    if (srcAbs && dstAbs) {
        if (sk != kSideNone && dk != kSideNone) {
            // Both sides fold into one matrix, so no scale factors are needed.
            icc_MultiplyMatrix3x3(r.matrix, dApplied, r.sourceChad);
            r.kind = 3;
        } else if (sk != kSideNone) {
            memcpy(r.matrix, r.sourceChad, sizeof r.matrix);
            for (int c = 0; c < 3; c++)
                r.scale[c] = kD50[c] / dw[c];
            r.kind = 1;
        } else if (dk != kSideNone) {
            memcpy(r.matrix, dApplied, sizeof r.matrix);
            // The source is scaled first and the destination matrix follows, the reverse of kind
            // 1. The order is told apart by kind alone.
            for (int c = 0; c < 3; c++)
                r.scale[c] = sw[c] / kD50[c];
            r.kind = 2;
        } else {
            for (int c = 0; c < 3; c++)
                r.scale[c] = sw[c] / dw[c] / 32768.0f;
            r.kind = 0;
        }
    } else if (srcAbs) {
        if (sk != kSideNone) {
            memcpy(r.matrix, r.sourceChad, sizeof r.matrix);
            r.kind = 5;
        } else {
            // Only the source is absolute, so relative D50 values are scaled to its media white;
            // the destination stays at D50.
            for (int c = 0; c < 3; c++)
                r.scale[c] = sw[c] / kD50[c] / 32768.0f;
            r.kind = 4;
        }
    } else {
        if (dk != kSideNone) {
            memcpy(r.matrix, dApplied, sizeof r.matrix);
            r.kind = 10;
        } else {
            // The mirror case of kind 4: the source is at D50 and values are divided by the
            // destination's media white.
            for (int c = 0; c < 3; c++)
                r.scale[c] = kD50[c] / dw[c] / 32768.0f;
            r.kind = 8;
        }
    }

    memcpy(r.sourceWhite, sw, sizeof sw);
    memcpy(r.destinationWhite, dw, sizeof dw);
    r.valid = 1;
    *record = r;
    return 0;
}

// --- icc_FindLutBlack -------------------------------------------------------

namespace {

// icc_FindLutBlack with a lut16 with XYZ output read as xyzReading says.
int findLutBlack(const ICCLut16Type *lut16, const ICCLut8Type *lut8, const ICCLutABType *lutAToB,
                 const HueHexagon *hexagon, int pcsIsLab, int xyzReading, uint16_t lab[3],
                 int *kOnly)
{
    if ((lut16 == NULL && lut8 == NULL && lutAToB == NULL) || lab == NULL)
        return -1;
    // Only the first table counts.
    if (lut8 != NULL) {
        // The other tables are dropped so that the input count and every evaluation refer to the
        // same one.
        lut16 = NULL;
        lutAToB = NULL;
    } else if (lut16 != NULL) {
        lutAToB = NULL;
    }
    const int n = tableInputs(lut8, lut16, lutAToB);
    // The search starts at white and takes strictly darker results only. If no colour can be
    // evaluated, or the input count is out of range, white is returned with a result of 0.
    uint16_t best[3] = {65280, 32768, 32768};

    if (n == 3) {
        // Steps of 257 give 256 samples that hit both ends exactly, as 255 * 257 is 65535. An int
        // counter is needed because a 16-bit one would wrap and never end the loop.
        for (int v = 0; v <= 65535; v += 257) {
            const uint16_t dev[3] = {(uint16_t)v, (uint16_t)v, (uint16_t)v};
            uint16_t out[3];
            if (evalToLab(lut8, lut16, lutAToB, pcsIsLab, xyzReading, dev, 3, out) == 0 &&
                out[0] < best[0])
                memcpy(best, out, sizeof best);
        }
    } else if (n == 4) {
        if (kOnly != NULL)
            *kOnly = 1;
        // K stays full while C, M and Y rise together from 0, so plain K is tried first. A tie
        // keeps the earlier, less inked colour.
        for (int v = 0; v <= 65535; v += 257) {
            const uint16_t dev[4] = {(uint16_t)v, (uint16_t)v, (uint16_t)v, 65535};
            uint16_t out[3];
            if (evalToLab(lut8, lut16, lutAToB, pcsIsLab, xyzReading, dev, 4, out) != 0)
                continue;
            // The move comes before the comparison, so the colours are ranked by their L* after
            // the hexagon, and the moved colour is what gets returned.
            if (hexagon != NULL)
                hexagonMove(hexagon, out);
            if (out[0] < best[0]) {
                memcpy(best, out, sizeof best);
                // Any darker colour with some CMY clears the flag: with L* 5000 at v = 0 and 4200
                // at v = 257, *kOnly ends as 0.
                if (v != 0 && kOnly != NULL)
                    *kOnly = 0;
            }
        }
    } else if (n >= 1 && n <= ICC_LUT_MAX_INPUTS) {
        // Bit j of the index switches channel j fully on or off. Six channels give 64 corners, and
        // index 5 sets channels 0 and 2. The work doubles with each channel.
        const uint32_t corners = 1u << n;
        for (uint32_t index = 0; index < corners; index++) {
            uint16_t dev[ICC_LUT_MAX_INPUTS];
            for (int j = 0; j < n; j++)
                dev[j] = (index >> j) & 1u ? 65535 : 0;
            uint16_t out[3];
            if (evalToLab(lut8, lut16, lutAToB, pcsIsLab, xyzReading, dev, n, out) == 0 &&
                out[0] < best[0])
                memcpy(best, out, sizeof best);
        }
    }
    memcpy(lab, best, sizeof best);
    return 0;
}

} // namespace

int icc_FindLutBlack(const ICCLut16Type *lut16, const ICCLut8Type *lut8,
                     const ICCLutABType *lutAToB, const HueHexagon *hexagon, int pcsIsLab,
                     uint16_t lab[3], int *kOnly)
{
    return findLutBlack(lut16, lut8, lutAToB, hexagon, pcsIsLab, ICC_LUT16_XYZ_LAB_CORNERS, lab,
                        kOnly);
}

// --- icc_GetBlackScale ------------------------------------------------------

int icc_GetBlackScale(ICCBlackScale *record, const ICCProfileConversion *sourceForward,
                      const ICCProfileConversion *destinationReverse,
                      const ICCProfileConversion *destinationForward,
                      const HueHexagon *hexagon, int useY, int force, int sourceOnly)
{
    if (record == NULL || sourceForward == NULL || destinationReverse == NULL ||
        destinationForward == NULL)
        return -1;
    // A device link joins device spaces directly and offers no PCS side whose black could be
    // matched.
    if (sourceForward->isDeviceLink || destinationReverse->isDeviceLink)
        return -1;
    if (sourceForward->intent == 3 || destinationReverse->intent == 3)
        return -1;
    if (sourceOnly) {
        useY = 0;
        force = 1;
    }

    // A perceptual or saturation junction between a version 2 and a
    // version 4 side.
    VersionShift srcShift = kShiftNone, dstShift = kShiftNone;
    // Sides of the same version need no shift. A version 2 source into a version 4 destination has
    // the offset added to its black; in the opposite direction it is removed from the
    // destination's black.
    if (icc_IntentUsesV4PerceptualBlack(sourceForward->intent) &&
        icc_IntentUsesV4PerceptualBlack(destinationReverse->intent)) {
        const bool srcV4 = sourceForward->version >= kVersion4;
        const bool dstV4 = destinationReverse->version >= kVersion4;
        if (!srcV4 && dstV4)
            srcShift = kShiftAdd;
        else if (srcV4 && !dstV4)
            dstShift = kShiftRemove;
    }

    // Source black.
    uint16_t lab[3] = {0, 32768, 32768};
    // The starting value of lab, neutral with L* 0, stands for a matrix/TRC source without any
    // search.
    if (sourceForward->isMatrixTRC) {
        // black is L* 0
    } else if (sourceForward->grayTRC != NULL) {
        if (grayCurveBlack(sourceForward->grayTRC, sourceForward->pcsIsLab, lab) != 0)
            return -1;
    } else if (findLutBlack(sourceForward->lut16, sourceForward->lut8, sourceForward->lutAToB,
                            hexagon, sourceForward->pcsIsLab, sourceForward->xyzReading, lab,
                            NULL) != 0) {
        return -1;
    }
    // The shift is applied before the blacks are compared, so s and d are on a common footing.
    const float s = workingBlack(lab, srcShift, useY, sourceOnly);

    // Destination black.
    float d = 0.0f;
    const bool dstMatrix = destinationReverse->isMatrixTRC != 0;
    // In the skipped cases, source-only mode and a matrix/TRC destination, the destination black
    // stays 0.
    if (!sourceOnly && !dstMatrix) {
        uint16_t dlab[3] = {0, 32768, 32768};
        // The curve and its PCS flag must come from the same record, hence the same test for both.
        const void *gray = destinationForward->grayTRC != NULL ? destinationForward->grayTRC
                                                               : destinationReverse->grayTRC;
        if (gray != NULL) {
            const int pcsIsLab = destinationForward->grayTRC != NULL
                                     ? destinationForward->pcsIsLab
                                     : destinationReverse->pcsIsLab;
            if (grayCurveBlack(gray, pcsIsLab, dlab) != 0)
                return -1;
        } else {
            int kOnly = 0;
            if (findLutBlack(destinationForward->lut16, destinationForward->lut8,
                             destinationForward->lutAToB, NULL, destinationForward->pcsIsLab,
                             destinationForward->xyzReading, dlab, &kOnly) != 0)
                return -1;
            uint16_t trip[3];
            // The trip shows which black the destination's own PCS-to-device table really reaches.
            // A failed trip is not an error; the searched black is then used as it is.
            if (roundTripBlack(destinationReverse, destinationForward, dlab, trip) == 0) {
                if (kOnly)
                    trip[0] = (uint16_t)(((uint32_t)dlab[0] + trip[0]) / 2);
                memcpy(dlab, trip, sizeof dlab);
            }
        }
        d = workingBlack(dlab, dstShift, useY, 0);
    }

    // Scale.
    float scale;
    const float white = useY ? 32768.0f : 65280.0f;
    if (force) {
        // Equal blacks leave nothing to scale, and a source black at white would divide by zero.
        if (s == d || s == white)
            return -1;
        scale = useY ? (1.0f - d / 32768.0f) / (1.0f - s / 32768.0f)
                     : (65280.0f - d) / (65280.0f - s);
    } else if (!useY) {
        // Without force, a destination darker than the source is refused, so the range is not
        // stretched downwards; a matrix/TRC destination is exempt.
        if ((d < s && !dstMatrix) || s == d || s >= 65280.0f || d >= 65280.0f)
            return -1;
        scale = (65280.0f - d) / (65280.0f - s);
    } else {
        // Y mode accepts blacks in either direction and refuses only equal ones or a source black
        // at or above white.
        if (s == d || s >= 32768.0f)
            return -1;
        scale = (1.0f - d / 32768.0f) / (1.0f - s / 32768.0f);
    }

    ICCBlackScale r;
    memset(&r, 0, sizeof r);
    r.scale = scale;
    r.sourceBlack = s;
    r.destinationBlack = d;
    // In Y mode these flags are set too but have no effect, because applying a record tests useY
    // first. Source-only records clear both, so they scale L* linearly.
    r.useAppearance = r.blendNearBlack = sourceOnly ? 0 : 1;
    r.useY = useY ? 1 : 0;
    r.sourceOnly = sourceOnly ? 1 : 0;
    r.valid = 1;
    *record = r;
    return 0;
}

// --- Compensation amount and application ----------------------------------

namespace {

// A "C" locale object for reading numbers the same way under every process
// locale; created once, never freed (it lives as long as the process).
locale_t cLocale()
{
    // A function-local static is initialised once even when several threads arrive together. If
    // creation fails, the null result is kept and the reader falls back to 1.0.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return loc;
}

float clampAmount(float a)
{
    // Parsing accepts the word "nan", which would pass both range tests below; it counts as full
    // compensation.
    if (a != a)
        return 1.0f;
    if (a < 0.0f)
        return 0.0f;
    if (a > 1.0f)
        return 1.0f;
    return a;
}

} // namespace

float icc_ReadCompensationAmount(void)
{
    char path[4096];
    if (brain_DataPath(ICC_COMPENSATION_FILE, path, sizeof path) != 0)
        return 1.0f;
    FILE *f = brain_OpenDataFile(path);
    if (f == NULL)
        return 1.0f;
    char text[256];
    // One byte of the buffer is held back for the terminator, which strtof_l needs because the
    // file data has none.
    size_t n = file_Read(f, text, sizeof text - 1);
    file_Close(f);
    text[n] = '\0';
    locale_t loc = cLocale();
    if (loc == (locale_t)0)
        return 1.0f;
    char *end = NULL;
    float value = strtof_l(text, &end, loc);
    // An unmoved end pointer means no number was found. Text after a number is ignored, so "0.5
    // abc" gives 0.5.
    if (end == text)
        return 1.0f;
    return clampAmount(value);
}

int icc_ApplyBlackScale16Amount(const ICCBlackScale *record, float amount, const uint16_t in[3],
                                uint16_t out[3])
{
    if (record == NULL || !record->valid || in == NULL || out == NULL)
        return -1;
    const double a = clampAmount(amount);

    if (record->useY) {
        uint16_t xyz[3];
        labToXYZ16(in, xyz);
        for (int c = 0; c < 3; c++) {
            const double v = xyz[c];
            // Scales each channel's distance from D50, so white stays put and a neutral source
            // black lands on the destination black. With a source black of 0.1 and a destination
            // black of 0 the scale is 1.1111, and Y 0.1 becomes 1 - 1.1111 * 0.9 = 0.
            const double w = (double)kD50[c] - (double)record->scale * ((double)kD50[c] - v / 32768.0);
            double A = w * 32768.0 + 0.5;
            if (!(A > 0.0))
                A = 0.0;
            if (A > 65535.0)
                A = 65535.0;
            // The scaled value is rounded to a whole 16-bit step before it is mixed with the
            // input; the mix itself is then truncated.
            A = trunc(A);
            double result = A * a + v * (1.0 - a);
            if (result > 65535.0)
                result = 65535.0;
            xyz[c] = (uint16_t)result;
        }
        xyzToLab16(xyz, out);
        return 0;
    }

    double x;
    double jab[3] = {0.0, 0.0, 0.0};
    if (record->useAppearance) {
        float xyz[3];
        labToXYZf(in, xyz);
        camJab16f(xyz, jab);
        x = jab[0];
    } else {
        x = in[0];
    }
    const double sb = record->sourceBlack;
    // The source black lands on the destination black and white stays at 65280. With blacks 6528
    // and 3264, an input of 13872 gives 3264 + 7344 * 1.0556 = 11016.
    double y = (x - sb) * (double)record->scale + (double)record->destinationBlack;
    if (y < 0.0)
        y = 0.0;
    if (y > 65280.0)
        y = 65280.0;
    if (record->blendNearBlack) {
        // t is the position between source black (0) and white (1). It is clamped before the cube
        // root, since pow of a negative base with a fractional exponent gives NaN.
        double t = 65280.0 - sb > 0.0 ? (x - sb) / (65280.0 - sb) : 1.0;
        if (t < 0.0)
            t = 0.0;
        if (t > 1.0)
            t = 1.0;
        t = pow(t, 1.0 / 3.0);
        // The scaling counts fully at black and fades out quickly above it. For the input 13872, t
        // is 0.125 and its root 0.5, so 11016 and 13872 blend to 12444.
        y = (1.0 - t) * y + t * x;
        // The amount takes effect here, inside the blend; records without blendNearBlack ignore
        // it. At 0.5 the example ends halfway between 12444 and 13872, at 13158.
        y = y * a + x * (1.0 - a);
        if (y < 0.0)
            y = 0.0;
        if (y > 65280.0)
            y = 65280.0;
    }
    const uint16_t first = (uint16_t)(y + 0.5);
    if (record->useAppearance) {
        // The new J is joined with the colour's original second and third correlates, so just the
        // lightness is changed in the appearance model.
        const float f[3] = {(float)(first / 652.8), (float)jab[1], (float)jab[2]};
        float xyz[3], lab[3];
        icc_CamJabToXYZ(f, kD50, xyz);
        // Rebuilding XYZ from a lowered J can leave small negative values, which are cut to 0
        // before the conversion to Lab.
        for (int c = 0; c < 3; c++)
            if (xyz[c] < 0.0f)
                xyz[c] = 0.0f;
        xyzToLabExact(xyz, lab);
        out[0] = roundClamp((double)lab[0] * 652.8, 65280.0);
        out[1] = roundClamp((double)lab[1] * 256.0 + 32768.0, 65535.0);
        out[2] = roundClamp((double)lab[2] * 256.0 + 32768.0, 65535.0);
    } else {
        // The result is already held in first, so writing it is harmless when in and out are the
        // same buffer; a* and b* pass through unchanged.
        out[0] = first;
        out[1] = in[1];
        out[2] = in[2];
    }
    return 0;
}

int icc_ApplyBlackScale16(const ICCBlackScale *record, const uint16_t in[3], uint16_t out[3])
{
    // Checked here as well, so that a call that must fail does not open the compensation file
    // first.
    if (record == NULL || !record->valid || in == NULL || out == NULL)
        return -1;
    return icc_ApplyBlackScale16Amount(record, icc_ReadCompensationAmount(), in, out);
}
