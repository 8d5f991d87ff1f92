// The two stages of the page: titles, layout, Back button, tracking ids,
// the session folder on re-entry, the page-count text, the navigation and
// the failures of chart generation.
#include "tests/norvane/pages/printpatches/printpatches_fixture.h"

#include <unistd.h>

#include <wx/filename.h>

#include "common-ui/paperdialog.h"
#include "common-ui/staticbitmap.h"
#include "platform/Tilwerk/tilwerk.h"
#include "norvane/patches/patchpagegenerator.h"

namespace pptest {
namespace {

// Shared by the tests of the page-count text; both numbers are in the singular form.
const char kOneAndOne[] =
    "1 warm-up page and 1 patch page will be sent to all the printers.\n\nClick \"Next\" to print.";

class StagesTest : public PrintPatchesTest
{
protected:
    // Creates the parent folders first. The tests look only at whether the file survives, so the
    // content is a filler.
    void WriteFile(const fs::path &path, const std::string &text = "x")
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
};

// Enters the page twice in one session and compares: the tracking id must change and the chart
// files must carry the new one, while old charts go and other work stays.
TEST_F(StagesTest, CalibrationEntryMakesANewTrackingIdAndKeepsEarlierWork)
{
    PrintpatchesPage *page = Enter();
    ASSERT_EQ(wizard_->CurrentId(), 2);
    EXPECT_EQ(page->GetTitleText()->GetLabel(), "Calibration print settings");
    // The label must be at least as large as its text needs, or the title set for this stage would
    // be cut off.
    EXPECT_GE(page->GetTitleText()->GetSize().x, page->GetTitleText()->GetBestSize().x);
    EXPECT_GE(page->GetTitleText()->GetSize().y, page->GetTitleText()->GetBestSize().y);
    EXPECT_FALSE(page->GetLayoutChoice()->IsShown());
    EXPECT_FALSE(page->GetLayoutLabel()->IsShown());
    EXPECT_TRUE(wizard_->GetBackButton()->IsShown());
    EXPECT_TRUE(wizard_->GetBackButton()->IsEnabled());
    EXPECT_TRUE(wizard_->GetNextButton()->IsEnabled());
    guitest::SaveScreenshot(wizard_, "printpatches_calibration_stage");

    CMatchSession &session = CMatchSession::Instance();
    const fs::path folder = SessionFolder();
    const wxString first = session.GetTrackingId();
    // The copy must follow the id; it is checked again after the second entry, when both have
    // changed.
    EXPECT_EQ(session.CopyTrackingId(), first);
    EXPECT_EQ(page->GetPatchFileBase(),
              norvane::GetSessionDataFolder() + first + "_" + kName);
    const fs::path target = folder / "CalibrationMeasurements_Server A_PP.it8";
    const fs::path label = folder / "PatchInfoXML.xml";
    ASSERT_TRUE(fs::exists(target));
    ASSERT_TRUE(fs::exists(label));
    // Keyword and value are looked for separately, so the test does not depend on how the file
    // separates them.
    EXPECT_NE(ReadText(target).find("TRACKING_ID"), std::string::npos);
    EXPECT_NE(ReadText(target).find(std::string(first.utf8_str())), std::string::npos);
    EXPECT_NE(ReadText(label).find(std::string(first.utf8_str())), std::string::npos);
    ASSERT_EQ(session.GetCalibPDFs().size(), 1u);
    EXPECT_TRUE(fs::exists(std::string(session.GetCalibPDFs()[0].utf8_str())));

    // Earlier work of the session, and charts of an earlier generation.
    const std::vector<fs::path> kept = {
        folder / "Norvane.xml",
        folder / "JPXML_p1.xml",
        folder / "CalibrationMeasurements_Server A_WithXYZData.it8",
        folder / (std::string(page->GetPatchFileBase().AfterLast('/').utf8_str()) + "_17.it8"),
        folder / "notes.txt",
    };
    // These names start like chart files. The kept list holds one with the same prefix, ending in
    // _WithXYZData.it8, so a cleanup that went by the prefix alone would fail the test.
    const std::vector<fs::path> stale = {
        folder / "CalibrationMeasurements_Gone.pdf",
        folder / "CalibrationMeasurements_Gone.jpg",
        folder / "CalibrationMeasurements_Gone.jpg (Page 2 of 2).jpg",
        folder / "CalibrationMeasurements_Gone_PP.it8",
        folder / "CalibrationMeasurements_Gone.it8",
        folder / "RurirezuMeasurements_Gone.pdf",
    };
    // Written after the first entry, so only the cleanup of the second one can remove them.
    for (const fs::path &path : kept)
        WriteFile(path);
    for (const fs::path &path : stale)
        WriteFile(path);

    // Entered again from the calibration summary page, as a resumed
    // measuring session does.
    wizard_->ShowPage(wizard_->GetPageById(5), true);
    ASSERT_EQ(wizard_->CurrentId(), 5);
    Enter();
    ASSERT_EQ(wizard_->CurrentId(), 2);
    const wxString second = session.GetTrackingId();
    EXPECT_NE(second, first);
    EXPECT_EQ(session.CopyTrackingId(), second);
    // The path is the same as before, so finding the second id proves that the target was written
    // anew.
    EXPECT_NE(ReadText(target).find(std::string(second.utf8_str())), std::string::npos);
    EXPECT_NE(ReadText(label).find(std::string(second.utf8_str())), std::string::npos);
    for (const fs::path &path : kept)
        EXPECT_TRUE(fs::exists(path)) << path;
    for (const fs::path &path : stale)
        EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_TRUE(messages_.empty());
}

TEST_F(StagesTest, NothingIsDeletedInASessionFolderOutsideTheSessionsFolder)
{
    // The session's folder is a link to a folder elsewhere.
    const fs::path sessions(std::string(norvane::GetSessionsBaseFolder().utf8_str()));
    // The link has to be in place before the page is entered, so that the page meets it as the
    // session's existing folder.
    fs::create_directories(sessions);
    fs::create_directory_symlink(root_ / "outside", sessions / "Print Day");
    WriteFile(root_ / "outside/CalibrationMeasurements_Gone.pdf");
    Enter();
    // The test above shows that a file of this name is deleted from an ordinary session folder, so
    // here it is the link that spares it.
    EXPECT_TRUE(fs::exists(root_ / "outside/CalibrationMeasurements_Gone.pdf"));

    // Without a session name nothing is looked at either.
    CMatchSession::Instance().SetSessionName(wxString());
    // With an empty name the session's folder could come out as the base folder itself. A file
    // with a deletable name is put there to show that the cleanup does not run on it.
    WriteFile(sessions / "CalibrationMeasurements_Base.pdf");
    Enter();
    EXPECT_TRUE(fs::exists(sessions / "CalibrationMeasurements_Base.pdf"));
}

// One wizard goes through all the wordings in turn. The state carries over from step to step: the
// spin's 3 and the box's state are still in force when the page is entered again.
TEST_F(StagesTest, PageCountTextFollowsCheckBoxWarmUpPagesAndPatchPages)
{
    PrintpatchesPage *page = Enter();
    CMatchSession &session = CMatchSession::Instance();
    ASSERT_EQ(page->GetPatchPageCount(), 1u);
    // Reads the label afresh at each call, so it gives the text after the latest change.
    auto text = [&] { return page->GetPageCountText()->GetLabel(); };
    EXPECT_EQ(text(), kOneAndOne);
    EXPECT_TRUE(session.IsWarmUpPageRequiredCalibration());

    // Clearing the box: no warm-up pages, the spin is off, the stage's flag false.
    guitest::Click(page->GetWarmUpCheck());
    // The click reaches the box through the event loop, so the new state is awaited before
    // anything that depends on it is checked.
    ASSERT_TRUE(guitest::WaitFor([&] { return !page->GetWarmUpCheck()->IsChecked(); }));
    EXPECT_FALSE(page->GetWarmUpSpin()->IsEnabled());
    EXPECT_FALSE(session.IsWarmUpPageRequiredCalibration());
    EXPECT_EQ(text(), "1 patch page will be sent to all the printers.\n\nClick \"Next\" to print.");
    guitest::Click(page->GetWarmUpCheck());
    ASSERT_TRUE(guitest::WaitFor([&] { return page->GetWarmUpCheck()->IsChecked(); }));
    EXPECT_TRUE(page->GetWarmUpSpin()->IsEnabled());
    EXPECT_TRUE(session.IsWarmUpPageRequiredCalibration());

    // Three warm-up pages through the spin's arrow key.
    ASSERT_TRUE(guitest::Focus(page->GetWarmUpSpin()->GetTextCtrl()));
    // The spin starts at 1, so two steps up give 3.
    guitest::Key(WXK_UP);
    guitest::Key(WXK_UP);
    ASSERT_TRUE(guitest::WaitFor([&] { return page->GetWarmUpSpin()->GetValue() == 3.0; }));
    EXPECT_EQ(session.GetNumWarmUpPagesCalibration(), 3);
    EXPECT_EQ(text(), "3 warm-up pages and 1 patch page will be sent to all the printers.\n\n"
                      "Click \"Next\" to print.");

    // No patch page (the generator fails): checked the same as one and one,
    // cleared the "%d patch pages" text with 0.
    tilwerk::ForceGenerateResult(-5, 1);
    // The new paper starts a generation, which meets the forced -5 and leaves the page count at 0.
    Choose(page->GetPaperChoice(), "A4");
    ASSERT_EQ(page->GetPatchPageCount(), 0u);
    EXPECT_EQ(text(), kOneAndOne);
    guitest::Click(page->GetWarmUpCheck());
    ASSERT_TRUE(guitest::WaitFor([&] { return !page->GetWarmUpCheck()->IsChecked(); }));
    EXPECT_EQ(text(), "0 patch pages will be sent to all the printers.\n\nClick \"Next\" to print.");
    // Exactly one message: the failed generation reports once, and clearing the box afterwards
    // adds none.
    EXPECT_EQ(MessageTexts(),
              std::vector<wxString>{wxString(norvane::kPatchPageErrorMessage)});

    // Several patch pages on a small custom paper.
    SetPreference("PaperSize", "Custom");
    SetPreference("Custom_Width", "3.000000");
    SetPreference("Custom_Height", "3.000000");
    SetPreference("Custom_Units", "0");
    // The box was cleared above. It is checked again so that the next texts name the warm-up
    // pages.
    guitest::Click(page->GetWarmUpCheck());
    Enter();
    // The number of pages is taken from the page and not fixed here; the test needs only that it
    // is above 1, which selects the plural wording.
    const unsigned pages = page->GetPatchPageCount();
    ASSERT_GT(pages, 1u);
    EXPECT_EQ(page->GetWarmUpSpin()->GetValue(), 3.0); // kept from before
    EXPECT_EQ(text(), wxString::Format("3 warm-up pages and %u patch pages will be sent to all the "
                                       "printers.\n\nClick \"Next\" to print.",
                                       pages));
    ASSERT_TRUE(guitest::Focus(page->GetWarmUpSpin()->GetTextCtrl()));
    // Two steps down from 3 give 1: a singular warm-up page beside several patch pages, the last
    // combination of wordings.
    guitest::Key(WXK_DOWN);
    guitest::Key(WXK_DOWN);
    ASSERT_TRUE(guitest::WaitFor([&] { return page->GetWarmUpSpin()->GetValue() == 1.0; }));
    EXPECT_EQ(text(), wxString::Format("1 warm-up page and %u patch pages will be sent to all the "
                                       "printers.\n\nClick \"Next\" to print.",
                                       pages));
}

TEST_F(StagesTest, ProfilingStageShowsLayoutsAndJumpsToTheProfilerSummary)
{
    // Written before the wizard is built. The stored value is the short "1617 random", while the
    // choice shows the longer label checked below.
    SetPreference("PatchLayout", "1617 random");
    Start();
    CMatchSession &session = CMatchSession::Instance();
    // Set after the wizard is built and before the page is entered: the stage is taken from the
    // session on entry.
    session.SetCalibWorkflowDone(true);
    PrintpatchesPage *page = Enter();
    EXPECT_EQ(page->GetTitleText()->GetLabel(), "Profile print settings");
    EXPECT_GE(page->GetTitleText()->GetSize().x, page->GetTitleText()->GetBestSize().x);
    EXPECT_TRUE(page->GetLayoutChoice()->IsShown());
    EXPECT_TRUE(page->GetLayoutLabel()->IsShown());
    EXPECT_EQ(page->GetLayoutChoice()->GetStringSelection(), "1617 random (CGATS IT8.7/4)");
    EXPECT_EQ(session.GetInstrumentMode(), 10);
    EXPECT_TRUE(wizard_->GetBackButton()->IsShown());
    // In this stage Back stays visible but cannot be pressed, unlike in the calibration stage.
    EXPECT_FALSE(wizard_->GetBackButton()->IsEnabled());
    EXPECT_TRUE(session.IsWarmUpPageRequiredRurirezu());
    // The chart goes to the profiling list alone; the calibration list stays empty, so the two
    // stages do not mix their files.
    ASSERT_EQ(session.GetRurirezuPDFs().size(), 1u);
    EXPECT_TRUE(session.GetCalibPDFs().empty());
    guitest::SaveScreenshot(wizard_, "printpatches_profiling_stage");

    // Warm-up settings go to the profiling fields in this stage.
    guitest::Click(page->GetWarmUpCheck());
    // Waits for the session's flag and not for the box, as the flag is what the click has to
    // change here.
    ASSERT_TRUE(guitest::WaitFor([&] { return !session.IsWarmUpPageRequiredRurirezu(); }));
    EXPECT_FALSE(page->GetWarmUpSpin()->IsEnabled());

    // Mode 0: Next jumps to the profiler summary page.
    guitest::Click(wizard_->GetNextButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return wizard_->CurrentId() == 6; }));
    // Leaving forward keeps calibration marked as done; leaving backward clears it, as a later
    // test shows.
    EXPECT_TRUE(session.GetCalibWorkflowDone());
}

