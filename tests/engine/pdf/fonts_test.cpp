/*
 * Tests the PDF engine's font support from metrics up to the font objects written into a document.
 * The early tests load built-in metrics or AFM text through load(), which returns an owning
 * pointer, and compare them with a second reading of Adobe's files or with fixed numbers. Later
 * ones check the encoding tables, the mapping from requests and locales to font names, and the
 * exact text of the written objects. The metrics source depends on the QUILLAR_DATA environment
 * variable, so tests that rely on it hold a DataRoot while they load. That variable and the
 * working folder are shared by the whole process, so a test that changes either must put it back.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/pdf/pdf.h"
#include "engine/pdf/pdffont.h"
#include "tests/engine/pdf/pdf_test_util.h"

namespace {

using pdftest::Document;
using pdftest::objectText;
using pdftest::TempDir;

// Points the engine's data root at a folder for the life of the object.
class DataRoot {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer be valid once the variable changes.
    explicit DataRoot(const std::string &path) {
        const char *old = getenv("QUILLAR_DATA");
        had_ = old != nullptr;
        if (old) old_ = old;
        setenv("QUILLAR_DATA", path.c_str(), 1);
    }
    // An unset variable and one set to an empty string are different states, so had_ decides
    // between restoring the value and removing the variable. Objects of this class must end in the
    // reverse order of their creation, as nested scopes do, or an older value would come back too
    // late.
    ~DataRoot() {
        if (had_) setenv("QUILLAR_DATA", old_.c_str(), 1);
        else unsetenv("QUILLAR_DATA");
    }

private:
    bool had_ = false;
    std::string old_;
};

// afm_freeMetrics takes the address of a pointer. The parameter is a local copy, so its address
// can be passed without touching the one held by the unique_ptr.
struct MetricsDeleter {
    void operator()(PDFFontMetrics *m) const { afm_freeMetrics(&m); }
};
using Metrics = std::unique_ptr<PDFFontMetrics, MetricsDeleter>;

// With a null encoding the font keeps the encoding of its own metrics. A failed load comes back as
// an empty pointer, so callers test the result before they read through it. The request lives on
// this stack frame and ends with the call.
Metrics load(int family, int style, const char *encoding = nullptr, float size = 10) {
    PDFFontRequest request{family, style, size};
    return Metrics(afm_loadMetrics(&request, encoding));
}

// Pairs hang in a linked list on each character record, so the total is the sum of the list
// lengths. A pair that occurs twice counts twice.
int kernCount(const PDFFontMetrics *m) {
    int n = 0;
    for (int i = 0; i < m->charCount; i++)
        for (PDFKernPair *k = m->chars[i].kerning; k; k = k->next) n++;
    return n;
}

// Pairs are stored under their second glyph, and each node names the first one. For "KPX A V -70"
// the search finds V, walks its list to the node whose first is "A" and returns -70. The flag
// tells a missing pair, which also returns 0, from a pair whose amount is 0. With repeated pairs
// the node nearest the head of the list wins.
int kernAmount(const PDFFontMetrics *m, const char *first, const char *second, bool *found) {
    *found = false;
    // The 0 also lets glyphs through that have no code in the loaded encoding, so pairs on
    // unencoded glyphs are found as well.
    PDFCharMetric *c = afm_findChar(m, second, 0);
    if (!c) return 0;
    for (PDFKernPair *k = c->kerning; k; k = k->next)
        if (!strcmp(k->first, first)) {
            *found = true;
            return k->amount;
        }
    return 0;
}

// A plain reading of an Adobe AFM file, independent of the engine's parser.
struct AdobeFont {
    std::map<std::string, int> widths;  // glyph name -> WX
    std::map<std::string, int> codes;   // glyph name -> C
    // Kept as a list, not a map, so that its size counts repeated pairs too and can be held
    // against the engine's count.
    std::vector<std::tuple<std::string, std::string, int>> kerns;
    float ascender = 0, capHeight = 0, descender = 0, italicAngle = 0, xHeight = 0, stdVW = 0;
    int bbox[4] = {0, 0, 0, 0};
};

// Reads line by line and picks a field by the first word, ignoring other keywords. If the text is
// empty the maps stay empty, which the caller notices through the glyph count.
AdobeFont readAdobe(const std::string &path) {
    AdobeFont font;
    std::istringstream in(pdftest::readFile(path));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "C") {
            int code = 0, width = 0;
            std::string name, token;
            words >> code;
            // Semicolons and keys other than WX and N are stepped over one word at a time. In "C
            // 65 ; WX 500 ; N A ; B 0 0 1 1 ;" the code 65 is taken before the loop, WX then pulls
            // 500 and N pulls "A", while the remaining words match neither key.
            while (words >> token) {
                if (token == "WX") words >> width;
                else if (token == "N") words >> name;
            }
            font.widths[name] = width;
            font.codes[name] = code;
        } else if (key == "KPX") {
            std::string a, b;
            int amount;
            words >> a >> b >> amount;
            font.kerns.emplace_back(a, b, amount);
        } else if (key == "Ascender") words >> font.ascender;
        else if (key == "CapHeight") words >> font.capHeight;
        else if (key == "Descender") words >> font.descender;
        else if (key == "ItalicAngle") words >> font.italicAngle;
        else if (key == "XHeight") words >> font.xHeight;
        else if (key == "StdVW") words >> font.stdVW;
        else if (key == "FontBBox") words >> font.bbox[0] >> font.bbox[1] >> font.bbox[2] >> font.bbox[3];
    }
    return font;
}

// One expected font: the family and style to request, the font name, which is also the fixture's
// file name, and the counts and flags the metrics must show.
struct StandardFont {
    int family, style;
    const char *name;
    int chars, kerns, flags;
};

const int kBold = PDF_FONTFLAG_FORCE_BOLD;
// Families 0 to 2 have four styles, where 1 is bold, 2 is slanted and 3 is both; families 3 and 4
// have one. The slanted rows carry 64 more in their flags than the upright ones, as in 35 + 64 =
// 99 for Courier, and the bold rows add kBold.
const StandardFont kStandard[] = {
    {0, 0, "Courier", 315, 0, 35},
    {0, 1, "Courier-Bold", 315, 0, 35 + kBold},
    {0, 2, "Courier-Oblique", 315, 0, 99},
    {0, 3, "Courier-BoldOblique", 315, 0, 99 + kBold},
    {1, 0, "Helvetica", 315, 2705, 32},
    {1, 1, "Helvetica-Bold", 315, 2481, 32 + kBold},
    {1, 2, "Helvetica-Oblique", 315, 2705, 96},
    {1, 3, "Helvetica-BoldOblique", 315, 2481, 96 + kBold},
    {2, 0, "Times-Roman", 315, 2073, 34},
    {2, 1, "Times-Bold", 315, 2242, 34 + kBold},
    {2, 2, "Times-Italic", 315, 2321, 98},
    {2, 3, "Times-BoldItalic", 315, 2038, 98 + kBold},
    {3, 0, "Symbol", 190, 0, 4},
    {4, 0, "ZapfDingbats", 202, 0, 4},
};

// Every glyph, width, kerning pair and header value of the built-in metrics
// equals Adobe's file; the counts are those the charts were laid out with.
TEST(PdfBuiltinMetrics, EqualAdobeCoreFontMetrics) {
    // The data root is an empty folder, so no AFM file can take the place of the built-in tables.
    TempDir empty;
    DataRoot root(empty.path());
    for (const StandardFont &s : kStandard) {
        SCOPED_TRACE(s.name);
        AdobeFont adobe = readAdobe(std::string(QUILLAR_TEST_DATA) + "/pdf/afm/" + s.name + ".afm");
        // A failed ASSERT leaves the whole test, not just this round of the loop, so the fonts
        // after it go unchecked.
        ASSERT_EQ((int)adobe.widths.size(), s.chars) << "fixture missing or changed";
        Metrics m = load(s.family, s.style);
        ASSERT_TRUE(m);
        EXPECT_STREQ(m->fontName, s.name);
        EXPECT_EQ(m->charCount, s.chars);
        // The lookups below go from Adobe's file to the engine and would not notice additional
        // pairs in the engine. Equal counts on both sides close that gap, as charCount does for
        // glyphs.
        EXPECT_EQ(kernCount(m.get()), s.kerns);
        EXPECT_EQ((int)adobe.kerns.size(), s.kerns);
        EXPECT_EQ(m->flags, s.flags);
        EXPECT_EQ(m->isBase14, 1);
        for (const auto &[glyph, width] : adobe.widths) {
            PDFCharMetric *c = afm_findChar(m.get(), glyph.c_str(), 0);
            ASSERT_NE(c, nullptr) << glyph;
            EXPECT_EQ(c->width, width) << glyph;
        }
        for (const auto &[a, b, amount] : adobe.kerns) {
            bool found;
            EXPECT_EQ(kernAmount(m.get(), a.c_str(), b.c_str(), &found), amount) << a << " " << b;
            EXPECT_TRUE(found) << a << " " << b;
        }
        EXPECT_EQ(m->ascender, adobe.ascender);
        EXPECT_EQ(m->capHeight, adobe.capHeight);
        EXPECT_EQ(m->descender, adobe.descender);
        EXPECT_EQ(m->italicAngle, adobe.italicAngle);
        EXPECT_EQ(m->xHeight, adobe.xHeight);
        EXPECT_EQ(m->stemWidth, adobe.stdVW);
        for (int i = 0; i < 4; i++) EXPECT_EQ(m->bbox[i], adobe.bbox[i]);
        // Widths of the font's own encoding follow the codes of the file.
        for (const auto &[glyph, code] : adobe.codes) {
            // Adobe's files give code -1 to glyphs outside the font's own encoding. Such a code
            // would index before the start of the widths array.
            if (code < 0) continue;
            EXPECT_EQ(m->widths[code], adobe.widths[glyph]) << glyph;
            EXPECT_STREQ(afm_glyphName(m.get(), code), glyph.c_str());
        }
    }
}

// Loading Adobe's files through the AFM parser gives the same metrics as the
// built-in tables.
TEST(PdfBuiltinMetrics, AfmParserAgreesWithBuiltIn) {
    // One data root serves all rounds and gains a file per font. Files left by earlier rounds
    // carry other font names, so they do not affect the next built-in load.
    TempDir dataRoot;
    ASSERT_EQ(mkdir(dataRoot.file("afm").c_str(), 0755), 0);
    for (const StandardFont &s : kStandard) {
        SCOPED_TRACE(s.name);
        Metrics builtin;
        {
            // This load must come before the font's file is written below. Afterwards the same
            // request would read the file, and the parser would be compared with itself.
            DataRoot root(dataRoot.path());
            builtin = load(s.family, s.style, "Cp1252");
        }
        pdftest::writeFile(dataRoot.file(std::string("afm/") + s.name + ".afm"),
                           pdftest::readFile(std::string(QUILLAR_TEST_DATA) + "/pdf/afm/" + s.name + ".afm"));
        DataRoot root(dataRoot.path());
        Metrics parsed = load(s.family, s.style, "Cp1252");
        ASSERT_TRUE(builtin);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->charCount, builtin->charCount);
        // kernsRead is the parser's own tally and is held against the table, while the next check
        // counts the pairs that really hang in the lists.
        EXPECT_EQ(parsed->kernsRead, s.kerns);
        EXPECT_EQ(kernCount(parsed.get()), kernCount(builtin.get()));
        EXPECT_EQ(parsed->flags, builtin->flags);
        EXPECT_EQ(parsed->firstCode, builtin->firstCode);
        EXPECT_EQ(parsed->lastCode, builtin->lastCode);
        // All 256 codes are compared, including those without a glyph, so the fallback widths have
        // to agree as well.
        for (int code = 0; code < 256; code++) {
            EXPECT_EQ(parsed->widths[code], builtin->widths[code]) << code;
            EXPECT_EQ(parsed->codeMap[code], builtin->codeMap[code]) << code;
        }
    }
}

TEST(PdfBuiltinMetrics, LigaturesAndKerningOfHelvetica) {
    TempDir empty;
    DataRoot root(empty.path());
    Metrics m = load(1, 0, "MacRoman");
    ASSERT_TRUE(m);
    PDFCharMetric *f = afm_findChar(m.get(), "f", 1);
    ASSERT_NE(f, nullptr);
    std::map<std::string, std::string> ligatures;
    // Collecting the list in a map makes the comparison independent of the order in which the
    // engine links the ligatures.
    for (PDFLigature *l = f->ligatures; l; l = l->next) ligatures[l->successor] = l->ligature;
    EXPECT_EQ(ligatures, (std::map<std::string, std::string>{{"i", "fi"}, {"l", "fl"}}));
    bool found;
    EXPECT_EQ(kernAmount(m.get(), "A", "V", &found), -70);
    EXPECT_TRUE(found);
    // MacRoman gives the ligature glyphs codes; the Windows code page does not.
    ASSERT_NE(afm_findChar(m.get(), "fi", 1), nullptr);
    EXPECT_EQ(afm_findChar(m.get(), "fi", 1)->code, 0xDE);
    // The last argument of afm_findChar decides whether a glyph needs a code in the encoding.
    // Under Cp1252 "fi" has none, so asking with 1 gives null, although the record exists and is
    // found with 0.
    Metrics win = load(1, 0, "Cp1252");
    EXPECT_EQ(afm_findChar(win.get(), "fi", 1), nullptr);
    EXPECT_NE(afm_findChar(win.get(), "fi", 0), nullptr);
}

TEST(PdfBuiltinMetrics, CourierCEAndMissingMetricSets) {
    TempDir empty;
    DataRoot root(empty.path());
    Metrics ce = load(5, 0, "Cp1250");
    ASSERT_TRUE(ce);
    EXPECT_EQ(ce->flags, 7);
    EXPECT_EQ(ce->ascender, 629);
    EXPECT_EQ(ce->capHeight, 562);
    EXPECT_EQ(ce->descender, -157);
    EXPECT_EQ(ce->xHeight, 426);
    EXPECT_EQ(ce->stemWidth, 51);
    Metrics courier = load(0, 0);
    // CourierCE shares the bounding box of plain Courier, so the expected values come from that
    // font and are not repeated here.
    for (int i = 0; i < 4; i++) EXPECT_EQ(ce->bbox[i], courier->bbox[i]);
    // Central European letters are encoded at their code-page places.
    EXPECT_STREQ(afm_glyphName(ce.get(), 0x8A), "Scaron");
    EXPECT_STREQ(afm_glyphName(ce.get(), 0xB9), "aogonek");
    EXPECT_EQ(ce->widths[0xB9], 600);
    Metrics ceBold = load(5, 1, "MacCentralEurope");
    ASSERT_TRUE(ceBold);
    EXPECT_EQ(ceBold->flags, 7 + kBold);
    EXPECT_EQ(ceBold->xHeight, 439);
    EXPECT_EQ(ceBold->stemWidth, 106);
    // No metrics exist for the Cyrillic Minion fonts.
    EXPECT_FALSE(load(6, 0, "Cp1251"));
    EXPECT_FALSE(load(6, 1, "Cp1251"));
}

// ---- AFM parser -----------------------------------------------------------------

const char kHeader[] =
    "StartFontMetrics 4.1\n"
    "FontName Test-BoldItalic\n"
    "Ascender 700\n"
    "FontBBox -10 -20 900 800\n";

// One AFM text and what loading it must give. The two counts are compared when the load succeeds;
// for a rejected text they play no part.
struct AfmCase {
    const char *label;
    std::string body;     // after kHeader
    bool loads;
    int chars;            // character records filled
    int kerns;            // pairs in the lists
};

// Announced counts are limits on accepted records, not on lines read. In the unknown glyph case
// two pairs are announced: "A Z" is dropped without using up a place, then both "A A" lines are
// kept, giving 2 even though they repeat. In the unknown key case A is dropped, and B and C fill
// the two places. Announcing three characters with two present still loads, but the kern pair that
// follows is not taken. A kern count of 0 rejects the file, whereas a missing one is accepted.
const AfmCase kAfmCases[] = {
    {"complete", "StartCharMetrics 2\nC 65 ; WX 500 ; N A ; B 0 0 1 1 ;\nC 86 ; WX 600 ; N V ;\n"
                 "EndCharMetrics\nStartKernPairs 1\nKPX A V -70\nEndKernPairs\nEndFontMetrics\n",
     true, 2, 1},
    {"kern pairs announced as zero", "StartCharMetrics 1\nC 65 ; WX 500 ; N A ;\nEndCharMetrics\n"
                                     "StartKernPairs 0\nEndKernPairs\n",
     false, 1, 0},
    {"kern pairs without a count", "StartKernPairs\nEndKernPairs\n", true, 0, 0},
    {"fewer kern pairs than announced", "StartCharMetrics 1\nC 65 ; WX 500 ; N A ;\nEndCharMetrics\n"
                                        "StartKernPairs 2\nKPX A A -5\nEndKernPairs\n",
     true, 1, 1},
    {"pairs beyond the announced count are ignored",
     "StartCharMetrics 1\nC 65 ; WX 500 ; N A ;\nEndCharMetrics\n"
     "StartKernPairs 1\nKPX A A -5\nKPX B A -5\nEndKernPairs\n",
     true, 1, 1},
    {"more characters announced than present",
     "StartCharMetrics 3\nC 65 ; WX 500 ; N A ;\nC 86 ; WX 600 ; N V ;\nEndCharMetrics\n"
     "StartKernPairs 1\nKPX A V -70\nEndKernPairs\n",
     true, 2, 0},
    {"end of characters too early", "StartCharMetrics 2\nC 65 ; WX 500 ; N A ;\n"
                                    "C 66 ; XX 1 ; N B ;\nEndCharMetrics\n",
     true, 1, 0},
    {"unknown key drops the character line",
     "StartCharMetrics 2\nC 65 ; WX 500 ; N A ; Q 1 ;\nC 66 ; WX 500 ; N B ;\nC 67 ; WX 1 ; N C ;\n"
     "EndCharMetrics\n",
     true, 2, 0},
    {"bounding box with three values", "FontBBox 1 2 3\n", false, 0, 0},
    {"ascender without a value", "Ascender\n", false, 0, 0},
    {"font name without a value", "FontName\n", false, 0, 0},
    {"unknown keywords are ignored", "Weight Bold\nCharacterSet ExtendedRoman\n", true, 0, 0},
    {"blank and indented lines are skipped", "\n   \n  Ascender\nStartCharMetrics 1\n\n"
                                             "C 65 ; WX 500 ; N A ;\nEndCharMetrics\n",
     true, 1, 0},
    {"kern pair on an unknown glyph is ignored",
     "StartCharMetrics 1\nC 65 ; WX 500 ; N A ;\nEndCharMetrics\nStartKernPairs 2\n"
     "KPX A Z -5\nKPX A A -7\nKPX A A -9\nEndKernPairs\n",
     true, 1, 2},
    {"characters with no count", "StartCharMetrics\n", false, 0, 0},
    {"absurd character count", "StartCharMetrics 2000000000\n", false, 0, 0},
    {"negative character count", "StartCharMetrics -3\nC 65 ; WX 500 ; N A ;\nEndCharMetrics\n",
     false, 0, 0},
};

class AfmParse : public ::testing::TestWithParam<AfmCase> {};

TEST_P(AfmParse, LoadsAsExpected) {
    const AfmCase &c = GetParam();
    TempDir dataRoot;
    ASSERT_EQ(mkdir(dataRoot.file("afm").c_str(), 0755), 0);
    // The file bears the name of the font that load(1, 0) asks for, while its FontName says
    // Test-BoldItalic. The checks below can therefore tell values taken from the text from values
    // belonging to Helvetica.
    pdftest::writeFile(dataRoot.file("afm/Helvetica.afm"), kHeader + c.body);
    DataRoot root(dataRoot.path());
    Metrics m = load(1, 0);
    ASSERT_EQ((bool)m, c.loads);
    // For a text that must be rejected, the empty pointer is the full result, and the checks below
    // would read through it.
    if (!m) return;
    EXPECT_EQ(m->charCount, c.chars);
    EXPECT_EQ(kernCount(m.get()), c.kerns);
    EXPECT_STREQ(m->fontName, "Test-BoldItalic");
    // The request is for the upright, regular style, and the shared header mentions bold and
    // italic nowhere but in its FontName. The 64 and kBold are thus expected on the strength of
    // the name.
    EXPECT_EQ(m->flags, 32 + 64 + kBold);
    EXPECT_EQ(m->ascender, 700);
    EXPECT_EQ(m->bbox[0], -10);
    EXPECT_EQ(m->bbox[3], 800);
}

INSTANTIATE_TEST_SUITE_P(Cases, AfmParse, ::testing::ValuesIn(kAfmCases),
                         [](const ::testing::TestParamInfo<AfmCase> &info) {
                             // GoogleTest accepts letters, digits and underscores in these names,
                             // so "absurd character count" becomes absurd_character_count. Labels
                             // must still differ after the replacement, because two equal names in
                             // one suite are an error. The cast keeps negative char values away
                             // from isalnum, where they are undefined.
                             std::string name;
                             for (const char *p = info.param.label; *p; p++)
                                 name += isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });

// A file in the data root's afm folder replaces the built-in metrics, and
// one in the working folder does not.
TEST(PdfAfm, DataRootFileWinsAndWorkingFolderIsIgnored) {
    TempDir dataRoot, work;
    ASSERT_EQ(mkdir(dataRoot.file("afm").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(work.file("afm").c_str(), 0755), 0);
    // The same text goes to both places. Its width of 999 for A, against 667 in the built-in font,
    // shows which source was used.
    const std::string planted =
        "FontName Helvetica\nIsFixedPitch TRUE\nEncodingScheme FontSpecific\n"
        "StartCharMetrics 2\nC 32 ; WX 111 ; N space ;\nC 65 ; WX 999 ; N A ; L B AB ;\n"
        "EndCharMetrics\n";
    pdftest::writeFile(work.file("afm/Helvetica.afm"), planted);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(work.path().c_str()), 0);
    // At this point the text exists in the working folder but not in the data root, so a width of
    // 999 here would mean that the relative path was read.
    Metrics builtin;
    {
        DataRoot root(dataRoot.path());
        builtin = load(1, 0);
    }
    pdftest::writeFile(dataRoot.file("afm/Helvetica.afm"), planted);
    Metrics fromFile;
    {
        DataRoot root(dataRoot.path());
        fromFile = load(1, 0);
    }
    // The old working folder is restored before the loaded pointers are asserted. A failed ASSERT
    // returns at once and would otherwise leave later tests in the temporary folder.
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_TRUE(builtin);
    EXPECT_EQ(builtin->widths['A'], 667);
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->widths['A'], 999);
    // The built-in Helvetica has 32 here. The planted text declares a fixed pitch, which is flag 1
    // in PDF, and a font-specific encoding, which makes the font symbolic, flag 4.
    EXPECT_EQ(fromFile->flags, 1 + 4);
    EXPECT_STREQ(fromFile->encoding, "FontSpecific");
    // The range runs from the lowest to the highest code in the file, here the space at 32 and A
    // at 65, whatever gaps lie between.
    EXPECT_EQ(fromFile->firstCode, 32);
    EXPECT_EQ(fromFile->lastCode, 65);
    // Codes without a glyph take the width of the space.
    EXPECT_EQ(fromFile->widths['B'], 111);
    // "L B AB" reads as successor, then ligature. Neither B nor AB has a record in this file, and
    // the entry is kept all the same.
    PDFCharMetric *a = afm_findChar(fromFile.get(), "A", 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->ligatures, nullptr);
    EXPECT_STREQ(a->ligatures->successor, "B");
    EXPECT_STREQ(a->ligatures->ligature, "AB");
}

// A token counts only when a delimiter ends it, and the whole run of delimiters after it is
// consumed. In "a  \t b" the first call returns "a" and moves the cursor to "b"; the second finds
// no delimiter, returns NULL and leaves "b" in place.
struct TokenCase {
    const char *text;
    std::vector<std::string> tokens;  // tokens returned until the first NULL
    std::string rest;                 // text at the cursor afterwards
};

TEST(PdfAfm, NextTokenSplitsAndConsumesDelimiters) {
    const TokenCase cases[] = {
        {"a b\n", {"a", "b"}, ""},
        {"a  \t b", {"a"}, "b"},     // no delimiter after the last token
        {"  a b\n", {}, "a b\n"},     // a leading run is consumed, no token
        {"", {}, ""},
        {"word", {}, "word"},
    };
    for (const TokenCase &c : cases) {
        SCOPED_TRACE(c.text);
        // The function moves a writable cursor through the text, so each case works on its own
        // copy and not on the string literal. The buffer has to outlive the cursor, which is read
        // once more after the loop.
        std::string buffer = c.text;
        char *cursor = buffer.data();
        std::vector<std::string> got;
        while (char *t = afm_nextToken(&cursor, " \t\r\n")) got.push_back(t);
        EXPECT_EQ(got, c.tokens);
        EXPECT_EQ(std::string(cursor), c.rest);
    }
}

// ---- Encodings --------------------------------------------------------------------

TEST(PdfEncoding, CodePagesMapGlyphsAndWidths) {
    TempDir empty;
    DataRoot root(empty.path());
    Metrics m = load(1, 0, "Cp1252");
    ASSERT_TRUE(m);
    EXPECT_STREQ(m->encoding, "Cp1252");
    EXPECT_STREQ(afm_glyphName(m.get(), 128), "Euro");
    EXPECT_EQ(m->widths[128], 556);
    EXPECT_STREQ(afm_glyphName(m.get(), 39), "quoteright");
    EXPECT_STREQ(afm_glyphName(m.get(), 0xE9), "eacute");
    EXPECT_STREQ(afm_glyphName(m.get(), 0x8E), "Zcaron");
    // "nbsp" is no glyph: no character, the width of the space.
    EXPECT_EQ(afm_glyphName(m.get(), 160), nullptr);
    // 278 is Helvetica's space width, used here as the fallback for a code that has no character.
    EXPECT_EQ(m->widths[160], 278);
    EXPECT_EQ(afm_glyphName(m.get(), 10), nullptr);
    // The code range stays that of the font's own encoding.
    EXPECT_EQ(m->firstCode, 32);
    EXPECT_EQ(m->lastCode, 251);

    // These are the raw name tables, before any font is involved. They may hold names that no
    // glyph answers to, such as "nbsp", and they use ".notdef" for unassigned codes, whereas
    // afm_glyphName returns null for a code without a character.
    const struct {
        const char *encoding;
        int code;
        const char *glyph;
    } vectors[] = {
        {"AdobeStandard", 0xAE, "fi"},   {"Cp1252", 0x80, "Euro"},
        {"Cp1252", 0x7F, "bullet"},      {"MacRoman", 0xCA, "nbsp"},
        {"MacRoman", 0xDB, "currency"},  {"Cp1250", 0x27, "quotesingle"},
        {"Cp1250", 0x81, ".notdef"},     {"Cp1250", 0x9A, "scaron"},
        {"Cp1251", 0xC0, "afii10017"},   {"Cp1251", 0x88, "Euro"},
        {"Cp1251", 0x98, ".notdef"},     {"MacCentralEurope", 0xCA, "space"},
        {"MacCyrillic", 0xCA, "space"},  {"MacCyrillic", 0xFF, "Euro"},
        {"MacCyrillic", 0x80, "afii10017"}, {"Symbol", 0x61, "alpha"},
        {"ZapfDingbats", 0x21, "a1"},
    };
    for (const auto &v : vectors) {
        const char *const *names = pdf_glyphVector(v.encoding);
        ASSERT_NE(names, nullptr) << v.encoding;
        EXPECT_STREQ(names[v.code], v.glyph) << v.encoding << " " << v.code;
        for (int code = 0; code < 32; code++) EXPECT_STREQ(names[code], ".notdef");
    }
    // A name without a table yields null, so callers must check the result before indexing it.
    EXPECT_EQ(pdf_glyphVector("FontSpecific"), nullptr);
}

// ---- Requests and languages ---------------------------------------------------------

TEST(PdfFontRequest, NamesAndKinds) {
    // The name alone does not tell whether a font is a standard one. Family 0 with style 4 falls
    // back to "Courier" yet is not base 14, and family -1 does the same. Symbol and ZapfDingbats
    // ignore the style, so 3/2 and 4/9 still count as base 14.
    const struct {
        int family, style;
        const char *name;
        int base14, cjk;
    } cases[] = {
        {0, 0, "Courier", 1, 0},          {0, 3, "Courier-BoldOblique", 1, 0},
        {0, 4, "Courier", 0, 0},          {1, 2, "Helvetica-Oblique", 1, 0},
        {2, 0, "Times-Roman", 1, 0},      {2, 3, "Times-BoldItalic", 1, 0},
        {3, 2, "Symbol", 1, 0},           {4, 9, "ZapfDingbats", 1, 0},
        {5, 1, "CourierCE-Bold", 0, 0},   {5, 2, "CourierCE", 0, 0},
        {6, 8, "MinionCyr-Regular", 0, 0}, {6, 1, "MinionCyr-Bold", 0, 0},
        {7, 3, "STSong-Light", 0, 1},     {9, 0, "MSung-Light", 0, 1},
        {11, 4, "HeiseiMin-W3", 0, 1},    {13, 7, "HYSMyeongJo-Medium", 0, 1},
        {14, 1, "Courier-Bold", 0, 0},    {-1, 0, "Courier", 0, 0},
    };
    for (const auto &c : cases) {
        PDFFontRequest r{c.family, c.style, 10};
        SCOPED_TRACE(std::to_string(c.family) + "/" + std::to_string(c.style));
        EXPECT_STREQ(pdf_fontName(&r), c.name);
        EXPECT_EQ(pdf_isBase14(&r), c.base14);
        EXPECT_EQ(pdf_isCJK(&r), c.cjk);
    }
    PDFFontRequest jp{10, 0, 9}, kr{12, 0, 9}, tw{8, 0, 9}, cn{7, 0, 9};
    EXPECT_STREQ(pdf_cidRegistry(&jp), "Adobe");
    EXPECT_STREQ(pdf_cidOrdering(&jp), "Japan1");
    EXPECT_EQ(pdf_cidSupplement(&jp), 2);
    EXPECT_STREQ(pdf_cidOrdering(&kr), "Korea1");
    EXPECT_EQ(pdf_cidSupplement(&kr), 1);
    EXPECT_STREQ(pdf_cidOrdering(&tw), "CNS1");
    EXPECT_EQ(pdf_cidSupplement(&tw), 0);
    EXPECT_STREQ(pdf_cidOrdering(&cn), "GB1");
    // Size is part of request equality, since a and c differ in nothing else. Sharing a font
    // between sizes, as the document tests expect, therefore cannot rest on this comparison alone.
    PDFFontRequest a{1, 0, 10}, b{1, 0, 10}, c{1, 0, 12};
    EXPECT_TRUE(pdf_fontRequestEqual(&a, &b));
    EXPECT_FALSE(pdf_fontRequestEqual(&a, &c));
}

TEST(PdfFontRequest, FontForLanguage) {
    // The flags act separately: 4 is bold, 8 italic and 16 selects the Mac encoding. For fr_FR, 2
    // picks family 2, 4 and 8 add up to style 3, and 16 gives MacRoman. With 1 and 2 both set, 1
    // wins and gives family 0. Matching is case-sensitive, so "En_US" fails, and "zh_TWN" is not
    // taken for "zh_TW" but gets the same font as zh_CN.
    const struct {
        const char *locale;
        int flags;
        int result, family, style;
        const char *encoding;
    } cases[] = {
        {"de_DE", 4, 0, 1, 1, "Cp1252"},
        {"en_US", 0, 0, 1, 0, "Cp1252"},
        {"en_US", 1 | 2 | 8, 0, 0, 2, "Cp1252"},
        {"fr_FR", 2 | 4 | 8 | 16, 0, 2, 3, "MacRoman"},
        {"pl_PL", 0, 0, 5, 0, "Cp1250"},
        {"cs", 4 | 16, 0, 5, 1, "MacCentralEurope"},
        {"ru_RU", 0, 0, 6, 8, "Cp1251"},
        {"ru_RU", 4 | 16, 0, 6, 1, "MacCyrillic"},
        {"ja_JP", 0, 0, 11, 4, "UniJIS-UCS2-H"},
        {"ja_JP", 4, 0, 10, 6, "UniJIS-UCS2-H"},
        {"ko_KR", 4, 0, 12, 7, "UniKS-UCS2-H"},
        {"ko_KR", 0, 0, 13, 7, "UniKS-UCS2-H"},
        {"zh_CN", 4, 0, 7, 5, "UniGB-UCS2-H"},
        {"zh_TW", 0, 0, 9, 5, "UniCNS-UCS2-H"},
        {"zh_TW", 4, 0, 8, 7, "UniCNS-UCS2-H"},
        {"zh_TWN", 0, 0, 7, 5, "UniGB-UCS2-H"},
        {"tr_TR", 0, -1, -1, -1, nullptr},
        {"zu", 0, -1, -1, -1, nullptr},
        {"aa", 0, -1, -1, -1, nullptr},
        {"En_US", 0, -1, -1, -1, nullptr},
        {"e", 0, -1, -1, -1, nullptr},
        {"", 0, -1, -1, -1, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " flags " + std::to_string(c.flags));
        // Starting from -1 shows that a failed lookup leaves no usable family or style in the
        // request.
        PDFFontRequest r{-1, -1, 10};
        char *encoding = nullptr;
        EXPECT_EQ(pdf_fontForLanguage(c.locale, c.flags, &r, &encoding), c.result);
        EXPECT_EQ(r.family, c.family);
        EXPECT_EQ(r.style, c.style);
        if (c.encoding) {
            EXPECT_STREQ(encoding, c.encoding);
        } else {
            EXPECT_EQ(encoding, nullptr);
        }
        // The encoding name is allocated for the caller, who has to free it. After a failed lookup
        // it is null, which free accepts.
        free(encoding);
    }
    // Null output pointers are allowed: a known language still returns 0, so the call can serve as
    // a plain test for support. A null locale fails like an unknown one.
    EXPECT_EQ(pdf_fontForLanguage(nullptr, 0, nullptr, nullptr), -1);
    EXPECT_EQ(pdf_fontForLanguage("de", 0, nullptr, nullptr), 0);
}

// ---- Font objects in a document ----------------------------------------------------

TEST(PdfFontObjects, StandardFontIsReusedWhateverTheSize) {
    TempDir empty;
    DataRoot root(empty.path());
    Document d;
    ASSERT_NE(d.doc, nullptr);
    PDFFontRequest r12{1, 0, 12}, r8{1, 0, 8};
    int first = 0, second = 0, other = 0;
    PDFFontData *f = pdf_getFont(&first, "Cp1252", d.doc, &r12);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->name, "F1");
    // The second request differs in size alone and must give the same font data and object number.
    // The shared metrics keep the size of the first request, 12, so code that needs the size in
    // use must take it from its own request.
    EXPECT_EQ(pdf_getFont(&second, "Cp1252", d.doc, &r8), f);
    EXPECT_EQ(second, first);
    EXPECT_EQ(f->metrics->size, 12);
    // Another encoding is another font.
    PDFFontData *g = pdf_getFont(&other, "MacRoman", d.doc, &r8);
    ASSERT_NE(g, nullptr);
    EXPECT_NE(other, first);
    EXPECT_STREQ(g->name, "F2");
    // The document is written out after both fonts exist. The exact comparison also proves that a
    // standard font carries no widths, descriptor or character range.
    std::string file = d.written();
    EXPECT_EQ(objectText(file, first),
              "<<\n/Type /Font\n/Subtype /Type1\n/Name /F1\n/BaseFont /Helvetica\n"
              "/Encoding /WinAnsiEncoding\n>>\n");
    EXPECT_EQ(objectText(file, other),
              "<<\n/Type /Font\n/Subtype /Type1\n/Name /F2\n/BaseFont /Helvetica\n"
              "/Encoding /MacRomanEncoding\n>>\n");
}

TEST(PdfFontObjects, NonStandardFontCarriesWidthsEncodingAndDescriptor) {
    TempDir empty;
    DataRoot root(empty.path());
    Document d;
    PDFFontRequest r{5, 0, 10};
    int number = 0;
    PDFFontData *f = pdf_getFont(&number, "Cp1250", d.doc, &r);
    ASSERT_NE(f, nullptr);
    // The font and its three helpers take consecutive object numbers. With the font at n, the
    // widths are n + 1, the encoding n + 2 and the descriptor n + 3, and the references in the
    // expected text rely on that order.
    EXPECT_EQ(f->widths, number + 1);
    EXPECT_EQ(f->encoding, number + 2);
    EXPECT_EQ(f->descriptor, number + 3);
    const int first = f->metrics->firstCode, last = f->metrics->lastCode;
    std::string file = d.written();
    std::string font = objectText(file, number);
    EXPECT_EQ(font, "<<\n/Type /Font\n/Subtype /Type1\n/Name /F1\n/BaseFont /CourierCE\n/Encoding " +
                        std::to_string(number + 2) + " 0 R\n/FirstChar " + std::to_string(first) +
                        "\n/LastChar " + std::to_string(last) + "\n/Widths " +
                        std::to_string(number + 1) + " 0 R\n/FontDescriptor " +
                        std::to_string(number + 3) + " 0 R\n>>\n");
    std::string widths = objectText(file, number + 1);
    std::string expected = "[";
    // One entry per code from first to last, both included, so the array has last - first + 1
    // entries. Codes without a glyph also give 600, the width of the space in this fixed-pitch
    // font.
    for (int code = first; code <= last; code++) expected += " 600";
    EXPECT_EQ(widths, expected + " ]\n");
    // Each name in a run belongs to the next code: 140 is Sacute and 141 Tcaron, then 142 is
    // skipped as equal to the base, so 143 has to be stated again before Zacute, and .notdef falls
    // on 144.
    std::string encoding = objectText(file, number + 2);
    EXPECT_EQ(encoding.rfind("<<\n/Type /Encoding\n/BaseEncoding /WinAnsiEncoding\n/Differences [", 0), 0u)
        << encoding;
    // Runs of codes that differ from WinAnsi start on a new line with the
    // code in three columns; a code equal to the base (142 Zcaron) ends a run.
    EXPECT_NE(encoding.find("\n140 /Sacute /Tcaron\n143 /Zacute /.notdef\n"), std::string::npos)
        << encoding;
    EXPECT_NE(encoding.find("\n 39 /quotesingle"), std::string::npos) << encoding;
    // The 6 is the length of the expected ending, counting both line breaks, and must change along
    // with it.
    EXPECT_EQ(encoding.substr(encoding.size() - 6), " ]\n>>\n");
    EXPECT_EQ(objectText(file, number + 3),
              "<<\n/Type /FontDescriptor\n/Ascent 629\n/CapHeight 562\n/Descent -157\n/Flags 7\n"
              "/FontBBox [ -23 -250 715 805 ]\n/FontName /CourierCE\n/ItalicAngle 0\n/StemV 51\n"
              "/XHeight 426\n>>\n");
}

TEST(PdfFontObjects, CJKFontSharesItsDescendant) {
    Document d;
    PDFFontRequest r{11, 4, 10};
    int first = 0, second = 0;
    PDFFontData *f = pdf_getFont(&first, "UniJIS-UCS2-H", d.doc, &r);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->descendants.count, 1);
    // A CJK font takes three numbers in the order font, descriptor, descendant. The second request
    // adds a single object, the new font at descendant + 1, and points it at the existing
    // descendant, so the descriptor is not repeated either.
    const int descriptor = first + 1, descendant = first + 2;
    EXPECT_EQ(f->descendants.numbers[0], descendant);
    PDFFontData *g = pdf_getFont(&second, "UniJIS-UCS2-H", d.doc, &r);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(second, descendant + 1);
    ASSERT_EQ(g->descendants.count, 1);
    EXPECT_EQ(g->descendants.numbers[0], descendant);
    std::string file = d.written();
    EXPECT_EQ(objectText(file, first),
              "<<\n/Type /Font\n/Subtype /Type0\n/Name /F1\n/BaseFont /HeiseiMin-W3-UniJIS-UCS2-H\n"
              "/Encoding /UniJIS-UCS2-H\n/DescendantFonts [ " +
                  std::to_string(descendant) + " 0 R ]\n>>\n");
    EXPECT_EQ(objectText(file, descendant),
              "<<\n/Type /Font\n/Subtype /CIDFontType0\n/BaseFont /HeiseiMin-W3\n/FontDescriptor " +
                  std::to_string(descriptor) +
                  " 0 R\n/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >>\n>>\n");
    EXPECT_EQ(objectText(file, descriptor),
              "<<\n/Type /FontDescriptor\n/Ascent 752\n/CapHeight 737\n/Descent -271\n/Flags 6\n"
              "/FontBBox [ -123 -257 1001 910 ]\n/FontName /HeiseiMin-W3\n/ItalicAngle 0\n/StemV 58\n"
              "/XHeight 553\n>>\n");
}

TEST(PdfFontObjects, FontWithoutMetricsIsReportedAndNotMade) {
    TempDir empty;
    DataRoot root(empty.path());
    Document d;
    PDFFontRequest r{6, 0, 10};
    int number = -5;
    // Taken before the call so that the checks at the end can show that a failed request uses up
    // neither an object number nor an F name. The next font would then still be F1.
    const int before = d.doc->lastNumber;
    // Capturing must begin before the call and end with GetCapturedStderr, which also restores
    // normal output. The message is compared in full, including its line break, so additional
    // output on stderr would fail the test.
    testing::internal::CaptureStderr();
    EXPECT_EQ(pdf_getFont(&number, "Cp1251", d.doc, &r), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not open AFM for font: MinionCyr-Regular\n");
    EXPECT_EQ(d.doc->lastNumber, before);
    EXPECT_EQ(d.doc->fontCounter, 0);
}

}  // namespace
