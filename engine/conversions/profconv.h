#ifndef ENGINE_CONVERSIONS_PROFCONV_H
#define ENGINE_CONVERSIONS_PROFCONV_H

// The conversion of one profile in one direction for one rendering intent.
//
// ICC_GetProfileConversion picks what carries colours from the device space
// to the PCS (an AToB table) or back (a BToA table): a lut8, lut16, lutAToB
// or lutBToA tag, or, for RGB profiles without tables, the colorant matrix
// and tone curves, normalised into one 3x3 matrix that already holds the
// adaptation of the profile's white to D50. A missing table of intent 1, 2
// or 3 falls back to table 0 (intents 1 and 3 share table 1). A table whose
// shape does not fit the profile (no inputs or outputs, a grid of fewer
// than 2 points, channel counts other than those of the colour space and
// the PCS; icc_LutFitsProfile) counts as missing, so a profile left without
// a usable table or matrix fails with "Found invalid color space" and a
// device link with such a table fails.
//
// The records borrow the decoded tags of the profile: they stay valid while
// the profile is open and its tags are not replaced. A conversion never
// changes the profile it is given. With option ICC_CONV_EXTRAPOLATE a
// PCS-to-device lut8 or lut16 is rewritten so that colours the table clips
// can be extrapolated; the rewritten table is a private copy kept by the
// engine for the rest of the process (one copy per distinct table), never
// stored in the profile, so a later save writes what the caller had.
//
// Only zeros (and with ICC_CONV_EXTRAPOLATE_WHITE full values) of tables of
// profiles made by this engine (header creator 'KVT '), at nodes whose colour
// the device cannot print, count as clipped: a node counts as printable when
// the profile's own device-to-PCS table of the same intent prints the node's
// device values within ICC_CLIP_JUDGE_DE (dE76) of the node's colour. Where
// that cannot be judged nothing counts as clipped (profconv.cpp says why).
//
// Messages go to the "ICC" log channel. No lock is taken on the profile.

#include <stdint.h>

#include "engine/icc/icc.h"
#include "engine/icc/tagtypes.h"

// Option bits read here; the rest of the option word is only stored.
#define ICC_CONV_EXTRAPOLATE 0x08u    // rewrite clipped PCS-to-device grid nodes
#define ICC_CONV_EXTRAPOLATE_WHITE 0x40u // with 0x08: nodes at 65535 are clipped too

// Distance (dE76) between a PCS-to-device node's colour and the colour its
// device values print beyond which the node's 0 and 65535 values are clips.
#define ICC_CLIP_JUDGE_DE 2.0

typedef struct ICCProfileConversion {
    int valid;        // 1 once filled, 0 in a zeroed record
    int toPCS;        // 1: device to PCS (AToB); 0: PCS to device (BToA)
    int pcsIsLab;     // header PCS is 'Lab ' (a device link: its output space)
    int isDeviceLink; // device class 'link'
    uint32_t version; // header version word (0x04000000 and above: version 4)
    int channels;     // channels of the colour space (3 for PDF-based Lab)
    int intent;       // intent actually used (0 after a fall-back to table 0)
    const ICCLut8Type *lut8;     // 'mft1' chosen, or NULL
    const ICCLut16Type *lut16;   // 'mft2' chosen, or NULL
    const ICCLutABType *lutAToB; // 'mAB ' chosen, or NULL
    const ICCLutABType *lutBToA; // 'mBA ' chosen, or NULL
    const void *grayTRC;         // 'kTRC' ('curv' or 'para') of a GRAY profile
    int isMatrixTRC;             // 1 for a matrix/TRC conversion
    float matrix[9];             // row-major matrix of a matrix/TRC conversion
    const void *trc[3];          // red, green, blue curves ('curv' or 'para')
    uint32_t options;            // the option word the record was filled with
    int xyzReading;              // how a lut16 with XYZ output is read (lut.h's
                                 // ICC_LUT16_XYZ_*): icc_GetLut16XYZReading
} ICCProfileConversion;

// The conversion description of one profile: what it contributes to a chain.
// Allocated zero-filled by the chain builder and released with one free().
typedef struct ICCColorConversion {
    uint32_t deviceClass;  // header device class (none for PDF-based Lab)
    uint32_t colourSpace;  // header colour space ('Lab ' for PDF-based Lab)
    uint32_t pcs;          // header PCS ('Lab ' for PDF-based Lab)
    uint32_t headerIntent; // header rendering intent
    ICCProfileConversion forward; // device to PCS, forward intent
    ICCProfileConversion reverse; // PCS to device, reverse intent
    ICCProfileConversion neutral; // device to PCS with the reverse intent
    int grayMapValid;             // 1 when grayMap holds values
    uint16_t grayMap[256];        // L* (Lab16) of black alone or of the gray ramp
    int labOnly;                  // 1: stands for a PDF-based Lab profile
    ICCPdfLab labForm;            // copy of the PDF-based Lab block (32 bytes)
} ICCColorConversion;

