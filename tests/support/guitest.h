// Support for window tests. Window test programs (quillar_gui_test in
// cmake/Quillar.cmake) run each test case on a private Xvfb screen
// (scripts/xvfb-test.sh) with a wxApp and an active GUI event loop that the
// support library's main() sets up; the helpers below pump that loop, send
// real mouse and key input through wxUIActionSimulator and keep
// screenshots as PNG files.
#pragma once

#include <functional>
#include <string>

#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/string.h>

class wxWindow;

namespace guitest
{

// Processes pending and native events for at least `ms` milliseconds (0:
// one pass over what is queued now).
void Pump(int ms = 0);

// Pumps until `done` answers true or `timeoutMs` passes; answers `done()`.
bool WaitFor(const std::function<bool()> &done, int timeoutMs = 5000);

// Runs `step` from the event loop as soon as the caller's next modal run
// (ShowModal) is under way: script a dialog with it before showing it.
void Later(const std::function<void()> &step);

// Real input through the X server (XTest). Positions are screen
// coordinates; the window forms aim at the centre of the window (or at
// `offset` from its top-left corner) and pump afterwards so the events
// have arrived.
void MoveMouse(const wxPoint &screen);
void Click(wxWindow *window);
void Click(wxWindow *window, const wxPoint &offset);
void Press(wxWindow *window, const wxPoint &offset);   // left button down
void Release(wxWindow *window, const wxPoint &offset); // left button up
void ReleaseAt(const wxPoint &screen);
// Keys go to the window that has the focus; `modifiers` are wxMOD_* bits.
void Key(int keycode, int modifiers = 0);
void Type(const wxString &text);

// Input the X server takes at once and the program reads only the next
// time its event loop runs, as a user's input while a handler holds the
// loop: nothing here processes events. A key press and release (a
// character of a key's unshifted level, WXK_RETURN, WXK_ESCAPE, WXK_TAB);
// a left click at a screen position.
void QueueKey(int keycode);
void QueueClick(const wxPoint &screen);

// Makes `window` the focused window and waits until it is.
bool Focus(wxWindow *window);

// The window's area as it is on the screen now.
wxImage Screenshot(wxWindow *window);
// Saves the window's screenshot as <artifacts>/<name>.png, where
// <artifacts> is $QUILLAR_ARTIFACTS or else the build tree's "artifacts"
// folder; answers the path, empty on failure.
std::string SaveScreenshot(wxWindow *window, const std::string &name);

// The fraction of pixels of two images of one size whose channels differ
// by more than `tolerance`; 1 when the sizes differ.
double ImageDifference(const wxImage &a, const wxImage &b, int tolerance = 8);

} // namespace guitest
