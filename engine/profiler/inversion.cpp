/*
 * Supplies what the printer-model inversion builds on: matrix inverses, Lab and RGB/XYZ
 * conversions, a hue correction around blue, and a cache of printer samplings per black level. RGB
 * colours pass through a working space's decode curve and matrix to XYZ, and back through the
 * inverse matrix and encode curve. The blue correction uses that path in both directions and fills
 * its spline tables on the first call. A cache lookup searches a chain under the chain's lock. On
 * a miss it links a new entry, already locked, and builds it after giving the chain back, so other
 * jobs wait on that entry alone.
 */
#include "engine/profiler/inversion.h"
#include "engine/profiler/whites.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <thread>

#include "engine/brain/workshare.h"
#include "engine/colour/appearance.h"
#include "engine/colour/colourenc.h"
#include "engine/colour/luttables.h"
#include "engine/vectors/vectors.h"

// --- Matrices ---------------------------------------------------------------

int prof_invert3x3(double m[9])
{
    // Cofactors of the first row serve twice: they give the determinant here and become the first
    // column of the adjugate below.
    const double c00 = m[4] * m[8] - m[5] * m[7];
    const double c01 = m[5] * m[6] - m[3] * m[8];
    const double c02 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    // The limit is absolute and not scaled to the entries: 0.001 times the identity has
    // determinant 1e-9 and is refused although it has an inverse.
    if (det > -1e-8 && det < 1e-8)
        return 0;
    // Built apart from m because every entry still reads the original values.
    double adj[9];
    adj[0] = c00;
    adj[1] = m[2] * m[7] - m[1] * m[8];
    adj[2] = m[1] * m[5] - m[2] * m[4];
    adj[3] = c01;
    adj[4] = m[0] * m[8] - m[2] * m[6];
    adj[5] = m[2] * m[3] - m[0] * m[5];
    adj[6] = c02;
    adj[7] = m[1] * m[6] - m[0] * m[7];
    adj[8] = m[0] * m[4] - m[1] * m[3];
    for (int i = 0; i < 9; ++i)
        m[i] = adj[i] / det;
    return 1;
}

namespace {

// Determinant of the 3 x 3 minor of a 4 x 4 matrix without row r and column c.
float minor3(const float m[16], int r, int c)
{
    // Collects the nine remaining entries in row order. For r = 0, c = 1 it starts with m[4],
    // m[6], m[7], skipping m[5].
    float s[9];
    int k = 0;
    for (int i = 0; i < 4; ++i) {
        if (i == r)
            continue;
        for (int j = 0; j < 4; ++j) {
            if (j == c)
                continue;
            s[k++] = m[4 * i + j];
        }
    }
    return s[0] * (s[4] * s[8] - s[5] * s[7]) - s[1] * (s[3] * s[8] - s[5] * s[6]) +
           s[2] * (s[3] * s[7] - s[4] * s[6]);
}

} // namespace

float prof_determinant4x4(const float m[16])
{
    float det = 0.0f;
    for (int j = 0; j < 4; ++j) {
        const float term = m[j] * minor3(m, 0, j);
        // Expansion along row 0, where the cofactor sign alternates and odd columns count
        // negative.
        det += (j & 1) ? -term : term;
    }
    return det;
}

// Divides by nothing, so it also works on a singular matrix; prof_invert4x4 does the division
// itself.
void prof_adjugate4x4(float m[16])
{
    float adj[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // The cofactor of row i, column j goes to row j, column i: the minor for (0, 1) lands
            // negated in adj[4].
            const float cof = minor3(m, i, j);
            adj[4 * j + i] = ((i + j) & 1) ? -cof : cof; // transposed
        }
    memcpy(m, adj, sizeof adj);
}

int prof_invert4x4(float m[16])
{
    // Must come before the adjugate, which overwrites m.
    const float det = prof_determinant4x4(m);
    if (det > -1e-8f && det < 1e-8f)
        return 0;
    prof_adjugate4x4(m);
    for (int i = 0; i < 16; ++i)
        m[i] /= det;
    return 1;
}

