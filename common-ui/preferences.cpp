/*
 * Keeps one in-memory set of preference values and moves it to and from grouped keys in a
 * configuration. Construction fills in defaults, the Load methods replace them group by group and
 * the Save methods write them back. The instance setters touch memory only, so a change outlives
 * the process only after the matching Save, while the static WriteLong and WriteString go straight
 * to the configuration and leave the object alone. One table ties each tolerance id to its key,
 * default text and slots, and defaults, loads, saves and lookups all go through it. Tolerance
 * texts come in through ParseTolerance and leave through FormatTolerance.
 */
#include "common-ui/preferences.h"

#include <cctype>
#include <charconv>
#include <iterator>
#include <string>

#include <wx/intl.h>

#include "common-ui/profileconfig.h"

namespace commonui {

const wxChar *const CPreferences::kApplicationName = wxT("Halvo Lumora 4");
const wxChar *const CPreferences::kDefaultControlBar = wxT("GRACoL2006 Coated1 (KVT)");
const wxChar *const CPreferences::kNotificationTitles[3] = {
    wxT("Embedded color spaces:"), wxT("CMYK Simulation: none"), wxT("Quillar OFF")};

namespace {

const wxChar kGeneralGroup[] = wxT("/Preferences/General");
const wxChar kDravokGroup[] = wxT("/Preferences/Dravok");
const wxChar kToleranceGroup[] = wxT("/Preferences/Kelpin/Tolerance");
const wxChar kCmykGroup[] = wxT("/Preferences/Kelpin/CMYK");
const wxChar kRgbGroup[] = wxT("/Preferences/Kelpin/RGB");
const wxChar kSandrelGroup[] = wxT("/Preferences/Kelpin/Halvo Sandrel");
const wxChar kServersGroup[] = wxT("/Preferences/Kelpin/Halvo Sandrel/Servers");

const wxChar kDefaultFrequency[] = wxT("Every time");
const wxChar kDefaultDeltaE[] = wxT("dE ab");
const wxChar kDefaultChoice[] = wxT("LMR 4.5");
const wxChar kDefaultDevice[] = wxT("KVT TR-220");
const wxChar kDefaultPatchSet[] = wxT("Ugra/Fogra-MediaWedge V2.2a");
const wxChar kFalse[] = wxT("false");
const wxChar kTrue[] = wxT("true");

// One stored tolerance. The group is not part of the entry, so the id lists in the load and save
// methods must pair each id with the right group. This matters because "AvgAllPatchTolerance" and
// "PaperWhiteTolerance" exist under both CMYK and RGB, and only the group keeps them apart.
struct ToleranceKey
{
    int id;
    const wxChar *key;
    const wxChar *defaultText;
    // The slot that GetTolerance reads and that is saved. It must not be 0, which
    // ToleranceHomeSlot returns for "no such id".
    int homeSlot;
    // Entries left at 0 are skipped. Id 2008 fills all four, so a loop over them has to stop at
    // the array size and cannot wait for a 0.
    int copies[4]; // per-colour slots, 0-terminated
};

// In id order; the group follows from the id (2000-2003 "Tolerance",
// 2004-2017 "CMYK", 2018-2024 "RGB").
const ToleranceKey kToleranceKeys[] = {
    {2000, wxT("Device AveragedE"), wxT("1.0"), 2, {}},
    {2001, wxT("Device MaximumdE"), wxT("2.0"), 4, {}},
    {2002, wxT("Printer AveragedE"), wxT("7.0"), 6, {}},
    {2003, wxT("Printer MaximumdE"), wxT("14.0"), 8, {}},
    {2004, wxT("AvgAllPatchTolerance"), wxT("5.0"), 9, {}},
    {2005, wxT("MaxAllPatchTolerance"), wxT("7.0"), 11, {}},
    {2006, wxT("MaxDeltaESolidsTolerance"), wxT("7.0"), 19, {}},
    {2007, wxT("PaperWhiteTolerance"), wxT("5.0"), 21, {}},
    {2008, wxT("CMYKPrimaryTolerance"), wxT("5.0"), 23, {25, 27, 29, 31}},
    {2009, wxT("CMYKSecondaryTolerance"), wxT("5.0"), 32, {34, 36, 38, 0}},
    {2010, wxT("MaxDHTolerance"), wxT("7.0"), 39, {}},
    {2011, wxT("AverageDCHTolerance"), wxT("5.0"), 48, {}},
    {2012, wxT("MaximumDCHTolerance"), wxT("7.0"), 50, {}},
    {2013, wxT("MaximumdLBlackTolerance"), wxT("7.0"), 52, {}},
    {2014, wxT("AveragedLBlackTolerance"), wxT("5.0"), 54, {}},
    {2015, wxT("MaximumdLCMYTolerance"), wxT("7.0"), 56, {}},
    {2016, wxT("AveragedLCMYTolerance"), wxT("5.0"), 58, {}},
    {2017, wxT("DLTolerancePrimarySolids"), wxT("5.0"), 59, {}},
    {2018, wxT("AvgAllPatchTolerance"), wxT("5.0"), 61, {}},
    {2019, wxT("MaxAllPatchesTolerance"), wxT("7.0"), 63, {}},
    {2020, wxT("PaperWhiteTolerance"), wxT("5.0"), 65, {}},
    {2021, wxT("RGBPrimaryTolerance"), wxT("5.0"), 67, {69, 71, 73, 0}},
    {2022, wxT("RGBSecondaryTolerance"), wxT("5.0"), 74, {76, 78, 80, 0}},
    {2023, wxT("BlackTolerance"), wxT("5.0"), 81, {}},
    {2024, wxT("AvgDHTolerance"), wxT("5.0"), 83, {}},
};

// Returns null for an id outside the table. The load and save lambdas use the result without a
// test, so an id added to their lists needs an entry in the table first.
const ToleranceKey *FindToleranceKey(int id)
{
    for (const ToleranceKey &entry : kToleranceKeys)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

// Slots without a preference id; they keep these values.
const struct
{
    // None of these slots is a home slot or a copy in kToleranceKeys, so loading tolerances does
    // not overwrite them.
    int slot;
    float value;
} kFixedSlots[] = {{13, 7.0f}, {15, 5.0f}, {17, 7.0f}, {41, 5.0f}, {43, 5.0f}, {45, 5.0f}};

} // namespace

// The first call constructs the object, and the language guarantees that this happens once even
// when several threads arrive together. The new object holds defaults, not stored values, until a
// Load method runs.
CPreferences &CPreferences::Instance()
{
    // Never destroyed: worker threads may still read it while the process
    // ends.
    static CPreferences *preferences = new CPreferences;
    return *preferences;
}

CPreferences::CPreferences()
{
    SetDefaults();
}

CPreferences::~CPreferences() = default;

// Changes memory only; the stored values stay until a Save method writes over them.
void CPreferences::SetDefaults()
{
    m_frequency = kDefaultFrequency;
    m_deltaECalculation = kDefaultDeltaE;
    m_choice = kDefaultChoice;
    m_controlBar = kDefaultControlBar;
    m_notificationChecksEnabled = true;
    // Clearing comes first, so a slot that neither table names, such as slot 1, reads as 0.
    for (float &slot : m_tolerances)
        slot = 0.0f;
    // The defaults take the same route as loaded texts, copies included: "5.0" for id 2021 puts 5
    // into slots 67, 69, 71 and 73.
    for (const ToleranceKey &entry : kToleranceKeys)
        SetToleranceAndCopies(entry.id, ParseTolerance(entry.defaultText));
    for (const auto &fixed : kFixedSlots)
        m_tolerances[fixed.slot] = fixed.value;
    m_calibrationTolerance = 8;
    m_measurementAvgTolerance = 5;
    m_measurementMaxTolerance = 5;
    m_calibrationCheck = false;
    m_measurementCheck = false;
    // GetCheckFlag decides by these texts and not by the bools, so both have to be set. An empty
    // text would count as true.
    m_calibrationCheckText = kFalse;
    m_measurementCheckText = kFalse;
    // The translation is looked up when this line runs, so the default follows the language active
    // at that moment.
    m_selectedMeasuringDevice = wxGetTranslation(kDefaultDevice);
    m_selectedPatchSet = wxGetTranslation(kDefaultPatchSet);
}

// Used for defaults and loads, where the per-colour slots must follow the home slot. For id 2009,
// a value of 4.5 goes into slots 32, 34, 36 and 38. An unknown id changes nothing.
void CPreferences::SetToleranceAndCopies(int id, float value)
{
    const ToleranceKey *entry = FindToleranceKey(id);
    if (!entry)
        return;
    m_tolerances[entry->homeSlot] = value;
    for (int slot : entry->copies)
        if (slot > 0)
            m_tolerances[slot] = value;
}

// Gives the text that SaveVerificationTolerances stores; 4.5 becomes "4.500000". An infinity or a
// NaN comes out as letters, which ParseTolerance reads back as 0.
wxString CPreferences::FormatTolerance(float value)
{
    // "%f" of the value, always with a point whatever the locale.
    char buffer[400];
    // A float has at most 39 digits before the point, so the buffer has ample room. to_chars
    // writes no terminating zero, which is why the length is passed on below.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer - 1,
                                      static_cast<double>(value), std::chars_format::fixed, 6);
    if (result.ec != std::errc())
        return wxT("0.000000");
    return wxString::FromAscii(buffer, static_cast<size_t>(result.ptr - buffer));
}

// Rebuilds the number in the plain form that from_chars accepts, since that function takes no
// leading blanks, plus sign or comma. For " -2,5e1 x" the sign is noted apart, the number becomes
// "2.5e1", the rest is ignored and the result is -25. The first "." or "," is the decimal
// separator, so "1,234.5" gives 1.234.
float CPreferences::ParseTolerance(const wxString &text)
{
    // The leading decimal number: blanks, a sign, digits, "." or "," and
    // digits, an exponent.
    const std::string s(text.utf8_str());
    size_t i = 0;
    // The cast to unsigned char is needed here and below: the text is UTF-8, and the character
    // tests are undefined for negative char values.
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    std::string number;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // Counts digits on both sides of the separator; if it is still 0 after them, there is no
    // number.
    size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        number += s[i++];
        ++digits;
    }
    if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
        size_t j = i + 1;
        std::string fraction;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
            fraction += s[j++];
        // A separator counts only with a digit on at least one side, so "7." and ",5" are numbers
        // while a lone "." is not.
        if (digits > 0 || !fraction.empty()) {
            number += '.';
            number += fraction;
            digits += fraction.size();
            i = j;
        }
    }
    if (digits == 0)
        return 0.0f;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        std::string exponent = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            exponent += s[j++];
        const size_t start = j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
            exponent += s[j++];
        // An "e" without digits after it is not an exponent: "5e+" is read as 5.
        if (j > start)
            number += exponent;
    }
    double value = 0.0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    // The exponent can take the number beyond the range of a double; "1e999" gives 0, as a text
    // without a number does.
    if (result.ec == std::errc::result_out_of_range)
        return 0.0f;
    return static_cast<float>(negative ? -value : value);
}

