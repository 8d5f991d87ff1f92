// The 8-bit pixel kernel, and both kernels shared between threads.

#include "engine/transform/kernel16.h"
#include "engine/transform/kernel8.h"
#include "engine/transform/simd.h"
#include "engine/transform/wide.h"

#include "tests/engine/transform/kernel_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <future>
#include <chrono>
#include <vector>

namespace {

using kt::Transform16;
using kt::Transform8;
using NodeFn = std::function<void(const int *, uint16_t *)>;

// Sets the engine's processor feature word for one scope and restores it.
struct FeatureWord {
    // The word that was in force when the scope began. Instances may nest: C++ destroys them in
    // reverse order, so the inner one puts back the word that the outer one had set.
    int saved;
    explicit FeatureWord(int word) {
        // The engine's word is initialised before it is read, so what the destructor later puts
        // back is a settled value and not one from before initialisation. Swapping these two lines
        // would save the wrong word for the rest of the run.
        cmm_initCpuFeatureWord();
        saved = cmm_cpuFeatureWord;
        cmm_setCpuFeatureWord(word);
    }
    ~FeatureWord() { cmm_setCpuFeatureWord(saved); }
};

// A non-zero word that turns the processor-specific routines on; they have
// a portable twin, so this works on every processor.
int processorWord() {
    int w = cmm_cpuFeatures();
    // The fallback keeps the result from ever being zero. Zero is the word the tests use for the
    // portable path, and a loop such as {0, processorWord()} would otherwise run that path twice
    // without notice.
    return w != 0 ? w : CMM_CPU_SSE2;
}

// Sets the channel counts and nothing else. The makers below attach one block or a built-in kind
// to the result; without either, a conversion is refused, which RefusedCallsWriteNothing relies
// on.
Transform8 newTransform(int in, int out) {
    Transform8 t(cmm_newTransform());
    t->inputChannels = in;
    t->outputChannels = out;
    return t;
}

// Must run after inputChannels is set, because the third argument is 256 per input channel for the
// grid kinds: 1024 for four inputs, 768 for three. The slot count is a power of two, so 5 bits
// give 32 slots and the default 14 give 16384. The function returns void because ASSERT_GT needs
// that; on failure it leaves this helper alone and the caller carries on.
void initCache(CMMTransform *t, int bits = 14) {
    ASSERT_GT(cmm_initColorCache(&t->colorCache, bits, t->inputChannels == 4 ? 1024 : 768), 0);
}

// Node values that look random but are the same for every transform built
// with the same salt.
NodeFn hashedNodes(uint32_t salt) {
    // The salt is captured by value, since the returned function outlives this call. Eight
    // coordinates are read and eight values written on each call, whatever the grid's real shape,
    // so both arrays need room for eight.
    return [salt](const int *c, uint16_t *v) {
        for (int o = 0; o < 8; ++o) {
            uint32_t h = salt * 0x9E3779B1u + (uint32_t)o * 0x85EBCA6Bu;
            // The multiply between coordinates makes their order count, so nodes (1, 0, 0) and (0,
            // 1, 0) get unrelated values and a kernel that swaps two axes is noticed. The comma
            // keeps the multiply and the shift both inside the loop body.
            for (int a = 0; a < 8; ++a) h = (h ^ (uint32_t)(c[a] + 1)) * 0x27D4EB2Fu, h ^= h >> 15;
            // Bits 8 to 23 of the hash become the 16-bit node value.
            v[o] = (uint16_t)(h >> 8);
        }
    };
}

// hashedNodes reads eight coordinates; the fillers pass three or four.
NodeFn padded(NodeFn fn, int n) {
    return [fn, n](const int *c, uint16_t *v) {
        // Axes the grid does not have stay at zero, so the node value depends on the first n
        // coordinates alone. n must not exceed 8, the size of this array.
        int all[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        std::memcpy(all, c, n * sizeof(int));
        fn(all, v);
    };
}

// A 3-D block has 16 nodes per axis and room for four values at each node, whatever the number of
// outputs. Output counts of 0, 2 and 5 can be asked for as well; they build a transform that the
// kernel refuses.
Transform8 grid3Transform(int outputs, const NodeFn &nodes, bool cache) {
    Transform8 t = newTransform(3, outputs);
    t->grid3Block = cmm_newGrid3Block();
    kt::fillGrid3_8(t->grid3Block, padded(nodes, 3));
    if (cache) initCache(t.get());
    return t;
}

// The four-input counterpart of grid3Transform, with 11 nodes per axis and again four values per
// node. The cache comes last in both, after newTransform has stored the channel count that
// initCache looks at.
Transform8 grid4Transform(int outputs, const NodeFn &nodes, bool cache) {
    Transform8 t = newTransform(4, outputs);
    t->grid4Block = cmm_newGrid4Block();
    kt::fillGrid4_8(t->grid4Block, padded(nodes, 4));
    if (cache) initCache(t.get());
    return t;
}

// Four inputs and four outputs, but the grid has only three axes: the first three bytes are
// interpolated and the fourth goes through kMap by itself. That is why the node function is padded
// from 3 coordinates and not from 4.
Transform8 proofTransform(const NodeFn &nodes, bool cache) {
    Transform8 t = newTransform(4, 4);
    CMMProofBlock *b = cmm_newProofBlock();
    t->proofBlock = b;
    NodeFn fn = padded(nodes, 3);
    for (int k = 0; k < 16; ++k)
        for (int j = 0; j < 16; ++j)
            for (int i = 0; i < 16; ++i) {
                int c[3] = {i, j, k};
                uint16_t v[8];
                fn(c, v);
                // Three values per node and 16 nodes per axis give steps of 3, 3 * 16 = 48 and 48
                // * 16 = 768, with the first axis running fastest. Node (2, 1, 0), output 1, lands
                // at 6 + 48 + 0 + 1 = 55.
                for (int o = 0; o < 3; ++o) b->grid[i * 3 + j * 48 + k * 768 + o] = kt::toByte(v[o]);
            }
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) {
            // Multiplying by 257 spreads a byte over the full 16-bit range exactly: 0 stays 0 and
            // 255 becomes 65535. With the straight output table below, the interpolated values
            // reach the output unbent.
            b->inputCurves[c][i] = (uint16_t)(i * 257);
            b->outputTables[c][i] = (uint8_t)i;
        }
        // Falls from 255 at 0 to 128 at 255 (255 / 2 is 127 in integers). It is far from a plain
        // copy, so a fourth byte that was passed through instead of mapped would show.
        b->kMap[i] = (uint8_t)(255 - i / 2);
    }
    // The index tables hold grid positions taken from the input curves, so they are built once the
    // curves are complete. A later change to the curves needs another build.
    cmm_buildProofIndex(b);
    if (cache) initCache(t.get());
    return t;
}

// n inputs, m outputs and g nodes per axis, without a colour cache. The node function is handed on
// unpadded here, so one like hashedNodes reads its eight coordinates straight from what the filler
// passes.
Transform8 genericTransform(int n, int m, int g, const NodeFn &nodes) {
    Transform8 t = newTransform(n, m);
    t->channelBlock = cmm_newChannelBlock(n, m, g);
    kt::fillGeneric8(t->channelBlock, nodes);
    return t;
}

// Rows of m are output channels and columns are input channels. Curves and output tables start out
// straight; tests that need others overwrite them after this returns, which takes no index build
// for this kind.
Transform8 matrixTransform(const int32_t (*m)[3]) {
    Transform8 t = newTransform(3, 3);
    CMMMatrixShaperBlock *b = cmm_newMatrixShaperBlock();
    t->matrixBlock = b;
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 256; ++i) b->inputCurves[c][i] = (uint16_t)(i * 257);
        // The output table is indexed with 12 bits and rounds to the nearest byte: entry 4095
        // gives 255, and entry 2048 gives 127.53, stored as 128.
        for (int e = 0; e < 4096; ++e) b->outputTables[c][e] = (uint8_t)std::lround(e * 255.0 / 4095.0);
        for (int r = 0; r < 3; ++r) b->matrix[c][r] = m[c][r];
    }
    return t;
}

// Coefficients count in 1/256, and the kernel shifts the sum right by 12. With 256 on the diagonal
// that leaves the top 12 bits of the curve value: byte 128 becomes 32896, then 2056, and table
// entry 2056 is 128 again.
const int32_t kIdentityMatrix[3][3] = {{256, 0, 0}, {0, 256, 0}, {0, 0, 256}};
// Each row adds up to 256, so equal channels stay equal. The -30 and the 280 push some sums below
// 0 or above 4095, which brings the clamp into play; the identity matrix cannot do that.
const int32_t kMixingMatrix[3][3] = {{200, 40, 16}, {-30, 280, 6}, {10, 20, 226}};

// All three tables are straight, so this transform returns its input byte. Tests that want more
// replace the tables afterwards.
Transform8 grayMapTransform() {
    Transform8 t = newTransform(1, 1);
    CMMGrayMapBlock *b = cmm_newGrayMapBlock();
    t->grayMapBlock = b;
    for (int i = 0; i < 256; ++i) {
        b->grayMap[i] = (uint8_t)i;
        b->inputCurves[i] = (uint16_t)(i * 257);
        b->outputTables[i] = (uint8_t)i;
    }
    return t;
}

// With identity set, each output repeats the input byte. Otherwise every output has its own
// multiplier and offset, so a swapped channel shows.
Transform8 grayTableTransform(int outputs, bool identity) {
    Transform8 t = newTransform(1, outputs);
    CMMGrayTableBlock *b = cmm_newGrayTableBlock();
    t->grayTableBlock = b;
    for (int i = 0; i < 256; ++i) {
        // Four colour bytes are stored for each entry even when fewer are output. The cast keeps
        // the low 8 bits: for i = 100 and k = 1, 100 * 4 + 17 = 417 is stored as 161.
        for (int k = 0; k < 4; ++k) b->colours[i][k] = identity ? (uint8_t)i : (uint8_t)(i * (k + 3) + 17 * k);
        b->inputCurves[i] = (uint16_t)(i * 257);
        for (int k = 0; k < 4; ++k) b->outputTables[k][i] = (uint8_t)i;
    }
    return t;
}

