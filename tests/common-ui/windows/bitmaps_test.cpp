/*
 * Checks pixel by pixel how bitmaps are overlaid, how text is drawn into transparent layers and
 * how both combine into a labelled button face, and checks which icons a named resource yields.
 * Inputs are mostly plain coloured bitmaps; results are converted to wxImage, whose colour and
 * alpha values are then compared. Text is compared with other renderings made in the same run
 * rather than with stored pictures, so no particular font is expected. The icon tests look only at
 * the number, validity and sizes of the icons.
 */
#include "common-ui/bitmaps.h"

#include <array>
#include <set>

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/settings.h>

#include "tests/support/guitest.h"

using namespace commonui;

namespace {

using Rgba = std::array<int, 4>;

// Builds a w x h bitmap in which each pixel has the same red, green, blue and alpha, in that
// order.
wxBitmap Solid(int w, int h, Rgba px)
{
    wxImage image(w, h);
    // SetAlpha needs an alpha channel, which a new wxImage does not have.
    image.InitAlpha();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            image.SetRGB(x, y, px[0], px[1], px[2]);
            image.SetAlpha(x, y, px[3]);
        }
    return wxBitmap(image);
}

// An image without an alpha channel reads as fully opaque, so the tests can expect 255 whether or
// not the conversion kept a channel.
Rgba At(const wxImage &image, int x, int y)
{
    return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y),
            image.HasAlpha() ? image.GetAlpha(x, y) : 255};
}

// The colours are plain values, not multiplied by their alpha.
struct OverlayCase
{
    const char *what;
    Rgba overlay, base, expected;
};

TEST(OverlayBitmap, CompositesEveryCoveredPixel)
{
    // In the first case red keeps 255 * 127 / 255 = 127 and blue adds 128. In the last, alpha is
    // 128 + 128 * 127 / 255, about 191.7, so 192, and the white share is 255 * 128 / 191.7, about
    // 170. Where both are transparent the colour is expected to be zero as well.
    const OverlayCase cases[] = {
        {"half blue over opaque red", {0, 0, 255, 128}, {255, 0, 0, 255}, {127, 0, 128, 255}},
        {"both transparent", {10, 20, 30, 0}, {40, 50, 60, 0}, {0, 0, 0, 0}},
        {"opaque overlay", {10, 20, 30, 255}, {200, 100, 50, 77}, {10, 20, 30, 255}},
        {"transparent overlay keeps base", {9, 9, 9, 0}, {200, 100, 50, 77}, {200, 100, 50, 77}},
        {"half over half", {255, 255, 255, 128}, {0, 0, 0, 128}, {170, 170, 170, 192}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Kept in a variable so that it can be read again after the call, to show that compositing
        // did not draw into the base.
        const wxBitmap base = Solid(4, 3, c.base);
        const wxImage out = OverlayBitmap(base, Solid(4, 3, c.overlay), wxPoint(0, 0)).ConvertToImage();
        ASSERT_TRUE(out.IsOk());
        ASSERT_EQ(out.GetSize(), wxSize(4, 3));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(At(out, x, y), c.expected) << x << "," << y;
        // The inputs stay as they were.
        EXPECT_EQ(At(base.ConvertToImage(), 1, 1), c.base);
    }
}

// At (-3, -2) the overlay pixel (3, 2) lands on the base's corner. Of its 6 x 5 pixels, 3 columns
// and 3 rows remain visible.
TEST(OverlayBitmap, NegativeOffsetDropsLeadingColumnsAndRows)
{
    // Overlay 6 x 5 with a distinct opaque colour per pixel.
    wxImage overlay(6, 5);
    overlay.InitAlpha();
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            // The colour encodes the position, so a shift by a wrong amount shows up as a wrong
            // colour.
            overlay.SetRGB(x, y, 10 * x, 10 * y, 99);
            overlay.SetAlpha(x, y, 255);
        }
    const Rgba base{1, 2, 3, 255};
    const wxImage out = OverlayBitmap(Solid(8, 8, base), wxBitmap(overlay), wxPoint(-3, -2)).ConvertToImage();
    ASSERT_EQ(out.GetSize(), wxSize(8, 8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // For example, base pixel (1, 2) must show overlay pixel (4, 4), which is 40, 40, 99.
            const Rgba expected = (x < 3 && y < 3) ? Rgba{10 * (x + 3), 10 * (y + 2), 99, 255} : base;
            EXPECT_EQ(At(out, x, y), expected) << x << "," << y;
        }
}

TEST(OverlayBitmap, PositiveOffsetAndDefaultPosition)
{
    const Rgba base{0, 0, 0, 255};
    const Rgba top{255, 255, 255, 255};
    // Only column 5 of the base is covered, in rows 4 and 5; the overlay's second column falls
    // beyond the right edge and is dropped.
    const wxImage moved = OverlayBitmap(Solid(6, 6, base), Solid(2, 2, top), wxPoint(5, 4)).ConvertToImage();
    EXPECT_EQ(At(moved, 5, 4), top);
    EXPECT_EQ(At(moved, 5, 5), top);
    EXPECT_EQ(At(moved, 4, 4), base);
    EXPECT_EQ(At(moved, 5, 3), base);

    // Without a position the overlay goes to the top left corner.
    const wxImage origin = OverlayBitmap(Solid(6, 6, base), Solid(2, 2, top)).ConvertToImage();
    EXPECT_EQ(At(origin, 0, 0), top);
    EXPECT_EQ(At(origin, 1, 1), top);
    EXPECT_EQ(At(origin, 2, 2), base);
}

TEST(OverlayBitmap, OverlayOutsideGivesACopyOfTheBase)
{
    const Rgba base{12, 34, 56, 78};
    // The first three positions miss the 6 x 6 base by the least possible: 6 is the first column
    // or row past the end, and a 2-pixel overlay at -2 ends just before column 0. The base's alpha
    // of 78 must survive the copy too.
    for (const wxPoint pos : {wxPoint(6, 0), wxPoint(0, 6), wxPoint(-2, 0), wxPoint(-20, -20), wxPoint(100, 3)}) {
        SCOPED_TRACE(testing::Message() << pos.x << "," << pos.y);
        const wxBitmap original = Solid(6, 6, base);
        const wxBitmap out = OverlayBitmap(original, Solid(2, 2, {255, 255, 255, 255}), pos);
        ASSERT_TRUE(out.IsOk());
        EXPECT_EQ(out.GetSize(), wxSize(6, 6));
        const wxImage image = out.ConvertToImage();
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x)
                ASSERT_EQ(At(image, x, y), base);
    }
}

