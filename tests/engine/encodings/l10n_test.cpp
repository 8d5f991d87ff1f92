#include "engine/encodings/l10n.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/brain/datapath.h"
#include "engine/brain/outsink.h"
#include "tests/support/fifo_watchdog.h"

namespace {

const std::string kBOM = "\xEF\xBB\xBF";

std::string utf8(uint32_t v)
{
    std::string s;
    if (v < 0x80) {
        s += (char)v;
    } else if (v < 0x800) {
        s += (char)(0xC0 | v >> 6);
        s += (char)(0x80 | (v & 0x3F));
    } else if (v < 0x10000) {
        s += (char)(0xE0 | v >> 12);
        s += (char)(0x80 | (v >> 6 & 0x3F));
        s += (char)(0x80 | (v & 0x3F));
    } else {
        s += (char)(0xF0 | v >> 18);
        s += (char)(0x80 | (v >> 12 & 0x3F));
        s += (char)(0x80 | (v >> 6 & 0x3F));
        s += (char)(0x80 | (v & 0x3F));
    }
    return s;
}

std::string bom(const std::string &text)
{
    return kBOM + text;
}

// Runs a conversion; returns its code and puts the result (if any) in *result.
int toUTF8(const std::string &text, const char *encoding, std::string *result)
{
    char *out = nullptr;
    int rc = L10N_ToUTF8(text.c_str(), encoding, &out);
    if (rc == 0) {
        *result = out;
        L10N_Free(out);
    }
    return rc;
}

int fromUTF8(const std::string &text, const char *encoding, std::string *result)
{
    char *out = nullptr;
    int rc = L10N_FromUTF8(text.c_str(), encoding, &out);
    if (rc == 0) {
        *result = out;
        L10N_Free(out);
    }
    return rc;
}

std::string hex(const std::string &bytes)
{
    std::string s;
    char b[4];
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, "%02X ", c);
        s += b;
    }
    return s;
}

// UTF-16 text (units in the machine's order) as bytes, zero unit included.
std::string units(const std::vector<uint16_t> &u)
{
    std::vector<uint16_t> z(u);
    z.push_back(0);
    return std::string((const char *)z.data(), z.size() * 2);
}

std::vector<uint16_t> unitsOf(const char *text)
{
    std::vector<uint16_t> u;
    for (size_t k = 0;; k++) {
        uint16_t unit;
        memcpy(&unit, text + 2 * k, 2);
        if (!unit)
            break;
        u.push_back(unit);
    }
    return u;
}

std::vector<uint16_t> toUnicode(const std::string &utf8Text, int *rc)
{
    char *out = nullptr;
    *rc = L10N_FromUTF8(utf8Text.c_str(), "Unicode", &out);
    std::vector<uint16_t> u;
    if (*rc == 0) {
        u = unitsOf(out);
        L10N_Free(out);
    }
    return u;
}

int unicodeToUTF8(const std::vector<uint16_t> &u, std::string *result)
{
    std::string in = units(u);
    char *out = nullptr;
    int rc = L10N_ToUTF8(in.data(), "Unicode", &out);
    if (rc == 0) {
        *result = out;
        L10N_Free(out);
    }
    return rc;
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), (std::streamsize)bytes.size());
    ASSERT_TRUE(f.good()) << path;
}

std::string be32(uint32_t v)
{
    std::string s;
    s += (char)(v >> 24);
    s += (char)(v >> 16);
    s += (char)(v >> 8);
    s += (char)v;
    return s;
}

const std::string kBinarySignature("\x10\xCA\x1E\x10", 4);

// One block of a binary table file.
std::string block(int codeWidth, int unicodeWidth, int32_t count, const std::string &payload,
                  int64_t length = -1)
{
    std::string s = "\x1A\xBE";
    s += (char)codeWidth;
    s += (char)unicodeWidth;
    s += be32((uint32_t)count);
    s += be32((uint32_t)(length < 0 ? (int64_t)payload.size() : length));
    return s + payload;
}

std::string mappingBlock(int codeWidth, const std::vector<std::pair<unsigned, unsigned>> &entries)
{
    std::string payload;
    for (auto [code, unicode] : entries) {
        if (codeWidth == 2)
            payload += (char)(code >> 8);
        payload += (char)code;
        payload += (char)(unicode >> 8);
        payload += (char)unicode;
    }
    return block(codeWidth, 2, (int32_t)entries.size(), payload);
}

std::string endBlock()
{
    return block(0, 0, 0, "");
}

std::string binaryFile(const std::string &blocks)
{
    return kBinarySignature + std::string(32, '\0') + blocks;
}

// Each test starts with an empty table cache and may point the engine's data
// folder at a fresh temporary folder.
class L10N : public ::testing::Test {
protected:
    std::string savedData;
    bool hadData = false;
    std::string dataRoot;

    void SetUp() override
    {
        L10N_FreeTables();
        const char *env = getenv(BRAIN_DATA_ENV);
        hadData = env != nullptr;
        if (hadData)
            savedData = env;
    }
    void TearDown() override
    {
        L10N_FreeTables();
        if (hadData)
            setenv(BRAIN_DATA_ENV, savedData.c_str(), 1);
        else
            unsetenv(BRAIN_DATA_ENV);
        if (!dataRoot.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dataRoot, ignored);
        }
    }

    // A fresh data folder with an empty l10n/encoding folder.
    void useTempData()
    {
        char pattern[] = "/tmp/l10n_test_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dataRoot = pattern;
        ASSERT_EQ(0, mkdir((dataRoot + "/l10n").c_str(), 0755));
        ASSERT_EQ(0, mkdir((dataRoot + "/l10n/encoding").c_str(), 0755));
        setenv(BRAIN_DATA_ENV, dataRoot.c_str(), 1);
    }
    void useData(const std::string &root)
    {
        L10N_FreeTables();
        setenv(BRAIN_DATA_ENV, root.c_str(), 1);
    }
    void writeTable(const std::string &name, const std::string &bytes)
    {
        writeFile(dataRoot + "/l10n/encoding/" + name, bytes);
    }
};

