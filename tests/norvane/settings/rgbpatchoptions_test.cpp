// The RGB patch options dialog: the patch type, "Factory Defaults" and what
// OK, Cancel and the close box leave in the session.
#include <wx/button.h>
#include <wx/radiobut.h>

#include "norvane/settings/rgbpatchoptionsdialog.h"
#include "tests/norvane/settings/settingstest.h"

namespace
{

using norvane::CMatchSession;
using norvane::CRGBPatchOptionsDialog;

// Drives the RGB patch options dialog through real clicks and compares its radio buttons, its
// "Factory Defaults" button and its modal code with the patch type in the session, where 0 is
// Bitmap and 1 is Vector. The struct creates the controls and then loads the session into them, so
// the session has to be in its wanted state before one is built. The fixture resets the session
// around each test, which makes Bitmap the starting choice. Each script runs inside RunModal, and
// the session is read after the dialog has ended.
struct RgbDialog
{
    CRGBPatchOptionsDialog dialog{nullptr, "RGB Patch Options"};
    RgbDialog()
    {
        dialog.CreateControls(&dialog, true, true);
        dialog.SetParentPage(nullptr);
        dialog.LoadFromSession();
        dialog.Centre(wxBOTH);
    }
    wxButton *Defaults() const { return dialog.GetFactoryDefaultsButton(); }
};

using RgbDialogTest = settingstest::DialogTest;

// Goes from Bitmap to Vector and back through the button, then presses OK. The stored 0 shows that
// the Vector selected on the way was not kept.
TEST_F(RgbDialogTest, FactoryDefaultsIsEnabledOnlyWhileVectorIsSelectedAndRestoresBitmap)
{
    RgbDialog d;
    const int code = RunModal(d.dialog, [&] {
        EXPECT_TRUE(d.dialog.GetBitmapRadio()->GetValue());
        EXPECT_FALSE(d.Defaults()->IsEnabled());
        guitest::Click(d.dialog.GetVectorRadio());
        // A click is handled through the event loop, so the new state is waited for before the
        // next click depends on it.
        EXPECT_TRUE(guitest::WaitFor([&] { return d.Defaults()->IsEnabled(); }));
        guitest::Click(d.Defaults());
        EXPECT_TRUE(guitest::WaitFor([&] { return !d.Defaults()->IsEnabled(); }));
        EXPECT_TRUE(d.dialog.GetBitmapRadio()->GetValue());
        guitest::Click(d.dialog.FindWindow(CRGBPatchOptionsDialog::kOkId));
    });
    EXPECT_EQ(code, wxID_OK);
    EXPECT_EQ(CMatchSession::Instance().GetPatchImageType(), 0);
}

// The first dialog is destroyed at the end of the inner block, so the second can only know about
// Vector from the session.
TEST_F(RgbDialogTest, OkStoresVectorAndTheNextOpeningShowsIt)
{
    {
        RgbDialog d;
        const int code = RunModal(d.dialog, [&] {
            guitest::Click(d.dialog.GetVectorRadio());
            EXPECT_TRUE(guitest::WaitFor([&] { return d.dialog.GetVectorRadio()->GetValue(); }));
            guitest::Click(d.dialog.FindWindow(CRGBPatchOptionsDialog::kOkId));
        });
        EXPECT_EQ(code, wxID_OK);
    }
    EXPECT_EQ(CMatchSession::Instance().GetPatchImageType(), 1);

    RgbDialog again;
    RunModal(again.dialog, [&] {
        EXPECT_TRUE(again.dialog.GetVectorRadio()->GetValue());
        EXPECT_FALSE(again.dialog.GetBitmapRadio()->GetValue());
        EXPECT_TRUE(again.Defaults()->IsEnabled());
        guitest::Click(again.dialog.FindWindow(CRGBPatchOptionsDialog::kCancelId));
    });
}

// One way to end the dialog, with the modal code and the patch type expected from it.
struct RgbEndingCase
{
    const char *name;
    int button; // 0: the close box
    int code;
    int storedType;
};

void PrintTo(const RgbEndingCase &c, std::ostream *out) { *out << c.name; }

class RgbEndingTest : public settingstest::DialogTest,
                      public ::testing::WithParamInterface<RgbEndingCase>
{
};

TEST_P(RgbEndingTest, OnlyOkStoresAndOnlyTheCloseBoxAnswersCancel)
{
    const RgbEndingCase &c = GetParam();
    RgbDialog d;
    const int code = RunModal(d.dialog, [&] {
        guitest::Click(d.dialog.GetVectorRadio());
        // Vector has to be selected before the dialog ends. Otherwise the 0 expected after Cancel
        // and the close box would also come out if the click had never arrived.
        EXPECT_TRUE(guitest::WaitFor([&] { return d.dialog.GetVectorRadio()->GetValue(); }));
        if (c.button)
            guitest::Click(d.dialog.FindWindow(c.button));
        else
            d.dialog.Close();
    });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(CMatchSession::Instance().GetPatchImageType(), c.storedType);
}

// Cancel answers wxID_OK although it stores nothing, so the stored type is what separates it from
// OK.
INSTANTIATE_TEST_SUITE_P(
    Cases, RgbEndingTest,
    ::testing::Values(RgbEndingCase{"Ok", CRGBPatchOptionsDialog::kOkId, wxID_OK, 1},
                      RgbEndingCase{"Cancel", CRGBPatchOptionsDialog::kCancelId, wxID_OK, 0},
                      RgbEndingCase{"CloseBox", 0, wxID_CANCEL, 0}),
    [](const ::testing::TestParamInfo<RgbEndingCase> &info) { return std::string(info.param.name); });

} // namespace
