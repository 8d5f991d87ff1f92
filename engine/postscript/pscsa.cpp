// PostScript colour-space arrays for three- and four-channel profiles and
// the pieces shared by the engine's PostScript writers.

#include "engine/postscript/pscsa.h"

#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine/brain/clocale.h"
#include "engine/colour/colourenc.h"
#include "engine/colour/curves.h"
#include "engine/conversions/profconv.h"
#include "engine/icc/iccnumbers.h"
#include "engine/icc/tagtypes.h"
#include "engine/postscript/pslutab.h"

const char icc_PSCore16A[] =
    ")\n   exch dup floor dup 2 index exch sub 4 1 roll cvi 2 mul\n"
    "   dup 3 index exch get 256 mul exch 1 add 3 index exch get add 4 1 roll\n"
    "   ceiling cvi 2 mul dup 2 index exch get 256 mul 3 1 roll 1 add get add\n"
    "   1 index mul 3 1 roll 1 exch sub mul add";

const char icc_PSCore16B[] =
    ")\n   exch dup floor dup 2 index exch sub 4 1 roll cvi 2 mul dup 3 index exch get\n"
    "   256 mul exch 1 add 3 index exch get add 4 1 roll\n"
    "   ceiling cvi 2 mul dup 2 index exch get 256 mul 3 1 roll 1 add get add\n"
    "   1 index mul 3 1 roll 1 exch sub mul add";

const char icc_PSCore8A[] =
    ")\n   exch dup floor dup 2 index exch sub 4 1 roll cvi 2 index exch get\n"
    "   4 1 roll ceiling cvi get 1 index mul 3 1 roll 1 exch sub mul add";

const char icc_PSCore8B[] =
    ")\n   exch dup floor dup 2 index exch sub 4 1 roll cvi 2 index exch get 4 1 roll\n"
    "   ceiling cvi get 1 index mul 3 1 roll 1 exch sub mul add";

const char icc_PSLabToXYZBlock[] =
    " /MatrixABC [1 1 1 1 0 0 0 0 -1]\n"
    " /RangeLMN [-0.125 1.25 0 1 -0.5 1.75]\n"
    " /DecodeLMN\n"
    " [\n"
    "   {dup 6 29 div ge {dup dup mul mul}\n"
    "   {4 29 div sub 108 841 div mul} ifelse 0.9642 mul} bind\n"
    "   {dup 6 29 div ge {dup dup mul mul}\n"
    "   {4 29 div sub 108 841 div mul} ifelse} bind\n"
    "   {dup 6 29 div ge {dup dup mul mul}\n"
    "   {4 29 div sub 108 841 div mul} ifelse 0.8249 mul} bind\n";

const float icc_PSD50[3] = {0.9642f, 1.0f, 0.8249f};

namespace {

const uint32_t kTagA2B0 = ICC_MAKE_SIG('A', '2', 'B', '0');
const uint32_t kTagA2B1 = ICC_MAKE_SIG('A', '2', 'B', '1');
const uint32_t kTagA2B2 = ICC_MAKE_SIG('A', '2', 'B', '2');
const uint32_t kTagWtpt = ICC_MAKE_SIG('w', 't', 'p', 't');
const uint32_t kSigLab = ICC_MAKE_SIG('L', 'a', 'b', ' ');

const uint16_t kD50XYZ16[3] = {ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16};

// Hands one buffered piece of a table string to the sink.
void writePieces(OutSink *sink, const uint8_t *bytes, int count)
{
    OutSinkWritePSString(sink, bytes, count, 0, 0);
}

} // namespace

int icc_PSVPrintf(OutSink *sink, const char *format, va_list args)
{
    if (sink == NULL || format == NULL)
        return -1;
    int length;
    char local[512];
    char *text = local;
    {
        BrainCLocaleScope cLocale;
        va_list again;
        va_copy(again, args);
        length = vsnprintf(local, sizeof local, format, args);
        if (length >= (int)sizeof local) {
            text = (char *)malloc((size_t)length + 1);
            if (text != NULL)
                vsnprintf(text, (size_t)length + 1, format, again);
        }
        va_end(again);
    }

    if (length < 0 || text == NULL)
        return -1;
    int written = length > 0 ? OutSinkWrite(sink, text, length) : 0;
    if (text != local)
        free(text);
    return written == length ? length : -1;
}

