// Instruments: the offered lists, the Settings button, the warm-up lock,
// the iSis checks on leaving, the device-settings library and the
// proofing server's calibration set.
#include "tests/norvane/pages/printpatches/printpatches_fixture.h"

namespace pptest {
namespace {

// Sets up the shared session, enters the page, chooses instruments or presses Next, then checks
// the session, the controls, the preferences and the call logs of the simulated libraries. Session
// and page live on between Enter calls within a test, so a test writes the state it depends on
// before it enters again. Offered lists are compared in order, this one included. A session code
// is not the position in this list: the iSis, at position 5, has code 6, and the iSis XL, at
// position 6, has code 5.
const std::vector<wxString> kGeneral = {"KVT TR-110",        "KVT TR-220",    "X-Rite i1Pro",
                                        "X-Rite i1Pro2",     "X-Rite i1iO/i1iO2", "X-Rite i1iSis",
                                        "X-Rite i1iSis XL",  "KonicaMinolta FD-5BT"};

class InstrumentsTest : public PrintPatchesTest
{
protected:
    // A proofing-server session whose calibration set says `values`.
    void ProofingServer(const lantic::CalibrationSetValues &values)
    {
        CMatchSession &session = CMatchSession::Instance();
        // Kind 3 is the proofing server. This helper has to run before Enter, because the page
        // reads the calibration set while it is being entered.
        session.SetPrinterKind(3);
        session.SetZPServerName("Proof-1");
        const fs::path set = root_ / "sets" / "Calibration Set 1.xml";
        ASSERT_TRUE(lantic::WriteCalibrationSet(set.string(), values));
        // The session gets the full path. When the page opens the set, it puts the calibration set
        // folder and a slash in front of it.
        session.SetZPCalibrationSet(wxString::FromUTF8(set.string()));
    }
    static lantic::CalibrationSetValues OgIsis()
    {
        lantic::CalibrationSetValues values;
        values.printerModel = 1912;
        values.printerModelText = "Proof Printer 1912";
        values.deviceKind = 19;
        values.inkSet = "CMYK OG";
        values.instrument = 26;
        values.aperture = 1;
        values.repeatCount = 3;
        return values;
    }
    static bool Contains(const std::vector<std::string> &log, const std::string &line)
    {
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // The GetIOrlett lines of the device-settings log.
    static std::vector<std::string> Creations()
    {
        std::vector<std::string> lines;
        // The prefix is 11 characters long, so the search from index 11 finds the space after the
        // first argument and the text behind it is kept: "GetIOrlett x [A] [B] [C] 1" gives "[A]
        // [B] [C] 1". Call order is kept, so back() is the latest request.
        for (const std::string &line : OrlettLog())
            if (line.rfind("GetIOrlett ", 0) == 0)
                lines.push_back(line.substr(line.find(' ', 11) + 1));
        return lines;
    }
};

TEST_F(InstrumentsTest, ListsFollowThePrinterKindAndSettingsFollowTheInstrument)
{
    PrintpatchesPage *page = Enter();
    const wxArrayString general = Items(page->GetInstrumentChoice());
    EXPECT_EQ(std::vector<wxString>(general.begin(), general.end()), kGeneral);
    EXPECT_EQ(page->GetInstrumentChoice()->GetStringSelection(), "KVT TR-220");
    EXPECT_EQ(CMatchSession::Instance().GetInstrument(), 1);
    EXPECT_TRUE(page->GetSettingsButton()->IsEnabled());
    EXPECT_EQ(Creations().back(),
              "[Halvo Norvane] [Halvo Norvane/Preferences/General] [KVT TR-220] 1");

    struct Case
    {
        const char *instrument;
        int code;
        // The number that ends the GetIOrlett line. It follows neither the session code nor the
        // list position: the i1Pro has code 2, position 2 and index 0.
        int index;
        const char *presetFlag;
    };
    const Case cases[] = {{"X-Rite i1Pro", 2, 0, "true"},
                          {"X-Rite i1iSis", 6, 2, "false"},
                          {"X-Rite i1iO/i1iO2", 4, 6, "true"},
                          {"KonicaMinolta FD-5BT", 17, 7, "true"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.instrument);
        // Without clearing, Generations would also count the charts made by the entry and by the
        // earlier cases.
        tilwerk::ClearCallLog();
        Choose(page->GetInstrumentChoice(), c.instrument);
        EXPECT_EQ(CMatchSession::Instance().GetInstrument(), c.code);
        EXPECT_TRUE(page->GetSettingsButton()->IsEnabled());
        EXPECT_EQ(Creations().back(), std::string("[Halvo Norvane] [Halvo Norvane/Preferences/General] [") +
                                          c.instrument + "] " + std::to_string(c.index));
        const std::string preset = OrlettLog().back();
        // Compares the end of the last log line, from the first space at or after position 12. For
        // the iSis that is " false -1 []", for the other three " true -1 []".
        EXPECT_EQ(preset.substr(preset.find(' ', 12)), std::string(" ") + c.presetFlag + " -1 []");
        EXPECT_EQ(Generations(), 1);
        EXPECT_EQ(Preference("Instrument"), c.instrument);
    }

    // A proofing server offers four more; the SpectroScan has no settings.
    CMatchSession::Instance().SetPrinterKind(3);
    Enter();
    const wxArrayString zp = Items(page->GetInstrumentChoice());
    std::vector<wxString> expected = kGeneral;
    for (const char *name : {"Barbieri Spectro LFP", "Barbieri Spectro Swing", "Barbieri SpectroPad",
                             "X-Rite SpectroScan"})
        expected.push_back(name);
    EXPECT_EQ(std::vector<wxString>(zp.begin(), zp.end()), expected);
    Choose(page->GetInstrumentChoice(), "X-Rite SpectroScan");
    EXPECT_FALSE(page->GetSettingsButton()->IsEnabled());
    EXPECT_EQ(CMatchSession::Instance().GetInstrument(), 15);
    Choose(page->GetInstrumentChoice(), "X-Rite i1Pro");
    EXPECT_TRUE(page->GetSettingsButton()->IsEnabled());
}

// The lock has two independent causes, the colour space and the chosen instrument, and both force
// the value to 1.0 as well as disabling the control. The loop varies the colour space; the rest
// varies the instrument in colour space 0, which does not lock.
TEST_F(InstrumentsTest, WarmUpIsLockedForExtraInksAndBuiltInInstruments)
{
    tilwerk::SetInterfaceMissing(true);
    PrintpatchesPage *page = Enter();
    struct Case
    {
        int colorSpace;
        bool locked;
    };
    // The locked values 7, 9, 11, 12 and 13 are those that InkSetDecidesTheColourSpace gets from
    // ink sets with more than CMYK; 0 and 8 come from "CMYK" and "RGB".
    for (const Case c : {Case{0, false}, Case{8, false}, Case{7, true}, Case{9, true},
                         Case{11, true}, Case{12, true}, Case{13, true}, Case{10, false}}) {
        SCOPED_TRACE(c.colorSpace);
        CMatchSession::Instance().SetColorSpace(c.colorSpace);
        // The page object is reused, so a locked case leaves the control disabled at 1.0.
        // Resetting it first lets colour space 10, which follows the locked 13, test its own entry
        // instead of that leftover.
        page->GetWarmUpSpin()->Enable(true);
        page->GetWarmUpSpin()->SetValue(4.0);
        Enter();
        EXPECT_EQ(page->GetWarmUpSpin()->IsEnabled(), !c.locked);
        EXPECT_EQ(page->GetWarmUpSpin()->GetValue(), c.locked ? 1.0 : 4.0);
    }

    // Built into the proofing server's printer.
    CMatchSession &session = CMatchSession::Instance();
    session.SetColorSpace(0);
    session.SetPrinterKind(3);
    session.SetHasEpsonInstrument(true);
    page->GetWarmUpSpin()->SetValue(4.0);
    Enter();
    EXPECT_TRUE(page->GetWarmUpSpin()->IsEnabled());
    Choose(page->GetInstrumentChoice(), "Epson Spectro Proofer");
    EXPECT_TRUE(page->IsBuiltInInstrument());
    EXPECT_FALSE(page->GetSettingsButton()->IsEnabled());
    EXPECT_FALSE(page->GetWarmUpSpin()->IsEnabled());
    EXPECT_EQ(page->GetWarmUpSpin()->GetValue(), 1.0);
    Choose(page->GetInstrumentChoice(), "X-Rite i1Pro");
    EXPECT_FALSE(page->IsBuiltInInstrument());
    EXPECT_TRUE(page->GetWarmUpSpin()->IsEnabled());
}

// Next prepares the library again and looks at its XL flag; without the flag the XL gets a message
// and stays. Page 2 is this page, page 5 the one reached from it.
TEST_F(InstrumentsTest, IsisXlLeavesOnlyWithTheXlFormat)
{
    PrintpatchesPage *page = Enter();
    Choose(page->GetInstrumentChoice(), "X-Rite i1iSis XL");
    guitest::Click(wizard_->GetNextButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return !messages_.empty(); }));
    EXPECT_EQ(messages_[0].text, "Please connect the X-Rite i1iSis XL to your computer.");
    EXPECT_EQ(messages_[0].style & wxOK, wxOK);
    guitest::Pump(50);
    EXPECT_EQ(wizard_->CurrentId(), 2);
    // The library was prepared on the way out with its own registry path.
    EXPECT_EQ(Creations().back(),
              "[Halvo Dravok] [Halvo Dravok\\Preferences\\General] [X-Rite i1iSis XL] 2");

