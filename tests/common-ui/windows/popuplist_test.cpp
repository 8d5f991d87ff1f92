/*
 * Drives a choice control that opens its own popup list when an item is too wide for it and
 * otherwise leaves the click to the native list. The fixture puts the control on a borderless
 * frame and records its selection at each choice event. Make has to run first in a test, because
 * item texts are built to measure from the control's real width and font. Tests then open the list
 * with a real click and compare its position, size, texts and selection with the owner, and the
 * recorded events with the expected ones.
 */
#include "common-ui/popuplist.h"

#include <vector>

#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include "tests/support/guitest.h"

using commonui::CKVPopUpList;
using commonui::CPopUpChoice;

namespace {

// With a client area of the same width, which the first test asserts, the width that TextWiderBy
// starts from is 120 - 10 = 110 pixels.
constexpr int ChoiceWidth = 120;

wxArrayString Strings(std::initializer_list<wxString> texts)
{
    wxArrayString items;
    for (const wxString &text : texts)
        items.Add(text);
    return items;
}

// A frame with one CPopUpChoice of 120 pixels at `pos` (screen).
class PopUpChoice : public ::testing::Test
{
protected:
    // The frame is null when a test never called Make. Destroying it takes the panel and the
    // choice along as its children, and the pump lets the queued deletion happen before the next
    // test.
    void TearDown() override
    {
        if (frame != nullptr)
            frame->Destroy();
        guitest::Pump(50);
    }

    void Make(const wxArrayString &items, const wxPoint &framePos = wxPoint(100, 100),
              const wxSize &frameSize = wxSize(400, 150))
    {
        // Without a border the client area starts at `framePos`, so the choice lies exactly 10
        // pixels right of and below that point on the screen. The tests at the screen edges count
        // on this.
        frame = new wxFrame(nullptr, wxID_ANY, "choice", framePos, frameSize, wxBORDER_NONE);
        auto *panel = new wxPanel(frame);
        choice = new CPopUpChoice(panel, 815, wxPoint(10, 10), wxSize(ChoiceWidth, -1), items);
        // Stores the selection at the moment of the event. The length of `events` is thus the
        // number of events, which lets a test prove that closing the list sends exactly one.
        choice->Bind(wxEVT_CHOICE, [this](wxCommandEvent &event) {
            events.push_back(choice->GetSelection());
            EXPECT_EQ(event.GetId(), 815);
        });
        frame->Show();
        ASSERT_TRUE(guitest::WaitFor([this] { return choice->IsShownOnScreen(); }));
        guitest::Pump(150);
    }

    // A text `extra` pixels wider than the choice's client width - 10.
    wxString TextWiderBy(int extra) const
    {
        // Approaches the target with "i" while it still fits and then fills up with the dot until
        // the width is reached. With a client width of 120 and `extra` 10 the target is 120, and
        // the text is at least that wide in whatever font is in use.
        const int target = choice->GetClientSize().x - 10 + extra;
        wxString text = "W";
        while (choice->GetTextExtent(text + "i").x <= target)
            text += "i";
        while (choice->GetTextExtent(text).x < target)
            text += ".";
        return text;
    }

    // The popup is asked for again at each poll because the click is handled in the event loop.
    // The result is null if none was reported before the wait ran out, so callers check it before
    // use.
    CKVPopUpList *OpenByClick()
    {
        guitest::Click(choice, wxPoint(10, choice->GetSize().y / 2));
        CKVPopUpList *popup = nullptr;
        guitest::WaitFor([&] {
            popup = choice->GetOpenPopup();
            return popup != nullptr && popup->IsShownOnScreen();
        }, 2000);
        guitest::Pump(100);
        return popup;
    }