// The defaults are passed again with each read, so a missing key resets its field to the default
// and does not keep the value held in memory.
void CPreferences::LoadGeneral()
{
    CProfileConfig config(kApplicationName);
    config.SetPath(kGeneralGroup);
    m_frequency = config.ReadString(wxT("Frequency"), kDefaultFrequency);
    m_deltaECalculation = config.ReadString(wxT("dE Calculation"), kDefaultDeltaE);
    m_choice = config.ReadString(wxT("Choice"), kDefaultChoice);
    m_controlBar = config.ReadString(wxT("Control Bar"), kDefaultControlBar);
}

void CPreferences::SaveGeneral()
{
    CProfileConfig config(kApplicationName);
    config.SetPath(kGeneralGroup);
    config.WriteString(wxT("Frequency"), m_frequency);
    config.WriteString(wxT("dE Calculation"), m_deltaECalculation);
    config.WriteString(wxT("Choice"), m_choice);
    config.WriteString(wxT("Control Bar"), m_controlBar);
}

// Only the flag texts are loaded. The bools beside them stay as they were until GetCheckFlag
// derives them anew.
void CPreferences::LoadCalibrationChecks()
{
    CProfileConfig config(kApplicationName);
    config.SetPath(kDravokGroup);
    m_calibrationTolerance = static_cast<int>(config.ReadLong(wxT("Calibration Tolerance"), 8));
    m_measurementAvgTolerance = static_cast<int>(config.ReadLong(wxT("Measurement Avg Tolerance"), 5));
    m_measurementMaxTolerance = static_cast<int>(config.ReadLong(wxT("Measurement Max Tolerance"), 5));
    m_calibrationCheckText = config.ReadString(wxT("Calibration Check Flag"), kFalse);
    m_measurementCheckText = config.ReadString(wxT("Measurement Check Flag"), kFalse);
}

