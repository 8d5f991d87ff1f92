/*
 * Exercises the name table, which numbers each distinct text from 1 in order of first interning
 * and maps the number back to the text. The table is one process-wide state that outlives a single
 * test, so the fixture destroys it on both sides of each test; the exact handle values expected
 * here depend on that. Single-threaded tests fix the numbering, the ownership of texts and the
 * restart rules. The last test then interns from several threads while they also read through the
 * file cache, and compares the results after joining them.
 */
#include "engine/brain/nametable.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/brain/filecache.h"
#include "engine/brain/locks.h"

namespace {

class NameTableTest : public ::testing::Test {
protected:
    void SetUp() override { nametable_destroy(); }
    void TearDown() override { nametable_destroy(); }
};

// Gives a different text for each number, such as "name7" for 7, so an expected text can be
// computed from a handle.
std::string word(int i)
{
    return "name" + std::to_string(i);
}

// Only new texts use up a number: the repeats of "ILLUMINANT" return 1 again, so the empty text
// gets 3 and the next new one 4. Null is not a text and yields 0, which no name ever gets here.
TEST_F(NameTableTest, EqualTextsShareOneDenseHandle)
{
    uint32_t upper = nametable_intern("ILLUMINANT");
    EXPECT_EQ(upper, 1u);
    EXPECT_EQ(nametable_intern("ILLUMINANT"), 1u);
    EXPECT_EQ(nametable_intern("illuminant"), 2u);
    EXPECT_EQ(nametable_intern(""), 3u);  // the empty text is a name too
    EXPECT_EQ(nametable_intern("ILLUMINANT"), 1u);
    // These bytes are not valid UTF-8; they must come back unchanged.
    EXPECT_EQ(nametable_intern("\xE9t\xE9"), 4u);
    EXPECT_EQ(nametable_intern(nullptr), 0u);

    EXPECT_STREQ(nametable_getText(1), "ILLUMINANT");
    EXPECT_STREQ(nametable_getText(2), "illuminant");
    EXPECT_STREQ(nametable_getText(3), "");
    EXPECT_STREQ(nametable_getText(4), "\xE9t\xE9");
    EXPECT_EQ(nametable_getText(0), nullptr);
    EXPECT_EQ(nametable_getText(5), nullptr);
    EXPECT_EQ(nametable_getText(0xFFFFFFFFu), nullptr);

    EXPECT_EQ(nametable_contains("illuminant"), 1);
    EXPECT_EQ(nametable_contains("Illuminant"), 0);
    EXPECT_EQ(nametable_contains(nullptr), 0);
}

TEST_F(NameTableTest, StoresItsOwnCopy)
{
    char buffer[] = "SAMPLE_ID";
    uint32_t handle = nametable_intern(buffer);
    buffer[0] = 'X';
    EXPECT_STREQ(nametable_getText(handle), "SAMPLE_ID");
    EXPECT_NE(nametable_getText(handle), buffer);
    EXPECT_EQ(nametable_intern("SAMPLE_ID"), handle);
    // The altered buffer now reads "XAMPLE_ID", a new text, so it takes the next number.
    EXPECT_EQ(nametable_intern(buffer), handle + 1);
}

TEST_F(NameTableTest, CrossesBlockBoundaries)
{
    // Many texts spread over several blocks, with many sharing hash buckets.
    const int count = 3000;
    const char *first = nullptr;
    for (int i = 1; i <= count; i++) {
        ASSERT_EQ(nametable_intern(word(i).c_str()), static_cast<uint32_t>(i));
        if (i == 1)
            first = nametable_getText(1);
    }
    // These handles lie at the ends of the range and around multiples of 256, where an index slip
    // would show.
    for (uint32_t h : {1u, 255u, 256u, 257u, 512u, 513u, 2999u, 3000u})
        EXPECT_EQ(nametable_getText(h), word(static_cast<int>(h))) << h;
    EXPECT_EQ(nametable_getText(count + 1), nullptr);
    EXPECT_EQ(nametable_getText(3072), nullptr);  // inside the last block, unused
    EXPECT_EQ(nametable_getText(3073), nullptr);  // beyond every block
    for (int i = count; i >= 1; i--)
        ASSERT_EQ(nametable_intern(word(i).c_str()), static_cast<uint32_t>(i));
    // Both sides are char pointers, so this compares addresses, not characters: growth must leave
    // earlier pointers usable.
    EXPECT_EQ(nametable_getText(1), first);  // texts never move
}

TEST_F(NameTableTest, DestroyStartsAnEmptyTable)
{
    nametable_destroy();  // without a table: nothing to do
    // The lookup must not add the text, or "A" would already be present when it is interned next.
    EXPECT_EQ(nametable_contains("A"), 0);
    EXPECT_EQ(nametable_intern("A"), 1u);
    EXPECT_EQ(nametable_intern("B"), 2u);
    nametable_destroy();
    EXPECT_EQ(nametable_contains("A"), 0);
    EXPECT_EQ(nametable_getText(1), nullptr);
    // Interning in the opposite order shows that numbering starts afresh. A handle kept across a
    // destroy may therefore name another text.
    EXPECT_EQ(nametable_intern("B"), 1u);
    EXPECT_EQ(nametable_intern("A"), 2u);
}

TEST_F(NameTableTest, SurvivesEngineLockTableRestart)
{
    EXPECT_EQ(nametable_intern("A"), 1u);
    Quillar_DestroySemaphores();
    EXPECT_EQ(nametable_intern("A"), 1u);
    EXPECT_EQ(nametable_intern("B"), 2u);
}

TEST_F(NameTableTest, DumpListsHandlesInOrder)
{
    nametable_intern("ILLUMINANT");
    nametable_intern("OBSERVER");
    testing::internal::CaptureStdout();
    nametable_dump();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "    1: ILLUMINANT\n    2: OBSERVER\n");
}

