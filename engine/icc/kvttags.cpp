#include "engine/icc/kvttags.h"

#include <stdlib.h>
#include <string.h>

#include "engine/icc/iccnumbers.h"
#include "engine/icc/tagtypes.h"

// The private tags are read from outside profiles: every length is checked
// against the real size of the bytes, in 64 bits, before it is used.

namespace {

// A zero-filled decoded form of `size` bytes (plus 4 bytes of slack) with
// the type word in host order and everything after it copied as stored.
uint8_t *copyForm(const uint8_t *bytes, uint32_t size, uint32_t sig)
{
    uint8_t *form = (uint8_t *)calloc((size_t)size + 4, 1);
    if (form == NULL)
        return NULL;
    icc_WriteSignatureNative(form, sig);
    memcpy(form + 4, bytes + 4, (size_t)size - 4);
    return form;
}

// Restores the head (type word big-endian) and copies every other byte of
// the form as it is; `countAt8` turns the host count at byte 8 back into
// big-endian.
void restoreAsStored(uint8_t *dest, const void *form, uint32_t size, bool countAt8)
{
    if (dest == NULL)
        return;
    if (size > 0)
        memset(dest, 0, size);
    if (form == NULL)
        return;
    const uint8_t *f = (const uint8_t *)form;
    uint8_t head[12];
    icc_WriteSignature(head, icc_ReadSignatureNative(f));
    memcpy(head + 4, f + 4, 4);
    uint32_t headSize = 8;
    if (countAt8) {
        if (size >= 12)
            icc_WriteUInt32Number(head + 8, icc_ReadUInt32NumberNative(f + 8));
        headSize = 12;
    }
    uint32_t n = size < headSize ? size : headSize;
    memcpy(dest, head, n);
    if (size > headSize)
        memcpy(dest + headSize, f + headSize, size - headSize);
}

// The type word of a 'kvt1' form, decoded (host) or stored (big-endian).
bool isProfileType(const uint8_t *f)
{
    return icc_ReadSignatureNative(f) == ICC_TYPE_KVT1 || icc_ReadSignature(f) == ICC_TYPE_KVT1;
}

// Writes a length-prefixed text (length with its NUL; 0 and no bytes for
// NULL) at *pos and advances it.
void putText(uint8_t *buf, uint64_t &pos, const char *text)
{
    if (text == NULL) {
        icc_WriteUInt32Number(buf + pos, 0);
        pos += 4;
        return;
    }
    size_t n = strlen(text) + 1;
    icc_WriteUInt32Number(buf + pos, (uint32_t)n);
    memcpy(buf + pos + 4, text, n);
    pos += 4 + n;
}

uint64_t textLength(const char *text)
{
    return text == NULL ? 0 : (uint64_t)strlen(text) + 1;
}

void putDate(uint8_t *buf, uint64_t pos, const uint16_t *date)
{
    for (int k = 0; k < 6; k++)
        icc_WriteUInt16Number(buf + pos + 2 * k, date != NULL ? date[k] : 0);
}

} // namespace

// --- Loaders -------------------------------------------------------------------

void *kvtExtractSigKvtProfileType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize)
{
    kvtTags_LogPrint(4, "Loading  kvt1...\n");
    if (bytes == NULL) {
        if (size != 0)
            kvtTags_LogPrint(2, "kvtExtractSigKvtProfileType(): buffer size specified, and NULL buffer passed\n");
        return NULL;
    }
    if (size == 0) {
        kvtTags_LogPrint(2, "kvtExtractSigKvtProfileType(): buffer data available, but 0 size specified\n");
        return NULL;
    }
    if (size < 8 || icc_ReadSignature(bytes) != ICC_TYPE_KVT1)
        return NULL;
    uint8_t *form = copyForm(bytes, size, ICC_TYPE_KVT1);
    if (form == NULL) {
        kvtTags_LogPrint(2, "kvtExtractSigKvtProfileType(): Unable to allocate memory for kvtProfType.\n");
        return NULL;
    }
    if (decodedSize != NULL)
        *decodedSize = size;
    return form;
}

void *kvtExtractSigKvtNamedColorExtType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize)
{
    kvtTags_LogPrint(4, "Loading kvt2 ...\n");
    if (bytes == NULL || size < 8 || icc_ReadSignature(bytes) != ICC_TYPE_KVT2)
        return NULL;
    uint8_t *form = copyForm(bytes, size, ICC_TYPE_KVT2);
    if (form == NULL) {
        kvtTags_LogPrint(1, "kvtExtractSigKvtNamedColorExtType(): Unable to allocate memory for kvtNamedColorExtType.\n");
        return NULL;
    }
    if (decodedSize != NULL)
        *decodedSize = size;
    return form;
}

