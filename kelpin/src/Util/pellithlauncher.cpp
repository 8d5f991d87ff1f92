/*
 * Brings a running colour verifier to the front or starts it on the measurement folder.
 * LaunchPellith reads the installation path, searches the X11 window tree for a window with the
 * expected class and title, and starts the program when the search is skipped or finds nothing.
 * The search uses its own display connection and replaces the process-wide X error handler, which
 * has to be put back before the connection is closed.
 */
#include "kelpin/src/Util/pellithlauncher.h"

#include <cstring>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "common-ui/messagebox.h"
#include "common-ui/profileconfig.h"
#include "common-ui/programstart.h"
#include "kelpin/src/Util/cgatsreference.h"
#include "kelpin/src/Util/userdatafolder.h"

namespace kelpin {

namespace {

const char kWindowClass[] = "TFrm_Main";
const char kWindowTitle[] = "KVT Pellith";

// Xlib's default handler ends the process on an error, so this one stands in while windows that
// may vanish at any moment are queried.
int IgnoreXErrors(Display *, XErrorEvent *)
{
    return 0;
}

bool HasTitle(Display *display, Window window)
{
    bool found = false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    // The length 1024 counts 32-bit units, so up to 4096 bytes are read. The byte count must equal
    // the title's 11 before the bytes are compared; without a match the older WM_NAME is tried
    // below.
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        found = format == 8 && count == std::strlen(kWindowTitle) &&
                std::memcmp(data, kWindowTitle, count) == 0;
        XFree(data);
        if (found)
            return true;
    }
    char *name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        found = std::strcmp(name, kWindowTitle) == 0;
        XFree(name);
    }
    return found;
}

bool IsPellithWindow(Display *display, Window window)
{
    XClassHint hint = {nullptr, nullptr};
    if (!XGetClassHint(display, window, &hint))
        return false;
    // Compared before the strings are freed: Xlib allocates both and the caller has to release
    // them.
    const bool classMatches = hint.res_class && std::strcmp(hint.res_class, kWindowClass) == 0;
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return classMatches && HasTitle(display, window);
}

// The program's window among the top-level windows: the root's children
// and, under a window manager, the client windows inside its frames.
Window FindPellithWindow(Display *display, Window parent, int depth)
{
    Window root = 0;
    Window parentOut = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &parentOut, &children, &count))
        return 0;
    Window found = 0;
    // One level is tested in full before the next is entered. Starting at depth 3, this covers the
    // root's children, their children and one level more; a call with depth 1 goes no deeper.
    for (unsigned int i = 0; i < count && !found; ++i)
        if (IsPellithWindow(display, children[i]))
            found = children[i];
    for (unsigned int i = 0; i < count && !found && depth > 1; ++i)
        found = FindPellithWindow(display, children[i], depth - 1);
    if (children)
        XFree(children);
    return found;
}

// Raises the running program's window and gives it the focus; false when
// there is no X display or no such window.
bool ActivateRunningPellith()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XErrorHandler previous = XSetErrorHandler(IgnoreXErrors);
    const Window root = DefaultRootWindow(display);
    const Window window = FindPellithWindow(display, root, 3);
    if (window) {
        // Ask a window manager to activate it...
        XEvent event;
        std::memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // request from a pager: not subject to focus stealing rules
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        // ...and do it directly for a display without one.
        XRaiseWindow(display, window);
        XWindowAttributes attributes;
        // Focusing a window that is not viewable is an X error (BadMatch), so an iconified one is
        // left to the window manager.
        if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
    }
    // Requests are buffered and their errors arrive later. The sync collects them while the
    // ignoring handler is still set; after the restore they would reach the previous handler.
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return window != 0;
}

} // namespace

void LaunchPellith()
{
    commonui::CProfileConfig config(wxT("Halvo LMR"));
    config.SetPath(wxT("/4.0"));
    if (!config.HasEntry(wxT("Path"))) {
        commonui::ShowMessageBox(wxT("Error. Launching KVT Pellith"), wxMessageBoxCaptionStr,
                                 wxOK | wxCENTRE, nullptr);
        return;
    }
    const wxString installation = config.ReadString(wxT("Path"), wxString());
    const wxString folder = CMeasurementFolders::Instance().GetMeasurementsDir();
    const wxString program = installation + wxFILE_SEP_PATH + wxT("KVTPellith");
    const wxString lcid = wxString::Format(wxT("%d"), GetLocaleLcid());

    // A missing program file skips the search, so even with a copy running the start is attempted
    // and its failure message names the path.
    if (wxFileName::FileExists(program) && ActivateRunningPellith())
        return;

    // An argument vector: no shell, nothing to quote.
    if (!commonui::StartProgram({program, wxT("SNL"), folder, lcid}))
        commonui::ShowMessageBox(commonui::ProgramNotStartedText(program), wxMessageBoxCaptionStr,
                                 wxOK | wxICON_ERROR | wxCENTRE, nullptr);
}

} // namespace kelpin
