// PostScript colour-space arrays for 'mAB ' (lutAtoB) tables.
//
// The tag's elements map onto the stages of the CIE-based colour spaces:
// A curves onto DecodeDEF(G), the grid onto Table, M curves onto DecodeABC,
// the matrix onto MatrixABC with its offsets folded into RangeLMN and
// DecodeLMN, and the B curves onto DecodeLMN (XYZ) or DecodeABC (Lab).
// Where a stage is missing the element is folded into the table.

#include "engine/postscript/pslutab.h"

#include <string.h>

#include "engine/colour/colourenc.h"
#include "engine/colour/curves.h"
#include "engine/colour/profilelut.h"
#include "engine/icc/iccnumbers.h"
#include "engine/postscript/pscsa.h"

namespace {

const uint16_t kD50XYZ16[3] = {ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16};

uint32_t round4(uint32_t v)
{
    return (v + 3u) & ~3u;
}

// How the 16-bit (or 8-bit) grid entries become table bytes.
enum EntryMode {
    kStoredBytes,    // 8-bit grid: the stored bytes
    kStoredByteForm, // 16-bit grid: the stored entry in the table-entry byte form
    kEvalXYZ,        // the tag without A curves, XYZ turned into Lab against D50
    kEvalLab,        // the tag without A curves, Lab as it comes
};

// Texts around the grid strings: per value of the first input `open3` for
// three inputs; for four inputs `outerOpen`, then per value of the second
// input `innerOpen`, and `outerClose`. Every string ends with ")\n".
struct GridFormat {
    const char *open3;
    const char *outerOpen;
    const char *innerOpen;
    const char *outerClose;
};

const GridFormat kShape2Grid8 = {"  (", " [", "  (", "]\n"};
const GridFormat kShape2Grid16 = {"  (", " [\n", "  (", " ]\n"};
const GridFormat kShape3LabGrid8 = {"  (", "  [\n", "   (", "  ]\n"};
const GridFormat kShape3LabGrid16 = {"  (", "[", "  (", "]\n"};
const GridFormat kShape3XYZGrid8 = {" (", "[", " (", "]\n"};
const GridFormat kShape3XYZGrid16 = {"(", "[\n", " (", "]\n"};

struct GridInfo {
    const ICCLutABType *tag;
    int inputs;
    int points[4];
    int precision;
    const uint8_t *values; // the grid values (bytes or host u16)
};

GridInfo gridInfo(const ICCLutABType *tag)
{
    GridInfo info;
    info.tag = tag;
    info.inputs = tag->inputs;
    const ICCLutClut *clut = (const ICCLutClut *)((const uint8_t *)tag + tag->offsetCLUT);
    for (int k = 0; k < 4; k++)
        info.points[k] = k < info.inputs ? clut->gridPoints[k] : 1;
    info.precision = clut->precision;
    info.values = (const uint8_t *)clut + 20;
    return info;
}

// Writes the table bytes of `count` consecutive nodes starting at node
// `first` (linear node index, the last input fastest).
void writeEntries(OutSink *sink, const GridInfo &grid, EntryMode mode, size_t first, size_t count)
{
    if (mode == kStoredBytes) {
        icc_PSWriteBytes(sink, grid.values + first * 3, (int)(count * 3));
        return;
    }
    uint8_t buffer[768];
    int filled = 0;
    for (size_t n = first; n < first + count; n++) {
        uint16_t lab[3] = {0, 0, 0};
        if (mode == kStoredByteForm) {
            memcpy(lab, grid.values + n * 6, 6);
        } else {
            // Node coordinates from the linear index, last input fastest.
            uint16_t in[4] = {0, 0, 0, 0};
            size_t rest = n;
            for (int k = grid.inputs - 1; k >= 0; k--) {
                int p = grid.points[k];
                in[k] = icc_PSNodeValue((int)(rest % (size_t)p), p);
                rest /= (size_t)p;
            }
            uint16_t out[3] = {0, 0, 0};
            icc_EvalLutAB(grid.tag, in, out, grid.inputs, 3, 0, 1);
            if (mode == kEvalXYZ)
                icc_XYZ16ToLab16(out, kD50XYZ16, lab);
            else
                memcpy(lab, out, sizeof lab);
        }
        icc_PSLab16ToTableBytes(lab, buffer + filled);
        filled += 3;
        if (filled == (int)sizeof buffer) {
            icc_PSWriteBytes(sink, buffer, filled);
            filled = 0;
        }
    }
    if (filled > 0)
        icc_PSWriteBytes(sink, buffer, filled);
}

// " /Table [ g1 g2 g3 [g4 ] [\n", the grid strings and "] ]\n".
void writeTable(OutSink *sink, const GridInfo &grid, EntryMode mode, const GridFormat &format)
{
    icc_PSPuts(sink, " /Table [ ");
    for (int k = 0; k < grid.inputs; k++)
        icc_PSPrintf(sink, "%d ", grid.points[k]);
    icc_PSPuts(sink, " [\n");
    const int g1 = grid.points[0], g2 = grid.points[1];
    if (grid.inputs == 3) {
        const size_t slice = (size_t)g2 * grid.points[2];
        for (int i = 0; i < g1; i++) {
            icc_PSPuts(sink, format.open3);
            writeEntries(sink, grid, mode, (size_t)i * slice, slice);
            icc_PSPuts(sink, ")\n");
        }
    } else {
        const size_t slice = (size_t)grid.points[2] * grid.points[3];
        for (int i = 0; i < g1; i++) {
            icc_PSPuts(sink, format.outerOpen);
            for (int j = 0; j < g2; j++) {
                icc_PSPuts(sink, format.innerOpen);
                writeEntries(sink, grid, mode, ((size_t)i * g2 + j) * slice, slice);
                icc_PSPuts(sink, ")\n");
            }
            icc_PSPuts(sink, format.outerClose);
        }
    }
    icc_PSPuts(sink, "] ]\n");
}

// One 16-bit lookup procedure body: "(", the samples, the core.
void writeSamples16(OutSink *sink, const uint16_t samples[256], const char *core)
{
    icc_PSWriteTable16(sink, samples, 256);
    icc_PSPuts(sink, core);
}

const char *const kLabEndings[3] = {
    "   2.55 div 16 add 116 div} bind\n",
    "   128 sub 500 div} bind\n",
    "   128 sub 200 div} bind\n",
};

const char kFixedLabDecodeABC[] = " /RangeABC [ 0 255 0 255 0 255 ]\n /DecodeABC\n [\n"
                                  "   {2.55 div 16 add 116 div} bind\n"
                                  "   {128 sub 500 div} bind\n"
                                  "   {128 sub 200 div} bind\n ]\n";

void writeMatrixAndRange(OutSink *sink, const double e[12])
{
    icc_PSPrintf(sink,
                 " /MatrixABC [ %6.5f %6.5f %6.5f %6.5f %6.5f %6.5f %6.5f %6.5f %6.5f ]\n",
                 e[0], e[3], e[6], e[1], e[4], e[7], e[2], e[5], e[8]);
    icc_PSPrintf(sink, " /RangeLMN [ %6.5f %6.5f %6.5f %6.5f %6.5f %6.5f ]\n", -e[9],
                 1.0 - e[9], -e[10], 1.0 - e[10], -e[11], 1.0 - e[11]);
}

void writeDecodeDEF(OutSink *sink, const char *kind, int inputs, const uint16_t a[][256])
{
    icc_PSPrintf(sink, "[/CIEBased%s <<\n", kind);
    icc_PSPrintf(sink, " /Decode%s [\n", kind);
    for (int i = 0; i < inputs; i++) {
        icc_PSPuts(sink, "  {255 mul (");
        writeSamples16(sink, a[i], icc_PSCore16A);
        icc_PSPuts(sink, " 65535 div} bind\n");
    }
    icc_PSPuts(sink, " ]\n");
}

void writeWhiteAndBlack(OutSink *sink, const float bp[3])
{
    icc_PSPrintf(sink, " /WhitePoint [%6.5f %6.5f %6.5f]\n /BlackPoint [%6.5f %6.5f %6.5f]\n>>]",
                 (double)icc_PSD50[0], (double)icc_PSD50[1], (double)icc_PSD50[2],
                 (double)bp[0], (double)bp[1], (double)bp[2]);
}

struct Elements {
    uint16_t a[4][256];
    uint16_t m[3][256];
    uint16_t b[3][256];
    double e[12];
    int32_t raw[12];
};

// Shape 1: M curves, matrix and B curves.
void writeShape1(OutSink *sink, const Elements &el)
{
    icc_PSPuts(sink, "[/CIEBasedABC <<\n /DecodeABC\n [\n");
    for (int c = 0; c < 3; c++) {
        icc_PSPuts(sink, "  {dup dup 0.0 ge exch 1.0 le and {255 mul\n   (");
        writeSamples16(sink, el.m[c], icc_PSCore16B);
        icc_PSPuts(sink, " 65535 div} if} bind\n");
    }
    icc_PSPuts(sink, " ]\n");
    writeMatrixAndRange(sink, el.e);
    icc_PSPuts(sink, " /DecodeLMN [\n");
    for (int c = 0; c < 3; c++) {
        icc_PSPrintf(sink, "  {%6.5f add dup 0.0 lt {pop 0.0}{dup 1.0 gt {pop 1.0} if} ifelse\n",
                     el.e[9 + c]);
        icc_PSPuts(sink, "   255 mul (");
        writeSamples16(sink, el.b[c], icc_PSCore16A);
        icc_PSPrintf(sink, " 32768 div\n   dup %6.5f gt { pop %6.5f } if} bind\n",
                     (double)icc_PSD50[c], (double)icc_PSD50[c]);
    }
    icc_PSPuts(sink, " ]\n");
    icc_PSPrintf(sink, " /WhitePoint [%6.5f %6.5f %6.5f]\n>>]", (double)icc_PSD50[0],
                 (double)icc_PSD50[1], (double)icc_PSD50[2]);
}

// Shape 2: A curves, grid and B curves.
void writeShape2(OutSink *sink, const GridInfo &grid, const Elements &el, int pcsIsLab,
                 const float bp[3])
{
    const char *kind = grid.inputs == 3 ? "DEF" : "DEFG";
    writeDecodeDEF(sink, kind, grid.inputs, el.a);
    const GridFormat &format = grid.precision == 1 ? kShape2Grid8 : kShape2Grid16;
    EntryMode mode;
    if (!pcsIsLab)
        mode = kEvalXYZ; // an XYZ grid cannot feed the Lab decoding as stored
    else
        mode = grid.precision == 1 ? kStoredBytes : kStoredByteForm;
    writeTable(sink, grid, mode, format);
    if (!pcsIsLab) {
        icc_PSPuts(sink, kFixedLabDecodeABC);
    } else {
        icc_PSPuts(sink, " /RangeABC [ 0 1 0 1 0 1 ]\n /DecodeABC [\n");
        for (int c = 0; c < 3; c++) {
            icc_PSPuts(sink, "  {255 mul (");
            icc_PSWriteTable8(sink, el.b[c], 256);
            icc_PSPuts(sink, icc_PSCore8A);
            icc_PSPuts(sink, "\n");
            icc_PSPuts(sink, kLabEndings[c]);
        }
        icc_PSPuts(sink, " ]\n");
    }
    icc_PSPuts(sink, icc_PSLabToXYZBlock);
    icc_PSPuts(sink, " ]\n");
    writeWhiteAndBlack(sink, bp);
}

bool isIdentityMatrix(const int32_t raw[12])
{
    for (int k = 0; k < 12; k++) {
        int32_t want = (k == 0 || k == 4 || k == 8) ? 65536 : 0;
        if (raw[k] != want)
            return false;
    }
    return true;
}

// Shape 3: all five elements.
void writeShape3(OutSink *sink, const GridInfo &grid, const Elements &el, int pcsIsLab,
                 const float bp[3])
{
    const char *kind = grid.inputs == 3 ? "DEF" : "DEFG";
    writeDecodeDEF(sink, kind, grid.inputs, el.a);
    const bool eightBit = grid.precision == 1;

    if (pcsIsLab) {
        if (isIdentityMatrix(el.raw)) {
            writeTable(sink, grid, eightBit ? kStoredBytes : kStoredByteForm,
                       eightBit ? kShape3LabGrid8 : kShape3LabGrid16);
            icc_PSPuts(sink, " /DecodeABC\n [\n");
            for (int c = 0; c < 3; c++) {
                // M then B composed: entry k is B at the high byte of M[k].
                uint16_t composite[256];
                for (int k = 0; k < 256; k++)
                    composite[k] = el.b[c][el.m[c][k] >> 8];
                icc_PSPuts(sink, "  {255 mul (");
                icc_PSWriteTable8(sink, composite, 256);
                icc_PSPuts(sink, icc_PSCore8A);
                icc_PSPuts(sink, "\n");
                icc_PSPuts(sink, kLabEndings[c]);
            }
            icc_PSPuts(sink, " ]\n");
        } else {
            // No PostScript stage is left for the matrix between the table
            // and the Lab decoding: the table carries the Lab of grid, M
            // curves, matrix and B curves, decoded as plain Lab bytes.
            writeTable(sink, grid, kEvalLab, eightBit ? kShape3LabGrid8 : kShape3LabGrid16);
            icc_PSPuts(sink, kFixedLabDecodeABC);
        }
        icc_PSPuts(sink, icc_PSLabToXYZBlock);
        icc_PSPuts(sink, " ]\n");
        writeWhiteAndBlack(sink, bp);
        return;
    }

    writeTable(sink, grid, eightBit ? kStoredBytes : kStoredByteForm,
               eightBit ? kShape3XYZGrid8 : kShape3XYZGrid16);
    icc_PSPuts(sink, " /DecodeABC\n [\n");
    for (int c = 0; c < 3; c++) {
        icc_PSPuts(sink, "  {255 mul (");
        writeSamples16(sink, el.m[c], icc_PSCore16A);
        icc_PSPuts(sink, " 65535 div} bind\n");
    }
    icc_PSPuts(sink, "]\n");
    writeMatrixAndRange(sink, el.e);
    icc_PSPuts(sink, " /DecodeLMN [\n");
    for (int c = 0; c < 3; c++) {
        icc_PSPrintf(sink, "  {%6.5f add dup 0 lt {pop 0.0}{dup 1.0 gt {pop 1.0} if} ifelse\n",
                     el.e[9 + c]);
        icc_PSPuts(sink, "   255 mul (");
        writeSamples16(sink, el.b[c], icc_PSCore16A);
        icc_PSPrintf(sink, " 32768 div\n   dup %6.5f gt {pop %6.5f} if} bind\n",
                     (double)icc_PSD50[c], (double)icc_PSD50[c]);
    }
    icc_PSPuts(sink, " ]\n");
    writeWhiteAndBlack(sink, bp);
}

} // namespace

