// Texts, colorants, video-card gamma, ink coverage, goal data and the
// private description of the call interface. Little CMS reads what the
// setters wrote, after a save, as an independent reader.

#include <gtest/gtest.h>
#include <lcms2.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/api/cmm_build.h"
#include "engine/api/cmm_profile.h"
#include "engine/api/cmm_tags.h"
#include "engine/api/cmm_text.h"
#include "engine/icc/icc.h"
#include "engine/icc/kvttags.h"
#include "tests/engine/api/profile_test_util.h"
#include "tests/engine/icc/icc_test_util.h"

namespace {

using apitest::Handle;
using apitest::LcmsProfile;
using apitest::openImage;
using icctest::put16;
using icctest::put32;
using icctest::sig;

// The UTF-8 byte order mark. The interface puts it in front of texts it hands out as UTF-8, and
// input declared as "UTF8" has to carry it.
const char kBom[] = "\xEF\xBB\xBF";

// A text handed out by the interface, freed at the end of the scope; NULL
// reads as "<null>".
struct Text {
    // Owned by this object. Copying is deleted because two copies would free the same pointer
    // twice.
    char *p;
    explicit Text(char *text) : p(text) {}
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;
    ~Text() { CMM_FreeMemory(&p); }
    // Reads up to the first zero byte, so it suits the one-byte encodings and UTF-8. A "Unicode"
    // result holds zero bytes inside its letters and has to be compared through p instead. The
    // "<null>" marker lets two missing texts compare equal.
    std::string str() const { return p != nullptr ? std::string(p) : std::string("<null>"); }
};

// Builds the expected form of a UTF-8 result, so the expectations can be written without the mark.
std::string withBom(const std::string &utf8)
{
    return std::string(kBom) + utf8;
}

// Stored 'mluc' bytes of (language code, UTF-16 text) records.
std::vector<uint8_t> mlucTag(const std::vector<std::pair<std::string, std::u16string>> &records)
{
    // The 16-byte header and the whole record table are laid out first, then each text is appended
    // behind them. With one record {"en_US", u"old"} the table ends at byte 28, the record stores
    // length 6 and offset 28, and the tag is 34 bytes long.
    std::vector<uint8_t> t(16 + 12 * records.size(), 0);
    put32(t, 0, sig("mluc"));
    put32(t, 8, (uint32_t)records.size());
    put32(t, 12, 12);
    for (size_t i = 0; i < records.size(); i++) {
        const std::string &code = records[i].first;
        size_t at = 16 + 12 * i;
        // Packs the two language letters into one big-endian number, "en" giving 0x656E. The code
        // must have at least two characters.
        put16(t, at, (uint16_t)((uint8_t)code[0] << 8 | (uint8_t)code[1]));
        // A five-character code such as "en_US" has its country at indexes 3 and 4, behind the
        // separator. With other lengths the country stays 0, which is how a bare "de" is stored.
        put16(t, at + 2,
              code.size() == 5 ? (uint16_t)((uint8_t)code[3] << 8 | (uint8_t)code[4]) : 0);
        // The length counts bytes, not UTF-16 units, hence the factor 2.
        put32(t, at + 4, (uint32_t)(2 * records[i].second.size()));
        // The current end of the tag is where this record's text will start, so the offset has to
        // be taken before the loop below appends the text.
        put32(t, at + 8, (uint32_t)t.size());
        // UTF-16 is stored high byte first, whatever the byte order of the machine.
        for (char16_t u : records[i].second) {
            t.push_back((uint8_t)(u >> 8));
            t.push_back((uint8_t)u);
        }
    }
    return t;
}

// Stored textDescription bytes with the ASCII text and no Unicode part.
std::vector<uint8_t> descTag(const std::string &ascii)
{
    // The body starts with the ASCII count, which includes the closing zero. "Model" gives count 6
    // and a body of 4 + 6 + 78 = 88 bytes.
    std::vector<uint8_t> body(4, 0);
    put32(body, 0, (uint32_t)ascii.size() + 1);
    body.insert(body.end(), ascii.begin(), ascii.end());
    body.push_back(0);
    // Zeros for the parts behind the ASCII text: 8 bytes for the Unicode language code and count,
    // 3 for the script code and its count, and the fixed 67-byte script text. Readers that expect
    // the full layout need them even when they are empty.
    body.resize(body.size() + 8 + 3 + 67, 0);
    return icctest::tagBytes("desc", body);
}

// A profile image with the header fields changed from makeProfile's.
std::vector<uint8_t> profileImage(const std::vector<icctest::TagSpec> &tags, uint32_t version,
                                  const char *deviceClass, const char *colorSpace, const char *pcs)
{
    // makeProfile takes the version and colour space; the device class at header byte 12 and the
    // PCS at byte 20 are patched afterwards. Both names must be four characters long, padded with
    // a space where needed, as in "RGB ".
    std::vector<uint8_t> image = icctest::makeProfile(tags, version, colorSpace);
    put32(image, 12, sig(deviceClass));
    put32(image, 20, sig(pcs));
    return image;
}

// The stored bytes of a tag of a saved profile, read by Little CMS.
std::vector<uint8_t> lcmsRawTag(const std::vector<uint8_t> &saved, uint32_t tagSig)
{
    // Returns an empty vector when the profile does not open, the tag is absent or the read comes
    // back short, so callers check the size before they index into the result.
    LcmsProfile lp(saved);
    if (lp.h == nullptr)
        return {};
    // A null buffer asks for the size. The second call then reads exactly that many bytes, and it
    // is skipped when the size is 0.
    cmsUInt32Number n = cmsReadRawTag(lp.h, (cmsTagSignature)tagSig, nullptr, 0);
    std::vector<uint8_t> bytes(n);
    if (n == 0 || cmsReadRawTag(lp.h, (cmsTagSignature)tagSig, bytes.data(), n) != n)
        return {};
    return bytes;
}

// Reads one translation of a multi-language tag. The two failure markers differ, so a failing
// comparison shows whether the tag or the text was missing. The text is copied out because the
// list belongs to the open profile.
std::wstring lcmsWide(cmsHPROFILE h, cmsTagSignature tagSig, const char *lang, const char *country)
{
    const cmsMLU *mlu = (const cmsMLU *)cmsReadTag(h, tagSig);
    if (mlu == nullptr)
        return L"<no tag>";
    // Little CMS takes the buffer size in bytes, so sizeof is passed and not the 256 characters.
    wchar_t text[256] = {0};
    if (cmsMLUgetWide(mlu, lang, country, text, sizeof text) == 0)
        return L"<no text>";
    return text;
}

using apitest::kCprt;
using apitest::kDesc;
const uint32_t kDmnd = ICC_SIG('d', 'm', 'n', 'd');

// ---------------------------------------------------------------------------
// Descriptions per language and version

TEST(TextDescription, Version4TextsPerLanguageReadBackThroughLittleCms)
{
    // The profile starts with an en_US description, so the test also shows that setting new texts
    // replaces the old records: the language list read later holds just the two new codes.
    Handle p(openImage(profileImage({{"desc", mlucTag({{"en_US", u"old"}})}}, 0x04200000, "mntr",
                                    "RGB ", "XYZ ")));
    ASSERT_TRUE(p);
    const char *texts[] = {"Colour profile", "Farbprofil f\xC3\xBCr Drucker"};
    const char *codes[] = {"en_US", "de_DE"};
    ASSERT_EQ(0, CMM_SetDescription(p.get(), texts, codes, 2, nullptr));

    std::vector<uint8_t> bytes = apitest::saved(p.get());
    ASSERT_FALSE(bytes.empty());
    LcmsProfile lp(bytes);
    ASSERT_NE(nullptr, lp.h);
    EXPECT_EQ(std::wstring(L"Colour profile"),
              lcmsWide(lp.h, cmsSigProfileDescriptionTag, "en", "US"));
    EXPECT_EQ(std::wstring(L"Farbprofil f\u00fcr Drucker"),
              lcmsWide(lp.h, cmsSigProfileDescriptionTag, "de", "DE"));
    // The text is also requested in ASCII, which takes another path through Little CMS than the
    // wide-character read above.
    char ascii[64] = {0};
    cmsMLUgetASCII((const cmsMLU *)cmsReadTag(lp.h, cmsSigProfileDescriptionTag), "en", "US", ascii,
                   sizeof ascii);
    EXPECT_STREQ("Colour profile", ascii);

    // And through the interface, from the saved bytes.
    Handle again(openImage(bytes));
    ASSERT_TRUE(again);
    Text de(CMM_GetDescription(again.get(), "de_DE", "UTF8"));
    EXPECT_EQ(withBom("Farbprofil f\xC3\xBCr Drucker"), de.str());
    Text en(CMM_GetDescription(again.get(), "en_US", nullptr));
    EXPECT_EQ(withBom("Colour profile"), en.str());
    char *list = nullptr;
    int count = 0;
    ASSERT_EQ(0, CMM_GetDescriptionLanguages(again.get(), &list, &count));
    EXPECT_STREQ("en_US,de_DE", list);
    EXPECT_EQ(2, count);
    CMM_FreeMemory(&list);
}

// A version 2 description is a textDescription with room for one text in two forms, ASCII and
// Unicode. Of the two texts given, the French one must be stored in both forms and the German one
// dropped.
TEST(TextDescription, Version2KeepsTheFirstTextWithQuestionMarksInTheAsciiPart)
{
    Handle p(
        openImage(profileImage({{"desc", descTag("old")}}, 0x02100000, "mntr", "RGB ", "XYZ ")));
    ASSERT_TRUE(p);
    const char *texts[] = {"Caf\xC3\xA9 noir", "Zweiter Text"};
    const char *codes[] = {"fr_FR", "de_DE"};
    ASSERT_EQ(0, CMM_SetDescription(p.get(), texts, codes, 2, nullptr));

    std::vector<uint8_t> bytes = apitest::saved(p.get());
    std::vector<uint8_t> desc = lcmsRawTag(bytes, kDesc);
    ASSERT_GE(desc.size(), 12u);
    ASSERT_EQ(sig("desc"), icctest::get32(desc, 0));
    // The ASCII count at byte 8 includes the closing zero. "Caf? noir" has 9 letters, so n is 10
    // here.
    uint32_t n = icctest::get32(desc, 8);
    // Behind the ASCII text come 4 bytes of Unicode language code and 4 bytes of unit count. This
    // check has to pass before the count is read, since n comes from the tag itself.
    ASSERT_LE(12 + n + 8, desc.size());
    // The expected string is built with an explicit length of 10 so that its closing zero takes
    // part in the comparison. The accented letter becomes a single question mark although it took
    // two bytes in the UTF-8 input.
    EXPECT_EQ(std::string("Caf? noir", 10), std::string((const char *)&desc[12], n));
    uint32_t units = icctest::get32(desc, 12 + n + 4);
    ASSERT_LE(12 + n + 8 + 2 * units, desc.size());
    std::u16string unicode;
    // The units start at byte 20 + n, which is 30 for n = 10, and are big-endian.
    for (uint32_t k = 0; k < units; k++)
        unicode.push_back((char16_t)(desc[20 + n + 2 * k] << 8 | desc[21 + n + 2 * k]));
    // A leading byte order mark and trailing zeros are removed first, so the comparison holds
    // whether or not the engine stores and counts them.
    if (!unicode.empty() && unicode[0] == u'\uFEFF')
        unicode.erase(0, 1);
    while (!unicode.empty() && unicode.back() == 0)
        unicode.pop_back();
    EXPECT_EQ(std::u16string(u"Caf\u00e9 noir"), unicode);
    EXPECT_EQ(std::string::npos, std::string(desc.begin(), desc.end()).find("Zweiter"));

    // Little CMS takes the tag, and the interface answers every language
    // with the one text.
    LcmsProfile lp(bytes);
    ASSERT_NE(nullptr, lp.h);
    EXPECT_NE(nullptr, cmsReadTag(lp.h, cmsSigProfileDescriptionTag));
    Handle again(openImage(bytes));
    // The cast gives the whole list the type const char *; a bare nullptr beside string literals
    // would leave the element type undeducible.
    for (const char *code : {(const char *)nullptr, "de_DE", "fr", "en_US"}) {
        Text t(CMM_GetDescription(again.get(), code, "UTF8"));
        EXPECT_EQ(withBom("Caf\xC3\xA9 noir"), t.str()) << (code ? code : "NULL");
    }
    char *list = nullptr;
    int count = 7;
    // A textDescription has no language records to list, so this is an error and not an empty
    // list, and the list pointer stays null.
    EXPECT_EQ(-1, CMM_GetDescriptionLanguages(again.get(), &list, &count));
    EXPECT_EQ(nullptr, list);
}

// Shows the order of choice: an exact language and country match, then a record of the same
// language, then the first record. With two German records and no matching country the later one
// is expected, so "de_CH" and "de" give "Austria". "fr" matches no record and gives "British".
// Codes that are neither 2 nor 5 characters long are refused and give no text.
TEST(TextDescription, LanguageCodePicksTheRecord)
{
    Handle p(openImage(profileImage(
        {{"desc", mlucTag({{"en_GB", u"British"}, {"de_DE", u"Deutsch"}, {"de_AT", u"Austria"}})}},
        0x04200000, "mntr", "RGB ", "XYZ ")));
    ASSERT_TRUE(p);
    struct Case {
        const char *code;
        const char *expect;  // NULL: no text
    } cases[] = {
        {"en", "British"}, {"en_US", "British"}, {"de_DE", "Deutsch"}, {"de_CH", "Austria"},
        {"de", "Austria"}, {"fr", "British"},    {nullptr, "British"}, {"eng", nullptr},
        {"e", nullptr},    {"", nullptr},        {"en_USA", nullptr},
    };
    for (const Case &c : cases) {
        Text t(CMM_GetDescription(p.get(), c.code, "ASCII"));
        if (c.expect == nullptr)
            EXPECT_EQ(nullptr, t.p) << c.code;
        else
            EXPECT_EQ(std::string(c.expect), t.str()) << (c.code ? c.code : "NULL");
        // The description reader and the general tag reader must choose alike. Refused codes are
        // compared too, as both sides then read "<null>".
        Text viaTag(CMM_GetLocalizedTagText(p.get(), kDesc, c.code, "ASCII"));
        EXPECT_EQ(t.str(), viaTag.str()) << (c.code ? c.code : "NULL");
    }
}

TEST(TextDescription, EncodingsOfTheResult)
{
    // The same accented text as a textDescription (read through its Unicode
    // part) and as an 'mluc' tag.
    Handle p(openImage(profileImage({}, 0x02100000, "mntr", "RGB ", "XYZ ")));
    ASSERT_TRUE(p);
    // With no encoding named, this setter takes UTF-8 even without a byte order mark. The private
    // description differs: its default is Cp1252.
    ASSERT_EQ(0, CMM_SetDescTagText(p.get(), kDmnd, "Caf\xC3\xA9", nullptr));
    const char *texts[] = {"Caf\xC3\xA9"};
    const char *codes[] = {"fr_FR"};
    ASSERT_EQ(0, CMM_SetLocalizedTagText(p.get(), kCprt, texts, codes, 1, nullptr));

    // The expected "Unicode" result: byte order mark, four letters and a closing zero, six units
    // or 12 bytes in the byte order of the machine. It is built with sizeof because it contains
    // zero bytes.
    const std::string unicode = [] {
        const uint16_t units[] = {0xFEFF, 'C', 'a', 'f', 0xE9, 0};
        return std::string((const char *)units, sizeof units);
    }();
    struct Case {
        const char *encoding;
        std::string expect;
    } cases[] = {
        {nullptr, withBom("Caf\xC3\xA9")},
        {"UTF8", withBom("Caf\xC3\xA9")},
        {"Cp1252", "Caf\xE9"},
        {"MacRoman", "Caf\x8E"},
    };
    for (const Case &c : cases) {
        Text desc(CMM_GetDescTagText(p.get(), kDmnd, nullptr, c.encoding));
        EXPECT_EQ(c.expect, desc.str()) << (c.encoding ? c.encoding : "NULL");
        // The tag was stored as fr_FR and is asked for as "fr", so the lookup by language alone
        // takes part in this check as well.
        Text mluc(CMM_GetCopyright(p.get(), "fr", c.encoding));
        EXPECT_EQ(c.expect, mluc.str()) << (c.encoding ? c.encoding : "NULL");
    }
    Text wide(CMM_GetDescTagText(p.get(), kDmnd, nullptr, "Unicode"));
    ASSERT_NE(nullptr, wide.p);
    // Compares 12 bytes, closing zero included, which a string comparison would cut short at the
    // first zero byte.
    EXPECT_EQ(0, memcmp(unicode.data(), wide.p, unicode.size()));

    // An encoding the layer does not know: a textDescription gives nothing,
    // an 'mluc' text falls back to UTF-8.
    Text noDesc(CMM_GetDescTagText(p.get(), kDmnd, nullptr, "NoSuchEncoding"));
    EXPECT_EQ(nullptr, noDesc.p);
    Text fallback(CMM_GetLocalizedTagText(p.get(), kCprt, nullptr, "NoSuchEncoding"));
    EXPECT_EQ(withBom("Caf\xC3\xA9"), fallback.str());
}

// Each reader accepts just its own tag type and gives null for the others, without converting.
// CMM_GetCopyright is broader: it reads a plain text tag here and an 'mluc' tag in the encodings
// test. For a plain text the language code "de" makes no difference.
TEST(TextDescription, TextTypesAreKeptApart)
{
    Handle p(openImage(profileImage({{"cprt", icctest::textTag("No copyright, use freely")},
                                     {"desc", mlucTag({{"en_US", u"Localized"}})},
                                     {"dmdd", descTag("Model")}},
                                    0x04200000, "mntr", "RGB ", "XYZ ")));
    ASSERT_TRUE(p);
    const uint32_t kDmdd = ICC_SIG('d', 'm', 'd', 'd');
    struct Case {
        const char *what;
        // The calls run while the array is being filled, so the profile must be complete before
        // this point. Each entry then owns a text until the loop hands it to a Text object.
        char *text;
        const char *expect;  // NULL: no text
    } cases[] = {
        {"text tag as text", CMM_GetTagText(p.get(), kCprt, nullptr, "ASCII"),
         "No copyright, use freely"},
        {"text tag as copyright", CMM_GetCopyright(p.get(), "de", "ASCII"),
         "No copyright, use freely"},
        {"text tag as desc", CMM_GetDescTagText(p.get(), kCprt, nullptr, "ASCII"), nullptr},
        {"text tag as mluc", CMM_GetLocalizedTagText(p.get(), kCprt, nullptr, "ASCII"), nullptr},
        {"mluc as text", CMM_GetTagText(p.get(), kDesc, nullptr, "ASCII"), nullptr},
        {"mluc as desc", CMM_GetDescTagText(p.get(), kDesc, nullptr, "ASCII"), nullptr},
        {"desc as desc", CMM_GetDescTagText(p.get(), kDmdd, nullptr, "ASCII"), "Model"},
        {"desc as mluc", CMM_GetLocalizedTagText(p.get(), kDmdd, nullptr, "ASCII"), nullptr},
        {"missing tag", CMM_GetTagText(p.get(), kDmnd, nullptr, "ASCII"), nullptr},
    };
    for (Case &c : cases) {
        // Takes over the pointer from the table, so each result is freed once, at the end of its
        // round.
        Text t(c.text);
        if (c.expect == nullptr)
            EXPECT_EQ(nullptr, t.p) << c.what;
        else
            EXPECT_EQ(std::string(c.expect), t.str()) << c.what;
    }

    // A setter never changes the type of an existing tag.
    EXPECT_EQ(-1, CMM_SetDescTagText(p.get(), kDesc, "replace", nullptr));
    const char *texts[] = {"replace"};
    const char *codes[] = {"en_US"};
    EXPECT_EQ(-1, CMM_SetLocalizedTagText(p.get(), kDmdd, texts, codes, 1, nullptr));
    EXPECT_EQ(-1, CMM_SetLocalizedTagText(p.get(), kCprt, texts, codes, 1, nullptr));
    // After the refused setters the earlier contents must still be there, which rules out a setter
    // that removes the tag first and fails later.
    Text desc(CMM_GetDescription(p.get(), nullptr, "ASCII"));
    EXPECT_EQ("Localized", desc.str());
    Text model(CMM_GetDescTagText(p.get(), kDmdd, nullptr, "ASCII"));
    EXPECT_EQ("Model", model.str());
    // CMM_GetTagType returns an int so that -1 can mean a missing tag; the cast makes it
    // comparable with the unsigned signature.
    EXPECT_EQ(ICC_SIG('t', 'e', 'x', 't'), (uint32_t)CMM_GetTagType(p.get(), kCprt));
}

TEST(TextDescription, InputEncodings)
{
    Handle p(openImage(profileImage({}, 0x02100000, "mntr", "RGB ", "XYZ ")));
    ASSERT_TRUE(p);
    struct Case {
        const char *text;
        const char *encoding;
        int result;
        const char *stored;  // the tag's text afterwards, as UTF-8 with mark
    } cases[] = {
        {"plain", "UTF8", -1, nullptr},  // UTF-8 input must carry the mark
        {"plain", nullptr, 0, "plain"},
        {"\xEF\xBB\xBF\xC3\xA9t\xC3\xA9", "UTF8", 0, "\xC3\xA9t\xC3\xA9"},
        {"\xEF\xBB\xBF\xC3\xA9t\xC3\xA9", nullptr, 0, "\xC3\xA9t\xC3\xA9"},
        {"\xE9t\xE9", "Cp1252", 0, "\xC3\xA9t\xC3\xA9"},
        {"\x8Et\x8E", "MacRoman", 0, "\xC3\xA9t\xC3\xA9"},
        {"abc", "NoSuchEncoding", -1, nullptr},
        {"\xEF\xBB\xBF\xC3", "UTF8", -1, nullptr},  // cut inside a character
    };
    int k = 0;
    for (const Case &c : cases) {
        // Each case writes a tag of its own, 'txt0' to 'txt7'. A refused text then shows as a
        // missing tag and cannot be confused with the text of an earlier case.
        uint32_t tag = ICC_SIG('t', 'x', 't', (char)('0' + k++));
        EXPECT_EQ(c.result, CMM_SetDescTagText(p.get(), tag, c.text, c.encoding)) << c.text;
        // Read back with the default encoding, so the expectation is UTF-8 with the mark whichever
        // encoding the input had.
        Text read(CMM_GetDescTagText(p.get(), tag, nullptr, nullptr));
        if (c.stored == nullptr)
            EXPECT_EQ(nullptr, read.p) << c.text;
        else
            EXPECT_EQ(withBom(c.stored), read.str()) << c.text;
    }
    // A failing text leaves an existing tag as it was.
    ASSERT_EQ(0, CMM_SetDescTagText(p.get(), kDmnd, "kept", nullptr));
    EXPECT_EQ(-1, CMM_SetDescTagText(p.get(), kDmnd, "lost", "UTF8"));
    const char *texts[] = {"one", "\xEF\xBB\xBF\xC3"};
    const char *codes[] = {"en_US", "de_DE"};
    // A list is taken as a whole: when the conversion fails, no tag with part of the records may
    // be left behind.
    EXPECT_EQ(-1, CMM_SetLocalizedTagText(p.get(), kCprt, texts, codes, 2, "UTF8"));
    EXPECT_EQ(-1, CMM_GetTagType(p.get(), kCprt)) << "no 'cprt' was made";
    Text kept(CMM_GetDescTagText(p.get(), kDmnd, nullptr, "ASCII"));
    EXPECT_EQ("kept", kept.str());
}

TEST(TextDescription, EveryRecordNeedsALanguageCode)
{
    // Codes of the two records; the private description takes the second
    // (NULL there means its default).
    struct Case {
        std::vector<const char *> codes;
        int result;
        int privateResult;
    } cases[] = {
        {{"en_US", "de"}, 0, 0}, {{"en_US", nullptr}, -1, 0},        {{"en_US", "deu"}, -1, -1},
        {{"", "de"}, -1, 0},     {{"en_US", "en_US_POSIX"}, -1, -1},
    };
    // Each case gets a fresh profile, because a tag left by an accepted case would hide whether a
    // refused one had created something.
    for (const Case &c : cases) {
        const char *label = c.codes[1] ? c.codes[1] : "NULL";
        Handle p(openImage(profileImage({}, 0x04200000, "mntr", "RGB ", "XYZ ")));
        ASSERT_TRUE(p);
        const char *texts[] = {"one", "two"};
        // One bad code among the two fails the whole call. An accepted code has 2 or 5 characters:
        // "de" passes, while "deu", an empty string, "en_US_POSIX" and null do not.
        EXPECT_EQ(c.result,
                  CMM_SetLocalizedTagText(p.get(), kDmnd, texts, c.codes.data(), 2, nullptr))
            << label;
        EXPECT_EQ(c.result, CMM_SetDescription(p.get(), texts, c.codes.data(), 2, nullptr))
            << label;
        // The tag type tells whether the description was created: 'mluc' after success in this
        // version 4 profile, -1 when the setter refused the codes.
        EXPECT_EQ(c.result == 0 ? (int)ICC_SIG('m', 'l', 'u', 'c') : -1,
                  CMM_GetTagType(p.get(), kDesc))
            << label;
        // The private description takes a single text and code, so the first code of the case
        // plays no part. That is why {"", "de"} fails above and passes here.
        EXPECT_EQ(c.privateResult, CMM_SetPrivateDescription(p.get(), "t", c.codes[1], nullptr))
            << label;
    }
}

// ---------------------------------------------------------------------------
// Language lists

TEST(TextLanguages, ListsTheRecordsInOrder)
{
    // The middle record has no country and must be listed as "de", without a separator. 'dmnd' is
    // an 'mluc' tag with no records at all.
    Handle p(openImage(profileImage(
        {{"desc", mlucTag({{"en_US", u"US"}, {"de", u"German"}, {"fr_FR", u"French"}})},
         {"dmnd", mlucTag({})}},
        0x04200000, "mntr", "RGB ", "XYZ ")));
    ASSERT_TRUE(p);
    char *list = nullptr;
    int count = 0;
    ASSERT_EQ(0, CMM_GetDescriptionLanguages(p.get(), &list, &count));
    EXPECT_STREQ("en_US,de,fr_FR", list);
    EXPECT_EQ(3, count);
    CMM_FreeMemory(&list);
    // A code of the list picks its own record.
    Text german(CMM_GetDescription(p.get(), "de", "ASCII"));
    EXPECT_EQ("German", german.str());

    // A tag without records is a success with an empty string and count 0, unlike a tag of another
    // type, which is an error. The caller still has a list to free.
    ASSERT_EQ(0, CMM_GetTagLanguages(p.get(), kDmnd, &list, &count));
    EXPECT_STREQ("", list);
    EXPECT_EQ(0, count);
    CMM_FreeMemory(&list);

    ASSERT_EQ(0, CMM_SetPrivateDescription(p.get(), "private", nullptr, nullptr));
    ASSERT_EQ(0, CMM_GetTagLanguages(p.get(), KVT_TAG_DESCRIPTION, &list, &count));
    EXPECT_STREQ("en_US", list);
    EXPECT_EQ(1, count);
    CMM_FreeMemory(&list);
}

// Each case breaks one bound of a 28-byte form. 1000 records or 2 records of 12 bytes need more
// room than there is. Two records of 4 bytes would fit, 16 + 8 = 24, so the record size itself has
// to be checked. 0x40000000 times 16 is 2 to the power 34, which becomes 0 in 32 bits and would
// pass an unguarded size check.
TEST(TextLanguages, RecordsThatDoNotFitTheTagAreRefused)
{
    // In-memory 'mluc' forms whose records reach past the form.
    struct Case {
        const char *what;
        uint32_t records;
        uint32_t recordSize;
    } cases[] = {
        {"count past the end", 1000, 12},
        {"one record too many", 2, 12},
        {"record size below 12", 2, 4},
        {"count that overflows", 0x40000000, 16},
    };
    for (const Case &c : cases) {
        Handle p(openImage(profileImage({}, 0x04200000, "mntr", "RGB ", "XYZ ")));
        ASSERT_TRUE(p);
        std::vector<uint8_t> form(16 + 12, 0);  // room for one record
        // The words are copied in the byte order of the machine, since this is the form the engine
        // holds in memory and not the big-endian one of a file.
        uint32_t words[4] = {ICC_SIG('m', 'l', 'u', 'c'), 0, c.records, c.recordSize};
        memcpy(form.data(), words, sizeof words);
        ASSERT_EQ(0, ICC_UpdateTag(p.get(), kDmnd, form.data(), (uint32_t)form.size()));
        char *list = nullptr;
        // A value that no success could give. It must still be there afterwards, as a failing call
        // leaves both outputs untouched.
        int count = -5;
        EXPECT_EQ(-1, CMM_GetTagLanguages(p.get(), kDmnd, &list, &count)) << c.what;
        EXPECT_EQ(nullptr, list) << c.what;
        EXPECT_EQ(-5, count) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Private description

TEST(TextPrivateDescription, DefaultsToCp1252AndEnglish)
{
    Handle p(openImage(profileImage({}, 0x02100000, "prtr", "CMYK", "Lab ")));
    ASSERT_TRUE(p);
    // The input is the single byte 0xE9 for the accented letter, with neither encoding nor
    // language named. As UTF-8 it would be malformed; read as Cp1252 it comes back as two UTF-8
    // bytes.
    ASSERT_EQ(0, CMM_SetPrivateDescription(p.get(), "Caf\xE9", nullptr, nullptr));
    // There is one record, so each language asked for gets the same text, including codes that
    // differ from the stored one.
    for (const char *code : {"de", "en_US", "fr_FR"}) {
        Text t(CMM_GetPrivateDescription(p.get(), code, "UTF8"));
        EXPECT_EQ(withBom("Caf\xC3\xA9"), t.str()) << code;
    }
    // A later call replaces the one record.
    ASSERT_EQ(0, CMM_SetPrivateDescription(p.get(), "\xEF\xBB\xBFNeu", "de_DE", "UTF8"));
    char *list = nullptr;
    int count = 0;
    ASSERT_EQ(0, CMM_GetTagLanguages(p.get(), KVT_TAG_DESCRIPTION, &list, &count));
    // A second record, or a surviving en_US, would show up in this list.
    EXPECT_STREQ("de_DE", list);
    CMM_FreeMemory(&list);
    // It survives a save.
    Handle again(openImage(apitest::saved(p.get())));
    Text t(CMM_GetPrivateDescription(again.get(), nullptr, "ASCII"));
    EXPECT_EQ("Neu", t.str());
}

// ---------------------------------------------------------------------------
// Colorants

struct Colorant {
    // The name is borrowed from a string literal, and the XYZ values use the scale on which Y is 1
    // for white.
    const char *name;
    float xyz[3];
};

const Colorant kCmyk[] = {
    {"Cyan", {0.1509f, 0.2311f, 0.5036f}},
    {"Magenta", {0.3401f, 0.1802f, 0.1550f}},
    {"Yellow", {0.7399f, 0.8004f, 0.1003f}},
    {"Black", {0.0092f, 0.0095f, 0.0078f}},
};

// Flattens the colorants into the parallel arrays the interface takes: one name each, and three
// floats each in the same order. Four colorants give 12 floats. The setter's result is returned as
// it is, and `out` selects the output side of a device link.
int setColorants(ICCProfile *p, const Colorant *colorants, int count, bool out = false)
{
    std::vector<const char *> names;
    std::vector<float> xyz;
    for (int k = 0; k < count; k++) {
        names.push_back(colorants[k].name);
        xyz.insert(xyz.end(), colorants[k].xyz, colorants[k].xyz + 3);
    }
    return out ? CMM_SetColorantTableOut(p, names.data(), xyz.data(), count)
               : CMM_SetColorantTable(p, names.data(), xyz.data(), count);
}

// The PCS values of a colorant table as Little CMS reads them.
std::vector<std::array<uint16_t, 3>> lcmsColorants(const std::vector<uint8_t> &bytes,
                                                   cmsTagSignature tag,
                                                   std::vector<std::string> *names)
{
    // The values are the 16-bit PCS numbers as stored, not converted to Lab or XYZ, and `names`
    // grows in step with them. The names are appended, so a caller that reuses the vector has to
    // clear it. A profile that does not open or has no such tag gives an empty result.
    std::vector<std::array<uint16_t, 3>> values;
    LcmsProfile lp(bytes);
    if (lp.h == nullptr)
        return values;
    cmsNAMEDCOLORLIST *list = (cmsNAMEDCOLORLIST *)cmsReadTag(lp.h, tag);
    if (list == nullptr)
        return values;
    for (cmsUInt32Number k = 0; k < cmsNamedColorCount(list); k++) {
        char name[256] = {0};
        cmsUInt16Number pcs[3];
        // The null arguments skip the prefix, the suffix and the device values, which are not
        // needed here.
        cmsNamedColorInfo(list, k, name, nullptr, nullptr, pcs, nullptr);
        values.push_back({pcs[0], pcs[1], pcs[2]});
        names->push_back(name);
    }
    return values;
}

// The colour form follows the profile kind: XYZ for a printer with an XYZ PCS, Lab for a Lab PCS
// and for both sides of a device link, where the PCS field holds a device colour space.
TEST(TextColorants, StoredAsLabOrXyzByTheProfileKind)
{
    struct Case {
        const char *what;
        const char *deviceClass;
        const char *space;
        const char *pcs;
        bool out;
        bool lab;
        cmsTagSignature tag;
    } cases[] = {
        {"printer, Lab PCS", "prtr", "CMYK", "Lab ", false, true, cmsSigColorantTableTag},
        {"printer, XYZ PCS", "prtr", "CMYK", "XYZ ", false, false, cmsSigColorantTableTag},
        {"device link, input side", "link", "CMYK", "CMYK", false, true, cmsSigColorantTableTag},
        {"device link, output side", "link", "RGB ", "CMYK", true, true, cmsSigColorantTableOutTag},
    };
    for (const Case &c : cases) {
        Handle p(openImage(profileImage({}, 0x02100000, c.deviceClass, c.space, c.pcs)));
        ASSERT_TRUE(p) << c.what;
        ASSERT_EQ(0, setColorants(p.get(), kCmyk, 4, c.out)) << c.what;
        std::vector<uint8_t> bytes = apitest::saved(p.get());
        std::vector<std::string> names;
        auto values = lcmsColorants(bytes, c.tag, &names);
        ASSERT_EQ(4u, values.size()) << c.what;
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(kCmyk[k].name, names[k]) << c.what;
            uint16_t expect[3];
            if (c.lab) {
                cmsCIEXYZ xyz = {kCmyk[k].xyz[0], kCmyk[k].xyz[1], kCmyk[k].xyz[2]};
                cmsCIELab lab;
                // Little CMS computes the expected Lab colour from the same XYZ values, relative
                // to D50, so the engine's own conversion is not used to check itself.
                cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
                // The 16-bit Lab encoding of version 2: L 100 gives 100 * 652.8 = 65280, and a and
                // b are scaled by 256 around 32768, so neutral is 32768. The added 0.5 rounds to
                // the nearest step.
                expect[0] = (uint16_t)(lab.L * 652.8 + 0.5);
                expect[1] = (uint16_t)(lab.a * 256 + 32768.5);
                expect[2] = (uint16_t)(lab.b * 256 + 32768.5);
            } else {
                // XYZ is stored with 1.0 as 32768. Cyan's X of 0.1509 becomes 4944.69, rounded to
                // 4945.
                for (int i = 0; i < 3; i++)
                    expect[i] = (uint16_t)(kCmyk[k].xyz[i] * 32768 + 0.5);
            }
            for (int i = 0; i < 3; i++)
                // The engine's cube root is tabulated: dark colours may
                // differ from Little CMS by a few encoding steps.
                EXPECT_NEAR(expect[i], values[k][i], 6) << c.what << " colorant " << k << " " << i;
        }
        // Back through the interface, as XYZ.
        for (int k = 0; k < 4; k++) {
            // Starts at -1, far from the expected values, so an output the reader never fills
            // fails the comparison.
            float xyz[3] = {-1, -1, -1};
            Text name(c.out ? CMM_GetColorantOut(p.get(), k, xyz)
                            : CMM_GetColorant(p.get(), k, xyz));
            EXPECT_EQ(kCmyk[k].name, name.str()) << c.what;
            // The tolerance covers the 16-bit rounding and, for the Lab cases, the conversion to
            // Lab and back.
            for (int i = 0; i < 3; i++)
                EXPECT_NEAR(kCmyk[k].xyz[i], xyz[i], 0.002) << c.what << " colorant " << k;
        }
    }
}

// A grey profile has one channel, so a single colorant is a complete table. D50 is the PCS white,
// hence L 100 with neutral a and b, stored as 65280, 32768 and 32768.
TEST(TextColorants, D50InALabProfileIsTheLabWhite)
{
    Handle p(openImage(profileImage({}, 0x02100000, "prtr", "GRAY", "Lab ")));
    ASSERT_TRUE(p);
    const char *names[] = {"Paper"};
    const float d50[] = {0.9642f, 1.0f, 0.8249f};
    ASSERT_EQ(0, CMM_SetColorantTable(p.get(), names, d50, 1));
    std::vector<std::string> read;
    auto values = lcmsColorants(apitest::saved(p.get()), cmsSigColorantTableTag, &read);
    ASSERT_EQ(1u, values.size());
    EXPECT_EQ((std::array<uint16_t, 3>{65280, 32768, 32768}), values[0]);
    // Out of range values are clamped, not wrapped.
    const float bright[] = {4.0f, 4.0f, -1.0f};
    Handle x(openImage(profileImage({}, 0x02100000, "prtr", "GRAY", "XYZ ")));
    ASSERT_EQ(0, CMM_SetColorantTable(x.get(), names, bright, 1));
    // lcmsColorants appends to the vector, so the name from the first profile is dropped first.
    read.clear();
    values = lcmsColorants(apitest::saved(x.get()), cmsSigColorantTableTag, &read);
    ASSERT_EQ(1u, values.size());
    EXPECT_EQ((std::array<uint16_t, 3>{65535, 65535, 0}), values[0]);
}

// Limits of the setters: a name must fit the 32-byte field with its closing zero, the count must
// equal the channels, and an output-side table needs a device link.
TEST(TextColorants, RefusedArguments)
{
    Handle cmyk(openImage(profileImage({}, 0x02100000, "prtr", "CMYK", "Lab ")));
    Handle monitor(openImage(profileImage({}, 0x02100000, "mntr", "RGB ", "XYZ ")));
    ASSERT_TRUE(cmyk);
    ASSERT_TRUE(monitor);
    const std::string name31(31, 'n'), name32(32, 'n');
    const float xyz[12] = {0};
    const char *four[] = {"C", "M", "Y", "K"};
    const char *long31[] = {"C", "M", "Y", name31.c_str()};
    const char *long32[] = {"C", "M", "Y", name32.c_str()};
    const char *withNull[] = {"C", nullptr, "Y", "K"};
    struct Case {
        const char *what;
        std::function<int()> call;
        int expect;
    } cases[] = {
        {"name of 31 bytes", [&] { return CMM_SetColorantTable(cmyk.get(), long31, xyz, 4); }, 0},
        {"name of 32 bytes", [&] { return CMM_SetColorantTable(cmyk.get(), long32, xyz, 4); }, -1},
        {"NULL name", [&] { return CMM_SetColorantTable(cmyk.get(), withNull, xyz, 4); }, -1},
        {"fewer than the channels", [&] { return CMM_SetColorantTable(cmyk.get(), four, xyz, 3); },
         -1},
        {"more than the channels",
         [&] { return CMM_SetColorantTable(monitor.get(), four, xyz, 4); }, -1},
        {"NULL names", [&] { return CMM_SetColorantTable(cmyk.get(), nullptr, xyz, 4); }, -1},
        {"NULL values", [&] { return CMM_SetColorantTable(cmyk.get(), four, nullptr, 4); }, -1},
        {"output side of a monitor",
         [&] { return CMM_SetColorantTableOut(monitor.get(), four, xyz, 3); }, -1},
        {"output side of a printer",
         [&] { return CMM_SetColorantTableOut(cmyk.get(), four, xyz, 3); }, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expect, c.call()) << c.what;
    // The 31-byte name comes back whole.
    Text last(CMM_GetColorant(cmyk.get(), 3, nullptr));
    EXPECT_EQ(name31, last.str());
}

TEST(TextColorants, IndexIsBoundedByChannelsAndByTheTag)
{
    Handle p(openImage(profileImage({}, 0x02100000, "prtr", "CMYK", "XYZ ")));
    ASSERT_TRUE(p);
    // A stored table of two colorants in a four-channel profile, followed
    // by bytes that look like two more.
    std::vector<uint8_t> clrt(12 + 4 * 38, 0);
    put32(clrt, 0, sig("clrt"));
    put32(clrt, 8, 2);
    memcpy(&clrt[12], "First", 5);
    // The first PCS value of "First" follows its 32-byte name. 16384 of 32768 is the 0.5 that is
    // read back as X below.
    put16(clrt, 12 + 32, 16384);
    memcpy(&clrt[12 + 38], "Second", 6);
    memcpy(&clrt[12 + 2 * 38], "Third", 5);
    memcpy(&clrt[12 + 3 * 38], "Fourth", 6);
    ASSERT_EQ(
        0, CMM_SetTagRaw(p.get(), ICC_SIG('c', 'l', 'r', 't'), clrt.data(), (uint32_t)clrt.size()));

    // Index 4 is beyond the channels, 2 and 3 are within them but beyond the stored count, and -1
    // is below the range.
    struct Case {
        int index;
        const char *expect;
    } cases[] = {{-1, nullptr}, {0, "First"}, {1, "Second"},
                 {2, nullptr},  {3, nullptr}, {4, nullptr}};
    for (const Case &c : cases) {
        float xyz[3] = {-1, -1, -1};
        Text t(CMM_GetColorant(p.get(), c.index, xyz));
        if (c.expect == nullptr) {
            EXPECT_EQ(nullptr, t.p) << c.index;
        } else {
            EXPECT_EQ(c.expect, t.str()) << c.index;
        }
    }
    float xyz[3];
    Text first(CMM_GetColorant(p.get(), 0, xyz));
    EXPECT_FLOAT_EQ(0.5f, xyz[0]);
    // No 'clot' outside a device link, no 'clrt' at all in another profile.
    Text out(CMM_GetColorantOut(p.get(), 0, nullptr));
    EXPECT_EQ(nullptr, out.p);
    Handle bare(openImage(profileImage({}, 0x02100000, "prtr", "CMYK", "XYZ ")));
    Text none(CMM_GetColorant(bare.get(), 0, nullptr));
    EXPECT_EQ(nullptr, none.p);
}

TEST(TextColorants, ColorantOrder)
{
    // Builds a 'clro' tag whose stated count is independent of the numbers that follow, so a case
    // can claim more entries than it has.
    auto clro = [](std::vector<uint8_t> numbers, uint32_t count) {
        std::vector<uint8_t> t(12, 0);
        put32(t, 0, sig("clro"));
        put32(t, 8, count);
        for (uint8_t number : numbers)
            t.push_back(number);
        return t;
    };
    struct Case {
        const char *what;
        std::vector<uint8_t> tag;  // empty: no tag
        int length;
        int result;
        std::vector<int> expect;
    } cases[] = {
        {"whole order", clro({3, 2, 0, 1}, 4), 4, 0, {3, 2, 0, 1}},
        {"shorter tag", clro({1, 0}, 2), 4, 0, {1, 0, -7, -7}},
        {"longer tag", clro({1, 0, 3, 2, 9}, 5), 4, 0, {1, 0, 3, 2}},
        {"count past the tag", clro({1, 0}, 40), 4, -1, {-7, -7, -7, -7}},
        {"length other than the channels", clro({3, 2, 0, 1}, 4), 3, -1, {-7, -7, -7, -7}},
        {"no tag", {}, 4, -1, {-7, -7, -7, -7}},
    };
    for (const Case &c : cases) {
        std::vector<icctest::TagSpec> tags;
        if (!c.tag.empty())
            tags.push_back({"clro", c.tag});
        Handle p(openImage(profileImage(tags, 0x02100000, "prtr", "CMYK", "Lab ")));
        ASSERT_TRUE(p) << c.what;
        // Four entries whatever length is passed, preset to -7, so the comparison shows which ones
        // were written.
        std::vector<int> order(4, -7);
        EXPECT_EQ(c.result, CMM_GetColorantOrder(p.get(), order.data(), c.length)) << c.what;
        EXPECT_EQ(c.expect, order) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Video-card gamma

TEST(TextVideoCardGamma, RoundTripsThroughLittleCms)
{
    Handle p(openImage(profileImage({}, 0x02100000, "mntr", "RGB ", "XYZ ")));
    ASSERT_TRUE(p);
    const int n = 256;
    // Three different curves, so swapped channels would be noticed: a straight line up to 255 *
    // 257 = 65535, a parabola up to 65025, and a falling line down to 14535.
    std::vector<uint16_t> red(n), green(n), blue(n);
    for (int i = 0; i < n; i++) {
        red[i] = (uint16_t)(i * 257);
        green[i] = (uint16_t)(i * i);
        blue[i] = (uint16_t)(65535 - i * 200);
    }
    ASSERT_EQ(0, CMM_SetVideoCardGamma(p.get(), red.data(), green.data(), blue.data(), n));
    std::vector<uint8_t> bytes = apitest::saved(p.get());

    std::vector<uint8_t> raw = lcmsRawTag(bytes, ICC_SIG('v', 'c', 'g', 't'));
    // 18 bytes stand before the values: 8 for the type, 4 for the kind, and 2 each for channels,
    // entries and entry size. With 3 * 256 values of 2 bytes the tag has 18 + 1536 = 1554 bytes.
    ASSERT_EQ(18u + 6 * n, raw.size());
    EXPECT_EQ(sig("vcgt"), icctest::get32(raw, 0));
    EXPECT_EQ(0u, icctest::get32(raw, 8));              // table
    EXPECT_EQ(0x00030100u, icctest::get32(raw, 12));    // 3 channels, 256 entries
    EXPECT_EQ(0x0002u, icctest::get32(raw, 16) >> 16);  // 2 bytes each

    LcmsProfile lp(bytes);
    ASSERT_NE(nullptr, lp.h);
    cmsToneCurve **curves = (cmsToneCurve **)cmsReadTag(lp.h, cmsSigVcgtTag);
    ASSERT_NE(nullptr, curves);
    const std::vector<uint16_t> *expect[3] = {&red, &green, &blue};
    // The input i * 257 falls exactly on table entry i, so no interpolation blurs the result and
    // exact equality holds. A step of 15 reaches both ends, since 17 * 15 = 255.
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < n; i += 15)
            EXPECT_EQ((*expect[c])[i], cmsEvalToneCurve16(curves[c], (cmsUInt16Number)(i * 257)))
                << "channel " << c << " entry " << i;

    // Refused are a missing channel, an empty table, and 65536 entries, which the 16-bit entry
    // count cannot hold. The arrays have just 256 entries, so the last call must be turned down
    // before they are read.
    uint16_t one[1] = {0};
    EXPECT_EQ(-1, CMM_SetVideoCardGamma(p.get(), red.data(), nullptr, blue.data(), n));
    EXPECT_EQ(-1, CMM_SetVideoCardGamma(p.get(), one, one, one, 0));
    EXPECT_EQ(-1, CMM_SetVideoCardGamma(p.get(), red.data(), green.data(), blue.data(), 65536));
}

// ---------------------------------------------------------------------------
// Total ink coverage

// A lut16 'mft2' tag of 3 inputs, 4 outputs and a 2-point grid with identity
// tables; the last grid node holds `corner`, the others 0.
std::vector<uint8_t> inkTable(const std::array<uint16_t, 4> &corner)
{
    // The fixed part of the tag takes 52 bytes. The input tables, grid and output tables follow
    // with 12, 64 and 16 bytes, so the whole tag has 144.
    std::vector<uint8_t> t(52, 0);
    put32(t, 0, sig("mft2"));
    t[8] = 3;
    t[9] = 4;
    t[10] = 2;
    // The matrix holds 3 by 3 numbers of 4 bytes from byte 12, so its diagonal lies 16 bytes
    // apart, at 12, 28 and 44.
    for (int d = 0; d < 3; d++)
        put32(t, 12 + 16 * d, 0x00010000);  // identity matrix
    // The input and output tables have two entries each, 0 and 65535, which makes them straight
    // lines.
    put16(t, 48, 2);
    put16(t, 50, 2);
    auto add16 = [&](uint16_t v) {
        t.push_back((uint8_t)(v >> 8));
        t.push_back((uint8_t)v);
    };
    for (int c = 0; c < 3; c++) {
        add16(0);
        add16(65535);
    }
    // The grid has 2 * 2 * 2 = 8 nodes. Node 7 is the one where the three inputs are at their
    // maximum, so the largest ink sum lies at that corner.
    for (int node = 0; node < 8; node++)
        for (int o = 0; o < 4; o++)
            add16(node == 7 ? corner[o] : 0);
    for (int o = 0; o < 4; o++) {
        add16(0);
        add16(65535);
    }
    return t;
}

// Coverage is the ink sum with each channel counted from 0 to 255, so four full inks give 1020 and
// three give 765. 32768 of 65535 is 127.5 and rounds to 128, hence 255 + 128. Intent -1 takes the
// largest over the tables that exist, while a single intent without its table is an error. The
// monitor is refused although it carries a B2A0 table.
TEST(TextInkCoverage, LargestSumPerIntent)
{
    std::vector<uint8_t> printer = profileImage({{"B2A0", inkTable({65535, 65535, 65535, 65535})},
                                                 {"B2A2", inkTable({65535, 65535, 0, 65535})}},
                                                0x02100000, "prtr", "CMYK", "Lab ");
    std::vector<uint8_t> monitor = profileImage({{"B2A0", inkTable({65535, 65535, 65535, 65535})}},
                                                0x02100000, "mntr", "RGB ", "XYZ ");
    std::vector<uint8_t> b2a2Only = profileImage({{"B2A2", inkTable({65535, 32768, 0, 0})}},
                                                 0x02100000, "prtr", "CMYK", "Lab ");
    struct Case {
        const char *what;
        const std::vector<uint8_t> *image;
        int intent;
        int expect;
    } cases[] = {
        {"intent 0 at 400 %", &printer, 0, 1020},
        {"intent 1 without its table", &printer, 1, -1},
        {"intent 2 at 300 %", &printer, 2, 765},
        {"largest of the three", &printer, -1, 1020},
        {"largest when only B2A2 exists", &b2a2Only, -1, 255 + 128},
        {"intent 3", &printer, 3, -1},
        {"intent -2", &printer, -2, -1},
        {"RGB monitor", &monitor, 0, -1},
        {"RGB monitor, largest", &monitor, -1, -1},
    };
    for (const Case &c : cases) {
        Handle p(openImage(*c.image));
        ASSERT_TRUE(p) << c.what;
        EXPECT_EQ(c.expect, CMM_GetTotalInkCoverage(p.get(), c.intent)) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Goal data

// Stored 'kvt1' bytes with the given packed records (name, data).
std::vector<uint8_t> kvtoTag(const std::vector<std::pair<std::string, std::string>> &records,
                             uint32_t countAdjust = 0)
{
    // Layout used here: 32 bytes with the signature in front, five length-prefixed texts, a
    // number, an extra block, the record count and then the records. Nothing is padded, so each
    // record starts where the previous one ends. countAdjust makes the stated count larger than
    // the records present.
    std::vector<uint8_t> t(32, 0);
    put32(t, 0, sig("kvt1"));
    auto add32 = [&](uint32_t v) {
        size_t at = t.size();
        t.resize(at + 4);
        put32(t, at, v);
    };
    // A block is its byte length followed by the bytes. A reader has to add up these lengths to
    // find the records, since no offsets are stored.
    auto addBlock = [&](const std::string &s) {
        add32((uint32_t)s.size());
        t.insert(t.end(), s.begin(), s.end());
    };
    // The closing zero is stored and counted for a text that is not empty, so "two" is a block of
    // 4 bytes. The empty text becomes a block of length 0.
    for (const char *text : {"M_QUILLAR\0", "two\0", "", "four\0", "five\0"})
        addBlock(std::string(text, strlen(text) + (text[0] ? 1 : 0)));
    add32(7);
    addBlock("extra block");
    add32((uint32_t)records.size() + countAdjust);
    // A record has its own signature, two numbers, the name with its closing zero and the data.
    // For "GOAL" with "goal" that makes 12 + 4 + 5 + 4 + 4 = 29 bytes.
    for (const auto &r : records) {
        add32(sig("kvt9"));
        add32(0);
        add32(42);
        addBlock(r.first + std::string(1, '\0'));
        addBlock(r.second);
    }
    return t;
}

// Selector 1 is the set named DEFGOAL, 2 the one named GOAL, and 0 and 3 are refused. GOALX stands
// first so that a comparison of just the leading letters would return the wrong data.
TEST(TextGoalData, FindsEachSetByName)
{
    std::vector<uint8_t> image = profileImage(
        {{"kvto",
          kvtoTag({{"GOALX", "not this"}, {"GOAL", "goal bytes"}, {"DEFGOAL", "default goal"}})}},
        0x02100000, "prtr", "CMYK", "Lab ");
    Handle p(openImage(image));
    ASSERT_TRUE(p);
    struct Case {
        int which;
        int result;
        std::string data;
    } cases[] = {{1, 0, "default goal"}, {2, 0, "goal bytes"}, {3, -1, ""}, {0, -1, ""}};
    for (const Case &c : cases) {
        uint8_t *buffer = nullptr;
        // Must still be 99 after a failure: the size is written on success only, and the buffer
        // stays null.
        uint32_t size = 99;
        EXPECT_EQ(c.result, CMM_GetGoalData(p.get(), c.which, &buffer, &size)) << c.which;
        if (c.result == 0) {
            ASSERT_NE(nullptr, buffer);
            EXPECT_EQ(c.data, std::string((const char *)buffer, size));
        } else {
            EXPECT_EQ(nullptr, buffer);
            EXPECT_EQ(99u, size);
        }
        CMM_FreeMemory(&buffer);
    }
}

TEST(TextGoalData, MalformedRecordsGiveNothing)
{
    std::vector<uint8_t> cut = kvtoTag({{"DEFGOAL", "default"}, {"GOAL", "goal bytes"}});
    // The last record states 10 bytes of data and 4 remain. Asking for GOAL must fail, while
    // DEFGOAL lies before the cut and is still found.
    cut.resize(cut.size() - 6);  // the last record's data reaches past the tag
    // States six records with one present, so a search for a name that is not there would run on
    // past the end of the tag unless the reader checks each step.
    std::vector<uint8_t> counted = kvtoTag({{"DEFGOAL", "default"}}, 5);
    std::vector<uint8_t> foreign = kvtoTag({{"DEFGOAL", "default"}, {"GOAL", "goal"}});
    // Steps back over the 29 bytes of the last record to its signature and changes it. The walk
    // has to stop there, although the name behind it would match.
    put32(foreign, foreign.size() - (4 + 4 + 4 + 4 + 5 + 4 + 4), sig("kvt8"));
    struct Case {
        const char *what;
        std::vector<uint8_t> tag;  // empty: no tag
        int which;
        int result;
    } cases[] = {
        {"data past the tag", cut, 2, -1},
        {"records before the cut still found", cut, 1, 0},
        {"count above the records", counted, 2, -1},
        {"walk ends at another signature", foreign, 2, -1},
        {"no tag", {}, 2, -1},
    };
    for (const Case &c : cases) {
        std::vector<icctest::TagSpec> tags;
        if (!c.tag.empty())
            tags.push_back({"kvto", c.tag});
        Handle p(openImage(profileImage(tags, 0x02100000, "prtr", "CMYK", "Lab ")));
        ASSERT_TRUE(p) << c.what;
        uint8_t *buffer = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(c.result, CMM_GetGoalData(p.get(), c.which, &buffer, &size)) << c.what;
        CMM_FreeMemory(&buffer);
    }
}

// The records here come from the engine's own writer and not from kvtoTag, which ties the reader
// to that writer. The 3000-byte goal lies in front, so the second set is found only when the
// reader skips the full length of the first.
TEST(TextGoalData, RecordWrittenByTheEngine)
{
    Handle p(openImage(profileImage({}, 0x02100000, "prtr", "CMYK", "Lab ")));
    ASSERT_TRUE(p);
    uint8_t *first = nullptr, *second = nullptr;
    const std::string goal(3000, 'g');
    uint32_t firstSize =
        ICC_CreateKvtPackedDatasetType("GOAL", 1, (uint32_t)goal.size(), goal.data(), &first);
    uint32_t secondSize = ICC_CreateKvtPackedDatasetType("DEFGOAL", 2, 4, "defs", &second);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    // The packed records are joined without a gap, then the two buffers, which the caller owns,
    // are released with free.
    std::vector<uint8_t> records(first, first + firstSize);
    records.insert(records.end(), second, second + secondSize);
    free(first);
    free(second);
    ASSERT_EQ(0, ICC_CreateKvtProfileType(KVT_TAG_PROFILE, nullptr, nullptr, "a", "b", nullptr, "d",
                                          "e", 1, 3, "xyz", 2, (uint32_t)records.size(),
                                          records.data(), p.get()));
    // In memory and after a save.
    Handle again(openImage(apitest::saved(p.get())));
    // The tag is read both from the profile it was created in and from one opened from saved
    // bytes, since the two may hold it in different forms.
    for (ICCProfile *h : {p.get(), again.get()}) {
        uint8_t *buffer = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(0, CMM_GetGoalData(h, CMM_GOAL, &buffer, &size));
        EXPECT_EQ(goal, std::string((const char *)buffer, size));
        CMM_FreeMemory(&buffer);
        ASSERT_EQ(0, CMM_GetGoalData(h, CMM_GOAL_DEFAULT, &buffer, &size));
        EXPECT_EQ("defs", std::string((const char *)buffer, size));
        CMM_FreeMemory(&buffer);
    }
}

// ---------------------------------------------------------------------------
// Empty profile sequence

TEST(TextProfileSequence, TwoEmptyEntriesThatLittleCmsReads)
{
    // Both outputs start with wrong values, so the checks show that the function sets them and
    // does not rely on what they held.
    uint8_t *data = (uint8_t *)1;
    uint32_t size = 5;
    ASSERT_EQ(0, cmm_createEmptyProfileSequence(&size, &data));
    // A 12-byte head and two entries of 202 bytes. Each entry has 20 bytes of device fields and
    // two empty textDescription blocks of 91 bytes.
    ASSERT_EQ(416u, size);
    std::vector<uint8_t> tag(data, data + size);
    free(data);
    EXPECT_EQ(sig("pseq"), icctest::get32(tag, 0));
    EXPECT_EQ(0u, icctest::get32(tag, 4));
    EXPECT_EQ(2u, icctest::get32(tag, 8));
    for (int e = 0; e < 2; e++) {
        size_t entry = 12 + 202 * (size_t)e;
        for (size_t k = 0; k < 20; k++)
            EXPECT_EQ(0, tag[entry + k]);
        for (int d = 0; d < 2; d++) {
            size_t desc = entry + 20 + 91 * (size_t)d;
            EXPECT_EQ(sig("desc"), icctest::get32(tag, desc)) << e << d;
            EXPECT_EQ(0u, icctest::get32(tag, desc + 4));
            EXPECT_EQ(1u, icctest::get32(tag, desc + 8));
            // The ASCII count of 1 stands for the closing zero alone. That zero and all that
            // follows in the block, the Unicode and script parts included, must be 0.
            for (size_t k = 12; k < 91; k++)
                EXPECT_EQ(0, tag[desc + k]) << e << d << k;
        }
    }

    // A device link carrying it: Little CMS reads two entries with empty
    // texts, and the engine reads the tag back.
    std::vector<uint8_t> image = profileImage({{"pseq", tag}}, 0x02100000, "link", "RGB ", "CMYK");
    LcmsProfile lp(image);
    ASSERT_NE(nullptr, lp.h);
    const cmsSEQ *seq = (const cmsSEQ *)cmsReadTag(lp.h, cmsSigProfileSequenceDescTag);
    ASSERT_NE(nullptr, seq);
    ASSERT_EQ(2u, seq->n);
    for (cmsUInt32Number k = 0; k < seq->n; k++) {
        // Starts as "x", so the empty string below proves that Little CMS wrote a text.
        char text[16] = "x";
        ASSERT_NE(nullptr, seq->seq[k].Manufacturer);
        cmsMLUgetASCII(seq->seq[k].Manufacturer, "en", "US", text, sizeof text);
        EXPECT_STREQ("", text);
    }
    Handle link(openImage(image));
    ASSERT_TRUE(link);
    EXPECT_EQ(ICC_SIG('p', 's', 'e', 'q'),
              (uint32_t)CMM_GetTagType(link.get(), ICC_SIG('p', 's', 'e', 'q')));

    data = (uint8_t *)1;
    size = 5;
    EXPECT_EQ(-1, cmm_createEmptyProfileSequence(nullptr, &data));
    EXPECT_EQ(-1, cmm_createEmptyProfileSequence(&size, nullptr));
}

// ---------------------------------------------------------------------------
// Damaged system profiles

// Every reader of this file on a handle; what they hand out must be
// consistent with itself.
void readEverything(ICCProfile *h)
{
    // Runs each code with each encoding and ignores the texts. free accepts null, so refused reads
    // need no separate handling.
    for (const char *code : {(const char *)nullptr, "en_US", "de"}) {
        for (const char *encoding : {(const char *)nullptr, "Unicode", "Cp1252"}) {
            free(CMM_GetDescription(h, code, encoding));
            free(CMM_GetCopyright(h, code, encoding));
        }
    }
    for (uint32_t tag : {kDesc, kCprt, kDmnd, ICC_SIG('d', 'm', 'd', 'd'), KVT_TAG_DESCRIPTION}) {
        free(CMM_GetTagText(h, tag, nullptr, "UTF8"));
        free(CMM_GetDescTagText(h, tag, nullptr, "UTF8"));
        free(CMM_GetLocalizedTagText(h, tag, "en_US", "UTF8"));
        char *list = nullptr;
        int count = -1;
        if (CMM_GetTagLanguages(h, tag, &list, &count) == 0) {
            // A fatal assertion leaves this function only, not the test that called it, and it
            // requires the function to return void.
            ASSERT_NE(nullptr, list);
            // Records are separated by commas (a record's letters may be
            // anything, so only the upper bound holds).
            size_t commas = (size_t)std::count(list, list + strlen(list), ',');
            EXPECT_LE(commas, count > 0 ? (size_t)count - 1 : 0);
            free(list);
        }
    }
    int channels = CMM_GetChannelCount(h);
    // Goes one below and one above the valid indexes. The limit of 17 keeps the loop short when
    // the reported channel count is large.
    for (int k = -1; k <= channels && k < 17; k++) {
        float xyz[3];
        free(CMM_GetColorant(h, k, xyz));
        free(CMM_GetColorantOut(h, k, xyz));
    }
    // The array has 16 places, so the call is made only when the channel count fits.
    if (channels > 0 && channels <= 16) {
        int order[16];
        CMM_GetColorantOrder(h, order, channels);
    }
    for (int intent = -1; intent <= 2; intent++)
        CMM_GetTotalInkCoverage(h, intent);
    // Selectors 1 and 2 are the two goal sets. The buffer is released only after success, when the
    // call has handed one over.
    for (int which : {1, 2}) {
        uint8_t *buffer = nullptr;
        uint32_t size = 0;
        if (CMM_GetGoalData(h, which, &buffer, &size) == 0)
            free(buffer);
    }
}

// Damages copies of the installed profiles and runs the readers over each one that still opens.
// Wrong values are acceptable as results; the readers must return and keep their outputs
// consistent.
TEST(TextDamagedProfiles, ReadersStayInsideTheTags)
{
    // Little CMS messages are silenced during the loop. Passing null at the end restores the
    // library's default handler.
    cmsSetLogErrorHandler([](cmsContext, cmsUInt32Number, const char *) {});
    // The fixed seed gives the same damage on each run over the same profiles, so a failure can be
    // repeated.
    std::mt19937 random(7031);
    size_t exercised = 0;
    for (const std::string &path : apitest::systemProfilePaths()) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> bytes = icctest::readFile(path);
        // 128 header bytes and the 4-byte tag count are needed before the tag table can be read.
        ASSERT_GE(bytes.size(), 132u);
        // Damage aimed at the counts and lengths at the start of each tag
        // that the readers here walk, and cuts through those tags.
        std::vector<std::vector<uint8_t>> damaged;
        uint32_t tags = icctest::get32(bytes, 128);
        // Table entries are 12 bytes from byte 132. The second condition ends the loop at the last
        // entry that lies fully in the file, whatever the count says.
        for (uint32_t i = 0; i < tags && 132 + 12 * (size_t)(i + 1) <= bytes.size(); i++) {
            uint32_t tag = icctest::get32(bytes, 132 + 12 * i);
            uint32_t offset = icctest::get32(bytes, 136 + 12 * i);
            uint32_t size = icctest::get32(bytes, 140 + 12 * i);
            bool walked =
                tag == kDesc || tag == kCprt || tag == kDmnd ||
                tag == ICC_SIG('d', 'm', 'd', 'd') || tag == ICC_SIG('c', 'l', 'r', 't') ||
                tag == ICC_SIG('c', 'l', 'o', 't') || tag == ICC_SIG('c', 'l', 'r', 'o') ||
                tag == KVT_TAG_PROFILE || tag == KVT_TAG_DESCRIPTION;
            // The offset is compared first, so the subtraction cannot go below zero; adding offset
            // and size instead could overflow 32 bits. The minimum size of 12 also keeps size - 8
            // above 0, which the modulus below depends on.
            if (!walked || size < 12 || offset >= bytes.size() || size > bytes.size() - offset)
                continue;
            for (int k = 0; k < 12; k++) {
                std::vector<uint8_t> copy = bytes;
                // Picks a byte from 8 to 47 of the tag, or up to its end when it is shorter. The
                // first 8 bytes, type signature and reserved field, stay intact so that the
                // readers still recognise the type.
                size_t at = offset + 8 + random() % std::min<uint32_t>(size - 8, 40);
                // Half of the copies have the top bit of the byte flipped, which turns a small
                // count or length into a huge one or back; the other half have a random bit
                // flipped.
                copy[at] ^= (uint8_t)(k < 6 ? 0x80 : 1u << (random() % 8));
                damaged.push_back(copy);
            }
            // Ends the file in the middle of this tag, so the table entry points past the end, as
            // do those of tags stored later.
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + offset + size / 2);
            damaged.push_back(cut);
        }
        for (const std::vector<uint8_t> &image : damaged) {
            Handle h(CMM_OpenProfileFromMemorySized(image.data(), (uint32_t)image.size()));
            // The engine may refuse a damaged image. Such an image is not counted, as no reader
            // ran on it.
            if (!h)
                continue;
            exercised++;
            readEverything(h.get());
        }
    }
    cmsSetLogErrorHandler(nullptr);
    // Without this the test would pass on a machine that has no system profiles, or when the
    // engine refused nearly all images.
    EXPECT_GT(exercised, 100u);
}

// ---------------------------------------------------------------------------
// NULL and PDF-based Lab handles

TEST(TextArguments, NullAndLabHandlesGiveTheErrorValue)
{
    Handle p(openImage(profileImage({{"desc", mlucTag({{"en_US", u"desc"}})}}, 0x04200000, "prtr",
                                    "CMYK", "Lab ")));
    ASSERT_TRUE(p);
    const float white[3] = {0.9642f, 1.0f, 0.8249f};
    const float range[4] = {-100, 100, -100, 100};
    // The second handle describes a Lab colour space from PDF values and not an ICC profile with
    // tags, so the tag calls below must fail on it just as they do on null.
    Handle lab(CMM_CreateLabProfile(white, nullptr, range));
    ASSERT_TRUE(lab);

    const char *texts[] = {"t"};
    const char *codes[] = {"en_US"};
    const char *names[] = {"C", "M", "Y", "K"};
    const float xyz[12] = {0};
    const uint16_t curve[2] = {0, 65535};
    char *list = nullptr;
    int count = 0;
    uint8_t *buffer = nullptr;
    uint32_t size = 0;
    int order[4];
    float out[3];

    // Each entry: the call on a handle; its error value is -1, or NULL for
    // texts (reported as -1 here).
    using Call = std::function<int(ICCProfile *)>;
    // Turns a text result into the integer convention of the other calls, -1 for null and 0
    // otherwise, and frees the text.
    auto text = [](char *t) {
        int r = t == nullptr ? -1 : 0;
        free(t);
        return r;
    };
    struct Case {
        const char *what;
        Call call;
        bool nullArgumentsToo;  // fails on the good handle as well
    } cases[] = {
        {"GetDescription",
         [&](ICCProfile *h) { return text(CMM_GetDescription(h, nullptr, nullptr)); }, false},
        {"GetCopyright", [&](ICCProfile *h) { return text(CMM_GetCopyright(h, nullptr, nullptr)); },
         true},
        {"GetTagText",
         [&](ICCProfile *h) { return text(CMM_GetTagText(h, kCprt, nullptr, nullptr)); }, true},
        {"GetDescTagText",
         [&](ICCProfile *h) { return text(CMM_GetDescTagText(h, kDesc, nullptr, nullptr)); }, true},
        {"GetLocalizedTagText",
         [&](ICCProfile *h) { return text(CMM_GetLocalizedTagText(h, kDesc, nullptr, nullptr)); },
         false},
        {"GetPrivateDescription",
         [&](ICCProfile *h) { return text(CMM_GetPrivateDescription(h, nullptr, nullptr)); }, true},
        {"GetDescriptionLanguages",
         [&](ICCProfile *h) {
             int r = CMM_GetDescriptionLanguages(h, &list, &count);
             CMM_FreeMemory(&list);
             return r;
         },
         false},
        {"GetDescriptionLanguages NULL list",
         [&](ICCProfile *h) { return CMM_GetDescriptionLanguages(h, nullptr, &count); }, true},
        {"GetTagLanguages NULL count",
         [&](ICCProfile *h) { return CMM_GetTagLanguages(h, kDesc, &list, nullptr); }, true},
        {"SetDescription",
         [&](ICCProfile *h) { return CMM_SetDescription(h, texts, codes, 1, nullptr); }, false},
        {"SetDescription NULL texts",
         [&](ICCProfile *h) { return CMM_SetDescription(h, nullptr, codes, 1, nullptr); }, true},
        {"SetDescription count 0",
         [&](ICCProfile *h) { return CMM_SetDescription(h, texts, codes, 0, nullptr); }, true},
        {"SetDescription v4 NULL codes",
         [&](ICCProfile *h) { return CMM_SetDescription(h, texts, nullptr, 1, nullptr); }, true},
        {"SetDescTagText",
         [&](ICCProfile *h) { return CMM_SetDescTagText(h, kDmnd, "t", nullptr); }, false},
        {"SetDescTagText NULL text",
         [&](ICCProfile *h) { return CMM_SetDescTagText(h, kDmnd, nullptr, nullptr); }, true},
        {"SetLocalizedTagText",
         [&](ICCProfile *h) {
             // Uses a tag of its own, as 'dmnd' already holds a textDescription from the
             // SetDescTagText entry and a setter refuses to change the type.
             return CMM_SetLocalizedTagText(h, kDmnd + 1, texts, codes, 1, nullptr);
         },
         false},
        {"SetLocalizedTagText NULL codes",
         [&](ICCProfile *h) {
             // This and the next case use fresh tags too, so the failure comes from the argument
             // and not from a tag that exists already.
             return CMM_SetLocalizedTagText(h, kDmnd + 2, texts, nullptr, 1, nullptr);
         },
         true},
        {"SetLocalizedTagText count 0",
         [&](ICCProfile *h) {
             return CMM_SetLocalizedTagText(h, kDmnd + 3, texts, codes, 0, nullptr);
         },
         true},
        {"SetPrivateDescription",
         [&](ICCProfile *h) { return CMM_SetPrivateDescription(h, "t", nullptr, nullptr); }, false},
        {"SetPrivateDescription NULL text",
         [&](ICCProfile *h) { return CMM_SetPrivateDescription(h, nullptr, nullptr, nullptr); },
         true},
        {"SetVideoCardGamma",
         [&](ICCProfile *h) { return CMM_SetVideoCardGamma(h, curve, curve, curve, 2); }, false},
        {"SetColorantTable", [&](ICCProfile *h) { return CMM_SetColorantTable(h, names, xyz, 4); },
         false},
        {"SetColorantTableOut",
         [&](ICCProfile *h) { return CMM_SetColorantTableOut(h, names, xyz, 4); }, true},
        {"GetColorant", [&](ICCProfile *h) { return text(CMM_GetColorant(h, 0, out)); }, false},
        {"GetColorantOut", [&](ICCProfile *h) { return text(CMM_GetColorantOut(h, 0, out)); },
         true},
        {"GetColorantOrder", [&](ICCProfile *h) { return CMM_GetColorantOrder(h, order, 4); },
         true},
        {"GetColorantOrder NULL array",
         [&](ICCProfile *h) { return CMM_GetColorantOrder(h, nullptr, 4); }, true},
        {"GetTotalInkCoverage", [&](ICCProfile *h) { return CMM_GetTotalInkCoverage(h, -1); },
         true},
        {"GetGoalData", [&](ICCProfile *h) { return CMM_GetGoalData(h, 2, &buffer, &size); }, true},
        {"GetGoalData NULL buffer",
         [&](ICCProfile *h) { return CMM_GetGoalData(h, 2, nullptr, &size); }, true},
        {"GetGoalData NULL size",
         [&](ICCProfile *h) { return CMM_GetGoalData(h, 2, &buffer, nullptr); }, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(-1, c.call(nullptr)) << c.what << " on NULL";
        EXPECT_EQ(-1, c.call(lab.get())) << c.what << " on a PDF-based Lab profile";
        // Runs last in each round because a successful setter changes the shared profile, while
        // the two calls above are expected to fail.
        EXPECT_EQ(c.nullArgumentsToo ? -1 : 0, c.call(p.get())) << c.what << " on a profile";
    }
    // None of the goal calls succeeded, so the shared buffer must never have been set.
    EXPECT_EQ(nullptr, buffer);
    // The array conversion gives null for a missing array, for a count of 0 and for a list with a
    // null element; the last case must not return a partly converted array.
    EXPECT_EQ(nullptr, cmm_toUtf8StringArray(1, nullptr, nullptr));
    EXPECT_EQ(nullptr, cmm_toUtf8StringArray(0, texts, nullptr));
    const char *withNull[] = {"a", nullptr};
    EXPECT_EQ(nullptr, cmm_toUtf8StringArray(2, withNull, nullptr));
}

}  // namespace
