// The verification engine: catalogue, data sets, construction, tests that
// cannot be evaluated, the pass rule, the formulas' order and verdicts,
// the statistics against Little CMS, the data files, results XML and the
// upload.
#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include <lcms2.h>
#include <wx/sstream.h>
#include <wx/xml/xml.h>

#include "common-ui/profileconfig.h"
#include "tests/support/write_faults.h"
#include "verifyfixture.h"

namespace {

using namespace kelpin;
using namespace verifytest;

// ---------------------------------------------------------------- catalogue

TEST(TestCatalogue, FreshCatalogueListsTheSevenTestsInitial)
{
    // The catalogue is a local object, not the shared CTestCatalogue::Instance(), so states set by
    // other tests cannot show up here.
    CTestCatalogue catalogue;
    const std::vector<TestCatalogueEntry> tests = catalogue.GetTests();
    const char *const names[7] = {"CMYK(Theoretical)", "RGB(Theoretical)", "CMYK", "RGB",
                                  "Output profile", "Printer", "Measurement device"};
    ASSERT_EQ(tests.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(tests[i].index, i);
        EXPECT_EQ(tests[i].name, names[i]);
        EXPECT_EQ(tests[i].state, TEST_STATE_INITIAL);
    }
    // Index 9 belongs to no entry, yet the call returns 7 just as it does for the valid index 5.
    // The return value therefore cannot tell a caller whether a state was changed; the loop below
    // checks that entry 5 alone moved.
    EXPECT_EQ(catalogue.SetTestState(9, TEST_STATE_PASSED), 7);
    EXPECT_EQ(catalogue.SetTestState(5, TEST_STATE_FAILED), 7);
    for (const TestCatalogueEntry &e : catalogue.GetTests())
        EXPECT_EQ(e.state, e.index == 5 ? TEST_STATE_FAILED : TEST_STATE_INITIAL) << e.index;
}

// ------------------------------------------------------- engine basics

TEST_F(VerifyTest, DataSetsAreStoredByIdAndReplaced)
{
    CVerificationEngine engine;
    EXPECT_EQ(engine.GetDataSet(3), nullptr);
    // Two sets are stored under the same id with different second arguments. The values read back
    // must be those of the second, so storing again replaces the set rather than merging with it
    // or being ignored.
    engine.SetDataSet(3, MeasuredSet(3, 1.0f));
    engine.SetDataSet(3, MeasuredSet(3, 2.0f));
    ASSERT_NE(engine.GetDataSet(3), nullptr);
    EXPECT_EQ(engine.GetDataSet(3)->GetColorValues(), MeasuredSet(3, 2.0f).GetColorValues());
    EXPECT_EQ(engine.GetDataSet(4), nullptr);
    EXPECT_EQ(engine.GetDataSetName(6), "Halvo Printer(rotated)");
    EXPECT_EQ(engine.GetDataSetName(2), "CMYK Matches");
    // Result records exist for indices 0 to 7, one more than the seven tests in the catalogue.
    // Each must be there before anything has run, with 0 in slot 10, so callers may read it
    // without a prior RunTest.
    for (int t = 0; t <= 7; ++t) {
        ASSERT_NE(engine.GetTestResult(t), nullptr);
        EXPECT_EQ(engine.GetTestResult(t)->GetSlot(10), 0.0f);
    }
}

// Construction itself removes old data files. Later tests rely on this: after a new engine is
// built, a data file that exists must have been written by that engine.
TEST_F(VerifyTest, BuildingTheEngineDeletesExactlyTheSixteenDataFiles)
{
    // Eight base names with two extensions each give the sixteen files.
    const std::string dir = MeasurementsDir();
    const char *const bases[8] = {"cmykexpectedmatches", "rgbexpectedmatches", "cmykmatches", "rgbmatches",
                                  "output", "printer", "measurementdevice", "measurementdevice2"};
    { CVerificationEngine nothingThere; } // an empty folder is no error
    // Each name differs from a deleted one in a single respect: another extension, a suffix after
    // .xml, an unknown base name, or a 3 where only the plain name and 2 are known. Deleting by a
    // pattern such as printer.* or measurementdevice* would remove one of them and fail the test.
    std::vector<std::string> kept = {"printer.txt", "output.xml.bak", "other.xml", "measurementdevice3.xml"};
    for (const char *base : bases)
        for (const char *ext : {".xml", ".it8"})
            testsupport::WriteFile(dir + "/" + base + ext, "old");
    for (const std::string &name : kept)
        testsupport::WriteFile(dir + "/" + name, "keep");
    // Nothing is called on this engine; the constructor alone has to do the deleting.
    CVerificationEngine engine;
    for (const char *base : bases)
        for (const char *ext : {".xml", ".it8"})
            EXPECT_FALSE(FileExists(dir + "/" + base + ext)) << base << ext;
    for (const std::string &name : kept)
        EXPECT_TRUE(FileExists(dir + "/" + name)) << name;
}

// --------------------------------------------------------- not evaluated

struct NotEvaluatedCase
{
    const char *label;
    int test;
    // The id -9 is a marker for this table: it stores set 9 under its normal id but without any
    // values, where 9 stores the full server set.
    std::vector<int> sets; // stored data sets
    const char *cmykProfile; // "" missing, "empty" an empty file, else a path
};

TEST_F(VerifyTest, TestsThatCannotBeComputedAreNotJudged)
{
    const std::string empty = scratch / "empty.icc";
    testsupport::WriteFile(empty, "");
    // Each case takes away one thing its test needs. Test 2 reads set 0 and the CMYK profile, so
    // storing set 9 alone leaves it without input; test 0 reads set 9, test 5 needs set 2 beside
    // set 3, and test 6 needs an earlier set beside set 4.
    const NotEvaluatedCase cases[] = {
        {"test 2 without its set", 2, {9}, "ok"},
        {"test 2 with a missing profile", 2, {0}, "missing"},
        {"test 2 with an empty profile", 2, {0}, "empty"},
        {"test 0 without its set", 0, {0}, "ok"},
        {"test 0 with a missing profile", 0, {9}, "missing"},
        {"test 0 whose set lacks device values", 0, {-9}, "ok"},
        {"test 5 without the first print", 5, {3}, "ok"},
        {"test 6 without any earlier measurement", 6, {4}, "ok"},
    };
    for (const NotEvaluatedCase &c : cases) {
        SCOPED_TRACE(c.label);
        // A new engine per case deletes the data files and starts with fresh result records, so a
        // file or value found below can only come from this case's run.
        CVerificationEngine engine;
        UploadRecorder upload;
        engine.SetResultUploader(&upload);
        // The word "missing" selects a path at which no file is created, "empty" selects the
        // zero-byte file made above, and anything else, such as "ok", selects the default CMYK
        // profile.
        const std::string profile = std::string(c.cmykProfile) == "missing" ? scratch / "none.icc"
                                    : std::string(c.cmykProfile) == "empty" ? empty
                                                                            : kDefaultCmyk;
        CVerifySession::Instance().SetCmykSimProfileFile(profile);
        for (int id : c.sets) {
            if (id == -9)
                engine.SetDataSet(9, CVerifyDataSet(9));
            else
                engine.SetDataSet(id, id == 9 ? ServerSet(9) : MeasuredSet(id, 1.0f));
        }
        // The state is first set to something other than the expected one, so NOT_EVALUATED below
        // must have been set by RunTest and cannot be left over from the case before.
        CTestCatalogue::Instance().SetTestState(c.test, TEST_STATE_SELECTED);
        EXPECT_FALSE(engine.RunTest(c.test));
        EXPECT_EQ(StateOf(c.test), TEST_STATE_NOT_EVALUATED);
        EXPECT_FALSE(FileExists(std::string(CVerificationEngine::DataFilePath(c.test).utf8_str())));
        EXPECT_TRUE(engine.GetResultsText().empty());
        EXPECT_TRUE(upload.calls.empty());
        // Every slot is compared with a newly made record: a run that cannot be computed must
        // leave the stored result untouched, not half filled. A plain if reports the slots that
        // differ without an assertion for each.
        for (int slot = 1; slot <= CToleranceSet::kSlots; ++slot)
            if (engine.GetTestResult(c.test)->GetSlot(slot) != CToleranceSet().GetSlot(slot))
                ADD_FAILURE() << "slot " << slot << " changed";
        EXPECT_EQ(engine.GetTestResult(c.test)->GetSlot(10), 0.0f);
    }
}

// ------------------------------------------------------------- pass rule

struct CheckList
{
    // The test index handed to IsTestPassed.
    int test;
    std::vector<std::pair<int, int>> checks; // slot, preference
};

// The slots each test is judged on, with the preference that holds the tolerance. One preference
// may serve several slots: 2008 covers 24, 26, 28 and 30. Tests 2 and 4 share many slots, but 20
// is judged in test 2 alone and 42 in test 4 alone.
const CheckList kCheckLists[] = {
    {2, {{10, 2004}, {12, 2005}, {20, 2006}, {22, 2007}, {24, 2008}, {26, 2008}, {28, 2008}, {30, 2008},
         {33, 2009}, {35, 2009}, {37, 2009}, {40, 2010}, {47, 2011}, {49, 2012}, {51, 2013}, {53, 2014},
         {55, 2015}, {57, 2016}}},
    {3, {{62, 2018}, {64, 2019}, {66, 2020}, {68, 2021}, {70, 2021}, {72, 2021}, {75, 2022}, {77, 2022},
         {79, 2022}, {82, 2023}, {84, 2024}}},
    {4, {{10, 2004}, {12, 2005}, {22, 2007}, {24, 2008}, {26, 2008}, {28, 2008}, {30, 2008}, {33, 2009},
         {35, 2009}, {37, 2009}, {42, 2024}}},
    {5, {{5, 2002}, {7, 2003}}},
    {6, {{1, 2000}, {3, 2001}}},
};

TEST_F(VerifyTest, PassRuleAllowsToleranceAndExpectedAndNothingMore)
{
    // Distinct tolerances, so a check read with the wrong preference shows.
    for (int id = 2000; id <= 2024; ++id)
        SetTolerance(id, 2.0f + (id - 2000) * 0.25f);
    commonui::CPreferences &prefs = commonui::CPreferences::Instance();
    // Each list starts from a record in which every judged slot sits exactly at its limit, then
    // moves one slot at a time. A wrong verdict can thus be traced to a single slot.
    for (const CheckList &list : kCheckLists) {
        SCOPED_TRACE("test " + std::to_string(list.test));
        CToleranceSet reference, values;
        // The limit is tolerance plus reference, and reaching it still passes. For test 5, slot 5
        // gets the reference 0.1 * 5 = 0.5 and preference 2002 holds 2.5, so a value of 3.0 passes
        // and 3.01 does not.
        for (const auto &[slot, pref] : list.checks) {
            reference.SetSlot(slot, 0.1f * (slot % 7));
            values.SetSlot(slot, prefs.GetTolerance(pref) + reference.GetSlot(slot));
        }
        EXPECT_TRUE(CVerificationEngine::IsTestPassed(list.test, values, reference));
        for (const auto &[slot, pref] : list.checks) {
            // A copy is changed, so the other slots stay at their limits and the verdict depends
            // on this slot alone.
            CToleranceSet over = values;
            over.SetSlot(slot, values.GetSlot(slot) + 0.01f);
            EXPECT_FALSE(CVerificationEngine::IsTestPassed(list.test, over, reference)) << "slot " << slot;
            // A negative value means the measure was not computed. It lies below any limit, so a
            // plain comparison would let it pass; the rule has to reject it separately.
            for (float negative : {-1.0f, -2.0f}) {
                CToleranceSet notComputed = values;
                notComputed.SetSlot(slot, negative);
                EXPECT_FALSE(CVerificationEngine::IsTestPassed(list.test, notComputed, reference))
                    << "slot " << slot << " at " << negative;
            }
            // A reference measure that was not computed counts as 0.
            CToleranceSet noReference = reference;
            noReference.SetSlot(slot, -1.0f);
            CToleranceSet atTolerance = values;
            atTolerance.SetSlot(slot, prefs.GetTolerance(pref));
            // If the -1 were added like a real reference, the limit would drop to the tolerance
            // minus 1 and this value would fail. That it passes, while 0.01 more does not, pins
            // the reference to exactly 0.
            EXPECT_TRUE(CVerificationEngine::IsTestPassed(list.test, atTolerance, noReference)) << slot;
            atTolerance.SetSlot(slot, prefs.GetTolerance(pref) + 0.01f);
            EXPECT_FALSE(CVerificationEngine::IsTestPassed(list.test, atTolerance, noReference)) << slot;
        }
    }
    // Tests 0 and 1 are never judged.
    EXPECT_FALSE(CVerificationEngine::IsTestPassed(0, CToleranceSet(), CToleranceSet()));
}

TEST_F(VerifyTest, PassRuleCases)
{
    // Every slot is set to 0 explicitly, so the cases below do not depend on what a newly made
    // record holds. The values also count as computed, which a negative number would not.
    const CToleranceSet zero = [] {
        CToleranceSet z;
        for (int s = 1; s <= CToleranceSet::kSlots; ++s)
            z.SetSlot(s, 0.0f);
        return z;
    }();
    // Printer test with default tolerances and no theoretical values.
    CToleranceSet printer = zero;
    // Both values lie exactly on the default tolerances, 7 for the average in slot 5 and 14 for
    // the maximum in slot 7. With references of 0 nothing is added to the limits.
    printer.SetSlot(5, 7.0f);
    printer.SetSlot(7, 14.0f);
    EXPECT_TRUE(CVerificationEngine::IsTestPassed(5, printer, zero));
    // Slot 7 stays at its limit, so the changed verdict comes from the 0.01 added in slot 5.
    printer.SetSlot(5, 7.01f);
    EXPECT_FALSE(CVerificationEngine::IsTestPassed(5, printer, zero));
    // Test 2 failing only on the maximum dE of the solids.
    CToleranceSet cmyk = zero;
    cmyk.SetSlot(20, 7.01f);
    EXPECT_FALSE(CVerificationEngine::IsTestPassed(2, cmyk, zero));
    // Test 4 never judges slot 20.
    EXPECT_TRUE(CVerificationEngine::IsTestPassed(4, cmyk, zero));
    // A value far beyond any tolerance used here rules out that test 4 checks slot 20 against a
    // wider limit.
    cmyk.SetSlot(20, 1000.0f);
    EXPECT_TRUE(CVerificationEngine::IsTestPassed(4, cmyk, zero));
}

// --------------------------------------------- formulas and their verdicts

// Sets 2 and 3 whose every patch differs by dE ab 6 at chroma 60 and
// 66: dE 94, dE 2000 and dE CMC stay near 2.
void StoreChromaPair(CVerificationEngine &engine)
{
    // A set holds 46 patches of three Lab values, hence the 138 numbers passed below. All patches
    // are alike, so the average and the maximum of a formula are the same number.
    std::vector<float> first, second;
    for (int i = 0; i < 46; ++i) {
        first.insert(first.end(), {50.0f, 60.0f, 0.0f});
        second.insert(second.end(), {50.0f, 66.0f, 0.0f});
    }
    // Set 2 holds the expected colours of test 5 and set 3 the obtained ones, so chroma 60 is the
    // reference. For dE 94 this gives 6 / (1 + 0.045 * 60) = 6 / 3.7, about 1.62, against 6 for dE
    // ab.
    CVerifyDataSet a(2), b(3);
    a.SetColorValues(138, first.data());
    b.SetColorValues(138, second.data());
    engine.SetDataSet(2, a);
    engine.SetDataSet(3, b);
}

// Collects the name and verdict of each dEMethod element, in document order, from the children of
// the root's children. The order matters to the caller, which compares it with the order in which
// the formulas should run.
std::vector<std::pair<wxString, wxString>> MethodElements(const wxString &xml)
{
    std::vector<std::pair<wxString, wxString>> out;
    wxStringInputStream in(xml);
    wxXmlDocument doc;
    // Text that does not parse gives an empty list, which matches none of the expected ones.
    if (!doc.Load(in))
        return out;
    for (wxXmlNode *test = doc.GetRoot()->GetChildren(); test; test = test->GetNext())
        for (wxXmlNode *m = test->GetChildren(); m; m = m->GetNext())
            if (m->GetName() == "dEMethod")
                out.emplace_back(m->GetAttribute("Name"), m->GetAttribute("HasPassed"));
    return out;
}

struct MethodCase
{
    const char *preferred;
    // Method name and HasPassed text in the order expected in the results.
    std::vector<std::pair<wxString, wxString>> elements;
    // The catalogue state after the run: 0 where the last formula passes, 2 where it fails.
    int state;
};

TEST_F(VerifyTest, PreferredFormulaComesLastAndDecides)
{
    // A limit of 4 for both average and maximum lies between the 6 of dE ab and the values near 2
    // of the other three, so dE ab is the one formula that fails on this pair.
    SetTolerance(2002, 4.0f);
    SetTolerance(2003, 4.0f);
    // The default order is dE ab, dE 94, dE 2000, dE CMC. A known preference is taken out of it
    // and run last; an empty one leaves the order alone, so dE CMC decides. An unknown name keeps
    // all four and adds dE ab once more at the end, which is why that case has five elements and
    // fails.
    const MethodCase cases[] = {
        {"dE 2000", {{"dE ab", "false"}, {"dE 94", "true"}, {"dE CMC", "true"}, {"dE 2000", "true"}}, 0},
        {"dE ab", {{"dE 94", "true"}, {"dE 2000", "true"}, {"dE CMC", "true"}, {"dE ab", "false"}}, 2},
        {"", {{"dE ab", "false"}, {"dE 94", "true"}, {"dE 2000", "true"}, {"dE CMC", "true"}}, 0},
        {"Bogus",
         {{"dE ab", "false"}, {"dE 94", "true"}, {"dE 2000", "true"}, {"dE CMC", "true"}, {"dE ab", "false"}},
         2},
    };
    for (const MethodCase &c : cases) {
        SCOPED_TRACE(std::string("preferred '") + c.preferred + "'");
        SetPreferredMethod(c.preferred);
        CVerificationEngine engine;
        StoreChromaPair(engine);
        // True means that the test was evaluated, not that it passed: the cases ending in state 2
        // return true as well. No uploader is set here, and that does not turn the result to false
        // either.
        ASSERT_TRUE(engine.RunTest(5));
        EXPECT_EQ(MethodElements(engine.GetResultsText()), c.elements);
        EXPECT_EQ(StateOf(5), c.state);
        // The engine keeps the last formula's values; the session its
        // statistics.
        const int code = CVerifySession::Instance().GetDeltaEMethodCode();
        EXPECT_EQ(CVerifySession::Instance().GetTestStatistics(5).deltaEMethod, code);
        // Slot 5 of the result record and statistic 5 of the session record both hold the average
        // dE, so they must come from the same formula, the last one run.
        EXPECT_NEAR(engine.GetTestResult(5)->GetSlot(5),
                    CVerifySession::Instance().GetTestStatistics(5).results[5], 1e-4);
    }
}

// ------------------------------------------------- statistics against lcms

void StoreAllSets(CVerificationEngine &engine)
{
    // Tests 0 and 1 take their obtained colours from sets 9 and 10; the others use the measured
    // sets stored below.
    engine.SetDataSet(9, ServerSet(9));
    engine.SetDataSet(10, ServerSet(10));
    // Each id gets its own second argument, from -1.0 for set 0 in steps of 0.7 up to 2.5 for set
    // 5, so a test that reads the wrong set gives different numbers.
    for (int id = 0; id <= 5; ++id)
        engine.SetDataSet(id, MeasuredSet(id, 0.7f * id - 1.0f));
}

// CIE 1994 (graphic arts: kL = 1, K1 = 0.045, K2 = 0.015) with the first
// colour as the reference, written out from the formula. Little CMS's
// cmsCIE94DeltaE is a different, symmetric variant (chroma as the
// geometric mean of both, constants 0.048 and 0.014), so it cannot serve.
double Cie94(const double *ref, const double *sample)
{
    const double c1 = std::hypot(ref[1], ref[2]), c2 = std::hypot(sample[1], sample[2]);
    // dC is the difference of the two chromas, not the length of the step in the a-b plane. What
    // remains of that step is the hue part taken out below.
    const double dL = sample[0] - ref[0], dC = c2 - c1;
    const double dE2 = dL * dL + (sample[1] - ref[1]) * (sample[1] - ref[1]) +
                       (sample[2] - ref[2]) * (sample[2] - ref[2]);
    // The hue part is what is left of the squared distance after lightness and chroma. For colours
    // of equal hue this should be 0, but rounding can leave a tiny negative number, so it is cut
    // off at 0.
    const double dH2 = std::max(0.0, dE2 - dL * dL - dC * dC);
    // Both weights use the chroma of the reference alone, which makes the formula asymmetric. From
    // chroma 60 to 66 the divisor is 3.7 and the result 1.62; with the colours swapped it is 3.97
    // and the result 1.51.
    const double sc = 1 + 0.045 * c1, sh = 1 + 0.015 * c1;
    return std::sqrt(dL * dL + dC * dC / (sc * sc) + dH2 / (sh * sh));
}

// The difference under a formula code, the first colour in the first
// argument (the order of the colour-math functions).
double LcmsDelta(int code, const double *first, const double *second)
{
    const cmsCIELab a{first[0], first[1], first[2]}, b{second[0], second[1], second[2]};
    // Code 2 is dE CMC with both weights 1, 3 is dE 94 and 4 is dE 2000; code 1 falls to the
    // default, the plain dE ab. For 2 and 3 the order of the arguments changes the result.
    switch (code) {
    case 2: return cmsCMCdeltaE(&a, &b, 1, 1);
    case 3: return Cie94(first, second);
    case 4: return cmsCIE2000DeltaE(&a, &b, 1, 1, 1);
    default: return cmsDeltaE(&a, &b);
    }
}

// Patches of a solid class by the page's device values.
int FindPatch(bool rgb, const std::vector<int> &values)
{
    // Returns the index of the first patch whose device values match. Only as many channels are
    // compared as values holds, so callers pass four numbers for CMYK and three for RGB.
    for (int i = 0; i < 46; ++i) {
        bool same = true;
        for (size_t k = 0; k < values.size(); ++k)
            same = same && (rgb ? kRgbTable[i][k] : kCmykTable[i][k]) == values[k];
        if (same)
            return i;
    }
    // No patch matches; callers must check for this before using the result as an index.
    return -1;
}

TEST_F(VerifyTest, StatisticsAgreeWithLittleCms)
{
    // Solids: cyan, magenta, yellow, black, paper, then red, green, blue.
    const std::vector<std::vector<int>> cmykSolids = {{100, 0, 0, 0}, {0, 100, 0, 0}, {0, 0, 100, 0},
                                                      {0, 0, 0, 100}, {0, 0, 0, 0},   {0, 100, 100, 0},
                                                      {100, 0, 100, 0}, {100, 100, 0, 0}};
    // The same eight colours in the same order as the CMYK list, so one index k serves both. Cyan
    // is full green and blue without red, black is all zeros and paper all 100.
    const std::vector<std::vector<int>> rgbSolids = {{0, 100, 100}, {100, 0, 100}, {100, 100, 0},
                                                     {0, 0, 0},     {100, 100, 100}, {100, 0, 0},
                                                     {0, 100, 0},   {0, 0, 100}};
    // Value slots of: cyan, magenta, yellow, black, paper, red, green, blue,
    // average, maximum (0: not filled).
    struct Layout
    {
        int test;
        // Matters to test 6 alone, where it decides which earlier set supplies the expected
        // colours.
        bool secondRun;
        int slots[10];
    };
    // Tests 0, 2 and 4 share one set of slots and tests 1 and 3 another. Tests 5 and 6 report just
    // an average and a maximum, so their eight solids are 0 and skipped below.
    const Layout layouts[] = {
        {0, false, {24, 26, 28, 30, 22, 33, 35, 37, 10, 12}},
        {1, false, {75, 77, 79, 82, 66, 68, 70, 72, 62, 64}},
        {2, false, {24, 26, 28, 30, 22, 33, 35, 37, 10, 12}},
        {3, false, {75, 77, 79, 82, 66, 68, 70, 72, 62, 64}},
        {4, false, {24, 26, 28, 30, 22, 33, 35, 37, 10, 12}},
        {5, false, {0, 0, 0, 0, 0, 0, 0, 0, 5, 7}},
        {6, false, {0, 0, 0, 0, 0, 0, 0, 0, 1, 3}},
        {6, true, {0, 0, 0, 0, 0, 0, 0, 0, 1, 3}},
    };
    CVerificationEngine engine;
    StoreAllSets(engine);
    for (const Layout &layout : layouts) {
        CVerifySession::Instance().SetSecondDeviceRun(layout.secondRun);
        const bool rgb = layout.test == 1 || layout.test == 3;
        // The obtained colours of the measured tests are the set's values;
        // the expected ones of tests 5 and 6 another set's.
        static const int obtainedIds[7] = {9, 10, 0, 1, 2, 3, 4};
        // Test 5 compares with set 2. Test 6 compares with set 2 on the first run and with set 5
        // on the second. For the rest, -1 skips the check of the expected colours, which do not
        // come from a stored set in this list.
        const int expectedId = layout.test == 5 ? 2 : layout.test == 6 ? (layout.secondRun ? 5 : 2) : -1;
        for (int code = 1; code <= 4; ++code) {
            SCOPED_TRACE("test " + std::to_string(layout.test) + (layout.secondRun ? " second run" : "") +
                         ", formula " + std::to_string(code));
            // ComputeResults takes the formula from the session, so the code has to be set before
            // the call.
            CVerifySession::Instance().SetDeltaEMethodCode(code);
            std::unique_ptr<CToleranceSet> values = engine.ComputeResults(layout.test);
            ASSERT_NE(values, nullptr);
            // The record is read after ComputeResults, which fills it with the colours and
            // statistics of this test and formula.
            const tagMeasuredDataRecord r = CVerifySession::Instance().GetTestStatistics(layout.test);
            ASSERT_EQ(r.patchCount, 46);
            ASSERT_EQ(r.deltaEMethod, code);
            if (layout.test >= 2) {
                const std::vector<float> obtained = engine.GetDataSet(obtainedIds[layout.test])->GetColorValues();
                // The field names run against the roles here: referenceLab holds the obtained
                // colours and measuredLab the expected ones. Anyone swapping them by name would
                // change dE CMC and dE 94.
                for (int i = 0; i < 46; ++i)
                    for (int k = 0; k < 3; ++k)
                        ASSERT_NEAR(r.referenceLab[i].v[k], obtained[3 * i + k], 1e-3) << "obtained " << i;
            }
            if (expectedId >= 0) {
                const std::vector<float> expected = engine.GetDataSet(expectedId)->GetColorValues();
                for (int i = 0; i < 46; ++i)
                    for (int k = 0; k < 3; ++k)
                        ASSERT_NEAR(r.measuredLab[i].v[k], expected[3 * i + k], 1e-3) << "expected " << i;
            }
            std::vector<double> dE(46);
            double sum = 0, max = 0;
            for (int i = 0; i < 46; ++i) {
                // The expected colour goes first because it is the reference of the asymmetric
                // formulas. The differences are worked out again from the colours in the record,
                // so the engine's own dE values are not used to check themselves.
                dE[i] = LcmsDelta(code, r.measuredLab[i].v, r.referenceLab[i].v);
                sum += dE[i];
                max = std::max(max, dE[i]);
            }
            for (int k = 0; k < 8; ++k) {
                if (!layout.slots[k])
                    continue;
                // The solids are looked up by device values instead of fixed indices, so the check
                // does not depend on where the page places them.
                const int patch = FindPatch(rgb, rgb ? rgbSolids[k] : cmykSolids[k]);
                ASSERT_GE(patch, 0);
                EXPECT_NEAR(values->GetSlot(layout.slots[k]), dE[patch], 1e-3) << "solid " << k;
            }
            // The average and maximum run over all 46 patches, not just the eight solids.
            EXPECT_NEAR(values->GetSlot(layout.slots[8]), sum / 46, 1e-3) << "average";
            EXPECT_NEAR(values->GetSlot(layout.slots[9]), max, 1e-3) << "maximum";
        }
    }
}

// The thresholds a test's statistics record carries: statistic index ->
// (tolerance preference, slot of the theoretical test's values added to
// it); the theoretical tests themselves have no value added.
struct Threshold
{
    // The statistic index into the record's tolerances, the id of the tolerance preference, and
    // the slot of the theoretical result that is added.
    int index, preference, slot;
};
// For tests 0 and 2. The entry {5, 2004, 10} reads: the threshold of statistic 5 is preference
// 2004 plus, for test 2, slot 10 of test 0's result. An index without an entry must stay at -1.
const std::vector<Threshold> kCmykThresholds = {
    {0, 2008, 24}, {1, 2008, 26}, {2, 2008, 28}, {3, 2008, 30},  {4, 2007, 22},  {5, 2004, 10},
    {6, 2005, 12}, {12, 2010, 40}, {23, 2009, 33}, {24, 2009, 35}, {25, 2009, 37}, {28, 2012, 49},
    {29, 2011, 47}, {30, 2015, 55}, {31, 2016, 57}, {32, 2013, 51}, {33, 2014, 53}, {34, 2006, 20}};
const std::vector<Threshold> kOutputThresholds = {
    {0, 2008, 24}, {1, 2008, 26}, {2, 2008, 28}, {3, 2008, 30},  {4, 2007, 22},  {5, 2004, 10},
    {6, 2005, 12}, {14, 2024, 84}, {23, 2009, 33}, {24, 2009, 35}, {25, 2009, 37}};
// For tests 1 and 3. Unlike in the CMYK table, black has its own preference: statistic 3 uses
// 2023, while 0 to 2 share 2022.
const std::vector<Threshold> kRgbThresholds = {
    {0, 2022, 75}, {1, 2022, 77}, {2, 2022, 79}, {3, 2023, 82},  {4, 2020, 66},  {5, 2018, 62},
    {6, 2019, 64}, {14, 2024, 84}, {23, 2021, 68}, {24, 2021, 70}, {25, 2021, 72}};

// Statistic index -> value slot of a test's result record.
const std::map<int, std::vector<std::pair<int, int>>> kSlotsOfTest = {
    {0, {{0, 24}, {1, 26}, {2, 28}, {3, 30}, {4, 22}, {5, 10}, {6, 12}, {12, 40}, {23, 33}, {24, 35}, {25, 37},
         {28, 49}, {29, 47}, {30, 55}, {31, 57}, {32, 51}, {33, 53}, {34, 20}}},
    {4, {{0, 24}, {1, 26}, {2, 28}, {3, 30}, {4, 22}, {5, 10}, {6, 12}, {14, 42}, {23, 33}, {24, 35}, {25, 37}}},
    {1, {{0, 75}, {1, 77}, {2, 79}, {3, 82}, {4, 66}, {5, 62}, {6, 64}, {14, 84}, {23, 68}, {24, 70}, {25, 72}}},
    {5, {{5, 5}, {6, 7}}},
    {6, {{5, 1}, {6, 3}}},
};

TEST_F(VerifyTest, StatisticsRecordCarriesEveryThresholdAndTheOtherMeasuresReachTheirSlots)
{
    // Distinct tolerances: a threshold read from the wrong preference shows.
    for (int id = 2000; id <= 2024; ++id)
        SetTolerance(id, 1.0f + (id - 2000) * 0.125f);
    commonui::CPreferences &prefs = commonui::CPreferences::Instance();
    CVerificationEngine engine;
    StoreAllSets(engine);
    // The theoretical tests first: their values are added to the measured
    // tests' thresholds.
    ASSERT_TRUE(engine.RunTest(0));
    ASSERT_TRUE(engine.RunTest(1));
    // Copies are taken, so the thresholds expected below rest on fixed values whatever the engine
    // computes afterwards.
    const CToleranceSet cmykReference = *engine.GetTestResult(0);
    const CToleranceSet rgbReference = *engine.GetTestResult(1);
    // A theoretical value of 0 would make a forgotten addition invisible in the thresholds, so the
    // values that are added must be above 0 for the check to mean anything.
    for (int slot : {10, 12, 20, 40, 47, 49, 51, 53, 55, 57})
        ASSERT_GT(cmykReference.GetSlot(slot), 0.0f) << slot;
    for (int slot : {62, 64, 84})
        ASSERT_GT(rgbReference.GetSlot(slot), 0.0f) << slot;

    for (int test = 0; test <= 6; ++test) {
        SCOPED_TRACE("test " + std::to_string(test));
        // The codes run 1, 2, 3, 4, 1, 2, 3 over the seven tests, so each formula is used at least
        // once.
        CVerifySession::Instance().SetDeltaEMethodCode(test % 4 + 1);
        std::unique_ptr<CToleranceSet> values = engine.ComputeResults(test);
        ASSERT_NE(values, nullptr);
        const tagMeasuredDataRecord r = CVerifySession::Instance().GetTestStatistics(test);
        // Tests 0 and 1 supply the references themselves, so their thresholds are the plain
        // tolerances.
        const bool judged = test >= 2;
        // Test 3 is compared with the RGB theoretical test and the other judged tests with the
        // CMYK one. For tests 0 and 1 the choice has no effect, since nothing is added.
        const CToleranceSet &reference = test == 3 ? rgbReference : cmykReference;
        std::vector<Threshold> thresholds;
        switch (test) {
        case 0: case 2: thresholds = kCmykThresholds; break;
        case 4: thresholds = kOutputThresholds; break;
        case 1: case 3: thresholds = kRgbThresholds; break;
        case 5: thresholds = {{5, 2002, 5}, {6, 2003, 7}}; break;
        case 6: thresholds = {{5, 2000, 1}, {6, 2001, 3}}; break;
        }
        double expected[36];
        // A statistic without a threshold carries -1, so a threshold that turns up at an index not
        // in the table is caught too.
        std::fill(std::begin(expected), std::end(expected), -1.0);
        // With preference 2004 at 1.0 + 4 * 0.125 = 1.5, test 2 should have 1.5 plus slot 10 of
        // test 0 at index 5. A negative reference, a measure not computed, adds nothing.
        for (const Threshold &t : thresholds)
            expected[t.index] = prefs.GetTolerance(t.preference) +
                                (judged ? std::max(0.0f, reference.GetSlot(t.slot)) : 0.0f);
        for (int k = 0; k < 36; ++k)
            EXPECT_NEAR(r.tolerances[k], expected[k], 1e-5) << "threshold " << k;

        // Every measure the test reports sits in its slot; every other slot
        // is as a fresh record has it (tolerances, and 0 for the values).
        const CToleranceSet fresh;
        // Tests 2 and 3 fill the same slots as their theoretical tests, so the map has no entries
        // of its own for them.
        const auto &slots = kSlotsOfTest.at(test == 2 ? 0 : test == 3 ? 1 : test);
        std::set<int> filled;
        // The statistic must have been computed, because a negative number in both places would
        // otherwise count as agreement.
        for (const auto &[index, slot] : slots) {
            EXPECT_GE(r.results[index], 0.0) << "statistic " << index;
            EXPECT_NEAR(values->GetSlot(slot), r.results[index], 1e-4) << "statistic " << index << " slot " << slot;
            filled.insert(slot);
        }
        // Slots outside the list must still equal those of a new record, so a value written to a
        // wrong slot is found even when the right slot is filled as well.
        for (int slot = 1; slot <= CToleranceSet::kSlots; ++slot) {
            if (!filled.count(slot)) {
                EXPECT_EQ(values->GetSlot(slot), fresh.GetSlot(slot)) << "slot " << slot;
            }
        }
    }
    // The measures of the CMY and black patches differ from one another, so
    // a statistic copied into another's slot shows.
    const tagMeasuredDataRecord r = CVerifySession::Instance().GetTestStatistics(2);
    // A set drops equal values, so eight entries mean that all eight measures differ. Test 2's
    // record can still be read here, after the loop has gone on to test 6, because the session
    // keeps one for each test.
    std::set<double> distinct;
    for (int index : {12, 28, 29, 30, 31, 32, 33, 34})
        distinct.insert(r.results[index]);
    EXPECT_EQ(distinct.size(), 8u);
}

TEST_F(VerifyTest, AsymmetricFormulasSeeExpectedFirst)
{
    // A fixture where swapping the colours changes dE CMC and dE 94.
    const double a[3] = {50, 60, 10}, b[3] = {55, 20, -5};
    // These two lines check the fixture itself. For dE 94 the chroma part alone is about 40.2 /
    // 3.74 = 10.8 with a first and 40.2 / 1.93 = 20.9 with b first, so a swapped call cannot go
    // unnoticed.
    ASSERT_GT(std::fabs(LcmsDelta(2, a, b) - LcmsDelta(2, b, a)), 0.5);
    ASSERT_GT(std::fabs(LcmsDelta(3, a, b) - LcmsDelta(3, b, a)), 0.5);
    CVerificationEngine engine;
    std::vector<float> first, second;
    for (int i = 0; i < 46; ++i) {
        first.insert(first.end(), {50, 60, 10});
        second.insert(second.end(), {55, 20, -5});
    }
    // Test 5 reads its expected colours from set 2 and its obtained ones from set 3, so colour a
    // must go into set 2.
    CVerifyDataSet expected(2), obtained(3);
    expected.SetColorValues(138, first.data());
    obtained.SetColorValues(138, second.data());
    engine.SetDataSet(2, expected);
    engine.SetDataSet(3, obtained);
    for (int code : {2, 3}) {
        CVerifySession::Instance().SetDeltaEMethodCode(code);
        std::unique_ptr<CToleranceSet> values = engine.ComputeResults(5);
        ASSERT_NE(values, nullptr);
        // All patches hold the same pair, so the average in slot 5 equals the difference of that
        // one pair and can be compared with it directly.
        EXPECT_NEAR(values->GetSlot(5), LcmsDelta(code, a, b), 1e-3) << code;
    }
}

TEST_F(VerifyTest, Ciede2000TestPairsGiveTheirPublishedDifferences)
{
    struct Sharma
    {
        float L1, a1, b1, L2, a2, b2;
        double dE00;
    };
    // Several pairs sit where the formula jumps. With nearly opposite hues, moving b2 from 0.0010
    // to 0.0011 raises the result from 7.1792 to 7.2195, because the mean hue changes sides. The
    // seventh and eighth pairs are the same two colours swapped and must give the same 2.3669.
    const Sharma pairs[] = {
        {50.0000, 2.6772, -79.7751, 50.0000, 0.0000, -82.7485, 2.0425},
        {50.0000, 3.1571, -77.2803, 50.0000, 0.0000, -82.7485, 2.8615},
        {50.0000, 2.8361, -74.0200, 50.0000, 0.0000, -82.7485, 3.4412},
        {50.0000, -1.3802, -84.2814, 50.0000, 0.0000, -82.7485, 1.0000},
        {50.0000, -1.1848, -84.8006, 50.0000, 0.0000, -82.7485, 1.0000},
        {50.0000, -0.9009, -85.5211, 50.0000, 0.0000, -82.7485, 1.0000},
        {50.0000, 0.0000, 0.0000, 50.0000, -1.0000, 2.0000, 2.3669},
        {50.0000, -1.0000, 2.0000, 50.0000, 0.0000, 0.0000, 2.3669},
        {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0009, 7.1792},
        {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0010, 7.1792},
        {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0011, 7.2195},
        {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0012, 7.2195},
        {50.0000, -0.0010, 2.4900, 50.0000, 0.0009, -2.4900, 4.8045},
        {50.0000, -0.0010, 2.4900, 50.0000, 0.0010, -2.4900, 4.8045},
        {50.0000, -0.0010, 2.4900, 50.0000, 0.0011, -2.4900, 4.7461},
        {50.0000, 2.5000, 0.0000, 50.0000, 0.0000, -2.5000, 4.3065},
        {50.0000, 2.5000, 0.0000, 73.0000, 25.0000, -18.0000, 27.1492},
        {50.0000, 2.5000, 0.0000, 61.0000, -5.0000, 29.0000, 22.8977},
        {50.0000, 2.5000, 0.0000, 56.0000, -27.0000, -3.0000, 31.9030},
        {50.0000, 2.5000, 0.0000, 58.0000, 24.0000, 15.0000, 19.4535},
        {50.0000, 2.5000, 0.0000, 50.0000, 3.1736, 0.5854, 1.0000},
        {50.0000, 2.5000, 0.0000, 50.0000, 3.2972, 0.0000, 1.0000},
        {50.0000, 2.5000, 0.0000, 50.0000, 1.8634, 0.5757, 1.0000},
        {50.0000, 2.5000, 0.0000, 50.0000, 3.2592, 0.3350, 1.0000},
        {60.2574, -34.0099, 36.2677, 60.4626, -34.1751, 39.4387, 1.2644},
        {63.0109, -31.0961, -5.8663, 62.8187, -29.7946, -4.0864, 1.2630},
        {61.2901, 3.7196, -5.3901, 61.4292, 2.2480, -4.9620, 1.8731},
        {35.0831, -44.1164, 3.7933, 35.0232, -40.0716, 1.5901, 1.8645},
        {22.7233, 20.0904, -46.6940, 23.0331, 14.9730, -42.5619, 2.0373},
        {36.4612, 47.8580, 18.3852, 36.2715, 50.5065, 21.2231, 1.4146},
        {90.8027, -2.0831, 1.4410, 91.1528, -1.6435, 0.0447, 1.4441},
        {90.9257, -0.5406, -0.9208, 88.6381, -0.8985, -0.7239, 1.5381},
        {6.7747, -0.2908, -2.4247, 5.8714, -0.0985, -2.2286, 0.6377},
        {2.0776, 0.0795, -1.1350, 0.9033, -0.0636, -0.5514, 0.9082},
    };
    const int n = static_cast<int>(std::size(pairs));
    std::vector<float> first, second;
    // There are 34 pairs for 46 patches, so the index wraps: patch 33 holds the last pair and
    // patches 34 to 45 repeat the first twelve.
    for (int i = 0; i < 46; ++i) {
        const Sharma &p = pairs[i % n];
        first.insert(first.end(), {p.L1, p.a1, p.b1});
        second.insert(second.end(), {p.L2, p.a2, p.b2});
    }
    CVerificationEngine engine;
    CVerifyDataSet expected(2), obtained(3);
    expected.SetColorValues(138, first.data());
    obtained.SetColorValues(138, second.data());
    engine.SetDataSet(2, expected);
    engine.SetDataSet(3, obtained);
    CVerifySession::Instance().SetDeltaEMethodCode(4);
    ASSERT_NE(engine.ComputeResults(5), nullptr);
    const tagMeasuredDataRecord r = CVerifySession::Instance().GetTestStatistics(5);
    // The per-patch differences are reached through a pointer, which must be set before the loop
    // indexes it.
    ASSERT_NE(r.deltaE, nullptr);
    // Each patch is checked on its own, since an average could hide errors that cancel out. The
    // expected numbers have four decimals, which is why 1e-4 is the margin.
    for (int i = 0; i < 46; ++i)
        EXPECT_NEAR(r.deltaE[i], pairs[i % n].dE00, 1e-4) << "pair " << (i % n) + 1;
}

// ------------------------------------------------ data files and results

std::string Normalised(std::string text)
{
    // The creation time changes with every run and the profile path with the machine, so both are
    // replaced by the markers the golden files contain.
    text = std::regex_replace(text, std::regex("\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d"), "@CREATED@");
    const std::string profile = kDefaultCmyk;
    // Each search starts again at the beginning, so the loop ends when no copy of the path is left
    // in the text.
    for (size_t at = text.find(profile); at != std::string::npos; at = text.find(profile))
        text.replace(at, profile.size(), "@CMYKPROFILE@");
    return text;
}

TEST_F(VerifyTest, DataFilesMatchTheGoldens)
{
    CVerificationEngine engine;
    UploadRecorder upload;
    engine.SetResultUploader(&upload);
    StoreAllSets(engine);
    // The theoretical tests have not run on this engine, so the thresholds in this file carry no
    // theoretical part. Running test 0 first would change the numbers and no longer match the
    // golden.
    ASSERT_TRUE(engine.RunTest(2));
    const std::string test2 = ReadFile(std::string(CVerificationEngine::DataFilePath(2).utf8_str()));
    EXPECT_EQ(Normalised(test2), ReadFile(VERIFY_TEST_DATA "/datafile_test2.xml"));
    EXPECT_NE(test2.find("<created date=\""), std::string::npos);
    ASSERT_TRUE(engine.RunTest(5));
    const std::string test5 = ReadFile(std::string(CVerificationEngine::DataFilePath(5).utf8_str()));
    EXPECT_EQ(Normalised(test5), ReadFile(VERIFY_TEST_DATA "/datafile_test5.xml"));
}

TEST_F(VerifyTest, ResultsXmlMatchesTheGolden)
{
    CVerificationEngine engine;
    UploadRecorder upload;
    engine.SetResultUploader(&upload);
    CToleranceSet reference, values;
    for (int s = 1; s <= CToleranceSet::kSlots; ++s) {
        // Slot 10 gets a two-digit number and slot 47 the -1 of a measure not computed; the rest
        // rise by 0.37 per slot, so a line that shows the wrong slot differs from the golden.
        values.SetSlot(s, s == 10 ? 12.34f : s == 47 ? -1.0f : s * 0.37f);
        // The references cycle through 0, 0.5, 1.0 and 1.5, with slot 20 as the one that was not
        // computed.
        reference.SetSlot(s, s == 20 ? -1.0f : (s % 4) * 0.5f);
    }
    // The results are built in a fixed order of calls: begin once, append once for each formula,
    // then finish, which writes the file and uploads it.
    engine.BeginResultsXml(2);
    const std::pair<int, bool> methods[] = {{1, false}, {3, true}, {2, false}, {4, true}};
    // The verdict of a formula is passed in and not derived from the values, so true and false can
    // alternate freely here. The name of the formula comes from the session's code, which must be
    // set before each append.
    for (const auto &[code, passed] : methods) {
        CVerifySession::Instance().SetDeltaEMethodCode(code);
        engine.AppendMethodResults(2, reference, values, passed);
    }
    EXPECT_EQ(engine.FinishResultsXml(2), 0);
    const std::string golden = ReadFile(VERIFY_TEST_DATA "/results_test2.xml");
    // Checked first, so an empty golden stops the test before anything is compared with it.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(std::string(engine.GetResultsText().utf8_str()), golden);
    // The file must hold the same bytes as the text in memory, so both are compared with the
    // golden.
    EXPECT_EQ(ReadFile(std::string(engine.GetResultsPath(2).utf8_str())), golden);
    EXPECT_EQ(std::string(engine.GetResultsPath(2).utf8_str()),
              scratch / "home/Documents/Halvo Lumora 4/Kelpin/Measurement Pages/job-1/cmyk.xml");
}

// A results file that cannot be written whole keeps the previous one, is
// named among the unwritten files and is not uploaded: the server must not
// get an earlier run's file in its place.
TEST_F(VerifyTest, AResultsFileThatCannotBeWrittenIsNotUploaded)
{
    CVerificationEngine engine;
    UploadRecorder upload;
    engine.SetResultUploader(&upload);
    const std::string path(engine.GetResultsPath(5).utf8_str());
    // The second argument puts an earlier results file in place. The third makes one attempt to
    // write and returns whether the file was written.
    quillarCheckWriteFaults(
        path, [&] { testsupport::WriteFile(path, "<previous results/>"); },
        [&] {
            engine.BeginResultsXml(5);
            engine.AppendMethodResults(5, CToleranceSet(), CToleranceSet(), true);
            // The recorder collects calls over all attempts, so the count is taken just before
            // finishing and compared with the count afterwards.
            const size_t uploads = upload.calls.size();
            const int rc = engine.FinishResultsXml(5);
            const std::vector<wxString> unwritten = engine.TakeUnwrittenFiles();
            // On success nothing may be listed as unwritten; a result of 0 together with a listed
            // file makes the attempt count as failed.
            if (rc == 0)
                return unwritten.empty();
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(upload.calls.size(), uploads) << "uploaded all the same";
            // The list must hold this one path and nothing else, so a name left over from an
            // earlier failed attempt would show up here.
            EXPECT_EQ(unwritten, std::vector<wxString>{wxString::FromUTF8(path)});
            return false;
        });
    // Without a fault the file is written and uploaded, and nothing is listed.
    engine.BeginResultsXml(5);
    EXPECT_EQ(engine.FinishResultsXml(5), 0);
    EXPECT_EQ(ReadFile(path), std::string(engine.GetResultsText().utf8_str()));
    EXPECT_TRUE(engine.TakeUnwrittenFiles().empty());
}

// The data file of a test likewise: the previous one stays whole and the
// file is named among the unwritten files.
TEST_F(VerifyTest, ADataFileThatCannotBeWrittenIsNamed)
{
    CVerificationEngine engine;
    UploadRecorder upload;
    engine.SetResultUploader(&upload);
    StoreAllSets(engine);
    const std::string path(CVerificationEngine::DataFilePath(0).utf8_str());
    quillarCheckWriteFaults(
        path, [&] { testsupport::WriteFile(path, "<previous data file/>"); },
        [&] {
            // RunTest still returns true when the data file cannot be written, because the test
            // itself was evaluated. The failure can be seen only in the list of unwritten files.
            EXPECT_TRUE(engine.RunTest(0));
            const std::vector<wxString> unwritten = engine.TakeUnwrittenFiles();
            // The attempt counts as written when the path is absent from the list.
            return std::find(unwritten.begin(), unwritten.end(), wxString::FromUTF8(path)) == unwritten.end();
        });
}

TEST_F(VerifyTest, ResultLinesOfTheOtherTestsKeepTheirIndents)
{
    CVerificationEngine engine;
    CToleranceSet reference, values;
    // With 1.0 measured and 0.0 expected everywhere, the lines below differ in name, tolerance and
    // indent alone, and every measure is within its limit.
    for (int s = 1; s <= CToleranceSet::kSlots; ++s) {
        values.SetSlot(s, 1.0f);
        reference.SetSlot(s, 0.0f);
    }
    CVerifySession::Instance().SetDeltaEMethodCode(4);
    struct LineCase
    {
        int test;
        const char *line;
    };
    // The leading blanks are part of the expected text and are not uniform: a tab for the lines of
    // tests 5 and 6, a space and a tab for "Paper white", two spaces and a tab for "Average dH".
    // Tidying them in the engine would break these cases.
    const LineCase cases[] = {
        {5, "\n\t<Result Name=\"Average dE\" HasPassed=\"true\" Expected=\"0.0\" Measured=\"1.0\" Tolerance=\"7.0\"/>\n"},
        {5, "\n\t<Result Name=\"Maximum dE\" HasPassed=\"true\" Expected=\"0.0\" Measured=\"1.0\" Tolerance=\"14.0\"/>\n"},
        {6, "\n\t<Result Name=\"Maximum dE\" HasPassed=\"true\" Expected=\"0.0\" Measured=\"1.0\" Tolerance=\"2.0\"/>\n"},
        {4, "\n\t<Result Name=\"Average, all patches\" HasPassed=\"true\" Expected=\"0.0\" Measured=\"1.0\" Tolerance=\"5.0\"/>\n"},
        {4, "\n  \t<Result Name=\"Average dH\" HasPassed=\"true\" Expected=\"0.0\" Measured=\"1.0\" Tolerance=\"5.0\"/>\n"},
        {4, "\n \t<Result Name=\"Paper white\" HasPassed=\"true\" Expected=\"0.0\" Measured=\"1.0\" Tolerance=\"5.0\"/>\n"},
        {3, "\n  \t<Result Name=\"Black\" HasPassed=\"true\" Expected=\"0.0\" Measured=\"1.0\" Tolerance=\"5.0\"/>\n"},
        {3, "\n <dEMethod Name=\"dE 2000\" HasPassed=\"true\">\n <Category Name=\"dE\">\n"},
    };
    for (const LineCase &c : cases) {
        engine.BeginResultsXml(c.test);
        engine.AppendMethodResults(c.test, reference, values, true);
        EXPECT_NE(engine.GetResultsText().Find(wxString::FromUTF8(c.line)), wxNOT_FOUND)
            << "test " << c.test << ": " << c.line;
    }
    engine.BeginResultsXml(3);
    // The header of an RGB test names sRGB as its input profile, and its test name is "RGB
    // matches", not the catalogue's "RGB".
    EXPECT_NE(engine.GetResultsText().Find("InputProfile=\"sRGB IEC61966-2.1\""), wxNOT_FOUND);
    EXPECT_NE(engine.GetResultsText().Find("<Test Name=\"RGB matches\""), wxNOT_FOUND);
}

TEST_F(VerifyTest, MarkupInNamesGivesWellFormedResults)
{
    // The name starts with a byte order mark, U+FEFF, which must be gone when the attribute is
    // read back below, while the markup characters must survive.
    CVerifySession::Instance().SetOutputProfile(wxString(wxUniChar(0xFEFF)) + "A&B<C");
    CVerifySession::Instance().SetServerName("\"Server\" <1>");
    CVerificationEngine engine;
    engine.BeginResultsXml(4);
    engine.AppendMethodResults(4, CToleranceSet(), CToleranceSet(), true);
    engine.FinishResultsXml(4);
    // Parsing the text again shows that the escaping is right: an unescaped & or < would make the
    // load fail, and escaping twice would show in the attributes.
    wxStringInputStream in(engine.GetResultsText());
    wxXmlDocument doc;
    ASSERT_TRUE(doc.Load(in));
    EXPECT_EQ(doc.GetRoot()->GetAttribute("OutputProfile"), "A&B<C");
    EXPECT_EQ(doc.GetRoot()->GetAttribute("ServerName"), "\"Server\" <1>");
}

TEST_F(VerifyTest, UploadGetsTheRunAndTheRetentionPeriod)
{
    CVerifySession::Instance().SetTestDate("2014-03-05T14:07:09");
    const wxString timestamp = CVerifySession::Instance().GetTestTimestamp();
    ASSERT_FALSE(timestamp.empty());
    {
        CVerificationEngine engine;
        // Without an uploader the call must report a failure instead of quietly returning 0, so a
        // run that was not uploaded cannot be taken for an uploaded one.
        EXPECT_NE(engine.UploadResults(5), 0) << "no uploader: failed";
        UploadRecorder upload;
        engine.SetResultUploader(&upload);
        StoreAllSets(engine);
        ASSERT_TRUE(engine.RunTest(5));
        // The run evaluates the formulas one after another but finishes the results once, so a
        // single upload is expected.
        ASSERT_EQ(upload.calls.size(), 1u);
        EXPECT_EQ(upload.calls[0].test, 5);
        // The run folder is the session's timestamp, which is why the test date is set before
        // anything runs.
        EXPECT_EQ(upload.calls[0].runFolder, timestamp);
        EXPECT_EQ(upload.calls[0].localFolder, wxString(scratch / "home/Documents/Halvo Lumora 4/Kelpin/Measurement Pages/job-1/"));
        // 30 days applies while no retention period has been stored; the second half of the test
        // stores one.
        EXPECT_EQ(upload.calls[0].retentionDays, 30);
        EXPECT_TRUE(FileExists(scratch / "home/Documents/Halvo Lumora 4/Kelpin/Measurement Pages/job-1/printer.xml"));
        // The upload's answer is the result of finishing.
        upload.answer = -7;
        engine.BeginResultsXml(5);
        EXPECT_EQ(engine.FinishResultsXml(5), -7);
    }
    commonui::CProfileConfig config(commonui::CPreferences::kApplicationName);
    // The setting is stored before the next engine is built, so the check holds whether the engine
    // reads it at construction or at upload.
    config.WriteLong("/Preferences/Kelpin/RetainHalvoFoldersInDays", 12);
    CVerificationEngine engine;
    UploadRecorder upload;
    engine.SetResultUploader(&upload);
    StoreAllSets(engine);
    ASSERT_TRUE(engine.RunTest(6));
    ASSERT_EQ(upload.calls.size(), 1u);
    EXPECT_EQ(upload.calls[0].retentionDays, 12);
    EXPECT_EQ(upload.calls[0].test, 6);
    // The theoretical tests write their data file and values only.
    ASSERT_TRUE(engine.RunTest(0));
    // Still the one upload of test 6.
    EXPECT_EQ(upload.calls.size(), 1u);
    EXPECT_TRUE(FileExists(std::string(CVerificationEngine::DataFilePath(0).utf8_str())));
    EXPECT_GT(engine.GetTestResult(0)->GetSlot(10), 0.0f);
}

} // namespace

