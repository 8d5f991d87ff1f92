// The calibration data set in memory: life cycle, validation, copies,
// the built-in example, attributes and plate names.

#include "engine/calib/dset.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Keeps a plain structure whose strings and arrays are separate heap blocks owned by the set, next
// to counts that give their lengths. dset_init makes the empty state, dset_free releases the
// blocks and returns to it, and dset_copy and dset_fill build from it, undoing their work with
// dset_free when memory runs out. A set must be initialised before the other calls, because they
// free or reallocate the pointers they find. dset_check tests the counts against each other. Plate
// names live among the "key=value" attributes, and dset_reorderPlates uses them to tie custom
// curves to inks.
BRAIN_LOG_CHANNEL(dset, "DSET", 1)

int dset_Trace(int level, const char *format, ...)
{
    (void)level;
    (void)format;
    // Both arguments are dropped, so a caller learns of a failure only from the status code of the
    // function it called.
    return 0;
}

namespace {

// With a count of 0 the pointer is not read, so an absent array passes as finite.
bool allFinite(const float *values, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++)
        if (!isfinite(values[i]))
            return false;
    return true;
}

// The position in each of these tables is the numeric code stored in the set, so a new name goes
// at the end; inserting one earlier would rename every code after it.
const char *const dataTypeNames[] = {"MEAS", "GOAL", "SIM", "RGB", "MGD"};
const char *const dataStyleNames[] = {"UNCAL", "VERIFY", "SET",        "BETR", "DEFG", "FAST",
                                      "GLOBAL", "MAIN", "S4X4", "RASTEREDIT", "MGD",  "XGAM"};
const char *const sourceSpaceNames[] = {"CMYK", "RGB",  "CMY",        "CMYKcm",
                                        "CMYKOG", "K", "RASTEREDIT", "CMYKOV"};
const char *const measSpaceNames[] = {"DENS_T_1",     "DENS_T_4",    "DENS_A_1",
                                      "DENS_A_4",     "CIEXYZ",      "CIELAB",
                                      "RGB",          "VISCALLIMITS", "VISCALGRAY",
                                      "VISCALALL",    "PERCPERC"};
const char *const measScaleNames[] = {"INVALID", "RELATIVE", "ABSOLUTE"};
const char *const splineMethodNames[] = {"NONE", "KVT_1", "PSHOP"};

// N is deduced from the array itself, so a table can grow without a separate length to keep in
// step.
template <size_t N>
const char *nameOf(const char *const (&names)[N], int32_t code)
{
    // The sign is tested before the cast: -1, the unset code from dset_init, would otherwise
    // become a huge size_t. A code past the end also gives NULL, such as measSpace 11 with 11
    // names numbered 0 to 10.
    return code >= 0 && static_cast<size_t>(code) < N ? names[code] : nullptr;
}

bool beginsWith(const char *text, const char *prefix)
{
    // An empty prefix matches each attribute that is not NULL, because comparing zero characters
    // counts as equal.
    return text != nullptr && strncmp(text, prefix, strlen(prefix)) == 0;
}

// The key of an attribute: the text before its first "=" (all of it
// without one).
bool keyEquals(const char *attribute, const char *key)
{
    if (attribute == nullptr)
        return false;
    const char *equals = strchr(attribute, '=');
    size_t length = equals != nullptr ? static_cast<size_t>(equals - attribute) : strlen(attribute);
    // The lengths must agree as well as the characters. Key "PLATE_1" against "PLATE_10=Cyan"
    // compares 7 with 8 and fails, where a prefix test would have matched.
    return length == strlen(key) && strncmp(attribute, key, length) == 0;
}

// NULL comes back both for a NULL text and for a failed allocation, so a caller that must tell
// them apart has to look at its source pointer too. The caller owns the copy.
char *duplicate(const char *text)
{
    if (text == nullptr)
        return nullptr;
    size_t n = strlen(text) + 1;
    char *copy = static_cast<char *>(malloc(n));
    if (copy != nullptr)
        memcpy(copy, text, n);
    return copy;
}