// The flag texts are written as held, so a loaded text other than "true" or "false" goes back
// unchanged unless SetCheckFlag has replaced it.
void CPreferences::SaveCalibrationChecks()
{
    CProfileConfig config(kApplicationName);
    config.SetPath(kDravokGroup);
    config.WriteLong(wxT("Calibration Tolerance"), m_calibrationTolerance);
    config.WriteLong(wxT("Measurement Avg Tolerance"), m_measurementAvgTolerance);
    config.WriteLong(wxT("Measurement Max Tolerance"), m_measurementMaxTolerance);
    config.WriteString(wxT("Calibration Check Flag"), m_calibrationCheckText);
    config.WriteString(wxT("Measurement Check Flag"), m_measurementCheckText);
}

// Replaces all 25 tolerances, per-colour copies included, so values set in memory and not saved
// are lost.
void CPreferences::LoadVerificationTolerances()
{
    const auto load = [this](const wxChar *group, std::initializer_list<int> ids) {
        CProfileConfig config(kApplicationName);
        config.SetPath(group);
        for (int id : ids) {
            const ToleranceKey *entry = FindToleranceKey(id);
            // A stored "4,5" for id 2008 ends up as 4.5 in slots 23, 25, 27, 29 and 31.
            SetToleranceAndCopies(id, ParseTolerance(config.ReadString(entry->key, entry->defaultText)));
        }
    };
    load(kCmykGroup, {2004, 2005, 2006, 2007, 2008, 2009, 2010, 2011, 2012, 2013, 2014, 2015, 2016, 2017});
    load(kRgbGroup, {2018, 2019, 2020, 2021, 2022, 2024, 2023});
    load(kToleranceGroup, {2000, 2001, 2002, 2003});

    CProfileConfig config(kApplicationName);
    config.SetPath(kToleranceGroup);
    for (const wxChar *title : kNotificationTitles) {
        const wxString value = config.ReadString(title, kFalse);
        // A missing key reads as "false" and is entered in the map; a key stored with an empty
        // text leaves the flag in memory as it was.
        if (!value.empty())
            m_notificationFlags[title] = value;
    }
}

