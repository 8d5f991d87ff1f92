// Transform tables sampled from chains: block contents against direct chain
// evaluation, the kernels through the sampled blocks, and the 16-bit RGB to
// CMYK path against Little CMS on the same profiles (Little CMS serves as an
// independent oracle only).

#include "engine/transform/chaintables.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/conversions/pcsadapt.h"
#include "engine/icc/icc.h"
#include "engine/transform/kernel16.h"
#include "engine/transform/kernel8.h"
#include "tests/engine/transform/build_test_util.h"
#include "tests/engine/transform/kernel_test_util.h"

namespace {

const std::string kGs = "/usr/share/color/icc/ghostscript/";

using bt::ChainPtr;
using bt::Profile;
using kt::node4;
using kt::Owned;
using kt::Transform16;
using kt::Transform8;

Profile openGs(const char *name) { return Profile(ICC_Open((kGs + name).c_str())); }

// A chain of the profiles with one intent and option word at every junction.
struct ConversionChain {
    std::vector<Profile> profiles;
    ChainPtr chain;
    ConversionChain(std::initializer_list<const char *> names, int intent = 1, uint32_t option = 0) {
        std::vector<ICCProfile *> list;
        for (const char *n : names) {
            profiles.push_back(openGs(n));
            list.push_back(profiles.back().get());
        }
        for (ICCProfile *p : list)
            if (p == nullptr) return;
        std::vector<ICCIntentPair> pairs(list.size() - 1, ICCIntentPair{intent, intent});
        std::vector<uint32_t> words(list.size() - 1, option);
        chain.reset(icc_createMultiConversion(list.data(), (uint32_t)list.size(), pairs.data(),
                                              words.data()));
    }
    const ICCMultiConversion *get() const { return chain.get(); }
};

// Direct evaluation of one colour through the chain.
std::vector<uint16_t> eval(const ICCMultiConversion *chain, std::vector<uint16_t> in, int curves) {
    uint16_t src[16] = {0}, dst[16] = {0};
    std::copy(in.begin(), in.end(), src);
    EXPECT_EQ(icc_evalMultiConversion(chain, src, dst, curves, curves, nullptr), 0);
    return std::vector<uint16_t>(dst, dst + 16);
}

double dE76(const cmsCIELab &a, const cmsCIELab &b) {
    return std::sqrt((a.L - b.L) * (a.L - b.L) + (a.a - b.a) * (a.a - b.a) +
                     (a.b - b.b) * (a.b - b.b));
}

// ---------------------------------------------------------------------------
// Refusals

TEST(ChainTables, RefusesNullArgumentsAndUnfittingChainsWithoutTouchingTheBlock) {
    ConversionChain rgbCmyk({"srgb.icc", "default_cmyk.icc"});
    ConversionChain cmykCmyk({"default_cmyk.icc", "default_cmyk.icc"});
    ASSERT_TRUE(rgbCmyk.get() && cmykCmyk.get());

    Owned<CMMGrid3Block> g3((CMMGrid3Block *)malloc(sizeof(CMMGrid3Block)));
    Owned<CMMGrid4Block> g4((CMMGrid4Block *)malloc(sizeof(CMMGrid4Block)));
    Owned<CMMGrid3Block16> g3w((CMMGrid3Block16 *)malloc(sizeof(CMMGrid3Block16)));
    Owned<CMMGrid4Block16> g4w((CMMGrid4Block16 *)malloc(sizeof(CMMGrid4Block16)));
    Owned<CMMGrayTableBlock> gray((CMMGrayTableBlock *)malloc(sizeof(CMMGrayTableBlock)));
    Owned<CMMMatrixShaperBlock> mat((CMMMatrixShaperBlock *)malloc(sizeof(CMMMatrixShaperBlock)));
    CMMChannelBlock ch;
    CMMChannelBlock16 ch16;
    struct Case {
        const char *what;
        void *block;
        size_t size;
        std::function<int(const ICCMultiConversion *, bool nullBlock)> build;
        const ICCMultiConversion *unfitting;
    } cases[] = {
        {"grid3", g3.get(), sizeof(CMMGrid3Block),
         [&](const ICCMultiConversion *c, bool nb) { return icc_buildGrid3Tables(c, nb ? nullptr : g3.get()); },
         cmykCmyk.get()},
        {"grid3_16", g3w.get(), sizeof(CMMGrid3Block16),
         [&](const ICCMultiConversion *c, bool nb) { return icc_buildGrid3Tables16(c, nb ? nullptr : g3w.get()); },
         cmykCmyk.get()},
        {"grid4", g4.get(), sizeof(CMMGrid4Block),
         [&](const ICCMultiConversion *c, bool nb) { return icc_buildGrid4Tables(c, nb ? nullptr : g4.get()); },
         rgbCmyk.get()},
        {"grid4_16", g4w.get(), sizeof(CMMGrid4Block16),
         [&](const ICCMultiConversion *c, bool nb) { return icc_buildGrid4Tables16(c, nb ? nullptr : g4w.get()); },
         rgbCmyk.get()},
        {"lab", g3.get(), sizeof(CMMGrid3Block),
         [&](const ICCMultiConversion *c, bool nb) { return icc_buildLabGridTables(c, nb ? nullptr : g3.get()); },
         rgbCmyk.get()},
        {"lab16", g3w.get(), sizeof(CMMGrid3Block16),
         [&](const ICCMultiConversion *c, bool nb) { return icc_buildLabGridTables16(c, nb ? nullptr : g3w.get()); },
         rgbCmyk.get()},
        {"gray", gray.get(), sizeof(CMMGrayTableBlock),
         [&](const ICCMultiConversion *c, bool nb) { return icc_buildGrayTables(c, nb ? nullptr : gray.get()); },
         rgbCmyk.get()},
        {"matrix", mat.get(), sizeof(CMMMatrixShaperBlock),
         [&](const ICCMultiConversion *c, bool nb) { return icc_buildMatrixShaperTables(c, nb ? nullptr : mat.get()); },
         rgbCmyk.get()},
        {"generic", &ch, sizeof ch,
         [&](const ICCMultiConversion *c, bool nb) { return icc_buildGenericTables(c, nb ? nullptr : &ch, 0); },
         nullptr},
        {"generic16", &ch16, sizeof ch16,
         [&](const ICCMultiConversion *c, bool nb) { return icc_buildGenericTables16(c, nb ? nullptr : &ch16, 0); },
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(c.block, 0xA5, c.size);
        EXPECT_EQ(c.build(nullptr, false), -1);
        EXPECT_EQ(c.build(rgbCmyk.get(), true), -1);
        if (c.unfitting != nullptr) {
            EXPECT_EQ(c.build(c.unfitting, false), -1);
        }
        std::vector<uint8_t> expect(c.size, 0xA5);
        EXPECT_EQ(std::memcmp(c.block, expect.data(), c.size), 0);
    }
}

// ---------------------------------------------------------------------------
// Fixed grids

TEST(ChainTables, Grid3OfRgbToCmykHoldsTheChainAtEveryNode) {
    ConversionChain chain({"srgb.icc", "default_cmyk.icc"});
    ASSERT_TRUE(chain.get());
    ASSERT_EQ(icc_getMultiConversionKind(chain.get()), CHAIN_KIND_GRID3);
    Owned<CMMGrid3Block> b((CMMGrid3Block *)malloc(sizeof(CMMGrid3Block)));
    std::memset(b.get(), 0x5A, sizeof(CMMGrid3Block));
    ASSERT_EQ(icc_buildGrid3Tables(chain.get(), b.get()), 0);

    // Node (15, 0, 0) is input (65535, 0, 0); node (0, 15, 0) is (0, 65535, 0).
    auto red = eval(chain.get(), {65535, 0, 0}, 0);
    auto green = eval(chain.get(), {0, 65535, 0}, 0);
    for (int o = 0; o < 4; ++o) {
        EXPECT_EQ(b->grid[15 * 4 + o], red[o] >> 8) << o;
        EXPECT_EQ(b->grid[15 * 64 + o], green[o] >> 8) << o;
    }
    // Black (the fourth value) of white paper is 0 and of the RGB black high.
    EXPECT_EQ(b->grid[15 * 4 + 15 * 64 + 15 * 1024 + 3], 0);
    EXPECT_GT(b->grid[3], 128);

    std::mt19937 rng(7);
    for (int t = 0; t < 64; ++t) {
        int i = rng() % 16, j = rng() % 16, k = rng() % 16;
        auto v = eval(chain.get(), {(uint16_t)(i * 4369), (uint16_t)(j * 4369), (uint16_t)(k * 4369)}, 0);
        for (int o = 0; o < 4; ++o) ASSERT_EQ(b->grid[i * 4 + j * 64 + k * 1024 + o], v[o] >> 8);
    }
    for (int t = 16 * 16 * 16 * 4; t < CMM_GRID3_SIZE; ++t) ASSERT_EQ(b->grid[t], 0) << t;

    // Curves: the chain's, the output ones in 8-bit form.
    std::vector<uint16_t> in(3 * 256), out(4 * 256);
    ASSERT_EQ(icc_getMultiConversionInputCurves(chain.get(), 3, in.data(), 256), 0);
    ASSERT_EQ(icc_getMultiConversionOutputCurves(chain.get(), 4, out.data(), 256), 0);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) ASSERT_EQ(b->inputCurves[c][i], in[c * 256 + i]);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 256; ++i) {
            uint16_t v = out[c * 256 + i];
            ASSERT_EQ(b->outputTables[c][i], (v - (v >> 8)) >> 8);
        }
}