    OrlettControl("xlformat=1\n");
    guitest::Click(wizard_->GetNextButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return wizard_->CurrentId() == 5; }));
    EXPECT_EQ(messages_.size(), 1u);
    EXPECT_EQ(CMatchSession::Instance().GetInstrumentOptions().isisXlFormat, 1);

    // The iSis never needs the XL format.
    OrlettControl("");
    Enter();
    Choose(page->GetInstrumentChoice(), "X-Rite i1iSis");
    guitest::Click(wizard_->GetNextButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return wizard_->CurrentId() == 5; }));
    EXPECT_EQ(messages_.size(), 1u);
}

// A confirmed dialog counts as setting the instrument up, and leaving then relies on the stored
// options instead of asking the library. In the control text, dialog=0 stands for confirmed and
// dialog=1 for cancelled.
TEST_F(InstrumentsTest, ConfirmedSettingsDialogIsNotPreparedAgainOnLeaving)
{
    PrintpatchesPage *page = Enter();
    Choose(page->GetInstrumentChoice(), "X-Rite i1iSis XL");
    OrlettControl("dialog=0\nxlformat=1\n");
    tilwerk::ClearCallLog();
    guitest::Click(page->GetSettingsButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return Generations() == 1; }));
    EXPECT_EQ(wxWindow::FindFocus(), wizard_->GetNextButton());
    EXPECT_EQ(CMatchSession::Instance().GetInstrumentOptions().isisXlFormat, 1);
    const size_t creations = Creations().size();

    // Withdraws the XL format before Next. If leaving prepared the library again, it would now
    // find no XL format, show the message and stay on page 2.
    OrlettControl("");
    guitest::Click(wizard_->GetNextButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return wizard_->CurrentId() == 5; }));
    EXPECT_EQ(Creations().size(), creations);
    EXPECT_TRUE(messages_.empty());

    // A cancelled dialog leaves the instrument not set up: leaving prepares
    // the library again and, without the XL format, stays.
    Enter();
    Choose(page->GetInstrumentChoice(), "X-Rite i1iSis XL");
    OrlettControl("dialog=1\nxlformat=1\n");
    guitest::Click(page->GetSettingsButton());
    // A cancelled dialog gives nothing to wait for, so a fixed pump lets it open and close before
    // the control text changes.
    guitest::Pump(100);
    OrlettControl("");
    guitest::Click(wizard_->GetNextButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return !messages_.empty(); }));
    EXPECT_EQ(wizard_->CurrentId(), 2);
    EXPECT_EQ(Creations().back(),
              "[Halvo Dravok] [Halvo Dravok\\Preferences\\General] [X-Rite i1iSis XL] 2");
}

