// Profile builder helpers: required tag lists, headers, tag creators,
// templates for common profile classes and lut descriptions. The lut editor
// lives in engine/colour/lutedit.h.

#include "engine/icc/iccbuild.h"

#include <stdlib.h>
#include <string.h>

#include "engine/encodings/l10n.h"
#include "engine/icc/iccnumbers.h"
#include "engine/icc/iccprivate.h"
#include "engine/icc/icctext.h"
#include "engine/icc/tagtypes.h"

namespace {

// --- Directory and slots -----------------------------------------------------

bool hasDirectory(const ICCProfile *profile)
{
    return profile != NULL && profile->header != NULL && profile->tagList != NULL;
}

// Empties slot i, freeing its form unless another slot holds it too.
void emptySlot(ICCProfile *profile, uint32_t i)
{
    if (profile->tagData[i] != NULL && !icc_SlotIsShared(profile, i))
        free(profile->tagData[i]);
    profile->tagData[i] = NULL;
    profile->tagDataSize[i] = 0;
}

// Puts a new form into slot i (replacing what it held) with its stored and
// in-memory sizes; the entry is detached from any source bytes.
void fillSlot(ICCProfile *profile, uint32_t i, void *form, uint32_t storedSize,
              uint32_t formSize)
{
    emptySlot(profile, i);
    profile->tagData[i] = form;
    profile->tagDataSize[i] = formSize;
    profile->tagList->entry[i].size = storedSize;
    profile->tagList->entry[i].offset = 0;
}

// Replaces entry i's data and moves the header's size field by the tag's
// growth, as a tag update does.
void replaceTagData(ICCProfile *profile, uint32_t i, void *form, uint32_t size)
{
    uint32_t old = profile->tagList->entry[i].size;
    uint32_t growth = i == profile->tagList->count - 1 ? size - old
                                                         : icc_Round4(size) - icc_Round4(old);
    profile->header->size += growth;
    fillSlot(profile, i, form, size, size);
}

// The creators' shared prologue. The entry index, or -1 after the
// creator's message (no directory, signature not found), or -2 when the slot
// already holds data.
int creatorSlot(ICCProfile *profile, uint32_t tagSig, const char *name)
{
    if (!hasDirectory(profile)) {
        iccHelper_LogPrint(3, "%s(): Empty Tag List\n", name);
        return -1;
    }
    int i = icc_FindTag(profile, tagSig);
    if (i < 0) {
        iccHelper_LogPrint(
            2, "%s(): The tag list is either empty or the tag was not found in the list.\n", name);
        return -1;
    }
    return profile->tagData[i] != NULL ? -2 : i;
}

void *allocForm(uint64_t size, const char *name)
{
    void *form = size <= UINT32_MAX ? calloc(1, (size_t)(size ? size : 1)) : NULL;
    if (form == NULL)
        iccHelper_LogPrint(1, "%s(): Can't allocate memory\n", name);
    return form;
}

// --- Lut sizes ---------------------------------------------------------------

uint64_t mulSat(uint64_t a, uint64_t b)
{
    if (a != 0 && b > UINT64_MAX / a)
        return UINT64_MAX;
    return a * b;
}

uint64_t addSat(uint64_t a, uint64_t b)
{
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// Grid nodes: grid^inputs, saturating.
uint64_t gridNodes(unsigned grid, unsigned inputs)
{
    uint64_t p = 1;
    for (unsigned k = 0; k < inputs && p != 0 && p != UINT64_MAX; k++)
        p = mulSat(p, grid);
    return p;
}

uint64_t lut8TableBytes(unsigned i, unsigned o, unsigned g)
{
    return addSat(addSat(256ull * i, mulSat(o, gridNodes(g, i))), 256ull * o);
}

uint64_t lut16TableEntries(unsigned i, unsigned o, unsigned g, unsigned ni, unsigned no)
{
    return addSat(addSat((uint64_t)i * ni, mulSat(o, gridNodes(g, i))), (uint64_t)o * no);
}

const uint32_t kLutMatrixBytes = 36;

} // namespace

// ---------------------------------------------------------------------------
// Directory and header

int ICC_CreateRequiredTagList(ICCProfile *profile, uint32_t deviceClass, uint32_t colorSpace)
{
    if (profile == NULL)
        return -99;
    static const uint32_t gray[] = {ICC_SIG('d', 'e', 's', 'c'), ICC_SIG('k', 'T', 'R', 'C'),
                                    ICC_SIG('w', 't', 'p', 't'), ICC_SIG('c', 'p', 'r', 't')};
    static const uint32_t rgbMonitor[] = {
        ICC_SIG('d', 'e', 's', 'c'), ICC_SIG('r', 'X', 'Y', 'Z'), ICC_SIG('g', 'X', 'Y', 'Z'),
        ICC_SIG('b', 'X', 'Y', 'Z'), ICC_SIG('r', 'T', 'R', 'C'), ICC_SIG('g', 'T', 'R', 'C'),
        ICC_SIG('b', 'T', 'R', 'C'), ICC_SIG('w', 't', 'p', 't'), ICC_SIG('c', 'p', 'r', 't')};
    static const uint32_t input[] = {ICC_SIG('d', 'e', 's', 'c'), ICC_SIG('A', '2', 'B', '0'),
                                     ICC_SIG('w', 't', 'p', 't'), ICC_SIG('c', 'p', 'r', 't')};
    static const uint32_t link[] = {ICC_SIG('d', 'e', 's', 'c'), ICC_SIG('A', '2', 'B', '0'),
                                    ICC_SIG('p', 's', 'e', 'q'), ICC_SIG('c', 'p', 'r', 't')};
    static const uint32_t named[] = {ICC_SIG('d', 'e', 's', 'c'), ICC_SIG('n', 'c', 'l', '2'),
                                     ICC_SIG('w', 't', 'p', 't'), ICC_SIG('c', 'p', 'r', 't')};
    static const uint32_t output[] = {
        ICC_SIG('d', 'e', 's', 'c'), ICC_SIG('A', '2', 'B', '0'), ICC_SIG('B', '2', 'A', '0'),
        ICC_SIG('g', 'a', 'm', 't'), ICC_SIG('A', '2', 'B', '1'), ICC_SIG('B', '2', 'A', '1'),
        ICC_SIG('A', '2', 'B', '2'), ICC_SIG('B', '2', 'A', '2'), ICC_SIG('w', 't', 'p', 't'),
        ICC_SIG('c', 'p', 'r', 't')};
    static const uint32_t space[] = {ICC_SIG('d', 'e', 's', 'c'), ICC_SIG('B', '2', 'A', '0'),
                                     ICC_SIG('A', '2', 'B', '0'), ICC_SIG('w', 't', 'p', 't'),
                                     ICC_SIG('c', 'p', 'r', 't')};
    const uint32_t kGray = ICC_SIG('G', 'R', 'A', 'Y');
    const uint32_t kRGB = ICC_SIG('R', 'G', 'B', ' ');
    const uint32_t kCMYK = ICC_SIG('C', 'M', 'Y', 'K');

    const uint32_t *tags = NULL;
    uint32_t count = 0;
#define USE_TAGS(list) (tags = (list), count = sizeof(list) / sizeof((list)[0]))
    switch (deviceClass) {
    case ICC_SIG('m', 'n', 't', 'r'):
        if (colorSpace == kGray)
            USE_TAGS(gray);
        else if (colorSpace == kRGB)
            USE_TAGS(rgbMonitor);
        break;
    case ICC_SIG('s', 'c', 'n', 'r'):
    case ICC_SIG('a', 'b', 's', 't'):
        USE_TAGS(input);
        break;
    case ICC_SIG('l', 'i', 'n', 'k'):
        USE_TAGS(link);
        break;
    case ICC_SIG('n', 'm', 'c', 'l'):
        USE_TAGS(named);
        break;
    case ICC_SIG('p', 'r', 't', 'r'):
        if (colorSpace == kCMYK || colorSpace == kRGB)
            USE_TAGS(output);
        else if (colorSpace == kGray)
            USE_TAGS(gray);
        break;
    case ICC_SIG('s', 'p', 'a', 'c'):
        USE_TAGS(space);
        break;
    default:
        break;
    }
#undef USE_TAGS

    if (profile->header == NULL) {
        if (icc_AllocateHeaderBlock(profile, count) != 0)
            return -99;
    } else if (profile->tagList->count < count) {
        // Grow the directory, keeping the header, the entries and the slots.
        ICCProfile grown = {};
        if (icc_AllocateHeaderBlock(&grown, count) != 0)
            return -99;
        uint32_t old = profile->tagList->count;
        memcpy(grown.header, profile->header, ICC_HEADER_SIZE);
        for (uint32_t i = 0; i < old; i++) {
            grown.tagList->entry[i] = profile->tagList->entry[i];
            grown.tagData[i] = profile->tagData[i];
            grown.tagDataSize[i] = profile->tagDataSize[i];
        }
        free(profile->header);
        profile->header = grown.header;
        profile->tagList = grown.tagList;
        profile->tagData = grown.tagData;
        profile->tagDataSize = grown.tagDataSize;
    }
    for (uint32_t i = 0; i < count; i++) {
        emptySlot(profile, i);
        profile->tagList->entry[i].sig = tags[i];
        profile->tagList->entry[i].offset = 0;
        profile->tagList->entry[i].size = 0;
    }
    return 0;
}

int ICC_CreateHeader(ICCProfile *profile, uint32_t size, uint32_t cmm, uint32_t version,
                     uint32_t deviceClass, uint32_t colorSpace, uint32_t pcs, uint32_t date0,
                     uint32_t date1, uint32_t date2, uint32_t magic, uint32_t platform,
                     uint32_t flags, uint32_t manufacturer, uint32_t model,
                     uint32_t attributes0, uint32_t attributes1, uint32_t renderingIntent,
                     int32_t illuminantX, int32_t illuminantY, int32_t illuminantZ,
                     uint32_t creator, const uint8_t *idAndReserved, uint32_t tagCount)
{
    if (tagCount == 0) {
        iccHelper_LogPrint(1, "ICC_CreateHeader(): number of tags is 0; you need to call "
                              "ICC_CreateRequiredTagList(), before calling this function\n");
        return -99;
    }
    if (profile == NULL)
        return -99;
    if (profile->header == NULL && icc_AllocateHeaderBlock(profile, tagCount) != 0)
        return -99;

    ICCHeader *h = profile->header;
    h->size = size;
    h->cmmId = cmm;
    h->version = version;
    h->deviceClass = deviceClass;
    h->colorSpace = colorSpace;
    h->pcs = pcs;
    const uint32_t dates[3] = {date0, date1, date2};
    for (int k = 0; k < 3; k++) {
        h->date[2 * k] = (uint16_t)(dates[k] & 0xFFFF);
        h->date[2 * k + 1] = (uint16_t)(dates[k] >> 16);
    }
    h->magic = magic;
    h->platform = platform;
    h->flags = flags;
    h->manufacturer = manufacturer;
    h->model = model;
    h->attributes[0] = attributes0;
    h->attributes[1] = attributes1;
    h->renderingIntent = renderingIntent;
    h->illuminant[0] = illuminantX;
    h->illuminant[1] = illuminantY;
    h->illuminant[2] = illuminantZ;
    h->creator = creator;
    if (idAndReserved != NULL) {
        memcpy(h->profileID, idAndReserved, sizeof h->profileID);
        memcpy(h->reserved, idAndReserved + sizeof h->profileID, sizeof h->reserved);
    } else {
        memset(h->profileID, 0, sizeof h->profileID);
        memset(h->reserved, 0, sizeof h->reserved);
    }
    for (uint32_t i = 0; i < profile->tagList->count; i++)
        emptySlot(profile, i);
    return 0;
}

int ICC_CreateTagList(ICCProfile *profile, uint32_t index, uint32_t tagSig, uint32_t size,
                      uint32_t offset)
{
    if (profile == NULL || profile->header == NULL) {
        iccHelper_LogPrint(2, "ICC_CreateTagList(): The tag list is empty.\n");
        return -99;
    }
    if (profile->tagList == NULL || profile->tagList->count == 0) {
        iccHelper_LogPrint(2, "ICC_CreateTagList(): The list is empty.\n");
        return -99;
    }
    if (index >= profile->tagList->count)
        return -99;
    ICCTagEntry *entry = &profile->tagList->entry[index];
    entry->sig = tagSig;
    entry->offset = offset > UINT32_MAX - 3 ? offset & ~3u : icc_Round4(offset);
    entry->size = size;
    return 0;
}

// ---------------------------------------------------------------------------
// Description and copyright

int ICC_CreateDescription(uint32_t tagSig, ICCProfile *profile, const char *utf8)
{
    if (!hasDirectory(profile)) {
        iccHelper_LogPrint(3, "ICC_CreateDescription(): Empty Tag List\n");
        return -99;
    }
    int i = icc_FindTag(profile, tagSig);
    if (i < 0)
        return -99;
    if (profile->tagData[i] != NULL)
        return 0;
    return ICC_ModifyDescription((uint32_t)i, utf8, NULL, profile);
}

int ICC_ModifyDescription(uint32_t index, const char *utf8, const char *ascii,
                          ICCProfile *profile)
{
    if (!hasDirectory(profile) || index >= profile->tagList->count)
        return -99;
    if (utf8 == NULL)
        return 0;

    char *ascii7 = NULL;
    if (L10N_FromUTF8(ascii != NULL ? ascii : utf8, "ASCII", &ascii7) != 0 &&
        L10N_FromUTF8(utf8, "ASCII", &ascii7) != 0) {
        iccHelper_LogPrint(
            1, "ICC_ModifyDescription(): Unable to convert UTF-8 string to 7-bit ASCII\n");
        return -99;
    }
    char *unicode = NULL;
    if (L10N_FromUTF8(utf8, "Unicode", &unicode) != 0) {
        iccHelper_LogPrint(
            2, "ICC_ModifyDescription(): Unable to convert UTF-8 string to Unicode\n");
        free(ascii7);
        return -99;
    }
    for (char *c = ascii7; *c; c++)
        if (*c == (char)L10N_SUBSTITUTE_BYTE)
            *c = '?';
    int units = 0;
    if (L10N_CountChars(unicode, &units) != 0 || units < 0) {
        iccHelper_LogPrint(2, "ICC_ModifyDescription(): Unable to determine the length of "
                              "Unicode description\n");
        free(unicode);
        free(ascii7);
        return -99;
    }
    uint32_t size = 0;
    ICCDescType *record =
        icc_MakeDescRecord(ascii7, (const uint16_t *)unicode, (uint32_t)units, &size);
    free(unicode);
    free(ascii7);
    if (record == NULL) {
        iccHelper_LogPrint(2, "ICC_ModifyDescription(): Unable to allocate memory for "
                              "textDescriptionType\n");
        return -99;
    }
    replaceTagData(profile, index, record, size);
    return 0;
}

int ICC_CreateCopyright(uint32_t tagSig, ICCProfile *profile, const char *utf8)
{
    if (!hasDirectory(profile)) {
        iccHelper_LogPrint(3, "ICC_CreateCopyright(): Empty Tag List\n");
        return -99;
    }
    int i = icc_FindTag(profile, tagSig);
    if (i < 0)
        return -99;
    if (profile->tagData[i] != NULL)
        return 0;
    return ICC_ModifyCopyright((uint32_t)i, utf8, profile);
}

int ICC_ModifyCopyright(uint32_t index, const char *utf8, ICCProfile *profile)
{
    if (!hasDirectory(profile) || index >= profile->tagList->count)
        return -99;
    if (utf8 == NULL)
        return 0;

    char *text = NULL;
    if (L10N_FromUTF8(utf8, "ASCII", &text) != 0) {
        iccHelper_LogPrint(1,
                           "ICC_ModifyCopyright(): Unable to convert UTF-8 string to 7-bit ASCII\n");
        return -99;
    }
    if (text[0] == '\0' || !L10N_IsPrintableASCII(text)) {
        // Keep the characters the entry holds now.
        free(text);
        text = NULL;
        if (profile->tagData[index] == NULL && profile->tagList->entry[index].size != 0 &&
            ICC_LoadTag(profile, profile->tagList->entry[index].sig) != (int)index)
            emptySlot(profile, index);  // another entry answered: not ours
        const uint8_t *form = (const uint8_t *)profile->tagData[index];
        uint32_t formSize = profile->tagDataSize[index];
        if (form != NULL && formSize > 8 && icc_ReadSignatureNative(form) == ICC_TYPE_TEXT) {
            size_t n = strnlen((const char *)form + 8, formSize - 8);
            if (n > 0) {
                text = (char *)malloc(n + 1);
                if (text != NULL) {
                    memcpy(text, form + 8, n);
                    text[n] = '\0';
                }
            }
        }
        if (text == NULL) {
            iccHelper_LogPrint(
                1, "ICC_ModifyCopyright(): Unable to find original Copyright string!!\n");
            return -99;
        }
    }
    size_t n = strlen(text);
    uint64_t size = (uint64_t)n + 9;
    ICCTextType *record = size <= UINT32_MAX ? (ICCTextType *)malloc((size_t)size) : NULL;
    if (record == NULL) {
        iccHelper_LogPrint(2, "ICC_ModifyCopyright (): Unable to allocate memory for textType\n");
        free(text);
        return -99;
    }
    record->sig = ICC_TYPE_TEXT;
    record->reserved = 0;
    memcpy(record->text, text, n + 1);
    free(text);
    replaceTagData(profile, index, record, (uint32_t)size);
    return 0;
}

// ---------------------------------------------------------------------------
// Tag creators

int ICC_CreateXYZType(uint32_t tagSig, ICCProfile *profile, uint32_t byteCount,
                      const int32_t *xyz)
{
    const char *name = "ICC_CreateXYZType";
    int i = creatorSlot(profile, tagSig, name);
    if (i == -2)
        return 0;
    if (i < 0)
        return -99;
    uint32_t triples = byteCount / 12;
    if (triples > 0 && xyz == NULL)
        return -99;
    uint64_t size = (uint64_t)byteCount + 8;
    uint8_t *form = (uint8_t *)allocForm(size, name);
    if (form == NULL)
        return -99;
    icc_WriteSignatureNative(form, ICC_TYPE_XYZ);
    if (triples > 0)
        memcpy(form + 8, xyz, (size_t)triples * 12);
    fillSlot(profile, (uint32_t)i, form, (uint32_t)size, (uint32_t)size);
    return 0;
}

int ICC_CreateCurveType(uint32_t tagSig, ICCProfile *profile, uint32_t byteCount,
                        const uint16_t *entries)
{
    const char *name = "ICC_CreateCurveType";
    int i = creatorSlot(profile, tagSig, name);
    if (i == -2)
        return 0;
    if (i < 0)
        return -99;
    uint32_t count = byteCount / 2;
    if (count > 0 && entries == NULL)
        return -99;
    uint64_t size = (uint64_t)byteCount + 12;
    uint8_t *form = (uint8_t *)allocForm(size, name);
    if (form == NULL)
        return -99;
    icc_WriteSignatureNative(form, ICC_TYPE_CURV);
    icc_WriteUInt32NumberNative(form + 8, count);
    if (count > 0)
        memcpy(form + 12, entries, (size_t)count * 2);
    fillSlot(profile, (uint32_t)i, form, (uint32_t)size, (uint32_t)size);
    return 0;
}

int ICC_CreateLut8Type(uint32_t tagSig, uint8_t inputs, uint8_t outputs, uint8_t gridPoints,
                       ICCProfile *profile, const uint8_t *body)
{
    const char *name = "ICC_CreateLut8Type";
    int i = creatorSlot(profile, tagSig, name);
    if (i == -2)
        return 0;
    if (i < 0 || body == NULL)
        return -99;
    uint64_t tables = lut8TableBytes(inputs, outputs, gridPoints);
    uint8_t *form = (uint8_t *)allocForm(addSat(48, tables), name);
    if (form == NULL)
        return -99;
    uint32_t size = (uint32_t)(48 + tables);
    icc_WriteSignatureNative(form, ICC_TYPE_LUT8);
    form[8] = inputs;
    form[9] = outputs;
    form[10] = gridPoints;
    form[11] = 0;
    memcpy(form + 12, body, kLutMatrixBytes + (size_t)tables);
    fillSlot(profile, (uint32_t)i, form, size, size);
    return 0;
}

int ICC_CreateLut16Type(uint32_t tagSig, uint8_t inputs, uint8_t outputs, uint8_t gridPoints,
                        uint16_t inputEntries, uint16_t outputEntries, ICCProfile *profile,
                        const uint8_t *body)
{
    const char *name = "ICC_CreateLut16Type";
    int i = creatorSlot(profile, tagSig, name);
    if (i == -2)
        return 0;
    if (i < 0 || body == NULL)
        return -99;
    uint64_t entries =
        lut16TableEntries(inputs, outputs, gridPoints, inputEntries, outputEntries);
    uint8_t *form = (uint8_t *)allocForm(addSat(52, mulSat(2, entries)), name);
    if (form == NULL)
        return -99;
    uint32_t size = (uint32_t)(52 + 2 * entries);
    icc_WriteSignatureNative(form, ICC_TYPE_LUT16);
    form[8] = inputs;
    form[9] = outputs;
    form[10] = gridPoints;
    form[11] = 0;
    memcpy(form + 12, body, kLutMatrixBytes);
    icc_WriteUInt16NumberNative(form + 48, inputEntries);
    icc_WriteUInt16NumberNative(form + 50, outputEntries);
    memcpy(form + 52, body + kLutMatrixBytes, (size_t)entries * 2);
    fillSlot(profile, (uint32_t)i, form, size, size);
    return 0;
}

uint32_t icc_StringToSig(const char *chars)
{
    if (chars == NULL)
        return 0;
    uint32_t sig = 0;
    bool ended = false;
    for (int k = 0; k < 4; k++) {
        if (!ended && chars[k] == '\0')
            ended = true;
        sig = sig << 8 | (ended ? 0u : (uint8_t)chars[k]);
    }
    return sig;
}

// ---------------------------------------------------------------------------
// Templates

namespace {

// Creates tags in order and chains their offsets.
struct TagChain {
    ICCProfile *profile;
    uint32_t next;

