/*
 * Runs the verification tests: it compares 46 obtained patch colours with expected ones, judges
 * the differences against tolerances and writes a CGATS data file plus an XML report for upload.
 * RunTest drives it: ComputeColours checks the input, SetTestKeywords and FillTable build the data
 * file, then ComputeResults and IsTestPassed run for each colour-difference formula while the
 * report grows in m_resultsText. Results of tests 0 and 1 stay in m_results as the reference for
 * later tests, so they belong before those. The session singleton carries the formula code and the
 * profiles between the steps.
 */
#include "kelpin/src/Model/Verification/verificationengine.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <loki/Singleton.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include "common-ui/preferences.h"
#include "engine/brain/brain.h"
#include "common-ui/profileconfig.h"
#include "kelpin/src/Model/Verification/colorsamples.h"
#include "kelpin/src/Model/Verification/numberformat.h"
#include "kelpin/src/Model/Verification/testcatalogue.h"
#include "kelpin/src/Model/verifysession.h"
#include "kelpin/src/Util/cgatsreference.h"
#include "kelpin/src/Util/codetables.h"
#include "kelpin/src/Util/userdatafolder.h"

namespace kelpin {

namespace {

// Loki creates the engine with new at the first Instance call and destroys it at program exit.
typedef Loki::SingletonHolder<CVerificationEngine, Loki::CreateUsingNew, Loki::DefaultLifetime>
    EngineHolder;

// Indexed by name key: 0 to 6 equal the test numbers, while 4 and 7 also head the second table of
// tests 5 and 6. These keys are not the data set ids passed to SetDataSet, where test 0 reads set
// 9.
const char *const kDataSetNames[8] = {
    "CMYK Expected matches", "RGB Expected matches", "CMYK Matches", "RGB matches",
    "Output", "Halvo Printer", "Halvo Printer(rotated)", "Halvo Printer(rotated2)",
};

// Parallel to the test numbers for 0 to 6. The eighth base is used by the clean-up in the
// constructor and not by DataFilePath.
const char *const kDataFileBases[8] = {
    "cmykexpectedmatches", "rgbexpectedmatches", "cmykmatches", "rgbmatches",
    "output", "printer", "measurementdevice", "measurementdevice2",
};

const char *const kSection = "1001";

const int kDefaultRetentionDays = 30;

// The retention period of the results upload from the stored value of
// "RetainHalvoFoldersInDays" in the configuration's current group: 30 days
// when it is missing; a negative value or one that is not a whole number is
// taken as 30 days and written to the log; a value beyond what an int holds
// is the longest period an int holds (never wrapped).
int RetentionDays(const commonui::CProfileConfig &config)
{
    const wxString key = wxT("RetainHalvoFoldersInDays");
    if (!config.HasEntry(key))
        return kDefaultRetentionDays;
    const wxString stored = config.ReadString(key, wxString());
    const std::string text(stored.utf8_str());
    const char *const blanks = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(blanks);
    // Outer blanks are dropped; a text made up of blanks gives no digits and so ends at the
    // warning below.
    std::string digits = first == std::string::npos
                             ? std::string()
                             : text.substr(first, text.find_last_not_of(blanks) - first + 1);
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.erase(0, 1);
    }
    const bool number = !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
    // A minus sign is accepted when nothing but zeros follows, so "-0" gives 0 days, while "-5"
    // and "7 days" fall through to the warning.
    if (number && (!negative || digits.find_first_not_of('0') == std::string::npos)) {
        long long days = 0;
        const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), days);
        // from_chars leaves days at 0 when the number does not fit a long long, so the error code
        // has to be looked at as well as the value. 2147483648 does fit but exceeds an int and
        // gives 2147483647.
        if (parsed.ec == std::errc::result_out_of_range || days > std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();
        return static_cast<int>(days);
    }
    std::fprintf(stderr,
                 "Kelpin: \"RetainHalvoFoldersInDays\" holds \"%s\", not a number of days of 0 or more; "
                 "the results upload uses a retention period of %d days.\n",
                 text.c_str(), kDefaultRetentionDays);
    return kDefaultRetentionDays;
}

// A statistic index of GetWholeSummary and the value slot that receives it.
struct SlotOf
{
    int statistic;
    int slot;
};

// Slot numbers connect three tables: statistic 5 goes to slot 10 here, kChecks2 judges slot 10
// with preference 2004, and kLines2 prints it. A slot that is checked but missing here would be
// judged on its initial value.
const SlotOf kCmykLayout[] = {
    {0, 24}, {1, 26}, {2, 28}, {3, 30}, {4, 22}, {5, 10}, {6, 12}, {12, 40}, {23, 33},
    {24, 35}, {25, 37}, {28, 49}, {29, 47}, {30, 55}, {31, 57}, {32, 51}, {33, 53}, {34, 20},
};
const SlotOf kOutputLayout[] = {
    {0, 24}, {1, 26}, {2, 28}, {3, 30}, {4, 22}, {5, 10}, {6, 12}, {14, 42}, {23, 33}, {24, 35}, {25, 37},
};
const SlotOf kRgbLayout[] = {
    {0, 75}, {1, 77}, {2, 79}, {3, 82}, {4, 66}, {5, 62}, {6, 64}, {14, 84}, {23, 68}, {24, 70}, {25, 72},
};
const SlotOf kPrinterLayout[] = {{5, 5}, {6, 7}};
const SlotOf kDeviceLayout[] = {{5, 1}, {6, 3}};

// A check: value slot and tolerance preference.
struct Check
{
    int slot;
    int preference;
};

// Each list holds the same slot and preference pairs as the kLines list of its test, so the
// overall verdict agrees with the single result lines. Change the two together.
const Check kChecks2[] = {{10, 2004}, {12, 2005}, {20, 2006}, {22, 2007}, {24, 2008}, {26, 2008},
                          {28, 2008}, {30, 2008}, {33, 2009}, {35, 2009}, {37, 2009}, {40, 2010},
                          {47, 2011}, {49, 2012}, {51, 2013}, {53, 2014}, {55, 2015}, {57, 2016}};
const Check kChecks3[] = {{62, 2018}, {64, 2019}, {66, 2020}, {68, 2021}, {70, 2021}, {72, 2021},
                          {75, 2022}, {77, 2022}, {79, 2022}, {82, 2023}, {84, 2024}};
const Check kChecks4[] = {{10, 2004}, {12, 2005}, {22, 2007}, {24, 2008}, {26, 2008}, {28, 2008},
                          {30, 2008}, {33, 2009}, {35, 2009}, {37, 2009}, {42, 2024}};
