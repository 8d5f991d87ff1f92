// The detailed profile information dialog: the "Measurement", "Gamut" and
// "Black" pages of the suite's own profiles and of other makers' ones,
// the page mask and the dE preference.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/notebook.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#include "common-ui/preferences.h"
#include "common-ui/profileconfig.h"
#include "norvane/profileinfo/profileinfoviewdetailed.h"
#include "tests/norvane/profileinfo/profileinfotest.h"

using namespace profileinfotest;
using norvane::CProfileInfoViewDetailed;

namespace
{

using Keywords = std::vector<std::pair<std::string, std::string>>;

// The measurement header of the issue's own profile.
Keywords OwnHeader()
{
    // MAX2LIMIT is empty while the limits for three and four inks are filled in, so a page that
    // shows 280% or 320% has read the header where the stored sums apply. The two variations lie
    // on either side of the tolerance 5.
    return {{"PRINTER_NAME", "srv/Proofer 9"},
            {"PRINTER_MANUFACTURER", "Header Maker"},
            {"PRINTER_MODEL", "Header Model"},
            {"INSTRUMENTATION", "TR-110"},
            {"INSTRUMENT_FILTER", "UV cut"},
            {"LAYOUT", "234 patches on 2 pages"},
            {"PATCH_TYPE", "Square"},
            {"CALIBRATED_PATCHES", "Yes"},
            {"MAX2LIMIT", ""},
            {"MAX3LIMIT", "280"},
            {"MAX4LIMIT", "320"},
            {"AVERAGE_VARIATION", "6.2"},
            {"MAX_VARIATION", "4.9"}};
}

// The list is taken by value, so the caller's header stays as it was. The first entry with the key
// gets the new value in its place; a key that is not there is added at the end.
Keywords With(Keywords keywords, const std::string &key, const std::string &value)
{
    for (auto &[k, v] : keywords)
        if (k == key) {
            v = value;
            return keywords;
        }
    keywords.emplace_back(key, value);
    return keywords;
}

Keywords Without(Keywords keywords, const std::string &key)
{
    std::erase_if(keywords, [&](const auto &entry) { return entry.first == key; });
    return keywords;
}

// Fixture that writes a profile with OwnCmyk, opens it with Open and reads the dialog back with
// Value and RowShown. Dialogs made by Open are remembered and destroyed in TearDown, so a test
// must not destroy them itself.
class DetailedTest : public ProfileInfoTest
{
protected:
    void TearDown() override
    {
        for (CProfileInfoViewDetailed *dialog : dialogs_)
            dialog->Destroy();
        // wxWidgets deletes a destroyed top-level window later, from the event loop, so events are
        // run before the base class takes its part down.
        guitest::Pump(20);
        // One test changes the tolerances, and the preferences object is shared, so both go back
        // to 5 for the tests that follow.
        commonui::CPreferences::Instance().SetInt(commonui::PREF_MEASUREMENT_AVG_TOLERANCE, 5);
        commonui::CPreferences::Instance().SetInt(commonui::PREF_MEASUREMENT_MAX_TOLERANCE, 5);
        ProfileInfoTest::TearDown();
    }

    // An own CMYK profile with the header and the creation settings
    // (stored sums 300/300/400 unless `settings` says otherwise).
    std::string OwnCmyk(const Keywords &header,
                        const std::map<std::string, std::string> &settings = {})
    {
        // The sums stand in the order 4, 3, 2 inks and count 255 per ink: 1020 / 255 is 400 %, 765
        // / 255 is 300 %. A setting passed by the test replaces the line with the same key.
        std::map<std::string, std::string> lines = {{"Maximum 4/3/2 Inks", "1020 765 765"}};
        for (const auto &[k, v] : settings)
            lines[k] = v;
        // The counter gives each profile its own name, own1.icc, own2.icc and so on, so a test can
        // keep several open without overwriting a file.
        const std::string path = File("own" + std::to_string(++count_) + ".icc");
        EXPECT_TRUE(WriteProfile(kOwnCmyk, path, HeaderXml(header), SettingsText(lines)));
        return path;
    }

