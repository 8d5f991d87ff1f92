// Proofer tables: the 8-bit grid blocks of RGB and CMYK source transforms,
// filled directly from a source and a destination profile.

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "engine/colour/colourenc.h"
#include "engine/colour/curves.h"
#include "engine/colour/huehex.h"
#include "engine/colour/lut.h"
#include "engine/colour/luttables.h"
#include "engine/colour/profilelut.h"
#include "engine/conversions/absadapt.h"
#include "engine/conversions/huehexcreate.h"
#include "engine/conversions/pcsadapt.h"
#include "engine/conversions/profconv.h"
#include "engine/icc/iccnumbers.h"
#include "engine/transform/proofing.h"

namespace {

const uint32_t kSigLab = ICC_SIG('L', 'a', 'b', ' ');
const uint16_t kD50_16[3] = {ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16};

uint16_t roundClamp(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v > 65535.0)
        return 65535;
    return (uint16_t)(v + 0.5);
}

// One side of a proofer: a profile conversion or the default RGB.
struct Side {
    bool useDefault = true;
    ICCProfileConversion conv;
    int channels = 3;
    int pcsIsLab = 0;
    bool version4 = false;
    Side() { memset(&conv, 0, sizeof(conv)); }
};

// Fills a side from a profile; false when the profile gives no conversion.
bool fillSide(ICCProfile *profile, int intent, int toPCS, uint32_t options, Side *side)
{
    if (profile == NULL || profile->header == NULL)
        return false;
    int used = intent;
    if (icc_fillProfileConversion(profile, &used, toPCS, options, &side->conv) != 0)
        return false;
    side->useDefault = false;
    side->channels = icc_GetNumChannels(profile->header->colorSpace);
    side->pcsIsLab = profile->header->pcs == kSigLab;
    side->version4 = profile->header->version >= 0x04000000u;
    return true;
}

// Device to Lab16 for a source side. The input tables are applied unless
// noInputTables (the CMYK builder moves them into the block). A table that
// cannot be evaluated leaves `lab` as it was.
void sourceToLab(const Side &s, const uint16_t *device, uint16_t lab[3], bool noInputTables)
{
    const int useIn = noInputTables ? 0 : 1;
    uint16_t in[4] = {device[0], device[1], device[2], s.channels == 4 ? device[3] : (uint16_t)0};
    if (s.useDefault) {
        uint16_t xyz[3];
        icc_DefaultRGB16ToXYZ16(in, xyz);
        icc_XYZ16ToLab16(xyz, kD50_16, lab);
        return;
    }
    const ICCProfileConversion &c = s.conv;
    if (c.isMatrixTRC) {
        double v[3];
        for (int i = 0; i < 3; i++)
            v[i] = icc_Apply_TRC_AllCurveTypes(in[i], c.trc[i], 0) / 65535.0;
        uint16_t xyz[3];
        for (int r = 0; r < 3; r++)
            xyz[r] = roundClamp((c.matrix[3 * r] * v[0] + c.matrix[3 * r + 1] * v[1] +
                                 c.matrix[3 * r + 2] * v[2]) * 32768.0);
        icc_XYZ16ToLab16(xyz, kD50_16, lab);
    } else if (c.lut8 != NULL) {
        if (s.channels == 4)
            icc_EvalLut8_4to3(c.lut8, in, lab, s.pcsIsLab, useIn);
        else
            icc_EvalLut8_3to3(c.lut8, in, lab, s.pcsIsLab, useIn);
    } else if (c.lut16 != NULL) {
        icc_EvalLut16ToLab16(c.lut16, in, lab, s.channels == 4 ? 4 : 3, s.pcsIsLab, useIn,
                             c.xyzReading);
    } else if (c.lutAToB != NULL && c.lutAToB->inputs == s.channels && c.lutAToB->outputs == 3) {
        icc_EvalLutABToLab16(c.lutAToB, in, lab, s.channels, s.pcsIsLab, useIn);
    }
}

