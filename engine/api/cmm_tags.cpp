// Header fields, creation date, tag directory, raw tag data and XYZ tags of
// a profile handle.

#include "engine/api/cmm_tags.h"

#include <stdlib.h>
#include <string.h>

#include "engine/api/cmm_internal.h"
#include "engine/icc/iccnumbers.h"
#include "engine/icc/iccwrite.h"
#include "engine/icc/tagtypes.h"

namespace {

// Spare zero bytes behind a copy of caller data, so that reading a form's
// fixed head never leaves the copy, however short the data is.
constexpr uint32_t kFormSlack = 64;

int findTag(const ICCProfile *profile, uint32_t tagSig)
{
    uint32_t count = profile->tagList != NULL ? profile->tagList->count : 0;
    for (uint32_t i = 0; i < count; i++)
        if (profile->tagList->entry[i].sig == tagSig)
            return (int)i;
    return -1;
}

uint32_t hostWord(const void *bytes)
{
    uint32_t word;
    memcpy(&word, bytes, sizeof word);
    return word;
}

uint32_t bigEndianWord(const void *bytes)
{
    const uint8_t *b = (const uint8_t *)bytes;
    return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
}

float nonNegative(int32_t fixed)
{
    float value = icc_S15Fixed16ToFloat(fixed);
    return value < 0.0f ? 0.0f : value;
}

// Stores the decoded form of `size` stored bytes under tagSig; 0 or -1.
int storeForm(ICCProfile *profile, uint32_t tagSig, const void *form, uint32_t size)
{
    return ICC_UpdateTag(profile, tagSig, form, size) == 0 ? 0 : -1;
}

// Data in the engine's in-memory form of a type it decodes: encoded to its
// stored bytes and decoded again, which refuses a form whose counts do not
// fit its size; the decoded result is stored.
int setInMemoryForm(ICCProfile *profile, uint32_t tagSig, const uint8_t *form, uint32_t size)
{
    uint8_t *stored = (uint8_t *)malloc(size);
    if (stored == NULL)
        return -1;
    icc_RestoreTagType(stored, form, size);
    uint32_t decodedSize = 0;
    void *decoded = icc_LoadTagType(stored, size, &decodedSize);
    free(stored);
    if (decoded == NULL)
        return -1;
    int result = storeForm(profile, tagSig, decoded, size);
    free(decoded);
    return result;
}

// Stored (file) bytes. When they are of a type the engine decodes and
// decoding then encoding gives the same bytes back, the decoded form is
// stored, so that every reader of the tag finds the form it expects;
// otherwise the bytes themselves, which packing writes unchanged.
int setStoredBytes(ICCProfile *profile, uint32_t tagSig, const uint8_t *bytes, uint32_t size)
{
    if (size >= 8 && icc_IsLoadableType(bigEndianWord(bytes))) {
        uint32_t decodedSize = 0;
        void *decoded = icc_LoadTagType(bytes, size, &decodedSize);
        if (decoded != NULL) {
            uint8_t *again = (uint8_t *)malloc(size);
            bool same = false;
            if (again != NULL) {
                icc_RestoreTagType(again, decoded, size);
                same = memcmp(again, bytes, size) == 0;
            }
            free(again);
            int result = same ? storeForm(profile, tagSig, decoded, size) : 1;
            free(decoded);
            if (result != 1)
                return result;
        }
    }
    return storeForm(profile, tagSig, bytes, size);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared with the other files of the interface

const void *cmm_tagForm(ICCProfile *profile, uint32_t tagSig, uint32_t *formSize, void **owned)
{
    if (owned != NULL)
        *owned = NULL;
    if (formSize != NULL)
        *formSize = 0;
    if (!cmm_hasHeader(profile) || owned == NULL)
        return NULL;
    int index = ICC_LoadTag(profile, tagSig);
    if (index < 0)
        return NULL;
    const void *form = profile->tagData[index];
    uint32_t size = profile->tagDataSize[index];
    if (form == NULL || size < 4)
        return NULL;
    if (icc_IsRestorableType(hostWord(form))) {
        if (formSize != NULL)
            *formSize = size;
        return form;
    }
    // Stored bytes that the interface keeps as given.
    uint32_t decodedSize = 0;
    void *decoded = icc_LoadTagType((const uint8_t *)form, size, &decodedSize);
    if (decoded == NULL)
        return NULL;
    *owned = decoded;
    if (formSize != NULL)
        *formSize = decodedSize;
    return decoded;
}

// ---------------------------------------------------------------------------
// Header fields

int32_t CMM_GetColorSpace(ICCProfile *profile)
{
    return (int32_t)ICC_GetColorSpace(profile);
}

int32_t CMM_GetPCS(ICCProfile *profile)
{
    return (int32_t)ICC_GetPCS(profile);
}

int32_t CMM_GetDeviceClass(ICCProfile *profile)
{
    return (int32_t)ICC_GetDeviceClass(profile);
}

int32_t CMM_GetCMMType(ICCProfile *profile)
{
    return cmm_hasHeader(profile) ? (int32_t)profile->header->cmmId : CMM_INVALID_SIGNATURE;
}

int32_t CMM_GetManufacturer(ICCProfile *profile)
{
    return cmm_hasHeader(profile) ? (int32_t)profile->header->manufacturer
                                  : CMM_INVALID_SIGNATURE;
}

int32_t CMM_GetCreator(ICCProfile *profile)
{
    return cmm_hasHeader(profile) ? (int32_t)profile->header->creator : CMM_INVALID_SIGNATURE;
}

int32_t CMM_GetFileSignature(ICCProfile *profile)
{
    return cmm_hasHeader(profile) ? (int32_t)profile->header->magic : CMM_INVALID_SIGNATURE;
}

int32_t CMM_GetPlatform(ICCProfile *profile)
{
    return cmm_hasHeader(profile) ? (int32_t)profile->header->platform : -1;
}

int32_t CMM_GetRenderingIntent(ICCProfile *profile)
{
    return cmm_hasHeader(profile) ? (int32_t)profile->header->renderingIntent : -1;
}

uint32_t CMM_GetModel(ICCProfile *profile)
{
    return cmm_hasHeader(profile) ? profile->header->model : 0;
}

uint32_t CMM_GetVersion(ICCProfile *profile)
{
    // Major, minor and revision; the two reserved bytes of the field are
    // not part of the version.
    return cmm_hasHeader(profile) ? profile->header->version & 0xFFFF0000u : 0;
}

uint32_t CMM_GetTagCount(ICCProfile *profile)
{
    return cmm_hasHeader(profile) && profile->tagList != NULL ? profile->tagList->count : 0;
}

int32_t CMM_GetChannelCountOfSpace(uint32_t colorSpace)
{
    return icc_GetNumChannels(colorSpace);
}

int32_t CMM_GetChannelCount(ICCProfile *profile)
{
    if (cmm_isPdfLabProfile(profile))
        return 3;
    if (!cmm_hasHeader(profile))
        return -1;
    return icc_GetNumChannels(profile->header->colorSpace);
}

int CMM_GetHeaderIlluminant(ICCProfile *profile, float *xyz)
{
    if (!cmm_hasHeader(profile) || xyz == NULL)
        return -1;
    for (int k = 0; k < 3; k++)
        xyz[k] = nonNegative(profile->header->illuminant[k]);
    return 0;
}

CMMDateTime CMM_GetCreationDate(ICCProfile *profile)
{
    CMMDateTime date = {0, 0, 0, 0, 0, 0};
    if (!cmm_hasHeader(profile))
        return date;
    const uint16_t *d = profile->header->date;
    date.year = d[0];
    date.month = d[1];
    date.day = d[2];
    date.hour = d[3];
    date.minute = d[4];
    date.second = d[5];
    return date;
}

int CMM_SetCreationDate(ICCProfile *profile, CMMDateTime date)
{
    if (!cmm_hasHeader(profile))
        return -1;
    uint16_t *d = profile->header->date;
    d[0] = date.year;
    d[1] = date.month;
    d[2] = date.day;
    d[3] = date.hour;
    d[4] = date.minute;
    d[5] = date.second;
    return 0;
}

// ---------------------------------------------------------------------------
// Tags

int32_t CMM_GetTagSignature(ICCProfile *profile, int32_t index)
{
    if (index < 0 || (uint32_t)index >= CMM_GetTagCount(profile))
        return -1;
    return (int32_t)profile->tagList->entry[index].sig;
}

int32_t CMM_GetTagType(ICCProfile *profile, uint32_t tagSig)
{
    void *owned = NULL;
    const void *form = cmm_tagForm(profile, tagSig, NULL, &owned);
    int32_t type = -1;
    if (form != NULL && icc_IsLoadableType(hostWord(form)))
        type = (int32_t)hostWord(form);
    free(owned);
    return type;
}

int CMM_GetTagRaw(ICCProfile *profile, uint32_t tagSig, uint8_t **buffer, uint32_t *size)
{
    if (!cmm_hasHeader(profile) || buffer == NULL || size == NULL)
        return -1;
    int index = findTag(profile, tagSig);
    if (index < 0)
        return -1;
    uint32_t stored = profile->tagList->entry[index].size;
    if (stored == 0)
        return -1;
    if (profile->tagData[index] != NULL) {
        uint8_t *bytes = (uint8_t *)malloc(stored);
        if (bytes == NULL)
            return -1;
        icc_StoreTagForm(profile, (uint32_t)index, bytes, stored);
        *buffer = bytes;
        *size = stored;
        return 0;
    }
    uint8_t *bytes = NULL;
    uint32_t length = 0;
    if (ICC_LoadTagRaw(profile, tagSig, &bytes, &length) != 0 || bytes == NULL)
        return -1;
    *buffer = bytes;
    *size = length;
    return 0;
}

int CMM_SetTagRaw(ICCProfile *profile, uint32_t tagSig, const void *data, uint32_t size)
{
    if (!cmm_hasHeader(profile))
        return -1;
    if (data == NULL && size == 0)
        return ICC_RemoveTag(profile, tagSig) == 0 ? 0 : -1;
    if (data == NULL || size == 0 || size > UINT32_MAX - kFormSlack)
        return -1;

    uint8_t *copy = (uint8_t *)calloc(1, (size_t)size + kFormSlack);
    if (copy == NULL)
        return -1;
    memcpy(copy, data, size);
    int result;
    uint32_t word = size >= 4 ? hostWord(copy) : 0;
    if (size >= 4 && icc_IsLoadableType(word))
        result = setInMemoryForm(profile, tagSig, copy, size);
    else if (size >= 4 && icc_IsRestorableType(word))
        result = storeForm(profile, tagSig, copy, size);  // 'vcgt': written as it is
    else
        result = setStoredBytes(profile, tagSig, copy, size);
    free(copy);
    return result;
}

int CMM_GetXYZTag(ICCProfile *profile, uint32_t tagSig, float *xyz)
{
    if (xyz == NULL)
        return -1;
    void *owned = NULL;
    uint32_t formSize = 0;
    const void *form = cmm_tagForm(profile, tagSig, &formSize, &owned);
    int result = -1;
    if (form != NULL && hostWord(form) == ICC_TYPE_XYZ && formSize >= 20) {
        const uint8_t *numbers = (const uint8_t *)form + 8;
        for (int k = 0; k < 3; k++) {
            int32_t fixed;
            memcpy(&fixed, numbers + 4 * k, sizeof fixed);
            xyz[k] = nonNegative(fixed);
        }
        result = 0;
    }
    free(owned);
    return result;
}

int CMM_SetXYZTag(ICCProfile *profile, uint32_t tagSig, const float *xyz)
{
    if (!cmm_hasHeader(profile) || xyz == NULL)
        return -1;
    return icc_UpdateXYZTag(profile, tagSig, xyz, 1) == 0 ? 0 : -1;
}