TEST(ChainTables, ThreeOutputGridsArePaddedToFourValues) {
    ConversionChain chain({"srgb.icc", "default_cmyk.icc", "a98.icc"});
    ASSERT_TRUE(chain.get());
    Owned<CMMGrid3Block> b((CMMGrid3Block *)malloc(sizeof(CMMGrid3Block)));
    std::memset(b.get(), 0x5A, sizeof(CMMGrid3Block));
    ASSERT_EQ(icc_buildGrid3Tables(chain.get(), b.get()), 0);
    bool anyNonZero = false;
    for (int n = 0; n < 4096; ++n) {
        ASSERT_EQ(b->grid[n * 4 + 3], 0) << n;
        anyNonZero |= b->grid[n * 4] != 0;
    }
    EXPECT_TRUE(anyNonZero);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(b->outputTables[3][i], i); // unused: identity
}

TEST(ChainTables, Grid4NodesSitAtTheElevenNodeValues) {
    ConversionChain chain({"default_cmyk.icc", "ps_cmyk.icc"});
    ASSERT_TRUE(chain.get());
    ASSERT_EQ(icc_getMultiConversionKind(chain.get()), CHAIN_KIND_GRID4);
    Owned<CMMGrid4Block> b((CMMGrid4Block *)calloc(1, sizeof(CMMGrid4Block)));
    Owned<CMMGrid4Block16> w((CMMGrid4Block16 *)calloc(1, sizeof(CMMGrid4Block16)));
    ASSERT_EQ(icc_buildGrid4Tables(chain.get(), b.get()), 0);
    ASSERT_EQ(icc_buildGrid4Tables16(chain.get(), w.get()), 0);
    EXPECT_EQ(node4(5), 32768);
    const int mid = 5 * (4 + 44 + 484 + 5324);
    auto v = eval(chain.get(), {32768, 32768, 32768, 32768}, 0);
    for (int o = 0; o < 4; ++o) {
        EXPECT_EQ(b->grid[mid + o], v[o] >> 8);
        EXPECT_EQ(w->grid[mid + o], v[o]);
        EXPECT_EQ(w->halvedGrid[mid + o], (v[o] + 1) >> 1);
    }
    std::mt19937 rng(11);
    for (int t = 0; t < 64; ++t) {
        int k[4] = {(int)(rng() % 11), (int)(rng() % 11), (int)(rng() % 11), (int)(rng() % 11)};
        auto e = eval(chain.get(), {(uint16_t)node4(k[0]), (uint16_t)node4(k[1]), (uint16_t)node4(k[2]), (uint16_t)node4(k[3])}, 0);
        int at = k[0] * 4 + k[1] * 44 + k[2] * 484 + k[3] * 5324;
        for (int o = 0; o < 4; ++o) ASSERT_EQ(w->grid[at + o], e[o]);
    }
    for (int t = 11 * 11 * 11 * 11 * 4; t < CMM_GRID4_SIZE; ++t) ASSERT_EQ(w->grid[t], 0);
}

