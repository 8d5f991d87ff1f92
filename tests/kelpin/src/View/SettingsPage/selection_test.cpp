// The settings page's test rows: their first state from the stored
// choices and the job, the output-profile dependency of the printer and
// device rows, the count behind Next, and what each click stores.
#include <array>

#include <wx/window.h>

#include "tests/kelpin/src/View/SettingsPage/settingspage_fixture.h"

namespace settingstest {
namespace {

using kelpin::CTestCatalogue;
using kelpin::CVerifySession;

// The configuration keys of tests 2 to 6 in that order, so the key of a test is kKeys[test - 2];
// kKeys[2] belongs to test 4, the output profile. The texts are keys, not just titles: a changed
// letter makes Store() and Stored() use another entry than the page.
const wxChar *const kKeys[] = {
    wxT("CMYK Color Matching Verification"),   wxT("RGB Color Matching Verification"),
    wxT("Output Profile Verification"),        wxT("Printer Repeatability Verification"),
    wxT("Measurement Device Repeatability Verification"),
};

// Checks the five test rows against three places that must agree: the check boxes, the stored
// choices and the test catalogue. Choices are stored before the page is built, because the rows
// take their first state from them; later changes go through ClickTest(). Arrays of five start at
// test 2, while the catalogue is indexed by the test number itself.
class SelectionTest : public SettingsPageTest
{
protected:
    // Stores the choices of tests 2 to 6 (-1: nothing stored).
    static void StoreChoices(const std::array<int, 5> &choices)
    {
        // A negative choice writes nothing, which is not the same as storing 0: an absent key
        // leaves the row checked.
        for (int i = 0; i < 5; ++i)
            if (choices[static_cast<size_t>(i)] >= 0)
                Store(kKeys[i], choices[static_cast<size_t>(i)]);
    }

    std::array<int, 5> Checks() const
    {
        std::array<int, 5> checks{};
        for (int test = 2; test <= 6; ++test)
            checks[static_cast<size_t>(test - 2)] = page->GetTestCheckBox(test)->GetValue() ? 1 : 0;
        return checks;
    }

