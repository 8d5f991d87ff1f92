#ifndef ENGINE_TRANSFORM_PROOFING_H
#define ENGINE_TRANSFORM_PROOFING_H

// Proofing tables: table blocks of 8-bit transforms filled directly from a
// pair of profiles.
//
// - icc_BuildFullSimulationTable: the full simulation table of a proofing
//   transform, which makes a CMYK proofer print like a simulated CMYK press:
//   for every node of a 16x16x16 grid of simulated C, M, Y (K = 0) the
//   proofer C, M, Y of the same colour, and a 256-step map from simulated K
//   to proofer K (CMMProofBlock).
// - ICC_GetRGBProofer / icc_FillRGBGrid3Block: an RGB source to any
//   destination through a 16x16x16 grid (CMMGrid3Block).
// - icc_GetCMYKProofer / icc_FillCMYKGrid4Block: a CMYK output profile to
//   any destination through an 11x11x11x11 grid (CMMGrid4Block).
//
// The grids hold destination device values before the destination table's
// output curves, which become the block's output tables. None of these
// builds the block's index tables (cmm_buildGrid3Index and its siblings).
// Messages go to the "ICC" channel.

#include <stdint.h>

#include "engine/icc/icc.h"
#include "engine/transform/transform.h"

// Option bits read by the proofer builders (besides those passed on to the
// profile conversions).
#define ICC_PROOF_BLACK_SCALE 0x01      // CMYK: black-point scaling
#define ICC_PROOF_PURE_K 0x02           // neutrals as pure K of matching L*
#define ICC_PROOF_CLEAN_BLACK 0x04      // RGB: near-black clean-up of neutrals
#define ICC_PROOF_ABSOLUTE 0x10         // RGB: absolute adaptation for intent 3
#define ICC_PROOF_ADAPT_CHAD 0x20       // RGB: adaptation with 'chad' and colorants
#define ICC_PROOF_HUE_HEXAGON 0x80      // CMYK: hue-hexagon mapping
#define ICC_PROOF_BLACK_SCALE_Y 0x100   // CMYK: black-point scaling on Y
#define ICC_PROOF_BLACK_SCALE_FORCE 0x200 // CMYK: forced black-point scaling

// Result bits of ICC_GetRGBProofer.
#define ICC_PROOF_DEFAULT_SOURCE 1      // the source was replaced by the default RGB
#define ICC_PROOF_DEFAULT_DEST 2        // the destination was

// Builds the full simulation table of `simulated` printed on `proofer`
// (both four-channel output profiles) for the intent into the block's grid,
// K map, input curves, output tables, gamut-mapping number and flags (bit
// 0: smoothed). gamutMethod is the gamut_mapColor method used against the
// proofer's gamut boundary; smooth applies a median filter to the grid;
// cleanEdges keeps the other channels from falling along the three primary
// ramps. 0; -1 for a NULL argument, an unsupported table type or no memory;
// the tag lookup's negative result when a device-to-PCS table is missing.
// The block is written only on success.
int icc_BuildFullSimulationTable(ICCProfile *simulated, ICCProfile *proofer, int intent,
                                 int gamutMethod, int smooth, int cleanEdges,
                                 CMMProofBlock *block);

// RGB source to destination. The grid has gridPoints^3 nodes of 4 bytes
// (R fastest) and is followed by input curves (3 x 256) and output tables
// (4 x 256). A NULL or unusable source or destination is replaced by the
// default RGB. Returns the ICC_PROOF_DEFAULT_* bits; 0 without building for
// NULL buffers or fewer than 2 grid points.
int ICC_GetRGBProofer(ICCProfile *source, ICCProfile *dest, int intent, uint32_t options,
                      int gridPoints, uint8_t *grid, uint16_t *inputCurves,
                      uint8_t *outputTables);

// ICC_GetRGBProofer with 16 grid points into a 3-D grid block; -1 for a
// NULL block.
int icc_FillRGBGrid3Block(ICCProfile *source, ICCProfile *dest, int intent, uint32_t options,
                          CMMGrid3Block *block);

// CMYK output profile to destination. The grid has gridPoints^4 nodes of 4
// bytes (C fastest), the input curves are the source table's input tables
// (4 x 256), the output tables the destination table's output curves (4 x
// 256). 0; -1 for NULL buffers, fewer than 2 grid points, a source that is
// not a CMYK output profile or a conversion that cannot be had (nothing is
// written then).
int icc_GetCMYKProofer(ICCProfile *source, ICCProfile *dest, int intent, uint32_t options,
                       int gridPoints, uint8_t *grid, uint16_t *inputCurves,
                       uint8_t *outputTables);

// icc_GetCMYKProofer with 11 grid points into a 4-D grid block; -1 for a
// NULL block.
int icc_FillCMYKGrid4Block(ICCProfile *source, ICCProfile *dest, int intent, uint32_t options,
                           CMMGrid4Block *block);

#endif