// The 16-bit output side: the chain's 4096-entry curves, its 16385-entry
// tables and their 8-bit form.
TEST(ChainTables, SixteenBitOutputTablesFollowTheChainCurves) {
    ConversionChain chain({"srgb.icc", "default_cmyk.icc"});
    ASSERT_TRUE(chain.get());
    Owned<CMMGrid3Block16> b((CMMGrid3Block16 *)calloc(1, sizeof(CMMGrid3Block16)));
    ASSERT_EQ(icc_buildGrid3Tables16(chain.get(), b.get()), 0);
    std::vector<uint16_t> curves(4 * 4096), fine(4 * 16385);
    ASSERT_EQ(icc_getMultiConversionOutputCurves(chain.get(), 4, curves.data(), 4096), 0);
    ASSERT_EQ(icc_getMultiConversionOutputCurves(chain.get(), 4, fine.data(), 16385), 0);
    for (int c = 0; c < 4; ++c) {
        for (int i = 0; i < 4096; ++i) ASSERT_EQ(b->outputCurves[c][i], curves[c * 4096 + i]);
        for (int k = 0; k < 16385; ++k) {
            uint16_t v = fine[c * 16385 + k];
            ASSERT_EQ(b->fineOutputTables16[c][k], v);
            ASSERT_EQ(b->fineOutputTables8[c][k], (v - (v >> 8)) >> 8);
        }
    }
    for (int t = 0; t < CMM_GRID3_SIZE; ++t) ASSERT_EQ(b->halvedGrid[t], (b->grid[t] + 1) >> 1);
}

// ---------------------------------------------------------------------------
// Lab grid

