// The CMYK patch options dialog: chained ink-limit sliders and fields, the
// field filter and commit, "Factory Defaults", and what OK, Cancel and the
// close box leave in the session.
#include <array>
#include <utility>

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/slider.h>

#include "norvane/settings/cmykpatchoptionsdialog.h"
#include "norvane/settings/inkleveltextctrl.h"
#include "tests/norvane/settings/settingstest.h"

namespace
{

using norvane::CCMYKPatchOptionsDialog;
using norvane::CMatchSession;
using settingstest::DialogTest;

// The dialog as the print-patches page opens it.
struct CmykDialog
{
    CCMYKPatchOptionsDialog dialog{nullptr, "CMYK patch options", wxDefaultPosition, wxDefaultSize, 0};
    // CreateControls comes first, since LoadFromSession needs the sliders and fields to show its
    // values in. The session is read here, so a test has to set the limits it wants to see before
    // it builds a CmykDialog.
    CmykDialog()
    {
        dialog.CreateControls(&dialog, true, true);
        dialog.SetParentPage(nullptr);
        dialog.LoadFromSession();
        dialog.Centre(wxBOTH);
    }
    wxSlider *Slider(int inks) const { return dialog.GetLimitSlider(inks); }
    norvane::CInkLevelTextCtrl *Field(int inks) const { return dialog.GetLimitField(inks); }
    // The fields in the order two, three, four inks, such as 200/300/400.
    wxString Texts() const
    {
        return Field(2)->GetValue() + "/" + Field(3)->GetValue() + "/" + Field(4)->GetValue();
    }
    // Value and range of each slider, two inks first: 150[100-200] is a slider at 150 that runs
    // from 100 to 200. One string comparison thus checks the positions and the chained ranges
    // together.
    wxString Sliders() const
    {
        wxString out;
        for (int inks = 2; inks <= 4; ++inks)
            out += wxString::Format("%s%d[%d-%d]", inks > 2 ? " " : "", Slider(inks)->GetValue(),
                                    Slider(inks)->GetMin(), Slider(inks)->GetMax());
        return out;
    }
    // Presses a button as the program would (no focus change).
    void Press(int id)
    {
        // The event goes straight to the button's handler and has been handled when ProcessEvent
        // returns. A real click could move the focus to the button first and so commit a
        // half-typed field, which CmykOkTypingTest has to avoid.
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(dialog.FindWindow(id));
        dialog.FindWindow(id)->GetEventHandler()->ProcessEvent(event);
    }
};

// Ordered two, three, four inks, the reverse of SetInkLimitsInDataSet and SliderCase::factory,
// which start with four.
std::array<double, 3> SessionLimits()
{
    const CMatchSession &s = CMatchSession::Instance();
    return {s.GetMax2Limit(), s.GetMax3Limit(), s.GetMax4Limit()};
}

using CmykDialogTest = DialogTest;

TEST_F(CmykDialogTest, OpensAfterAResetWithFactoryLimitsBitmapAndTheTwoInkFieldSelected)
{
    CmykDialog d;
    const int code = RunModal(d.dialog, [&] {
        EXPECT_EQ(d.Texts(), "200/300/400");
        EXPECT_EQ(d.Sliders(), "200[100-200] 300[200-300] 400[300-400]");
        EXPECT_TRUE(d.dialog.GetBitmapRadio()->GetValue());
        EXPECT_FALSE(d.dialog.GetVectorRadio()->GetValue());
        // Limits and patch type are at their factory state, so there is nothing to restore.
        EXPECT_FALSE(d.dialog.GetFactoryDefaultsButton()->IsEnabled());
        EXPECT_TRUE(guitest::WaitFor([&] { return wxWindow::FindFocus() == d.Field(2); }));
        long from = -1, to = -1;
        d.Field(2)->GetSelection(&from, &to);
        // 0 to 3 covers the three characters of 200, so typing replaces the whole value.
        EXPECT_EQ(from, 0);
        EXPECT_EQ(to, 3);
        guitest::Click(d.dialog.FindWindow(CCMYKPatchOptionsDialog::kCancelId));
    });
    EXPECT_EQ(code, wxID_OK);
}

// One slider movement: inks (2 to 4) picks the slider, position is where it is scrolled to.
struct Move
{
    int inks;
    int position;
};

struct SliderCase
{
    // Becomes part of the test's name, so it has to be unique in its suite and made of letters,
    // digits or underscores.
    const char *name;
    std::array<double, 3> factory; // four, three, two inks; zeros: the reset's
    // Applied in this order, which matters because a lower slider carries the higher ones along.
    std::vector<Move> moves;
    const char *texts;
    const char *sliders;
    bool factoryDefaultsEnabled;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in messages instead of
// the raw bytes of the case.
void PrintTo(const SliderCase &c, std::ostream *out) { *out << c.name; }

class CmykSliderTest : public DialogTest, public ::testing::WithParamInterface<SliderCase>
{
};

TEST_P(CmykSliderTest, MovesTheHigherLimitsAlongAndRewritesTheFields)
{
    const SliderCase &c = GetParam();
    CMatchSession &session = CMatchSession::Instance();
    // SetInkLimitsInDataSet changes the factory values, and ReadInkLimitsFromDataSet then makes
    // them the session's current limits, so the dialog opens with the two equal. Zeros skip this
    // and leave what the reset set up.
    if (c.factory[0] != 0.0) {
        ASSERT_EQ(session.SetInkLimitsInDataSet(c.factory[0], c.factory[1], c.factory[2]), 0);
        session.ReadInkLimitsFromDataSet();
    }
    CmykDialog d;
    RunModal(d.dialog, [&] {
        for (const Move &move : c.moves)
            Scroll(d.Slider(move.inks), move.position);
        EXPECT_EQ(d.Texts(), c.texts);
        EXPECT_EQ(d.Sliders(), c.sliders);
        EXPECT_EQ(d.dialog.GetFactoryDefaultsButton()->IsEnabled(), c.factoryDefaultsEnabled);
        d.Press(CCMYKPatchOptionsDialog::kCancelId);
    });
}

// Above two inks, a range starts at the value of the slider below and ends 100 higher, and a
// slider keeps its distance from that start when the range shifts. In HigherLimitsKeepTheirPlaces
// four inks go to 330, 30 above 300; three inks at 260 take four to 290; two inks at 150 take
// three, 60 above 200, to 210 and four to 240. With a factory value of 180 the two-ink slider
// falls back to 180, though its range still ends at 200.
INSTANTIATE_TEST_SUITE_P(
    Cases, CmykSliderTest,
    ::testing::Values(
        SliderCase{"TwoInkDown", {0, 0, 0}, {{2, 150}}, "150/250/350",
                   "150[100-200] 250[150-250] 350[250-350]", true},
        SliderCase{"ThreeInkMovesOnlyFourInk", {0, 0, 0}, {{3, 280}}, "200/280/380",
                   "200[100-200] 280[200-300] 380[280-380]", true},
        SliderCase{"FourInkAlone", {0, 0, 0}, {{4, 350}}, "200/300/350",
                   "200[100-200] 300[200-300] 350[300-400]", true},
        SliderCase{"HigherLimitsKeepTheirPlaces", {0, 0, 0}, {{4, 330}, {3, 260}, {2, 150}},
                   "150/210/240", "150[100-200] 210[150-250] 240[210-310]", true},
        SliderCase{"BackToTheFactoryValues", {0, 0, 0}, {{2, 150}, {2, 200}}, "200/300/400",
                   "200[100-200] 300[200-300] 400[300-400]", false},
        SliderCase{"TwoInkNeverAboveItsFactoryValue", {360, 270, 180}, {{2, 200}}, "180/270/360",
                   "180[100-200] 270[180-280] 360[270-370]", false},
        SliderCase{"TwoInkCapKeepsTheDistances", {360, 270, 180}, {{3, 250}, {2, 195}},
                   "180/250/340", "180[100-200] 250[180-280] 340[250-350]", true}),
    [](const ::testing::TestParamInfo<SliderCase> &info) { return std::string(info.param.name); });

// What follows the typing. None leaves the text uncommitted; Tab, Enter and FocusAway each make
// the field commit.
enum class Ending { None, Tab, Enter, FocusAway };

struct TypingCase
{
    const char *name;
    int inks;
    const char *typed; // typed over the selected text; empty: the text deleted
    Ending ending;
    const char *text;  // the field afterwards
    int slider;        // the field's slider afterwards
    // Checked only when true: false asserts nothing, and Tab has a check of its own.
    bool focusStays;
};

void PrintTo(const TypingCase &c, std::ostream *out) { *out << c.name; }

class CmykTypingTest : public DialogTest, public ::testing::WithParamInterface<TypingCase>
{
};

TEST_P(CmykTypingTest, FiltersTheTypingAndCommitsToTheSlider)
{
    const TypingCase &c = GetParam();
    CmykDialog d;
    RunModal(d.dialog, [&] {
        norvane::CInkLevelTextCtrl *field = d.Field(c.inks);
        TypeOver(field, c.typed);
        switch (c.ending) {
        case Ending::None: break;
        case Ending::Tab: guitest::Key(WXK_TAB); break;
        case Ending::Enter: guitest::Key(WXK_RETURN); break;
        // The focus needs another field to go to: from two inks to three, from three to four, and
        // from four back to two.
        case Ending::FocusAway: guitest::Focus(d.Field(c.inks == 4 ? 2 : c.inks + 1)); break;
        }
        guitest::Pump(50);
        // A commit caused by a focus change may come late, so the text is polled before the slider
        // is read.
        EXPECT_TRUE(guitest::WaitFor([&] { return field->GetValue() == c.text; }, 1000))
            << field->GetValue();
        EXPECT_EQ(d.Slider(c.inks)->GetValue(), c.slider);
        if (c.ending == Ending::Tab) {
            // The focus went on to the row's slider, the next control.
            EXPECT_EQ(wxWindow::FindFocus(), d.Slider(c.inks));
        } else if (c.focusStays) {
            EXPECT_EQ(wxWindow::FindFocus(), field);
        }
        d.Press(CCMYKPatchOptionsDialog::kCancelId);
    });
}

// A commit clamps to the slider's range and takes an empty field as the minimum, here 100. The
// twenty digits exceed a signed 64-bit integer and still have to end at the maximum, 300. With
// Ending::None nothing is clamped and the slider stays put: -5 leaves the text 5, below the range,
// and 3+50 leaves 350 while the slider is still at 400.
INSTANTIATE_TEST_SUITE_P(
    Cases, CmykTypingTest,
    ::testing::Values(
        TypingCase{"BelowTheRangeThenTab", 2, "90", Ending::Tab, "100", 100, false},
        TypingCase{"AboveTheRangeThenEnter", 2, "250", Ending::Enter, "200", 200, true},
        TypingCase{"InsideTheRangeThenEnter", 3, "255", Ending::Enter, "255", 255, true},
        TypingCase{"EmptiedThenFocusLoss", 2, "", Ending::FocusAway, "100", 100, false},
        TypingCase{"TwentyDigitsGiveTheMaximum", 3, "12345678901234567890", Ending::Enter, "300",
                   300, true},
        TypingCase{"LettersAreRemoved", 2, "abc", Ending::None, "", 200, true},
        TypingCase{"MinusIsRemoved", 2, "-5", Ending::None, "5", 200, true},
        TypingCase{"PlusIsRemovedWhereTyped", 4, "3+50", Ending::None, "350", 400, true},
        TypingCase{"FilteredTextCommits", 4, "3x2y0", Ending::Enter, "320", 320, true}),
    [](const ::testing::TestParamInfo<TypingCase> &info) { return std::string(info.param.name); });

struct OkTypingCase
{
    const char *name;
    int inks;
    const char *typed;
    std::array<double, 3> stored; // two, three, four inks
};

void PrintTo(const OkTypingCase &c, std::ostream *out) { *out << c.name; }

class CmykOkTypingTest : public DialogTest, public ::testing::WithParamInterface<OkTypingCase>
{
};

TEST_P(CmykOkTypingTest, OkTakesOverATypedValueNotYetCommitted)
{
    const OkTypingCase &c = GetParam();
    CmykDialog d;
    const int code = RunModal(d.dialog, [&] {
        TypeOver(d.Field(c.inks), c.typed);
        // Still in the field, nothing committed yet.
        EXPECT_EQ(wxWindow::FindFocus(), d.Field(c.inks));
        EXPECT_EQ(d.Sliders(), "200[100-200] 300[200-300] 400[300-400]");
        // Press keeps the focus in the field, so no focus loss commits the text on the way. OK
        // itself has to take the value over, clamp it and move the higher limits along.
        d.Press(CCMYKPatchOptionsDialog::kOkId);
    });
    EXPECT_EQ(code, wxID_OK);
    EXPECT_EQ(SessionLimits(), c.stored);
}

// A typed 90 for three inks becomes 200, the lower end of its range, and four inks follow to 300,
// still 100 above. A typed 250 for two inks becomes 200, where the slider already was, so the
// higher limits stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, CmykOkTypingTest,
    ::testing::Values(OkTypingCase{"TwoInkInside", 2, "150", {150, 250, 350}},
                      OkTypingCase{"TwoInkClamped", 2, "250", {200, 300, 400}},
                      OkTypingCase{"ThreeInkBelow", 3, "90", {200, 200, 300}},
                      OkTypingCase{"FourInkInside", 4, "333", {200, 300, 333}}),
    [](const ::testing::TestParamInfo<OkTypingCase> &info) { return std::string(info.param.name); });

TEST_F(CmykDialogTest, LimitsOutsideTheChainShowWhatOkStores)
{
    // Stored limits: three inks below two inks, four inks past its range.
    CMatchSession &session = CMatchSession::Instance();
    session.SetMax2Limit(200);
    session.SetMax3Limit(150);
    session.SetMax4Limit(450);
    {
        CmykDialog d;
        const int code = RunModal(d.dialog, [&] {
            // Three inks are shown raised to 200, but the four-ink range is built from the stored
            // 150 and not from the shown 200. It therefore runs from 150 to 250, and the stored
            // 450 is cut to 250.
            EXPECT_EQ(d.Sliders(), "200[100-200] 200[200-300] 250[150-250]");
            EXPECT_EQ(d.Texts(), "200/200/250");
            // A change rewrites the fields of its slider and those above it.
            Scroll(d.Slider(4), 240);
            EXPECT_EQ(d.Texts(), "200/200/240");
            d.Press(CCMYKPatchOptionsDialog::kOkId);
        });
        EXPECT_EQ(code, wxID_OK);
        EXPECT_EQ(SessionLimits(), (std::array<double, 3>{200, 200, 240}));
    }
    {
        // Opened again and left with OK at once: what was shown is stored.
        session.SetMax3Limit(150);
        session.SetMax4Limit(450);
        CmykDialog d;
        RunModal(d.dialog, [&] {
            EXPECT_EQ(d.Texts(), "200/200/250");
            d.Press(CCMYKPatchOptionsDialog::kOkId);
        });
        EXPECT_EQ(SessionLimits(), (std::array<double, 3>{200, 200, 250}));
    }
    {
        // Factory values that do not fit either: two inks past its range,
        // three inks below two inks.
        ASSERT_EQ(session.SetInkLimitsInDataSet(400.0, 150.0, 250.0), 0);
        CmykDialog d;
        RunModal(d.dialog, [&] {
            d.Press(CCMYKPatchOptionsDialog::kFactoryDefaultsId);
            // The ranges again come from the raw values. 250 for two inks makes the three-ink
            // range 250 to 350, which raises 150 to 250; 150 for three inks makes the four-ink
            // range 150 to 250, which cuts 400 to 250. Two inks themselves are cut to 200.
            EXPECT_EQ(d.Sliders(), "200[100-200] 250[250-350] 250[150-250]");
            EXPECT_EQ(d.Texts(), "200/250/250");
            d.Press(CCMYKPatchOptionsDialog::kOkId);
        });
        EXPECT_EQ(SessionLimits(), (std::array<double, 3>{200, 250, 250}));
    }
}

struct CmykEndingCase
{
    const char *name;
    int button; // 0: the close box
    int code;
    bool stored;
};

void PrintTo(const CmykEndingCase &c, std::ostream *out) { *out << c.name; }

class CmykEndingTest : public DialogTest, public ::testing::WithParamInterface<CmykEndingCase>
{
};

TEST_P(CmykEndingTest, OnlyOkStoresAndOnlyTheCloseBoxAnswersCancel)
{
    const CmykEndingCase &c = GetParam();
    CmykDialog d;
    const int code = RunModal(d.dialog, [&] {
        Scroll(d.Slider(2), 150);
        // The first move leaves 150/250/350 and a four-ink range of 250 to 350. This one then
        // changes four inks alone, giving 150/250/300.
        Scroll(d.Slider(4), 300);
        guitest::Click(d.dialog.GetVectorRadio());
        EXPECT_TRUE(guitest::WaitFor([&] { return d.dialog.GetVectorRadio()->GetValue(); }));
        if (c.button)
            guitest::Click(d.dialog.FindWindow(c.button));
        else
            d.dialog.Close(); // what the title bar's close box does
    });
    EXPECT_EQ(code, c.code);
    const CMatchSession &session = CMatchSession::Instance();
    if (c.stored) {
        EXPECT_EQ(SessionLimits(), (std::array<double, 3>{150, 250, 300}));
        // 1 is the vector choice and 0 the bitmap one, which is what the reset leaves.
        EXPECT_EQ(session.GetPatchImageType(), 1);
    } else {
        EXPECT_EQ(SessionLimits(), (std::array<double, 3>{200, 300, 400}));
        EXPECT_EQ(session.GetPatchImageType(), 0);
    }
}

// OK and Cancel both answer wxID_OK, so a caller cannot learn from the return code whether
// anything was stored; the session has to be looked at.
INSTANTIATE_TEST_SUITE_P(
    Cases, CmykEndingTest,
    ::testing::Values(CmykEndingCase{"Ok", CCMYKPatchOptionsDialog::kOkId, wxID_OK, true},
                      CmykEndingCase{"Cancel", CCMYKPatchOptionsDialog::kCancelId, wxID_OK, false},
                      CmykEndingCase{"CloseBox", 0, wxID_CANCEL, false}),
    [](const ::testing::TestParamInfo<CmykEndingCase> &info) { return std::string(info.param.name); });

TEST_F(CmykDialogTest, FactoryDefaultsFollowsThePatchTypeAndRestoresEverything)
{
    CmykDialog d;
    wxButton *defaults = d.dialog.GetFactoryDefaultsButton();
    RunModal(d.dialog, [&] {
        // The patch type counts on its own: with the limits still at their factory values, vector
        // enables the button and going back to bitmap disables it.
        guitest::Click(d.dialog.GetVectorRadio());
        EXPECT_TRUE(guitest::WaitFor([&] { return defaults->IsEnabled(); }));
        guitest::Click(d.dialog.GetBitmapRadio());
        EXPECT_TRUE(guitest::WaitFor([&] { return !defaults->IsEnabled(); }));

        // Takes the limits to 120/220/320. With vector chosen as well, one click on Factory
        // Defaults has to restore both kinds of setting.
        Scroll(d.Slider(2), 120);
        guitest::Click(d.dialog.GetVectorRadio());
        EXPECT_TRUE(guitest::WaitFor([&] { return d.dialog.GetVectorRadio()->GetValue(); }));
        guitest::Click(defaults);
        EXPECT_TRUE(guitest::WaitFor([&] { return !defaults->IsEnabled(); }));
        EXPECT_EQ(d.Texts(), "200/300/400");
        EXPECT_EQ(d.Sliders(), "200[100-200] 300[200-300] 400[300-400]");
        EXPECT_TRUE(d.dialog.GetBitmapRadio()->GetValue());
        // Leaving with OK shows that the session receives the restored values and not the moved
        // ones.
        d.Press(CCMYKPatchOptionsDialog::kOkId);
    });
    EXPECT_EQ(SessionLimits(), (std::array<double, 3>{200, 300, 400}));
    EXPECT_EQ(CMatchSession::Instance().GetPatchImageType(), 0);
}

TEST_F(CmykDialogTest, AFractionalFactoryValueKeepsFactoryDefaultsEnabled)
{
    // Three and four inks fit the chain from 180; only two inks differs.
    ASSERT_EQ(CMatchSession::Instance().SetInkLimitsInDataSet(380.0, 280.0, 180.5), 0);
    // Makes the fractional values the current limits too, so nothing but the lost half can make
    // the dialog differ from its factory state.
    CMatchSession::Instance().ReadInkLimitsFromDataSet();
    CmykDialog d;
    RunModal(d.dialog, [&] {
        EXPECT_EQ(d.Texts(), "180/280/380");
        EXPECT_EQ(d.Sliders(), "180[100-200] 280[180-280] 380[280-380]");
        // Sliders hold whole numbers, so 180.5 is shown as 180, which differs from the factory
        // value. Scrolling to 180 cannot close that gap, and the button stays enabled.
        EXPECT_TRUE(d.dialog.GetFactoryDefaultsButton()->IsEnabled());
        Scroll(d.Slider(2), 180);
        EXPECT_TRUE(d.dialog.GetFactoryDefaultsButton()->IsEnabled());
        d.Press(CCMYKPatchOptionsDialog::kCancelId);
    });
}

} // namespace
