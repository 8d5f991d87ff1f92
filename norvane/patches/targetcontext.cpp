/*
 * Collects the program name, version, clock and language that target files need, formats the
 * creation time from them, and replaces files on disk through a temporary file.
 */
#include "norvane/patches/targetcontext.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/intl.h>
#include <wx/stdpaths.h>

#include "common-ui/versioninfo.h"

namespace norvane {

TargetFileContext DefaultTargetFileContext()
{
    TargetFileContext context;
    // Asked through the console base: a console program's application
    // object is not a wxApp.
    if (const wxAppConsole *app = wxAppConsole::GetInstance())
        context.applicationName = app->GetAppName();
    // The version is optional: any exception while reading it leaves the text empty and the rest
    // of the context usable.
    try {
        commonui::VersionInfo info(wxStandardPaths::Get().GetExecutablePath());
        context.versionText = info.FormatFileVersion();
    } catch (...) {
        context.versionText.clear();
    }
    context.clock = [] { return wxDateTime::Now(); };
    const wxLocale *locale = wxGetLocale();
    context.uiLanguage = locale != nullptr ? locale->GetLanguage() : wxLANGUAGE_UNKNOWN;
    return context;
}

wxString FormatCreatedText(const TargetFileContext &context)
{
    // Read once, so that date and time below belong to the same moment. An empty clock falls back
    // to the system time.
    const wxDateTime now = context.clock ? context.clock() : wxDateTime::Now();
    if (context.uiLanguage == wxLANGUAGE_CHINESE_SIMPLIFIED)
        return now.FormatISODate() + wxT(" ") + now.FormatISOTime();
    return now.Format();
}

namespace {

// write() may accept fewer bytes than asked, so the loop continues behind the part already
// written; an interrupted call is repeated.
bool WriteAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

bool ReplaceFileWithBytes(const wxString &path, const char *bytes, std::size_t size)
{
    // The buffers point into the strings: both strings must outlive them.
    const wxString temporaryPath = path + wxT(".tmp");
    const wxScopedCharBuffer target = path.fn_str();
    const wxScopedCharBuffer temporary = temporaryPath.fn_str();
    // The old file goes first: whatever happens below, no stale file stays.
    if (::unlink(target.data()) != 0 && errno != ENOENT)
        return false;
    // O_TRUNC clears a temporary file left by an earlier run. On failure here the old target is
    // already gone.
    const int fd = ::open(temporary.data(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const bool written = WriteAll(fd, bytes, size);
    // Closed before the result is checked, so the descriptor is released even after a failed
    // write. close() itself can report a late write error, which also counts as failure.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.data(), target.data()) != 0) {
        ::unlink(temporary.data());
        return false;
    }
    return true;
}

} // namespace norvane
