// Profiles handed to the call interface as memory images: any bytes must
// open or be refused, every header and tag getter must answer without
// reading outside the data, and what saves must open again and save to the
// same bytes.
#include "engine/api/cmm_profile.h"
#include "engine/api/cmm_tags.h"
#include "engine/icc/iccnumbers.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

static void readEverything(ICCProfile *profile)
{
    CMM_GetColorSpace(profile);
    CMM_GetPCS(profile);
    CMM_GetDeviceClass(profile);
    CMM_GetCMMType(profile);
    CMM_GetManufacturer(profile);
    CMM_GetCreator(profile);
    CMM_GetFileSignature(profile);
    CMM_GetPlatform(profile);
    CMM_GetRenderingIntent(profile);
    CMM_GetModel(profile);
    CMM_GetVersion(profile);
    CMM_GetChannelCount(profile);
    CMM_GetCreationDate(profile);
    float xyz[3];
    CMM_GetHeaderIlluminant(profile, xyz);
    uint32_t count = CMM_GetTagCount(profile);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t tag = (uint32_t)CMM_GetTagSignature(profile, (int32_t)i);
        uint8_t *raw = NULL;
        uint32_t size = 0;
        if (CMM_GetTagRaw(profile, tag, &raw, &size) == 0)
            free(raw);
        CMM_GetTagType(profile, tag);
        CMM_GetXYZTag(profile, tag, xyz);
        if (CMM_GetTagRaw(profile, tag, &raw, &size) == 0)
            free(raw);
    }
}

// The saved bytes; empty when saving fails or the profile would be huge (a
// directory may announce tags of any size).
static std::vector<uint8_t> save(ICCProfile *profile)
{
    std::vector<uint8_t> out;
    uint32_t packed = CMM_GetProfileSize(profile);
    if (packed == 0 || packed > (64u << 20))
        return out;
    uint8_t *bytes = NULL;
    uint32_t size = 0;
    if (CMM_SaveProfileToMemory(profile, &bytes, &size) != 0)
        return out;
    if (size != packed)
        __builtin_trap();
    out.assign(bytes, bytes + size);
    CMM_FreeMemory(&bytes);
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool quiet = (icc_SetLogLevel(-1), true);
    (void)quiet;
    // A length of 0 means "not given" (the header's size is trusted).
    if (size == 0 || size > UINT32_MAX)
        return 0;
    // The interface copies the image: give it a buffer that ends where the
    // data ends, so any read beyond it is caught.
    uint8_t *image = (uint8_t *)malloc(size);
    if (image == NULL)
        return 0;
    memcpy(image, data, size);
    ICCProfile *profile = CMM_OpenProfileFromMemorySized(image, (uint32_t)size);
    free(image);
    if (profile == NULL)
        return 0;
    readEverything(profile);
    uint8_t id[16];
    CMM_ComputeProfileID(profile, id);
    ICCProfile *copy = CMM_CopyProfile(profile);
    std::vector<uint8_t> first = save(profile);
    if (copy != NULL && !first.empty() && save(copy) != first)
        __builtin_trap();
    CMM_CloseProfile(&copy);
    CMM_CloseProfile(&profile);
    if (first.empty())
        return 0;

    ICCProfile *again = CMM_OpenProfileFromMemorySized(first.data(), (uint32_t)first.size());
    if (again == NULL)
        __builtin_trap();
    readEverything(again);
    std::vector<uint8_t> second = save(again);
    CMM_CloseProfile(&again);
    if (second != first)
        __builtin_trap();
    return 0;
}
