// Emulation profiles: a copy of the printing profile whose PCS-to-device
// tables reproduce another printer's rendering.

#include "engine/conversions/emulation.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <vector>

#include "engine/brain/brain.h"
#include "engine/colour/colourenc.h"
#include "engine/colour/curves.h"
#include "engine/colour/lut.h"
#include "engine/colour/luttables.h"
#include "engine/conversions/chain.h"
#include "engine/conversions/profconv.h"
#include "engine/encodings/l10n.h"
#include "engine/icc/iccbuild.h"
#include "engine/icc/icctext.h"
#include "engine/icc/iccwrite.h"

namespace {

const uint32_t kSigPrtr = ICC_SIG('p', 'r', 't', 'r');
const uint32_t kSigCMYK = ICC_SIG('C', 'M', 'Y', 'K');
const uint32_t kSigLab = ICC_SIG('L', 'a', 'b', ' ');
const uint32_t kSigDesc = ICC_SIG('d', 'e', 's', 'c');
const uint32_t kSigCprt = ICC_SIG('c', 'p', 'r', 't');
const uint32_t kSigGamt = ICC_SIG('g', 'a', 'm', 't');
const uint32_t kSigB2A[3] = {ICC_SIG('B', '2', 'A', '0'), ICC_SIG('B', '2', 'A', '1'),
                             ICC_SIG('B', '2', 'A', '2')};
const uint32_t kSigA2B[3] = {ICC_SIG('A', '2', 'B', '0'), ICC_SIG('A', '2', 'B', '1'),
                             ICC_SIG('A', '2', 'B', '2')};
// XYZ is stored here with 32768 standing for 1.0, so these are X 0.9642, Y 1.0 and Z 0.8249. The
// Lab and XYZ conversions in buildTable and icc_convertAToBTablePCS share this white and have to
// keep agreeing on it.
const uint16_t kD50White16[3] = {31595, 32768, 27030};
const char kCodePage[] = "Cp1252";
const char kUtf8Mark[] = "\xEF\xBB\xBF";

// Values other than 0 and 2 fall back to table 1, so intent 3 (absolute colorimetric) uses the
// same table as intent 1 and an out-of-range intent cannot index past the three signatures.
int tableIndex(int intent) { return intent == 0 ? 0 : intent == 2 ? 2 : 1; }

// A lut8 or lut16 table of the profile with the given channel counts.
// Returns 0 with the form and its type, 1 when the tag is absent, -1 when it
// cannot be read or is of another type or shape.
struct LutRef {
    // After loadLut succeeds exactly one of the two pointers is set, and the code tells 8-bit from
    // 16-bit tables by which one it is. Both point into the profile's tagData and are borrowed:
    // never free them, and keep the profile open while they are in use.
    const ICCLut8Type *lut8 = nullptr;
    const ICCLut16Type *lut16 = nullptr;
    // Valid only after a successful loadLut; with both pointers null it would dereference lut8.
    int gridPoints() const { return lut16 ? lut16->gridPoints : lut8->gridPoints; }
};

int loadLut(ICCProfile *profile, uint32_t sig, int inputs, int outputs, LutRef &ref)
{
    // Absence is tested before loading so that a missing tag (1) stays distinct from a damaged one
    // (-1). buildTable passes that 1 on for A's table of the intent.
    if (icc_GetTagSize(profile, sig) == 0)
        return 1;
    int index = ICC_LoadTag(profile, sig);
    if (index < 0 || profile->tagData[index] == nullptr)
        return -1;
    const void *form = profile->tagData[index];
    // A decoded form begins with its type word, which decides which struct the rest may be read
    // as.
    uint32_t type = *(const uint32_t *)form;
    if (type == ICC_TYPE_LUT8) {
        const ICCLut8Type *lut = (const ICCLut8Type *)form;
        // The channel counts must match exactly because callers compute table offsets and buffer
        // sizes from fixed 3 and 4. A grid below 2 has no interval to interpolate in.
        if (lut->inputs != inputs || lut->outputs != outputs || lut->gridPoints < 2)
            return -1;
        ref.lut8 = lut;
        return 0;
    }
    if (type == ICC_TYPE_LUT16) {
        const ICCLut16Type *lut = (const ICCLut16Type *)form;
        if (lut->inputs != inputs || lut->outputs != outputs || lut->gridPoints < 2 ||
            lut->inputEntries < 2 || lut->outputEntries < 2)
            return -1;
        ref.lut16 = lut;
        return 0;
    }
    return -1;
}

// The product is taken in size_t; 3 inputs with 33 points give 35937 nodes, 4 inputs with 17
// points give 83521.
size_t gridNodes(int inputs, int g)
{
    size_t n = 1;
    for (int k = 0; k < inputs; k++)
        n *= (size_t)g;
    return n;
}

// PCS to device with `outputs` outputs, without changing the caller's input.
int evalFromPCS(const LutRef &lut, const uint16_t pcs[3], uint16_t *out, int outputs, int isLab,
                int useOutputTables)
{
    // buildTable hands the same pcs first to the gamut table and then to B's table, so the value
    // has to survive the first evaluation.
    uint16_t in[3] = {pcs[0], pcs[1], pcs[2]};
    if (lut.lut16 != nullptr)
        return icc_EvalLut16_3toN(lut.lut16, in, out, outputs, isLab, useOutputTables);
    return icc_EvalLut8_3toN(lut.lut8, in, out, outputs, isLab, useOutputTables);
}

// Builds the emulation table of one intent. 0 built, 1 when A has no table
// for the intent (B's stays), -1 on failure.
int buildTable(ICCProfile *A, ICCProfile *B, int intent, bool gamutChecked, void **table,
               uint32_t *size)
{
    if (A == nullptr || B == nullptr || table == nullptr || size == nullptr)
        return -1;
    if (A->header == nullptr || B->header == nullptr)
        return -1;
    LutRef aB2A, aA2B, bB2A, bGamt;
    // Only this table follows the intent. The steps after it use table 1 of A and of B, so A's
    // rendering choice is baked into the device values and then carried over colorimetrically.
    int rc = loadLut(A, kSigB2A[tableIndex(intent)], 3, 4, aB2A);
    if (rc != 0)
        return rc;
    // Here an absent tag is a failure like an unreadable one, since no node can be computed
    // without both tables.
    if (loadLut(A, kSigA2B[1], 4, 3, aA2B) != 0 || loadLut(B, kSigB2A[1], 3, 4, bB2A) != 0)
        return -1;
    if (gamutChecked && loadLut(B, kSigGamt, 3, 1, bGamt) != 0)
        return -1;

    const int aIsLab = ICC_GetPCS(A) == kSigLab;
    const int aReading = icc_GetLut16XYZReading(A);
    const int bIsLab = ICC_GetPCS(B) == kSigLab;
    // The new table takes the form of A's table, lut8 or lut16, whatever form B's has, because A's
    // header and input tables are copied into it unchanged.
    const bool eightBit = aB2A.lut8 != nullptr;
    const int g = aB2A.gridPoints();
    const size_t nodes = gridNodes(3, g);

    // A's output tables at 256 entries.
    std::vector<uint16_t> aOut(4 * 256);
    if (eightBit) {
        uint8_t bytes[4 * 256];
        if (icc_GetLut8OutputTables(aB2A.lut8, 4, bytes) != 0)
            return -1;
        // Multiplying by 257 widens 8 bits to the full 16-bit range: 0 stays 0 and 255 becomes
        // 65535.
        for (int k = 0; k < 4 * 256; k++)
            aOut[k] = (uint16_t)(bytes[k] * 257);
    } else if (icc_GetLut16OutputTables(aB2A.lut16, 4, aOut.data(), 256) != 0) {
        return -1;
    }

    // B's output tables in the new table's form.
    int outEntries;
    std::vector<uint16_t> bOut;
    // With both tables 16-bit, B's output curves are copied exactly, keeping their own number of
    // entries. They lie behind B's input tables and its 4-channel grid, hence the offset. In the
    // other cases the curves are brought to 256 entries and to the new table's depth.
    if (bB2A.lut16 != nullptr && !eightBit) {
        outEntries = bB2A.lut16->outputEntries;
        bOut.resize((size_t)4 * outEntries);
        const uint16_t *src = bB2A.lut16->tables + (size_t)3 * bB2A.lut16->inputEntries +
                              4 * gridNodes(3, bB2A.lut16->gridPoints);
        memcpy(bOut.data(), src, bOut.size() * sizeof(uint16_t));
    } else {
        outEntries = 256;
        bOut.resize(4 * 256);
        if (bB2A.lut16 != nullptr) {
            if (icc_GetLut16OutputTables(bB2A.lut16, 4, bOut.data(), 256) != 0)
                return -1;
            // The target is lut8, so the values are cut to 0..255 here; the later cast to uint8_t
            // then loses nothing.
            for (uint16_t &v : bOut)
                v = (uint16_t)(v >> 8);
        } else {
            uint8_t bytes[4 * 256];
            if (icc_GetLut8OutputTables(bB2A.lut8, 4, bytes) != 0)
                return -1;
            for (int k = 0; k < 4 * 256; k++)
                bOut[k] = eightBit ? bytes[k] : (uint16_t)(bytes[k] * 257);
        }
    }

    // The new table: A's header and input tables, room for the CLUT, B's
    // output tables.
    size_t bytes;
    void *form;
    if (eightBit) {
        // The table area holds 3 input curves, 4 values per node and 4 output curves. With 33 grid
        // points that is 768 + 143748 + 1024 = 145540 bytes after the struct.
        bytes = sizeof(ICCLut8Type) + 3 * 256 + 4 * nodes + 4 * 256;
        ICCLut8Type *lut = (ICCLut8Type *)calloc(1, bytes);
        if (lut == nullptr)
            return -1;
        // Copying struct and input curves together carries over A's channel counts, grid size and
        // matrix, so a PCS value reaches the same node position as in A's own table.
        memcpy(lut, aB2A.lut8, sizeof(ICCLut8Type) + 3 * 256);
        for (int k = 0; k < 4 * 256; k++)
            lut->tables[3 * 256 + 4 * nodes + k] = (uint8_t)bOut[k];
        form = lut;
    } else {
        size_t inValues = (size_t)3 * aB2A.lut16->inputEntries;
        bytes = sizeof(ICCLut16Type) +
                sizeof(uint16_t) * (inValues + 4 * nodes + (size_t)4 * outEntries);
        ICCLut16Type *lut = (ICCLut16Type *)calloc(1, bytes);
        if (lut == nullptr)
            return -1;
        memcpy(lut, aB2A.lut16, sizeof(ICCLut16Type) + sizeof(uint16_t) * inValues);
        // The struct copied from A still holds A's output entry count, while the curves placed
        // behind the grid are B's. Readers find the end of the table through this field, so it
        // must match outEntries.
        lut->outputEntries = (uint16_t)outEntries;
        memcpy(lut->tables + inValues + 4 * nodes, bOut.data(), bOut.size() * sizeof(uint16_t));
        form = lut;
    }

    // Old and new table share grid and input curves, so node n means the same PCS colour in both.
    // That colour never has to be worked out: A's stored value at n is enough to start from.
    for (size_t node = 0; node < nodes; node++) {
        // result begins at zero in each round, so a node that the gamut check rejects stores 0 in
        // all four channels.
        uint16_t device[4], lab[3], pcs[3], result[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; k++) {
            uint16_t stored = eightBit
                                  ? (uint16_t)(aB2A.lut8->tables[3 * 256 + 4 * node + k] * 257)
                                  : aB2A.lut16->tables[(size_t)3 * aB2A.lut16->inputEntries +
                                                       4 * node + k];
            // A's output curve is applied to the stored grid value because the device-to-PCS table
            // expects real device amounts, not values from before the curve.
            device[k] = icc_Interp1D16(stored, aOut.data() + 256 * k, 256, 0);
        }
        // The colour leaves this step as 16-bit Lab whatever A's PCS is, so only B's PCS decides
        // whether a further conversion is needed.
        int ok = aA2B.lut16 != nullptr
                     ? icc_EvalLut16ToLab16(aA2B.lut16, device, lab, 4, aIsLab, 1, aReading)
                     : icc_EvalLut8_4to3(aA2B.lut8, device, lab, aIsLab, 1);
        if (ok != 0) {
            free(form);
            return -1;
        }
        if (bIsLab) {
            memcpy(pcs, lab, sizeof pcs);
        } else {
            icc_Lab16ToXYZ16(lab, kD50White16, pcs);
        }
        bool printable = true;
        if (gamutChecked) {
            // A gamut table answers 0 for colours inside the gamut.
            uint16_t flag = 0;
            if (evalFromPCS(bGamt, pcs, &flag, 1, bIsLab, 1) != 0) {
                free(form);
                return -1;
            }
            // The flag is interpolated between gamut grid points, so near the gamut edge it can be
            // small but not zero. Any value above 0 counts as unprintable.
            printable = flag == 0;
        }
        // The last argument leaves B's output curves out. They are already stored in the new table
        // and run when it is used; applying them here too would apply them twice.
        if (printable && evalFromPCS(bB2A, pcs, result, 4, bIsLab, 0) != 0) {
            free(form);
            return -1;
        }
        for (int k = 0; k < 4; k++) {
            // For lut8 the high byte is kept, the reverse of the widening by 257: 65535 becomes
            // 255.
            if (eightBit)
                ((ICCLut8Type *)form)->tables[3 * 256 + 4 * node + k] = (uint8_t)(result[k] >> 8);
            else
                ((ICCLut16Type *)form)->tables[(size_t)3 * aB2A.lut16->inputEntries + 4 * node +
                                               k] = result[k];
        }
    }
    *table = form;
    *size = icc_GetSize_LutType(form);
    return 0;
}

// The stored bytes of a decoded lut16 form.
size_t lut16Bytes(const ICCLut16Type *lut)
{
    // Counts the struct plus input curves, grid and output curves from the form's own fields, so
    // it also fits tables with other than 4 inputs.
    return sizeof(ICCLut16Type) +
           sizeof(uint16_t) * ((size_t)lut->inputs * lut->inputEntries +
                               lut->outputs * gridNodes(lut->inputs, lut->gridPoints) +
                               (size_t)lut->outputs * lut->outputEntries);
}

} // namespace

