/*
 * Drives the black-controls dialog through its widgets and compares what it shows and saves with
 * the process-wide profile settings. Each check follows one path: known percentages are stored,
 * the dialog loads them into sliders and text fields, the test moves, types or clicks, and the
 * outcome is read from the widgets or, after OK or Cancel, from the settings. Tests that need no
 * closing button use a modeless dialog owned by the fixture, the others run a local dialog modally
 * with a scripted step. Values must be stored before the dialog loads them, because the enabled
 * state of OK is judged against the stored values.
 */
#include "norvane/settings/editblackctrlsdlg.h"

#include <string>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/slider.h>

#include "norvane/settings/cmyksettingsgraphics.h"
#include "norvane/settings/inkleveltextctrl.h"
#include "common-ui/staticbitmap.h"
#include "tests/norvane/settings/black/blacktest.h"

using blacktest::PageValues;
using norvane::CEditBlackCtrlsDlg;
using Row = CEditBlackCtrlsDlg::Row;

namespace {

// A slider moved as the user moves it: its new position, then the scroll
// event its thumb sends.
void MoveSlider(wxSlider *slider, int value, wxEventType type = wxEVT_SCROLL_THUMBTRACK)
{
    // SetValue moves the thumb without sending an event, so the dialog would not notice the move
    // without the scroll event built below.
    slider->SetValue(value);
    wxScrollEvent event(type, slider->GetId(), value, wxHORIZONTAL);
    event.SetEventObject(slider);
    // ProcessEvent runs the handlers before it returns, so callers can check the field and OK
    // straight away without waiting.
    slider->GetEventHandler()->ProcessEvent(event);
}

// The stored value of a row in page percent.
double &ValueOf(PageValues &v, int row)
{
    // Returns a reference, so the same lookup serves to write a stored value and to read an
    // expected one. The density ratio row has no case of its own and is reached through the
    // default.
    switch (row) {
    case CEditBlackCtrlsDlg::kTotalInkRow: return v.totalInk;
    case CEditBlackCtrlsDlg::kBlackInkRow: return v.blackInk;
    case CEditBlackCtrlsDlg::kBlackStartRow: return v.blackStart;
    case CEditBlackCtrlsDlg::kBlackGenerationRow: return v.blackGeneration;
    case CEditBlackCtrlsDlg::kShadowsRow: return v.shadows;
    case CEditBlackCtrlsDlg::kBlackWidthRow: return v.blackWidth;
    case CEditBlackCtrlsDlg::kExtendGamutRow: return v.extendGamut;
    default: return v.darkBlackFactor;
    }
}

// Indexed by row number for failure messages, so the order must follow the Row values.
const char *const kRowNames[] = {"total ink", "black ink", "Black Start", "Black Generation",
                                 "shadows", "width", "extend gamut", "density ratio"};

// Starts each test from the PageValues defaults. The settings are a single shared instance, so
// without the reset a test would inherit whatever an earlier one saved with OK.
class BlackDialog : public blacktest::DialogTest
{
protected:
    void SetUp() override
    {
        // The base comes first because it creates the frame that parents the dialogs.
        DialogTest::SetUp();
        blacktest::Store(PageValues{});
    }

    // A dialog shown without a modal run (its initialisation runs as it
    // shows), for the tests that need no OK or Cancel.
    CEditBlackCtrlsDlg *ShowDialog()
    {
        // Allocated on the heap because the modeless dialog has to outlive this call; TearDown
        // destroys it.
        dialog = new CEditBlackCtrlsDlg(frame, wxT("Edit Black Controls"));
        dialog->Show();
        // An EXPECT rather than an ASSERT, since a fatal assertion can only be used in a function
        // returning void.
        EXPECT_TRUE(guitest::WaitFor([&] { return dialog->IsShownOnScreen(); }));
        guitest::Pump(50);
        return dialog;
    }
    void TearDown() override
    {
        // Still null in the tests that run a local dialog modally. The dialog goes before the base
        // TearDown, which destroys its parent frame.
        if (dialog)
            dialog->Destroy();
        DialogTest::TearDown();
    }

