// The binary image of a calibration data set (big-endian, no gaps), its
// files and its text dumps.

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine/brain/filecache.h"
#include "engine/calib/calcurves.h"
#include "engine/calib/dset.h"

namespace {

const char signature[16] = {'T', 'e', 's', 's', 'a', 'r', 'i', 'n',
                            'D', 'a', 't', 'a', 'S', 'e', 't', '\n'};
const char trailer[4] = {'K', 'V', 'T', 'A'};

// ---------------------------------------------------------------------------
// Writing.

class Writer {
public:
    explicit Writer(DArray *array) : array_(array) {}

    bool bytes(const void *data, uint32_t n)
    {
        if (n == 0)
            return true;
        return DArrayAdd(array_, data, static_cast<int>(n)) == 0;
    }
    bool u32(uint32_t value)
    {
        uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        return bytes(b, 4);
    }
    bool i32(int32_t value) { return u32(static_cast<uint32_t>(value)); }
    bool f32(float value)
    {
        uint32_t bits;
        memcpy(&bits, &value, 4);
        return u32(bits);
    }
    // An absent text is written with length 0.
    bool text(const char *value)
    {
        uint32_t n = value != nullptr ? static_cast<uint32_t>(strlen(value)) : 0;
        return u32(n) && bytes(value, n);
    }
    bool floats(const float *values, uint32_t n)
    {
        if (!u32(n))
            return false;
        for (uint32_t i = 0; i < n; i++)
            if (!f32(values[i]))
                return false;
        return true;
    }
    bool ints(const int32_t *values, uint32_t n)
    {
        if (!u32(n))
            return false;
        for (uint32_t i = 0; i < n; i++)
            if (!i32(values[i]))
                return false;
        return true;
    }
    bool block(const uint8_t *data, uint32_t n) { return u32(n) && bytes(data, n); }

private:
    DArray *array_;
};

bool tooLong(const char *text, size_t limit)
{
    return text != nullptr && strlen(text) > limit;
}

// ---------------------------------------------------------------------------
// Reading. Every length and count is tested against the bytes that remain
// before anything is allocated.

class Reader {
public:
    Reader(const uint8_t *bytes, uint32_t size) : at_(bytes), left_(size) {}

    uint32_t left() const { return left_; }

    bool u32(uint32_t &value)
    {
        if (left_ < 4)
            return false;
        value = static_cast<uint32_t>(at_[0]) << 24 | static_cast<uint32_t>(at_[1]) << 16 |
                static_cast<uint32_t>(at_[2]) << 8 | static_cast<uint32_t>(at_[3]);
        advance(4);
        return true;
    }
    bool i32(int32_t &value)
    {
        uint32_t raw;
        if (!u32(raw))
            return false;
        value = static_cast<int32_t>(raw);
        return true;
    }
    bool f32(float &value)
    {
        uint32_t raw;
        if (!u32(raw))
            return false;
        memcpy(&value, &raw, 4);
        return true;
    }
    // A code that must lie in 0..max.
    bool code(int32_t &value, int32_t max)
    {
        return i32(value) && value >= 0 && value <= max;
    }
    const uint8_t *take(uint32_t n)
    {
        if (n > left_)
            return nullptr;
        const uint8_t *start = at_;
        advance(n);
        return start;
    }
    // Elements of 4 bytes: does a count fit?
    bool fits4(uint32_t count) const
    {
        return static_cast<uint64_t>(count) * 4 <= left_;
    }

private:
    void advance(uint32_t n)
    {
        at_ += n;
        left_ -= n;
    }
    const uint8_t *at_;
    uint32_t left_;
};

enum class Read { ok, bad, memory };

Read readText(Reader &reader, char *&out)
{
    uint32_t n;
    if (!reader.u32(n) || n > reader.left())
        return Read::bad;
    char *text = static_cast<char *>(malloc(static_cast<size_t>(n) + 1));
    if (text == nullptr)
        return Read::memory;
    memcpy(text, reader.take(n), n);
    text[n] = '\0';
    out = text;
    return Read::ok;
}

// Arrays of 32-bit elements: the block and its count are stored together,
// so the set stays consistent whatever happens next.
template <typename T>
Read readArray(Reader &reader, T *&out, uint32_t &count)
{
    static_assert(sizeof(T) == 4);
    uint32_t n;
    if (!reader.u32(n) || !reader.fits4(n))
        return Read::bad;
    if (n == 0)
        return Read::ok;
    T *block = static_cast<T *>(malloc(static_cast<size_t>(n) * 4));
    if (block == nullptr)
        return Read::memory;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t raw = 0;
        reader.u32(raw);  // fits: tested above
        memcpy(&block[i], &raw, 4);
    }
    out = block;
    count = n;
    return Read::ok;
}

