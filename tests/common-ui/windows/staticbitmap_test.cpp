/*
 * Exercises a bitmap button in live windows: the commands it sends, its mouse state, its repaints,
 * its best size and the look of its frame. The click and hover tests share a small frame that
 * counts button commands, while the look tests compare pixels of a screenshot. Input and painting
 * pass through the event loop, so the tests pump it or wait for a state to let results arrive.
 * Frames are closed with Destroy(), which leaves the deletion to the event loop; a later pump
 * carries it out.
 */
#include "common-ui/staticbitmap.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/settings.h>

#include <string>

#include "tests/support/guitest.h"

using commonui::KVTStaticBitmap;

namespace {

constexpr int kButtonId = 5009;

// One solid colour throughout, so a single pixel read back from the screen is enough to recognise
// the image.
wxBitmap Square(int size, const wxColour &colour)
{
    wxImage image(size, size);
    image.SetRGB(wxRect(0, 0, size, size), colour.Red(), colour.Green(), colour.Blue());
    return wxBitmap(image);
}

class ButtonFrame : public wxFrame
{
public:
    explicit ButtonFrame(long style = 0) : wxFrame(nullptr, wxID_ANY, "buttons", wxPoint(100, 100), wxSize(300, 200))
    {
        auto *panel = new wxPanel(this);
        button = new KVTStaticBitmap(panel, kButtonId, Square(32, *wxRED), wxPoint(50, 50), wxDefaultSize, style);
        // Command events travel up the parent chain, so the frame sees the command although the
        // button sits on the panel. The id test keeps commands of other controls out of the count.
        Bind(wxEVT_BUTTON, [this](wxCommandEvent &e) {
            if (e.GetId() == kButtonId)
                ++clicks;
        });
        Show();
        // Screen coordinates are only meaningful for a window that is really displayed, so
        // construction waits for that before a test moves the mouse.
        guitest::WaitFor([this] { return IsShownOnScreen(); });
        guitest::Pump(100);
    }
    KVTStaticBitmap *button;
    int clicks = 0;
};

const wxPoint kInside(10, 10);

TEST(KVTStaticBitmap, ClickInsideSendsOneCommand)
{
    auto *frame = new ButtonFrame;
    guitest::Press(frame->button, kInside);
    // The expected states are 2 while pressed with the pointer inside, 1 with the pointer merely
    // over the button and 0 with it elsewhere.
    EXPECT_EQ(frame->button->GetMouseState(), 2);
    guitest::Release(frame->button, kInside);
    guitest::Pump(200);
    EXPECT_EQ(frame->clicks, 1);
    EXPECT_EQ(frame->button->GetMouseState(), 1);
    frame->Destroy();
    guitest::Pump();
}

TEST(KVTStaticBitmap, ReleaseOutsideSendsNothing)
{
    auto *frame = new ButtonFrame;
    guitest::Press(frame->button, kInside);
    // The button is as wide as its image, 32 pixels, so x = 120 is well outside it while y = 10 is
    // still level with it.
    guitest::MoveMouse(frame->button->ClientToScreen(wxPoint(120, 10)));
    guitest::Release(frame->button, wxPoint(120, 10));
    guitest::Pump(200);
    EXPECT_EQ(frame->clicks, 0);
    EXPECT_EQ(frame->button->GetMouseState(), 0);
    // A capture kept after the release would go on directing mouse input to this button.
    EXPECT_FALSE(frame->button->HasCapture());

    // Out and back in while held still clicks.
    guitest::Press(frame->button, kInside);
    guitest::MoveMouse(frame->button->ClientToScreen(wxPoint(120, 10)));
    guitest::MoveMouse(frame->button->ClientToScreen(wxPoint(12, 12)));
    guitest::Release(frame->button, wxPoint(12, 12));
    guitest::Pump(200);
    // The total is still 1 because the first gesture, released outside, added nothing.
    EXPECT_EQ(frame->clicks, 1);
    frame->Destroy();
    guitest::Pump();
}

TEST(KVTStaticBitmap, HoverRepaintsOnlyWhenTheLookChanges)
{
    struct Case
    {
        const char *what;
        bool hoverImage;
        long style;
        bool repaints;
    };
    const Case cases[] = {
        {"plain image, no frame", false, 0, false},
        {"hover image", true, 0, true},
        {"frame", false, KVTStaticBitmap::kFrameStyle, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto *frame = new ButtonFrame(c.style);
        KVTStaticBitmap *button = frame->button;
        if (c.hoverImage)
            button->SetHoverBitmap(Square(32, *wxBLUE));
        int paints = 0;
        // A handler bound later runs first. Skip() passes the event on to the control's own
        // painting; without it the control would not draw itself and the window would stay marked
        // as needing a paint.
        button->Bind(wxEVT_PAINT, [&](wxPaintEvent &e) {
            ++paints;
            e.Skip();
        });
        // The pointer is parked in the frame's corner, away from the button at (50, 50), so that
        // the next move is a true entry. Paints from showing the window are drained before the
        // counter is reset.
        guitest::MoveMouse(frame->ClientToScreen(wxPoint(2, 2)));
        guitest::Pump(200);
        paints = 0;
        guitest::MoveMouse(button->ClientToScreen(kInside));
        // Waiting for the hover state proves that the entry was handled; otherwise a case
        // expecting no repaint could pass merely because the move had not arrived.
        ASSERT_TRUE(guitest::WaitFor([&] { return button->GetMouseState() == 1; }));
        guitest::Pump(200);
        EXPECT_EQ(paints > 0, c.repaints) << paints;
        frame->Destroy();
        guitest::Pump();
    }
}

TEST(KVTStaticBitmap, DisabledControlIgnoresClicks)
{
    auto *frame = new ButtonFrame;
    frame->button->Disable();
    guitest::Click(frame->button, kInside);
    guitest::Pump(200);
    EXPECT_EQ(frame->clicks, 0);
    EXPECT_EQ(frame->button->GetMouseState(), 0);
    EXPECT_FALSE(frame->button->AcceptsFocus());
    frame->Destroy();
    guitest::Pump();
}

TEST(KVTStaticBitmap, BestSizeCountsTheFrame)
{
    auto *frame = new wxFrame(nullptr, wxID_ANY, "sizes");
    auto *plain = new KVTStaticBitmap(frame, wxID_ANY, Square(16, *wxRED));
    auto *framed = new KVTStaticBitmap(frame, wxID_ANY, Square(16, *wxRED), wxDefaultPosition, wxDefaultSize,
                                       KVTStaticBitmap::kFrameStyle);
    EXPECT_EQ(plain->GetBestSize(), wxSize(16, 16));
    // The frame adds 4 to the width and 6 to the height: 16 + 4 = 20 and 16 + 6 = 22.
    EXPECT_EQ(framed->GetBestSize(), wxSize(20, 22));
    EXPECT_EQ(framed->GetSize(), wxSize(20, 22)) << "initial size is the best size";
    EXPECT_TRUE(framed->HasFrame());
    // The frame style is not kept among the window's style flags, so HasFrame() is the way to ask
    // for it.
    EXPECT_FALSE(framed->HasFlag(KVTStaticBitmap::kFrameStyle));
    EXPECT_TRUE(framed->HasFlag(wxBORDER_NONE));

    // The largest of normal, disabled, hover and pressed counts; toggled not.
    plain->SetHoverBitmap(Square(24, *wxBLUE));
    plain->SetToggledBitmap(Square(40, *wxBLUE));
    EXPECT_EQ(plain->GetBestSize(), wxSize(24, 24));
    plain->SetFrame(true);
    // The hover image still sets the base size of 24, giving 24 + 4 = 28 by 24 + 6 = 30.
    EXPECT_EQ(plain->GetBestSize(), wxSize(28, 30));
    framed->SetFrame(false);
    EXPECT_EQ(framed->GetBestSize(), wxSize(16, 16));
    frame->Destroy();
    guitest::Pump();
}

TEST(KVTStaticBitmap, DisabledImageMixesWithTheBackground)
{
    struct Case
    {
        wxColour background, pixel;
        // Share of the pixel in the mix; the rest is background. With 0.5, red 200 and 0 give 100,
        // and 255 and 0 give 127, the fraction being dropped. Weights outside 0 to 1 act like the
        // nearer end: 7.0 gives the pure pixel and -1.0 the pure background.
        double weight;
        wxColour expected;
    };
    const Case cases[] = {
        {wxColour(255, 255, 255), wxColour(0, 0, 0), 0.5, wxColour(127, 127, 127)},
        {wxColour(200, 100, 0), wxColour(0, 100, 200), 0.5, wxColour(100, 100, 100)},
        {wxColour(200, 100, 0), wxColour(0, 100, 200), 0.0, wxColour(200, 100, 0)},
        {wxColour(200, 100, 0), wxColour(0, 100, 200), 7.0, wxColour(0, 100, 200)},
        {wxColour(200, 100, 0), wxColour(0, 100, 200), -1.0, wxColour(200, 100, 0)},
    };
    for (const auto &c : cases) {
        wxImage image(2, 2);
        image.SetRGB(wxRect(0, 0, 2, 2), c.pixel.Red(), c.pixel.Green(), c.pixel.Blue());
        image.InitAlpha();
        // Only this pixel becomes translucent. The colour is compared at (0, 0), which stays
        // opaque, and the alpha here.
        image.SetAlpha(1, 1, 33);
        const wxImage out =
            KVTStaticBitmap::MakeDisabledBitmap(c.background, wxBitmap(image), c.weight).ConvertToImage();
        EXPECT_EQ(wxColour(out.GetRed(0, 0), out.GetGreen(0, 0), out.GetBlue(0, 0)), c.expected) << c.weight;
        ASSERT_TRUE(out.HasAlpha());
        EXPECT_EQ(out.GetAlpha(1, 1), 33) << "alpha is kept";
    }
    EXPECT_FALSE(KVTStaticBitmap::MakeDisabledBitmap(*wxWHITE, wxNullBitmap, 0.5).IsOk());
}

// The frame's look in one state, read from the screen. The screen is read
// once per case: later reads of the screen within one process can return
// what it showed at the first read.
enum class Look { Normal, Hover, Pressed, Toggled };

// Puts a framed button into the given state, takes one screenshot and compares fixed points of it;
// `topEdge` is the colour expected along row 0. The function returns void because the ASSERT
// macros need that.
void ExpectFrameLook(Look look, const wxColour &topEdge)
{
    auto *frame = new ButtonFrame(KVTStaticBitmap::kFrameStyle);
    KVTStaticBitmap *button = frame->button;
    const wxColour background = button->GetBackgroundColour();
    guitest::MoveMouse(frame->ClientToScreen(wxPoint(2, 2)));
    guitest::Pump(100);
    if (look == Look::Hover) {
        guitest::MoveMouse(button->ClientToScreen(kInside));
        ASSERT_TRUE(guitest::WaitFor([&] { return button->GetMouseState() == 1; }));
    } else if (look == Look::Pressed) {
        guitest::Press(button, kInside);
        ASSERT_TRUE(guitest::WaitFor([&] { return button->GetMouseState() == 2; }));
    } else if (look == Look::Toggled) {
        button->SetToggled(true);
    }
    guitest::Pump(300);
    // The picture has to be taken while the button is still held, so the release for the pressed
    // look comes afterwards.
    const wxImage shot = guitest::Screenshot(button);
    guitest::SaveScreenshot(button, "staticbitmap_" + std::to_string(int(look)));
    if (look == Look::Pressed)
        guitest::Release(button, kInside);
    // The 32-pixel image plus the frame's 4 and 6.
    ASSERT_EQ(shot.GetSize(), wxSize(36, 38));
    const auto at = [&](int x, int y) { return wxColour(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y)); };
    // The image is centred; the frame's top edge runs from x = 3 along row 0
    // and its rounded corner leaves (0, 0) in the background colour.
    EXPECT_EQ(at(18, 19), *wxRED);
    EXPECT_EQ(at(0, 0), background);
    EXPECT_EQ(at(18, 0), topEdge);
    EXPECT_EQ(at(5, 0), topEdge);
    frame->Destroy();
    guitest::Pump();
}

TEST(KVTStaticBitmapLook, NormalStateHasNoFrame)
{
    auto *probe = new wxFrame(nullptr, wxID_ANY, "colour");
    auto *panel = new wxPanel(probe);
    // With no frame drawn, the top edge must show the plain background. The colour is copied from
    // a throwaway button on a panel, the same kind of parent as in the real check.
    const wxColour background = (new KVTStaticBitmap(panel, wxID_ANY, wxNullBitmap))->GetBackgroundColour();
    probe->Destroy();
    ExpectFrameLook(Look::Normal, background);
}

TEST(KVTStaticBitmapLook, HoverShowsTheRaisedFrame)
{
    ExpectFrameLook(Look::Hover, wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
}

TEST(KVTStaticBitmapLook, PressedShowsTheSunkenFrame)
{
    ExpectFrameLook(Look::Pressed, wxSystemSettings::GetColour(wxSYS_COLOUR_3DDKSHADOW));
}

TEST(KVTStaticBitmapLook, ToggledShowsTheSunkenFrame)
{
    // Same edge colour as for the pressed look, but reached through SetToggled() with the pointer
    // parked away from the button.
    ExpectFrameLook(Look::Toggled, wxSystemSettings::GetColour(wxSYS_COLOUR_3DDKSHADOW));
}

} // namespace
