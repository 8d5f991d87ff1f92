// 8-bit transforms from a source and a destination profile.

#include "engine/transform/transformbuild.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "engine/colour/adapt.h"
#include "engine/colour/colourenc.h"
#include "engine/colour/curves.h"
#include "engine/colour/lut.h"
#include "engine/colour/luttables.h"
#include "engine/colour/profilelut.h"
#include "engine/conversions/absadapt.h"
#include "engine/conversions/graylmap.h"
#include "engine/conversions/pcsadapt.h"
#include "engine/conversions/profconv.h"
#include "engine/icc/iccnumbers.h"
#include "engine/icc/tagtypes.h"
#include "engine/transform/chaintables.h"
#include "engine/transform/proofing.h"
#include "engine/transform/simd.h"

namespace {

const uint32_t kSigRGB = ICC_SIG('R', 'G', 'B', ' ');
const uint32_t kSigCMYK = ICC_SIG('C', 'M', 'Y', 'K');
const uint32_t kSigLab = ICC_SIG('L', 'a', 'b', ' ');
const uint32_t kSigGray = ICC_SIG('G', 'R', 'A', 'Y');
const uint32_t kSigLink = ICC_SIG('l', 'i', 'n', 'k');
const uint32_t kSigKTRC = ICC_SIG('k', 'T', 'R', 'C');
const uint32_t kSigWtpt = ICC_SIG('w', 't', 'p', 't');

const float kD50[3] = {ICC_D50_X, ICC_D50_Y, ICC_D50_Z};
const uint16_t kD50_16[3] = {ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16};

// Option word of the destination's PCS-to-device conversion: clipped grid
// nodes are extrapolated, white ones included.
const uint32_t kReverseOptions = ICC_CONV_EXTRAPOLATE | ICC_CONV_EXTRAPOLATE_WHITE;

// The test is written as a negation so that a NaN also ends up as 0. Values from 65535 up are cut
// before the cast, and the rest round to nearest, so 65534.7 gives 65535 without overflowing.
inline uint16_t clamp16(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 65535.0) return 65535;
    return (uint16_t)(v + 0.5);
}

// Such a pseudo-profile has no header and therefore no tags; its white and its a* and b* ranges
// come from pdfLab instead.
bool isPdfLab(const ICCProfile *p) { return p->header == NULL && p->pdfLab != NULL; }

bool isColourSpace(uint32_t s) { return s == kSigRGB || s == kSigCMYK || s == kSigLab; }

// ---------------------------------------------------------------------------
// Tags

const void *loadForm(ICCProfile *profile, uint32_t sig, uint32_t *size) {
    // The tag is loaded before tagData is read, as the index comes from that call. The returned
    // pointer stays the profile's property. When the profile keeps no sizes the size is reported
    // as 0, which makes the callers' minimum-size tests refuse the tag.
    if (profile->header == NULL) return NULL;
    int index = ICC_LoadTag(profile, sig);
    if (index < 0 || profile->tagData == NULL || profile->tagData[index] == NULL) return NULL;
    *size = profile->tagDataSize != NULL ? profile->tagDataSize[index] : 0;
    return profile->tagData[index];
}

// The 'kTRC' of a profile when it is a 'curv' or 'para' its size can hold.
const void *grayCurve(ICCProfile *profile) {
    uint32_t size = 0;
    const void *form = loadForm(profile, kSigKTRC, &size);
    if (form == NULL || size < 12) return NULL;
    const uint32_t type = *(const uint32_t *)form;
    // A 'curv' takes 12 bytes and two per entry, so 256 entries need 524. The sum is done in 64
    // bits because a count of 0x80000000 would wrap to 0 in 32 bits and pass the test.
    if (type == ICC_TYPE_CURV)
        return (uint64_t)((const ICCCurveType *)form)->count * 2 + 12 <= size ? form : NULL;
    if (type == ICC_TYPE_PARA) {
        // A needed size of 0 is taken as a form that cannot be measured, and the curve is refused.
        uint32_t need = icc_GetSize_ParametricCurveType(form, 1);
        return need != 0 && need <= size ? form : NULL;
    }
    return NULL;
}

// The 'wtpt' of a profile as floats; false when absent or not 'XYZ '.
bool readWhite(ICCProfile *profile, float white[3]) {
    uint32_t size = 0;
    const ICCXYZType *form = (const ICCXYZType *)loadForm(profile, kSigWtpt, &size);
    // Twenty bytes are eight of type header and three 4-byte numbers. On a false return white is
    // left untouched.
    if (form == NULL || form->sig != ICC_TYPE_XYZ || size < 20) return false;
    for (int c = 0; c < 3; ++c) white[c] = icc_S15Fixed16ToFloat(form->xyz[c]);
    return true;
}

// ---------------------------------------------------------------------------
// Profile conversions

struct Conversion {
    int intent = 0;
    int isMatrix = 0;
    float matrix[9] = {};
    const void *trc[3] = {};
    int pcsIsLab = 0;
    const ICCLut8Type *lut8 = NULL;
    const ICCLut16Type *lut16 = NULL;
    const ICCLutABType *aToB = NULL;
    const ICCLutABType *bToA = NULL;
    uint32_t space = 0; // the profile's colour space
    int channels = 0;
    int xyzReading = 0; // how a lut16 with XYZ output is read (icc_GetLut16XYZReading)
};

bool getConversion(ICCProfile *profile, int intent, int toPCS, uint32_t options, Conversion *c) {
    // The intent is passed on by address, so the conversion keeps its own copy and the lookup may
    // change it without touching the caller's value. toPCS is 1 for a source and 0 for a
    // destination.
    c->intent = intent;
    if (ICC_GetProfileConversion(profile, &c->intent, toPCS, options, &c->isMatrix, c->matrix,
                                 c->trc, &c->pcsIsLab, &c->lut8, &c->lut16, &c->aToB,
                                 &c->bToA) != 0)
        return false;
    c->space = ICC_GetColorSpace(profile);
    c->channels = icc_GetProfileNumChannels(profile);
    c->xyzReading = icc_GetLut16XYZReading(profile);
    return c->channels >= 1;
}

