#ifndef ENGINE_BRAIN_FILECACHE_H
#define ENGINE_BRAIN_FILECACHE_H

// A small cache of whole files, kept under the engine lock "file_cache".
// A file of more than 32768 bytes is never cached and the cached data never
// totals more than 65536 bytes; the least recently used files leave first.
// Paths under the logical data root "/scsi0/" are the files of the engine's
// data folder (brain_DataPath); a file is cached under its real path.
//
// Result codes:
//   Quillar_ReadFileCached   0 data delivered, 1 not cached and the file cannot
//                            be opened or is not a regular file (a named pipe
//                            or a device is never opened), 2 no memory for
//                            the data, 3 a NULL
//                            argument, 4 the file was read short
//   Quillar_WriteFileCached  0 written and cached, 3 the path or data is NULL
//                            or the file cannot be opened, 5 written short (the
//                            path's entry is dropped)

#include <stdint.h>

#define FILECACHE_MAX_FILE 32768u
#define FILECACHE_MAX_TOTAL 65536u
#define FILECACHE_BUCKETS 64

typedef struct FileCacheEntry {
    uint32_t hash;                  // one-at-a-time hash of the path
    char *path;                     // owned copy
    uint32_t length;                // bytes of data in use
    unsigned char *data;            // owned; at least one byte
    struct FileCacheEntry *prev;    // recency list: towards the most recent
    struct FileCacheEntry *next;    // recency list: towards the least recent
} FileCacheEntry;

// Reads a whole file, from the cache when it is held there. On 0, *data is a
// new buffer of max(*length, 1) bytes that the caller frees (an empty file
// gives one zero byte).
int Quillar_ReadFileCached(const char *path, unsigned char **data, uint32_t *length);

// Writes a whole file (replacing it) and keeps the cache in step. length may
// be 0. A failed or short write leaves the file as it was.
int Quillar_WriteFileCached(const char *path, const void *data, uint32_t length);

// Drops the path's entry, if any.
void Quillar_ReleaseCachedFile(const char *path);

// Frees every entry. Only at engine shutdown; takes no lock.
void Quillar_ClearFileCache(void);

// Bob Jenkins' one-at-a-time hash of a zero-terminated text (0 for NULL).
uint32_t Quillar_OneAtATimeHash(const char *text);

// The 8-character identifier of a 29-bit value (three type letters and five
// base-32 characters) into out (9 bytes with the terminator). 0; -1 for NULL.
int Quillar_MakeFileId(uint32_t value, char *out);

// Reads an identifier: 0 with the value, -1 when it has fewer than 8
// characters, -99 for a NULL out, a ninth character, an unknown type or a
// character outside the alphabet.
int Quillar_ParseFileId(const char *text, uint32_t *value);

#endif
