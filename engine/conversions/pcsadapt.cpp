// Matrix helpers, application of absolute-intent adaptations to 16-bit PCS
// XYZ, device blacks and the size estimate of lookup tables.

#include "engine/conversions/pcsadapt.h"

#include <string.h>

#include "engine/colour/colourenc.h"
#include "engine/colour/curves.h"
#include "engine/conversions/linkeval.h"
#include "engine/icc/tagtypes.h"

namespace {

// Does 3x3 matrix arithmetic, rescales 16-bit XYZ colours with a prepared adaptation record, finds
// which device value is black, and counts table entries. The adaptation routines work in double,
// through applyMatrix or per-channel factors, and go back to 16 bits through toU16, which clamps.
// The black routines answer from the header where colour space or version settles it; otherwise
// they load a tag with loadForm and probe it, using evalLink when the tag is a device link's
// table. The file keeps no changing state of its own, so results depend on the arguments and the
// profile.
const uint32_t kSigRGB = ICC_SIG('R', 'G', 'B', ' ');
const uint32_t kSigCMYK = ICC_SIG('C', 'M', 'Y', 'K');
const uint32_t kSigGray = ICC_SIG('G', 'R', 'A', 'Y');
const uint32_t kSigLink = ICC_SIG('l', 'i', 'n', 'k');
const uint32_t kSigA2B0 = ICC_SIG('A', '2', 'B', '0');
const uint32_t kSigKTRC = ICC_SIG('k', 'T', 'R', 'C');
// The major version sits in the top byte, so comparing the whole word works: 0x04200000 passes and
// 0x02400000 does not.
const uint32_t kVersion4 = 0x04000000u;

const float kD50[3] = {ICC_D50_X, ICC_D50_Y, ICC_D50_Z};

// Clamped to 0..65535 and rounded by adding 0.5 and truncating.
uint16_t toU16(double v)
{
    // Written as a negated test so that NaN also ends up as 0 instead of reaching the integer
    // cast.
    if (!(v > 0.0))
        return 0;
    if (v > 65535.0)
        v = 65535.0;
    return (uint16_t)(v + 0.5);
}

// matrix x (v / 32768) x 32768, unrounded.
void applyMatrix(const float m[9], const double v[3], double out[3])
{
    // The result is left unclamped so that a caller can still scale it; negative or too large
    // values are cut later, in toU16.
    double x = v[0] / 32768.0, y = v[1] / 32768.0, z = v[2] / 32768.0;
    for (int r = 0; r < 3; r++)
        out[r] = ((double)m[3 * r] * x + (double)m[3 * r + 1] * y + (double)m[3 * r + 2] * z) *
                 32768.0;
}

// The decoded form of a tag, or NULL when the tag is absent or did not
// decode.
const void *loadForm(ICCProfile *profile, uint32_t sig)
{
    int index = ICC_LoadTag(profile, sig);
    if (index < 0 || profile->tagData == NULL)
        return NULL;
    return profile->tagData[index];
}

// Runs one colour through a device link's lut8 or lut16 'A2B0' with the
// one-, three- or four-input evaluator. 0 or -1.
int evalLink(const void *table, int inputs, const uint16_t *in, uint16_t *out, int outputs)
{
    if (table == NULL)
        return -1;
    // A decoded tag starts with its type signature, which decides the struct it may be cast to.
    uint32_t type = *(const uint32_t *)table;
    if (type == ICC_TYPE_LUT8) {
        const ICCLut8Type *lut = (const ICCLut8Type *)table;
        switch (inputs) {
        case 1:
            return icc_EvalLinkLut8_1in(lut, in, out, outputs, 1, 1);
        case 3:
            return icc_EvalLinkLut8_3in(lut, in, out, outputs, 1, 1);
        case 4:
            return icc_EvalLinkLut8_4in(lut, in, out, outputs, 1, 1);
        default:
            return -1;
        }
    }
    if (type == ICC_TYPE_LUT16) {
        const ICCLut16Type *lut = (const ICCLut16Type *)table;
        switch (inputs) {
        case 1:
            return icc_EvalLinkLut16_1in(lut, in, out, outputs, 1, 1);
        case 3:
            return icc_EvalLinkLut16_3in(lut, in, out, outputs, 1, 1);
        case 4:
            return icc_EvalLinkLut16_4in(lut, in, out, outputs, 1, 1);
        default:
            return -1;
        }
    }
    return -1;
}

} // namespace

