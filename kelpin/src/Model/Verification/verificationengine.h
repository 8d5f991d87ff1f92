// The verification engine: the data sets the tests work on, one result
// record per test, the data file of each test and the results XML handed
// to the upload. One object per process.
//
// A test is evaluated under each colour-difference formula, the preferred
// one last; the preferred formula's verdict becomes the test's catalogue
// state, its statistics stay in the session and its values in the engine.
// A test whose data set is missing or whose expected or obtained colours
// cannot be computed is not evaluated at all (RunTest returns false,
// catalogue state 3, nothing written or uploaded).
#pragma once

#include <map>
#include <memory>
#include <vector>

#include <wx/string.h>

#include "colour-math/colourmath.h"
#include "kelpin/src/Model/Verification/cgats17document.h"
#include "kelpin/src/Model/Verification/verifydataset.h"
#include "kelpin/src/Model/resultupload.h"
#include "kelpin/src/Model/toleranceset.h"

namespace kelpin {

// The result values of one test: value slots hold its measures, tolerance
// slots the tolerances of the preferences when it was made.
class CTestResult
{
public:
    CTestResult() : m_values(std::make_unique<CToleranceSet>()) {}
    explicit CTestResult(std::unique_ptr<CToleranceSet> values) : m_values(std::move(values)) {}
    const CToleranceSet &GetValues() const { return *m_values; }
    CToleranceSet &GetValues() { return *m_values; }

private:
    std::unique_ptr<CToleranceSet> m_values;
};

class CVerificationEngine
{
public:
    static constexpr int kPatches = 46;

    // The process's engine, made on first use and destroyed at exit; use
    // after destruction throws std::logic_error("Dead Reference Detected").
    static CVerificationEngine &Instance();

    // Result records 0 to 7 from the current preferences (values 0), the
    // eight data-set names, and the data files of earlier runs deleted from
    // the measurements folder.
    CVerificationEngine();
    ~CVerificationEngine();
    CVerificationEngine(const CVerificationEngine &) = delete;
    CVerificationEngine &operator=(const CVerificationEngine &) = delete;

    // The upload interface (the program wires in the job data provider);
    // not owned. Without one, every upload counts as failed.
    void SetResultUploader(IResultUploader *uploader) { m_uploader = uploader; }
    IResultUploader *GetResultUploader() const { return m_uploader; }

    // Stores a copy under the id, replacing a set stored before.
    void SetDataSet(int id, const CVerifyDataSet &set);
    // The set stored under the id, or nullptr.
    const CVerifyDataSet *GetDataSet(int id) const;
    // Forgets what an earlier server-side printer test gave: the expected
    // device values (sets 9 and 10) and the theoretical tests' results,
    // which become records with values 0 as at construction. Tests 0 and 1
    // are then not evaluated until a printer test stores new sets.
    void ClearPrinterTestData();

    // The translated name of key 0 to 7 (empty for another key).
    wxString GetDataSetName(int key) const;
    // The result values of test 0 to 7 (the record made with the engine
    // until the test was evaluated); nullptr for another index.
    const CToleranceSet *GetTestResult(int test) const;

    // Evaluates test 0 to 6: data file, statistics under each formula,
    // catalogue state, and for tests 2 to 6 the results XML and its upload.
    // False (and catalogue state 3, nothing written) when the test cannot
    // be evaluated.
    bool RunTest(int test);

    // The header keywords of the data file's section.
    void SetTestKeywords(int test, const wxString &section);
    // Fields and rows of one table of the data file.
    void FillTable(const CVerifyDataSet &set, CCgats17Document &document, const wxString &section,
                   const wxString &table);

