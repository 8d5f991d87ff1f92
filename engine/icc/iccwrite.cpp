// Profile serialisation (packing into a buffer, writing to a file) and the
// MD5 profile ID.
//
// Stored sizes: the serialiser takes each tag's stored size from its
// directory entry. Entries read from a source keep their stored size, and
// every operation that puts a decoded form into a slot sets the entry's
// size to the form's serialised size, so no stored size is recomputed
// from a decoded form here.

#include "engine/icc/iccwrite.h"

#include <stdlib.h>
#include <string.h>

#include <map>
#include <new>
#include <string>
#include <tuple>
#include <unordered_map>

#include "engine/brain/brain.h"
#include "engine/brain/fileio.h"
#include "engine/brain/md5.h"
#include "engine/icc/iccnumbers.h"
#include "engine/icc/iccprivate.h"
#include "engine/icc/tagtypes.h"

namespace {

struct PairHash {
    size_t operator()(const std::pair<uint64_t, uint32_t> &key) const
    {
        return std::hash<uint64_t>()(key.first * 0x9E3779B97F4A7C15ull ^ key.second);
    }
};

using SlotMap = std::unordered_map<std::pair<uint64_t, uint32_t>, uint32_t, PairHash>;

// Assigns every entry its stored offset. An entry shares the slot of the
// first earlier entry that was read from the same bytes (same non-zero
// source offset and size) or holds the same in-memory form (source offset
// 0, same pointer, same size); any other entry gets a new slot at the
// current end. Returns the packed size (> UINT32_MAX when it does not fit
// the size field), or 0 when memory runs out.
uint64_t assignSlots(const ICCProfile *profile, uint32_t *newOffset)
{
    uint32_t count = icc_TagCount(profile);
    uint64_t end = ICC_DIRECTORY_START + (uint64_t)ICC_TAG_ENTRY_SIZE * count;
    try {
        SlotMap bySource, byForm;
        for (uint32_t i = 0; i < count; i++) {
            const ICCTagEntry &entry = profile->tagList->entry[i];
            SlotMap &map = entry.offset != 0 ? bySource : byForm;
            uint64_t key = entry.offset != 0 ? entry.offset
                                             : (uint64_t)(uintptr_t)profile->tagData[i];
            auto found = map.emplace(std::make_pair(key, entry.size), i);
            if (!found.second) {
                newOffset[i] = newOffset[found.first->second];
                continue;
            }
            newOffset[i] = end <= UINT32_MAX ? (uint32_t)end : 0;
            end += ((uint64_t)entry.size + 3) & ~(uint64_t)3;
        }
    } catch (const std::bad_alloc &) {
        return 0;
    }
    return end;
}

// Finds, for each entry with a decoded form, whether an earlier entry has
// the same form, stored offset and size: such an entry is written once.
// duplicate[i] is set to 1 for the later ones. false when memory runs out.
bool markDuplicateForms(const ICCProfile *profile, const uint32_t *newOffset, uint8_t *duplicate)
{
    uint32_t count = icc_TagCount(profile);
    try {
        std::map<std::tuple<const void *, uint32_t, uint32_t>, uint32_t> seen;
        for (uint32_t i = 0; i < count; i++) {
            duplicate[i] = 0;
            const void *form = profile->tagData[i];
            if (form == NULL)
                continue;
            auto key = std::make_tuple(form, newOffset[i], profile->tagList->entry[i].size);
            if (!seen.emplace(key, i).second)
                duplicate[i] = 1;
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// Reads `size` source bytes at `offset` into dest; false when they cannot
// all be had.
bool readSource(ICCProfile *profile, uint32_t offset, uint32_t size, uint8_t *dest)
{
    if ((uint64_t)offset + size > profile->sourceSize)
        return false;
    if (profile->file != NULL) {
        if (file_Seek(profile->file, offset, 0) != 0)
            return false;
        return file_Read(profile->file, dest, size) == size;
    }
    if (profile->image != NULL) {
        memcpy(dest, profile->image + offset, size);
        return true;
    }
    return false;
}

void storeProfileID(ICCProfile *profile)
{
    uint8_t digest[16];
    if (profile->header->version >= 0x04000000u && icc_ComputeProfileID(profile, digest) == 0)
        memcpy(profile->header->profileID, digest, sizeof digest);
    else
        memset(profile->header->profileID, 0, sizeof profile->header->profileID);
}

void writeDirectory(const ICCProfile *profile, const uint32_t *newOffset, uint8_t *dest)
{
    uint32_t count = icc_TagCount(profile);
    icc_EncodeHeader(profile->header, dest);
    icc_WriteUInt32Number(dest + ICC_HEADER_SIZE, count);
    for (uint32_t i = 0; i < count; i++) {
        uint8_t *raw = dest + ICC_DIRECTORY_START + (size_t)ICC_TAG_ENTRY_SIZE * i;
        icc_WriteSignature(raw, profile->tagList->entry[i].sig);
        icc_WriteUInt32Number(raw + 4, newOffset[i]);
        icc_WriteUInt32Number(raw + 8, profile->tagList->entry[i].size);
    }
}

} // namespace

void icc_StoreTagForm(const ICCProfile *profile, uint32_t index, uint8_t *dest, uint32_t size)
{
    const void *form = profile->tagData[index];
    uint32_t formSize = profile->tagDataSize[index];
    if (formSize >= 4 && icc_IsRestorableType(*(const uint32_t *)form)) {
        icc_RestoreTagType(dest, form, size);
        return;
    }
    uint32_t n = formSize < size ? formSize : size;
    memcpy(dest, form, n);
    memset(dest + n, 0, size - n);
}

// ---------------------------------------------------------------------------
// Packing

uint32_t icc_GetPackedSize(ICCProfile *profile)
{
    if (profile == NULL || profile->header == NULL)
        return 0;
    uint32_t count = icc_TagCount(profile);
    if (count == 0)
        return ICC_DIRECTORY_START;
    uint32_t *newOffset = (uint32_t *)malloc(sizeof(uint32_t) * (size_t)count);
    if (newOffset == NULL)
        return 0;
    uint64_t total = assignSlots(profile, newOffset);
    free(newOffset);
    return total <= UINT32_MAX ? (uint32_t)total : 0;
}

int icc_PackProfile(ICCProfile *profile, uint8_t *buffer, uint32_t bufferSize)
{
    if (profile == NULL || profile->header == NULL || buffer == NULL)
        return -1;
    uint32_t count = icc_TagCount(profile);
    size_t listBytes = sizeof(uint32_t) * (size_t)count + 1;
    uint32_t *newOffset = (uint32_t *)malloc(listBytes);
    uint8_t *duplicate = (uint8_t *)malloc(count + 1);
    if (newOffset == NULL || duplicate == NULL) {
        free(newOffset);
        free(duplicate);
        return -5;
    }
    int result = 0;
    uint64_t total = assignSlots(profile, newOffset);
    if (total == 0 || !markDuplicateForms(profile, newOffset, duplicate))
        result = -5;
    else if (total > bufferSize)
        result = total > UINT32_MAX ? -99 : -1;
    if (result != 0) {
        free(newOffset);
        free(duplicate);
        return result;
    }

    profile->header->size = (uint32_t)total;
    writeDirectory(profile, newOffset, buffer);

    for (uint32_t i = 0; i < count && result == 0; i++) {
        const ICCTagEntry &entry = profile->tagList->entry[i];
        uint64_t end = (uint64_t)newOffset[i] + entry.size;
        if (end > bufferSize) {
            result = -99;
            break;
        }
        uint8_t *dest = buffer + newOffset[i];
        if (profile->tagData[i] != NULL) {
            if (!duplicate[i])
                icc_StoreTagForm(profile, i, dest, entry.size);
        } else if (entry.size > 0 && !readSource(profile, entry.offset, entry.size, dest)) {
            result = -99;
            break;
        }
        // Zero padding up to the next multiple of 4.
        uint64_t padded = (end + 3) & ~(uint64_t)3;
        if (padded > bufferSize)
            padded = bufferSize;
        memset(buffer + end, 0, (size_t)(padded - end));
    }
    free(newOffset);
    free(duplicate);
    return result;
}

int icc_ComputeProfileID(ICCProfile *profile, uint8_t *digest16)
{
    if (profile == NULL || digest16 == NULL || profile->header == NULL)
        return -1;
    ICCHeader *header = profile->header;
    uint32_t flags = header->flags;
    uint32_t intent = header->renderingIntent;
    uint8_t id[16];
    memcpy(id, header->profileID, sizeof id);
    header->flags = 0;
    header->renderingIntent = 0;
    memset(header->profileID, 0, sizeof header->profileID);

    int result = -1;
    uint32_t total = icc_GetPackedSize(profile);
    uint8_t *buffer = total != 0 ? (uint8_t *)calloc(1, total) : NULL;
    if (buffer != NULL && icc_PackProfile(profile, buffer, total) == 0) {
        md5_Buffer(buffer, total, digest16);
        result = 0;
    }
    free(buffer);

    header->flags = flags;
    header->renderingIntent = intent;
    memcpy(header->profileID, id, sizeof id);
    return result;
}

int icc_PackProfileWithID(ICCProfile *profile, uint8_t *buffer, uint32_t bufferSize)
{
    if (profile == NULL || profile->header == NULL)
        return -1;
    storeProfileID(profile);
    return icc_PackProfile(profile, buffer, bufferSize);
}

// ---------------------------------------------------------------------------
// Writing

int icc_FileSeekSet(FILE *file, int64_t offset)
{
    if (file == NULL || offset < 0)
        return -1;
    if (file_Seek(file, 0, 2) != 0)
        return -1;
    int64_t length = file_Tell(file);
    if (length < 0)
        return -1;
    static const uint8_t zeros[128] = {0};
    while (length < offset) {
        size_t chunk = offset - length < (int64_t)sizeof zeros ? (size_t)(offset - length)
                                                               : sizeof zeros;
        size_t written = file_Write(file, zeros, chunk);
        if (written == 0) {
            icc_LogPrint(1, "icc_FileSeekSet: Could not grow file to specified seek offset!\n");
            break;
        }
        icc_LogPrint(4, "icc_FileSeekSet: Grew file by %d byte(s)!\n", (int)written);
        length += (int64_t)written;
    }
    if (length < offset)
        return -1;
    return file_Seek(file, offset, 0) == 0 ? 0 : -1;
}

// Writes one tag's stored bytes at the file's current position.
static int writeTag(ICCProfile *profile, uint32_t index, FILE *out)
{
    const ICCTagEntry &entry = profile->tagList->entry[index];
    if (entry.size == 0)
        return 0;
    if (profile->tagData[index] != NULL) {
        uint8_t *bytes = (uint8_t *)calloc(1, entry.size);
        if (bytes == NULL)
            return -5;
        icc_StoreTagForm(profile, index, bytes, entry.size);
        size_t written = file_Write(out, bytes, entry.size);
        free(bytes);
        return written == entry.size ? 0 : -99;
    }
    if (profile->file != NULL) {
        if ((uint64_t)entry.offset + entry.size > profile->sourceSize ||
            file_Seek(profile->file, entry.offset, 0) != 0)
            return -99;
        uint8_t chunk[1024];
        uint32_t left = entry.size;
        while (left > 0) {
            size_t want = left < sizeof chunk ? left : sizeof chunk;
            size_t got = file_Read(profile->file, chunk, want);
            if (got == 0 || file_Write(out, chunk, got) != got)
                return -99;
            left -= (uint32_t)got;
        }
        return 0;
    }
    if (profile->image != NULL) {
        if ((uint64_t)entry.offset + entry.size > profile->sourceSize)
            return -99;
        return file_Write(out, profile->image + entry.offset, entry.size) == entry.size ? 0 : -99;
    }
    // A tag with a size but neither data nor a source cannot be written.
    icc_LogPrint(1, "ICC_Write: Internal error!\n");
    return -99;
}

int ICC_Write(ICCProfile *profile, const char *path)
{
    icc_LogPrint(3, "ICC_Write()\n");
    if (profile == NULL || profile->header == NULL || path == NULL)
        return -1;

    // The profile is written under a temporary name beside the target and
    // renamed over it when complete: a failure leaves any existing file
    // (possibly the profile's own source) as it was.
    std::string temporary;
    FILE *out = NULL;
    try {
        temporary.assign(strlen(path) + 64, '\0');
        out = brain_CreateTemporaryBeside(path, "wb+", &temporary[0], temporary.size());
        temporary.resize(strlen(temporary.c_str()));
    } catch (const std::bad_alloc &) {
        out = NULL;
    }
    if (out == NULL) {
        icc_LogPrint(1, "ICC_Write: Unable to open file in Write mode.\n");
        return -99;
    }

    uint32_t count = icc_TagCount(profile);
    uint32_t *newOffset = (uint32_t *)malloc(sizeof(uint32_t) * (size_t)count + 1);
    uint8_t *duplicate = (uint8_t *)malloc(count + 1);
    uint8_t *directory = (uint8_t *)malloc(ICC_DIRECTORY_START + (size_t)ICC_TAG_ENTRY_SIZE * count);
    if (newOffset == NULL || duplicate == NULL || directory == NULL) {
        icc_LogPrint(1, "ICC_Write: Unable to allocate memory for new list.\n");
        free(newOffset);
        free(duplicate);
        free(directory);
        file_Close(out);
        file_Delete(temporary.c_str());
        return -99;
    }

    uint8_t savedID[16];
    memcpy(savedID, profile->header->profileID, sizeof savedID);
    uint32_t savedSize = profile->header->size;
    storeProfileID(profile);

    int result = 0;
    uint64_t total = assignSlots(profile, newOffset);
    if (total == 0 || total > UINT32_MAX || !markDuplicateForms(profile, newOffset, duplicate))
        result = -99;

    if (result == 0) {
        profile->header->size = (uint32_t)total;
        writeDirectory(profile, newOffset, directory);
        size_t directoryBytes = ICC_DIRECTORY_START + (size_t)ICC_TAG_ENTRY_SIZE * count;
        if (icc_FileSeekSet(out, 0) != 0 ||
            file_Write(out, directory, directoryBytes) != directoryBytes)
            result = -99;
    }
    for (uint32_t i = 0; i < count && result != -5 && result == 0; i++) {
        if (duplicate[i])
            continue;
        if (icc_FileSeekSet(out, newOffset[i]) != 0) {
            result = -99;
            break;
        }
        int tagResult = writeTag(profile, i, out);
        if (tagResult != 0)
            result = tagResult;
    }
    if (result == 0 && icc_FileSeekSet(out, (int64_t)total) != 0)
        result = -99;
    if (file_Close(out) != 0 && result == 0)
        result = -99;
    free(duplicate);
    free(directory);

    if (result == 0 && brain_Rename(path, temporary.c_str()) != 0)
        result = -99;
    if (result != 0) {
        file_Delete(temporary.c_str());
        free(newOffset);
        profile->header->size = savedSize;
        memcpy(profile->header->profileID, savedID, sizeof savedID);
        return result;
    }

    // Read the tags from the written file from now on. When it cannot be
    // opened again the handle keeps its old source, which is still whole.
    FILE *written = file_Open(path, FILE_FLAG_READ);
    if (written != NULL) {
        if (profile->file != NULL)
            file_Close(profile->file);
        free(profile->image);
        profile->file = written;
        profile->image = NULL;
        profile->sourceSize = total;
        for (uint32_t i = 0; i < count; i++)
            profile->tagList->entry[i].offset = newOffset[i];
    }
    free(newOffset);
    return 0;
}