// Needs no block; the kind number alone selects the conversion. Kind 1 reads four channels, the
// others used here read three, and the output has three.
Transform8 builtInTransform(int kind) {
    Transform8 t = newTransform(kind == 1 ? 4 : 3, 3);
    t->builtInKind = kind;
    return t;
}

// Out-of-place conversion into a fresh buffer. src must hold at least count pixels of the
// transform's input channels; nothing here checks it. A refused call is recorded as a failure but
// the buffer is still returned, so the caller's comparison runs too.
std::vector<uint8_t> convert(CMMTransform *t, const std::vector<uint8_t> &src, int count) {
    // The 0xEE filling makes output bytes that the kernel left unwritten stand out against the
    // expected ones.
    std::vector<uint8_t> dst((size_t)count * t->outputChannels, 0xEE);
    EXPECT_EQ(cmm_applyTransformCached(t, src.data(), dst.data(), count), 0);
    return dst;
}

// Every 3-byte pixel once.
std::vector<uint8_t> allRgb() {
    std::vector<uint8_t> v((size_t)3 << 24);
    for (uint32_t p = 0; p < (1u << 24); ++p) {
        // The first channel changes fastest, so neighbouring pixels in this buffer differ. Pixel
        // number 0x010203 is the colour (3, 2, 1).
        v[3 * (size_t)p] = (uint8_t)p;
        v[3 * (size_t)p + 1] = (uint8_t)(p >> 8);
        v[3 * (size_t)p + 2] = (uint8_t)(p >> 16);
    }
    return v;
}

// Nodes of a 16-node grid that hold their own position: 65535 / 15 = 4369, so node 15 reaches
// exactly 65535. Any other grid size would not give an identity. Outputs from the fourth on repeat
// the first axis, which the comparisons must allow for.
NodeFn identityNodes() {
    return [](const int *c, uint16_t *v) {
        for (int o = 0; o < 8; ++o) v[o] = (uint16_t)(c[o < 3 ? o : 0] * 4369);
    };
}

// Both lcms fillers read their colours from one shared object, and the tests that use them skip
// themselves first when its ok() is false. Here three coordinates are read as RGB.
NodeFn lcmsRgbNodes() {
    return [](const int *c, uint16_t *v) { kt::lcmsColours().rgbNode(c, v); };
}
// The four-coordinate counterpart, for the 4-D block's nodes.
NodeFn lcmsCmykNodes() {
    return [](const int *c, uint16_t *v) { kt::lcmsColours().cmykNode(c, v); };
}

} // namespace

TEST(Kernel8, IdentityGridPassesEveryPixelUnchanged) {
    // Every pixel through the cached 3-D path and the processor routines;
    // one pixel in sixteen (all byte values on every channel) elsewhere.
    const std::vector<uint8_t> every = allRgb();
    std::vector<uint8_t> some;
    // The step depends on p and alternates between 16 and 17, visiting 0, 16, 33, 49, 66 and so
    // on. A fixed step of 16 would show the first channel only multiples of 16; this one reaches
    // all its byte values.
    for (size_t p = 0; p < every.size() / 3; p += 16 + (p % 3))
        some.insert(some.end(), every.begin() + 3 * p, every.begin() + 3 * p + 3);
    for (int outputs : {1, 3, 4}) {
        for (int word : {0, 1}) {
            // The processor word is tried with four outputs only, so the loop covers four cases:
            // 1, 3 and 4 outputs on the portable path, and 4 outputs again with the processor
            // routines.
            if (word && outputs != 4) continue;
            FeatureWord fw(word ? processorWord() : 0);
            Transform8 t = grid3Transform(outputs, identityNodes(), true);
            // The full set of 2^24 pixels goes to the three-output portable case and the processor
            // case. The other two use the sparse set, which keeps the running time down.
            const std::vector<uint8_t> &rgb = outputs == 3 || word ? every : some;
            const int all = (int)(rgb.size() / 3);
            std::vector<uint8_t> out = convert(t.get(), rgb, all);
            // Output 3 is compared with input channel 0, because that is the axis identityNodes
            // gives to the fourth value.
            for (size_t p = 0; p < (size_t)all; ++p)
                for (int o = 0; o < outputs; ++o)
                    ASSERT_EQ(out[p * outputs + o], rgb[p * 3 + (o == 3 ? 0 : o)])
                        << "3-D outputs " << outputs << " processor routines " << word << " pixel " << p;
        }
    }
    const int someCount = (int)(some.size() / 3);
    {
        // A straight matrix block loses the low bits of the 16-bit curve value, but 12 bits still
        // suffice to round back to the same byte, so the comparison can be exact.
        Transform8 t = matrixTransform(kIdentityMatrix);
        ASSERT_EQ(convert(t.get(), some, someCount), some) << "matrix/TRC";
    }
    {
        // Generic grids with 16 nodes: whole bytes apart.
        Transform8 t = genericTransform(3, 3, 16, identityNodes());
        ASSERT_EQ(convert(t.get(), some, someCount), some) << "generic";
        Transform8 built = builtInTransform(2);
        ASSERT_EQ(convert(built.get(), some, someCount), some) << "built-in copy";
    }
    std::vector<uint8_t> gray(256);
    for (int i = 0; i < 256; ++i) gray[i] = (uint8_t)i;
    Transform8 map = grayMapTransform();
    EXPECT_EQ(convert(map.get(), gray, 256), gray) << "gray map";
    for (int outputs : {1, 3, 4}) {
        // Colours, input curves and output tables are all straight here, so every output of entry
        // i must be i itself.
        Transform8 t = grayTableTransform(outputs, true);
        std::vector<uint8_t> out = convert(t.get(), gray, 256);
        for (int i = 0; i < 256; ++i)
            for (int o = 0; o < outputs; ++o) ASSERT_EQ(out[i * outputs + o], i) << "gray table " << outputs;
    }
}

// Random node values make every wrong vertex or weight visible. The portable
// grid paths must agree with simplex interpolation in double precision at
// the positions the block's tables give, up to the final rounding.
TEST(Kernel8, MatchesSimplexInterpolationOnRandomGrids) {
    FeatureWord fw(0);
    const int kPixels = 30000;
    const std::vector<uint8_t> src3 = kt::randomBytes(kPixels * 3, 1), src4 = kt::randomBytes(kPixels * 4, 2);
    // Turns the block's own tables back into a grid coordinate. The index entry is a value offset,
    // already multiplied by the axis stride, so dividing gives the node number; the fraction is
    // scaled by unit. Entry 192 with stride 64 and fraction 13107 of 65535 is 3 + 0.2 = 3.2.
    auto position = [](const int32_t *index, const int32_t *fraction, int x, int stride, double unit) {
        return index[x] / stride + fraction[x] / unit;
    };
    for (int outputs : {1, 3, 4}) {
        Transform8 t3 = grid3Transform(outputs, hashedNodes(5), true);
        Transform8 t4 = grid4Transform(outputs, hashedNodes(6), true);
        const CMMGrid3Block *b3 = t3->grid3Block;
        const CMMGrid4Block *b4 = t4->grid4Block;
        std::vector<uint8_t> out3 = convert(t3.get(), src3, kPixels), out4 = convert(t4.get(), src4, kPixels);
        // Strides in grid values: four per node, then times 16 per axis for the 3-D block and
        // times 11 for the 4-D one. They must match the offsets in the callbacks below, or the
        // reference would read other nodes than the kernel.
        const int s3[3] = {4, 64, 1024}, s4[4] = {4, 44, 484, 5324};
        for (int p = 0; p < kPixels; ++p) {
            double pos[4];
            for (int c = 0; c < 3; ++c)
                pos[c] = position(b3->indexTables[c], b3->fractionTables[c], src3[p * 3 + c], s3[c], 65535.0);
            for (int o = 0; o < outputs; ++o) {
                double ref = kt::referenceSimplex(3, 16, pos, o, [&](const int *c, int ch) {
                    return (double)b3->grid[c[0] * 4 + c[1] * 64 + c[2] * 1024 + ch];
                });
                // Rounding to the nearest byte is off by at most 0.5; the extra 1e-6 covers the
                // double arithmetic of the reference. The output is compared with the interpolated
                // value directly, so the check holds only while the output tables pass bytes
                // through.
                ASSERT_LE(std::fabs(out3[p * outputs + o] - ref), 0.5 + 1e-6) << "3-D pixel " << p << " out " << o;
            }
            for (int c = 0; c < 4; ++c)
                pos[c] = position(b4->indexTables[c], b4->fractionTables[c], src4[p * 4 + c], s4[c], 65535.0);
            for (int o = 0; o < outputs; ++o) {
                double ref = kt::referenceSimplex(4, 11, pos, o, [&](const int *c, int ch) {
                    return (double)b4->grid[c[0] * 4 + c[1] * 44 + c[2] * 484 + c[3] * 5324 + ch];
                });
                ASSERT_LE(std::fabs(out4[p * outputs + o] - ref), 0.5 + 1e-6) << "4-D pixel " << p << " out " << o;
            }
        }
    }

    // Proofing: three interpolated channels (nodes of three values), K mapped.
    {
        Transform8 t = proofTransform(hashedNodes(8), true);
        const CMMProofBlock *b = t->proofBlock;
        std::vector<uint8_t> out = convert(t.get(), src4, kPixels);
        // This grid stores three values per node, not four, so its strides are 3, 48 and 768.
        const int s[3] = {3, 48, 768};
        for (int p = 0; p < kPixels; ++p) {
            double pos[3];
            for (int c = 0; c < 3; ++c)
                pos[c] = position(b->indexTables[c], b->fractionTables[c], src4[p * 4 + c], s[c], 65535.0);
            for (int o = 0; o < 3; ++o) {
                double ref = kt::referenceSimplex(3, 16, pos, o, [&](const int *c, int ch) {
                    return (double)b->grid[c[0] * 3 + c[1] * 48 + c[2] * 768 + ch];
                });
                ASSERT_LE(std::fabs(out[p * 4 + o] - ref), 0.5 + 1e-6) << "proof pixel " << p << " out " << o;
            }
            // No tolerance here: the fourth byte is a table lookup and takes no part in the
            // interpolation.
            ASSERT_EQ(out[p * 4 + 3], b->kMap[src4[p * 4 + 3]]);
        }
    }

    // Generic: the weights add up to 65536, so fractions count in 1/65536.
    struct Shape {
        // Inputs, outputs and nodes per axis. The node count falls as the inputs rise because a
        // grid has g to the power n nodes: eight inputs with two nodes already make 256 nodes of
        // eight values.
        int n, m, g;
    } shapes[] = {{1, 4, 9}, {2, 3, 17}, {3, 3, 7}, {4, 2, 5}, {5, 1, 4}, {6, 2, 3}, {8, 8, 2}};
    for (const Shape &sh : shapes) {
        Transform8 t = genericTransform(sh.n, sh.m, sh.g, hashedNodes(9 + sh.n));
        const CMMChannelBlock *b = t->channelBlock;
        const int pixels = 5000;
        std::vector<uint8_t> src = kt::randomBytes((size_t)pixels * sh.n, 50 + sh.n);
        std::vector<uint8_t> out = convert(t.get(), src, pixels);
        // Tables of a generic block lie one after another, 256 entries per channel, so channel c
        // starts at c * 256. The strides come from the block, since they depend on its shape.
        for (int p = 0; p < pixels; ++p) {
            double pos[8];
            for (int c = 0; c < sh.n; ++c)
                pos[c] = position(b->indexTables + c * 256, b->fractionTables + c * 256, src[(size_t)p * sh.n + c],
                                  b->strides[c], 65536.0);
            for (int o = 0; o < sh.m; ++o) {
                double ref = kt::referenceSimplex(sh.n, sh.g, pos, o, [&](const int *c, int ch) {
                    long off = 0;
                    for (int a = 0; a < sh.n; ++a) off += (long)c[a] * b->strides[a];
                    return (double)b->grid[off + ch];
                });
                // A little more room than the other kinds get, because the fractions are stored in
                // another unit and the weights are rounded on their own.
                ASSERT_LE(std::fabs(out[(size_t)p * sh.m + o] - ref), 0.51)
                    << "n " << sh.n << " m " << sh.m << " g " << sh.g << " pixel " << p << " out " << o;
            }
        }
    }
}

