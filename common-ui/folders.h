// Folders every program of the suite builds its files below.
#pragma once

#include <wx/string.h>

namespace commonui {

// Folder of the running program's executable, with a trailing separator;
// callers append file names directly. Empty when the executable's path is
// unknown.
wxString GetProgramFolder();

// The user's documents folder (the XDG documents folder, else ~/Documents),
// created when missing. On success `folder` receives the path without a
// trailing separator and the answer is true; otherwise `folder` is left as
// it was and the answer is false.
bool GetAppDataFolder(wxString &folder);

} // namespace commonui
