// The apply-settings page in a small wizard on the test's screen: the
// summary of the settings being edited, leaving forward into the session's
// profile-creation data set, "Maximum GCR", the settings presets (maker,
// server, generic and imported profiles) and the information button, the
// two edit dialogs' OK and Cancel, and the proofing server's optimisation
// default.
#include "norvane/pages/applysettingspage.h"

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "colour-math/app/currentprofiledata.h"
#include "colour-math/app/profiledataset.h"
#include "common-ui/messagebox.h"
#include "common-ui/staticbitmap.h"
#include "engine/api/cmm.h"
#include "engine/icc/kvttags.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/printerrecord.h"
#include "norvane/core/profilingcontroller.h"
#include "norvane/profileinfo/profileinfoviewdetailed.h"
#include "norvane/settings/editblackctrlsdlg.h"
#include "norvane/settings/editgamutmappingdlg.h"
#include "platform/Ambrel/ambrelcontrol.h"
#include "platform/Lantic/lanticcontrol.h"
#include "platform/simcontrol.h"
#include "tests/norvane/pages/pagetest.h"
#include "tests/support/guitest.h"

namespace fs = std::filesystem;
using norvane::ApplySettingsPage;
using norvane::CMatchSession;

namespace {

// The shipped presets double as templates: WritePreset opens one, changes its description and
// settings text, and saves the result elsewhere, so the shipped files stay as they are.
const fs::path kPresets = QUILLAR_PRESETS;
const fs::path kGenericCmyk = kPresets / "Generic/Halvo/Generic CMYK.icc";
const fs::path kGenericRgb = kPresets / "Generic/Halvo/Generic RGB.icc";
// Optimised.
const fs::path kInkjetDefault = kPresets / "Generic/Halvo/Inkjet Default.icc";
// Seeded on the test server as the one profile that must not appear in a CMYK list.
const fs::path kSixColour = fs::path(QUILLAR_TEST_DATA) / "norvane/profileinfo/lcms_6clr.icc";

// The longer run of dashes ends a group heading such as "----Settings"; the shorter one stands
// alone above the import entry. Both are compared exactly with what the list shows.
const wxString kDashes35 = "-----------------------------------";
const wxString kDashes33 = "---------------------------------";
const wxString kImport = "Import Settings...";

// Summary rows.
enum Row
{
    // Indexes for GetSeparationText. Tests loop from TotalInk to GamutExtension, so the values
    // must stay without gaps and those two must stay first and last.
    TotalInk = 0,
    BlackInk,
    BlackStart,
    BlackGeneration,
    ShadowBlack,
    DensityRatio,
    BlackWidth,
    GamutExtension
};

std::vector<std::uint8_t> ReadBytes(const fs::path &path)
{
    // Binary mode keeps the profile's bytes unchanged. A file that cannot be opened yields an
    // empty vector, with no error.
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

// A total ink sum in the settings text's units (1020 = 400 %).
std::string InkSum(int percent)
{
    // Multiplying before dividing keeps the integer arithmetic useful: 280 gives 285600 / 400 =
    // 714, and 320 gives 816. Dividing by 400 first would give 0 for a percent below 400.
    return std::to_string(percent * 1020 / 400);
}

// A preset made from one of the shipped presets: its description and the
// given lines of its stored settings text replaced.
void WritePreset(const fs::path &destination, const std::string &description,
                 const std::vector<std::pair<std::string, std::string>> &lines = {},
                 const fs::path &source = kGenericCmyk)
{
    // The ASSERT macros return from the enclosing function alone, so this helper must return void,
    // and a failure here does not by itself end the calling test.
    ICCProfile *profile = CMM_OpenProfileUtf8(source.c_str());
    ASSERT_NE(profile, nullptr) << source;
    std::uint8_t *raw = nullptr;
    std::uint32_t size = 0;
    ASSERT_EQ(CMM_GetTagRaw(profile, KVT_TAG_SETTINGS, &raw, &size), 0);
    // The first 8 bytes are the ICC text type's signature and reserved field, so the text starts
    // after them. The raw buffer can be freed once its content is copied.
    std::string text(reinterpret_cast<char *>(raw) + 8, size - 8);
    free(raw);
    // Terminating zeros are taken off so that replaced lines stay in front of the single zero
    // added again below.
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    for (const auto &[label, value] : lines) {
        // The leading line break ties the label to the start of a line, so the same words inside
        // another line do not match. A label on the very first line would not be found either.
        const std::size_t at = text.find("\n" + label);
        ASSERT_NE(at, std::string::npos) << label;
        const std::size_t end = text.find('\n', at + 1);
        // The replaced span starts at the label and stops before the next line break, which stays.
        // On a last line without a break, end is npos and replace cuts the length to the rest of
        // the text. With InkSum(280) the line becomes "Total Ink Limit: 714".
        text.replace(at + 1, end - at - 1, label + " " + value);
    }
    // Rebuilds the type header that was skipped above: the signature and four zero bytes, then the
    // text and its terminating zero.
    std::vector<std::uint8_t> tag = {'t', 'e', 'x', 't', 0, 0, 0, 0};
    tag.insert(tag.end(), text.begin(), text.end());
    tag.push_back(0);
    ASSERT_EQ(CMM_SetTagRaw(profile, KVT_TAG_SETTINGS, tag.data(),
                            static_cast<std::uint32_t>(tag.size())),
              0);
    // The engine takes UTF-8 texts behind a byte-order mark.
    const std::string marked = "\xEF\xBB\xBF" + description;
    const char *texts[] = {marked.c_str()};
    const char *languages[] = {"en_US"};
    ASSERT_EQ(CMM_SetDescription(profile, texts, languages, 1, "UTF8"), 0);
    fs::create_directories(destination.parent_path());
    ASSERT_EQ(CMM_SaveProfileToPath(profile, destination.c_str()), 0);
    CMM_CloseProfile(&profile);
}

// Reads the session's own data set, which the page fills when it is left forward, so a test calls
// this after LeaveForward to see what was copied.
RurirezuSettings DataSetSettings()
{
    RurirezuSettings settings{};
    CMatchSession::Instance().GetDataSet()->GetSettings(&settings);
    return settings;
}

// The settings of a data set just reset.
RurirezuSettings DefaultSettings()
{
    CProfileDataSet fresh;
    fresh.Reset();
    RurirezuSettings settings{};
    fresh.GetSettings(&settings);
    return settings;
}

// Runs the page in a real wizard, between a page before and a page after. SetUp builds a scratch
// world and resets the shared singletons. A test then writes its presets, adjusts the session and
// calls EnterPage, in that order, since the preset list is built on entry. page_ is taken from
// wizard_ and must not be used once that is destroyed.
class ApplySettingsTest : public ::testing::Test
{
protected:
    using Wizard = pagetest::ThreePageWizard<ApplySettingsPage>;

    void SetUp() override
    {
        ASSERT_TRUE(world_.Create("applysettings",
                                  {"home", "config", "tmp", "sim/.libraries", "program"}));
        root_ = world_.Root();
        program_ = root_ / "program";
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previousCwd_ = cwd;
        // The page finds its presets under a relative Manufacturers folder, as the path in the
        // information button test shows, so the working folder decides which presets exist.
        ASSERT_EQ(chdir(program_.c_str()), 0);
        // Message boxes are recorded and answered with wxOK at once; a real modal box would wait
        // for a user and stall the test.
        previousHandler_ = commonui::SetMessageBoxHandler(
            [this](const wxString &text, const wxString &caption, long style, wxWindow *parent) {
                messages_.push_back(pagetest::Message{text, caption, style, parent});
                return static_cast<int>(wxOK);
            });
        // The hooks are shared by the whole process, so a copy is kept for TearDown before the
        // exit and help actions are replaced by ones that do nothing.
        hooks_ = norvane::RurirezuWizard::AppHooks();
        norvane::RurirezuWizard::AppHooks().exitRoutine = [] {};
        norvane::RurirezuWizard::AppHooks().showHelpTopic = [](const wxString &) {};

        CMatchSession &session = CMatchSession::Instance();
        // The session outlives each test, so Reset drops what the last one left. The base state
        // that follows is colour space 0, for which CMYK presets are listed, and printer kind 0,
        // for which the maker's folder is searched.
        session.Reset();
        session.SetColorSpace(0);
        norvane::CPrinterRecord printer;
        printer.SetServerName("Server A");
        printer.SetPrinterId("prn1");
        session.SetPrinter(printer);
        session.SetPrinterKind(0);
        session.SetPrinterManufacturer("Acme");
        session.SetPrinterModel("Jet 9");
        session.SetIncludeServerCalibration(false);
        // With no measured files there is nothing to import on leaving forward; a test that wants
        // the import to matter adds its own.
        session.SetRurirezuIT8sMeasured(wxArrayString());
        norvane::CProfilingController::Instance().Clear();
        ApplySettingsPage::SetProfileInfoObserver(nullptr);
    }

    void TearDown() override
    {
        // Null when the test has destroyed its wizard itself or never entered the page. Destroy on
        // a top-level window just schedules the deletion, so events are pumped to let it finish
        // while the fixture is still alive.
        if (wizard_) {
            wizard_->Destroy();
            guitest::Pump(50);
        }
        // An observer may hold references to locals of a test body that has ended, so it is
        // dropped here.
        ApplySettingsPage::SetProfileInfoObserver(nullptr);
        norvane::RurirezuWizard::AppHooks() = hooks_;
        commonui::SetMessageBoxHandler(previousHandler_);
        // The working folder lies inside the scratch world, so the process has to leave it before
        // that world is removed.
        ASSERT_EQ(chdir(previousCwd_.c_str()), 0);
        world_.Destroy();
    }

    // The maker's folder and the generic folder of the program folder.
    fs::path MakerFolder() const { return program_ / "Manufacturers" / "Acme"; }
    fs::path GenericFolder() const { return program_ / "Manufacturers" / "Generic" / "Halvo"; }

    // The generic presets "Generic CMYK", "Generic RGB" and "Inkjet
    // Default".
    void WriteGenericPresets()
    {
        WritePreset(GenericFolder() / "Generic CMYK.icc", "Generic CMYK",
                    {{"Total Ink Limit:", InkSum(320)}});
        WritePreset(GenericFolder() / "Generic RGB.icc", "Generic RGB", {}, kGenericRgb);
        WritePreset(GenericFolder() / "Inkjet Default.icc", "Inkjet Default",
                    {{"Total Ink Limit:", InkSum(300)}}, kInkjetDefault);
    }

    // The model's preset: total ink 280 %.
    void WriteModelPreset()
    {
        // The file name makes the match, as it equals the session's printer model "Jet 9". The
        // description "Jet 9 Gloss" is what the list shows.
        WritePreset(MakerFolder() / "Jet 9.icc", "Jet 9 Gloss", {{"Total Ink Limit:", InkSum(280)}});
    }

    void WriteCambrowControl(const std::string &text)
    {
        // Scripts the simulated file selector behind the import entry. Each call replaces the
        // whole file, so one text must hold the answers for all openings in a test.
        std::ofstream(root_ / "sim/.libraries/Cambrow.conf") << text;
    }

    // Starts the wizard on the page before and moves forward onto the page.
    void EnterPage()
    {
        // Starting on the page before and pressing Next runs the page's real entry handling, which
        // builds the preset list and loads the default. A test that enters twice must destroy the
        // first wizard itself, as the pointer is simply replaced here.
        wizard_ = new Wizard({6, 5, "Summary"}, {7, 6, "Apply Settings"}, {8, 7, "Save Profile"});
        wizard_->Start();
        page_ = wizard_->page;
        guitest::Click(wizard_->GetNextButton());
        ASSERT_TRUE(guitest::WaitFor([this] { return page_->IsShownOnScreen(); }));
        guitest::Pump(50);
    }

    // Presses Next and answers whether the wizard left the page.
    bool LeaveForward()
    {
        guitest::Click(wizard_->GetNextButton());
        // The wait's result is ignored, since a refused move is a valid answer: after 3 seconds at
        // most, the wizard's current page decides between true and false.
        guitest::WaitFor([this] { return wizard_->after->IsShownOnScreen(); }, 3000);
        guitest::Pump(50);
        return wizard_->GetCurrentPage() == wizard_->after;
    }

    void BackOnto()
    {
        // Meant for the page after, once LeaveForward has succeeded. From the page itself, Back
        // would lead to the page before and the wait would fail.
        guitest::Click(wizard_->GetBackButton());
        ASSERT_TRUE(guitest::WaitFor([this] { return page_->IsShownOnScreen(); }));
        guitest::Pump(50);
    }

    wxComboBox *List() const { return page_->GetPresetList(); }

    std::vector<wxString> Entries() const
    {
        std::vector<wxString> entries;
        for (unsigned i = 0; i < List()->GetCount(); ++i)
            entries.push_back(List()->GetString(i));
        return entries;
    }

    wxString Selected() const { return List()->GetStringSelection(); }

    // Chooses an entry as the user does.
    void Choose(const wxString &text)
    {
        // The match is case sensitive and takes the first entry with that text. Of two entries
        // that read alike, the lower one can be reached through ChooseIndex instead.
        const int index = List()->FindString(text, true);
        ASSERT_NE(index, wxNOT_FOUND) << text;
        ChooseIndex(index);
    }
    void ChooseIndex(int index)
    {
        // SetSelection sends no event, so the selection event is built by hand and given to the
        // list's handler, which makes the page react as it would to a user's choice.
        List()->SetSelection(index);
        wxCommandEvent event(wxEVT_COMBOBOX, norvane::ID_APPLY_PRESET_LIST);
        event.SetEventObject(List());
        event.SetInt(index);
        event.SetString(List()->GetString(index));
        List()->GetEventHandler()->ProcessEvent(event);
        guitest::Pump(20);
    }

    wxString RowText(int row) const { return page_->GetSeparationText(row)->GetLabel(); }

    pagetest::ScratchWorld world_;
    fs::path root_;
    fs::path program_;
    std::string previousCwd_;
    std::vector<pagetest::Message> messages_;
    commonui::MessageBoxHandler previousHandler_;
    norvane::WizardAppHooks hooks_;
    // Null until EnterPage. A test that destroys the wizard itself must set this back to null, or
    // TearDown would destroy it a second time.
    Wizard *wizard_ = nullptr;
    ApplySettingsPage *page_ = nullptr;
};

// ---- Summary -------------------------------------------------------------

TEST(ApplySettingsWholePercent, NearestWithExactHalvesDown)
{
    // Exact halves go down, so 78.5 gives 78 and 0.5 gives 0, while a value just above a half goes
    // up, as 327.50001 does. The entry a hair under 78 guards against truncation, which would turn
    // a tiny arithmetic error into 77.
    const std::pair<double, int> cases[] = {{78.5, 78}, {78.6, 79}, {327.5, 327}, {327.6, 328},
                                            {77.99999999999999, 78}, {0.0, 0}, {0.5, 0},
                                            {99.49, 99}, {78.5000026, 79}, {327.50001, 328}};
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(ApplySettingsPage::WholePercent(value), expected) << value;
}

TEST_F(ApplySettingsTest, SummaryShowsWholePercentsAndStoresThemBack)
{
    EnterPage();
    CCurrentProfileData &current = CCurrentProfileData::Instance();
    // set writes straight into the shared settings and stored reads them back, so a case checks
    // both what the row shows and what RefreshSummary leaves in the settings.
    struct Case
    {
        const char *name;
        std::function<void()> set;
        int row;
        const char *shown;
        std::function<double()> stored;
        double expected;
    };
    // The setting behind the black start row is held inverted: a generation of 100 is written as 0
    // and shows 0%. The expected values are whole because the refresh replaces the setting with
    // its rounded form, so 327.5 becomes 327.0.
    const Case cases[] = {
        {"black gamma 1.44", [&] { current.SetBlackGammaPercent(CCurrentProfileData::PercentFromGamma(1.44)); },
         BlackGeneration, "78%", [&] { return current.GetBlackGammaPercent(); }, 78.0},
        {"black generation 100", [&] { current.SetInvertedBlackGeneration(0.0); }, BlackStart, "0%",
         [&] { return current.GetInvertedBlackGeneration(); }, 0.0},
        {"total ink 327.5", [&] { current.SetTotalInkLimit(327.5); }, TotalInk, "327%",
         [&] { return current.GetTotalInkLimit(); }, 327.0},
        {"total ink 327.6", [&] { current.SetTotalInkLimit(327.6); }, TotalInk, "328%",
         [&] { return current.GetTotalInkLimit(); }, 328.0},
        {"black ink 62.5", [&] { current.SetBlackInkLimit(62.5); }, BlackInk, "62%",
         [&] { return current.GetBlackInkLimit(); }, 62.0},
        {"black width 44.6", [&] { current.SetBlackBetaPercent(44.6); }, BlackWidth, "45%",
         [&] { return current.GetBlackBetaPercent(); }, 45.0},
        // Just above a half goes up (single precision would make it the half).
        {"black width 78.5000026", [&] { current.SetBlackBetaPercent(78.5000026); }, BlackWidth, "79%",
         [&] { return current.GetBlackBetaPercent(); }, 79.0},
        {"total ink 327.50001", [&] { current.SetTotalInkLimit(327.50001); }, TotalInk, "328%",
         [&] { return current.GetTotalInkLimit(); }, 328.0},
    };
    for (const Case &c : cases) {
        c.set();
        page_->RefreshSummary();
        EXPECT_EQ(RowText(c.row), c.shown) << c.name;
        EXPECT_NEAR(c.stored(), c.expected, 1e-9) << c.name;
        // Laid out, the value shows whole.
        page_->Layout();
        const wxStaticText *text = page_->GetSeparationText(c.row);
        // Compares the control's width with the width its text needs, so a value longer than the
        // one before it is not cut off.
        EXPECT_GE(text->GetSize().x, text->GetTextExtent(text->GetLabel()).x) << c.name;
    }
}

TEST_F(ApplySettingsTest, EachMethodCodeShowsItsTextAndAnUnknownCodeKeepsTheShownOne)
{
    // A loadable preset is needed because Next stays disabled while the import entry is the
    // selected one and nothing is loaded.
    WriteModelPreset();
    EnterPage();
    CCurrentProfileData &current = CCurrentProfileData::Instance();
    struct Case
    {
        // Pointers to members let one loop drive three different setters, each with the text
        // control that must follow it.
        int (CCurrentProfileData::*set)(int);
        wxStaticText *(ApplySettingsPage::*text)() const;
        int code;
        const char *shown;
    };
    const Case cases[] = {
        {&CCurrentProfileData::SetColorimetricGamutMapping, &ApplySettingsPage::GetColorimetricText, 4,
         "Closest dE Enhanced Shadows (for restricted gamuts)"},
        {&CCurrentProfileData::SetColorimetricGamutMapping, &ApplySettingsPage::GetColorimetricText, 5,
         "Constant hue (sometimes more visually pleasing)"},
        {&CCurrentProfileData::SetColorimetricGamutMapping, &ApplySettingsPage::GetColorimetricText, 3,
         "Closest dE (closest numerical match)"},
        {&CCurrentProfileData::SetSaturationMethod, &ApplySettingsPage::GetSaturationText, 0,
         "Use Presentation Method from KVT Rurirezu 1.5"},
        {&CCurrentProfileData::SetSaturationMethod, &ApplySettingsPage::GetSaturationText, 2,
         "CIECAM saturation"},
        {&CCurrentProfileData::SetSaturationMethod, &ApplySettingsPage::GetSaturationText, 1,
         "Enhance Gamut Blending (smoother transitions)"},
        {&CCurrentProfileData::SetPerceptualMethod, &ApplySettingsPage::GetPerceptualText, 0,
         "Perceptual (ICC standard)"},
        {&CCurrentProfileData::SetPerceptualMethod, &ApplySettingsPage::GetPerceptualText, 3,
         "CIECAM presentation"},
        {&CCurrentProfileData::SetPerceptualMethod, &ApplySettingsPage::GetPerceptualText, 1,
         "KVT photographic (Match Halvo workflows)"},
    };
    for (const Case &c : cases) {
        (current.*c.set)(c.code);
        page_->RefreshSummary();
        EXPECT_EQ((page_->*c.text)()->GetLabel(), c.shown) << c.code;
    }

    // Colorimetric code 3 was shown last; 7 has no text.
    current.SetColorimetricGamutMapping(7);
    page_->RefreshSummary();
    EXPECT_EQ(page_->GetColorimetricText()->GetLabel(), "Closest dE (closest numerical match)");
    ASSERT_TRUE(LeaveForward());
    // The data set gets 3, the method whose text is shown, although 7 was the last code set. An
    // unknown code must not travel on into the profile creation.
    EXPECT_EQ(DataSetSettings().colorimetricGamutMapping, 3);
}

// ---- Leaving forward -----------------------------------------------------

TEST_F(ApplySettingsTest, LeavingForwardCopiesTheEditedSettingsIntoTheDataSet)
{
    WriteModelPreset();
    EnterPage();
    CCurrentProfileData &current = CCurrentProfileData::Instance();
    struct Case
    {
        int perceptual;
        const char *perceptualText;
        int grid;
        bool includeCalibration;
    };
    // Perceptual method 1 must store 16 grid points, while methods 0 and 3 store 31. The test
    // never sets the grid itself, so it has to follow from the method.
    const Case cases[] = {{1, "KVT photographic (Match Halvo workflows)", 16, true},
                          {0, "Perceptual (ICC standard)", 31, false},
                          {3, "CIECAM presentation", 31, true}};
    bool first = true;
    for (const Case &c : cases) {
        // After the first round the wizard stands on the page after, so later rounds have to step
        // back before they edit.
        if (!first)
            BackOnto();
        first = false;
        CMatchSession::Instance().SetIncludeServerCalibration(c.includeCalibration);
        // The three methods are chosen through the page here and not through the shared settings,
        // and the data set must receive them all the same.
        page_->ShowPerceptualMapping(c.perceptual);
        page_->ShowSaturationMapping(2);
        page_->ShowColorimetricMapping(5);
        ASSERT_EQ(page_->GetPerceptualText()->GetLabel(), c.perceptualText);
        // Values off whole percents, set after the summary rounded.
        current.SetTotalInkLimit(311.25);
        current.SetBlackInkLimit(87.5);
        current.SetInvertedBlackGeneration(33.3);
        current.SetBlackGammaPercent(61.7);
        current.SetBlackPhiPercent(12.5);
        current.SetBlackBetaPercent(44.4);
        current.SetGamutFactorPercent(9.9);
        current.SetDarkBlack(1, 37.0);
        // The box can start a round in either state, so the expected value is worked out from the
        // state before the click: ticked becomes 0, clear becomes 1.
        const bool wasTicked = page_->GetOptimizeBox()->GetValue();
        guitest::Click(page_->GetOptimizeBox());
        ASSERT_TRUE(guitest::WaitFor([&] { return page_->GetOptimizeBox()->GetValue() != wasTicked; }));
        guitest::Pump(20);
        int optimized = -1;
        current.GetOptimized(optimized);
        EXPECT_EQ(optimized, wasTicked ? 0 : 1);

        ASSERT_TRUE(LeaveForward()) << c.perceptual;
        const RurirezuSettings s = DataSetSettings();
        EXPECT_NEAR(s.totalInkLimit, 311.25, 1e-9);
        EXPECT_NEAR(s.blackInkLimit, 87.5, 1e-9);
        // The data set holds other units than the shared settings. The generation is inverted, 100
        // - 33.3 = 66.7, and the phi, beta and gamut percents become fractions, so 12.5 is 0.125
        // and 9.9 is 0.099. The dark black factor stays 37.
        EXPECT_NEAR(s.blackGeneration, 66.7, 1e-9);
        EXPECT_NEAR(s.blackGamma, CCurrentProfileData::GammaFromPercent(61.7), 1e-9);
        EXPECT_NEAR(s.blackPhi, 0.125, 1e-9);
        EXPECT_NEAR(s.blackBeta, 0.444, 1e-9);
        EXPECT_NEAR(s.gamutFactor, 0.099, 1e-9);
        EXPECT_EQ(s.darkBlackMethod, 1);
        EXPECT_NEAR(s.darkBlackFactor, 37.0, 1e-9);
        EXPECT_EQ(s.optimized, optimized);
        EXPECT_EQ(s.perceptualMethod, c.perceptual);
        EXPECT_EQ(s.perceptualGridPoints, c.grid);
        EXPECT_EQ(s.saturationMethod, 2);
        EXPECT_EQ(s.colorimetricGamutMapping, 5);
        EXPECT_EQ(s.includeCalibration, c.includeCalibration ? 1 : 0);
        double cm = 0.0;
        // GetCMLimit returns 0 on success and hands the limit out through its argument. The test
        // sets no limit of its own, so it compares the copy with whatever the settings hold.
        ASSERT_EQ(current.GetCMLimit(cm), 0);
        EXPECT_NEAR(s.cmLimit, cm, 1e-9);
    }
    EXPECT_TRUE(messages_.empty());
}

TEST_F(ApplySettingsTest, AnUnreadableMeasuredFileKeepsThePageAndIsNamed)
{
    // A header value with an unescaped double quote: the engine refuses it.
    const fs::path quoted = root_ / "quoted.it8";
    {
        std::ifstream in(std::string(QUILLAR_TEST_DATA) + "/norvane/profiling/full_a.it8", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_NE(text.find("BEGIN_DATA_FORMAT"), std::string::npos);
        // The extra quote after 24 ends the value early and leaves the rest as stray text on the
        // line. Inserting in front of BEGIN_DATA_FORMAT keeps both new lines inside the header.
        text.insert(text.find("BEGIN_DATA_FORMAT"), "KEYWORD \"MEDIA_TYPE\"\nMEDIA_TYPE \"Photo 24\" roll\"\n");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the page reads it.
        std::ofstream(quoted, std::ios::binary) << text;
    }
    wxArrayString files;
    // The readable file comes first, so the single message also shows that the page got past it
    // and named the one that was refused.
    files.Add(wxString(QUILLAR_TEST_DATA) + "/norvane/profiling/full_b.it8");
    files.Add(wxString(quoted.string()));
    CMatchSession::Instance().SetRurirezuIT8sMeasured(files);
    WriteModelPreset();
    EnterPage();
    EXPECT_FALSE(LeaveForward());
    EXPECT_TRUE(page_->IsShownOnScreen());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, "quoted.it8\n\n\nThis file cannot be imported.\nReason: Bad format.\n");
    EXPECT_EQ(messages_[0].caption, "Measurement file cannot be imported");
    EXPECT_EQ(messages_[0].parent, page_);
    messages_.clear();

    // A readable file lets the page go.
    files.Clear();
    files.Add(wxString(QUILLAR_TEST_DATA) + "/norvane/profiling/full_a.it8");
    // The session changes while the page is still shown, so the page has to read the file list
    // afresh at the next press and not keep the earlier refusal.
    CMatchSession::Instance().SetRurirezuIT8sMeasured(files);
    EXPECT_TRUE(LeaveForward());
}

TEST_F(ApplySettingsTest, RgbSessionShowsOnlyTheGamutPartAndStoresNoSeparationValues)
{
    CMatchSession &session = CMatchSession::Instance();
    // Colour space 8 lists the RGB preset and hides the separation part. The calibration flag is
    // switched on because the data set must still end up with 0 for it.
    session.SetColorSpace(8);
    session.SetIncludeServerCalibration(true);
    WriteGenericPresets();
    EnterPage();
    ASSERT_EQ(Selected(), "Generic RGB");
    EXPECT_FALSE(page_->IsSeparationShown());
    EXPECT_TRUE(page_->GetPerceptualText()->IsShownOnScreen());
    for (int row = TotalInk; row <= GamutExtension; ++row)
        EXPECT_FALSE(page_->GetSeparationText(row)->IsShown()) << row;
    EXPECT_FALSE(page_->GetOptimizeBox()->IsShown());
    EXPECT_FALSE(page_->GetMaximumGcrBox()->IsShown());

    CCurrentProfileData &current = CCurrentProfileData::Instance();
    // The data set must keep its reset values for total ink, black ink and optimisation, whatever
    // the shared settings hold when the page is left.
    current.SetTotalInkLimit(333.0);
    current.SetBlackInkLimit(55.0);
    current.SetOptimized(1);
    page_->ShowPerceptualMapping(0);
    page_->ShowSaturationMapping(0);
    page_->ShowColorimetricMapping(4);
    ASSERT_TRUE(LeaveForward());
    const RurirezuSettings s = DataSetSettings();
    const RurirezuSettings defaults = DefaultSettings();
    EXPECT_EQ(s.perceptualMethod, 0);
    EXPECT_EQ(s.perceptualGridPoints, 31);
    EXPECT_EQ(s.saturationMethod, 0);
    EXPECT_EQ(s.colorimetricGamutMapping, 4);
    EXPECT_EQ(s.includeCalibration, 0);
    // Compared exactly and not within a tolerance, because the copy is expected to leave these
    // fields untouched.
    EXPECT_EQ(s.totalInkLimit, defaults.totalInkLimit);
    EXPECT_EQ(s.blackInkLimit, defaults.blackInkLimit);
    EXPECT_EQ(s.optimized, defaults.optimized);
    // Stretch ratio and perceptual chroma are copied for RGB as well, so they are compared with
    // the shared settings and not with the defaults.
    double value = 0.0;
    ASSERT_EQ(current.GetStretchRatio(value), 0);
    EXPECT_EQ(s.stretchRatio, value);
    ASSERT_EQ(current.GetPerceptualChroma(value), 0);
    EXPECT_EQ(s.perceptualChroma, value);
}

TEST_F(ApplySettingsTest, ExtraInkSessionShowsTheCmykBoxes)
{
    // No generic preset is listed for colour space 9, yet the ink rows have to appear, so their
    // visibility must not depend on a loaded preset.
    CMatchSession::Instance().SetColorSpace(9);
    EnterPage();
    EXPECT_TRUE(page_->IsSeparationShown());
    for (int row = TotalInk; row <= GamutExtension; ++row)
        EXPECT_TRUE(page_->GetSeparationText(row)->IsShownOnScreen()) << row;
    EXPECT_TRUE(page_->GetOptimizeBox()->IsShownOnScreen());
}

// ---- Maximum GCR ---------------------------------------------------------

TEST_F(ApplySettingsTest, MaximumGcrWritesItsValuesAndClearingItReloadsThePreset)
{
    WriteModelPreset();
    EnterPage();
    ASSERT_EQ(Selected(), "Jet 9 Gloss");
    ASSERT_EQ(RowText(TotalInk), "280%");
    CCurrentProfileData &current = CCurrentProfileData::Instance();
    // Both pairs fit a total that is lowered by 20 but stops at 240: 400 gives 380, while 255
    // would give 235 and is held at 240. The black dialog test further down sees 280 become 260.
    const std::pair<double, const char *> cases[] = {{400.0, "380%"}, {255.0, "240%"}};
    for (const auto &[total, shown] : cases) {
        current.SetTotalInkLimit(total);
        guitest::Click(page_->GetMaximumGcrBox());
        // The click is handled by the event loop, so the box's state is awaited first, and a short
        // pump then lets the page finish before the values are read.
        ASSERT_TRUE(guitest::WaitFor([&] { return page_->GetMaximumGcrBox()->GetValue(); }));
        guitest::Pump(20);
        EXPECT_EQ(RowText(TotalInk), shown) << total;
        EXPECT_NEAR(current.GetTotalInkLimit(), total == 400.0 ? 380.0 : 240.0, 1e-9);
        EXPECT_EQ(RowText(BlackInk), "100%");
        EXPECT_EQ(RowText(BlackStart), "0%");
        EXPECT_EQ(RowText(BlackGeneration), "99%");
        EXPECT_EQ(RowText(BlackWidth), "100%");
        EXPECT_EQ(RowText(GamutExtension), "100%");
        EXPECT_EQ(RowText(DensityRatio), "20%");
        EXPECT_NEAR(current.GetBlackInkLimit(), 100.0, 1e-9);
        EXPECT_NEAR(current.GetInvertedBlackGeneration(), 0.0, 1e-9);
        // The setting is held as a percent, so it is turned back into a gamma to compare it with
        // 1.02, which the row shows as 99%.
        EXPECT_NEAR(CCurrentProfileData::GammaFromPercent(current.GetBlackGammaPercent()), 1.02,
                    1e-9);
        EXPECT_NEAR(current.GetBlackBetaPercent(), 100.0, 1e-9);
        EXPECT_NEAR(current.GetGamutFactorPercent(), 100.0, 1e-9);
        int method = 0;
        double factor = 0.0;
        current.GetDarkBlack(method, factor);
        EXPECT_EQ(method, 1);
        EXPECT_NEAR(factor, 20.0, 1e-9);

        // Clearing the box loads the selected preset again.
        guitest::Click(page_->GetMaximumGcrBox());
        ASSERT_TRUE(guitest::WaitFor([&] { return !page_->GetMaximumGcrBox()->GetValue(); }));
        guitest::Pump(20);
        // 280 is the preset's own total, not the 400 or 255 set before the box was ticked, so
        // clearing the box reloads the preset and does not undo the last step.
        EXPECT_EQ(RowText(TotalInk), "280%");
        EXPECT_NEAR(current.GetTotalInkLimit(), 280.0, 1e-6);
    }
}

// ---- Presets -------------------------------------------------------------

TEST_F(ApplySettingsTest, CmykPrinterListsItsModelPresetThenTheGenericGroup)
{
    WriteModelPreset();
    WritePreset(MakerFolder() / "Jet 8.icc", "Jet 8 Matte");   // another model
    WritePreset(MakerFolder() / "jet 9.icc", "Jet 9 Lower");   // the model in other letters
    WriteGenericPresets();
    // None of these three may be listed: a name with a leading dot, a file in a subfolder and a
    // file that does not open as a profile.
    WritePreset(GenericFolder() / ".Hidden.icc", "Hidden");
    WritePreset(GenericFolder() / "Sub" / "Nested.icc", "Nested");
    std::ofstream(GenericFolder() / "Broken.icc") << "not a profile";
    EnterPage();
    // "Generic RGB" is missing although it was written, because the session's colour space is
    // CMYK. "Jet 9 Lower" is missing because the file name has to match the model letter for
    // letter.
    const std::vector<wxString> expected = {"----Settings for Jet 9" + kDashes35,
                                            "Jet 9 Gloss",
                                            "----Settings" + kDashes35,
                                            "Generic CMYK",
                                            "Inkjet Default",
                                            kDashes33,
                                            kImport};
    EXPECT_EQ(Entries(), expected);
    EXPECT_EQ(Selected(), "Jet 9 Gloss");
    EXPECT_EQ(RowText(TotalInk), "280%");
    EXPECT_NEAR(CCurrentProfileData::Instance().GetTotalInkLimit(), 280.0, 1e-6);
    EXPECT_TRUE(page_->GetInfoButton()->IsEnabled());
    EXPECT_TRUE(wizard_->GetNextButton()->IsEnabled());

    // A generic preset chosen is loaded.
    Choose("Inkjet Default");
    // This preset was written with InkSum(300), so 300% shows that it was loaded and not just
    // selected. The ticked box comes from the optimised template it was made from.
    EXPECT_EQ(RowText(TotalInk), "300%");
    EXPECT_TRUE(page_->GetOptimizeBox()->GetValue());
    EXPECT_EQ(page_->GetLastSelection(), "Inkjet Default");
}

TEST_F(ApplySettingsTest, GenericGroupFollowsTheColourSpace)
{
    WriteGenericPresets();
    struct Case
    {
        int colorSpace;
        int kind;
        std::vector<wxString> entries;
        const char *selected;
    };
    // Printer kind 3 selects "Inkjet Default" even though "Generic CMYK" stands above it. Colour
    // space 9 matches no generic preset, and then the group's heading is left out too.
    const Case cases[] = {
        {8, 0, {"----Settings" + kDashes35, "Generic RGB", kDashes33, kImport}, "Generic RGB"},
        {9, 0, {kDashes33, kImport}, "Import Settings..."},
        {0, 3,
         {"----Settings" + kDashes35, "Generic CMYK", "Inkjet Default", kDashes33, kImport},
         "Inkjet Default"},
    };
    for (const Case &c : cases) {
        // The session has to be set before entering, because the page builds its list at that
        // moment; each round therefore gets a new wizard.
        CMatchSession::Instance().SetColorSpace(c.colorSpace);
        CMatchSession::Instance().SetPrinterKind(c.kind);
        EnterPage();
        EXPECT_EQ(Entries(), c.entries) << c.colorSpace;
        EXPECT_EQ(Selected(), c.selected) << c.colorSpace;
        wizard_->Destroy();
        wizard_ = nullptr;
        guitest::Pump(50);
    }
}

TEST_F(ApplySettingsTest, TheShippedPresetsAreListedAndCarryTheirSettings)
{
    // The recursive copy creates its target folder but not that folder's parents, so Manufacturers
    // has to exist first.
    fs::create_directories(program_ / "Manufacturers");
    fs::copy(kPresets / "Generic", program_ / "Manufacturers" / "Generic",
             fs::copy_options::recursive);
    CMatchSession &session = CMatchSession::Instance();
    session.SetPrinterKind(3);
    EnterPage();
    EXPECT_EQ(Entries(), (std::vector<wxString>{"----Settings" + kDashes35, "Generic CMYK",
                                                "Inkjet Default", kDashes33, kImport}));
    EXPECT_EQ(Selected(), "Inkjet Default");
    // These figures come from the shipped preset files themselves, so editing a preset can break
    // this test while the page's code is unchanged.
    EXPECT_EQ(RowText(TotalInk), "300%");
    EXPECT_EQ(RowText(BlackInk), "95%");
    EXPECT_TRUE(page_->GetOptimizeBox()->GetValue());
    EXPECT_EQ(page_->GetColorimetricText()->GetLabel(),
              "Closest dE Enhanced Shadows (for restricted gamuts)");
    EXPECT_EQ(page_->GetPerceptualText()->GetLabel(), "Perceptual (ICC standard)");

    Choose("Generic CMYK");
    EXPECT_EQ(RowText(TotalInk), "320%");
    EXPECT_FALSE(page_->GetOptimizeBox()->GetValue());
    EXPECT_EQ(page_->GetPerceptualText()->GetLabel(), "KVT photographic (Match Halvo workflows)");
    wizard_->Destroy();
    wizard_ = nullptr;
    guitest::Pump(50);

    session.SetPrinterKind(0);
    session.SetColorSpace(8);
    EnterPage();
    EXPECT_EQ(Entries(),
              (std::vector<wxString>{"----Settings" + kDashes35, "Generic RGB", kDashes33, kImport}));
    EXPECT_EQ(Selected(), "Generic RGB");
    EXPECT_TRUE(wizard_->GetNextButton()->IsEnabled());
}

TEST_F(ApplySettingsTest, NoPresetsFallBackToImportWithInfoAndNextDisabled)
{
    EnterPage();
    EXPECT_EQ(Entries(), (std::vector<wxString>{kDashes33, kImport}));
    EXPECT_EQ(Selected(), kImport);
    EXPECT_EQ(page_->GetLastSelection(), kImport);
    EXPECT_FALSE(page_->GetInfoButton()->IsEnabled());
    EXPECT_FALSE(wizard_->GetNextButton()->IsEnabled());
    // No selector was shown on entering.
    EXPECT_TRUE(simcontrol::ReadLog("Cambrow").empty());

    // The separator returns to the import entry and keeps both disabled.
    ChooseIndex(0);
    EXPECT_EQ(Selected(), kImport);
    EXPECT_FALSE(page_->GetInfoButton()->IsEnabled());
    EXPECT_FALSE(wizard_->GetNextButton()->IsEnabled());
}

TEST_F(ApplySettingsTest, APrinterGroupThatFailsToOpenGivesWayToTheFirstGenericPreset)
{
    fs::create_directories(MakerFolder());
    // The name matches the model but the content does not open, so the printer's heading is listed
    // with nothing under it. The default then moves on to the first generic preset, which must be
    // loaded as well as selected.
    std::ofstream(MakerFolder() / "Jet 9.icc") << "not a profile";
    WriteGenericPresets();
    EnterPage();
    const std::vector<wxString> expected = {"----Settings for Jet 9" + kDashes35,
                                            "----Settings" + kDashes35,
                                            "Generic CMYK",
                                            "Inkjet Default",
                                            kDashes33,
                                            kImport};
    EXPECT_EQ(Entries(), expected);
    EXPECT_EQ(Selected(), "Generic CMYK");
    EXPECT_EQ(RowText(TotalInk), "320%");
    EXPECT_TRUE(wizard_->GetNextButton()->IsEnabled());
}

TEST_F(ApplySettingsTest, ASeparatorReturnsToTheAcceptedEntryWithoutReloading)
{
    WriteModelPreset();
    WriteGenericPresets();
    EnterPage();
    Choose("Generic CMYK");
    ASSERT_EQ(RowText(TotalInk), "320%");
    // An edit after loading: a reload would undo it.
    CCurrentProfileData::Instance().SetTotalInkLimit(355.0);
    // Entry 0 is the printer's heading, 2 the generic heading and 5 the dashes above the import
    // entry, so each kind of separator is tried.
    for (int index : {0, 2, 5}) {
        ChooseIndex(index);
        EXPECT_EQ(Selected(), "Generic CMYK") << index;
        EXPECT_NEAR(CCurrentProfileData::Instance().GetTotalInkLimit(), 355.0, 1e-9) << index;
    }
    EXPECT_TRUE(page_->GetInfoButton()->IsEnabled());
}

TEST_F(ApplySettingsTest, AnImportedProfileIsListedOnceSelectedAndLoaded)
{
    WriteModelPreset();
    WriteGenericPresets();
    // The imported profile's description equals a listed preset's.
    const fs::path imported = root_ / "picked" / "Picked.icc";
    // The total of 260 tells the imported file from the listed "Generic CMYK" with its 320, which
    // the shared description cannot do.
    WritePreset(imported, "Generic CMYK", {{"Total Ink Limit:", InkSum(260)}});
    // The selection is written as the path, a bar and a name. Keys without a number answer both
    // openings the same way, which the two rounds below rely on.
    WriteCambrowControl("show=5100\nselection=" + imported.string() + "|Picked\n");
    EnterPage();
    // The second round imports the same file again and must end with the same list, so a repeated
    // import does not add another entry.
    for (int round = 0; round < 2; ++round) {
        Choose(kImport);
        const std::vector<wxString> expected = {"----Settings for Jet 9" + kDashes35,
                                                "Jet 9 Gloss",
                                                "Generic CMYK",
                                                "----Settings" + kDashes35,
                                                "Generic CMYK",
                                                "Inkjet Default",
                                                kDashes33,
                                                kImport};
        EXPECT_EQ(Entries(), expected) << round;
        // The imported file is the one selected and loaded.
        EXPECT_EQ(List()->GetSelection(), 2) << round;
        EXPECT_EQ(RowText(TotalInk), "260%") << round;
        EXPECT_TRUE(page_->GetInfoButton()->IsEnabled());
        EXPECT_TRUE(wizard_->GetNextButton()->IsEnabled());
    }

    // A separator goes back to the imported entry, not to the generic one.
    ChooseIndex(5 + 1);
    EXPECT_EQ(List()->GetSelection(), 2);

    // Leaving backward and returning forward forgets the import.
    guitest::Click(wizard_->GetBackButton());
    ASSERT_TRUE(guitest::WaitFor([this] { return wizard_->before->IsShownOnScreen(); }));
    guitest::Click(wizard_->GetNextButton());
    ASSERT_TRUE(guitest::WaitFor([this] { return page_->IsShownOnScreen(); }));
    guitest::Pump(50);
    // Seven entries are the eight from above without the import, and the printer's preset is the
    // default again.
    EXPECT_EQ(List()->GetCount(), 7u);
    EXPECT_EQ(Selected(), "Jet 9 Gloss");
}

TEST_F(ApplySettingsTest, ANonProfileImportOrACancelledSelectorChangesNothing)
{
    WriteModelPreset();
    const fs::path notProfile = root_ / "notes.icc";
    std::ofstream(notProfile) << "plain text";
    // Numbered keys script one opening each: the first returns the text file, and the second is
    // cancelled and so needs no selection.
    WriteCambrowControl("show.1=5100\nselection.1=" + notProfile.string() +
                        "|Notes\nshow.2=5101\n");
    EnterPage();
    ASSERT_EQ(Selected(), "Jet 9 Gloss");
    // 301 differs from the preset's 280 and serves as a mark, since a reload would overwrite it.
    CCurrentProfileData::Instance().SetTotalInkLimit(301.0);
    const std::vector<wxString> before = Entries();

    Choose(kImport);
    EXPECT_EQ(Entries(), before);
    // After a file that is no profile, the list stays on the import entry, while the entry the
    // page remembers as accepted is still the preset.
    EXPECT_EQ(Selected(), kImport);
    EXPECT_EQ(page_->GetLastSelection(), "Jet 9 Gloss");
    EXPECT_NEAR(CCurrentProfileData::Instance().GetTotalInkLimit(), 301.0, 1e-9);

    Choose(kImport);
    EXPECT_EQ(Entries(), before);
    // Cancelling differs from a failed import in that the selection itself returns to the accepted
    // entry. By now the row shows 301% and not 280%, so the summary follows the settings without
    // the preset being loaded again.
    EXPECT_EQ(Selected(), "Jet 9 Gloss");
    EXPECT_NEAR(CCurrentProfileData::Instance().GetTotalInkLimit(), 301.0, 1e-9);
    EXPECT_EQ(RowText(TotalInk), "301%");
    EXPECT_TRUE(messages_.empty());
}

// ---- Server printers -----------------------------------------------------

class ServerPresetsTest : public ApplySettingsTest
{
protected:
    // Seeds three profiles and points the session at their server, so it must run before
    // EnterPage. The totals 300 and 280 tell which preset was loaded. With reachable false the
    // same data sits behind a server that cannot be used.
    void SeedServer(bool reachable)
    {
        server_ = pagetest::TestPrefix();
        const fs::path gloss = root_ / "server" / "gloss.icc";
        const fs::path matte = root_ / "server" / "matte.icc";
        WritePreset(gloss, "Server Gloss", {{"Total Ink Limit:", InkSum(300)}});
        WritePreset(matte, "Server Matte", {{"Total Ink Limit:", InkSum(280)}});
        ambrel::ServerState state;
        state.users = {"Halvo Merisol"};
        ambrel::SetCredential(state, "3.0.0.0");
        state.devices = {"Dev1"};
        state.prettyDevices = {"Pretty Dev1"};
        state.reachable = reachable;
        auto profile = [](const std::string &id, const fs::path &file) {
            ambrel::ServerProfile p;
            p.id = id;
            p.type = 3;
            // The description given to the server is just the id, while the file itself carries
            // "Server Gloss" or "Server Matte". The tests expect the latter in the list, so the
            // names have to come from the profile.
            p.descriptions[""] = id;
            p.fileName = id + ".icc";
            p.bytes = ReadBytes(file);
            return p;
        };
        state.profiles = {profile("p1", gloss), profile("p2", matte), profile("p6", kSixColour)};
        // The factory default is p1 and the output profile set below is p2, so a test can tell
        // which of the two decides the default.
        state.profiles[0].factoryDefault = true;
        ASSERT_TRUE(ambrel::SeedServer(server_, state));

        CMatchSession &session = CMatchSession::Instance();
        norvane::CPrinterRecord printer;
        printer.SetServerName(wxString::FromUTF8(server_));
        printer.SetPrinterId("prn1");
        session.SetPrinter(printer);
        // With kind 1 the entries under the printer's heading come from the server, where kind 0
        // in the base fixture takes them from the maker's folder.
        session.SetPrinterKind(1);
        session.SetPrinterModel("Jet 9");
        session.SetOutputProfileId(wxString::FromUTF8(server_), "p2");
    }

    std::string server_;
};

TEST_F(ServerPresetsTest, OnlyTheServersCmykProfilesAreListedWithTheOutputProfileAsDefault)
{
    SeedServer(true);
    EnterPage();
    // The default is put first, so p2 comes before p1 despite the seeded order, and the six-colour
    // p6 is left out.
    const std::vector<wxString> expected = {"----Settings for Jet 9" + kDashes35, "Server Matte",
                                            "Server Gloss", kDashes33, kImport};
    EXPECT_EQ(Entries(), expected);
    EXPECT_EQ(page_->GetDefaultPreset(), "Server Matte");
    EXPECT_EQ(Selected(), "Server Matte");
    EXPECT_EQ(RowText(TotalInk), "280%");
    // An invalid cursor means that the page has none of its own, so no busy cursor is left on it
    // after the server has been asked.
    EXPECT_FALSE(page_->GetCursor().IsOk());
    wizard_->Destroy();
    wizard_ = nullptr;
    guitest::Pump(50);

    // Without an output-profile id the factory default is the default.
    CMatchSession::Instance().SetOutputProfileId(wxString::FromUTF8(server_), wxString());
    EnterPage();
    EXPECT_EQ(Entries(), (std::vector<wxString>{"----Settings for Jet 9" + kDashes35,
                                                "Server Gloss", "Server Matte", kDashes33,
                                                kImport}));
    EXPECT_EQ(Selected(), "Server Gloss");
    EXPECT_EQ(RowText(TotalInk), "300%");
}

TEST_F(ServerPresetsTest, AnUnusableServerListsNothingAndRestoresTheCursor)
{
    SeedServer(false);
    EnterPage();
    // No generic presets were written, so the dashes and the import entry are all that remains,
    // without even a heading for the printer. The page still opens.
    EXPECT_EQ(Entries(), (std::vector<wxString>{kDashes33, kImport}));
    EXPECT_FALSE(page_->GetCursor().IsOk());
    EXPECT_FALSE(wizard_->GetNextButton()->IsEnabled());
}

// ---- Information button --------------------------------------------------

TEST_F(ApplySettingsTest, InfoButtonOpensTheDetailedDialogForTheSelectedPreset)
{
    WriteModelPreset();
    WriteGenericPresets();
    EnterPage();
    Choose("Inkjet Default");
    std::vector<std::pair<wxString, int>> shown;
    // EndModal is queued with CallAfter, so it runs from the event loop and not inside the
    // observer. Without it the dialog would stay open and hold up the test.
    ApplySettingsPage::SetProfileInfoObserver(
        [&](norvane::CProfileInfoViewDetailed &dialog, const wxString &path, int mask) {
            shown.emplace_back(path, mask);
            EXPECT_EQ(dialog.GetPageMask(), 8);
            dialog.CallAfter([&dialog] { dialog.EndModal(wxID_OK); });
        });
    guitest::Click(page_->GetInfoButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return !shown.empty(); }));
    guitest::Pump(100);
    ASSERT_EQ(shown.size(), 1u);
    // The path is relative to the program folder that SetUp made the working folder. Comparing as
    // fs::path and not as text lets a doubled separator pass.
    EXPECT_EQ(fs::path(shown[0].first.ToStdString()),
              fs::path("Manufacturers/Generic/Halvo/Inkjet Default.icc"));
    EXPECT_EQ(shown[0].second, 8);