// ---------------------------------------------------------------------------
// Built-in tables

struct CodecEntry {
    unsigned byte, unicode;
};

std::map<std::string, std::vector<CodecEntry>> readCodecTables()
{
    std::map<std::string, std::vector<CodecEntry>> tables;
    std::ifstream f(std::string(QUILLAR_TEST_DATA) + "/encodings/codec_tables.txt");
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream in(line);
        std::string name;
        unsigned b, u;
        in >> name >> std::hex >> b >> u;
        tables[name].push_back({b, u});
    }
    return tables;
}

TEST_F(L10N, BuiltinTablesAgreeWithIndependentCodecsAndRoundTrip)
{
    useTempData();  // no table files: only the built-in tables
    auto tables = readCodecTables();
    ASSERT_EQ(6u, tables.size());
    for (auto &[name, entries] : tables) {
        ASSERT_EQ(256u, entries.size()) << name;
        const bool mac = name.rfind("Mac", 0) == 0;
        std::string allBytes, allExpected;
        for (const CodecEntry &e : entries) {
            if (e.byte == 0)
                continue;
            // The Mac tables leave DEL unmapped.
            unsigned expected = mac && e.byte == 0x7F ? 0xFFFD : e.unicode;
            std::string in(1, (char)e.byte), out;
            ASSERT_EQ(0, toUTF8(in, name.c_str(), &out)) << name;
            EXPECT_EQ(hex(bom(utf8(expected))), hex(out)) << name << " byte " << e.byte;
            allBytes += in;
            allExpected += utf8(expected);
            if (expected != 0xFFFD) {
                std::string back;
                ASSERT_EQ(0, fromUTF8(out, name.c_str(), &back));
                EXPECT_EQ(hex(in), hex(back)) << name << " U+" << std::hex << expected;
            }
        }
        std::string out;
        ASSERT_EQ(0, toUTF8(allBytes, name.c_str(), &out));
        EXPECT_EQ(bom(allExpected), out) << name;
    }
}

TEST_F(L10N, AsciiAndTheKnownMacDifferences)
{
    struct Case {
        const char *encoding;
        unsigned byte, unicode;
    } cases[] = {
        {"ASCII", 0x41, 0x41},       {"ASCII", 0x7F, 0x7F},       {"ASCII", 0x80, 0xFFFD},
        {"ASCII", 0xFF, 0xFFFD},     {"MacRoman", 0xDB, 0x20AC},  {"MacRoman", 0xF0, 0xF8FF},
        {"MacRoman", 0x7F, 0xFFFD},  {"MacCyrillic", 0xA2, 0x490}, {"MacCyrillic", 0xB6, 0x491},
        {"MacCyrillic", 0xFF, 0x20AC}, {"Cp1252", 0x81, 0xFFFD},  {"Cp1251", 0x98, 0xFFFD},
    };
    for (const Case &c : cases) {
        std::string out;
        ASSERT_EQ(0, toUTF8(std::string(1, (char)c.byte), c.encoding, &out));
        EXPECT_EQ(hex(bom(utf8(c.unicode))), hex(out)) << c.encoding << " " << c.byte;
    }
    std::string out;
    ASSERT_EQ(0, fromUTF8(bom("A\xC3\xA9"), "ASCII", &out));
    EXPECT_EQ("A\x1A", out);
}

TEST_F(L10N, DefaultEncodingIsMacRoman)
{
    const std::string expected = bom("Caf\xC3\xA9");
    for (const char *name : {"MacRoman", "", (const char *)nullptr}) {
        std::string out;
        ASSERT_EQ(0, toUTF8("Caf\x8E", name, &out));
        EXPECT_EQ(hex(expected), hex(out));
        ASSERT_EQ(0, fromUTF8(expected, name, &out));
        EXPECT_EQ("Caf\x8E", out);
    }
    EXPECT_NE(0u, L10N_DefaultEncoding());
    EXPECT_EQ(L10N_DefaultEncoding(), L10N_DefaultEncoding());
}

TEST_F(L10N, UnmappableCharactersBecomeTheSubstitute)
{
    std::string out;
    ASSERT_EQ(0, fromUTF8(bom("a" + utf8(0x4E00) + "b"), "Cp1252", &out));
    EXPECT_EQ("a\x1A" "b", out);
    // U+304B U+3099 composes to U+304C first, which MacRoman lacks: one 0x1A.
    ASSERT_EQ(0, fromUTF8(bom(utf8(0x304B) + utf8(0x3099)), "MacRoman", &out));
    EXPECT_EQ("\x1A", out);
    // Four-byte characters are replaced by U+FFFD before the table.
    ASSERT_EQ(0, fromUTF8(bom(utf8(0x1F600) + "x"), "Cp1252", &out));
    EXPECT_EQ("\x1Ax", out);
}

// ---------------------------------------------------------------------------
// Errors

