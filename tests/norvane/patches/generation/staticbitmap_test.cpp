// What the pages and dialogs rely on of the picture control and of images
// decoded from memory: real clicks on a help icon reach the dialog's event
// table, a disabled picture button and a plain picture reach no handler,
// and the built-in help icon decodes at its size.
#include <gtest/gtest.h>

#include <string>

#include <wx/dialog.h>

#include "common-ui/embedded.h"
#include "common-ui/staticbitmap.h"
#include "platform/ZARovidez/zarovidez.h"
#include "tests/support/guitest.h"

namespace {

// The event table below handles the first two ids and has no entry for kPlainPictureId.
enum { kHelpIconId = 7001, kPictureButtonId = 7002, kPlainPictureId = 7003 };

// A missing embedded file yields an empty bitmap instead of a null dereference, so the dialog can
// still be built.
wxBitmap HelpIcon()
{
    const commonui::EmbeddedFile *file = commonui::FindEmbeddedFile("GenerationTestImages", "help.png");
    return file ? CUGetBitmapFromMemory(file->data, file->size) : wxBitmap();
}

class PictureDialog : public wxDialog
{
public:
    PictureDialog() : wxDialog(nullptr, wxID_ANY, "pictures", wxPoint(60, 60), wxSize(300, 200))
    {
        SetBackgroundColour(*wxWHITE);
        const wxBitmap icon = HelpIcon();
        // The frame is requested by style here and by SetFrame(true) on the next picture, so both
        // ways get a real click.
        helpIcon = new commonui::KVTStaticBitmap(this, kHelpIconId, icon, wxPoint(10, 10), wxSize(24, 24),
                                                 commonui::KVTStaticBitmap::kFrameStyle, "kvtStaticBitmap");
        pictureButton = new commonui::KVTStaticBitmap(this, kPictureButtonId, icon, wxPoint(60, 10),
                                                      wxSize(24, 24));
        pictureButton->SetFrame(true);
        plainPicture = new commonui::KVTStaticBitmap(this, kPlainPictureId, wxBitmap(40, 40),
                                                     wxPoint(110, 10), wxSize(40, 40));
        plainPicture->SetBackgroundColour(*wxWHITE);
    }

    // The dialog is the parent of these controls and deletes them with itself, so the pointers
    // must not be used after Destroy().
    commonui::KVTStaticBitmap *helpIcon;
    commonui::KVTStaticBitmap *pictureButton;
    commonui::KVTStaticBitmap *plainPicture;
    int helpClicks = 0;
    int buttonClicks = 0;

private:
    void OnHelp(wxCommandEvent &event)
    {
        EXPECT_EQ(event.GetId(), kHelpIconId);
        ++helpClicks;
    }
    void OnPictureButton(wxCommandEvent &) { ++buttonClicks; }

    wxDECLARE_EVENT_TABLE();
};

// Button events are command events, which wxWidgets passes up from the control to its parent; that
// is how the dialog gets them.
wxBEGIN_EVENT_TABLE(PictureDialog, wxDialog)
    EVT_BUTTON(kHelpIconId, PictureDialog::OnHelp)
    EVT_BUTTON(kPictureButtonId, PictureDialog::OnPictureButton)
wxEND_EVENT_TABLE()

TEST(PictureControl, RealClicksReachTheDialogOnlyFromEnabledClickablePictures)
{
    // Created with new because Destroy() later deletes the dialog; a stack object would be deleted
    // wrongly.
    auto *dialog = new PictureDialog;
    dialog->Show();
    ASSERT_TRUE(guitest::WaitFor([&] { return dialog->IsShownOnScreen(); }));
    guitest::Pump(200);

    guitest::Click(dialog->helpIcon);
    EXPECT_TRUE(guitest::WaitFor([&] { return dialog->helpClicks == 1; }));

    guitest::Click(dialog->pictureButton);
    EXPECT_TRUE(guitest::WaitFor([&] { return dialog->buttonClicks == 1; }));
    dialog->pictureButton->Enable(false);
    guitest::Click(dialog->pictureButton);
    // An absent event gives WaitFor no condition to meet, so events are pumped before the count is
    // compared.
    guitest::Pump(300);
    EXPECT_EQ(dialog->buttonClicks, 1);
    // Enabling again shows that the disabled state blocked the click, not a dead control: the
    // count goes 1, 1, 2.
    dialog->pictureButton->Enable(true);
    guitest::Click(dialog->pictureButton);
    EXPECT_TRUE(guitest::WaitFor([&] { return dialog->buttonClicks == 2; }));

    // The plain picture has no handler: its click changes nothing.
    guitest::Click(dialog->plainPicture);
    guitest::Pump(300);
    EXPECT_EQ(dialog->helpClicks, 1);
    EXPECT_EQ(dialog->buttonClicks, 2);

    dialog->Destroy();
    // Destroy() on a top-level window defers the deletion to the event loop, which has to run once
    // more.
    guitest::Pump();
}

TEST(BitmapFromMemory, HelpIconDecodesAtItsSizeAndGarbageGivesNoBitmap)
{
    const commonui::EmbeddedFile *file = commonui::FindEmbeddedFile("GenerationTestImages", "help.png");
    ASSERT_NE(file, nullptr);
    const wxBitmap icon = CUGetBitmapFromMemory(file->data, file->size);
    ASSERT_TRUE(icon.IsOk());
    EXPECT_EQ(icon.GetSize(), wxSize(24, 24));

    // The text starts with the first four bytes of the PNG signature, so a plausible beginning
    // alone must not produce a bitmap.
    const std::string garbage = "\x89PNG this is not an image at all";
    EXPECT_FALSE(CUGetBitmapFromMemory(garbage.data(), garbage.size()).IsOk());
    EXPECT_FALSE(CUGetBitmapFromMemory(file->data, file->size / 2).IsOk()); // cut short
    // Null data with a length, and real data with zero length, are tried separately so that
    // neither case hides the other.
    EXPECT_FALSE(CUGetBitmapFromMemory(nullptr, 10).IsOk());
    EXPECT_FALSE(CUGetBitmapFromMemory(file->data, 0).IsOk());
}

} // namespace