TEST_F(StagesTest, ProfilingStageInResumeModeGoesToTheChainsNextPage)
{
    CMatchSession &session = CMatchSession::Instance();
    // Only the mode differs from the test above. It makes Next follow the chain where the other
    // test jumps to page 6.
    session.SetWorkflowMode(norvane::WORKFLOW_RESUME_MEASURING);
    Start();
    session.SetCalibWorkflowDone(true);
    // The chain's next page here is the apply-settings page, not the
    // profiler summary a jump would reach.
    wizard_->Page()->SetNext(wizard_->GetPageById(7));
    // Enter reuses the wizard that Start built, so the next page set above is still in force.
    Enter();
    guitest::Click(wizard_->GetNextButton());
    // Waits for any other page, so a wrong destination shows up as its id in the check below and
    // not as a timeout.
    ASSERT_TRUE(guitest::WaitFor([&] { return wizard_->CurrentId() != 2; }));
    EXPECT_EQ(wizard_->CurrentId(), 7);
}

TEST_F(StagesTest, LeavingTheProfilingStageBackwardReopensCalibration)
{
    Start();
    CMatchSession &session = CMatchSession::Instance();
    session.SetCalibWorkflowDone(true);
    Enter();
    // The button is disabled and a click would do nothing, so the backward step is asked of the
    // wizard directly.
    ASSERT_FALSE(wizard_->GetBackButton()->IsEnabled());
    // The leave jumps, so the wizard's own step answers false.
    EXPECT_FALSE(wizard_->ShowPrev());
    guitest::Pump(50);
    EXPECT_EQ(wizard_->CurrentId(), 5);
    // Without this reset the next entry would show the profiling stage again; the steps below rely
    // on it.
    EXPECT_FALSE(session.GetCalibWorkflowDone());

    // In the calibration stage Back is the chain's previous page.
    Enter();
    guitest::Click(wizard_->GetBackButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return wizard_->CurrentId() == 1; }));
}

