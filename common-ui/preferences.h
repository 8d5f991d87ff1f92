// The suite's shared preferences, seen by both programs through one object.
//
// The values live in the configuration of the application "Halvo Lumora 4"
// (common-ui/profileconfig.h: the user's file first, then the machine-wide
// file; writes go to the user's file) and are addressed by numeric
// preference ids 2000 to 2035:
//   2000-2003  "Preferences/Kelpin/Tolerance"  device and printer dE limits
//   2004-2017  "Preferences/Kelpin/CMYK"       CMYK verification tolerances
//   2018-2024  "Preferences/Kelpin/RGB"        RGB verification tolerances
//   2025-2027  "Preferences/Dravok"            integer calibration limits
//   2028-2030, 2035 "Preferences/General"      texts
//   2031, 2032 "Preferences/Dravok"            check flags ("true"/"false")
//   2033, 2034 "Preferences/Kelpin/Halvo Sandrel" device selection
// Tolerances are stored as texts with six decimals and a point in every
// locale ("5.000000") and read from their leading number, with "." or ","
// as decimal separator. Every operation that touches the files opens its
// own configuration object, and every write is flushed.
//
// The tolerances are kept in a block of 84 slots numbered 1 to 84, the
// layout of the verification program's tolerance record: each tolerance id
// has a home slot, and the primary and secondary tolerances are copied into
// their per-colour slots when loaded.
#pragma once

#include <wx/arrstr.h>
#include <wx/hashmap.h>
#include <wx/string.h>

namespace commonui {

// Key text to value text (the notification flags: title to "true"/"false").
WX_DECLARE_STRING_HASH_MAP(wxString, StringHashMap);

enum PreferenceId
{
    PREF_DEVICE_AVERAGE_DE = 2000,          // "Device AveragedE"
    PREF_DEVICE_MAXIMUM_DE = 2001,          // "Device MaximumdE"
    PREF_PRINTER_AVERAGE_DE = 2002,         // "Printer AveragedE"
    PREF_PRINTER_MAXIMUM_DE = 2003,         // "Printer MaximumdE"
    PREF_CMYK_AVG_ALL_PATCHES = 2004,       // "AvgAllPatchTolerance"
    PREF_CMYK_MAX_ALL_PATCHES = 2005,       // "MaxAllPatchTolerance"
    PREF_CMYK_MAX_DE_SOLIDS = 2006,         // "MaxDeltaESolidsTolerance"
    PREF_CMYK_PAPER_WHITE = 2007,           // "PaperWhiteTolerance"
    PREF_CMYK_PRIMARY = 2008,               // "CMYKPrimaryTolerance"
    PREF_CMYK_SECONDARY = 2009,             // "CMYKSecondaryTolerance"
    PREF_CMYK_MAX_DH = 2010,                // "MaxDHTolerance"
    PREF_CMYK_AVERAGE_DCH = 2011,           // "AverageDCHTolerance"
    PREF_CMYK_MAXIMUM_DCH = 2012,           // "MaximumDCHTolerance"
    PREF_CMYK_MAXIMUM_DL_BLACK = 2013,      // "MaximumdLBlackTolerance"
    PREF_CMYK_AVERAGE_DL_BLACK = 2014,      // "AveragedLBlackTolerance"
    PREF_CMYK_MAXIMUM_DL_CMY = 2015,        // "MaximumdLCMYTolerance"
    PREF_CMYK_AVERAGE_DL_CMY = 2016,        // "AveragedLCMYTolerance"
    PREF_CMYK_DL_PRIMARY_SOLIDS = 2017,     // "DLTolerancePrimarySolids"
    PREF_RGB_AVG_ALL_PATCHES = 2018,        // "AvgAllPatchTolerance"
    PREF_RGB_MAX_ALL_PATCHES = 2019,        // "MaxAllPatchesTolerance"
    PREF_RGB_PAPER_WHITE = 2020,            // "PaperWhiteTolerance"
    PREF_RGB_PRIMARY = 2021,                // "RGBPrimaryTolerance"
    PREF_RGB_SECONDARY = 2022,              // "RGBSecondaryTolerance"
    PREF_RGB_BLACK = 2023,                  // "BlackTolerance"
    PREF_RGB_AVG_DH = 2024,                 // "AvgDHTolerance"
    PREF_CALIBRATION_TOLERANCE = 2025,      // "Preferences/Dravok" "Calibration Tolerance"
    PREF_MEASUREMENT_AVG_TOLERANCE = 2026,  // "Preferences/Dravok" "Measurement Avg Tolerance"
    PREF_MEASUREMENT_MAX_TOLERANCE = 2027,  // "Preferences/Dravok" "Measurement Max Tolerance"
    PREF_FREQUENCY = 2028,                  // "Preferences/General" "Frequency"
    PREF_DELTA_E_CALCULATION = 2029,        // "Preferences/General" "dE Calculation"
    PREF_CHOICE = 2030,                     // "Preferences/General" "Choice"
    PREF_CALIBRATION_CHECK = 2031,          // "Preferences/Dravok" "Calibration Check Flag"
    PREF_MEASUREMENT_CHECK = 2032,          // "Preferences/Dravok" "Measurement Check Flag"
    PREF_SELECTED_MEASURING_DEVICE = 2033,  // "SelectedMeasuringDevice"
    PREF_SELECTED_PATCH_SET = 2034,         // "SelectedPatchSet"
    PREF_CONTROL_BAR = 2035,                // "Preferences/General" "Control Bar"
};

class CPreferences
{
public:
    // Number of slots of the tolerance block (numbered 1 to kToleranceSlots).
    static constexpr int kToleranceSlots = 84;

