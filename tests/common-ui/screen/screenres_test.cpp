// The start-up screen check on a 1280 x 720 screen.
#include "common-ui/screenres.h"

#include <cstdlib>
#include <ostream>
#include <string>

#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include <gtest/gtest.h>

#include "tests/support/guitest.h"

using commonui::CheckScreenResolution;
using commonui::LowerResolutionDialog;

// Readable texts in failure messages.
static void PrintTo(const wxString &text, std::ostream *out)
{
    *out << '"' << text.utf8_string() << '"';
}

namespace
{

// Walks wxWidgets' list of top-level windows and returns the first LowerResolutionDialog that is
// shown. Hidden dialogs and windows of other types are passed over, and nullptr means none is
// open, which the tests also use to check that a dialog has gone.
LowerResolutionDialog *FindOpenDialog()
{
    for (wxWindow *window : wxTopLevelWindows)
        if (auto *dialog = dynamic_cast<LowerResolutionDialog *>(window))
            if (dialog->IsShown())
                return dialog;
    return nullptr;
}

// Filled in by a callback that holds a reference to it, so it must outlive the modal run. If shown
// is still false afterwards, the callback met no dialog and the other fields hold only their
// defaults.
struct Seen
{
    bool shown = false;
    wxString title;
    wxString message;
    bool stayOnTop = false;
};

// Scripts the next modal run: notes what the dialog shows, then clicks its
// OK button for real.
void ClickOkOnTheDialog(Seen &seen)
{
    // Has to be queued before the call under test, because a modal run does not return to the test
    // until the dialog ends.
    guitest::Later([&seen] {
        LowerResolutionDialog *dialog = nullptr;
        // Each poll searches again and stores what it finds in dialog, so the pointer is still
        // null here only if no dialog turned up.
        guitest::WaitFor([&] { return (dialog = FindOpenDialog()) && dialog->IsShownOnScreen(); });
        if (!dialog)
            return;
        guitest::Pump(100);
        seen.shown = true;
        // The texts and the flag are copied before the click, while the dialog is sure to be
        // there.
        seen.title = dialog->GetTitle();
        seen.message = dialog->GetMessageText()->GetLabel();
        seen.stayOnTop = dialog->HasFlag(wxSTAY_ON_TOP);
        guitest::Click(dialog->GetOkButton());
        // A click that missed must not leave the test hanging.
        if (dialog->IsModal()) {
            guitest::WaitFor([&] { return !dialog->IsModal(); }, 3000);
            if (dialog->IsModal())
                dialog->EndModal(-1);
        }
    });
}

} // namespace

TEST(ScreenCheck, MeasuresTheScreen)
{
    int width = 0, height = 0;
    commonui::GetScreenSize(width, height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
}

TEST(ScreenCheck, MinimumsByIndex)
{
    // Indexes 0 to 8 have a minimum of their own. For 9, -1 and 1000 the expected 5 and 6 are
    // simply the starting values below, which shows that the outputs were not written.
    const struct
    {
        int index, width, height;
    } table[] = {{0, 800, 600},   {1, 1024, 768},  {2, 1024, 800},  {3, 1152, 864}, {4, 1280, 768},
                 {5, 1280, 960},  {6, 1280, 1024}, {7, 1280, 600},  {8, 1280, 720},
                 {9, 5, 6},       {-1, 5, 6},      {1000, 5, 6}};
    for (const auto &row : table) {
        int width = 5, height = 6; // left alone outside the table
        commonui::GetMinimumResolution(row.index, width, height);
        EXPECT_EQ(width, row.width) << row.index;
        EXPECT_EQ(height, row.height) << row.index;
    }
}

struct Failing
{
    int index;
    const char *secondLine;
};

// GoogleTest finds this overload through the namespace of Failing, so it must stay beside that
// type. Without it a failure would print the raw bytes of the struct.
void PrintTo(const Failing &failing, std::ostream *out) { *out << "index " << failing.index; }

class FailingIndex : public ::testing::TestWithParam<Failing>
{
};

// For index 1 the width 1280 covers 1024, but the height 720 is below 768, so the answer is false.
// One dimension that is too small is enough.
TEST_P(FailingIndex, ShowsTheMinimumAndAnswersFalseAfterOk)
{
    Seen seen;
    ClickOkOnTheDialog(seen);
    EXPECT_FALSE(CheckScreenResolution(GetParam().index));
    // Stops here if no dialog came up, since comparing the empty defaults would only add
    // misleading failures.
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, "Halvo Lumora");
    EXPECT_EQ(seen.message, wxString("Please set your monitor to a supported resolution.\n") +
                                GetParam().secondLine);
    EXPECT_TRUE(seen.stayOnTop);
    // Lets pending events run first, so that a dialog still being closed is not counted as open.
    guitest::Pump(50);
    EXPECT_EQ(FindOpenDialog(), nullptr);
}

