/*
 * Evaluates ICC lookup tables in both directions: device values to Lab16, and PCS values to device
 * channels. The evaluators share one path: optional one-dimensional input tables, a cell lookup
 * that turns the n inputs into n + 1 weighted CLUT corners, a weighted sum per output, then output
 * tables and any PCS conversion. The lut8 and lut16 evaluators find their tables by pointer
 * arithmetic over a single block holding input tables, CLUT and output tables in that order, so a
 * wrong entry count shifts all that follows. There is no shared mutable state, but the 3-to-N
 * evaluators overwrite their input array when the PCS is XYZ.
 */
#include "engine/colour/lut.h"

#include "engine/colour/colourenc.h"
#include "engine/colour/curves.h"
#include "engine/icc/iccnumbers.h"

namespace {

const uint16_t kD50[3] = {ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16};

// s / 65535 rounded, the way every 16-bit table stage divides:
// (s + 0x8000), then (t + (t >> 16)) >> 16.
inline uint16_t div65535(uint64_t s)
{
    // Adding s >> 16 before the final shift turns a division by 65536 into one by 65535: 65535 *
    // 65535 comes back as exactly 65535. The clamp matters for slightly larger sums: 65536 * 65535
    // yields 65536 here, which the cast would wrap to 0.
    s += 0x8000;
    uint64_t r = (s + (s >> 16)) >> 16;
    return (uint16_t)(r > 0xFFFF ? 0xFFFF : r);
}

// Nodes of a grid with g points in each of n dimensions (the loaders have
// checked that the table holds them).
size_t gridNodes(unsigned g, unsigned n)
{
    size_t nodes = 1;
    for (unsigned k = 0; k < n; k++)
        nodes *= g;
    return nodes;
}

// The cell finder takes one point count per dimension, while lut8 and lut16 store a single count
// for all of them, so it is repeated n times.
void fillGrid(uint8_t *grid, unsigned g, int n)
{
    for (int k = 0; k < n; k++)
        grid[k] = (uint8_t)g;
}

// lut8 device-side input table: entry k stands for 257 k.
inline uint16_t lut8InputDevice(uint16_t v, const uint8_t *t)
{
    // The two weights add up to 257, so an entry of 255 gives 255 * 257 = 65535, full 16-bit range
    // without a further stretch. For v = 300, i is 1 and f is 43: 214 * t[1] + 43 * t[2]. At v =
    // 65535, i is 255 and f is 0, and n is held at 255 to stay inside the table.
    uint32_t i = v / 257u;
    uint32_t f = v - 257u * i;
    uint32_t n = i < 255 ? i + 1 : 255;
    return (uint16_t)((257u - f) * t[i] + f * t[n]);
}

// lut8 output table on a CLUT value with 16 fraction bits; the result is
// on the 256 scale (255 gives 0xFF00).
inline uint32_t lut8Output256(uint32_t value, const uint8_t *t)
{
    // Only the top 8 of the 16 fraction bits are used. Adding 0xFF00 carries into the next index
    // only when those 8 bits are not all zero, so a value on an entry reads that entry alone. For
    // 0x128000, i is 18, j is 128 and n is 19, giving 128 * t[18] + 128 * t[19].
    uint32_t i = value >> 16;
    uint32_t j = (value >> 8) & 0xFF;
    uint32_t n = (value + 0xFF00u) >> 16;
    if (i > 255)
        i = 255;
    if (n > 255)
        n = 255;
    return t[i] * (256u - j) + t[n] * j;
}

// The PCS-side lut8 input table: u on the 256 scale.
inline uint32_t lut8InputPCS(uint16_t v, const uint8_t *t)
{
    // Here entry k stands for 256 k, not 257 k as on the device side, so entry 255 is reached at
    // 65280. From there up both indices are 255 and the result stays at 256 * t[255].
    uint32_t i = v >> 8;
    uint32_t f = v & 0xFF;
    uint32_t n = v > 65279 ? i : i + 1;
    return t[i] * (256u - f) + t[n] * f;
}

// 0..0xFF00 stretched onto 0..0xFFFF.
inline uint16_t stretch256(uint32_t u)
{
    // At the top, 0xFF00 + 0xFF = 0xFFFF, so a table entry of 255 reaches the last grid node or
    // full device value.
    uint32_t r = u + (u >> 8);
    return (uint16_t)(r > 0xFFFF ? 0xFFFF : r);
}

// Stretches a* or b* so that 0x8000 stays and 0xFF00 becomes 0xFFFF.
inline uint16_t stretchAB(uint32_t u)
{
    if (u <= 0x8000)
        return (uint16_t)u;
    // The two shifts add the missing 255 over the upper half: for u = 0xFF00, d is 32512, and 254
    // + 1 lifts 65280 to 65535.
    uint32_t d = u - 0x8000;
    uint32_t r = u + (d >> 7) + (d >> 14);
    return (uint16_t)(r > 0xFFFF ? 0xFFFF : r);
}

// A PCS result to Lab16: as it is when it already is Lab, else from XYZ16.
void pcsToLab16(const uint16_t r[3], bool isLab, uint16_t out[3])
{
    if (isLab) {
        out[0] = r[0];
        out[1] = r[1];
        out[2] = r[2];
    } else {
        icc_XYZ16ToLab16(r, kD50, out);
    }
}

// lut8 device to PCS for n inputs and three outputs.
int lut8ToPCS(const ICCLut8Type *lut, const uint16_t *in, uint16_t *out, int n, int outputIsLab,
              int useInputTables)
{
    // The range check on n protects the fixed-size arrays below, and a grid of 0 points would
    // leave no node to read.
    unsigned g = lut->gridPoints;
    if (g == 0 || n < 1 || n > ICC_LUT_MAX_INPUTS)
        return -1;
    const uint8_t *inT = lut->tables;
    const uint8_t *clut = inT + 256 * (size_t)n;
    const uint8_t *outT = clut + 3 * gridNodes(g, (unsigned)n);

    uint16_t v[ICC_LUT_MAX_INPUTS];
    for (int k = 0; k < n; k++)
        v[k] = useInputTables ? lut8InputDevice(in[k], inT + 256 * k) : in[k];

    uint8_t grid[ICC_LUT_MAX_INPUTS];
    fillGrid(grid, g, n);
    ICCLutCell cell;
    if (icc_LutFindCell(v, n, grid, 3, ICC_LUT8_WEIGHT_SUM, &cell) != 0)
        return -1;

    uint16_t r[3];
    for (int o = 0; o < 3; o++) {
        uint32_t sum = 0;
        for (int c = 0; c < cell.corners; c++)
            sum += cell.weight[c] * clut[cell.offset[c] + o];
        // The result stays on the 256 scale and is not stretched: an entry of 255 becomes 65280,
        // the same top that icc_EvalLut8_3toN puts on lightness when it reads Lab.
        r[o] = (uint16_t)lut8Output256(sum, outT + 256 * o);
    }
    pcsToLab16(r, outputIsLab != 0, out);
    return 0;
}

} // namespace

