// The interface font, the text fitters (measured with one pixel per
// character) and the compiled-in images.
#include "common-ui/uiutils.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/stattext.h>
#include <wx/tooltip.h>

#include <gtest/gtest.h>

#include "common-ui/embedded.h"
#include "tests/support/guitest.h"

using namespace commonui;

// Readable texts in failure messages.
static void PrintTo(const wxString &text, std::ostream *out)
{
    *out << '"' << text.utf8_string() << '"';
}

namespace
{

// Windows whose every character measures one pixel.
class OnePixelWindow : public wxWindow
{
public:
    explicit OnePixelWindow(wxWindow *parent) : wxWindow(parent, wxID_ANY) {}

protected:
    // GetTextExtent() ends in this virtual, so a text's measured width becomes its length:
    // "ABCD..." is 7 wide. The descent and leading outputs are optional and may be null.
    void DoGetTextExtent(const wxString &text, int *x, int *y, int *descent, int *leading,
                         const wxFont *) const override
    {
        *x = static_cast<int>(text.length());
        *y = 1;
        if (descent)
            *descent = 0;
        if (leading)
            *leading = 0;
    }
};

// The same measuring for a static text, which FitTextToLabel() is given; the override is repeated
// because the base class differs.
class OnePixelLabel : public wxStaticText
{
public:
    explicit OnePixelLabel(wxWindow *parent) : wxStaticText(parent, wxID_ANY, wxT("label")) {}

protected:
    void DoGetTextExtent(const wxString &text, int *x, int *y, int *descent, int *leading,
                         const wxFont *) const override
    {
        *x = static_cast<int>(text.length());
        *y = 1;
        if (descent)
            *descent = 0;
        if (leading)
            *leading = 0;
    }
};

// Google Test builds a new fixture for each test, so tool tips set in one test do not reach the
// next. The frame owns both children and deletes them with itself.
class Fitters : public ::testing::Test
{
protected:
    wxFrame *frame = new wxFrame(nullptr, wxID_ANY, wxT("fitters"));
    OnePixelWindow *window = new OnePixelWindow(frame);
    OnePixelLabel *label = new OnePixelLabel(frame);
    ~Fitters() override { frame->Destroy(); guitest::Pump(); }
};

const wxString kLetters = wxT("ABCDEFGHIJ");

// A window without a tool tip and one with an empty tool tip both give an empty string.
wxString ToolTipOf(wxWindow *window)
{
    return window->GetToolTip() ? window->GetToolTip()->GetTip() : wxString();
}

TEST_F(Fitters, EndEllipsisAndMiddleEllipsis)
{
    // The fitters keep 10 pixels in reserve, so the limit is the width minus 10. Width 18 leaves
    // 8: three for the dots and five letters, split 3 and 2 in the middle form. Width 20 leaves
    // exactly the ten letters, which therefore stay whole.
    const struct
    {
        int width;
        const char *end;
        const char *middle;
    } cases[] = {
        {17, "ABCD...", "AB...IJ"},  // limit 7
        {18, "ABCDE...", "ABC...IJ"}, // odd steps take from the right first
        {19, "ABCDEF...", "ABC...HIJ"},
        {20, "ABCDEFGHIJ", "ABCDEFGHIJ"}, // fits: unchanged
        {200, "ABCDEFGHIJ", "ABCDEFGHIJ"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FitTextToWidth(kLetters, window, c.width), c.end) << c.width;
        EXPECT_EQ(FitTextToLabel(kLetters, label, c.width), c.middle) << c.width;
    }
    // Empty text stays empty even without any room; it does not turn into dots.
    EXPECT_EQ(FitTextToWidth(wxString(), window, 0), wxString());
    EXPECT_EQ(FitTextToLabel(wxString(), label, 0), wxString());
}

TEST_F(Fitters, ToolTipOnlyWhenShortened)
{
    // An old tool tip is set first to show that it is replaced by the full text when shortening
    // happens, and cleared when the text fits or is empty.
    window->SetToolTip(wxT("left over"));
    EXPECT_EQ(FitTextWithToolTip(kLetters, window, 17), "ABCD...");
    EXPECT_EQ(ToolTipOf(window), kLetters);
    EXPECT_EQ(FitTextWithToolTip(kLetters, window, 20), kLetters);
    EXPECT_EQ(ToolTipOf(window), wxString());
    window->SetToolTip(wxT("left over"));
    EXPECT_EQ(FitTextWithToolTip(wxString(), window, 17), wxString());
    EXPECT_EQ(ToolTipOf(window), wxString());
}

// The limit is 30 - 10 = 20. The last candidate has 26 characters, so 6 go from the front of the
// part after the dots: "/Docum" is dropped and "ents/Profiles/" stays, giving 3 + 3 + 14 = 20.
TEST_F(Fitters, PathLosesMiddleFoldersThenLettersFromTheFrontOfItsTail)
{
    // Split after "C:/Users/"; candidates ".../Profiles/", "C:/.../Profiles/",
    // "C:/.../Documents/Profiles/" (26 >= 20), then cut to 20 from the tail.
    EXPECT_EQ(EllipsizePath(wxT("C:/Users/Anna/Documents/Profiles"), window, 30),
              "C:/...ents/Profiles/");
    // A trailing separator does not change the answer.
    EXPECT_EQ(EllipsizePath(wxT("C:/Users/Anna/Documents/Profiles/"), window, 30),
              "C:/...ents/Profiles/");
    // A path that fits comes back as it was, with no separator added.
    EXPECT_EQ(EllipsizePath(wxT("C:/Users/Anna"), window, 30), "C:/Users/Anna");
    // Here the limit is 30. The candidate with the last three folders has 41 characters, so 11 are
    // cut after the dots.
    EXPECT_EQ(EllipsizePath(wxT("/home/anna/Documents/Halvo Lumora 4/Norvane/Session"), window, 40),
              "/home/...ra 4/Norvane/Session/");
}

TEST_F(Fitters, EveryWidthEndsWithTheShortestCandidateAtWorst)
{
    const wxString path = wxT("C:/Users/Anna/Documents/Profiles");
    // These widths give limits from -15 to 0, where nothing fits. The fitters must still stop, and
    // they return the bare dots even though those are wider than the limit.
    for (int width = -5; width <= 10; ++width) {
        EXPECT_EQ(FitTextToWidth(kLetters, window, width), "...") << width;
        EXPECT_EQ(FitTextWithToolTip(kLetters, window, width), "...") << width;
        EXPECT_EQ(FitTextToLabel(kLetters, label, width), "...") << width;
        EXPECT_EQ(EllipsizePath(path, window, width), ".../") << width;
        EXPECT_EQ(EllipsizePath(wxT("x"), window, width), ".../") << width;
    }
    // At limit 0 even one letter is replaced, although the dots are longer than the text.
    EXPECT_EQ(FitTextToWidth(wxT("A"), window, 10), "...");
    EXPECT_EQ(FitTextToLabel(wxT("A"), label, 10), "...");
}

TEST(Fitting, RealFontResultFitsTheLimit)
{
    auto *frame = new wxFrame(nullptr, wxID_ANY, wxT("real"));
    auto *text = new wxStaticText(frame, wxID_ANY, wxT("x"));
    const wxString long_text = wxT("The quick brown fox jumps over the lazy dog, twice over");
    // Glyph widths depend on the installed font, so only the limit and the presence of the dots
    // are checked, not the exact letters.
    for (const int width : {60, 120, 200}) {
        const wxString end = FitTextToWidth(long_text, text, width);
        EXPECT_TRUE(end.EndsWith(wxT("...")));
        EXPECT_LE(text->GetTextExtent(end).x, width - 10) << end;
        const wxString middle = FitTextToLabel(long_text, text, width);
        EXPECT_NE(middle.Find(wxT("...")), wxNOT_FOUND);
        EXPECT_LE(text->GetTextExtent(middle).x, width - 10) << middle;
    }
    frame->Destroy();
    guitest::Pump();
}

TEST(UiFont, TahomaAtTheGivenSizeAndWeight)
{
    // The weight is given as a number: 90 is normal, 91 light and 92 bold.
    const wxFont bold = MakeUiFont(8, 92);
    EXPECT_EQ(bold.GetPointSize(), 8);
    EXPECT_EQ(bold.GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(bold.GetFaceName(), "Tahoma");
    EXPECT_EQ(bold.GetStyle(), wxFONTSTYLE_NORMAL);
    EXPECT_FALSE(bold.GetUnderlined());
    EXPECT_EQ(MakeUiFont(10, 90).GetWeight(), wxFONTWEIGHT_NORMAL);
    EXPECT_EQ(MakeUiFont(10, 91).GetWeight(), wxFONTWEIGHT_LIGHT);
    // -1 in either place: 12 points, normal weight (not bold).
    for (const auto &font : {MakeUiFont(-1, 92), MakeUiFont(9, -1)}) {
        // A -1 discards the other argument as well: neither the bold 92 nor the size 9 survives.
        EXPECT_EQ(font.GetPointSize(), 12);
        EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_NORMAL);
    }
}

// Collects the messages logged while it is active.
class LogCollector : public wxLog
{
public:
    wxString text;

protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString &message) override { text += message + "\n"; }
};

