// The output-profile page's info button opens the detailed profile
// information dialog on the session's source profile, with all pages.
#include <string>

#include <gtest/gtest.h>

#include <wx/notebook.h>

#include "common-ui/staticbitmap.h"

#include "norvane/profileinfo/profileinfoviewdetailed.h"
#include "tests/norvane/pages/devicelink/devicelink_fixture.h"
#include "tests/norvane/profileinfo/profileinfotest.h"

namespace
{

using dltest::Profile;

// The shown detailed dialog, null when there is none.
norvane::CProfileInfoViewDetailed *ShownDialog()
{
    for (wxWindow *window : wxTopLevelWindows)
        if (auto *dialog = dynamic_cast<norvane::CProfileInfoViewDetailed *>(window))
            if (dialog->IsShown())
                return dialog;
    return nullptr;
}

// Waits from a timer until a detailed dialog runs modally, then hands it
// to `step` and closes it.
class DialogWatcher : public wxTimer
{
public:
    explicit DialogWatcher(std::function<void(norvane::CProfileInfoViewDetailed *)> step)
        : step_(std::move(step))
    {
        Start(20);
    }

    void Notify() override
    {
        norvane::CProfileInfoViewDetailed *dialog = ShownDialog();
        if (!dialog || !dialog->IsModal())
            return;
        Stop();
        ++seen;
        step_(dialog);
        guitest::Click(dialog->GetCloseButton());
    }

    int seen = 0;

private:
    std::function<void(norvane::CProfileInfoViewDetailed *)> step_;
};

class OutputPageInfoTest : public dltest::DeviceLinkTest
{
};

TEST_F(OutputPageInfoTest, InfoButtonShowsTheSourceProfile)
{
    // The server's preferred source is an RGB profile here, so that its
    // file can be told from the CMYK output profiles.
    SeedServers(1, {Profile("P1", 3, "Coated Glossy"),
                    Profile("S2", 2, "gracol2006 COATED1 (kvt)", dltest::kRgbProfile)});
    StartWizard();
    NextFrom(wizard_->before);
    ASSERT_TRUE(wizard_->output->IsShown());
    const wxString source = norvane::CMatchSession::Instance().GetSourceProfilePath();
    ASSERT_FALSE(source.empty());

    wxString shownFile;
    wxString shownFolder;
    std::vector<std::string> pages;
    DialogWatcher watcher([&](norvane::CProfileInfoViewDetailed *dialog) {
        shownFile = dialog->GetInfoData().GetFileName();
        shownFolder = dialog->GetInfoData().GetFolder();
        EXPECT_EQ(dialog->GetPageMask(), 8);
        pages = profileinfotest::PageTitles(dialog->GetNotebook());
    });
    guitest::Click(wizard_->output->GetInfoButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return watcher.seen == 1 && !ShownDialog(); }, 10000));
    EXPECT_EQ(wxFileName(shownFolder, shownFile).GetFullPath(), wxFileName(source).GetFullPath());
    EXPECT_EQ(pages, (std::vector<std::string>{"General", "Measurement", "Gamut"}));
    // The page is still there and usable.
    EXPECT_TRUE(wizard_->output->IsShown());
    EXPECT_TRUE(wizard_->GetNextButton()->IsEnabled());
}

TEST_F(OutputPageInfoTest, InfoButtonWithoutASourceOpensNothing)
{
    // No source profile on the server: the session has none.
    SeedServers(1, {Profile("P1", 3, "Coated Glossy")});
    StartWizard();
    NextFrom(wizard_->before);
    ASSERT_TRUE(wizard_->output->IsShown());
    messages_.clear();
    ASSERT_TRUE(norvane::CMatchSession::Instance().GetSourceProfilePath().empty());
    DialogWatcher watcher([](norvane::CProfileInfoViewDetailed *) {});
    guitest::Click(wizard_->output->GetInfoButton());
    guitest::Pump(300);
    EXPECT_EQ(watcher.seen, 0);
    EXPECT_EQ(ShownDialog(), nullptr);
}

} // namespace