const Check kChecks5[] = {{5, 2002}, {7, 2003}};
const Check kChecks6[] = {{1, 2000}, {3, 2001}};

template <size_t N> std::vector<Check> Checks(const Check (&c)[N]) { return std::vector<Check>(c, c + N); }

std::vector<Check> ChecksOf(int test)
{
    switch (test) {
    case 2: return Checks(kChecks2);
    case 3: return Checks(kChecks3);
    case 4: return Checks(kChecks4);
    case 5: return Checks(kChecks5);
    case 6: return Checks(kChecks6);
    default: return {};
    }
}

float Pref(int id)
{
    return commonui::CPreferences::Instance().GetTolerance(id);
}

// A statistic used as an expected value: below 0 (not computed) it counts
// as 0.
float Expected(float value)
{
    // NaN needs its own test because it compares false with 0 and would otherwise spread into the
    // limit.
    return value < 0.0f || std::isnan(value) ? 0.0f : value;
}

// One check: the measure within the tolerance plus the expected value; a
// measure below 0 (not computed) or not a number fails.
bool Holds(float measured, float tolerance, float expected)
{
    if (std::isnan(measured) || measured < 0.0f)
        return false;
    // With tolerance 3.0 and expected 1.5 the limit is 4.5, and a measure of exactly 4.5 passes.
    // An expected -1 leaves the limit at 3.0.
    const float limit = tolerance + Expected(expected);
    return measured <= limit;
}

int ReferenceTestOf(int test)
{
    // Test 3 is judged against the theoretical RGB test 1, the others against test 0. Test 1 also
    // yields 0 here, but PrepareStatistics and SetTestKeywords add no expected values for tests 0
    // and 1.
    return test == 3 ? 1 : 0;
}

// Ids of the obtained set and of the set giving the expected colours (-1:
// through a profile).
int ObtainedSetOf(int test)
{
    // Tests 0 and 1 read sets 9 and 10; from test 2 on the set id is the test number minus 2.
    static const int ids[7] = {9, 10, 0, 1, 2, 3, 4};
    return test >= 0 && test <= 6 ? ids[test] : -1;
}

int ExpectedSetOf(int test)
{
    // Tests 5 and 6 compare two measurements: set 3 with set 2, and set 4 with set 2 or, in a
    // second device run, with set 5.
    if (test == 5)
        return 2;
    if (test == 6)
        return CVerifySession::Instance().IsSecondDeviceRun() ? 5 : 2;
    return -1;
}

wxString ProfileOfTest(int test)
{
    CVerifySession &session = CVerifySession::Instance();
    switch (test) {
    // Tests 0 and 2 share the CMYK simulation profile and tests 1 and 3 the RGB one, so a
    // theoretical test and its measured counterpart take their expected colours from the same
    // source. Tests 5 and 6 need no profile.
    case 0: case 2: return session.GetCmykSimProfileFile();
    case 1: case 3: return session.GetRgbSimProfileFile();
    case 4: return session.GetOutputProfileFile();
    default: return wxString();
    }
}

std::string LocaleName()
{
    wxLocale *locale = wxGetLocale();
    return locale ? std::string(locale->GetCanonicalName().utf8_str()) : std::string();
}


std::string F21(float value)
{
    // Rounds for display, whereas Holds compares unrounded values: a measure of 3.04 fails a limit
    // of 3.0 although both print as 3.0.
    return FormatNumberC("%2.1f", value);
}

} // namespace

CVerificationEngine &CVerificationEngine::Instance()
{
    return EngineHolder::Instance();
}

CVerificationEngine::CVerificationEngine()
{
    // Each key gets a result object up front, because later code reads m_results of test 0 or 1
    // through the pointer without a check, even when neither test has run.
    for (int key = 0; key <= 7; ++key) {
        m_results[key] = std::make_unique<CTestResult>();
        m_names[key] = wxGetTranslation(kDataSetNames[key]);
    }
    // Removes data files of an earlier run, so that an old file cannot pass for a result of this
    // one. Creating the engine thus has an effect on disk.
    const wxString folder = CMeasurementFolders::Instance().GetMeasurementsDir();
    for (const char *base : kDataFileBases)
        for (const char *ext : {".xml", ".it8"}) {
            const wxString path = wxFileName(folder, wxString(base) + ext).GetFullPath();
            if (wxFileName::FileExists(path))
                wxRemoveFile(path);
        }
}

CVerificationEngine::~CVerificationEngine() = default;

CVerificationEngine::StatisticsArrays::~StatisticsArrays()
{
    // free matches memory from malloc, which the colour math must therefore use for the arrays
    // that PrepareStatistics stores here. A null pointer is accepted.
    std::free(derivedCmyk);
    std::free(derivedRgb);
}

void CVerificationEngine::SetDataSet(int id, const CVerifyDataSet &set)
{
    // Keeps a copy and destroys the set stored under that id before, so a pointer from an earlier
    // GetDataSet call for the id becomes invalid.
    m_dataSets[id] = std::make_unique<CVerifyDataSet>(set);
}

void CVerificationEngine::ClearPrinterTestData()
{
    // Without sets 9 and 10, ComputeColours refuses tests 0 and 1 until new ones arrive. Their
    // results are replaced by fresh objects rather than erased, since later tests still
    // dereference them as the reference.
    for (const int id : {9, 10})
        m_dataSets.erase(id);
    for (const int test : {0, 1})
        m_results[test] = std::make_unique<CTestResult>();
}

const CVerifyDataSet *CVerificationEngine::GetDataSet(int id) const
{
    const auto found = m_dataSets.find(id);
    return found == m_dataSets.end() ? nullptr : found->second.get();
}

wxString CVerificationEngine::GetDataSetName(int key) const
{
    const auto found = m_names.find(key);
    return found == m_names.end() ? wxString() : found->second;
}

const CToleranceSet *CVerificationEngine::GetTestResult(int test) const
{
    const auto found = m_results.find(test);
    return found == m_results.end() ? nullptr : &found->second->GetValues();
}

wxString CVerificationEngine::DataFilePath(int test)
{
    if (test < 0 || test > 6)
        return wxString();
    return wxFileName(CMeasurementFolders::Instance().GetMeasurementsDir(),
                      wxString(kDataFileBases[test]) + ".xml")
        .GetFullPath();
}