// Lab16 to device values of a destination side, before the table's output
// curves. out receives up to four channels (unused ones 0).
void pcsToDevice(const Side &d, const uint16_t lab[3], uint16_t out[4])
{
    uint16_t xyz[3];
    uint16_t work[16] = {0};
    if (d.useDefault) {
        icc_Lab16ToXYZ16(lab, kD50_16, xyz);
        icc_XYZ16ToDefaultRGB16(xyz, work);
    } else if (d.conv.isMatrixTRC) {
        icc_Lab16ToXYZ16(lab, kD50_16, xyz);
        const float x[3] = {xyz[0] / 32768.0f, xyz[1] / 32768.0f, xyz[2] / 32768.0f};
        for (int r = 0; r < 3; r++) {
            const float *m = d.conv.matrix + 3 * r;
            double v = m[0] * x[0] + m[1] * x[1] + m[2] * x[2];
            v = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
            work[r] = icc_Apply_TRC_AllCurveTypes(roundClamp(v * 65535.0), d.conv.trc[r], 1);
        }
    } else {
        // The colour in the destination's PCS encoding.
        uint16_t pcs[3] = {lab[0], lab[1], lab[2]};
        if (!d.pcsIsLab)
            icc_Lab16ToXYZ16(lab, kD50_16, pcs);
        const int n = d.channels > 16 ? 16 : d.channels;
        if (d.conv.lut8 != NULL && d.conv.lut8->outputs == n)
            icc_EvalLut8_3toN(d.conv.lut8, pcs, work, n, d.pcsIsLab, 0);
        else if (d.conv.lut16 != NULL && d.conv.lut16->outputs == n)
            icc_EvalLut16_3toN(d.conv.lut16, pcs, work, n, d.pcsIsLab, 0);
        else if (d.conv.lutBToA != NULL)
            icc_EvalLutBAFromLab16(d.conv.lutBToA, pcs, work, n, d.pcsIsLab, 0);
    }
    for (int i = 0; i < 4; i++)
        out[i] = work[i];
}

// The destination table's output curves as 256-entry 16-bit tables (four
// channels, identity where the table has none); false when there are none.
bool outputCurves(const Side &d, uint16_t curves[4][256])
{
    for (int c = 0; c < 4; c++)
        for (int i = 0; i < 256; i++)
            curves[c][i] = (uint16_t)(i * 257);
    if (d.useDefault || d.conv.isMatrixTRC || d.channels < 1 || d.channels > 16)
        return false;
    const int n = d.channels;
    uint16_t *all = (uint16_t *)calloc((size_t)n * 256, sizeof(uint16_t));
    if (all == NULL)
        return false;
    bool ok = false;
    if (d.conv.lut8 != NULL) {
        uint8_t *bytes = (uint8_t *)calloc((size_t)n * 256, 1);
        if (bytes != NULL && icc_GetLut8OutputTables(d.conv.lut8, n, bytes) == 0) {
            for (int i = 0; i < n * 256; i++)
                all[i] = (uint16_t)(bytes[i] * 257);
            ok = true;
        }
        free(bytes);
    } else if (d.conv.lut16 != NULL) {
        ok = icc_GetLut16OutputTables(d.conv.lut16, n, all, 256) == 0;
    } else if (d.conv.lutBToA != NULL) {
        ok = icc_GetLutABOutputCurves(d.conv.lutBToA, n, all, 256) == 0;
    }
    if (ok)
        for (int c = 0; c < n && c < 4; c++)
            memcpy(curves[c], all + 256 * c, 256 * sizeof(uint16_t));
    free(all);
    return ok;
}