Read readBlock(Reader &reader, uint8_t *&out, uint32_t &count)
{
    uint32_t n;
    if (!reader.u32(n) || n > reader.left())
        return Read::bad;
    if (n == 0)
        return Read::ok;
    uint8_t *block = static_cast<uint8_t *>(malloc(n));
    if (block == nullptr)
        return Read::memory;
    memcpy(block, reader.take(n), n);
    out = block;
    count = n;
    return Read::ok;
}

Read readAttributes(Reader &reader, dset *set)
{
    uint32_t n;
    // Each attribute needs at least its length.
    if (!reader.u32(n) || !reader.fits4(n))
        return Read::bad;
    if (n == 0)
        return Read::ok;
    set->attributes = static_cast<char **>(calloc(n, sizeof(char *)));
    if (set->attributes == nullptr)
        return Read::memory;
    set->attributes_dimension_1_size = n;
    for (uint32_t i = 0; i < n; i++) {
        Read result = readText(reader, set->attributes[i]);
        if (result != Read::ok)
            return result;
    }
    return Read::ok;
}

Read decode(Reader &reader, dset *set, dsetinfo *info, const char *name)
{
    Read r;
#define FIELD(ok, what)                                                             \
    if (!(ok)) {                                                                    \
        dset_Trace(1, "dset_memLoad: Couldn't read %s (%s)\n", what, name);         \
        return Read::bad;                                                           \
    }
#define STEP(call, what)                                                            \
    if ((r = (call)) != Read::ok) {                                                 \
        dset_Trace(1, "dset_memLoad: Couldn't read %s (%s)\n", what, name);         \
        return r;                                                                   \
    }
    FIELD(reader.i32(info->lockStatus), "lockStatus")
    FIELD(reader.i32(info->approx), "approx")
    FIELD(reader.u32(set->version), "version")
    uint32_t length;
    FIELD(reader.u32(length), "datetime length")
    // The field holds 19 characters and its terminator.
    FIELD(length <= DSET_DATETIME_LENGTH, "datetime (too long)")
    const uint8_t *datetime = reader.take(length);
    FIELD(datetime != nullptr, "datetime")
    memcpy(set->datetime, datetime, length);
    set->datetime[length] = '\0';
    FIELD(reader.code(set->dataType, DSET_TYPE_MAX), "dataType")
    STEP(readText(reader, set->description), "description")
    FIELD(reader.code(set->dataStyle, DSET_STYLE_MAX), "dataStyle")
    STEP(readText(reader, set->comments), "comments")
    STEP(readText(reader, set->instrument), "instrument")
    FIELD(reader.code(set->sourceSpace, DSET_SRC_MAX), "sourceSpace")
    FIELD(reader.code(set->measSpace, DSET_MEAS_MAX), "measSpace")
    FIELD(reader.code(set->measScale, DSET_SCALE_MAX), "measScale")
    for (int i = 0; i < 3; i++)
        FIELD(reader.f32(set->whitePoint[i]), "whitePoint")
    STEP(readAttributes(reader, set), "attributes")
    STEP(readText(reader, set->username), "username")
    FIELD(reader.i32(set->numRepeats), "numRepeats")
    FIELD(reader.i32(set->numSetsPerRepeat), "numSetsPerRepeat")
    STEP(readArray(reader, set->origmax, set->origmax_dimension_1_size), "origmax")
    STEP(readArray(reader, set->currentmax, set->currentmax_dimension_1_size), "currentmax")
    STEP(readArray(reader, set->numSamplesPerSet, set->numSamplesPerSet_dimension_1_size),
         "numSamplesPerSet")
    FIELD(reader.i32(set->numSourceComponents), "numSourceComponents")
    FIELD(reader.i32(set->numMeasComponents), "numMeasComponents")
    STEP(readArray(reader, set->data, set->data_dimension_1_size), "data")
    STEP(readArray(reader, set->numCusSplinePointsPerSet,
                   set->numCusSplinePointsPerSet_dimension_1_size),
         "numCusSplinePointsPerSet")
    FIELD(reader.code(set->splineMethod, DSET_SPLINE_MAX), "splineMethod")
    STEP(readArray(reader, set->cusSplinePoints, set->cusSplinePoints_dimension_1_size),
         "cusSplinePoints")
    STEP(readBlock(reader, set->privateData, set->privateData_dimension_1_size), "privateData")
    STEP(readBlock(reader, set->reserved, set->reserved_dimension_1_size), "reserved")
    const uint8_t *trail = reader.take(4);
    FIELD(trail != nullptr, "trail string")
    if (memcmp(trail, trailer, 4) != 0) {
        dset_Trace(1, "dset_memLoad: Trail string doesn't match. Possible file corruption\n");
        return Read::bad;
    }
    if (reader.left() > 0)
        dset_Trace(1, "dset_memLoad: Warning: Extra data in file. Possible dataset curruption\n");
#undef FIELD
#undef STEP
    return Read::ok;
}

