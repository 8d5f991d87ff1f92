#ifndef ENGINE_TRANSFORM_TRANSFORM_H
#define ENGINE_TRANSFORM_TRANSFORM_H

// Colour transform objects and their table blocks.
//
// A transform converts pixel buffers from the device space of a first
// profile to the device space of a last one by interpolating in one table
// block that transform creation has sampled from the conversion chain.
// CMMTransform serves 8-bit pixels, CMMTransform16 16-bit pixels. Creation
// sets the block of the chain's kind and leaves the other pointers NULL.
//
// Grid conventions shared by every block:
// - one node per combination of node numbers along the input axes, input
//   channel 0 varying fastest; a node holds its output values one after
//   another; node (j0, j1, ...) sits at j0*stride0 + j1*stride1 + ...
//   (counted in grid entries);
// - every grid is followed by a tail of zero entries as long as the sum of
//   its axis strides, so the neighbour read at the last node of an axis
//   (always with weight zero) stays inside the grid;
// - indexTables[c][x] is channel c's part of the node offset (node number x
//   stride) and fractionTables[c][x] the position between two nodes in
//   1/65535 of a node step (0..65535), for every input value x.
//
// Blocks are read-only once built, so any number of threads may read them
// at once; the 8-bit transform's colour cache is the only mutable state and
// is guarded by the transform's lock.

#include <stdint.h>

#include "engine/brain/brain.h"
#include "engine/transform/colourcache.h"

// Sizes of the fixed grids (entries, tail included).
#define CMM_GRID3_NODES 16                    // nodes per axis of a 3-D grid
#define CMM_GRID4_NODES 11                    // nodes per axis of a 4-D grid
#define CMM_GRID3_SIZE 17476                  // 16^3 * 4 + (4 + 64 + 1024)
#define CMM_GRID4_SIZE 64420                  // 11^4 * 4 + (4 + 44 + 484 + 5324)
#define CMM_PROOF_GRID_SIZE 13107             // 16^3 * 3 + (3 + 48 + 768)
#define CMM_GRID3_STEP 4369                   // 65535 / 15
#define CMM_CURVE16_SIZE 4096                 // entries of a 16-bit block's curve
#define CMM_FINE_TABLE_SIZE 16385             // entries of a fine output table
#define CMM_MAX_CHANNELS 8                    // channels of the generic blocks

// Axis strides of the fixed grids.
#define CMM_GRID3_STRIDE0 4
#define CMM_GRID3_STRIDE1 64
#define CMM_GRID3_STRIDE2 1024
#define CMM_GRID4_STRIDE0 4
#define CMM_GRID4_STRIDE1 44
#define CMM_GRID4_STRIDE2 484
#define CMM_GRID4_STRIDE3 5324
#define CMM_PROOF_STRIDE0 3
#define CMM_PROOF_STRIDE1 48
#define CMM_PROOF_STRIDE2 768

// Matrix/TRC block (kind 1; three inputs, three outputs).
typedef struct CMMMatrixShaperBlock {
    uint16_t inputCurves[3][256];  // linear value of each input byte
    uint8_t outputTables[3][4096]; // output byte of each 12-bit linear value
    int32_t matrix[3][3];          // row-major, coefficient * 256 truncated
} CMMMatrixShaperBlock;

// Gray table block (kind 2; one input, one to four outputs).
typedef struct CMMGrayTableBlock {
    uint8_t colours[256][4];       // output colour of each input byte, unused channels 0
    uint16_t inputCurves[256];
    uint8_t outputTables[4][256];
} CMMGrayTableBlock;

// Gray map block (gray-to-gray transforms from a pair of gray profiles).
typedef struct CMMGrayMapBlock {
    uint8_t grayMap[256];          // output byte of each input byte
    uint16_t inputCurves[256];
    uint8_t outputTables[256];
} CMMGrayMapBlock;

// 8-bit 3-D grid block (kinds 3 and 5): 16x16x16 nodes of four values.
typedef struct CMMGrid3Block {
    uint8_t grid[CMM_GRID3_SIZE];
    uint16_t inputCurves[3][256];
    uint8_t outputTables[4][256];
    int32_t fractionTables[3][256];
    int32_t indexTables[3][256];
} CMMGrid3Block;

// 8-bit 4-D grid block (kind 4): 11x11x11x11 nodes of four values.
typedef struct CMMGrid4Block {
    uint8_t grid[CMM_GRID4_SIZE];
    uint16_t inputCurves[4][256];
    uint8_t outputTables[4][256];
    int32_t fractionTables[4][256];
    int32_t indexTables[4][256];
} CMMGrid4Block;