    // The process's object; created on first use, never destroyed.
    static CPreferences &Instance();

    // Every value at its default (SetDefaults).
    CPreferences();
    ~CPreferences();
    CPreferences(const CPreferences &) = delete;
    CPreferences &operator=(const CPreferences &) = delete;

    // Every field at its default, the check flags false, the notification
    // checks on; the flag map and the server list are left as they are.
    void SetDefaults();

    // Reading and writing one group each; an absent value takes its default.
    void LoadGeneral();
    void SaveGeneral();
    void LoadCalibrationChecks();
    void SaveCalibrationChecks();
    // The CMYK, RGB and "Tolerance" groups, with the notification flags.
    void LoadVerificationTolerances();
    void SaveVerificationTolerances();
    void LoadDeviceSelection();
    void SaveDeviceSelection();
    // The four loads (saves): general, calibration checks, verification
    // tolerances, device selection.
    void LoadAll();
    void SaveAll();

    // The home slot of a tolerance id 2000-2024 (0 for any other id); the
    // setter changes only the home slot.
    float GetTolerance(int id) const;
    void SetTolerance(int id, float value);
    // A slot of the tolerance block (1-84); 0 outside.
    float GetToleranceSlot(int slot) const;
    // The home slot of a tolerance id, or 0 for any other id.
    static int ToleranceHomeSlot(int id);

    // The integer preferences 2025 to 2027 as held in memory; -1 for any
    // other id. SetInt changes only those three.
    int GetInt(int id) const;
    void SetInt(int id, int value);

    // The text preferences 2028, 2029, 2030, 2033, 2034, 2035; empty for
    // any other id, which the setter ignores.
    wxString GetString(int id) const;
    void SetString(int id, const wxString &value);

    // 2031 and 2032: false exactly when the stored text is "false" (false
    // for any other id). The setter stores "true" or "false".
    bool GetCheckFlag(int id);
    void SetCheckFlag(int id, bool value);

    // The preferred colour-difference formula (2029).
    wxString GetDeltaEMethod() const;
    // "dE ab", "dE 94", "dE 2000", "dE CMC".
    static wxArrayString GetDeltaEMethods();

    // The notification flags (title to "true"/"false").
    StringHashMap GetNotificationFlags() const;
    // Sets or adds one flag in memory only.
    void SetNotificationFlag(const wxString &key, const wxString &value);
    // Every flag becomes "false" (in memory).
    void ResetNotificationFlags();
    // Writes every flag into "Preferences/Kelpin/Tolerance".
    void SaveNotificationFlags();

    // Whether the job-setup notifications run their checks (not stored).
    bool IsNotificationCheckEnabled() const { return m_notificationChecksEnabled; }
    void SetNotificationCheckEnabled(bool enabled) { m_notificationChecksEnabled = enabled; }

    // The automatic verifier's servers: the sub-groups of
    // "Preferences/Kelpin/Halvo Sandrel/Servers" (replacing the list).
    wxArrayString LoadServers();
    void SetServers(const wxArrayString &servers) { m_servers = servers; }

    // One value written (and flushed) into a group of the preferences'
    // configuration; an empty path is the root.
    static void WriteLong(const wxString &groupPath, const wxString &key, long value);
    static void WriteString(const wxString &groupPath, const wxString &key, const wxString &value);

    // Conversions of the tolerance texts: "%f" with a point in every locale,
    // and the leading decimal number ("." or "," as separator; 0 without a
    // number).
    static wxString FormatTolerance(float value);
    static float ParseTolerance(const wxString &text);

    // Name of the configuration and the default of the control bar.
    static const wxChar *const kApplicationName;
    static const wxChar *const kDefaultControlBar;
    // Titles of the notifications whose flags are read back.
    static const wxChar *const kNotificationTitles[3];

private:
    void SetToleranceAndCopies(int id, float value);

    wxString m_frequency;
    wxString m_deltaECalculation;
    wxString m_choice;
    wxString m_controlBar;
    StringHashMap m_notificationFlags;
    bool m_notificationChecksEnabled = true;
    float m_tolerances[kToleranceSlots + 1] = {}; // index 0 unused
    int m_calibrationTolerance = 8;
    int m_measurementAvgTolerance = 5;
    int m_measurementMaxTolerance = 5;
    bool m_calibrationCheck = false;
    bool m_measurementCheck = false;
    wxString m_calibrationCheckText;
    wxString m_measurementCheckText;
    wxArrayString m_servers;
    wxString m_selectedMeasuringDevice;
    wxString m_selectedPatchSet;
};

} // namespace commonui
