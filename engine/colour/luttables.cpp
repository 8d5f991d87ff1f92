/*
 * Reads the one-dimensional curves out of decoded lut8, lut16, 'mAB ' and 'mBA ' tags and builds
 * new lut16, 'mAB ' and 'mBA ' tags in memory. The readers work out where a table starts from the
 * counts or offsets in the tag, then copy it (lut8) or resample it to n 16-bit values per channel,
 * one channel after another. They check the arguments but not the tag's length, so the tag must
 * already be known to hold what its counts claim. The builders compute the whole size in 64 bits
 * first, then fill one zeroed block that the caller owns and releases with free. Readers report
 * failure as -1, builders as NULL.
 */
#include "engine/colour/luttables.h"

#include <stdlib.h>
#include <string.h>

#include "engine/colour/curves.h"
#include "engine/icc/iccnumbers.h"

namespace {

// The largest stored tag the builders make (sizes travel as u32).
const uint64_t kMaxTagBytes = 0xFFFFFFF0u;

// Scale of float matrices: real XYZ (1.0 = 0x8000) to 16-bit table input.
const double kMatrixScale = 65535.0 / 32768.0;

// Rounds up to a multiple of four: 18 becomes 20, and 20 stays 20.
uint64_t round4(uint64_t v) { return (v + 3) & ~(uint64_t)3; }

// Goes through memcpy because p points into a byte block; the value is taken in the machine's own
// byte order, matching writeU32.
uint32_t readU32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

void writeU32(uint8_t *p, uint32_t v) { memcpy(p, &v, 4); }

// grid^inputs, saturated well above any real table.
uint64_t gridNodes(unsigned grid, unsigned inputs)
{
    // The limit is tested after each factor, so with at most 255 grid points no product reaches
    // 2^40 and the 64-bit value cannot wrap. A saturated result is still above kMaxTagBytes after
    // multiplying by one or more outputs, which is what the builders test for. Zero inputs give 1.
    uint64_t nodes = 1;
    for (unsigned k = 0; k < inputs; k++) {
        nodes *= grid;
        if (nodes > kMaxTagBytes)
            return kMaxTagBytes + 1;
    }
    return nodes;
}

uint16_t rampValue(int j, int n)
{
    // Rounds to nearest, so the ends are exactly 0 and 65535; with n = 3 the middle value is
    // 32767.5 + 0.5 = 32768. n must be at least 2, or the divisor is zero.
    return (uint16_t)((double)j * 65535.0 / (double)(n - 1) + 0.5);
}

void writeRamp(uint16_t *out, int n)
{
    for (int j = 0; j < n; j++)
        out[j] = rampValue(j, n);
}

// Resamples one table of `entries` values to n values.
void resample16(const uint16_t *table, int entries, uint16_t *out, int n)
{
    // The ramp serves as the list of evenly spaced positions at which the table is read, so the
    // first and last outputs are looked up at 0 and 65535.
    for (int k = 0; k < n; k++)
        out[k] = icc_Interp1D16(rampValue(k, n), table, entries, 0);
}

// --- Curve runs of 'mAB ' / 'mBA ' -------------------------------------------

enum Run { RUN_A, RUN_B, RUN_M };

// Offset of a run, 0 when the tag has none.
uint32_t runOffset(const ICCLutABType *lut, Run run)
{
    switch (run) {
    case RUN_A:
        return lut->offsetA;
    case RUN_B:
        return lut->offsetB;
    default:
        return lut->offsetM;
    }
}

// Curves in a run, as the loader counts (and checks) them: in 'mAB ' A per
// input, B and M per output; in 'mBA ' B and M per input, A per output.
int runCount(const ICCLutABType *lut, Run run)
{
    bool atob = lut->sig == ICC_TYPE_MAB;
    if (run == RUN_A)
        return atob ? lut->inputs : lut->outputs;
    return atob ? lut->outputs : lut->inputs;
}

// Samples `count` channels from a run of curves: channel c takes curve c of
// the run; channels the run has no curve for, and curves of an unknown type,
// become identity ramps.
void sampleRun(const ICCLutABType *lut, Run run, int count, uint16_t *out, int n)
{
    const uint8_t *form = (const uint8_t *)lut;
    // Curves have no index of their own: curve c is found only by adding up the padded sizes of
    // the curves before it, so the run is walked from its start.
    uint64_t pos = runOffset(lut, run);
    int available = runCount(lut, run);
    bool walking = true;
    for (int c = 0; c < count; c++) {
        uint16_t *dest = out + (size_t)c * n;
        if (!walking || c >= available) {
            writeRamp(dest, n);
            continue;
        }
        const uint8_t *curve = form + pos;
        uint32_t type = readU32(curve);
        uint64_t size;
        // Stays -1 for an unknown type, so that the fallback below writes a ramp for this channel
        // too.
        int rc = -1;
        if (type == ICC_TYPE_CURV) {
            // The entry count sits at byte 8 and the 16-bit values follow at byte 12; a count of
            // 256 gives 12 + 512 = 524 bytes.
            size = 12 + 2 * (uint64_t)readU32(curve + 8);
            rc = icc_Get_TRC_CurveType((const ICCCurveType *)curve, dest, n, 0);
        } else if (type == ICC_TYPE_PARA) {
            size = icc_GetSize_ParametricCurveType(curve, 1);
            rc = icc_Get_TRC_ParaCurveType((const ICCParaType *)curve, dest, n, 0);
        } else {
            size = 0;
            walking = false; // the run cannot be followed past this point
        }
        // A curve of a known type that cannot be sampled costs only its own channel: its size is
        // known, so the walk goes on to the next one.
        if (rc != 0)
            writeRamp(dest, n);
        // Each curve is padded to four bytes: a 'curv' of 3 entries takes 18 bytes, and the next
        // one starts 20 bytes on.
        pos += round4(size);
    }
}

bool isLutAB(const ICCLutABType *lut)
{
    return lut->sig == ICC_TYPE_MAB || lut->sig == ICC_TYPE_MBA;
}

// A curve set chosen as A, else M, else identity.
int sampleAOrM(const ICCLutABType *lut, int count, uint16_t *out, int n)
{
    // An offset of 0 means the tag lacks that run. The result is 0 in every case, and the getters
    // return it as their own.
    if (lut->offsetA != 0)
        sampleRun(lut, RUN_A, count, out, n);
    else if (lut->offsetM != 0)
        sampleRun(lut, RUN_M, count, out, n);
    else
        for (int c = 0; c < count; c++)
            writeRamp(out + (size_t)c * n, n);
    return 0;
}

// --- Builders of 'mAB ' / 'mBA ' ---------------------------------------------

uint64_t curveBytes(int entries) { return round4(12 + 2 * (uint64_t)entries); }

// Writes `count` 'curv' elements of `entries` values from `curves` (channels
// one after another), or identity curves; returns the offset after them.
uint64_t writeCurves(uint8_t *block, uint64_t pos, int count, const uint16_t *curves,
                     int entries)
{
    // Holds two values, so NULL curves require entries == 2; normaliseCurves sees to that before
    // any call that may pass NULL.
    static const uint16_t identity[2] = {0, 65535};
    for (int c = 0; c < count; c++) {
        const uint16_t *src = curves != NULL ? curves + (size_t)c * entries : identity;
        uint8_t *dest = block + pos;
        // Bytes 4 to 7 and the padding after the values are not written; they keep the zeros of
        // the calloc'd block.
        writeU32(dest, ICC_TYPE_CURV);
        writeU32(dest + 8, (uint32_t)entries);
        memcpy(dest + 12, src, (size_t)entries * 2);
        pos += curveBytes(entries);
    }
    return pos;
}

// Curve sets that are NULL or shorter than two entries are identity curves.
void normaliseCurves(const uint16_t **curves, int *entries)
{
    // Pointer and count change together, since the layout is sized from the count and writeCurves
    // picks its source by the pointer. A single entry cannot stand as a table: in a 'curv' element
    // a count of 1 denotes a gamma value.
    if (*curves == NULL || *entries < 2) {
        *curves = NULL;
        *entries = 2;
    }
}

// Lays out and fills an 'mAB ' (atob) or 'mBA '. first: the curves at
// offset 32 (A of 'mAB ', B of 'mBA '), one per input; last: the curves after
// the CLUT, one per output.
ICCLutABType *newLutAB(bool atob, int inputs, int outputs, const uint16_t *first, int firstEntries,
                       const uint16_t *clut, int gridPoints, const uint16_t *mCurves, int mEntries,
                       const float *matrix12, const uint16_t *last, int lastEntries)
{
    // The CLUT header has 16 bytes for grid sizes, hence at most 16 inputs; grid size and output
    // count must each fit one byte.
    if (inputs < 1 || inputs > 16 || outputs < 1 || outputs > 255 || gridPoints < 1 ||
        gridPoints > 255)
        return NULL;
    normaliseCurves(&first, &firstEntries);
    normaliseCurves(&last, &lastEntries);
    normaliseCurves(&mCurves, &mEntries);
    if (firstEntries > 0x7FFFFFFF / 2 || lastEntries > 0x7FFFFFFF / 2 ||
        mEntries > 0x7FFFFFFF / 2)
        return NULL;

    // Checked before the layout is summed, because gridNodes may have returned its saturated value
    // rather than a true count.
    uint64_t clutValues = gridNodes((unsigned)gridPoints, (unsigned)inputs) * (uint64_t)outputs;
    if (clutValues > kMaxTagBytes)
        return NULL;
    // Three inputs, three outputs, 2 grid points and identity curves give 24 CLUT values: first
    // curves at 32, CLUT at 80, last curves at 148, end at 196. A matrix then goes to 196 and the
    // M curves to 244, and the block ends at 292.
    uint64_t offFirst = 32;
    uint64_t offClut = offFirst + (uint64_t)inputs * curveBytes(firstEntries);
    uint64_t offLast = offClut + round4(20 + 2 * clutValues);
    uint64_t end = offLast + (uint64_t)outputs * curveBytes(lastEntries);
    uint64_t offMatrix = 0, offM = 0;
    // Without a matrix the M curves are dropped too, and both offsets stay 0, the mark of an
    // absent element.
    if (matrix12 != NULL) {
        offMatrix = end;
        offM = offMatrix + 48;
        end = offM + 3 * curveBytes(mEntries);
    }
    // No offset exceeds end, so this one test also makes the casts to uint32_t below lossless.
    if (end > kMaxTagBytes)
        return NULL;

    uint8_t *block = (uint8_t *)calloc(1, (size_t)end);
    if (block == NULL)
        return NULL;
    ICCLutABType *lut = (ICCLutABType *)block;
    lut->sig = atob ? ICC_TYPE_MAB : ICC_TYPE_MBA;
    lut->inputs = (uint8_t)inputs;
    lut->outputs = (uint8_t)outputs;
    lut->offsetCLUT = (uint32_t)offClut;
    lut->offsetMatrix = (uint32_t)offMatrix;
    lut->offsetM = (uint32_t)offM;
    if (atob) {
        lut->offsetA = (uint32_t)offFirst;
        lut->offsetB = (uint32_t)offLast;
    } else {
        lut->offsetB = (uint32_t)offFirst;
        lut->offsetA = (uint32_t)offLast;
    }

    writeCurves(block, offFirst, inputs, first, firstEntries);

    uint8_t *grid = block + offClut;
    // Grid size bytes beyond the input count stay 0.
    for (int k = 0; k < inputs; k++)
        grid[k] = (uint8_t)gridPoints;
    grid[16] = 2; // 16-bit values
    // The values start after the 20-byte CLUT header. With a NULL clut every node stays 0, for the
    // caller to fill in.
    if (clut != NULL)
        memcpy(grid + 20, clut, (size_t)clutValues * 2);

    writeCurves(block, offLast, outputs, last, lastEntries);

    if (matrix12 != NULL) {
        for (int k = 0; k < 12; k++) {
            // A matrix value of 1.0 becomes 65535 / 32768, about 1.99997, which is 131070 in
            // s15Fixed16. All twelve values get the same scale.
            int32_t v = icc_FloatToS15Fixed16((float)(matrix12[k] * kMatrixScale));
            memcpy(block + offMatrix + 4 * k, &v, 4);
        }
        writeCurves(block, offM, 3, mCurves, mEntries);
    }
    return lut;
}

} // namespace

