#ifndef ENGINE_POSTSCRIPT_PSCRD_H
#define ENGINE_POSTSCRIPT_PSCRD_H

// PostScript Level 2 colour rendering dictionaries (ColorRenderingType 1)
// for output profiles: the stages that take CIE XYZ relative to D50 to the
// device values of the profile through its PCS-to-device conversion (matrix
// and tone curves, lut8, lut16 or 'mBA ' table).
//
// The dictionary is built in a private memory sink and handed to the
// caller's sink only when it is complete, so a failure leaves the caller's
// sink as it was. Numbers are printed with the "C" numeric conventions.

#include "engine/brain/outsink.h"
#include "engine/icc/icc.h"
#include "engine/icc/tagtypes.h"

// Writes the rendering dictionary of the profile for the rendering intent
// (0 perceptual, 1 relative colorimetric, 2 saturation, 3 absolute
// colorimetric). options goes unchanged to ICC_GetProfileConversion.
// 0 when the dictionary was written; -1 for a NULL sink or profile, a
// PDF-based Lab profile, no PCS-to-device conversion (logged on the "ICC"
// channel), a lut of a shape that cannot be expressed or an 'mBA ' table of
// an unsupported shape; -99 when memory runs out. Nothing is written on
// failure.
int ICC_WriteCRD(ICCProfile *profile, int intent, uint32_t options, OutSink *sink);

// Writes the encoding stages and the render table of an 'mBA ' table (the
// inner part of a rendering dictionary). pcsIsLab: 1 for a Lab PCS, 0 for
// XYZ. mediaWhite is only checked for NULL. 0 when written; -1 for a NULL
// argument, a tag without B curves, other than three PCS inputs, or elements
// that form none of the shapes B; B, matrix, M; B, grid, A; or all five
// (nothing is written then).
int icc_WriteLutBToARendering(const ICCLutABType *tag, int pcsIsLab, const float *mediaWhite,
                              OutSink *sink);

#endif
