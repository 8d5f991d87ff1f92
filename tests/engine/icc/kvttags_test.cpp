/*
 * Checks the private 'kvt1', 'kvt2', 'kvt3', 'kvt4' and 'kvt9' data types byte by byte. Expected
 * big-endian images are built by hand and set against what the creators produce, what loading
 * decodes and what packing or restoring writes back. A decoded form holds its type word in host
 * order, and 'kvt3' and 'kvt4' also their count at byte 8, while the rest keeps its stored bytes,
 * so comparisons treat those words apart. Log text is matched exactly, through a capture object
 * that also sets and resets the log level.
 */
#include "engine/icc/kvttags.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/icc/icc.h"
#include "engine/icc/iccnumbers.h"
#include "engine/icc/iccwrite.h"
#include "engine/icc/tagtypes.h"
#include "icc_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;
using icctest::Block;
using icctest::load;
using icctest::makeProfile;
using icctest::pack;
using icctest::restore;
using icctest::sig;

// Appends big-endian numbers, texts and raw bytes.
struct Be {
    // Every appender returns the object itself so calls chain. Taking b at the end of a chain on a
    // temporary copies the bytes, so the result outlives the builder.
    Bytes b;
    Be &u32(uint32_t v)
    {
        // Highest byte first whatever the host order: 0x01020304 is appended as 01 02 03 04.
        for (int s = 24; s >= 0; s -= 8)
            b.push_back((uint8_t)(v >> s));
        return *this;
    }
    Be &u16(uint16_t v)
    {
        b.push_back((uint8_t)(v >> 8));
        b.push_back((uint8_t)v);
        return *this;
    }
    Be &str(const char *s, size_t n) // n bytes of s (NUL-padded)
    {
        // A text longer than n is cut and a shorter one is padded, so the terminator is present
        // only when n exceeds the length: "GOAL" with 5 gives four letters and a NUL, with 4 just
        // the letters.
        size_t len = strlen(s);
        for (size_t k = 0; k < n; k++)
            b.push_back(k < len ? (uint8_t)s[k] : 0);
        return *this;
    }
    Be &sig(const char *s) { return str(s, 4); }
    Be &raw(const Bytes &r)
    {
        b.insert(b.end(), r.begin(), r.end());
        return *this;
    }
};

// A decoded form's bytes as they are in memory.
Bytes formBytes(const void *form, uint32_t size)
{
    const uint8_t *f = (const uint8_t *)form;
    return Bytes(f, f + size);
}

// The decoded form with its type word as stored (big-endian).
Bytes asStored(Bytes form)
{
    // Reading in host order and writing big-endian changes the first four bytes alone. Comparing
    // the result with a stored image therefore also proves that every other field was left in
    // stored order. The form is taken by value, so the caller's copy keeps its host-order word.
    uint32_t type = icc_ReadSignatureNative(form.data());
    icc_WriteSignature(form.data(), type);
    return form;
}

// The stored bytes of one tag of a packed profile image.
Bytes packedTag(const Bytes &image, uint32_t tagSig)
{
    // The tag count sits at byte 128, right after the 128-byte profile header. The table follows
    // at 132 with 12 bytes per entry: signature, offset from the start of the image, size.
    uint32_t count = icctest::get32(image, 128);
    for (uint32_t i = 0; i < count; i++) {
        size_t e = 132 + 12 * i;
        if (icctest::get32(image, e) == tagSig) {
            uint32_t off = icctest::get32(image, e + 4), size = icctest::get32(image, e + 8);
            return Bytes(image.begin() + off, image.begin() + off + size);
        }
    }
    // An absent tag gives an empty vector, which cannot equal a golden image, so a missing tag
    // fails the comparison.
    return {};
}

// The caller owns the profile and must end it with ICC_Close. Several tests pass a temporary image
// that is gone once this call returns, yet go on using the profile.
ICCProfile *openImage(const Bytes &image)
{
    return ICC_OpenBufferSized(image.data(), (uint32_t)image.size());
}

// Captures what the "KVTPTAGS" channel prints at the given level.
struct KvtLog {
    // Initialised before the constructor body runs, so it holds the level from before the change
    // and the destructor can put that back.
    int saved = kvtTags_GetLogLevel();
    explicit KvtLog(int level)
    {
        kvtTags_SetLogLevel(level);
        testing::internal::CaptureStderr();
    }
    // Ends the capture, so call it once per object. The destructor resets just the level, and
    // googletest allows a single stderr capture at a time, so skipping this call would break the
    // next KvtLog.
    std::string text() { return testing::internal::GetCapturedStderr(); }
    ~KvtLog() { kvtTags_SetLogLevel(saved); }
};