// The colour cache only saves work: with it, without it, converting twice,
// after a reset and with a tiny cache whose colours keep evicting each other,
// the bytes are the same. Black shortcut on and off.
TEST(Kernel8, ColourCacheGivesTheSameBytes) {
    if (!kt::lcmsColours().ok()) GTEST_SKIP() << "test profiles missing";
    FeatureWord fw(0);
    const int kPixels = 60000;
    struct Kind {
        std::string name;
        // The argument says whether the transform gets the default cache. The makers capture their
        // output count by value, since they are called after the loop that created them has moved
        // on.
        std::function<Transform8(bool)> make;
        int in;
    };
    std::vector<Kind> kinds;
    for (int outputs : {1, 3, 4}) {
        kinds.push_back({"3-D " + std::to_string(outputs),
                         [=](bool c) { return grid3Transform(outputs, lcmsRgbNodes(), c); }, 3});
        kinds.push_back({"4-D " + std::to_string(outputs),
                         [=](bool c) { return grid4Transform(outputs, lcmsCmykNodes(), c); }, 4});
    }
    kinds.push_back({"proof", [](bool c) { return proofTransform(lcmsRgbNodes(), c); }, 4});
    for (const Kind &k : kinds) {
        for (bool smooth : {false, true}) {
            std::vector<uint8_t> src = smooth ? kt::smoothBytes(kPixels, k.in, 3) : kt::randomBytes(kPixels * k.in, 4);
            // The all-zero colour first: an empty slot must not answer it.
            std::memset(src.data(), 0, k.in);
            for (bool black : {false, true}) {
                // Three transforms with the same nodes: no cache, the default cache, and one made
                // without a cache that then receives 32 slots. The uncached one supplies the
                // expected bytes, so the cache is never compared with itself.
                Transform8 plain = k.make(false), cached = k.make(true), tiny = k.make(false);
                initCache(tiny.get(), 5);
                // The blacks are stored on all three before any of them converts a pixel. A cache
                // filled earlier would hold the ordinary colour for the source black and answer
                // with it.
                for (CMMTransform *t : {plain.get(), cached.get(), tiny.get()}) {
                    t->blacksKnown = black;
                    std::memcpy(t->sourceBlack, &src[7 * k.in], k.in); // a colour of the buffer
                    // With three inputs the copy above fills only three bytes, so the fourth is
                    // given a definite value here.
                    if (k.in == 3) t->sourceBlack[3] = 0;
                    const uint8_t dest[4] = {1, 2, 3, 4};
                    std::memcpy(t->destBlack, dest, 4);
                }
                const std::vector<uint8_t> want = convert(plain.get(), src, kPixels);
                const std::string what = k.name + (smooth ? " smooth" : " random") + (black ? " black" : "");
                // The order of the passes matters: the first fills an empty cache, the second
                // finds it filled, and the one after the reset must not see anything from before.
                EXPECT_EQ(convert(cached.get(), src, kPixels), want) << what << " first pass";
                EXPECT_EQ(convert(cached.get(), src, kPixels), want) << what << " second pass";
                cmm_resetColorCache(&cached->colorCache);
                EXPECT_EQ(convert(cached.get(), src, kPixels), want) << what << " after reset";
                EXPECT_EQ(convert(tiny.get(), src, kPixels), want) << what << " 32 slots";
            }
        }
    }
}

// The processor routines interpolate in 16-bit lanes with a rounding of
// their own: they may differ from the portable path, by one code at most.
// With the black shortcut on they are not used, and the bytes are equal.
TEST(Kernel8, ProcessorRoutinesStayWithinOneCode) {
    if (!kt::lcmsColours().ok()) GTEST_SKIP() << "test profiles missing";
    const int kPixels = 200000;
    for (int in : {3, 4}) {
        for (int variant = 0; variant < 3; ++variant) {
            // Sampled colours on a random and a smooth buffer; random nodes.
            const bool smooth = variant == 1, randomNodes = variant == 2;
            std::vector<uint8_t> src = smooth ? kt::smoothBytes(kPixels, in, 5) : kt::randomBytes(kPixels * in, 6);
            NodeFn nodes = randomNodes ? hashedNodes(77) : in == 3 ? lcmsRgbNodes() : lcmsCmykNodes();
            Transform8 t = in == 3 ? grid3Transform(4, nodes, true) : grid4Transform(4, nodes, true);
            if (randomNodes) {
                // Gamma input curves: fractions of every size, not only whole bytes.
                uint16_t(*curves)[256] = in == 3 ? t->grid3Block->inputCurves : t->grid4Block->inputCurves;
                // The exponents are 1.8, 2.0, 2.2 and 2.4 for the four channels. On channel 1,
                // byte 51 gives 0.04 * 65535, rounded to 2621, which is position 0.6 on a 16-node
                // axis; the straight curve would put the same byte exactly on node 3.
                for (int c = 0; c < in; ++c)
                    for (int i = 0; i < 256; ++i)
                        curves[c][i] = (uint16_t)std::lround(65535.0 * std::pow(i / 255.0, 1.8 + 0.2 * c));
                // The positions must be derived again from the new curves, otherwise the
                // conversion would go on using those of the old ones. Each block type has its own
                // build function.
                if (in == 3)
                    cmm_buildGrid3Index(t->grid3Block);
                else
                    cmm_buildGrid4Index(t->grid4Block);
            }
            std::vector<uint8_t> portable, simd;
            {
                FeatureWord fw(0);
                portable = convert(t.get(), src, kPixels);
            }
            {
                FeatureWord fw(processorWord());
                simd = convert(t.get(), src, kPixels);
            }
            // The number of differing bytes is only recorded with the test result, under a name
            // for each input count and variant. The test passes however many there are, as long as
            // no byte is off by more than one.
            size_t differ = 0;
            for (size_t i = 0; i < portable.size(); ++i) {
                // Both bytes are promoted to int before the subtraction, so the difference can be
                // negative and std::abs sees its true size.
                ASSERT_LE(std::abs(portable[i] - simd[i]), 1) << in << " inputs, byte " << i;
                differ += portable[i] != simd[i];
            }
            RecordProperty("differing_bytes_" + std::to_string(in) + "_" + std::to_string(variant),
                           std::to_string(differ));

            t->blacksKnown = 1; // a black nobody uses: only the path changes
            std::memset(t->sourceBlack, 1, 4);
            if (in == 3) t->sourceBlack[3] = 0;
            std::vector<uint8_t> offBlack, onBlack;
            {
                FeatureWord fw(0);
                offBlack = convert(t.get(), src, kPixels);
            }
            {
                FeatureWord fw(processorWord());
                onBlack = convert(t.get(), src, kPixels);
            }
            // Equality, not the one-code tolerance used above: with the shortcut on, both feature
            // words must lead to the same path, and any difference would mean the processor
            // routine still ran.
            EXPECT_EQ(onBlack, offBlack);
        }
    }
}

// Both kernels on the same sampled colours: the 8-bit result stays within
// one code of the 16-bit result scaled to 8 bits.
TEST(Kernel8, WithinOneCodeOfThe16BitKernel) {
    if (!kt::lcmsColours().ok()) GTEST_SKIP() << "test profiles missing";
    const int kPixels = 200000;
    for (int in : {3, 4}) {
        Transform16 t16(cmm_newTransform16());
        t16->inputChannels = in;
        t16->outputChannels = 4;
        if (in == 3) {
            t16->grid3Block = cmm_newGrid3Block16();
            kt::fillGrid3_16(t16->grid3Block, [](const int *c, uint16_t *v) { kt::lcmsColours().rgbNode(c, v); });
        } else {
            t16->grid4Block = cmm_newGrid4Block16();
            kt::fillGrid4_16(t16->grid4Block, [](const int *c, uint16_t *v) { kt::lcmsColours().cmykNode(c, v); });
        }
        for (int outputs : {1, 3, 4}) {
            // One 16-bit grid serves all three output counts: its nodes are filled once for four
            // outputs and only the channel count changes. The 8-bit transform is built anew each
            // time.
            t16->outputChannels = outputs;
            Transform8 t8 = in == 3 ? grid3Transform(outputs, lcmsRgbNodes(), true)
                                    : grid4Transform(outputs, lcmsCmykNodes(), true);
            std::vector<uint8_t> src = kt::randomBytes(kPixels * in, 7);
            std::vector<uint16_t> src16(src.size()), out16((size_t)kPixels * outputs);
            // Times 257 maps byte 255 to 65535, so both kernels are asked about the same colours.
            for (size_t i = 0; i < src.size(); ++i) src16[i] = (uint16_t)(src[i] * 257);
            ASSERT_EQ(cmm_applyTransformGeneric(t16.get(), src16.data(), out16.data(), kPixels), 0);
            for (int word : {0, 1}) {
                if (word && outputs != 4) continue;
                FeatureWord fw(word ? processorWord() : 0);
                std::vector<uint8_t> out8 = convert(t8.get(), src, kPixels);
                // (v + 128) / 257 rounds a 16-bit value to the nearest byte: 25828 gives 100 and
                // 25829 gives 101, because 101 * 257 = 25957 is reached only from the second. One
                // further code is allowed, since each kernel rounds its nodes and sums at its own
                // precision.
                for (size_t i = 0; i < out8.size(); ++i)
                    ASSERT_LE(std::abs((int)out8[i] - (out16[i] + 128) / 257), 1)
                        << in << " inputs, " << outputs << " outputs, processor routines " << word << ", value " << i;
            }
        }
    }
}