    // Set only by ShowDialog.
    CEditBlackCtrlsDlg *dialog = nullptr;
};

TEST_F(BlackDialog, OpensWithTheStoredValuesAndOkDisabled)
{
    ShowDialog();
    const PageValues v;
    // The PageValues defaults in row order, total ink first and density ratio last.
    const int expected[] = {300, 90, 20, 60, 40, 30, 70, 35};
    for (int row = 0; row < CEditBlackCtrlsDlg::kRowCount; ++row) {
        SCOPED_TRACE(kRowNames[row]);
        EXPECT_EQ(dialog->GetSlider(Row(row))->GetValue(), expected[row]);
        EXPECT_EQ(dialog->GetField(Row(row))->GetValue(), std::to_string(expected[row]));
    }
    EXPECT_TRUE(dialog->GetDensityRatioCheck()->GetValue());
    EXPECT_TRUE(dialog->GetSlider(CEditBlackCtrlsDlg::kDensityRatioRow)->IsEnabled());
    // Nothing differs from the stored values yet, so there is nothing for OK to save.
    EXPECT_FALSE(dialog->GetOkButton()->IsEnabled());
    EXPECT_FALSE(dialog->GetResetButton()->IsShown());
    // The working record holds the four curve values in page percent.
    const RurirezuSettings &record = dialog->GetWorkingRecord();
    // The record's names do not match the row names: its blackGeneration holds Black Start (20),
    // its blackGamma holds Black Generation (60) and its blackPhi holds shadows (40).
    EXPECT_EQ(record.blackInkLimit, 90);
    EXPECT_EQ(record.blackGeneration, 20);
    EXPECT_EQ(record.blackGamma, 60);
    EXPECT_EQ(record.blackPhi, 40);
    EXPECT_EQ(dialog->GetGraphics()->GetGraph()->GetCurveLength(), 250);
    EXPECT_EQ(dialog->GetTitle(), wxT("Edit Black Controls"));
    guitest::SaveScreenshot(dialog, "black_controls_dialog");
}

// Every whole percent comes back from its stored form as the same slider
// position, and OK stays disabled: the gamma and phi conversions bring
// several of them back a hair below (8.999999999999986 for 9).
TEST_F(BlackDialog, EveryWholePercentOpensUnchanged)
{
    // One dialog is reloaded for all values: 301 for total ink and 101 for each of the other seven
    // rows, 1008 loads in all.
    ShowDialog();
    for (int row = 0; row < CEditBlackCtrlsDlg::kRowCount; ++row) {
        // Total ink runs from 100 to 400 percent, the other rows from 0 to 100.
        const int low = row == CEditBlackCtrlsDlg::kTotalInkRow ? 100 : 0;
        const int high = row == CEditBlackCtrlsDlg::kTotalInkRow ? 400 : 100;
        for (int value = low; value <= high; ++value) {
            // Fresh defaults for each value keep the other rows unchanged, so an enabled OK can
            // only come from the row under test.
            PageValues v;
            ValueOf(v, row) = value;
            blacktest::Store(v);
            dialog->LoadValues();
            // Plain truncation would show 8 for a 9 that comes back as 8.999999999999986, and
            // would enable OK as well. The load therefore has to absorb such tiny errors while
            // still cutting 77.6 to 77, which the next test checks.
            ASSERT_EQ(dialog->GetSlider(Row(row))->GetValue(), value) << kRowNames[row];
            ASSERT_FALSE(dialog->GetOkButton()->IsEnabled()) << kRowNames[row] << " " << value;
        }
    }
}

// The shown value is cut, not rounded: 77.6 appears as 77, where rounding would give 78. OK is
// enabled from the start because the 77 shown already differs from the 77.6 stored.
TEST_F(BlackDialog, FractionalValuesOpenTruncatedWithOkEnabled)
{
    struct Case
    {
        int row;
        double stored;
        int shown;
    };
    const Case cases[] = {
        {CEditBlackCtrlsDlg::kTotalInkRow, 177.5, 177},
        {CEditBlackCtrlsDlg::kTotalInkRow, 177.6, 177},
        {CEditBlackCtrlsDlg::kBlackInkRow, 77.5, 77},
        {CEditBlackCtrlsDlg::kBlackInkRow, 77.6, 77},
        {CEditBlackCtrlsDlg::kBlackStartRow, 77.6, 77},
        {CEditBlackCtrlsDlg::kBlackGenerationRow, 77.5, 77},
        {CEditBlackCtrlsDlg::kBlackGenerationRow, 77.6, 77},
        {CEditBlackCtrlsDlg::kShadowsRow, 77.5, 77},
        {CEditBlackCtrlsDlg::kBlackWidthRow, 77.6, 77},
        {CEditBlackCtrlsDlg::kExtendGamutRow, 77.5, 77},
        {CEditBlackCtrlsDlg::kDensityRatioRow, 77.6, 77},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(kRowNames[c.row]) + " " + std::to_string(c.stored));
        PageValues v;
        ValueOf(v, c.row) = c.stored;
        blacktest::Store(v);
        CEditBlackCtrlsDlg dlg(frame, wxT("Edit Black Controls"));
        // The step copies the state while the dialog is running and the checks follow after it
        // closes. These start values fail the checks if the step never gets to run.
        bool okEnabled = false;
        int shown = -1;
        wxString text;
        EXPECT_EQ(RunModal(dlg,
                           [&] {
                               okEnabled = dlg.GetOkButton()->IsEnabled();
                               shown = dlg.GetSlider(Row(c.row))->GetValue();
                               text = dlg.GetField(Row(c.row))->GetValue();
                               // The step has to close the dialog itself; otherwise RunModal
                               // reports a failure and ends it with wxID_ABORT.
                               guitest::Click(dlg.FindWindow(wxID_CANCEL));
                           }),
                  wxID_CANCEL);
        EXPECT_TRUE(okEnabled);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(text, std::to_string(c.shown));
    }
}

