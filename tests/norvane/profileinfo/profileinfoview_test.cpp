// The profile information dialog: header, "General" page, widths, keys
// and closing, shown modally on the test's screen.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/log.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "common-ui/staticbitmap.h"
#include "norvane/profileinfo/profileinfoview.h"
#include "tests/norvane/profileinfo/profileinfotest.h"

using namespace profileinfotest;
using norvane::CProfileInfoView;

namespace
{

// The dialog with its record changed before the controls are built.
class EditedView : public CProfileInfoView
{
public:
    using CProfileInfoView::CProfileInfoView;
    // Gives tests write access to the record. Changes have to come before CreateControls, which
    // builds the rows from it.
    norvane::CProfileInfoData &Data() { return m_data; }
};

// Needs a dialog whose controls have been created, since Page reads the notebook at once. The
// result is null when no page has that title.
wxWindow *General(CProfileInfoView *dialog) { return Page(dialog->GetNotebook(), "General"); }

// Keeps track of one dialog at a time. Tests that build their dialogs directly leave dialog_ null
// and destroy them themselves.
class ProfileInfoViewTest : public ProfileInfoTest
{
protected:
    // Destroy only marks a top-level window for deletion; pumping events lets it really go. The
    // base class comes last because it removes the folder that may hold the dialog's profile.
    void TearDown() override
    {
        if (dialog_)
            dialog_->Destroy();
        guitest::Pump(20);
        ProfileInfoTest::TearDown();
    }

    // Builds the dialog but does not show it, so tests can read its controls at once or hand it to
    // a ModalScript. An earlier dialog is not destroyed here: a test that opens several must
    // destroy each one and reset dialog_ first.
    CProfileInfoView *Open(const std::string &path)
    {
        dialog_ = new CProfileInfoView(wxFileName(wxString::FromUTF8(path)));
        dialog_->CreateControls(true, true);
        return dialog_;
    }

    // Null when TearDown has nothing to destroy. It must be reset after a test destroys the dialog
    // itself, or TearDown would use a dead pointer.
    CProfileInfoView *dialog_ = nullptr;
};

TEST_F(ProfileInfoViewTest, GeneralPageListsTheProfilesTexts)
{
    CProfileInfoView *dialog = Open(kLcmsCmyk);
    EXPECT_EQ(dialog->GetTitle(), "Profile Information");
    wxWindow *general = General(dialog);
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(dialog->GetNotebook()->GetPageCount(), 1u);
    EXPECT_EQ(dialog->GetNotebook()->GetId(), norvane::ID_PROFILEINFO_NOTEBOOK);

    const norvane::CProfileInfoData &data = dialog->GetInfoData();
    // The date and media rows are compared with the dialog's own record, so they check that the
    // page shows the record, not what the texts say. The size is 1736 / 1024 = 1.69, cut to 1 KB.
    const struct
    {
        const char *label;
        wxString value;
    } rows[] = {
        {"Class:", "Output Profile"},
        {"Color Space:", "CMYK"},
        {"PCS:", "Lab"},
        {"Total Ink Coverage:", "400%"},
        {"Version:", "2.1.0"},
        {"Created:", data.GetCreationDate()},
        {"Size:", "1 KB (1,736 bytes)"},
        {"Media:", data.GetKvtmTagText()},
    };
    for (const auto &row : rows) {
        // ValueOf takes the child that follows the label, so this relies on each value being
        // created right after its label.
        wxStaticText *value = ValueOf(general, row.label);
        ASSERT_NE(value, nullptr) << row.label;
        EXPECT_EQ(value->GetLabel(), row.value) << row.label;
        // All these values share one id, which is why they are looked up by label and not by id.
        EXPECT_EQ(value->GetId(), norvane::ID_PROFILEINFO_TEXT) << row.label;
    }
    // Without this, an empty media text would match an empty row and the comparison above would
    // pass for nothing.
    EXPECT_FALSE(data.GetKvtmTagText().empty());
    EXPECT_EQ(ValueOf(general, "Media:")->GetToolTipText(), data.GetKvtmTagText());

    auto *comments = dynamic_cast<wxTextCtrl *>(general->FindWindow(norvane::ID_PROFILEINFO_COMMENTS));
    ASSERT_NE(comments, nullptr);
    // The two escaped bytes are one character in UTF-8, so the comment is nine characters long.
    EXPECT_EQ(comments->GetValue(), wxString::FromUTF8("Private \xC3\x84"));
    EXPECT_FALSE(comments->IsEditable());
    EXPECT_TRUE(comments->IsMultiLine());

    // Header: the icon and the tooltips with the whole texts.
    commonui::KVTStaticBitmap *icon = dialog->GetIconControl();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->GetId(), norvane::ID_PROFILEINFO_ICON);
    EXPECT_EQ(icon->GetBitmap().GetSize(), wxSize(64, 64));
    EXPECT_EQ(dialog->GetFileNameText()->GetToolTipText(), "lcms_v21_cmyk.icc");
    EXPECT_EQ(dialog->GetLocationText()->GetToolTipText(), wxString::FromUTF8(kData));
    EXPECT_EQ(dialog->GetTitleText()->GetToolTipText(), data.GetDescription());
    // Keeps the tooltip comparison above from passing with two empty texts.
    EXPECT_FALSE(data.GetDescription().empty());
    EXPECT_TRUE(dialog->GetTitleText()->GetFont().GetWeight() == wxFONTWEIGHT_BOLD);
}