const uint16_t kDate1[6] = {2013, 1, 2, 3, 4, 5};
const uint16_t kDate2[6] = {2014, 12, 31, 23, 59, 58};

// The records "GOAL" (data 0x11) then "DEFGOAL" (data 0x21 0x22), as the
// builder lays them out.
Bytes goldenRecords()
{
    // Each record is 20 fixed bytes plus name and data, and the name length counts the NUL. That
    // makes 20 + 5 + 1 = 26 bytes for "GOAL" and 20 + 8 + 2 = 30 for "DEFGOAL"; other tests use
    // these sizes to find offsets.
    return Be()
        .sig("kvt9").u32(0).u32(0).u32(5).str("GOAL", 5).u32(1).raw({0x11})
        .sig("kvt9").u32(0).u32(0).u32(8).str("DEFGOAL", 8).u32(2).raw({0x21, 0x22})
        .b;
}

// The stored 'kvt1' built by FilledProfileRecord below.
Bytes goldenFilledKvt1()
{
    Be g;
    g.sig("kvt1").u32(0);
    for (uint16_t v : kDate1)
        g.u16(v);
    for (uint16_t v : kDate2)
        g.u16(v);
    g.u32(24).str(KVT_ENGINE_VERSION_TEXT, 24);
    // Three zero lengths stand for the three texts passed as NULL. Such a text adds its length
    // word and no body bytes.
    g.u32(0).u32(0).u32(0);
    g.u32(3).str("ab", 3);
    g.u32(0x01020304);
    g.u32(2).raw({0xAA, 0xBB});
    // The number of records is stored but not their total byte size, although the creator is given
    // both. A reader has to step from record to record by the lengths inside them.
    g.u32(2).raw(goldenRecords());
    return g.b;
}

} // namespace

// --- 'kvt9' -------------------------------------------------------------------------

TEST(KvtPackedDataset, GoldenBytesAndSizes)
{
    const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    uint8_t *rec = nullptr;
    // 35 is 20 fixed bytes, 5 for "GOAL" with its NUL and 10 of data.
    ASSERT_EQ(ICC_CreateKvtPackedDatasetType("GOAL", 0x0A0B0C0D, 10, data, &rec), 35u);
    Block owner(rec);
    Bytes want = Be().sig("kvt9").u32(0).u32(0x0A0B0C0D).u32(5).str("GOAL", 5).u32(10).b;
    want.insert(want.end(), data, data + 10);
    EXPECT_EQ(Bytes(rec, rec + 35), want);

    // Empty: no name, no data.
    uint8_t *empty = nullptr;
    // A NULL name is stored with length 0, without even a terminator, which leaves the 20 fixed
    // bytes.
    ASSERT_EQ(ICC_CreateKvtPackedDatasetType(nullptr, 0, 0, nullptr, &empty), 20u);
    Block owner2(empty);
    EXPECT_EQ(Bytes(empty, empty + 20), Be().sig("kvt9").u32(0).u32(0).u32(0).u32(0).b);

    // Size only; NULL data counts as no data.
    EXPECT_EQ(ICC_CreateKvtPackedDatasetType("DEFGOAL", 0, 100, data, nullptr), 128u);
    // With data the size is 20 + 8 + 100 = 128. Without it the stated 100 is ignored and 28
    // remains.
    EXPECT_EQ(ICC_CreateKvtPackedDatasetType("DEFGOAL", 0, 100, nullptr, nullptr), 28u);
}

// --- 'kvt1' -------------------------------------------------------------------------

