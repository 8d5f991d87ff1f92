#ifndef ENGINE_TRANSFORM_COLOURCACHE_H
#define ENGINE_TRANSFORM_COLOURCACHE_H

// The colour cache of an 8-bit transform: a hash table keyed by the input
// pixel's bytes that keeps output bytes already computed for that colour.
//
// The hash of a colour is the exclusive-or of one random word per channel
// value: hash(c0, c1, c2[, c3]) = T0[c0] ^ T1[c1] ^ T2[c2] [^ T3[c3]], with
// T0..T3 the four 256-word sub-tables of randomTable. Every word is below
// slotCount, so a hash is always a valid slot index.
//
// Slot layout (8 bytes): bytes 0..3 the key (channel 0 in byte 0; for a
// 3-channel input byte 3 is not part of the key), bytes 4..7 the output
// colour (channel 0 in byte 4).
//
// The cache has no lock of its own: the 8-bit kernel holds the owning
// transform's lock while it looks up and inserts. Init, reset and free take
// no lock and run while no conversion uses the transform.

#include <stdint.h>

#define CMM_CACHE_WORDS 1024     // words of randomTable (4 sub-tables of 256)
#define CMM_CACHE_SLOT_BYTES 8   // bytes per slot
#define CMM_CACHE_MIN_BITS 5     // smallest table: 32 slots
#define CMM_CACHE_MAX_BITS 16    // largest table: 65536 slots

typedef struct CMMColorCache {
    int slotCount;         // power of two 32..65536; 0 while no cache exists
    uint32_t *randomTable; // CMM_CACHE_WORDS words: T0 = [0..255], T1 = [256..511], ...
    uint8_t *slots;        // slotCount slots of CMM_CACHE_SLOT_BYTES bytes
    uint64_t randomState;  // state of the cache's own generator (seeded by init)
} CMMColorCache;

// Creates the random table and 2^n slots (n below 1 becomes 5, above 16
// becomes 16; 1..4 fail) and empties them. Draws `words` random words
// (clamped to 0..1024); the rest of the table is 0. When 2^n slots cannot
// be had, smaller powers of two down to 32 are tried. Returns slotCount, or
// 0 on failure with nothing left allocated (also for a NULL cache).
// The cache must be zeroed or hold an earlier cache, which is freed first.
int cmm_initColorCache(CMMColorCache *cache, int n, int words);

// Empties all slots; the slot the all-zero colour hashes to gets a key
// that cannot be mistaken for that colour. NULL or an absent cache: nothing.
void cmm_resetColorCache(CMMColorCache *cache);

// Frees both arrays, sets both pointers to NULL and slotCount to 0.
// NULL does nothing; arrays already NULL are skipped.
void cmm_freeColorCache(CMMColorCache *cache);

// Slot index of a 3-channel colour.
static inline uint32_t cmm_colorCacheHash3(const CMMColorCache *cache, uint8_t c0, uint8_t c1,
                                           uint8_t c2) {
    const uint32_t *t = cache->randomTable;
    return t[c0] ^ t[256 + c1] ^ t[512 + c2];
}

// Slot index of a 4-channel colour.
static inline uint32_t cmm_colorCacheHash4(const CMMColorCache *cache, uint8_t c0, uint8_t c1,
                                           uint8_t c2, uint8_t c3) {
    const uint32_t *t = cache->randomTable;
    return t[c0] ^ t[256 + c1] ^ t[512 + c2] ^ t[768 + c3];
}

#endif
