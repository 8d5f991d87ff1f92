#ifndef ENGINE_ENCODINGS_L10N_H
#define ENGINE_ENCODINGS_L10N_H

// Text encodings (log tag "L10N").
//
// The engine keeps its texts as zero-terminated 8-bit strings; international
// text is UTF-8 and always starts with the byte-order mark EF BB BF. These
// functions convert such text to and from other encodings chosen by name:
//   "UTF8"     UTF-8 with byte-order mark (only normalised: Kana composition);
//   "Unicode"  UTF-16 with a byte-order mark, as a zero-terminated sequence of
//              16-bit units in the machine's byte order (read up to its first
//              zero unit, so such a text must end with two zero bytes);
//   any other  a single- or double-byte table encoding, from the table file
//              "/scsi0/l10n/encoding/<name>" when there is one, else one of the
//              built-in tables "ASCII", "MacRoman", "MacCentralEurope",
//              "MacCyrillic", "Cp1250", "Cp1251", "Cp1252".
// A table file is used only when it is a regular file and reads whole: a
// named pipe or device there is never opened, and a binary table file that
// ends inside a block yields no table; in both cases the built-in table of the
// name is used as for a missing file (no built-in: unknown encoding). In a
// text table file a cut last line is ignored like any malformed line.
// A NULL or empty encoding name means "MacRoman". A name that contains "/" or
// ".." is never a file name: it is an unknown encoding.
//
// Result codes: 0 success, -99 bad argument or failed conversion, -16 unknown
// encoding. Conversions return a new text that the caller releases with
// L10N_Free; the input is never changed. All conversions and table loads run
// under the engine lock "l10n".

#include <stdint.h>

#include "engine/brain/logchannel.h"

#define L10N_ERR_FAILED (-99)
#define L10N_ERR_UNKNOWN_ENCODING (-16)

#define L10N_DEFAULT_ENCODING "MacRoman"
#define L10N_REPLACEMENT_CHAR 0xFFFD  // Unicode value of an unknown input code
#define L10N_SUBSTITUTE_BYTE 0x1A     // output for an unmappable character
#define L10N_SUBSTITUTE_WORD 0x1A1A   // the same in a double-byte-only table

// One encoding's conversion tables; built once, kept in the table cache until
// L10N_FreeTables.
typedef struct L10NTable {
    uint8_t singleByteOnly;    // 1 when the table has no double-byte codes
    uint8_t leadFlags[256];    // 1 for each byte value that starts a 2-byte code
    uint16_t toUnicode[256];   // Unicode value; for a lead byte its row offset
    uint16_t *rows;            // (lead bytes x 256) Unicode values, or NULL
    uint16_t pageOffsets[256]; // per high byte of a Unicode value: its page
    uint16_t *pages;           // (pages x 256) codes; >= 256 means two bytes
    const uint16_t *preMap;    // (from, to) pairs applied before encoding, or NULL
    int preMapLength;          // number of 16-bit values in preMap
} L10NTable;

// Converts text in the named encoding to UTF-8 (with byte-order mark).
// 0 and *out set; -99 when text or out is NULL or the conversion fails; -16
// when no table exists for the name (*out untouched).
int L10N_ToUTF8(const char *text, const char *encoding, char **out);

// Converts UTF-8 text (with byte-order mark) to the named encoding; the same
// codes as L10N_ToUTF8.
int L10N_FromUTF8(const char *text, const char *encoding, char **out);

// Counts the characters of a UTF-16 text (starting FE FF or FF FE: 16-bit
// units before the first zero unit) or a UTF-8 text (starting EF BB BF: lead
// bytes before the terminator); the mark counts. -16 for any other text, -99
// for NULL or a UTF-8 text that ends inside a character. The count is stored
// only when count is not NULL.
int L10N_CountChars(const char *text, int *count);

// Frees a text returned by the conversions: 0, or -99 for NULL.
int L10N_Free(char *text);

// Frees count texts and the array itself: 0, or -99 for NULL.
int L10N_FreeArray(char **texts, int count);

// 1 when every byte before the terminator lies in 32..126 (also for an empty
// text), else 0 (also for NULL).
int L10N_IsPrintableASCII(const char *text);

// The name-table handle of the default encoding, "MacRoman".
uint32_t L10N_DefaultEncoding(void);

// Frees every cached table and cache node. Engine shutdown only: takes no lock.
void L10N_FreeTables(void);

BRAIN_LOG_CHANNEL_DECL(L10N)

// ---------------------------------------------------------------------------
// Shared between the module's own sources.

// The built-in table of a name (256 Unicode values), or NULL.
const uint16_t *l10n_BuiltinTable(const char *name);

// The "SJIS" pre-mapping list: L10N_SJIS_PREMAP_LENGTH values in (from, to)
// pairs.
#define L10N_SJIS_PREMAP_LENGTH 28
extern const uint16_t l10n_SJISPreMap[L10N_SJIS_PREMAP_LENGTH];

// The canonical composition of a kana (U+3040..U+30FF) with a following U+3099
// or U+309A, or 0 when there is none.
uint16_t l10n_ComposeKana(uint32_t ch, uint32_t mark);

// Builds the table of an encoding from its table file at the given real path,
// or from the built-in table of the same name when the file yields none.
// NULL when neither exists or memory runs out. Free it with l10n_FreeTable.
L10NTable *l10n_LoadTable(const char *path, const char *name);
void l10n_FreeTable(L10NTable *table);

#endif
