// One colour through a chain of profiles: device values in, device values
// out, 16-bit Lab (version 2) between the profiles. Works on fixed-size
// local colours only; nothing is allocated, nothing in the chain changes.

#include <math.h>
#include <string.h>

#include "engine/colour/adapt.h"
#include "engine/colour/colourenc.h"
#include "engine/colour/curves.h"
#include "engine/colour/huehex.h"
#include "engine/colour/lut.h"
#include "engine/colour/profilelut.h"
#include "engine/conversions/chain.h"
#include "engine/conversions/linkeval.h"
#include "engine/conversions/pcsadapt.h"

namespace {

const uint32_t kSigLink = ICC_SIG('l', 'i', 'n', 'k');
const uint32_t kSigRGB = ICC_SIG('R', 'G', 'B', ' ');
const uint32_t kSigCMYK = ICC_SIG('C', 'M', 'Y', 'K');
const uint32_t kSig5CLR = ICC_SIG('5', 'C', 'L', 'R');
const uint32_t kSig8CLR = ICC_SIG('8', 'C', 'L', 'R');

// The same D50 white in two number forms, one for the 16-bit conversions and one for the float
// steps of the PDF-based Lab. The PCS is under this white, so going to XYZ and back has to use it
// both ways.
const uint16_t kWhite16[3] = {ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16};
const float kWhiteD50[3] = {ICC_D50_X, ICC_D50_Y, ICC_D50_Z};

uint16_t roundU16(double v)
{
    // The limits are tested before the cast, because casting a value outside the 16-bit range is
    // undefined. The first test is written as a negation so that NaN gives 0 too.
    if (!(v > 0.0))
        return 0;
    if (v >= 65535.0)
        return 65535;
    return (uint16_t)(v + 0.5);
}

bool isLink(const ICCColorConversion *c) { return !c->labOnly && c->deviceClass == kSigLink; }

int channelsOf(const ICCColorConversion *c)
{
    // A Lab-only record has three channels whatever its colourSpace holds.
    return c->labOnly ? 3 : icc_GetNumChannels(c->colourSpace);
}

uint32_t versionOf(const ICCColorConversion *c)
{
    // Takes the version from the first conversion present, so a record with only one direction
    // still has an answer.
    if (c->forward.valid)
        return c->forward.version;
    if (c->reverse.valid)
        return c->reverse.version;
    return c->neutral.version;
}

bool inkSpace(const ICCColorConversion *c)
{
    // A true result also means at least four channels, which junction relies on when it writes
    // black to index 3.
    return !c->labOnly &&
           (c->colourSpace == kSigCMYK || (c->colourSpace >= kSig5CLR && c->colourSpace <= kSig8CLR));
}

// PDF-based Lab (under its own white) to D50 Lab16.
void pdfLabToPCS(const ICCPdfLab &form, const uint16_t in[3], uint16_t pcs[3])
{
    // The range limits are encoded 16-bit values: entries 0 and 1 bound a*, entries 2 and 3 bound
    // b*.
    uint16_t a16 = in[1], b16 = in[2];
    if (a16 < form.range[0])
        a16 = form.range[0];
    if (a16 > form.range[1])
        a16 = form.range[1];
    if (b16 < form.range[2])
        b16 = form.range[2];
    if (b16 > form.range[3])
        b16 = form.range[3];
    // Undoes the encoding: 65280 becomes L* 100, and an a* of 33024 becomes (33024 - 32768) / 256
    // = 1.
    float lab[3] = {(float)(in[0] / 652.8), (float)((a16 - 32768.0) / 256.0),
                    (float)((b16 - 32768.0) / 256.0)};
    float xyz[3];
    icc_LabToXYZ(lab, form.white, xyz);
    // The Lab values are relative to the form's own white. Without this adaptation that white
    // would not arrive as the neutral white of the PCS.
    icc_AdaptXYZArrayDefault(form.white, kWhiteD50, xyz, xyz, 1);
    icc_XYZToLab(xyz, kWhiteD50, lab);
    pcs[0] = roundU16(lab[0] * 652.8);
    pcs[1] = roundU16(lab[1] * 256.0 + 32768.0);
    pcs[2] = roundU16(lab[2] * 256.0 + 32768.0);
}

// D50 Lab16 to PDF-based Lab under its own white.
void pcsToPdfLab(const ICCPdfLab &form, const uint16_t pcs[3], uint16_t out[3])
{
    float lab[3] = {(float)(pcs[0] / 652.8), (float)((pcs[1] - 32768.0) / 256.0),
                    (float)((pcs[2] - 32768.0) / 256.0)};
    float xyz[3];
    icc_LabToXYZ(lab, kWhiteD50, xyz);
    icc_AdaptXYZArrayDefault(kWhiteD50, form.white, xyz, xyz, 1);
    icc_XYZToLab(xyz, form.white, lab);
    // L* is held to 0..100 before encoding, because roundU16 alone would let it reach 65535, about
    // L* 100.4.
    if (lab[0] < 0.0f)
        out[0] = 0;
    else if (lab[0] > 100.0f)
        out[0] = 65280;
    else
        out[0] = roundU16(lab[0] * 652.8);
    uint16_t a16 = roundU16(lab[1] * 256.0 + 32768.0);
    uint16_t b16 = roundU16(lab[2] * 256.0 + 32768.0);
    // Clamped after encoding, so the result lies inside the form's range even where the adapted
    // colour does not.
    if (a16 < form.range[0])
        a16 = form.range[0];
    if (a16 > form.range[1])
        a16 = form.range[1];
    if (b16 < form.range[2])
        b16 = form.range[2];
    if (b16 > form.range[3])
        b16 = form.range[3];
    out[1] = a16;
    out[2] = b16;
}

void matrixToPCS(const ICCProfileConversion *conv, const uint16_t in[3], uint16_t pcs[3])
{
    // The curves make the channels linear, with 65535 as 1.0, before the matrix mixes them.
    double v[3];
    for (int c = 0; c < 3; c++)
        v[c] = icc_Apply_TRC_AllCurveTypes(in[c], conv->trc[c], 0) / 65535.0;
    uint16_t xyz[3];
    for (int r = 0; r < 3; r++) {
        const float *m = conv->matrix + r * 3;
        // Each matrix row gives one of X, Y and Z, with 1.0 stored as 32768. Negative sums become
        // 0, and sums of about 2 and more become 65535.
        xyz[r] = roundU16((m[0] * v[0] + m[1] * v[1] + m[2] * v[2]) * 32768.0);
    }
    icc_XYZ16ToLab16(xyz, kWhite16, pcs);
}

// The matrix is applied as it stands, so the conversion must hold the XYZ-to-device direction. The
// values are fitted to 0..1 before the inverse curve lookup. Entries 0 to 3 of out are written,
// the others are left alone.
void pcsToMatrix(const ICCProfileConversion *conv, const uint16_t pcs[3], uint16_t out[16])
{
    uint16_t xyz16[3];
    icc_Lab16ToXYZ16(pcs, kWhite16, xyz16);
    float x[3] = {xyz16[0] / 32768.0f, xyz16[1] / 32768.0f, xyz16[2] / 32768.0f};
    float rgb[3];
    for (int r = 0; r < 3; r++) {
        const float *m = conv->matrix + r * 3;
        rgb[r] = m[0] * x[0] + m[1] * x[1] + m[2] * x[2];
    }
    icc_FitToUnitRange3(rgb);
    for (int c = 0; c < 3; c++)
        out[c] = icc_Apply_TRC_AllCurveTypes(roundU16(rgb[c] * 65535.0), conv->trc[c], 1);
    out[3] = 0;
}

// A device link's A2B0 table on the working colour.
void evalLink(const ICCColorConversion *c, uint16_t work[16], int useIn, int useOut)
{
    // For a link the pcs field holds the output space, so one record gives both channel counts.
    int nIn = icc_GetNumChannels(c->colourSpace);
    int nOut = icc_GetNumChannels(c->pcs);
    if (nIn < 1 || nIn > 16 || nOut < 1 || nOut > 16) {
        iccMulti_LogPrint(1, "Unsupported conversion.\n");
        return;
    }
    const ICCProfileConversion *f = &c->forward;
    uint16_t out[16];
    // The table reads work and writes out, so no output can overwrite an input still to be read.
    // Starting as a copy, out keeps the old value in channels that the table does not set.
    memcpy(out, work, sizeof out);
    // The first table present is used, in the order 8-bit, 16-bit, lutAToB. One, three and four
    // inputs have their own evaluators; other counts take the general one.
    if (f->lut8 != NULL) {
        if (nIn == 1)
            icc_EvalLinkLut8_1in(f->lut8, work, out, nOut, useIn, useOut);
        else if (nIn == 3)
            icc_EvalLinkLut8_3in(f->lut8, work, out, nOut, useIn, useOut);
        else if (nIn == 4)
            icc_EvalLinkLut8_4in(f->lut8, work, out, nOut, useIn, useOut);
        else
            icc_EvalLinkLut8_Nin(f->lut8, work, out, nOut, useIn, useOut, nIn);
    } else if (f->lut16 != NULL) {
        if (nIn == 1)
            icc_EvalLinkLut16_1in(f->lut16, work, out, nOut, useIn, useOut);
        else if (nIn == 3)
            icc_EvalLinkLut16_3in(f->lut16, work, out, nOut, useIn, useOut);
        else if (nIn == 4)
            icc_EvalLinkLut16_4in(f->lut16, work, out, nOut, useIn, useOut);
        else
            icc_EvalLinkLut16_Nin(f->lut16, work, out, nOut, useIn, useOut, nIn);
    } else if (f->lutAToB != NULL) {
        icc_EvalLutAB(f->lutAToB, work, out, nIn, nOut, useIn, useOut);
    } else {
        iccMulti_LogPrint(1, "Unknown state.\n");
    }
    memcpy(work, out, sizeof out);
}

// Solid inks and pure tints of a CMYK colour at a junction with a hexagon.
struct InkClass {
    unsigned solid = 0; // kept solid set: bit 0 cyan, 1 magenta, 2 yellow
    unsigned inUse = 0; // inks in use (same bits)
    // One or two of cyan, magenta and yellow at one common value, without black. A solid meets
    // this too.
    bool pureTint = false;
};

unsigned bitCount(unsigned v)
{
    // Each turn clears the lowest set bit: 6 goes to 4, then to 0, so the count is 2.
    unsigned n = 0;
    for (; v; v &= v - 1)
        n++;
    return n;
}

// z and f are the values of no ink and full ink in the same curve domain as work, so the
// comparisons hold with or without the input curves applied.
InkClass classifyInks(const uint16_t work[16], const uint16_t z[4], const uint16_t f[4],
                      uint32_t hexFlags)
{
    InkClass k;
    // A colour with black ink gets neither class, which leaves the ink purity steps idle.
    if (work[3] != z[3])
        return k;
    bool finished = true, solid = true;
    unsigned inUse = 0, solidInks = 0;
    int common = -1;
    for (int c = 0; c < 3; c++) {
        uint16_t v = work[c];
        // All inks in use must share one value. With z at 0, cyan 30000 and magenta 30000 make a
        // pure tint with inUse 3; cyan 30000 and magenta 20000 end the loop with neither class.
        if (v > z[c]) {
            if (common >= 0 && v != common) {
                finished = false;
                break;
            }
            common = v;
            inUse |= 1u << c;
        }
        if (v == f[c])
            solidInks |= 1u << c;
        else if (v != z[c])
            solid = false;
    }
    k.inUse = inUse;
    if (finished && solid) {
        // Axis bit of each solid set: C, C+M, M, M+Y, Y, C+Y.
        uint32_t axis = 0;
        // Set 0 (no ink) and set 7 (all three) have no axis, so they are not kept as solids.
        switch (solidInks) {
        case 1: axis = CHAIN_GAMUT_FIX_AXIS_C; break;
        case 3: axis = CHAIN_GAMUT_FIX_AXIS_CM; break;
        case 2: axis = CHAIN_GAMUT_FIX_AXIS_M; break;
        case 6: axis = CHAIN_GAMUT_FIX_AXIS_MY; break;
        case 4: axis = CHAIN_GAMUT_FIX_AXIS_Y; break;
        case 5: axis = CHAIN_GAMUT_FIX_AXIS_CY; break;
        default: break;
        }
        // A set axis bit in the hexagon's flags turns the keeping off for that axis. The colour
        // can still count as a pure tint.
        if (axis != 0 && !(hexFlags & axis))
            k.solid = solidInks;
    }
    unsigned used = bitCount(inUse);
    k.pureTint = finished && (used == 1 || used == 2);
    return k;
}

struct Evaluation {
    const ICCMultiConversion *chain;
    int applyInputCurves;
    int applyOutputCurves;
    uint16_t *pcsOut;

