// The PDF document writer: exact file layout, cross-reference offsets, the
// information dictionary, pages and labels, a document of every object kind
// read back by qpdf and poppler, and write failures that must leave no file.

#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <string>

#include "engine/pdf/pdf.h"
#include "engine/pdf/pdfcolour.h"
#include "engine/pdf/pdffont.h"
#include "tests/engine/pdf/pdf_test_util.h"

using pdftest::kBom;
using pdftest::readFile;
using pdftest::run;
using pdftest::TempDir;

namespace {

// Prefixes the mark that text strings need; a title without it comes out empty, as the "no mark"
// case below expects.
std::string u8(const std::string &text) { return kBom + text; }

// The value of a "Key:   value" line of pdfinfo, "" when there is none.
std::string field(const std::string &report, const std::string &key) {
    // The newline before the key keeps it from matching in the middle of a line. The first line of
    // the report has no newline before it, so it is compared separately and takes precedence.
    size_t at = report.find("\n" + key + ":");
    if (report.compare(0, key.size() + 1, key + ":") == 0) at = 0;
    else if (at != std::string::npos) at += 1;
    else return "";
    // Skips the spaces that align the column. For an empty value this stops at the line end, and
    // the result is "".
    size_t value = report.find_first_not_of(' ', at + key.size() + 1);
    return report.substr(value, report.find('\n', value) - value);
}

// Every in-use cross-reference entry must point at "N 0 obj" of its object,
// and startxref at the "xref" keyword.
void expectConsistentXref(const std::string &pdf, int objects) {
    // Takes the last startxref, which is the one a reader uses. A failed ASSERT in here leaves
    // only this helper; the failure is recorded, but the calling test goes on.
    size_t startxref = pdf.rfind("startxref\n");
    ASSERT_NE(startxref, std::string::npos);
    long start = atol(pdf.c_str() + startxref + 10);
    ASSERT_EQ(pdf.compare((size_t)start, 5, "xref\n"), 0);
    size_t line = (size_t)start + 5;
    // The section counts the free entry for object 0 as well, so 3 objects give "0 4", and /Size
    // at the end has the same number.
    std::string section = "0 " + std::to_string(objects + 1) + "\n";
    ASSERT_EQ(pdf.compare(line, section.size(), section), 0);
    line += section.size();
    EXPECT_EQ(pdf.substr(line, 20), "0000000000 65535 f \n");
    for (int n = 1; n <= objects; n++) {
        // Entries are exactly 20 bytes: a 10-digit offset, a space, a 5-digit generation, a space,
        // the type letter, a space and a newline. Entry n can therefore be found by
        // multiplication, with entry 0 being the free one checked above.
        std::string entry = pdf.substr(line + 20 * (size_t)n, 20);
        ASSERT_EQ(entry.size(), 20u);
        EXPECT_EQ(entry.substr(10), " 00000 n \n") << "entry " << n;
        long offset = atol(entry.substr(0, 10).c_str());
        std::string head = std::to_string(n) + " 0 obj\n";
        EXPECT_EQ(pdf.compare((size_t)offset, head.size(), head), 0) << "object " << n << " at " << offset;
    }
    EXPECT_NE(pdf.find("/Size " + std::to_string(objects + 1) + "\n"), std::string::npos);
}

// Closes the document as well, so the caller must not use it afterwards and has to read anything
// it needs, such as the last object number, beforehand. The file is read only after the close.
std::string writeAndRead(PDFDocument *doc, const std::string &path) {
    EXPECT_EQ(pdf_writeDocument(doc), 0);
    EXPECT_EQ(pdf_closeDocument(doc), 0);
    return readFile(path);
}

}  // namespace

