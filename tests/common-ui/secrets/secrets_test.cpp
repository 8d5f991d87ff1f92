// Secrets off the visible command line, out of core dumps and out of
// released memory; a password read from a descriptor.
#include "common-ui/secrets/secrets.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char **environ;

namespace {

const std::string kProbe = ARGV_PROBE_PATH;

// The argument probe, started with `arguments` and $ARGV_PROBE_HIDE =
// `hide`; its report lines once it is ready, its visible command line read
// while it waits, and how it ended (under the sanitizers a leak makes it
// fail).
struct ProbeRun
{
    std::vector<std::string> lines;
    std::string cmdline;
    int status = -1;
};

ProbeRun RunProbe(const std::vector<std::string> &arguments, const std::string &hide)
{
    ProbeRun run;
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> texts = {kProbe};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char **entry = environ; *entry; ++entry)
        variables.emplace_back(*entry);
    variables.push_back("ARGV_PROBE_HIDE=" + hide);
    std::vector<char *> envp;
    for (std::string &text : variables)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, kProbe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (spawned == 0) {
        std::string report;
        char buffer[256];
        ssize_t n;
        while (report.find("ready\n") == std::string::npos &&
               (n = read(out[0], buffer, sizeof buffer)) > 0)
            report.append(buffer, static_cast<size_t>(n));
        std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        run.cmdline.assign(std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>());
        for (size_t start = 0; start < report.size();) {
            const size_t end = report.find('\n', start);
            run.lines.push_back(report.substr(start, end - start));
            start = end == std::string::npos ? report.size() : end + 1;
        }
    }
    close(in[1]);
    close(out[0]);
    if (spawned == 0)
        waitpid(pid, &run.status, 0);
    return run;
}

std::string Shown(const std::string &cmdline)
{
    std::string shown = cmdline;
    for (char &c : shown)
        if (c == '\0')
            c = '|';
    return shown;
}

TEST(HideFromCommandLine, HiddenArgumentsLeaveNoTraceButStayReadable)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::string hide;
        std::string visible; // after the program path
    };
    const Case cases[] = {
        // The print server's form: the password is the fifth argument.
        {{"J9", "58", "s", "u", "Pw-7f3Qz-secret"}, "5", " J9 58 s u"},
        // An option and its value in the middle.
        {{"-apnm", "ZP_CM", "-pwd", "Pw-7f3Qz-secret", "-ip", "h"}, "3,4", " -apnm ZP_CM -ip h"},
        {{"-pwd=Pw-7f3Qz-secret", "x"}, "1", " x"},
        // An empty argument hidden, one kept.
        {{"x", "", "y"}, "2", " x y"},
        {{"a", "bb", "ccc"}, "1,3", " bb"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hide + " " + c.visible);
        const ProbeRun run = RunProbe(c.arguments, c.hide);
        // One text and its final NUL: nothing of the hidden arguments, not
        // even their length.
        EXPECT_EQ(Shown(run.cmdline), Shown(kProbe + c.visible + std::string(1, '\0')));
        // The program still reads every argument, and glibc's name of it.
        std::vector<std::string> expected;
        expected.push_back("arg 0 " + kProbe);
        for (size_t i = 0; i < c.arguments.size(); ++i)
            expected.push_back("arg " + std::to_string(i + 1) + " " + c.arguments[i]);
        expected.push_back("name " + kProbe);
        expected.push_back("ready");
        EXPECT_EQ(run.lines, expected);
        // Dropping a hidden argument from argv loses no memory.
        EXPECT_EQ(run.status, 0);
    }
}

TEST(HideFromCommandLine, NothingHiddenLeavesTheCommandLineAsItWas)
{
    for (const char *hide : {"", "9", "-1"}) {
        SCOPED_TRACE(hide);
        const ProbeRun run = RunProbe({"a", "b"}, hide);
        EXPECT_EQ(Shown(run.cmdline), Shown(kProbe + std::string("\0a\0b\0", 5)));
        ASSERT_FALSE(run.lines.empty());
        EXPECT_EQ(run.lines.back(), "ready");
        EXPECT_EQ(run.status, 0);
    }
}

TEST(ReadSecretFromDescriptor, ReadsToTheEndDroppingOneLineEnd)
{
    struct Case
    {
        std::string input;
        bool ok;
        std::string secret;
    };
    const Case cases[] = {
        {"pw", true, "pw"},
        {"pw\n", true, "pw"},
        {"pw\r\n", true, "pw"},
        {"pw\n\n", true, "pw\n"},
        {"a b\nc", true, "a b\nc"},
        {"", true, ""},
        {"12345678", true, "12345678"},   // exactly the limit
        {"123456789", false, ""},         // one byte more
        {"12345678\n", false, ""},        // the line end counts
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        ASSERT_EQ(write(ends[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
        close(ends[1]);
        std::string secret = "left over";
        EXPECT_EQ(commonui::ReadSecretFromDescriptor(ends[0], 8, secret), c.ok);
        EXPECT_EQ(secret, c.secret);
        close(ends[0]);
    }
    std::string secret = "left over";
    EXPECT_FALSE(commonui::ReadSecretFromDescriptor(-1, 8, secret));
    EXPECT_TRUE(secret.empty());
}

TEST(KeepSecretsOutOfCoreDumps, SoftCoreLimitBecomesZeroHardLimitStays)
{
    // In a child, so that this test program's own limit is left alone.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit limit;
        if (getrlimit(RLIMIT_CORE, &limit) != 0)
            _exit(10);
        if (limit.rlim_max == 0) {
            limit.rlim_max = 1 << 20; // root may raise it
            if (setrlimit(RLIMIT_CORE, &limit) != 0)
                _exit(11);
        }
        limit.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_CORE, &limit) != 0 || limit.rlim_cur == 0)
            _exit(12);
        const rlim_t hard = limit.rlim_max;
        if (!commonui::KeepSecretsOutOfCoreDumps())
            _exit(13);
        if (getrlimit(RLIMIT_CORE, &limit) != 0 || limit.rlim_cur != 0)
            _exit(14);
        if (limit.rlim_max != hard)
            _exit(15);
        _exit(commonui::KeepSecretsOutOfCoreDumps() ? 0 : 16); // again: still fine
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(WipeSecret, BytesAreOverwrittenWhereTheyLay)
{
    std::string secret(100, 'x');
    const char *bytes = secret.data();
    commonui::WipeSecret(secret);
    EXPECT_TRUE(secret.empty());
    ASSERT_EQ(secret.data(), bytes); // the same buffer, still allocated
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(bytes[i], '\0') << i;

    // Shorter contents leave the earlier, longer ones behind the end.
    std::string shrunk(80, 'y');
    shrunk.resize(3);
    const char *kept = shrunk.data();
    commonui::WipeSecret(shrunk);
    for (int i = 0; i < 80; ++i)
        ASSERT_EQ(kept[i], '\0') << i;

    std::wstring wide(60, L'z');
    const wchar_t *characters = wide.data();
    commonui::WipeText(wide);
    EXPECT_TRUE(wide.empty());
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(characters[i], L'\0') << i;
}

} // namespace
