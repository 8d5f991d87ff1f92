// Transforms from profile lists: the block of each chain kind at 8 and 16
// bits, forcing the generic block, device blacks, the 16-bit transform's
// colours against Little CMS, refused lists, and the byte tables.

#include "engine/transform/transformbuild.h"

#include <gtest/gtest.h>
#include <string.h>

#include "engine/transform/kernel16.h"
#include "engine/transform/kernel8.h"
#include "engine/transform/wide.h"
#include "tests/engine/transform/build_test_util.h"

namespace {

using bt::Profile;
using bt::resolve;
using bt::Transform16;
using bt::Transform8;

// Opens up to three profiles of a chain.
struct ProfileList {
    std::vector<Profile> owned;
    std::vector<ICCProfile *> handles;
    std::vector<int32_t> intents;
    std::vector<uint32_t> options;
    ProfileList(std::initializer_list<const char *> paths, int intent = 1, uint32_t option = 0) {
        for (const char *p : paths) {
            owned.push_back(bt::open(resolve(p)));
            handles.push_back(owned.back().get());
        }
        for (size_t j = 0; j + 1 < handles.size(); ++j) {
            intents.push_back(intent);
            intents.push_back(intent);
            options.push_back(option);
        }
    }
    bool ok() const {
        for (ICCProfile *h : handles)
            if (h == nullptr) return false;
        return true;
    }
    int count() const { return (int)handles.size(); }
    CMMTransform *build8(int force = 0) {
        return cmm_createTransformFromList(handles.data(), count(), intents.empty() ? nullptr : intents.data(),
                                           options.empty() ? nullptr : options.data(), force);
    }
    CMMTransform16 *build16() {
        return cmm_createTransform16FromList(handles.data(), count(), intents.empty() ? nullptr : intents.data(),
                                             options.empty() ? nullptr : options.data());
    }
};

const char *kSrgb = "icc/ghostscript/srgb.icc";
const char *kCmyk = "icc/ghostscript/default_cmyk.icc";

// ---------------------------------------------------------------------------
// Blocks by chain kind

struct KindCase {
    const char *name;
    std::vector<const char *> profiles;
    const char *block8, *block16;
    int inputs, outputs;
    int cacheSlots; // of the 8-bit transform
};

const KindCase kKinds[] = {
    {"matrixPair", {"icc/colord/sRGB.icc", "icc/colord/AdobeRGB1998.icc"}, "shaper", "generic", 3, 3, 0},
    {"rgbToCmyk", {kSrgb, kCmyk}, "grid3", "grid3", 3, 4, 16384},
    {"cmykToRgb", {kCmyk, kSrgb}, "grid4", "grid4", 4, 3, 16384},
    {"grayToRgb", {"icc/ghostscript/sgray.icc", kSrgb}, "gray", "generic", 1, 3, 0},
    {"labToRgb", {"icc/ghostscript/lab.icc", kSrgb}, "grid3", "grid3", 3, 3, 16384},
    {"sixColourToRgb", {"data:transform/six_colour_lut16.icc", kSrgb}, "generic", "generic", 6, 3, 0},
    {"threeProfiles", {kSrgb, kCmyk, kSrgb}, "grid3", "grid3", 3, 3, 16384},
    {"rgbCmykLink", {"data:links/rgb_cmyk_lut16.icc"}, "grid3", "grid3", 3, 4, 16384},
    // Two outputs: no fixed-grid kernel converts them, the generic block does.
    {"twoColourLink", {"data:transform/rgb_2clr_link.icc"}, "generic", "generic", 3, 2, 16384},
};

class ListKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(ListKinds, EachChainGetsItsBlock) {
    const KindCase &k = GetParam();
    ProfileList c({});
    for (const char *p : k.profiles) {
        c.owned.push_back(bt::open(resolve(p)));
        c.handles.push_back(c.owned.back().get());
    }
    for (size_t j = 0; j + 1 < c.handles.size(); ++j) {
        c.intents.insert(c.intents.end(), {1, 1});
        c.options.push_back(0);
    }
    ASSERT_TRUE(c.ok());
    Transform8 t(c.build8());
    ASSERT_TRUE(t) << k.name;
    EXPECT_STREQ(bt::blockOf(t.get()), k.block8);
    EXPECT_EQ(bt::blockCount(t.get()), 1);
    EXPECT_EQ(t->inputChannels, k.inputs);
    EXPECT_EQ(t->outputChannels, k.outputs);
    EXPECT_EQ(t->colorCache.slotCount, k.cacheSlots);
    EXPECT_EQ(t->blacksKnown, 0);