// Makes a deep copy from the decoded tags, so later tag updates on the copy leave the source's
// data alone. Tags that fail to decode are dropped. Returns NULL for a profile with pdfLab set or
// without header or tag list; the caller closes the result with ICC_Close.
ICCProfile *icc_copyProfileForEmulation(ICCProfile *profile)
{
    if (profile == nullptr || profile->header == nullptr || profile->pdfLab != nullptr ||
        profile->tagList == nullptr)
        return nullptr;

    // Entries whose data decodes; a repeated signature is copied once.
    uint32_t count = profile->tagList->count;
    std::vector<uint32_t> keep;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t sig = profile->tagList->entry[i].sig;
        int index = ICC_LoadTag(profile, sig);
        // ICC_LoadTag looks up by signature, so for a repeated signature the index it returns
        // differs from i at all but one of the entries.
        if (index == (int)i && profile->tagData[i] != nullptr && profile->tagDataSize[i] > 0)
            keep.push_back(i);
    }

    ICCProfile *copy = (ICCProfile *)calloc(1, sizeof(ICCProfile));
    if (copy == nullptr)
        return nullptr;
    if (icc_AllocateHeaderBlock(copy, (uint32_t)keep.size()) != 0) {
        ICC_Close(&copy);
        return nullptr;
    }
    *copy->header = *profile->header;
    for (uint32_t j = 0; j < keep.size(); j++) {
        uint32_t i = keep[j];
        const ICCTagEntry &entry = profile->tagList->entry[i];
        copy->tagList->entry[j].sig = entry.sig;
        // File positions of the source mean nothing for the copy.
        copy->tagList->entry[j].offset = 0;
        copy->tagList->entry[j].size = entry.size;
        void *data = malloc(profile->tagDataSize[i]);
        if (data == nullptr) {
            ICC_Close(&copy);
            return nullptr;
        }
        memcpy(data, profile->tagData[i], profile->tagDataSize[i]);
        copy->tagData[j] = data;
        copy->tagDataSize[j] = profile->tagDataSize[i];
    }
    // Computed only once all tags are attached, since it depends on them.
    copy->header->size = icc_GetPackedSize(copy);
    return copy;
}