TEST_F(BlackDialog, SliderMovedAwayAndBackTogglesOk)
{
    ShowDialog();
    wxButton *ok = dialog->GetOkButton();
    for (int row = 0; row < CEditBlackCtrlsDlg::kRowCount; ++row) {
        SCOPED_TRACE(kRowNames[row]);
        wxSlider *slider = dialog->GetSlider(Row(row));
        const int stored = slider->GetValue();
        // Seven below the stored value stays in range for each row: the lowest default, Black
        // Start at 20, goes to 13.
        MoveSlider(slider, stored - 7);
        EXPECT_TRUE(ok->IsEnabled());
        EXPECT_EQ(dialog->GetField(Row(row))->GetValue(), std::to_string(stored - 7));
        // The way back uses the other scroll event type, so both the tracking and the final event
        // must update the field and OK. Each row ends at its stored value, which leaves OK
        // disabled for the next one.
        MoveSlider(slider, stored, wxEVT_SCROLL_CHANGED);
        EXPECT_FALSE(ok->IsEnabled());
        EXPECT_EQ(dialog->GetField(Row(row))->GetValue(), std::to_string(stored));
    }
    // The keyboard moves a slider as well.
    wxSlider *width = dialog->GetSlider(CEditBlackCtrlsDlg::kBlackWidthRow);
    ASSERT_TRUE(guitest::Focus(width));
    guitest::Key(WXK_RIGHT);
    // Key input arrives through the event loop, hence the waits. The size of the keyboard step is
    // left open: any value other than the stored 30 will do, and the field is compared with
    // wherever the slider landed.
    EXPECT_TRUE(guitest::WaitFor([&] { return width->GetValue() != 30; }));
    EXPECT_TRUE(guitest::WaitFor([&] { return ok->IsEnabled(); }));
    EXPECT_EQ(dialog->GetField(CEditBlackCtrlsDlg::kBlackWidthRow)->GetValue(),
              std::to_string(width->GetValue()));
}