// Proofing block: 16x16x16 nodes of three values, plus a K map.
typedef struct CMMProofBlock {
    uint8_t grid[CMM_PROOF_GRID_SIZE];
    uint8_t kMap[256];
    uint16_t inputCurves[3][256];
    uint8_t outputTables[3][256];
    int32_t gamutMapping;
    int32_t flags;
    int32_t fractionTables[3][256];
    int32_t indexTables[3][256];
} CMMProofBlock;

// 8-bit generic block (kind 6): a descriptor whose arrays it owns.
typedef struct CMMChannelBlock {
    uint8_t inputChannels;         // n, 1..8
    uint8_t outputChannels;        // m, 1..8
    uint16_t gridPoints;           // g, nodes per axis, at least 2
    uint16_t *inputCurves;         // n x 256
    int32_t inputCurvesCount;
    uint8_t *grid;                 // g^n nodes of m values, then the tail
    int32_t gridCount;
    uint8_t *outputTables;         // m x 256
    int32_t outputTablesCount;
    int32_t strides[CMM_MAX_CHANNELS]; // stride0 = m, stride(c+1) = stride(c) * g
    int32_t *fractionTables;       // n x 256
    int32_t *indexTables;          // n x 256
} CMMChannelBlock;

// 16-bit 3-D grid block (kinds 3 and 5).
typedef struct CMMGrid3Block16 {
    uint16_t grid[CMM_GRID3_SIZE];
    uint16_t inputCurves[3][CMM_CURVE16_SIZE];
    uint16_t outputCurves[4][CMM_CURVE16_SIZE];
    uint16_t halvedGrid[CMM_GRID3_SIZE];              // (v + 1) >> 1
    uint8_t fineOutputTables8[4][CMM_FINE_TABLE_SIZE];
    uint16_t fineOutputTables16[4][CMM_FINE_TABLE_SIZE];
    int32_t fractionTables[3][65536];
    int32_t indexTables[3][65536];
    uint32_t packedTables[3][CMM_CURVE16_SIZE];      // fraction/32768 << 16 | offset
} CMMGrid3Block16;

// 16-bit 4-D grid block (kind 4).
typedef struct CMMGrid4Block16 {
    uint16_t grid[CMM_GRID4_SIZE];
    uint16_t inputCurves[4][CMM_CURVE16_SIZE];
    uint16_t outputCurves[4][CMM_CURVE16_SIZE];
    uint16_t halvedGrid[CMM_GRID4_SIZE];
    uint8_t fineOutputTables8[4][CMM_FINE_TABLE_SIZE];
    uint16_t fineOutputTables16[4][CMM_FINE_TABLE_SIZE];
    int32_t fractionTables[4][65536];
    int32_t indexTables[4][65536];
    uint32_t packedTables[4][CMM_CURVE16_SIZE];
} CMMGrid4Block16;

// 16-bit generic block (every kind without a 3-D or 4-D block).
typedef struct CMMChannelBlock16 {
    uint8_t inputChannels;         // n, 1..8
    uint8_t outputChannels;        // m, 1..8
    uint16_t gridPoints;           // g, at least 2
    uint16_t *inputCurves;         // n x 4096
    int32_t inputCurvesCount;
    uint16_t *grid;                // g^n nodes of m values, then the tail
    int32_t gridCount;
    uint16_t *outputCurves;        // m x 4096
    int32_t outputCurvesCount;
    uint16_t *halvedGrid;          // grid halved as (v + 1) >> 1
    int32_t halvedGridCount;
    uint8_t *fineOutputTables8;    // m x 16385
    int32_t fineOutputTables8Count;
    uint16_t *fineOutputTables16;  // m x 16385
    int32_t fineOutputTables16Count;
    int32_t strides[CMM_MAX_CHANNELS];
    int32_t *fractionTables;       // n x 65536
    int32_t *indexTables;          // n x 65536
} CMMChannelBlock16;

// 8-bit transform.
typedef struct CMMTransform {
    int32_t inputChannels;
    int32_t outputChannels;
    CMMMatrixShaperBlock *matrixBlock;  // kind 1
    CMMGrid3Block *grid3Block;          // kinds 3 and 5
    CMMGrid4Block *grid4Block;          // kind 4
    CMMProofBlock *proofBlock;          // proofing transforms
    CMMGrayMapBlock *grayMapBlock;      // gray-to-gray from two gray profiles
    CMMGrayTableBlock *grayTableBlock;  // kind 2
    CMMChannelBlock *channelBlock;      // kind 6
    CMMColorCache colorCache;
    uint8_t *legacyTables[6];           // byte tables of cmm_initTransformByteTables, else NULL
    int32_t builtInKind;                // 0; 1 (4 in, 3 out) or 2 (3 in, 3 out) without a block
    int32_t blacksKnown;                // non-zero: the blacks below are valid (black shortcut on)
    LockObject *lock;                   // guards the colour cache
    uint8_t sourceBlack[4];             // high byte of each channel, unused channels 0
    uint8_t destBlack[4];
} CMMTransform;

