// The shared preferences: defaults, groups and keys, number formats, the
// machine-wide fallback and the tolerance block.
#include "common-ui/preferences.h"

#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "common-ui/profileconfig.h"
#include "tests/kelpin/src/Model/configfixture.h"
#include "tests/support/decimal_comma_locale.h"

using commonui::CPreferences;
using commonui::CProfileConfig;
using testsupport::ReadFile;

namespace {

// Ties together the three ways to reach one tolerance: its id, its stored group and key, and its
// slot.
struct ToleranceCase
{
    int id;
    const char *group;
    const char *key;
    float defaultValue;
    // The slot that SetTolerance changes for this id. The numbers have gaps because other slots
    // hold per-colour copies or values without a preference.
    int homeSlot;
};

// Ids 2000 to 2024 without a gap; 2025 is already a whole number read with GetInt. The keys are
// stored names and must keep their exact spelling, which differs between the groups:
// MaxAllPatchTolerance under CMYK but MaxAllPatchesTolerance under RGB.
const ToleranceCase kTolerances[] = {
    {2000, "Tolerance", "Device AveragedE", 1.0f, 2},
    {2001, "Tolerance", "Device MaximumdE", 2.0f, 4},
    {2002, "Tolerance", "Printer AveragedE", 7.0f, 6},
    {2003, "Tolerance", "Printer MaximumdE", 14.0f, 8},
    {2004, "CMYK", "AvgAllPatchTolerance", 5.0f, 9},
    {2005, "CMYK", "MaxAllPatchTolerance", 7.0f, 11},
    {2006, "CMYK", "MaxDeltaESolidsTolerance", 7.0f, 19},
    {2007, "CMYK", "PaperWhiteTolerance", 5.0f, 21},
    {2008, "CMYK", "CMYKPrimaryTolerance", 5.0f, 23},
    {2009, "CMYK", "CMYKSecondaryTolerance", 5.0f, 32},
    {2010, "CMYK", "MaxDHTolerance", 7.0f, 39},
    {2011, "CMYK", "AverageDCHTolerance", 5.0f, 48},
    {2012, "CMYK", "MaximumDCHTolerance", 7.0f, 50},
    {2013, "CMYK", "MaximumdLBlackTolerance", 7.0f, 52},
    {2014, "CMYK", "AveragedLBlackTolerance", 5.0f, 54},
    {2015, "CMYK", "MaximumdLCMYTolerance", 7.0f, 56},
    {2016, "CMYK", "AveragedLCMYTolerance", 5.0f, 58},
    {2017, "CMYK", "DLTolerancePrimarySolids", 5.0f, 59},
    {2018, "RGB", "AvgAllPatchTolerance", 5.0f, 61},
    {2019, "RGB", "MaxAllPatchesTolerance", 7.0f, 63},
    {2020, "RGB", "PaperWhiteTolerance", 5.0f, 65},
    {2021, "RGB", "RGBPrimaryTolerance", 5.0f, 67},
    {2022, "RGB", "RGBSecondaryTolerance", 5.0f, 74},
    {2023, "RGB", "BlackTolerance", 5.0f, 81},
    {2024, "RGB", "AvgDHTolerance", 5.0f, 83},
};

wxString Stored(const std::string &path)
{
    // Opens the configuration anew on each call, so it sees what has reached the files and not
    // what a CPreferences object holds. The marker text tells a missing key from one stored with
    // an empty value.
    CProfileConfig config(wxT("Halvo Lumora 4"));
    return config.ReadString(wxString::FromUTF8(path.c_str()), wxT("<absent>"));
}

// A value of the user's file alone.
wxString InUserFile(const std::string &userFile, const std::string &path)
{
    CProfileConfig config(wxString::FromUTF8(userFile.c_str()), wxString());
    return config.ReadString(wxString::FromUTF8(path.c_str()), wxT("<absent>"));
}

// Adds nothing to the fixture; it only gives the tests of this file their own suite name.
class PreferencesTest : public kelpintest::ConfigTest
{
};

TEST_F(PreferencesTest, EmptyConfigurationLoadsEveryDefault)
{
    CPreferences preferences;
    // Moves two values off their defaults first. Only then does the test show that LoadAll puts a
    // default in place when a key is missing, and does not just keep what the object held.
    preferences.SetTolerance(2003, 99.0f);
    preferences.SetInt(2025, 1);
    preferences.LoadAll();

    for (const ToleranceCase &c : kTolerances) {
        SCOPED_TRACE(c.id);
        EXPECT_FLOAT_EQ(preferences.GetTolerance(c.id), c.defaultValue);
        // The same value seen through the slot table, which shows that loading fills both views.
        EXPECT_FLOAT_EQ(preferences.GetToleranceSlot(c.homeSlot), c.defaultValue);
    }
    EXPECT_EQ(preferences.GetInt(2025), 8);
    EXPECT_EQ(preferences.GetInt(2026), 5);
    EXPECT_EQ(preferences.GetInt(2027), 5);
    EXPECT_EQ(preferences.GetDeltaEMethod(), wxT("dE ab"));
    EXPECT_EQ(preferences.GetString(2028), wxT("Every time"));
    EXPECT_EQ(preferences.GetString(2030), wxT("LMR 4.5"));
    EXPECT_EQ(preferences.GetString(2033), wxT("KVT TR-220"));
    EXPECT_EQ(preferences.GetString(2034), wxT("Ugra/Fogra-MediaWedge V2.2a"));
    EXPECT_EQ(preferences.GetString(2035), wxT("GRACoL2006 Coated1 (KVT)"));
    EXPECT_FALSE(preferences.GetCheckFlag(2031));
    EXPECT_FALSE(preferences.GetCheckFlag(2032));

    commonui::StringHashMap flags = preferences.GetNotificationFlags();
    ASSERT_EQ(flags.size(), 3u);
    for (const wxChar *title : {wxT("Embedded color spaces:"), wxT("CMYK Simulation: none"), wxT("Quillar OFF")}) {
        // Asserted before the lookup below, since find on a missing title would return the end
        // iterator, which must not be dereferenced.
        ASSERT_EQ(flags.count(title), 1u) << title;
        EXPECT_EQ(flags.find(title)->second, wxT("false"));
    }
    // Slots without a preference keep their own values; copies follow
    // their group.
    const struct
    {
        // Slots 25, 38, 69 and 80 are copies that follow the primary and secondary groups. Slots
        // 13, 15, 17, 41, 43 and 45 have no preference behind them, and slots 1 and 84 read 0.
        int slot;
        float value;
    } fixed[] = {{13, 7.0f}, {15, 5.0f}, {17, 7.0f}, {41, 5.0f}, {43, 5.0f}, {45, 5.0f},
                 {25, 5.0f}, {38, 5.0f}, {69, 5.0f}, {80, 5.0f}, {1, 0.0f},  {84, 0.0f}};
    for (const auto &f : fixed)
        EXPECT_FLOAT_EQ(preferences.GetToleranceSlot(f.slot), f.value) << f.slot;
}

TEST_F(PreferencesTest, SaveAllWritesEveryKeyInItsFormat)
{
    CPreferences preferences;
    preferences.LoadAll();
    preferences.SaveAll();

    for (const ToleranceCase &c : kTolerances) {
        SCOPED_TRACE(c.id);
        char expected[32];
        // Tolerances are stored with the six decimals of %f, so 14 becomes 14.000000. Whole-number
        // preferences are stored without decimals, as the checks below show.
        std::snprintf(expected, sizeof expected, "%f", static_cast<double>(c.defaultValue));
        EXPECT_EQ(Stored(std::string("/Preferences/Kelpin/") + c.group + "/" + c.key), expected);
    }
    EXPECT_EQ(Stored("/Preferences/Kelpin/CMYK/AvgAllPatchTolerance"), wxT("5.000000"));
    EXPECT_EQ(Stored("/Preferences/Dravok/Calibration Tolerance"), wxT("8"));
    EXPECT_EQ(Stored("/Preferences/Dravok/Measurement Avg Tolerance"), wxT("5"));
    EXPECT_EQ(Stored("/Preferences/Dravok/Measurement Max Tolerance"), wxT("5"));
    EXPECT_EQ(Stored("/Preferences/Dravok/Calibration Check Flag"), wxT("false"));
    EXPECT_EQ(Stored("/Preferences/Dravok/Measurement Check Flag"), wxT("false"));
    EXPECT_EQ(Stored("/Preferences/General/Frequency"), wxT("Every time"));
    EXPECT_EQ(Stored("/Preferences/General/dE Calculation"), wxT("dE ab"));
    EXPECT_EQ(Stored("/Preferences/General/Choice"), wxT("LMR 4.5"));
    EXPECT_EQ(Stored("/Preferences/General/Control Bar"), wxT("GRACoL2006 Coated1 (KVT)"));
    EXPECT_EQ(Stored("/Preferences/Kelpin/Halvo Sandrel/SelectedMeasuringDevice"), wxT("KVT TR-220"));
    EXPECT_EQ(Stored("/Preferences/Kelpin/Halvo Sandrel/SelectedPatchSet"),
              wxT("Ugra/Fogra-MediaWedge V2.2a"));
    // The title of a notification, colon included, is also its key, and it shares the group with
    // the first four tolerances.
    EXPECT_EQ(Stored("/Preferences/Kelpin/Tolerance/Embedded color spaces:"), wxT("false"));
    EXPECT_EQ(Stored("/Preferences/Kelpin/Tolerance/Quillar OFF"), wxT("false"));
    // Per-colour copies are not stored.
    CProfileConfig config(wxT("Halvo Lumora 4"));
    config.SetPath(wxT("/Preferences/Kelpin/CMYK"));
    // Equals the 14 CMYK rows of kTolerances, ids 2004 to 2017. A copy such as slot 25 written by
    // mistake would raise the count.
    EXPECT_EQ(config.GetEntryNames().size(), 14u);
    config.SetPath(wxT("/Preferences/Kelpin/RGB"));
    // Likewise the seven RGB rows, ids 2018 to 2024.
    EXPECT_EQ(config.GetEntryNames().size(), 7u);
}

TEST_F(PreferencesTest, ChangedValuesSurviveSaveAndLoad)
{
    {
        // The block ends this object's life before the second one loads, so the values can only
        // travel through the file.
        CPreferences preferences;
        preferences.LoadAll();
        preferences.SetTolerance(2019, 3.25f);
        preferences.SetInt(2026, 12);
        // Id 2029 is the string that GetDeltaEMethod returns.
        preferences.SetString(2029, wxT("dE 2000"));
        preferences.SetString(2033, wxT("X-Rite i1Pro2"));
        preferences.SetCheckFlag(2032, true);
        preferences.SetNotificationFlag(wxT("Quillar OFF"), wxT("true"));
        preferences.SaveAll();
    }
    CPreferences again;
    again.LoadAll();
    // 3.25 is exact in binary and in six decimals, so nothing is lost in the round trip.
    EXPECT_FLOAT_EQ(again.GetTolerance(2019), 3.25f);
    EXPECT_EQ(Stored("/Preferences/Kelpin/RGB/MaxAllPatchesTolerance"), wxT("3.250000"));
    EXPECT_EQ(again.GetInt(2026), 12);
    EXPECT_EQ(again.GetDeltaEMethod(), wxT("dE 2000"));
    EXPECT_EQ(again.GetString(2033), wxT("X-Rite i1Pro2"));
    EXPECT_TRUE(again.GetCheckFlag(2032));
    // The two flags are separate: only 2032 was set, so 2031 must have stayed false.
    EXPECT_FALSE(again.GetCheckFlag(2031));
    // A missing title would yield an empty string here and fail the comparison.
    EXPECT_EQ(again.GetNotificationFlags()[wxT("Quillar OFF")], wxT("true"));
}

TEST_F(PreferencesTest, MachineOnlyValueIsReadThenSavedToTheUsersFile)
{
    // Only the machine-wide file exists at this point, so the two values below can't come from the
    // user's file, and both differ from the defaults 14 and 8.
    WriteMachine("[Preferences/Kelpin/Tolerance]\nPrinter MaximumdE=9.5\n"
                 "[Preferences/Dravok]\nCalibration Tolerance=11\n");
    CPreferences preferences;
    preferences.LoadAll();
    EXPECT_FLOAT_EQ(preferences.GetTolerance(2003), 9.5f);
    EXPECT_EQ(preferences.GetInt(2025), 11);

    // Loading must not write: the machine's value reaches the user's file with SaveAll and not
    // before.
    EXPECT_EQ(InUserFile(UserFile(), "/Preferences/Dravok/Calibration Tolerance"), wxT("<absent>"));
    preferences.SaveAll();
    EXPECT_EQ(InUserFile(UserFile(), "/Preferences/Kelpin/Tolerance/Printer MaximumdE"), wxT("9.500000"));
    EXPECT_EQ(InUserFile(UserFile(), "/Preferences/Dravok/Calibration Tolerance"), wxT("11"))
        << "a value equal to the machine's is written to the user's file as well";
    // The machine-wide file is shared by all users, so it must come through the save byte for
    // byte.
    EXPECT_EQ(ReadFile(MachineFile()), "[Preferences/Kelpin/Tolerance]\nPrinter MaximumdE=9.5\n"
                                       "[Preferences/Dravok]\nCalibration Tolerance=11\n");
    // The user's value wins over the machine's.
    WriteUser("[Preferences/Kelpin/Tolerance]\nPrinter MaximumdE=3\n");
    // The same object loads again and must take 3 from the user's file, although it still holds
    // 9.5 and the machine's file still says so.
    preferences.LoadAll();
    EXPECT_FLOAT_EQ(preferences.GetTolerance(2003), 3.0f);
}

TEST_F(PreferencesTest, GroupTolerancesFillTheirPerColourSlots)
{
    // One stored value serves several colours: the CMYK primaries fill five slots, the other
    // groups four.
    const struct
    {
        const char *group;
        const char *key;
        // The groups of four end in 0, which is no valid slot and is skipped in the loop.
        int slots[5];
        // The nearest slot of the neighbouring group, to catch a fill that runs one group too far.
        int untouched;
    } cases[] = {
        {"CMYK", "CMYKPrimaryTolerance", {23, 25, 27, 29, 31}, 32},
        {"CMYK", "CMYKSecondaryTolerance", {32, 34, 36, 38, 0}, 31},
        {"RGB", "RGBPrimaryTolerance", {67, 69, 71, 73, 0}, 74},
        {"RGB", "RGBSecondaryTolerance", {74, 76, 78, 80, 0}, 73},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        // Only this one key is stored, so the other groups load their default of 5.
        WriteUser(std::string("[Preferences/Kelpin/") + c.group + "]\n" + c.key + "=6.5\n");
        CPreferences preferences;
        preferences.LoadAll();
        for (int slot : c.slots) {
            if (slot) {
                EXPECT_FLOAT_EQ(preferences.GetToleranceSlot(slot), 6.5f) << slot;
            }
        }
        EXPECT_FLOAT_EQ(preferences.GetToleranceSlot(c.untouched), 5.0f);
        // The setter changes only the home slot.
        preferences.SetTolerance(2008, 1.5f);
        // Id 2008 has slot 23 as its home in every case, whichever group was stored.
        EXPECT_FLOAT_EQ(preferences.GetToleranceSlot(23), 1.5f);
        // Slot 25 keeps what loading gave it: 6.5 in the first case, where the primary group was
        // stored, and the default 5 in the others. A changed group tolerance thus reaches its
        // copies only by saving and loading again.
        EXPECT_FLOAT_EQ(preferences.GetToleranceSlot(25), c.slots[1] == 25 ? 6.5f : 5.0f);
    }
}

TEST_F(PreferencesTest, CheckFlagIsFalseOnlyForTheExactText)
{
    const struct
    {
        // The comparison is exact: another case, a trailing blank, a 0 and even an empty value all
        // count as true.
        const char *stored;
        bool expected;
    } cases[] = {{"false", false}, {"False", true}, {"FALSE", true}, {"true", true},
                 {"0", true},      {"", true},      {"false ", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        WriteUser(std::string("[Preferences/Dravok]\nCalibration Check Flag=") + c.stored +
                  "\nMeasurement Check Flag=" + c.stored + "\n");
        CPreferences preferences;
        preferences.LoadAll();
        EXPECT_EQ(preferences.GetCheckFlag(2031), c.expected);
        EXPECT_EQ(preferences.GetCheckFlag(2032), c.expected);
        // Saving writes the stored text back, not the flag.
        preferences.SaveCalibrationChecks();
        // For FALSE the flag is true, yet FALSE is what must be stored again. The empty text also
        // has to come back as an empty value and not as a missing key.
        EXPECT_EQ(Stored("/Preferences/Dravok/Calibration Check Flag"), wxString::FromUTF8(c.stored));
    }
}

TEST_F(PreferencesTest, ToleranceTextsAreReadFromTheirLeadingNumber)
{
    // Point and comma both serve as the decimal mark, a leading blank is skipped, and reading
    // stops at the first character that doesn't fit. In 2e the unfinished exponent is dropped,
    // which leaves 2. Text without a leading number gives 0.
    const struct
    {
        const char *text;
        float expected;
    } cases[] = {{"6.500000", 6.5f}, {"6,5", 6.5f},   {" 7", 7.0f},  {"-1.5x", -1.5f},
                 {".5", 0.5f},       {"5.", 5.0f},    {"1e1", 10.0f}, {"2e", 2.0f},
                 {"abc", 0.0f},      {"", 0.0f},      {",", 0.0f},   {"3,25 dE", 3.25f}};
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(CPreferences::ParseTolerance(wxString::FromUTF8(c.text)), c.expected) << c.text;

    WriteUser("[Preferences/Kelpin/CMYK]\nMaxDHTolerance=6,5\nPaperWhiteTolerance=none\n");
    CPreferences preferences;
    preferences.LoadAll();
    EXPECT_FLOAT_EQ(preferences.GetTolerance(2010), 6.5f);
    // A stored text that is no number gives 0 and not the default of 5, which stands in only for a
    // missing key.
    EXPECT_FLOAT_EQ(preferences.GetTolerance(2007), 0.0f);
}

TEST_F(PreferencesTest, DecimalCommaLocaleStillWritesAndReadsPoints)
{
    const locale_t comma = quillarDecimalCommaLocale();
    ASSERT_NE(comma, (locale_t)0) << "no decimal-comma locale could be generated";
    // uselocale changes the calling thread only. The old locale is kept because it must be put
    // back before the test ends; the checks up to that point are EXPECTs, so a failing one does
    // not leave the test early.
    const locale_t previous = uselocale(comma);
    char probe[16];
    // Shows that the locale is at work. Without it the rest would pass in a point locale and prove
    // nothing.
    std::snprintf(probe, sizeof probe, "%.1f", 6.5);
    EXPECT_STREQ(probe, "6,5") << "the locale is not in effect";

    WriteUser("[Preferences/Kelpin/RGB]\nBlackTolerance=6.500000\n");
    CPreferences preferences;
    preferences.LoadAll();
    // A reader that followed the locale would stop at the point and return 6.
    EXPECT_FLOAT_EQ(preferences.GetTolerance(2023), 6.5f);
    preferences.SetTolerance(2000, 1.25f);
    preferences.SaveAll();
    // Restored before the files are examined, so the checks themselves run in the usual locale.
    uselocale(previous);

    const std::string user = ReadFile(UserFile());
    // No text that SaveAll writes here has a comma of its own, so one found in the file could only
    // come from a number.
    EXPECT_EQ(user.find(','), std::string::npos) << user;
    EXPECT_NE(user.find("BlackTolerance=6.500000"), std::string::npos) << user;
    EXPECT_EQ(InUserFile(UserFile(), "/Preferences/Kelpin/Tolerance/Device AveragedE"), wxT("1.250000"));
}

TEST_F(PreferencesTest, AccessorsIgnoreIdsOutsideTheirRange)
{
    // Nothing is loaded in this test: the values expected below are those a new object starts
    // with.
    CPreferences preferences;
    // GetInt answers for 2025 to 2027 only. 2030 is a string and 2024 a tolerance, and both give
    // -1.
    EXPECT_EQ(preferences.GetInt(2030), -1);
    EXPECT_EQ(preferences.GetInt(2024), -1);
    // The check flags are stored as text, but GetString does not give them out; like any id that
    // is no string, they yield an empty one.
    EXPECT_EQ(preferences.GetString(2031), wxString());
    EXPECT_EQ(preferences.GetString(2000), wxString());
    preferences.SetString(2031, wxT("false"));
    preferences.SetCheckFlag(2031, true);
    // Tried again once the flag is true. Had SetString reached it, the flag would read false
    // below.
    preferences.SetString(2031, wxT("false"));
    EXPECT_TRUE(preferences.GetCheckFlag(2031));
    preferences.SetInt(2030, 4);
    // A number set under a string's id must leave the string alone.
    EXPECT_EQ(preferences.GetString(2030), wxT("LMR 4.5"));
    preferences.SetTolerance(2025, 3.0f);
    EXPECT_FLOAT_EQ(preferences.GetTolerance(2025), 0.0f);
    // The refused SetTolerance must not have reached the whole number that owns id 2025 either.
    EXPECT_EQ(preferences.GetInt(2025), 8);
    EXPECT_FLOAT_EQ(preferences.GetToleranceSlot(0), 0.0f);
    // Slots run from 1 to 84. The numbers just outside, 0 and 85, read as 0 and touch no memory
    // beyond the table.
    EXPECT_FLOAT_EQ(preferences.GetToleranceSlot(85), 0.0f);

    // The list of methods is fixed: choosing its last entry must not change its content or order.
    preferences.SetString(2029, wxT("dE CMC"));
    const wxArrayString methods = CPreferences::GetDeltaEMethods();
    ASSERT_EQ(methods.size(), 4u);
    EXPECT_EQ(methods[0], wxT("dE ab"));
    EXPECT_EQ(methods[1], wxT("dE 94"));
    EXPECT_EQ(methods[2], wxT("dE 2000"));
    EXPECT_EQ(methods[3], wxT("dE CMC"));
}

TEST_F(PreferencesTest, NotificationFlags)
{
    // The first key is present but empty, which is a different case from a missing key.
    WriteUser("[Preferences/Kelpin/Tolerance]\nCMYK Simulation: none=\nQuillar OFF=true\n");
    CPreferences preferences;
    // Set before loading, so that the empty stored value has something it could wrongly overwrite.
    preferences.SetNotificationFlag(wxT("CMYK Simulation: none"), wxT("true"));
    preferences.LoadVerificationTolerances();
    commonui::StringHashMap flags = preferences.GetNotificationFlags();
    EXPECT_EQ(flags[wxT("CMYK Simulation: none")], wxT("true")) << "an empty stored value changes nothing";
    EXPECT_EQ(flags[wxT("Quillar OFF")], wxT("true"));
    // Not stored at all, so it is false.
    EXPECT_EQ(flags[wxT("Embedded color spaces:")], wxT("false"));

    preferences.SetNotificationFlag(wxT("Embedded color spaces:"), wxT("true"));
    preferences.SaveNotificationFlags();
    EXPECT_EQ(Stored("/Preferences/Kelpin/Tolerance/Embedded color spaces:"), wxT("true"));
    // Saving replaces the empty entry with the value held in memory.
    EXPECT_EQ(Stored("/Preferences/Kelpin/Tolerance/CMYK Simulation: none"), wxT("true"));

    preferences.ResetNotificationFlags();
    for (const auto &entry : preferences.GetNotificationFlags())
        EXPECT_EQ(entry.second, wxT("false")) << entry.first;
    // The switch is separate from the flags: it is on although all of them have just been reset to
    // false.
    EXPECT_TRUE(preferences.IsNotificationCheckEnabled());
    preferences.SetNotificationCheckEnabled(false);
    EXPECT_FALSE(preferences.IsNotificationCheckEnabled());
}

TEST_F(PreferencesTest, ServersAreTheSubGroupsOfTheServersGroup)
{
    // Servers come from both files and are merged into one list. Only the groups directly below
    // Servers count, so alpha/deeper adds no entry of its own.
    WriteMachine("[Preferences/Kelpin/Halvo Sandrel/Servers/machine-one]\nx=1\n");
    WriteUser("[Preferences/Kelpin/Halvo Sandrel/Servers/alpha]\nx=1\n"
              "[Preferences/Kelpin/Halvo Sandrel/Servers/alpha/deeper]\ny=2\n"
              "[Preferences/Kelpin/Halvo Sandrel/Servers/beta]\nx=1\n");
    CPreferences preferences;
    wxArrayString servers = preferences.LoadServers();
    // The order in which groups are listed is not part of the promise, so the names are sorted
    // before they are compared.
    servers.Sort();
    ASSERT_EQ(servers.size(), 3u);
    EXPECT_EQ(servers[0], wxT("alpha"));
    EXPECT_EQ(servers[1], wxT("beta"));
    EXPECT_EQ(servers[2], wxT("machine-one"));
    EXPECT_EQ(preferences.LoadServers().size(), 3u) << "loading again replaces the list";

    // A group without sub-groups leaves a list as it was.
    CProfileConfig config(wxT("Halvo Lumora 4"));
    wxArrayString names;
    names.Add(wxT("kept"));
    // The result is the length of the list after the call and not the number of groups found: beta
    // has none, and the 1 is the name already there.
    EXPECT_EQ(commonui::GetGroupNames(&config, wxT("/Preferences/Kelpin/Halvo Sandrel/Servers/beta"), names), 1);
    // A null configuration is accepted and leaves the list alone too.
    EXPECT_EQ(commonui::GetGroupNames(nullptr, wxT("/Preferences"), names), 1);
    // Found names are appended behind those already in the list, which makes two.
    EXPECT_EQ(commonui::GetGroupNames(&config, wxT("/Preferences/Kelpin/Halvo Sandrel/Servers/alpha"), names), 2);
    EXPECT_EQ(names[1], wxT("deeper"));
}

TEST_F(PreferencesTest, ClassWideWritersFlushAtOnce)
{
    // These writers are static, so there is no object whose saving could bring the value to the
    // file later. Stored opens the files anew and must find it at once.
    CPreferences::WriteLong(wxT("Preferences/Dravok"), wxT("Calibration Tolerance"), 17);
    // Without a group the key lands at the root of the configuration, as the path read below
    // shows.
    CPreferences::WriteString(wxString(), wxT("RetainHalvoFoldersInDays"), wxT("30"));
    EXPECT_EQ(Stored("/Preferences/Dravok/Calibration Tolerance"), wxT("17"));
    EXPECT_EQ(Stored("/RetainHalvoFoldersInDays"), wxT("30"));
    CPreferences preferences;
    preferences.LoadCalibrationChecks();
    // 17 and not the default 8, so a newly made object picks up what the static writer stored.
    EXPECT_EQ(preferences.GetInt(2025), 17);
}

} // namespace