// Device values (16-bit) to Lab16 through a device-to-PCS conversion with
// its input curves. false when the conversion has nothing to evaluate.
bool deviceToLab16(const Conversion &c, const uint16_t *device, uint16_t lab[3]) {
    // The fourth device value is read only for four-channel conversions. Every other count goes
    // through the three-channel evaluators, so callers have to supply at least three values.
    uint16_t in[4] = {device[0], device[1], device[2], c.channels == 4 ? device[3] : (uint16_t)0};
    if (c.isMatrix) {
        double v[3];
        // The tone curves give 16-bit linear values, brought to 0..1 here. The matrix then yields
        // XYZ with 1.0 meaning 1.0, and the factor 32768 below turns it into the 16-bit encoding
        // the Lab conversion takes.
        for (int i = 0; i < 3; ++i) v[i] = icc_Apply_TRC_AllCurveTypes(in[i], c.trc[i], 0) / 65535.0;
        uint16_t xyz[3];
        for (int r = 0; r < 3; ++r)
            xyz[r] = clamp16((c.matrix[3 * r] * v[0] + c.matrix[3 * r + 1] * v[1] +
                              c.matrix[3 * r + 2] * v[2]) *
                             32768.0);
        icc_XYZ16ToLab16(xyz, kD50_16, lab);
        return true;
    }
    if (c.lut8 != NULL)
        return (c.channels == 4 ? icc_EvalLut8_4to3(c.lut8, in, lab, c.pcsIsLab, 1)
                                : icc_EvalLut8_3to3(c.lut8, in, lab, c.pcsIsLab, 1)) == 0;
    if (c.lut16 != NULL)
        return (c.channels == 4
                    ? icc_EvalLut16ToLab16(c.lut16, in, lab, 4, c.pcsIsLab, 1, c.xyzReading)
                    : icc_EvalLut16DeviceToPCSReading(c.lut16, in, lab, c.space, c.pcsIsLab, 1,
                                                      c.xyzReading)) == 0;
    if (c.aToB != NULL) return icc_EvalLutABToLab16(c.aToB, in, lab, c.channels, c.pcsIsLab, 1) == 0;
    return false;
}

// Float XYZ (D50 relative) to destination device values (16-bit, up to
// four kept) through a PCS-to-device conversion. A matrix destination goes
// through its matrix and inverse tone curves; a table destination through
// its lut8, lut16 or 'mBA ' table, with its output curves when
// withOutputCurves (a lut8 or lut16 without them: the caller's block holds
// them instead). false when there is nothing to evaluate.
bool xyzToDevice(const Conversion &d, const float xyz[3], bool withOutputCurves, uint16_t out[4]) {
    // The tables may write up to 16 channels, so they write into this larger buffer and only the
    // first four are handed out. Channels nobody writes stay 0.
    uint16_t work[16] = {0};
    const int n = d.channels > 16 ? 16 : d.channels;
    bool ok;
    if (d.isMatrix) {
        float rgb[3];
        for (int r = 0; r < 3; ++r)
            rgb[r] = d.matrix[3 * r] * xyz[0] + d.matrix[3 * r + 1] * xyz[1] + d.matrix[3 * r + 2] * xyz[2];
        // The values must lie in 0..1 before the cast below, since converting a float outside the
        // range of uint16_t is undefined. After fitting, 0.5 becomes 32768 and 1.0 becomes 65535.
        icc_FitToUnitRange3(rgb);
        for (int r = 0; r < 3; ++r)
            work[r] = icc_Apply_TRC_AllCurveTypes((uint16_t)(rgb[r] * 65535.0f + 0.5f), d.trc[r], 1);
        ok = true;
    } else {
        uint16_t pcs[3];
        for (int k = 0; k < 3; ++k) pcs[k] = clamp16(32768.0 * xyz[k]);
        // The conversion runs in place, with pcs as both input and output. The tables then receive
        // Lab or XYZ according to pcsIsLab.
        if (d.pcsIsLab) icc_XYZ16ToLab16(pcs, kD50_16, pcs);
        const int useOut = withOutputCurves ? 1 : 0;
        if (d.lut8 != NULL)
            ok = icc_EvalLut8_3toN(d.lut8, pcs, work, n, d.pcsIsLab, useOut) == 0;
        else if (d.lut16 != NULL)
            ok = icc_EvalLut16_3toN(d.lut16, pcs, work, n, d.pcsIsLab, useOut) == 0;
        else if (d.bToA != NULL) // its last curves always: the block keeps none of them
            ok = icc_EvalLutBAFromLab16(d.bToA, pcs, work, n, d.pcsIsLab, 1) == 0;
        else
            ok = false;
    }
    // The output is written even when ok is false, so callers have to look at the result before
    // using it.
    for (int c = 0; c < 4; ++c) out[c] = work[c];
    return ok;
}

void labToXYZ16(const uint16_t lab[3], uint16_t xyz[3]) { icc_Lab16ToXYZ16(lab, kD50_16, xyz); }

// L16 (0..65280) of a 1.15 luminance on the neutral axis.
uint16_t lightnessOfY(double y) {
    // Scaling the D50 white by y gives a neutral colour, so only L carries information. The result
    // is capped at 65280, which stands for L* 100: 65280 / 652.8 = 100.
    uint16_t xyz[3] = {clamp16(y * kD50_16[0]), clamp16(y * kD50_16[1]), clamp16(y * kD50_16[2])};
    uint16_t lab[3];
    icc_XYZ16ToLab16(xyz, kD50_16, lab);
    return lab[0] > 65280 ? 65280 : lab[0];
}

// ---------------------------------------------------------------------------
// The record under construction: freed with everything it holds unless
// released.

