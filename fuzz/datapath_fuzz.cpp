// Logical data paths come from callers and files: any text must resolve
// without over-running the output buffer.
#include "engine/brain/datapath.h"

#include <stddef.h>
#include <stdint.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    char out[64];
    brain_DataPath(text.c_str(), out, sizeof out);
    return 0;
}
