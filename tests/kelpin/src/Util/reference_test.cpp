// The CGATS reference files, the dialog font and the UTF-8 helpers.
#include "kelpin/src/Util/cgatsreference.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <wx/font.h>

#include "kelpin/src/Util/texthelpers.h"
#include "tests/kelpin/src/Util/utilfixture.h"
#include "tests/support/write_faults.h"

using kelpintest::W;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Passed to the writer where a case asks for options. The map iterates in key order, not in the
// order written here.
const std::map<wxString, wxString> kOptions = {
    {wxT("ZEBRA_RULER_MODE"), wxT("ON")},
    {wxT("ILLUMINATION_CONDITION"), wxT("M1")},
    {wxT("LOWRES"), wxT("OFF")},
    {wxT("ISIS_XL_FORMAT"), wxT("FALSE")},
};

class ReferenceFileTest : public kelpintest::UtilTest
{
};

TEST_F(ReferenceFileTest, FilesMatchTheGoldens)
{
    // `sets` and `pageType` go to the writer, `options` chooses between kOptions and an empty map.
    // Two cases share "cmyk46.txt": page type 3 must give the same bytes as REFERENCE_PAGE_CMYK.
    const struct
    {
        const char *golden;
        int sets;
        int pageType;
        bool options;
    } cases[] = {
        {"cmyk46.txt", 46, kelpin::REFERENCE_PAGE_CMYK, false},
        {"rgb46.txt", 46, kelpin::REFERENCE_PAGE_RGB, false},
        {"cmyk46_options.txt", 46, kelpin::REFERENCE_PAGE_CMYK, true},
        {"rgb12_options.txt", 12, kelpin::REFERENCE_PAGE_RGB, true},
        {"cmyk46.txt", 46, 3, false}, // any type but RGB is CMYK
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.golden);
        const std::string path = scratch / "page_KLP.it8";
        // If the writer appended to the old content or left part of it standing, the "x"
        // characters would show up in the comparison below.
        WriteFile(path, std::string(5000, 'x')); // replaced by the writer
        EXPECT_TRUE(kelpin::WriteCgatsReferenceFile(W(path), c.sets, c.pageType,
                                                    c.options ? kOptions : std::map<wxString, wxString>()));
        const std::string golden = ReadFile(std::string(KELPIN_GOLDEN_DIR) + "/" + c.golden);
        // Without this an empty golden would match an empty output and the case would prove
        // nothing.
        ASSERT_FALSE(golden.empty());
        EXPECT_EQ(ReadFile(path), golden);
    }
}

TEST_F(ReferenceFileTest, RgbValuesRoundHalvesAwayFromZero)
{
    const std::string path = scratch / "rgb.it8";
    kelpin::WriteCgatsReferenceFile(W(path), 46, kelpin::REFERENCE_PAGE_RGB, {});
    const std::string text = ReadFile(path);
    // rfind with position 0 can match only at the start, so the result 0 means that the text
    // begins with this line.
    EXPECT_EQ(text.rfind("CGATS.17\t\n", 0), 0u);
    // 30 % is 76.5 and 10 % 25.5 (patch 11: 40, 10, 10); 90 % lies just
    // below 229.5 and 100 % just below 255.
    EXPECT_NE(text.find("\n2\t   77\t  255\t  255\t\n"), std::string::npos);
    // 40 % of 255 is 102 exactly, and 10 % is 25.5, which goes up to 26. The surrounding line
    // breaks tie the values to patch 11 as a whole line.
    EXPECT_NE(text.find("\n11\t  102\t   26\t   26\t\n"), std::string::npos);
    // Multiplying 90 % by 255 on paper gives 229.5, which would round to 230. The expected 229
    // therefore pins the slightly smaller value the writer computes with.
    EXPECT_NE(text.find("\n18\t  229\t  229\t  229\t\n"), std::string::npos);
    EXPECT_NE(text.find("\n40\t  255\t  255\t  255\t\n"), std::string::npos);
    EXPECT_NE(text.find("\nEND_DATA\n\n"), std::string::npos);
    // An empty option map leaves no KEYWORD line in the file.
    EXPECT_EQ(text.find("KEYWORD"), std::string::npos);
}

TEST_F(ReferenceFileTest, CountsAboveTheTableWriteNothing)
{
    // The count is checked before the file is touched: 47, one more than the 46 sets written
    // elsewhere, and -1 both return false and leave "keep" in place.
    const std::string existing = scratch / "existing.it8";
    WriteFile(existing, "keep");
    EXPECT_FALSE(kelpin::WriteCgatsReferenceFile(W(existing), 47, kelpin::REFERENCE_PAGE_RGB, kOptions));
    EXPECT_EQ(ReadFile(existing), "keep");
    EXPECT_FALSE(kelpin::WriteCgatsReferenceFile(W(existing), -1, kelpin::REFERENCE_PAGE_CMYK, {}));
    EXPECT_EQ(ReadFile(existing), "keep");
    const std::string fresh = scratch / "fresh.it8";
    EXPECT_FALSE(kelpin::WriteCgatsReferenceFile(W(fresh), 1000, kelpin::REFERENCE_PAGE_CMYK, {}));
    // A refused count must not leave an empty file behind either.
    EXPECT_FALSE(Exists(fresh));

    // No sets: the frame only. A folder that is missing: not written.
    EXPECT_TRUE(kelpin::WriteCgatsReferenceFile(W(fresh), 0, kelpin::REFERENCE_PAGE_CMYK, {}));
    // Zero is a valid count: header, column names and both data markers are written, with nothing
    // between BEGIN_DATA and END_DATA.
    EXPECT_EQ(ReadFile(fresh), "CGATS.17\t\nBEGIN_DATA_FORMAT\nSAMPLE_ID\tCMYK_C\tCMYK_M\tCMYK_Y\tCMYK_K\n"
                               "END_DATA_FORMAT\nNUMBER_OF_SETS 0\nBEGIN_DATA\nEND_DATA\n\n");
    // The writer returns false and does not create the folder on its own.
    EXPECT_FALSE(
        kelpin::WriteCgatsReferenceFile(W(scratch / "missing/page.it8"), 46, kelpin::REFERENCE_PAGE_CMYK, {}));
    EXPECT_FALSE(Exists(scratch / "missing"));
}