// 1280 x 720 is too low for 1 (height), 4, 5 and 6.
INSTANTIATE_TEST_SUITE_P(ScreenCheck, FailingIndex,
                         ::testing::Values(Failing{1, "Minimum required: 1024 x 768"},
                                           Failing{4, "Minimum required: 1280 x 768"},
                                           Failing{6, "Minimum required: 1280 x 1024"}),
                         [](const auto &info) { return "Index" + std::to_string(info.param.index); });

TEST(ScreenCheck, PassingIndexesShowNoDialog)
{
    // The minimums of 0, 7 and 8 fit into 1280 x 720, and 8 equals it exactly, so equality passes.
    // Indexes 9 and -1 lie outside the table and pass too.
    for (const int index : {0, 7, 8, 9, -1}) {
        Seen seen;
        // Should a dialog appear after all, its modal run records and ends it.
        guitest::Later([&seen] {
            if (LowerResolutionDialog *dialog = FindOpenDialog()) {
                seen.shown = true;
                dialog->EndModal(-1);
            }
        });
        EXPECT_TRUE(CheckScreenResolution(index)) << index;
        // The callback refers to seen, which ends with this iteration, so it has to run by here.
        guitest::Pump(50);
        EXPECT_FALSE(seen.shown) << index;
        EXPECT_EQ(FindOpenDialog(), nullptr) << index;
    }
}

TEST(LowerResolutionDialog, OkEndsTheModalRunWithOk)
{
    LowerResolutionDialog dialog(nullptr, "Halvo Lumora", 1024, 768);
    EXPECT_EQ(dialog.GetSize(), wxSize(480, 140));
    EXPECT_EQ(dialog.GetBackgroundColour(), wxColour(226, 226, 226));
    EXPECT_EQ(dialog.GetOkButton()->GetId(), 105);
    guitest::Later([&] {
        guitest::WaitFor([&] { return dialog.IsShownOnScreen(); });
        guitest::Pump(100);
        // The dialog sits in the middle of the screen with its whole text.
        const wxRect onScreen = dialog.GetScreenRect();
        // The centre of the screen is 1280 / 2 = 640. A dialog 480 wide at left 400 gives 400 +
        // 240 = 640, and two pixels either way are accepted.
        EXPECT_LE(std::abs(onScreen.GetLeft() + onScreen.GetWidth() / 2 - 640), 2);
        EXPECT_LE(std::abs(onScreen.GetTop() + onScreen.GetHeight() / 2 - 360), 2);
        // If the button's bottom right corner lies inside the client area, the button is not cut
        // off at those edges.
        EXPECT_TRUE(dialog.GetClientRect().Contains(
            dialog.ScreenToClient(dialog.GetOkButton()->GetScreenRect().GetBottomRight())));
        guitest::SaveScreenshot(&dialog, "lower_resolution_dialog");
        guitest::Click(dialog.GetOkButton());
        // The fallback ends the run with -1 instead of wxID_OK, so a missed click fails the test
        // below instead of blocking it.
        if (dialog.IsModal() && !guitest::WaitFor([&] { return !dialog.IsModal(); }, 3000))
            dialog.EndModal(-1);
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
}
