// Lookup-table editing: chroma scaling of the CLUT nodes of a lut8 or lut16
// tag, in Lab, with clipping that keeps the hue.

#include "engine/colour/lutedit.h"

#include <stdlib.h>
#include <string.h>

#include "engine/colour/colourenc.h"
#include "engine/icc/iccnumbers.h"
#include "engine/icc/iccprivate.h"
#include "engine/icc/tagtypes.h"

namespace {

const uint32_t kLabPCS = ICC_SIG('L', 'a', 'b', ' ');
const uint32_t kXYZPCS = ICC_SIG('X', 'Y', 'Z', ' ');

bool hasDirectory(const ICCProfile *profile)
{
    return profile != NULL && profile->header != NULL && profile->tagList != NULL;
}

// Puts a new form into slot i in place of what it held (freed unless another
// slot holds it too). The entry itself is not touched.
void replaceSlot(ICCProfile *profile, uint32_t i, void *form, uint32_t formSize)
{
    if (profile->tagData[i] != NULL && !icc_SlotIsShared(profile, i))
        free(profile->tagData[i]);
    profile->tagData[i] = form;
    profile->tagDataSize[i] = formSize;
}

// Scales a and b together so that the component lying farthest outside
// lo..hi lands on its bound; the hue is kept.
void clipAB(double *a, double *b, double lo, double hi)
{
    if (*a >= lo && *a <= hi && *b >= lo && *b <= hi)
        return;
    double overA = *a > hi ? *a - hi : (*a < lo ? lo - *a : 0.0);
    double overB = *b > hi ? *b - hi : (*b < lo ? lo - *b : 0.0);
    if (overA > overB) {
        double bound = *a > hi ? hi : lo;
        *b *= bound / *a;
        *a = bound;
    } else {
        double bound = *b > hi ? hi : lo;
        *a *= bound / *b;
        *b = bound;
    }
}

double clampL(double L)
{
    return L < 0.0 ? 0.0 : (L > 100.0 ? 100.0 : L);
}

// The source's lut form at entry `index` when it is of type `lutType`, with
// its lut size; NULL otherwise.
const uint8_t *sourceLut(ICCProfile *source, uint32_t index, uint32_t lutType, uint32_t *size)
{
    if (!hasDirectory(source) || index >= source->tagList->count)
        return NULL;
    if (source->tagData[index] == NULL &&
        ICC_LoadTag(source, source->tagList->entry[index].sig) != (int)index)
        return NULL;
    const uint8_t *form = (const uint8_t *)source->tagData[index];
    if (form == NULL || source->tagDataSize[index] < 48 ||
        icc_ReadSignatureNative(form) != lutType)
        return NULL;
    uint32_t lutSize = icc_GetSize_LutType(form);
    if (lutSize == 0 || lutSize == UINT32_MAX || lutSize > source->tagDataSize[index])
        return NULL;
    *size = lutSize;
    return form;
}

// Where the CLUT of a lut form of `size` bytes starts and how many nodes of
// `nodeBytes` it holds; false when the grid does not fit in the form.
bool clutNodes(const uint8_t *lut, uint32_t size, uint64_t clutOffset, unsigned nodeBytes,
               uint64_t *nodes)
{
    uint64_t n = 1;
    for (unsigned k = 0; k < lut[8] && n != 0; k++) {
        n *= lut[10];
        if (n > UINT32_MAX)
            return false;
    }
    if (clutOffset > size || n * nodeBytes > size - clutOffset)
        return false;
    *nodes = n;
    return true;
}

// Warns about (and then replaces) data already in the destination slot.
void noteFilledDestination(const ICCProfile *destination, uint32_t index)
{
    if (destination->tagData[index] != NULL) {
        iccHelper_LogPrint(3, "*******> The tag data in the in the output profile structure is "
                              "not empty\n");
        iccHelper_LogPrint(3, "         Ignoring the existing data; so the result may not be "
                              "what you want\n");
    }
}

// The header's illuminant (raw s15Fixed16) as an XYZ16 white, rounded and
// clamped to 0..65535.
void headerWhite16(const ICCHeader *header, uint16_t white[3])
{
    for (int i = 0; i < 3; i++) {
        double v = header->illuminant[i] / 65536.0 * 32768.0 + 0.5;
        white[i] = v <= 0.0 ? 0 : (v >= 65535.0 ? 65535 : (uint16_t)v);
    }
}

} // namespace

void icc_ClipLab8(double L, double a, double b, uint8_t out[3])
{
    clipAB(&a, &b, -128.0, 127.0);
    out[0] = (uint8_t)(clampL(L) * 255.0 / 100.0);
    out[1] = (uint8_t)(a + 128.0);
    out[2] = (uint8_t)(b + 128.0);
}

void icc_ClipLab16(double L, double a, double b, uint16_t out[3])
{
    double a16 = a * 256.0, b16 = b * 256.0;
    clipAB(&a16, &b16, -32768.0, 32767.0);
    out[0] = (uint16_t)(clampL(L) * 65280.0 / 100.0);
    out[1] = (uint16_t)(a16 + 32768.0);
    out[2] = (uint16_t)(b16 + 32768.0);
}

