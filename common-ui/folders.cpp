#include "common-ui/folders.h"

#include <unistd.h>

#include <cstdlib>

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/textfile.h>
#include <wx/utils.h>

namespace commonui
{
namespace
{

// An environment variable's value; empty when unset. Read with the C
// library: wxGetEnv converts through one shared buffer and is not safe on
// worker threads, which look folders up too.
wxString EnvironmentValue(const char *name)
{
    const char *value = std::getenv(name);
    return value ? wxString(value, wxConvFile) : wxString();
}

// XDG_DOCUMENTS_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (default
// ~/.config), with $HOME expanded; empty when not configured or when it
// names the home folder itself (the XDG way to switch the folder off).
wxString XdgDocumentsFolder(const wxString &home)
{
    wxString config = EnvironmentValue("XDG_CONFIG_HOME");
    if (config.empty() || !wxIsAbsolutePath(config))
        config = home + wxT("/.config");
    const wxString dirsFile = config + wxT("/user-dirs.dirs");
    if (!wxFileName::FileExists(dirsFile))
        return wxString();
    wxLogNull quiet;
    wxTextFile file;
    if (!file.Open(dirsFile))
        return wxString();
    wxString result;
    for (size_t i = 0; i < file.GetLineCount(); ++i) {
        wxString line = file[i];
        line.Trim(false).Trim(true);
        if (!line.StartsWith(wxT("XDG_DOCUMENTS_DIR="), &line))
            continue;
        line.Trim(false).Trim(true);
        if (line.length() < 2 || !line.StartsWith(wxT("\"")) || !line.EndsWith(wxT("\"")))
            continue;
        wxString value = line.Mid(1, line.length() - 2);
        if (value.StartsWith(wxT("$HOME"), &value)) {
            if (!value.empty() && !value.StartsWith(wxT("/")))
                continue;
            value = home + value;
        } else if (!value.StartsWith(wxT("/"))) {
            continue;
        }
        result = value; // the last assignment counts, as in a shell
    }
    if (!result.empty() && wxFileName::DirName(result).SameAs(wxFileName::DirName(home)))
        return wxString();
    return result;
}

} // namespace

wxString GetProgramFolder()
{
    // The running program's own file, also before (or without) a wxApp.
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return wxString();
    buffer[length] = '\0';
    const wxString exe = wxString::FromUTF8(buffer);
    if (exe.empty())
        return wxString();
    wxFileName name(exe);
    name.MakeAbsolute();
    return name.GetPathWithSep();
}

bool GetAppDataFolder(wxString &folder)
{
    wxString home = EnvironmentValue("HOME");
    if (home.empty())
        home = wxGetHomeDir();
    if (home.empty())
        return false;
    wxString documents = XdgDocumentsFolder(home);
    if (documents.empty())
        documents = wxFileName::DirName(home).GetPathWithSep() + wxT("Documents");
    wxFileName dir = wxFileName::DirName(documents);
    dir.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    const wxString path = dir.GetPath();
    if (!wxFileName::DirExists(path)) {
        wxLogNull quiet;
        wxFileName::Mkdir(path, 0777, wxPATH_MKDIR_FULL);
    }
    if (!wxFileName::DirExists(path))
        return false;
    folder = path;
    return true;
}

} // namespace commonui
