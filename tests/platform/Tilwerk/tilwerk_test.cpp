// The chart generator stand-in: pagination, the PDF, previews and measuring
// target it writes, its result codes, the forced results and the call log.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include "platform/Tilwerk/tilwerk.h"
#include "platform/Tilwerk/tilwerkcontrol.h"

namespace {

// Creating the wxInitializer starts wxWidgets and deleting it shuts the library down, so it is
// held by pointer to span all tests and end before static destruction.
class WxEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { m_init = new wxInitializer; }
    void TearDown() override { delete m_init; }

private:
    wxInitializer *m_init = nullptr;
};
const auto *const g_wx = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

// F_OK asks for existence alone; a file that cannot be read still counts.
bool Exists(const std::string &path) { return ::access(path.c_str(), F_OK) == 0; }

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// search in the caller and not as an error here.
std::string Read(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns the standard output of the command. A failed popen and a command that prints nothing
// both give an empty string, and the exit status is dropped, so callers must judge by the text.
std::string Shell(const std::string &command)
{
    std::string out;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[512];
    // fgets takes at most 511 characters at a time; a longer line arrives in pieces that the
    // appending joins again.
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    ::pclose(pipe);
    return out;
}

int PdfPages(const std::string &path)
{
    const std::string info = Shell("pdfinfo '" + path + "' 2>/dev/null");
    const auto at = info.find("Pages:");
    // The 6 skips "Pages:", and atoi skips the blanks that follow, so "Pages:   3" gives 3.
    // Without such a line, as for a missing file or a missing pdfinfo, the answer is -1, which
    // matches no real page count.
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// qpdf also exits with a non-zero status for warnings, so a PDF that is merely repairable fails
// this check too.
bool QpdfCheck(const std::string &path)
{
    return std::system(("qpdf --check '" + path + "' >/dev/null 2>&1").c_str()) == 0;
}

// Doubles as the header that must reappear byte for byte in the written measuring target and as a
// target that has no data at all.
const char kHeader[] = "CGATS.17\n\nORIGINATOR\t\"Test\"\nKEYWORD\tLAYOUT\nLAYOUT\t\"136 patches\"\n\n";

// A CMYK target of `count` patches with an "ID" column.
std::string MakeTarget(int count)
{
    std::ostringstream out;
    out << kHeader << "BEGIN_DATA_FORMAT\nID CMYK_C\tCMYK_M\tCMYK_Y\tCMYK_K\nEND_DATA_FORMAT\n"
        << "NUMBER_OF_SETS " << count << "\nBEGIN_DATA\n";
    // The remainders keep the first three inks within 0 to 100 and the last one at 0, 20, 40, 60
    // or 80. Row 1 is 7, 13, 3, 20, which a test looks up in the output. Each row ends in a tab
    // before its line break.
    for (int i = 1; i <= count; ++i)
        out << i << "\t" << (i * 7) % 101 << "\t" << (i * 13) % 101 << "\t" << (i * 3) % 101 << "\t"
            << (i % 5) * 20 << "\t\n";
    out << "END_DATA\n";
    return out.str();
}

class TilwerkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tilwerk_test_XXXXXX";
        m_folder = ::mkdtemp(pattern);
        // The reset comes before the interface is fetched, so that fetching it is entry 0 of the
        // call log.
        tilwerk::ResetAll();
        m_chart = GetTilwerkInterface();
        ASSERT_NE(m_chart, nullptr);
    }
    void TearDown() override
    {
        // Forced results, the no-write mode and a missing interface are global settings of the
        // library; without this reset they would reach the next test.
        tilwerk::ResetAll();
        std::system(("rm -rf '" + m_folder + "'").c_str());
    }
    std::string File(const std::string &name) const { return m_folder + "/" + name; }
    std::string WriteFile(const std::string &name, const std::string &text)
    {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before its path is handed on. An existing file of that name is replaced.
        std::ofstream(File(name), std::ios::binary) << text;
        return File(name);
    }
    // Prepares a chart of `count` patches on a page of `w` x `h` points.
    void Prepare(int count, int w, int h, const std::string &base = "chart")
    {
        // The call log test checks these setters by position: this one is entry 1 and
        // SetOutputFile is entry 6. A setter added or moved here shifts those indexes.
        m_chart->SetTargetFile(wxString::FromUTF8(WriteFile("target.it8", MakeTarget(count))));
        m_chart->SetColorSpace("CMYK", -1);
        m_chart->SetInstrument(wxString(), 21);
        m_chart->SetPageSize(w, h, true);
        m_chart->SetPreviewOutput(true);
        // The other outputs take their names from this one: "chart.pdf" is accompanied by
        // "chart.jpg" and "chart.it8".
        m_chart->SetOutputFile(wxString::FromUTF8(File(base + ".pdf")));
    }

    std::string m_folder;
    // Not owned by the fixture: GetTilwerkInterface hands out the same object again when asked a
    // second time, and nothing here deletes it.
    ITilwerkChart *m_chart = nullptr;
};

