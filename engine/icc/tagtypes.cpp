/*
 * Converts ICC tag data between its stored big-endian bytes and a decoded form in host order. A
 * stored tag enters through icc_LoadTagType, which finds its type signature in kTagTypes and calls
 * that type's loader; icc_RestoreTagType goes the other way, choosing by the signature word in the
 * form. Both directions keep the same field offsets, so each restorer mirrors its loader. Loaders
 * refuse bad input with NULL and hand over a block the caller frees, while restorers fill a
 * destination of a given stored size. The size functions at the end work out stored and decoded
 * sizes from a form.
 */
#include "engine/icc/tagtypes.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "engine/icc/iccnumbers.h"
#include "engine/icc/kvttags.h"

// Loaders parse untrusted profile bytes: every count, offset and size is
// checked against the real size of the bytes, in 64 bits, before use.

namespace {

// Stands for "too large". It exceeds any 32-bit tag size, so a saturated product fails the later
// comparison with the room in the tag instead of wrapping to a small number that would pass.
constexpr uint64_t kSatMax = UINT64_MAX;

// a * b, saturating instead of wrapping.
uint64_t mulSat(uint64_t a, uint64_t b)
{
    // Dividing tests for overflow without causing it: a * b exceeds the maximum exactly when b >
    // kSatMax / a. The test of a first avoids a division by zero.
    if (a != 0 && b > kSatMax / a)
        return kSatMax;
    return a * b;
}

// a + b, saturating like mulSat, so a table size that has already saturated stays saturated when
// more tables are added.
uint64_t addSat(uint64_t a, uint64_t b)
{
    return (b > kSatMax - a) ? kSatMax : a + b;
}

// g^n, saturating.
uint64_t powSat(uint64_t g, unsigned n)
{
    uint64_t p = 1;
    // n can be as high as 255, since it comes from a count byte. A zero g ends the loop after one
    // step with 0, while n = 0 leaves the result at 1 whatever g is.
    for (unsigned i = 0; i < n && p != 0; i++)
        p = mulSat(p, g);
    return p;
}

// Rounds up to a multiple of 4, the spacing between curves in a run: 18 becomes 20, and 20 stays
// 20.
uint64_t round4(uint64_t v)
{
    return (v + 3) & ~(uint64_t)3;
}

// Narrows a 64-bit size for callers that return 32 bits; a size too large to express becomes
// UINT32_MAX rather than its low 32 bits.
uint32_t clampU32(uint64_t v)
{
    return v > UINT32_MAX ? UINT32_MAX : (uint32_t)v;
}

// Checks the type signature and the minimum size shared by every loader.
bool headOk(const uint8_t *bytes, uint32_t size, uint32_t sig, uint32_t minSize)
{
    // The pointer and size tests come first because reading the signature touches the bytes. The 8
    // is tested apart from minSize because newForm copies the reserved word at 4..7 for every
    // type.
    return bytes != NULL && size >= minSize && size >= 8 && icc_ReadSignature(bytes) == sig;
}

// New zero-filled form of `size` bytes (at least `minAlloc`) with the
// signature word and the reserved word as stored.
uint8_t *newForm(const uint8_t *bytes, uint32_t sig, uint64_t size, size_t minAlloc = 0)
{
    // calloc matters here: whatever a loader does not fill in, such as padding, gaps between
    // elements or an added NUL, reads as 0. The size must be at least 8, as the head is written
    // straight away.
    size_t n = std::max<size_t>((size_t)size, minAlloc);
    uint8_t *form = (uint8_t *)calloc(n ? n : 1, 1);
    if (form == NULL)
        return NULL;
    icc_WriteSignatureNative(form, sig);
    memcpy(form + 4, bytes + 4, 4);
    return form;
}

// Common exit of the loaders. *decodedSize is written only on success, so after a refusal the
// caller's variable keeps its old value.
void *finish(uint8_t *form, uint64_t decoded, uint32_t *decodedSize)
{
    if (form != NULL && decodedSize != NULL)
        *decodedSize = (uint32_t)decoded;
    return form;
}

// Restorer prologue: zero the destination and write the type signature and
// the reserved word (as far as `size` allows).
bool restoreHead(uint8_t *dest, const void *form, uint32_t size)
{
    if (dest == NULL)
        return false;
    // Zeroing comes before anything else so that fields a restorer skips, and padding it does not
    // write, end up as 0 in the stored tag. This also holds when the form is NULL.
    if (size > 0)
        memset(dest, 0, size);
    if (form == NULL)
        return false;
    const uint8_t *f = (const uint8_t *)form;
    // The head is put together in a local buffer so that a size under 8 can take just the first
    // part of it. In that case the result is false and the caller writes no fields.
    uint8_t head[8];
    icc_WriteSignature(head, icc_ReadSignatureNative(f));
    memcpy(head + 4, f + 4, 4);
    memcpy(dest, head, std::min<uint32_t>(size, 8));
    return size >= 8;
}

// Bounded field writers for the restorers: a field is written only when it
// lies wholly inside the stored size.
inline void put32(uint8_t *dest, uint32_t size, uint64_t pos, uint32_t v)
{
    // pos is 64 bits wide, so pos + 4 is computed without 32-bit wrapping. A field that would be
    // cut by the end of the tag is left out whole and stays 0.
    if (pos + 4 <= size)
        icc_WriteUInt32Number(dest + pos, v);
}

inline void put16(uint8_t *dest, uint32_t size, uint64_t pos, uint16_t v)
{
    if (pos + 2 <= size)
        icc_WriteUInt16Number(dest + pos, v);
}

// Copies bytes that need no change of order. Unlike put32 and put16 it shortens the copy to what
// fits instead of dropping it.
inline void putRaw(uint8_t *dest, uint32_t size, uint64_t pos, const uint8_t *src, uint64_t n)
{
    // Has to come before size - pos, which would otherwise wrap to a huge count.
    if (pos >= size)
        return;
    if (n > size - pos)
        n = size - pos;
    if (n > 0)
        memcpy(dest + pos, src, (size_t)n);
}

// Reads a host-order word of a decoded form. There is no bound here, so callers must know that the
// form reaches pos + 4.
inline uint32_t formU32(const void *form, size_t pos)
{
    return icc_ReadUInt32NumberNative((const uint8_t *)form + pos);
}

inline uint16_t formU16(const void *form, size_t pos)
{
    return icc_ReadUInt16NumberNative((const uint8_t *)form + pos);
}

// Number of parameters for each 'para' function type. An unknown type gives 0, which makes the
// parameter loops do nothing.
unsigned paraParamCount(unsigned functionType)
{
    static const unsigned counts[5] = {1, 3, 4, 5, 7};
    return functionType <= 4 ? counts[functionType] : 0;
}

// Each size is 12 bytes of head plus 4 per parameter, so this table must agree with
// paraParamCount: type 3 has 5 parameters and takes 12 + 20 = 32 bytes. An unknown type gives 16,
// so callers that must reject it have to test the type themselves.
uint32_t paraSizeForType(unsigned functionType)
{
    static const uint32_t sizes[5] = {16, 24, 28, 32, 40};
    return functionType <= 4 ? sizes[functionType] : 16;
}

} // namespace