    // On a separator nothing opens.
    List()->SetSelection(0);
    guitest::Click(page_->GetInfoButton());
    // Nothing should happen here, so there is no condition to wait for; the pump gives an unwanted
    // dialog time to show up.
    guitest::Pump(300);
    EXPECT_EQ(shown.size(), 1u);
}

// ---- Edit dialogs (their insides belong to the dialogs' own tests) ------

// Ends the next modal dialog of that class with `code` once it shows, and
// sets `seen`.
template <class Dialog> class DialogEnder : public wxTimer
{
public:
    // Must be created before the click that opens the dialog, because the modal loop holds up the
    // code behind the click until the dialog ends. The timer keeps firing inside that loop, every
    // 50 ms.
    DialogEnder(int code, bool &seen) : code_(code), seen_(seen) { Start(50); }

    void Notify() override
    {
        // Windows of other classes, such as the wizard, fail the cast. A matching dialog is passed
        // over until it is modal, since EndModal needs a running modal loop.
        for (wxWindow *window : wxTopLevelWindows)
            if (auto *dialog = dynamic_cast<Dialog *>(window))
                if (dialog->IsModal()) {
                    Stop();
                    seen_ = true;
                    dialog->EndModal(code_);
                    return;
                }
    }

private:
    int code_;
    bool &seen_;
};

