/*
 * Checks the output sink, which collects bytes either in memory or in a file, together with the
 * name lookups and the engine shutdown. A null path selects memory, and the collected bytes come
 * back as a copy that the caller frees; with a path the bytes go to a stream, and size and copy
 * report nothing. The PostScript escape cases are one table run against both kinds of sink, so
 * both must produce the same bytes. The shutdown test ties the file cache, locks, name table and
 * encoding release together through process-wide state, so it resets its counters and unregisters
 * its callback.
 */
#include "engine/brain/outsink.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/brain/filecache.h"
#include "engine/brain/locks.h"
#include "engine/brain/nametable.h"

namespace {

// mkdtemp overwrites the six X characters in place, so the pattern is copied to a writable buffer
// with its own terminator. Failure gives an empty string, which the fixture's SetUp turns into a
// failed test.
std::string tempDir()
{
    std::string pattern = ::testing::TempDir() + "outsink_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (mkdtemp(buffer.data()) == nullptr)
        return {};
    return buffer.data();
}

std::string readText(const std::string &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The bytes a memory sink holds, as a string.
std::string contents(OutSink *sink)
{
    // The size is asked for separately because the copy carries no length and may contain zero
    // bytes.
    int size = OutSinkGetSize(sink);
    unsigned char *copy = OutSinkCopyData(sink);
    // An empty sink yields a null copy, which becomes the empty string here.
    if (copy == nullptr)
        return {};
    std::string text(reinterpret_cast<char *>(copy), static_cast<size_t>(size));
    free(copy);
    return text;
}

class OutSinkFileTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = tempDir(); ASSERT_FALSE(dir_.empty()); }
    void TearDown() override
    {
        // Taking an error code keeps remove_all from reporting a failed cleanup by an exception.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string dir_;
};

// Exactly one of stream and memory is set, and that tells the two kinds of sink apart. Destroy
// takes the address of the pointer and clears it, so a second call on the same variable finds null
// and does nothing.
TEST(OutSinkMemory, EmptySinkHoldsNothing)
{
    OutSink *sink = OutSinkCreate(nullptr, 0);
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(sink->stream, nullptr);
    EXPECT_NE(sink->memory, nullptr);
    EXPECT_EQ(OutSinkGetSize(sink), 0);
    EXPECT_EQ(OutSinkCopyData(sink), nullptr);
    OutSinkDestroy(&sink);
    EXPECT_EQ(sink, nullptr);
    OutSinkDestroy(&sink);  // NULL sink: nothing
    OutSinkDestroy(nullptr);
}

TEST(OutSinkMemory, WritesCollectInOrderAndGrow)
{
    OutSink *sink = OutSinkCreate(nullptr, 0);
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(OutSinkWrite(sink, "abc", 3), 3);
    EXPECT_EQ(OutSinkPutChar(sink, 0), 1);  // bytes, not texts
    EXPECT_EQ(OutSinkPrintf(sink, "[%d|%s]", 7, "x"), 5);
    std::string big(3000, 'q');
    EXPECT_EQ(OutSinkWrite(sink, big.data(), 3000), 3000);
    EXPECT_EQ(OutSinkWrite(sink, nullptr, 0), 0);
    // A negative length counts as nothing to write, even with a valid pointer.
    EXPECT_EQ(OutSinkWrite(sink, "z", -1), 0);
    EXPECT_EQ(OutSinkGetSize(sink), 3 + 1 + 5 + 3000);
    // The explicit length 9 (3 + 1 + 5) is needed because the literal contains a zero byte, at
    // which the plain constructor would stop.
    EXPECT_EQ(contents(sink), std::string("abc\0[7|x]", 9) + big);
    OutSinkDestroy(&sink);
}

TEST(OutSinkMemory, NullSinkAndArguments)
{
    EXPECT_EQ(OutSinkWrite(nullptr, "a", 1), 0);
    EXPECT_EQ(OutSinkPutChar(nullptr, 'a'), 0);
    EXPECT_EQ(OutSinkPrintf(nullptr, "%d", 1), 0);
    EXPECT_EQ(OutSinkWritePSString(nullptr, "a", 1, 1, 1), 0);
    EXPECT_EQ(OutSinkWriteHex(nullptr, "abcd", 4, 1, 1), 0);
    EXPECT_EQ(OutSinkGetSize(nullptr), 0);
    EXPECT_EQ(OutSinkCopyData(nullptr), nullptr);

    OutSink *sink = OutSinkCreate(nullptr, 0);
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(OutSinkWrite(sink, nullptr, 4), 0);
    EXPECT_EQ(OutSinkWritePSString(sink, "a", -1, 1, 1), 0);
    EXPECT_EQ(OutSinkWritePSString(sink, nullptr, 2, 1, 1), 0);
    EXPECT_EQ(OutSinkWriteHex(sink, "abcd", -4, 1, 1), 0);
    // The refused calls must leave nothing behind, not even the opening bracket that the
    // PostScript and hex calls asked for.
    EXPECT_EQ(OutSinkGetSize(sink), 0);
    OutSinkDestroy(&sink);
}

TEST(OutSinkMemory, PrintfOfNothingWritesNothing)
{
    OutSink *sink = OutSinkCreate(nullptr, 0);
    ASSERT_NE(sink, nullptr);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
    EXPECT_EQ(OutSinkPrintf(sink, ""), 0);
#pragma GCC diagnostic pop
    EXPECT_EQ(OutSinkPrintf(sink, "%s", ""), 0);
    EXPECT_EQ(OutSinkGetSize(sink), 0);
    OutSinkDestroy(&sink);
}

// Texts around and beyond the 4096-byte temporary are written whole; only
// those longer than 4096 characters are reported.
TEST(OutSinkMemory, PrintfWritesLongTextsWhole)
{
    for (size_t length : {4095u, 4096u, 4097u, 10000u}) {
        SCOPED_TRACE(length);
        OutSink *sink = OutSinkCreate(nullptr, 0);
        ASSERT_NE(sink, nullptr);
        // Two characters are left for the angle brackets, so the formatted text has exactly the
        // wanted length. 4096 still passes silently, while 4097 is logged, and both are stored in
        // full.
        std::string text(length - 2, 'k');
        testing::internal::CaptureStderr();
        EXPECT_EQ(OutSinkPrintf(sink, "<%s>", text.c_str()), static_cast<int>(length));
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(contents(sink), "<" + text + ">");
        if (length > 4096)
            EXPECT_EQ(log, "<COLORCOM> Exceeded temporary storage space (" + std::to_string(length) +
                               " > 4096) -- Must Fix!\n");
        else
            EXPECT_EQ(log, "");
        OutSinkDestroy(&sink);
    }
}

// One PostScript string case. The flags open and close ask for the leading "(" and the trailing
// ")" independently, so a long string can be written in pieces. The size of expected is also the
// return value required, since the call counts the characters produced, not those read.
struct PSCase {
    std::string bytes;
    int open, close;
    std::string expected;
};

// Brackets and backslash get a backslash in front; carriage return and line feed become three
// octal digits. Other bytes pass unchanged, including zero, 0x7f, 0xff and tab. The case "((\n"
// with both flags gives 1 + 2 + 2 + 4 + 1 = 10 characters. Bytes containing zero need the explicit
// length 4.
const PSCase kPSCases[] = {
    {"a(b)c", 1, 1, "(a\\(b\\)c)"},
    {"\r\n", 0, 0, "\\015\\012"},
    {"back\\slash", 1, 0, "(back\\\\slash"},
    {"tail", 0, 1, "tail)"},
    {"", 1, 1, "()"},
    {"", 0, 0, ""},
    {std::string("\0\x7f\xff\t", 4), 0, 0, std::string("\0\x7f\xff\t", 4)},
    {"((\n", 1, 1, "(\\(\\(\\012)"},
};

TEST(OutSinkMemory, PostScriptStringEscapes)
{
    for (const PSCase &c : kPSCases) {
        SCOPED_TRACE(c.expected);
        OutSink *sink = OutSinkCreate(nullptr, 0);
        ASSERT_NE(sink, nullptr);
        EXPECT_EQ(OutSinkWritePSString(sink, c.bytes.data(), static_cast<int>(c.bytes.size()), c.open, c.close),
                  static_cast<int>(c.expected.size()));
        EXPECT_EQ(contents(sink), c.expected);
        OutSinkDestroy(&sink);
    }
}

// Worst case: every byte escaped to four characters, with both brackets.
TEST(OutSinkMemory, PostScriptStringAllEscaped)
{
    OutSink *sink = OutSinkCreate(nullptr, 0);
    ASSERT_NE(sink, nullptr);
    std::string bytes(1000, '\n');
    std::string expected = "(";
    for (int i = 0; i < 1000; ++i)
        expected += "\\012";
    expected += ")";
    // 1000 bytes times four characters plus two brackets make 4002.
    EXPECT_EQ(OutSinkWritePSString(sink, bytes.data(), 1000, 1, 1), 4002);
    EXPECT_EQ(contents(sink), expected);
    OutSinkDestroy(&sink);
}

// Only whole groups of four bytes are written, the last group first, with the byte order inside a
// group kept and lowercase digits. Nine bytes make two groups: 05060708 comes out, then 01020304,
// and the ninth byte is dropped. Three bytes make no group, so only the requested brackets remain.
TEST(OutSinkMemory, HexGroupsLastFirstAndDropsTheRemainder)
{
    struct Case {
        std::vector<unsigned char> bytes;
        int open, close;
        std::string expected;
    } cases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, 1, "<0506070801020304>"},
        {{0xAB, 0xCD, 0xEF, 0x00}, 0, 0, "abcdef00"},
        {{1, 2, 3}, 1, 1, "<>"},
        {{}, 0, 1, ">"},
        {{0x10, 0x20, 0x30, 0x40, 0xFF, 0xFE, 0xFD, 0xFC}, 1, 0, "<fffefdfc10203040"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        OutSink *sink = OutSinkCreate(nullptr, 0);
        ASSERT_NE(sink, nullptr);
        EXPECT_EQ(OutSinkWriteHex(sink, c.bytes.data(), static_cast<int>(c.bytes.size()), c.open, c.close),
                  static_cast<int>(c.expected.size()));
        EXPECT_EQ(contents(sink), c.expected);
        OutSinkDestroy(&sink);
    }
}

