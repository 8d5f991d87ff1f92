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
    config.SetPath(wxT("/Preferences/Dravok"));
    m_calibrationTolerance = static_cast<int>(config.ReadLong(wxT("Calibration Tolerance"), 8));
    m_measurementAvgTolerance = static_cast<int>(config.ReadLong(wxT("Measurement Avg Tolerance"), 5));
    m_measurementMaxTolerance = static_cast<int>(config.ReadLong(wxT("Measurement Max Tolerance"), 5));
}

int CPreferences::GetInt(int id) const
{
    switch (id) {
    case PREF_CALIBRATION_TOLERANCE:
        return m_calibrationTolerance;
    case PREF_MEASUREMENT_AVG_TOLERANCE:
        return m_measurementAvgTolerance;
    case PREF_MEASUREMENT_MAX_TOLERANCE:
        return m_measurementMaxTolerance;
    default:
        return -1;
    }
}

void CPreferences::SetInt(int id, int value)
{
    switch (id) {
    case PREF_CALIBRATION_TOLERANCE:
        m_calibrationTolerance = value;
        break;
    case PREF_MEASUREMENT_AVG_TOLERANCE:
        m_measurementAvgTolerance = value;
        break;
    case PREF_MEASUREMENT_MAX_TOLERANCE:
        m_measurementMaxTolerance = value;
        break;
    default:
        break;
    }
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
