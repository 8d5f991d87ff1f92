// The CGATS grammar: tokens to a CGATSFile; merging, look-ups and freeing.

#include "engine/cgats/cgats.h"
#include "engine/cgats/cgatsilluminants.h"

#include "engine/brain/datapath.h"
#include "engine/brain/fileio.h"
#include "engine/brain/nametable.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// What a column accepts, by cell kind.
enum : uint8_t {
    kAcceptInteger = 1,
    kAcceptReal = 2,
    kAcceptWord = 4,
    kAcceptString = 8,
    kAcceptAll = 15,
};

char *copyText(const char *text)
{
    size_t n = strlen(text);
    char *copy = (char *)malloc(n + 1);
    if (copy)
        memcpy(copy, text, n + 1);
    return copy;
}

void freeDataSet(CGATSDataSet *set)
{
    if (!set)
        return;
    if (set->rows) {
        // A read that stopped early may hold fewer row pointers than rowCount;
        // a data set built elsewhere (rowCapacity 0) holds rowCount.
        int32_t allocated =
            set->rowCapacity > 0 && set->rowCapacity < set->rowCount ? set->rowCapacity : set->rowCount;
        for (int32_t r = 0; r < allocated; ++r) {
            CGATSCell *row = set->rows[r];
            if (!row)
                continue;
            for (int32_t c = 0; c < set->fieldCount; ++c)
                if (row[c].type == IT8_STRING)
                    free(row[c].value.text);
            free(row);
        }
        free(set->rows);
    }
    free(set->fields);
    free(set->wide);
    free(set);
}

// Keeps the number of an integer cell that does not fit 32 bits. The list
// holds room for 8 entries, then for the next power of two, so a file full
// of such numbers costs no more than linear time.
bool addWideInteger(CGATSDataSet *set, int32_t row, int32_t column, int64_t value, int32_t beyond64)
{
    const int32_t n = set->wideCount;
    if (n == INT32_MAX)
        return false;
    if (n == 0 || (n >= 8 && (n & (n - 1)) == 0)) {
        const size_t room = n == 0 ? 8 : 2 * (size_t)n;
        CGATSWideInteger *grown = (CGATSWideInteger *)realloc(set->wide, room * sizeof(CGATSWideInteger));
        if (!grown)
            return false;
        set->wide = grown;
    }
    CGATSWideInteger &wide = set->wide[set->wideCount++];
    wide.row = row;
    wide.column = column;
    wide.value = value;
    wide.beyond64 = beyond64;
    return true;
}

void freeHeader(CGATSKeyword *entry)
{
    while (entry) {
        CGATSKeyword *next = entry->next;
        free(entry->value);
        free(entry);
        entry = next;
    }
}

CGATSKeyword *findEntry(CGATSKeyword *entry, uint32_t name)
{
    for (; entry; entry = entry->next)
        if (entry->name == name)
            return entry;
    return nullptr;
}

// Adds a header entry at the front; a repeat is kept only when allowed.
// Without memory the entry is left out.
void addHeader(CGATSFile *file, uint32_t name, const char *value, bool repeatable)
{
    if (!repeatable && findEntry(file->header, name))
        return;
    CGATSKeyword *entry = (CGATSKeyword *)calloc(1, sizeof *entry);
    if (!entry)
        return;
    entry->value = copyText(value);
    if (!entry->value) {
        free(entry);
        return;
    }
    entry->name = name;
    entry->next = file->header;
    file->header = entry;
}

bool isDeclared(const CGATSFile *file, uint32_t name)
{
    for (int32_t i = 0; i < file->declaredCount; ++i)
        if (file->declared[i] == name)
            return true;
    return false;
}

bool declare(CGATSFile *file, uint32_t name)
{
    if (name == 0 || isDeclared(file, name))
        return true;
    uint32_t *grown = (uint32_t *)realloc(file->declared, sizeof(uint32_t) * ((size_t)file->declaredCount + 1));
    if (!grown)
        return false;
    file->declared = grown;
    file->declared[file->declaredCount++] = name;
    return true;
}