TEST_F(L10N, BadArgumentsAndMalformedUTF8Fail)
{
    char *out = (char *)"untouched";
    char *const sentinel = out;
    EXPECT_EQ(-99, L10N_ToUTF8(nullptr, "MacRoman", &out));
    EXPECT_EQ(-99, L10N_FromUTF8("x", "MacRoman", nullptr));
    struct Case {
        std::string text;
        const char *why;
    } cases[] = {
        {"plain text", "no byte-order mark"},
        {"\xEF\xBB", "too short"},
        {"", "empty"},
        {bom("a\xC3"), "lead byte at the end"},
        {bom("a\xE3\x81" "b"), "continuation missing"},
        {"\xC3" "A", "invalid before the mark check"},
    };
    for (const Case &c : cases) {
        for (const char *encoding : {"MacRoman", "Cp1252", "UTF8", "Unicode"}) {
            out = sentinel;
            EXPECT_EQ(-99, L10N_FromUTF8(c.text.c_str(), encoding, &out)) << c.why << " " << encoding;
            EXPECT_EQ(sentinel, out);
        }
    }
    // The "UTF8" normalisation also checks in the to-UTF-8 direction.
    out = sentinel;
    EXPECT_EQ(-99, L10N_ToUTF8("no mark", "UTF8", &out));
    EXPECT_EQ(-99, L10N_ToUTF8(bom("\xE3\x81").c_str(), "UTF8", &out));
    EXPECT_EQ(sentinel, out);
}

TEST_F(L10N, UnknownEncodingIsCachedAndNeverReadAgain)
{
    useTempData();
    char *out = (char *)"untouched";
    char *const sentinel = out;
    EXPECT_EQ(-16, L10N_ToUTF8("abc", "NoSuchEncoding", &out));
    EXPECT_EQ(sentinel, out);
    // A table file that appears later is not looked at: the name stays unknown.
    writeTable("NoSuchEncoding", "0x41\t0x0042\t#\n");
    EXPECT_EQ(-16, L10N_ToUTF8("abc", "NoSuchEncoding", &out));
    EXPECT_EQ(-16, L10N_FromUTF8(bom("abc").c_str(), "NoSuchEncoding", &out));
    EXPECT_EQ(sentinel, out);
    // Names are case-sensitive.
    EXPECT_EQ(-16, L10N_ToUTF8("abc", "macroman", &out));
}

TEST_F(L10N, EncodingNamesCannotLeaveTheEncodingFolder)
{
    useTempData();
    const std::string table = "0x41\t0x0042\t# A is B\n";
    writeFile(dataRoot + "/l10n/Outside", table);
    writeFile(dataRoot + "/Root", table);
    writeTable("Inside", table);
    char *out = nullptr;
    for (const char *name : {"../Outside", "../../Root", "x/../../Outside", "..", "sub/Inside",
                             "/Inside", "../encoding/Inside", "..MacRoman"}) {
        EXPECT_EQ(-16, L10N_ToUTF8("A", name, &out)) << name;
    }
    std::string s;
    ASSERT_EQ(0, toUTF8("A", "Inside", &s));
    EXPECT_EQ(bom("B"), s);
    // A name too long for the path is no file name either.
    std::string longName(300, 'x');
    writeTable(std::string(239, 'x'), table);  // what a cut-off path would name
    EXPECT_EQ(-16, L10N_ToUTF8("A", longName.c_str(), &out));
}

// ---------------------------------------------------------------------------
// "Unicode" and "UTF8"

TEST_F(L10N, UnicodeRoundTripsThroughUTF8)
{
    const std::string text = bom("A" + utf8(0xE9) + utf8(0x20AC) + utf8(0x1F600) + utf8(0xFFFD));
    int rc;
    std::vector<uint16_t> u = toUnicode(text, &rc);
    ASSERT_EQ(0, rc);
    std::vector<uint16_t> expected = {0xFEFF, 0x41, 0xE9, 0x20AC, 0xD83D, 0xDE00, 0xFFFD};
    EXPECT_EQ(expected, u);
    std::string back;
    ASSERT_EQ(0, unicodeToUTF8(u, &back));
    EXPECT_EQ(hex(text), hex(back));
}

TEST_F(L10N, UnicodeByteOrderAndMissingMark)
{
    std::string out;
    // 0xFFFE first: every unit is byte-swapped.
    ASSERT_EQ(0, unicodeToUTF8({0xFFFE, 0x4100, 0xAC20, 0x3DD8, 0x00DE}, &out));
    EXPECT_EQ(hex(bom("A" + utf8(0x20AC) + utf8(0x1F600))), hex(out));
    // No mark: read as is, the first unit is a character.
    const int level = L10N_GetLogLevel();
    L10N_SetLogLevel(3);
    testing::internal::CaptureStderr();
    ASSERT_EQ(0, unicodeToUTF8({0x41, 0x42}, &out));
    std::string log = testing::internal::GetCapturedStderr();
    L10N_SetLogLevel(level);
    EXPECT_EQ(bom("AB"), out);
    EXPECT_NE(std::string::npos,
              log.find("<L10N> String does not contain Unicode signature -- assuming 0xFEFF.\n"));
    // An unpaired surrogate is written as the three-byte form of its value.
    ASSERT_EQ(0, unicodeToUTF8({0xFEFF, 0xD800, 0x41, 0xDC00}, &out));
    EXPECT_EQ(hex(bom("\xED\xA0\x80" "A\xED\xB0\x80")), hex(out));
    // An empty UTF-16 text after the mark.
    ASSERT_EQ(0, unicodeToUTF8({0xFEFF}, &out));
    EXPECT_EQ(kBOM, out);
}