TEST(KvtProfileRecord, EmptyRecordIs64BytesThroughTheContainer)
{
    ICCProfile *p = openImage(makeProfile({}));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(ICC_CreateKvtProfileType(KVT_TAG_PROFILE, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0, nullptr, p),
              0);
    int index = ICC_LoadTag(p, KVT_TAG_PROFILE);
    ASSERT_GE(index, 0);
    // 64 is the fixed part of a 'kvt1': type and reserved words 8, two dates 24, and eight words
    // of lengths, counts and values 32.
    ASSERT_EQ(p->tagDataSize[index], 64u);
    EXPECT_EQ(icc_ReadSignatureNative((const uint8_t *)p->tagData[index]), (uint32_t)ICC_TYPE_KVT1);
    Bytes golden = Be().sig("kvt1").b;
    golden.resize(64, 0);
    EXPECT_EQ(asStored(formBytes(p->tagData[index], 64)), golden);
    EXPECT_EQ(packedTag(pack(p), KVT_TAG_PROFILE), golden);
    ICC_Close(&p);
}

// The arguments here and the fields in goldenFilledKvt1 must be changed together, since one is the
// expected image of the other.
TEST(KvtProfileRecord, FilledRecordGoldenBytesAndRoundTrip)
{
    ICCProfile *p = openImage(makeProfile({}));
    ASSERT_NE(p, nullptr);
    Bytes records = goldenRecords();
    const uint8_t data[2] = {0xAA, 0xBB};
    {
        // The inner scope puts the old log level back before the rest of the test runs.
        KvtLog log(3);
        ASSERT_EQ(ICC_CreateKvtProfileType(KVT_TAG_PROFILE, kDate1, kDate2,
                                           KVT_ENGINE_VERSION_TEXT, nullptr, nullptr, nullptr,
                                           "ab", 0x01020304, 2, data, 2, (uint32_t)records.size(),
                                           records.data(), p),
                  0);
        EXPECT_EQ(log.text(), "<KVTPTAGS> ==> In ICC_CreateKvtProfileType()\n");
    }
    Bytes golden = goldenFilledKvt1();
    // The 64 fixed bytes, then version text, "ab" with its NUL, data and the two records: 149 in
    // total. If the hand-built image itself were wrong, the test would stop here rather than blame
    // the creator.
    ASSERT_EQ(golden.size(), 64u + 24 + 3 + 2 + 26 + 30);
    int index = ICC_LoadTag(p, KVT_TAG_PROFILE);
    ASSERT_GE(index, 0);
    ASSERT_EQ(p->tagDataSize[index], golden.size());
    EXPECT_EQ(asStored(formBytes(p->tagData[index], (uint32_t)golden.size())), golden);

    // Packed, reopened, decoded and packed again: the same bytes.
    Bytes image = pack(p);
    ICC_Close(&p);
    EXPECT_EQ(packedTag(image, KVT_TAG_PROFILE), golden);
    ICCProfile *q = openImage(image);
    ASSERT_NE(q, nullptr);
    index = ICC_LoadTag(q, KVT_TAG_PROFILE);
    ASSERT_GE(index, 0);
    // The tag must really be decoded at this point, so that packing q below writes it from the
    // decoded form.
    ASSERT_NE(q->tagData[index], nullptr);
    EXPECT_EQ(asStored(formBytes(q->tagData[index], q->tagDataSize[index])), golden);
    EXPECT_EQ(pack(q), image);
    ICC_Close(&q);
}

TEST(KvtProfileRecord, CountWithoutRecordsIsTakenAsNone)
{
    ICCProfile *p = openImage(makeProfile({}));
    ASSERT_NE(p, nullptr);
    // The message is expected even at level 0, the lowest level used in these tests.
    KvtLog log(0);
    ASSERT_EQ(ICC_CreateKvtProfileType(KVT_TAG_PROFILE, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, 0, 0, nullptr, 2, 60, nullptr, p),
              0);
    EXPECT_EQ(log.text(), "<KVTPTAGS> ICC_CreateKvtProfileType() -- Supplied dataset count, "
                          "but no datasets!!!\n");
    int index = ICC_LoadTag(p, KVT_TAG_PROFILE);
    ASSERT_GE(index, 0);
    // The plain 64 bytes show that neither the count of 2 nor the size of 60 made room for
    // records.
    EXPECT_EQ(p->tagDataSize[index], 64u);
    ICC_Close(&p);
    // Storing into no profile is not reported as success.
    EXPECT_NE(ICC_CreateKvtProfileType(KVT_TAG_PROFILE, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0, nullptr,
                                       nullptr),
              0);
}

