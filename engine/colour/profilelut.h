#ifndef ENGINE_COLOUR_PROFILELUT_H
#define ENGINE_COLOUR_PROFILELUT_H

// A profile's AToB and BToA tables evaluated on one colour in the forms the
// engine works with: lut16 tags from any device space to Lab16, 'mAB ' tags
// to Lab16, 'mBA ' tags from Lab16, the lutAtoB / lutBtoA element chains
// with control over their outer curve sets, and the maximum total ink of a
// CMYK printer profile's BToA table.
//
// Tables are the decoded forms of engine/icc/tagtypes.h. Nothing allocates
// or logs; the chain evaluators do nothing when their checks fail.

#include <stdint.h>

#include "engine/icc/icc.h"
#include "engine/icc/tagtypes.h"

// lut16 from a device space (signature; its channel count must equal the
// table's inputs) to Lab16. For the 'XYZ ' space the table's matrix is
// applied first and its result replaces `in`. A table with XYZ output is
// read corner by corner in Lab (ICC_LUT16_XYZ_LAB_CORNERS of lut.h), on the
// 'XYZ ' space with its XYZ corners blended (ICC_LUT16_XYZ_CORNERS). 0, or -1.
int icc_EvalLut16DeviceToPCS(const ICCLut16Type *lut, uint16_t *in, uint16_t *out,
                             uint32_t colorSpace, int outputIsLab, int useInputTables);

// The same with a channel count 1..16 ('1CLR' .. 'GCLR'); any other count
// gives -1.
int icc_EvalLut16DeviceToPCSByCount(const ICCLut16Type *lut, uint16_t *in, uint16_t *out,
                                    int count, int outputIsLab, int useInputTables);

// The two above with the reading of a table with XYZ output given:
// ICC_LUT16_XYZ_GRID interpolates it in its own XYZ encoding (on any device
// space); any other value reads it as the two above do.
int icc_EvalLut16DeviceToPCSReading(const ICCLut16Type *lut, uint16_t *in, uint16_t *out,
                                    uint32_t colorSpace, int outputIsLab, int useInputTables,
                                    int xyzReading);
int icc_EvalLut16DeviceToPCSByCountReading(const ICCLut16Type *lut, uint16_t *in,
                                           uint16_t *out, int count, int outputIsLab,
                                           int useInputTables, int xyzReading);

// The lutAtoB chain of an 'mAB ' tag: A curves (when applyFirstCurves),
// CLUT, M curves, matrix, B curves. Nothing happens unless the counts equal
// the tag's.
void icc_EvalLutAB(const ICCLutABType *tag, const uint16_t *in, uint16_t *out, int inCount,
                   int outCount, int applyFirstCurves, int applyBCurves);

// 'mAB ' to Lab16: the chain with the B curves applied, then version 4 Lab
// to version 2 (pcsIsLab) or XYZ16 to Lab16 against D50. 0, or -1.
int icc_EvalLutABToLab16(const ICCLutABType *tag, const uint16_t *in, uint16_t *out,
                         int inCount, int pcsIsLab, int applyFirstCurves);

// The lutBtoA chain of an 'mBA ' tag: B curves (when applyBCurves), matrix,
// M curves, CLUT, A curves (when applyLastCurves). Nothing happens unless
// the counts equal the tag's and the tag has B curves.
void icc_EvalLutBA(const ICCLutABType *tag, const uint16_t *in, uint16_t *out, int inCount,
                   int outCount, int applyBCurves, int applyLastCurves);

// Lab16 (pcsIsLab, converted to version 4) or XYZ16 to device values through
// an 'mBA ' tag with its B curves. 0, or -1.
int icc_EvalLutBAFromLab16(const ICCLutABType *tag, const uint16_t *in, uint16_t *out,
                           int outCount, int pcsIsLab, int applyLastCurves);

// 1 when a decoded lut8, lut16, 'mAB ' or 'mBA ' table carries exactly
// `inputs` channels to `outputs` channels (both at least 1) and can be
// evaluated: a lut8 or lut16 grid of at least 2 points; an 'mAB ' or 'mBA '
// grid of at least 2 points along every input, or, without a grid, as many
// inputs as outputs; an 'mBA ' with its B curves. 0 for anything else.
int icc_LutHasShape(const void *form, int inputs, int outputs);

// 1 when the decoded table `form` of the tag `tagSig` fits the profile whose
// header is given: 'A2B0'..'A2B2' carry the colour space's channels to the
// 3 PCS channels (a device link's 'A2B0' to the channels of its output
// space, the header's PCS field), 'B2A0'..'B2A2' the 3 PCS channels to the
// colour space's channels, 'gamt' 3 channels to 1. 0 for a table that does
// not fit (see icc_LutHasShape), an unknown colour space or another tag.
int icc_LutFitsProfile(const void *form, const ICCHeader *header, uint32_t tagSig);

// The largest sum of the four inks over the CLUT nodes of a CMYK printer
// profile's BToA table for the intent (0..3), in 8-bit units (400 % is
// 1020). -1 for a NULL profile, another class or colour space, another
// intent, a missing or unusable table.
int icc_GetMaxTotalInk(ICCProfile *profile, int intent);

#endif
