// The full-proofer simulation file: round trip, layout and refusals.

#include "engine/transform/proofile.h"

#include "engine/icc/iccnumbers.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/transform/proof_test_util.h"

namespace {

using prooftest::BlockPtr;
using prooftest::newBlock;

// Gives each test its own folder, removed with its contents afterwards, and two sources of data.
// randomBlock feeds the writer, while handFile builds the bytes without it, so that the reader is
// also checked against a layout the writer had no part in.
class FullProoferFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
              ("proofile_test_" + std::to_string((long)getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string path(const char *name) const { return (dir / name).string(); }

    static std::vector<uint8_t> readBytes(const std::string &p)
    {
        // The empty braces become the end-of-stream iterator. A file that cannot be opened gives
        // an empty vector and no error, so callers check the size before they index.
        std::ifstream in(p, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    static void writeBytes(const std::string &p, const std::vector<uint8_t> &b)
    {
        std::ofstream out(p, std::ios::binary);
        out.write((const char *)b.data(), (std::streamsize)b.size());
    }

    // A block with random grid, K map, curves and tables.
    static BlockPtr randomBlock(unsigned seed)
    {
        // The generator's sequence is fixed by the C++ standard, so a seed gives the same block on
        // every platform. Grid bytes past ICC_FULLPROOFER_GRID_BYTES keep the zeros from newBlock.
        BlockPtr b = newBlock();
        std::mt19937 gen(seed);
        for (int i = 0; i < ICC_FULLPROOFER_GRID_BYTES; i++)
            b->grid[i] = (uint8_t)gen();
        for (auto &v : b->kMap)
            v = (uint8_t)gen();
        for (auto &c : b->inputCurves)
            for (auto &v : c)
                v = (uint16_t)gen();
        for (auto &t : b->outputTables)
            for (auto &v : t)
                v = (uint8_t)gen();
        // These two settings reach the file as comment text: flag 1 prints as smoothing and flag 2
        // as black point compensation.
        b->gamutMapping = 5;
        b->flags = 1;
        return b;
    }

    // A version 1 or 2 file built by hand: comment, then the sections.
    static std::vector<uint8_t> handFile(int version, const std::string &comment,
                                         uint8_t curveEntry, const char *trailer = "KVTIKVTI")
    {
        std::vector<uint8_t> f = {0xC4, 0x5B, 0x01, (uint8_t)version};
        // Six digits and the terminator; only the six digits go into the file, so the comment must
        // stay below 1000000 bytes.
        char digits[7];
        snprintf(digits, sizeof(digits), "%06zu", comment.size());
        f.insert(f.end(), digits, digits + 6);
        f.insert(f.end(), comment.begin(), comment.end());
        for (int i = 0; i < ICC_FULLPROOFER_GRID_BYTES; i++)
            f.push_back((uint8_t)(i * 7 + 1));
        for (int i = 0; i < 256; i++)
            f.push_back((uint8_t)(255 - i));
        // Three curves of 256 entries. Version 2 stores two bytes per entry, high byte first, so
        // curveEntry 0x34 becomes 0x1234; version 1 stores curveEntry alone, which makes the file
        // 768 bytes shorter.
        for (int i = 0; i < 768; i++) {
            if (version == 2)
                f.push_back(0x12);
            f.push_back(curveEntry);
        }
        // The cast wraps at 256, so each of the three output tables is the ramp 0..255.
        for (int i = 0; i < 768; i++)
            f.push_back((uint8_t)i);
        // Exactly eight characters are copied, so a trailer passed in must have at least that
        // many.
        f.insert(f.end(), trailer, trailer + 8);
        return f;
    }

    std::filesystem::path dir;
};

TEST_F(FullProoferFile, WrittenFileReadsBackAndRewritesByteForByte)
{
    BlockPtr a = randomBlock(7);
    const std::string p1 = path("one.fp");
    ASSERT_EQ(icc_WriteFullProofer(a.get(), "Proofer X", "Press Y", p1.c_str()), 0);
    std::vector<uint8_t> bytes = readBytes(p1);

    // Layout: magic, version 2, comment length, L + 14866 bytes in all.
    ASSERT_GT(bytes.size(), 14866u);
    EXPECT_EQ(bytes[0], 0xC4);
    EXPECT_EQ(bytes[1], 0x5B);
    EXPECT_EQ(bytes[2], 0x01);
    EXPECT_EQ(bytes[3], 0x02);
    // stoul reads base 10 by default, so the leading zeros of the length field do not turn it into
    // octal.
    const size_t len = (size_t)std::stoul(std::string(bytes.begin() + 4, bytes.begin() + 10));
    // The fixed part is 10 header bytes, 12288 of grid, 256 of K map, 1536 of input curves, 768 of
    // output tables and 8 of trailer, 14866 in all.
    EXPECT_EQ(bytes.size(), len + 14866);
    EXPECT_EQ(std::string(bytes.end() - 8, bytes.end()), "KVTIKVTI");
    // Input curves are big-endian.
    const size_t curves = 10 + len + 12288 + 256;
    EXPECT_EQ(bytes[curves], a->inputCurves[0][0] >> 8);
    EXPECT_EQ(bytes[curves + 1], a->inputCurves[0][0] & 0xFF);

    BlockPtr b = newBlock();
    // The block starts out zeroed, which would hide a reader that leaves bytes untouched. With
    // 0xAA in place, the zeros found below in the first node and the grid tail must come from the
    // reader.
    memset(b->grid, 0xAA, sizeof(b->grid));
    ASSERT_EQ(icc_ReadFullProofer(p1.c_str(), b.get()), 0);
    EXPECT_EQ(b->grid[0] | b->grid[1] | b->grid[2], 0);
    EXPECT_EQ(0, memcmp(a->grid + 3, b->grid + 3, ICC_FULLPROOFER_GRID_BYTES - 3));
    for (size_t i = ICC_FULLPROOFER_GRID_BYTES; i < sizeof(b->grid); i++)
        ASSERT_EQ(b->grid[i], 0) << "grid tail " << i;
    EXPECT_EQ(0, memcmp(a->kMap, b->kMap, sizeof(a->kMap)));
    EXPECT_EQ(0, memcmp(a->inputCurves, b->inputCurves, sizeof(a->inputCurves)));
    EXPECT_EQ(0, memcmp(a->outputTables, b->outputTables, sizeof(a->outputTables)));

    // Writing what was read gives the same bytes (the date line aside).
    b->gamutMapping = a->gamutMapping;
    // Both settings are printed in the comment, so they are copied from the first block to make
    // the two comments agree without relying on the reader to fill them.
    b->flags = a->flags;
    const std::string p2 = path("two.fp");
    ASSERT_EQ(icc_WriteFullProofer(b.get(), "Proofer X", "Press Y", p2.c_str()), 0);
    std::vector<uint8_t> again = readBytes(p2);
    ASSERT_EQ(again.size(), bytes.size());
    // The comment ends at 10 + len, and its last 15 bytes are the 14 digits of the time stamp and
    // a newline. The two writes may fall in different seconds, so the comparison stops before
    // them.
    const size_t dateAt = 10 + len - 15; // "YYYYMMDDhhmmss\n"
    EXPECT_EQ(0, memcmp(bytes.data(), again.data(), dateAt));
    // Node (0, 0, 0) reads back as 0, so the second file differs there only.
    EXPECT_EQ(again[10 + len] | again[11 + len] | again[12 + len], 0);
    EXPECT_EQ(0, memcmp(bytes.data() + 13 + len, again.data() + 13 + len, bytes.size() - 13 - len));
    // No temporary file is left beside the target.
    int files = 0;
    for (auto &e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        files++;
    }
    // Just the two targets, one.fp and two.fp.
    EXPECT_EQ(files, 2);
}

TEST_F(FullProoferFile, CommentNamesBlockSettingsAndUnknownNames)
{
    BlockPtr a = randomBlock(3);
    a->gamutMapping = 5;
    a->flags = 1;
    const std::string p = path("c.fp");
    ASSERT_EQ(icc_WriteFullProofer(a.get(), NULL, "Sim", p.c_str()), 0);
    std::vector<uint8_t> bytes = readBytes(p);
    const size_t len = (size_t)std::stoul(std::string(bytes.begin() + 4, bytes.begin() + 10));
    const std::string comment(bytes.begin() + 10, bytes.begin() + 10 + (long)len);
    const std::string head = "Quillar Full Proofer\nType: 3x3+1\nDevice: UNKNOWN\nSimulation: Sim\n"
                             "Gamut Mapping: 5\nSmoothing: True\nBlack Point Compensation: False\n"
                             "Version: M_QUILLAR_CODE.20121113\nDate: ";
    ASSERT_EQ(comment.substr(0, head.size()), head);
    const std::string date = comment.substr(head.size());
    ASSERT_EQ(date.size(), 15u);
    EXPECT_EQ(date.back(), '\n');
    // The first character that is not a digit is at index 14, so the stamp is 14 digits followed
    // by the newline alone.
    EXPECT_EQ(date.find_first_not_of("0123456789"), 14u);

    // The opposite flag and the other missing name, written over the same path, show that the two
    // flags are independent and that an existing target is replaced.
    a->flags = 2;
    a->gamutMapping = 0;
    ASSERT_EQ(icc_WriteFullProofer(a.get(), "D", NULL, p.c_str()), 0);
    bytes = readBytes(p);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("Simulation: UNKNOWN\nGamut Mapping: 0\nSmoothing: False\n"
                        "Black Point Compensation: True\n"),
              std::string::npos);
}

TEST_F(FullProoferFile, OverlongCommentIsLeftOut)
{
    BlockPtr a = randomBlock(11);
    // The name alone has 1000000 characters, one more than the six-digit length field can express.
    // The writer still succeeds, but stores length 000000 and no comment, which leaves the bare
    // 14866 bytes.
    const std::string name(1000000, 'n');
    const std::string p = path("long.fp");
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(icc_WriteFullProofer(a.get(), name.c_str(), "S", p.c_str()), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("icc_inttostring: Error -- "), std::string::npos);
    std::vector<uint8_t> bytes = readBytes(p);
    ASSERT_EQ(bytes.size(), 14866u);
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 10), "000000");
    BlockPtr b = newBlock();
    EXPECT_EQ(icc_ReadFullProofer(p.c_str(), b.get()), 0);
    EXPECT_EQ(0, memcmp(a->kMap, b->kMap, sizeof(a->kMap)));
}

TEST_F(FullProoferFile, HandMadeFilesOfBothVersions)
{
    // Version 1: 8-bit curve entries widen by 257; comment skipped.
    const std::string p1 = path("v1.fp");
    writeBytes(p1, handFile(1, std::string(600, 'x'), 0x80));
    BlockPtr b = newBlock();
    ASSERT_EQ(icc_ReadFullProofer(p1.c_str(), b.get()), 0);
    // 0x80 * 257 = 0x8080, so 0xFF would become 0xFFFF and the full range is kept. The first and
    // last of the 768 entries are checked, to catch a reader that steps by the two bytes of
    // version 2.
    EXPECT_EQ(b->inputCurves[0][0], 0x8080);
    EXPECT_EQ(b->inputCurves[2][255], 0x8080);
    EXPECT_EQ(b->kMap[0], 255);
    // Entry 3 of the second table is byte 256 + 3 of the section, which wraps to 3.
    EXPECT_EQ(b->outputTables[1][3], (uint8_t)(256 + 3));
    // The file holds 1 here, but the reader clears the first node. The next node is untouched: 3 *
    // 7 + 1 = 22.
    EXPECT_EQ(b->grid[0], 0);
    EXPECT_EQ(b->grid[3], (uint8_t)(3 * 7 + 1));

    // Comment length 000000: the grid starts at byte 10.
    const std::string p2 = path("v2.fp");
    std::vector<uint8_t> f = handFile(2, "", 0x34);
    ASSERT_EQ(f.size(), 14866u);
    writeBytes(p2, f);
    ASSERT_EQ(icc_ReadFullProofer(p2.c_str(), b.get()), 0);
    EXPECT_EQ(b->grid[5], f[10 + 5]);
    EXPECT_EQ(b->inputCurves[1][7], 0x1234);
}

TEST_F(FullProoferFile, CorruptFilesAreRefusedWithTheirMessage)
{
    const std::vector<uint8_t> good = handFile(2, "abc", 1);
    // The sections start after the 10 header bytes and the comment "abc", at offset 13.
    const size_t tables = 10 + 3;
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        const char *message;
    };
    std::vector<uint8_t> v3 = good;
    v3[3] = 3;
    std::vector<uint8_t> badMagic = good;
    badMagic[1] = 0x5C;
    std::vector<uint8_t> badTrailer = good;
    badTrailer.back() = 'J';
    // The cuts fall inside successive fields: 8 bytes end after four of the six length digits, 12
    // after two of the three comment bytes, and 113 within the grid. Dropping 9 bytes removes the
    // trailer and one output table byte, while dropping 3 leaves a short trailer. A trailer of
    // full length with wrong text has its own message.
    std::vector<Case> cases = {
        {"empty", {}, "FAILED to read magic number or version"},
        {"three bytes", {0xC4, 0x5B, 0x01}, "FAILED to read magic number or version"},
        {"version 3", v3, "FAILED to read magic number or version"},
        {"magic", badMagic, "FAILED to read magic number or version"},
        {"size digits", std::vector<uint8_t>(good.begin(), good.begin() + 8),
         "FAILED to read size string"},
        {"comment", std::vector<uint8_t>(good.begin(), good.begin() + 12),
         "FAILED to read comment data"},
        {"grid", std::vector<uint8_t>(good.begin(), good.begin() + (long)tables + 100),
         "FAILED to read ***"},
        {"output tables", std::vector<uint8_t>(good.begin(), good.end() - 9), "FAILED to read ***"},
        {"trailer short", std::vector<uint8_t>(good.begin(), good.end() - 3),
         "FAILED to read trailer string"},
        {"trailer wrong", badTrailer, "FAILED to get proper trailer string"},
    };
    // The level is global to the process, so it is saved here and put back after the loop. The
    // loop uses only EXPECT checks, because a failing ASSERT would return before the level is
    // restored.
    const int level = icc_GetLogLevel();
    icc_SetLogLevel(1);
    for (const Case &c : cases) {
        const std::string p = path("bad.fp");
        writeBytes(p, c.bytes);
        BlockPtr b = newBlock();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(icc_ReadFullProofer(p.c_str(), b.get()), -1) << c.name;
        const std::string err = ::testing::internal::GetCapturedStderr();
        // The message includes the path, so the expected text is put together from p.
        EXPECT_NE(err.find("*** icc_ReadFullProofer(" + p + ") " + c.message), std::string::npos)
            << c.name << ": " << err;
    }
    icc_SetLogLevel(level);
}

