/*
 * Runs one colour through a profile's decoded lookup tables, checks whether a table suits its
 * profile, and finds the heaviest ink sum a CMYK printer table holds. The chain evaluators work in
 * place on a local channel array: each stage (curve run, matrix, grid) reads what the stage before
 * left, and the caller's output is written only at the end. The Lab16 functions wrap these chains,
 * adding a status code and the PCS conversion. Offsets inside a tag are followed without bounds
 * checks, so a tag must be validated before it gets here.
 */
#include "engine/colour/profilelut.h"

#include <math.h>
#include <string.h>

#include "engine/colour/colourenc.h"
#include "engine/colour/curves.h"
#include "engine/colour/lut.h"
#include "engine/icc/iccnumbers.h"

namespace {

const uint16_t kD50[3] = {ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16};

// Channels a chain carries at most (the channel counts are bytes).
const int kMaxChannels = 256;

// Copies the bytes instead of casting, so p needs no alignment; the value is in the host's byte
// order.
uint32_t readU32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// Stored size of one decoded curve element, rounded up to 4 bytes.
uint32_t curveStep(const uint8_t *c)
{
    // Kept in 64 bits because twice a 32-bit entry count may not fit in 32.
    uint64_t size = 12;
    uint32_t sig = readU32(c);
    if (sig == ICC_TYPE_CURV)
        size = 12 + 2 * (uint64_t)readU32(c + 8);
    else if (sig == ICC_TYPE_PARA)
        size = icc_GetSize_ParametricCurveType(c, 1);
    // A curve with 3 entries takes 12 + 6 = 18 bytes, so the next one starts 20 bytes on.
    return (uint32_t)((size + 3) & ~(uint64_t)3);
}

// Applies the run of `count` curves at `offset` forward, curve k on v[k].
// The tag loader has checked that the run lies inside the tag.
void applyCurveRun(const ICCLutABType *tag, uint32_t offset, int count, uint16_t *v)
{
    // Curves differ in length and have no index, so curve k is found only by stepping over those
    // before it.
    const uint8_t *base = (const uint8_t *)tag;
    uint64_t pos = offset;
    for (int k = 0; k < count; k++) {
        const uint8_t *c = base + pos;
        uint32_t sig = readU32(c);
        // An element of neither type leaves v[k] as it was.
        if (sig == ICC_TYPE_CURV)
            v[k] = icc_Apply_TRC_CurveType(v[k], (const ICCCurveType *)c, 0);
        else if (sig == ICC_TYPE_PARA)
            v[k] = icc_Apply_TRC_ParaCurveType(v[k], (const ICCParaType *)c, 0);
        pos += curveStep(c);
    }
}

// The element matrix: nine s15Fixed16 then three offsets, on values scaled
// to 0..1; results clamped to 0..65535 and rounded.
void applyElementMatrix(const ICCLutABType *tag, uint16_t *v)
{
    int32_t m[12];
    memcpy(m, (const uint8_t *)tag + tag->offsetMatrix, sizeof m);
    float e[12];
    for (int k = 0; k < 12; k++)
        e[k] = icc_S15Fixed16ToFloat(m[k]);
    // All three inputs are saved first, because every row needs the original values while v is
    // being overwritten.
    float x[3];
    for (int k = 0; k < 3; k++)
        x[k] = (float)v[k] / 65535.0f;
    for (int row = 0; row < 3; row++) {
        float y = (e[3 * row] * x[0] + e[3 * row + 1] * x[1] + e[3 * row + 2] * x[2] +
                   e[9 + row]) *
                  65535.0f;
        // The negated test sends NaN to 0 along with negative results, so the cast only sees
        // values in range. A row sum of 0.5 becomes 32767.5 and is stored as 32768.
        v[row] = !(y > 0.0f) ? 0 : y > 65535.0f ? 65535 : (uint16_t)roundf(y);
    }
}

void runCLUT(const ICCLutABType *tag, uint16_t *v, int inputs, int outputs)
{
    // The grid reads v while producing its results, so they go to a separate array. If the
    // evaluation fails, v keeps its values.
    uint16_t r[kMaxChannels];
    const ICCLutClut *clut = (const ICCLutClut *)((const uint8_t *)tag + tag->offsetCLUT);
    if (icc_EvalLutABClut(clut, v, r, inputs, outputs) == 0)
        memcpy(v, r, sizeof(uint16_t) * (size_t)outputs);
}

bool countsMatch(const ICCLutABType *tag, uint32_t sig, const void *in, const void *out,
                 int inCount, int outCount)
{
    // Equality with the tag's byte-sized counts also keeps the callers' copies within
    // kMaxChannels.
    return tag != NULL && in != NULL && out != NULL && tag->sig == sig && inCount >= 1 &&
           outCount >= 1 && inCount == tag->inputs && outCount == tag->outputs;
}

} // namespace