// --- 'text' ------------------------------------------------------------------

void *icc_LoadTextType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize)
{
    if (!headOk(bytes, size, ICC_TYPE_TEXT, 8))
        return NULL;
    icc_LogPrint(4, "Loading text...\n");
    uint32_t chars = size - 8;
    // The decoded text is guaranteed to end in a NUL. Five characters stored without one make 13
    // bytes and decode to 14; a bare head of 8 decodes to 9. The test for no characters comes
    // first because bytes[size - 1] would then be part of the reserved word.
    bool addNul = chars == 0 || bytes[size - 1] != 0;
    uint64_t decoded = (uint64_t)size + (addNul ? 1 : 0);
    // Only a tag of UINT32_MAX bytes that lacks its NUL gets here: the extra byte would no longer
    // fit a 32-bit size.
    if (decoded > UINT32_MAX)
        return NULL;
    uint8_t *form = newForm(bytes, ICC_TYPE_TEXT, decoded);
    if (form == NULL)
        return NULL;
    // Copies the stored characters only. An added NUL is already there, because the form was
    // allocated zero-filled.
    memcpy(form + 8, bytes + 8, chars);
    return finish(form, decoded, decodedSize);
}

void icc_RestoreTextType(uint8_t *dest, const void *form, uint32_t size)
{
    icc_LogPrint(3, "Restoring text...\n");
    if (!restoreHead(dest, form, size))
        return;
    // Writes exactly the stored size. If the caller passes the original size of a text that had no
    // NUL, the one added by the loader lies past the end and is not written.
    putRaw(dest, size, 8, (const uint8_t *)form + 8, size - 8);
}

// --- 'desc' ------------------------------------------------------------------

void *icc_LoadDescType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize)
{
    if (!headOk(bytes, size, ICC_TYPE_DESC, 12))
        return NULL;
    icc_LogPrint(4, "Loading desc...\n");
    uint8_t *form = newForm(bytes, ICC_TYPE_DESC, size);
    if (form == NULL)
        return NULL;
    // Only this count is turned to host order. The bytes from 12 on are copied as stored, so
    // numbers among them are still big-endian in the form, and the restorer copies them back
    // unchanged.
    icc_WriteUInt32NumberNative(form + 8, icc_ReadUInt32Number(bytes + 8));
    memcpy(form + 12, bytes + 12, size - 12);
    return finish(form, size, decodedSize);
}

void icc_RestoreDescType(uint8_t *dest, const void *form, uint32_t size)
{
    icc_LogPrint(3, "Restoring desc...\n");
    if (!restoreHead(dest, form, size))
        return;
    put32(dest, size, 8, formU32(form, 8));
    if (size > 12)
        putRaw(dest, size, 12, (const uint8_t *)form + 12, size - 12);
}

// --- 'mft1' / 'mft2' ---------------------------------------------------------

namespace {

// Table bytes of a lut8: 256i + o g^i + 256o.
uint64_t lut8TableBytes(unsigned i, unsigned o, unsigned g)
{
    // Three inputs, three outputs and 33 grid points give 768 + 3 * 35937 + 768 = 109347 bytes.
    // High input counts overflow 64 bits in the grid term, which is why all of it saturates.
    return addSat(addSat(256ull * i, mulSat(o, powSat(g, i))), 256ull * o);
}

// Table entries of a lut16: i ni + o g^i + o no.
uint64_t lut16TableEntries(unsigned i, unsigned o, unsigned g, unsigned ni, unsigned no)
{
    return addSat(addSat((uint64_t)i * ni, mulSat(o, powSat(g, i))), (uint64_t)o * no);
}

// Shared by both lut types, whose first 48 bytes are laid out alike; callers must have checked
// that many. The four count bytes at 8 are copied as they are, and the nine matrix numbers at 12
// go to host order through a local array.
void loadLutHead(uint8_t *form, const uint8_t *bytes)
{
    memcpy(form + 8, bytes + 8, 4);
    int32_t m[9];
    icc_ReadS15Fixed16Array(bytes + 12, 9, m);
    memcpy(form + 12, m, sizeof m);
}

void restoreLutHead(uint8_t *dest, const uint8_t *f, uint32_t size)
{
    putRaw(dest, size, 8, f + 8, 4);
    // The matrix numbers are moved as plain 32-bit words: only the byte order changes, so no
    // precision is lost.
    for (int k = 0; k < 9; k++)
        put32(dest, size, 12 + 4 * k, formU32(f, 12 + 4 * k));
}

} // namespace

void *icc_LoadLut8Type(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize)
{
    if (!headOk(bytes, size, ICC_TYPE_LUT8, 48))
        return NULL;
    icc_LogPrint(4, "Loading mft1...\n");
    uint64_t tables = lut8TableBytes(bytes[8], bytes[9], bytes[10]);
    // headOk has ensured at least 48 bytes, so the subtraction cannot wrap. A saturated table size
    // fails here as well.
    if (tables > (uint64_t)size - 48)
        return NULL;
    // The decoded size follows from the counts, not from the stored size. Bytes after the output
    // tables are dropped, so a form can be smaller than the tag it came from.
    uint64_t decoded = 48 + tables;
    uint8_t *form = newForm(bytes, ICC_TYPE_LUT8, decoded);
    if (form == NULL)
        return NULL;
    loadLutHead(form, bytes);
    memcpy(form + 48, bytes + 48, (size_t)tables);
    return finish(form, decoded, decodedSize);
}

void icc_RestoreLut8Type(uint8_t *dest, const void *form, uint32_t size)
{
    icc_LogPrint(3, "Restoring mft1...\n");
    if (!restoreHead(dest, form, size))
        return;
    const uint8_t *f = (const uint8_t *)form;
    restoreLutHead(dest, f, size);
    uint64_t tables = lut8TableBytes(f[8], f[9], f[10]);
    // Limited by the destination size as well as by the tables. If size is larger than 48 +
    // tables, the rest keeps the zeros from restoreHead.
    putRaw(dest, size, 48, f + 48, tables);
}

void *icc_LoadLut16Type(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize)
{
    if (!headOk(bytes, size, ICC_TYPE_LUT16, 52))
        return NULL;
    icc_LogPrint(4, "Loading mft2...\n");
    unsigned ni = icc_ReadUInt16Number(bytes + 48);
    unsigned no = icc_ReadUInt16Number(bytes + 50);
    uint64_t entries = lut16TableEntries(bytes[8], bytes[9], bytes[10], ni, no);
    // The room is halved instead of doubling entries, because doubling a saturated count would
    // wrap. With 3 inputs, 3 outputs, 33 grid points and 256 entries per table, 109347 entries
    // need 218694 bytes after the head.
    if (entries > ((uint64_t)size - 52) / 2)
        return NULL;
    uint64_t decoded = 52 + 2 * entries;
    uint8_t *form = newForm(bytes, ICC_TYPE_LUT16, decoded);
    if (form == NULL)
        return NULL;
    loadLutHead(form, bytes);
    // The two table lengths must be in the form in host order, since the restorer and
    // icc_GetSize_LutType work out the number of entries from them.
    icc_WriteUInt16NumberNative(form + 48, (uint16_t)ni);
    icc_WriteUInt16NumberNative(form + 50, (uint16_t)no);
    uint16_t *dst = (uint16_t *)(form + 52);
    for (uint64_t k = 0; k < entries; k++)
        dst[k] = icc_ReadUInt16Number(bytes + 52 + 2 * k);
    return finish(form, decoded, decodedSize);
}