TEST_F(L10N, FourByteAndLongerSequencesToUnicode)
{
    struct Case {
        std::string utf8Text;
        std::vector<uint16_t> units;
    } cases[] = {
        {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},  // U+10FFFF
        {"\xF4\x90\x80\x80", {0xFFFD}},          // above U+10FFFF
        {"\xF0\x80\x80\x80", {0xFFFD}},          // overlong: below U+10000
        {"\xF8\x88\x80\x80\x80", {0xFFFD}},      // five bytes
        {"\xFC\x84\x80\x80\x80\x80" "A", {0xFFFD, 0x41}},
    };
    for (const Case &c : cases) {
        int rc;
        std::vector<uint16_t> u = toUnicode(bom(c.utf8Text), &rc);
        ASSERT_EQ(0, rc) << hex(c.utf8Text);
        std::vector<uint16_t> expected = {0xFEFF};
        expected.insert(expected.end(), c.units.begin(), c.units.end());
        EXPECT_EQ(expected, u) << hex(c.utf8Text);
    }
}

TEST_F(L10N, KanaCompositionInEveryDirection)
{
    // (base, mark, composition or 0)
    const uint32_t cases[][3] = {
        {0x304B, 0x3099, 0x304C}, {0x306F, 0x309A, 0x3071}, {0x30A6, 0x3099, 0x30F4},
        {0x30EF, 0x3099, 0x30F7}, {0x309D, 0x3099, 0x309E}, {0x30CF, 0x309A, 0x30D1},
        {0x3042, 0x3099, 0},      {0x304B, 0x309A, 0},      {0x4E00, 0x3099, 0},
    };
    for (const auto &c : cases) {
        const std::string in = bom("x" + utf8(c[0]) + utf8(c[1]) + "y");
        const std::string composed =
            c[2] ? bom("x" + utf8(c[2]) + "y") : in;
        std::string out;
        ASSERT_EQ(0, fromUTF8(in, "UTF8", &out));
        EXPECT_EQ(hex(composed), hex(out)) << std::hex << c[0];
        ASSERT_EQ(0, toUTF8(in, "UTF8", &out));
        EXPECT_EQ(hex(composed), hex(out));
        int rc;
        std::vector<uint16_t> u = toUnicode(in, &rc);
        ASSERT_EQ(0, rc);
        std::vector<uint16_t> expected = {0xFEFF, 'x'};
        if (c[2]) {
            expected.push_back((uint16_t)c[2]);
        } else {
            expected.push_back((uint16_t)c[0]);
            expected.push_back((uint16_t)c[1]);
        }
        expected.push_back('y');
        EXPECT_EQ(expected, u);
        ASSERT_EQ(0, unicodeToUTF8({0xFEFF, 'x', (uint16_t)c[0], (uint16_t)c[1], 'y'}, &out));
        EXPECT_EQ(hex(composed), hex(out));
    }
    // A swapped UTF-16 text composes with its mark read swapped too.
    std::string out;
    ASSERT_EQ(0, unicodeToUTF8({0xFFFE, 0x4B30, 0x9930}, &out));
    EXPECT_EQ(hex(bom(utf8(0x304C))), hex(out));
    // "UTF8" keeps everything else byte for byte, four-byte characters included.
    const std::string mixed = bom("a\xC3\xA9" + utf8(0x1F600) + utf8(0x3099));
    ASSERT_EQ(0, fromUTF8(mixed, "UTF8", &out));
    EXPECT_EQ(hex(mixed), hex(out));
}

// ---------------------------------------------------------------------------
// Small helpers

TEST_F(L10N, CountChars)
{
    int n = -1;
    EXPECT_EQ(0, L10N_CountChars(bom("ab").c_str(), &n));
    EXPECT_EQ(3, n);
    EXPECT_EQ(0, L10N_CountChars(bom("a\xC3\xA9" + utf8(0x20AC) + utf8(0x1F600)).c_str(), &n));
    EXPECT_EQ(5, n);
    EXPECT_EQ(0, L10N_CountChars(bom("").c_str(), nullptr));
    std::string be("\xFE\xFF\x00\x41\x00\x42\x00\x00", 8);
    EXPECT_EQ(0, L10N_CountChars(be.data(), &n));
    EXPECT_EQ(3, n);
    std::string le("\xFF\xFE\x41\x00\x00\x01\x00\x00", 8);  // 0x0100 has a zero byte
    EXPECT_EQ(0, L10N_CountChars(le.data(), &n));
    EXPECT_EQ(3, n);
    n = 7;
    EXPECT_EQ(-99, L10N_CountChars(bom("a\xE3\x81").c_str(), &n));
    EXPECT_EQ(7, n);
    EXPECT_EQ(-16, L10N_CountChars("plain", &n));
    EXPECT_EQ(-16, L10N_CountChars("", &n));
    EXPECT_EQ(-99, L10N_CountChars(nullptr, &n));
}

