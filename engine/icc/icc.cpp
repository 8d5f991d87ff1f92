// The ICC profile container: opening, the tag directory, tag loading and
// caching, tag changes, header queries and closing.
//
// Profiles come from outside: every offset, size and count read from the
// bytes is checked against the real size of the data before it is used.

#include "engine/icc/icc.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "engine/brain/datapath.h"
#include "engine/brain/fileio.h"
#include "engine/icc/iccnumbers.h"
#include "engine/icc/iccprivate.h"
#include "engine/icc/tagtypes.h"

static_assert(sizeof(ICCHeader) == ICC_HEADER_SIZE, "the decoded header is 32 words");
static_assert(sizeof(ICCTagEntry) == 12, "a directory entry is 3 words");
static_assert(sizeof(ICCPdfLab) == 32, "the PDF-based Lab block is 32 bytes");

// The four characters of a signature, most significant first, for "%c%c%c%c".
#define SIG_CHARS(s)                                                          \
    (char)((s) >> 24), (char)((s) >> 16), (char)((s) >> 8), (char)(s)

// ---------------------------------------------------------------------------
// Header block: the decoded header, the tag count and the entries, then
// (at an 8-byte boundary) one slot pointer and one decoded size per entry.

static size_t slotsOffset(uint32_t count)
{
    size_t end = ICC_DIRECTORY_START + (size_t)ICC_TAG_ENTRY_SIZE * count;
    return (end + 7) & ~(size_t)7;
}

int icc_AllocateHeaderBlock(ICCProfile *profile, uint32_t count)
{
    if (profile == NULL || profile->header != NULL)
        return -1;
    size_t slots = slotsOffset(count);
    size_t total = slots + (sizeof(void *) + sizeof(uint32_t)) * (size_t)count;
    uint8_t *block = (uint8_t *)calloc(1, total);
    if (block == NULL)
        return -99;
    profile->header = (ICCHeader *)block;
    profile->tagList = (ICCTagList *)(block + ICC_HEADER_SIZE);
    profile->tagList->count = count;
    profile->tagData = (void **)(block + slots);
    profile->tagDataSize = (uint32_t *)(block + slots + sizeof(void *) * (size_t)count);
    return 0;
}

static void freeHeaderBlock(ICCProfile *profile)
{
    free(profile->header);
    profile->header = NULL;
    profile->tagList = NULL;
    profile->tagData = NULL;
    profile->tagDataSize = NULL;
}

// ---------------------------------------------------------------------------
// Header codec

static void decodeHeader(const uint8_t *b, ICCHeader *h)
{
    h->size = icc_ReadUInt32Number(b + 0);
    h->cmmId = icc_ReadSignature(b + 4);
    h->version = icc_ReadUInt32Number(b + 8);
    h->deviceClass = icc_ReadSignature(b + 12);
    h->colorSpace = icc_ReadSignature(b + 16);
    h->pcs = icc_ReadSignature(b + 20);
    for (int i = 0; i < 6; i++)
        h->date[i] = icc_ReadUInt16Number(b + 24 + 2 * i);
    h->magic = ICC_MAGIC;
    h->platform = icc_ReadSignature(b + 40);
    h->flags = icc_ReadUInt32Number(b + 44);
    h->manufacturer = icc_ReadSignature(b + 48);
    h->model = icc_ReadUInt32Number(b + 52);
    uint64_t attributes = icc_ReadUInt64Number(b + 56);
    h->attributes[0] = (uint32_t)attributes;
    h->attributes[1] = (uint32_t)(attributes >> 32);
    h->renderingIntent = icc_ReadUInt32Number(b + 64);
    for (int i = 0; i < 3; i++)
        h->illuminant[i] = icc_ReadS15Fixed16Number(b + 68 + 4 * i);
    h->creator = icc_ReadSignature(b + 80);
    memcpy(h->profileID, b + 84, sizeof h->profileID);
    memcpy(h->reserved, b + 100, sizeof h->reserved);

    // Repair impossible dates.
    if (h->date[0] > 9999)
        h->date[0] = 1970;
    if (h->date[1] == 0 || h->date[1] > 12)
        h->date[1] = 1;
    if (h->date[2] == 0 || h->date[2] > 31)
        h->date[2] = 1;
    if (h->date[3] > 23)
        h->date[3] = 0;
    if (h->date[4] > 59)
        h->date[4] = 0;
    if (h->date[5] > 59)
        h->date[5] = 0;
}

