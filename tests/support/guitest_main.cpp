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

namespace
{

class GuiTestApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};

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
        wxGUIEventLoop loop;
        wxEventLoopActivator activate(&loop);
        result = RUN_ALL_TESTS();
        wxTheApp->OnExit();
    }
    wxEntryCleanup();
    return result;
}