// --- lut8 -------------------------------------------------------------------

int icc_GetLut8InputTables(const ICCLut8Type *lut, int count, uint8_t *out)
{
    // The count must equal the table's own, so it confirms the size of `out` (256 bytes per
    // channel) rather than selecting a part of the tables.
    if (lut == NULL || out == NULL || count != lut->inputs)
        return -1;
    memcpy(out, lut->tables, (size_t)count * 256);
    return 0;
}

int icc_GetLut8OutputTables(const ICCLut8Type *lut, int count, uint8_t *out)
{
    if (lut == NULL || out == NULL || count != lut->outputs)
        return -1;
    // The output tables come last, after the input tables and the CLUT. With 3 inputs, 3 outputs
    // and 17 grid points they start at 768 + 4913 * 3 = 15507 bytes.
    uint64_t clut = gridNodes(lut->gridPoints, lut->inputs) * lut->outputs;
    memcpy(out, lut->tables + (size_t)lut->inputs * 256 + (size_t)clut, (size_t)count * 256);
    return 0;
}

// --- lut16 ------------------------------------------------------------------

int icc_GetLut16InputTables(const ICCLut16Type *lut, int count, uint16_t *out, int n)
{
    // n below 2 is refused because rampValue divides by n - 1.
    if (lut == NULL || out == NULL || count != lut->inputs || n < 2)
        return -1;
    int entries = lut->inputEntries;
    for (int c = 0; c < count; c++)
        resample16(lut->tables + (size_t)c * entries, entries, out + (size_t)c * n, n);
    return 0;
}

