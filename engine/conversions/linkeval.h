#ifndef ENGINE_CONVERSIONS_LINKEVAL_H
#define ENGINE_CONVERSIONS_LINKEVAL_H

// Evaluators of device-link tables: one colour through the lut8 ('mft1') or
// lut16 ('mft2') table of a device link, device values in and device values
// out (16 bits per channel), with the table's input and output tables
// applied or skipped as the caller asks.
//
// Every member takes (table, input colour, output colour, output channel
// count, apply input tables, apply output tables); the N-input members take
// the input channel count last. Each returns 0, or -1 when an argument is
// NULL, the table is not of the member's type, its input channel count is
// not the member's, its output channel count is not the one asked for, or
// its grid has no points; the output colour is then untouched.
//
// Interpolation is simplex over the grid cell (linear for one input,
// tetrahedral for three), fixed point throughout. Nothing allocates or logs;
// reads stay inside the table sizes that the tag loaders checked.

#include <stdint.h>

#include "engine/icc/tagtypes.h"

int icc_EvalLinkLut8_1in(const ICCLut8Type *lut, const uint16_t *in, uint16_t *out,
                         int outputCount, int useInputTables, int useOutputTables);
int icc_EvalLinkLut16_1in(const ICCLut16Type *lut, const uint16_t *in, uint16_t *out,
                          int outputCount, int useInputTables, int useOutputTables);

int icc_EvalLinkLut8_3in(const ICCLut8Type *lut, const uint16_t *in, uint16_t *out,
                         int outputCount, int useInputTables, int useOutputTables);
int icc_EvalLinkLut16_3in(const ICCLut16Type *lut, const uint16_t *in, uint16_t *out,
                          int outputCount, int useInputTables, int useOutputTables);

int icc_EvalLinkLut8_4in(const ICCLut8Type *lut, const uint16_t *in, uint16_t *out,
                         int outputCount, int useInputTables, int useOutputTables);
int icc_EvalLinkLut16_4in(const ICCLut16Type *lut, const uint16_t *in, uint16_t *out,
                          int outputCount, int useInputTables, int useOutputTables);

int icc_EvalLinkLut8_Nin(const ICCLut8Type *lut, const uint16_t *in, uint16_t *out,
                         int outputCount, int useInputTables, int useOutputTables,
                         int inputCount);
int icc_EvalLinkLut16_Nin(const ICCLut16Type *lut, const uint16_t *in, uint16_t *out,
                          int outputCount, int useInputTables, int useOutputTables,
                          int inputCount);

#endif
