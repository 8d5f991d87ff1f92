// The extra-colorant expert settings dialog: blocks per colour space, the
// slider-field coupling and its filters, "Factory Defaults" and what OK and
// Cancel leave in the session.
#include <clocale>
#include <cstdlib>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/slider.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "norvane/settings/ncolorexpertdialog.h"
#include "tests/norvane/settings/settingstest.h"
#include "tests/support/decimal_comma_locale.h"

namespace
{

using norvane::CMatchSession;
using norvane::CNColorExpertDialog;
using Block = CNColorExpertDialog::Block;
using Value = CNColorExpertDialog::Value;

// One extra colorant's values in the session.
struct Ink
{
    int limit;
    int purity;
    float gamma;
    // The gammas are compared exactly, with no tolerance. An expected value therefore has to be
    // the very float the dialog stores, such as 0.07f after its slider went to 7.
    bool operator==(const Ink &o) const
    {
        return limit == o.limit && purity == o.purity && gamma == o.gamma;
    }
};

// Lets a failed comparison of whole arrays print each ink's three values, as GoogleTest uses this
// operator for the elements.
std::ostream &operator<<(std::ostream &out, const Ink &ink)
{
    return out << "{" << ink.limit << ", " << ink.purity << ", " << ink.gamma << "}";
}

// Index i holds extra ink i + 1, which is also the block whose enum value is i. The tests rely on
// that when they index this array and kStart with a Block.
std::array<Ink, 3> SessionInks()
{
    const CMatchSession &s = CMatchSession::Instance();
    return {Ink{s.GetExtraInk1Limit(), s.GetExtraInk1Purity(), s.GetExtraInk1Gamma()},
            Ink{s.GetExtraInk2Limit(), s.GetExtraInk2Purity(), s.GetExtraInk2Gamma()},
            Ink{s.GetExtraInk3Limit(), s.GetExtraInk3Purity(), s.GetExtraInk3Gamma()}};
}

// Has to run before an NColorDialog is built, because that constructor loads the session into the
// controls.
void SetSessionInks(const std::array<Ink, 3> &inks)
{
    CMatchSession &s = CMatchSession::Instance();
    s.SetExtraInk1Limit(inks[0].limit);
    s.SetExtraInk1Purity(inks[0].purity);
    s.SetExtraInk1Gamma(inks[0].gamma);
    s.SetExtraInk2Limit(inks[1].limit);
    s.SetExtraInk2Purity(inks[1].purity);
    s.SetExtraInk2Gamma(inks[1].gamma);
    s.SetExtraInk3Limit(inks[2].limit);
    s.SetExtraInk3Purity(inks[2].purity);
    s.SetExtraInk3Gamma(inks[2].gamma);
}

// The labels and keys the print-patches page passes for a colour space.
struct Space
{
    const char *name;
    std::vector<const char *> labels;
    // The key picks the block and the label at the same index only titles it: in kCMYKOV the label
    // Violet comes with the key Blue and is expected over the kBlue block.
    std::vector<const char *> keys;
};

const Space kCMYKO{"CMYKO", {"Orange"}, {"Red"}};
const Space kCMYKOG{"CMYKOG", {"Orange", "Green"}, {"Red", "Green"}};
const Space kCMYKOV{"CMYKOV", {"Orange", "Violet"}, {"Red", "Blue"}};
const Space kCMYKOB{"CMYKOB", {"Orange", "Blue"}, {"Red", "Blue"}};
const Space kCMYKRGB{"CMYKRGB", {"Red", "Green", "Blue"}, {"Red", "Green", "Blue"}};

struct NColorDialog
{
    // The dialog has no parent and lives inside this struct, so it is destroyed at the end of the
    // test, after RunModal has returned.
    CNColorExpertDialog dialog{nullptr, "Expert Settings", wxDefaultPosition, wxDefaultSize, 0};
    explicit NColorDialog(const Space &space)
    {
        wxArrayString labels, keys;
        for (const char *label : space.labels)
            labels.Add(label);
        for (const char *key : space.keys)
            keys.Add(key);
        // The controls have to exist before LoadFromSession, which puts the session's values into
        // them.
        dialog.CreateControls(&dialog, true, true, labels, keys);
        dialog.SetParentPage(nullptr);
        dialog.LoadFromSession();
        dialog.Centre(wxBOTH);
    }
    wxTextCtrl *Field(Block b, Value v) const { return dialog.GetField(b, v); }
    wxSlider *Slider(Block b, Value v) const { return dialog.GetSlider(b, v); }
    // Sends the button's event directly instead of clicking with the mouse, so its handlers have
    // run when this returns. The event starts at the button and, being a command event, propagates
    // up to the dialog. The id must belong to a window of the dialog.
    void Press(int id)
    {
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(dialog.FindWindow(id));
        dialog.FindWindow(id)->GetEventHandler()->ProcessEvent(event);
    }
};

// The values differ from one another within each kind, and from the 33 and the factory values used
// below. A value that lands in the wrong ink, or is not restored, therefore shows up in the
// comparison.
const std::array<Ink, 3> kStart{Ink{40, 50, 0.57f}, Ink{60, 70, 0.25f}, Ink{80, 90, 0.75f}};

struct SpaceCase
{
    Space space;
    std::vector<Block> shown;     // top to bottom
    // Runs parallel to shown: titles[i] is the title expected over shown[i], so both lists need
    // the same length.
    std::vector<const char *> titles;
    std::vector<Block> separated; // blocks with a separator under them
};

// GoogleTest finds this by the argument's type and prints the name where it would otherwise dump
// the bytes of the struct.
void PrintTo(const SpaceCase &c, std::ostream *out) { *out << c.space.name; }

// Also the fixture of a plain TEST_F below, which must not call GetParam because no parameter is
// set for it.
class NColorSpaceTest : public settingstest::DialogTest,
                        public ::testing::WithParamInterface<SpaceCase>
{
};

// Moves the ink limit of all three blocks, hidden ones included, and expects OK to store the shown
// ones only. With kCMYKOV the limits 40, 60, 80 become 33, 60, 33: the green block is hidden, so
// its 60 stays.
TEST_P(NColorSpaceTest, ShowsTheSpacesBlocksAndOkStoresOnlyThem)
{
    const SpaceCase &c = GetParam();
    SetSessionInks(kStart);
    NColorDialog d(c.space);
    const int code = RunModal(d.dialog, [&] {
        // Starts below zero so that a first title at y = 0 still passes. The comparison is strict,
        // so two titles at the same height fail as well.
        int lastY = -1;
        for (size_t i = 0; i < c.shown.size(); ++i) {
            const Block b = c.shown[i];
            EXPECT_TRUE(d.dialog.IsBlockShown(b)) << i;
            EXPECT_TRUE(d.dialog.GetBlockTitle(b)->IsShown()) << i;
            EXPECT_EQ(d.dialog.GetBlockTitle(b)->GetLabel(), c.titles[i]);
            EXPECT_TRUE(d.Slider(b, CNColorExpertDialog::kGamma)->IsShown());
            const int y = d.dialog.GetBlockTitle(b)->GetPosition().y;
            EXPECT_GT(y, lastY) << "block " << i << " out of order";
            lastY = y;
        }
        // Walks the blocks by enum value rather than by the case's list, so that hidden blocks are
        // checked too.
        for (int b = 0; b < 3; ++b) {
            const Block block = static_cast<Block>(b);
            const bool shown = std::find(c.shown.begin(), c.shown.end(), block) != c.shown.end();
            EXPECT_EQ(d.dialog.IsBlockShown(block), shown) << b;
            EXPECT_EQ(d.Field(block, CNColorExpertDialog::kInkLimit)->IsShown(), shown) << b;
            const bool separated =
                std::find(c.separated.begin(), c.separated.end(), block) != c.separated.end();
            // A block may have no separator at all, so a null pointer and a hidden line both count
            // as "not separated".
            wxStaticLine *line = d.dialog.GetSeparator(block);
            EXPECT_EQ(line != nullptr && line->IsShown(), separated) << b;
            // All three blocks hold the session's values, shown or not.
            EXPECT_EQ(d.Slider(block, CNColorExpertDialog::kInkLimit)->GetValue(), kStart[b].limit);
            EXPECT_EQ(d.Slider(block, CNColorExpertDialog::kPurity)->GetValue(), kStart[b].purity);
        }
        EXPECT_EQ(d.Field(CNColorExpertDialog::kRed, CNColorExpertDialog::kGamma)->GetValue(), "0.57");
        // As a double, 0.57 * 100 comes out just below 57, so a conversion that cuts off the
        // fraction would give 56 here.
        EXPECT_EQ(d.Slider(CNColorExpertDialog::kRed, CNColorExpertDialog::kGamma)->GetValue(), 57);
        // Every block's ink limit moves to 33.
        for (int b = 0; b < 3; ++b)
            Scroll(d.Slider(static_cast<Block>(b), CNColorExpertDialog::kInkLimit), 33);
        // The green block is hidden in several of the spaces, yet its field follows its slider.
        // When the session keeps the old limit, it is therefore OK that left the block out, not
        // the slider that failed to move.
        EXPECT_EQ(d.Field(CNColorExpertDialog::kGreen, CNColorExpertDialog::kInkLimit)->GetValue(), "33");
        guitest::Click(d.dialog.FindWindow(CNColorExpertDialog::kOkId));
    });
    // If the click had not ended the dialog, RunModal would answer kStillOpen after its wait and
    // this check would fail.
    EXPECT_EQ(code, wxID_OK);
    std::array<Ink, 3> expected = kStart;
    for (Block b : c.shown)
        expected[b].limit = 33;
    EXPECT_EQ(SessionInks(), expected);
}

// In the first five cases every shown block but the lowest has a separator under it; the reversed
// pair expects none. The space's name becomes part of the test's name, so it has to be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Spaces, NColorSpaceTest,
    ::testing::Values(
        SpaceCase{kCMYKO, {CNColorExpertDialog::kRed}, {"Orange"}, {}},
        SpaceCase{kCMYKOG, {CNColorExpertDialog::kRed, CNColorExpertDialog::kGreen}, {"Orange", "Green"},
                  {CNColorExpertDialog::kRed}},
        SpaceCase{kCMYKOV, {CNColorExpertDialog::kRed, CNColorExpertDialog::kBlue}, {"Orange", "Violet"},
                  {CNColorExpertDialog::kRed}},
        SpaceCase{kCMYKOB, {CNColorExpertDialog::kRed, CNColorExpertDialog::kBlue}, {"Orange", "Blue"},
                  {CNColorExpertDialog::kRed}},
        SpaceCase{kCMYKRGB,
                  {CNColorExpertDialog::kRed, CNColorExpertDialog::kGreen, CNColorExpertDialog::kBlue},
                  {"Red", "Green", "Blue"},
                  {CNColorExpertDialog::kRed, CNColorExpertDialog::kGreen}},
        // The blocks follow the order of the keys.
        SpaceCase{Space{"Reversed", {"Violet", "Orange"}, {"Blue", "Red"}},
                  {CNColorExpertDialog::kBlue, CNColorExpertDialog::kRed}, {"Violet", "Orange"},
                  {}}),
    [](const ::testing::TestParamInfo<SpaceCase> &info) { return std::string(info.param.space.name); });