TEST(ChainTables, LabGridNodesAndScaledCurves) {
    ConversionChain chain({"lab.icc", "default_cmyk.icc"});
    ASSERT_TRUE(chain.get());
    ASSERT_EQ(icc_getMultiConversionKind(chain.get()), CHAIN_KIND_LAB);
    Owned<CMMGrid3Block> b((CMMGrid3Block *)calloc(1, sizeof(CMMGrid3Block)));
    Owned<CMMGrid3Block16> w((CMMGrid3Block16 *)calloc(1, sizeof(CMMGrid3Block16)));
    ASSERT_EQ(icc_buildLabGridTables(chain.get(), b.get()), 0);
    ASSERT_EQ(icc_buildLabGridTables16(chain.get(), w.get()), 0);

    // a and b curves are the chain's scaled by 238/255; L as it comes.
    std::vector<uint16_t> in(3 * 256);
    ASSERT_EQ(icc_getMultiConversionInputCurves(chain.get(), 3, in.data(), 256), 0);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(b->inputCurves[0][i], in[i]);
        for (int c = 1; c < 3; ++c)
            ASSERT_EQ(b->inputCurves[c][i], (int)std::floor(in[c * 256 + i] * 238.0 / 255.0 + 0.5));
    }
    // This profile's a and b input tables are identities: a* = 127 (byte
    // 255) meets node 14 of the a axis exactly, a* = 0 (byte 128) lies
    // between nodes 7 and 8.
    ASSERT_EQ(in[256 + 255], 65535);
    cmm_buildGrid3Index(b.get());
    EXPECT_EQ(b->inputCurves[1][255], 14 * 4369);
    EXPECT_EQ(b->indexTables[1][255], 14 * 64);
    EXPECT_EQ(b->fractionTables[1][255], 0);
    EXPECT_EQ(b->indexTables[2][128], 7 * 1024);

    // Nodes: L 0..65280, a/b nodes 0..14 over the whole range, 15 repeats 14.
    auto at = [](int l, int a, int bb) { return l * 4 + a * 64 + bb * 1024; };
    auto lNode = [](int k) { return (uint16_t)std::floor(4369.0 * k * 256.0 / 257.0 + 0.5); };
    auto abNode = [](int j) {
        return (uint16_t)(256 * std::min(255, (int)std::floor(17.0 * j * 255.0 / 238.0 + 0.5)));
    };
    EXPECT_EQ(lNode(15), 65280);
    EXPECT_EQ(abNode(14), 65280);
    EXPECT_EQ(abNode(15), 65280);
    EXPECT_EQ(abNode(7), 256 * 128);
    std::mt19937 rng(3);
    for (int t = 0; t < 48; ++t) {
        int l = rng() % 16, a = rng() % 16, c = rng() % 16;
        auto v = eval(chain.get(), {lNode(l), abNode(a), abNode(c)}, 0);
        for (int o = 0; o < 4; ++o) {
            ASSERT_EQ(w->grid[at(l, a, c) + o], v[o]);
            ASSERT_EQ(b->grid[at(l, a, c) + o], v[o] >> 8);
        }
    }
    for (int o = 0; o < 4; ++o) EXPECT_EQ(w->grid[at(9, 15, 3) + o], w->grid[at(9, 14, 3) + o]);
}

// ---------------------------------------------------------------------------
// Gray and matrix/TRC

TEST(ChainTables, GrayTableIsTheChainWithItsCurves) {
    ConversionChain chain({"sgray.icc", "default_cmyk.icc"});
    ASSERT_TRUE(chain.get());
    ASSERT_EQ(icc_getMultiConversionKind(chain.get()), CHAIN_KIND_GRAY);
    Owned<CMMGrayTableBlock> b((CMMGrayTableBlock *)malloc(sizeof(CMMGrayTableBlock)));
    ASSERT_EQ(icc_buildGrayTables(chain.get(), b.get()), 0);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(b->inputCurves[i], i * 257);
        auto v = eval(chain.get(), {(uint16_t)(i * 257)}, 1);
        for (int o = 0; o < 4; ++o) {
            ASSERT_EQ(b->colours[i][o], v[o] >> 8);
            ASSERT_EQ(b->outputTables[o][i], i);
        }
    }
    // Gray to RGB: the fourth value is padding.
    ConversionChain toRgb({"sgray.icc", "srgb.icc"});
    ASSERT_TRUE(toRgb.get());
    ASSERT_EQ(icc_buildGrayTables(toRgb.get(), b.get()), 0);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(b->colours[i][3], 0);
    EXPECT_GT(b->colours[255][0], 250);
}