TEST_F(ApplySettingsTest, BlackDialogOkRefreshesTheSummaryAndCancelLeavesItAlone)
{
    WriteModelPreset();
    EnterPage();
    CCurrentProfileData &current = CCurrentProfileData::Instance();
    wxWindow *editBlack = page_->FindWindow(norvane::ID_APPLY_EDIT_BLACK);
    ASSERT_NE(editBlack, nullptr);

    // Cancel: nothing refreshed, "Maximum GCR" stays ticked.
    guitest::Click(page_->GetMaximumGcrBox());
    ASSERT_TRUE(guitest::WaitFor([&] { return page_->GetMaximumGcrBox()->GetValue(); }));
    // Set behind the page's back, so the row still shows the 260 that "Maximum GCR" made from the
    // preset's 280. After Cancel the row must stay there, and the setting must keep 327.6
    // unrounded.
    current.SetTotalInkLimit(327.6);
    bool seen = false;
    DialogEnder<norvane::CEditBlackCtrlsDlg> cancel(wxID_CANCEL, seen);
    guitest::Click(editBlack);
    ASSERT_TRUE(guitest::WaitFor([&] { return seen; }, 10000));
    guitest::Pump(100);
    EXPECT_EQ(RowText(TotalInk), "260%");
    EXPECT_NEAR(current.GetTotalInkLimit(), 327.6, 1e-9);
    EXPECT_TRUE(page_->GetMaximumGcrBox()->GetValue());
    // Both ways of closing the dialog must leave the focus on Next.
    EXPECT_EQ(wxWindow::FindFocus(), wizard_->GetNextButton());

    // OK: the summary shows (and rounds) the settings, the box is cleared.
    seen = false;
    // The first ender still exists but stopped its timer when it fired, so it cannot answer this
    // dialog with Cancel.
    DialogEnder<norvane::CEditBlackCtrlsDlg> ok(wxID_OK, seen);
    guitest::Click(editBlack);
    ASSERT_TRUE(guitest::WaitFor([&] { return seen; }, 10000));
    guitest::Pump(100);
    EXPECT_EQ(RowText(TotalInk), "328%");
    EXPECT_NEAR(current.GetTotalInkLimit(), 328.0, 1e-9);
    EXPECT_FALSE(page_->GetMaximumGcrBox()->GetValue());
    EXPECT_EQ(wxWindow::FindFocus(), wizard_->GetNextButton());
}