int icc_InvertMatrix3x3(float matrix[9])
{
    if (matrix == NULL)
        return -1;
    // All nine elements are copied before any is written, which is what makes the in-place result
    // possible.
    const double a = matrix[0], b = matrix[1], c = matrix[2];
    const double d = matrix[3], e = matrix[4], f = matrix[5];
    const double g = matrix[6], h = matrix[7], i = matrix[8];
    // Cofactors of the transposed matrix (the adjugate), row by row.
    const double adj[9] = {e * i - f * h, c * h - b * i, b * f - c * e,
                           f * g - d * i, a * i - c * g, c * d - a * f,
                           d * h - e * g, b * g - a * h, a * e - b * d};
    // First row times first column of the adjugate. Narrowing to float means that a determinant
    // too small for a float also becomes 0 and is refused.
    const float det = (float)(a * adj[0] + b * adj[3] + c * adj[6]);
    if (det == 0.0f)
        return -1;
    for (int k = 0; k < 9; k++)
        matrix[k] = (float)(adj[k] / (double)det);
    return 0;
}

int icc_MultiplyMatrix3x3(float result[9], const float a[9], const float b[9])
{
    if (result == NULL || a == NULL || b == NULL)
        return -1;
    // Built in a local array because result may be a or b; writing directly would overwrite
    // elements that later sums still read.
    float r[9];
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            r[row * 3 + col] = a[row * 3] * b[col] + a[row * 3 + 1] * b[3 + col] +
                               a[row * 3 + 2] * b[6 + col];
    memcpy(result, r, sizeof r);
    return 0;
}

int icc_ApplyPCSAdaptation16(const ICCPCSAdaptation *record, uint16_t *colours, int count)
{
    if (record == NULL || !record->valid || (colours == NULL && count > 0))
        return -1;
    const uint32_t kind = record->kind;
    const bool b0 = kind & 1, b1 = kind & 2, b2 = kind & 4, b3 = kind & 8;
    // Bit 0 gives the source side a matrix and bit 1 the destination side; a side without its bit
    // uses white scaling. Bit 2 drops the destination side and bit 3 the source side. So kinds 3,
    // 5 and 10 need just the matrix, and kinds 0, 6 and 9 just the scale. What remains is kind 1
    // or 2, one side of each sort.
    const bool matrixOnly = (b0 && b1) || (b2 && b0) || (b3 && b1);
    const bool scaleOnly = !matrixOnly && ((!b0 && !b1) || (b2 && !b0) || (b3 && !b1));
    for (int n = 0; n < count; n++) {
        uint16_t *p = colours + 3 * n;
        double v[3] = {(double)p[0], (double)p[1], (double)p[2]};
        double out[3];
        if (matrixOnly) {
            applyMatrix(record->matrix, v, out);
        } else if (scaleOnly) {
            double xyz[3];
            for (int c = 0; c < 3; c++)
                xyz[c] = v[c] * (double)record->scale[c];
            // Luminance above 1.0 is capped by dividing all three by Y, which keeps their ratios:
            // (1.0, 1.25, 0.5) becomes (0.8, 1.0, 0.4), stored as 26214, 32768, 13107. The other
            // branches have no such cap, only the per-channel clamp of toU16.
            if (xyz[1] > 1.0) {
                xyz[0] /= xyz[1];
                xyz[2] /= xyz[1];
                xyz[1] = 1.0;
            }
            for (int c = 0; c < 3; c++)
                out[c] = xyz[c] * 32768.0;
        } else if (b0) {
            // Kind 1: the source side is the matrix, so it runs before the destination's scale.
            // The order matters because a matrix and unequal channel factors do not commute.
            applyMatrix(record->matrix, v, out);
            for (int c = 0; c < 3; c++)
                out[c] *= (double)record->scale[c];
        } else {
            // Kind 2: the source side is the scale, so it runs first and the destination matrix
            // follows.
            double scaled[3];
            for (int c = 0; c < 3; c++)
                scaled[c] = v[c] * (double)record->scale[c];
            applyMatrix(record->matrix, scaled, out);
        }
        for (int c = 0; c < 3; c++)
            p[c] = toU16(out[c]);
    }
    return 0;
}

