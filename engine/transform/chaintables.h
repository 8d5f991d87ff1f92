#ifndef ENGINE_TRANSFORM_CHAINTABLES_H
#define ENGINE_TRANSFORM_CHAINTABLES_H

// Transform tables sampled from chains of profiles.
//
// A transform built from a list of profiles never evaluates the chain per
// pixel: the chain is sampled once into the transform's table block and the
// pixel kernels interpolate in that block. There is one builder per
// transform kind (icc_getMultiConversionKind) and bit depth; the caller
// picks the builder, owns the block and afterwards calls the block's index
// builder (transform.h).
//
// What goes into the blocks:
// - input curves: the chain's input curves at 256 (8-bit) or 4096 (16-bit)
//   entries per input channel; identity when the chain cannot give them
//   (i * 257, or (i << 4) | (i >> 8));
// - output curves: the chain's output curves; 8-bit blocks keep 256 bytes
//   (v - (v >> 8)) >> 8 of each 16-bit sample v, 16-bit blocks keep
//   4096-entry curves plus 16385-entry tables in 16-bit and 8-bit form;
//   identity when the chain cannot give them;
// - grid values: the chain evaluated with its own curves switched off (the
//   kernels apply the block's curves), high bytes in 8-bit blocks, 16-bit
//   values in 16-bit blocks; the nodes of the gray, 3-D, 4-D and Lab blocks
//   are padded with zeros to four values. Input channel 0 varies fastest.
//
// Every builder returns 0, or -1 when an argument is NULL or the chain does
// not fit the builder (channel counts, input space, no matrix/TRC chain);
// a refused chain leaves the block untouched. A curve that cannot be read
// from the chain never fails a builder: the identity takes its place.
//
// The builders only read the chain; a chain may be sampled into several
// blocks at once from different threads. A block is built while no kernel
// reads it.

#include <stdint.h>

#include "engine/conversions/chain.h"
#include "engine/transform/transform.h"

// Kind 2 (8-bit): one input, one to four outputs. The block's input curve
// and output tables are identities; colour i is the chain evaluated with
// its curves at i * 257 (high bytes, padded to four).
int icc_buildGrayTables(const ICCMultiConversion *chain, CMMGrayTableBlock *block);

// Kind 1 (8-bit): a matrix/TRC chain. Input curves from the first profile's
// tone curves, 4096-entry output tables from the last profile's inverse
// tone curves, and the combined matrix R x A x F (last profile's inverse
// matrix, the chain's adaptation matrix, first profile's forward matrix)
// stored as each entry x 256, truncated toward zero. Middle profiles, black
// scaling, hue hexagons and v4 black steps take no part.
int icc_buildMatrixShaperTables(const ICCMultiConversion *chain, CMMMatrixShaperBlock *block);

// Kind 3: three inputs, one to four outputs; 16 nodes per axis at k * 4369.
int icc_buildGrid3Tables(const ICCMultiConversion *chain, CMMGrid3Block *block);
int icc_buildGrid3Tables16(const ICCMultiConversion *chain, CMMGrid3Block16 *block);

// Kind 4: four inputs, one to four outputs; 11 nodes per axis at
// (65535 k + 5) / 10.
int icc_buildGrid4Tables(const ICCMultiConversion *chain, CMMGrid4Block *block);
int icc_buildGrid4Tables16(const ICCMultiConversion *chain, CMMGrid4Block16 *block);

// Kind 5: input space 'Lab ', one to four outputs; a 16 x 16 x 16 grid
// whose a* and b* axes cover the whole a*/b* range with nodes 0 to 14
// (node 15 repeats node 14); the a and b input curves are scaled by
// 238/255 to match.
int icc_buildLabGridTables(const ICCMultiConversion *chain, CMMGrid3Block *block);
int icc_buildLabGridTables16(const ICCMultiConversion *chain, CMMGrid3Block16 *block);

// Kind 6: one to eight inputs and outputs. The grid points are
// icc_chooseGridPoints(requested, chain, from the first table); fewer than
// 2 is a failure. Each node holds exactly as many values as the output
// space has. The builder fills the descriptor: channel counts, grid
// points, strides and every array with its element count (index and
// fraction tables are allocated, to be filled by the index builder); the
// 16-bit builder also fills the halved grid ((v + 1) >> 1). The descriptor
// must come zeroed or hold arrays of its own, which are then released and
// replaced. -1 also when memory runs out, with the descriptor untouched and
// nothing left allocated.
int icc_buildGenericTables(const ICCMultiConversion *chain, CMMChannelBlock *block,
                           int requestedGridPoints);
int icc_buildGenericTables16(const ICCMultiConversion *chain, CMMChannelBlock16 *block,
                             int requestedGridPoints);

// result = a x b for row-major 3 x 3 float matrices (result may be a or b).
// 0; -1 for a NULL argument.
int icc_multiplyMatrix3x3(float result[9], const float a[9], const float b[9]);

// The PCS adaptation of a matrix/TRC chain as one matrix: the product of
// the adaptation records of all junctions that have one, later junctions on
// the left (J(n-2) x ... x J(0)), starting from the identity. A record that
// adapts by scale factors (alone or next to its matrix) contributes those
// factors as a diagonal matrix in the order the record applies them. 0; -1
// for a NULL argument or a chain that is no matrix/TRC chain (result is
// then untouched).
int icc_getChainAdaptationMatrix(const ICCMultiConversion *chain, float result[9]);

// The linear map of one adaptation record as a row-major 3 x 3 matrix on
// float XYZ: its matrix, its scale factors as a diagonal matrix, or both in
// the order the record applies them. 0; -1 for a NULL argument or a record
// that is not valid (result is then untouched).
int icc_getAdaptationRecordMatrix(const ICCPCSAdaptation *record, float result[9]);

#endif