namespace {

// The 'kvt3' and 'kvt4' loaders differ only in their type and messages.
struct CountedTypeMessages {
    const char *nullBuffer;
    const char *zeroSize;
    const char *wrongSig;
    const char *noMemory;
    int noMemoryLevel;
};

void *loadCountedType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize, uint32_t sig,
                      const CountedTypeMessages &m)
{
    if (bytes == NULL) {
        if (size != 0)
            kvtTags_LogPrint(2, "%s", m.nullBuffer);
        return NULL;
    }
    if (size == 0) {
        kvtTags_LogPrint(2, "%s", m.zeroSize);
        return NULL;
    }
    if (size >= 4 && icc_ReadSignature(bytes) != sig) {
        kvtTags_LogPrint(2, "%s", m.wrongSig);
        return NULL;
    }
    if (size < 12)
        return NULL;
    uint8_t *form = copyForm(bytes, size, sig);
    if (form == NULL) {
        kvtTags_LogPrint(m.noMemoryLevel, "%s", m.noMemory);
        return NULL;
    }
    icc_WriteUInt32NumberNative(form + 8, icc_ReadUInt32Number(bytes + 8));
    if (decodedSize != NULL)
        *decodedSize = size;
    return form;
}

} // namespace

void *kvtExtractSigKvtNamedColorType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize)
{
    static const CountedTypeMessages m = {
        "kvtExtractSigKvtNamedColorType: buffer size specified, but NULL buffer passed\n",
        "kvtExtractSigKvtNamedColorType: buffer data availavle, but 0 size specified\n",
        "kvtExtractSigKvtNamedColorType: wrong signature\n",
        "kvtExtractSigKvtNamedColorType: malloc failed\n",
        1,
    };
    return loadCountedType(bytes, size, decodedSize, ICC_TYPE_KVT3, m);
}

void *kvtExtractSigKvtDeviceLinkType(const uint8_t *bytes, uint32_t size, uint32_t *decodedSize)
{
    static const CountedTypeMessages m = {
        "kvtExtractSigKvtDeviceLinkType: buffer size specified, but NULL buffer passed.\n",
        "kvtExtractSigKvtDeviceLinkType: buffer data available, but 0 size specified\n",
        "kvtExtractSigKvtDeviceLinkType: wrong signature.\n",
        "kvtExtractSigKvtDeviceLinkTeyp: maloc failed.\n",
        2,
    };
    return loadCountedType(bytes, size, decodedSize, ICC_TYPE_KVT4, m);
}

// --- Restorers -----------------------------------------------------------------

void kvtRestoreKvtProfileType(uint8_t *dest, const void *form, uint32_t size)
{
    kvtTags_LogPrint(4, "Restoring kvt1...\n");
    restoreAsStored(dest, form, size, false);
}

void kvtRestoreKvtNamedColorExtType(uint8_t *dest, const void *form, uint32_t size)
{
    kvtTags_LogPrint(4, "Restoring kvt2...\n");
    restoreAsStored(dest, form, size, false);
}

void kvtRestoreKvtNamedColorType(uint8_t *dest, const void *form, uint32_t size)
{
    restoreAsStored(dest, form, size, true);
}

void kvtRestoreKvtDeviceLinkType(uint8_t *dest, const void *form, uint32_t size)
{
    restoreAsStored(dest, form, size, true);
}

// --- Builders ------------------------------------------------------------------

uint32_t ICC_CreateKvtPackedDatasetType(const char *name, uint32_t id, uint32_t dataLength,
                                        const void *data, uint8_t **record)
{
    uint64_t nameLength = textLength(name);
    uint64_t d = data != NULL ? dataLength : 0;
    uint64_t total = KVT_PACKED_DATASET_MIN_SIZE + nameLength + d;
    if (total > UINT32_MAX) {
        if (record != NULL)
            *record = NULL;
        return 0;
    }
    if (record == NULL)
        return (uint32_t)total;
    uint8_t *buf = (uint8_t *)malloc((size_t)total);
    *record = buf;
    if (buf == NULL) {
        kvtTags_LogPrint(2, "kvtExtractSigKvtProfileType(): Unable to allocate memory for buffer.\n");
        return (uint32_t)total;
    }
    icc_WriteSignature(buf, ICC_TYPE_KVT9);
    icc_WriteUInt32Number(buf + 4, 0);
    icc_WriteUInt32Number(buf + 8, id);
    uint64_t pos = 12;
    putText(buf, pos, name);
    icc_WriteUInt32Number(buf + pos, (uint32_t)d);
    if (d > 0)
        memcpy(buf + pos + 4, data, (size_t)d);
    return (uint32_t)total;
}