// Several threads interning (in different orders) and reading files through
// the cache at once see what one thread alone would: every word one handle,
// handles dense from 1, every read the file's bytes.
TEST_F(NameTableTest, ConcurrentInternAndCachedReads)
{
    char folder[] = "/tmp/nametable_test.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::vector<std::string> files;
    std::vector<std::string> contents;
    for (int i = 0; i < 6; i++) {
        files.push_back(std::string(folder) + "/f" + std::to_string(i));
        // Sizes run from 9000 to 24000 bytes and each file has its own letter, so a short or
        // mixed-up read differs from the expected text.
        contents.push_back(std::string(static_cast<size_t>(9000 + 3000 * i), static_cast<char>('a' + i)));
        std::ofstream(files.back(), std::ios::binary) << contents.back();
    }
    Quillar_ClearFileCache();

    const int words = 1500, threads = 6;
    // Each thread writes only its own map and its own counter, so the test's bookkeeping needs no
    // lock.
    std::vector<std::map<std::string, uint32_t>> seen(threads);
    std::vector<int> badReads(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++) {
        workers.emplace_back([&, t] {
            std::vector<int> order(words);
            for (int i = 0; i < words; i++)
                order[i] = i;
            // Seeding with the thread number gives the threads different orders that repeat from
            // run to run.
            std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(t)));
            for (int i = 0; i < words; i++) {
                std::string w = word(order[i]);
                seen[t][w] = nametable_intern(w.c_str());
                if (i % 50 == 0) {
                    // Thread t starts at file t and moves on every 50 words: 30 reads, five per
                    // file.
                    size_t f = static_cast<size_t>((i / 50 + t) % 6);
                    unsigned char *data = nullptr;
                    uint32_t length = 0;
                    if (Quillar_ReadFileCached(files[f].c_str(), &data, &length) != 0 ||
                        std::string(reinterpret_cast<char *>(data), length) != contents[f])
                        badReads[t]++;
                    free(data);
                }
            }
        });
    }
    for (auto &w : workers)
        w.join();

    // 1500 words with distinct handles between 1 and 1500 leave no gap, which proves the numbering
    // dense.
    std::vector<bool> used(words + 1, false);
    for (const auto &[w, handle] : seen[0]) {
        ASSERT_GE(handle, 1u);
        ASSERT_LE(handle, static_cast<uint32_t>(words));
        EXPECT_FALSE(used[handle]);
        used[handle] = true;
        EXPECT_EQ(nametable_getText(handle), w);
    }
    for (int t = 0; t < threads; t++) {
        EXPECT_EQ(seen[t], seen[0]) << t;
        EXPECT_EQ(badReads[t], 0) << t;
    }
    EXPECT_EQ(nametable_getText(words + 1), nullptr);
    Quillar_ClearFileCache();
    std::filesystem::remove_all(folder);
}

}  // namespace
