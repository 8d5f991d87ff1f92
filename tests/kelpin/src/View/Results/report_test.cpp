// The test report dialog: its table for every test, the values and icons
// of its rows, the help page by test, the records it hands to the label
// and report printer, and the measurements it opens in the colour
// verifier.
#include <unistd.h>

#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/translation.h>

#include "kelpin/src/Util/userdatafolder.h"
#include "tests/kelpin/src/View/Results/resultsfixture.h"

namespace resultstest {
namespace {

using kelpin::RowCell;

// The rows of the report's table as "kind:label" joined with "|".
std::string TableOf(TestReportView &report)
{
    // The children are visited in the order they were added, so the string pins the order of the
    // rows as well as their labels. The header row is left out here because ColumnHeader looks at
    // it separately.
    std::string table;
    for (wxWindow *child : report.GetReportPanel()->GetChildren()) {
        auto *row = dynamic_cast<RowCell *>(child);
        if (!row || row->GetKind() == kelpin::ROW_COLUMN_HEADER)
            continue;
        if (!table.empty())
            table += "|";
        table += std::to_string(row->GetKind()) + ":" + std::string(row->GetLabel().utf8_str());
    }
    return table;
}

// `occurrence` counts from 0 and goes down only on a matching label, since && skips the decrement
// otherwise; 1 would find the second row with that label. Null when there are too few.
RowCell *RowLabelled(TestReportView &report, const wxString &label, int occurrence = 0)
{
    for (wxWindow *child : report.GetReportPanel()->GetChildren())
        if (auto *row = dynamic_cast<RowCell *>(child))
            if (row->GetLabel() == label && occurrence-- == 0)
                return row;
    return nullptr;
}

// The texts of the column header row.
std::vector<std::string> ColumnHeader(TestReportView &report)
{
    // The header's texts are children of its RowCell, one level below the panel, hence the inner
    // loop.
    std::vector<std::string> texts;
    for (wxWindow *child : report.GetReportPanel()->GetChildren())
        if (auto *row = dynamic_cast<RowCell *>(child))
            if (row->GetKind() == kelpin::ROW_COLUMN_HEADER)
                for (wxWindow *cell : row->GetChildren())
                    if (auto *text = dynamic_cast<wxStaticText *>(cell))
                        texts.push_back(std::string(text->GetLabel().utf8_str()));
    return texts;
}

// The report's "View measurements" link, once it is on the screen; null
// when there is none.
commonui::HyperLink *ShownMeasurementsLink(TestReportView &report)
{
    // The loop runs to the end, so the last link on the panel would win if there were several.
    commonui::HyperLink *link = nullptr;
    for (wxWindow *child : report.GetReportPanel()->GetChildren())
        if (auto *found = dynamic_cast<commonui::HyperLink *>(child))
            link = found;
    // The caller clicks the link, which needs it to be visible. A link that does not appear in
    // time is reported as null, just like a missing one.
    if (!link || !guitest::WaitFor([&] { return link->IsShownOnScreen(); }))
        return nullptr;
    guitest::Pump(100);
    return link;
}

// The texts directly on the report panel, in order.
std::vector<std::string> PanelTexts(TestReportView &report)
{
    // Texts inside the rows belong to their RowCell and are not found here, so the result holds
    // the lines around the table and nothing from it.
    std::vector<std::string> texts;
    for (wxWindow *child : report.GetReportPanel()->GetChildren())
        if (auto *text = dynamic_cast<wxStaticText *>(child))
            texts.push_back(std::string(text->GetLabel().utf8_str()));
    return texts;
}

// The digit is the row kind: 1 stands before the group headings, 4 before rows that also show an
// expected value, 3 before rows with the measured value alone. Changing the numbering of the kinds
// breaks these strings. Tests 0 and 2 share this table.
const std::string kCmykTable =
    "1:dE|4:Average all patches|4:Maximum all patches|4:Maximum dE solids|1:Solids|4:Paper white|1:Primaries|"
    "4:Cyan|4:Magenta|4:Yellow|4:Black|1:Secondaries|4:Red|4:Green|4:Blue|1:Neutrals|4:Maximum dH (CMYK)|"
    "1:Chromaticness difference|4:Average dCh / dF (CMYK)|4:Maximum dCh / dF (CMYK)|1:NPDC dL|"
    "4:Maximum (Black)|4:Average (Black)|4:Maximum (CMY)|4:Average (CMY)";
// For RGB the primaries are red, green and blue and the secondaries cyan, magenta and yellow, the
// reverse of the other two tables. The comparison is exact, so "solids" here and "Solids" there
// are different texts.
const std::string kRgbTable = "1:dE|4:Average all patches|4:Maximum all patches|1:solids|4:Paper white|"
                              "1:Primaries|4:Red|4:Green|4:Blue|1:Secondaries|4:Cyan|4:Magenta|4:Yellow|"
                              "1:Neutrals|4:Black|4:Average dH";
// Groups like those of the RGB table, but with kind 3 throughout, so no row shows an expected
// value.
const std::string kOutputTable = "1:dE|3:Average all patches|3:Maximum all patches|1:Solids|3:Paper white|"
                                 "1:Primaries|3:Cyan|3:Magenta|3:Yellow|1:Secondaries|3:Red|3:Green|3:Blue|"
                                 "1:Neutrals|3:Black|3:Average dH";

TEST_F(ResultsTest, EachTestHasItsTableNameAndColumns)
{
    // `secondColumn` is the header above the expected values. Tests 2 and 3 title it "Expected";
    // the others hold two blanks there, including tests 0 and 1, although their rows have kind 4.
    struct Case
    {
        int test;
        const char *name;
        std::string table;
        const char *secondColumn;
    };
    const Case cases[] = {
        {0, "CMYK Theoretical Verification", kCmykTable, "  "},
        {1, "RGB Theoretical Verification", kRgbTable, "  "},
        {2, "CMYK Verification", kCmykTable, "Expected"},
        {3, "RGB Verification", kRgbTable, "Expected"},
        {4, "Output Profile", kOutputTable, "  "},
        {5, "Printer Consistency", "3:Average dE|3:Maximum dE", "  "},
        {6, "Measurement Device", "3:Average dE|3:Maximum dE", "  "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.test);
        TestReportView report(nullptr);
        // The index has to be set before CreateControls, which builds the table, name and columns
        // for that test.
        report.SetTestIndex(c.test);
        report.CreateControls();
        EXPECT_EQ(TableOf(report), c.table);
        EXPECT_EQ(ColumnHeader(report), (std::vector<std::string>{c.secondColumn, "Measured"}));
        const std::vector<std::string> texts = PanelTexts(report);
        // Stops before texts[0] is read if the panel holds no texts.
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts[0], c.name);
        EXPECT_EQ(report.GetTitle(), wxT("Halvo Kelpin"));
    }
}

TEST_F(ResultsTest, HeaderLinesShowServerAndObjectiveSplitAtItsFirstBreak)
{
    // The objective of test 5 contains a line break and becomes two texts, the first ending at
    // "two prints". The label "Objective: " is a text of its own, so the panel holds seven in all.
    TestReportView report(nullptr);
    report.SetTestIndex(5);
    report.CreateControls();
    EXPECT_EQ(PanelTexts(report),
              (std::vector<std::string>{"Printer Consistency", "Server/Printer: ", "Halvo One/Press 1", "Objective: ",
                                        "verify the printer stability by measuring two prints",
                                        "with identical color bars rotated.",
                                        "View measurements in Halvo Pellith."}));
}

// A message catalogue in memory that gives test 6's objective no line
// break: the objective line then holds the whole text and nothing follows.
class OneLineObjective : public wxTranslationsLoader
{
public:
    wxMsgCatalog *LoadCatalog(const wxString &domain, const wxString &) override
    {
        // Catalogue lookup goes by the exact original, line break included. If the wording in the
        // dialog changes, this string has to follow, or the translation is not found.
        const std::string original = "verify the instrument stability by measuring the same\ncolor bar twice.";
        const std::string translated = "verify the instrument twice.";
        // GNU .mo layout: header, one original and one translated string.
        std::string mo(28 + 16, '\0');
        // Copies a number into the buffer byte by byte, in the machine's own order. The lambda
        // indexes `mo` anew on each call, so it stays valid after the appends below have moved the
        // string's memory.
        auto put = [&mo](std::size_t at, uint32_t value) { std::memcpy(&mo[at], &value, 4); };
        // The magic number comes first; a reader tells the byte order of the file from it. The
        // revision at offset 4 and the hash table fields at 20 and 24 stay zero.
        put(0, 0x950412de);
        // One string. Its original is described at offset 28, right after the seven header
        // numbers, and its translation at 36; each description is a length and an offset of four
        // bytes each, which makes the 16 bytes after the header.
        put(8, 1);
        put(12, 28);
        put(16, 36);
        // Offsets are taken just before each append. The original starts at 44 and has 70 bytes
        // and a terminating zero, so the translation starts at 44 + 71 = 115.
        const uint32_t originalAt = static_cast<uint32_t>(mo.size());
        mo += original + '\0';
        const uint32_t translatedAt = static_cast<uint32_t>(mo.size());
        mo += translated + '\0';
        // The lengths leave out the terminating zero, as the format requires.
        put(28, static_cast<uint32_t>(original.size()));
        put(32, originalAt);
        put(36, static_cast<uint32_t>(translated.size()));
        put(40, translatedAt);
        // CreateNonOwned refers to the bytes without copying them, so they are kept in a member
        // instead of the local `mo`, which is gone on return.
        data.assign(mo.begin(), mo.end());
        wxScopedCharTypeBuffer<char> buffer = wxScopedCharTypeBuffer<char>::CreateNonOwned(data.data(), data.size());
        return wxMsgCatalog::CreateFromData(buffer, domain);
    }
    // AddCatalog looks for a language among those offered here, so the name has to be the one the
    // test passes to SetLanguage.
    wxArrayString GetAvailableTranslations(const wxString &) const override
    {
        wxArrayString languages;
        languages.Add("xx");
        return languages;
    }
    std::vector<char> data;
};

TEST_F(ResultsTest, AnObjectiveWithoutALineBreakGivesOneText)
{
    auto *translations = new wxTranslations;
    // The translations object takes over the loader and deletes it together with itself.
    translations->SetLoader(new OneLineObjective);
    translations->SetLanguage("xx");
    ASSERT_TRUE(translations->AddCatalog("kelpin-test"));
    // From now on the dialog's texts are looked up in this catalogue, so it has to be set before
    // the report is created.
    wxTranslations::Set(translations); // owned from here on
    {
        // The inner block destroys the report while its translations are still installed.
        TestReportView report(nullptr);
        report.SetTestIndex(6);
        report.CreateControls();
        const std::vector<std::string> texts = PanelTexts(report);
        // One fewer than the seven texts of test 5: no empty second line is added when nothing
        // follows the objective.
        ASSERT_EQ(texts.size(), 6u);
        EXPECT_EQ(texts[3], "Objective: ");
        EXPECT_EQ(texts[4], "verify the instrument twice.");
        EXPECT_EQ(texts[5], "View measurements in Halvo Pellith.");
    }
    // Deletes the catalogue, so later tests see the original texts again.
    wxTranslations::Set(nullptr);
}

TEST_F(ResultsTest, RowValuesAndIconsFollowThePassRule)
{
    struct Case
    {
        float expected, tolerance, measured;
        int state;
        const char *expectedText;
        const char *measuredText;
    };
    // A row passes when measured <= expected + tolerance: 1.5 + 2.0 = 3.5 still passes, 3.75 does
    // not. Both sums are exact in binary, so the limit itself is tested. A negative measured value
    // fails although -1.0 lies below the limit of 5.0. With an expected value of -1 there is no
    // verdict at all, even though 2.0 would be within -1 + 5 = 4.
    const Case cases[] = {
        {1.5f, 2.0f, 3.5f, kelpin::ROW_STATE_PASS, "1.5", "3.5"},   // tolerance + expected = measured
        {1.5f, 2.0f, 3.75f, kelpin::ROW_STATE_FAIL, "1.5", "3.8"},  // just above
        {0.0f, 5.0f, 12.34f, kelpin::ROW_STATE_FAIL, "0.0", "12.3"},
        {0.0f, 5.0f, -1.0f, kelpin::ROW_STATE_FAIL, "0.0", "-1.0"}, // not measured
        {0.0f, 5.0f, -0.5f, kelpin::ROW_STATE_FAIL, "0.0", "-1.0"}, // negative: treated as -1
        {-1.0f, 5.0f, 2.0f, kelpin::ROW_STATE_NONE, "", ""},        // no expected value: no values, no icon
    };
    // Parent for the rows; being declared first, it is destroyed after them.
    wxFrame frame(nullptr, wxID_ANY, wxT("rows"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.measured);
        // The kind decides whether the expected text is shown; state, icon and measured text have
        // to be the same for both.
        for (int kind : {kelpin::ROW_MEASURED_ONLY, kelpin::ROW_EXPECTED_AND_MEASURED}) {
            RowCell row(&frame, kind, wxT("Average dE"), c.expected, c.tolerance, c.measured);
            EXPECT_EQ(row.GetState(), c.state);
            EXPECT_EQ(row.GetMeasuredText(), c.measuredText);
            EXPECT_EQ(row.GetExpectedText(), kind == kelpin::ROW_MEASURED_ONLY ? "" : c.expectedText);
            if (c.state == kelpin::ROW_STATE_NONE) {
                // The pointer is checked before IconName is asked about the icon.
                EXPECT_EQ(row.GetIcon(), nullptr);
            } else {
                ASSERT_NE(row.GetIcon(), nullptr);
                EXPECT_EQ(IconName(row.GetIcon()), c.state == kelpin::ROW_STATE_PASS ? "Pass" : "Error");
            }
        }
    }
    // Whole numbers follow the same rule, 5 <= 2 + 3, but are shown without a decimal place.
    RowCell equal(&frame, kelpin::ROW_EXPECTED_AND_MEASURED, wxT("n"), 2, 3, 5);
    EXPECT_EQ(equal.GetState(), kelpin::ROW_STATE_PASS);
    EXPECT_EQ(equal.GetMeasuredText(), "5");
    // A negative whole number is also treated as -1, and shown that way.
    RowCell negative(&frame, kelpin::ROW_EXPECTED_AND_MEASURED, wxT("n"), 2, 3, -5);
    EXPECT_EQ(negative.GetState(), kelpin::ROW_STATE_FAIL);
    EXPECT_EQ(negative.GetMeasuredText(), "-1");
}

TEST_F(ResultsTest, ReportShowsTheEnginesValuesAgainstTheTheoreticalTest)
{
    CVerificationEngine &engine = CVerificationEngine::Instance();
    // Printer test before the CMYK theoretical test: expected 0.0.
    StoreRepeatabilitySets(3.0f, 0.0f);
    // The report reads its values from the engine, so the test has to have run before
    // CreateControls.
    ASSERT_TRUE(engine.RunTest(5));
    {
        TestReportView report(nullptr);
        report.SetTestIndex(5);
        report.CreateControls();
        RowCell *average = RowLabelled(report, wxT("Average dE"));
        ASSERT_NE(average, nullptr);
        EXPECT_EQ(average->GetExpectedText(), "") << "measured-only row";
        EXPECT_EQ(average->GetMeasuredText(), wxString::Format("%2.1f", engine.GetTestResult(5)->GetSlot(5)));
        // The expected value is 0.0 here, so the limit is the tolerance of 7.0 alone. The state is
        // 0 within the limit and 2 above it.
        EXPECT_EQ(average->GetState(), engine.GetTestResult(5)->GetSlot(5) <= 7.0f ? 0 : 2);
    }
    {
        // Test 0 never evaluated: its report shows zeros that pass.
        TestReportView report(nullptr);
        report.SetTestIndex(0);
        report.CreateControls();
        RowCell *average = RowLabelled(report, wxT("Average all patches"));
        ASSERT_NE(average, nullptr);
        EXPECT_EQ(average->GetExpectedText(), "0.0");
        EXPECT_EQ(average->GetMeasuredText(), "0.0");
        EXPECT_EQ(average->GetState(), kelpin::ROW_STATE_PASS);
    }

    // Now the CMYK theoretical test and the CMYK test through real profiles.
    engine.SetDataSet(9, verifytest::ServerSet(9));
    // Test 0 has to run before the report on test 2 is built: its record supplies the expected
    // values, that of test 2 the measured ones. Each run needs its data set stored first.
    ASSERT_TRUE(engine.RunTest(0));
    engine.SetDataSet(0, verifytest::MeasuredSet(0, 4.0f));
    ASSERT_TRUE(engine.RunTest(2));
    const kelpin::CToleranceSet &theoretical = *engine.GetTestResult(0);
    const kelpin::CToleranceSet &measured = *engine.GetTestResult(2);
    TestReportView report(nullptr);
    report.SetTestIndex(2);
    report.CreateControls();
    struct Check
    {
        const char *label;
        int occurrence;
        int slot;
        int tolerance;
    };
    // `slot` is the same position in both records, expected and measured; `tolerance` is the
    // number of the preference that holds the allowed difference. Labels are matched whole, so
    // "Black" does not find "Maximum (Black)".
    const Check checks[] = {{"Average all patches", 0, 10, 2004}, {"Black", 0, 30, 2008},
                            {"Blue", 0, 37, 2009},                {"Average (CMY)", 0, 57, 2016}};
    for (const Check &check : checks) {
        SCOPED_TRACE(check.label);
        RowCell *row = RowLabelled(report, check.label, check.occurrence);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->GetExpectedText(), wxString::Format("%2.1f", theoretical.GetSlot(check.slot)));
        EXPECT_EQ(row->GetMeasuredText(), wxString::Format("%2.1f", measured.GetSlot(check.slot)));
        // The tolerance comes from the preferences rather than from a fixed number, and the pass
        // rule is worked out again here, independent of the row.
        const float t = commonui::CPreferences::Instance().GetTolerance(check.tolerance);
        EXPECT_EQ(row->GetState(), measured.GetSlot(check.slot) <= t + theoretical.GetSlot(check.slot) ? 0 : 2);
    }
    // The output-profile test's dH row: expected 0 (the theoretical test
    // does not compute it) with the record's own dH tolerance.
    TestReportView output(nullptr);
    output.SetTestIndex(4);
    output.CreateControls();
    RowCell *dh = RowLabelled(output, wxT("Average dH"));
    ASSERT_NE(dh, nullptr);
    EXPECT_EQ(dh->GetKind(), kelpin::ROW_MEASURED_ONLY);
    EXPECT_EQ(dh->GetState(), kelpin::ROW_STATE_PASS) << "measured 0 against 0 + tolerance";
}