// Guards the round trip from session to controls and back. A gamma such as 0.57f must return as
// the same float although its field shows just two decimals.
TEST_F(NColorSpaceTest, OpeningAndOkWithoutChangesKeepsEveryValue)
{
    SetSessionInks(kStart);
    NColorDialog d(kCMYKRGB);
    RunModal(d.dialog, [&] { guitest::Click(d.dialog.FindWindow(CNColorExpertDialog::kOkId)); });
    EXPECT_EQ(SessionInks(), kStart);
}

// How a text reaches the field.
enum class Input {
    TypeOver, // typed over the selected text; empty: the text deleted
    TypeAtStart, // typed with the caret at the start of the text
    Write,    // the whole text at once (as a paste does), the caret at the start
};

struct FieldCase
{
    const char *name;
    Value value;
    Input input;
    const char *typed;
    // What the filter leaves in the field, which is not necessarily what was typed.
    const char *text;
    // The slider's position afterwards. For a gamma it counts hundredths, so "0.57" stands at 57;
    // the other two values are taken as they are.
    int slider;
};

void PrintTo(const FieldCase &c, std::ostream *out) { *out << c.name; }

class NColorFieldTest : public settingstest::DialogTest,
                        public ::testing::WithParamInterface<FieldCase>
{
};

TEST_P(NColorFieldTest, FiltersTheTypingAndMovesTheSlider)
{
    const FieldCase &c = GetParam();
    SetSessionInks(kStart);
    NColorDialog d(kCMYKOG);
    RunModal(d.dialog, [&] {
        wxTextCtrl *field = d.Field(CNColorExpertDialog::kGreen, c.value);
        switch (c.input) {
        case Input::TypeOver:
            TypeOver(field, c.typed);
            break;
        case Input::TypeAtStart:
            // A failed ASSERT leaves this script only, not the test. RunModal then ends the dialog
            // itself once its wait of 3 seconds is over.
            ASSERT_TRUE(guitest::Focus(field));
            // Set after the focus, because taking the focus can itself move the caret or select
            // the text.
            field->SetInsertionPoint(0);
            guitest::Pump(20);
            guitest::Type(c.typed);
            guitest::Pump(50);
            break;
        case Input::Write: {
            // ChangeValue sends no text event, unlike SetValue. That leaves time to put the caret
            // at the start before the event is sent by hand, so the filter sees the new text
            // together with a caret at 0.
            field->ChangeValue(c.typed);
            field->SetInsertionPoint(0);
            wxCommandEvent changed(wxEVT_TEXT, field->GetId());
            changed.SetEventObject(field);
            field->GetEventHandler()->ProcessEvent(changed);
            break;
        }
        }
        // The text is polled for up to a second, and the slider is read only after that.
        EXPECT_TRUE(guitest::WaitFor([&] { return field->GetValue() == c.text; }, 1000))
            << field->GetValue();
        EXPECT_EQ(d.Slider(CNColorExpertDialog::kGreen, c.value)->GetValue(), c.slider);
        d.Press(CNColorExpertDialog::kCancelId);
    });
    EXPECT_EQ(SessionInks(), kStart);
}