    Transform16 t16(c.build16());
    ASSERT_TRUE(t16) << k.name;
    EXPECT_STREQ(bt::blockOf(t16.get()), k.block16);
    EXPECT_EQ(t16->inputChannels, k.inputs);
    EXPECT_EQ(t16->outputChannels, k.outputs);

    // Both convert a pixel of mid values without refusing the layout.
    std::vector<uint8_t> in8(k.inputs, 128), out8(k.outputs);
    std::vector<uint16_t> in16(k.inputs, 32768), out16(k.outputs);
    EXPECT_EQ(cmm_applyTransformCached(t.get(), in8.data(), out8.data(), 1), 0);
    EXPECT_EQ(cmm_applyTransformGeneric(t16.get(), in16.data(), out16.data(), 1), 0);
}

INSTANTIATE_TEST_SUITE_P(Lists, ListKinds, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<KindCase> &i) { return i.param.name; });

// The two-colour link computes R and (G + B) / 2: both depths give that.
TEST(ListTwoOutputs, GenericBlockConvertsTheLinksFunction) {
    ProfileList c({"data:transform/rgb_2clr_link.icc"});
    ASSERT_TRUE(c.ok());
    Transform8 t(c.build8());
    Transform16 t16(c.build16());
    ASSERT_TRUE(t && t16);
    std::vector<uint8_t> in = bt::testImage(3, 16, 500);
    const size_t n = in.size() / 3;
    std::vector<uint8_t> out(2 * n);
    ASSERT_EQ(cmm_applyTransformCached(t.get(), in.data(), out.data(), (int)n), 0);
    std::vector<uint16_t> in16(in.size()), out16(2 * n);
    for (size_t i = 0; i < in.size(); ++i) in16[i] = (uint16_t)(in[i] * 257);
    ASSERT_EQ(cmm_applyTransformGeneric(t16.get(), in16.data(), out16.data(), (int)n), 0);
    for (size_t i = 0; i < n; ++i) {
        const double e0 = in[3 * i], e1 = (in[3 * i + 1] + in[3 * i + 2]) / 2.0;
        EXPECT_NEAR(out[2 * i], e0, 1.5) << i;
        EXPECT_NEAR(out[2 * i + 1], e1, 1.5) << i;
        EXPECT_NEAR(out16[2 * i] / 257.0, e0, 0.6) << i;
        EXPECT_NEAR(out16[2 * i + 1] / 257.0, e1, 0.6) << i;
    }
}

// ---------------------------------------------------------------------------
// 16-bit matrix/TRC and gray chains take the generic block, which the
// transform keeps without the tables the kernel does not read; every pixel
// converts as the whole block built from the same chain (index tables and
// all) converts it through the one-pixel loop.

// A generic block with all its arrays, freed together.
struct WholeBlock {
    CMMChannelBlock16 *b = (CMMChannelBlock16 *)calloc(1, sizeof(CMMChannelBlock16));
    ~WholeBlock() { cmm_freeChannelTables16(&b); }
};