// The colour type byte of a PNG file's header (2 RGB, 6 RGBA).
int PngColourType(const EmbeddedFile *file)
{
    // In a PNG file the 8-byte signature and a 4-byte length precede "IHDR" at offset 12. Width,
    // height and bit depth follow, which puts the colour type at offset 25, so at least 26 bytes
    // are needed. The result -1 equals no valid colour type.
    if (!file || file->size < 26 || std::memcmp(file->data + 12, "IHDR", 4) != 0)
        return -1;
    return file->data[25];
}

} // namespace

TEST(CommonBitmaps, BothImagesWithTheirSizesAndFormatsRegisteredOnce)
{
    LogCollector log;
    // The collector lives on the stack, so the previous target must be put back before this
    // function ends, or wxLog would keep a pointer to a dead object.
    wxLog *old = wxLog::SetActiveTarget(&log);
    const wxBitmap splash = LoadCommonBitmap(wxT("Helper::ModuleSplash"));
    const wxBitmap alert = LoadCommonBitmap(wxT("Helper::AlertYellow"));
    const wxBitmap again = LoadCommonBitmap(wxT("Helper::ModuleSplash"));
    // An unknown name must yield an invalid bitmap quietly, since the log is expected to stay
    // empty for this load too.
    const wxBitmap unknown = LoadCommonBitmap(wxT("Helper::NoSuchImage"));
    wxLog::SetActiveTarget(old);
    // A second registration of the images would log "already contains".
    EXPECT_EQ(log.text, wxString());

    ASSERT_TRUE(splash.IsOk());
    EXPECT_EQ(splash.GetSize(), wxSize(440, 100));
    EXPECT_FALSE(splash.ConvertToImage().HasAlpha());
    EXPECT_EQ(splash.GetMask(), nullptr);
    ASSERT_TRUE(alert.IsOk());
    EXPECT_EQ(alert.GetSize(), wxSize(32, 32));
    const wxImage alertImage = alert.ConvertToImage();
    ASSERT_TRUE(alertImage.HasAlpha());
    EXPECT_EQ(alertImage.GetAlpha(0, 0), 0);     // transparent corner
    EXPECT_EQ(alertImage.GetAlpha(16, 16), 255); // opaque sign
    EXPECT_TRUE(again.IsOk());
    EXPECT_FALSE(unknown.IsOk());

    // The stored bytes are examined as well, because a loaded bitmap does not tell which colour
    // type its file used.
    EXPECT_EQ(PngColourType(FindEmbeddedFile("CommonImages", "ModuleSplash.png")), 2);
    EXPECT_EQ(PngColourType(FindEmbeddedFile("CommonImages", "AlertYellow.png")), 6);
    int pngHandlers = 0;
    for (const auto *node : wxImage::GetHandlers())
        pngHandlers += static_cast<const wxImageHandler *>(node)->GetType() == wxBITMAP_TYPE_PNG;
    EXPECT_EQ(pngHandlers, 1);
}

TEST(NarrowButton, KeepsTheRequestedWidthUnlessTheLabelNeedsMore)
{
    wxFrame *frame = new wxFrame(nullptr, wxID_ANY, wxT("buttons"));
    // The toolkit's own narrowest width for a one-character label.
    wxButton *probe =
        new wxButton(frame, wxID_ANY, wxT("+"), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    // The width depends on font and theme, so it is measured at run time rather than written down
    // as a number.
    const int needed = probe->GetBestSize().x;

    wxButton *narrow = MakeNarrowButton(frame, wxID_ANY, wxT("+"), 20);
    // Asking for 40 more than the label needs ensures that the requested width decides here; with
    // 20, whichever of the two is larger does.
    wxButton *wide = MakeNarrowButton(frame, wxID_ANY, wxT("+"), needed + 40);
    EXPECT_EQ(narrow->GetMinSize().x, std::max(20, needed));
    EXPECT_GE(narrow->GetSize().x, needed) << "the label would be clipped";
    EXPECT_EQ(wide->GetMinSize().x, needed + 40);
    EXPECT_EQ(narrow->GetLabel(), wxT("+"));
    frame->Destroy();
    guitest::Pump();
}
