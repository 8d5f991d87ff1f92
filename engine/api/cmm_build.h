#pragma once

// Profile builders: new profiles in memory from numbers the caller gives.
//
// Every builder returns a new built handle (header, directory and every
// tag's data in memory) that the caller saves and closes with
// CMM_CloseProfile, or NULL for a missing required argument, an unsupported
// class or colour space, a failed text conversion or a failed allocation;
// nothing is left allocated then.
//
// The builders that write version 2 profiles themselves (gray, RGB matrix,
// table input profiles and device links from tables) fill the header with
// CMM 'Lino', version 2.0.0, the local time of the call, platform 'MSFT',
// manufacturer, model and creator 'KVT ', rendering intent 1 (or the
// caller's for a device link), illuminant D50 and a zero profile ID. Their
// texts: the description ('desc') is the caller's UTF-8 text, or "Profile
// from CIE data y.m.d.h.m.s" of the local time; the copyright ('cprt',
// 'text') is the caller's text cut to 99 bytes, or the maker's notice with
// the current year. White points and colorants are float XYZ stored as
// s15Fixed16 (floor of value x 65536); tone curves are 'curv' entries (0
// entries identity, 1 a u8Fixed8 gamma, more a table).

#include <stdint.h>

#include "engine/conversions/chain.h"
#include "engine/icc/icc.h"
#include "engine/transform/transformbuild.h"

// Gray profile: class 'mntr', 'prtr' or 'scnr'; PCS 'XYZ '; tags 'desc',
// 'kTRC' (count entries; 0 with NULL entries is the identity), 'wtpt',
// 'cprt'.
ICCProfile *CMM_CreateGrayProfile(uint32_t deviceClass, const char *description,
                                  const char *copyright, const float white[3],
                                  const uint16_t *entries, int count);

// The same with the PCS given.
ICCProfile *cmm_createGrayProfile(const char *copyright, uint32_t deviceClass, uint32_t pcs,
                                  const char *description, const float white[3],
                                  const uint16_t *entries, int count);

// Gray profile (PCS 'Lab ') whose 256-entry 'kTRC' holds the L* (0..100 as
// 0..65535) of the source's gray axis from its 'A2B0' table, with the
// source's white. Description, copyright and source are required.
ICCProfile *CMM_CreateGrayProfileFromProfile(uint32_t deviceClass, const char *description,
                                             const char *copyright, ICCProfile *source);

// RGB matrix/TRC profile: class 'scnr', 'RGB ' to 'XYZ ', tags 'desc',
// 'rXYZ', 'gXYZ', 'bXYZ', 'rTRC', 'gTRC', 'bTRC', 'wtpt', 'cprt'. A curve
// with a non-zero count must be given.
ICCProfile *CMM_CreateRGBMatrixProfile(const char *description, const char *copyright,
                                       const float white[3], const float red[3],
                                       const float green[3], const float blue[3],
                                       const uint16_t *redCurve, int redCount,
                                       const uint16_t *greenCurve, int greenCount,
                                       const uint16_t *blueCurve, int blueCount);

// Input profile with a lut16 'A2B0' (identity matrix): class 'scnr', tags
// 'desc', 'A2B0', 'wtpt', 'cprt'. colorSpace 0 follows from the input
// count (2 '2CLR', 3 'RGB ', 4 'CMYK', 5..15 '5CLR'..'FCLR'); '3CLR' and
// '4CLR' become 'RGB ' and 'CMYK'. Input tables: inputs x inEntries values;
// output tables: outputs x outEntries; a table length outside 2..4096 gives
// identity tables. grid: outputs x gridPoints^inputs values, the first
// input varying slowest.
ICCProfile *CMM_CreateLutInputProfile(const char *description, const char *copyright,
                                      const float white[3], uint32_t colorSpace, uint32_t pcs,
                                      int inputs, int outputs, const uint16_t *inTables,
                                      int inEntries, const uint16_t *outTables, int outEntries,
                                      const uint16_t *grid, int gridPoints);

