// The one way the suite shows a message box. Tests install a handler to
// capture the text, caption and style instead of opening a window.
#pragma once

#include <functional>

#include <wx/string.h>

class wxWindow;

namespace commonui {

using MessageBoxHandler =
    std::function<int(const wxString &text, const wxString &caption, long style, wxWindow *parent)>;

// Shows the message (wxMessageBox unless a handler is installed) and answers
// the button pressed (wxOK, wxYES, wxNO, wxCANCEL).
int ShowMessageBox(const wxString &text, const wxString &caption, long style,
                   wxWindow *parent = nullptr);

// Installs `handler` (an empty one restores wxMessageBox) and answers the
// handler it replaces.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

} // namespace commonui
