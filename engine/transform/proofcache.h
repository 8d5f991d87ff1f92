#ifndef ENGINE_TRANSFORM_PROOFCACHE_H
#define ENGINE_TRANSFORM_PROOFCACHE_H

// Cache files of proofing simulation tables.
//
// Building the full simulation table of a proofing transform takes long,
// so a finished table is kept in a full-proofer file (proofile.h) in a
// cache folder and read back the next time the same pair of profiles is
// proofed with the same intent. A cache file is named
//
//   <folder><key><intent>.fsg
//
// where the folder text ends in '/', the key is 26 characters made from
// the MD5 digest of the two profiles' serialised images (first, then
// second; see cmm_makeProofCacheKey) and the intent is written in decimal.
// Any change to either profile gives a new key and so a new file.
//
// Files are written under a temporary name in the cache folder and renamed
// over the final name when complete, so readers only ever see whole files
// and two creations of the same table at once leave one valid file. A file
// that fails to read is deleted and rebuilt.

#include <stddef.h>
#include <stdint.h>

#include "engine/icc/icc.h"
#include "engine/transform/transform.h"

// Characters of a key and the size of its buffer (terminator included).
#define CMM_PROOF_KEY_LENGTH 26
#define CMM_PROOF_KEY_SIZE 27

// The 26-character key of a 16-byte MD5 digest, with its terminator, into
// key (27 bytes). Five bits per character from the alphabet
// "0123456789bcdfghjklmnpqrstvwxyzB": bytes 0-4, 5-9 and 10-14 give eight
// characters each (the first four bytes of a group read as a little-endian
// word w, the fifth as b: w >> 27, (w >> 22) & 31, (w >> 17) & 31,
// (w >> 12) & 31, (w >> 7) & 31, (w >> 2) & 31, ((w & 3) << 3) | (b >> 5),
// b & 31), byte 15 gives two (byte >> 3, byte & 7). Returns key; NULL for a
// NULL argument.
char *cmm_proofKeyFromDigest(const uint8_t digest[16], char *key);

// The cache file name "<folder><key><intent>.fsg" into out (size bytes).
// 0; -1 for a NULL argument or when the name does not fit (out is then "").
int cmm_proofCacheFileName(const char *folder, const char *key, int intent, char *out,
                           size_t size);

// Fills the block's grid, K map, input curves and output tables for
// proofing `first` on `second` with the intent, through the cache file at
// path: a file that reads is used as it is; a missing file, or one that
// fails to read (it is deleted first), is replaced by a table built from
// the profiles and written to the file. Failing to write the file does not
// fail the call. The index tables are left to cmm_buildProofIndex. 0; -1
// for a NULL argument or a table that cannot be built.
int cmm_loadProofTable(const char *path, ICCProfile *first, ICCProfile *second, int intent,
                       CMMProofBlock *block);

// Builds the block's tables for proofing `first` on `second` with the
// intent, without a cache file: gamut mapping 5, smoothing on, no edge
// clean-up. 0, or -1 when the table cannot be built.
int cmm_buildProofTable(ICCProfile *first, ICCProfile *second, int intent, CMMProofBlock *block);

#endif
