// Saving the session file from the wizard's pages: every page that saves
// the session tells the user when the file could not be written.
#pragma once

#include <wx/string.h>

class wxWindow;

namespace norvane {

// The message for a session file that could not be written: it names the
// session and the file it was to be saved to (only the session when it has
// no folder).
wxString SessionNotSavedMessage();

// Writes the current session's file (CMatchHelper::WriteSessionFile). When
// that fails, shows SessionNotSavedMessage() in an error message box with
// `parent` and answers false; true when the file was written.
bool SaveSessionFile(wxWindow *parent);

} // namespace norvane