TEST(Kernel8, InPlaceEqualsOutOfPlaceForEveryLayout) {
    struct Layout {
        std::string name;
        std::function<Transform8()> make;
        // A switch, not a feature word: 0 runs the portable path, 1 is turned into processorWord()
        // when the layout is tested.
        int word;
    };
    std::vector<Layout> layouts;
    for (int outputs : {1, 3, 4})
        for (int word : {0, 1}) {
            if (word && outputs != 4) continue;
            std::string suffix = std::to_string(outputs) + (word ? " processor" : "");
            layouts.push_back({"3-D " + suffix, [=] { return grid3Transform(outputs, hashedNodes(1), true); }, word});
            layouts.push_back({"4-D " + suffix, [=] { return grid4Transform(outputs, hashedNodes(2), true); }, word});
            layouts.push_back({"gray table " + suffix, [=] { return grayTableTransform(outputs, false); }, 0});
        }
    layouts.push_back({"matrix", [] { return matrixTransform(kMixingMatrix); }, 0});
    layouts.push_back({"built-in 1", [] { return builtInTransform(1); }, 0});
    layouts.push_back({"built-in 2", [] { return builtInTransform(2); }, 0});
    layouts.push_back({"gray map", [] { return grayMapTransform(); }, 0});
    layouts.push_back({"proof", [] { return proofTransform(hashedNodes(3), true); }, 0});
    // Shapes that grow, shrink and keep the pixel size. Growing ones are the hard case in place:
    // with 1->4, the first pixel's four output bytes cover the inputs of the first four pixels, so
    // a plain forward walk would destroy input it has yet to read.
    for (auto nm : {std::pair<int, int>{1, 4}, {6, 2}, {3, 3}, {2, 7}})
        layouts.push_back({"generic " + std::to_string(nm.first) + "->" + std::to_string(nm.second),
                           [=] { return genericTransform(nm.first, nm.second, 5, hashedNodes(4)); }, 0});
    for (const Layout &l : layouts) {
        FeatureWord fw(l.word ? processorWord() : 0);
        // Separate transforms, so the second result does not come from the
        // first one's cache.
        Transform8 a = l.make(), b = l.make();
        const int in = a->inputChannels, out = a->outputChannels;
        for (int count : {1, 2, 999}) {
            std::vector<uint8_t> src = kt::smoothBytes(count, in, (uint32_t)count);
            std::vector<uint8_t> apart = convert(a.get(), src, count);
            // Sized for the larger of the two pixel formats, since the same buffer holds the input
            // before and the output after the call.
            std::vector<uint8_t> inPlace((size_t)count * std::max(in, out), 0xEE);
            std::memcpy(inPlace.data(), src.data(), src.size());
            ASSERT_EQ(cmm_applyTransformCached(b.get(), inPlace.data(), inPlace.data(), count), 0);
            // Cut to the output's length before comparing. When pixels shrink, what follows is
            // leftover input, which has no counterpart in the separate buffer.
            inPlace.resize(apart.size());
            ASSERT_EQ(inPlace, apart) << l.name << " count " << count;
        }
    }
}

TEST(Kernel8, BlackShortcut) {
    FeatureWord fw(processorWord()); // the shortcut must also bypass the processor routines
    const uint8_t dest[4] = {9, 8, 7, 6};
    struct Case {
        std::string name;
        Transform8 t;
    };
    std::vector<Case> cases;
    for (int outputs : {1, 3, 4}) {
        cases.push_back({"3-D", grid3Transform(outputs, hashedNodes(1), true)});
        cases.push_back({"4-D", grid4Transform(outputs, hashedNodes(2), true)});
        cases.push_back({"gray table", grayTableTransform(outputs, false)});
    }
    cases.push_back({"gray map", grayMapTransform()});
    for (Case &c : cases) {
        CMMTransform *t = c.t.get();
        const int in = t->inputChannels, outs = t->outputChannels;
        // The fourth byte matters only with four inputs and is zero otherwise. One-channel kinds
        // use just the first value, 200.
        const uint8_t black[4] = {200, 100, 50, (uint8_t)(in == 4 ? 25 : 0)};
        // Black, then the black with one channel off by one, then black again.
        std::vector<uint8_t> src;
        src.insert(src.end(), black, black + in);
        // For three inputs this gives (200,100,50), (201,100,50), (200,101,50), (200,100,51),
        // (200,100,50), so count is inputs plus two. A shortcut that compared too few channels
        // would answer one of the near misses with the black.
        for (int p = 0; p < in; ++p) {
            src.insert(src.end(), black, black + in);
            // The pixel just appended starts at size minus in, so adding p reaches its channel p.
            // None of the black's values is 255, so the increment cannot wrap.
            src[src.size() - in + p] += 1;
        }
        src.insert(src.end(), black, black + in);
        const int count = (int)src.size() / in;
        std::vector<uint8_t> off = convert(t, src, count);
        t->blacksKnown = 1;
        std::memcpy(t->sourceBlack, black, 4);
        std::memcpy(t->destBlack, dest, 4);
        // The conversion above has already stored the ordinary colour of the source black. Without
        // this reset the cache could return that colour and the check of the first pixel would
        // fail.
        cmm_resetColorCache(&t->colorCache); // the blacks are set before a transform's first use
        std::vector<uint8_t> on = convert(t, src, count);
        for (int o = 0; o < outs; ++o) {
            EXPECT_EQ(on[o], dest[o]) << c.name << " " << outs;
            // The last pixel repeats the first one, so by now its colour may come from the cache;
            // it has to be the destination black all the same.
            EXPECT_EQ(on[(count - 1) * outs + o], dest[o]) << c.name << " " << outs << " (from the cache)";
        }
        // Compares the pixels between the two blacks with the run made before the shortcut was on.
        // Each differs from the black by one code in one channel and must be left alone.
        EXPECT_TRUE(std::equal(on.begin() + outs, on.end() - outs, off.begin() + outs)) << c.name << " " << outs;
    }

    // Matrix/TRC: the pixel (0, 0, 0), whatever the stored source black.
    Transform8 m = matrixTransform(kMixingMatrix);
    std::vector<uint8_t> src = {0, 0, 0, 10, 20, 30};
    std::vector<uint8_t> off = convert(m.get(), src, 2);
    m->blacksKnown = 1;
    // A stored source black of 77 that must have no effect: for this kind the shortcut applies to
    // a pixel of three zeros, as the two checks below confirm.
    std::memset(m->sourceBlack, 77, 4);
    std::memcpy(m->destBlack, dest, 4);
    std::vector<uint8_t> on = convert(m.get(), src, 2);
    EXPECT_EQ(std::vector<uint8_t>(on.begin(), on.begin() + 3), std::vector<uint8_t>(dest, dest + 3));
    EXPECT_EQ(std::vector<uint8_t>(on.begin() + 3, on.end()), std::vector<uint8_t>(off.begin() + 3, off.end()));

    // Gray map: a black byte in the middle changes only its own output.
    Transform8 g = grayMapTransform();
    g->blacksKnown = 1;
    g->sourceBlack[0] = 40;
    g->destBlack[0] = 3;
    // The map is the identity, so 39 and 41 come back unchanged and only 40 turns into the stored
    // destination byte 3.
    EXPECT_EQ(convert(g.get(), {39, 40, 41}, 3), (std::vector<uint8_t>{39, 3, 41}));
}

TEST(Kernel8, BuiltInKinds) {
    // Kind 1 takes C, M, Y, K and gives (255 - c)(255 - k) / 255 per channel. The four pixels are
    // no ink, full first channel, half K, which gives 255 - 128 = 127 on all three, and full ink.
    Transform8 cmyk = builtInTransform(1);
    EXPECT_EQ(convert(cmyk.get(), {0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 128, 255, 255, 255, 255}, 4),
              (std::vector<uint8_t>{255, 255, 255, 0, 255, 255, 127, 127, 127, 0, 0, 0}));
    // Every (c, k) pair: round((255 - c)(255 - k) / 255).
    std::vector<uint8_t> src;
    // One pixel tests three things: c in the first channel, its complement in the second, and 0 in
    // the third. The expected outputs are therefore built from 255 - c, from c, and from 255 - k
    // alone.
    for (int c = 0; c < 256; ++c)
        for (int k = 0; k < 256; ++k) src.insert(src.end(), {(uint8_t)c, (uint8_t)(255 - c), 0, (uint8_t)k});
    std::vector<uint8_t> out = convert(cmyk.get(), src, 65536);
    for (int c = 0; c < 256; ++c)
        for (int k = 0; k < 256; ++k) {
            const uint8_t *o = &out[(c * 256 + k) * 3];
            // Exact equality is possible because the quotient never lies halfway between two
            // codes: 255 is odd, so a product divided by it cannot end in one half.
            ASSERT_EQ(o[0], (int)std::lround((255 - c) * (255 - k) / 255.0)) << c << " " << k;
            ASSERT_EQ(o[1], (int)std::lround(c * (255 - k) / 255.0)) << c << " " << k;
            ASSERT_EQ(o[2], 255 - k);
        }
}