// Entering reads the set once and its values flow on from there: the ink set decides the colour
// space, the instrument number the family, the model id the chart preset. The second entry repeats
// this with a different answer from the library.
TEST_F(InstrumentsTest, ProofingServerTakesItsSetupFromTheCalibrationSet)
{
    ProofingServer(OgIsis());
    OrlettControl("xlformat=1\n");
    CMatchSession &session = CMatchSession::Instance();
    PrintpatchesPage *page = Enter();

    EXPECT_EQ(session.GetColorSpace(), 9);
    EXPECT_TRUE(session.GetAutoAdvance()); // the extra-ink mode
    EXPECT_TRUE(session.GetNColorSetup());
    EXPECT_EQ(page->GetCalibSetModelId(), 1912);
    EXPECT_TRUE(page->IsCalibSetModel1912());
    EXPECT_TRUE(page->IsCalibSetKind19());
    // The set does not say whether the iSis is the XL: the library's
    // default record does.
    EXPECT_EQ(Preference("InstrumentForZP"), "X-Rite i1iSis XL");
    EXPECT_EQ(page->GetInstrumentChoice()->GetStringSelection(), "X-Rite i1iSis XL");
    EXPECT_EQ(session.GetInstrument(), 5);
    const std::vector<std::string> chart = tilwerk::CallLog();
    EXPECT_TRUE(Contains(chart, "SetPreset(1912)"));
    EXPECT_FALSE(page->GetWarmUpSpin()->IsEnabled());

    const std::string opened = "Open(" + std::string(
        (session.GetCalibrationSetFolder() + "/" + session.GetZPCalibrationSet()).utf8_str()) + ") = 1";
    // The whole log is compared, so the order of the reads is fixed, the set is opened once and
    // Release comes last. A getter added to the page, or moved there, needs the same change here.
    const std::vector<std::string> expected = {
        opened, "GetPrinterModel", "GetInkSet", "GetValuePairB", "GetValuePairA", "GetValuePairC",
        "GetInstrument", "GetValueTriple", "GetPathText", "GetOptimizeFlag", "GetDeviceKind",
        "GetDeviceMode", "GetApertureSize", "GetMeasuringType", "GetRepeatPatchMeasureCount",
        "GetZebraRulerMode", "GetLowResolution", "GetIlluminationCondition", "GetXLFormat",
        "GetPositioning", "Release"};
    EXPECT_EQ(lantic::CallLog(), expected);
    // Default record from the iSis family, then the set's values handed over.
    const std::vector<std::string> creations = Creations();
    EXPECT_TRUE(Contains(creations, "[Halvo Norvane] [Halvo Norvane/Preferences/General] [X-Rite i1iSis] 2"));
    EXPECT_TRUE(Contains(creations, "[Halvo Norvane] [Halvo Norvane/Preferences/General] [X-Rite i1iSis XL] 2"));

    // Without the XL field the default record names the iSis.
    OrlettControl("");
    Enter();
    EXPECT_EQ(Preference("InstrumentForZP"), "X-Rite i1iSis");
    EXPECT_EQ(page->GetInstrumentChoice()->GetStringSelection(), "X-Rite i1iSis");
    guitest::SaveScreenshot(wizard_, "printpatches_proofing_server");
}