// Names must match in full: "GOA", a prefix of a stored name, and "GOALS", an extension of one,
// are both refused, as is a NULL name.
TEST(KvtProfileRecord, FindsGoalAndDefGoal)
{
    Bytes stored = goldenFilledKvt1();
    Block form = load(stored);
    ASSERT_NE(form, nullptr);
    struct Case {
        const char *name;
        int rc;
        Bytes data;
    } cases[] = {
        {"GOAL", 0, {0x11}},
        {"DEFGOAL", 0, {0x21, 0x22}},
        {"GOA", -1, {}},
        {"GOALS", -1, {}},
        {nullptr, -1, {}},
    };
    for (const Case &c : cases) {
        // Both the decoded and the stored form can be walked.
        for (const void *f : {(const void *)form.get(), (const void *)stored.data()}) {
            const uint8_t *data = nullptr;
            // 99 matches neither data length, 1 or 2, so a successful search that left the length
            // unset could not compare equal.
            uint32_t length = 99;
            EXPECT_EQ(kvt_FindPackedDataset(f, (uint32_t)stored.size(), c.name, &data, &length), c.rc)
                << (c.name ? c.name : "(null)");
            if (c.rc == 0) {
                ASSERT_NE(data, nullptr);
                EXPECT_EQ(Bytes(data, data + length), c.data);
            }
        }
    }

    // A record that is not 'kvt9' ends the walk: "DEFGOAL" behind it is not found.
    Bytes broken = stored;
    // The last record is 30 bytes long, so this is the first byte of its type word, at 149 - 30 =
    // 119.
    size_t second = stored.size() - 30;
    broken[second] = 'X';
    // The first record is still intact and is found before the walk reaches the broken one. Both
    // result pointers may be NULL when just the return code matters.
    EXPECT_EQ(kvt_FindPackedDataset(broken.data(), (uint32_t)broken.size(), "GOAL", nullptr, nullptr), 0);
    EXPECT_EQ(kvt_FindPackedDataset(broken.data(), (uint32_t)broken.size(), "DEFGOAL", nullptr, nullptr), -1);

    // Cut short anywhere: never found past the end, never read past it.
    for (size_t n = 0; n < stored.size(); n++) {
        // A heap block of exactly n bytes lets a memory checker notice a read past the end. Size 0
        // is raised to 1 because malloc(0) may return NULL. Even n = 148, one data byte short,
        // must not count as found.
        uint8_t *exact = (uint8_t *)malloc(n ? n : 1);
        memcpy(exact, stored.data(), n);
        EXPECT_EQ(kvt_FindPackedDataset(exact, (uint32_t)n, "DEFGOAL", nullptr, nullptr), -1) << n;
        free(exact);
    }
    // A name length that runs past the end.
    Bytes longName = stored;
    // The first record starts at 64 + 24 + 3 + 2 = 93 and its name length is 12 bytes in. The
    // value is picked to wrap: 16 + 0xFFFFFFF0 is 0 in 32 bits, so a bounds check by plain
    // addition would land back on 93 and pass.
    icctest::put32(longName, 64 + 24 + 3 + 2 + 12, 0xFFFFFFF0);
    EXPECT_EQ(kvt_FindPackedDataset(longName.data(), (uint32_t)longName.size(), "GOAL", nullptr, nullptr), -1);
    EXPECT_EQ(kvt_FindPackedDataset(nullptr, 200, "GOAL", nullptr, nullptr), -1);
}

// --- 'kvt2', 'kvt3', 'kvt4' ----------------------------------------------------------

