// Whole-profile builds: header and tag layout in versions 2 and 4, the
// profile ID, the embedded goal, the build mark, the display matrix model,
// delivery to a file or memory, cancel and failure paths. Results are read
// back byte by byte and through Little CMS.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/calib/dset.h"
#include "engine/cgats/cgats.h"
#include "engine/cgats/cgatsgrid.h"
#include "engine/colour/luttables.h"
#include "engine/icc/icc.h"
#include "engine/icc/kvttags.h"
#include "engine/profile/settings.h"
#include "engine/profiler/profilebuild.h"
#include "tests/engine/profiler/profiler_test_util.h"

namespace {

using namespace proftest;

using Ramps = float[PROF_CHANNELS][256][3];
using Bytes = std::vector<uint8_t>;

// Packs four characters big-endian, first character highest, so sig("desc") is 0x64657363 and
// equals what be32 reads from the image. The step through uint8_t keeps a negative char from
// spreading its sign bits over the other bytes. Three-letter names need their trailing space, as
// in "KVT ".
constexpr uint32_t sig(const char s[5])
{
    return (uint32_t)(uint8_t)s[0] << 24 | (uint32_t)(uint8_t)s[1] << 16 |
           (uint32_t)(uint8_t)s[2] << 8 | (uint32_t)(uint8_t)s[3];
}

// No bounds check: at + 3 must lie inside b, so tests assert on the size or the build status
// before they read. Each byte is widened before the shift, so a top byte of 0x80 or more never
// lands in the sign bit of an int.
uint32_t be32(const Bytes &b, size_t at)
{
    return (uint32_t)b[at] << 24 | (uint32_t)b[at + 1] << 16 | (uint32_t)b[at + 2] << 8 | b[at + 3];
}
uint16_t be16(const Bytes &b, size_t at) { return (uint16_t)(b[at] << 8 | b[at + 1]); }

// The inverse of sig: the shifts 24, 16, 8 and 0 take the characters out in reading order. It
// makes failure messages and tag lists readable.
std::string sigText(uint32_t s)
{
    std::string out(4, ' ');
    for (int i = 0; i < 4; i++)
        out[i] = (char)(s >> (24 - 8 * i));
    return out;
}

// One 12-byte directory entry in stored order. The offset counts from the start of the profile, so
// it can index the whole image directly.
struct TagEntry {
    uint32_t sig, offset, size;
};

// The tag count stands right after the 128-byte header, and the entries follow from byte 132.
// Entry 2, for example, is read at 156, 160 and 164. Stored order is kept, because the layout
// tests compare it.
std::vector<TagEntry> directory(const Bytes &b)
{
    std::vector<TagEntry> out;
    uint32_t n = be32(b, 128);
    for (uint32_t i = 0; i < n; i++)
        out.push_back({be32(b, 132 + 12 * i), be32(b, 136 + 12 * i), be32(b, 140 + 12 * i)});
    return out;
}

std::vector<std::string> tagOrder(const Bytes &b)
{
    std::vector<std::string> out;
    for (const TagEntry &e : directory(b))
        out.push_back(sigText(e.sig));
    return out;
}

// Returns a pointer into dir, valid only while that vector lives and stays unchanged. With a
// temporary directory the result may only be compared with nullptr in the same statement.
const TagEntry *findTag(const std::vector<TagEntry> &dir, const char *name)
{
    for (const TagEntry &e : dir)
        if (e.sig == sig(name))
            return &e;
    return nullptr;
}

// --- A small MD5 (RFC 1321) for the profile ID --------------------------------

void md5(const uint8_t *data, size_t n, uint8_t out[16])
{
    static const uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
        0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
        0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
        0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
        0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
        0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
        0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
        0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
        0xeb86d391};
    // Every amount lies between 4 and 23, so the companion shift by 32 - R[i] stays between 9 and
    // 28 and never reaches the undefined shift by 32.
    static const int R[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                              5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                              4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    Bytes msg(data, data + n);
    // The 0x80 byte is added even when the length is already a multiple of 64. Zeros then fill up
    // to 56 modulo 64, which leaves eight bytes for the length. 43 input bytes become 44, then 56,
    // then one block of 64; 56 input bytes need two blocks.
    msg.push_back(0x80);
    while (msg.size() % 64 != 56)
        msg.push_back(0);
    // The length is that of the input in bits, taken from n and not from the padded message, and
    // goes in with its lowest byte first.
    uint64_t bits = (uint64_t)n * 8;
    for (int i = 0; i < 8; i++)
        msg.push_back((uint8_t)(bits >> (8 * i)));
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (size_t off = 0; off < msg.size(); off += 64) {
        uint32_t w[16];
        // MD5 reads its words little-endian, the reverse of be32, so the bytes are put together by
        // hand and the result doesn't depend on the host.
        for (int i = 0; i < 16; i++)
            w[i] = (uint32_t)msg[off + 4 * i] | (uint32_t)msg[off + 4 * i + 1] << 8 |
                   (uint32_t)msg[off + 4 * i + 2] << 16 | (uint32_t)msg[off + 4 * i + 3] << 24;
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        // Each group of 16 steps has its own mixing function f and its own order g of visiting the
        // 16 message words. Step 32, for example, takes word (3 * 32 + 5) % 16 = 5.
        for (int i = 0; i < 64; i++) {
            uint32_t f;
            int g;
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            // The old d must be saved before d is overwritten, since it becomes the new a at the
            // end of the step. f and g were worked out above from the values before this rotation
            // of the variables.
            uint32_t t = d;
            d = c;
            c = b;
            // The sum is meant to wrap modulo 2^32, which unsigned arithmetic guarantees. It uses
            // the old a, which is replaced only after b has been updated.
            uint32_t x = a + f + K[i] + w[g];
            b = b + (x << R[i] | x >> (32 - R[i]));
            a = t;
        }
        // Adding the block's result to the running state chains the blocks, so each block starts
        // from the digest of those before it.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
    }
    // The digest is written with the lowest byte of each word first, which is the byte order the
    // profile ID is compared in.
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 4; k++)
            out[4 * i + k] = (uint8_t)(h[i] >> (8 * k));
}

// Checks the helper against published digests, so that a mismatch in the profile ID test points at
// the profile and not at md5 itself. The empty input covers a message made of padding alone.
TEST(ProfileBuildMd5, KnownDigests)
{
    uint8_t d[16];
    md5((const uint8_t *)"", 0, d);
    EXPECT_EQ(d[0], 0xd4);
    EXPECT_EQ(d[15], 0x7e);
    const char *fox = "The quick brown fox jumps over the lazy dog";
    md5((const uint8_t *)fox, strlen(fox), d);
    EXPECT_EQ(d[0], 0x9e);
    EXPECT_EQ(d[1], 0x10);
    EXPECT_EQ(d[15], 0xd6);
}

// --- Fixtures ------------------------------------------------------------------

// A measurement file as the builder gets it: patch grid, ramps and goal.
struct GoalChart {
    // Stays null when the measurement file can't be read. The constructor can't report that, so
    // the tests that depend on it assert on the pointer first.
    ProfPatches *grid = nullptr;
    dset *goal = nullptr;
    Ramps ramps = {};
    explicit GoalChart(const char *rel)
    {
        CGATSFile *file = cgats_readFile(dataPath(rel).c_str(), 1);
        // Leaves grid and goal null and the ramps all zero, a state the destructor also has to
        // cope with.
        if (file == nullptr)
            return;
        grid = cgats_toProfPatches(file, nullptr, ramps, 1, 0, nullptr);
        cgats_freeFile(&file);
        // Any valid data set serves as the goal to embed.
        if (DSET_create(&goal) == 0 && dset_fill(goal) != 0) {
            // A set that was created but not filled is dropped at once, so goal is either null or
            // a complete data set, never something in between.
            DSET_destroy(goal);
            goal = nullptr;
        }
    }
    ~GoalChart()
    {
        prof_freeProfPatches(&grid);
        if (goal != nullptr)
            DSET_destroy(goal);
    }
};