TEST(Kernel8, ProofFourthByteFollowsTheKMapEvenFromTheCache) {
    Transform8 t = proofTransform(hashedNodes(3), true);
    // One colour with four different fourth bytes, twice over.
    std::vector<uint8_t> src;
    // The first three bytes are the same in all eight pixels, so after the first pixel the cache
    // may already know them. The fourth differs, and kMap sends 0, 60, 200 and 255 to 255, 225,
    // 155 and 128; a fourth byte remembered with the colour would be wrong.
    for (int round = 0; round < 2; ++round)
        for (uint8_t k : {0, 60, 200, 255}) src.insert(src.end(), {10, 20, 30, k});
    std::vector<uint8_t> out = convert(t.get(), src, 8);
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(out[p * 4 + 3], t->proofBlock->kMap[src[p * 4 + 3]]) << p;
        // The interpolated bytes must not depend on K, so all pixels are compared with the first
        // one's.
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + p * 4, out.begin() + p * 4 + 3),
                  std::vector<uint8_t>(out.begin(), out.begin() + 3));
    }
}

TEST(Kernel8, RefusedCallsWriteNothing) {
    Transform8 t = grid3Transform(4, hashedNodes(1), true);
    std::vector<uint8_t> src(64, 100), dst(64, 0x55);
    // A copy taken before the first call. It is compared once, at the very end, so it covers all
    // the refused calls in between.
    const std::vector<uint8_t> untouched = dst;
    EXPECT_EQ(cmm_applyTransformCached(nullptr, src.data(), dst.data(), 1), -1);
    EXPECT_EQ(cmm_applyTransformCached(t.get(), nullptr, dst.data(), 1), -1);
    EXPECT_EQ(cmm_applyTransformCached(t.get(), src.data(), nullptr, 1), -1);
    // Zero and negative counts are refused with -1 and not treated as an empty success. Callers
    // that split a buffer must not pass an empty part, which
    // EightThreadsShareOneTransformOfEachDepth takes care to avoid.
    EXPECT_EQ(cmm_applyTransformCached(t.get(), src.data(), dst.data(), 0), -1);
    EXPECT_EQ(cmm_applyTransformCached(t.get(), src.data(), dst.data(), -3), -1);
    // Has channel counts but no block and no built-in kind, so there is nothing to convert with.
    Transform8 empty = newTransform(3, 3);
    EXPECT_EQ(cmm_applyTransformCached(empty.get(), src.data(), dst.data(), 4), -1);
    // Layouts without a kernel.
    for (int outputs : {0, 2, 5}) {
        Transform8 g3 = grid3Transform(outputs, hashedNodes(1), false);
        Transform8 g4 = grid4Transform(outputs, hashedNodes(1), false);
        Transform8 gt = grayTableTransform(outputs, false);
        EXPECT_EQ(cmm_applyTransformCached(g3.get(), src.data(), dst.data(), 4), -1) << outputs;
        EXPECT_EQ(cmm_applyTransformCached(g4.get(), src.data(), dst.data(), 4), -1) << outputs;
        EXPECT_EQ(cmm_applyTransformCached(gt.get(), src.data(), dst.data(), 4), -1) << outputs;
    }
    Transform8 g = genericTransform(3, 4, 3, hashedNodes(1));
    // The block was made for four outputs and the transform now claims two. Such a disagreement
    // has to be refused, since the caller's buffer is sized by the transform's count.
    g->outputChannels = 2;
    EXPECT_EQ(cmm_applyTransformCached(g.get(), src.data(), dst.data(), 4), -1);
    EXPECT_EQ(dst, untouched);
}

// Long buffers take ways of their own (tables made once per call: the
// matrix's products, the gray kinds' 256 outputs, the grid's packed node
// offsets and fractions); they must give the bytes that converting pixel
// by pixel gives, with and without the black shortcut, and a matrix too
// large for 32-bit sums keeps its 64-bit way.
TEST(Kernel8, LongBuffersGiveThePixelByPixelBytes) {
    // The first coefficient times a full input, 300000 * 65535, is about 19.7 billion and far
    // above the 32-bit limit of about 2.1 billion. Sums kept in 32 bits would wrap and give other
    // bytes.
    const int32_t kLarge[3][3] = {{300000, -40, 12}, {-20, 280, -3}, {5, -60, 310}};
    struct Kind {
        std::string name;
        std::function<Transform8()> make;
    };
    std::vector<Kind> kinds = {
        {"matrix", [] { return matrixTransform(kMixingMatrix); }},
        {"matrix, large coefficients", [&] { return matrixTransform(kLarge); }},
        {"gray map", [] { return grayMapTransform(); }},
        {"gray table 1", [] { return grayTableTransform(1, false); }},
        {"gray table 3", [] { return grayTableTransform(3, false); }},
        {"gray table 4", [] { return grayTableTransform(4, false); }},
    };
    for (int outputs : {1, 3, 4})
        kinds.push_back({"3-D " + std::to_string(outputs), [=] { return grid3Transform(outputs, hashedNodes(41), true); }});
    // The generator is shared by all kinds, so each transform gets different random curves. That
    // does no harm: both results compared below come from the same transform.
    std::mt19937 rng(17);
    for (const Kind &k : kinds) {
        for (int word : {0, processorWord()}) {
            FeatureWord fw(word);
            for (bool black : {false, true}) {
                // A new transform for each combination, because the tables are rewritten below and
                // the blacks have to be in place before the first conversion.
                Transform8 t = k.make();
                // Gamma curves and falling, uneven output tables: every entry counts.
                if (t->matrixBlock)
                    for (int c = 0; c < 3; ++c)
                        for (int i = 0; i < 256; ++i)
                            t->matrixBlock->inputCurves[c][i] = (uint16_t)std::lround(65535.0 * std::pow(i / 255.0, 2.2 + 0.1 * c));
                if (t->grayMapBlock)
                    for (int i = 0; i < 256; ++i) {
                        t->grayMapBlock->grayMap[i] = (uint8_t)(255 - i);
                        t->grayMapBlock->inputCurves[i] = (uint16_t)(rng() >> 16);
                        // 7 is odd, so i * 7 cut to 8 bits hits each byte value exactly once:
                        // entry 100 holds 188. Any lookup of a wrong entry therefore gives a wrong
                        // byte.
                        t->grayMapBlock->outputTables[i] = (uint8_t)(i * 7);
                    }
                if (t->grayTableBlock)
                    for (int i = 0; i < 256; ++i) {
                        t->grayTableBlock->inputCurves[i] = (uint16_t)(rng() >> 16);
                        // The subtraction goes below zero and the cast wraps it: for i = 200 and c
                        // = 1, 255 - 400 = -145 is stored as 111. Each channel gets its own slope.
                        for (int c = 0; c < 4; ++c) t->grayTableBlock->outputTables[c][i] = (uint8_t)(255 - i * (c + 1));
                    }
                if (t->grid3Block) {
                    for (int c = 0; c < 3; ++c)
                        for (int i = 0; i < 256; ++i)
                            t->grid3Block->inputCurves[c][i] = (uint16_t)std::lround(65535.0 * std::pow(i / 255.0, 0.7 + 0.4 * c));
                    // The matrix and gray kinds above need no such step after their curves change;
                    // the grid's positions are stored tables and do.
                    cmm_buildGrid3Index(t->grid3Block);
                }
                const int in = t->inputChannels, out = t->outputChannels;
                t->blacksKnown = black;
                std::memset(t->sourceBlack, 0, 4);
                // Three-channel kinds get (0, 0, 0), the pixel the matrix kind tests for.
                // One-channel kinds get 9, to show that the stored value is used and not simply
                // zero.
                t->sourceBlack[0] = in == 3 ? 0 : 9;
                const uint8_t dest[4] = {1, 2, 3, 4};
                std::memcpy(t->destBlack, dest, 4);
                const int kPixels = 5000;
                std::vector<uint8_t> src = kt::randomBytes((size_t)kPixels * in, 60 + in);
                // Every 17th pixel is set to nines or zeros in turn, and the next loop gives its
                // first byte the source black's value. With three channels that yields (0, 9, 9)
                // at pixel 0, a near miss, and (0, 0, 0) at pixel 17, the black itself. With one
                // channel both become 9, the black.
                for (int p = 0; p < kPixels; p += 17) std::memset(&src[(size_t)p * in], p % 34 ? 0 : 9, in);
                for (int p = 0; p < kPixels; p += 17) src[(size_t)p * in] = t->sourceBlack[0];
                // The whole buffer in one call, against one call per pixel below. A single pixel
                // is too short for the tables made once per call, so the two ways check each
                // other.
                const std::vector<uint8_t> whole = convert(t.get(), src, kPixels);
                std::vector<uint8_t> single((size_t)kPixels * out);
                for (int p = 0; p < kPixels; ++p)
                    ASSERT_EQ(cmm_applyTransformCached(t.get(), &src[(size_t)p * in], &single[(size_t)p * out], 1), 0);
                EXPECT_EQ(whole, single) << k.name << (black ? " black" : "") << " word " << word;
            }
        }
    }
}

