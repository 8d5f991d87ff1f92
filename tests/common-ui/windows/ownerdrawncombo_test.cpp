/*
 * Exercises an owner-drawn combo box and its list popup with simulated clicks and keys in a real
 * frame. Tests that need a window call Make first, then usually open the popup and compare
 * highlight, selection, value and the events the fixture has collected. Time comes from a counter
 * the tests advance by hand, so the delay between closing and reopening does not depend on machine
 * speed. Entries made of dashes are separators: they take up a row but get no item number, so rows
 * (GetSelection, highlight) and item numbers (events) must be kept apart.
 */
#include "common-ui/ownerdrawncombo.h"

#include <vector>

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include "tests/support/guitest.h"

using commonui::CQSComboControlBase;
using commonui::CQSComboListPopup;
using commonui::CQSOwnerDrawnComboBox;

namespace {

wxArrayString Items(std::initializer_list<const char *> texts)
{
    wxArrayString items;
    for (const char *text : texts)
        items.Add(text);
    return items;
}

// Copies to a std::vector so that EXPECT_EQ can compare against a literal list and print the
// elements on failure.
std::vector<int> Ints(const wxArrayInt &array) { return std::vector<int>(array.begin(), array.end()); }

// A frame with one combo; the click guard reads `now` (milliseconds).
class OwnerDrawnCombo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The lambda reads the member on each call, so changing `now` is enough to move time. The
        // replaced clock is kept for TearDown.
        previous = CQSComboControlBase::SetClock([this] { return wxLongLong(now); });
    }
    void TearDown() override
    {
        if (frame != nullptr)
            frame->Destroy();
        // Destroy only schedules a top-level window for deletion; pumping gives the deletion a
        // chance to run.
        guitest::Pump();
        // The installed lambda captures this fixture, so it must be replaced before the fixture is
        // gone.
        CQSComboControlBase::SetClock(previous);
    }

    // Overwrites `frame` and `combo`, so a test calling it twice must destroy the first frame
    // itself; TearDown handles only the latest.
    void Make(const wxArrayString &items, const wxPoint &framePos = wxPoint(100, 60),
              long style = wxCB_READONLY)
    {
        frame = new wxFrame(nullptr, wxID_ANY, "combo", framePos, wxSize(400, 120));
        auto *panel = new wxPanel(frame);
        combo = new CQSOwnerDrawnComboBox(panel, 4711, wxPoint(20, 20), wxDefaultSize, items,
                                          style);
        combo->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent &event) {
            events.push_back(event.GetInt());
            EXPECT_EQ(event.GetId(), 4711);
            EXPECT_EQ(event.GetEventObject(), combo);
        });
        frame->Show();
        // A failed ASSERT here returns from Make only, and the calling test still goes on.
        ASSERT_TRUE(guitest::WaitFor([this] { return combo->IsShownOnScreen(); }));
        guitest::Pump(100);
    }

    // Needs a closed popup, since a click on an open one closes it, and a clock that has moved far
    // enough past the last close.
    bool OpenByClick()
    {
        guitest::Click(combo);
        return guitest::WaitFor([this] {
            return combo->IsPopupShown() && combo->GetPopupWindow()->IsShownOnScreen();
        });
    }
    // Screen coordinates, comparable with GetScreenPosition of the control.
    wxRect PopupRect() const
    {
        wxWindow *popup = combo->GetPopupWindow();
        return wxRect(popup->GetScreenPosition(), popup->GetSize());
    }
    int Highlighted() const { return combo->GetListPopup()->GetHighlightedRow(); }

    // Stands still unless a test adds to it; time spent pumping does not count.
    long now = 1000000;
    CQSComboControlBase::Clock previous;
    wxFrame *frame = nullptr;
    CQSOwnerDrawnComboBox *combo = nullptr;
    // Values in order of arrival: the item number, or -1 for a separator.
    std::vector<int> events;
};

