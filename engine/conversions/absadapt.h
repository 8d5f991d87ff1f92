#ifndef ENGINE_CONVERSIONS_ABSADAPT_H
#define ENGINE_CONVERSIONS_ABSADAPT_H

// Absolute-intent adaptation between the media whites of two profiles, and
// black-point scaling between two profiles.
//
// The adaptation record says how PCS colours are carried from the relative
// (D50 normalised) PCS to the media white of a side that uses the absolute
// colorimetric intent: by a 3x3 matrix, by per-channel scale factors, or by
// both. icc_ApplyPCSAdaptation16 (pcsadapt.h) applies it to 16-bit PCS XYZ.
//
// The black-scale record maps the darkest colour a source reaches onto the
// darkest colour a destination reaches, for the intents other than absolute
// colorimetric. It works on one of three quantities: Y (u1Fixed15, white
// 32768), the appearance-model lightness J or L*, both in the 16-bit Lab
// encoding (white 65280).
//
// The builders report failure by -1 only and log nothing; the output record
// is then left untouched. Nothing here takes a lock.

#include <stdint.h>

#include "engine/colour/huehex.h"
#include "engine/conversions/profconv.h"
#include "engine/icc/icc.h"
#include "engine/icc/tagtypes.h"

// ICCPCSAdaptation::kind is a bit set (bit 0: the source side is carried
// by a matrix, bit 1: the destination side is, bit 2: only the source side
// is absolute, bit 3: only the destination side is). The kinds built:
//   0, 4, 8   scale only; the factors carry 1/32768, so a 16-bit value
//             times its factor is the float XYZ
//   1         the matrix, then the factors as plain ratios
//   2         the factors as plain ratios, then the matrix
//   3, 5, 10  the matrix only

typedef struct ICCPCSAdaptation {
    int valid;                 // 1 when built
    float matrix[9];           // row-major, applied to float XYZ (v / 32768)
    float scale[3];            // per-channel factors X, Y, Z (see kind)
    uint32_t kind;             // what to apply, see above
    float sourceChad[9];       // the source's matrix to its media white
    float destinationChad[9];  // the destination's matrix to its media white
    float sourceWhite[3];      // media white of the source (D50 when not absolute)
    float destinationWhite[3]; // media white of the destination (likewise)
} ICCPCSAdaptation;

// Option bits of icc_GetPCSAdaptation.
#define ICC_PCSADAPT_WHITES_ONLY 0x1u // neither 'chad' tags nor colorant matrices
#define ICC_PCSADAPT_SOURCE_KVTW 0x2u // the source's 'kvtw' overrides its 'wtpt'
#define ICC_PCSADAPT_DEST_KVTW 0x4u   // the destination's 'kvtw' overrides its 'wtpt'

// Builds the adaptation between a source (may be NULL: only the destination
// side is built) and a destination profile for the intents of both sides;
// at least one intent must be 3. 0, or -1 (NULL destination or record, no
// intent 3, a missing or invalid media white, a failing conversion or
// adaptation, a matrix that cannot be inverted).
int icc_GetPCSAdaptation(ICCProfile *source, ICCProfile *destination, ICCPCSAdaptation *record,
                         uint32_t options, int sourceIntent, int destinationIntent);

typedef struct ICCBlackScale {
    int valid;              // 1 when built
    float scale;            // (white - destinationBlack) / (white - sourceBlack)
    float sourceBlack;      // in 16-bit units of the working quantity
    float destinationBlack; // same units
    int useAppearance;      // 1: work on the appearance-model lightness J
    int blendNearBlack;     // 1: cube-root blend and the compensation amount
    int useY;               // 1: work on XYZ with Y as the black measure
    int sourceOnly;         // 1: the destination black was taken as 0
} ICCBlackScale;

// The darkest colour of a device-to-PCS table, as Lab16. The first non-NULL
// of lut8, lut16 and lutAToB is searched: three inputs along the neutral
// ramp, four inputs along C = M = Y with full K (each result moved by the
// hue hexagon when one is given), other input counts over all corners of
// the device cube. pcsIsLab tells the table's PCS. For four inputs *kOnly
// (when given) is set to 1, and to 0 when the darkest colour is not the
// plain K; other input counts leave it untouched. A lut16 with XYZ output is
// read corner by corner in Lab (icc_GetBlackScale reads it as its records
// say). 0, or -1 when all three tables are NULL or lab is NULL.
int icc_FindLutBlack(const ICCLut16Type *lut16, const ICCLut8Type *lut8,
                     const ICCLutABType *lutAToB, const HueHexagon *hexagon, int pcsIsLab,
                     uint16_t lab[3], int *kOnly);

// Builds the black scaling from the source's device-to-PCS conversion to the
// destination's PCS-to-device conversion (the destination's device-to-PCS
// conversion is used for its black search and round trip). useY works on Y,
// force accepts any pair of distinct blacks, sourceOnly takes the
// destination black as 0 (and implies force, without useY). 0, or -1 (NULL
// argument, a device link, intent 3 on either side, equal blacks or a pair
// that the mode refuses).
int icc_GetBlackScale(ICCBlackScale *record, const ICCProfileConversion *sourceForward,
                      const ICCProfileConversion *destinationReverse,
                      const ICCProfileConversion *destinationForward,
                      const HueHexagon *hexagon, int useY, int force, int sourceOnly);

// The logical path of the optional compensation file: one number, the
// amount (0..1) of the black scaling that is applied.
#define ICC_COMPENSATION_FILE "/scsi0/color/compensation"

// Reads the compensation amount from the compensation file through the
// engine data root: the first number, read the same way under every process
// locale, clamped to 0..1. 1.0 when the file is missing, is not a regular
// file (a named pipe or a device there is never opened) or holds no number.
float icc_ReadCompensationAmount(void);

// Applies the record to one Lab16 colour (in and out may be the same
// buffer) with the given compensation amount (clamped to 0..1). 0, or -1
// for a NULL or unfilled record or NULL colours.
int icc_ApplyBlackScale16Amount(const ICCBlackScale *record, float amount, const uint16_t in[3],
                                uint16_t out[3]);

// The same with the amount read from the compensation file on this call.
// Callers that apply one record to many colours read the amount once with
// icc_ReadCompensationAmount and use icc_ApplyBlackScale16Amount.
int icc_ApplyBlackScale16(const ICCBlackScale *record, const uint16_t in[3], uint16_t out[3]);

#endif
