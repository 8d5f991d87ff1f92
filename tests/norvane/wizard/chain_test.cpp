// The matching wizard's chains for every workflow mode, walked with real
// Next and Back clicks on recording pages.
#include <algorithm>

#include "norvane/wizard/navigationpanel.h"
#include "tests/norvane/wizard/wizard_fixture.h"

namespace wizardtest {
namespace {

// Walks the matching wizard from its first page to its last and back, and compares the visited
// page ids with the chain expected for the workflow mode. The mode, the calibration flag and the
// charts are put into the session before the wizard is built, and together they decide the chain.
// The scripts only record ids and steps while the wizard is modal; most comparisons follow once
// Setup has returned. Further tests change the mode in a running wizard and look pages up by id.
struct ChainCase
{
    const char *name;
    int mode;
    bool calibrationDone;
    bool withProfilingChart;
    std::vector<int> chain;
    // The flag expected in the session after the walk, which can differ from the one set before
    // it.
    bool calibrationDoneAfter;
};

class ChainTest : public WizardTest, public ::testing::WithParamInterface<ChainCase>
{
};

TEST_P(ChainTest, NextAndBackVisitTheModesChain)
{
    const ChainCase &c = GetParam();
    norvane::CMatchSession &session = norvane::CMatchSession::Instance();
    session.SetWorkflowMode(c.mode);
    session.SetCalibWorkflowDone(c.calibrationDone);
    if (c.withProfilingChart) {
        wxArrayString charts;
        charts.Add(wxT("/tmp/chart-1.pdf"));
        session.SetRurirezuPDFs(charts);
    }

    EventLog log;
    auto *wizard = new RecordingMatchWizard(&log);
    std::vector<int> forward;
    std::vector<int> backward;
    std::vector<int> steps;
    std::vector<int> expectedSteps;
    WhenShown(wizard, [&] {
        auto current = [&] { return dynamic_cast<RurirezuPage *>(wizard->GetCurrentPage()); };
        forward.push_back(wizard->CurrentId());
        // The guard ends the walk after 20 clicks should the links form a circle; the longest
        // expected chain has eight pages.
        for (int guard = 0; current() && current()->GetNext() && guard < 20; ++guard) {
            const int before = wizard->CurrentId();
            // The page before the click is remembered so that the wait ends only once another page
            // is current.
            ClickAndWait(wizard->GetNextButton(), [&] { return wizard->CurrentId() != before; });
            forward.push_back(wizard->CurrentId());
            // After each Next, the panel's step has to match the index of the page just reached.
            // The opening page is not recorded.
            steps.push_back(wizard->GetNavigationPanel()->GetCurrentStep());
            expectedSteps.push_back(current()->GetNavigationIndex());
        }
        // The last page opens the backward list too, so a correct walk gives exactly the reversed
        // chain.
        backward.push_back(wizard->CurrentId());
        for (int guard = 0; current() && current()->GetPrev() && guard < 20; ++guard) {
            const int before = wizard->CurrentId();
            ClickAndWait(wizard->GetBackButton(), [&] { return wizard->CurrentId() != before; });
            backward.push_back(wizard->CurrentId());
        }
        guitest::Click(wizard->GetCancelButton());
    });
    const bool finished = wizard->Setup();

    EXPECT_FALSE(finished);
    EXPECT_EQ(forward, c.chain);
    std::vector<int> reversed(c.chain.rbegin(), c.chain.rend());
    EXPECT_EQ(backward, reversed);
    EXPECT_EQ(steps, expectedSteps);
    EXPECT_EQ(session.GetCalibWorkflowDone(), c.calibrationDoneAfter);
    EXPECT_EQ(exitCalls, 1);
    DestroyNow(wizard);
}

// Shared by mode 0 and mode 7, which is expected to behave like mode 0.
const std::vector<int> kModeZero = {0, 1, 2, 5, 6, 7, 8, 9};

// Mode 1 goes straight from page 0 to 6 only when calibration is done and a chart exists. If
// either is absent, it passes through 5 and then 2, and a done flag without a chart ends as false.
INSTANTIATE_TEST_SUITE_P(
    Modes, ChainTest,
    ::testing::Values(
        ChainCase{"Mode0", 0, false, false, kModeZero, false},
        ChainCase{"Mode1WithChart", 1, true, true, {0, 6, 7, 8, 9}, true},
        ChainCase{"Mode1DoneWithoutChart", 1, true, false, {0, 5, 2, 6, 7, 8, 9}, false},
        ChainCase{"Mode1NotDone", 1, false, true, {0, 5, 2, 6, 7, 8, 9}, false},
        ChainCase{"Mode2", 2, false, false, {0, 1, 10, 11, 8, 9}, false},
        ChainCase{"Mode3", 3, true, false, {0, 1, 2, 5, 9}, true},
        ChainCase{"Mode7", 7, false, false, kModeZero, false}),
    [](const ::testing::TestParamInfo<ChainCase> &info) { return std::string(info.param.name); });

// In mode 2 page 1 leads to page 10. After the switch the two clicks must visit 1 and 2; links
// left from the old chain would give 1 and 10.
TEST_F(WizardTest, SwitchingModeTwoToZeroRelinksSetupToPrintPatches)
{
    norvane::CMatchSession &session = norvane::CMatchSession::Instance();
    session.SetWorkflowMode(2);
    EventLog log;
    auto *wizard = new RecordingMatchWizard(&log);
    std::vector<int> visited;
    WhenShown(wizard, [&] {
        // What the welcome page does when the user picks another workflow.
        session.SetWorkflowMode(0);
        wizard->ChainPages();
        for (int i = 0; i < 2; ++i) {
            const int before = wizard->CurrentId();
            ClickAndWait(wizard->GetNextButton(), [&] { return wizard->CurrentId() != before; });
            visited.push_back(wizard->CurrentId());
        }
        guitest::Click(wizard->GetCancelButton());
    });
    wizard->Setup();

    EXPECT_EQ(visited, (std::vector<int>{1, 2}));
    // Both directions are checked, since Next and Back follow separate links.
    EXPECT_EQ(wizard->GetPageById(1)->GetNext(), wizard->GetPageById(2));
    EXPECT_EQ(wizard->GetPageById(2)->GetPrev(), wizard->GetPageById(1));
    DestroyNow(wizard);
}

TEST_F(WizardTest, MatchWizardFindsItsPagesByIdAndFillsEightSteps)
{
    EventLog log;
    auto *wizard = new RecordingMatchWizard(&log);
    WhenShown(wizard, [&] { guitest::Click(wizard->GetCancelButton()); });
    wizard->Setup();

    for (int id : {0, 1, 2, 5, 6, 7, 8, 9, 10, 11}) {
        // An ASSERT, because the next line uses the pointer.
        ASSERT_NE(wizard->GetPageById(id), nullptr) << id;
        EXPECT_EQ(wizard->GetPageById(id)->GetPageId(), id);
    }
    // The ids have a gap: no page carries 3 or 4.
    EXPECT_EQ(wizard->GetPageById(3), nullptr);
    EXPECT_EQ(wizard->GetPageById(4), nullptr);
    EXPECT_EQ(wizard->GetPageById(10)->GetNavigationIndex(), 2);
    EXPECT_EQ(wizard->GetPageById(11)->GetNavigationIndex(), 3);
    // The index 8 is not a position in GetSteps(), whose eight entries end at subscript 7.
    EXPECT_EQ(wizard->GetPageById(9)->GetNavigationIndex(), 8);
    ASSERT_EQ(wizard->GetNavigationPanel()->GetSteps().size(), 8u);
    EXPECT_EQ(wizard->GetNavigationPanel()->GetSteps()[3].label, wxT("Measure Patches"));
    EXPECT_FALSE(wizard->GetNavigationPanel()->IsShown());
    DestroyNow(wizard);
}

} // namespace
} // namespace wizardtest
