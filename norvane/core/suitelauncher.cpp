#include "norvane/core/suitelauncher.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/utils.h>
#include <wx/window.h>

#include "common-ui/folders.h"
#include "common-ui/programstart.h"
#include "norvane/core/constants.h"
#include "norvane/core/matchhelper.h"

namespace norvane {

namespace {

// Reads a regular file that the user owns and nobody else may write,
// without following a symbolic link; nothing when the file is missing,
// refused, longer than `maxBytes` or unreadable.
std::optional<std::string> ReadOwnFile(const wxString &path, size_t maxBytes)
{
    const std::string name(path.fn_str());
    if (name.empty())
        return std::nullopt;
    const int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> result;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
        static_cast<unsigned long long>(st.st_size) <= maxBytes) {
        std::string bytes;
        char buffer[8192];
        bool ok = true;
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                ok = false;
                break;
            }
            if (n == 0)
                break;
            bytes.append(buffer, static_cast<size_t>(n));
            if (bytes.size() > maxBytes) { // grew since fstat
                ok = false;
                break;
            }
        }
        if (ok)
            result = std::move(bytes);
    }
    close(fd);
    return result;
}

// Splits UTF-8 text into lines at CR LF, LF or CR; a final line end adds no
// empty line. Nothing when the text is not valid UTF-8.
std::optional<std::vector<wxString>> SplitLines(const std::string &bytes)
{
    std::vector<wxString> lines;
    size_t start = 0;
    auto addLine = [&](size_t end) -> bool {
        if (end == start) {
            lines.emplace_back();
            return true;
        }
        const wxString line = wxString::FromUTF8(bytes.data() + start, end - start);
        if (line.empty())
            return false; // invalid UTF-8
        lines.push_back(line);
        return true;
    };
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n' && bytes[i] != '\r')
            continue;
        if (!addLine(i))
            return std::nullopt;
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < bytes.size() && !addLine(bytes.size()))
        return std::nullopt;
    return lines;
}

bool WriteAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

RurirezuCmdLine::RurirezuCmdLine(const wxString &path)
{
    if (path.empty()) {
        // In this process's private temporary folder, removed at the end of
        // the session: the started program may read the file any time
        // before that.
        const wxString folder = CMatchHelper::Instance().GetProgramTempFolder();
        if (folder.empty())
            return;
        std::string pattern = std::string(folder.fn_str()) + "RurirezuCmdLineXXXXXX";
        const int fd = mkstemp(pattern.data()); // mode 0600
        if (fd >= 0) {
            close(fd);
            path_ = wxString(pattern.c_str(), *wxConvFileName);
        }
        return;
    }

    path_ = path;
    const std::string name(path.fn_str());
    const int fd = name.empty() ? -1 : open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        close(fd); // a new, empty file: no lines
        return;
    }
    if (const auto bytes = ReadOwnFile(path, SIZE_MAX)) {
        if (const auto lines = SplitLines(*bytes)) {
            for (const wxString &line : *lines)
                AddLine(line);
        }
    }
}

RurirezuCmdLine::~RurirezuCmdLine()
{
    FreeArgv();
}

bool RurirezuCmdLine::IsArgumentFile(const wxString &path)
{
    const auto bytes = ReadOwnFile(path, kArgumentFileMaxBytes);
    if (!bytes)
        return false;
    const auto lines = SplitLines(*bytes);
    return lines && !lines->empty() && lines->front() == kCommandLineFileMarker;
}

bool RurirezuCmdLine::WriteArguments(const wxString &text)
{
    if (path_.empty())
        return false;
    const std::string name(path_.fn_str());
    const int fd = name.empty() ? -1 : open(name.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        std::string bytes(wxString(kCommandLineFileMarker).utf8_str());
        bytes += "\r\n";
        bytes += text.utf8_str();
        bytes += "\r\n";
        ok = WriteAll(fd, bytes);
    }
    if (close(fd) != 0)
        ok = false;
    Clear();
    if (ok) {
        AddLine(kCommandLineFileMarker);
        // The text's own line feeds start new lines, as a reader sees them.
        if (const auto lines = SplitLines(std::string(text.utf8_str()) + "\n")) {
            for (const wxString &line : *lines)
                AddLine(line);
        }
    }
    return ok;
}

int RurirezuCmdLine::GetArgc() const
{
    const size_t count = GetLineCount();
    return count > 0 ? static_cast<int>(count - 1) : 0;
}

wchar_t **RurirezuCmdLine::GetArgv()
{
    FreeArgv();
    const size_t count = GetLineCount();
    for (size_t i = 1; i < count; ++i) {
        const wxString &line = GetLine(i);
        const std::wstring wide = line.ToStdWstring();
        wchar_t *copy = new wchar_t[wide.size() + 1];
        wmemcpy(copy, wide.c_str(), wide.size() + 1);
        argv_.push_back(copy);
    }
    argv_.push_back(nullptr);
    return argv_.data();
}

void RurirezuCmdLine::FreeArgv()
{
    // The arguments may hold a password: wipe them before they are freed.
    for (wchar_t *arg : argv_) {
        if (arg) {
            explicit_bzero(arg, (wcslen(arg) + 1) * sizeof(wchar_t));
            delete[] arg;
        }
    }
    argv_.clear();
}

wxString SuiteModuleProgram(int moduleId)
{
    const wchar_t *file = SiblingProgramFile(moduleId);
    const wxString folder = commonui::GetProgramFolder();
    if (!file || folder.empty())
        return wxString();
    return folder + wxString(FileToStart(file));
}

bool LaunchSuiteModule(int moduleId, const wxString &argumentText, bool throughFile)
{
    const wxString program = SuiteModuleProgram(moduleId);
    if (program.empty() || !wxFileName::FileExists(program))
        return false;
    // wxExecute needs the application object (it always exists in the
    // program); without one, starting is not attempted.
    if (!wxAppConsole::GetInstance())
        return false;

    wxString argument = argumentText;
    wxString argumentFile;
    if (throughFile) {
        RurirezuCmdLine cmdLine;
        if (cmdLine.GetFileName().empty() || !cmdLine.WriteArguments(argumentText)) {
            if (!cmdLine.GetFileName().empty())
                wxRemoveFile(cmdLine.GetFileName());
            return false;
        }
        argumentFile = cmdLine.GetFileName();
        argument = argumentFile;
    }

    std::vector<wxString> arguments = {program};
    if (!argument.empty())
        arguments.push_back(argument);
    if (commonui::StartProgram(arguments))
        return true;
    // Nobody will read the arguments, which may include a password.
    if (!argumentFile.empty())
        wxRemoveFile(argumentFile);
    return false;
}

} // namespace norvane