// Copies count elements of `size` bytes; a count of 0 gives NULL. `ok` turns
// false when the block cannot be allocated.
template <typename T>
T *duplicateBlock(const T *source, uint32_t count, bool &ok)
{
    if (count == 0 || source == nullptr)
        return nullptr;
    T *copy = static_cast<T *>(malloc(static_cast<size_t>(count) * sizeof(T)));
    if (copy == nullptr) {
        // The flag is only ever lowered here, never raised, so one flag can run through several
        // copies and still show an early failure.
        ok = false;
        return nullptr;
    }
    // The bytes are copied as they are, so T must be a plain value type; a pointer element would
    // end up shared by both blocks.
    memcpy(copy, source, static_cast<size_t>(count) * sizeof(T));
    return copy;
}

// Number of maxima per repeat that sourceSpace and measSpace call for;
// -1 when the pair is not allowed.
long long maximaPerRepeat(const dset *set)
{
    switch (set->sourceSpace) {
    case DSET_SRC_CMYK:
        if (set->measSpace >= 0 && set->measSpace <= 3)
            return 4;
        // For CMYK the count follows the measurement: 4 for the density spaces 0-3, 3 for the CIE
        // spaces 4 and 5, and none for 6-9. Any other space is refused.
        if (set->measSpace == 4 || set->measSpace == 5)
            return 3;
        if (set->measSpace >= 6 && set->measSpace <= 9)
            return 0;
        return -1;
    case DSET_SRC_CMYKcm:
    case DSET_SRC_CMYKOG:
    case DSET_SRC_CMYKOV:
        return set->measSpace >= 0 && set->measSpace <= 3 ? 6 : -1;
    case DSET_SRC_K:
        return set->measSpace == DSET_MEAS_PERCPERC ? 1 : -1;
    case DSET_SRC_RASTEREDIT:
        // The expected count is taken from the set itself. With one repeat the origmax test in
        // dset_check then passes for any size, and what is really tested is that currentmax has
        // the same length.
        return set->origmax_dimension_1_size;
    default:
        // Other source spaces, including the unset -1, expect no maxima, whatever the measurement
        // space is.
        return 0;
    }
}

}  // namespace

const char *dset_dataTypeName(int32_t code) { return nameOf(dataTypeNames, code); }
const char *dset_dataStyleName(int32_t code) { return nameOf(dataStyleNames, code); }
const char *dset_sourceSpaceName(int32_t code) { return nameOf(sourceSpaceNames, code); }
const char *dset_measSpaceName(int32_t code) { return nameOf(measSpaceNames, code); }
const char *dset_measScaleName(int32_t code) { return nameOf(measScaleNames, code); }
const char *dset_splineMethodName(int32_t code) { return nameOf(splineMethodNames, code); }

// On success the caller owns the new set and gives it back through DSET_destroy. On failure the
// output pointer is left as it was.
int DSET_create(dset **out)
{
    if (out == nullptr)
        return DSET_INVALID;
    dset *set = static_cast<dset *>(calloc(1, sizeof(dset)));
    if (set == nullptr) {
        dset_Trace(1, "DSET_create: Couldn't allocate memory\n");
        return DSET_NO_MEMORY;
    }
    dset_init(set);
    *out = set;
    return DSET_OK;
}

// This also frees the structure, so it is meant for sets from DSET_create. A set held in a local
// variable or inside another structure takes dset_free instead.
int DSET_destroy(dset *set)
{
    if (set == nullptr)
        return DSET_INVALID;
    if (dset_free(set) != DSET_OK)
        return DSET_ERROR;
    free(set);
    return DSET_OK;
}

// Pointers already in the structure are overwritten and not freed, which is what lets this run on
// raw memory. A set that owns blocks must go through dset_free first.
int dset_init(dset *set)
{
    if (set == nullptr)
        return DSET_ERROR;
    memset(set, 0, sizeof *set);
    set->datetime[0] = '0';
    // These codes start at -1 because 0 is a real code in each name table; the name functions give
    // NULL for -1.
    set->dataType = -1;
    set->dataStyle = -1;
    set->sourceSpace = -1;
    set->measSpace = -1;
    set->measScale = -1;
    set->splineMethod = -1;
    return DSET_OK;
}

