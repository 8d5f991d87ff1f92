// The printer list: its records by address, the painting of its rows and
// the tooltip of the hovered row.
#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/tooltip.h>

#include "norvane/pages/halvoseverlist.h"
#include "tests/support/guitest.h"

namespace
{

using norvane::HalvoSeverList;
using norvane::ServerListItem;

// Exercises the printer list on three levels: direct calls on its records, single rows painted
// into a bitmap, and real pointer moves and clicks. A test opens a ListFrame, fills its list with
// records from Item, and then reads counts, pixels, the hovered row or the selection. Item
// allocates with new and nothing here deletes the record, as AddItem takes it over. DrawRow paints
// without the window, and Pixel and CountNear read the resulting image.
ServerListItem *Item(const wxString &address, const wxString &name, bool connected = true)
{
    auto *item = new ServerListItem;
    item->address = address;
    item->displayName = name;
    item->connected = connected;
    return item;
}

// A shown window with one list, alive for the length of a test. The frame has to be declared
// before the list, because members are initialised in that order and the list takes the frame as
// its parent.
struct ListFrame
{
    wxFrame *frame = new wxFrame(nullptr, wxID_ANY, "list", wxPoint(40, 40), wxSize(420, 220));
    HalvoSeverList *list = new HalvoSeverList(frame, 3333, wxPoint(40, 10), wxSize(333, 128),
                                              wxVSCROLL | wxBORDER_SIMPLE);
    ListFrame()
    {
        frame->Show();
        // Row rectangles and pointer positions mean something only once the window is really on
        // screen, which happens some time after Show.
        guitest::WaitFor([this] { return frame->IsShownOnScreen(); });
        guitest::Pump(50);
    }
    ~ListFrame()
    {
        // The list is a child and goes with its frame. The deletion is deferred, so the pump
        // completes it before the next test opens a window.
        frame->Destroy();
        guitest::Pump();
    }
};

TEST(ServerList, RecordsAreKeptOncePerAddress)
{
    ListFrame f;
    f.list->AddItem(Item("a", "Press A"));
    f.list->AddItem(Item("b", "Press B"));
    // The same address again: the new record is dropped, the first kept.
    f.list->AddItem(Item("a", "Other name"));
    ASSERT_EQ(f.list->GetItemCount(), 2u);
    EXPECT_EQ(f.list->GetItemTotal(), 2u);
    // The name tells which of the two records for "a" survived; the count alone could not.
    EXPECT_EQ(f.list->GetItemName(0), "Press A");
    EXPECT_EQ(f.list->GetItemAddress(1), "b");

    // Unknown addresses (letter case counts) change nothing.
    f.list->RemoveItem("A");
    f.list->RemoveItem("c");
    EXPECT_EQ(f.list->GetItemCount(), 2u);

    // Rows that do not exist answer empty texts.
    EXPECT_EQ(f.list->GetItemName(2), "");
    EXPECT_EQ(f.list->GetItemAddress(7), "");

    // Rows close up after a removal: "b" moves from row 1 to row 0.
    f.list->RemoveItem("a");
    ASSERT_EQ(f.list->GetItemCount(), 1u);
    EXPECT_EQ(f.list->GetItemAddress(0), "b");
    // A removed address may be listed again.
    f.list->AddItem(Item("a", "Press A"));
    // An address listed again goes to the end and does not get its old row back.
    EXPECT_EQ(f.list->GetItemAddress(1), "a");

    f.list->ClearItems(true);
    EXPECT_EQ(f.list->GetItemCount(), 0u);
    EXPECT_EQ(f.list->GetItemTotal(), 0u);
    // Also shows that clearing forgets the addresses: if "b" were still known, this record would
    // be dropped as a duplicate and the count would stay 0.
    f.list->AddItem(Item("b", "Press B"));
    EXPECT_EQ(f.list->GetItemCount(), 1u);
}

TEST(ServerList, EveryRowIs25PixelsHigh)
{
    ListFrame f;
    f.list->AddItem(Item("a", "Press A"));
    f.list->AddItem(Item("b", "Press B"));
    f.list->AddItem(Item("c", "Press C"));
    for (size_t n = 0; n < 3; ++n) {
        EXPECT_EQ(f.list->OnMeasureItem(n), 25);
        EXPECT_EQ(f.list->GetItemRect(n).height, 25) << n;
        // Rows follow each other without a gap, at 0, 25 and 50. The pointer tests build on this:
        // y 30 lies in row 1.
        EXPECT_EQ(f.list->GetItemRect(n).y, static_cast<int>(25 * n)) << n;
    }
}

// Counts the pixels of the text box of a row (x 30 .. width - 25, y 5 ..
// 22) that are near `colour`.
int CountNear(const wxImage &image, const wxColour &colour, int tolerance = 60)
{
    int count = 0;
    // For a 400 pixel wide row this scans x 30 to 374 and y 5 to 21. Glyph edges are blended with
    // the background, so each channel may differ by the tolerance.
    for (int y = 5; y < 22; ++y)
        for (int x = 30; x < image.GetWidth() - 25; ++x)
            if (std::abs(image.GetRed(x, y) - colour.Red()) <= tolerance &&
                std::abs(image.GetGreen(x, y) - colour.Green()) <= tolerance &&
                std::abs(image.GetBlue(x, y) - colour.Blue()) <= tolerance)
                ++count;
    return count;
}

wxImage DrawRow(const HalvoSeverList &list, size_t n)
{
    wxBitmap bitmap(400, 25, 24);
    wxMemoryDC dc(bitmap);
    // No test expects this colour, so an area that the row painting leaves out shows up in the
    // pixel checks.
    dc.SetBackground(wxBrush(wxColour(1, 2, 3)));
    dc.Clear();
    // Calls the painting directly with a rectangle at the origin, so scrolling and window size
    // play no part, and n may also lie beyond the last row.
    list.OnDrawItem(dc, wxRect(0, 0, 400, 25), n);
    // The bitmap has to be released by the DC before it is converted to an image.
    dc.SelectObject(wxNullBitmap);
    return bitmap.ConvertToImage();
}

wxColour Pixel(const wxImage &image, int x, int y)
{
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

TEST(ServerList, RowsArePaintedByStateSelectionAndHighlight)
{
    ListFrame f;
    // The wide letters give enough solid pixels for the count of text pixels to be reliable in any
    // usual font.
    f.list->AddItem(Item("a", "WWWWWWWW Connected", true));
    f.list->AddItem(Item("b", "WWWWWWWW Missing", false));

    const wxColour white(255, 255, 255), blue(0, 162, 232), red(255, 0, 0), black(0, 0, 0);
    struct Case
    {
        size_t row;
        int selected;
        bool highlight;
        wxColour background;
        wxColour text;
        wxColour absent; // a text colour the row must not use
    };
    // Selection colours win over the connection state: a missing printer is red on white, but
    // white on blue once its row is selected and the highlight is on.
    const Case cases[] = {
        {0, -1, true, white, black, red},
        {1, -1, true, white, red, black},
        {1, 1, true, blue, white, red},
        {0, 0, true, blue, white, black},
        // Highlight off: a selected row looks like the others.
        {1, 1, false, white, red, white},
        {0, 0, false, white, black, red},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " selected " << c.selected
                                        << " highlight " << c.highlight);
        // Both settings are made in each round, since the list keeps them from the row before.
        f.list->SetSelection(c.selected);
        f.list->SetSelectionHighlight(c.highlight);
        const wxImage image = DrawRow(*f.list, c.row);
        // Both samples, at x 5 and x 395, lie outside the text box, so no letter can cover them.
        EXPECT_EQ(Pixel(image, 5, 5), c.background);
        EXPECT_EQ(Pixel(image, 395, 10), c.background);
        EXPECT_GT(CountNear(image, c.text), 10);
        // Where the absent colour is also the background, as in the case of red text on white with
        // white absent, the count would find the background itself.
        if (c.absent != c.background) {
            // A narrower tolerance than for the text, so that blended edge pixels are not mistaken
            // for the unwanted colour.
            EXPECT_EQ(CountNear(image, c.absent, 30), 0);
        }
    }

    // The bands' bottom lines: grey on the white band (not in its first
    // column), dark grey on the blue one.
    f.list->SetSelection(-1);
    wxImage plain = DrawRow(*f.list, 0);
    // The grey line is the second row of pixels from the bottom, y 23, with a white one below it
    // at y 24; on the blue band the line sits at y 24 itself.
    EXPECT_EQ(Pixel(plain, 10, 23), wxColour(203, 203, 203));
    EXPECT_EQ(Pixel(plain, 0, 23), white);
    EXPECT_EQ(Pixel(plain, 10, 24), white);
    f.list->SetSelection(0);
    // The last case of the table left the highlight off, and without it row 0 would be painted
    // white.
    f.list->SetSelectionHighlight(true);
    wxImage selected = DrawRow(*f.list, 0);
    EXPECT_EQ(Pixel(selected, 10, 24), wxColour(51, 51, 51));

    // Beyond the rows: filled with (240, 240, 240), no text.
    wxImage outside = DrawRow(*f.list, 2);
    // Three points spread over the rectangle, one of them its last pixel, show that the whole area
    // is filled.
    EXPECT_EQ(Pixel(outside, 5, 5), wxColour(240, 240, 240));
    EXPECT_EQ(Pixel(outside, 200, 12), wxColour(240, 240, 240));
    EXPECT_EQ(Pixel(outside, 399, 24), wxColour(240, 240, 240));
}

TEST(ServerList, TextStaysInsideItsBox)
{
    ListFrame f;
    // Far wider than the 345 pixels of the box, and marked as missing because red occurs nowhere
    // else in a row.
    f.list->AddItem(Item("a", wxString('W', 200), false));
    const wxImage image = DrawRow(*f.list, 0);
    // No text left of x 30 or right of width - 25.
    for (int y = 0; y < 25; ++y) {
        // The values 29 and 376 lie just outside the box, which ends at 400 - 25 = 375.
        for (int x : {0, 10, 29, 376, 390, 399})
            EXPECT_NE(Pixel(image, x, y), wxColour(255, 0, 0)) << x << "," << y;
    }
    // Without this the test would also pass if no text were drawn at all.
    EXPECT_GT(CountNear(image, wxColour(255, 0, 0)), 10);
}

TEST(ServerList, TooltipIsSetOncePerRowAndClearedOutsideTheRows)
{
    ListFrame f;
    f.list->AddItem(Item("a", "Press A"));
    f.list->AddItem(Item("b", "Press B"));

    // The result says whether the tooltip was set or cleared by this call, not whether there is
    // one.
    EXPECT_TRUE(f.list->UpdateToolTip(wxPoint(50, 5)));
    EXPECT_EQ(f.list->GetHoverIndex(), 0);
    EXPECT_EQ(f.list->GetToolTipText(), "Press A");
    // Moving within the row sets nothing again.
    EXPECT_FALSE(f.list->UpdateToolTip(wxPoint(60, 20)));
    EXPECT_FALSE(f.list->UpdateToolTip(wxPoint(100, 12)));

    EXPECT_TRUE(f.list->UpdateToolTip(wxPoint(60, 30)));
    EXPECT_EQ(f.list->GetHoverIndex(), 1);
    EXPECT_EQ(f.list->GetToolTipText(), "Press B");

    // Below the last row: cleared, once.
    EXPECT_TRUE(f.list->UpdateToolTip(wxPoint(60, 80)));
    EXPECT_EQ(f.list->GetHoverIndex(), -1);
    EXPECT_EQ(f.list->GetToolTipText(), "");
    EXPECT_FALSE(f.list->UpdateToolTip(wxPoint(70, 100)));

    // Crossing the text limit counts as a change even within one row.
    const int limit = f.list->GetItemRect().GetRight() -
                      std::abs(f.list->GetSize().x - f.list->GetClientSize().x) - 25;
    // The pointer comes from outside the rows, so this call changes the row. The next ones stay in
    // row 0 and differ in which side of the limit x lies on: crossing it in either direction
    // counts, moving on beyond it does not.
    EXPECT_TRUE(f.list->UpdateToolTip(wxPoint(10, 5)));
    EXPECT_TRUE(f.list->UpdateToolTip(wxPoint(limit + 1, 5)));
    EXPECT_FALSE(f.list->UpdateToolTip(wxPoint(limit + 2, 6)));
    EXPECT_TRUE(f.list->UpdateToolTip(wxPoint(limit - 1, 6)));
}

TEST(ServerList, RealPointerMotionSetsTheTooltip)
{
    ListFrame f;
    f.list->AddItem(Item("a", "Press A"));
    f.list->AddItem(Item("b", "Press B"));
    // Goes through the window's own motion events instead of a direct call. They arrive through
    // the event loop, so the hovered row is polled.
    guitest::MoveMouse(f.list->ClientToScreen(wxPoint(60, 30)));
    EXPECT_TRUE(guitest::WaitFor([&] { return f.list->GetHoverIndex() == 1; }));
    EXPECT_EQ(f.list->GetToolTipText(), "Press B");
    // Still inside the list, which is 128 pixels high, but below both rows: the tooltip is cleared
    // by motion and not by leaving the window.
    guitest::MoveMouse(f.list->ClientToScreen(wxPoint(60, 100)));
    EXPECT_TRUE(guitest::WaitFor([&] { return f.list->GetHoverIndex() == -1; }));
    EXPECT_EQ(f.list->GetToolTipText(), "");
}

TEST(ServerList, AClickSelectsTheRow)
{
    ListFrame f;
    f.list->AddItem(Item("a", "Press A"));
    f.list->AddItem(Item("b", "Press B"));
    int selections = 0;
    // wxWidgets sends this event for a choice made by the user and not for SetSelection, so the
    // count shows that the click itself chose the row.
    f.list->Bind(wxEVT_LISTBOX, [&](wxCommandEvent &) { ++selections; });
    guitest::Click(f.list, wxPoint(60, 30));
    EXPECT_TRUE(guitest::WaitFor([&] { return f.list->GetSelection() == 1; }));
    // One click gives one event, even though press and release are separate mouse events.
    EXPECT_EQ(selections, 1);
}

} // namespace