TEST_F(OutSinkFileTest, FileSinkWritesToItsFile)
{
    std::string p = dir_ + "/out.ps";
    OutSink *sink = OutSinkCreate(p.c_str(), 0x15);
    ASSERT_NE(sink, nullptr);
    EXPECT_NE(sink->stream, nullptr);
    EXPECT_EQ(sink->memory, nullptr);
    EXPECT_EQ(OutSinkWrite(sink, "[ ", 2), 2);
    // One slash, eleven letters, a space, the digit and a space make 15.
    EXPECT_EQ(OutSinkPrintf(sink, "/%s %d ", "CIEBasedABC", 3), 15);
    // A file sink answers with the character written, while a memory sink answers 1; callers
    // cannot treat the result as a byte count for both.
    EXPECT_EQ(OutSinkPutChar(sink, '!'), '!');
    std::string all;
    for (const PSCase &c : kPSCases)
        all += c.expected;
    int produced = 0;
    for (const PSCase &c : kPSCases)
        produced += OutSinkWritePSString(sink, c.bytes.data(), static_cast<int>(c.bytes.size()), c.open, c.close);
    EXPECT_EQ(produced, static_cast<int>(all.size()));
    EXPECT_EQ(OutSinkWriteHex(sink, "abcd", 4, 1, 1), 0);  // memory sinks only
    std::string longText(5000, 'w');
    // The text exceeds 4096 characters and is reported; capturing keeps that message out of the
    // test output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(OutSinkPrintf(sink, "%s", longText.c_str()), 5000);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(OutSinkGetSize(sink), 0);
    EXPECT_EQ(OutSinkCopyData(sink), nullptr);
    OutSinkDestroy(&sink);
    EXPECT_EQ(sink, nullptr);
    // The file is read after the sink is destroyed, when buffered bytes have been written out.
    EXPECT_EQ(readText(p), "[ /CIEBasedABC 3 !" + all + longText);
}

