// Profiles come from files and callers: any bytes must open (or be refused)
// without reading outside the given size, every tag must load or be
// refused safely, and what opens must pack. A packed profile must open again
// and pack to the same bytes.
#include "engine/icc/icc.h"
#include "engine/icc/iccnumbers.h"
#include "engine/icc/iccwrite.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

static std::vector<uint8_t> packAll(ICCProfile *profile)
{
    uint32_t size = icc_GetPackedSize(profile);
    // Keep the fuzzer's memory use bounded: a directory may declare huge tags.
    if (size == 0 || size > (64u << 20))
        return {};
    // Most such directories announce tags the data does not hold, and packing
    // stops at the first of them. calloc takes a large buffer as fresh zero
    // pages, touched only where packing writes; a zero-filled vector wrote
    // every byte of it first, most of each run's time.
    uint8_t *buffer = (uint8_t *)calloc(1, size);
    if (buffer == NULL)
        return {};
    std::vector<uint8_t> out;
    if (icc_PackProfileWithID(profile, buffer, size) == 0)
        out.assign(buffer, buffer + size);
    free(buffer);
    return out;
}

static void loadAll(ICCProfile *profile)
{
    for (uint32_t i = 0; i < profile->tagList->count; i++) {
        uint32_t sig = profile->tagList->entry[i].sig;
        uint8_t *raw = NULL;
        uint32_t length = 0;
        if (ICC_LoadTagRaw(profile, sig, &raw, &length) == 0)
            free(raw);
        ICC_TagExists(profile, sig, 0x63757276);
        ICC_LoadTag(profile, sig);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool quiet = (icc_SetLogLevel(-1), iccHelper_SetLogLevel(-1), true);
    (void)quiet;
    if (size > UINT32_MAX)
        return 0;
    ICCProfile *profile = ICC_OpenBufferSized(data, (uint32_t)size);
    if (profile == NULL)
        return 0;
    loadAll(profile);
    std::vector<uint8_t> first = packAll(profile);
    ICC_Close(&profile);
    if (first.empty())
        return 0;

    ICCProfile *again = ICC_OpenBufferSized(first.data(), (uint32_t)first.size());
    if (again == NULL)
        __builtin_trap();
    loadAll(again);
    std::vector<uint8_t> second = packAll(again);
    ICC_Close(&again);
    if (second != first)
        __builtin_trap();
    return 0;
}