    // Plain pointers, since wxWidgets parents own their children. Only the frame is ever destroyed
    // by the fixture.
    wxFrame *frame = nullptr;
    CPopUpChoice *choice = nullptr;
    std::vector<int> events;
};

wxArrayString Many(int count)
{
    wxArrayString items;
    for (int i = 0; i < count; ++i)
        items.Add(wxString::Format("Item %d", i));
    return items;
}

TEST_F(PopUpChoice, ItemsThatFitLeaveTheClickToTheNativeList)
{
    Make(Strings({"One", "Two", "----", ""}));
    ASSERT_EQ(choice->GetClientSize().x, ChoiceWidth);
    EXPECT_FALSE(choice->HasWideItems());
    guitest::Click(choice, wxPoint(10, choice->GetSize().y / 2));
    guitest::Pump(200);
    EXPECT_EQ(choice->GetOpenPopup(), nullptr);
    // Looks through all top-level windows as well, which would also find a popup that the choice
    // does not report.
    for (wxWindow *window : wxTopLevelWindows)
        EXPECT_EQ(dynamic_cast<CKVPopUpList *>(window), nullptr);
    guitest::Key(WXK_ESCAPE); // closes the native list
    guitest::Pump(100);
}

TEST_F(PopUpChoice, OneItemTenPixelsTooWideOpensAPopupBelow)
{
    Make(Strings({"One", "Two"}));
    // Measured only after Make, because the text depends on the control. Inserted at 1, it moves
    // "Two" to index 2, and with the dashes appended the list has four rows.
    const wxString wide = TextWiderBy(10);
    choice->Insert(wide, 1);
    // Separators never count as wide.
    choice->Append(wxString('-', 200));
    EXPECT_TRUE(choice->HasWideItems());
    choice->SetSelection(2);

    CKVPopUpList *popup = OpenByClick();
    ASSERT_NE(popup, nullptr);
    const wxRect control(choice->GetScreenPosition(), choice->GetSize());
    const wxRect rect(popup->GetScreenPosition(), popup->GetSize());
    // The popup is as wide as the longest text plus at least 5 pixels, starts directly under the
    // control and has a height of one character height per row.
    EXPECT_GE(rect.width, choice->GetTextExtent(wide).x + 5);
    EXPECT_EQ(rect.y, control.y + control.height);
    EXPECT_EQ(rect.x, control.x);
    EXPECT_EQ(rect.height, 4 * choice->GetCharHeight());
    // Full texts, and the owner's selection.
    EXPECT_EQ(popup->GetList()->GetString(1), wide);
    EXPECT_EQ(popup->GetList()->GetSelection(), 2);

    // Closing without moving the mouse: the same selection, still an event.
    popup->Close();
    guitest::Pump(100);
    // A single entry means a single event, although the selection is the one set before opening.
    EXPECT_EQ(events, std::vector<int>({2}));
    EXPECT_EQ(choice->GetSelection(), 2);
    EXPECT_EQ(choice->GetOpenPopup(), nullptr);
}

TEST_F(PopUpChoice, ThePointerChoosesTheRowAndAClickCloses)
{
    Make(Strings({"One", "Two", "Three"}));
    choice->Append(TextWiderBy(30));
    // Starting on row 0 makes sure that the later selection of row 2 comes from the pointer.
    choice->SetSelection(0);
    CKVPopUpList *popup = OpenByClick();
    ASSERT_NE(popup, nullptr);
    wxListBox *list = popup->GetList();
    // Find row 2 on the screen by asking the list itself.
    wxPoint inRow2;
    // The first y that hits row 2 is its top pixel, and two more pixels lead inside the row. A
    // point that was found has x 20, so it can't be confused with the default point tested below.
    for (int y = 0; y < list->GetClientSize().y; ++y)
        if (list->HitTest(wxPoint(20, y)) == 2) {
            inRow2 = wxPoint(20, y + 2);
            break;
        }
    ASSERT_NE(inRow2, wxPoint());
    // Two positions one pixel apart guarantee a movement over the row even if the pointer already
    // rested on one of them.
    guitest::MoveMouse(list->GetScreenPosition() + inRow2 - wxPoint(0, 1));
    guitest::MoveMouse(list->GetScreenPosition() + inRow2);
    EXPECT_TRUE(guitest::WaitFor([&] { return list->GetSelection() == 2; }));
    guitest::Click(list, inRow2);
    EXPECT_TRUE(guitest::WaitFor([&] { return !events.empty(); }));
    guitest::Pump(100);
    // Selecting by pointer and then clicking gives one event in all, not one for each.
    EXPECT_EQ(events, std::vector<int>({2}));
    EXPECT_EQ(choice->GetSelection(), 2);
    EXPECT_EQ(choice->GetOpenPopup(), nullptr);
}

TEST_F(PopUpChoice, EnterClosesThePopupOnce)
{
    Make(Strings({"One", "Two"}));
    choice->Append(TextWiderBy(30));
    choice->SetSelection(1);
    CKVPopUpList *popup = OpenByClick();
    ASSERT_NE(popup, nullptr);
    // Keys reach the window under the pointer (no window manager): the
    // pointer rests on the row that is already selected.
    wxListBox *list = popup->GetList();
    wxPoint inRow1;
    for (int y = 0; y < list->GetClientSize().y && inRow1 == wxPoint(); ++y)
        if (list->HitTest(wxPoint(20, y)) == 1)
            inRow1 = wxPoint(20, y + 2);
    ASSERT_NE(inRow1, wxPoint());
    guitest::MoveMouse(list->GetScreenPosition() + inRow1);
    ASSERT_TRUE(guitest::Focus(list));
    guitest::Key(WXK_RETURN);
    // The popup being gone is not enough. The pump after it leaves time for a second event from
    // the focus change, which would then show up in `events`.
    EXPECT_TRUE(guitest::WaitFor([&] { return choice->GetOpenPopup() == nullptr; }));
    guitest::Pump(100);
    // The focus moves back to the owner, which takes it from the closed
    // list: still one event.
    EXPECT_EQ(events, std::vector<int>({1}));
}

TEST_F(PopUpChoice, NearTheBottomThePopupOpensAbove)
{
    const wxRect screen = wxDisplay(0u).GetGeometry();
    // The frame starts 60 pixels above the lower screen edge, which leaves no room for four rows
    // under the control.
    Make(Strings({"One", "Two", "Three"}), wxPoint(100, screen.height - 60));
    choice->Append(TextWiderBy(30));
    CKVPopUpList *popup = OpenByClick();
    ASSERT_NE(popup, nullptr);
    const int height = 4 * choice->GetCharHeight();
    // Opened above, the list ends 2 pixels before the control's top edge, while below it there is
    // no gap.
    EXPECT_EQ(popup->GetScreenPosition().y,
              choice->GetScreenPosition().y - height - 2);
    EXPECT_EQ(popup->GetSize().y, height);
}

TEST_F(PopUpChoice, FortyItemsGiveTwentyFiveRowsAndRoomForTheScrollBar)
{
    wxArrayString items = Many(40);
    Make(items);
    // Replacing item 3 keeps the count at 40 and makes the list wide enough for the own popup.
    choice->SetString(3, TextWiderBy(30));
    wxSize size;
    wxPoint pos;
    // Computes the placement without opening anything. The same size is compared with the real
    // popup further down.
    choice->PlacePopup(size, pos);
    EXPECT_EQ(size.y, 25 * choice->GetCharHeight());
    // More than 25 rows need a scroll bar, for which 20 pixels are added to the width of the
    // longest text plus 5.
    EXPECT_EQ(size.x, choice->GetPopupWidth() + 20);
    EXPECT_EQ(size.x, choice->GetTextExtent(TextWiderBy(30)).x + 5 + 20);

    CKVPopUpList *popup = OpenByClick();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->GetSize(), size);
    popup->Close();
}