TEST_F(StagesTest, UpdatingACommonCalibrationIsTheCalibrationStageThoughItWasDone)
{
    // A saved session whose calibration was done, opened to update it.
    CMatchSession &session = CMatchSession::Instance();
    // Here the mode outweighs the flag: in a new calibration the same done flag would give the
    // profiling stage.
    session.SetWorkflowMode(norvane::WORKFLOW_UPDATE_CALIBRATION);
    Start();
    session.SetCalibWorkflowDone(true);
    // Both flags start as false, so the one that is true after entry shows which stage's fields
    // the page wrote to.
    session.SetWarmUpPageRequiredCalibration(false);
    session.SetWarmUpPageRequiredRurirezu(false);
    PrintpatchesPage *page = Enter();
    EXPECT_EQ(page->GetTitleText()->GetLabel(), "Calibration print settings");
    EXPECT_FALSE(page->GetLayoutChoice()->IsShown());
    EXPECT_FALSE(page->GetLayoutLabel()->IsShown());
    EXPECT_TRUE(wizard_->GetBackButton()->IsEnabled());
    EXPECT_EQ(session.GetCalibPDFs().size(), 1u);
    EXPECT_TRUE(session.GetRurirezuPDFs().empty());

    // Warm-up settings go to the calibration fields, on entry and after.
    EXPECT_TRUE(session.IsWarmUpPageRequiredCalibration());
    // Still false, so the entry left the profiling field alone.
    EXPECT_FALSE(session.IsWarmUpPageRequiredRurirezu());
    guitest::Click(page->GetWarmUpCheck());
    ASSERT_TRUE(guitest::WaitFor([&] { return !page->GetWarmUpCheck()->IsChecked(); }));
    EXPECT_FALSE(session.IsWarmUpPageRequiredCalibration());

    // Next goes to the calibration summary page, the chain's next page.
    guitest::Click(wizard_->GetNextButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return wizard_->CurrentId() != 2; }));
    EXPECT_EQ(wizard_->CurrentId(), 5);
    // Next does not clear the flag: the session still counts as calibrated after the update.
    EXPECT_TRUE(session.GetCalibWorkflowDone());
}