// Stores one text for each id, taken from its home slot. The copies are not written; the next load
// fills them from the home value.
void CPreferences::SaveVerificationTolerances()
{
    const auto save = [this](const wxChar *group, std::initializer_list<int> ids) {
        CProfileConfig config(kApplicationName);
        config.SetPath(group);
        for (int id : ids) {
            const ToleranceKey *entry = FindToleranceKey(id);
            config.WriteString(entry->key, FormatTolerance(m_tolerances[entry->homeSlot]));
        }
    };
    save(kCmykGroup, {2004, 2005, 2006, 2007, 2008, 2009, 2010, 2011, 2012, 2013, 2014, 2015, 2016, 2017});
    save(kRgbGroup, {2018, 2019, 2020, 2021, 2022, 2023, 2024});
    save(kToleranceGroup, {2000, 2001, 2002, 2003});
    SaveNotificationFlags();
}

// The default is translated at each load, so an absent entry follows the current language, while a
// stored text is used as it is.
void CPreferences::LoadDeviceSelection()
{
    CProfileConfig config(kApplicationName);
    config.SetPath(kSandrelGroup);
    m_selectedMeasuringDevice =
        config.ReadString(wxT("SelectedMeasuringDevice"), wxGetTranslation(kDefaultDevice));
    m_selectedPatchSet = config.ReadString(wxT("SelectedPatchSet"), wxGetTranslation(kDefaultPatchSet));
}

