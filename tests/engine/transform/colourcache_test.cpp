// The colour cache of 8-bit transforms: sizes, random words, reset, free.

#include "engine/transform/colourcache.h"

#include <gtest/gtest.h>

#include <string.h>

#include <set>

namespace {

uint32_t slotKey(const CMMColorCache &cache, uint32_t slot) {
    uint32_t key;
    memcpy(&key, cache.slots + (size_t)slot * CMM_CACHE_SLOT_BYTES, 4);
    return key;
}

} // namespace

TEST(ColorCache, SlotCountFollowsTheRequestedSize) {
    struct Case {
        int n;
        int slots;
    };
    const Case cases[] = {{0, 32},   {-3, 32},    {5, 32},     {14, 16384}, {16, 65536},
                          {17, 65536}, {100, 65536}, {1, 0},    {4, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "n = " << c.n);
        CMMColorCache cache = {};
        EXPECT_EQ(cmm_initColorCache(&cache, c.n, 1024), c.slots);
        EXPECT_EQ(cache.slotCount, c.slots);
        if (c.slots == 0) {
            EXPECT_EQ(cache.randomTable, nullptr);
            EXPECT_EQ(cache.slots, nullptr);
        } else {
            EXPECT_NE(cache.randomTable, nullptr);
            EXPECT_NE(cache.slots, nullptr);
        }
        cmm_freeColorCache(&cache);
    }
    EXPECT_EQ(cmm_initColorCache(nullptr, 14, 768), 0);
}

TEST(ColorCache, RandomWordsAreValidDistinctAndZeroBeyondTheDrawn) {
    for (int words : {768, 1024}) {
        SCOPED_TRACE(testing::Message() << words << " words");
        CMMColorCache cache = {};
        ASSERT_EQ(cmm_initColorCache(&cache, 14, words), 16384);
        std::set<uint32_t> seen;
        for (int i = 0; i < CMM_CACHE_WORDS; ++i) {
            ASSERT_LT(cache.randomTable[i], 16384u);
            if (i < words) seen.insert(cache.randomTable[i]);
            else ASSERT_EQ(cache.randomTable[i], 0u) << i;
        }
        // 16384 possible words: 256 draws per word always find a new one.
        EXPECT_EQ(seen.size(), (size_t)words);
        cmm_freeColorCache(&cache);
    }
}

TEST(ColorCache, ThreeChannelTablesIgnoreTheFourthByte) {
    CMMColorCache cache = {};
    ASSERT_GT(cmm_initColorCache(&cache, 14, 768), 0);
    for (int c3 = 0; c3 < 256; ++c3) {
        ASSERT_EQ(cmm_colorCacheHash4(&cache, 12, 200, 7, (uint8_t)c3),
                  cmm_colorCacheHash3(&cache, 12, 200, 7));
    }
    cmm_freeColorCache(&cache);
}

// Small tables cannot give 1024 distinct words: creation still ends, and
// every word is a valid slot index.
TEST(ColorCache, SmallTableWithManyWordsStaysValid) {
    CMMColorCache cache = {};
    ASSERT_EQ(cmm_initColorCache(&cache, 5, 1024), 32);
    std::set<uint32_t> seen;
    for (int i = 0; i < CMM_CACHE_WORDS; ++i) {
        ASSERT_LT(cache.randomTable[i], 32u);
        seen.insert(cache.randomTable[i]);
    }
    EXPECT_EQ(seen.size(), 32u);
    for (int c0 = 0; c0 < 256; c0 += 17)
        for (int c3 = 0; c3 < 256; c3 += 5)
            ASSERT_LT(cmm_colorCacheHash4(&cache, (uint8_t)c0, 1, 2, (uint8_t)c3), 32u);
    cmm_freeColorCache(&cache);
}

// An empty slot has a zero key; the slot that the all-zero colour hashes to
// must not answer it, and the key written there belongs to a colour that
// hashes elsewhere.
TEST(ColorCache, ResetKeepsTheAllZeroColourFromAnEmptySlot) {
    for (int n : {5, 8, 14}) {
        for (int words : {768, 1024}) {
            SCOPED_TRACE(testing::Message() << "n " << n << ", " << words << " words");
            CMMColorCache cache = {};
            ASSERT_GT(cmm_initColorCache(&cache, n, words), 0);
            uint32_t h0 = cmm_colorCacheHash4(&cache, 0, 0, 0, 0);
            uint32_t key = slotKey(cache, h0);
            EXPECT_NE(key & 0xFFFFFFu, 0u); // no match on bytes 0..2 either
            uint8_t k[4];
            memcpy(k, &key, 4);
            EXPECT_NE(cmm_colorCacheHash4(&cache, k[0], k[1], k[2], k[3]), h0);
            // A used slot goes back to empty on reset.
            uint32_t other = (h0 + 1) & (uint32_t)(cache.slotCount - 1);
            memset(cache.slots + (size_t)other * 8, 0xAB, 8);
            memset(cache.slots + (size_t)h0 * 8, 0, 8);
            cmm_resetColorCache(&cache);
            EXPECT_EQ(slotKey(cache, other), 0u);
            EXPECT_EQ(slotKey(cache, h0), key);
            cmm_freeColorCache(&cache);
        }
    }
    cmm_resetColorCache(nullptr);
    CMMColorCache absent = {};
    cmm_resetColorCache(&absent);
}

TEST(ColorCache, CachesDrawTheirOwnWords) {
    CMMColorCache a = {}, b = {};
    ASSERT_GT(cmm_initColorCache(&a, 14, 1024), 0);
    ASSERT_GT(cmm_initColorCache(&b, 14, 1024), 0);
    EXPECT_NE(memcmp(a.randomTable, b.randomTable, CMM_CACHE_WORDS * sizeof(uint32_t)), 0);
    cmm_freeColorCache(&a);
    cmm_freeColorCache(&b);
}

TEST(ColorCache, FreeClearsAndIsRepeatable) {
    CMMColorCache cache = {};
    ASSERT_GT(cmm_initColorCache(&cache, 10, 768), 0);
    cmm_freeColorCache(&cache);
    EXPECT_EQ(cache.slotCount, 0);
    EXPECT_EQ(cache.randomTable, nullptr);
    EXPECT_EQ(cache.slots, nullptr);
    cmm_freeColorCache(&cache);
    cmm_freeColorCache(nullptr);
    // A second init on a live cache replaces it without leaking.
    ASSERT_EQ(cmm_initColorCache(&cache, 6, 768), 64);
    ASSERT_EQ(cmm_initColorCache(&cache, 7, 768), 128);
    cmm_freeColorCache(&cache);
}