// Typing 101 passes through 1 and 10; the last digit would exceed 100 and is dropped, which leaves
// 10. Written at once with the caret at the start, 250 loses its first digit instead and becomes
// 50. A gamma holds at most four characters, so 1.005 ends as 1.00. In "0,4" the comma is refused,
// and the 4 would then make 04, which is above 1, so only 0 remains. An emptied field stays empty
// while its slider goes to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, NColorFieldTest,
    ::testing::Values(
        FieldCase{"LimitAbove100LosesTheLastDigit", CNColorExpertDialog::kInkLimit, Input::TypeOver, "101", "10", 10},
        FieldCase{"LimitHundred", CNColorExpertDialog::kInkLimit, Input::TypeOver, "100", "100", 100},
        FieldCase{"PurityLettersAndSigns", CNColorExpertDialog::kPurity, Input::TypeOver, "a-4+b2", "42", 42},
        FieldCase{"LimitEmptied", CNColorExpertDialog::kInkLimit, Input::TypeOver, "", "", 0},
        FieldCase{"RejectedBeforeTheText", CNColorExpertDialog::kPurity, Input::TypeAtStart, "x", "70", 70},
        FieldCase{"WrittenRejectedAtTheStart", CNColorExpertDialog::kPurity, Input::Write, "x70", "70", 70},
        FieldCase{"WrittenTooLargeAtTheStart", CNColorExpertDialog::kInkLimit, Input::Write, "250", "50", 50},
        FieldCase{"GammaAbove1LosesTheLastDigit", CNColorExpertDialog::kGamma, Input::TypeOver, "1.01", "1.0", 100},
        FieldCase{"GammaFifthCharacter", CNColorExpertDialog::kGamma, Input::TypeOver, "1.005", "1.00", 100},
        FieldCase{"GammaTyped", CNColorExpertDialog::kGamma, Input::TypeOver, "0.57", "0.57", 57},
        FieldCase{"GammaLeadingPoint", CNColorExpertDialog::kGamma, Input::Write, ".5", ".5", 50},
        FieldCase{"GammaLetters", CNColorExpertDialog::kGamma, Input::TypeOver, "0.x3", "0.3", 30},
        FieldCase{"GammaCommaIsNoPoint", CNColorExpertDialog::kGamma, Input::TypeOver, "0,4", "0", 0},
        FieldCase{"GammaEmptied", CNColorExpertDialog::kGamma, Input::TypeOver, "", "", 0},
        FieldCase{"GammaRejectedBeforeTheText", CNColorExpertDialog::kGamma, Input::TypeAtStart, "x", "0.25", 25},
        FieldCase{"GammaWrittenRejectedAtTheStart", CNColorExpertDialog::kGamma, Input::Write, "x0.5", "0.5", 50},
        FieldCase{"GammaWrittenNotANumber", CNColorExpertDialog::kGamma, Input::Write, "nan", "", 0}),
    [](const ::testing::TestParamInfo<FieldCase> &info) { return std::string(info.param.name); });