struct Building {
    // t is NULL when the allocation failed, so each builder tests it first. Blocks are attached to
    // t before they are filled, which lets every later failure return NULL without cleanup.
    CMMTransform *t;
    explicit Building(ICCProfile *source, ICCProfile *destination) : t(cmm_newTransform()) {
        if (t != NULL) {
            t->inputChannels = icc_GetProfileNumChannels(source);
            t->outputChannels = icc_GetProfileNumChannels(destination);
        }
    }
    ~Building() { cmm_freeTransform(&t); }
    CMMTransform *release() {
        CMMTransform *r = t;
        t = NULL;
        return r;
    }
};

bool setUpCache(CMMTransform *t, int keys) {
    return cmm_initColorCache(&t->colorCache, CMM_BUILD_CACHE_BITS, keys) > 0;
}

// Device blacks of both ends, kept when the option asks for them.
void setBlacks(CMMTransform *t, ICCProfile *source, ICCProfile *destination, uint32_t options) {
    // Everything is cleared first, so a pair whose blacks are missing or not wanted ends with
    // zeros and blacksKnown 0.
    t->blacksKnown = 0;
    memset(t->sourceBlack, 0, sizeof t->sourceBlack);
    memset(t->destBlack, 0, sizeof t->destBlack);
    uint16_t in[4] = {0, 0, 0, 0}, out[4] = {0, 0, 0, 0};
    if (icc_GetDeviceBlack(source, in) != 0 || icc_GetDeviceBlack(destination, out) != 0) return;
    // This stores the option bit itself rather than 1, so blacksKnown has to be tested for
    // nonzero, not compared with 1. Both device blacks must have been found before the option is
    // even looked at.
    t->blacksKnown = (int32_t)(options & CMM_OPT_KEEP_BLACKS);
    if (t->blacksKnown == 0) return;
    for (int c = 0; c < 4; ++c) {
        t->sourceBlack[c] = c < t->inputChannels ? (uint8_t)(in[c] >> 8) : 0;
        t->destBlack[c] = c < t->outputChannels ? (uint8_t)(out[c] >> 8) : 0;
    }
}

// The absolute adaptation of a pair; false when it cannot be made.
bool absoluteAdaptation(ICCProfile *source, ICCProfile *destination, ICCPCSAdaptation *record) {
    memset(record, 0, sizeof *record);
    return icc_GetPCSAdaptation(source, destination, record, 0, 3, 3) == 0 && record->valid;
}

// The adaptation works on 16-bit values, so the floats make a round trip: they are rounded to
// steps of 1/32768, negative values become 0 and values near 2.0 or above are cut.
void adaptXYZ(const ICCPCSAdaptation &record, float xyz[3]) {
    uint16_t v[3];
    for (int k = 0; k < 3; ++k) v[k] = clamp16(32768.0 * xyz[k]);
    icc_ApplyPCSAdaptation16(&record, v, 1);
    for (int k = 0; k < 3; ++k) xyz[k] = v[k] / 32768.0f;
}

// The adaptation is defined on XYZ, so the Lab value goes to XYZ, is adapted there and comes back,
// in place.
void adaptLab16(const ICCPCSAdaptation &record, uint16_t lab[3]) {
    uint16_t xyz[3];
    labToXYZ16(lab, xyz);
    icc_ApplyPCSAdaptation16(&record, xyz, 1);
    icc_XYZ16ToLab16(xyz, kD50_16, lab);
}

// ---------------------------------------------------------------------------
// Main road: matrix/TRC block and the proofer grids

CMMTransform *buildShaper(ICCProfile *source, ICCProfile *destination, int intent, uint32_t options,
                          const Conversion &s, const Conversion &d) {
    // Both profiles are matrix based, so no grid is needed: 256-entry input curves linearise each
    // byte, one combined 3x3 matrix goes from source to destination, and 4096-entry tables apply
    // the inverse destination curves.
    Building b(source, destination);
    if (b.t == NULL) return NULL;
    CMMMatrixShaperBlock *block = cmm_newMatrixShaperBlock();
    if (block == NULL) return NULL;
    b.t->matrixBlock = block;

    float adaptation[9];
    bool absolute = false;
    // Intent 3 is absolute rendering. The adaptation matrix holds values only when absolute is
    // true; if it cannot be made, the transform is built with the plain matrices.
    if (intent == 3) {
        ICCPCSAdaptation record;
        absolute = absoluteAdaptation(source, destination, &record) &&
                   icc_getAdaptationRecordMatrix(&record, adaptation) == 0;
    }
    // Multiplying by 257 spreads a byte over the full 16-bit range: 0 stays 0 and 255 becomes
    // 65535.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            block->inputCurves[c][i] = icc_Apply_TRC_AllCurveTypes((uint16_t)(i * 257), s.trc[c], 0);
    for (int c = 0; c < 3; ++c)
        for (int h = 0; h < 4096; ++h) {
            uint16_t v = (uint16_t)(h / 4095.0 * 65535.0 + 0.5);
            // Reduces 16 bits to a byte with rounding, in effect a division by 257. For 65535, w
            // is 65662, w >> 8 is 256, and 65406 >> 8 is 255. Without the subtraction the shift
            // would give 256, which wraps to 0 in a byte and turns white into black.
            int w = icc_Apply_TRC_AllCurveTypes(v, d.trc[c], 1) + 127;
            block->outputTables[c][h] = (uint8_t)((w - (w >> 8)) >> 8);
        }
    float m[9];
    if (absolute) {
        // The rightmost matrix acts first: source to PCS, then the adaptation, then PCS to
        // destination. The second call has m as both operand and result, so icc_multiplyMatrix3x3
        // has to allow that.
        icc_multiplyMatrix3x3(m, adaptation, s.matrix);
        icc_multiplyMatrix3x3(m, d.matrix, m);
    } else {
        icc_multiplyMatrix3x3(m, d.matrix, s.matrix);
    }
    // The kernel's matrix has 256 for 1.0, and the cast cuts toward zero: 0.999 becomes 255 and
    // -0.3 becomes -76.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) block->matrix[r][c] = (int32_t)(256.0f * m[3 * r + c]);
    setBlacks(b.t, source, destination, options);
    return b.release();
}

