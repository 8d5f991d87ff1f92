// Encoding tables: reading table files (binary and text form) and building
// the conversion tables from them or from a built-in table.

#include <stdlib.h>
#include <string.h>

#include "engine/brain/datapath.h"
#include "engine/brain/fileio.h"
#include "engine/encodings/l10n.h"

namespace {

const unsigned char kBinarySignature[4] = {0x10, 0xCA, 0x1E, 0x10};
const int64_t kBinaryBlocksStart = 36;  // signature + 32 uninterpreted bytes
const int kTextLineSize = 256;          // lines of up to 255 bytes

// What a table is built from.
struct TableSource {
    uint16_t single[256];   // Unicode value of each single byte
    int32_t hasSingle;      // 1 when any single-byte code was given
    int32_t doubleCount;    // double-byte entries in use
    int32_t doubleReserve;  // double-byte entries allocated
    uint16_t *doubleCodes;  // lead byte << 8 | trail byte
    uint16_t *doubleUnicode;
};

void initSource(TableSource *source)
{
    for (int i = 0; i < 256; i++)
        source->single[i] = L10N_REPLACEMENT_CHAR;
    source->hasSingle = 0;
    source->doubleCount = 0;
    source->doubleReserve = 0;
    source->doubleCodes = nullptr;
    source->doubleUnicode = nullptr;
}

void freeSource(TableSource *source)
{
    free(source->doubleCodes);
    free(source->doubleUnicode);
    source->doubleCodes = nullptr;
    source->doubleUnicode = nullptr;
    source->doubleCount = source->doubleReserve = 0;
}

// Allocates room for `count` double-byte entries; false when it cannot.
bool reserveSource(TableSource *source, int64_t count)
{
    if (count <= 0 || count > 0x7fffffff)
        return false;
    source->doubleCodes = (uint16_t *)malloc((size_t)count * sizeof(uint16_t));
    source->doubleUnicode = (uint16_t *)malloc((size_t)count * sizeof(uint16_t));
    if (!source->doubleCodes || !source->doubleUnicode) {
        freeSource(source);
        return false;
    }
    source->doubleReserve = (int32_t)count;
    return true;
}

void addEntry(TableSource *source, int width, unsigned code, unsigned unicode)
{
    if (width == 1) {
        source->single[code & 0xFF] = (uint16_t)unicode;
        source->hasSingle = 1;
    } else if (source->doubleCount < source->doubleReserve) {
        source->doubleCodes[source->doubleCount] = (uint16_t)code;
        source->doubleUnicode[source->doubleCount] = (uint16_t)unicode;
        source->doubleCount++;
    }
}

uint32_t bigEndian32(const unsigned char *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// One block header of a binary table file.
struct BlockHeader {
    int codeWidth;
    int unicodeWidth;
    int32_t count;
    uint32_t length;
};

// What reading a block header found.
enum class HeaderRead {
    Block,  // a whole block header, its payload within the file
    End,    // the end block, a block without the 0x1A 0xBE mark, or the end
            // of the file between two blocks: reading stops
    Cut,    // the file ends inside the header or the payload
};

// Reads the next block header of a file of `fileSize` bytes.
HeaderRead readBlockHeader(FILE *file, int64_t fileSize, BlockHeader *header)
{
    unsigned char bytes[12];
    size_t got = file_Read(file, bytes, sizeof bytes);
    if (got == 0)
        return HeaderRead::End;
    if (bytes[0] != 0x1A || (got > 1 && bytes[1] != 0xBE))
        return HeaderRead::End;
    if (got < sizeof bytes)
        return HeaderRead::Cut;
    header->codeWidth = bytes[2];
    header->unicodeWidth = bytes[3];
    header->count = (int32_t)bigEndian32(bytes + 4);
    header->length = bigEndian32(bytes + 8);
    if (header->codeWidth == 0 && header->unicodeWidth == 0)
        return HeaderRead::End;
    int64_t at = file_Tell(file);
    if (at < 0 || at + (int64_t)header->length > fileSize)
        return HeaderRead::Cut;
    return HeaderRead::Block;
}

bool isMappingBlock(const BlockHeader &header)
{
    return header.unicodeWidth == 2 && (header.codeWidth == 1 || header.codeWidth == 2);
}

// The entries of a mapping block that its payload really holds.
int64_t blockEntries(const BlockHeader &header)
{
    if (header.count <= 0)
        return 0;
    int64_t held = header.length / (uint32_t)(header.codeWidth + 2);
    return header.count < held ? header.count : held;
}

bool readBinaryFile(FILE *file, TableSource *source)
{
    int64_t fileSize = file_GetSize(file);
    if (fileSize <= kBinaryBlocksStart)
        return false;

    // First pass: how many entries to reserve. A file that ends inside a
    // block has lost part of its table: it yields none.
    int64_t singleTotal = 0, doubleTotal = 0;
    BlockHeader header;
    if (file_Seek(file, kBinaryBlocksStart, 0) != 0)
        return false;
    HeaderRead found;
    while ((found = readBlockHeader(file, fileSize, &header)) == HeaderRead::Block) {
        if (isMappingBlock(header)) {
            if (header.codeWidth == 1)
                singleTotal += blockEntries(header);
            else
                doubleTotal += blockEntries(header);
        }
        if (file_Seek(file, header.length, 1) != 0)
            return false;
    }
    if (found == HeaderRead::Cut)
        return false;
    // No file can hold more entries than it has bytes for.
    int64_t reserve = doubleTotal > 0 ? doubleTotal : singleTotal;
    if (reserve > fileSize / 3)
        reserve = fileSize / 3;
    if (!reserveSource(source, reserve))
        return false;

    // Second pass: the entries; a read that fails now leaves a table with
    // holes, which is no table either.
    if (file_Seek(file, kBinaryBlocksStart, 0) != 0)
        return false;
    while (readBlockHeader(file, fileSize, &header) == HeaderRead::Block) {
        uint32_t consumed = 0;
        if (isMappingBlock(header)) {
            const int width = header.codeWidth;
            const int64_t entries = blockEntries(header);
            unsigned char entry[4];
            int64_t i = 0;
            for (; i < entries; i++) {
                if (file_Read(file, entry, (size_t)width + 2) != (size_t)width + 2)
                    break;
                unsigned code = width == 1 ? entry[0] : (unsigned)entry[0] << 8 | entry[1];
                unsigned unicode = (unsigned)entry[width] << 8 | entry[width + 1];
                addEntry(source, width, code, unicode);
            }
            if (i < entries)
                return false;
            consumed = (uint32_t)(entries * (width + 2));
        }
        if (file_Seek(file, (int64_t)header.length - consumed, 1) != 0)
            return false;
    }
    return true;
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return (unsigned)(c - '0');
    if (c >= 'a' && c <= 'f')
        return (unsigned)(c - 'a' + 10);
    return (unsigned)(c - 'A' + 10);
}

// Reads up to `limit` hexadecimal digits; returns how many there were.
int readHex(const char *p, int limit, unsigned *value)
{
    int n = 0;
    *value = 0;
    while (n < limit && isHex(p[n])) {
        *value = *value << 4 | hexValue(p[n]);
        n++;
    }
    return n;
}

// Parses one line of a text table file: "0xCC" or "0xCCCC", spaces or tabs,
// "0xUUUU" or "U+UUUU", then a space, a tab or the end of the text. Returns
// the code width (1 or 2), or 0 for a line that is no entry.
int parseTextLine(const char *line, unsigned *code, unsigned *unicode)
{
    const char *p = line;
    if (p[0] == '#' || p[0] == ' ')
        return 0;
    if (p[0] != '0' || (p[1] != 'x' && p[1] != 'X'))
        return 0;
    p += 2;
    int digits = 0;
    while (isHex(p[digits]))
        digits++;
    if ((digits != 2 && digits != 4) || (p[digits] != ' ' && p[digits] != '\t'))
        return 0;
    readHex(p, digits, code);
    p += digits;
    while (*p == ' ' || *p == '\t')
        p++;
    if ((p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) || (p[0] == 'U' && p[1] == '+'))
        p += 2;
    else
        return 0;
    if (readHex(p, 5, unicode) != 4)
        return 0;
    p += 4;
    if (*p != ' ' && *p != '\t' && *p != '\0')
        return 0;
    return digits / 2;
}

bool readTextFile(FILE *file, TableSource *source)
{
    char line[kTextLineSize];
    int64_t lines = 0;
    if (file_Seek(file, 0, 0) != 0)
        return false;
    while (file_GetLine(file, line, sizeof line))
        if (line[0] != '#')
            lines++;
    if (!reserveSource(source, lines))
        return false;

    if (file_Seek(file, 0, 0) != 0)
        return false;
    while (file_GetLine(file, line, sizeof line)) {
        unsigned code, unicode;
        int width = parseTextLine(line, &code, &unicode);
        if (width)
            addEntry(source, width, code, unicode);
    }
    return true;
}

// Reads a table file into `source`; false when the file yields no table.
bool readTableFile(const char *path, TableSource *source)
{
    FILE *file = brain_OpenDataFile(path);
    if (!file)
        return false;
    unsigned char signature[4];
    bool ok;
    if (file_Read(file, signature, 4) == 4 && memcmp(signature, kBinarySignature, 4) == 0)
        ok = readBinaryFile(file, source);
    else
        ok = readTextFile(file, source);
    file_Close(file);
    if (!ok)
        freeSource(source);
    return ok;
}

L10NTable *buildTable(const TableSource *source)
{
    L10NTable *table = (L10NTable *)calloc(1, sizeof(L10NTable));
    if (!table)
        return nullptr;
    bool pageUsed[256] = {};
    pageUsed[L10N_REPLACEMENT_CHAR >> 8] = true;

    table->singleByteOnly = source->doubleCount == 0;
    for (int32_t i = 0; i < source->doubleCount; i++) {
        table->leadFlags[source->doubleCodes[i] >> 8] = 1;
        pageUsed[source->doubleUnicode[i] >> 8] = true;
    }
    int rowCount = 0;
    for (int b = 0; b < 256; b++) {
        if (table->leadFlags[b]) {
            table->toUnicode[b] = (uint16_t)(rowCount++ * 256);
        } else {
            table->toUnicode[b] = source->single[b];
            pageUsed[source->single[b] >> 8] = true;
        }
    }
    if (rowCount > 0) {
        table->rows = (uint16_t *)malloc((size_t)rowCount * 256 * sizeof(uint16_t));
        if (!table->rows) {
            l10n_FreeTable(table);
            return nullptr;
        }
        for (int i = 0; i < rowCount * 256; i++)
            table->rows[i] = L10N_REPLACEMENT_CHAR;
        for (int32_t i = 0; i < source->doubleCount; i++) {
            unsigned code = source->doubleCodes[i];
            table->rows[table->toUnicode[code >> 8] + (code & 0xFF)] = source->doubleUnicode[i];
        }
    }

    // Every used page gets its own 256 codes; all unused pages share one page
    // that holds only the substitute.
    int pageCount = 0;
    int sharedPage = -1;
    for (int page = 0; page < 256; page++) {
        if (pageUsed[page]) {
            table->pageOffsets[page] = (uint16_t)(pageCount++ * 256);
        } else {
            if (sharedPage < 0)
                sharedPage = pageCount++ * 256;
            table->pageOffsets[page] = (uint16_t)sharedPage;
        }
    }
    table->pages = (uint16_t *)malloc((size_t)pageCount * 256 * sizeof(uint16_t));
    if (!table->pages) {
        l10n_FreeTable(table);
        return nullptr;
    }
    const uint16_t fill = source->hasSingle ? L10N_SUBSTITUTE_BYTE : L10N_SUBSTITUTE_WORD;
    for (int i = 0; i < pageCount * 256; i++)
        table->pages[i] = fill;

    if (source->hasSingle) {
        for (int b = 0; b < 256; b++) {
            uint16_t unicode = table->toUnicode[b];
            if (!table->leadFlags[b] && unicode != L10N_REPLACEMENT_CHAR)
                table->pages[table->pageOffsets[unicode >> 8] + (unicode & 0xFF)] = (uint16_t)b;
        }
    }
    for (int32_t i = 0; i < source->doubleCount; i++) {
        uint16_t unicode = source->doubleUnicode[i];
        table->pages[table->pageOffsets[unicode >> 8] + (unicode & 0xFF)] = source->doubleCodes[i];
    }
    table->preMap = nullptr;
    table->preMapLength = 0;
    return table;
}

}  // namespace

L10NTable *l10n_LoadTable(const char *path, const char *name)
{
    TableSource source;
    initSource(&source);
    L10NTable *table = nullptr;
    if (path && readTableFile(path, &source)) {
        table = buildTable(&source);
        freeSource(&source);
    }
    if (!table) {
        const uint16_t *builtin = l10n_BuiltinTable(name);
        if (builtin) {
            initSource(&source);
            memcpy(source.single, builtin, sizeof source.single);
            source.hasSingle = 1;
            table = buildTable(&source);
        }
    }
    return table;
}

void l10n_FreeTable(L10NTable *table)
{
    if (!table)
        return;
    free(table->rows);
    free(table->pages);
    free(table);
}