// Six-colour sets are kept as their first four inks.
void reduceSixColours(dset *set)
{
    bool sixColour = set->sourceSpace == DSET_SRC_CMYKcm || set->sourceSpace == DSET_SRC_CMYKOG ||
                     set->sourceSpace == DSET_SRC_CMYKOV;
    if (!sixColour || set->numSetsPerRepeat != 6 || set->origmax_dimension_1_size != 6 ||
        set->currentmax_dimension_1_size != 6 || set->numSamplesPerSet_dimension_1_size != 6 ||
        set->numCusSplinePointsPerSet_dimension_1_size != 6)
        return;
    int64_t samples = 0;
    int64_t points = 0;
    for (int i = 0; i < 4; i++) {
        samples += set->numSamplesPerSet[i];
        points += set->numCusSplinePointsPerSet[i];
    }
    int64_t values =
        samples * (static_cast<int64_t>(set->numSourceComponents) + set->numMeasComponents);
    // The reduced counts must still describe the blocks that were read; a
    // set whose counts do not is left for the check to refuse.
    if (samples < 0 || points < 0 || values < 0 || values > set->data_dimension_1_size ||
        2 * points > set->cusSplinePoints_dimension_1_size)
        return;
    set->numSetsPerRepeat = 4;
    set->origmax_dimension_1_size = 4;
    set->currentmax_dimension_1_size = 4;
    set->numSamplesPerSet_dimension_1_size = 4;
    set->numCusSplinePointsPerSet_dimension_1_size = 4;
    set->sourceSpace = DSET_SRC_CMYK;
    set->data_dimension_1_size = static_cast<uint32_t>(values);
    set->cusSplinePoints_dimension_1_size = static_cast<uint32_t>(2 * points);
    // A block whose count is now 0 is released so that 0 goes with NULL.
    if (set->data_dimension_1_size == 0) {
        free(set->data);
        set->data = nullptr;
    }
    if (set->cusSplinePoints_dimension_1_size == 0) {
        free(set->cusSplinePoints);
        set->cusSplinePoints = nullptr;
    }
}

// Local date and time as the 19-character datetime: 14 digits and five
// zero bytes.
void stampNow(char *datetime)
{
    char date[16] = {};
    char time[16] = {};
    cm_GetDate(date);
    cm_GetTime(time);
    memset(datetime, 0, DSET_DATETIME_LENGTH + 1);
    cm_formatDT(datetime, date, time);
}

