// Text conversions between UTF-8 and the named encodings, and the process-wide
// cache of encoding tables.

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine/brain/datapath.h"
#include "engine/brain/locks.h"
#include "engine/brain/nametable.h"
#include "engine/brain/outsink.h"
#include "engine/encodings/l10n.h"

BRAIN_LOG_CHANNEL(L10N, "L10N", 2)

namespace {

const char kEncodingFolder[] = "/scsi0/l10n";
const char kEncodingSubfolder[] = "/encoding/";
const size_t kLogicalPathSize = 261;  // the whole logical path, terminator included

const char kUTF8Name[] = "UTF8";
const char kUnicodeName[] = "Unicode";
const char kSJISName[] = "SJIS";

const uint16_t kByteOrderMark = 0xFEFF;
const uint16_t kSwappedByteOrderMark = 0xFFFE;

// ---------------------------------------------------------------------------
// Table cache: newest first; a name whose table could not be loaded keeps a
// node with a NULL table. Guarded by the "l10n" lock.

struct CacheNode {
    uint32_t handle;
    L10NTable *table;
    CacheNode *next;
};

CacheNode *gCache = nullptr;

// The logical path of an encoding's table file; false when the path does not
// fit (a cut-off path could name another encoding's file).
bool encodingLogicalPath(const char *name, char *path, size_t size)
{
    int n = snprintf(path, size, "%s%s%s", kEncodingFolder, kEncodingSubfolder, name);
    return n > 0 && (size_t)n < size;
}

// Finds or loads the table of an encoding handle: 0 with *table set, -16 when
// the encoding has no table, -99 when memory runs out.
int lookupTable(uint32_t handle, L10NTable **table)
{
    for (CacheNode *node = gCache; node; node = node->next) {
        if (node->handle == handle) {
            *table = node->table;
            return node->table ? 0 : L10N_ERR_UNKNOWN_ENCODING;
        }
    }
    const char *name = nametable_getText(handle);
    if (!name)
        return L10N_ERR_UNKNOWN_ENCODING;

    // A name that could reach outside the encoding folder names no encoding.
    L10NTable *loaded = nullptr;
    if (!strchr(name, '/') && !strstr(name, "..")) {
        char logical[kLogicalPathSize];
        char real[PATH_MAX];
        bool havePath = encodingLogicalPath(name, logical, sizeof logical) &&
                        brain_DataPath(logical, real, sizeof real) == 0;
        loaded = l10n_LoadTable(havePath ? real : nullptr, name);
    }
    if (loaded && strcmp(name, kSJISName) == 0) {
        loaded->preMap = l10n_SJISPreMap;
        loaded->preMapLength = L10N_SJIS_PREMAP_LENGTH;
    }

    CacheNode *node = (CacheNode *)malloc(sizeof(CacheNode));
    if (!node) {
        L10N_LogPrint(1, "Failed allocation\n");
        l10n_FreeTable(loaded);
        return L10N_ERR_FAILED;
    }
    if (!gCache)
        brain_SetEncodingRelease(L10N_FreeTables);
    node->handle = handle;
    node->table = loaded;
    node->next = gCache;
    gCache = node;
    *table = loaded;
    return loaded ? 0 : L10N_ERR_UNKNOWN_ENCODING;
}

// ---------------------------------------------------------------------------
// UTF-8 helpers

// Continuation bytes that follow a UTF-8 lead byte (0x80-0xBF count as
// characters of their own).
int continuationCount(unsigned char c)
{
    if (c < 0xC0)
        return 0;
    if (c < 0xE0)
        return 1;
    if (c < 0xF0)
        return 2;
    if (c < 0xF8)
        return 3;
    if (c < 0xFC)
        return 4;
    return 5;
}

bool isContinuation(unsigned char c)
{
    return c >= 0x80 && c <= 0xBF;
}

bool startsWithBOM(const unsigned char *s)
{
    return s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF;
}

// Checks that every lead byte has its continuation bytes; counts the
// characters, the bytes and the four-byte characters above U+FFFF.
struct Utf8Scan {
    size_t bytes;
    size_t chars;
    size_t supplementary;
};

bool scanUTF8(const unsigned char *s, Utf8Scan *scan)
{
    scan->bytes = scan->chars = scan->supplementary = 0;
    size_t i = 0;
    while (s[i]) {
        int n = continuationCount(s[i]);
        for (int k = 1; k <= n; k++)
            if (!isContinuation(s[i + k]))
                return false;
        if (n == 3 && ((s[i] == 0xF0 && s[i + 1] >= 0x90) || (s[i] >= 0xF1 && s[i] <= 0xF4)))
            scan->supplementary++;
        i += (size_t)n + 1;
        scan->chars++;
    }
    scan->bytes = i;
    return true;
}

// Validation shared by every direction that reads UTF-8: well-formed lead and
// continuation bytes, more than two bytes, and the byte-order mark.
bool validateUTF8(const unsigned char *s, Utf8Scan *scan)
{
    if (!scanUTF8(s, scan)) {
        L10N_LogPrint(1, "Invalid UTF-8 string!\n");
        return false;
    }
    if (scan->bytes <= 2 || !startsWithBOM(s)) {
        L10N_LogPrint(1, "Not a UTF-8 string!\n");
        return false;
    }
    return true;
}

// Decodes the (validated) character at s: its value and its length in bytes.
// One to three bytes give a 16-bit value, four bytes a value up to 0x1FFFFF;
// five and six bytes give U+FFFD.
uint32_t decodeUTF8(const unsigned char *s, int *length)
{
    int n = continuationCount(s[0]);
    *length = n + 1;
    switch (n) {
    case 0:
        return s[0];
    case 1:
        return (uint32_t)(s[0] & 0x1F) << 6 | (s[1] & 0x3F);
    case 2:
        return (uint32_t)(s[0] & 0x0F) << 12 | (uint32_t)(s[1] & 0x3F) << 6 | (s[2] & 0x3F);
    case 3:
        return (uint32_t)(s[0] & 0x07) << 18 | (uint32_t)(s[1] & 0x3F) << 12 |
               (uint32_t)(s[2] & 0x3F) << 6 | (s[3] & 0x3F);
    default:
        return L10N_REPLACEMENT_CHAR;
    }
}

// The composition of a kana with a combining mark that follows it at s, or 0.
// The mark is always a three-byte character.
uint32_t composeWithNextUTF8(uint32_t value, const unsigned char *s)
{
    if (value < 0x3040 || value > 0x30FF || continuationCount(s[0]) != 2)
        return 0;
    int length;
    uint32_t mark = decodeUTF8(s, &length);
    return l10n_ComposeKana(value, mark);
}

size_t utf8Length(uint32_t value)
{
    return value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
}

unsigned char *putUTF8(unsigned char *p, uint32_t value)
{
    if (value < 0x80) {
        *p++ = (unsigned char)value;
    } else if (value < 0x800) {
        *p++ = (unsigned char)(0xC0 | value >> 6);
        *p++ = (unsigned char)(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        *p++ = (unsigned char)(0xE0 | value >> 12);
        *p++ = (unsigned char)(0x80 | (value >> 6 & 0x3F));
        *p++ = (unsigned char)(0x80 | (value & 0x3F));
    } else {
        *p++ = (unsigned char)(0xF0 | value >> 18);
        *p++ = (unsigned char)(0x80 | (value >> 12 & 0x3F));
        *p++ = (unsigned char)(0x80 | (value >> 6 & 0x3F));
        *p++ = (unsigned char)(0x80 | (value & 0x3F));
    }
    return p;
}

unsigned char *putBOM(unsigned char *p)
{
    *p++ = 0xEF;
    *p++ = 0xBB;
    *p++ = 0xBF;
    return p;
}

void *allocateOutput(size_t size)
{
    void *p = malloc(size);
    if (!p)
        L10N_LogPrint(1, "Failed allocation\n");
    return p;
}

// ---------------------------------------------------------------------------
// Table encodings

// The Unicode value of the character at s[*i]; advances *i past it. A lead
// byte just before the terminator stands for U+FFFD on its own.
uint32_t tableCharAt(const L10NTable *table, const unsigned char *s, size_t *i)
{
    unsigned char b = s[*i];
    if (table->leadFlags[b]) {
        if (s[*i + 1] == 0) {
            *i += 1;
            return L10N_REPLACEMENT_CHAR;
        }
        uint32_t value = table->rows[table->toUnicode[b] + s[*i + 1]];
        *i += 2;
        return value;
    }
    *i += 1;
    return table->toUnicode[b];
}

int tableToUTF8(const L10NTable *table, const unsigned char *s, char **out)
{
    size_t size = 3;
    for (size_t i = 0; s[i];)
        size += utf8Length(tableCharAt(table, s, &i));
    unsigned char *result = (unsigned char *)allocateOutput(size + 1);
    if (!result)
        return -1;
    unsigned char *p = putBOM(result);
    for (size_t i = 0; s[i];)
        p = putUTF8(p, tableCharAt(table, s, &i));
    *p = 0;
    *out = (char *)result;
    return 0;
}

int tableFromUTF8(const L10NTable *table, const unsigned char *s, char **out)
{
    Utf8Scan scan;
    if (!validateUTF8(s, &scan))
        return -1;
    unsigned char *result = (unsigned char *)allocateOutput(scan.chars * 2 + 1);
    if (!result)
        return -1;
    unsigned char *p = result;
    size_t i = 3;
    while (s[i]) {
        int length;
        uint32_t value = decodeUTF8(s + i, &length);
        i += (size_t)length;
        if (length > 3) {
            value = L10N_REPLACEMENT_CHAR;
        } else {
            for (int k = 0; k + 1 < table->preMapLength; k += 2) {
                if (table->preMap[k] == value) {
                    value = table->preMap[k + 1];
                    break;
                }
            }
            uint32_t composed = composeWithNextUTF8(value, s + i);
            if (composed) {
                value = composed;
                i += 3;
            }
        }
        uint16_t code = table->pages[table->pageOffsets[value >> 8 & 0xFF] + (value & 0xFF)];
        if (code >= 256)
            *p++ = (unsigned char)(code >> 8);
        *p++ = (unsigned char)(code & 0xFF);
    }
    *p = 0;
    *out = (char *)result;
    return 0;
}

// ---------------------------------------------------------------------------
// "UTF8": a checked copy with kana composition.

int normaliseUTF8(const unsigned char *s, char **out)
{
    size_t length = strlen((const char *)s);
    if (length <= 2 || !startsWithBOM(s)) {
        L10N_LogPrint(1, "Not a UTF-8 string!\n");
        return -1;
    }
    Utf8Scan scan;
    if (!scanUTF8(s, &scan)) {
        L10N_LogPrint(1, "Invalid UTF-8 string!\n");
        return -1;
    }
    unsigned char *result = (unsigned char *)allocateOutput(length + 1);
    if (!result)
        return -1;
    unsigned char *p = result;
    size_t i = 0;
    while (s[i]) {
        int n;
        uint32_t value = decodeUTF8(s + i, &n);
        uint32_t composed = n == 3 ? composeWithNextUTF8(value, s + i + 3) : 0;
        if (composed) {
            p = putUTF8(p, composed);
            i += 6;
        } else {
            memcpy(p, s + i, (size_t)n);
            p += n;
            i += (size_t)n;
        }
    }
    *p = 0;
    *out = (char *)result;
    return 0;
}

// ---------------------------------------------------------------------------
// "Unicode": UTF-16 in the machine's byte order.

int utf8ToUnicode(const unsigned char *s, char **out)
{
    Utf8Scan scan;
    if (!validateUTF8(s, &scan))
        return -1;
    uint16_t *result =
        (uint16_t *)allocateOutput((scan.chars + scan.supplementary + 1) * sizeof(uint16_t));
    if (!result)
        return -1;
    uint16_t *p = result;
    size_t i = 0;
    while (s[i]) {
        int length;
        uint32_t value = decodeUTF8(s + i, &length);
        i += (size_t)length;
        if (length == 4) {
            uint32_t offset = value - 0x10000;  // wraps for values below 0x10000
            if (offset > 0xFFFFF) {
                *p++ = L10N_REPLACEMENT_CHAR;
            } else {
                *p++ = (uint16_t)(0xD800 + (offset >> 10));
                *p++ = (uint16_t)(0xDC00 + (offset & 0x3FF));
            }
        } else if (length > 4) {
            *p++ = L10N_REPLACEMENT_CHAR;
        } else {
            uint32_t composed = composeWithNextUTF8(value, s + i);
            if (composed) {
                value = composed;
                i += 3;
            }
            *p++ = (uint16_t)value;
        }
    }
    *p = 0;
    *out = (char *)result;
    return 0;
}

struct Utf16Reader {
    const unsigned char *s;
    bool swapped;
    uint16_t at(size_t k) const
    {
        uint16_t unit;
        memcpy(&unit, s + 2 * k, sizeof unit);
        return swapped ? (uint16_t)(unit << 8 | unit >> 8) : unit;
    }
};

// The value of the character at unit k and how many units it takes.
uint32_t utf16CharAt(const Utf16Reader &reader, size_t k, int *units)
{
    uint32_t unit = reader.at(k);
    *units = 1;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        uint32_t low = reader.at(k + 1);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            *units = 2;
            return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        return unit;
    }
    uint32_t composed = l10n_ComposeKana(unit, unit ? reader.at(k + 1) : 0);
    if (composed) {
        *units = 2;
        return composed;
    }
    return unit;
}

int unicodeToUTF8(const unsigned char *s, char **out)
{
    Utf16Reader reader{s, false};
    uint16_t first;
    memcpy(&first, s, sizeof first);
    size_t start = 1;
    if (first == kSwappedByteOrderMark) {
        reader.swapped = true;
    } else if (first != kByteOrderMark) {
        L10N_LogPrint(3, "String does not contain Unicode signature -- assuming 0xFEFF.\n");
        start = 0;
    }
    size_t size = 3;
    int units;
    for (size_t k = start; reader.at(k); k += (size_t)units)
        size += utf8Length(utf16CharAt(reader, k, &units));
    unsigned char *result = (unsigned char *)allocateOutput(size + 1);
    if (!result)
        return -1;
    unsigned char *p = putBOM(result);
    for (size_t k = start; reader.at(k); k += (size_t)units)
        p = putUTF8(p, utf16CharAt(reader, k, &units));
    *p = 0;
    *out = (char *)result;
    return 0;
}

// ---------------------------------------------------------------------------

int convert(const char *text, const char *encoding, char **out, bool toUTF8)
{
    if (!text || !out)
        return L10N_ERR_FAILED;
    const unsigned char *s = (const unsigned char *)text;
    int locked = Quillar_SemTake(QUILLAR_SEM_L10N, "l10n");

    const char *name = encoding && *encoding ? encoding : L10N_DEFAULT_ENCODING;
    uint32_t handle = nametable_intern(name);
    int result;
    if (!handle) {
        result = L10N_ERR_FAILED;
    } else if (strcmp(name, kUTF8Name) == 0) {
        result = normaliseUTF8(s, out);
    } else if (strcmp(name, kUnicodeName) == 0) {
        result = toUTF8 ? unicodeToUTF8(s, out) : utf8ToUnicode(s, out);
    } else {
        L10NTable *table = nullptr;
        result = lookupTable(handle, &table);
        if (result == 0)
            result = toUTF8 ? tableToUTF8(table, s, out) : tableFromUTF8(table, s, out);
    }
    if (result < 0 && result != L10N_ERR_UNKNOWN_ENCODING)
        result = L10N_ERR_FAILED;

    if (locked == 0)
        Quillar_SemGive(QUILLAR_SEM_L10N, "l10n");
    return result;
}

}  // namespace