void icc_RestoreLut16Type(uint8_t *dest, const void *form, uint32_t size)
{
    icc_LogPrint(3, "Restoring mft2...\n");
    if (!restoreHead(dest, form, size))
        return;
    const uint8_t *f = (const uint8_t *)form;
    restoreLutHead(dest, f, size);
    unsigned ni = formU16(f, 48), no = formU16(f, 50);
    put16(dest, size, 48, (uint16_t)ni);
    put16(dest, size, 50, (uint16_t)no);
    uint64_t entries = lut16TableEntries(f[8], f[9], f[10], ni, no);
    // Guards size - 52 in the next step, which would wrap for a shorter destination.
    if (size < 52)
        return;
    entries = std::min<uint64_t>(entries, (size - 52) / 2);
    const uint16_t *src = (const uint16_t *)(f + 52);
    for (uint64_t k = 0; k < entries; k++)
        icc_WriteUInt16Number(dest + 52 + 2 * k, src[k]);
}

// --- 'curv' ------------------------------------------------------------------

void *icc_LoadCurveType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize)
{
    if (!headOk(bytes, size, ICC_TYPE_CURV, 12))
        return NULL;
    icc_LogPrint(4, "Loading Curve...\n");
    uint32_t n = icc_ReadUInt32Number(bytes + 8);
    // The sum is made in 64 bits; in 32 bits a large n could wrap to a small size and pass. An n
    // of 0 is accepted and leaves a curve without entries.
    if (12 + 2 * (uint64_t)n > size)
        return NULL;
    uint8_t *form = newForm(bytes, ICC_TYPE_CURV, size);
    if (form == NULL)
        return NULL;
    icc_WriteUInt32NumberNative(form + 8, n);
    uint16_t *dst = (uint16_t *)(form + 12);
    // Only the n entries are decoded. The form still has the full stored size, so stored bytes
    // after the last entry become 0 in it.
    for (uint32_t k = 0; k < n; k++)
        dst[k] = icc_ReadUInt16Number(bytes + 12 + 2 * (size_t)k);
    return finish(form, size, decodedSize);
}

void icc_RestoreCurveType(uint8_t *dest, const void *form, uint32_t size)
{
    if (!restoreHead(dest, form, size))
        return;
    uint32_t n = formU32(form, 8);
    put32(dest, size, 8, n);
    if (size < 12)
        return;
    // The count from the form is cut down to the entries that fit in size. restoreCurveRun relies
    // on this function too, passing one curve's own size.
    uint64_t count = std::min<uint64_t>(n, (size - 12) / 2);
    const uint16_t *src = (const uint16_t *)((const uint8_t *)form + 12);
    for (uint64_t k = 0; k < count; k++)
        icc_WriteUInt16Number(dest + 12 + 2 * k, src[k]);
}

// --- 'XYZ ' ------------------------------------------------------------------

void *icc_LoadXYZType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize)
{
    if (!headOk(bytes, size, ICC_TYPE_XYZ, 8))
        return NULL;
    icc_LogPrint(4, "Loading XYZ data...\n");
    uint8_t *form = newForm(bytes, ICC_TYPE_XYZ, size);
    if (form == NULL)
        return NULL;
    // Only whole XYZ triples are decoded. A size of 30 has 22 bytes after the head, so one triple
    // (3 values) is read and the last 10 bytes stay 0. The restorer uses the same formula and must
    // stay in step.
    uint32_t values = (size - 8) / 12 * 3;
    int32_t *dst = (int32_t *)(form + 8);
    for (uint32_t k = 0; k < values; k++)
        dst[k] = icc_ReadS15Fixed16Number(bytes + 8 + 4 * (size_t)k);
    return finish(form, size, decodedSize);
}

void icc_RestoreXYZType(uint8_t *dest, const void *form, uint32_t size)
{
    if (!restoreHead(dest, form, size))
        return;
    uint32_t values = (size - 8) / 12 * 3;
    for (uint32_t k = 0; k < values; k++)
        icc_WriteUInt32Number(dest + 8 + 4 * (size_t)k, formU32(form, 8 + 4 * (size_t)k));
}

// --- 'ncl2' ------------------------------------------------------------------

void *icc_LoadNamedColor2Type(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize)
{
    if (!headOk(bytes, size, ICC_TYPE_NCL2, 84))
        return NULL;
    icc_LogPrint(4, "Loading ncl2...\n");
    uint32_t n = icc_ReadUInt32Number(bytes + 12);
    uint32_t m = icc_ReadUInt32Number(bytes + 16);
    // A colour record takes 38 + 2m bytes: a 32-byte name, three 16-bit connection-space values
    // and m 16-bit device values. 2n * (m + 19) is the same total: 10 colours with 3 device values
    // give 20 * 22 = 440. The product can pass 64 bits, so it saturates.
    uint64_t entries = mulSat(2ull * n, (uint64_t)m + 19);
    if (entries > (uint64_t)size - 84)
        return NULL;
    uint8_t *form = newForm(bytes, ICC_TYPE_NCL2, size);
    if (form == NULL)
        return NULL;
    icc_WriteUInt32NumberNative(form + 8, icc_ReadUInt32Number(bytes + 8));
    icc_WriteUInt32NumberNative(form + 12, n);
    icc_WriteUInt32NumberNative(form + 16, m);
    // The prefix, the suffix and all colour records are copied as stored. Their 16-bit values
    // remain big-endian in the form, so readers must convert them.
    memcpy(form + 20, bytes + 20, size - 20);
    return finish(form, size, decodedSize);
}

void icc_RestoreNamedColor2Type(uint8_t *dest, const void *form, uint32_t size)
{
    if (!restoreHead(dest, form, size))
        return;
    for (int k = 0; k < 3; k++)
        put32(dest, size, 8 + 4 * k, formU32(form, 8 + 4 * k));
    if (size > 20)
        putRaw(dest, size, 20, (const uint8_t *)form + 20, size - 20);
}

// --- 'pseq' ------------------------------------------------------------------

void *icc_LoadProfileSeqDescType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize)
{
    if (!headOk(bytes, size, ICC_TYPE_PSEQ, 12))
        return NULL;
    icc_LogPrint(4, "Loading pseq...\n");
    uint8_t *form = newForm(bytes, ICC_TYPE_PSEQ, size);
    if (form == NULL)
        return NULL;
    // Only the number of profile descriptions goes to host order. The descriptions themselves stay
    // as stored, big-endian numbers included.
    icc_WriteUInt32NumberNative(form + 8, icc_ReadUInt32Number(bytes + 8));
    memcpy(form + 12, bytes + 12, size - 12);
    return finish(form, size, decodedSize);
}

