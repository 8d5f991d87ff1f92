#include "engine/conversions/linkeval.h"

#include <stddef.h>

#include "engine/colour/curves.h"

namespace {

// Inputs a lut8/lut16 form can declare (its count is one byte).
const int kMaxInputs = 255;

// The simplex of the grid cell holding one colour: corner k is the entry
// offset of a node, weighted by weight[k]; the weights sum to the table
// kind's full weight.
struct Cell {
    int corners;
    size_t offset[kMaxInputs + 1];
    uint32_t weight[kMaxInputs + 1];
};

// Places the (already table-mapped) colour on a grid of g points per
// dimension, `outputs` entries per node, the first input varying slowest,
// and builds the simplex: fractions sorted in decreasing order, the walk
// stepping one dimension at a time from the lower corner, each corner
// weighted by the difference of neighbouring sorted fractions.
void findCell(const uint16_t *value, int inputs, unsigned g, unsigned outputs, uint32_t full,
              Cell *cell)
{
    uint32_t frac[kMaxInputs];
    size_t step[kMaxInputs];
    frac[0] = 0; // callers pass at least one input
    step[0] = 0;
    size_t stride = outputs;
    size_t base = 0;
    for (int d = inputs - 1; d >= 0; d--) {
        uint32_t p = (uint32_t)value[d] * (g - 1);
        p += p >> 16;
        uint32_t lo = p >> 16;
        uint32_t hi = (p + 0xFFFF) >> 16;
        frac[d] = p & 0xFFFF;
        base += (size_t)lo * stride;
        // The upper node equals the lower one when the fraction is 0, so a
        // grid of one point is never stepped out of.
        step[d] = (size_t)(hi - lo) * stride;
        stride *= g;
    }
    // Selection sort by decreasing fraction, carrying the steps along.
    for (int i = 0; i < inputs; i++) {
        int best = i;
        for (int j = i + 1; j < inputs; j++)
            if (frac[j] > frac[best])
                best = j;
        if (best != i) {
            uint32_t f = frac[i];
            frac[i] = frac[best];
            frac[best] = f;
            size_t s = step[i];
            step[i] = step[best];
            step[best] = s;
        }
    }
    cell->corners = inputs + 1;
    cell->offset[0] = base;
    cell->weight[0] = full - frac[0];
    for (int k = 1; k <= inputs; k++) {
        cell->offset[k] = cell->offset[k - 1] + step[k - 1];
        cell->weight[k] = (k < inputs ? frac[k - 1] - frac[k] : frac[k - 1]);
    }
}

// grid^inputs; the loaders have checked that the table holds this many nodes.
size_t gridNodes(unsigned g, int inputs)
{
    size_t nodes = 1;
    for (int k = 0; k < inputs; k++)
        nodes *= g;
    return nodes;
}

// The 16-bit table rule with n entries; a table of one entry is constant and
// one of no entries passes the value through.
uint16_t table16(const uint16_t *t, unsigned n, uint16_t v)
{
    if (n == 0)
        return v;
    if (n == 1)
        return t[0];
    return icc_Interp1D16(v, t, (int)n, 0);
}

// A 256-entry 8-bit table at the 16-bit input v: entry k stands for 257k, so
// 0 gives 257 T[0] and 65535 gives 257 T[255].
uint16_t table8In(const uint8_t *t, uint16_t v)
{
    uint32_t i = v / 257u;
    uint32_t f = v - 257u * i;
    uint32_t next = i < 255 ? t[i + 1] : t[i];
    return (uint16_t)((257u - f) * t[i] + f * next);
}

bool countsFit(int tableInputs, int tableOutputs, unsigned grid, int inputs, int outputCount)
{
    return inputs >= 1 && inputs == tableInputs && outputCount == tableOutputs && grid >= 1;
}

int evalLut8(const ICCLut8Type *lut, const uint16_t *in, uint16_t *out, int outputCount,
             int useInputTables, int useOutputTables, int inputs)
{
    if (lut == NULL || in == NULL || out == NULL || lut->sig != ICC_TYPE_LUT8 ||
        !countsFit(lut->inputs, lut->outputs, lut->gridPoints, inputs, outputCount))
        return -1;
    const unsigned g = lut->gridPoints, outputs = lut->outputs;
    const uint8_t *inTables = lut->tables;
    const uint8_t *grid = inTables + (size_t)inputs * 256;
    const uint8_t *outTables = grid + gridNodes(g, inputs) * outputs;

    uint16_t value[kMaxInputs];
    for (int d = 0; d < inputs; d++)
        value[d] = useInputTables ? table8In(inTables + (size_t)d * 256, in[d]) : in[d];
    Cell cell;
    findCell(value, inputs, g, outputs, 0x10000, &cell);

    for (unsigned o = 0; o < outputs; o++) {
        // e carries 16 fraction bits over the 8-bit grid values.
        uint64_t e = 0;
        for (int k = 0; k < cell.corners; k++)
            e += (uint64_t)cell.weight[k] * grid[cell.offset[k] + o];
        uint32_t r;
        if (useOutputTables) {
            const uint8_t *t = outTables + (size_t)o * 256;
            uint32_t j = (uint32_t)(e >> 8) & 0xFF;
            r = t[e >> 16] * (256 - j) + j * t[(e + 0xFF00) >> 16];
            r += r >> 8; // 255 on the 256 scale becomes 65535
        } else {
            r = (uint32_t)((e * 257) >> 16);
        }
        out[o] = (uint16_t)r;
    }
    return 0;
}

int evalLut16(const ICCLut16Type *lut, const uint16_t *in, uint16_t *out, int outputCount,
              int useInputTables, int useOutputTables, int inputs)
{
    if (lut == NULL || in == NULL || out == NULL || lut->sig != ICC_TYPE_LUT16 ||
        !countsFit(lut->inputs, lut->outputs, lut->gridPoints, inputs, outputCount))
        return -1;
    const unsigned g = lut->gridPoints, outputs = lut->outputs;
    const unsigned inEntries = lut->inputEntries, outEntries = lut->outputEntries;
    const uint16_t *inTables = lut->tables;
    const uint16_t *grid = inTables + (size_t)inputs * inEntries;
    const uint16_t *outTables = grid + gridNodes(g, inputs) * outputs;

    uint16_t value[kMaxInputs];
    for (int d = 0; d < inputs; d++)
        value[d] = useInputTables ? table16(inTables + (size_t)d * inEntries, inEntries, in[d])
                                  : in[d];
    Cell cell;
    findCell(value, inputs, g, outputs, 0xFFFF, &cell);

    for (unsigned o = 0; o < outputs; o++) {
        uint64_t e = 0;
        for (int k = 0; k < cell.corners; k++)
            e += (uint64_t)cell.weight[k] * grid[cell.offset[k] + o];
        e += 0x8000;
        e += e >> 16;
        uint16_t r = (uint16_t)(e >> 16);
        if (useOutputTables)
            r = table16(outTables + (size_t)o * outEntries, outEntries, r);
        out[o] = r;
    }
    return 0;
}

} // namespace