TEST_F(OwnerDrawnCombo, OpensBelowTheControlWhenThereIsRoomElseAbove)
{
    const int screenHeight = wxDisplay(0u).GetGeometry().height;
    Make(Items({"One", "Two", "Three", "Four"}));
    combo->SetPopupExtents(10, 0);
    ASSERT_TRUE(OpenByClick());
    const wxRect control(combo->GetScreenPosition(), combo->GetSize());
    wxRect popup = PopupRect();
    // GetBottom is the last row of pixels inside the rectangle: with y 80 and height 25 it is 104,
    // and the popup starts at 105.
    EXPECT_EQ(popup.y, control.GetBottom() + 1);
    // The first extent pushes the left edge out by 10 pixels, which also adds to the minimum
    // width.
    EXPECT_EQ(popup.x, control.x - 10);
    EXPECT_GE(popup.width, control.width + 10);
    combo->HidePopup();
    EXPECT_FALSE(combo->IsPopupShown());
    frame->Destroy();
    guitest::Pump();

    // The frame's control ends 20 pixels above the screen's bottom: the list
    // of four rows does not fit below it.
    Make(Items({"One", "Two", "Three", "Four"}), wxPoint(100, 0));
    // With a screen height of 1080, a control 50 pixels below the frame's top and 25 high, the
    // frame goes to 985. The control then covers 1035 to 1059, leaving 20 pixels.
    frame->Move(100, screenHeight - (combo->GetScreenPosition().y - frame->GetPosition().y) -
                         combo->GetSize().y - 20);
    guitest::Pump(100);
    now += 1000;
    ASSERT_TRUE(OpenByClick());
    const wxRect low(combo->GetScreenPosition(), combo->GetSize());
    popup = PopupRect();
    EXPECT_EQ(popup.GetBottom() + 1, low.y);
    // This second combo has no extents set, so the left edges line up.
    EXPECT_EQ(popup.x, low.x);
}

TEST_F(OwnerDrawnCombo, ClickRightAfterClosingDoesNotReopen)
{
    Make(Items({"One", "Two"}));
    ASSERT_TRUE(OpenByClick());
    // A click on the control while the popup is shown closes it.
    guitest::Click(combo);
    ASSERT_TRUE(guitest::WaitFor([this] { return !combo->IsPopupShown(); }));

    // The clock has not moved since the close, so this click comes exactly 149 ms after it.
    now += 149;
    guitest::Click(combo);
    guitest::Pump(100);
    EXPECT_FALSE(combo->IsPopupShown());

    now += 2; // 151 ms after closing
    // Also shows that the ignored click did not restart the delay, or only 2 ms would have passed.
    EXPECT_TRUE(OpenByClick());
    EXPECT_TRUE(events.empty());
}

TEST_F(OwnerDrawnCombo, LetterKeysCycleThroughTheMatchingRows)
{
    Make(Items({"Banana", "apple", "berry", "Cherry", "Blue", "1st", "b2", "12"}));
    ASSERT_TRUE(OpenByClick());
    // Matching ignores case: Banana, berry, Blue and b2 are rows 0, 2, 4 and 6, then the search
    // wraps to 0.
    const std::vector<int> expectedB = {0, 2, 4, 6, 0, 2};
    for (int expected : expectedB) {
        guitest::Key('B');
        EXPECT_TRUE(guitest::WaitFor([&] { return Highlighted() == expected; }))
            << "expected " << expected << ", highlighted " << Highlighted();
    }
    // The search goes on from the highlighted row 2, reaching "1st" in row 5, then "12" in row 7,
    // then wrapping.
    for (int expected : {5, 7, 5}) {
        guitest::Key('1');
        EXPECT_TRUE(guitest::WaitFor([&] { return Highlighted() == expected; }))
            << "expected " << expected << ", highlighted " << Highlighted();
    }
    EXPECT_TRUE(combo->IsPopupShown());
    // Moving the highlight alone sends no event.
    EXPECT_TRUE(events.empty());
}

