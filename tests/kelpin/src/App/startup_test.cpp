// The verification program as a process: the usage message, the language
// choice, the password leaving the command line, the login messages, one
// instance per job and user, and names that stay inside the runtime folder.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <set>

#include <wx/utils.h>

#include "common-ui/runtimefolder.h"
#include "kelpin/src/App/kelpinapp.h"
#include "kelpin/src/App/start/start.h"
#include "platform/Ambrel/ambrelcontrol.h"
#include "tests/kelpin/src/App/app_test_util.h"
#include "tests/norvane/app/startup_fixture.h"


namespace kelpinapptest {
namespace {

namespace fs = std::filesystem;
using startuptest::Child;
using startuptest::Environment;
using startuptest::ReadLines;
using startuptest::Scratch;

const std::string kProbeStart = KELPIN_PROBE_START_PATH;
const std::string kPassword = "Pw-7f3Qz-secret";

// Pumps this process's events until a child that ambrel::StartVerifier
// started ended; its exit code (-1000 when it did not end, -1 when it did not
// exit by itself).
int WaitPid(pid_t pid, int timeoutMs = 180000)
{
    int status = 0;
    bool ended = false;
    guitest::WaitFor([&] { return ended = waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs);
    if (!ended)
        return -1000;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class KelpinProcess : public ::testing::Test
{
protected:
    std::string Report(const std::string &name) const { return (scratch.path / (name + ".report")).string(); }

    Environment Env(const std::string &name, std::map<std::string, std::string> extra = {},
                    std::vector<std::string> unset = {}) const
    {
        Environment environment;
        environment.set = std::move(extra);
        environment.unset = std::move(unset);
        environment.set["KELPIN_PROBE_REPORT"] = Report(name);
        environment.set["HALVO_SIM_ROOT"] = (scratch.path / "sim").string();
        return environment;
    }

    std::vector<std::string> Lines(const std::string &name) const { return ReadLines(Report(name)); }

    static std::vector<std::string> Args(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), kProbe);
        return arguments;
    }

    bool WaitForLine(const std::string &name, const std::string &prefix, int timeoutMs = 60000)
    {
        return guitest::WaitFor([&] { return startuptest::CountLines(Lines(name), prefix) > 0; },
                                timeoutMs);
    }

    void Stop(const std::string &name) { std::ofstream(Report(name) + ".stop") << "stop"; }

    void SetUp() override { fs::create_directories(scratch.path / "sim" / ".libraries"); }

    Scratch scratch;
};

TEST_F(KelpinProcess, ThreeArgumentsShowTheUsageOnceAndEnd)
{
    // The usage names the program as it was started and gives the
    // password's safe forms. A message box runs an event loop of its own
    // (KELPIN_PROBE_MODAL): the deferred start must not run in it and show
    // the usage a second time.
    struct Case
    {
        std::string program, name;
    };
    const Case cases[] = {{kProbe, "kelpin_probe"}, {kProbeStart, "kelpin_probe_start"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string report = "usage-" + c.name;
        const int code = startuptest::RunChild({c.program, "J1", "58", "server"},
                                               Env(report, {{"KELPIN_PROBE_CONNECT", "0"},
                                                            {"KELPIN_PROBE_MODAL", "1"}}));
        EXPECT_NE(code, 0);
        EXPECT_EQ(Lines(report),
                  (std::vector<std::string>{
                      "message|Halvo Kelpin|Failed to launch Halvo Kelpin!",
                      "Please check the arguments.",
                      "Example: \"" + c.name + " jobId locale serverIp userName\"",
                      "Leave the password out, or give it on standard input, never on the command line:",
                      "printf '%s' \"$PASSWORD\" | KELPIN_PASSWORD_FD=0 " + c.name +
                          " jobId locale serverIp userName"}))
            << "one message, nothing else";
    }
}

TEST_F(KelpinProcess, FourArgumentsRunWithAnEmptyPassword)
{
    EXPECT_EQ(startuptest::RunChild(Args({"J1", "58", "10.0.0.7", "anna"}), Env("four", {{"KELPIN_PROBE_CONNECT", "0"}})), 0);
    EXPECT_EQ(Lines("four"), (std::vector<std::string>{
                                 "login password=empty",
                                 "wizard language=58 job=J1 server=10.0.0.7 user=anna password=empty |Preferences|Cancel|Next|",
                                 "exit"}));
}

TEST_F(KelpinProcess, LanguageArgumentChoosesTheCatalogue)
{
    struct Case
    {
        const char *argument;
        const char *wizardLine;
    };
    const Case cases[] = {
        {"de", "wizard language=58 job=J1 server=s user=u password=empty |Preferences|Cancel|Next|"},
        {"1031", "wizard language=58 job=J1 server=s user=u password=empty |Preferences|Cancel|Next|"},
        {"87", "wizard language=87 job=J1 server=s user=u password=empty |Einstellungen|Abbrechen|Weiter|"},
        {"78", "wizard language=78 job=J1 server=s user=u password=empty |Préférences|Annuler|Suivant|"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argument);
        const std::string name = std::string("lang-") + c.argument;
        EXPECT_EQ(startuptest::RunChild(Args({"J1", c.argument, "s", "u", "pw"}),
                                        Env(name, {{"KELPIN_PROBE_CONNECT", "0"}})), 0);
        // The password reached the login and was gone after it.
        const auto lines = Lines(name);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "login password=set");
        EXPECT_EQ(lines[1], c.wizardLine);
    }
    // The string dictionary gets the Windows language of the last start.
    const auto toolery = ReadLines(scratch.path / "sim" / ".libraries" / "Toolery.log");
    EXPECT_EQ(startuptest::CountLines(toolery, "SetResourceLanguage 1033"), 2);
    EXPECT_EQ(startuptest::CountLines(toolery, "SetResourceLanguage 1031"), 1);
    EXPECT_EQ(startuptest::CountLines(toolery, "SetResourceLanguage 1036"), 1);
    EXPECT_EQ(startuptest::CountLines(toolery, "LoadStrings "), 4);
    ASSERT_FALSE(toolery.empty());
    EXPECT_NE(toolery.back().find("/Resources/Dictionary_Label_Report/KVT_Velmar.strings"), std::string::npos);
}

TEST_F(KelpinProcess, PasswordLeavesTheCommandLineAndEveryLog)
{
    const std::string password = "Pw-7f3Qz-secret";
    auto child = startuptest::Start(Args({"J9", "58", "s", "u", password}),
                                    Env("secret", {{"KELPIN_PROBE_CONNECT", "0"}, {"KELPIN_PROBE_HOLD", "1"}}));
    ASSERT_TRUE(child);
    ASSERT_TRUE(WaitForLine("secret", "wizard "));
    EXPECT_EQ(Lines("secret")[0], "login password=set");
    // Started directly with the password as its fifth argument: the command
    // line shows neither it nor its length.
    const std::string arguments = startuptest::ReadProcFile(child->GetPid(), "cmdline");
    EXPECT_EQ(startuptest::ShownCommandLine(arguments),
              startuptest::ShownCommandLine(kProbe + " J9 58 s u" + std::string(1, '\0')));
    EXPECT_EQ(arguments.find(password), std::string::npos);
    Stop("secret");
    EXPECT_EQ(startuptest::Wait(*child), 0);
    // Nothing the run wrote holds it: reports, call logs, configuration,
    // runtime and home folders.
    std::vector<fs::path> roots = {scratch.path};
    for (const char *variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        if (const char *value = std::getenv(variable))
            roots.emplace_back(value);
    int files = 0;
    for (const fs::path &root : roots) {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (!it->is_regular_file())
                continue;
            ++files;
            std::ifstream in(it->path(), std::ios::binary);
            const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(content.find(password), std::string::npos) << it->path();
        }
    }
    EXPECT_GT(files, 2);
}

TEST_F(KelpinProcess, LoginFailuresShowTheirMessageAndEndThroughOnExit)
{
    struct Case
    {
        const char *result;
        const char *message;
    };
    const Case cases[] = {
        {"-2", "message|Message|Access denied!"},
        {"-9", "message|Message|Connection to the server failed!"},
        {"-104", "message|Message|The selected job is not supported: J1"},
        {"-105", "message|Message|The selected job J1 was not found on the server s."},
        {"-5", "message|Message|Cannot initialize!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        const std::string name = std::string("login") + c.result;
        EXPECT_EQ(startuptest::RunChild(Args({"J1", "58", "s", "u", "p"}), Env(name, {{"KELPIN_PROBE_CONNECT", c.result}})), 0);
        EXPECT_EQ(Lines(name), (std::vector<std::string>{"login password=set", c.message, "exit"}));
    }
}

TEST_F(KelpinProcess, OneInstancePerJobAndUser)
{
    const std::map<std::string, std::string> hold = {{"KELPIN_PROBE_CONNECT", "0"}, {"KELPIN_PROBE_HOLD", "1"}};
    auto first = startuptest::Start(Args({"J1", "58", "s", "u", "p"}), Env("first", hold));
    ASSERT_TRUE(first);
    ASSERT_TRUE(WaitForLine("first", "wizard "));

    // The same job and user: the first is raised, the second ends.
    EXPECT_NE(startuptest::RunChild(Args({"J1", "58", "s", "u", "p"}), Env("second", hold)), 0);
    EXPECT_EQ(Lines("second"), std::vector<std::string>{"exit"}) << "no wizard, only the exit steps";
    EXPECT_TRUE(WaitForLine("first", "raised", 10000));

    // Another job, and another user for the same job, run their own.
    auto otherJob = startuptest::Start(Args({"J2", "58", "s", "u", "p"}), Env("otherjob", hold));
    auto otherUser = startuptest::Start(Args({"J1", "58", "s", "u", "p"}),
                                        Env("otheruser", [&] { auto e = hold; e["KELPIN_PROBE_USER"] = "someone-else"; return e; }()));
    ASSERT_TRUE(otherJob && otherUser);
    EXPECT_TRUE(WaitForLine("otherjob", "wizard "));
    EXPECT_TRUE(WaitForLine("otheruser", "wizard "));
    for (const char *name : {"first", "otherjob", "otheruser"})
        Stop(name);
    EXPECT_EQ(startuptest::Wait(*first), 0);
    EXPECT_EQ(startuptest::Wait(*otherJob), 0);
    EXPECT_EQ(startuptest::Wait(*otherUser), 0);

    // After the first ended, a new start for the same job runs (the socket
    // the first left is no obstacle).
    EXPECT_EQ(startuptest::RunChild(Args({"J1", "58", "s", "u", "p"}), Env("again", {{"KELPIN_PROBE_CONNECT", "0"}})), 0);
    EXPECT_EQ(startuptest::CountLines(Lines("again"), "wizard "), 1);
}

TEST_F(KelpinProcess, JobIdsDifferingOnlyInOtherCharactersRunTheirOwn)
{
    // "J1:00" and "J100" once shared one instance: the second only raised
    // the first and ended.
    const std::map<std::string, std::string> hold = {{"KELPIN_PROBE_CONNECT", "0"}, {"KELPIN_PROBE_HOLD", "1"}};
    auto first = startuptest::Start(Args({"J1:00", "58", "s", "u", "p"}), Env("colon", hold));
    ASSERT_TRUE(first);
    ASSERT_TRUE(WaitForLine("colon", "wizard "));
    auto second = startuptest::Start(Args({"J100", "58", "s", "u", "p"}), Env("plain", hold));
    ASSERT_TRUE(second);
    EXPECT_TRUE(WaitForLine("plain", "wizard "));
    EXPECT_EQ(startuptest::CountLines(Lines("colon"), "raised"), 0);
    for (const char *name : {"colon", "plain"})
        Stop(name);
    EXPECT_EQ(startuptest::Wait(*first), 0);
    EXPECT_EQ(startuptest::Wait(*second), 0);
}

TEST(KelpinInstanceNames, DistinctJobsAndUsersGiveDistinctNames)
{
    const wxString application = kelpin::kKelpinApplicationName;
    const std::pair<const char *, const char *> pairs[] = {
        {"J1:00", "u"}, {"J100", "u"}, {"J1/00", "u"}, {"J1%3A00", "u"}, {"J1\xC3\xB6", "u"},
        {"J1", "u"},    {"J1", "u:"},  {"J1", "u/"},   {"J1", "\xC3\xBC"},
        // The separator cannot be taken over by a job or a user.
        {"a.Halvo Kelpin.b", "c"}, {"a", "b.Halvo Kelpin.c"},
    };
    std::set<std::string> instances, services;
    for (const auto &[job, user] : pairs) {
        SCOPED_TRACE(std::string(job) + " | " + user);
        const wxString jobId = wxString::FromUTF8(job), userName = wxString::FromUTF8(user);
        const std::string instance(kelpin::BuildKelpinInstanceName(jobId, application, userName).utf8_str());
        EXPECT_TRUE(instances.insert(instance).second) << instance;
        EXPECT_EQ(instance.find('/'), std::string::npos) << instance;
        const std::string service(kelpin::BuildKelpinServiceName(jobId, application, userName).utf8_str());
        ASSERT_FALSE(service.empty());
        EXPECT_TRUE(services.insert(service).second) << service;
    }
    EXPECT_EQ(kelpin::BuildKelpinInstanceName(wxT("J1:00"), application, wxT("anna.b")),
              wxT("J1%3A00.Halvo Kelpin.anna.b"));
}

TEST_F(KelpinProcess, JobIdWithFolderPartsCreatesNothingOutsideTheRuntimeFolder)
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(runtime && *runtime);
    const fs::path runtimeFolder = runtime;
    const fs::path outside = runtimeFolder.parent_path();
    std::set<fs::path> before;
    for (const auto &entry : fs::recursive_directory_iterator(outside))
        before.insert(entry.path());
    auto child = startuptest::Start(Args({"../../x", "58", "s", "u", "p"}),
                                    Env("dots", {{"KELPIN_PROBE_CONNECT", "0"}, {"KELPIN_PROBE_HOLD", "1"}}));
    ASSERT_TRUE(child);
    ASSERT_TRUE(WaitForLine("dots", "wizard "));
    std::vector<fs::path> created;
    for (const auto &entry : fs::recursive_directory_iterator(outside))
        if (!before.count(entry.path()))
            created.push_back(entry.path());
    Stop("dots");
    EXPECT_EQ(startuptest::Wait(*child), 0);
    ASSERT_FALSE(created.empty()) << "the lock and the socket";
    const fs::path scratchFolder = scratch.path;
    for (const fs::path &path : created) {
        const bool inRuntime = path.parent_path() == runtimeFolder;
        const bool inScratch = path.string().rfind(scratchFolder.string(), 0) == 0;
        const bool inConfig = path.string().find("/config/") != std::string::npos ||
                              path.string().find("/home/") != std::string::npos;
        EXPECT_TRUE(inRuntime || inScratch || inConfig) << path;
        if (inRuntime) {
            EXPECT_EQ(path.filename().string().find('/'), std::string::npos);
        }
    }
    EXPECT_FALSE(fs::exists(runtimeFolder / ".." / ".." / "x.Halvo Kelpin.u"));
}

// ---- The password: off the command line, out of core dumps, gone after the login

TEST_F(KelpinProcess, PasswordIsOffTheCommandLineBeforeTheWindowingLibraryLoads)
{
    // The starter, as the print server runs it: from the moment it is
    // started, no look at its command line shows the password once the
    // windowing library is in the process.
    auto child = startuptest::Start({kProbeStart, "J9", "58", "s", "u", kPassword},
                                    Env("starter", {{"KELPIN_PROBE_CONNECT", "0"},
                                                    {"KELPIN_PROBE_PASSWORD", kPassword},
                                                    {"KELPIN_PROBE_HOLD", "1"}}));
    ASSERT_TRUE(child);
    const long pid = child->GetPid();
    int samples = 0, withToolkit = 0, leaks = 0;
    std::string last;
    for (int i = 0; i < 600000; ++i) {
        // The libraries first: a command line read after them is at least
        // as late.
        const bool toolkit = startuptest::ReadProcFile(pid, "maps").find("libwx_") != std::string::npos;
        const std::string cmdline = startuptest::ReadProcFile(pid, "cmdline");
        if (cmdline.empty()) { // while the program is replaced, or after its end
            if (child->ended || startuptest::ReadProcFile(pid, "stat").find(") Z") != std::string::npos)
                break;
            continue;
        }
        ++samples;
        withToolkit += toolkit;
        if (toolkit && cmdline.find(kPassword) != std::string::npos)
            ++leaks;
        last = cmdline;
        if (toolkit && startuptest::CountLines(Lines("starter"), "wizard ") > 0)
            break;
        usleep(200);
    }
    EXPECT_EQ(leaks, 0) << "of " << withToolkit << " looks with the windowing library loaded";
    EXPECT_GT(withToolkit, 0) << samples << " looks";
    // The program proper runs in the starter's place with four arguments.
    EXPECT_EQ(startuptest::ShownCommandLine(last),
              startuptest::ShownCommandLine(kProbeStart + std::string("\0J9\0" "58\0s\0u\0", 11)));
    ASSERT_TRUE(WaitForLine("starter", "wizard "));
    EXPECT_EQ(Lines("starter")[0], "login password=right");
    Stop("starter");
    EXPECT_EQ(startuptest::Wait(*child), 0);
}

TEST_F(KelpinProcess, PasswordArrivesByEveryStartFormWithoutCoreDumps)
{
    ASSERT_TRUE(startuptest::AllowCoreDumpsForChildren());
    enum Form { kStarter, kFifthArgument, kStandardInput, kDescriptor };
    struct Case
    {
        Form form;
        const char *name;
        std::string visible; // the command line while the login runs
    };
    const std::string nul(1, '\0');
    const Case cases[] = {
        {kStarter, "starter", kProbeStart + nul + "J9" + nul + "58" + nul + "s" + nul + "u" + nul},
        {kFifthArgument, "fifth", kProbe + " J9 58 s u" + nul},
        {kStandardInput, "stdin", kProbe + nul + "J9" + nul + "58" + nul + "s" + nul + "u" + nul},
        {kDescriptor, "descriptor", kProbe + nul + "J9" + nul + "58" + nul + "s" + nul + "u" + nul},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wait = (scratch.path / (std::string(c.name) + ".go")).string();
        std::map<std::string, std::string> extra = {{"KELPIN_PROBE_CONNECT", "0"},
                                                    {"KELPIN_PROBE_PASSWORD", kPassword},
                                                    {"KELPIN_PROBE_LOGIN_WAIT", wait}};
        std::unique_ptr<startuptest::Child> child;
        long pid = -1;
        switch (c.form) {
        case kStarter:
            child = startuptest::Start({kProbeStart, "J9", "58", "s", "u", kPassword}, Env(c.name, extra));
            break;
        case kFifthArgument:
            child = startuptest::Start({kProbe, "J9", "58", "s", "u", kPassword}, Env(c.name, extra));
            break;
        case kStandardInput:
            extra[kelpin::kPasswordDescriptorVariable] = "0";
            child = startuptest::Start({kProbe, "J9", "58", "s", "u"}, Env(c.name, extra), kPassword + "\n");
            break;
        case kDescriptor: // the print-server stand-in's way
            pid = ambrel::StartVerifier(kProbe, "J9", "58", "s", "u", kPassword, Env(c.name, extra).set);
            break;
        }
        if (child)
            pid = child->GetPid();
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitForLine(c.name, "login "));
        // While the password is held: no core dump, nothing on the command
        // line.
        EXPECT_EQ(startuptest::CoreLimit(pid), "0");
        EXPECT_EQ(startuptest::ShownCommandLine(startuptest::ReadProcFile(pid, "cmdline")),
                  startuptest::ShownCommandLine(c.visible));
        std::ofstream(wait) << "go";
        ASSERT_TRUE(WaitForLine(c.name, "wizard "));
        const auto lines = Lines(c.name);
        EXPECT_EQ(lines[0], "login password=right");
        EXPECT_NE(lines[1].find(" password=empty "), std::string::npos) << lines[1];
        EXPECT_EQ(child ? startuptest::Wait(*child) : WaitPid(static_cast<pid_t>(pid)), 0);
    }
}

TEST_F(KelpinProcess, ProgramFileIsTheStarter)
{
    // The program the print server starts: by the time the program proper
    // holds its single-instance lock, its command line is the four
    // arguments alone.
    const wxString runtime = commonui::GetUserRuntimeFolder();
    ASSERT_FALSE(runtime.empty());
    const fs::path lock = std::string(
        (runtime + "/" + kelpin::BuildKelpinInstanceName("J9", kelpin::kKelpinApplicationName, wxGetUserId()))
            .utf8_str());
    Environment env;
    env.set["HALVO_SIM_ROOT"] = (scratch.path / "sim").string();
    const std::string program = KELPIN_PROGRAM_PATH;
    auto child = startuptest::Start({program, "J9", "58", "s", "u", kPassword}, env);
    ASSERT_TRUE(child);
    const long pid = child->GetPid();
    bool locked = false;
    guitest::WaitFor([&] { return locked = fs::exists(lock); }, 60000);
    const std::string cmdline = startuptest::ReadProcFile(pid, "cmdline");
    const std::string maps = startuptest::ReadProcFile(pid, "maps");
    const std::string limit = startuptest::CoreLimit(pid);
    kill(static_cast<pid_t>(pid), SIGKILL);
    startuptest::Wait(*child);
    ASSERT_TRUE(locked);
    EXPECT_NE(maps.find("libwx_"), std::string::npos);
    EXPECT_EQ(startuptest::ShownCommandLine(cmdline),
              startuptest::ShownCommandLine(program + std::string("\0J9\0" "58\0s\0u\0", 11)));
    EXPECT_EQ(limit, "0");
}

// ---- The single-instance lock -------------------------------------------------

TEST_F(KelpinProcess, LockThatCannotBeHadStopsTheStartWithAMessage)
{
    // No private runtime folder: XDG_RUNTIME_DIR unset and a cache folder
    // others may write into. The message box runs an event loop of its own
    // (KELPIN_PROBE_MODAL): the start stops there all the same, with no
    // login to the print server (whose call log would show it) and no
    // second message.
    const fs::path openCache = scratch.path / "open-cache";
    fs::create_directories(openCache);
    fs::permissions(openCache, fs::perms::all);
    EXPECT_NE(startuptest::RunChild(Args({"J1", "58", "s", "u", "p"}),
                                    Env("nofolder", {{"KELPIN_PROBE_MODAL", "1"},
                                                     {"KELPIN_PROBE_CALLS", "1"},
                                                     {"XDG_CACHE_HOME", openCache.string()}},
                                        {"XDG_RUNTIME_DIR"})),
              0);
    const auto noFolder = Lines("nofolder");
    std::string shown;
    for (const std::string &line : noFolder)
        shown += line + "\n";
    ASSERT_EQ(noFolder.size(), 2u) << "one message of two lines, no login call, no wizard:\n" << shown;
    EXPECT_EQ(noFolder[0], "message|Halvo Kelpin|Halvo Kelpin does not start: it cannot make sure "
                           "that only one instance runs for this job and user.");
    EXPECT_EQ(noFolder[1].rfind("No private folder for its lock was found", 0), 0u) << noFolder[1];

    // A runtime folder, but the lock file cannot be made in it.
    const wxString runtime = commonui::GetUserRuntimeFolder();
    ASSERT_FALSE(runtime.empty());
    const fs::path blocker = std::string(
        (runtime + "/" + kelpin::BuildKelpinInstanceName("J7", kelpin::kKelpinApplicationName, wxGetUserId()))
            .utf8_str());
    fs::create_directories(blocker / "in-the-way");
    EXPECT_NE(startuptest::RunChild(Args({"J7", "58", "s", "u", "p"}),
                                    Env("nolock", {{"KELPIN_PROBE_CONNECT", "0"}, {"KELPIN_PROBE_MODAL", "1"}})),
              0);
    fs::remove_all(blocker);
    EXPECT_EQ(Lines("nolock"),
              (std::vector<std::string>{
                  "message|Halvo Kelpin|Halvo Kelpin does not start: it cannot make sure that only "
                  "one instance runs for this job and user.",
                  "Its lock could not be made in " + std::string(runtime.utf8_str()) + "."}));
}

TEST_F(KelpinProcess, FolderPlantedInTheSharedTempFolderCannotSwitchOffTheSingleInstance)
{
    // Without XDG_RUNTIME_DIR another user made "<TMPDIR>/halvo-<uid>"
    // first: the lock goes to the user's cache folder, and a second start
    // for the same job is still the second.
    const fs::path tmp = scratch.path / "tmp";
    const fs::path planted = tmp / ("halvo-" + std::to_string(geteuid()));
    fs::create_directories(planted);
    fs::permissions(tmp, fs::perms::all | fs::perms::sticky_bit);
    fs::permissions(planted, fs::perms::all);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
    }
    const fs::path cache = scratch.path / "cache";
    auto env = [&](const std::string &name) {
        return Env(name, {{"KELPIN_PROBE_CONNECT", "0"},
                          {"KELPIN_PROBE_HOLD", "1"},
                          {"TMPDIR", tmp.string()},
                          {"XDG_CACHE_HOME", cache.string()}},
                   {"XDG_RUNTIME_DIR"});
    };
    auto first = startuptest::Start(Args({"J1", "58", "s", "u", "p"}), env("first"));
    ASSERT_TRUE(first);
    ASSERT_TRUE(WaitForLine("first", "wizard "));
    EXPECT_NE(startuptest::RunChild(Args({"J1", "58", "s", "u", "p"}), env("second")), 0);
    EXPECT_EQ(Lines("second"), std::vector<std::string>{"exit"});
    EXPECT_TRUE(WaitForLine("first", "raised", 10000));
    Stop("first");
    EXPECT_EQ(startuptest::Wait(*first), 0);
    EXPECT_TRUE(fs::is_empty(planted)) << "nothing in the planted folder";
    EXPECT_TRUE(fs::is_directory(cache / ("halvo-" + std::to_string(geteuid()))));
}