TEST_F(BlackDialog, TypedValuesAreFilteredAndCommittedIntoTheSlider)
{
    struct Case
    {
        int row;
        const char *typed;
        int key; // 0: no key after typing
        const char *fieldAfterTyping;
        int slider;
        const char *fieldAfterCommit;
    };
    // Out-of-range input stays visible while typing and is clamped on commit: 500 becomes 400 and
    // 50 becomes 100 for total ink. Non-digits are dropped at once, so "a+1-2b" leaves 12, and "x"
    // leaves an empty field that commits as 0. The leading zero of "030" disappears only on
    // commit.
    const Case cases[] = {
        {CEditBlackCtrlsDlg::kTotalInkRow, "500", WXK_RETURN, "500", 400, "400"},
        {CEditBlackCtrlsDlg::kTotalInkRow, "50", WXK_RETURN, "50", 100, "100"},
        {CEditBlackCtrlsDlg::kTotalInkRow, "250", WXK_TAB, "250", 250, "250"},
        {CEditBlackCtrlsDlg::kBlackInkRow, "a+1-2b", WXK_RETURN, "12", 12, "12"},
        {CEditBlackCtrlsDlg::kShadowsRow, "101", WXK_TAB, "101", 100, "100"},
        {CEditBlackCtrlsDlg::kExtendGamutRow, "x", WXK_RETURN, "", 0, "0"},
        {CEditBlackCtrlsDlg::kBlackWidthRow, "030", WXK_RETURN, "030", 30, "30"},
    };
    ShowDialog();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(kRowNames[c.row]) + " " + c.typed);
        // The previous case committed a value into a slider, so the defaults are stored and loaded
        // again before each case.
        blacktest::Store(PageValues{});
        dialog->LoadValues();
        norvane::CInkLevelTextCtrl *field = dialog->GetField(Row(c.row));
        ASSERT_TRUE(guitest::Focus(field));
        // With the old text selected, typing replaces it; "x" therefore leaves the field empty
        // instead of leaving the old digits.
        field->SelectAll();
        guitest::Type(c.typed);
        EXPECT_TRUE(guitest::WaitFor([&] { return field->GetValue() == c.fieldAfterTyping; }))
            << field->GetValue();
        EXPECT_EQ(dialog->GetLastEditedField(), field->GetId());
        // Typing alone changes neither the slider nor OK.
        PageValues defaults;
        EXPECT_EQ(dialog->GetSlider(Row(c.row))->GetValue(), int(ValueOf(defaults, c.row)));
        EXPECT_FALSE(dialog->GetOkButton()->IsEnabled());
        guitest::Key(c.key);
        EXPECT_TRUE(guitest::WaitFor([&] { return field->GetValue() == c.fieldAfterCommit; }))
            << field->GetValue();
        EXPECT_EQ(dialog->GetSlider(Row(c.row))->GetValue(), c.slider);
        // OK follows the committed value, not the typing.
        EXPECT_EQ(dialog->GetOkButton()->IsEnabled(), c.slider != int(ValueOf(defaults, c.row)));
    }
}

// A pasted text loses every character that is not a digit, wherever it
// stands, not only the one before the insertion point.
TEST_F(BlackDialog, PastedTextKeepsOnlyItsDigits)
{
    ShowDialog();
    norvane::CInkLevelTextCtrl *field = dialog->GetField(CEditBlackCtrlsDlg::kBlackInkRow);
    ASSERT_TRUE(wxTheClipboard->Open());
    // The clipboard takes ownership of the data object, so it must not be deleted here. Closing
    // the clipboard next lets the text field open it for the paste.
    wxTheClipboard->SetData(new wxTextDataObject(wxT("4a-5")));
    wxTheClipboard->Close();
    ASSERT_TRUE(guitest::Focus(field));
    field->SelectAll();
    guitest::Key('V', wxMOD_CONTROL);
    EXPECT_TRUE(guitest::WaitFor([&] { return field->GetValue() == "45"; })) << field->GetValue();
    guitest::Key(WXK_RETURN);
    EXPECT_TRUE(guitest::WaitFor([&] {
        return dialog->GetSlider(CEditBlackCtrlsDlg::kBlackInkRow)->GetValue() == 45;
    }));
}