void icc_RestoreProfileSeqDescType(uint8_t *dest, const void *form, uint32_t size)
{
    if (!restoreHead(dest, form, size))
        return;
    put32(dest, size, 8, formU32(form, 8));
    if (size > 12)
        putRaw(dest, size, 12, (const uint8_t *)form + 12, size - 12);
}

// --- 'mluc' ------------------------------------------------------------------

void *icc_LoadMlucType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize)
{
    if (!headOk(bytes, size, ICC_TYPE_MLUC, 16))
        return NULL;
    icc_LogPrint(4, "Loading mluc...\n");
    uint32_t r = icc_ReadUInt32Number(bytes + 8);
    uint32_t s = icc_ReadUInt32Number(bytes + 12);
    // r * s can need 64 bits, and adding 16 could then wrap, so both steps saturate. Together with
    // the 12-byte minimum for s below, this limits r to what the tag can hold and so bounds the
    // loops.
    uint64_t recordsEnd = addSat(16, mulSat(r, s));
    if (recordsEnd > size)
        return NULL;
    // A record must hold its 12 bytes of fields; shorter records would
    // overlap each other.
    if (r > 0 && s < 12)
        return NULL;
    // All string ranges are checked before anything is allocated. Offsets count from the start of
    // the tag, and the 64-bit sum keeps an offset near 2^32 plus a length from wrapping back into
    // range.
    for (uint32_t k = 0; k < r; k++) {
        const uint8_t *rec = bytes + 16 + (size_t)k * s;
        uint64_t length = icc_ReadUInt32Number(rec + 4);
        uint64_t offset = icc_ReadUInt32Number(rec + 8);
        if (offset + length > size)
            return NULL;
    }
    uint8_t *form = newForm(bytes, ICC_TYPE_MLUC, size);
    if (form == NULL)
        return NULL;
    icc_WriteUInt32NumberNative(form + 8, r);
    icc_WriteUInt32NumberNative(form + 12, s);
    // Each record keeps its stored place and spacing s. memcpy is used because s need not be a
    // multiple of 4, so a record may be unaligned. With s above 12, the extra bytes of a record
    // are not copied and read as 0.
    for (uint32_t k = 0; k < r; k++) {
        const uint8_t *rec = bytes + 16 + (size_t)k * s;
        ICCMlucRecord d;
        d.language = icc_ReadUInt16Number(rec);
        d.country = icc_ReadUInt16Number(rec + 2);
        d.length = icc_ReadUInt32Number(rec + 4);
        d.offset = icc_ReadUInt32Number(rec + 8);
        memcpy(form + 16 + (size_t)k * s, &d, sizeof d);
    }
    // Everything behind the records, the string data included, is copied unchanged; the 16-bit
    // characters stay big-endian.
    memcpy(form + recordsEnd, bytes + recordsEnd, size - (size_t)recordsEnd);
    return finish(form, size, decodedSize);
}

void icc_RestoreMlucType(uint8_t *dest, const void *form, uint32_t size)
{
    if (!restoreHead(dest, form, size))
        return;
    const uint8_t *f = (const uint8_t *)form;
    uint32_t r = formU32(f, 8), s = formU32(f, 12);
    put32(dest, size, 8, r);
    put32(dest, size, 12, s);
    if (size < 16)
        return;
    uint64_t recordsEnd = addSat(16, mulSat(r, s));
    // A record size under 12 has no room for the fields, so no records are written. The loop also
    // stops at the first record that would pass the end of the destination.
    if (s >= 12) {
        for (uint64_t k = 0; k < r && 16 + k * s + 12 <= size; k++) {
            uint64_t pos = 16 + k * s;
            ICCMlucRecord d;
            memcpy(&d, f + pos, sizeof d);
            icc_WriteUInt16Number(dest + pos, d.language);
            icc_WriteUInt16Number(dest + pos + 2, d.country);
            icc_WriteUInt32Number(dest + pos + 4, d.length);
            icc_WriteUInt32Number(dest + pos + 8, d.offset);
        }
    }
    // recordsEnd can be the saturated value here; the comparison then skips the copy, so the
    // subtraction does not wrap.
    if (recordsEnd < size)
        putRaw(dest, size, recordsEnd, f + recordsEnd, size - recordsEnd);
}

// --- 'chad' ------------------------------------------------------------------

void *icc_LoadChadType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize)
{
    // The size must match exactly: 8 bytes of head and nine 4-byte matrix numbers make 44. A
    // longer tag is refused rather than cut.
    if (!headOk(bytes, size, ICC_TYPE_CHAD, 44) || size != 44)
        return NULL;
    icc_LogPrint(4, "Loading chad...\n");
    uint8_t *form = newForm(bytes, ICC_TYPE_CHAD, size);
    if (form == NULL)
        return NULL;
    icc_ReadS15Fixed16Array(bytes + 8, 9, (int32_t *)(form + 8));
    return finish(form, size, decodedSize);
}

void icc_RestoreChadType(uint8_t *dest, const void *form, uint32_t size)
{
    if (!restoreHead(dest, form, size))
        return;
    for (int k = 0; k < 9; k++)
        put32(dest, size, 8 + 4 * k, formU32(form, 8 + 4 * k));
}

// --- 'sf32' ------------------------------------------------------------------

void *icc_LoadS15Fixed16ArrayType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize)
{
    // The head is itself a multiple of 4, so this test means that a whole number of values
    // follows. A tag of 8 bytes is accepted as an empty array.
    if (!headOk(bytes, size, ICC_TYPE_SF32, 8) || size % 4 != 0)
        return NULL;
    uint8_t *form = newForm(bytes, ICC_TYPE_SF32, size);
    if (form == NULL)
        return NULL;
    icc_ReadS15Fixed16Array(bytes + 8, (int)((size - 8) / 4), (int32_t *)(form + 8));
    return finish(form, size, decodedSize);
}

void icc_RestoreS15Fixed16ArrayType(uint8_t *dest, const void *form, uint32_t size)
{
    if (!restoreHead(dest, form, size))
        return;
    for (uint32_t pos = 8; pos + 4 <= size; pos += 4)
        icc_WriteUInt32Number(dest + pos, formU32(form, pos));
}

// --- 'para' ------------------------------------------------------------------

void *icc_LoadParametricCurveType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize)
{
    if (!headOk(bytes, size, ICC_TYPE_PARA, 16))
        return NULL;
    icc_LogPrint(4, "Loading para...\n");
    unsigned type = icc_ReadUInt16Number(bytes + 8);
    // The type has to be tested before its size is looked up, because paraSizeForType answers 16
    // for unknown types as well. A type 3 curve stored in 28 bytes is refused, as it needs 32.
    if (type > 4 || size < paraSizeForType(type))
        return NULL;
    // Room for all seven parameters, so that a reader of the form can never
    // run off its end; the decoded size stays the stored size.
    uint8_t *form = newForm(bytes, ICC_TYPE_PARA, size, sizeof(ICCParaType));
    if (form == NULL)
        return NULL;
    // Fields are filled in through the struct but read back by offset in the restorer (8, 10 and
    // 12 onwards), so the layout of ICCParaType must keep those offsets.
    ICCParaType *p = (ICCParaType *)form;
    p->functionType = (uint16_t)type;
    p->reserved2 = icc_ReadUInt16Number(bytes + 10);
    icc_ReadS15Fixed16Array(bytes + 12, (int)paraParamCount(type), p->params);
    return finish(form, size, decodedSize);
}

