// The custom paper size dialog driven by real clicks.
#include "common-ui/paperdialog.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>

#include "common-ui/spinctrl.h"
#include "tests/support/guitest.h"

using commonui::KVTCustomPaperDialog;
using commonui::wxSpinCtrlDbl;

namespace {

// The numbers are handed to the dialog as its unit argument and also pick a radio button through
// GetUnitButton, so they have to agree with the dialog's own numbering. 3 is the first value
// outside them and serves as the unknown unit further down.
enum { Inches = 0, Millimeters = 1, Points = 2 };

// Ties one dialog to a scope: the constructor creates it hidden and the destructor removes it, so
// a test can run several dialogs one after the other at the same position.
struct PaperDialog
{
    KVTCustomPaperDialog *dlg;

    PaperDialog(double width, double height, int unit, bool large)
        : dlg(new KVTCustomPaperDialog(nullptr, wxID_ANY, "Custom paper", width, height, unit,
                                       large, wxPoint(60, 60)))
    {
    }
    ~PaperDialog()
    {
        // Destroy only queues a top-level window for deletion. The pump afterwards gives the event
        // loop a turn to delete it before the next dialog opens.
        dlg->Destroy();
        guitest::Pump();
    }
    // Returns void because ASSERT_TRUE needs that. A failed wait leaves only this helper, and the
    // calling test goes on.
    void Show()
    {
        dlg->Show();
        dlg->Raise();
        ASSERT_TRUE(guitest::WaitFor([&] { return dlg->IsShownOnScreen(); }));
        // Without a window manager the first placement of a dialog is not
        // applied; moving it again puts it where its screenshot is taken.
        const wxPoint at = dlg->GetPosition();
        dlg->Move(at + wxPoint(1, 0));
        guitest::Pump(30);
        dlg->Move(at);
        guitest::Pump(100);
    }
    // Clicks near the left edge at half height and then waits until the dialog reports the new
    // unit, since the click arrives through the event loop. Values read after this call are
    // therefore the converted ones. It also works inside a modal run, where the last dialog test
    // uses it.
    void ChooseUnit(int unit)
    {
        wxRadioButton *button = dlg->GetUnitButton(unit);
        guitest::Click(button, wxPoint(10, button->GetSize().y / 2));
        ASSERT_TRUE(guitest::WaitFor([&] { return dlg->GetUnit() == unit; }));
        guitest::Pump(50);
    }
    // The text of the field is compared rather than its number, so the tests also pin the
    // formatting: 8.5 in shows as "8.5" and 612 pt as "612", without decimals.
    wxString WidthText() const { return dlg->GetWidthCtrl()->GetTextCtrl()->GetValue(); }
    wxString HeightText() const { return dlg->GetHeightCtrl()->GetTextCtrl()->GetValue(); }
    wxString WidthRange() const { return dlg->GetWidthRangeText()->GetLabel(); }
    wxString HeightRange() const { return dlg->GetHeightRangeText()->GetLabel(); }
};

TEST(CustomPaperDialog, InchesToMillimetresToPoints)
{
    PaperDialog p(8.5, 11, Inches, false);
    p.Show();
    EXPECT_EQ(p.dlg->GetUnit(), Inches);
    EXPECT_EQ(p.WidthText(), "8.5");
    // The bounds of the other units are not conversions of these rounded texts: 12.99 in would be
    // 329.95 mm, but the millimetre maximum below is 330.01.
    EXPECT_EQ(p.WidthRange(), "(3.94-12.99)");
    EXPECT_EQ(p.HeightRange(), "(5.83-22.00)");

    // 8.5 * 25.4 = 215.9 and 11 * 25.4 = 279.4. The next step to points starts from these
    // millimetres: 215.9 / 25.4 * 72 = 612.
    p.ChooseUnit(Millimeters);
    EXPECT_DOUBLE_EQ(p.dlg->GetPaperWidth(), 215.9);
    EXPECT_DOUBLE_EQ(p.dlg->GetPaperHeight(), 279.4);
    EXPECT_EQ(p.WidthText(), "215.9");
    EXPECT_EQ(p.HeightText(), "279.4");
    EXPECT_EQ(p.WidthRange(), "(100.01-330.01)");
    EXPECT_EQ(p.HeightRange(), "(148.01-558.80)");

    p.ChooseUnit(Points);
    EXPECT_EQ(p.dlg->GetPaperWidth(), 612);
    EXPECT_EQ(p.dlg->GetPaperHeight(), 792);
    EXPECT_EQ(p.WidthText(), "612");
    EXPECT_EQ(p.HeightText(), "792");
    EXPECT_EQ(p.WidthRange(), "(283.49-935.46)");
    EXPECT_EQ(p.HeightRange(), "(419.55-1584.00)");
    EXPECT_FALSE(guitest::SaveScreenshot(p.dlg, "paperdialog").empty());
}

TEST(CustomPaperDialog, ConvertedValuesStayInsideTheNewUnitsRange)
{
    struct Case
    {
        const char *name;
        double width, height;
        int from, to;
        double expectedWidth, expectedHeight;
    };
    // The bound is applied to each field by itself. In the second case 200 mm is 566.93 pt and
    // becomes 567, well inside the range, while the width is raised to its minimum. In the first,
    // 558.8 mm is exactly 22 in and needs no limiting.
    const Case cases[] = {
        // 12.9925 in lies above the maximum: the field keeps the bound.
        {"mm to inches at the maxima", 330.01, 558.8, Millimeters, Inches, 12.99, 22},
        // 100.01 mm rounds to 283 pt, below the minimum 283.49.
        {"mm to points at the minimum", 100.01, 200, Millimeters, Points, 283.49, 567},
        {"points to inches", 612, 792, Points, Inches, 8.5, 11},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PaperDialog p(c.width, c.height, c.from, false);
        p.Show();
        // Checked before the click, so that a value already changed at creation is not taken for a
        // result of the conversion.
        EXPECT_DOUBLE_EQ(p.dlg->GetPaperWidth(), c.width);
        EXPECT_DOUBLE_EQ(p.dlg->GetPaperHeight(), c.height);
        p.ChooseUnit(c.to);
        EXPECT_DOUBLE_EQ(p.dlg->GetPaperWidth(), c.expectedWidth);
        EXPECT_DOUBLE_EQ(p.dlg->GetPaperHeight(), c.expectedHeight);
    }
}

TEST(CustomPaperDialog, LargeRangeShowsNoRangeTextsAndWidensPointsAfterAUnitChange)
{
    PaperDialog p(1000, 1000, Points, true);
    p.Show();
    // The width limit is 198 in * 72 and the height limit 25400 in * 72, which match the inch
    // limits checked after the unit change.
    EXPECT_EQ(p.dlg->GetWidthCtrl()->GetMax(), 14256);
    EXPECT_EQ(p.dlg->GetHeightCtrl()->GetMax(), 1828800);
    EXPECT_TRUE(p.WidthRange().empty());
    EXPECT_TRUE(p.HeightRange().empty());
    // Typing beyond the maximum is pulled back to it at focus loss.
    ASSERT_TRUE(guitest::Focus(p.dlg->GetWidthCtrl()->GetTextCtrl()));
    // With everything selected the typed digits replace the 1000 instead of being added to it.
    p.dlg->GetWidthCtrl()->GetTextCtrl()->SelectAll();
    guitest::Type("14258");
    ASSERT_TRUE(guitest::WaitFor([&] { return p.WidthText() == "14258"; }));
    ASSERT_TRUE(guitest::Focus(p.dlg->GetHeightCtrl()->GetTextCtrl()));
    EXPECT_EQ(p.dlg->GetPaperWidth(), 14256);

    p.ChooseUnit(Inches);
    EXPECT_EQ(p.dlg->GetWidthCtrl()->GetMax(), 198);
    EXPECT_EQ(p.dlg->GetHeightCtrl()->GetMax(), 25400);
    EXPECT_DOUBLE_EQ(p.dlg->GetPaperWidth(), 198); // 14256 pt = 198 in
    // 1000 in becomes 1000 * 72 = 72000 pt at the next unit change, which is checked below.
    p.dlg->GetHeightCtrl()->SetValue(1000.0);
    EXPECT_EQ(p.dlg->GetPaperHeight(), 1000);
    p.ChooseUnit(Points);
    // Coming back to points gives a maximum of 14258 instead of the 14256 at creation, so the
    // number that was pulled back above is now accepted.
    EXPECT_EQ(p.dlg->GetWidthCtrl()->GetMax(), 14258);
    p.dlg->GetWidthCtrl()->SetValue(14258.0);
    EXPECT_EQ(p.dlg->GetPaperWidth(), 14258);
    EXPECT_EQ(p.dlg->GetPaperHeight(), 72000);
    EXPECT_TRUE(p.WidthRange().empty());
    EXPECT_TRUE(p.HeightRange().empty());
}

TEST(CustomPaperDialog, UnknownUnitSelectsNothingAndKeepsTheCreationRange)
{
    // Unit 3 matches no radio button. The sizes 50 and 60 lie inside the 0 to 100 the fields get
    // in this case, so they come through unchanged.
    PaperDialog p(50, 60, 3, false);
    p.Show();
    for (int unit : {Inches, Millimeters, Points})
        EXPECT_FALSE(p.dlg->GetUnitButton(unit)->GetValue()) << unit;
    for (wxSpinCtrlDbl *field : {p.dlg->GetWidthCtrl(), p.dlg->GetHeightCtrl()}) {
        EXPECT_EQ(field->GetMin(), 0);
        EXPECT_EQ(field->GetMax(), 100);
    }
    EXPECT_EQ(p.dlg->GetPaperWidth(), 50);
    EXPECT_EQ(p.dlg->GetPaperHeight(), 60);
    EXPECT_TRUE(p.WidthRange().empty());
}

TEST(CustomPaperDialog, OkAndCancelEndTheModalRun)
{
    {
        PaperDialog p(8.5, 11, Inches, false);
        // ShowModal does not return before the dialog ends, so the clicks have to be queued first.
        // They then run inside its event loop, and the captured `p` is still alive there.
        guitest::Later([&] {
            ASSERT_TRUE(guitest::WaitFor([&] { return p.dlg->IsShownOnScreen(); }));
            guitest::Pump(100);
            p.ChooseUnit(Millimeters);
            guitest::Click(p.dlg->FindWindow(wxID_OK));
        });
        EXPECT_EQ(p.dlg->ShowModal(), wxID_OK);
        // Ending the modal run only hides the dialog. It exists until `p` leaves its scope, so the
        // chosen unit and sizes can still be read.
        EXPECT_EQ(p.dlg->GetUnit(), Millimeters);
        EXPECT_DOUBLE_EQ(p.dlg->GetPaperWidth(), 215.9);
        EXPECT_DOUBLE_EQ(p.dlg->GetPaperHeight(), 279.4);
    }
    {
        PaperDialog p(8.5, 11, Inches, false);
        guitest::Later([&] {
            ASSERT_TRUE(guitest::WaitFor([&] { return p.dlg->IsShownOnScreen(); }));
            guitest::Pump(100);
            guitest::Click(p.dlg->FindWindow(wxID_CANCEL));
        });
        EXPECT_EQ(p.dlg->ShowModal(), wxID_CANCEL);
    }
}

// The conversions are static and need no window. Inches and millimetres keep their fractions,
// whereas points are rounded to whole numbers: 283.5 pt gives 3.9375 in but 284 pt, and 100.01 mm
// is 283.49 pt and gives 283.
TEST(CustomPaperDialog, ConversionsBetweenUnits)
{
    struct Case
    {
        double value;
        int unit;
        double inches, millimetres, points;
    };
    const Case cases[] = {
        {72, Points, 1, 25.4, 72},
        {25.4, Millimeters, 1, 25.4, 72},
        {8.5, Inches, 8.5, 215.9, 612},
        {100.01, Millimeters, 100.01 / 25.4, 100.01, 283},
        {283.5, Points, 283.5 / 72, 283.5 * 25.4 / 72, 284}, // whole points, also from points
        {283.49, Points, 283.49 / 72, 283.49 * 25.4 / 72, 283},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " in unit " << c.unit);
        EXPECT_DOUBLE_EQ(KVTCustomPaperDialog::ConvertToInches(c.value, c.unit), c.inches);
        EXPECT_DOUBLE_EQ(KVTCustomPaperDialog::ConvertToMillimeters(c.value, c.unit), c.millimetres);
        EXPECT_DOUBLE_EQ(KVTCustomPaperDialog::ConvertToPoints(c.value, c.unit), c.points);
    }
}

} // namespace