// --- Encodings and working spaces -------------------------------------------

float prof_identityTransfer(float x)
{
    return x;
}

// L* is clamped on its own, while a* and b* are shrunk together. For a* 200, b* 100 the products
// are 51200 and 25600; the factor 32767 / 51200 brings them to 32767 and about 16383, still 2 to
// 1.
void prof_labFloatToLab16(float L, float a, float b, uint16_t out[3])
{
    double l = floor((double)L * 652.8 + 0.5);
    // Written as a negated test so that NaN also becomes 0; converting NaN to an integer is
    // undefined.
    if (!(l >= 0.0))
        l = 0.0;
    if (l > 65280.0)
        l = 65280.0;
    float A = a * 256.0f;
    float B = b * 256.0f;
    // These limits are what fits 0..65535 once 32768 is added.
    if (A < -32768.0f || A > 32767.0f || B < -32768.0f || B > 32767.0f) {
        float factor = 1.0f;
        const float v[2] = {A, B};
        for (float x : v) {
            // Each component out of range proposes its own factor and the smallest wins, so both
            // fit afterwards.
            if (x > 32767.0f)
                factor = std::min(factor, 32767.0f / x);
            else if (x < -32768.0f)
                factor = std::min(factor, -32768.0f / x);
        }
        A *= factor;
        B *= factor;
    }
    out[0] = (uint16_t)l;
    const float ab[2] = {A, B};
    for (int i = 0; i < 2; ++i) {
        double v = floor((double)ab[i] + 32768.0 + 0.5);
        if (!(v >= 0.0))
            v = 0.0;
        if (v > 65535.0)
            v = 65535.0;
        out[1 + i] = (uint16_t)v;
    }
}

namespace {

// Inverts in double precision and narrows to float only at the end. The inversion's return value
// can be ignored for the three built-in matrices: their determinants are about 0.16, 0.38 and
// 0.43.
WorkingSpace makeSpace(const double f[9])
{
    WorkingSpace s;
    double inv[9];
    for (int i = 0; i < 9; ++i) {
        s.forward[i] = (float)f[i];
        inv[i] = f[i];
    }
    prof_invert3x3(inv);
    for (int i = 0; i < 9; ++i)
        s.inverse[i] = (float)inv[i];
    s.decode = icc_RGB195Decode;
    s.encode = icc_RGB195Encode;
    return s;
}

// The function-local statics are initialised once, even when several threads call first, and live
// until the program ends, so callers may keep the pointers.
const WorkingSpace *builtInSpaces()
{
    // Rows give X, Y and Z. Each middle row sums to 1 within rounding, so RGB white gets Y 1.0.
    static const double m[PROF_WORKING_SPACE_COUNT][9] = {
        {0.469039, 0.356498, 0.138663, 0.253132, 0.684246, 0.062622, 0.0223352, 0.109249,
         0.693316},
        {0.716441, 0.101024, 0.146735, 0.258707, 0.724708, 0.016585, 0.0, 0.0512137, 0.773686},
        {0.74925, 0.1211, 0.09382, 0.23661, 0.73523, 0.02815, 0.0, 0.00865, 0.81624},
    };
    static const WorkingSpace spaces[PROF_WORKING_SPACE_COUNT] = {makeSpace(m[0]), makeSpace(m[1]),
                                                                  makeSpace(m[2])};
    return spaces;
}

} // namespace

const WorkingSpace *prof_getWorkingSpace(int index)
{
    if (index < 0 || index >= PROF_WORKING_SPACE_COUNT)
        return NULL;
    return &builtInSpaces()[index];
}

void prof_workingSpaceToXYZ(const float rgb[3], const WorkingSpace *space, float xyz[3])
{
    const float lin[3] = {space->decode(rgb[0]), space->decode(rgb[1]), space->decode(rgb[2])};
    const float *m = space->forward;
    for (int i = 0; i < 3; ++i)
        xyz[i] = m[3 * i] * lin[0] + m[3 * i + 1] * lin[1] + m[3 * i + 2] * lin[2];
}

