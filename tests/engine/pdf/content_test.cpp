// Page content: the exact text of every operator, text showing with kerning
// and ligatures, CJK text, images, PostScript objects, graphics states and
// marks, and the resources each one registers.

#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <thread>

#include "engine/pdf/pdf.h"
#include "engine/pdf/pdfcolour.h"
#include "engine/pdf/pdffont.h"
#include "tests/engine/pdf/pdf_test_util.h"
#include "tests/support/decimal_comma_locale.h"

using pdftest::kBom;
using pdftest::readFile;
using pdftest::run;
using pdftest::TempDir;

namespace {

// A document with one page and its builder; the document is written to a
// temporary folder only when a test asks for the file.
struct Page {
    // The members are initialised in this order and each one uses those before it: the folder
    // gives the path, the path the document, the document the builder. Destruction runs in
    // reverse, so the folder is still there while the destructor closes the document.
    TempDir dir;
    std::string path = dir.file("content.pdf");
    PDFDocument *doc = pdf_createDocument(path.c_str(), 0);
    PDFContent *c = pdf_beginPage(doc, 595, 842);

    // The builder is freed before the document it belongs to. After write() doc is null, so the
    // document is not closed a second time, but the builder still has to be freed here.
    ~Page() {
        pdf_freeContent(&c);
        if (doc) pdf_closeDocument(doc);
    }
    // Built from the length rather than as a C string, because UCS-2 text and inline image data
    // contain zero bytes.
    std::string text() const { return c ? std::string((const char *)c->bytes, (size_t)c->length) : ""; }
    // Resets the length only. The pen, the current font and the resources already registered on
    // the page stay, so a test can drop the Tf operator and go on with the font it selected.
    void clear() const { c->length = 0; }
    PDFObject *resources() const { return pdf_pageResources(doc, c); }
    // Ends the page, writes and closes the document, then returns the bytes of the file. No
    // document object may be used afterwards, so a test reads resources and object numbers before
    // it calls this.
    std::string write() {
        pdf_endPage(doc, c);
        EXPECT_EQ(pdf_writeDocument(doc), 0);
        EXPECT_EQ(pdf_closeDocument(doc), 0);
        doc = nullptr;
        return readFile(path);
    }
};

}  // namespace