TEST_F(TilwerkTest, OnePageChartWritesAValidPdfPreviewAndMeasuringTarget)
{
    Prepare(136, 842, 1191);
    m_chart->SetPatchInfoFile(wxString::FromUTF8(WriteFile("label.xml",
        "<?xml version=\"1.0\"?>\n<kvttext><entry><key>Server: </key><value>srv/P1</value></entry></kvttext>\n")));
    // Starts at a value that Generate cannot report, so a page count left unset is noticed.
    int pages = -1;
    ASSERT_EQ(m_chart->Generate(pages), kTilwerkOk);
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(PdfPages(File("chart.pdf")), 1);
    EXPECT_TRUE(QpdfCheck(File("chart.pdf")));
    // The label's key and value must come out as one run of text, "Server: " followed directly by
    // "srv/P1".
    EXPECT_NE(Shell("pdftotext '" + File("chart.pdf") + "' - 2>/dev/null").find("Server: srv/P1"),
              std::string::npos);
    // wxImage can load a JPEG only after this handler is registered; wxImage takes ownership of
    // it.
    wxImage::AddHandler(new wxJPEGHandler);
    wxImage preview;
    ASSERT_TRUE(preview.LoadFile(File("chart.jpg"), wxBITMAP_TYPE_JPEG));
    // The preview has one pixel per point of the page, so its size equals the numbers given to
    // Prepare.
    EXPECT_EQ(preview.GetWidth(), 842);
    EXPECT_EQ(preview.GetHeight(), 1191);
    // A chart with a single page uses the plain preview name; the numbered form belongs to charts
    // with several pages.
    EXPECT_FALSE(Exists(File("chart.jpg (Page 1 of 1).jpg")));

    // The measuring target: the header verbatim, then every patch.
    const std::string it8 = Read(File("chart.it8"));
    EXPECT_EQ(it8.rfind(kHeader, 0), 0u) << it8.substr(0, 200);
    EXPECT_NE(it8.find("NUMBER_OF_SETS 136\n"), std::string::npos);
    EXPECT_NE(it8.find("\n136\t"), std::string::npos);
    // Patch 1 by the formula of MakeTarget: 1*7, 1*13, 1*3 and (1 % 5)*20. The tab that ended the
    // row in the input is gone.
    EXPECT_NE(it8.find("\n1\t7\t13\t3\t20\n"), std::string::npos);
}

TEST_F(TilwerkTest, ChartsPaginateByPageSizeDeviceAndVariant)
{
    struct Case
    {
        int patches, width, height, device, variant, expectedMin, expectedMax;
    };
    // Strip instruments (21) take larger patches than the iSis (26); the
    // large-patch variant 4 needs more pages again.
    const Case cases[] = {
        {4028, 612, 792, 21, 0, 2, 100},
        {4028, 842, 1191, 21, 0, 2, 100},
        {4028, 842, 1191, 26, 0, 2, 100},
        {4028, 842, 1191, 26, 4, 2, 100},
    };
    std::vector<int> counts;
    for (const Case &c : cases) {
        Prepare(c.patches, c.width, c.height);
        // Replaces the instrument 21 that Prepare has just set. Prepare leaves the layout variant
        // alone, so every case states it, 0 included.
        m_chart->SetInstrument(wxString(), c.device);
        m_chart->SetLayoutVariant(c.variant);
        int pages = 0;
        ASSERT_EQ(m_chart->Generate(pages), kTilwerkOk);
        EXPECT_EQ(PdfPages(File("chart.pdf")), pages);
        // The total is part of the name, for example "chart.jpg (Page 1 of 3).jpg", so files left
        // by an earlier case with another page count cannot satisfy this check.
        for (int p = 1; p <= pages; ++p)
            EXPECT_TRUE(Exists(File("chart.jpg (Page " + std::to_string(p) + " of " +
                                    std::to_string(pages) + ").jpg")));
        EXPECT_GE(pages, c.expectedMin);
        // The counts are compared with one another further down, so the layout may change its
        // exact page numbers as long as these relations hold.
        counts.push_back(pages);
    }
    EXPECT_GT(counts[0], counts[1]); // Letter needs more pages than A3
    EXPECT_GT(counts[1], counts[2]); // the iSis packs more patches on a page
    EXPECT_GT(counts[3], counts[2]); // variant 4: larger patches
    EXPECT_TRUE(QpdfCheck(File("chart.pdf")));
}