TEST(ChainTables, MatrixShaperBlockAgainstTheChain) {
    ConversionChain chain({"srgb.icc", "a98.icc"});
    ASSERT_TRUE(chain.get());
    ASSERT_EQ(icc_getMultiConversionKind(chain.get()), CHAIN_KIND_MATRIX_SHAPER);
    const ICCMultiConversion *c = chain.get();
    Owned<CMMMatrixShaperBlock> b((CMMMatrixShaperBlock *)calloc(1, sizeof(CMMMatrixShaperBlock)));
    ASSERT_EQ(icc_buildMatrixShaperTables(c, b.get()), 0);

    // No junction is absolute: the matrix is R x F, each entry x 256 truncated.
    float m[9];
    ASSERT_EQ(icc_MultiplyMatrix3x3(m, c->links[1]->reverse.matrix, c->links[0]->forward.matrix), 0);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(b->matrix[i / 3][i % 3], (int32_t)(m[i] * 256.0f)) << i;
    EXPECT_EQ(b->inputCurves[0][0], 0);
    EXPECT_EQ(b->inputCurves[0][255], 65535);
    EXPECT_EQ(b->outputTables[1][4095], 255);

    // Through the 8-bit kernel, within two codes of the chain at every
    // 8-bit level on each axis and on the gray ramp, away from the darkest
    // codes where the kernel's 12-bit linear values are coarse.
    Transform8 t(cmm_newTransform());
    ASSERT_TRUE(t);
    t->inputChannels = t->outputChannels = 3;
    t->matrixBlock = b.release();
    for (int i = 0; i < 256; ++i) {
        uint8_t px[4][3] = {{(uint8_t)i, 0, 0}, {0, (uint8_t)i, 0}, {0, 0, (uint8_t)i},
                            {(uint8_t)i, (uint8_t)i, (uint8_t)i}};
        uint8_t out[4][3];
        ASSERT_EQ(cmm_applyTransformCached(t.get(), &px[0][0], &out[0][0], 4), 0);
        for (int p = 0; p < 4; ++p) {
            auto v = eval(c, {(uint16_t)(px[p][0] * 257), (uint16_t)(px[p][1] * 257), (uint16_t)(px[p][2] * 257)}, 1);
            for (int o = 0; o < 3; ++o) {
                int want = (int)((v[o] + 128) / 257);
                ASSERT_LE(std::abs(out[p][o] - want), want >= 32 ? 2 : 6) << i << " " << p << " " << o;
            }
        }
    }
}

TEST(ChainTables, AdaptationMatrixOfMatrixChains) {
    float r[9];
    EXPECT_EQ(icc_getChainAdaptationMatrix(nullptr, r), -1);
    ConversionChain lut({"srgb.icc", "default_cmyk.icc"});
    ASSERT_TRUE(lut.get());
    EXPECT_EQ(icc_getChainAdaptationMatrix(lut.get(), r), -1);

    ConversionChain relative({"srgb.icc", "a98.icc"});
    ASSERT_TRUE(relative.get());
    ASSERT_EQ(icc_getChainAdaptationMatrix(relative.get(), r), 0);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(r[i], identity[i]);

    // Absolute intent adapted by the whites only (the default) and by the
    // colorant matrices: both give a matrix that carries the source's media
    // white where the chain carries it, never an empty one.
    for (uint32_t option : {0u, (uint32_t)CHAIN_OPT_ADAPT_FULL}) {
        SCOPED_TRACE(option);
        ConversionChain absolute({"srgb.icc", "a98.icc"}, 3, option);
        ASSERT_TRUE(absolute.get());
        ASSERT_EQ(icc_getChainAdaptationMatrix(absolute.get(), r), 0);
        const ICCMultiConversion *c = absolute.get();
        Owned<CMMMatrixShaperBlock> b((CMMMatrixShaperBlock *)calloc(1, sizeof(CMMMatrixShaperBlock)));
        ASSERT_EQ(icc_buildMatrixShaperTables(c, b.get()), 0);
        // White in: compare the linear output with the chain's.
        for (int p = 0; p < 2; ++p) {
            int byte = p == 0 ? 255 : 155;
            uint16_t in = (uint16_t)(byte * 257);
            auto v = eval(c, {in, in, in}, 1);
            for (int o = 0; o < 3; ++o) {
                int64_t lin = 0;
                for (int k = 0; k < 3; ++k) lin += (int64_t)b->matrix[o][k] * b->inputCurves[k][byte];
                int x = (int)std::clamp<int64_t>(lin >> 12, 0, 4095);
                EXPECT_LE(std::abs(b->outputTables[o][x] - (v[o] + 128) / 257), 3) << p << " " << o;
            }
        }
    }
    float a[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, out[9];
    EXPECT_EQ(icc_multiplyMatrix3x3(out, a, identity), 0);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], a[i]);
    // Two non-identity operands, worked out by hand: rows of the first times
    // columns of the second, and the other order differs.
    const float b[9] = {2, 0, 1, 1, 3, 0, 0, 1, 4};
    const float ab[9] = {4, 9, 13, 13, 21, 28, 22, 33, 43};
    const float ba[9] = {9, 12, 15, 13, 17, 21, 32, 37, 42};
    ASSERT_EQ(icc_multiplyMatrix3x3(out, a, b), 0);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], ab[i]) << i;
    ASSERT_EQ(icc_multiplyMatrix3x3(out, b, a), 0);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], ba[i]) << i;
    // The result may be one of the operands.
    float inPlace[9];
    std::memcpy(inPlace, b, sizeof inPlace);
    ASSERT_EQ(icc_multiplyMatrix3x3(inPlace, a, inPlace), 0);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(inPlace[i], ab[i]) << i;
    EXPECT_EQ(icc_multiplyMatrix3x3(nullptr, a, a), -1);
    EXPECT_EQ(icc_multiplyMatrix3x3(out, nullptr, a), -1);
    EXPECT_EQ(icc_multiplyMatrix3x3(out, a, nullptr), -1);
}

