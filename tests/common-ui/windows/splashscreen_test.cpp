// The About window: its size, where its lines go, and what closes it.
#include "common-ui/splashscreen.h"

#include <algorithm>
#include <cstdlib>

#include <wx/dcmemory.h>
#include <wx/toplevel.h>

#include <gtest/gtest.h>

#include "common-ui/uiutils.h"
#include "tests/support/guitest.h"

using commonui::KVTModuleSplashScreen;

namespace
{

bool Exists(const wxWindow *window)
{
    for (const wxWindow *open : wxTopLevelWindows)
        if (open == window)
            return true;
    return false;
}

bool IsOpen(const wxWindow *window)
{
    for (const wxWindow *open : wxTopLevelWindows)
        if (open == window && !open->IsBeingDeleted())
            return true;
    return false;
}

// What the window draws, as an image.
wxImage Drawn(const KVTModuleSplashScreen &splash)
{
    wxBitmap bitmap(440, 100, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    splash.Draw(dc);
    dc.SelectObject(wxNullBitmap);
    return bitmap.ConvertToImage();
}

// Rows and number of pixels where two images differ (the text's ink).
struct Ink
{
    int firstRow = -1;
    int lastRow = -1;
    int firstColumn = -1;
    int pixels = 0;
};

Ink InkBetween(const wxImage &with, const wxImage &without, int fromRow, int toRow)
{
    Ink ink;
    for (int y = std::max(0, fromRow); y < std::min(toRow, with.GetHeight()); ++y)
        for (int x = 0; x < with.GetWidth(); ++x) {
            const int d = std::abs(with.GetRed(x, y) - without.GetRed(x, y)) +
                          std::abs(with.GetGreen(x, y) - without.GetGreen(x, y)) +
                          std::abs(with.GetBlue(x, y) - without.GetBlue(x, y));
            if (d > 60) {
                if (ink.firstRow < 0)
                    ink.firstRow = y;
                ink.lastRow = y;
                if (ink.firstColumn < 0 || x < ink.firstColumn)
                    ink.firstColumn = x;
                ++ink.pixels;
            }
        }
    return ink;
}

// Where the ink of `text` in `font` begins relative to the point DrawText
// is given (glyphs start a little right of and below it).
wxPoint InkOffset(const wxFont &font, const wxString &text)
{
    wxBitmap bitmap(200, 60, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetFont(font);
    dc.DrawText(text, 20, 20);
    dc.SelectObject(wxNullBitmap);
    const wxImage image = bitmap.ConvertToImage();
    wxPoint first(-1, -1);
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 3 * 255 - 60) {
                if (first.y < 0)
                    first.y = y;
                if (first.x < 0 || x < first.x)
                    first.x = x;
            }
    return first - wxPoint(20, 20);
}

} // namespace

TEST(ModuleSplash, LinesAtTheirRowsTheThirdInBold)
{
    wxArrayString lines;
    for (int i = 0; i < 6; ++i)
        lines.Add(wxString());
    auto *splash = new KVTModuleSplashScreen(wxID_ANY, &lines);
    EXPECT_EQ(splash->GetClientSize(), wxSize(440, 100));
    const wxImage plain = Drawn(*splash);

    // The same text on lines 2 (bold) and 3 to 5 (normal weight).
    for (int i = 2; i < 6; ++i)
        lines[i] = wxT("MMMMMMMM");
    const wxImage text = Drawn(*splash);
    // Line i has its top at y = -10 + 15 i: the third at 20.
    const wxPoint boldOffset = InkOffset(commonui::MakeUiFont(8, 92), wxT("MMMMMMMM"));
    const wxPoint normalOffset = InkOffset(commonui::MakeUiFont(8, 90), wxT("MMMMMMMM"));
    const Ink bold = InkBetween(text, plain, 0, 35);
    ASSERT_GT(bold.pixels, 0);
    EXPECT_EQ(bold.firstRow, 20 + boldOffset.y);
    EXPECT_LT(bold.lastRow, 35);
    // Every line starts at x 140.
    EXPECT_EQ(bold.firstColumn, 140 + boldOffset.x);
    int normalPixels = 0;
    for (const int top : {35, 50, 65}) {
        const Ink normal = InkBetween(text, plain, top, top + 15);
        EXPECT_EQ(normal.firstRow, top + normalOffset.y) << top;
        EXPECT_EQ(normal.firstColumn, 140 + normalOffset.x) << top;
        EXPECT_GT(normal.pixels, 0) << top;
        normalPixels = normal.pixels;
    }
    EXPECT_GT(bold.pixels, normalPixels * 11 / 10) << "line 2 must be bolder than line 3";
    EXPECT_EQ(InkBetween(text, plain, 80, 100).pixels, 0);

    // The window paints what Draw draws.
    splash->Refresh();
    guitest::WaitFor([&] { return splash->IsShownOnScreen(); });
    // Screen and memory render glyph edges a little differently: compare
    // the image and the rows the lines take.
    const wxRect picture(0, 0, 140, 100);
    wxImage shot;
    EXPECT_TRUE(guitest::WaitFor(
        [&] {
            shot = guitest::Screenshot(splash);
            return shot.GetSize() == wxSize(440, 100) &&
                   guitest::ImageDifference(shot.GetSubImage(picture), plain.GetSubImage(picture),
                                            8) < 0.01;
        },
        5000));
    for (const int top : {20, 35, 50, 65}) {
        const Ink onScreen = InkBetween(shot, plain, top, top + 15);
        const Ink drawn = InkBetween(text, plain, top, top + 15);
        EXPECT_NEAR(onScreen.firstRow, drawn.firstRow, 1) << top;
        EXPECT_NEAR(onScreen.lastRow, drawn.lastRow, 1) << top;
    }
    guitest::SaveScreenshot(splash, "module_splash");
    splash->Destroy();
    guitest::Pump();
}

TEST(ModuleSplash, MovingTheMouseKeepsItAClickClosesItAndEndsTheModalRun)
{
    wxArrayString lines;
    for (const char *line : {"", "", "Halvo Norvane", "Version 4.5.2.10", "", ""})
        lines.Add(line);
    auto *splash = new KVTModuleSplashScreen(wxID_ANY, &lines);
    // Centred on the 1280 x 720 screen.
    EXPECT_EQ(splash->GetScreenRect(), wxRect(420, 310, 440, 100));
    bool stillOpenAfterMoves = false;
    bool closedByClick = false;
    guitest::Later([&] {
        guitest::WaitFor([&] { return splash->IsShownOnScreen(); });
        guitest::Pump(100);
        guitest::MoveMouse(splash->GetScreenPosition() + wxPoint(50, 50));
        guitest::MoveMouse(splash->GetScreenPosition() + wxPoint(300, 60));
        guitest::Pump(100);
        stillOpenAfterMoves = IsOpen(splash) && splash->IsModal();
        guitest::Click(splash, wxPoint(200, 50));
        closedByClick =
            guitest::WaitFor([&] { return !IsOpen(splash) || !splash->IsModal(); }, 3000);
        if (!closedByClick)
            splash->EndModal(-1); // do not hang when the click failed
    });
    splash->ShowModal();
    // The window outlives its modal run: wxDialog::ShowModal uses it after
    // its loop has ended, so it may only be deleted afterwards.
    EXPECT_TRUE(Exists(splash));
    EXPECT_TRUE(stillOpenAfterMoves);
    EXPECT_TRUE(closedByClick);
    EXPECT_TRUE(guitest::WaitFor([&] { return !IsOpen(splash); }, 3000));
}

TEST(ModuleSplash, AKeyClosesIt)
{
    const wxArrayString lines;
    auto *splash = new KVTModuleSplashScreen(wxID_ANY, &lines);
    bool closedByKey = false;
    guitest::Later([&] {
        guitest::WaitFor([&] { return splash->IsShownOnScreen(); });
        guitest::Focus(splash);
        guitest::Key('q');
        closedByKey = guitest::WaitFor([&] { return !IsOpen(splash) || !splash->IsModal(); }, 3000);
        if (!closedByKey)
            splash->EndModal(-1);
    });
    splash->ShowModal();
    EXPECT_TRUE(closedByKey);
    EXPECT_TRUE(guitest::WaitFor([&] { return !IsOpen(splash); }, 3000));
}