    int CatalogueState(int test) const { return CTestCatalogue::Instance().GetTests()[static_cast<size_t>(test)].state; }
};

TEST_F(SelectionTest, FirstStateOfTheRowsFollowsTheStoredChoicesAndTheJob)
{
    struct Case
    {
        const char *name;
        std::array<int, 5> stored; // tests 2..6, -1 none
        const char *simulation; // the job's CMYK simulation
        std::array<int, 5> checks;
        bool cmykEnabled;
        // The number of ones in `checks`, which also decides whether Next is enabled.
        int count;
    };
    // In "printer_needs_output" only test 5 is stored as 1, yet test 4 is checked too, giving a
    // count of 2. "device_alone" shows that a stored device row does not pull in the output row
    // this way. SIMNONE overrules a stored 1 for test 2 and disables its box, leaving 4.
    const Case cases[] = {
        {"nothing_stored", {-1, -1, -1, -1, -1}, "ISO Coated v2", {1, 1, 1, 1, 1}, true, 5},
        {"no_cmyk_simulation", {1, 1, 1, 1, 1}, "SIMNONE", {0, 1, 1, 1, 1}, false, 4},
        {"printer_needs_output", {0, 0, 0, 1, 0}, "ISO Coated v2", {0, 0, 1, 1, 0}, true, 2},
        {"device_alone", {0, 0, 0, 0, 1}, "ISO Coated v2", {0, 0, 0, 0, 1}, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the choices of the case before. This has to precede StoreChoices(), which cannot
        // remove a key and would lose its own entries if the folder went afterwards.
        ASSERT_EQ(system(("rm -rf '" + scratch / "config" + "'").c_str()), 0);
        StoreChoices(c.stored);
        state = BasicState();
        Customer().attributes["KVSimulation"] = c.simulation;
        Open();
        RunWizard([&] {
            EXPECT_EQ(Checks(), c.checks);
            EXPECT_EQ(page->GetTestCheckBox(2)->IsEnabled(), c.cmykEnabled);
            EXPECT_EQ(page->GetSelectedTestCount(), c.count);
            EXPECT_EQ(Next()->IsEnabled(), c.count > 0);
            const std::map<int, bool> tests = page->GetTestSelection();
            // Tests 0 and 1 are part of the selection in each case, whatever the five rows say.
            EXPECT_TRUE(tests.at(0));
            EXPECT_TRUE(tests.at(1));
            const std::map<int, bool> pages = page->GetPageSelection();
            for (int test = 2; test <= 6; ++test) {
                EXPECT_EQ(tests.at(test), c.checks[static_cast<size_t>(test - 2)] != 0) << test;
                // Page numbers are one below test numbers: test 2 is page 1 and test 6 is page 5.
                EXPECT_EQ(pages.at(test - 1), c.checks[static_cast<size_t>(test - 2)] != 0) << test;
            }
            Shot(std::string("rows_") + c.name);
        });
        CloseWizard();
    }
}

TEST_F(SelectionTest, UncheckingOutputWhilePrinterIsCheckedKeepsItAndStoresOne)
{
    Open();
    RunWizard([&] {
        ASSERT_EQ(page->GetSelectedTestCount(), 5);
        ClickTest(4);
        // ClickTest() can return as soon as the box differs from before, so the page gets more
        // time to set the check again.
        guitest::Pump(100);
        EXPECT_TRUE(page->GetTestCheckBox(4)->GetValue());
        EXPECT_EQ(page->GetSelectedTestCount(), 5);
        EXPECT_EQ(Stored(kKeys[2]), 1);
        EXPECT_TRUE(page->GetTestSelection().at(4));
        EXPECT_TRUE(page->GetPageSelection().at(3));
        EXPECT_EQ(CatalogueState(4), kelpin::TEST_STATE_SELECTED);

        // With the printer row unchecked the device row still holds it.
        ClickTest(5);
        EXPECT_EQ(page->GetSelectedTestCount(), 4);
        ClickTest(4);
        guitest::Pump(100);
        EXPECT_TRUE(page->GetTestCheckBox(4)->GetValue());
        EXPECT_EQ(page->GetSelectedTestCount(), 4);

        // Without both it can be unchecked.
        ClickTest(6);
        // With the printer row already off, unchecking the device row takes the count from 4 to 3
        // and this click takes it to 2, leaving tests 2 and 3.
        ClickTest(4);
        EXPECT_FALSE(page->GetTestCheckBox(4)->GetValue());
        EXPECT_EQ(page->GetSelectedTestCount(), 2);
        EXPECT_EQ(Stored(kKeys[2]), 0);
        EXPECT_EQ(CatalogueState(4), kelpin::TEST_STATE_NOT_EVALUATED);
    });
}

TEST_F(SelectionTest, CheckingPrinterOrDeviceWithOutputUncheckedAddsBoth)
{
    StoreChoices({1, 1, 0, 0, 0});
    Open();
    RunWizard([&] {
        ASSERT_EQ(page->GetSelectedTestCount(), 2);
        ClickTest(5);
        // One click adds two tests, the printer row and the output row it depends on: 2 becomes 4.
        EXPECT_EQ(page->GetSelectedTestCount(), 4);
        EXPECT_TRUE(page->GetTestCheckBox(4)->GetValue());
        EXPECT_EQ(Stored(kKeys[2]), 1);
        EXPECT_EQ(Stored(kKeys[3]), 1);
        EXPECT_TRUE(page->GetPageSelection().at(3));
        EXPECT_TRUE(page->GetPageSelection().at(4));
        EXPECT_EQ(CatalogueState(5), kelpin::TEST_STATE_SELECTED);
        // The device row with output already checked adds only itself.
        ClickTest(6);
        EXPECT_EQ(page->GetSelectedTestCount(), 5);
        Shot("rows_printer_added");
    });
}

TEST_F(SelectionTest, NextFollowsTheCountOfSelectedTests)
{
    StoreChoices({0, 1, 0, 0, 0});
    Open();
    RunWizard([&] {
        ASSERT_EQ(page->GetSelectedTestCount(), 1);
        ASSERT_TRUE(Next()->IsEnabled());
        // Unchecks the only selected test, so the count reaches 0 and Next must go off.
        ClickTest(3);
        EXPECT_EQ(page->GetSelectedTestCount(), 0);
        EXPECT_FALSE(Next()->IsEnabled());
        EXPECT_EQ(Stored(kKeys[1]), 0);
        EXPECT_EQ(CatalogueState(3), kelpin::TEST_STATE_NOT_EVALUATED);
        Shot("rows_none");
        ClickTest(2);
        EXPECT_EQ(page->GetSelectedTestCount(), 1);
        EXPECT_TRUE(Next()->IsEnabled());
        // The focus may arrive only after further events, so it is waited for instead of read
        // once.
        EXPECT_TRUE(guitest::WaitFor([&] { return wxWindow::FindFocus() == Next(); }, 2000));
        EXPECT_EQ(CatalogueState(2), kelpin::TEST_STATE_SELECTED);
        EXPECT_EQ(Stored(kKeys[0]), 1);
    });
}

} // namespace
} // namespace settingstest
