#ifndef ENGINE_PROFILER_A2BFIT_H
#define ENGINE_PROFILER_A2BFIT_H

// The forward colour model of a printer: a fitting context over a measured
// patch grid (or, without one, over a fitted lut16 table), the fitting of
// device-to-PCS tables from the grid and the evaluation of the model.
//
// Curves: per channel slot, a grid curve places the table's grid positions
// equidistant in colour along that channel (entry g = device value at grid
// position g), the input curve is its inverse (entry v = grid position x 257
// of device value v x 257).
//
// prof_evalFitContext and prof_interpolatePatches only read the context and
// the grid: several threads may call them at once.

#include <stdint.h>

#include "engine/icc/tagtypes.h"
#include "engine/profiler/profpatches.h"

typedef struct AToBFitContext {
    int32_t version2Mode;                 // nodes as 16-bit Lab instead of XYZ
    const ICCLut16Type *table;            // fitted table or NULL (not owned)
    const ProfPatches *patches;           // grid list or NULL (not owned)
    const float (*ramps)[256][3];         // channel ramps [7][256][3] or NULL
    int32_t channelOrder[PROF_CHANNELS];  // slots in use, order 3 4 5 6 0 1 2; rest 7
    int32_t channelPosition[PROF_CHANNELS]; // index of each slot in the order, or 7
    uint16_t gridCurves[PROF_CHANNELS][256];
    uint16_t inputCurves[PROF_CHANNELS][256];
} AToBFitContext;

// Clears the context, stores the flag, empties the channel order and sets
// identity curves. 0, or -1 for a NULL context.
int prof_initFitContext(AToBFitContext *context, int32_t version2Mode);

// Stores the grid and the ramps and builds the channel order and curves.
// With either NULL, falls back to prof_setFitTable with the current table.
// 0, or -1 (NULL context, or the slots in use do not number the channel
// count of the first record's colour space).
int prof_setFitPatches(AToBFitContext *context, const ProfPatches *patches,
                       const float ramps[PROF_CHANNELS][256][3]);

// Stores the table. Without grid and ramps the channel order and curves are
// taken from the table's input tables. 0, or -1 for a NULL context.
int prof_setFitTable(AToBFitContext *context, const ICCLut16Type *table);

// Input count of the model (0 for a NULL context or an empty one).
int prof_getFitChannelCount(const AToBFitContext *context);

// Samples the model on a grid of `gridPoints` per input (at most 256, below
// 0 means 11, lowered until gridPoints^inputs <= 333333) and packs it as a
// lut16 and/or 'mAB ' (either out may be NULL; the tables are owned by the
// caller, released with free()). blackMapping != 0 maps the darkest node
// onto destinationBlack (XYZ16, 32768 = 1.0) after neutralising it by
// neutralFactor (0..1). 0, or -1.
int prof_createAToBnFromPatches(const AToBFitContext *context, int gridPoints, int blackMapping,
                                const uint16_t destinationBlack[3], double neutralFactor,
                                ICCLut16Type **lut16Out, ICCLutABType **lutAToBOut);

// 16-bit Lab (version 2 encoding) of device values given in channel order.
// 0, or -1 when neither the grid nor a table can answer.
int prof_evalFitContext(const AToBFitContext *context, const uint16_t *device, uint16_t labOut[3]);

// Building blocks, exposed for the tests and the table builders.

// Grid curve of one channel ramp (256 XYZ triples, paper Y about 1).
void prof_gridCurveFromRamp(const float ramp[256][3], uint16_t curve[256]);
// Inverse of a monotone 256-entry curve (rising or falling).
void prof_invertCurve256(const uint16_t curve[256], uint16_t inverse[256]);
// Maps one XYZ16 node with the black `black` onto `destination`.
void prof_mapBlackPoint(uint16_t node[3], const uint16_t black[3], const uint16_t destination[3]);

#endif
