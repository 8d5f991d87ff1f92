// Every profile installed on the system through the call interface: the
// four ways of opening it, the header and directory against Little CMS,
// unmodified saves, the version 4 profile ID, and damaged copies pushed
// through open, every getter and save.

#include <gtest/gtest.h>

#include <lcms2.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/api/cmm_profile.h"
#include "engine/api/cmm_tags.h"
#include "engine/icc/iccnumbers.h"
#include "tests/engine/api/profile_test_util.h"

using namespace apitest;
using namespace icctest;

namespace {

// Silences both libraries while one test runs. The destructor does the restoring, so the log level
// also comes back when a fatal assertion returns early from the test body.
class QuietEngineAndLcmsLogs {
public:
    QuietEngineAndLcmsLogs() : level_(icc_GetLogLevel())
    {
        icc_SetLogLevel(-1);
        // Little CMS calls this handler for its default context, which affects the whole process
        // and not just this object. Passing nullptr in the destructor brings back the library's
        // default handler, not one that was installed earlier.
        cmsSetLogErrorHandler([](cmsContext, cmsUInt32Number, const char *) {});
    }
    ~QuietEngineAndLcmsLogs()
    {
        icc_SetLogLevel(level_);
        cmsSetLogErrorHandler(nullptr);
    }

private:
    int level_;
};

// The date as the engine reads it: impossible fields repaired.
CMMDateTime repaired(const struct tm &t)
{
    // A value out of range takes the replacement instead of the nearest limit: month 13 becomes 1,
    // not 12.
    auto fix = [](int v, int low, int high, int replacement) {
        return (uint16_t)(v < low || v > high ? replacement : v);
    };
    CMMDateTime d;
    // struct tm counts years from 1900 and months from 0, so both are turned back into header
    // values before the range check. A header month of 0 arrives as tm_mon -1, gives 0 here and is
    // replaced by 1.
    d.year = fix(t.tm_year + 1900, 0, 9999, 1970);
    d.month = fix(t.tm_mon + 1, 1, 12, 1);
    d.day = fix(t.tm_mday, 1, 31, 1);
    d.hour = fix(t.tm_hour, 0, 23, 0);
    d.minute = fix(t.tm_min, 0, 59, 0);
    d.second = fix(t.tm_sec, 0, 59, 0);
    return d;
}

std::string dateText(const CMMDateTime &d)
{
    // Six 16-bit fields need at most 35 characters with their separators, so the text always fits.
    // Comparing text also makes a failed expectation readable.
    char text[64];
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", d.year, d.month, d.day, d.hour,
             d.minute, d.second);
    return text;
}

// The bytes of a tag that its type defines: for 'mft1' and 'mft2' the
// header and tables (what follows them is not part of the tag's content and
// is written as zeros once the table was decoded), else the whole tag.
std::vector<uint8_t> definedBytes(std::vector<uint8_t> tag)
{
    // 52 bytes is the fixed part of an 'mft2' tag, including the two table lengths at 48 and 50.
    // Shorter tags come back whole, which keeps each index used below inside the vector.
    if (tag.size() < 52)
        return tag;
    uint32_t type = get32(tag, 0);
    // The colour table holds one value per output channel for each grid node, that is out *
    // grid^in. With 3 inputs, 3 outputs and 33 grid points this is 3 * 35937 = 107811.
    uint64_t in = tag[8], out = tag[9], grid = tag[10], clut = out;
    for (uint64_t k = 0; k < in; k++)
        clut *= grid;
    uint64_t defined = tag.size();
    // 'mft1' has one-byte values and curves of 256 entries, so the 3-in, 3-out, 33-point case ends
    // at 48 + 768 + 107811 + 768 = 109395. 'mft2' has two-byte values and reads its curve lengths
    // from the tag.
    if (type == sig("mft1"))
        defined = 48 + 256 * in + clut + 256 * out;
    else if (type == sig("mft2"))
        defined = 52 + 2 * (in * ((tag[48] << 8) | tag[49]) + clut +
                            out * ((tag[50] << 8) | tag[51]));
    // Only ever shortens. A tag smaller than its counts announce is compared as it stands and is
    // not padded.
    if (defined < tag.size())
        tag.resize(defined);
    return tag;
}

