/*
 * Checks that message boxes go through a replaceable handler. A recording handler stores text,
 * caption and style of each call and answers wxCANCEL, which ShowMessageBox must pass back. At the
 * end the previous handler is put back, and the one handed out in exchange is called directly.
 */
#include "common-ui/messagebox.h"

#include <gtest/gtest.h>

#include <vector>

#include <wx/defs.h>

namespace
{

struct Shown {
    wxString text;
    wxString caption;
    long style;
};

TEST(MessageBox, AnInstalledHandlerReceivesTextCaptionAndStyleAndAnswers)
{
    std::vector<Shown> shown;
    auto previous = commonui::SetMessageBoxHandler(
        [&](const wxString &text, const wxString &caption, long style, wxWindow *) {
            shown.push_back({text, caption, style});
            return wxCANCEL;
        });
    EXPECT_EQ(commonui::ShowMessageBox(wxT("Disk & <full>"), wxT("Saving"),
                                       wxOK | wxCANCEL | wxICON_ERROR),
              wxCANCEL);
    // Only wxOK is asked for, yet the handler's wxCANCEL must come back unchanged.
    EXPECT_EQ(commonui::ShowMessageBox(wxT("second"), wxEmptyString, wxOK), wxCANCEL);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, wxT("Disk & <full>"));
    EXPECT_EQ(shown[0].caption, wxT("Saving"));
    EXPECT_EQ(shown[0].style, wxOK | wxCANCEL | wxICON_ERROR);
    EXPECT_EQ(shown[1].text, wxT("second"));
    EXPECT_TRUE(shown[1].caption.empty());

    // Replacing answers the handler that was installed, which still works.
    auto mine = commonui::SetMessageBoxHandler(previous);
    ASSERT_TRUE(static_cast<bool>(mine));
    EXPECT_EQ(mine(wxT("x"), wxT("y"), wxOK, nullptr), wxCANCEL);
    // The third record shows that the handler handed back is the recording one.
    EXPECT_EQ(shown.size(), 3u);
}

} // namespace
