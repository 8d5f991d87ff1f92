/*
 * Exercises KVTCommonDlg through its return code, window name, modal run and position. Geometry is
 * read straight after construction, without showing the dialog, so the centring has to be done by
 * the constructor itself. Dialogs made with new are given back through Destroy(), those on the
 * stack end with their scope.
 */
#include "common-ui/commondlg.h"

#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/frame.h>

#include "tests/support/guitest.h"

using commonui::KVTCommonDlg;

namespace {

TEST(CommonDlg, UnshownDialogAnswersOkAndKeepsTheStandardName)
{
    auto *dlg = new KVTCommonDlg(nullptr, wxID_ANY, "T", wxDefaultPosition, wxSize(200, 100),
                                 wxDEFAULT_DIALOG_STYLE, "myOwnName");
    // A dialog that was never run already reports OK. The next line repeats the check with the
    // number 5100, so it pins the numeric value as well as the constant.
    EXPECT_EQ(dlg->GetReturnCode(), wxID_OK);
    EXPECT_EQ(dlg->GetReturnCode(), 5100);
    // The name given to the constructor, "myOwnName", is dropped in favour of the wx default name.
    EXPECT_EQ(dlg->GetName(), wxString(wxDialogNameStr));
    dlg->Destroy();
}

TEST(CommonDlg, ModalRunEndedByCancelReportsCancel)
{
    KVTCommonDlg dlg(nullptr, wxID_ANY, "T", wxDefaultPosition, wxSize(200, 100));
    // Scheduled beforehand because ShowModal() blocks until something ends the run.
    guitest::Later([&] { dlg.EndModal(wxID_CANCEL); });
    EXPECT_EQ(dlg.ShowModal(), wxID_CANCEL);
    EXPECT_EQ(dlg.GetReturnCode(), wxID_CANCEL);
}

TEST(CommonDlg, DefaultConstructorCreatesNoWindow)
{
    KVTCommonDlg dlg;
    EXPECT_EQ(dlg.GetHandle(), nullptr);
    EXPECT_EQ(dlg.GetParent(), nullptr);
}

TEST(CommonDlg, CentredOnItsParent)
{
    auto *frame = new wxFrame(nullptr, wxID_ANY, "parent", wxPoint(40, 60), wxSize(900, 500));
    frame->Show();
    guitest::Pump(50);
    // Read back after the frame is shown, since a window manager may place it elsewhere than the
    // requested 40,60.
    const wxRect parent = frame->GetRect();
    auto *dlg = new KVTCommonDlg(frame, wxID_ANY, "T", wxDefaultPosition, wxSize(300, 120));
    const wxRect rect = dlg->GetRect();
    const wxPoint dlgCentre(rect.x + rect.width / 2, rect.y + rect.height / 2);
    const wxPoint parentCentre(parent.x + parent.width / 2, parent.y + parent.height / 2);
    // Halving integer sizes rounds down, hence the tolerance of two pixels.
    EXPECT_NEAR(dlgCentre.x, parentCentre.x, 2);
    EXPECT_NEAR(dlgCentre.y, parentCentre.y, 2);
    dlg->Destroy();
    frame->Destroy();
    guitest::Pump();
}

TEST(CommonDlg, CentredOnTheScreenWithoutParent)
{
    auto *dlg = new KVTCommonDlg(nullptr, wxID_ANY, "T", wxDefaultPosition, wxSize(300, 120));
    const wxRect screen = wxDisplay(0u).GetClientArea();
    const wxRect rect = dlg->GetRect();
    EXPECT_NEAR(rect.x + rect.width / 2, screen.x + screen.width / 2, 2);
    EXPECT_NEAR(rect.y + rect.height / 2, screen.y + screen.height / 2, 2);
    dlg->Destroy();
    guitest::Pump();
}

} // namespace