int dset_free(dset *set)
{
    if (set == nullptr)
        return DSET_ERROR;
    free(set->description);
    free(set->comments);
    free(set->instrument);
    free(set->username);
    if (set->attributes != nullptr) {
        // The strings are freed before the array that holds their pointers. The attribute count
        // must therefore be right here, while the other blocks are freed without looking at their
        // counts.
        for (uint32_t i = 0; i < set->attributes_dimension_1_size; i++)
            free(set->attributes[i]);
        free(set->attributes);
    }
    free(set->origmax);
    free(set->currentmax);
    free(set->numSamplesPerSet);
    free(set->data);
    free(set->numCusSplinePointsPerSet);
    free(set->cusSplinePoints);
    free(set->privateData);
    free(set->reserved);
    // Clearing the pointers and counts leaves an empty set that can be filled again, and makes a
    // second dset_free harmless.
    return dset_init(set);
}

// Apart from a NULL set or a missing block, a problem does not end the check: the flag drops and
// the remaining tests still run, so one call traces several problems. Nothing in the set is
// changed.
int dset_check(const dset *set)
{
    if (set == nullptr)
        return DSET_ERROR;
    bool valid = true;

    // Every count above 0 needs its block.
    if ((set->attributes_dimension_1_size && !set->attributes) ||
        (set->origmax_dimension_1_size && !set->origmax) ||
        (set->currentmax_dimension_1_size && !set->currentmax) ||
        (set->numSamplesPerSet_dimension_1_size && !set->numSamplesPerSet) ||
        (set->data_dimension_1_size && !set->data) ||
        (set->numCusSplinePointsPerSet_dimension_1_size && !set->numCusSplinePointsPerSet) ||
        (set->cusSplinePoints_dimension_1_size && !set->cusSplinePoints) ||
        (set->privateData_dimension_1_size && !set->privateData) ||
        (set->reserved_dimension_1_size && !set->reserved)) {
        dset_Trace(1, "dset_check: Array without its block\n");
        // This test has to end the check at once, since the steps below index these arrays by
        // their counts.
        return DSET_INVALID;
    }
    if (set->numRepeats < 0 || set->numSetsPerRepeat < 0 || set->numSourceComponents < 0 ||
        set->numMeasComponents < 0) {
        dset_Trace(1, "dset_check: Negative count\n");
        valid = false;
    }

    // 1. Attributes.
    for (uint32_t i = 0; i < set->attributes_dimension_1_size; i++) {
        // The limit counts the whole "key=value" text without its terminator. dset_setAttribute
        // does not apply it, so an overlong attribute first shows up here.
        if (set->attributes[i] == nullptr || strlen(set->attributes[i]) > DSET_MAX_ATTRIBUTE) {
            dset_Trace(1, "dset_check: Bad attribute %u\n", i);
            valid = false;
        }
    }

    // 2, 3. Maxima.
    long long perRepeat = maximaPerRepeat(set);
    if (perRepeat < 0) {
        dset_Trace(1, "dset_check: Bad sourceSpace/measSpace: %d/%d\n", set->sourceSpace,
                   set->measSpace);
        valid = false;
        // The marker -1 must not enter the product below; with 0 the size tests go on as if no
        // maxima were expected.
        perRepeat = 0;
    }
    // The product is formed in 64 bits. The example set of dset_fill has 3 maxima for CMYK with
    // CIEXYZ and 1 repeat, so both arrays must hold 3 values.
    long long maxima = perRepeat * set->numRepeats;
    if (static_cast<long long>(set->origmax_dimension_1_size) != maxima) {
        dset_Trace(1, "dset_check: Bad origmax size: %u (should be %lld)\n",
                   set->origmax_dimension_1_size, maxima);
        valid = false;
    }
    if (static_cast<long long>(set->currentmax_dimension_1_size) != maxima) {
        dset_Trace(1, "dset_check: Bad currentmax size: %u (should be %lld)\n",
                   set->currentmax_dimension_1_size, maxima);
        valid = false;
    }

    // 4. Sets.
    long long sets = static_cast<long long>(set->numSetsPerRepeat) * set->numRepeats;
    if (static_cast<long long>(set->numSamplesPerSet_dimension_1_size) != sets) {
        dset_Trace(1, "dset_check: Bad numSamplesPerSet size: %u (should be %lld)\n",
                   set->numSamplesPerSet_dimension_1_size, sets);
        valid = false;
    }

    // 5. Data.
    __int128 samples = 0;
    // The samples are summed in 128 bits because up to 2^32 counts of nearly 2^31 each, multiplied
    // by a sum of two component counts, can exceed 64 bits.
    for (uint32_t i = 0; i < set->numSamplesPerSet_dimension_1_size; i++) {
        if (set->numSamplesPerSet[i] < 0)
            valid = false;
        samples += set->numSamplesPerSet[i];
    }
    // A sample is stored as its source components followed by its measured ones. In the example
    // set 28 samples of 1 + 3 values need exactly 112 floats.
    __int128 values = samples * (static_cast<__int128>(set->numSourceComponents) +
                                 set->numMeasComponents);
    if (values != set->data_dimension_1_size) {
        dset_Trace(1, "dset_check: Bad data size: %d (should be %d)\n",
                   static_cast<int>(set->data_dimension_1_size), static_cast<int>(values));
        valid = false;
    }

    // 6. Custom curves.
    if (set->measSpace != DSET_MEAS_PERCPERC && set->measSpace != 11) {
        // Three curve counts are accepted: one per set of a repeat, four when there are no sets,
        // or one per attribute that begins with "PLATE". A set with neither sets nor curves also
        // passes.
        long long curves = set->numCusSplinePointsPerSet_dimension_1_size;
        bool counted = curves == set->numSetsPerRepeat ||
                       (curves == 4 && set->numSetsPerRepeat == 0) ||
                       curves == dset_countAttributes(set, "PLATE");
        if (!counted) {
            dset_Trace(1, "dset_check: Bad numCusSplinePointsPerSet size: %lld\n", curves);
            valid = false;
        }
    }

    // 7. Custom points.
    __int128 points = 0;
    for (uint32_t i = 0; i < set->numCusSplinePointsPerSet_dimension_1_size; i++) {
        if (set->numCusSplinePointsPerSet[i] < 0)
            valid = false;
        points += set->numCusSplinePointsPerSet[i];
    }
    // A point takes two floats, x and y, so curves of 3, 0 and 2 points need a block of 10.
    if (2 * points != set->cusSplinePoints_dimension_1_size) {
        dset_Trace(1, "dset_check: Bad cusSplinePoints size: %u\n",
                   set->cusSplinePoints_dimension_1_size);
        valid = false;
    }

    // Maxima and samples are numbers: a value that is not finite makes
    // every curve computed from the set meaningless.
    if (!allFinite(set->origmax, set->origmax_dimension_1_size) ||
        !allFinite(set->currentmax, set->currentmax_dimension_1_size) ||
        !allFinite(set->data, set->data_dimension_1_size)) {
        dset_Trace(1, "dset_check: A maximum or a sample is not a finite number\n");
        valid = false;
    }
    return valid ? DSET_OK : DSET_INVALID;
}

