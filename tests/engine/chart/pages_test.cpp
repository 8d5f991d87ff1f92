// Chart pages: the PDF files of every layout, checked with qpdf and poppler,
// their patch colours, the job-settings snippet, labels and filler patches.

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/api/cmm_colour.h"
#include "engine/api/cmm_profile.h"
#include "engine/api/cmm_tags.h"
#include "engine/calib/tonerreduction.h"
#include "engine/chart/chartpages.h"
#include "tests/engine/conversions/conv_test_util.h"

namespace {

const char *const kNames[7] = {"Cyan", "Magenta", "Yellow", "Black", "Orange", "Green", "Blue"};

// A layout ready to print: upright vector patches, the usual ink limits and
// colorant names.
ChartLayout printableLayout(uint32_t code, int32_t set, uint32_t model, int32_t size) {
    ChartLayout layout = {};
    layout.layoutCode = code;
    layout.patchSet = set;
    layout.colorModel = model;
    layout.pageSize = size;
    layout.jobSettings = 0;
    layout.keepUpright = 1;
    layout.vectorPatches = 1;
    layout.totalInkLimit = 400;
    layout.threeInkLimit = 300;
    layout.twoInkLimit = 200;
    for (int i = 0; i < 7; i++) layout.colorantNames[i] = kNames[i];
    return layout;
}

std::string tempPath(const std::string &name) {
    return ::testing::TempDir() + "chartpages_" + std::to_string(getpid()) + "_" + name;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a shell command; its exit status, and its standard output in *out.
int run(const std::string &command, std::string *out = nullptr) {
    FILE *p = popen(command.c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    int status = pclose(p);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int countOf(const std::string &haystack, const std::string &needle) {
    int count = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) count++;
    return count;
}

// The content streams of the file's pages, in page order (the writer keeps
// one uncompressed stream per page, written in creation order).
std::vector<std::string> pageContents(const std::string &pdf) {
    std::vector<std::string> pages;
    size_t at = 0;
    while ((at = pdf.find("stream\r\n", at)) != std::string::npos) {
        size_t end = pdf.find("endstream", at);
        if (end == std::string::npos) break;
        std::string body = pdf.substr(at + 8, end - at - 8);
        // PostScript objects and tint functions are not pages.
        if (body.find(" re f\n") != std::string::npos || body.find("BI\n") != std::string::npos)
            pages.push_back(body);
        at = end;
    }
    return pages;
}

// PDF pages a chart takes: the spectrophotometer and i1iO layouts share a
// large sheet between two chart pages.
int expectedSheets(const ChartLayout &layout) {
    int pages = PROF_GetChartPageCount(&layout);
    bool cells = layout.layoutCode == 1 || layout.layoutCode == 6 || layout.layoutCode == 8;
    if (cells && (layout.pageSize == 3 || layout.pageSize == 4)) return (pages + 1) / 2;
    return pages;
}

// ---- Every layout x page size x colour model ------------------------------

// The number on the last non-empty line of a command's output; -1 if
// that line is not a number.
int lastLineNumber(const std::string &text) {
    const size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos) return -1;
    const size_t newline = text.find_last_of('\n', end);
    const size_t start = newline == std::string::npos ? 0 : newline + 1;
    const std::string line = text.substr(start, end + 1 - start);
    if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos) return -1;
    return atoi(line.c_str());
}

// Removes the pages pdftoppm rendered as "<prefix>-<n>.pgm"; how many there were.
int removeRenderedPages(const std::string &prefix) {
    const std::filesystem::path stem(prefix);
    const std::string start = stem.filename().string() + "-";
    int removed = 0;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(stem.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > start.size() + 4 && name.compare(0, start.size(), start) == 0 &&
            name.compare(name.size() - 4, 4, ".pgm") == 0 &&
            name.find_first_not_of("0123456789", start.size()) == name.size() - 4) {
            std::filesystem::remove(entry.path(), error);
            removed++;
        }
    }
    return removed;
}

class ChartLayoutMatrix : public ::testing::TestWithParam<int> {};

