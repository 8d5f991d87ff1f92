// The CGATS lexer: bytes of a measurement file to tokens.
//
// The whole input is read into this read's own buffer before the first token
// is produced; the scanner then works on that buffer, so no token has a length
// limit but memory and no state is shared between reads.

#include "engine/cgats/cgats.h"

#include "engine/brain/fileio.h"
#include "engine/brain/nametable.h"

#include <charconv>
#include <float.h>
#include <limits>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>

namespace {

enum LexState { kFirstLine, kMain, kFinished };

struct KeywordEntry {
    int kind;
    const char *value;  // text interned as the token's name; NULL for structural keywords
};

}  // namespace

struct CGATSLexer {
    FILE *stream;
    char *buffer;
    size_t length;
    size_t position;
    int state;
    bool loaded;
    std::string scratch;  // NUL-terminated copy of the current word or number
};

namespace {

inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool isWordChar(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$' || c == '%' ||
           c == '&' || c == '/';
}
inline bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool isDecimalMark(unsigned char c) { return c == '.' || c == ','; }
inline bool isSign(unsigned char c) { return c == '+' || c == '-'; }

const std::unordered_map<std::string_view, KeywordEntry> &keywordTable()
{
    static const std::unordered_map<std::string_view, KeywordEntry> table = {
        {"ORIGINATOR", {IT8_KW_ORIGINATOR, "ORIGINATOR"}},
        {"DESCRIPTOR", {IT8_KW_DESCRIPTOR, "DESCRIPTOR"}},
        {"FILE_DESCRIPTOR", {IT8_KW_DESCRIPTOR, "DESCRIPTOR"}},
        {"CREATED", {IT8_KW_CREATED, "CREATED"}},
        {"NUMBER_OF_FIELDS", {IT8_KW_NUMBER_OF_FIELDS, nullptr}},
        {"BEGIN_DATA_FORMAT", {IT8_KW_BEGIN_DATA_FORMAT, nullptr}},
        {"END_DATA_FORMAT", {IT8_KW_END_DATA_FORMAT, nullptr}},
        {"NUMBER_OF_SETS", {IT8_KW_NUMBER_OF_SETS, nullptr}},
        {"BEGIN_DATA", {IT8_KW_BEGIN_DATA, nullptr}},
        {"END_DATA", {IT8_KW_END_DATA, nullptr}},
        {"KEYWORD", {IT8_KW_KEYWORD, nullptr}},
        {"MANUFACTURER", {IT8_KW_MANUFACTURER, "MANUFACTURER"}},
        {"PROD_DATE", {IT8_KW_PROD_DATE, "PROD_DATE"}},
        {"SERIAL", {IT8_KW_SERIAL, "SERIAL"}},
        {"MATERIAL", {IT8_KW_MATERIAL, "MATERIAL"}},
        {"SAMPLE_BACKING", {IT8_KW_SAMPLE_BACKING, "SAMPLE_BACKING"}},
        {"INSTRUMENTATION", {IT8_KW_INSTRUMENTATION, "INSTRUMENTATION"}},
        {"MEASUREMENT_GEOMETRY", {IT8_KW_MEASUREMENT_GEOMETRY, "MEASUREMENT_GEOMETRY"}},
        {"MEASUREMENT_SOURCE", {IT8_KW_MEASUREMENT_SOURCE, "MEASUREMENT_SOURCE"}},
        {"PRINT_CONDITIONS", {IT8_KW_PRINT_CONDITIONS, "PRINT_CONDITIONS"}},
        {"ILLUMINANT", {IT8_KW_ILLUMINANT, "ILLUMINANT"}},
        {"ILLUMINATION_NAME", {IT8_KW_ILLUMINANT, "ILLUMINANT"}},
        {"OBSERVER", {IT8_KW_OBSERVER, "OBSERVER"}},
        {"OBSERVER_ANGLE", {IT8_KW_OBSERVER, "OBSERVER"}},
        {"FILTER", {IT8_KW_FILTER, "FILTER"}},
        {"FILTER_STATUS", {IT8_KW_FILTER_STATUS, "FILTER_STATUS"}},
        {"POLARIZATION", {IT8_KW_POLARIZATION, "POLARIZATION"}},
        {"POLARISATION", {IT8_KW_POLARIZATION, "POLARIZATION"}},
        {"FORMAT_VERSION", {IT8_KW_FORMAT_VERSION, "FORMAT_VERSION"}},
        {"WEIGHTING_FUNCTION", {IT8_KW_WEIGHTING_FUNCTION, "WEIGHTING_FUNCTION"}},
        {"WEIGHTING_FUNCTIONS", {IT8_KW_WEIGHTING_FUNCTION, "WEIGHTING_FUNCTION"}},
        {"COMPUTATIONAL_PARAMETER", {IT8_KW_COMPUTATIONAL_PARAMETER, "COMPUTATIONAL_PARAMETER"}},
        {"TARGET_TYPE", {IT8_KW_TARGET_TYPE, "TARGET_TYPE"}},
        {"COLORANT", {IT8_KW_COLORANT, "COLORANT"}},
        {"PROCESSCOLOR_ID", {IT8_KW_PROCESSCOLOR_ID, "PROCESSCOLOR_ID"}},
        {"SPOT_ID", {IT8_KW_SPOT_ID, "SPOT_ID"}},
        {"DATA_FORMAT_IDENTIFIER", {IT8_KW_DATA_FORMAT_IDENTIFIER, "DATA_FORMAT_IDENTIFIER"}},
        {"TABLE_DESCRIPTOR", {IT8_KW_TABLE_DESCRIPTOR, "TABLE_DESCRIPTOR"}},
        {"TABLE_NAME", {IT8_KW_TABLE_NAME, "TABLE_NAME"}},
        {"SAMPLE_ID", {IT8_KW_SAMPLE_ID, "SAMPLE_ID"}},
        {"SampleID", {IT8_KW_SAMPLE_ID, "SAMPLE_ID"}},
        {"STRING", {IT8_KW_STRING, "STRING"}},
        {"CMYK_C", {IT8_KW_CMYK, "CMYK_C"}},
        {"CMYK_M", {IT8_KW_CMYK, "CMYK_M"}},
        {"CMYK_Y", {IT8_KW_CMYK, "CMYK_Y"}},
        {"CMYK_K", {IT8_KW_CMYK, "CMYK_K"}},
        {"D_RED", {IT8_KW_D, "D_RED"}},
        {"D_GREEN", {IT8_KW_D, "D_GREEN"}},
        {"D_BLUE", {IT8_KW_D, "D_BLUE"}},
        {"D_VIS", {IT8_KW_D, "D_VIS"}},
        {"D_VISUAL", {IT8_KW_D, "D_VISUAL"}},
        {"D_MAJOR_FILTER", {IT8_KW_D, "D_MAJOR_FILTER"}},
        {"RGB_R", {IT8_KW_RGB, "RGB_R"}},
        {"RGB_G", {IT8_KW_RGB, "RGB_G"}},
        {"RGB_B", {IT8_KW_RGB, "RGB_B"}},
        {"XYZ_X", {IT8_KW_XYZ, "XYZ_X"}},
        {"XYZ_Y", {IT8_KW_XYZ, "XYZ_Y"}},
        {"XYZ_Z", {IT8_KW_XYZ, "XYZ_Z"}},
        {"XYY_X", {IT8_KW_XYY, "XYY_X"}},
        {"XYY_Y", {IT8_KW_XYY, "XYY_Y"}},
        {"XYY_CAPY", {IT8_KW_XYY, "XYY_CAPY"}},
        {"LAB_L", {IT8_KW_LAB, "LAB_L"}},
        {"LAB_A", {IT8_KW_LAB, "LAB_A"}},
        {"LAB_B", {IT8_KW_LAB, "LAB_B"}},
        {"LAB_C", {IT8_KW_LAB, "LAB_C"}},
        {"LAB_H", {IT8_KW_LAB, "LAB_H"}},
        {"LAB_DE", {IT8_KW_LAB, "LAB_DE"}},
        {"LAB_DE_94", {IT8_KW_LAB, "LAB_DE_94"}},
        {"LAB_DE_CMC", {IT8_KW_LAB, "LAB_DE_CMC"}},
        {"LAB_DE_2000", {IT8_KW_LAB, "LAB_DE_2000"}},
        {"MEAN_DE", {IT8_KW_LAB, "MEAN_DE"}},
        {"STDEV_X", {IT8_KW_STDEV, "STDEV_X"}},
        {"STDEV_Y", {IT8_KW_STDEV, "STDEV_Y"}},
        {"STDEV_Z", {IT8_KW_STDEV, "STDEV_Z"}},
        {"STDEV_L", {IT8_KW_STDEV, "STDEV_L"}},
        {"STDEV_A", {IT8_KW_STDEV, "STDEV_A"}},
        {"STDEV_B", {IT8_KW_STDEV, "STDEV_B"}},
        {"STDEV_DE", {IT8_KW_STDEV, "STDEV_DE"}},
        {"CHI_SQD_PAR", {IT8_KW_STDEV, "CHI_SQD_PAR"}},
        {"LGOROWLENGTH", {IT8_KW_LGOROWLENGTH, "LGOROWLENGTH"}},
        {"ICCOLOR_CSV", {IT8_KW_ICCOLOR_CSV, "ICCOLOR_CSV"}},
        {"DTP70_TDL", {IT8_KW_DTP70_TDL, "DTP70_TDL"}},
        {"LGOMCCMYKSEPARATION", {IT8_KW_LGOMCCMYKSEPARATION, "LGOMCCMYKSEPARATION"}},
        {"GAPTOPATCHRATIO", {IT8_KW_GAPTOPATCHRATIO, "GAPTOPATCHRATIO"}},
        {"NumberOfStrips", {IT8_KW_NumberOfStrips, "NumberOfStrips"}},
    };
    return table;
}

// Number of digits from p on.
inline size_t digitRun(const char *p, const char *end)
{
    const char *q = p;
    while (q < end && isDigit((unsigned char)*q))
        ++q;
    return (size_t)(q - p);
}

// The keyword kind of a whole word, or 0 when it is a bare word. The name
// to intern is set in *value (the word itself for the patterned keywords).
int keywordKind(std::string_view word, const char **value)
{
    *value = nullptr;
    const auto &table = keywordTable();
    auto it = table.find(word);
    if (it != table.end()) {
        *value = it->second.value;
        return it->second.kind;
    }
    const char *p = word.data();
    const char *end = p + word.size();
    auto digitsToEnd = [&](const char *from) {
        size_t n = digitRun(from, end);
        return n > 0 && from + n == end;
    };
    if (word.size() > 2 && word[0] == 'P' && word[1] == 'C') {
        size_t n = digitRun(p + 2, end);
        const char *q = p + 2 + n;
        if (n > 0 && q < end && *q == '_' && digitsToEnd(q + 1))
            return IT8_KW_PC;
    }
    if (word.size() > 5 && word.compare(0, 5, "SPOT_") == 0 && digitsToEnd(p + 5))
        return IT8_KW_SPOT;
    if (word.size() > 9 && word.compare(0, 9, "SPECTRAL_") == 0 && digitsToEnd(p + 9))
        return IT8_KW_SPECTRAL;
    if (word.size() > 2 && word[0] == 'n' && word[1] == 'm' && digitsToEnd(p + 2))
        return IT8_KW_SPECTRAL;
    return 0;
}

// Decimal integer text with an optional sign; values beyond 32 bits saturate.
int32_t integerValue(const char *p, const char *end)
{
    bool negative = false;
    if (p < end && isSign((unsigned char)*p)) {
        negative = *p == '-';
        ++p;
    }
    int64_t v = 0;
    for (; p < end; ++p) {
        v = v * 10 + (*p - '0');
        if (v > (int64_t)INT32_MAX + 1)
            v = (int64_t)INT32_MAX + 1;
    }
    if (negative)
        v = -v;
    if (v > INT32_MAX)
        v = INT32_MAX;
    return (int32_t)v;
}

// The same number in 64 bits: 1 when it does not fit them, *value then the
// nearest 64-bit value.
int32_t integerValue64(const char *p, const char *end, int64_t *value)
{
    bool negative = false;
    if (p < end && isSign((unsigned char)*p)) {
        negative = *p == '-';
        ++p;
    }
    // Magnitudes up to 2^63 (the most negative 64-bit value).
    const uint64_t limit = (uint64_t)INT64_MAX + 1;
    uint64_t v = 0;
    bool beyond = false;
    for (; p < end; ++p) {
        const uint64_t digit = (uint64_t)(*p - '0');
        if (v > (limit - digit) / 10) {
            beyond = true;
            v = limit;
        } else if (!beyond) {
            v = v * 10 + digit;
        }
    }
    if (negative) {
        *value = v == limit ? INT64_MIN : -(int64_t)v;
    } else if (v > (uint64_t)INT64_MAX) {
        beyond = true;
        *value = INT64_MAX;
    } else {
        *value = (int64_t)v;
    }
    return beyond ? 1 : 0;
}

locale_t cLocale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return loc;
}

