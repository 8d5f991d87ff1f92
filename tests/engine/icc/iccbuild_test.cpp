// Profile builder helpers: required tag lists, headers, creators, templates
// and lut descriptions. A CMYK output profile assembled with the
// helpers is checked with Little CMS and Argyll's iccdump.

#include <gtest/gtest.h>
#include <lcms2.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/icc/icc.h"
#include "engine/icc/iccbuild.h"
#include "engine/icc/iccnumbers.h"
#include "engine/icc/icctext.h"
#include "engine/icc/iccwrite.h"
#include "engine/icc/tagtypes.h"
#include "tests/engine/icc/icc_test_util.h"

using namespace icctest;

namespace {

// D50 white as s15Fixed16 X, Y and Z: 0xF6D6 / 65536 = 0.9642, 0x10000 is 1.0 and 0xD32D / 65536 =
// 0.8249.
const int32_t kD50[3] = {0xF6D6, 0x10000, 0xD32D};

// Rounds a size up to a multiple of 4, the alignment the tests expect between tag data blocks: 133
// becomes 136, while 136 stays 136.
uint32_t round4(uint32_t x) { return (x + 3) & ~3u; }

// Owns a zeroed profile, so header, tagList and tagData start as null pointers, the state from
// which the creators are tested. The destructor also runs when a failing ASSERT_ leaves the test
// early. Do not copy it: both copies would hand the same pointer to ICC_Close.
struct Profile {
    ICCProfile *p = (ICCProfile *)calloc(1, sizeof(ICCProfile));
    ~Profile() { ICC_Close(&p); }
};

// Messages of the helper channel written while `body` runs, at level 5.
template <typename F>
std::string helperLog(F body)
{
    // The level outlives this call, so the old value is saved here and put back after the capture;
    // otherwise later tests would run at level 5.
    int level = iccHelper_GetLogLevel();
    iccHelper_SetLogLevel(5);
    testing::internal::CaptureStderr();
    body();
    std::string out = testing::internal::GetCapturedStderr();
    iccHelper_SetLogLevel(level);
    return out;
}

// Keeps directory order, so a comparison with sigs() checks the sequence of the tags and not just
// their presence. A profile without a tag list gives an empty vector.
std::vector<uint32_t> directory(const ICCProfile *p)
{
    std::vector<uint32_t> sigs;
    for (uint32_t i = 0; p->tagList != NULL && i < p->tagList->count; i++)
        sigs.push_back(p->tagList->entry[i].sig);
    return sigs;
}

std::vector<uint32_t> sigs(std::initializer_list<const char *> names)
{
    std::vector<uint32_t> out;
    for (const char *n : names)
        out.push_back(sig(n));
    return out;
}

// Calls ICC_CreateHeader with fixed values for what the tests do not vary. Each of the three date
// words packs two 16-bit fields, the first in the low half: year and month, day and hour, minute
// and second. The profile size is passed as 0, and `count` is the number of directory entries,
// which may exceed what the class requires.
int header(ICCProfile *p, uint32_t deviceClass, uint32_t space, uint32_t pcs, uint32_t count,
           uint32_t version = 0x02100000)
{
    return ICC_CreateHeader(p, 0, sig("lcms"), version, deviceClass, space, pcs,
                            2024 | 3u << 16, 15 | 10u << 16, 30 | 45u << 16, ICC_MAGIC,
                            sig("APPL"), 0, sig("none"), 0, 0, 0, 0, kD50[0], kD50[1], kD50[2],
                            sig("test"), NULL, count);
}

// A lut16 description through ICC_PackIntoBuffer: identity-ish input and
// output tables and a CLUT filled by `node`.
struct Lut16 {
    // Stays null until ICC_PackIntoBuffer allocates it in the constructor; the destructor frees
    // it. Copying a Lut16 would therefore free the same block twice.
    uint8_t *desc = nullptr;
    uint8_t inputs, outputs, grid;
    uint16_t inEntries, outEntries;
    // Builds the three tables and packs them. `ni` and `no` must be at least 2, because the ramps
    // divide by ni - 1 and no - 1.
    Lut16(uint8_t i, uint8_t o, uint8_t g, uint16_t ni, uint16_t no,
          uint16_t (*node)(uint64_t index, int channel))
        : inputs(i), outputs(o), grid(g), inEntries(ni), outEntries(no)
    {
        // One table per channel, laid end to end. k % ni restarts the ramp for each channel, so
        // every table runs from 0 to 65535: two entries give 0 and 65535, 256 entries rise in
        // steps of 257.
        std::vector<uint16_t> in((size_t)i * ni), out((size_t)o * no);
        for (size_t k = 0; k < in.size(); k++)
            in[k] = (uint16_t)((k % ni) * 65535 / (ni - 1));
        for (size_t k = 0; k < out.size(); k++)
            out[k] = (uint16_t)((k % no) * 65535 / (no - 1));
        // The CLUT has grid to the power of inputs nodes: 3^4 = 81 for the CMYK table and 5^3 =
        // 125 for the Lab tables below.
        uint64_t nodes = 1;
        for (int k = 0; k < i; k++)
            nodes *= g;
        // Output channels are interleaved: the o values of node n sit together from index n * o.
        std::vector<uint16_t> clut(nodes * o);
        for (uint64_t n = 0; n < nodes; n++)
            for (int c = 0; c < o; c++)
                clut[n * o + c] = node(n, c);
        // The null matrix argument selects the identity, and the null `desc` with size 0 asks the
        // function to allocate. EXPECT_ is used because the ASSERT_ macros contain a return
        // statement that a constructor cannot compile.
        EXPECT_EQ(ICC_PackIntoBuffer(i, o, g, ni, no, NULL, in.data(), clut.data(), out.data(),
                                     &desc, 0),
                  0);
    }
    ~Lut16() { free(desc); }
    // Works out the stored lut16 size independently of the engine: 52 bytes before the tables,
    // then two bytes per value. For 4 inputs, 3 outputs, grid 3 and two-entry tables that is 52 +
    // 2 * (8 + 243 + 6) = 566.
    uint32_t tagSize() const
    {
        uint64_t nodes = 1;
        for (int k = 0; k < inputs; k++)
            nodes *= grid;
        return (uint32_t)(52 + 2 * (inputs * inEntries + nodes * outputs + outputs * outEntries));
    }
};

// Node 0 must stay at 65280 (0xFF00), which is L* = 100 in the 16-bit Lab encoding of lut16, since
// the end-to-end test expects white there. L then cycles through 65280, 45280 and 25280. The other
// two channels start at the neutral 32768 and move apart in steps of 1000, up to 36768 and down to
// 28768.
uint16_t labNode(uint64_t index, int channel)
{
    return channel == 0 ? (uint16_t)(65280 - (index % 3) * 20000)
                        : (uint16_t)(32768 + (channel == 1 ? 1 : -1) * (int)(index % 5) * 1000);
}

// Scattered but repeatable values: the modulo keeps them within 16 bits, so node 0 of channel 1
// gets 104729 - 65536 = 39193.
uint16_t deviceNode(uint64_t index, int channel)
{
    return (uint16_t)((index * 7919 + (uint64_t)channel * 104729) % 65536);
}

uint16_t gamutNode(uint64_t index, int) { return index % 2 ? 0 : 65535; }

// Runs a command; its exit status and standard output.
int run(const std::string &command, std::string *output)
{
    // The pipe is read to its end before pclose, so the command can finish writing. A return of -1
    // means that popen failed or that the command did not exit normally; standard error is
    // captured only if the command redirects it.
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == NULL)
        return -1;
    char buf[4096];
    size_t n;
    output->clear();
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        output->append(buf, n);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Directory and header

TEST(IccBuild, RequiredTagLists)
{
    // The order inside each list matters, because later tests address entries by index: in the
    // GRAY list kTRC is 1, wtpt is 2 and cprt is 3. An empty list is a successful result too, as
    // for a CMYK display profile or an unknown class.
    struct Case {
        const char *cls, *space;
        std::vector<uint32_t> tags;
    } cases[] = {
        {"prtr", "CMYK",
         sigs({"desc", "A2B0", "B2A0", "gamt", "A2B1", "B2A1", "A2B2", "B2A2", "wtpt", "cprt"})},
        {"prtr", "RGB ",
         sigs({"desc", "A2B0", "B2A0", "gamt", "A2B1", "B2A1", "A2B2", "B2A2", "wtpt", "cprt"})},
        {"prtr", "GRAY", sigs({"desc", "kTRC", "wtpt", "cprt"})},
        {"mntr", "GRAY", sigs({"desc", "kTRC", "wtpt", "cprt"})},
        {"mntr", "RGB ",
         sigs({"desc", "rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC", "wtpt", "cprt"})},
        {"mntr", "CMYK", {}},
        {"scnr", "CMYK", sigs({"desc", "A2B0", "wtpt", "cprt"})},
        {"abst", "Lab ", sigs({"desc", "A2B0", "wtpt", "cprt"})},
        {"link", "CMYK", sigs({"desc", "A2B0", "pseq", "cprt"})},
        {"nmcl", "RGB ", sigs({"desc", "ncl2", "wtpt", "cprt"})},
        {"spac", "Lab ", sigs({"desc", "B2A0", "A2B0", "wtpt", "cprt"})},
        {"xxxx", "RGB ", {}},
    };
    for (const Case &c : cases) {
        Profile prof;
        ASSERT_EQ(ICC_CreateRequiredTagList(prof.p, sig(c.cls), sig(c.space)), 0) << c.cls;
        // Creating the tag list also creates the header block, although no header function has
        // been called yet.
        ASSERT_NE(prof.p->header, nullptr);
        EXPECT_EQ(directory(prof.p), c.tags) << c.cls << "/" << c.space;
        // Every listed slot starts empty, with zero offset and size and no data. The creators rely
        // on this to tell a free slot from a filled one.
        for (uint32_t i = 0; i < prof.p->tagList->count; i++) {
            EXPECT_EQ(prof.p->tagList->entry[i].offset, 0u);
            EXPECT_EQ(prof.p->tagList->entry[i].size, 0u);
            EXPECT_EQ(prof.p->tagData[i], nullptr);
        }
    }
    EXPECT_EQ(ICC_CreateRequiredTagList(NULL, sig("prtr"), sig("CMYK")), -99);

    // A header block made first with room for extra entries keeps them.
    Profile prof;
    // The scanner class requires four tags (desc, A2B0, wtpt, cprt), so a count of 6 leaves
    // entries 4 and 5 spare.
    ASSERT_EQ(header(prof.p, sig("scnr"), sig("RGB "), sig("Lab "), 6), 0);
    ASSERT_EQ(ICC_CreateRequiredTagList(prof.p, sig("scnr"), sig("RGB ")), 0);
    ASSERT_EQ(prof.p->tagList->count, 6u);
    EXPECT_EQ(prof.p->header->deviceClass, sig("scnr"));
    // The requested offset 133 is stored as 136, the next multiple of 4, while the size 44 is
    // stored as given.
    ASSERT_EQ(ICC_CreateTagList(prof.p, 4, sig("chad"), 44, 133), 0);
    EXPECT_EQ(prof.p->tagList->entry[4].sig, sig("chad"));
    EXPECT_EQ(prof.p->tagList->entry[4].offset, 136u);
    EXPECT_EQ(prof.p->tagList->entry[4].size, 44u);
    // Index 6 is one past the last of the six entries and is refused.
    EXPECT_EQ(ICC_CreateTagList(prof.p, 6, sig("chad"), 44, 0), -99);
}

TEST(IccBuild, CreateHeaderStoresHostValues)
{
    Profile prof;
    // A zero count is accepted only if a tag list exists to take the number from. Here there is
    // none, so the call fails, says which function to call first and leaves the header null.
    std::string log = helperLog([&] {
        EXPECT_EQ(header(prof.p, sig("prtr"), sig("CMYK"), sig("Lab "), 0), -99);
    });
    EXPECT_EQ(log, "<ICCHELPERAPI> ICC_CreateHeader(): number of tags is 0; you need to call "
                   "ICC_CreateRequiredTagList(), before calling this function\n");
    EXPECT_EQ(prof.p->header, nullptr);

    // The 44 bytes fill two neighbouring header fields: the first 16 go to profileID and the other
    // 28 to reserved. Distinct values from 1 to 44 would show a shift at the border.
    uint8_t id[44];
    for (int k = 0; k < 44; k++)
        id[k] = (uint8_t)(k + 1);
    ASSERT_EQ(ICC_CreateHeader(prof.p, 1234, sig("KVTC"), 0x04200000, sig("prtr"), sig("CMYK"),
                               sig("Lab "), 2012 | 11u << 16, 13 | 23u << 16, 59 | 58u << 16,
                               ICC_MAGIC, sig("MSFT"), 3, sig("KVT "), 77, 0xAABBCCDD, 0x11223344,
                               1, -5, 6, 7, sig("Lino"), id, 3),
              0);
    const ICCHeader *h = prof.p->header;
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(prof.p->tagList->count, 3u);
    EXPECT_EQ(h->size, 1234u);
    EXPECT_EQ(h->cmmId, sig("KVTC"));
    EXPECT_EQ(h->version, 0x04200000u);
    EXPECT_EQ(h->pcs, sig("Lab "));
    // The packed words unpack low half first: 13 | 23u << 16 gives day 13 and hour 23.
    const uint16_t date[6] = {2012, 11, 13, 23, 59, 58};
    EXPECT_EQ(memcmp(h->date, date, sizeof date), 0);
    EXPECT_EQ(h->platform, sig("MSFT"));
    EXPECT_EQ(h->flags, 3u);
    EXPECT_EQ(h->model, 77u);
    EXPECT_EQ(h->attributes[0], 0xAABBCCDDu);
    EXPECT_EQ(h->attributes[1], 0x11223344u);
    EXPECT_EQ(h->renderingIntent, 1u);
    EXPECT_EQ(h->illuminant[0], -5);
    EXPECT_EQ(h->creator, icc_StringToSig("Lino"));
    EXPECT_EQ(memcmp(h->profileID, id, 16), 0);
    EXPECT_EQ(memcmp(h->reserved, id + 16, 28), 0);

    EXPECT_EQ(icc_StringToSig("Lino"), 0x4C696E6Fu);
    // A three-letter string leaves the last byte zero instead of padding with a space, so this
    // differs from the colour space signature 0x52474220.
    EXPECT_EQ(icc_StringToSig("RGB"), 0x52474200u);
    EXPECT_EQ(icc_StringToSig(NULL), 0u);
}

// ---------------------------------------------------------------------------
// Creators

TEST(IccBuild, CreatorsFillEmptySlotsOnly)
{
    // The GRAY list fixes the indexes used below: tagData[1] is kTRC and tagData[2] is wtpt.
    Profile prof;
    ASSERT_EQ(ICC_CreateRequiredTagList(prof.p, sig("mntr"), sig("GRAY")), 0);
    const int32_t first[3] = {1, 2, 3}, second[3] = {4, 5, 6};
    ASSERT_EQ(ICC_CreateXYZType(sig("wtpt"), prof.p, 12, first), 0);
    // The second call also returns 0 yet leaves the values 1, 2, 3 in place. A zero result
    // therefore does not prove that the passed data was stored.
    ASSERT_EQ(ICC_CreateXYZType(sig("wtpt"), prof.p, 12, second), 0);
    const ICCXYZType *xyz = (const ICCXYZType *)prof.p->tagData[2];
    ASSERT_NE(xyz, nullptr);
    EXPECT_EQ(xyz->sig, (uint32_t)ICC_TYPE_XYZ);
    EXPECT_EQ(xyz->xyz[0], 1);
    EXPECT_EQ(xyz->xyz[2], 3);
    // 8 bytes of type signature and reserved word, then three 4-byte numbers.
    EXPECT_EQ(prof.p->tagList->entry[2].size, 20u);

    const uint16_t curve[3] = {0, 0x8000, 0xFFFF};
    // The length is given in bytes: 6 bytes make 3 entries, and the tag takes 12 + 6 = 18 bytes.
    ASSERT_EQ(ICC_CreateCurveType(sig("kTRC"), prof.p, sizeof curve, curve), 0);
    const ICCCurveType *c = (const ICCCurveType *)prof.p->tagData[1];
    EXPECT_EQ(c->count, 3u);
    EXPECT_EQ(c->entries[1], 0x8000);
    EXPECT_EQ(prof.p->tagList->entry[1].size, 18u);

    // Neither bXYZ nor A2B0 belongs to the GRAY list, and creators do not add entries of their
    // own. A null profile is reported as an empty list.
    std::string log = helperLog([&] {
        EXPECT_EQ(ICC_CreateXYZType(sig("bXYZ"), prof.p, 12, first), -99);
        EXPECT_EQ(ICC_CreateCurveType(sig("rTRC"), NULL, 2, curve), -99);
        EXPECT_EQ(ICC_CreateLut8Type(sig("A2B0"), 1, 1, 2, prof.p, (const uint8_t *)curve), -99);
    });
    EXPECT_EQ(log,
              "<ICCHELPERAPI> ICC_CreateXYZType(): The tag list is either empty or the tag was "
              "not found in the list.\n"
              "<ICCHELPERAPI> ICC_CreateCurveType(): Empty Tag List\n"
              "<ICCHELPERAPI> ICC_CreateLut8Type(): The tag list is either empty or the tag was "
              "not found in the list.\n");
}

TEST(IccBuild, DescriptionAndCopyright)
{
    Profile prof;
    ASSERT_EQ(ICC_CreateRequiredTagList(prof.p, sig("mntr"), sig("GRAY")), 0);
    ASSERT_EQ(header(prof.p, sig("mntr"), sig("GRAY"), sig("XYZ "), 4), 0);
    // A known starting size makes the growth caused by the new tag measurable below.
    prof.p->header->size = 1000;
    const char *text = "\xEF\xBB\xBFProof \xC3\xA9";
    ASSERT_EQ(ICC_CreateDescription(sig("desc"), prof.p, text), 0);
    ICCDescType *expected = NULL;
    uint32_t expectedSize = 0;
    ASSERT_EQ(icc_CreateDescType(text, &expected, &expectedSize), 0);
    ASSERT_EQ(prof.p->tagList->entry[0].size, expectedSize);
    EXPECT_EQ(memcmp(prof.p->tagData[0], expected, expectedSize), 0);
    free(expected);
    // The header's total grows by the padded tag size. This text has 7 characters, so the tag
    // takes 7 + 2 * 9 + 91 = 116 bytes, already a multiple of 4, and the total becomes 1116.
    EXPECT_EQ(prof.p->header->size, 1000 + round4(expectedSize));
    // A second creation keeps the first description; a NULL text changes nothing.
    ASSERT_EQ(ICC_CreateDescription(sig("desc"), prof.p, "\xEF\xBB\xBFOther"), 0);
    EXPECT_EQ(ICC_ModifyDescription(0, NULL, NULL, prof.p), 0);
    EXPECT_EQ(take(icc_GetDescText(prof.p, sig("desc"), NULL)), text);
    // The optional ASCII text gives the ASCII part.
    ASSERT_EQ(ICC_ModifyDescription(0, text, "\xEF\xBB\xBFPlain", prof.p), 0);
    // The ASCII part starts after the 8-byte type header and the 4-byte count. Comparing 6 bytes
    // includes the terminating zero.
    EXPECT_EQ(memcmp((uint8_t *)prof.p->tagData[0] + 12, "Plain", 6), 0);
    EXPECT_EQ(ICC_CreateDescription(sig("A2B0"), prof.p, text), -99);

    ASSERT_EQ(ICC_CreateCopyright(sig("cprt"), prof.p, "\xEF\xBB\xBF(c) Quillar"), 0);
    EXPECT_EQ(take(icc_GetTextTagText(prof.p, sig("cprt"), "ASCII")), "(c) Quillar");
    // 11 characters, plus the 8-byte type header and a terminating zero.
    EXPECT_EQ(prof.p->tagList->entry[3].size, 11u + 9u);
    // Text that is empty or not printable in ASCII keeps the present characters.
    for (const char *keep : {"\xEF\xBB\xBF", "\xEF\xBB\xBF\xC2\xA9 Quillar"}) {
        ASSERT_EQ(ICC_ModifyCopyright(3, keep, prof.p), 0);
        EXPECT_EQ(take(icc_GetTextTagText(prof.p, sig("cprt"), "ASCII")), "(c) Quillar");
    }
    ASSERT_EQ(ICC_ModifyCopyright(3, "\xEF\xBB\xBFNew", prof.p), 0);
    EXPECT_EQ(take(icc_GetTextTagText(prof.p, sig("cprt"), "ASCII")), "New");

    // Nothing present to keep.
    Profile other;
    // The same empty text that succeeded above must fail here, since this profile's cprt slot
    // holds no earlier characters to fall back on.
    ASSERT_EQ(ICC_CreateRequiredTagList(other.p, sig("mntr"), sig("GRAY")), 0);
    std::string log = helperLog(
        [&] { EXPECT_EQ(ICC_CreateCopyright(sig("cprt"), other.p, "\xEF\xBB\xBF"), -99); });
    EXPECT_EQ(log, "<ICCHELPERAPI> ICC_ModifyCopyright(): Unable to find original Copyright "
                   "string!!\n");
    log = helperLog([&] { EXPECT_EQ(ICC_ModifyDescription(0, "no mark", NULL, other.p), -99); });
    EXPECT_NE(log.find("ICC_ModifyDescription(): Unable to convert UTF-8 string to 7-bit ASCII\n"),
              std::string::npos);
}

// ---------------------------------------------------------------------------
// Lut descriptions

TEST(IccBuild, PackIntoBufferLayout)
{
    // The packed form has a 43-byte head: three bytes for inputs, outputs and grid, two 16-bit
    // entry counts and nine 32-bit matrix values (3 + 4 + 36). Input table, CLUT and output table
    // follow without gaps, here two values each, or 12 bytes.
    const uint16_t in[2] = {0, 65535}, clut[2] = {100, 200}, out[2] = {0, 65535};
    uint8_t *buf = NULL;
    ASSERT_EQ(ICC_PackIntoBuffer(1, 1, 2, 2, 2, NULL, in, clut, out, &buf, 0), 0);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(ICC_PackedLutSize(1, 1, 2, 2, 2), 43u + 12u);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[2], 2);
    // The counts start at offset 3 and the matrix at offset 7, so neither is aligned; memcpy reads
    // them without an unaligned access. The values are in host byte order.
    uint16_t u;
    memcpy(&u, buf + 3, 2);
    EXPECT_EQ(u, 2);
    int32_t m[9];
    memcpy(m, buf + 7, sizeof m);
    const int32_t identity[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000};
    EXPECT_EQ(memcmp(m, identity, sizeof m), 0);
    memcpy(&u, buf + 43 + 2, 2);
    EXPECT_EQ(u, 65535);
    // Past the two input values (4 bytes) and the first CLUT value (2 bytes) lies the second CLUT
    // value.
    memcpy(&u, buf + 43 + 6, 2);
    EXPECT_EQ(u, 200);