// --- lut16 from a device space -------------------------------------------------

int icc_EvalLut16DeviceToPCSReading(const ICCLut16Type *lut, uint16_t *in, uint16_t *out,
                                    uint32_t colorSpace, int outputIsLab, int useInputTables,
                                    int xyzReading)
{
    if (lut == NULL || in == NULL || out == NULL)
        return -1;
    int n = icc_GetNumChannels(colorSpace);
    if (n < 1 || n != lut->inputs || lut->outputs != 3 || lut->gridPoints == 0)
        return -1;
    bool xyzSpace = colorSpace == ICC_SIG('X', 'Y', 'Z', ' ');
    // The matrix overwrites the caller's values, so a second call with the same array would apply
    // it twice.
    if (xyzSpace)
        icc_ApplyLutMatrix(lut->matrix, in);
    int reading = ICC_LUT16_XYZ_LAB_CORNERS;
    // The caller's grid request is tested first, so it also wins on the 'XYZ ' space.
    if (xyzReading == ICC_LUT16_XYZ_GRID)
        reading = ICC_LUT16_XYZ_GRID;
    else if (xyzSpace)
        reading = ICC_LUT16_XYZ_CORNERS;
    return icc_EvalLut16ToLab16(lut, in, out, n, outputIsLab, useInputTables, reading);
}

int icc_EvalLut16DeviceToPCSByCountReading(const ICCLut16Type *lut, uint16_t *in,
                                           uint16_t *out, int count, int outputIsLab,
                                           int useInputTables, int xyzReading)
{
    uint32_t sig = 0; // no colour space: refused
    // A count of 3 gives '3CLR', 12 gives 'A' + 2 and so 'CCLR', and 16 gives 'GCLR'.
    if (count >= 1 && count <= 9)
        sig = ICC_SIG('0' + count, 'C', 'L', 'R');
    else if (count >= 10 && count <= 16)
        sig = ICC_SIG('A' + (count - 10), 'C', 'L', 'R');
    return icc_EvalLut16DeviceToPCSReading(lut, in, out, sig, outputIsLab, useInputTables,
                                           xyzReading);
}

int icc_EvalLut16DeviceToPCS(const ICCLut16Type *lut, uint16_t *in, uint16_t *out,
                             uint32_t colorSpace, int outputIsLab, int useInputTables)
{
    return icc_EvalLut16DeviceToPCSReading(lut, in, out, colorSpace, outputIsLab, useInputTables,
                                           ICC_LUT16_XYZ_LAB_CORNERS);
}

int icc_EvalLut16DeviceToPCSByCount(const ICCLut16Type *lut, uint16_t *in, uint16_t *out,
                                    int count, int outputIsLab, int useInputTables)
{
    return icc_EvalLut16DeviceToPCSByCountReading(lut, in, out, count, outputIsLab,
                                                  useInputTables, ICC_LUT16_XYZ_LAB_CORNERS);
}

// --- lutAtoB / lutBtoA chains ----------------------------------------------------