namespace {

using namespace kelpin;
using namespace verifytest;

// Returns the Expected attribute of a Result element with the given name. The two fallback words
// cannot equal a formatted number, so a comparison fails and shows whether the text was unreadable
// or the element absent.
wxString ExpectedOf(const wxString &xml, const wxString &resultName)
{
    wxStringInputStream in(xml);
    wxXmlDocument doc;
    if (!doc.Load(in))
        return "unparsable";
    std::vector<wxXmlNode *> todo = {doc.GetRoot()};
    while (!todo.empty()) {
        // The last entry is taken first, so the tree is walked from its end. If several formulas
        // list the same result name, the one found belongs to the last formula in the document.
        wxXmlNode *n = todo.back();
        todo.pop_back();
        if (n->GetName() == "Result" && n->GetAttribute("Name") == resultName)
            return n->GetAttribute("Expected");
        for (wxXmlNode *c = n->GetChildren(); c; c = c->GetNext())
            todo.push_back(c);
    }
    return "missing";
}

TEST_F(VerifyTest, MeasuredTestsCompareWithTheirTheoreticalTest)
{
    CVerificationEngine engine;
    UploadRecorder upload;
    engine.SetResultUploader(&upload);
    StoreAllSets(engine);
    // Before the theoretical tests every expected value is 0.
    ASSERT_TRUE(engine.RunTest(2));
    EXPECT_EQ(ExpectedOf(engine.GetResultsText(), "Average, all patches"), "0.0");
    ASSERT_TRUE(engine.RunTest(0));
    ASSERT_TRUE(engine.RunTest(1));
    // The same measure, the average over all patches, sits in slot 10 for CMYK and slot 62 for
    // RGB.
    const float cmykAverage = engine.GetTestResult(0)->GetSlot(10);
    const float rgbAverage = engine.GetTestResult(1)->GetSlot(62);
    // Anything above 0.05 prints as at least 0.1, so the texts checked below differ from the "0.0"
    // seen before the theoretical tests ran.
    ASSERT_GT(cmykAverage, 0.05f);
    ASSERT_GT(rgbAverage, 0.05f);
    // The two averages must also differ once rounded to one decimal, or a test compared with the
    // wrong theoretical result would go unnoticed.
    ASSERT_NE(wxString::Format("%2.1f", cmykAverage), wxString::Format("%2.1f", rgbAverage));
    ASSERT_TRUE(engine.RunTest(2));
    EXPECT_EQ(ExpectedOf(engine.GetResultsText(), "Average, all patches"), wxString::Format("%2.1f", cmykAverage));
    const std::string data2 = ReadFile(std::string(CVerificationEngine::DataFilePath(2).utf8_str()));
    // The threshold in the data file is the default tolerance of 5.0 plus the theoretical average;
    // with an average of 1.2 it would read 6.2.
    EXPECT_NE(data2.find("name=\"DEaverage\" value=\"" + std::string(wxString::Format("%2.1f", cmykAverage + 5.0f).utf8_str()) + "\""),
              std::string::npos);
    ASSERT_TRUE(engine.RunTest(3));
    EXPECT_EQ(ExpectedOf(engine.GetResultsText(), "Average, all patches"), wxString::Format("%2.1f", rgbAverage));
    const std::string data3 = ReadFile(std::string(CVerificationEngine::DataFilePath(3).utf8_str()));
    EXPECT_NE(data3.find("name=\"DHgray\""), std::string::npos);
    EXPECT_NE(data3.find("<field_info pos=\"40\" name=\"RGB_B\"/>"), std::string::npos);
    // Test 4's solids come from the CMYK theoretical test as well.
    ASSERT_TRUE(engine.RunTest(4));
    EXPECT_EQ(ExpectedOf(engine.GetResultsText(), "Cyan"), wxString::Format("%2.1f", engine.GetTestResult(0)->GetSlot(24)));
    // Two runs of test 2 and one each of tests 3 and 4 make four uploads; the theoretical tests 0
    // and 1 add none.
    EXPECT_EQ(upload.calls.size(), 4u);
}

} // namespace