std::vector<uint8_t> lcmsRawTag(cmsHPROFILE h, uint32_t sig)
{
    // With no buffer cmsReadRawTag returns the size of the tag, and the second call fetches the
    // data. A tag that is not there gives 0 and so an empty vector.
    cmsUInt32Number n = cmsReadRawTag(h, (cmsTagSignature)sig, nullptr, 0);
    std::vector<uint8_t> bytes(n);
    if (n > 0)
        cmsReadRawTag(h, (cmsTagSignature)sig, bytes.data(), n);
    return bytes;
}

// Opens the profile the four ways; the caller's memory images are
// overwritten and freed before the handles are used.
std::vector<ICCProfile *> openFourWays(const std::string &path, const std::vector<uint8_t> &bytes)
{
    // The position in this vector is the "way" shown in the test's traces: 0 path, 1 UTF-8 path, 2
    // memory without a size, 3 memory with a size. The pointers are raw, so the caller has to take
    // over each one.
    std::vector<ICCProfile *> handles;
    handles.push_back(CMM_OpenProfile(path.c_str()));
    handles.push_back(CMM_OpenProfileUtf8(path.c_str()));
    for (int sized = 0; sized < 2; sized++) {
        uint8_t *image = (uint8_t *)malloc(bytes.size());
        memcpy(image, bytes.data(), bytes.size());
        handles.push_back(sized ? CMM_OpenProfileFromMemorySized(image, (uint32_t)bytes.size())
                                : CMM_OpenProfileFromMemory(image));
        // A handle that still pointed into the caller's image would now read 0xDB bytes. Freeing
        // alone might leave the old contents in place and hide that.
        memset(image, 0xDB, bytes.size());
        free(image);
    }
    return handles;
}

