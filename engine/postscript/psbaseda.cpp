// CIEBasedA arrays of a profile's gray axis.

#include "engine/postscript/psbaseda.h"

#include <stddef.h>
#include <stdint.h>

#include "engine/colour/colourenc.h"
#include "engine/colour/curves.h"
#include "engine/colour/lut.h"
#include "engine/colour/profilelut.h"
#include "engine/conversions/profconv.h"
#include "engine/icc/iccnumbers.h"
#include "engine/icc/tagtypes.h"
#include "engine/postscript/pscsa.h"

namespace {

const uint32_t kSigA2B0 = ICC_SIG('A', '2', 'B', '0');
const uint32_t kSigA2B1 = ICC_SIG('A', '2', 'B', '1');
const uint32_t kSigA2B2 = ICC_SIG('A', '2', 'B', '2');
const uint32_t kSigKTRC = ICC_SIG('k', 'T', 'R', 'C');
const uint32_t kSigLab = ICC_SIG('L', 'a', 'b', ' ');

uint16_t clamp16(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v >= 65535.0)
        return 65535;
    return (uint16_t)v;
}

// The three gray-axis tables: 16-bit Lab, or table bytes for a lut8 source.
struct GrayTables {
    bool eightBit;
    bool grayInput; // DecodeA passes the gray value unchanged
    uint16_t lab16[3][256];
    uint8_t lab8[3][256];
};

void decodeStep(OutSink *sink, const GrayTables &t, int channel)
{
    if (t.eightBit)
        icc_PSWriteBytes(sink, t.lab8[channel], 256);
    else
        icc_PSWriteTable16(sink, t.lab16[channel], 256);
    icc_PSPuts(sink, t.eightBit ? icc_PSCore8A : icc_PSCore16B);
}

void writeArray(OutSink *sink, const GrayTables &t, const float blackPoint[3])
{
    const char *clampL = "   dup 100 gt {pop 100}{dup 0 lt {pop 0} if} ifelse\n";
    const char *lScale = t.eightBit ? " 2.55 div\n" : " 652.8 div\n";
    const char *abScale = t.eightBit ? "" : "256 div ";

    icc_PSPrintf(sink, "[/CIEBasedA <<\n");
    icc_PSPrintf(sink, "%s", t.grayInput ? " /DecodeA {}\n" : " /DecodeA {1 exch sub} bind\n");
    icc_PSPrintf(sink, " /DecodeLMN [\n");

    // X: fx = fy + a*/500.
    icc_PSPrintf(sink, "   {255 mul dup\n(");
    decodeStep(sink, t, 0);
    icc_PSPrintf(sink, "%s%s   16 add 116 div exch\n(", lScale, clampL);
    decodeStep(sink, t, 1);
    icc_PSPrintf(sink,
                  "\n   %s128 sub 500 div add\n   dup 6 29 div ge {dup dup mul mul}\n"
                  "   {4 29 div sub 108 841 div mul} ifelse 0.9642 mul} bind\n",
                  abScale);

    // Y: fy.
    icc_PSPrintf(sink, "   {255 mul\n(");
    decodeStep(sink, t, 0);
    icc_PSPrintf(sink,
                  "%s%s   16 add 116 div dup 6 29 div ge {dup dup mul mul}\n"
                  "   {4 29 div sub 108 841 div mul} ifelse} bind\n",
                  lScale, clampL);

    // Z: fz = fy - b*/200.
    icc_PSPrintf(sink, "   {255 mul dup\n(");
    decodeStep(sink, t, 0);
    icc_PSPrintf(sink, "%s%s   16 add 116 div exch\n(", lScale, clampL);
    decodeStep(sink, t, 2);
    icc_PSPrintf(sink,
                  "\n   %s128 sub 200 div sub\n   dup 6 29 div ge {dup dup mul mul}\n"
                  "   {4 29 div sub 108 841 div mul} ifelse 0.8249 mul} bind\n",
                  abScale);

    icc_PSPrintf(sink, " ]\n");
    icc_PSPrintf(sink,
                  " /WhitePoint [0.9642 1.0000 0.8249]\n /BlackPoint [%6.5f %6.5f %6.5f]\n>>]\n",
                  (double)blackPoint[0], (double)blackPoint[1], (double)blackPoint[2]);
}

