// The container and the serialiser over the profiles installed on the
// system (Debian's icc-profiles-free, colord-data and ghostscript), checked
// against Little CMS and Argyll as independent readers.

#include <gtest/gtest.h>

#include <lcms2.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/brain/md5.h"
#include "engine/icc/icc.h"
#include "engine/icc/iccnumbers.h"
#include "engine/icc/iccwrite.h"
#include "tests/engine/icc/icc_test_util.h"

using namespace icctest;

namespace {

// Ties a Little CMS handle to a scope. The handle is null when the library rejects the bytes, so
// users test it before reading, and the destructor skips closing it.
struct LcmsProfile {
    cmsHPROFILE h;
    explicit LcmsProfile(const std::vector<uint8_t> &bytes)
        : h(cmsOpenProfileFromMem(bytes.data(), (cmsUInt32Number)bytes.size()))
    {
    }
    ~LcmsProfile()
    {
        if (h != nullptr)
            cmsCloseProfile(h);
    }
};

// Silences the engine's log while it is in scope and restores the earlier level at the end, also
// when an assertion leaves the test early. Passing null gives Little CMS its default handler,
// which prints nothing, and that setting stays in place afterwards.
class Quiet {
public:
    Quiet() : level_(icc_GetLogLevel())
    {
        icc_SetLogLevel(0);
        cmsSetLogErrorHandler(nullptr);
    }
    ~Quiet() { icc_SetLogLevel(level_); }

private:
    int level_;
};

// The bytes of a stored 'mft1' or 'mft2' tag's header and tables; 0 for
// other types.
size_t lutTablesSize(const std::vector<uint8_t> &t)
{
    // The lut16 branch reads up to byte 51, so anything shorter is treated as having no tables.
    if (t.size() < 52)
        return 0;
    // Bytes 8, 9 and 10 give the input channels, output channels and grid points. The grid holds o
    // * g^i values: with 3 inputs, 3 outputs and 33 points, 3 * 35937 = 107811.
    uint64_t i = t[8], o = t[9], g = t[10], grid = o;
    for (uint64_t k = 0; k < i; k++)
        grid *= g;
    // lut8 has a 48-byte header and one byte per value, with 256 entries per curve. The example
    // above gives 48 + 768 + 107811 + 768 = 109395.
    if (get32(t, 0) == sig("mft1"))
        return (size_t)(48 + 256 * i + grid + 256 * o);
    // lut16 stores the entry counts of its input and output curves at 48 and 50, so its tables
    // start at 52, and each value takes 2 bytes.
    if (get32(t, 0) == sig("mft2")) {
        uint64_t ni = (uint64_t)t[48] << 8 | t[49], no = (uint64_t)t[50] << 8 | t[51];
        return (size_t)(52 + 2 * (i * ni + grid + o * no));
    }
    return 0;
}

// Whether a stored profile is laid out exactly as the serialiser lays it
// out: the size field is the file's length, every tag that does not share
// the bytes of an earlier entry starts at the next 4-byte boundary, the
// padding is zero.
bool isCanonical(const std::vector<uint8_t> &b, std::string *why)
{
    // The minimum of 132 is checked first, because the tag count at 128 is read next.
    if (b.size() < 132 || get32(b, 0) != b.size()) {
        *why = "size field";
        return false;
    }
    uint32_t count = get32(b, 128);
    // The sum is made in 64 bits, so a huge tag count cannot wrap round and pass the check below.
    uint64_t end = 132 + 12ull * count;
    if (end > b.size()) {
        *why = "directory";
        return false;
    }
    // Sharing means the same offset and the same size. An entry with a known offset but another
    // size counts as a new tag and then fails the layout check, matching a serialiser that gives
    // it a slot of its own.
    std::map<std::pair<uint32_t, uint32_t>, bool> seen;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t offset = get32(b, 136 + 12 * i), size = get32(b, 140 + 12 * i);
        if (!seen.emplace(std::make_pair(offset, size), true).second)
            continue;
        // Adding 3 and clearing the two low bits rounds up to a multiple of 4: 198 becomes 200,
        // while 200 stays as it is.
        uint64_t aligned = (end + 3) & ~3ull;
        if (offset != aligned || offset == 0 || (uint64_t)offset + size > b.size()) {
            *why = "tag layout";
            return false;
        }
        // The offset equals the aligned position here and lies within the file, so the padding
        // bytes can be read.
        for (uint64_t k = end; k < aligned; k++)
            if (b[k] != 0) {
                *why = "padding";
                return false;
            }
        end = (uint64_t)offset + size;
    }
    // The last tag is padded too, so the file has to end exactly on the rounded position. Without
    // tags that is 132.
    uint64_t aligned = (end + 3) & ~3ull;
    if (aligned != b.size()) {
        *why = "trailing bytes";
        return false;
    }
    for (uint64_t k = end; k < aligned; k++)
        if (b[k] != 0) {
            *why = "padding";
            return false;
        }
    return true;
}