CMMTransform *buildProoferGrid4(ICCProfile *source, ICCProfile *destination, int intent,
                                uint32_t options) {
    Building b(source, destination);
    if (b.t == NULL) return NULL;
    CMMGrid4Block *block = cmm_newGrid4Block();
    if (block == NULL) return NULL;
    b.t->grid4Block = block;
    // The proofer has its own option layout: 8 is set in every word, the two lowest bits pass
    // through, and bits 3 and 5 move up by four. Options 0x2A therefore give 8 | 2 | 0x280 =
    // 0x28A.
    const uint32_t word = 8u | (options & 3u) | ((options & 0x28u) << 4);
    if (icc_FillCMYKGrid4Block(source, destination, intent, word, block) != 0) return NULL;
    // The cache and the index follow only once the grid has been filled. A failure at either step
    // before that frees the block through b.
    if (!setUpCache(b.t, CMM_BUILD_CACHE_KEYS4)) return NULL;
    cmm_buildGrid4Index(block);
    setBlacks(b.t, source, destination, options);
    return b.release();
}

CMMTransform *buildProoferGrid3(ICCProfile *source, ICCProfile *destination, int intent,
                                uint32_t options) {
    Building b(source, destination);
    if (b.t == NULL) return NULL;
    CMMGrid3Block *block = cmm_newGrid3Block();
    if (block == NULL) return NULL;
    b.t->grid3Block = block;
    // Only bit 1 of the options gets through here; the rest of the word is fixed. Options 2 give
    // 0x7E and options 0 give 0x7C.
    const uint32_t word = 0x7Cu | (options & 2u);
    if (icc_FillRGBGrid3Block(source, destination, intent, word, block) != 0) return NULL;
    if (!setUpCache(b.t, CMM_BUILD_CACHE_KEYS3)) return NULL;
    cmm_buildGrid3Index(block);
    setBlacks(b.t, source, destination, options);
    return b.release();
}

// ---------------------------------------------------------------------------
// Gray to gray

// L16 of the black of a gray profile: the darker end of its kTRC.
double grayBlackL(const void *curve, bool pcsIsLab) {
    // Both ends are evaluated because a curve may fall as well as rise, and the lower one is the
    // black. On a Lab PCS the sample runs to 65535, so 256/257 brings it to the L16 scale, where
    // 65535 becomes 65280.
    uint16_t a = icc_Apply_TRC_AllCurveTypes(0, curve, 0);
    uint16_t z = icc_Apply_TRC_AllCurveTypes(65535, curve, 0);
    uint16_t k = a < z ? a : z;
    if (pcsIsLab) return (double)(uint16_t)(k * 256.0 / 257.0 + 0.5);
    return lightnessOfY(k / 65535.0);
}

// A new sample on the destination's PCS from an L16 value.
uint16_t sampleFromL(double l, bool destLab) {
    // The inverse of the two readings of a sample. On Lab, 65280 goes back to 65535. On XYZ the
    // neutral colour's Y is used, capped at 32768 so that (32768 * 65535) >> 15 is exactly 65535
    // and the product fits 32 bits.
    if (l < 0.0) l = 0.0;
    if (l > 65280.0) l = 65280.0;
    if (destLab) return clamp16(l * 257.0 / 256.0);
    uint16_t lab[3] = {(uint16_t)(l + 0.5), 32768, 32768}, xyz[3];
    labToXYZ16(lab, xyz);
    uint32_t y = xyz[1] > 32768 ? 32768 : xyz[1];
    return (uint16_t)((y * 65535u) >> 15);
}

// 1.15 luminance of a Lab-PCS gray sample.
uint32_t yOfLabSample(uint16_t s) {
    // 32768 encodes a* and b* of zero, so the sample is taken as a neutral colour and only its Y
    // is returned.
    uint16_t lab[3] = {(uint16_t)(s * 256.0 / 257.0 + 0.5), 32768, 32768}, xyz[3];
    labToXYZ16(lab, xyz);
    return xyz[1];
}

// L16 of an XYZ-PCS gray sample scaled per component.
uint16_t lOfXYZSample(uint16_t s, const float scale[3]) {
    uint16_t xyz[3];
    // The sample scales the D50 white. A scale of ones keeps the colour neutral; the white ratio
    // shifts each component for absolute rendering.
    for (int k = 0; k < 3; ++k) xyz[k] = clamp16(kD50_16[k] * (s / 65535.0) * scale[k]);
    uint16_t lab[3];
    icc_XYZ16ToLab16(xyz, kD50_16, lab);
    return lab[0] > 65280 ? 65280 : lab[0];
}

