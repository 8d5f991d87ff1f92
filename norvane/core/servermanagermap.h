// CServerManagerMap: the matching program's per-printer managers of the
// session-management library. It asks the session manager for each printer
// id's feature manager, keeps a reference to it by id (the library owns the
// managers), and offers opening a server, fetching its PPD and exporting its
// profiles into local files.
//
// Every operation that needs a manager asks the session manager again
// first, so a server that stopped answering shows as a failure of that
// operation. A manager that does not become ready is dropped from the map.
// Failures are reported only by the answers (false, -1, null, empty).
// Main thread only.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "platform/Trellan/trellan.h"

namespace norvane {

class CServerManagerMap
{
public:
    // The program's map over the library's session manager; created on
    // first use, destroyed at exit.
    static CServerManagerMap &Instance();

    // Over the library's session manager (getSessionManager), or the given
    // one.
    CServerManagerMap();
    explicit CServerManagerMap(ISessionManager *sessionManager);

    CServerManagerMap(const CServerManagerMap &) = delete;
    CServerManagerMap &operator=(const CServerManagerMap &) = delete;

    // The session manager's OpenServer answer (0 or 1001: opened); -1
    // without a session manager.
    int ConnectServer(const wxString &printerId);
    // Whether the server's profiles may be used.
    bool QueryServer(const wxString &printerId);
    // Asks for the printer's feature manager, activates it once when it is
    // not ready, and answers whether it is ready.
    bool EnsureManager(const wxString &printerId);
    // The ready manager's profile interface, or null.
    ProfilesManager *GetProfilesManager(const wxString &printerId);
    // Fetches the PPD of the user-interface locale ("en_US" without one)
    // into `destination`, falling back to "en_US". False only when no
    // manager is ready; whether a file arrived shows when it is read.
    bool DownloadServerPPD(const wxString &printerId, const wxString &destination);
    // Exports the factory default output profile into `folder` and sets
    // `outputPath` to the file; 0 or -1.
    int ExportFactoryDefaultProfile(const wxString &printerId, const wxString &folder,
                                    wxString &outputPath);
    // Exports every exportable output profile, each into a new unique
    // temporary folder; answers the files written and sets `defaultPath`
    // to the factory default's file when it was among them.
    wxArrayString ExportServerProfiles(const wxString &printerId, wxString &defaultPath);
    // Export one profile into a new unique temporary folder; the file's
    // path, or empty.
    wxString ExportSourceProfileById(const wxString &printerId, const wxString &profileId);
    wxString ExportOutputProfileById(const wxString &printerId, const wxString &profileId);

    // The locale name the PPD is asked for first: the canonical name of the
    // wxWidgets locale by default; tests give their own.
    typedef std::function<wxString()> LocaleFunction;
    void SetLocaleFunction(LocaleFunction function) { m_locale = std::move(function); }

    // The manager stored for the id (null when none or dropped).
    FeatureManagerAbstract *StoredManager(const wxString &printerId) const;

    // The file a profile is exported to: `folder`, the separator and the
    // base name of `fileName`. Empty when the base name is not a safe path
    // part (IsSafePathPart) or `folder` is empty.
    static wxString ExportedFilePath(const wxString &folder, const std::string &fileName);

private:
    wxString ExportProfileById(const wxString &printerId, const wxString &profileId,
                               enumProfileType type);

    ISessionManager *m_sessionManager;
    std::unordered_map<std::wstring, FeatureManagerAbstract *> m_managers;
    LocaleFunction m_locale;
};

} // namespace norvane
