#pragma once

// The engine's call interface: a profile's texts per language and encoding,
// colorant tables and colorant order, the video-card gamma tag, total ink
// coverage, the goal data set of the private profile record, and the
// private description.
//
// Texts come out as new strings that the caller frees (CMM_FreeMemory or
// free); NULL means failure. An encoding argument names an encoding of the
// text-encoding layer ("UTF8", "Unicode", "MacRoman", "Cp1252", "ASCII",
// ...). Texts handed out with a NULL encoding are UTF-8 beginning with the
// byte-order mark EF BB BF; texts taken in with a NULL encoding are UTF-8,
// with or without the mark (cmm_toUtf8WithBom).
//
// A language code is two letters ("de") or two letters, an underscore and
// two letters of country ("en_US"). A multi-localized tag answers a code
// with the record of the same language and country, else the last record
// of the same language, else its first record; no code picks the first
// record.
//
// Every operation answers a NULL handle, a PDF-based Lab profile and a NULL
// required pointer with NULL or -1 and leaves the profile unchanged. Every
// walk over the records of a tag (languages, colorants, colorant order,
// packed records) is bounded by the tag's real size: a count that does not
// fit gives the error value.

#include <stdint.h>

#include "engine/icc/icc.h"

// ---------------------------------------------------------------------------
// Reading texts

// The text of the 'desc' tag (textDescription: its Unicode part, else its
// ASCII part, whatever the language; 'mluc': the record the language code
// picks). NULL for a language code of a length other than 2 or 5. When the
// conversion of an 'mluc' text to the encoding fails, the UTF-8 text is
// handed out.
char *CMM_GetDescription(ICCProfile *profile, const char *language, const char *encoding);

// The same for the 'cprt' tag (type 'text', read as MacRoman whatever the
// language, or 'mluc').
char *CMM_GetCopyright(ICCProfile *profile, const char *language, const char *encoding);

// The text of a tag of type 'text' (read as MacRoman) or textDescription.
// `unused` is not read. NULL for another type, a missing tag or a failed
// conversion to the encoding.
char *CMM_GetTagText(ICCProfile *profile, uint32_t tagSig, const char *unused,
                     const char *encoding);
char *CMM_GetDescTagText(ICCProfile *profile, uint32_t tagSig, const char *unused,
                         const char *encoding);

// The text of a tag of type 'mluc' that the language code picks; NULL for a
// language code of a length other than 2 or 5, another type or a missing
// tag. When the conversion to the encoding fails the UTF-8 text is handed
// out.
char *CMM_GetLocalizedTagText(ICCProfile *profile, uint32_t tagSig, const char *language,
                              const char *encoding);

// The languages of an 'mluc' tag as one new text of its records' codes in
// order, separated by commas ("en_US,de_DE"), and the number of records; a
// record without a country prints its two language letters alone ("de").
// A tag without records gives "" and 0. -1 for a tag of another type
// (a version 2 textDescription 'desc' among them), a missing tag or records
// that do not fit in the tag. The caller frees the list.
int CMM_GetTagLanguages(ICCProfile *profile, uint32_t tagSig, char **list, int *count);
// CMM_GetTagLanguages of the 'desc' tag.
int CMM_GetDescriptionLanguages(ICCProfile *profile, char **list, int *count);

// ---------------------------------------------------------------------------
// Writing texts

// Stores the text as a textDescription tag: ASCII part with "?" for every
// character that has no ASCII form, Unicode part with the exact text. -1
// when the tag exists with another type (an 'mluc' tag is never turned into
// a textDescription), for a NULL text or a failed conversion.
int CMM_SetDescTagText(ICCProfile *profile, uint32_t tagSig, const char *text,
                       const char *encoding);

// Stores an 'mluc' tag with one record per text, in the order given, each
// with the language and country of its code. texts and languages hold
// count entries (count >= 1; every text must convert and every code must
// be a language code). -1 when the tag exists with another type.
int CMM_SetLocalizedTagText(ICCProfile *profile, uint32_t tagSig, const char *const *texts,
                            const char *const *languages, int count, const char *encoding);

// Writes the 'desc' tag: from version 4.0 on all texts with their language
// codes as an 'mluc' tag (as CMM_SetLocalizedTagText); below that only the
// first text as a textDescription (as CMM_SetDescTagText; the language codes
// are not read and may be NULL).
int CMM_SetDescription(ICCProfile *profile, const char *const *texts,
                       const char *const *languages, int count, const char *encoding);

// Stores the private description 'kvtc': an 'mluc' tag with one record.
// The language (a language code) defaults to "en_US", the encoding to
// "Cp1252".
int CMM_SetPrivateDescription(ICCProfile *profile, const char *text, const char *language,
                              const char *encoding);