TEST(List16Generic, ConvertsAsTheWholeBlockThroughTheOnePixelLoop) {
    const std::vector<std::vector<const char *>> lists = {
        {"icc/colord/sRGB.icc", "icc/colord/AdobeRGB1998.icc"},
        {kSrgb, "icc/ghostscript/a98.icc"},
        {"icc/ghostscript/sgray.icc", kCmyk},
        {"icc/ghostscript/sgray.icc", kSrgb},
        {"icc/ghostscript/sgray.icc", "icc/ghostscript/ps_gray.icc"},
    };
    for (const std::vector<const char *> &list : lists) {
        SCOPED_TRACE(list[1]);
        ProfileList c({list[0], list[1]});
        ASSERT_TRUE(c.ok());
        Transform16 t(c.build16());
        ASSERT_TRUE(t);
        ASSERT_NE(t->channelBlock, nullptr);
        const int n = t->inputChannels, m = t->outputChannels;

        // The chain as the builder makes it, sampled into a whole block.
        ICCIntentPair pair = {1, 1};
        uint32_t words[2] = {cmm_packConversionFlags(0, 0), 0};
        bt::ChainPtr chain(icc_createMultiConversion(c.handles.data(), 2, &pair, words));
        ASSERT_TRUE(chain);
        WholeBlock whole;
        ASSERT_EQ(icc_buildGenericTables16(chain.get(), whole.b, 0), 0);
        cmm_buildChannelIndex16(whole.b);
        CMMTransform16 reference = *t;
        reference.channelBlock = whole.b;

        // Random pixels, runs of them (a smooth buffer goes by runs), every
        // value of a gray channel, and 0 and 65535 in every combination.
        std::vector<uint16_t> src = kt::randomWords(30000 * n, 17);
        for (size_t p = 0; p + 9 < src.size() / n / 2; p += 9)
            for (int q = 1; q < 9; ++q) std::memcpy(&src[(p + q) * n], &src[p * n], n * 2);
        if (n == 1)
            for (int x = 0; x < 65536; ++x) src.push_back((uint16_t)x);
        for (int corner = 0; corner < 1 << n; ++corner)
            for (int k = 0; k < n; ++k) src.push_back(corner >> k & 1 ? 65535 : 0);
        const int count = (int)(src.size() / n);
        std::vector<uint16_t> want((size_t)count * m), got(want.size()), smooth(want.size());
        const int was = cmm_setWideKernels(0);
        ASSERT_EQ(cmm_applyTransformGeneric(&reference, src.data(), want.data(), count), 0);
        cmm_setWideKernels(was);
        ASSERT_EQ(cmm_applyTransformGeneric(t.get(), src.data(), got.data(), count), 0);
        EXPECT_EQ(got, want);
        // The first half alone: mostly runs.
        ASSERT_EQ(cmm_applyTransformGeneric(t.get(), src.data(), smooth.data(), count / 2), 0);
        EXPECT_TRUE(std::equal(smooth.begin(), smooth.begin() + (size_t)count / 2 * m, want.begin()));
    }
}

// ---------------------------------------------------------------------------
// Forcing the generic block

struct ForceCase {
    const char *name;
    std::vector<const char *> profiles;
    int cacheSlots;
};

const ForceCase kForced[] = {
    {"gray", {"icc/ghostscript/sgray.icc", kSrgb}, 0}, // one input: no cache
    {"rgb", {kSrgb, kCmyk}, 16384},
    {"cmyk", {kCmyk, kSrgb}, 16384},
};

class ListForce : public ::testing::TestWithParam<ForceCase> {};

TEST_P(ListForce, GenericBlockConvertsLikeTheChainsOwnKind) {
    const ForceCase &f = GetParam();
    ProfileList c({f.profiles[0], f.profiles[1]});
    ASSERT_TRUE(c.ok());
    Transform8 forced(c.build8(1)), own(c.build8(0));
    ASSERT_TRUE(forced && own) << f.name;
    ASSERT_NE(forced->channelBlock, nullptr);
    EXPECT_EQ(bt::blockCount(forced.get()), 1);
    EXPECT_EQ(forced->colorCache.slotCount, f.cacheSlots);
    const int n = forced->inputChannels, m = forced->outputChannels;
    std::vector<uint8_t> in = bt::testImage(n, n == 1 ? 256 : (n == 3 ? 12 : 6), 500);
    const size_t count = in.size() / n;
    std::vector<uint8_t> a(count * m), b(count * m);
    ASSERT_EQ(cmm_applyTransformCached(forced.get(), in.data(), a.data(), (int)count), 0);
    ASSERT_EQ(cmm_applyTransformCached(own.get(), in.data(), b.data(), (int)count), 0);
    // Different grids sample the same chain.
    bt::LcmsProfile ld(cmsOpenProfileFromFile(resolve(f.profiles[1]).c_str(), "r"));
    bt::DeltaStats s = bt::deltaE(bt::labOf(ld.h, a.data(), count), bt::labOf(ld.h, b.data(), count));
    EXPECT_LE(s.mean, 1.0) << f.name;
    EXPECT_LE(s.p99, 4.0) << f.name;
}

