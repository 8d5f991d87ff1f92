// Data-set images come from files and from profiles' private tags: any bytes
// must load or be refused with one of the unit's codes, never read outside
// the given size. What loads must pass the check, encode again and load to
// an image of the same bytes.
#include "engine/brain/darray.h"
#include "engine/calib/dset.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static bool encode(const dset *set, const dsetinfo *info, DArray **out)
{
    if (DArrayCreate(out, 4096) != 0)
        return false;
    if (dset_create_aligned_buffer(set, info, *out) != 0 || DArrayAdd(*out, "KVTA", 4) != 0) {
        DArrayDestroy(out);
        return false;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (16u << 20))
        return 0;
    dset set;
    dset_init(&set);
    dsetinfo info = {0, 0};
    int result = dset_memLoad(&set, &info, data, static_cast<uint32_t>(size), "fuzz");
    if (result != 0 && result != -1 && result != -5 && result != -12 && result != -99)
        abort();
    if (result == 0) {
        if (dset_check(&set) != 0)
            abort();
        // Texts over the writer's limits are refused there; anything else
        // must survive a second trip unchanged.
        DArray *first = nullptr;
        if (encode(&set, &info, &first)) {
            dset again;
            dset_init(&again);
            dsetinfo againInfo = {0, 0};
            if (dset_memLoad(&again, &againInfo,
                             static_cast<const uint8_t *>(DArrayGetData(first)),
                             static_cast<uint32_t>(DArrayGetSize(first)), "again") != 0)
                abort();
            DArray *second = nullptr;
            if (!encode(&again, &againInfo, &second))
                abort();
            if (DArrayGetSize(first) != DArrayGetSize(second) ||
                memcmp(DArrayGetData(first), DArrayGetData(second),
                       static_cast<size_t>(DArrayGetSize(first))) != 0)
                abort();
            DArrayDestroy(&second);
            dset_free(&again);
            DArrayDestroy(&first);
        }
        char text[4096];
        dset_toString(&set, text, sizeof text);
        dset_show(&set);
    }
    dset_free(&set);
    return 0;
}
