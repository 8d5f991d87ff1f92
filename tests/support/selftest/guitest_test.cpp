// The window-test harness: the screen is the private Xvfb screen, and
// mouse, keys and screenshots reach real windows.
#include "tests/support/guitest.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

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