INSTANTIATE_TEST_SUITE_P(Lists, ListForce, ::testing::ValuesIn(kForced),
                         [](const ::testing::TestParamInfo<ForceCase> &i) { return i.param.name; });

// ---------------------------------------------------------------------------
// Device blacks

TEST(ListBlacks, KeptWhenTheFirstOptionWordAsks) {
    ProfileList asked({kSrgb, kCmyk}, 1, CMM_OPT_KEEP_BLACKS), plain({kSrgb, kCmyk}, 1, 0);
    ASSERT_TRUE(asked.ok() && plain.ok());
    Transform8 t(asked.build8());
    Transform16 t16(asked.build16());
    ASSERT_TRUE(t && t16);
    EXPECT_EQ(t->blacksKnown, 1);
    const uint8_t rgb8[4] = {0, 0, 0, 0};
    EXPECT_EQ(memcmp(t->sourceBlack, rgb8, 4), 0);
    EXPECT_EQ(t->destBlack[3], 255);
    EXPECT_EQ(t16->blacksKnown, 1);
    EXPECT_EQ(t16->destBlack[3], 65535);
    // The black pixel converts to the destination black exactly.
    const uint16_t black[3] = {0, 0, 0};
    uint16_t out[4];
    ASSERT_EQ(cmm_applyTransformGeneric(t16.get(), black, out, 1), 0);
    EXPECT_EQ(memcmp(out, t16->destBlack, sizeof out), 0);

    Transform8 p(plain.build8());
    Transform16 p16(plain.build16());
    ASSERT_TRUE(p && p16);
    EXPECT_EQ(p->blacksKnown, 0);
    EXPECT_EQ(p16->blacksKnown, 0);
}

// ---------------------------------------------------------------------------
// 16-bit sRGB <-> CMYK against Little CMS with high-resolution tables,
// compared in Lab through the destination profile.

struct AccuracyCase {
    const char *name;
    const char *source, *destination;
    int intent;
    double p99Bound;
};

// CMYK to RGB: about 2 % of the CMYK cube lies outside sRGB, where Little
// CMS clips each channel and the chain maps the colour onto the gamut
// keeping its hue; those colours carry the 99th percentile to 3.2 (measured;
// 0.8 inside the gamut, checked separately below).
const AccuracyCase kAccuracy[] = {
    {"rgbToCmykRelative", kSrgb, kCmyk, 1, 3.0},
    {"rgbToCmykPerceptual", kSrgb, kCmyk, 0, 3.0},
    {"cmykToRgbRelative", kCmyk, kSrgb, 1, 3.5},
    {"cmykToRgbPerceptual", kCmyk, kSrgb, 0, 3.5},
};

class ListAccuracy16 : public ::testing::TestWithParam<AccuracyCase> {};