// Real text (full stop or comma as decimal mark), converted without regard
// to any locale and rounded to single precision.
float realValue(std::string &scratch, const char *p, const char *end)
{
    scratch.clear();
    if (p < end && *p == '+')
        ++p;
    for (; p < end; ++p)
        scratch.push_back(*p == ',' ? '.' : *p);
    double d = 0.0;
    auto res = std::from_chars(scratch.data(), scratch.data() + scratch.size(), d);
    if (res.ec != std::errc()) {
        locale_t loc = cLocale();
        d = loc ? strtod_l(scratch.c_str(), nullptr, loc) : strtod(scratch.c_str(), nullptr);
    }
    if (d > FLT_MAX)
        return std::numeric_limits<float>::infinity();
    if (d < -FLT_MAX)
        return -std::numeric_limits<float>::infinity();
    return (float)d;
}

bool loadInput(CGATSLexer *lex)
{
    // A regular file is read up to the size it has now, in one allocation,
    // however it grows meanwhile; any other stream (memory, pipe) to its end,
    // growing the buffer by doubling.
    size_t capacity = 16384;
    bool bounded = false;
    struct stat st;
    const int fd = fileno(lex->stream);
    int64_t start = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? file_Tell(lex->stream) : -1;
    if (start >= 0) {
        const int64_t rest = st.st_size > start ? st.st_size - start : 0;
        if ((uint64_t)rest >= SIZE_MAX / 2)
            return false;
        capacity = (size_t)rest + 1;
        bounded = true;
    }
    char *buffer = (char *)malloc(capacity);
    if (!buffer)
        return false;
    size_t length = 0;
    for (;;) {
        if (length == capacity) {
            if (capacity > SIZE_MAX / 2) {
                free(buffer);
                return false;
            }
            char *grown = (char *)realloc(buffer, capacity * 2);
            if (!grown) {
                free(buffer);
                return false;
            }
            buffer = grown;
            capacity *= 2;
        }
        // One byte of a bounded buffer stays unread: reaching it means the
        // file grew, and what was added is not read.
        size_t room = capacity - length - (bounded ? 1 : 0);
        if (room == 0)
            break;
        size_t n = file_Read(lex->stream, buffer + length, room);
        length += n;
        if (n == 0)
            break;
    }
    if (file_Error(lex->stream)) {
        free(buffer);
        return false;
    }
    lex->buffer = buffer;
    lex->length = length;
    lex->position = 0;
    lex->loaded = true;
    return true;
}

