#ifndef ENGINE_CONVERSIONS_ABSADAPT_H
#define ENGINE_CONVERSIONS_ABSADAPT_H

// Absolute-intent adaptation between the media whites of two profiles.
// The adaptation record says how PCS colours are carried from the relative
// (D50 normalised) PCS to the media white of a side that uses the absolute
// colorimetric intent. icc_ApplyPCSAdaptation16 (pcsadapt.h) applies it to
// 16-bit PCS XYZ.

#include <stdint.h>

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

#endif