// True means that the test was carried out, not that it was passed; the verdict of tests 2 to 6
// goes to the catalogue. False means a bad test number or colours that could not be computed, and
// then no file has been written.
bool CVerificationEngine::RunTest(int test)
{
    if (test < 0 || test > 6)
        return false;
    CVerifySession &session = CVerifySession::Instance();

    // A test whose colours cannot be computed is not judged at all.
    {
        // A trial run whose arrays are dropped at the end of the block. It comes before the first
        // change to m_document, so a test without its data leaves the document and the files as
        // they were; ComputeResults computes the colours again.
        StatisticsArrays arrays;
        if (!ComputeColours(test, arrays)) {
            CTestCatalogue::Instance().SetTestState(test, TEST_STATE_NOT_EVALUATED);
            return false;
        }
    }

    // Starts from an empty section, otherwise table 2002 of test 5 or 6 would survive into the
    // file of a test with one table. Keywords and tables must follow this call, as the setters
    // ignore a section that was not added.
    m_document.AddDataSection(kSection);
    SetTestKeywords(test, kSection);

    // These are the ids of ObtainedSetOf, and the second id below follows ExpectedSetOf; a change
    // there has to be made here too.
    static const int kReference[7] = {9, 10, 0, 1, 2, 3, 4};
    const int referenceId = kReference[test];
    int secondId = -1;
    if (test == 5)
        secondId = 2;
    else if (test == 6)
        secondId = session.IsSecondDeviceRun() ? 5 : 2;
    const CVerifyDataSet *reference = GetDataSet(referenceId);
    const CVerifyDataSet *second = secondId >= 0 ? GetDataSet(secondId) : nullptr;
    const int secondNameKey = test == 5 ? 4 : 7;

    if (reference) {
        m_document.AddTable(kSection, "2001");
        m_document.SetTableDescriptor(kSection, "2001", GetDataSetName(test));
        m_document.SetTableName(kSection, "2001", referenceId == 3 ? "M1" : "M2");
        m_document.SetNumberOfSets(kSection, "2001");
        FillTable(*reference, m_document, kSection, "2001");
    }
    if (second) {
        m_document.AddTable(kSection, "2002");
        m_document.SetTableDescriptor(kSection, "2002", GetDataSetName(secondNameKey));
        m_document.SetTableName(kSection, "2002", "M2");
        m_document.SetNumberOfSets(kSection, "2002");
        FillTable(*second, m_document, kSection, "2002");
    }
    // A failed write is noted for TakeUnwrittenFiles and the test goes on, as the verdict does not
    // depend on this file.
    const wxString dataFile = DataFilePath(test);
    if (!m_document.WriteXml(dataFile))
        m_unwritten.push_back(dataFile);

    commonui::CPreferences &preferences = commonui::CPreferences::Instance();
    const wxArrayString methods = commonui::CPreferences::GetDeltaEMethods();
    const wxString preferred = preferences.GetDeltaEMethod();
    // The preferred formula is moved to the end: with methods A, B and C and B preferred, the
    // order is A, C, B. Each round overwrites m_results, the session's statistics and the
    // catalogue state, so those of the preferred formula are what remains.
    std::vector<wxString> order;
    for (const wxString &method : methods)
        if (method != preferred)
            order.push_back(method);
    if (!preferred.empty())
        order.push_back(preferred);

    bool begun = false;
    for (const wxString &method : order) {
        // Must precede ComputeResults, which copies the code into the record for the colour math;
        // AppendMethodResults also reads it back for the method's name.
        session.SetDeltaEMethodCode(DeltaEMethodCode(method));
        std::unique_ptr<CToleranceSet> values = ComputeResults(test);
        if (!values)
            break; // cannot happen after the check above: the colours do not depend on the formula
        m_results[test] = std::make_unique<CTestResult>(std::move(values));
        // Tests 0 and 1 supply expected values and have no checks, so they get neither a verdict
        // nor a report.
        if (test < 2)
            continue;
        if (!begun) {
            BeginResultsXml(test);
            begun = true;
        }
        const CToleranceSet &referenceValues = m_results[ReferenceTestOf(test)]->GetValues();
        const CToleranceSet &newValues = m_results[test]->GetValues();
        const bool passed = IsTestPassed(test, newValues, referenceValues);
        CTestCatalogue::Instance().SetTestState(test, passed ? TEST_STATE_PASSED : TEST_STATE_FAILED);
        AppendMethodResults(test, referenceValues, newValues, passed);
    }
    // Closes, stores and uploads the report once, after the last formula. The return value is
    // dropped, so a failed upload does not change the outcome of the test; a file that could not
    // be written is still listed in m_unwritten.
    if (begun)
        FinishResultsXml(test);
    return true;
}