// One invalid bitmap is enough, on either side; the other one is valid in both calls.
TEST(OverlayBitmap, InvalidInputGivesNullBitmap)
{
    EXPECT_FALSE(OverlayBitmap(wxNullBitmap, Solid(2, 2, {0, 0, 0, 255})).IsOk());
    EXPECT_FALSE(OverlayBitmap(Solid(2, 2, {0, 0, 0, 255}), wxNullBitmap).IsOk());
}

// The system's GUI font with only the point size changed, so renderings in different tests differ
// by size alone.
wxFont TestFont(int points)
{
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetPointSize(points);
    return font;
}

// Lists the alpha values row by row. For two images of equal size, equal lists mean the same glyph
// shapes, whatever the colour. The image must have an alpha channel.
std::vector<int> Alphas(const wxImage &image)
{
    std::vector<int> alphas;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            alphas.push_back(image.GetAlpha(x, y));
    return alphas;
}

TEST(DrawTextBitmap, DarkAndLightTextGiveTheSameMaskInTheirOwnColour)
{
    const wxFont font = TestFont(12);
    const wxImage black =
        DrawTextBitmap(wxSize(120, 30), wxPoint(2, -1), font, "Inspect", *wxBLACK, wxALIGN_CENTER_VERTICAL, 0)
            .ConvertToImage();
    const wxImage white =
        DrawTextBitmap(wxSize(120, 30), wxPoint(2, -1), font, "Inspect", *wxWHITE, wxALIGN_CENTER_VERTICAL, 0)
            .ConvertToImage();
    ASSERT_TRUE(black.HasAlpha());
    ASSERT_TRUE(white.HasAlpha());
    EXPECT_EQ(Alphas(black), Alphas(white));
    const auto alphas = Alphas(black);
    // Of the 120 x 30 = 3600 pixels, more than 5 must be fully opaque and more than 1000 fully
    // transparent, so neither a blank nor a filled layer passes.
    EXPECT_GT(std::count(alphas.begin(), alphas.end(), 255), 5) << "glyphs are opaque";
    EXPECT_GT(std::count(alphas.begin(), alphas.end(), 0), 1000) << "background is transparent";
    std::set<Rgba> colours;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x) {
            const Rgba px = At(white, x, y);
            // Alpha is set to 0 in the key, so the set tells pixels apart by colour only. A single
            // white entry means that the transparent pixels are white too.
            colours.insert({px[0], px[1], px[2], 0});
        }
    EXPECT_EQ(colours, (std::set<Rgba>{{255, 255, 255, 0}}));

    // A coloured text: every pixel carries that colour.
    const wxImage red = DrawTextBitmap(wxSize(40, 20), wxPoint(0, 0), font, "R", wxColour(200, 30, 40), 0, 0)
                            .ConvertToImage();
    EXPECT_EQ(At(red, 0, 0)[0], 200);
    EXPECT_EQ(At(red, 39, 19)[2], 40);
}