void CPreferences::SaveDeviceSelection()
{
    CProfileConfig config(kApplicationName);
    config.SetPath(kSandrelGroup);
    config.WriteString(wxT("SelectedMeasuringDevice"), m_selectedMeasuringDevice);
    config.WriteString(wxT("SelectedPatchSet"), m_selectedPatchSet);
}

// The four loads fill separate fields, so their order does not matter. The server list is not
// among them and has its own LoadServers.
void CPreferences::LoadAll()
{
    LoadGeneral();
    LoadCalibrationChecks();
    LoadVerificationTolerances();
    LoadDeviceSelection();
}

void CPreferences::SaveAll()
{
    SaveGeneral();
    SaveCalibrationChecks();
    SaveVerificationTolerances();
    SaveDeviceSelection();
}

// 0 can mean "none" because index 0 of the slot array is unused.
int CPreferences::ToleranceHomeSlot(int id)
{
    const ToleranceKey *entry = FindToleranceKey(id);
    return entry ? entry->homeSlot : 0;
}

float CPreferences::GetTolerance(int id) const
{
    const int slot = ToleranceHomeSlot(id);
    return slot > 0 ? m_tolerances[slot] : 0.0f;
}

// The copies keep their old value: after SetTolerance(2008, 3), slot 23 holds 3 while slot 25
// changes only with the next load or SetDefaults.
void CPreferences::SetTolerance(int id, float value)
{
    const int slot = ToleranceHomeSlot(id);
    if (slot > 0)
        m_tolerances[slot] = value;
}

// The array has 85 elements, so 84 is a valid index and the bounds check admits exactly the
// numbered slots.
float CPreferences::GetToleranceSlot(int slot) const
{
    return slot >= 1 && slot <= kToleranceSlots ? m_tolerances[slot] : 0.0f;
}

// An id that is not an integer preference gives the same -1 as a stored value of -1, so callers
// should check the id and not the result.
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
    case PREF_FREQUENCY:
        return m_frequency;
    case PREF_DELTA_E_CALCULATION:
        return m_deltaECalculation;
    case PREF_CHOICE:
        return m_choice;
    case PREF_SELECTED_MEASURING_DEVICE:
        return m_selectedMeasuringDevice;
    case PREF_SELECTED_PATCH_SET:
        return m_selectedPatchSet;
    case PREF_CONTROL_BAR:
        return m_controlBar;
    default:
        return wxString();
    }
}

// SaveGeneral stores 2028 to 2030 and 2035, SaveDeviceSelection stores 2033 and 2034. The value is
// taken without a check against known choices.
void CPreferences::SetString(int id, const wxString &value)
{
    switch (id) {
    case PREF_FREQUENCY:
        m_frequency = value;
        break;
    case PREF_DELTA_E_CALCULATION:
        m_deltaECalculation = value;
        break;
    case PREF_CHOICE:
        m_choice = value;
        break;
    case PREF_SELECTED_MEASURING_DEVICE:
        m_selectedMeasuringDevice = value;
        break;
    case PREF_SELECTED_PATCH_SET:
        m_selectedPatchSet = value;
        break;
    case PREF_CONTROL_BAR:
        m_controlBar = value;
        break;
    default:
        break;
    }
}