TEST_F(L10N, PrintableAsciiAndFree)
{
    struct Case {
        const char *text;
        int expected;
    } cases[] = {
        {"", 1}, {" ~Az09", 1}, {"tab\there", 0}, {"\x7F", 0}, {"caf\xC3\xA9", 0}, {nullptr, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, L10N_IsPrintableASCII(c.text)) << (c.text ? c.text : "NULL");

    EXPECT_EQ(-99, L10N_Free(nullptr));
    EXPECT_EQ(-99, L10N_FreeArray(nullptr, 3));
    char **texts = (char **)malloc(2 * sizeof(char *));
    ASSERT_EQ(0, L10N_ToUTF8("a", "ASCII", &texts[0]));
    ASSERT_EQ(0, L10N_ToUTF8("b", "ASCII", &texts[1]));
    EXPECT_EQ(0, L10N_FreeArray(texts, 2));
}

// ---------------------------------------------------------------------------
// Table files

TEST_F(L10N, BinaryFileWithOnlyTheEndBlockFallsBackToTheBuiltinTable)
{
    useTempData();
    writeTable("MacRoman", binaryFile(endBlock()));
    writeTable("Empty", "");
    writeTable("Cp1251", "");
    writeTable("Cp1250", "# only comments\n#\n");
    std::string out;
    ASSERT_EQ(0, toUTF8("Caf\x8E", "MacRoman", &out));
    EXPECT_EQ(bom("Caf\xC3\xA9"), out);
    ASSERT_EQ(0, toUTF8("\xC0", "Cp1251", &out));
    EXPECT_EQ(bom(utf8(0x410)), out);
    ASSERT_EQ(0, toUTF8("\x8A", "Cp1250", &out));
    EXPECT_EQ(bom(utf8(0x160)), out);
    char *p = nullptr;
    EXPECT_EQ(-16, L10N_ToUTF8("x", "Empty", &p));
}

TEST_F(L10N, TableFileReplacesTheBuiltinTable)
{
    useTempData();
    writeTable("Cp1252", binaryFile(mappingBlock(1, {{0x41, 0x0391}}) + endBlock()));
    std::string out;
    ASSERT_EQ(0, toUTF8("AB", "Cp1252", &out));
    EXPECT_EQ(bom(utf8(0x391) + utf8(0xFFFD)), out);
    ASSERT_EQ(0, fromUTF8(bom(utf8(0x391) + "B"), "Cp1252", &out));
    EXPECT_EQ("A\x1A", out);
}

TEST_F(L10N, TextTableFileLines)
{
    useTempData();
    const std::string lines =
        "# comment line 0x61\t0x0062\n"
        "0x41\t0x0391\t# ALPHA\n"          // tab separated, comment
        "0X42 \t U+0392 \n"                // upper-case prefix, U+, spaces
        "0x43\t0x03a3\t\n"                 // lower-case hex digits
        "0x44\t0x0394\n"                   // line break right after field 2: ignored
        " 0x45\t0x0395\t\n"                // leading space: ignored
        "0x046\t0x0396\t\n"                // three digits: ignored
        "0x47\t0x03977\t\n"                // five digits: ignored
        "0x48\t0X0397#x\n"                 // field 2 not followed by blank: ignored
        "x0x49\t0x0398\t\n"                // no prefix: ignored
        "4A\t0x0399\t\n"                   // no prefix: ignored
        "0x4B\t\t  0x039A\t\n"             // several blanks
        "0x4C,0x039B\t\n"                  // wrong separator: ignored
        "0x4D\tU-039C\t\n"                 // wrong prefix: ignored
        "0x4E\t0x039D";                    // last line without a line break
    writeTable("Greekish", lines);
    std::string out;
    ASSERT_EQ(0, toUTF8("ABCDEFGHIJKLMN", "Greekish", &out));
    const uint32_t expected[] = {0x391, 0x392, 0x3A3, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD,
                                 0xFFFD, 0xFFFD, 0xFFFD, 0x39A, 0xFFFD, 0xFFFD, 0x39D};
    std::string want;
    for (uint32_t v : expected)
        want += utf8(v);
    EXPECT_EQ(hex(bom(want)), hex(out));
    ASSERT_EQ(0, fromUTF8(bom(utf8(0x3A3) + utf8(0x394) + "a"), "Greekish", &out));
    EXPECT_EQ("C\x1A\x1A", out);
}

TEST_F(L10N, TextTableFileLongLinesAreReadInPieces)
{
    useTempData();
    // A 255-byte piece ends in the middle of the first line; the rest of that
    // line is parsed as a line of its own.
    std::string first = "0x41\t0x0391\t#" + std::string(255 - 13, 'c');
    ASSERT_EQ(255u, first.size());
    writeTable("Pieces", first + "0x42\t0x0392\t# rest\n0x43\t0x0393\t#\n");
    std::string out;
    ASSERT_EQ(0, toUTF8("ABC", "Pieces", &out));
    EXPECT_EQ(hex(bom(utf8(0x391) + utf8(0x392) + utf8(0x393))), hex(out));
}

TEST_F(L10N, DoubleByteBinaryTable)
{
    useTempData();
    // Lead bytes 0x81 and 0x82; other bytes single.
    const std::string file = binaryFile(
        block(3, 3, 1, std::string("\x01\x02\x03", 3)) +  // not a mapping block: skipped
        mappingBlock(1, {{0x41, 0x41}, {0x5C, 0xA5}}) +
        block(1, 2, 0, "") +                            // empty mapping block
        mappingBlock(2, {{0x8140, 0x3000}, {0x8141, 0x3001}, {0x8240, 0x4E00},
                         {0x8241, 0x3001}}) +           // U+3001 twice: later wins
        endBlock() +
        mappingBlock(1, {{0x42, 0x42}}));               // after the end: not read
    writeTable("DBCS", file);
    std::string out;
    ASSERT_EQ(0, toUTF8("A\x81\x40\x82\x40\\\x81\x41\x81\x7F" "B", "DBCS", &out));
    EXPECT_EQ(hex(bom("A" + utf8(0x3000) + utf8(0x4E00) + utf8(0xA5) + utf8(0x3001) +
                      utf8(0xFFFD) + utf8(0xFFFD))),
              hex(out));
    ASSERT_EQ(0, fromUTF8(bom("A" + utf8(0x3000) + utf8(0x4E00) + utf8(0x3001) + utf8(0xA5) +
                              "B" + utf8(0x20AC)),
                          "DBCS", &out));
    EXPECT_EQ(hex("A\x81\x40\x82\x40\x82\x41\\\x1A\x1A"), hex(out));
    // A lead byte just before the terminator does not reach past it.
    ASSERT_EQ(0, toUTF8("A\x81", "DBCS", &out));
    EXPECT_EQ(hex(bom("A" + utf8(0xFFFD))), hex(out));
}

TEST_F(L10N, DoubleByteOnlyTableWritesTwoByteSubstitutes)
{
    useTempData();
    writeTable("Wide", binaryFile(mappingBlock(2, {{0x8140, 0x3000}}) + endBlock()));
    std::string out;
    ASSERT_EQ(0, fromUTF8(bom(utf8(0x3000) + "A"), "Wide", &out));
    EXPECT_EQ(hex("\x81\x40\x1A\x1A"), hex(out));
    ASSERT_EQ(0, toUTF8("\x81\x40" "A", "Wide", &out));
    EXPECT_EQ(hex(bom(utf8(0x3000) + utf8(0xFFFD))), hex(out));
}

TEST_F(L10N, DamagedBinaryFilesStayWithinTheirData)
{
    useTempData();
    const std::string good = mappingBlock(1, {{0x41, 0x391}});
    const std::string wide = mappingBlock(2, {{0x8140, 0x3000}, {0x8141, 0x3001}});
    struct Case {
        const char *name;
        std::string file;
        const char *expected;  // "A" converted, or nullptr for no table
    } cases[] = {
        // A count far beyond its payload: only the entries present are read.
        {"Overcount", binaryFile(block(1, 2, 0x7fffffff, std::string("\x41\x03\x91", 3)) +
                                 endBlock()),
         "\xCE\x91"},
        // A file that ends inside a block has lost part of its table: none.
        {"PayloadPastTheEnd",
         binaryFile(good + block(2, 2, 1000, std::string("\x81\x40\x30", 3), 4000)), nullptr},
        {"CutInsideAnEntry", binaryFile(good + wide.substr(0, wide.size() - 1)), nullptr},
        {"CutAfterAHeader", binaryFile(good + wide.substr(0, 12)), nullptr},
        {"CutInsideAHeader", binaryFile(good + std::string("\x1A\xBE\x02\x02\x00", 5)), nullptr},
        {"CutAfterTheMark", binaryFile(good + "\x1A\xBE"), nullptr},
        {"CutAfterTheFirstMarkByte", binaryFile(good + "\x1A"), nullptr},
        {"CutInsideTheEndBlock", binaryFile(good + endBlock().substr(0, 7)), nullptr},
        {"CutInsideTheFirstBlock", binaryFile(good.substr(0, good.size() - 2)), nullptr},
        // A file that ends between two blocks, and a block without the mark,
        // end the reading with what was read.
        {"EndsBetweenBlocks", binaryFile(good), "\xCE\x91"},
        {"NoMark", binaryFile(good + "\x1B\xBE" + mappingBlock(1, {{0x41, 0x392}})), "\xCE\x91"},
        {"SecondMarkByteWrong", binaryFile(good + std::string("\x1A\x00", 2)), "\xCE\x91"},
        // A negative count contributes nothing.
        {"Negative", binaryFile(block(1, 2, -1, std::string("\x41\x03\x91", 3)) + endBlock()),
         nullptr},
        // Only the signature.
        {"SignatureOnly", kBinarySignature, nullptr},
    };
    for (const Case &c : cases) {
        writeTable(c.name, c.file);
        std::string out;
        int rc = toUTF8("A", c.name, &out);
        if (c.expected) {
            ASSERT_EQ(0, rc) << c.name;
            EXPECT_EQ(bom(c.expected), out) << c.name;
        } else {
            EXPECT_EQ(-16, rc) << c.name;
        }
    }
}

TEST_F(L10N, TextTableFileCutLastLineIsIgnored)
{
    useTempData();
    // Every cut of the last line before the end of its Unicode value leaves
    // a malformed line; from there on the line is whole.
    const std::string head = "0x41\t0x0391\t# ALPHA\n";
    const std::string last = "0x42\t0x0392\t# BETA\n";
    const size_t whole = std::string("0x42\t0x0392").size();
    for (size_t cut = 0; cut <= last.size(); cut++) {
        L10N_FreeTables();
        writeTable("Cut", head + last.substr(0, cut));
        std::string out;
        ASSERT_EQ(0, toUTF8("AB", "Cut", &out)) << cut;
        const uint32_t beta = cut >= whole ? 0x392 : 0xFFFD;
        EXPECT_EQ(hex(bom(utf8(0x391) + utf8(beta))), hex(out)) << last.substr(0, cut);
    }
}

// The shipped SJIS table and its Unicode text of a sample.
struct SjisSample {
    std::string file;
    std::string sjis = "A\x82\xA0\x93\xFA\x96\x7B\x8E\x9A\x83\x41";
    std::string unicode = bom("A" + utf8(0x3042) + utf8(0x65E5) + utf8(0x672C) + utf8(0x5B57) +
                              utf8(0x30A2));
    SjisSample()
    {
        std::ifstream f(std::string(QUILLAR_SOURCE_ROOT) + "/engine/data/l10n/encoding/SJIS",
                        std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
};

// A binary table file that ends inside a block yields no table: the name's
// built-in table serves as for a missing file, and a name without one is an
// unknown encoding. Never a table with holes.
TEST_F(L10N, CutBinaryTableFilesYieldNoTable)
{
    const SjisSample sample;
    // The shipped file: a one-byte block at 36, a two-byte block at 621, the
    // end block at 28149 (12 bytes).
    ASSERT_EQ(sample.file.size(), 28161u);
    useTempData();
    writeTable("SJIS", sample.file);
    std::string out;
    ASSERT_EQ(0, toUTF8(sample.sjis, "SJIS", &out));
    ASSERT_EQ(hex(sample.unicode), hex(out)) << "the whole file converts the sample";

    const size_t cuts[] = {
        36 + 5,      // inside the first block's header
        36 + 12 + 9, // inside the one-byte entries
        621 + 2,     // inside the two-byte block's header
        621 + 12 + 1000,
        28149 - 1,   // the last entry's last byte missing
        28149 + 6,   // inside the end block
    };
    for (size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        L10N_FreeTables();
        const std::string file = sample.file.substr(0, cut);
        // No built-in SJIS table: unknown, and it stays so.
        writeTable("SJIS", file);
        char *p = nullptr;
        EXPECT_EQ(-16, L10N_ToUTF8(sample.sjis.c_str(), "SJIS", &p));
        EXPECT_EQ(-16, L10N_FromUTF8(sample.unicode.c_str(), "SJIS", &p));
        EXPECT_EQ(nullptr, p);
        // The same cut file under names that have a built-in table.
        writeTable("MacRoman", file);
        writeTable("Cp1252", file);
        ASSERT_EQ(0, toUTF8("Caf\x8E \xDB", "MacRoman", &out));
        EXPECT_EQ(hex(bom("Caf" + utf8(0xE9) + " " + utf8(0x20AC))), hex(out));
        ASSERT_EQ(0, toUTF8("Caf\xE9 \x80", "Cp1252", &out));
        EXPECT_EQ(hex(bom("Caf" + utf8(0xE9) + " " + utf8(0x20AC))), hex(out));
        ASSERT_EQ(0, fromUTF8(bom("Caf" + utf8(0xE9) + " " + utf8(0x20AC)), "Cp1252", &out));
        EXPECT_EQ(hex("Caf\xE9 \x80"), hex(out));
    }
}

// A named pipe where a table file belongs is never opened (the open would
// wait for a writer): it counts as a missing file.
TEST_F(L10N, NamedPipeTableFileIsAMissingFile)
{
    useTempData();
    const std::string builtin = dataRoot + "/l10n/encoding/Cp1251";
    const std::string unknown = dataRoot + "/l10n/encoding/PipeOnly";
    ASSERT_EQ(0, mkfifo(builtin.c_str(), 0644));
    ASSERT_EQ(0, mkfifo(unknown.c_str(), 0644));
    int rcBuiltin = 1, rcUnknown = 1;
    std::string out;
    ASSERT_TRUE(quillarFinishesDespiteFifos(
        [&] {
            rcBuiltin = toUTF8("\xC0", "Cp1251", &out);
            char *p = nullptr;
            rcUnknown = L10N_ToUTF8("x", "PipeOnly", &p);
        },
        {builtin, unknown}))
        << "a conversion waited on a named pipe";
    ASSERT_EQ(0, rcBuiltin);
    EXPECT_EQ(bom(utf8(0x410)), out);
    EXPECT_EQ(-16, rcUnknown);
}

// ---------------------------------------------------------------------------
// SJIS

struct SjisEntry {
    unsigned code, unicode;
};

std::vector<SjisEntry> readSjisExpected()
{
    std::vector<SjisEntry> entries;
    std::ifstream f(std::string(QUILLAR_TEST_DATA) + "/encodings/sjis_expected.txt");
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream in(line);
        unsigned code, unicode;
        in >> std::hex >> code >> unicode;
        entries.push_back({code, unicode});
    }
    return entries;
}

// The SJIS pre-mapping the conversion to SJIS applies first.
uint32_t sjisPreMap(uint32_t v)
{
    static const uint16_t pairs[][2] = {
        {0x007E, 0x301C}, {0x2225, 0x2016}, {0xFF0D, 0x2212}, {0xFF3C, 0x005C},
        {0xFF5E, 0x301C}, {0xFFE0, 0x00A2}, {0xFFE1, 0x00A3}, {0xFFE2, 0x00AC},
        {0x00A6, 0x007C}, {0x2013, 0x2010}, {0x2014, 0x2015},
    };
    for (auto &p : pairs)
        if (p[0] == v)
            return p[1];
    return v;
}

struct SjisResults {
    std::vector<std::string> decoded, encoded;
};

SjisResults convertAllSjis(const std::vector<SjisEntry> &entries)
{
    SjisResults r;
    for (const SjisEntry &e : entries) {
        std::string code{(char)(e.code >> 8), (char)e.code}, out;
        EXPECT_EQ(0, toUTF8(code, "SJIS", &out));
        r.decoded.push_back(out);
        EXPECT_EQ(0, fromUTF8(bom(utf8(e.unicode)), "SJIS", &out));
        r.encoded.push_back(out);
    }
    return r;
}

TEST_F(L10N, SjisTextAndBinaryTablesAgreeWithAnIndependentCodec)
{
    const std::vector<SjisEntry> entries = readSjisExpected();
    ASSERT_GT(entries.size(), 6000u);

    useData(std::string(QUILLAR_SOURCE_ROOT) + "/engine/data");
    const SjisResults binary = convertAllSjis(entries);
    useData(std::string(QUILLAR_TEST_DATA) + "/encodings/sjis-text");
    const SjisResults text = convertAllSjis(entries);

    for (size_t i = 0; i < entries.size(); i++) {
        const SjisEntry &e = entries[i];
        const std::string code{(char)(e.code >> 8), (char)e.code};
        EXPECT_EQ(hex(binary.decoded[i]), hex(text.decoded[i])) << std::hex << e.code;
        EXPECT_EQ(hex(binary.encoded[i]), hex(text.encoded[i])) << std::hex << e.code;
        EXPECT_EQ(hex(bom(utf8(sjisPreMap(e.unicode)))), hex(binary.decoded[i]))
            << std::hex << e.code;
        EXPECT_EQ(hex(code), hex(binary.encoded[i])) << std::hex << e.code;
    }
}

TEST_F(L10N, SjisPreMappingAndKanaComposition)
{
    useData(std::string(QUILLAR_SOURCE_ROOT) + "/engine/data");
    struct Case {
        std::string in;
        const char *out;
    } cases[] = {
        {"~", "\x81\x60"},                                 // tilde -> wave dash
        {utf8(0xFF5E), "\x81\x60"},
        {utf8(0x2225), "\x81\x61"},
        {utf8(0xFF0D), "\x81\x7C"},
        {utf8(0xFF3C) + "\\", "\x81\x5F\x81\x5F"},
        {utf8(0xFFE0) + utf8(0xFFE1) + utf8(0xFFE2), "\x81\x91\x81\x92\x81\xCA"},
        {utf8(0xA6), "|"},
        {utf8(0x2013) + utf8(0x2014), "\x81\x5D\x81\x5C"},
        {"A" + utf8(0x304B) + utf8(0x3099), "A\x82\xAA"},  // ka + voiced mark -> ga
        {utf8(0x30CF) + utf8(0x309A), "\x83\x70"},         // ha + semi-voiced -> pa
        {utf8(0xA5) + utf8(0x203E), "\x5C\x7E"},
        {utf8(0xFF71), "\xB1"},                            // half-width katakana
    };
    for (const Case &c : cases) {
        std::string out;
        ASSERT_EQ(0, fromUTF8(bom(c.in), "SJIS", &out));
        EXPECT_EQ(hex(c.out), hex(out)) << hex(c.in);
    }
    // The pre-mapping belongs to "SJIS" only.
    useTempData();
    std::string file;
    {
        std::ifstream f(std::string(QUILLAR_SOURCE_ROOT) + "/engine/data/l10n/encoding/SJIS",
                        std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    writeTable("ShiftJIS", file);
    std::string out;
    ASSERT_EQ(0, fromUTF8(bom("~" + utf8(0xFF3C)), "ShiftJIS", &out));
    EXPECT_EQ(hex("\x1A\x1A"), hex(out));
}

// ---------------------------------------------------------------------------
// Threads and shutdown

TEST_F(L10N, ConcurrentConversionsMatchOneThread)
{
    useData(std::string(QUILLAR_SOURCE_ROOT) + "/engine/data");
    std::string allBytes;
    for (int b = 1; b < 256; b++)
        allBytes += (char)b;
    const char *encodings[] = {"MacRoman", "Cp1250", "Cp1251", "Cp1252", "MacCyrillic",
                               "MacCentralEurope", "ASCII", "SJIS", "Unicode", "UTF8"};
    const std::string utf8Text =
        bom("Gr\xC3\xBC\xC3\x9F" + utf8(0x304B) + utf8(0x3099) + utf8(0x20AC) + utf8(0x1F600));

    auto work = [&](std::vector<std::string> *results) {
        for (const char *e : encodings) {
            std::string out;
            int rc = fromUTF8(utf8Text, e, &out);
            results->push_back(std::to_string(rc) + hex(out));
            if (strcmp(e, "Unicode") != 0) {
                rc = toUTF8(strcmp(e, "UTF8") ? allBytes : utf8Text, e, &out);
                results->push_back(std::to_string(rc) + hex(out));
            }
        }
    };

    // Every thread loads the tables afresh at the same time.
    const int kThreads = 8;
    std::vector<std::vector<std::string>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; round++)
                work(&results[t]);
        });
    for (std::thread &t : threads)
        t.join();

    L10N_FreeTables();
    std::vector<std::string> single;
    for (int round = 0; round < 5; round++)
        work(&single);
    for (int t = 0; t < kThreads; t++)
        EXPECT_EQ(single, results[t]) << "thread " << t;
}

TEST_F(L10N, ShutdownReleasesTablesAndTheEngineCanBeUsedAgain)
{
    useTempData();
    writeTable("Mine", "0x41\t0x0391\t#\n");
    std::string out;
    ASSERT_EQ(0, toUTF8("A", "Mine", &out));
    EXPECT_EQ(-16, toUTF8("A", "Gone", &out));
    Quillar_ShutdownEngine();
    // Tables are loaded afresh: a changed file and a new file are now seen.
    writeTable("Mine", "0x41\t0x0392\t#\n");
    writeTable("Gone", "0x41\t0x0393\t#\n");
    ASSERT_EQ(0, toUTF8("A", "Mine", &out));
    EXPECT_EQ(bom(utf8(0x392)), out);
    ASSERT_EQ(0, toUTF8("A", "Gone", &out));
    EXPECT_EQ(bom(utf8(0x393)), out);
    ASSERT_EQ(0, toUTF8("\x8E", nullptr, &out));
    EXPECT_EQ(bom("\xC3\xA9"), out);
}

TEST_F(L10N, LogChannel)
{
    EXPECT_EQ(2, L10N_GetLogLevel());
    testing::internal::CaptureStderr();
    std::string out;
    EXPECT_EQ(-99, fromUTF8("no mark", "Cp1252", &out));
    EXPECT_EQ(-99, fromUTF8(bom("\xC3"), "Cp1252", &out));
    int n;
    EXPECT_EQ(-99, L10N_CountChars(bom("\xC3").c_str(), &n));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ("<L10N> Not a UTF-8 string!\n<L10N> Invalid UTF-8 string!\n"
              "<L10N> Premature end of UTF-8 string\n",
              log);
    L10N_SetLogLevel(0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(-99, fromUTF8("no mark", "Cp1252", &out));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    L10N_SetLogLevel(2);
}

}  // namespace