// The stored bytes as the container reads them: an impossible header date
// repaired; with `decoded`, the bytes after the tables of lut8/lut16 tags
// zeroed, as their restorers write them.
std::vector<uint8_t> asRead(std::vector<uint8_t> b, bool decoded)
{
    auto u16 = [&](size_t at) { return (unsigned)b[at] << 8 | b[at + 1]; };
    auto set16 = [&](size_t at, unsigned v) { put16(b, at, (uint16_t)v); };
    // Each date field is checked by itself, so a month of 13 becomes 1 and the other fields stay.
    // Month and day also reject 0, which is a valid hour, minute or second.
    if (u16(24) > 9999)
        set16(24, 1970);
    if (u16(26) == 0 || u16(26) > 12)
        set16(26, 1);
    if (u16(28) == 0 || u16(28) > 31)
        set16(28, 1);
    if (u16(30) > 23)
        set16(30, 0);
    if (u16(32) > 59)
        set16(32, 0);
    if (u16(34) > 59)
        set16(34, 0);
    if (!decoded)
        return b;
    uint32_t count = get32(b, 128);
    for (uint32_t i = 0; i < count; i++) {
        // Offsets and sizes are used without range checks, so the decoded form may only be asked
        // for profiles that passed isCanonical.
        uint32_t offset = get32(b, 136 + 12 * i), size = get32(b, 140 + 12 * i);
        std::vector<uint8_t> tag(b.begin() + offset, b.begin() + offset + size);
        size_t tables = lutTablesSize(tag);
        // The header and tables are kept, so an entry sharing these bytes computes the same size
        // again and zeroes the same tail without further effect.
        if (tables != 0 && tables < size)
            std::fill(b.begin() + offset + (long)tables, b.begin() + offset + size, 0);
    }
    return b;
}

// The signatures of the directory entries whose bytes differ.
std::string differingTags(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    // The text serves failure messages only. Equal lengths are settled first, so that an offset
    // valid in one buffer can be used in the other.
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    if (memcmp(a.data(), b.data(), 132) != 0)
        return "header";
    std::string out;
    uint32_t count = get32(a, 128);
    // Entry i ends at 144 + 12 * i, so this bound keeps a damaged tag count from reading past the
    // end.
    for (uint32_t i = 0; i < count && 144 + 12 * i <= a.size(); i++) {
        uint32_t offset = get32(a, 136 + 12 * i), size = get32(a, 140 + 12 * i);
        if (offset + (uint64_t)size <= a.size() &&
            memcmp(&a[offset], &b[offset], size) != 0) {
            char name[5] = {(char)a[132 + 12 * i], (char)a[133 + 12 * i],
                            (char)a[134 + 12 * i], (char)a[135 + 12 * i], 0};
            char type[5] = {(char)a[offset], (char)a[offset + 1], (char)a[offset + 2],
                            (char)a[offset + 3], 0};
            out += std::string(name) + "(" + type + ") ";
        }
    }
    // "padding" is what remains when neither the header nor the bytes of a listed tag differ.
    return out.empty() ? "padding" : out;
}

// The results are ignored, so a tag that fails to load does not stop the loop. The comparisons
// after packing decide whether the profile came through intact.
void loadEveryTag(ICCProfile *p)
{
    for (uint32_t i = 0; i < p->tagList->count; i++)
        ICC_LoadTag(p, p->tagList->entry[i].sig);
}

std::vector<uint8_t> rawTag(cmsHPROFILE h, cmsTagSignature s)
{
    // The first call, without a buffer, returns just the size. A missing tag gives 0 and so an
    // empty vector.
    cmsUInt32Number n = cmsReadRawTag(h, s, nullptr, 0);
    std::vector<uint8_t> bytes(n);
    if (n > 0)
        cmsReadRawTag(h, s, bytes.data(), n);
    return bytes;
}

