// The frame's help topics, help bitmap and F1, its layout and button strip,
// the navigation panel, the bottom border and the image resources.
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "common-ui/staticbitmap.h"
#include "norvane/wizard/navigationpanel.h"
#include "tests/norvane/wizard/wizard_fixture.h"

namespace wizardtest {
namespace {

// Drives a wizard of recording pages and a separate navigation panel, and compares what they
// report and paint with fixed values. A wizard is run in one of two ways: StartModeless allows
// direct calls, while WhenShown followed by Setup runs a scripted step inside the modal loop,
// whose measurements are copied to locals and checked after Setup returns. Help requests arrive
// through the fixture's showHelpTopic hook, which appends to helpTopics. The panel tests keep
// their frame hidden and read the icon and font stored for each step.
struct HelpCase
{
    int pageId;
    int mode;
    bool calibrationDone;
    const char *topic;
};

TEST_F(WizardTest, HelpTopicFollowsThePageAndTheSession)
{
    EventLog log;
    // Each page id in the table below must also be in this chain, or the jump to it would leave
    // the wizard where it was. Id 42 stands for a page without a topic of its own and expects the
    // same topic as page 0.
    auto *wizard = new TestWizard({0, 1, 2, 5, 6, 7, 8, 9, 10, 11, 42}, &log);
    wizard->StartModeless();
    // Page 2 depends on both inputs: with calibration done, modes 0 and 1 give the profile patches
    // topic, but mode 3 gives the calibration one again. Pages 8 and 9 switch to the device link
    // topic in mode 2, while page 6 keeps the calibration topic in that mode.
    const HelpCase cases[] = {
        {0, 0, false, "Norvane.html"},
        {1, 0, false, "SelectPrinters.html"},
        {2, 0, false, "PrintCalPages.html"},
        {2, 0, true, "PrintProfilePatchesNorvane.html"},
        {2, 1, true, "PrintProfilePatchesNorvane.html"},
        {2, 3, true, "PrintCalPages.html"},
        {5, 0, false, "CreateCommonCal.html"},
        {6, 2, false, "CreateCommonCal.html"},
        {7, 0, false, "ProfileSettingsNorvane.html"},
        {8, 2, false, "CreateCommonDeviceLink.html"},
        {8, 0, false, "CreateCommonCal.html"},
        {9, 2, false, "CreateCommonDeviceLink.html"},
        {9, 1, false, "CreateCommonCal.html"},
        {10, 0, false, "CreateCommonDeviceLink.html"},
        {11, 0, false, "DLProfileSettingsNorvane.html"},
        {42, 0, false, "Norvane.html"},
    };
    norvane::CMatchSession &session = norvane::CMatchSession::Instance();
    for (const HelpCase &c : cases) {
        // The session is a singleton, so both values are set afresh for each row; otherwise a row
        // would inherit the state of the one before. The fixture resets it after the test.
        session.SetWorkflowMode(c.mode);
        session.SetCalibWorkflowDone(c.calibrationDone);
        ASSERT_TRUE(wizard->JumpToPage(c.pageId, true));
        // JumpToPage also answers true for an id it can't find, so its result alone does not prove
        // that the page was reached.
        ASSERT_EQ(wizard->CurrentId(), c.pageId);
        EXPECT_EQ(wizard->GetHelpTopic().ToStdString(), c.topic)
            << "page " << c.pageId << " mode " << c.mode << " done " << c.calibrationDone;
    }
    // The pages hold a pointer to the local log, so the wizard has to be gone before this function
    // returns.
    DestroyNow(wizard);
}

TEST_F(WizardTest, HelpBitmapAndF1OpenTheCurrentPagesTopic)
{
    EventLog log;
    auto *wizard = new TestWizard({0, 1}, &log);
    wizard->StartModeless();
    ASSERT_TRUE(guitest::WaitFor([&] { return wizard->IsShownOnScreen(); }));
    wizard->JumpToPage(1, true);

    ASSERT_NE(wizard->GetHelpBitmap(), nullptr);
    EXPECT_TRUE(wizard->GetHelpBitmap()->GetBitmap().IsOk());
    guitest::Click(wizard->GetHelpBitmap());
    ASSERT_TRUE(guitest::WaitFor([&] { return helpTopics.size() == 1; }));
    EXPECT_EQ(helpTopics[0], "SelectPrinters.html");

    // Going back to page 0 makes the second expected topic differ from the first, which shows that
    // the topic is looked up at the time of the request.
    wizard->JumpToPage(0, false);
    // With the focus on a child button, F1 is delivered to that button and not to the dialog
    // itself, and must still lead to a help request.
    ASSERT_TRUE(guitest::Focus(wizard->GetNextButton()));
    guitest::Key(WXK_F1);
    ASSERT_TRUE(guitest::WaitFor([&] { return helpTopics.size() >= 2; }));
    // The wait above ends as soon as a second topic is there. Pumping on gives a duplicate request
    // time to arrive, so that the exact count below would catch it.
    guitest::Pump(100);
    // One key press, one help request.
    ASSERT_EQ(helpTopics.size(), 2u);
    EXPECT_EQ(helpTopics[1], "Norvane.html");
    EXPECT_EQ(exitCalls, 0);
    DestroyNow(wizard);
}

// A page with a sizer of a given minimum size.
TestPage *SizedPage(RurirezuWizard *wizard, int id, const wxSize &size)
{
    // The null log makes TestPage record nothing. The page is not linked to a neighbour either, so
    // it affects the wizard through the page area sizer alone.
    auto *page = new TestPage(wizard, id, 0, nullptr);
    auto *sizer = new wxBoxSizer(wxVERTICAL);
    // A fixed spacer is the sizer's sole item, so it sets the minimum size that gets measured.
    sizer->Add(size.x, size.y);
    page->SetSizer(sizer);
    return page;
}

TEST_F(WizardTest, PageAreaIsAtLeast530By650AndMeasuredOnceAfterTheStart)
{
    EventLog log;
    auto *wizard = new TestWizard({0, 1}, &log);
    auto *area = static_cast<norvane::wxWizardSizerExtended *>(wizard->GetPageAreaSizer());

    // Before the start the largest page is measured on every request.
    wizard->GetPageAreaSizer()->Add(SizedPage(wizard, 20, wxSize(300, 700)), 0, 0, 0);
    // The measured size is the plain page maximum: the width stays 300 here although the laid out
    // area is at least 530 wide.
    EXPECT_EQ(wizard->GetPageSize(), wxSize(300, 700));
    EXPECT_FALSE(area->IsCacheValid());

    // These locals carry the results out of the modal run. They are checked after it because a
    // failed ASSERT inside the lambda would leave just the lambda, not the test.
    wxSize areaSize;
    wxSize pageSize;
    wxSize afterLateGrowth;
    bool cached = false;
    wxImage strip;
    wxRect stripRect;
    std::vector<wxRect> buttons;
    std::vector<bool> buttonsShown;
    // This merely schedules the step. It runs once Setup below has entered the modal loop, and the
    // click on Cancel at its end lets Setup return; if that fails, WhenShown ends the run itself.
    WhenShown(wizard, [&] {
        guitest::WaitFor([&] { return wizard->IsShownOnScreen(); });
        guitest::Pump(100);
        areaSize = area->GetSize();
        pageSize = wizard->GetCurrentPage()->GetSize();
        cached = area->IsCacheValid();
        // A page grown after the start does not change the measured size.
        wizard->GetPageAreaSizer()->Add(SizedPage(wizard, 21, wxSize(900, 900)), 0, 0, 0);
        // The late page is larger in both directions, so a new measurement would show up as 900 by
        // 900 instead of the cached 300 by 700.
        afterLateGrowth = wizard->GetPageSize();
        strip = guitest::Screenshot(wizard->GetButtonStrip());
        guitest::SaveScreenshot(wizard, "wizard_frame");
        stripRect = wizard->GetButtonStrip()->GetScreenRect();
        for (wxButton *button :
             {wizard->GetCancelButton(), wizard->GetBackButton(), wizard->GetNextButton()}) {
            buttons.push_back(button->GetScreenRect());
            buttonsShown.push_back(button->IsShownOnScreen());
        }
        guitest::Click(wizard->GetCancelButton());
    });
    wizard->Setup();

    EXPECT_GE(areaSize.x, 530);
    // The height comes from the 700 high page, which exceeds the 650 minimum, while the width
    // falls back to the minimum because the widest measured page has 300.
    EXPECT_GE(areaSize.y, 700);
    EXPECT_EQ(pageSize, areaSize);
    EXPECT_TRUE(cached);
    EXPECT_EQ(afterLateGrowth, wxSize(300, 700));

    ASSERT_TRUE(strip.IsOk());
    long dark = 0;
    for (int y = 0; y < strip.GetHeight(); ++y)
        for (int x = 0; x < strip.GetWidth(); ++x)
            if (strip.GetRed(x, y) == 84 && strip.GetGreen(x, y) == 84 && strip.GetBlue(x, y) == 84)
                ++dark;
    // More than half of the strip must have exactly the colour (84, 84, 84). The rest is left for
    // the controls drawn on it, so the test does not depend on their exact size.
    EXPECT_GT(dark, static_cast<long>(strip.GetWidth()) * strip.GetHeight() / 2);
    ASSERT_EQ(buttons.size(), 3u);
    for (size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_TRUE(buttonsShown[i]) << i;
        EXPECT_TRUE(stripRect.Contains(buttons[i])) << i;
        // Subtracting the strip's screen position turns the button's centre into a pixel of the
        // screenshot. A button at (400, 700) of size 80 by 30 on a strip at (100, 690) has its
        // centre at (440, 715), which is pixel (340, 25).
        const wxPoint centre = buttons[i].GetPosition() + buttons[i].GetSize() / 2 - stripRect.GetPosition();
        const bool stripColour = strip.GetRed(centre.x, centre.y) == 84 &&
                                 strip.GetGreen(centre.x, centre.y) == 84 &&
                                 strip.GetBlue(centre.x, centre.y) == 84;
        // If the centre still has the strip's colour, nothing was painted there, even though the
        // window counts as shown.
        EXPECT_FALSE(stripColour) << "button " << i << " not drawn";
    }
    // Cancel, Back, Next from left to right, the help bitmap before them.
    EXPECT_LT(buttons[0].GetRight(), buttons[1].GetLeft());
    EXPECT_LT(buttons[1].GetRight(), buttons[2].GetLeft());
    EXPECT_LT(wizard->GetHelpBitmap()->GetScreenRect().GetRight(), buttons[0].GetLeft());
    DestroyNow(wizard);
}

TEST_F(WizardTest, SmallPagesGetThe530By650Minimum)
{
    EventLog log;
    // The single page has no sizer and so asks for no size of its own, which leaves both
    // dimensions to the minimum.
    auto *wizard = new TestWizard({0}, &log);
    wxSize areaSize;
    WhenShown(wizard, [&] {
        guitest::WaitFor([&] { return wizard->IsShownOnScreen(); });
        areaSize = wizard->GetPageAreaSizer()->GetSize();
        guitest::Click(wizard->GetCancelButton());
    });
    wizard->Setup();
    EXPECT_GE(areaSize.x, 530);
    EXPECT_GE(areaSize.y, 650);
    DestroyNow(wizard);
}

// Holds a panel with eight steps, indices 0 to 7, so a marks string has eight characters and index
// 8 is one past the last step. The frame owns the panel as its child window, and destroying the
// frame in TearDown removes both.
class PanelTest : public WizardTest
{
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        frame = new wxFrame(nullptr, wxID_ANY, wxT("Panels"), wxDefaultPosition, wxSize(600, 700));
        panel = new norvane::LeftNavigationPanel(frame, wxID_ANY, wxDefaultPosition, wxSize(215, 600));
        for (const char *label : {"Welcome", "Calibration Setup", "Print Patches", "Measure Patches",
                                  "Summary", "Apply Settings", "Save Profile", "Finish"})
            panel->AddStep(wxString::FromUTF8(label));
    }
    void TearDown() override
    {
        DestroyNow(frame);
        WizardTest::TearDown();
    }

