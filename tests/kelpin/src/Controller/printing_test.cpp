// Printing measurement pages on the print-server stand-in: the job
// processing worker, the notifications before each page, the copied job
// properties, a stop during printing, and the sheet the server printed.

#include <fstream>
#include <sstream>

#include <wx/filefn.h>

#include "kelpin/src/Controller/workerthreads.h"
#include "platform/Tilwerk/tilwerkcontrol.h"
#include "tests/kelpin/src/Controller/serverfixture.h"

using namespace kelpin;
using controllertest::ServerTest;
using controllertest::TestPage;

namespace {

// The device values of a reference file's data rows (fractions 0..1).
std::vector<std::vector<double>> ReferenceRows(const wxString &path, double scale)
{
    std::ifstream in(path.utf8_str().data());
    std::string line;
    bool data = false;
    std::vector<std::vector<double>> rows;
    while (std::getline(in, line)) {
        // The prefix BEGIN_DATA also matches BEGIN_DATA_FORMAT, so the longer keyword is ruled out
        // first. Without that, the list of field names would be read as a data row. END_DATA is
        // told apart from END_DATA_FORMAT in the same way.
        if (line.rfind("BEGIN_DATA", 0) == 0 && line.rfind("BEGIN_DATA_FORMAT", 0) != 0) {
            data = true;
            continue;
        }
        if (line.rfind("END_DATA", 0) == 0 && line.rfind("END_DATA_FORMAT", 0) != 0)
            break;
        if (!data)
            continue;
        // The first field is the row's id and is dropped. The numbers after it are divided by the
        // scale, so with scale 100 a row "7 50 0 0 25" gives 0.5, 0, 0, 0.25. Reading stops at the
        // first field that is not a number.
        std::istringstream fields(line);
        std::string id;
        fields >> id;
        std::vector<double> row;
        double v;
        while (fields >> v)
            row.push_back(v / scale);
        rows.push_back(row);
    }
    // A file that cannot be opened gives no rows rather than an error, so callers check the row
    // count before they index.
    return rows;
}

// Cases that change the server's state or the customer job do so before they call Open(). The
// session is shared by the whole process, while the event counts belong to each TestPage.
class PrintingTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        tilwerk::ResetAll();
    }
    // Runs the job-processing worker for `selection` to its end.
    void PrintPages(TestPage &page, const std::map<int, bool> &selection)
    {
        page.selection = selection;
        // Set before the worker starts, so that a case which later finds IsPrinting() false knows
        // the run itself cleared the flag.
        CVerifySession::Instance().SetPrinting(true);
        auto control = CWorkerThread::Start(new CJobProcessing(page));
        ASSERT_TRUE(control);
        page.workers.Add(control);
        // The page's events are handled while this pumps, so pumping comes before the plain wait
        // for the thread. The done event can arrive while the thread is still ending, hence the
        // separate wait after it.
        ASSERT_TRUE(page.PumpUntil([&] { return page.Count(ID_JOB_PROCESSING_DONE) == 1; }));
        ASSERT_TRUE(control->WaitFinished(std::chrono::seconds(30)));
    }
    std::vector<std::string> PrintedJobIds() const
    {
        std::vector<std::string> ids;
        for (const std::string &line : LogLines("DL_getJobID"))
            ids.push_back(line);
        return ids;
    }
};

