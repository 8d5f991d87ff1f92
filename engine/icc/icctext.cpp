// Text, description and named-colour tags: reading the texts of 'text',
// 'desc' and 'mluc' tags in a named encoding, building 'desc', 'mluc' and
// 'vcgt' forms, and the prefix and suffix lists of named-colour profiles.
//
// Decoded forms are read only within the decoded size the profile keeps
// for their slot; counts, offsets and lengths inside them come from
// outside and are checked against that size before use.

#include "engine/icc/icctext.h"

#include <stdlib.h>
#include <string.h>

#include "engine/brain/darray.h"
#include "engine/encodings/l10n.h"
#include "engine/icc/iccnumbers.h"

namespace {

// Turns the text-bearing tags of a profile into caller-owned strings and builds such tags from
// plain values. A reader gets a form and its size from loadForm, cuts the text out by type, brings
// it to UTF-8 and lets toEncoding produce the requested encoding. The builders go the other way,
// laying out header fields and text in a fresh buffer. Byte order is mixed inside one form:
// signatures and leading counts are in host order and use the Native codecs, while UTF-16 units
// and some inner counts stay big-endian. No state is kept between calls; the forms read belong to
// the profile.
const char kUnicode[] = "Unicode";
const char kMacRoman[] = "MacRoman";
const char kASCII[] = "ASCII";

const uint32_t kClassNamedColor = ICC_SIG('n', 'm', 'c', 'l');
const uint32_t kTagDesc = ICC_SIG('d', 'e', 's', 'c');
const uint32_t kTagCprt = ICC_SIG('c', 'p', 'r', 't');
const uint32_t kTagNcl2 = ICC_SIG('n', 'c', 'l', '2');
const uint32_t kTagKvtx = ICC_SIG('k', 'v', 't', 'x');

// Length of a name field: at most 32 bytes, cut at the first NUL.
const size_t kNameField = 32;

// The decoded form of a tag and its decoded size, when the tag loads and
// its form is of the given type (0: any type). No message is logged for a
// PDF-based Lab profile.
const uint8_t *loadForm(ICCProfile *profile, uint32_t tagSig, uint32_t typeSig, uint32_t *size)
{
    // A PDF-based Lab profile has no header block, so this test stops it before ICC_LoadTag is
    // reached.
    if (profile == NULL || profile->header == NULL)
        return NULL;
    int index = ICC_LoadTag(profile, tagSig);
    if (index < 0)
        return NULL;
    const uint8_t *form = (const uint8_t *)profile->tagData[index];
    uint32_t formSize = profile->tagDataSize[index];
    // The 8-byte minimum lets callers read the type signature and subtract 8 from the size without
    // going below zero.
    if (form == NULL || formSize < 8)
        return NULL;
    if (typeSig != 0 && icc_ReadSignatureNative(form) != typeSig)
        return NULL;
    *size = formSize;
    return form;
}

// Converts a UTF-8 text (taken over) to the named encoding. NULL encoding:
// the UTF-8 text itself. When the conversion fails the UTF-8 text is
// returned if keepOnFailure, else NULL.
char *toEncoding(char *utf8, const char *encoding, bool keepOnFailure)
{
    // Passing a NULL text straight through lets callers nest a conversion that may fail directly
    // in the argument.
    if (utf8 == NULL || encoding == NULL)
        return utf8;
    char *out = NULL;
    // On success the UTF-8 buffer is released here, so the caller ends up owning exactly one
    // string whichever path is taken.
    if (L10N_FromUTF8(utf8, encoding, &out) == 0 && out != NULL) {
        free(utf8);
        return out;
    }
    if (keepOnFailure)
        return utf8;
    free(utf8);
    return NULL;
}

// A host-order UTF-16 text (zero-terminated) as UTF-8, or NULL.
char *unicodeToUTF8(const uint16_t *units)
{
    // The input carries no length, so it must end in a zero unit; readUnitsBE appends one.
    char *out = NULL;
    if (L10N_ToUTF8((const char *)units, kUnicode, &out) != 0)
        return NULL;
    return out;
}

// n MacRoman bytes (cut at the first NUL) as UTF-8, or NULL.
char *macRomanToUTF8(const uint8_t *bytes, size_t n)
{
    // The field may fill all n bytes without a NUL, so the text is copied into a buffer one byte
    // longer and terminated there before conversion.
    const void *nul = memchr(bytes, 0, n);
    if (nul != NULL)
        n = (size_t)((const uint8_t *)nul - bytes);
    char *copy = (char *)malloc(n + 1);
    if (copy == NULL)
        return NULL;
    memcpy(copy, bytes, n);
    copy[n] = '\0';
    char *out = NULL;
    int result = L10N_ToUTF8(copy, kMacRoman, &out);
    free(copy);
    return result == 0 ? out : NULL;
}

// n big-endian UTF-16 units as a new host-order string with a zero unit.
uint16_t *readUnitsBE(const uint8_t *src, uint64_t n)
{
    // The callers work out n from the form's size beforehand, as nothing is checked here. An n of
    // 0 gives an empty string, not NULL, so NULL means that memory ran out.
    uint16_t *units = (uint16_t *)malloc(((size_t)n + 1) * sizeof(uint16_t));
    if (units == NULL)
        return NULL;
    for (uint64_t k = 0; k < n; k++)
        units[k] = icc_ReadUInt16Number(src + 2 * k);
    units[n] = 0;
    return units;
}

// --- 'desc' ----------------------------------------------------------------

char *descText(const uint8_t *form, uint32_t size, const char *encoding)
{
    if (size < 12)
        return NULL;
    // Held in 64 bits so that the sums below cannot wrap: a count of 0xFFFFFFFF plus 20 would
    // become 19 in 32 bits and pass the size test.
    uint64_t n = icc_ReadUInt32NumberNative(form + 8);
    // The Unicode count follows the ASCII bytes and the 4-byte language code.
    uint64_t m = 0;
    // The Unicode count ends at 12 + n + 8 = n + 20. It is big-endian, although the ASCII count
    // before it is in host order.
    if (n + 20 <= size)
        m = icc_ReadUInt32Number(form + 12 + n + 4);
    char *result = NULL;
    // The 90 bytes are the 12-byte head, the 8 bytes of language code and count, and the 70
    // ScriptCode bytes after the units. Testing n + 90 first keeps the subtraction from wrapping.
    // A form from icc_MakeDescRecord meets the limit exactly: 5 characters give n = 6, and with m
    // = 7 the size is 110, leaving 14 = 2 * 7.
    if (m > 0 && n + 90 <= size && 2 * m <= size - n - 90) {
        uint16_t *units = readUnitsBE(form + 12 + n + 8, m);
        if (units != NULL) {
            result = toEncoding(unicodeToUTF8(units), encoding, false);
            free(units);
        }
    }
    // Reached when there is no Unicode part, when it does not fit, or when its conversion failed;
    // passing false to toEncoding above is what turns that failure into NULL. An ASCII count
    // larger than the form is cut to the bytes present.
    if (result == NULL) {
        uint64_t available = size - 12;
        size_t count = (size_t)(n < available ? n : available);
        result = toEncoding(macRomanToUTF8(form + 12, count), encoding, false);
    }
    return result;
}

// --- 'mluc' ----------------------------------------------------------------

// Record choice and text of an 'mluc' form of `size` bytes.
uint16_t *findMlucText(const uint8_t *form, uint64_t size, uint16_t language, uint16_t country)
{
    if (size < 16)
        return NULL;
    uint64_t r = icc_ReadUInt32NumberNative(form + 8);
    uint64_t s = icc_ReadUInt32NumberNative(form + 12);
    // A record takes 12 bytes, so a smaller stride cannot hold one; the test also keeps the
    // division below from dividing by zero.
    if (r == 0 || s < 12)
        return NULL;
    // Only records that lie wholly inside the form are considered.
    uint64_t fit = (size - 16) / s;
    if (r > fit)
        r = fit;
    if (r == 0)
        return NULL;

    // The value r is one past the last index and serves as the "not found" mark for both
    // variables.
    uint64_t chosen = r;  // none yet
    uint64_t languageMatch = r;
    // An exact match ends the search, while a language match is overwritten by later ones. With
    // records en_US, en_GB and fr_FR, a request for en_AU ends with index 1, en_GB.
    for (uint64_t k = 0; k < r; k++) {
        ICCMlucRecord rec;
        // The stride comes from the form and need not be a multiple of 4, so the record is copied
        // out instead of being read through a cast pointer.
        memcpy(&rec, form + 16 + k * s, sizeof rec);
        if (rec.language == language && rec.country == country) {
            chosen = k;
            break;
        }
        if (rec.language == language)
            languageMatch = k;
    }
    if (chosen == r)
        chosen = languageMatch < r ? languageMatch : 0;

    ICCMlucRecord rec;
    memcpy(&rec, form + 16 + chosen * s, sizeof rec);
    // An odd byte length is rounded down to whole units: 7 becomes 6, or 3 units. An all-zero
    // record passes the range test and gives an empty string.
    uint64_t length = rec.length & ~(uint32_t)1;
    uint64_t offset = rec.offset;
    if (offset > size || length > size - offset)
        return NULL;
    return readUnitsBE(form + offset, length / 2);
}

char *mlucText(const uint8_t *form, uint32_t size, uint16_t language, uint16_t country,
               const char *encoding)
{
    uint16_t *units = findMlucText(form, size, language, country);
    if (units == NULL)
        return NULL;
    char *utf8 = unicodeToUTF8(units);
    free(units);
    return toEncoding(utf8, encoding, true);
}

// --- 'text' ----------------------------------------------------------------

char *textTagText(const uint8_t *form, uint32_t size, const char *encoding, bool keepOnFailure)
{
    // The text starts after the 8-byte type header. The size is at least 8 because the form comes
    // from loadForm.
    return toEncoding(macRomanToUTF8(form + 8, size - 8), encoding, keepOnFailure);
}

} // namespace