TEST_F(ResultsTest, HelpOpensThePageOfTheShownTest)
{
    // The position in the array is the test index.
    const char *pages[7] = {"CMYKexpect.html",    "RGBexpect.html",   "CMYKmatch.html",  "RGBmatch.html",
                            "OutputProfile.html", "PrintRepeat.html", "DeviceRepeat.html"};
    for (int test = 0; test <= 6; ++test) {
        SCOPED_TRACE(test);
        TestReportView report(nullptr);
        report.SetTestIndex(test);
        report.CreateControls();
        report.Show();
        ASSERT_TRUE(guitest::WaitFor([&] { return report.GetHelpButton()->IsShownOnScreen(); }));
        guitest::Pump(100);
        // Taken before the click, so that the wait below ends on the new address and not on one
        // from an earlier round.
        const std::size_t before = helpAddresses.size();
        guitest::Click(report.GetHelpButton());
        ASSERT_TRUE(guitest::WaitFor([&] { return helpAddresses.size() == before + 1; }));
        EXPECT_EQ(HelpPages().back(), pages[test]);
    }
    // F1 in the modal dialog, as the results page shows it.
    TestReportView report(nullptr);
    report.SetTestIndex(4);
    report.CreateControls();
    const std::size_t before = helpAddresses.size();
    // The watcher is created before ShowModal, which does not return until the dialog ends.
    ReportWatcher watcher([&](TestReportView *shown) {
        // Key presses go to the focused window, so the focus is put inside the dialog first.
        guitest::Focus(shown->GetCloseButton());
        guitest::Key(WXK_F1);
        guitest::WaitFor([&] { return helpAddresses.size() == before + 1; });
        // F1 together with Alt and Shift opens the same page.
        guitest::Key(WXK_F1, wxMOD_ALT | wxMOD_SHIFT);
        guitest::WaitFor([&] { return helpAddresses.size() == before + 2; });
        // Without this ShowModal would not return and the test would hang.
        shown->EndModal(wxID_CANCEL);
    });
    report.ShowModal();
    // Seven pages from the loop, then the page of test 4 twice, once for each key press.
    EXPECT_EQ(HelpPages(), (std::vector<std::string>{pages[0], pages[1], pages[2], pages[3], pages[4], pages[5],
                                                     pages[6], pages[4], pages[4]}));
}