void icc_EvalLutAB(const ICCLutABType *tag, const uint16_t *in, uint16_t *out, int inCount,
                   int outCount, int applyFirstCurves, int applyBCurves)
{
    if (!countsMatch(tag, ICC_TYPE_MAB, in, out, inCount, outCount))
        return;
    // The zeros matter when a tag has more outputs than inputs and no grid: the extra channels
    // enter the later stages as 0.
    uint16_t v[kMaxChannels] = {0};
    memcpy(v, in, sizeof(uint16_t) * (size_t)inCount);

    if (tag->offsetA != 0 && applyFirstCurves)
        applyCurveRun(tag, tag->offsetA, inCount, v);
    // The grid is where the channel count changes: stages before it run on inCount values, those
    // after it on outCount.
    if (tag->offsetCLUT != 0)
        runCLUT(tag, v, inCount, outCount);
    // Without A curves the M curves are the first set, so applyFirstCurves decides about them;
    // with A curves present they run regardless.
    if (tag->offsetM != 0 && (tag->offsetA != 0 || applyFirstCurves))
        applyCurveRun(tag, tag->offsetM, outCount, v);
    if (tag->offsetMatrix != 0)
        applyElementMatrix(tag, v);
    // applyBCurves counts only for a tag with neither grid nor matrix; either of them makes the B
    // curves run whatever the flag says.
    if (tag->offsetB != 0 && (tag->offsetCLUT != 0 || tag->offsetMatrix != 0 || applyBCurves))
        applyCurveRun(tag, tag->offsetB, outCount, v);

    memcpy(out, v, sizeof(uint16_t) * (size_t)outCount);
}

void icc_EvalLutBA(const ICCLutABType *tag, const uint16_t *in, uint16_t *out, int inCount,
                   int outCount, int applyBCurves, int applyLastCurves)
{
    if (!countsMatch(tag, ICC_TYPE_MBA, in, out, inCount, outCount) || tag->offsetB == 0)
        return;
    // Three input values are carried (fewer when the tag has fewer inputs).
    uint16_t v[kMaxChannels] = {0};
    memcpy(v, in, sizeof(uint16_t) * (size_t)(inCount < 3 ? inCount : 3));

    // Here the flag alone decides, unlike in icc_EvalLutAB, where a grid or matrix forces the B
    // curves on.
    if (applyBCurves)
        applyCurveRun(tag, tag->offsetB, inCount, v);
    if (tag->offsetMatrix != 0)
        applyElementMatrix(tag, v);
    // M curves come before the grid in this direction, hence inCount. Without A curves they are
    // the last set, and applyLastCurves governs them.
    if (tag->offsetM != 0 && (tag->offsetA != 0 || applyLastCurves))
        applyCurveRun(tag, tag->offsetM, inCount, v);
    if (tag->offsetCLUT != 0)
        runCLUT(tag, v, inCount, outCount);
    if (tag->offsetA != 0 && applyLastCurves)
        applyCurveRun(tag, tag->offsetA, outCount, v);

    memcpy(out, v, sizeof(uint16_t) * (size_t)outCount);
}

int icc_EvalLutABToLab16(const ICCLutABType *tag, const uint16_t *in, uint16_t *out,
                         int inCount, int pcsIsLab, int applyFirstCurves)
{
    if (tag == NULL || in == NULL || out == NULL || tag->sig != ICC_TYPE_MAB ||
        inCount != tag->inputs || tag->outputs != 3)
        return -1;
    uint16_t pcs[3] = {0, 0, 0};
    icc_EvalLutAB(tag, in, pcs, inCount, 3, applyFirstCurves, 1);
    // Version 4 Lab puts L* 100 at 65535 and version 2 at 65280, so the chain's output cannot be
    // handed on as it is.
    if (pcsIsLab)
        icc_Lab16V4ToV2(pcs, out);
    else
        icc_XYZ16ToLab16(pcs, kD50, out);
    return 0;
}