// ---------------------------------------------------------------------------
// Reading texts

char *icc_GetDescriptionText(ICCProfile *profile, uint16_t language, uint16_t country,
                             const char *encoding)
{
    uint32_t size = 0;
    // Type 0 accepts any form, since this tag may hold either of two types; the switch then picks
    // the reader, and a third type gives NULL.
    const uint8_t *form = loadForm(profile, kTagDesc, 0, &size);
    if (form == NULL)
        return NULL;
    switch (icc_ReadSignatureNative(form)) {
    case ICC_TYPE_DESC:
        return descText(form, size, encoding);
    case ICC_TYPE_MLUC:
        return mlucText(form, size, language, country, encoding);
    default:
        return NULL;
    }
}

char *icc_GetDescText(ICCProfile *profile, uint32_t tagSig, const char *encoding)
{
    uint32_t size = 0;
    const uint8_t *form = loadForm(profile, tagSig, ICC_TYPE_DESC, &size);
    return form != NULL ? descText(form, size, encoding) : NULL;
}

char *icc_GetMlucText(ICCProfile *profile, uint32_t tagSig, const char *code,
                      const char *encoding)
{
    uint32_t size = 0;
    const uint8_t *form = loadForm(profile, tagSig, ICC_TYPE_MLUC, &size);
    if (form == NULL)
        return NULL;
    uint16_t language = 0, country = 0;
    // The parser takes country before language, the reverse of mlucText. Codes 0 select a record
    // stored with language 0 if there is one, else the first record.
    if (code != NULL && icc_ParseLanguageCode(code, &country, &language) != 0)
        language = country = 0;
    return mlucText(form, size, language, country, encoding);
}