void icc_EncodeHeader(const ICCHeader *h, uint8_t *b)
{
    icc_WriteUInt32Number(b + 0, h->size);
    icc_WriteSignature(b + 4, h->cmmId);
    icc_WriteUInt32Number(b + 8, h->version);
    icc_WriteSignature(b + 12, h->deviceClass);
    icc_WriteSignature(b + 16, h->colorSpace);
    icc_WriteSignature(b + 20, h->pcs);
    for (int i = 0; i < 6; i++)
        icc_WriteUInt16Number(b + 24 + 2 * i, h->date[i]);
    icc_WriteSignature(b + 36, h->magic);
    icc_WriteSignature(b + 40, h->platform);
    icc_WriteUInt32Number(b + 44, h->flags);
    icc_WriteSignature(b + 48, h->manufacturer);
    icc_WriteUInt32Number(b + 52, h->model);
    icc_WriteUInt64Number(b + 56, h->attributes[0], h->attributes[1]);
    icc_WriteUInt32Number(b + 64, h->renderingIntent);
    for (int i = 0; i < 3; i++)
        icc_WriteS15Fixed16Number(b + 68 + 4 * i, h->illuminant[i]);
    icc_WriteSignature(b + 80, h->creator);
    memcpy(b + 84, h->profileID, sizeof h->profileID);
    memcpy(b + 100, h->reserved, sizeof h->reserved);
}

// ---------------------------------------------------------------------------
// Directory helpers

int icc_FindTag(const ICCProfile *profile, uint32_t tagSig)
{
    uint32_t count = icc_TagCount(profile);
    for (uint32_t i = 0; i < count; i++)
        if (profile->tagList->entry[i].sig == tagSig)
            return (int)i;
    return -1;
}

int icc_SlotIsShared(const ICCProfile *profile, uint32_t index)
{
    uint32_t count = icc_TagCount(profile);
    void *form = profile->tagData[index];
    if (form == NULL)
        return 0;
    for (uint32_t i = 0; i < count; i++)
        if (i != index && profile->tagData[i] == form)
            return 1;
    return 0;
}

// Frees the decoded form of slot `index` unless another slot holds it too,
// and empties the slot.
static void dropSlot(ICCProfile *profile, uint32_t index)
{
    if (!icc_SlotIsShared(profile, index))
        free(profile->tagData[index]);
    profile->tagData[index] = NULL;
    profile->tagDataSize[index] = 0;
}

// A copy of a decoded form of `size` stored bytes, at its in-memory size.
static void *copyForm(const void *data, uint32_t size, uint32_t *copySize)
{
    uint32_t decoded = icc_GetDecodedSize(data, size);
    if (decoded == 0)
        decoded = size;
    void *copy = malloc(decoded);
    if (copy != NULL)
        memcpy(copy, data, decoded);
    *copySize = decoded;
    return copy;
}

// ---------------------------------------------------------------------------
// Opening

