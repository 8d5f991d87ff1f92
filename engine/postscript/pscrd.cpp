// Colour rendering dictionaries (ColorRenderingType 1) of output profiles.

#include "engine/postscript/pscrd.h"

#include <stddef.h>
#include <stdint.h>

#include "engine/colour/curves.h"
#include "engine/colour/profilelut.h"
#include "engine/conversions/profconv.h"
#include "engine/icc/iccnumbers.h"
#include "engine/postscript/pscsa.h"
#include "engine/postscript/pslutab.h"

namespace {

// Most device channels of an 'mBA ' table's A curves.
const int kMaxOutputs = 15;

// The von Kries space of the non-absolute intents, printed in this order.
const float kMatrixPQR[9] = {0.8562f, -0.8360f, 0.0357f, 0.3372f, 1.8327f,
                             -0.0469f, -0.1934f, 0.0033f, 1.0112f};

// The XYZ scaling of a lutBtoA table's B curves (XYZ PCS).
const char kXYZScale[] = " 32768 mul 65535 div ";

void writeMatrixLMN(OutSink *sink, const float m[9])
{
    icc_PSPrintf(sink,
                 "  /MatrixLMN [ %6.5f %6.5f %6.5f %6.5f %6.5f %6.5f %6.5f %6.5f %6.5f ]\n",
                 (double)m[0], (double)m[3], (double)m[6], (double)m[1], (double)m[4],
                 (double)m[7], (double)m[2], (double)m[5], (double)m[8]);
}

void lutMatrixToFloat(const int32_t raw[9], float m[9])
{
    for (int k = 0; k < 9; k++)
        m[k] = icc_S15Fixed16ToFloat(raw[k]);
}

// --- 'mBA ' tables -----------------------------------------------------------

// The procedures of the B curves in the XYZ-or-Lab encoding of shapes 1, 3
// and 4: "  {<scale> dup 1 gt ... ifelse  255 mul\n(" ... .
void writeBCurveProcs(OutSink *sink, const uint16_t b[][256], const char *scale)
{
    for (int c = 0; c < 3; c++) {
        icc_PSPrintf(sink, "  {%s dup 1 gt {pop 1}{dup 0 lt {pop 0} if} ifelse  255 mul\n(",
                     scale);
        icc_PSWriteTable16(sink, b[c], 256);
        icc_PSPuts(sink, icc_PSCore16B);
        icc_PSPuts(sink, " 65535 div} bind\n");
    }
}

// EncodeABC of a Lab PCS: L*, a* and b* through the B curves.
void writeLabBEncodeABC(OutSink *sink, const uint16_t b[][256])
{
    static const char *const starts[3] = {
        "  {116 mul 16 sub 100 div dup 0 lt {pop 0}{dup 1 gt {pop 1} if} ifelse\n   255 mul\n(",
        "  {500 mul 128 add 256 mul 65535 div dup 0 lt {pop 0}{dup 1 gt {pop 1} if} ifelse\n"
        "   255 mul\n(",
        "  {200 mul 128 add 256 mul 65535 div dup 0 lt {pop 0}{dup 1 gt {pop 1} if} ifelse\n"
        "   255 mul\n("};
    static const char *const ends[3] = {" 65535 div 100 mul} bind\n", " 256 div 128 sub} bind\n",
                                        " 256 div 128 sub} bind\n"};
    icc_PSPuts(sink, "  /EncodeABC [\n");
    for (int c = 0; c < 3; c++) {
        icc_PSPuts(sink, starts[c]);
        icc_PSWriteTable16(sink, b[c], 256);
        icc_PSPuts(sink, icc_PSCore16B);
        icc_PSPuts(sink, ends[c]);
    }
    icc_PSPuts(sink, "  ]\n  /RangeABC [0.0 100.0 -128.0 127.99609375 -128.0 127.99609375]\n");
}

// Shape 2 (and the XYZ form of shape 4): B curves in EncodeLMN, the matrix
// as MatrixABC with its offsets folded into RangeABC and EncodeABC, the M
// curves in EncodeABC.
void writeMatrixStages(OutSink *sink, const int32_t *e, const uint16_t b[][256],
                       const uint16_t m[][256], const char *scale, bool shape4)
{
    float v[12];
    for (int k = 0; k < 12; k++)
        v[k] = icc_S15Fixed16ToFloat(e[k]);
    icc_PSPuts(sink, "  /RangeLMN [0.0 1.0 0.0 1.0 0.0 1.0]\n");
    icc_PSPuts(sink, "  /EncodeLMN [\n");
    if (shape4) {
        writeBCurveProcs(sink, b, scale);
    } else {
        for (int c = 0; c < 3; c++) {
            icc_PSPrintf(sink, " {%s dup 1 gt {pop 1}{dup 0 lt {pop 0} if} ifelse 255 mul\n(",
                         scale);
            icc_PSWriteTable16(sink, b[c], 256);
            icc_PSPuts(sink, icc_PSCore16B);
            icc_PSPuts(sink, " 65535 div} bind\n");
        }
    }
    icc_PSPuts(sink, " ]\n");
    icc_PSPrintf(sink,
                 "  /MatrixABC [ %6.5f %6.5f %6.5f %6.5f %6.5f %6.5f %6.5f %6.5f %6.5f ]\n",
                 (double)v[0], (double)v[3], (double)v[6], (double)v[1], (double)v[4],
                 (double)v[7], (double)v[2], (double)v[5], (double)v[8]);
    icc_PSPrintf(sink, "  /RangeABC [ %6.5f %6.5f %6.5f %6.5f %6.5f %6.5f ]\n",
                 (double)-v[9], (double)(1.0f - v[9]), (double)-v[10],
                 (double)(1.0f - v[10]), (double)-v[11], (double)(1.0f - v[11]));
    icc_PSPuts(sink, "  /EncodeABC [\n");
    for (int c = 0; c < 3; c++) {
        icc_PSPrintf(sink,
                     "  {%6.5f add dup 1 gt {pop 1}{dup 0 lt {pop 0} if} ifelse 255 mul\n(",
                     (double)v[9 + c]);
        icc_PSWriteTable16(sink, m[c], 256);
        icc_PSPuts(sink, icc_PSCore16B);
        icc_PSPuts(sink, " 65535 div} bind\n");
    }
    icc_PSPuts(sink, " ]\n");
}

// The A-curve procedures that close a render table.
void writeACurveProcs(OutSink *sink, const uint16_t a[][256], int outputs)
{
    for (int c = 0; c < outputs; c++) {
        icc_PSPuts(sink, "  {255 mul (");
        icc_PSWriteTable16(sink, a[c], 256);
        icc_PSPuts(sink, icc_PSCore16B);
        icc_PSPuts(sink, " 65535 div} bind\n");
    }
    icc_PSPuts(sink, "]\n");
}

// The stored grid of an 'mBA ' table as render-table strings: bytes as they
// stand, 16-bit values by their high byte.
void writeStoredGrid(OutSink *sink, const ICCLutClut *clut, int outputs)
{
    const int g1 = clut->gridPoints[0], g2 = clut->gridPoints[1], g3 = clut->gridPoints[2];
    const int slice = g2 * g3 * outputs;
    const uint8_t *bytes = (const uint8_t *)clut + sizeof(ICCLutClut);
    const uint16_t *words = (const uint16_t *)(const void *)bytes;
    for (int i = 0; i < g1; i++) {
        icc_PSPuts(sink, "   (");
        if (clut->precision == 1)
            icc_PSWriteBytes(sink, bytes + (size_t)i * slice, slice);
        else
            icc_PSWriteTable8(sink, words + (size_t)i * slice, slice);
        icc_PSPuts(sink, ")\n");
    }
}

// The render table of shape 4 with a Lab PCS: the table evaluated at every
// node with its B and A curves left out (matrix, M curves, grid), the high
// byte of each output.
void writeEvaluatedGrid(OutSink *sink, const ICCLutABType *tag, const ICCLutClut *clut,
                        int outputs)
{
    const int g1 = clut->gridPoints[0], g2 = clut->gridPoints[1], g3 = clut->gridPoints[2];
    uint8_t buffer[1024];
    int used = 0;
    for (int i = 0; i < g1; i++) {
        icc_PSPuts(sink, "   (");
        for (int j = 0; j < g2; j++) {
            for (int k = 0; k < g3; k++) {
                uint16_t in[3] = {icc_PSNodeValue(i, g1), icc_PSNodeValue(j, g2),
                                  icc_PSNodeValue(k, g3)};
                uint16_t out[kMaxOutputs] = {0};
                icc_EvalLutBA(tag, in, out, 3, outputs, 0, 0);
                if (used + outputs > (int)sizeof(buffer)) {
                    icc_PSWriteBytes(sink, buffer, used);
                    used = 0;
                }
                for (int c = 0; c < outputs; c++)
                    buffer[used++] = (uint8_t)(out[c] >> 8);
            }
        }
        icc_PSWriteBytes(sink, buffer, used);
        used = 0;
        icc_PSPuts(sink, ")\n");
    }
}

// --- lut8 and lut16 tables ---------------------------------------------------

void writeLut8(OutSink *sink, const ICCLut8Type *lut, int pcsIsLab)
{
    const int g = lut->gridPoints, n = lut->outputs;
    const uint8_t *inputTables = lut->tables;
    const uint8_t *grid = inputTables + 3 * 256;
    const size_t slice = (size_t)n * g * g;
    const uint8_t *outputTables = grid + slice * g;

    if (pcsIsLab) {
        static const char *const starts[3] = {
            "    {116 mul 16 sub dup 0 lt {pop 0}{dup 100 gt {pop 100} if} ifelse",
            "    {500 mul dup -128 lt {pop -128}{dup 127 gt {pop 127} if} ifelse",
            "    {200 mul dup -128 lt {pop -128}{dup 127 gt {pop 127} if} ifelse"};
        icc_PSPuts(sink, "  /EncodeABC [\n");
        for (int c = 0; c < 3; c++) {
            const uint8_t *table = inputTables + c * 256;
            icc_PSPuts(sink, starts[c]);
            if (!icc_PSIsIdentity8(table)) {
                icc_PSPuts(sink, c == 0 ? " 2.55 mul\n      (" : " 128 add\n      (");
                icc_PSWriteBytes(sink, table, 256);
                icc_PSPuts(sink, icc_PSCore8A);
                icc_PSPuts(sink, c == 0 ? "\n   2.55 div" : "\n   128 sub");
            }
            icc_PSPuts(sink, "} bind\n");
        }
        icc_PSPuts(sink, "  ]\n  /RangeABC [0.0 100.0 -128.0 127.0 -128.0 127.0]\n");
    } else {
        float m[9];
        lutMatrixToFloat(lut->matrix, m);
        writeMatrixLMN(sink, m);
        icc_PSPuts(sink, "  /EncodeLMN [{1 32767 32768 div add div} bind dup dup]\n"
                         "  /RangeLMN [0.0 1.0 0.0 1.0 0.0 1.0]\n  /EncodeABC [\n");
        for (int c = 0; c < 3; c++) {
            const uint8_t *table = inputTables + c * 256;
            icc_PSPuts(sink, "    {dup 1 gt {pop 1}{dup 0 lt {pop 0} if} ifelse ");
            if (!icc_PSIsIdentity8(table)) {
                icc_PSPuts(sink, " 255 mul\n      (");
                icc_PSWriteBytes(sink, table, 256);
                icc_PSPuts(sink, icc_PSCore8A);
                icc_PSPuts(sink, "\n   255 div");
            }
            icc_PSPuts(sink, "} bind\n");
        }
        icc_PSPuts(sink, "  ]\n  /RangeABC [0.0 1.0 0.0 1.0 0.0 1.0]\n");
    }

    icc_PSPrintf(sink, "  /RenderTable [ %d %d %d [\n", g, g, g);
    for (int i = 0; i < g; i++) {
        icc_PSPuts(sink, "(");
        icc_PSWriteBytes(sink, grid + (size_t)i * slice, (int)slice);
        icc_PSPuts(sink, ")\n");
    }
    icc_PSPrintf(sink, "]\n%d\n", n);
    for (int c = 0; c < n; c++) {
        const uint8_t *table = outputTables + c * 256;
        if (icc_PSIsIdentity8(table)) {
            icc_PSPuts(sink, "{}\n");
        } else {
            icc_PSPuts(sink, "{255 mul (");
            icc_PSWriteBytes(sink, table, 256);
            icc_PSPuts(sink, icc_PSCore8A);
            icc_PSPuts(sink, "\n   255 div} bind\n");
        }
    }
    icc_PSPuts(sink, "]\n");
}

void writeLut16(OutSink *sink, const ICCLut16Type *lut, int pcsIsLab)
{
    const int g = lut->gridPoints, n = lut->outputs;
    const int nIn = lut->inputEntries, nOut = lut->outputEntries;
    const uint16_t *inputTables = lut->tables;
    const uint16_t *grid = inputTables + 3 * (size_t)nIn;
    const size_t slice = (size_t)n * g * g;
    const uint16_t *outputTables = grid + slice * g;

    if (pcsIsLab) {
        static const char *const starts[3] = {
            "    {116 mul 16 sub 100 div dup 0 lt {pop 0}{dup 1 gt {pop 1} if} ifelse\n"
            "     %d mul\n(",
            "    {500 mul 128 add 256 mul 65535 div dup 0 lt {pop 0}{dup 1 gt {pop 1} if} ifelse\n"
            "     %d mul\n(",
            "    {200 mul 128 add 256 mul 65535 div dup 0 lt {pop 0}{dup 1 gt {pop 1} if} ifelse\n"
            "     %d mul\n("};
        static const char *const ends[3] = {" 65535 div 100 mul} bind\n",
                                            " 256 div 128 sub} bind\n",
                                            " 256 div 128 sub} bind\n"};
        icc_PSPuts(sink, "  /EncodeABC [\n");
        for (int c = 0; c < 3; c++) {
            icc_PSPrintf(sink, starts[c], nIn - 1);
            icc_PSWriteTable16(sink, inputTables + (size_t)c * nIn, nIn);
            icc_PSPuts(sink, icc_PSCore16B);
            icc_PSPuts(sink, ends[c]);
        }
        icc_PSPuts(sink,
                   "  ]\n  /RangeABC [0.0 100.0 -128.0 127.99609375 -128.0 127.99609375]\n");
    } else {
        float m[9];
        lutMatrixToFloat(lut->matrix, m);
        writeMatrixLMN(sink, m);
        icc_PSPuts(sink, "  /EncodeLMN [{1 32767 32768 div add div} bind dup dup]\n"
                         "  /RangeLMN [0.0 1.0 0.0 1.0 0.0 1.0]\n  /EncodeABC [\n");
        for (int c = 0; c < 3; c++) {
            icc_PSPrintf(sink, "    {dup 1 gt {pop 1}{dup 0 lt {pop 0} if} ifelse %d mul\n(",
                         nIn - 1);
            icc_PSWriteTable16(sink, inputTables + (size_t)c * nIn, nIn);
            icc_PSPuts(sink, icc_PSCore16B);
            icc_PSPuts(sink, " 65535 div} bind\n");
        }
        icc_PSPuts(sink, "  ]\n  /RangeABC [0.0 1.0 0.0 1.0 0.0 1.0]\n");
    }

    icc_PSPrintf(sink, "  /RenderTable [ %d %d %d [\n", g, g, g);
    for (int i = 0; i < g; i++) {
        icc_PSPuts(sink, "(");
        icc_PSWriteTable8(sink, grid + (size_t)i * slice, (int)slice);
        icc_PSPuts(sink, ")\n");
    }
    icc_PSPrintf(sink, "]\n%d\n", n);
    for (int c = 0; c < n; c++) {
        icc_PSPrintf(sink, "{%d mul (", nOut - 1);
        icc_PSWriteTable16(sink, outputTables + (size_t)c * nOut, nOut);
        icc_PSPuts(sink, icc_PSCore16B);
        icc_PSPuts(sink, " 65535 div} bind\n");
    }
    icc_PSPuts(sink, "]\n");
}

// The opening of every dictionary: white, black, PQR stages and, for a Lab
// PCS, the LMN and ABC stages that make CIELAB of XYZ.
void writeOpening(OutSink *sink, int intent, const float white[3], int pcsIsLab)
{
    icc_PSPuts(sink, "<<\n  /ColorRenderingType 1\n  /WhitePoint [0.9642 1.0000 0.8249]\n");
    if (intent == 3) {
        icc_PSPrintf(sink, "  /BlackPoint [%6.5f %6.5f %6.5f]\n", (double)white[0],
                     (double)white[1], (double)white[2]);
        icc_PSPuts(
            sink,
            "  /TransformPQR [\n"
            "    {3 index 3 get 0.3 le {exch 3 get div exch 3 get mul exch pop exch pop}\n"
            "      {exch 3 get div exch pop exch 3 get mul exch pop} ifelse} bind\n"
            "    {3 index 4 get 0.3 le {exch 4 get div exch 4 get mul exch pop exch pop}\n"
            "      {exch 4 get div exch pop exch 4 get mul exch pop} ifelse} bind\n"
            "    {3 index 5 get 0.3 le {exch 5 get div exch 5 get mul exch pop exch pop}\n"
            "      {exch 5 get div exch pop exch 5 get mul exch pop} ifelse} bind ]\n"
            "  /MatrixPQR [ 1 0 0 0 1 0 0 0 1 ]\n");
    } else {
        icc_PSPuts(sink, "  /BlackPoint [0 0 0]\n"
                         "  /TransformPQR [\n"
                         "    {exch pop exch 3 get mul exch pop exch 3 get div} bind\n"
                         "    {exch pop exch 4 get mul exch pop exch 4 get div} bind\n"
                         "    {exch pop exch 5 get mul exch pop exch 5 get div} bind ]\n");
        const float *q = kMatrixPQR;
        icc_PSPrintf(sink,
                     "  /MatrixPQR [%7.4f %7.4f %7.4f\n"
                     "              %7.4f %7.4f %7.4f\n"
                     "              %7.4f %7.4f %7.4f ]\n",
                     (double)q[0], (double)q[1], (double)q[2], (double)q[3], (double)q[4],
                     (double)q[5], (double)q[6], (double)q[7], (double)q[8]);
    }
    icc_PSPuts(sink, "  /RangePQR [ -0.25 1.75 -0.25 1.25 -0.25 2.75 ]\n");
    if (pcsIsLab)
        icc_PSPuts(sink,
                   "  /EncodeLMN [\n"
                   "    {0.9642 div dup 0.008856 gt {1 3 div exp}{7.787 mul 16 116 div add} "
                   "ifelse} bind\n"
                   "    {dup 0.008856 gt {1 3 div exp}{7.787 mul 16 116 div add} ifelse} bind\n"
                   "    {0.8249 div dup 0.008856 gt {1 3 div exp}{7.787 mul 16 116 div add} "
                   "ifelse} bind ]\n"
                   "  /RangeLMN [ -2.00 1.25 -2.00 1.25 -2.25 1.50 ]\n"
                   "  /MatrixABC [\n     0  1  0\n     1 -1  1\n     0  0 -1 ]\n");
}

bool lutShapeOk(int inputs, int outputs, int gridPoints)
{
    return inputs == 3 && (outputs == 3 || outputs == 4) && gridPoints >= 2;
}

} // namespace

