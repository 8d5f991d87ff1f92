// Starting another program of the suite without waiting for it, and the
// message the user gets when it cannot be started.
#pragma once

#include <vector>

#include <wx/string.h>

namespace commonui {

// Starts the program file `arguments[0]` (a full path) with `arguments`
// (its own path first) without waiting for it; its end is reaped by the
// event loop. False, with nothing started, when the file is not a regular
// file this user may run or the start fails. Needs the application object.
bool StartProgram(const std::vector<wxString> &arguments);

// "The program "<program>" cannot be started." (translated), for a start
// that StartProgram refused.
wxString ProgramNotStartedText(const wxString &program);

} // namespace commonui