// ---------------------------------------------------------------------------
// Text dump: lines appended to a buffer only when they fit.

class Dump {
public:
    Dump(char *buffer, uint32_t capacity) : buffer_(buffer), capacity_(capacity)
    {
        if (buffer_ != nullptr && capacity_ > 0) {
            used_ = static_cast<uint32_t>(strnlen(buffer_, capacity_ - 1));
            buffer_[used_] = '\0';
        }
    }

    __attribute__((format(printf, 2, 3))) void line(const char *format, ...)
    {
        char scratch[1024];
        va_list args;
        va_start(args, format);
        int n = vsnprintf(scratch, sizeof scratch, format, args);
        va_end(args);
        if (n < 0)
            return;
        size_t length = strlen(scratch);
        if (buffer_ == nullptr) {
            dset_Trace(2, "%s", scratch);
            return;
        }
        // Once a line has not fitted, no later line is added either.
        if (full_ || used_ + length + 1 > capacity_) {
            full_ = true;
            return;
        }
        memcpy(buffer_ + used_, scratch, length + 1);
        used_ += static_cast<uint32_t>(length);
    }
    bool full() const { return full_; }

private:
    char *buffer_;
    uint32_t capacity_;
    uint32_t used_ = 0;
    bool full_ = false;
};

const char *orNull(const char *text) { return text != nullptr ? text : "<NULL>"; }

const char *codeName(const char *name, const char *invalid) { return name != nullptr ? name : invalid; }