int icc_EvalLinkLut8_1in(const ICCLut8Type *lut, const uint16_t *in, uint16_t *out,
                         int outputCount, int useInputTables, int useOutputTables)
{
    return evalLut8(lut, in, out, outputCount, useInputTables, useOutputTables, 1);
}

int icc_EvalLinkLut16_1in(const ICCLut16Type *lut, const uint16_t *in, uint16_t *out,
                          int outputCount, int useInputTables, int useOutputTables)
{
    return evalLut16(lut, in, out, outputCount, useInputTables, useOutputTables, 1);
}

int icc_EvalLinkLut8_3in(const ICCLut8Type *lut, const uint16_t *in, uint16_t *out,
                         int outputCount, int useInputTables, int useOutputTables)
{
    return evalLut8(lut, in, out, outputCount, useInputTables, useOutputTables, 3);
}

int icc_EvalLinkLut16_3in(const ICCLut16Type *lut, const uint16_t *in, uint16_t *out,
                          int outputCount, int useInputTables, int useOutputTables)
{
    return evalLut16(lut, in, out, outputCount, useInputTables, useOutputTables, 3);
}

int icc_EvalLinkLut8_4in(const ICCLut8Type *lut, const uint16_t *in, uint16_t *out,
                         int outputCount, int useInputTables, int useOutputTables)
{
    return evalLut8(lut, in, out, outputCount, useInputTables, useOutputTables, 4);
}

int icc_EvalLinkLut16_4in(const ICCLut16Type *lut, const uint16_t *in, uint16_t *out,
                          int outputCount, int useInputTables, int useOutputTables)
{
    return evalLut16(lut, in, out, outputCount, useInputTables, useOutputTables, 4);
}

int icc_EvalLinkLut8_Nin(const ICCLut8Type *lut, const uint16_t *in, uint16_t *out,
                         int outputCount, int useInputTables, int useOutputTables,
                         int inputCount)
{
    return evalLut8(lut, in, out, outputCount, useInputTables, useOutputTables, inputCount);
}

int icc_EvalLinkLut16_Nin(const ICCLut16Type *lut, const uint16_t *in, uint16_t *out,
                          int outputCount, int useInputTables, int useOutputTables,
                          int inputCount)
{
    return evalLut16(lut, in, out, outputCount, useInputTables, useOutputTables, inputCount);
}
