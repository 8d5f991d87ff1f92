// A measurement header travels inside profiles as XML text, so any text
// must be read or refused without a crash, and a header that was read must
// write out and read back the same.

#include "colour-math/app/kvt_it8file.h"
#include "colour-math/app/widetext.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    std::wstring text;
    if (!widetext::FromUtf8(bytes, text))
        return 0;
    KVT_IT8File header(text);
    if (header.ReadHeaderXml() != 0)
        return 0;
    std::wstring written;
    if (header.WriteHeaderXml(written) != 0)
        return 0;
    KVT_IT8File again(written);
    if (again.ReadHeaderXml() != 0)
        __builtin_trap();
    std::wstring rewritten;
    again.WriteHeaderXml(rewritten);
    if (rewritten != written)
        __builtin_trap();
    return 0;
}
