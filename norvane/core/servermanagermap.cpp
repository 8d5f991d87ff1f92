/*
 * Reaches a print server's profile functions through the session manager, to fetch its PPD and to
 * export its profiles as local files. Each of these operations first calls EnsureManager, which
 * looks up the printer's feature manager, activates it if needed and records it in m_managers;
 * StoredManager then reads that entry back. The entry can be relied on only after EnsureManager
 * has answered true. Exports go through ExportedFilePath, which works out where the file will be
 * before anything is written.
 */
#include "norvane/core/servermanagermap.h"

#include <loki/Singleton.h>

#include <wx/filename.h>
#include <wx/intl.h>

#include "norvane/core/matchhelper.h"

namespace norvane {

namespace {

// Loki creates the map with new on first use and destroys it at program exit, so no caller may
// delete it.
typedef Loki::SingletonHolder<CServerManagerMap, Loki::CreateUsingNew, Loki::DefaultLifetime>
    ServerManagerMapHolder;

const char kFallbackLocale[] = "en_US";

std::string Utf8(const wxString &text)
{
    const wxScopedCharBuffer buffer = text.utf8_str();
    return std::string(buffer.data(), buffer.length());
}

// Paths take the file-name encoding here, not UTF-8 as ids do. A null buffer becomes an empty
// string, because std::string must not be built from a null pointer.
std::string FileSystemText(const wxString &text)
{
    const wxCharBuffer buffer = text.fn_str();
    return std::string(buffer.data() ? buffer.data() : "");
}

// wxGetLocale answers null while no wxLocale is set; that case and an unnamed locale both give the
// fallback.
wxString CurrentLocaleName()
{
    const wxLocale *locale = wxGetLocale();
    const wxString name = locale ? locale->GetCanonicalName() : wxString();
    return name.empty() ? wxString(kFallbackLocale) : name;
}

} // namespace

CServerManagerMap &CServerManagerMap::Instance() { return ServerManagerMapHolder::Instance(); }

CServerManagerMap::CServerManagerMap() : CServerManagerMap(getSessionManager()) {}

CServerManagerMap::CServerManagerMap(ISessionManager *sessionManager)
    : m_sessionManager(sessionManager), m_managers(100), m_locale(CurrentLocaleName)
{
}

int CServerManagerMap::ConnectServer(const wxString &printerId)
{
    return m_sessionManager ? m_sessionManager->OpenServer(Utf8(printerId)) : -1;
}

bool CServerManagerMap::QueryServer(const wxString &printerId)
{
    return m_sessionManager && m_sessionManager->CanUseProfiles(Utf8(printerId));
}

bool CServerManagerMap::EnsureManager(const wxString &printerId)
{
    const std::wstring key = printerId.ToStdWstring();
    FeatureManagerAbstract *manager =
        m_sessionManager ? m_sessionManager->GetFeatureManager(Utf8(printerId),
                                                               kTrellanProfileFeature)
                         : nullptr;
    // The lookup is repeated on every call and overwrites the old entry, so a pointer from an
    // earlier call is not reused. A failed lookup stores null.
    m_managers[key] = manager;
    if (!manager)
        return false;
    if (manager->GetState() != MANAGER_STATE_READY)
        manager->Activate();
    // The state is read again because it, not the outcome of Activate, decides whether the manager
    // is usable.
    if (manager->GetState() == MANAGER_STATE_READY)
        return true;
    // Clearing the entry keeps StoredManager from handing out a manager that is not ready.
    m_managers[key] = nullptr;
    return false;
}

FeatureManagerAbstract *CServerManagerMap::StoredManager(const wxString &printerId) const
{
    // Uses find because operator[] would insert an entry and cannot be called in a const method.
    // An unknown printer and one whose activation failed both give null.
    const auto it = m_managers.find(printerId.ToStdWstring());
    return it == m_managers.end() ? nullptr : it->second;
}

ProfilesManager *CServerManagerMap::GetProfilesManager(const wxString &printerId)
{
    if (!EnsureManager(printerId))
        return nullptr;
    // The stored pointer cannot be null here, since EnsureManager answers true only with a ready
    // manager in the entry.
    return StoredManager(printerId)->GetProfilesInterface();
}

bool CServerManagerMap::DownloadServerPPD(const wxString &printerId, const wxString &destination)
{
    if (!EnsureManager(printerId))
        return false;
    FeatureManagerAbstract *manager = StoredManager(printerId);
    wxString locale = m_locale ? m_locale() : wxString();
    if (locale.empty())
        locale = kFallbackLocale;
    const std::string path = FileSystemText(destination);
    // A negative answer for the user's locale leads to one more try with the fallback locale.
    if (manager->GetServerPPD(path, Utf8(locale), "pdf", 0) < 0)
        manager->GetServerPPD(path, kFallbackLocale, "pdf", 0);
    return true;
}

wxString CServerManagerMap::ExportedFilePath(const wxString &folder, const std::string &fileName)
{
    if (folder.empty())
        return wxString();
    wxString name = wxString::FromUTF8(fileName.c_str());
    // Only the part after the last separator of either kind is kept, so the result stays directly
    // inside the folder. With folder "/tmp/x", the name "a/b\c.icc" has its last separator at
    // index 3 and gives "/tmp/x/c.icc".
    const size_t cut = name.find_last_of(wxT("/\\"));
    if (cut != wxString::npos)
        name = name.substr(cut + 1);
    if (!IsSafePathPart(name))
        return wxString();
    wxString path = folder;
    if (!path.EndsWith(wxFileName::GetPathSeparator()))
        path += wxFileName::GetPathSeparator();
    return path + name;
}

int CServerManagerMap::ExportFactoryDefaultProfile(const wxString &printerId,
                                                   const wxString &folder, wxString &outputPath)
{
    if (!EnsureManager(printerId))
        return -1;
    ProfilesManager *profiles = StoredManager(printerId)->GetProfilesInterface();
    std::string id;
    profiles->GetFactoryDefaultProfile(PROFILE_TYPE_OUTPUT, id);
    if (id.empty())
        return -1;
    stProfile *profile = profiles->GetProfileFromID(PROFILE_TYPE_OUTPUT, id);
    if (!profile)
        return -1;
    // The path is checked first, so a rejected name exports nothing. ExportProfile receives only
    // the folder, so the path holds only as long as it writes under the name from
    // GetProfileNameWithExt.
    const wxString path = ExportedFilePath(folder, profiles->GetProfileNameWithExt(*profile));
    if (path.empty() || profiles->ExportProfile(*profile, FileSystemText(folder)) != 0)
        return -1;
    // Assigned only after a successful export; on every -1 the caller's value is unchanged.
    outputPath = path;
    return 0;
}

wxArrayString CServerManagerMap::ExportServerProfiles(const wxString &printerId,
                                                      wxString &defaultPath)
{
    wxArrayString exported;
    if (!EnsureManager(printerId))
        return exported;
    ProfilesManager *profiles = StoredManager(printerId)->GetProfilesInterface();
    std::string defaultId;
    profiles->GetFactoryDefaultProfile(PROFILE_TYPE_OUTPUT, defaultId);
    std::vector<stProfile> *list = nullptr;
    profiles->GetProfiles(PROFILE_TYPE_OUTPUT, list);
    if (!list)
        return exported;
    // A copy: the manager may refresh its list while we export.
    const std::vector<stProfile> entries = *list;
    for (const stProfile &profile : entries) {
        if (profile.exportable == 0)
            continue;
        // Each profile gets its own folder, so two profiles with the same file name do not
        // overwrite each other.
        const wxString folder = CMatchHelper::Instance().CreateUniqueTempFolder();
        const wxString path = ExportedFilePath(folder, profiles->GetProfileNameWithExt(profile));
        // A failure skips this profile only, so the result can be shorter than the server's list.
        if (path.empty() || profiles->ExportProfile(profile, FileSystemText(folder)) != 0)
            continue;
        exported.Add(path);
        // The default's path is set only if that profile was itself exported; otherwise
        // defaultPath keeps the caller's value. The empty check stops a profile without an id from
        // matching when no default is known.
        if (!defaultId.empty() && profile.id == defaultId)
            defaultPath = path;
    }
    return exported;
}

// Shared by the source and output variants below, which differ only in the type. An unready
// manager, an unknown id, a rejected name and a failed export all answer an empty path.
wxString CServerManagerMap::ExportProfileById(const wxString &printerId,
                                              const wxString &profileId, enumProfileType type)
{
    if (!EnsureManager(printerId))
        return wxString();
    ProfilesManager *profiles = StoredManager(printerId)->GetProfilesInterface();
    stProfile *profile = profiles->GetProfileFromID(type, Utf8(profileId));
    if (!profile)
        return wxString();
    const wxString folder = CMatchHelper::Instance().CreateUniqueTempFolder();
    const wxString path = ExportedFilePath(folder, profiles->GetProfileNameWithExt(*profile));
    if (path.empty() || profiles->ExportProfile(*profile, FileSystemText(folder)) != 0)
        return wxString();
    return path;
}

wxString CServerManagerMap::ExportSourceProfileById(const wxString &printerId,
                                                    const wxString &profileId)
{
    return ExportProfileById(printerId, profileId, PROFILE_TYPE_SOURCE);
}

wxString CServerManagerMap::ExportOutputProfileById(const wxString &printerId,
                                                    const wxString &profileId)
{
    return ExportProfileById(printerId, profileId, PROFILE_TYPE_OUTPUT);
}

} // namespace norvane