// Read and converted at the first call, then shared by all tests that ask for it. The reference
// isn't const, but a test that changed the chart would change the input of the later ones and of
// the cached builds.
GoalChart &fograChart()
{
    static GoalChart chart("cgats/system/FOGRA39L.ti3");
    return chart;
}

// Small PCS-to-device grids keep the builds quick.
RurirezuBuildSettings smallSettings(int version)
{
    // The defaults must come first, because that call fills the block and the lines below then
    // override single fields. Tests change their own copy further, for example to set grid points
    // to 0.
    RurirezuBuildSettings s;
    prof_SetDefaultBuildSettings(&s);
    s.profileVersion = version;
    s.aToBGridPoints = 9;
    s.perceptualGridPoints = 9;
    s.colorimetricGridPoints = 9;
    s.saturationGridPoints = 9;
    // The two names are what the mark test expects to find in the tables, and the set description
    // is searched for in the embedded goal. A change here has to be repeated in those tests.
    strcpy(s.userName, "Ada Lovelace");
    strcpy(s.organization, "Analytical Engines Ltd.");
    strcpy(s.calibrationSetDescription, "press goal");
    return s;
}

// The outcome of one build. bytes is a copy that doesn't depend on the builder's memory and stays
// empty when the build failed, so status has to be checked before any byte is read.
struct Build {
    int32_t status = 0;
    Bytes bytes;
};

Build buildToMemory(const RurirezuBuildSettings &settings, const GoalChart &chart,
                    const dset *goal = nullptr, RurirezuProgressCallback cb = nullptr,
                    void *user = nullptr, const char *description = "Test press")
{
    Build b;
    uint8_t *image = nullptr;
    // A null path together with an image pointer asks for delivery to memory. The progress
    // callback and its user pointer are handed through unchanged.
    b.status = prof_buildProfile(nullptr, &image, description, "en_US", chart.grid, goal,
                                 chart.ramps, &settings, nullptr, cb, user);
    if (b.status == 0 && image != nullptr) {
        // The builder returns no length, so it is taken from the size field in the first four
        // bytes of the image. be32 works on a vector, hence the temporary one of just those four
        // bytes.
        b.bytes.assign(image, image + be32(Bytes(image, image + 4), 0));
        // The image belongs to the caller and goes back through the builder's own release
        // function, which must also clear the pointer.
        prof_freeBuildImage(&image);
        EXPECT_EQ(image, nullptr);
    } else {
        // A failed or cancelled build must not hand out a partial image.
        EXPECT_EQ(image, nullptr);
    }
    return b;
}

