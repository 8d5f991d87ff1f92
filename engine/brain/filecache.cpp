#include "engine/brain/filecache.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "engine/brain/datapath.h"
#include "engine/brain/fileio.h"
#include "engine/brain/locks.h"

namespace {

// ---------------------------------------------------------------------------
// The cache proper. Every function here expects "file_cache" to be held.

struct BucketNode {
    FileCacheEntry *entry;
    BucketNode *next;
};

struct FileCache {
    BucketNode *buckets[FILECACHE_BUCKETS];
    FileCacheEntry *head;   // most recently used
    FileCacheEntry *tail;   // least recently used
    uint32_t total;         // sum of the cached lengths
};

FileCache cache;

void freeEntry(FileCacheEntry *entry)
{
    if (entry == nullptr)
        return;
    free(entry->path);
    free(entry->data);
    free(entry);
}

void unlinkRecency(FileCacheEntry *entry)
{
    if (entry->prev != nullptr)
        entry->prev->next = entry->next;
    else
        cache.head = entry->next;
    if (entry->next != nullptr)
        entry->next->prev = entry->prev;
    else
        cache.tail = entry->prev;
    entry->prev = entry->next = nullptr;
}

void pushRecencyHead(FileCacheEntry *entry)
{
    entry->prev = nullptr;
    entry->next = cache.head;
    if (cache.head != nullptr)
        cache.head->prev = entry;
    cache.head = entry;
    if (cache.tail == nullptr)
        cache.tail = entry;
}

void unlinkBucket(FileCacheEntry *entry)
{
    BucketNode **link = &cache.buckets[entry->hash & (FILECACHE_BUCKETS - 1)];
    while (*link != nullptr) {
        if ((*link)->entry == entry) {
            BucketNode *node = *link;
            *link = node->next;
            free(node);
            return;
        }
        link = &(*link)->next;
    }
}

// Takes an entry out of the cache entirely (its length leaves the total);
// the entry itself is not freed.
void detachEntry(FileCacheEntry *entry)
{
    unlinkBucket(entry);
    unlinkRecency(entry);
    cache.total -= entry->length;
}

FileCacheEntry *findEntry(const char *path, uint32_t hash)
{
    for (BucketNode *node = cache.buckets[hash & (FILECACHE_BUCKETS - 1)]; node != nullptr;
         node = node->next) {
        if (node->entry->hash == hash && strcmp(node->entry->path, path) == 0)
            return node->entry;
    }
    return nullptr;
}

void dropEntry(const char *path)
{
    FileCacheEntry *entry = findEntry(path, Quillar_OneAtATimeHash(path));
    if (entry != nullptr) {
        detachEntry(entry);
        freeEntry(entry);
    }
}

// A copy of the path's cached data: 0 and the copy, 1 when the path is not
// cached, 2 when the copy cannot be allocated.
int lookupEntry(const char *path, unsigned char **data, uint32_t *length)
{
    FileCacheEntry *entry = findEntry(path, Quillar_OneAtATimeHash(path));
    if (entry == nullptr)
        return 1;
    size_t size = entry->length > 0 ? entry->length : 1;
    unsigned char *copy = static_cast<unsigned char *>(malloc(size));
    if (copy == nullptr)
        return 2;
    memcpy(copy, entry->data, size);
    unlinkRecency(entry);
    pushRecencyHead(entry);
    *data = copy;
    *length = entry->length;
    return 0;
}

// Caches n bytes as the path's contents. Files over the size limit, and
// entries that cannot be allocated, are simply not cached.
void storeEntry(const char *path, const unsigned char *data, uint32_t n)
{
    uint32_t hash = Quillar_OneAtATimeHash(path);
    FileCacheEntry *entry = findEntry(path, hash);
    if (n > FILECACHE_MAX_FILE) {
        if (entry != nullptr) {
            detachEntry(entry);
            freeEntry(entry);
        }
        return;
    }

    if (entry != nullptr) {
        detachEntry(entry);
        if (!(n > 0 && n <= entry->length)) {
            free(entry->data);
            entry->data = static_cast<unsigned char *>(malloc(n > 0 ? n : 1));
            if (entry->data == nullptr) {
                freeEntry(entry);
                return;
            }
        }
    } else {
        entry = static_cast<FileCacheEntry *>(calloc(1, sizeof(FileCacheEntry)));
        if (entry == nullptr)
            return;
        entry->hash = hash;
        entry->path = strdup(path);
        entry->data = static_cast<unsigned char *>(malloc(n > 0 ? n : 1));
        if (entry->path == nullptr || entry->data == nullptr) {
            freeEntry(entry);
            return;
        }
    }
    if (n > 0)
        memcpy(entry->data, data, n);
    else
        entry->data[0] = 0;
    entry->length = n;

    BucketNode *node = static_cast<BucketNode *>(malloc(sizeof(BucketNode)));
    if (node == nullptr) {
        freeEntry(entry);
        return;
    }

    cache.total += n;
    while (cache.total > FILECACHE_MAX_TOTAL && cache.tail != nullptr) {
        FileCacheEntry *oldest = cache.tail;
        detachEntry(oldest);
        freeEntry(oldest);
    }
    pushRecencyHead(entry);
    BucketNode **bucket = &cache.buckets[hash & (FILECACHE_BUCKETS - 1)];
    node->entry = entry;
    node->next = *bucket;
    *bucket = node;
}

// ---------------------------------------------------------------------------
// File access

// The real path of a logical path ("/scsi0/..." lives in the engine's data
// folder; other paths stay as they are); false when it does not fit.
bool realPath(const char *path, char *out, size_t size)
{
    return brain_DataPath(path, out, size) == 0;
}

// Creates a new, empty temporary file in the target's folder, under a short
// name of its own, with the target's permissions when the target exists
// (else those of any new file). Its path goes into out; false when none can
// be made.
bool makeTemporary(const char *target, char *out, size_t size)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // The cache's own generator for the names; used under "file_cache".
    static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(getpid()));
    const char *slash = strrchr(target, '/');
    int folderLength = slash != nullptr ? static_cast<int>(slash - target) + 1 : 0;
    struct stat targetInfo;
    bool haveMode = stat(target, &targetInfo) == 0 && S_ISREG(targetInfo.st_mode);
    for (int attempt = 0; attempt < 100; attempt++) {
        char suffix[8];
        for (char &c : suffix)
            c = letters[random() % (sizeof(letters) - 1)];
        int written = snprintf(out, size, "%.*s.filecache-%.8s.tmp", folderLength, target, suffix);
        if (written < 0 || static_cast<size_t>(written) >= size)
            return false;
        int fd = open(out, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        if (haveMode)
            (void)fchmod(fd, targetInfo.st_mode & 07777);
        close(fd);
        return true;
    }
    return false;
}