// One builder serves all the cases. It is emptied before each operator, so the comparison covers
// exactly what that operator appended, including the newline that ends it.
TEST(PdfContent, OperatorsAppendTheirExactText) {
    struct Case {
        const char *name;
        std::function<void(PDFContent *)> op;
        const char *text;
    };
    // Shared by the colour cases to show that the count decides how much is read: 3 gives "0.25 1
    // 0 scn", while 1 stops after the first value and gives "0.25 SCN".
    const float three[3] = {0.25f, 1, 0};
    const Case cases[] = {
        {"save", [](PDFContent *c) { pdf_save(c); }, "q\n"},
        {"restore", [](PDFContent *c) { pdf_restore(c); }, "Q\n"},
        {"concat", [](PDFContent *c) { pdf_concat(c, 0, -1, 1, 0, -390, 536); }, "0 -1 1 0 -390 536 cm\n"},
        {"fill CMYK", [](PDFContent *c) { pdf_setFillCMYK(c, 0, 0.9f, 0.86f, 0); }, "0 0.9 0.86 0 k\n"},
        {"stroke CMYK", [](PDFContent *c) { pdf_setStrokeCMYK(c, 1, 0, 0, 0.5f); }, "1 0 0 0.5 K\n"},
        {"fill RGB", [](PDFContent *c) { pdf_setFillRGB(c, 0.1f, 0.2f, 0.3f); }, "0.1 0.2 0.3 rg\n"},
        {"stroke RGB", [](PDFContent *c) { pdf_setStrokeRGB(c, 1, 1, 1); }, "1 1 1 RG\n"},
        {"fill colour", [&](PDFContent *c) { pdf_setFillColor(c, 3, three); }, "0.25 1 0 scn\n"},
        {"fill colour, none", [](PDFContent *c) { pdf_setFillColor(c, 0, nullptr); }, "scn\n"},
        {"stroke colour", [&](PDFContent *c) { pdf_setStrokeColor(c, 1, three); }, "0.25 SCN\n"},
        {"fill rect", [](PDFContent *c) { pdf_fillRect(c, 10, 20, 30.5f, 40); }, "10 20 30.5 40 re f\n"},
        {"stroke rect", [](PDFContent *c) { pdf_strokeRect(c, 0.1f, 1234.5f, 99999, 0); },
         "0.1 1234.5 99999 0 re S\n"},
        {"move", [](PDFContent *c) { pdf_moveTo(c, 1, 2); }, "1 2 m\n"},
        {"line", [](PDFContent *c) { pdf_lineTo(c, 3.75f, -4); }, "3.75 -4 l\n"},
        {"curve", [](PDFContent *c) { pdf_curveTo(c, 1, 2, 3, 4, 5, 6); }, "1 2 3 4 5 6 c\n"},
        {"stroke", [](PDFContent *c) { pdf_stroke(c); }, "S\n"},
        {"fill", [](PDFContent *c) { pdf_fill(c); }, "f\n"},
        {"close", [](PDFContent *c) { pdf_closePath(c); }, "h\n"},
        {"close stroke", [](PDFContent *c) { pdf_closeStroke(c); }, "s\n"},
        {"close fill stroke", [](PDFContent *c) { pdf_closeFillStroke(c); }, "b\n"},
        {"begin text", [](PDFContent *c) { pdf_beginText(c); }, "BT\n"},
        {"end text", [](PDFContent *c) { pdf_endText(c); }, "ET\n"},
        {"text position", [](PDFContent *c) { pdf_setTextPos(c, 72, 800.5f); }, "1 0 0 1 72 800.5 Tm\n"},
    };
    Page page;
    ASSERT_NE(page.c, nullptr);
    for (const Case &c : cases) {
        page.clear();
        c.op(page.c);
        EXPECT_EQ(page.text(), c.text) << c.name;
    }
    // A NULL builder is ignored.
    pdf_fillRect(nullptr, 1, 2, 3, 4);
    // Neither a zero length with real bytes nor a null pointer with a length of 3 may make the
    // call read anything; the calls only have to return.
    pdf_contentAppend(page.c, "x", 0);
    pdf_contentAppend(page.c, nullptr, 3);
}

TEST(PdfContent, PathOperatorsMoveThePen) {
    Page page;
    pdf_moveTo(page.c, 5, 6);
    EXPECT_EQ(page.c->penX, 5);
    EXPECT_EQ(page.c->penY, 6);
    pdf_lineTo(page.c, 7, 8);
    EXPECT_EQ(page.c->penX, 7);
    // A curve takes two control points and then its end point. The pen must land on the last pair,
    // 9 and 10, not on a control point.
    pdf_curveTo(page.c, 1, 1, 2, 2, 9, 10);
    EXPECT_EQ(page.c->penX, 9);
    EXPECT_EQ(page.c->penY, 10);
}

// Checks the shown text and the pen together, since both depend on the same kerning pairs. In a TJ
// array a positive number moves the next glyph left by thousandths of the font size.
TEST(PdfContent, HelveticaTextIsKernedAndAdvancesThePen) {
    struct Case {
        const char *text;
        const char *shown;
        float advance;  // at 10 points
    };
    // For "AV" at 10 points each glyph is 6.67 wide and the 70 in the array takes off 70 * 10 /
    // 1000 = 0.70, so the advance is 12.64. For "WAVe" the glyphs add up to 28.34 and the three
    // kerns to 2.0, which leaves 26.34.
    const Case cases[] = {
        {"AV", "[(A) 70 (V)] TJ\n", 6.67f + 6.67f - 0.70f},
        {"ab", "(ab) Tj\n", 5.56f + 5.56f},
        {"WAVe", "[(W) 50 (A) 70 (V) 80 (e)] TJ\n", 9.44f + 6.67f + 6.67f + 5.56f - 0.5f - 0.7f - 0.8f},
        {"(a\\b)", "(\\(a\\\\b\\)) Tj\n", 3.33f + 5.56f + 2.78f + 5.56f + 3.33f},
        {"\x01\x02", "() Tj\n", 0},
        {"A\x01V", "(AV) Tj\n", 6.67f + 6.67f},  // a missing glyph breaks the pair
    };
    for (const Case &c : cases) {
        // A new page for every case, so that no font, pen position or resource carries over from
        // the case before.
        Page page;
        ASSERT_EQ(pdf_setFont(page.doc, page.c, 1, 0, 10, "Cp1252"), 1);
        page.clear();
        // A start other than zero shows that the advance is added to the pen and does not replace
        // it.
        page.c->penX = 100;
        pdf_showText(page.c, c.text);
        EXPECT_EQ(page.text(), c.shown) << c.text;
        EXPECT_NEAR(page.c->penX, 100 + c.advance, 1e-3) << c.text;
    }
}