// CMM_GetLocalizedTagText of 'kvtc'.
char *CMM_GetPrivateDescription(ICCProfile *profile, const char *language,
                                const char *encoding);

// ---------------------------------------------------------------------------
// Video-card gamma

// Stores the 'vcgt' tag: a table of three channels (red, green, blue) of
// `count` 16-bit entries each (1..65535), stored big-endian.
int CMM_SetVideoCardGamma(ICCProfile *profile, const uint16_t *red, const uint16_t *green,
                          const uint16_t *blue, int count);

// ---------------------------------------------------------------------------
// Colorants

// Stores the colorant table 'clrt' (one colorant per channel of the data
// colour space) or, for a device link only, 'clot' (one per channel of the
// output space in the PCS field). names: count names of at most 31 bytes;
// xyz: count XYZ triples (white Y = 1). In a device link or a profile with a
// 'Lab ' PCS the values are stored as version 2 Lab against D50, otherwise
// as XYZ with 1.0 = 32768; each rounded and clamped to 0..65535. -1 when the
// count differs from the channel count or a name is NULL or too long.
int CMM_SetColorantTable(ICCProfile *profile, const char *const *names, const float *xyz,
                         int count);
int CMM_SetColorantTableOut(ICCProfile *profile, const char *const *names, const float *xyz,
                            int count);

// The name of colorant `index` (0 .. channel count - 1) of 'clrt' or, for a
// device link, 'clot', as a new text; its PCS value as an XYZ triple into
// xyz when xyz is not NULL. NULL for an index outside the channel count or
// outside the tag's records, a missing tag or one of another type.
char *CMM_GetColorant(ICCProfile *profile, int index, float *xyz);
char *CMM_GetColorantOut(ICCProfile *profile, int index, float *xyz);

// Copies the channel numbers of the 'clro' tag into order[0..]; length must
// equal the profile's channel count; never more entries than the tag holds
// or than length. 0 or -1.
int CMM_GetColorantOrder(ICCProfile *profile, int *order, int length);

// ---------------------------------------------------------------------------
// Total ink coverage and goal data

// The largest sum of the four inks over the grid of the CMYK printer
// profile's PCS-to-device table of the intent (0 'B2A0', 1 'B2A1', 2
// 'B2A2'), in 8-bit units (400 % is 1020); intent -1 gives the largest of
// the three. -1 for another profile, intent or table.
int CMM_GetTotalInkCoverage(ICCProfile *profile, int intent);

// Which goal data set of the private profile record 'kvto'.
#define CMM_GOAL_DEFAULT 1 // "DEFGOAL"
#define CMM_GOAL 2         // "GOAL"

// A new buffer with the bytes of the goal data set (1 "DEFGOAL", 2 "GOAL")
// kept in the private profile record 'kvto', and their count. -1 for
// another number, a missing or malformed record, or no record of that name
// (outputs untouched).
int CMM_GetGoalData(ICCProfile *profile, int which, uint8_t **buffer, uint32_t *size);

// ---------------------------------------------------------------------------
// Shared inside the interface

// New array of `count` new UTF-8 texts, each beginning with the byte-order
// mark (cmm_toUtf8WithBom of every text). NULL, with nothing left
// allocated, for a NULL array, a count below 1 or any text that is NULL or
// does not convert. Free it with L10N_FreeArray(array, count).
char **cmm_toUtf8StringArray(int count, const char *const *texts, const char *encoding);

// The colorant table ('clrt' or 'clot') setter and getter behind the
// CMM_ operations above.
int cmm_setColorantTable(ICCProfile *profile, uint32_t tagSig, const char *const *names,
                         const float *xyz, int count);
char *cmm_getColorant(int index, uint32_t tagSig, ICCProfile *profile, float *xyz);

// Finds the goal data set (1 "DEFGOAL", 2 "GOAL") in a 'kvt1' record of
// formSize bytes (decoded or stored) and hands out a copy of its bytes
// (a new buffer, at least one byte long) and their count. -1 for another
// number, a malformed record or no record of that name.
int cmm_findGoalBlob(int which, const void *form, uint32_t formSize, uint8_t **buffer,
                     uint32_t *size);

// The stored bytes of a profile sequence tag with two empty entries (no
// device attributes, empty textDescriptions for manufacturer and model), as
// a device link built from tables carries it: 416 bytes, which *data
// receives (the caller frees it) with their count in *size. Both outputs
// are set to NULL and 0 first. -1 for a NULL output or no memory.
int cmm_createEmptyProfileSequence(uint32_t *size, uint8_t **data);
