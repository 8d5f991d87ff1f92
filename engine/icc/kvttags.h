#ifndef ENGINE_ICC_KVTTAGS_H
#define ENGINE_ICC_KVTTAGS_H

// The maker's private tags and private tag types.
//
// Private tags (signature -> tag type):
//   'kvto' 'kvt1'  profile-creation record with the goal data sets "GOAL"
//                  and "DEFGOAL"
//   'kvtc' 'mluc'  private description
//   'kvtp' 'text'  profile creation settings as text
//   'kvtw' 'XYZ '  alternate media white point
//   'kvtx' 'kvt2'  named-colour prefix and suffix extension
//
// Stored layouts (offsets from the start of the tag, every number
// big-endian):
//
// 'kvt1'  0 'kvt1' | 4 reserved 0 | 8 first date and time (6 u16: year,
//         month, day, hours, minutes, seconds) | 20 second date and time |
//         32 L1 (length of text 1 with its NUL, 0 when absent), text 1 |
//         texts 2..5 the same way | a 32-bit value | D, D bytes of data |
//         N | N 'kvt9' records back to back.
//         Size 64 + L1 + .. + L5 + D + the records' sizes.
// 'kvt9'  0 'kvt9' | 4 reserved 0 | 8 id | 12 L (name length with its NUL,
//         0 when absent) | 16 name | 16+L D | 20+L data. Size 20 + L + D.
//         Only found inside 'kvt1'; it has no codec of its own.
// 'kvt2'  0 'kvt2' | 4 reserved | 8 P | 12 P prefixes of 32 bytes |
//         12+32P S | 16+32P S suffixes of 32 bytes.
// 'kvt3', 'kvt4'  type | reserved | 8 count (u32) | body kept unchanged.
//
// Decoded forms: 'kvt1' and 'kvt2' hold the type word in host order and
// everything after it exactly as stored (walk them with the big-endian
// codecs of iccnumbers.h); 'kvt3' and 'kvt4' also hold their count in host
// order. Every decoded form has the stored size. The loaders check only the
// fixed head (8 bytes, 12 for 'kvt3' and 'kvt4'): readers of 'kvt1' and
// 'kvt2' bound every count and length by the form's size.
//
// Messages go to the "KVTPTAGS" log channel (iccnumbers.h).

#include <stdint.h>

#include "engine/icc/icc.h"

// Private tag signatures.
#define KVT_TAG_PROFILE ICC_SIG('k', 'v', 't', 'o')        // 'kvto'
#define KVT_TAG_DESCRIPTION ICC_SIG('k', 'v', 't', 'c')    // 'kvtc'
#define KVT_TAG_SETTINGS ICC_SIG('k', 'v', 't', 'p')       // 'kvtp'
#define KVT_TAG_WHITE_POINT ICC_SIG('k', 'v', 't', 'w')    // 'kvtw'
#define KVT_TAG_NAMED_COLOR_EXT ICC_SIG('k', 'v', 't', 'x') // 'kvtx'

// Fixed sizes.
#define KVT_PROFILE_TYPE_MIN_SIZE 64   // 'kvt1' without texts, data, records
#define KVT_PACKED_DATASET_MIN_SIZE 20 // 'kvt9' without name and data
#define KVT_NAME_SIZE 32               // one 'kvt2' prefix or suffix

// The engine's version text, written as text 1 of the 'kvt1' record.
#define KVT_ENGINE_VERSION_TEXT "M_QUILLAR_CODE.20121113"

// --- Loaders and restorers (the tag-type tables of tagtypes.cpp) ------------
// Loader: (stored bytes, stored size, decoded size out or NULL) -> new
// decoded form (free()), NULL when refused or out of memory. Nothing outside
// [bytes, bytes + size) is read.
// Restorer: (destination, decoded form, stored size) writes exactly `size`
// bytes; the form holds (at least) `size` bytes.

void *kvtExtractSigKvtProfileType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize);
void *kvtExtractSigKvtNamedColorExtType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize);
void *kvtExtractSigKvtNamedColorType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize);
void *kvtExtractSigKvtDeviceLinkType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize);

void kvtRestoreKvtProfileType(uint8_t *dest, const void *form, uint32_t size);
void kvtRestoreKvtNamedColorExtType(uint8_t *dest, const void *form, uint32_t size);
void kvtRestoreKvtNamedColorType(uint8_t *dest, const void *form, uint32_t size);
void kvtRestoreKvtDeviceLinkType(uint8_t *dest, const void *form, uint32_t size);

// --- Builders ---------------------------------------------------------------

// One stored 'kvt9' record: 'kvt9', 4 zero bytes, id, L and the name (L =
// strlen + 1, 0 for a NULL name), D and the data. Returns 20 + L + D. With a
// NULL `record` only the size is computed; otherwise *record receives a new
// block (free()) or NULL when memory runs out (the size is still returned).
// NULL data counts as D = 0. A record that would not fit in 32 bits gives 0
// and no record.
uint32_t ICC_CreateKvtPackedDatasetType(const char *name, uint32_t id, uint32_t dataLength,
                                        const void *data, uint8_t **record);

// Builds the decoded 'kvt1' form (type word host, the rest big-endian) and
// stores it under tagSig with ICC_UpdateTag. Dates are 6 values each (NULL
// writes zeros); NULL texts are absent; NULL data counts as D = 0; records
// are `recordCount` stored 'kvt9' records of `recordsLength` bytes in all.
// 0; -99 when memory runs out; ICC_UpdateTag's code when storing fails.
int ICC_CreateKvtProfileType(uint32_t tagSig, const uint16_t *firstDate,
                             const uint16_t *secondDate, const char *text1, const char *text2,
                             const char *text3, const char *text4, const char *text5,
                             uint32_t value, uint32_t dataLength, const void *data,
                             uint32_t recordCount, uint32_t recordsLength, const void *records,
                             ICCProfile *profile);

// A new decoded 'kvt4' form (free()): count 1 (host), then L1 and text 1,
// L2 and text 2 (lengths with the NUL, big-endian) and a 32-bit 0; a NULL
// text is "UNASSIGNED". Its size, 24 + L1 + L2, goes to *size (may be NULL).
// NULL when memory runs out.
void *kvtCreateKvtDeviceLinkType(const char *text1, const char *text2, uint32_t *size);

// --- Reading 'kvt1' -----------------------------------------------------------

// Walks a 'kvt1' record (decoded or stored form of `size` bytes) to its
// 'kvt9' records and finds the first one whose name equals `name` (a NULL
// name matches a record without a name). The walk stops at the first record
// that is not 'kvt9'. Every length is checked against `size`. On success
// *data points at the record's data inside the form and *length holds D
// (either may be NULL) and 0 is returned; -1 when not found, for a NULL form
// or when the form is not 'kvt1' or is cut short.
int kvt_FindPackedDataset(const void *form, uint32_t size, const char *name,
                          const uint8_t **data, uint32_t *length);

#endif