int icc_ApplyPCSAdaptation16Dir(const ICCPCSAdaptation *record, int direction,
                                const uint16_t in[3], uint16_t out[3])
{
    if (record == NULL || !record->valid || in == NULL || out == NULL)
        return -1;
    const uint32_t kind = record->kind;
    const float *matrix = NULL;
    const float *white = NULL;
    // Bit 3 overrides the direction, since such a record has just a destination side; bit 2 means
    // there is none, so the request fails.
    if (direction == 0 || (kind & 8)) {
        if (kind & 4)
            return -1;
        if (kind & 2)
            matrix = record->destinationChad;
        else
            white = record->destinationWhite;
    } else {
        if (kind & 1)
            matrix = record->sourceChad;
        else
            white = record->sourceWhite;
    }
    double v[3] = {(double)in[0], (double)in[1], (double)in[2]};
    double result[3];
    if (matrix != NULL) {
        applyMatrix(matrix, v, result);
    } else {
        // Scales by white over D50, so the D50 white itself maps to the stored white. With a D50 Y
        // of 1, a white Y of 0.85 turns 32768 into 27852.8, stored as 27853.
        for (int c = 0; c < 3; c++)
            result[c] = (double)white[c] * (v[c] / 32768.0) / (double)kD50[c] * 32768.0;
    }
    for (int c = 0; c < 3; c++)
        out[c] = toU16(result[c]);
    return 0;
}

int icc_GetDeviceBlack(ICCProfile *profile, uint16_t black[4])
{
    if (profile == NULL || black == NULL || profile->header == NULL)
        return -1;
    const ICCHeader *header = profile->header;
    switch (header->colorSpace) {
    case kSigRGB:
        black[0] = black[1] = black[2] = 0;
        return 0;
    case kSigCMYK:
        black[0] = black[1] = black[2] = 0;
        black[3] = 0xFFFF;
        return 0;
    case kSigGray:
        break;
    default:
        return -1;
    }
    // From version 4 on the answer is fixed and no curve or table is consulted; the probing below
    // serves older profiles.
    if (header->version >= kVersion4) {
        black[0] = 0xFFFF;
        return 0;
    }
    if (header->deviceClass == kSigLink) {
        const void *table = loadForm(profile, kSigA2B0);
        int outputs;
        if (header->pcs == kSigRGB)
            outputs = 3;
        else if (header->pcs == kSigCMYK)
            outputs = 4;
        else
            return -1;
        // The names are only labels for the two ends of the gray input; which end is really darker
        // is decided from the sums below.
        const uint16_t dark = 0, light = 0xFFFF;
        uint16_t atDark[4] = {0, 0, 0, 0}, atLight[4] = {0, 0, 0, 0};
        if (evalLink(table, 1, &dark, atDark, outputs) != 0 ||
            evalLink(table, 1, &light, atLight, outputs) != 0)
            return -1;
        uint32_t sumDark = 0, sumLight = 0;
        for (int c = 0; c < outputs; c++) {
            sumDark += atDark[c];
            sumLight += atLight[c];
        }
        // A larger RGB sum is lighter, while a larger CMYK sum means more ink and is darker, hence
        // the opposite comparisons. If an RGB link gives 0 at input 0 and 196605 at input 0xFFFF,
        // black is 0. Equal sums give 0xFFFF in both cases.
        if (outputs == 3)
            black[0] = sumDark >= sumLight ? 0xFFFF : 0;
        else
            black[0] = sumLight >= sumDark ? 0xFFFF : 0;
        return 0;
    }
    const void *curve = loadForm(profile, kSigKTRC);
    if (curve == NULL)
        return -1;
    uint32_t type = *(const uint32_t *)curve;
    if (type != ICC_TYPE_CURV && type != ICC_TYPE_PARA)
        return -1;
    uint16_t samples[10];
    if (icc_Get_TRC_AllCurveTypes(curve, samples, 10, 0) != 0)
        return -1;
    // Compares just the first and last samples: a rising curve makes 0 the black, a falling or
    // level one 0xFFFF.
    black[0] = samples[0] >= samples[9] ? 0xFFFF : 0;
    return 0;
}