CMMTransform *buildGrayToGray(ICCProfile *source, ICCProfile *destination, int intent,
                              uint32_t options) {
    // The pair is reduced to one 256-byte map. The source curve gives PCS samples in s, the intent
    // adjusts them and converts between Lab and XYZ scales, and the inverse destination curve
    // turns them into gray bytes. Both curves and both whites have to be readable, whatever the
    // intent.
    const void *sCurve = grayCurve(source);
    const void *dCurve = grayCurve(destination);
    float ws[3], wd[3];
    if (sCurve == NULL || dCurve == NULL || !readWhite(source, ws) || !readWhite(destination, wd))
        return NULL;
    uint16_t s[256];
    if (icc_Get_TRC_AllCurveTypes(sCurve, s, 256, 0) != 0) return NULL;
    const bool sLab = ICC_GetPCS(source) == kSigLab;
    const bool dLab = ICC_GetPCS(destination) == kSigLab;

    // White ratio of absolute rendering, 1 where the destination white is 0.
    float r[3];
    for (int k = 0; k < 3; ++k) r[k] = wd[k] != 0.0f ? ws[k] / wd[k] : 1.0f;
    const float one[3] = {1.0f, 1.0f, 1.0f};

    if (intent != 1 && intent != 3) {
        // Black-point scaling on L*.
        const double ls = grayBlackL(sCurve, sLab);
        const double ld = grayBlackL(dCurve, dLab);
        // Maps source black to destination black and keeps white. With ls = 6528 and ld = 3264, f
        // is 62016 / 58752, so 6528 goes to 3264 and 65280 stays 65280. A source black equal to
        // white would divide by zero, hence the factor 1.
        const double f = ls == 65280.0 ? 1.0 : (65280.0 - ld) / (65280.0 - ls);
        for (int i = 0; i < 256; ++i) {
            double l;
            if (sLab) {
                l = ld + f * (s[i] * 256.0 / 257.0 - ls);
            } else {
                l = (lOfXYZSample(s[i], one) - ls) * f + ld;
            }
            // Clipped and rounded to a whole L16 value before sampling, since the scaling can
            // leave the range at either end.
            l = l > 65280.0 ? 65280.0 : (l < 0.0 ? 0.0 : (double)(int)(l + 0.5));
            s[i] = sampleFromL(l, dLab);
        }
    } else if (sLab && !dLab) {
        // L* to luminance; absolute rendering carries the ratio of the whites.
        for (int i = 0; i < 256; ++i) {
            // The luminance is capped at 32768, the encoding of 1.0, so a white ratio above 1
            // saturates and the product below stays within 32 bits and yields at most 65535.
            double y = yOfLabSample(s[i]);
            if (intent == 3) y = (double)(uint32_t)(y * r[1] + 0.5);
            uint32_t yc = y > 32768.0 ? 32768u : (uint32_t)y;
            s[i] = (uint16_t)((yc * 65535u) >> 15);
        }
    } else if (!sLab && dLab) {
        for (int i = 0; i < 256; ++i)
            s[i] = clamp16(lOfXYZSample(s[i], intent == 3 ? r : one) * 257.0 / 256.0);
    } else if (intent == 3) {
        // Both profiles share a PCS on this branch. Intent 1 with equal PCS matches none of the
        // branches, so its samples go on unchanged.
        for (int i = 0; i < 256; ++i) {
            if (sLab) {
                uint16_t lab[3] = {(uint16_t)(s[i] * 256.0 / 257.0 + 0.5), 32768, 32768}, xyz[3];
                labToXYZ16(lab, xyz);
                for (int k = 0; k < 3; ++k) xyz[k] = clamp16(xyz[k] * (double)r[k]);
                icc_XYZ16ToLab16(xyz, kD50_16, lab);
                s[i] = clamp16((lab[0] > 65280 ? 65280 : lab[0]) * 257.0 / 256.0);
            } else {
                // On XYZ a gray sample is proportional to luminance, so the Y ratio alone is
                // enough. The limit is checked before the cast: 60000 with a ratio of 1.1
                // saturates at 65535.
                double v = 0.5 + r[1] * s[i];
                s[i] = v >= 65535.0 ? 65535 : (uint16_t)v;
            }
        }
    }

    Building b(source, destination);
    if (b.t == NULL) return NULL;
    CMMGrayMapBlock *block = cmm_newGrayMapBlock();
    if (block == NULL) return NULL;
    b.t->grayMapBlock = block;
    // The input curve and output table are identities; the whole conversion sits in grayMap, which
    // keeps the high byte of the destination's device value.
    for (int i = 0; i < 256; ++i) {
        block->inputCurves[i] = (uint16_t)(i * 257);
        block->outputTables[i] = (uint8_t)i;
        block->grayMap[i] = (uint8_t)(icc_Apply_TRC_AllCurveTypes(s[i], dCurve, 1) >> 8);
    }
    setBlacks(b.t, source, destination, options);
    return b.release();
}

// ---------------------------------------------------------------------------
// Gray to colour

CMMTransform *buildGrayToColour(ICCProfile *source, ICCProfile *destination, int intent,
                                uint32_t options) {
    // A gray source has just 256 possible inputs, so each one is taken all the way to a device
    // colour and stored in colours. No interpolation is involved. A missing curve or white on
    // either side refuses the pair.
    const void *sCurve = grayCurve(source);
    float ws[3], wd[3];
    if (sCurve == NULL || !readWhite(source, ws) || !readWhite(destination, wd)) return NULL;
    Conversion d;
    if (!getConversion(destination, intent, 0, kReverseOptions, &d)) return NULL;
    ICCPCSAdaptation record;
    // The record is filled only when intent is 3, and is read below only when absolute is true.
    const bool absolute = intent == 3 && absoluteAdaptation(source, destination, &record);
    uint16_t s[256];
    if (icc_Get_TRC_AllCurveTypes(sCurve, s, 256, 0) != 0) return NULL;
    const bool sLab = ICC_GetPCS(source) == kSigLab;

    Building b(source, destination);
    if (b.t == NULL) return NULL;
    CMMGrayTableBlock *block = cmm_newGrayTableBlock();
    if (block == NULL) return NULL;
    b.t->grayTableBlock = block;
    for (int i = 0; i < 256; ++i) {
        float xyz[3];
        if (sLab) {
            // A Lab sample of 65535 is L* 100, hence the divisor 655.35; a* and b* are zero for
            // gray.
            const float lab[3] = {(float)(s[i] / 655.35), 0.0f, 0.0f};
            icc_LabToXYZ(lab, kD50, xyz);
        } else {
            for (int k = 0; k < 3; ++k) xyz[k] = (float)(s[i] / 65535.0) * kD50[k];
        }
        if (absolute) adaptXYZ(record, xyz);
        uint16_t device[4];
        // One level that cannot be converted gives up the whole transform. The output curves are
        // applied here, which is why the block's output tables are plain identities.
        if (!xyzToDevice(d, xyz, true, device)) return NULL;
        block->inputCurves[i] = (uint16_t)(i * 257);
        for (int o = 0; o < 4; ++o) {
            block->outputTables[o][i] = (uint8_t)i;
            block->colours[i][o] = o < b.t->outputChannels ? (uint8_t)(device[o] >> 8) : 0;
        }
    }
    setBlacks(b.t, source, destination, options);
    return b.release();
}

