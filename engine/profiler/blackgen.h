#ifndef ENGINE_PROFILER_BLACKGEN_H
#define ENGINE_PROFILER_BLACKGEN_H

// Black generation and ink limiting for the inversion of the printer model:
// the black curve that turns lightness into a black amount, the choice of a
// black level for a colour, the shift of a colour by the cast of the
// printer's black, and the cyan+magenta and total-ink limits.
//
// Device values are 16-bit (0..65535) in the channel order of the fitting
// context (C, M, Y, K for CMYK). Lab values are 16-bit, ICC version 2
// encoding (L* x 652.8, a* and b* x 256 + 32768).
//
// Every operation here only reads its settings, model and context, so the
// worker jobs of a build may call them at once.

#include <stdint.h>

#include "engine/profile/settings.h"
#include "engine/profiler/a2bfit.h"

#define PROF_BLACK_LEVELS_MAX 256
#define PROF_INK_SCALE 1020 // ink sums: 1020 = 400 %, the "no limit" value

// The ink model of one build (filled by the PCS-to-device table builder).
typedef struct ProfInkModel {
    BlackGenerationSettings settings; // darkBlackMethod 0 below four channels
    float blackLStar[PROF_BLACK_LEVELS_MAX + 1]; // L* of the pure black ramp per level
    int32_t blackLevelCount;          // 1..256
    int32_t totalInkLimit;            // 0..1020; 1020 = none (always below four channels)
} ProfInkModel;

// Black amount in percent for a lightness-like value x (percent): 100 at
// and above `start`, falling toward `end` below it (shape from blackGamma,
// and with blackPhi > 0 blended toward an S-curve), rescaled so that the
// bottom lands on `floor`. `strong` raises a gamma above 1 by 10 %.
float prof_blackCurve(double x, double start, double end, double floor,
                      const BlackGenerationSettings *settings, int strong);

// Number of black levels: with black, blackInkLimit x 255 + 1.5 truncated
// and limited to 1..256; without black, 1.
int32_t prof_blackLevelCount(int hasBlack, double blackInkLimit);

// Black level (0..blackLevelCount-1) for the 16-bit Lab `target`.
// `blackLab` is the Lab of the printer's black, `castFlag` adds its cast to
// the target first; `lowestLevel` and `highestLevel` are 16-bit level values
// (257 x level) bounding the search; `floor` and `end` shape the black curve.
int32_t prof_findBlackLevel(const uint16_t target[3], const ProfInkModel *model,
                            const uint16_t blackLab[3], int castFlag, uint16_t lowestLevel,
                            uint16_t highestLevel, double floor, double end);

// Adds (remove = 0) or removes the a*/b* cast of `blackLab` to `lab`: the
// full cast at and below the black's lightness, none at the white. Nothing
// when enable is 0 or the black's L is 65280 or more.
void prof_shiftBlackAB(const uint16_t blackLab[3], uint16_t lab[3], int enable, int remove);

// Total-ink limit on ink[4] = C, M, Y, K (fractions 0..1), limit a sum of
// fractions (at most 4). The plain form scales C, M and Y; the GCR form
// replaces part of C, M and Y by black with the four parameters
// p0..p3 (amount of C, M, Y removed and of K added per unit). 1 when the
// values changed, else 0. The results always lie within 0..1.
int prof_limitTotalInk(double ink[4], double limit);
int prof_limitTotalInkGcr(double ink[4], double limit, const double params[4]);
// GCR form with the model's parameters when its gcrTonerReduction is
// nonzero, else the plain form; 0 without a model.
int prof_limitTotalInkByModel(double ink[4], const ProfInkModel *model, double limit);

// Completes `count` device values in place: the cyan+magenta limit (when
// cmReductionC or cmReductionM is above 0 and the context places cyan,
// magenta and yellow), then the total-ink limit (when the model's limit is
// below 1020, on the first four values); with mapToDevice each value then
// becomes its channel's grid curve at the value's high byte.
void prof_applyInkLimits(int count, const ProfInkModel *model, const AToBFitContext *context,
                         uint16_t *values, int mapToDevice);

#endif