// Exit status of `iccdump -v3` on a file; -1 when it cannot be run.
int iccdump(const std::string &path)
{
    // The quotes keep a path with spaces as one argument to the shell, and the output is dropped
    // because only the exit status counts.
    std::string command = "iccdump -v3 '" + path + "' > /dev/null 2>&1";
    int status = system(command.c_str());
    if (status == -1 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

bool haveIccdump()
{
    return system("command -v iccdump > /dev/null 2>&1") == 0;
}

}  // namespace

TEST(IccSystemProfiles, PackingReproducesCanonicalProfilesByteForByte)
{
    std::vector<std::string> profiles = systemProfiles();
    if (profiles.empty())
        GTEST_SKIP() << "no profiles under " << systemProfileFolder();
    Quiet quiet;
    int canonical = 0;
    std::string skipped;
    for (const std::string &name : profiles) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes = readFile(name);
        std::string why;
        // Packing would lay such a profile out afresh, so a byte comparison could not hold. It is
        // listed with the reason in the printed summary instead.
        if (!isCanonical(bytes, &why)) {
            skipped += name + " (" + why + ")\n";
            continue;
        }
        canonical++;
        // The same profile is opened once from its file and once from memory, so both ways of
        // fetching undecoded tags are checked.
        ProfileCloser fromFile{ICC_Open(name.c_str())};
        ProfileCloser fromImage{ICC_OpenBufferSized(bytes.data(), (uint32_t)bytes.size())};
        for (ICCProfile *p : {fromFile.p, fromImage.p}) {
            ASSERT_NE(p, nullptr);
            std::vector<uint8_t> expected = asRead(bytes, false);
            std::vector<uint8_t> untouched = pack(p);
            EXPECT_TRUE(untouched == expected) << "untouched: " << differingTags(expected, untouched);
            // The same handle is packed again after decoding, this time from the in-memory forms,
            // and the expected bytes now have zeroed lut tails.
            loadEveryTag(p);
            expected = asRead(bytes, true);
            std::vector<uint8_t> decoded = pack(p);
            EXPECT_TRUE(decoded == expected) << "decoded: " << differingTags(expected, decoded);
        }
    }
    printf("%d canonical profiles; not canonical:\n%s", canonical, skipped.c_str());
    // A minimum count keeps the test from passing when nearly every profile was skipped.
    EXPECT_GE(canonical, 40);
}

TEST(IccSystemProfiles, ProfileIDOfVersion4Profiles)
{
    std::vector<std::string> profiles = systemProfiles();
    if (profiles.empty())
        GTEST_SKIP() << "no profiles under " << systemProfileFolder();
    Quiet quiet;
    std::string folder = scratchFolder("id");
    int checked = 0;
    for (const std::string &name : profiles) {
        std::vector<uint8_t> bytes = readFile(name);
        // Byte 8 is the major version. Profiles before version 4, or with an all-zero ID, have no
        // stored ID to compare with.
        if (bytes.size() < 132 || bytes[8] < 4 ||
            std::vector<uint8_t>(&bytes[84], &bytes[100]) == std::vector<uint8_t>(16, 0))
            continue;
        SCOPED_TRACE(name);
        checked++;
        ProfileCloser c{ICC_Open(name.c_str())};
        ASSERT_NE(c.p, nullptr);
        uint8_t id[16];
        ASSERT_EQ(icc_ComputeProfileID(c.p, id), 0);
        // The stored ID came with the profile, so a match checks the engine's digest against a
        // value it did not produce.
        EXPECT_EQ(memcmp(id, &bytes[84], 16), 0);

        // Edit, write, and compare the written ID with independent digests.
        ASSERT_EQ(icc_UpdateTextTag(c.p, sig("cprt"), "Edited by the container tests"), 0);
        std::string path = folder + "/edited.icc";
        ASSERT_EQ(ICC_Write(c.p, path.c_str()), 0);
        std::vector<uint8_t> written = readFile(path);
        ASSERT_GE(written.size(), 132u);
        std::vector<uint8_t> zeroed = written;
        memset(&zeroed[44], 0, 4);
        memset(&zeroed[64], 0, 4);
        memset(&zeroed[84], 0, 16);
        uint8_t digest[16];
        md5_Buffer(zeroed.data(), zeroed.size(), digest);
        EXPECT_EQ(memcmp(digest, &written[84], 16), 0);
        // The ID has to differ from the original one, which shows that the edit reached the bytes
        // covered by the digest.
        EXPECT_NE(memcmp(digest, &bytes[84], 16), 0);

        LcmsProfile lcms(written);
        ASSERT_NE(lcms.h, nullptr);
        // Little CMS computes the ID itself and puts it in its own header, so the value read next
        // is its result and not the stored one.
        ASSERT_TRUE(cmsMD5computeID(lcms.h));
        uint8_t lcmsID[16];
        cmsGetHeaderProfileID(lcms.h, lcmsID);
        EXPECT_EQ(memcmp(lcmsID, &written[84], 16), 0);
    }
    EXPECT_GE(checked, 5);
    std::filesystem::remove_all(folder);
}