void prof_workingSpaceRGB16ToXYZ16(const WorkingSpace *space, const uint16_t rgb[3],
                                   uint16_t xyz[3])
{
    const float in[3] = {rgb[0] / 65535.0f, rgb[1] / 65535.0f, rgb[2] / 65535.0f};
    float out[3];
    prof_workingSpaceToXYZ(in, space, out);
    for (int i = 0; i < 3; ++i) {
        double v = (double)out[i] * 32768.0;
        if (!(v >= 0.0))
            v = 0.0;
        if (v > 65535.0)
            v = 65535.0;
        // Adding 0.5 makes the truncating cast round to nearest; the comparison keeps values just
        // below the top, such as 65534.8, from passing 65535.
        xyz[i] = (uint16_t)(v + 0.5 > 65535.0 ? 65535.0 : v + 0.5);
    }
}

void prof_xyzToWorkingSpace(const float xyz[3], const WorkingSpace *space, float rgb[3])
{
    const float *m = space->inverse;
    float lin[3];
    for (int i = 0; i < 3; ++i)
        lin[i] = m[3 * i] * xyz[0] + m[3 * i + 1] * xyz[1] + m[3 * i + 2] * xyz[2];
    // Colours outside the space give linear components below 0 or above 1, so they are fitted
    // before the transfer curve sees them.
    icc_FitToUnitRange3(lin);
    for (int i = 0; i < 3; ++i)
        rgb[i] = space->encode(lin[i]);
}

// --- Blue hue correction ----------------------------------------------------

namespace {

const float *const kCamWhite = prof_camWhite;

double hueDegrees(double a, double b)
{
    if (a == 0.0 && b == 0.0)
        return 0.0;
    double h = atan2(b, a) * 180.0 / M_PI;
    if (h < 0.0)
        h += 360.0;
    // A tiny negative angle plus 360 can round to exactly 360; this folds it to 0 and keeps the
    // range at 0 up to but not including 360.
    if (h >= 360.0)
        h -= 360.0;
    return h;
}

// Encoded RGB -> CAM lightness, chroma and hue.
void rgbToJCh(const float rgb[3], const WorkingSpace *space, double jch[3])
{
    float xyz[3], jab[3];
    prof_workingSpaceToXYZ(rgb, space, xyz);
    icc_XYZToCamJab(xyz, kCamWhite, jab);
    jch[0] = jab[0];
    jch[1] = sqrt((double)jab[1] * jab[1] + (double)jab[2] * jab[2]);
    jch[2] = hueDegrees(jab[1], jab[2]);
}

// Samples the straight RGB path from white to blue and stores, against chroma relative to blue,
// the path's hue and the turn that brings it back to blue's hue.
void prepareBlueHue(BlueHueCorrection *c)
{
    const WorkingSpace *ws = c->workingSpace;
    const float cyan[3] = {0.0f, 1.0f, 1.0f}, blue[3] = {0.0f, 0.0f, 1.0f},
                magenta[3] = {1.0f, 0.0f, 1.0f};
    double jchC[3], jchB[3], jchM[3];
    rgbToJCh(cyan, ws, jchC);
    rgbToJCh(blue, ws, jchB);
    rgbToJCh(magenta, ws, jchM);
    c->blueChroma = jchB[1];
    c->blueHue = jchB[2];
    // The correction reaches halfway towards cyan on one side and halfway towards magenta on the
    // other.
    c->lowerHue = (jchC[2] + jchB[2]) / 2.0;
    c->upperHue = (jchB[2] + jchM[2]) / 2.0;

    const int n = PROF_BLUE_PATH_POINTS;
    for (int i = 0; i < n; ++i) {
        // Runs from 1 at white (i = 0) to 0 at full blue (i = 63). The eased weight follows it:
        // with strength 0.4 it is 0.4 at white, 0.7 midway and 1 at blue.
        const float t = 1.0f - (float)i / 63.0f;
        const double w = c->easedWeights == 1
                             ? c->strength + (1.0 - c->strength) * (1.0 + cos(M_PI * t)) / 2.0
                             : c->strength;
        const float colour[3] = {t, t, 1.0f};
        double jch[3];
        rgbToJCh(colour, ws, jch);
        c->ratio[i] = (float)(jch[1] / c->blueChroma);
        c->pathHue[i] = (float)jch[2];
        // Turns are zero or negative. With blue at hue 280, a path hue of 290 and weight 0.5 the
        // shift is -5; path hues at or below blue's stay put.
        c->shift[i] = jch[2] > c->blueHue ? (float)(w * (c->blueHue - jch[2])) : 0.0f;
    }
    std::sort(c->ratio, c->ratio + n);
    // White may keep a trace of computed chroma; a first knot at exactly 0 keeps greys inside the
    // spline's range.
    c->ratio[0] = 0.0f;

    float diag[PROF_BLUE_PATH_POINTS], rhs[PROF_BLUE_PATH_POINTS];
    splinecoeffs(n, c->ratio, c->shift, diag, c->shiftH, c->shiftS, rhs);
    splinecoeffs(n, c->ratio, c->pathHue, diag, c->pathHueH, c->pathHueS, rhs);
    // From now on the tables are reused, so a later change of working space, strength or weighting
    // in the record has no effect.
    c->prepared += 1;
}

} // namespace

