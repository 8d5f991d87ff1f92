// Header, tags and private records of a built profile, the display matrix
// model and the build mark.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine/brain/brain.h"
#include "engine/brain/darray.h"
#include "engine/colour/adapt.h"
#include "engine/icc/iccbuild.h"
#include "engine/icc/icctext.h"
#include "engine/icc/iccwrite.h"
#include "engine/icc/kvttags.h"
#include "engine/profiler/inversion.h"
#include "engine/profiler/profilebuild.h"

namespace {

// Turns finished tables and measurements into an in-memory ICC profile. prof_fitMatrixModel
// reduces a measured RGB grid and its ramps to three colorant columns, three tone curves and an
// adaptation matrix, in the shapes prof_createProfile takes for a display. prof_createProfile
// writes header and text tags first and attaches the lookup tables last, so they change hands only
// when everything else has worked. prof_embedGoal adds a packed data set to a profile that already
// exists. The prof_mark functions work on a table alone, hiding two short texts in the lowest bits
// of its grid words.
const uint32_t kSigDesc = ICC_SIG('d', 'e', 's', 'c');
const uint32_t kSigCprt = ICC_SIG('c', 'p', 'r', 't');
const uint32_t kSigWtpt = ICC_SIG('w', 't', 'p', 't');
const uint32_t kSigChad = ICC_SIG('c', 'h', 'a', 'd');
const uint32_t kClassPrinter = ICC_SIG('p', 'r', 't', 'r');
const uint32_t kClassInput = ICC_SIG('s', 'c', 'n', 'r');
const uint32_t kClassDisplay = ICC_SIG('m', 'n', 't', 'r');
const uint32_t kKVT = ICC_SIG('K', 'V', 'T', ' ');

const char kBom[] = "\xEF\xBB\xBF";
const char kDefaultLocale[] = "en_US";
// D50 white scaled to Y = 1. It is both the target of the chromatic adaptation and the XYZ that
// full device white is forced to in the matrix fit.
const float kD50[3] = {0.9642f, 1.0f, 0.8249f};

// --- Build mark ------------------------------------------------------------

struct Mark {
    // One bit per byte, each 0 or 1, in the order in which the bits go into the table words.
    uint8_t bits[PROF_MARK_BITS];
};

// Writes exactly 8 * PROF_TEXT_SIZE bits, highest bit of each byte first, so 'A' (0x41) becomes 0
// 1 0 0 0 0 0 1. Shorter texts and NULL are padded with zero bits; a longer text is cut and then
// has no terminator.
void appendTextBits(uint8_t *bits, const char *text)
{
    uint8_t bytes[PROF_TEXT_SIZE] = {};
    if (text != nullptr)
        memcpy(bytes, text, strnlen(text, PROF_TEXT_SIZE));
    for (int i = 0; i < PROF_TEXT_SIZE; i++)
        for (int b = 0; b < 8; b++)
            bits[i * 8 + b] = (uint8_t)((bytes[i] >> (7 - b)) & 1);
}

// Layout: bits 0 to 31 hold the tag, 32 to 95 stay zero, and the two texts follow from bit 96 in
// fields of fixed length. PROF_MARK_BITS must therefore be at least 96 + 16 * PROF_TEXT_SIZE, or
// the second text runs past the array.
void makeMark(Mark &mark, const char *text1, const char *text2)
{
    memset(mark.bits, 0, sizeof mark.bits);
    for (int b = 0; b < 32; b++)
        mark.bits[b] = (uint8_t)((PROF_MARK_TAG >> (31 - b)) & 1);
    appendTextBits(mark.bits + 96, text1);
    appendTextBits(mark.bits + 96 + 8 * PROF_TEXT_SIZE, text2);
}

// The excluded values form two pairs, 0/1 and 0xFFFE/0xFFFF, that differ only in the lowest bit.
// Changing that bit can thus never move a word into or out of the usable set, and a reader
// applying the same test finds the same positions. It also leaves the exact end values 0 and 65535
// untouched.
bool usable(uint16_t v) { return v != 0 && v != 1 && v != 0xFFFE && v != 0xFFFF; }

void markWords(uint16_t *words, size_t count, const char *text1, const char *text2)
{
    // The first pass only counts, so a table with too few usable words is left wholly unchanged.
    size_t found = 0;
    for (size_t i = 0; i < count && found < PROF_MARK_BITS; i++)
        if (usable(words[i]))
            found++;
    // Below 96 words not even the part before the texts would fit. From 96 up to PROF_MARK_BITS
    // the mark is written as far as the words reach and the texts are cut off.
    if (found < 96)
        return;
    Mark mark;
    makeMark(mark, text1, text2);
    size_t k = 0;
    for (size_t i = 0; i < count && k < PROF_MARK_BITS; i++) {
        if (!usable(words[i]))
            continue;
        // Replaces the lowest bit only, so a word moves by at most 1: 0x1235 with mark bit 0
        // becomes 0x1234, with mark bit 1 it stays.
        words[i] = (uint16_t)((words[i] & 0xFFFEu) | mark.bits[k]);
        k++;
    }
}

// --- Profile texts and tags ------------------------------------------------

// A 'mluc' tag of one record; false when it cannot be made or stored.
bool storeMluc(ICCProfile *profile, uint32_t sig, const char *text, const char *code)
{
    const char *texts[1] = {text};
    const char *codes[1] = {code};
    ICCMlucType *record = nullptr;
    uint32_t size = 0;
    if (icc_CreateMlucType(texts, codes, 1, &record, &size) != 0 || record == nullptr)
        return false;
    bool ok = ICC_UpdateTag(profile, sig, record, size) == 0;
    free(record);
    return ok;
}

struct LocalDate {
    int year, month, day, hour, minute, second;
};

// Falls back to midnight on 1 January 1970 when the time cannot be converted, so callers need no
// error path. The additions are needed because struct tm counts years from 1900 and months from 0.
LocalDate localNow()
{
    int64_t now = brain_Time(nullptr);
    const struct tm *t = brain_LocalTime(&now);
    if (t == nullptr)
        return {1970, 1, 1, 0, 0, 0};
    return {t->tm_year + 1900, t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec};
}

// Signed fixed point with 16 fraction bits: 0.9642 scales to 63189.8 and is stored as 63189.
// Values beyond the range are clamped before the cast, because converting an out-of-range double
// to int32_t is undefined.
int32_t toS15Fixed16(double v)
{
    double scaled = v * 65536.0;
    if (scaled >= 2147483647.0)
        return INT32_MAX;
    if (scaled <= -2147483648.0)
        return INT32_MIN;
    return (int32_t)scaled; // truncation toward zero
}

} // namespace

