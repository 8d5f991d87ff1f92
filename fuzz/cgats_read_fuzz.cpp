// Measurement files come from instruments and other tools: any bytes must
// read as a parsed file or as NULL, never crash or leak.

#include "engine/cgats/cgats.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    FILE *stream = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (!stream)
        return 0;
    CGATSFile *file = cgats_readStream(stream);
    fclose(stream);
    if (file) {
        // Walk what a caller walks.
        for (const CGATSDataSet *set = file->dataSets; set; set = set->next)
            for (int32_t r = 0; r < set->rowCount; ++r)
                if (set->rows[r])
                    for (int32_t c = 0; c < set->fieldCount; ++c)
                        if (set->rows[r][c].type == IT8_STRING && !set->rows[r][c].value.text)
                            __builtin_trap();
        cgats_getKeywordValue(file, "ORIGINATOR");
    }
    cgats_freeFile(&file);
    return 0;
}
