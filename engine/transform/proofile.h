#ifndef ENGINE_TRANSFORM_PROOFILE_H
#define ENGINE_TRANSFORM_PROOFILE_H

// The full-proofer simulation file: a finished proofing simulation table
// (CMMProofBlock) kept on disk so that it need not be rebuilt.
//
// Layout: magic 0xC4 0x5B, 0x01, version (1 or 2; 2 is written); the comment
// length as 6 decimal digits and the comment; the 16x16x16 grid of 3-byte
// nodes (12288 bytes); the 256-byte K map; three 256-entry input curves
// (version 1: bytes, version 2: 16-bit big-endian); three 256-byte output
// tables; the trailer "KVTIKVTI". Failures are logged on the "ICC" channel.

#include "engine/transform/transform.h"

// Bytes of the grid, K map, curves and tables in the file.
#define ICC_FULLPROOFER_GRID_BYTES 12288
#define ICC_FULLPROOFER_KMAP_BYTES 256
#define ICC_FULLPROOFER_CURVE_ENTRIES 768
#define ICC_FULLPROOFER_TABLE_BYTES 768

// Reads the file into the block's grid (the grid's tail is cleared and node
// (0, 0, 0) set to 0), K map, input curves and output tables. The block's
// gamut-mapping number, flags and index tables are left as they are. 0, or
// -1 for a NULL argument, a file that does not open or a file that is
// short, corrupt or of an unknown version (the block's contents are then
// undefined).
int icc_ReadFullProofer(const char *path, CMMProofBlock *block);

// Writes the block as a version 2 file. The file is written under a
// temporary name in the same folder and renamed over `path` when complete,
// so an existing file is replaced only by a whole one. NULL names are
// written as "UNKNOWN". 0, or -1 for a NULL block or path, a file that does
// not open or bytes that could not be written (nothing is left behind).
int icc_WriteFullProofer(const CMMProofBlock *block, const char *deviceName,
                         const char *simulationName, const char *path);

// Writes n as 6 zero-padded decimal digits and a NUL into out (7 bytes).
// 0, or -1 for n above 999999 (logged), a negative n or a NULL out.
int icc_inttostring(int n, char *out);

#endif