int finish(CGATSParseState *state, bool atEnd)
{
    state->lexer->state = kFinished;
    if (atEnd)
        state->eofMark = 1;
    return 0;
}

bool appendString(CGATSParseState *state, const char *p, size_t n)
{
    size_t need = (size_t)state->stringLength + n + 1;
    if (need > (size_t)INT32_MAX)
        return false;
    if (need > (size_t)state->stringCapacity) {
        size_t capacity = state->stringCapacity > 0 ? (size_t)state->stringCapacity : 128;
        while (capacity < need)
            capacity = capacity > (size_t)INT32_MAX / 2 ? (size_t)INT32_MAX : capacity * 2;
        char *grown = (char *)realloc(state->string, capacity);
        if (!grown)
            return false;
        state->string = grown;
        state->stringCapacity = (int32_t)capacity;
    }
    memcpy(state->string + state->stringLength, p, n);
    state->stringLength += (int32_t)n;
    state->string[state->stringLength] = '\0';
    return true;
}

const char *const kIdentifiers[] = {"CGATS", "ECI", "IS", "IT8", "LGO", "LOGO"};

}  // namespace

int cgats_lexBegin(FILE *stream, CGATSParseState *state)
{
    if (!state)
        return -1;
    memset(state, 0, sizeof *state);
    state->fieldCount = 256;
    state->file = (CGATSFile *)calloc(1, sizeof(CGATSFile));
    if (!state->file)
        return -1;
    state->lexer = new (std::nothrow) CGATSLexer();
    if (!state->lexer) {
        free(state->file);
        state->file = nullptr;
        return -1;
    }
    state->lexer->stream = stream;
    state->lexer->state = kFirstLine;
    return 0;
}