TEST_F(OwnerDrawnCombo, UpAndDownSkipSeparatorsAndEnterSendsTheItemNumber)
{
    Make(Items({"A", "----", "B", "C", "-----", "D"}));
    ASSERT_TRUE(OpenByClick());
    ASSERT_EQ(Highlighted(), -1);
    struct Step
    {
        int key, row;
    } const steps[] = {
        {WXK_UP, 5},                                                  // nothing highlighted: last
        {WXK_DOWN, 5},                                                // last: stays
        {WXK_UP, 3}, {WXK_UP, 2}, {WXK_UP, 0}, {WXK_UP, 0},           // first: stays
        {WXK_DOWN, 2}, {WXK_DOWN, 3}, {WXK_DOWN, 5},
    };
    for (const Step &s : steps) {
        guitest::Key(s.key);
        EXPECT_TRUE(guitest::WaitFor([&] { return Highlighted() == s.row; }))
            << "expected " << s.row << ", highlighted " << Highlighted();
    }
    guitest::Key(WXK_RETURN);
    ASSERT_TRUE(guitest::WaitFor([this] { return !combo->IsPopupShown(); }));
    // Rows 0, 2, 3 and 5 hold items 0 to 3, because the separators in rows 1 and 4 are not
    // counted.
    EXPECT_EQ(events, std::vector<int>({3})); // row 5 is item 3
    EXPECT_EQ(combo->GetSelection(), 5);
    EXPECT_EQ(combo->GetValue(), "D");

    // Escape closes without choosing.
    now += 1000;
    ASSERT_TRUE(OpenByClick());
    // Pressed before Escape so that a moved highlight wrongly taken as a choice would show in the
    // selection.
    guitest::Key(WXK_UP);
    guitest::Key(WXK_ESCAPE);
    ASSERT_TRUE(guitest::WaitFor([this] { return !combo->IsPopupShown(); }));
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(combo->GetSelection(), 5);
}

TEST_F(OwnerDrawnCombo, MouseChoosesTheRowUnderThePointer)
{
    Make(Items({"A", "----", "B", "C"}));
    ASSERT_TRUE(OpenByClick());
    auto *list = dynamic_cast<CQSComboListPopup *>(combo->GetPopupControl());
    ASSERT_NE(list, nullptr);
    // Rows: find the centre of row 2 and of the separator row 1.
    const wxRect row2 = list->GetItemRect(2);
    guitest::Click(list, wxPoint(row2.x + 10, row2.y + row2.height / 2));
    ASSERT_TRUE(guitest::WaitFor([this] { return !combo->IsPopupShown(); }));
    // Row 2 is item 1, as the separator above it has no number.
    EXPECT_EQ(events, std::vector<int>({1}));
    EXPECT_EQ(combo->GetValue(), "B");

    now += 1000;
    ASSERT_TRUE(OpenByClick());
    // `list` is used again after a close, so the popup control has to outlive the closing of its
    // window.
    const wxRect row1 = list->GetItemRect(1);
    guitest::Click(list, wxPoint(row1.x + 10, row1.y + row1.height / 2));
    // Clicking a separator still closes the popup and still sends an event.
    ASSERT_TRUE(guitest::WaitFor([this] { return !combo->IsPopupShown(); }));
    EXPECT_EQ(events, std::vector<int>({1, -1})); // a separator has no item number
}

TEST_F(OwnerDrawnCombo, InsertingAndDeletingKeepTheValueOnItsItem)
{
    Make(Items({"A", "B", "C"}));
    combo->SetSelection(1);
    EXPECT_EQ(combo->GetValue(), "B");

    // Inserting at or before the selected row moves the selection down by one: 1 to 2, then 2 to
    // 3. Row 4 lies behind it and changes nothing.
    combo->Insert("first", 0);
    EXPECT_EQ(combo->GetSelection(), 2);
    EXPECT_EQ(combo->GetValue(), "B");
    combo->Insert("at the value", 2);
    EXPECT_EQ(combo->GetSelection(), 3);
    combo->Insert("after", 4);
    EXPECT_EQ(combo->GetSelection(), 3);
    EXPECT_EQ(combo->Append("last"), 6);

    combo->Delete(0);
    EXPECT_EQ(combo->GetSelection(), 2);
    EXPECT_EQ(combo->GetString(2), "B");
    // Deleting the selected row itself clears both selection and value instead of passing them to
    // a neighbour.
    combo->Delete(2);
    EXPECT_EQ(combo->GetSelection(), -1);
    EXPECT_EQ(combo->GetValue(), "");
    EXPECT_EQ(combo->GetCount(), 5u);

    // Out of range selections mean none; the maps follow every change.
    combo->SetSelection(9);
    EXPECT_EQ(combo->GetSelection(), -1);
    combo->Insert("----", 1);
    // The rows are now A, the separator, then four more items; -1 marks the separator, and the
    // reverse map skips row 1.
    EXPECT_EQ(Ints(combo->RowToItem()), std::vector<int>({0, -1, 1, 2, 3, 4}));
    EXPECT_EQ(Ints(combo->ItemToRow()), std::vector<int>({0, 2, 3, 4, 5}));
    combo->Clear();
    EXPECT_EQ(combo->GetCount(), 0u);
    EXPECT_TRUE(combo->RowToItem().empty());
    // Changes made by code send no events.
    EXPECT_TRUE(events.empty());
}

