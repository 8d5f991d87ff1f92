// The colour cache of 8-bit transforms.

#include "engine/transform/colourcache.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>

namespace {

// splitmix64: the cache's own generator. Its state lives in the cache.
uint64_t nextRandom(uint64_t *state) {
    uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A fresh seed: the clock, the cache's address and a process-wide counter,
// so that caches created together still draw different words.
uint64_t freshSeed(const void *cache) {
    static std::atomic<uint64_t> counter{0};
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t s = (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
    s ^= (uint64_t)(uintptr_t)cache * 0x9E3779B97F4A7C15ull;
    s ^= counter.fetch_add(1, std::memory_order_relaxed) << 48;
    uint64_t mixed = s;
    mixed = nextRandom(&mixed);
    return mixed != 0 ? mixed : 1;
}

} // namespace

int cmm_initColorCache(CMMColorCache *cache, int n, int words) {
    if (cache == NULL) return 0;
    cmm_freeColorCache(cache);
    if (n < 1) n = CMM_CACHE_MIN_BITS;
    if (n > CMM_CACHE_MAX_BITS) n = CMM_CACHE_MAX_BITS;
    if (words < 0) words = 0;
    if (words > CMM_CACHE_WORDS) words = CMM_CACHE_WORDS;

    uint32_t *table = (uint32_t *)malloc(CMM_CACHE_WORDS * sizeof(uint32_t));
    if (table == NULL) return 0;
    if (n < CMM_CACHE_MIN_BITS) {
        free(table);
        return 0;
    }
    uint8_t *slots = NULL;
    while (n >= CMM_CACHE_MIN_BITS) {
        slots = (uint8_t *)malloc(((size_t)1 << n) * CMM_CACHE_SLOT_BYTES);
        if (slots != NULL) break;
        --n;
    }
    if (slots == NULL) {
        free(table);
        return 0;
    }
    int slotCount = 1 << n;
    memset(slots, 0, (size_t)slotCount * CMM_CACHE_SLOT_BYTES);

    // Draw each word distinct from all earlier ones, giving up after 256
    // draws (then the 256th draw stays). `used` marks the words drawn so far.
    if (cache->randomState == 0) cache->randomState = freshSeed(cache);
    uint64_t used[(1 << CMM_CACHE_MAX_BITS) / 64];
    memset(used, 0, sizeof(used));
    uint32_t mask = (uint32_t)slotCount - 1;
    for (int i = 0; i < words; ++i) {
        uint32_t r = 0;
        for (int draw = 0; draw < 256; ++draw) {
            r = (uint32_t)(nextRandom(&cache->randomState) >> 32) & mask;
            if ((used[r >> 6] & (1ull << (r & 63))) == 0) break;
        }
        table[i] = r;
        used[r >> 6] |= 1ull << (r & 63);
    }
    for (int i = words; i < CMM_CACHE_WORDS; ++i) table[i] = 0;

    cache->randomTable = table;
    cache->slots = slots;
    cache->slotCount = slotCount;
    cmm_resetColorCache(cache);
    return slotCount;
}

void cmm_resetColorCache(CMMColorCache *cache) {
    if (cache == NULL || cache->slotCount == 0 || cache->slots == NULL ||
        cache->randomTable == NULL)
        return;
    memset(cache->slots, 0, (size_t)cache->slotCount * CMM_CACHE_SLOT_BYTES);

    // An empty slot has a zero key, which matches the all-zero colour: give
    // the slot that colour hashes to the key of a colour that hashes
    // elsewhere, so the first lookup of (0, 0, 0[, 0]) misses. Channel 0 is
    // tried first; channels 1 and 2 serve when every T0 word is the same.
    const uint32_t *t = cache->randomTable;
    uint32_t h0 = t[0] ^ t[256] ^ t[512] ^ t[768];
    uint8_t *slot = cache->slots + (size_t)h0 * CMM_CACHE_SLOT_BYTES;
    for (int channel = 0; channel < 3; ++channel) {
        const uint32_t *sub = t + 256 * channel;
        for (int i = 1; i < 256; ++i) {
            if (sub[i] != sub[0]) {
                slot[channel] = (uint8_t)i;
                return;
            }
        }
    }
}

void cmm_freeColorCache(CMMColorCache *cache) {
    if (cache == NULL) return;
    if (cache->randomTable != NULL) free(cache->randomTable);
    if (cache->slots != NULL) free(cache->slots);
    cache->randomTable = NULL;
    cache->slots = NULL;
    cache->slotCount = 0;
}
