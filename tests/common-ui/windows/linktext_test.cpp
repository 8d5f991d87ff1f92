/*
 * Tests the clickable texts with simulated mouse input. HyperLink and HyperLink_Norvane post a
 * button event to the parent of their owner, whereas KVTLinkText hands its target to a replaceable
 * opener. LinkFrame supplies the usual nesting of frame, panel and link and records the events,
 * and OpenerSpy stands in for the opener so that nothing is really opened. Each test places the
 * link, moves or clicks the mouse, and then pumps events until the effect arrives.
 */
#include "common-ui/linktext.h"

#include <vector>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/tooltip.h>

#include "tests/support/guitest.h"

using namespace commonui;

namespace {

constexpr int kLinkId = 4711;

// A frame with a panel, the link on the panel; the frame records the
// button clicks that reach it.
class LinkFrame : public wxFrame
{
public:
    LinkFrame() : wxFrame(nullptr, wxID_ANY, "links", wxPoint(100, 100), wxSize(400, 200))
    {
        panel = new wxPanel(this, wxID_ANY);
        // Keeps the id and the integer of each click, the two values a link is expected to send
        // along.
        Bind(wxEVT_BUTTON, [this](wxCommandEvent &e) { clicks.push_back({e.GetId(), e.GetInt()}); });
        // Counts clicks that arrive at the panel and skips them, so they would still travel on to
        // the frame. A link that posted to its owner would thus show up in both records.
        panel->Bind(wxEVT_BUTTON, [this](wxCommandEvent &e) {
            panelClicks++;
            e.Skip();
        });
    }
    void Place(wxWindow *link)
    {
        link->SetPosition(wxPoint(60, 60));
        Show();
        // Simulated mouse input needs a window that is really on the screen, so tests call Place()
        // before they click.
        guitest::WaitFor([this] { return IsShownOnScreen(); });
        guitest::Pump(100);
    }
    wxPanel *panel;
    std::vector<std::pair<int, int>> clicks;
    int panelClicks = 0;
};

// Records what links open, instead of opening it.
class OpenerSpy
{
public:
    OpenerSpy()
    {
        // SetOpener() returns the opener it replaces, which the destructor puts back. The lambda
        // refers to this object, so the spy has to live as long as clicks can arrive.
        previous = KVTLinkText::SetOpener([this](const wxString &t) { opened.push_back(t); });
    }
    ~OpenerSpy() { KVTLinkText::SetOpener(previous); }
    std::vector<wxString> opened;
    KVTLinkText::Opener previous;
};

wxPoint Centre(wxWindow *w)
{
    // The result is relative to the window itself; callers convert it where screen coordinates are
    // needed.
    const wxSize s = w->GetSize();
    return wxPoint(s.x / 2, s.y / 2);
}

TEST(HyperLink, ClickReachesTheOwnersParentWithItsIdAndPayloadAndOpensNothing)
{
    OpenerSpy spy;
    auto *frame = new LinkFrame;
    auto *link = new HyperLink(frame->panel, kLinkId, "Reprint", 2, kLinkId);
    frame->Place(link);
    guitest::Click(link, Centre(link));
    ASSERT_TRUE(guitest::WaitFor([&] { return !frame->clicks.empty(); }));
    // Keeps pumping after the first click so that a second, unwanted one would be counted too.
    guitest::Pump(100);
    ASSERT_EQ(frame->clicks.size(), 1u);
    EXPECT_EQ(frame->clicks[0], std::make_pair(kLinkId, 2));
    EXPECT_EQ(frame->panelClicks, 0) << "posted to the owner's parent, not to the owner";
    EXPECT_TRUE(spy.opened.empty());
    EXPECT_EQ(link->GetForegroundColour(), *wxBLUE);
    frame->Destroy();
    guitest::Pump();
}

TEST(HyperLink, OnlyAReleaseOverTheLinkPosts)
{
    OpenerSpy spy;
    auto *frame = new LinkFrame;
    auto *link = new HyperLink(frame->panel, kLinkId, "Reprint", 2, kLinkId);
    frame->Place(link);
    // Relative to the link, which Place() puts at x 60 on the panel: -40 is therefore x 20, still
    // over the panel but left of the link.
    const wxPoint outside(-40, Centre(link).y);

    // Press on the link, release elsewhere: nothing.
    guitest::Press(link, Centre(link));
    guitest::Release(link, outside);
    guitest::Pump(300);
    EXPECT_TRUE(frame->clicks.empty());

    // Press elsewhere, release over the link: one click.
    guitest::Press(link, outside);
    guitest::Release(link, Centre(link));
    ASSERT_TRUE(guitest::WaitFor([&] { return !frame->clicks.empty(); }));
    guitest::Pump(100);
    EXPECT_EQ(frame->clicks.size(), 1u);
    EXPECT_TRUE(spy.opened.empty());
    frame->Destroy();
    guitest::Pump();
}

TEST(HyperLink, LinkWithoutGrandparentPostsNothing)
{
    // A link straight on a top-level window: its owner has no parent.
    auto *frame = new wxFrame(nullptr, wxID_ANY, "bare", wxPoint(100, 100), wxSize(300, 150));
    int clicks = 0;
    // Would catch an event posted to the owner itself, which here is the frame.
    frame->Bind(wxEVT_BUTTON, [&](wxCommandEvent &) { clicks++; });
    auto *link = new HyperLink(frame, kLinkId, "Reprint", 2, kLinkId);
    link->SetPosition(wxPoint(40, 40));
    frame->Show();
    guitest::WaitFor([&] { return frame->IsShownOnScreen(); });
    guitest::Pump(100);
    guitest::Click(link, Centre(link));
    // No event is expected, so there is nothing to wait for but a fixed time.
    guitest::Pump(300);
    EXPECT_EQ(clicks, 0);
    frame->Destroy();
    guitest::Pump();
}

TEST(HyperLink, RedWhileHoveredBlueAfterLeaving)
{
    auto *frame = new LinkFrame;
    auto *link = new HyperLink(frame->panel, kLinkId, "Reprint", 2, kLinkId);
    frame->Place(link);
    guitest::MoveMouse(link->ClientToScreen(Centre(link)));
    EXPECT_TRUE(guitest::WaitFor([&] { return link->GetForegroundColour() == *wxRED; }, 2000));
    // The point 5,5 lies well away from the link at 60,60, so the pointer leaves it.
    guitest::MoveMouse(frame->ClientToScreen(wxPoint(5, 5)));
    EXPECT_TRUE(guitest::WaitFor([&] { return link->GetForegroundColour() == *wxBLUE; }, 2000));
    frame->Destroy();
    guitest::Pump();
}

// Unlike HyperLink, this link ignores hovering and takes its colour from the click, so red marks a
// link that has been used.
TEST(HyperLinkNorvane, TurnsRedOnClickAndStaysRed)
{
    auto *frame = new LinkFrame;
    auto *link = new HyperLink_Norvane(frame->panel, kLinkId, "Printer A", 2, kLinkId);
    frame->Place(link);
    EXPECT_EQ(link->GetForegroundColour(), *wxBLUE);
    guitest::MoveMouse(link->ClientToScreen(Centre(link)));
    guitest::Pump(100);
    EXPECT_EQ(link->GetForegroundColour(), *wxBLUE) << "hovering keeps the colour";
    guitest::Click(link, Centre(link));
    ASSERT_TRUE(guitest::WaitFor([&] { return !frame->clicks.empty(); }));
    EXPECT_EQ(frame->clicks[0], std::make_pair(kLinkId, 2));
    EXPECT_EQ(link->GetForegroundColour(), *wxRED);
    guitest::MoveMouse(frame->ClientToScreen(wxPoint(5, 5)));
    // Gives a possible change back to blue time to happen before the colour is read.
    guitest::Pump(200);
    EXPECT_EQ(link->GetForegroundColour(), *wxRED);
    frame->Destroy();
    guitest::Pump();
}

TEST(KVTLinkText, HandsItsTargetToTheOpenerUnchanged)
{
    struct Case
    {
        const char *label, *target, *expected;
    };
    // Quotes, spaces, an apostrophe and an ampersand must arrive without escaping or cutting. In
    // the last row the target is empty and the label takes its place, so "/home/user/Documents" is
    // opened.
    const Case cases[] = {
        {"Help", "/tmp/My Folder/\"quoted\" name's file.pdf", "/tmp/My Folder/\"quoted\" name's file.pdf"},
        {"Site", "https://example.com/a b?x=\"1\"&y=2", "https://example.com/a b?x=\"1\"&y=2"},
        {"/home/user/Documents", "", "/home/user/Documents"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        OpenerSpy spy;
        auto *frame = new LinkFrame;
        auto *link = new KVTLinkText(frame->panel, wxID_ANY, c.label, c.target);
        frame->Place(link);
        // The tooltip shows the target in effect, which is the label when no target was given.
        EXPECT_EQ(link->GetToolTipText(), wxString::FromUTF8(c.expected));
        EXPECT_TRUE(link->GetFont().GetUnderlined());
        EXPECT_EQ(link->GetForegroundColour(), *wxBLUE);
        guitest::Click(link, Centre(link));
        ASSERT_TRUE(guitest::WaitFor([&] { return !spy.opened.empty(); }));
        guitest::Pump(100);
        // Stops before the element is read if the click opened more than one target.
        ASSERT_EQ(spy.opened.size(), 1u);
        EXPECT_EQ(spy.opened[0], wxString::FromUTF8(c.expected));
        EXPECT_TRUE(frame->clicks.empty()) << "a link text posts no click";
        frame->Destroy();
        guitest::Pump();
    }
}

} // namespace