int icc_GetLinkOutputBlack(ICCProfile *profile, uint16_t black[4])
{
    if (profile == NULL || black == NULL || profile->header == NULL)
        return -1;
    const ICCHeader *header = profile->header;
    if (header->deviceClass != kSigLink)
        return -1;
    // In a device link the header's PCS field holds the output colour space, so the switch is on
    // pcs here and on colorSpace in icc_GetDeviceBlack.
    switch (header->pcs) {
    case kSigRGB:
        black[0] = black[1] = black[2] = 0;
        return 0;
    case kSigCMYK:
        black[0] = black[1] = black[2] = 0;
        black[3] = 0xFFFF;
        return 0;
    case kSigGray:
        break;
    default:
        return -1;
    }
    if (header->version >= kVersion4) {
        black[0] = 0;
        return -1;
    }
    // The probe colour is the input space's own black: all zeros for RGB, full black ink alone for
    // CMYK. Other input spaces are refused.
    uint16_t input[4] = {0, 0, 0, 0};
    int inputs;
    if (header->colorSpace == kSigRGB) {
        inputs = 3;
    } else if (header->colorSpace == kSigCMYK) {
        inputs = 4;
        input[3] = 0xFFFF;
    } else {
        return -1;
    }
    uint16_t gray = 0;
    if (evalLink(loadForm(profile, kSigA2B0), inputs, input, &gray, 1) != 0)
        return -1;
    // Snaps the link's answer to the nearer end of the range: 32768 and above give 0xFFFF, 32767
    // and below give 0.
    black[0] = 0xFFFF - gray < gray ? 0xFFFF : 0;
    return 0;
}

uint64_t icc_EstimateLutSize(uint32_t inputSpace, uint32_t outputSpace, int gridPoints)
{
    const int in = icc_GetNumChannels(inputSpace);
    const int out = icc_GetNumChannels(outputSpace);
    if (gridPoints < 2 || gridPoints > 256 || in <= 0 || out <= 0)
        return 0;
    // 1 + g + ... + g^in, saturating.
    const uint64_t g = (uint64_t)gridPoints;
    uint64_t power = 1, sum = 1;
    for (int k = 1; k <= in; k++) {
        // Dividing before multiplying detects overflow without causing it. With 256 points and 8
        // inputs, the last power would be 2^64, so the result saturates.
        if (power > UINT64_MAX / g)
            return UINT64_MAX;
        power *= g;
        if (sum > UINT64_MAX - power)
            return UINT64_MAX;
        sum += power;
    }
    if (sum > UINT64_MAX / (uint64_t)out)
        return UINT64_MAX;
    // For 3 inputs, 4 outputs and 17 points the sum is 1 + 17 + 289 + 4913 = 5220, giving 20880;
    // the grid alone would be 19652.
    return sum * (uint64_t)out;
}