// The same two letters go in each time; the encoding decides whether they leave as one ligature
// byte or as two glyphs with a kern between them.
TEST(PdfContent, LigatureNeedsAnEncodedGlyph) {
    struct Case {
        int family;
        const char *encoding;
        const char *shown;
    };
    const Case cases[] = {
        {2, "Cp1252", "[(f) 20 (i)] TJ\n"},   // WinAnsiEncoding has no "fi": the pair is kerned
        {2, "AdobeStandard", "(\xAE) Tj\n"},   // StandardEncoding puts "fi" at 0xAE
        {1, "AdobeStandard", "(\xAE) Tj\n"},
    };
    for (const Case &c : cases) {
        Page page;
        ASSERT_EQ(pdf_setFont(page.doc, page.c, c.family, 0, 10, c.encoding), 1);
        page.clear();
        pdf_showText(page.c, "fi");
        EXPECT_EQ(page.text(), c.shown) << c.encoding;
    }
}

// The second request finds the font already on the page, so both Tf operators name F1 and only the
// size in the text differs.
TEST(PdfContent, FontOperatorUsesTheRequestSizeButMetricsKeepTheFirst) {
    Page page;
    ASSERT_EQ(pdf_setFont(page.doc, page.c, 1, 0, 12, "Cp1252"), 1);
    ASSERT_EQ(pdf_setFont(page.doc, page.c, 1, 0, 8, "Cp1252"), 1);
    EXPECT_EQ(page.text(), "/F1 12 Tf\n/F1 8 Tf\n");
    page.clear();
    page.c->penX = 0;
    pdf_showText(page.c, "a");
    // The width of "a" is 556 thousandths. With the first size, 12, the pen moves 6.672; with the
    // size of the latest request, 8, it would move only 4.448.
    EXPECT_NEAR(page.c->penX, 556 * 12 / 1000.0, 1e-4);
    PDFObject *res = page.resources();
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res->resources.fonts.count, 1);
    // A font that cannot be made appends nothing and keeps the current font.
    PDFFontMetrics *before = page.c->font;
    page.clear();
    // This family and encoding give no font, and the call answers 0. The checks below compare the
    // font pointer with the one saved before, so a failed request must not leave the builder
    // without a font.
    EXPECT_EQ(pdf_setFont(page.doc, page.c, 6, 0, 8, "Cp1251"), 0);
    EXPECT_EQ(page.text(), "");
    EXPECT_EQ(page.c->font, before);
}