int ICC_ModifyLut8Type(ICCProfile *source, uint32_t index, double chromaFactor,
                       ICCProfile *destination)
{
    iccHelper_LogPrint(3, "ICC_ModifyLut8Type()\n");
    if (!hasDirectory(destination) || index >= destination->tagList->count)
        return -99;
    if (!hasDirectory(source))
        return -99;
    if (source->header->pcs != kLabPCS) {
        iccHelper_LogPrint(0, ">>>>>>> ERROR!! Invalid table.\n");
        iccHelper_LogPrint(0, ">>>>>>>         You cannot have an 8-bit XYZ table on the\n");
        iccHelper_LogPrint(0, ">>>>>>>         input (CMYK->XYZ) side of the ICC.\n");
        iccHelper_LogPrint(0, ">>>>>>>         Unable to modify.\n");
        return -99;
    }
    uint32_t size = 0;
    uint64_t nodes = 0;
    const uint8_t *lut = sourceLut(source, index, ICC_TYPE_LUT8, &size);
    if (lut == NULL || lut[9] != 3)
        return -99;
    uint64_t clutOffset = 48 + 256 * (uint64_t)lut[8];
    if (!clutNodes(lut, size, clutOffset, 3, &nodes))
        return -99;
    noteFilledDestination(destination, index);
    uint8_t *copy = (uint8_t *)malloc(size);
    if (copy == NULL) {
        iccHelper_LogPrint(1, "ICC_ModifyLut8Type(): Unable to allocate memory for lut8TypeOut\n");
        return -99;
    }
    memcpy(copy, lut, size);
    uint8_t *node = copy + clutOffset;
    for (uint64_t k = 0; k < nodes; k++, node += 3) {
        double L = 100.0 * node[0] / 255.0;
        double a = chromaFactor * (node[1] - 128.0);
        double b = chromaFactor * (node[2] - 128.0);
        icc_ClipLab8(L, a, b, node);
    }
    replaceSlot(destination, index, copy, size);
    return 0;
}

int ICC_ModifyLut16Type(ICCProfile *source, uint32_t index, double chromaFactor,
                        ICCProfile *destination)
{
    iccHelper_LogPrint(3, "ICC_ModifyLut16Type()\n");
    if (!hasDirectory(destination) || index >= destination->tagList->count)
        return -99;
    uint32_t size = 0;
    uint64_t nodes = 0;
    const uint8_t *lut = sourceLut(source, index, ICC_TYPE_LUT16, &size);
    if (lut == NULL || lut[9] != 3)
        return -99;
    uint16_t inputEntries;
    memcpy(&inputEntries, lut + 48, 2);
    uint64_t clutOffset = 52 + 2 * (uint64_t)lut[8] * inputEntries;
    if (!clutNodes(lut, size, clutOffset, 6, &nodes))
        return -99;

    // An XYZ table is edited in Lab relative to the header's illuminant.
    bool xyz = source->header->pcs == kXYZPCS;
    uint16_t white[3] = {ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16};
    if (xyz)
        headerWhite16(source->header, white);

    noteFilledDestination(destination, index);
    uint8_t *copy = (uint8_t *)malloc(size);
    if (copy == NULL) {
        iccHelper_LogPrint(1,
                           "ICC_ModifyLut16Type(): Unable to allocate memory for lut16TypeOut\n");
        return -99;
    }
    memcpy(copy, lut, size);
    uint8_t *node = copy + clutOffset;
    for (uint64_t k = 0; k < nodes; k++, node += 6) {
        uint16_t v[3];
        memcpy(v, node, sizeof v);
        if (xyz)
            icc_XYZ16ToLab16(v, white, v);
        double L = 100.0 * v[0] / 65280.0;
        double a = chromaFactor * (v[1] - 32768.0) / 256.0;
        double b = chromaFactor * (v[2] - 32768.0) / 256.0;
        icc_ClipLab16(L, a, b, v);
        if (xyz)
            icc_Lab16ToXYZ16(v, white, v);
        memcpy(node, v, sizeof v);
    }
    replaceSlot(destination, index, copy, size);
    return 0;
}

int ICC_ModifyLut(ICCProfile *source, uint32_t index, double chromaFactor,
                  ICCProfile *destination)
{
    iccHelper_LogPrint(3, "ICC_ModifyLut()\n");
    if (!hasDirectory(source) || index >= source->tagList->count)
        return -99;
    if (source->tagData[index] == NULL)
        ICC_LoadTag(source, source->tagList->entry[index].sig);
    const void *form = source->tagData[index];
    if (form != NULL && source->tagDataSize[index] >= 4 &&
        icc_ReadSignatureNative((const uint8_t *)form) == ICC_TYPE_LUT8)
        return ICC_ModifyLut8Type(source, index, chromaFactor, destination);
    return ICC_ModifyLut16Type(source, index, chromaFactor, destination);
}