void CVerificationEngine::SetTestKeywords(int test, const wxString &section)
{
    static const char *const kDescriptors[7] = {
        "Verifier Expected CMYK matches Test", "Verifier Expected RGB matches Test",
        "Verifier CMYK matches Test", "Verifier RGB matches Test", "Verifier Output Profile Test",
        "Verifier Printer Test", "Verifier Measurement device Test",
    };
    if (test < 0 || test > 6)
        return;
    CVerifySession &session = CVerifySession::Instance();
    m_document.SetFileDescriptor(kDescriptors[test]);
    if (test <= 4)
        m_document.AddComputationParameter(section, "ReferenceProfile", ProfileOfTest(test));
    m_document.SetCreated(wxDateTime::Now());

    const wxString instrument = session.GetInstrument();
    const bool ours = instrument == wxGetTranslation("KVT TR-110") || instrument == wxGetTranslation("KVT TR-220");
    std::map<wxString, wxString> options = session.GetInstrumentOptions();
    const wxString illumination = options["ILLUMINATION_CONDITION"];
    m_document.SetInstrumentation(section, ours ? wxString("KVT") : wxString(), instrument,
                                  session.GetDeviceId());
    m_document.SetMeasurementSource(section, "D50");
    m_document.SetFilter(section, illumination == "2" ? "uv" : "non uv");
    for (const auto &option : options)
        m_document.AddWeightingFunction(section, option.first, option.second);
    m_document.AddWeightingFunction(section, "illuminant", "D50");
    m_document.AddWeightingFunction(section, "observer", "2 degree");

    m_document.AddComputationParameter(section, "DeltaEFormat",
                                       commonui::CPreferences::Instance().GetDeltaEMethod());
    // SetTestKeywords runs before ComputeResults, so these are results of an earlier run of the
    // reference test. The theoretical tests leave them out of their limits below.
    const CToleranceSet &e = m_results[ReferenceTestOf(test)]->GetValues();
    auto E = [&](int slot) { return Expected(e.GetSlot(slot)); };
    auto put = [&](const char *name, const std::string &value) {
        m_document.AddComputationParameter(section, name, wxString::FromUTF8(value));
    };
    const bool rgb = test == 1 || test == 3;
    const bool theoretical = test <= 1;
    const bool repeatability = test >= 5;
    // Measures of the reference record: CMYK or RGB layout.
    struct Row
    {
        const char *name;
        int cmykSlot, rgbSlot;
        int cmykPref, rgbPref;
    };
    // Each row pairs the CMYK and RGB slots and preferences of one colour. DEred reads slot 68 and
    // preference 2021 for test 3, but slot 33 and preference 2009 for test 2.
    static const Row kRows[] = {
        {"DEred", 33, 68, 2009, 2021},     {"DEgreen", 35, 70, 2009, 2021},
        {"DEblue", 37, 72, 2009, 2021},    {"DEcyan", 24, 75, 2008, 2022},
        {"DEmagenta", 26, 77, 2008, 2022}, {"DEyellow", 28, 79, 2008, 2022},
        {"DEblack", 30, 82, 2008, 2023},   {"DEwhite", 22, 66, 2007, 2020},
    };
    for (const Row &row : kRows) {
        // Preference 2009 doubles as the mark of red, green and blue, for which tests 5 and 6
        // write -1. Giving these rows another preference would therefore also switch off this
        // branch.
        const bool secondary = row.cmykPref == 2009;
        if (repeatability && secondary) {
            put(row.name, "-1");
            continue;
        }
        const float t = Pref(rgb ? row.rgbPref : row.cmykPref);
        // Theoretical tests state the bare tolerance, later ones add the expected value as Holds
        // does: with expected 1.2 and tolerance 3.0, DEcyan is 3.0 in test 0 and 4.2 in test 2.
        const float value = theoretical ? t : E(rgb ? row.rgbSlot : row.cmykSlot) + t;
        put(row.name, F21(value));
    }
    if (test == 1)
        put("DHgray", F21(Pref(2024)));
    else if (test == 3)
        put("DHgray", F21(E(84) + Pref(2024)));
    put("DEcmyk", "-1");
    put("DHcmyk", "-1");
    put("DTcmyk", "-1");
    m_document.AddComputationParameter(section, "JobID", session.GetWorkJobId());
    m_document.AddComputationParameter(section, "DeviceID", session.GetDeviceId());
    put("ControlstripName", "Ugra Fogra-MediaWedge V2.2a");
    put("Rows", std::to_string(static_cast<long>(session.GetChartRows())));
    put("Columns", std::to_string(static_cast<long>(session.GetChartColumns())));
    put("comparison_method", repeatability ? "1" : "2");
    float average, peak;
    // Average and peak use the slots that the layouts fill from statistics 5 and 6, for instance
    // 62 and 64 in the RGB tests. Tests 2 and 4 share the default branch.
    switch (test) {
    case 0: average = Pref(2004); peak = Pref(2005); break;
    case 1: average = Pref(2018); peak = Pref(2019); break;
    case 3: average = E(62) + Pref(2018); peak = E(64) + Pref(2019); break;
    case 5: average = E(5) + Pref(2002); peak = E(7) + Pref(2003); break;
    case 6: average = E(1) + Pref(2000); peak = E(3) + Pref(2001); break;
    default: average = E(10) + Pref(2004); peak = E(12) + Pref(2005); break;
    }
    put("DEaverage", F21(average));
    put("DEpeak", F21(peak));
}

void CVerificationEngine::FillTable(const CVerifyDataSet &set, CCgats17Document &document,
                                    const wxString &section, const wxString &table)
{
    const int id = set.GetId();
    const bool server = id == 9 || id == 10;
    const bool rgb = set.IsRgb();
    int position = 1;
    // Columns are numbered from 1. Fields must be added in the same order as the row loop below
    // pushes its values, since a row carries plain numbers without names.
    document.AddField(section, table, position++, "SAMPLE_ID");
    if (server) {
        for (int i = 1; i <= 3; ++i)
            document.AddField(section, table, position++, wxString::Format("XYZ_%i", i));
    } else {
        // The wavelength follows from the column: position 2 gives 380, position 3 gives 390.
        for (int i = 0; i < CVerifyDataSet::kSpectralValues; ++i, ++position)
            document.AddField(section, table, position, wxString::Format("SPECTRAL_%i", 380 + 10 * (position - 2)));
    }
    if (rgb) {
        for (const char *name : {"RGB_R", "RGB_G", "RGB_B"})
            document.AddField(section, table, position++, name);
    } else {
        for (const char *name : {"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"})
            document.AddField(section, table, position++, name);
    }

    // Starts at zero so that rows can still be written when the conversion fails. For sets 9 and
    // 10 the table carries XYZ instead of spectra, computed from the set's own values through the
    // output profile.
    std::vector<ColorTriplex> xyz(kPatches, ColorTriplex{{0, 0, 0}});
    if (server) {
        std::vector<ColorTriplex> lab;
        if (ComputeExpectedLab(CVerifySession::Instance().GetOutputProfileFile(), kPatches, false, set, lab))
            xyz = LabToXyz(lab);
    }
    std::vector<ColorQuadruple> cmyk;
    std::vector<tagRGBRecord> rgbSamples;
    // The return values are not tested: a failed lookup leaves the vector empty, and the row loop
    // then writes zeros for the device values.
    if (rgb)
        GetRgbSamples(id, rgbSamples);
    else
        GetCmykSamples(id, cmyk);
    const std::vector<float> &spectra = set.GetSpectra();
    // A patch count of 24 gives 24 rows; a count of 0 or less, or above 46, is replaced by 46.
    const int rows = set.GetPatchCount() > 0 && set.GetPatchCount() <= kPatches ? set.GetPatchCount() : kPatches;
    for (int p = 0; p < rows; ++p) {
        std::vector<float> values;
        // The sample number counts from 1, the row index passed to SetRow from 0.
        values.push_back(static_cast<float>(p + 1));
        if (server) {
            for (int c = 0; c < 3; ++c)
                values.push_back(static_cast<float>(xyz[p].v[c]));
        } else {
            for (int s = 0; s < CVerifyDataSet::kSpectralValues; ++s) {
                // Spectra lie end to end, so patch p begins at p times kSpectralValues. Values
                // past the end of a short list are written as 0.
                const size_t k = static_cast<size_t>(p) * CVerifyDataSet::kSpectralValues + s;
                values.push_back(k < spectra.size() ? spectra[k] : 0.0f);
            }
        }
        if (rgb) {
            const tagRGBRecord r = p < static_cast<int>(rgbSamples.size()) ? rgbSamples[p] : tagRGBRecord{0, 0, 0};
            values.push_back(static_cast<float>(r.R));
            values.push_back(static_cast<float>(r.G));
            values.push_back(static_cast<float>(r.B));
        } else {
            for (int c = 0; c < 4; ++c)
                values.push_back(p < static_cast<int>(cmyk.size()) ? static_cast<float>(cmyk[p].v[c]) : 0.0f);
        }
        document.SetRow(section, table, p, values.data(), static_cast<int>(values.size()));
    }
}