Bytes readFile(const std::string &path)
{
    // A file that can't be opened gives an empty vector, because both iterators then stand at the
    // end. Callers notice this through the size or the content.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string &path)
{
    // True for folders as well as for files, since only the success of stat is looked at.
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Files in a folder (to see that no temporary file stays behind).
int filesIn(const std::string &dir)
{
    // The error_code forms keep a missing folder from throwing. It is reported as -1, which can't
    // be mistaken for a count. Subfolders count as one entry and aren't entered.
    std::error_code ec;
    int n = 0;
    for (auto it = std::filesystem::directory_iterator(dir, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        n++;
    return ec ? -1 : n;
}

// A fresh folder per test, removed with its content at the end of the scope even when an assertion
// leaves the test early.
struct TempDir {
    std::string path;
    TempDir()
    {
        // mkdtemp writes the final name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char templ[] = "/tmp/profbuildXXXXXX";
        const char *made = mkdtemp(templ);
        // With an empty path the tests would write to "/press.icc" in the root folder. A folder
        // name that shouldn't exist makes them fail at the first write instead.
        path = made != nullptr ? made : "/nonexistent-profbuild";
    }
    ~TempDir()
    {
        // The error code is ignored on purpose: a destructor must not throw, and a folder that is
        // already gone is no problem here.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Version 2 and 4 builds of FOGRA39L, made once.
const Build &fograBuild(int version)
{
    // References to map elements stay valid when others are inserted, so the version 2 result may
    // still be in use while version 4 is added. A failed build is kept as well, so every test that
    // uses it sees the same status.
    static std::map<int, Build> builds;
    auto it = builds.find(version);
    if (it == builds.end()) {
        RurirezuBuildSettings s = smallSettings(version);
        it = builds.emplace(version, buildToMemory(s, fograChart(), fograChart().goal)).first;
    }
    return it->second;
}

// --- Layout --------------------------------------------------------------------

TEST(ProfileBuild, PrinterProfileHeaderInBothVersions)
{
    ASSERT_NE(fograChart().grid, nullptr);
    for (int version : {2, 4}) {
        SCOPED_TRACE(version);
        const Build &b = fograBuild(version);
        ASSERT_EQ(b.status, 0);
        // The checks below read at fixed offsets without bounds checks, so the header and the tag
        // count must be there first.
        ASSERT_GT(b.bytes.size(), 132u);
        EXPECT_EQ(be32(b.bytes, 0), b.bytes.size());
        EXPECT_EQ(be32(b.bytes, 4), sig("Lino"));
        // The major version sits in the top byte, so version 4 reads as 0x04000000 with no minor
        // version.
        EXPECT_EQ(be32(b.bytes, 8), version == 4 ? 0x04000000u : 0x02000000u);
        EXPECT_EQ(be32(b.bytes, 12), sig("prtr"));
        EXPECT_EQ(be32(b.bytes, 16), sig("CMYK"));
        EXPECT_EQ(be32(b.bytes, 20), sig("XYZ "));
        // The header's date is compared in local time, and only down to the month, because the
        // cached build may have been made well before this line runs.
        time_t now = time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        EXPECT_EQ(be16(b.bytes, 24), local.tm_year + 1900);
        EXPECT_GE(be16(b.bytes, 26), 1);
        EXPECT_LE(be16(b.bytes, 26), 12);
        EXPECT_EQ(be16(b.bytes, 26), local.tm_mon + 1);
        EXPECT_EQ(be32(b.bytes, 36), sig("acsp"));
        EXPECT_EQ(be32(b.bytes, 40), sig("MSFT"));
        EXPECT_EQ(be32(b.bytes, 44), 0u);
        EXPECT_EQ(be32(b.bytes, 48), sig("KVT "));
        EXPECT_EQ(be32(b.bytes, 52), sig("KVT "));
        // Bytes 56 to 63 are the device attributes and byte 64 starts the rendering intent; zero
        // there means perceptual.
        EXPECT_EQ(be32(b.bytes, 56), 0u);
        EXPECT_EQ(be32(b.bytes, 60), 0u);
        EXPECT_EQ(be32(b.bytes, 64), 0u);
        // D50 illuminant of the settings, truncated: 0.9642 x 65536 = 63189.8,
        // 0.8249 x 65536 = 54060.6.
        EXPECT_EQ(be32(b.bytes, 68), 63189u);
        EXPECT_EQ(be32(b.bytes, 72), 65536u);
        EXPECT_EQ(be32(b.bytes, 76), 54060u);
        EXPECT_EQ(be32(b.bytes, 80), sig("KVT "));
        for (int i = 100; i < 128; i++)
            EXPECT_EQ(b.bytes[i], 0) << i;
        // Version 2 leaves the 16 bytes of the profile ID at zero. In version 4 they hold a
        // digest, which the version 4 test recomputes.
        if (version == 2) {
            for (int i = 84; i < 100; i++)
                EXPECT_EQ(b.bytes[i], 0) << i;
        }

        // Both versions write the same tags in the same order. kvto is there only because
        // fograBuild passes a goal, and gamt and the B2A tags only because the settings ask for
        // PCS-to-device tables.
        const std::vector<std::string> expected = {"desc", "A2B0", "B2A0", "gamt", "A2B1",
                                                   "B2A1", "A2B2", "B2A2", "wtpt", "cprt",
                                                   "kvtp", "kvto"};
        EXPECT_EQ(tagOrder(b.bytes), expected);
    }
}

TEST(ProfileBuild, Version2SharesOnePerceptualTable)
{
    const Build &b = fograBuild(2);
    ASSERT_EQ(b.status, 0);
    std::vector<TagEntry> dir = directory(b.bytes);
    const TagEntry *a0 = findTag(dir, "A2B0"), *a1 = findTag(dir, "A2B1"),
                   *a2 = findTag(dir, "A2B2");
    ASSERT_TRUE(a0 && a1 && a2);
    // Two directory entries pointing at one block is how the table is shared, so both offset and
    // size must agree.
    EXPECT_EQ(a0->offset, a2->offset);
    EXPECT_EQ(a0->size, a2->size);
    EXPECT_NE(a0->offset, a1->offset);
    // Every other tag has a block of its own.
    for (size_t i = 0; i < dir.size(); i++)
        for (size_t k = i + 1; k < dir.size(); k++)
            if (!(dir[i].sig == sig("A2B0") && dir[k].sig == sig("A2B2"))) {
                // The shared pair is excused only as A2B0 before A2B2, which is the order the
                // directory lists them in. Should the builder swap the two, the condition above
                // has to change with it.
                EXPECT_NE(dir[i].offset, dir[k].offset)
                    << sigText(dir[i].sig) << " " << sigText(dir[k].sig);
            }
    for (const char *t : {"A2B0", "A2B1", "B2A0", "B2A1", "B2A2", "gamt"})
        EXPECT_EQ(be32(b.bytes, findTag(dir, t)->offset), sig("mft2")) << t;
    EXPECT_EQ(be32(b.bytes, findTag(dir, "desc")->offset), sig("desc"));
    EXPECT_EQ(be32(b.bytes, findTag(dir, "cprt")->offset), sig("text"));
    EXPECT_EQ(be32(b.bytes, findTag(dir, "kvtp")->offset), sig("text"));
    // Lab connection space only when asked for.
    RurirezuBuildSettings s = smallSettings(2);
    s.version2Mode = 1;
    // Zero grid points leave out the PCS-to-device tables, which this check doesn't need, so the
    // extra build stays short.
    s.perceptualGridPoints = s.colorimetricGridPoints = s.saturationGridPoints = 0;
    Build lab = buildToMemory(s, fograChart());
    ASSERT_EQ(lab.status, 0);
    EXPECT_EQ(be32(lab.bytes, 20), sig("Lab "));
}

TEST(ProfileBuild, Version4IdAndTableTypes)
{
    const Build &b = fograBuild(4);
    ASSERT_EQ(b.status, 0);
    // The ID is the MD5 of the whole profile with the flags, the rendering intent and the ID field
    // itself set to zero. This works on a copy, since the cached build must keep its bytes for
    // other tests and for the comparison below.
    Bytes zeroed = b.bytes;
    memset(&zeroed[44], 0, 4);
    memset(&zeroed[64], 0, 4);
    memset(&zeroed[84], 0, 16);
    uint8_t digest[16];
    md5(zeroed.data(), zeroed.size(), digest);
    EXPECT_EQ(0, memcmp(digest, &b.bytes[84], 16));

    std::vector<TagEntry> dir = directory(b.bytes);
    for (const char *t : {"A2B0", "A2B1", "A2B2"})
        EXPECT_EQ(be32(b.bytes, findTag(dir, t)->offset), sig("mAB ")) << t;
    for (const char *t : {"B2A0", "B2A1", "B2A2", "gamt"})
        EXPECT_EQ(be32(b.bytes, findTag(dir, t)->offset), sig("mBA ")) << t;
    // Unlike version 2, the perceptual and saturation tables are stored separately here.
    EXPECT_NE(findTag(dir, "A2B0")->offset, findTag(dir, "A2B2")->offset);
    EXPECT_NE(findTag(dir, "A2B0")->offset, findTag(dir, "A2B1")->offset);
    EXPECT_EQ(be32(b.bytes, findTag(dir, "desc")->offset), sig("mluc"));
    EXPECT_EQ(be32(b.bytes, findTag(dir, "cprt")->offset), sig("mluc"));

    cmsHPROFILE p = cmsOpenProfileFromMem(b.bytes.data(), (cmsUInt32Number)b.bytes.size());
    ASSERT_NE(p, nullptr);
    // Starts as an empty string, so if the lookup writes nothing the search below fails instead of
    // reading garbage.
    wchar_t text[256] = {};
    cmsGetProfileInfo(p, cmsInfoDescription, "en", "US", text, 256);
    std::wstring desc(text);
    // Looks for the text anywhere in the description, so the builder may put more around it.
    EXPECT_NE(desc.find(L"Test press"), std::wstring::npos);
    cmsGetProfileInfo(p, cmsInfoCopyright, "en", "US", text, 256);
    EXPECT_NE(std::wstring(text).find(L"Copyright"), std::wstring::npos);
    cmsCloseProfile(p);
}

// Little CMS takes both versions and makes transforms in every intent, both
// ways; the colorimetric table puts the paper at the PCS white and the white
// point tag holds the measured paper.
TEST(ProfileBuild, LittleCmsTransformsEveryIntent)
{
    // The first node of the grid is taken as the bare paper. The pointer leads into the shared
    // chart and is only read.
    const float *paper = fograChart().grid->values;
    for (int version : {2, 4}) {
        SCOPED_TRACE(version);
        const Build &b = fograBuild(version);
        ASSERT_EQ(b.status, 0);
        cmsHPROFILE p = cmsOpenProfileFromMem(b.bytes.data(), (cmsUInt32Number)b.bytes.size());
        ASSERT_NE(p, nullptr);
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        // 0 to 3 are the four ICC intents: perceptual, relative colorimetric, saturation and
        // absolute colorimetric.
        for (int intent = 0; intent < 4; intent++) {
            cmsHTRANSFORM fwd = cmsCreateTransform(p, TYPE_CMYK_16, lab, TYPE_Lab_DBL, intent,
                                                   cmsFLAGS_NOCACHE);
            cmsHTRANSFORM inv = cmsCreateTransform(lab, TYPE_Lab_DBL, p, TYPE_CMYK_16, intent,
                                                   cmsFLAGS_NOCACHE);
            // Expectations and not assertions, so one missing transform doesn't keep the other
            // intents from being tried or the handles from being released.
            EXPECT_NE(fwd, nullptr) << intent;
            EXPECT_NE(inv, nullptr) << intent;
            if (fwd != nullptr && intent == INTENT_RELATIVE_COLORIMETRIC) {
                // Zero ink in all four channels is bare paper. Relative colorimetric measures
                // against the paper, so it must come out as L* 100 with no colour, whatever tint
                // the paper has.
                uint16_t white[4] = {0, 0, 0, 0};
                cmsCIELab out;
                cmsDoTransform(fwd, white, &out, 1);
                EXPECT_NEAR(out.L, 100.0, 0.5);
                EXPECT_NEAR(out.a, 0.0, 0.5);
                EXPECT_NEAR(out.b, 0.0, 0.5);
            }
            if (fwd)
                cmsDeleteTransform(fwd);
            if (inv)
                cmsDeleteTransform(inv);
        }
        // Little CMS owns the structure it returns, so it isn't freed here and must be read before
        // the profile is closed.
        cmsCIEXYZ *wtpt = (cmsCIEXYZ *)cmsReadTag(p, cmsSigMediaWhitePointTag);
        ASSERT_NE(wtpt, nullptr);
        EXPECT_NEAR(wtpt->X, paper[0], 1e-4);
        EXPECT_NEAR(wtpt->Y, paper[1], 1e-4);
        EXPECT_NEAR(wtpt->Z, paper[2], 1e-4);
        cmsCloseProfile(lab);
        cmsCloseProfile(p);
    }
}

// The perceptual table lands on the version's black: the PCS zero in
// version 2, the version 4 reference black (L* about 3.14) in version 4, as
// does the saturation table of version 4 (whose PCS-to-device table prints
// that black as the printer's black). The tables are evaluated directly
// (Little CMS's transforms would add black point compensation to version 4
// perceptual and saturation).
double darkestL(cmsHPROFILE p, cmsTagSignature tag)
{
    // The pipeline belongs to the profile, so it is neither freed here nor usable after
    // cmsCloseProfile.
    cmsPipeline *lut = (cmsPipeline *)cmsReadTag(p, tag);
    // A missing table gives a value far outside every expected range, so the caller's checks fail
    // without a separate test for it.
    if (lut == nullptr)
        return -1000;
    // The connection space decides how the normalised outputs are read back, so the function works
    // for Lab and for XYZ profiles.
    bool lab = cmsGetPCS(p) == cmsSigLabData;
    double best = 1000;
    for (int c = 0; c <= 4; c++)
        for (int m = 0; m <= 4; m++)
            for (int y = 0; y <= 4; y++) {
                // Full black with every combination of five levels of the other inks, 125 in all.
                // The darkest isn't assumed to be at full ink in every channel.
                float in[4] = {c / 4.0f, m / 4.0f, y / 4.0f, 1.0f}, out[3];
                cmsPipelineEvalFloat(in, out, lut);
                double L;
                if (lab) {
                    L = out[0] * 100.0;
                } else {
                    // In the 16-bit XYZ encoding 1.0 is stored as 32768, while the pipeline scales
                    // 65535 to 1.0. An output of about 0.5 therefore means Y = 1, the white.
                    double Y = out[1] * 65535.0 / 32768.0;
                    // Near black the cube root form goes wrong and would give -16 for Y = 0, so
                    // the linear part of the L* definition is used there. A Y of about 0.00348
                    // gives L* 3.14.
                    L = Y > 216.0 / 24389.0 ? 116.0 * cbrt(Y) - 16.0 : Y * 24389.0 / 27.0;
                }
                best = fmin(best, L);
            }
    return best;
}

TEST(ProfileBuild, PerceptualBlackPerVersion)
{
    for (int version : {2, 4}) {
        SCOPED_TRACE(version);
        const Build &b = fograBuild(version);
        ASSERT_EQ(b.status, 0);
        cmsHPROFILE p = cmsOpenProfileFromMem(b.bytes.data(), (cmsUInt32Number)b.bytes.size());
        ASSERT_NE(p, nullptr);
        double perceptual = darkestL(p, cmsSigAToB0Tag);
        double colorimetric = darkestL(p, cmsSigAToB1Tag);
        EXPECT_NEAR(perceptual, version == 4 ? 3.14 : 0.0, 0.3);
        EXPECT_GT(colorimetric, perceptual + 2.0); // the measured black is lighter
        if (version == 4) {
            // Only version 4 is checked, because the saturation tag of version 2 points to the
            // same block as the perceptual one.
            EXPECT_NEAR(darkestL(p, cmsSigAToB2Tag), 3.14, 0.3);
        }
        cmsCloseProfile(p);
    }
}

// --- Goal ----------------------------------------------------------------------

TEST(ProfileBuild, EmbeddedGoalLoadsBack)
{
    ASSERT_NE(fograChart().goal, nullptr);
    for (int version : {2, 4}) {
        SCOPED_TRACE(version);
        const Build &b = fograBuild(version);
        ASSERT_EQ(b.status, 0);
        std::vector<TagEntry> dir = directory(b.bytes);
        const TagEntry *kvto = findTag(dir, "kvto");
        ASSERT_NE(kvto, nullptr);
        // Starts at the tag's type signature and not at its content. The pointer leads into the
        // cached build, which outlives the test.
        const uint8_t *form = &b.bytes[kvto->offset];
        Bytes images[2];
        // The goal is stored under both names. Each copy is loaded and compared with the chart's
        // goal on its own, then the two are compared byte by byte.
        const char *names[2] = {"GOAL", "DEFGOAL"};
        for (int i = 0; i < 2; i++) {
            const uint8_t *data = nullptr;
            uint32_t length = 0;
            ASSERT_EQ(kvt_FindPackedDataset(form, kvto->size, names[i], &data, &length), 0)
                << names[i];
            images[i].assign(data, data + length);
            dset *set = nullptr;
            ASSERT_EQ(DSET_create(&set), 0);
            dsetinfo info = {};
            EXPECT_EQ(dset_memLoad(set, &info, data, length, names[i]), 0) << names[i];
            EXPECT_EQ(dset_check(set), 0);
            EXPECT_EQ(set->numSetsPerRepeat, fograChart().goal->numSetsPerRepeat);
            // An assertion, because the comparison below uses this size for both arrays and would
            // read past the end of a shorter one.
            ASSERT_EQ(set->data_dimension_1_size, fograChart().goal->data_dimension_1_size);
            EXPECT_EQ(0, memcmp(set->data, fograChart().goal->data,
                                sizeof(float) * set->data_dimension_1_size));
            DSET_destroy(set);
        }
        EXPECT_EQ(images[0], images[1]);
        // The texts of the record: engine version first, then the set's
        // description in the fifth place.
        std::string raw(form, form + kvto->size);
        // The string was built from a byte range and not from a C string, so the search carries on
        // past zero bytes in the record.
        EXPECT_NE(raw.find(KVT_ENGINE_VERSION_TEXT), std::string::npos);
        EXPECT_NE(raw.find("press goal"), std::string::npos);
    }
    // No goal without includeCalibration.
    RurirezuBuildSettings s = smallSettings(2);
    // The goal is still passed in, which shows that the setting wins over the argument.
    s.includeCalibration = 0;
    s.perceptualGridPoints = s.colorimetricGridPoints = s.saturationGridPoints = 0;
    Build b = buildToMemory(s, fograChart(), fograChart().goal);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(findTag(directory(b.bytes), "kvto"), nullptr);
}

// --- Build mark ----------------------------------------------------------------

bool usableWord(uint16_t v) { return v != 0 && v != 1 && v != 0xFFFE && v != 0xFFFF; }

// Spells out the mark bit by bit, highest bit first: 32 bits of tag, 64 zero bits, then 64 bytes
// each for user and organization, 32 + 64 + 512 + 512 = 1120 in all. The letter u, 0x75, gives 0 1
// 1 1 0 1 0 1.
std::vector<int> expectedMark(const char *user, const char *org)
{
    std::vector<int> bits;
    const uint32_t tag = PROF_MARK_TAG;
    for (int i = 31; i >= 0; i--)
        bits.push_back((tag >> i) & 1);
    for (int i = 0; i < 64; i++)
        bits.push_back(0);
    for (const char *text : {user, org}) {
        // Shorter texts are filled up with zero bytes and longer ones are cut at 64, so the mark
        // always has the same length.
        char block[64] = {};
        memcpy(block, text, strnlen(text, 64));
        for (int i = 0; i < 64; i++)
            for (int k = 7; k >= 0; k--)
                bits.push_back(((uint8_t)block[i] >> k) & 1);
    }
    return bits;
}

// Skipped words use up no bit of the mark. Setting a low bit never turns a usable word into an
// unusable one or back, because the excluded values come in the pairs 0 and 1, 0xFFFE and 0xFFFF.
// Reader and writer therefore pick the same words.
std::vector<int> lowBits(const std::vector<uint16_t> &words)
{
    std::vector<int> bits;
    for (uint16_t w : words)
        if (usableWord(w) && bits.size() < PROF_MARK_BITS)
            bits.push_back(w & 1);
    return bits;
}

// The first half of a stored lut16's CLUT; the whole CLUT of a stored 'mBA '.
std::vector<uint16_t> markedWords(const Bytes &b, const TagEntry &t)
{
    std::vector<uint16_t> words;
    size_t at = t.offset;
    if (be32(b, at) == sig("mft2")) {
        int in = b[at + 8], out = b[at + 9], grid = b[at + 10];
        int inEntries = be16(b, at + 48);
        // The number of values is the outputs times the grid size to the power of the inputs: 3
        // inputs, 4 outputs and 9 points give 4 * 729 = 2916, of which the first 1458 are
        // returned.
        size_t clut = out;
        for (int i = 0; i < in; i++)
            clut *= grid;
        // The input tables come between the 52-byte head and the CLUT, one per input with two
        // bytes per entry.
        size_t start = at + 52 + 2 * (size_t)in * inEntries;
        for (size_t i = 0; i < clut / 2; i++)
            words.push_back(be16(b, start + 2 * i));
    } else {
        int in = b[at + 8], out = b[at + 9];
        // The offset counts from the start of the tag. 'mAB ' keeps its CLUT offset in the same
        // place, so this branch also reads the device-to-PCS tables of version 4.
        uint32_t clutOffset = be32(b, at + 24);
        size_t head = at + clutOffset;
        size_t clut = out;
        // The CLUT has a head of its own that gives the grid size for each input, so the axes may
        // differ.
        for (int i = 0; i < in; i++)
            clut *= b[head + i];
        // The head's byte 16 is the width of a value. The 16-bit reads below, which start after
        // three padding bytes at 20, hold only for a width of 2.
        EXPECT_EQ(b[head + 16], 2);
        for (size_t i = 0; i < clut; i++)
            words.push_back(be16(b, head + 20 + 2 * i));
    }
    return words;
}

TEST(ProfileBuild, MarkHiddenInEveryPcsToDeviceTable)
{
    // The same texts as in smallSettings, from which both builds get their names.
    std::vector<int> mark = expectedMark("Ada Lovelace", "Analytical Engines Ltd.");
    ASSERT_EQ(mark.size(), (size_t)PROF_MARK_BITS);
    for (int version : {2, 4}) {
        SCOPED_TRACE(version);
        const Build &b = fograBuild(version);
        ASSERT_EQ(b.status, 0);
        std::vector<TagEntry> dir = directory(b.bytes);
        for (const char *t : {"B2A0", "B2A1", "B2A2"}) {
            // A small table holds fewer usable entries than the mark has
            // bits: it carries the beginning of the mark.
            std::vector<int> bits = lowBits(markedWords(b.bytes, *findTag(dir, t)));
            // 96 bits are the tag and the zero run, and 8 * 12 more cover the 12 letters of the
            // user name. Without this floor a very short list of bits could match the mark without
            // proving anything.
            ASSERT_GE(bits.size(), 96u + 8 * 12) << t;
            EXPECT_EQ(bits, std::vector<int>(mark.begin(), mark.begin() + bits.size())) << t;
        }
        // The device-to-PCS tables and the gamut table carry none.
        for (const char *t : {"gamt", "A2B1"}) {
            std::vector<int> bits = lowBits(markedWords(b.bytes, *findTag(dir, t)));
            // The tag and the zero run are enough to tell the tables apart, so the comparison
            // stops after those 96 bits.
            bits.resize(std::min(bits.size(), (size_t)96));
            EXPECT_NE(bits, std::vector<int>(mark.begin(), mark.begin() + bits.size())) << t;
        }
    }
}

struct MarkCase {
    const char *name;
    int usable;          // usable values placed in the examined half
    bool marked;         // whether the table changes
};

TEST(ProfileMark, Lut16UsesHalfTheClutAndNeedsEnoughEntries)
{
    // A 3-input, 4-output table of 17 points: 19652 CLUT values, 9826 examined.
    const MarkCase cases[] = {
        {"too few usable entries", 95, false},
        {"just enough", 96, true},
        {"more than the mark", 1200, true},
    };
    // 1120 bits, so the case with 1200 usable values also has 80 left over that must stay as they
    // were.
    std::vector<int> mark = expectedMark("user", "org");
    for (const MarkCase &c : cases) {
        SCOPED_TRACE(c.name);
        const int clutCount = 4 * 17 * 17 * 17;
        std::vector<uint16_t> clut(clutCount);
        // Unusable values everywhere, the usable ones spread over the first
        // half, and usable values in the second half that must stay.
        const uint16_t unusable[4] = {0, 1, 0xFFFE, 0xFFFF};
        for (int i = 0; i < clutCount; i++)
            clut[i] = unusable[i % 4];
        // The last of 1200 values lands at 1199 * 7 = 8393, still inside the first half. Both odd
        // and even values occur, so the low bits don't match the mark beforehand.
        for (int k = 0; k < c.usable; k++)
            clut[k * 7] = (uint16_t)(0x1000 + 2 * k + (k % 3 == 0));
        // These also guard the count: if the whole table were examined, the case with 95 usable
        // values would have far more than 96 and would be marked.
        for (int i = clutCount / 2; i < clutCount; i += 5)
            clut[i] = 0x4321;
        ICCLut16Type *lut = icc_NewLut16Type(3, 4, nullptr, 0, clut.data(), 17, nullptr, 0);
        ASSERT_NE(lut, nullptr);
        // The stored CLUT follows the three input tables. The words are used in the host's byte
        // order here, unlike in a finished image, where be16 is needed.
        uint16_t *stored = lut->tables + 3 * lut->inputEntries;
        std::vector<uint16_t> before(stored, stored + clutCount);
        prof_markLut16(lut, "user", "org");
        std::vector<uint16_t> after(stored, stored + clutCount);
        int changedHigh = 0, k = 0;
        for (int i = 0; i < clutCount; i++) {
            // Setting the lowest bit on both sides hides the one bit that marking may change, so
            // any other difference counts as damage to the table.
            changedHigh += (before[i] | 1) != (after[i] | 1);
            if (i >= clutCount / 2) {
                EXPECT_EQ(after[i], before[i]) << i;
            }
            if (!usableWord(before[i])) {
                EXPECT_EQ(after[i], before[i]) << i;
            } else if (i < clutCount / 2) {
                // k counts the usable words met so far in the first half and so runs in step with
                // the bits of the mark. It goes on counting past the end of the mark, where words
                // must be unchanged.
                if (!c.marked || k >= PROF_MARK_BITS) {
                    EXPECT_EQ(after[i], before[i]) << i;
                } else {
                    EXPECT_EQ(after[i] & 1, mark[k]) << i;
                }
                k++;
            }
        }
        EXPECT_EQ(changedHigh, 0);
        free(lut);
    }
}

TEST(ProfileMark, LutBToAUsesTheWholeClut)
{
    // The mark's 1120 bits reach beyond the first half of 1093 values, so this size shows that the
    // limit to one half doesn't apply to this type.
    const int clutCount = 3 * 9 * 9 * 9; // 2187
    std::vector<uint16_t> clut(clutCount);
    // The values run from 100 to 6658, all usable, so word i carries bit i. The step of 3 makes
    // odd and even values alternate.
    for (int i = 0; i < clutCount; i++)
        clut[i] = (uint16_t)(100 + 3 * i);
    ICCLutABType *lut =
        icc_NewLutBToAType(3, 3, nullptr, 0, nullptr, nullptr, 0, clut.data(), 9, nullptr, 0);
    ASSERT_NE(lut, nullptr);
    // The CLUT's own head takes 20 bytes before the first value.
    uint16_t *words = (uint16_t *)((uint8_t *)lut + lut->offsetCLUT + 20);
    std::vector<uint16_t> before(words, words + clutCount);
    prof_markLutBToA(lut, "user", "org");
    std::vector<int> mark = expectedMark("user", "org");
    for (int i = 0; i < clutCount; i++) {
        if (i < PROF_MARK_BITS)
            EXPECT_EQ(words[i], (before[i] & 0xFFFE) | mark[i]) << i;
        else
            EXPECT_EQ(words[i], before[i]) << i;
    }
    // A table whose CLUT offset lies inside the header is left alone.
    std::vector<uint16_t> snapshot(words, words + clutCount);
    uint32_t offset = lut->offsetCLUT;
    // The offset is saved and put back afterwards. The words pointer was worked out from the real
    // offset, so it still shows the true table while the field is wrong.
    lut->offsetCLUT = 16;
    // Other names than before, because marking again with the same ones would change nothing and
    // so prove nothing.
    prof_markLutBToA(lut, "someone", "else");
    lut->offsetCLUT = offset;
    EXPECT_EQ(std::vector<uint16_t>(words, words + clutCount), snapshot);
    free(lut);
}

// --- Display grids -----------------------------------------------------------

// An RGB display in slots 0..2 with gamma 2.2 and the given primaries
// (columns of m) over a black of (0, 0, 0).
struct Display {
    ProfPatches *grid = nullptr;
    Ramps ramps = {};
    Display(const double m[9], int steps, double gamma = 2.2)
    {
        const uint8_t k = (uint8_t)steps;
        // Only the first three slots get levels; a count of 0 marks a slot as unused.
        uint8_t counts[PROF_CHANNELS] = {k, k, k, 0, 0, 0, 0};
        grid = prof_allocProfPatches(counts);
        // The grid's device class is what makes the builder treat these values as a display.
        grid->deviceClass = sig("mntr");
        for (int c = 0; c < 3; c++)
            prof_setPatchChannelName(grid, c, c == 0 ? "R" : c == 1 ? "G" : "B");
        uint32_t n = prof_nodeCount(grid);
        for (uint32_t node = 0; node < n; node++) {
            // Blue runs fastest and red slowest. With 5 steps, node 32 is red 1, green 1, blue 2,
            // since 32 = 25 + 5 + 2.
            int idx[3] = {(int)(node / (steps * steps)), (int)(node / steps % steps),
                          (int)(node % steps)};
            double lin[3];
            for (int c = 0; c < 3; c++)
                lin[c] = pow(grid->levels[c][idx[c]] / 65535.0, gamma);
            // A display adds its light: each of X, Y and Z is a row of m times the linear drive of
            // the three channels.
            for (int r = 0; r < 3; r++)
                grid->values[3 * node + r] =
                    (float)(m[3 * r] * lin[0] + m[3 * r + 1] * lin[1] + m[3 * r + 2] * lin[2]);
        }
        // Each ramp drives one channel alone, so it is that channel's column of m scaled by the
        // gamma curve. The unused slots get a plain rising ramp.
        for (int s = 0; s < PROF_CHANNELS; s++)
            for (int i = 0; i < 256; i++)
                for (int r = 0; r < 3; r++)
                    ramps[s][i][r] = s < 3 ? (float)(m[3 * r + s] * pow(i / 255.0, gamma))
                                           : (float)(i / 255.0);
    }
    ~Display() { prof_freeProfPatches(&grid); }
};

// Rows are X, Y and Z; columns are red, green and blue. The rows sum to 0.9505, 1.0 and 1.089, the
// display white that the matrix test expects chad to map to D50.
const double kSrgbD65[9] = {0.4124, 0.3576, 0.1805, 0.2126, 0.7152, 0.0722,
                            0.0193, 0.1192, 0.9505};

// Divides the cofactors by the determinant. m must be invertible, and out must be a different
// array, since m is still read after out[0] is written.
void invert3(const double m[9], double out[9])
{
    double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                 m[2] * (m[3] * m[7] - m[4] * m[6]);
    out[0] = (m[4] * m[8] - m[5] * m[7]) / det;
    out[1] = (m[2] * m[7] - m[1] * m[8]) / det;
    out[2] = (m[1] * m[5] - m[2] * m[4]) / det;
    out[3] = (m[5] * m[6] - m[3] * m[8]) / det;
    out[4] = (m[0] * m[8] - m[2] * m[6]) / det;
    out[5] = (m[2] * m[3] - m[0] * m[5]) / det;
    out[6] = (m[3] * m[7] - m[4] * m[6]) / det;
    out[7] = (m[1] * m[6] - m[0] * m[7]) / det;
    out[8] = (m[0] * m[4] - m[1] * m[3]) / det;
}

TEST(ProfileBuild, DisplayGridGivesMatrixModel)
{
    Display display(kSrgbD65, 5);
    ASSERT_NE(display.grid, nullptr);
    RurirezuBuildSettings s;
    prof_SetDefaultBuildSettings(&s);
    s.version2Mode = 1; // a matrix model stays on the XYZ connection space
    RurirezuBuildSettings before = s;
    uint8_t *image = nullptr;
    std::vector<int> percents;
    auto cb = [](int32_t percent, void *user) -> int32_t {
        ((std::vector<int> *)user)->push_back(percent);
        return 0;
    };
    ASSERT_EQ(prof_buildProfile(nullptr, &image, "Display", "en_US", display.grid, nullptr,
                                display.ramps, &s, nullptr, cb, &percents),
              0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(0, memcmp(&before, &s, sizeof s)); // the caller's block is left alone
    // A matrix build reports only its start and its end, unlike the table builds.
    EXPECT_EQ(percents, (std::vector<int>{0, 100}));
    Bytes b(image, image + be32(Bytes(image, image + 4), 0));
    prof_freeBuildImage(&image);

    EXPECT_EQ(be32(b, 12), sig("mntr"));
    EXPECT_EQ(be32(b, 16), sig("RGB "));
    EXPECT_EQ(be32(b, 20), sig("XYZ "));
    const std::vector<std::string> expected = {"desc", "wtpt", "cprt", "rXYZ", "gXYZ", "bXYZ",
                                               "rTRC", "gTRC", "bTRC", "chad", "kvtp"};
    EXPECT_EQ(tagOrder(b), expected);

    cmsHPROFILE p = cmsOpenProfileFromMem(b.data(), (cmsUInt32Number)b.size());
    ASSERT_NE(p, nullptr);
    cmsCIEXYZ *wtpt = (cmsCIEXYZ *)cmsReadTag(p, cmsSigMediaWhitePointTag);
    ASSERT_NE(wtpt, nullptr);
    // The tag holds D50 and not the display's own white, which can be recovered only through chad.
    EXPECT_NEAR(wtpt->X, 0.9642, 1e-4);
    EXPECT_NEAR(wtpt->Y, 1.0, 1e-4);
    EXPECT_NEAR(wtpt->Z, 0.8249, 1e-4);

    // chad takes the display white to D50, and undoing it on the colorants
    // gives the display's own primaries back.
    double chad[9], inv[9];
    const cmsTagSignature sigs[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                        cmsSigBlueColorantTag};
    {
        // The first call has no buffer and only asks for the size: 8 bytes of type head and nine
        // 4-byte numbers.
        cmsUInt32Number n = cmsReadRawTag(p, cmsSigChromaticAdaptationTag, nullptr, 0);
        ASSERT_EQ(n, 8u + 36u);
        std::vector<uint8_t> bytes(n);
        cmsReadRawTag(p, cmsSigChromaticAdaptationTag, bytes.data(), n);
        EXPECT_EQ(be32(bytes, 0), sig("sf32"));
        // The entries are signed 15.16 numbers, so the cast to int32_t must come before the
        // division. 0xFFFFF000 then reads as -0.0625 and not as nearly 65536.
        for (int i = 0; i < 9; i++)
            chad[i] = (int32_t)be32(bytes, 8 + 4 * i) / 65536.0;
    }
    const double white[3] = {0.9505, 1.0, 1.089};
    const double d50[3] = {0.9642, 1.0, 0.8249};
    for (int r = 0; r < 3; r++)
        EXPECT_NEAR(chad[3 * r] * white[0] + chad[3 * r + 1] * white[1] +
                        chad[3 * r + 2] * white[2],
                    d50[r], 2e-3);
    // The stored colorants are already adapted to D50. Multiplying by the inverse takes the
    // adaptation back, so column c of the original matrix must reappear.
    invert3(chad, inv);
    for (int c = 0; c < 3; c++) {
        cmsCIEXYZ *col = (cmsCIEXYZ *)cmsReadTag(p, sigs[c]);
        ASSERT_NE(col, nullptr);
        double v[3] = {col->X, col->Y, col->Z};
        for (int r = 0; r < 3; r++)
            EXPECT_NEAR(inv[3 * r] * v[0] + inv[3 * r + 1] * v[1] + inv[3 * r + 2] * v[2],
                        kSrgbD65[3 * r + c], 2e-3)
                << c << " " << r;
    }

    // The curves carry the gamma: mid grey lands on L* of (128/255)^2.2.
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    for (int intent = 0; intent < 4; intent++) {
        cmsHTRANSFORM t = cmsCreateTransform(p, TYPE_RGB_8, lab, TYPE_Lab_DBL, intent, 0);
        ASSERT_NE(t, nullptr) << intent;
        cmsDeleteTransform(t);
    }
    cmsHTRANSFORM t = cmsCreateTransform(p, TYPE_RGB_8, lab, TYPE_Lab_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    ASSERT_NE(t, nullptr);
    uint8_t rgb[3][3] = {{255, 255, 255}, {0, 0, 0}, {128, 128, 128}};
    cmsCIELab out[3];
    cmsDoTransform(t, rgb, out, 3);
    EXPECT_NEAR(out[0].L, 100.0, 0.2);
    EXPECT_NEAR(out[0].a, 0.0, 0.2);
    EXPECT_NEAR(out[0].b, 0.0, 0.2);
    EXPECT_NEAR(out[1].L, 0.0, 0.2);
    // (128 / 255)^2.2 is about 0.2195, which gives an L* of about 54.
    double Y = pow(128 / 255.0, 2.2);
    EXPECT_NEAR(out[2].L, 116.0 * cbrt(Y) - 16.0, 0.3);
    EXPECT_NEAR(out[2].a, 0.0, 0.3);
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(p);
}

// The model's refusals, one per kind of grid.
TEST(ProfileMatrixModel, FailureCodes)
{
    // The sound grid from which the cases below differ in one respect each. That it fits with code
    // 0 shows the later codes come from the change made and not from the setup.
    Display good(kSrgbD65, 3);
    AToBFitContext ctx;
    float red[3], green[3], blue[3], chad[9];
    uint16_t tr[256], tg[256], tb[256];
    // The context is set up afresh for each call, so nothing carries over from the case before. It
    // only points to the grid and ramps, which must live until the fit returns.
    auto fit = [&](const ProfPatches *grid, const Ramps *ramps) {
        prof_initFitContext(&ctx, 0);
        ctx.patches = grid;
        ctx.ramps = ramps != nullptr ? *ramps : nullptr;
        return prof_fitMatrixModel(&ctx, red, green, blue, tr, tg, tb, chad);
    };
    EXPECT_EQ(prof_fitMatrixModel(nullptr, red, green, blue, tr, tg, tb, chad), -1);
    EXPECT_EQ(fit(nullptr, &good.ramps), -1);
    EXPECT_EQ(fit(good.grid, &good.ramps), 0);

    // No blue channel.
    uint8_t twoChannels[PROF_CHANNELS] = {3, 3, 0, 0, 0, 0, 0};
    ProfPatches *flat = prof_allocProfPatches(twoChannels);
    EXPECT_EQ(fit(flat, &good.ramps), -2);
    prof_freeProfPatches(&flat);

    // White no brighter than black.
    Display dark(kSrgbD65, 3);
    // Index 3 * i + 1 is the Y of node i. With the same Y everywhere, white has no luminance above
    // black to scale by.
    for (uint32_t i = 0; i < prof_nodeCount(dark.grid); i++)
        dark.grid->values[3 * i + 1] = 0.2f;
    EXPECT_EQ(fit(dark.grid, &dark.ramps), -3);

    // Levels that never reach full drive: only one corner.
    Display partial(kSrgbD65, 3);
    // Index 2 is the highest of the three levels, which is normally 65535.
    for (int c = 0; c < 3; c++)
        partial.grid->levels[c][2] = 60000;
    EXPECT_EQ(fit(partial.grid, &partial.ramps), -4);

    // A flat ramp.
    Display flatRamp(kSrgbD65, 3);
    // Only the Y of the green ramp is made constant, and that is enough to refuse the model, with
    // the same code as the missing corner.
    for (int i = 0; i < 256; i++)
        flatRamp.ramps[1][i][1] = 0.5f;
    EXPECT_EQ(fit(flatRamp.grid, &flatRamp.ramps), -4);

}

// --- Failure paths -------------------------------------------------------------

TEST(ProfileBuild, ArgumentsAndDeliveryErrors)
{
    RurirezuBuildSettings s = smallSettings(2);
    uint8_t *image = nullptr;
    EXPECT_EQ(prof_buildProfile(nullptr, &image, nullptr, nullptr, nullptr, nullptr,
                                fograChart().ramps, &s, nullptr, nullptr, nullptr),
              -1);
    EXPECT_EQ(prof_buildProfile(nullptr, &image, nullptr, nullptr, fograChart().grid, nullptr,
                                fograChart().ramps, nullptr, nullptr, nullptr, nullptr),
              -1);
    // Neither a path nor an image pointer: there is nowhere to deliver to, which has a code of its
    // own, apart from the missing inputs above.
    EXPECT_EQ(prof_buildProfile(nullptr, nullptr, nullptr, nullptr, fograChart().grid, nullptr,
                                fograChart().ramps, &s, nullptr, nullptr, nullptr),
              -8);
    EXPECT_EQ(image, nullptr);
    // A fitting failure (no usable table size) ends the build with its code.
    s.aToBGridPoints = 1;
    EXPECT_EQ(prof_buildProfile(nullptr, &image, nullptr, nullptr, fograChart().grid, nullptr,
                                fograChart().ramps, &s, nullptr, nullptr, nullptr),
              -1);
    EXPECT_EQ(image, nullptr);
}

TEST(ProfileBuild, PrinterGridWithoutPcsToDeviceTablesIsInputClass)
{
    RurirezuBuildSettings s = smallSettings(2);
    s.perceptualGridPoints = s.colorimetricGridPoints = s.saturationGridPoints = 0;
    // The builder switches the class to input for this profile. The copy shows that this isn't
    // written back into the caller's settings.
    RurirezuBuildSettings before = s;
    Build b = buildToMemory(s, fograChart(), fograChart().goal, nullptr, nullptr, nullptr);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(0, memcmp(&before, &s, sizeof s));
    EXPECT_EQ(be32(b.bytes, 12), sig("scnr"));
    // Without PCS-to-device tables there is no gamut tag either, but the goal is still embedded.
    const std::vector<std::string> expected = {"desc", "A2B0", "A2B1", "A2B2", "wtpt",
                                               "cprt", "kvtp", "kvto"};
    EXPECT_EQ(tagOrder(b.bytes), expected);
    cmsHPROFILE p = cmsOpenProfileFromMem(b.bytes.data(), (cmsUInt32Number)b.bytes.size());
    ASSERT_NE(p, nullptr);
    wchar_t text[64] = {};
    cmsGetProfileInfo(p, cmsInfoDescription, "en", "US", text, 64);
    // No description was passed, so the builder has to supply a default text.
    EXPECT_NE(std::wstring(text).find(L"KVT Lumora"), std::wstring::npos);
    cmsCloseProfile(p);
}

TEST(ProfileBuild, FileDeliveryAndFailuresKeepTheOldFile)
{
    TempDir dir;
    std::string path = dir.path + "/press.icc";
    RurirezuBuildSettings s = smallSettings(2);
    // Device-to-PCS tables alone are enough to test delivery and make the build quicker.
    s.perceptualGridPoints = s.colorimetricGridPoints = s.saturationGridPoints = 0;
    ASSERT_EQ(prof_buildProfile(path.c_str(), nullptr, "Press", "en_US", fograChart().grid, nullptr,
                                fograChart().ramps, &s, nullptr, nullptr, nullptr),
              0);
    Bytes written = readFile(path);
    ASSERT_GT(written.size(), 128u);
    EXPECT_EQ(be32(written, 0), written.size());
    cmsHPROFILE p = cmsOpenProfileFromFile(path.c_str(), "r");
    EXPECT_NE(p, nullptr);
    if (p)
        cmsCloseProfile(p);

    // Stand-in content: a failed build leaves it as it is, and no other file.
    const std::string old = "previous profile";
    {
        // Replaces the profile just written. The inner block closes the stream, so the text is on
        // disk before the next build starts.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << old;
    }
    RurirezuBuildSettings bad = s;
    bad.aToBGridPoints = 1;
    EXPECT_NE(prof_buildProfile(path.c_str(), nullptr, "Press", "en_US", fograChart().grid, nullptr,
                                fograChart().ramps, &bad, nullptr, nullptr, nullptr),
              0);
    Bytes kept = readFile(path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), old);
    // Only press.icc may be there; a temporary file left behind would make it two.
    EXPECT_EQ(filesIn(dir.path), 1);

    // A folder that does not exist: nothing is written anywhere.
    std::string missing = dir.path + "/no/such/folder/press.icc";
    EXPECT_NE(prof_buildProfile(missing.c_str(), nullptr, "Press", "en_US", fograChart().grid,
                                nullptr, fograChart().ramps, &s, nullptr, nullptr, nullptr),
              0);
    EXPECT_FALSE(fileExists(missing));
    // Folders count too, so creating the missing path would also show up here.
    EXPECT_EQ(filesIn(dir.path), 1);
}

// The state behind the user pointer. The counter is atomic, so it stays right whichever thread
// makes the report; stopAt is set before the build and only read after that.
struct CancelState {
    std::atomic<int> calls{0};
    int stopAt;
};

TEST(ProfileBuild, CancelThroughTheCallback)
{
    TempDir dir;
    std::string path = dir.path + "/press.icc";
    const std::string old = "previous profile";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << old;
    }
    auto cb = [](int32_t percent, void *user) -> int32_t {
        CancelState *state = (CancelState *)user;
        // n is the number of this call, starting from 1, so stopAt = 1 stops at the very first
        // report.
        int n = ++state->calls;
        (void)percent;
        // A nonzero result asks the builder to stop. With >= rather than ==, any report after that
        // would get the same answer.
        return n >= state->stopAt ? 1 : 0;
    };
    for (int threaded : {0, 1}) {
        SCOPED_TRACE(threaded);
        RurirezuBuildSettings s = smallSettings(2);
        s.multiThreaded = threaded;
        CancelState state;
        state.stopAt = 1;
        EXPECT_EQ(prof_buildProfile(path.c_str(), nullptr, "Press", "en_US", fograChart().grid,
                                    nullptr, fograChart().ramps, &s, nullptr, cb, &state),
                  -3);
        EXPECT_EQ(state.calls.load(), 1); // never asked again once stopped
        Bytes kept = readFile(path);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), old);
        EXPECT_EQ(filesIn(dir.path), 1);

        CancelState later;
        // Stops at the third report, so some work has already been done and has to be thrown away,
        // here with delivery to memory.
        later.stopAt = 3;
        uint8_t *image = nullptr;
        EXPECT_EQ(prof_buildProfile(nullptr, &image, "Press", "en_US", fograChart().grid, nullptr,
                                    fograChart().ramps, &s, nullptr, cb, &later),
                  -3);
        EXPECT_EQ(image, nullptr);
    }
    // A display build stops at its first report.
    Display display(kSrgbD65, 3);
    RurirezuBuildSettings s;
    prof_SetDefaultBuildSettings(&s);
    CancelState state;
    state.stopAt = 1;
    uint8_t *image = nullptr;
    EXPECT_EQ(prof_buildProfile(nullptr, &image, "Display", "en_US", display.grid, nullptr,
                                display.ramps, &s, nullptr, cb, &state),
              -3);
    EXPECT_EQ(image, nullptr);
}

// Worker threads and the caller's thread build the same tables; progress
// rises to 100.
TEST(ProfileBuild, ThreadedAndSequentialBuildsAgree)
{
    std::vector<int> percents[2];
    Build builds[2];
    // The vector has no lock, so this relies on reports coming one at a time even with worker
    // threads.
    auto cb = [](int32_t percent, void *user) -> int32_t {
        ((std::vector<int> *)user)->push_back(percent);
        return 0;
    };
    for (int threaded : {0, 1}) {
        RurirezuBuildSettings s = smallSettings(2);
        s.multiThreaded = threaded;
        builds[threaded] = buildToMemory(s, fograChart(), nullptr, cb, &percents[threaded]);
        ASSERT_EQ(builds[threaded].status, 0);
        ASSERT_FALSE(percents[threaded].empty());
        EXPECT_EQ(percents[threaded].back(), 100);
        // Equal neighbours are allowed: progress may repeat a value but must not fall.
        for (size_t i = 1; i < percents[threaded].size(); i++)
            EXPECT_LE(percents[threaded][i - 1], percents[threaded][i]);
    }
    // std::equal gets only one end position, so the sizes must be known to agree before it runs.
    ASSERT_EQ(builds[0].bytes.size(), builds[1].bytes.size());
    // Everything after the header (which holds the creation time) agrees.
    EXPECT_TRUE(std::equal(builds[0].bytes.begin() + 128, builds[0].bytes.end(),
                           builds[1].bytes.begin() + 128));
}

// --- The handle ------------------------------------------------------------------

TEST(ProfileAssembly, CreateProfileRules)
{
    const float white[3] = {0.9f, 0.95f, 0.8f};
    // The last value is slightly negative to tell truncation from rounding down: -0.00001 * 65536
    // is about -0.66, which becomes 0 and not -1.
    const double illuminant[3] = {0.9642, 1.0, -0.00001};
    // Three outputs times 2 points to the power of 4 inputs gives 48 values. The largest, 47 *
    // 1000, still fits in 16 bits.
    uint16_t clut[3 * 2 * 2 * 2 * 2] = {};
    for (int i = 0; i < 48; i++)
        clut[i] = (uint16_t)(i * 1000);
    // Without a perceptual device-to-PCS table nothing is made.
    ICCLut16Type *a2b1 = icc_NewLut16Type(4, 3, nullptr, 0, clut, 2, nullptr, 0);
    // A refusal leaves the tables with the caller: a2b1 is handed in again below and must still be
    // valid.
    EXPECT_EQ(prof_createProfile("en_US", white, 2, 0, sig("prtr"), sig("CMYK"), nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, a2b1, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, illuminant),
              nullptr);
    // One table under two tags is owned, written and freed once.
    ICCLut16Type *a2b0 = icc_NewLut16Type(4, 3, nullptr, 0, clut, 2, nullptr, 0);
    ICCProfile *profile = prof_createProfile(
        nullptr, white, 2, 0, sig("prtr"), sig("CMYK"), nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, a2b0, a2b1, a2b0, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "settings", illuminant);
    ASSERT_NE(profile, nullptr);
    // prtr was asked for, but without a PCS-to-device table the profile becomes an input profile,
    // as in a whole build.
    EXPECT_EQ(ICC_GetDeviceClass(profile), sig("scnr"));
    EXPECT_EQ(profile->header->illuminant[0], 63189);
    EXPECT_EQ(profile->header->illuminant[1], 65536);
    EXPECT_EQ(profile->header->illuminant[2], 0); // truncated toward zero
    // Closing releases the tables together with the profile, so a2b0 and a2b1 must not be freed
    // here as well. The shared a2b0 would show up as a double free if it were owned twice.
    ICC_Close(&profile);
    EXPECT_EQ(profile, nullptr);
}

} // namespace
