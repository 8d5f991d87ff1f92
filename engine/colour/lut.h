#ifndef ENGINE_COLOUR_LUT_H
#define ENGINE_COLOUR_LUT_H

// Evaluation of one 16-bit colour through the lookup tables of a profile:
// lut8 ('mft1') and lut16 ('mft2') tags and the CLUT element of 'mAB ' and
// 'mBA ' tags, in their decoded forms (engine/icc/tagtypes.h).
//
// Device-to-PCS evaluators always return Lab16 (colourenc.h): a table whose
// output is XYZ (outputIsLab == 0) is converted against D50. PCS-to-device
// evaluators take Lab16 when inputIsLab is set and XYZ16 otherwise; for XYZ
// input the table's matrix is applied first and its result replaces the
// caller's input values.
//
// Every evaluator returns 0, or -1 when an argument is NULL or the table's
// channel counts do not fit the call (the output is then untouched). A
// table whose grid has no points cannot be evaluated and gives -1 too.
// Nothing allocates or logs; all table reads stay inside the table sizes
// that the tag loaders checked.

#include <stddef.h>
#include <stdint.h>

#include "engine/icc/tagtypes.h"

// Most grid dimensions a table evaluator handles.
#define ICC_LUT_MAX_INPUTS 16

// Weight sums of the two table kinds: 8-bit tables weigh with 16 fraction
// bits, 16-bit tables with weights that sum to 65535.
#define ICC_LUT8_WEIGHT_SUM 0x10000u
#define ICC_LUT16_WEIGHT_SUM 0xFFFFu

// The simplex of a grid cell that one colour falls into: n + 1 corners,
// each an entry offset into the grid (in entries, not bytes) and a weight.
// The weights sum to the table kind's weight sum.
typedef struct ICCLutCell {
    int corners;
    size_t offset[ICC_LUT_MAX_INPUTS + 1];
    uint32_t weight[ICC_LUT_MAX_INPUTS + 1];
} ICCLutCell;

// Places the colour in[0..n-1] on a grid with gridPoints[k] points in
// dimension k (the last dimension varying fastest) and `outputs` entries
// per node, and fills the cell. 0, or -1 for n outside 1..16, a NULL
// argument or a dimension without grid points.
int icc_LutFindCell(const uint16_t *in, int n, const uint8_t *gridPoints, uint32_t outputs,
                    uint32_t weightSum, ICCLutCell *cell);

// Applies a lut table's 3x3 matrix (nine s15Fixed16, row by row, decoded
// to single precision) to an XYZ16 triple in place; each row is truncated
// and clamped to 0..65535.
void icc_ApplyLutMatrix(const int32_t *matrix, uint16_t *xyz);

// How a lut16 with XYZ output is read (the last argument of
// icc_EvalLut16ToLab16):
//   ICC_LUT16_XYZ_LAB_CORNERS  each corner of the simplex goes through the
//                              output tables and is converted to Lab16, and
//                              the Lab16 corners are blended. The tables this
//                              engine makes are fitted to this reading.
//   ICC_LUT16_XYZ_CORNERS      the corners go through the output tables, the
//                              XYZ16 corners are blended and the blend is
//                              converted (tables on an XYZ device space).
//   ICC_LUT16_XYZ_GRID         the grid is interpolated in its own XYZ16
//                              encoding as a Lab table is, then the output
//                              tables, then one conversion: the reading the
//                              makers of other profiles fill their tables for.
#define ICC_LUT16_XYZ_LAB_CORNERS 0
#define ICC_LUT16_XYZ_CORNERS 1
#define ICC_LUT16_XYZ_GRID 2

// A lut16 of n inputs (equal to the table's) and three outputs to Lab16; a
// table with XYZ output is read as xyzReading says (any other value than
// the three above counts as ICC_LUT16_XYZ_LAB_CORNERS).
int icc_EvalLut16ToLab16(const ICCLut16Type *lut, const uint16_t *in, uint16_t *out, int n,
                         int outputIsLab, int useInputTables, int xyzReading);

// Device to PCS: three inputs (tetrahedral) and four inputs (simplex), three
// outputs.
int icc_EvalLut8_3to3(const ICCLut8Type *lut, const uint16_t *in, uint16_t *out, int outputIsLab,
                      int useInputTables);
int icc_EvalLut16_3to3(const ICCLut16Type *lut, const uint16_t *in, uint16_t *out,
                       int outputIsLab, int useInputTables);
int icc_EvalLut8_4to3(const ICCLut8Type *lut, const uint16_t *in, uint16_t *out, int outputIsLab,
                      int useInputTables);
int icc_EvalLut16_4to3(const ICCLut16Type *lut, const uint16_t *in, uint16_t *out,
                       int outputIsLab, int useInputTables);

// 1 when every input and output table of the lut16 steps evenly from 0 to
// 65535 by a whole number (2 entries 0 and 65535, 256 entries 257 apart,
// ...): such tables give every value back unchanged. Else 0 (also NULL).
int icc_Lut16CurvesAreIdentity(const ICCLut16Type *lut);

// icc_EvalLut16_3to3 with Lab output for a lut16 of three inputs and three
// outputs whose tables are the identity (icc_Lut16CurvesAreIdentity): the
// grid alone, with the same result. Nothing is checked.
void icc_EvalLut16Grid_3to3(const ICCLut16Type *lut, const uint16_t *in, uint16_t *out);

// Device to PCS for a lut8 of n inputs (n equal to the table's, at most 16)
// and three outputs.
int icc_EvalLut8_Nto3(const ICCLut8Type *lut, const uint16_t *in, uint16_t *out, int n,
                      int outputIsLab, int useInputTables);

// PCS to device: three inputs, `outputs` outputs (equal to the table's).
// `in` is changed for XYZ input (the matrix result).
int icc_EvalLut8_3toN(const ICCLut8Type *lut, uint16_t *in, uint16_t *out, int outputs,
                      int inputIsLab, int useOutputTables);
int icc_EvalLut16_3toN(const ICCLut16Type *lut, uint16_t *in, uint16_t *out, int outputs,
                       int inputIsLab, int useOutputTables);

// The CLUT element of an 'mAB '/'mBA ' tag, from `inputs` (1..16) to
// `outputs` channels, simplex interpolation. -1 for NULL pointers, and for
// an input count, grid size or entry precision that the element cannot
// hold.
int icc_EvalLutABClut(const ICCLutClut *clut, const uint16_t *in, uint16_t *out, int inputs,
                      int outputs);

#endif