TEST(KvtPrivateTypes, LoadAndRestoreGoldenBytes)
{
    struct Case {
        const char *what;
        Bytes stored;
        // Stays 0 for the 'kvt2' cases, where it is not looked at.
        uint32_t hostCount; // 'kvt3'/'kvt4': the count at byte 8 in host order
    } cases[] = {
        {"kvt2 P=0 S=1", Be().sig("kvt2").u32(0x01020304).u32(0).u32(1).str("Pantone ", 32).b, 0},
        {"kvt2 P=2 S=0",
         Be().sig("kvt2").u32(0).u32(2).str("A ", 32).str("B ", 32).u32(0).b, 0},
        {"kvt2 empty", Be().sig("kvt2").u32(0).b, 0},
        {"kvt3 empty body", Be().sig("kvt3").u32(0).u32(7).b, 7},
        {"kvt3 body", Be().sig("kvt3").u32(0xFFFFFFFF).u32(1).u32(0xDEADBEEF).u16(5).b, 1},
        {"kvt4 body", Be().sig("kvt4").u32(0).u32(0x00010002).str("x", 3).b, 0x00010002},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t decoded = 0;
        Block form = load(c.stored, &decoded);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(decoded, c.stored.size());
        Bytes f = formBytes(form.get(), decoded);
        EXPECT_EQ(icc_ReadSignatureNative(f.data()), icc_ReadSignature(c.stored.data()));
        // The word after the type is carried over untouched, even when it is not zero, as in the
        // cases with 0x01020304 and 0xFFFFFFFF.
        EXPECT_TRUE(std::equal(f.begin() + 4, f.begin() + 8, c.stored.begin() + 4));
        // The fourth character of the stored type tells the counted types from 'kvt2'.
        bool counted = c.stored[3] == '3' || c.stored[3] == '4';
        if (counted) {
            EXPECT_EQ(icc_ReadUInt32NumberNative(f.data() + 8), c.hostCount);
            EXPECT_TRUE(std::equal(f.begin() + 12, f.end(), c.stored.begin() + 12));
        } else {
            // The 'kvt2' counts are not converted, so code reading them from the decoded form must
            // still treat them as big-endian.
            EXPECT_TRUE(std::equal(f.begin() + 8, f.end(), c.stored.begin() + 8));
        }
        EXPECT_EQ(restore(form.get(), decoded), c.stored);
        EXPECT_EQ(icc_GetStoredSize(form.get(), decoded), decoded);
    }
    // Two header words, two counts and one 32-byte text: 8 + 8 + 32 = 48.
    EXPECT_EQ(cases[0].stored.size(), 48u);
}

TEST(KvtPrivateTypes, DeviceLinkBody)
{
    uint32_t size = 0;
    Block form(kvtCreateKvtDeviceLinkType(nullptr, "Out", &size));
    ASSERT_NE(form, nullptr);
    // 26 is six 4-byte words plus the two terminators; 10 and 3 are the lengths of "UNASSIGNED",
    // which replaces a NULL name, and "Out".
    ASSERT_EQ(size, 26u + 10 + 3);
    Bytes stored = Be().sig("kvt4").u32(0).u32(1).u32(11).str("UNASSIGNED", 11).u32(4).str("Out", 4).u32(0).b;
    EXPECT_EQ(restore(form.get(), size), stored);
    EXPECT_EQ(icc_ReadUInt32NumberNative((const uint8_t *)form.get() + 8), 1u);
    Block both(kvtCreateKvtDeviceLinkType(nullptr, nullptr, &size));
    // Both names fall back to "UNASSIGNED", hence twice 10.
    EXPECT_EQ(size, 26u + 20);
}