// ---------------------------------------------------------------------------
// Grids sampled by hand: colour to gray, PDF Lab to anything, colour to PDF
// Lab. A three-channel source gets the 16-node 3-D grid, a four-channel
// source the 11-node 4-D grid; tables start as identities.

struct HandGrid {
    int inputs = 0;
    uint8_t *grid = NULL;
    uint16_t *inputCurves = NULL; // inputs x 256
    uint8_t *outputTables = NULL; // 4 x 256
};

bool newHandGrid(CMMTransform *t, HandGrid *g) {
    // Any input count other than three or four gives false, and the caller then returns NULL. The
    // pointers are taken to the first element and indexed as 256 * c + i, relying on the tables of
    // the channels lying one after another.
    g->inputs = t->inputChannels;
    if (g->inputs == 3) {
        CMMGrid3Block *block = cmm_newGrid3Block();
        if (block == NULL) return false;
        t->grid3Block = block;
        g->grid = block->grid;
        g->inputCurves = &block->inputCurves[0][0];
        g->outputTables = &block->outputTables[0][0];
    } else if (g->inputs == 4) {
        CMMGrid4Block *block = cmm_newGrid4Block();
        if (block == NULL) return false;
        t->grid4Block = block;
        g->grid = block->grid;
        g->inputCurves = &block->inputCurves[0][0];
        g->outputTables = &block->outputTables[0][0];
    } else {
        return false;
    }
    for (int c = 0; c < g->inputs; ++c)
        for (int i = 0; i < 256; ++i) g->inputCurves[256 * c + i] = (uint16_t)(i * 257);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 256; ++i) g->outputTables[256 * c + i] = (uint8_t)i;
    return true;
}

bool finishHandGrid(CMMTransform *t) {
    // To be called after the nodes are filled. newHandGrid has left exactly one of the two blocks
    // in place, so without a 3-D block the 4-D one is there.
    if (t->grid3Block != NULL) {
        if (!setUpCache(t, CMM_BUILD_CACHE_KEYS3)) return false;
        cmm_buildGrid3Index(t->grid3Block);
        return true;
    }
    if (!setUpCache(t, CMM_BUILD_CACHE_KEYS4)) return false;
    cmm_buildGrid4Index(t->grid4Block);
    return true;
}

// Visits the nodes of the grid, first input fastest: node(values, bytes)
// receives the node's 16-bit device values and writes its four bytes.
// Stops at the first node that returns false.
template <class F>
bool forEachNode(const HandGrid &g, F node) {
    if (g.inputs == 3) {
        for (int k = 0; k < CMM_GRID3_NODES; ++k)
            for (int j = 0; j < CMM_GRID3_NODES; ++j)
                for (int i = 0; i < CMM_GRID3_NODES; ++i) {
                    const uint16_t v[4] = {(uint16_t)(i * CMM_GRID3_STEP), (uint16_t)(j * CMM_GRID3_STEP),
                                           (uint16_t)(k * CMM_GRID3_STEP), 0};
                    const int n[3] = {i, j, k};
                    // The strides alone decide where a node is stored; the loop order decides only
                    // when it is visited. A callback may depend on the first index running from 0
                    // upward before any other index changes, and buildFromPdfLab does.
                    uint8_t *at = g.grid + CMM_GRID3_STRIDE0 * i + CMM_GRID3_STRIDE1 * j +
                                  CMM_GRID3_STRIDE2 * k;
                    if (!node(v, n, at)) return false;
                }
        return true;
    }
    uint16_t nodes[CMM_GRID4_NODES];
    // Eleven nodes spread over 0..65535 with rounding: node 1 is 65540 / 10 = 6554, node 5 is
    // 32768, node 10 is 65535.
    for (int k = 0; k < CMM_GRID4_NODES; ++k) nodes[k] = (uint16_t)((5 + 65535 * k) / 10);
    for (int l = 0; l < CMM_GRID4_NODES; ++l)
        for (int k = 0; k < CMM_GRID4_NODES; ++k)
            for (int j = 0; j < CMM_GRID4_NODES; ++j)
                for (int i = 0; i < CMM_GRID4_NODES; ++i) {
                    const uint16_t v[4] = {nodes[i], nodes[j], nodes[k], nodes[l]};
                    const int n[4] = {i, j, k, l};
                    uint8_t *at = g.grid + CMM_GRID4_STRIDE0 * i + CMM_GRID4_STRIDE1 * j +
                                  CMM_GRID4_STRIDE2 * k + CMM_GRID4_STRIDE3 * l;
                    if (!node(v, n, at)) return false;
                }
    return true;
}

// The gray byte of an L16 value: its position in the L table of the gray
// axis.
uint8_t grayByte(uint16_t l, const uint16_t table[256]) {
    // Looks the table up backwards, giving the position at which it reaches l on a 0..65535 scale,
    // of which the high byte is the gray level.
    return (uint8_t)(icc_Interp1D16(l, table, 256, 1) >> 8);
}