// The dump of a set; false when it fails dset_check (after the header).
bool dumpSet(const dset *set, Dump &out, bool samples)
{
    out.line("version:            %u.%u.%u\n", set->version >> 16, (set->version >> 8) & 0xFF,
             set->version & 0xFF);
    out.line("datetime:           %.19s\n", set->datetime);
    out.line("dataType:           %d <%s>\n", set->dataType,
             codeName(dset_dataTypeName(set->dataType), "Invalid datatype"));
    const char *description = orNull(set->description);
    if (strlen(description) >= 51)
        out.line("description:\n%s\n", description);
    else
        out.line("description:        %s\n", description);
    out.line("dataStyle:          %d <%s>\n", set->dataStyle,
             codeName(dset_dataStyleName(set->dataStyle), "Invalid datastyle"));
    out.line("comments:           %s\n", orNull(set->comments));
    out.line("instrument:         %s\n", orNull(set->instrument));
    out.line("sourceSpace:        %d <%s>\n", set->sourceSpace,
             codeName(dset_sourceSpaceName(set->sourceSpace), "Invalid sourcespace"));
    out.line("measSpace:          %d <%s>\n", set->measSpace,
             codeName(dset_measSpaceName(set->measSpace), "Invalid measspace"));
    out.line("measScale:          %d <%s>\n", set->measScale,
             codeName(dset_measScaleName(set->measScale), "Invalid measscale"));
    out.line("whitePoint:         %f %f %f\n", set->whitePoint[0], set->whitePoint[1],
             set->whitePoint[2]);
    if (dset_check(set) != DSET_OK) {
        out.line("Incorrect sizes: Will not print any more info\n");
        return false;
    }

    out.line("attributes:         ");
    if (set->attributes_dimension_1_size == 0)
        out.line("%s\n", "<NULL>");
    for (uint32_t i = 0; i < set->attributes_dimension_1_size; i++)
        out.line("%s(%u) %s\n", i == 0 ? "" : "                    ", i, set->attributes[i]);
    out.line("attributes_dimension_1_size: %u\n", set->attributes_dimension_1_size);
    out.line("username:           %s\n", orNull(set->username));
    out.line("numRepeats:         %u\n", static_cast<unsigned>(set->numRepeats));
    out.line("numSetsPerRepeat:   %u\n", static_cast<unsigned>(set->numSetsPerRepeat));

    const float *maxima[2] = {set->origmax, set->currentmax};
    const uint32_t maximaCounts[2] = {set->origmax_dimension_1_size,
                                      set->currentmax_dimension_1_size};
    const char *maximaNames[2] = {"origmax:            ", "currentmax:         "};
    const char *maximaSizes[2] = {"origmax_dimension_1_size: %u\n",
                                  "currentmax_dimension_1_size: %u\n"};
    for (int m = 0; m < 2; m++) {
        out.line("%s", maximaNames[m]);
        if (maxima[m] == nullptr)
            out.line("%s", "<NULL>");
        for (uint32_t i = 0; i < maximaCounts[m]; i++)
            out.line("%f ", maxima[m][i]);
        out.line("\n");
        out.line(maximaSizes[m], maximaCounts[m]);
    }

    out.line("numSamplesPerSet:   ");
    if (set->numSamplesPerSet == nullptr)
        out.line("%s", "<NULL>");
    for (uint32_t i = 0; i < set->numSamplesPerSet_dimension_1_size; i++)
        out.line("%ld ", static_cast<long>(set->numSamplesPerSet[i]));
    out.line("\n");
    out.line("numSamplesPerSet_dimension_1_size: %u\n", set->numSamplesPerSet_dimension_1_size);
    out.line("numSourceComponents:%u\n", static_cast<unsigned>(set->numSourceComponents));
    out.line("numMeasComponents:  %u\n", static_cast<unsigned>(set->numMeasComponents));
    out.line("data_dimension_1_size: %u\n", set->data_dimension_1_size);

    if (samples && set->data != nullptr) {
        uint32_t width = static_cast<uint32_t>(set->numSourceComponents + set->numMeasComponents);
        uint64_t at = 0;
        for (uint32_t s = 0; s < set->numSamplesPerSet_dimension_1_size && width > 0; s++) {
            int32_t n = set->numSamplesPerSet[s];
            out.line("data: Set #%d, Samples: %d\n", static_cast<int>(s), static_cast<int>(n));
            for (int32_t k = 0; k < n; k++, at += width) {
                out.line("  x: ");
                for (int32_t c = 0; c < set->numSourceComponents; c++)
                    out.line("%f ", set->data[at + c]);
                out.line("  y: ");
                for (int32_t c = 0; c < set->numMeasComponents; c++)
                    out.line("%f ", set->data[at + set->numSourceComponents + c]);
                out.line("\n");
            }
        }
    }

    out.line("numCusSplinePointsPerSet: ");
    if (set->numCusSplinePointsPerSet == nullptr)
        out.line("%s", "<NULL>");
    for (uint32_t i = 0; i < set->numCusSplinePointsPerSet_dimension_1_size; i++)
        out.line("%ld ", static_cast<long>(set->numCusSplinePointsPerSet[i]));
    out.line("\n");
    out.line("numCusSplinePointsPerSet_dimension_1_size: %u\n",
             set->numCusSplinePointsPerSet_dimension_1_size);
    out.line("splineMethod: %d <%s>\n", set->splineMethod,
             codeName(dset_splineMethodName(set->splineMethod), "Invalid splinemethod"));
    out.line("cusSplinePoints: \n");
    if (set->cusSplinePoints == nullptr) {
        out.line("    %s\n", "<NULL>");
    } else {
        uint64_t at = 0;
        for (uint32_t c = 0; c < set->numCusSplinePointsPerSet_dimension_1_size; c++) {
            int32_t n = set->numCusSplinePointsPerSet[c];
            out.line("  Set #%d, Spline Points:%ld\n", static_cast<int>(c), static_cast<long>(n));
            for (int32_t p = 0; p < n; p++, at += 2)
                out.line(" %4.3f %4.3f ", set->cusSplinePoints[at], set->cusSplinePoints[at + 1]);
            if (n > 0)
                out.line("\n");
        }
    }
    out.line("cusSplinePoints_dimension_1_size: %u\n", set->cusSplinePoints_dimension_1_size);
    out.line("privateData_dimension_1_size: %u\n", set->privateData_dimension_1_size);
    out.line("reserved_dimension_1_size: %u\n", set->reserved_dimension_1_size);
    return true;
}

}  // namespace

