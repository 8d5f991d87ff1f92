/*
 * Keeps the working folders, the last measurement file and the page preferences in one
 * configuration, and the list of added servers in another. Callers reach the object through
 * Instance(), which has Refresh() pull the stored values in again, so a change lasts only if it is
 * also written. GetFolder() falls back to a default folder and creates it through EnsureFolder().
 * The preference methods move the configuration's path and must put it back to the root, because
 * the folder values are read by bare name. The server methods are static and open their own
 * configuration.
 */
#include "norvane/core/foldersettings.h"

#include <algorithm>
#include <vector>

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/utils.h>

#include "common-ui/folders.h"
#include "common-ui/messagebox.h"
#include "norvane/core/constants.h"

namespace norvane {

namespace {

CFolderSettings *g_folderSettings = nullptr;

const wxChar kServerPrefix[] = wxT("Server");

// The number of a value named "Server<digits>", or -1.
long ServerNumber(const wxString &name)
{
    wxString digits;
    if (!name.StartsWith(kServerPrefix, &digits) || digits.empty())
        return -1;
    // ToULong() may also take a sign or leading blanks, so the text is checked digit by digit
    // first.
    for (wxUniChar c : digits)
        if (c < '0' || c > '9')
            return -1;
    unsigned long number = 0;
    // The limit keeps the result inside a 32-bit long: "Server2147483647" is accepted,
    // "Server2147483648" gives -1.
    if (!digits.ToULong(&number) || number > 0x7fffffffUL)
        return -1;
    return static_cast<long>(number);
}

wxString ServerName(long number)
{
    return wxString::Format(wxT("%s%ld"), kServerPrefix, number);
}

} // namespace

CFolderSettings *CFolderSettings::Instance()
{
    if (!g_folderSettings)
        g_folderSettings = new CFolderSettings();
    g_folderSettings->Refresh();
    return g_folderSettings;
}

// The defaults are worked out first because they are the fallback for every read below. Each
// DefaultFolder() call also creates its folder, so building the object can show the error message
// of EnsureFolder().
CFolderSettings::CFolderSettings()
{
    for (int kind : {kFolderProfiles, kFolderIt8ReadFrom, kFolderIt8WriteTo, kFolderPatchPages,
                     kFolderMeasurements})
        m_default[kind] = DefaultFolder(kind);
    m_config = std::make_unique<commonui::CProfileConfig>(kNorvaneConfigName);
    // Measurements have no stored name (ValueName() gives null), so this kind starts from its
    // default in every new object.
    m_current[kFolderMeasurements] = m_default[kFolderMeasurements];
    for (int kind : {kFolderPatchPages, kFolderIt8ReadFrom, kFolderIt8WriteTo, kFolderProfiles}) {
        m_current[kind] = m_config->ReadString(ValueName(kind), m_default[kind]);
        // A value equal to the default is written back, so that the configuration holds an entry
        // even on the first run.
        if (m_current[kind] == m_default[kind])
            m_config->WriteString(ValueName(kind), m_current[kind]);
    }
}

CFolderSettings::~CFolderSettings()
{
    // Clearing the pointer lets the next Instance() build a new object instead of using a deleted
    // one.
    if (g_folderSettings == this)
        g_folderSettings = nullptr;
}

const wxChar *CFolderSettings::ValueName(int kind)
{
    switch (kind) {
    case kFolderPatchPages:
        return kCurrentPatchDir;
    case kFolderIt8ReadFrom:
        return kCurrentIT8ReadFromDir;
    case kFolderIt8WriteTo:
        return kCurrentIT8WriteToDir;
    case kFolderProfiles:
        return kCurrentProfileDir;
    default:
        return nullptr;
    }
}

// Replaces four remembered folders by what is stored now. The measurements folder is left out, as
// it exists in memory only.
void CFolderSettings::Refresh()
{
    for (int kind : {kFolderPatchPages, kFolderIt8ReadFrom, kFolderIt8WriteTo, kFolderProfiles})
        m_current[kind] = m_config->ReadString(ValueName(kind), m_default[kind]);
    m_latestIt8 = m_config->ReadString(kLatestIT8, wxString());
}

wxString CFolderSettings::GetFolder(int kind)
{
    Refresh();
    wxString defaultFolder;
    wxString current;
    // For a kind outside 0..4 both texts stay empty, so EnsureFolder() reports a failure,
    // SetFolder() ignores the call and the result is empty.
    if (kind >= 0 && kind <= 4) {
        defaultFolder = m_default[kind];
        current = m_current[kind];
    }
    if (current.empty() || !wxFileName::DirExists(current)) {
        if (defaultFolder.empty() || !wxFileName::DirExists(defaultFolder))
            EnsureFolder(defaultFolder);
        current = defaultFolder;
        SetFolder(defaultFolder, kind);
    }
    return current;
}

void CFolderSettings::SetFolder(const wxString &folder, int kind)
{
    if (kind < 0 || kind > 4)
        return;
    m_current[kind] = folder;
    if (const wxChar *name = ValueName(kind))
        m_config->WriteString(name, folder);
}

void CFolderSettings::SetLatestIt8(const wxString &path)
{
    m_latestIt8 = path;
    m_config->WriteString(kLatestIT8, path);
}

bool CFolderSettings::ReadPreference(const wxString &subGroup, const wxString &key, wxString &value,
                                     const wxString &defaultValue)
{
    if (key.empty())
        return false;
    wxString group = kPreferencesGeneralGroup;
    if (!subGroup.empty())
        group += wxT("/") + subGroup;
    m_config->SetPath(group);
    value = m_config->ReadString(key, defaultValue);
    // Back to the root: Refresh() and the setters use names without a group and would otherwise
    // look inside the preferences group.
    m_config->SetPath(wxT("/"));
    return true;
}

bool CFolderSettings::WritePreference(const wxString &subGroup, const wxString &key,
                                      const wxString &value)
{
    if (key.empty())
        return false;
    wxString group = kPreferencesGeneralGroup;
    if (!subGroup.empty())
        group += wxT("/") + subGroup;
    m_config->SetPath(group);
    // The result is kept in a variable so that the path is restored before returning, whether or
    // not the write succeeded.
    const bool written = m_config->WriteString(key, value);
    m_config->SetPath(wxT("/"));
    return written;
}

void CFolderSettings::AddServer(const wxString &server, const wxString & /*ignored*/)
{
    if (server.empty())
        return;
    commonui::CProfileConfig config(kSuiteConfigName);
    config.SetPath(kAddedServersGroup);
    const wxArrayString names = config.GetEntryNames();
    for (const wxString &name : names)
        if (config.ReadString(name, wxString()).IsSameAs(server, false))
            return;
    // Start at the usual name and step up to the first free one, so that a
    // list with gaps never loses another program's entry.
    long number = names.empty() ? 0 : static_cast<long>(names.size()) + 1;
    // The first server of an empty list becomes "Server0". With three entries the first try is
    // "Server4", then "Server5" if that name is taken.
    while (config.HasEntry(ServerName(number)))
        ++number;
    config.WriteString(ServerName(number), server);
}

void CFolderSettings::RemoveServer(const wxString &server, const wxString &printerId)
{
    commonui::CProfileConfig config(kSuiteConfigName);
    config.SetPath(kAddedServersGroup);
    const wxString wanted = server + wxT("/") + printerId;

    // The values in the order of their numbers; other names after them.
    const wxArrayString names = config.GetEntryNames();
    std::vector<wxString> ordered(names.begin(), names.end());
    // Numbered names come first in numeric order, so "Server2" precedes "Server10", which a text
    // sort would reverse. Names without a number compare as equal, and the stable sort keeps them
    // in the order they were read.
    std::stable_sort(ordered.begin(), ordered.end(), [](const wxString &a, const wxString &b) {
        const long na = ServerNumber(a), nb = ServerNumber(b);
        if (na < 0 || nb < 0)
            return na >= 0 && nb < 0;
        return na < nb;
    });
    wxString removed;
    for (const wxString &name : ordered) {
        // Only the first match in this order is removed; a duplicate further on stays in the list.
        if (config.ReadString(name, wxString()).IsSameAs(wanted, false)) {
            removed = name;
            break;
        }
    }
    if (removed.empty() || !config.DeleteEntry(removed))
        return;

    const long first = ServerNumber(removed);
    // A name without a number leaves no gap in the numbering to close.
    if (first < 0)
        return;
    // Counted after the deletion. With "Server0" to "Server3" and "Server1" removed, this is 3:
    // the loop renames 2 to 1, then 3 to 2. Going upwards matters, since each rename frees the
    // name the next one needs.
    const long left = static_cast<long>(config.GetEntryNames().size());
    for (long j = first; j < left; ++j)
        config.RenameEntry(ServerName(j + 1), ServerName(j)); // a taken name stays as it is
}

void CFolderSettings::EnsureFolder(const wxString &folder)
{
    // An empty path counts as a failure and shows the message too.
    bool ok = !folder.empty();
    if (ok && !wxFileName::DirExists(folder)) {
        // Silences the library's own log output, so that the user sees one message box and no
        // second report of the same failure.
        wxLogNull quiet;
        ok = wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL) &&
             wxFileName::DirExists(folder);
    }
    if (!ok)
        commonui::ShowMessageBox(wxT("Error:Failed to create directory ") + folder +
                                     wxT(" Please change access permissions"),
                                 wxEmptyString, wxOK | wxCENTRE);
}