// ---- The password's descriptor -------------------------------------------------

// How a start with a refused password descriptor ended: its exit status
// (-1 when it did not end within the guard's bound and was killed) and
// what it wrote to standard error.
struct RefusedStart
{
    int status = -1;
    std::string error;
};

enum class Descriptor { StandardOutput, StandardError, WriteOnlyPipe, Closed };

// Starts `program` for job J1 with KELPIN_PASSWORD_FD naming the
// descriptor of `kind`. Standard output and standard error are sockets
// open for reading and writing, as a terminal is: a program that reads its
// password from them waits for ever, so the run is bounded (a hang guard,
// generous for a loaded machine) and killed after it.
RefusedStart StartWithDescriptor(const std::string &program, Descriptor kind,
                                 const std::map<std::string, std::string> &environment)
{
    RefusedStart outcome;
    int errorPair[2], outputPair[2], pipeEnds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, errorPair) != 0 ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, outputPair) != 0 ||
        pipe2(pipeEnds, O_CLOEXEC) != 0)
        return outcome;
    int named = 0;
    switch (kind) {
    case Descriptor::StandardOutput: named = 1; break;
    case Descriptor::StandardError: named = 2; break;
    case Descriptor::WriteOnlyPipe: named = 3; break;
    case Descriptor::Closed: named = 9; break;
    }
    std::vector<std::string> variables;
    for (char **entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        if (name != kelpin::kPasswordDescriptorVariable && !environment.count(name))
            variables.push_back(text);
    }
    for (const auto &[name, value] : environment)
        variables.push_back(name + "=" + value);
    variables.push_back(std::string(kelpin::kPasswordDescriptorVariable) + "=" + std::to_string(named));
    std::vector<char *> envp;
    for (std::string &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = {program, "J1", "58", "s", "u"};
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        const int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, 0);
        dup2(outputPair[1], 1);
        dup2(errorPair[1], 2);
        if (kind == Descriptor::WriteOnlyPipe)
            dup2(pipeEnds[1], 3);
        close(9);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(errorPair[1]);
    close(outputPair[1]);
    close(pipeEnds[1]);
    // Our ends of standard output and the pipe stay open while the child
    // runs: a read of them would block, not end.
    fcntl(errorPair[0], F_SETFL, O_NONBLOCK);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    bool ended = child < 0;
    while (!ended && std::chrono::steady_clock::now() < until) {
        char buffer[512];
        ssize_t n;
        while ((n = read(errorPair[0], buffer, sizeof buffer)) > 0)
            outcome.error.append(buffer, static_cast<size_t>(n));
        ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended)
            poll(nullptr, 0, 20);
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    } else if (child > 0) {
        char buffer[512];
        ssize_t n;
        while ((n = read(errorPair[0], buffer, sizeof buffer)) > 0)
            outcome.error.append(buffer, static_cast<size_t>(n));
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    for (int fd : {errorPair[0], outputPair[0], pipeEnds[0]})
        close(fd);
    return outcome;
}