// Answers NULL when the 'desc' tag is missing or is of another type than ICC_TYPE_DESC. The text
// returned belongs to the caller, who frees it.
char *icc_getProfileDescriptionText(ICCProfile *profile, const char *encoding)
{
    if (profile == nullptr || profile->pdfLab != nullptr || profile->header == nullptr)
        return nullptr;
    if (!ICC_TagExists(profile, kSigDesc, ICC_TYPE_DESC))
        return nullptr;
    return icc_GetDescText(profile, kSigDesc, encoding);
}

int icc_buildEmulationTable(uint32_t *size, int intent, ICCProfile *A, ICCProfile *B,
                            void **table)
{
    // Both public builders fold the "no table for this intent" answer into -1.
    // ICC_CreateEmulationProfile calls buildTable directly because it has to tell the two apart.
    return buildTable(A, B, intent, false, table, size) == 0 ? 0 : -1;
}

int icc_buildGamutCheckedEmulationTable(void **table, uint32_t *size, ICCProfile *A,
                                        ICCProfile *B, int intent)
{
    return buildTable(A, B, intent, true, table, size) == 0 ? 0 : -1;
}

// Rewrites B's device-to-PCS table of the intent so that it yields A's kind of PCS. A supplies
// nothing but its PCS; its tables are not read. Equal PCS, a missing table or one without 3
// outputs gives -1. On success the table is the caller's to free.
int icc_convertAToBTablePCS(ICCLut16Type **table, int intent, ICCProfile *A, ICCProfile *B,
                            uint32_t *size)
{
    if (table == nullptr || size == nullptr || A == nullptr || B == nullptr ||
        A->header == nullptr || B->header == nullptr)
        return -1;
    const uint32_t aPcs = ICC_GetPCS(A), bPcs = ICC_GetPCS(B);
    if (aPcs == bPcs)
        return -1;
    const int bIsLab = bPcs == kSigLab;
    const uint32_t sig = kSigA2B[tableIndex(intent)];
    if (icc_GetTagSize(B, sig) == 0)
        return -1;
    int index = ICC_LoadTag(B, sig);
    if (index < 0 || B->tagData[index] == nullptr)
        return -1;
    const void *form = B->tagData[index];
    uint32_t type = *(const uint32_t *)form;

    // Both branches below end with a private lut16 in source, so the rest handles one form and can
    // free it without touching B's tag.
    ICCLut16Type *source = nullptr;
    if (type == ICC_TYPE_LUT8) {
        uint32_t ignored = 0;
        if (icc_ConvertLut8ToLut16(bIsLab ? 1 : 0, (const ICCLut8Type *)form, 0, &source,
                                   &ignored) != 0)
            return -1;
    } else if (type == ICC_TYPE_LUT16) {
        const ICCLut16Type *lut = (const ICCLut16Type *)form;
        size_t bytes = lut16Bytes(lut);
        source = (ICCLut16Type *)malloc(bytes);
        if (source == nullptr)
            return -1;
        memcpy(source, lut, bytes);
    } else {
        return -1;
    }
    if (source->outputs != 3 || source->inputs < 1 || source->gridPoints < 2 ||
        source->inputEntries < 2 || source->outputEntries < 2) {
        free(source);
        return -1;
    }

    const size_t inValues = (size_t)source->inputs * source->inputEntries;
    const size_t nodes = gridNodes(source->inputs, source->gridPoints);
    // The output curves need only two entries each. For 4 inputs, 256 input entries and 17 grid
    // points that is 1024 + 250563 + 6 = 251593 values.
    const size_t bytes = sizeof(ICCLut16Type) + sizeof(uint16_t) * (inValues + 3 * nodes + 3 * 2);
    ICCLut16Type *result = (ICCLut16Type *)calloc(1, bytes);
    if (result == nullptr) {
        free(source);
        return -1;
    }
    memcpy(result, source, sizeof(ICCLut16Type) + sizeof(uint16_t) * inValues);
    result->outputEntries = 2;
    const uint16_t *grid = source->tables + inValues;
    const uint16_t *outTables = grid + 3 * nodes;
    const int outEntries = source->outputEntries;
    uint16_t *dst = result->tables + inValues;
    for (size_t node = 0; node < nodes; node++) {
        uint16_t value[3], converted[3];
        // B's output curves are worked into the grid values first. The change between Lab and XYZ
        // mixes the channels and is not linear, so per-channel curves made for the old PCS cannot
        // stay behind the converted grid.
        for (int k = 0; k < 3; k++)
            value[k] = icc_Interp1D16(grid[3 * node + k], outTables + (size_t)k * outEntries,
                                      outEntries, 0);
        if (bIsLab)
            icc_Lab16ToXYZ16(value, kD50White16, converted);
        else
            icc_XYZ16ToLab16(value, kD50White16, converted);
        memcpy(dst + 3 * node, converted, sizeof converted);
    }
    // Two entries, 0 and 65535, make each output curve a straight line that passes the converted
    // values through unchanged.
    for (int k = 0; k < 3; k++) {
        dst[3 * nodes + 2 * k] = 0;
        dst[3 * nodes + 2 * k + 1] = 65535;
    }
    free(source);
    *table = result;
    *size = icc_GetSize_LutType(result);
    return 0;
}