// Row-major 3x3 product in double, for the expectations below.
std::vector<double> product(const std::vector<double> &x, const std::vector<double> &y) {
    std::vector<double> r(9, 0.0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i * 3 + j] += x[i * 3 + k] * y[k * 3 + j];
    return r;
}

std::vector<double> asDouble(const float *m) { return std::vector<double>(m, m + 9); }

// A matrix-only adaptation record (kind 3) holding m.
ICCPCSAdaptation matrixRecord(const std::vector<double> &m) {
    ICCPCSAdaptation r;
    std::memset(&r, 0, sizeof r);
    r.valid = 1;
    r.kind = 3;
    for (int i = 0; i < 9; ++i) r.matrix[i] = (float)m[i];
    return r;
}

// The adaptation of a matrix chain with several junctions is the product of
// the active junctions' matrices with later junctions on the left, and the
// matrix/TRC block carries it between the first profile's forward matrix and
// the last profile's inverse. The junction matrices below do not commute, so
// the wrong order gives another matrix.
TEST(ChainTables, AdaptationProductTakesLaterJunctionsOnTheLeft) {
    ConversionChain chain({"srgb.icc", "a98.icc", "srgb.icc", "a98.icc"});
    ASSERT_TRUE(chain.get());
    ICCMultiConversion *c = chain.chain.get();
    ASSERT_EQ(c->count, 4u);
    ASSERT_EQ(icc_isMatrixShaperChain(c), 1);
    for (int j = 0; j < 3; ++j) ASSERT_EQ(c->adaptation[j].valid, 0) << "relative junctions";

    const std::vector<double> first = {1.05, 0.20, -0.10, 0.02, 0.97, 0.05, -0.06, 0.15, 1.12};
    const std::vector<double> third = {0.92, -0.05, 0.18, 0.22, 1.01, -0.08, 0.03, -0.12, 0.88};
    c->adaptation[0] = matrixRecord(first);
    c->adaptation[2] = matrixRecord(third);
    // An inactive record in the middle takes no part, whatever it holds.
    c->adaptation[1] = matrixRecord({3, 1, 4, 1, 5, 9, 2, 6, 5});
    c->adaptation[1].valid = 0;

    const std::vector<double> want = product(third, first);
    const std::vector<double> wrong = product(first, third);
    double orderGap = 0;
    for (int i = 0; i < 9; ++i) orderGap = std::max(orderGap, std::fabs(want[i] - wrong[i]));
    ASSERT_GT(orderGap, 0.05) << "the two junction matrices must not commute";

    float r[9];
    ASSERT_EQ(icc_getChainAdaptationMatrix(c, r), 0);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(r[i], want[i], 1e-6) << i;

    // The block: trunc(256 x R x A x F), R the last profile's inverse matrix
    // and F the first profile's forward matrix. The order of the junctions
    // moves some entries by several units.
    Owned<CMMMatrixShaperBlock> b((CMMMatrixShaperBlock *)calloc(1, sizeof(CMMMatrixShaperBlock)));
    ASSERT_EQ(icc_buildMatrixShaperTables(c, b.get()), 0);
    const std::vector<double> R = asDouble(c->links[3]->reverse.matrix);
    const std::vector<double> F = asDouble(c->links[0]->forward.matrix);
    const std::vector<double> M = product(R, product(want, F));
    const std::vector<double> Mwrong = product(R, product(wrong, F));
    int moved = 0;
    for (int i = 0; i < 9; ++i) {
        EXPECT_LE(std::fabs(b->matrix[i / 3][i % 3] - std::trunc(M[i] * 256.0)), 1.0) << i;
        const double shift = std::trunc(M[i] * 256.0) - std::trunc(Mwrong[i] * 256.0);
        moved = std::max(moved, (int)std::fabs(shift));
    }
    EXPECT_GE(moved, 3);

    // Only the active junction, when it is the sole one.
    c->adaptation[2].valid = 0;
    ASSERT_EQ(icc_getChainAdaptationMatrix(c, r), 0);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(r[i], first[i], 1e-6) << i;
}

