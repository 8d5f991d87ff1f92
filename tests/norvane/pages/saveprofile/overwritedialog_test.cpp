// The overwrite-existing-profile dialog, driven with real keys and clicks.

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "norvane/pages/overwriteprofiledialog.h"
#include "tests/support/guitest.h"

using norvane::OverwriteExistingProfileDlg;

namespace {

class OverwriteDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dialog = new OverwriteExistingProfileDlg(nullptr, wxID_ANY, wxT("Profile Manager"), true);
    }
    void TearDown() override
    {
        // Destroy() on a top-level window only queues the deletion; pumping events afterwards lets
        // it happen before the next test starts.
        dialog->Destroy();
        guitest::Pump(50);
    }

    OverwriteExistingProfileDlg *dialog = nullptr;
};

// With no description there is nothing to accept, so Enter has to lead to Cancel.
TEST_F(OverwriteDialogTest, StartsWithOkDisabledAndCancelDefault)
{
    EXPECT_FALSE(dialog->GetOkButton()->IsEnabled());
    EXPECT_EQ(dialog->GetDefaultItem(), dialog->GetCancelButton());
    EXPECT_TRUE(dialog->GetDescriptionField()->GetValue().empty());
}

TEST_F(OverwriteDialogTest, SetNamesShowsTheSuggestionSelectedOrElseTheExistingDescription)
{
    dialog->SetNames(wxT("Glossy"), wxT("Glossy Copy 2"));
    EXPECT_EQ(dialog->GetDescriptionField()->GetValue(), wxT("Glossy Copy 2"));
    EXPECT_EQ(dialog->GetDescription(), wxT("Glossy Copy 2"));
    // The whole suggestion is selected, so the first key typed replaces it.
    EXPECT_EQ(dialog->GetDescriptionField()->GetStringSelection(), wxT("Glossy Copy 2"));
    EXPECT_TRUE(dialog->GetOkButton()->IsEnabled());
    EXPECT_EQ(dialog->GetDefaultItem(), dialog->GetOkButton());
    EXPECT_EQ(dialog->GetMessage()->GetLabel(),
              wxT("\"Glossy\" already exists and\ncannot be overwritten.\nType a new profile "
                  "description:"));

    // An empty suggestion falls back to the existing description, and a second call replaces the
    // text of the first.
    dialog->SetNames(wxT("Matte"), wxString());
    EXPECT_EQ(dialog->GetDescriptionField()->GetValue(), wxT("Matte"));
    EXPECT_EQ(dialog->GetDescription(), wxT("Matte"));
    EXPECT_TRUE(dialog->GetOkButton()->IsEnabled());
}

TEST_F(OverwriteDialogTest, EveryCallOfSetNamesGrowsTheDialogByTheMessageHeightLess13)
{
    for (int call = 0; call < 3; ++call) {
        // Measured anew in each round, because the growth adds up: a message 40 high would make
        // the dialog 27 taller per call, 81 after three.
        const wxSize before = dialog->GetSize();
        dialog->SetNames(wxT("A rather long profile description that wraps"), wxT("Copy"));
        const int message = dialog->GetMessage()->GetSize().GetHeight();
        // At a height of 13 the expected growth would be zero and the check below would prove
        // nothing.
        ASSERT_GT(message, 13);
        EXPECT_EQ(dialog->GetSize().GetHeight(), before.GetHeight() + message - 13) << call;
        EXPECT_EQ(dialog->GetSize().GetWidth(), before.GetWidth()) << call;
    }
}

TEST_F(OverwriteDialogTest, ClearingTheFieldDisablesOkSoEnterCancels)
{
    dialog->SetNames(wxT("Glossy"), wxT("Glossy Copy 1"));
    int result = 0;
    wxString description;
    // Queued before ShowModal(), which blocks until the dialog ends; the steps run inside its
    // modal loop.
    guitest::Later([&] {
        ASSERT_TRUE(guitest::Focus(dialog->GetDescriptionField()));
        guitest::Key(WXK_BACK); // the whole text is selected
        // Key presses arrive as events, so the state is awaited before it is checked.
        guitest::WaitFor([&] { return dialog->GetDescriptionField()->IsEmpty(); });
        EXPECT_FALSE(dialog->GetOkButton()->IsEnabled());
        EXPECT_EQ(dialog->GetDefaultItem(), dialog->GetCancelButton());
        // Text brings OK back as the default, and deleting it hands the default to Cancel again,
        // so the switch works in both directions.
        guitest::Type(wxT("X"));
        guitest::WaitFor([&] { return dialog->GetOkButton()->IsEnabled(); });
        EXPECT_EQ(dialog->GetDefaultItem(), dialog->GetOkButton());
        guitest::Key(WXK_BACK);
        guitest::WaitFor([&] { return !dialog->GetOkButton()->IsEnabled(); });
        // Enter presses the default button, by now Cancel, hence the wxID_CANCEL below.
        guitest::Key(WXK_RETURN);
    });
    result = dialog->ShowModal();
    EXPECT_EQ(result, wxID_CANCEL);
}

TEST_F(OverwriteDialogTest, OkHandsBackTheTypedDescription)
{
    dialog->SetNames(wxT("Glossy"), wxT("Glossy Copy 1"));
    guitest::Later([&] {
        ASSERT_TRUE(guitest::Focus(dialog->GetDescriptionField()));
        dialog->GetDescriptionField()->SelectAll();
        guitest::Type(wxT("Satin"));
        // Waits for the complete word, since an earlier click could accept only part of it.
        guitest::WaitFor([&] { return dialog->GetDescriptionField()->GetValue() == wxT("Satin"); });
        guitest::Click(dialog->GetOkButton());
    });
    EXPECT_EQ(dialog->ShowModal(), wxID_OK);
    // Still readable after the modal run, because the dialog lives until TearDown() destroys it.
    EXPECT_EQ(dialog->GetDescription(), wxT("Satin"));
}

} // namespace
