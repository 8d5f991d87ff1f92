// What the target files and patch labels take from outside the session: the
// program's name and version, the clock and the user-interface language.
#pragma once

#include <functional>

#include <wx/datetime.h>
#include <wx/string.h>

namespace norvane {

struct TargetFileContext
{
    wxString applicationName;           // the name the program sets at start-up
    wxString versionText;               // the build's version, "1.0.0.00"
    std::function<wxDateTime()> clock;  // local time now; empty: wxDateTime::Now
    int uiLanguage = -1;                // wxLanguage of the user interface
};

// The running program's context: wxTheApp's name (empty without an
// application object), the version record of the running executable (empty
// when it has none), the system clock and the language of the current
// wxLocale (wxLANGUAGE_UNKNOWN without one).
TargetFileContext DefaultTargetFileContext();

// "Created" text of targets and labels: the date and time in the locale's
// default format, or ISO date, a space and ISO time for Simplified Chinese.
wxString FormatCreatedText(const TargetFileContext &context);

// Writes `bytes` to `path`: any existing file at `path` is removed first, the
// bytes go to "<path>.tmp", which is then renamed to `path`. False, with no
// file left at `path` or at the temporary path, when any step fails.
bool ReplaceFileWithBytes(const wxString &path, const char *bytes, std::size_t size);

} // namespace norvane