void icc_RestoreParametricCurveType(uint8_t *dest, const void *form, uint32_t size)
{
    if (!restoreHead(dest, form, size))
        return;
    unsigned type = formU16(form, 8);
    put16(dest, size, 8, (uint16_t)type);
    put16(dest, size, 10, formU16(form, 10));
    // The function type alone decides how many parameters are written; an unknown one writes none,
    // leaving the rest of the tag 0.
    unsigned count = paraParamCount(type);
    for (unsigned k = 0; k < count; k++)
        put32(dest, size, 12 + 4 * k, formU32(form, 12 + 4 * k));
}

// Size of one 'para' element, worked out from its function type. native says which byte order to
// read: 0 for stored bytes, as in loadCurveRun, and nonzero for a decoded form. The result is 0
// for NULL or another signature, but 16 for an unknown function type. At least 10 bytes must be
// readable.
uint32_t icc_GetSize_ParametricCurveType(const void *form, int native)
{
    if (form == NULL)
        return 0;
    const uint8_t *f = (const uint8_t *)form;
    uint32_t sig = native ? icc_ReadSignatureNative(f) : icc_ReadSignature(f);
    if (sig != ICC_TYPE_PARA)
        return 0;
    unsigned type = native ? icc_ReadUInt16NumberNative(f + 8) : icc_ReadUInt16Number(f + 8);
    return paraSizeForType(type);
}

// --- 'mAB ' / 'mBA ' ---------------------------------------------------------