char *icc_GetCprtText(ICCProfile *profile, uint16_t language, uint16_t country,
                      const char *encoding)
{
    uint32_t size = 0;
    const uint8_t *form = loadForm(profile, kTagCprt, 0, &size);
    if (form == NULL)
        return NULL;
    switch (icc_ReadSignatureNative(form)) {
    case ICC_TYPE_TEXT:
        return textTagText(form, size, encoding, true);
    case ICC_TYPE_MLUC:
        return mlucText(form, size, language, country, encoding);
    default:
        return NULL;
    }
}

char *icc_GetTextTagText(ICCProfile *profile, uint32_t tagSig, const char *encoding)
{
    uint32_t size = 0;
    const uint8_t *form = loadForm(profile, tagSig, ICC_TYPE_TEXT, &size);
    return form != NULL ? textTagText(form, size, encoding, false) : NULL;
}

uint16_t *icc_FindMlucText(const ICCMlucType *mluc, uint16_t language, uint16_t country)
{
    if (mluc == NULL)
        return NULL;
    // A bare pointer brings no size, so the largest value stands in and the range checks no longer
    // limit anything. Counts, stride and offsets are then taken as they stand, which is why the
    // form must be well formed.
    return findMlucText((const uint8_t *)mluc, UINT64_MAX, language, country);
}

