#ifndef ENGINE_COLOUR_LUTTABLES_H
#define ENGINE_COLOUR_LUTTABLES_H

// Taking lookup tables apart and putting them together.
//
// The getters copy or resample the input and output tables of lut8 ('mft1')
// and lut16 ('mft2') tags and the curve sets of 'mAB '/'mBA ' tags into
// caller arrays; the constructors build new lut16, 'mAB ' and 'mBA ' tags in
// their decoded forms (engine/icc/tagtypes.h) from plain arrays.
//
// Output arrays hold the channels one after another, n values each. Failed
// calls write nothing. New tags are single blocks from the C heap, owned by
// the caller, released with free() or handed to the container; their stored
// size is icc_GetSize_LutType(). Nothing here logs.
//
// Matrices given as floats are scaled by 65535/32768 before they are stored
// as s15Fixed16: the caller's matrix takes real XYZ (1.0 = white) to table
// input in 0..1, while the stored matrix works on the 16-bit PCS encoding
// (1.0 = 0x8000) and produces 16-bit table input (1.0 = 0xFFFF).

#include <stdint.h>

#include "engine/icc/tagtypes.h"

// lut8: the 256-byte input (or output) tables of all channels. 0, or -1 for
// a NULL argument or when count is not the table's input (output) count.
int icc_GetLut8InputTables(const ICCLut8Type *lut, int count, uint8_t *out);
int icc_GetLut8OutputTables(const ICCLut8Type *lut, int count, uint8_t *out);

// lut16: every input (output) table resampled to n values with the forward
// 16-bit table rule (icc_Interp1D16). 0, or -1 for a NULL argument, a count
// that is not the table's, or n < 2.
int icc_GetLut16InputTables(const ICCLut16Type *lut, int count, uint16_t *out, int n);
int icc_GetLut16OutputTables(const ICCLut16Type *lut, int count, uint16_t *out, int n);

// 'mAB '/'mBA ' curve sets sampled forward to n values per channel; a
// channel without a curve gets the identity ramp.
// Input curves: the A curves, else the M curves, else identity; count must
// be the input count. Output curves (the output side of an 'mBA '): the same
// choice; count must be the output count. B curves: count must be the output
// count and the tag must have B curves; they are returned when the tag has
// anything besides them, identity ramps when they are its only element.
// 0, or -1 (NULL argument, count mismatch, n < 2, no B curves).
int icc_GetLutABInputCurves(const ICCLutABType *lut, int count, uint16_t *out, int n);
int icc_GetLutABOutputCurves(const ICCLutABType *lut, int count, uint16_t *out, int n);
int icc_GetLutABBCurves(const ICCLutABType *lut, int count, uint16_t *out, int n);

// A new lut16 with an identity matrix. inTables holds `inputs` tables of
// inEntries values, outTables `outputs` tables of outEntries values; a NULL
// table set or an entry count outside 2..4096 gives every channel of that
// side the table {0, 65535}. clut holds outputs x gridPoints^inputs values
// (the first input varying slowest); NULL leaves the grid zero. NULL when
// memory is short or the counts cannot make a lut16 (inputs or outputs
// outside 1..255, grid points outside 1..255, a table too large).
ICCLut16Type *icc_NewLut16Type(int inputs, int outputs, const uint16_t *inTables, int inEntries,
                               const uint16_t *clut, int gridPoints, const uint16_t *outTables,
                               int outEntries);

// Sets a lut16's 3x3 matrix from nine floats, row by row: each times
// 65535/32768, then floor(x * 65536) clamped to the signed 32-bit range.
// Nothing when either pointer is NULL.
void icc_SetLut16Matrix(ICCLut16Type *lut, const float *matrix9);

// A new 'mAB ': A curves (one per input) at offset 32, the 16-bit CLUT
// (outputs x gridPoints^inputs values), the B curves (one per output) and,
// only when matrix12 is given (nine elements row by row, then three
// offsets, each stored times 65535/32768 as a lut16 matrix is), the matrix
// and three M curves. Curve sets that are NULL or have
// fewer than two entries are identity curves {0, 65535}. NULL when memory is
// short or the counts cannot make the tag (inputs outside 1..16, outputs
// outside 1..255, grid points outside 1..255, a tag too large).
ICCLutABType *icc_NewLutAToBType(int inputs, int outputs, const uint16_t *aCurves, int aEntries,
                                 const uint16_t *clut, int gridPoints, const uint16_t *mCurves,
                                 int mEntries, const float *matrix12, const uint16_t *bCurves,
                                 int bEntries);

// A new 'mBA ': B curves (one per input) at offset 32, the CLUT, the A
// curves (one per output) and, with a matrix, the matrix and three M curves.
// Same rules as icc_NewLutAToBType.
ICCLutABType *icc_NewLutBToAType(int inputs, int outputs, const uint16_t *bCurves, int bEntries,
                                 const float *matrix12, const uint16_t *mCurves, int mEntries,
                                 const uint16_t *clut, int gridPoints, const uint16_t *aCurves,
                                 int aEntries);

#endif