// Covers the other direction, from slider to field. Position 0 must write "0" or "0.00" and not
// leave the field empty, although an empty field also puts the slider at 0.
TEST_F(NColorFieldTest, SliderWritesItsFieldEvenAtZero)
{
    SetSessionInks(kStart);
    NColorDialog d(kCMYKO);
    RunModal(d.dialog, [&] {
        Scroll(d.Slider(CNColorExpertDialog::kRed, CNColorExpertDialog::kPurity), 0);
        Scroll(d.Slider(CNColorExpertDialog::kRed, CNColorExpertDialog::kGamma), 0);
        EXPECT_EQ(d.Field(CNColorExpertDialog::kRed, CNColorExpertDialog::kPurity)->GetValue(), "0");
        EXPECT_EQ(d.Field(CNColorExpertDialog::kRed, CNColorExpertDialog::kGamma)->GetValue(), "0.00");
        // A single-digit position needs its zero after the point: 7 hundredths is 0.07, not 0.7.
        Scroll(d.Slider(CNColorExpertDialog::kRed, CNColorExpertDialog::kGamma), 7);
        EXPECT_EQ(d.Field(CNColorExpertDialog::kRed, CNColorExpertDialog::kGamma)->GetValue(), "0.07");
        guitest::Click(d.dialog.FindWindow(CNColorExpertDialog::kOkId));
    });
    // The limit of the first ink was not moved and stays at 40, and the other two inks have no
    // shown block in kCMYKO.
    std::array<Ink, 3> expected = kStart;
    expected[0].purity = 0;
    expected[0].gamma = 0.07f;
    EXPECT_EQ(SessionInks(), expected);
}