int icc_EvalLutBAFromLab16(const ICCLutABType *tag, const uint16_t *in, uint16_t *out,
                           int outCount, int pcsIsLab, int applyLastCurves)
{
    if (tag == NULL || in == NULL || out == NULL || tag->sig != ICC_TYPE_MBA ||
        outCount != tag->outputs || outCount < 1 || tag->inputs != 3 || tag->offsetB == 0)
        return -1;
    // XYZ16 enters the chain unchanged; Lab16 is replaced by its version 4 form.
    uint16_t pcs[3] = {in[0], in[1], in[2]};
    if (pcsIsLab)
        icc_Lab16V2ToV4(in, pcs);
    icc_EvalLutBA(tag, pcs, out, 3, outCount, 1, applyLastCurves);
    return 0;
}

// --- Table shapes -----------------------------------------------------------------

int icc_LutHasShape(const void *form, int inputs, int outputs)
{
    if (form == NULL || inputs < 1 || outputs < 1)
        return 0;
    // Each form handled here begins with its type signature, which tells the structures apart.
    switch (readU32((const uint8_t *)form)) {
    case ICC_TYPE_LUT8: {
        const ICCLut8Type *lut = (const ICCLut8Type *)form;
        return lut->inputs == inputs && lut->outputs == outputs && lut->gridPoints >= 2;
    }
    case ICC_TYPE_LUT16: {
        const ICCLut16Type *lut = (const ICCLut16Type *)form;
        return lut->inputs == inputs && lut->outputs == outputs && lut->gridPoints >= 2;
    }
    case ICC_TYPE_MAB:
    case ICC_TYPE_MBA: {
        const ICCLutABType *tag = (const ICCLutABType *)form;
        if (tag->inputs != inputs || tag->outputs != outputs)
            return 0;
        // icc_EvalLutBA does nothing without B curves, so such a tag cannot be evaluated.
        if (tag->sig == ICC_TYPE_MBA && tag->offsetB == 0)
            return 0;
        // Only a grid can change the number of channels, so 3 to 4 without one is refused.
        if (tag->offsetCLUT == 0)
            return inputs == outputs;
        // The loader has checked that a grid has at most 16 inputs.
        const ICCLutClut *clut = (const ICCLutClut *)((const uint8_t *)tag + tag->offsetCLUT);
        for (int k = 0; k < inputs && k < 16; k++)
            if (clut->gridPoints[k] < 2)
                return 0;
        return 1;
    }
    default:
        return 0;
    }
}

int icc_LutFitsProfile(const void *form, const ICCHeader *header, uint32_t tagSig)
{
    if (form == NULL || header == NULL)
        return 0;
    // An unusable count is not tested here, since icc_LutHasShape refuses anything below 1.
    const int device = icc_GetNumChannels(header->colorSpace);
    int inputs, outputs;
    switch (tagSig) {
    case ICC_SIG('A', '2', 'B', '0'):
    case ICC_SIG('A', '2', 'B', '1'):
    case ICC_SIG('A', '2', 'B', '2'):
        inputs = device;
        outputs = header->deviceClass == ICC_SIG('l', 'i', 'n', 'k')
                      ? icc_GetNumChannels(header->pcs)
                      : 3;
        break;
    case ICC_SIG('B', '2', 'A', '0'):
    case ICC_SIG('B', '2', 'A', '1'):
    case ICC_SIG('B', '2', 'A', '2'):
        inputs = 3;
        outputs = device;
        break;
    case ICC_SIG('g', 'a', 'm', 't'):
        inputs = 3;
        outputs = 1;
        break;
    default:
        return 0;
    }
    return icc_LutHasShape(form, inputs, outputs);
}

// --- Maximum total ink -------------------------------------------------------------