    // Creates the dialog and its controls without running it modally, which is enough to read
    // texts and colours. The default mask 8 asks for all pages the profile can have.
    CProfileInfoViewDetailed *Open(const std::string &path, int mask = 8)
    {
        auto *dialog = new CProfileInfoViewDetailed(wxFileName(wxString::FromUTF8(path)), mask);
        dialog->CreateControls(true, true);
        dialogs_.push_back(dialog);
        return dialog;
    }

    // A page or row that cannot be found gives a text in brackets, so the comparison fails with a
    // readable message and no null pointer is used.
    static wxString Value(CProfileInfoViewDetailed *dialog, const char *page, const char *label)
    {
        wxWindow *window = Page(dialog->GetNotebook(), page);
        if (!window)
            return "(no page)";
        wxStaticText *value = ValueOf(window, label);
        return value ? value->GetLabel() : wxString("(no row)");
    }

    // IsShown gives the control's own flag and not whether it can be seen on screen, so the answer
    // holds while the dialog is closed or another page is on top. The label has to exist on the
    // Measurement page, as both pointers are used directly.
    static bool RowShown(CProfileInfoViewDetailed *dialog, const char *label)
    {
        wxWindow *page = Page(dialog->GetNotebook(), "Measurement");
        return LabelOf(page, label)->IsShown() && ValueOf(page, label)->IsShown();
    }