TEST_F(PopUpChoice, AtTheRightEdgeThePopupIsNarrowedAndWideItemsShortened)
{
    const wxRect screen = wxDisplay(0u).GetGeometry();
    // The control starts 160 pixels before the screen's right edge.
    Make(Strings({"One", "----"}), wxPoint(screen.width - 170, 100), wxSize(170, 120));
    const wxString wide = "A rather long item text that cannot fit near the edge of the screen";
    choice->Append(wide);
    CKVPopUpList *popup = OpenByClick();
    ASSERT_NE(popup, nullptr);
    const int x = choice->GetScreenPosition().x;
    // The control starts at screen width - 170 + 10, so 160 pixels remain and the popup gets 160 -
    // 5 = 155.
    EXPECT_EQ(popup->GetSize().x, screen.width - x - 5);
    wxListBox *list = popup->GetList();
    EXPECT_EQ(list->GetString(0), "One");
    EXPECT_EQ(list->GetString(1), "----");
    const wxString shortened = list->GetString(2);
    EXPECT_TRUE(shortened.EndsWith("...")) << shortened;
    // Without the three dots the rest has to be an unchanged beginning of the full text.
    EXPECT_TRUE(wide.StartsWith(shortened.Left(shortened.length() - 3)));
    EXPECT_LE(list->GetTextExtent(shortened).x, list->GetClientSize().x - 10);
    // The owner keeps the full text.
    EXPECT_EQ(choice->GetString(2), wide);
    popup->Close();
}

TEST_F(PopUpChoice, SeparatorsAreNeverWideNorSetTheWidth)
{
    // 300 dashes are far wider than the control, yet the width comes from "One" alone.
    Make(Strings({"One", wxString('-', 300), ""}));
    EXPECT_FALSE(choice->HasWideItems());
    EXPECT_EQ(choice->GetPopupWidth(), choice->GetTextExtent("One").x + 5);
    // Only dashes, or nothing at all, make a separator. One other character makes it an ordinary
    // item.
    EXPECT_TRUE(CPopUpChoice::IsSeparator("----"));
    EXPECT_TRUE(CPopUpChoice::IsSeparator(""));
    EXPECT_FALSE(CPopUpChoice::IsSeparator("--a-"));
}

} // namespace