bool startsWith(const char *text, const char *prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

bool oneOf(const char *text, std::initializer_list<const char *> list)
{
    for (const char *s : list)
        if (strcmp(text, s) == 0)
            return true;
    return false;
}

// A column whose values may be of any kind.
bool isMeasurementColumn(const char *n)
{
    auto charAfter = [&](const char *prefix, const char *allowed) {
        size_t k = strlen(prefix);
        return strncmp(n, prefix, k) == 0 && n[k] != '\0' && strchr(allowed, n[k]) != nullptr;
    };
    auto exactAfter = [&](const char *prefix, std::initializer_list<const char *> rests) {
        size_t k = strlen(prefix);
        return strncmp(n, prefix, k) == 0 && oneOf(n + k, rests);
    };
    auto threeDigits = [&](const char *prefix) {
        size_t k = strlen(prefix);
        return strncmp(n, prefix, k) == 0 && isdigit((unsigned char)n[k]) && isdigit((unsigned char)n[k + 1]) &&
               isdigit((unsigned char)n[k + 2]);
    };
    return charAfter("CMYK_", "CMYK") ||
           exactAfter("D_", {"RED", "GREEN", "BLUE", "VIS", "VISUAL", "MAJOR_FILTER"}) ||
           startsWith(n, "kvt-PC:") || startsWith(n, "kvt-SPOT:") || charAfter("RGB_", "RGB") ||
           threeDigits("SPECTRAL_") || threeDigits("nm") || charAfter("XYZ_", "XYZ") ||
           charAfter("XYY_", "XY") || strcmp(n, "XYY_CAPY") == 0 || charAfter("Lab_", "LabCH") ||
           strcmp(n, "Lab_DE") == 0 || charAfter("LAB_", "LABCH") ||
           exactAfter("LAB_", {"DE", "DE_94", "DE_CMC", "DE_2000"}) || strcmp(n, "MEAN_DE") == 0 ||
           charAfter("STDEV_", "XYZLAB") || strcmp(n, "STDEV_DE") == 0 || strcmp(n, "CHI_SQD_PAR") == 0;
}

uint8_t columnAcceptance(const CGATSFile *file, uint32_t name)
{
    if (isDeclared(file, name))
        return kAcceptAll;
    const char *n = nametable_getText(name);
    if (!n)
        return 0;
    if (oneOf(n, {"SAMPLE_ID", "SampleID", "SAMPLE_LOC", "SampleName", "Sample_Name"}))
        return kAcceptInteger | kAcceptWord | kAcceptString;
    if (strcmp(n, "STRING") == 0)
        return kAcceptString;
    if (isMeasurementColumn(n))
        return kAcceptAll;
    return 0;
}

// Reads blanks then an optionally signed decimal number, as scanf's %d does.
bool scanInt(const char *&p, long long *out)
{
    const char *q = p;
    while (isspace((unsigned char)*q))
        ++q;
    bool negative = false;
    if (*q == '+' || *q == '-')
        negative = *q++ == '-';
    if (!isdigit((unsigned char)*q))
        return false;
    long long v = 0;
    while (isdigit((unsigned char)*q)) {
        if (v < 100000000000LL)
            v = v * 10 + (*q - '0');
        ++q;
    }
    *out = negative ? -v : v;
    p = q;
    return true;
}

void skipSpaceTab(const char *&p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
}

// The colorant name a header entry gives for a PCn_m or SPOT_n column.
uint32_t resolveColumnName(const CGATSFile *file, uint32_t name)
{
    const char *text = nametable_getText(name);
    if (!text)
        return name;
    long long n = 0, m = 0;
    const char *p = text;
    if (startsWith(text, "PC")) {
        p = text + 2;
        if (!scanInt(p, &n) || *p != '_')
            return name;
        ++p;
        if (!scanInt(p, &m))
            return name;
        uint32_t key = nametable_intern("PROCESSCOLOR_ID");
        for (const CGATSKeyword *e = file->header; e; e = e->next) {
            if (e->name != key)
                continue;
            const char *v = e->value;
            long long a = 0, b = 0;
            skipSpaceTab(v);
            if (!scanInt(v, &a))
                continue;
            skipSpaceTab(v);
            if (!scanInt(v, &b))
                continue;
            if (a != n || b != m)
                continue;
            skipSpaceTab(v);
            std::string renamed = std::string("kvt-PC:") + v;
            uint32_t handle = nametable_intern(renamed.c_str());
            return handle ? handle : name;
        }
        return name;
    }
    if (startsWith(text, "SPOT_")) {
        p = text + 5;
        if (!scanInt(p, &n))
            return name;
        uint32_t key = nametable_intern("SPOT_ID");
        for (const CGATSKeyword *e = file->header; e; e = e->next) {
            if (e->name != key)
                continue;
            const char *v = e->value;
            long long a = 0;
            skipSpaceTab(v);
            if (!scanInt(v, &a) || a != n)
                continue;
            skipSpaceTab(v);
            std::string renamed = std::string("kvt-SPOT:") + v;
            uint32_t handle = nametable_intern(renamed.c_str());
            return handle ? handle : name;
        }
    }
    return name;
}

void setWhiteAndFlags(const CGATSFile *file, CGATSDataSet *set)
{
    const char *text = cgats_findKeyword(file, nametable_intern("ILLUMINANT"));
    if (!text)
        text = cgats_findKeyword(file, nametable_intern("MEASUREMENT_SOURCE"));
    float white[3];
    int32_t emissive = 0;
    cgats_illuminantWhite(text, white, &emissive);
    set->emissive = emissive;
    set->whiteX = white[0];
    set->whiteY = white[1];
    set->whiteZ = white[2];
    const char *instrument = cgats_findKeyword(file, nametable_intern("INSTRUMENTATION"));
    set->instrumentFlag = instrument && (strstr(instrument, "Spectrolino") || strstr(instrument, "TR-110")) ? 1 : 0;
}

bool isHeaderStringKeyword(int kind)
{
    switch (kind) {
    case IT8_KW_ORIGINATOR: case IT8_KW_DESCRIPTOR: case IT8_KW_CREATED: case IT8_KW_MANUFACTURER:
    case IT8_KW_PROD_DATE: case IT8_KW_SERIAL: case IT8_KW_MATERIAL: case IT8_KW_SAMPLE_BACKING:
    case IT8_KW_INSTRUMENTATION: case IT8_KW_MEASUREMENT_GEOMETRY: case IT8_KW_MEASUREMENT_SOURCE:
    case IT8_KW_PRINT_CONDITIONS: case IT8_KW_ILLUMINANT: case IT8_KW_OBSERVER: case IT8_KW_FILTER:
    case IT8_KW_FILTER_STATUS: case IT8_KW_POLARIZATION: case IT8_KW_WEIGHTING_FUNCTION:
    case IT8_KW_COMPUTATIONAL_PARAMETER: case IT8_KW_TARGET_TYPE: case IT8_KW_COLORANT:
    case IT8_KW_DATA_FORMAT_IDENTIFIER: case IT8_KW_TABLE_DESCRIPTOR: case IT8_KW_TABLE_NAME:
    case IT8_KW_LGOMCCMYKSEPARATION: case IT8_KW_ICCOLOR_CSV: case IT8_KW_DTP70_TDL:
    case IT8_KW_GAPTOPATCHRATIO:
        return true;
    default:
        return false;
    }
}

bool isColumnNameKind(int kind)
{
    switch (kind) {
    case IT8_KEYWORD: case IT8_KW_SAMPLE_ID: case IT8_KW_STRING: case IT8_KW_CMYK: case IT8_KW_D:
    case IT8_KW_PC: case IT8_KW_SPOT: case IT8_KW_RGB: case IT8_KW_SPECTRAL: case IT8_KW_XYZ:
    case IT8_KW_XYY: case IT8_KW_LAB: case IT8_KW_STDEV:
        return true;
    default:
        return false;
    }
}

std::string decimal(int32_t v)
{
    char text[16];
    snprintf(text, sizeof text, "%d", (int)v);
    return text;
}

// Makes room for row index r (below limit) in the data set's row array (new
// slots NULL). The array grows with the rows read, never beyond limit, so
// that memory follows the data actually present, not a declared count.
bool reserveRow(CGATSDataSet *set, int32_t r, int32_t limit)
{
    if (r < set->rowCapacity)
        return true;
    int64_t capacity = set->rowCapacity > 0 ? (int64_t)set->rowCapacity * 2 : 256;
    if (capacity <= r)
        capacity = (int64_t)r + 1;
    if (capacity > limit)
        capacity = limit;
    CGATSCell **grown = (CGATSCell **)realloc(set->rows, sizeof(CGATSCell *) * (size_t)capacity);
    if (!grown)
        return false;
    memset(grown + set->rowCapacity, 0, sizeof(CGATSCell *) * (size_t)(capacity - set->rowCapacity));
    set->rows = grown;
    set->rowCapacity = (int32_t)capacity;
    return true;
}

// Makes room for column index c in the column array (new cells empty).
bool reserveField(CGATSDataSet *set, int32_t c, int32_t &capacity)
{
    if (c < capacity)
        return true;
    int64_t grown = capacity > 0 ? (int64_t)capacity * 2 : 32;
    if (grown <= c)
        grown = (int64_t)c + 1;
    CGATSCell *fields = (CGATSCell *)realloc(set->fields, sizeof(CGATSCell) * (size_t)grown);
    if (!fields)
        return false;
    memset(fields + capacity, 0, sizeof(CGATSCell) * (size_t)(grown - capacity));
    set->fields = fields;
    capacity = (int32_t)grown;
    return true;
}

struct Parser {
    CGATSParseState *st = nullptr;
    int32_t currentFieldCapacity = 0;  // cells allocated for the newest data set's columns
    int32_t currentFieldNames = 0;     // column names read into the newest data set
    int32_t blockEnd = 0;              // row count the current data block must reach
    std::vector<uint8_t> acceptance;

    int next() { return st->kind = cgats_lex(st); }

    CGATSDataSet *current() { return st->file->dataSets; }

    // Runs the grammar until the end of input or the first error.
    void run();
    bool formatBlock();
    bool dataBlock();
};

bool Parser::formatBlock()
{
    CGATSFile *file = st->file;
    if (st->fieldCount <= 0)
        return false;
    CGATSDataSet *set = (CGATSDataSet *)calloc(1, sizeof *set);
    if (!set)
        return false;
    set->fieldCount = st->fieldCount;
    setWhiteAndFlags(file, set);
    CGATSDataSet *previous = file->dataSets;
    if (previous && !previous->rows) {
        file->dataSets = previous->next;
        freeDataSet(previous);
    }
    set->next = file->dataSets;
    file->dataSets = set;
    currentFieldCapacity = 0;
    currentFieldNames = 0;
    st->column = 0;
    st->row = 0;
    for (next(); isColumnNameKind(st->kind); next()) {
        if (st->column >= set->fieldCount)
            return false;
        if (!reserveField(set, st->column, currentFieldCapacity))
            return false;
        set->fields[st->column].type = IT8_KEYWORD;
        set->fields[st->column].value.name = resolveColumnName(file, st->value.name);
        ++st->column;
        currentFieldNames = st->column;
    }
    if (st->kind != IT8_KW_END_DATA_FORMAT)
        return false;
    if (st->column != set->fieldCount) {
        if (set->fieldCount != 256)
            return false;
        set->fieldCount = st->column;
        st->fieldCount = st->column;
    }
    next();
    return true;
}

bool Parser::dataBlock()
{
    CGATSDataSet *set = current();
    if (st->setCount <= 0 || !set)
        return false;
    // The declared count only says where the block must end; rows are
    // counted (and their pointers allocated) as their values are read.
    int64_t end = (int64_t)set->rowCount + st->setCount;
    if (end > INT32_MAX)
        return false;
    blockEnd = (int32_t)end;
    set->declaredRows = blockEnd;
    st->row = set->rowCount;
    st->column = 0;
    acceptance.assign((size_t)(set->fieldCount > 0 ? set->fieldCount : 0), 0);
    for (int32_t c = 0; c < set->fieldCount && set->fields; ++c)
        acceptance[(size_t)c] = columnAcceptance(st->file, set->fields[c].value.name);

    for (next();; next()) {
        uint8_t kindBit;
        switch (st->kind) {
        case IT8_INTEGER: kindBit = kAcceptInteger; break;
        case IT8_REAL: kindBit = kAcceptReal; break;
        case IT8_KEYWORD: kindBit = kAcceptWord; break;
        case IT8_STRING: kindBit = kAcceptString; break;
        default: kindBit = 0; break;
        }
        if (!kindBit)
            break;
        if (set->fieldCount <= 0 || !set->fields || st->row >= blockEnd)
            return false;
        // A value that runs up to the very end of the file may have been cut
        // there ("-42.96" read as "-42"): its cell stays empty, so its row
        // does not count as read completely.
        if (st->tokenAtEnd)
            continue;
        if (st->column == 0) {
            if (!reserveRow(set, st->row, blockEnd))
                return false;
            set->rows[st->row] = (CGATSCell *)calloc((size_t)set->fieldCount, sizeof(CGATSCell));
            if (!set->rows[st->row])
                return false;
            set->rowCount = st->row + 1;
        }
        if (!(acceptance[(size_t)st->column] & kindBit))
            return false;
        CGATSCell &cell = set->rows[st->row][st->column];
        if (st->kind == IT8_STRING) {
            cell.value.text = copyText(st->value.text);
            if (!cell.value.text)
                return false;
        } else if (st->kind == IT8_REAL) {
            cell.value.f = st->value.f;
        } else {
            cell.value.i = st->value.i;
            if (st->kind == IT8_INTEGER && (st->wideBeyond64 || st->wideValue != st->value.i) &&
                !addWideInteger(set, st->row, st->column, st->wideValue, st->wideBeyond64))
                return false;
        }
        cell.type = st->kind;
        if (++st->column == set->fieldCount) {
            st->column = 0;
            ++st->row;
            set->filledRows = st->row;
        }
    }
    if (st->kind != IT8_KW_END_DATA)
        return false;
    if (st->row != blockEnd)
        return false;
    next();
    return true;
}

void Parser::run()
{
    CGATSFile *file = st->file;
    next();
    while (st->kind != 0) {
        int kind = st->kind;
        if (isHeaderStringKeyword(kind)) {
            uint32_t name = st->value.name;
            if (next() != IT8_STRING)
                return;
            addHeader(file, name, st->value.text, false);
            next();
        } else if (kind == IT8_KW_FORMAT_VERSION || kind == IT8_KW_LGOROWLENGTH || kind == IT8_KW_NumberOfStrips ||
                   kind == IT8_KEYWORD) {
            uint32_t name = st->value.name;
            next();
            bool stringAllowed = kind == IT8_KW_FORMAT_VERSION || kind == IT8_KEYWORD;
            std::string value;
            if (st->kind == IT8_INTEGER)
                value = decimal(st->value.i);
            else if (st->kind == IT8_STRING && stringAllowed)
                value = st->value.text;
            else
                return;
            if (kind != IT8_KEYWORD || isDeclared(file, name))
                addHeader(file, name, value.c_str(), false);
            next();
        } else if (kind == IT8_KW_PROCESSCOLOR_ID || kind == IT8_KW_SPOT_ID) {
            uint32_t name = st->value.name;
            if (next() != IT8_STRING)
                return;
            addHeader(file, name, st->value.text, true);
            next();
        } else if (kind == IT8_KW_NUMBER_OF_FIELDS || kind == IT8_KW_NUMBER_OF_SETS) {
            if (next() != IT8_INTEGER || st->value.i <= 0)
                return;
            if (kind == IT8_KW_NUMBER_OF_FIELDS)
                st->fieldCount = st->value.i;
            else
                st->setCount = st->value.i;
            next();
        } else if (kind == IT8_KW_KEYWORD) {
            next();
            if (st->kind == IT8_KEYWORD) {
                if (!declare(file, st->value.name))
                    return;
            } else if (st->kind == IT8_STRING) {
                uint32_t name = nametable_intern(st->value.text);
                if (name == 0 || !declare(file, name))
                    return;
            } else if (st->kind != IT8_KW_SAMPLE_ID) {
                return;
            }
            next();
        } else if (kind == IT8_KW_BEGIN_DATA_FORMAT) {
            if (!formatBlock())
                return;
        } else if (kind == IT8_KW_BEGIN_DATA) {
            if (!dataBlock())
                return;
        } else {
            return;
        }
    }
}

}  // namespace

