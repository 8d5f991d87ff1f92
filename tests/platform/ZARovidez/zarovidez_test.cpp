/*
 * Checks the GUI helpers against real wxWidgets objects: a combo box control, a decoder for images
 * held in memory, a bitmap tiler and a default font. The combo box tests put the control into a
 * visible frame that records the events reaching it, then compare user input with changes made by
 * the program. Because events arrive through the event loop, these tests pump it before they judge
 * what was or was not sent. The image tests need no window: they decode or draw into memory and
 * look at single pixels.
 */
#include "platform/ZARovidez/zarovidez.h"

#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

#include "tests/support/guitest.h"

namespace {

constexpr int kComboId = 3150;

// Stands in for a page that hosts the control. Command events travel up from the control through
// the panel to this frame, so `updates` and `choices` show exactly what gets out of the combo box.
class ComboFrame : public wxFrame
{
public:
    ComboFrame() : wxFrame(nullptr, wxID_ANY, "combo", wxPoint(100, 100), wxSize(300, 200))
    {
        auto *panel = new wxPanel(this);
        combo = new CNComboBox(panel, kComboId, wxPoint(20, 20), wxSize(200, -1));
        for (const char *entry : {"Welcome", "Resume", "Device link"})
            combo->Append(entry, true);
        Bind(wxEVT_COMMAND_TEXT_UPDATED, [this](wxCommandEvent &e) { updates.push_back(e.GetId()); });
        Bind(wxEVT_CHOICE, [this](wxCommandEvent &) { ++choices; });
        Show();
        // Key presses need a window that is really on screen, so construction ends only after it
        // is shown and has had time to settle.
        guitest::WaitFor([this] { return IsShownOnScreen(); });
        guitest::Pump(100);
    }
    CNComboBox *combo;
    std::vector<int> updates;
    int choices = 0;
};

TEST(CNComboBox, UserChoiceSendsOneTextUpdatedWithTheControlsId)
{
    auto *frame = new ComboFrame;
    // Sets a known starting point: one press of the down key then moves from entry 0 to entry 1,
    // "Resume".
    frame->combo->SetSelection(0);
    ASSERT_TRUE(guitest::Focus(frame->combo->GetChoiceCtrl()));
    guitest::Key(WXK_DOWN);
    ASSERT_TRUE(guitest::WaitFor([&] { return !frame->updates.empty(); }));
    // Goes on pumping after the first event, so that a second one would still be caught by the
    // exact comparison below.
    guitest::Pump(200);
    EXPECT_EQ(frame->updates, std::vector<int>{kComboId});
    EXPECT_EQ(frame->choices, 0) << "the inner choice event does not leak out";
    EXPECT_EQ(frame->combo->GetSelection(), 1);
    EXPECT_EQ(frame->combo->GetStringSelection(), "Resume");
    // Top-level windows are deleted through Destroy, which may put the deletion off until the
    // event loop runs; the Pump afterwards lets it happen.
    frame->Destroy();
    guitest::Pump();
}

TEST(CNComboBox, ProgramChangesSendNothing)
{
    auto *frame = new ComboFrame;
    CNComboBox *combo = frame->combo;
    EXPECT_EQ(combo->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(combo->GetStringSelection(), "");
    combo->SetSelection(2);
    EXPECT_EQ(combo->GetStringSelection(), "Device link");
    // Removing "Welcome" moves the others up, so index 0 is "Resume" afterwards.
    combo->Delete(0);
    EXPECT_EQ(combo->GetCount(), 2);
    combo->SetSelection(0);
    EXPECT_EQ(combo->GetStringSelection(), "Resume");
    combo->Delete(7); // out of range: ignored
    combo->SetSelection(9);
    EXPECT_EQ(combo->GetCount(), 2);
    combo->DeleteAll();
    EXPECT_EQ(combo->GetCount(), 0);
    EXPECT_EQ(combo->GetStringSelection(), "");
    combo->Append("Again", true);
    EXPECT_EQ(combo->GetCount(), 1);
    combo->SetDisabledTextColor(wxColour(128, 0, 0));
    combo->Disable();
    EXPECT_FALSE(combo->GetChoiceCtrl()->IsEnabled());
    EXPECT_EQ(combo->GetChoiceCtrl()->GetForegroundColour(), wxColour(128, 0, 0));
    combo->Enable();
    EXPECT_TRUE(combo->GetChoiceCtrl()->IsEnabled());
    // Gives events that might have been queued time to arrive; without it the checks for silence
    // could pass too early.
    guitest::Pump(200);
    EXPECT_TRUE(frame->updates.empty());
    EXPECT_EQ(frame->choices, 0);
    frame->Destroy();
    guitest::Pump();
}

std::vector<char> ReadFile(const std::string &path)
{
    // A file that cannot be opened gives an empty vector, which the PNG test rules out before
    // decoding.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CUGetBitmapFromMemory, DecodesPngAtItsOwnSize)
{
    const auto rgba = ReadFile(QUILLAR_TEST_DATA "/common-ui/rgba16.png");
    ASSERT_FALSE(rgba.empty());
    const wxBitmap bitmap = CUGetBitmapFromMemory(rgba.data(), rgba.size());
    ASSERT_TRUE(bitmap.IsOk());
    EXPECT_EQ(bitmap.GetSize(), wxSize(16, 16));
    const wxImage image = bitmap.ConvertToImage();
    ASSERT_TRUE(image.HasAlpha());
    EXPECT_EQ(image.GetRed(3, 3), 255);
    EXPECT_EQ(image.GetAlpha(3, 3), 128);

    const auto rgb = ReadFile(QUILLAR_TEST_DATA "/common-ui/rgb24.png");
    const wxImage rgbImage = CUGetBitmapFromMemory(rgb.data(), rgb.size()).ConvertToImage();
    EXPECT_EQ(rgbImage.GetSize(), wxSize(24, 24));
    EXPECT_EQ(rgbImage.GetBlue(5, 5), 255);
    EXPECT_EQ(rgbImage.GetGreen(5, 5), 128);
}

TEST(CUGetBitmapFromMemory, UndecodableBytesGiveANullBitmap)
{
    const char garbage[] = "definitely not an image";
    EXPECT_FALSE(CUGetBitmapFromMemory(garbage, sizeof garbage).IsOk());
    EXPECT_FALSE(CUGetBitmapFromMemory(nullptr, 0).IsOk());
    auto truncated = ReadFile(QUILLAR_TEST_DATA "/common-ui/rgb24.png");
    // The start of the file is intact and only the later data is cut off, so recognising the
    // format is not enough to succeed.
    truncated.resize(truncated.size() / 2);
    EXPECT_FALSE(CUGetBitmapFromMemory(truncated.data(), truncated.size()).IsOk());
}

// Paints a 3 x 2 blue tile over (2, 1, 8, 5) of a white 12 x 8 canvas and
// answers which canvas pixels turned blue.
std::vector<std::string> Tiled(bool across, bool down)
{
    wxImage tileImage(3, 2);
    tileImage.SetRGB(wxRect(0, 0, 3, 2), 0, 0, 255);
    wxBitmap canvas(12, 8, 24);
    {
        wxMemoryDC dc(canvas);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        CUPaintDC::bitmapRepeat(dc, wxBitmap(tileImage), wxRect(2, 1, 8, 5), across, down);
    }
    const wxImage image = canvas.ConvertToImage();
    std::vector<std::string> rows;
    for (int y = 0; y < 8; ++y) {
        std::string row;
        // White also has a blue value of 255, so only the red value of 0 tells the tile from the
        // background.
        for (int x = 0; x < 12; ++x)
            row += image.GetBlue(x, y) == 255 && image.GetRed(x, y) == 0 ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

TEST(CUPaintDC, RepeatsAcrossAndDownWithinTheRectangle)
{
    // The rectangle covers columns 2 to 9 and rows 1 to 5. Tiles start at columns 2, 5 and 8 and
    // rows 1, 3 and 5, so the last ones would reach column 10 and row 6 and have to be clipped.
    const std::vector<std::string> both{"............", "..########..", "..########..", "..########..",
                                        "..########..", "..########..", "............", "............"};
    EXPECT_EQ(Tiled(true, true), both);
    // Without repetition across, only the tile's own three columns, 2 to 4, are filled.
    const std::vector<std::string> downOnly{"............", "..###.......", "..###.......", "..###.......",
                                            "..###.......", "..###.......", "............", "............"};
    EXPECT_EQ(Tiled(false, true), downOnly);
    const std::vector<std::string> acrossOnly{"............", "..########..", "..########..", "............",
                                              "............", "............", "............", "............"};
    EXPECT_EQ(Tiled(true, false), acrossOnly);
}

TEST(KVTFontDefault, IsAValidFontThatCanBeCopiedAndResized)
{
    ASSERT_TRUE(KVTFont_Default().IsOk());
    wxFont copy(KVTFont_Default());
    // wxFont copies share their data until one is changed, so this must resize the copy and leave
    // the shared default as it was.
    copy.SetPointSize(KVTFont_Default().GetPointSize() + 4);
    EXPECT_NE(copy.GetPointSize(), KVTFont_Default().GetPointSize());
    wxBitmap probe(10, 10);
    wxMemoryDC dc(probe);
    dc.SetFont(copy);
    EXPECT_GT(dc.GetTextExtent("W").GetWidth(), 0);
}

} // namespace