TEST_F(BlackDialog, OkStoresEverySliderAndCommitsTheFieldEditedLast)
{
    CEditBlackCtrlsDlg dlg(frame, wxT("Edit Black Controls"));
    EXPECT_EQ(RunModal(dlg,
                       [&] {
                           MoveSlider(dlg.GetSlider(CEditBlackCtrlsDlg::kTotalInkRow), 255);
                           MoveSlider(dlg.GetSlider(CEditBlackCtrlsDlg::kBlackInkRow), 100);
                           MoveSlider(dlg.GetSlider(CEditBlackCtrlsDlg::kBlackStartRow), 0);
                           MoveSlider(dlg.GetSlider(CEditBlackCtrlsDlg::kBlackGenerationRow), 99);
                           MoveSlider(dlg.GetSlider(CEditBlackCtrlsDlg::kShadowsRow), 9);
                           MoveSlider(dlg.GetSlider(CEditBlackCtrlsDlg::kExtendGamutRow), 57);
                           MoveSlider(dlg.GetSlider(CEditBlackCtrlsDlg::kDensityRatioRow), 20);
                           // Typed, not committed: OK commits it before storing.
                           norvane::CInkLevelTextCtrl *width =
                               dlg.GetField(CEditBlackCtrlsDlg::kBlackWidthRow);
                           // A failed ASSERT inside the step leaves only the lambda. The dialog
                           // then keeps running until RunModal gives up and returns wxID_ABORT, so
                           // the outer check fails too.
                           ASSERT_TRUE(guitest::Focus(width));
                           guitest::Type("29");
                           // There is no Return or Tab after this, so the width slider has not yet
                           // received the 29.
                           ASSERT_TRUE(guitest::WaitFor([&] { return width->GetValue() == "29"; }));
                           // OK as the keyboard activates it, the field keeping the focus.
                           wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
                           click.SetEventObject(dlg.GetOkButton());
                           dlg.GetOkButton()->GetEventHandler()->ProcessEvent(click);
                       }),
              wxID_OK);
    // Starts from the defaults, so the values not set here, such as the density ratio method and
    // the gamut-mapping codes, must come through OK unchanged.
    PageValues expected;
    expected.totalInk = 255;
    expected.blackInk = 100;
    expected.blackStart = 0;
    expected.blackGeneration = 99;
    expected.shadows = 9;
    expected.blackWidth = 29;
    expected.extendGamut = 57;
    expected.darkBlackFactor = 20;
    blacktest::ExpectStored(expected);
    // Black Generation 99 is a black gamma of 1.02.
    EXPECT_NEAR(CCurrentProfileData::GammaFromPercent(99), 1.02, 1e-12);
}

TEST_F(BlackDialog, RealClicksOnOkStoreWhatTheFieldsShow)
{
    CEditBlackCtrlsDlg dlg(frame, wxT("Edit Black Controls"));
    EXPECT_EQ(RunModal(dlg,
                       [&] {
                           norvane::CInkLevelTextCtrl *total =
                               dlg.GetField(CEditBlackCtrlsDlg::kTotalInkRow);
                           ASSERT_TRUE(guitest::Focus(total));
                           total->SelectAll();
                           guitest::Type("327");
                           // Typing alone leaves OK disabled, so the value is committed first and
                           // the click waits until the button is enabled.
                           guitest::Key(WXK_RETURN);
                           ASSERT_TRUE(guitest::WaitFor([&] { return dlg.GetOkButton()->IsEnabled(); }));
                           guitest::Click(dlg.GetOkButton());
                       }),
              wxID_OK);
    PageValues expected;
    expected.totalInk = 327;
    blacktest::ExpectStored(expected);
}