// Returns null when the colours cannot be computed, and then leaves the session's statistics
// untouched. Storing the returned values in m_results is left to the caller.
std::unique_ptr<CToleranceSet> CVerificationEngine::ComputeResults(int test)
{
    auto values = std::make_unique<CToleranceSet>();
    tagMeasuredDataRecord record{};
    if (!PrepareStatistics(test, record))
        return nullptr;
    // Has to follow PrepareStatistics directly: that call has replaced the arrays which an earlier
    // record of this test pointed to, and the new record points to the new ones.
    CVerifySession::Instance().SetTestStatistics(test, record);

    std::vector<SlotOf> layout;
    switch (test) {
    case 0: case 2: layout.assign(std::begin(kCmykLayout), std::end(kCmykLayout)); break;
    case 4: layout.assign(std::begin(kOutputLayout), std::end(kOutputLayout)); break;
    case 1: case 3: layout.assign(std::begin(kRgbLayout), std::end(kRgbLayout)); break;
    case 5: layout.assign(std::begin(kPrinterLayout), std::end(kPrinterLayout)); break;
    case 6: layout.assign(std::begin(kDeviceLayout), std::end(kDeviceLayout)); break;
    default: break;
    }
    for (const SlotOf &s : layout) {
        // Negative and NaN statistics are brought to one mark, -1: Holds fails such a measure, and
        // Expected counts it as 0 when it serves as reference.
        double statistic = record.results[s.statistic];
        if (statistic < 0.0 || std::isnan(statistic))
            statistic = -1.0;
        values->SetSlot(s.slot, static_cast<float>(statistic));
    }
    return values;
}

// Fills the arrays for one test, or returns false at the first thing lacking: a set, a profile,
// enough values or a chart lookup. On false the arrays may be partly filled, so callers drop them.
bool CVerificationEngine::ComputeColours(int test, StatisticsArrays &a)
{
    if (test < 0 || test > 6)
        return false;
    const CVerifyDataSet *obtained = GetDataSet(ObtainedSetOf(test));
    if (!obtained)
        return false;
    const int expectedId = ExpectedSetOf(test);
    if (expectedId >= 0) {
        const CVerifyDataSet *expected = GetDataSet(expectedId);
        if (!expected || !GetMeasuredLab(*expected, a.expectedLab))
            return false;
    } else if (!ComputeExpectedLab(ProfileOfTest(test), kPatches, true, *obtained, a.expectedLab)) {
        return false;
    }
    a.expectedXyz = LabToXyz(a.expectedLab);
    // In the theoretical tests nothing is measured: the obtained colours are the set's own device
    // values taken through the output profile, as useSamples is false here. The expected colours
    // above come from the chart patches, as it is true there.
    if (test <= 1) {
        if (!ComputeExpectedLab(CVerifySession::Instance().GetOutputProfileFile(), kPatches, false, *obtained,
                                a.obtainedLab))
            return false;
        a.obtainedXyz = LabToXyz(a.obtainedLab);
    } else if (!GetMeasuredLab(*obtained, a.obtainedLab) || !GetMeasuredXyz(*obtained, a.obtainedXyz)) {
        return false;
    }
    // One of the two device arrays is filled; the other stays empty and becomes a null pointer in
    // PrepareStatistics.
    if (test == 1 || test == 3) {
        if (!GetRgbSamples(obtained->GetId(), a.rgb))
            return false;
    } else if (!GetCmykSamples(obtained->GetId(), a.cmyk)) {
        return false;
    }
    // Given their full size here because the record takes plain pointers into them, which a later
    // resize could invalidate.
    a.deltaE.assign(kPatches, 0.0);
    a.deltaH.assign(kPatches, 0.0);
    a.deltaT.assign(kPatches, 0.0);
    return true;
}