    // Into the caller's buffer, refused when it is too small.
    std::vector<uint8_t> mine(55, 0xEE);
    uint8_t *p = mine.data();
    // 54 is one byte less than the 55 needed. The 0xEE fill shows that the refusal comes before
    // the first byte is written.
    EXPECT_EQ(ICC_PackIntoBuffer(1, 1, 2, 2, 2, NULL, in, clut, out, &p, 54), -99);
    EXPECT_EQ(mine[0], 0xEE);
    EXPECT_EQ(ICC_PackIntoBuffer(1, 1, 2, 2, 2, NULL, in, clut, out, &p, 55), 0);
    EXPECT_EQ(memcmp(mine.data(), buf, 55), 0);
    EXPECT_EQ(ICC_PackIntoBuffer(1, 1, 2, 2, 2, NULL, in, NULL, out, &p, 55), -99);
    free(buf);
}

// ---------------------------------------------------------------------------
// Templates and whole profiles

TEST(IccBuild, MonochromeTemplateChainsOffsets)
{
    Profile prof;
    std::string log = helperLog([&] {
        EXPECT_EQ(ICC_CreateMonochromeInputProfile(prof.p, "", 0, NULL, kD50, ""), -99);
    });
    EXPECT_EQ(log, "<ICCHELPERAPI> ICC_CreateMonochromeInputProfile(): Empty Tag List\n");

    ASSERT_EQ(ICC_CreateRequiredTagList(prof.p, sig("mntr"), sig("GRAY")), 0);
    ASSERT_EQ(header(prof.p, sig("mntr"), sig("GRAY"), sig("XYZ "), 4), 0);
    // Five steps of 16383 end at 65532, not at 65535. Passed as 10, the length is again in bytes.
    std::vector<uint16_t> curve(5);
    for (int k = 0; k < 5; k++)
        curve[k] = (uint16_t)(k * 16383);
    ASSERT_EQ(ICC_CreateMonochromeInputProfile(prof.p, "\xEF\xBB\xBFGray 2.2", 10, curve.data(),
                                               kD50, "\xEF\xBB\xBFNo copyright"),
              0);
    // Tag data begins after the 128-byte header, the 4-byte tag count and 12 bytes per entry: 132
    // + 48 = 180. Each next offset advances by the padded size while the entry keeps the true one,
    // so the 22-byte curve moves the offset by 24.
    uint32_t offset = 132 + 12 * 4;
    for (uint32_t i = 0; i < 4; i++) {
        const ICCTagEntry &e = prof.p->tagList->entry[i];
        EXPECT_EQ(e.offset, offset) << i;
        EXPECT_NE(prof.p->tagData[i], nullptr);
        offset += (e.size + 3) & ~3u;
    }
    EXPECT_EQ(prof.p->tagList->entry[1].size, 22u);  // 'curv' of 5 entries

    std::vector<uint8_t> packed(icc_GetPackedSize(prof.p));
    ASSERT_EQ(packed.size(), offset);
    ASSERT_EQ(icc_PackProfileWithID(prof.p, packed.data(), (uint32_t)packed.size()), 0);
    cmsHPROFILE h = cmsOpenProfileFromMem(packed.data(), (cmsUInt32Number)packed.size());
    ASSERT_NE(h, nullptr);
    // cmsReadTag returns memory that belongs to the open profile, so nothing is freed here and the
    // pointers end with cmsCloseProfile.
    const cmsToneCurve *trc = (const cmsToneCurve *)cmsReadTag(h, cmsSigGrayTRCTag);
    ASSERT_NE(trc, nullptr);
    EXPECT_EQ(cmsGetToneCurveEstimatedTableEntries(trc), 5u);
    const cmsCIEXYZ *wp = (const cmsCIEXYZ *)cmsReadTag(h, cmsSigMediaWhitePointTag);
    ASSERT_NE(wp, nullptr);
    EXPECT_NEAR(wp->X, 0.9642, 1e-4);
    cmsCloseProfile(h);
}

