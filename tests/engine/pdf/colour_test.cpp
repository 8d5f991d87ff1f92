/*
 * Checks the colour space side of the PDF writer at three depths: the exact text of the objects
 * and content streams, the numbers its tint programs compute, and the pixels a renderer paints.
 * Tests build a fresh Document, make colour spaces through the pdf_ calls, and compare what
 * d.written() returns, object by object, with expected bytes. DeviceN programs are also run in
 * runProgram, a small operand-stack interpreter, so that their mix is checked as well as their
 * spelling. The rendering tests pass the saved file to pdftoppm and sample the resulting image, so
 * they need that tool installed.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/pdf/pdf.h"
#include "engine/pdf/pdfcolour.h"
#include "tests/engine/pdf/pdf_test_util.h"

namespace {

using pdftest::Document;
using pdftest::objectText;
using pdftest::TempDir;

// Builds the string from pointer and length, so the result does not depend on a terminating zero
// byte.
std::string contentText(const PDFContent *c) {
    return std::string((const char *)c->bytes, (size_t)c->length);
}

// The program text of a calculator function object.
std::string programOf(PDFDocument *doc, int function) {
    // A number that is no calculator function gives a marker text instead of a null, so a
    // comparison with the expected program fails readably.
    PDFObject *o = pdf_findObject(doc, function);
    if (!o || o->kind != PDF_KIND_CALCULATOR_FUNCTION) return "<no function>";
    return std::string((const char *)o->stream.bytes, (size_t)o->stream.length);
}

// Runs the operators a tint program uses on an operand stack; the stack
// after the closing brace.
std::vector<double> runProgram(const std::string &program, std::vector<double> stack) {
    // Words are split at white space alone, so braces and operators must stand apart in the
    // program. The last element of the vector is the top of the stack.
    std::istringstream in(program);
    std::string word;
    // Throws on an empty stack because back() and pop_back() on an empty vector are undefined; the
    // exception fails the running test.
    auto pop = [&stack]() {
        if (stack.empty()) throw std::runtime_error("stack underflow");
        double v = stack.back();
        stack.pop_back();
        return v;
    };
    while (in >> word) {
        if (word == "{" || word == "}") continue;
        if (word == "pop") pop();
        else if (word == "dup") stack.push_back(stack.at(stack.size() - 1));
        else if (word == "add") { double b = pop(), a = pop(); stack.push_back(a + b); }
        else if (word == "mul") { double b = pop(), a = pop(); stack.push_back(a * b); }
        else if (word == "div") { double b = pop(), a = pop(); stack.push_back(a / b); }
        else if (word == "index") {
            // The count itself comes off first, then 0 means the top element: with 5 6 7 on the
            // stack, "1 index" pushes 6. A count past the bottom makes at() throw.
            int n = (int)pop();
            stack.push_back(stack.at(stack.size() - 1 - n));
        } else if (word == "roll") {
            // The shift j lies above the size n, so it is popped first. Each of the top n values
            // moves j places towards the top and wraps round: 1 2 3 with "3 1 roll" becomes 3 1 2.
            // The values are copied beforehand because the loop overwrites them in place, and the
            // double remainder keeps the index non-negative for a negative j, so "3 -1 roll" gives
            // 2 3 1.
            int j = (int)pop(), n = (int)pop();
            if (n > (int)stack.size()) throw std::runtime_error("roll range");
            std::vector<double> top(stack.end() - n, stack.end());
            for (int i = 0; i < n; i++) stack[stack.size() - n + ((i + j) % n + n) % n] = top[i];
        } else {
            // Whatever is not a known operator must be a number; std::stod throws on other words,
            // so an operator missing from this interpreter fails the test instead of being
            // skipped.
            stack.push_back(std::stod(word));
        }
    }
    return stack;
}

// ---- Names and initial colours --------------------------------------------------

TEST(PdfColourSpace, NamesAndInitialColours) {
    Document d;
    const float red[4] = {0, 0.9f, 0.86f, 0};
    const char *cmyk[4] = {"Cyan", "Magenta", "Yellow", "Black"};
    // Creation order matters here: colour spaces are named Cs1, Cs2 and so on as they are made,
    // and the tint function takes the object number after its Separation without using up a name.
    int sep = pdf_newSeparation(d.doc, "PANTONE Red 032 C", PDF_CS_CMYK, red);
    int devn = pdf_newDeviceN(d.doc, 4, cmyk, PDF_CS_CMYK, nullptr);
    int alias = pdf_newColorSpace(d.doc, PDF_CS_RGB);
    int aliasOfSep = pdf_newColorSpace(d.doc, sep);
    // A null field means that the call must return null for that code. The DeviceN space has names
    // but no initial colour, while an alias takes the initial colour of the space it stands for.
    const struct {
        int code;
        const char *name, *inlineName, *initial;
    } cases[] = {
        {PDF_CS_GRAY, "DeviceGray", "G", "0"},
        {PDF_CS_RGB, "DeviceRGB", "RGB", "0 0 0"},
        {PDF_CS_CMYK, "DeviceCMYK", "CMYK", "0 0 0 1"},
        {sep, "Cs1", "Cs1", "1"},
        {devn, "Cs2", "Cs2", nullptr},
        {alias, "Cs3", "Cs3", "0 0 0"},
        {aliasOfSep, "Cs4", "Cs4", "1"},
        {sep + 1, nullptr, nullptr, nullptr},  // the tint function
        {-2, nullptr, nullptr, nullptr},
        {9999, nullptr, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        // Two nulls count as equal and a null never equals a string; strcmp must not be given a
        // null.
        auto same = [](const char *a, const char *b) { return (!a && !b) || (a && b && !strcmp(a, b)); };
        EXPECT_TRUE(same(pdf_colorSpaceName(d.doc, c.code), c.name));
        EXPECT_TRUE(same(pdf_inlineColorSpaceName(d.doc, c.code), c.inlineName));
        EXPECT_TRUE(same(pdf_initialColor(d.doc, c.code), c.initial));
    }
    // An alias is written as a one-element array holding the name of its target, a resource name
    // such as /Cs1 in the second case and not an object reference.
    std::string file = d.written();
    EXPECT_EQ(objectText(file, alias), "[/DeviceRGB]\n");
    EXPECT_EQ(objectText(file, aliasOfSep), "[/Cs1]\n");
}

// Selecting a space writes operators to the page content, while registering it fills the page's
// resources. The two are checked apart, first through the content text and then through the
// resource list and the written file.
TEST(PdfColourSpace, SelectingAndRegistering) {
    Document d;
    const float red[4] = {0, 0.9f, 0.86f, 0};
    const char *names[5] = {"C", "M", "Y", "K", "R"};
    int sep = pdf_newSeparation(d.doc, "Spot", PDF_CS_CMYK, red);
    int devn = pdf_newDeviceN5(d.doc, 1, names);
    PDFContent *c = pdf_beginPage(d.doc, 595, 842);
    ASSERT_NE(c, nullptr);
    pdf_setFillColorSpace(d.doc, c, PDF_CS_CMYK);
    pdf_setStrokeColorSpace(d.doc, c, sep);
    // Selecting the DeviceN space writes no starting colour of its own, so the only operands after
    // "/Cs2 cs" in the expected text are the five set below.
    pdf_setFillColorSpace(d.doc, c, devn);
    const float v[5] = {0, 0, 0, 0, 1};
    pdf_setFillColor(c, 5, v);
    // This call and the next must add nothing to the content, neither for a number that belongs to
    // a function nor for one with no object.
    pdf_setFillColorSpace(d.doc, c, sep + 1);  // not a colour space
    pdf_setFillColorSpace(d.doc, c, 12345);
    EXPECT_EQ(contentText(c), "/DeviceCMYK cs 0 0 0 1 scn\n/Cs1 CS 1 SCN\n/Cs2 cs 0 0 0 0 1 scn\n");
    // The resource list keeps the order of first use, which is why sep is expected at index 0 and
    // devn at index 1.
    pdf_useColorSpace(d.doc, c, sep);
    pdf_useColorSpace(d.doc, c, devn);
    pdf_useColorSpace(d.doc, c, sep);          // once only
    pdf_useColorSpace(d.doc, c, PDF_CS_CMYK);  // device spaces are no resources
    pdf_useColorSpace(d.doc, c, sep + 1);      // nor are functions
    PDFObject *resources = pdf_pageResources(d.doc, c);
    ASSERT_NE(resources, nullptr);
    ASSERT_EQ(resources->resources.colorSpaces.count, 2);
    EXPECT_EQ(resources->resources.colorSpaces.numbers[0], sep);
    EXPECT_EQ(resources->resources.colorSpaces.numbers[1], devn);
    pdf_endPage(d.doc, c);
    pdf_freeContent(&c);
    // The file is read after the content has been freed, so the resources must reach it without
    // the PDFContent.
    std::string file = d.written();
    EXPECT_NE(file.find("/ColorSpace << /Cs1 " + std::to_string(sep) + " 0 R /Cs2 " +
                        std::to_string(devn) + " 0 R >>\n"),
              std::string::npos);
}

// ---- Separation -----------------------------------------------------------------

TEST(PdfSeparation, ObjectsOfTheChartSpotColour) {
    Document d;
    const float red[4] = {0, 0.9f, 0.86f, 0};
    int sep = pdf_newSeparation(d.doc, "PANTONE Red 032 C", PDF_CS_CMYK, red);
    ASSERT_GT(sep, 0);
    std::string file = d.written();
    const int fn = sep + 1;
    EXPECT_EQ(objectText(file, sep),
              "[/Separation /PANTONE#20Red#20032#20C /DeviceCMYK " + std::to_string(fn) + " 0 R]\n");
    // Two samples of four 8-bit outputs make the 8 bytes of /Length: tint 0 is all zero, and tint
    // 1 holds the colour scaled by 255, where 0.9 gives 229.5, stored as e6 (230), and 0.86 gives
    // 219.3, stored as db (219). The explicit length is needed because the zero bytes would
    // otherwise end the string.
    const std::string samples("\x00\x00\x00\x00\x00\xe6\xdb\x00", 8);
    EXPECT_EQ(objectText(file, fn),
              "<<\n/FunctionType 0\n/Domain [0 1]\n/Range [0 1 0 1 0 1 0 1]\n/Size [ 2 ]\n"
              "/Encode [0 1]\n/Decode [0 1 0 1 0 1 0 1]\n/BitsPerSample 8\n/Length 8\n>>\nstream\r\n" +
                  samples + "endstream\n");
}

// In the names, space, tab, "#", "/", parentheses and the byte above 7f are written as "#" with
// two upper-case hex digits, while "~" stays as it is. Without this a delimiter would end the name
// early.
TEST(PdfSeparation, AlternatesAndEscapedNames) {
    const struct {
        const char *colorant;
        int alternate;
        float values[4];
        const char *escaped;
        // Holds the tint 0 outputs followed by the tint 1 outputs, one byte per component of the
        // alternate. For "Gold" that is three bytes of ff, then ff 80 00, since 0.5 x 255 = 127.5
        // is rounded up to 128.
        std::string samples;
        const char *encode;
    } cases[] = {
        // Tint 0 is paper white in every alternate: no ink in CMYK, full
        // light in RGB and grey.
        {"Gold", PDF_CS_RGB, {1, 0.5f, 0, 0}, "Gold", std::string("\xff\xff\xff\xff\x80\0", 6), "[0 1]"},
        {"Grey Ink", PDF_CS_GRAY, {0, 0, 0, 0}, "Grey#20Ink", std::string("\xff\0", 2), "[0 1]"},
        {"a#b/c\xe9(1)", PDF_CS_CMYK, {1, 1, 1, 1}, "a#23b#2Fc#E9#281#29", std::string("\0\0\0\0\xff\xff\xff\xff", 8), "[0 1]"},
        {"Tab\there~", PDF_CS_GRAY, {0.2f, 0, 0, 0}, "Tab#09here~", std::string("\xff\x33", 2), "[0 1]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.colorant);
        Document d;
        int sep = pdf_newSeparation(d.doc, c.colorant, c.alternate, c.values);
        std::string file = d.written();
        EXPECT_EQ(objectText(file, sep), std::string("[/Separation /") + c.escaped + " /" +
                                             (c.alternate == PDF_CS_RGB ? "DeviceRGB" : c.alternate == PDF_CS_GRAY ? "DeviceGray" : "DeviceCMYK") +
                                             " " + std::to_string(sep + 1) + " 0 R]\n");
        std::string fn = objectText(file, sep + 1);
        EXPECT_NE(fn.find(std::string("/Encode ") + c.encode + "\n"), std::string::npos) << fn;
        // Anchoring the samples between "stream" and "endstream" also fixes their number, so a
        // missing or surplus byte fails the search.
        EXPECT_NE(fn.find("stream\r\n" + c.samples + "endstream\n"), std::string::npos) << fn;
    }
}

// An alternate that has no colour space name does not stop the objects from being created; they
// are written with nothing between "obj" and "endobj".
TEST(PdfSeparation, AlternateWithoutNameWritesEmptyBody) {
    Document d;
    const float v[4] = {1, 1, 1, 1};
    int sep = pdf_newSeparation(d.doc, "X", -2, v);
    const char *names[2] = {"A", "B"};
    int devn = pdf_newDeviceN(d.doc, 2, names, 777, nullptr);
    std::string file = d.written();
    EXPECT_EQ(objectText(file, sep), "");
    EXPECT_EQ(objectText(file, devn), "");
    // Looks in the raw file to show that the object is present with an empty body, which the empty
    // objectText result does not say by itself.
    EXPECT_NE(file.find(std::to_string(sep) + " 0 obj\nendobj\n"), std::string::npos);
}

// ---- DeviceN --------------------------------------------------------------------

TEST(PdfDeviceN, DefaultPrograms) {
    // Without a program from the caller, the inks are fitted to the alternate by count. For CMYK
    // the surplus inks are popped and missing ones filled with 0, so two inks land in C and M. For
    // RGB and grey the inks are averaged: 0.1 0.2 0.3 gives 0.6 / 3 = 0.2, which dup dup repeats
    // for the three channels. The spacing is part of the expectation, because /Length counts it.
    const struct {
        int count;
        int alternate;
        const char *program;
        int outputs;
    } cases[] = {
        {4, PDF_CS_CMYK, " {  \n}\n", 4},
        {6, PDF_CS_CMYK, " {  pop pop \n}\n", 4},
        {2, PDF_CS_CMYK, " {  0 0 \n}\n", 4},
        {3, PDF_CS_RGB, " {  add add 3 div dup dup \n}\n", 3},
        {2, PDF_CS_GRAY, " {  add 2 div \n}\n", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.program);
        Document d;
        // All inks share one name, which the maker accepts; the default program depends on their
        // number and on the alternate.
        std::vector<const char *> names(c.count, "Ink");
        int cs = pdf_newDeviceN(d.doc, c.count, names.data(), c.alternate, nullptr);
        PDFColorSpaceData *data = pdf_colorSpaceData(pdf_findObject(d.doc, cs));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(programOf(d.doc, data->function), c.program);
        std::vector<double> inputs;
        // Inputs rise in steps of 0.1 with the last ink on top of the stack. Only the number of
        // results is checked here, one for each component of the alternate.
        for (int i = 0; i < c.count; i++) inputs.push_back(0.1 * (i + 1));
        EXPECT_EQ((int)runProgram(c.program, inputs).size(), c.outputs);
        // Copied out so that nothing is read through data once the file has been written.
        const int function = data->function;
        std::string file = d.written();
        // The domain has one 0 1 pair for each ink and the range one for each output, so the two
        // differ in length whenever the program drops or adds values.
        std::string domain = "[";
        for (int i = 0; i < c.count; i++) domain += i ? " 0 1" : "0 1";
        std::string range = "[";
        for (int i = 0; i < c.outputs; i++) range += i ? " 0 1" : "0 1";
        EXPECT_EQ(objectText(file, function),
                  "<<\n/FunctionType 4\n/Domain " + domain + "]\n/Range " + range + "]\n/Length " +
                      std::to_string(strlen(c.program)) + "\n>>\nstream\r\n" + c.program + "endstream\n");
    }
}

// Each fixed program maps the extra inks into CMYK as its chart needs.
TEST(PdfDeviceN, FixedProgramsComputeTheirMix) {
    using Maker = int (*)(PDFDocument *, const char *const *);
    // The makers with fewer inks take a prefix of this list. The labels Orange, Green and Blue do
    // not choose the mix, which follows from the maker and its variant.
    const char *names7[7] = {"Cyan", "Magenta", "Yellow", "Black", "Orange", "Green", "Blue"};
    // The values all differ, so an ink that ends up in the wrong output changes the result instead
    // of passing by chance.
    const double in[7] = {0.11, 0.13, 0.17, 0.19, 0.23, 0.29, 0.31};
    const double c = in[0], m = in[1], y = in[2], k = in[3], x1 = in[4], x2 = in[5], x3 = in[6];
    // The variant is a sum of 1 for red, 2 for green and 4 for blue, and the extra inks follow in
    // that order. For variant 6, x1 is green and x2 is blue: C = 0.11 + 0.115 + 0.145 = 0.37, M =
    // 0.13 + 0.145 = 0.275, Y = 0.17 + 0.115 = 0.285, and K stays 0.19.
    const struct {
        const char *label;
        Maker make;
        int variant;  // for the five- and six-ink makers
        int count;
        double C, M, Y, K;
    } cases[] = {
        {"CMYKOG", pdf_newDeviceNCMYKOG, 0, 6, c + 0.74 * x2, m + 0.65 * x1, y + 0.96 * x1 + 0.92 * x2, k},
        {"N5 red", nullptr, 1, 5, c, m + 0.5 * x1, y + 0.5 * x1, k},
        {"N5 green", nullptr, 2, 5, c + 0.5 * x1, m, y + 0.5 * x1, k},
        {"N5 blue", nullptr, 4, 5, c + 0.5 * x1, m + 0.5 * x1, y, k},
        {"N6 red green", nullptr, 3, 6, c + 0.5 * x2, m + 0.5 * x1, y + 0.5 * x1 + 0.5 * x2, k},
        {"N6 red blue", nullptr, 5, 6, c + 0.5 * x2, m + 0.5 * x1 + 0.5 * x2, y + 0.5 * x1, k},
        {"N6 green blue", nullptr, 6, 6, c + 0.5 * x1 + 0.5 * x2, m + 0.5 * x2, y + 0.5 * x1, k},
        {"CMYKOGB", pdf_newDeviceNCMYKOGB, 0, 7, c + 0.74 * x2 + 0.5 * x3, m + 0.65 * x1 + 0.5 * x3,
         y + 0.96 * x1 + 0.92 * x2, k},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.label);
        Document d;
        // A null maker marks the rows whose function takes a variant; the ink count then decides
        // between the five-ink and the six-ink one.
        int cs = t.make ? t.make(d.doc, names7)
                        : (t.count == 5 ? pdf_newDeviceN5(d.doc, t.variant, names7)
                                        : pdf_newDeviceN6(d.doc, t.variant, names7));
        PDFColorSpaceData *data = pdf_colorSpaceData(pdf_findObject(d.doc, cs));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->count, t.count);
        EXPECT_EQ(data->alternate, PDF_CS_CMYK);
        std::string program = programOf(d.doc, data->function);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. These programs open with the brace itself, unlike the default ones, which
        // start with a space.
        EXPECT_EQ(program.rfind("{\n", 0), 0u);
        EXPECT_EQ(program.substr(program.size() - 2), "}\n");
        const int function = data->function;
        // The stack starts with the first t.count tints and must end with exactly C, M, Y, K from
        // bottom to top; a leftover input would shift the outputs, so the size is asserted before
        // they are indexed.
        std::vector<double> out = runProgram(program, std::vector<double>(in, in + t.count));
        ASSERT_EQ(out.size(), 4u) << program;
        // The tolerance leaves room for rounding in double arithmetic, not for a coefficient that
        // differs in its early decimals.
        EXPECT_NEAR(out[0], t.C, 1e-9);
        EXPECT_NEAR(out[1], t.M, 1e-9);
        EXPECT_NEAR(out[2], t.Y, 1e-9);
        EXPECT_NEAR(out[3], t.K, 1e-9);
        std::string file = d.written();
        // Every ink name is followed by a space, the last one too, so the expected text has a
        // space before the closing bracket.
        std::string expected = "[/DeviceN [";
        for (int i = 0; i < t.count; i++) expected += std::string("/") + names7[i] + " ";
        EXPECT_EQ(objectText(file, cs), expected + "] /DeviceCMYK " + std::to_string(function) + " 0 R]\n");
    }
}

// Variant numbers that name no ink set of the five- and six-ink makers are
// refused: their program would hand DeviceCMYK the tints in the wrong places.
TEST(PdfDeviceN, VariantsWithoutAMixAreRefused) {
    const char *names[6] = {"Cyan", "Magenta", "Yellow", "Black", "X1", "X2"};
    Document d;
    // Five inks have one extra, so the sums 3, 5 and 6 that suit the six-ink maker are refused
    // here, and that maker in turn refuses the single values 1, 2 and 4. The value -1 has every
    // bit set and must not pass for a valid choice.
    for (int variant : {0, 3, 5, 6, 7, -1}) {
        SCOPED_TRACE(variant);
        EXPECT_EQ(pdf_newDeviceN5(d.doc, variant, names), 0);
    }
    for (int variant : {0, 1, 2, 4, 7, 8}) {
        SCOPED_TRACE(variant);
        EXPECT_EQ(pdf_newDeviceN6(d.doc, variant, names), 0);
    }
    // Nothing was made: the next colour space is the first.
    int first = pdf_newDeviceN5(d.doc, 1, names);
    ASSERT_GT(first, 0);
    EXPECT_STREQ(pdf_colorSpaceName(d.doc, first), "Cs1");
}

// Calculator functions came with PDF 1.3, so making one in a document marked 1.2 has to raise its
// minor version to 3.
TEST(PdfDeviceN, CalculatorFunctionRaisesOldVersion) {
    Document d;
    d.doc->minorVersion = 2;
    const float domain[2] = {0, 1}, range[2] = {0, 1};
    int fn = pdf_newCalculatorFunction(d.doc, 1, domain, 1, range);
    ASSERT_GT(fn, 0);
    EXPECT_EQ(d.doc->minorVersion, 3);
    // Appending reports -1 both for a number with no object and for a function of the other kind.
    EXPECT_EQ(pdf_calculatorFunctionAppend(d.doc, fn + 100, "x", 1), -1);
    EXPECT_EQ(pdf_sampledFunctionAppend(d.doc, fn, "x", 1), -1);  // not a sampled function
}

// ---- Rendering ------------------------------------------------------------------

struct Image {
    // A width and height of 0 stand for an image that could not be read.
    int width = 0, height = 0;
    std::string pixels;
    // Rows are stored from the top with three bytes per pixel: in an image 100 wide, (25, 25)
    // starts at byte 3 x 2525 = 7575. There is no range check, so callers assert the size first,
    // and the pointer lasts only as long as the image's pixel string.
    const unsigned char *at(int x, int y) const {
        return (const unsigned char *)pixels.data() + 3 * ((size_t)y * width + x);
    }
};

Image readPPM(const std::string &path) {
    Image image;
    std::string data = pdftest::readFile(path);
    std::istringstream in(data);
    std::string magic;
    int maxValue = 0;
    in >> magic >> image.width >> image.height >> maxValue;
    // With a maximum of 255 each channel is one byte, which the indexing in Image::at relies on.
    if (magic != "P6" || maxValue != 255) return Image();
    // Exactly one white space byte separates the header from the pixels. Skipping white space in
    // general could swallow pixel bytes that happen to have such values.
    in.get();
    size_t offset = (size_t)in.tellg();
    image.pixels = data.substr(offset);
    // A truncated file counts as unreadable, so an image with a non-zero size has all the bytes
    // that at() may reach.
    if (image.pixels.size() < (size_t)image.width * image.height * 3) return Image();
    return image;
}

// Renders page 1 at 36 dpi and returns its pixels.
Image render(const std::string &pdf, const TempDir &dir) {
    int status = -1;
    // With -singlefile the tool adds no page number to the output name, which is why the result is
    // read back as page.ppm.
    std::string out = pdftest::run("pdftoppm -r 36 -f 1 -l 1 -singlefile '" + pdf + "' '" +
                                       dir.file("page") + "'",
                                   &status);
    EXPECT_EQ(status, 0) << out;
    return readPPM(dir.file("page.ppm"));
}

// The left and right samples may differ by 3 levels per channel, because the tint passes through a
// function before it becomes CMYK while the reference is set directly.
void expectSameColour(const Image &image, int x1, int x2, int y) {
    const unsigned char *a = image.at(x1, y), *b = image.at(x2, y);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(a[i], b[i], 3) << "channel " << i << ": " << (int)a[0] << " " << (int)a[1] << " "
                                   << (int)a[2] << " vs " << (int)b[0] << " " << (int)b[1] << " " << (int)b[2];
    // The patch is painted at all, not left paper white.
    EXPECT_LT(std::min({a[0], a[1], a[2]}), 200);
}

// Left half painted in the colour space under test, right half in the
// DeviceCMYK colour it must print as. 200 x 100 points: 100 x 50 pixels.
TEST(PdfColourRendering, SpotAndDeviceNRenderAsTheirCMYK) {
    const char *names6[6] = {"Cyan", "Magenta", "Yellow", "Black", "Orange", "Green"};
    // The cmyk column is the mix worked out by hand. Full orange adds 0.65 M and 0.96 Y, so with
    // 0.3 cyan and 0.1 black the page must match 0.3 0.65 0.96 0.1. Spot rows use only the first
    // tint.
    const struct {
        const char *label;
        int kind;  // 0 Separation, 1 CMYKOG
        const char *colorant;
        float tints[6];
        float cmyk[4];
    } cases[] = {
        {"spot tint 1", 0, "PANTONE Red 032 C", {1}, {0, 0.9f, 0.86f, 0}},
        // A name with delimiters must still read back as one name.
        {"spot with delimiters", 0, "Red/032 (C) #1", {1}, {0, 0.9f, 0.86f, 0}},
        {"orange", 1, nullptr, {0, 0, 0, 0, 1, 0}, {0, 0.65f, 0.96f, 0}},
        {"green", 1, nullptr, {0, 0, 0, 0, 0, 1}, {0.74f, 0, 0.92f, 0}},
        {"cyan and orange", 1, nullptr, {0.3f, 0, 0, 0.1f, 1, 0}, {0.3f, 0.65f, 0.96f, 0.1f}},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.label);
        Document d;
        const float red[4] = {0, 0.9f, 0.86f, 0};
        int cs = t.kind == 0 ? pdf_newSeparation(d.doc, t.colorant, PDF_CS_CMYK, red)
                             : pdf_newDeviceNCMYKOG(d.doc, names6);
        PDFContent *c = pdf_beginPage(d.doc, 200, 100);
        ASSERT_NE(c, nullptr);
        // Puts the name that the next call writes into the page's resources; a reader cannot
        // resolve a colour space name that is not listed there.
        pdf_useColorSpace(d.doc, c, cs);
        pdf_setFillColorSpace(d.doc, c, cs);
        // The number of operands must equal the number of inks in the selected space, one for a
        // Separation and six here for DeviceN.
        pdf_setFillColor(c, t.kind == 0 ? 1 : 6, t.tints);
        pdf_fillRect(c, 0, 0, 100, 100);
        pdf_setFillCMYK(c, t.cmyk[0], t.cmyk[1], t.cmyk[2], t.cmyk[3]);
        pdf_fillRect(c, 100, 0, 100, 100);
        pdf_endPage(d.doc, c);
        pdf_freeContent(&c);
        // Called for the file at d.path(), which render reads next; the returned text is not
        // needed.
        d.written();
        Image image = render(d.path(), d.dir);
        // At 36 dpi one point is half a pixel. Stopping here on a wrong size keeps at() from
        // indexing an empty image when rendering failed.
        ASSERT_EQ(image.width, 100);
        ASSERT_EQ(image.height, 50);
        // Pixels 25 and 75 are the middles of the two halves, well away from the edge at pixel 50,
        // where colours could blend.
        expectSameColour(image, 25, 75, 25);
    }
}

// Separations with a grey or an RGB alternate, rendered: tint 0 paints
// paper white, tint 1 the given colour, a half tint lies between.
TEST(PdfColourRendering, SeparationTintsRenderFromWhiteToTheGivenColour) {
    const struct {
        const char *label;
        int alternate;
        float values[4];
        unsigned char full[3];  // expected RGB pixel at tint 1
    } cases[] = {
        {"grey 0.5", PDF_CS_GRAY, {0.5f, 0, 0, 0}, {128, 128, 128}},
        {"grey 0", PDF_CS_GRAY, {0, 0, 0, 0}, {0, 0, 0}},
        {"RGB gold", PDF_CS_RGB, {1, 0.5f, 0, 0}, {255, 128, 0}},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.label);
        Document d;
        int cs = pdf_newSeparation(d.doc, "Spot", t.alternate, t.values);
        ASSERT_GT(cs, 0);
        PDFContent *c = pdf_beginPage(d.doc, 300, 100);
        ASSERT_NE(c, nullptr);
        pdf_useColorSpace(d.doc, c, cs);
        pdf_setFillColorSpace(d.doc, c, cs);
        const float tints[3] = {0, 1, 0.5f};
        // Paints three patches side by side, each 100 points wide, in the order tint 0, tint 1,
        // tint 0.5.
        for (int i = 0; i < 3; i++) {
            pdf_setFillColor(c, 1, &tints[i]);
            pdf_fillRect(c, 100.0f * i, 0, 100, 100);
        }
        pdf_endPage(d.doc, c);
        pdf_freeContent(&c);
        d.written();
        Image image = render(d.path(), d.dir);
        ASSERT_EQ(image.width, 150);
        ASSERT_EQ(image.height, 50);
        // The patches are 50 pixels wide, so their centres lie at 25, 75 and 125.
        const unsigned char *none = image.at(25, 25), *full = image.at(75, 25), *half = image.at(125, 25);
        for (int k = 0; k < 3; k++) {
            SCOPED_TRACE(k);
            // White must be exact, while the other patches get a small margin for rounding. A half
            // tint is the midpoint between white and the full colour: for grey 0.5 that is (255 +
            // 128) / 2 = 191.5.
            EXPECT_EQ(none[k], 255);
            EXPECT_NEAR(full[k], t.full[k], 1);
            EXPECT_NEAR(half[k], (255 + t.full[k]) / 2.0, 2);
        }
    }
}

}  // namespace