// Picks the conversion of a profile. intent is in/out (0 perceptual, 1
// relative colorimetric, 2 saturation, 3 absolute colorimetric); toPCS is
// non-zero for device to PCS. Every output pointer but intent and
// isMatrixTRC may be NULL. Once the arguments are checked, isMatrixTRC,
// pcsIsLab and the four table outputs are cleared. 0 on success, -1 on
// failure (a matrix/TRC profile whose matrix cannot be inverted for PCS to
// device gives -1 with the outputs filled).
int ICC_GetProfileConversion(ICCProfile *profile, int *intent, int toPCS, uint32_t options,
                             int *isMatrixTRC, float matrix[9], const void *trc[3],
                             int *pcsIsLab, const ICCLut8Type **lut8,
                             const ICCLut16Type **lut16, const ICCLutABType **lutAToB,
                             const ICCLutABType **lutBToA);

// Fills a record through ICC_GetProfileConversion; a GRAY profile with a
// 'kTRC' curve is filled with that curve when the call fails. 0 or -1.
int icc_fillProfileConversion(ICCProfile *profile, int *intent, int toPCS, uint32_t options,
                              ICCProfileConversion *record);

// How the device-to-PCS lut16 tables with XYZ output of a profile are read
// (lut.h): a profile made by this engine (header creator 'KVT ') is read
// corner by corner in Lab, ICC_LUT16_XYZ_LAB_CORNERS, which its profile
// builder fits the tables to and its stored profiles and links rely on; a
// profile of any other maker is interpolated in its tables' own XYZ
// encoding, ICC_LUT16_XYZ_GRID, as its maker filled them. A NULL profile or
// one without a header (PDF-based Lab) gives ICC_LUT16_XYZ_LAB_CORNERS.
int icc_GetLut16XYZReading(const ICCProfile *profile);

// Converts a lut8 into a new lut16 (freed by the caller) in mode 0, 1 or 2:
//   0  input tables, grid and output tables as byte * 257
//   1  as 0, but output tables as byte * 256 (255 -> 65280, the Lab16 L*)
//   2  as 0, but 258-entry input tables resampled from the 8-bit tables;
//      abScale 1 resamples the second and further tables on the 8-bit
//      a*/b* scale (divided by 257 rather than 256)
// *lut16Out must be NULL on entry; *sizeOut receives the new table's size.
// 0, -1 for a bad argument, -5 when memory runs out.
int icc_ConvertLut8ToLut16(int mode, const ICCLut8Type *lut8, int abScale,
                           ICCLut16Type **lut16Out, uint32_t *sizeOut);

// Rewrites a PCS-to-device lut16 (0 to 4 inputs) whose grid holds 0 or
// 65535: real grid values are compressed into 13107..52428, clipped nodes
// are extrapolated from their neighbours and the output tables are
// stretched to undo the compression. *out receives a new table (freed by the
// caller) or stays untouched when no grid value is 0 or 65535; *sizeOut
// receives the byte size of the result. compressWhite 0 treats 65535 as
// clipped too. 0, -1 for a bad argument, -5 when memory runs out.
int icc_ExtrapolateClippedLut16(const ICCLut16Type *lut16, ICCLut16Type **out,
                                uint32_t *sizeOut, int compressWhite);

// The same, where only the grid nodes marked in `clippedNodes` (one byte per
// grid node in grid order, non-zero for a node whose colour the device
// cannot print) can hold clipped values: a 0 or 65535 of any other node is a
// genuine value and is kept like every other real value. A NULL mask marks
// every node (icc_ExtrapolateClippedLut16).
int icc_ExtrapolateClippedNodes(const ICCLut16Type *lut16, const uint8_t *clippedNodes,
                                ICCLut16Type **out, uint32_t *sizeOut, int compressWhite);

// n device values (16-bit) through the table of a device-to-PCS record, to
// Lab16, a lut16 with XYZ output read as the record says (xyzReading).
// useInputTables 0 leaves the table's input tables out. false when
// the record holds no lut8, lut16 or 'mAB ' table (the evaluators' own
// refusals leave `out` as it is).
bool icc_evalDeviceToLab16(const ICCProfileConversion *conv, uint32_t space, int n,
                           const uint16_t *in, uint16_t out[3], int useInputTables);

#endif
