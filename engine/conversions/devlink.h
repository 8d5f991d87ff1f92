#ifndef ENGINE_CONVERSIONS_DEVLINK_H
#define ENGINE_CONVERSIONS_DEVLINK_H

// Device-link profiles frozen from chains of profiles.
//
// A device link is a profile of class 'link' with four tags in this order:
// 'desc', 'cprt', 'pseq' (the profiles the link was made from) and 'A2B0',
// a lut16 table sampled from the chain (chain.h). The header's colour space
// is the chain's input space, its PCS field the chain's output space.
//
// Versions are header version words (0x02000000 is 2.0, 0x04000000 is 4.0).
// Below 4.0 the texts are a 'desc' description and a 'text' notice, and the
// profile sequence holds 'desc' records; from 4.0 on all of them are 'mluc'
// records. Descriptions are UTF-8; language codes are "ll" or "ll_CC".
//
// Every entry point builds its chain, samples it and frees it again before
// returning a new profile (the caller saves it and closes it with
// ICC_Close) or NULL; nothing is left allocated on failure. When a status
// record is given and its callback asks for a stop, building ends: the
// status record's cancelled flag is 1 and the answer is NULL, so a table
// that was only partly sampled never passes for a device link.
//
// The table's grid holds at most 255 points per input (the lut16 grid
// count is one byte), so a one-input link gets 255 where the chain asks for
// 256. Messages go to the "ICCMULTI" log channel.

#include <stdint.h>

#include "engine/conversions/chain.h"
#include "engine/icc/icc.h"
#include "engine/icc/tagtypes.h"

// Header version words of the entry points that take no version.
#define DEVLINK_VERSION_2_0 0x02000000u
#define DEVLINK_VERSION_2_1 0x02100000u
#define DEVLINK_VERSION_4_0 0x04000000u

// Chain through icc_createMultiConversion (one option word per junction);
// version 2.0, default grid, no status. intentPairs are rewritten with the
// intents used (chain.h).
ICCProfile *icc_createLinkFromChain(ICCProfile *const *profiles, uint32_t count,
                                    ICCIntentPair *intentPairs, const uint32_t *optionWords,
                                    const char *description);

// Chain through icc_createMultiConversionWithOptions (one option word for
// every junction, gamut-fix option strings), the version asked, default
// grid, no status. language NULL or "" gives "en_US" for version 4 texts.
ICCProfile *icc_createLinkFromChainWithOptions(ICCProfile *const *profiles, uint32_t count,
                                               ICCIntentPair *intentPairs, uint32_t optionWord,
                                               const char *const *optionStrings,
                                               uint32_t stringCount, uint32_t version,
                                               const char *description, const char *language);

// The same with a status record (may be NULL). Its cancelled, base and
// divisor are set to 0, 0 and 1 first; it goes to the chain and to the
// sampling, whose callback is asked before each step of the first input.
ICCProfile *icc_createLinkFromChainWithStatus(ICCProfile *const *profiles, uint32_t count,
                                              ICCIntentPair *intentPairs, uint32_t optionWord,
                                              const char *const *optionStrings,
                                              uint32_t stringCount, uint32_t version,
                                              const char *description, const char *language,
                                              ICCLinkStatus *status);

// The same with the grid points asked for (0 = choose).
ICCProfile *icc_createLinkFromChainWithStatusEx(ICCProfile *const *profiles, uint32_t count,
                                                ICCIntentPair *intentPairs, uint32_t optionWord,
                                                const char *const *optionStrings,
                                                uint32_t stringCount, uint32_t version,
                                                const char *description, const char *language,
                                                int gridPoints, ICCLinkStatus *status);

// The same; a non-NULL callbacks array (count-1 entries, owned by the
// caller) is attached to the chain before sampling.
ICCProfile *icc_createLinkFromChainWithCustom(ICCProfile *const *profiles, uint32_t count,
                                              ICCIntentPair *intentPairs, uint32_t optionWord,
                                              const char *const *optionStrings,
                                              uint32_t stringCount,
                                              ICCJunctionCallback *callbacks, uint32_t version,
                                              const char *description, const char *language,
                                              int gridPoints, ICCLinkStatus *status);

// The device-link profile without table and sequence: header, 'desc' and
// 'cprt' filled, 'pseq' and 'A2B0' entered with empty slots. Without a
// description the text is "Device Link Profile y.m.d.h.m.s" of the local
// time. NULL for a NULL chain or on failure.
ICCProfile *icc_createLinkProfile(const char *language, const ICCMultiConversion *chain,
                                  uint32_t version, const char *description);

// The 'pseq' form (tagtypes.h) of the profiles, with 'desc' records below
// version 4.0 and 'mluc' records from 4.0 on; *size receives its stored
// size. 0; -1 for a NULL argument, a NULL profile, an empty list or when
// memory runs out. The form is the caller's (free()).
int icc_createProfileSequence(uint32_t *size, ICCProfile *const *profiles, uint32_t count,
                              uint32_t version, ICCProfileSeqDescType **record);

// The 'A2B0' lut16 form sampled from the chain with the grid points asked
// for (0 = choose, icc_chooseGridPoints); *size receives its stored size.
// 0; -1 for a NULL argument, a space without channels, a grid below 2, a
// table too large, no memory, or a stop asked through the status record.
// A 4-input chain with a gamut-fix record gets the gamut-fixed grid
// (icc_buildGamutFixedLut, gamutfix.h). The form is the caller's (free()).
int icc_createLut16FromMultiConversion(uint32_t *size, ICCLut16Type **record,
                                       const ICCMultiConversion *chain, int gridPoints,
                                       ICCLinkStatus *status);

#endif