// Every return of 0 leaves rgb untouched. Otherwise only the hue turns, with lightness and chroma
// kept until the result is fitted into the working space.
int prof_correctBlueHue(float rgb[3], BlueHueCorrection *c)
{
    if (!c || !c->workingSpace)
        return 0;
    // Eased weights act even at strength 0, since they still rise to 1 at blue; constant weights
    // at 0 would turn nothing.
    if (!(c->easedWeights == 1 || c->strength > 0.0))
        return 0;
    if (c->prepared == 0)
        prepareBlueHue(c);

    double jch[3];
    rgbToJCh(rgb, c->workingSpace, jch);
    const double C = jch[1], h = jch[2];
    // The tables are meant for chroma up to that of blue, so stronger colours are left alone.
    if (C > c->blueChroma)
        return 0;
    const float r = (float)(C / c->blueChroma);
    const int n = PROF_BLUE_PATH_POINTS;
    const double s = splineinterp(n, c->ratio, c->shift, c->shiftH, c->shiftS, r);
    const double p = splineinterp(n, c->ratio, c->pathHue, c->pathHueH, c->pathHueS, r);
    if (!(s < 0.0))
        return 0;
    double e;
    // Picks the limit on the colour's own side of the path. The strict comparisons with p also
    // keep the division below from having a zero divisor.
    if (h <= p && c->lowerHue < p)
        e = c->lowerHue;
    else if (h >= p && c->upperHue > p)
        e = c->upperHue;
    else
        return 0;
    // Falls from 1 on the path to 0 at the limit hue. With p = 290, limit 320 and h = 305, g is
    // 0.5; a shift of -8 is then applied as -8 * 0.25 = -2, giving hue 303. Squaring lets the
    // effect fade out smoothly at the limit.
    const double g = 1.0 - (h - p) / (e - p);
    if (!(g > 0.0))
        return 0;
    const double hue = (h + s * g * g) * M_PI / 180.0;
    const float jab[3] = {(float)jch[0], (float)(C * cos(hue)), (float)(C * sin(hue))};
    float xyz[3];
    icc_CamJabToXYZ(jab, kCamWhite, xyz);
    prof_xyzToWorkingSpace(xyz, c->workingSpace, rgb);
    return 1;
}

// --- Black-level model set --------------------------------------------------

