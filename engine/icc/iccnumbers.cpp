/*
 * Moves ICC numbers between byte buffers and host variables and converts fixed-point values to and
 * from float. The codecs come in two sets with matching parameters: the first reads and writes
 * big-endian bytes whatever the host's order, while the Native set copies host-order bytes
 * unchanged. In the big-endian set, the wider and composite codecs are built from the 16-bit and
 * 32-bit ones, so byte order is decided in very few places. Nothing here checks pointers or buffer
 * lengths, so the caller must provide the full width of each value. Apart from the log channels
 * defined first, the functions share no state.
 */
#include "engine/icc/iccnumbers.h"

#include <math.h>
#include <string.h>

BRAIN_LOG_CHANNEL(icc, "ICC", 0)
BRAIN_LOG_CHANNEL(iccHelper, "ICCHELPERAPI", 0)
BRAIN_LOG_CHANNEL(kvtTags, "KVTPTAGS", 2)

// --- Big-endian codecs -----------------------------------------------------

uint32_t icc_ReadUInt32Number(const uint8_t *src)
{
    // Each byte is widened before its shift; a plain uint8_t would promote to int, and a top byte
    // of 0x80 or more would reach the sign bit. Bytes 00 01 80 00 give 0x00018000, which is 1.5 as
    // s15Fixed16.
    return ((uint32_t)src[0] << 24) | ((uint32_t)src[1] << 16) | ((uint32_t)src[2] << 8) |
           (uint32_t)src[3];
}

uint32_t icc_ReadSignature(const uint8_t *src)
{
    // The first character lands in the high byte, so the bytes of "Lino" give 0x4C696E6F on any
    // host.
    return icc_ReadUInt32Number(src);
}

int32_t icc_ReadS15Fixed16Number(const uint8_t *src)
{
    return (int32_t)icc_ReadUInt32Number(src);
}

void icc_WriteUInt32Number(uint8_t *dest, uint32_t value)
{
    dest[0] = (uint8_t)(value >> 24);
    dest[1] = (uint8_t)(value >> 16);
    dest[2] = (uint8_t)(value >> 8);
    dest[3] = (uint8_t)value;
}

void icc_WriteSignature(uint8_t *dest, uint32_t sig)
{
    icc_WriteUInt32Number(dest, sig);
}

void icc_WriteS15Fixed16Number(uint8_t *dest, int32_t value)
{
    icc_WriteUInt32Number(dest, (uint32_t)value);
}

uint64_t icc_ReadUInt64Number(const uint8_t *src)
{
    return ((uint64_t)icc_ReadUInt32Number(src) << 32) | icc_ReadUInt32Number(src + 4);
}

// Takes the low word first although the high word is stored first. With low 1 and high 2 the bytes
// are 00 00 00 02 00 00 00 01, which icc_ReadUInt64Number returns as 0x0000000200000001.
void icc_WriteUInt64Number(uint8_t *dest, uint32_t low, uint32_t high)
{
    icc_WriteUInt32Number(dest, high);
    icc_WriteUInt32Number(dest + 4, low);
}

uint16_t icc_ReadUInt16Number(const uint8_t *src)
{
    return (uint16_t)(((unsigned)src[0] << 8) | src[1]);
}

void icc_WriteUInt16Number(uint8_t *dest, uint16_t value)
{
    dest[0] = (uint8_t)(value >> 8);
    dest[1] = (uint8_t)value;
}

void icc_ReadXYZNumber(const uint8_t *src, int32_t *xyz)
{
    xyz[0] = icc_ReadS15Fixed16Number(src);
    xyz[1] = icc_ReadS15Fixed16Number(src + 4);
    xyz[2] = icc_ReadS15Fixed16Number(src + 8);
}

void icc_WriteXYZNumber(uint8_t *dest, const int32_t *xyz)
{
    icc_WriteS15Fixed16Number(dest, xyz[0]);
    icc_WriteS15Fixed16Number(dest + 4, xyz[1]);
    icc_WriteS15Fixed16Number(dest + 8, xyz[2]);
}

