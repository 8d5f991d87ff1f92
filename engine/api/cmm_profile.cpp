// The life of a profile handle: opening, copying, packing, saving, the
// profile ID, closing and releasing, and UTF-8 input texts.

#include "engine/api/cmm_profile.h"

#include <stdlib.h>
#include <string.h>

#include "engine/api/cmm_internal.h"
#include "engine/brain/brain.h"
#include "engine/brain/fileio.h"
#include "engine/brain/outsink.h"
#include "engine/encodings/l10n.h"
#include "engine/icc/iccwrite.h"

// ---------------------------------------------------------------------------
// Opening

ICCProfile *CMM_OpenProfile(const char *path)
{
    return ICC_Open(path);
}

ICCProfile *CMM_OpenProfileUtf8(const char *path)
{
    return ICC_OpenUTF8(path);
}

ICCProfile *CMM_OpenProfileFromMemory(const void *image)
{
    return ICC_OpenBuffer((const uint8_t *)image);
}

ICCProfile *CMM_OpenProfileFromMemorySized(const void *image, uint32_t length)
{
    if (length == 0)
        return ICC_OpenBuffer((const uint8_t *)image);
    return ICC_OpenBufferSized((const uint8_t *)image, length);
}

ICCProfile *CMM_OpenBuiltInProfile(int32_t id)
{
    uint32_t length = 0;
    const uint8_t *image = cmm_builtInProfileImage(id, &length);
    if (image == NULL)
        return NULL;
    return ICC_OpenBufferSized(image, length);
}

ICCProfile *cmm_openDefaultRgbProfile(void)
{
    return CMM_OpenBuiltInProfile(CMM_BUILTIN_ZUDORI);
}

// ---------------------------------------------------------------------------
// Copying

// 1 when every tag that is not held in memory lies wholly inside the file or
// image the profile was opened from. A damaged directory may announce tags
// of any size: such a profile is refused before its packed size is
// allocated.
static bool sourceHoldsEveryTag(const ICCProfile *profile)
{
    uint32_t count = profile->tagList != NULL ? profile->tagList->count : 0;
    bool hasSource = profile->file != NULL || profile->image != NULL;
    for (uint32_t i = 0; i < count; i++) {
        const ICCTagEntry &entry = profile->tagList->entry[i];
        if (profile->tagData[i] != NULL || entry.size == 0)
            continue;
        if (!hasSource || (uint64_t)entry.offset + entry.size > profile->sourceSize)
            return false;
    }
    return true;
}