TEST(DrawTextBitmap, EmptyTextIsATransparentLayerOfTheRequestedSize)
{
    // With an explicit size, empty text still gives a valid bitmap, with all 800 pixels
    // transparent in either colour.
    for (const wxColour &colour : {*wxBLACK, *wxWHITE}) {
        const wxImage image =
            DrawTextBitmap(wxSize(40, 20), wxPoint(-1, -1), TestFont(10), "", colour, 0, 0).ConvertToImage();
        ASSERT_EQ(image.GetSize(), wxSize(40, 20));
        const auto alphas = Alphas(image);
        EXPECT_EQ(std::count(alphas.begin(), alphas.end(), 0), 40 * 20);
    }
}

TEST(DrawTextBitmap, LineFeedsSplitLinesWithoutATrailingEmptyLine)
{
    const wxFont font = TestFont(10);
    // A size of -1 leaves the height to the text, so the height can be counted in lines.
    const auto height = [&](const wxString &text) {
        return DrawTextBitmap(wxSize(-1, -1), wxPoint(0, 0), font, text, *wxBLACK, 0, 3).GetHeight();
    };
    const int one = height("a");
    ASSERT_GT(one, 3);
    EXPECT_EQ(height("a\n"), one);
    EXPECT_EQ(height("a\nb"), 2 * one);
    EXPECT_EQ(height("a\n\nb"), 3 * one) << "an empty line takes the height of a line";
    // With neither text nor a requested size there is nothing to take a size from, and the result
    // is an invalid bitmap.
    EXPECT_FALSE(DrawTextBitmap(wxSize(-1, -1), wxPoint(0, 0), font, "", *wxBLACK, 0, 0).IsOk());
}

int TextWidth(const wxString &text, int points)
{
    // A memory DC needs a valid bitmap selected before it can measure text; one pixel is enough.
    wxBitmap probe(1, 1);
    wxMemoryDC dc(probe);
    dc.SetFont(TestFont(points));
    return dc.GetTextExtent(text).GetWidth();
}

TEST(DrawTextBitmap, WideLabelShrinksTheFontButNotBelowSevenPoints)
{
    const wxString label = "Inspect measurements";
    // A width that the label fits at 12 points but not at 13.
    const int width = TextWidth(label, 12) + 2;
    // The label at 13 points must be wider than at 12, or the expected stop at 12 points below
    // would prove nothing.
    ASSERT_GT(TextWidth(label, 13), width - 2) << "fonts do not grow with the point size";
    const auto draw = [&](int points, int w) {
        return Alphas(DrawTextBitmap(wxSize(w, 40), wxPoint(0, 0), TestFont(points), label, *wxBLACK, 0, 0)
                          .ConvertToImage());
    };
    // Starting at 20 points must end in the same picture as starting at 12, which already fits.
    EXPECT_EQ(draw(20, width), draw(12, width));
    EXPECT_NE(draw(20, width), draw(11, width)) << "shrinks no further than needed";
    // Far too narrow: drawn at 7 points, the smallest size.
    EXPECT_EQ(draw(20, 30), draw(7, 30));
    // Shows that the masks of 6 and 7 points can be told apart, so the match with 7 above means
    // something.
    EXPECT_NE(draw(20, 30), draw(6, 30));
    // Unlimited width: the font is kept.
    EXPECT_EQ(DrawTextBitmap(wxSize(-1, -1), wxPoint(0, 0), TestFont(20), label, *wxBLACK, 0, 0).GetWidth(),
              TextWidth(label, 20));
}