// Number functions that follow the locale would write "0,57" and stop reading "0.3" at the point,
// giving 0. The dialog has to show, read and store gammas with a point all the same.
TEST_F(NColorFieldTest, GammaKeepsItsPointUnderADecimalCommaLocale)
{
    SetSessionInks(kStart);
    // Declared before the dialog, so the comma applies while the dialog is built, used and
    // destroyed.
    QuillarCommaNumericScope comma;
    // Without the comma in force the rest would pass and prove nothing, so the test stops here.
    ASSERT_TRUE(comma.Active());
    ASSERT_EQ(wxString::Format("%.2f", 0.5), "0,50"); // the comma is in force
    NColorDialog d(kCMYKOG);
    RunModal(d.dialog, [&] {
        EXPECT_EQ(d.Field(CNColorExpertDialog::kRed, CNColorExpertDialog::kGamma)->GetValue(), "0.57");
        EXPECT_EQ(d.Slider(CNColorExpertDialog::kRed, CNColorExpertDialog::kGamma)->GetValue(), 57);
        TypeOver(d.Field(CNColorExpertDialog::kGreen, CNColorExpertDialog::kGamma), "0.3");
        EXPECT_EQ(d.Field(CNColorExpertDialog::kGreen, CNColorExpertDialog::kGamma)->GetValue(), "0.3");
        EXPECT_EQ(d.Slider(CNColorExpertDialog::kGreen, CNColorExpertDialog::kGamma)->GetValue(), 30);
        Scroll(d.Slider(CNColorExpertDialog::kRed, CNColorExpertDialog::kGamma), 45);
        EXPECT_EQ(d.Field(CNColorExpertDialog::kRed, CNColorExpertDialog::kGamma)->GetValue(), "0.45");
        guitest::Click(d.dialog.FindWindow(CNColorExpertDialog::kOkId));
    });
    std::array<Ink, 3> expected = kStart;
    expected[0].gamma = 0.45f;
    expected[1].gamma = 0.3f;
    EXPECT_EQ(SessionInks(), expected);
}