    // "d", "c" or "t" per step by its icon, upper case when bold.
    std::string Marks() const
    {
        // The question mark stays when the icon is none of the three, so a wrong icon appears in
        // the compared string; toupper leaves it unchanged.
        std::string marks;
        for (const auto &step : panel->GetSteps()) {
            char mark = '?';
            // IsSameAs compares the shared bitmap data, not the pixels, so a step must use the
            // panel's own icon and not a separately loaded copy.
            if (step.icon.IsSameAs(panel->GetDoneIcon()))
                mark = 'd';
            else if (step.icon.IsSameAs(panel->GetCurrentIcon()))
                mark = 'c';
            else if (step.icon.IsSameAs(panel->GetToBeDoneIcon()))
                mark = 't';
            if (step.font.GetWeight() == wxFONTWEIGHT_BOLD)
                mark = static_cast<char>(toupper(mark));
            marks += mark;
        }
        return marks;
    }

    wxFrame *frame = nullptr;
    norvane::LeftNavigationPanel *panel = nullptr;
};

TEST_F(PanelTest, StepsAreMarkedDoneCurrentAndToBeDone)
{
    // These checks come first because invalid bitmaps have no data and would compare as the same,
    // which would make the marks meaningless.
    ASSERT_TRUE(panel->GetDoneIcon().IsOk());
    ASSERT_TRUE(panel->GetCurrentIcon().IsOk());
    ASSERT_TRUE(panel->GetToBeDoneIcon().IsOk());
    EXPECT_EQ(Marks(), "tttttttt");

    panel->SetCurrentStep(3);
    EXPECT_EQ(Marks(), "dddCtttt");
    // Moving back must undo earlier marks: steps 0 to 2 lose their done or bold state and step 3
    // is no longer current.
    panel->SetCurrentStep(0);
    EXPECT_EQ(Marks(), "Cttttttt");
    panel->SetCurrentStep(7);
    EXPECT_EQ(Marks(), "dddddddC");
}

TEST_F(PanelTest, TheFinishIndexKeepsTheMarksAndALateStepIsToBeDone)
{
    panel->SetCurrentStep(6);
    // Index 8 is stored as the current step, but no step has it, so the marks from index 6 remain.
    panel->SetCurrentStep(8);
    EXPECT_EQ(panel->GetCurrentStep(), 8);
    EXPECT_EQ(Marks(), "ddddddCt");

    panel->AddStep(wxT("Extra"));
    // The new step gets index 8, equal to the stored current step, and is still marked as to be
    // done: adding a step does not apply the current index again.
    EXPECT_EQ(Marks(), "ddddddCtt");
    EXPECT_EQ(panel->GetSteps().back().font.GetPointSize(), 9);
}

TEST_F(PanelTest, HelpButtonAndLabelAreSet)
{
    ASSERT_NE(panel->GetHelpButton(), nullptr);
    EXPECT_EQ(panel->GetHelpButton()->GetId(), norvane::ID_WIZARD_HELP_BITMAP);
    EXPECT_TRUE(panel->GetHelpButton()->GetBitmap().IsOk());
    EXPECT_EQ(panel->GetHelpButton()->GetPosition(), wxPoint(10, 576));
    EXPECT_EQ(panel->GetLabel(), wxT("LeftPanel"));
}

TEST_F(PanelTest, BottomBorderDecodesItsStripOnceAndCarriesTheHint)
{
    auto *border = new norvane::BottomBorder(frame, wxID_ANY, wxPoint(0, 600), wxSize(600, 100));
    const wxBitmap &first = norvane::BottomBorder::GetStripBitmap();
    const wxBitmap &second = norvane::BottomBorder::GetStripBitmap();
    ASSERT_TRUE(first.IsOk());
    // Equal addresses show that both calls return a reference to one object, so the second call
    // built no new bitmap.
    EXPECT_EQ(&first, &second);
    EXPECT_TRUE(first.IsSameAs(second));
    EXPECT_EQ(border->GetHintText()->GetPosition(), wxPoint(65, 25));
    EXPECT_TRUE(border->GetHintText()->GetLabel().empty());
    EXPECT_EQ(border->GetBackgroundColour(), wxColour(240, 240, 240));
}

TEST(WizardResources, EveryNamedImageLoads)
{
    const char *names[] = {
        "CPrinterDataContainer::ModuleAppIcon", "CPrinterDataContainer::info_24x24",
        "CPrinterDataContainer::addprofile", "CPrinterDataContainer::removeprofile",
        "CPrinterDataContainer::info_1_16x16", "CPrinterDataContainer::help",
        "CPrinterDataContainer::TR110_calib", "CPrinterDataContainer::circle_inactive",
        "CPrinterDataContainer::circle_active", "CPrinterDataContainer::circle_done",
        "CPrinterDataContainer::dravok_bg", "CPrinterDataContainer::color_patch",
        "CPrinterDataContainer::alert", "CPrinterDataContainer::TR110_profile_234",
        "CPrinterDataContainer::TR110_profile_928_Page_1",
        "CPrinterDataContainer::TR110_profile_928_Page_2",
        "CPrinterDataContainer::TR110_profile_928_Page_3",
        "CPrinterDataContainer::TR110_profile_928_Page_4", "LeftNavigationPanel::current",
        "LeftNavigationPanel::done", "LeftNavigationPanel::tobedone",
        "LeftNavigationPanel::background", "Dravok::Start", "Dravok::HighlightBG",
        "Dravok::HighlightPressed"};
    // EXPECT lets the loop go on after a failure, so one run reports all names that do not load.
    for (const char *name : names)
        EXPECT_TRUE(norvane::LoadResourceBitmap(wxString::FromUTF8(name)).IsOk()) << name;
    // An unknown name yields an invalid bitmap, which a caller can detect with IsOk.
    EXPECT_FALSE(norvane::LoadResourceBitmap(wxT("CPrinterDataContainer::nothing")).IsOk());
}

} // namespace
} // namespace wizardtest