// Samples a tone curve into Lab tables: L* follows the curve, a* = b* = 0.
// yScale is the media white's Y for the absolute intent, else 1.
bool sampleToneCurve(const void *curve, int pcsIsLab, bool absolute, double yScale,
                     GrayTables *t)
{
    uint16_t samples[256];
    if (icc_Get_TRC_AllCurveTypes(curve, samples, 256, 0) != 0)
        return false;
    const uint16_t d50[3] = {ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16};
    for (int k = 0; k < 256; k++) {
        uint16_t lab[3];
        if (pcsIsLab) {
            lab[0] = (uint16_t)((double)samples[k] * 256.0 / 257.0 + 0.5);
            lab[1] = lab[2] = 32768;
            if (absolute) {
                uint16_t xyz[3];
                icc_Lab16ToXYZ16(lab, d50, xyz);
                for (int c = 0; c < 3; c++)
                    xyz[c] = clamp16((double)xyz[c] * yScale + 0.5);
                if (xyz[1] > 32768)
                    xyz[1] = 32768;
                icc_XYZ16ToLab16(xyz, d50, lab);
            }
        } else {
            float u = (float)samples[k] / 65535.0f;
            uint16_t xyz[3];
            for (int c = 0; c < 3; c++) {
                double v = (double)(uint16_t)((double)u * d50[c] + 0.5);
                if (absolute)
                    v = (double)(uint16_t)clamp16(v * yScale + 0.5);
                xyz[c] = (uint16_t)v;
            }
            icc_XYZ16ToLab16(xyz, d50, lab);
        }
        for (int c = 0; c < 3; c++)
            t->lab16[c][k] = lab[c];
    }
    return true;
}

} // namespace

int ICC_WriteCIEBasedA(ICCProfile *profile, int intent, OutSink *sink)
{
    if (profile == NULL || sink == NULL)
        return -1;

    float blackPoint[3] = {0.0f, 0.0f, 0.0f};
    float white[3];
    bool haveWhite = false;
    uint32_t sig = kSigA2B0;
    if (intent == 1 || intent == 3)
        sig = kSigA2B1;
    else if (intent == 2)
        sig = kSigA2B2;
    if (intent == 3) {
        haveWhite = icc_PSGetMediaWhite(profile, white) == 0;
        if (haveWhite)
            for (int k = 0; k < 3; k++)
                blackPoint[k] = white[k];
    }

    int index = ICC_LoadTag(profile, sig);
    if (index < 0 && sig != kSigA2B0)
        index = ICC_LoadTag(profile, kSigA2B0);
    if (index < 0)
        index = ICC_LoadTag(profile, kSigKTRC);
    if (index < 0 || profile->tagData == NULL)
        return -1;
    const void *form = profile->tagData[index];
    if (form == NULL)
        return -1;
    const int pcsIsLab = ICC_GetPCS(profile) == kSigLab;

    GrayTables t;
    t.eightBit = false;
    t.grayInput = false;

    const uint32_t type = *(const uint32_t *)form;
    if (type == ICC_TYPE_LUT8) {
        const ICCLut8Type *lut = (const ICCLut8Type *)form;
        if (lut->inputs != 4 || lut->outputs != 3 || !pcsIsLab)
            return -1;
        t.eightBit = true;
        for (int k = 0; k < 256; k++) {
            uint16_t in[4] = {0, 0, 0, (uint16_t)(k * 257)};
            uint16_t lab[3];
            if (icc_EvalLut8_4to3(lut, in, lab, 1, 1) != 0)
                return -1;
            uint8_t bytes[3];
            icc_PSLab16ToTableBytes(lab, bytes);
            for (int c = 0; c < 3; c++)
                t.lab8[c][k] = bytes[c];
        }
    } else if (type == ICC_TYPE_LUT16) {
        const ICCLut16Type *lut = (const ICCLut16Type *)form;
        if ((lut->inputs != 4 && lut->inputs != 1) || lut->outputs != 3)
            return -1;
        t.grayInput = lut->inputs == 1;
        const int xyzReading = icc_GetLut16XYZReading(profile);
        for (int k = 0; k < 256; k++) {
            uint16_t lab[3];
            int rc;
            if (lut->inputs == 4) {
                uint16_t in[4] = {0, 0, 0, (uint16_t)(k * 257)};
                rc = icc_EvalLut16ToLab16(lut, in, lab, 4, pcsIsLab, 1, xyzReading);
            } else {
                uint16_t in[1] = {(uint16_t)(k * 257)};
                rc = icc_EvalLut16DeviceToPCSByCountReading(lut, in, lab, 1, pcsIsLab, 1,
                                                            xyzReading);
            }
            if (rc != 0)
                return -1;
            for (int c = 0; c < 3; c++)
                t.lab16[c][k] = lab[c];
        }
    } else if (type == ICC_TYPE_MAB) {
        const ICCLutABType *lut = (const ICCLutABType *)form;
        if (lut->inputs != 4 || lut->outputs != 3)
            return -1;
        for (int k = 0; k < 256; k++) {
            uint16_t in[4] = {0, 0, 0, (uint16_t)(k * 257)};
            uint16_t lab[3];
            if (icc_EvalLutABToLab16(lut, in, lab, 4, pcsIsLab, 1) != 0)
                return -1;
            for (int c = 0; c < 3; c++)
                t.lab16[c][k] = lab[c];
        }
    } else if (type == ICC_TYPE_CURV || type == ICC_TYPE_PARA) {
        t.grayInput = true;
        // Without a media white the absolute intent cannot scale the curve;
        // it is then written as for the other intents.
        double yScale = haveWhite ? (double)white[1] / 1.0 : 1.0;
        if (!sampleToneCurve(form, pcsIsLab, intent == 3 && haveWhite, yScale, &t))
            return -1;
    } else {
        return -1;
    }

    writeArray(sink, t, blackPoint);
    return 0;
}