int icc_ParseLanguageCode(const char *code, uint16_t *country, uint16_t *language)
{
    if (code == NULL || country == NULL || language == NULL)
        return -1;
    // Looking at no more than 6 bytes is enough to tell lengths 2 and 5 from anything longer. Only
    // the length and the underscore are tested: the characters may be any bytes, and their case is
    // kept.
    size_t length = strnlen(code, 6);
    if (length == 2) {
        *language = (uint16_t)((uint8_t)code[0] << 8 | (uint8_t)code[1]);
        *country = 0;
        return 0;
    }
    if (length == 5 && code[2] == '_') {
        *language = (uint16_t)((uint8_t)code[0] << 8 | (uint8_t)code[1]);
        *country = (uint16_t)((uint8_t)code[3] << 8 | (uint8_t)code[4]);
        return 0;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Building tags

ICCDescType *icc_MakeDescRecord(const char *ascii, const uint16_t *unicode, uint32_t units,
                                uint32_t *size)
{
    if (ascii == NULL || unicode == NULL || size == NULL)
        return NULL;
    uint64_t n = strlen(ascii);
    uint64_t m = (uint64_t)units + 1;
    // The sum is 12 + (n + 1) + 8 + 2m + 70, where m counts the added zero unit. "Hello" with a
    // byte-order mark and 5 letters has n = 5 and m = 7, so 5 + 14 + 91 = 110 bytes.
    uint64_t total = n + 2 * m + 91;
    if (total > UINT32_MAX)
        return NULL;
    // The zero fill matters: it supplies the reserved word, the NUL of the ASCII part, the final
    // zero unit and the ScriptCode bytes, none of which is written below.
    uint8_t *record = (uint8_t *)calloc(1, (size_t)total);
    if (record == NULL)
        return NULL;
    icc_WriteSignatureNative(record, ICC_TYPE_DESC);
    icc_WriteUInt32NumberNative(record + 8, (uint32_t)(n + 1));
    memcpy(record + 12, ascii, (size_t)n);  // its NUL is already there
    uint8_t *p = record + 12 + n + 1;
    icc_WriteUInt32Number(p, 0);             // Unicode language code
    // Stored big-endian because descText reads it that way; the ASCII count at offset 8 is in host
    // order.
    icc_WriteUInt32Number(p + 4, (uint32_t)m);
    p += 8;
    for (uint32_t k = 0; k < units; k++)
        icc_WriteUInt16Number(p + 2 * (size_t)k, unicode[k]);
    // The zero unit and the 70 ScriptCode bytes stay zero.
    *size = (uint32_t)total;
    return (ICCDescType *)record;
}

int icc_CreateDescType(const char *utf8, ICCDescType **record, uint32_t *size)
{
    if (utf8 == NULL || record == NULL || size == NULL)
        return -1;
    char *ascii = NULL;
    if (L10N_FromUTF8(utf8, kASCII, &ascii) != 0)
        return -1;
    // The substitute byte is replaced in place, so the length stays the same. The cast makes the
    // comparison work whether char is signed or unsigned.
    for (char *c = ascii; *c; c++)
        if (*c == (char)L10N_SUBSTITUTE_BYTE)
            *c = '?';
    char *unicode = NULL;
    int count = 0;
    int result = -1;
    // The count becomes the number of units copied from the string, so a negative one is refused
    // before the cast to unsigned. The outputs are set only once the record exists.
    if (L10N_FromUTF8(utf8, kUnicode, &unicode) == 0 && L10N_CountChars(unicode, &count) == 0 &&
        count >= 0) {
        uint32_t recordSize = 0;
        ICCDescType *made =
            icc_MakeDescRecord(ascii, (const uint16_t *)unicode, (uint32_t)count, &recordSize);
        if (made != NULL) {
            *record = made;
            *size = recordSize;
            result = 0;
        }
    }
    free(unicode);
    free(ascii);
    return result;
}

int icc_CreateMlucType(const char *const *texts, const char *const *codes, int n,
                       ICCMlucType **record, uint32_t *size)
{
    if (texts == NULL || codes == NULL || record == NULL || size == NULL || n < 0)
        return -1;
    // Header and record table come first, so the texts start at this offset. Keeping sizes within
    // INT32_MAX lets them pass through the int sizes of DArray.
    uint64_t head = 16 + 12 * (uint64_t)n;
    if (head > INT32_MAX)
        return -1;
    // At least one element is requested, since calloc may return NULL for zero and that would look
    // like lack of memory. Zeroed records are what a NULL text leaves behind.
    ICCMlucRecord *records = (ICCMlucRecord *)calloc(n > 0 ? (size_t)n : 1, sizeof(ICCMlucRecord));
    DArray *strings = NULL;
    if (records == NULL || DArrayCreate(&strings, 100) != 0) {
        free(records);
        return -1;
    }

    int result = 0;
    for (int i = 0; i < n && result == 0; i++) {
        if (texts[i] == NULL)
            continue;
        uint16_t language = 0, country = 0;
        if (icc_ParseLanguageCode(codes[i], &country, &language) != 0)
            language = country = 0;
        char *unicode = NULL;
        if (L10N_FromUTF8(texts[i], kUnicode, &unicode) != 0) {
            result = -1;
            break;
        }
        const uint16_t *units = (const uint16_t *)unicode;
        size_t count = 0;
        while (units[count] != 0)
            count++;
        // The units after the byte-order mark, big-endian, and a zero unit.
        size_t skip = count > 0 && units[0] == 0xFEFF ? 1 : 0;
        // For "Hi" led by a mark, count is 3 and skip is 1, so 2 * (3 - 1 + 1) = 6 bytes are
        // stored, zero unit included.
        size_t bytes = 2 * (count - skip + 1);
        // Offsets count from the start of the form. With two texts head is 40: a first text of 6
        // bytes lies at 40 and the second starts at 46. This must be taken before DArrayAdd makes
        // the array grow.
        uint64_t offset = head + (uint64_t)DArrayGetSize(strings);
        uint8_t *stored = (uint8_t *)malloc(bytes);
        if (stored == NULL || bytes > INT32_MAX || offset + bytes > INT32_MAX) {
            free(stored);
            free(unicode);
            result = -1;
            break;
        }
        for (size_t k = skip; k < count; k++)
            icc_WriteUInt16Number(stored + 2 * (k - skip), units[k]);
        icc_WriteUInt16Number(stored + bytes - 2, 0);
        free(unicode);
        // A failed add ends the loop through its condition; the record filled in below is then
        // discarded with the rest.
        if (DArrayAdd(strings, stored, (int)bytes) != 0)
            result = -1;
        free(stored);
        records[i].language = language;
        records[i].country = country;
        records[i].offset = (uint32_t)offset;
        records[i].length = (uint32_t)bytes;
    }

    if (result == 0) {
        uint64_t total = head + (uint64_t)DArrayGetSize(strings);
        uint8_t *form = total <= UINT32_MAX ? (uint8_t *)calloc(1, (size_t)total) : NULL;
        if (form == NULL) {
            result = -1;
        } else {
            icc_WriteSignatureNative(form, ICC_TYPE_MLUC);
            icc_WriteUInt32NumberNative(form + 8, (uint32_t)n);
            icc_WriteUInt32NumberNative(form + 12, 12);
            // The table is copied as one block, so ICCMlucRecord must be exactly 12 bytes,
            // matching the stride written above.
            if (n > 0)
                memcpy(form + 16, records, 12 * (size_t)n);
            if (DArrayGetSize(strings) > 0)
                memcpy(form + head, DArrayGetData(strings), (size_t)DArrayGetSize(strings));
            *record = (ICCMlucType *)form;
            *size = (uint32_t)total;
        }
    }
    DArrayDestroy(&strings);
    free(records);
    return result;
}

int icc_UpdateDescTag(ICCProfile *profile, uint32_t tagSig, const char *utf8)
{
    if (profile == NULL || utf8 == NULL)
        return -1;
    ICCDescType *record = NULL;
    uint32_t size = 0;
    int result = icc_CreateDescType(utf8, &record, &size);
    if (result != 0)
        return result;
    result = ICC_UpdateTag(profile, tagSig, record, size);
    // The record is released here whatever ICC_UpdateTag returns, and its result is passed on
    // unchanged.
    free(record);
    return result;
}

int icc_CreateVcgtTable(int n, const uint16_t *red, const uint16_t *green, const uint16_t *blue,
                        uint8_t **table, uint32_t *size)
{
    if (red == NULL || green == NULL || blue == NULL || table == NULL || size == NULL || n < 0 ||
        n > 0xFFFF)
        return -1;
    // Three curves of 2-byte entries follow a 6-byte head: n = 256 gives 1542 bytes. With n = 0
    // only the head is made, though the curve pointers must still be non-NULL.
    size_t total = 6 * (size_t)n + 6;
    uint8_t *t = (uint8_t *)malloc(total);
    if (t == NULL)
        return -1;
    icc_WriteUInt16NumberNative(t, 3);
    icc_WriteUInt16NumberNative(t + 2, (uint16_t)n);
    icc_WriteUInt16NumberNative(t + 4, 2);
    const uint16_t *curves[3] = {red, green, blue};
    // The pointer runs on from one curve to the next, so green starts at 6 + 2n and blue at 6 +
    // 4n. The head is in host order, the entries big-endian.
    uint8_t *p = t + 6;
    for (const uint16_t *curve : curves)
        for (int k = 0; k < n; k++, p += 2)
            icc_WriteUInt16Number(p, curve[k]);
    *table = t;
    *size = (uint32_t)total;
    return 0;
}

int icc_CreateVcgtType(const uint16_t *red, const uint16_t *green, const uint16_t *blue, int n,
                       ICCVcgtType **record, uint32_t *size)
{
    if (record == NULL || size == NULL)
        return -1;
    uint8_t *table = NULL;
    uint32_t tableSize = 0;
    if (icc_CreateVcgtTable(n, red, green, blue, &table, &tableSize) != 0)
        return -1;
    // No overflow is possible: n is at most 65535, so the total stays at or below 393228 bytes.
    uint32_t total = tableSize + 12;
    uint8_t *form = (uint8_t *)malloc(total);
    if (form == NULL) {
        free(table);
        return -1;
    }
    icc_WriteSignatureNative(form, ICC_TYPE_VCGT);
    // The buffer comes from malloc, so the reserved word and the gamma type have to be written as
    // zeros explicitly.
    icc_WriteUInt32NumberNative(form + 4, 0);
    icc_WriteUInt32NumberNative(form + 8, 0);  // gamma type: table
    memcpy(form + 12, table, tableSize);
    free(table);
    *record = (ICCVcgtType *)form;
    *size = total;
    return 0;
}

// ---------------------------------------------------------------------------
// Named-colour profiles

namespace {

char *nameString(const uint8_t *field)
{
    // A name that fills all 32 bytes has no NUL, so the search is bounded and the terminator is
    // added to the copy.
    size_t n = strnlen((const char *)field, kNameField);
    char *s = (char *)malloc(n + 1);
    if (s != NULL) {
        memcpy(s, field, n);
        s[n] = '\0';
    }
    return s;
}

int namedColorList(ICCProfile *profile, char ***list, int *count, bool suffixes)
{
    if (profile == NULL || list == NULL || count == NULL)
        return -1;
    *list = NULL;
    *count = 0;
    if (profile->header == NULL || profile->header->deviceClass != kClassNamedColor)
        return -1;
    uint32_t ncl2Size = 0;
    const uint8_t *ncl2 = loadForm(profile, kTagNcl2, ICC_TYPE_NCL2, &ncl2Size);
    // The prefix occupies bytes 20 to 51 and the suffix bytes 52 to 83, so 84 bytes are needed for
    // both.
    if (ncl2 == NULL || ncl2Size < 84)
        return -12;
    const uint8_t *base = ncl2 + (suffixes ? 52 : 20);

    // The extension's entries that lie wholly inside its form.
    const uint8_t *entries = NULL;
    uint64_t entryCount = 0;
    uint32_t extSize = 0;
    // The extension is optional: without it, or when it is too short, the list holds just the
    // 'ncl2' name.
    const uint8_t *ext = loadForm(profile, kTagKvtx, ICC_TYPE_KVT2, &extSize);
    if (ext != NULL && extSize >= 12) {
        // The layout is a prefix count at 8, p names of 32 bytes from 12, a suffix count, then the
        // suffixes. With p = 2 the suffix count lies at 76 and the suffixes start at 80. Both
        // counts are big-endian and are cut to what fits.
        uint64_t p = icc_ReadUInt32Number(ext + 8);
        uint64_t pFit = (extSize - 12) / kNameField;
        if (p > pFit)
            p = pFit;
        if (!suffixes) {
            entries = ext + 12;
            entryCount = p;
        } else if (16 + kNameField * p <= extSize) {
            uint64_t s = icc_ReadUInt32Number(ext + 12 + kNameField * p);
            uint64_t sFit = (extSize - 16 - kNameField * p) / kNameField;
            entries = ext + 16 + kNameField * p;
            entryCount = s < sFit ? s : sFit;
        }
    }

    // One slot is for the 'ncl2' name. This loop must use the same test as the filling loop below,
    // or the array would not match the number of strings. All 32 bytes count, so names that differ
    // only after their NUL are both kept, as are repeats within the extension.
    uint64_t total = 1;
    for (uint64_t k = 0; k < entryCount; k++)
        if (memcmp(entries + kNameField * k, base, kNameField) != 0)
            total++;
    if (total > INT32_MAX)
        return -5;
    char **strings = (char **)calloc((size_t)total, sizeof(char *));
    if (strings == NULL)
        return -5;
    int made = 0;
    strings[made] = nameString(base);
    if (strings[made] == NULL) {
        free(strings);
        return -5;
    }
    made++;
    for (uint64_t k = 0; k < entryCount; k++) {
        const uint8_t *entry = entries + kNameField * k;
        if (memcmp(entry, base, kNameField) == 0)
            continue;
        strings[made] = nameString(entry);
        if (strings[made] == NULL) {
            // Here made counts just the strings already stored, so the partial list is released
            // without touching the failed slot.
            icc_FreeStringList(strings, made);
            return -5;
        }
        made++;
    }
    *list = strings;
    *count = made;
    return 0;
}

} // namespace

int icc_GetNamedColorPrefixes(ICCProfile *profile, char ***list, int *count)
{
    return namedColorList(profile, list, count, false);
}

int icc_GetNamedColorSuffixes(ICCProfile *profile, char ***list, int *count)
{
    return namedColorList(profile, list, count, true);
}

void icc_FreeStringList(char **list, int count)
{
    if (list == NULL)
        return;
    // The count must be the one returned with the list, as the array has no end mark.
    for (int i = 0; i < count; i++)
        free(list[i]);
    free(list);
}