    std::vector<CProfileInfoViewDetailed *> dialogs_;
    int count_ = 0;
};

TEST_F(DetailedTest, OwnProfileShowsHowItWasMade)
{
    CProfileInfoViewDetailed *dialog = Open(OwnCmyk(OwnHeader()));
    EXPECT_TRUE(dialog->IsOwnProfile());
    EXPECT_EQ(PageTitles(dialog->GetNotebook()),
              (std::vector<std::string>{"General", "Measurement", "Gamut", "Black"}));
    const struct
    {
        const char *label;
        const char *value;
    } rows[] = {
        {"Printer:", "srv/Proofer 9"},
        {"Manufacturer:", "Header Maker"},
        {"Model:", "Header Model"},
        {"Instrument:", "TR-110"},
        {"Instrument Filter:", "UV cut"},
        {"Patch Layout:", "234 patches on 2 pages"},
        {"Patch Type:", "Square"},
        {"Calibrated Patches:", "Yes"},
        {"Includes Quillar Calibration:", "No"},
        {"Ink/Toner Limits(2/3/4 inks):", "300% / 300% / 400%"},
        {"Average Measured Variation:", "6.2 delta E"},
        {"Maximum Measured Variation:", "4.9 delta E"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(Value(dialog, "Measurement", row.label), row.value) << row.label;

    // 6.2 is above the average tolerance 5: red; 4.9 is within: the
    // system's text colour.
    wxWindow *page = Page(dialog->GetNotebook(), "Measurement");
    EXPECT_EQ(ValueOf(page, "Average Measured Variation:")->GetForegroundColour(), *wxRED);
    EXPECT_EQ(LabelOf(page, "Average Measured Variation:")->GetForegroundColour(), *wxRED);
    const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
    // If the theme's text colour were red, the colour checks could not tell a warning from normal
    // text.
    ASSERT_NE(text, *wxRED);
    EXPECT_EQ(ValueOf(page, "Maximum Measured Variation:")->GetForegroundColour(), text);
    EXPECT_EQ(LabelOf(page, "Maximum Measured Variation:")->GetForegroundColour(), text);
    EXPECT_TRUE(RowShown(dialog, "Average Measured Variation:"));
    EXPECT_TRUE(RowShown(dialog, "Maximum Measured Variation:"));

    ModalScript script(dialog, [&] {
        guitest::SaveScreenshot(dialog, "profileinfo_detailed_own");
        // The first picture was taken before any page change, so the loop starts at the second
        // page. Events run for a moment after the switch to let the new page be drawn.
        for (size_t i = 1; i < dialog->GetNotebook()->GetPageCount(); ++i) {
            dialog->GetNotebook()->SetSelection(i);
            guitest::Pump(100);
            guitest::SaveScreenshot(dialog, "profileinfo_detailed_own_" +
                                                dialog->GetNotebook()->GetPageText(i).utf8_string());
        }
        dialog->CloseView();
    });
    script.Run();
    EXPECT_FALSE(script.leftOpen);
}

// The header's ink limits win over the stored sums when MAX2LIMIT is set;
// stored sums are cut toward zero.
TEST_F(DetailedTest, InkLimitsFromTheHeaderOrTheStoredSums)
{
    // The shown order 2/3/4 is the reverse of the stored order. In the third case 510 / 255 is 200
    // %, 764 / 255 is 299.6 % and is cut to 299 %, and 1020 / 255 is 400 %. In the second case the
    // filled MAX2LIMIT brings all three limits from the header, 280 and 320 included.
    const struct
    {
        const char *max2;
        const char *sums; // 255 per ink
        const char *shown;
    } cases[] = {
        {"", "1020 765 765", "300% / 300% / 400%"},
        {"200", "1020 765 765", "200% / 280% / 320%"},
        {"", "1020 764 510", "200% / 299% / 400%"},
    };
    for (const auto &c : cases) {
        CProfileInfoViewDetailed *dialog = Open(
            OwnCmyk(With(OwnHeader(), "MAX2LIMIT", c.max2), {{"Maximum 4/3/2 Inks", c.sums}}));
        EXPECT_EQ(Value(dialog, "Measurement", "Ink/Toner Limits(2/3/4 inks):"), c.shown)
            << c.max2 << " " << c.sums;
    }
}

TEST_F(DetailedTest, LayoutTexts)
{
    const struct
    {
        const char *layout;
        const char *shown;
    } cases[] = {
        {"928 patches", "928 patches"},
        {"234 patches on 2 pages", "234 patches on 2 pages"},
        {"234 patches on 1 page", "234 patches on 1 page"},
        {"1485 random (ECI 2002)", "1485 random (ECI 2002)"},
        {"1617 random patches", "1617 random patches"},
        {"Custom", "Custom"},
    };
    for (const auto &c : cases) {
        CProfileInfoViewDetailed *dialog = Open(OwnCmyk(With(OwnHeader(), "LAYOUT", c.layout)));
        EXPECT_EQ(Value(dialog, "Measurement", "Patch Layout:"), c.shown) << c.layout;
    }
    // No LAYOUT at all.
    CProfileInfoViewDetailed *dialog = Open(OwnCmyk(Without(OwnHeader(), "LAYOUT")));
    EXPECT_EQ(Value(dialog, "Measurement", "Patch Layout:"), "Unspecified");
}

// A variation of 0 (or none) hides its row; the tolerances come from the
// preferences.
TEST_F(DetailedTest, VariationRowsHideAtZeroAndTurnRedAboveTheTolerance)
{
    {
        CProfileInfoViewDetailed *dialog = Open(OwnCmyk(
            Without(With(OwnHeader(), "AVERAGE_VARIATION", "0.0"), "MAX_VARIATION")));
        EXPECT_FALSE(RowShown(dialog, "Average Measured Variation:"));
        EXPECT_FALSE(RowShown(dialog, "Maximum Measured Variation:"));
    }
    {
        // Here only the maximum is 0, so one row hides while the other stays: the rows are judged
        // apart.
        CProfileInfoViewDetailed *dialog =
            Open(OwnCmyk(With(OwnHeader(), "MAX_VARIATION", "0")));
        EXPECT_TRUE(RowShown(dialog, "Average Measured Variation:"));
        EXPECT_FALSE(RowShown(dialog, "Maximum Measured Variation:"));
    }
    // Higher tolerances: 6.2 is within 7; 4.9 is above 4.
    commonui::CPreferences::Instance().SetInt(commonui::PREF_MEASUREMENT_AVG_TOLERANCE, 7);
    commonui::CPreferences::Instance().SetInt(commonui::PREF_MEASUREMENT_MAX_TOLERANCE, 4);
    // The header still says 6.2 and 4.9, which made the average red and left the maximum plain at
    // 5 and 5. The new tolerances turn this round, so each value is held against its own
    // preference. They are set before the dialog is made.
    CProfileInfoViewDetailed *dialog = Open(OwnCmyk(OwnHeader()));
    wxWindow *page = Page(dialog->GetNotebook(), "Measurement");
    EXPECT_NE(ValueOf(page, "Average Measured Variation:")->GetForegroundColour(), *wxRED);
    EXPECT_EQ(ValueOf(page, "Maximum Measured Variation:")->GetForegroundColour(), *wxRED);
}

// A Little CMS profile carrying a measurement header: everything reads
// "Unspecified" except the manufacturer its header names.
TEST_F(DetailedTest, AnotherMakersProfileShowsOnlyItsManufacturer)
{
    const std::string path = File("lcms.icc");
    ASSERT_TRUE(WriteProfile(kLcmsCmyk, path, HeaderXml(OwnHeader()), SettingsText()));
    CProfileInfoViewDetailed *dialog = Open(path);
    EXPECT_FALSE(dialog->IsOwnProfile());
    EXPECT_EQ(PageTitles(dialog->GetNotebook()),
              (std::vector<std::string>{"General", "Measurement", "Gamut", "Black"}));
    int rows = 0;
    for (const char *title : {"Measurement", "Gamut", "Black"}) {
        wxWindow *page = Page(dialog->GetNotebook(), title);
        ASSERT_NE(page, nullptr) << title;
        // Values are the texts that follow a label; labels end with ":" or
        // a space.
        for (wxWindow *child : page->GetChildren()) {
            // Other kinds of controls give null here and are passed over, as are the labels. The
            // Gamut labels end with a space, hence the second ending.
            auto *text = dynamic_cast<wxStaticText *>(child);
            if (!text || text->GetLabel().EndsWith(":") || text->GetLabel().EndsWith(" "))
                continue;
            ++rows;
            // The manufacturer's value is recognised by its control and not by its text, so the
            // same name in another row would fail.
            const wxString expected = std::string(title) == "Measurement" &&
                                              ValueOf(page, "Manufacturer:") == text
                                          ? "Header Maker"
                                          : "Unspecified";
            EXPECT_EQ(text->GetLabel(), expected) << title;
        }
    }
    // Twelve rows on Measurement, three on Gamut and eight on Black; without this count, pages
    // with no texts would pass the loop. Hidden rows count too, as the loop does not ask whether a
    // control is shown.
    EXPECT_EQ(rows, 12 + 3 + 8);
}

// Without a manufacturer in the header, an own profile falls back to the
// profile's device texts; another maker's profile does not.
TEST_F(DetailedTest, ManufacturerAndModelFallBackToTheDeviceTextsForOwnProfiles)
{
    const Keywords header = Without(Without(OwnHeader(), "PRINTER_MANUFACTURER"), "PRINTER_MODEL");
    CProfileInfoViewDetailed *own = Open(OwnCmyk(header));
    EXPECT_EQ(Value(own, "Measurement", "Manufacturer:"), own->GetInfoData().GetDeviceMfgDesc());
    EXPECT_EQ(Value(own, "Measurement", "Model:"), own->GetInfoData().GetDeviceModelDesc());
    // Names the text outright, since the two comparisons above would also pass if both sides were
    // empty.
    EXPECT_EQ(own->GetInfoData().GetDeviceMfgDesc(), "Halvo Devices");

    const std::string path = File("lcms.icc");
    ASSERT_TRUE(WriteProfile(kLcmsCmyk, path, HeaderXml(header), ""));
    CProfileInfoViewDetailed *other = Open(path);
    // This profile does have a device text, so the Unspecified below comes from its being another
    // maker's and not from a lack of data.
    EXPECT_FALSE(other->GetInfoData().GetDeviceMfgDesc().empty());
    EXPECT_EQ(Value(other, "Measurement", "Manufacturer:"), "Unspecified");
    EXPECT_EQ(Value(other, "Measurement", "Model:"), "Unspecified");
}

// The default mask asks for all pages, but an RGB profile has no black ink to describe, so Black
// is left out and the ink limit row is hidden, while the printer row stays.
TEST_F(DetailedTest, OwnRgbProfileHasNoBlackPageAndNoInkLimitRow)
{
    const std::string path = File("rgb.icc");
    ASSERT_TRUE(WriteOwnRgb(path, "Own RGB", HeaderXml(OwnHeader())));
    CProfileInfoViewDetailed *dialog = Open(path);
    EXPECT_TRUE(dialog->IsOwnProfile());
    EXPECT_EQ(PageTitles(dialog->GetNotebook()),
              (std::vector<std::string>{"General", "Measurement", "Gamut"}));
    EXPECT_FALSE(RowShown(dialog, "Ink/Toner Limits(2/3/4 inks):"));
    EXPECT_TRUE(RowShown(dialog, "Printer:"));
    EXPECT_EQ(Value(dialog, "Measurement", "Printer:"), "srv/Proofer 9");

    // Another maker's RGB profile has no Black page either.
    CProfileInfoViewDetailed *other = Open(kSystemRgb, 4);
    // The mask 4 asks for Black alone, which an RGB profile does not get, so only General is left.
    EXPECT_EQ(PageTitles(other->GetNotebook()), (std::vector<std::string>{"General"}));
}

// The labels do not follow the stored names. Black Start shows 100 % less the stored Black
// Generation, the Black Generation row comes from Black Gamma, the shadow row from Black Phi and
// the width from Black Beta. Halves go down: 0.625 gives 62.5 and shows 62 %, while 2.996 gives
// 299.6 and shows 300 %. The total of 765 counts 255 per ink, so it shows 300 %.
TEST_F(DetailedTest, BlackPageRoundsHalvesDown)
{
    CProfileInfoViewDetailed *dialog = Open(OwnCmyk(
        OwnHeader(), {{"Black Ink Limit", "2.995"},
                      {"Black Generation", "0.22"},
                      {"Black Gamma", "1.44"},
                      {"Black Phi", "2.996"},
                      {"Black Beta", "0.125"},
                      {"Gamut Factor", "0.3"},
                      {"Dark Black Method", "1"},
                      {"Dark Black Factor", "0.625"},
                      {"Total Ink Limit", "765"}}));
    const struct
    {
        const char *label;
        const char *value;
    } rows[] = {
        {"Maximum total Ink:", "300%"},
        {"Maximum Black Ink:", "299%"},          // 299.5
        {"Black Start:", "78%"},                 // 100 - 22
        {"Black Generation:", "78%"},            // gamma 1.44
        {"Increase black in shadows:", "300%"},  // 299.6
        {"Maximum CMYK density ratio:", "62%"},  // 62.5
        {"Black Width:", "12%"},                 // 12.5
        {"Black amount to extend gamut:", "30%"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(Value(dialog, "Black", row.label), row.value) << row.label;
}

TEST_F(DetailedTest, GamutPageNamesTheStoredMethods)
{
    // The same number means something else for each intent: 2 is CIECAM saturation for saturation
    // but has no name for perceptual, which shows Unspecified. So does 0 for colorimetric, though
    // it names a method in the other two.
    const struct
    {
        const char *colorimetric, *saturation, *perceptual;
        const char *colorimetricText, *saturationText, *perceptualText;
    } cases[] = {
        {"3", "1", "0", "Closest delta E\n(closest numerical match)",
         "Enhance Gamut Blending\n(smoother transitions)", "Perceptual\n(ICC standard)"},
        {"5", "0", "1", "Constant Hue\n(sometimes more visually pleasing)",
         "Use Presentation Method\nfrom KVT Rurirezu 1.5", "KVT Photographic\n(Match Halvo workflows)"},
        {"4", "2", "3", "Closest dE Enhanced Shadows\n(for restricted gamuts)", "CIECAM saturation",
         "CIECAM presentation"},
        {"0", "2", "2", "Unspecified", "CIECAM saturation", "Unspecified"},
    };
    const char *colorimetric = "Colorimetric Mapping:\n(applies to colorimetric \nrendering intent only) ";
    const char *saturation = "Saturation Blending:\n(applies to saturation \nrendering intent only) ";
    const char *perceptual = "Perceptual Mapping:\n(applies to perceptual \nrendering intent only) ";
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.colorimetric) + c.saturation + c.perceptual);
        CProfileInfoViewDetailed *dialog =
            Open(OwnCmyk(OwnHeader(), {{"Colorimetric Gamut Mapping", c.colorimetric},
                                       {"Saturation Method", c.saturation},
                                       {"Perceptual Method", c.perceptual}}));
        EXPECT_EQ(Value(dialog, "Gamut", colorimetric), c.colorimetricText);
        EXPECT_EQ(Value(dialog, "Gamut", saturation), c.saturationText);
        EXPECT_EQ(Value(dialog, "Gamut", perceptual), c.perceptualText);
        wxWindow *page = Page(dialog->GetNotebook(), "Gamut");
        EXPECT_EQ(ValueOf(page, saturation)->GetToolTipText(), c.saturationText);
    }
}

TEST_F(DetailedTest, PageMaskChoosesThePages)
{
    const std::string path = OwnCmyk(OwnHeader());
    // 1, 2 and 4 each ask for one page and can be added, so 3 gives Measurement and Gamut. 8
    // stands for all three, and General is there even with 0.
    const struct
    {
        int mask;
        std::vector<std::string> pages;
    } cases[] = {
        {1, {"General", "Measurement"}},
        {2, {"General", "Gamut"}},
        {4, {"General", "Black"}},
        {8, {"General", "Measurement", "Gamut", "Black"}},
        {3, {"General", "Measurement", "Gamut"}},
        {0, {"General"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PageTitles(Open(path, c.mask)->GetNotebook()), c.pages) << c.mask;
}

TEST_F(DetailedTest, DeltaEMethodFromThePreferences)
{
    // Read before the loop stores a value, as later the entry is no longer absent.
    EXPECT_EQ(CProfileInfoViewDetailed::ReadDeltaEMethod(), 0); // missing
    // The text has to match in case and spacing: dE2000 and de 2000 are not recognised and give 0,
    // the same code as dE ab.
    const struct
    {
        const char *text;
        int code;
    } cases[] = {
        {"dE 2000", 1}, {"dE 94", 2}, {"dE CMC", 3}, {"dE ab", 0},
        {"dE2000", 0},  {"de 2000", 0}, {"", 0},
    };
    for (const auto &c : cases) {
        {
            // The block ends the life of the config object before the method reads, so the method
            // has to find the stored value by itself.
            commonui::CProfileConfig config(commonui::CPreferences::kApplicationName);
            ASSERT_TRUE(config.WriteString("/Preferences/General/dE Calculation", c.text));
        }
        EXPECT_EQ(CProfileInfoViewDetailed::ReadDeltaEMethod(), c.code) << c.text;
    }
}

// A file the engine cannot open: a dialog whose pages read "Unspecified".
TEST_F(DetailedTest, AFileThatIsNoProfileReadsUnspecified)
{
    const std::string path = File("broken.icc");
    // The temporary stream is destroyed at the end of the statement, which writes and closes the
    // file before the dialog opens it.
    std::ofstream(path) << "no profile";
    CProfileInfoViewDetailed *dialog = Open(path);
    EXPECT_FALSE(dialog->IsOwnProfile());
    EXPECT_EQ(Value(dialog, "Measurement", "Printer:"), "Unspecified");
    EXPECT_EQ(Value(dialog, "Black", "Black Start:"), "Unspecified");
}

// Many dialogs opened, shown and closed (run under AddressSanitizer too).
TEST_F(DetailedTest, OpeningAndClosingManyDialogs)
{
    const std::vector<std::string> paths = {OwnCmyk(OwnHeader()), kLcmsCmyk, kSystemRgb,
                                            File("missing.icc")};
    for (int round = 0; round < 3; ++round)
        for (const std::string &path : paths) {
            // Made here and not with Open: this dialog is destroyed in the loop, and TearDown
            // would destroy a remembered one a second time.
            auto *dialog =
                new CProfileInfoViewDetailed(wxFileName(wxString::FromUTF8(path)), 8);
            dialog->CreateControls(true, true);
            ModalScript script(dialog, [&] { guitest::Click(dialog->GetCloseButton()); });
            script.Run();
            EXPECT_FALSE(script.leftOpen) << path;
            dialog->Destroy();
            // Runs the delayed deletion before the next dialog is made.
            guitest::Pump(10);
        }
}

} // namespace