namespace {

// Indices into channelPosition, which turns them into device positions.
enum { kSlotCyan = 3, kSlotMagenta = 4, kSlotYellow = 5, kSlotBlack = 6 };

// L* 100 with a* and b* 0 in the 16-bit encoding: 100 * 652.8 = 65280.
const uint16_t kBlackReference[3] = {65280, 32768, 32768};
const uint16_t *const kLabWhiteD50 = prof_whiteD50_16;
const uint16_t *const kCamWhite16 = prof_camWhite16;

// Threads that make one set for a build on several threads.
const int kSetThreads = 3;

// Table, patches and ramps are compared by address, the arrays by content. What those pointers
// refer to must therefore stay unchanged while the chain is in use.
bool sameContext(const AToBFitContext &a, const AToBFitContext &b)
{
    return a.version2Mode == b.version2Mode && a.table == b.table && a.patches == b.patches &&
           a.ramps == b.ramps &&
           memcmp(a.channelOrder, b.channelOrder, sizeof a.channelOrder) == 0 &&
           memcmp(a.channelPosition, b.channelPosition, sizeof a.channelPosition) == 0 &&
           memcmp(a.gridCurves, b.gridCurves, sizeof a.gridCurves) == 0 &&
           memcmp(a.inputCurves, b.inputCurves, sizeof a.inputCurves) == 0;
}

// Steps of the set's own progress: 0 to go on, -3 to stop.
int32_t advance(RurirezuBuildProgress *progress, int32_t amount)
{
    if (!progress || !progress->callback)
        return 0;
    // A spin lock shared by the worker threads, so that callbacks come one at a time and the
    // percentage is compared and stored as one step.
    while (progress->busy.exchange(1, std::memory_order_acquire) != 0)
        std::this_thread::yield();
    int32_t result = 0;
    const int32_t done = progress->stepsDone.fetch_add(amount, std::memory_order_relaxed) + amount;
    const int32_t total = progress->stepsTotal.load(std::memory_order_relaxed);
    // The 64-bit product avoids overflow for large step counts; 60 steps of 400 give 15.
    const int32_t percent = total > 0 ? (int32_t)((int64_t)done * 100 / total) : 0;
    if (percent != progress->lastPercent.load(std::memory_order_relaxed)) {
        bool stop = progress->cancelled.load(std::memory_order_relaxed) != 0;
        // Runs with the busy flag held, so a callback that reports progress on the same record
        // would wait for itself forever.
        if (!stop)
            stop = progress->callback(percent, progress->userData) != 0;
        if (stop) {
            progress->cancelled.store(1, std::memory_order_relaxed);
            result = -3;
        } else {
            progress->lastPercent.store(percent, std::memory_order_relaxed);
        }
    }
    progress->busy.store(0, std::memory_order_release);
    return result;
}

int mergeStep(int hue, int count, void *userData)
{
    return prof_stepProgress(hue, count, (RurirezuBuildProgress *)userData);
}

// Takes a lock; true when it is held (also after its previous owner ended
// while holding it).
bool take(LockObject *lock)
{
    if (!lock)
        return false;
    const int r = brain_TakeLock(lock);
    return r == 0 || r == 1;
}

// Gives -1 for an ink the printer lacks; buildLevel then leaves that ink out and its samples
// repeat along that axis.
int position(const AToBFitContext *context, int slot)
{
    const int p = context->channelPosition[slot];
    return (p >= 0 && p < PROF_CHANNELS) ? p : -1;
}

// The samples, table and boundary of black level i of the set.
int32_t buildLevel(BlackLevelModelSet *e, const ProfInkModel *model, int i,
                   RurirezuBuildProgress *progress)
{
    const AToBFitContext *ctx = &e->context;
    const int pc = position(ctx, kSlotCyan), pm = position(ctx, kSlotMagenta),
              py = position(ctx, kSlotYellow), pk = position(ctx, kSlotBlack);
    // Yellow varies fastest: the sample for (c, m, y) starts at 3 * (256c + 16m + y), so (1, 2, 3)
    // starts at value 873.
    uint16_t *out = e->samples[i];
    for (int c = 0; c < 16; ++c)
        for (int m = 0; m < 16; ++m)
            for (int y = 0; y < 16; ++y) {
                uint16_t device[PROF_CHANNELS] = {0, 0, 0, 0, 0, 0, 0};
                // 16 grid steps cover the full range, as 15 * 4369 = 65535; black below uses 257
                // because 255 * 257 = 65535.
                if (pc >= 0)
                    device[pc] = (uint16_t)(c * 4369);
                if (pm >= 0)
                    device[pm] = (uint16_t)(m * 4369);
                if (py >= 0)
                    device[py] = (uint16_t)(y * 4369);
                if (pk >= 0)
                    device[pk] = (uint16_t)(i * 257);
                prof_applyInkLimits(e->channelCount, model, ctx, device, 1);
                uint16_t lab[3] = {0, 32768, 32768};
                prof_evalFitContext(ctx, device, lab);
                if (e->camFlag) {
                    uint16_t xyz[3];
                    icc_Lab16ToXYZ16(lab, kLabWhiteD50, xyz);
                    icc_XYZ16ToCamJab16(xyz, kCamWhite16, lab);
                }
                memcpy(out, lab, sizeof lab);
                out += 3;
            }
    // A level is worth 100 steps, 60 for the sampling and 40 for table and boundary.
    if (advance(progress, 60) != 0)
        return -3;
    e->tables[i] = icc_NewLut16Type(3, 3, NULL, 2, e->samples[i], 16, NULL, 2);
    if (!e->tables[i])
        return -6;
    if (gamut_createBoundary(e->samples[i], (uint16_t)(i * 257), &e->boundaries[i]) != 0)
        return -6;
    if (advance(progress, 40) != 0)
        return -3;
    return 0;
}

// threads: how many threads share the levels and then the hue rows of the
// union (the calling thread and helpers); the set is the same for any number.
int32_t buildSet(BlackLevelModelSet *e, const ProfInkModel *model,
                 RurirezuBuildProgress *progress, int threads)
{
    const int n = model->blackLevelCount;
    // The upper bound protects the fixed arrays in the entry, which hold one slot per level.
    if (n < 1 || n > PROF_BLACK_LEVELS_MAX)
        return -6;
    // One allocation serves all levels, 24576 bytes each. samples[0] is its start and the only
    // pointer that may be freed.
    uint16_t *block = (uint16_t *)malloc((size_t)n * PROF_BLACK_LEVEL_SAMPLES * 3 * sizeof(uint16_t));
    if (!block)
        return -6;
    for (int i = 0; i < n; ++i)
        e->samples[i] = block + (size_t)i * PROF_BLACK_LEVEL_SAMPLES * 3;

    // Each level writes only its own slots of the entry, so the levels need no lock among
    // themselves. All must succeed before the merge, which reads every boundary.
    const int32_t levels = brain_shareWork(
        n, threads, [&](int i) { return buildLevel(e, model, i, progress); });
    if (levels != 0)
        return levels;

    const int merged = gamut_mergeBoundariesShared(e->boundaries, n, &e->unionBoundary,
                                                   mergeStep, progress, threads);
    if (merged != 0) {
        // A stop asked for through the progress record is a cancel, not a
        // shortage of memory.
        if (merged == -3 && progress && progress->cancelled.load() != 0)
            return -3;
        return -6;
    }
    return 0;
}

void setOutputs(const BlackLevelModelSet *e, const uint16_t **referenceOut,
                uint16_t *const **samplesOut, ICCLut16Type *const **tablesOut,
                GamutBoundary *const **boundariesOut, const GamutBoundary **unionOut)
{
    if (referenceOut)
        *referenceOut = e->blackReference;
    if (samplesOut)
        *samplesOut = e->samples;
    if (tablesOut)
        *tablesOut = e->tables;
    if (boundariesOut)
        *boundariesOut = e->boundaries;
    if (unionOut)
        *unionOut = e->unionBoundary;
}

} // namespace