// Instrument 45 is the built-in one, but the session does not announce it. The name from the set
// and the selected entry therefore part ways: the page keeps the name while the list falls back to
// its first entry.
TEST_F(InstrumentsTest, BuiltInInstrumentOfTheSetIsRememberedButNotOffered)
{
    lantic::CalibrationSetValues values;
    values.instrument = 45;
    values.inkSet = "CMYK";
    ProofingServer(values);
    // A start value other than 0 makes the 0 expected below prove that the set's "CMYK" was
    // applied.
    CMatchSession::Instance().SetColorSpace(8);
    tilwerk::SetInterfaceMissing(true);
    PrintpatchesPage *page = Enter();
    EXPECT_EQ(page->GetInstrumentName(), "Epson Spectro Proofer");
    EXPECT_EQ(page->GetInstrumentChoice()->GetSelection(), 0);
    EXPECT_EQ(CMatchSession::Instance().GetInstrument(), 0); // "KVT TR-110", the first entry
    // Follows the selection, not the remembered name.
    EXPECT_FALSE(page->IsBuiltInInstrument());
    EXPECT_EQ(CMatchSession::Instance().GetColorSpace(), 0);
    // No device settings for a built-in instrument.
    for (const std::string &line : OrlettLog())
        EXPECT_EQ(line.find("SetData"), std::string::npos) << line;
}

