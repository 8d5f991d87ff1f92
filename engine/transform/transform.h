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
//   1/65535 of a node step (0..65535), for every input value x. The 16-bit
//   kernel does not read the 65536-entry tables: it splits the input
//   curve's value into the same node and fraction per pixel
//   (cmm_gridPosition3_16 and its kin below), from 4096-entry curves that
//   stay in the processor's cache.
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

// Tetrahedral interpolation in a cube walks from the cell's corner along
// the axis of the largest fraction, then the middle one, then the smallest
// (equal fractions in either order: their weight difference is 0). The
// walk follows from three comparisons, coded as (fx > fy) | (fx > fz) << 1
// | (fy > fz) << 2; cmm_tetraPath gives the offsets of its second and
// third node for that code and the axis strides (codes 5 and 2 cannot
// occur). A table of these offsets replaces branches, which random pixels
// would defeat.
static inline uint32_t cmm_tetraCode(uint32_t fx, uint32_t fy, uint32_t fz) {
    return (uint32_t)(fx > fy) | ((uint32_t)(fx > fz) << 1) | ((uint32_t)(fy > fz) << 2);
}

// The same walks as axes: for code c, the axis of the largest fraction
// (a1) and of the second (a2) as a1 | a2 << 2 in bits 4c..4c+3 (codes 2
// and 5 hold 0). With strides that grow by a factor of 16 per axis (4, 64,
// 1024 and 3, 48, 768) a node offset is stride0 << (4 x axis).
#define CMM_TETRA_AXES 0x41098026u

typedef struct CMMTetraPath {
    int32_t second, third;
} CMMTetraPath;

static inline CMMTetraPath cmm_tetraPath(uint32_t code, int32_t s0, int32_t s1, int32_t s2) {
    const uint32_t xy = code & 1, xz = (code >> 1) & 1, yz = (code >> 2) & 1;
    const uint32_t rx = 2 - xy - xz, ry = xy + 1 - yz, rz = xz + yz; // rank, 0 = largest
    CMMTetraPath p;
    p.second = (rx == 0) * s0 + (ry == 0) * s1 + (rz == 0) * s2;
    p.third = (rx <= 1) * s0 + (ry <= 1) * s1 + (rz <= 1) * s2;
    return p;
}

// Node offset and fraction of a 16-bit input value x on an axis of a 16-bit
// 3-D grid (16 nodes, 4369 apart): t = the curve lookup of x (shift 4,
// 0..65535), node t div 4369 (times the axis stride), fraction
// (t mod 4369) x 15 (0..65520).
static inline void cmm_gridPosition3_16(const uint16_t *curve, uint32_t x, int32_t stride,
                                        int32_t *offset, int32_t *fraction) {
    uint32_t t = (uint32_t)cmm_curveLookup16(curve, x, 4);
    uint32_t q = t / CMM_GRID3_STEP;
    *offset = (int32_t)q * stride;
    *fraction = (int32_t)(15 * (t - CMM_GRID3_STEP * q));
}

// The same on an axis of a 16-bit 4-D grid (11 nodes, 6553.5 apart): t =
// the curve lookup of x with shift 3 (twice the curve value, 0..131070),
// node t div 13107, fraction (t mod 13107) x 5 (0..65530).
static inline void cmm_gridPosition4_16(const uint16_t *curve, uint32_t x, int32_t stride,
                                        int32_t *offset, int32_t *fraction) {
    uint32_t t = (uint32_t)cmm_curveLookup16(curve, x, 3);
    uint32_t q = t / 13107u;
    *offset = (int32_t)q * stride;
    *fraction = (int32_t)(5 * (t - 13107u * q));
}

// Node values of a generic axis with g nodes (2..65535): node[k] is k/(g-1)
// of the 16-bit range, rounded; node[0] = 0 and node[g-1] = 65535.
void cmm_channelNodes(int g, int32_t *node);

// Node offset and fraction of a curve value v (0..65535) on a generic axis
// with the nodes of cmm_channelNodes: the node j with node[j] <= v <
// node[j+1] (j = g-1 for v = 65535), offset j x stride, fraction
// (v - node[j]) x (g - 1) capped at 65535.
static inline void cmm_channelSplit(const int32_t *node, int g, int32_t v, int32_t stride,
                                    int32_t *offset, int32_t *fraction) {
    // v (g - 1) / 65535 lies within one node of j, as every node is within
    // half a unit of k x 65535 / (g - 1).
    int32_t j = (int32_t)(((uint64_t)(uint32_t)v * (uint32_t)(g - 1)) / 65535u);
    if (j > g - 1) j = g - 1;
    if (node[j] > v) --j;
    else if (j + 1 < g && node[j + 1] <= v) ++j;
    int64_t f = (int64_t)(v - node[j]) * (g - 1);
    *fraction = (int32_t)(f > 65535 ? 65535 : f);
    *offset = j * stride;
}

// Node offset and fraction of a 16-bit input value x on axis c of a 16-bit
// generic block: the curve lookup of x (shift 4) split as above. `node`
// holds the block's node values (cmm_channelNodes of its grid points).
static inline void cmm_channelPosition16(const CMMChannelBlock16 *block, const int32_t *node, int c,
                                         uint32_t x, int32_t *offset, int32_t *fraction) {
    int32_t v = cmm_curveLookup16(block->inputCurves + (size_t)c * CMM_CURVE16_SIZE, x, 4);
    cmm_channelSplit(node, block->gridPoints, v, block->strides[c], offset, fraction);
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