int dset_create_aligned_buffer(const dset *set, const dsetinfo *info, DArray *array)
{
    if (set == nullptr || info == nullptr || array == nullptr)
        return DSET_INVALID;
    Writer out(array);
    bool ok = out.bytes(signature, 16) && out.i32(info->lockStatus) && out.i32(info->approx) &&
              out.u32(set->version) && out.u32(DSET_DATETIME_LENGTH);
    if (ok) {
        // Always the first 19 bytes of the field, zero bytes included.
        ok = out.bytes(set->datetime, DSET_DATETIME_LENGTH);
    }
    if (!ok)
        return DSET_ERROR;

    if (tooLong(set->description, DSET_MAX_DESCRIPTION)) {
        dset_Trace(1, "dset_create_aligned_buffer(): description too long: %s\n", set->description);
        return DSET_INVALID;
    }
    ok = out.i32(set->dataType) && out.text(set->description) && out.i32(set->dataStyle);
    if (!ok)
        return DSET_ERROR;
    if (tooLong(set->comments, DSET_MAX_COMMENTS)) {
        dset_Trace(1, "dset_create_aligned_buffer(): comments too long: %s\n", set->comments);
        return DSET_INVALID;
    }
    if (!out.text(set->comments))
        return DSET_ERROR;
    if (tooLong(set->instrument, DSET_MAX_INSTRUMENT)) {
        dset_Trace(1, "dset_create_aligned_buffer(): instrument too long: %s\n", set->instrument);
        return DSET_INVALID;
    }
    ok = out.text(set->instrument) && out.i32(set->sourceSpace) && out.i32(set->measSpace) &&
         out.i32(set->measScale) && out.f32(set->whitePoint[0]) && out.f32(set->whitePoint[1]) &&
         out.f32(set->whitePoint[2]);
    uint32_t attributes = set->attributes != nullptr ? set->attributes_dimension_1_size : 0;
    ok = ok && out.u32(attributes);
    if (!ok)
        return DSET_ERROR;
    for (uint32_t i = 0; i < attributes; i++) {
        if (tooLong(set->attributes[i], DSET_MAX_ATTRIBUTE)) {
            dset_Trace(1, "dset_create_aligned_buffer(): attribute too long: %s\n",
                       set->attributes[i]);
            return DSET_INVALID;
        }
        if (!out.text(set->attributes[i]))
            return DSET_ERROR;
    }
    if (tooLong(set->username, DSET_MAX_USERNAME)) {
        dset_Trace(1, "dset_create_aligned_buffer(): username too long: %s\n", set->username);
        return DSET_INVALID;
    }
    // A count without its block is written as an empty array.
#define COUNT(field) (set->field != nullptr ? set->field##_dimension_1_size : 0)
    ok = out.text(set->username) && out.i32(set->numRepeats) && out.i32(set->numSetsPerRepeat) &&
         out.floats(set->origmax, COUNT(origmax)) &&
         out.floats(set->currentmax, COUNT(currentmax)) &&
         out.ints(set->numSamplesPerSet, COUNT(numSamplesPerSet)) &&
         out.i32(set->numSourceComponents) && out.i32(set->numMeasComponents) &&
         out.floats(set->data, COUNT(data)) &&
         out.ints(set->numCusSplinePointsPerSet, COUNT(numCusSplinePointsPerSet)) &&
         out.i32(set->splineMethod) && out.floats(set->cusSplinePoints, COUNT(cusSplinePoints)) &&
         out.block(set->privateData, COUNT(privateData)) &&
         out.block(set->reserved, COUNT(reserved));
#undef COUNT
    return ok ? DSET_OK : DSET_ERROR;
}

