// The suite's shared preferences, seen by both programs through one object.
//
// The values live in the configuration of the application "Halvo Lumora 4"
// (common-ui/profileconfig.h: the user's file first, then the machine-wide
// file) and are addressed by numeric preference ids. This object currently
// carries the general "Control Bar" choice (id 2035, group
// "Preferences/General"): the name of the reference characterisation, and
// the three integer tolerances 2025 to 2027 (group "Preferences/Dravok").
#pragma once

#include <wx/string.h>

namespace commonui {

enum PreferenceId
{
    PREF_CALIBRATION_TOLERANCE = 2025,      // "Preferences/Dravok" "Calibration Tolerance"
    PREF_MEASUREMENT_AVG_TOLERANCE = 2026,  // "Preferences/Dravok" "Measurement Avg Tolerance"
    PREF_MEASUREMENT_MAX_TOLERANCE = 2027,  // "Preferences/Dravok" "Measurement Max Tolerance"
    PREF_CONTROL_BAR = 2035,                // "Preferences/General" "Control Bar"
};

class CPreferences
{
public:
    // The process's object; created on first use.
    static CPreferences &Instance();

    CPreferences();
    CPreferences(const CPreferences &) = delete;
    CPreferences &operator=(const CPreferences &) = delete;

    // Reads every value from the configuration; absent values take their
    // defaults.
    void LoadAll();
    // The text preference of `id`; empty for an id that is not a text
    // preference.
    wxString GetString(int id) const;
    // The integer preferences 2025 to 2027 as held in memory; -1 for any
    // other id. SetInt changes only those three.
    int GetInt(int id) const;
    void SetInt(int id, int value);

    // Name of the configuration and the default of the control bar.
    static const wxChar *const kApplicationName;
    static const wxChar *const kDefaultControlBar;

private:
    wxString m_controlBar;
    int m_calibrationTolerance = 8;
    int m_measurementAvgTolerance = 5;
    int m_measurementMaxTolerance = 5;
};

} // namespace commonui