namespace {

struct LutABLayout {
    unsigned countA, countB, countM;
};

// Curves per run: in 'mAB ' A per input, B and M per output; in 'mBA ' B and
// M per input, A per output.
LutABLayout lutABLayout(uint32_t sig, unsigned inputs, unsigned outputs)
{
    // An 'mAB ' with 4 inputs and 3 outputs has 4 A curves and 3 each of B and M. An 'mBA ' with 3
    // inputs and 4 outputs comes to the same counts.
    if (sig == ICC_TYPE_MAB)
        return {inputs, outputs, outputs};
    return {outputs, inputs, inputs};
}

// The bytes [start, end) that one decoded element covers, without its padding. kind keeps two
// different sorts of element with equal bounds from being taken for a shared one.
struct Range {
    uint64_t start, end;
    int kind; // 0 curve, 1 matrix, 2 CLUT
};

// Decodes one run of `count` curves starting at `pos` into the form.
bool loadCurveRun(const uint8_t *bytes, uint32_t size, uint8_t *form, uint64_t pos,
                  unsigned count, Range *ranges, size_t *nRanges)
{
    for (unsigned c = 0; c < count; c++) {
        // A curve's signature and the word at its offset 8 are needed to find its size, so 12
        // bytes must be there before either is read.
        if (pos + 12 > size)
            return false;
        uint32_t type = icc_ReadSignature(bytes + pos);
        uint64_t elemSize;
        if (type == ICC_TYPE_CURV)
            elemSize = 12 + 2 * (uint64_t)icc_ReadUInt32Number(bytes + pos + 8);
        else if (type == ICC_TYPE_PARA)
            elemSize = icc_GetSize_ParametricCurveType(bytes + pos, 0);
        else
            return false;
        // Once this passes, elemSize is no larger than size, so the casts to 32 bits below lose
        // nothing.
        if (pos + elemSize > size)
            return false;
        // The ordinary loaders work on the element as if it were a tag of its own. They return a
        // separate block, which is copied to the same offset in the large form and then freed.
        void *curve = (type == ICC_TYPE_CURV)
                          ? icc_LoadCurveType(bytes + pos, (uint32_t)elemSize, NULL)
                          : icc_LoadParametricCurveType(bytes + pos, (uint32_t)elemSize, NULL);
        if (curve == NULL)
            return false;
        // Copies elemSize bytes and not the whole block, because a 'para' form is allocated with
        // room for seven parameters and would run into the next curve.
        memcpy(form + pos, curve, (size_t)elemSize);
        free(curve);
        ranges[(*nRanges)++] = {pos, pos + elemSize, 0};
        // The next curve starts on a 4-byte boundary: three entries make 12 + 6 = 18 bytes, so it
        // follows at 20. The last step may move pos past the end of the tag, which does no harm as
        // it is tested before the next read.
        pos += round4(elemSize);
    }
    return true;
}

// Loads both 'mAB ' and 'mBA '; they differ only in signature and in curves per run. Every element
// keeps its stored offset in the form, and bytes that belong to no element become 0. Any failed
// check frees the form and gives NULL.
void *loadLutAB(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize, uint32_t sig)
{
    if (!headOk(bytes, size, sig, 32))
        return NULL;
    icc_LogPrint(4, sig == ICC_TYPE_MAB ? "Loading mAB ...\n" : "Loading mBA ...\n");
    unsigned inputs = bytes[8], outputs = bytes[9];
    uint32_t offB = icc_ReadUInt32Number(bytes + 12);
    uint32_t offMatrix = icc_ReadUInt32Number(bytes + 16);
    uint32_t offM = icc_ReadUInt32Number(bytes + 20);
    uint32_t offCLUT = icc_ReadUInt32Number(bytes + 24);
    uint32_t offA = icc_ReadUInt32Number(bytes + 28);
    LutABLayout lay = lutABLayout(sig, inputs, outputs);

    // Elements must lie after the head and start on a 4-byte boundary: the
    // decoded curves, matrix and grid are read in place as host words.
    const uint32_t offsets[5] = {offB, offMatrix, offM, offCLUT, offA};
    // An offset of 0 means that the element is absent. Others must point past the 32-byte head,
    // which the offsets themselves occupy.
    for (uint32_t off : offsets)
        if (off != 0 && (off < 32 || off % 4 != 0 || off >= size))
            return NULL;
    // The matrix size rules assume three M curves.
    if (offM != 0 && lay.countM != 3)
        return NULL;

    uint8_t *form = newForm(bytes, sig, size);
    if (form == NULL)
        return NULL;
    memcpy(form + 8, bytes + 8, 4);
    for (int k = 0; k < 5; k++)
        icc_WriteUInt32NumberNative(form + 12 + 4 * k, offsets[k]);

    // At most one range per curve (each at least 12 bytes) plus two.
    size_t maxRanges = (size_t)lay.countA + lay.countB + lay.countM + 2;
    // The array is never asked for with zero bytes, because of the two extra places, so NULL here
    // really means that memory ran out.
    Range *ranges = (Range *)malloc(maxRanges * sizeof(Range));
    size_t nRanges = 0;
    bool ok = ranges != NULL;

    // Elements are decoded from `bytes` and not from the form. Overlapping ones could therefore
    // spoil only the form, and that is thrown away when the ranges are compared below.
    if (ok && offB != 0)
        ok = loadCurveRun(bytes, size, form, offB, lay.countB, ranges, &nRanges);
    if (ok && offM != 0)
        ok = loadCurveRun(bytes, size, form, offM, lay.countM, ranges, &nRanges);
    if (ok && offA != 0)
        ok = loadCurveRun(bytes, size, form, offA, lay.countA, ranges, &nRanges);
    if (ok && offMatrix != 0) {
        if ((uint64_t)offMatrix + 48 > size) {
            ok = false;
        } else {
            // Twelve numbers, 48 bytes: the 3 by 3 matrix followed by its three offsets.
            icc_ReadS15Fixed16Array(bytes + offMatrix, 12, (int32_t *)(form + offMatrix));
            ranges[nRanges++] = {offMatrix, (uint64_t)offMatrix + 48, 1};
        }
    }
    if (ok && offCLUT != 0) {
        uint64_t pos = offCLUT;
        // The grid head is 20 bytes: 16 grid-point counts, the precision and 3 bytes of padding.
        // The precision is read only if that head lies inside the tag.
        unsigned precision = pos + 20 <= size ? bytes[pos + 16] : 0;
        // The grid has 16 grid-point bytes; precision is 1 or 2 bytes.
        if (pos + 20 > size || inputs > 16 || (precision != 1 && precision != 2)) {
            ok = false;
        } else {
            // Three inputs with 17 grid points each and three outputs give 3 * 4913 = 14739
            // values, or 29478 bytes at precision 2. A grid count of 0 gives no values, and the
            // element is then just its head.
            uint64_t values = outputs;
            for (unsigned k = 0; k < inputs; k++)
                values = mulSat(values, bytes[pos + k]);
            uint64_t dataBytes = mulSat(values, precision);
            if (dataBytes > size - (pos + 20)) {
                ok = false;
            } else {
                // The grid head consists of single bytes, so it needs no conversion, whichever
                // precision follows.
                memcpy(form + pos, bytes + pos, 20);
                if (precision == 1) {
                    memcpy(form + pos + 20, bytes + pos + 20, (size_t)dataBytes);
                } else {
                    uint16_t *dst = (uint16_t *)(form + pos + 20);
                    for (uint64_t k = 0; k < values; k++)
                        dst[k] = icc_ReadUInt16Number(bytes + pos + 20 + 2 * k);
                }
                ranges[nRanges++] = {pos, pos + 20 + dataBytes, 2};
            }
        }
    }

    // Elements must not overlap, or one element's decoding would change
    // another's counts after they were checked. Two runs may share the same
    // curves (same start and end).
    if (ok) {
        // After sorting by start, comparing neighbours is enough to find any overlap. A curve with
        // one entry at 32 ends at 46, so a grid at 44 is refused, while a run listed twice gives
        // equal neighbours and passes.
        std::sort(ranges, ranges + nRanges, [](const Range &a, const Range &b) {
            return a.start != b.start ? a.start < b.start : a.end < b.end;
        });
        for (size_t k = 1; k < nRanges && ok; k++) {
            const Range &p = ranges[k - 1], &q = ranges[k];
            bool same = p.start == q.start && p.end == q.end && p.kind == q.kind;
            if (q.start < p.end && !same)
                ok = false;
        }
    }
    free(ranges);
    if (!ok) {
        free(form);
        return NULL;
    }
    return finish(form, size, decodedSize);
}

// Restores one run of decoded curves; stops at a curve it cannot size or
// that does not fit.
void restoreCurveRun(uint8_t *dest, const uint8_t *f, uint32_t size, uint64_t pos, unsigned count)
{
    for (unsigned c = 0; c < count; c++) {
        if (pos + 12 > size)
            return;
        uint32_t type = icc_ReadSignatureNative(f + pos);
        uint64_t elemSize;
        if (type == ICC_TYPE_CURV)
            elemSize = 12 + 2 * (uint64_t)formU32(f, pos + 8);
        else if (type == ICC_TYPE_PARA)
            elemSize = icc_GetSize_ParametricCurveType(f + pos, 1);
        else
            return;
        if (pos + elemSize > size)
            return;
        // The element's own size is passed on, so the inner restorer zeroes and fills only that
        // part of the destination and leaves its neighbours alone.
        if (type == ICC_TYPE_CURV)
            icc_RestoreCurveType(dest + pos, f + pos, (uint32_t)elemSize);
        else
            icc_RestoreParametricCurveType(dest + pos, f + pos, (uint32_t)elemSize);
        pos += round4(elemSize);
    }
}

// Serves both types: the curve counts come from the signature in the form, not from the caller.
// Each element is checked against size once more and left as zeros if it does not fit.
void restoreLutAB(uint8_t *dest, const void *form, uint32_t size)
{
    if (!restoreHead(dest, form, size))
        return;
    const uint8_t *f = (const uint8_t *)form;
    putRaw(dest, size, 8, f + 8, 4);
    if (size < 32)
        return;
    uint32_t offsets[5];
    for (int k = 0; k < 5; k++) {
        offsets[k] = formU32(f, 12 + 4 * k);
        icc_WriteUInt32Number(dest + 12 + 4 * k, offsets[k]);
    }
    unsigned inputs = f[8], outputs = f[9];
    LutABLayout lay = lutABLayout(icc_ReadSignatureNative(f), inputs, outputs);
    uint32_t offB = offsets[0], offMatrix = offsets[1], offM = offsets[2];
    uint32_t offCLUT = offsets[3], offA = offsets[4];

    if (offB != 0)
        restoreCurveRun(dest, f, size, offB, lay.countB);
    if (offM != 0)
        restoreCurveRun(dest, f, size, offM, lay.countM);
    if (offA != 0)
        restoreCurveRun(dest, f, size, offA, lay.countA);
    if (offMatrix != 0 && (uint64_t)offMatrix + 48 <= size) {
        for (int k = 0; k < 12; k++)
            icc_WriteUInt32Number(dest + offMatrix + 4 * k, formU32(f, offMatrix + 4 * k));
    }
    if (offCLUT != 0 && (uint64_t)offCLUT + 20 <= size) {
        uint64_t pos = offCLUT;
        memcpy(dest + pos, f + pos, 20);
        unsigned precision = f[pos + 16];
        uint64_t values = outputs;
        // Stops at 16 inputs because the byte after the sixteenth grid count is the precision.
        for (unsigned k = 0; k < inputs && k < 16; k++)
            values = mulSat(values, f[pos + k]);
        uint64_t room = size - (pos + 20);
        // Both branches limit the number of values to the room left after the grid head; the
        // second counts in 16-bit units, hence room / 2.
        if (precision == 1) {
            putRaw(dest, size, pos + 20, f + pos + 20, std::min(values, room));
        } else {
            values = std::min(values, room / 2);
            for (uint64_t k = 0; k < values; k++)
                icc_WriteUInt16Number(dest + pos + 20 + 2 * k,
                                      formU16(f, (size_t)(pos + 20 + 2 * k)));
        }
    }
}

} // namespace