ICCProfile *icc_open(uint64_t limit, const uint8_t *image, FILE *file)
{
    uint8_t head[ICC_DIRECTORY_START];

    if (image == NULL && file == NULL) {
        icc_LogPrint(1, "icc_open: Internal error!\n");
        return NULL;
    }
    if (file != NULL) {
        if (file_Seek(file, 0, 0) != 0 ||
            file_Read(file, head, sizeof head) < sizeof head) {
            icc_LogPrint(1, "icc_open: Couldn't read header.\n");
            return NULL;
        }
    } else {
        // A sized image shorter than the header cannot be read.
        if (limit != 0 && limit < sizeof head) {
            icc_LogPrint(1, "icc_open: Couldn't read header.\n");
            return NULL;
        }
        memcpy(head, image, sizeof head);
    }

    if (icc_ReadSignature(head + 36) != ICC_MAGIC) {
        icc_LogPrint(1, "icc_open: Invalid magic number.\n");
        return NULL;
    }
    uint32_t size = icc_ReadUInt32Number(head);
    if (limit != 0 && size > limit) {
        icc_LogPrint(1, "icc_open: Actual size doesn't match expected size.\n");
        return NULL;
    }
    uint32_t count = icc_ReadUInt32Number(head + 128);
    if ((uint64_t)size < ICC_DIRECTORY_START + (uint64_t)ICC_TAG_ENTRY_SIZE * count)
        return NULL;

    uint64_t sourceSize = 0;
    uint8_t *copy = NULL;
    if (image != NULL) {
        copy = (uint8_t *)malloc(size);
        if (copy == NULL)
            return NULL;
        memcpy(copy, image, size);
        sourceSize = size;
    } else {
        int64_t length = file_GetSize(file);
        sourceSize = length > 0 ? (uint64_t)length : 0;
    }

    ICCProfile *profile = (ICCProfile *)calloc(1, sizeof(ICCProfile));
    if (profile == NULL || icc_AllocateHeaderBlock(profile, count) != 0) {
        free(profile);
        free(copy);
        return NULL;
    }
    decodeHeader(head, profile->header);

    ICCTagEntry *entries = profile->tagList->entry;
    for (uint32_t i = 0; i < count; i++) {
        uint8_t raw[ICC_TAG_ENTRY_SIZE];
        if (copy != NULL) {
            memcpy(raw, copy + ICC_DIRECTORY_START + (size_t)ICC_TAG_ENTRY_SIZE * i, sizeof raw);
        } else if (file_Read(file, raw, sizeof raw) < sizeof raw) {
            icc_LogPrint(1, "icc_open: Problem reading tagList information.\n");
            freeHeaderBlock(profile);
            free(profile);
            free(copy);
            return NULL;
        }
        entries[i].sig = icc_ReadSignature(raw);
        entries[i].offset = icc_ReadUInt32Number(raw + 4);
        entries[i].size = icc_ReadUInt32Number(raw + 8);
    }

    profile->file = file;
    profile->image = copy;
    profile->sourceSize = sourceSize;
    return profile;
}

// Paths are UTF-8 byte paths on this platform, so both openings are one.
// Only a regular file is opened: a named pipe would block the open or the
// first read for ever, and a device or a folder holds no profile. The file
// stays open for the tags, which are read only at the directory's offsets
// and never beyond the file's length at opening.
static ICCProfile *openPath(const char *path)
{
    if (path == NULL) {
        icc_LogPrint(1, "ICC_Open: Passed NULL name!\n");
        return NULL;
    }
    FILE *file = path[0] != '\0' ? brain_OpenDataFile(path) : NULL;
    if (file == NULL) {
        icc_LogPrint(1, "ICC_Open: Couldn't open file.\n");
        return NULL;
    }
    int64_t length = file_GetSize(file);
    ICCProfile *profile = NULL;
    // An empty file, or one whose length cannot be had, has no header.
    if (length > 0)
        profile = icc_open((uint64_t)length, NULL, file);
    else
        icc_LogPrint(1, "icc_open: Couldn't read header.\n");
    if (profile == NULL)
        file_Close(file);
    return profile;
}

ICCProfile *ICC_Open(const char *path)
{
    return openPath(path);
}

ICCProfile *ICC_OpenUTF8(const char *path)
{
    return openPath(path);
}

ICCProfile *ICC_OpenBuffer(const uint8_t *image)
{
    if (image == NULL) {
        icc_LogPrint(1, "ICC_Open: Passed NULL buffer!\n");
        return NULL;
    }
    return icc_open(0, image, NULL);
}

ICCProfile *ICC_OpenBufferSized(const uint8_t *image, uint32_t length)
{
    if (image == NULL) {
        icc_LogPrint(1, "ICC_Open: Passed NULL buffer!\n");
        return NULL;
    }
    // No byte beyond `length` is read: an empty image has no header (an
    // image of unknown length goes through ICC_OpenBuffer).
    if (length == 0) {
        icc_LogPrint(1, "icc_open: Couldn't read header.\n");
        return NULL;
    }
    return icc_open(length, image, NULL);
}

// ---------------------------------------------------------------------------
// Closing