TEST_F(OutSinkFileTest, AppendFlagsAndUnopenableFiles)
{
    std::string p = dir_ + "/log.txt";
    for (int i = 0; i < 2; ++i) {
        // The second pass opens the same file with the same flags and must keep the first line.
        OutSink *sink = OutSinkCreate(p.c_str(), 0x2C);
        ASSERT_NE(sink, nullptr);
        EXPECT_EQ(OutSinkPrintf(sink, "line %d\n", i), 7);
        OutSinkDestroy(&sink);
    }
    EXPECT_EQ(readText(p), "line 0\nline 1\n");
    EXPECT_EQ(OutSinkCreate((dir_ + "/no/such/folder/x").c_str(), 0x15), nullptr);
    // With these flags a missing file is not created, so opening fails.
    EXPECT_EQ(OutSinkCreate((dir_ + "/missing").c_str(), 0x2), nullptr);
}

TEST(QuillarNames, IntentsColourSpacesAndChannels)
{
    // Letter case is ignored but the whole name must match, so a trailing space makes it unknown.
    // Unknown is -1 because 0 is a valid intent.
    struct Intent {
        const char *name;
        int intent;
    } intents[] = {
        {"Absolute", 3}, {"relative", 1}, {"RELATIVE", 1}, {"Presentation", 2},
        {"photographic", 0}, {"Perceptual", -1}, {"Relative ", -1}, {"", -1}, {nullptr, -1},
    };
    for (const Intent &c : intents)
        EXPECT_EQ(Quillar_IntentFromName(c.name), c.intent) << (c.name ? c.name : "NULL");

    // A signature is four ASCII bytes: 58 59 5A 20 spells "XYZ" and a space. The padding belongs
    // to the signature only; the name "xyz " is rejected.
    struct Space {
        const char *name;
        int32_t signature;
    } spaces[] = {
        {"xyz", 0x58595A20}, {"XYZ", 0x58595A20}, {"Lab", 0x4C616220}, {"LAB", 0x4C616220},
        {"cmyk", 0x434D594B}, {"rgb", -1}, {"xyz ", -1}, {"", -1}, {nullptr, -1},
    };
    for (const Space &c : spaces)
        EXPECT_EQ(Quillar_ColorSpaceFromName(c.name), c.signature) << (c.name ? c.name : "NULL");

    EXPECT_EQ(Quillar_ChannelsOfColorSpace(0x434D594B), 4);
    EXPECT_EQ(Quillar_ChannelsOfColorSpace(0x58595A20), 3);
    EXPECT_EQ(Quillar_ChannelsOfColorSpace(0x4C616220), 3);
    // Zero means the colour space is not supported here, even though RGB has three channels.
    EXPECT_EQ(Quillar_ChannelsOfColorSpace(0x52474220), 0);  // 'RGB '
    EXPECT_EQ(Quillar_ChannelsOfColorSpace(0xFFFFFFFFu), 0);
}