CMMTransform *buildColourToGray(ICCProfile *source, ICCProfile *destination, int intent,
                                uint32_t options) {
    Conversion s;
    if (!getConversion(source, intent, 1, 0, &s)) return NULL;
    const void *dCurve = grayCurve(destination);
    if (dCurve == NULL) return NULL;
    uint16_t table[256];
    uint16_t g[256];
    // table holds the L16 value of each destination gray level, and grayByte searches it for the
    // lightness of every node. If the curve cannot be sampled, a straight ramp takes its place,
    // running from 0 to 255 * 256 = 65280.
    if (icc_Get_TRC_AllCurveTypes(dCurve, g, 256, 0) == 0) {
        const bool dLab = ICC_GetPCS(destination) == kSigLab;
        for (int i = 0; i < 256; ++i)
            table[i] = dLab ? (uint16_t)(0.5 + g[i] * 256.0 / 257.0) : lightnessOfY(g[i] / 65535.0);
    } else {
        for (int i = 0; i < 256; ++i) table[i] = (uint16_t)(256 * i);
    }
    ICCPCSAdaptation record;
    const bool absolute = intent == 3 && absoluteAdaptation(source, destination, &record);

    Building b(source, destination);
    if (b.t == NULL) return NULL;
    HandGrid grid;
    if (!newHandGrid(b.t, &grid)) return NULL;
    const bool ok = forEachNode(grid, [&](const uint16_t *v, const int *, uint8_t *at) {
        // Only lightness survives into a gray destination: the node's colour goes to Lab, is
        // adapted for absolute rendering, and its L becomes the single output byte. The other
        // three bytes are zeroed.
        uint16_t lab[3];
        if (!deviceToLab16(s, v, lab)) return false;
        if (absolute) adaptLab16(record, lab);
        at[0] = grayByte(lab[0], table);
        at[1] = at[2] = at[3] = 0;
        return true;
    });
    if (!ok || !finishHandGrid(b.t)) return NULL;
    setBlacks(b.t, source, destination, options);
    return b.release();
}

CMMTransform *buildFromPdfLab(ICCProfile *source, ICCProfile *destination, int intent) {
    const ICCPdfLab *pdf = source->pdfLab;
    const bool grayDest = ICC_GetColorSpace(destination) == kSigGray;
    Conversion d;
    uint16_t table[256];
    // A gray destination needs only the L table, so d stays empty and the node callback does not
    // touch it. For colour, more than four channels are refused because a node holds four bytes.
    if (grayDest) {
        if (icc_generateScaledGrayLMap(destination, intent, 1, table, 256) != 0) return NULL;
    } else if (!getConversion(destination, intent, 0, kReverseOptions, &d) || d.channels > 4) {
        return NULL;
    }

    Building b(source, destination);
    if (b.t == NULL) return NULL;
    HandGrid grid;
    if (!newHandGrid(b.t, &grid)) return NULL;
    // a* and b* bytes reach node 14 at 255.
    for (int c = 1; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            grid.inputCurves[256 * c + i] = (uint16_t)((int)(238.0 * i / 255.0 + 0.5) * 257);
    // The destination table's output curves become the block's.
    bool ownCurves = false;
    // Matrix and 'mBA ' destinations keep the identity output tables, as xyzToDevice applies their
    // last curves itself.
    if (!grayDest && !d.isMatrix && (d.lut8 != NULL || d.lut16 != NULL)) {
        const int n = d.channels;
        if (d.lut8 != NULL) {
            // The buffers hold four channels, which suffices because counts above four were
            // refused earlier.
            uint8_t bytes[4 * 256];
            if (icc_GetLut8OutputTables(d.lut8, n, bytes) != 0) return NULL;
            memcpy(grid.outputTables, bytes, (size_t)n * 256);
        } else {
            uint16_t words[4 * 256];
            if (icc_GetLut16OutputTables(d.lut16, n, words, 256) != 0) return NULL;
            // Brings a word to a byte so that 65535 gives (65535 - 255) >> 8 = 255.
            for (int k = 0; k < n * 256; ++k)
                grid.outputTables[k] = (uint8_t)((words[k] - (words[k] >> 8)) >> 8);
        }
        // From here the block applies these curves at its output. The nodes must then be evaluated
        // without them, otherwise they would act twice.
        ownCurves = true;
    }

    float white[3];
    memcpy(white, pdf->white, sizeof white);
    // One row of 16 nodes along L at a time, adapted from the white to D50.
    float row[CMM_GRID3_NODES * 3];
    bool failed = false;
    forEachNode(grid, [&](const uint16_t *, const int *n, uint8_t *at) {
        const int i = n[0];
        if (i == 0) {
            for (int l = 0; l < CMM_GRID3_NODES; ++l) {
                // Turns the node's 16-bit L, with white at 65535, into the scale with white at
                // 65280, which 652.8 below divides into L* 0..100.
                double l16 = (double)(int)(l * CMM_GRID3_STEP * 256.0 / 257.0 + 0.5);
                int ab[2];
                for (int c = 0; c < 2; ++c) {
                    // The inverse of the a* and b* input curves: node 7 gives 127.5 + 0.5 = 128,
                    // or zero after the offset is removed. Node 14 gives 255, and node 15 would
                    // give 273 and is held at 255.
                    int r = (int)(17.0 * n[1 + c] * 255.0 / 238.0 + 0.5);
                    r = r > 255 ? 255 : r;
                    // The byte is widened to the 16-bit scale of the profile's range, on which
                    // 32768 is zero, and then limited to that range.
                    int v = 256 * r;
                    const int lo = pdf->range[2 * c], hi = pdf->range[2 * c + 1];
                    v = v < lo ? lo : (v > hi ? hi : v);
                    ab[c] = v;
                }
                const float lab[3] = {(float)(l16 / 652.8), (ab[0] - 32768) / 256.0f,
                                      (ab[1] - 32768) / 256.0f};
                icc_LabToXYZ(lab, white, row + 3 * l);
            }
            // The adaptation from the pseudo-profile's white to D50 is done for the whole row at
            // once and in place.
            icc_AdaptXYZArrayDefault(white, kD50, row, row, CMM_GRID3_NODES);
        }
        const float *xyz = row + 3 * i;
        if (grayDest) {
            uint16_t x16[3], lab[3];
            for (int k = 0; k < 3; ++k) x16[k] = clamp16(32768.0 * xyz[k]);
            icc_XYZ16ToLab16(x16, kD50_16, lab);
            at[0] = grayByte(lab[0], table);
            at[1] = at[2] = at[3] = 0;
            return true;
        }
        uint16_t device[4];
        // The visitor's own result is ignored in this function, so failed carries the error out of
        // the callback. The output curves are left out when the block already holds them.
        if (!xyzToDevice(d, xyz, !ownCurves, device)) {
            failed = true;
            return false;
        }
        for (int o = 0; o < 4; ++o) at[o] = o < b.t->outputChannels ? (uint8_t)(device[o] >> 8) : 0;
        return true;
    });
    if (failed || !finishHandGrid(b.t)) return NULL;
    return b.release();
}

CMMTransform *buildToPdfLab(ICCProfile *source, ICCProfile *destination, int intent) {
    Conversion s;
    if (!getConversion(source, intent, 1, 0, &s)) return NULL;
    const ICCPdfLab *pdf = destination->pdfLab;
    float white[3];
    memcpy(white, pdf->white, sizeof white);
    // The ranges are 16-bit with the byte in the upper half, so 32768 becomes 128 and 65280
    // becomes 255. They serve as limits for the output bytes.
    const int aLo = pdf->range[0] >> 8, aHi = pdf->range[1] >> 8;
    const int bLo = pdf->range[2] >> 8, bHi = pdf->range[3] >> 8;

    Building b(source, destination);
    if (b.t == NULL) return NULL;
    HandGrid grid;
    if (!newHandGrid(b.t, &grid)) return NULL;
    const bool ok = forEachNode(grid, [&](const uint16_t *v, const int *, uint8_t *at) {
        uint16_t lab16[3];
        if (!deviceToLab16(s, v, lab16)) return false;
        // D50-relative PCS Lab to Lab relative to the pseudo-profile's white.
        float lab[3] = {(float)(lab16[0] / 652.8), (lab16[1] - 32768) / 256.0f,
                        (lab16[2] - 32768) / 256.0f};
        float xyz[3];
        icc_LabToXYZ(lab, kD50, xyz);
        // Adapts one colour in place from D50 to the pseudo-profile's white, so that the Lab value
        // computed next is relative to that white.
        icc_AdaptXYZArrayDefault(kD50, white, xyz, xyz, 1);
        icc_XYZToLab(xyz, white, lab);
        auto toByte = [](double x, int lo, int hi) {
            // floor rounds negative values down as well, where a plain cast would cut toward zero.
            // Clipping happens on the int, before the narrowing to a byte.
            int r = (int)floor(x);
            return (uint8_t)(r < lo ? lo : (r > hi ? hi : r));
        };
        // L* 100 gives 255.5 and so byte 255; a* or b* of 0 gives 128.5 and so 128. The 0.5 in
        // each sum does the rounding.
        at[0] = toByte(lab[0] * 2.55 + 0.5, 0, 255);
        at[1] = toByte(lab[1] + 128.5, aLo, aHi);
        at[2] = toByte(lab[2] + 128.5, bLo, bHi);
        at[3] = 0;
        return true;
    });
    if (!ok || !finishHandGrid(b.t)) return NULL;
    return b.release();
}

CMMTransform *fallBackToList(ICCProfile *source, ICCProfile *destination, int intent,
                             uint32_t options) {
    // Two profiles make one link, hence two intents and a single option word. Force 0 leaves the
    // choice of block to the chain's kind.
    ICCProfile *profiles[2] = {source, destination};
    const int32_t intents[2] = {intent, intent};
    const uint32_t words[1] = {options};
    CMMTransform *t = cmm_createTransformFromList(profiles, 2, intents, words, 0);
    if (t != NULL) {
        // The list builder's blacks are not those of the pair's paths.
        t->blacksKnown = 0;
        memset(t->sourceBlack, 0, sizeof t->sourceBlack);
        memset(t->destBlack, 0, sizeof t->destBlack);
    }
    return t;
}

} // namespace