// Both profiles must be CMYK printer profiles. All edits go to a copy of B, which is closed on
// every failure except a failed description; the caller closes the returned profile.
ICCProfile *ICC_CreateEmulationProfile(ICCProfile *A, ICCProfile *B, const char *description,
                                       uint32_t options)
{
    if (A == nullptr || B == nullptr || A->header == nullptr || B->header == nullptr)
        return nullptr;
    if (ICC_GetDeviceClass(A) != kSigPrtr || ICC_GetColorSpace(A) != kSigCMYK ||
        ICC_GetDeviceClass(B) != kSigPrtr || ICC_GetColorSpace(B) != kSigCMYK)
        return nullptr;

    ICCProfile *copy = icc_copyProfileForEmulation(B);
    if (copy == nullptr)
        return nullptr;
    const bool pcsDiffers = ICC_GetPCS(A) != ICC_GetPCS(B);
    const bool gamutChecked = (options & ICC_EMULATION_GAMUT_CHECK) != 0;

    for (int intent = 0; intent < 3; intent++) {
        void *table = nullptr;
        uint32_t size = 0;
        int rc = buildTable(A, B, intent, gamutChecked, &table, &size);
        if (rc == 1) {
            // A has no table for this intent: B's stays, which only fits
            // when the profile keeps B's PCS.
            if (pcsDiffers && icc_GetTagSize(copy, kSigB2A[intent]) != 0) {
                ICC_Close(&copy);
                return nullptr;
            }
            continue;
        }
        // When buildTable fails, table is still NULL, so the free below is harmless on every path
        // and needs no branch.
        int stored = rc == 0 ? ICC_UpdateTag(copy, kSigB2A[intent], table, size) : -1;
        free(table);
        if (stored != 0) {
            ICC_Close(&copy);
            return nullptr;
        }
    }

    // The new PCS-to-device tables take A's PCS as input, and a profile has a single PCS field, so
    // the opposite direction must be converted before the header changes.
    if (pcsDiffers) {
        for (int intent = 0; intent < 3; intent++) {
            // Intents that B does not offer stay absent in the result.
            if (icc_GetTagSize(B, kSigA2B[intent]) == 0)
                continue;
            ICCLut16Type *table = nullptr;
            uint32_t size = 0;
            int rc = icc_convertAToBTablePCS(&table, intent, A, B, &size);
            if (rc == 0)
                rc = ICC_UpdateTag(copy, kSigA2B[intent], table, size);
            free(table);
            if (rc != 0) {
                iccMulti_LogPrint(2, "ICC_CreateEmulationProfile: Fail to convert PCS for AtoB.\n");
                ICC_Close(&copy);
                return nullptr;
            }
        }
        copy->header->pcs = A->header->pcs;
    }

    // A description that cannot be built or stored is only logged below; the tables are what
    // matters for printing, so the profile is still returned.
    int descResult = 0;
    if (description == nullptr) {
        char *bText = icc_getProfileDescriptionText(B, kCodePage);
        char *aText = icc_getProfileDescriptionText(A, kCodePage);
        // The joined name needs both texts. If either is missing, descResult stays 0 and the copy
        // keeps the description it took from B.
        if (bText != nullptr && aText != nullptr) {
            static const char kJoin[] = " EMULATING ";
            size_t nb = strlen(bText), na = strlen(aText);
            // sizeof kJoin counts the 11 characters and the terminator, so names of 5 and 4
            // characters need 5 + 12 + 4 = 21 bytes. The terminator itself arrives with the last
            // memcpy, which copies na + 1 bytes.
            char *joined = (char *)malloc(nb + sizeof kJoin + na);
            char *utf8 = nullptr;
            if (joined == nullptr) {
                descResult = -1;
            } else {
                memcpy(joined, bText, nb);
                memcpy(joined + nb, kJoin, sizeof kJoin - 1);
                memcpy(joined + nb + sizeof kJoin - 1, aText, na + 1);
                descResult = L10N_ToUTF8(joined, kCodePage, &utf8) == 0
                                 ? icc_UpdateDescTag(copy, kSigDesc, utf8)
                                 : -1;
            }
            free(utf8);
            free(joined);
        }
        free(bText);
        free(aText);
    } else if (strncmp(description, kUtf8Mark, 3) == 0) {
        descResult = icc_UpdateDescTag(copy, kSigDesc, description);
    } else {
        // Engine UTF-8 text leads with the byte-order mark.
        size_t n = strlen(description);
        // Three bytes for the mark and one for the terminator.
        char *marked = (char *)malloc(n + 4);
        if (marked == nullptr) {
            descResult = -1;
        } else {
            memcpy(marked, kUtf8Mark, 3);
            memcpy(marked + 3, description, n + 1);
            descResult = icc_UpdateDescTag(copy, kSigDesc, marked);
            free(marked);
        }
    }
    if (descResult != 0)
        iccMulti_LogPrint(
            2, "ICC_CreateEmulationProfile: Failed to update the emulated profile description.\n");

    int64_t now = brain_Time(nullptr);
    const struct tm *local = brain_LocalTime(&now);
    // tm_year counts from 1900, so 124 gives 2024; 1970 stands in when no local time is available.
    int year = local != nullptr ? local->tm_year + 1900 : 1970;
    char notice[96];
    snprintf(notice, sizeof notice, "Copyright (c) %d KVT. All rights reserved.", year);
    // Unlike the description, a notice that cannot be stored makes the whole call fail.
    if (icc_UpdateTextTag(copy, kSigCprt, notice) != 0) {
        ICC_Close(&copy);
        return nullptr;
    }
    // The value set while copying is out of date by now, because tables, description and notice
    // have changed since.
    copy->header->size = icc_GetPackedSize(copy);
    return copy;
}