TEST_P(ListAccuracy16, AgreesWithLittleCmsInLab) {
    const AccuracyCase &a = GetParam();
    ProfileList c({a.source, a.destination}, a.intent);
    ASSERT_TRUE(c.ok());
    Transform16 t(c.build16());
    ASSERT_TRUE(t);
    const int n = t->inputChannels, m = t->outputChannels;
    std::mt19937 rng(11);
    const size_t count = 200000;
    std::vector<uint16_t> in(count * n), ours(count * m), theirs(count * m);
    for (uint16_t &v : in) v = (uint16_t)(rng() & 0xFFFF);
    ASSERT_EQ(cmm_applyTransformGeneric(t.get(), in.data(), ours.data(), (int)count), 0);

    bt::LcmsProfile ls(cmsOpenProfileFromFile(resolve(a.source).c_str(), "r"));
    bt::LcmsProfile ld(cmsOpenProfileFromFile(resolve(a.destination).c_str(), "r"));
    bt::LcmsTransform lt(cmsCreateTransform(ls.h, bt::lcmsType(ls.h, 2), ld.h, bt::lcmsType(ld.h, 2),
                                            (cmsUInt32Number)a.intent, cmsFLAGS_HIGHRESPRECALC));
    ASSERT_TRUE(lt.h);
    cmsDoTransform(lt.h, in.data(), theirs.data(), (cmsUInt32Number)count);
    bt::DeltaStats s = bt::deltaE(bt::labOf16(ld.h, ours.data(), count), bt::labOf16(ld.h, theirs.data(), count));
    RecordProperty("mean", std::to_string(s.mean));
    RecordProperty("p99", std::to_string(s.p99));
    EXPECT_LE(s.mean, 1.0) << a.name << " p99 " << s.p99 << " max " << s.max;
    EXPECT_LE(s.p99, a.p99Bound) << a.name << " mean " << s.mean << " max " << s.max;

    if (m == 3) {
        // Inside the destination's gamut (no channel clipped by Little CMS).
        std::vector<uint16_t> o2, t2;
        for (size_t i = 0; i < count; ++i) {
            bool clipped = false;
            for (int k = 0; k < 3; ++k) clipped |= theirs[3 * i + k] == 0 || theirs[3 * i + k] == 65535;
            if (clipped) continue;
            o2.insert(o2.end(), &ours[3 * i], &ours[3 * i] + 3);
            t2.insert(t2.end(), &theirs[3 * i], &theirs[3 * i] + 3);
        }
        ASSERT_GE(o2.size() / 3, count / 2);
        bt::DeltaStats g = bt::deltaE(bt::labOf16(ld.h, o2.data(), o2.size() / 3),
                                      bt::labOf16(ld.h, t2.data(), t2.size() / 3));
        EXPECT_LE(g.mean, 0.5) << a.name;
        EXPECT_LE(g.p99, 1.5) << a.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, ListAccuracy16, ::testing::ValuesIn(kAccuracy),
                         [](const ::testing::TestParamInfo<AccuracyCase> &i) { return i.param.name; });

// ---------------------------------------------------------------------------
// Arguments

TEST(ListArguments, RefusedListsGiveNull) {
    ProfileList pair({kSrgb, kCmyk});
    ASSERT_TRUE(pair.ok());
    ICCProfile **h = pair.handles.data();
    const int32_t *in = pair.intents.data();
    const uint32_t *op = pair.options.data();
    EXPECT_EQ(cmm_createTransformFromList(nullptr, 2, in, op, 0), nullptr);
    EXPECT_EQ(cmm_createTransformFromList(h, 0, in, op, 0), nullptr);
    EXPECT_EQ(cmm_createTransformFromList(h, -1, in, op, 0), nullptr);
    EXPECT_EQ(cmm_createTransformFromList(h, 2, nullptr, op, 0), nullptr);
    EXPECT_EQ(cmm_createTransformFromList(h, 2, in, nullptr, 0), nullptr);
    EXPECT_EQ(cmm_createTransform16FromList(nullptr, 2, in, op), nullptr);
    EXPECT_EQ(cmm_createTransform16FromList(h, 0, in, op), nullptr);
    EXPECT_EQ(cmm_createTransform16FromList(h, 2, nullptr, op), nullptr);
    EXPECT_EQ(cmm_createTransform16FromList(h, 2, in, nullptr), nullptr);

    ICCProfile *withNull[2] = {h[0], nullptr};
    EXPECT_EQ(cmm_createTransformFromList(withNull, 2, in, op, 0), nullptr);
    EXPECT_EQ(cmm_createTransform16FromList(withNull, 2, in, op), nullptr);

    // A device link whose input space does not follow on from the PCS.
    ProfileList mismatched({kSrgb, "data:links/cmyk_rgb_lut16.icc"});
    ASSERT_TRUE(mismatched.ok());
    EXPECT_EQ(mismatched.build8(), nullptr);
    EXPECT_EQ(mismatched.build16(), nullptr);
}

TEST(ListArguments, CallersIntentsAreNotRewritten) {
    // sRGB has no saturation table: the chain falls back to perceptual.
    ProfileList c({kSrgb, kCmyk}, 2);
    ASSERT_TRUE(c.ok());
    Transform8 t(c.build8());
    Transform16 t16(c.build16());
    ASSERT_TRUE(t && t16);
    EXPECT_EQ(c.intents, (std::vector<int32_t>{2, 2}));
}

// ---------------------------------------------------------------------------
// Byte tables

bool identityRuns(const uint8_t *p, int runs) {
    if (p == nullptr) return false;
    for (int r = 0; r < runs; ++r)
        for (int j = 0; j < 256; ++j)
            if (p[256 * r + j] != j) return false;
    return true;
}

TEST(ByteTables, CopiesTheBlocksTablesAndAddsIdentities) {
    ProfileList c({kSrgb, kCmyk});
    ASSERT_TRUE(c.ok());
    Transform8 t(c.build8());
    ASSERT_TRUE(t && t->grid3Block);
    for (int round = 0; round < 2; ++round) { // a second call replaces the first's tables
        ASSERT_EQ(cmm_initTransformByteTables(t.get()), 0);
        ASSERT_NE(t->legacyTables[0], nullptr);
        ASSERT_NE(t->legacyTables[1], nullptr);
        EXPECT_EQ(memcmp(t->legacyTables[0], t->grid3Block->inputCurves, sizeof t->grid3Block->inputCurves), 0);
        EXPECT_EQ(memcmp(t->legacyTables[1], t->grid3Block->outputTables, 4 * 256), 0);
        EXPECT_TRUE(identityRuns(t->legacyTables[2], 3));
        EXPECT_TRUE(identityRuns(t->legacyTables[3], 3));
        EXPECT_TRUE(identityRuns(t->legacyTables[4], 4));
        EXPECT_TRUE(identityRuns(t->legacyTables[5], 4));
    }

    ProfileList shaper({"icc/colord/sRGB.icc", "icc/colord/AdobeRGB1998.icc"});
    Transform8 s(shaper.build8());
    ASSERT_TRUE(s && s->matrixBlock);
    ASSERT_EQ(cmm_initTransformByteTables(s.get()), 0);
    EXPECT_EQ(memcmp(s->legacyTables[1], s->matrixBlock->outputTables, sizeof s->matrixBlock->outputTables), 0);
}

TEST(ByteTables, BuiltInGetsIdentitiesOnlyAndNoBlockFails) {
    Transform8 builtIn(cmm_newTransform());
    ASSERT_TRUE(builtIn);
    builtIn->builtInKind = 1;
    builtIn->inputChannels = 4;
    builtIn->outputChannels = 3;
    ASSERT_EQ(cmm_initTransformByteTables(builtIn.get()), 0);
    EXPECT_EQ(builtIn->legacyTables[0], nullptr);
    EXPECT_EQ(builtIn->legacyTables[1], nullptr);
    EXPECT_TRUE(identityRuns(builtIn->legacyTables[2], 4));
    EXPECT_TRUE(identityRuns(builtIn->legacyTables[5], 3));

    Transform8 empty(cmm_newTransform());
    ASSERT_TRUE(empty);
    empty->inputChannels = empty->outputChannels = 3;
    EXPECT_EQ(cmm_initTransformByteTables(empty.get()), -1);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(empty->legacyTables[i], nullptr) << i;
    EXPECT_EQ(cmm_initTransformByteTables(nullptr), -1);
}

} // namespace