// A reference file that cannot be written whole leaves the previous one as
// it was (the chart generator never gets a truncated file), says so, and
// leaves no temporary file.
TEST_F(ReferenceFileTest, AFailedWriteKeepsThePreviousFile)
{
    const std::string path = scratch / "page_KLP.it8";
    // The first lambda puts the previous content in place, the second makes one attempt at writing
    // and returns the writer's own result. Both capture `path` by reference, which holds because
    // it outlives the call.
    quillarCheckWriteFaults(
        path, [&] { WriteFile(path, "CGATS.17\nprevious reference\n"); },
        [&] { return kelpin::WriteCgatsReferenceFile(W(path), 46, kelpin::REFERENCE_PAGE_CMYK, kOptions); },
        200);
}

TEST(TextHelpers, Utf8AddBom)
{
    // The mark is added unless the text already starts with all three of its bytes, so the two
    // bytes EF BB alone still get a full mark in front. Literals such as "\xBF" "a" are split
    // because "a" would otherwise be read as part of the hex escape; "K" is no hex digit and needs
    // no split.
    const struct
    {
        const char *text;
        const char *expected;
    } cases[] = {
        {"", "\xEF\xBB\xBF"},
        {"a", "\xEF\xBB\xBF" "a"},
        {"ab", "\xEF\xBB\xBF" "ab"},
        {"\xEF\xBB", "\xEF\xBB\xBF\xEF\xBB"},
        {"\xEF\xBB\xBF", "\xEF\xBB\xBF"},
        {"\xEF\xBB\xBFK\xC3\xA4se", "\xEF\xBB\xBFK\xC3\xA4se"},
        {"K\xC3\xA4se", "\xEF\xBB\xBFK\xC3\xA4se"},
    };
    for (const auto &c : cases) {
        const std::unique_ptr<char[]> copy = kelpin::Utf8AddBom(c.text);
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy.get(), c.expected) << c.text;
        // Even a text that already has its mark comes back as a new buffer, never as the caller's
        // pointer; the unique_ptr would otherwise free memory it does not own.
        EXPECT_NE(copy.get(), c.text);
    }
    // Null stays null, whereas the empty string becomes the mark alone.
    EXPECT_EQ(kelpin::Utf8AddBom(nullptr), nullptr);
}

TEST(TextHelpers, Utf8ToWxString)
{
    // One leading mark is removed; a second one stays as the character U+FEFF. In "\xE4pfel" the
    // byte E4 announces a longer UTF-8 sequence but "p" cannot continue it, so the whole text is
    // read as ISO 8859-1.
    const struct
    {
        const char *text;
        const wchar_t *expected;
    } cases[] = {
        {"\xEF\xBB\xBF", L""},
        {"", L""},
        {"\xEF\xBB\xBFK\xC3\xA4se", L"K\u00e4se"},
        {"K\xC3\xA4se", L"K\u00e4se"},
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", L"\ufeffx"},
        {"\xE4pfel", L"\u00e4pfel"}, // not UTF-8: read as ISO 8859-1
    };
    for (const auto &c : cases)
        EXPECT_EQ(kelpin::Utf8ToWxString(c.text), wxString(c.expected)) << c.text;
    // Null gives an empty string here, unlike Utf8AddBom, which hands null back.
    EXPECT_EQ(kelpin::Utf8ToWxString(nullptr), wxString());
}

TEST(TextHelpers, DialogFont)
{
    // Sizes and weights are mixed so that neither can be derived from the other.
    const struct
    {
        int size;
        wxFontWeight weight;
    } cases[] = {{12, wxFONTWEIGHT_BOLD}, {9, wxFONTWEIGHT_BOLD}, {10, wxFONTWEIGHT_NORMAL}, {8, wxFONTWEIGHT_BOLD}};
    for (const auto &c : cases) {
        const wxFont font = kelpin::MakeDialogFont(c.size, c.weight);
        // The getters below need a valid font, so the test stops here if there is none.
        ASSERT_TRUE(font.IsOk());
        EXPECT_EQ(font.GetPointSize(), c.size);
        EXPECT_EQ(font.GetWeight(), c.weight);
        EXPECT_EQ(font.GetStyle(), wxFONTSTYLE_NORMAL);
        EXPECT_FALSE(font.GetUnderlined());
        // The face depends on the machine's fonts, so it only has to be present.
        EXPECT_FALSE(font.GetFaceName().empty());
    }
}

} // namespace