// --- Build mark --------------------------------------------------------------

void prof_markLut16(ICCLut16Type *table, const char *text1, const char *text2)
{
    if (table == nullptr || table->inputs == 0 || table->outputs == 0)
        return;
    // Grid words = outputs * gridPoints^inputs; 3 inputs, 4 outputs and 17 points give 4 * 4913 =
    // 19652.
    size_t clutCount = table->outputs;
    for (int i = 0; i < table->inputs; i++)
        clutCount *= table->gridPoints;
    // The grid starts behind the input curves, which take inputs * inputEntries words; 3 curves of
    // 256 entries put it at word 768.
    uint16_t *clut = table->tables + (size_t)table->inputs * table->inputEntries;
    markWords(clut, clutCount / 2, text1, text2);
}

void prof_markLutBToA(ICCLutABType *table, const char *text1, const char *text2)
{
    // The fixed part of the tag is 32 bytes long, so a smaller offset means there is no grid (0)
    // or one overlapping the header. The limit of 16 inputs matches the 16 grid-size bytes of the
    // grid header, which the loop below indexes.
    if (table == nullptr || table->offsetCLUT < 32 || table->inputs == 0 ||
        table->inputs > 16 || table->outputs == 0)
        return;
    ICCLutClut *head = (ICCLutClut *)((uint8_t *)table + table->offsetCLUT);
    if (head->precision != 2)
        return; // an 8-bit grid has no 16-bit words
    size_t count = table->outputs;
    for (int i = 0; i < table->inputs; i++)
        count *= head->gridPoints[i];
    markWords((uint16_t *)((uint8_t *)head + sizeof(ICCLutClut)), count, text1, text2);
}

