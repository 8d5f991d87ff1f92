// LaunchPellith against the stand-in colour verifier: the message without
// an installation or a program that can be started, the arguments of a
// first start, and raising (not restarting) a running one.
#include "kelpin/src/Util/pellithlauncher.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include "common-ui/messagebox.h"
#include "common-ui/profileconfig.h"
#include "kelpin/src/Model/verifysession.h"
#include "kelpin/src/Util/cgatsreference.h"
#include "platform/simcontrol.h"
#include "tests/norvane/core/scratchfolder.h"
#include "tests/support/guitest.h"

// After the toolkit's headers: Xlib defines macros (None, Status, Bool).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Runs LaunchPellith for real and watches it from two sides: message boxes are diverted into a
// list, and the started program reports its process id, arguments and window id through a log that
// the tests read. The fixture redirects the home and configuration folders into a scratch folder,
// after which a test chooses what the launcher will find with SetPath or InstallProgram. Since the
// program is a separate process, the tests poll for its log lines before they judge. The raising
// test also talks to the X server directly, to check stacking and focus.
struct Message
{
    wxString text;
    wxString caption;
    long style;
    wxWindow *parent;
};

// Reads the log afresh on each call, so polling it picks up new lines. Giving rfind position 0
// makes it a plain starts-with test.
std::vector<std::string> LinesStarting(const std::string &prefix)
{
    std::vector<std::string> lines;
    for (const std::string &line : simcontrol::ReadLog("Pellith"))
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
    return lines;
}

// The window id the stand-in logged, 0 before it is mapped.
Window PellithWindow()
{
    // "window=" is seven characters long, so substr(7) leaves the number: "window=123" gives 123.
    const std::vector<std::string> lines = LinesStarting("window=");
    return lines.empty() ? 0 : std::stoul(lines.front().substr(7));
}

// XQueryTree lists the children of the root from bottom to top, so the last one is the topmost
// window. The answer is 0 if the query fails or there are no children.
Window TopOfStack(Display *display)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window top = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) && count)
        top = children[count - 1];
    // Xlib allocated the list, so it has to go back through XFree.
    if (children)
        XFree(children);
    return top;
}

Window Focused(Display *display)
{
    Window focus = 0;
    // XGetInputFocus requires a place for the revert mode, which is not used here.
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus;
}

// Holds the scratch folders, the recorded messages and the handler to put back.
class PellithTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path().empty());
        // Blanks and both kinds of quotes end up in the measurement folder, which is passed as an
        // argument. It arrives intact only if no shell or word splitting alters it on the way.
        home = scratch / "home \"quoted\" 'x'";
        scratch.SetEnv("HOME", home);
        scratch.SetEnv("XDG_CONFIG_HOME", scratch / "config");
        scratch.SetEnv("XDG_CONFIG_DIRS", scratch / "machine");
        scratch.SetEnv("HALVO_SIM_ROOT", scratch / "sim");
        install = scratch / "install";
        ASSERT_EQ(system(("mkdir -p '" + scratch / "sim/.libraries" + "' '" + install + "'").c_str()), 0);
        testsupport::WriteFile(scratch / "sim/.libraries/Pellith.conf", "lifetime=120\n");
        // The job id becomes the last folder of the measurement path that the program receives.
        kelpin::CVerifySession::Instance().SetJobId(wxT("J-7"));
        // The old handler is kept for TearDown. The lambda captures this, so it must not stay
        // installed once the fixture is gone.
        previous = commonui::SetMessageBoxHandler(
            [this](const wxString &text, const wxString &caption, long style, wxWindow *parent) {
                messages.push_back({text, caption, style, parent});
                // Answering at once keeps the launcher from waiting for a user.
                return wxOK;
            });
    }
    void TearDown() override
    {
        commonui::SetMessageBoxHandler(previous);
        kelpin::CVerifySession::Instance().SetJobId(wxString());
        // End the stand-ins this test started, by their ids.
        for (const std::string &line : LinesStarting("started pid=")) {
            // "started pid=" is twelve characters long; stol stops at the first character after
            // the digits, so the rest of the line does no harm.
            const pid_t pid = static_cast<pid_t>(std::stol(line.substr(12)));
            // kill treats 0 and negative numbers as process groups, and 0 would signal the test's
            // own group.
            if (pid > 0)
                kill(pid, SIGTERM);
        }
        guitest::Pump(100);
    }
    // Stores the installation folder where the launcher looks it up. A failed ASSERT in this
    // helper leaves only the helper, not the calling test.
    void SetPath(const std::string &folder)
    {
        commonui::CProfileConfig config(wxT("Halvo LMR"));
        config.SetPath(wxT("/4.0"));
        ASSERT_TRUE(config.WriteString(wxT("Path"), wxString::FromUTF8(folder.c_str())));
    }
    void InstallProgram()
    {
        // The copy gets the file name that the launcher appends to the installation folder. The
        // macro has to expand to a string literal, as it is joined with its neighbours at compile
        // time.
        ASSERT_EQ(system(("cp '" PELLITH_PROGRAM_PATH "' '" + install + "/KVTPellith'").c_str()), 0);
        SetPath(install);
    }

    testsupport::ScratchFolder scratch;
    std::string home;
    std::string install;
    std::vector<Message> messages;
    commonui::MessageBoxHandler previous;
};