int icc_PSPrintf(OutSink *sink, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = icc_PSVPrintf(sink, format, args);
    va_end(args);
    return result;
}

int icc_PSPuts(OutSink *sink, const char *text)
{
    if (sink == NULL || text == NULL)
        return -1;
    int length = (int)strlen(text);
    return OutSinkWrite(sink, text, length) == length ? length : -1;
}

int icc_PSWriteTable16(OutSink *sink, const uint16_t *values, int count)
{
    if (sink == NULL || values == NULL)
        return 0;
    uint8_t buffer[512];
    int filled = 0;
    for (int i = 0; i < count; i++) {
        buffer[filled++] = (uint8_t)(values[i] >> 8);
        buffer[filled++] = (uint8_t)(values[i] & 0xFF);
        if (filled == (int)sizeof buffer) {
            writePieces(sink, buffer, filled);
            filled = 0;
        }
    }
    if (filled > 0)
        writePieces(sink, buffer, filled);
    return 0;
}

int icc_PSWriteTable8(OutSink *sink, const uint16_t *values, int count)
{
    if (sink == NULL || values == NULL)
        return 0;
    uint8_t buffer[256];
    int filled = 0;
    for (int i = 0; i < count; i++) {
        buffer[filled++] = (uint8_t)(values[i] >> 8);
        if (filled == (int)sizeof buffer) {
            writePieces(sink, buffer, filled);
            filled = 0;
        }
    }
    if (filled > 0)
        writePieces(sink, buffer, filled);
    return 0;
}

int icc_PSWriteBytes(OutSink *sink, const uint8_t *bytes, int count)
{
    if (sink == NULL || bytes == NULL || count <= 0)
        return 0;
    OutSinkWritePSString(sink, bytes, count, 0, 0);
    return 0;
}

void icc_PSLab16ToTableBytes(const uint16_t lab[3], uint8_t bytes[3])
{
    bytes[0] = lab[0] > 65151 ? 255 : (uint8_t)(lab[0] >> 8);
    for (int c = 1; c < 3; c++) {
        unsigned v = lab[c];
        if (v < 32768)
            v += 128;
        bytes[c] = (uint8_t)(v >> 8);
    }
}

uint16_t icc_PSNodeValue(int k, int gridPoints)
{
    if (gridPoints < 2)
        return 0;
    float last = (float)(gridPoints - 1);
    float v = (float)k / last * 65535.0f + 0.5f;
    if (v <= 0.0f)
        return 0;
    if (v >= 65535.0f)
        return 65535;
    return (uint16_t)v;
}

int icc_PSGetMediaWhite(ICCProfile *profile, float white[3])
{
    if (white == NULL)
        return -1;
    white[0] = white[1] = white[2] = 0.0f;
    if (profile == NULL || profile->tagData == NULL)
        return -1;
    int index = ICC_LoadTag(profile, kTagWtpt);
    if (index < 0)
        return -1;
    const ICCXYZType *xyz = (const ICCXYZType *)profile->tagData[index];
    uint32_t size = profile->tagDataSize != NULL ? profile->tagDataSize[index] : 0;
    if (xyz == NULL || xyz->sig != ICC_TYPE_XYZ || size < 8 + 12)
        return -1;
    for (int c = 0; c < 3; c++)
        white[c] = icc_S15Fixed16ToFloat(xyz->xyz[c]);
    return 0;
}

int icc_PSIsIdentity8(const uint8_t *table)
{
    if (table == NULL)
        return 0;
    for (int k = 0; k < 256; k++)
        if (table[k] != k)
            return 0;
    return 1;
}

OutSink *icc_PSBeginPrivate(void)
{
    return OutSinkCreate(NULL, 0);
}