int icc_WriteLutBToARendering(const ICCLutABType *tag, int pcsIsLab, const float *mediaWhite,
                              OutSink *sink)
{
    if (tag == NULL || mediaWhite == NULL || sink == NULL)
        return -1;
    if (tag->offsetB == 0 || tag->inputs != 3)
        return -1;
    const bool hasMatrix = tag->offsetMatrix != 0, hasM = tag->offsetM != 0;
    const bool hasGrid = tag->offsetCLUT != 0, hasA = tag->offsetA != 0;
    int shape;
    if (!hasMatrix && !hasM && !hasGrid && !hasA)
        shape = 1;
    else if (hasMatrix && hasM && !hasGrid && !hasA)
        shape = 2;
    else if (!hasMatrix && !hasM && hasGrid && hasA)
        shape = 3;
    else if (hasMatrix && hasM && hasGrid && hasA)
        shape = 4;
    else
        return -1;

    const int outputs = tag->outputs;
    if (shape <= 2 ? outputs != 3 : (outputs < 1 || outputs > kMaxOutputs))
        return -1;
    const uint8_t *base = (const uint8_t *)tag;
    const ICCLutClut *clut = hasGrid ? (const ICCLutClut *)(base + tag->offsetCLUT) : NULL;
    if (clut != NULL) {
        // PostScript interpolates between at least two points per dimension.
        for (int k = 0; k < 3; k++)
            if (clut->gridPoints[k] < 2)
                return -1;
        if (clut->precision != 1 && clut->precision != 2)
            return -1;
    }

    uint16_t b[3][256], m[3][256], a[kMaxOutputs][256];
    if (icc_PSSampleCurveRun(tag, tag->offsetB, 3, b) != 0)
        return -1;
    if (hasM && icc_PSSampleCurveRun(tag, tag->offsetM, 3, m) != 0)
        return -1;
    if (hasA && icc_PSSampleCurveRun(tag, tag->offsetA, outputs, a) != 0)
        return -1;
    const int32_t *e = hasMatrix ? (const int32_t *)(const void *)(base + tag->offsetMatrix)
                                 : NULL;
    const char *scale = pcsIsLab ? "" : kXYZScale;

    switch (shape) {
    case 1:
        icc_PSPuts(sink, "  /RangeABC [0.0 1.0 0.0 1.0 0.0 1.0]\n");
        icc_PSPuts(sink, "  /EncodeABC [\n");
        writeBCurveProcs(sink, b, scale);
        icc_PSPuts(sink, " ]\n");
        break;
    case 2:
        writeMatrixStages(sink, e, b, m, scale, false);
        break;
    case 3:
        if (pcsIsLab) {
            writeLabBEncodeABC(sink, b);
        } else {
            icc_PSPuts(sink, "  /RangeABC [0.0 1.0 0.0 1.0 0.0 1.0 ]\n");
            icc_PSPuts(sink, "  /EncodeABC [\n");
            writeBCurveProcs(sink, b, kXYZScale);
            icc_PSPuts(sink, " ]\n");
        }
        icc_PSPrintf(sink, "  /RenderTable [ %d %d %d [\n", clut->gridPoints[0],
                     clut->gridPoints[1], clut->gridPoints[2]);
        writeStoredGrid(sink, clut, outputs);
        icc_PSPrintf(sink, "  ]\n%d\n", outputs);
        writeACurveProcs(sink, a, outputs);
        break;
    default:
        if (pcsIsLab) {
            writeLabBEncodeABC(sink, b);
            icc_PSPrintf(sink, "  /RenderTable [ %d %d %d [\n", clut->gridPoints[0],
                         clut->gridPoints[1], clut->gridPoints[2]);
            writeEvaluatedGrid(sink, tag, clut, outputs);
        } else {
            writeMatrixStages(sink, e, b, m, kXYZScale, true);
            icc_PSPrintf(sink, "  /RenderTable [ %d %d %d [\n", clut->gridPoints[0],
                         clut->gridPoints[1], clut->gridPoints[2]);
            writeStoredGrid(sink, clut, outputs);
        }
        icc_PSPrintf(sink, "  ]\n%d\n", outputs);
        writeACurveProcs(sink, a, outputs);
        break;
    }
    return 0;
}