TEST_F(KelpinProcess, PasswordDescriptorThatCannotBeReadIsRefusedBeforeAnythingRuns)
{
    // Standard output and standard error (even when open for reading) and a
    // descriptor not open for reading: the program says so and ends at
    // once, before it reads or closes anything.
    const std::string starter = KELPIN_PROGRAM_PATH;
    const std::string programProper = fs::path(starter).parent_path() / kelpin::kKelpinProgramFile;
    struct Case
    {
        Descriptor kind;
        const char *name;
        const char *why;
    };
    const Case cases[] = {
        {Descriptor::StandardOutput, "standard output", "KELPIN_PASSWORD_FD=1 names standard output;"},
        {Descriptor::StandardError, "standard error", "KELPIN_PASSWORD_FD=2 names standard error;"},
        {Descriptor::WriteOnlyPipe, "write-only pipe end",
         "KELPIN_PASSWORD_FD=3 names descriptor 3, which is not open for reading;"},
        {Descriptor::Closed, "closed descriptor", "KELPIN_PASSWORD_FD=9 names descriptor 9, which is not open;"},
    };
    const std::map<std::string, std::string> environment = {
        {"HALVO_SIM_ROOT", (scratch.path / "sim").string()}};
    for (const std::string &program : {starter, programProper}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(fs::path(program).filename().string() + ", " + c.name);
            const RefusedStart outcome = StartWithDescriptor(program, c.kind, environment);
            EXPECT_EQ(outcome.status, kelpin::kRefusedDescriptorStatus)
                << (outcome.status == -1 ? "it did not end: killed" : "") << "\n" << outcome.error;
            EXPECT_NE(outcome.error.find(std::string("Kelpin: ") + c.why), std::string::npos) << outcome.error;
            EXPECT_NE(outcome.error.find("Kelpin does not start."), std::string::npos) << outcome.error;
        }
    }
}

} // namespace
} // namespace kelpinapptest