void icc_ApplyLutMatrix(const int32_t *m, uint16_t *v)
{
    if (m == NULL || v == NULL)
        return;
    // The coefficients are row-major. All three inputs are copied to x, y and z before the first
    // write, since v is both source and destination.
    float e[9];
    for (int k = 0; k < 9; k++)
        e[k] = icc_S15Fixed16ToFloat(m[k]);
    float x = v[0], y = v[1], z = v[2];
    for (int row = 0; row < 3; row++) {
        float r = e[3 * row] * x + e[3 * row + 1] * y + e[3 * row + 2] * z;
        // The negated test sends NaN to 0 along with zero and negative results; converting NaN or
        // an out-of-range float to an integer would be undefined. Values in between are truncated,
        // not rounded.
        v[row] = !(r > 0.0f) ? 0 : r >= 65535.0f ? 65535 : (uint16_t)r;
    }
}

// --- Grid cells ---------------------------------------------------------------

int icc_LutFindCell(const uint16_t *in, int n, const uint8_t *gridPoints, uint32_t outputs,
                    uint32_t weightSum, ICCLutCell *cell)
{
    if (in == NULL || gridPoints == NULL || cell == NULL || n < 1 || n > ICC_LUT_MAX_INPUTS)
        return -1;
    size_t stride[ICC_LUT_MAX_INPUTS];
    // Strides count table entries, not bytes, so one cell serves 8-bit and 16-bit tables. The
    // outputs of a node lie side by side and the last input varies fastest: with 3 outputs and 17
    // points per input, the strides are 867, 51 and 3.
    size_t s = outputs;
    for (int k = n - 1; k >= 0; k--) {
        if (gridPoints[k] == 0)
            return -1;
        stride[k] = s;
        s *= gridPoints[k];
    }

    uint32_t frac[ICC_LUT_MAX_INPUTS];
    size_t step[ICC_LUT_MAX_INPUTS];
    size_t base = 0;
    for (int k = 0; k < n; k++) {
        // Maps 0..65535 onto the grid with 16 fraction bits; adding p >> 16 makes up for dividing
        // by 65536 instead of 65535. With 17 points, 40000 gives p = 640009, so index 9 and
        // fraction 50185. Input 65535 gives index 15 with fraction 65535 and next 16, so the cell
        // ends on the last node and not beyond it.
        uint32_t p = (uint32_t)in[k] * (uint32_t)(gridPoints[k] - 1);
        p += p >> 16;
        uint32_t index = p >> 16;
        uint32_t next = (p + 0xFFFF) >> 16; // index + 1 only when the fraction is not 0
        frac[k] = p & 0xFFFF;
        base += index * stride[k];
        // With a fraction of 0 the step is 0, so the walk stays on the same node and reads no
        // entry past the edge of the grid. A dimension with a single point gets index 0 and step
        // 0.
        step[k] = (next - index) * stride[k];
    }

    // Selection sort by decreasing fraction, carrying each dimension's step.
    for (int a = 0; a < n - 1; a++) {
        // The order decides which simplex of the cell holds the point: the walk from the lower
        // corner moves first along the dimension with the largest fraction. Fraction and step must
        // be swapped together, or weights would go to the wrong corners.
        int best = a;
        for (int b = a + 1; b < n; b++)
            if (frac[b] > frac[best])
                best = b;
        if (best != a) {
            uint32_t tf = frac[a];
            frac[a] = frac[best];
            frac[best] = tf;
            size_t ts = step[a];
            step[a] = step[best];
            step[best] = ts;
        }
    }

    cell->corners = n + 1;
    cell->offset[0] = base;
    // Each weight is the difference between neighbouring sorted fractions, so the weights add up
    // to weightSum. Fractions 50000, 20000 and 5000 give weightSum - 50000, 30000, 15000 and 5000.
    // The decreasing order keeps these unsigned differences from wrapping, and weightSum must be
    // no smaller than the largest fraction, which can be 65535.
    cell->weight[0] = weightSum - frac[0];
    for (int j = 1; j <= n; j++) {
        cell->offset[j] = cell->offset[j - 1] + step[j - 1];
        cell->weight[j] = frac[j - 1] - (j < n ? frac[j] : 0);
    }
    return 0;
}

