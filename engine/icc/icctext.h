#ifndef ENGINE_ICC_ICCTEXT_H
#define ENGINE_ICC_ICCTEXT_H

// Text, description and named-colour tags.
//
// Profiles carry their human-readable texts in 'text' (plain characters),
// 'desc' (an ASCII part and an optional UTF-16 part) and 'mluc' (one text
// per language and country). The readers below take those texts out of the
// decoded tags (tagtypes.h) in any encoding that the text-encoding layer
// knows (engine/encodings/l10n.h); the builders make 'desc', 'mluc' and
// 'vcgt' forms from plain values; the named-colour lists gather the name
// prefixes and suffixes of a named-colour profile with its private 'kvtx'
// extension.
//
// Text results are new zero-terminated strings that the caller frees with
// free() (or L10N_Free): in the named encoding, or in UTF-8 (with its
// byte-order mark EF BB BF) when the encoding is NULL. An empty encoding
// name means "MacRoman", as in the text-encoding layer.
//
// Language and country codes are 16-bit values of two characters, the first
// in the high byte (en is 0x656E, US is 0x5553). A code string is two
// letters ("de", country 0) or language, underscore and country ("en_US").
//
// Nothing here logs; failures give NULL or the codes given with each call.

#include <stdint.h>

#include "engine/icc/icc.h"
#include "engine/icc/tagtypes.h"

// ---------------------------------------------------------------------------
// Reading texts

// The 'desc' tag's text: a 'desc' type as icc_GetDescText, an 'mluc' type as
// icc_GetMlucText with these codes. NULL for a NULL handle, a PDF-based Lab
// profile, a missing tag or another type.
char *icc_GetDescriptionText(ICCProfile *profile, uint16_t language, uint16_t country,
                             const char *encoding);

// The text of a tag of type 'desc': its Unicode part when it has one that
// fits in the tag and converts, else its ASCII part read as MacRoman.
char *icc_GetDescText(ICCProfile *profile, uint32_t tagSig, const char *encoding);

// The text of a tag of type 'mluc' in the language the code string picks
// (NULL, or a string that does not parse, picks with codes 0; see
// icc_FindMlucText). When the conversion to the named encoding fails the
// UTF-8 text is returned.
char *icc_GetMlucText(ICCProfile *profile, uint32_t tagSig, const char *code,
                      const char *encoding);

// The text of the 'cprt' tag, of type 'text' or 'mluc'. When the conversion
// to the named encoding fails the UTF-8 text is returned.
char *icc_GetCprtText(ICCProfile *profile, uint16_t language, uint16_t country,
                      const char *encoding);

// The text of a tag of type 'text', read as MacRoman; NULL when the
// conversion to the named encoding fails.
char *icc_GetTextTagText(ICCProfile *profile, uint32_t tagSig, const char *encoding);

// Picks a record of a decoded 'mluc' form: the first whose language and
// country both match; else the last whose language matches; else the first.
// Returns its text as a new host-order UTF-16 string (no byte-order mark,
// zero-terminated; free() it), or NULL when the form has no records or
// memory runs out. The form must be well formed (as the loader or
// icc_CreateMlucType makes it).
uint16_t *icc_FindMlucText(const ICCMlucType *mluc, uint16_t language, uint16_t country);

// Parses "ll" or "ll_CC". 0; -1 for NULL arguments or any other form (the
// outputs are then left alone).
int icc_ParseLanguageCode(const char *code, uint16_t *country, uint16_t *language);

// ---------------------------------------------------------------------------
// Building tags. Each returns a new decoded form (free() it) and its stored
// size.

// A 'desc' form from a UTF-8 text: its ASCII rendering (characters ASCII
// lacks become '?') and its UTF-16 form led by the byte-order mark; n + 2m +
// 91 bytes for n ASCII characters and m UTF-16 units (mark and zero unit
// included). 0; -1 for NULL arguments, a failed conversion or no memory.
int icc_CreateDescType(const char *utf8, ICCDescType **record, uint32_t *size);

// A 'mluc' form of n texts (UTF-8; a NULL text leaves its record all zero)
// with their code strings (one that does not parse gives codes 0). 0; -1 for
// NULL arguments, n < 0, a failed conversion or no memory.
int icc_CreateMlucType(const char *const *texts, const char *const *codes, int n,
                       ICCMlucType **record, uint32_t *size);

// Stores a 'desc' form of the UTF-8 text under the tag (ICC_UpdateTag's
// result); -1 for a NULL profile or text or a failed conversion.
int icc_UpdateDescTag(ICCProfile *profile, uint32_t tagSig, const char *utf8);

// The table part of a 'vcgt' record: channels 3, entry count n and entry
// size 2 (host u16 each), then the three curves of n entries one after
// another, each entry stored big-endian as the stored tag wants it: 6n + 6
// bytes (free() it). 0; -1 for a NULL curve or output, n outside 0..65535 or
// no memory.
int icc_CreateVcgtTable(int n, const uint16_t *red, const uint16_t *green, const uint16_t *blue,
                        uint8_t **table, uint32_t *size);

// A decoded 'vcgt' form (gamma type 0, then the table part): 6n + 18 bytes,
// which is also the size given back. 0; -1 when the table or the record
// cannot be built.
int icc_CreateVcgtType(const uint16_t *red, const uint16_t *green, const uint16_t *blue, int n,
                       ICCVcgtType **record, uint32_t *size);

// ---------------------------------------------------------------------------
// Named-colour profiles

// The name prefixes (suffixes) of a named-colour profile: the 'ncl2' prefix
// (suffix), then each prefix (suffix) of the private 'kvtx' tag (type 'kvt2')
// whose 32 bytes differ from the 'ncl2' one. Each string holds at most 32
// characters, cut at the first NUL; free the list with icc_FreeStringList.
// 0; -1 for NULL arguments or a device class other than 'nmcl'; -12 when the
// 'ncl2' tag does not decode; -5 when memory runs out. On every failure but
// NULL arguments the outputs become NULL and 0.
int icc_GetNamedColorPrefixes(ICCProfile *profile, char ***list, int *count);
int icc_GetNamedColorSuffixes(ICCProfile *profile, char ***list, int *count);

// Frees each of the count strings and the list; NULL is accepted.
void icc_FreeStringList(char **list, int count);

// ---------------------------------------------------------------------------
// Shared with the profile builder (iccbuild.cpp)

// Builds a decoded 'desc' form from an ASCII text (n characters, copied as
// they are) and a host-order UTF-16 text of `units` units (byte-order mark
// included, no zero unit): n + 2(units + 1) + 91 bytes. NULL when memory
// runs out or the size does not fit in 32 bits.
ICCDescType *icc_MakeDescRecord(const char *ascii, const uint16_t *unicode, uint32_t units,
                                uint32_t *size);

#endif