int ICC_Close(ICCProfile **pp)
{
    if (pp == NULL || *pp == NULL)
        return 0;
    ICCProfile *profile = *pp;

    if (profile->file != NULL)
        file_Close(profile->file);
    else
        free(profile->image);

    // Free each decoded form once, however many slots hold it.
    uint32_t count = icc_TagCount(profile);
    if (profile->tagData != NULL && count > 0) {
        void **forms = (void **)malloc(sizeof(void *) * (size_t)count);
        if (forms != NULL) {
            uint32_t n = 0;
            for (uint32_t i = 0; i < count; i++)
                if (profile->tagData[i] != NULL)
                    forms[n++] = profile->tagData[i];
            std::sort(forms, forms + n);
            for (uint32_t i = 0; i < n; i++)
                if (i == 0 || forms[i] != forms[i - 1])
                    free(forms[i]);
            free(forms);
        } else {
            for (uint32_t i = 0; i < count; i++) {
                void *form = profile->tagData[i];
                if (form == NULL)
                    continue;
                uint32_t j = 0;
                while (j < i && profile->tagData[j] != form)
                    j++;
                if (j == i)
                    free(form);
            }
        }
    }
    freeHeaderBlock(profile);
    free(profile->pdfLab);
    free(profile);
    *pp = NULL;
    return 0;
}

// ---------------------------------------------------------------------------
// Reading tags

// Reads the stored bytes of a directory entry (size > 0) into a new buffer.
// `who` names the reporting operation in the messages. Never reads outside
// the source: a tag that does not lie wholly inside it is refused like a
// short read, with the count of bytes that are there.
static uint8_t *readTagBytes(ICCProfile *profile, const ICCTagEntry *entry, const char *who)
{
    if (profile->file == NULL && profile->image == NULL) {
        icc_LogPrint(1, "%s: Internal error!\n", who);
        return NULL;
    }
    uint64_t available = 0;
    if (entry->offset < profile->sourceSize)
        available = std::min<uint64_t>(entry->size, profile->sourceSize - entry->offset);
    if (available < entry->size) {
        icc_LogPrint(1, "%s: Could not read entire buffer (%ld/%d).\n", who, (long)available,
                     (int)entry->size);
        return NULL;
    }
    uint8_t *bytes = (uint8_t *)malloc(entry->size);
    if (bytes == NULL) {
        icc_LogPrint(1, "%s: Could not allocate memory for temporary buffer of %d bytes.\n", who,
                     (int)entry->size);
        return NULL;
    }
    if (profile->file != NULL) {
        size_t got = 0;
        if (file_Seek(profile->file, entry->offset, 0) == 0)
            got = file_Read(profile->file, bytes, entry->size);
        if (got < entry->size) {
            icc_LogPrint(1, "%s: Could not read entire buffer (%ld/%d).\n", who, (long)got,
                         (int)entry->size);
            free(bytes);
            return NULL;
        }
    } else {
        memcpy(bytes, profile->image + entry->offset, entry->size);
    }
    return bytes;
}

int ICC_LoadTag(ICCProfile *profile, uint32_t tagSig)
{
    icc_LogPrint(3, "ICC_LoadTag(%c%c%c%c)\n", SIG_CHARS(tagSig));
    if (profile == NULL) {
        icc_LogPrint(1, "ICC_LoadTag: NULL profile passed.\n");
        return -1;
    }
    if (icc_IsPdfLab(profile)) {
        icc_LogPrint(1, "ICC_LoadTag: PDF-based Lab profile passed - invalid.\n");
        return -1;
    }
    int index = icc_FindTag(profile, tagSig);
    if (index < 0) {
        icc_LogPrint(3, "ICC_LoadTag: Could not find tag signature in profile.\n");
        return -1;
    }
    const ICCTagEntry *entry = &profile->tagList->entry[index];
    if (profile->tagData[index] != NULL || entry->size == 0)
        return index;

    uint8_t *bytes = readTagBytes(profile, entry, "ICC_LoadTag");
    if (bytes == NULL)
        return -1;
    // A tag too short to hold a type signature has no type we know.
    if (entry->size < 4 || !icc_IsLoadableType(icc_ReadSignature(bytes))) {
        icc_LogPrint(1, "ICC_LoadTag: Could not find tag in list of %d supported signatures.\n",
                     ICC_LOAD_TABLE_COUNT);
        free(bytes);
        return -1;
    }
    uint32_t decodedSize = 0;
    void *form = icc_LoadTagType(bytes, entry->size, &decodedSize);
    profile->tagData[index] = form;
    profile->tagDataSize[index] = form != NULL ? decodedSize : 0;
    free(bytes);
    return index;
}