TEST_P(ChartLayoutMatrix, EverySizeAndModelIsAValidRenderablePdf) {
    const int code = GetParam();
    const int sizes[] = {1, 2, 3, 4};
    const int models[] = {0, 1, 2, 5, 8};
    int variant = 0;
    for (int size : sizes) {
        for (int model : models) {
            SCOPED_TRACE("layout " + std::to_string(code) + " size " + std::to_string(size) + " model " +
                         std::to_string(model));
            ChartLayout layout = printableLayout(code, 1, model, size);
            // Both drawing modes and both orientations are covered across the table.
            layout.vectorPatches = variant % 2;
            layout.keepUpright = (variant / 2) % 2;
            variant++;
            std::string path = tempPath("matrix.pdf");
            ASSERT_EQ(PROF_CreatePatchChartPDF(path.c_str(), &layout), 0);
            // One qpdf run checks the file and then prints its page count
            // on the last line.
            std::string checked;
            EXPECT_EQ(run("qpdf --check --show-npages '" + path + "' 2>&1", &checked), 0) << checked;
            const int sheets = expectedSheets(layout);
            ASSERT_GT(sheets, 0);
            EXPECT_EQ(lastLineNumber(checked), sheets) << checked;
            const std::string prefix = tempPath("render");
            removeRenderedPages(prefix);
            EXPECT_EQ(run("pdftoppm -q -r 3 -gray '" + path + "' '" + prefix + "'"), 0);
            EXPECT_EQ(removeRenderedPages(prefix), sheets);
            unlink(path.c_str());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ChartLayoutMatrix, ::testing::Values(1, 2, 3, 4, 6, 7, 8));

// ---- Refused requests -------------------------------------------------------

TEST(ChartPdf, RefusedRequestsLeaveNoFile) {
    struct Case {
        uint32_t code;
        int32_t size;
        int expected;
    } cases[] = {{1, 0, -1}, {1, 5, -1}, {7, -2, -1}, {5, 1, -2}, {9, 1, -2}, {0, 3, -2}};
    for (const Case &k : cases) {
        SCOPED_TRACE("layout " + std::to_string(k.code) + " size " + std::to_string(k.size));
        ChartLayout layout = printableLayout(k.code, 1, 0, k.size);
        std::string path = tempPath("refused.pdf");
        unlink(path.c_str());
        EXPECT_EQ(PROF_CreatePatchChartPDF(path.c_str(), &layout), k.expected);
        EXPECT_NE(access(path.c_str(), F_OK), 0);
    }
}

TEST(ChartPdf, SetsThePageSizeAndDefaultLocale) {
    struct Case {
        int32_t size, width, height;
    } cases[] = {{1, 595, 842}, {2, 612, 792}, {3, 842, 1191}, {4, 792, 1224}};
    for (const Case &k : cases) {
        ChartLayout layout = printableLayout(7, 7, 0, k.size);
        std::string path = tempPath("size.pdf");
        ASSERT_EQ(chart_createPDF(path.c_str(), &layout), 0);
        EXPECT_EQ(layout.pageWidth, k.width);
        EXPECT_EQ(layout.pageHeight, k.height);
        EXPECT_STREQ(layout.locale, "en_US");
        std::string box = "/MediaBox [ 0 0 " + std::to_string(k.width) + " " + std::to_string(k.height) + " ]";
        EXPECT_NE(readFile(path).find(box), std::string::npos) << box;
        unlink(path.c_str());
    }
}

// ---- Patch colours as poppler renders them -------------------------------

// A binary PPM (P6) read into memory.
struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char *at(int x, int y) const { return &rgb[3 * ((size_t)y * width + x)]; }
};

bool readPPM(const std::string &path, Image *image) {
    std::string data = readFile(path);
    int maxval = 0, consumed = 0;
    if (sscanf(data.c_str(), "P6 %d %d %d%n", &image->width, &image->height, &maxval, &consumed) != 3) return false;
    if (maxval != 255) return false;
    size_t offset = (size_t)consumed + 1;
    size_t size = (size_t)image->width * image->height * 3;
    if (data.size() < offset + size) return false;
    image->rgb.assign(data.begin() + offset, data.begin() + offset + size);
    return true;
}

// A one-page PDF of DeviceCMYK swatches, 20 points each, 30 apart.
std::string swatchPdf(const std::vector<std::vector<uint8_t>> &swatches, int columns, int width, int height) {
    std::string content;
    char line[160];
    for (size_t i = 0; i < swatches.size(); i++) {
        const auto &v = swatches[i];
        snprintf(line, sizeof line, "%.6f %.6f %.6f %.6f k %d %d 20 20 re f\n", v[0] / 255.0, v[1] / 255.0,
                 v[2] / 255.0, v[3] / 255.0, 5 + 30 * (int)(i % columns), 5 + 30 * (int)(i / columns));
        content += line;
    }
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
            "] /Contents 4 0 R /Resources << >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    std::string pdf = "%PDF-1.3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); i++) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

class ChartRenderedColours : public ::testing::TestWithParam<int> {};