namespace {

// icc_LutFindCell for N inputs of g grid points each, with the loops fixed
// at compile time: the same arithmetic, so the same cell.
template <int N>
void findCellFixed(const uint16_t *in, unsigned g, uint32_t outputs, uint32_t weightSum,
                   ICCLutCell *cell)
{
    // Makes no checks of its own: g must be at least 1, since g - 1 would wrap at 0. A change to
    // the arithmetic here or in icc_LutFindCell has to be made in both, or three-input lut16
    // results would differ from those of the general path.
    size_t stride[N];
    size_t s = outputs;
    for (int k = N - 1; k >= 0; k--) {
        stride[k] = s;
        s *= g;
    }
    uint32_t frac[N];
    size_t step[N];
    size_t base = 0;
    for (int k = 0; k < N; k++) {
        uint32_t p = (uint32_t)in[k] * (uint32_t)(g - 1);
        p += p >> 16;
        uint32_t index = p >> 16;
        uint32_t next = (p + 0xFFFF) >> 16;
        frac[k] = p & 0xFFFF;
        base += index * stride[k];
        step[k] = (next - index) * stride[k];
    }
    for (int a = 0; a < N - 1; a++) {
        int best = a;
        for (int b = a + 1; b < N; b++)
            if (frac[b] > frac[best])
                best = b;
        if (best != a) {
            uint32_t tf = frac[a];
            frac[a] = frac[best];
            frac[best] = tf;
            size_t ts = step[a];
            step[a] = step[best];
            step[best] = ts;
        }
    }
    cell->corners = N + 1;
    cell->offset[0] = base;
    cell->weight[0] = weightSum - frac[0];
    for (int j = 1; j <= N; j++) {
        cell->offset[j] = cell->offset[j - 1] + step[j - 1];
        cell->weight[j] = frac[j - 1] - (j < N ? frac[j] : 0);
    }
}

} // namespace