TEST_F(PellithTest, WithoutAnInstallationPathAMessageIsShown)
{
    // No Path entry has been written at this point, so the launcher has no folder to build a
    // program name from.
    kelpin::LaunchPellith();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, wxT("Error. Launching KVT Pellith"));
    EXPECT_EQ(messages[0].caption, wxString(wxMessageBoxCaptionStr));
    // Masking with both flags and comparing with both requires that each one is set; other style
    // bits are ignored.
    EXPECT_EQ(messages[0].style & (wxOK | wxCENTRE), wxOK | wxCENTRE);
    EXPECT_EQ(messages[0].parent, nullptr);
    EXPECT_TRUE(simcontrol::ReadLog("Pellith").empty());
}

TEST_F(PellithTest, AProgramThatCannotBeStartedIsNamedInAMessage)
{
    SetPath(install);
    const std::string program = install + "/KVTPellith";
    struct Case
    {
        const char *what;
        // ASSERT macros need a function that returns void, which this signature guarantees for the
        // lambdas.
        std::function<void()> make;
    };
    const Case cases[] = {
        {"missing", [] {}},
        {"not executable", [&] { testsupport::WriteFile(program, "#!/bin/sh\n"); }},
        {"a folder", [&] { ASSERT_EQ(mkdir(program.c_str(), 0755), 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        c.make();
        kelpin::LaunchPellith();
        // Leaves time for a second message or a log line to turn up before both are counted.
        guitest::Pump(300);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, wxString::FromUTF8(("The program \"" + program + "\" cannot be started.").c_str()));
        EXPECT_EQ(messages[0].caption, wxString(wxMessageBoxCaptionStr));
        EXPECT_NE(messages[0].style & wxICON_ERROR, 0);
        EXPECT_TRUE(simcontrol::ReadLog("Pellith").empty());
        // Removes whatever the case left at the program path, be it nothing, a file or a folder.
        // Otherwise mkdir in the last case would fail on the file from the case before.
        ASSERT_EQ(system(("rm -rf '" + program + "'").c_str()), 0);
    }
}

TEST_F(PellithTest, FirstCallStartsTheProgramWithItsArguments)
{
    InstallProgram();
    // Keeps wxWidgets quiet if the system lacks the locale. It comes before the locale so that it
    // already covers Init.
    wxLogNull quiet;
    wxLocale locale;
    locale.Init(wxLANGUAGE_PORTUGUESE, wxLOCALE_DONT_LOAD_DEFAULT);

    kelpin::LaunchPellith();
    // The last argument is awaited, so the lines for the earlier ones are there too when the
    // checks begin.
    ASSERT_TRUE(guitest::WaitFor([] { return LinesStarting("arg3=").size() == 1; }, 10000));
    const std::string folder = home + "/Documents/Halvo Lumora 4/Kelpin/KLP Measurements/J-7/";
    EXPECT_EQ(std::string(kelpin::CMeasurementFolders::Instance().GetMeasurementsDir().utf8_str()), folder);
    EXPECT_TRUE(testsupport::IsDir(folder));
    const std::vector<std::string> started = LinesStarting("started ");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_NE(started[0].find(" argc=3"), std::string::npos) << started[0];
    // The prefix "arg" does not catch the argc entry, since that stands inside a line beginning
    // with "started".
    EXPECT_EQ(LinesStarting("arg"), (std::vector<std::string>{"arg1=SNL", "arg2=" + folder, "arg3=2070"}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(PellithTest, SecondCallRaisesTheRunningProgram)
{
    InstallProgram();
    kelpin::LaunchPellith();
    // The launcher can raise only a window that exists, so the second call has to wait until the
    // first program has reported its own.
    ASSERT_TRUE(guitest::WaitFor([] { return PellithWindow() != 0; }, 10000));
    const Window pellith = PellithWindow();

    // Another window covers it and takes the focus.
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const int screen = DefaultScreen(display);
    const Window cover = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 600, 500, 0,
                                             BlackPixel(display, screen), BlackPixel(display, screen));
    XMapRaised(display, cover);
    XSync(display, False);
    // XSetInputFocus on a window that is not viewable is an X error, so the cover must be on
    // screen first.
    ASSERT_TRUE(guitest::WaitFor([&] {
        XWindowAttributes attributes;
        return XGetWindowAttributes(display, cover, &attributes) && attributes.map_state == IsViewable;
    }));
    XSetInputFocus(display, cover, RevertToParent, CurrentTime);
    XSync(display, False);
    // Confirms the starting state; without it the final checks could pass although the launcher
    // had raised nothing.
    ASSERT_EQ(TopOfStack(display), cover);
    ASSERT_EQ(Focused(display), cover);

    kelpin::LaunchPellith();
    EXPECT_TRUE(guitest::WaitFor([&] {
        XSync(display, False);
        return TopOfStack(display) == pellith && Focused(display) == pellith;
    }));
    // Repeats the two conditions one by one, so that a failure shows whether stacking or focus was
    // wrong.
    EXPECT_EQ(TopOfStack(display), pellith);
    EXPECT_EQ(Focused(display), pellith);
    // A wrongly started second program would need a moment to log itself, so the count is taken
    // after a pause.
    guitest::Pump(500);
    EXPECT_EQ(LinesStarting("started ").size(), 1u) << "no second program";

    XDestroyWindow(display, cover);
    XCloseDisplay(display);
}

TEST_F(PellithTest, WithoutADisplayNoRunningProgramIsFound)
{
    InstallProgram();
    kelpin::LaunchPellith();
    ASSERT_TRUE(guitest::WaitFor([] { return PellithWindow() != 0; }, 10000));
    {
        const char *display = getenv("DISPLAY");
        // Copied, because the pointer from getenv may no longer be valid once the environment
        // changes.
        const std::string saved = display ? display : "";
        unsetenv("DISPLAY");
        kelpin::LaunchPellith();
        // Put back straight after the launch, as later code in this process may need the display.
        // The program started meanwhile inherited the environment without it.
        setenv("DISPLAY", saved.c_str(), 1);
    }
    // The running one could not be seen, so a second one was started (and
    // gives up without a display).
    EXPECT_TRUE(guitest::WaitFor([] { return !LinesStarting("no display").empty(); }, 10000));
    EXPECT_EQ(LinesStarting("started ").size(), 2u);
}

} // namespace