TEST(CmmSystemProfiles, OpenEveryWayAndAgreeWithLittleCms)
{
    QuietEngineAndLcmsLogs quiet;
    std::vector<std::string> paths = systemProfilePaths();
    // Without this minimum an empty list would skip the loop and let its comparisons pass
    // unchecked.
    ASSERT_GE(paths.size(), 40u) << "the system profiles are part of the test setup";
    size_t repairedDates = 0;
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        std::vector<uint8_t> bytes = readFile(path);
        LcmsProfile lcms(path);
        ASSERT_NE(lcms.h, nullptr);
        struct tm created;
        ASSERT_TRUE(cmsGetHeaderCreationDateTime(lcms.h, &created));
        CMMDateTime date = repaired(created);
        // Counts the profiles whose header date has a zero month or day, so that the check after
        // the loop proves the repair was really exercised.
        if (created.tm_mon + 1 == 0 || created.tm_mday == 0)
            repairedDates++;
        int count = (int)cmsGetTagCount(lcms.h);

        std::vector<ICCProfile *> handles = openFourWays(path, bytes);
        std::vector<uint8_t> firstSave;
        for (size_t way = 0; way < handles.size(); way++) {
            SCOPED_TRACE(way);
            Handle h(handles[way]);
            ASSERT_TRUE(h);
            // The casts bring both sides to the same unsigned 32-bit value, so signed results and
            // enum types do not disturb the comparison.
            EXPECT_EQ((uint32_t)CMM_GetColorSpace(h.get()), (uint32_t)cmsGetColorSpace(lcms.h));
            EXPECT_EQ((uint32_t)CMM_GetPCS(h.get()), (uint32_t)cmsGetPCS(lcms.h));
            EXPECT_EQ((uint32_t)CMM_GetDeviceClass(h.get()), (uint32_t)cmsGetDeviceClass(lcms.h));
            EXPECT_EQ(CMM_GetVersion(h.get()), cmsGetEncodedICCversion(lcms.h));
            EXPECT_EQ((uint32_t)CMM_GetRenderingIntent(h.get()), cmsGetHeaderRenderingIntent(lcms.h));
            EXPECT_EQ((uint32_t)CMM_GetManufacturer(h.get()), cmsGetHeaderManufacturer(lcms.h));
            EXPECT_EQ(CMM_GetModel(h.get()), cmsGetHeaderModel(lcms.h));
            EXPECT_EQ((uint32_t)CMM_GetCreator(h.get()), cmsGetHeaderCreator(lcms.h));
            EXPECT_EQ((uint32_t)CMM_GetFileSignature(h.get()), 0x61637370u);
            EXPECT_EQ(dateText(CMM_GetCreationDate(h.get())), dateText(date));
            ASSERT_EQ((int)CMM_GetTagCount(h.get()), count);
            for (int i = 0; i < count; i++)
                EXPECT_EQ((uint32_t)CMM_GetTagSignature(h.get(), i),
                          (uint32_t)cmsGetTagSignature(lcms.h, (cmsUInt32Number)i))
                    << i;
            // The index equal to the count is the first one past the directory and must give -1.
            EXPECT_EQ(CMM_GetTagSignature(h.get(), count), -1);
            std::vector<uint8_t> s = saved(h.get());
            ASSERT_FALSE(s.empty());
            // The save from the first way is the reference. The other three must match it byte for
            // byte, so the way of opening leaves no trace in the output.
            if (way == 0)
                firstSave = s;
            else
                EXPECT_EQ(s, firstSave);
        }
    }
    // Ghostscript's profiles carry dates with month or day 0.
    EXPECT_GE(repairedDates, 1u);
}

// An unmodified save keeps every tag's bytes, both when no tag was read and
// after every tag was decoded; a version 4 save carries its MD5 ID.
TEST(CmmSystemProfiles, UnmodifiedSavesKeepEveryTag)
{
    QuietEngineAndLcmsLogs quiet;
    size_t version4 = 0;
    for (const std::string &path : systemProfilePaths()) {
        SCOPED_TRACE(path);
        LcmsProfile original(path);
        ASSERT_NE(original.h, nullptr);
        std::vector<uint8_t> bytes = readFile(path);
        Handle h(CMM_OpenProfileFromMemory(bytes.data()));
        ASSERT_TRUE(h);
        // Both passes share one handle and their order matters: once pass 1 has decoded the tags,
        // the untouched state can no longer be tested.
        for (int pass = 0; pass < 2; pass++) {
            SCOPED_TRACE(pass == 0 ? "untouched" : "every tag decoded");
            // Called for its side effect only: asking for the type makes the engine decode the
            // tag. The result is ignored because some tags have no decoded form.
            if (pass == 1)
                for (uint32_t i = 0; i < CMM_GetTagCount(h.get()); i++)
                    CMM_GetTagType(h.get(), (uint32_t)CMM_GetTagSignature(h.get(), (int32_t)i));
            std::vector<uint8_t> s = saved(h.get());
            ASSERT_EQ(s.size(), CMM_GetProfileSize(h.get()));
            LcmsProfile reopened(s);
            ASSERT_NE(reopened.h, nullptr);
            int count = (int)cmsGetTagCount(original.h);
            ASSERT_EQ((int)cmsGetTagCount(reopened.h), count);
            for (int i = 0; i < count; i++) {
                uint32_t tag = (uint32_t)cmsGetTagSignature(original.h, (cmsUInt32Number)i);
                std::vector<uint8_t> want = lcmsRawTag(original.h, tag);
                std::vector<uint8_t> back = lcmsRawTag(reopened.h, tag);
                std::vector<uint8_t> handedOut = rawTag(h.get(), tag);
                // Sizes are compared in full on both passes, because definedBytes cuts off the
                // tail and would hide a change of length in pass 1.
                EXPECT_EQ(back.size(), want.size()) << "tag " << i;
                // The bytes the engine hands out must be those it has just written, whether the
                // tag is still untouched or already decoded.
                EXPECT_EQ(handedOut, back) << "tag " << i;
                if (pass == 0) {
                    EXPECT_EQ(back, want) << "tag " << i;
                } else {
                    EXPECT_EQ(definedBytes(back), definedBytes(want)) << "tag " << i;
                }
            }
            // The profile ID takes up header bytes 84 to 99.
            std::vector<uint8_t> id(s.begin() + 84, s.begin() + 100);
            // The major version sits in the top byte, so version 4 starts at 0x04000000. Profiles
            // below that are expected to carry sixteen zero bytes.
            if (CMM_GetVersion(h.get()) >= 0x04000000u) {
                EXPECT_EQ(id, expectedProfileId(s));
                uint8_t computed[16];
                ASSERT_EQ(CMM_ComputeProfileID(h.get(), computed), 0);
                EXPECT_EQ(std::vector<uint8_t>(computed, computed + 16), id);
                // Adds 1 on the first pass only, so each version 4 profile is counted once
                // although it is saved twice.
                version4 += pass == 0;
            } else {
                EXPECT_EQ(id, std::vector<uint8_t>(16, 0));
            }
        }
    }
    EXPECT_GE(version4, 1u);
}