// The block's byte output tables from the output curves.
void outputTables(const Side &d, const uint16_t curves[4][256], bool fromTable, uint8_t *tables)
{
    for (int c = 0; c < 4; c++)
        for (int i = 0; i < 256; i++) {
            if (!fromTable)
                tables[256 * c + i] = (uint8_t)i;
            else if (d.conv.lut8 != NULL)
                tables[256 * c + i] = (uint8_t)(curves[c][i] / 257);
            else {
                const uint32_t v = curves[c][i];
                tables[256 * c + i] = (uint8_t)((v - (v >> 8)) >> 8);
            }
        }
}

// Pure-K and near-black services of a four-channel destination.
struct Neutrals {
    bool haveRamp = false;
    uint16_t ramp[256];          // L* of K alone, step k
    Side forward;                // the destination's device-to-PCS side
    uint16_t curves[4][256];     // the destination's output curves
    int curveCount = 0;          // 256 when the curves are a table's, else 0
};

uint16_t curveOut(const Neutrals &n, int c, uint16_t v)
{
    return n.curveCount ? icc_Interp1D16(v, n.curves[c], 256, 0) : v;
}
uint16_t curveInverse(const Neutrals &n, int c, uint16_t v)
{
    return n.curveCount ? icc_Interp1D16(v, n.curves[c], 256, 1) : v;
}

void sampleKRamp(Neutrals *n)
{
    uint16_t lab[3] = {0, 0, 0};
    for (int k = 0; k < 256; k++) {
        const uint16_t cmyk[4] = {0, 0, 0, (uint16_t)(k * 257)};
        sourceToLab(n->forward, cmyk, lab, false);
        n->ramp[k] = lab[0];
    }
    n->haveRamp = true;
}

// Pure K of matching L*: the node's device colour (with output curves) back
// to Lab, the nearest K step, C, M, Y at the curves' inverse of 0.
void pureK(const Neutrals &n, uint16_t device[4])
{
    uint16_t withCurves[4];
    for (int c = 0; c < 4; c++)
        withCurves[c] = curveOut(n, c, device[c]);
    uint16_t lab[3] = {0, 0, 0};
    sourceToLab(n.forward, withCurves, lab, false);
    int best = 0;
    int bestDiff = abs((int)n.ramp[0] - (int)lab[0]);
    for (int k = 1; k < 256; k++) {
        const int d = abs((int)n.ramp[k] - (int)lab[0]);
        if (d < bestDiff) {
            bestDiff = d;
            best = k;
        }
    }
    for (int c = 0; c < 3; c++)
        device[c] = curveInverse(n, c, 0);
    device[3] = curveInverse(n, 3, (uint16_t)(best * 257));
}

void nearBlackCleanUp(const Neutrals &n, uint16_t device[4])
{
    if (curveOut(n, 3, device[3]) > 55705 && curveOut(n, 0, device[0]) < 768 &&
        curveOut(n, 1, device[1]) < 768 && curveOut(n, 2, device[2]) < 768)
        for (int c = 0; c < 3; c++)
            device[c] = curveInverse(n, c, 0);
}

// The version 4 perceptual black offset between the two sides: +1 add,
// -1 remove, 0 none.
int versionMix(const Side &s, const Side &d)
{
    if (!icc_IntentUsesV4PerceptualBlack(s.conv.intent) ||
        !icc_IntentUsesV4PerceptualBlack(d.conv.intent))
        return 0;
    const bool s4 = !s.useDefault && s.version4;
    const bool d4 = !d.useDefault && d.version4;
    if (s4 == d4)
        return 0;
    return s4 ? -1 : 1;
}

void applyVersionMix(int mix, uint16_t lab[3])
{
    if (mix == 0)
        return;
    uint16_t xyz[3];
    icc_Lab16ToXYZ16(lab, kD50_16, xyz);
    if (mix > 0)
        icc_XYZ16AddV4PerceptualBlack(xyz, xyz);
    else
        icc_XYZ16RemoveV4PerceptualBlack(xyz, xyz);
    icc_XYZ16ToLab16(xyz, kD50_16, lab);
}