TEST_F(BlackDialog, DensityRatioBoxEnablesItsRowAndOkStoresItsState)
{
    // The first two members set up the case: the stored method and whether the user clicks the
    // box. The last two are the method and factor expected after OK.
    struct Case
    {
        int storedMethod;
        bool clickBox;
        int method;
        double factor;
    };
    const Case cases[] = {
        {0, false, 0, 0},  // opens cleared; a change elsewhere, OK: (0, 0)
        {1, true, 0, 0},   // ticked, cleared by the user: (0, 0)
        {0, true, 1, 50},  // ticked by the user: the slider's start value
        {1, false, 1, 35},
    };
    for (const Case &c : cases) {
        // The trace number holds the stored method in the tens and the click in the units, so 11
        // means stored as 1 and box clicked.
        SCOPED_TRACE(c.storedMethod * 10 + c.clickBox);
        PageValues v;
        v.darkBlackMethod = c.storedMethod;
        blacktest::Store(v);
        CEditBlackCtrlsDlg dlg(frame, wxT("Edit Black Controls"));
        wxCheckBox *box = dlg.GetDensityRatioCheck();
        wxSlider *slider = dlg.GetSlider(CEditBlackCtrlsDlg::kDensityRatioRow);
        EXPECT_EQ(RunModal(dlg,
                           [&] {
                               const bool ticked = c.storedMethod == 1;
                               EXPECT_EQ(box->GetValue(), ticked);
                               EXPECT_EQ(slider->IsEnabled(), ticked);
                               EXPECT_EQ(dlg.GetField(CEditBlackCtrlsDlg::kDensityRatioRow)->IsEnabled(),
                                         ticked);
                               // With method 0 the stored factor of 35 is not shown; the slider
                               // opens at 50, and that is what OK saves if the user then ticks the
                               // box.
                               EXPECT_EQ(slider->GetValue(), ticked ? 35 : 50);
                               if (c.clickBox) {
                                   // Aimed near the left edge at mid height, where the tick mark
                                   // sits, rather than at the centre of the control.
                                   guitest::Click(box, wxPoint(8, box->GetSize().y / 2));
                                   ASSERT_TRUE(guitest::WaitFor([&] { return box->GetValue() != ticked; }));
                                   EXPECT_EQ(slider->IsEnabled(), !ticked);
                                   // Toggling the box counts as a change by itself, without any
                                   // slider moving.
                                   EXPECT_TRUE(dlg.GetOkButton()->IsEnabled());
                               } else {
                                   EXPECT_FALSE(dlg.GetOkButton()->IsEnabled());
                                   // With the box untouched OK is disabled, so another row has to
                                   // change, here width from 30 to 31, before OK can be clicked.
                                   MoveSlider(dlg.GetSlider(CEditBlackCtrlsDlg::kBlackWidthRow), 31);
                               }
                               guitest::Click(dlg.GetOkButton());
                           }),
                  wxID_OK);
        PageValues expected = v;
        if (!c.clickBox)
            expected.blackWidth = 31;
        // Saving with the box cleared writes 0 for the factor as well as the method, even where 35
        // was stored before.
        expected.darkBlackMethod = c.method;
        expected.darkBlackFactor = c.factor;
        blacktest::ExpectStored(expected);
    }
}

TEST_F(BlackDialog, OnlyTheFourCurveRowsRedrawTheGraph)
{
    ShowDialog();
    norvane::CCMYKSettingsGraph *graph = dialog->GetGraphics()->GetGraph();
    // New positions far enough from the stored ones to bend the curve.
    const int moved[] = {150, 40, 60, 10, 100, 90, 10, 90};
    // True for black ink, Black Start, Black Generation and shadows, the same four values the
    // working record holds.
    const bool redraws[] = {false, true, true, true, true, false, false, false};
    for (int row = 0; row < CEditBlackCtrlsDlg::kRowCount; ++row) {
        SCOPED_TRACE(kRowNames[row]);
        // Lets painting left from the previous row finish, so that it is not counted as a change
        // made by this one. The moves add up: each row is compared with the state the earlier rows
        // left.
        guitest::Pump(50);
        const wxImage before = guitest::Screenshot(graph);
        const std::vector<wxPoint> pointsBefore = graph->GetPoints();
        MoveSlider(dialog->GetSlider(Row(row)), moved[row]);
        guitest::Pump(100);
        const wxImage after = guitest::Screenshot(graph);
        if (redraws[row]) {
            EXPECT_GT(guitest::ImageDifference(before, after, 8), 0.0);
            // The points show that the curve was recalculated, the screenshots that the new curve
            // reached the screen.
            EXPECT_NE(graph->GetPoints(), pointsBefore);
        } else {
            EXPECT_EQ(guitest::ImageDifference(before, after, 8), 0.0);
            EXPECT_EQ(graph->GetPoints(), pointsBefore);
        }
    }
}