CGATSFile *cgats_readStream(FILE *stream)
{
    if (!stream)
        return nullptr;
    CGATSParseState state;
    if (cgats_lexBegin(stream, &state) != 0)
        return nullptr;
    Parser parser;
    parser.st = &state;
    parser.run();
    // A format block cut by the end of the file keeps the columns it named:
    // a declared NUMBER_OF_FIELDS the file never reaches allocates nothing.
    CGATSDataSet *newest = state.file->dataSets;
    if (newest && parser.currentFieldNames < newest->fieldCount && !newest->rows)
        newest->fieldCount = parser.currentFieldNames;
    cgats_lexEnd(&state);
    CGATSFile *file = state.file;
    if (!state.eofMark) {
        cgats_freeFile(&file);
        return nullptr;
    }
    CGATSDataSet *reversed = nullptr;
    while (file->dataSets) {
        CGATSDataSet *set = file->dataSets;
        file->dataSets = set->next;
        set->next = reversed;
        reversed = set;
    }
    file->dataSets = reversed;
    return file;
}

CGATSFile *cgats_readFile(const char *path, int utf8)
{
    // Paths are UTF-8 on this platform, whatever the flag says. Only a regular
    // file is opened: a named pipe or a device would block the read or never
    // end it.
    (void)utf8;
    FILE *stream = brain_OpenDataFile(path);
    if (!stream)
        return nullptr;
    CGATSFile *file = cgats_readStream(stream);
    file_Close(stream);
    return file;
}