// What the registered encoding release sees: the name table must still be
// there, since the encodings are released first.
int gReleaseCalls = 0;
// Starts at -1 so that a callback that never ran differs from one that found the name gone (0).
int gNameTableAliveAtRelease = -1;
void recordRelease()
{
    ++gReleaseCalls;
    gNameTableAliveAtRelease = nametable_contains("shutdown-probe");
}

TEST_F(OutSinkFileTest, ShutdownReleasesInOrderAndEngineRestarts)
{
    std::string p = dir_ + "/cached.bin";
    ASSERT_EQ(Quillar_WriteFileCached(p.c_str(), "old", 3), 0);
    ASSERT_NE(nametable_intern("shutdown-probe"), 0u);

    // Change the file behind the cache's back: the cache still answers.
    { std::ofstream(p, std::ios::binary) << "new!"; }
    unsigned char *data = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(Quillar_ReadFileCached(p.c_str(), &data, &length), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(data), length), "old");
    free(data);

    gReleaseCalls = 0;
    gNameTableAliveAtRelease = -1;
    brain_SetEncodingRelease(recordRelease);
    Quillar_ShutdownEngine();
    // The callback is process-wide. Unregistering it keeps the later shutdowns from counting, so
    // gReleaseCalls must still be 1 at the end.
    brain_SetEncodingRelease(nullptr);

    EXPECT_EQ(gReleaseCalls, 1);
    EXPECT_EQ(gNameTableAliveAtRelease, 1);
    EXPECT_EQ(nametable_contains("shutdown-probe"), 0);

    // The cache was emptied: the file's own contents come back. The locks
    // and the name table are made again on use.
    ASSERT_EQ(Quillar_ReadFileCached(p.c_str(), &data, &length), 0);
    // The bytes written behind the cache appear only now, which shows that shutdown dropped the
    // cached "old".
    EXPECT_EQ(std::string(reinterpret_cast<char *>(data), length), "new!");
    free(data);
    EXPECT_EQ(Quillar_SemTake(QUILLAR_SEM_NAMETABLE, "nametable"), 0);
    EXPECT_EQ(Quillar_SemGive(QUILLAR_SEM_NAMETABLE, "nametable"), 0);
    EXPECT_NE(nametable_intern("shutdown-probe"), 0u);
    EXPECT_EQ(nametable_contains("shutdown-probe"), 1);

    // Without a registered release the rest still runs, twice in a row.
    Quillar_ShutdownEngine();
    Quillar_ShutdownEngine();
    EXPECT_EQ(gReleaseCalls, 1);
    EXPECT_EQ(nametable_contains("shutdown-probe"), 0);
}

}  // namespace