TEST_F(TilwerkTest, PageSizesOutsideTheLimitsAnswerTheSizeError)
{
    // The first four sizes break the limit on one side each while the other side is ordinary; the
    // last breaks it on both.
    const std::pair<int, int> sizes[] = {{100, 792}, {612, 100}, {4000, 792}, {612, 3601}, {0, 0}};
    for (const auto &size : sizes) {
        Prepare(136, size.first, size.second);
        int pages = -1;
        EXPECT_EQ(m_chart->Generate(pages), kTilwerkPageSizeError) << size.first << "x" << size.second;
        // A rejected size sets the count to 0 and does not leave the caller's -1 in place.
        EXPECT_EQ(pages, 0);
        EXPECT_FALSE(Exists(File("chart.pdf")));
    }
    // Within the limits, but the label leaves no room for a row of patches.
    Prepare(136, 400, 144);
    const std::string label = WriteFile("label.xml",
        "<?xml version=\"1.0\"?>\n<kvttext><entry><key>Server: </key><value>s</value></entry></kvttext>\n");
    m_chart->SetPatchInfoFile(wxString::FromUTF8(label));
    int pages = -1;
    EXPECT_EQ(m_chart->Generate(pages), kTilwerkPageSizeError);
    // The smallest allowed side is itself accepted on both axes, so the limit is inclusive.
    Prepare(136, kTilwerkMinPageSide, kTilwerkMinPageSide);
    // Prepare does not clear the label, and with the one from the previous step this small page
    // could run out of room. An empty name takes it away.
    m_chart->SetPatchInfoFile(wxString());
    EXPECT_EQ(m_chart->Generate(pages), kTilwerkOk);
}

TEST_F(TilwerkTest, BadTargetsAnswerTheGeneralErrorAndWriteNothing)
{
    const std::string format = "BEGIN_DATA_FORMAT\nID CMYK_C CMYK_M CMYK_Y CMYK_K\nEND_DATA_FORMAT\n";
    // Each text breaks a different condition. The short row, for instance, has four values for the
    // five declared columns.
    const std::string targets[] = {
        std::string(kHeader),                                                         // no data
        format + "BEGIN_DATA\nEND_DATA\n",                                            // no rows
        format + "BEGIN_DATA\n1 0 0 0\nEND_DATA\n",                                   // short row
        format + "BEGIN_DATA\n1 0 x 0 0\nEND_DATA\n",                                 // not a number
        format + "BEGIN_DATA\n1 0 0 0 0\n",                                           // no END_DATA
        "BEGIN_DATA_FORMAT\nID\nEND_DATA_FORMAT\nBEGIN_DATA\n1\nEND_DATA\n",          // no colours
    };
    for (const std::string &text : targets) {
        Prepare(1, 612, 792);
        // Prepare has set a good target; this call replaces it, so the bad file is the sole reason
        // for the failure.
        m_chart->SetTargetFile(wxString::FromUTF8(WriteFile("bad.it8", text)));
        int pages = -1;
        EXPECT_EQ(m_chart->Generate(pages), kTilwerkGeneralError) << text;
        EXPECT_EQ(pages, 0);
        // The folder is shared by all rounds, so a file written by mistake in one of them would be
        // caught at once.
        EXPECT_FALSE(Exists(File("chart.pdf")));
        EXPECT_FALSE(Exists(File("chart.it8")));
    }
    Prepare(1, 612, 792);
    m_chart->SetTargetFile(wxString::FromUTF8(File("missing.it8")));
    int pages = -1;
    EXPECT_EQ(m_chart->Generate(pages), kTilwerkGeneralError);
}