TEST_F(ResultsTest, PrintLabelAndCreateReportHandOverTheTestsRecords)
{
    commonui::CPreferences::Instance().SetString(2029, wxT("dE 2000"));
    CVerifySession &session = CVerifySession::Instance();
    // The printer gets the file name without its folder, as text 8 below shows.
    session.SetCmykSimProfileFile("/profiles/simulation/ISO Coated v2 (ECI).icc");
    // `state` is the session's test state and `stored` the verdict in its record; `verdict` is
    // what the printer must receive. State 0 gives 1 and state 2 gives 0 whatever was stored,
    // while state 1 passes the stored value on, such as 7 for test 4. `allParts` is true for tests
    // 2 to 4.
    struct Case
    {
        int test;
        int state;
        int stored;
        int verdict;
        bool allParts;
    };
    const Case cases[] = {
        {2, 0, 5, 1, true},  {3, 2, 1, 0, true},  {4, 1, 7, 7, true},
        {0, 0, 0, 1, false}, {5, 2, 1, 0, false}, {6, 1, 3, 3, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.test);
        // Drops the calls of the previous case, so that the count of two below belongs to this
        // one.
        scrivane::ClearCalls();
        tagMeasuredDataRecord statistics;
        // Gives the fields that are not set below a defined value.
        std::memset(&statistics, 0, sizeof statistics);
        statistics.patchCount = 46;
        // Different for each test, 4.5 for test 2 and 5.5 for test 3, so a record of another test
        // would be noticed. The values are exact in binary and can be compared with ==.
        statistics.results[5] = 2.5 + c.test;
        statistics.reportVerdict = c.stored;
        session.SetTestStatistics(c.test, statistics);
        session.SetTestState(c.test, c.state);

        TestReportView report(nullptr);
        report.SetTestIndex(c.test);
        report.CreateControls();
        report.Show();
        wxWindow *label = report.FindWindow(kelpin::ID_REPORT_PRINT_LABEL);
        wxWindow *create = report.FindWindow(kelpin::ID_REPORT_CREATE_REPORT);
        ASSERT_NE(label, nullptr);
        ASSERT_NE(create, nullptr);
        ASSERT_TRUE(guitest::WaitFor([&] { return create->IsShownOnScreen(); }));
        guitest::Pump(100);
        // The label is clicked before the report, which is the order the recorded calls are
        // checked in.
        guitest::Click(label);
        guitest::Click(create);
        ASSERT_TRUE(guitest::WaitFor([] { return scrivane::GetCalls().size() == 2; }));
        const std::vector<scrivane::RecordedCall> calls = scrivane::GetCalls();
        EXPECT_EQ(calls[0].entry, "LabelPrint");
        EXPECT_EQ(calls[1].entry, "ReportPrint");
        for (const scrivane::RecordedCall &call : calls) {
            EXPECT_TRUE(call.hadParent);
            // Each of the 17 texts is checked: those in the map must have their value, and the
            // rest must be empty.
            for (int number = 1; number <= 17; ++number) {
                const std::map<int, wxString> filled = {{2, "LMR Verification"}, {3, "Lumora"},
                                                        {7, "dE 2000"},          {8, "ISO Coated v2 (ECI).icc"},
                                                        {11, "KVT TR-220"},      {14, "Halvo One/Press 1"}};
                const auto found = filled.find(number);
                EXPECT_EQ(call.info.Text(number), found == filled.end() ? wxString() : found->second) << number;
            }
            EXPECT_FALSE(call.info.flag);
            EXPECT_EQ(call.statistics.patchCount, 46);
            EXPECT_EQ(call.statistics.results[5], 2.5 + c.test);
            EXPECT_EQ(call.statistics.reportVerdict, c.verdict);
            // Options 5 and 6 are on for each test; 0 to 4 are added for the tests with
            // `allParts`. For test 5 that leaves 5 and 6 alone.
            for (int i = 0; i < ScrivaneOptions::kCount; ++i)
                EXPECT_EQ(call.options.option[i], (i == 5 || i == 6 || (c.allParts && i <= 4)) ? 1 : 0) << i;
        }
        // The verdict is replaced in the copy for the printer. For test 2 the printer gets 1 while
        // the session still holds 5.
        EXPECT_EQ(session.GetTestStatistics(c.test).reportVerdict, c.stored) << "the session's copy is untouched";
    }
}