// Layout 1 on A4, upright: the centre of every patch shows the ink-limited
// device values, drawn as rectangles (1) or as one-pixel images (0).
TEST_P(ChartRenderedColours, PatchCentresMatchTheInkLimitedValues) {
    ChartLayout layout = printableLayout(1, 1, 0, 1);
    layout.vectorPatches = GetParam();
    // Limits low enough that many patches of the set are reduced.
    layout.totalInkLimit = 240;
    layout.threeInkLimit = 200;
    layout.twoInkLimit = 160;
    const int32_t limits[3] = {612, 510, 408};
    std::string path = tempPath("colours.pdf");
    ASSERT_EQ(chart_createPDF(path.c_str(), &layout), 0);
    ASSERT_EQ(chart_getPatchCount(&layout), 234);

    std::vector<std::vector<uint8_t>> expected;
    int reduced = 0;
    for (int n = 0; n < 234; n++) {
        float values[8] = {0};
        int id = 0;
        const char *name = nullptr;
        ASSERT_EQ(chart_lookupPatch(n, &layout, values, &id, &name), 0);
        uint8_t b[4];
        for (int i = 0; i < 4; i++) b[i] = (uint8_t)(values[i] / 100.0 * 255.0 + 0.5);
        uint8_t before[4];
        memcpy(before, b, 4);
        Patch_tonerReduction(nullptr, limits, 1, 1, &b[0], &b[1], &b[2], &b[3], 0, 0);
        if (memcmp(before, b, 4) != 0) reduced++;
        expected.emplace_back(b, b + 4);
    }
    ASSERT_GT(reduced, 20);  // the limits matter for this set

    std::string reference = tempPath("reference.pdf");
    {
        std::ofstream out(reference, std::ios::binary);
        out << swatchPdf(expected, 18, 560, 400);
    }
    std::string chartImage = tempPath("chart"), referenceImage = tempPath("ref");
    ASSERT_EQ(run("pdftoppm -q -r 72 -singlefile '" + path + "' '" + chartImage + "'"), 0);
    ASSERT_EQ(run("pdftoppm -q -r 72 -singlefile '" + reference + "' '" + referenceImage + "'"), 0);
    Image chart, ref;
    ASSERT_TRUE(readPPM(chartImage + ".ppm", &chart));
    ASSERT_TRUE(readPPM(referenceImage + ".ppm", &ref));
    ASSERT_EQ(chart.width, 595);
    ASSERT_EQ(chart.height, 842);

    int mismatches = 0;
    for (int n = 0; n < 234; n++) {
        int s = n / 18, j = n % 18;
        // Strip s, patch j, from the centre of the A4 page.
        double cx = 297.5 + 169.087 - 34.016 * s + 34.016 / 2;
        double cy = 421.0 - 314.107 + 34.016 * j + 28.346 / 2;
        const unsigned char *got = chart.at((int)cx, (int)(842 - cy));
        double rx = 5 + 30 * (n % 18) + 10, ry = 5 + 30 * (n / 18) + 10;
        const unsigned char *want = ref.at((int)rx, (int)(400 - ry));
        for (int ch = 0; ch < 3; ch++) {
            if (abs((int)got[ch] - (int)want[ch]) > 4) {
                if (mismatches++ < 10)
                    ADD_FAILURE() << "patch " << n << " channel " << ch << ": " << (int)got[ch] << " vs "
                                  << (int)want[ch];
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    unlink(path.c_str());
    unlink(reference.c_str());
    unlink((chartImage + ".ppm").c_str());
    unlink((referenceImage + ".ppm").c_str());
}

INSTANTIATE_TEST_SUITE_P(DrawingModes, ChartRenderedColours, ::testing::Values(1, 0));

// ---- Job-settings snippet ---------------------------------------------------

const char kMatchCopySnippet[] =
    "{\n"
    "  %%TORVIN: UseCreateProfileSettings 1\n"
    "  userdict /KVTColordict known {\n"
    "    [\n"
    "      [(MATCHCOPY) /SetCMYKSimulation]\n"
    "      [(.MatchCopy) /SetCMYKSimulation]\n"
    "      [/DisableBlackOverprint]\n"
    "      [/DisablePureBlack]\n"
    "    ]\n"
    "    gsave\n"
    "    {dup KVTColordict exch dup length 1 sub get known {aload pop KVTColordict exch get exec}{pop} ifelse} "
    "forall\n"
    "    grestore\n"
    "  } if\n"
    "} bind exec\n";

const char kNoneSnippet[] =
    "{\n"
    "  %%TORVIN: UseCreateProfileSettings 1\n"
    "  userdict /KVTColordict known {\n"
    "    [\n"
    "      [(.None) /SetCMYKSimulation]\n"
    "      [/DisableBlackOverprint]\n"
    "      [/DisablePureBlack]\n"
    "    ]\n"
    "    gsave\n"
    "    {dup KVTColordict exch dup length 1 sub get known {aload pop KVTColordict exch get exec}{pop} ifelse} "
    "forall\n"
    "    grestore\n"
    "  } if\n"
    "} bind exec\n";

// The body of the PostScript object, "" when the file has none.
std::string postScriptBody(const std::string &pdf) {
    size_t at = pdf.find("/Subtype /PS");
    if (at == std::string::npos) return "";
    size_t start = pdf.find("stream\r\n", at);
    if (start == std::string::npos) return "";
    size_t end = pdf.find("endstream", start);
    if (end == std::string::npos) return "";
    return pdf.substr(start + 8, end - start - 8);
}

TEST(ChartPdf, JobSettingsSnippetIsExactAndOnEveryPage) {
    struct Case {
        int32_t jobSettings;
        const char *snippet;  // nullptr: no PostScript object
    } cases[] = {{0, kMatchCopySnippet}, {1, kNoneSnippet}, {-1, nullptr}, {2, nullptr}};
    for (const Case &k : cases) {
        SCOPED_TRACE("jobSettings " + std::to_string(k.jobSettings));
        ChartLayout layout = printableLayout(2, 7, 0, 1);  // 8 pages
        layout.jobSettings = k.jobSettings;
        std::string path = tempPath("job.pdf");
        ASSERT_EQ(chart_createPDF(path.c_str(), &layout), 0);
        std::string pdf = readFile(path);
        const int pages = PROF_GetChartPageCount(&layout);
        ASSERT_EQ(pages, 8);
        if (k.snippet) {
            EXPECT_EQ(postScriptBody(pdf), k.snippet);
            EXPECT_EQ(countOf(pdf, "/Ps1 Do\n"), pages);
        } else {
            EXPECT_EQ(pdf.find("/Subtype /PS"), std::string::npos);
            EXPECT_EQ(countOf(pdf, " Do\n"), 0);
        }
        unlink(path.c_str());
    }
}

// ---- Labels, letters and fillers ---------------------------------------------

struct TextCase {
    const char *what;
    uint32_t code;
    int32_t set;
    int32_t size;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

TEST(ChartPdf, LettersAndNumbersStandWhereTheLayoutPutsThem) {
    const TextCase cases[] = {
        {"234 patches on one page: plain strip letters and patch numbers 1-18",
         1, 1, 1,
         {"(A) Tj", "(M) Tj", "( 1) Tj", "( 9) Tj", "(18) Tj", "( 1/1) Tj"},
         {"(N) Tj", "(1-A) Tj", "(19) Tj"}},
        {"46 patches: page-numbered strip letters", 1, 7, 1, {"(1-A) Tj", "(1-B) Tj", "(1-C) Tj"}, {"(1-D) Tj", "(A) Tj"}},
        {"i1iO code 6 letters", 6, 1, 1, {"(B) Tj", "(C) Tj", "(A) Tj", "( 1/1) Tj"}, {}},
        {"i1iO code 8 draws no letters", 8, 1, 1, {"( 1/1) Tj"}, {"(A) Tj", "(B) Tj", "(C) Tj"}},
        {"ILS strips past 26 pages take two letters", 2, 1, 1,
         {"(A- 1) Tj", "(A- 6) Tj", "(Z- 6) Tj", "(AA- 1) Tj", "(AM- 6) Tj"},
         {"(A- 7) Tj", "(AN- 1) Tj"}},
        {"ILS 21-patch strips on A3", 3, 1, 3, {"(A-21) Tj", "(L- 1) Tj"}, {"(M- 1) Tj"}},
        {"FWA grid: set 14, pages 11 to 14", 7, 14, 1, {"(1-A) Tj", "(4-H) Tj"}, {"(5-A) Tj"}},
        {"FWA: no grid for set 10", 7, 10, 1, {}, {"(1-A) Tj"}},
    };
    ChartLabel labels[4] = {{"Printer: ", "Lumora X1"}, {"Paper: ", "Gloss"}, {"Page:", nullptr}, {"Date: ", "2026"}};
    for (const TextCase &k : cases) {
        SCOPED_TRACE(k.what);
        ChartLayout layout = printableLayout(k.code, k.set, 0, k.size);
        layout.labels = labels;
        layout.labelCount = 4;
        std::string path = tempPath("text.pdf");
        ASSERT_EQ(chart_createPDF(path.c_str(), &layout), 0);
        std::string pdf = readFile(path);
        for (const std::string &s : k.present) EXPECT_NE(pdf.find(s), std::string::npos) << s;
        for (const std::string &s : k.absent) EXPECT_EQ(pdf.find(s), std::string::npos) << s;
        unlink(path.c_str());
    }
}

TEST(ChartPdf, FwaGridLabelsOnlyOnTheGridPage) {
    ChartLayout layout = printableLayout(7, 11, 0, 1);  // 12 pages, the grid on page 11
    std::string path = tempPath("grid.pdf");
    ASSERT_EQ(chart_createPDF(path.c_str(), &layout), 0);
    std::vector<std::string> pages = pageContents(readFile(path));
    ASSERT_EQ((int)pages.size(), 12);
    for (int p = 0; p < 12; p++) {
        bool grid = pages[p].find("(1-A) Tj") != std::string::npos;
        EXPECT_EQ(grid, p == 10) << "page " << p + 1;
        if (grid) {
            for (char letter = 'A'; letter <= 'H'; letter++)
                EXPECT_NE(pages[p].find(std::string("(1-") + letter + ") Tj"), std::string::npos) << letter;
        }
    }
    unlink(path.c_str());
}

TEST(ChartPdf, IdentificationBlockOnEveryChartPage) {
    ChartLabel labels[3] = {{"Printer:", "X1"}, {"Paper: ", "Gloss"}, {"Page:", "ignored"}};
    ChartLayout layout = printableLayout(1, 2, 0, 1);  // 928 patches: 4 chart pages
    layout.labels = labels;
    layout.labelCount = 3;
    std::string path = tempPath("ident.pdf");
    ASSERT_EQ(chart_createPDF(path.c_str(), &layout), 0);
    std::vector<std::string> pages = pageContents(readFile(path));
    ASSERT_EQ((int)pages.size(), 4);
    for (int p = 0; p < 4; p++) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        // Text may be split by kerning: "[(P) 30 (aper:) ...] TJ".
        EXPECT_NE(pages[p].find("(Printer:)"), std::string::npos);
        EXPECT_NE(pages[p].find("(X1) Tj"), std::string::npos);
        EXPECT_NE(pages[p].find("(Gloss) Tj"), std::string::npos);
        // Entry 2 carries the page counter instead of its value.
        EXPECT_NE(pages[p].find("( " + std::to_string(p + 1) + "/4) Tj"), std::string::npos);
        EXPECT_EQ(pages[p].find("(ignored) Tj"), std::string::npos);
        // Caption and value of an entry share one text line, turned upwards.
        EXPECT_NE(pages[p].find("0 1 -1 0 203.102 -314.107 cm"), std::string::npos);
    }
    unlink(path.c_str());
}

TEST(ChartPdf, LargeSheetsCarryTwoChartPagesRightCellFirst) {
    ChartLayout layout = printableLayout(1, 1, 0, 3);  // one chart page on A3
    std::string path = tempPath("a3.pdf");
    ASSERT_EQ(chart_createPDF(path.c_str(), &layout), 0);
    std::vector<std::string> pages = pageContents(readFile(path));
    ASSERT_EQ((int)pages.size(), 1);
    // Turned by a quarter, the chart in the right-hand cell of 595 x 842.
    EXPECT_NE(pages[0].find("0 1 -1 0 842 0 cm\n"), std::string::npos);
    EXPECT_NE(pages[0].find("1 0 0 1 892.5 421 cm\n"), std::string::npos);
    unlink(path.c_str());

    layout = printableLayout(6, 2, 0, 4);  // 928 patches: 2 chart pages on one Tabloid sheet
    ASSERT_EQ(chart_createPDF(path.c_str(), &layout), 0);
    pages = pageContents(readFile(path));
    ASSERT_EQ((int)pages.size(), 1);
    EXPECT_NE(pages[0].find("1 0 0 1 918 396 cm\n"), std::string::npos);  // right cell: 612 + 306
    EXPECT_NE(pages[0].find("1 0 0 1 306 396 cm\n"), std::string::npos);  // then the left
    EXPECT_LT(pages[0].find("1 0 0 1 918 396 cm\n"), pages[0].find("1 0 0 1 306 396 cm\n"));
    unlink(path.c_str());
}

TEST(ChartPdf, HalfTurnUnlessUpright) {
    for (int upright : {0, 1}) {
        ChartLayout layout = printableLayout(7, 10, 0, 1);  // 11 pages
        layout.keepUpright = upright;
        std::string path = tempPath("turn.pdf");
        ASSERT_EQ(chart_createPDF(path.c_str(), &layout), 0);
        std::vector<std::string> pages = pageContents(readFile(path));
        ASSERT_EQ((int)pages.size(), 11);
        for (const std::string &page : pages)
            EXPECT_EQ(page.find("q\n-1 0 0 -1 595 842 cm\n") != std::string::npos, upright == 0);
        unlink(path.c_str());
    }
}

// The fill colours of the rectangles of a page whose width and height are
// given, in drawing order ("c m y k" as written, "rg r g b" for RGB).
std::vector<std::string> fillsOfSize(const std::string &page, const std::string &size) {
    std::vector<std::string> fills;
    std::istringstream in(page);
    std::string line, colour;
    while (std::getline(in, line)) {
        if (line.size() > 2 && line.compare(line.size() - 2, 2, " k") == 0) colour = line.substr(0, line.size() - 2);
        if (line.size() > 3 && line.compare(line.size() - 3, 3, " rg") == 0)
            colour = "rg " + line.substr(0, line.size() - 3);
        if (line.size() > 5 && line.compare(line.size() - 5, 5, " re f") == 0 &&
            line.find(" " + size + " re f") != std::string::npos)
            fills.push_back(colour);
    }
    return fills;
}

TEST(ChartPdf, FillerPatchesAlternateFullAndEmpty) {
    struct Case {
        const char *what;
        uint32_t code;
        int32_t set;
        const char *patchSize;  // the patch rectangle's "width height"
        int fillers;
    } cases[] = {
        {"ILS code 2: 46 patches in strips of 6", 2, 7, "127.559 45.3543", 2},
        {"ILS code 3: 46 patches in strips of 11", 3, 7, "144.567 45.3543", 9},
        {"FWA: 46 patches in columns of 12", 7, 7, "56.6929 56.6929", 2},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        ChartLayout layout = printableLayout(k.code, k.set, 0, 1);
        // No effective ink limit: a full filler keeps all four inks at 100 %.
        layout.totalInkLimit = layout.threeInkLimit = layout.twoInkLimit = 400;
        std::string path = tempPath("filler.pdf");
        ASSERT_EQ(chart_createPDF(path.c_str(), &layout), 0);
        std::vector<std::string> pages = pageContents(readFile(path));
        ASSERT_FALSE(pages.empty());
        std::vector<std::string> fills = fillsOfSize(pages.back(), k.patchSize);
        ASSERT_GE((int)fills.size(), k.fillers);
        std::vector<std::string> tail(fills.end() - k.fillers, fills.end());
        // Fillers alternate between all inks full and paper.
        for (int i = 0; i < k.fillers; i++) {
            EXPECT_TRUE(tail[i] == "1 1 1 1" || tail[i] == "0 0 0 0") << tail[i];
            if (i > 0) {
                EXPECT_NE(tail[i], tail[i - 1]);
            }
        }
        // The patch before the fillers is the set's last one, not a filler.
        float values[8];
        int id;
        const char *name;
        ASSERT_EQ(chart_lookupPatch(45, &layout, values, &id, &name), 0);
        ASSERT_NE(chart_lookupPatch(46, &layout, values, &id, &name), 0);
        unlink(path.c_str());
    }
}

TEST(ChartPdf, RgbAndExtraColorantChartsUseTheirOwnSpaces) {
    struct Case {
        uint32_t model;
        int vector;
        const char *marker;
    } cases[] = {
        {0, 1, " rg\n"},  // set 6 is RGB whatever the record says
        {1, 1, " rg\n"},
        {1, 0, "/CS /RGB"},
        {2, 1, " scn\n"},
        {8, 0, "/CS /Cs"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.model) + " " + k.marker);
        ChartLayout layout = printableLayout(1, k.model <= 1 ? 6 : 7, k.model, 1);
        layout.vectorPatches = k.vector;
        std::string path = tempPath("spaces.pdf");
        ASSERT_EQ(chart_createPDF(path.c_str(), &layout), 0);
        std::string pdf = readFile(path);
        EXPECT_NE(pdf.find(k.marker), std::string::npos);
        if (k.model <= 1) {
            EXPECT_EQ(layout.colorModel, 1u);
        }
        if (k.model <= 1 && k.vector) {
            // Every patch is painted in RGB.
            int patches = 0;
            for (const std::string &page : pageContents(pdf)) {
                for (const std::string &fill : fillsOfSize(page, "34.016 28.346")) {
                    EXPECT_EQ(fill.compare(0, 3, "rg "), 0) << fill;
                    patches++;
                }
            }
            EXPECT_EQ(patches, 918);
        }
        EXPECT_EQ(run("qpdf --check '" + path + "' >/dev/null 2>&1"), 0);
        unlink(path.c_str());
    }
}

TEST(ChartPdf, PlainAsciiTest) {
    struct Case {
        const char *text;
        int expected;
    } cases[] = {{"abc", 1}, {"\xEF\xBB\xBF" "abc", 1}, {"", 1}, {"caf\xC3\xA9", 0},
                 {"\xEF\xBB\xBF" "\xC3\xA9", 0}, {nullptr, 0}};
    for (const Case &k : cases) EXPECT_EQ(chart_isPlainAscii(k.text), k.expected) << (k.text ? k.text : "NULL");
}

TEST(ChartPdf, IlsRowLengthFollowsTheActualPage) {
    struct Case {
        uint32_t code;
        int32_t set, width, height, expected;
    } cases[] = {{2, 1, 595, 842, 6},    {3, 1, 595, 842, 11},   {4, 1, 595, 842, 12}, {4, 1, 842, 595, 8},
                 {4, 8, 842, 595, 7},    {2, 1, 842, 1191, 21},  {4, 8, 1224, 792, 21}, {3, 1, 1190, 1190, 11},
                 {5, 1, 595, 842, -1}};
    for (const Case &k : cases) {
        ChartLayout layout = printableLayout(k.code, k.set, 0, -1);
        layout.pageWidth = k.width;
        layout.pageHeight = k.height;
        EXPECT_EQ(chart_ilsRowLength(&layout), k.expected) << k.code << " " << k.width << "x" << k.height;
    }
}

}  // namespace

namespace {

// The device link reaches the patches of the spectrophotometer and i1iO
// layouts on the 0..1 scale; the FWA layout draws the set's values as they are.
TEST(ChartPdf, DeviceLinkAppliesToSpectrometerAndIoOnly) {
    ICCProfile *link = CMM_OpenProfile(QUILLAR_TEST_DATA "/links/cmyk_cmyk_lut16.icc");
    ASSERT_NE(link, nullptr);
    struct Case {
        uint32_t code;
        const char *patchSize;
        bool linked;
    } cases[] = {{1, "34.016 28.346", true}, {6, "22.677 22.677", true}, {7, "56.6929 56.6929", false}};
    for (const Case &k : cases) {
        SCOPED_TRACE("layout " + std::to_string(k.code));
        ChartLayout layout = printableLayout(k.code, 1, 0, 1);
        layout.deviceLink = link;
        std::string path = tempPath("link.pdf");
        ASSERT_EQ(chart_createPDF(path.c_str(), &layout), 0);
        std::vector<std::string> fills;
        for (const std::string &page : pageContents(readFile(path))) {
            std::vector<std::string> more = fillsOfSize(page, k.patchSize);
            fills.insert(fills.end(), more.begin(), more.end());
        }
        ASSERT_GE((int)fills.size(), 234);
        int changed = 0;
        for (int n = 0; n < 234; n++) {
            float values[8] = {0};
            int id;
            const char *name;
            ASSERT_EQ(chart_lookupPatch(n, &layout, values, &id, &name), 0);
            float unit[8] = {0}, out[16] = {0};
            for (int i = 0; i < 4; i++) unit[i] = values[i] / 100.0f;
            ASSERT_EQ(CMM_ApplyDeviceLink(link, unit, out), 0);
            int want[4], plain[4];
            for (int i = 0; i < 4; i++) {
                want[i] = (int)(out[i] * 255.0 + 0.5);
                plain[i] = (int)(values[i] * 2.55 + 0.5);
            }
            float got[4];
            ASSERT_EQ(sscanf(fills[n].c_str(), "%f %f %f %f", &got[0], &got[1], &got[2], &got[3]), 4) << fills[n];
            bool differs = false;
            for (int i = 0; i < 4; i++) {
                int byte = (int)lroundf(got[i] * 255.0f);
                EXPECT_NEAR(byte, k.linked ? want[i] : plain[i], 1) << "patch " << n << " channel " << i;
                if (want[i] != plain[i]) differs = true;
            }
            if (differs) changed++;
        }
        EXPECT_GT(changed, 100);  // the link really moves the colours
        unlink(path.c_str());
    }
    CMM_CloseProfile(&link);
}

}  // namespace

namespace {

// The value of a "Key:   value" line of pdfinfo's output.
std::string infoField(const std::string &info, const std::string &key) {
    size_t at = info.find(key + ":");
    if (at == std::string::npos) return "";
    at = info.find_first_not_of(' ', at + key.size() + 1);
    size_t end = info.find('\n', at);
    return info.substr(at, end - at);
}

TEST(ChartPdf, TitleNamesTheInstrument) {
    struct Case {
        uint32_t code;
        const char *title;
    } cases[] = {{1, "KVT Lumora Patches for KVT Spectrometer"}, {2, "KVT Lumora Patches for Xerox ILS"},
                 {3, "KVT Lumora Patches for Xerox ILS"},       {4, "KVT Lumora Patches for Xerox ILS"},
                 {6, "KVT Lumora Patches for iO"},               {8, "KVT Lumora Patches for iO"},
                 {7, "KVT Lumora Patches for FWA"}};
    for (const Case &k : cases) {
        ChartLayout layout = printableLayout(k.code, 7, 0, 1);
        std::string path = tempPath("title.pdf");
        ASSERT_EQ(chart_createPDF(path.c_str(), &layout), 0);
        std::string info;
        ASSERT_EQ(run("pdfinfo '" + path + "'", &info), 0);
        EXPECT_EQ(infoField(info, "Title"), k.title);
        EXPECT_EQ(infoField(info, "Author"), "Korvanti, Inc.");
        unlink(path.c_str());
    }
}

// Charts written on several threads at once share the filler counter: every
// filler takes the next count, so full and empty fillers stay balanced.
TEST(ChartPdf, FillerCounterIsSharedSafelyAcrossThreads) {
    const int kThreads = 4, kCharts = 5;
    std::vector<std::vector<std::string>> fills(kThreads * kCharts);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([t, &fills]() {
            for (int i = 0; i < kCharts; i++) {
                ChartLayout layout = printableLayout(3, 7, 0, 1);  // 46 patches in strips of 11: 9 fillers
                std::string path = tempPath("threads" + std::to_string(t) + ".pdf");
                if (chart_createPDF(path.c_str(), &layout) != 0) continue;
                std::vector<std::string> pages = pageContents(readFile(path));
                if (!pages.empty()) fills[t * kCharts + i] = fillsOfSize(pages.back(), "144.567 45.3543");
                unlink(path.c_str());
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    int full = 0, empty = 0;
    for (const auto &chart : fills) {
        ASSERT_EQ((int)chart.size(), 11);  // 2 patches and 9 fillers on the last strip
        for (int i = 2; i < 11; i++) {
            if (chart[i] == "1 1 1 1") full++;
            else if (chart[i] == "0 0 0 0") empty++;
        }
    }
    EXPECT_EQ(full + empty, kThreads * kCharts * 9);
    EXPECT_LE(abs(full - empty), 1);
}

}  // namespace

namespace {

// The byte the target files list for a whole percentage: 255 p / 100 to the
// nearest integer, an exact half going down (50 % is 127, 70 % is 178),
// worked out in integers.
int listedByte(int percent) {
    const int q = 255 * percent / 100, r = 255 * percent % 100;
    return r > 50 ? q + 1 : q;
}

// Every layout paints the RGB set with exactly the device values its target
// file lists: rendered without smoothing, every listed colour covers at least
// a patch's area on the chart's pages, and no colour one code away from a
// listed one does.
TEST(ChartPdf, EveryLayoutPaintsTheListedRgbValues) {
    std::set<uint32_t> listed;
    {
        ChartLayout layout = printableLayout(1, 6, 1, 1);
        ASSERT_EQ(chart_getBasePatchCount(&layout), 918);
        for (int n = 0; n < 918; n++) {
            float values[8];
            int id;
            const char *name;
            ASSERT_EQ(chart_lookupPatch(n, &layout, values, &id, &name), 0);
            uint32_t rgb = 0;
            for (int c = 0; c < 3; c++) {
                ASSERT_EQ(values[c], floorf(values[c])) << "whole percentages only";
                rgb = rgb << 8 | (uint32_t)listedByte((int)values[c]);
            }
            listed.insert(rgb);
        }
    }
    // Levels of the set whose exact byte is a half.
    ASSERT_TRUE(listed.count(127u << 16 | 127u << 8 | 127u));
    for (uint32_t code : {1u, 2u, 3u, 4u, 6u, 7u, 8u}) {
        for (int vector : {1, 0}) {
            SCOPED_TRACE("layout " + std::to_string(code) + (vector ? " rectangles" : " images"));
            ChartLayout layout = printableLayout(code, 6, 1, 3);
            layout.vectorPatches = vector;
            std::string path = tempPath("rgb.pdf"), prefix = tempPath("rgbpage");
            ASSERT_EQ(chart_createPDF(path.c_str(), &layout), 0);
            ASSERT_EQ(run("pdftoppm -q -r 36 -aa no -aaVector no '" + path + "' '" + prefix + "'"), 0);
            std::map<uint32_t, long> area;
            int pages = 0;
            for (int page = 1; page <= 99; page++) {
                char suffix[16];
                snprintf(suffix, sizeof suffix, "-%02d.ppm", page);
                std::string file = prefix + suffix;
                Image image;
                if (!readPPM(file, &image)) {
                    snprintf(suffix, sizeof suffix, "-%d.ppm", page);
                    file = prefix + suffix;
                    if (!readPPM(file, &image)) break;
                }
                pages++;
                for (size_t i = 0; i + 2 < image.rgb.size(); i += 3)
                    area[(uint32_t)image.rgb[i] << 16 | (uint32_t)image.rgb[i + 1] << 8 | image.rgb[i + 2]]++;
                unlink(file.c_str());
            }
            unlink(path.c_str());
            ASSERT_GT(pages, 0);
            // A patch is at least 5 mm wide: 7 x 7 pixels at 36 dpi.
            std::set<uint32_t> painted;
            for (const auto &[rgb, pixels] : area)
                if (pixels >= 49 && rgb != 0xFFFFFFu) painted.insert(rgb);
            // A painted colour one code away from a listed one is a patch
            // painted off by one (labels and marks have colours of their own).
            auto nearListed = [&listed](uint32_t rgb) {
                for (uint32_t other : listed) {
                    bool near = true;
                    for (int shift : {16, 8, 0})
                        near = near && abs((int)(rgb >> shift & 255) - (int)(other >> shift & 255)) <= 1;
                    if (near) return true;
                }
                return false;
            };
            int unlisted = 0, missing = 0;
            for (uint32_t rgb : painted)
                if (!listed.count(rgb) && nearListed(rgb) && unlisted++ < 5)
                    ADD_FAILURE() << "painted but not listed: " << (rgb >> 16) << " " << (rgb >> 8 & 255) << " "
                                  << (rgb & 255) << " (" << area[rgb] << " pixels)";
            for (uint32_t rgb : listed)
                if (rgb != 0xFFFFFFu && !painted.count(rgb) && missing++ < 5)
                    ADD_FAILURE() << "listed but not painted: " << (rgb >> 16) << " " << (rgb >> 8 & 255) << " "
                                  << (rgb & 255);
            EXPECT_EQ(unlisted, 0);
            EXPECT_EQ(missing, 0);
        }
    }
}

// A device link with more input channels than a chart has is refused before
// any patch is converted (its inputs would be read past the patch values).
TEST(ChartPdf, DeviceLinkWithTooManyInputsIsRefused) {
    convtest::Lut table = convtest::identityLut(9, 4, 2, false);
    convtest::Header header;
    header.deviceClass = "link";
    header.colorSpace = "9CLR";
    header.pcs = "CMYK";
    std::vector<uint8_t> image = convtest::makeProfile(header, {{"A2B0", convtest::lut16Tag(table)}});
    ICCProfile *link = CMM_OpenProfileFromMemory(image.data());
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(CMM_GetChannelCount(link), 9);
    for (uint32_t code : {1u, 6u, 8u}) {
        SCOPED_TRACE(code);
        ChartLayout layout = printableLayout(code, 7, 0, 1);
        layout.deviceLink = link;
        std::string path = tempPath("wide-link.pdf");
        EXPECT_EQ(chart_createPDF(path.c_str(), &layout), -1);
        EXPECT_NE(access(path.c_str(), F_OK), 0) << "no file is written";
        unlink(path.c_str());
    }
    // The layouts that draw without the link still draw.
    ChartLayout fwa = printableLayout(7, 7, 0, 1);
    fwa.deviceLink = link;
    std::string path = tempPath("fwa-link.pdf");
    EXPECT_EQ(chart_createPDF(path.c_str(), &fwa), 0);
    unlink(path.c_str());
    CMM_CloseProfile(&link);
}

}  // namespace