int icc_PSEndPrivate(OutSink **privateSink, OutSink *dest, int result)
{
    if (privateSink == NULL || *privateSink == NULL)
        return result == 0 ? -99 : result;
    if (result == 0) {
        int size = OutSinkGetSize(*privateSink);
        if (size > 0) {
            unsigned char *bytes = OutSinkCopyData(*privateSink);
            if (bytes == NULL || OutSinkWrite(dest, bytes, size) != size)
                result = -99;
            free(bytes);
        }
    }
    OutSinkDestroy(privateSink);
    return result;
}

namespace {

// --- Matrix/TRC -------------------------------------------------------------

void writeToneCurve(OutSink *sink, const void *curve)
{
    if (curve == NULL) {
        icc_PSPuts(sink, "{} ");
        icc_LogPrint(1, "ICC_WriteCIEBasedABCorCIEBasedDEF: Missing curve tag\n");
        return;
    }
    uint32_t type = *(const uint32_t *)curve;
    if (type == ICC_TYPE_CURV) {
        const ICCCurveType *curv = (const ICCCurveType *)curve;
        if (curv->count == 0) {
            icc_PSPuts(sink, "{} ");
        } else if (curv->count == 1) {
            icc_PSPrintf(sink, "{%6.5f exp} bind ", (double)(curv->entries[0] / 256.0f));
        } else {
            icc_PSPrintf(sink, "{dup dup 0.0 ge exch 1.0 le and {%d mul\n(", (int)curv->count - 1);
            icc_PSWriteTable16(sink, curv->entries, (int)curv->count);
            icc_PSPuts(sink, icc_PSCore16B);
            icc_PSPuts(sink, " 65535 div} if} bind\n");
        }
        return;
    }
    if (type == ICC_TYPE_PARA) {
        const ICCParaType *para = (const ICCParaType *)curve;
        // Only the parameters of the function type are read.
        double p[7] = {0, 0, 0, 0, 0, 0, 0};
        static const int kParamCount[5] = {1, 3, 4, 5, 7};
        int type = para->functionType;
        if (type > 4) {
            icc_PSPuts(sink, "{} ");
            icc_LogPrint(1,
                         "ICC_WriteCIEBasedABCorCIEBasedDEF: Unrecognized function type (%d) "
                         "found in parametricCurveType.\n",
                         type);
            return;
        }
        for (int k = 0; k < kParamCount[type]; k++)
            p[k] = icc_S15Fixed16ToFloat(para->params[k]);
        const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
        switch (type) {
        case 0:
            icc_PSPrintf(sink, "{%6.5f exp} bind ", g);
            break;
        case 1:
            icc_PSPrintf(sink,
                         "{%6.5f 0.0 eq {true}{dup %6.5f neg %6.5f div ge} ifelse "
                         "{%6.5f mul %6.5f add %6.5f exp}{pop 0.0} ifelse} bind ",
                         a, b, a, a, b, g);
            break;
        case 2:
            icc_PSPrintf(sink,
                         "{%6.5f 0.0 eq {true}{dup %6.5f neg %6.5f div ge} ifelse "
                         "{%6.5f mul %6.5f add %6.5f exp %6.5f add}{pop %6.5f} ifelse} bind ",
                         a, b, a, a, b, g, c, c);
            break;
        case 3:
            icc_PSPrintf(sink,
                         "{dup %6.5f ge {%6.5f mul %6.5f add %6.5f exp}{%6.5f mul} ifelse} bind ",
                         d, a, b, g, c);
            break;
        default:
            icc_PSPrintf(sink,
                         "{dup %6.5f ge {%6.5f mul %6.5f add %6.5f exp %6.5f add}"
                         "{%6.5f mul %6.5f add} ifelse} bind ",
                         d, a, b, g, e, c, f);
            break;
        }
        return;
    }
    icc_PSPuts(sink, "{} ");
    icc_LogPrint(1, "ICC_WriteCIEBasedABCorCIEBasedDEF: Invalid curve type\n");
}

void writeMatrixTRC(OutSink *sink, const float m[9], const void *const trc[3])
{
    icc_PSPuts(sink, "[/CIEBasedABC <<\n");
    icc_PSPuts(sink, " /DecodeLMN [ ");
    for (int c = 0; c < 3; c++)
        writeToneCurve(sink, trc[c]);
    icc_PSPuts(sink, "]\n");
    icc_PSPrintf(sink,
                 " /MatrixLMN [ %6.5f %6.5f %6.5f %6.5f %6.5f %6.5f %6.5f %6.5f %6.5f ]\n",
                 (double)m[0], (double)m[3], (double)m[6], (double)m[1], (double)m[4],
                 (double)m[7], (double)m[2], (double)m[5], (double)m[8]);
    icc_PSPuts(sink, " /WhitePoint [0.9642 1.0000 0.8249]\n>>]");
}

// --- PDF-based Lab ------------------------------------------------------------

void writePdfLab(OutSink *sink, const ICCPdfLab *lab)
{
    double range[4];
    for (int k = 0; k < 4; k++)
        range[k] = ((double)lab->range[k] - 32768.0) / 256.0;
    icc_PSPrintf(sink, "[ /CIEBasedABC\n<< /RangeABC [0 100  %.2f %.2f  %.2f %.2f ]\n", range[0],
                 range[1], range[2], range[3]);
    icc_PSPuts(sink, "/DecodeABC [ {16 add 116 div} bind {500 div} bind {200 div} bind ]\n"
                     "/MatrixABC [1 1 1 1 0 0 0 0 -1]\n");
    icc_PSPrintf(sink,
                 "/DecodeLMN [ { dup 6 29 div ge {dup dup mul mul} {4 29 div sub 108 841 div mul}\n"
                 "               ifelse %.4f mul } bind\n"
                 "             { dup 6 29 div ge {dup dup mul mul} {4 29 div sub 108 841 div mul}\n"
                 "               ifelse %.4f mul } bind\n"
                 "             { dup 6 29 div ge {dup dup mul mul} {4 29 div sub 108 841 div mul}\n"
                 "               ifelse %.4f mul } bind\n"
                 "           ]\n",
                 (double)lab->white[0], (double)lab->white[1], (double)lab->white[2]);
    icc_PSPrintf(sink, " /WhitePoint [ %.4f %.4f %.4f ] >> ] setcolorspace\n",
                 (double)lab->white[0], (double)lab->white[1], (double)lab->white[2]);
}

// --- lut8 / lut16 -----------------------------------------------------------------

// An 8-bit DecodeDEF/DecodeDEFG procedure for one 256-byte input table.
void writeLut8InputProc(OutSink *sink, const uint8_t *table)
{
    if (icc_PSIsIdentity8(table)) {
        icc_PSPuts(sink, "   {}\n");
        return;
    }
    icc_PSPuts(sink, "   {255 mul\n(");
    icc_PSWriteBytes(sink, table, 256);
    icc_PSPuts(sink, icc_PSCore8B);
    icc_PSPuts(sink, " 255 div} bind\n");
}

// The optional output-table lookup of an 8-bit DecodeABC procedure.
void writeLut8OutputLookup(OutSink *sink, const uint8_t *table)
{
    if (icc_PSIsIdentity8(table))
        return;
    icc_PSPuts(sink, "\n(");
    icc_PSWriteBytes(sink, table, 256);
    icc_PSPuts(sink, icc_PSCore8A);
    icc_PSPuts(sink, " ");
}

// Writes `count` three-byte grid entries of a lut16 starting at `grid` as
// table bytes: Lab entries as stored, XYZ entries through the output
// tables and into Lab against D50.
void writeLut16Entries(OutSink *sink, const uint16_t *grid, size_t count, int pcsIsLab,
                       const uint16_t *outputTables, int outputEntries)
{
    uint8_t buffer[768];
    int filled = 0;
    for (size_t n = 0; n < count; n++) {
        uint16_t lab[3];
        const uint16_t *entry = grid + 3 * n;
        if (pcsIsLab) {
            lab[0] = entry[0];
            lab[1] = entry[1];
            lab[2] = entry[2];
        } else {
            uint16_t xyz[3];
            for (int c = 0; c < 3; c++)
                xyz[c] = icc_Interp1D16(entry[c], outputTables + (size_t)c * outputEntries,
                                        outputEntries, 0);
            icc_XYZ16ToLab16(xyz, kD50XYZ16, lab);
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

void writeBlackPointEnd(OutSink *sink, const float bp[3], bool finalNewline)
{
    icc_PSPuts(sink, icc_PSLabToXYZBlock);
    icc_PSPrintf(sink,
                 " ]\n /WhitePoint [0.9642 1.0000 0.8249]\n /BlackPoint [%6.5f %6.5f %6.5f]\n>>]%s",
                 (double)bp[0], (double)bp[1], (double)bp[2], finalNewline ? "\n" : "");
}

// lut8 with 3 or 4 inputs, 3 outputs and a Lab PCS (checked by the caller).
void writeLut8(OutSink *sink, const ICCLut8Type *lut, const float bp[3])
{
    const int inputs = lut->inputs;
    const int g = lut->gridPoints;
    const bool four = inputs == 4;
    const uint8_t *inTables = lut->tables;
    const uint8_t *grid = inTables + (size_t)inputs * 256;
    size_t nodes = 1;
    for (int k = 0; k < inputs; k++)
        nodes *= (size_t)g;
    const uint8_t *outTables = grid + nodes * 3;
    const size_t slice = (size_t)g * g * 3;

    icc_PSPuts(sink, four ? "[/CIEBasedDEFG <<\n" : "[/CIEBasedDEF <<\n");
    icc_PSPuts(sink, four ? " /DecodeDEFG\n [\n" : " /DecodeDEF\n [\n");
    for (int i = 0; i < inputs; i++)
        writeLut8InputProc(sink, inTables + (size_t)i * 256);
    icc_PSPuts(sink, " ]\n");
    if (four) {
        icc_PSPrintf(sink, " /Table [ %d %d %d %d [\n", g, g, g, g);
        for (int i = 0; i < g; i++) {
            icc_PSPuts(sink, "[");
            for (int j = 0; j < g; j++) {
                icc_PSPuts(sink, "(");
                icc_PSWriteBytes(sink, grid + ((size_t)i * g + j) * slice, (int)slice);
                icc_PSPuts(sink, ")\n");
            }
            icc_PSPuts(sink, "]\n");
        }
    } else {
        icc_PSPrintf(sink, " /Table [ %d %d %d [\n", g, g, g);
        for (int i = 0; i < g; i++) {
            icc_PSPuts(sink, "(");
            icc_PSWriteBytes(sink, grid + (size_t)i * slice, (int)slice);
            icc_PSPuts(sink, ")\n");
        }
    }
    icc_PSPuts(sink, "] ]\n /RangeABC [0 255 0 255 0 255]\n /DecodeABC\n [\n");

    icc_PSPuts(sink, "   {");
    writeLut8OutputLookup(sink, outTables);
    if (four)
        icc_PSPuts(sink, "2.55 div\n   dup 100 gt {pop 100}{dup 0 lt {pop 0} if} ifelse\n"
                         "   16 add 116 div} bind\n");
    else
        icc_PSPuts(sink, "2.55 div 16 add 116 div} bind\n");
    icc_PSPuts(sink, "   {");
    writeLut8OutputLookup(sink, outTables + 256);
    icc_PSPuts(sink, "128 sub 500 div} bind\n");
    icc_PSPuts(sink, "   {");
    writeLut8OutputLookup(sink, outTables + 512);
    icc_PSPuts(sink, "128 sub 200 div} bind\n ]\n");

    writeBlackPointEnd(sink, bp, four);
}

// lut16 with 3 or 4 inputs and 3 outputs (checked by the caller).
void writeLut16(OutSink *sink, const ICCLut16Type *lut, int pcsIsLab, const float bp[3])
{
    const int inputs = lut->inputs;
    const int g = lut->gridPoints;
    const bool four = inputs == 4;
    const int nIn = lut->inputEntries, nOut = lut->outputEntries;
    const uint16_t *inTables = lut->tables;
    const uint16_t *grid = inTables + (size_t)inputs * nIn;
    size_t nodes = 1;
    for (int k = 0; k < inputs; k++)
        nodes *= (size_t)g;
    const uint16_t *outTables = grid + nodes * 3;
    const size_t sliceNodes = (size_t)g * g;

    icc_PSPuts(sink, four ? "[/CIEBasedDEFG <<\n" : "[/CIEBasedDEF <<\n");
    icc_PSPuts(sink, four ? " /DecodeDEFG\n [\n" : " /DecodeDEF\n [\n");
    for (int i = 0; i < inputs; i++) {
        icc_PSPrintf(sink, "   {%d mul\n(", nIn - 1);
        icc_PSWriteTable16(sink, inTables + (size_t)i * nIn, nIn);
        icc_PSPuts(sink, icc_PSCore16A);
        icc_PSPuts(sink, " 65535 div} bind\n");
    }
    icc_PSPuts(sink, " ]\n");
    if (four) {
        icc_PSPrintf(sink, " /Table [ %d %d %d %d [\n", g, g, g, g);
        for (int i = 0; i < g; i++) {
            icc_PSPuts(sink, "[");
            for (int j = 0; j < g; j++) {
                icc_PSPuts(sink, "(");
                writeLut16Entries(sink, grid + ((size_t)i * g + j) * sliceNodes * 3, sliceNodes,
                                  pcsIsLab, outTables, nOut);
                icc_PSPuts(sink, ")\n");
            }
            icc_PSPuts(sink, "]\n");
        }
    } else {
        icc_PSPrintf(sink, " /Table [ %d %d %d [\n", g, g, g);
        for (int i = 0; i < g; i++) {
            icc_PSPuts(sink, "(");
            writeLut16Entries(sink, grid + (size_t)i * sliceNodes * 3, sliceNodes, pcsIsLab,
                              outTables, nOut);
            icc_PSPuts(sink, ")\n");
        }
    }
    const int last = pcsIsLab ? nOut - 1 : 255;
    icc_PSPrintf(sink, "] ]\n /RangeABC [0 %d 0 %d 0 %d]\n /DecodeABC\n [\n", last, last, last);

    // The end of the L* procedure; the four-channel form clamps L*.
    const char *lEnd = four ? "2.55 div\n   dup 100 gt {pop 100}{dup 0 lt {pop 0} if} ifelse\n"
                              "   16 add 116 div} bind\n"
                            : "2.55 div 16 add 116 div} bind\n";
    if (pcsIsLab) {
        icc_PSPuts(sink, "   {\n(");
        icc_PSWriteTable8(sink, outTables, nOut);
        icc_PSPuts(sink, icc_PSCore8A);
        icc_PSPuts(sink, "\n   ");
        icc_PSPuts(sink, lEnd);
        icc_PSPuts(sink, "   {\n(");
        icc_PSWriteTable8(sink, outTables + nOut, nOut);
        icc_PSPuts(sink, icc_PSCore8A);
        icc_PSPuts(sink, "\n   128 sub 500 div} bind\n");
        icc_PSPuts(sink, "   {\n(");
        icc_PSWriteTable8(sink, outTables + 2 * (size_t)nOut, nOut);
        icc_PSPuts(sink, icc_PSCore8A);
        icc_PSPuts(sink, "\n   128 sub 200 div} bind\n ]\n");
    } else {
        icc_PSPuts(sink, "   {");
        icc_PSPuts(sink, lEnd);
        icc_PSPuts(sink, "   {128 sub 500 div} bind\n");
        icc_PSPuts(sink, "   {128 sub 200 div} bind\n ]\n");
    }
    writeBlackPointEnd(sink, bp, four);
}

bool lut8Usable(const ICCLut8Type *lut, int inputs, int pcsIsLab)
{
    return lut->inputs == inputs && lut->outputs == 3 && pcsIsLab && lut->gridPoints >= 2;
}

bool lut16Usable(const ICCLut16Type *lut, int inputs)
{
    return lut->inputs == inputs && lut->outputs == 3 && lut->gridPoints >= 2 &&
           lut->inputEntries >= 2 && lut->outputEntries >= 2;
}

int writeABCorDEF(ICCProfile *profile, int intent, OutSink *sink)
{
    int used = intent;
    int isMatrixTRC = 0, pcsIsLab = 0;
    float matrix[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    const void *trc[3] = {NULL, NULL, NULL};
    const ICCLut8Type *lut8 = NULL;
    const ICCLut16Type *lut16 = NULL;
    const ICCLutABType *lutAToB = NULL, *lutBToA = NULL;
    int rc = ICC_GetProfileConversion(profile, &used, 1, 0, &isMatrixTRC, matrix, trc, &pcsIsLab,
                                      &lut8, &lut16, &lutAToB, &lutBToA);
    if (profile->pdfLab != NULL) {
        writePdfLab(sink, profile->pdfLab);
        return 0;
    }
    if (rc != 0)
        return -1;
    if (isMatrixTRC) {
        writeMatrixTRC(sink, matrix, trc);
        return 0;
    }
    float bp[3] = {0.0f, 0.0f, 0.0f};
    if (lutAToB != NULL)
        return icc_WriteLutAToBColorSpace(lutAToB, sink, pcsIsLab, bp);
    if (used == 3)
        icc_PSGetMediaWhite(profile, bp);
    if (lut8 != NULL) {
        if (!lut8Usable(lut8, 3, pcsIsLab))
            return -1;
        writeLut8(sink, lut8, bp);
        return 0;
    }
    if (lut16 != NULL) {
        if (!lut16Usable(lut16, 3))
            return -1;
        writeLut16(sink, lut16, pcsIsLab, bp);
        return 0;
    }
    return -1;
}

int writeDEFG(ICCProfile *profile, int intent, OutSink *sink)
{
    float bp[3] = {0.0f, 0.0f, 0.0f};
    uint32_t tagSig = intent == 1 || intent == 3 ? kTagA2B1 : intent == 2 ? kTagA2B2 : kTagA2B0;
    if (intent == 3)
        icc_PSGetMediaWhite(profile, bp);
    int index = ICC_LoadTag(profile, tagSig);
    if (index < 0 && tagSig != kTagA2B0)
        index = ICC_LoadTag(profile, kTagA2B0);
    if (index < 0 || profile->tagData == NULL)
        return -1;
    const void *data = profile->tagData[index];
    if (data == NULL)
        return -1;
    int pcsIsLab = ICC_GetPCS(profile) == kSigLab;
    switch (*(const uint32_t *)data) {
    case ICC_TYPE_LUT8: {
        const ICCLut8Type *lut = (const ICCLut8Type *)data;
        if (!lut8Usable(lut, 4, pcsIsLab))
            return -1;
        writeLut8(sink, lut, bp);
        return 0;
    }
    case ICC_TYPE_LUT16: {
        const ICCLut16Type *lut = (const ICCLut16Type *)data;
        if (!lut16Usable(lut, 4))
            return -1;
        writeLut16(sink, lut, pcsIsLab, bp);
        return 0;
    }
    case ICC_TYPE_MAB:
        return icc_WriteLutAToBColorSpace((const ICCLutABType *)data, sink, pcsIsLab, bp);
    default:
        return -1;
    }
}

} // namespace

int ICC_WriteCIEBasedABCorCIEBasedDEF(ICCProfile *profile, int intent, OutSink *sink)
{
    if (profile == NULL || sink == NULL)
        return -1;
    OutSink *own = icc_PSBeginPrivate();
    if (own == NULL)
        return -99;
    int result = writeABCorDEF(profile, intent, own);
    return icc_PSEndPrivate(&own, sink, result);
}

int ICC_WriteCIEBasedDEFG(ICCProfile *profile, int intent, OutSink *sink)
{
    if (profile == NULL || sink == NULL)
        return -1;
    OutSink *own = icc_PSBeginPrivate();
    if (own == NULL)
        return -99;
    int result = writeDEFG(profile, intent, own);
    return icc_PSEndPrivate(&own, sink, result);
}
