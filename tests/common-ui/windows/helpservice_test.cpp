/*
 * Drives CContextualHelpModule from its window title to a running service: the title is mapped to
 * a service name, and Start() then registers a server on a socket named after vendor, service and
 * user. Mapping and topic checks run inside this process, while the serving test starts a separate
 * client program and judges the service by its exit code. The registration tests work in the
 * user's real runtime folder, so they compare or restore what lies there.
 */
#include "common-ui/helpservice.h"

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <wx/process.h>
#include <wx/utils.h>

#include "common-ui/runtimefolder.h"
#include "tests/support/guitest.h"

namespace fs = std::filesystem;

using commonui::CContextualHelpModule;

namespace {

// Runs the service client as another program and pumps the event loop (the
// service answers from it) until the client ends; its exit code, -1 when
// it did not end.
int RunClient(const wxString &socket, const char *topic, const char *item, const char *data)
{
    struct Process : wxProcess
    {
        int status = -1;
        bool ended = false;
        void OnTerminate(int, int exitCode) override
        {
            // The base class is not called, so the object outlives the child and RunClient can
            // still read the exit code from it.
            status = exitCode;
            ended = true;
        }
    };
    auto *process = new Process; // OnTerminate is ours: wx does not delete it
    // Holds the UTF-8 bytes for the whole call, because the argument array below keeps only a
    // pointer into this string.
    const std::string path(socket.utf8_str());
    const char *arguments[] = {HELP_CLIENT_PATH, path.c_str(), topic, item, data, nullptr};
    // An asynchronous start yields a process id, so zero or less means that the client did not
    // start. The result -2 keeps this apart from -1 and from the client's own exit codes.
    if (wxExecute(const_cast<char **>(arguments), wxEXEC_ASYNC, process) <= 0)
        return -2;
    guitest::WaitFor([&] { return process->ended; }, 20000);
    if (!process->ended)
        return -1; // left alive: wx still refers to it
    const int status = process->status;
    delete process;
    return status;
}

std::set<std::string> FolderEntries(const wxString &folder)
{
    // Directory iteration has no fixed order; a sorted set lets two snapshots be compared
    // directly.
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(std::string(folder.utf8_str())))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(ContextualHelp, ModuleTitlesMapByContainmentFirstRowWins)
{
    // Titles match when they contain a known name, case included: "Halvo Lumora 4 Beta" maps like
    // "Halvo Lumora 4", but "halvo lumora 4" maps to nothing. "Kelpin for Halvo Merisol" contains
    // two known names and gives DeviceLink, so the order of the mapping rows decides, not the
    // position within the title.
    const struct
    {
        const char *title, *service;
    } cases[] = {
        {"Halvo Lumora 4", "AppLauncher"},
        {"Halvo Lumora 4 Beta", "AppLauncher"},
        {"Halvo Lumora 3", ""},
        {"Halvo Merisol", "DeviceLink"},
        {"Halvo Dravok Pro", "Printer"},
        {"Halvo Brokka", "Editor"},
        {"Halvo Quessel", "Inspector"},
        {"My Kelpin Tool", "Kelpin"},
        {"Halvo Tavrin", "Tavrin"},
        {"Halvo Sandrel", "Halvo Sandrel"},
        {"Halvo Norvane", ""},
        {"halvo lumora 4", ""},
        {"Kelpin for Halvo Merisol", "DeviceLink"},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        CContextualHelpModule module(c.title);
        EXPECT_EQ(module.GetModuleTitle(), c.title);
        // The constructor only stores the title. MapModule() fills in the service name and still
        // creates no server; that is left to Start().
        EXPECT_TRUE(module.GetServiceName().empty());
        module.MapModule();
        EXPECT_EQ(module.GetServiceName(), c.service);
        EXPECT_EQ(module.GetServer(), nullptr);
    }
}

TEST(ContextualHelp, AcceptsOnlyTheStartTopicAndAnswersPokesFalse)
{
    commonui::CContextualIPCServer server;
    for (const wxString topic : {"IPC START", "ipc start", "X", ""}) {
        SCOPED_TRACE(topic.utf8_str().data());
        // The caller owns the returned connection, and a null result is the refusal of the topic.
        std::unique_ptr<wxConnectionBase> connection(server.OnAcceptConnection(topic));
        EXPECT_EQ(connection != nullptr, topic == "IPC START");
        if (!connection)
            continue;
        EXPECT_NE(dynamic_cast<commonui::CContextualIPCConnection *>(connection.get()), nullptr);
        const wxString data("Raise");
        // The size is in bytes and includes the terminator: "Raise" has 5 characters, so 6 times
        // the size of wxChar.
        EXPECT_FALSE(connection->OnPoke("IPC START", "Application", data.wx_str(),
                                        (data.length() + 1) * sizeof(wxChar), wxIPC_UNICODETEXT));
        // An empty poke with a null buffer has to be survived and answered in the same way.
        EXPECT_FALSE(connection->OnPoke("IPC START", "", nullptr, 0, wxIPC_TEXT));
        // No client stands behind this connection. It is marked as disconnected before it is
        // destroyed, so that its teardown does not try to notify a peer.
        connection->SetConnected(false);
    }
}

TEST(ContextualHelp, LauncherTitleServesAppLauncherToOtherPrograms)
{
    const wxString expected =
        commonui::BuildServiceName(commonui::kVendorName, "AppLauncher", wxGetUserId());
    ASSERT_FALSE(expected.empty());
    const std::string path(expected.utf8_str());
    {
        // The inner scope ends the module before the last client run, which then expects exit code
        // 2, the same code as for a refused topic.
        CContextualHelpModule module("Halvo Lumora 4 Beta");
        module.Start();
        EXPECT_EQ(module.GetServiceName(), "AppLauncher");
        ASSERT_NE(module.GetServer(), nullptr);
        EXPECT_EQ(module.GetSocketPath(), expected);
        struct stat info{};
        // lstat does not follow links, so the entry itself has to be the socket.
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));