// The eight-pixel kernels give the bytes of the one-pixel loops for 3-D
// grids with three and four outputs (four without the black shortcut: the
// processor routine's rounding, else the portable loop's): random nodes,
// curved inputs and uneven output tables, counts that leave a remainder of
// every size, in place, the source black, runs of equal pixels that cover
// whole batches, and the edge bytes 0 and 255; also buffers where most
// pixels repeat the one before (smooth images), which go through the
// kernels run by run, over several chunks.
TEST(Kernel8, EightPixelKernelsGiveTheOnePixelBytes) {
    if (!cmm_wideKernels()) GTEST_SKIP() << "this processor has no 256-bit instructions";
    FeatureWord fw(processorWord());
    std::mt19937 rng(23);
    for (int outputs : {3, 4}) {
        for (uint32_t salt : {5u, 6u}) {
            // Built without a cache, so a pixel's bytes cannot be answered from an earlier call
            // and both runs really compute them.
            Transform8 t = grid3Transform(outputs, hashedNodes(salt), false);
            CMMGrid3Block *b = t->grid3Block;
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < 256; ++i) {
                    // The exponent depends on channel and salt: 1.1, 1.6 and 2.1 for salt 5, each
                    // 0.1 more for salt 6. Both rounds thus meet different fractions as well as
                    // different nodes.
                    b->inputCurves[c][i] = (uint16_t)std::lround(65535.0 * std::pow(i / 255.0, 0.6 + 0.5 * c + 0.1 * salt));
                    // Channel 1 falls while the others rise and wrap; the exclusive-or makes their
                    // steps uneven. A kernel that mixed up channels or neighbouring entries would
                    // not get away with it.
                    b->outputTables[c][i] = (uint8_t)(c == 1 ? 255 - i : (i * (3 + 2 * c)) ^ (i >> 3));
                }
            // The fourth table has a loop of its own because the one above covers the three input
            // channels. It is filled for three outputs too, where it goes unused.
            for (int i = 0; i < 256; ++i) b->outputTables[3][i] = (uint8_t)(i * 5 + 7);
            cmm_buildGrid3Index(b);
            for (bool black : {false, true}) {
                t->blacksKnown = black;
                // The source black carries the salt in its second byte, so it changes between
                // rounds. It is planted in the buffer below, because random pixels would hardly
                // ever hit it.
                const uint8_t source[4] = {0, (uint8_t)salt, 0, 0}, dest[4] = {9, 8, 7, 6};
                std::memcpy(t->sourceBlack, source, 4);
                std::memcpy(t->destBlack, dest, 4);
                // Counts around multiples of eight: 64 and 72 are whole batches, 65 and 71 leave
                // one and seven pixels over. The large ones run long enough to go through several
                // chunks.
                for (int count : {64, 65, 71, 72, 100, 1001, 4099})
                for (bool smooth : {false, true}) {
                    std::vector<uint8_t> src = kt::randomBytes((size_t)count * 3, rng());
                    // Runs are 9 to 40 pixels long. The last pixel written is at most p + 39, so
                    // the loop's condition p + 40 < count keeps every copy inside the buffer.
                    for (int p = 5; p + 40 < count; p += 97) {
                        const int run = 9 + (int)(rng() % 32);
                        for (int q = 1; q < run; ++q) std::memcpy(&src[(size_t)(p + q) * 3], &src[(size_t)p * 3], 3);
                    }
                    for (int p = 2; p < count; p += 13) std::memcpy(&src[(size_t)p * 3], source, 3);
                    // The bits of p choose the edge value per channel: pixel 3 becomes (255, 255,
                    // 0) and pixel 14 becomes (0, 255, 255). This runs after the runs and blacks
                    // are placed and may break them up.
                    for (int p = 3; p < count; p += 11)
                        for (int c = 0; c < 3; ++c) src[(size_t)p * 3 + c] = (uint8_t)((p >> c) & 1 ? 255 : 0);
                    src[0] = 255;
                    src[src.size() - 1] = 0;
                    // Runs of 1 to 12 equal pixels (about six in seven
                    // repeat the one before), half of them one code off
                    // the run before in one channel, as in gradients.
                    for (int p = 1, left = 0; smooth && p < count; ++p) {
                        uint8_t *px = &src[(size_t)p * 3];
                        // left counts the repeats still owed. When it runs out, the pixel starts a
                        // new run: 0 to 11 repeats are drawn, which makes 1 to 12 equal pixels.
                        // Half the time the new pixel is the previous one with one low bit
                        // flipped, otherwise it keeps the bytes it had. Starting at p = 1 keeps px
                        // - 3 inside the buffer.
                        if (left-- > 0) {
                            std::memcpy(px, px - 3, 3);
                        } else {
                            left = (int)(rng() % 12);
                            if (rng() % 2 == 0) {
                                std::memcpy(px, px - 3, 3);
                                px[rng() % 3] ^= 1;
                            }
                        }
                    }
                    std::vector<uint8_t> want((size_t)count * outputs), got(want.size());
                    // The in-place buffers are sized by the output, which is enough because three
                    // or four output bytes are never fewer than the three input bytes.
                    std::vector<uint8_t> wantIn((size_t)count * outputs, 0x55), gotIn(wantIn.size(), 0x55);
                    std::memcpy(wantIn.data(), src.data(), src.size());
                    std::memcpy(gotIn.data(), src.data(), src.size());
                    // The expected bytes are made with the wide kernels off. The call returns the
                    // former setting, which is put back once both settings of the permute switch
                    // have been compared.
                    const int was = cmm_setWideKernels(0);
                    ASSERT_EQ(cmm_applyTransformCached(t.get(), src.data(), want.data(), count), 0);
                    ASSERT_EQ(cmm_applyTransformCached(t.get(), wantIn.data(), wantIn.data(), count), 0);
                    cmm_setWideKernels(1);
                    for (int permutes : {0, 1}) { // output tables gathered, or permuted where the processor can
                        std::fill(got.begin(), got.end(), 0xAA);
                        // The previous round converted this buffer in place, so its source pixels
                        // are gone and must be copied in again.
                        std::memcpy(gotIn.data(), src.data(), src.size());
                        const int permuting = cmm_setPermuteKernels(permutes);
                        ASSERT_EQ(cmm_applyTransformCached(t.get(), src.data(), got.data(), count), 0);
                        ASSERT_EQ(cmm_applyTransformCached(t.get(), gotIn.data(), gotIn.data(), count), 0);
                        // Put back before the assertions, since a failing ASSERT leaves the test
                        // at once and would otherwise leave the changed setting to the tests that
                        // follow.
                        cmm_setPermuteKernels(permuting);
                        ASSERT_EQ(got, want) << "3->" << outputs << " black " << black << " count " << count
                                             << " smooth " << smooth << " permutes " << permutes;
                        ASSERT_EQ(gotIn, wantIn) << "in place 3->" << outputs << " black " << black << " count "
                                                 << count << " smooth " << smooth << " permutes " << permutes;
                    }
                    cmm_setWideKernels(was);
                }
            }
        }
    }
}

// Generic blocks of three or four inputs and outputs, and 4-D blocks with
// three or four outputs, go through the eight-pixel kernel: the same bytes
// as the one-pixel loop, out of place and in place (pixels that grow run
// backward), for random nodes, curved inputs and uneven output tables,
// generic grids of 2 to 17 nodes, the 4-D block's black shortcut, counts
// that leave a remainder of every size, pixels of 0 and 255 (the last
// node, whose word with three values a node would end past the grid), and
// buffers where most pixels repeat the one before, which go by runs.
TEST(Kernel8, GenericAnd4DEightPixelKernelGivesTheOnePixelBytes) {
    if (!cmm_wideKernels()) GTEST_SKIP() << "this processor has no 256-bit instructions";
    FeatureWord fw(processorWord());
    struct Shape {
        int n, m, g; // g 0: the 4-D block
        bool black;
    };
    // Small grids of 2 and 3 nodes sit beside larger ones so that the last node, where reads come
    // closest to the end of the grid, is met often. The shortcut is asked for only with the 4-D
    // block.
    const Shape shapes[] = {{3, 3, 9, false},  {3, 4, 5, false}, {4, 3, 11, false}, {4, 4, 17, false},
                            {3, 3, 2, false},  {4, 4, 3, false}, {4, 3, 0, false},  {4, 3, 0, true},
                            {4, 4, 0, true}};
    std::mt19937 rng(29);
    for (const Shape &sh : shapes) {
        Transform8 t = sh.g ? genericTransform(sh.n, sh.m, sh.g, hashedNodes(31 + sh.g))
                            : grid4Transform(sh.m, hashedNodes(37), false);
        // The channel block's pointer tells the two kinds apart: genericTransform sets it,
        // grid4Transform leaves it empty. Each branch ends with the index build for its own block
        // type, after the curves are written.
        if (CMMChannelBlock *b = t->channelBlock) {
            kt::curvedTables8(sh.n, sh.m, b->inputCurves, b->outputTables);
            // Replaces the first channel's table after curvedTables8 has filled them all; the
            // order of the two lines matters. Entry 100 is 700 ^ 25 = 677, stored as 165.
            for (int i = 0; i < 256; ++i) b->outputTables[i] = (uint8_t)((i * 7) ^ (i >> 2)); // uneven, channel 0
            cmm_buildChannelIndex(b);
        } else {
            CMMGrid4Block *b4 = t->grid4Block;
            for (int c = 0; c < 4; ++c)
                for (int i = 0; i < 256; ++i) {
                    b4->inputCurves[c][i] = (uint16_t)std::lround(65535.0 * std::pow(i / 255.0, 0.5 + 0.3 * c));
                    b4->outputTables[c][i] = (uint8_t)(c == 2 ? 255 - i : (i * (3 + 2 * c)) ^ (i >> 3));
                }
            cmm_buildGrid4Index(b4);
            t->blacksKnown = sh.black;
            // A black with K at 255 and the other channels at 0, so the comparison has to include
            // the fourth byte.
            const uint8_t source[4] = {0, 0, 0, 255}, dest[4] = {9, 8, 7, 6};
            std::memcpy(t->sourceBlack, source, 4);
            std::memcpy(t->destBlack, dest, 4);
        }
        for (int count : {64, 67, 72, 79, 1001, 4099})
        for (bool smooth : {false, true}) {
            std::vector<uint8_t> src = kt::randomBytes((size_t)count * sh.n, rng());
            for (int p = 3; p < count; p += 11)
                for (int c = 0; c < sh.n; ++c) src[(size_t)p * sh.n + c] = (uint8_t)((p >> c) & 1 ? 255 : 0);
            // The last pixel of the buffer gets 255 in each channel, the far end of each axis,
            // where an access past the grid or past the buffer is most likely to show. In smooth
            // buffers the loop below may replace it.
            std::memset(&src[src.size() - sh.n], 255, sh.n);
            for (int p = 5; p < count; p += 13) std::memcpy(&src[(size_t)p * sh.n], t->sourceBlack, sh.n);
            // Smooth: runs of 1 to 12 equal pixels, half of them one code
            // off the run before in one channel (four inputs go by runs).
            for (int p = 1, left = 0; smooth && p < count; ++p) {
                uint8_t *px = &src[(size_t)p * sh.n];
                if (left-- > 0) {
                    std::memcpy(px, px - sh.n, sh.n);
                } else {
                    left = (int)(rng() % 12);
                    if (rng() % 2 == 0) {
                        std::memcpy(px, px - sh.n, sh.n);
                        px[rng() % sh.n] ^= 1;
                    }
                }
            }
            const size_t outBytes = (size_t)count * sh.m;
            std::vector<uint8_t> want(outBytes), got(outBytes, 0xAA);
            // Sized for the larger of source and output, as the 4->3 shapes shrink and the 3->4
            // shape grows.
            std::vector<uint8_t> wantIn(std::max(src.size(), outBytes), 0x55), gotIn(wantIn.size(), 0x55);
            std::memcpy(wantIn.data(), src.data(), src.size());
            std::memcpy(gotIn.data(), src.data(), src.size());
            const int was = cmm_setWideKernels(0);
            ASSERT_EQ(cmm_applyTransformCached(t.get(), src.data(), want.data(), count), 0);
            ASSERT_EQ(cmm_applyTransformCached(t.get(), wantIn.data(), wantIn.data(), count), 0);
            cmm_setWideKernels(1);
            ASSERT_EQ(cmm_applyTransformCached(t.get(), src.data(), got.data(), count), 0);
            ASSERT_EQ(cmm_applyTransformCached(t.get(), gotIn.data(), gotIn.data(), count), 0);
            cmm_setWideKernels(was);
            ASSERT_EQ(got, want) << sh.n << "->" << sh.m << " g " << sh.g << " black " << sh.black << " count " << count << " smooth " << smooth;
            // Compares the whole buffer, not only the output part. For shrinking pixels this
            // includes the leftover source bytes after the output, so a wide kernel that stored
            // beyond its last pixel would differ from the one-pixel loop.
            ASSERT_EQ(gotIn, wantIn) << "in place " << sh.n << "->" << sh.m << " g " << sh.g << " black " << sh.black
                                     << " count " << count << " smooth " << smooth;
        }
    }
}

