// Packing and writing profiles: slot sharing, alignment and padding, the
// profile ID, and writing files safely.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/brain/md5.h"
#include "engine/icc/icc.h"
#include "engine/icc/iccnumbers.h"
#include "engine/icc/iccwrite.h"
#include "engine/icc/tagtypes.h"
#include "tests/engine/icc/icc_test_util.h"

using namespace icctest;

namespace {

// MD5 of a stored profile with the flags, the intent and the ID zeroed.
std::vector<uint8_t> independentID(std::vector<uint8_t> bytes)
{
    // The three ranges are header offsets: 4 bytes of flags at 44, 4 bytes of intent at 64 and the
    // 16-byte ID at 84. The vector arrives by value, so the caller's copy keeps its fields and can
    // still be compared afterwards.
    memset(&bytes[44], 0, 4);
    memset(&bytes[64], 0, 4);
    memset(&bytes[84], 0, 16);
    std::vector<uint8_t> digest(16);
    md5_Buffer(bytes.data(), bytes.size(), digest.data());
    return digest;
}

// Returns bare file names in sorted order, because a directory iterator promises no order. Tests
// compare the whole list, so a leftover temporary file shows up as an extra name.
std::vector<std::string> folderListing(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(IccPack, SharedBytesAreStoredOnce)
{
    // A curve tag takes 12 bytes before its entries and 2 bytes per entry, so three entries give
    // 12 + 3 * 2 = 18.
    std::vector<uint8_t> curve = curveTag({0, 100, 65535});  // 18 bytes
    // An entry with empty bytes and an index reuses the data of the entry at that index, so gTRC
    // and bTRC point at the bytes of rTRC.
    std::vector<uint8_t> bytes =
        makeProfile({{"rTRC", curve}, {"gTRC", {}, 0}, {"bTRC", {}, 0}, {"desc", textTag("d")}});
    ProfileCloser c{ICC_OpenBuffer(bytes.data())};
    ASSERT_NE(c.p, nullptr);
    // 132 is the 128-byte header plus the 4-byte tag count, and each directory entry takes 12. The
    // curve's 18 bytes round up to 20, and the text "d" needs 8 + 1 + 1 for its terminator,
    // rounded up to 12.
    uint32_t expected = 132 + 4 * 12 + 20 + 12;
    EXPECT_EQ(icc_GetPackedSize(c.p), expected);
    std::vector<uint8_t> out = pack(c.p);
    ASSERT_EQ(out.size(), expected);
    EXPECT_EQ(out, bytes);
    // Entry i keeps its offset at 136 + 12 * i. The data begins at 132 + 48 = 180, and desc
    // follows the single 20-byte curve slot at 200.
    EXPECT_EQ(get32(out, 136), 180u);
    EXPECT_EQ(get32(out, 148), 180u);
    EXPECT_EQ(get32(out, 160), 180u);
    EXPECT_EQ(get32(out, 172), 200u);
    // Bytes 18 and 19 of the curve's slot are padding.
    EXPECT_EQ(out[198], 0);
    EXPECT_EQ(out[199], 0);

    // Decoded separately, the three still share one slot.
    for (const char *s : {"rTRC", "gTRC", "bTRC", "desc"})
        ASSERT_GE(ICC_LoadTag(c.p, sig(s)), 0);
    // Each tag now has its own decoded form, so this also checks that decoding and storing again
    // gives back the same curve and text bytes.
    EXPECT_EQ(pack(c.p), bytes);
}

TEST(IccPack, SameOffsetDifferentSizesGetTwoSlots)
{
    std::vector<uint8_t> bytes = makeProfile({{"rTRC", curveTag({1, 2, 3, 4})}, {"gTRC", {}, 0}});
    // Entry i keeps its size at 140 + 12 * i, so 152 is the size field of the second entry.
    put32(bytes, 152, 14);  // gTRC: the same offset, the first 14 bytes
    ProfileCloser c{ICC_OpenBuffer(bytes.data())};
    ASSERT_NE(c.p, nullptr);
    std::vector<uint8_t> out = pack(c.p);
    // The four-entry curve fills 20 bytes at 156. The shorter view of it gets its own slot at 176,
    // where 14 bytes are rounded up to 16.
    ASSERT_EQ(out.size(), 132u + 24 + 20 + 16);
    EXPECT_EQ(get32(out, 136), 156u);
    EXPECT_EQ(get32(out, 148), 176u);
    EXPECT_EQ(memcmp(&out[176], &bytes[156], 14), 0);
    EXPECT_EQ(out[190], 0);
    EXPECT_EQ(out[191], 0);
}

TEST(IccPack, InMemoryFormsShareOnlyTheSamePointer)
{
    // Two entries holding one form (offset 0, same pointer) share a slot;
    // a tag replaced in memory no longer shares the bytes it was read with.
    std::vector<uint8_t> bytes =
        makeProfile({{"rTRC", curveTag({7, 8})}, {"gTRC", {}, 0}, {"bTRC", {}, 0}});
    ProfileCloser c{ICC_OpenBuffer(bytes.data())};
    ASSERT_NE(c.p, nullptr);
    const uint16_t entries[2] = {7, 9};
    // Only gTRC moves to an in-memory form. rTRC and bTRC still name the same source bytes, so two
    // 16-byte slots are expected instead of one.
    ASSERT_EQ(icc_UpdateCurveTag(c.p, sig("gTRC"), entries, 2), 0);
    std::vector<uint8_t> out = pack(c.p);
    EXPECT_EQ(out.size(), 132u + 36 + 16 + 16);
    EXPECT_NE(get32(out, 136), get32(out, 148));
    EXPECT_EQ(get32(out, 136), get32(out, 160));
    // The second slot starts at 132 + 36 + 16 = 184 and its entries 12 bytes later. Values are
    // stored high byte first, so the low byte of the second entry, 9, is at 199.
    EXPECT_EQ(out[132 + 36 + 16 + 12 + 3], 9);

    // The 16 bytes are 12 for the signature, reserved field and count, plus two 2-byte entries.
    // The form must come from malloc, because the profile owns it once it is set and frees it on
    // closing.
    ICCCurveType *form = (ICCCurveType *)malloc(16);
    form->sig = ICC_TYPE_CURV;
    form->reserved = 0;
    form->count = 2;
    form->entries[0] = 1;
    form->entries[1] = 2;
    ASSERT_EQ(ICC_SetProfileTagData(c.p, sig("rTRC"), form, 16), 0);
    // The data pointer, data size, directory offset and directory size are set together here.
    // Offset 0 marks a tag without stored source bytes, so sharing then rests on the pointer.
    c.p->tagData[2] = form;  // bTRC holds the same form
    c.p->tagDataSize[2] = 16;
    c.p->tagList->entry[2].offset = 0;
    c.p->tagList->entry[2].size = 16;
    out = pack(c.p);
    EXPECT_EQ(get32(out, 136), get32(out, 160));
    // rTRC and bTRC share one slot and the updated gTRC keeps the other, so the size is the same
    // as before although the sharing now has a different cause.
    EXPECT_EQ(out.size(), 132u + 36 + 16 + 16);
    // Closing frees the shared form once.
}

TEST(IccPack, AlignmentPaddingAndSmallBuffers)
{
    // A 10-byte tag followed by another: the second starts 12 bytes later.
    std::vector<uint8_t> ten = tagBytes("zzzz", {1, 2});
    std::vector<uint8_t> bytes = makeProfile({{"aaaa", ten}, {"bbbb", textTag("x")}});
    ProfileCloser c{ICC_OpenBuffer(bytes.data())};
    ASSERT_NE(c.p, nullptr);
    std::vector<uint8_t> out = pack(c.p);
    EXPECT_EQ(get32(out, 148) - get32(out, 136), 12u);
    EXPECT_EQ(out[get32(out, 136) + 10], 0);
    EXPECT_EQ(out[get32(out, 136) + 11], 0);
    EXPECT_EQ(out, bytes);

    // One byte less than the packed size must be refused with -1, the same result as for a null
    // buffer or a null profile.
    std::vector<uint8_t> small(out.size() - 1);
    EXPECT_EQ(icc_PackProfile(c.p, small.data(), (uint32_t)small.size()), -1);
    EXPECT_EQ(icc_PackProfile(c.p, nullptr, 1000), -1);
    EXPECT_EQ(icc_PackProfile(nullptr, small.data(), 1000), -1);
    EXPECT_EQ(icc_GetPackedSize(nullptr), 0u);

    // A tag added in memory with neither data nor source cannot be packed.
    ICCProfile *built = (ICCProfile *)calloc(1, sizeof(ICCProfile));
    ASSERT_EQ(icc_AllocateHeaderBlock(built, 1), 0);
    // The entry claims 20 bytes but has offset 0 and no data pointer. The size can still be worked
    // out from the directory, 132 + 12 + 20 = 164, and the gap shows only when packing has to
    // fetch the bytes and returns -99.
    built->tagList->entry[0] = {sig("desc"), 0, 20};
    std::vector<uint8_t> buffer(icc_GetPackedSize(built));
    EXPECT_EQ(buffer.size(), 132u + 12 + 20);
    EXPECT_EQ(icc_PackProfile(built, buffer.data(), (uint32_t)buffer.size()), -99);
    ICC_Close(&built);
}

TEST(IccPack, ProfileWithoutTags)
{
    std::vector<uint8_t> bytes = makeProfile({});
    // The header claims 999 bytes and the buffer really is that long, so the profile opens. The
    // 867 bytes after the empty directory belong to no tag and are dropped when packing.
    put32(bytes, 0, 999);
    bytes.resize(999);
    ProfileCloser c{ICC_OpenBuffer(bytes.data())};
    ASSERT_NE(c.p, nullptr);
    EXPECT_EQ(icc_GetPackedSize(c.p), 132u);
    std::vector<uint8_t> out = pack(c.p);
    ASSERT_EQ(out.size(), 132u);
    EXPECT_EQ(get32(out, 0), 132u);
    EXPECT_EQ(get32(out, 128), 0u);
    // Packing also writes the new size back into the handle's header, not just into the output.
    EXPECT_EQ(c.p->header->size, 132u);
}

TEST(IccProfileID, StoredOnlyForVersion4)
{
    std::vector<uint8_t> v2 = makeProfile({{"desc", textTag("v2")}}, 0x02100000);
    for (int i = 0; i < 16; i++)
        v2[84 + i] = 0xAB;
    ProfileCloser c{ICC_OpenBuffer(v2.data())};
    ASSERT_NE(c.p, nullptr);
    // Plain packing keeps the ID the handle holds.
    std::vector<uint8_t> out = pack(c.p);
    EXPECT_EQ(out[84], 0xAB);
    EXPECT_EQ(out[99], 0xAB);
    // With the ID: zero for version 2, in the handle too.
    ASSERT_EQ(icc_PackProfileWithID(c.p, out.data(), (uint32_t)out.size()), 0);
    EXPECT_EQ(std::vector<uint8_t>(&out[84], &out[100]), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(c.p->header->profileID[0], 0);

    std::vector<uint8_t> v4 = makeProfile({{"desc", textTag("v4")}}, 0x04300000);
    ProfileCloser d{ICC_OpenBuffer(v4.data())};
    ASSERT_NE(d.p, nullptr);
    // The buffer from the version 2 profile is reused. "v2" and "v4" have the same length, so both
    // profiles pack to 132 + 12 + 12 = 156 bytes.
    ASSERT_EQ(icc_PackProfileWithID(d.p, out.data(), (uint32_t)out.size()), 0);
    EXPECT_EQ(std::vector<uint8_t>(&out[84], &out[100]), independentID(out));
    EXPECT_EQ(memcmp(d.p->header->profileID, &out[84], 16), 0);
}

TEST(IccProfileID, IgnoresFlagsIntentAndIDButNotAttributes)
{
    std::vector<uint8_t> v4 = makeProfile({{"desc", textTag("v4")}}, 0x04200000);
    ProfileCloser c{ICC_OpenBuffer(v4.data())};
    ASSERT_NE(c.p, nullptr);
    uint8_t base[16], other[16];
    ASSERT_EQ(icc_ComputeProfileID(c.p, base), 0);

    // These changes touch just the fields left out of the digest, so the second ID must equal the
    // first. The ID is filled with 0x77 to show that an old ID does not feed into the new one.
    c.p->header->flags = 3;
    c.p->header->renderingIntent = 2;
    memset(c.p->header->profileID, 0x77, 16);
    ASSERT_EQ(icc_ComputeProfileID(c.p, other), 0);
    EXPECT_EQ(memcmp(base, other, 16), 0);
    // The three fields are restored afterwards.
    EXPECT_EQ(c.p->header->flags, 3u);
    EXPECT_EQ(c.p->header->renderingIntent, 2u);
    EXPECT_EQ(c.p->header->profileID[5], 0x77);

    // The attributes are part of the digest, so changing a single one must change the ID.
    c.p->header->attributes[0] = 1;
    ASSERT_EQ(icc_ComputeProfileID(c.p, other), 0);
    EXPECT_NE(memcmp(base, other, 16), 0);

    EXPECT_EQ(icc_ComputeProfileID(nullptr, other), -1);
    EXPECT_EQ(icc_ComputeProfileID(c.p, nullptr), -1);
}

TEST(IccWrite, WritesBindsAndReadsBackFromTheFile)
{
    std::string folder = scratchFolder("write");
    std::string path = folder + "/out.icc";
    std::vector<uint8_t> bytes = makeProfile(
        {{"desc", textTag("image")}, {"rTRC", curveTag({0, 65535})}, {"gTRC", {}, 1}}, 0x04200000);
    ProfileCloser c{ICC_OpenBuffer(bytes.data())};
    ASSERT_NE(c.p, nullptr);
    // The write gets a mix of states: desc is decoded, rTRC and gTRC are still undecoded and share
    // bytes, and cprt exists only in memory as the new entry 3.
    ASSERT_EQ(ICC_LoadTag(c.p, sig("desc")), 0);
    ASSERT_EQ(icc_UpdateTextTag(c.p, sig("cprt"), "No copyright"), 0);

    ASSERT_EQ(ICC_Write(c.p, path.c_str()), 0);
    EXPECT_EQ(folderListing(folder), std::vector<std::string>{"out.icc"});
    std::vector<uint8_t> written = readFile(path);
    ASSERT_EQ(written.size(), 132u + 48 + 16 + 16 + 24);
    EXPECT_EQ(get32(written, 0), written.size());
    EXPECT_EQ(std::vector<uint8_t>(&written[84], &written[100]), independentID(written));

    // The handle now reads its undecoded tags from the written file.
    EXPECT_EQ(c.p->image, nullptr);
    ASSERT_NE(c.p->file, nullptr);
    EXPECT_EQ(c.p->tagList->entry[1].offset, get32(written, 148));
    EXPECT_EQ(c.p->tagList->entry[3].offset, get32(written, 172));
    uint8_t *raw = nullptr;
    uint32_t length = 0;
    // gTRC was never decoded, so its bytes have to come from the newly written file. The raw
    // buffer belongs to the caller, who frees it.
    ASSERT_EQ(ICC_LoadTagRaw(c.p, sig("gTRC"), &raw, &length), 0);
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + length), curveTag({0, 65535}));
    free(raw);

    // Packing the bound handle gives the file again.
    EXPECT_EQ(pack(c.p), written);
    std::filesystem::remove_all(folder);
}

TEST(IccWrite, OverItsOwnSourceAndFailuresLeaveTheOldFile)
{
    std::string folder = scratchFolder("own");
    std::string path = folder + "/p.icc";
    std::vector<uint8_t> bytes =
        makeProfile({{"desc", textTag("own")}, {"rTRC", curveTag({0, 1, 2})}}, 0x04200000);
    writeFile(path, bytes);
    {
        ProfileCloser c{ICC_Open(path.c_str())};
        ASSERT_NE(c.p, nullptr);
        ASSERT_EQ(icc_UpdateTextTag(c.p, sig("cprt"), "copyright"), 0);
        // The undecoded tags are copied from the source being replaced.
        ASSERT_EQ(ICC_Write(c.p, path.c_str()), 0);
        EXPECT_EQ(folderListing(folder), std::vector<std::string>{"p.icc"});
        std::vector<uint8_t> written = readFile(path);
        // Offset 148 is the directory field of rTRC in both files. The added cprt entry moves the
        // data 12 bytes on, so the 18 curve bytes are compared at their own offset in each.
        EXPECT_EQ(memcmp(&written[get32(written, 148)], &bytes[get32(bytes, 148)], 18), 0);
        EXPECT_EQ(pack(c.p), written);
        // The written file becomes the reference for the failing write in the next block.
        bytes = written;
    }
    {
        // A tag whose source lies outside the file fails the write; the
        // existing file stays whole and no temporary file is left.
        ProfileCloser c{ICC_Open(path.c_str())};
        ASSERT_NE(c.p, nullptr);
        c.p->tagList->entry[1].offset = 100000;
        uint8_t id[16];
        // The ID is saved because the profile is version 4, where a successful write would set it.
        // A failed write must leave the handle's ID as it was.
        memcpy(id, c.p->header->profileID, 16);
        EXPECT_EQ(ICC_Write(c.p, path.c_str()), -99);
        EXPECT_EQ(readFile(path), bytes);
        EXPECT_EQ(folderListing(folder), std::vector<std::string>{"p.icc"});
        EXPECT_EQ(memcmp(id, c.p->header->profileID, 16), 0);
    }
    std::filesystem::remove_all(folder);
}

TEST(IccWrite, MissingFolderGivesMinus99AndNoFile)
{
    std::string folder = scratchFolder("missing");
    std::vector<uint8_t> bytes = makeProfile({{"desc", textTag("x")}});
    ProfileCloser c{ICC_OpenBuffer(bytes.data())};
    ASSERT_NE(c.p, nullptr);
    int level = icc_GetLogLevel();
    // The message is expected at level 1, so the level is raised for the call and put back before
    // the checks can end the test.
    icc_SetLogLevel(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ICC_Write(c.p, (folder + "/absent/p.icc").c_str()), -99);
    std::string log = testing::internal::GetCapturedStderr();
    icc_SetLogLevel(level);
    EXPECT_EQ(log, "<ICC> ICC_Write: Unable to open file in Write mode.\n");
    EXPECT_TRUE(folderListing(folder).empty());
    EXPECT_NE(c.p->image, nullptr);  // still backed by its image
    // Null arguments give -1, which keeps them apart from the -99 of a write that failed.
    EXPECT_EQ(ICC_Write(c.p, nullptr), -1);
    EXPECT_EQ(ICC_Write(nullptr, "x.icc"), -1);
    std::filesystem::remove_all(folder);
}

TEST(IccWrite, ProfileBuiltInMemory)
{
    // A profile with neither file nor image: every tag is an in-memory form.
    ICCProfile *p = (ICCProfile *)calloc(1, sizeof(ICCProfile));
    ASSERT_EQ(icc_AllocateHeaderBlock(p, 2), 0);
    // A second allocation on a profile that already has its header block is refused.
    EXPECT_EQ(icc_AllocateHeaderBlock(p, 2), -1);
    ICCHeader *h = p->header;
    h->version = 0x04200000;
    h->deviceClass = sig("mntr");
    h->colorSpace = sig("GRAY");
    h->pcs = sig("XYZ ");
    h->magic = ICC_MAGIC;
    h->date[0] = 2026;
    h->date[1] = 12;
    h->date[2] = 16;
    // The illuminant is held as 16.16 fixed point: 0xF6D6 / 65536 is about 0.9642, 0x10000 is 1.0
    // and 0xD32D / 65536 is about 0.8249, matching the white point below.
    h->illuminant[0] = 0xF6D6;
    h->illuminant[1] = 0x10000;
    h->illuminant[2] = 0xD32D;
    // The signatures go into the allocated entries first, so that the calls below fill these two.
    // cprt has no entry yet and is added as the third.
    p->tagList->entry[0].sig = sig("kTRC");
    p->tagList->entry[1].sig = sig("wtpt");
    ICCCurveType *gamma = (ICCCurveType *)malloc(14);
    gamma->sig = ICC_TYPE_CURV;
    gamma->reserved = 0;
    gamma->count = 1;
    // A curve with a single entry holds a gamma in 8.8 fixed point: 0x0233 is 563, and 563 / 256
    // is about 2.2.
    gamma->entries[0] = 0x0233;
    ASSERT_EQ(ICC_SetProfileTagData(p, sig("kTRC"), gamma, 14), 0);
    const float white[3] = {0.9642f, 1.0f, 0.8249f};
    ASSERT_EQ(icc_UpdateXYZTag(p, sig("wtpt"), white, 1), 0);
    ASSERT_EQ(icc_UpdateTextTag(p, sig("cprt"), "Public domain"), 0);

    std::string folder = scratchFolder("built");
    std::string path = folder + "/built.icc";
    ASSERT_EQ(ICC_Write(p, path.c_str()), 0);
    std::vector<uint8_t> written = readFile(path);
    ASSERT_EQ(written.size(), 132u + 36 + 16 + 20 + 24);
    EXPECT_EQ(get32(written, 128), 3u);
    EXPECT_EQ(std::vector<uint8_t>(&written[84], &written[100]), independentID(written));
    // The data starts at 132 + 3 * 12 = 168. The 14 bytes show the count and the gamma stored high
    // byte first, whatever order the struct uses in memory, and two zero bytes complete the slot.
    EXPECT_EQ(std::vector<uint8_t>(&written[168], &written[182]),
              std::vector<uint8_t>({'c', 'u', 'r', 'v', 0, 0, 0, 0, 0, 0, 0, 1, 0x02, 0x33}));
    EXPECT_EQ(written[182], 0);
    EXPECT_EQ(written[183], 0);

    // After the write the handle is backed by the file.
    ASSERT_NE(p->file, nullptr);
    EXPECT_EQ(p->tagList->entry[0].offset, 168u);
    ICC_Close(&p);
    ProfileCloser again{ICC_Open(path.c_str())};
    ASSERT_NE(again.p, nullptr);
    ASSERT_EQ(ICC_LoadTag(again.p, sig("cprt")), 2);
    EXPECT_STREQ(((const ICCTextType *)again.p->tagData[2])->text, "Public domain");
    std::filesystem::remove_all(folder);
}

TEST(IccFileSeekSet, GrowsWithZeros)
{
    std::string folder = scratchFolder("seek");
    std::string path = folder + "/f.bin";
    FILE *f = fopen(path.c_str(), "wb+");
    ASSERT_NE(f, nullptr);
    fputs("abc", f);
    // Only 3 bytes exist, so moving to 300 has to write zeros over 3 to 299 and leave the position
    // at 300.
    EXPECT_EQ(icc_FileSeekSet(f, 300), 0);
    EXPECT_EQ(ftell(f), 300);
    fputc('z', f);
    // Moving back inside the file must not shorten it: 'c' at 2 and 'z' at 300 have to survive the
    // overwrite at 1.
    EXPECT_EQ(icc_FileSeekSet(f, 1), 0);
    fputc('B', f);
    fclose(f);
    std::vector<uint8_t> content = readFile(path);
    ASSERT_EQ(content.size(), 301u);
    EXPECT_EQ(content[1], 'B');
    EXPECT_EQ(content[2], 'c');
    for (size_t i = 3; i < 300; i++)
        ASSERT_EQ(content[i], 0) << i;
    EXPECT_EQ(content[300], 'z');
    EXPECT_EQ(icc_FileSeekSet(nullptr, 0), -1);
    std::filesystem::remove_all(folder);
}
