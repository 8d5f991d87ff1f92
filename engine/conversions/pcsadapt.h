#ifndef ENGINE_CONVERSIONS_PCSADAPT_H
#define ENGINE_CONVERSIONS_PCSADAPT_H

// Small numeric services shared by the conversion code: 3x3 float matrices,
// the application of an absolute-intent adaptation record to 16-bit PCS XYZ
// colours, the device value that means black for a profile or on the output
// side of a device link, and an estimate of a lookup table's size.
//
// Matrices are 9 floats, row by row. 16-bit PCS XYZ is u1Fixed15 (a value v
// stands for v / 32768). A device black is 4 u16 values, 0xFFFF being full
// colorant; channels the colour space does not have are left untouched.

#include <stdint.h>

#include "engine/conversions/absadapt.h"
#include "engine/icc/icc.h"

// Inverts a 3x3 matrix in place by cofactors. 0; -1 for NULL or a
// determinant that is 0 as a float (the matrix is then unchanged).
int icc_InvertMatrix3x3(float matrix[9]);

// result = a x b (result may be a or b). 0; -1 for a NULL argument.
int icc_MultiplyMatrix3x3(float result[9], const float a[9], const float b[9]);

// Applies the record to `count` XYZ triples of 16-bit values, in place.
// 0; -1 for a NULL or invalid record, or NULL colours with a count above 0.
int icc_ApplyPCSAdaptation16(const ICCPCSAdaptation *record, uint16_t *colours, int count);

// Applies one side of the record to one XYZ triple: direction 0 (or kind
// bit 3) the destination side, any other direction the source side; in and
// out may be the same. 0; -1 for a NULL or invalid record, NULL colours, or
// the destination side of a record with kind bit 2.
int icc_ApplyPCSAdaptation16Dir(const ICCPCSAdaptation *record, int direction,
                                const uint16_t in[3], uint16_t out[3]);

// The device black of a profile ('RGB ', 'CMYK' or 'GRAY'). 0 when found;
// -1 otherwise.
int icc_GetDeviceBlack(ICCProfile *profile, uint16_t black[4]);

// The black of a device link's output space. 0 when found; -1 otherwise
// (a version 4 gray output writes 0 and gives -1).
int icc_GetLinkOutputBlack(ICCProfile *profile, uint16_t black[4]);

// Entries of a table from one colour space to another with g grid points
// per input: out x (1 + g + g^2 + ... + g^in). 0 when g is outside 2..256
// or a space has no channel count; UINT64_MAX when the count does not fit.
uint64_t icc_EstimateLutSize(uint32_t inputSpace, uint32_t outputSpace, int gridPoints);

#endif