int readFile(const char *path, unsigned char **data, uint32_t *length)
{
    FILE *stream = brain_OpenDataFile(path);
    if (stream == nullptr)
        return 1;

    int result = 0;
    int64_t size = -1;
    if (file_Seek(stream, 0, 2) == 0)
        size = file_Tell(stream);
    if (size < 0 || file_Seek(stream, 0, 0) != 0) {
        result = 1;  // not a file whose length can be read
    } else if (static_cast<uint64_t>(size) > UINT32_MAX) {
        *length = 0;
        result = 2;  // beyond what a 32-bit length can deliver
    } else {
        *length = static_cast<uint32_t>(size);
        unsigned char *buffer = static_cast<unsigned char *>(malloc(size > 0 ? size : 1));
        if (buffer == nullptr) {
            result = 2;
        } else {
            buffer[0] = 0;
            uint32_t done = 0;
            while (done < *length) {
                size_t got = file_Read(stream, buffer + done, *length - done);
                if (got == 0)
                    break;
                done += static_cast<uint32_t>(got);
            }
            if (done < *length) {
                free(buffer);
                result = 4;
            } else {
                *data = buffer;
                storeEntry(path, buffer, *length);
            }
        }
    }
    file_Close(stream);
    return result;
}

int writeFile(const char *path, const unsigned char *data, uint32_t length)
{
    char temporary[PATH_MAX];
    if (!makeTemporary(path, temporary, sizeof temporary))
        return 3;
    // The new contents go to a temporary file that replaces the target only
    // once complete, so a failed write leaves the old file intact.
    FILE *stream = file_Open(temporary, 0x15);  // write, create, binary
    if (stream == nullptr) {
        unlink(temporary);
        return 3;
    }
    uint32_t done = 0;
    while (done < length) {
        size_t put = file_Write(stream, data + done, length - done);
        if (put == 0)
            break;
        done += static_cast<uint32_t>(put);
    }
    // Data still buffered in the stream counts as written only once the
    // close has flushed it.
    bool complete = file_Close(stream) == 0 && done == length;
    if (!complete) {
        unlink(temporary);
        dropEntry(path);
        return 5;
    }
    if (rename(temporary, path) != 0) {
        unlink(temporary);
        return 3;
    }
    storeEntry(path, data, length);
    return 0;
}

}  // namespace