// The ink model is used for building but is not part of the key, so the jobs sharing a chain need
// to use the same one. When the result is not 0 the output pointers are not written.
int prof_getBlackLevelModels(const ProfInkModel *model, const AToBFitContext *context,
                             int32_t channelCount, int32_t camFlag,
                             const uint16_t **referenceOut, uint16_t *const **samplesOut,
                             ICCLut16Type *const **tablesOut,
                             GamutBoundary *const **boundariesOut, const GamutBoundary **unionOut,
                             RurirezuBuildProgress *progress, BlackLevelModelSet **chain,
                             LockObject *chainLock)
{
    if (!model || !context || !chain)
        return -6;
    // Held from the search through the insertion, so two jobs with the same key cannot both create
    // an entry.
    const bool chainLocked = take(chainLock);
    for (BlackLevelModelSet *e = *chain; e; e = e->next) {
        if (e->channelCount != channelCount || e->camFlag != camFlag ||
            !sameContext(e->context, *context))
            continue;
        // Given back before waiting on the entry; otherwise one long build would block lookups of
        // every other key.
        if (chainLocked)
            brain_GiveLock(chainLock);
        // Waits until the entry's creator has stored its result.
        if (take(e->lock))
            brain_GiveLock(e->lock);
        if (e->result == 0)
            setOutputs(e, referenceOut, samplesOut, tablesOut, boundariesOut, unionOut);
        return e->result;
    }

    // Zeroed memory matters: prof_freeBlackLevelModels can then clean up a set that failed at any
    // stage.
    BlackLevelModelSet *e = (BlackLevelModelSet *)calloc(1, sizeof *e);
    if (!e) {
        if (chainLocked)
            brain_GiveLock(chainLock);
        return -6;
    }
    memcpy(&e->context, context, sizeof e->context);
    e->channelCount = channelCount;
    e->camFlag = camFlag;
    memcpy(e->blackReference, kBlackReference, sizeof kBlackReference);
    if (chainLock) {
        // Without its own lock the entry could be read half built by another
        // job: refuse rather than go on unlocked.
        e->lock = brain_CreateMutex();
        if (!take(e->lock)) {
            brain_DeleteLock(e->lock);
            free(e);
            if (chainLocked)
                brain_GiveLock(chainLock);
            return -6;
        }
    }
    // Linked before it is built, with its own lock already held, so a job with the same key finds
    // it and waits instead of building a second set.
    e->next = *chain;
    *chain = e;
    if (chainLocked)
        brain_GiveLock(chainLock);

    // A set shared through a locked chain belongs to a build on several
    // threads: the set is made on as many.
    const int32_t result = buildSet(e, model, progress, chainLock ? kSetThreads : 1);
    // Stored before the entry's lock is given back, as waiting jobs read it next. On failure the
    // emptied entry stays linked and answers later lookups with the same code.
    e->result = result;
    if (result != 0)
        prof_freeBlackLevelModels(e);
    else
        setOutputs(e, referenceOut, samplesOut, tablesOut, boundariesOut, unionOut);
    if (e->lock)
        brain_GiveLock(e->lock);
    return result;
}