int L10N_ToUTF8(const char *text, const char *encoding, char **out)
{
    return convert(text, encoding, out, true);
}

int L10N_FromUTF8(const char *text, const char *encoding, char **out)
{
    return convert(text, encoding, out, false);
}

int L10N_CountChars(const char *text, int *count)
{
    if (!text)
        return L10N_ERR_FAILED;
    const unsigned char *s = (const unsigned char *)text;
    long n = 0;
    if ((s[0] == 0xFE && s[1] == 0xFF) || (s[0] == 0xFF && s[1] == 0xFE)) {
        while (s[2 * n] != 0 || s[2 * n + 1] != 0)
            n++;
    } else if (startsWithBOM(s)) {
        size_t i = 0;
        while (s[i]) {
            int cont = continuationCount(s[i]);
            for (int k = 1; k <= cont; k++) {
                if (s[i + k] == 0) {
                    L10N_LogPrint(1, "Premature end of UTF-8 string\n");
                    return L10N_ERR_FAILED;
                }
            }
            i += (size_t)cont + 1;
            n++;
        }
    } else {
        return L10N_ERR_UNKNOWN_ENCODING;
    }
    if (count)
        *count = n > INT_MAX ? INT_MAX : (int)n;
    return 0;
}

int L10N_Free(char *text)
{
    if (!text)
        return L10N_ERR_FAILED;
    free(text);
    return 0;
}

int L10N_FreeArray(char **texts, int count)
{
    if (!texts)
        return L10N_ERR_FAILED;
    for (int i = 0; i < count; i++)
        free(texts[i]);
    free(texts);
    return 0;
}

int L10N_IsPrintableASCII(const char *text)
{
    if (!text)
        return 0;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++)
        if (*p < 32 || *p > 126)
            return 0;
    return 1;
}

uint32_t L10N_DefaultEncoding(void)
{
    return nametable_intern(L10N_DEFAULT_ENCODING);
}

void L10N_FreeTables(void)
{
    CacheNode *node = gCache;
    gCache = nullptr;
    while (node) {
        CacheNode *next = node->next;
        l10n_FreeTable(node->table);
        free(node);
        node = next;
    }
}
