// The conversion of one profile for a direction and intent, and the two
// table converters behind the extrapolation option.

#include "engine/conversions/profconv.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <vector>

#include "engine/brain/fileio.h"
#include "engine/colour/adapt.h"
#include "engine/colour/colourenc.h"
#include "engine/colour/lut.h"
#include "engine/colour/profilelut.h"
#include "engine/conversions/pcsadapt.h"
#include "engine/icc/iccnumbers.h"

static_assert(sizeof(ICCPdfLab) == 32, "the PDF-based Lab block is 32 bytes");

namespace {

const uint32_t kSigScnr = ICC_SIG('s', 'c', 'n', 'r');
const uint32_t kSigMntr = ICC_SIG('m', 'n', 't', 'r');
const uint32_t kSigPrtr = ICC_SIG('p', 'r', 't', 'r');
const uint32_t kSigSpac = ICC_SIG('s', 'p', 'a', 'c');
const uint32_t kSigLink = ICC_SIG('l', 'i', 'n', 'k');
const uint32_t kSigXYZ = ICC_SIG('X', 'Y', 'Z', ' ');
const uint32_t kSigLab = ICC_SIG('L', 'a', 'b', ' ');
const uint32_t kSigRGB = ICC_SIG('R', 'G', 'B', ' ');
const uint32_t kSigCMYK = ICC_SIG('C', 'M', 'Y', 'K');
const uint32_t kSigGray = ICC_SIG('G', 'R', 'A', 'Y');
const uint32_t kSigTRVN = ICC_SIG('T', 'R', 'V', 'N');

const uint32_t kAToB[3] = {ICC_SIG('A', '2', 'B', '0'), ICC_SIG('A', '2', 'B', '1'),
                           ICC_SIG('A', '2', 'B', '2')};
const uint32_t kBToA[3] = {ICC_SIG('B', '2', 'A', '0'), ICC_SIG('B', '2', 'A', '1'),
                           ICC_SIG('B', '2', 'A', '2')};

// Largest table the converters build: its byte size must fit the 32-bit
// size fields of the container.
const uint64_t kMaxTableBytes = 0x7FFFFFFFu;

// The decoded form of a tag and its in-memory size, or NULL when the tag is
// absent or did not decode.
const void *loadForm(ICCProfile *profile, uint32_t sig, uint32_t *size)
{
    int index = ICC_LoadTag(profile, sig);
    if (index < 0 || profile->tagData == NULL)
        return NULL;
    const void *form = profile->tagData[index];
    if (form != NULL && size != NULL)
        *size = profile->tagDataSize[index];
    return form;
}

uint32_t formSig(const void *form) { return *(const uint32_t *)form; }

bool isTableType(uint32_t type)
{
    return type == ICC_TYPE_LUT8 || type == ICC_TYPE_LUT16 || type == ICC_TYPE_MAB ||
           type == ICC_TYPE_MBA;
}

// The decoded table tag `sig` as the conversion may use it: NULL when the
// tag is absent, did not decode, or is a table whose shape does not fit the
// profile (such a table is treated as one that did not decode). A tag of
// another type is returned as it is, for the caller to refuse.
const void *loadTable(ICCProfile *profile, uint32_t sig)
{
    const void *form = loadForm(profile, sig, NULL);
    if (form != NULL && isTableType(formSig(form)) &&
        !icc_LutFitsProfile(form, profile->header, sig))
        return NULL;
    return form;
}

bool isCurve(const void *form)
{
    return form != NULL && (formSig(form) == ICC_TYPE_CURV || formSig(form) == ICC_TYPE_PARA);
}

bool tablePathSpace(uint32_t space)
{
    if (space == kSigCMYK || space == kSigRGB || space == kSigLab || space == kSigXYZ)
        return true;
    if ((space & 0x00FFFFFFu) == ICC_SIG(0, 'C', 'L', 'R')) {
        char n = (char)(space >> 24);
        return n >= '3' && n <= '8';
    }
    return false;
}

// 1 when some tag's stored data begins with the type signature 'TRVN'.
int hasTRVNTag(ICCProfile *profile)
{
    uint32_t count = profile->tagList != NULL ? profile->tagList->count : 0;
    for (uint32_t i = 0; i < count; i++) {
        const ICCTagEntry &entry = profile->tagList->entry[i];
        if (entry.size < 4)
            continue;
        uint8_t head[4];
        bool have = false;
        if (entry.offset != 0 && (uint64_t)entry.offset + 4 <= profile->sourceSize) {
            if (profile->image != NULL) {
                memcpy(head, profile->image + entry.offset, 4);
                have = true;
            } else if (profile->file != NULL && file_Seek(profile->file, entry.offset, 0) == 0) {
                have = file_Read(profile->file, head, 4) == 4;
            }
            if (have && icc_ReadSignature(head) == kSigTRVN)
                return 1;
        } else if (profile->tagData[i] != NULL && profile->tagDataSize[i] >= 4) {
            if (formSig(profile->tagData[i]) == kSigTRVN)
                return 1;
        }
    }
    return 0;
}

// --- Private copies of rewritten tables --------------------------------------
//
// A rewritten PCS-to-device table must outlive the call that made it, as long
// as the profile it came from, but it must not become part of that profile.
// The copies are kept here for the rest of the process, one per distinct
// source table and rewrite setting; the key is the table's own bytes, so a
// later profile with the same table gets the same copy and a table whose
// profile was closed can never be mistaken for another one.

struct RewrittenTable {
    std::vector<uint8_t> key; // settings byte + the source table's bytes
    ICCLut16Type *table;      // the rewritten table (never freed)
};

struct RewriteStore {
    std::mutex lock;
    std::vector<RewrittenTable> tables;
};

RewriteStore &rewriteStore()
{
    // Deliberately never destroyed: the tables may be borrowed until exit.
    static RewriteStore *store = new RewriteStore;
    return *store;
}

// The key: the settings byte, the clipped-node mask (it depends on the
// profile's other tables) and the source table's bytes.
std::vector<uint8_t> rewriteKey(const void *form, uint32_t size, int abScale, int compressWhite,
                                const std::vector<uint8_t> &clippedNodes)
{
    std::vector<uint8_t> key((size_t)size + 1 + clippedNodes.size());
    key[0] = (uint8_t)((abScale ? 1 : 0) | (compressWhite ? 2 : 0));
    if (!clippedNodes.empty())
        memcpy(key.data() + 1, clippedNodes.data(), clippedNodes.size());
    memcpy(key.data() + 1 + clippedNodes.size(), form, size);
    return key;
}

const ICCLut16Type *findRewritten(const std::vector<uint8_t> &key)
{
    RewriteStore &store = rewriteStore();
    std::lock_guard<std::mutex> guard(store.lock);
    for (const RewrittenTable &entry : store.tables)
        if (entry.key == key)
            return entry.table;
    return NULL;
}

// Keeps `table` (taken over) under `key` and returns the kept copy: the one
// stored earlier by another thread when there is one.
const ICCLut16Type *keepRewritten(std::vector<uint8_t> &&key, ICCLut16Type *table)
{
    RewriteStore &store = rewriteStore();
    std::lock_guard<std::mutex> guard(store.lock);
    for (const RewrittenTable &entry : store.tables)
        if (entry.key == key) {
            free(table);
            return entry.table;
        }
    try {
        store.tables.push_back(RewrittenTable{std::move(key), table});
    } catch (...) {
        free(table);
        return NULL;
    }
    return table;
}

// --- Which grid nodes are clipped --------------------------------------------
//
// The extrapolation is meant for tables whose 0 (and full) values are clips:
// this engine's profile builder inverts its printer model channel by channel
// and stops an ink that would have to go below nothing (or above full) at 0
// (or 65535), so the trend of the neighbours says where the colour lies.
// Tables made by other tools hold zeros of other kinds: genuine zeros inside
// the gamut (no cyan in light yellows), and, outside it, device values that
// print the nearest printable colour (gamut clipping in colour space).
// Extrapolated, both take ink away from colours the device prints, up to
// 13 dE76 in measurements on Argyll profiles.
//
// The rule, kept conservative: a 0 or 65535 grid value is a clip only
//  1. in a table of a profile made by this engine (creator 'KVT ' in the
//     header): nothing of another maker is rewritten, and
//  2. at a node whose colour the profile cannot print: its own device-to-PCS
//     table of the same intent, fed the node's device values, prints a
//     colour more than ICC_CLIP_JUDGE_DE (dE76) away from the node's colour.
//     A node whose colour is printed (within the tables' own error) holds
//     genuine values. Nodes that no PCS value reaches (input tables that
//     stop short of them) count as clipped.
// When the nodes cannot be judged (no usable device-to-PCS table, input
// tables or a matrix that cannot be inverted) nothing counts as clipped and
// the table is used as it is.

const uint32_t kEngineCreator = ICC_SIG('K', 'V', 'T', ' ');

// The profile of the header was made by this engine.
bool madeByThisEngine(const ICCHeader *header)
{
    return header != NULL && header->creator == kEngineCreator;
}

// Lab16 to float Lab.
void lab16ToFloat(const uint16_t v[3], double lab[3])
{
    lab[0] = v[0] / 652.8;
    lab[1] = v[1] / 256.0 - 128.0;
    lab[2] = v[2] / 256.0 - 128.0;
}

// The input value (0..65535) that a lut16 input table maps to `target`,
// linearly between its entries; the first crossing counts. -1 when the
// table never reaches the target.
double invertInputTable(const uint16_t *table, unsigned entries, double target)
{
    if (entries < 2)
        return -1.0;
    for (unsigned e = 0; e + 1 < entries; e++) {
        const double a = table[e], b = table[e + 1];
        const bool inside = (a <= target && target <= b) || (b <= target && target <= a);
        if (!inside)
            continue;
        const double f = a == b ? 0.0 : (target - a) / (b - a);
        return (e + f) * 65535.0 / (entries - 1);
    }
    return -1.0;
}

// Output value (0..65535) of a lut16 output table at a grid value.
uint16_t outputTableAt(const uint16_t *table, unsigned entries, uint16_t v)
{
    if (entries < 2)
        return v;
    const double x = v * (double)(entries - 1) / 65535.0;
    const unsigned i = (unsigned)x;
    if (i + 1 >= entries)
        return table[entries - 1];
    const double f = x - i;
    return (uint16_t)(table[i] + (table[i + 1] - (double)table[i]) * f + 0.5);
}

// The clipped-node mask of a PCS-to-device lut16 with three inputs of the
// profile, for the table number (0..2) it was chosen as. Empty when the
// nodes cannot be judged.
std::vector<uint8_t> clippedNodes(ICCProfile *profile, int table, const ICCLut16Type *lut)
{
    std::vector<uint8_t> mask;
    const ICCHeader *header = profile->header;
    if (!madeByThisEngine(header))
        return mask;
    const unsigned g = lut->gridPoints, m = lut->outputs, inEntries = lut->inputEntries,
                   outEntries = lut->outputEntries;
    if (lut->inputs != 3 || g < 2 || m < 1 || m > 16)
        return mask;
    ICCProfileConversion forward;
    memset(&forward, 0, sizeof forward);
    int intent = table;
    if (icc_fillProfileConversion(profile, &intent, 1, 0, &forward) != 0 ||
        (forward.lut8 == NULL && forward.lut16 == NULL && forward.lutAToB == NULL))
        return mask;
    const bool lab = header->pcs == kSigLab;

    // The PCS value (16-bit, the table's encoding) of each grid position
    // along each axis, through the inverse input tables; -1 where none.
    std::vector<double> axis((size_t)3 * g);
    for (unsigned a = 0; a < 3; a++)
        for (unsigned i = 0; i < g; i++)
            axis[(size_t)a * g + i] = invertInputTable(lut->tables + (size_t)a * inEntries,
                                                       inEntries, i * 65535.0 / (g - 1));
    // An XYZ table's matrix comes before its input tables.
    float inverse[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (!lab) {
        for (int k = 0; k < 9; k++)
            inverse[k] = icc_S15Fixed16ToFloat(lut->matrix[k]);
        if (icc_InvertMatrix3x3(inverse) != 0)
            return mask;
    }

    const uint16_t *grid = lut->tables + (size_t)3 * inEntries;
    const uint16_t *outTables = grid + (size_t)g * g * g * m;
    static const uint16_t d50[3] = {ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16};
    try {
        mask.assign((size_t)g * g * g, 1);
    } catch (...) {
        mask.clear();
        return mask;
    }
    for (unsigned i = 0; i < g; i++)
        for (unsigned j = 0; j < g; j++)
            for (unsigned k = 0; k < g; k++) {
                const size_t node = ((size_t)i * g + j) * g + k;
                const double at[3] = {axis[i], axis[(size_t)g + j], axis[(size_t)2 * g + k]};
                if (at[0] < 0 || at[1] < 0 || at[2] < 0)
                    continue; // not reached: counts as clipped
                uint16_t pcs[3];
                if (lab) {
                    for (int c = 0; c < 3; c++)
                        pcs[c] = (uint16_t)(at[c] + 0.5);
                } else {
                    uint16_t xyz[3];
                    for (int r = 0; r < 3; r++) {
                        double v = inverse[3 * r] * at[0] + inverse[3 * r + 1] * at[1] +
                                   inverse[3 * r + 2] * at[2];
                        xyz[r] = (uint16_t)(v < 0 ? 0 : v > 65535 ? 65535 : v + 0.5);
                    }
                    icc_XYZ16ToLab16(xyz, d50, pcs);
                }
                uint16_t device[16] = {0};
                for (unsigned c = 0; c < m; c++)
                    device[c] = outputTableAt(outTables + (size_t)c * outEntries, outEntries,
                                              grid[node * m + c]);
                uint16_t printed[3];
                if (!icc_evalDeviceToLab16(&forward, header->colorSpace, (int)m, device, printed, 1))
                    return std::vector<uint8_t>();
                double want[3], got[3];
                lab16ToFloat(pcs, want);
                lab16ToFloat(printed, got);
                const double dL = want[0] - got[0], da = want[1] - got[1], db = want[2] - got[2];
                mask[node] = sqrt(dL * dL + da * da + db * db) > ICC_CLIP_JUDGE_DE ? 1 : 0;
            }
    return mask;
}

// The extrapolating rewrite of a chosen PCS-to-device lut8 or lut16 (table
// number 0..2). On success *lut16 becomes the private rewritten copy and
// *lut8 NULL; when nothing is clipped, or on any failure, both stay as they
// were.
void rewriteClippedTable(ICCProfile *profile, int tableNumber, uint32_t options,
                         const ICCLut8Type **lut8, const ICCLut16Type **lut16)
{
    const void *source = *lut8 != NULL ? (const void *)*lut8 : (const void *)*lut16;
    uint32_t sourceSize = icc_GetSize_LutType(source);
    if (sourceSize == 0)
        return;
    int compressWhite = (options & ICC_CONV_EXTRAPOLATE_WHITE) ? 0 : 1;
    int abScale = *lut8 != NULL ? hasTRVNTag(profile) : 0;
    ICCLut16Type *converted = NULL;
    const ICCLut16Type *table = *lut16;
    uint32_t size = 0;
    if (*lut8 != NULL) {
        if (icc_ConvertLut8ToLut16(2, *lut8, abScale, &converted, &size) != 0) {
            icc_LogPrint(3, "ICC_GetProfileConversion: Failed to convert lut8Type to "
                            "lut16Type.\n");
            return;
        }
        table = converted;
    }
    std::vector<uint8_t> key;
    std::vector<uint8_t> clipped;
    try {
        clipped = clippedNodes(profile, tableNumber, table);
        key = rewriteKey(source, sourceSize, abScale, compressWhite, clipped);
    } catch (...) {
        free(converted);
        return;
    }
    if (clipped.empty()) {
        // Nothing can be judged: no node counts as clipped.
        free(converted);
        return;
    }
    const ICCLut16Type *kept = findRewritten(key);
    if (kept == NULL) {
        ICCLut16Type *rewritten = NULL;
        int rc = icc_ExtrapolateClippedNodes(table, clipped.data(), &rewritten, &size, compressWhite);
        if (rc != 0 || rewritten == NULL) {
            free(converted);
            return;
        }
        kept = keepRewritten(std::move(key), rewritten);
    }
    free(converted);
    if (kept == NULL)
        return;
    *lut16 = kept;
    *lut8 = NULL;
}

// Multiplies with overflow check; false when the product passes `limit`.
bool mulLimited(uint64_t a, uint64_t b, uint64_t limit, uint64_t *out)
{
    if (a != 0 && b > limit / a)
        return false;
    *out = a * b;
    return *out <= limit;
}

// Grid values of a table: outputs x grid^inputs, false when too many.
bool gridValueCount(unsigned inputs, unsigned outputs, unsigned grid, uint64_t *count)
{
    uint64_t nodes = 1;
    for (unsigned a = 0; a < inputs; a++)
        if (!mulLimited(nodes, grid, kMaxTableBytes, &nodes))
            return false;
    return mulLimited(nodes, outputs, kMaxTableBytes, count);
}

} // namespace

// --- ICC_GetProfileConversion ----------------------------------------------

namespace {

// The matrix/TRC path: the normalised colorant matrix with the adaptation
// of its white to D50.
int matrixPath(ICCProfile *profile, int *intent, int toPCS, int *isMatrixTRC, float matrix[9],
               const void *trc[3])
{
    const ICCHeader *header = profile->header;
    const void *colorants[3] = {NULL, NULL, NULL};
    bool ok = header->pcs == kSigXYZ && header->colorSpace == kSigRGB;
    static const uint32_t xyzSigs[3] = {ICC_SIG('r', 'X', 'Y', 'Z'), ICC_SIG('g', 'X', 'Y', 'Z'),
                                        ICC_SIG('b', 'X', 'Y', 'Z')};
    static const uint32_t trcSigs[3] = {ICC_SIG('r', 'T', 'R', 'C'), ICC_SIG('g', 'T', 'R', 'C'),
                                        ICC_SIG('b', 'T', 'R', 'C')};
    for (int c = 0; ok && c < 3; c++) {
        uint32_t size = 0;
        colorants[c] = loadForm(profile, xyzSigs[c], &size);
        ok = colorants[c] != NULL && formSig(colorants[c]) == ICC_TYPE_XYZ && size >= 20;
    }
    for (int c = 0; ok && c < 3; c++) {
        const void *curve = loadForm(profile, trcSigs[c], NULL);
        ok = isCurve(curve);
        if (ok && trc != NULL)
            trc[c] = curve;
    }
    if (!ok) {
        icc_LogPrint(1, "ICC_GetProfileConversion: Found invalid color space.\n");
        return -1;
    }

    *intent = 0;
    float m[9];
    for (int c = 0; c < 3; c++) {
        const int32_t *xyz = ((const ICCXYZType *)colorants[c])->xyz;
        for (int row = 0; row < 3; row++)
            m[row * 3 + c] = icc_S15Fixed16ToFloat(xyz[row]);
    }
    float sumY = m[3] + m[4] + m[5];
    if (sumY == 0.0f) {
        icc_LogPrint(1, "ICC_GetProfileConversion: Found invalid white point.\n");
        return -1;
    }
    for (float &v : m)
        v /= sumY;
    float white[3] = {m[0] + m[1] + m[2], m[3] + m[4] + m[5], m[6] + m[7] + m[8]};
    static const float d50[3] = {ICC_D50_X, ICC_D50_Y, ICC_D50_Z};
    float adapt[9];
    float out[9];
    int result = 0;
    if (toPCS) {
        if (icc_GetAdaptationMatrix(0, white, d50, adapt) != 0)
            return -1;
        icc_MultiplyMatrix3x3(out, adapt, m);
    } else {
        if (icc_InvertMatrix3x3(m) != 0)
            result = -1;
        if (icc_GetAdaptationMatrix(0, d50, white, adapt) != 0)
            return -1;
        icc_MultiplyMatrix3x3(out, m, adapt);
    }
    if (matrix != NULL)
        memcpy(matrix, out, sizeof out);
    *isMatrixTRC = 1;
    return result;
}

} // namespace

int ICC_GetProfileConversion(ICCProfile *profile, int *intent, int toPCS, uint32_t options,
                             int *isMatrixTRC, float matrix[9], const void *trc[3],
                             int *pcsIsLab, const ICCLut8Type **lut8,
                             const ICCLut16Type **lut16, const ICCLutABType **lutAToB,
                             const ICCLutABType **lutBToA)
{
    if (profile == NULL || intent == NULL || isMatrixTRC == NULL || profile->header == NULL)
        return -1;
    // Outputs not asked for land here.
    const ICCLut8Type *lut8Slot = NULL;
    const ICCLut16Type *lut16Slot = NULL;
    const ICCLutABType *aToBSlot = NULL, *bToASlot = NULL;
    int labSlot = 0;
    if (lut8 == NULL)
        lut8 = &lut8Slot;
    if (lut16 == NULL)
        lut16 = &lut16Slot;
    if (lutAToB == NULL)
        lutAToB = &aToBSlot;
    if (lutBToA == NULL)
        lutBToA = &bToASlot;
    if (pcsIsLab == NULL)
        pcsIsLab = &labSlot;
    *isMatrixTRC = 0;
    *lut8 = NULL;
    *lut16 = NULL;
    *lutAToB = NULL;
    *lutBToA = NULL;
    *pcsIsLab = 0;

    const ICCHeader *header = profile->header;
    uint32_t cls = header->deviceClass;
    bool profilePath = (cls == kSigScnr || cls == kSigMntr || cls == kSigPrtr || cls == kSigSpac) &&
                       (header->pcs == kSigXYZ || header->pcs == kSigLab);

    if (!profilePath) {
        if (cls != kSigLink || !toPCS)
            return -1;
        // Device link: its one table, its own intent.
        const void *form = loadTable(profile, kAToB[0]);
        if (form == NULL)
            return -1;
        switch (formSig(form)) {
        case ICC_TYPE_LUT8:
            *lut8 = (const ICCLut8Type *)form;
            break;
        case ICC_TYPE_LUT16:
            *lut16 = (const ICCLut16Type *)form;
            break;
        case ICC_TYPE_MAB:
            *lutAToB = (const ICCLutABType *)form;
            break;
        default:
            return -1;
        }
        *intent = (int)header->renderingIntent;
        *pcsIsLab = header->pcs == kSigLab;
        return 0;
    }

    if (tablePathSpace(header->colorSpace)) {
        int table = *intent == 0 ? 0 : (*intent == 1 || *intent == 3) ? 1 : 2;
        const uint32_t *sigs = toPCS ? kAToB : kBToA;
        const void *form = loadTable(profile, sigs[table]);
        if (form == NULL && table != 0) {
            table = 0;
            form = loadTable(profile, sigs[0]);
        }
        if (form != NULL) {
            if (table == 0)
                *intent = 0;
            *pcsIsLab = header->pcs == kSigLab;
            switch (formSig(form)) {
            case ICC_TYPE_LUT8:
                *lut8 = (const ICCLut8Type *)form;
                break;
            case ICC_TYPE_LUT16:
                *lut16 = (const ICCLut16Type *)form;
                break;
            case ICC_TYPE_MAB:
                *lutAToB = (const ICCLutABType *)form;
                break;
            case ICC_TYPE_MBA:
                *lutBToA = (const ICCLutABType *)form;
                break;
            default:
                *pcsIsLab = 0;
                return -1;
            }
            if (!toPCS && (*lut8 != NULL || *lut16 != NULL) && (options & ICC_CONV_EXTRAPOLATE))
                rewriteClippedTable(profile, table, options, lut8, lut16);
            return 0;
        }
    }
    return matrixPath(profile, intent, toPCS, isMatrixTRC, matrix, trc);
}

int icc_fillProfileConversion(ICCProfile *profile, int *intent, int toPCS, uint32_t options,
                              ICCProfileConversion *record)
{
    if (profile == NULL || intent == NULL || record == NULL)
        return -1;
    int isMatrixTRC = 0, pcsIsLab = 0;
    float matrix[9] = {0};
    const void *trc[3] = {NULL, NULL, NULL};
    const ICCLut8Type *lut8 = NULL;
    const ICCLut16Type *lut16 = NULL;
    const ICCLutABType *aToB = NULL, *bToA = NULL;
    const void *grayTRC = NULL;
    int rc = ICC_GetProfileConversion(profile, intent, toPCS, options, &isMatrixTRC, matrix, trc,
                                      &pcsIsLab, &lut8, &lut16, &aToB, &bToA);
    if (rc != 0) {
        if (profile->header == NULL || profile->header->colorSpace != kSigGray)
            return -1;
        grayTRC = loadForm(profile, ICC_SIG('k', 'T', 'R', 'C'), NULL);
        if (!isCurve(grayTRC))
            return -1;
        isMatrixTRC = 0;
        pcsIsLab = 0;
        memset(matrix, 0, sizeof matrix);
        trc[0] = trc[1] = trc[2] = NULL;
        lut8 = NULL;
        lut16 = NULL;
        aToB = bToA = NULL;
    }
    record->toPCS = toPCS ? 1 : 0;
    record->pcsIsLab = pcsIsLab;
    record->intent = *intent;
    record->lut8 = lut8;
    record->lut16 = lut16;
    record->lutAToB = aToB;
    record->lutBToA = bToA;
    record->grayTRC = grayTRC;
    record->isMatrixTRC = isMatrixTRC;
    memcpy(record->matrix, matrix, sizeof matrix);
    for (int c = 0; c < 3; c++)
        record->trc[c] = trc[c];
    record->options = options;
    record->channels = icc_GetProfileNumChannels(profile);
    record->isDeviceLink = profile->header->deviceClass == kSigLink;
    record->version = profile->header->version;
    record->xyzReading = icc_GetLut16XYZReading(profile);
    record->valid = 1;
    return 0;
}

int icc_GetLut16XYZReading(const ICCProfile *profile)
{
    if (profile == NULL || profile->header == NULL || madeByThisEngine(profile->header))
        return ICC_LUT16_XYZ_LAB_CORNERS;
    return ICC_LUT16_XYZ_GRID;
}

bool icc_evalDeviceToLab16(const ICCProfileConversion *conv, uint32_t space, int n,
                           const uint16_t *in, uint16_t out[3], int useInputTables)
{
    uint16_t work[16];
    memcpy(work, in, sizeof work);
    if (conv->lut8 != NULL) {
        if (n == 3)
            icc_EvalLut8_3to3(conv->lut8, work, out, conv->pcsIsLab, useInputTables);
        else if (n == 4)
            icc_EvalLut8_4to3(conv->lut8, work, out, conv->pcsIsLab, useInputTables);
        else
            icc_EvalLut8_Nto3(conv->lut8, work, out, n, conv->pcsIsLab, useInputTables);
        return true;
    }
    if (conv->lut16 != NULL) {
        if (n == 3 || n == 4)
            icc_EvalLut16DeviceToPCSReading(conv->lut16, work, out, space, conv->pcsIsLab,
                                            useInputTables, conv->xyzReading);
        else
            icc_EvalLut16DeviceToPCSByCountReading(conv->lut16, work, out, n, conv->pcsIsLab,
                                                   useInputTables, conv->xyzReading);
        return true;
    }
    if (conv->lutAToB != NULL) {
        icc_EvalLutABToLab16(conv->lutAToB, work, out, n, conv->pcsIsLab, useInputTables);
        return true;
    }
    return false;
}

// --- icc_ConvertLut8ToLut16 --------------------------------------------------

int icc_ConvertLut8ToLut16(int mode, const ICCLut8Type *lut8, int abScale,
                           ICCLut16Type **lut16Out, uint32_t *sizeOut)
{
    if (lut8 == NULL || lut16Out == NULL || *lut16Out != NULL || sizeOut == NULL ||
        lut8->sig != ICC_TYPE_LUT8 || mode < 0 || mode > 2)
        return -1;
    unsigned n = lut8->inputs, m = lut8->outputs, g = lut8->gridPoints;
    uint64_t gridValues;
    if (!gridValueCount(n, m, g, &gridValues))
        return -1;
    unsigned inEntries = mode == 2 ? 258 : 256;
    uint64_t entries = (uint64_t)n * inEntries + gridValues + (uint64_t)m * 256;
    uint64_t bytes = 52 + 2 * entries;
    if (bytes > kMaxTableBytes)
        return -1;
    *sizeOut = (uint32_t)bytes;
    ICCLut16Type *out = (ICCLut16Type *)calloc(1, (size_t)bytes);
    if (out == NULL)
        return -5;
    out->sig = ICC_TYPE_LUT16;
    out->inputs = lut8->inputs;
    out->outputs = lut8->outputs;
    out->gridPoints = lut8->gridPoints;
    memcpy(out->matrix, lut8->matrix, sizeof out->matrix);
    out->inputEntries = (uint16_t)inEntries;
    out->outputEntries = 256;

    const uint8_t *src = lut8->tables;
    uint16_t *dst = out->tables;
    for (unsigned i = 0; i < n; i++, src += 256, dst += inEntries) {
        const uint8_t *q = src;
        if (mode != 2) {
            for (int j = 0; j < 256; j++)
                dst[j] = (uint16_t)(q[j] * 257);
            continue;
        }
        for (int j = 0; j < 258; j++) {
            int p, d;
            if (i == 0 || !abScale) {
                if (j >= 256) {
                    dst[j] = (uint16_t)(q[255] * 257);
                    continue;
                }
                p = 255 * j / 256;
                d = 256 * j - 257 * p;
            } else {
                p = (255 * j - 255 * j / 256) / 256;
                d = 255 * j - 257 * p;
            }
            unsigned value = q[p] * 257u;
            if (d != 0 && p < 255)
                value = q[p] * (unsigned)(257 - d) + q[p + 1] * (unsigned)d;
            dst[j] = (uint16_t)(value > 65535 ? 65535 : value);
        }
    }
    for (uint64_t k = 0; k < gridValues; k++)
        dst[k] = (uint16_t)(src[k] * 257);
    src += gridValues;
    dst += gridValues;
    unsigned outScale = mode == 1 ? 256 : 257;
    for (unsigned k = 0; k < m * 256u; k++)
        dst[k] = (uint16_t)(src[k] * outScale);
    *lut16Out = out;
    return 0;
}

// --- icc_ExtrapolateClippedLut16 ---------------------------------------------

namespace {

unsigned gcd(unsigned a, unsigned b)
{
    while (b != 0) {
        unsigned t = a % b;
        a = b;
        b = t;
    }
    return a;
}

} // namespace

int icc_ExtrapolateClippedLut16(const ICCLut16Type *lut16, ICCLut16Type **out,
                                uint32_t *sizeOut, int compressWhite)
{
    return icc_ExtrapolateClippedNodes(lut16, NULL, out, sizeOut, compressWhite);
}

int icc_ExtrapolateClippedNodes(const ICCLut16Type *lut16, const uint8_t *clippedNodes,
                                ICCLut16Type **out, uint32_t *sizeOut, int compressWhite)
{
    if (lut16 == NULL || out == NULL || sizeOut == NULL || lut16->sig != ICC_TYPE_LUT16 ||
        lut16->inputs > 4)
        return -1;
    const unsigned n = lut16->inputs, m = lut16->outputs, g = lut16->gridPoints;
    const unsigned inEntries = lut16->inputEntries, outEntries = lut16->outputEntries;
    uint64_t gridValues;
    if (!gridValueCount(n, m, g, &gridValues))
        return -1;
    const uint64_t inputValues = (uint64_t)n * inEntries;
    const uint16_t *grid = lut16->tables + inputValues;
    const uint16_t *oldOut = grid + gridValues;
    // A 0 or 65535 of node k / m can be a clip only when the node is marked.
    auto mayClip = [&](uint64_t k) { return clippedNodes == NULL || clippedNodes[k / m] != 0; };

    // 1. Nothing clipped: nothing to do.
    bool clipped = false;
    for (uint64_t k = 0; k < gridValues && !clipped; k++)
        clipped = (grid[k] == 0 || grid[k] == 65535) && mayClip(k);
    if (!clipped) {
        uint64_t own = 52 + 2 * (inputValues + gridValues + (uint64_t)m * outEntries);
        if (own > kMaxTableBytes)
            return -1;
        *sizeOut = (uint32_t)own;
        return 0;
    }
    // Output tables of fewer than two entries cannot be stretched.
    if (outEntries < 2)
        return -1;

    // 2. Length of the new output tables.
    const unsigned k = outEntries - 1;
    bool identity = true;
    for (unsigned c = 0; c < m && identity; c++)
        for (unsigned j = 0; j <= k && identity; j++) {
            int expected = (int)((uint64_t)j * 65535 / k);
            identity = abs((int)oldOut[(size_t)c * outEntries + j] - expected) <= 8;
        }
    unsigned u = 6;
    if (!identity) {
        unsigned r = k / gcd(k, 3);
        u = 5 * r + 1;
        if (u > 4096)
            u = 4096;
    }

    // 3. The new table and the mask of real grid values.
    uint64_t bytes = 52 + 2 * (inputValues + gridValues + (uint64_t)u * m);
    if (bytes > kMaxTableBytes)
        return -1;
    *sizeOut = (uint32_t)bytes;
    ICCLut16Type *table = (ICCLut16Type *)calloc(1, (size_t)bytes);
    uint8_t *real = (uint8_t *)malloc(gridValues > 0 ? (size_t)gridValues : 1);
    if (table == NULL || real == NULL) {
        free(table);
        free(real);
        return -5;
    }
    memcpy(table, lut16, 52);
    table->outputEntries = (uint16_t)u;
    memcpy(table->tables, lut16->tables, (size_t)inputValues * 2);
    uint16_t *newGrid = table->tables + inputValues;

    // 4. Compress the real values into the middle three fifths. Clipped
    // values keep 0 or 65535, which no real value has any more.
    for (uint64_t i = 0; i < gridValues; i++) {
        unsigned v = grid[i];
        if ((v != 0 && !(v == 65535 && !compressWhite)) || !mayClip(i))
            v = 3 * v / 5 + 13107;
        newGrid[i] = (uint16_t)v;
        real[i] = v >= 13107 && v <= 52428;
    }

    // 5. Extrapolate every clipped node from pairs of real neighbours. The
    // directions are the steps in {-1, 0, +1} per axis whose first non-zero
    // component from the fastest axis is +1; each is tried both ways.
    int64_t axisStride[4];
    {
        int64_t s = 1;
        for (int a = (int)n - 1; a >= 0; a--) {
            axisStride[a] = s;
            s *= g;
        }
    }
    struct Direction {
        int step[4];
    };
    std::vector<Direction> directions;
    int total = 1;
    for (unsigned a = 0; a < n; a++)
        total *= 3;
    for (int code = 0; code < total; code++) {
        Direction d{{0, 0, 0, 0}};
        int c = code;
        for (unsigned a = 0; a < n; a++) {
            d.step[a] = c % 3 - 1;
            c /= 3;
        }
        int first = 0;
        for (int a = (int)n - 1; a >= 0 && first == 0; a--)
            first = d.step[a];
        if (first == 1)
            directions.push_back(d);
    }

    const uint64_t nodes = m != 0 ? gridValues / m : 0;
    for (unsigned c = 0; c < m; c++) {
        for (uint64_t node = 0; node < nodes; node++) {
            uint64_t at = node * m + c;
            unsigned v = newGrid[at];
            bool low = v == 0;
            bool high = v == 65535 && !compressWhite;
            if (!low && !high)
                continue;
            int coord[4] = {0, 0, 0, 0};
            {
                uint64_t rest = node;
                for (int a = (int)n - 1; a >= 0; a--) {
                    coord[a] = (int)(rest % g);
                    rest /= g;
                }
            }
            bool have = false;
            int64_t best = low ? 13107 : 52428;
            for (const Direction &d : directions) {
                for (int sign = 1; sign >= -1; sign -= 2) {
                    bool inside = true;
                    int64_t offset = 0;
                    for (unsigned a = 0; a < n && inside; a++) {
                        int far = coord[a] + 2 * sign * d.step[a];
                        inside = far >= 0 && far < (int)g;
                        offset += sign * d.step[a] * axisStride[a];
                    }
                    if (!inside)
                        continue;
                    uint64_t nearAt = (uint64_t)((int64_t)node + offset) * m + c;
                    uint64_t farAt = (uint64_t)((int64_t)node + 2 * offset) * m + c;
                    if (!real[nearAt])
                        continue;
                    int64_t nearV = newGrid[nearAt], farV = newGrid[farAt];
                    int64_t estimate = nearV + (int64_t)trunc((double)(nearV - farV) + 0.5);
                    if (!have) {
                        have = true;
                        best = low ? 13107 : 52428;
                    }
                    if (low) {
                        if (estimate <= 0)
                            best = 1;
                        else if (estimate < best)
                            best = estimate;
                    } else {
                        if (estimate >= 65535)
                            best = 65534;
                        else if (estimate > best)
                            best = estimate;
                    }
                }
            }
            newGrid[at] = (uint16_t)best;
        }
    }

    // 6. Output tables that undo the compression.
    uint16_t *newOut = newGrid + gridValues;
    for (unsigned c = 0; c < m; c++) {
        uint16_t *dst = newOut + (size_t)c * u;
        const uint16_t *o = oldOut + (size_t)c * outEntries;
        if (identity) {
            static const uint16_t ramp[6] = {0, 0, 21845, 43690, 65535, 65535};
            memcpy(dst, ramp, sizeof ramp);
            continue;
        }
        for (unsigned j = 0; j < u; j++) {
            int64_t x = 65535 * (5 * (int64_t)j - (int64_t)(u - 1)) / (3 * (int64_t)(u - 1));
            x = x < 0 ? 0 : x > 65535 ? 65535 : x;
            int64_t kx = (int64_t)k * x;
            int64_t i = ((kx >> 16) + kx + 1) >> 16;
            if (i > (int64_t)k)
                i = k;
            int64_t f = x - (int64_t)(i * 65535 / k);
            int64_t entry = o[i];
            if (f > 0 && i < (int64_t)k) {
                int64_t t = ((int64_t)o[i + 1] - o[i]) * f * k + 32768;
                entry = o[i] + ((t + (t >> 16)) >> 16);
            }
            dst[j] = (uint16_t)(entry < 0 ? 0 : entry > 65535 ? 65535 : entry);
        }
    }

    free(real);
    *out = table;
    return 0;
}