TEST(PdfContent, TextWithoutFontOrInCjkIsShownRaw) {
    Page page;
    // No font has been set on this page yet. The bytes go out without kerning, but parentheses
    // still have to be escaped, or they would upset the string literal.
    pdf_showText(page.c, "a(b)");
    EXPECT_EQ(page.text(), "(a\\(b\\)) Tj\n");
    page.clear();
    PDFFontRequest cjk = {11, 4, 12};
    pdf_drawText(page.c, &cjk, "UniJIS-UCS2-H", (std::string(kBom) + "A").c_str());
    // "A" becomes the two bytes 0x00 0x41. The explicit length of 8 is needed because the zero
    // byte would otherwise end the expected string after the opening parenthesis.
    EXPECT_EQ(page.text(), std::string("(\0A) Tj\n", 8));
    page.clear();
    // U+6728 and U+005C: bytes 0x28 and 0x5C are escaped inside the units.
    pdf_drawText(page.c, &cjk, "UniJIS-UCS2-H", (std::string(kBom) + "\xE6\x9C\xA8\\").c_str());
    EXPECT_EQ(page.text(), std::string("(\x67\\(\0\\\\) Tj\n", 12));
    page.clear();
    PDFFontRequest helvetica = {1, 0, 12};
    ASSERT_EQ(pdf_setFont(page.doc, page.c, 1, 0, 12, "Cp1252"), 1);
    page.clear();
    // The UTF-8 pair C3 A9 is U+00E9 and becomes the single byte 0xE9 in this encoding. The
    // literal is split before "A" because A is a hex digit and would be taken into the escape.
    pdf_drawText(page.c, &helvetica, "Cp1252", (std::string(kBom) + "\xC3\xA9" "A").c_str());
    EXPECT_EQ(page.text(), "(\xE9" "A) Tj\n");
    page.clear();
    // Text for pdf_drawText must begin with the mark. Without it nothing is appended, not even an
    // empty string operator.
    pdf_drawText(page.c, &helvetica, "Cp1252", "no byte-order mark");
    EXPECT_EQ(page.text(), "");
}

TEST(PdfContent, LongTextIsShownWhole) {
    // Far beyond the first buffer size; every byte must arrive in order.
    Page page;
    ASSERT_EQ(pdf_setFont(page.doc, page.c, 1, 0, 10, "Cp1252"), 1);
    page.clear();
    std::string tail;
    for (int i = 0; i < 50000; i++) tail += (char)('c' + i % 2);  // no pairs with V, c or d
    // The only kern is between A and V, so the array has two strings and the whole tail must
    // follow V inside the second one.
    pdf_showText(page.c, ("AV" + tail).c_str());
    EXPECT_EQ(page.text(), "[(A) 70 (V" + tail + ")] TJ\n");
    page.clear();
    std::string escaped;
    // Each group of three bytes needs an escape for every byte, so 9000 input bytes grow to 18000.
    // This catches a buffer sized from the input length instead of the escaped length.
    for (int i = 0; i < 3000; i++) escaped += "(\\)";
    pdf_showText(page.c, escaped.c_str());
    std::string expected;
    for (int i = 0; i < 3000; i++) expected += "\\(\\\\\\)";
    EXPECT_EQ(page.text(), "(" + expected + ") Tj\n");
}