// The destination is initialised without being freed, so it must own no blocks on entry and must
// not be the source itself. On success it shares no memory with the source; when memory runs out
// it is left empty.
int dset_copy(dset *destination, const dset *source)
{
    if (destination == nullptr || source == nullptr)
        return DSET_ERROR;
    dset_init(destination);
    bool ok = true;
    destination->version = source->version;
    memcpy(destination->datetime, source->datetime, sizeof destination->datetime);
    // The terminator is forced, so the copy is a proper string even if the source field was filled
    // to its last byte.
    destination->datetime[DSET_DATETIME_LENGTH] = '\0';
    destination->dataType = source->dataType;
    destination->dataStyle = source->dataStyle;
    destination->sourceSpace = source->sourceSpace;
    destination->measSpace = source->measSpace;
    destination->measScale = source->measScale;
    memcpy(destination->whitePoint, source->whitePoint, sizeof destination->whitePoint);
    destination->numRepeats = source->numRepeats;
    destination->numSetsPerRepeat = source->numSetsPerRepeat;
    destination->numSourceComponents = source->numSourceComponents;
    destination->numMeasComponents = source->numMeasComponents;
    destination->splineMethod = source->splineMethod;

    const char *const texts[4] = {source->description, source->comments, source->instrument,
                                  source->username};
    char **targets[4] = {&destination->description, &destination->comments,
                         &destination->instrument, &destination->username};
    for (int i = 0; i < 4; i++) {
        *targets[i] = duplicate(texts[i]);
        // A NULL text is a valid absent field; only a text that was present and gave no copy means
        // that memory ran out.
        if (texts[i] != nullptr && *targets[i] == nullptr)
            ok = false;
    }

    if (ok && source->attributes_dimension_1_size > 0 && source->attributes != nullptr) {
        uint32_t n = source->attributes_dimension_1_size;
        destination->attributes = static_cast<char **>(calloc(n, sizeof(char *)));
        if (destination->attributes == nullptr) {
            ok = false;
        } else {
            // The count is set before the strings are copied so that dset_free reaches the ones
            // already made if a later one fails. The slots not yet filled are NULL from calloc and
            // harmless to free.
            destination->attributes_dimension_1_size = n;
            for (uint32_t i = 0; i < n && ok; i++) {
                destination->attributes[i] = duplicate(source->attributes[i]);
                if (source->attributes[i] != nullptr && destination->attributes[i] == nullptr)
                    ok = false;
            }
        }
    }

    // A count is kept only with its block.
#define COPY_BLOCK(field)                                                              \
    if (ok) {                                                                          \
        destination->field = duplicateBlock(source->field, source->field##_dimension_1_size, ok); \
        if (destination->field != nullptr)                                             \
            destination->field##_dimension_1_size = source->field##_dimension_1_size;  \
    }
    // Each block is tried only while the earlier ones succeeded. An absent or empty block leaves
    // the pointer NULL and the count at the 0 from dset_init, so the two agree even where the
    // source had a count without a block.
    COPY_BLOCK(origmax)
    COPY_BLOCK(currentmax)
    COPY_BLOCK(numSamplesPerSet)
    COPY_BLOCK(data)
    COPY_BLOCK(numCusSplinePointsPerSet)
    COPY_BLOCK(cusSplinePoints)
    COPY_BLOCK(privateData)
    COPY_BLOCK(reserved)
#undef COPY_BLOCK

    if (!ok) {
        dset_Trace(1, "dset_copy: Couldn't allocate memory\n");
        dset_free(destination);
        return DSET_NO_MEMORY;
    }
    return DSET_OK;
}

// As in dset_copy, the set must own nothing on entry. The counts chosen here fit together, so the
// finished set meets the size rules of dset_check.
int dset_fill(dset *set)
{
    if (set == nullptr)
        return DSET_ERROR;
    static const float triples[14][3] = {
        {85.65f, 87.75f, 80.01f}, {24.21f, 34.33f, 65.12f}, {10.77f, 15.85f, 48.19f},
        {55.35f, 36.37f, 40.74f}, {40.0f, 20.13f, 16.29f},  {74.01f, 78.98f, 23.26f},
        {70.13f, 71.09f, 6.38f},  {6.88f, 6.95f, 6.36f},    {0.64f, 0.62f, 0.63f},
        {24.21f, 34.33f, 65.12f}, {10.77f, 15.85f, 48.19f}, {55.35f, 36.37f, 40.74f},
        {40.0f, 20.13f, 16.29f},  {0.41f, 0.42f, 0.49f}};
    static const float maxima[3] = {85.65f, 87.75f, 80.01f};

    dset_init(set);
    set->version = DSET_VERSION;
    memcpy(set->datetime, "19980717120000+0700", DSET_DATETIME_LENGTH + 1);
    set->dataType = DSET_TYPE_MEAS;
    set->dataStyle = DSET_STYLE_UNCAL;
    set->sourceSpace = DSET_SRC_CMYK;
    set->measSpace = DSET_MEAS_CIEXYZ;
    set->measScale = DSET_SCALE_ABSOLUTE;
    set->whitePoint[0] = 96.42f;
    set->whitePoint[1] = 100.0f;
    set->whitePoint[2] = 82.49f;
    set->numRepeats = 1;
    set->numSetsPerRepeat = 1;
    set->numSourceComponents = 1;
    set->numMeasComponents = 3;
    set->splineMethod = DSET_SPLINE_KVT_1;

    set->description = duplicate("\xEF\xBB\xBF" "Epson XYZ measurements");
    set->comments = duplicate("\xEF\xBB\xBF" "Test only: From XYZ example file");
    set->instrument = duplicate("INSTR_TOP_CM1000");
    set->username = duplicate("FACTORY_USER");
    set->attributes = static_cast<char **>(calloc(1, sizeof(char *)));
    if (set->attributes != nullptr) {
        // The count goes up before the string is made, so a failure further on still lets
        // dset_free release the array and its entry.
        set->attributes_dimension_1_size = 1;
        set->attributes[0] = duplicate("MEDIA_SETTING=MEDIA_INKJET");
    }
    set->origmax = static_cast<float *>(malloc(sizeof maxima));
    set->currentmax = static_cast<float *>(malloc(sizeof maxima));
    set->numSamplesPerSet = static_cast<int32_t *>(malloc(sizeof(int32_t)));
    set->data = static_cast<float *>(malloc(112 * sizeof(float)));
    set->numCusSplinePointsPerSet = static_cast<int32_t *>(malloc(sizeof(int32_t)));
    if (set->description == nullptr || set->comments == nullptr || set->instrument == nullptr ||
        set->username == nullptr || set->attributes == nullptr || set->attributes[0] == nullptr ||
        set->origmax == nullptr || set->currentmax == nullptr || set->numSamplesPerSet == nullptr ||
        set->data == nullptr || set->numCusSplinePointsPerSet == nullptr) {
        // Counts go with their blocks so that freeing is exact.
        set->origmax_dimension_1_size = set->origmax ? 3 : 0;
        set->currentmax_dimension_1_size = set->currentmax ? 3 : 0;
        dset_Trace(1, "dset_fill: Couldn't allocate memory\n");
        dset_free(set);
        return DSET_NO_MEMORY;
    }
    memcpy(set->origmax, maxima, sizeof maxima);
    set->origmax_dimension_1_size = 3;
    memcpy(set->currentmax, maxima, sizeof maxima);
    set->currentmax_dimension_1_size = 3;
    set->numSamplesPerSet[0] = 28;
    set->numSamplesPerSet_dimension_1_size = 1;
    for (int i = 0; i < 28; i++) {
        // A row is the sample number followed by its three measured values. The 14 triples are
        // used twice: for i = 15 the row starts at float 60 with 16, followed by triple 1.
        set->data[4 * i] = static_cast<float>(i + 1);
        for (int j = 0; j < 3; j++)
            set->data[4 * i + 1 + j] = triples[i % 14][j];
    }
    set->data_dimension_1_size = 112;
    // One set calls for one entry in the curve counts even without custom points; the entry is 0
    // and the point block stays NULL.
    set->numCusSplinePointsPerSet[0] = 0;
    set->numCusSplinePointsPerSet_dimension_1_size = 1;
    return DSET_OK;
}

int dset_countAttributes(const dset *set, const char *prefix)
{
    if (set == nullptr || prefix == nullptr || set->attributes == nullptr)
        return 0;
    int count = 0;
    for (uint32_t i = 0; i < set->attributes_dimension_1_size; i++)
        if (beginsWith(set->attributes[i], prefix))
            count++;
    return count;
}

// Replaces the first attribute with this key in its place, or appends a new one. The key must hold
// no "=", since keyEquals stops at the first one and would never find the attribute again, so each
// call would append another.
int dset_setAttribute(dset *set, const char *key, const char *value)
{
    if (set == nullptr || key == nullptr || value == nullptr)
        return DSET_ERROR;
    size_t keyLength = strlen(key);
    size_t valueLength = strlen(value);
    // The two extra bytes are for "=" and the terminator. The text is complete before the set is
    // touched, so running out of memory leaves the old attributes as they were.
    char *text = static_cast<char *>(malloc(keyLength + valueLength + 2));
    if (text == nullptr) {
        dset_Trace(1, "dset_setAttribute: Couldn't allocate memory\n");
        return DSET_ERROR;
    }
    memcpy(text, key, keyLength);
    text[keyLength] = '=';
    memcpy(text + keyLength + 1, value, valueLength + 1);

    uint32_t n = set->attributes != nullptr ? set->attributes_dimension_1_size : 0;
    for (uint32_t i = 0; i < n; i++) {
        if (keyEquals(set->attributes[i], key)) {
            // The key and value were copied above, so they may even point into the string freed
            // here.
            free(set->attributes[i]);
            set->attributes[i] = text;
            return DSET_OK;
        }
    }
    // With a NULL array realloc acts as malloc, which covers the first attribute. The result goes
    // to a separate pointer because the old array stays valid when the call fails.
    char **grown = static_cast<char **>(realloc(set->attributes, (n + 1) * sizeof(char *)));
    if (grown == nullptr) {
        free(text);
        dset_Trace(1, "dset_setAttribute: Couldn't allocate memory\n");
        return DSET_ERROR;
    }
    grown[n] = text;
    set->attributes = grown;
    set->attributes_dimension_1_size = n + 1;
    return DSET_OK;
}

// Prefixes are compared, not keys: "PLATE_1" also removes "PLATE_10=...". Finding nothing to
// remove still counts as success.
int dset_removeAttributes(dset *set, const char *prefix)
{
    if (set == nullptr || prefix == nullptr)
        return DSET_ERROR;
    if (set->attributes == nullptr)
        return DSET_OK;
    // The remaining entries slide down in order within the same array. The write position never
    // passes the read position, so no unread entry is lost.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < set->attributes_dimension_1_size; i++) {
        if (beginsWith(set->attributes[i], prefix))
            free(set->attributes[i]);
        else
            set->attributes[kept++] = set->attributes[i];
    }
    set->attributes_dimension_1_size = kept;
    if (kept == 0) {
        free(set->attributes);
        set->attributes = nullptr;
    }
    return DSET_OK;
}

