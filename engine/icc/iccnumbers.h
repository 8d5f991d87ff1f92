#ifndef ENGINE_ICC_ICCNUMBERS_H
#define ENGINE_ICC_ICCNUMBERS_H

// ICC number encodings and the log channels of the ICC modules.
//
// Profile bytes are big-endian. The readers take the profile-byte position
// first and return the host value; the writers take the destination first.
// Array codecs take (source, count, destination). s15Fixed16 numbers are
// kept as their raw signed 32-bit value (value x 65536).
//
// Every codec has a "Native" twin with the same arguments that copies the
// bytes without changing their order; the profile builders use them to fill
// decoded tag forms, which are already in host order.

#include <stdint.h>

#include "engine/brain/logchannel.h"

// Log channels: "ICC" (level 0 at start), "ICCHELPERAPI" (0), "KVTPTAGS" (2).
BRAIN_LOG_CHANNEL_DECL(icc)
BRAIN_LOG_CHANNEL_DECL(iccHelper)
BRAIN_LOG_CHANNEL_DECL(kvtTags)

// --- Big-endian codecs -----------------------------------------------------

uint32_t icc_ReadUInt32Number(const uint8_t *src);
uint32_t icc_ReadSignature(const uint8_t *src);
int32_t icc_ReadS15Fixed16Number(const uint8_t *src);
void icc_WriteUInt32Number(uint8_t *dest, uint32_t value);
void icc_WriteSignature(uint8_t *dest, uint32_t sig);
void icc_WriteS15Fixed16Number(uint8_t *dest, int32_t value);

// Bytes 0-3 are the high word.
uint64_t icc_ReadUInt64Number(const uint8_t *src);
// Writes the high word first.
void icc_WriteUInt64Number(uint8_t *dest, uint32_t low, uint32_t high);

uint16_t icc_ReadUInt16Number(const uint8_t *src);
void icc_WriteUInt16Number(uint8_t *dest, uint16_t value);

// XYZNumber: 12 bytes <-> three raw s15Fixed16 values X, Y, Z.
void icc_ReadXYZNumber(const uint8_t *src, int32_t *xyz);
void icc_WriteXYZNumber(uint8_t *dest, const int32_t *xyz);

// Reads n values; returns the position after the last value read, NULL when
// n is 0 or less.
const uint8_t *icc_ReadUInt16Array(const uint8_t *src, int n, uint16_t *dest);
// Writers return the position after the last byte written, NULL when n is 0
// or less (nothing is written then).
uint8_t *icc_WriteUInt16Array(const uint16_t *src, int n, uint8_t *dest);
const uint8_t *icc_ReadS15Fixed16Array(const uint8_t *src, int n, int32_t *dest);
uint8_t *icc_WriteS15Fixed16Array(const int32_t *src, int n, uint8_t *dest);
const uint8_t *icc_ReadUInt32Array(const uint8_t *src, int n, uint32_t *dest);
uint8_t *icc_WriteUInt32Array(const uint32_t *src, int n, uint8_t *dest);
// Byte copies; nothing happens for n <= 0.
const uint8_t *icc_ReadUInt8Array(const uint8_t *src, int n, uint8_t *dest);
uint8_t *icc_WriteUInt8Array(const uint8_t *src, int n, uint8_t *dest);

// --- Native (byte order kept) twins ---------------------------------------

uint32_t icc_ReadUInt32NumberNative(const uint8_t *src);
uint32_t icc_ReadSignatureNative(const uint8_t *src);
int32_t icc_ReadS15Fixed16NumberNative(const uint8_t *src);
void icc_WriteUInt32NumberNative(uint8_t *dest, uint32_t value);
void icc_WriteSignatureNative(uint8_t *dest, uint32_t sig);
void icc_WriteS15Fixed16NumberNative(uint8_t *dest, int32_t value);
uint64_t icc_ReadUInt64NumberNative(const uint8_t *src);
// Writes the 8 bytes of the host u64 made of (high << 32) | low.
void icc_WriteUInt64NumberNative(uint8_t *dest, uint32_t low, uint32_t high);
uint16_t icc_ReadUInt16NumberNative(const uint8_t *src);
void icc_WriteUInt16NumberNative(uint8_t *dest, uint16_t value);
void icc_ReadXYZNumberNative(const uint8_t *src, int32_t *xyz);
void icc_WriteXYZNumberNative(uint8_t *dest, const int32_t *xyz);
// Copies one XYZNumber (12 bytes) unchanged.
void icc_CopyXYZNumber(void *dest, const void *src);
const uint8_t *icc_ReadUInt16ArrayNative(const uint8_t *src, int n, uint16_t *dest);
uint8_t *icc_WriteUInt16ArrayNative(const uint16_t *src, int n, uint8_t *dest);
const uint8_t *icc_ReadS15Fixed16ArrayNative(const uint8_t *src, int n, int32_t *dest);
uint8_t *icc_WriteS15Fixed16ArrayNative(const int32_t *src, int n, uint8_t *dest);
const uint8_t *icc_ReadUInt32ArrayNative(const uint8_t *src, int n, uint32_t *dest);
uint8_t *icc_WriteUInt32ArrayNative(const uint32_t *src, int n, uint8_t *dest);
const uint8_t *icc_ReadUInt8ArrayNative(const uint8_t *src, int n, uint8_t *dest);
uint8_t *icc_WriteUInt8ArrayNative(const uint8_t *src, int n, uint8_t *dest);

// --- Fixed-point conversions ----------------------------------------------

// (v >> 16) + (v & 0xFFFF) / 65536.
float icc_S15Fixed16ToFloat(int32_t v);
// floor(x * 65536) clamped to the signed 32-bit range; NaN gives 0.
int32_t icc_FloatToS15Fixed16(float x);
// (v & 0xFFFF) / 256.
float icc_U8Fixed8ToFloat(uint32_t v);

#endif
