// The toolkit's own message boxes in window tests. wxMessageBox shows a
// GTK message dialog that wxWidgets does not own as a window; these helpers
// find it through the functions GTK exports and answer it with real input
// (XTest clicks and keys, and the close request a window manager sends when
// the box's close button is clicked).
//
//   guitest::NativeBoxAnswer answer([](const guitest::NativeBox &box) {
//       guitest::QueueClick(box.ButtonCentre("No"));
//   });
//   guitest::Click(button);            // its handler shows the box
//   ASSERT_TRUE(answer.Answered());
//
// The box runs a loop of its own while it is up; the answer is given from a
// timer inside that loop, by input queued at the X server (nothing is
// processed in between), so the box takes it as a user's.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <wx/gdicmn.h>

class wxTimer;

namespace guitest
{

struct NativeBox
{
    std::string title;
    // Every label of the box, one a line, in the order the toolkit holds them.
    std::string text;
    // The buttons: label without mnemonic marks, and screen rectangle.
    std::vector<std::pair<std::string, wxRect>> buttons;
    // The box's window on the X server.
    unsigned long xid = 0;

    // The screen centre of the button labelled `label`; (-1, -1) when the
    // box has none.
    wxPoint ButtonCentre(const std::string &label) const;
};

// The native message box shown on the screen now, when there is one.
bool FindNativeBox(NativeBox &box);

// Asks the window `xid` to close as a window manager does when its close
// button is clicked (a WM_DELETE_WINDOW message); nothing is processed.
void QueueCloseRequest(unsigned long xid);

// Watches, from the time it is made, for a native message box to show and
// then runs `step` once with it. Should no box show within `timeoutMs`, or
// should the box still be up `timeoutMs` after the step, the box is closed
// by Escape and then by a close request, so that a test never hangs on it;
// the watch then counts as failed.
class NativeBoxAnswer
{
public:
    explicit NativeBoxAnswer(std::function<void(const NativeBox &)> step, int timeoutMs = 10000);
    ~NativeBoxAnswer();
    NativeBoxAnswer(const NativeBoxAnswer &) = delete;
    NativeBoxAnswer &operator=(const NativeBoxAnswer &) = delete;

    // Pumps until the step has run and the box is gone (or the watch gave
    // up); answers whether it went as planned.
    bool Answered();
    // The box as the step saw it.
    const NativeBox &Box() const { return box_; }

private:
    void Tick();

    std::function<void(const NativeBox &)> step_;
    int timeoutMs_;
    wxTimer *timer_ = nullptr;
    NativeBox box_;
    bool stepped_ = false;
    bool gone_ = false;
    bool gaveUp_ = false;
    int rescues_ = 0;
    long long startedMs_ = 0;
};

} // namespace guitest