// --- Display matrix model ------------------------------------------------------

int32_t prof_fitMatrixModel(const AToBFitContext *fittingContext, float red[3], float green[3],
                            float blue[3], uint16_t redTRC[256], uint16_t greenTRC[256],
                            uint16_t blueTRC[256], float chad[9])
{
    // Failure codes: -1 for missing input, -2 for an empty axis, -3 when white is not brighter
    // than black, -4 for too few corner rows or a flat ramp, -5 when the matrix cannot be solved
    // or scaled. The outputs are written only at the end, so a failure leaves them all untouched.
    if (fittingContext == nullptr || fittingContext->patches == nullptr ||
        fittingContext->ramps == nullptr)
        return -1;
    const ProfPatches *grid = fittingContext->patches;
    if (grid->values == nullptr)
        return -1;
    if (grid->stepCounts[0] == 0 || grid->stepCounts[1] == 0 || grid->stepCounts[2] == 0)
        return -2;

    // Relies on the grid order: the first node is taken as black and the last as white. Every
    // measurement then has black subtracted and is divided by the luminance range dY, so black
    // becomes 0 and white gets Y = 1.
    uint32_t nodes = prof_nodeCount(grid);
    const float *B = grid->values;
    const float *W = grid->values + 3 * (size_t)(nodes - 1);
    double dY = (double)W[1] - B[1];
    if (dY <= 1e-8)
        return -3;
    float sourceWhite[3] = {(float)((W[0] - B[0]) / dY), 1.0f, (float)((W[2] - B[2]) / dY)};

    int method = icc_GetAdaptationMethod("CAT02");
    float adaptation[9];
    // A failure here is not fatal: the fit goes on and returns 0, but chad is not written. A
    // caller that needs it must be able to tell that it was left as it was.
    bool haveAdaptation = icc_GetAdaptationMatrix(method, sourceWhite, kD50, adaptation) == 0;

    // Normal equations over the corners of the cube.
    double sxd[9] = {}, sdd[9] = {};
    int rows = 0;
    for (uint32_t node = 0; node < nodes; node++) {
        uint32_t rest = node;
        int index[PROF_CHANNELS];
        // Splits the node number into one index per channel, the last channel varying fastest; an
        // axis with a count of 0 is treated as one step. With 9 steps on three axes and one on any
        // further axis, node 100 gives indices 1, 2, 1.
        for (int c = PROF_CHANNELS - 1; c >= 0; c--) {
            uint32_t n = grid->stepCounts[c] > 0 ? grid->stepCounts[c] : 1;
            index[c] = (int)(rest % n);
            rest /= n;
        }
        uint32_t level[3];
        bool corner = true;
        // Only nodes whose first three channels are each 0 or 65535 are used. The tone curves run
        // from 0 to 1, so at these ends the linear value equals the device value and the matrix
        // can be fitted before any curve is known.
        for (int c = 0; c < 3; c++) {
            level[c] = grid->levels[c][index[c]];
            if (level[c] != 0 && level[c] != 65535)
                corner = false;
        }
        if (!corner)
            continue;
        double d[3] = {level[0] / 65535.0, level[1] / 65535.0, level[2] / 65535.0};
        const float *v = grid->values + 3 * (size_t)node;
        float x[3] = {(float)((v[0] - B[0]) / dY), (float)((v[1] - B[1]) / dY),
                      (float)((v[2] - B[2]) / dY)};
        icc_AdaptXYZArray(method, sourceWhite, kD50, x, x, 1);
        uint32_t sum = level[0] + level[1] + level[2];
        // The single primaries (sum 65535) and white (sum 3 * 65535) count twice, pulling the fit
        // towards them. A full cube with one step on any further channel gives 1 black + 6 primary
        // + 3 secondary + 2 white = 12 rows.
        int weight = (sum == 65535 || sum == 3u * 65535) ? 2 : 1;
        for (int w = 0; w < weight; w++) {
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 3; c++) {
                    // Accumulates x * dT and d * dT, the two sums from which the least-squares
                    // matrix M with M * d = x follows.
                    sxd[3 * r + c] += x[r] * d[c];
                    sdd[3 * r + c] += d[r] * d[c];
                }
            rows++;
        }
    }
    // If one of the three axes lacks its 65535 level, only 1 + 4 + 1 = 6 rows remain and the fit
    // stops here.
    if (rows < 8)
        return -4;
    // Inverts in place: from here on sdd holds the inverse that the product below uses.
    if (!prof_invert3x3(sdd))
        return -5;
    double M[9];
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            M[3 * r + c] = sxd[3 * r] * sdd[c] + sxd[3 * r + 1] * sdd[3 + c] +
                           sxd[3 * r + 2] * sdd[6 + c];
    // Least squares spreads the error over all corners, so white is only approximately met.
    // Scaling each row to sum to its D50 component makes device (1, 1, 1) land on D50, up to
    // rounding. A sum near zero or below cannot be scaled sensibly and is refused.
    for (int r = 0; r < 3; r++) {
        double s = M[3 * r] + M[3 * r + 1] + M[3 * r + 2];
        if (s <= 1e-8)
            return -5;
        for (int c = 0; c < 3; c++)
            M[3 * r + c] *= kD50[r] / s;
    }

    uint16_t curves[3][256];
    for (int c = 0; c < 3; c++) {
        // Each curve comes from the channel's own ramp and the component with the same index: 0
        // for red, 1 for green, 2 for blue. Minimum and maximum are searched over all 256 entries
        // because the ends of a ramp need not be its extremes.
        const float(*ramp)[3] = fittingContext->ramps[c];
        float lo = ramp[0][c], hi = ramp[0][c];
        for (int i = 1; i < 256; i++) {
            if (ramp[i][c] < lo)
                lo = ramp[i][c];
            if (ramp[i][c] > hi)
                hi = ramp[i][c];
        }
        double range = (double)hi - lo;
        // Written as a negation so that a NaN range is refused as well as a zero one.
        if (!(range > 0))
            return -4;
        // Entry 0 is pinned to 0 even if the ramp has its minimum elsewhere. The others are scaled
        // to 0..65535 and rounded by adding 0.5: on a ramp from 0 to 2, a value of 0.5 gives
        // 16383.75 + 0.5, stored as 16384.
        curves[c][0] = 0;
        for (int i = 1; i < 256; i++) {
            double e = (ramp[i][c] - lo) * 65535.0 / range + 0.5;
            curves[c][i] = (uint16_t)(e > 65535.0 ? 65535 : e);
        }
    }

    // Matrix column c is the colour of channel c. Any output pointer may be NULL and is then
    // skipped.
    float *columns[3] = {red, green, blue};
    for (int c = 0; c < 3; c++)
        if (columns[c] != nullptr)
            for (int r = 0; r < 3; r++)
                columns[c][r] = (float)M[3 * r + c];
    uint16_t *trcs[3] = {redTRC, greenTRC, blueTRC};
    for (int c = 0; c < 3; c++)
        if (trcs[c] != nullptr)
            memcpy(trcs[c], curves[c], sizeof curves[c]);
    if (haveAdaptation && chad != nullptr)
        memcpy(chad, adaptation, sizeof adaptation);
    return 0;
}