int icc_GetLut16OutputTables(const ICCLut16Type *lut, int count, uint16_t *out, int n)
{
    if (lut == NULL || out == NULL || count != lut->outputs || n < 2)
        return -1;
    int entries = lut->outputEntries;
    uint64_t clut = gridNodes(lut->gridPoints, lut->inputs) * lut->outputs;
    // Offsets here count 16-bit values, not bytes, and the input tables have their own length,
    // which may differ from that of the output tables.
    const uint16_t *tables = lut->tables + (size_t)lut->inputs * lut->inputEntries + (size_t)clut;
    for (int c = 0; c < count; c++)
        resample16(tables + (size_t)c * entries, entries, out + (size_t)c * n, n);
    return 0;
}

ICCLut16Type *icc_NewLut16Type(int inputs, int outputs, const uint16_t *inTables, int inEntries,
                               const uint16_t *clut, int gridPoints, const uint16_t *outTables,
                               int outEntries)
{
    if (inputs < 1 || inputs > 255 || outputs < 1 || outputs > 255 || gridPoints < 1 ||
        gridPoints > 255)
        return NULL;
    // Tables that are missing or outside 2 to 4096 entries do not fail the call; a two-entry
    // identity takes their place, so a caller with longer tables must resample them first.
    if (inTables == NULL || inEntries < 2 || inEntries > 4096) {
        inTables = NULL;
        inEntries = 2;
    }
    if (outTables == NULL || outEntries < 2 || outEntries > 4096) {
        outTables = NULL;
        outEntries = 2;
    }
    uint64_t clutValues = gridNodes((unsigned)gridPoints, (unsigned)inputs) * (uint64_t)outputs;
    uint64_t inValues = (uint64_t)inputs * inEntries;
    uint64_t outValues = (uint64_t)outputs * outEntries;
    // gridNodes saturates, so this sum cannot wrap even before the limit is tested. Three inputs,
    // three outputs, 2 grid points and default tables hold 6 + 24 + 6 values, giving 52 + 72 = 124
    // bytes.
    uint64_t size = round4(52 + 2 * (inValues + clutValues + outValues));
    if (clutValues > kMaxTagBytes || size > kMaxTagBytes)
        return NULL;

    ICCLut16Type *lut = (ICCLut16Type *)calloc(1, (size_t)size);
    if (lut == NULL)
        return NULL;
    lut->sig = ICC_TYPE_LUT16;
    lut->inputs = (uint8_t)inputs;
    lut->outputs = (uint8_t)outputs;
    lut->gridPoints = (uint8_t)gridPoints;
    // 0x10000 is 1.0 in s15Fixed16, so the matrix starts as the identity until icc_SetLut16Matrix
    // replaces it.
    lut->matrix[0] = lut->matrix[4] = lut->matrix[8] = 0x10000;
    lut->inputEntries = (uint16_t)inEntries;
    lut->outputEntries = (uint16_t)outEntries;

    uint16_t *t = lut->tables;
    for (int c = 0; c < inputs; c++, t += inEntries) {
        if (inTables != NULL) {
            memcpy(t, inTables + (size_t)c * inEntries, (size_t)inEntries * 2);
        } else {
            t[0] = 0;
            t[1] = 65535;
        }
    }
    // t now stands just past the input tables. It moves on by clutValues even when clut is NULL,
    // leaving zero nodes in place.
    if (clut != NULL)
        memcpy(t, clut, (size_t)clutValues * 2);
    t += clutValues;
    for (int c = 0; c < outputs; c++, t += outEntries) {
        if (outTables != NULL) {
            memcpy(t, outTables + (size_t)c * outEntries, (size_t)outEntries * 2);
        } else {
            t[0] = 0;
            t[1] = 65535;
        }
    }
    return lut;
}

