#pragma once

// Transforms of the call interface: creation from two profiles, from a
// list of profiles, built-in and proofing transforms, the proofing cache
// folder, channel counts, applying a 16-bit transform to a pixel buffer,
// and copying a transform's tables or a matrix/TRC profile's curves out.
//
// An 8-bit transform (CMMTransform) is released with cmm_freeTransform, a
// 16-bit one (CMMTransform16, cmm_transform16.h) with cmm_freeTransform16
// (engine/transform/transform.h). Creation calls return NULL on any failure
// with nothing left allocated; they fill the profiles' tag caches, so a
// profile handle must not be used on another thread while a transform is
// created from it.
//
// Option words (CMM_CreateTransformWithFlags and the list calls): bit 0x1
// black-point scaling, 0x2 neutrals as black ink only, 0x4 keep the device
// blacks of both ends, 0x8 hue-hexagon mapping, 0x20 adaptation with 'chad'
// and colorants (engine/transform/transformbuild.h).
//
// Proofing cache: with a cache folder set, a proofing transform's table is
// kept in a file of that folder named after the MD5 of both profiles and
// the intent, and read back by the next creation of the same transform
// (engine/transform/proofcache.h). Files are replaced whole (temporary file
// and rename), so creations on several threads at once are safe.

#include <stdint.h>

#include "engine/icc/icc.h"
#include "engine/transform/transform.h"

// Longest cache folder text accepted, and the size of the buffer that
// CMM_GetProofCacheFolder fills (the text, a '/' and the terminator).
#define CMM_PROOF_FOLDER_MAX 227
#define CMM_PROOF_FOLDER_SIZE 229

// Built-in transform kinds.
#define CMM_BUILTIN_CMYK_TO_RGB 1 // 4 in, 3 out: each of R, G, B from its ink and black
#define CMM_BUILTIN_RGB_COPY 2    // 3 in, 3 out: a copy

// ---------------------------------------------------------------------------
// Creation

// An 8-bit transform from a source to a destination profile for the ICC
// rendering intent (0..3), with option word 0 or the given one.
CMMTransform *CMM_CreateTransform(ICCProfile *source, ICCProfile *destination, int intent);
CMMTransform *CMM_CreateTransformWithFlags(ICCProfile *source, ICCProfile *destination,
                                           int intent, uint32_t options);

// An 8-bit transform from a chain of `count` profiles (source first):
// intents holds count - 1 pairs (device-to-PCS intent of profile j,
// PCS-to-device intent of profile j + 1), options count - 1 option words;
// a single profile needs neither. With force non-zero the chain is sampled
// into the generic block whatever its kind.
CMMTransform *CMM_CreateMultiProfileTransform(ICCProfile **profiles, int count,
                                              const int32_t *intents, const uint32_t *options);
CMMTransform *CMM_CreateMultiProfileTransformWithFlags(ICCProfile **profiles, int count,
                                                       const int32_t *intents,
                                                       const uint32_t *options, int force);

// A transform without tables (kinds above); NULL for any other kind.
CMMTransform *CMM_CreateBuiltInTransform(int kind);

// A proofing transform that makes the second CMYK profile's device print
// like the first's: four channels in (the first profile's), four out (the
// second's). With a cache folder set, the table is read from its cache file
// when that reads, and otherwise built and written there.
CMMTransform *CMM_CreateProofTransform(ICCProfile *first, ICCProfile *second, int intent);

// ---------------------------------------------------------------------------
// Proofing cache folder (engine-wide)

// Sets the folder: an existing folder path of at most 227 characters, to
// which a '/' is appended when it does not end in one. An empty text turns
// caching off. 0; -1 for NULL, a path that is no existing folder or is too
// long (the previous folder stays).
int CMM_SetProofCacheFolder(const char *path);

// Copies the folder text (empty when caching is off) into buffer, which
// must hold CMM_PROOF_FOLDER_SIZE bytes. 0; -1 for NULL.
int CMM_GetProofCacheFolder(char *buffer);

// The 26-character cache key of two profiles, with its terminator, into
// key (27 bytes): made from the MD5 of both serialised images, the first's
// then the second's, followed by the text "lut16 XYZ grid reading" when
// either profile has an XYZ PCS and was not made by this engine (its tables
// are interpolated in their own XYZ encoding, icc_GetLut16XYZReading; cache
// files made before that reading came in are not found under such keys).
// key, or NULL for a NULL argument or a profile that cannot be serialised
// (a PDF-based Lab profile).
char *cmm_makeProofCacheKey(ICCProfile *first, ICCProfile *second, char *key);

// ---------------------------------------------------------------------------
// Queries

// The transform's input and output channel counts; -1 for NULL.
int CMM_GetTransformInputChannels(const CMMTransform *transform);
int CMM_GetTransformOutputChannels(const CMMTransform *transform);

// ---------------------------------------------------------------------------
// Applying a 16-bit transform

// Converts `count` pixels of 16-bit values: each source pixel holds the
// transform's input channels and then extraIn further values, each
// destination pixel its output channels and then extraOut further values.
//
// Converting in place (source == destination) with pixels of four values
// on the output side (extraOut = 4 - output channels) takes the vector
// kernels: a 3-D grid with extraIn 1, or a 4-D grid with extraIn 0 (a 4-D
// grid with other extraIn values is refused). The values beyond the output
// channels are then overwritten. These kernels run on every processor (a
// portable twin serves where the vector instructions are missing) and give
// the same bytes whichever instruction set they use.
//
// Every other call with extraIn and extraOut both 0 runs the portable
// kernel, which also converts in place when the output pixel is wider than
// the input pixel (it then walks from the last pixel to the first).
//
// 0; -1 with nothing written for a NULL transform, source or destination,
// a count below 1, negative extra counts, a layout neither kernel serves,
// or source and destination buffers that overlap without being the same
// buffer. Takes no lock: threads may apply one transform to different
// buffers at once.
int CMM_ApplyTransform(const CMMTransform16 *transform, const uint16_t *source,
                       uint16_t *destination, int count, int extraIn, int extraOut);

// ---------------------------------------------------------------------------
// Tables

// Copies the 8-bit 3-D grid block's input tables (3 x 256 uint16, 1536
// bytes), grid (17476 bytes) and output tables (4 x 256 bytes). 0; -1 for a
// NULL argument or a transform without that block (nothing written).
int CMM_GetTransformTables(const CMMTransform *transform, uint16_t *inputTables, uint8_t *grid,
                           uint8_t *outputTables);

// Copies the 16-bit 3-D grid block's input tables (3 x 4096 uint16, 24576
// bytes), grid (17476 uint16, 34952 bytes) and output tables (4 x 4096
// uint16, 32768 bytes). 0; -1 as above.
int CMM_GetTransformTables16(const CMMTransform16 *transform, uint16_t *inputTables,
                             uint16_t *grid, uint16_t *outputTables);

// The tone curves and matrix of a matrix/TRC RGB profile (relative
// colorimetric): curves receives count samples of the red, then the green,
// then the blue curve as 0..1 floats, matrix the nine values row by row
// (device to D50 XYZ, or with inverse non-zero XYZ to device with the
// inverse curves). count 1..65536. 0; -1 for a NULL argument, a count out
// of range or a profile that is not matrix/TRC (nothing written).
int cmm_getMatrixShaper(ICCProfile *profile, float *curves, int count, float *matrix,
                        int inverse);

// cmm_getMatrixShaper with 256 samples per curve (curves holds 768 floats).
int CMM_GetMatrixShaper(ICCProfile *profile, float *curves, float *matrix, int inverse);