        EXPECT_EQ(RunClient(expected, "X", "Application", "Raise"), 2);
        EXPECT_EQ(RunClient(expected, "IPC START", "Application", "Raise"), 0);
        // The service still answers after a poke and a refused topic.
        EXPECT_EQ(RunClient(expected, "IPC START", "Other", ""), 0);
    }
    // Gone with the module.
    EXPECT_EQ(RunClient(expected, "IPC START", "Application", "Raise"), 2);
}

TEST(ContextualHelp, ThisProgramsTitleMakesNoSocket)
{
    const wxString folder = commonui::GetUserRuntimeFolder();
    ASSERT_FALSE(folder.empty());
    // Taken before the module exists, so that any entry left by Start() shows up as a difference.
    const auto before = FolderEntries(folder);
    CContextualHelpModule module("Halvo Norvane");
    module.Start();
    EXPECT_TRUE(module.GetServiceName().empty());
    EXPECT_EQ(module.GetServer(), nullptr);
    EXPECT_TRUE(module.GetSocketPath().empty());
    EXPECT_EQ(FolderEntries(folder), before);
}

TEST(ContextualHelp, FailedRegistrationKeepsNoServer)
{
    // A folder with contents holds the service's name: it cannot be
    // replaced by the socket.
    const wxString taken =
        commonui::BuildServiceName(commonui::kVendorName, "DeviceLink", wxGetUserId());
    ASSERT_FALSE(taken.empty());
    const fs::path path(std::string(taken.utf8_str()));
    fs::create_directories(path / "inside");
    CContextualHelpModule module("Halvo Merisol");
    module.Start();
    // The mapped name survives the failed registration; only the server and the socket path stay
    // empty.
    EXPECT_EQ(module.GetServiceName(), "DeviceLink");
    EXPECT_EQ(module.GetServer(), nullptr);
    EXPECT_TRUE(module.GetSocketPath().empty());
    EXPECT_TRUE(fs::is_directory(path / "inside"));
    // Frees the service's name again, since this folder occupies the place where a real socket
    // would be created.
    fs::remove_all(path);
}

} // namespace