// Three real profiles at absolute colorimetric with the colorant-matrix
// adaptation: both junction records the chain built take part. (Adaptations
// of this kind nearly commute; the order is the subject of the test above.)
TEST(ChainTables, AdaptationProductOfBuiltRecords) {
    ConversionChain chain({"srgb.icc", "a98.icc", "rommrgb.icc"}, 3, CHAIN_OPT_ADAPT_FULL);
    ASSERT_TRUE(chain.get());
    const ICCMultiConversion *c = chain.get();
    ASSERT_EQ(icc_isMatrixShaperChain(c), 1);
    for (int j = 0; j < 2; ++j) {
        ASSERT_EQ(c->adaptation[j].valid, 1) << j;
        ASSERT_EQ(c->adaptation[j].kind, 3u) << j; // matrix only
    }
    const std::vector<double> want =
        product(asDouble(c->adaptation[1].matrix), asDouble(c->adaptation[0].matrix));
    float r[9];
    ASSERT_EQ(icc_getChainAdaptationMatrix(c, r), 0);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(r[i], want[i], 1e-6) << i;
    bool identity = true;
    for (int i = 0; i < 9; ++i) identity = identity && std::fabs(r[i] - (i % 4 == 0)) < 1e-3;
    EXPECT_FALSE(identity) << "the media whites differ from D50";
}

// ---------------------------------------------------------------------------
// Generic blocks

TEST(ChainTables, GenericBlocksSampleAtTheIndexBuildersNodes) {
    ConversionChain chain({"srgb.icc", "default_cmyk.icc"});
    ASSERT_TRUE(chain.get());
    for (int requested : {0, 7, 40}) {
        SCOPED_TRACE(requested);
        CMMChannelBlock b8{};
        CMMChannelBlock16 *b16 = (CMMChannelBlock16 *)calloc(1, sizeof(CMMChannelBlock16));
        ASSERT_EQ(icc_buildGenericTables(chain.get(), &b8, requested), 0);
        ASSERT_EQ(icc_buildGenericTables16(chain.get(), b16, requested), 0);
        // srgb is matrix/TRC: 32 from the first table, capped at the
        // default 16 unless a grid is requested.
        const int g = requested == 0 ? 16 : requested == 7 ? 7 : 32;
        ASSERT_EQ(b8.gridPoints, g);
        ASSERT_EQ(b16->gridPoints, g);
        EXPECT_EQ(b8.inputChannels, 3);
        EXPECT_EQ(b8.outputChannels, 4);
        EXPECT_EQ(b8.strides[0], 4);
        EXPECT_EQ(b8.strides[2], 4 * g * g);
        EXPECT_EQ((uint64_t)b16->gridCount, icc_EstimateLutSize(chain.get()->inSpace, chain.get()->outSpace, g));

        // Grid values are the chain at the index builder's node values.
        cmm_buildChannelIndex16(b16);
        std::mt19937 rng(5);
        for (int t = 0; t < 40; ++t) {
            int k[3] = {(int)(rng() % g), (int)(rng() % g), (int)(rng() % g)};
            uint16_t in[3];
            int off = 0;
            for (int c = 0; c < 3; ++c) {
                in[c] = (uint16_t)std::lround(65535.0 * k[c] / (g - 1));
                off += k[c] * b16->strides[c];
                if (g == 16) { // nodes at k * 4369 pass the identity curve unchanged
                    ASSERT_EQ(b16->fractionTables[c * 65536 + in[c]], 0);
                    ASSERT_EQ(b16->indexTables[c * 65536 + in[c]], k[c] * b16->strides[c]);
                }
            }
            auto v = eval(chain.get(), {in[0], in[1], in[2]}, 0);
            for (int o = 0; o < 4; ++o) {
                ASSERT_EQ(b16->grid[off + o], v[o]);
                ASSERT_EQ(b16->halvedGrid[off + o], (v[o] + 1) >> 1);
                ASSERT_EQ(b8.grid[off + o], v[o] >> 8);
            }
        }
        // Rebuilding into a filled descriptor replaces its arrays.
        ASSERT_EQ(icc_buildGenericTables(chain.get(), &b8, 5), 0);
        EXPECT_EQ(b8.gridPoints, 5);
        CMMChannelBlock *heap = (CMMChannelBlock *)malloc(sizeof(CMMChannelBlock));
        *heap = b8;
        cmm_freeChannelTables(&heap);
        cmm_freeChannelTables16(&b16);
    }
}

// ---------------------------------------------------------------------------
// RGB16 -> CMYK16 through the 16-bit kernel