// On success the caller owns the list and its strings and returns them with dset_freePlateNames.
// On an error the two outputs are not written.
int dset_getPlateNames(const dset *set, char ***names, int *count)
{
    if (set == nullptr || names == nullptr || count == nullptr)
        return DSET_ERROR;
    static const char *const defaults[4] = {"Cyan", "Magenta", "Yellow", "Black"};
    int plates = dset_countAttributes(set, "PLATE");
    // A set without plate attributes is treated as having the four process inks, so its list is
    // never empty.
    int n = plates > 0 ? plates : 4;
    // Zeroed slots let the clean-up below free the whole list, however few names were copied
    // before a failure.
    char **list = static_cast<char **>(calloc(static_cast<size_t>(n), sizeof(char *)));
    if (list == nullptr)
        return DSET_ERROR;
    bool ok = true;
    if (plates == 0) {
        for (int i = 0; i < 4 && ok; i++)
            ok = (list[i] = duplicate(defaults[i])) != nullptr;
    } else {
        int next = 0;
        for (uint32_t i = 0; i < set->attributes_dimension_1_size && next < n && ok; i++) {
            const char *attribute = set->attributes[i];
            const char *equals = beginsWith(attribute, "PLATE_") ? strchr(attribute, '=') : nullptr;
            // The name is everything after the first "=", so it may contain further "=" signs.
            // Names come in attribute order; the number in the key is not read.
            if (equals != nullptr)
                ok = (list[next++] = duplicate(equals + 1)) != nullptr;
        }
    }
    if (!ok) {
        dset_freePlateNames(&list, n);
        dset_Trace(1, "dset_getPlateNames: Couldn't allocate memory\n");
        return DSET_ERROR;
    }
    *names = list;
    *count = n;
    return DSET_OK;
}