// Returns the position just past the last element read, so calls can be chained through
// consecutive arrays. A count of zero or less yields NULL instead of src, so a caller with a
// possibly empty array must keep its own position.
const uint8_t *icc_ReadUInt16Array(const uint8_t *src, int n, uint16_t *dest)
{
    if (n <= 0)
        return NULL;
    for (int i = 0; i < n; i++, src += 2)
        dest[i] = icc_ReadUInt16Number(src);
    return src;
}

uint8_t *icc_WriteUInt16Array(const uint16_t *src, int n, uint8_t *dest)
{
    if (n <= 0)
        return NULL;
    for (int i = 0; i < n; i++, dest += 2)
        icc_WriteUInt16Number(dest, src[i]);
    return dest;
}

const uint8_t *icc_ReadS15Fixed16Array(const uint8_t *src, int n, int32_t *dest)
{
    if (n <= 0)
        return NULL;
    for (int i = 0; i < n; i++, src += 4)
        dest[i] = icc_ReadS15Fixed16Number(src);
    return src;
}

uint8_t *icc_WriteS15Fixed16Array(const int32_t *src, int n, uint8_t *dest)
{
    if (n <= 0)
        return NULL;
    for (int i = 0; i < n; i++, dest += 4)
        icc_WriteS15Fixed16Number(dest, src[i]);
    return dest;
}

const uint8_t *icc_ReadUInt32Array(const uint8_t *src, int n, uint32_t *dest)
{
    if (n <= 0)
        return NULL;
    for (int i = 0; i < n; i++, src += 4)
        dest[i] = icc_ReadUInt32Number(src);
    return src;
}

uint8_t *icc_WriteUInt32Array(const uint32_t *src, int n, uint8_t *dest)
{
    if (n <= 0)
        return NULL;
    for (int i = 0; i < n; i++, dest += 4)
        icc_WriteUInt32Number(dest, src[i]);
    return dest;
}

const uint8_t *icc_ReadUInt8Array(const uint8_t *src, int n, uint8_t *dest)
{
    if (n <= 0)
        return NULL;
    // memmove permits overlapping ranges. The guard above also keeps a negative n from turning
    // into a huge size_t.
    memmove(dest, src, (size_t)n);
    return src + n;
}

uint8_t *icc_WriteUInt8Array(const uint8_t *src, int n, uint8_t *dest)
{
    if (n <= 0)
        return NULL;
    memmove(dest, src, (size_t)n);
    return dest + n;
}

// --- Native twins ------------------------------------------------------------

uint32_t icc_ReadUInt32NumberNative(const uint8_t *src)
{
    uint32_t v;
    // memcpy is used because src may have any alignment; reading through a cast pointer would need
    // an aligned address.
    memcpy(&v, src, 4);
    return v;
}

uint32_t icc_ReadSignatureNative(const uint8_t *src)
{
    return icc_ReadUInt32NumberNative(src);
}

int32_t icc_ReadS15Fixed16NumberNative(const uint8_t *src)
{
    int32_t v;
    memcpy(&v, src, 4);
    return v;
}

void icc_WriteUInt32NumberNative(uint8_t *dest, uint32_t value)
{
    memcpy(dest, &value, 4);
}

void icc_WriteSignatureNative(uint8_t *dest, uint32_t sig)
{
    memcpy(dest, &sig, 4);
}

void icc_WriteS15Fixed16NumberNative(uint8_t *dest, int32_t value)
{
    memcpy(dest, &value, 4);
}

uint64_t icc_ReadUInt64NumberNative(const uint8_t *src)
{
    uint64_t v;
    memcpy(&v, src, 8);
    return v;
}

void icc_WriteUInt64NumberNative(uint8_t *dest, uint32_t low, uint32_t high)
{
    // Joining the halves by value puts them in the host's own word order, so
    // icc_ReadUInt64NumberNative gets the same number back on either endianness.
    uint64_t v = ((uint64_t)high << 32) | low;
    memcpy(dest, &v, 8);
}

uint16_t icc_ReadUInt16NumberNative(const uint8_t *src)
{
    uint16_t v;
    memcpy(&v, src, 2);
    return v;
}