CGATSFile *cgats_readBuffer(const void *bytes, size_t size)
{
    static char empty[1] = {0};
    if (!bytes && size > 0)
        return nullptr;
    // No bytes read like an empty file.
    FILE *stream = fmemopen(size > 0 ? const_cast<void *>(bytes) : empty, size, "r");
    if (!stream)
        return nullptr;
    CGATSFile *file = cgats_readStream(stream);
    fclose(stream);
    return file;
}

namespace {

CGATSDataSet *copyDataSet(const CGATSDataSet *set)
{
    CGATSDataSet *copy = (CGATSDataSet *)calloc(1, sizeof *copy);
    if (!copy)
        return nullptr;
    *copy = *set;
    copy->fields = nullptr;
    copy->rows = nullptr;
    copy->next = nullptr;
    copy->rowCapacity = 0;
    copy->wide = nullptr;
    copy->wideCount = 0;
    if (set->wide && set->wideCount > 0) {
        copy->wide = (CGATSWideInteger *)malloc((size_t)set->wideCount * sizeof(CGATSWideInteger));
        if (!copy->wide) {
            freeDataSet(copy);
            return nullptr;
        }
        memcpy(copy->wide, set->wide, (size_t)set->wideCount * sizeof(CGATSWideInteger));
        copy->wideCount = set->wideCount;
    }
    if (set->fields && set->fieldCount > 0) {
        copy->fields = (CGATSCell *)malloc((size_t)set->fieldCount * sizeof(CGATSCell));
        if (!copy->fields) {
            freeDataSet(copy);
            return nullptr;
        }
        memcpy(copy->fields, set->fields, (size_t)set->fieldCount * sizeof(CGATSCell));
    }
    if (!set->rows || set->rowCount <= 0)
        return copy;
    // As many row pointers as the reader holds (fewer than rowCount only
    // after a read that stopped early), the rest empty.
    const int32_t held =
        set->rowCapacity > 0 && set->rowCapacity < set->rowCount ? set->rowCapacity : set->rowCount;
    copy->rows = (CGATSCell **)calloc((size_t)set->rowCount, sizeof(CGATSCell *));
    if (!copy->rows) {
        freeDataSet(copy);
        return nullptr;
    }
    copy->rowCapacity = set->rowCount;
    const size_t rowBytes = (size_t)set->fieldCount * sizeof(CGATSCell);
    for (int32_t r = 0; r < held; ++r) {
        const CGATSCell *row = set->rows[r];
        if (!row)
            continue;
        CGATSCell *cells = (CGATSCell *)malloc(rowBytes > 0 ? rowBytes : 1);
        if (!cells) {
            freeDataSet(copy);
            return nullptr;
        }
        memcpy(cells, row, rowBytes);
        copy->rows[r] = cells;
        for (int32_t c = 0; c < set->fieldCount; ++c) {
            if (cells[c].type != IT8_STRING)
                continue;
            cells[c].value.text = copyText(row[c].value.text);
            if (!cells[c].value.text) {
                for (int32_t k = c; k < set->fieldCount; ++k)
                    if (cells[k].type == IT8_STRING)
                        cells[k].type = 0; // not copied: nothing to free
                freeDataSet(copy);
                return nullptr;
            }
        }
    }
    return copy;
}

}  // namespace

