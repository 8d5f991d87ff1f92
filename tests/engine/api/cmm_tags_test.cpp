// Header fields, creation dates, the tag directory, raw tag data and XYZ
// tags through the call interface, and the error values of every profile
// operation for NULL and PDF-based Lab handles.

#include <gtest/gtest.h>

#include <lcms2.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/api/cmm_internal.h"
#include "engine/api/cmm_profile.h"
#include "engine/api/cmm_tags.h"
#include "engine/icc/iccnumbers.h"
#include "engine/icc/tagtypes.h"
#include "tests/engine/api/profile_test_util.h"

using namespace apitest;
using namespace icctest;

namespace {

std::vector<uint8_t> baseProfile()
{
    // Several tests rely on this order: desc, wtpt, cprt and bkpt are directory entries 0 to 3.
    // The desc tag is built with type 'text', which is the type the tests expect for it.
    std::vector<uint8_t> image = makeProfile({{"desc", textTag("tags")},
                                              {"wtpt", xyzBytes(0xF6D6, 0x10000, 0xD32D)},
                                              {"cprt", textTag("none")},
                                              {"bkpt", xyzBytes(0, 0, 0)}});
    // The model must not be 0, because 0 is the error value of CMM_GetModel and the error table
    // requires a valid handle to give something else.
    put32(image, 52, 0x1234);  // model
    return image;
}

// --------------------------------------------------------------------------
// Error values for NULL and for a PDF-based Lab profile

struct ErrorCase {
    const char *operation;
    // Each result is widened to 64 bits so that signed codes, unsigned sizes and signatures fit in
    // one table.
    std::function<int64_t(ICCProfile *)> call;
    int64_t onNull;
    // Kept apart from onNull because a PDF-based Lab handle does answer some calls: colour space,
    // PCS, device class and channel count have real values, and it can be copied.
    int64_t onPdfLab;
};

std::vector<ErrorCase> errorCases()
{
    const int64_t kSig = CMM_INVALID_SIGNATURE;
    const int64_t lab = (int64_t)sig("Lab "), abst = (int64_t)sig("abst");
    // The lambdas that use this capture it by value, so the returned table stays usable after this
    // function has ended.
    auto status = [](int r) { return (int64_t)r; };
    return {
        {"CMM_GetColorSpace", [](ICCProfile *p) { return (int64_t)CMM_GetColorSpace(p); }, -1, lab},
        {"CMM_GetPCS", [](ICCProfile *p) { return (int64_t)CMM_GetPCS(p); }, -1, lab},
        {"CMM_GetDeviceClass", [](ICCProfile *p) { return (int64_t)CMM_GetDeviceClass(p); }, -1,
         abst},
        {"CMM_GetCMMType", [](ICCProfile *p) { return (int64_t)CMM_GetCMMType(p); }, kSig, kSig},
        {"CMM_GetManufacturer", [](ICCProfile *p) { return (int64_t)CMM_GetManufacturer(p); },
         kSig, kSig},
        {"CMM_GetCreator", [](ICCProfile *p) { return (int64_t)CMM_GetCreator(p); }, kSig, kSig},
        {"CMM_GetFileSignature", [](ICCProfile *p) { return (int64_t)CMM_GetFileSignature(p); },
         kSig, kSig},
        {"CMM_GetPlatform", [](ICCProfile *p) { return (int64_t)CMM_GetPlatform(p); }, -1, -1},
        {"CMM_GetRenderingIntent",
         [](ICCProfile *p) { return (int64_t)CMM_GetRenderingIntent(p); }, -1, -1},
        {"CMM_GetModel", [](ICCProfile *p) { return (int64_t)CMM_GetModel(p); }, 0, 0},
        {"CMM_GetVersion", [](ICCProfile *p) { return (int64_t)CMM_GetVersion(p); }, 0, 0},
        {"CMM_GetTagCount", [](ICCProfile *p) { return (int64_t)CMM_GetTagCount(p); }, 0, 0},
        {"CMM_GetChannelCount", [](ICCProfile *p) { return (int64_t)CMM_GetChannelCount(p); }, -1,
         3},
        {"CMM_GetHeaderIlluminant",
         [=](ICCProfile *p) {
             float xyz[3];
             return status(CMM_GetHeaderIlluminant(p, xyz));
         },
         -1, -1},
        {"CMM_GetCreationDate",
         [](ICCProfile *p) {
             CMMDateTime d = CMM_GetCreationDate(p);
             // The fields are combined with OR, so the result is 0 only when each of them is 0.
             return (int64_t)(d.year | d.month | d.day | d.hour | d.minute | d.second);
         },
         0, 0},
        {"CMM_SetCreationDate",
         [=](ICCProfile *p) { return status(CMM_SetCreationDate(p, {2020, 1, 1, 0, 0, 0})); }, -1,
         -1},
        {"CMM_GetTagSignature", [](ICCProfile *p) { return (int64_t)CMM_GetTagSignature(p, 0); },
         -1, -1},
        {"CMM_GetTagType", [](ICCProfile *p) { return (int64_t)CMM_GetTagType(p, sig("desc")); },
         -1, -1},
        {"CMM_GetTagRaw",
         [=](ICCProfile *p) {
             // Starts as null so that the free below does nothing when the call fails without
             // setting it.
             uint8_t *b = nullptr;
             uint32_t n = 0;
             int r = CMM_GetTagRaw(p, sig("desc"), &b, &n);
             free(b);
             return status(r);
         },
         -1, -1},
        {"CMM_SetTagRaw",
         [=](ICCProfile *p) {
             std::vector<uint8_t> t = textTag("x");
             // The base profile has no 'targ' tag, so on a valid handle this adds one instead of
             // replacing one.
             return status(CMM_SetTagRaw(p, sig("targ"), t.data(), (uint32_t)t.size()));
         },
         -1, -1},
        {"CMM_SetTagRaw (remove)",
         [=](ICCProfile *p) { return status(CMM_SetTagRaw(p, sig("targ"), nullptr, 0)); }, -1,
         -1},
        {"CMM_GetXYZTag",
         [=](ICCProfile *p) {
             float xyz[3];
             return status(CMM_GetXYZTag(p, kWtpt, xyz));
         },
         -1, -1},
        {"CMM_SetXYZTag",
         [=](ICCProfile *p) {
             float xyz[3] = {1, 1, 1};
             return status(CMM_SetXYZTag(p, kWtpt, xyz));
         },
         -1, -1},
        {"CMM_GetProfileSize", [](ICCProfile *p) { return (int64_t)CMM_GetProfileSize(p); }, 0, 0},
        {"CMM_ComputeProfileID",
         [=](ICCProfile *p) {
             uint8_t id[16];
             return status(CMM_ComputeProfileID(p, id));
         },
         -1, -1},
        {"cmm_packProfile",
         [=](ICCProfile *p) {
             uint8_t *b = nullptr;
             // The size pointer is left out on purpose. The run with a valid handle requires this
             // call to succeed, so the size is optional here, unlike in CMM_GetTagRaw.
             int r = cmm_packProfile(p, &b, nullptr);
             free(b);
             return status(r);
         },
         -1, -1},
        {"CMM_SaveProfileToMemory",
         [=](ICCProfile *p) {
             uint8_t *b = nullptr;
             uint32_t n = 0;
             int r = CMM_SaveProfileToMemory(p, &b, &n);
             free(b);
             return status(r);
         },
         -1, -1},
        {"CMM_SaveProfileToPath",
         [=](ICCProfile *p) {
             // The folder does not exist, so the call fails for a valid handle too and nothing
             // reaches the disk.
             return status(CMM_SaveProfileToPath(p, "/nonexistent-folder/never.icc"));
         },
         -1, -1},
        {"CMM_CopyProfile (is NULL)",
         [](ICCProfile *p) {
             ICCProfile *c = CMM_CopyProfile(p);
             // Turns the pointer into 1 or 0 before the copy is closed. NULL gives no copy and so
             // 1, while the Lab handle can be copied and gives 0.
             int64_t isNull = c == nullptr;
             CMM_CloseProfile(&c);
             return isNull;
         },
         1, 0},
    };
}

TEST(CmmErrors, NullAndPdfLabHandlesGiveTheirErrorValues)
{
    const float white[3] = {0.9642f, 1.0f, 0.8249f};
    Handle lab(makePdfLabHandle(white));
    // All rows share the one Lab handle, so a setter that wrongly succeeded could also disturb the
    // rows after it.
    for (const ErrorCase &c : errorCases()) {
        EXPECT_EQ(c.call(nullptr), c.onNull) << c.operation << " (NULL)";
        EXPECT_EQ(c.call(lab.get()), c.onPdfLab) << c.operation << " (PDF-based Lab)";
    }
    // A valid handle does not give the error value (the table can fail).
    Handle h(CMM_OpenProfileFromMemory(baseProfile().data()));
    // The image was a temporary that ended with the statement above, so the handle has to work
    // from its own copy. The tests below open profiles in the same way.
    ASSERT_TRUE(h);
    // The rows run in order on one handle, and the setters change it: the date and the white point
    // are replaced and 'targ' is added. Later rows have to hold for the changed profile.
    for (const ErrorCase &c : errorCases()) {
        if (strcmp(c.operation, "CMM_SaveProfileToPath") == 0)
            continue;  // the path is meant to fail
        if (strcmp(c.operation, "CMM_SetTagRaw (remove)") == 0)
            continue;  // succeeds with either
        if (strcmp(c.operation, "CMM_CopyProfile (is NULL)") == 0) {
            EXPECT_EQ(c.call(h.get()), 0);
            continue;
        }
        EXPECT_NE(c.call(h.get()), c.onNull) << c.operation << " (valid)";
    }
    // Required output pointers.
    uint8_t *b = nullptr;
    uint32_t n = 0;
    // The handle is valid and the white point exists, so -1 can only come from the missing output
    // pointer.
    EXPECT_EQ(CMM_GetHeaderIlluminant(h.get(), nullptr), -1);
    EXPECT_EQ(CMM_GetXYZTag(h.get(), kWtpt, nullptr), -1);
    EXPECT_EQ(CMM_SetXYZTag(h.get(), kWtpt, nullptr), -1);
    EXPECT_EQ(CMM_GetTagRaw(h.get(), kWtpt, nullptr, &n), -1);
    EXPECT_EQ(CMM_GetTagRaw(h.get(), kWtpt, &b, nullptr), -1);
    // When the size pointer is missing, no buffer may be handed out either, as the caller would
    // have nothing to tell its length.
    EXPECT_EQ(b, nullptr);
}

// --------------------------------------------------------------------------
// Header

TEST(CmmHeader, ChannelCountsBySpace)
{
    // The character before "CLR" is the channel count, carried on past 9 by letters: A is 10, F is
    // 15 and G is 16. H and 0 fall outside and give 0. The match is case-sensitive, so "rgb "
    // gives 0 as well.
    struct Case {
        const char *space;
        int32_t channels;
    } cases[] = {{"GRAY", 1}, {"1CLR", 1}, {"2CLR", 2}, {"RGB ", 3}, {"CMY ", 3}, {"HSV ", 3},
                 {"HLS ", 3}, {"Lab ", 3}, {"Luv ", 3}, {"XYZ ", 3}, {"YCbr", 3}, {"Yxy ", 3},
                 {"3CLR", 3}, {"CMYK", 4}, {"4CLR", 4}, {"5CLR", 5}, {"9CLR", 9}, {"ACLR", 10},
                 {"ECLR", 14}, {"FCLR", 15}, {"GCLR", 16}, {"HCLR", 0}, {"0CLR", 0}, {"nmcl", 0},
                 {"rgb ", 0}, {"CMYk", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(CMM_GetChannelCountOfSpace(sig(c.space)), c.channels) << c.space;

    // The same lookup by way of an opened profile, where the colour space comes from the header. A
    // space without a channel count must not keep the profile from opening.
    for (const Case &c : {Case{"CMYK", 4}, Case{"GRAY", 1}, Case{"6CLR", 6}, Case{"nmcl", 0}}) {
        Handle h(CMM_OpenProfileFromMemory(makeProfile({{"desc", textTag("x")}}, 0x02100000,
                                                       c.space)
                                               .data()));
        ASSERT_TRUE(h);
        EXPECT_EQ(CMM_GetChannelCount(h.get()), c.channels) << c.space;
    }
}

TEST(CmmHeader, NegativeIlluminantAndWhiteReadAsZero)
{
    // The numbers are signed 16.16 fixed point, so the value is the integer divided by 65536:
    // -0x8000 is -0.5, 0x10000 is 1.0 and 0xD32D is about 0.8249.
    std::vector<uint8_t> image = makeProfile({{"wtpt", xyzBytes(-0x8000, 0x10000, 0x0000D32D)},
                                              {"bkpt", xyzBytes(0x100, -1, 0x7FFFFFFF)}});
    // The illuminant starts at header byte 68 with X. Y and Z keep what makeProfile wrote, and the
    // checks below show that a negative X does not affect them.
    put32(image, 68, (uint32_t)-0x10000);  // illuminant X = -1.0
    Handle h(CMM_OpenProfileFromMemory(image.data()));
    ASSERT_TRUE(h);
    float ill[3], white[3], black[3];
    ASSERT_EQ(CMM_GetHeaderIlluminant(h.get(), ill), 0);
    EXPECT_EQ(ill[0], 0.0f);
    EXPECT_NEAR(ill[1], 1.0f, 1e-7);
    EXPECT_NEAR(ill[2], 0xD32D / 65536.0, 1e-6);
    ASSERT_EQ(CMM_GetXYZTag(h.get(), kWtpt, white), 0);
    EXPECT_EQ(white[0], 0.0f);
    EXPECT_EQ(white[1], 1.0f);
    ASSERT_EQ(CMM_GetXYZTag(h.get(), sig("bkpt"), black), 0);
    // 0x100 / 65536 is 1/256. The -1 next to it is only -1/65536, the smallest negative step, and
    // it too must read as zero.
    EXPECT_NEAR(black[0], 1.0 / 256, 1e-7);
    EXPECT_EQ(black[1], 0.0f);
    // The largest fixed-point number is just under 32768, and a float can only hold it rounded,
    // hence the wide tolerance.
    EXPECT_NEAR(black[2], 32768.0, 0.01);
}

TEST(CmmHeader, CreationDateIsStoredAsGivenAndRepairedOnOpen)
{
    Handle h(CMM_OpenProfileFromMemory(baseProfile().data()));
    CMMDateTime opened = CMM_GetCreationDate(h.get());
    // The date that makeProfile writes is a possible one, so it must come through the repair on
    // opening unchanged.
    EXPECT_EQ(opened.year, 2020);
    EXPECT_EQ(opened.month, 5);
    EXPECT_EQ(opened.second, 30);

    // Each bad field is replaced on its own while the good ones stay: in {2024, 13, 5, ...} only
    // the month changes. Hour 24, minute 60 and second 60 are just past their ranges and become 0,
    // while year 10000 becomes 1970.
    struct Case {
        CMMDateTime set;
        CMMDateTime reopened;
    } cases[] = {
        {{2024, 13, 5, 1, 2, 3}, {2024, 1, 5, 1, 2, 3}},
        {{2024, 0, 0, 24, 60, 60}, {2024, 1, 1, 0, 0, 0}},
        {{10000, 12, 32, 23, 59, 59}, {1970, 12, 1, 23, 59, 59}},
        {{1999, 12, 31, 23, 59, 59}, {1999, 12, 31, 23, 59, 59}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(CMM_SetCreationDate(h.get(), c.set), 0);
        CMMDateTime now = CMM_GetCreationDate(h.get());
        // Compares all fields at once, which works only as long as CMMDateTime has no padding. The
        // open handle must return even impossible values just as they were set.
        EXPECT_EQ(memcmp(&now, &c.set, sizeof now), 0) << c.set.month;
        std::vector<uint8_t> bytes = saved(h.get());
        // The month is the big-endian 16-bit number at header bytes 26 and 27. Month 13 must be in
        // the file, which shows that the repair happens on opening and not on saving.
        EXPECT_EQ((bytes[26] << 8) | bytes[27], c.set.month);
        Handle again(CMM_OpenProfileFromMemory(bytes.data()));
        CMMDateTime back = CMM_GetCreationDate(again.get());
        EXPECT_EQ(memcmp(&back, &c.reopened, sizeof back), 0)
            << back.year << "-" << back.month << "-" << back.day << " " << back.hour << ":"
            << back.minute << ":" << back.second;
    }
}

// --------------------------------------------------------------------------
// Directory

TEST(CmmTags, SignaturesByIndex)
{
    Handle h(CMM_OpenProfileFromMemory(baseProfile().data()));
    ASSERT_EQ(CMM_GetTagCount(h.get()), 4u);
    struct Case {
        int32_t index;
        // 64 bits wide so that -1 can mark "no such tag" without colliding with any 32-bit
        // signature. The comparison then maps it to 0xFFFFFFFF, which is what the returned -1
        // becomes once it is cast to unsigned.
        int64_t expected;
    } cases[] = {{-1, -1}, {0, sig("desc")}, {3, sig("bkpt")}, {4, -1}, {INT32_MIN, -1},
                 {INT32_MAX, -1}};
    for (const Case &c : cases)
        EXPECT_EQ((int64_t)(uint32_t)CMM_GetTagSignature(h.get(), c.index),
                  c.expected < 0 ? (int64_t)0xFFFFFFFFu : c.expected)
            << c.index;
}

TEST(CmmTags, RemoveReplaceAndAddKeepTheDirectoryOrder)
{
    Handle h(CMM_OpenProfileFromMemory(baseProfile().data()));
    std::vector<uint8_t> added = textTag("measurements");
    std::vector<uint8_t> replaced = textTag("a longer copyright than before");
    // Longer than the text it replaces, so the data behind it has to move in the saved file while
    // the entry keeps its place in the directory.
    ASSERT_EQ(CMM_SetTagRaw(h.get(), sig("targ"), added.data(), (uint32_t)added.size()), 0);
    ASSERT_EQ(CMM_SetTagRaw(h.get(), sig("cprt"), replaced.data(), (uint32_t)replaced.size()), 0);
    ASSERT_EQ(CMM_SetTagRaw(h.get(), kWtpt, nullptr, 0), 0);
    ASSERT_EQ(CMM_SetTagRaw(h.get(), kWtpt, nullptr, 0), 0);  // already gone
    ASSERT_EQ(CMM_SetTagRaw(h.get(), sig("zzzz"), nullptr, 0), 0);
    // From desc, wtpt, cprt, bkpt: 'targ' is appended, 'cprt' is replaced in place, and removing
    // 'wtpt' closes the gap.
    const char *order[] = {"desc", "cprt", "bkpt", "targ"};
    ASSERT_EQ(CMM_GetTagCount(h.get()), 4u);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ((uint32_t)CMM_GetTagSignature(h.get(), i), sig(order[i]));

    // Little CMS sees the same directory and data.
    std::vector<uint8_t> bytes = saved(h.get());
    LcmsProfile lcms(bytes);
    ASSERT_NE(lcms.h, nullptr);
    ASSERT_EQ(cmsGetTagCount(lcms.h), 4);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ((uint32_t)cmsGetTagSignature(lcms.h, (cmsUInt32Number)i), sig(order[i]));
    std::vector<uint8_t> raw(replaced.size());
    ASSERT_EQ(cmsReadRawTag(lcms.h, (cmsTagSignature)sig("cprt"), raw.data(),
                            (cmsUInt32Number)raw.size()),
              replaced.size());
    EXPECT_EQ(raw, replaced);
}

TEST(CmmTags, SetTagRawRefusesHalfArguments)
{
    Handle h(CMM_OpenProfileFromMemory(baseProfile().data()));
    std::vector<uint8_t> before = saved(h.get());
    std::vector<uint8_t> t = textTag("x");
    // Data and size must be given together or left out together. Only a null pointer with size 0
    // means removal.
    EXPECT_EQ(CMM_SetTagRaw(h.get(), sig("targ"), nullptr, 12), -1);
    EXPECT_EQ(CMM_SetTagRaw(h.get(), sig("targ"), t.data(), 0), -1);
    // The tag exists here, so a null pointer with a size must not be taken as a request to delete
    // it.
    EXPECT_EQ(CMM_SetTagRaw(h.get(), sig("desc"), nullptr, 12), -1);
    // Comparing complete saves shows that the refused calls changed neither the directory nor the
    // data.
    EXPECT_EQ(saved(h.get()), before);
}

// Stored bytes of any type are written back byte for byte; the caller's
// buffer is copied.
TEST(CmmTags, StoredBytesAreWrittenAsGiven)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        // -1 means the bytes have no decoded form. That is no error for the setter, which stores
        // them all the same: the 'curv' row announces 9 entries but holds only one.
        int32_t type;  // CMM_GetTagType afterwards
    } cases[] = {
        {"unknown type, odd size", {'z', 'z', 'z', 'z', 0, 0, 0, 0, 1, 2, 3}, -1},
        {"three bytes", {1, 2, 3}, -1},
        {"text", textTag("Measurement data"), (int32_t)sig("text")},
        {"text without terminator", tagBytes("text", {'a', 'b', 'c'}), (int32_t)sig("text")},
        {"XYZ", xyzBytes(1, 2, 3), (int32_t)sig("XYZ ")},
        {"XYZ with junk tail", [] {
             // One byte more than the three numbers need. The tag must still count as 'XYZ ', and
             // the extra byte must survive the save.
             std::vector<uint8_t> b = xyzBytes(1, 2, 3);
             b.push_back(0x55);
             return b;
         }(), (int32_t)sig("XYZ ")},
        {"curv with a count beyond the data", tagBytes("curv", {0, 0, 0, 9, 0, 1}), -1},
        {"vcgt", tagBytes("vcgt", {0, 0, 0, 1, 0, 0, 0, 0}), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Handle h(CMM_OpenProfileFromMemory(baseProfile().data()));
        std::vector<uint8_t> data = c.bytes;
        ASSERT_EQ(CMM_SetTagRaw(h.get(), sig("targ"), data.data(), (uint32_t)data.size()), 0);
        std::fill(data.begin(), data.end(), 0xCC);
        // Asked before the bytes are compared on purpose: an attempt to decode the tag must not
        // change what is handed out or saved later.
        EXPECT_EQ(CMM_GetTagType(h.get(), sig("targ")), c.type);
        EXPECT_EQ(rawTag(h.get(), sig("targ")), c.bytes);
        std::vector<uint8_t> bytes = saved(h.get());
        LcmsProfile lcms(bytes);
        ASSERT_NE(lcms.h, nullptr);
        // cmsReadRawTag never reports more than the buffer holds, so a buffer of the exact size
        // would hide a tag that had grown. The 8 spare bytes make that visible.
        std::vector<uint8_t> raw(c.bytes.size() + 8);
        ASSERT_EQ(cmsReadRawTag(lcms.h, (cmsTagSignature)sig("targ"), raw.data(),
                                (cmsUInt32Number)raw.size()),
                  c.bytes.size());
        raw.resize(c.bytes.size());
        EXPECT_EQ(raw, c.bytes);
    }
}

TEST(CmmTags, RawXyzBytesReadBackAsXyz)
{
    Handle h(CMM_OpenProfileFromMemory(baseProfile().data()));
    // These are big-endian file bytes, not the engine's own form. 0xF333 is 62259, and 62259 /
    // 65536 is about 0.95.
    std::vector<uint8_t> white = xyzBytes(0xF333, 0x10000, 0xE000);
    ASSERT_EQ(CMM_SetTagRaw(h.get(), kWtpt, white.data(), (uint32_t)white.size()), 0);
    float xyz[3];
    ASSERT_EQ(CMM_GetXYZTag(h.get(), kWtpt, xyz), 0);
    EXPECT_FLOAT_EQ(xyz[0], 0xF333 / 65536.0f);
    EXPECT_FLOAT_EQ(xyz[2], 0xE000 / 65536.0f);
    // The engine's own readers find the decoded form, not file bytes.
    EXPECT_EQ(ICC_TagExists(h.get(), kWtpt, ICC_TYPE_XYZ), 1);
}

// The engine's in-memory forms (type word in host order) are encoded when
// saved; a form whose counts do not fit its size is refused.
TEST(CmmTags, InMemoryFormsAreEncoded)
{
    Handle h(CMM_OpenProfileFromMemory(baseProfile().data()));
    // Laid out like the engine's curve in memory: three 32-bit words followed by 16-bit entries,
    // all in host byte order.
    struct {
        uint32_t type, reserved, count;
        uint16_t entries[3];
    } curve = {ICC_TYPE_CURV, 0, 3, {0, 0x1234, 0xFFFF}};
    // Written out because sizeof would give 20: the struct is padded to a multiple of 4, and the
    // two padding bytes are not part of the tag.
    const uint32_t curveSize = 12 + 6;
    ASSERT_EQ(CMM_SetTagRaw(h.get(), sig("kTRC"), &curve, curveSize), 0);
    EXPECT_EQ(CMM_GetTagType(h.get(), sig("kTRC")), (int32_t)sig("curv"));
    std::vector<uint16_t> entries = {0, 0x1234, 0xFFFF};
    EXPECT_EQ(rawTag(h.get(), sig("kTRC")), curveTag(entries));

    std::vector<uint8_t> before = saved(h.get());
    // 1000 entries would need 12 + 2000 bytes, but only 18 are passed. Trusting the count would
    // read far beyond the struct.
    curve.count = 1000;
    // The first call would replace an existing tag and the second add a new one. Neither may leave
    // a trace, which the comparison of the two saves proves.
    EXPECT_EQ(CMM_SetTagRaw(h.get(), sig("kTRC"), &curve, curveSize), -1);
    EXPECT_EQ(CMM_SetTagRaw(h.get(), sig("gTRC"), &curve, curveSize), -1);
    EXPECT_EQ(saved(h.get()), before);

    // 'vcgt' is written but not decoded.
    std::vector<uint8_t> vcgt(18 + 3 * 2 * 2, 0);
    // The buffer is an 18-byte header plus 3 channels * 2 entries * 2 bytes, 30 bytes in all. The
    // counts go to offsets 12, 14 and 16, and the table starts at 18.
    uint32_t type = ICC_TYPE_VCGT;
    // Copied as a native integer, because the type word in host order is what marks the data as an
    // in-memory form.
    memcpy(vcgt.data(), &type, 4);
    uint16_t channels = 3, entryCount = 2, entrySize = 2;
    memcpy(&vcgt[12], &channels, 2);
    memcpy(&vcgt[14], &entryCount, 2);
    memcpy(&vcgt[16], &entrySize, 2);
    vcgt[18] = 0x80;
    ASSERT_EQ(CMM_SetTagRaw(h.get(), sig("vcgt"), vcgt.data(), (uint32_t)vcgt.size()), 0);
    EXPECT_EQ(CMM_GetTagType(h.get(), sig("vcgt")), -1);
    std::vector<uint8_t> stored = rawTag(h.get(), sig("vcgt"));
    ASSERT_EQ(stored.size(), vcgt.size());
    EXPECT_EQ(get32(stored, 0), sig("vcgt"));
    // The channel count comes back as a big-endian number, so the header fields were converted.
    EXPECT_EQ((stored[12] << 8) | stored[13], 3);
    // The table starts with the bytes 0x80, 0x00 and must keep that order: unlike the counts, its
    // entries are not swapped.
    EXPECT_EQ(stored[18], 0x80);
}

// A tag held in memory is handed out as a save writes it; untouched tags as
// stored; size 0 and tags outside the image are errors.
TEST(CmmTags, GetTagRawMatchesWhatASaveWrites)
{
    Handle h(CMM_OpenProfileFromMemory(baseProfile().data()));
    EXPECT_EQ(rawTag(h.get(), sig("desc")), textTag("tags"));
    // Besides checking the type, this call switches the tag from stored bytes to its decoded form,
    // so the next comparison goes through the encoder.
    ASSERT_EQ(CMM_GetTagType(h.get(), sig("desc")), (int32_t)sig("text"));  // now decoded
    EXPECT_EQ(rawTag(h.get(), sig("desc")), textTag("tags"));

    const float white[3] = {0.9642f, 1.0f, 0.8249f};
    ASSERT_EQ(CMM_SetXYZTag(h.get(), kWtpt, white), 0);
    // Fetched before the save so that the handed-out bytes cannot depend on anything the save did.
    std::vector<uint8_t> wtpt = rawTag(h.get(), kWtpt);
    std::vector<uint8_t> bytes = saved(h.get());
    LcmsProfile lcms(bytes);
    // An 'XYZ ' tag with one colour is 8 bytes of type header plus three 4-byte numbers.
    std::vector<uint8_t> fromSave(20);
    ASSERT_EQ(cmsReadRawTag(lcms.h, cmsSigMediaWhitePointTag, fromSave.data(), 20), 20u);
    EXPECT_EQ(wtpt, fromSave);
    EXPECT_EQ(rawTag(h.get(), sig("none")), std::vector<uint8_t>());

    std::vector<uint8_t> image = baseProfile();
    // Entries are 12 bytes each and start at 132, with the offset at +4 and the size at +8. This
    // patches byte 164 for entry 2, and the next line byte 172 for entry 3.
    put32(image, 132 + 12 * 2 + 8, 0);         // cprt: size 0
    put32(image, 132 + 12 * 3 + 4, 0x10000);  // bkpt: beyond the image
    Handle odd(CMM_OpenProfileFromMemorySized(image.data(), (uint32_t)image.size()));
    // Bad entries do not stop the profile from opening. They only show when the tag itself is
    // asked for.
    ASSERT_TRUE(odd);
    uint8_t *b = nullptr;
    // An arbitrary non-zero start value, so that the check below can tell "left alone" from "set
    // to 0".
    uint32_t n = 77;
    EXPECT_EQ(CMM_GetTagRaw(odd.get(), sig("cprt"), &b, &n), -1);
    EXPECT_EQ(CMM_GetTagRaw(odd.get(), sig("bkpt"), &b, &n), -1);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(n, 77u);
    EXPECT_EQ(CMM_GetTagType(odd.get(), sig("cprt")), -1);
    EXPECT_EQ(CMM_GetTagType(odd.get(), sig("bkpt")), -1);
}

TEST(CmmTags, XyzTagsRoundTripAndRefuseOtherTypes)
{
    Handle h(CMM_OpenProfileFromMemory(baseProfile().data()));
    const float white[3] = {0.9642f, 1.0f, 0.8249f};
    ASSERT_EQ(CMM_SetXYZTag(h.get(), kWtpt, white), 0);
    float got[3];
    ASSERT_EQ(CMM_GetXYZTag(h.get(), kWtpt, got), 0);
    for (int k = 0; k < 3; k++) {
        // Encoding cuts off instead of rounding: 0.9642 * 65536 is 63189.8 and is stored as 63189,
        // which reads back as about 0.96419. The result is never above the input and less than one
        // step below it.
        EXPECT_LE(got[k], white[k]);
        EXPECT_GT(got[k], white[k] - 1.0f / 65536);
    }
    const float added[3] = {0.1f, 0.2f, 0.3f};
    ASSERT_EQ(CMM_SetXYZTag(h.get(), sig("lumi"), added), 0);
    // The base profile fills indexes 0 to 3, so a new tag must appear at index 4.
    EXPECT_EQ((uint32_t)CMM_GetTagSignature(h.get(), 4), sig("lumi"));

    EXPECT_EQ(CMM_GetXYZTag(h.get(), sig("desc"), got), -1);  // a 'text' tag
    EXPECT_EQ(CMM_GetXYZTag(h.get(), sig("none"), got), -1);
    // An 'XYZ ' tag without a number.
    std::vector<uint8_t> image = makeProfile({{"wtpt", tagBytes("XYZ ", {})}});
    Handle empty(CMM_OpenProfileFromMemory(image.data()));
    // A marker that shows the output array is left alone when the call fails.
    got[0] = 42;
    EXPECT_EQ(CMM_GetXYZTag(empty.get(), kWtpt, got), -1);
    EXPECT_EQ(got[0], 42);

    // Huge and not-a-number values are clamped, not undefined.
    const float extreme[3] = {1e30f, -1e30f, NAN};
    // Converting a float to an integer type that cannot hold it is undefined in C++, so the range
    // has to be limited before the cast. For NAN the test only requires that the call succeeds,
    // not a particular stored number.
    ASSERT_EQ(CMM_SetXYZTag(h.get(), kWtpt, extreme), 0);
    // The raw bytes are checked because CMM_GetXYZTag returns negative numbers as zero and would
    // hide the lower limit.
    std::vector<uint8_t> raw = rawTag(h.get(), kWtpt);
    EXPECT_EQ(get32(raw, 8), 0x7FFFFFFFu);
    EXPECT_EQ(get32(raw, 12), 0x80000000u);
}

}  // namespace