CMMTransform *cmm_createTransformFromPair(ICCProfile *source, ICCProfile *destination, int intent,
                                          uint32_t options) {
    // Picks a builder by the colour spaces of both ends. Once a special builder has been chosen
    // its NULL is final: the list builder is not tried after it. Device links are refused on
    // either side, because they are not one end of a pair.
    if (source == NULL || destination == NULL) return NULL;
    if (ICC_GetDeviceClass(source) == kSigLink || ICC_GetDeviceClass(destination) == kSigLink)
        return NULL;
    cmm_initCpuFeatureWord();

    const uint32_t s = ICC_GetColorSpace(source);
    const uint32_t d = ICC_GetColorSpace(destination);
    const bool sPdf = isPdfLab(source), dPdf = isPdfLab(destination);

    // If either conversion is missing, control drops out of this block and the later tests decide,
    // with the list builder as the last resort.
    if (isColourSpace(s) && isColourSpace(d)) {
        Conversion sc, dc;
        if (getConversion(source, intent, 1, 0, &sc) &&
            getConversion(destination, intent, 0, kReverseOptions, &dc)) {
            // Both ends have to be matrix based; a matrix on one side only still goes to a grid.
            // The two conversions are passed on to the shaper alone, while the grid builders get
            // just the profiles.
            if (sc.isMatrix && dc.isMatrix) return buildShaper(source, destination, intent, options, sc, dc);
            if (s == kSigCMYK) return buildProoferGrid4(source, destination, intent, options);
            // A Lab source has no proofer grid here, since those are chosen for CMYK and RGB
            // sources, so it goes through the chain.
            if (s == kSigLab) return fallBackToList(source, destination, intent, options);
            return buildProoferGrid3(source, destination, intent, options);
        }
    }

    if (s == kSigGray && d == kSigGray) return buildGrayToGray(source, destination, intent, options);
    // A gray source with a PDF Lab destination is kept out of this branch and ends at the list
    // builder below.
    if (s == kSigGray && isColourSpace(d) && !dPdf)
        return buildGrayToColour(source, destination, intent, options);
    if (isColourSpace(s) && !sPdf && d == kSigGray)
        return buildColourToGray(source, destination, intent, options);
    // A PDF Lab source can serve only the three colour spaces and gray; any other destination is
    // refused rather than passed to the list builder.
    if (sPdf) {
        if (isColourSpace(d) || d == kSigGray) return buildFromPdfLab(source, destination, intent);
        return NULL;
    }
    if (isColourSpace(s) && dPdf) return buildToPdfLab(source, destination, intent);
    return fallBackToList(source, destination, intent, options);
}