TEST(PdfContent, ImagesAndPostScriptRegisterTheirResources) {
    Page page;
    // Two pixels by one with three 8-bit components make the 6 bytes appended below, which is also
    // the /Length expected in the file.
    int image = pdf_newImage(page.doc, 2, 1, 8, PDF_CS_RGB);
    const unsigned char rgb[6] = {1, 2, 3, 4, 5, 6};
    pdf_imageAppend(page.doc, image, rgb, 6, 0);
    const float m[6] = {20, 0, 0, 10, 5.5f, 6};
    pdf_drawImage(page.doc, page.c, image, m);
    EXPECT_EQ(page.text(), "q\n  20 0 0 10 5.5 6 cm\n  /Im1 Do\nQ\n");
    page.clear();
    // Unknown object numbers, here and in the PostScript call below, must append nothing and
    // register nothing. The text check and the count of two XObjects both depend on that.
    pdf_drawImage(page.doc, page.c, 999, m);  // no such object
    int ps = pdf_newPostScript(page.doc, "%!PS\n", 5);
    pdf_drawPostScript(page.doc, page.c, ps);
    pdf_drawPostScript(page.doc, page.c, 999);
    EXPECT_EQ(page.text(), "/Ps1 Do\n");
    page.clear();
    // The first byte is an opening parenthesis and the second is zero. Inline image data is raw,
    // so neither may be escaped or cut off, unlike the same bytes in a text string.
    const unsigned char grey[2] = {'(', 0};
    pdf_inlineImage(page.doc, page.c, 2, 1, 8, PDF_CS_GRAY, grey, 2, m);
    EXPECT_EQ(page.text(), "q\n20 0 0 10 5.5 6 cm\nBI\n  /W 2\n  /H 1\n  /BPC 8\n  /CS /G\nID\n(" + std::string(1, '\0') +
                               "\nEI\nQ\n");
    PDFObject *res = page.resources();
    // The two XObjects are Im1 and Ps1; the inline image lives in the content and is not one of
    // them. At this point only the inline image has set a flag: Im1 is RGB, yet colourImage is
    // still 0, and ImageC turns up only in the written ProcSet.
    EXPECT_EQ(res->resources.xobjects.count, 2);
    EXPECT_EQ(res->resources.greyImage, 1);
    EXPECT_EQ(res->resources.colourImage, 0);

    std::string pdf = page.write();
    EXPECT_NE(pdf.find("/XObject << /Im1 " + std::to_string(image) + " 0 R /Ps1 " + std::to_string(ps) +
                       " 0 R >>\n/ProcSet [/PDF /ImageB /ImageC]\n"),
              std::string::npos);
    // The data starts after "stream" and CR LF, and "endstream" follows it directly with no line
    // break added. In the PostScript object below, the newline before "endstream" is the fifth
    // byte of the data itself.
    EXPECT_NE(pdf.find("/Type /XObject\n/Subtype /Image\n/Width 2\n/Height 1\n/BitsPerComponent 8\n"
                       "/ColorSpace /DeviceRGB\n/Length 6\n>>\nstream\r\n\x01\x02\x03\x04\x05\x06"
                       "endstream\nendobj\n"),
              std::string::npos);
    EXPECT_NE(pdf.find("/Type /XObject\n/Subtype /PS\n/Length 5\n>>\nstream\r\n%!PS\nendstream\n"),
              std::string::npos);
}

TEST(PdfContent, InlineImageSetsImageProcSetByColourSpace) {
    struct Case {
        int space;
        const char *name;
        int grey, colour;
    };
    const Case cases[] = {{PDF_CS_GRAY, "G", 1, 0}, {PDF_CS_RGB, "RGB", 0, 1}, {PDF_CS_CMYK, "CMYK", 0, 1}};
    for (const Case &c : cases) {
        Page page;
        const unsigned char px[4] = {0, 0, 0, 0};
        const float m[6] = {1, 0, 0, 1, 0, 0};
        // The image is a single pixel and its byte count is the negated colour space constant. The
        // call therefore relies on each constant being minus its number of components, at most the
        // 4 bytes that px holds.
        pdf_inlineImage(page.doc, page.c, 1, 1, 8, c.space, px, -c.space, m);
        EXPECT_NE(page.text().find(std::string("/CS /") + c.name + "\nID\n"), std::string::npos) << c.name;
        EXPECT_EQ(page.resources()->resources.greyImage, c.grey) << c.name;
        EXPECT_EQ(page.resources()->resources.colourImage, c.colour) << c.name;
    }
}

TEST(PdfContent, GraphicsStateIsWrittenAndSelected) {
    Page page;
    int gs = pdf_newExtGState(page.doc, 1, 0.02f);
    // This state is never selected. It must still be written as an object of its own, while the
    // page's /ExtGState dictionary lists only GS1.
    int off = pdf_newExtGState(page.doc, 0, 0.5f);
    // Selecting the same state twice appends the operator twice but registers one resource, so the
    // name stays GS1.
    pdf_setExtGState(page.doc, page.c, gs);
    pdf_setExtGState(page.doc, page.c, gs);
    int image = pdf_newImage(page.doc, 1, 1, 8, PDF_CS_GRAY);
    pdf_setExtGState(page.doc, page.c, image);  // not a graphics state
    EXPECT_EQ(page.text(), "/GS1 gs\n/GS1 gs\n");
    EXPECT_EQ(page.resources()->resources.extGStates.count, 1);
    std::string pdf = page.write();
    EXPECT_NE(pdf.find(std::to_string(gs) + " 0 obj\n<<\n/Type /ExtGState\n/SA true\n/SM 0.02\n/TR /Identity\n>>\n"),
              std::string::npos);
    EXPECT_NE(pdf.find(std::to_string(off) + " 0 obj\n<<\n/Type /ExtGState\n/SA false\n/SM 0.5\n"), std::string::npos);
    EXPECT_NE(pdf.find("/ExtGState << /GS1 " + std::to_string(gs) + " 0 R >>\n>>\n"), std::string::npos);
}