int dset_setPlateNames(dset *set, char *const *names, int count)
{
    if (set == nullptr || (names == nullptr && count > 0))
        return DSET_ERROR;
    // The old names go first so that a shorter list leaves none of them behind. The new names must
    // not point into the set's own plate attributes, which are freed here before the names are
    // read.
    int result = dset_removeAttributes(set, "PLATE_");
    for (int i = 0; i < count && result == DSET_OK; i++) {
        char key[32];
        // Numbering starts at 0, and 32 bytes hold the prefix with the longest int. The loop stops
        // at the first failure, for instance a NULL name, and the names written before it stay.
        snprintf(key, sizeof key, "PLATE_%d", i);
        result = dset_setAttribute(set, key, names[i]);
    }
    return result;
}

int dset_freePlateNames(char ***names, int count)
{
    if (names == nullptr || *names == nullptr)
        return DSET_INVALID;
    // The count must be the one dset_getPlateNames returned. Setting the caller's pointer to NULL
    // afterwards turns a repeated call into DSET_INVALID instead of a double free.
    for (int i = 0; i < count; i++)
        free((*names)[i]);
    free(*names);
    *names = nullptr;
    return DSET_OK;
}

// Rebuilds the curve blocks in the order of the new names. A curve follows its ink by exact name,
// a new ink gets an empty curve, and a curve whose name is not in the list is dropped.
int dset_reorderPlates(dset *set, char *const *names, int count)
{
    if (set == nullptr || count < 0 || (names == nullptr && count > 0))
        return DSET_ERROR;

    // The existing curves: where each one's points start, how many it has.
    uint32_t curves = set->numCusSplinePointsPerSet != nullptr
                          ? set->numCusSplinePointsPerSet_dimension_1_size
                          : 0;
    uint64_t available = set->cusSplinePoints != nullptr ? set->cusSplinePoints_dimension_1_size : 0;
    // One extra slot holds the end of the last curve. Offsets count floats, not points: curves of
    // 3, 0 and 2 points give 0, 6, 6, 10.
    uint64_t *start = static_cast<uint64_t *>(calloc(curves + 1, sizeof(uint64_t)));
    if (start == nullptr)
        return DSET_ERROR;
    for (uint32_t c = 0; c < curves; c++) {
        int32_t points = set->numCusSplinePointsPerSet[c];
        // The test comes before the offset is stored, so each accepted curve lies fully inside the
        // point block and the copy below needs no bounds check of its own.
        if (points < 0 || start[c] + 2 * static_cast<uint64_t>(points) > available) {
            // Counts that do not describe the point block cannot be moved.
            free(start);
            dset_Trace(1, "dset_reorderPlates: Bad curve sizes\n");
            return DSET_ERROR;
        }
        start[c + 1] = start[c] + 2 * static_cast<uint64_t>(points);
    }

    char **plates = nullptr;
    int plateCount = 0;
    // Plate c is taken as the name of curve c, so this must run before the names are replaced.
    // Without plate attributes the default ink names are what the new names are matched against.
    if (dset_getPlateNames(set, &plates, &plateCount) != DSET_OK) {
        free(start);
        return DSET_ERROR;
    }

    // For each new ink, the old curve that carries its name (-1: none).
    long *source = static_cast<long *>(malloc((static_cast<size_t>(count) + 1) * sizeof(long)));
    // The array may be NULL only for a count of 0. The source array has one spare element, so for
    // it a NULL result always means a failed allocation.
    int32_t *newCounts = count > 0 ? static_cast<int32_t *>(malloc(count * sizeof(int32_t))) : nullptr;
    uint64_t total = 0;
    bool ok = source != nullptr && (count == 0 || newCounts != nullptr);
    for (int i = 0; ok && i < count; i++) {
        source[i] = -1;
        // Curves beyond the list of names cannot be matched. The first plate with the name wins,
        // and a name given twice in the new list receives a copy of the same curve each time.
        for (uint32_t c = 0; c < curves && c < static_cast<uint32_t>(plateCount); c++) {
            if (plates[c] != nullptr && names[i] != nullptr && strcmp(plates[c], names[i]) == 0) {
                source[i] = static_cast<long>(c);
                break;
            }
        }
        newCounts[i] = source[i] >= 0 ? set->numCusSplinePointsPerSet[source[i]] : 0;
        total += 2 * static_cast<uint64_t>(newCounts[i]);
    }
    float *newPoints = nullptr;
    if (ok && total > 0) {
        newPoints = static_cast<float *>(malloc(total * sizeof(float)));
        ok = newPoints != nullptr;
    }
    if (ok) {
        uint64_t at = 0;
        for (int i = 0; i < count; i++) {
            if (newCounts[i] > 0) {
                // With old plates Cyan, Magenta, Yellow of 3, 0 and 2 points and new names Yellow,
                // Cyan, the first copy takes 4 floats from offset 6 to 0 and the second takes 6
                // floats from offset 0 to 4.
                memcpy(newPoints + at, set->cusSplinePoints + start[source[i]],
                       2 * static_cast<size_t>(newCounts[i]) * sizeof(float));
                at += 2 * static_cast<uint64_t>(newCounts[i]);
            }
        }
    }
    dset_freePlateNames(&plates, plateCount);
    free(start);
    free(source);
    if (!ok) {
        free(newCounts);
        free(newPoints);
        dset_Trace(1, "dset_reorderPlates: Couldn't allocate memory\n");
        return DSET_ERROR;
    }
    // The old blocks are released only once the new ones are complete, so an earlier error return
    // leaves the set unchanged.
    free(set->numCusSplinePointsPerSet);
    free(set->cusSplinePoints);
    set->numCusSplinePointsPerSet = newCounts;
    set->numCusSplinePointsPerSet_dimension_1_size = static_cast<uint32_t>(count);
    set->cusSplinePoints = newPoints;
    set->cusSplinePoints_dimension_1_size = static_cast<uint32_t>(total);
    // The names are written last because the matching needed the old ones. The returned status is
    // that of this step; the curves already stand in the new order by then.
    return dset_setPlateNames(set, names, count);
}
