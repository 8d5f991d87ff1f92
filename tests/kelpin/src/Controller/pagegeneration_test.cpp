// Measurement page generation through the chart generator stand-in: the
// page files, the information lines, the generator's call order, and how
// the print controller reports what went wrong. These cases need no print
// server: the job data provider is not connected, so every job attribute
// reads as empty.

#include <fstream>
#include <sstream>

#include <wx/datetime.h>
#include <wx/filefn.h>
#include <wx/filename.h>

#include "kelpin/src/Util/userdatafolder.h"
#include "platform/Tilwerk/tilwerkcontrol.h"
#include "tests/kelpin/src/Controller/controllertest.h"

using namespace kelpin;
using controllertest::TestPage;
using controllertest::WorkerTest;

namespace {

std::string ReadText(const wxString &path)
{
    std::ifstream in(path.utf8_str().data(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The key/value pairs of PatchInfo.xml in file order.
std::vector<std::pair<std::string, std::string>> InfoLines(const wxString &path)
{
    // A vector of pairs keeps the order of the file and any repeated key, both of which a map
    // would lose.
    std::vector<std::pair<std::string, std::string>> lines;
    const std::string text = ReadText(path);
    std::size_t at = 0;
    for (;;) {
        const std::size_t key = text.find("<key>", at);
        if (key == std::string::npos)
            break;
        const std::size_t keyEnd = text.find("</key>", key);
        const std::size_t value = text.find("<value>", keyEnd);
        const std::size_t valueEnd = text.find("</value>", value);
        // 5 and 7 are the lengths of "<key>" and "<value>". From
        // <key>Server</key><value>Halvo</value> this takes "Server" and "Halvo". Each key is
        // expected to be followed by a complete value; only the lack of a further <key> ends the
        // loop.
        lines.emplace_back(text.substr(key + 5, keyEnd - key - 5),
                           text.substr(value + 7, valueEnd - value - 7));
        at = valueEnd;
    }
    return lines;
}

class PageGenerationTest : public WorkerTest
{
protected:
    void SetUp() override
    {
        // Goes first: it points HOME to the private folder, on which the pages folder depends, and
        // empties the session's instrument, which is then set below.
        WorkerTest::SetUp();
        tilwerk::ResetAll();
        CVerifySession &session = CVerifySession::Instance();
        session.SetInstrument(wxT("X-Rite i1Pro2"));
        session.SetServerName(wxT("Halvo Server/Press 1"));
        folder = MeasurementPagesFolder();
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override
    {
        // Forced results and a missing interface outlive a single test, so they are also reset
        // here and do not reach the next one.
        tilwerk::ResetAll();
        WorkerTest::TearDown();
    }
    // The extension includes whatever follows the page's name, so it may be ".pdf" as well as
    // "_KLP.it8".
    wxString Page(int kind, const wxString &ext) const { return folder + MeasurementPageName(kind) + ext; }
    // Generator calls without the interface look-up.
    static std::vector<std::string> GeneratorCalls()
    {
        std::vector<std::string> calls;
        for (const std::string &line : tilwerk::CallLog()) {
            // rfind with position 0 matches only at the start of the line.
            if (line.rfind("GetTilwerkInterface", 0) == 0)
                continue;
            // Cuts the arguments off: "SetInstrument(, 22)" becomes "SetInstrument".
            calls.push_back(line.substr(0, line.find('(')));
        }
        return calls;
    }

    wxString folder;
};

TEST_F(PageGenerationTest, KindsOneToFourWriteThePageFilesAndRecordTheirReferenceData)
{
    for (int kind = 1; kind <= 4; ++kind) {
        SCOPED_TRACE(kind);
        CVerifySession::Instance().SetPageKind(kind);
        // The path goes both ways: it enters as a base name without a kind and comes back as the
        // finished PDF, so it has to be set again for every call.
        wxString path = folder + wxT("KLP_MeasurementPage");
        ASSERT_EQ(GenerateMeasurementPage(path, nullptr), 0);
        EXPECT_EQ(path, Page(kind, wxT(".pdf")));
        EXPECT_TRUE(wxFileExists(Page(kind, wxT(".pdf"))));
        EXPECT_TRUE(wxFileExists(Page(kind, wxT(".it8"))));
        EXPECT_TRUE(wxFileExists(Page(kind, wxT("_KLP.it8"))));
        EXPECT_TRUE(wxFileExists(folder + wxT("PatchInfo.xml")));
        // The session records the generator's measuring target, not the "_KLP.it8" file that was
        // handed to the generator.
        EXPECT_EQ(CVerifySession::Instance().GetPageReferenceFiles()[kind], Page(kind, wxT(".it8")));
        const std::string reference = ReadText(Page(kind, wxT("_KLP.it8")));
        // Kind 2 is the RGB page, the other three are CMYK. The next check makes sure that the
        // other colour model's columns are absent.
        EXPECT_NE(reference.find(kind == 2 ? "RGB_R" : "CMYK_C"), std::string::npos);
        EXPECT_EQ(reference.find(kind == 2 ? "CMYK_C" : "RGB_R"), std::string::npos);
        // The generator's measuring target carries the same patches.
        EXPECT_NE(ReadText(Page(kind, wxT(".it8"))).find(kind == 2 ? "RGB_R" : "CMYK_C"),
                  std::string::npos);
    }
}

TEST_F(PageGenerationTest, GeneratorCallsComeInOrderWithTheKindsColourModel)
{
    // One kind for each colour model is enough here, as the order of calls is the same for both.
    for (int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        // The log grows from call to call; without this the second round would also see the calls
        // of the first.
        tilwerk::ClearCallLog();
        CVerifySession::Instance().SetPageKind(kind);
        wxString path = folder + wxT("KLP_MeasurementPage");
        ASSERT_EQ(GenerateMeasurementPage(path, nullptr), 0);
        const std::vector<std::string> expected = {
            "Initialise",  "SetInstrument", "SetTargetFile",          "SetColorSpace",
            "SetPatchInfoFile", "SetPageSizeMillimetres", "SetInformationHeader", "GeneratePage",
            "GetLastError", "Release"};
        EXPECT_EQ(GeneratorCalls(), expected);
        const auto log = tilwerk::CallLog();
        // 22 is the code of the X-Rite i1Pro2 chosen in SetUp.
        EXPECT_NE(std::find(log.begin(), log.end(), "SetInstrument(, 22)"), log.end());
        EXPECT_NE(std::find(log.begin(), log.end(),
                            std::string("SetColorSpace(") + (kind == 2 ? "RGB" : "CMYK") + ", -1)"),
                  log.end());
        EXPECT_NE(std::find(log.begin(), log.end(), "SetPageSizeMillimetres(210.0, 279.0, 1)"),
                  log.end());
        EXPECT_NE(std::find(log.begin(), log.end(), "SetInformationHeader(1)"), log.end());
        // The language: 58 from the session.
        ASSERT_FALSE(log.empty());
        // Entry 0 is the interface look-up that GeneratorCalls leaves out, so entry 1 is
        // Initialise with its folder and language.
        EXPECT_NE(log[1].find(", 58)"), std::string::npos) << log[1];
        EXPECT_NE(log[1].find("/Resources/Dictionary"), std::string::npos) << log[1];
    }
}

TEST_F(PageGenerationTest, InstrumentCodesAndLanguageIds)
{
    const struct
    {
        const wchar_t *name;
        // Names must match exactly, including case: "x-rite i1pro" gives -1, the answer for an
        // unknown instrument. The two iSis models share code 26.
        int code;
    } cases[] = {{L"KVT TR-110", 15},        {L"X-Rite i1Pro", 11},      {L"KVT TR-220", 21},
                 {L"X-Rite i1Pro2", 22},     {L"X-Rite i1iO/i1iO2", 25}, {L"X-Rite i1iSis XL", 26},
                 {L"X-Rite i1iSis", 26},     {L"KonicaMinolta FD-5BT", 35}, {L"x-rite i1pro", -1},
                 {L"Unknown meter", -1},     {L"", -1}};
    for (const auto &c : cases)
        EXPECT_EQ(ChartInstrumentCode(c.name), c.code) << wxString(c.name);

    // An unknown instrument leaves the generator's instrument unset; a
    // language id that is no number passes 58.
    CVerifySession &session = CVerifySession::Instance();
    session.SetInstrument(wxT("Unknown meter"));
    session.SetLanguageId(wxT("de"));
    session.SetPageKind(3);
    wxString path = folder + wxT("KLP_MeasurementPage");
    ASSERT_EQ(GenerateMeasurementPage(path, nullptr), 0);
    const auto calls = GeneratorCalls();
    // The call is left out altogether; -1 is not passed on to the generator.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetInstrument"), 0);
    EXPECT_NE(tilwerk::CallLog()[1].find(", 58)"), std::string::npos);
    session.SetLanguageId(wxT("44"));
    // Index 1 must be the Initialise of the second run, so the first run's calls are dropped.
    tilwerk::ClearCallLog();
    path = folder + wxT("KLP_MeasurementPage");
    ASSERT_EQ(GenerateMeasurementPage(path, nullptr), 0);
    EXPECT_NE(tilwerk::CallLog()[1].find(", 44)"), std::string::npos);
}

TEST_F(PageGenerationTest, InformationLinesInNumberOrder)
{
    CVerifySession &session = CVerifySession::Instance();
    session.SetPageKind(1);
    wxString path = folder + wxT("KLP_MeasurementPage");
    ASSERT_EQ(GenerateMeasurementPage(path, nullptr), 0);
    auto lines = InfoLines(folder + wxT("PatchInfo.xml"));
    // Stops the test here if lines are missing, because the loop and the checks below index up to
    // 13.
    ASSERT_EQ(lines.size(), 14u);
    const char *labels[] = {"Created:", "Instrument:", "Instrument filter:", "Patch Layout:",
                            "Server", "Printer", "Output Profile:", "CMYK Method:",
                            "CMYK Source Profile:", "RGB Rendering Intent:", "RGB Source Profile:",
                            "Job name:", "Calibration name:", "Calibration date and time:"};
    for (std::size_t i = 0; i < 14; ++i)
        EXPECT_EQ(lines[i].first, labels[i]) << i;
    EXPECT_EQ(lines[1].second, "X-Rite i1Pro2");
    // Without the option only the short "M2" is written, which differs from the text for an option
    // value of 2.
    EXPECT_EQ(lines[2].second, "M2"); // no illumination option
    EXPECT_EQ(lines[3].second, "46");
    // The session's server name "Halvo Server/Press 1" is split at the slash into the Server and
    // Printer lines.
    EXPECT_EQ(lines[4].second, "Halvo Server");
    EXPECT_EQ(lines[5].second, "Press 1");
    EXPECT_EQ(lines[11].second, "KLP_MeasurementPage_Simulated_CMYK_Color_Space");

    // The filter line from the option; the ISO date for language 44.
    const struct
    {
        const wchar_t *value;
        // The filter text expected for the option value; one that is not a number, like "x", is
        // treated as 0.
        const char *line;
    } filters[] = {{L"2", "M2 - UV cut"}, {L"1", "M1 - D50 UV included"}, {L"0", "M0 - UV included"},
                   {L"x", "M0 - UV included"}};
    session.SetLanguageId(wxT("44"));
    for (const auto &f : filters) {
        session.SetInstrumentOptions({{wxT("ILLUMINATION_CONDITION"), f.value}});
        path = folder + wxT("KLP_MeasurementPage");
        ASSERT_EQ(GenerateMeasurementPage(path, nullptr), 0);
        lines = InfoLines(folder + wxT("PatchInfo.xml"));
        ASSERT_EQ(lines.size(), 14u);
        EXPECT_EQ(lines[2].second, f.line);
        wxDateTime created;
        wxString::const_iterator end;
        // Held in a variable because the end iterator set by ParseFormat points into this string.
        const wxString text = wxString::FromUTF8(lines[0].second);
        ASSERT_TRUE(created.ParseFormat(text, wxT("%Y-%m-%d %H:%M:%S"), &end)) << lines[0].second;
        // ParseFormat also succeeds when only the beginning of the text fits, so the end is
        // checked to rule out anything after the seconds.
        EXPECT_TRUE(end == text.end()) << lines[0].second;
    }
}

TEST_F(PageGenerationTest, AGeneratorErrorIsPostedAndLeavesNoStaleFileToMeasure)
{
    TestPage page;
    CVerifySession &session = CVerifySession::Instance();
    session.SetPageKind(3);
    // A page of an earlier run.
    wxString path = folder + wxT("KLP_MeasurementPage");
    // A successful run comes first, so there are real files and a recorded reference that the
    // failing run could leave behind.
    ASSERT_EQ(GenerateMeasurementPage(path, nullptr), 0);
    ASSERT_TRUE(wxFileExists(Page(3, wxT(".it8"))));
    // Written by hand so that these two files exist for certain. The temporary stream closes at
    // the end of the statement, so the file is complete before the controller runs.
    std::ofstream(Page(3, wxT(".jpg")).utf8_str().data()) << "old";
    std::ofstream(Page(3, wxT("_WithXYZData.it8")).utf8_str().data()) << "old";

    tilwerk::ForceGenerateResult(-5, 1);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto controller = PrintController::Create(page.GetWorkerTarget(), stop);
    // Entry() returns 0 although generation fails; the failure is told only through the posted
    // messages.
    EXPECT_EQ(controller->Entry(), 0);
    page.Pump();
    const auto messages = page.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_FALSE(messages[0].empty()); // the generator's own text
    // The controller reports its own -1 here, not the -5 forced on the generator.
    EXPECT_EQ(messages[1], wxT("Measurement page could not generated.\n\nError:-1"));
    EXPECT_EQ(page.Count(ID_PREPROCESSING_DONE), 0);
    // The path recorded by the earlier run is cleared as well; otherwise a measurement could be
    // compared with a page that was never printed.
    EXPECT_EQ(session.GetPageReferenceFiles()[3], wxString());
    for (const wchar_t *ext : {L".pdf", L".it8", L".jpg", L"_WithXYZData.it8"})
        EXPECT_FALSE(wxFileExists(Page(3, ext))) << wxString(ext);
    EXPECT_FALSE(session.IsJobTaskRunning());
}

// A reference file that cannot be written (a folder stands in its place)
// gives no page: the chart generator is never handed a missing or
// truncated file, and the user is told which file failed.
TEST_F(PageGenerationTest, AReferenceFileThatCannotBeWrittenGivesNoPage)
{
    TestPage page;
    CVerifySession &session = CVerifySession::Instance();
    session.SetPageKind(1);
    // A folder with the file's name makes opening it for writing fail, whatever rights the user
    // running the test has.
    ASSERT_TRUE(wxFileName::Mkdir(Page(1, wxT("_KLP.it8"))));
    tilwerk::ClearCallLog();
    // A null stop flag is accepted, and the controller then runs without one.
    auto controller = PrintController::Create(page.GetWorkerTarget(), nullptr);
    EXPECT_EQ(controller->Entry(), 0);
    page.Pump();
    const auto messages = page.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], wxT("The reference file could not be written:\n") + Page(1, wxT("_KLP.it8")));
    EXPECT_EQ(messages[1], wxT("Measurement page could not generated.\n\nError:-1"));
    for (const std::string &call : GeneratorCalls())
        EXPECT_NE(call, "GeneratePage");
    EXPECT_FALSE(wxFileExists(Page(1, wxT(".pdf"))));
    // Cleaning up after the failure removes the page's files but leaves the folder standing.
    EXPECT_TRUE(wxDirExists(Page(1, wxT("_KLP.it8"))));
    EXPECT_EQ(page.Count(ID_PREPROCESSING_DONE), 0);
    EXPECT_FALSE(session.IsJobTaskRunning());
}

TEST_F(PageGenerationTest, WithoutAChartGeneratorThereIsNoPdfToPrint)
{
    TestPage page;
    // Unlike a generator error, this does not end the run during generation. The lack of a PDF is
    // noticed at the printing step, which gives one message with error 0, and the preprocessing
    // event is still posted.
    tilwerk::SetInterfaceMissing(true);
    CVerifySession::Instance().SetPageKind(1);
    auto controller = PrintController::Create(page.GetWorkerTarget(), nullptr);
    controller->Entry();
    page.Pump();
    ASSERT_EQ(page.Messages().size(), 1u);
    EXPECT_EQ(page.Messages()[0], wxT("Error! While printing measurement page.\n\nError:0"));
    EXPECT_EQ(page.Count(ID_PREPROCESSING_DONE), 1);
    EXPECT_FALSE(CVerifySession::Instance().IsJobTaskRunning());
}

TEST_F(PageGenerationTest, AStopBeforeGenerationEndsSilently)
{
    TestPage page;
    CVerifySession::Instance().SetPageKind(1);
    // The flag is already set before Entry() starts, so the run must end before it writes or posts
    // anything.
    auto stop = std::make_shared<std::atomic<bool>>(true);
    auto controller = PrintController::Create(page.GetWorkerTarget(), stop);
    controller->Entry();
    page.Pump();
    // Not even a completion event may arrive, so whoever waits for the end cannot count on one
    // after a stop.
    EXPECT_TRUE(page.posted.empty());
    EXPECT_TRUE(controller->IsStopped());
    EXPECT_FALSE(CVerifySession::Instance().IsJobTaskRunning());
    EXPECT_FALSE(wxFileExists(Page(1, wxT(".pdf"))));
}

TEST_F(PageGenerationTest, RemeasureKindsRecordTheirOwnCopiesOfThePrinterPageData)
{
    CVerifySession &session = CVerifySession::Instance();
    session.SetPageKind(3);
    wxString path = folder + wxT("KLP_MeasurementPage");
    // Page 3 has to exist first, because kinds 5 and 6 copy its reference data instead of
    // generating a page.
    ASSERT_EQ(GenerateMeasurementPage(path, nullptr), 0);
    const std::string original = ReadText(Page(3, wxT(".it8")));
    for (int kind : {5, 6}) {
        RecordRemeasureReference(kind);
        EXPECT_EQ(session.GetPageReferenceFiles()[kind], Page(kind, wxT(".it8")));
        EXPECT_EQ(ReadText(Page(kind, wxT(".it8"))), original);
    }
    // Separate names keep one remeasurement from overwriting the data of the other.
    EXPECT_NE(Page(5, wxT(".it8")), Page(6, wxT(".it8")));
    // Without page 3's data the copies go and nothing is recorded.
    wxRemoveFile(Page(3, wxT(".it8")));
    // Kind 5 still has its copy and its recorded path from the loop above, so this shows that both
    // are removed when the source is gone.
    RecordRemeasureReference(5);
    EXPECT_EQ(session.GetPageReferenceFiles()[5], wxString());
    EXPECT_FALSE(wxFileExists(Page(5, wxT(".it8"))));
}

} // namespace