TEST_F(TilwerkTest, ForcedResultsMissingInterfaceNoWriteModeAndCallLog)
{
    Prepare(46, 612, 792);
    // The 2 picks the second Generate from here on: the first succeeds, the second gives the
    // forced error, and the third succeeds again without a reset.
    tilwerk::ForceGenerateResult(kTilwerkPageSizeError, 2);
    int pages = 0;
    EXPECT_EQ(m_chart->Generate(pages), kTilwerkOk);
    // The removal has to succeed, which proves that the first run wrote the file. With it gone,
    // the check after the forced error shows that a failing run writes nothing.
    ASSERT_EQ(std::remove(File("chart.pdf").c_str()), 0);
    EXPECT_EQ(m_chart->Generate(pages), kTilwerkPageSizeError);
    EXPECT_FALSE(Exists(File("chart.pdf")));
    EXPECT_EQ(m_chart->Generate(pages), kTilwerkOk);
    EXPECT_TRUE(Exists(File("chart.pdf")));

    const std::vector<std::string> log = tilwerk::CallLog();
    // Nine entries are the interface call, the six setters of Prepare and two runs of Generate;
    // this guards the indexes up to 8 below.
    ASSERT_GE(log.size(), 9u);
    EXPECT_EQ(log[0], "GetTilwerkInterface()");
    // Just the prefix is compared, because the argument is a path in a temporary folder that
    // differs from run to run.
    EXPECT_EQ(log[1].rfind("SetTargetFile(", 0), 0u);
    EXPECT_EQ(log[2], "SetColorSpace(CMYK, -1)");
    EXPECT_EQ(log[3], "SetInstrument(, 21)");
    // Booleans are logged as 1 or 0, and an empty string as nothing at all, as in the instrument
    // line above.
    EXPECT_EQ(log[4], "SetPageSize(612, 792, 1)");
    EXPECT_EQ(log[5], "SetPreviewOutput(1)");
    // The result code comes first and the page count follows in brackets, so the forced run below
    // shows its error with 0 pages.
    EXPECT_EQ(log[7], "Generate() = 0 [1]");
    EXPECT_EQ(log[8], "Generate() = -2355 [0]");

    // Both files exist from the last run and would hide the effect of the no-write mode if they
    // stayed.
    std::remove(File("chart.pdf").c_str());
    std::remove(File("chart.jpg").c_str());
    tilwerk::SetWriteFiles(false);
    EXPECT_EQ(m_chart->Generate(pages), kTilwerkOk);
    // The layout is still worked out without writing, so the page count is the real one.
    EXPECT_EQ(pages, 1);
    EXPECT_FALSE(Exists(File("chart.pdf")));
    EXPECT_FALSE(Exists(File("chart.jpg")));

    tilwerk::SetInterfaceMissing(true);
    EXPECT_EQ(GetTilwerkInterface(), nullptr);
    tilwerk::SetInterfaceMissing(false);
    // Once the interface is back, it is the same object as before, so pointers fetched earlier
    // stay usable.
    EXPECT_EQ(GetTilwerkInterface(), m_chart);
}

} // namespace

namespace {

// The installed reference charts and warm-up target are read in full, with
// their colour spaces, and handed on in the measuring target.
TEST_F(TilwerkTest, ShippedReferenceChartsGenerate)
{
    const std::string folder = std::string(QUILLAR_SOURCE_ROOT) + "/resources/tilwerk/IT8 Reference Data/";
    // The number is the count of patches that the written measuring target must declare for that
    // chart.
    const std::pair<std::string, int> charts[] = {
        {"KVT Profiling Chart CMYKOG.it8", 469}, {"KVT Profiling Chart CMYKRGB.it8", 599},
        {"KVT Profiling Chart CMYKOV.it8", 469}, {"KVT Profiling Chart CMYKOB.it8", 469},
        {"KVT Profiling Chart CMYKO.it8", 355},  {"WarmUp.it8", 27},
    };
    for (const auto &chart : charts) {
        SCOPED_TRACE(chart.first);
        // The inks are cut out of the file name: "KVT Profiling Chart " has 20 characters and
        // ".it8" has 4. A name of 30 characters therefore leaves 6, such as "CMYKOG". The warm-up
        // file carries no inks in its name and is treated as CMYK.
        const std::string inks = chart.first == "WarmUp.it8" ? "CMYK" : chart.first.substr(20, chart.first.size() - 24);
        m_chart->SetTargetFile(wxString::FromUTF8(folder + chart.first));
        m_chart->SetColorSpace(inks, -1);
        m_chart->SetPageSize(842, 1191, true);
        m_chart->SetOutputFile(wxString::FromUTF8(File("ref.pdf")));
        int pages = 0;
        ASSERT_EQ(m_chart->Generate(pages), kTilwerkOk);
        EXPECT_EQ(PdfPages(File("ref.pdf")), pages);
        const std::string it8 = Read(File("ref.it8"));
        EXPECT_NE(it8.find("NUMBER_OF_SETS " + std::to_string(chart.second) + "\n"), std::string::npos);
        // The ink set in the output must equal the colour space passed in, in the same order of
        // letters.
        EXPECT_NE(it8.find("INK_SET\t\"" + inks + "\""), std::string::npos);
    }
}

} // namespace

