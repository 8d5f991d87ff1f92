#include "common-ui/preferences.h"

#include "common-ui/profileconfig.h"

namespace commonui {

const wxChar *const CPreferences::kApplicationName = wxT("Halvo Lumora 4");
const wxChar *const CPreferences::kDefaultControlBar = wxT("GRACoL2006 Coated1 (KVT)");

CPreferences &CPreferences::Instance()
{
    static CPreferences preferences;
    return preferences;
}

CPreferences::CPreferences() : m_controlBar(kDefaultControlBar) {}

void CPreferences::LoadAll()
{
    CProfileConfig config(kApplicationName);
    config.SetPath(wxT("/Preferences/General"));
    m_controlBar = config.ReadString(wxT("Control Bar"), kDefaultControlBar);
}

wxString CPreferences::GetString(int id) const
{
    switch (id) {
    case PREF_CONTROL_BAR:
        return m_controlBar;
    default:
        return wxString();
    }
}

} // namespace commonui