bool CVerificationEngine::PrepareStatistics(int test, tagMeasuredDataRecord &r)
{
    // Kept on the heap, so that the arrays can be handed to m_statistics at the end without moving
    // the vectors the record points into.
    auto arrays = std::make_unique<StatisticsArrays>();
    if (!ComputeColours(test, *arrays))
        return false;
    StatisticsArrays &a = *arrays;
    // Clearing with memset requires the record to stay a plain C structure; a member with a
    // constructor would be damaged by it.
    std::memset(&r, 0, sizeof r);
    r.patchCount = kPatches;
    // The first trio of the record holds the expected colours, the second
    // the obtained ones: differences are formed as (expected, obtained).
    r.measuredSpectra = nullptr;
    r.measuredXYZ = a.expectedXyz.data();
    r.measuredLab = a.expectedLab.data();
    r.referenceSpectra = nullptr;
    r.referenceXYZ = a.obtainedXyz.data();
    r.referenceLab = a.obtainedLab.data();
    r.deviceCMYK = a.cmyk.empty() ? nullptr : a.cmyk.data();
    r.deviceRGB = a.rgb.empty() ? nullptr : a.rgb.data();

    // Statistics that the switch below does not list for the test keep -1 as their tolerance
    // instead of the 0 left by memset.
    for (double &t : r.tolerances)
        t = -1.0;
    // Tests 0 and 1 produce the expected values themselves, so E gives 0 for them and the bare
    // tolerance counts.
    const bool judged = test >= 2;
    const CToleranceSet &ref = m_results[ReferenceTestOf(test)]->GetValues();
    auto E = [&](int slot) { return judged ? static_cast<double>(Expected(ref.GetSlot(slot))) : 0.0; };
    auto T = [](int id) { return static_cast<double>(Pref(id)); };
    switch (test) {
    case 0: case 2: case 4: {
        // The index is a statistic and the argument of E the slot that kCmykLayout assigns to it:
        // statistic 0 belongs to slot 24. With tolerance 3.0 and expected 1.2 the entry becomes
        // 4.2.
        r.tolerances[0] = T(2008) + E(24);
        r.tolerances[1] = T(2008) + E(26);
        r.tolerances[2] = T(2008) + E(28);
        r.tolerances[3] = T(2008) + E(30);
        r.tolerances[4] = T(2007) + E(22);
        r.tolerances[5] = T(2004) + E(10);
        r.tolerances[6] = T(2005) + E(12);
        r.tolerances[23] = T(2009) + E(33);
        r.tolerances[24] = T(2009) + E(35);
        r.tolerances[25] = T(2009) + E(37);
        if (test == 4) {
            r.tolerances[14] = T(2024) + E(84);
        } else {
            r.tolerances[12] = T(2010) + E(40);
            r.tolerances[28] = T(2012) + E(49);
            r.tolerances[29] = T(2011) + E(47);
            r.tolerances[30] = T(2015) + E(55);
            r.tolerances[31] = T(2016) + E(57);
            r.tolerances[32] = T(2013) + E(51);
            r.tolerances[33] = T(2014) + E(53);
            r.tolerances[34] = T(2006) + E(20);
        }
        break;
    }
    case 1: case 3:
        r.tolerances[0] = T(2022) + E(75);
        r.tolerances[1] = T(2022) + E(77);
        r.tolerances[2] = T(2022) + E(79);
        r.tolerances[3] = T(2023) + E(82);
        r.tolerances[4] = T(2020) + E(66);
        r.tolerances[5] = T(2018) + E(62);
        r.tolerances[6] = T(2019) + E(64);
        r.tolerances[14] = T(2024) + E(84);
        r.tolerances[23] = T(2021) + E(68);
        r.tolerances[24] = T(2021) + E(70);
        r.tolerances[25] = T(2021) + E(72);
        break;
    case 5:
        r.tolerances[5] = T(2002) + E(5);
        r.tolerances[6] = T(2003) + E(7);
        break;
    case 6:
        r.tolerances[5] = T(2000) + E(1);
        r.tolerances[6] = T(2001) + E(3);
        break;
    default: break;
    }
    r.deltaEMethod = CVerifySession::Instance().GetDeltaEMethodCode();
    r.whitePoint = 0;
    r.deltaE = a.deltaE.data();
    r.deltaH = a.deltaH.data();
    r.deltaT = a.deltaT.data();
    GetWholeSummary(&r);
    // The colour math allocates the device values it derives; they stay
    // with the arrays, as long as the session's copy of the record may use
    // them.
    if (r.deviceCMYK && r.deviceCMYK != a.cmyk.data())
        a.derivedCmyk = r.deviceCMYK;
    // A pointer that differs from the vector's data was put there by the colour math and has to be
    // freed; an unchanged one belongs to the vector and must not be freed a second time.
    if (r.deviceRGB && r.deviceRGB != a.rgb.data())
        a.derivedRgb = r.deviceRGB;
    // Replaces, and so frees, the arrays of the previous run of this test. The pointers in r stay
    // valid, as moving the unique_ptr does not move what it owns.
    m_statistics[test] = std::move(arrays);
    return true;
}

bool CVerificationEngine::ComputeExpectedLab(const wxString &profile, int count, bool useSamples,
                                             const CVerifyDataSet &set, std::vector<ColorTriplex> &out)
{
    if (profile.empty())
        return false;
    std::vector<float> device;
    // useSamples decides the source: true passes null on, which makes LabSamplesThroughProfile
    // read the chart patches; false passes the set's first 184 values, four per patch, which are
    // divided by 255 there.
    if (!useSamples) {
        const std::vector<float> &values = set.GetValues();
        if (values.size() < static_cast<size_t>(kPatches) * 4)
            return false;
        device.assign(values.begin(), values.begin() + kPatches * 4);
    }
    ChartLayout layout = MakeSampleChartLayout(SamplePatchSetOfDataSet(set.GetId()), LocaleName());
    float lab[kPatches * 3];
    if (LabSamplesThroughProfile(useSamples ? nullptr : device.data(), profile, &layout, lab,
                                 SampleFirstPatchOfDataSet(set.GetId())) != 1)
        return false;
    // A count above 46 gives extra entries of zeros, a smaller one cuts the list, and a count of 0
    // or less gives an empty list.
    const int n = count < kPatches ? count : kPatches;
    out.assign(count > 0 ? count : 0, ColorTriplex{{0, 0, 0}});
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            out[i].v[c] = lab[3 * i + c];
    return true;
}

bool CVerificationEngine::GetCmykSamples(int dataSetId, std::vector<ColorQuadruple> &out)
{
    ChartLayout layout = MakeSampleChartLayout(SamplePatchSetOfDataSet(dataSetId), LocaleName());
    float *samples = nullptr;
    if (CmykSamplesFromChart(0, &layout, &samples, false) != 1)
        return false;
    out.assign(kPatches, ColorQuadruple{{0, 0, 0, 0}});
    // Brings the fractions to a scale of 255 and keeps the decimals: 50 percent is read as 0.5 and
    // becomes 127.5.
    for (int i = 0; i < kPatches; ++i)
        for (int c = 0; c < 4; ++c)
            out[i].v[c] = static_cast<double>(samples[4 * i + c] * 255.0f);
    delete[] samples;
    return true;
}

bool CVerificationEngine::GetRgbSamples(int dataSetId, std::vector<tagRGBRecord> &out)
{
    ChartLayout layout = MakeSampleChartLayout(SamplePatchSetOfDataSet(dataSetId), LocaleName());
    float *samples = nullptr;
    if (RgbSamplesFromChart(kRgbFirstPatch, &layout, &samples) != 1)
        return false;
    out.assign(kPatches, tagRGBRecord{0, 0, 0});
    for (int i = 0; i < kPatches; ++i) {
        // The cast cuts off the decimals: 50 percent gives 127.5 and is stored as 127, unlike the
        // CMYK values, which keep the half.
        out[i].R = static_cast<int>(samples[3 * i] * 255.0f);
        out[i].G = static_cast<int>(samples[3 * i + 1] * 255.0f);
        out[i].B = static_cast<int>(samples[3 * i + 2] * 255.0f);
    }
    delete[] samples;
    return true;
}

std::vector<ColorTriplex> CVerificationEngine::LabToXyz(const std::vector<ColorTriplex> &lab)
{
    std::vector<ColorTriplex> xyz(lab.size());
    for (size_t i = 0; i < lab.size(); ++i)
        GetXYZfromLAB(lab[i].v[0], lab[i].v[1], lab[i].v[2], &xyz[i].v[0], &xyz[i].v[1], &xyz[i].v[2], 0);
    return xyz;
}