// Both failures must end alike: no model id, the colour space untouched, the TR-220 prepared and
// no preset. They differ in how far the page gets with the set.
TEST_F(InstrumentsTest, UnreadableCalibrationSetFallsBackToTheTr220)
{
    CMatchSession &session = CMatchSession::Instance();
    struct Case
    {
        const char *name;
        bool missing;
    };
    for (const Case c : {Case{"component missing", true}, Case{"set missing", false}}) {
        SCOPED_TRACE(c.name);
        lantic::ResetAll();
        lantic::SetInterfaceMissing(c.missing);
        session.SetPrinterKind(3);
        session.SetZPCalibrationSet(wxString::FromUTF8((root_ / "no such set.xml").string()));
        session.SetColorSpace(8);
        // Removing the log makes Creations().front() the first request of this case.
        fs::remove(root_ / "sim/.libraries/Orlett.log");
        tilwerk::ClearCallLog();
        PrintpatchesPage *page = Enter();
        EXPECT_EQ(page->GetCalibSetModelId(), -1);
        EXPECT_FALSE(page->IsCalibSetModel1912());
        EXPECT_FALSE(page->IsCalibSetKind19());
        EXPECT_EQ(session.GetColorSpace(), 8);
        EXPECT_EQ(page->GetInstrumentName(), "KVT TR-220");
        EXPECT_EQ(Creations().front(),
                  "[Halvo Norvane] [Halvo Norvane/Preferences/General] [KVT TR-220] 1");
        for (const std::string &line : tilwerk::CallLog())
            EXPECT_EQ(line.rfind("SetPreset", 0), std::string::npos);
        if (!c.missing) {
            // A failed Open is still followed by Release, with no getter in between. The slash in
            // front of the path follows the folder name, which is empty here.
            EXPECT_EQ(lantic::CallLog(),
                      (std::vector<std::string>{
                          "Open(/" + (root_ / "no such set.xml").string() + ") = 0", "Release"}));
        }
    }
}

// Ink set names contain one another, so the cases guard the matching: "CMYK RGB" must give 7, not
// the 0 of "CMYK" or the 8 of "RGB".
TEST_F(InstrumentsTest, InkSetDecidesTheColourSpace)
{
    tilwerk::SetInterfaceMissing(true);
    struct Case
    {
        const char *inkSet;
        int colorSpace;
        bool mode;
        bool setup;
    };
    // 10 (Gray) with both flags set stands for "unchanged".
    const Case cases[] = {
        {"CMYK OG OV", 9, true, true}, {"CMYK RGB", 7, true, false}, {"CMYKOV", 11, true, false},
        {"CMYK OB", 12, true, false},  {"CMYK O", 13, true, false},  {"CMYK", 0, false, false},
        {"RGB", 8, false, false},      {"Gray", 10, true, true},     {"", 10, true, true},
    };
    CMatchSession &session = CMatchSession::Instance();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.inkSet);
        lantic::CalibrationSetValues values;
        values.inkSet = c.inkSet;
        values.inkSetCode = 1;
        ProofingServer(values);
        session.SetColorSpace(10);
        // Read back below through GetAutoAdvance. Starting from true shows that "CMYK" and "RGB"
        // clear both flags, while "CMYK RGB" clears the setup flag and ends with the mode on.
        session.SetNColorMode(true);
        session.SetNColorSetup(true);
        Enter();
        EXPECT_EQ(session.GetColorSpace(), c.colorSpace);
        EXPECT_EQ(session.GetAutoAdvance(), c.mode);
        EXPECT_EQ(session.GetNColorSetup(), c.setup);
    }
}

TEST_F(InstrumentsTest, WithoutTheDeviceSettingsLibraryDefaultRecordsAreStored)
{
    // Unload comes first so that the next use has to load from the new path, where this test puts
    // no library.
    commonui::COrlettLibrary::Instance().Unload();
    commonui::COrlettLibrary::Instance().SetLibraryPath(
        wxString::FromUTF8((root_ / "libOrlett.so").string()));
    ProofingServer(OgIsis());
    CMatchSession &session = CMatchSession::Instance();
    // Options from an earlier visit, which the entry has to replace with a default record rather
    // than leave in place.
    norvane::MeasureSettings earlier;
    earlier.aperture = 2;
    earlier.repeatCount = 5;
    earlier.isisXlFormat = 1;
    session.SetInstrumentOptions(earlier);
    PrintpatchesPage *page = Enter();
    const norvane::MeasureSettings stored = session.GetInstrumentOptions();
    const norvane::MeasureSettings defaults;
    EXPECT_EQ(stored.aperture, defaults.aperture);
    EXPECT_EQ(stored.repeatCount, defaults.repeatCount);
    EXPECT_EQ(stored.isisXlFormat, defaults.isisXlFormat);
    EXPECT_EQ(stored.measurementCondition, defaults.measurementCondition);
    // The default record names the iSis.
    EXPECT_EQ(page->GetInstrumentName(), "X-Rite i1iSis");
    // An empty log shows that the library was not reached; the next check shows that the user is
    // not told either.
    EXPECT_TRUE(OrlettLog().empty());
    EXPECT_TRUE(messages_.empty());
}

} // namespace
} // namespace pptest