namespace {

// The fills of a chart PDF's content streams outside text objects: each
// fill colour operator ("k" four values, "rg" three) that is followed by
// one "re" and "f".
std::vector<std::vector<double>> PatchFills(const std::string &pdf)
{
    // The search works on the raw bytes split at white space, so it finds the operators only in
    // content streams that are not compressed.
    std::vector<std::vector<double>> fills;
    std::istringstream in(pdf);
    std::vector<std::string> tokens;
    std::string token;
    while (in >> token)
        tokens.push_back(token);
    bool inText = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i] == "BT")
            inText = true;
        else if (tokens[i] == "ET")
            inText = false;
        // The label's text can set its fill colour with the same operators, so anything between BT
        // and ET is left out.
        if (inText || (tokens[i] != "k" && tokens[i] != "rg"))
            continue;
        const std::size_t n = tokens[i] == "k" ? 4 : 3;
        // PDF operands come before their operator. In "0.1 0.2 0.3 0.4 k 10 20 30 40 re f", "k" is
        // token 4, so "re" is token 9 and "f" token 10. The first two checks keep i - n from
        // wrapping below zero and i + 6 inside the vector.
        if (i < n || i + 6 >= tokens.size() || tokens[i + 5] != "re" || tokens[i + 6] != "f")
            continue;
        std::vector<double> values;
        for (std::size_t v = i - n; v < i; ++v)
            values.push_back(std::atof(tokens[v].c_str()));
        fills.push_back(values);
    }
    return fills;
}