// --- lut16 to Lab16, any input count -----------------------------------------

int icc_EvalLut16ToLab16(const ICCLut16Type *lut, const uint16_t *in, uint16_t *out, int n,
                         int outputIsLab, int useInputTables, int xyzReading)
{
    if (lut == NULL || in == NULL || out == NULL || n < 1 || n > ICC_LUT_MAX_INPUTS ||
        lut->inputs != n || lut->outputs != 3 || lut->gridPoints == 0)
        return -1;
    // The input and output tables have their own entry counts, so the CLUT starts after n * ie
    // values and the output tables after a further 3 * g^n.
    unsigned g = lut->gridPoints;
    unsigned ie = lut->inputEntries, oe = lut->outputEntries;
    const uint16_t *inT = lut->tables;
    const uint16_t *clut = inT + (size_t)n * ie;
    const uint16_t *outT = clut + 3 * gridNodes(g, (unsigned)n);

    uint16_t v[ICC_LUT_MAX_INPUTS];
    for (int k = 0; k < n; k++)
        v[k] = useInputTables ? icc_Interp1D16(in[k], inT + (size_t)k * ie, (int)ie, 0) : in[k];

    ICCLutCell cell;
    if (n == 3) {
        findCellFixed<3>(v, g, 3, ICC_LUT16_WEIGHT_SUM, &cell);
    } else {
        uint8_t grid[ICC_LUT_MAX_INPUTS];
        fillGrid(grid, g, n);
        if (icc_LutFindCell(v, n, grid, 3, ICC_LUT16_WEIGHT_SUM, &cell) != 0)
            return -1;
    }

    // Blends the raw CLUT values first and sends the blend through the output tables once. With
    // Lab output xyzReading has no effect, because this branch is taken whatever its value.
    if (outputIsLab || xyzReading == ICC_LUT16_XYZ_GRID) {
        uint16_t r[3];
        for (int o = 0; o < 3; o++) {
            uint64_t sum = 0;
            for (int c = 0; c < cell.corners; c++)
                sum += (uint64_t)cell.weight[c] * clut[cell.offset[c] + o];
            r[o] = icc_Interp1D16(div65535(sum), outT + (size_t)o * oe, (int)oe, 0);
        }
        pcsToLab16(r, outputIsLab != 0, out);
        return 0;
    }

    // XYZ output read corner by corner: every corner goes through the output
    // tables first; the corners are blended in Lab, or in XYZ and converted
    // after (ICC_LUT16_XYZ_CORNERS).
    const bool blendXYZ = xyzReading == ICC_LUT16_XYZ_CORNERS;
    uint64_t sum[3] = {0, 0, 0};
    // The output tables and the XYZ to Lab conversion need not be linear, so doing them per corner
    // gives other colours between nodes than doing them after the blend. Corners of weight 0 add
    // nothing to the sum, and skipping them saves three table lookups and a conversion.
    for (int c = 0; c < cell.corners; c++) {
        if (cell.weight[c] == 0)
            continue;
        uint16_t xyz[3], lab[3];
        for (int o = 0; o < 3; o++)
            xyz[o] = icc_Interp1D16(clut[cell.offset[c] + o], outT + (size_t)o * oe, (int)oe, 0);
        const uint16_t *corner = xyz;
        if (!blendXYZ) {
            icc_XYZ16ToLab16(xyz, kD50, lab);
            corner = lab;
        }
        for (int o = 0; o < 3; o++)
            sum[o] += (uint64_t)cell.weight[c] * corner[o];
    }
    uint16_t r[3];
    for (int o = 0; o < 3; o++)
        r[o] = div65535(sum[o]);
    // The blend is already Lab unless the corners were kept in XYZ, so only that reading is
    // converted here.
    pcsToLab16(r, !blendXYZ, out);
    return 0;
}