int icc_GetMaxTotalInk(ICCProfile *profile, int intent)
{
    if (profile == NULL || ICC_GetDeviceClass(profile) != ICC_SIG('p', 'r', 't', 'r') ||
        ICC_GetColorSpace(profile) != ICC_SIG('C', 'M', 'Y', 'K'))
        return -1;
    uint32_t tagSig;
    // Intent 3, absolute colorimetric, has no table of its own and shares the relative
    // colorimetric one of intent 1.
    switch (intent) {
    case 0:
        tagSig = ICC_SIG('B', '2', 'A', '0');
        break;
    case 1:
    case 3:
        tagSig = ICC_SIG('B', '2', 'A', '1');
        break;
    case 2:
        tagSig = ICC_SIG('B', '2', 'A', '2');
        break;
    default:
        return -1;
    }
    int index = ICC_LoadTag(profile, tagSig);
    if (index < 0 || profile->tagData == NULL || profile->tagData[index] == NULL)
        return -1;
    const void *form = profile->tagData[index];
    uint32_t type = readU32((const uint8_t *)form);

    // Only the grid nodes and the curves behind them are evaluated: the stages before the grid
    // decide where a colour lands, not what the nodes hold.
    long best = 0;
    if (type == ICC_TYPE_LUT8) {
        const ICCLut8Type *lut = (const ICCLut8Type *)form;
        if (lut->outputs != 4)
            return -1;
        // Grid points multiplied over the inputs: 3 inputs with 33 points each give 35937 nodes.
        size_t nodes = 1;
        for (int k = 0; k < lut->inputs; k++)
            nodes *= lut->gridPoints;
        // The tables lie back to back: 256 bytes per input, four bytes per node, then 256 bytes
        // per output.
        const uint8_t *clut = lut->tables + 256 * (size_t)lut->inputs;
        const uint8_t *outT = clut + 4 * nodes;
        for (size_t node = 0; node < nodes; node++) {
            long sum = 0;
            // The node's byte indexes that ink's output table directly, so nothing is
            // interpolated; four inks at 255 sum to 1020.
            for (int o = 0; o < 4; o++)
                sum += outT[256 * o + clut[4 * node + o]];
            if (sum > best)
                best = sum;
        }
    } else if (type == ICC_TYPE_LUT16) {
        const ICCLut16Type *lut = (const ICCLut16Type *)form;
        if (lut->outputs != 4)
            return -1;
        size_t nodes = 1;
        for (int k = 0; k < lut->inputs; k++)
            nodes *= lut->gridPoints;
        unsigned oe = lut->outputEntries;
        const uint16_t *clut = lut->tables + (size_t)lut->inputs * lut->inputEntries;
        const uint16_t *outT = clut + 4 * nodes;
        for (size_t node = 0; node < nodes; node++) {
            long sum = 0;
            // Output tables can have any length here, so the node value is interpolated. Dividing
            // each ink by 256 takes 65535 to 255, which keeps the sum on the lut8 scale.
            for (int o = 0; o < 4; o++)
                sum += icc_Interp1D16(clut[4 * node + o], outT + (size_t)o * oe, (int)oe, 0) / 256;
            if (sum > best)
                best = sum;
        }
    } else if (type == ICC_TYPE_MBA) {
        const ICCLutABType *tag = (const ICCLutABType *)form;
        if (tag->offsetA == 0 || tag->offsetCLUT == 0)
            return 0;
        if (tag->outputs != 4 || tag->inputs < 1 || tag->inputs > ICC_LUT_MAX_INPUTS)
            return -1;
        const ICCLutClut *clut = (const ICCLutClut *)((const uint8_t *)tag + tag->offsetCLUT);
        size_t nodes = 1;
        // Each axis has its own grid size in this type: 17, 17 and 9 points give 2601 nodes.
        for (int k = 0; k < tag->inputs; k++)
            nodes *= clut->gridPoints[k];
        const uint8_t *data = (const uint8_t *)clut + sizeof(ICCLutClut);
        for (size_t node = 0; node < nodes; node++) {
            uint16_t v[4];
            for (int o = 0; o < 4; o++) {
                // Multiplying by 257 widens a byte exactly, taking 255 to 65535; any other
                // precision is read as 16-bit values.
                if (clut->precision == 1)
                    v[o] = (uint16_t)(data[4 * node + o] * 257);
                else
                    v[o] = ((const uint16_t *)data)[4 * node + o];
            }
            applyCurveRun(tag, tag->offsetA, 4, v);
            long sum = ((long)v[0] + v[1] + v[2] + v[3]) >> 8;
            if (sum > best)
                best = sum;
        }
    } else {
        return -1;
    }
    return (int)best;
}