    explicit TagChain(ICCProfile *p) : profile(p), next(ICC_DIRECTORY_START)
    {
        next += ICC_TAG_ENTRY_SIZE * p->tagList->count;
    }

    // Gives the tag its place after a creator's result; the result again.
    int place(uint32_t tagSig, int result)
    {
        if (result != 0)
            return -99;
        int i = icc_FindTag(profile, tagSig);
        if (i < 0)
            return -99;
        ICCTagEntry *entry = &profile->tagList->entry[i];
        entry->offset = next;
        next += icc_Round4(entry->size);
        return 0;
    }
};

int createLut(uint32_t tagSig, uint32_t lutType, const uint8_t *description, ICCProfile *profile)
{
    if (description == NULL)
        return -99;
    if (lutType == ICC_TYPE_LUT8)
        return ICC_CreateLut8Type(tagSig, description[0], description[1], description[2], profile,
                                  description + 3);
    if (lutType == ICC_TYPE_LUT16) {
        uint16_t inputEntries, outputEntries;
        memcpy(&inputEntries, description + 3, 2);
        memcpy(&outputEntries, description + 5, 2);
        return ICC_CreateLut16Type(tagSig, description[0], description[1], description[2],
                                   inputEntries, outputEntries, profile, description + 7);
    }
    return -99;
}

const uint32_t kDesc = ICC_SIG('d', 'e', 's', 'c');
const uint32_t kCprt = ICC_SIG('c', 'p', 'r', 't');
const uint32_t kWtpt = ICC_SIG('w', 't', 'p', 't');

} // namespace

int ICC_CreateMonochromeInputProfile(ICCProfile *profile, const char *description,
                                     uint32_t curveBytes, const uint16_t *grayCurve,
                                     const int32_t whitePoint[3], const char *copyright)
{
    if (!hasDirectory(profile)) {
        iccHelper_LogPrint(3, "ICC_CreateMonochromeInputProfile(): Empty Tag List\n");
        return -99;
    }
    const uint32_t kTRC = ICC_SIG('k', 'T', 'R', 'C');
    TagChain chain(profile);
    if (chain.place(kDesc, ICC_CreateDescription(kDesc, profile, description)) != 0 ||
        chain.place(kTRC, ICC_CreateCurveType(kTRC, profile, curveBytes, grayCurve)) != 0 ||
        chain.place(kWtpt, ICC_CreateXYZType(kWtpt, profile, 12, whitePoint)) != 0 ||
        chain.place(kCprt, ICC_CreateCopyright(kCprt, profile, copyright)) != 0)
        return -99;
    return 0;
}

int ICC_Create3ComponentMatrixInputProfile(ICCProfile *profile, const char *description,
                                           const char *copyright, const int32_t colorants[9],
                                           uint32_t curveBytes, const uint16_t *const curves[3],
                                           const int32_t whitePoint[3])
{
    if (!hasDirectory(profile)) {
        iccHelper_LogPrint(3, "ICC_Create3ComponentMatrixInputProfile (): Empty Tag List\n");
        return -99;
    }
    if (colorants == NULL || curves == NULL)
        return -99;
    const uint32_t xyzTags[3] = {ICC_SIG('r', 'X', 'Y', 'Z'), ICC_SIG('g', 'X', 'Y', 'Z'),
                                 ICC_SIG('b', 'X', 'Y', 'Z')};
    const uint32_t trcTags[3] = {ICC_SIG('r', 'T', 'R', 'C'), ICC_SIG('g', 'T', 'R', 'C'),
                                 ICC_SIG('b', 'T', 'R', 'C')};
    TagChain chain(profile);
    if (chain.place(kDesc, ICC_CreateDescription(kDesc, profile, description)) != 0)
        return -99;
    for (int k = 0; k < 3; k++)
        if (chain.place(xyzTags[k],
                        ICC_CreateXYZType(xyzTags[k], profile, 12, colorants + 3 * k)) != 0)
            return -99;
    for (int k = 0; k < 3; k++)
        if (chain.place(trcTags[k],
                        ICC_CreateCurveType(trcTags[k], profile, curveBytes, curves[k])) != 0)
            return -99;
    if (chain.place(kWtpt, ICC_CreateXYZType(kWtpt, profile, 12, whitePoint)) != 0 ||
        chain.place(kCprt, ICC_CreateCopyright(kCprt, profile, copyright)) != 0)
        return -99;
    return 0;
}

int ICC_CreateN_CompLUTInputProfile(ICCProfile *profile, const char *description,
                                    const char *copyright, uint32_t lutType,
                                    const uint8_t *a2b0, const int32_t whitePoint[3])
{
    if (!hasDirectory(profile)) {
        iccHelper_LogPrint(3, "ICC_CreateN_CompLUTInputProfile (): Empty Tag List\n");
        return -99;
    }
    const uint32_t kA2B0 = ICC_SIG('A', '2', 'B', '0');
    TagChain chain(profile);
    if (chain.place(kDesc, ICC_CreateDescription(kDesc, profile, description)) != 0 ||
        chain.place(kA2B0, createLut(kA2B0, lutType, a2b0, profile)) != 0 ||
        chain.place(kWtpt, ICC_CreateXYZType(kWtpt, profile, 12, whitePoint)) != 0 ||
        chain.place(kCprt, ICC_CreateCopyright(kCprt, profile, copyright)) != 0)
        return -99;
    return 0;
}

int ICC_CreateRGBorCMYKOutputProfile(ICCProfile *profile, const char *description,
                                     const char *copyright, uint32_t lutType,
                                     const uint8_t *const luts[7], const int32_t whitePoint[3])
{
    if (!hasDirectory(profile)) {
        iccHelper_LogPrint(3, "ICC_CreateRGBorCMYKOutputProfile (): Empty Tag List\n");
        return -99;
    }
    if (luts == NULL)
        return -99;
    const uint32_t lutTags[7] = {ICC_SIG('A', '2', 'B', '0'), ICC_SIG('B', '2', 'A', '0'),
                                 ICC_SIG('g', 'a', 'm', 't'), ICC_SIG('A', '2', 'B', '1'),
                                 ICC_SIG('B', '2', 'A', '1'), ICC_SIG('A', '2', 'B', '2'),
                                 ICC_SIG('B', '2', 'A', '2')};
    TagChain chain(profile);
    if (chain.place(kDesc, ICC_CreateDescription(kDesc, profile, description)) != 0)
        return -99;
    for (int k = 0; k < 7; k++)
        if (chain.place(lutTags[k], createLut(lutTags[k], lutType, luts[k], profile)) != 0)
            return -99;
    if (chain.place(kWtpt, ICC_CreateXYZType(kWtpt, profile, 12, whitePoint)) != 0 ||
        chain.place(kCprt, ICC_CreateCopyright(kCprt, profile, copyright)) != 0)
        return -99;
    return 0;
}

int ICC_CreateColorSpaceConversionProfile(ICCProfile *profile, const char *description,
                                          const char *copyright, uint32_t lutType,
                                          const uint8_t *a2b0, const uint8_t *b2a0,
                                          const int32_t whitePoint[3])
{
    if (!hasDirectory(profile)) {
        iccHelper_LogPrint(3, "ICC_CreateColorSpaceConversionProfile (): Empty Tag List\n");
        return -99;
    }
    const uint32_t kA2B0 = ICC_SIG('A', '2', 'B', '0');
    const uint32_t kB2A0 = ICC_SIG('B', '2', 'A', '0');
    TagChain chain(profile);
    if (chain.place(kDesc, ICC_CreateDescription(kDesc, profile, description)) != 0 ||
        chain.place(kA2B0, createLut(kA2B0, lutType, a2b0, profile)) != 0 ||
        chain.place(kB2A0, createLut(kB2A0, lutType, b2a0, profile)) != 0 ||
        chain.place(kWtpt, ICC_CreateXYZType(kWtpt, profile, 12, whitePoint)) != 0 ||
        chain.place(kCprt, ICC_CreateCopyright(kCprt, profile, copyright)) != 0)
        return -99;
    return 0;
}

// ---------------------------------------------------------------------------
// Lut descriptions

uint32_t ICC_PackedLutSize(uint8_t inputs, uint8_t outputs, uint8_t gridPoints,
                           uint16_t inputEntries, uint16_t outputEntries)
{
    uint64_t entries = lut16TableEntries(inputs, outputs, gridPoints, inputEntries, outputEntries);
    uint64_t size = addSat(43, mulSat(2, entries));
    return size > UINT32_MAX ? 0 : (uint32_t)size;
}

int ICC_PackIntoBuffer(uint8_t inputs, uint8_t outputs, uint8_t gridPoints,
                       uint16_t inputEntries, uint16_t outputEntries, const int32_t *matrix,
                       const uint16_t *inputTables, const uint16_t *clut,
                       const uint16_t *outputTables, uint8_t **buffer, uint32_t bufferSize)
{
    if (buffer == NULL)
        return -99;
    uint64_t inCount = (uint64_t)inputs * inputEntries;
    uint64_t clutCount = mulSat(outputs, gridNodes(gridPoints, inputs));
    uint64_t outCount = (uint64_t)outputs * outputEntries;
    if ((inCount > 0 && inputTables == NULL) || (clutCount > 0 && clut == NULL) ||
        (outCount > 0 && outputTables == NULL))
        return -99;
    uint32_t allocSize = ICC_PackedLutSize(inputs, outputs, gridPoints, inputEntries,
                                           outputEntries);
    uint64_t used = 3 + (inputEntries ? 2 : 0) + (outputEntries ? 2 : 0) + kLutMatrixBytes +
                    2 * (inCount + clutCount + outCount);
    uint8_t *out = *buffer;
    if (out == NULL) {
        out = allocSize != 0 ? (uint8_t *)malloc(allocSize) : NULL;
        if (out == NULL) {
            iccHelper_LogPrint(1, "ICC_PackIntoBuffer: Can't allocate memory\n");
            return -99;
        }
        memset(out, 0, allocSize);
    } else if (allocSize == 0 || used > bufferSize) {
        return -99;
    }

    uint8_t *p = out;
    *p++ = inputs;
    *p++ = outputs;
    *p++ = gridPoints;
    if (inputEntries != 0) {
        memcpy(p, &inputEntries, 2);
        p += 2;
    }
    if (outputEntries != 0) {
        memcpy(p, &outputEntries, 2);
        p += 2;
    }
    static const int32_t identity[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000};
    memcpy(p, matrix != NULL ? matrix : identity, kLutMatrixBytes);
    p += kLutMatrixBytes;
    if (inCount > 0)
        memcpy(p, inputTables, (size_t)inCount * 2);
    p += inCount * 2;
    if (clutCount > 0)
        memcpy(p, clut, (size_t)clutCount * 2);
    p += clutCount * 2;
    if (outCount > 0)
        memcpy(p, outputTables, (size_t)outCount * 2);
    *buffer = out;
    return 0;
}