// The plain case of a new session: calibration is not done, so Next follows the chain from page 2
// to page 5.
TEST_F(StagesTest, CalibrationStageNextGoesToTheCalibrationSummary)
{
    Enter();
    guitest::Click(wizard_->GetNextButton());
    ASSERT_TRUE(guitest::WaitFor([&] { return wizard_->CurrentId() == 5; }));
}

// The first entry works normally and leaves a preview, a file base and a chart; the second,
// without the generator, shows which of them are dropped and which remain.
TEST_F(StagesTest, WithoutChartGeneratorNothingIsGeneratedAndNextIsOff)
{
    PrintpatchesPage *page = Enter();
    ASSERT_TRUE(page->GetPreviewBitmap()->GetBitmap().IsOk());
    const wxString base = page->GetPatchFileBase();
    tilwerk::SetInterfaceMissing(true);
    // Cleared after the first entry, whose generation would otherwise be counted below.
    tilwerk::ClearCallLog();
    // Emptied by hand, so that an empty list afterwards means that the second entry added nothing.
    CMatchSession::Instance().ClearCalibPDFs();
    Enter();
    EXPECT_EQ(Generations(), 0);
    // The preview of the first entry must not stay, as it would show a chart that was not
    // generated now.
    EXPECT_FALSE(page->GetPreviewBitmap()->GetBitmap().IsOk());
    EXPECT_FALSE(wizard_->GetNextButton()->IsEnabled());
    EXPECT_TRUE(CMatchSession::Instance().GetCalibPDFs().empty());
    EXPECT_EQ(page->GetPatchFileBase(), base); // not rebuilt
    EXPECT_TRUE(messages_.empty());
}

TEST_F(StagesTest, RefusedPageSizeOnEntryOffersTheCustomPaperDialog)
{
    // The wizard is built first, so that the forced result and the watcher are both ready when the
    // page is entered.
    Start();
    tilwerk::ForceGenerateResult(kTilwerkPageSizeError, 1);
    bool dialogShown = false;
    WhenModal<commonui::KVTCustomPaperDialog>([&](commonui::KVTCustomPaperDialog *dialog) {
        dialogShown = true;
        // Cancel closes the dialog without choosing a paper, and the entry then goes on from
        // there.
        dialog->EndModal(wxID_CANCEL);
    });
    PrintpatchesPage *page = Enter();
    // Enter returns only after the dialog has ended, so the flag already has its final value here.
    EXPECT_TRUE(dialogShown);
    ASSERT_FALSE(messages_.empty());
    // Only the first message is checked: the refused size has to be reported before anything else.
    EXPECT_EQ(messages_[0].text, norvane::kPatchPageSizeMessage);
    EXPECT_EQ(wizard_->CurrentId(), 2);
    // The paper step of the entry generates again, with the page size the
    // generator takes.
    EXPECT_EQ(page->GetPatchPageCount(), 1u);
}

} // namespace
} // namespace pptest
