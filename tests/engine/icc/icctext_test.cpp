// Texts of 'text', 'desc' and 'mluc' tags, the text builders, and the
// named-colour prefix and suffix lists. Little CMS reads what the engine
// writes and reads colord's multi-language profiles as a second opinion.

#include <gtest/gtest.h>
#include <lcms2.h>

#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/encodings/l10n.h"
#include "engine/icc/icc.h"
#include "engine/icc/icctext.h"
#include "engine/icc/iccwrite.h"
#include "engine/icc/tagtypes.h"
#include "tests/engine/icc/icc_test_util.h"

using namespace icctest;

namespace {

// The UTF-8 byte-order mark. The text builders refuse input without it, and the readers put it
// before UTF-8 results but not before text in a named encoding.
const std::string kBOM = "\xEF\xBB\xBF";
const char *kColord = "/usr/share/color/icc/colord";

std::string utf8(const std::string &s) { return kBOM + s; }

// Packs two letters into a 16-bit code as 'mluc' records hold it: "en" becomes 0x656E. Two zero
// characters give 0, which stands for no country. The argument must have at least two readable
// bytes.
uint16_t code2(const char *s) { return (uint16_t)((uint8_t)s[0] << 8 | (uint8_t)s[1]); }

// UTF-8 of a wide string (no byte-order mark).
std::string wideToUTF8(const wchar_t *w)
{
    // Takes each wchar_t as a whole code point and does not join surrogate pairs. U+00E9 falls in
    // the two-byte range: 0xC0 | 0xE9 >> 6 is C3 and 0x80 | 0x29 is A9.
    std::string out;
    for (; *w; w++) {
        uint32_t c = (uint32_t)*w;
        if (c < 0x80) {
            out += (char)c;
        } else if (c < 0x800) {
            out += (char)(0xC0 | c >> 6);
            out += (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += (char)(0xE0 | c >> 12);
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        } else {
            out += (char)(0xF0 | c >> 18);
            out += (char)(0x80 | ((c >> 12) & 0x3F));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string lcmsWide(const cmsMLU *mlu, const char *lang, const char *country)
{
    // The first call, without a buffer, returns the size needed in bytes. The vector gets one
    // element more and is zero-filled, so the text ends properly even if that size is 0.
    cmsUInt32Number bytes = cmsMLUgetWide(mlu, lang, country, NULL, 0);
    std::vector<wchar_t> w(bytes / sizeof(wchar_t) + 1, 0);
    cmsMLUgetWide(mlu, lang, country, w.data(), bytes);
    const wchar_t *p = w.data();
    if (*p == 0xFEFF)  // the engine's 'desc' leads its Unicode part with a mark
        p++;
    return wideToUTF8(p);
}

std::string lcmsASCII(const cmsMLU *mlu, const char *lang, const char *country)
{
    cmsUInt32Number bytes = cmsMLUgetASCII(mlu, lang, country, NULL, 0);
    std::vector<char> a(bytes + 1, 0);
    cmsMLUgetASCII(mlu, lang, country, a.data(), bytes);
    return std::string(a.data());
}

// A profile image with one 'desc' tag of the given stored bytes.
ICCProfile *profileWith(const char *tagSig, const std::vector<uint8_t> &bytes)
{
    // The image is destroyed when this function returns while the handle lives on, so the helper
    // relies on ICC_OpenBufferSized keeping no pointer into it. The caller closes the handle.
    std::vector<uint8_t> image = makeProfile({{tagSig, bytes}});
    return ICC_OpenBufferSized(image.data(), (uint32_t)image.size());
}

// Stored 'desc' bytes: ASCII part, Unicode count and units (big-endian).
std::vector<uint8_t> descBytes(const std::string &ascii, uint32_t unicodeCount,
                               const std::vector<uint16_t> &units)
{
    // The body after the 8-byte type header: ASCII count, the characters with their zero, language
    // code and Unicode count. `unicodeCount` is written as passed and need not match `units`,
    // which lets a test claim more units than the tag holds.
    std::vector<uint8_t> body(4 + ascii.size() + 1 + 8, 0);
    put32(body, 0, (uint32_t)ascii.size() + 1);
    memcpy(&body[4], ascii.data(), ascii.size());
    put32(body, 4 + ascii.size() + 1 + 4, unicodeCount);
    for (uint16_t u : units) {
        body.push_back((uint8_t)(u >> 8));
        body.push_back((uint8_t)u);
    }
    // The ScriptCode part that closes a 'desc' tag: a 2-byte code, a count byte and 67 bytes of
    // text, left at zero.
    body.insert(body.end(), 70, 0);
    return tagBytes("desc", body);
}

// A decoded 'mluc' form built by the engine.
struct Mluc {
    // Allocated by icc_CreateMlucType and freed by the destructor, so a Mluc must not be copied.
    // Tests check it for null after construction, because the EXPECT_ in the constructor does not
    // stop them.
    ICCMlucType *form = nullptr;
    uint32_t size = 0;
    Mluc(std::vector<const char *> texts, std::vector<const char *> codes)
    {
        EXPECT_EQ(icc_CreateMlucType(texts.data(), codes.data(), (int)texts.size(), &form, &size),
                  0);
    }
    ~Mluc() { free(form); }
};

}  // namespace

// ---------------------------------------------------------------------------
// Language codes and record choice

TEST(IccText, ParseLanguageCode)
{
    // Accepted forms are two letters, or two letters, an underscore and two letters. "en_US" gives
    // 0x656E and 0x5553. On failure both outputs keep the zeros they had before the call.
    struct Case {
        const char *code;
        int result;
        uint16_t language, country;
    } cases[] = {
        {"de", 0, 0x6465, 0},       {"en_US", 0, 0x656E, 0x5553}, {"en-US", -1, 0, 0},
        {"e", -1, 0, 0},            {"en_USA", -1, 0, 0},          {"", -1, 0, 0},
    };
    for (const Case &c : cases) {
        uint16_t language = 0, country = 0;
        EXPECT_EQ(icc_ParseLanguageCode(c.code, &country, &language), c.result) << c.code;
        EXPECT_EQ(language, c.language) << c.code;
        EXPECT_EQ(country, c.country) << c.code;
    }
    uint16_t x;
    EXPECT_EQ(icc_ParseLanguageCode(NULL, &x, &x), -1);
    EXPECT_EQ(icc_ParseLanguageCode("de", NULL, &x), -1);
}

TEST(IccText, FindMlucTextFollowsTheLanguageRules)
{
    // The literal before DE is split because a hex escape takes in every hex digit that follows,
    // and D and E are such digits.
    Mluc m({"\xEF\xBB\xBFUS", "\xEF\xBB\xBF" "DE", "\xEF\xBB\xBFGB"}, {"en_US", "de_DE", "en_GB"});
    ASSERT_NE(m.form, nullptr);
    // en_CA has no exact record. Of the two English ones the later wins, so the answer is GB
    // although US comes first.
    struct Case {
        const char *lang, *country, *expected;
    } cases[] = {
        {"en", "US", "US"},  // exact
        {"en", "CA", "GB"},  // last language match
        {"fr", "\0\0", "US"}, // nothing matches: first record
        {"de", "\0\0", "DE"},
        {"de", "DE", "DE"},
    };
    for (const Case &c : cases) {
        // The result is a new zero-terminated array of host-order units that the caller frees.
        // Narrowing each unit to char works because the texts are plain ASCII.
        uint16_t *units = icc_FindMlucText(m.form, code2(c.lang), code2(c.country));
        ASSERT_NE(units, nullptr);
        std::string got;
        for (uint16_t *u = units; *u; u++)
            got += (char)*u;
        free(units);
        EXPECT_EQ(got, c.expected) << c.lang << "_" << c.country;
    }
    // With no records the form is just its 16-byte head: signature, reserved word, record count
    // and record size. There is then no first record to fall back on, so the search returns null.
    const char *none[1] = {NULL};
    ICCMlucType *empty = NULL;
    uint32_t size = 0;
    ASSERT_EQ(icc_CreateMlucType(none, none, 0, &empty, &size), 0);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(icc_FindMlucText(empty, 0, 0), nullptr);
    free(empty);
    EXPECT_EQ(icc_FindMlucText(NULL, 0, 0), nullptr);
}

// ---------------------------------------------------------------------------
// Builders

TEST(IccText, CreateDescTypeLayout)
{
    ICCDescType *d = NULL;
    uint32_t size = 0;
    ASSERT_EQ(icc_CreateDescType("\xEF\xBB\xBFProof", &d, &size), 0);
    EXPECT_EQ(size, 110u);  // 5 + 2 x 7 + 91
    const uint8_t *b = (const uint8_t *)d;
    // Signature and ASCII count are compared as host integers, while the language code, Unicode
    // count and units further on are read as big-endian bytes. The decoded form thus mixes both
    // orders.
    EXPECT_EQ(d->sig, (uint32_t)ICC_TYPE_DESC);
    EXPECT_EQ(d->asciiCount, 6u);
    EXPECT_EQ(memcmp(b + 12, "Proof\0", 6), 0);
    EXPECT_EQ(get32(std::vector<uint8_t>(b, b + size), 18), 0u);  // language code
    EXPECT_EQ(get32(std::vector<uint8_t>(b, b + size), 22), 7u);  // Unicode count
    const uint8_t unicode[] = {0xFE, 0xFF, 0, 'P', 0, 'r', 0, 'o', 0, 'o', 0, 'f', 0, 0};
    // Offset 26 is the 12-byte head, 6 ASCII bytes and two 4-byte fields. The seven units are the
    // mark FE FF, five letters and a zero; they end at 40, leaving 70 zero bytes up to 110.
    EXPECT_EQ(memcmp(b + 26, unicode, sizeof unicode), 0);
    for (uint32_t k = 40; k < size; k++)
        ASSERT_EQ(b[k], 0) << k;
    free(d);

    // A character ASCII lacks becomes '?'.
    ASSERT_EQ(icc_CreateDescType("\xEF\xBB\xBF" "Caf\xC3\xA9", &d, &size), 0);
    EXPECT_EQ(memcmp((const uint8_t *)d + 12, "Caf?", 5), 0);
    free(d);

    EXPECT_EQ(icc_CreateDescType("no mark", &d, &size), -1);
    EXPECT_EQ(icc_CreateDescType(NULL, &d, &size), -1);
}

TEST(IccText, CreateMlucTypeLayout)
{
    // Three kinds of record at once: a normal one, one without text and one whose code does not
    // parse. Neither of the last two makes the whole build fail.
    Mluc m({"\xEF\xBB\xBF" "ab", NULL, "\xEF\xBB\xBF\xC3\xA9"}, {"en_US", "de", "xx-"});
    ASSERT_NE(m.form, nullptr);
    // 16 + 3 x 12, then "ab" + zero unit (6 bytes) and "é" + zero unit (4).
    EXPECT_EQ(m.size, 16u + 36u + 6u + 4u);
    EXPECT_EQ(m.form->recordCount, 3u);
    EXPECT_EQ(m.form->recordSize, 12u);
    // The records directly follow the 16-byte head; they are copied out so that they can be read
    // as host integers.
    ICCMlucRecord r[3];
    memcpy(r, m.form->data, sizeof r);
    EXPECT_EQ(r[0].language, 0x656E);
    EXPECT_EQ(r[0].country, 0x5553);
    // Offsets count from the start of the tag, 16 + 3 * 12 = 52, and lengths are in bytes with the
    // zero unit included. The empty record takes no space, so the third text starts at 52 + 6 =
    // 58.
    EXPECT_EQ(r[0].offset, 52u);
    EXPECT_EQ(r[0].length, 6u);
    EXPECT_EQ(r[1].language, 0);  // NULL text: all zero
    EXPECT_EQ(r[1].length, 0u);
    EXPECT_EQ(r[1].offset, 0u);
    EXPECT_EQ(r[2].language, 0);  // unparsable code
    EXPECT_EQ(r[2].offset, 58u);
    EXPECT_EQ(r[2].length, 4u);
    const uint8_t strings[] = {0, 'a', 0, 'b', 0, 0, 0, 0xE9, 0, 0};
    EXPECT_EQ(memcmp((const uint8_t *)m.form + 52, strings, sizeof strings), 0);

    ICCMlucType *form = NULL;
    uint32_t size = 0;
    const char *texts[] = {"no mark"};
    const char *codes[] = {"en"};
    // Each call has one fault: a text without the mark, a null text array and a negative count.
    EXPECT_EQ(icc_CreateMlucType(texts, codes, 1, &form, &size), -1);
    EXPECT_EQ(icc_CreateMlucType(NULL, codes, 1, &form, &size), -1);
    EXPECT_EQ(icc_CreateMlucType(texts, codes, -1, &form, &size), -1);
}

TEST(IccText, VcgtRecordReadsBackThroughLittleCms)
{
    // Three different curves, so that swapped channels would be noticed.
    const uint16_t red[] = {0, 0x8000, 0xFFFF};
    const uint16_t green[] = {0x1000, 0x2000, 0x3000};
    const uint16_t blue[] = {0xFFFF, 0x7FFF, 0x0001};
    ICCVcgtType *v = NULL;
    uint32_t size = 0;
    ASSERT_EQ(icc_CreateVcgtType(red, green, blue, 3, &v, &size), 0);
    // 18 bytes of head (three 4-byte and three 2-byte fields), then 3 channels of 3 entries at 2
    // bytes: 36 in all.
    EXPECT_EQ(size, 6u * 3 + 18);
    EXPECT_EQ(v->sig, (uint32_t)ICC_TYPE_VCGT);
    EXPECT_EQ(v->gammaType, 0u);
    EXPECT_EQ(v->channels, 3);
    EXPECT_EQ(v->entryCount, 3);
    EXPECT_EQ(v->entrySize, 2);

    std::vector<uint8_t> image = makeProfile({{"desc", descBytes("x", 0, {})}});
    ICCProfile *p = ICC_OpenBufferSized(image.data(), (uint32_t)image.size());
    ProfileCloser closer{p};
    ASSERT_EQ(ICC_UpdateTag(p, ICC_SIG('v', 'c', 'g', 't'), v, size), 0);
    // Freed before the profile is packed, so the packed curves can only come from data the profile
    // holds itself.
    free(v);
    std::vector<uint8_t> packed(icc_GetPackedSize(p));
    ASSERT_EQ(icc_PackProfile(p, packed.data(), (uint32_t)packed.size()), 0);

    cmsHPROFILE h = cmsOpenProfileFromMem(packed.data(), (cmsUInt32Number)packed.size());
    ASSERT_NE(h, nullptr);
    cmsToneCurve **curves = (cmsToneCurve **)cmsReadTag(h, cmsSigVcgtTag);
    ASSERT_NE(curves, nullptr);
    const uint16_t *expected[3] = {red, green, blue};
    for (int c = 0; c < 3; c++) {
        // An entry count of 3 shows that Little CMS took the curve as the stored table, so its
        // values can be compared exactly.
        ASSERT_EQ(cmsGetToneCurveEstimatedTableEntries(curves[c]), 3u);
        const cmsUInt16Number *table = cmsGetToneCurveEstimatedTable(curves[c]);
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(table[k], expected[c][k]) << c << "," << k;
    }
    cmsCloseProfile(h);

    EXPECT_EQ(icc_CreateVcgtType(red, NULL, blue, 3, &v, &size), -1);
    uint8_t *table = NULL;
    EXPECT_EQ(icc_CreateVcgtTable(2, red, green, blue, &table, &size), 0);
    EXPECT_EQ(size, 18u);
    free(table);
}

// ---------------------------------------------------------------------------
// Reading 'desc', 'text' and 'mluc' tags

TEST(IccText, DescPicksUnicodeOrAsciiPart)
{
    // The Unicode text has an accent that the ASCII text "Cafe" lacks, so the result tells which
    // part was read.
    const std::vector<uint16_t> cafe = {'C', 'a', 'f', 0xE9, 0};
    struct Case {
        // The Unicode part is preferred when its count fits the tag. A count of 500 does not fit,
        // so the ASCII part is used; bytes above 127 in that part are decoded as MacRoman.
        const char *name;
        std::vector<uint8_t> bytes;
        std::string expected;
    } cases[] = {
        // MacRoman 0x8E is e acute.
        {"no Unicode part", descBytes("Caf\x8E", 0, {}), utf8("Caf\xC3\xA9")},
        {"Unicode part without mark", descBytes("Cafe", 5, cafe), utf8("Caf\xC3\xA9")},
        {"Unicode count beyond the tag", descBytes("Cafe", 500, cafe), utf8("Cafe")},
    };
    for (const Case &c : cases) {
        ICCProfile *p = profileWith("desc", c.bytes);
        ProfileCloser closer{p};
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_EQ(take(icc_GetDescText(p, ICC_SIG('d', 'e', 's', 'c'), NULL)), c.expected)
            << c.name;
        EXPECT_EQ(take(icc_GetDescriptionText(p, 0, 0, NULL)), c.expected) << c.name;
    }

    // A tag whose ASCII count runs past its end is read within the tag.
    std::vector<uint8_t> bad = descBytes("Cafe", 0, {});
    // Offset 8 holds the ASCII count, after the signature and the reserved word.
    put32(bad, 8, 0x7FFFFFF0);
    ICCProfile *p = profileWith("desc", bad);
    ProfileCloser closer{p};
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(take(icc_GetDescText(p, ICC_SIG('d', 'e', 's', 'c'), NULL)), utf8("Cafe"));
}

TEST(IccText, EncodingsAndFailures)
{
    ICCProfile *p = profileWith("cprt", textTag("Caf\x8E"));
    ProfileCloser closer{p};
    ASSERT_NE(p, nullptr);
    const uint32_t cprt = ICC_SIG('c', 'p', 'r', 't');
    // One stored byte, three results: 0x8E is read as MacRoman, then returned as C3 A9 in UTF-8
    // with the mark, as E9 in Cp1252 and unchanged in MacRoman.
    EXPECT_EQ(take(icc_GetTextTagText(p, cprt, NULL)), utf8("Caf\xC3\xA9"));
    EXPECT_EQ(take(icc_GetTextTagText(p, cprt, "Cp1252")), "Caf\xE9");
    EXPECT_EQ(take(icc_GetTextTagText(p, cprt, "MacRoman")), "Caf\x8E");
    // An unknown encoding: the 'text' reader gives nothing, 'cprt' gives UTF-8.
    EXPECT_EQ(take(icc_GetTextTagText(p, cprt, "NoSuchEncoding")), "<null>");
    EXPECT_EQ(take(icc_GetCprtText(p, 0, 0, "NoSuchEncoding")), utf8("Caf\xC3\xA9"));
    // Wrong type, missing tag, NULL handle.
    EXPECT_EQ(take(icc_GetDescText(p, cprt, NULL)), "<null>");
    EXPECT_EQ(take(icc_GetMlucText(p, cprt, NULL, NULL)), "<null>");
    EXPECT_EQ(take(icc_GetDescriptionText(p, 0, 0, NULL)), "<null>");
    EXPECT_EQ(take(icc_GetCprtText(NULL, 0, 0, NULL)), "<null>");

    // A handle that holds only a Lab block and no tags. Both objects are on the stack, so it must
    // not be passed to ICC_Close.
    ICCProfile pdfLab = {};
    ICCPdfLab block = {};
    pdfLab.pdfLab = &block;
    EXPECT_EQ(take(icc_GetDescriptionText(&pdfLab, 0, 0, NULL)), "<null>");
}

TEST(IccText, MlucTextsRoundTripThroughLittleCms)
{
    // Covers two-byte and three-byte UTF-8 as well as a record without a country. Some literals
    // are split so that a following letter is not read as part of the hex escape.
    std::vector<const char *> texts = {"\xEF\xBB\xBFProof colour", "\xEF\xBB\xBFPr\xC3\xBC" "fen",
                                       "\xEF\xBB\xBF\xE6\xA0\xA1\xE6\xAD\xA3",
                                       "\xEF\xBB\xBF" "Fran\xC3\xA7" "ais"};
    std::vector<const char *> codes = {"en_US", "de_DE", "ja_JP", "fr"};
    Mluc m(texts, codes);
    ASSERT_NE(m.form, nullptr);

    std::vector<uint8_t> image = makeProfile({{"cprt", textTag("c")}}, 0x04300000);
    ICCProfile *p = ICC_OpenBufferSized(image.data(), (uint32_t)image.size());
    ASSERT_NE(p, nullptr);
    // The form is stored under two signatures: desc is what Little CMS and icc_GetDescriptionText
    // read, while kvtc lets icc_GetMlucText be tried on a tag of another name.
    ASSERT_EQ(ICC_UpdateTag(p, ICC_SIG('d', 'e', 's', 'c'), m.form, m.size), 0);
    ASSERT_EQ(ICC_UpdateTag(p, ICC_SIG('k', 'v', 't', 'c'), m.form, m.size), 0);
    std::string path = scratchFolder("mluc") + "/mluc.icc";
    ASSERT_EQ(ICC_Write(p, path.c_str()), 0);
    // Closed before the file is opened again, so the checks below see only what was written to
    // disk.
    ICC_Close(&p);

    cmsHPROFILE h = cmsOpenProfileFromFile(path.c_str(), "r");
    ASSERT_NE(h, nullptr);
    const cmsMLU *mlu = (const cmsMLU *)cmsReadTag(h, cmsSigProfileDescriptionTag);
    ASSERT_NE(mlu, nullptr);
    ICCProfile *q = ICC_Open(path.c_str());
    ProfileCloser closer{q};
    ASSERT_NE(q, nullptr);
    for (size_t i = 0; i < texts.size(); i++) {
        // Splits the code into the two zero-terminated strings Little CMS expects. Only the
        // five-character form has a country, at positions 3 and 4; for "fr" it stays all zero,
        // which code2 also turns into 0.
        char lang[3] = {codes[i][0], codes[i][1], 0};
        char country[3] = {0, 0, 0};
        if (strlen(codes[i]) == 5) {
            country[0] = codes[i][3];
            country[1] = codes[i][4];
        }
        std::string expected(texts[i]);
        EXPECT_EQ(kBOM + lcmsWide(mlu, lang, country), expected) << codes[i];
        EXPECT_EQ(take(icc_GetMlucText(q, ICC_SIG('k', 'v', 't', 'c'), codes[i], NULL)), expected)
            << codes[i];
        EXPECT_EQ(take(icc_GetDescriptionText(q, code2(lang), code2(country), NULL)), expected)
            << codes[i];
    }
    cmsCloseProfile(h);
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

TEST(IccText, DescWrittenByTheEngineReadsBackThroughLittleCms)
{
    // A character that ASCII lacks becomes a single question mark whatever its length in UTF-8:
    // the euro sign has three bytes but gives one.
    struct Case {
        const char *text;
        const char *ascii;
    } cases[] = {
        {"\xEF\xBB\xBFProof", "Proof"},
        {"\xEF\xBB\xBFPr\xC3\xBC" "fdruck \xE2\x82\xAC", "Pr?fdruck ?"},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> image = makeProfile({{"cprt", textTag("c")}});
        ICCProfile *p = ICC_OpenBufferSized(image.data(), (uint32_t)image.size());
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(icc_UpdateDescTag(p, ICC_SIG('d', 'e', 's', 'c'), c.text), 0);
        std::vector<uint8_t> packed(icc_GetPackedSize(p));
        ASSERT_EQ(icc_PackProfile(p, packed.data(), (uint32_t)packed.size()), 0);
        ICC_Close(&p);

        cmsHPROFILE h = cmsOpenProfileFromMem(packed.data(), (cmsUInt32Number)packed.size());
        ASSERT_NE(h, nullptr);
        const cmsMLU *mlu = (const cmsMLU *)cmsReadTag(h, cmsSigProfileDescriptionTag);
        ASSERT_NE(mlu, nullptr);
        // Little CMS is asked for the ASCII part; the engine below must return the full text from
        // the Unicode part, accents included.
        EXPECT_EQ(lcmsASCII(mlu, cmsNoLanguage, cmsNoCountry), c.ascii);
        cmsCloseProfile(h);

        ICCProfile *q = ICC_OpenBufferSized(packed.data(), (uint32_t)packed.size());
        ProfileCloser closer{q};
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(take(icc_GetDescriptionText(q, 0, 0, NULL)), c.text);
    }
    EXPECT_EQ(icc_UpdateDescTag(NULL, ICC_SIG('d', 'e', 's', 'c'), "\xEF\xBB\xBFx"), -1);
}

// Every record of the desc and cprt tags of colord's profiles, asked for by
// its own codes, gives what Little CMS gives for those codes.
TEST(IccText, ColordRecordsMatchLittleCms)
{
    int checked = 0;
    for (const std::string &path : systemProfiles()) {
        // A result other than 0 means that the path does not begin with the colord folder.
        if (path.find(kColord) != 0)
            continue;
        cmsHPROFILE h = cmsOpenProfileFromFile(path.c_str(), "r");
        ICCProfile *p = ICC_Open(path.c_str());
        ProfileCloser closer{p};
        ASSERT_NE(h, nullptr) << path;
        ASSERT_NE(p, nullptr) << path;
        for (cmsTagSignature tag : {cmsSigProfileDescriptionTag, cmsSigCopyrightTag}) {
            // Tags stored as another type have no language records to walk through and are passed
            // over.
            if (!ICC_TagExists(p, (uint32_t)tag, ICC_TYPE_MLUC))
                continue;
            const cmsMLU *mlu = (const cmsMLU *)cmsReadTag(h, tag);
            ASSERT_NE(mlu, nullptr);
            for (cmsUInt32Number i = 0; i < cmsMLUtranslationsCount(mlu); i++) {
                char lang[3] = {0}, country[3] = {0};
                ASSERT_TRUE(cmsMLUtranslationsCodes(mlu, i, lang, country));
                std::string expected = kBOM + lcmsWide(mlu, lang, country);
                // Only labels a failure message; the lookups use the numeric codes.
                std::string code = std::string(lang) + (country[0] ? "_" + std::string(country) : "");
                if (tag == cmsSigProfileDescriptionTag)
                    EXPECT_EQ(take(icc_GetDescriptionText(p, code2(lang), code2(country), NULL)),
                              expected) << path << " " << code;
                else
                    EXPECT_EQ(take(icc_GetCprtText(p, code2(lang), code2(country), NULL)),
                              expected) << path << " " << code;
                checked++;
            }
        }
        cmsCloseProfile(h);
    }
    // Without this an empty loop would count as a pass on a machine that has none of these
    // profiles.
    if (checked == 0)
        GTEST_SKIP() << "colord profiles are not installed";
}

// Version 2 descriptions of the installed profiles read as Little CMS reads
// their ASCII part (none of them carries a Unicode part that fits its tag).
TEST(IccText, SystemDescTagsMatchLittleCms)
{
    int checked = 0;
    for (const std::string &path : systemProfiles()) {
        ICCProfile *p = ICC_Open(path.c_str());
        ProfileCloser closer{p};
        // Profiles that do not open, or whose description is an 'mluc' tag, are left out.
        if (p == NULL || !ICC_TagExists(p, ICC_SIG('d', 'e', 's', 'c'), ICC_TYPE_DESC))
            continue;
        cmsHPROFILE h = cmsOpenProfileFromFile(path.c_str(), "r");
        ASSERT_NE(h, nullptr) << path;
        const cmsMLU *mlu = (const cmsMLU *)cmsReadTag(h, cmsSigProfileDescriptionTag);
        ASSERT_NE(mlu, nullptr) << path;
        std::string expected = lcmsASCII(mlu, cmsNoLanguage, cmsNoCountry);
        cmsCloseProfile(h);
        // Outside printable ASCII the two libraries need not agree, since the engine decodes such
        // bytes as MacRoman. Only plain texts make a fair comparison.
        if (!L10N_IsPrintableASCII(expected.c_str()))
            continue;
        EXPECT_EQ(take(icc_GetDescriptionText(p, 0, 0, NULL)), utf8(expected)) << path;
        EXPECT_EQ(take(icc_GetDescText(p, ICC_SIG('d', 'e', 's', 'c'), "ASCII")), expected)
            << path;
        checked++;
    }
    if (checked == 0)
        GTEST_SKIP() << "no version 2 profiles installed";
}

TEST(IccText, ColordCrayonsLanguageRules)
{
    // Checks the record choice against a real multi-language profile, with the expected texts
    // taken from Little CMS instead of being written out here.
    std::string path = std::string(kColord) + "/Crayons.icc";
    ICCProfile *p = ICC_Open(path.c_str());
    if (p == NULL)
        GTEST_SKIP() << path << " is not installed";
    ProfileCloser closer{p};
    cmsHPROFILE h = cmsOpenProfileFromFile(path.c_str(), "r");
    ASSERT_NE(h, nullptr);
    const cmsMLU *mlu = (const cmsMLU *)cmsReadTag(h, cmsSigProfileDescriptionTag);
    ASSERT_NE(mlu, nullptr);
    // en_US comes first and en_GB later: en_CA takes the last English record,
    // an unknown language the first record.
    EXPECT_EQ(take(icc_GetDescriptionText(p, code2("en"), code2("CA"), NULL)),
              kBOM + lcmsWide(mlu, "en", "GB"));
    EXPECT_EQ(take(icc_GetDescriptionText(p, code2("xx"), 0, NULL)),
              kBOM + lcmsWide(mlu, "en", "US"));
    // A code without a country matches on language alone, so it too gets the last English record.
    // A null code on the next call gets the first record.
    EXPECT_EQ(take(icc_GetMlucText(p, ICC_SIG('d', 'e', 's', 'c'), "en", NULL)),
              kBOM + lcmsWide(mlu, "en", "GB"));
    EXPECT_EQ(take(icc_GetMlucText(p, ICC_SIG('d', 'e', 's', 'c'), NULL, NULL)),
              kBOM + lcmsWide(mlu, "en", "US"));
    // In a named encoding: no mark, encoded bytes; an unknown encoding keeps UTF-8.
    EXPECT_EQ(take(icc_GetDescriptionText(p, code2("cs"), 0, "Cp1250")), "Uhlov\xE9 barvy");
    EXPECT_EQ(take(icc_GetDescriptionText(p, code2("cs"), 0, "NoSuchEncoding")),
              utf8("Uhlov\xC3\xA9 barvy"));
    cmsCloseProfile(h);
}

// ---------------------------------------------------------------------------
// Named-colour lists

namespace {

// Receives a list from the engine and gives it back through icc_FreeStringList. Pointer and count
// must stay paired, because the destructor passes both.
struct StringList {
    char **list = nullptr;
    int count = 0;
    ~StringList() { icc_FreeStringList(list, count); }
    std::vector<std::string> strings() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < count; i++)
            out.push_back(list[i]);
        return out;
    }
};

// A decoded 'kvt2' form: the type word in host order, the rest as stored.
std::vector<uint8_t> kvt2Form(const std::vector<std::string> &prefixes,
                              const std::vector<std::string> &suffixes)
{
    // After the 8-byte head come the prefixes and then the suffixes, each as a big-endian count
    // followed by 32-byte slots. One prefix and no suffix make 8 + 4 + 32 + 4 = 48 bytes.
    std::vector<uint8_t> f(8, 0);
    uint32_t type = ICC_TYPE_KVT2;
    memcpy(f.data(), &type, 4);
    for (const auto *names : {&prefixes, &suffixes}) {
        size_t at = f.size();
        // The resize zero-fills the new slots, so shorter names are padded. A name of 32 bytes or
        // more fills its slot and leaves no terminating zero.
        f.resize(at + 4 + 32 * names->size(), 0);
        put32(f, at, (uint32_t)names->size());
        for (size_t k = 0; k < names->size(); k++)
            memcpy(&f[at + 4 + 32 * k], (*names)[k].data(), std::min<size_t>(32, (*names)[k].size()));
    }
    return f;
}

}  // namespace

TEST(IccText, ColordNamedColourProfilesHaveOnePrefixAndSuffix)
{
    // Both profiles have an empty prefix and suffix in 'ncl2'. That still counts as one entry, so
    // the lists hold one empty string and are not empty.
    for (const char *name : {"Crayons.icc", "x11-colors.icc"}) {
        std::string path = std::string(kColord) + "/" + name;
        ICCProfile *p = ICC_Open(path.c_str());
        if (p == NULL)
            GTEST_SKIP() << path << " is not installed";
        ProfileCloser closer{p};
        StringList prefixes, suffixes;
        ASSERT_EQ(icc_GetNamedColorPrefixes(p, &prefixes.list, &prefixes.count), 0) << name;
        ASSERT_EQ(icc_GetNamedColorSuffixes(p, &suffixes.list, &suffixes.count), 0) << name;
        EXPECT_EQ(prefixes.strings(), std::vector<std::string>{""}) << name;
        EXPECT_EQ(suffixes.strings(), std::vector<std::string>{""}) << name;

        // With an extension: entries equal to the 'ncl2' name are left out,
        // entries equal to each other are each kept.
        std::vector<uint8_t> ext = kvt2Form({"", "Light ", "Dark "}, {"", "ish", "ish"});
        ASSERT_EQ(ICC_UpdateTag(p, ICC_SIG('k', 'v', 't', 'x'), ext.data(), (uint32_t)ext.size()), 0);
        // New holders, because the first two still own the lists from the earlier calls.
        StringList p2, s2;
        ASSERT_EQ(icc_GetNamedColorPrefixes(p, &p2.list, &p2.count), 0);
        ASSERT_EQ(icc_GetNamedColorSuffixes(p, &s2.list, &s2.count), 0);
        EXPECT_EQ(p2.strings(), (std::vector<std::string>{"", "Light ", "Dark "}));
        EXPECT_EQ(s2.strings(), (std::vector<std::string>{"", "ish", "ish"}));
    }
}

TEST(IccText, NamedColourExtensionFromFile)
{
    if (!icc_IsLoadableType(ICC_TYPE_KVT2))
        GTEST_SKIP() << "the 'kvt2' type has no loader";
    ICCProfile *p = ICC_Open(QUILLAR_TEST_DATA "/icc/named_kvtx.icc");
    ProfileCloser closer{p};
    ASSERT_NE(p, nullptr);
    StringList prefixes, suffixes;
    ASSERT_EQ(icc_GetNamedColorPrefixes(p, &prefixes.list, &prefixes.count), 0);
    ASSERT_EQ(icc_GetNamedColorSuffixes(p, &suffixes.list, &suffixes.count), 0);
    // The third prefix has 32 characters, the full slot width, so the reader must stop at the
    // slot's end and not look for a zero. The repeated suffix shows that duplicates are kept.
    EXPECT_EQ(prefixes.strings(),
              (std::vector<std::string>{"Pre", "Alpha", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"}));
    EXPECT_EQ(suffixes.strings(), (std::vector<std::string>{"Suf", "Omega", "Omega"}));
}

TEST(IccText, NamedColourFailures)
{
    StringList l;
    EXPECT_EQ(icc_GetNamedColorPrefixes(NULL, &l.list, &l.count), -1);

    // Not a named-colour profile.
    std::vector<uint8_t> image = makeProfile({{"cprt", textTag("c")}});
    ICCProfile *p = ICC_OpenBufferSized(image.data(), (uint32_t)image.size());
    ProfileCloser closer{p};
    // Leftover values in both outputs show that a failing call resets them. The old pointer is
    // overwritten and not freed, so the test keeps it in `stale` and releases it itself.
    l.count = 7;
    l.list = (char **)calloc(1, sizeof(char *));
    char **stale = l.list;
    EXPECT_EQ(icc_GetNamedColorSuffixes(p, &l.list, &l.count), -1);
    EXPECT_EQ(l.list, nullptr);
    EXPECT_EQ(l.count, 0);
    free(stale);

    // Named-colour class but an 'ncl2' tag that does not decode.
    std::vector<uint8_t> shortNcl2 = tagBytes("ncl2", std::vector<uint8_t>(20, 0));
    std::vector<uint8_t> image2 = makeProfile({{"ncl2", shortNcl2}});
    // The device class is at header offset 12. Changing it gets the profile past the class check,
    // so the call fails later, on the tag itself, with -12 instead of -1.
    put32(image2, 12, sig("nmcl"));
    ICCProfile *q = ICC_OpenBufferSized(image2.data(), (uint32_t)image2.size());
    ProfileCloser closer2{q};
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(icc_GetNamedColorPrefixes(q, &l.list, &l.count), -12);
    EXPECT_EQ(l.list, nullptr);
    EXPECT_EQ(l.count, 0);

    // An extension whose counts claim more entries than it holds.
    std::string path = std::string(kColord) + "/Crayons.icc";
    ICCProfile *c = ICC_Open(path.c_str());
    // A plain return instead of a skip, since the checks above have already run without this
    // profile.
    if (c == NULL)
        return;
    ProfileCloser closer3{c};
    std::vector<uint8_t> ext = kvt2Form({"A"}, {});
    // Cuts the 48-byte form to 44, just behind the only prefix slot.
    ext.resize(12 + 32);  // no suffix count
    // Offset 8 holds the prefix count. It now claims 1000 entries, but only (44 - 12) / 32 = 1
    // whole slot is there, and the reader must stop at that one.
    put32(ext, 8, 1000);  // P far beyond the form
    ASSERT_EQ(ICC_UpdateTag(c, ICC_SIG('k', 'v', 't', 'x'), ext.data(), (uint32_t)ext.size()), 0);
    StringList prefixes, suffixes;
    ASSERT_EQ(icc_GetNamedColorPrefixes(c, &prefixes.list, &prefixes.count), 0);
    EXPECT_EQ(prefixes.count, 2);  // the 'ncl2' prefix and the one whole entry
    ASSERT_EQ(icc_GetNamedColorSuffixes(c, &suffixes.list, &suffixes.count), 0);
    // No suffix data is left in the extension, so only the 'ncl2' suffix remains and the call
    // still succeeds.
    EXPECT_EQ(suffixes.count, 1);
}