    uint16_t inCurve(int k, uint16_t v, int inverse) const
    {
        // A non-zero inverse looks the value up backwards, from curve output to device value.
        return icc_Interp1D16(v, chain->inCurves + (size_t)k * chain->inCurveSize,
                              chain->inCurveSize, inverse);
    }
    uint16_t outCurve(int k, uint16_t v, int inverse) const
    {
        return icc_Interp1D16(v, chain->outCurves + (size_t)k * chain->outCurveSize,
                              chain->outCurveSize, inverse);
    }
    void junction(uint32_t i, uint16_t work[16]) const;
};

// Turns work from device values of profile i into those of profile i+1. The result is built in
// out, and work keeps the source colour until the last statement, because the ink and neutrality
// tests read it.
void Evaluation::junction(uint32_t i, uint16_t work[16]) const
{
    const ICCColorConversion *a = chain->links[i];
    const ICCColorConversion *b = chain->links[i + 1];
    const uint32_t option = chain->options[i];
    const uint32_t last = chain->count - 1;
    const int n = channelsOf(a);
    const int m = channelsOf(b);
    // Values can be in the curve domain only at the ends of the chain. With three profiles, the
    // input curves can be left out at junction 0 and the output curves at junction 1.
    const int useIn = i > 0 || applyInputCurves;
    const int useOut = i + 1 != last || applyOutputCurves;
    // Device values as the caller meant them, before the input curves.
    auto real = [&](int k, uint16_t v) -> uint16_t { return useIn ? v : inCurve(k, v, 1); };

    // Black-only and preserved black need the lightness map, the neutral conversion and an ink
    // channel at index 3.
    const bool blackReady = b->grayMapValid && b->neutral.valid && inkSpace(b);
    const bool preserve = (option & CHAIN_OPT_PRESERVE_BLACK) && blackReady;
    const bool blackOnly = (option & CHAIN_OPT_BLACK_ONLY) && blackReady;
    const bool aRGB = !a->labOnly && a->colourSpace == kSigRGB;
    const bool bRGB = !b->labOnly && b->colourSpace == kSigRGB;
    const int forwardIntent = a->forward.intent;
    const int reverseIntent = b->reverse.intent;
    // Without the option, absolute intents are left out, since there a neutral may have to carry
    // the tint of the media white.
    const bool grayBalance = (option & CHAIN_OPT_GRAY_BALANCE)
                                 ? bRGB
                                 : aRGB && bRGB && forwardIntent != 3 && reverseIntent != 3;

    const HueHexagon *hex = chain->hexagons != NULL ? chain->hexagons[i] : NULL;
    const bool hexPath = hex != NULL && !a->labOnly && a->colourSpace == kSigCMYK && n == 4;
    const uint32_t hexFlags = hex != NULL ? icc_GetHueHexagonFlags(hex) : 0;
    InkClass inks;
    if (hexPath) {
        uint16_t z[4], f[4];
        for (int k = 0; k < 4; k++) {
            // When the input curves are left out, work holds curve outputs, so the reference
            // values go through the same curves.
            z[k] = useIn ? 0 : inCurve(k, 0, 0);
            f[k] = useIn ? 65535 : inCurve(k, 65535, 0);
        }
        inks = classifyInks(work, z, f, hexFlags);
    }

    // Step 1: profile i's device colour to the PCS.
    uint16_t pcs[3] = {0, 0x8000, 0x8000};
    // A source that no branch converts stays at the starting value of pcs, neutral with L* 0.
    bool neutralIn = false;
    if (n == 1) {
        if (a->grayMapValid) {
            pcs[0] = icc_Interp1D16(work[0], a->grayMap, 256, 0);
            pcs[1] = pcs[2] = 0x8000;
            neutralIn = true;
        }
    } else if (n >= 2 && n <= 16) {
        // Black-only output uses nothing but the lightness, so no neutrality test is needed.
        if (blackOnly) {
            neutralIn = true;
        } else if (n == 3 && (preserve || grayBalance)) {
            // Neutrality is exact and judged on real device values, because separate channel
            // curves can make equal values unequal. In Lab, 0x8000 is the encoded zero of a* and
            // b*.
            if (a->labOnly)
                neutralIn = real(1, work[1]) == 0x8000 && real(2, work[2]) == 0x8000;
            else
                neutralIn = real(0, work[0]) == real(1, work[1]) &&
                            real(1, work[1]) == real(2, work[2]);
        } else if (n == 4 && (preserve || grayBalance)) {
            neutralIn = real(0, work[0]) == 0 && real(1, work[1]) == 0 && real(2, work[2]) == 0;
        } else if (n >= 5 && preserve) {
            // From five channels on, every channel but black at index 3 must be empty. Gray
            // balance alone does not ask for this test.
            neutralIn = true;
            for (int k = 0; k < n; k++)
                if (k != 3 && real(k, work[k]) != 0)
                    neutralIn = false;
        }
        if (a->labOnly && n == 3)
            pdfLabToPCS(a->labForm, work, pcs);
        else if (a->forward.isMatrixTRC && n == 3)
            matrixToPCS(&a->forward, work, pcs);
        else if (!icc_evalDeviceToLab16(&a->forward, a->colourSpace, n, work, pcs, useIn))
            iccMulti_LogPrint(1, "Unknown state.\n");
    } else {
        iccMulti_LogPrint(1, "Unsupported conversion.\n");
    }

    // Step 2: the junction.
    if (forwardIntent == 3 || reverseIntent == 3) {
        // The adaptation works on XYZ, hence the round trip. This path skips black scaling, the
        // hexagon and the perceptual black steps.
        uint16_t xyz[3];
        icc_Lab16ToXYZ16(pcs, kWhite16, xyz);
        icc_ApplyPCSAdaptation16(&chain->adaptation[i], xyz, 1);
        icc_XYZ16ToLab16(xyz, kWhite16, pcs);
    } else {
        const bool v4a = versionOf(a) >= 0x04000000u;
        const bool v4b = versionOf(b) >= 0x04000000u;
        // Version 2 and version 4 have different perceptual black points, so a correction is due
        // only where the two sides differ in version.
        const bool perceptual = icc_IntentUsesV4PerceptualBlack(forwardIntent) &&
                                icc_IntentUsesV4PerceptualBlack(reverseIntent) && v4a != v4b;
        // Adding comes before black scaling and the hexagon, removing comes after them. In both
        // directions those steps therefore see the colour with the version 4 black.
        if (perceptual && !v4a) {
            uint16_t xyz[3];
            icc_Lab16ToXYZ16(pcs, kWhite16, xyz);
            icc_XYZ16AddV4PerceptualBlack(xyz, xyz);
            icc_XYZ16ToLab16(xyz, kWhite16, pcs);
        }
        if (chain->bpc[i].valid)
            icc_ApplyBlackScale16Amount(&chain->bpc[i], chain->compensationAmount, pcs, pcs);
        if (hex != NULL) {
            float lab[3] = {(float)(pcs[0] / 652.8), (float)(pcs[1] / 256.0 - 128.0),
                            (float)(pcs[2] / 256.0 - 128.0)};
            icc_MapLabByHueHexagon(hex, lab, lab, 3.0f, 2.0f);
            // L* 100 is 65280, and the 16-bit range goes slightly beyond it, so the mapped
            // lightness is cut there.
            uint16_t l16 = roundU16(lab[0] * 652.8);
            pcs[0] = l16 > 65280 ? 65280 : l16;
            // Mapped a*/b* beyond the 16-bit range are held at its ends.
            pcs[1] = roundU16(lab[1] * 256.0 + 32768.0);
            pcs[2] = roundU16(lab[2] * 256.0 + 32768.0);
        }
        if (perceptual && !v4b) {
            uint16_t xyz[3];
            icc_Lab16ToXYZ16(pcs, kWhite16, xyz);
            icc_XYZ16RemoveV4PerceptualBlack(xyz, xyz);
            icc_XYZ16ToLab16(xyz, kWhite16, pcs);
        }
    }

    // Step 3: the junction's callback; the PCS colour for the caller.
    if (chain->callbacks != NULL && chain->callbacks[i].function != NULL)
        chain->callbacks[i].function(chain->callbacks[i].user, pcs, pcs);
    if (pcsOut != NULL)
        memcpy(pcsOut, pcs, sizeof pcs);

    // Step 4: profile i+1's device colour.
    uint16_t out[16];
    // Channels that a branch below does not write carry the source value on.
    memcpy(out, work, sizeof out);
    if (m > 16) {
        // Nothing is written.
    } else if (blackOnly) {
        for (int k = 0; k < m; k++)
            out[k] = 0;
        // Looks the gray map up backwards: the black amount whose lightness is that of the PCS
        // colour.
        out[3] = icc_Interp1D16(pcs[0], b->grayMap, 256, 1);
        // The caller applies the output curves later, so each value is replaced by the one its
        // curve turns into it. The zeros need this too, as a curve need not map 0 to 0.
        if (!useOut)
            for (int k = 0; k < m; k++)
                out[k] = outCurve(k, out[k], 1);
    } else if (m == 1) {
        if (b->grayMapValid) {
            out[0] = icc_Interp1D16(pcs[0], b->grayMap, 256, 1);
            out[1] = out[2] = out[3] = 0;
        }
    } else if (m >= 2) {
        const ICCProfileConversion *rev = &b->reverse;
        // The preserved-black step reads the result back through the destination profile and needs
        // real device values. The output curves are then applied even if the caller left them out,
        // and undone afterwards.
        const int tablesOut = useOut || (preserve && neutralIn);
        if (b->labOnly && m == 3) {
            pcsToPdfLab(b->labForm, pcs, out);
        } else if (rev->isMatrixTRC && m == 3) {
            pcsToMatrix(rev, pcs, out);
        } else if (rev->lut8 != NULL || rev->lut16 != NULL || rev->lutBToA != NULL) {
            uint16_t in[3] = {pcs[0], pcs[1], pcs[2]};
            if (!rev->pcsIsLab)
                icc_Lab16ToXYZ16(pcs, kWhite16, in);
            if (rev->lut8 != NULL)
                icc_EvalLut8_3toN(rev->lut8, in, out, m, rev->pcsIsLab, tablesOut);
            else if (rev->lut16 != NULL)
                icc_EvalLut16_3toN(rev->lut16, in, out, m, rev->pcsIsLab, tablesOut);
            else
                icc_EvalLutBAFromLab16(rev->lutBToA, in, out, m, rev->pcsIsLab, tablesOut);
        } else {
            iccMulti_LogPrint(1, "Unknown state.\n");
        }
        if (preserve && neutralIn) {
            // The black amount follows the lightness read back from the converted colour, not the
            // one asked for; the two can differ when the PCS colour is out of gamut.
            uint16_t lab[3] = {pcs[0], pcs[1], pcs[2]};
            icc_evalDeviceToLab16(&b->neutral, b->colourSpace, m, out, lab, 1);
            for (int k = 0; k < m; k++)
                out[k] = 0;
            out[3] = icc_Interp1D16(lab[0], b->grayMap, 256, 1);
            if (!useOut)
                for (int k = 0; k < m; k++)
                    out[k] = outCurve(k, out[k], 1);
        } else if (grayBalance && neutralIn) {
            if (out[0] != out[1] || out[1] != out[2]) {
                uint32_t sum = (uint32_t)out[0] + out[1] + out[2];
                // Rounds a third of the sum to the nearest value: 100, 101 and 101 add up to 302,
                // and (604 + 3) / 6 gives 101.
                uint16_t mean = (uint16_t)((2 * sum + 3) / 6);
                out[0] = out[1] = out[2] = mean;
            }
        }
    }

    // Ink purity of solid inks and pure tints.
    if (hexPath && !b->labOnly && b->colourSpace == kSigCMYK && m == 4) {
        if (inks.solid != 0) {
            // Here the solid leaves as full ink with the other channels at no ink, black included,
            // whatever the tables gave.
            if (bitCount(inks.solid) == 1 || !(hexFlags & CHAIN_GAMUT_FIX_SECONDARY_HUES)) {
                for (int k = 0; k < 4; k++) {
                    out[k] = (k < 3 && (inks.solid & (1u << k))) ? 65535 : 0;
                    if (!useOut)
                        out[k] = outCurve(k, out[k], 1);
                }
            } else {
                // A kept set of two inks leaves one over, so p, q and r all receive an index.
                int p = -1, q = -1, r = -1;
                for (int k = 0; k < 3; k++) {
                    if (inks.solid & (1u << k))
                        (p < 0 ? p : q) = k;
                    else
                        r = k;
                }
                uint16_t va = out[p], vb = out[q];
                // The ratio must be formed on real ink amounts, so the values pass the output
                // curves first and go back after scaling.
                if (!useOut) {
                    va = outCurve(p, va, 0);
                    vb = outCurve(q, vb, 0);
                }
                // Keeps the ratio of the converted inks, and with it the hue: 32768 and 16384
                // become 65535 and 32768.
                icc_normalizeInkPair(&va, &vb);
                uint16_t vr = 0;
                if (!useOut) {
                    va = outCurve(p, va, 1);
                    vb = outCurve(q, vb, 1);
                    vr = outCurve(r, 0, 1);
                }
                out[p] = va;
                out[q] = vb;
                out[r] = vr;
            }
        } else if (inks.pureTint) {
            // Inks the source did not use are emptied. Black is among them, as inUse has no bit
            // for it; the inks in use keep their converted amounts.
            for (int k = 0; k < 4; k++)
                if (!(inks.inUse & (1u << k)))
                    out[k] = useOut ? 0 : outCurve(k, 0, 1);
        }
    }
    memcpy(work, out, sizeof out);
}

} // namespace