void *icc_LoadLutAToBType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize)
{
    return loadLutAB(bytes, size, decodedSize, ICC_TYPE_MAB);
}

void *icc_LoadLutBToAType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize)
{
    return loadLutAB(bytes, size, decodedSize, ICC_TYPE_MBA);
}

void icc_RestoreLutAToBType(uint8_t *dest, const void *form, uint32_t size)
{
    restoreLutAB(dest, form, size);
}

void icc_RestoreLutBToAType(uint8_t *dest, const void *form, uint32_t size)
{
    restoreLutAB(dest, form, size);
}

// --- 'clrt' / 'clro' ---------------------------------------------------------

void *icc_LoadColorantTableType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize)
{
    if (!headOk(bytes, size, ICC_TYPE_CLRT, 12))
        return NULL;
    icc_LogPrint(4, "Loading 'clrt'...\n");
    uint32_t n = icc_ReadUInt32Number(bytes + 8);
    // Each colorant takes 38 bytes: a 32-byte name and three 16-bit values. Three colorants need
    // 12 + 114 = 126 bytes. The 64-bit product cannot wrap for any n.
    if (12 + 38 * (uint64_t)n > size)
        return NULL;
    uint8_t *form = newForm(bytes, ICC_TYPE_CLRT, size);
    if (form == NULL)
        return NULL;
    icc_WriteUInt32NumberNative(form + 8, n);
    for (uint32_t k = 0; k < n; k++) {
        size_t pos = 12 + 38 * (size_t)k;
        memcpy(form + pos, bytes + pos, 32);
        for (int c = 0; c < 3; c++)
            icc_WriteUInt16NumberNative(form + pos + 32 + 2 * c,
                                        icc_ReadUInt16Number(bytes + pos + 32 + 2 * c));
    }
    return finish(form, size, decodedSize);
}

void icc_RestoreColorantTableType(uint8_t *dest, const void *form, uint32_t size)
{
    if (!restoreHead(dest, form, size))
        return;
    const uint8_t *f = (const uint8_t *)form;
    uint32_t n = formU32(f, 8);
    put32(dest, size, 8, n);
    // Writes only records that fit whole, so a count larger than the destination can hold ends the
    // loop early.
    for (uint64_t k = 0; k < n && 12 + 38 * (k + 1) <= size; k++) {
        size_t pos = 12 + 38 * (size_t)k;
        memcpy(dest + pos, f + pos, 32);
        for (int c = 0; c < 3; c++)
            icc_WriteUInt16Number(dest + pos + 32 + 2 * c, formU16(f, pos + 32 + 2 * c));
    }
}

void *icc_LoadColorantOrderType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize)
{
    if (!headOk(bytes, size, ICC_TYPE_CLRO, 12))
        return NULL;
    icc_LogPrint(4, "Loading 'clro'...\n");
    uint32_t n = icc_ReadUInt32Number(bytes + 8);
    if (12 + (uint64_t)n > size)
        return NULL;
    uint8_t *form = newForm(bytes, ICC_TYPE_CLRO, size);
    if (form == NULL)
        return NULL;
    icc_WriteUInt32NumberNative(form + 8, n);
    // The order is one byte per colorant, so it needs no conversion. Stored bytes after the n
    // entries are left as 0 in the form.
    memcpy(form + 12, bytes + 12, n);
    return finish(form, size, decodedSize);
}

void icc_RestoreColorantOrderType(uint8_t *dest, const void *form, uint32_t size)
{
    if (!restoreHead(dest, form, size))
        return;
    uint32_t n = formU32(form, 8);
    put32(dest, size, 8, n);
    putRaw(dest, size, 12, (const uint8_t *)form + 12, n);
}

// --- 'vcgt' (restore only) ---------------------------------------------------

void icc_RestoreVcgtType(uint8_t *dest, const void *form, uint32_t size)
{
    if (!restoreHead(dest, form, size))
        return;
    const uint8_t *f = (const uint8_t *)form;
    // The table has no loader for this type, so whoever builds the form must supply this word in
    // host order.
    uint32_t gammaType = formU32(f, 8);
    put32(dest, size, 8, gammaType);
    // For type 0 the three 16-bit words at 12, 14 and 16 are also host order and are converted
    // here. The data from 18 on, or from 12 on for other types, is copied unchanged, so it must
    // already be in stored byte order.
    if (gammaType == 0) {
        put16(dest, size, 12, formU16(f, 12));
        put16(dest, size, 14, formU16(f, 14));
        put16(dest, size, 16, formU16(f, 16));
        if (size > 18)
            putRaw(dest, size, 18, f + 18, size - 18);
    } else if (size > 12) {
        putRaw(dest, size, 12, f + 12, size - 12);
    }
}

// --- Dispatch tables ---------------------------------------------------------

namespace {

// One row per tag type. load may be NULL for a type that can only be written, and the lookups
// below test for that.
struct TagTypeEntry {
    uint32_t sig;
    ICCTagLoader load;
    ICCTagRestorer restore;
};

// The load table: these 20 types in this order; the restore table is the
// same list followed by 'vcgt'. The codecs of the private types 'kvt2',
// 'kvt1', 'kvt3' and 'kvt4' live in kvttags.cpp.
const TagTypeEntry kTagTypes[ICC_RESTORE_TABLE_COUNT] = {
    {ICC_TYPE_TEXT, icc_LoadTextType, icc_RestoreTextType},
    {ICC_TYPE_DESC, icc_LoadDescType, icc_RestoreDescType},
    {ICC_TYPE_LUT8, icc_LoadLut8Type, icc_RestoreLut8Type},
    {ICC_TYPE_LUT16, icc_LoadLut16Type, icc_RestoreLut16Type},
    {ICC_TYPE_CURV, icc_LoadCurveType, icc_RestoreCurveType},
    {ICC_TYPE_XYZ, icc_LoadXYZType, icc_RestoreXYZType},
    {ICC_TYPE_NCL2, icc_LoadNamedColor2Type, icc_RestoreNamedColor2Type},
    {ICC_TYPE_PSEQ, icc_LoadProfileSeqDescType, icc_RestoreProfileSeqDescType},
    {ICC_TYPE_KVT2, kvtExtractSigKvtNamedColorExtType, kvtRestoreKvtNamedColorExtType},
    {ICC_TYPE_KVT1, kvtExtractSigKvtProfileType, kvtRestoreKvtProfileType},
    {ICC_TYPE_KVT3, kvtExtractSigKvtNamedColorType, kvtRestoreKvtNamedColorType},
    {ICC_TYPE_KVT4, kvtExtractSigKvtDeviceLinkType, kvtRestoreKvtDeviceLinkType},
    {ICC_TYPE_MLUC, icc_LoadMlucType, icc_RestoreMlucType},
    {ICC_TYPE_CHAD, icc_LoadChadType, icc_RestoreChadType},
    {ICC_TYPE_SF32, icc_LoadS15Fixed16ArrayType, icc_RestoreS15Fixed16ArrayType},
    {ICC_TYPE_PARA, icc_LoadParametricCurveType, icc_RestoreParametricCurveType},
    {ICC_TYPE_MAB, icc_LoadLutAToBType, icc_RestoreLutAToBType},
    {ICC_TYPE_MBA, icc_LoadLutBToAType, icc_RestoreLutBToAType},
    {ICC_TYPE_CLRT, icc_LoadColorantTableType, icc_RestoreColorantTableType},
    {ICC_TYPE_CLRO, icc_LoadColorantOrderType, icc_RestoreColorantOrderType},
    {ICC_TYPE_VCGT, NULL, icc_RestoreVcgtType}, // restore table only
};

// Searches only the first `count` rows. The shorter load count depends on the restore-only row
// being last, so a new type with a loader belongs before it.
const TagTypeEntry *findEntry(uint32_t sig, int count)
{
    for (int k = 0; k < count; k++)
        if (kTagTypes[k].sig == sig)
            return &kTagTypes[k];
    return NULL;
}

} // namespace