// Replaces all nine elements, using the same scale as the matrix of an 'mAB ' or 'mBA ' tag; with
// a NULL argument the existing matrix stays.
void icc_SetLut16Matrix(ICCLut16Type *lut, const float *matrix9)
{
    if (lut == NULL || matrix9 == NULL)
        return;
    for (int k = 0; k < 9; k++)
        lut->matrix[k] = icc_FloatToS15Fixed16((float)(matrix9[k] * kMatrixScale));
}

// --- 'mAB ' / 'mBA ' --------------------------------------------------------

int icc_GetLutABInputCurves(const ICCLutABType *lut, int count, uint16_t *out, int n)
{
    if (lut == NULL || out == NULL || !isLutAB(lut) || count != lut->inputs || n < 2)
        return -1;
    return sampleAOrM(lut, count, out, n);
}

int icc_GetLutABOutputCurves(const ICCLutABType *lut, int count, uint16_t *out, int n)
{
    if (lut == NULL || out == NULL || !isLutAB(lut) || count != lut->outputs || n < 2)
        return -1;
    return sampleAOrM(lut, count, out, n);
}

int icc_GetLutABBCurves(const ICCLutABType *lut, int count, uint16_t *out, int n)
{
    if (lut == NULL || out == NULL || !isLutAB(lut) || count != lut->outputs || n < 2 ||
        lut->offsetB == 0)
        return -1;
    // When the B run is the tag's sole element, the result is identity ramps and the stored B
    // curves are not read; a tag with no B run at all has already given -1.
    bool onlyB = lut->offsetA == 0 && lut->offsetM == 0 && lut->offsetMatrix == 0 &&
                 lut->offsetCLUT == 0;
    if (onlyB) {
        for (int c = 0; c < count; c++)
            writeRamp(out + (size_t)c * n, n);
        return 0;
    }
    sampleRun(lut, RUN_B, count, out, n);
    return 0;
}

// The A curves go in front of the CLUT, one per input, and the B curves behind it, one per output.
// Passing mCurves has an effect only together with matrix12.
ICCLutABType *icc_NewLutAToBType(int inputs, int outputs, const uint16_t *aCurves, int aEntries,
                                 const uint16_t *clut, int gridPoints, const uint16_t *mCurves,
                                 int mEntries, const float *matrix12, const uint16_t *bCurves,
                                 int bEntries)
{
    return newLutAB(true, inputs, outputs, aCurves, aEntries, clut, gridPoints, mCurves, mEntries,
                    matrix12, bCurves, bEntries);
}

// The roles swap against icc_NewLutAToBType: here the B curves are the per-input set in front of
// the CLUT and the A curves the per-output set, so the arguments are reordered for newLutAB.
ICCLutABType *icc_NewLutBToAType(int inputs, int outputs, const uint16_t *bCurves, int bEntries,
                                 const float *matrix12, const uint16_t *mCurves, int mEntries,
                                 const uint16_t *clut, int gridPoints, const uint16_t *aCurves,
                                 int aEntries)
{
    return newLutAB(false, inputs, outputs, bCurves, bEntries, clut, gridPoints, mCurves, mEntries,
                    matrix12, aCurves, aEntries);
}
