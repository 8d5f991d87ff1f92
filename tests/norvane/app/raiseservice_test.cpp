// The raise service: which pokes bring the top window to the front, from
// inside the process and from another process.
#include <memory>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/snglinst.h>
#include <wx/utils.h>

#include "common-ui/runtimefolder.h"
#include "norvane/app/raiseservice.h"
#include "tests/norvane/app/startup_fixture.h"
#include "tests/support/guitest.h"

using namespace startuptest;

namespace {

// Exercises the raise service at two levels: direct calls to the connection's and server's
// handlers, and pokes sent by a child process to a created service. The frame that TopWindow
// installs as the application's top window makes the effects visible: it starts out iconized and
// records Iconize and Raise calls in order, so an ignored poke leaves the list empty. A TopWindow
// must therefore be in place before a poke is made.
struct TopWindow
{
    RecordingFrame *frame = new RecordingFrame;
    explicit TopWindow(bool shown = true)
    {
        if (shown) {
            frame->Show();
            guitest::WaitFor([this] { return frame->IsShownOnScreen(); });
        }
        wxTheApp->SetTopWindow(frame);
    }
    // The application's pointer is cleared before the frame goes away. Destroy defers a frame's
    // deletion to the event loop, hence the pump afterwards.
    ~TopWindow()
    {
        wxTheApp->SetTopWindow(nullptr);
        frame->Destroy();
        guitest::Pump();
    }
};

bool PokeText(const wxString &item, const char *text)
{
    norvane::Lumora3AppLauncherIPCConnection connection;
    // The size counts the terminating NUL, so "Raise" is passed as 6 bytes; a null text is passed
    // with size 0.
    const bool answer = connection.OnPoke(norvane::kRaiseTopic, item, text,
                                          text ? strlen(text) + 1 : 0, wxIPC_TEXT);
    connection.SetConnected(false); // never connected to a socket
    return answer;
}

} // namespace

TEST(RaiseService, OnlyApplicationRaiseDeiconizesAndRaises)
{
    struct Case
    {
        const char *item;
        const char *data;
        bool answer;
    };
    // Item and data must both match exactly, including case; the empty and null data rows must be
    // refused too.
    const Case cases[] = {
        {"Application", "Raise", true},  {"Application", "raise", false},
        {"Application", "Lower", false}, {"Application", "", false},
        {"Application", nullptr, false}, {"application", "Raise", false},
        {"Window", "Raise", false},      {"", "Raise", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.item) + " / " + (c.data ? c.data : "(null)"));
        TopWindow top;
        EXPECT_EQ(PokeText(c.item, c.data), c.answer);
        if (c.answer) {
            EXPECT_EQ(top.frame->calls, (std::vector<std::string>{"deiconize", "raise"}));
            EXPECT_FALSE(top.frame->iconized);
        } else {
            EXPECT_TRUE(top.frame->calls.empty());
            EXPECT_TRUE(top.frame->iconized);
        }
    }
}

TEST(RaiseService, HiddenWindowIsLeftAloneButTheAnswerIsTrue)
{
    TopWindow top(false);
    // A true answer means the poke was recognised, not that a window was raised.
    EXPECT_TRUE(PokeText(norvane::kRaiseItem, "Raise"));
    EXPECT_TRUE(top.frame->calls.empty());
    EXPECT_TRUE(top.frame->iconized);
}

TEST(RaiseService, AcceptsOnlyTheStartTopic)
{
    norvane::Lumora3AppLauncherIPCServer server;
    for (const wxString topic : {"IPC START", "ipc start", "IPC STOP", ""}) {
        SCOPED_TRACE(topic.utf8_str().data());
        std::unique_ptr<wxConnectionBase> connection(server.OnAcceptConnection(topic));
        EXPECT_EQ(connection != nullptr, topic == "IPC START");
        if (connection)
            connection->SetConnected(false);
    }
}

TEST(RaiseService, PokesFromAnotherProcess)
{
    TopWindow top;
    const wxString service =
        norvane::BuildServiceName(norvane::kVendorName, "Halvo Raise Test", wxGetUserId());
    ASSERT_FALSE(service.empty());
    norvane::Lumora3AppLauncherIPCServer server;
    ASSERT_TRUE(server.Create(service));
    const std::string path(service.utf8_str());

    struct Case
    {
        const char *topic;
        const char *item;
        const char *data;
        int exitCode; // 2: the service refused the connection
    };
    const Case ignored[] = {
        {"IPC START", "Application", "Lower", 0},
        {"IPC START", "Other", "Raise", 0},
        {"IPC OTHER", "Application", "Raise", 2},
    };
    for (const Case &c : ignored) {
        SCOPED_TRACE(std::string(c.topic) + " / " + c.item + " / " + c.data);
        // RunChild keeps this process's event loop running while it waits, which lets the server
        // here answer the child. Exit code 0 only says the poke was sent, so the frame is checked
        // as well.
        EXPECT_EQ(RunChild({NORVANE_POKE_PATH, path, c.topic, c.item, c.data}, {}), c.exitCode);
        // Gives a late poke time to arrive before the checks that nothing happened.
        guitest::Pump(200);
        EXPECT_TRUE(top.frame->calls.empty());
        EXPECT_TRUE(top.frame->iconized);
    }
    EXPECT_EQ(RunChild({NORVANE_POKE_PATH, path, "IPC START", "Application", "Raise"}, {}), 0);
    // The child can exit before its poke is handled here, so wait for two recorded calls and then
    // compare their order.
    EXPECT_TRUE(guitest::WaitFor([&] { return top.frame->calls.size() >= 2; }));
    EXPECT_EQ(top.frame->calls, (std::vector<std::string>{"deiconize", "raise"}));
}

TEST(RaiseService, ServiceNameLiesInThePrivateRuntimeFolder)
{
    const wxString folder = commonui::GetUserRuntimeFolder();
    ASSERT_FALSE(folder.empty());
    // The service name is the instance name placed in the runtime folder with ".ipc" appended.
    EXPECT_EQ(norvane::BuildServiceName("Korvanti", "Halvo Norvane", "jo"),
              folder + "/Korvanti.Halvo Norvane.jo.ipc");
    EXPECT_EQ(norvane::BuildInstanceName("Korvanti", "Halvo Norvane", "jo"),
              "Korvanti.Halvo Norvane.jo");
}