void icc_WriteUInt16NumberNative(uint8_t *dest, uint16_t value)
{
    memcpy(dest, &value, 2);
}

void icc_ReadXYZNumberNative(const uint8_t *src, int32_t *xyz)
{
    memmove(xyz, src, 12);
}

void icc_WriteXYZNumberNative(uint8_t *dest, const int32_t *xyz)
{
    memmove(dest, xyz, 12);
}

// Copies three 4-byte values without interpreting them, so the byte order of the source is kept,
// whichever it is.
void icc_CopyXYZNumber(void *dest, const void *src)
{
    memmove(dest, src, 12);
}

const uint8_t *icc_ReadUInt16ArrayNative(const uint8_t *src, int n, uint16_t *dest)
{
    if (n <= 0)
        return NULL;
    // n is widened before the multiplication, so the byte count is not computed in int, where a
    // large n could overflow.
    memmove(dest, src, (size_t)n * 2);
    return src + (size_t)n * 2;
}

uint8_t *icc_WriteUInt16ArrayNative(const uint16_t *src, int n, uint8_t *dest)
{
    if (n <= 0)
        return NULL;
    memmove(dest, src, (size_t)n * 2);
    return dest + (size_t)n * 2;
}

const uint8_t *icc_ReadS15Fixed16ArrayNative(const uint8_t *src, int n, int32_t *dest)
{
    if (n <= 0)
        return NULL;
    memmove(dest, src, (size_t)n * 4);
    return src + (size_t)n * 4;
}

uint8_t *icc_WriteS15Fixed16ArrayNative(const int32_t *src, int n, uint8_t *dest)
{
    if (n <= 0)
        return NULL;
    memmove(dest, src, (size_t)n * 4);
    return dest + (size_t)n * 4;
}

const uint8_t *icc_ReadUInt32ArrayNative(const uint8_t *src, int n, uint32_t *dest)
{
    if (n <= 0)
        return NULL;
    memmove(dest, src, (size_t)n * 4);
    return src + (size_t)n * 4;
}

uint8_t *icc_WriteUInt32ArrayNative(const uint32_t *src, int n, uint8_t *dest)
{
    if (n <= 0)
        return NULL;
    memmove(dest, src, (size_t)n * 4);
    return dest + (size_t)n * 4;
}

const uint8_t *icc_ReadUInt8ArrayNative(const uint8_t *src, int n, uint8_t *dest)
{
    // Single bytes have no byte order, so both sets can share one implementation.
    return icc_ReadUInt8Array(src, n, dest);
}

uint8_t *icc_WriteUInt8ArrayNative(const uint8_t *src, int n, uint8_t *dest)
{
    return icc_WriteUInt8Array(src, n, dest);
}

// --- Fixed-point conversions ----------------------------------------------

float icc_S15Fixed16ToFloat(int32_t v)
{
    // Arithmetic shift keeps the sign in the integer part; the low 16 bits
    // are the (always positive) fraction.
    return (float)(v >> 16) + (float)(v & 0xFFFF) / 65536.0f;
}

int32_t icc_FloatToS15Fixed16(float x)
{
    // NaN would fail both range comparisons below and reach the integer cast, which is undefined
    // for it.
    if (isnan(x))
        return 0;
    // Scaling in double is exact for a float input. floor rounds towards minus infinity, so
    // -0.00001 (about -0.66 after scaling) becomes -1, not 0, while 1.5 becomes exactly 98304.
    double v = floor((double)x * 65536.0);
    // Out-of-range values, infinities included, saturate at the limits. Both limits are exact in
    // double; a float could not hold 2147483647.
    if (v <= -2147483648.0)
        return INT32_MIN;
    if (v >= 2147483647.0)
        return INT32_MAX;
    return (int32_t)v;
}

float icc_U8Fixed8ToFloat(uint32_t v)
{
    // Only the low 16 bits count and they are unsigned, so results run from 0 to just under 256;
    // 0x0180 gives 384 / 256 = 1.5.
    return (float)(v & 0xFFFF) / 256.0f;
}
