/*
 * Checks the null-tolerant C string helpers declared in strings.h: comparison, duplication,
 * copying, appending and bounded search. Most tests walk a table of inputs or a list of direct
 * calls, and they pin exact return values for null arguments as well as for ordinary text. Where a
 * helper must stop at a terminator or a bound, the text is placed in a heap block of exactly its
 * own size, or a guard byte follows the buffer, so that one byte too many shows up. The tests
 * share no state.
 */
#include "engine/brain/strings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// A heap copy of exactly the text's bytes (terminator included), so that
// AddressSanitizer sees any read past the terminator.
struct HeapText {
    // The range ends one past the terminator, so "abc" gives a vector of 4 bytes. The text must
    // not be null, because strlen reads it.
    explicit HeapText(const char *text) : bytes(text, text + strlen(text) + 1) {}
    char *get() { return bytes.data(); }
    std::vector<char> bytes;
};

TEST(StrCompare, NullRulesAndUnsignedBytes)
{
    // The results are compared for equality, so the function must return exactly -1, 0 or 1 and
    // not just a value of the right sign. A null sorts before the empty string, and byte 0xE9
    // counts as 233, above 'A' at 65.
    struct Case {
        const char *a;
        const char *b;
        int expected;
    } cases[] = {
        {nullptr, nullptr, 0}, {nullptr, "", -1}, {"", nullptr, 1},
        {"abc", "abc", 0},     {"abc", "abd", -1}, {"abd", "abc", 1},
        {"ab", "abc", -1},     {"abc", "ab", 1},   {"\xE9", "A", 1},
        {"A", "\xE9", -1},     {"", "", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(str_Compare(c.a, c.b), c.expected)
            << (c.a ? c.a : "NULL") << " vs " << (c.b ? c.b : "NULL");
}

TEST(StrCompareN, SignedBytesBoundAndNullRules)
{
    // With n = 0 the result is 0 even when one side is null; the null order applies from n = 1 on.
    // Here 0xE9 counts as -23, so it sorts below 'A', the reverse of str_Compare.
    struct Case {
        const char *a;
        const char *b;
        size_t n;
        int expected;
    } cases[] = {
        {nullptr, nullptr, 0, 0}, {nullptr, "a", 0, 0},  {"a", nullptr, 0, 0},
        {nullptr, "a", 1, -1},    {"a", nullptr, 1, 1},  {nullptr, nullptr, 3, 0},
        {"\xE9x", "Ax", 5, -1},   {"Ax", "\xE9x", 5, 1}, {"abcX", "abcY", 3, 0},
        {"abcX", "abcY", 4, -1},  {"abc", "abd", 3, -1}, {"ab", "abc", 10, -1},
        {"same", "same", 100, 0},
    };
    for (const Case &c : cases) {
        // Heap copies: comparing past the terminator would be caught.
        HeapText a(c.a ? c.a : ""), b(c.b ? c.b : "");
        // The copies are built from "" when the case holds a null, because HeapText cannot take
        // one; the null itself is still what the function receives.
        EXPECT_EQ(str_CompareN(c.a ? a.get() : nullptr, c.b ? b.get() : nullptr, c.n), c.expected)
            << (c.a ? c.a : "NULL") << " vs " << (c.b ? c.b : "NULL") << " n=" << c.n;
    }
    // Where the signed and unsigned orders differ.
    EXPECT_EQ(str_Compare("\xE9", "A"), 1);
    EXPECT_EQ(str_CompareN("\xE9", "A", 1), -1);
}

TEST(StrCompareNoCase, AsciiCaseFoldingAndNullRules)
{
    EXPECT_EQ(str_CompareNoCase("HeLLo", "hello"), 0);
    EXPECT_EQ(str_CompareNoCase("RELATIVE", "relative"), 0);
    // For two real texts only the sign is fixed, whereas the null cases below demand exactly -1
    // and 1.
    EXPECT_LT(str_CompareNoCase("a", "B"), 0);
    EXPECT_GT(str_CompareNoCase("b", "A"), 0);
    EXPECT_LT(str_CompareNoCase("abc", "ABCD"), 0);
    EXPECT_NE(str_CompareNoCase("\xC9", "\xE9"), 0);  // only ASCII letters fold
    EXPECT_EQ(str_CompareNoCase(nullptr, nullptr), 0);
    EXPECT_EQ(str_CompareNoCase(nullptr, "a"), -1);
    EXPECT_EQ(str_CompareNoCase("a", nullptr), 1);
}

TEST(StrDuplicate, CopiesAndGivesEmptyTextForNull)
{
    // A null source still yields an allocated, empty string, so the caller has one to free in
    // either case.
    char *empty = str_Duplicate(nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    free(empty);

    const char *source = "profile";
    char *copy = str_Duplicate(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    EXPECT_STREQ(copy, source);
    free(copy);
}

TEST(StrCopyAppend, CopyRulesAndNullTolerance)
{
    char buffer[16] = "old";
    // A null on either side makes the call do nothing, so the old text must survive both lines.
    str_Copy(buffer, nullptr);
    str_Copy(nullptr, "x");
    EXPECT_STREQ(buffer, "old");
    str_Copy(buffer, "new");
    EXPECT_STREQ(buffer, "new");

    EXPECT_EQ(str_CopyN(buffer, "zzz", 0), buffer);
    EXPECT_STREQ(buffer, "new");
    EXPECT_EQ(str_CopyN(nullptr, "zzz", 3), nullptr);
    // The fill makes padding visible: copying "ab" with a count of 5 writes two letters and three
    // zeros, and byte 5 must still be 'x'.
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(str_CopyN(buffer, "ab", 5), buffer);
    EXPECT_EQ(memcmp(buffer, "ab\0\0\0x", 6), 0);  // padded like strncpy

    strcpy(buffer, "ab");
    EXPECT_EQ(str_Append(buffer, "cd"), buffer);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(str_Append(buffer, nullptr), buffer);
    EXPECT_EQ(str_Append(nullptr, "x"), nullptr);
    EXPECT_STREQ(buffer, "abcd");
}

TEST(StrAppendN, NeverExceedsSizeAndReportsLength)
{
    // size is the whole buffer, terminator included, and result is the length of the text
    // afterwards. For "abc" + "defg" in 6 bytes there is room for two more letters, giving "abcde"
    // and 5.
    struct Case {
        const char *destination;
        const char *source;
        size_t size;
        const char *expected;
        size_t result;
    } cases[] = {
        {"abc", "defg", 6, "abcde", 5},   // cut to fit
        {"abc", "de", 6, "abcde", 5},     // fits exactly
        {"abc", "d", 6, "abcd", 4},
        {"abc", "", 6, "abc", 3},
        {"abc", "xyz", 4, "abc", 3},      // full already
        {"", "hello", 3, "he", 2},
    };
    for (const Case &c : cases) {
        // One byte more than the size passed on is allocated; it holds '#' and must still do so
        // after the call.
        std::vector<char> buffer(c.size + 1, '#');
        strcpy(buffer.data(), c.destination);
        EXPECT_EQ(str_AppendN(buffer.data(), c.source, c.size), c.result) << c.destination << "+" << c.source;
        EXPECT_STREQ(buffer.data(), c.expected);
        EXPECT_EQ(buffer[c.size], '#') << "wrote past size";
    }

    // No terminator within size: unchanged, every byte scanned.
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(str_AppendN(unterminated, "x", sizeof unterminated), sizeof unterminated);
    // The array has no terminator, so its bytes are compared with memcmp instead of as a string.
    EXPECT_EQ(memcmp(unterminated, "abcd", 4), 0);

    char buffer[8] = "ab";
    EXPECT_EQ(str_AppendN(buffer, "x", 0), 0u);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(str_AppendN(nullptr, "x", 8), 0u);
    EXPECT_EQ(str_AppendN(buffer, nullptr, 8), 0u);
    EXPECT_STREQ(buffer, "ab");
}

TEST(StrFindCharN, BoundedByNAndTerminator)
{
    HeapText text("hello");
    char *t = text.get();
    // Both 'l's lie within the bound, and the first one must be returned.
    EXPECT_EQ(str_FindCharN(t, 'l', 5), t + 2);
    EXPECT_EQ(str_FindCharN(t, 'o', 4), nullptr);
    EXPECT_EQ(str_FindCharN(t, 'o', 5), t + 4);
    EXPECT_EQ(str_FindCharN(t, 0, 6), t + 5);  // the terminator itself
    EXPECT_EQ(str_FindCharN(t, 0, 5), nullptr);
    EXPECT_EQ(str_FindCharN(t, 'z', 1000), nullptr);  // stops at the terminator
    EXPECT_EQ(str_FindCharN(t, 'h', 0), nullptr);
    EXPECT_EQ(str_FindCharN(nullptr, 'h', 5), nullptr);
    HeapText high("a\xE9z");
    // The character is passed as the int 0xE9, while the stored char is negative where char is
    // signed, so the match has to be made on byte values.
    EXPECT_EQ(str_FindCharN(high.get(), 0xE9, 3), high.get() + 1);
}

TEST(StrFind, PatternsNullAndEmpty)
{
    HeapText text("hello world");
    char *t = text.get();
    EXPECT_EQ(str_Find(t, "wor"), t + 6);
    EXPECT_EQ(str_Find(t, "hello world"), t);
    EXPECT_EQ(str_Find(t, "world!"), nullptr);  // runs into the terminator
    EXPECT_EQ(str_Find(t, "xyz"), nullptr);
    EXPECT_EQ(str_Find(t, ""), t + 11);  // empty pattern: the terminator
    EXPECT_EQ(str_Find(nullptr, "a"), nullptr);
    EXPECT_EQ(str_Find(t, nullptr), nullptr);
    HeapText repeats("aaaab");
    // The attempt at offset 0 fails on its fourth letter. The search must then resume at offset 1,
    // inside the part already matched, or it would miss the pattern.
    EXPECT_EQ(str_Find(repeats.get(), "aaab"), repeats.get() + 1);
}

TEST(StrFindN, BoundsCandidateStartsOnly)
{
    HeapText text("abcabcdef");
    char *t = text.get();
    // n counts the positions where a match may start: 3 allows offsets 0 to 2, and "bc" at offset
    // 1 ends within them.
    EXPECT_EQ(str_FindN(t, 3, "bc"), t + 1);
    EXPECT_EQ(str_FindN(t, 1, "bc"), nullptr);
    EXPECT_EQ(str_FindN(t, 4, "cdef"), nullptr);   // starts at 5
    EXPECT_EQ(str_FindN(t, 6, "cdef"), t + 5);     // match runs past n
    // A length of -1 acts as no limit, so the match at offset 6 is found and the terminator ends
    // the search.
    EXPECT_EQ(str_FindN(t, -1, "def"), t + 6);
    EXPECT_EQ(str_FindN(t, 1000, "zz"), nullptr);
    EXPECT_EQ(str_FindN(t, 0, "a"), nullptr);
}

}  // namespace