TEST(KvtPrivateTypes, RefusalsAndTheirMessages)
{
    // Eight bytes are enough for a valid 'kvt1', and the same bytes serve as the wrong type for
    // the other loaders.
    const Bytes kvt1 = Be().sig("kvt1").u32(0).b;
    struct Case {
        const char *what;
        void *(*loader)(const uint8_t *, uint32_t, uint32_t *);
        const uint8_t *bytes;
        uint32_t size;
        // Compared as a whole, including spelling, spacing and final dots, so any change to a
        // message in the engine has to be repeated here.
        const char *log; // at level 4
    } cases[] = {
        {"kvt1 NULL", kvtExtractSigKvtProfileType, nullptr, 8,
         "<KVTPTAGS> Loading  kvt1...\n<KVTPTAGS> kvtExtractSigKvtProfileType(): buffer size "
         "specified, and NULL buffer passed\n"},
        {"kvt1 size 0", kvtExtractSigKvtProfileType, kvt1.data(), 0,
         "<KVTPTAGS> Loading  kvt1...\n<KVTPTAGS> kvtExtractSigKvtProfileType(): buffer data "
         "available, but 0 size specified\n"},
        {"kvt1 short", kvtExtractSigKvtProfileType, kvt1.data(), 7, "<KVTPTAGS> Loading  kvt1...\n"},
        {"kvt2 wrong type", kvtExtractSigKvtNamedColorExtType, kvt1.data(), 8,
         "<KVTPTAGS> Loading kvt2 ...\n"},
        {"kvt3 NULL", kvtExtractSigKvtNamedColorType, nullptr, 12,
         "<KVTPTAGS> kvtExtractSigKvtNamedColorType: buffer size specified, but NULL buffer passed\n"},
        {"kvt3 size 0", kvtExtractSigKvtNamedColorType, kvt1.data(), 0,
         "<KVTPTAGS> kvtExtractSigKvtNamedColorType: buffer data availavle, but 0 size specified\n"},
        {"kvt3 wrong type", kvtExtractSigKvtNamedColorType, kvt1.data(), 8,
         "<KVTPTAGS> kvtExtractSigKvtNamedColorType: wrong signature\n"},
        {"kvt4 NULL", kvtExtractSigKvtDeviceLinkType, nullptr, 12,
         "<KVTPTAGS> kvtExtractSigKvtDeviceLinkType: buffer size specified, but NULL buffer passed.\n"},
        {"kvt4 size 0", kvtExtractSigKvtDeviceLinkType, kvt1.data(), 0,
         "<KVTPTAGS> kvtExtractSigKvtDeviceLinkType: buffer data available, but 0 size specified\n"},
        {"kvt4 wrong type", kvtExtractSigKvtDeviceLinkType, kvt1.data(), 8,
         "<KVTPTAGS> kvtExtractSigKvtDeviceLinkType: wrong signature.\n"},
    };
    for (const Case &c : cases) {
        // A new object per case keeps each case's output apart; text() below ends its capture
        // before the next one starts.
        KvtLog log(4);
        EXPECT_EQ(c.loader(c.bytes, c.size, nullptr), nullptr) << c.what;
        EXPECT_EQ(log.text(), c.log) << c.what;
    }
    // A head shorter than 12 bytes is refused for the counted types.
    EXPECT_EQ(load(Be().sig("kvt3").u32(0).u16(1).b), nullptr);
    EXPECT_EQ(load(Be().sig("kvt4").u32(0).b), nullptr);
    // The restorers log at level 4.
    Block k1 = load(kvt1), k2 = load(Be().sig("kvt2").u32(0).b);
    // Created after both loads, so that the capture holds nothing but the restorers' lines.
    KvtLog log(4);
    restore(k1.get(), 8);
    restore(k2.get(), 8);
    EXPECT_EQ(log.text(), "<KVTPTAGS> Restoring kvt1...\n<KVTPTAGS> Restoring kvt2...\n");
}

TEST(KvtPrivateTypes, DispatchAndContainerRoundTrip)
{
    for (uint32_t t : {ICC_TYPE_KVT1, ICC_TYPE_KVT2, ICC_TYPE_KVT3, ICC_TYPE_KVT4}) {
        EXPECT_TRUE(icc_IsLoadableType(t));
        EXPECT_TRUE(icc_IsRestorableType(t));
    }
    // 'kvt9' is not dispatched as a type of its own; in these tests it occurs as a record inside a
    // 'kvt1' body.
    EXPECT_FALSE(icc_IsLoadableType(ICC_TYPE_KVT9));
    EXPECT_FALSE(icc_IsRestorableType(ICC_TYPE_KVT9));

    // A profile carrying every private type: loading every tag and packing
    // gives back the same bytes.
    Bytes image = makeProfile({
        {"kvto", goldenFilledKvt1()},
        {"kvtx", Be().sig("kvt2").u32(0).u32(1).str("pre", 32).u32(1).str("suf", 32).b},
        {"kvt3", Be().sig("kvt3").u32(0).u32(2).raw({1, 2, 3}).b},
        {"kvtd", Be().sig("kvt4").u32(0).u32(1).u32(2).str("a", 2).u32(2).str("b", 2).u32(0).b},
        {"kvtp", icctest::textTag("Tracking ID: 7K3D-9A5H")},
    });
    ICCProfile *p = openImage(image);
    ASSERT_NE(p, nullptr);
    for (const char *t : {"kvto", "kvtx", "kvt3", "kvtd", "kvtp"}) {
        // Loading each tag first makes the final comparison cover decoding and restoring, not just
        // a copy of stored bytes.
        int index = ICC_LoadTag(p, sig(t));
        ASSERT_GE(index, 0) << t;
        EXPECT_NE(p->tagData[index], nullptr) << t;
    }
    EXPECT_EQ(ICC_TagExists(p, KVT_TAG_NAMED_COLOR_EXT, ICC_TYPE_KVT2), 1);
    EXPECT_EQ(pack(p), image);
    ICC_Close(&p);
}
