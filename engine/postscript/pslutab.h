#ifndef ENGINE_POSTSCRIPT_PSLUTAB_H
#define ENGINE_POSTSCRIPT_PSLUTAB_H

// PostScript colour-space arrays for 'mAB ' (lutAtoB) tables, and the curve
// sampling that the lutAtoB and lutBtoA writers share.

#include <stdint.h>

#include "engine/brain/outsink.h"
#include "engine/icc/tagtypes.h"

// Samples `count` (at most 16) consecutive curves of an 'mAB ' or 'mBA '
// tag starting at `offset` (from the start of the decoded form) at 256
// points each, forward, into samples[c][0..255]. The next curve of a run
// starts after the current one's stored size rounded up to 4 bytes. 0, or
// -1 for a NULL argument, a zero offset, a count outside 1..16 or a curve
// that is neither 'curv' nor 'para'.
int icc_PSSampleCurveRun(const ICCLutABType *tag, uint32_t offset, int count,
                         uint16_t samples[][256]);

// Writes the colour-space array for an 'mAB ' tag: CIEBasedABC for a tag of
// M curves, matrix and B curves; CIEBasedDEF (3 inputs) or CIEBasedDEFG (4
// inputs) for a tag with A curves, grid and B curves, with or without M
// curves and matrix. pcsIsLab: 1 for a Lab PCS, 0 for XYZ. blackPoint: the
// three values of the BlackPoint entry. 0 when written; -1 for a NULL
// argument, other than 3 or 4 inputs or 3 outputs, or a shape that cannot
// be expressed (nothing is written then); -99 when memory runs out.
int icc_WriteLutAToBColorSpace(const ICCLutABType *tag, OutSink *sink, int pcsIsLab,
                               const float blackPoint[3]);

#endif