TEST_F(OwnerDrawnCombo, InsertIntoAnEditableStyleMakesTheNewItemTheValue)
{
    // Style 0 leaves out wxCB_READONLY. With that flag, the insert would keep "B" selected and
    // move it to row 2.
    Make(Items({"A", "B"}), wxPoint(100, 60), 0);
    combo->SetSelection(1);
    combo->Insert("new", 0);
    EXPECT_EQ(combo->GetSelection(), 0);
    EXPECT_EQ(combo->GetValue(), "new");
}

TEST_F(OwnerDrawnCombo, SeparatorsNeverWidenTheList)
{
    Make(Items({"A", "B"}));
    const int narrow = combo->GetListPopup()->GetWidestItemWidth();
    combo->Append("------------------------------------------------------------");
    EXPECT_EQ(combo->GetListPopup()->GetWidestItemWidth(), narrow);
    combo->Append("A much longer item text than before");
    // The widest width is the text extent plus 4 pixels.
    EXPECT_EQ(combo->GetListPopup()->GetWidestItemWidth(),
              combo->GetTextExtent("A much longer item text than before").x + 4);
}

TEST_F(OwnerDrawnCombo, BestSizeAndAreas)
{
    Make(Items({"A"}));
    const wxSize best = combo->GetBestSize();
    EXPECT_EQ(best.x, 170);
    // A 9-point font gives a height of 23.
    EXPECT_EQ(best.y, 2 * combo->GetFont().GetPointSize() + 5);
    const wxSize client = combo->GetClientSize();
    // The button takes the rightmost 17 pixels and the text area the rest, without gap or overlap:
    // a client width of 170 splits at x 153.
    EXPECT_EQ(combo->GetButtonRect(), wxRect(client.x - 17, 0, 17, client.y));
    EXPECT_EQ(combo->GetTextRect(), wxRect(0, 0, client.x - 17, client.y));
}

TEST_F(OwnerDrawnCombo, PaintsTheValueOnlyWhenThereIsOne)
{
    Make(Items({"WWWWWWWW", "B"}));
    // The value as the control paints it into its text area.
    auto paintValue = [this] {
        const wxRect area = combo->GetTextRect();
        wxBitmap bitmap(area.width, area.height, 24);
        {
            // The inner scope ends the DC, which releases the bitmap before it is converted.
            wxMemoryDC dc(bitmap);
            // Starting from the same white pixels makes any difference between two images come
            // from the painting alone.
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            dc.SetFont(combo->GetFont());
            combo->GetPopup()->PaintComboControl(dc, wxRect(wxPoint(0, 0), area.GetSize()));
        }
        return bitmap.ConvertToImage();
    };
    const wxImage empty = paintValue();
    combo->SetSelection(0);
    const wxImage withValue = paintValue();
    EXPECT_GT(guitest::ImageDifference(empty, withValue), 0.02);
    combo->SetSelection(-1);
    // Must match exactly: clearing the selection leaves no trace of the old text.
    EXPECT_EQ(guitest::ImageDifference(empty, paintValue()), 0.0);
}

TEST_F(OwnerDrawnCombo, RegisteredByClassName)
{
    EXPECT_NE(wxClassInfo::FindClass("CQSComboControl"), nullptr);
    EXPECT_NE(wxClassInfo::FindClass("CQSOwnerDrawnComboBox"), nullptr);
    const wxClassInfo *base = wxClassInfo::FindClass("CQSComboControlBase");
    ASSERT_NE(base, nullptr);
    // Registered by name, yet the class info cannot create an instance.
    EXPECT_FALSE(base->IsDynamic());
    // Runs only the default constructor and never Create, so there is no native window and a plain
    // delete is enough.
    wxObject *made = wxCreateDynamicObject("CQSOwnerDrawnComboBox");
    EXPECT_NE(dynamic_cast<CQSOwnerDrawnComboBox *>(made), nullptr);
    delete made;
}

} // namespace