int ICC_LoadTagRaw(ICCProfile *profile, uint32_t tagSig, uint8_t **bytes, uint32_t *length)
{
    icc_LogPrint(3, "ICC_LoadTagRaw(%c%c%c%c)\n", SIG_CHARS(tagSig));
    if (profile == NULL || bytes == NULL || length == NULL) {
        icc_LogPrint(1, "ICC_LoadTagRaw: NULL parameter passed.\n");
        return -1;
    }
    if (icc_IsPdfLab(profile)) {
        icc_LogPrint(1, "ICC_LoadTagRaw: PDF-based Lab profile passed - invalid.\n");
        return -1;
    }
    int index = icc_FindTag(profile, tagSig);
    if (index < 0) {
        icc_LogPrint(3, "ICC_LoadTagRaw: Could not find tag signature in profile.\n");
        return -1;
    }
    const ICCTagEntry *entry = &profile->tagList->entry[index];
    if (profile->tagData[index] != NULL || entry->size == 0)
        return 0;
    uint8_t *raw = readTagBytes(profile, entry, "ICC_LoadTagRaw");
    if (raw == NULL)
        return -1;
    *bytes = raw;
    *length = entry->size;
    return 0;
}

int ICC_TagExists(ICCProfile *profile, uint32_t tagSig, uint32_t typeSig)
{
    icc_LogPrint(3, "ICC_TagExists(%c%c%c%c)\n", SIG_CHARS(tagSig));
    if (profile == NULL) {
        icc_LogPrint(1, "ICC_TagExists: NULL profile passed.\n");
        return 0;
    }
    if (icc_IsPdfLab(profile)) {
        icc_LogPrint(1, "ICC_TagExists: PDF-based Lab profile passed - invalid.\n");
        return 0;
    }
    int index = icc_FindTag(profile, tagSig);
    if (index < 0) {
        icc_LogPrint(3, "ICC_TagExists: Could not find tag signature in profile.\n");
        return 0;
    }
    int wasEmpty = profile->tagData[index] == NULL;
    if (ICC_LoadTag(profile, tagSig) != index)
        return 0;
    const uint32_t *form = (const uint32_t *)profile->tagData[index];
    int exists = form != NULL && form[0] == typeSig;
    // Leave the profile as it was when only this question decoded the tag.
    if (wasEmpty && form != NULL)
        dropSlot(profile, (uint32_t)index);
    return exists;
}

uint32_t icc_GetTagSize(ICCProfile *profile, uint32_t tagSig)
{
    if (profile == NULL || icc_IsPdfLab(profile))
        return 0;
    int index = icc_FindTag(profile, tagSig);
    return index < 0 ? 0 : profile->tagList->entry[index].size;
}

// ---------------------------------------------------------------------------
// Changing tags

int ICC_RemoveTag(ICCProfile *profile, uint32_t tagSig)
{
    icc_LogPrint(3, "ICC_RemoveTag(%c%c%c%c)\n", SIG_CHARS(tagSig));
    if (profile == NULL) {
        icc_LogPrint(1, "ICC_RemoveTag: NULL profile passed.\n");
        return -1;
    }
    if (icc_IsPdfLab(profile)) {
        icc_LogPrint(1, "ICC_RemoveTag: PDF-based Lab profile passed - invalid.\n");
        return -1;
    }
    int found = icc_FindTag(profile, tagSig);
    if (found < 0)
        return 0;
    uint32_t index = (uint32_t)found;
    uint32_t count = profile->tagList->count;
    dropSlot(profile, index);
    ICCTagEntry *entries = profile->tagList->entry;
    for (uint32_t i = index; i + 1 < count; i++) {
        entries[i] = entries[i + 1];
        profile->tagData[i] = profile->tagData[i + 1];
        profile->tagDataSize[i] = profile->tagDataSize[i + 1];
    }
    memset(&entries[count - 1], 0, sizeof(ICCTagEntry));
    profile->tagData[count - 1] = NULL;
    profile->tagDataSize[count - 1] = 0;
    profile->tagList->count = count - 1;
    return 0;
}