// Leaves key, lock, result and link alone, so a failed entry can remain in the chain. Clearing the
// pointers makes a second call at release harmless.
void prof_freeBlackLevelModels(BlackLevelModelSet *e)
{
    if (!e)
        return;
    memcpy(e->blackReference, kBlackReference, sizeof kBlackReference);
    gamut_freeBoundary(e->unionBoundary);
    e->unionBoundary = NULL;
    free(e->samples[0]); // the block of every level
    for (int i = 0; i < PROF_BLACK_LEVELS_MAX; ++i) {
        gamut_freeBoundary(e->boundaries[i]);
        free(e->tables[i]);
        e->boundaries[i] = NULL;
        e->tables[i] = NULL;
        e->samples[i] = NULL;
    }
}

// Callers must have finished with every set first: the outputs handed out point into these
// entries, and the entry locks are deleted too.
void prof_releaseBlackLevelModels(BlackLevelModelSet **chain, LockObject *chainLock)
{
    if (!chain)
        return;
    const bool locked = take(chainLock);
    while (*chain) {
        BlackLevelModelSet *e = *chain;
        *chain = e->next;
        prof_freeBlackLevelModels(e);
        brain_DeleteLock(e->lock);
        free(e);
    }
    if (locked)
        brain_GiveLock(chainLock);
}