// Reads up to n bytes, repeating short reads until n are in or a read
// returns nothing. The count read.
static size_t readFully(FILE *file, uint8_t *dest, size_t n)
{
    size_t done = 0;
    while (done < n) {
        size_t got = file_Read(file, dest + done, n - done);
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

uint8_t *cmm_readProfileImage(FILE *file)
{
    int64_t position = file_Tell(file);
    if (position < 0)
        return NULL;
    uint8_t *image = NULL;
    uint8_t head[4];
    if (file_Seek(file, 0, 0) == 0 && readFully(file, head, 4) == 4) {
        uint32_t size = (uint32_t)head[0] << 24 | (uint32_t)head[1] << 16 |
                        (uint32_t)head[2] << 8 | head[3];
        // A size that cannot hold its own four bytes, or that the file
        // cannot hold, gives no image (and no needless allocation).
        int64_t length = file_GetSize(file);
        if (size >= 4 && length >= (int64_t)size) {
            image = (uint8_t *)malloc(size);
            if (image != NULL) {
                memcpy(image, head, 4);
                if (readFully(file, image + 4, size - 4) != size - 4) {
                    free(image);
                    image = NULL;
                }
            }
        }
    }
    file_Seek(file, position, 0);
    return image;
}

ICCProfile *CMM_CopyProfile(ICCProfile *profile)
{
    if (profile == NULL)
        return NULL;
    if (cmm_isPdfLabProfile(profile)) {
        ICCProfile *copy = (ICCProfile *)calloc(1, sizeof(ICCProfile));
        ICCPdfLab *lab = (ICCPdfLab *)malloc(sizeof(ICCPdfLab));
        if (copy == NULL || lab == NULL) {
            free(copy);
            free(lab);
            return NULL;
        }
        memcpy(lab, profile->pdfLab, sizeof *lab);
        copy->pdfLab = lab;
        return copy;
    }
    if (!cmm_hasHeader(profile) || !sourceHoldsEveryTag(profile))
        return NULL;

    // The copy is the profile as it stands, packed with the header as it is
    // (its stored ID included) and opened as a memory image. Packing reads
    // untouched tags from the file, whose position is kept for the caller.
    int64_t position = profile->file != NULL ? file_Tell(profile->file) : -1;
    uint32_t headerSize = profile->header->size;
    ICCProfile *copy = NULL;
    uint32_t total = icc_GetPackedSize(profile);
    uint8_t *image = total != 0 ? (uint8_t *)calloc(1, total) : NULL;
    if (image != NULL && icc_PackProfile(profile, image, total) == 0)
        copy = ICC_OpenBufferSized(image, total);
    free(image);
    profile->header->size = headerSize;
    if (position >= 0)
        file_Seek(profile->file, position, 0);
    return copy;
}

// ---------------------------------------------------------------------------
// Packing and saving

int cmm_packProfile(ICCProfile *profile, uint8_t **buffer, uint32_t *size)
{
    if (profile == NULL || buffer == NULL || !cmm_hasHeader(profile))
        return -1;
    uint32_t total = sourceHoldsEveryTag(profile) ? icc_GetPackedSize(profile) : 0;
    uint8_t *bytes = total != 0 ? (uint8_t *)calloc(1, total) : NULL;
    if (bytes == NULL || icc_PackProfileWithID(profile, bytes, total) != 0) {
        free(bytes);
        *buffer = NULL;
        if (size != NULL)
            *size = 0;
        return -1;
    }
    *buffer = bytes;
    if (size != NULL)
        *size = total;
    return 0;
}

int CMM_SaveProfileToMemory(ICCProfile *profile, uint8_t **buffer, uint32_t *size)
{
    if (profile == NULL || buffer == NULL)
        return -1;
    uint8_t *bytes = NULL;
    uint32_t total = 0;
    if (cmm_packProfile(profile, &bytes, &total) != 0)
        return -1;
    *buffer = bytes;
    if (size != NULL)
        *size = total;
    return 0;
}

int CMM_SaveProfileToPath(ICCProfile *profile, const char *path)
{
    if (profile == NULL || path == NULL || path[0] == '\0' || !cmm_hasHeader(profile))
        return -1;
    uint8_t *bytes = NULL;
    uint32_t total = 0;
    if (cmm_packProfile(profile, &bytes, &total) != 0)
        return -1;

    size_t nameSize = strlen(path) + 64;
    char *temporary = (char *)malloc(nameSize);
    FILE *out = temporary != NULL
                    ? brain_CreateTemporaryBeside(path, "wb", temporary, nameSize)
                    : NULL;
    int result = -1;
    if (out != NULL) {
        bool written = file_Write(out, bytes, total) == total;
        written = file_Flush(out) == 0 && written;
        written = file_Close(out) == 0 && written;
        if (written && brain_Rename(path, temporary) == 0)
            result = 0;
        else
            brain_Unlink(temporary);
    }
    free(temporary);
    free(bytes);
    return result;
}

uint32_t CMM_GetProfileSize(ICCProfile *profile)
{
    return icc_GetPackedSize(profile);
}

int CMM_ComputeProfileID(ICCProfile *profile, uint8_t *id)
{
    if (profile == NULL || id == NULL || !cmm_hasHeader(profile) ||
        !sourceHoldsEveryTag(profile))
        return -1;
    uint32_t headerSize = profile->header->size;
    int result = icc_ComputeProfileID(profile, id) == 0 ? 0 : -1;
    profile->header->size = headerSize;
    return result;
}

// ---------------------------------------------------------------------------
// Releasing

int CMM_CloseProfile(ICCProfile **profile)
{
    ICC_Close(profile);
    return 0;
}

int CMM_FreeMemory(void *address)
{
    if (address == NULL)
        return -1;
    // The caller's variable may be a pointer of any type: read and clear it
    // as bytes.
    void *block;
    memcpy(&block, address, sizeof block);
    free(block);
    block = NULL;
    memcpy(address, &block, sizeof block);
    return 0;
}

void CMM_Shutdown(void)
{
    Quillar_ShutdownEngine();
}

// ---------------------------------------------------------------------------
// Texts

char *cmm_toUtf8WithBom(const char *encoding, const char *text)
{
    static const char mark[3] = {'\xEF', '\xBB', '\xBF'};
    if (text == NULL)
        return NULL;
    if (encoding != NULL) {
        char *out = NULL;
        if (L10N_ToUTF8(text, encoding, &out) != 0)
            return NULL;
        return out;
    }
    size_t length = strlen(text);
    bool marked = length >= 3 && memcmp(text, mark, 3) == 0;
    size_t extra = marked ? 0 : 3;
    char *out = (char *)malloc(length + extra + 1);
    if (out == NULL)
        return NULL;
    memcpy(out, mark, extra);
    memcpy(out + extra, text, length + 1);
    return out;
}