TEST(IccBuild, ColorSpaceConversionTemplateWithLut8)
{
    Profile prof;
    ASSERT_EQ(ICC_CreateRequiredTagList(prof.p, sig("spac"), sig("RGB ")), 0);
    ASSERT_EQ(header(prof.p, sig("spac"), sig("RGB "), sig("Lab "), 5), 0);
    std::vector<uint8_t> lut = {3, 3, 2};
    // The lut8 description has no entry counts, because its tables have 256 entries each. Its
    // parts are 3 bytes of sizes, 36 of matrix, 3 * 256 of input tables, 2^3 * 3 = 24 of CLUT and
    // 3 * 256 of output tables.
    lut.resize(3 + 36 + 768 + 24 + 768, 0);
    int32_t identity[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000};
    memcpy(&lut[3], identity, 36);
    // Input tables start at 39 and output tables at 39 + 768 + 24 = 831; both become identity
    // ramps, and the CLUT between them stays zero.
    for (int c = 0; c < 3; c++)
        for (int k = 0; k < 256; k++)
            lut[39 + 256 * c + k] = lut[39 + 768 + 24 + 256 * c + k] = (uint8_t)k;
    // No copyright text: the entry stays empty.
    ASSERT_EQ(ICC_CreateColorSpaceConversionProfile(prof.p, "\xEF\xBB\xBFSpace", NULL,
                                                    ICC_TYPE_LUT8, lut.data(), lut.data(), kD50),
              0);
    // The sum is 1608, a multiple of 4, so the offset checks below need no rounding for the two
    // luts.
    const uint32_t lutSize = 48 + 768 + 24 + 768;
    const ICCTagEntry *e = prof.p->tagList->entry;
    EXPECT_EQ(e[1].size, lutSize);  // B2A0
    EXPECT_EQ(e[2].size, lutSize);  // A2B0
    EXPECT_EQ(icc_GetSize_LutType(prof.p->tagData[2]), lutSize);
    EXPECT_EQ(e[4].size, 0u);
    EXPECT_EQ(prof.p->tagData[4], nullptr);
    // Offsets follow the creation order: desc, A2B0, B2A0, wtpt, cprt.
    EXPECT_EQ(e[0].offset, 132u + 12 * 5);
    EXPECT_EQ(e[2].offset, e[0].offset + round4(e[0].size));
    EXPECT_EQ(e[1].offset, e[2].offset + lutSize);
    EXPECT_EQ(e[3].offset, e[1].offset + lutSize);
    EXPECT_EQ(e[4].offset, e[3].offset + 20);

    // Only the two classic lut types fit these descriptions; the 'mAB ' type is rejected although
    // texts and buffers are present.
    Profile bad;
    ASSERT_EQ(ICC_CreateRequiredTagList(bad.p, sig("spac"), sig("RGB ")), 0);
    EXPECT_EQ(ICC_CreateColorSpaceConversionProfile(bad.p, "\xEF\xBB\xBFx", "\xEF\xBB\xBFx",
                                                    ICC_SIG('m', 'A', 'B', ' '), lut.data(),
                                                    lut.data(), kD50),
              -99);
}

