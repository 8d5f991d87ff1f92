// Shared pieces of the start-up tests: a scratch folder, child processes
// (the program, the probe program with test hooks, the poke client) run
// while this process keeps its own event loop going, a top window that
// records what the raise service does to it, and a launcher stand-in that
// records the pokes it receives.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/ipc.h>
#include <wx/process.h>
#include <wx/utils.h>

#include "tests/support/guitest.h"

namespace startuptest {

namespace fs = std::filesystem;

// A folder removed with everything in it at the end of the test.
struct Scratch
{
    fs::path path;
    Scratch()
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/norvane-app.XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()))
            path = buffer.data();
    }
    ~Scratch()
    {
        std::error_code error;
        fs::remove_all(path, error);
    }
};

// A folder for LOCPATH holding the locale `name` ("de_DE.UTF-8"), made
// with localedef on first use (the machine need not have it installed);
// removed when the test program ends. Empty when it cannot be made.
inline std::string LocaleFolder(const std::string &name)
{
    static Scratch folder;
    const fs::path locale = folder.path / name;
    if (!fs::exists(locale)) {
        const std::string base = name.substr(0, name.find('.'));
        const std::string command = "localedef -i " + base + " -f UTF-8 --no-archive '" +
                                    locale.string() + "' >/dev/null 2>&1";
        (void)std::system(command.c_str()); // may warn and still make the locale
        if (!fs::exists(locale))
            return std::string();
    }
    return folder.path.string();
}

inline std::vector<std::string> ReadLines(const fs::path &file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

inline int CountLines(const std::vector<std::string> &lines, const std::string &prefix)
{
    int count = 0;
    for (const auto &line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0)
            ++count;
    return count;
}

inline std::string FindLine(const std::vector<std::string> &lines, const std::string &prefix)
{
    for (const auto &line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line;
    return std::string();
}

inline int IndexOf(const std::vector<std::string> &lines, const std::string &prefix)
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].compare(0, prefix.size(), prefix) == 0)
            return static_cast<int>(i);
    return -1;
}

// A child process; its exit code once it ended.
class Child : public wxProcess
{
public:
    bool ended = false;
    int code = -1;
    void OnTerminate(int, int status) override
    {
        ended = true;
        code = status;
    }
};

struct Environment
{
    std::map<std::string, std::string> set;
    std::vector<std::string> unset;
};

// Starts `arguments` without waiting; null when it could not be started.
// `input`, when given, is what the child reads on its standard input.
inline std::unique_ptr<Child> Start(const std::vector<std::string> &arguments,
                                    const Environment &environment,
                                    const std::optional<std::string> &input = std::nullopt)
{
    wxExecuteEnv env;
    wxGetEnvMap(&env.env);
    for (const auto &name : environment.unset)
        env.env.erase(wxString::FromUTF8(name.c_str()));
    for (const auto &[name, value] : environment.set)
        env.env[wxString::FromUTF8(name.c_str())] = wxString::FromUTF8(value.c_str());
    std::vector<const char *> argv;
    for (const auto &argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    auto child = std::make_unique<Child>();
    if (input)
        child->Redirect();
    if (wxExecute(argv.data(), wxEXEC_ASYNC, child.get(), &env) <= 0)
        return nullptr;
    if (input) {
        child->GetOutputStream()->Write(input->data(), input->size());
        child->CloseOutput();
    }
    return child;
}

// Pumps this process's events until the child ended (180 s at most: a guard
// against a hang, generous for a loaded machine).
inline int Wait(Child &child)
{
    guitest::WaitFor([&] { return child.ended; }, 180000);
    return child.ended ? child.code : -1000;
}

inline int RunChild(const std::vector<std::string> &arguments, const Environment &environment)
{
    auto child = Start(arguments, environment);
    return child ? Wait(*child) : -1001;
}

// A top window whose iconized state and raises are recorded (the Xvfb
// screen has no window manager, which alone would iconize a window).
class RecordingFrame : public wxFrame
{
public:
    RecordingFrame() : wxFrame(nullptr, wxID_ANY, "first instance", wxPoint(40, 40), wxSize(200, 100)) {}
    bool iconized = true;
    std::vector<std::string> calls;
    bool IsIconized() const override { return iconized; }
    void Iconize(bool iconize) override
    {
        iconized = iconize;
        calls.push_back(iconize ? "iconize" : "deiconize");
    }
    void Raise() override
    {
        calls.push_back("raise");
        wxFrame::Raise();
    }
};

// The suite launcher's side of a raise service: records every poke.
struct ReceivedPoke
{
    std::string topic, item, data;
};

class RecordingConnection : public wxConnection
{
public:
    RecordingConnection(std::vector<ReceivedPoke> &pokes, const wxString &topic)
        : m_pokes(pokes), m_topic(topic)
    {
    }
    bool OnPoke(const wxString &topic, const wxString &item, const void *data, size_t size,
                wxIPCFormat format) override
    {
        m_pokes.push_back({std::string(topic.utf8_str()), std::string(item.utf8_str()),
                           std::string(GetTextFromData(data, size, format).utf8_str())});
        return true;
    }

private:
    std::vector<ReceivedPoke> &m_pokes;
    wxString m_topic;
};

class RecordingServer : public wxServer
{
public:
    std::vector<ReceivedPoke> pokes;
    wxConnectionBase *OnAcceptConnection(const wxString &topic) override
    {
        return new RecordingConnection(pokes, topic);
    }
};

// ---- What another process can see of a child --------------------------------

// /proc/<pid>/<name> as it reads now (empty when the process is gone).
inline std::string ReadProcFile(long pid, const std::string &name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The soft core-file limit column of /proc/<pid>/limits ("0", "unlimited",
// a number of bytes); empty when it cannot be read.
inline std::string CoreLimit(long pid)
{
    std::istringstream limits(ReadProcFile(pid, "limits"));
    std::string line;
    while (std::getline(limits, line)) {
        if (line.rfind("Max core file size", 0) != 0)
            continue;
        std::istringstream fields(line.substr(std::string("Max core file size").size()));
        std::string soft;
        fields >> soft;
        return soft;
    }
    return std::string();
}

// Gives this process (and so the children it starts) a core limit above 0,
// so that a child's 0 is its own doing. False when that cannot be done.
inline bool AllowCoreDumpsForChildren()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_CORE, &limit) != 0)
        return false;
    if (limit.rlim_max == 0) {
        limit.rlim_max = 1 << 20; // root may raise it
        if (setrlimit(RLIMIT_CORE, &limit) != 0)
            return false;
    }
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_CORE, &limit) == 0;
}

// The command line with its NULs shown as '|'.
inline std::string ShownCommandLine(std::string text)
{
    for (char &c : text)
        if (c == '\0')
            c = '|';
    return text;
}

} // namespace startuptest
