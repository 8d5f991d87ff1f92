// The job-setup notifications: which apply to a job, what the dialog's OK,
// tick and Cancel record, and how the wizard's Cancel stores a shown one.
#include <wx/button.h>
#include <wx/checkbox.h>

#include "common-ui/staticbitmap.h"
#include "kelpin/src/View/verifierwizard.h"
#include "tests/kelpin/src/View/view_fixture.h"

namespace viewtest {
namespace {

using kelpin::CJobNotifications;
using kelpin::JobNotificationList;
using kelpin::NotificationsDialog;

// Tests fill the inherited `attributes` map, have the shared CJobNotifications model rebuild its
// items, then read the applicable list or pass it to a modal dialog. The model and the preferences
// are process-wide, so what one dialog run records is seen by the next Collect() or Applicable()
// of the same test; ViewTest::SetUp resets the flags between tests.
class NotificationsTest : public ViewTest
{
protected:
    // Returns the kinds in the order of the model's list. The tests compare whole vectors, so
    // order and duplicates count: {2, 0} would not match {0, 2}.
    std::vector<int> Applicable()
    {
        CJobNotifications &model = CJobNotifications::Instance();
        // Runs before every collect because the model outlives this call and the tests change
        // `attributes` in between.
        model.BuildItems();
        JobNotificationList list;
        model.CollectApplicable(list);
        std::vector<int> kinds;
        for (const auto &item : list)
            kinds.push_back(item.kind);
        return kinds;
    }

    // Same steps as Applicable(), but keeps the complete items, which the dialog's constructor
    // takes.
    JobNotificationList Collect()
    {
        CJobNotifications &model = CJobNotifications::Instance();
        model.BuildItems();
        JobNotificationList list;
        model.CollectApplicable(list);
        return list;
    }

    // Shows the dialog for `list` modally; `script` runs inside the modal
    // run. Answers the modal result.
    int ShowDialog(const JobNotificationList &list, const std::function<void(NotificationsDialog *)> &script)
    {
        auto *dialog = new NotificationsDialog(list);
        // Capturing by reference works because ShowModal() below blocks, keeping this frame alive
        // while the script runs.
        guitest::Later([&] {
            // A failed ASSERT returns from the function it stands in. The inner lambda confines
            // that return, so the IsModal() check after it still runs.
            [&] {
                ASSERT_TRUE(guitest::WaitFor(
                    [&] { return dialog->GetOkButton() && dialog->GetOkButton()->IsShownOnScreen(); }));
                script(dialog);
            }();
            // Without this a script that stopped early would leave ShowModal() waiting. wxID_ABORT
            // is neither of the results the tests expect, so their own check fails as well.
            if (dialog->IsModal()) {
                ADD_FAILURE() << "the script did not end the dialog";
                dialog->EndModal(wxID_ABORT);
            }
        });
        const int result = dialog->ShowModal();
        dialog->Destroy();
        // Destroy() only schedules the deletion of a top-level window; pumping events lets it
        // happen before the next dialog is made.
        guitest::Pump();
        return result;
    }

