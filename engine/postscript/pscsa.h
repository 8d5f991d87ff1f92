#ifndef ENGINE_POSTSCRIPT_PSCSA_H
#define ENGINE_POSTSCRIPT_PSCSA_H

// PostScript Level 2 colour-space arrays for three- and four-channel
// profiles (CIEBasedABC, CIEBasedDEF, CIEBasedDEFG), and the pieces that
// every PostScript writer of the engine shares: the table strings, the
// lookup procedure cores, the Lab-to-XYZ block, the byte form of table
// entries, grid node values, the black point and number formatting.
//
// The writers build their text in a private memory sink and append it to
// the caller's sink only when the whole array was made, so a failing writer
// leaves the caller's sink as it was. Numbers are printed with the "C"
// numeric conventions whatever the process locale is.

#include <stdarg.h>
#include <stdint.h>

#include "engine/brain/outsink.h"
#include "engine/icc/icc.h"

// The four interpolation cores of the lookup procedures. Each starts with
// the ")" that closes the table string.
extern const char icc_PSCore16A[]; // 2-byte entries, high byte first
extern const char icc_PSCore16B[]; // the same, other line breaks
extern const char icc_PSCore8A[];  // 1-byte entries
extern const char icc_PSCore8B[];  // the same, other line breaks

// The fixed end of every array whose table yields Lab: MatrixABC, RangeLMN
// and the opening of DecodeLMN with its three procedures (the caller closes
// DecodeLMN with " ]\n").
extern const char icc_PSLabToXYZBlock[];

// D50, the PCS white.
extern const float icc_PSD50[3];

// Formats with the "C" numeric conventions and writes the text to the
// sink. The text's length, or -1 when it cannot be made or written.
int icc_PSPrintf(OutSink *sink, const char *format, ...) __attribute__((format(printf, 2, 3)));
int icc_PSVPrintf(OutSink *sink, const char *format, va_list args);

// Writes a fixed text as it stands (no formatting).
int icc_PSPuts(OutSink *sink, const char *text);

// Table string bytes of 16-bit values: two bytes each, high byte first
// (Table16) or the high byte alone (Table8), through OutSinkWritePSString
// without parentheses in pieces of at most 256 values. A count of 0 or
// less writes nothing. Always 0.
int icc_PSWriteTable16(OutSink *sink, const uint16_t *values, int count);
int icc_PSWriteTable8(OutSink *sink, const uint16_t *values, int count);

// Raw bytes of a table string (no parentheses).
int icc_PSWriteBytes(OutSink *sink, const uint8_t *bytes, int count);

// The three table bytes of a 16-bit Lab triple: L above 65151 is 255, else
// its high byte; a and b below 32768 get 128 added, then their high byte.
void icc_PSLab16ToTableBytes(const uint16_t lab[3], uint8_t bytes[3]);

// The 16-bit value that node k of a grid of `gridPoints` points stands for:
// truncate(k / (gridPoints - 1) x 65535 + 0.5), gridPoints - 1 as a float.
// 0 for gridPoints below 2.
uint16_t icc_PSNodeValue(int k, int gridPoints);

// The profile's media white ('wtpt' when it decodes as an 'XYZ ' form) into
// white[0..2]. 0 when read; -1 (white set to 0 0 0) otherwise.
int icc_PSGetMediaWhite(ICCProfile *profile, float white[3]);

// A 256-byte table is an identity when entry k is k for every k.
int icc_PSIsIdentity8(const uint8_t *table);

// A new private memory sink for a writer (NULL when memory runs out).
OutSink *icc_PSBeginPrivate(void);

// Ends a writer's private sink: when result is 0 its bytes are appended to
// dest. The private sink is destroyed in every case. Returns result, or
// -99 when the bytes could not be handed on.
int icc_PSEndPrivate(OutSink **privateSink, OutSink *dest, int result);

// The profile's device-to-PCS conversion as a CIEBasedABC (matrix and tone
// curves, or a PDF-based Lab profile) or CIEBasedDEF (lut8, lut16) array;
// an 'mAB ' table goes to icc_WriteLutAToBColorSpace. intent: 0 perceptual,
// 1 relative colorimetric, 2 saturation, 3 absolute colorimetric. 0 when
// written; -1 for a NULL argument, no conversion or an unusable table; an
// 'mAB ' table's writer result otherwise; -99 when memory runs out.
int ICC_WriteCIEBasedABCorCIEBasedDEF(ICCProfile *profile, int intent, OutSink *sink);

// The profile's four-channel device-to-PCS table ('A2B0', 'A2B1', 'A2B2' by
// intent) as a CIEBasedDEFG array. 0 when written; -1 on failure; an
// 'mAB ' table's writer result otherwise; -99 when memory runs out.
int ICC_WriteCIEBasedDEFG(ICCProfile *profile, int intent, OutSink *sink);

#endif