TEST_F(TilwerkTest, MeasurementPageSequenceWritesOneFillPerPatchInReferenceOrder)
{
    // `scale` is the full value of a channel in the target file; dividing by it gives the 0 to 1
    // range of PDF colour operands.
    struct Case
    {
        const char *model;
        const char *fields;
        double scale;
    };
    for (const Case &c : {Case{"RGB", "SAMPLE_ID\tRGB_R\tRGB_G\tRGB_B", 255.0},
                          Case{"CMYK", "SAMPLE_ID\tCMYK_C\tCMYK_M\tCMYK_Y\tCMYK_K", 100.0}}) {
        SCOPED_TRACE(c.model);
        const bool rgb = std::string(c.model) == "RGB";
        std::ostringstream target;
        target << "CGATS.17\t\nBEGIN_DATA_FORMAT\n" << c.fields << "\nEND_DATA_FORMAT\n"
               << "NUMBER_OF_SETS 46\nBEGIN_DATA\n";
        std::vector<std::vector<double>> expected;
        for (int i = 0; i < 46; ++i) {
            std::vector<double> row;
            target << i + 1 << "\t";
            for (int ch = 0; ch < (rgb ? 3 : 4); ++ch) {
                // The values are spread so that no two patches share their first channel, which
                // exposes a swapped order. For i = 1 and ch = 1, RGB gives 37 + 91 = 128, expected
                // as about 0.502, and CMYK gives 11 + 29 = 40, expected as 0.4.
                const int value = rgb ? (i * 37 + ch * 91) % 256 : (i * 11 + ch * 29) % 101;
                row.push_back(value / c.scale);
                target << value << "\t";
            }
            expected.push_back(row);
            target << "\n";
        }
        target << "END_DATA\n";
        tilwerk::ResetAll();
        const std::string pdf = File(std::string("page_") + c.model + ".pdf");
        // The page has to come out although these paths lead nowhere, so this sequence must not
        // depend on the files they name.
        m_chart->Initialise("/nowhere/LMRZPConfig.xml", "/nowhere/IT8 Reference Data",
                            "/nowhere/Resources/Dictionary", 58);
        m_chart->SetInstrument(wxString(), 22);
        m_chart->SetTargetFile(wxString::FromUTF8(WriteFile("page.it8.in", target.str())));
        m_chart->SetColorSpace(c.model, -1);
        // At 72 points to 25.4 mm this is about 595 by 791 points, the size used for the forced
        // page in the next test.
        m_chart->SetPageSizeMillimetres(210.0, 279.0, 1);
        m_chart->SetInformationHeader(1);
        m_chart->GeneratePage(wxString::FromUTF8(pdf));
        // Neither success nor a code used in this file, so a call that leaves the variable alone
        // fails the check.
        int error = -99;
        m_chart->GetLastError(&error);
        EXPECT_EQ(error, 0);
        EXPECT_STREQ(m_chart->GetErrorText(), "");
        // The second round goes on using m_chart, so Release must leave the object usable.
        m_chart->Release();

        ASSERT_TRUE(Exists(pdf));
        EXPECT_TRUE(QpdfCheck(pdf));
        EXPECT_EQ(PdfPages(pdf), 1);
        // The last four characters, ".pdf", are exchanged for ".it8".
        EXPECT_TRUE(Exists(pdf.substr(0, pdf.size() - 4) + ".it8"));
        const auto fills = PatchFills(Read(pdf));
        // Equal counts also mean that the page has no other filled rectangle that the scan would
        // take for a patch.
        ASSERT_EQ(fills.size(), expected.size());
        for (std::size_t i = 0; i < fills.size(); ++i) {
            ASSERT_EQ(fills[i].size(), expected[i].size()) << i;
            // The tolerance of 0.002 covers rounding in the PDF but is smaller than one step of a
            // channel, 1/255 or about 0.0039 for RGB and 0.01 for CMYK, so a neighbouring value
            // does not pass.
            for (std::size_t ch = 0; ch < fills[i].size(); ++ch)
                EXPECT_NEAR(fills[i][ch], expected[i][ch], 0.002) << "patch " << i;
        }
        const auto log = tilwerk::CallLog();
        // The checks count from the end of the log, so the setters before GeneratePage do not
        // matter; the guard keeps size() - 4 from wrapping.
        ASSERT_GE(log.size(), 4u);
        EXPECT_EQ(log[log.size() - 4], "GeneratePage(" + pdf + ") = 0");
        EXPECT_EQ(log[log.size() - 3], "GetLastError()");
        EXPECT_EQ(log[log.size() - 2], "GetErrorText()");
        EXPECT_EQ(log.back(), "Release()");
    }
}

// GeneratePage is not asked for a result here; failure is learned from GetLastError and
// GetErrorText afterwards.
TEST_F(TilwerkTest, AFailedMeasurementPageReportsItsErrorAndWritesNothing)
{
    m_chart->SetTargetFile(wxString::FromUTF8(WriteFile("bad_target.txt", "not a target")));
    m_chart->SetColorSpace("CMYK", -1);
    m_chart->SetPageSizeMillimetres(210.0, 279.0, 1);
    m_chart->GeneratePage(wxString::FromUTF8(File("bad.pdf")));
    // Starts at 0, the success value, so an error that is not reported makes the test fail.
    int error = 0;
    m_chart->GetLastError(&error);
    EXPECT_EQ(error, kTilwerkGeneralError);
    EXPECT_NE(std::string(m_chart->GetErrorText()), "");
    EXPECT_FALSE(Exists(File("bad.pdf")));
    EXPECT_FALSE(Exists(File("bad.it8")));

    // A forced result answers the same way.
    Prepare(46, 595, 791, "forced");
    // Prepare has supplied a valid target, so the forced code is the one reason to fail. Forcing
    // applies to GeneratePage as well as Generate, and the 1 means the next call, even though a
    // page was already attempted above.
    tilwerk::ForceGenerateResult(-7, 1);
    m_chart->GeneratePage(wxString::FromUTF8(File("forced.pdf")));
    m_chart->GetLastError(&error);
    EXPECT_EQ(error, -7);
    // Even a code without a constant in this file must come with some text.
    EXPECT_NE(std::string(m_chart->GetErrorText()), "");
    EXPECT_FALSE(Exists(File("forced.pdf")));
}

} // namespace
