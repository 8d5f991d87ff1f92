// The window-test harness: the screen is the private Xvfb screen, and
// mouse, keys and screenshots reach real windows.
#include "tests/support/guitest.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

// After the toolkit's headers: Xlib defines macros (None, Status, Bool).
#include <X11/Xlib.h>

namespace
{

struct Frame
{
    wxFrame *frame = new wxFrame(nullptr, wxID_ANY, "harness", wxPoint(50, 50), wxSize(300, 200));
    wxPanel *panel = new wxPanel(frame);
    wxButton *button = new wxButton(panel, wxID_OK, "OK", wxPoint(10, 10), wxSize(100, 40));
    wxTextCtrl *text = new wxTextCtrl(panel, wxID_ANY, "", wxPoint(10, 80), wxSize(200, -1));
    Frame()
    {
        frame->Show();
        frame->Raise();
        guitest::WaitFor([this] { return frame->IsShownOnScreen(); });
        guitest::Pump(100);
    }
    ~Frame() { frame->Destroy(); guitest::Pump(); }
};

TEST(GuiHarness, ScreenHasTheSizeTheTestAskedFor)
{
    EXPECT_EQ(wxDisplay(0u).GetGeometry().GetSize(), wxSize(1024, 768));
}

TEST(GuiHarness, ClicksAndKeysReachTheWindows)
{
    Frame f;
    int clicks = 0;
    f.button->Bind(wxEVT_BUTTON, [&](wxCommandEvent &) { ++clicks; });
    guitest::Click(f.button);
    EXPECT_TRUE(guitest::WaitFor([&] { return clicks == 1; }));
    // A click beside the button is not a click on it.
    guitest::Click(f.panel, wxPoint(250, 20));
    guitest::Pump(50);
    EXPECT_EQ(clicks, 1);

    ASSERT_TRUE(guitest::Focus(f.text));
    guitest::Type("ab1");
    EXPECT_TRUE(guitest::WaitFor([&] { return f.text->GetValue() == "ab1"; }))
        << f.text->GetValue();
}

TEST(GuiHarness, ScriptedModalRunEndsWithTheClickedButton)
{
    wxDialog dialog(nullptr, wxID_ANY, "modal", wxDefaultPosition, wxSize(200, 120));
    auto *cancel = new wxButton(&dialog, wxID_CANCEL, "Cancel", wxPoint(10, 10));
    guitest::Later([&] {
        guitest::WaitFor([&] { return dialog.IsShownOnScreen(); });
        guitest::Pump(100);
        guitest::Click(cancel);
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
}

// The visual of the shown top-level window with this title, or 0.
VisualID VisualOf(Display *display, const char *title)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    VisualID visual = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return 0;
    for (unsigned int i = 0; i < count && visual == 0; ++i) {
        char *name = nullptr;
        XWindowAttributes attributes;
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr &&
            std::string(name) == title && XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable)
            visual = XVisualIDFromVisual(attributes.visual);
        if (name != nullptr)
            XFree(name);
    }
    if (children != nullptr)
        XFree(children);
    return visual;
}

// Screen grabbers that copy window by window ("xwd -root") show a window
// whose visual differs from the screen's default as a black rectangle when
// it lies over another such window; a modal dialog over its frame is the
// usual case. So the frame and its modal dialog use the default visual.
TEST(GuiHarness, ModalDialogAndItsFrameUseTheScreensDefaultVisual)
{
    Frame f;
    wxDialog dialog(f.frame, wxID_ANY, "visual probe", wxDefaultPosition, wxSize(200, 120));
    new wxButton(&dialog, wxID_CANCEL, "Cancel", wxPoint(10, 10));
    VisualID frameVisual = 0, dialogVisual = 0, screenVisual = 0;
    guitest::Later([&] {
        guitest::WaitFor([&] { return dialog.IsShownOnScreen(); });
        guitest::Pump(100);
        if (Display *display = XOpenDisplay(nullptr)) {
            screenVisual = XVisualIDFromVisual(DefaultVisual(display, DefaultScreen(display)));
            frameVisual = VisualOf(display, "harness");
            dialogVisual = VisualOf(display, "visual probe");
            XCloseDisplay(display);
        }
        dialog.EndModal(wxID_CANCEL);
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    ASSERT_NE(screenVisual, 0u);
    EXPECT_EQ(frameVisual, screenVisual);
    EXPECT_EQ(dialogVisual, screenVisual);
}

TEST(GuiHarness, ScreenshotShowsTheWindowAndIsSaved)
{
    Frame f;
    f.panel->SetBackgroundColour(*wxRED);
    f.panel->Refresh();
    guitest::Pump(100);
    const wxImage shot = guitest::Screenshot(f.frame);
    ASSERT_TRUE(shot.IsOk());
    // The panel's red below the button.
    const wxPoint inPanel = f.panel->GetScreenPosition() - f.frame->GetScreenPosition() +
                            wxPoint(250, 150);
    EXPECT_EQ(shot.GetRed(inPanel.x, inPanel.y), 255);
    EXPECT_EQ(shot.GetGreen(inPanel.x, inPanel.y), 0);
    EXPECT_EQ(guitest::ImageDifference(shot, shot), 0.0);
    wxImage other = shot.Copy();
    other.SetRGB(wxRect(0, 0, other.GetWidth(), other.GetHeight() / 2), 0, 0, 255);
    EXPECT_GT(guitest::ImageDifference(shot, other), 0.4);

    // A second screenshot in the same process shows the window as it is now.
    f.panel->SetBackgroundColour(*wxBLUE);
    f.panel->Refresh();
    guitest::Pump(100);
    const wxImage blue = guitest::Screenshot(f.frame);
    EXPECT_EQ(blue.GetBlue(inPanel.x, inPanel.y), 255);
    EXPECT_EQ(blue.GetRed(inPanel.x, inPanel.y), 0);
    f.panel->SetBackgroundColour(*wxRED);
    f.panel->Refresh();
    guitest::Pump(100);
    EXPECT_EQ(guitest::Screenshot(f.frame).GetRed(inPanel.x, inPanel.y), 255);

    const std::string path = guitest::SaveScreenshot(f.frame, "gui-harness");
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(std::filesystem::exists(path));
}

} // namespace
