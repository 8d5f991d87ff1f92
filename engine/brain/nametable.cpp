/*
 * Gives each distinct text a small integer handle and finds the text again from it. Two structures
 * index the same stored copies: hash buckets lead from a text to its handle, and an array of
 * fixed-size blocks leads from a handle to its text by arithmetic alone. Interning hashes the
 * text, takes the lock, searches the bucket and appends only when nothing matches. The blocks own
 * the texts while the entries merely point at them. Destroying and dumping take no lock, so the
 * caller must keep other threads out.
 */
#include "engine/brain/nametable.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <random>

#include "engine/brain/locks.h"

namespace {

const uint32_t blockCapacity = 256;
const uint32_t bucketCount = 1024;

// Texts are stored in blocks of 256; block k holds the handles
// [k * 256 + 1, k * 256 + 257). A text is never moved once stored.
struct NameBlock {
    uint32_t first;
    uint32_t capacity;
    uint32_t count;
    char *texts[blockCapacity];
};

struct NameEntry {
    uint32_t hash;
    uint32_t handle;
    const char *text;   // the stored copy, for comparing without a block lookup
    NameEntry *next;
};

// All zero is a valid empty table, which is why calloc is enough to create one.
struct NameTable {
    NameEntry *buckets[bucketCount];
    NameBlock **blocks;     // the blocks in handle order
    uint32_t blockCount;
    uint32_t blockSlots;    // room in `blocks`
};

// The table; only touched under the "nametable" lock (or at shutdown).
NameTable *nameTable = nullptr;

// The hash's byte permutation, built once per process by a generator of its
// own; it outlives every table.
unsigned char permutation[256];
std::once_flag permutationOnce;

// The seed is fixed, so every run gets the same permutation. Swapping keeps each byte value
// present exactly once.
void buildPermutation()
{
    for (int i = 0; i < 256; i++)
        permutation[i] = static_cast<unsigned char>(i);
    std::minstd_rand shuffle(0x5eed1u);
    for (int round = 0; round < 7; round++) {
        for (int i = 0; i < 256; i++) {
            int j = static_cast<int>(shuffle() & 255);
            unsigned char swap = permutation[i];
            permutation[i] = permutation[j];
            permutation[j] = swap;
        }
    }
}

uint32_t hashText(const char *text)
{
    std::call_once(permutationOnce, buildPermutation);
    uint32_t hash = permutation[0];
    // Bytes are read as unsigned so that values from 0x80 up index the permutation instead of
    // going negative. An empty text hashes to permutation[0].
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++)
        hash ^= permutation[*p] ^ (hash << 8) ^ (hash >> 1);
    return hash;
}

NameEntry *findEntry(const NameTable *table, const char *text, uint32_t hash)
{
    for (NameEntry *entry = table->buckets[hash & (bucketCount - 1)]; entry != nullptr;
         entry = entry->next) {
        // Comparing the full hash first avoids most string compares, since texts in one bucket
        // share only the low ten bits.
        if (entry->hash == hash && strcmp(entry->text, text) == 0)
            return entry;
    }
    return nullptr;
}

const char *textOf(const NameTable *table, uint32_t handle)
{
    if (handle == 0)
        return nullptr;
    // Handle 256 gives block 0, position 255; handle 257 gives block 1, position 0. This holds
    // only while every block but the last is full.
    uint32_t block = (handle - 1) / blockCapacity;
    if (block >= table->blockCount)
        return nullptr;
    const NameBlock *holder = table->blocks[block];
    uint32_t position = handle - holder->first;
    return position < holder->count ? holder->texts[position] : nullptr;
}