TEST(PdfContent, MarksSelectTheirColourSpacesAndBalanceTheState) {
    Page page;
    const float red[4] = {0, 0.9f, 0.86f, 0};
    int separation = pdf_newSeparation(page.doc, "PANTONE Red 032 C", PDF_CS_CMYK, red);
    int gs = pdf_newExtGState(page.doc, 1, 0.02f);
    pdf_drawScaledMark(page.doc, page.c, separation, gs);
    std::string scaled = page.text();
    // A separation has one component, so full ink is "1 scn". The DeviceCMYK mark further down
    // needs four values for black, "0 0 0 1 scn".
    EXPECT_EQ(scaled.substr(0, 24), "q\n/Cs1 cs 1 scn\n/GS1 gs\n");
    EXPECT_NE(scaled.find("q\n0.1 0 0 0.1 0 0 cm\n1 scn\n"), std::string::npos);
    page.clear();
    pdf_drawSmallMark(page.doc, page.c, PDF_CS_CMYK, gs);
    EXPECT_EQ(page.text().substr(0, 34), "q\n/DeviceCMYK cs 0 0 0 1 scn\n/GS1 ");
    page.clear();
    pdf_drawRotatedMark(page.doc, page.c, PDF_CS_CMYK, separation, gs);
    std::string rotated = page.text();
    // The matrix turns the mark by a quarter: a point x, y lands at y - 390, 536 - x.
    EXPECT_EQ(rotated.substr(0, 24), "q\n0 -1 1 0 -390 536 cm\n/");
    size_t a1 = rotated.find("/DeviceCMYK cs");
    // Each search starts at the previous hit, which proves the order device space, separation,
    // device space. A failed search yields npos, and searching from npos fails too, so the single
    // check below covers all three.
    size_t b = rotated.find("/Cs1 cs", a1);
    size_t a2 = rotated.find("/DeviceCMYK cs", b);
    EXPECT_TRUE(a1 != std::string::npos && b != std::string::npos && a2 != std::string::npos) << rotated;
    for (const std::string &mark : {scaled, rotated}) {
        size_t saves = 0, restores = 0;
        for (size_t i = 0; i + 1 < mark.size(); i++) {
            bool start = i == 0 || mark[i - 1] == '\n';
            // Counts q and Q only when they stand alone on a line, so the same letters inside a
            // name or another operator do not disturb the balance.
            if (start && mark[i] == 'q' && mark[i + 1] == '\n') saves++;
            if (start && mark[i] == 'Q' && mark[i + 1] == '\n') restores++;
        }
        EXPECT_EQ(saves, restores) << mark;
        EXPECT_EQ(mark.substr(mark.size() - 2), "Q\n");
    }
    // Three marks were drawn, yet each resource is registered once. DeviceCMYK is named directly
    // in the content and takes no entry among the colour spaces.
    EXPECT_EQ(page.resources()->resources.colorSpaces.count, 1);
    EXPECT_EQ(page.resources()->resources.extGStates.count, 1);
}