// The end-to-end case: a CMYK output profile from the helpers opens in
// Little CMS with every tag, iccdump parses it, and each tag's stored size is
// what the size functions predict.
TEST(IccBuild, CmykOutputProfileOpensInLittleCmsAndArgyll)
{
    Lut16 a2b(4, 3, 3, 2, 2, labNode);          // CMYK -> Lab
    Lut16 b2a(3, 4, 5, 256, 2, deviceNode);     // Lab -> CMYK
    Lut16 gamt(3, 1, 5, 2, 2, gamutNode);       // Lab -> in gamut
    // Both arrays follow the directory order after desc: A2B0, B2A0, gamt, A2B1, B2A1, A2B2, B2A2.
    // One description serves several intents, and lutOf must stay parallel to luts for the size
    // checks.
    const uint8_t *luts[7] = {a2b.desc, b2a.desc, gamt.desc, a2b.desc,
                              b2a.desc, a2b.desc, b2a.desc};
    const Lut16 *lutOf[7] = {&a2b, &b2a, &gamt, &a2b, &b2a, &a2b, &b2a};

    Profile prof;
    ASSERT_EQ(ICC_CreateRequiredTagList(prof.p, sig("prtr"), sig("CMYK")), 0);
    ASSERT_EQ(header(prof.p, sig("prtr"), sig("CMYK"), sig("Lab "), 10), 0);
    const char *description = "\xEF\xBB\xBFQuillar CMYK \xE2\x80\x93 Test";
    ASSERT_EQ(ICC_CreateRGBorCMYKOutputProfile(prof.p, description,
                                               "\xEF\xBB\xBF" "Copyright Quillar", ICC_TYPE_LUT16,
                                               luts, kD50),
              0);
    const std::vector<uint32_t> order =
        sigs({"desc", "A2B0", "B2A0", "gamt", "A2B1", "B2A1", "A2B2", "B2A2", "wtpt", "cprt"});
    ASSERT_EQ(directory(prof.p), order);
    for (int k = 0; k < 7; k++) {
        uint32_t predicted = icc_GetSize_LutType(prof.p->tagData[1 + k]);
        EXPECT_EQ(predicted, lutOf[k]->tagSize()) << k;
        EXPECT_EQ(prof.p->tagList->entry[1 + k].size, predicted) << k;
    }

    std::string path = scratchFolder("build") + "/cmyk.icc";
    ASSERT_EQ(ICC_Write(prof.p, path.c_str()), 0);
    // From here on the stored big-endian bytes are checked: total size at 0, tag count at 128,
    // then 12-byte entries of signature, offset and size. The size of entry i is therefore at 140
    // + 12 * i.
    std::vector<uint8_t> file = readFile(path);
    ASSERT_EQ(file.size(), get32(file, 0));
    ASSERT_EQ(get32(file, 128), 10u);
    for (uint32_t i = 0; i < 10; i++) {
        EXPECT_EQ(get32(file, 132 + 12 * i), order[i]);
        uint32_t size = get32(file, 140 + 12 * i);
        if (i >= 1 && i <= 7) {
            EXPECT_EQ(size, lutOf[i - 1]->tagSize()) << i;
        }
    }
    EXPECT_EQ(get32(file, 140 + 12 * 8), 20u);  // wtpt
    EXPECT_EQ(get32(file, 140 + 12 * 9), 17u + 9u);  // cprt

    cmsHPROFILE h = cmsOpenProfileFromFile(path.c_str(), "r");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(cmsGetColorSpace(h), cmsSigCmykData);
    EXPECT_EQ(cmsGetPCS(h), cmsSigLabData);
    for (uint32_t s : order) {
        EXPECT_TRUE(cmsIsTag(h, (cmsTagSignature)s)) << std::hex << s;
        EXPECT_NE(cmsReadTag(h, (cmsTagSignature)s), nullptr) << std::hex << s;
    }
    // Removes the scratch folder on each way out from here on, including a failing ASSERT_ and the
    // skip below.
    struct Cleanup {
        std::string folder;
        ~Cleanup() { std::filesystem::remove_all(folder); }
    } cleanup{std::filesystem::path(path).parent_path().string()};
    cmsHPROFILE lab = cmsCreateLab4Profile(NULL);
    cmsHTRANSFORM t =
        cmsCreateTransform(h, TYPE_CMYK_16, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0);
    ASSERT_NE(t, nullptr);
    // Zero ink on all four channels lands on node 0 of the CLUT, whose L value labNode fixes at
    // 100.
    uint16_t white[4] = {0, 0, 0, 0};
    cmsCIELab out;
    cmsDoTransform(t, white, &out, 1);
    EXPECT_NEAR(out.L, 100.0, 0.5);  // node 0 of the A2B0 CLUT
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(h);

    std::string dump;
    int status = run("iccdump -v3 '" + path + "' 2>&1", &dump);
    // The shell reports 127 for a command it cannot find. The Little CMS half has already run by
    // then, so only the Argyll half is skipped.
    if (status == 127)
        GTEST_SKIP() << "iccdump is not installed";
    EXPECT_EQ(status, 0) << dump;
    EXPECT_EQ(dump.find("Error"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("Warning"), std::string::npos) << dump;
    for (const char *tag : {"'desc'", "'A2B0'", "'B2A0'", "'gamt'", "'A2B1'", "'B2A1'", "'A2B2'",
                            "'B2A2'", "'wtpt'", "'cprt'"})
        EXPECT_NE(dump.find(tag), std::string::npos) << tag;
    // The description's Unicode part: the byte-order mark, the text, a zero.
    EXPECT_NE(dump.find("feff 0051 0075 0069 006c 006c 0061 0072"), std::string::npos) << dump;
    // ASCII has no en dash, so the description's ASCII part shows a question mark in its place.
    EXPECT_NE(dump.find("Quillar CMYK ? Test"), std::string::npos);
}