TEST_F(ApplySettingsTest, GamutDialogOkRefreshesTheMethodsAndKeepsMaximumGcr)
{
    WriteModelPreset();
    EnterPage();
    CCurrentProfileData &current = CCurrentProfileData::Instance();
    wxWindow *editGamut = page_->FindWindow(norvane::ID_APPLY_EDIT_GAMUT);
    ASSERT_NE(editGamut, nullptr);
    guitest::Click(page_->GetMaximumGcrBox());
    ASSERT_TRUE(guitest::WaitFor([&] { return page_->GetMaximumGcrBox()->GetValue(); }));

    // Method 3 is set without a refresh, so the page goes on showing the older text. "CIECAM
    // presentation" may appear once OK has refreshed the page, but not after Cancel.
    current.SetPerceptualMethod(3);
    bool seen = false;
    DialogEnder<norvane::CEditGamutMappingDlg> cancel(wxID_CANCEL, seen);
    guitest::Click(editGamut);
    ASSERT_TRUE(guitest::WaitFor([&] { return seen; }, 10000));
    guitest::Pump(100);
    EXPECT_NE(page_->GetPerceptualText()->GetLabel(), "CIECAM presentation");

    seen = false;
    DialogEnder<norvane::CEditGamutMappingDlg> ok(wxID_OK, seen);
    guitest::Click(editGamut);
    ASSERT_TRUE(guitest::WaitFor([&] { return seen; }, 10000));
    guitest::Pump(100);
    EXPECT_EQ(page_->GetPerceptualText()->GetLabel(), "CIECAM presentation");
    // OK in the black dialog clears this box; OK here must leave it ticked, as the gamut methods
    // are not among the values that ticking it is checked to write.
    EXPECT_TRUE(page_->GetMaximumGcrBox()->GetValue());
}