void applyAdaptation(const ICCPCSAdaptation &a, uint16_t lab[3])
{
    uint16_t xyz[3];
    icc_Lab16ToXYZ16(lab, kD50_16, xyz);
    icc_ApplyPCSAdaptation16(&a, xyz, 1);
    icc_XYZ16ToLab16(xyz, kD50_16, lab);
}

uint16_t nodeValue(int i, int n)
{
    return (uint16_t)((65535L * i + (n - 1) / 2) / (n - 1));
}

void writeNode(uint8_t *at, const uint16_t device[4], int channels)
{
    for (int c = 0; c < 4; c++)
        at[c] = c < channels ? (uint8_t)(device[c] >> 8) : 0;
}

} // namespace

int ICC_GetRGBProofer(ICCProfile *source, ICCProfile *dest, int intent, uint32_t options,
                      int gridPoints, uint8_t *grid, uint16_t *inputCurves,
                      uint8_t *outputTablesOut)
{
    if (grid == NULL || inputCurves == NULL || outputTablesOut == NULL || gridPoints < 2 ||
        gridPoints > 256)
        return 0;
    int result = 0;
    Side src, dst;
    if (source != NULL) {
        const bool rgb = source->header != NULL &&
                         source->header->colorSpace == ICC_SIG('R', 'G', 'B', ' ');
        if (!rgb || !fillSide(source, intent, 1, options, &src)) {
            icc_LogPrint(1, "ICC_GetRGBProofer: Could not process source profile -- using ZUDORI.\n");
            src = Side();
            result |= ICC_PROOF_DEFAULT_SOURCE;
        }
    }
    if (dest != NULL) {
        if (!fillSide(dest, intent, 0, options, &dst) || dst.channels < 1 || dst.channels > 4) {
            icc_LogPrint(1, "ICC_GetRGBProofer: Could not process destination profile -- using ZUDORI.\n");
            dst = Side();
            result |= ICC_PROOF_DEFAULT_DEST;
        }
    }

    Neutrals neutrals;
    const bool fourChannels = !dst.useDefault && dst.channels == 4;
    bool wantPureK = (options & ICC_PROOF_PURE_K) && intent != 3 && fourChannels;
    if (wantPureK) {
        if (fillSide(dest, intent, 1, 0, &neutrals.forward))
            sampleKRamp(&neutrals);
        else
            wantPureK = false;
    }

    // Input curves and output tables.
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < 256; i++)
            inputCurves[256 * c + i] = (uint16_t)(i * 257);
    const bool fromTable = outputCurves(dst, neutrals.curves);
    neutrals.curveCount = fromTable ? 256 : 0;
    outputTables(dst, neutrals.curves, fromTable, outputTablesOut);

    const int mix = versionMix(src, dst);
    ICCPCSAdaptation adaptation;
    memset(&adaptation, 0, sizeof(adaptation));
    bool adapt = false;
    if ((options & ICC_PROOF_ABSOLUTE) && intent == 3 && !src.useDefault && !dst.useDefault)
        adapt = icc_GetPCSAdaptation(source, dest, &adaptation,
                                     (options & ICC_PROOF_ADAPT_CHAD) ? 0 : ICC_PCSADAPT_WHITES_ONLY,
                                     3, 3) == 0 &&
                adaptation.valid;
    const bool cmykDest = fourChannels && dest->header->colorSpace == ICC_SIG('C', 'M', 'Y', 'K');

    uint16_t lab[3] = {0, 0, 0};
    const int n = gridPoints;
    for (int b = 0; b < n; b++)
        for (int g = 0; g < n; g++)
            for (int r = 0; r < n; r++) {
                const uint16_t rgb[3] = {nodeValue(r, n), nodeValue(g, n), nodeValue(b, n)};
                sourceToLab(src, rgb, lab, false);
                uint16_t pcs[3] = {lab[0], lab[1], lab[2]};
                if (adapt)
                    applyAdaptation(adaptation, pcs);
                else
                    applyVersionMix(mix, pcs);
                uint16_t device[4];
                pcsToDevice(dst, pcs, device);
                const bool neutral = r == g && g == b;
                if (neutral && wantPureK)
                    pureK(neutrals, device);
                if (neutral && (options & ICC_PROOF_CLEAN_BLACK) && cmykDest)
                    nearBlackCleanUp(neutrals, device);
                writeNode(grid + 4 * ((size_t)r + (size_t)n * (g + (size_t)n * b)), device,
                          dst.useDefault ? 3 : dst.channels);
            }
    return result;
}