    // The statistics of the test under the session's formula as a new
    // result record; nullptr when the colours cannot be computed.
    std::unique_ptr<CToleranceSet> ComputeResults(int test);
    // Fills the record's inputs (arrays owned by the engine, kept until the
    // test is evaluated again) and calls GetWholeSummary. False when the
    // test's data set is missing or its colours cannot be computed.
    bool PrepareStatistics(int test, tagMeasuredDataRecord &record);
    // L*a*b* of the 46 patches through a profile: the built-in samples of
    // the set's page (useSamples) or the set's device values. False when
    // the profile cannot be opened or a conversion fails (out untouched).
    bool ComputeExpectedLab(const wxString &profile, int count, bool useSamples,
                            const CVerifyDataSet &set, std::vector<ColorTriplex> &out);
    // The built-in samples of a set's page, scaled by 255 (CMYK as doubles,
    // RGB truncated). False when the chart lookup fails.
    static bool GetCmykSamples(int dataSetId, std::vector<ColorQuadruple> &out);
    static bool GetRgbSamples(int dataSetId, std::vector<tagRGBRecord> &out);
    // D50 (96.422, 100, 82.521).
    static std::vector<ColorTriplex> LabToXyz(const std::vector<ColorTriplex> &lab);
    // The set's colour values; false when it holds fewer than 46 x 3.
    static bool GetMeasuredLab(const CVerifyDataSet &set, std::vector<ColorTriplex> &out);
    static bool GetMeasuredXyz(const CVerifyDataSet &set, std::vector<ColorTriplex> &out);
    // The pass rule: every check of the test holds (v <= T + e, where a
    // negative measure fails its check).
    static bool IsTestPassed(int test, const CToleranceSet &values, const CToleranceSet &reference);

    // The results XML of a measured test.
    void BeginResultsXml(int test);
    void AppendMethodResults(int test, const CToleranceSet &reference, const CToleranceSet &values,
                             bool passed);
    // Closes the text, writes the results file (replacing an earlier one
    // only when the new one is whole) and uploads; returns the upload's
    // result (0 success; non-zero without an uploader or on a failed
    // upload). A results file that cannot be written is not uploaded: it is
    // listed among the unwritten files and -1 is returned.
    int FinishResultsXml(int test);
    // The data and results files that RunTest could not write since the
    // last call, in the order met; the list is emptied.
    std::vector<wxString> TakeUnwrittenFiles();
    // The results file of test 2 to 6 in the job's measurement-pages folder
    // <Documents>/Halvo Lumora 4/Kelpin/Measurement Pages/<job>/, where the
    // pages were printed and measured (the folder alone for another index);
    // also stores the results folder.
    wxString GetResultsPath(int test);
    // Reads the retention period (30 days without "RetainHalvoFoldersInDays",
    // or when it holds a negative value or no whole number, which is
    // logged; a value beyond an int's range is the longest an int holds)
    // and calls the upload; its result.
    int UploadResults(int test);

    const wxString &GetResultsText() const { return m_resultsText; }
    const wxString &GetResultsFolder() const { return m_resultsFolder; }
    const CCgats17Document &GetDocument() const { return m_document; }

    // The data file of a test in the measurements folder.
    static wxString DataFilePath(int test);

private:
    struct StatisticsArrays
    {
        std::vector<ColorTriplex> expectedXyz, expectedLab, obtainedXyz, obtainedLab;
        std::vector<ColorQuadruple> cmyk;
        std::vector<tagRGBRecord> rgb;
        std::vector<double> deltaE, deltaH, deltaT;
        // Device arrays the colour math derived and allocated (freed here).
        ColorQuadruple *derivedCmyk = nullptr;
        tagRGBRecord *derivedRgb = nullptr;
        StatisticsArrays() = default;
        StatisticsArrays(const StatisticsArrays &) = delete;
        StatisticsArrays &operator=(const StatisticsArrays &) = delete;
        ~StatisticsArrays();
    };

    // Expected and obtained colours and device values of a test; false
    // when a data set is missing or a conversion or chart lookup fails.
    bool ComputeColours(int test, StatisticsArrays &arrays);

    std::map<int, std::unique_ptr<CTestResult>> m_results;
    std::map<int, wxString> m_names;
    std::map<int, std::unique_ptr<CVerifyDataSet>> m_dataSets;
    CCgats17Document m_document;
    wxString m_resultsFolder;
    wxString m_resultsText;
    IResultUploader *m_uploader = nullptr;
    std::vector<wxString> m_unwritten;
    std::map<int, std::unique_ptr<StatisticsArrays>> m_statistics;
};

} // namespace kelpin