// --------------------------------------------------------------------------
// Damaged profiles

// Every getter of the header and of each tag, then copy, save and reopen.
void exercise(ICCProfile *h)
{
    // The results are ignored because a damaged header can hold any value. What matters here is
    // that each call returns.
    CMM_GetColorSpace(h);
    CMM_GetPCS(h);
    CMM_GetDeviceClass(h);
    CMM_GetCMMType(h);
    CMM_GetManufacturer(h);
    CMM_GetCreator(h);
    CMM_GetFileSignature(h);
    CMM_GetPlatform(h);
    CMM_GetRenderingIntent(h);
    CMM_GetModel(h);
    CMM_GetVersion(h);
    CMM_GetChannelCount(h);
    CMM_GetCreationDate(h);
    float xyz[3];
    CMM_GetHeaderIlluminant(h, xyz);
    uint32_t count = CMM_GetTagCount(h);
    // The count may itself come from a damaged field, so the cap keeps the run time bounded.
    for (uint32_t i = 0; i < count && i < 4096; i++) {
        uint32_t tag = (uint32_t)CMM_GetTagSignature(h, (int32_t)i);
        uint8_t *raw = nullptr;
        uint32_t size = 0;
        if (CMM_GetTagRaw(h, tag, &raw, &size) == 0)
            free(raw);
        CMM_GetTagType(h, tag);
        CMM_GetXYZTag(h, tag, xyz);
        // The tag is read a second time because the type and XYZ calls may have decoded it, in
        // which case its bytes are produced by encoding instead of being taken from the image.
        if (CMM_GetTagRaw(h, tag, &raw, &size) == 0)
            free(raw);
    }
    // Whatever the directory announces, a profile that cannot be packed is
    // refused before anything of its packed size is allocated.
    uint8_t id[16];
    int idResult = CMM_ComputeProfileID(h, id);
    Handle copy(CMM_CopyProfile(h));
    uint32_t packed = CMM_GetProfileSize(h);
    std::vector<uint8_t> s = saved(h);
    // Computing the ID, copying and saving must succeed or fail together for the same profile.
    EXPECT_EQ(idResult == 0, !s.empty());
    EXPECT_EQ((bool)copy, !s.empty());
    // Refusing to save is a valid outcome for a damaged profile, and then there is nothing to
    // reopen.
    if (s.empty())
        return;
    EXPECT_EQ(s.size(), packed);
    Handle again(CMM_OpenProfileFromMemorySized(s.data(), (uint32_t)s.size()));
    ASSERT_TRUE(again) << "a saved profile must open";
    // Saving is stable: a saved profile that is opened and saved again gives the same bytes.
    EXPECT_EQ(saved(again.get()), s);
    if (copy) {
        EXPECT_EQ(saved(copy.get()), s);
    }
}