// ---- Proofing server -----------------------------------------------------

TEST_F(ApplySettingsTest, ProofingServerOptimisationFollowsItsCalibrationSet)
{
    CMatchSession &session = CMatchSession::Instance();
    // This test writes no presets, so the tick cannot come from one and has to follow the
    // calibration set's optimize value.
    session.SetPrinterKind(3);
    const fs::path set = root_ / "zp" / "set.xml";
    lantic::ResetAll();
    lantic::CalibrationSetValues values;
    values.optimize = 1;
    const bool written = lantic::WriteCalibrationSet(set.string(), values);
    ASSERT_TRUE(written) << "the printer-information stand-in cannot write calibration sets";
    struct Case
    {
        std::string calibrationSet;
        bool ticked;
    };
    // A calibration set that does not exist counts as not optimised, and the page still opens.
    const Case cases[] = {{set.string(), true}, {(root_ / "zp" / "missing.xml").string(), false}};
    for (const Case &c : cases) {
        session.SetZPCalibrationSet(wxString::FromUTF8(c.calibrationSet));
        // Cleared in each round, so the log read below starts with the calls of this entry.
        lantic::ClearCallLog();
        EnterPage();
        EXPECT_EQ(page_->GetOptimizeBox()->GetValue(), c.ticked) << c.calibrationSet;
        int optimized = -1;
        CCurrentProfileData::Instance().GetOptimized(optimized);
        EXPECT_EQ(optimized, c.ticked ? 1 : 0);
        const std::vector<std::string> log = lantic::CallLog();
        ASSERT_FALSE(log.empty());
        // The last call has to be Release in both rounds, so the library is let go even when the
        // set is missing.
        EXPECT_EQ(log.back(), "Release");
        wizard_->Destroy();
        wizard_ = nullptr;
        guitest::Pump(50);
    }
}

} // namespace