// Stores a new text and indexes it; 0 when memory runs out, leaving the
// table as it was.
uint32_t addText(NameTable *table, const char *text, uint32_t hash)
{
    NameBlock *last = table->blockCount > 0 ? table->blocks[table->blockCount - 1] : nullptr;
    bool needBlock = last == nullptr || last->count >= last->capacity;
    // The next block would end at first + 511, so this stops before a handle could wrap round to
    // 0, which means no name.
    if (needBlock && last != nullptr && last->first > UINT32_MAX - 2 * blockCapacity)
        return 0;  // the handle range is used up

    // Everything that can fail is done before the first change to the index, so a failure only has
    // to free these pieces.
    char *copy = strdup(text);
    NameEntry *entry = static_cast<NameEntry *>(malloc(sizeof(NameEntry)));
    NameBlock *fresh = nullptr;
    if (needBlock) {
        fresh = static_cast<NameBlock *>(calloc(1, sizeof(NameBlock)));
        // The array doubles when full: 8 slots hold 2048 texts, and the next one grows it to 16.
        // Only block pointers move, never the blocks or texts. A failed realloc leaves the old
        // array in use, and a grown one is kept even if another allocation failed.
        if (fresh != nullptr && table->blockCount == table->blockSlots) {
            uint32_t slots = table->blockSlots ? table->blockSlots * 2 : 8;
            NameBlock **grown =
                static_cast<NameBlock **>(realloc(table->blocks, slots * sizeof(NameBlock *)));
            if (grown != nullptr) {
                table->blocks = grown;
                table->blockSlots = slots;
            } else {
                free(fresh);
                fresh = nullptr;
            }
        }
    }
    if (copy == nullptr || entry == nullptr || (needBlock && fresh == nullptr)) {
        free(copy);
        free(entry);
        free(fresh);
        return 0;
    }

    if (needBlock) {
        fresh->first = last != nullptr ? last->first + blockCapacity : 1;
        fresh->capacity = blockCapacity;
        table->blocks[table->blockCount++] = fresh;
        last = fresh;
    }
    // The handle must be computed before count is raised; in a new first block this gives 1.
    uint32_t handle = last->first + last->count;
    last->texts[last->count++] = copy;

    NameEntry **bucket = &table->buckets[hash & (bucketCount - 1)];
    entry->hash = hash;
    entry->handle = handle;
    entry->text = copy;
    entry->next = *bucket;
    *bucket = entry;
    return handle;
}

NameTable *ensureTable()
{
    if (nameTable == nullptr)
        nameTable = static_cast<NameTable *>(calloc(1, sizeof(NameTable)));
    return nameTable;
}

// The table is changed only under its lock: when the lock cannot be had the
// operation is refused rather than run unguarded.
bool takeLock()
{
    return Quillar_SemTake(QUILLAR_SEM_NAMETABLE, "nametable") == 0;
}

void giveLock()
{
    Quillar_SemGive(QUILLAR_SEM_NAMETABLE, "nametable");
}

}  // namespace

uint32_t nametable_intern(const char *text)
{
    if (text == nullptr)
        return 0;
    // Hashing needs no table, so it is done before the lock is taken.
    uint32_t hash = hashText(text);
    if (!takeLock())
        return 0;
    uint32_t handle = 0;
    NameTable *table = ensureTable();
    if (table != nullptr) {
        // Search and insertion share one hold of the lock; otherwise two threads could both miss
        // the same new text and give it two handles.
        NameEntry *entry = findEntry(table, text, hash);
        handle = entry != nullptr ? entry->handle : addText(table, text, hash);
    }
    giveLock();
    return handle;
}

const char *nametable_getText(uint32_t handle)
{
    if (!takeLock())
        return nullptr;
    NameTable *table = ensureTable();
    const char *text = table != nullptr ? textOf(table, handle) : nullptr;
    giveLock();
    return text;
}

int nametable_contains(const char *text)
{
    if (text == nullptr)
        return 0;
    uint32_t hash = hashText(text);
    if (!takeLock())
        return 0;
    // Unlike the other two locked calls, this does not create a missing table.
    int found = nameTable != nullptr && findEntry(nameTable, text, hash) != nullptr;
    giveLock();
    return found;
}

void nametable_destroy(void)
{
    NameTable *table = nameTable;
    if (table == nullptr)
        return;
    // The entries are freed without their texts, which the blocks own and free below; freeing them
    // here too would be a double free.
    for (NameEntry *&bucket : table->buckets) {
        while (bucket != nullptr) {
            NameEntry *entry = bucket;
            bucket = entry->next;
            free(entry);
        }
    }
    for (uint32_t b = 0; b < table->blockCount; b++) {
        NameBlock *block = table->blocks[b];
        for (uint32_t i = 0; i < block->count; i++)
            free(block->texts[i]);
        free(block);
    }
    free(table->blocks);
    free(table);
    nameTable = nullptr;
}

void nametable_dump(void)
{
    const NameTable *table = nameTable;
    if (table == nullptr)
        return;
    for (uint32_t b = 0; b < table->blockCount; b++) {
        const NameBlock *block = table->blocks[b];
        for (uint32_t i = 0; i < block->count; i++)
            printf("%5ld: %s\n", static_cast<long>(block->first + i), block->texts[i]);
    }
    fflush(stdout);
}