TEST_F(BlackDialog, CancelAndCloseLeaveTheSettingsUnchanged)
{
    enum How { CancelButton, CloseWindow, EscapeKey };
    // The cancel button, the window's close request and the Escape key must all end the run with
    // wxID_CANCEL.
    for (How how : {CancelButton, CloseWindow, EscapeKey}) {
        SCOPED_TRACE(how);
        PageValues v;
        v.totalInk = 277.5; // a fractional value, which OK would round down
        blacktest::Store(v);
        CEditBlackCtrlsDlg dlg(frame, wxT("Edit Black Controls"));
        EXPECT_EQ(RunModal(dlg,
                           [&] {
                               for (int row = 0; row < CEditBlackCtrlsDlg::kRowCount; ++row)
                                   MoveSlider(dlg.GetSlider(Row(row)), 60);
                               guitest::Click(dlg.GetDensityRatioCheck(), wxPoint(8, 8));
                               // Makes sure there are pending changes to discard; otherwise the
                               // comparison at the end would prove little.
                               ASSERT_TRUE(dlg.GetOkButton()->IsEnabled());
                               if (how == CancelButton)
                                   guitest::Click(dlg.FindWindow(wxID_CANCEL));
                               else if (how == CloseWindow)
                                   dlg.Close();
                               else
                                   guitest::Key(WXK_ESCAPE);
                           }),
                  wxID_CANCEL);
        // Zero tolerance, because cancelling must not write at all: the 277.5 has to survive
        // exactly, not as the 277 the slider can hold.
        blacktest::ExpectStored(v, 0.0);
    }
}

TEST_F(BlackDialog, HelpReachesEditBlackPage)
{
    CEditBlackCtrlsDlg dlg(frame, wxT("Edit Black Controls"));
    EXPECT_EQ(RunModal(dlg,
                       [&] {
                           // Key events go to the focused window, so a control of this dialog
                           // needs the focus before F1 is pressed.
                           ASSERT_TRUE(guitest::Focus(dlg.FindWindow(wxID_CANCEL)));
                           guitest::Key(WXK_F1);
                           // The base fixture's hooks record each request. Waiting for the count
                           // after each action ties one request to one trigger: F1 first, then the
                           // help icon.
                           ASSERT_TRUE(guitest::WaitFor([&] { return helpTopics.size() == 1; }));
                           guitest::Click(dlg.GetHelpIcon());
                           ASSERT_TRUE(guitest::WaitFor([&] { return helpTopics.size() == 2; }));
                           // This key combination goes to the separate help tool hook, so it adds
                           // to helpTools and leaves helpTopics at two entries.
                           guitest::Key(WXK_F1, wxMOD_ALT | wxMOD_SHIFT);
                           ASSERT_TRUE(guitest::WaitFor([&] { return helpTools.size() == 1; }));
                           guitest::Click(dlg.FindWindow(wxID_CANCEL));
                       }),
              wxID_CANCEL);
    EXPECT_EQ(helpTopics, (std::vector<wxString>{wxT("EditBlack.html"), wxT("EditBlack.html")}));
    EXPECT_EQ(helpTools, (std::vector<wxString>{wxT("EditBlack.html")}));
}

} // namespace