namespace {

// True when the n entries step evenly from 0 to 65535 by a whole number:
// icc_Interp1D16 then returns every value unchanged.
bool identityRamp(const uint16_t *t, unsigned n)
{
    // The n < 2 test must come first, because n = 1 would divide by zero. 256 entries pass with a
    // step of 257, but 4096 entries are refused whatever they hold, since 65535 is not a multiple
    // of 4095.
    if (n < 2 || 65535u % (n - 1) != 0)
        return false;
    const unsigned step = 65535u / (n - 1);
    for (unsigned k = 0; k < n; k++)
        if (t[k] != k * step)
            return false;
    return true;
}

} // namespace

int icc_Lut16CurvesAreIdentity(const ICCLut16Type *lut)
{
    // Checks the input and output tables but not the matrix or the CLUT. When it returns 1 for a
    // 3-in, 3-out table with Lab output, icc_EvalLut16Grid_3to3 gives the same result as the full
    // evaluator, since the curves would change nothing.
    if (lut == NULL || lut->gridPoints == 0)
        return 0;
    const unsigned n = lut->inputs, outputs = lut->outputs;
    const unsigned ie = lut->inputEntries, oe = lut->outputEntries;
    const uint16_t *inT = lut->tables;
    for (unsigned k = 0; k < n; k++)
        if (!identityRamp(inT + (size_t)k * ie, ie))
            return 0;
    const uint16_t *outT = inT + (size_t)n * ie + (size_t)outputs * gridNodes(lut->gridPoints, n);
    for (unsigned o = 0; o < outputs; o++)
        if (!identityRamp(outT + (size_t)o * oe, oe))
            return 0;
    return 1;
}

void icc_EvalLut16Grid_3to3(const ICCLut16Type *lut, const uint16_t *in, uint16_t *out)
{
    // Steps over the input tables without applying them, and ignores the output tables as well.
    // The caller must pass a valid 3-in, 3-out table with at least one grid point, as nothing is
    // checked here. The result is the blended CLUT value as stored, with no conversion from XYZ.
    const uint16_t *clut = lut->tables + 3 * (size_t)lut->inputEntries;
    ICCLutCell cell;
    findCellFixed<3>(in, lut->gridPoints, 3, ICC_LUT16_WEIGHT_SUM, &cell);
    for (int o = 0; o < 3; o++) {
        uint64_t sum = 0;
        for (int c = 0; c < 4; c++)
            sum += (uint64_t)cell.weight[c] * clut[cell.offset[c] + o];
        out[o] = div65535(sum);
    }
}

// --- Device to PCS -------------------------------------------------------------

int icc_EvalLut8_3to3(const ICCLut8Type *lut, const uint16_t *in, uint16_t *out, int outputIsLab,
                      int useInputTables)
{
    if (lut == NULL || in == NULL || out == NULL || lut->inputs != 3 || lut->outputs != 3)
        return -1;
    return lut8ToPCS(lut, in, out, 3, outputIsLab, useInputTables);
}