int ICC_SetProfileTagData(ICCProfile *profile, uint32_t tagSig, void *data, uint32_t size)
{
    if (profile == NULL || icc_IsPdfLab(profile)) {
        icc_LogPrint(2, "ICC_SetProfileTagData: invalid profile.\n");
        return -1;
    }
    if (data == NULL) {
        icc_LogPrint(2, "ICC_SetProfileTagData(): The tagData is null.\n");
        return -99;
    }
    if (profile->tagList == NULL) {
        icc_LogPrint(3, "ICC_SetProfileTagData(): Empty Tag List\n");
        return -99;
    }
    int index = icc_FindTag(profile, tagSig);
    if (index < 0) {
        icc_LogPrint(2, "ICC_SetProfileTagData(): The tag list is either empty or the tag was "
                        "not found in the list.\n");
        return -99;
    }
    ICCTagEntry *entry = &profile->tagList->entry[index];
    entry->size = size;
    entry->offset = 0;
    if (profile->tagData[index] != data)
        dropSlot(profile, (uint32_t)index);
    profile->tagData[index] = data;
    uint32_t decoded = icc_GetDecodedSize(data, size);
    profile->tagDataSize[index] = decoded != 0 ? decoded : size;
    return 0;
}

ICCProfile *icc_CopyProfileAndAddNewTag(ICCProfile *profile, uint32_t tagSig, const void *data,
                                        uint32_t size)
{
    icc_LogPrint(3, "icc_CopyProfileAndAddNewTag()\n");
    if (profile == NULL || profile->header == NULL || data == NULL || size == 0)
        return NULL;
    uint32_t count = icc_TagCount(profile);
    if (count == UINT32_MAX)
        return NULL;

    ICCProfile *copy = (ICCProfile *)calloc(1, sizeof(ICCProfile));
    if (copy == NULL)
        return NULL;
    if (icc_AllocateHeaderBlock(copy, count + 1) != 0) {
        free(copy);
        return NULL;
    }
    memcpy(copy->header, profile->header, ICC_HEADER_SIZE);
    copy->header->size = icc_Round4(profile->header->size) + size + ICC_TAG_ENTRY_SIZE;

    for (uint32_t i = 0; i < count; i++) {
        copy->tagList->entry[i] = profile->tagList->entry[i];
        void *form = profile->tagData[i];
        if (form == NULL)
            continue;
        uint32_t j = 0;
        while (j < i && profile->tagData[j] != form)
            j++;
        if (j < i) {
            // The same form in two slots stays one form in the copy.
            copy->tagData[i] = copy->tagData[j];
            copy->tagDataSize[i] = copy->tagDataSize[j];
            continue;
        }
        uint32_t formSize = profile->tagDataSize[i];
        void *dup = malloc(formSize != 0 ? formSize : 1);
        if (dup == NULL) {
            ICC_Close(&copy);
            return NULL;
        }
        memcpy(dup, form, formSize);
        copy->tagData[i] = dup;
        copy->tagDataSize[i] = formSize;
    }

    uint32_t copySize = 0;
    void *added = copyForm(data, size, &copySize);
    if (added == NULL) {
        ICC_Close(&copy);
        return NULL;
    }
    copy->tagList->entry[count].sig = tagSig;
    copy->tagList->entry[count].offset = 0;
    copy->tagList->entry[count].size = size;
    copy->tagData[count] = added;
    copy->tagDataSize[count] = copySize;

    // The source and the PDF-based Lab block move to the new handle.
    copy->file = profile->file;
    copy->image = profile->image;
    copy->pdfLab = profile->pdfLab;
    copy->sourceSize = profile->sourceSize;
    profile->file = NULL;
    profile->image = NULL;
    profile->pdfLab = NULL;
    return copy;
}