TEST_F(ProfileInfoViewTest, RgbProfilesHaveNoInkRowAndAreFourHundredFortyWide)
{
    CProfileInfoView *dialog = Open(kSystemRgb);
    EXPECT_EQ(dialog->GetInfoData().GetColorSpace(), "RGB");
    EXPECT_EQ(LabelOf(General(dialog), "Total Ink Coverage:"), nullptr);
    EXPECT_EQ(dialog->GetContentWidth(), 440);
    EXPECT_EQ(dialog->GetSize().x, 440);
    // Measures the width again on the screen, where showing the dialog could have changed its
    // layout. The step leaves the dialog open and the script ends it, so leftOpen is not checked
    // here.
    ModalScript script(dialog, [&] { EXPECT_EQ(dialog->GetSize().x, 440); });
    script.Run();
}

// The letter case of the colour-space text does not matter; the width is
// the ink row's label plus 310.
TEST_F(ProfileInfoViewTest, InkCoverageRowAndTheWidthItGives)
{
    // A coverage of -1 is shown as "na%", while 0 counts as a real value. The RGB rows carry 300
    // and -1 to show that the colour space alone decides whether there is a row.
    const struct
    {
        const char *space;
        int coverage;
        const char *shown; // null: no row
    } cases[] = {
        {"CMYK", 300, "300%"},
        {"CMYK", -1, "na%"},
        {"CMYK", 0, "0%"},
        {"rgb", 300, nullptr},
        {"Rgb", -1, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.space) + " " + std::to_string(c.coverage));
        auto *dialog = new EditedView(wxFileName(wxString::FromUTF8(kLcmsCmyk)));
        // Both values replace what was read from the CMYK file and must be set before the controls
        // are built.
        dialog->Data().SetColorSpace(c.space);
        dialog->Data().SetTotalInkCoverage(c.coverage);
        dialog->CreateControls(true, true);
        wxWindow *general = General(dialog);
        wxStaticText *label = LabelOf(general, "Total Ink Coverage:");
        if (c.shown) {
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(ValueOf(general, "Total Ink Coverage:")->GetLabel(), c.shown);
            // The label's width depends on the font, so it is measured: a label 150 pixels wide
            // would give a dialog of 460.
            EXPECT_EQ(dialog->GetSize().x, label->GetSize().x + 310);
        } else {
            EXPECT_EQ(label, nullptr);
            EXPECT_EQ(dialog->GetSize().x, 440);
        }
        // These dialogs are not stored in dialog_, so TearDown does not destroy them; its event
        // pump only completes the deletion.
        dialog->Destroy();
    }
}