TEST(CmmSystemProfiles, DamagedCopiesFailCleanly)
{
    QuietEngineAndLcmsLogs quiet;
    std::string folder = scratchFolder("api-damaged");
    // The fixed seed makes the damage repeatable for the same list of profiles. An extra or
    // missing call to random() shifts all damage that follows it.
    std::mt19937 random(20240601);
    size_t opened = 0, tried = 0;
    for (const std::string &path : systemProfilePaths()) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> bytes = readFile(path);
        const size_t n = bytes.size();
        std::vector<std::vector<uint8_t>> damaged;
        // The header takes 128 bytes and the tag count 4 more, so 131 cuts into the count, 132
        // leaves no directory and 140 ends inside the first entry.
        for (size_t length : {(size_t)1, (size_t)100, (size_t)131, (size_t)132, (size_t)140,
                              (size_t)200, n / 3, n / 2, n - 13, n - 1}) {
            // Also drops n - 13 when the profile is shorter than 13 bytes, since the unsigned
            // subtraction then wraps to a huge value.
            if (length < n)
                damaged.emplace_back(bytes.begin(), bytes.begin() + length);
        }
        size_t directoryEnd = std::min(n, (size_t)132 + 12 * (size_t)get32(bytes, 128));
        for (int k = 0; k < 48; k++) {
            std::vector<uint8_t> flipped = bytes;
            // The first 32 copies are hit in the header or directory, where one bit changes the
            // structure. The other 16 can be hit anywhere.
            size_t range = k < 32 ? directoryEnd : n;
            size_t at = random() % range;
            flipped[at] ^= (uint8_t)(1u << (random() % 8));
            damaged.push_back(flipped);
        }
        // Directory entries pointing far away or announcing huge sizes.
        for (uint32_t value : {0xFFFFFFF0u, 0x7FFFFFFFu, (uint32_t)n, (uint32_t)n - 2}) {
            std::vector<uint8_t> far = bytes;
            // Needs room for at least one entry, otherwise the remainder below would divide by
            // zero.
            if (directoryEnd >= 132 + 12) {
                // A directory entry is signature, offset and size, four bytes each. For entry 2
                // the offset is at 132 + 4 + 24 = 160 and the size, patched further down, at 164.
                put32(far, 132 + 4 + 12 * (random() % ((directoryEnd - 132) / 12)), value);
                damaged.push_back(far);
                // Starts again from the intact bytes so that each copy has a single bad field.
                far = bytes;
                put32(far, 132 + 8 + 12 * (random() % ((directoryEnd - 132) / 12)), value);
                damaged.push_back(far);
            }
        }
        for (size_t d = 0; d < damaged.size(); d++) {
            const std::vector<uint8_t> &image = damaged[d];
            tried++;
            Handle h(CMM_OpenProfileFromMemorySized(image.data(), (uint32_t)image.size()));
            if (h) {
                opened++;
                exercise(h.get());
            }
            // Truncated files through a file-backed handle.
            if (d < 4) {
                // The truncated copies were added first, so for profiles longer than 132 bytes
                // indexes 0 to 3 are the lengths 1, 100, 131 and 132.
                std::string file = folder + "/damaged.icc";
                writeFile(file, image);
                Handle f(CMM_OpenProfile(file.c_str()));
                if (f)
                    exercise(f.get());
            }
        }
    }
    std::filesystem::remove_all(folder);
    // Most damage leaves a profile that opens and must then be handled.
    EXPECT_GT(opened, tried / 2);
}

}  // namespace