struct Lcms {
    cmsHPROFILE rgb = nullptr, cmyk = nullptr, lab = nullptr;
    cmsHTRANSFORM forward = nullptr, back = nullptr;
    Lcms() {
        rgb = cmsOpenProfileFromFile((kGs + "srgb.icc").c_str(), "r");
        cmyk = cmsOpenProfileFromFile((kGs + "default_cmyk.icc").c_str(), "r");
        lab = cmsCreateLab4Profile(nullptr);
        if (rgb && cmyk && lab) {
            forward = cmsCreateTransform(rgb, TYPE_RGB_16, cmyk, TYPE_CMYK_16,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
            back = cmsCreateTransform(cmyk, TYPE_CMYK_16, lab, TYPE_Lab_DBL,
                                      INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
        }
    }
    ~Lcms() {
        if (forward) cmsDeleteTransform(forward);
        if (back) cmsDeleteTransform(back);
        for (cmsHPROFILE p : {rgb, cmyk, lab})
            if (p) cmsCloseProfile(p);
    }
    cmsCIELab toLab(const uint16_t *cmyk4) const {
        cmsCIELab out{};
        cmsDoTransform(back, cmyk4, &out, 1);
        return out;
    }
};

TEST(ChainTables, Rgb16ToCmyk16KernelIsExactAtNodesAndCloseToLittleCms) {
    ConversionChain chain({"srgb.icc", "default_cmyk.icc"});
    ASSERT_TRUE(chain.get());
    Transform16 t(cmm_newTransform16());
    ASSERT_TRUE(t);
    t->inputChannels = 3;
    t->outputChannels = 4;
    t->grid3Block = cmm_newGrid3Block16();
    ASSERT_TRUE(t->grid3Block);
    ASSERT_EQ(icc_buildGrid3Tables16(chain.get(), t->grid3Block), 0);
    cmm_buildGrid3Index16(t->grid3Block);
    const CMMGrid3Block16 *b = t->grid3Block;

    // At every grid node the kernel gives exactly the chain's node value
    // (curves off) through the block's output curve: the first profile is
    // matrix/TRC, so the input curves are identities and every node input
    // lands on its node with fraction 0.
    std::vector<uint16_t> px, out(4 * 4096);
    for (int k = 0; k < 16; ++k)
        for (int j = 0; j < 16; ++j)
            for (int i = 0; i < 16; ++i) {
                px.push_back((uint16_t)(i * 4369));
                px.push_back((uint16_t)(j * 4369));
                px.push_back((uint16_t)(k * 4369));
            }
    ASSERT_EQ(cmm_applyTransformGeneric(t.get(), px.data(), out.data(), 4096), 0);
    int worstCurve = 0;
    for (int n = 0; n < 4096; ++n) {
        auto raw = eval(chain.get(), {px[n * 3], px[n * 3 + 1], px[n * 3 + 2]}, 0);
        auto full = eval(chain.get(), {px[n * 3], px[n * 3 + 1], px[n * 3 + 2]}, 1);
        for (int o = 0; o < 4; ++o) {
            ASSERT_EQ(out[n * 4 + o], (uint16_t)cmm_curveLookup16(b->outputCurves[o], raw[o], 4))
                << n << " " << o;
            worstCurve = std::max(worstCurve, std::abs(out[n * 4 + o] - full[o]));
        }
    }
    // The chain's own output tables against the block's 4096-entry curves,
    // whose lookup places a value up to 0.06 of a step off: a few codes.
    EXPECT_LE(worstCurve, 6);

    // Random pixels against Little CMS on the same profiles, both CMYK
    // results taken back to Lab through the CMYK profile by Little CMS.
    Lcms lcms;
    ASSERT_TRUE(lcms.forward && lcms.back);
    std::mt19937 rng(20261216);
    std::uniform_int_distribution<int> value(0, 65535);
    const int count = 20000;
    std::vector<uint16_t> src(3 * count), ours(4 * count), theirs(4 * count);
    for (auto &v : src) v = (uint16_t)value(rng);
    ASSERT_EQ(cmm_applyTransformGeneric(t.get(), src.data(), ours.data(), count), 0);
    cmsDoTransform(lcms.forward, src.data(), theirs.data(), count);
    std::vector<double> errors(count);
    for (int n = 0; n < count; ++n)
        errors[n] = dE76(lcms.toLab(&ours[n * 4]), lcms.toLab(&theirs[n * 4]));
    std::sort(errors.begin(), errors.end());
    double p99 = errors[count * 99 / 100];
    std::printf("RGB16 -> CMYK16 kernel against Little CMS: median dE76 %.3f, p99 %.3f, max %.3f\n",
                errors[count / 2], p99, errors.back());
    // The chain evaluated directly is at p99 0.97 of Little CMS on these
    // profiles; the 16-node grid adds its interpolation error in the dark
    // saturated colours, where the CMYK table bends most (p99 about 1.6).
    EXPECT_LE(errors[count / 2], 0.5);
    EXPECT_LE(p99, 2.0);
}

} // namespace