uint32_t Quillar_OneAtATimeHash(const char *text)
{
    uint32_t hash = 0;
    if (text == nullptr)
        return 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        hash += *p;
        hash += hash << 10;
        hash ^= hash >> 6;
    }
    hash += hash << 3;
    hash ^= hash >> 11;
    hash += hash << 15;
    return hash;
}

int Quillar_ReadFileCached(const char *path, unsigned char **data, uint32_t *length)
{
    if (path == nullptr || data == nullptr || length == nullptr)
        return 3;
    *data = nullptr;
    *length = 0;
    char real[PATH_MAX];
    if (!realPath(path, real, sizeof real))
        return 1;
    int locked = Quillar_SemTake(QUILLAR_SEM_FILE_CACHE, "file_cache");
    int result = lookupEntry(real, data, length);
    if (result == 1)
        result = readFile(real, data, length);
    if (locked == 0)
        Quillar_SemGive(QUILLAR_SEM_FILE_CACHE, "file_cache");
    return result;
}

int Quillar_WriteFileCached(const char *path, const void *data, uint32_t length)
{
    if (path == nullptr || data == nullptr)
        return 3;
    char real[PATH_MAX];
    if (!realPath(path, real, sizeof real))
        return 3;
    int locked = Quillar_SemTake(QUILLAR_SEM_FILE_CACHE, "file_cache");
    int result = writeFile(real, static_cast<const unsigned char *>(data), length);
    if (locked == 0)
        Quillar_SemGive(QUILLAR_SEM_FILE_CACHE, "file_cache");
    return result;
}

void Quillar_ReleaseCachedFile(const char *path)
{
    char real[PATH_MAX];
    if (path == nullptr || !realPath(path, real, sizeof real))
        return;
    int locked = Quillar_SemTake(QUILLAR_SEM_FILE_CACHE, "file_cache");
    dropEntry(real);
    if (locked == 0)
        Quillar_SemGive(QUILLAR_SEM_FILE_CACHE, "file_cache");
}

void Quillar_ClearFileCache(void)
{
    for (BucketNode *&bucket : cache.buckets) {
        while (bucket != nullptr) {
            BucketNode *node = bucket;
            bucket = node->next;
            free(node);
        }
    }
    FileCacheEntry *entry = cache.head;
    while (entry != nullptr) {
        FileCacheEntry *next = entry->next;
        freeEntry(entry);
        entry = next;
    }
    cache.head = cache.tail = nullptr;
    cache.total = 0;
}

// ---------------------------------------------------------------------------
// File identifiers: three type letters and five base-32 characters.

namespace {

const char idAlphabet[] = "012345ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const char idTypes[16][4] = {"UNK", "USR", "ICC", "DNM", "DST", "LOG", "SPT", "PRF",
                             "CON", "NIM", "MGD", "DOC", "PDF", "RES", "XRS", "UNK"};

}  // namespace

int Quillar_MakeFileId(uint32_t value, char *out)
{
    if (out == nullptr)
        return -1;
    memcpy(out, idTypes[(value >> 25) & 0xF], 3);
    for (int i = 0; i < 5; i++)
        out[3 + i] = idAlphabet[(value >> (20 - 5 * i)) & 0x1F];
    out[8] = '\0';
    return 0;
}

int Quillar_ParseFileId(const char *text, uint32_t *value)
{
    if (value == nullptr)
        return -99;
    *value = 0;
    if (text == nullptr)
        return -1;
    for (int i = 0; i < 8; i++) {
        if (text[i] == '\0')
            return -1;
    }
    if (text[8] != '\0')
        return -99;
    int type = -1;
    for (int t = 0; t < 16 && type < 0; t++) {
        if (memcmp(text, idTypes[t], 3) == 0)
            type = t;
    }
    if (type < 0)
        return -99;
    uint32_t number = 0;
    for (int i = 3; i < 8; i++) {
        char c = text[i];
        uint32_t digit;
        if (c >= '0' && c <= '5')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'Z')
            digit = static_cast<uint32_t>(c - 'A') + 6;
        else
            return -99;
        number = number << 5 | digit;
    }
    *value = static_cast<uint32_t>(type) << 25 | number;
    return 0;
}