int icc_EvalLut8_4to3(const ICCLut8Type *lut, const uint16_t *in, uint16_t *out, int outputIsLab,
                      int useInputTables)
{
    if (lut == NULL || in == NULL || out == NULL || lut->inputs != 4 || lut->outputs != 3)
        return -1;
    return lut8ToPCS(lut, in, out, 4, outputIsLab, useInputTables);
}

int icc_EvalLut8_Nto3(const ICCLut8Type *lut, const uint16_t *in, uint16_t *out, int n,
                      int outputIsLab, int useInputTables)
{
    // The limits on n itself are left to lut8ToPCS, which returns -1 when n is outside
    // 1..ICC_LUT_MAX_INPUTS.
    if (lut == NULL || in == NULL || out == NULL || n != lut->inputs || lut->outputs != 3)
        return -1;
    return lut8ToPCS(lut, in, out, n, outputIsLab, useInputTables);
}

int icc_EvalLut16_3to3(const ICCLut16Type *lut, const uint16_t *in, uint16_t *out,
                       int outputIsLab, int useInputTables)
{
    if (lut == NULL || lut->inputs != 3)
        return -1;
    // The last argument is the XYZ reading, which matters only when outputIsLab is 0.
    return icc_EvalLut16ToLab16(lut, in, out, 3, outputIsLab, useInputTables, 0);
}

int icc_EvalLut16_4to3(const ICCLut16Type *lut, const uint16_t *in, uint16_t *out,
                       int outputIsLab, int useInputTables)
{
    if (lut == NULL || lut->inputs != 4)
        return -1;
    return icc_EvalLut16ToLab16(lut, in, out, 4, outputIsLab, useInputTables, 0);
}

// --- PCS to device -------------------------------------------------------------

int icc_EvalLut8_3toN(const ICCLut8Type *lut, uint16_t *in, uint16_t *out, int outputs,
                      int inputIsLab, int useOutputTables)
{
    if (lut == NULL || in == NULL || out == NULL || lut->inputs != 3 || outputs < 1 ||
        lut->outputs != outputs || lut->gridPoints == 0)
        return -1;
    unsigned g = lut->gridPoints;
    const uint8_t *inT = lut->tables;
    const uint8_t *clut = inT + 3 * 256;
    const uint8_t *outT = clut + (size_t)outputs * gridNodes(g, 3);

    uint16_t pcs[3] = {in[0], in[1], in[2]};
    // For an XYZ PCS the matrix is applied in place, so the caller's in array holds the
    // transformed values afterwards. With Lab input the matrix is skipped and in is left as it
    // was.
    if (!inputIsLab) {
        icc_ApplyLutMatrix(lut->matrix, in);
        pcs[0] = in[0];
        pcs[1] = in[1];
        pcs[2] = in[2];
    } else if (pcs[0] > 65280) {
        pcs[0] = 65280;
    }

    uint16_t v[3];
    for (int k = 0; k < 3; k++) {
        uint32_t u = lut8InputPCS(pcs[k], inT + 256 * k);
        // For a* and b* the neutral value 0x8000 must stay where it is; stretch256 would move it
        // to 0x8080 and tint greys. Lightness and XYZ have no such centre and are stretched
        // evenly.
        v[k] = (k == 0 || !inputIsLab) ? stretch256(u) : stretchAB(u);
    }

    const uint8_t grid[3] = {(uint8_t)g, (uint8_t)g, (uint8_t)g};
    ICCLutCell cell;
    if (icc_LutFindCell(v, 3, grid, (uint32_t)outputs, ICC_LUT8_WEIGHT_SUM, &cell) != 0)
        return -1;
    for (int o = 0; o < outputs; o++) {
        uint32_t sum = 0;
        for (int c = 0; c < cell.corners; c++)
            sum += cell.weight[c] * clut[cell.offset[c] + o];
        if (useOutputTables)
            out[o] = stretch256(lut8Output256(sum, outT + 256 * o));
        else
            out[o] = (uint16_t)(((uint64_t)sum * 257) >> 16);
    }
    return 0;
}

