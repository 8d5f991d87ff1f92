// Cache files of proofing tables: key, file name, and the look-up that
// reads a good file, rebuilds a bad one and writes a missing one.

#include "engine/transform/proofcache.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/transform/proofile.h"
#include "engine/transform/proofing.h"
#include "tests/engine/transform/proof_test_util.h"

namespace {

using convtest::openImage;
using convtest::ProfilePtr;

using prooftest::BlockPtr;
using prooftest::newBlock;

// The parts of a block that a cache file carries.
void expectSameTables(const CMMProofBlock *a, const CMMProofBlock *b)
{
    // The grid array can extend past the part that a file stores, so only the first
    // ICC_FULLPROOFER_GRID_BYTES are compared. The other three members are stored whole, and as
    // they are true arrays sizeof covers every entry.
    EXPECT_EQ(memcmp(a->grid, b->grid, ICC_FULLPROOFER_GRID_BYTES), 0);
    EXPECT_EQ(memcmp(a->kMap, b->kMap, sizeof(a->kMap)), 0);
    EXPECT_EQ(memcmp(a->inputCurves, b->inputCurves, sizeof(a->inputCurves)), 0);
    EXPECT_EQ(memcmp(a->outputTables, b->outputTables, sizeof(a->outputTables)), 0);
}

TEST(ProofCacheKey, DigestBitsMapToAlphabetFiveAtATime)
{
    // Expected keys worked out by hand from the bit layout: three groups of
    // five bytes (four little-endian bytes and one more), then byte 15.
    struct Case {
        uint8_t digest[16];
        const char *key;
    };
    // In the 0..15 case the first four bytes read as 0x03020100 and byte 4 is appended below them.
    // Cut from the top, these 40 bits give 0, 12, 1, 0, 2, 0, 0, 4, spelled "0d102004". Byte 15
    // (0x0f) splits into its upper five bits, 1, and its lower three, 7, hence the final "17".
    // Three groups of eight characters and these two make 26.
    const Case cases[] = {
        {{0}, "00000000000000000000000000"},
        {{255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
         "BBBBBBBBBBBBBBBBBBBBBBBBB7"},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, "0d102004103jd1891n60q2jg17"},
        {{0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe,
          0xff},
         "zhth3x7nB3wBfyhtBrzhrzrzB7"},
        // MD5 of the empty message.
        {{0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04, 0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42,
          0x7e},
         "w661wp4hy42c4040B3q9j2b2h6"},
    };
    for (const Case &c : cases) {
        // Four spare bytes, filled with X, make an overrun visible. CMM_PROOF_KEY_SIZE has to
        // count the terminator: the fill holds no zero, so EXPECT_STREQ passes only if one was
        // written, and it must lie before the guard byte.
        char key[CMM_PROOF_KEY_SIZE + 4];
        memset(key, 'X', sizeof(key));
        ASSERT_EQ(cmm_proofKeyFromDigest(c.digest, key), key);
        EXPECT_STREQ(key, c.key);
        EXPECT_EQ(key[CMM_PROOF_KEY_SIZE], 'X') << "wrote past the key";
    }
    char key[CMM_PROOF_KEY_SIZE];
    EXPECT_EQ(cmm_proofKeyFromDigest(NULL, key), nullptr);
    EXPECT_EQ(cmm_proofKeyFromDigest(cases[0].digest, NULL), nullptr);
}

TEST(ProofCacheFileName, FolderKeyIntentAndSuffix)
{
    struct Case {
        const char *folder;
        int intent;
        const char *name;
    };
    const char *key = "0d102004103jd1891n60q2jg17";
    // The folder goes in front exactly as given, so the caller must supply its trailing separator.
    // The intent follows the key directly as a signed decimal, so 12 after a key ending in 17
    // reads "1712". The last intent is the smallest int, written as a difference because
    // 2147483648 does not fit an int.
    const Case cases[] = {
        {"/tmp/cache/", 0, "/tmp/cache/0d102004103jd1891n60q2jg170.fsg"},
        {"/tmp/cache/", 3, "/tmp/cache/0d102004103jd1891n60q2jg173.fsg"},
        {"c:\\x\\/", 12, "c:\\x\\/0d102004103jd1891n60q2jg1712.fsg"},
        {"/a/", -2147483647 - 1, "/a/0d102004103jd1891n60q2jg17-2147483648.fsg"},
    };
    for (const Case &c : cases) {
        char out[128];
        ASSERT_EQ(cmm_proofCacheFileName(c.folder, key, c.intent, out, sizeof(out)), 0);
        EXPECT_STREQ(out, c.name);
    }
    // Exactly fitting, one byte short.
    const size_t need = strlen(cases[0].name) + 1;
    // The first name has 11 + 26 + 1 + 4 = 42 characters, so need is 43 with the terminator. A
    // size of 42 must fail and leave an empty string, not a shortened name that could denote some
    // other file.
    std::vector<char> out(need);
    EXPECT_EQ(cmm_proofCacheFileName("/tmp/cache/", key, 0, out.data(), need), 0);
    EXPECT_EQ(cmm_proofCacheFileName("/tmp/cache/", key, 0, out.data(), need - 1), -1);
    EXPECT_STREQ(out.data(), "");
    EXPECT_EQ(cmm_proofCacheFileName(NULL, key, 0, out.data(), need), -1);
    EXPECT_EQ(cmm_proofCacheFileName("/", NULL, 0, out.data(), need), -1);
    EXPECT_EQ(cmm_proofCacheFileName("/", key, 0, NULL, need), -1);
}

// Two synthetic printers (the press weaker than the proofer) and the table
// that proofing one on the other gives without a cache.
class ProofCacheLookUp : public ::testing::Test {
protected:
    // Runs once for the whole suite. The images and the reference table are shared by all its
    // tests, so a test must only read them.
    static void SetUpTestSuite()
    {
        pressImage = new std::vector<uint8_t>(prooftest::printerProfile(0.8, {"A2B0", "A2B1"}));
        prooferImage =
            new std::vector<uint8_t>(prooftest::printerProfile(1.0, {"A2B0", "A2B1"}));
        ProfilePtr press = openImage(*pressImage), proofer = openImage(*prooferImage);
        ASSERT_TRUE(press && proofer);
        // The raw pointer takes over ownership from the smart pointer. The block comes from
        // calloc, so the suite's teardown releases it with free and not delete.
        reference = newBlock().release();
        ASSERT_EQ(cmm_buildProofTable(press.get(), proofer.get(), 1, reference), 0);
    }
    static void TearDownTestSuite()
    {
        delete pressImage;
        delete prooferImage;
        free(reference);
    }
    void SetUp() override
    {
        // The process id and the test name keep concurrent runs, and tests run in separate
        // processes, from sharing a folder. That matters because the tests check exactly which
        // files the folder holds.
        dir = std::filesystem::temp_directory_path() /
              ("proofcache_test_" + std::to_string((long)getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        // The name has the usual form, a key followed by intent 1, but the look-up receives it
        // ready made. The key therefore need not belong to these two profiles.
        path = (dir / "0d102004103jd1891n60q2jg171.fsg").string();
        press = openImage(*pressImage);
        proofer = openImage(*prooferImage);
        ASSERT_TRUE(press && proofer);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::vector<std::string> folderEntries() const
    {
        // Directory iteration has no defined order, so comparing the whole list is sound only
        // while at most one file is expected.
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        return names;
    }
    static std::vector<uint8_t> readBytes(const std::string &p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    static void writeBytes(const std::string &p, const std::vector<uint8_t> &b)
    {
        // The stream is flushed and closed on return, so a look-up that follows sees the complete
        // contents.
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write((const char *)b.data(), (std::streamsize)b.size());
    }

    static std::vector<uint8_t> *pressImage, *prooferImage;
    static CMMProofBlock *reference;
    std::filesystem::path dir;
    std::string path;
    ProfilePtr press, proofer;
};
std::vector<uint8_t> *ProofCacheLookUp::pressImage = nullptr;
std::vector<uint8_t> *ProofCacheLookUp::prooferImage = nullptr;
CMMProofBlock *ProofCacheLookUp::reference = nullptr;

TEST_F(ProofCacheLookUp, MissingFileIsBuiltAndWrittenAsTheOnlyFile)
{
    BlockPtr b = newBlock();
    ASSERT_EQ(cmm_loadProofTable(path.c_str(), press.get(), proofer.get(), 1, b.get()), 0);
    expectSameTables(b.get(), reference);
    // Exactly one entry also proves that no temporary file is left beside the finished one.
    EXPECT_EQ(folderEntries(), std::vector<std::string>{std::filesystem::path(path).filename()});
    BlockPtr back = newBlock();
    ASSERT_EQ(icc_ReadFullProofer(path.c_str(), back.get()), 0);
    expectSameTables(back.get(), reference);
}

TEST_F(ProofCacheLookUp, ReadableFileIsUsedAsItIs)
{
    // A file holding some other table: a look-up that rebuilt instead of
    // reading would give the reference table.
    BlockPtr other = newBlock();
    for (size_t i = 0; i < ICC_FULLPROOFER_GRID_BYTES; i++)
        other->grid[i] = (uint8_t)(i * 7 + 3);
    for (int i = 0; i < 256; i++) {
        other->kMap[i] = (uint8_t)(255 - i);
        for (int c = 0; c < 3; c++) {
            other->inputCurves[c][i] = (uint16_t)(i * 257);
            other->outputTables[c][i] = (uint8_t)i;
        }
    }
    // The file reader sets the first grid node to 0. Without this line the pattern would leave 3,
    // 10, 17 there and the comparison after the look-up would fail.
    other->grid[0] = other->grid[1] = other->grid[2] = 0;
    ASSERT_EQ(icc_WriteFullProofer(other.get(), "", "BETR", path.c_str()), 0);
    const std::vector<uint8_t> before = readBytes(path);

    BlockPtr b = newBlock();
    ASSERT_EQ(cmm_loadProofTable(path.c_str(), press.get(), proofer.get(), 1, b.get()), 0);
    expectSameTables(b.get(), other.get());
    // Unchanged bytes show that a hit does not write the file again.
    EXPECT_EQ(readBytes(path), before);
}

TEST_F(ProofCacheLookUp, UnreadableFileIsReplacedByARebuiltOne)
{
    BlockPtr good = newBlock();
    ASSERT_EQ(cmm_loadProofTable(path.c_str(), press.get(), proofer.get(), 1, good.get()), 0);
    const std::vector<uint8_t> whole = readBytes(path);
    ASSERT_GT(whole.size(), 100u);

    struct Damage {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    // Each damage starts from a complete file, so just one property is wrong at a time. Inverting
    // all bits of the first byte is certain to change it, and the trailer ends in I, so X is
    // certain to differ.
    std::vector<uint8_t> badMagic = whole;
    badMagic[0] ^= 0xFF;
    std::vector<uint8_t> badTrailer = whole;
    badTrailer.back() = 'X';
    const Damage damages[] = {
        {"empty", {}},
        {"truncated in the grid", std::vector<uint8_t>(whole.begin(), whole.begin() + 2000)},
        {"trailer cut", std::vector<uint8_t>(whole.begin(), whole.end() - 3)},
        {"bad magic", badMagic},
        {"bad trailer", badTrailer},
    };
    // Every round overwrites the file that the previous round repaired. Reading it back separately
    // shows that the file on disk was replaced, and not only the block in memory rebuilt.
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.what);
        writeBytes(path, d.bytes);
        BlockPtr b = newBlock();
        ASSERT_EQ(cmm_loadProofTable(path.c_str(), press.get(), proofer.get(), 1, b.get()), 0);
        expectSameTables(b.get(), reference);
        BlockPtr back = newBlock();
        ASSERT_EQ(icc_ReadFullProofer(path.c_str(), back.get()), 0);
        expectSameTables(back.get(), reference);
        EXPECT_EQ(folderEntries().size(), 1u);
    }
}

TEST_F(ProofCacheLookUp, UnwritableFileStillGivesTheTable)
{
    // The parent folder does not exist and the look-up does not create it. Failing to store the
    // table is not an error for the caller: the result is still 0 and the block is filled.
    const std::string nowhere = (dir / "missing" / "x1.fsg").string();
    BlockPtr b = newBlock();
    ASSERT_EQ(cmm_loadProofTable(nowhere.c_str(), press.get(), proofer.get(), 1, b.get()), 0);
    expectSameTables(b.get(), reference);
    EXPECT_TRUE(folderEntries().empty());
}

TEST_F(ProofCacheLookUp, TableThatCannotBeBuiltFailsAndWritesNothing)
{
    // A profile without the tables the intent needs (and no intent 0 table).
    std::vector<uint8_t> noTables = prooftest::printerProfile(1.0, {"A2B1"});
    ProfilePtr bad = openImage(noTables);
    ASSERT_TRUE(bad);
    BlockPtr b = newBlock();
    // Intent 2 finds neither its own table nor the intent 0 fallback in the proofer. The press
    // does carry A2B0, so the failure comes from the proofer alone.
    EXPECT_EQ(cmm_loadProofTable(path.c_str(), press.get(), bad.get(), 2, b.get()), -1);
    EXPECT_TRUE(folderEntries().empty());

    EXPECT_EQ(cmm_loadProofTable(NULL, press.get(), proofer.get(), 1, b.get()), -1);
    EXPECT_EQ(cmm_loadProofTable(path.c_str(), NULL, proofer.get(), 1, b.get()), -1);
    EXPECT_EQ(cmm_loadProofTable(path.c_str(), press.get(), NULL, 1, b.get()), -1);
    EXPECT_EQ(cmm_loadProofTable(path.c_str(), press.get(), proofer.get(), 1, NULL), -1);
    EXPECT_TRUE(folderEntries().empty());
}

} // namespace