TEST(PdfContent, EndPageMakesAStreamFromTheBytes) {
    Page page;
    int width = 0, height = 0;
    EXPECT_EQ(pdf_getPageSize(page.doc, page.c, &width, &height), 0);
    EXPECT_EQ(width, 595);
    EXPECT_EQ(height, 842);
    pdf_endPage(page.doc, page.c);  // empty: no stream
    // The builder holds the number of its page object, not a pointer. The pointer found here is
    // used again after the next pdf_endPage has added a stream object, so existing objects must
    // stay where they are.
    PDFObject *p = pdf_findObject(page.doc, page.c->page);
    EXPECT_EQ(p->page.contents.count, 0);
    pdf_fillRect(page.c, 1, 2, 3, 4);
    pdf_endPage(page.doc, page.c);
    ASSERT_EQ(p->page.contents.count, 1);
    PDFObject *stream = pdf_findObject(page.doc, p->page.contents.numbers[0]);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::string((const char *)stream->stream.bytes, (size_t)stream->stream.length), "1 2 3 4 re f\n");
    EXPECT_EQ(page.text(), "1 2 3 4 re f\n");  // the builder keeps its bytes
    PDFContent fake = {};
    // The builder is zeroed except for its page number, which names an object of another kind. The
    // size lookup has to check the kind and answer -1.
    fake.page = pdf_findObject(page.doc, 1)->number;  // the catalog, not a page
    EXPECT_EQ(pdf_getPageSize(page.doc, &fake, &width, nullptr), -1);
}

TEST(PdfContent, KerningAndLigatureSurviveIntoTheFile) {
    Page page;
    // This encoding has a code for the "fi" ligature; with Cp1252 the two letters would be written
    // separately and the byte 0xAE would not appear.
    ASSERT_EQ(pdf_setFont(page.doc, page.c, 1, 0, 24, "AdobeStandard"), 1);
    pdf_beginText(page.c);
    pdf_setTextPos(page.c, 72, 700);
    pdf_showText(page.c, "AV");
    pdf_setTextPos(page.c, 72, 650);
    pdf_showText(page.c, "fi");
    pdf_endText(page.c);
    page.write();
    std::string qdf = page.dir.file("qdf.pdf");
    int status = -1;
    // The qdf form has its streams uncompressed, so the operators can be searched as plain text.
    // The paths are quoted because the command goes through a shell.
    std::string out = run("qpdf --qdf --object-streams=disable '" + page.path + "' '" + qdf + "'", &status);
    ASSERT_EQ(status, 0) << out;
    std::string text = readFile(qdf);
    EXPECT_NE(text.find("[(A) 70 (V)] TJ\n"), std::string::npos);
    // qpdf writes a string with a byte above 0x7E in hexadecimal form.
    EXPECT_TRUE(text.find("(\xAE) Tj\n") != std::string::npos || text.find("<ae> Tj\n") != std::string::npos)
        << text.substr(text.find("BT"), 200);
    // poppler reads the ligature back as the two letters.
    std::string extracted = run("pdftotext -raw '" + page.path + "' -", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(extracted.find("AV"), std::string::npos) << extracted;
    EXPECT_NE(extracted.find("fi"), std::string::npos) << extracted;
}

TEST(PdfContent, NumbersIgnoreTheCallersDecimalComma) {
    // A caller thread running a locale whose decimal separator is a comma
    // must still get PDF numbers with a point, in the content and in the
    // document's own objects.
    locale_t comma = quillarDecimalCommaLocale();
    ASSERT_NE(comma, (locale_t)0) << "no decimal-comma locale available or generable";
    Page page;
    ASSERT_NE(page.c, nullptr);
    std::string probe, content, file;
    // uselocale changes the calling thread only, so the comma locale stays inside this worker and
    // the other tests keep theirs.
    std::thread worker([&] {
        uselocale(comma);
        char text[16];
        // Shows that the locale really took effect. Without this probe the test would also pass
        // under a locale that uses a point.
        snprintf(text, sizeof text, "%g", 1.5);
        probe = text;
        pdf_fillRect(page.c, 10.5f, 20.25f, 30.5f, 40);
        content = page.text();
        file = page.write();
        uselocale(LC_GLOBAL_LOCALE);
    });
    worker.join();
    EXPECT_EQ(probe, "1,5") << "the test locale does not use a decimal comma";
    EXPECT_EQ(content, "10.5 20.25 30.5 40 re f\n");
    EXPECT_NE(file.find("10.5 20.25 30.5 40 re f"), std::string::npos);
    // A comma written into a value such as 10.5 would leave "0," in the file, so the search covers
    // the content and the other objects at once.
    EXPECT_EQ(file.find("0,"), std::string::npos);
}
