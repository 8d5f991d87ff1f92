// main() of the window test programs: GoogleTest runs inside a wxApp whose
// GUI event loop is active for the whole run, so tests can show windows,
// run modal dialogs and pump events. Listing the tests needs no display.
#include <cstdio>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/uiaction.h>

// After the toolkit's headers: Xlib defines macros (None, Status, Bool).
#include <X11/Xlib.h>

namespace
{

class GuiTestApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};

// The cases of one program share one X screen, so a case may find the
// pointer where an earlier one left it, or a button still held by one that
// failed half-way. Start each as on a new server: pointer in the middle of
// the screen, no button down.
void StartFromAFreshPointer()
{
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    const Window root = DefaultRootWindow(display);
    Window rootReturn = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    XQueryPointer(display, root, &rootReturn, &child, &rootX, &rootY, &x, &y, &mask);
    XWarpPointer(display, 0, root, 0, 0, 0, 0, DisplayWidth(display, DefaultScreen(display)) / 2,
                 DisplayHeight(display, DefaultScreen(display)) / 2);
    XSync(display, False);
    XCloseDisplay(display);
    wxUIActionSimulator input;
    if (mask & Button1Mask)
        input.MouseUp(wxMOUSE_BTN_LEFT);
    if (mask & Button2Mask)
        input.MouseUp(wxMOUSE_BTN_MIDDLE);
    if (mask & Button3Mask)
        input.MouseUp(wxMOUSE_BTN_RIGHT);
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    wxApp::SetInstance(new GuiTestApp);
    int wxArgc = 1;
    char *wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv)) {
        std::fprintf(stderr, "No display: window tests run under scripts/xvfb-test.sh.\n");
        return 1;
    }
    // Logged errors go to the test output: a GUI log would show them in a
    // modal box at the end of the run, with nobody to close it.
    delete wxLog::SetActiveTarget(new wxLogStderr());
    int result = 1;
    if (wxTheApp->CallOnInit()) {
        wxInitAllImageHandlers();
        StartFromAFreshPointer();
        wxGUIEventLoop loop;
        wxEventLoopActivator activate(&loop);
        result = RUN_ALL_TESTS();
        wxTheApp->OnExit();
    }
    wxEntryCleanup();
    return result;
}