TEST_F(FullProoferFile, RefusedArgumentsAndUnwritablePaths)
{
    BlockPtr b = newBlock();
    EXPECT_EQ(icc_ReadFullProofer(NULL, b.get()), -1);
    EXPECT_EQ(icc_ReadFullProofer(path("x").c_str(), NULL), -1);
    EXPECT_EQ(icc_ReadFullProofer(path("missing.fp").c_str(), b.get()), -1);
    EXPECT_EQ(icc_WriteFullProofer(NULL, "a", "b", path("x").c_str()), -1);
    EXPECT_EQ(icc_WriteFullProofer(b.get(), "a", "b", NULL), -1);
    EXPECT_EQ(icc_WriteFullProofer(b.get(), "a", "b", path("no/such/folder/x.fp").c_str()), -1);
    // The writer must not create missing parent folders on its way to failing.
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

TEST(IntToString, SixDigitsOrRefused)
{
    // Room for six digits and the terminator.
    char out[7];
    struct {
        int n;
        int rc;
        const char *text;
    } cases[] = {{0, 0, "000000"}, {42, 0, "000042"}, {999999, 0, "999999"},
                 {1000000, -1, nullptr}, {-1, -1, nullptr}};
    for (auto &c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(icc_inttostring(c.n, out), c.rc) << c.n;
        const std::string err = ::testing::internal::GetCapturedStderr();
        // A refused number has no expected text, so the buffer is compared only after success.
        if (c.text != nullptr) {
            EXPECT_STREQ(out, c.text);
        }
        // Only the overflow message is checked word for word; for -1 the return code is enough.
        if (c.n == 1000000) {
            EXPECT_NE(err.find("icc_inttostring: Error -- 1000000 > 999999, too large.\n"),
                      std::string::npos);
        }
    }
    EXPECT_EQ(icc_inttostring(1, NULL), -1);
}

} // namespace
