#ifndef ENGINE_CONVERSIONS_GAMUTFIX_H
#define ENGINE_CONVERSIONS_GAMUTFIX_H

// Gamut fixing of CMYK-to-CMYK device links.
//
// A chain from CMYK to a CMYK printer profile built with option 0x4000 or
// 0x200 carries an ICCGamutFix record: the printer's colours at every black
// level (a 16 x 16 x 16 grid of cyan, magenta and yellow per level, with a
// lut16 table and a gamut boundary made from it), the merged boundary of all
// levels, and, with 0x200, a black map that carries the lightness of the
// first profile's black over to the printer's black. The device-link table
// of such a chain is filled by icc_buildGamutFixedLut: each node is checked
// against what the printer reproduces and, with 0x200, re-solved on the
// printer's own tables at a black level chosen to keep black smooth.
//
// Progress goes to the caller's ICCLinkStatus (chain.h) in fixed bands:
// 0..16 while the level grids are sampled, 17..33 while their boundaries
// are made, 34..67 while the boundaries are merged, 67..100 while the table
// is filled. A callback that answers non-zero sets `cancelled` and stops.

#include <stdint.h>

#include "engine/colour/gamutbound.h"
#include "engine/conversions/chain.h"
#include "engine/icc/tagtypes.h"

#define ICC_GAMUTFIX_MAX_LEVELS 256
#define ICC_GAMUTFIX_GRID 16                                       // nodes per axis
#define ICC_GAMUTFIX_GRID_NODES 4096                               // 16 x 16 x 16
#define ICC_GAMUTFIX_GRID_BYTES (ICC_GAMUTFIX_GRID_NODES * 3 * 2) // 24576

// Per-chain gamut-fix record; zero-filled, owned by the chain.
struct ICCGamutFix {
    GamutBoundary *boundaries[ICC_GAMUTFIX_MAX_LEVELS]; // one per black level
    GamutBoundary *merged;                              // union of all levels
    // Lab16 of the printer at each level: node (c, m, y) at (c * 16 + m) * 16 + y,
    // node values i * 4369. Each is the CLUT of the level's table.
    uint16_t *levelGrids[ICC_GAMUTFIX_MAX_LEVELS];
    // lut16, 3 inputs (C, M, Y), 3 outputs (Lab16), 16 grid points, identity
    // input and output tables, the level's grid as CLUT. All lie in one
    // block, owned by the first.
    ICCLut16Type *levelTables[ICC_GAMUTFIX_MAX_LEVELS];
    // Largest black the printer's reverse table produces (16-bit); its high
    // byte is the number of levels (level i is black i * 257).
    uint32_t blackInfo;
    uint16_t blackMap[256];       // input black k * 257 -> output black (16-bit)
    uint16_t blackLightness[256]; // Lab16 L of the printer's black ink k * 257
    uint16_t lightnessStep;       // a tenth of the range of blackLightness
};

// Builds the record for a chain (its first option word decides the black
// map). NULL when the chain is not CMYK to a CMYK printer profile, a table
// is missing, memory runs out, a boundary fails, or the status callback
// asked to stop (cancelled is then 1). status may be NULL; its `levels`
// receives the level count.
ICCGamutFix *icc_createGamutFix(const ICCMultiConversion *chain, ICCLinkStatus *status);

// Frees the boundaries, the level tables, the grid block and the record and
// sets *fix to NULL. 0; -1 when fix is NULL (a NULL *fix is accepted).
int icc_freeGamutFix(ICCGamutFix **fix);

// Fills blackMap, blackLightness and lightnessStep. 0; -1 for a NULL
// argument or when the first profile's forward table or the last profile's
// neutral table is missing.
int icc_buildGamutFixBlackMap(ICCGamutFix *fix, const ICCMultiConversion *chain);

// The largest fourth output over the grid nodes of a PCS-to-device table
// with four outputs (the first of the three tables that is given is used),
// as a 16-bit value; 0 when none is given or it has not four outputs.
uint32_t icc_getLutMaxBlack(const ICCLut8Type *lut8, const ICCLutABType *lutBToA,
                            const ICCLut16Type *lut16);

// Fills the CLUT of a 4-input, 4-output lut16 with gridPoints^4 nodes (four
// values per node, first input slowest) from a chain that carries a
// gamut-fix record. option is the chain's first option word: 0x200 black
// map and re-solving, 0x2000 blending (with 0x200), 0x80 ink purity. The
// stored values are those that the chain's output curves turn into the
// device values. A stop asked through status sets cancelled and leaves the
// rest of the CLUT as it was. 0; -1 for a bad argument or a chain without
// a record.
int icc_buildGamutFixedLut(const ICCMultiConversion *chain, uint16_t *clut, uint32_t option,
                           int gridPoints, ICCLinkStatus *status);

// Ink purity: with one non-zero input channel every other output becomes 0
// (and the channel 65535 when its input was 65535); with two of cyan,
// magenta and yellow the third becomes 0 and two full inputs give a
// normalised pair (icc_normalizeInkPair). Anything else is left alone.
void icc_preserveInkPurity(const uint16_t input[4], uint16_t output[4]);

// Progress callback for gamut_mergeBoundaries; userData is the
// ICCLinkStatus (or NULL). Reports 34 + (hue * count * 100 / levels / 360) / 3
// and answers what the status callback answers (setting cancelled).
int icc_gamutFixMergeProgress(int hue, int count, void *userData);

#endif