// --- Goal --------------------------------------------------------------------

int32_t prof_embedGoal(const dset *goal, ICCProfile *profile, const char *description)
{
    // Nothing to embed counts as success. Otherwise the data set is serialised once, the four
    // bytes "KVTA" are appended, and the same bytes are packed under two names into one private
    // record.
    if (goal == nullptr || profile == nullptr)
        return 0;
    prof_LogPrint(3, "prof_embedGoal()\n");
    DArray *array = nullptr;
    int32_t result = DArrayCreate(&array, 4096);
    if (result != 0)
        return result;
    dsetinfo info = {0, 0};
    result = dset_create_aligned_buffer(goal, &info, array);
    if (result == 0)
        result = DArrayAdd(array, "KVTA", 4);
    uint8_t *records[2] = {nullptr, nullptr};
    uint32_t sizes[2] = {0, 0};
    uint8_t *joined = nullptr;
    if (result == 0) {
        uint32_t length = (uint32_t)DArrayGetSize(array);
        const void *bytes = DArrayGetData(array);
        const char *names[2] = {"GOAL", "DEFGOAL"};
        for (int i = 0; i < 2 && result == 0; i++) {
            sizes[i] = ICC_CreateKvtPackedDatasetType(names[i], 0, length, bytes, &records[i]);
            if (sizes[i] == 0 || records[i] == nullptr)
                result = -99;
        }
    }
    // The joined length is passed on as 32 bits, so the sum is checked in 64 bits first; a wrapped
    // length would no longer match the joined buffer.
    if (result == 0 && (uint64_t)sizes[0] + sizes[1] > UINT32_MAX)
        result = -99;
    if (result == 0) {
        joined = (uint8_t *)malloc((size_t)sizes[0] + sizes[1]);
        if (joined == nullptr)
            result = -99;
    }
    if (result == 0) {
        memcpy(joined, records[0], sizes[0]);
        memcpy(joined + sizes[0], records[1], sizes[1]);
        const uint16_t *date = profile->header != nullptr ? profile->header->date : nullptr;
        result = ICC_CreateKvtProfileType(KVT_TAG_PROFILE, date, date, KVT_ENGINE_VERSION_TEXT,
                                          nullptr, nullptr, nullptr, description, 0, 0, nullptr,
                                          2, sizes[0] + sizes[1], joined, profile);
    }
    // Reached on success and on failure alike. The pointers start as NULL, so steps that were
    // skipped leave nothing harmful to free.
    free(joined);
    free(records[0]);
    free(records[1]);
    DArrayDestroy(&array);
    return result;
}

