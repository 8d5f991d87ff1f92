// The gray L* map of a profile.

#include "engine/conversions/graylmap.h"

#include <string.h>

#include "engine/colour/colourenc.h"
#include "engine/colour/curves.h"
#include "engine/colour/lut.h"
#include "engine/colour/profilelut.h"
#include "engine/conversions/profconv.h"
#include "engine/icc/iccnumbers.h"
#include "engine/icc/tagtypes.h"

namespace {

const uint32_t kSigLab = ICC_SIG('L', 'a', 'b', ' ');
const uint16_t kD50_16[3] = {ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16};

uint16_t roundClamp(double v, double top)
{
    if (!(v > 0.0))
        return 0;
    if (v > top)
        v = top;
    return (uint16_t)(v + 0.5);
}

// The device colour of step v: the neutral ramp for three channels, black
// alone (fourth channel) for four and five.
void rampColour(int inputs, uint16_t v, uint16_t device[5])
{
    memset(device, 0, 5 * sizeof(uint16_t));
    if (inputs == 3)
        device[0] = device[1] = device[2] = v;
    else
        device[3] = (uint16_t)(65535 - v);
}

// One step through a table, a lut16 with XYZ output read as xyzReading
// says; 0 or the evaluator's result.
int evalTable(const void *form, int inputs, int pcsIsLab, int xyzReading,
              const uint16_t device[5], uint16_t lab[3])
{
    const uint32_t type = *(const uint32_t *)form;
    if (type == ICC_TYPE_LUT8) {
        const ICCLut8Type *lut = (const ICCLut8Type *)form;
        if (inputs == 3)
            return icc_EvalLut8_3to3(lut, device, lab, pcsIsLab, 1);
        if (inputs == 4)
            return icc_EvalLut8_4to3(lut, device, lab, pcsIsLab, 1);
        return icc_EvalLut8_Nto3(lut, device, lab, inputs, pcsIsLab, 1);
    }
    if (type == ICC_TYPE_LUT16)
        return icc_EvalLut16ToLab16((const ICCLut16Type *)form, device, lab, inputs, pcsIsLab, 1,
                                    xyzReading);
    return icc_EvalLutABToLab16((const ICCLutABType *)form, device, lab, inputs, pcsIsLab, 1);
}

// The map from the table tag; 0, -1 or the evaluator's result.
int mapFromTable(const void *form, int pcsIsLab, int xyzReading, uint16_t *map)
{
    const uint32_t type = form != NULL ? *(const uint32_t *)form : 0;
    int inputs = 0;
    if (type == ICC_TYPE_LUT8 && pcsIsLab)
        inputs = ((const ICCLut8Type *)form)->inputs;
    else if (type == ICC_TYPE_LUT16)
        inputs = ((const ICCLut16Type *)form)->inputs;
    else if (type == ICC_TYPE_MAB)
        inputs = ((const ICCLutABType *)form)->inputs;
    else {
        icc_LogPrint(1, "icc_generateScaledGrayLMap: Could not find LUT information in AToBn.\n");
        return -1;
    }
    if (inputs < 3 || inputs > 5) {
        icc_LogPrint(1, "icc_generateScaledGrayLMap: AToBn is not 3 to 5 component.\n");
        icc_LogPrint(1, "icc_generateScaledGrayLMap: Could not find LUT information in AToBn.\n");
        return -1;
    }
    for (int i = 0; i < 256; i++) {
        uint16_t device[5];
        uint16_t lab[3];
        rampColour(inputs, (uint16_t)(i * 257), device);
        int rc = evalTable(form, inputs, pcsIsLab, xyzReading, device, lab);
        if (rc != 0) {
            icc_LogPrint(1, "icc_generateScaledGrayLMap: Could not process LUT information in "
                            "AToBn.\n");
            return rc;
        }
        map[i] = lab[0];
    }
    return 0;
}

// The map from a matrix/TRC or gray curve conversion; 0 or -1.
int mapFromCurves(ICCProfile *profile, int intent, uint16_t *map)
{
    ICCProfileConversion conv;
    memset(&conv, 0, sizeof conv);
    int localIntent = intent;
    if (icc_fillProfileConversion(profile, &localIntent, 1, 0, &conv) != 0 ||
        (!conv.isMatrixTRC && conv.grayTRC == NULL)) {
        icc_LogPrint(1, "icc_generateScaledGrayLMap: Could not find AToBn.\n");
        return -1;
    }
    const int pcsIsLab = profile->header->pcs == kSigLab;
    for (int i = 0; i < 256; i++) {
        const uint16_t v = (uint16_t)(i * 257);
        uint16_t xyz[3];
        uint16_t lab[3];
        if (conv.isMatrixTRC) {
            double rgb[3];
            for (int c = 0; c < 3; c++)
                rgb[c] = icc_Apply_TRC_AllCurveTypes(v, conv.trc[c], 0) / 65535.0;
            for (int r = 0; r < 3; r++) {
                const double x = (double)conv.matrix[3 * r] * rgb[0] +
                                 (double)conv.matrix[3 * r + 1] * rgb[1] +
                                 (double)conv.matrix[3 * r + 2] * rgb[2];
                xyz[r] = roundClamp(x * 32768.0, 65535.0);
            }
            icc_XYZ16ToLab16(xyz, kD50_16, lab);
            map[i] = lab[0];
        } else {
            const uint16_t g = icc_Apply_TRC_AllCurveTypes(v, conv.grayTRC, 0);
            if (pcsIsLab) {
                map[i] = roundClamp((double)g * 65280.0 / 65535.0, 65280.0);
            } else {
                xyz[0] = xyz[2] = 0;
                xyz[1] = roundClamp((double)g * 32768.0 / 65535.0, 65535.0);
                icc_XYZ16ToLab16(xyz, kD50_16, lab);
                map[i] = lab[0];
            }
        }
    }
    return 0;
}

} // namespace

int icc_generateScaledGrayLMap(ICCProfile *profile, int intent, int scaled, uint16_t *map,
                               int count)
{
    if (profile == NULL || profile->header == NULL || map == NULL || count != ICC_GRAY_LMAP_SIZE)
        return -1;

    uint32_t tag;
    if (scaled || (intent != 1 && intent != 2 && intent != 3))
        tag = ICC_SIG('A', '2', 'B', '0');
    else if (intent == 2)
        tag = ICC_SIG('A', '2', 'B', '2');
    else
        tag = ICC_SIG('A', '2', 'B', '1');

    uint16_t work[ICC_GRAY_LMAP_SIZE];
    int rc;
    const int index = ICC_LoadTag(profile, tag);
    if (index >= 0) {
        const void *form = profile->tagData != NULL ? profile->tagData[index] : NULL;
        rc = mapFromTable(form, profile->header->pcs == kSigLab,
                          icc_GetLut16XYZReading(profile), work);
    } else {
        rc = mapFromCurves(profile, intent, work);
    }
    if (rc != 0)
        return rc;

    if (scaled) {
        uint16_t lo = work[0], hi = work[0];
        for (int i = 1; i < ICC_GRAY_LMAP_SIZE; i++) {
            if (work[i] < lo)
                lo = work[i];
            if (work[i] > hi)
                hi = work[i];
        }
        if (!(lo == 0 && hi == 65280) && lo != hi) {
            const double range = (double)(hi - lo);
            for (int i = 0; i < ICC_GRAY_LMAP_SIZE; i++)
                work[i] = (uint16_t)(0.5 + 65280.0 * (double)(work[i] - lo) / range);
        }
    }
    memcpy(map, work, sizeof work);
    return 0;
}