int ICC_CreateKvtProfileType(uint32_t tagSig, const uint16_t *firstDate,
                             const uint16_t *secondDate, const char *text1, const char *text2,
                             const char *text3, const char *text4, const char *text5,
                             uint32_t value, uint32_t dataLength, const void *data,
                             uint32_t recordCount, uint32_t recordsLength, const void *records,
                             ICCProfile *profile)
{
    kvtTags_LogPrint(3, "==> In ICC_CreateKvtProfileType()\n");
    if (recordCount != 0 && records == NULL) {
        kvtTags_LogPrint(0, "ICC_CreateKvtProfileType() -- Supplied dataset count, but no datasets!!!\n");
        recordCount = 0;
        recordsLength = 0;
    }
    if (recordCount == 0)
        recordsLength = 0; // no records follow a count of 0
    const char *texts[5] = {text1, text2, text3, text4, text5};
    uint64_t d = data != NULL ? dataLength : 0;
    uint64_t total = KVT_PROFILE_TYPE_MIN_SIZE + d + recordsLength;
    for (const char *t : texts)
        total += textLength(t);
    uint8_t *buf = total <= UINT32_MAX ? (uint8_t *)malloc((size_t)total) : NULL;
    if (buf == NULL) {
        kvtTags_LogPrint(2, "ICC_CreateKvtProfileType (): Unable to allocate memory for kvtProfType.\n");
        return -99;
    }
    icc_WriteSignatureNative(buf, ICC_TYPE_KVT1);
    icc_WriteUInt32Number(buf + 4, 0);
    putDate(buf, 8, firstDate);
    putDate(buf, 20, secondDate);
    uint64_t pos = 32;
    for (const char *t : texts)
        putText(buf, pos, t);
    icc_WriteUInt32Number(buf + pos, value);
    icc_WriteUInt32Number(buf + pos + 4, (uint32_t)d);
    pos += 8;
    if (d > 0)
        memcpy(buf + pos, data, (size_t)d);
    pos += d;
    icc_WriteUInt32Number(buf + pos, recordCount);
    pos += 4;
    if (recordCount != 0 && recordsLength > 0)
        memcpy(buf + pos, records, recordsLength);
    int rc = ICC_UpdateTag(profile, tagSig, buf, (uint32_t)total);
    free(buf);
    return rc;
}

void *kvtCreateKvtDeviceLinkType(const char *text1, const char *text2, uint32_t *size)
{
    if (text1 == NULL)
        text1 = "UNASSIGNED";
    if (text2 == NULL)
        text2 = "UNASSIGNED";
    uint64_t total = 24 + textLength(text1) + textLength(text2);
    uint8_t *buf = total <= UINT32_MAX ? (uint8_t *)malloc((size_t)total) : NULL;
    if (buf == NULL)
        return NULL;
    icc_WriteSignatureNative(buf, ICC_TYPE_KVT4);
    icc_WriteUInt32Number(buf + 4, 0);
    icc_WriteUInt32NumberNative(buf + 8, 1);
    uint64_t pos = 12;
    putText(buf, pos, text1);
    putText(buf, pos, text2);
    icc_WriteUInt32Number(buf + pos, 0);
    if (size != NULL)
        *size = (uint32_t)total;
    return buf;
}

// --- Reading 'kvt1' ----------------------------------------------------------------

int kvt_FindPackedDataset(const void *form, uint32_t size, const char *name,
                          const uint8_t **data, uint32_t *length)
{
    const uint8_t *f = (const uint8_t *)form;
    if (f == NULL || size < KVT_PROFILE_TYPE_MIN_SIZE || !isProfileType(f))
        return -1;
    // Steps over a big-endian length and that many bytes.
    uint64_t pos = 32;
    auto skipBlock = [&](uint64_t *blockStart, uint32_t *blockLength) -> bool {
        if (pos + 4 > size)
            return false;
        uint32_t n = icc_ReadUInt32Number(f + pos);
        pos += 4;
        if (n > size - pos)
            return false;
        if (blockStart != NULL)
            *blockStart = pos;
        if (blockLength != NULL)
            *blockLength = n;
        pos += n;
        return true;
    };
    for (int k = 0; k < 5; k++)
        if (!skipBlock(NULL, NULL))
            return -1;
    pos += 4; // the 32-bit value
    if (!skipBlock(NULL, NULL))
        return -1;
    if (pos + 4 > size)
        return -1;
    uint32_t count = icc_ReadUInt32Number(f + pos);
    pos += 4;
    size_t wantLength = name != NULL ? strlen(name) : 0;
    for (uint32_t r = 0; r < count; r++) {
        if (pos + 12 > size || icc_ReadSignature(f + pos) != ICC_TYPE_KVT9)
            return -1;
        pos += 12; // type, reserved, id
        uint64_t nameStart;
        uint32_t nameLength;
        uint64_t dataStart;
        uint32_t dataLength;
        if (!skipBlock(&nameStart, &nameLength) || !skipBlock(&dataStart, &dataLength))
            return -1;
        bool match;
        if (name == NULL) {
            match = nameLength == 0;
        } else {
            const char *stored = (const char *)f + nameStart;
            match = nameLength > 0 && strnlen(stored, nameLength) == wantLength &&
                    memcmp(stored, name, wantLength) == 0;
        }
        if (match) {
            if (data != NULL)
                *data = f + dataStart;
            if (length != NULL)
                *length = dataLength;
            return 0;
        }
    }
    return -1;
}