TEST_F(PrintingTest, KindsOneToFourArePrintedWithTheJobsPropertiesAfterTheNotifications)
{
    Open();
    TestPage page;
    PrintPages(page, {{1, true}, {2, true}, {3, true}, {4, true}});
    // The streamed text is evaluated only when the expectation fails, which means there is a
    // message at index 0 to read.
    EXPECT_TRUE(page.Messages().empty()) << page.Messages()[0].utf8_str().data();
    EXPECT_EQ(page.Count(ID_NOTIFICATIONS_REQUEST), 4);
    EXPECT_EQ(page.notificationKinds, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(page.Count(ID_PREPROCESSING_DONE), 4);
    EXPECT_EQ(page.controllers, 4);
    CVerifySession &session = CVerifySession::Instance();
    EXPECT_FALSE(session.IsPrinting());
    EXPECT_FALSE(session.IsJobTaskRunning());

    // Four print jobs, each carrying the customer job's settings.
    const ambrel::ServerState server = Server();
    int printed = 0;
    for (const ambrel::ServerJob &job : server.jobs) {
        if (job.name.rfind("KLP_MeasurementPage", 0) != 0)
            continue;
        ++printed;
        SCOPED_TRACE(job.name);
        auto at = job.attributes.find("KVSimSpeed");
        ASSERT_NE(at, job.attributes.end());
        EXPECT_EQ(at->second, "Full");
        EXPECT_EQ(job.attributes.count("PrintedBy"), 1u);
        const auto sheet = ambrel::ReadSheet(controllertest::kServer, job.name);
        ASSERT_TRUE(sheet.has_value());
        ASSERT_EQ(sheet->patches.size(), 46u);
        // "rg" and "k" are the PDF operators that set an RGB and a CMYK fill colour. The first
        // patch therefore shows whether the page was sent in the colour space its name promises.
        const bool rgb = job.name.find("_RGB_") != std::string::npos;
        EXPECT_EQ(sheet->patches[0].kind, rgb ? "rg" : "k");
    }
    // The checks in the loop would also pass if no job matched the name, so the count proves that
    // they ran once for each selected kind.
    EXPECT_EQ(printed, 4);
    for (int kind = 1; kind <= 4; ++kind)
        EXPECT_TRUE(wxFileExists(session.GetPageReferenceFiles()[kind])) << kind;
}

TEST_F(PrintingTest, AGeneratedCmykPagePrintsTheReferenceValues)
{
    Open();
    TestPage page;
    PrintPages(page, {{1, true}});
    ASSERT_TRUE(page.Messages().empty());
    const wxString reference = CVerifySession::Instance().GetPageReferenceFiles()[1];
    // The reference file holds percentages while the printed sheet holds fractions, hence the
    // scale of 100.
    const auto rows = ReferenceRows(reference, 100.0);
    ASSERT_EQ(rows.size(), 46u);
    const auto sheet = ambrel::ReadSheet(controllertest::kServer,
                                         "KLP_MeasurementPage_Simulated_CMYK_Color_Space");
    ASSERT_TRUE(sheet.has_value());
    ASSERT_EQ(sheet->patches.size(), 46u);
    for (std::size_t i = 0; i < 46; ++i) {
        // Exactly four values must follow the id, since the loop below reads indexes 0 to 3 of the
        // row.
        ASSERT_EQ(rows[i].size(), 4u);
        // The tolerance is 0.2 percentage points: a reference value of 33.3 becomes 0.333 and
        // accepts printed values from about 0.331 to 0.335.
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(sheet->patches[i].device[c], rows[i][c], 0.002) << "patch " << i;
    }
}

TEST_F(PrintingTest, RemeasureKindsPrintPageThreeOnceAndRecordTheirCopies)
{
    Open();
    {
        // Each run gets a page of its own, so its notification kinds and controller count start
        // empty. A shared page would hold page 3 twice after the second run.
        TestPage page;
        PrintPages(page, {{5, true}, {6, true}});
        // A device-only selection: page 3 is printed first, once.
        EXPECT_EQ(page.notificationKinds, (std::vector<int>{3}));
        EXPECT_EQ(page.controllers, 1);
    }
    CVerifySession &session = CVerifySession::Instance();
    auto files = session.GetPageReferenceFiles();
    ASSERT_TRUE(wxFileExists(files[3]));
    // Kinds 5 and 6 have no printed page of their own but must each have a reference file, at a
    // path different from page 3's and from each other's.
    for (int kind : {5, 6}) {
        ASSERT_TRUE(wxFileExists(files[kind])) << kind;
        EXPECT_NE(files[kind], files[3]);
    }
    EXPECT_NE(files[5], files[6]);
    // The first run opened a download session too. Clearing the log lets the count below cover the
    // second run alone, where selecting page 3 together with its re-measurements must still print
    // it just once.
    ambrel::ClearCallLog();
    {
        TestPage page;
        PrintPages(page, {{3, true}, {5, true}, {6, true}});
        EXPECT_EQ(page.notificationKinds, (std::vector<int>{3}));
        EXPECT_EQ(page.controllers, 1);
        EXPECT_EQ(LogLines("DL_openSession").size(), 1u);
    }
}

// A page the server would print unlike the job (a job property refused)
// is not printed and leaves no reference data to be measured against; the
// re-measurement of page 3 then has none either.
TEST_F(PrintingTest, APageWhosePropertyIsRefusedIsNotPrintedAndLeavesNothingToMeasure)
{
    state.faults.failCalls["JOBM_setJobAttribute:KVMediaType"] = -13;
    Open();
    TestPage page;
    PrintPages(page, {{3, true}, {5, true}});
    // One refusal gives two messages: the first names the server, the property and the page, the
    // second carries the error code -13.
    ASSERT_EQ(page.Messages().size(), 2u);
    EXPECT_EQ(page.Messages()[0], wxT("The server press refused the job property \"KVMediaType\".\n"
                                      "The page \"KLP_MeasurementPage_Halvo_Printer_Color_Space\" was not printed."));
    EXPECT_EQ(page.Messages()[1], wxT("Error! While printing measurement page.\n\nError:-13"));
    // The page's done event is posted even though the page failed, and kind 5 adds none of its
    // own.
    EXPECT_EQ(page.Count(ID_PREPROCESSING_DONE), 1);
    CVerifySession &session = CVerifySession::Instance();
    EXPECT_FALSE(session.IsJobTaskRunning());
    EXPECT_EQ(session.GetPageReferenceFiles()[3], wxString());
    EXPECT_EQ(session.GetPageReferenceFiles()[5], wxString());
    int jobs = 0;
    for (const ambrel::ServerJob &job : Server().jobs) {
        if (job.name.rfind("KLP_MeasurementPage", 0) != 0)
            continue;
        ++jobs;
        EXPECT_EQ(job.status, "cancelled") << job.name;
        EXPECT_FALSE(ambrel::ReadSheet(controllertest::kServer, job.name).has_value()) << job.name;
    }
    // The refused page still leaves its job on the server, cancelled and without a sheet. A count
    // of one also shows that kind 5 did not start another.
    EXPECT_EQ(jobs, 1);
}

TEST_F(PrintingTest, AStopDuringPrintingCancelsTheDownloadAndStillPostsThePageDone)
{
    state.progress = {10.0f}; // the transfer stalls until it is stopped
    Open();
    TestPage page;
    // The worker is started here rather than through PrintPages, which returns only after the run
    // is done, too late to request a stop.
    page.selection = {{1, true}};
    CVerifySession::Instance().SetPrinting(true);
    auto control = CWorkerThread::Start(new CJobProcessing(page));
    ASSERT_TRUE(control);
    page.workers.Add(control);
    // The stop must come after the transfer has begun. An earlier one could end the worker with no
    // download to cancel, and the DL_cancel count below would fail.
    ASSERT_TRUE(page.PumpUntil([&] { return !LogLines("DL_writeFile").empty(); }));
    control->RequestStop();
    ASSERT_TRUE(page.PumpUntil([&] { return page.Count(ID_JOB_PROCESSING_DONE) == 1; }));
    EXPECT_EQ(page.Count(ID_PREPROCESSING_DONE), 1);
    // A requested stop is not an error, so nothing is reported to the user.
    EXPECT_TRUE(page.Messages().empty());
    ASSERT_TRUE(page.lastController);
    EXPECT_TRUE(page.lastController->IsStopped());
    EXPECT_FALSE(CVerifySession::Instance().IsJobTaskRunning());
    EXPECT_EQ(LogLines("DL_cancel").size(), 1u);
}

// The information lines that come from the job: localised values, the
// media's "DEFAULT_MEDIA" without a media profile, the calibration.
TEST_F(PrintingTest, InformationLinesCarryTheJobsLocalisedSettings)
{
    Customer().attributes["KVSimulation"] = "ISO Coated v2";
    Customer().attributes["KVRGBOverride"] = "sRGB IEC61966-2.1";
    state.processedVelmarState = "mode=1,calibration_datetime=2026-12-01 08:00";
    state.processedGoalData = "CGATS.17\nMEASDSC=Glossy 170\nEND\n";
    // The table has no entry for "sRGB IEC61966-2.1", which is therefore expected to come out
    // unchanged in the RGB source profile line.
    state.localised["en"] = {{"DEFAULT_MEDIA", "Media default"},
                             {"Full", "Full speed"},
                             {"Perceptual", "Perceptual rendering"},
                             {"ISO Coated v2", "ISO Coated v2 (ECI)"}};
    Open();
    CVerifySession &session = CVerifySession::Instance();
    // The page kind is read from the session, so it is set before the page is generated. Kind 3
    // gives the job name expected below.
    session.SetPageKind(3);
    const wxString folder = MeasurementPagesFolder();
    wxString path = folder + wxT("KLP_MeasurementPage");
    ASSERT_EQ(GenerateMeasurementPage(path, nullptr), 0);
    std::ifstream in((folder + wxT("PatchInfo.xml")).utf8_str().data());
    std::stringstream text;
    text << in.rdbuf();
    const std::string xml = text.str();
    // Finds the whole key element, then takes the text of the first value element after it; 7 is
    // the length of the opening value tag. An absent key gives a marker text, so the comparison
    // fails with a readable result.
    const auto line = [&](const std::string &key) {
        const auto at = xml.find("<key>" + key + "</key>");
        if (at == std::string::npos)
            return std::string("<missing>");
        const auto value = xml.find("<value>", at) + 7;
        return xml.substr(value, xml.find("</value>", value) - value);
    };
    EXPECT_EQ(line("Output Profile:"), "Media default");
    EXPECT_EQ(line("CMYK Method:"), "Full speed");
    EXPECT_EQ(line("CMYK Source Profile:"), "ISO Coated v2 (ECI)");
    EXPECT_EQ(line("RGB Rendering Intent:"), "Perceptual rendering");
    EXPECT_EQ(line("RGB Source Profile:"), "sRGB IEC61966-2.1");
    // The name comes from the MEASDSC entry of the goal data, and the date below from
    // calibration_datetime in the state string.
    EXPECT_EQ(line("Calibration name:"), "Glossy 170");
    EXPECT_EQ(line("Calibration date and time:"), "2026-12-01 08:00");
    EXPECT_EQ(line("Job name:"), "KLP_MeasurementPage_Halvo_Printer_Color_Space");
    // The session keeps the localised texts as well, not the keys they were looked up by.
    EXPECT_EQ(session.GetOutputProfile(), wxT("Media default"));
    EXPECT_EQ(session.GetCmykSourceProfile(), wxT("ISO Coated v2 (ECI)"));
}

} // namespace
