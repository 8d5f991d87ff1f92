#include "norvane/core/openprofile.h"

#include <cstdint>
#include <cstdlib>

#include "engine/brain/datapath.h"

namespace norvane {

ICCProfile *OpenProfileFromFile(const wxString &path)
{
    if (path.empty())
        return nullptr;
    // Only a regular file is read (a named pipe, a device or a folder is
    // refused without waiting), as far as its size, and no more than the
    // largest size an ICC header can state.
    char *bytes = nullptr;
    size_t length = 0;
    if (brain_ReadDataFile(path.fn_str(), UINT32_MAX, &bytes, &length) != 0)
        return nullptr;
    ICCProfile *profile = nullptr;
    if (length >= 4) {
        const auto *b = reinterpret_cast<const std::uint8_t *>(bytes);
        const std::uint32_t declared = std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 |
                                       std::uint32_t(b[2]) << 8 | std::uint32_t(b[3]);
        // The engine never reads past the bytes that were read.
        if (declared <= length)
            profile = CMM_OpenProfileFromMemorySized(b, static_cast<std::uint32_t>(length));
    }
    std::free(bytes);
    return profile;
}

} // namespace norvane
