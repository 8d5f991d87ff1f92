// Opening an ICC profile file with the colour engine from its bytes.
#pragma once

#include <wx/string.h>

#include "engine/api/cmm_profile.h"

namespace norvane {

// Reads the whole file at `path` and opens it with the colour engine. Null
// for an empty path, a file that cannot be read or is empty, anything but a
// regular file (a named pipe, a device, a folder: refused without waiting),
// a file longer than an ICC header can state (4 GiB - 1 bytes), fewer than
// four bytes, a header size larger than the file, or a profile the engine
// refuses. The caller owns the handle and closes it with CMM_CloseProfile.
ICCProfile *OpenProfileFromFile(const wxString &path);

} // namespace norvane