TEST(MakeLabelledBitmap, PressedFaceMovesTheLabelOnlyAndNotTheIcon)
{
    // The frame supplies the label's font and text colour. It is released with Destroy, as
    // wxWidgets expects for top-level windows, once both faces are made.
    auto *frame = new wxFrame(nullptr, wxID_ANY, "faces");
    frame->SetForegroundColour(*wxBLACK);
    frame->SetFont(TestFont(11));
    const wxBitmap background = Solid(140, 34, {220, 220, 220, 255});
    const wxBitmap icon = Solid(16, 16, {255, 0, 0, 255});
    const wxImage normal = MakeLabelledBitmap(frame, background, icon, "Inspect", wxPoint(0, 0)).ConvertToImage();
    const wxImage pressed = MakeLabelledBitmap(frame, background, icon, "Inspect", wxPoint(-1, -1)).ConvertToImage();
    frame->Destroy();
    ASSERT_EQ(normal.GetSize(), wxSize(140, 34));
    ASSERT_EQ(pressed.GetSize(), wxSize(140, 34));

    // The icon lies at (6, 2) in both faces.
    for (int y = 0; y < 34; ++y)
        for (int x = 0; x < 30; ++x) {
            // The 16 x 16 icon covers columns 6 to 21 and rows 2 to 17. The rest of the first 30
            // columns must be plain background in both faces, so the label may not reach into
            // them.
            const bool inIcon = x >= 6 && x < 22 && y >= 2 && y < 18;
            const Rgba expected = inIcon ? Rgba{255, 0, 0, 255} : Rgba{220, 220, 220, 255};
            ASSERT_EQ(At(normal, x, y), expected) << x << "," << y;
            ASSERT_EQ(At(pressed, x, y), expected) << x << "," << y;
        }
    // The label starts right of the icon and moves one pixel up and left.
    int labelPixels = 0;
    // Starting at row 1 and column 31 keeps the shifted position inside the image and right of the
    // icon area: normal (31, 1) is compared with pressed (30, 0).
    for (int y = 1; y < 34; ++y)
        for (int x = 31; x < 140; ++x) {
            ASSERT_EQ(At(pressed, x - 1, y - 1), At(normal, x, y)) << x << "," << y;
            // Counts the pixels that differ from the background. Without this count two faces with
            // no label at all would pass.
            labelPixels += At(normal, x, y) != Rgba{220, 220, 220, 255};
        }
    EXPECT_GT(labelPixels, 20);
}

TEST(LoadIconBundleFromResource, ProgramIconInFourSizes)
{
    const wxIconBundle bundle = LoadIconBundleFromResource("IDI_ICON1", 32);
    ASSERT_EQ(bundle.GetIconCount(), 4u);
    std::set<int> sizes;
    for (size_t i = 0; i < bundle.GetIconCount(); ++i) {
        const wxIcon icon = bundle.GetIconByIndex(i);
        EXPECT_TRUE(icon.IsOk());
        EXPECT_EQ(icon.GetWidth(), icon.GetHeight());
        sizes.insert(icon.GetWidth());
    }
    // Four icons and four different widths together mean that each size occurs once.
    EXPECT_EQ(sizes, (std::set<int>{16, 32, 48, 128}));
}

// A depth of 0 or -1 takes every icon, while another value must match exactly: 8 yields an empty
// bundle, not the nearest depth. An unknown resource name gives an empty bundle as well.
TEST(LoadIconBundleFromResource, FiltersByColourDepth)
{
    const auto sizes = [](const wxIconBundle &bundle) {
        std::set<int> found;
        for (size_t i = 0; i < bundle.GetIconCount(); ++i)
            found.insert(bundle.GetIconByIndex(i).GetWidth());
        return found;
    };
    EXPECT_EQ(sizes(LoadIconBundleFromResource("TEST_DEPTHS", 32)), (std::set<int>{16}));
    EXPECT_EQ(sizes(LoadIconBundleFromResource("TEST_DEPTHS", 24)), (std::set<int>{24}));
    EXPECT_EQ(sizes(LoadIconBundleFromResource("TEST_DEPTHS", 0)), (std::set<int>{16, 24}));
    EXPECT_EQ(sizes(LoadIconBundleFromResource("TEST_DEPTHS", -1)), (std::set<int>{16, 24}));
    EXPECT_TRUE(LoadIconBundleFromResource("TEST_DEPTHS", 8).IsEmpty());
    EXPECT_TRUE(LoadIconBundleFromResource("IDI_ICON1", 24).IsEmpty());
    EXPECT_TRUE(LoadIconBundleFromResource("NO_SUCH_RESOURCE", 32).IsEmpty());
}

} // namespace
