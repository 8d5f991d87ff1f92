// CFolderSettings: the folders the user last worked in, the last
// measurement file, the pages' preferences ("Norvane" configuration) and the
// suite-wide list of added servers ("Halvo Lumora 4" configuration, group
// "AddedServers"). Main thread only.
#pragma once

#include <memory>

#include <wx/string.h>

#include "common-ui/profileconfig.h"

namespace norvane {

enum FolderKind {
    kFolderPatchPages = 0,
    kFolderMeasurements = 1,
    kFolderIt8ReadFrom = 2,
    kFolderIt8WriteTo = 3,
    kFolderProfiles = 4,
};

inline constexpr wchar_t kNorvaneConfigName[] = L"Norvane";
inline constexpr wchar_t kSuiteConfigName[] = L"Halvo Lumora 4";
inline constexpr wchar_t kAddedServersGroup[] = L"/AddedServers";
inline constexpr wchar_t kPreferencesGeneralGroup[] = L"/Preferences/General";

class CFolderSettings
{
public:
    // The object, created on first use; every call re-reads the remembered
    // folders and "LatestIT8".
    static CFolderSettings *Instance();
    // Callers may delete the object; the next Instance() makes a new one.
    virtual ~CFolderSettings();

    CFolderSettings(const CFolderSettings &) = delete;
    CFolderSettings &operator=(const CFolderSettings &) = delete;

    // The current folder of `kind`; a folder that no longer exists is
    // replaced by the kind's default (created when missing and written
    // back). Empty for kinds outside 0..4.
    wxString GetFolder(int kind);
    // Kinds 0, 2, 3 and 4 are stored and written; kind 1 is kept in memory
    // only; other kinds are ignored.
    void SetFolder(const wxString &folder, int kind);
    wxString GetLatestIt8() const { return m_latestIt8; }
    void SetLatestIt8(const wxString &path);

    // "Preferences/General[/<subGroup>]/<key>" of the "Norvane"
    // configuration; false (nothing done) for an empty key.
    bool ReadPreference(const wxString &subGroup, const wxString &key, wxString &value,
                        const wxString &defaultValue);
    // Writes the value; false when the key is empty or the file could not
    // be saved.
    bool WritePreference(const wxString &subGroup, const wxString &key, const wxString &value);

    // Adds a server name to the suite's server list unless it is listed
    // already (in any letter case); `ignored` is not used.
    static void AddServer(const wxString &server, const wxString &ignored = wxString());
    // Removes the value "<server>/<printerId>" and moves the values above it
    // down by one name where that name is free.
    static void RemoveServer(const wxString &server, const wxString &printerId);

    // Creates `folder` with its missing parents; a failure shows
    // "Error:Failed to create directory <folder> Please change access
    // permissions".
    static void EnsureFolder(const wxString &folder);
    // The default folder of `kind` (created when missing); empty for other
    // kinds.
    wxString DefaultFolder(int kind);
    // The user's documents folder; falls back to "<home>/My Documents".
    static bool GetDocumentsFolder(wxString &path);
    // $XDG_DATA_HOME/icc (default ~/.local/share/icc).
    static wxString GetColorDirectory();

    void Refresh();

private:
    CFolderSettings();

    static wxString ComputeDefault(int kind);
    static const wxChar *ValueName(int kind);

    std::unique_ptr<commonui::CProfileConfig> m_config;
    wxString m_default[5];
    wxString m_current[5];
    wxString m_latestIt8;
};

} // namespace norvane