int icc_FillRGBGrid3Block(ICCProfile *source, ICCProfile *dest, int intent, uint32_t options,
                          CMMGrid3Block *block)
{
    if (block == NULL)
        return -1;
    return ICC_GetRGBProofer(source, dest, intent, options, CMM_GRID3_NODES, block->grid,
                             &block->inputCurves[0][0], &block->outputTables[0][0]);
}

int icc_GetCMYKProofer(ICCProfile *source, ICCProfile *dest, int intent, uint32_t options,
                       int gridPoints, uint8_t *grid, uint16_t *inputCurves,
                       uint8_t *outputTablesOut)
{
    if (grid == NULL || inputCurves == NULL || outputTablesOut == NULL || gridPoints < 2 ||
        gridPoints > 256 || source == NULL || dest == NULL || source->header == NULL)
        return -1;
    const ICCHeader *h = source->header;
    const uint32_t cls = h->deviceClass;
    if (h->colorSpace != ICC_SIG('C', 'M', 'Y', 'K') ||
        (cls != ICC_SIG('p', 'r', 't', 'r') && cls != ICC_SIG('s', 'p', 'a', 'c') &&
         cls != ICC_SIG('s', 'c', 'n', 'r')) ||
        (h->pcs != ICC_SIG('X', 'Y', 'Z', ' ') && h->pcs != kSigLab))
        return -1;
    Side src, dst;
    if (!fillSide(source, intent, 1, options, &src) || !fillSide(dest, intent, 0, options, &dst) ||
        dst.channels < 1 || dst.channels > 4)
        return -1;

    // The source table's input tables become the block's input curves.
    uint16_t inCurves[4 * 256];
    bool inOk = false;
    if (src.conv.lut8 != NULL) {
        uint8_t bytes[4 * 256];
        if (icc_GetLut8InputTables(src.conv.lut8, 4, bytes) == 0) {
            for (int i = 0; i < 4 * 256; i++)
                inCurves[i] = (uint16_t)(bytes[i] * 257);
            inOk = true;
        }
    } else if (src.conv.lut16 != NULL) {
        inOk = icc_GetLut16InputTables(src.conv.lut16, 4, inCurves, 256) == 0;
    } else if (src.conv.lutAToB != NULL) {
        inOk = icc_GetLutABInputCurves(src.conv.lutAToB, 4, inCurves, 256) == 0;
    }
    if (!inOk)
        return -1;

    ICCPCSAdaptation adaptation;
    memset(&adaptation, 0, sizeof(adaptation));
    bool adapt = false;
    if (intent == 3)
        adapt = icc_GetPCSAdaptation(source, dest, &adaptation, ICC_PCSADAPT_WHITES_ONLY, 3, 3) ==
                    0 &&
                adaptation.valid;

    Neutrals neutrals;
    const bool fourChannels = dst.channels == 4;
    bool wantPureK = false;
    bool haveForward = false;
    if (intent != 3 && (options & (ICC_PROOF_BLACK_SCALE | ICC_PROOF_PURE_K)) && fourChannels) {
        haveForward = fillSide(dest, intent, 1, 0, &neutrals.forward);
        if (haveForward && (options & ICC_PROOF_PURE_K)) {
            sampleKRamp(&neutrals);
            wantPureK = true;
        }
    }
    // A falling first input curve puts the pure-K axis at full C, M, Y.
    const bool fallingInput = inCurves[255] < inCurves[0];
    const int axis = fallingInput ? gridPoints - 1 : 0;

    HueHexagon *hexagon = NULL;
    if (options & ICC_PROOF_HUE_HEXAGON)
        hexagon = icc_CreateHueHexagon(source, dest, intent);
    ICCBlackScale blackScale;
    memset(&blackScale, 0, sizeof(blackScale));
    bool scale = false;
    float amount = 1.0f;
    if ((options & ICC_PROOF_BLACK_SCALE) && intent != 3 && haveForward) {
        scale = icc_GetBlackScale(&blackScale, &src.conv, &dst.conv, &neutrals.forward.conv,
                                  hexagon, (options & ICC_PROOF_BLACK_SCALE_Y) ? 1 : 0,
                                  (options & ICC_PROOF_BLACK_SCALE_FORCE) ? 1 : 0, 0) == 0 &&
                blackScale.valid;
        if (scale)
            amount = icc_ReadCompensationAmount();
    }
    const int mix = versionMix(src, dst);

    memcpy(inputCurves, inCurves, sizeof(inCurves));
    const bool fromTable = outputCurves(dst, neutrals.curves);
    neutrals.curveCount = fromTable ? 256 : 0;
    outputTables(dst, neutrals.curves, fromTable, outputTablesOut);

    uint16_t lab[3] = {0, 0, 0};
    const int n = gridPoints;
    size_t index = 0;
    for (int k = 0; k < n; k++)
        for (int y = 0; y < n; y++)
            for (int m = 0; m < n; m++)
                for (int c = 0; c < n; c++, index++) {
                    const uint16_t cmyk[4] = {nodeValue(c, n), nodeValue(m, n), nodeValue(y, n),
                                              nodeValue(k, n)};
                    sourceToLab(src, cmyk, lab, true);
                    uint16_t pcs[3] = {lab[0], lab[1], lab[2]};
                    if (adapt) {
                        applyAdaptation(adaptation, pcs);
                    } else {
                        if (mix > 0)
                            applyVersionMix(mix, pcs);
                        if (scale)
                            icc_ApplyBlackScale16Amount(&blackScale, amount, pcs, pcs);
                        if (hexagon != NULL) {
                            float f[3] = {pcs[0] / 652.8f, (pcs[1] - 32768) / 256.0f,
                                          (pcs[2] - 32768) / 256.0f};
                            icc_MapLabByHueHexagon(hexagon, f, f, 3.0f, 2.0f);
                            pcs[0] = (uint16_t)fmin(65280.0, fmax(0.0, f[0] * 652.8 + 0.5));
                            pcs[1] = roundClamp((f[1] + 128.0) * 256.0);
                            pcs[2] = roundClamp((f[2] + 128.0) * 256.0);
                        }
                        if (mix < 0)
                            applyVersionMix(mix, pcs);
                    }
                    uint16_t device[4];
                    pcsToDevice(dst, pcs, device);
                    const bool onAxis = c == axis && m == axis && y == axis;
                    if (onAxis && wantPureK)
                        pureK(neutrals, device);
                    if (onAxis && fourChannels)
                        nearBlackCleanUp(neutrals, device);
                    writeNode(grid + 4 * index, device, dst.channels);
                }
    icc_FreeHueHexagon(&hexagon);
    return 0;
}

int icc_FillCMYKGrid4Block(ICCProfile *source, ICCProfile *dest, int intent, uint32_t options,
                           CMMGrid4Block *block)
{
    if (block == NULL)
        return -1;
    return icc_GetCMYKProofer(source, dest, intent, options, CMM_GRID4_NODES, block->grid,
                              &block->inputCurves[0][0], &block->outputTables[0][0]);
}
