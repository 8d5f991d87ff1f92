#ifndef ENGINE_COLOUR_INVSEARCH_H
#define ENGINE_COLOUR_INVSEARCH_H

// Inverse colour searches: the device colour that an AToB table maps
// nearest to a wanted Lab16 colour. RGB through a three-input table; CMY
// through a four-input table with the black ink held at the caller's value.
//
// A search starts from a coarse scan of a precomputed grid: 4096 Lab16
// triples (12288 values), the table evaluated at a 16 x 16 x 16 grid of
// device values. Entry i holds the device colour 4369 * ((i >> 8) & 15),
// 4369 * ((i >> 4) & 15), 4369 * (i & 15): the first channel varies slowest.
// The caller computes the grid once per table (and, for CMY, per black
// value). The scan is followed by a pattern search with shrinking steps in
// 16-bit device units; device values never leave 0..65535.
//
// Tables are the decoded forms of engine/icc/tagtypes.h; the first given of
// lut16, lut8 (and for CMY 'mAB ') is evaluated, with its input tables.
// Nothing allocates or logs; several searches may run at once on the same
// tables, grid and boundary.

#include <stdint.h>

#include "engine/colour/gamutbound.h"
#include "engine/icc/tagtypes.h"

// Lab16 values in a precomputed grid.
#define ICC_SEARCH_GRID_VALUES (4096 * 3)

// Device RGB for a Lab16 target through a 3-in, 3-out lut8 or lut16.
// lightnessWeight makes lightness count twice in the distance; outputIsLab
// tells the evaluator the table's PCS. When inGamut is given it receives 1
// when the target lies inside the boundary (tested on a copy with
// gamut_mapColor and the gamut mode; 1 without a boundary), else 0. With
// startFromGiven the search starts at rgb, else at the grid's scan.
// 0 with the result in rgb; -1 for a missing table, grid, target or rgb, or
// a table that is not 3-in, 3-out.
int icc_FindRGBForLab(const ICCLut8Type *lut8, const ICCLut16Type *lut16, const uint16_t *grid,
                      const GamutBoundary *boundary, int gamutMode, int lightnessWeight,
                      const uint16_t target[3], uint16_t rgb[3], int startFromGiven,
                      int outputIsLab, int *inGamut);

// C, M, Y for a Lab16 target through a 4-in, 3-out lut8, lut16 or 'mAB ',
// black kept at cmyk[3]; the grid holds the table at that black. With a
// boundary a target outside it is replaced by its mapped colour (gamut
// mode), the search runs over the six faces of the CMY cube, and the target
// finally receives the Lab16 that the table gives at the result. pcsFlag:
// the table's PCS is Lab. inGamut, when given, receives 1 inside, 0 outside.
// 0 with C, M, Y written into cmyk; -1 for a missing table or argument, or a
// table that is not 4-in, 3-out.
int icc_FindCMYForLab(const ICCLut8Type *lut8, const ICCLut16Type *lut16,
                      const ICCLutABType *mAB, const uint16_t *grid,
                      const GamutBoundary *boundary, int gamutMode, uint16_t target[3],
                      uint16_t cmyk[4], int pcsFlag, int *inGamut);

// icc_FindCMYForLab with a lut16 with XYZ output read as xyzReading says
// (lut.h's ICC_LUT16_XYZ_*); the searches above read such a table corner by
// corner in Lab (ICC_LUT16_XYZ_LAB_CORNERS).
int icc_FindCMYForLabReading(const ICCLut8Type *lut8, const ICCLut16Type *lut16,
                             const ICCLutABType *mAB, const uint16_t *grid,
                             const GamutBoundary *boundary, int gamutMode, uint16_t target[3],
                             uint16_t cmyk[4], int pcsFlag, int xyzReading, int *inGamut);

// One face of the CMY cube: the two free channels `inner` and `outer`
// (0 C, 1 M, 2 Y) are searched, the face's fixed channel and black come from
// the work array `cmyk`, which receives the result. faceGrid points at the
// face's first grid entry; the strides (in Lab16 values: 3 per Y step, 48
// per M, 768 per C) walk the face's 16 x 16 entries, which must lie inside
// the caller's grid. bestDistance receives the fast distance of the result.
// 0; -1 for a missing table or argument, channels outside 0..2 or equal, a
// stride that is not 3, 48 or 768, or a table that is not 4-in, 3-out.
int icc_FindCMYOnFace(const ICCLut16Type *lut16, const ICCLutABType *mAB,
                      const ICCLut8Type *lut8, const uint16_t *faceGrid, int inner, int outer,
                      int innerStride, int outerStride, const uint16_t target[3],
                      uint16_t cmyk[4], int pcsFlag, uint32_t *bestDistance);

#endif