int icc_EvalLut16_3toN(const ICCLut16Type *lut, uint16_t *in, uint16_t *out, int outputs,
                       int inputIsLab, int useOutputTables)
{
    if (lut == NULL || in == NULL || out == NULL || lut->inputs != 3 || outputs < 1 ||
        lut->outputs != outputs || lut->gridPoints == 0)
        return -1;
    unsigned g = lut->gridPoints;
    unsigned ie = lut->inputEntries, oe = lut->outputEntries;
    const uint16_t *inT = lut->tables;
    const uint16_t *clut = inT + 3 * (size_t)ie;
    const uint16_t *outT = clut + (size_t)outputs * gridNodes(g, 3);

    // As in the lut8 version, an XYZ input is overwritten by the matrix result. The input tables
    // are applied in either case; only the output tables are optional.
    if (!inputIsLab)
        icc_ApplyLutMatrix(lut->matrix, in);
    uint16_t v[3];
    for (int k = 0; k < 3; k++)
        v[k] = icc_Interp1D16(in[k], inT + (size_t)k * ie, (int)ie, 0);

    const uint8_t grid[3] = {(uint8_t)g, (uint8_t)g, (uint8_t)g};
    ICCLutCell cell;
    if (icc_LutFindCell(v, 3, grid, (uint32_t)outputs, ICC_LUT16_WEIGHT_SUM, &cell) != 0)
        return -1;
    for (int o = 0; o < outputs; o++) {
        uint64_t sum = 0;
        for (int c = 0; c < cell.corners; c++)
            sum += (uint64_t)cell.weight[c] * clut[cell.offset[c] + o];
        uint16_t r = div65535(sum);
        out[o] = useOutputTables ? icc_Interp1D16(r, outT + (size_t)o * oe, (int)oe, 0) : r;
    }
    return 0;
}

// --- 'mAB '/'mBA ' CLUT ------------------------------------------------------------

int icc_EvalLutABClut(const ICCLutClut *clut, const uint16_t *in, uint16_t *out, int inputs,
                      int outputs)
{
    if (clut == NULL || in == NULL || out == NULL)
        return -1;
    // An output count of 0 is accepted: nothing is written and the result is 0 as long as the grid
    // is valid.
    if (inputs < 1 || inputs > ICC_LUT_MAX_INPUTS || outputs < 0 ||
        (clut->precision != 1 && clut->precision != 2))
        return -1;
    bool eight = clut->precision == 1;
    ICCLutCell cell;
    // Unlike lut8 and lut16, this CLUT has a point count for each input, so its own array is
    // passed on. The inputs are read completely here, before the first output is written, so in
    // and out may be the same array.
    if (icc_LutFindCell(in, inputs, clut->gridPoints, (uint32_t)outputs,
                        eight ? ICC_LUT8_WEIGHT_SUM : ICC_LUT16_WEIGHT_SUM, &cell) != 0)
        return -1;
    // The entries follow the header directly in the same block of memory, as bytes or 16-bit
    // values depending on precision.
    const uint8_t *data = (const uint8_t *)clut + sizeof(ICCLutClut);
    for (int o = 0; o < outputs; o++) {
        uint64_t sum = 0;
        if (eight) {
            for (int c = 0; c < cell.corners; c++)
                sum += (uint64_t)cell.weight[c] * data[cell.offset[c] + o];
            out[o] = (uint16_t)((sum * 257) >> 16);
        } else {
            const uint16_t *entries = (const uint16_t *)data;
            for (int c = 0; c < cell.corners; c++)
                sum += (uint64_t)cell.weight[c] * entries[cell.offset[c] + o];
            out[o] = div65535(sum);
        }
    }
    return 0;
}
