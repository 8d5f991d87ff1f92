#ifndef ENGINE_COLOUR_LUTEDIT_H
#define ENGINE_COLOUR_LUTEDIT_H

// Lookup-table editing for the profile builder: a copy of a profile's lut
// with the chroma of every CLUT node scaled, and the clipping of Lab values
// into the 8-bit and 16-bit lut encodings.
//
// Messages go to the "ICCHELPERAPI" channel (iccnumbers.h), like the rest of
// the builder helpers (iccbuild.h).

#include <stdint.h>

#include "engine/icc/icc.h"

// Copies the source's lut at entry `index` (three outputs) into the
// destination's slot of the same index with every CLUT node's a* and b*
// scaled by chromaFactor and clipped into the encoding, hue kept; the
// counts, matrix, input and output tables are copied unchanged, and data
// already in that slot is replaced. The destination's entry size is left as
// it is, so it must already hold an entry of the same lut size.
// The lut8 form needs a source with a Lab PCS. A lut16 of a source with an
// XYZ PCS is edited in Lab: each node goes from XYZ16 to Lab16 with the
// source header's illuminant as white, is edited, and goes back (the
// encodings of colourenc.h). 0; -99 on failure (no lut of that type at the
// index, not three outputs, an index outside either directory, no memory).
int ICC_ModifyLut8Type(ICCProfile *source, uint32_t index, double chromaFactor,
                       ICCProfile *destination);
int ICC_ModifyLut16Type(ICCProfile *source, uint32_t index, double chromaFactor,
                        ICCProfile *destination);
// ICC_ModifyLut8Type for an 'mft1' source lut, else ICC_ModifyLut16Type; their
// result.
int ICC_ModifyLut(ICCProfile *source, uint32_t index, double chromaFactor,
                  ICCProfile *destination);

// Clips a Lab triple into the 8-bit (16-bit) encoding: L clamped to 0..100
// and scaled by 255 / 100 (65280 / 100); a and b (times 256 for 16 bits)
// kept when both fit -128..127 (-32768..32767), else both scaled by the one
// factor that puts the component lying farthest outside onto its bound;
// then 128 (32768) is added. The results are truncated.
void icc_ClipLab8(double L, double a, double b, uint8_t out[3]);
void icc_ClipLab16(double L, double a, double b, uint16_t out[3]);

#endif