const CGATSWideInteger *cgats_wideInteger(const CGATSDataSet *set, int32_t row, int32_t column)
{
    if (!set || !set->wide || set->wideCount <= 0)
        return nullptr;
    // Cells are read row by row, column by column: the list is in that order.
    const CGATSWideInteger *begin = set->wide, *end = set->wide + set->wideCount;
    const CGATSWideInteger *found = std::lower_bound(
        begin, end, std::make_pair(row, column), [](const CGATSWideInteger &w, const std::pair<int32_t, int32_t> &at) {
            return w.row != at.first ? w.row < at.first : w.column < at.second;
        });
    return found != end && found->row == row && found->column == column ? found : nullptr;
}

CGATSFile *cgats_copyFile(const CGATSFile *file)
{
    if (!file)
        return nullptr;
    CGATSFile *copy = (CGATSFile *)calloc(1, sizeof *copy);
    if (!copy)
        return nullptr;
    bool ok = true;
    for (int32_t i = 0; ok && i < file->declaredCount; ++i)
        ok = declare(copy, file->declared[i]);
    CGATSKeyword **entry = &copy->header;
    for (const CGATSKeyword *e = file->header; ok && e; e = e->next) {
        *entry = (CGATSKeyword *)calloc(1, sizeof **entry);
        ok = *entry != nullptr;
        if (ok) {
            (*entry)->name = e->name;
            (*entry)->value = copyText(e->value);
            ok = (*entry)->value != nullptr;
            entry = &(*entry)->next;
        }
    }
    CGATSDataSet **link = &copy->dataSets;
    for (const CGATSDataSet *set = file->dataSets; ok && set; set = set->next) {
        *link = copyDataSet(set);
        ok = *link != nullptr;
        if (ok)
            link = &(*link)->next;
    }
    if (!ok)
        cgats_freeFile(&copy);
    return copy;
}