wxString CFolderSettings::ComputeDefault(int kind)
{
    switch (kind) {
    case kFolderPatchPages:
    case kFolderMeasurements:
    case kFolderIt8WriteTo: {
        wxString documents;
        GetDocumentsFolder(documents);
        return documents + wxT("/") + kSuiteTitle + wxT("/") +
               (kind == kFolderPatchPages ? wxT("Patch Pages") : wxT("Measurements"));
    }
    case kFolderIt8ReadFrom: {
        wxString program = commonui::GetProgramFolder();
        // The parts are joined without a separator below, so the working directory gets its slash
        // here.
        if (program.empty())
            program = wxGetCwd() + wxT("/");
        return program + wxT("Samples/Measurements");
    }
    case kFolderProfiles:
        return GetColorDirectory();
    default:
        return wxString();
    }
}

wxString CFolderSettings::DefaultFolder(int kind)
{
    if (kind < 0 || kind > 4)
        return wxString();
    const wxString folder = ComputeDefault(kind);
    EnsureFolder(folder);
    return folder;
}

bool CFolderSettings::GetDocumentsFolder(wxString &path)
{
    if (commonui::GetAppDataFolder(path))
        return true;
    // The path is filled in on this branch as well, which is why ComputeDefault() can ignore the
    // result; false only tells that the fallback was used.
    path = wxGetHomeDir() + wxT("/My Documents");
    return false;
}

wxString CFolderSettings::GetColorDirectory()
{
    wxString data;
    // A relative XDG_DATA_HOME is treated as if it were not set: "/data" gives "/data/icc", while
    // "data" leads to the folder under the home directory. Without a home directory the result is
    // empty.
    if (!wxGetEnv(wxT("XDG_DATA_HOME"), &data) || data.empty() || !data.StartsWith(wxT("/"))) {
        const wxString home = wxGetHomeDir();
        if (home.empty())
            return wxString();
        data = home + wxT("/.local/share");
    }
    return data + wxT("/icc");
}

} // namespace norvane
