#ifndef ENGINE_TRANSFORM_TRANSFORMBUILD_H
#define ENGINE_TRANSFORM_TRANSFORMBUILD_H

// Building transforms from profiles.
//
// - cmm_createTransformFromPair: an 8-bit transform from a source and a
//   destination profile. It picks the cheapest block that represents the
//   pair: the matrix/TRC block for two matrix/TRC RGB profiles, a 16-node
//   3-D grid for three-channel sources, an 11-node 4-D grid for CMYK
//   sources, plain tables for gray sources and gray-to-gray pairs, and grids
//   sampled by hand for colour-to-gray pairs and the PDF-based Lab
//   pseudo-profile. Everything else (Lab sources to colour destinations
//   included) goes through the list builder.
// - cmm_createTransformFromList: an 8-bit transform from a chain of
//   profiles, sampled into the block of the chain's kind.
// - cmm_createTransform16FromList: the 16-bit transform of a chain.
//
// Option words. The builders take option words in the interface's layout
// and hand the chain builder its own layout (cmm_packConversionFlags).
// Interface bit 0x4 is read by the builders themselves: keep the device
// blacks of both ends, so that the kernels map the source black exactly to
// the destination black.
//
// Every builder returns NULL on failure with nothing left allocated. The
// builders take no lock; profile handles must not be shared between
// threads while a transform is built from them (their tag caches are
// filled on the way). The first call of any builder fills the engine-wide
// processor feature word.

#include <stdint.h>

#include "engine/icc/icc.h"
#include "engine/transform/transform.h"

// Interface option bits read by the builders.
#define CMM_OPT_BLACK_SCALE 0x1u   // black-point scaling
#define CMM_OPT_PURE_BLACK 0x2u    // neutrals as black ink only
#define CMM_OPT_KEEP_BLACKS 0x4u   // map source black to destination black exactly
#define CMM_OPT_HUE_HEXAGON 0x8u   // hue-hexagon mapping
#define CMM_OPT_ADAPT_FULL 0x20u   // adaptation with 'chad' and colorants

// Slot bits and key counts of the colour cache of grid blocks.
#define CMM_BUILD_CACHE_BITS 14
#define CMM_BUILD_CACHE_KEYS3 768
#define CMM_BUILD_CACHE_KEYS4 1024

// The chain builder's option word of one interface option word e:
// ((e & 0xCF0) << 5) | ((e & 0x8) << 4) | 0x78 | (e & 0x3). With withExtra
// non-zero interface bits 8 and 9 also move to bits 13 and 14.
uint32_t cmm_packConversionFlags(uint32_t word, int withExtra);

// An 8-bit transform from a profile pair for the ICC rendering intent
// (0..3) and the interface option word. NULL for a NULL profile, a device
// link on either side, or any failure. The profiles stay the caller's; the
// builder fills their tag caches. The caller frees the result with
// cmm_freeTransform.
CMMTransform *cmm_createTransformFromPair(ICCProfile *source, ICCProfile *destination, int intent,
                                          uint32_t options);

// An 8-bit transform from `count` profiles, the source first. intents holds
// count - 1 pairs (device-to-PCS intent of profile j, PCS-to-device intent
// of profile j + 1), options count - 1 interface option words; a single
// profile needs neither, two or more need both. With force non-zero the
// chain is sampled into the generic block whatever its kind. NULL on any
// failure; the caller frees the result with cmm_freeTransform.
CMMTransform *cmm_createTransformFromList(ICCProfile **profiles, int count,
                                          const int32_t *intents, const uint32_t *options,
                                          int force);

// The 16-bit transform of a chain, arguments as for the 8-bit list builder
// without force: a 3-D grid block for RGB, 3CLR, XYZ and Lab inputs, a 4-D
// grid block for CMYK and 4CLR inputs, the generic block for everything
// else (matrix/TRC and gray chains included). The generic block keeps only
// what the 16-bit kernel reads: grid, curves and strides (its index and
// fraction tables, halved grid and fine output tables are NULL, their
// counts 0). NULL on any failure; the caller frees the result with
// cmm_freeTransform16.
CMMTransform16 *cmm_createTransform16FromList(ICCProfile **profiles, int count,
                                              const int32_t *intents, const uint32_t *options);

// Copies the input and output tables of the transform's block into the
// first two of its legacy tables and fills the other four with identity
// maps (two of inputChannels x 256 bytes, two of outputChannels x 256). A
// built-in transform gets identity maps only. 0; -1 for a NULL transform,
// a transform without a block, or no memory (all six are then NULL).
int cmm_initTransformByteTables(CMMTransform *transform);

#endif