// Compares the whole file byte for byte. Only the creation date differs between runs, so it is
// checked against the clock first and then replaced by the date in the golden file.
TEST(PdfDocument, SmallDocumentMatchesHandWrittenGolden) {
    TempDir dir;
    std::string path = dir.file("small.pdf");
    PDFDocument *doc = pdf_createDocument(path.c_str(), 0);
    ASSERT_NE(doc, nullptr);
    pdf_setInfo(doc, u8("Chart (1) \\ test").c_str(), nullptr);
    PDFContent *page = pdf_beginPage(doc, 595, 842);
    pdf_setFillCMYK(page, 0, 0.9f, 0.86f, 0);
    pdf_fillRect(page, 10, 20, 30.5f, 40);
    pdf_endPage(doc, page);
    pdf_freeContent(&page);
    EXPECT_EQ(page, nullptr);
    // The clock may move on while the file is written, so the times before and after enclose the
    // write and every second between them is accepted.
    time_t before = time(nullptr);
    std::string written = writeAndRead(doc, path);
    time_t after = time(nullptr);

    std::string golden = readFile(std::string(QUILLAR_TEST_DATA) + "/pdf/small.pdf");
    ASSERT_FALSE(golden.empty());
    const std::string dateKey = "/CreationDate (D:";
    size_t at = written.find(dateKey);
    ASSERT_NE(at, std::string::npos);
    std::string date = written.substr(at + dateKey.size(), 14);
    // The date is the local time of the write, months counted from 1.
    bool matches = false;
    for (time_t t = before; t <= after && !matches; t++) {
        struct tm local;
        localtime_r(&t, &local);
        char expected[32];
        snprintf(expected, sizeof expected, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                 local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        matches = date == expected;
    }
    EXPECT_TRUE(matches) << date;
    size_t goldenAt = golden.find(dateKey);
    ASSERT_NE(goldenAt, std::string::npos);
    // Both dates are 14 digits long, so the replacement moves nothing and the cross-reference
    // offsets still match the golden file.
    written.replace(at + dateKey.size(), 14, golden.substr(goldenAt + dateKey.size(), 14));
    EXPECT_EQ(written, golden);
}

TEST(PdfDocument, NewDocumentHasCatalogInfoAndEmptyPagesRoot) {
    TempDir dir;
    std::string path = dir.file("empty.pdf");
    std::string pdf = writeAndRead(pdf_createDocument(path.c_str(), 0), path);
    // The header is 9 bytes of version line and 7 of comment line, whose bytes above 0x7F mark the
    // file as binary. Object 1 thus starts at offset 16, the value expected in the cross-reference
    // entry below.
    ASSERT_EQ(pdf.substr(0, 16), std::string("%PDF-1.3\n%\xAB\xA1\xA1\xBB\r\n"));
    EXPECT_EQ(pdf.compare(16, 8, "1 0 obj\n"), 0);
    EXPECT_NE(pdf.find("1 0 obj\n<<\n/Type /Catalog\n/Pages 3 0 R\n>>\nendobj\n"), std::string::npos);
    // The open action names the first page, and this document has none.
    EXPECT_EQ(pdf.find("/OpenAction"), std::string::npos);
    EXPECT_NE(pdf.find("3 0 obj\n<<\n/Type /Pages\n/Kids []\n/Count 0\n>>\nendobj\n"), std::string::npos);
    EXPECT_NE(pdf.find("/CreationDate (D:"), std::string::npos);
    EXPECT_NE(pdf.find("0000000016 00000 n \n"), std::string::npos);
    EXPECT_TRUE(pdf.size() > 6 && pdf.substr(pdf.size() - 6) == "%%EOF\n");
    expectConsistentXref(pdf, 3);
}

TEST(PdfDocument, ContentsAreOneReferenceOrAnArray) {
    struct Case {
        int streams;
        const char *contents;
    };
    // Objects: 4 resources, 5 page, then one stream per pdf_endPage.
    const Case cases[] = {
        {0, nullptr},
        {1, "/Contents 6 0 R\n>>\n"},
        {2, "/Contents [ 6 0 R 7 0 R]\n>>\n"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        std::string path = dir.file("p.pdf");
        PDFDocument *doc = pdf_createDocument(path.c_str(), 0);
        ASSERT_NE(doc, nullptr);
        PDFContent *page = pdf_beginPage(doc, 200, 100);
        // The builder needs some bytes, because pdf_endPage makes no stream from an empty one.
        pdf_save(page);
        // Ending the same page twice makes two streams with the same bytes, since the builder
        // keeps its content. That is how this test gets objects 6 and 7.
        for (int i = 0; i < c.streams; i++) pdf_endPage(doc, page);
        pdf_freeContent(&page);
        std::string pdf = writeAndRead(doc, path);
        // The newline after the name keeps the search from stopping at "/Type /Pages", which comes
        // earlier in the file.
        size_t at = pdf.find("/Type /Page\n");
        ASSERT_NE(at, std::string::npos);
        std::string body = pdf.substr(at, pdf.find("endobj", at) - at);
        EXPECT_EQ(body.find("/SeparationInfo"), std::string::npos);
        if (c.contents)
            EXPECT_NE(body.find(std::string("/Resources 4 0 R\n") + c.contents), std::string::npos) << body;
        else
            EXPECT_EQ(body, "/Type /Page\n/Parent 3 0 R\n/MediaBox [ 0 0 200 100 ]\n/Resources 4 0 R\n>>\n");
        expectConsistentXref(pdf, 5 + c.streams);
    }
}

TEST(PdfDocument, NestedPagesAddTheirCountToTheParent) {
    TempDir dir;
    std::string path = dir.file("nested.pdf");
    PDFDocument *doc = pdf_createDocument(path.c_str(), 0);
    ASSERT_NE(doc, nullptr);
    // A new node is not yet among its parent's kids; pdf_addKid does that below, after the node
    // has received its two pages.
    int node = pdf_newPages(doc, doc->pagesRoot);  // 4
    pdf_newPage(doc, node, 100, 100);               // 5, 6
    pdf_newPage(doc, node, 100, 100);               // 7, 8
    // Attaching the node adds the 2 pages it already holds to the root, and the page made next
    // adds 1, which gives the /Count 3 expected there. The root's kids keep the order in which
    // they were added, 4 before 10.
    EXPECT_EQ(pdf_addKid(pdf_findObject(doc, doc->pagesRoot), node, doc), 0);
    PDFContent *rootPage = pdf_beginPage(doc, 100, 100);  // 9, 10 under the root
    ASSERT_NE(rootPage, nullptr);
    pdf_freeContent(&rootPage);
    // The catalog is not a page tree node, so it must refuse a kid. The root's kids and count
    // checked below stay unaffected.
    EXPECT_EQ(pdf_addKid(pdf_findObject(doc, doc->catalog), node, doc), -1);
    std::string pdf = writeAndRead(doc, path);
    EXPECT_NE(pdf.find("3 0 obj\n<<\n/Type /Pages\n/Kids [4 0 R 10 0 R]\n/Count 3\n"), std::string::npos);
    EXPECT_NE(pdf.find("4 0 obj\n<<\n/Type /Pages\n/Kids [6 0 R 8 0 R]\n/Count 2\n>>\n"), std::string::npos);
    // The first page depth first is the nested one.
    EXPECT_NE(pdf.find("/OpenAction [6 0 R /Fit]"), std::string::npos);
}

TEST(PdfDocument, TextStringsAreUtf16BigEndianWithEscapes) {
    struct Case {
        std::string title;
        std::string literal;
    };
    // The lengths are explicit because the expected strings contain zero bytes. In the second case
    // each of the three characters takes a zero byte, a backslash and the character, so 2 + 3 * 3
    // = 11 with the leading FE FF.
    const Case cases[] = {
        {u8("A"), std::string("\xFE\xFF\0A", 4)},
        {u8("()\\"), std::string("\xFE\xFF\0\\(\0\\)\0\\\\", 11)},
        // U+0128 and U+285C: bytes 0x28 and 0x5C inside units are escaped too.
        {u8("\xC4\xA8\xE2\xA1\x9C"), std::string("\xFE\xFF\x01\\(\\(\\\\", 9)},
        {u8("\xC3\xA9"), std::string("\xFE\xFF\0\xE9", 4)},
        {"no mark", ""},
    };
    for (const Case &c : cases) {
        TempDir dir;
        std::string path = dir.file("t.pdf");
        PDFDocument *doc = pdf_createDocument(path.c_str(), 0);
        ASSERT_NE(doc, nullptr);
        pdf_setInfo(doc, c.title.c_str(), nullptr);
        std::string pdf = writeAndRead(doc, path);
        // The closing parenthesis and the next key are part of the search, so the literal must
        // match to its end and the title without a mark must be exactly empty.
        EXPECT_NE(pdf.find("/Title (" + c.literal + ")\n/Creator ("), std::string::npos) << c.title;
    }
}

TEST(PdfDocument, PageLabelsFollowSeparationInfo) {
    TempDir dir;
    std::string path = dir.file("labels.pdf");
    PDFDocument *doc = pdf_createDocument(path.c_str(), 0);
    ASSERT_NE(doc, nullptr);
    const float red[4] = {0, 0.9f, 0.86f, 0};
    int separation = pdf_newSeparation(doc, "PANTONE Red 032 C", PDF_CS_CMYK, red);
    PDFContent *first = pdf_beginPage(doc, 100, 100);
    PDFContent *second = pdf_beginPage(doc, 100, 100);
    // Only the second page gets separation information. The labels are built after this, because
    // they are made from it.
    int info = pdf_setPageSeparation(doc, second, separation);
    ASSERT_GT(info, 0);
    int labels = pdf_buildPageLabels(doc);
    ASSERT_GT(labels, 0);
    pdf_freeContent(&first);
    pdf_freeContent(&second);
    std::string pdf = writeAndRead(doc, path);
    std::string ref = std::to_string(labels) + " 0 R";
    EXPECT_NE(pdf.find("/Type /Catalog\n/Pages 3 0 R\n/PageLabels " + ref + "\n/OpenAction"), std::string::npos);
    EXPECT_NE(pdf.find("/SeparationInfo " + std::to_string(info) + " 0 R\n"), std::string::npos);
    EXPECT_NE(pdf.find("/DeviceColorant (PANTONE Red 032 C)\n/ColorSpace " + std::to_string(separation) + " 0 R\n>>\n"),
              std::string::npos);
    // One page has a separation, so the array holds a single pair, and its label dictionary is the
    // object numbered right after the label tree.
    EXPECT_NE(pdf.find("/Type /PageLabels\n/Nums [ 0 " + std::to_string(labels + 1) + " 0 R]\n>>\n"),
              std::string::npos);
    EXPECT_NE(pdf.find("/Type /PageLabel\n/P (PANTONE Red 032 C)\n>>\n"), std::string::npos);
}

// A document with objects of every kind, as the chart code builds them.
static void buildEveryKind(PDFDocument *doc) {
    // The literals are split before "bersicht" because b is a hex digit and would be taken into
    // the escape before it.
    pdf_setInfo(doc, u8("Chart (A) \\ \xC3\x9C" "bersicht \xE6\x97\xA5\xE6\x9C\xAC").c_str(), u8("KVT").c_str());
    const float red[4] = {0, 0.9f, 0.86f, 0};
    int separation = pdf_newSeparation(doc, "PANTONE Red 032 C", PDF_CS_CMYK, red);
    // The order of the inks is the order of the colour components: the fill colour set further
    // down has its 1 in fifth place, which is Orange.
    const char *inks[6] = {"Cyan", "Magenta", "Yellow", "Black", "Orange", "Green"};
    int deviceN = pdf_newDeviceNCMYKOG(doc, inks);
    int gs = pdf_newExtGState(doc, 1, 0.02f);
    const char ps[] = "<< /PageSize [595 842] >> setpagedevice\n";
    // The length leaves out the terminating zero, so the program ends with its newline.
    int postscript = pdf_newPostScript(doc, ps, (int)strlen(ps));
    int image = pdf_newImage(doc, 2, 2, 8, PDF_CS_RGB);
    const unsigned char pixels[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    pdf_imageAppend(doc, image, pixels, 12, 0);

    PDFContent *c = pdf_beginPage(doc, 595, 842);
    pdf_drawPostScript(doc, c, postscript);
    pdf_setExtGState(doc, c, gs);
    pdf_useColorSpace(doc, c, separation);
    pdf_setFillColorSpace(doc, c, separation);
    pdf_fillRect(c, 50, 700, 100, 100);
    pdf_useColorSpace(doc, c, deviceN);
    pdf_setFillColorSpace(doc, c, deviceN);
    const float orange[6] = {0, 0, 0, 0, 1, 0};
    pdf_setFillColor(c, 6, orange);
    pdf_fillRect(c, 200, 700, 100, 100);
    pdf_setStrokeRGB(c, 0, 0, 1);
    pdf_moveTo(c, 50, 650);
    pdf_lineTo(c, 300, 650);
    pdf_curveTo(c, 320, 650, 330, 640, 330, 620);
    pdf_stroke(c);
    const float matrix[6] = {40, 0, 0, 40, 400, 700};
    pdf_drawImage(doc, c, image, matrix);
    const unsigned char grey[4] = {0, 85, 170, 255};
    const float inlineMatrix[6] = {40, 0, 0, 40, 450, 700};
    pdf_inlineImage(doc, c, 2, 2, 8, PDF_CS_GRAY, grey, 4, inlineMatrix);
    pdf_beginText(c);
    pdf_setFillCMYK(c, 0, 0, 0, 1);
    EXPECT_EQ(pdf_setFont(doc, c, 1, 0, 12, "Cp1252"), 1);
    pdf_setTextPos(c, 50, 600);
    PDFFontRequest helvetica = {1, 0, 12};
    pdf_drawText(c, &helvetica, "Cp1252", u8("AV Wa fi (x) \\").c_str());
    PDFFontRequest mincho = {11, 4, 12};
    // A failed ASSERT returns from this function only, leaving a partly built document. The test
    // that called it goes on, and its check of the object kinds would then report what is missing.
    ASSERT_NE(pdf_useFont(doc, c, &mincho, "UniJIS-UCS2-H"), nullptr);
    pdf_setTextPos(c, 50, 580);
    pdf_drawText(c, &mincho, "UniJIS-UCS2-H", u8("\xE6\x97\xA5\xE6\x9C\xAC").c_str());
    EXPECT_EQ(pdf_setFont(doc, c, 5, 0, 10, "Cp1250"), 1);
    pdf_setTextPos(c, 50, 560);
    // pdf_showText takes bytes that are already in the font's encoding and no leading mark,
    // whereas the pdf_drawText calls above convert from UTF-8.
    pdf_showText(c, "Zlu\xBBou\xE8k\xFD");
    pdf_endText(c);
    pdf_drawScaledMark(doc, c, separation, gs);
    pdf_drawSmallMark(doc, c, PDF_CS_CMYK, gs);
    pdf_drawRotatedMark(doc, c, PDF_CS_CMYK, separation, gs);
    pdf_endPage(doc, c);
    // The page's stream already exists here, but the builder must not be freed yet, because it
    // tells the call which page is meant.
    pdf_setPageSeparation(doc, c, separation);
    pdf_freeContent(&c);

    // A second tree node with one blank page puts a nested /Pages object into the file and brings
    // the page count to the 2 that pdfinfo must report.
    int node = pdf_newPages(doc, doc->pagesRoot);
    pdf_newPage(doc, node, 595, 842);
    pdf_addKid(pdf_findObject(doc, doc->pagesRoot), node, doc);
    pdf_buildPageLabels(doc);
}

TEST(PdfDocument, EveryObjectKindPassesQpdfAndPoppler) {
    TempDir dir;
    // The space in the name means that every command below depends on the quoted path.
    std::string path = dir.file("every kind.pdf");
    PDFDocument *doc = pdf_createDocument(path.c_str(), 0);
    ASSERT_NE(doc, nullptr);
    buildEveryKind(doc);
    // Walks the document's list of objects and ticks off kinds 0 to 18. A new kind needs a larger
    // array here and an object in buildEveryKind, or it goes untested.
    bool kinds[19] = {};
    for (PDFObject *o = doc->firstObject; o; o = o->next)
        if (o->kind >= 0 && o->kind < 19) kinds[o->kind] = true;
    for (int k = 0; k < 19; k++) EXPECT_TRUE(kinds[k]) << "kind " << k;
    // Read now because writeAndRead closes the document.
    int objects = doc->lastNumber;
    std::string pdf = writeAndRead(doc, path);
    expectConsistentXref(pdf, objects);

    std::string quoted = "'" + path + "'";
    int status = -1;
    std::string check = run("qpdf --check " + quoted, &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;

    std::string info = run("pdfinfo " + quoted, &status);
    EXPECT_EQ(status, 0) << info;
    EXPECT_EQ(field(info, "PDF version"), "1.3");
    EXPECT_EQ(field(info, "Page size"), "595 x 842 pts (A4)");
    EXPECT_EQ(field(info, "Title"), "Chart (A) \\ \xC3\x9C" "bersicht \xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(field(info, "Author"), "KVT");
    EXPECT_EQ(field(info, "Creator"), "KVT Quillar PDF Library");
    EXPECT_EQ(field(info, "Pages"), "2");

    std::string fonts = run("pdffonts " + quoted, &status);
    EXPECT_EQ(status, 0) << fonts;
    struct Font {
        const char *name;
        const char *type;
    };
    // The space after each name makes it match as a whole, so "Helvetica " does not match a longer
    // name such as a bold variant.
    const Font expected[] = {
        {"Helvetica ", "Type 1 "},
        {"HeiseiMin-W3-UniJIS-UCS2-H ", "CID Type 0 "},
        {"CourierCE ", "Type 1 "},
    };
    for (const Font &f : expected) {
        // The newline ties the name to the start of a row in the pdffonts table. The row is then
        // cut out so that the type and the embedding column are read for this font alone.
        size_t at = fonts.find(std::string("\n") + f.name);
        ASSERT_NE(at, std::string::npos) << fonts;
        std::string line = fonts.substr(at + 1, fonts.find('\n', at + 1) - at - 1);
        EXPECT_NE(line.find(f.type), std::string::npos) << line;
        EXPECT_NE(line.find(" no  "), std::string::npos) << line;  // emb = no
    }
}

// ---- Failures -----------------------------------------------------------------

namespace {

// Mounting needs privileges that a test run may lack. The callers take false as a reason to skip,
// not as a failure.
bool mountTmpfs(const std::string &where, const char *options) {
    int status = -1;
    run(std::string("mount -t tmpfs -o ") + options + " tmpfs '" + where + "'", &status);
    return status == 0;
}

void unmount(const std::string &where) { run("umount '" + where + "'"); }

// Builds a document of about 200 KB and writes it; the result of the write
// and close, both 0 on success.
int writeLargeDocument(const std::string &path) {
    PDFDocument *doc = pdf_createDocument(path.c_str(), 0);
    // Differs from the -1 of a failed write, so a caller can tell that the document was never
    // created.
    if (!doc) return -100;
    for (int p = 0; p < 4; p++) {
        PDFContent *c = pdf_beginPage(doc, 595, 842);
        // A line such as "1999 3 10.5 20.25 re f" takes 23 bytes with its newline, so a page has
        // about 45 KB. One page would fit within the 64 KiB limits used below; four do not.
        for (int i = 0; i < 2000; i++) pdf_fillRect(c, (float)i, (float)p, 10.5f, 20.25f);
        pdf_endPage(doc, c);
        pdf_freeContent(&c);
    }
    int written = pdf_writeDocument(doc);
    // The document is closed even when the write failed. A write error takes precedence in the
    // result, and an error that shows up only on closing is still returned.
    int closed = pdf_closeDocument(doc);
    return written != 0 ? written : closed;
}

}  // namespace

TEST(PdfDocumentFailure, UnusableTargetsGiveNoDocument) {
    TempDir dir;
    std::string folder = dir.file("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::string regular = dir.file("regular");
    pdftest::writeFile(regular, "x");
    struct Case {
        const char *what;
        std::string path;
    };
    // Each path must be refused when the document is created, before any content is built, and
    // whatever already stands there must be left alone.
    const Case cases[] = {
        {"a folder", folder},
        {"a folder with a slash", folder + "/"},
        {"below a regular file", regular + "/out.pdf"},
        {"a missing folder", dir.file("missing/out.pdf")},
        {"a proc entry", "/proc/quillar-chart.pdf"},
        {"a device", "/dev/null"},
        {"empty", ""},
    };
    for (const Case &c : cases) {
        PDFDocument *doc = pdf_createDocument(c.path.c_str(), 0);
        EXPECT_EQ(doc, nullptr) << c.what;
        if (doc) pdf_closeDocument(doc);
    }
    EXPECT_EQ(pdf_createDocument(nullptr, 0), nullptr);
    struct stat info;
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(readFile(regular), "x");
    // Only the folder and the regular file made above may remain, so a refused path must not leave
    // a temporary file behind.
    EXPECT_EQ(dir.entries().size(), 2u);
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST(PdfDocumentFailure, ReadOnlyFileSystemGivesNoDocument) {
    TempDir dir;
    std::string mount = dir.file("ro");
    ASSERT_EQ(mkdir(mount.c_str(), 0755), 0);
    if (!mountTmpfs(mount, "ro,size=64k")) GTEST_SKIP() << "mount is not permitted here";
    std::string target = mount + "/chart.pdf";
    PDFDocument *doc = pdf_createDocument(target.c_str(), 0);
    EXPECT_EQ(doc, nullptr);
    if (doc) pdf_closeDocument(doc);
    EXPECT_EQ(access(target.c_str(), F_OK), -1);
    // The mount has to go before TempDir removes its folder. Between mounting and this line there
    // are only EXPECT checks, because a failed ASSERT would return with the file system still
    // mounted.
    unmount(mount);
}

TEST(PdfDocumentFailure, FullFileSystemLeavesNoFileAndKeepsTheOldOne) {
    TempDir dir;
    std::string mount = dir.file("full");
    ASSERT_EQ(mkdir(mount.c_str(), 0755), 0);
    if (!mountTmpfs(mount, "size=64k")) GTEST_SKIP() << "mount is not permitted here";
    struct Case {
        const char *name;
        const char *before;  // nullptr: no file there yet
    };
    const Case cases[] = {{"new.pdf", nullptr}, {"old.pdf", "previous chart"}};
    for (const Case &c : cases) {
        std::string target = mount + "/" + c.name;
        if (c.before) pdftest::writeFile(target, c.before);
        // Any nonzero result will do, whether the space runs out in the write or is noticed on
        // closing.
        EXPECT_NE(writeLargeDocument(target), 0) << c.name;
        if (c.before)
            EXPECT_EQ(readFile(target), c.before);
        else
            EXPECT_EQ(access(target.c_str(), F_OK), -1);
    }
    // The listing includes hidden names, so it shows that neither new.pdf nor a temporary file of
    // either attempt is left.
    EXPECT_EQ(run("ls -A '" + mount + "'"), "old.pdf\n");
    unmount(mount);
}

TEST(PdfDocumentFailure, ShortWriteBeyondTheFileSizeLimitFails) {
    // A real short write without a special file system: the child process
    // may write at most 64 KiB per file.
    TempDir dir;
    std::string target = dir.file("chart.pdf");
    pdftest::writeFile(target, "previous chart");
    // The limit is set in a child process because it holds for a whole process and would otherwise
    // hit every later test.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process. When it is ignored, a write beyond the limit
        // returns an error, which is what the writer has to handle.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {65536, 65536};
        setrlimit(RLIMIT_FSIZE, &limit);
        // Accepts only -1, so a document that could not be created (-100) does not count as the
        // expected failure. _exit leaves without running destructors, so the child does not remove
        // the folder that the parent still has to inspect.
        _exit(writeLargeDocument(target) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write was reported as a success";
    EXPECT_EQ(readFile(target), "previous chart");
    EXPECT_EQ(dir.entries().size(), 1u);
}

TEST(PdfDocumentFailure, SuccessfulWriteReplacesTheFileAndLeavesNoTemporary) {
    TempDir dir;
    std::string target = dir.file("chart.pdf");
    pdftest::writeFile(target, "previous chart");
    // Gives the old file a particular mode, so that the check below can tell whether the
    // replacement has taken it over.
    chmod(target.c_str(), 0640);
    EXPECT_EQ(writeLargeDocument(target), 0);
    std::string pdf = readFile(target);
    EXPECT_EQ(pdf.compare(0, 8, "%PDF-1.3"), 0);
    EXPECT_EQ(dir.entries().size(), 1u);
    struct stat info;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // A document closed without being written leaves the old file as it was.
    PDFDocument *doc = pdf_createDocument(target.c_str(), 0);
    ASSERT_NE(doc, nullptr);
    pdf_closeDocument(doc);
    EXPECT_EQ(readFile(target), pdf);
    EXPECT_EQ(dir.entries().size(), 1u);
    // Through a symbolic link the file it names is replaced; the link stays.
    std::string link = dir.file("link.pdf");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    doc = pdf_createDocument(link.c_str(), 0);
    ASSERT_NE(doc, nullptr);
    pdf_setInfo(doc, "\xEF\xBB\xBFvia link", nullptr);
    EXPECT_EQ(pdf_writeDocument(doc), 0);
    EXPECT_EQ(pdf_closeDocument(doc), 0);
    struct stat linkInfo;
    // lstat looks at the link itself; stat would follow it and report the target.
    ASSERT_EQ(lstat(link.c_str(), &linkInfo), 0);
    EXPECT_TRUE(S_ISLNK(linkInfo.st_mode));
    // The title was set only on the document written through the link, so finding it in the target
    // shows that the target was replaced.
    EXPECT_NE(readFile(target).find("/Title ("), std::string::npos);
    // The chart and the link are the only entries, so writing through the link left no temporary
    // file here either.
    EXPECT_EQ(dir.entries().size(), 2u);
}