// Device link from tables: class 'link', colour space inSpace, PCS field
// outSpace, the caller's rendering intent; tags 'desc', 'A2B0' (lut16 as
// above, channel counts from the two spaces), 'pseq' (empty), 'cprt'. The
// white is required but not stored.
ICCProfile *CMM_CreateDeviceLinkFromTables(const char *description, const char *copyright,
                                           const float white[3], uint32_t inSpace,
                                           uint32_t outSpace, int intent,
                                           const uint16_t *inTables, int inEntries,
                                           const uint16_t *outTables, int outEntries,
                                           const uint16_t *grid, int gridPoints);

// The chain builder's option word of an interface option word e is
// cmm_packConversionFlags (engine/transform/transformbuild.h):
// ((e & 0xCF0) << 5) | ((e & 0x8) << 4) | 0x78 | (e & 0x3), and with
// withExtra set interface bits 8 and 9 also move to bits 13 and 14.
// Interface bit 2 is never passed.

// Device links from a chain of profiles. intents holds count - 1 pairs of
// rendering intents (device to PCS of profile j, PCS to device of profile
// j + 1); option words are interface words (cmm_packConversionFlags with
// withExtra set). Descriptions are UTF-8 (the byte-order mark is added when
// missing); language codes are "ll" or "ll_CC" ("en_US" when NULL). The
// result is a 'link' profile with 'desc', 'cprt', 'pseq' and 'A2B0'.

// count - 1 option words, or NULL for none (a chain of two or more profiles
// then has no options and gives NULL); version 2.0, dated description.
ICCProfile *CMM_CreateDeviceLink(ICCProfile *const *profiles, int count, const int32_t *intents,
                                 const uint32_t *options);

// One option word for every junction, gamut-fix option texts, the version
// word (0x04000000 and above: 'mluc' texts in the language).
ICCProfile *CMM_CreateDeviceLinkWithOptions(ICCProfile *const *profiles, int count,
                                            const int32_t *intents, uint32_t option,
                                            const char *const *optionTexts, int textCount,
                                            uint32_t version, const char *description,
                                            const char *language);

// The same with a status record (or NULL) whose callback follows the
// progress; a callback that asks for a stop makes the answer NULL and sets
// the record's cancelled flag.
ICCProfile *CMM_CreateDeviceLinkWithStatus(ICCProfile *const *profiles, int count,
                                           const int32_t *intents, uint32_t option,
                                           const char *const *optionTexts, int textCount,
                                           uint32_t version, const char *description,
                                           const char *language, ICCLinkStatus *status);

// The same; gridPoints is the link table's grid (0: chosen from the chain).
// `flag` is accepted for callers that pass it; the chain builder has no use
// for it.
ICCProfile *CMM_CreateDeviceLinkWithStatusEx(ICCProfile *const *profiles, int count,
                                             const int32_t *intents, uint32_t option,
                                             const char *const *optionTexts, int textCount,
                                             uint32_t version, const char *description,
                                             const char *language, ICCLinkStatus *status,
                                             uint8_t flag, int32_t gridPoints);

// The same with count - 1 junction callbacks (or NULL) attached to the
// chain; they stay the caller's.
ICCProfile *CMM_CreateDeviceLinkWithCustom(ICCProfile *const *profiles, int count,
                                           const int32_t *intents, uint32_t option,
                                           const char *const *optionTexts, int textCount,
                                           ICCJunctionCallback *callbacks, uint32_t version,
                                           const char *description, const char *language,
                                           ICCLinkStatus *status, uint8_t flag,
                                           int32_t gridPoints);

// Output profile that prints on `output` what `emulated` would print; both
// must be CMYK printer profiles. description (UTF-8) or NULL for the two
// descriptions joined by " EMULATING "; options: emulation option bits.
ICCProfile *CMM_CreateEmulationProfile(ICCProfile *emulated, ICCProfile *output,
                                       const char *description, uint32_t options);

// PDF-based Lab profile: white XYZ, black XYZ (NULL: zero) and the ranges
// a* min, a* max, b* min, b* max, each held to -128..127. It has no header
// or tags; it converts colours (cmm_colour.h) and is closed like any
// profile.
ICCProfile *CMM_CreateLabProfile(const float white[3], const float *black, const float range[4]);