void cgats_lexEnd(CGATSParseState *state)
{
    if (!state)
        return;
    if (state->lexer) {
        free(state->lexer->buffer);
        delete state->lexer;
        state->lexer = nullptr;
    }
    free(state->string);
    state->string = nullptr;
    state->stringLength = 0;
    state->stringCapacity = 0;
}

int cgats_lex(CGATSParseState *state)
{
    if (!state || !state->lexer)
        return 0;
    CGATSLexer *lex = state->lexer;
    if (lex->state == kFinished)
        return 0;
    if (!lex->loaded && (!lex->stream || !loadInput(lex)))
        return finish(state, false);

    const char *const begin = lex->buffer;
    const char *const end = begin + lex->length;
    const char *p = begin + lex->position;

    if (lex->state == kFirstLine) {
        if (p == end)
            return finish(state, true);
        const char *q = nullptr;
        for (const char *id : kIdentifiers) {
            size_t n = strlen(id);
            if ((size_t)(end - p) >= n && memcmp(p, id, n) == 0) {
                q = p + n;
                break;
            }
        }
        if (!q || q == end || *q == '\n')
            return finish(state, false);
        ++q;
        while (q < end && *q != '\r' && *q != '\n')
            ++q;
        p = q;
        lex->state = kMain;
    }

    for (;;) {
        while (p < end && isBlank((unsigned char)*p))
            ++p;
        if (p < end && *p == '#') {
            while (p < end && *p != '\r' && *p != '\n')
                ++p;
            continue;
        }
        break;
    }
    if (p == end) {
        lex->position = (size_t)(p - begin);
        return finish(state, true);
    }

    const unsigned char c = (unsigned char)*p;
    if (c == '"') {
        state->stringLength = 0;
        if (!appendString(state, "", 0))
            return finish(state, false);
        const char *q = p + 1;
        for (;;) {
            const char *run = q;
            while (q < end && *q != '"' && *q != '\\')
                ++q;
            if (q > run && !appendString(state, run, (size_t)(q - run)))
                return finish(state, false);
            if (q == end)
                return finish(state, false);
            if (*q == '"')
                break;
            if (q + 1 < end && (q[1] == '\\' || q[1] == '"')) {
                if (!appendString(state, q + 1, 1))
                    return finish(state, false);
                q += 2;
                continue;
            }
            return finish(state, false);
        }
        lex->position = (size_t)(q + 1 - begin);
        state->value.text = state->string;
        return state->kind = IT8_STRING;
    }

    if (!isDigit(c) && !isWordChar(c) && !isSign(c) && !isDecimalMark(c))
        return finish(state, false);

    // Longest of bare word, integer and real; keyword and bare word first on a tie.
    size_t wordLength = 0;
    {
        const char *q = p + digitRun(p, end);
        if (q < end && isWordChar((unsigned char)*q)) {
            ++q;
            while (q < end && (isWordChar((unsigned char)*q) || isDigit((unsigned char)*q) || *q == '-'))
                ++q;
            wordLength = (size_t)(q - p);
        }
    }
    size_t integerLength = 0;
    size_t realLength = 0;
    {
        const char *s = p;
        if (isSign(c))
            ++s;
        size_t lead = digitRun(s, end);
        if (lead > 0)
            integerLength = (size_t)(s + lead - p);
        const char *t = s + lead;
        if (t < end && isDecimalMark((unsigned char)*t)) {
            size_t frac = digitRun(t + 1, end);
            if (lead > 0 || frac > 0) {
                const char *r = t + 1 + frac;
                if (r + 2 < end + 0 && (*r == 'E' || *r == 'e') && isSign((unsigned char)r[1]) &&
                    isDigit((unsigned char)r[2]))
                    r += 2 + digitRun(r + 2, end);
                realLength = (size_t)(r - p);
            }
        }
    }

    if (wordLength > 0 && wordLength >= integerLength && wordLength >= realLength) {
        std::string_view word(p, wordLength);
        lex->position = (size_t)(p + wordLength - begin);
        state->tokenAtEnd = lex->position >= lex->length;
        const char *value = nullptr;
        int kind = isDigit(c) ? 0 : keywordKind(word, &value);
        if (kind != 0) {
            if (kind == IT8_KW_PC || kind == IT8_KW_SPOT || kind == IT8_KW_SPECTRAL) {
                lex->scratch.assign(word);
                value = lex->scratch.c_str();
            }
            state->value.name = value ? nametable_intern(value) : 0;
            return state->kind = kind;
        }
        lex->scratch.assign(word);
        state->value.name = nametable_intern(lex->scratch.c_str());
        return state->kind = IT8_KEYWORD;
    }
    if (integerLength > 0 && integerLength >= realLength) {
        state->value.i = integerValue(p, p + integerLength);
        state->wideBeyond64 = integerValue64(p, p + integerLength, &state->wideValue);
        lex->position = (size_t)(p + integerLength - begin);
        state->tokenAtEnd = lex->position >= lex->length;
        return state->kind = IT8_INTEGER;
    }
    if (realLength > 0) {
        state->value.f = realValue(lex->scratch, p, p + realLength);
        lex->position = (size_t)(p + realLength - begin);
        state->tokenAtEnd = lex->position >= lex->length;
        return state->kind = IT8_REAL;
    }
    return finish(state, false);
}