int icc_evalMultiConversion(const ICCMultiConversion *chain, const uint16_t *src, uint16_t *dst,
                            int applyInputCurves, int applyOutputCurves, uint16_t *pcsOut)
{
    if (chain == NULL || src == NULL || dst == NULL || chain->links == NULL || chain->count == 0)
        return -1;
    // Zero-filled, so entries past the input channels have a defined value.
    uint16_t work[16] = {0};
    int inChannels = icc_GetNumChannels(chain->inSpace);
    if (inChannels > 16)
        inChannels = 16;
    for (int k = 0; k < inChannels; k++)
        work[k] = src[k];

    Evaluation e{chain, applyInputCurves, applyOutputCurves, pcsOut};
    const uint32_t last = chain->count - 1;
    for (uint32_t i = 0; i <= last; i++) {
        const ICCColorConversion *c = chain->links[i];
        if (isLink(c)) {
            int useIn = i > 0 || applyInputCurves;
            int useOut = i != last || applyOutputCurves;
            evalLink(c, work, useIn, useOut);
            continue;
        }
        // A junction needs an ordinary profile after it. A link takes the device values in work
        // straight into its table, and a chain of one ordinary profile just passes its input on.
        if (i == last || isLink(chain->links[i + 1]))
            continue;
        e.junction(i, work);
    }

    int outChannels = icc_GetNumChannels(chain->outSpace);
    if (outChannels > 16)
        outChannels = 16;
    for (int k = 0; k < outChannels; k++)
        dst[k] = work[k];
    return 0;
}

void icc_normalizeInkPair(uint16_t *a, uint16_t *b)
{
    if (a == NULL || b == NULL)
        return;
    uint16_t m = *a > *b ? *a : *b;
    // Two zeros have no ratio and would cause a division by zero, so they stay.
    if (m == 0)
        return;
    float factor = 65535.0f / (float)m;
    float x = *a * factor, y = *b * factor;
    *a = x >= 65535.0f ? 65535 : (uint16_t)(x + 0.5f);
    *b = y >= 65535.0f ? 65535 : (uint16_t)(y + 0.5f);
}