int ICC_UpdateTag(ICCProfile *profile, uint32_t tagSig, const void *data, uint32_t size)
{
    icc_LogPrint(3, "ICC_UpdateTag(%c%c%c%c)\n", SIG_CHARS(tagSig));
    if (profile == NULL || size == 0 || data == NULL || profile->header == NULL)
        return -1;

    int index = icc_FindTag(profile, tagSig);
    if (index >= 0) {
        uint32_t copySize = 0;
        void *copy = copyForm(data, size, &copySize);
        if (copy == NULL)
            return -99;
        ICCTagEntry *entry = &profile->tagList->entry[index];
        uint32_t growth = (uint32_t)index == profile->tagList->count - 1
                              ? size - entry->size
                              : icc_Round4(size) - icc_Round4(entry->size);
        profile->header->size += growth;
        entry->size = size;
        entry->offset = 0;
        dropSlot(profile, (uint32_t)index);
        profile->tagData[index] = copy;
        profile->tagDataSize[index] = copySize;
        return 0;
    }

    // A new tag. The directory grows in place while its block has room (a
    // block made here holds twice the entries it needed), else it moves into
    // a larger block; the decoded forms stay where they are. (Copying the
    // profile for every tag made adding n tags cost n^2 form copies.)
    uint32_t count = icc_TagCount(profile);
    if (count == UINT32_MAX)
        return -99;
    uint32_t copySize = 0;
    void *added = copyForm(data, size, &copySize);
    if (added == NULL)
        return -99;
    const uint8_t *block = (const uint8_t *)profile->header;
    const size_t capacity =
        (size_t)((const uint8_t *)profile->tagDataSize - (const uint8_t *)profile->tagData) / sizeof(void *);
    const bool room = count < capacity &&
                      slotsOffset(count + 1) <= (size_t)((const uint8_t *)profile->tagData - block);
    if (!room) {
        const uint32_t larger = count < 8 ? 16 : count <= UINT32_MAX / 2 ? 2 * count : count + 1;
        ICCProfile grown = {};
        if (icc_AllocateHeaderBlock(&grown, larger) != 0) {
            free(added);
            return -99;
        }
        memcpy(grown.header, profile->header, ICC_HEADER_SIZE);
        memcpy(grown.tagList->entry, profile->tagList->entry, sizeof(ICCTagEntry) * (size_t)count);
        memcpy(grown.tagData, profile->tagData, sizeof(void *) * (size_t)count);
        memcpy(grown.tagDataSize, profile->tagDataSize, sizeof(uint32_t) * (size_t)count);
        freeHeaderBlock(profile);
        profile->header = grown.header;
        profile->tagList = grown.tagList;
        profile->tagData = grown.tagData;
        profile->tagDataSize = grown.tagDataSize;
    }
    profile->header->size = icc_Round4(profile->header->size) + size + ICC_TAG_ENTRY_SIZE;
    profile->tagList->entry[count].sig = tagSig;
    profile->tagList->entry[count].offset = 0;
    profile->tagList->entry[count].size = size;
    profile->tagData[count] = added;
    profile->tagDataSize[count] = copySize;
    profile->tagList->count = count + 1;
    return 0;
}

int icc_UpdateTextTag(ICCProfile *profile, uint32_t tagSig, const char *text)
{
    if (text == NULL || text[0] == '\0')
        return -1;
    size_t length = strlen(text);
    if (length > UINT32_MAX - 9)
        return -1;
    uint32_t size = (uint32_t)length + 9;
    ICCTextType *form = (ICCTextType *)malloc(size);
    if (form == NULL)
        return -1;
    form->sig = ICC_TYPE_TEXT;
    form->reserved = 0;
    memcpy(form->text, text, length + 1);
    int result = ICC_UpdateTag(profile, tagSig, form, size);
    free(form);
    return result;
}

int icc_UpdateXYZTag(ICCProfile *profile, uint32_t tagSig, const float *xyz, int count)
{
    if (count <= 0 || xyz == NULL || (uint64_t)count * 12 + 8 > UINT32_MAX)
        return -1;
    uint32_t size = (uint32_t)count * 12 + 8;
    ICCXYZType *form = (ICCXYZType *)malloc(size);
    if (form == NULL)
        return -1;
    form->sig = ICC_TYPE_XYZ;
    form->reserved = 0;
    for (size_t i = 0; i < (size_t)count * 3; i++)
        form->xyz[i] = icc_FloatToS15Fixed16(xyz[i]);
    int result = ICC_UpdateTag(profile, tagSig, form, size);
    free(form);
    return result;
}