TEST_F(ProfileInfoViewTest, LongNamesAreShortenedAndTheirTooltipsKeepThemWhole)
{
    const std::string longDescription(200, 'D');
    const std::string longName = std::string(150, 'n') + ".icc";
    // Two nested names of 60 characters make the folder long while each single name stays within
    // the usual file system limit of 255.
    const std::string folder = File(std::string(60, 'f') + "/" + std::string(60, 'g'));
    // The folders must exist before the profile is saved into them.
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + longName;
    ASSERT_TRUE(WriteOwnRgb(path, longDescription, ""));
    CProfileInfoView *dialog = Open(path);
    ModalScript script(dialog, [&] {
        const wxString title = dialog->GetTitleText()->GetLabel();
        const wxString file = dialog->GetFileNameText()->GetLabel();
        const wxString location = dialog->GetLocationText()->GetLabel();
        EXPECT_TRUE(title.EndsWith("...")) << title;
        // The dots alone would also fit a whole text with dots added; the shorter length proves
        // that something was cut.
        EXPECT_LT(title.length(), longDescription.size());
        EXPECT_TRUE(file.EndsWith("...")) << file;
        EXPECT_LT(file.length(), longName.size());
        // Looks for the dots anywhere in the text, as the location need not be cut at its end.
        EXPECT_TRUE(location.Contains("...")) << location;
        EXPECT_LT(location.length(), folder.size());
        // Nothing of the header reaches beyond the dialog.
        for (wxWindow *text : {static_cast<wxWindow *>(dialog->GetTitleText()),
                               static_cast<wxWindow *>(dialog->GetFileNameText()),
                               static_cast<wxWindow *>(dialog->GetLocationText())})
            EXPECT_LE(text->GetRect().GetRight(), dialog->GetClientSize().x) << text->GetLabel();
        EXPECT_EQ(dialog->GetTitleText()->GetToolTipText(), wxString(longDescription));
        EXPECT_EQ(dialog->GetFileNameText()->GetToolTipText(), wxString(longName));
        EXPECT_EQ(dialog->GetLocationText()->GetToolTipText(), wxString::FromUTF8(folder));
        dialog->CloseView();
    });
    script.Run();
    // False means that CloseView ended the modal run and the script did not have to.
    EXPECT_FALSE(script.leftOpen);
}

