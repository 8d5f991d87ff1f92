// Transforms of the call interface: creation calls, built-in and proofing
// transforms with their cache files, the cache folder, CMM_ApplyTransform
// against Little CMS and across processor routines and threads, and the
// table and matrix/TRC copies.

#include <gtest/gtest.h>
#include <lcms2.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/api/cmm.h"
#include "engine/transform/kernel16.h"
#include "engine/transform/kernel8.h"
#include "engine/transform/proofcache.h"
#include "engine/transform/proofile.h"
#include "engine/transform/simd.h"
#include "tests/engine/api/profile_test_util.h"

namespace {

namespace fs = std::filesystem;
using apitest::Handle;
using apitest::LcmsProfile;

// The tests read Ghostscript's installed profiles by absolute path. If one can't be opened, the
// assertions on its handle stop the test before any conversion is tried.
const char kSrgbPath[] = "/usr/share/color/icc/ghostscript/srgb.icc";
const char kCmykPath[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const std::string kProoferPath = std::string(QUILLAR_TEST_DATA) + "/profiles/fogra39l_ql.icc";

// Takes ownership of the transform handed to the constructor. Copying is deleted because two
// owners would free the same transform twice. The destructor also runs when creation returned
// null, as in the built-in test with kind 0, so the free call is then given a null pointer to work
// on.
struct Transform8 {
    CMMTransform *t = nullptr;
    explicit Transform8(CMMTransform *transform) : t(transform) {}
    Transform8(const Transform8 &) = delete;
    Transform8 &operator=(const Transform8 &) = delete;
    ~Transform8() { cmm_freeTransform(&t); }
};

// The 16-bit counterpart of Transform8, with the same ownership rule. It needs its own type
// because the 16-bit transform has its own struct and its own free call.
struct Transform16 {
    CMMTransform16 *t = nullptr;
    explicit Transform16(CMMTransform16 *transform) : t(transform) {}
    Transform16(const Transform16 &) = delete;
    Transform16 &operator=(const Transform16 &) = delete;
    ~Transform16() { cmm_freeTransform16(&t); }
};

// Owns a Little CMS transform but not the two profiles, which the caller goes on owning and closes
// separately.
struct LcmsTransform {
    cmsHTRANSFORM h = nullptr;
    LcmsTransform(cmsHPROFILE in, cmsUInt32Number inFormat, cmsHPROFILE out,
                  cmsUInt32Number outFormat, int intent, cmsUInt32Number flags)
        : h(cmsCreateTransform(in, inFormat, out, outFormat, (cmsUInt32Number)intent, flags))
    {
    }
    LcmsTransform(const LcmsTransform &) = delete;
    LcmsTransform &operator=(const LcmsTransform &) = delete;
    ~LcmsTransform()
    {
        // cmsCreateTransform returns null on failure and cmsDeleteTransform expects a real handle,
        // so a failed creation must skip the delete.
        if (h != nullptr)
            cmsDeleteTransform(h);
    }
};

// A 16-bit transform through the public list call for a two-profile chain.
CMMTransform16 *pair16(ICCProfile *a, ICCProfile *b, int intent, uint32_t options = 0)
{
    // A chain of two is described by two profiles, two intents and one option word, so the address
    // of the by-value parameter can stand in for the options array. The caller owns the returned
    // transform, and a null result is passed on unchecked.
    ICCProfile *list[2] = {a, b};
    const int32_t intents[2] = {intent, intent};
    return CMM_CreateMultiProfileTransform16(list, 2, intents, &options);
}

// Random 16-bit samples (fixed seed) with the corners of the cube mixed in.
std::vector<uint16_t> randomPixels(int count, int channels, unsigned seed)
{
    // The seed fixes the generator's sequence, so runs with the same standard library see the same
    // pixels. The distribution's mapping is left to the library, so values may differ between
    // libraries and no test should hard-code them.
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> any(0, 65535);
    // The cast comes first so that the product is formed in size_t and not in int.
    std::vector<uint16_t> v((size_t)count * channels);
    for (auto &x : v)
        x = (uint16_t)any(gen);
    // Bit c of the pixel number picks 0 or 65535 for channel c. With three channels, pixel 5
    // (binary 101) becomes 65535, 0, 65535. Three channels give 8 corners and four give 16; a
    // shorter buffer gets as many as it has pixels.
    for (int i = 0; i < count && i < (1 << channels); i++)
        for (int c = 0; c < channels; c++)
            v[(size_t)i * channels + c] = (i >> c & 1) ? 65535 : 0;
    return v;
}

// Packed pixels spread to pixels of `stride` values (the rest `fill`).
std::vector<uint16_t> spread(const std::vector<uint16_t> &packed, int channels, int stride,
                             uint16_t fill)
{
    // With 3 channels, stride 4 and fill 9, the values 1 2 3 become 1 2 3 9. The stride must not
    // be smaller than the channel count, or the copy of the last pixel would run past the end of
    // the output.
    const size_t n = packed.size() / channels;
    std::vector<uint16_t> out(n * stride, fill);
    for (size_t i = 0; i < n; i++)
        std::copy_n(&packed[i * channels], channels, &out[i * stride]);
    return out;
}

// The first `channels` values of each pixel of `stride` values.
std::vector<uint16_t> gather(const std::vector<uint16_t> &wide, int channels, int stride)
{
    // Undoes spread: the pixel count comes from the stride, and the values after the first
    // channels of each pixel are dropped. It is used to compare four-value RGB pixels with packed
    // ones.
    const size_t n = wide.size() / stride;
    std::vector<uint16_t> out(n * channels);
    for (size_t i = 0; i < n; i++)
        std::copy_n(&wide[i * stride], channels, &out[i * channels]);
    return out;
}

// Summary of a set of colour differences. All three stay 0 when no pixel was counted, so a caller
// that filters pixels has to check separately that enough of them are left.
struct DeltaE {
    double mean = 0, p99 = 0, max = 0;
};

// Colour differences (CIE76) between two device buffers, both taken to Lab
// through the same Little CMS transform.
// Only the pixels whose `keep` entry is set count when keep is given.
DeltaE compareInLab(cmsHPROFILE device, cmsUInt32Number format, const std::vector<uint16_t> &a,
                    const std::vector<uint16_t> &b, int channels,
                    const std::vector<bool> *keep = nullptr)
{
    // Both buffers go through one transform, so whatever error the step to Lab has is shared by
    // both sides. Comparing in Lab also means that two different ink mixes giving the same colour
    // count as equal, which a comparison of device values would not allow.
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(device, format, lab, TYPE_Lab_DBL,
                                             INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    // The pixel count is taken from the first buffer alone. The second buffer, and keep when
    // given, must cover at least as many pixels.
    const size_t n = a.size() / channels;
    std::vector<cmsCIELab> la(n), lb(n);
    cmsDoTransform(toLab, a.data(), la.data(), (cmsUInt32Number)n);
    cmsDoTransform(toLab, b.data(), lb.data(), (cmsUInt32Number)n);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    std::vector<double> d;
    double sum = 0;
    for (size_t i = 0; i < n; i++) {
        if (keep != nullptr && !(*keep)[i])
            continue;
        d.push_back(cmsDeltaE(&la[i], &lb[i]));
        sum += d.back();
    }
    DeltaE r;
    // Without this return the mean would divide by zero, and size() - 1 below would wrap around to
    // a huge index.
    if (d.empty())
        return r;
    r.mean = sum / (double)d.size();
    std::sort(d.begin(), d.end());
    // The index is rounded down after the sort: for 1,000,000 differences, 0.99 * 999999 is
    // 989999.01, so element 989999 is taken. The vector has to be sorted before this line and the
    // next.
    r.p99 = d[(size_t)(0.99 * (double)(d.size() - 1))];
    r.max = d.back();
    return r;
}

// A folder of its own for each test, removed afterwards; the engine-wide
// cache folder is switched off again.
class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process number keeps test runs going on at the same time apart, and the test name
        // keeps the tests of one run apart.
        dir = fs::temp_directory_path() /
              ("api_transform_test_" + std::to_string((long)getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same process number may have left, since the
        // tests count the files in this folder.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // The folder setting outlives the test because it belongs to the whole process. It is
        // cleared before the directory goes, so that later tests in this process don't inherit a
        // path that no longer exists.
        CMM_SetProofCacheFolder("");
        fs::remove_all(dir);
    }
    // Directory iteration has no defined order, so the names are sorted. Tests can then compare
    // the result directly with an expected list, which must be sorted as well.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir;
};

// ---------------------------------------------------------------------------
// Creation calls

TEST(TransformCreation, CallsReachTheBuildersWithTheirArguments)
{
    // Follows each creation call by its visible effect on the transform: which table block is
    // filled, the channel counts and the fields that an option changes. A wrapper that dropped or
    // swapped an argument would show up in one of these.
    Handle srgb(CMM_OpenProfile(kSrgbPath)), cmyk(CMM_OpenProfile(kCmykPath));
    ASSERT_TRUE(srgb && cmyk);

    Transform8 plain(CMM_CreateTransform(srgb.get(), cmyk.get(), 1));
    ASSERT_NE(plain.t, nullptr);
    EXPECT_NE(plain.t->grid3Block, nullptr);
    EXPECT_EQ(CMM_GetTransformInputChannels(plain.t), 3);
    EXPECT_EQ(CMM_GetTransformOutputChannels(plain.t), 4);
    // The baseline for the next check: without an option word the field stays 0, so a nonzero
    // value below has to come from the flag.
    EXPECT_EQ(plain.t->blacksKnown, 0);

    // The option word arrives: bit 0x4 keeps the device blacks.
    Transform8 flagged(CMM_CreateTransformWithFlags(srgb.get(), cmyk.get(), 1, 0x4));
    ASSERT_NE(flagged.t, nullptr);
    EXPECT_NE(flagged.t->blacksKnown, 0);

    // CMYK comes first here, so the chain has four inputs and must land in the 4-D grid block, the
    // opposite direction to the pair above.
    ICCProfile *list[2] = {cmyk.get(), srgb.get()};
    const int32_t intents[2] = {1, 1};
    const uint32_t options[1] = {0};
    Transform8 chain(CMM_CreateMultiProfileTransform(list, 2, intents, options));
    ASSERT_NE(chain.t, nullptr);
    EXPECT_NE(chain.t->grid4Block, nullptr);
    EXPECT_EQ(chain.t->channelBlock, nullptr);
    EXPECT_EQ(CMM_GetTransformInputChannels(chain.t), 4);
    EXPECT_EQ(CMM_GetTransformOutputChannels(chain.t), 3);

    // The force word arrives: the chain goes into the generic block.
    Transform8 forced(CMM_CreateMultiProfileTransformWithFlags(list, 2, intents, options, 1));
    ASSERT_NE(forced.t, nullptr);
    EXPECT_NE(forced.t->channelBlock, nullptr);
    EXPECT_EQ(forced.t->grid4Block, nullptr);
    // The same arguments with a force word of 0 go back to the 4-D grid, which ties the different
    // block above to the force word alone.
    Transform8 unforced(CMM_CreateMultiProfileTransformWithFlags(list, 2, intents, options, 0));
    ASSERT_NE(unforced.t, nullptr);
    EXPECT_NE(unforced.t->grid4Block, nullptr);

    // A missing profile or a missing options array gives a null transform, while the channel
    // queries report a null transform as -1, a value no real channel count can have.
    EXPECT_EQ(CMM_CreateTransform(NULL, cmyk.get(), 1), nullptr);
    EXPECT_EQ(CMM_CreateTransformWithFlags(srgb.get(), NULL, 1, 0), nullptr);
    EXPECT_EQ(CMM_CreateMultiProfileTransform(list, 2, intents, NULL), nullptr);
    EXPECT_EQ(CMM_GetTransformInputChannels(NULL), -1);
    EXPECT_EQ(CMM_GetTransformOutputChannels(NULL), -1);
}

// Kinds 1 and 2 exist and the neighbouring numbers 0, 3 and -1 are refused, which pins both ends
// of the valid range. The kinds that exist carry their channel counts but none of the table
// blocks.
TEST(TransformCreation, BuiltInKindsHaveNoTablesAndConvert)
{
    struct Case {
        int kind;
        bool made;
        int in, out;
    };
    const Case cases[] = {{1, true, 4, 3}, {2, true, 3, 3}, {0, false, 0, 0},
                          {3, false, 0, 0}, {-1, false, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        Transform8 t(CMM_CreateBuiltInTransform(c.kind));
        // Compares whether a transform was made with whether one should have been, so a kind
        // accepted by mistake fails here as well as one refused by mistake.
        ASSERT_EQ(t.t != nullptr, c.made);
        if (!c.made)
            continue;
        EXPECT_EQ(t.t->builtInKind, c.kind);
        EXPECT_EQ(CMM_GetTransformInputChannels(t.t), c.in);
        EXPECT_EQ(CMM_GetTransformOutputChannels(t.t), c.out);
        EXPECT_EQ(t.t->grid3Block, nullptr);
        EXPECT_EQ(t.t->grid4Block, nullptr);
        EXPECT_EQ(t.t->matrixBlock, nullptr);
        EXPECT_EQ(t.t->proofBlock, nullptr);
        EXPECT_EQ(t.t->channelBlock, nullptr);
        // These transforms also have no colour cache slots, so the cached apply call used below
        // has to cope with a slot count of 0.
        EXPECT_EQ(t.t->colorCache.slotCount, 0);
    }
    // CMYK to RGB: each of R, G, B from its ink and black.
    Transform8 k1(CMM_CreateBuiltInTransform(1));
    // The second pixel has inks 255, 128, 10 and black 100. (255 - ink) * (255 - black) / 255
    // gives 0, then 127 * 155 / 255 = 77.2 and 245 * 155 / 255 = 148.9, which round to the
    // expected 0, 77, 149. The first pixel has no ink and must come out as full white.
    const uint8_t cmyk[8] = {0, 0, 0, 0, 255, 128, 10, 100};
    uint8_t rgb[6];
    ASSERT_EQ(cmm_applyTransformCached(k1.t, cmyk, rgb, 2), 0);
    const uint8_t expected[6] = {255, 255, 255, 0, 77, 149};
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 6), std::vector<uint8_t>(expected, expected + 6));
}

// ---------------------------------------------------------------------------
// Cache folder

TEST_F(ScratchFolder, CacheFolderIsStoredWithOneTrailingSlash)
{
    fs::create_directories(dir / "plain");
    // On this platform a backslash is an ordinary character in a file name, so this folder checks
    // that a name ending in one still gets a slash added.
    fs::create_directories(dir / "back\\");
    std::ofstream(dir / "file") << "x";
    const std::string base = dir.string();
    struct Case {
        std::string path;
        int rc;
        std::string stored; // after the call
    };
    // The rows depend on their order, because a refused path must leave the previous setting in
    // place. That is why the missing folder and the plain file both expect the path of the row
    // before them. The empty string switches the folder off, and the last row shows that it can be
    // set again after that.
    const std::vector<Case> cases = {
        {base + "/plain", 0, base + "/plain/"},
        {base + "/plain/", 0, base + "/plain/"},
        {base + "/back\\", 0, base + "/back\\/"},
        {base + "/missing", -1, base + "/back\\/"},
        {base + "/file", -1, base + "/back\\/"},
        {"", 0, ""},
        {base + "/plain", 0, base + "/plain/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CMM_SetProofCacheFolder(c.path.c_str()), c.rc);
        char buffer[CMM_PROOF_FOLDER_SIZE];
        // Filling the buffer first means that the string can end in the right place only if the
        // call writes the terminator itself.
        memset(buffer, 'X', sizeof(buffer));
        ASSERT_EQ(CMM_GetProofCacheFolder(buffer), 0);
        EXPECT_EQ(std::string(buffer), c.stored);
    }
    EXPECT_EQ(CMM_SetProofCacheFolder(NULL), -1);
    EXPECT_EQ(CMM_GetProofCacheFolder(NULL), -1);
}

// Pins the length limit from both sides. 227 characters, the added slash and the terminator take
// 229 bytes; one character more must be refused even though the folder exists, so the refusal can
// only come from the length.
TEST_F(ScratchFolder, CacheFolderOf227CharactersFitsAnd228DoNot)
{
    // Existing folders whose paths are exactly 227 and 228 characters long.
    const std::string base = dir.string() + "/";
    // The subtractions below are unsigned. A base path longer than 227 characters would wrap
    // around and ask for an enormous string, so a long temporary directory stops the test here.
    ASSERT_LT(base.size(), 200u);
    const std::string fits = base + std::string(227 - base.size(), 'a');
    const std::string tooLong = base + std::string(228 - base.size(), 'b');
    fs::create_directories(fits);
    fs::create_directories(tooLong);
    ASSERT_EQ(fits.size(), 227u);

    ASSERT_EQ(CMM_SetProofCacheFolder(fits.c_str()), 0);
    // Eight bytes more than the getter is entitled to use. The first of them is checked below and
    // must still hold its X, which shows that the getter stays within the documented size.
    char buffer[CMM_PROOF_FOLDER_SIZE + 8];
    memset(buffer, 'X', sizeof(buffer));
    ASSERT_EQ(CMM_GetProofCacheFolder(buffer), 0);
    EXPECT_EQ(std::string(buffer), fits + "/");
    EXPECT_EQ(buffer[CMM_PROOF_FOLDER_SIZE], 'X');

    EXPECT_EQ(CMM_SetProofCacheFolder(tooLong.c_str()), -1);
    // Ending the path with its own slash must not get it round the limit: the 228 characters
    // before the slash are already too many.
    EXPECT_EQ(CMM_SetProofCacheFolder((tooLong + "/").c_str()), -1);
    ASSERT_EQ(CMM_GetProofCacheFolder(buffer), 0);
    EXPECT_EQ(std::string(buffer), fits + "/") << "the previous folder stays";

    // A proofing transform through the longest folder names its file fully.
    Handle press(CMM_OpenProfile(kCmykPath)), proofer(CMM_OpenProfile(kProoferPath.c_str()));
    Transform8 t(CMM_CreateProofTransform(press.get(), proofer.get(), 1));
    ASSERT_NE(t.t, nullptr);
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(fits))
        names.push_back(e.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    // 26 characters of key, one digit for the intent and four for .fsg make 31. A path cut short
    // in some inner buffer would give a shorter name or no file in this folder.
    EXPECT_EQ(names[0].size(), 26u + 1u + 4u);
}

// ---------------------------------------------------------------------------
// Proofing transforms

class ProofTransform : public ScratchFolder {
protected:
    // The base set-up has to run first, since it makes the folder that the tests and the tear-down
    // use. A failed assertion here keeps the test body from running, so the tests can use both
    // handles without checking them again.
    void SetUp() override
    {
        ScratchFolder::SetUp();
        press.p = CMM_OpenProfile(kCmykPath);
        proofer.p = CMM_OpenProfile(kProoferPath.c_str());
        ASSERT_TRUE(press && proofer);
    }
    // The expected cache file: MD5 (by md5sum) of both saved images.
    std::string expectedFile(int intent) const
    {
        // The press image comes first and the proofer second; the digest depends on that order.
        // The digest is computed outside the engine, but turning it into key text uses the
        // engine's own function, so this is an independent check of what is hashed and not of how
        // the key is spelled.
        std::vector<uint8_t> both = apitest::saved(press.get());
        std::vector<uint8_t> second = apitest::saved(proofer.get());
        both.insert(both.end(), second.begin(), second.end());
        std::vector<uint8_t> digest = apitest::externalMd5(both);
        EXPECT_EQ(digest.size(), 16u);
        char key[CMM_PROOF_KEY_SIZE] = {0};
        // Guards the read of 16 bytes when the external tool gave nothing usable. The name is then
        // just the intent and the extension, so comparisons with a real file name fail instead of
        // reading past the vector.
        if (digest.size() == 16)
            cmm_proofKeyFromDigest(digest.data(), key);
        return std::string(key) + std::to_string(intent) + ".fsg";
    }
    // Requires equality to the byte, with no tolerance, since a table read back from a file must
    // be the table that was built. The sizes come from sizeof on the members, which is right only
    // while they are arrays inside the block; a member turned into a pointer would need an
    // explicit size.
    static void expectSameTables(const CMMProofBlock *a, const CMMProofBlock *b)
    {
        EXPECT_EQ(memcmp(a->grid, b->grid, sizeof(a->grid)), 0);
        EXPECT_EQ(memcmp(a->kMap, b->kMap, sizeof(a->kMap)), 0);
        EXPECT_EQ(memcmp(a->inputCurves, b->inputCurves, sizeof(a->inputCurves)), 0);
        EXPECT_EQ(memcmp(a->outputTables, b->outputTables, sizeof(a->outputTables)), 0);
        EXPECT_EQ(memcmp(a->indexTables, b->indexTables, sizeof(a->indexTables)), 0);
        EXPECT_EQ(memcmp(a->fractionTables, b->fractionTables, sizeof(a->fractionTables)), 0);
    }
    // A year back is far beyond the resolution of file times, so a rewrite can't end up with the
    // same stamp. Callers keep the returned value, because a second call gives a different time.
    static fs::file_time_type oldTime()
    {
        return fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    }
    Handle press, proofer;
};

// No folder is set in this test, so the tables have to be built in memory and the scratch folder
// has to stay empty. It also checks the shape of a proofing transform: four channels in and out, a
// proof block and a colour cache.
TEST_F(ProofTransform, WithoutFolderBuildsAndWritesNothing)
{
    Transform8 t(CMM_CreateProofTransform(press.get(), proofer.get(), 1));
    ASSERT_NE(t.t, nullptr);
    ASSERT_NE(t.t->proofBlock, nullptr);
    EXPECT_EQ(t.t->grid3Block, nullptr);
    EXPECT_EQ(CMM_GetTransformInputChannels(t.t), 4);
    EXPECT_EQ(CMM_GetTransformOutputChannels(t.t), 4);
    EXPECT_EQ(t.t->colorCache.slotCount, 16384);
    // The index tables are complete: input byte 255 sits on the last node.
    EXPECT_EQ(t.t->proofBlock->indexTables[2][255], 15 * CMM_PROOF_STRIDE2);
    // A fraction of 0 on the last node means that the interpolation gives no weight to a node
    // beyond the end of the grid.
    EXPECT_EQ(t.t->proofBlock->fractionTables[2][255], 0);
    EXPECT_TRUE(entries().empty());

    // Paper white stays paper white; the proofer's own K map drives black.
    const uint8_t in[8] = {0, 0, 0, 0, 0, 0, 0, 255};
    uint8_t out[8];
    ASSERT_EQ(cmm_applyTransformCached(t.t, in, out, 2), 0);
    // The bitwise OR of the four values is 0 exactly when each of them is 0, so one check covers
    // the whole pixel.
    EXPECT_EQ(out[0] | out[1] | out[2] | out[3], 0);
    EXPECT_GT(out[7], 200);

    EXPECT_EQ(CMM_CreateProofTransform(NULL, proofer.get(), 1), nullptr);
    EXPECT_EQ(CMM_CreateProofTransform(press.get(), NULL, 1), nullptr);
    Handle srgb(CMM_OpenProfile(kSrgbPath));
    // An RGB profile in the place of the press profile is refused, although the proofer is valid.
    EXPECT_EQ(CMM_CreateProofTransform(srgb.get(), proofer.get(), 1), nullptr);
}

// Covers the round trip of the cache: the first creation writes a file with the expected name, and
// the second one returns the same tables and leaves the file alone.
TEST_F(ProofTransform, SecondCreationReadsTheFileTheFirstWrote)
{
    ASSERT_EQ(CMM_SetProofCacheFolder(dir.c_str()), 0);
    Transform8 first(CMM_CreateProofTransform(press.get(), proofer.get(), 1));
    ASSERT_NE(first.t, nullptr);
    const std::string name = expectedFile(1);
    ASSERT_EQ(entries(), std::vector<std::string>{name});
    // The key is asked for directly as well, so that a wrong file name can be traced either to the
    // key or to the way the name is put together from it.
    char key[CMM_PROOF_KEY_SIZE];
    ASSERT_NE(cmm_makeProofCacheKey(press.get(), proofer.get(), key), nullptr);
    EXPECT_EQ(std::string(key) + "1.fsg", name);

    // Back-dated, so that any rewrite shows.
    const fs::path file = dir / name;
    const fs::file_time_type stamp = oldTime();
    fs::last_write_time(file, stamp);
    Transform8 second(CMM_CreateProofTransform(press.get(), proofer.get(), 1));
    ASSERT_NE(second.t, nullptr);
    EXPECT_EQ(fs::last_write_time(file), stamp);
    EXPECT_EQ(entries(), std::vector<std::string>{name});
    // The first block was built and the second came from the file, so equality here shows that
    // storing and loading lose nothing.
    expectSameTables(first.t->proofBlock, second.t->proofBlock);

    // Another intent is another file; the order of the profiles matters.
    Transform8 third(CMM_CreateProofTransform(press.get(), proofer.get(), 3));
    ASSERT_NE(third.t, nullptr);
    // The two names share their 26 key characters and differ in the intent digit, so 1 sorts
    // before 3 and this list is already in the order that entries() returns.
    EXPECT_EQ(entries(), (std::vector<std::string>{name, expectedFile(3)}));
    EXPECT_EQ(expectedFile(3).substr(0, 26), name.substr(0, 26));
    char swapped[CMM_PROOF_KEY_SIZE];
    ASSERT_NE(cmm_makeProofCacheKey(proofer.get(), press.get(), swapped), nullptr);
    EXPECT_STRNE(swapped, key);
}

// A damaged cache file must neither fail the creation nor leak into its tables. The engine has to
// build the tables again and replace the file with a readable one.
TEST_F(ProofTransform, UnreadableCacheFileIsRebuilt)
{
    ASSERT_EQ(CMM_SetProofCacheFolder(dir.c_str()), 0);
    Transform8 reference(CMM_CreateProofTransform(press.get(), proofer.get(), 1));
    ASSERT_NE(reference.t, nullptr);
    const fs::path file = dir / expectedFile(1);
    std::vector<uint8_t> whole;
    {
        // The block closes the file before it is overwritten further down.
        std::ifstream in(file, std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Checks that a substantial file was read, so that the damaged copies made from it differ from
    // it in the way intended.
    ASSERT_GT(whole.size(), 13000u);
    std::vector<uint8_t> corrupt = whole;
    // XOR with a nonzero value is certain to change the byte, whatever it was.
    corrupt[1] ^= 0x55;
    // Three kinds of damage: one changed byte near the start at full length, a file cut off
    // halfway, and an empty file.
    const std::vector<std::vector<uint8_t>> damaged = {
        corrupt, std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2), {}};
    for (const auto &bytes : damaged) {
        SCOPED_TRACE(bytes.size());
        {
            // The stream has to be closed before the time is set back. Data flushed afterwards
            // would give the file a fresh time, and the rewrite check below would pass without any
            // rewrite.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
        }
        const fs::file_time_type stamp = oldTime();
        fs::last_write_time(file, stamp);
        Transform8 t(CMM_CreateProofTransform(press.get(), proofer.get(), 1));
        ASSERT_NE(t.t, nullptr);
        expectSameTables(t.t->proofBlock, reference.t->proofBlock);
        // Here a changed time is the wanted result, the reverse of the test above: it shows that
        // the bad file was replaced and not just ignored.
        EXPECT_NE(fs::last_write_time(file), stamp);
        // A fresh block to read the replaced file into, released with free since no transform owns
        // it.
        CMMProofBlock *back = cmm_newProofBlock();
        EXPECT_EQ(icc_ReadFullProofer(file.c_str(), back), 0);
        free(back);
        // The replacement takes over the old name and leaves no temporary or second file behind.
        EXPECT_EQ(entries().size(), 1u);
    }
}

// A pair with a profile whose tables with XYZ output are interpolated in XYZ
// (another maker's, here Ghostscript's ps_cmyk.icc) was proofed with those
// tables read corner by corner in Lab before: its key carries a mark, so a
// file stored under the earlier key is never read back. The pair of the
// fixture (both with Lab output) keeps its plain key (the test above).
TEST_F(ProofTransform, PairWithAnXYZProfileOfAnotherMakerSkipsEarlierFiles)
{
    Handle ps(CMM_OpenProfile("/usr/share/color/icc/ghostscript/ps_cmyk.icc"));
    ASSERT_TRUE(ps);
    // Built first: the saved image of a profile whose tags are loaded is the
    // one the key is made from.
    Transform8 fresh(CMM_CreateProofTransform(ps.get(), proofer.get(), 1));
    ASSERT_NE(fresh.t, nullptr);
    std::vector<uint8_t> both = apitest::saved(ps.get());
    const std::vector<uint8_t> second = apitest::saved(proofer.get());
    both.insert(both.end(), second.begin(), second.end());
    // Names a file for intent 1 from any byte string, so the key with the mark and the key without
    // it come from the same steps and differ only in the hashed bytes.
    auto nameOf = [](const std::vector<uint8_t> &bytes) {
        std::vector<uint8_t> digest = apitest::externalMd5(bytes);
        char key[CMM_PROOF_KEY_SIZE] = {0};
        if (digest.size() == 16)
            cmm_proofKeyFromDigest(digest.data(), key);
        return std::string(key) + "1.fsg";
    };
    const std::string earlier = nameOf(both);
    // These characters have to match, byte for byte, what the engine adds to its hash input. They
    // go after both images and without a terminator; rewording the text in the engine changes the
    // keys and breaks this check.
    const std::string mark = "lut16 XYZ grid reading";
    both.insert(both.end(), mark.begin(), mark.end());
    const std::string now = nameOf(both);
    char key[CMM_PROOF_KEY_SIZE];
    ASSERT_NE(cmm_makeProofCacheKey(ps.get(), proofer.get(), key), nullptr);
    EXPECT_EQ(std::string(key) + "1.fsg", now);
    ASSERT_NE(now, earlier);

    // A whole table of another pair, planted under the earlier name.
    ASSERT_EQ(CMM_SetProofCacheFolder(dir.c_str()), 0);
    // The folder is set only now, so the reference tables above were built without any cache. This
    // creation supplies a valid file that belongs to a different pair.
    Transform8 other(CMM_CreateProofTransform(press.get(), proofer.get(), 1));
    ASSERT_NE(other.t, nullptr);
    fs::rename(dir / expectedFile(1), dir / earlier);
    // If the two pairs had the same grid, loading the planted file would go unnoticed. This
    // assertion makes sure that the comparison below can tell a rebuilt table from the planted
    // one.
    ASSERT_NE(memcmp(other.t->proofBlock->grid, fresh.t->proofBlock->grid,
                     sizeof(other.t->proofBlock->grid)),
              0);

    Transform8 t(CMM_CreateProofTransform(ps.get(), proofer.get(), 1));
    ASSERT_NE(t.t, nullptr);
    expectSameTables(t.t->proofBlock, fresh.t->proofBlock);
    // Which of the two keys sorts first depends on their digests, so the list is sorted to match
    // entries().
    std::vector<std::string> expected = {earlier, now};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(), expected);
}

// A Lab handle made from a white point alone yields no cache key, in either position. With a
// folder set, that makes the whole creation fail instead of carrying on without a cache, and
// nothing is written.
TEST_F(ProofTransform, KeylessProfileFailsWithAFolder)
{
    // The XYZ values of the D50 white point, the reference white of ICC profiles.
    const float white[3] = {0.9642f, 1.0f, 0.8249f};
    ICCProfile *lab = apitest::makePdfLabHandle(white);
    char key[CMM_PROOF_KEY_SIZE];
    EXPECT_EQ(cmm_makeProofCacheKey(lab, proofer.get(), key), nullptr);
    EXPECT_EQ(cmm_makeProofCacheKey(press.get(), lab, key), nullptr);
    EXPECT_EQ(cmm_makeProofCacheKey(press.get(), proofer.get(), NULL), nullptr);
    ASSERT_EQ(CMM_SetProofCacheFolder(dir.c_str()), 0);
    EXPECT_EQ(CMM_CreateProofTransform(lab, proofer.get(), 1), nullptr);
    EXPECT_TRUE(entries().empty());
    // This handle is a bare pointer and not a Handle, so the test has to close it itself.
    CMM_CloseProfile(&lab);
}

// Two creations of the same pair race for one file name. Both must succeed with equal tables, and
// the folder must end up with a single complete file. Three rounds give the race more than one
// chance to show.
TEST_F(ProofTransform, TwoThreadsCreatingAtOnceLeaveOneWholeFile)
{
    ASSERT_EQ(CMM_SetProofCacheFolder(dir.c_str()), 0);
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        // Emptying the folder makes both threads of each round start without a cached file;
        // otherwise the later rounds would only test reading.
        for (const auto &e : fs::directory_iterator(dir))
            fs::remove(e.path());
        CMMTransform *made[2] = {nullptr, nullptr};
        // The latch counts both threads and is reached after the profiles are open, so the slow
        // opening is over and the two creations overlap as far as possible. Its count has to equal
        // the number of threads, or they would wait forever.
        std::latch start(2);
        auto work = [&](int i) {
            // Each thread its own handles, opened from the same two files.
            ICCProfile *a = CMM_OpenProfile(kCmykPath);
            ICCProfile *b = CMM_OpenProfile(kProoferPath.c_str());
            start.arrive_and_wait();
            // Each thread writes its own array element, and the elements are read after both
            // joins, so no lock is needed.
            made[i] = CMM_CreateProofTransform(a, b, 1);
            CMM_CloseProfile(&a);
            CMM_CloseProfile(&b);
        };
        std::thread t0(work, 0), t1(work, 1);
        t0.join();
        t1.join();
        // Ownership is taken before the first assertion, so that a failure of one thread still
        // frees the transform made by the other.
        Transform8 a(made[0]), b(made[1]);
        ASSERT_NE(a.t, nullptr);
        ASSERT_NE(b.t, nullptr);
        expectSameTables(a.t->proofBlock, b.t->proofBlock);
        ASSERT_EQ(entries(), std::vector<std::string>{expectedFile(1)});
        CMMProofBlock *back = cmm_newProofBlock();
        ASSERT_EQ(icc_ReadFullProofer((dir / expectedFile(1)).c_str(), back), 0);
        EXPECT_EQ(memcmp(back->grid, a.t->proofBlock->grid, sizeof(back->grid)), 0);
        free(back);
    }
}

// ---------------------------------------------------------------------------
// CMM_ApplyTransform

class ApplyTransform : public ::testing::Test {
protected:
    // Builds the two transforms once for the whole suite, since the tests just read them. The
    // assertions on the grid blocks matter: the layout tests expect RGB to CMYK to use the 3-D
    // grid and the reverse to use the 4-D one, and twin relies on one of the two being there.
    static void SetUpTestSuite()
    {
        srgb = CMM_OpenProfile(kSrgbPath);
        cmyk = CMM_OpenProfile(kCmykPath);
        ASSERT_NE(srgb, nullptr);
        ASSERT_NE(cmyk, nullptr);
        rgbToCmyk = pair16(srgb, cmyk, 1);
        cmykToRgb = pair16(cmyk, srgb, 1);
        ASSERT_NE(rgbToCmyk, nullptr);
        ASSERT_NE(cmykToRgb, nullptr);
        ASSERT_NE(rgbToCmyk->grid3Block, nullptr);
        ASSERT_NE(cmykToRgb->grid4Block, nullptr);
    }
    static void TearDownTestSuite()
    {
        cmm_freeTransform16(&rgbToCmyk);
        cmm_freeTransform16(&cmykToRgb);
        CMM_CloseProfile(&srgb);
        CMM_CloseProfile(&cmyk);
    }
    // One test narrows the processor features for the whole process. Setting them back here, and
    // not at the end of that test, also works when an assertion leaves it early.
    void TearDown() override { cmm_setCpuFeatureWord(cmm_cpuFeatures()); }

    // What the 3-input vector kernel's portable twin gives for pixels of
    // four values.
    static std::vector<uint16_t> twin(const CMMTransform16 *t, std::vector<uint16_t> wide)
    {
        if (t->grid3Block != nullptr)
            cmm_convert3to4Pixels16Scalar((int)(wide.size() / 4), wide.data(), 8,
                                          t->grid3Block->halvedGrid,
                                          t->grid3Block->packedTables,
                                          t->grid3Block->fineOutputTables16);
        else
            cmm_convert4to4Pixels16Scalar((int)(wide.size() / 4), wide.data(), 8,
                                          t->grid4Block->halvedGrid,
                                          t->grid4Block->packedTables,
                                          t->grid4Block->fineOutputTables16);
        return wide;
    }
    // Reference result of the portable route for packed pixels. The pixel count is the input size
    // divided by the input channels, so 12 RGB values make 4 pixels and 16 CMYK values. The check
    // is an EXPECT because an ASSERT can't be used in a function that returns a value.
    static std::vector<uint16_t> generic(const CMMTransform16 *t, const std::vector<uint16_t> &in)
    {
        std::vector<uint16_t> out(in.size() / t->inputChannels * t->outputChannels);
        EXPECT_EQ(cmm_applyTransformGeneric(t, in.data(), out.data(),
                                            (int)(in.size() / t->inputChannels)),
                  0);
        return out;
    }

    static ICCProfile *srgb, *cmyk;
    static CMMTransform16 *rgbToCmyk, *cmykToRgb;
};
ICCProfile *ApplyTransform::srgb = nullptr;
ICCProfile *ApplyTransform::cmyk = nullptr;
CMMTransform16 *ApplyTransform::rgbToCmyk = nullptr;
CMMTransform16 *ApplyTransform::cmykToRgb = nullptr;

// Shows which kernel serves which layout by comparing the output with the reference of each.
// Packed pixels go through the portable kernel; in-place pixels of four values on both sides go
// through the vector kernel.
TEST_F(ApplyTransform, LayoutsChooseTheVectorOrThePortableKernel)
{
    const int n = 4096;
    const std::vector<uint16_t> rgb = randomPixels(n, 3, 1);
    const std::vector<uint16_t> cmykIn = randomPixels(n, 4, 2);

    // 3-D grid, separate buffers, packed pixels: the portable kernel.
    std::vector<uint16_t> out(4 * n, 0);
    ASSERT_EQ(CMM_ApplyTransform(rgbToCmyk, rgb.data(), out.data(), n, 0, 0), 0);
    const std::vector<uint16_t> viaGeneric = generic(rgbToCmyk, rgb);
    EXPECT_EQ(out, viaGeneric);

    // The same in place: the output pixel is wider, read from the end.
    std::vector<uint16_t> inPlace(4 * n, 0);
    std::copy(rgb.begin(), rgb.end(), inPlace.begin());
    ASSERT_EQ(CMM_ApplyTransform(rgbToCmyk, inPlace.data(), inPlace.data(), n, 0, 0), 0);
    EXPECT_EQ(inPlace, viaGeneric);

    // In place with one extra source value: the vector kernel.
    std::vector<uint16_t> wide = spread(rgb, 3, 4, 0x1234);
    const std::vector<uint16_t> expected = twin(rgbToCmyk, wide);
    ASSERT_EQ(CMM_ApplyTransform(rgbToCmyk, wide.data(), wide.data(), n, 1, 0), 0);
    EXPECT_EQ(wide, expected);
    // The two kernels round differently, so the check above tells them apart.
    EXPECT_NE(expected, viaGeneric);

    // 4-D grid to RGB in place, one extra destination value: vector kernel.
    std::vector<uint16_t> four = cmykIn;
    const std::vector<uint16_t> expected4 = twin(cmykToRgb, four);
    ASSERT_EQ(CMM_ApplyTransform(cmykToRgb, four.data(), four.data(), n, 0, 1), 0);
    EXPECT_EQ(four, expected4);
    std::vector<uint16_t> rgbOut(3 * n);
    ASSERT_EQ(CMM_ApplyTransform(cmykToRgb, cmykIn.data(), rgbOut.data(), n, 0, 0), 0);
    EXPECT_EQ(rgbOut, generic(cmykToRgb, cmykIn));
    // Dropping the fourth value leaves the colours alone, so a difference here comes from the
    // kernels and not from the pixel layout. It shows that the comparison with the twin really
    // identifies the vector kernel in this direction too.
    EXPECT_NE(gather(expected4, 3, 4), rgbOut);
}

// Each refused call has to return -1 and leave both buffers as they were, so the layout must be
// checked before the first pixel is written.
TEST_F(ApplyTransform, LayoutsNeitherKernelServesAreRefusedUntouched)
{
    // A gray profile gives a transform on the generic block, which the layouts with extra values
    // don't cover.
    Handle gray(CMM_OpenProfile("/usr/share/color/icc/ghostscript/sgray.icc"));
    ASSERT_TRUE(gray);
    Transform16 grayToRgb(pair16(gray.get(), srgb, 1));
    ASSERT_NE(grayToRgb.t, nullptr);
    ASSERT_NE(grayToRgb.t->channelBlock, nullptr);

    std::vector<uint16_t> buffer = randomPixels(64, 4, 3);
    // Copies of both buffers, compared after each call. The second buffer starts with a constant,
    // so a stray write is likely to show.
    const std::vector<uint16_t> before = buffer;
    std::vector<uint16_t> other(buffer.size() + 64, 7);
    const std::vector<uint16_t> otherBefore = other;
    uint16_t *b = buffer.data();
    struct Case {
        const char *what;
        const CMMTransform16 *t;
        const uint16_t *src;
        uint16_t *dst;
        int count, extraIn, extraOut;
    };
    // The calls use at most 16 pixels in a buffer of 64 four-value pixels, so a layout accepted by
    // mistake still writes inside the buffer and shows up as a changed value. The last two rows
    // shift source and destination against each other by a few values: equal addresses are served
    // in other tests, partial overlap is not.
    const Case cases[] = {
        {"NULL transform", nullptr, b, b, 16, 1, 0},
        {"NULL source", rgbToCmyk, nullptr, b, 16, 1, 0},
        {"NULL destination", rgbToCmyk, b, nullptr, 16, 1, 0},
        {"no pixels", rgbToCmyk, b, b, 0, 1, 0},
        {"negative count", rgbToCmyk, b, b, -5, 1, 0},
        {"negative extra in", rgbToCmyk, b, other.data(), 16, -1, 0},
        {"negative extra out", rgbToCmyk, b, other.data(), 16, 0, -1},
        {"extras, separate buffers", rgbToCmyk, b, other.data(), 16, 1, 0},
        {"3-D grid, two extra in", rgbToCmyk, b, b, 16, 2, 0},
        {"4-D grid, extra in", cmykToRgb, b, b, 16, 1, 1},
        {"4-D grid, wrong extra out", cmykToRgb, b, b, 16, 0, 2},
        {"generic block with extras", grayToRgb.t, b, b, 16, 0, 1},
        {"overlap, destination ahead", rgbToCmyk, b, b + 3, 16, 0, 0},
        {"overlap, destination behind", cmykToRgb, b + 4, b, 16, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CMM_ApplyTransform(c.t, c.src, c.dst, c.count, c.extraIn, c.extraOut), -1);
        EXPECT_EQ(buffer, before);
        EXPECT_EQ(other, otherBefore);
    }
    // Gray to RGB through the generic block, packed and separate.
    std::vector<uint16_t> rgbOut(3 * 64);
    // The same transform without extra values and with separate buffers is accepted, so the
    // refusal in the table is due to the layout and not to the transform.
    EXPECT_EQ(CMM_ApplyTransform(grayToRgb.t, b, rgbOut.data(), 64, 0, 0), 0);
}

// Runs the same pixels with more and more processor features switched on and expects identical
// bytes each time, so the choice of routine can't alter a result.
TEST_F(ApplyTransform, VectorRoutinesGiveTheSameBytesOnEveryProcessorSetting)
{
    const int n = 1 << 18;
    const std::vector<uint16_t> rgb = spread(randomPixels(n, 3, 11), 3, 4, 0);
    const std::vector<uint16_t> cmykIn = randomPixels(n, 4, 12);
    const int have = cmm_cpuFeatures();
    // Each setting adds one instruction set to the previous one, starting with none.
    const int settings[] = {0, CMM_CPU_SSE2, CMM_CPU_SSE2 | CMM_CPU_SSSE3,
                            CMM_CPU_SSE2 | CMM_CPU_SSSE3 | CMM_CPU_SSE41};
    std::vector<uint16_t> first3, first4;
    for (int s : settings) {
        SCOPED_TRACE(s);
        // Masking with the features found keeps the engine from using instructions that this
        // processor lacks. On an older machine some settings then turn into repeats of earlier
        // ones.
        cmm_setCpuFeatureWord(s & have);
        std::vector<uint16_t> a = rgb, b = cmykIn;
        ASSERT_EQ(CMM_ApplyTransform(rgbToCmyk, a.data(), a.data(), n, 1, 0), 0);
        ASSERT_EQ(CMM_ApplyTransform(cmykToRgb, b.data(), b.data(), n, 0, 1), 0);
        // The first round, with no features, is checked against the portable twins and kept. Later
        // rounds are compared with it, so they are tied to the twins as well without running them
        // again.
        if (first3.empty()) {
            first3 = a;
            first4 = b;
            EXPECT_EQ(a, twin(rgbToCmyk, rgb));
            EXPECT_EQ(b, twin(cmykToRgb, cmykIn));
        }
        // Compared as a plain truth value, because EXPECT_EQ would try to print parts of two
        // vectors with about a million values each on a failure.
        EXPECT_TRUE(a == first3);
        EXPECT_TRUE(b == first4);
    }
}

// Checks accuracy against an independent implementation, in both directions and for both kernels.
// The bounds are on the mean and the 99th percentile; the maximum is only printed, since single
// random pixels may differ more.
TEST_F(ApplyTransform, MillionPixelsAgreeWithLittleCmsInLab)
{
    const int n = 1000000;
    LcmsProfile lSrgb{std::string(kSrgbPath)}, lCmyk{std::string(kCmykPath)};
    ASSERT_NE(lSrgb.h, nullptr);
    ASSERT_NE(lCmyk.h, nullptr);

    // RGB to CMYK.
    const std::vector<uint16_t> rgb = randomPixels(n, 3, 21);
    std::vector<uint16_t> peer(4 * (size_t)n);
    {
        // Intent 1 is relative colorimetric in Little CMS too, so the number is passed on
        // unchanged. The high-resolution flag gives Little CMS a finer precalculated grid, which
        // keeps its own interpolation error small in the comparison.
        LcmsTransform lt(lSrgb.h, TYPE_RGB_16, lCmyk.h, TYPE_CMYK_16, 1, cmsFLAGS_HIGHRESPRECALC);
        ASSERT_NE(lt.h, nullptr);
        cmsDoTransform(lt.h, rgb.data(), peer.data(), (cmsUInt32Number)n);
    }
    std::vector<uint16_t> vec = spread(rgb, 3, 4, 0);
    ASSERT_EQ(CMM_ApplyTransform(rgbToCmyk, vec.data(), vec.data(), n, 1, 0), 0);
    std::vector<uint16_t> gen(4 * (size_t)n);
    ASSERT_EQ(CMM_ApplyTransform(rgbToCmyk, rgb.data(), gen.data(), n, 0, 0), 0);
    // Both results are read through the CMYK profile, so the differences are those of the printed
    // colour and not of the ink amounts.
    const DeltaE dv = compareInLab(lCmyk.h, TYPE_CMYK_16, vec, peer, 4);
    const DeltaE dg = compareInLab(lCmyk.h, TYPE_CMYK_16, gen, peer, 4);

    // CMYK to RGB.
    const std::vector<uint16_t> cmykIn = randomPixels(n, 4, 22);
    std::vector<uint16_t> peerRgb(3 * (size_t)n);
    {
        LcmsTransform lt(lCmyk.h, TYPE_CMYK_16, lSrgb.h, TYPE_RGB_16, 1, cmsFLAGS_HIGHRESPRECALC);
        ASSERT_NE(lt.h, nullptr);
        cmsDoTransform(lt.h, cmykIn.data(), peerRgb.data(), (cmsUInt32Number)n);
    }
    std::vector<uint16_t> vec4 = cmykIn;
    ASSERT_EQ(CMM_ApplyTransform(cmykToRgb, vec4.data(), vec4.data(), n, 0, 1), 0);
    std::vector<uint16_t> gen4(3 * (size_t)n);
    ASSERT_EQ(CMM_ApplyTransform(cmykToRgb, cmykIn.data(), gen4.data(), n, 0, 0), 0);
    const DeltaE dv4 = compareInLab(lSrgb.h, TYPE_RGB_16, gather(vec4, 3, 4), peerRgb, 3);
    const DeltaE dg4 = compareInLab(lSrgb.h, TYPE_RGB_16, gen4, peerRgb, 3);
    // Colours outside the RGB gamut (about 3 % of random CMYK, saturated
    // cyans mostly) are brought into range by keeping their hue, where Little
    // CMS clips each channel on its own; there the two differ by up to about
    // 12 and lift the 99th percentile of all pixels a little above 3. Inside
    // the gamut (no channel of the peer's result at 0 or 65535) the usual
    // bound holds.
    std::vector<bool> inGamut((size_t)n, true);
    // One channel at either end of its range is enough to leave a pixel out, because there Little
    // CMS may have clipped it. A colour that lies exactly on the edge is left out too, which costs
    // little.
    for (size_t i = 0; i < (size_t)n; i++)
        for (int c = 0; c < 3; c++)
            if (peerRgb[3 * i + c] == 0 || peerRgb[3 * i + c] == 65535)
                inGamut[i] = false;
    // More than 900,000 of the 1,000,000 pixels must remain, so the tighter bound below can't be
    // met by leaving out most of the data.
    ASSERT_GT(std::count(inGamut.begin(), inGamut.end(), true), n * 9 / 10);
    const std::vector<uint16_t> vec4Packed = gather(vec4, 3, 4);
    const DeltaE dv4in = compareInLab(lSrgb.h, TYPE_RGB_16, vec4Packed, peerRgb, 3, &inGamut);
    const DeltaE dg4in = compareInLab(lSrgb.h, TYPE_RGB_16, gen4, peerRgb, 3, &inGamut);

    struct Row {
        const char *what;
        DeltaE d;
        // The limit for the 99th percentile differs by row: 3.5 for all CMYK to RGB pixels and 3.0
        // for the others. The mean has to stay within 1.0 in each row.
        double p99;
    };
    for (const Row &r : {Row{"RGB->CMYK vector", dv, 3.0}, Row{"RGB->CMYK generic", dg, 3.0},
                         Row{"CMYK->RGB vector", dv4, 3.5}, Row{"CMYK->RGB generic", dg4, 3.5},
                         Row{"CMYK->RGB vector, in gamut", dv4in, 3.0},
                         Row{"CMYK->RGB generic, in gamut", dg4in, 3.0}}) {
        SCOPED_TRACE(r.what);
        // Printed on success as well, so that a slow drift towards the limits can be seen before a
        // row fails.
        printf("%-28s dE76 mean %.3f p99 %.3f max %.3f\n", r.what, r.d.mean, r.d.p99, r.d.max);
        EXPECT_LE(r.d.mean, 1.0);
        EXPECT_LE(r.d.p99, r.p99);
    }
}

// Uses one transform from eight threads at once and compares each result with what a single thread
// made of the same data. A transform that kept working state of its own during a call would mix up
// the results here.
TEST_F(ApplyTransform, EightThreadsOnOneTransformGiveTheSingleThreadBytes)
{
    const int n = 1 << 16, threads = 8;
    struct Layout {
        const CMMTransform16 *t;
        int extraIn, extraOut;
        bool inPlace;
    };
    // Two layouts per transform: the in-place one that the vector kernel serves and the packed one
    // with separate buffers that goes to the portable kernel.
    const Layout layouts[] = {{rgbToCmyk, 1, 0, true}, {rgbToCmyk, 0, 0, false},
                              {cmykToRgb, 0, 1, true}, {cmykToRgb, 0, 0, false}};
    for (const Layout &l : layouts) {
        // Values per pixel on each side. In both in-place layouts the two are 4 (3 + 1 in and 4
        // out, or 4 in and 3 + 1 out), so the input buffer is also large enough for the output.
        const int inValues = l.t->inputChannels + l.extraIn;
        const int outValues = l.t->outputChannels + l.extraOut;
        // Each thread's own buffer, and what one thread alone makes of it.
        std::vector<std::vector<uint16_t>> in(threads), out(threads), expected(threads);
        for (int i = 0; i < threads; i++) {
            // Another seed for each thread gives each its own pixels, so a result that came from
            // another thread's data can't match by accident. The extra value is random as well.
            in[i] = randomPixels(n, inValues, 100 + i);
            if (l.inPlace) {
                expected[i] = in[i];
                ASSERT_EQ(CMM_ApplyTransform(l.t, expected[i].data(), expected[i].data(), n,
                                             l.extraIn, l.extraOut),
                          0);
                // The single-thread run has overwritten its own copy, so the thread gets a fresh
                // copy of the same input to convert.
                out[i] = in[i];
            } else {
                expected[i].assign((size_t)n * outValues, 0);
                ASSERT_EQ(CMM_ApplyTransform(l.t, in[i].data(), expected[i].data(), n,
                                             l.extraIn, l.extraOut),
                          0);
                out[i].assign((size_t)n * outValues, 0);
            }
        }
        std::latch start(threads);
        // Starts at 1, which differs from both 0 and -1, so a thread that never stored its result
        // fails the check. Each thread writes one int of its own, so no lock is needed.
        std::vector<int> rc(threads, 1);
        std::vector<std::thread> pool;
        // The index is captured by value, because the loop variable has moved on by the time the
        // thread runs. The other captures are references, which is sound because the threads are
        // joined before those objects go out of scope.
        for (int i = 0; i < threads; i++)
            pool.emplace_back([&, i] {
                // The threads wait until all eight have started, so that the conversions overlap
                // instead of running one after the other.
                start.arrive_and_wait();
                const uint16_t *src = l.inPlace ? out[i].data() : in[i].data();
                rc[i] = CMM_ApplyTransform(l.t, src, out[i].data(), n, l.extraIn, l.extraOut);
            });
        for (auto &th : pool)
            th.join();
        for (int i = 0; i < threads; i++) {
            EXPECT_EQ(rc[i], 0);
            EXPECT_TRUE(out[i] == expected[i]) << "thread " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// Tables and matrix/TRC

TEST(TransformTables, CopiesOfThe3DGridBlocks)
{
    Handle srgb(CMM_OpenProfile(kSrgbPath)), cmyk(CMM_OpenProfile(kCmykPath));
    Transform8 grid3(CMM_CreateTransform(srgb.get(), cmyk.get(), 1));
    Transform8 grid4(CMM_CreateTransform(cmyk.get(), srgb.get(), 1));
    ASSERT_NE(grid3.t, nullptr);
    ASSERT_NE(grid4.t, nullptr);
    ASSERT_NE(grid3.t->grid3Block, nullptr);

    std::vector<uint16_t> in(768, 0xAAAA);
    // The grid steps are 4, 64 and 1024 bytes per node along the three axes. Index 16 on each axis
    // starts at 16 * 1092 = 17472, and its four ink bytes end at 17476, so the array reaches one
    // node beyond index 15.
    std::vector<uint8_t> grid(17476, 0xAA), outTables(1024, 0xAA);
    ASSERT_EQ(CMM_GetTransformTables(grid3.t, in.data(), grid.data(), outTables.data()), 0);
    const CMMGrid3Block *b = grid3.t->grid3Block;
    EXPECT_EQ(memcmp(grid.data(), b->grid, 17476), 0);
    EXPECT_EQ(memcmp(in.data(), b->inputCurves, 1536), 0);
    EXPECT_EQ(memcmp(outTables.data(), b->outputTables, 1024), 0);
    // Grid and output tables hold the conversion: RGB white is no ink.
    const uint8_t *white = &grid[4 * 15 + 64 * 15 + 1024 * 15];
    for (int c = 0; c < 4; c++)
        EXPECT_EQ(outTables[c * 256 + white[c]], 0) << c;

    std::vector<uint16_t> in2(768, 0x5555);
    std::vector<uint8_t> grid2(17476, 0x55), out2(1024, 0x55);
    // The lambda refers to the three arrays and looks at them when it is called, so one call after
    // the five refused ones covers them all.
    const auto untouched = [&] {
        return std::all_of(in2.begin(), in2.end(), [](uint16_t v) { return v == 0x5555; }) &&
               std::all_of(grid2.begin(), grid2.end(), [](uint8_t v) { return v == 0x55; }) &&
               std::all_of(out2.begin(), out2.end(), [](uint8_t v) { return v == 0x55; });
    };
    EXPECT_EQ(CMM_GetTransformTables(grid4.t, in2.data(), grid2.data(), out2.data()), -1);
    EXPECT_EQ(CMM_GetTransformTables(NULL, in2.data(), grid2.data(), out2.data()), -1);
    EXPECT_EQ(CMM_GetTransformTables(grid3.t, NULL, grid2.data(), out2.data()), -1);
    EXPECT_EQ(CMM_GetTransformTables(grid3.t, in2.data(), NULL, out2.data()), -1);
    EXPECT_EQ(CMM_GetTransformTables(grid3.t, in2.data(), grid2.data(), NULL), -1);
    EXPECT_TRUE(untouched());

    Transform16 t16(pair16(srgb.get(), cmyk.get(), 1));
    Transform16 t16four(pair16(cmyk.get(), srgb.get(), 1));
    ASSERT_NE(t16.t, nullptr);
    // Each 16-bit curve has 4096 entries where the 8-bit ones have 256. In bytes that makes 3 *
    // 4096 * 2 = 24576 for the input, 17476 * 2 = 34952 for the grid and 4 * 4096 * 2 = 32768 for
    // the output, the sizes compared below.
    std::vector<uint16_t> in16(3 * 4096), grid16(17476), out16(4 * 4096);
    ASSERT_EQ(CMM_GetTransformTables16(t16.t, in16.data(), grid16.data(), out16.data()), 0);
    const CMMGrid3Block16 *b16 = t16.t->grid3Block;
    EXPECT_EQ(memcmp(grid16.data(), b16->grid, 34952), 0);
    EXPECT_EQ(memcmp(in16.data(), b16->inputCurves, 24576), 0);
    EXPECT_EQ(memcmp(out16.data(), b16->outputCurves, 32768), 0);
    // The input and grid arrays already hold the copies from above, so a separate array with a
    // known pattern is used to show that refused calls don't write to the output.
    std::vector<uint16_t> keep(out16.size(), 0x7777);
    EXPECT_EQ(CMM_GetTransformTables16(t16four.t, in16.data(), grid16.data(), keep.data()), -1);
    EXPECT_EQ(CMM_GetTransformTables16(NULL, in16.data(), grid16.data(), keep.data()), -1);
    EXPECT_EQ(CMM_GetTransformTables16(t16.t, in16.data(), grid16.data(), NULL), -1);
    EXPECT_TRUE(std::all_of(keep.begin(), keep.end(), [](uint16_t v) { return v == 0x7777; }));
}

// Compares the curves and the matrix with the tags that Little CMS reads from the same profile,
// then checks the inverse against the forward result, then the entry counts and the refusals.
TEST(MatrixShaper, CurvesAndMatrixAgreeWithLittleCms)
{
    Handle srgb(CMM_OpenProfile(kSrgbPath));
    LcmsProfile peer{std::string(kSrgbPath)};
    ASSERT_TRUE(srgb);
    ASSERT_NE(peer.h, nullptr);

    // Three curves of 256 entries, one after the other, and a 3 by 3 matrix stored row by row.
    std::vector<float> curves(768), matrix(9);
    ASSERT_EQ(CMM_GetMatrixShaper(srgb.get(), curves.data(), matrix.data(), 0), 0);
    const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                          cmsSigBlueColorantTag};
    const cmsTagSignature trcs[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int c = 0; c < 3; c++) {
        const cmsCIEXYZ *xyz = (const cmsCIEXYZ *)cmsReadTag(peer.h, colorants[c]);
        ASSERT_NE(xyz, nullptr);
        // Column c of the device-to-XYZ matrix is colorant c.
        EXPECT_NEAR(matrix[0 * 3 + c], xyz->X, 2e-3) << c;
        EXPECT_NEAR(matrix[1 * 3 + c], xyz->Y, 2e-3) << c;
        EXPECT_NEAR(matrix[2 * 3 + c], xyz->Z, 2e-3) << c;
        const cmsToneCurve *curve = (const cmsToneCurve *)cmsReadTag(peer.h, trcs[c]);
        ASSERT_NE(curve, nullptr);
        // Entry i belongs to the input i / 255, so the first and the last entry fall exactly on 0
        // and 1.
        for (int i = 0; i < 256; i++)
            ASSERT_NEAR(curves[c * 256 + i], cmsEvalToneCurveFloat(curve, i / 255.0f), 2e-4)
                << c << " " << i;
    }

    // The inverse: the inverse matrix and curves.
    std::vector<float> inverseCurves(768), inverse(9);
    ASSERT_EQ(CMM_GetMatrixShaper(srgb.get(), inverseCurves.data(), inverse.data(), 1), 0);
    // The inverse times the forward matrix has to give the identity: 1 on the diagonal and 0
    // elsewhere, within a small tolerance for float rounding. This checks the inverse without
    // needing a reference for it.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) {
            double s = 0;
            for (int k = 0; k < 3; k++)
                s += inverse[r * 3 + k] * matrix[k * 3 + c];
            EXPECT_NEAR(s, r == c ? 1.0 : 0.0, 1e-3);
        }
    const cmsToneCurve *red = (const cmsToneCurve *)cmsReadTag(peer.h, cmsSigRedTRCTag);
    // Sending an inverse entry through the forward curve must lead back to where it started: entry
    // 128 has to return 128 / 255, about 0.502. Every eighth entry from 8 up is tried.
    for (int i = 8; i < 256; i += 8)
        EXPECT_NEAR(cmsEvalToneCurveFloat(red, inverseCurves[i]), i / 255.0f, 2e-3) << i;

    // Counts at the ends of the range.
    struct Case {
        int count;
        int rc;
    };
    for (const Case &c : {Case{1, 0}, Case{2, 0}, Case{65536, 0}, Case{0, -1}, Case{65537, -1}}) {
        SCOPED_TRACE(c.count);
        // At least three values are allocated even for a count of 0, so the call gets a real
        // pointer and the refusal has to come from the count. The fill of -7 shows afterwards
        // whether anything was written.
        std::vector<float> many((size_t)std::max(c.count, 1) * 3, -7.0f), m(9, -7.0f);
        EXPECT_EQ(cmm_getMatrixShaper(srgb.get(), many.data(), c.count, m.data(), 0), c.rc);
        if (c.rc == 0) {
            // The matrix must not depend on the number of curve entries, so each accepted count
            // has to give the same nine values as above.
            EXPECT_EQ(m, matrix);
            EXPECT_FLOAT_EQ(many[0], 0.0f);
            // With a single entry the first and the last are the same and it holds 0, so the check
            // for 1 at the end applies from two entries on.
            if (c.count > 1) {
                EXPECT_FLOAT_EQ(many[(size_t)c.count - 1], 1.0f);
            }
        } else {
            EXPECT_TRUE(std::all_of(many.begin(), many.end(), [](float v) { return v == -7.0f; }));
        }
    }

    // Not matrix/TRC, or missing arguments: nothing written.
    Handle cmyk(CMM_OpenProfile(kCmykPath));
    // One pair of filled arrays serves all four refused calls and is checked once at the end, so a
    // write by any of them is caught.
    std::vector<float> keep(768, -7.0f), keepM(9, -7.0f);
    EXPECT_EQ(CMM_GetMatrixShaper(cmyk.get(), keep.data(), keepM.data(), 0), -1);
    EXPECT_EQ(CMM_GetMatrixShaper(NULL, keep.data(), keepM.data(), 0), -1);
    EXPECT_EQ(CMM_GetMatrixShaper(srgb.get(), NULL, keepM.data(), 0), -1);
    EXPECT_EQ(CMM_GetMatrixShaper(srgb.get(), keep.data(), NULL, 0), -1);
    EXPECT_TRUE(std::all_of(keep.begin(), keep.end(), [](float v) { return v == -7.0f; }));
    EXPECT_TRUE(std::all_of(keepM.begin(), keepM.end(), [](float v) { return v == -7.0f; }));
}

} // namespace