// The transform's lock guards its colour cache alone: a conversion that
// finds the lock held by another thread does not wait for it, but converts
// every pixel itself and gives the same bytes; the kinds without a cache
// take no lock at all.
TEST(KernelThreads, ConversionsDoNotWaitForAHeldLock) {
    for (int word : {0, processorWord()}) {
        FeatureWord fw(word);
        std::vector<std::pair<std::string, Transform8>> kinds;
        kinds.emplace_back("3-D 3", grid3Transform(3, hashedNodes(51), true));
        kinds.emplace_back("3-D 4", grid3Transform(4, hashedNodes(52), true));
        kinds.emplace_back("4-D 3", grid4Transform(3, hashedNodes(53), true));
        kinds.emplace_back("proof", proofTransform(hashedNodes(54), true));
        kinds.emplace_back("generic", genericTransform(4, 6, 5, hashedNodes(55)));
        for (auto &kind : kinds) {
            CMMTransform *t = kind.second.get();
            const int kPixels = 3000;
            const std::vector<uint8_t> src = kt::randomBytes((size_t)kPixels * t->inputChannels, 70);
            // Taken while the lock is free, so these are the bytes of an undisturbed conversion,
            // and for the cached kinds the cache is already in use when the lock is taken.
            const std::vector<uint8_t> want = convert(t, src, kPixels);
            ASSERT_EQ(brain_TakeLock(t->lock), 0);
            // A thread can only be joined without a time limit. The future allows a wait that
            // gives up, so a conversion stuck on the lock becomes a failed check and not a test
            // that hangs.
            std::promise<std::vector<uint8_t>> done;
            std::future<std::vector<uint8_t>> result = done.get_future();
            std::thread other([&] {
                std::vector<uint8_t> out((size_t)kPixels * t->outputChannels);
                // The return value is not looked at: a refused call would leave the zeros of the
                // new buffer, and the comparison with the expected bytes would catch it.
                cmm_applyTransformCached(t, src.data(), out.data(), kPixels);
                done.set_value(out);
            });
            const bool finished = result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
            // The lock is given back before the join. If the conversion did wait for it, joining
            // first would never end, because the thread could not finish.
            brain_GiveLock(t->lock);
            other.join();
            EXPECT_TRUE(finished) << kind.first << " waited for the lock (word " << word << ")";
            EXPECT_EQ(result.get(), want) << kind.first << " word " << word;
            // The cache still serves afterwards.
            EXPECT_EQ(convert(t, src, kPixels), want) << kind.first;
        }
    }
}

// Eight threads convert through one 8-bit transform (its colour cache is
// shared state) and 16-bit transforms (a 4-D block, and a generic block of
// three inputs on a random buffer and on one made of runs, which goes by
// runs) at once; every thread gets the single-thread bytes. Run under
// ThreadSanitizer as well.
TEST(KernelThreads, EightThreadsShareOneTransformOfEachDepth) {
    FeatureWord fw(0); // the cached path, where the threads meet
    Transform8 t8 = grid3Transform(4, hashedNodes(12), true);
    Transform8 g8 = genericTransform(3, 3, 9, hashedNodes(13)); // locked, uncached
    Transform16 t16(cmm_newTransform16());
    t16->inputChannels = 4;
    t16->outputChannels = 4;
    t16->grid4Block = cmm_newGrid4Block16();
    std::mt19937 rng(5);
    // Node values depend on the order in which the filler calls this, as they come straight from
    // the generator. That is enough here: the expected bytes are computed from the same block, and
    // filling ends before any thread starts.
    kt::fillGrid4_16(t16->grid4Block, [&](const int *, uint16_t *v) {
        for (int o = 0; o < 4; ++o) v[o] = (uint16_t)(rng() >> 16);
    });

    Transform16 g16(cmm_newTransform16());
    g16->inputChannels = g16->outputChannels = 3;
    g16->channelBlock = cmm_newChannelBlock16(3, 3, 16);
    ASSERT_NE(g16->channelBlock, nullptr);
    kt::fillGeneric16(g16->channelBlock, [&](const int *, uint16_t *v) {
        for (int o = 0; o < 3; ++o) v[o] = (uint16_t)(rng() >> 16);
    });

    const int kPixels = 20000;
    const std::vector<uint8_t> src8 = kt::smoothBytes(kPixels, 3, 1);
    const std::vector<uint16_t> src16 = kt::randomWords((size_t)kPixels * 4, 2);
    const std::vector<uint8_t> want8 = convert(t8.get(), src8, kPixels), wantG = convert(g8.get(), src8, kPixels);
    std::vector<uint16_t> want16((size_t)kPixels * 4);
    ASSERT_EQ(cmm_applyTransformGeneric(t16.get(), src16.data(), want16.data(), kPixels), 0);
    std::vector<uint16_t> runs16 = kt::randomWords((size_t)kPixels * 3, 3);
    // Each run starts where the last one ended and has 1 + p % 13 pixels: pixel 0 alone, then 1 to
    // 2, 3 to 6, 7 to 14, 15 to 17 and so on. The 6 bytes copied are one pixel of three 16-bit
    // words.
    for (int p = 0; p < kPixels; p += 1 + p % 13)
        for (int q = p + 1; q < kPixels && q <= p + p % 13; ++q) std::memcpy(&runs16[3 * q], &runs16[3 * p], 6);
    std::vector<uint16_t> wantR((size_t)kPixels * 3), wantRuns((size_t)kPixels * 3);
    // src16 was made for four channels; with three inputs only its first 60000 words are read, cut
    // into different pixels.
    ASSERT_EQ(cmm_applyTransformGeneric(g16.get(), src16.data(), wantR.data(), kPixels), 0);
    ASSERT_EQ(cmm_applyTransformGeneric(g16.get(), runs16.data(), wantRuns.data(), kPixels), 0);
    // Computing want8 has filled the cache. Emptying it makes the threads fill it themselves, at
    // the same time, which is the situation under test.
    cmm_resetColorCache(&t8->colorCache);

    // One counter per thread. The threads write to different elements, so no lock is needed, and
    // the main thread reads them only after all joins. The workers count failures here and leave
    // the reporting to the main thread.
    std::vector<int> failures(8, 0);
    std::vector<std::thread> threads;
    for (int id = 0; id < 8; ++id)
        threads.emplace_back([&, id] {
            std::vector<uint8_t> out8((size_t)kPixels * 4), outG((size_t)kPixels * 3);
            // Whether a 16-bit conversion succeeds and gives `want`.
            auto gives16 = [&](const CMMTransform16 *t, const std::vector<uint16_t> &src,
                               const std::vector<uint16_t> &want) {
                std::vector<uint16_t> out(want.size());
                return cmm_applyTransformGeneric(t, src.data(), out.data(), kPixels) == 0 && out == want;
            };
            for (int round = 0; round < 4; ++round) {
                // Different slices first, so the threads fill the cache in different orders.
                const int first = (id * 2477) % kPixels;
                // Thread 1 converts pixels 2477 to the end and then 0 to 2476; thread 7 starts at
                // 17339. Together the two calls write the whole of out8. Thread 0 starts at 0 and
                // has no second part, so it converts one pixel again, because a count of 0 would
                // be refused. Later rounds find the cache already filled.
                if (cmm_applyTransformCached(t8.get(), src8.data() + 3 * first, out8.data() + 4 * first,
                                             kPixels - first) != 0 ||
                    cmm_applyTransformCached(t8.get(), src8.data(), out8.data(), first > 0 ? first : 1) != 0)
                    failures[id]++;
                if (out8 != want8) failures[id]++;
                if (cmm_applyTransformCached(g8.get(), src8.data(), outG.data(), kPixels) != 0 || outG != wantG)
                    failures[id]++;
                failures[id] += !gives16(t16.get(), src16, want16);
                failures[id] += !gives16(g16.get(), src16, wantR);
                failures[id] += !gives16(g16.get(), runs16, wantRuns);
            }
        });
    for (auto &th : threads) th.join();
    for (int id = 0; id < 8; ++id) EXPECT_EQ(failures[id], 0) << "thread " << id;
}