TEST_F(ProfileInfoViewTest, ShortNamesAreShownUnchanged)
{
    // A folder short enough to fit the location field whatever its random
    // part (the test's own scratch folder may be shortened).
    std::string folder = "/tmp/piXXXXXX";
    // mkdtemp replaces the six X in place, so afterwards the string holds the real folder name at
    // the same length.
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    // Removes the folder however the test is left, including the early return of a failed ASSERT.
    // It is set up after mkdtemp because it copies the final name.
    struct Remove {
        std::string folder;
        ~Remove()
        {
            // With an error code, remove_all reports a failed removal without throwing; an
            // exception leaving a destructor would end the test program.
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } remove{folder};
    const std::string path = folder + "/short.icc";
    ASSERT_TRUE(WriteOwnRgb(path, "Short", ""));
    CProfileInfoView *dialog = Open(path);
    ModalScript script(dialog, [&] {
        EXPECT_EQ(dialog->GetTitleText()->GetLabel(), "Short");
        EXPECT_EQ(dialog->GetFileNameText()->GetLabel(), "short.icc");
        EXPECT_EQ(dialog->GetLocationText()->GetLabel(),
                  wxString::FromUTF8(std::filesystem::path(path).parent_path().string()));
        dialog->CloseView();
    });
    script.Run();
}

TEST_F(ProfileInfoViewTest, CtrlASelectsTheWholeComment)
{
    CProfileInfoView *dialog = Open(kLcmsCmyk);
    auto *comments =
        dynamic_cast<wxTextCtrl *>(General(dialog)->FindWindow(norvane::ID_PROFILEINFO_COMMENTS));
    ASSERT_NE(comments, nullptr);
    ModalScript script(dialog, [&] {
        // A failed ASSERT leaves only this lambda, not the test; the script then ends the dialog
        // that is still open.
        ASSERT_TRUE(guitest::Focus(comments));
        // Clears any selection that came with the focus, so a full one afterwards can only come
        // from the key.
        comments->SetSelection(0, 0);
        guitest::Key('A', wxMOD_CONTROL);
        // The result of the wait is not used: if the selection never comes, the checks below fail
        // after two seconds.
        guitest::WaitFor([&] { return comments->GetStringSelection() == comments->GetValue(); },
                         2000);
        // Start values that no correct selection has, so a call that fills in nothing is noticed.
        long from = -1, to = -1;
        comments->GetSelection(&from, &to);
        EXPECT_EQ(from, 0);
        EXPECT_EQ(to, static_cast<long>(comments->GetValue().length()));
        EXPECT_TRUE(dialog->IsShown());
        dialog->CloseView();
    });
    script.Run();
}

// "Close", Ctrl+W (with the focus anywhere) and the close box end the run.
TEST_F(ProfileInfoViewTest, CloseButtonCtrlWAndTheCloseBoxCloseTheDialog)
{
    // Each way of closing gets a dialog of its own. Ctrl+W is tried with the focus on a button and
    // in the text control, because a control with the focus gets the key first.
    const struct
    {
        const char *how;
        std::function<void(CProfileInfoView *)> close;
    } cases[] = {
        {"Close button", [](CProfileInfoView *d) { guitest::Click(d->GetCloseButton()); }},
        {"Ctrl+W on the button",
         [](CProfileInfoView *d) {
             guitest::Focus(d->GetCloseButton());
             guitest::Key('W', wxMOD_CONTROL);
         }},
        {"Ctrl+W in the comments",
         [](CProfileInfoView *d) {
             guitest::Focus(General(d)->FindWindow(norvane::ID_PROFILEINFO_COMMENTS));
             guitest::Key('W', wxMOD_CONTROL);
         }},
        {"close box", [](CProfileInfoView *d) { d->Close(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        CProfileInfoView *dialog = Open(kLcmsCmyk);
        // Declared outside the step because it is read after the modal run has ended.
        bool closed = false;
        ModalScript script(dialog, [&] {
            // The dialog must start with the focus on its close button; this is checked before the
            // case moves it.
            EXPECT_EQ(dialog->FindFocus(), dialog->GetCloseButton());
            c.close(dialog);
            // Waits inside the step, since the script would otherwise find the dialog still modal
            // and end it itself.
            closed = guitest::WaitFor([&] { return !dialog->IsShown(); }, 3000);
        });
        script.Run();
        EXPECT_TRUE(closed);
        EXPECT_FALSE(script.leftOpen);
        dialog->Destroy();
        // Prevents TearDown from destroying this dialog a second time, also when it was the last
        // one.
        dialog_ = nullptr;
        // Lets the deletion finish before the next round opens its dialog.
        guitest::Pump(20);
    }
}

// A log collecting errors and warnings.
class LogRecorder : public wxLog
{
public:
    std::vector<wxString> messages;

protected:
    void DoLogRecord(wxLogLevel level, const wxString &text, const wxLogRecordInfo &) override
    {
        // Lower numbers are more serious in wxWidgets, so this keeps fatal errors, errors and
        // warnings and drops plain messages.
        if (level <= wxLOG_Warning)
            messages.push_back(text);
    }
};

TEST_F(ProfileInfoViewTest, LaterDialogsReuseTheRegisteredImages)
{
    LogRecorder *recorder = new LogRecorder;
    // SetActiveTarget hands back the old log without deleting it, so the test can restore it and
    // stays the owner of the recorder.
    wxLog *previous = wxLog::SetActiveTarget(recorder);
    // From the second round on, an earlier dialog of this process has already loaded the images; a
    // complaint about that would land in the recorder.
    for (int i = 0; i < 3; ++i) {
        auto *dialog = new CProfileInfoView(wxFileName(wxString::FromUTF8(kLcmsCmyk)));
        dialog->CreateControls(true, true);
        EXPECT_EQ(dialog->GetIconControl()->GetBitmap().GetSize(), wxSize(64, 64)) << i;
        dialog->Destroy();
    }
    // The old log must be back before the recorder is deleted, or later messages would go to a
    // dead object.
    wxLog::SetActiveTarget(previous);
    // The text after << is evaluated only when the check fails, so front() is never called on an
    // empty vector.
    EXPECT_TRUE(recorder->messages.empty()) << recorder->messages.front();
    delete recorder;
}

// A file the engine cannot open still gives a dialog with empty values.
TEST_F(ProfileInfoViewTest, AFileThatIsNoProfileStillShowsTheDialog)
{
    const std::string path = File("not a profile.icc");
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the dialog opens it.
    std::ofstream(path) << "plain text, no profile";
    CProfileInfoView *dialog = Open(path);
    wxWindow *general = General(dialog);
    // The rows exist even without a profile, only their values are empty; a missing row would give
    // a null pointer here.
    EXPECT_EQ(ValueOf(general, "Class:")->GetLabel(), "");
    EXPECT_EQ(ValueOf(general, "Color Space:")->GetLabel(), "");
    // The file holds 22 bytes, yet the row shows 0: the size comes from the profile's record and
    // not from the length of the file.
    EXPECT_EQ(ValueOf(general, "Size:")->GetLabel(), "0 bytes (0 bytes)");
    ModalScript script(dialog, [&] {
        // The name comes from the path, so the header shows it although nothing could be read from
        // the file.
        EXPECT_EQ(dialog->GetFileNameText()->GetLabel(), "not a profile.icc");
        dialog->CloseView();
    });
    script.Run();
    EXPECT_FALSE(script.leftOpen);
}

} // namespace