// Not const, because it refreshes the bool from the text. The comparison is exact, so "False", "0"
// and an empty text all count as true.
bool CPreferences::GetCheckFlag(int id)
{
    switch (id) {
    case PREF_CALIBRATION_CHECK:
        m_calibrationCheck = m_calibrationCheckText != kFalse;
        return m_calibrationCheck;
    case PREF_MEASUREMENT_CHECK:
        m_measurementCheck = m_measurementCheckText != kFalse;
        return m_measurementCheck;
    default:
        return false;
    }
}

// Sets text and bool together; with the bool alone, the next GetCheckFlag would undo the change.
void CPreferences::SetCheckFlag(int id, bool value)
{
    switch (id) {
    case PREF_CALIBRATION_CHECK:
        m_calibrationCheck = value;
        m_calibrationCheckText = value ? kTrue : kFalse;
        break;
    case PREF_MEASUREMENT_CHECK:
        m_measurementCheck = value;
        m_measurementCheckText = value ? kTrue : kFalse;
        break;
    default:
        break;
    }
}

wxString CPreferences::GetDeltaEMethod() const
{
    return m_deltaECalculation;
}

wxArrayString CPreferences::GetDeltaEMethods()
{
    wxArrayString methods;
    methods.Add(wxT("dE ab"));
    methods.Add(wxT("dE 94"));
    methods.Add(wxT("dE 2000"));
    methods.Add(wxT("dE CMC"));
    return methods;
}

// Returns a copy, so later changes to the flags do not show in it.
StringHashMap CPreferences::GetNotificationFlags() const
{
    return m_notificationFlags;
}

// Any title is accepted and saved, but LoadVerificationTolerances reads back only those in
// kNotificationTitles.
void CPreferences::SetNotificationFlag(const wxString &key, const wxString &value)
{
    m_notificationFlags[key] = value;
}

// The titles stay in the map, so a following SaveNotificationFlags overwrites each stored "true"
// with "false"; with an emptied map the old texts would remain stored.
void CPreferences::ResetNotificationFlags()
{
    for (auto &entry : m_notificationFlags)
        entry.second = kFalse;
}

// The flags share their group with tolerances 2000 to 2003, so a title must not equal one of those
// four keys.
void CPreferences::SaveNotificationFlags()
{
    CProfileConfig config(kApplicationName);
    config.SetPath(kToleranceGroup);
    for (const auto &entry : m_notificationFlags)
        config.WriteString(entry.first, entry.second);
}

wxArrayString CPreferences::LoadServers()
{
    // Drops names left from an earlier load or from SetServers.
    m_servers.clear();
    CProfileConfig config(kApplicationName);
    GetGroupNames(&config, kServersGroup, m_servers);
    return m_servers;
}

// Fields in memory are not updated. After writing "Calibration Tolerance" this way, GetInt still
// gives the old value until LoadCalibrationChecks runs, and a SaveCalibrationChecks before that
// puts the old value back.
void CPreferences::WriteLong(const wxString &groupPath, const wxString &key, long value)
{
    CProfileConfig config(kApplicationName);
    config.SetPath(groupPath.empty() ? wxString(wxT("/")) : groupPath);
    config.WriteLong(key, value);
}

void CPreferences::WriteString(const wxString &groupPath, const wxString &key, const wxString &value)
{
    CProfileConfig config(kApplicationName);
    config.SetPath(groupPath.empty() ? wxString(wxT("/")) : groupPath);
    config.WriteString(key, value);
}

} // namespace commonui
