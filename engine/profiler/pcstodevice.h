#ifndef ENGINE_PROFILER_PCSTODEVICE_H
#define ENGINE_PROFILER_PCSTODEVICE_H

// The PCS-to-device tables of an output profile: perceptual (B2A0),
// colorimetric (B2A1) and saturation (B2A2), each built by one job that
// inverts the printer model held in a fitting context on a regular grid of
// PCS colours, plus the gamut table of the colorimetric job.
//
// Threads: the profile builder starts up to three jobs with
// prof_startBToAJob. Given a semaphore, a job runs on a worker thread of its
// own and releases the semaphore once when it ends; the builder takes the
// semaphore once per job record and then frees the records. The jobs share
// the fitting context (read only), the progress record, and the black-level
// model chain (created once under the builder's mutex, read afterwards).
// The progress callback of the record is called on whichever worker thread
// completes a step, never on two threads at once. A job that fails sets the
// record's cancelled flag, so the other jobs stop with -3 at their next step.

#include <stdint.h>

#include "engine/brain/brain.h"
#include "engine/colour/gamutbound.h"
#include "engine/icc/tagtypes.h"
#include "engine/profile/settings.h"
#include "engine/profiler/a2bfit.h"
#include "engine/profiler/blackgen.h"
#include "engine/profiler/inversion.h"
#include "engine/profiler/profpatches.h"

// Rendering flags of a job.
enum {
    PROF_BTOA_SECOND_WIDE_SPACE = 1, // with PROF_BTOA_WIDE_SPACE: working space 1
    PROF_BTOA_HUE_REFINE = 2,        // hue-preserving refinement; clears the wide space
    PROF_BTOA_WIDE_SPACE = 4,        // grid sizes above 17
    PROF_BTOA_SATURATION = 16,       // saturation enhancement through the hue sectors
    PROF_BTOA_WEIGHTED = 32          // intent-specific gamut-mapping weights
};

// Table index of a job.
enum { PROF_BTOA_PERCEPTUAL = 0, PROF_BTOA_COLORIMETRIC = 1, PROF_BTOA_SATURATION_TABLE = 2 };

// One job. Allocated by prof_startBToAJob, freed by the builder after the
// join (prof_freeBToAJob).
typedef struct BToAJob {
    const AToBFitContext *context;
    int32_t gridSize;
    int32_t tableIndex;
    int32_t method;
    int32_t hueMask;
    int32_t flags;
    BlackGenerationSettings black;
    int32_t inkLimits[3];        // maxInk4, maxInk3, maxInk2 (0..1020)
    int32_t totalInkLimit;       // 0..1020
    double stretch, highlight, brightness, shadow, contrast, chroma, blue;
    uint16_t blackStart;
    ICCLut16Type **lut16Out;     // NULL: not produced
    ICCLutABType **lutBToAOut;
    ICCLut16Type **gamutLut16Out;
    ICCLutABType **gamutLutBToAOut;
    const GamutBoundary *commonGamut; // NULL: the printer's own
    RurirezuBuildProgress *progress;
    BlackLevelModelSet **sharedState;
    LockObject *mutex;
    LockObject *semaphore;       // NULL: the job ran on the caller's thread
    void *thread;                // internal
    int32_t result;              // -4 until the job has run
} BToAJob;

// Builds one PCS-to-device table (and, for given gamut slots, the gamut
// table). inkLimits: maxInk4, maxInk3, maxInk2 on the 0..1020 scale (NULL:
// none). sharedState/mutex: the black-level model chain of the build and
// its lock (mutex may be NULL for a chain used by one thread). Returns 0;
// -1 when the work arrays cannot be had; -2 for a grid size outside 2..255
// (nothing allocated); -3 when the build was cancelled; or the failure code
// of the black-level models. On a nonzero result no table is produced and
// the progress record's cancelled flag is set. The caller owns the tables.
int32_t prof_createBToAnFromAToBn(
    const AToBFitContext *context, int32_t gridSize, int32_t tableIndex, int32_t method,
    int32_t hueMask, int32_t flags, const BlackGenerationSettings *black,
    const int32_t *inkLimits, int32_t totalInkLimit, double stretch, double highlight,
    double brightness, double shadow, double contrast, double chroma, double blue,
    uint16_t blackStart, ICCLut16Type **lut16Out, ICCLutABType **lutBToAOut,
    ICCLut16Type **gamutLut16Out, ICCLutABType **gamutLutBToAOut,
    const GamutBoundary *commonGamut, RurirezuBuildProgress *progress,
    BlackLevelModelSet **sharedState, LockObject *mutex);

// Allocates a job record with result -4 and runs prof_bToAJobMain: on a new
// thread when a semaphore is given, else (or when no thread can be started)
// on the calling thread before returning. NULL when memory is short (the
// job did not run and the semaphore is not released).
BToAJob *prof_startBToAJob(
    const AToBFitContext *context, int32_t gridSize, int32_t tableIndex, int32_t method,
    int32_t hueMask, int32_t flags, const BlackGenerationSettings *black,
    const int32_t *inkLimits, int32_t totalInkLimit, double stretch, double highlight,
    double brightness, double shadow, double contrast, double chroma, double blue,
    uint16_t blackStart, ICCLut16Type **lut16Out, ICCLutABType **lutBToAOut,
    ICCLut16Type **gamutLut16Out, ICCLutABType **gamutLutBToAOut,
    const GamutBoundary *commonGamut, RurirezuBuildProgress *progress,
    BlackLevelModelSet **sharedState, LockObject *mutex, LockObject *semaphore);

// The job's body: result = the table build (0 for grid size 0), then the
// semaphore is released once when there is one.
void prof_bToAJobMain(BToAJob *job);

// Joins the job's thread (when it has one) and frees the record. NULL is
// accepted. Call after the semaphore has been taken for the job.
void prof_freeBToAJob(BToAJob *job);

// The job parameters of table 0, 1 or 2 from the build settings (grid size,
// method, hue mask, flags, the seven doubles, black start). 0, or -1 for a
// bad index or NULL argument.
typedef struct BToAJobParameters {
    int32_t gridSize, method, hueMask, flags;
    double stretch, highlight, brightness, shadow, contrast, chroma, blue;
    uint16_t blackStart;
} BToAJobParameters;
int prof_bToAJobParameters(const RurirezuBuildSettings *settings, int tableIndex,
                           BToAJobParameters *out);

// The highlight correction of the requested lightness.
double prof_highlightCurve(double L, double correction);

// Fills the ink model of a build: the black-generation values, the black
// levels and their L* (blackLStar[i] = L* of black level i alone, in CAM
// mode its CAM lightness), the total ink limit (1020 below four channels).
// 0, or -1 for a NULL model; a NULL context or settings leave the model
// zeroed with 0.
int prof_initInkModel(ProfInkModel *model, const AToBFitContext *context,
                      const BlackGenerationSettings *settings, int32_t totalInkLimit,
                      int32_t camFlag);

// Neighbourhood mean of node (i0, i1, i2) of an n^3 grid of `channels`
// values per node (i2 fastest), into result[channels].
void prof_smoothGridNode(int i0, int i1, int i2, int n, int channels, const uint16_t *values,
                         uint16_t *result, int diagonal);

#endif
