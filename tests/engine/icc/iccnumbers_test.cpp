/*
 * Checks the number layer beneath the profile code: fixed-point conversion, big-endian and
 * host-order access to scalars and arrays, and the three log channels. Most tests write a value,
 * inspect the raw bytes and read it back, so an error made alike in writer and reader still shows
 * up. The array functions return the position after the last element, or null for an empty count.
 * The log test reads the channels' start levels and therefore needs to run before anything in the
 * process changes them.
 */
#include "engine/icc/iccnumbers.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>

namespace {

TEST(IccNumbers, FloatToS15Fixed16FloorsAndClamps)
{
    // Results are compared as bit patterns. 1/3 * 65536 = 21845.33 is floored to 0x5555, and
    // 32768.0 is clamped because the largest value is just under it, while -32768.0 fits exactly.
    struct Case {
        double in;
        uint32_t out;
    } cases[] = {
        {1.0, 0x00010000u},       {-1.5, 0xFFFE8000u},     {1e10, 0x7FFFFFFFu},
        {-1e10, 0x80000000u},     {1.0 / 3.0, 0x00005555u}, {(float)(1.0 / 3.0), 0x00005555u},
        {-1.0 / 65536.0 / 2, 0xFFFFFFFFu}, // floor of -0.5 LSB is -1, not 0
        {0.0, 0u},                {32768.0, 0x7FFFFFFFu},
        {-32768.0, 0x80000000u},
    };
    for (const Case &c : cases)
        EXPECT_EQ((uint32_t)icc_FloatToS15Fixed16(c.in), c.out) << c.in;
    // NaN fails every range comparison, so clamping alone would not catch it.
    EXPECT_EQ(icc_FloatToS15Fixed16(NAN), 0);
}

TEST(IccNumbers, S15Fixed16ToFloatUsesArithmeticShift)
{
    EXPECT_FLOAT_EQ(icc_S15Fixed16ToFloat((int32_t)0xFFFE8000u), -1.5f);
    EXPECT_FLOAT_EQ(icc_S15Fixed16ToFloat(0x00010000), 1.0f);
    EXPECT_FLOAT_EQ(icc_S15Fixed16ToFloat((int32_t)0xFFFFFFFFu), -1.0f / 65536.0f);
    EXPECT_FLOAT_EQ(icc_S15Fixed16ToFloat(INT32_MIN), -32768.0f);
    EXPECT_FLOAT_EQ(icc_S15Fixed16ToFloat(0x0000F6D6), 63190.0f / 65536.0f);
    // Eight fraction bits: 0x0180 / 256 = 384 / 256 = 1.5.
    EXPECT_FLOAT_EQ(icc_U8Fixed8ToFloat(0x0180), 1.5f);
    EXPECT_FLOAT_EQ(icc_U8Fixed8ToFloat(0x12340180), 1.5f); // only the low 16 bits
}

TEST(IccNumbers, BigEndianScalarsRoundTrip)
{
    uint8_t b[12] = {};
    icc_WriteSignature(b, 0x61637370); // 'acsp'
    EXPECT_EQ(std::string((const char *)b, 4), "acsp");
    EXPECT_EQ(icc_ReadSignature(b), 0x61637370u);
    EXPECT_EQ(icc_ReadUInt32Number(b), 0x61637370u);

    // -98304 is -1.5 * 65536, stored as FF FE 80 00.
    icc_WriteS15Fixed16Number(b, -98304);
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_EQ(b[3], 0x00);
    EXPECT_EQ(icc_ReadS15Fixed16Number(b), -98304);

    icc_WriteUInt16Number(b, 0xABCD);
    EXPECT_EQ(b[0], 0xAB);
    EXPECT_EQ(b[1], 0xCD);
    EXPECT_EQ(icc_ReadUInt16Number(b), 0xABCD);

    // 64-bit: written high word first; read back with bytes 0-3 as high word.
    icc_WriteUInt64Number(b, 0x55667788u, 0x11223344u);
    const uint8_t want[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    EXPECT_EQ(0, memcmp(b, want, 8));
    EXPECT_EQ(icc_ReadUInt64Number(b), 0x1122334455667788ull);

    // -2 is stored as FF FF FF FE, so the last of the 12 bytes must be FE.
    int32_t xyz[3] = {0xF6D6, 0x10000, -2}, back[3];
    icc_WriteXYZNumber(b, xyz);
    EXPECT_EQ(b[11], 0xFE);
    icc_ReadXYZNumber(b, back);
    EXPECT_EQ(0, memcmp(xyz, back, sizeof xyz));
}

TEST(IccNumbers, ArraysReturnPositionAndIgnoreEmptyCounts)
{
    // The same eight bytes are read as four 16-bit and as two 32-bit numbers, then written back
    // from each form.
    const uint8_t src[8] = {0x00, 0x01, 0xFF, 0xFE, 0x80, 0x00, 0x12, 0x34};
    uint16_t u16[4] = {};
    EXPECT_EQ(icc_ReadUInt16Array(src, 4, u16), src + 8);
    EXPECT_EQ(u16[1], 0xFFFE);
    // An empty count gives null instead of the unchanged position, so a caller chaining reads must
    // test for it.
    EXPECT_EQ(icc_ReadUInt16Array(src, 0, u16), nullptr);

    uint32_t u32[2] = {};
    EXPECT_EQ(icc_ReadUInt32Array(src, 2, u32), src + 8);
    EXPECT_EQ(u32[0], 0x0001FFFEu);
    int32_t s32[2] = {};
    icc_ReadS15Fixed16Array(src, 2, s32);
    EXPECT_EQ(s32[1], (int32_t)0x80001234);

    uint8_t out[8] = {};
    EXPECT_EQ(icc_WriteUInt16Array(u16, 4, out), out + 8);
    EXPECT_EQ(0, memcmp(out, src, 8));
    // Cleared before each write, so that bytes left by the previous one cannot satisfy the
    // comparison.
    memset(out, 0, 8);
    icc_WriteUInt32Array(u32, 2, out);
    EXPECT_EQ(0, memcmp(out, src, 8));
    memset(out, 0, 8);
    icc_WriteS15Fixed16Array(s32, 2, out);
    EXPECT_EQ(0, memcmp(out, src, 8));

    uint8_t bytes[4] = {9, 9, 9, 9};
    EXPECT_EQ(icc_ReadUInt8Array(src, -1, bytes), nullptr);
    EXPECT_EQ(icc_WriteUInt8Array(src, 0, bytes), nullptr);
    EXPECT_EQ(bytes[0], 9);
    // Three bytes are copied; the fourth keeps its 9, which shows that the count is respected.
    EXPECT_EQ(icc_WriteUInt8Array(src, 3, bytes), bytes + 3);
    EXPECT_EQ(bytes[2], 0xFF);
    EXPECT_EQ(bytes[3], 9);
}

TEST(IccNumbers, NativeFormsKeepByteOrder)
{
    uint8_t b[12];
    icc_WriteUInt32NumberNative(b, 0x11223344u);
    uint32_t host;
    memcpy(&host, b, 4);
    EXPECT_EQ(host, 0x11223344u);
    EXPECT_EQ(icc_ReadUInt32NumberNative(b), 0x11223344u);
    // The low word is the first argument here, as in the big-endian version.
    icc_WriteUInt64NumberNative(b, 0x55667788u, 0x11223344u);
    EXPECT_EQ(icc_ReadUInt64NumberNative(b), 0x1122334455667788ull);
    icc_WriteUInt16NumberNative(b, 0xBEEF);
    EXPECT_EQ(icc_ReadUInt16NumberNative(b), 0xBEEF);

    int32_t xyz[3] = {1, -2, 3}, copy[3] = {};
    icc_CopyXYZNumber(copy, xyz);
    EXPECT_EQ(0, memcmp(copy, xyz, 12));
    uint16_t u16[3] = {1, 2, 0xFFFF}, u16b[3] = {};
    uint8_t raw[6];
    EXPECT_EQ(icc_WriteUInt16ArrayNative(u16, 3, raw), raw + 6);
    EXPECT_EQ(icc_ReadUInt16ArrayNative(raw, 3, u16b), raw + 6);
    EXPECT_EQ(0, memcmp(u16, u16b, 6));
    EXPECT_EQ(icc_ReadUInt16ArrayNative(raw, 0, u16b), nullptr);
}

TEST(IccNumbers, LogChannelsHaveTheirTagsAndStartLevels)
{
    EXPECT_EQ(icc_GetLogLevel(), 0);
    EXPECT_EQ(iccHelper_GetLogLevel(), 0);
    EXPECT_EQ(kvtTags_GetLogLevel(), 2);

    int saved = icc_GetLogLevel();
    icc_SetLogLevel(2);
    testing::internal::CaptureStderr();
    // A message is printed when its number does not exceed the channel's level: 3 is dropped at
    // level 2, and 2 is printed. Both calls return 0.
    EXPECT_EQ(icc_LogPrint(3, "ICC_LoadTag(%c%c%c%c)\n", 'd', 'e', 's', 'c'), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(icc_LogPrint(2, "x %d\n", 7), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "<ICC> x 7\n");
    icc_SetLogLevel(saved);

    testing::internal::CaptureStderr();
    iccHelper_LogPrint(0, "a\n");
    kvtTags_LogPrint(2, "b\n");
    kvtTags_LogPrint(3, "hidden\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "<ICCHELPERAPI> a\n<KVTPTAGS> b\n");
}

} // namespace