bool CVerificationEngine::GetMeasuredLab(const CVerifyDataSet &set, std::vector<ColorTriplex> &out)
{
    const std::vector<float> &values = set.GetColorValues();
    // At least 138 values are needed, three for each of the 46 patches; a partly measured set is
    // refused as a whole.
    if (values.size() < static_cast<size_t>(kPatches) * 3)
        return false;
    out.assign(kPatches, ColorTriplex{{0, 0, 0}});
    for (int i = 0; i < kPatches; ++i)
        for (int c = 0; c < 3; ++c)
            out[i].v[c] = values[3 * i + c];
    return true;
}

bool CVerificationEngine::GetMeasuredXyz(const CVerifyDataSet &set, std::vector<ColorTriplex> &out)
{
    std::vector<ColorTriplex> lab;
    // XYZ is derived from the measured Lab, so both describe the same colours and are refused
    // under the same condition.
    if (!GetMeasuredLab(set, lab))
        return false;
    out = LabToXyz(lab);
    return true;
}

bool CVerificationEngine::IsTestPassed(int test, const CToleranceSet &values, const CToleranceSet &reference)
{
    const std::vector<Check> checks = ChecksOf(test);
    // Without this test a number that has no checks, such as 0 or 1, would pass through the loop
    // untouched and count as passed.
    if (checks.empty())
        return false;
    for (const Check &check : checks)
        if (!Holds(values.GetSlot(check.slot), Pref(check.preference), reference.GetSlot(check.slot)))
            return false;
    return true;
}

namespace {

const char *const kResultFiles[7] = {"", "", "cmyk.xml", "rgb.xml", "output.xml", "printer.xml", "device.xml"};
const char *const kObjectives[7] = {
    "", "",
    "verify how accurately the printer matches the simulated CMYK standard.",
    "verify how accurately the printer matches the simulated RGB standard.",
    "verify how accurately the printer matches the output profile used by the Halvo color management.",
    "verify the printer stability by measuring two prints with identical color bars rotated.",
    "verify the instrument stability by measuring the same color bar twice.",
};

// One line of the results: kind 0 a category text, else a result line with
// its start, name, value slot and tolerance preference.
struct Line
{
    const char *text;  // category text, or the start before "<Result" of a result line
    const char *name;  // null for a category text
    int slot;
    int preference;
};

// Indentation written in front of a result line according to its depth; F1 and F4 hold the same
// text.
const char *const F1 = "\t";
const char *const F2 = " \t";
const char *const F3 = "  \t";
const char *const F4 = "\t";

// Printed from top to bottom as raw XML, so opening and closing category tags must balance over
// the whole list. The texts are not escaped and must already be valid XML.
const Line kLines2[] = {
    {" <Category Name=\"dE\">\n", nullptr, 0, 0},
    {F2, "Average, all patches", 10, 2004},
    {F2, "Maximum, all patches", 12, 2005},
    {F2, "Maximum dE Solids", 20, 2006},
    {" </Category>\n <Category Name=\"Solids\">\n", nullptr, 0, 0},
    {F2, "Paper white", 22, 2007},
    {"  <Category Name=\"Primaries\">\n", nullptr, 0, 0},
    {F3, "Cyan", 24, 2008}, {F3, "Magenta", 26, 2008}, {F3, "Yellow", 28, 2008}, {F3, "Black", 30, 2008},
    {"  </Category>\n  <Category Name=\"Secondaries\">\n", nullptr, 0, 0},
    {F3, "Red", 33, 2009}, {F3, "Green", 35, 2009}, {F3, "Blue", 37, 2009},
    {"  </Category>\n  <Category Name=\"Neutrals\">\n", nullptr, 0, 0},
    {F3, "Maximum dH(CMYK)", 40, 2010},
    {"  </Category>\n </Category>\n", nullptr, 0, 0},
    {" <Category Name=\"Chromaticness difference\">\n", nullptr, 0, 0},
    {F2, "Average dCh(CMY)", 47, 2011}, {F2, "Maximum dCh(CMY)", 49, 2012},
    {" </Category>\n <Category Name=\"NPDC dL\">\n", nullptr, 0, 0},
    {F2, "Maximum (Black)", 51, 2013}, {F2, "Average (Black)", 53, 2014},
    {F2, "Maximum (CMY)", 55, 2015}, {F2, "Average (CMY)", 57, 2016},
    {" </Category>\n", nullptr, 0, 0},
};

const Line kLines3[] = {
    {" <Category Name=\"dE\">\n", nullptr, 0, 0},
    {F2, "Average, all patches", 62, 2018}, {F2, "Maximum, all patches", 64, 2019},
    {" </Category>\n <Category Name=\"Solids\">\n", nullptr, 0, 0},
    {F2, "Paper white", 66, 2020},
    {"  <Category Name=\"Primaries\">\n", nullptr, 0, 0},
    {F3, "Red", 68, 2021}, {F3, "Green", 70, 2021}, {F3, "Blue", 72, 2021},
    {"  </Category>\n  <Category Name=\"Secondaries\">\n", nullptr, 0, 0},
    {F3, "Cyan", 75, 2022}, {F3, "Magenta", 77, 2022}, {F3, "Yellow", 79, 2022},
    {"  </Category>\n  <Category Name=\"Neutrals\">\n", nullptr, 0, 0},
    {F3, "Black", 82, 2023}, {F3, "Average dH", 84, 2024},
    {"  </Category>\n </Category>\n", nullptr, 0, 0},
};

// Black stands under the neutrals here, with the same slot 30 and preference 2008 that kLines2
// lists among the primaries.
const Line kLines4[] = {
    {" <Category Name=\"dE\">\n", nullptr, 0, 0},
    {F4, "Average, all patches", 10, 2004}, {F4, "Maximum, all patches", 12, 2005},
    {" </Category>\n <Category Name=\"Solids\">\n", nullptr, 0, 0},
    {F2, "Paper white", 22, 2007},
    {"  <Category Name=\"Primaries\">\n", nullptr, 0, 0},
    {F3, "Cyan", 24, 2008}, {F3, "Magenta", 26, 2008}, {F3, "Yellow", 28, 2008},
    {"  </Category>\n  <Category Name=\"Secondaries\">\n", nullptr, 0, 0},
    {F3, "Red", 33, 2009}, {F3, "Green", 35, 2009}, {F3, "Blue", 37, 2009},
    {"  </Category>\n  <Category Name=\"Neutrals\">\n", nullptr, 0, 0},
    {F3, "Black", 30, 2008}, {F3, "Average dH", 42, 2024},
    {"  </Category>\n </Category>\n", nullptr, 0, 0},
};

const Line kLines5[] = {{F1, "Average dE", 5, 2002}, {F1, "Maximum dE", 7, 2003}};
const Line kLines6[] = {{F1, "Average dE", 1, 2000}, {F1, "Maximum dE", 3, 2001}};

template <size_t N> std::vector<Line> LinesOf(const Line (&l)[N]) { return std::vector<Line>(l, l + N); }

std::vector<Line> ResultLines(int test)
{
    switch (test) {
    case 2: return LinesOf(kLines2);
    case 3: return LinesOf(kLines3);
    case 4: return LinesOf(kLines4);
    case 5: return LinesOf(kLines5);
    case 6: return LinesOf(kLines6);
    default: return {};
    }
}

} // namespace