// 16-bit transform.
typedef struct CMMTransform16 {
    int32_t inputChannels;
    int32_t outputChannels;
    CMMGrid3Block16 *grid3Block;        // kinds 3 and 5
    CMMGrid4Block16 *grid4Block;        // kind 4
    CMMChannelBlock16 *channelBlock;    // every other kind
    int32_t blacksKnown;
    uint16_t sourceBlack[4];            // unused channels 0
    uint16_t destBlack[4];
} CMMTransform16;

// ---------------------------------------------------------------------------
// Curve lookup of a 16-bit value x in a 4096-entry curve: x sits at about
// x * 4095 / 65535 in the curve, interpolated between two entries and shifted
// right by `shift` (4 normally; 3 keeps one more bit). At sixteen values of x
// the position extrapolates a sixteenth of a step below an entry; the result
// is confined to 0 .. (65535 << 4) >> shift, so it never becomes a negative
// node, fraction or curve index. With the identity curve
// (entry i = (i << 4) | (i >> 8)) and shift 4 it returns x itself.
static inline int32_t cmm_curveLookup16(const uint16_t *curve, uint32_t x, int shift) {
    int32_t xi = (int32_t)(x & 0xFFFFu);
    int32_t idx = (xi - ((xi - 16) >> 12)) >> 4;
    int32_t frac = xi - 16 * idx - (idx >> 8);
    int32_t r = ((int32_t)curve[idx] * (16 - frac) + (int32_t)curve[(idx + 1) & 4095] * frac) >> shift;
    int32_t hi = (65535 * 16) >> shift;
    return r < 0 ? 0 : (r > hi ? hi : r);
}

// ---------------------------------------------------------------------------
// Creation. Blocks come zeroed (grid tails included); the caller fills grid
// and curves, then calls the matching index builder.

// A new 8-bit transform: no blocks, an absent colour cache, builtInKind 0,
// blacksKnown 0 and a fresh lock. NULL when memory or the lock cannot be had.
CMMTransform *cmm_newTransform(void);
// A new 16-bit transform with no blocks. NULL when memory runs out.
CMMTransform16 *cmm_newTransform16(void);

CMMMatrixShaperBlock *cmm_newMatrixShaperBlock(void);
CMMGrayTableBlock *cmm_newGrayTableBlock(void);
CMMGrayMapBlock *cmm_newGrayMapBlock(void);
CMMGrid3Block *cmm_newGrid3Block(void);
CMMGrid4Block *cmm_newGrid4Block(void);
CMMProofBlock *cmm_newProofBlock(void);
CMMGrid3Block16 *cmm_newGrid3Block16(void);
CMMGrid4Block16 *cmm_newGrid4Block16(void);

// Generic blocks with n inputs (1..8), m outputs (1..8) and g nodes per axis
// (at least 2): every array allocated and zeroed, counts and strides set.
// NULL for arguments out of range, a grid too large for 32-bit counts, or
// when memory runs out (nothing is left allocated).
CMMChannelBlock *cmm_newChannelBlock(int n, int m, int g);
CMMChannelBlock16 *cmm_newChannelBlock16(int n, int m, int g);

// ---------------------------------------------------------------------------
// Index builders: fill the block's index and fraction tables (and the packed
// tables of the 16-bit grids, the strides of the generic blocks) from its
// input curves. A NULL block does nothing.

void cmm_buildGrid3Index(CMMGrid3Block *block);
void cmm_buildGrid4Index(CMMGrid4Block *block);
void cmm_buildProofIndex(CMMProofBlock *block);
void cmm_buildChannelIndex(CMMChannelBlock *block);
void cmm_buildGrid3Index16(CMMGrid3Block16 *block);
void cmm_buildGrid4Index16(CMMGrid4Block16 *block);
void cmm_buildChannelIndex16(CMMChannelBlock16 *block);

// ---------------------------------------------------------------------------
// Freeing. Each takes the address of the caller's pointer, frees and clears
// it; a NULL address or a NULL pointer does nothing (the transform frees
// return 0 in every case).

int cmm_freeTransform(CMMTransform **transform);
int cmm_freeTransform16(CMMTransform16 **transform);
void cmm_freeChannelTables(CMMChannelBlock **block);
void cmm_freeChannelTables16(CMMChannelBlock16 **block);

#endif