int dset_memLoad(dset *set, dsetinfo *info, const uint8_t *bytes, uint32_t size,
                 const char *name)
{
    if (set == nullptr || info == nullptr || bytes == nullptr || size < 16)
        return DSET_ERROR;
    if (name == nullptr)
        name = "<memory>";
    dset_free(set);
    if (memcmp(bytes, signature, 16) != 0) {
        dset_Trace(1, "dset_memLoad: Invalid header.\n");
        return DSET_BAD_FILE;
    }
    Reader reader(bytes + 16, size - 16);
    switch (decode(reader, set, info, name)) {
    case Read::ok:
        break;
    case Read::bad:
        return DSET_BAD_FILE;
    case Read::memory:
        dset_Trace(1, "dset_memLoad: Couldn't allocate memory (%s)\n", name);
        dset_free(set);
        return DSET_NO_MEMORY;
    }
    reduceSixColours(set);
    if (dset_check(set) != DSET_OK) {
        dset_Trace(1, "dset_memLoad: Data set failed its check (%s)\n", name);
        return DSET_INVALID;
    }
    return DSET_OK;
}

int dset_fileLoad(dset *set, dsetinfo *info, const char *path)
{
    if (set == nullptr || info == nullptr || path == nullptr)
        return DSET_ERROR;
    unsigned char *bytes = nullptr;
    uint32_t length = 0;
    if (Quillar_ReadFileCached(path, &bytes, &length) != 0 || bytes == nullptr) {
        dset_Trace(1, "dset_fileLoad: Couldn't read %s\n", path);
        free(bytes);
        return DSET_ERROR;
    }
    int result = dset_memLoad(set, info, bytes, length, path);
    free(bytes);
    return result;
}

int dset_fileSave(dset *set, dsetinfo *info, const char *path, int keepTime)
{
    if (set == nullptr || info == nullptr || path == nullptr)
        return DSET_ERROR;
    int check = dset_check(set);
    if (check != DSET_OK)
        return check;
    if (!keepTime)
        stampNow(set->datetime);
    info->lockStatus = 0;

    DArray *array = nullptr;
    if (DArrayCreate(&array, 4096) != 0)
        return DSET_ERROR;
    int result = dset_create_aligned_buffer(set, info, array);
    if (result == DSET_OK && DArrayAdd(array, trailer, 4) != 0)
        result = DSET_ERROR;
    if (result == DSET_OK) {
        // The cached writer replaces the file through a temporary file and a
        // rename, so a failed write leaves any old file whole.
        if (Quillar_WriteFileCached(path, DArrayGetData(array),
                                    static_cast<uint32_t>(DArrayGetSize(array))) != 0) {
            dset_Trace(1, "dset_fileSave: Couldn't write %s\n", path);
            result = DSET_ERROR;
        } else {
            dset_Trace(2, "dset_fileSave: Data saved OK: %s\n", path);
        }
    }
    DArrayDestroy(&array);
    return result;
}

int dset_show(const dset *set)
{
    if (set == nullptr)
        return DSET_ERROR;
    Dump out(nullptr, 0);
    return dumpSet(set, out, true) ? DSET_OK : DSET_BAD_FILE;
}

int dset_printToBuffer(const dset *set, char *buffer, uint32_t capacity)
{
    if (buffer == nullptr || capacity == 0)
        return DSET_INVALID;
    if (set == nullptr)
        return -2;
    Dump out(buffer, capacity);
    bool valid = dumpSet(set, out, false);
    if (out.full())
        return DSET_INVALID;
    return valid ? DSET_OK : -2;
}

int dset_toString(const dset *set, char *buffer, uint32_t capacity)
{
    if (capacity == 0)
        return DSET_NO_MEMORY;
    if (buffer == nullptr || set == nullptr)
        return DSET_INVALID;
    buffer[0] = '\0';
    int result = dset_printToBuffer(set, buffer, capacity);
    if (result == DSET_INVALID)
        return DSET_NO_MEMORY;
    if (result == -2)
        return DSET_ERROR;
    return result;
}

int dset_showInfo(const dsetinfo *info)
{
    if (info == nullptr)
        return DSET_ERROR;
    dset_Trace(2, "lockStatus: %d\n", info->lockStatus);
    dset_Trace(2, "approx: %d\n", info->approx);
    return DSET_OK;
}