TEST_F(ResultsTest, ViewMeasurementsTouchesTheXmlAndStartsThenRaisesTheColourVerifier)
{
    InstallPellith();
    StoreRepeatabilitySets(0.0f, 0.0f);
    ASSERT_TRUE(CVerificationEngine::Instance().RunTest(6));
    const std::string xml = MeasurementsDir() + "measurementdevice.xml";
    ASSERT_TRUE(testsupport::Exists(xml));
    // Ages the file, so that a recent modification time further down can only come from the click.
    SetOld(xml);

    TestReportView report(nullptr);
    report.SetTestIndex(6);
    report.CreateControls();
    report.Show();
    commonui::HyperLink *link = ShownMeasurementsLink(report);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetLabel(), wxT("View measurements in Halvo Pellith."));
    guitest::Click(link);
    // Waits for the third argument, the last of those compared below.
    ASSERT_TRUE(guitest::WaitFor([] { return PellithLines("arg3=").size() == 1; }, 10000));
    EXPECT_GT(ModificationTime(xml), 1000000000);
    EXPECT_EQ(PellithLines("arg"),
              (std::vector<std::string>{"arg1=SNL", "arg2=" + MeasurementsDir(),
                                        "arg3=" + std::to_string(kelpin::GetLocaleLcid())}));
    // The second click is to raise the running program, so its window has to exist first.
    ASSERT_TRUE(guitest::WaitFor([] { return !PellithLines("window=").empty(); }, 10000));

    // Aged again, because the file has to be touched on each click and not just when the program
    // starts.
    SetOld(xml);
    guitest::Click(link);
    // A fixed wait, since no new line is expected that could be waited for.
    guitest::Pump(500);
    EXPECT_GT(ModificationTime(xml), 1000000000);
    EXPECT_EQ(PellithLines("started").size(), 1u) << "the running one is raised";
}

TEST_F(ResultsTest, ViewMeasurementsNamesAColourVerifierThatCannotBeStarted)
{
    // The installation is known, its program is not there: the link says
    // so instead of doing nothing.
    InstallPellith();
    const std::string program = scratch / "install/KVTPellith";
    // A result of 0 also proves that the program was there until now.
    ASSERT_EQ(unlink(program.c_str()), 0);
    TestReportView report(nullptr);
    report.SetTestIndex(6);
    report.CreateControls();
    report.Show();
    commonui::HyperLink *link = ShownMeasurementsLink(report);
    ASSERT_NE(link, nullptr);
    guitest::Click(link);
    // The message has to name the full path of the program that could not be started.
    ASSERT_TRUE(guitest::WaitFor([&] { return !messages.empty(); }, 10000));
    EXPECT_EQ(messages, std::vector<std::string>{"Message|The program \"" + program + "\" cannot be started."});
    // Leaves time for a late start to write its line before the check that there is none.
    guitest::Pump(300);
    EXPECT_TRUE(PellithLines("started").empty());
}

} // namespace
} // namespace resultstest