int icc_UpdateCurveTag(ICCProfile *profile, uint32_t tagSig, const uint16_t *entries, int count)
{
    if (count < 0 || (count > 0 && entries == NULL))
        return -1;
    uint32_t size = (uint32_t)count * 2 + 12;
    ICCCurveType *form = (ICCCurveType *)malloc(size);
    if (form == NULL)
        return -1;
    form->sig = ICC_TYPE_CURV;
    form->reserved = 0;
    form->count = (uint32_t)count;
    if (count > 0)
        memcpy(form->entries, entries, (size_t)count * 2);
    int result = ICC_UpdateTag(profile, tagSig, form, size);
    free(form);
    return result;
}

int icc_UpdateS15Fixed16ArrayTag(ICCProfile *profile, uint32_t tagSig, const float *values,
                                 int count)
{
    if (count < 0 || (count > 0 && values == NULL) || (uint64_t)count * 4 + 8 > UINT32_MAX)
        return -1;
    uint32_t size = (uint32_t)count * 4 + 8;
    ICCS15Fixed16ArrayType *form = (ICCS15Fixed16ArrayType *)malloc(size);
    if (form == NULL)
        return -1;
    form->sig = ICC_TYPE_SF32;
    form->reserved = 0;
    for (int i = 0; i < count; i++)
        form->values[i] = icc_FloatToS15Fixed16(values[i]);
    int result = ICC_UpdateTag(profile, tagSig, form, size);
    free(form);
    return result;
}

// ---------------------------------------------------------------------------
// Header queries

uint32_t ICC_GetColorSpace(ICCProfile *profile)
{
    if (profile == NULL)
        return (uint32_t)-1;
    if (profile->header == NULL)
        return profile->pdfLab != NULL ? ICC_SIG('L', 'a', 'b', ' ') : (uint32_t)-1;
    return profile->header->colorSpace;
}

uint32_t ICC_GetPCS(ICCProfile *profile)
{
    if (profile == NULL)
        return (uint32_t)-1;
    if (profile->header == NULL)
        return profile->pdfLab != NULL ? ICC_SIG('L', 'a', 'b', ' ') : (uint32_t)-1;
    return profile->header->pcs;
}

uint32_t ICC_GetDeviceClass(ICCProfile *profile)
{
    if (profile == NULL)
        return (uint32_t)-1;
    if (profile->header == NULL)
        return profile->pdfLab != NULL ? ICC_SIG('a', 'b', 's', 't') : (uint32_t)-1;
    return profile->header->deviceClass;
}

int icc_GetNumChannels(uint32_t colorSpace)
{
    switch (colorSpace) {
    case ICC_SIG('G', 'R', 'A', 'Y'):
        return 1;
    case ICC_SIG('R', 'G', 'B', ' '):
    case ICC_SIG('L', 'a', 'b', ' '):
    case ICC_SIG('X', 'Y', 'Z', ' '):
    case ICC_SIG('L', 'u', 'v', ' '):
    case ICC_SIG('Y', 'C', 'b', 'r'):
    case ICC_SIG('Y', 'x', 'y', ' '):
    case ICC_SIG('H', 'S', 'V', ' '):
    case ICC_SIG('H', 'L', 'S', ' '):
    case ICC_SIG('C', 'M', 'Y', ' '):
        return 3;
    case ICC_SIG('C', 'M', 'Y', 'K'):
        return 4;
    default:
        break;
    }
    // 'nCLR': n is 1..9 or A..G for 10..16.
    if ((colorSpace & 0x00FFFFFFu) == ICC_SIG(0, 'C', 'L', 'R')) {
        char n = (char)(colorSpace >> 24);
        if (n >= '1' && n <= '9')
            return n - '0';
        if (n >= 'A' && n <= 'G')
            return n - 'A' + 10;
    }
    return 0;
}

int icc_GetProfileNumChannels(ICCProfile *profile)
{
    if (profile == NULL)
        return 0;
    if (profile->header == NULL)
        return profile->pdfLab != NULL ? 3 : 0;
    return icc_GetNumChannels(profile->header->colorSpace);
}
