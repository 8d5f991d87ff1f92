// The verification program as a process: the usage message, the language
// choice, the password leaving the command line, the login messages, one
// instance per job and user, and names that stay inside the runtime folder.
#include <csignal>
#include <filesystem>
#include <set>

#include "kelpin/src/App/kelpinapp.h"
#include "tests/norvane/app/startup_fixture.h"

namespace kelpinapptest {
namespace {

namespace fs = std::filesystem;
using startuptest::Child;
using startuptest::Environment;
using startuptest::ReadLines;
using startuptest::Scratch;

const std::string kProbe = KELPIN_PROBE_PATH;

class KelpinProcess : public ::testing::Test
{
protected:
    std::string Report(const std::string &name) const { return (scratch.path / (name + ".report")).string(); }

    Environment Env(const std::string &name, std::map<std::string, std::string> extra = {}) const
    {
        Environment environment;
        environment.set = std::move(extra);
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

TEST_F(KelpinProcess, ThreeArgumentsShowTheUsageAndEnd)
{
    const int code = startuptest::RunChild(Args({"J1", "58", "server"}), Env("usage", {{"KELPIN_PROBE_CONNECT", "0"}}));
    EXPECT_NE(code, 0);
    const auto lines = Lines("usage");
    ASSERT_EQ(lines.size(), 3u) << "one message of three lines, nothing else";
    EXPECT_EQ(lines[0], "message|Halvo Kelpin|Failed to launch Halvo Kelpin!");
    EXPECT_EQ(lines[1], "Please check the arguments.");
    EXPECT_EQ(lines[2], "Example: \"Kelpin.exe jobId locale serverIp userName passWord\"");
}

TEST_F(KelpinProcess, FourArgumentsRunWithAnEmptyPassword)
{
    EXPECT_EQ(startuptest::RunChild(Args({"J1", "58", "10.0.0.7", "anna"}), Env("four", {{"KELPIN_PROBE_CONNECT", "0"}})), 0);
    const auto lines = Lines("four");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "wizard language=58 job=J1 server=10.0.0.7 user=anna password=empty |Preferences|Cancel|Next|");
    EXPECT_EQ(lines[1], "exit");
}

TEST_F(KelpinProcess, LanguageArgumentChoosesTheCatalogue)
{
    struct Case
    {
        const char *argument;
        const char *wizardLine;
    };
    const Case cases[] = {
        {"de", "wizard language=58 job=J1 server=s user=u password=set |Preferences|Cancel|Next|"},
        {"1031", "wizard language=58 job=J1 server=s user=u password=set |Preferences|Cancel|Next|"},
        {"87", "wizard language=87 job=J1 server=s user=u password=set |Einstellungen|Abbrechen|Weiter|"},
        {"78", "wizard language=78 job=J1 server=s user=u password=set |Préférences|Annuler|Suivant|"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argument);
        const std::string name = std::string("lang-") + c.argument;
        EXPECT_EQ(startuptest::RunChild(Args({"J1", c.argument, "s", "u", "pw"}),
                                        Env(name, {{"KELPIN_PROBE_CONNECT", "0"}})), 0);
        const auto lines = Lines(name);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.wizardLine);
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
    EXPECT_NE(Lines("secret")[0].find(" password=set "), std::string::npos) << Lines("secret")[0];
    std::ifstream cmdline("/proc/" + std::to_string(child->GetPid()) + "/cmdline", std::ios::binary);
    const std::string arguments((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    EXPECT_NE(arguments.find("J9"), std::string::npos);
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
        {"-104", "message|Message|The selected job is not supported:"},
        {"-5", "message|Message|Cannot initialize!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        const std::string name = std::string("login") + c.result;
        EXPECT_EQ(startuptest::RunChild(Args({"J1", "58", "s", "u", "p"}), Env(name, {{"KELPIN_PROBE_CONNECT", c.result}})), 0);
        EXPECT_EQ(Lines(name), (std::vector<std::string>{c.message, "exit"}));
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

} // namespace
} // namespace kelpinapptest