TEST(IccSystemProfiles, WrittenProfilesReadBackInLittleCmsAndArgyll)
{
    std::vector<std::string> profiles = systemProfiles();
    if (profiles.empty())
        GTEST_SKIP() << "no profiles under " << systemProfileFolder();
    Quiet quiet;
    bool argyll = haveIccdump();
    if (!argyll) {
        printf("iccdump not found: the Argyll check is skipped\n");
    }
    std::string folder = scratchFolder("lcms");
    int argyllChecked = 0;
    for (const std::string &name : profiles) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes = readFile(name);
        LcmsProfile original(bytes);
        // A profile that Little CMS cannot open leaves nothing to compare with and is passed over.
        if (original.h == nullptr)
            continue;
        // Once untouched, once with every tag decoded and one tag replaced.
        for (int edited = 0; edited < 2; edited++) {
            ProfileCloser c{ICC_OpenBuffer(bytes.data())};
            ASSERT_NE(c.p, nullptr);
            std::string text = "Written by the engine's tests";
            if (edited) {
                loadEveryTag(c.p);
                ASSERT_EQ(icc_UpdateTextTag(c.p, sig("cprt"), text.c_str()), 0);
            }
            std::string path = folder + "/w.icc";
            ASSERT_EQ(ICC_Write(c.p, path.c_str()), 0);
            std::vector<uint8_t> written = readFile(path);
            LcmsProfile copy(written);
            ASSERT_NE(copy.h, nullptr);
            // Updating cprt replaces an existing tag but adds one where the original had none, and
            // only then does the tag count grow by one.
            bool added = edited && !cmsIsTag(original.h, (cmsTagSignature)sig("cprt"));
            ASSERT_EQ(cmsGetTagCount(copy.h), cmsGetTagCount(original.h) + (added ? 1 : 0));
            for (cmsInt32Number i = 0; i < cmsGetTagCount(copy.h); i++) {
                cmsTagSignature s = cmsGetTagSignature(copy.h, (cmsUInt32Number)i);
                std::vector<uint8_t> got = rawTag(copy.h, s);
                std::vector<uint8_t> want;
                if (edited && s == (cmsTagSignature)sig("cprt"))
                    want = textTag(text);
                else
                    want = rawTag(original.h, s);
                // A decoded lut8/lut16 is stored as its tables followed by
                // zeros, whatever bytes followed the tables in the source.
                size_t tables = edited ? lutTablesSize(want) : 0;
                // The tails are cut off only if both tags have the same size and everything after
                // the written tables is zero. Otherwise the full bytes are compared and any other
                // change to the tail fails the check.
                if (tables != 0 && tables < want.size() && got.size() == want.size() &&
                    std::all_of(got.begin() + (long)tables, got.end(),
                                [](uint8_t b) { return b == 0; })) {
                    got.resize(tables);
                    want.resize(tables);
                }
                EXPECT_TRUE(got == want) << "tag " << std::hex << (uint32_t)s << " edited "
                                         << edited;
            }
            // The written copy is judged only when iccdump accepts the original, so a profile it
            // refuses anyway does not count against the writer.
            if (argyll && iccdump(name) == 0) {
                argyllChecked++;
                EXPECT_EQ(iccdump(path), 0) << "iccdump refused the written profile";
            }
        }
    }
    if (argyll) {
        // With iccdump present, at least one written profile must have been checked, or the Argyll
        // half of the test would pass without doing anything.
        EXPECT_GT(argyllChecked, 0);
    }
    std::filesystem::remove_all(folder);
}