void CVerificationEngine::BeginResultsXml(int test)
{
    CVerifySession &session = CVerifySession::Instance();
    wxString output = session.GetOutputProfile();
    // A byte-order mark at the front of the profile name is cut off, as it would otherwise end up
    // inside the XML attribute. It is then found at index 0, and Mid(1) keeps the rest.
    const int bom = output.Find(wxUniChar(0xFEFF));
    if (!output.empty() && output[0] == wxUniChar(0xFEFF) && bom != wxNOT_FOUND)
        output = output.Mid(bom + 1);
    const wxString input = test == 3 ? session.GetRgbSourceProfile() : session.GetCmykSourceProfile();
    // Session texts go through XmlEscape, since a quote or an ampersand in a name would break the
    // attribute.
    std::string x = "<KLPMeasurements ServerName=\"" + XmlEscape(session.GetServerName()) + "\" IPAddress=\"" +
                    XmlEscape(session.GetServerIp()) + "\" ";
    x += "InputProfile=\"" + XmlEscape(input) + "\" OutputProfile=\"" + XmlEscape(output) + "\" MediaType=\"" +
         XmlEscape(session.GetMediaType()) + "\" PaperSize=\"" + XmlEscape(session.GetPageSize()) + "\" ";
    x += "Date=\"" + XmlEscape(session.GetTestDate()) + "\" KLPVersion=\"4.0\" SchemaVersion=\"1.0\">\n";
    const wxString name = test >= 0 && test <= 6 ? GetDataSetName(test) : wxString();
    const char *objective = test >= 0 && test <= 6 ? kObjectives[test] : "";
    x += "<Test Name=\"" + XmlEscape(name) + "\" Objective=\"" + XmlEscape(objective) + "\">\n";
    // Assigned, not appended, which drops the text of an earlier test. The two elements opened
    // here are closed in FinishResultsXml.
    m_resultsText = wxString::FromUTF8(x);
}

void CVerificationEngine::AppendMethodResults(int test, const CToleranceSet &reference,
                                              const CToleranceSet &values, bool passed)
{
    // The name comes from the session's current formula, so this call belongs in the same round as
    // the ComputeResults call that gave the values.
    const wxString method = DeltaEMethodName(CVerifySession::Instance().GetDeltaEMethodCode());
    std::string x = " <dEMethod Name=\"" + XmlEscape(method) + "\" HasPassed=\"" + (passed ? "true" : "false") +
                    "\">\n";
    for (const Line &line : ResultLines(test)) {
        if (!line.name) {
            x += line.text;
            continue;
        }
        // A reference that was not computed prints as 0.0, since it has passed through Expected.
        // The measure is printed as stored, so one that was not computed shows -1.0 with HasPassed
        // false.
        const float expected = Expected(reference.GetSlot(line.slot));
        const float measured = values.GetSlot(line.slot);
        const float tolerance = Pref(line.preference);
        x += std::string(line.text) + "<Result Name=\"" + line.name + "\" HasPassed=\"" +
             (Holds(measured, tolerance, expected) ? "true" : "false") + "\" Expected=\"" + F21(expected) +
             "\" Measured=\"" + F21(measured) + "\" Tolerance=\"" + F21(tolerance) + "\"/>\n";
    }
    x += " </dEMethod>\n";
    m_resultsText += wxString::FromUTF8(x);
}

int CVerificationEngine::FinishResultsXml(int test)
{
    m_resultsText += "</Test>\n";
    m_resultsText += "</KLPMeasurements>";
    // This call also sets m_resultsFolder, which UploadResults passes on, so it has to come first.
    const wxString path = GetResultsPath(test);
    if (!path.empty()) {
        // Written beside the file and renamed over it: a failed write leaves
        // no truncated file, and nothing stale is uploaded in its place.
        const wxScopedCharBuffer utf8 = m_resultsText.utf8_str();
        // On failure the path is recorded for TakeUnwrittenFiles and the upload is left out.
        if (brain_ReplaceFile(path.fn_str(), utf8.data(), utf8.length()) != 0) {
            m_unwritten.push_back(path);
            return -1;
        }
    }
    return UploadResults(test);
}

std::vector<wxString> CVerificationEngine::TakeUnwrittenFiles()
{
    std::vector<wxString> files;
    // Swapping empties the member, so a recorded failure is reported once.
    files.swap(m_unwritten);
    return files;
}

wxString CVerificationEngine::GetResultsPath(int test)
{
    // The job's own measurement-pages folder, where its pages were printed
    // and measured: the upload takes the measured file from here too.
    const wxString folder = MakeJobDataFolder("Kelpin", "Measurement Pages");
    if (folder.empty())
        return wxString();
    // DirName reads the whole text as a folder, so its last part is not taken for a file name.
    const wxFileName name = wxFileName::DirName(folder);
    if (!name.IsOk())
        return wxString();
    // The trailing separator lets the file name be appended directly, giving the folder followed
    // by cmyk.xml for test 2.
    m_resultsFolder = name.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR);
    if (test >= 2 && test <= 6)
        return m_resultsFolder + kResultFiles[test];
    return m_resultsFolder;
}

int CVerificationEngine::UploadResults(int test)
{
    commonui::CProfileConfig config(commonui::CPreferences::kApplicationName);
    // Must come before RetentionDays, which reads its key from the current group.
    config.SetPath("/Preferences/Kelpin");
    const int days = RetentionDays(config);
    // Without an uploader the report stays on disk and the result is -1.
    if (!m_uploader)
        return -1;
    return m_uploader->UploadResults(test, CVerifySession::Instance().GetTestTimestamp(), m_resultsFolder,
                                     days);
}

} // namespace kelpin
