// The results page inside the real verification wizard: its rows and
// icons before and after entry, the subtitle, the evaluation of the
// measured tests on entry with the messages for tests that cannot be
// evaluated and for a failed upload, the wizard's buttons, and the links.
#include <unistd.h>

#include <functional>

#include <wx/filename.h>
#include <wx/statline.h>

#include "tests/kelpin/src/View/Results/resultsfixture.h"

namespace resultstest {
namespace {

// Puts the catalogue in the failed state and makes the pages without entering them. The icons then
// show what construction gave them, and only entry brings them in line with the results.
TEST_F(ResultsTest, RowsForTestsTwoToSixShowPassBeforeEntryWhateverTheStates)
{
    // Failed differs from the initial state given in SetUp, so a page that read the catalogue
    // while being built would show Error here instead of Pass.
    for (int t = 0; t <= 6; ++t)
        CTestCatalogue::Instance().SetTestState(t, kelpin::TEST_STATE_FAILED);
    MakePages();
    ASSERT_NE(page, nullptr);
    // The wizard is not running, so the page is sized and laid out by hand. The row panels need
    // real positions for the order check below.
    page->SetSize(wxSize(600, 600));
    page->Layout();
    // Tests 0 and 1 have no row of their own; for them both accessors answer null, and a caller
    // has to check before using the result.
    EXPECT_EQ(page->GetRowIcon(0), nullptr);
    EXPECT_EQ(page->GetRowIcon(1), nullptr);
    EXPECT_EQ(page->GetRowLink(0), nullptr);
    EXPECT_EQ(page->GetRowLink(1), nullptr);

    struct Row
    {
        int test;
        const char *label;
        wxColour background;
    };
    // Backgrounds alternate from test 2 on: even test numbers are white, odd ones grey 230.
    const Row rows[] = {{2, "CMYK", *wxWHITE},
                        {3, "RGB", wxColour(230, 230, 230)},
                        {4, "Output Profile", *wxWHITE},
                        {5, "Printer", wxColour(230, 230, 230)},
                        {6, "Measurement Device", *wxWHITE}};
    // Starting at -1 lets a first panel at y = 0 pass the strict comparison; from then on each row
    // must lie below the one before.
    int previousY = -1;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        commonui::KVTStaticBitmap *icon = page->GetRowIcon(row.test);
        commonui::HyperLink *link = page->GetRowLink(row.test);
        ASSERT_NE(icon, nullptr);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(IconName(icon), "Pass");
        EXPECT_EQ(link->GetLabel(), wxT("Results"));
        // Icon, link and label share one panel per row, so the icon's parent is where the other
        // two are looked for.
        wxWindow *panel = icon->GetParent();
        EXPECT_EQ(link->GetParent(), panel);
        EXPECT_EQ(panel->GetBackgroundColour(), row.background);
        EXPECT_GT(panel->GetPosition().y, previousY);
        previousY = panel->GetPosition().y;
        bool labelled = false;
        // The link is a static text too and has to be left out, or its own label could be taken
        // for the row's. The |= keeps a match found on an earlier child.
        for (wxWindow *child : panel->GetChildren())
            if (auto *text = dynamic_cast<wxStaticText *>(child))
                labelled |= text != link && text->GetLabel() == row.label;
        EXPECT_TRUE(labelled);
    }
    int links = 0;
    // Counts the links by walking the row panels instead of asking GetRowLink, so a link that the
    // accessor does not know of would raise the total above 5.
    for (wxWindow *child : page->GetChildren())
        for (wxWindow *grandChild : child->GetChildren())
            links += dynamic_cast<commonui::HyperLink *>(grandChild) != nullptr;
    EXPECT_EQ(links, 5);
    EXPECT_EQ(page->GetBackgroundColour(), *wxWHITE);
}

TEST_F(ResultsTest, SubtitleBreaksBeforeTheBraceForTitlesLongerThan35Characters)
{
    struct Case
    {
        std::string title;
        bool broken;
    };
    // Both sides of the limit: 35 characters stay on one line, 36 move the brace to a second one.
    // An empty title still gets its braces, as "{}".
    const Case cases[] = {{std::string(35, 'x'), false}, {std::string(36, 'x'), true}, {"", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.size());
        CVerifySession::Instance().SetJobTitle(c.title);
        // The subtitle is read without entering the page, so the title has to be in the session
        // before the pages are made, and each case needs a new wizard.
        MakePages();
        const wxString expected = c.broken ? wxString("using print settings from \n{") + c.title + "}"
                                           : wxString("using print settings from {") + c.title + "}";
        EXPECT_EQ(page->GetPageText(), expected);
        EXPECT_EQ(page->GetSubtitle()->GetLabel(), expected);
        // Destroy defers the deletion of a top-level window, so events are pumped before the next
        // case. The pointer is cleared because TearDown would otherwise destroy the same wizard
        // again.
        wizard->Destroy();
        wizard = nullptr;
        guitest::Pump();
    }
}

// Forward entry rebuilds the subtitle with " for {media}" at its end. The 40-character title is
// over the limit of 35, so the line break must survive that rebuild.
TEST_F(ResultsTest, MixedMediaAppendsTheMediaAfterTheBrokenSubtitle)
{
    CVerifySession &s = CVerifySession::Instance();
    s.SetJobTitle(std::string(40, 'j'));
    s.SetMixedMedia(true);
    s.SetSelectedMedia("Glossy 170");
    MakePages();
    ASSERT_TRUE(page->EnterPage(true));
    EXPECT_EQ(page->GetSubtitle()->GetLabel(),
              wxString("using print settings from \n{") + std::string(40, 'j') + "} for {Glossy 170}");
    // Backward entry changes nothing.
    s.SetSelectedMedia("Other");
    // "Other" is in the session by now; the old text still standing shows that backward entry does
    // not read the media again, though it still answers true.
    ASSERT_TRUE(page->EnterPage(false));
    EXPECT_EQ(page->GetSubtitle()->GetLabel(),
              wxString("using print settings from \n{") + std::string(40, 'j') + "} for {Glossy 170}");
}

TEST_F(ResultsTest, EntryEvaluatesMeasuredTestsAndSkipsTheOthers)
{
    // Printer test passes (same colours), device test fails (10 units away),
    // CMYK is selected but was not measured, the others are not selected.
    StoreRepeatabilitySets(0.0f, 10.0f);
    // Tests 5 and 6 become waiting in the session and selected in the catalogue. Test 2 gets into
    // the selection only, as a test that was chosen but has no measurement.
    SelectMeasured({5, 6}, {2});
    CVerifySession::Instance().SetTestState(2, kelpin::TEST_STATE_NOT_EVALUATED);
    std::map<int, std::string> icons;
    std::map<int, bool> linkShown;
    bool cancelShown = true, preferencesShown = false;
    wxString nextLabel;
    // The lambda runs inside the wizard's modal loop while the results page is on show. It copies
    // icons, links and buttons into locals, because the Close click that follows ends the loop
    // before the expectations are checked.
    const bool finished = RunToResults([&] {
        for (int t = 2; t <= 6; ++t) {
            icons[t] = IconName(page->GetRowIcon(t));
            linkShown[t] = page->GetRowLink(t)->IsShown();
        }
        cancelShown = wizard->GetCancelButton()->IsShown();
        preferencesShown = wizard->GetPreferencesButton()->IsShown();
        nextLabel = wizard->GetNextButton()->GetLabel();
        guitest::SaveScreenshot(wizard, "results_page_evaluated");
    });
    EXPECT_TRUE(finished) << "Close ends the wizard with OK";
    EXPECT_EQ(icons, (std::map<int, std::string>{{2, "Skip"}, {3, "Skip"}, {4, "Skip"}, {5, "Pass"}, {6, "Error"}}));
    EXPECT_EQ(linkShown, (std::map<int, bool>{{2, false}, {3, false}, {4, false}, {5, true}, {6, true}}));
    EXPECT_FALSE(cancelShown);
    EXPECT_TRUE(preferencesShown);
    EXPECT_EQ(nextLabel, wxT("Close"));
    CVerifySession &s = CVerifySession::Instance();
    // Session states after evaluation: 0 for the passed test, 2 for the failed one, and 3 left as
    // it was for the test without a measurement.
    EXPECT_EQ(s.GetTestState(5), 0);
    EXPECT_EQ(s.GetTestState(6), 2);
    EXPECT_EQ(s.GetTestState(2), 3);
    // A failed test is uploaded just like a passed one, and the uploads follow the test numbers.
    ASSERT_EQ(uploads.calls.size(), 2u);
    EXPECT_EQ(uploads.calls[0].test, 5);
    EXPECT_EQ(uploads.calls[1].test, 6);
    // The streamed front() is evaluated only when the expectation fails, which is when the list
    // has an element.
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// The waiting state in the session triggers an evaluation. The first entry replaces it with the
// result, so a second entry finds nothing to do until a new measurement sets waiting again; the
// upload count goes 1, 1, 2.
TEST_F(ResultsTest, ATestEvaluatedOnceIsNotEvaluatedAgainUnlessMeasuredAgain)
{
    StoreRepeatabilitySets(0.0f, 0.0f);
    SelectMeasured({5});
    MakePages();
    ASSERT_TRUE(page->EnterPage(true));
    ASSERT_EQ(uploads.calls.size(), 1u);
    ASSERT_TRUE(page->EnterPage(true));
    EXPECT_EQ(uploads.calls.size(), 1u) << "session state is 0 now";
    CVerifySession::Instance().SetTestState(5, kelpin::TEST_STATE_WAITING);
    ASSERT_TRUE(page->EnterPage(true));
    EXPECT_EQ(uploads.calls.size(), 2u);
}

TEST_F(ResultsTest, TestsThatCannotBeEvaluatedAreSkippedAndNamedInOneMessage)
{
    // CMYK: its simulation profile was not fetched. Output profile: its
    // page was measured but not readable (no colour values). Printer:
    // judged.
    StoreRepeatabilitySets(0.0f, 0.0f);
    // Set 0 is valid, so the missing profile is the one reason left for the CMYK test to be
    // skipped.
    CVerificationEngine::Instance().SetDataSet(0, verifytest::MeasuredSet(0, 0.0f));
    // Has to come after StoreRepeatabilitySets, which fills set 2 with readable colours; in the
    // other order tests 4 and 5 would be evaluated.
    CVerificationEngine::Instance().SetDataSet(2, kelpin::CVerifyDataSet(2));
    CVerifySession::Instance().SetCmykSimProfileFile(wxString());
    // Test 5 compares with set 2, which is now unreadable as well.
    SelectMeasured({2, 4, 5});
    std::map<int, std::string> icons;
    RunToResults([&] {
        // A failing assertion leaves just this lambda; RunToResults still clicks Close, so the
        // wizard ends. The icons map then stays empty, and the lookups below yield empty strings
        // that fail against "Skip".
        ASSERT_TRUE(guitest::WaitFor([&] { return !messages.empty(); }));
        for (int t = 2; t <= 6; ++t)
            icons[t] = IconName(page->GetRowIcon(t));
    });
    ASSERT_EQ(messages.size(), 1u);
    // One message for the whole entry, with a line per test in test order, each giving its own
    // reason.
    EXPECT_EQ(messages[0], "Halvo Kelpin|These tests could not be evaluated:\nCMYK: profile not fetched\n"
                           "Output profile: measurement unreadable\nPrinter: measurement unreadable");
    EXPECT_EQ(icons[2], "Skip");
    EXPECT_EQ(icons[4], "Skip");
    EXPECT_EQ(icons[5], "Skip");
    EXPECT_TRUE(uploads.calls.empty());
}

TEST_F(ResultsTest, AFailedUploadIsReportedOnceNamingTheLocalFolder)
{
    StoreRepeatabilitySets(0.0f, 0.0f);
    SelectMeasured({5, 6});
    // The recorder gives this answer to each upload. Two uploads fail, yet a single message is
    // expected, so failures are gathered before they are reported.
    uploads.answer = -3;
    RunToResults([&] { ASSERT_TRUE(guitest::WaitFor([&] { return !messages.empty(); })); });
    ASSERT_EQ(uploads.calls.size(), 2u);
    // The job's own measurement-pages folder.
    const std::string folder = home + "/Documents/Halvo Lumora 4/Kelpin/Measurement Pages/J-57/";
    EXPECT_EQ(std::string(uploads.calls[0].localFolder.utf8_str()), folder);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Halvo Kelpin|The results could not be uploaded to the server.\nThe files are kept in " +
                               folder);
    // A failed upload leaves the files in the job's folder, as the message promises; printer.xml
    // is also found in the general measurements folder.
    EXPECT_TRUE(testsupport::Exists(folder + "printer.xml"));
    EXPECT_TRUE(testsupport::Exists(folder + "device.xml"));
    EXPECT_TRUE(testsupport::Exists(MeasurementsDir() + "printer.xml"));
}

// Results files that cannot be written (here a folder stands in their
// place) are named in one message and not uploaded: the server must not get
// an earlier run's file in their place.
TEST_F(ResultsTest, ResultsFilesThatCannotBeWrittenAreNamedAndNotUploaded)
{
    StoreRepeatabilitySets(0.0f, 0.0f);
    SelectMeasured({5, 6});
    const std::string folder = home + "/Documents/Halvo Lumora 4/Kelpin/Measurement Pages/J-57/";
    // Folders named like the files make opening them for writing fail. With -p the parent folders
    // are made as well, so nothing else stands in the way of the writing.
    ASSERT_EQ(system(("mkdir -p '" + folder + "printer.xml' '" + folder + "device.xml'").c_str()), 0);
    RunToResults([&] { ASSERT_TRUE(guitest::WaitFor([&] { return !messages.empty(); })); });
    EXPECT_TRUE(uploads.calls.empty());
    ASSERT_EQ(messages.size(), 1u);
    // Unlike the upload message, this one gives the full path of each file, in test order.
    EXPECT_EQ(messages[0], "Halvo Kelpin|These result files could not be written:\n" + folder + "printer.xml\n" +
                               folder + "device.xml");
}

TEST_F(ResultsTest, ResultsLinksOpenTheReportsOfTheirTests)
{
    // The CMYK theoretical test as the settings page leaves it, then the
    // CMYK, output-profile and printer tests measured.
    CVerificationEngine &engine = CVerificationEngine::Instance();
    // Test 0 needs server set 9 in place before it runs, and it runs here before the wizard starts
    // because the results page has no row for it.
    engine.SetDataSet(9, verifytest::ServerSet(9));
    ASSERT_TRUE(engine.RunTest(0));
    engine.SetDataSet(0, verifytest::MeasuredSet(0, 1.0f));
    StoreRepeatabilitySets(0.5f, 0.0f);
    SelectMeasured({2, 4, 5});
    std::map<int, int> shown;
    std::map<int, std::size_t> rows;
    RunToResults([&] {
        for (int test : {2, 4, 5}) {
            // The watcher must exist before the click, since the click can stay inside the
            // report's modal loop until the report closes. Its timer fires in that loop, reads the
            // report and presses Close.
            ReportWatcher watcher([&](TestReportView *report) {
                shown[test] = report->GetTestIndex();
                // A new map entry starts at 0, and each child that is a RowCell adds 1; other
                // children of the panel add nothing.
                for (wxWindow *child : report->GetReportPanel()->GetChildren())
                    rows[test] += dynamic_cast<kelpin::RowCell *>(child) != nullptr;
                guitest::SaveScreenshot(report, "report_from_link_" + std::to_string(test));
                guitest::Click(report->GetCloseButton());
            });
            ASSERT_TRUE(page->GetRowLink(test)->IsShown());
            guitest::Click(page->GetRowLink(test));
            // Waits for the report to be gone as well as read: the watcher and the loop variable
            // it refers to end with this pass, and the next link must not find the old dialog
            // still open.
            ASSERT_TRUE(guitest::WaitFor([&] { return watcher.done && OpenReport() == nullptr; }));
        }
    });
    EXPECT_EQ(shown, (std::map<int, int>{{2, 2}, {4, 4}, {5, 5}}));
    // Column header plus the table: 25 rows (CMYK), 16 (output), 2 (printer).
    EXPECT_EQ(rows, (std::map<int, std::size_t>{{2, 26}, {4, 17}, {5, 3}}));
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(ResultsTest, LinkEventsOfTestsInStateThreeOrFourDoNothing)
{
    // With the colour verifier installed it could be started, so an empty log means that the page
    // held the event back and not that the program was absent.
    InstallPellith();
    MakePages();
    // Set after the pages are made, so the handler has to look at the state when the event arrives
    // and cannot rely on one noted at construction.
    CTestCatalogue::Instance().SetTestState(2, kelpin::TEST_STATE_NOT_EVALUATED);
    CTestCatalogue::Instance().SetTestState(3, kelpin::TEST_STATE_INITIAL);
    for (int test : {2, 3}) {
        // Payload 1 is the one that starts the colour verifier for an evaluated test; both
        // payloads must be ignored in these states.
        for (int payload : {2, 1}) {
            wxCommandEvent event(wxEVT_BUTTON, kelpin::kTestLinkBaseId + test);
            event.SetInt(payload);
            page->GetEventHandler()->ProcessEvent(event);
        }
    }
    // There is no event to wait for when nothing should happen, so a fixed time is given in which
    // a wrongly opened report or started program would show up.
    guitest::Pump(300);
    EXPECT_EQ(OpenReport(), nullptr);
    EXPECT_TRUE(PellithLines("started").empty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(ResultsTest, AnotherPayloadTouchesTheTestsXmlAndStartsTheColourVerifier)
{
    InstallPellith();
    StoreRepeatabilitySets(0.0f, 0.0f);
    SelectMeasured({5});
    MakePages();
    ASSERT_TRUE(page->EnterPage(true));
    const std::string xml = MeasurementsDir() + "printer.xml";
    ASSERT_TRUE(testsupport::Exists(xml));
    // Entry has just written the file, and the time is compared in whole seconds. Without ageing
    // it first, a touch within the same second could not be told from no touch.
    SetOld(xml);
    wxCommandEvent event(wxEVT_BUTTON, kelpin::kTestLinkBaseId + 5);
    event.SetInt(1);
    page->GetEventHandler()->ProcessEvent(event);
    EXPECT_GT(ModificationTime(xml), 1000000000);
    // The verifier is a separate process that logs its arguments after it has started, so its
    // lines have to be waited for. Its second argument is the measurements folder, not the file.
    ASSERT_TRUE(guitest::WaitFor([] { return PellithLines("arg3=").size() == 1; }, 10000));
    EXPECT_EQ(PellithLines("arg2="), (std::vector<std::string>{"arg2=" + MeasurementsDir()}));
}

TEST_F(ResultsTest, AToleranceEditedThroughPreferencesDecidesTheEvaluationAndSurvivesCancel)
{
    // The printer test's average dE is 1.5: it passes the default 7.0 and
    // fails once the preferences dialog set 0.5.
    InstallPellith();
    // Puts back the saved preferences service, so that the button loads the library installed
    // above and the value takes the whole way through the file.
    kelpin::GetViewServices().runPreferences = saved.runPreferences;
    // The user's configuration folder, as an earlier run leaves it: the
    // preferences library writes its file there.
    const std::string preferences(viewtest::PreferencesFile().utf8_str());
    // Cuts the file name off at the last slash to get the folder.
    ASSERT_EQ(system(("mkdir -p '" + preferences.substr(0, preferences.rfind('/')) + "'").c_str()), 0);
    // Tells the library which file, group, key and value to write when it is next run. Each call
    // replaces the earlier instructions.
    auto script = [&](const char *value) {
        testsupport::WriteFile(scratch / "sim/.libraries/Dunmore.conf",
                               "write.file=" + std::string(viewtest::PreferencesFile().utf8_str()) +
                                   "\nwrite.group=Preferences/Kelpin/Tolerance\nwrite.key=Printer AveragedE\n"
                                   "write.value=" + value + "\n");
    };
    script("0.500000");
    StoreRepeatabilitySets(1.0f, 0.0f);
    SelectMeasured({5});
    std::string icon;
    RunToResults([&] { icon = IconName(page->GetRowIcon(5)); },
                 [&] {
                     // Runs on the first page, before Next. Waiting for the library's closing log
                     // line ensures that 0.5 is on file before the results page evaluates the
                     // test.
                     guitest::Click(wizard->GetPreferencesButton());
                     ASSERT_TRUE(guitest::WaitFor([] {
                         return !simcontrol::ReadLog("Dunmore").empty() &&
                                simcontrol::ReadLog("Dunmore").back() == "DestroyPreferences";
                     }));
                 });
    EXPECT_EQ(icon, "Error");
    // Slot 5 holds the average and slot 6 the tolerance it was judged by: 1.5 against 0.5 gives
    // Error. The average is computed and so compared with a margin; 0.5 is exact in a float.
    EXPECT_NEAR(CVerificationEngine::Instance().GetTestResult(5)->GetSlot(5), 1.5f, 0.01f);
    EXPECT_EQ(CVerificationEngine::Instance().GetTestResult(5)->GetSlot(6), 0.5f);
    wizard->Destroy();
    wizard = nullptr;
    guitest::Pump();

    // Edited again on the first page, then Cancel: the value is kept.
    script("0.750000");
    // Lines left from the first run would satisfy the wait for four lines below at once, and
    // Cancel could come before the library has written.
    simcontrol::ClearLog("Dunmore");
    wizard = new VerifierWizard(wxT("Halvo Kelpin"));
    guitest::Later([&] {
        ASSERT_TRUE(WaitForPage(kelpin::kSettingsPageId));
        guitest::Click(wizard->GetPreferencesButton());
        ASSERT_TRUE(guitest::WaitFor([] { return simcontrol::ReadLog("Dunmore").size() >= 4; }));
        guitest::Click(wizard->GetCancelButton());
    });
    EXPECT_FALSE(wizard->Run());
    EXPECT_NE(viewtest::ReadFile(viewtest::PreferencesFile()).find("Printer\\ AveragedE=0.750000"), std::string::npos)
        << viewtest::ReadFile(viewtest::PreferencesFile());
    // Reads the file again, so the 0.75 comes from what was stored and not from a value still in
    // memory.
    commonui::CPreferences::Instance().LoadAll();
    EXPECT_EQ(commonui::CPreferences::Instance().GetTolerance(2002), 0.75f);
}

TEST_F(ResultsTest, PreferencesNamesALibraryThatCannotBeLoaded)
{
    InstallPellith();
    const std::string install = scratch / "install";
    const std::string library = install + "/Dunmore";
    kelpin::GetViewServices().runPreferences = saved.runPreferences;
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        std::string named;
    };
    // The cases share one installation and run in this order: the first removes the library, the
    // second puts a plain text file in its place, the third removes the machine-wide file that
    // names the folder. Without a folder the message can give only the bare name.
    const Case cases[] = {
        {"the library missing", [&] { ASSERT_EQ(unlink(library.c_str()), 0); }, library},
        {"a file that is no library", [&] { testsupport::WriteFile(library, "not a library\n"); }, library},
        {"no suite folder configured",
         [] {
             const std::string file(commonui::CProfileConfig::MachineFile(wxT("Halvo LMR")).utf8_str());
             ASSERT_EQ(unlink(file.c_str()), 0);
         },
         "Dunmore"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An assertion that fails inside arrange returns from the lambda alone; this wrapper makes
        // it end the test too.
        ASSERT_NO_FATAL_FAILURE(c.arrange());
        messages.clear();
        wizard = new VerifierWizard(wxT("Halvo Kelpin"));
        // Uses if and EXPECT where other tests assert, because an early return would skip the
        // EndModal below and leave Run waiting.
        guitest::Later([&] {
            if (WaitForPage(kelpin::kSettingsPageId)) {
                guitest::Click(wizard->GetPreferencesButton());
                EXPECT_TRUE(guitest::WaitFor([&] { return !messages.empty(); }, 10000));
                guitest::Pump(100);
            }
            // The run ends whatever happened.
            if (wizard->IsModal())
                wizard->EndModal(wxID_CANCEL);
        });
        EXPECT_FALSE(wizard->Run());
        EXPECT_EQ(messages,
                  std::vector<std::string>{"Message|The preferences library \"" + c.named + "\" cannot be loaded."});
        // An empty log shows that no code of the library ran in this case.
        EXPECT_TRUE(simcontrol::ReadLog("Dunmore").empty());
        wizard->Destroy();
        wizard = nullptr;
        guitest::Pump();
    }
}

} // namespace
} // namespace resultstest