int ICC_WriteCRD(ICCProfile *profile, int intent, uint32_t options, OutSink *sink)
{
    if (profile == NULL || sink == NULL || profile->pdfLab != NULL)
        return -1;
    float white[3] = {0.0f, 0.0f, 0.0f};
    if (intent == 3)
        icc_PSGetMediaWhite(profile, white);

    int conversionIntent = intent;
    int isMatrixTRC = 0, pcsIsLab = 0;
    float matrix[9] = {0};
    const void *trc[3] = {NULL, NULL, NULL};
    const ICCLut8Type *lut8 = NULL;
    const ICCLut16Type *lut16 = NULL;
    const ICCLutABType *lutAToB = NULL, *lutBToA = NULL;
    if (ICC_GetProfileConversion(profile, &conversionIntent, 0, options, &isMatrixTRC, matrix,
                                 trc, &pcsIsLab, &lut8, &lut16, &lutAToB, &lutBToA) != 0) {
        icc_LogPrint(1, "ICC_WriteCRD: Could not find BToAn.\n");
        return -1;
    }

    // Tables that cannot be expressed are refused before any text.
    if (!isMatrixTRC) {
        if (lut8 != NULL) {
            if (!lutShapeOk(lut8->inputs, lut8->outputs, lut8->gridPoints))
                return -1;
        } else if (lut16 != NULL) {
            if (!lutShapeOk(lut16->inputs, lut16->outputs, lut16->gridPoints) ||
                lut16->inputEntries < 2 || lut16->outputEntries < 2)
                return -1;
        } else if (lutBToA == NULL) {
            return -1;
        }
    }

    OutSink *text = icc_PSBeginPrivate();
    if (text == NULL)
        return -99;
    writeOpening(text, intent, white, pcsIsLab);

    int result = 0;
    if (isMatrixTRC) {
        writeMatrixLMN(text, matrix);
        icc_PSPuts(text, "  /EncodeLMN [{} {} {}]\n  /RangeLMN [0.0 1.0 0.0 1.0 0.0 1.0]\n"
                         "  /EncodeABC [\n");
        for (int c = 0; c < 3; c++) {
            uint16_t inverse[256];
            if (icc_Get_TRC_AllCurveTypes(trc[c], inverse, 256, 1) != 0)
                for (int k = 0; k < 256; k++)
                    inverse[k] = (uint16_t)(k * 257);
            icc_PSPrintf(text, "    {dup 1 gt {pop 1}{dup 0 lt {pop 0} if} ifelse %d mul\n(",
                         255);
            icc_PSWriteTable16(text, inverse, 256);
            icc_PSPuts(text, icc_PSCore16B);
            icc_PSPuts(text, " 65535 div} bind\n");
        }
        icc_PSPuts(text, "  ]\n  /RangeABC [0.0 1.0 0.0 1.0 0.0 1.0]\n");
    } else if (lut8 != NULL) {
        writeLut8(text, lut8, pcsIsLab);
    } else if (lut16 != NULL) {
        writeLut16(text, lut16, pcsIsLab);
    } else {
        result = icc_WriteLutBToARendering(lutBToA, pcsIsLab, white, text);
    }
    icc_PSPuts(text, ">>\n");
    return icc_PSEndPrivate(&text, sink, result);
}
