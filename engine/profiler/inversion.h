#ifndef ENGINE_PROFILER_INVERSION_H
#define ENGINE_PROFILER_INVERSION_H

// Services of the inversion of the printer model: small matrix inverses,
// the hue-keeping float-to-16-bit Lab encoding, the three built-in RGB
// working spaces, the blue hue correction of a working space, and the
// black-level model set (per black level a 16 x 16 x 16 sampling of the
// printer model, its lut16 table and gamut boundary, plus the union of all
// boundaries), kept in a chain shared by the jobs of one build.

#include <stdint.h>

#include "engine/brain/brain.h"
#include "engine/colour/gamutbound.h"
#include "engine/icc/tagtypes.h"
#include "engine/profiler/a2bfit.h"
#include "engine/profiler/blackgen.h"
#include "engine/profiler/profpatches.h"

// --- Matrices ---------------------------------------------------------------

// In-place inverse of a row-major 3 x 3 matrix. 1 when inverted, 0 when
// |determinant| < 1e-8 (the matrix is then left as it was).
int prof_invert3x3(double matrix[9]);

// The same for a row-major 4 x 4 float matrix.
int prof_invert4x4(float matrix[16]);
float prof_determinant4x4(const float matrix[16]);
// Replaces the matrix by its adjugate (the transposed cofactor matrix).
void prof_adjugate4x4(float matrix[16]);

// --- Encodings and working spaces -------------------------------------------

// x -> x: the input curve of Lab-mode tables.
float prof_identityTransfer(float x);

// Float L*, a*, b* to 16-bit Lab (L* x 652.8, a*, b* x 256 + 32768). When a*
// or b* is out of range both are scaled by one factor, so the hue is kept
// and the farther component lands on its limit.
void prof_labFloatToLab16(float L, float a, float b, uint16_t out[3]);

typedef float (*WorkingSpaceTransfer)(float);

// A built-in RGB working space relative to D50 (Y of the white 1.0).
typedef struct WorkingSpace {
    float forward[9];            // linear RGB -> XYZ, row-major
    WorkingSpaceTransfer decode; // encoded component -> linear
    float inverse[9];            // XYZ -> linear RGB, single precision
    WorkingSpaceTransfer encode; // linear component -> encoded
} WorkingSpace;

enum { PROF_WORKING_SPACE_COUNT = 3 };

// Built-in working space 0, 1 or 2; NULL for any other index.
const WorkingSpace *prof_getWorkingSpace(int index);

void prof_workingSpaceToXYZ(const float rgb[3], const WorkingSpace *space, float xyz[3]);
// RGB 0..65535 -> XYZ with 32768 = 1.0, rounded and limited to 0..65535.
void prof_workingSpaceRGB16ToXYZ16(const WorkingSpace *space, const uint16_t rgb[3],
                                   uint16_t xyz[3]);
// XYZ -> encoded RGB, brought into the unit cube before encoding.
void prof_xyzToWorkingSpace(const float xyz[3], const WorkingSpace *space, float rgb[3]);

// --- Blue hue correction ----------------------------------------------------

enum { PROF_BLUE_PATH_POINTS = 64 };

// Zeroed by its owner, which then sets workingSpace, easedWeights and
// strength; the rest is built on the first call of prof_correctBlueHue and
// never changes afterwards. Not shared between threads.
typedef struct BlueHueCorrection {
    int32_t prepared;
    const WorkingSpace *workingSpace;
    int32_t easedWeights; // 1: weight rises from strength at white to 1 at blue
    double strength;
    double blueChroma;
    double lowerHue, blueHue, upperHue; // degrees
    float ratio[PROF_BLUE_PATH_POINTS];
    float shift[PROF_BLUE_PATH_POINTS];
    float shiftH[PROF_BLUE_PATH_POINTS];
    float shiftS[PROF_BLUE_PATH_POINTS];
    float pathHue[PROF_BLUE_PATH_POINTS];
    float pathHueH[PROF_BLUE_PATH_POINTS];
    float pathHueS[PROF_BLUE_PATH_POINTS];
} BlueHueCorrection;

// Turns an encoded RGB colour of the working space whose hue lies near the
// white-to-blue path toward the path's hue. 1 when changed, else 0.
int prof_correctBlueHue(float rgb[3], BlueHueCorrection *correction);

// --- Black-level model set --------------------------------------------------

enum { PROF_BLACK_LEVEL_SAMPLES = 16 * 16 * 16 };

// One cache entry. Entries form a chain, newest first.
typedef struct BlackLevelModelSet {
    AToBFitContext context; // key
    int32_t channelCount;   // key
    int32_t camFlag;        // key: 1 = samples are CAM correlates
    uint16_t blackReference[3];
    uint16_t *samples[PROF_BLACK_LEVELS_MAX]; // 4096 x 3 values per level
    ICCLut16Type *tables[PROF_BLACK_LEVELS_MAX];
    GamutBoundary *boundaries[PROF_BLACK_LEVELS_MAX];
    GamutBoundary *unionBoundary;
    LockObject *lock; // NULL in a chain without lock
    int32_t result;   // 0 complete, else the failure code of the creation
    struct BlackLevelModelSet *next;
} BlackLevelModelSet;

// Looks up (or creates and caches) the set for this model, fitting context,
// channel count and CAM flag. On 0 the five outputs point into the cache
// entry and stay valid until the chain is released. -6 when memory, a lock,
// a table or a boundary cannot be had; -3 when the progress callback asked
// to stop. A failed entry keeps its code for the life of the chain.
// chainLock may be NULL for a chain used by one thread only; with a lock
// (a build on several threads) a new set is made on three threads: its
// levels, then the hue rows of their union, shared among them (the same set
// as on one thread; the progress steps come from whichever thread).
int prof_getBlackLevelModels(const ProfInkModel *model, const AToBFitContext *context,
                             int32_t channelCount, int32_t camFlag,
                             const uint16_t **referenceOut,
                             uint16_t *const **samplesOut,
                             ICCLut16Type *const **tablesOut,
                             GamutBoundary *const **boundariesOut,
                             const GamutBoundary **unionOut,
                             RurirezuBuildProgress *progress, BlackLevelModelSet **chain,
                             LockObject *chainLock);

// Frees every entry of the chain and sets *chain to NULL.
void prof_releaseBlackLevelModels(BlackLevelModelSet **chain, LockObject *chainLock);

// Frees an entry's contents, not the entry itself.
void prof_freeBlackLevelModels(BlackLevelModelSet *entry);

#endif