// Blocks with distinct, non-identity input curves and output tables per
// channel (one of each falling), through the cached paths, the processor
// routines and the generic and proofing kinds: every output byte must be
// its own channel's output table at the value that simplex interpolation
// in double precision gives at the position of the stored input curves
// (within the final rounding; the processor routines, which sum truncated
// 8-bit-scaled terms, within 0.75 of a code).
TEST(Kernel8, CurvedBlocksFollowEachChannelsCurves) {
    const int kPixels = 30000;
    const std::vector<uint8_t> src3 = kt::randomBytes(kPixels * 3, 81), src4 = kt::randomBytes(kPixels * 4, 82);
    // Position of input byte x on an axis of g nodes, from the stored curve.
    auto position = [](const uint16_t *curve, int x, int g) { return curve[x] * (g - 1) / 65535.0; };
    for (int outputs : {1, 3, 4})
        for (int word : {0, 1}) {
            if (word && outputs != 4) continue;
            FeatureWord fw(word ? processorWord() : 0);
            const double slack = word ? 0.75 : 0.5 + 1e-6;
            Transform8 t3 = newTransform(3, outputs), t4 = newTransform(4, outputs);
            t3->grid3Block = cmm_newGrid3Block();
            t4->grid4Block = cmm_newGrid4Block();
            kt::curveGrid3_8(t3->grid3Block);
            kt::curveGrid4_8(t4->grid4Block);
            // The caches are added by hand because these transforms do not come from
            // grid3Transform and grid4Transform, which would have filled the grids with other
            // nodes.
            initCache(t3.get());
            initCache(t4.get());
            const CMMGrid3Block *b3 = t3->grid3Block;
            const CMMGrid4Block *b4 = t4->grid4Block;
            const std::vector<uint8_t> out3 = convert(t3.get(), src3, kPixels), out4 = convert(t4.get(), src4, kPixels);
            for (int p = 0; p < kPixels; ++p) {
                double pos[4];
                for (int c = 0; c < 3; ++c) pos[c] = position(b3->inputCurves[c], src3[p * 3 + c], 16);
                for (int o = 0; o < outputs; ++o) {
                    double v = kt::referenceSimplex(3, 16, pos, o, [&](const int *c, int ch) {
                        return (double)b3->grid[c[0] * 4 + c[1] * 64 + c[2] * 1024 + ch];
                    });
                    // The slack goes with the interpolated value v and not with the output byte.
                    // Behind a steep output table, half a code before the lookup can become
                    // several codes after it.
                    ASSERT_TRUE(kt::outputTableNear(b3->outputTables[o], v, slack, out3[p * outputs + o]))
                        << "3-D outputs " << outputs << " processor " << word << " pixel " << p << " output " << o
                        << ": " << (int)out3[p * outputs + o] << " for table at " << v;
                }
                for (int c = 0; c < 4; ++c) pos[c] = position(b4->inputCurves[c], src4[p * 4 + c], 11);
                for (int o = 0; o < outputs; ++o) {
                    double v = kt::referenceSimplex(4, 11, pos, o, [&](const int *c, int ch) {
                        return (double)b4->grid[c[0] * 4 + c[1] * 44 + c[2] * 484 + c[3] * 5324 + ch];
                    });
                    ASSERT_TRUE(kt::outputTableNear(b4->outputTables[o], v, slack, out4[p * outputs + o]))
                        << "4-D outputs " << outputs << " processor " << word << " pixel " << p << " output " << o
                        << ": " << (int)out4[p * outputs + o] << " for table at " << v;
                }
            }
        }

    FeatureWord fw(0);
    // Proofing: three interpolated channels through their tables, K mapped.
    {
        Transform8 t = newTransform(4, 4);
        CMMProofBlock *b = cmm_newProofBlock();
        t->proofBlock = b;
        // This node function is made for three axes, so it is called with three coordinates
        // directly and needs no padding.
        auto nodes = kt::curvedNodes(3, 16);
        for (int k = 0; k < 16; ++k)
            for (int j = 0; j < 16; ++j)
                for (int i = 0; i < 16; ++i) {
                    int c[3] = {i, j, k};
                    uint16_t v[8];
                    nodes(c, v);
                    for (int o = 0; o < 3; ++o) b->grid[i * 3 + j * 48 + k * 768 + o] = kt::toByte(v[o]);
                }
        // curvedTables8 expects its tables in one flat run of 256 entries per channel. The block's
        // two-dimensional arrays have that layout, so the address of the first element serves.
        kt::curvedTables8(3, 3, &b->inputCurves[0][0], &b->outputTables[0][0]);
        for (int i = 0; i < 256; ++i) b->kMap[i] = (uint8_t)(255 - i / 2);
        cmm_buildProofIndex(b);
        initCache(t.get());
        const std::vector<uint8_t> out = convert(t.get(), src4, kPixels);
        for (int p = 0; p < kPixels; ++p) {
            double pos[3];
            for (int c = 0; c < 3; ++c) pos[c] = position(b->inputCurves[c], src4[p * 4 + c], 16);
            for (int o = 0; o < 3; ++o) {
                double v = kt::referenceSimplex(3, 16, pos, o, [&](const int *c, int ch) {
                    return (double)b->grid[c[0] * 3 + c[1] * 48 + c[2] * 768 + ch];
                });
                ASSERT_TRUE(kt::outputTableNear(b->outputTables[o], v, 0.5 + 1e-6, out[p * 4 + o]))
                    << "proof pixel " << p << " output " << o;
            }
            ASSERT_EQ(out[p * 4 + 3], b->kMap[src4[p * 4 + 3]]);
        }
    }

    // Generic: weights in 1/65536, so the rounding may fall a little apart.
    struct Shape {
        int n, m, g;
    } shapes[] = {{1, 4, 9}, {2, 6, 17}, {3, 3, 7}, {4, 2, 5}, {5, 8, 3}};
    // These transforms have no cache. Output counts up to 8 go beyond the four of the other grid
    // kinds.
    for (const Shape &sh : shapes) {
        Transform8 t = newTransform(sh.n, sh.m);
        t->channelBlock = cmm_newChannelBlock(sh.n, sh.m, sh.g);
        kt::curveGeneric8(t->channelBlock);
        const CMMChannelBlock *b = t->channelBlock;
        const int pixels = 5000;
        const std::vector<uint8_t> src = kt::randomBytes((size_t)pixels * sh.n, 90 + sh.n);
        const std::vector<uint8_t> out = convert(t.get(), src, pixels);
        for (int p = 0; p < pixels; ++p) {
            double pos[8];
            for (int c = 0; c < sh.n; ++c) pos[c] = position(b->inputCurves + c * 256, src[(size_t)p * sh.n + c], sh.g);
            for (int o = 0; o < sh.m; ++o) {
                double v = kt::referenceSimplex(sh.n, sh.g, pos, o, [&](const int *c, int ch) {
                    long off = 0;
                    for (int a = 0; a < sh.n; ++a) off += (long)c[a] * b->strides[a];
                    return (double)b->grid[off + ch];
                });
                ASSERT_TRUE(kt::outputTableNear(b->outputTables + o * 256, v, 0.51, out[(size_t)p * sh.m + o]))
                    << "generic " << sh.n << "->" << sh.m << " pixel " << p << " output " << o;
            }
        }
    }
}

// The kinds without a grid, with a different output table per channel:
// matrix/TRC (u = input curve, x = (M u) >> 12 clamped to 0..4095, then the
// channel's 4096-entry table) and the gray table (the colour at the high
// byte of the input curve, each byte through its channel's table).
TEST(Kernel8, TableKindsUseEachChannelsOwnTables) {
    FeatureWord fw(0);
    Transform8 m = matrixTransform(kMixingMatrix);
    CMMMatrixShaperBlock *mb = m->matrixBlock;
    for (int c = 0; c < 3; ++c) {
        // The tables are replaced after matrixTransform has built the block. Nothing is derived
        // from them in advance, so the new ones count from the next conversion on.
        for (int i = 0; i < 256; ++i) mb->inputCurves[c][i] = kt::unit16(kt::curvedInput(c, i / 255.0));
        for (int e = 0; e < 4096; ++e) mb->outputTables[c][e] = kt::unit8(kt::curvedOutput(c, e / 4095.0));
    }
    const int kPixels = 20000;
    const std::vector<uint8_t> src = kt::randomBytes(kPixels * 3, 95);
    std::vector<uint8_t> out = convert(m.get(), src, kPixels);
    for (int p = 0; p < kPixels; ++p)
        for (int i = 0; i < 3; ++i) {
            int64_t sum = 0;
            for (int j = 0; j < 3; ++j) sum += (int64_t)kMixingMatrix[i][j] * mb->inputCurves[j][src[p * 3 + j]];
            // std::floor matches an arithmetic right shift by 12 for negative sums as well. For
            // curve values (65535, 0, 0), channel 0 gets 13107000 / 4096, cut to 3199, while
            // channel 1 gets -480 and is clamped to entry 0.
            const int x = (int)std::clamp<int64_t>((int64_t)std::floor(sum / 4096.0), 0, 4095);
            ASSERT_EQ(out[p * 3 + i], mb->outputTables[i][x]) << "matrix pixel " << p << " channel " << i;
        }

    std::vector<uint8_t> gray(256);
    for (int i = 0; i < 256; ++i) gray[i] = (uint8_t)i;
    for (int outputs : {1, 3, 4}) {
        Transform8 t = grayTableTransform(outputs, false);
        CMMGrayTableBlock *b = t->grayTableBlock;
        // The gray input uses curve number 3, one that the matrix part above does not use for its
        // three channels.
        for (int i = 0; i < 256; ++i) b->inputCurves[i] = kt::unit16(kt::curvedInput(3, i / 255.0));
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 256; ++i) b->outputTables[k][i] = kt::unit8(kt::curvedOutput(k, i / 255.0));
        std::vector<uint8_t> g = convert(t.get(), gray, 256);
        for (int i = 0; i < 256; ++i) {
            // Only the high byte of the curve value picks the colour, without interpolation
            // between entries: a curve value of 0x80FF still selects entry 128. Each byte of that
            // colour then goes through the table of its own output channel.
            const uint8_t *colour = b->colours[b->inputCurves[i] >> 8];
            for (int k = 0; k < outputs; ++k)
                ASSERT_EQ(g[i * outputs + k], b->outputTables[k][colour[k]]) << "gray table " << outputs << " input " << i;
        }
    }
}