int icc_PSSampleCurveRun(const ICCLutABType *tag, uint32_t offset, int count,
                         uint16_t samples[][256])
{
    if (tag == NULL || samples == NULL || offset == 0 || count < 1 || count > 16)
        return -1;
    const uint8_t *base = (const uint8_t *)tag;
    uint32_t pos = offset;
    for (int c = 0; c < count; c++) {
        const void *curve = base + pos;
        uint32_t type = *(const uint32_t *)curve;
        uint32_t size;
        if (type == ICC_TYPE_CURV) {
            const ICCCurveType *curv = (const ICCCurveType *)curve;
            if (icc_Get_TRC_CurveType(curv, samples[c], 256, 0) != 0)
                return -1;
            size = 12 + 2 * curv->count;
        } else if (type == ICC_TYPE_PARA) {
            if (icc_Get_TRC_ParaCurveType((const ICCParaType *)curve, samples[c], 256, 0) != 0)
                return -1;
            size = icc_GetSize_ParametricCurveType(curve, 1);
        } else {
            return -1;
        }
        pos += round4(size);
    }
    return 0;
}

namespace {

int writeLutAToB(const ICCLutABType *tag, OutSink *sink, int pcsIsLab, const float bp[3])
{
    const int inputs = tag->inputs;
    if (tag->sig != ICC_TYPE_MAB || (inputs != 3 && inputs != 4) || tag->outputs != 3)
        return -1;
    const bool hasB = tag->offsetB != 0, hasMatrix = tag->offsetMatrix != 0;
    const bool hasM = tag->offsetM != 0, hasGrid = tag->offsetCLUT != 0;
    const bool hasA = tag->offsetA != 0;
    if (!hasB || hasMatrix != hasM)
        return -1;

    int shape;
    if (!hasGrid && !hasA && hasMatrix && inputs == 3)
        shape = 1;
    else if (hasGrid && hasA && !hasMatrix)
        shape = 2;
    else if (hasGrid && hasA && hasMatrix)
        shape = 3;
    else
        return -1; // B curves alone, or A curves without a grid or the reverse

    GridInfo grid = {};
    if (hasGrid) {
        grid = gridInfo(tag);
        for (int k = 0; k < inputs; k++)
            if (grid.points[k] < 2)
                return -1;
    }

    Elements el;
    memset(&el, 0, sizeof el);
    if (icc_PSSampleCurveRun(tag, tag->offsetB, 3, el.b) != 0)
        return -1;
    if (hasM && icc_PSSampleCurveRun(tag, tag->offsetM, 3, el.m) != 0)
        return -1;
    if (hasA && icc_PSSampleCurveRun(tag, tag->offsetA, inputs, el.a) != 0)
        return -1;
    if (hasMatrix) {
        memcpy(el.raw, (const uint8_t *)tag + tag->offsetMatrix, sizeof el.raw);
        for (int k = 0; k < 12; k++)
            el.e[k] = icc_S15Fixed16ToFloat(el.raw[k]);
    }

    if (shape == 1)
        writeShape1(sink, el);
    else if (shape == 2)
        writeShape2(sink, grid, el, pcsIsLab, bp);
    else
        writeShape3(sink, grid, el, pcsIsLab, bp);
    return 0;
}

} // namespace

int icc_WriteLutAToBColorSpace(const ICCLutABType *tag, OutSink *sink, int pcsIsLab,
                               const float blackPoint[3])
{
    if (tag == NULL || sink == NULL || blackPoint == NULL)
        return -1;
    OutSink *own = icc_PSBeginPrivate();
    if (own == NULL)
        return -99;
    int result = writeLutAToB(tag, own, pcsIsLab, blackPoint);
    return icc_PSEndPrivate(&own, sink, result);
}
