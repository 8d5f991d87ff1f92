#include "norvane/core/openprofile.h"

#include <cstdint>
#include <vector>

#include <wx/ffile.h>
#include <wx/log.h>

namespace norvane {

ICCProfile *OpenProfileFromFile(const wxString &path)
{
    if (path.empty())
        return nullptr;
    wxFFile file;
    {
        wxLogNull quiet; // a missing file is an answer, not an error box
        if (!file.Open(path, wxT("rb")))
            return nullptr;
    }
    const wxFileOffset length = file.Length();
    if (length <= 0 || length > wxFileOffset(UINT32_MAX))
        return nullptr;
    std::vector<std::uint8_t> buffer(static_cast<size_t>(length));
    const size_t read = file.Read(buffer.data(), buffer.size());
    file.Close();
    if (read < 4)
        return nullptr;
    const std::uint32_t declared = std::uint32_t(buffer[0]) << 24 | std::uint32_t(buffer[1]) << 16 |
                                   std::uint32_t(buffer[2]) << 8 | std::uint32_t(buffer[3]);
    if (declared > read)
        return nullptr;
    // The engine never reads past the bytes that were read.
    return CMM_OpenProfileFromMemorySized(buffer.data(), static_cast<std::uint32_t>(read));
}

} // namespace norvane
