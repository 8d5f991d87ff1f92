#ifndef ENGINE_COLOUR_CURVES_H
#define ENGINE_COLOUR_CURVES_H

// Tone curve evaluation in 16-bit integers.
//
// Curves are the decoded 'curv' and 'para' forms of engine/icc/tagtypes.h.
// Values are 0..65535 for 0..1. Every function takes an inverse flag: when
// it is set the value is taken as an output of the curve and the input that
// produces it is returned.
//
// The 16-bit table rule of icc_Interp1D16 is the one every 16-bit table
// stage of the engine uses: positions scaled by 65535 in 16.16 fixed point,
// weights summing to 65535, and division by 65535 done as
// (s + (s >> 16)) >> 16. It maps 0 to T[0] and 65535 to T[n - 1] exactly.

#include <stdint.h>

#include "engine/icc/tagtypes.h"

// One-dimensional table of n 16-bit entries, forward (inverse == 0) or
// inverse. 0 when n < 2 or the table is NULL.
uint16_t icc_Interp1D16(uint16_t v, const uint16_t *table, int n, int inverse);

// 'curv': 0 entries is the identity, 1 entry a u8Fixed8 gamma, 2 or more a
// table. A NULL curve passes the value through.
uint16_t icc_Apply_TRC_CurveType(uint16_t v, const ICCCurveType *curve, int inverse);

// Samples a 'curv' at n evenly spaced inputs into out[0..n-1]. 0, or -1 when
// n < 2 or the curve or array is NULL (nothing is written then).
int icc_Get_TRC_CurveType(const ICCCurveType *curve, uint16_t *out, int n, int inverse);

// The ICC parametric functions of types 0 to 4 (any other type is the
// identity), forward or inverse, on x in 0..1. The result is clamped to
// 0..1; a result that is not a number gives 0.
double icc_EvalParaFunction(int inverse, int functionType, double x, float g, float a, float b,
                            float c, float d, float e, float f);

// 'para': 0 for a NULL curve.
uint16_t icc_Apply_TRC_ParaCurveType(uint16_t v, const ICCParaType *curve, int inverse);

// Samples a 'para' at n evenly spaced inputs. 0, or -1 when the curve or
// array is NULL or n < 2 (nothing is written then).
int icc_Get_TRC_ParaCurveType(const ICCParaType *curve, uint16_t *out, int n, int inverse);

// Either type, chosen by the form's type signature. A NULL curve passes the
// value through; another type logs on the "ICC" channel (level 1) and passes
// the value through.
uint16_t icc_Apply_TRC_AllCurveTypes(uint16_t v, const void *curve, int inverse);

// Either type. -1 for a NULL curve or another type (logged at level 1).
int icc_Get_TRC_AllCurveTypes(const void *curve, uint16_t *out, int n, int inverse);

#endif