// --- Assembly ------------------------------------------------------------------

ICCProfile *prof_createProfile(const char *descriptionLocale, const float whitePoint[3],
                               int32_t version, int32_t version2Mode, uint32_t deviceClass,
                               uint32_t colorSpace, const char *description,
                               const float red[3], const float green[3], const float blue[3],
                               const uint16_t redTRC[256], const uint16_t greenTRC[256],
                               const uint16_t blueTRC[256], const float chad[9],
                               ICCLut16Type *A2B0, ICCLut16Type *A2B1, ICCLut16Type *A2B2,
                               ICCLut16Type *B2A0, ICCLut16Type *B2A1, ICCLut16Type *B2A2,
                               ICCLut16Type *gamut, ICCLutABType *A2B0v4,
                               ICCLutABType *A2B1v4, ICCLutABType *A2B2v4,
                               ICCLutABType *B2A0v4, ICCLutABType *B2A1v4,
                               ICCLutABType *B2A2v4, ICCLutABType *gamutV4,
                               const char *settingsText, const double illuminant[3])
{
    // A lookup-table profile needs at least A2B0 in one of the two forms; a display profile needs
    // all three columns and curves instead. These checks come before the first allocation, so they
    // can return without cleanup.
    bool display = deviceClass == kClassDisplay;
    if (A2B0 == nullptr && A2B0v4 == nullptr && !display)
        return nullptr;
    if (whitePoint == nullptr || illuminant == nullptr)
        return nullptr;
    if (display && (red == nullptr || green == nullptr || blue == nullptr ||
                    redTRC == nullptr || greenTRC == nullptr || blueTRC == nullptr))
        return nullptr;
    ICCProfile *profile = (ICCProfile *)calloc(1, sizeof(ICCProfile));
    if (profile == nullptr)
        return nullptr;
    prof_LogPrint(3, "prof_createProfile()\n");

    bool v4 = version >= 4;
    LocalDate now = localNow();
    char notice[96];
    snprintf(notice, sizeof notice, "%sCopyright (c) %d KVT. All rights reserved.",
             v4 ? kBom : "", now.year);
    char defaultDescription[32];
    char *ledDescription = nullptr;
    if (description == nullptr) {
        snprintf(defaultDescription, sizeof defaultDescription, "%sKVT Lumora", kBom);
        description = defaultDescription;
    } else if (strncmp(description, kBom, 3) != 0) {
        // The text converters take UTF-8 led by its byte-order mark.
        size_t n = strlen(description);
        ledDescription = (char *)malloc(n + 4);
        if (ledDescription == nullptr) {
            // A plain free is enough here, as nothing has been attached to the zeroed handle yet.
            free(profile);
            return nullptr;
        }
        memcpy(ledDescription, kBom, 3);
        memcpy(ledDescription + 3, description, n + 1);
        description = ledDescription;
    }

    // Slot order must match lutSigs below: three A2B tables, three B2A tables, then gamut.
    ICCLut16Type *lut16[7] = {A2B0, A2B1, A2B2, B2A0, B2A1, B2A2, gamut};
    ICCLutABType *lutAB[7] = {A2B0v4, A2B1v4, A2B2v4, B2A0v4, B2A1v4, B2A2v4, gamutV4};
    bool lut16Missing = false, lutABMissing = false;
    for (int i = 0; i < 7; i++) {
        lut16Missing |= lut16[i] == nullptr;
        lutABMissing |= lutAB[i] == nullptr;
    }
    uint32_t headerClass = deviceClass;
    // The printer class is kept only if one of the two forms is complete with all seven tables. A
    // printer build with just A2B tables gets the input class, and so does one whose seven slots
    // are filled partly in one form and partly in the other.
    if (deviceClass == kClassPrinter && lut16Missing && lutABMissing)
        headerClass = kClassInput;
    // A matrix/TRC model is only defined on the XYZ connection space.
    uint32_t pcs = version2Mode != 0 && !display ? ICC_SIG('L', 'a', 'b', ' ')
                                                 : ICC_SIG('X', 'Y', 'Z', ' ');

    // The tag list is requested as printer CMYK whatever the real class, so table entries that
    // stay unused have to be removed further down. Date and time go in as pairs, the first value
    // in the low half: May 2024 is 0x000507E8.
    bool ok = ICC_CreateRequiredTagList(profile, kClassPrinter, ICC_SIG('C', 'M', 'Y', 'K')) == 0 &&
              ICC_CreateHeader(profile, 0, ICC_SIG('L', 'i', 'n', 'o'),
                               v4 ? 0x04000000u : 0x02000000u, headerClass, colorSpace, pcs,
                               (uint32_t)now.year | (uint32_t)now.month << 16,
                               (uint32_t)now.day | (uint32_t)now.hour << 16,
                               (uint32_t)now.minute | (uint32_t)now.second << 16, ICC_MAGIC,
                               ICC_SIG('M', 'S', 'F', 'T'), 0, kKVT, kKVT, 0, 0, 0,
                               toS15Fixed16(illuminant[0]), toS15Fixed16(illuminant[1]),
                               toS15Fixed16(illuminant[2]), kKVT, nullptr, 10) == 0;
    if (ok) {
        if (!v4) {
            ok = icc_UpdateTextTag(profile, kSigCprt, notice) == 0 &&
                 ICC_CreateDescription(kSigDesc, profile, description) == 0;
        } else {
            if (!storeMluc(profile, kSigCprt, notice, kDefaultLocale))
                ICC_RemoveTag(profile, kSigCprt);
            // An empty locale string is treated like NULL and gives the default.
            const char *locale = descriptionLocale != nullptr && *descriptionLocale
                                     ? descriptionLocale
                                     : kDefaultLocale;
            if (!storeMluc(profile, kSigDesc, description, locale))
                ICC_RemoveTag(profile, kSigDesc);
        }
    }
    ok = ok && icc_UpdateXYZTag(profile, kSigWtpt, whitePoint, 1) == 0;
    if (ok && display) {
        ok = icc_UpdateXYZTag(profile, ICC_SIG('r', 'X', 'Y', 'Z'), red, 1) == 0 &&
             icc_UpdateXYZTag(profile, ICC_SIG('g', 'X', 'Y', 'Z'), green, 1) == 0 &&
             icc_UpdateXYZTag(profile, ICC_SIG('b', 'X', 'Y', 'Z'), blue, 1) == 0 &&
             icc_UpdateCurveTag(profile, ICC_SIG('r', 'T', 'R', 'C'), redTRC, 256) == 0 &&
             icc_UpdateCurveTag(profile, ICC_SIG('g', 'T', 'R', 'C'), greenTRC, 256) == 0 &&
             icc_UpdateCurveTag(profile, ICC_SIG('b', 'T', 'R', 'C'), blueTRC, 256) == 0;
    }
    // 'chad' and 'kvtp' go after everything above in the directory; the tables
    // below fill entries that are already there, so storing them last keeps
    // the order and means a failure never leaves a caller's table half owned.
    if (ok && chad != nullptr)
        ok = icc_UpdateS15Fixed16ArrayTag(profile, kSigChad, chad, 9) == 0;
    if (ok && settingsText != nullptr)
        ok = icc_UpdateTextTag(profile, KVT_TAG_SETTINGS, settingsText) == 0;

    // The description tag was the last user of the copy, and both exits lie below, so one free
    // serves them. Clearing the pointer keeps later code from reading freed memory.
    free(ledDescription);
    description = nullptr;

    static const uint32_t lutSigs[7] = {
        ICC_SIG('A', '2', 'B', '0'), ICC_SIG('A', '2', 'B', '1'), ICC_SIG('A', '2', 'B', '2'),
        ICC_SIG('B', '2', 'A', '0'), ICC_SIG('B', '2', 'A', '1'), ICC_SIG('B', '2', 'A', '2'),
        ICC_SIG('g', 'a', 'm', 't')};
    for (int i = 0; ok && i < 7; i++) {
        // When both forms are given for a slot, the lut16 one is stored; the other is neither
        // stored nor freed here and stays with the caller even on success.
        void *table = lut16[i] != nullptr ? (void *)lut16[i] : (void *)lutAB[i];
        if (table != nullptr)
            ok = ICC_SetProfileTagData(profile, lutSigs[i], table, icc_GetSize_LutType(table)) == 0;
        else
            ok = ICC_RemoveTag(profile, lutSigs[i]) == 0;
    }
    if (!ok) {
        // Hand every table back to the caller before the handle goes.
        if (profile->tagData != nullptr && profile->tagList != nullptr)
            for (uint32_t i = 0; i < profile->tagList->count; i++)
                for (int k = 0; k < 7; k++)
                    if (profile->tagData[i] != nullptr &&
                        (profile->tagData[i] == (void *)lut16[k] ||
                         profile->tagData[i] == (void *)lutAB[k]))
                        profile->tagData[i] = nullptr;
        ICC_Close(&profile);
        return nullptr;
    }
    // The packed size depends on the whole tag set, so it is taken after the last table has been
    // stored or its entry removed.
    profile->header->size = icc_GetPackedSize(profile);
    return profile;
}
