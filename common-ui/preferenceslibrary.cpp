/*
 * Loads a preferences library at run time and shows its window. Run drives the whole path: Create
 * loads the library and asks it for an object, ShowPreferences runs on that object, and Destroy
 * hands it back. The handle stays open until the destructor, so a caller of Create must call
 * Destroy before then.
 */
#include "common-ui/preferenceslibrary.h"

#include <dlfcn.h>

#include "common-ui/languagecodes.h"
#include "common-ui/profileconfig.h"

namespace commonui {

CPreferencesLibrary::CPreferencesLibrary(const wxString &programName, int languageId)
    : m_programName(programName), m_languageId(languageId)
{
}

CPreferencesLibrary::~CPreferencesLibrary()
{
    if (m_handle)
        dlclose(m_handle);
}

wxString CPreferencesLibrary::LibraryPath()
{
    // The machine-wide file alone, read as the only file.
    CProfileConfig config(CProfileConfig::MachineFile(wxT("Halvo LMR")), wxString());
    config.SetPath(wxT("/4.0"));
    if (!config.HasEntry(wxT("Path")))
        return wxString();
    const wxString folder = config.ReadString(wxT("Path"), wxString());
    // Without this test an empty folder would give "/Dunmore", which Load would accept as
    // absolute.
    if (folder.empty())
        return wxString();
    return folder + wxT("/Dunmore");
}

bool CPreferencesLibrary::Load()
{
    if (m_handle)
        return true;
    // Loaded by its absolute path: the working folder is the whole
    // process's and stays as it is.
    const wxString path = LibraryPath();
    if (!path.StartsWith(wxT("/")))
        return false;
    // RTLD_NOW makes unresolved symbols fail here and not at a later call.
    m_handle = dlopen(path.fn_str(), RTLD_NOW | RTLD_LOCAL);
    return m_handle != nullptr;
}

bool CPreferencesLibrary::Create()
{
    if (!Load())
        return false;
    // 0 means "use the current language"; a code that is not positive leaves it 0.
    if (m_languageId == 0) {
        const long code = CurrentWx28LanguageCode();
        m_languageId = code > 0 ? static_cast<int>(code) : 0;
    }
    auto create = reinterpret_cast<CreatePreferencesFn>(dlsym(m_handle, "CreatePreferences"));
    if (!create)
        return false;
    create(m_languageId, m_programName, &m_preferences);
    return m_preferences != nullptr;
}

bool CPreferencesLibrary::Destroy()
{
    if (!Load())
        return false;
    auto destroy = reinterpret_cast<DestroyPreferencesFn>(dlsym(m_handle, "DestroyPreferences"));
    if (!destroy)
        return false;
    destroy(&m_preferences);
    return m_preferences == nullptr;
}

void CPreferencesLibrary::Run()
{
    if (!Create() || !m_preferences)
        return;
    m_preferences->ShowPreferences(m_programName);
    Destroy();
}

} // namespace commonui
