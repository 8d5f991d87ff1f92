// Measurement files come from instruments, other tools and the user's
// folders: any bytes must be read with their header or refused without a
// crash, and a header that was read must write as XML that reads back and
// writes the same.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "colour-math/app/kvt_it8file.h"
#include "colour-math/app/widetext.h"
#include "fuzz/fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = WriteFuzzInput("measurement.txt", data, size);
    if (path.empty())
        return 0;
    std::wstring wide;
    if (!widetext::FromUtf8(path, wide))
        return 0;
    float c = 0, m = 0, y = 0, k = 0;
    GetMaxSolidValues(wide, &c, &m, &y, &k);

    KVT_IT8File file(wide, 0);
    if (file.Read() != 0)
        return 0;
    std::wstring value;
    file.GetPrinterName(value);
    file.GetColorSpace(value);
    file.GetTrackingId(value);
    std::wstring written;
    if (file.WriteHeaderXml(written) != 0)
        __builtin_trap();
    KVT_IT8File again(written);
    if (again.ReadHeaderXml() != 0)
        __builtin_trap();
    std::wstring rewritten;
    if (again.WriteHeaderXml(rewritten) != 0 || rewritten != written)
        __builtin_trap();
    return 0;
}