struct DefaultsCase
{
    const char *name;
    // The id of the button that ends the dialog, or 0 for the close box.
    int button;
    int code;
    bool stored;
};

void PrintTo(const DefaultsCase &c, std::ostream *out) { *out << c.name; }

class NColorDefaultsTest : public settingstest::DialogTest,
                           public ::testing::WithParamInterface<DefaultsCase>
{
};

// The button fills the controls of all three blocks, the hidden green one included, and the
// session changes only when OK follows. In kCMYKOV that leaves the second ink at {60, 70, 0.25}
// even after OK.
TEST_P(NColorDefaultsTest, FactoryDefaultsLiveInTheControlsUntilOk)
{
    const DefaultsCase &c = GetParam();
    SetSessionInks(kStart);
    NColorDialog d(kCMYKOV);
    const int code = RunModal(d.dialog, [&] {
        guitest::Click(d.dialog.GetFactoryDefaultsButton());
        // The blue gamma starts as 0.75, so "1.00" can only appear once the click has been
        // handled.
        EXPECT_TRUE(guitest::WaitFor([&] {
            return d.Field(CNColorExpertDialog::kBlue, CNColorExpertDialog::kGamma)->GetValue() == "1.00";
        }));
        for (int b = 0; b < 3; ++b) {
            const Block block = static_cast<Block>(b);
            EXPECT_EQ(d.Field(block, CNColorExpertDialog::kInkLimit)->GetValue(), "100");
            EXPECT_EQ(d.Field(block, CNColorExpertDialog::kPurity)->GetValue(), "100");
            EXPECT_EQ(d.Slider(block, CNColorExpertDialog::kGamma)->GetValue(), 100);
        }
        // The button stays usable although the controls already show the defaults.
        EXPECT_TRUE(d.dialog.GetFactoryDefaultsButton()->IsEnabled());
        if (c.button)
            guitest::Click(d.dialog.FindWindow(c.button));
        else
            d.dialog.Close();
    });
    EXPECT_EQ(code, c.code);
    std::array<Ink, 3> expected = kStart;
    if (c.stored) {
        expected[0] = Ink{100, 100, 1.0f};
        expected[2] = Ink{100, 100, 1.0f}; // Violet is the third colorant
    }
    EXPECT_EQ(SessionInks(), expected);
}

// Cancel answers wxID_OK just as OK does, and only the close box answers wxID_CANCEL. The code
// alone therefore does not tell whether the values were stored.
INSTANTIATE_TEST_SUITE_P(
    Cases, NColorDefaultsTest,
    ::testing::Values(DefaultsCase{"ThenOk", CNColorExpertDialog::kOkId, wxID_OK, true},
                      DefaultsCase{"ThenCancel", CNColorExpertDialog::kCancelId, wxID_OK, false},
                      DefaultsCase{"ThenCloseBox", 0, wxID_CANCEL, false}),
    [](const ::testing::TestParamInfo<DefaultsCase> &info) { return std::string(info.param.name); });

} // namespace