    // The flag of `title` as stored in the preferences file.
    wxString StoredFlag(const wxString &title)
    {
        // A fresh object instead of the singleton, so the answer comes from what was saved and not
        // from values still in memory.
        commonui::CPreferences stored;
        stored.LoadVerificationTolerances();
        return stored.GetNotificationFlags()[title];
    }
};

// A key left out of a row makes the fixture's reader return -1, while a key given as "" is read
// successfully as empty. So RGB "On" with no CMYK key expects no kind, but RGB "" with CMYK "On"
// expects kind 0. Mixed spellings such as "MATCHCOPY" and "MatchCopy" show that case does not
// matter.
TEST_F(NotificationsTest, JobAttributesDecideWhichApply)
{
    struct Case
    {
        const char *what;
        std::map<std::string, std::string> attributes;
        std::vector<int> kinds;
    };
    const Case cases[] = {
        {"colour management off", {{"KVSimulation", "MATCHCOPY"}}, {2}},
        {"simulation none", {{"KVSimulation", "SIMNONE"}}, {1}},
        {"simulation none, other spelling", {{"KVSimulation", "none"}}, {1}},
        {"a real simulation", {{"KVSimulation", "ISOcoated"}}, {}},
        {"empty simulation", {{"KVSimulation", ""}}, {}},
        {"both embedded off", {{"KVEmbeddedRGB", "Off"}, {"KVEmbeddedCMYK", "off"}}, {}},
        {"one embedded on", {{"KVEmbeddedRGB", "On"}, {"KVEmbeddedCMYK", "Off"}}, {0}},
        {"only CMYK given", {{"KVEmbeddedRGB", ""}, {"KVEmbeddedCMYK", "On"}}, {0}},
        {"both embedded empty", {{"KVEmbeddedRGB", ""}, {"KVEmbeddedCMYK", ""}}, {}},
        {"CMYK read fails", {{"KVEmbeddedRGB", "On"}}, {}},
        {"all three", {{"KVEmbeddedRGB", "On"}, {"KVEmbeddedCMYK", "On"}, {"KVSimulation", "MatchCopy"}}, {0, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        attributes = c.attributes;
        EXPECT_EQ(Applicable(), c.kinds);
    }
    // Reads go to the work job, with fall-back to the defaults.
    ASSERT_FALSE(attributeReads.empty());
    // The recorder writes job id, key and ":f" for a read with fall-back. W-17 is the work job set
    // in SetUp, and KVSimulation is the last key read for the last row.
    EXPECT_EQ(attributeReads.back(), "W-17:KVSimulation:f");

    // `attributes` still holds the last row, which has just given {0, 2}, so an empty result can
    // only come from the switch.
    commonui::CPreferences::Instance().SetNotificationCheckEnabled(false);
    EXPECT_EQ(Applicable(), std::vector<int>{}) << "checks disabled";
}

TEST_F(NotificationsTest, DialogShowsOnlyTheBlocksOfItsList)
{
    attributes = {{"KVSimulation", "MATCHCOPY"}};
    const JobNotificationList list = Collect();
    ASSERT_EQ(list.size(), 1u);
    // All start as true, so the two false expectations fail if the script never gets to read the
    // dialog.
    bool shown[3] = {true, true, true};
    wxString title;
    // The values are copied out inside the script because the dialog is already destroyed when
    // ShowDialog() returns.
    const int result = ShowDialog(list, [&](NotificationsDialog *dialog) {
        for (int kind = 0; kind < 3; ++kind)
            shown[kind] = dialog->IsBlockShown(kind);
        title = dialog->GetTitleText(2)->GetLabel();
        guitest::SaveScreenshot(dialog, "kelpin-notifications");
        guitest::Click(dialog->GetCancelButton());
    });
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_FALSE(shown[0]);
    EXPECT_FALSE(shown[1]);
    EXPECT_TRUE(shown[2]);
    EXPECT_EQ(title, wxT("Quillar OFF"));
}

TEST_F(NotificationsTest, TickAndOkSilenceForGoodAndSaveAtOnce)
{
    attributes = {{"KVSimulation", "SIMNONE"}};
    const int result = ShowDialog(Collect(), [&](NotificationsDialog *dialog) {
        guitest::Click(dialog->GetCheckBox());
        // OK is clicked only after the box reads as ticked, otherwise the dialog could end without
        // the tick.
        ASSERT_TRUE(guitest::WaitFor([&] { return dialog->GetCheckBox()->GetValue(); }));
        guitest::Click(dialog->GetOkButton());
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(StoredFlag(wxT("CMYK Simulation: none")), wxT("true")) << "written at once";
    EXPECT_TRUE(Collect().empty());
    // Drops what is only pending, so the silence checked next must come from the saved flag.
    CJobNotifications::Instance().ResetPendingFlags();
    EXPECT_TRUE(Collect().empty()) << "also after leaving the page";
}

TEST_F(NotificationsTest, OkAloneSilencesUntilThePageIsLeft)
{
    attributes = {{"KVSimulation", "MATCHCOPY"}};
    const int result = ShowDialog(Collect(), [&](NotificationsDialog *dialog) {
        guitest::Click(dialog->GetOkButton());
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_TRUE(Collect().empty()) << "not again on the same page";
    // Compares against "true" only, so both a missing flag and a stored "false" pass.
    EXPECT_NE(StoredFlag(wxT("Quillar OFF")), wxT("true")) << "nothing written";
    // Does what leaving the page does to the pending flags; with nothing saved, kind 2 applies
    // again.
    CJobNotifications::Instance().ResetPendingFlags();
    EXPECT_EQ(Applicable(), std::vector<int>{2}) << "back after Next";
}

TEST_F(NotificationsTest, DialogCancelAndCloseRecordNothing)
{
    attributes = {{"KVSimulation", "MATCHCOPY"}};
    for (bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close" : "Cancel");
        const int result = ShowDialog(Collect(), [&](NotificationsDialog *dialog) {
            // Ticked on purpose: the tick may count only together with OK. The second pass also
            // relies on the first having recorded nothing, as its Collect() must still find the
            // item.
            guitest::Click(dialog->GetCheckBox());
            ASSERT_TRUE(guitest::WaitFor([&] { return dialog->GetCheckBox()->GetValue(); }));
            if (closeBox)
                dialog->Close();
            else
                guitest::Click(dialog->GetCancelButton());
        });
        EXPECT_EQ(result, wxID_CANCEL);
        EXPECT_FALSE(CJobNotifications::Instance().HasPending());
        EXPECT_EQ(Applicable(), std::vector<int>{2});
    }
}

TEST_F(NotificationsTest, OkAloneThenTheWizardsCancelStoresFalse)
{
    attributes = {{"KVSimulation", "MATCHCOPY"}};
    ShowDialog(Collect(), [&](NotificationsDialog *dialog) { guitest::Click(dialog->GetOkButton()); });
    // Confirms that OK left the notification pending, the state the wizard's Cancel has to deal
    // with.
    ASSERT_TRUE(Collect().empty());

    auto *wizard = new kelpin::VerifierWizard(wxT("Halvo Kelpin"));
    guitest::Later([&] {
        ASSERT_TRUE(guitest::WaitFor([&] { return wizard->GetCancelButton()->IsShownOnScreen(); }));
        guitest::Click(wizard->GetCancelButton());
    });
    wizard->Run();
    wizard->Destroy();
    // Cancel turns the pending OK into a stored "false", which does not silence, so the next line
    // finds kind 2 again.
    EXPECT_EQ(StoredFlag(wxT("Quillar OFF")), wxT("false"));
    EXPECT_EQ(Applicable(), std::vector<int>{2});
}

TEST_F(NotificationsTest, HelpIconAndF1OpenTheNotificationsPage)
{
    attributes = {{"KVSimulation", "MATCHCOPY"}};
    ShowDialog(Collect(), [&](NotificationsDialog *dialog) {
        guitest::Click(dialog->GetHelpIcon());
        ASSERT_TRUE(guitest::WaitFor([&] { return helpAddresses.size() == 1; }));
        // The key press goes to the focused control, so focus is put inside the dialog first.
        // Waiting for each count in turn shows that icon and key each opened help once.
        ASSERT_TRUE(guitest::Focus(dialog->GetOkButton()));
        guitest::Key(WXK_F1);
        ASSERT_TRUE(guitest::WaitFor([&] { return helpAddresses.size() == 2; }));
        guitest::Click(dialog->GetCancelButton());
    });
    EXPECT_EQ(HelpPages(), (std::vector<std::string>{"KLPNotifications.html", "KLPNotifications.html"}));
}

} // namespace
} // namespace viewtest