void cgats_freeFile(CGATSFile **file)
{
    if (!file || !*file)
        return;
    CGATSFile *f = *file;
    free(f->declared);
    CGATSDataSet *set = f->dataSets;
    while (set) {
        CGATSDataSet *next = set->next;
        freeDataSet(set);
        set = next;
    }
    freeHeader(f->header);
    free(f);
    *file = nullptr;
}

const char *cgats_findKeyword(const CGATSFile *file, uint32_t name)
{
    if (!file || name == 0)
        return nullptr;
    CGATSKeyword *entry = findEntry(file->header, name);
    return entry ? entry->value : nullptr;
}

const char *cgats_getKeywordValue(const CGATSFile *file, const char *keyword)
{
    if (!file || !keyword)
        return nullptr;
    return cgats_findKeyword(file, nametable_intern(keyword));
}

CGATSFile *cgats_mergeFiles(CGATSFile **first, CGATSFile **second)
{
    if (!first || !second)
        return nullptr;
    if (!*first && !*second)
        return nullptr;
    if (!*second || !*first) {
        CGATSFile *only = *first ? *first : *second;
        *first = nullptr;
        *second = nullptr;
        return only;
    }
    CGATSFile *a = *first;
    CGATSFile *b = *second;
    CGATSFile *merged = (CGATSFile *)calloc(1, sizeof *merged);
    if (!merged)
        return nullptr;
    bool ok = true;
    for (int32_t i = 0; ok && i < a->declaredCount; ++i)
        ok = declare(merged, a->declared[i]);
    for (int32_t i = 0; ok && i < b->declaredCount; ++i)
        ok = declare(merged, b->declared[i]);
    // One entry per name: the first file's value where it has the name. A
    // header list runs newest first, so the first entry of a name is the
    // value of its last occurrence in that file.
    CGATSKeyword *tail = nullptr;
    auto append = [&](const CGATSKeyword *entry) {
        if (findEntry(merged->header, entry->name))
            return true;
        CGATSKeyword *copy = (CGATSKeyword *)calloc(1, sizeof *copy);
        if (!copy)
            return false;
        copy->name = entry->name;
        copy->value = copyText(entry->value);
        if (!copy->value) {
            free(copy);
            return false;
        }
        if (tail)
            tail->next = copy;
        else
            merged->header = copy;
        tail = copy;
        return true;
    };
    for (const CGATSKeyword *e = a->header; ok && e; e = e->next)
        ok = append(e);
    for (const CGATSKeyword *e = b->header; ok && e; e = e->next)
        ok = append(e);
    if (!ok) {
        cgats_freeFile(&merged);
        return nullptr;
    }
    CGATSDataSet **link = &merged->dataSets;
    for (CGATSFile *f : {a, b}) {
        *link = f->dataSets;
        while (*link)
            link = &(*link)->next;
        f->dataSets = nullptr;
    }
    cgats_freeFile(first);
    cgats_freeFile(second);
    return merged;
}