void *icc_LoadTagType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize)
{
    // Four bytes are enough to read the signature; the loader that is chosen checks its own
    // minimum size.
    if (bytes == NULL || size < 4)
        return NULL;
    const TagTypeEntry *e = findEntry(icc_ReadSignature(bytes), ICC_LOAD_TABLE_COUNT);
    if (e == NULL || e->load == NULL)
        return NULL;
    return e->load(bytes, size, decodedSize);
}

int icc_IsLoadableType(uint32_t typeSig)
{
    const TagTypeEntry *e = findEntry(typeSig, ICC_LOAD_TABLE_COUNT);
    return e != NULL && e->load != NULL;
}

int icc_IsRestorableType(uint32_t typeSig)
{
    const TagTypeEntry *e = findEntry(typeSig, ICC_RESTORE_TABLE_COUNT);
    return e != NULL && e->restore != NULL;
}

int icc_RestoreTagType(uint8_t *dest, const void *form, uint32_t size)
{
    if (dest == NULL || form == NULL)
        return -1;
    // The signature in a form is in host order, unlike the stored one read by icc_LoadTagType. For
    // an unknown type the destination is left untouched.
    const TagTypeEntry *e = findEntry(formU32(form, 0), ICC_RESTORE_TABLE_COUNT);
    if (e == NULL || e->restore == NULL)
        return -1;
    // Restorers report nothing back, so 0 means that one was found and called; a size too small
    // for the tag still gives 0.
    e->restore(dest, form, size);
    return 0;
}

// --- Sizes -------------------------------------------------------------------

namespace {

// End of a run of decoded curves starting at pos: after its last curve,
// rounded to 4.
uint64_t curveRunEnd(const uint8_t *f, uint64_t pos, unsigned count)
{
    // There is no size to check against here, so the form must be one whose curves lie wholly
    // inside it, as loadLutAB ensures. Three curves of 256 entries take 524 bytes each and move
    // pos on by 1572.
    for (unsigned c = 0; c < count; c++) {
        uint32_t type = icc_ReadSignatureNative(f + pos);
        uint64_t elemSize;
        if (type == ICC_TYPE_CURV)
            elemSize = 12 + 2 * (uint64_t)formU32(f, (size_t)pos + 8);
        else if (type == ICC_TYPE_PARA)
            elemSize = icc_GetSize_ParametricCurveType(f + pos, 1);
        else
            break; // not a curve: the run cannot be followed further
        pos += round4(elemSize);
    }
    return pos;
}

} // namespace

uint32_t icc_GetSize_LutType(const void *form)
{
    // A NULL form gets signature 0 and so ends in the default case, before anything is read
    // through f.
    uint32_t sig = form ? formU32(form, 0) : 0;
    const uint8_t *f = (const uint8_t *)form;
    switch (sig) {
    case ICC_TYPE_LUT8:
        return clampU32(addSat(48, lut8TableBytes(f[8], f[9], f[10])));
    case ICC_TYPE_LUT16: {
        uint64_t entries = lut16TableEntries(f[8], f[9], f[10], formU16(f, 48), formU16(f, 50));
        return clampU32(addSat(52, mulSat(2, entries)));
    }
    case ICC_TYPE_MAB:
    case ICC_TYPE_MBA: {
        unsigned inputs = f[8], outputs = f[9];
        LutABLayout lay = lutABLayout(sig, inputs, outputs);
        uint32_t offB = formU32(f, 12), offMatrix = formU32(f, 16), offM = formU32(f, 20);
        uint32_t offCLUT = formU32(f, 24), offA = formU32(f, 28);
        // The element with the largest offset decides.
        uint32_t last = std::max({offB, offMatrix, offM, offCLUT, offA});
        // With no elements at all, the tag is only its 32-byte head.
        if (last == 0)
            return 32;
        uint64_t end;
        // When offsets are equal the first match decides, in the order grid, matrix, A, M, B.
        if (last == offCLUT) {
            uint64_t values = outputs;
            for (unsigned k = 0; k < inputs && k < 16; k++)
                values = mulSat(values, f[offCLUT + k]);
            end = addSat(offCLUT, round4(addSat(20, mulSat(values, f[offCLUT + 16]))));
        } else if (last == offMatrix) {
            end = (uint64_t)offMatrix + 48;
        } else if (last == offA) {
            end = curveRunEnd(f, offA, lay.countA);
        } else if (last == offM) {
            // The count is fixed at 3 because the loader refuses a tag with M curves unless there
            // are three of them.
            end = curveRunEnd(f, offM, 3);
        } else {
            end = curveRunEnd(f, offB, lay.countB);
        }
        // Curve runs and the grid are rounded up to 4, so the result can be up to 3 bytes more
        // than the size of a tag whose last element was stored without padding.
        return clampU32(end);
    }
    default:
        iccHelper_LogPrint(1, "icc_GetSize_LutType: Can't find Lut Type!\n");
        return 0;
    }
}

uint32_t icc_GetStoredSize(const void *form, uint32_t decodedSize)
{
    if (form == NULL)
        return 0;
    uint32_t sig = formU32(form, 0);
    // The lut loaders drop trailing bytes, so for these two the size comes from the counts in the
    // form. Other types return decodedSize; for a text that includes the NUL the loader may have
    // added.
    if (sig == ICC_TYPE_LUT8 || sig == ICC_TYPE_LUT16)
        return icc_GetSize_LutType(form);
    return decodedSize;
}

uint32_t icc_GetDecodedSize(const void *form, uint32_t storedSize)
{
    if (form == NULL)
        return 0;
    uint32_t sig = formU32(form, 0);
    if (sig == ICC_TYPE_LUT8 || sig == ICC_TYPE_LUT16)
        return icc_GetSize_LutType(form);
    // Repeats the loader's rule for the NUL, so the two must change together. The form holds the
    // stored characters at the same offsets, so its byte at storedSize - 1 shows whether one was
    // added: 13 stored bytes without a NUL give 14.
    if (sig == ICC_TYPE_TEXT) {
        if (storedSize <= 8)
            return 9;
        const uint8_t *f = (const uint8_t *)form;
        return f[storedSize - 1] != 0 ? storedSize + 1 : storedSize;
    }
    return storedSize;
}
