// Processor feature test and pixel kernels: every variant against an
// independent reference (sorting the axes directly instead of the
// compare-and-swap network with its vertex rows) and against each other.

// The internal call records let the test run each instruction set's front
// end directly.
#define CMM_SIMD_INTERNAL
#include "engine/transform/simd.h"
#include "engine/transform/colourcache.h"
#include "engine/transform/transform.h"

#include "tests/engine/transform/kernel_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string.h>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Variants of each kernel available on this processor.

typedef void (*Kernel16)(int, uint16_t *, ptrdiff_t, const uint16_t *, const uint32_t (*)[4096],
                         const uint16_t (*)[16385]);
typedef void (*Kernel3to4)(int, const uint8_t *, uint8_t *, const uint8_t *, const int32_t (*)[256],
                           const int32_t (*)[256], const uint8_t (*)[256]);
typedef Kernel3to4 Kernel4;

template <typename K> struct Variant {
    std::string name;
    K fn;
};

std::vector<Variant<Kernel16>> variants3to4Pixels16() {
    std::vector<Variant<Kernel16>> v = {{"scalar", cmm_convert3to4Pixels16Scalar}};
#ifdef CMM_HAVE_X86_KERNELS
    int f = cmm_cpuFeatures();
    if (f & CMM_CPU_SSE2) v.push_back({"sse2", cmm_convert3to4Pixels16Sse2});
    if (f & CMM_CPU_SSSE3) v.push_back({"ssse3", cmm_convert3to4Pixels16Ssse3});
    if (f & CMM_CPU_SSE41) v.push_back({"sse4.1", cmm_convert3to4Pixels16Sse41});
#endif
    return v;
}

std::vector<Variant<Kernel16>> variants4to4Pixels16() {
    std::vector<Variant<Kernel16>> v = {{"scalar", cmm_convert4to4Pixels16Scalar}};
#ifdef CMM_HAVE_X86_KERNELS
    int f = cmm_cpuFeatures();
    if (f & CMM_CPU_SSE2) v.push_back({"sse2", cmm_convert4to4Pixels16Sse2});
    if (f & CMM_CPU_SSSE3) v.push_back({"ssse3", cmm_convert4to4Pixels16Ssse3});
    if (f & CMM_CPU_SSE41) v.push_back({"sse4.1", cmm_convert4to4Pixels16Sse41});
#endif
    return v;
}

std::vector<Variant<Kernel3to4>> variants3to4Bytes() {
    std::vector<Variant<Kernel3to4>> v = {{"scalar", cmm_convert3to4BytesScalar},
                                          {"selected", cmm_convert3to4Bytes},
                                          {"interpGrid3To4Simd", cmm_interpGrid3To4Simd}};
#ifdef CMM_HAVE_X86_KERNELS
    if (cmm_cpuFeatures() & CMM_CPU_SSE2) v.push_back({"sse2", cmm_convert3to4BytesSse2});
#endif
    return v;
}

std::vector<Variant<Kernel4>> variants4Bytes() {
    std::vector<Variant<Kernel4>> v = {{"scalar", cmm_convert4BytesScalar},
                                       {"selected", cmm_convert4Bytes},
                                       {"interpGrid4To4Simd", cmm_interpGrid4To4Simd}};
#ifdef CMM_HAVE_X86_KERNELS
    if (cmm_cpuFeatures() & CMM_CPU_SSE2) v.push_back({"sse2", cmm_convert4BytesSse2});
#endif
    return v;
}

// ---------------------------------------------------------------------------
// Random tables in the layouts of the grid blocks.

const int kStrides3[3] = {4, 64, 1024};
const int kStrides4[4] = {4, 44, 484, 5324};

struct Tables16 {
    int inputs;
    std::vector<uint16_t> grid;                  // halved grid: 0..32768
    std::vector<std::array<uint32_t, 4096>> packed;
    std::vector<std::array<uint16_t, 16385>> out;
};

// Fractions drawn mostly at random, with a share of the extremes and of
// equal values so that ties in the sort are exercised.
uint32_t drawFraction(std::mt19937_64 &rng, uint32_t one) {
    switch (rng() % 8) {
    case 0: return 0;
    case 1: return one;
    case 2: return one / 2;
    case 3: return one - 1;
    default: return (uint32_t)(rng() % (one + 1));
    }
}

Tables16 randomTables16(int inputs, uint64_t seed) {
    std::mt19937_64 rng(seed);
    Tables16 t;
    t.inputs = inputs;
    int nodes = inputs == 3 ? 16 : 11;
    t.grid.assign(inputs == 3 ? CMM_GRID3_SIZE : CMM_GRID4_SIZE, 0);
    for (auto &g : t.grid) {
        uint32_t r = (uint32_t)(rng() % 10);
        g = (uint16_t)(r == 0 ? 0 : r == 1 ? 32768 : rng() % 32769);
    }
    t.packed.resize(inputs);
    for (int c = 0; c < inputs; c++) {
        const int *strides = inputs == 3 ? kStrides3 : kStrides4;
        for (auto &e : t.packed[c]) {
            uint32_t node = (uint32_t)(rng() % nodes);
            e = (drawFraction(rng, 32768) << 16) | (node * strides[c]);
        }
    }
    t.out.resize(4);
    for (auto &o : t.out)
        for (auto &x : o) x = (uint16_t)rng();
    return t;
}

struct Tables8 {
    int inputs;
    std::vector<uint8_t> grid;
    int32_t index[4][256];
    int32_t fraction[4][256];
    uint8_t out[4][256];
};

std::unique_ptr<Tables8> randomTables8(int inputs, uint64_t seed) {
    std::mt19937_64 rng(seed);
    auto t = std::make_unique<Tables8>();
    t->inputs = inputs;
    int nodes = inputs == 3 ? 16 : 11;
    t->grid.assign(inputs == 3 ? CMM_GRID3_SIZE : CMM_GRID4_SIZE, 0);
    for (auto &g : t->grid) {
        uint32_t r = (uint32_t)(rng() % 10);
        g = (uint8_t)(r == 0 ? 0 : r == 1 ? 255 : rng());
    }
    const int *strides = inputs == 3 ? kStrides3 : kStrides4;
    for (int c = 0; c < 4; c++)
        for (int b = 0; b < 256; b++) {
            t->index[c][b] = c < inputs ? (int32_t)((rng() % nodes) * strides[c]) : 0;
            t->fraction[c][b] = c < inputs ? (int32_t)drawFraction(rng, 65535) : 0;
            t->out[c][b] = (uint8_t)rng();
        }
    return t;
}

// ---------------------------------------------------------------------------
// Independent reference: order the axes by fraction (largest first), walk
// from the base node one axis at a time to the diagonal node.

struct Walk {
    uint32_t node[5];   // offsets of the visited nodes
    uint32_t weight[5]; // weight of each node
};

Walk walk(int inputs, const uint32_t *frac, uint32_t offset, uint32_t one, const int *strides) {
    int axes[4] = {0, 1, 2, 3};
    for (int i = 1; i < inputs; i++) // insertion sort, largest fraction first
        for (int k = i; k > 0 && frac[axes[k]] > frac[axes[k - 1]]; k--) std::swap(axes[k], axes[k - 1]);
    Walk w;
    w.node[0] = offset;
    uint32_t prevFrac = one;
    for (int k = 0; k < inputs; k++) {
        w.node[k + 1] = w.node[k] + strides[axes[k]];
        w.weight[k] = prevFrac - frac[axes[k]];
        prevFrac = frac[axes[k]];
    }
    w.weight[inputs] = prevFrac;
    return w;
}

void reference16(const Tables16 &t, const uint16_t in[4], uint16_t out[4]) {
    uint32_t frac[4], off = 0;
    for (int c = 0; c < t.inputs; c++) {
        uint32_t e = t.packed[c][in[c] >> 4];
        frac[c] = e >> 16;
        off += e & 0xFFFF;
    }
    Walk w = walk(t.inputs, frac, off & 0xFFFF, 32768, t.inputs == 3 ? kStrides3 : kStrides4);
    for (int j = 0; j < 4; j++) {
        uint64_t s = 32768;
        for (int k = 0; k <= t.inputs; k++) s += (uint64_t)w.weight[k] * t.grid[w.node[k] + j];
        EXPECT_LE(s >> 16, 16384u);
        out[j] = t.out[j][s >> 16];
    }
}

void reference8(const Tables8 &t, const uint8_t *in, uint8_t out[4]) {
    uint32_t frac[4], off = 0;
    for (int c = 0; c < t.inputs; c++) {
        frac[c] = (uint32_t)t.fraction[c][in[c]];
        off += (uint32_t)t.index[c][in[c]];
    }
    Walk w = walk(t.inputs, frac, off, 65535, t.inputs == 3 ? kStrides3 : kStrides4);
    for (int j = 0; j < 4; j++) {
        uint32_t sum = t.inputs == 3 ? 129 : 131;
        for (int k = 0; k <= t.inputs; k++) {
            uint32_t lane = t.grid[w.node[k] + j] * (t.inputs == 3 ? 256u : 257u);
            sum = std::min(65535u, sum + ((w.weight[k] * lane) >> 16));
        }
        out[j] = t.out[j][t.inputs == 3 ? sum >> 8 : (sum - (sum >> 8)) >> 8];
    }
}

// 16-bit pixels: random values with a share of table-boundary values.
std::vector<uint16_t> randomPixels16(int count, int inputs, uint64_t seed) {
    static const uint16_t edges[] = {0, 1, 15, 16, 4095, 4096, 4369, 32767, 32768, 65519, 65520, 65535};
    std::mt19937_64 rng(seed);
    std::vector<uint16_t> px(count * 4);
    for (int i = 0; i < count; i++)
        for (int c = 0; c < 4; c++) {
            uint16_t v = rng() % 4 == 0 ? edges[rng() % 12] : (uint16_t)rng();
            px[i * 4 + c] = c < inputs ? v : (uint16_t)rng(); // the spare value is noise
        }
    return px;
}

// ---------------------------------------------------------------------------
// Feature test

TEST(SimdFeatures, CpuidBitsMapToTheFeatureWord) {
    struct Case {
        uint32_t ecx, edx;
        int word;
    } cases[] = {
        {0, 0, 0},
        {0, 1u << 23, CMM_CPU_MMX},
        {0, 1u << 24, 0}, // FXSR is not part of the word: bit 1 stays 0
        {0, 1u << 25, CMM_CPU_SSE},
        {0, 1u << 26, CMM_CPU_SSE2},
        {1u << 0, 0, CMM_CPU_SSE3},
        {1u << 9, 0, CMM_CPU_SSSE3},
        {1u << 19, 0, CMM_CPU_SSE41},
        {1u << 20, 0, CMM_CPU_SSE42},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFD},
        {~((1u << 0) | (1u << 9) | (1u << 19) | (1u << 20)),
         ~((1u << 23) | (1u << 25) | (1u << 26)), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cmm_cpuFeatureBits(c.ecx, c.edx), c.word) << std::hex << c.ecx << " " << c.edx;
}

TEST(SimdFeatures, ProcessorWordIsFilledOnceAndCanBeOverridden) {
    int w = cmm_cpuFeatures();
    EXPECT_EQ(w & 0x02, 0);
#if defined(__x86_64__)
    EXPECT_NE(w & CMM_CPU_SSE2, 0); // every x86-64 processor has SSE2
#endif
    EXPECT_EQ(cmm_initCpuFeatureWord(), w);
    EXPECT_EQ(cmm_cpuFeatureWordSet, 1);
    cmm_setCpuFeatureWord(0);
    EXPECT_EQ(cmm_initCpuFeatureWord(), 0); // filled once: no second determination
    cmm_setCpuFeatureWord(w);
    EXPECT_EQ(cmm_cpuFeatureWord, w);
}

// ---------------------------------------------------------------------------
// 16-bit-table kernels

void check16(int inputs, uint64_t seed) {
    Tables16 t = randomTables16(inputs, seed);
    const int count = 20000;
    std::vector<uint16_t> px = randomPixels16(count, inputs, seed + 1);
    std::vector<uint16_t> expect(px);
    for (int i = 0; i < count; i++) reference16(t, &px[i * 4], &expect[i * 4]);
    auto variants = inputs == 3 ? variants3to4Pixels16() : variants4to4Pixels16();
    for (const auto &v : variants) {
        std::vector<uint16_t> buf(px);
        v.fn(count, buf.data(), 8, t.grid.data(),
             reinterpret_cast<const uint32_t(*)[4096]>(t.packed.data()),
             reinterpret_cast<const uint16_t(*)[16385]>(t.out.data()));
        ASSERT_EQ(buf, expect) << v.name << " seed " << seed;
    }
    // The selecting entry with each feature word, including none at all.
    for (int features : {0, CMM_CPU_SSE2, CMM_CPU_SSE2 | CMM_CPU_SSSE3, 0xFD}) {
        std::vector<uint16_t> buf(px);
        (inputs == 3 ? cmm_convert3to4Pixels16 : cmm_convert4to4Pixels16)(
            count, buf.data(), 8, t.grid.data(),
            reinterpret_cast<const uint32_t(*)[4096]>(t.packed.data()),
            reinterpret_cast<const uint16_t(*)[16385]>(t.out.data()), features);
        ASSERT_EQ(buf, expect) << "features " << features;
    }
}

TEST(SimdPixels16, ThreeInputVariantsMatchReferenceOnRandomTables) {
    for (uint64_t seed = 1; seed <= 12; seed++) check16(3, seed * 1000);
}

TEST(SimdPixels16, FourInputVariantsMatchReferenceOnRandomTables) {
    for (uint64_t seed = 1; seed <= 12; seed++) check16(4, seed * 1000 + 7);
}

// Every combination of boundary values of the 12-bit table positions.
TEST(SimdPixels16, EdgeValueCombinationsAgreeAcrossVariants) {
    static const uint16_t edges[] = {0, 15, 16, 4368, 4369, 32767, 32768, 65520, 65535};
    for (int inputs : {3, 4}) {
        Tables16 t = randomTables16(inputs, 77 + inputs);
        std::vector<uint16_t> px;
        int n = inputs == 3 ? 9 * 9 * 9 : 9 * 9 * 9 * 9;
        for (int i = 0; i < n; i++) {
            int k = i;
            for (int c = 0; c < 4; c++) {
                px.push_back(c < inputs ? edges[k % 9] : 0);
                k /= 9;
            }
        }
        std::vector<uint16_t> expect(px);
        for (int i = 0; i < n; i++) reference16(t, &px[i * 4], &expect[i * 4]);
        for (const auto &v : inputs == 3 ? variants3to4Pixels16() : variants4to4Pixels16()) {
            std::vector<uint16_t> buf(px);
            v.fn(n, buf.data(), 8, t.grid.data(),
                 reinterpret_cast<const uint32_t(*)[4096]>(t.packed.data()),
                 reinterpret_cast<const uint16_t(*)[16385]>(t.out.data()));
            EXPECT_EQ(buf, expect) << v.name << " inputs " << inputs;
        }
    }
}

// Built through the block's own index builder with identity input curves:
// a pixel on a node with grid value v gives index (((v + 1) >> 1) + 1) >> 1,
// 16384 for v = 65535 at (65535, 65535, 65535).
TEST(SimdPixels16, NodePixelsGiveTheHalvedNodeValue) {
    std::unique_ptr<CMMGrid3Block16, void (*)(void *)> b(cmm_newGrid3Block16(), free);
    ASSERT_TRUE(b);
    std::mt19937_64 rng(5);
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < 4096; i++) b->inputCurves[c][i] = (uint16_t)((i << 4) | (i >> 8));
    for (int i = 0; i < 16 * 16 * 16 * 4; i++) b->grid[i] = (uint16_t)rng();
    b->grid[(15 * 1092) + 0] = 65535;
    b->grid[(15 * 1092) + 3] = 65535;
    for (int i = 0; i < CMM_GRID3_SIZE; i++) b->halvedGrid[i] = (uint16_t)((b->grid[i] + 1) >> 1);
    for (int j = 0; j < 4; j++)
        for (int k = 0; k < CMM_FINE_TABLE_SIZE; k++) b->fineOutputTables16[j][k] = (uint16_t)k;
    cmm_buildGrid3Index16(b.get());
    EXPECT_EQ(b->packedTables[0][4095], 15u * 4);
    EXPECT_EQ(b->packedTables[2][4095], 15u * 1024);

    std::vector<uint16_t> px, expect;
    for (int i = 0; i < 16; i++)
        for (int j = 0; j < 16; j++)
            for (int k = 0; k < 16; k++) {
                uint16_t in[4] = {(uint16_t)(i * 4369), (uint16_t)(j * 4369), (uint16_t)(k * 4369), 9};
                px.insert(px.end(), in, in + 4);
                const uint16_t *node = &b->grid[i * 4 + j * 64 + k * 1024];
                for (int o = 0; o < 4; o++) expect.push_back((uint16_t)((((node[o] + 1) >> 1) + 1) >> 1));
            }
    // k * 4369 reads table entry 273 k, whose identity curve value is 4369 k:
    // every pixel sits exactly on a node.
    for (const auto &v : variants3to4Pixels16()) {
        std::vector<uint16_t> buf(px);
        v.fn((int)(buf.size() / 4), buf.data(), 8, b->halvedGrid, b->packedTables, b->fineOutputTables16);
        EXPECT_EQ(buf, expect) << v.name;
        EXPECT_EQ(buf[buf.size() - 4], 16384) << v.name;
        EXPECT_EQ(buf[buf.size() - 1], 16384) << v.name;
    }
}

// Runs of equal pixels are copied; the copy must come from the previous
// pixel's input, not from memory the conversion has already overwritten.
TEST(SimdPixels16, RepeatedPixelsEqualPixelByPixelConversion) {
    for (int inputs : {3, 4}) {
        Tables16 t = randomTables16(inputs, 31 + inputs);
        std::mt19937_64 rng(9);
        const uint16_t alphabet[3][4] = {{100, 200, 300, 1}, {100, 200, 300, 2}, {65535, 0, 4369, 3}};
        const int n = 3000;
        std::vector<uint16_t> px(n * 4);
        for (int i = 0; i < n; i++) memcpy(&px[i * 4], alphabet[rng() % 3], 8);
        for (const auto &v : inputs == 3 ? variants3to4Pixels16() : variants4to4Pixels16()) {
            std::vector<uint16_t> whole(px), single(px);
            auto packed = reinterpret_cast<const uint32_t(*)[4096]>(t.packed.data());
            auto out = reinterpret_cast<const uint16_t(*)[16385]>(t.out.data());
            v.fn(n, whole.data(), 8, t.grid.data(), packed, out);
            for (int i = 0; i < n; i++) v.fn(1, &single[i * 4], 8, t.grid.data(), packed, out);
            EXPECT_EQ(whole, single) << v.name << " inputs " << inputs;
        }
    }
}

// A stride wider than the pixel leaves the gaps alone.
TEST(SimdPixels16, StrideSkipsTheGaps) {
    Tables16 t = randomTables16(3, 3);
    const int n = 500;
    std::vector<uint16_t> packedPx = randomPixels16(n, 3, 4);
    std::vector<uint16_t> expect(packedPx);
    for (int i = 0; i < n; i++) reference16(t, &packedPx[i * 4], &expect[i * 4]);
    for (const auto &v : variants3to4Pixels16()) {
        std::vector<uint16_t> wide(n * 8, 0xABCD);
        for (int i = 0; i < n; i++) memcpy(&wide[i * 8], &packedPx[i * 4], 8);
        v.fn(n, wide.data(), 16, t.grid.data(), reinterpret_cast<const uint32_t(*)[4096]>(t.packed.data()),
             reinterpret_cast<const uint16_t(*)[16385]>(t.out.data()));
        for (int i = 0; i < n; i++) {
            ASSERT_EQ(0, memcmp(&wide[i * 8], &expect[i * 4], 8)) << v.name << " pixel " << i;
            for (int g = 4; g < 8; g++) ASSERT_EQ(wide[i * 8 + g], 0xABCD) << v.name;
        }
    }
}

// ---------------------------------------------------------------------------
// 8-bit-table kernels

// All 2^24 pixels through the 3-input kernel: every variant against the
// portable twin, and a sample against the reference.
TEST(SimdBytes, ThreeInputAllPixelsAgreeAcrossVariants) {
    for (uint64_t seed : {11u}) {
        auto t = randomTables8(3, seed);
        const int n = 1 << 24;
        std::vector<uint8_t> src(3 * (size_t)n);
        for (int i = 0; i < n; i++) {
            src[3 * (size_t)i] = (uint8_t)i;
            src[3 * (size_t)i + 1] = (uint8_t)(i >> 8);
            src[3 * (size_t)i + 2] = (uint8_t)(i >> 16);
        }
        std::vector<uint8_t> expect(4 * (size_t)n);
        cmm_convert3to4BytesScalar(n, src.data() + src.size(), expect.data() + expect.size(), t->grid.data(),
                                   t->index, t->fraction, t->out);
        for (int i = 0; i < n; i += 997) {
            uint8_t ref[4];
            reference8(*t, &src[3 * (size_t)i], ref);
            ASSERT_EQ(0, memcmp(ref, &expect[4 * (size_t)i], 4)) << "pixel " << i;
        }
        for (const auto &v : variants3to4Bytes()) {
            std::vector<uint8_t> dst(4 * (size_t)n, 0x5A);
            v.fn(n, src.data() + src.size(), dst.data() + dst.size(), t->grid.data(), t->index, t->fraction,
                 t->out);
            ASSERT_TRUE(dst == expect) << v.name;
        }
    }
}

TEST(SimdBytes, FourInputVariantsMatchReference) {
    for (uint64_t seed = 21; seed <= 26; seed++) {
        auto t = randomTables8(4, seed);
        std::mt19937_64 rng(seed);
        const int n = 200000;
        std::vector<uint8_t> src(4 * n);
        for (auto &b : src) b = rng() % 5 == 0 ? (rng() % 2 ? 0 : 255) : (uint8_t)rng();
        std::vector<uint8_t> expect(4 * n);
        for (int i = 0; i < n; i++) reference8(*t, &src[4 * i], &expect[4 * i]);
        for (const auto &v : variants4Bytes()) {
            std::vector<uint8_t> dst(4 * n, 0x5A);
            v.fn(n, src.data(), dst.data(), t->grid.data(), t->index, t->fraction, t->out);
            ASSERT_TRUE(dst == expect) << v.name << " seed " << seed;
        }
    }
}

// Saturation of the 4-input lanes: all nodes 255 with the largest weight sum.
TEST(SimdBytes, FourInputSaturatedLanesReadTheLastTableEntry) {
    auto t = randomTables8(4, 5);
    std::fill(t->grid.begin(), t->grid.end() - 5856, 255);
    for (int c = 0; c < 4; c++)
        for (int b = 0; b < 256; b++) {
            t->index[c][b] = 0;
            t->fraction[c][b] = b; // weights still sum to 65535
            t->out[c][b] = (uint8_t)b;
        }
    std::vector<uint8_t> src = {0, 0, 0, 0, 7, 9, 200, 3, 255, 255, 255, 255};
    for (const auto &v : variants4Bytes()) {
        std::vector<uint8_t> dst(src.size());
        v.fn(3, src.data(), dst.data(), t->grid.data(), t->index, t->fraction, t->out);
        for (uint8_t x : dst) EXPECT_EQ(x, 255) << v.name;
    }
}

// In-place expansion: n 3-byte pixels at the start of a 4n-byte buffer.
TEST(SimdBytes, InPlaceExpansionEqualsSeparateBuffers) {
    auto t = randomTables8(3, 41);
    std::mt19937_64 rng(41);
    for (int n : {1, 2, 3, 4, 5, 17, 1000}) {
        std::vector<uint8_t> src(3 * n);
        for (auto &b : src) b = rng() % 3 == 0 ? 0 : (uint8_t)rng();
        if (n > 3) memcpy(&src[3], &src[0], 3); // a repeat among the first pixels
        for (const auto &v : variants3to4Bytes()) {
            std::vector<uint8_t> sep(4 * n), inPlace(4 * n, 0xEE);
            memcpy(inPlace.data(), src.data(), src.size());
            v.fn(n, src.data() + src.size(), sep.data() + sep.size(), t->grid.data(), t->index, t->fraction, t->out);
            v.fn(n, inPlace.data() + src.size(), inPlace.data() + inPlace.size(), t->grid.data(), t->index,
                 t->fraction, t->out);
            EXPECT_EQ(inPlace, sep) << v.name << " n " << n;
        }
    }
}

TEST(SimdBytes, FourInputInPlaceAndRepeatsEqualSinglePixels) {
    auto t = randomTables8(4, 51);
    std::mt19937_64 rng(51);
    const uint8_t alphabet[3][4] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {12, 250, 3, 99}};
    const int n = 2000;
    std::vector<uint8_t> src(4 * n);
    for (int i = 0; i < n; i++) memcpy(&src[4 * i], alphabet[rng() % 3], 4);
    for (const auto &v : variants4Bytes()) {
        std::vector<uint8_t> single(4 * n), inPlace(src);
        for (int i = 0; i < n; i++)
            v.fn(1, &src[4 * i], &single[4 * i], t->grid.data(), t->index, t->fraction, t->out);
        v.fn(n, inPlace.data(), inPlace.data(), t->grid.data(), t->index, t->fraction, t->out);
        EXPECT_EQ(inPlace, single) << v.name;
    }
    // Three-input repeats, walked backward.
    auto t3 = randomTables8(3, 52);
    std::vector<uint8_t> src3(3 * n);
    for (int i = 0; i < n; i++) memcpy(&src3[3 * i], alphabet[rng() % 3] + 1, 3);
    for (const auto &v : variants3to4Bytes()) {
        std::vector<uint8_t> single(4 * n), whole(4 * n);
        for (int i = 0; i < n; i++)
            v.fn(1, &src3[3 * i + 3], &single[4 * i + 4], t3->grid.data(), t3->index, t3->fraction, t3->out);
        v.fn(n, src3.data() + src3.size(), whole.data() + whole.size(), t3->grid.data(), t3->index, t3->fraction,
             t3->out);
        EXPECT_EQ(whole, single) << v.name;
    }
}

// With an identity grid, identity curves and identity output tables built
// by the block's own index builder, every 3-byte pixel comes back within
// one code of itself (and the fourth output byte is 0).
TEST(SimdBytes, IdentityGridPassesPixelsWithinOneCode) {
    std::unique_ptr<CMMGrid3Block, void (*)(void *)> b(cmm_newGrid3Block(), free);
    ASSERT_TRUE(b);
    for (int k = 0; k < 16; k++)
        for (int j = 0; j < 16; j++)
            for (int i = 0; i < 16; i++) {
                uint8_t *node = &b->grid[i * 4 + j * 64 + k * 1024];
                node[0] = (uint8_t)(i * 17);
                node[1] = (uint8_t)(j * 17);
                node[2] = (uint8_t)(k * 17);
            }
    for (int c = 0; c < 3; c++)
        for (int v = 0; v < 256; v++) b->inputCurves[c][v] = (uint16_t)(v * 257);
    for (int c = 0; c < 4; c++)
        for (int v = 0; v < 256; v++) b->outputTables[c][v] = (uint8_t)v;
    cmm_buildGrid3Index(b.get());
    const int n = 1 << 24;
    std::vector<uint8_t> buf(4 * (size_t)n);
    for (int i = 0; i < n; i++) memcpy(&buf[3 * (size_t)i], &i, 3);
    cmm_interpGrid3To4Simd(n, buf.data() + 3 * (size_t)n, buf.data() + buf.size(), b->grid, b->indexTables,
                           b->fractionTables, b->outputTables);
    int worst = 0;
    for (int i = 0; i < n; i++) {
        const uint8_t *o = &buf[4 * (size_t)i];
        for (int c = 0; c < 3; c++) worst = std::max(worst, std::abs((int)o[c] - ((i >> (8 * c)) & 0xFF)));
        ASSERT_EQ(o[3], 0);
    }
    EXPECT_LE(worst, 1);
}

// ---------------------------------------------------------------------------
// Further 16-bit-table members: layouts, inversion and shortcut tables

const int kFeatureWords[] = {0, CMM_CPU_SSE2, CMM_CPU_SSE2 | CMM_CPU_SSSE3, 0xFD};

// Output-table indices of the reference walk for 16-bit samples v.
void referenceIdx(const Tables16 &t, const uint16_t *grid, const uint32_t v[4], uint32_t idx[4]) {
    uint32_t frac[4], off = 0;
    for (int c = 0; c < t.inputs; c++) {
        uint32_t e = t.packed[c][v[c] >> 4];
        frac[c] = e >> 16;
        off += e & 0xFFFF;
    }
    Walk w = walk(t.inputs, frac, off & 0xFFFF, 32768, t.inputs == 3 ? kStrides3 : kStrides4);
    for (int j = 0; j < 4; j++) {
        uint64_t s = 32768;
        for (int k = 0; k <= t.inputs; k++) s += (uint64_t)w.weight[k] * grid[w.node[k] + j];
        idx[j] = (uint32_t)(s >> 16);
    }
}

struct Family {
    Tables16 t;
    std::vector<std::array<uint8_t, 16385>> out8;
    uint16_t short16[256][4];
    uint8_t short8[256][4];
    Family(int inputs, uint64_t seed) : t(randomTables16(inputs, seed)) {
        std::mt19937_64 rng(seed + 99);
        out8.resize(8);
        for (auto &o : out8)
            for (auto &x : o) x = (uint8_t)rng();
        for (int h = 0; h < 256; h++)
            for (int j = 0; j < 4; j++) {
                short16[h][j] = (uint16_t)rng();
                short8[h][j] = (uint8_t)rng();
            }
    }
    const uint32_t (*packed() const)[4096] { return reinterpret_cast<const uint32_t(*)[4096]>(t.packed.data()); }
    const uint16_t (*o16() const)[16385] { return reinterpret_cast<const uint16_t(*)[16385]>(t.out.data()); }
    const uint8_t (*o8() const)[16385] { return reinterpret_cast<const uint8_t(*)[16385]>(out8.data()); }

    // Expected outputs of one pixel of samples raw (bytes when !wide).
    void expect(const uint32_t raw[4], bool wide, bool inverted, bool shortcut, uint32_t out[4]) const {
        uint32_t v[4] = {0, 0, 0, 0};
        for (int c = 0; c < t.inputs; c++) {
            v[c] = wide ? raw[c] : raw[c] * 257;
            if (inverted) v[c] = 65535 - v[c];
        }
        int h = -1;
        if (shortcut && t.inputs == 3 && v[0] >> 8 == v[1] >> 8 && v[1] >> 8 == v[2] >> 8) h = (int)(v[0] >> 8);
        if (shortcut && t.inputs == 4 && v[0] == 0 && v[1] == 0 && v[2] == 0) h = (int)(v[3] >> 8);
        uint32_t idx[4];
        if (h < 0) referenceIdx(t, t.grid.data(), v, idx);
        for (int j = 0; j < 4; j++)
            out[j] = h >= 0 ? (wide ? short16[h][j] : short8[h][j]) : (wide ? t.out[j][idx[j]] : out8[j][idx[j]]);
    }
};

// Samples with repeats, neutral pixels (equal high bytes) and black pixels.
std::vector<uint32_t> familySamples(int n, bool wide, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<uint32_t> s(4 * n);
    uint32_t range = wide ? 65536 : 256;
    for (int i = 0; i < n; i++) {
        uint32_t *p = &s[4 * i];
        switch (rng() % 6) {
        case 0: // repeat of the previous pixel
            if (i > 0) { memcpy(p, p - 4, 16); break; }
            [[fallthrough]];
        case 1: { // neutral: one high byte, free low bytes
            uint32_t h = (uint32_t)(rng() % 256);
            for (int c = 0; c < 4; c++) p[c] = wide ? (h << 8) | (uint32_t)(rng() % 256) : h;
            break;
        }
        case 2: // black: first three zero (or 65535 / 255, zero after inversion)
            for (int c = 0; c < 3; c++) p[c] = rng() % 2 ? 0 : range - 1;
            p[3] = (uint32_t)(rng() % range);
            break;
        default:
            for (int c = 0; c < 4; c++) p[c] = (uint32_t)(rng() % range);
        }
    }
    return s;
}

TEST(SimdFamily, SixteenBitPixelMembersMatchReference) {
    struct Member {
        int inputs;
        bool inverted;
        void (*fn)(int, uint16_t *, ptrdiff_t, const uint16_t *, const uint32_t (*)[4096], const uint16_t (*)[16385],
                   const uint16_t (*)[4], int);
    } members[] = {{3, false, cmm_convert3to4Pixels16Neutral},
                   {3, true, cmm_convert3to4Pixels16Inverted},
                   {4, false, cmm_convert4to4Pixels16Black}};
    for (const Member &m : members) {
        Family f(m.inputs, 300 + m.inputs + m.inverted);
        const int n = 4000;
        std::vector<uint32_t> raw = familySamples(n, true, 7);
        std::vector<uint16_t> px(4 * n);
        for (int i = 0; i < 4 * n; i++) px[i] = (uint16_t)raw[i];
        for (bool shortcut : {false, true}) {
            std::vector<uint16_t> expect(4 * n);
            for (int i = 0; i < n; i++) {
                uint32_t o[4];
                f.expect(&raw[4 * i], true, m.inverted, shortcut, o);
                for (int j = 0; j < 4; j++) expect[4 * i + j] = (uint16_t)o[j];
            }
            for (int features : kFeatureWords) {
                std::vector<uint16_t> buf(px);
                m.fn(n, buf.data(), 8, f.t.grid.data(), f.packed(), f.o16(), shortcut ? f.short16 : nullptr, features);
                ASSERT_EQ(buf, expect) << "inputs " << m.inputs << " inverted " << m.inverted << " shortcut "
                                       << shortcut << " features " << features;
            }
        }
    }
    // Without shortcut table and inversion the members are the plain kernels.
    Family f(3, 5);
    std::vector<uint16_t> px = randomPixels16(1000, 3, 6), a(px), b(px);
    cmm_convert3to4Pixels16Neutral(1000, a.data(), 8, f.t.grid.data(), f.packed(), f.o16(), nullptr, 0xFD);
    cmm_convert3to4Pixels16(1000, b.data(), 8, f.t.grid.data(), f.packed(), f.o16(), 0xFD);
    EXPECT_EQ(a, b);
}

TEST(SimdFamily, BytePixelMembersMatchReferenceInEveryLayout) {
    enum { Words, Planar, Expand };
    struct Member {
        int inputs;
        bool inverted;
        int layout;
    } members[] = {{3, false, Words}, {3, true, Words}, {4, false, Words},
                   {3, true, Planar}, {4, false, Planar}, {3, true, Expand}};
    for (const Member &m : members) {
        Family f(m.inputs, 400 + m.inputs * 3 + m.layout);
        const int n = 3000;
        std::vector<uint32_t> raw = familySamples(n, false, 8 + m.layout);
        for (bool shortcut : {false, true}) {
            std::vector<uint8_t> expect(4 * n);
            for (int i = 0; i < n; i++) {
                uint32_t o[4];
                f.expect(&raw[4 * i], false, m.inverted, shortcut, o);
                for (int j = 0; j < 4; j++) expect[4 * i + j] = (uint8_t)o[j];
            }
            const uint8_t(*sc)[4] = shortcut ? f.short8 : nullptr;
            for (int features : kFeatureWords) {
                std::vector<uint8_t> got(4 * n);
                if (m.layout == Words) {
                    std::vector<uint8_t> buf(8 * n, 0xC3); // stride 8: gaps stay untouched
                    for (int i = 0; i < n; i++)
                        for (int c = 0; c < 4; c++) buf[8 * i + c] = (uint8_t)raw[4 * i + c];
                    auto fn = m.inputs == 4 ? cmm_convert4to4PackedBytes
                                            : m.inverted ? cmm_convert3to4PackedBytesInverted : cmm_convert3to4PackedBytes;
                    fn(n, buf.data(), 8, f.t.grid.data(), f.packed(), f.o8(), sc, features);
                    for (int i = 0; i < n; i++) {
                        memcpy(&got[4 * i], &buf[8 * i], 4);
                        for (int g = 4; g < 8; g++) ASSERT_EQ(buf[8 * i + g], 0xC3);
                    }
                } else if (m.layout == Planar) {
                    std::vector<uint8_t> planes(4 * n, 0);
                    for (int i = 0; i < n; i++)
                        for (int c = 0; c < m.inputs; c++) planes[c * n + i] = (uint8_t)raw[4 * i + c];
                    uint8_t *const p[4] = {&planes[0], &planes[n], &planes[2 * n], &planes[3 * n]};
                    if (m.inputs == 4)
                        cmm_convert4PlanarBytes(n, p, f.t.grid.data(), f.packed(), f.o8(), sc, features);
                    else
                        cmm_convert3to4PlanarBytesInverted(n, p, f.t.grid.data(), f.packed(), f.o8(), sc, features);
                    for (int i = 0; i < n; i++)
                        for (int j = 0; j < 4; j++) got[4 * i + j] = p[j][i];
                } else { // in place expansion from the end
                    std::vector<uint8_t> buf(4 * n, 0xEE);
                    for (int i = 0; i < n; i++)
                        for (int c = 0; c < 3; c++) buf[3 * i + c] = (uint8_t)raw[4 * i + c];
                    cmm_convert3to4ExpandBytesInverted(n, buf.data() + 3 * n, buf.data() + 4 * n, f.t.grid.data(),
                                                       f.packed(), f.o8(), sc, features);
                    got = buf;
                }
                ASSERT_EQ(got, expect) << "inputs " << m.inputs << " layout " << m.layout << " shortcut " << shortcut
                                       << " features " << features;
            }
        }
    }
}

TEST(SimdFamily, FourPixelToNWritesTypeBytesFromTwoNodeGroups) {
    Family f(4, 500);
    std::mt19937_64 rng(501);
    std::vector<uint16_t> grid8(2 * CMM_GRID4_SIZE, 0);
    for (size_t i = 0; i < 2 * (CMM_GRID4_SIZE - CMM_DIAGONAL4); i++) grid8[i] = (uint16_t)(rng() % 32769);
    // The two groups as ordinary 4-value grids for the reference.
    std::vector<uint16_t> low(CMM_GRID4_SIZE), high(CMM_GRID4_SIZE);
    for (int o = 0; o < CMM_GRID4_SIZE; o += 4)
        for (int j = 0; j < 4; j++) {
            low[o + j] = grid8[2 * o + j];
            high[o + j] = grid8[2 * o + 4 + j];
        }
    for (int trial = 0; trial < 3000; trial++) {
        uint32_t pixel = (uint32_t)rng();
        if (trial < 4) pixel = trial == 0 ? 0 : trial == 1 ? 0xFFFFFFFFu : trial == 2 ? 0xFF000000u : 0x00FF00FFu;
        uint32_t v[4], idx[8];
        for (int c = 0; c < 4; c++) v[c] = ((pixel >> (8 * c)) & 0xFF) * 257;
        referenceIdx(f.t, low.data(), v, idx);
        referenceIdx(f.t, high.data(), v, idx + 4);
        for (int type = 4; type <= 9; type++)
            for (int features : kFeatureWords) {
                uint8_t dst[9];
                memset(dst, 0xA5, sizeof dst);
                cmm_convert4PixelToN(pixel, dst, type, grid8.data(), f.packed(), f.o8(), features);
                int written = type >= 5 && type <= 8 ? type : 0;
                for (int j = 0; j < 9; j++)
                    ASSERT_EQ(dst[j], j < written ? f.out8[j][idx[j]] : 0xA5)
                        << "type " << type << " byte " << j << " features " << features;
            }
    }
}

// ---------------------------------------------------------------------------
// Further members with 8-bit tables

// Expected bytes of one pixel through 8-bit tables, with inversion and an
// optional shortcut table.
void expect8(const Tables8 &t, const uint8_t *raw, bool inverted, const uint8_t (*shortcut)[4], uint8_t out[4]) {
    uint8_t b[4] = {0, 0, 0, 0};
    for (int c = 0; c < t.inputs; c++) b[c] = inverted ? (uint8_t)(255 - raw[c]) : raw[c];
    if (shortcut && t.inputs == 3 && b[0] == b[1] && b[1] == b[2]) { memcpy(out, shortcut[b[0]], 4); return; }
    if (shortcut && t.inputs == 4 && (b[0] | b[1] | b[2]) == 0) { memcpy(out, shortcut[b[3]], 4); return; }
    reference8(t, b, out);
}

std::vector<uint8_t> byteSamples(int n, uint64_t seed) {
    std::vector<uint32_t> s = familySamples(n, false, seed);
    std::vector<uint8_t> b(s.size());
    for (size_t i = 0; i < s.size(); i++) b[i] = (uint8_t)s[i];
    return b;
}

struct ByteShortcut {
    uint8_t table[256][4];
    explicit ByteShortcut(uint64_t seed) {
        std::mt19937_64 rng(seed);
        for (auto &row : table)
            for (auto &x : row) x = (uint8_t)rng();
    }
};

TEST(SimdFamily8, ThreeInputMembersMatchReference) {
    auto t = randomTables8(3, 601);
    ByteShortcut sc(602);
    const int n = 3000;
    std::vector<uint8_t> raw = byteSamples(n, 603); // 4 samples per pixel; the fourth is ignored
    for (bool withTable : {false, true}) {
        const uint8_t(*neutral)[4] = withTable ? sc.table : nullptr;
        std::vector<uint8_t> exp4(4 * n), exp4plain(4 * n);
        for (int i = 0; i < n; i++) {
            expect8(*t, &raw[4 * i], true, neutral, &exp4[4 * i]);
            expect8(*t, &raw[4 * i], false, nullptr, &exp4plain[4 * i]);
        }
        // Expansion from the end, in place.
        std::vector<uint8_t> buf(4 * n, 0xEE);
        for (int i = 0; i < n; i++) memcpy(&buf[3 * i], &raw[4 * i], 3);
        cmm_convert3to4BytesInverted(n, buf.data() + 3 * n, buf.data() + 4 * n, t->grid.data(), t->index,
                                     t->fraction, t->out, neutral);
        EXPECT_EQ(buf, exp4) << "expansion, table " << withTable;
        // 32-bit words in place; the fourth input byte is ignored.
        std::vector<uint8_t> words(raw);
        cmm_convert3to4WordsInverted(n, words.data(), t->grid.data(), t->index, t->fraction, t->out, neutral);
        EXPECT_EQ(words, exp4) << "words, table " << withTable;
        // Stepped bytes: step 5, three outputs, the gap untouched.
        std::vector<uint8_t> stepped(5 * n, 0x77);
        for (int i = 0; i < n; i++) memcpy(&stepped[5 * i], &raw[4 * i], 3);
        std::vector<uint8_t> plainStepped(stepped);
        cmm_convert3BytesSteppedInverted(n, stepped.data(), 5, t->grid.data(), t->index, t->fraction, t->out, neutral);
        cmm_convert3BytesStepped(n, plainStepped.data(), 5, t->grid.data(), t->index, t->fraction, t->out);
        for (int i = 0; i < n; i++) {
            ASSERT_EQ(0, memcmp(&stepped[5 * i], &exp4[4 * i], 3)) << "stepped pixel " << i;
            ASSERT_EQ(0, memcmp(&plainStepped[5 * i], &exp4plain[4 * i], 3)) << "plain stepped pixel " << i;
            ASSERT_EQ(stepped[5 * i + 3], 0x77);
            ASSERT_EQ(stepped[5 * i + 4], 0x77);
        }
    }
}

TEST(SimdFamily8, FourInputMembersMatchReference) {
    auto t = randomTables8(4, 611);
    ByteShortcut sc(612);
    const int n = 3000;
    std::vector<uint8_t> raw = byteSamples(n, 613);
    for (bool withTable : {false, true}) {
        const uint8_t(*black)[4] = withTable ? sc.table : nullptr;
        std::vector<uint8_t> expect(4 * n);
        for (int i = 0; i < n; i++) expect8(*t, &raw[4 * i], false, black, &expect[4 * i]);
        std::vector<uint8_t> words(raw);
        cmm_convert4BytesBlack(n, words.data(), words.data(), t->grid.data(), t->index, t->fraction, t->out, black);
        EXPECT_EQ(words, expect) << "words, table " << withTable;
        std::vector<uint8_t> planes(4 * n);
        for (int i = 0; i < n; i++)
            for (int c = 0; c < 4; c++) planes[c * n + i] = raw[4 * i + c];
        uint8_t *const p[4] = {&planes[0], &planes[n], &planes[2 * n], &planes[3 * n]};
        cmm_convert4PlanarBytes8(n, p, t->grid.data(), t->index, t->fraction, t->out, black);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < 4; j++) ASSERT_EQ(p[j][i], expect[4 * i + j]) << "planar pixel " << i;
    }
    // Without the black table the words member is the plain kernel.
    std::vector<uint8_t> a(4 * n), b(4 * n);
    cmm_convert4BytesBlack(n, raw.data(), a.data(), t->grid.data(), t->index, t->fraction, t->out, nullptr);
    cmm_convert4Bytes(n, raw.data(), b.data(), t->grid.data(), t->index, t->fraction, t->out);
    EXPECT_EQ(a, b);
}

// Cached members: the same bytes as without a cache, on the first pass
// (misses), on a second pass (hits) and with a tiny cache that collides.
TEST(SimdFamily8, CachedMembersGiveUncachedBytes) {
    auto t3 = randomTables8(3, 621);
    auto t4 = randomTables8(4, 622);
    const int n = 5000;
    std::vector<uint8_t> raw = byteSamples(n, 623);
    raw[0] = raw[1] = raw[2] = 0; // the all-zero colour
    std::vector<uint8_t> exp3(3 * n), exp4(4 * n);
    for (int i = 0; i < n; i++) {
        uint8_t o[4];
        expect8(*t3, &raw[4 * i], false, nullptr, o);
        memcpy(&exp3[3 * i], o, 3);
        expect8(*t4, &raw[4 * i], false, nullptr, &exp4[4 * i]);
    }
    std::vector<uint8_t> src3(3 * n);
    for (int i = 0; i < n; i++) memcpy(&src3[3 * i], &raw[4 * i], 3);
    for (int bits : {5, 12}) {
        // As transform creation does: 768 random words for 3 inputs, 1024 for 4.
        CMMColorCache cache;
        memset(&cache, 0, sizeof cache);
        ASSERT_GT(cmm_initColorCache(&cache, bits, 768), 0);
        for (int pass = 0; pass < 2; pass++) {
            std::vector<uint8_t> d3(3 * n), d4(4 * n);
            cmm_convert3BytesCached(n, src3.data() + 3 * n, d3.data() + 3 * n, t3->grid.data(), t3->index,
                                    t3->fraction, t3->out, &cache);
            EXPECT_EQ(d3, exp3) << "3 inputs, bits " << bits << " pass " << pass;
        }
        ASSERT_GT(cmm_initColorCache(&cache, bits, CMM_CACHE_WORDS), 0);
        for (int pass = 0; pass < 2; pass++) {
            std::vector<uint8_t> d4(raw); // in place
            cmm_convert4BytesCached(n, d4.data(), d4.data(), t4->grid.data(), t4->index, t4->fraction, t4->out,
                                    &cache);
            EXPECT_EQ(d4, exp4) << "4 inputs, bits " << bits << " pass " << pass;
            std::vector<uint8_t> planes(4 * n);
            for (int i = 0; i < n; i++)
                for (int c = 0; c < 4; c++) planes[c * n + i] = raw[4 * i + c];
            uint8_t *const p[4] = {&planes[0], &planes[n], &planes[2 * n], &planes[3 * n]};
            cmm_convert4PlanarCached(n, p, t4->grid.data(), t4->index, t4->fraction, t4->out, &cache);
            for (int i = 0; i < n; i++)
                for (int j = 0; j < 4; j++) ASSERT_EQ(p[j][i], exp4[4 * i + j]) << "planar pixel " << i;
        }
        cmm_freeColorCache(&cache);
    }
}

TEST(SimdFamily8, ByteMapSendsEachChannelThroughItsTable) {
    uint8_t tables[4][256];
    for (int c = 0; c < 4; c++)
        for (int v = 0; v < 256; v++) tables[c][v] = (uint8_t)(v * (2 * c + 1) + c);
    std::vector<uint8_t> buf(6 * 300, 0x33);
    for (int i = 0; i < 300; i++)
        for (int c = 0; c < 4; c++) buf[6 * i + c] = (uint8_t)(i + 50 * c);
    std::vector<uint8_t> src(buf);
    cmm_mapBytes4(300, buf.data(), buf.data(), 6, tables);
    for (int i = 0; i < 300; i++) {
        for (int c = 0; c < 4; c++) ASSERT_EQ(buf[6 * i + c], tables[c][src[6 * i + c]]);
        ASSERT_EQ(buf[6 * i + 4], 0x33);
    }
}

// The 8-bit-table members run the vector core where the processor has
// SSE2; the portable core must give the same bytes in every layout.
TEST(SimdFamily8, PortableCoreMatchesVectorCoreInEveryLayout) {
#ifdef CMM_HAVE_X86_KERNELS
    if (!(cmm_cpuFeatures() & CMM_CPU_SSE2)) GTEST_SKIP() << "no SSE2";
    ByteShortcut sc(631);
    const int n = 4000;
    std::vector<uint8_t> raw = byteSamples(n, 632);
    struct Case {
        int layout, inputs, inverted;
    } cases[] = {{CMM_BYTES_EXPAND, 3, 1}, {CMM_BYTES_EXPAND3, 3, 0}, {CMM_BYTES_STEPPED, 3, 1},
                 {CMM_BYTES_WORDS, 3, 1},  {CMM_BYTES_WORDS, 4, 0},   {CMM_BYTES_PLANAR, 4, 0}};
    for (const Case &c : cases) {
        auto t = randomTables8(c.inputs, 640 + c.layout);
        for (bool withTable : {false, true}) {
            std::vector<uint8_t> results[2];
            for (int variant = 0; variant < 2; variant++) {
                std::vector<uint8_t> buf(5 * n + 16, 0x11);
                memcpy(buf.data(), raw.data(), 4 * n);
                CMMByteCall k;
                memset(&k, 0, sizeof k);
                k.layout = c.layout;
                k.inputs = c.inputs;
                k.inverted = c.inverted;
                k.count = c.layout == CMM_BYTES_STEPPED ? n * 4 / 5 : n;
                k.grid = t->grid.data();
                k.index = t->index;
                k.fraction = t->fraction;
                k.out = t->out;
                k.shortcut = withTable ? sc.table : nullptr;
                k.src = c.layout == CMM_BYTES_WORDS ? buf.data() : buf.data() + 3 * n;
                k.dst = c.layout == CMM_BYTES_WORDS || c.layout == CMM_BYTES_STEPPED ? buf.data()
                        : c.layout == CMM_BYTES_EXPAND ? buf.data() + 4 * n : buf.data() + 3 * n;
                k.step = 5;
                for (int p = 0; p < 4; p++) k.planes[p] = buf.data() + p * n;
                if (variant == 0)
                    cmm_runByteCallScalar(&k);
                else
                    cmm_runByteCallSse2(&k);
                results[variant] = buf;
            }
            EXPECT_EQ(results[0], results[1]) << "layout " << c.layout << " inputs " << c.inputs << " table "
                                              << withTable;
        }
    }
#else
    GTEST_SKIP() << "no vector core on this processor";
#endif
}

// ---------------------------------------------------------------------------
// Blocks built like transform creation builds them, with distinct,
// non-identity input curves and output tables per channel (one of each
// falling): every variant must follow each channel's own curves. Expected
// values come from the curve functions at the 12-bit input position the
// kernels read (value >> 4) and from the block's grid in double precision.

TEST(SimdCurvedBlocks, SixteenBitVariantsFollowEachChannelsCurves) {
    std::unique_ptr<CMMGrid3Block16, void (*)(void *)> b3(cmm_newGrid3Block16(), free);
    std::unique_ptr<CMMGrid4Block16, void (*)(void *)> b4(cmm_newGrid4Block16(), free);
    ASSERT_TRUE(b3 && b4);
    kt::curveGrid3_16(b3.get());
    kt::curveGrid4_16(b4.get());
    const double kTolerance16 = 12.0, kTolerance8 = 0.75;
    double worst16 = 0, worst8 = 0;
    for (int inputs : {3, 4}) {
        const int g = inputs == 3 ? 16 : 11;
        const uint16_t *grid = inputs == 3 ? b3->grid : b4->grid;
        const int *strides = inputs == 3 ? kStrides3 : kStrides4;
        const uint16_t *halved = inputs == 3 ? b3->halvedGrid : b4->halvedGrid;
        const uint32_t(*packed)[4096] = inputs == 3 ? b3->packedTables : b4->packedTables;
        const uint16_t(*fine16)[16385] = inputs == 3 ? b3->fineOutputTables16 : b4->fineOutputTables16;
        const uint8_t(*fine8)[16385] = inputs == 3 ? b3->fineOutputTables8 : b4->fineOutputTables8;
        const int count = 20000;
        std::vector<uint16_t> px = randomPixels16(count, inputs, 900 + inputs);
        // The value each output would have, before the output curve, in 16 bits.
        auto interpolated = [&](const uint16_t *in, int o) {
            double pos[4];
            for (int c = 0; c < inputs; c++) pos[c] = kt::curvedInput(c, (in[c] >> 4) / 4095.0) * (g - 1);
            return kt::referenceSimplex(inputs, g, pos, o, [&](const int *node, int ch) {
                int off = 0;
                for (int c = 0; c < inputs; c++) off += node[c] * strides[c];
                return (double)grid[off + ch];
            });
        };
        auto check16 = [&](const std::vector<uint16_t> &got, const std::string &name) {
            for (int i = 0; i < count; i++)
                for (int o = 0; o < 4; o++) {
                    double want = 65535.0 * kt::curvedOutput(o, interpolated(&px[i * 4], o) / 65535.0);
                    double err = std::fabs(got[i * 4 + o] - want);
                    worst16 = std::max(worst16, err);
                    ASSERT_LE(err, kTolerance16) << name << " inputs " << inputs << " pixel " << i << " output " << o;
                }
        };
        for (const auto &v : inputs == 3 ? variants3to4Pixels16() : variants4to4Pixels16()) {
            std::vector<uint16_t> buf(px);
            v.fn(count, buf.data(), 8, halved, packed, fine16);
            check16(buf, v.name);
        }
        for (int features : kFeatureWords) {
            // Byte pixels (one 32-bit word each) through the 8-bit fine tables.
            std::vector<uint8_t> bytes(4 * (size_t)count);
            for (int i = 0; i < count; i++)
                for (int c = 0; c < 4; c++) bytes[4 * i + c] = (uint8_t)(px[i * 4 + c] >> 8);
            const std::vector<uint8_t> src(bytes);
            (inputs == 3 ? cmm_convert3to4PackedBytes : cmm_convert4to4PackedBytes)(
                count, bytes.data(), 4, halved, packed, fine8, nullptr, features);
            for (int i = 0; i < count; i++) {
                uint16_t wide[4];
                for (int c = 0; c < 4; c++) wide[c] = (uint16_t)(src[4 * i + c] * 257);
                for (int o = 0; o < 4; o++) {
                    double want = 255.0 * kt::curvedOutput(o, interpolated(wide, o) / 65535.0);
                    double err = std::fabs(bytes[4 * i + o] - want);
                    worst8 = std::max(worst8, err);
                    ASSERT_LE(err, kTolerance8) << "bytes, features " << features << " inputs " << inputs << " pixel "
                                                << i << " output " << o;
                }
            }
        }
    }
    RecordProperty("worst_difference_16", std::to_string(worst16));
    RecordProperty("worst_difference_8", std::to_string(worst8));
}

TEST(SimdCurvedBlocks, ByteVariantsFollowEachChannelsTables) {
    std::unique_ptr<CMMGrid3Block, void (*)(void *)> b3(cmm_newGrid3Block(), free);
    std::unique_ptr<CMMGrid4Block, void (*)(void *)> b4(cmm_newGrid4Block(), free);
    ASSERT_TRUE(b3 && b4);
    kt::curveGrid3_8(b3.get());
    kt::curveGrid4_8(b4.get());
    const int n = 30000;
    for (int inputs : {3, 4}) {
        const int g = inputs == 3 ? 16 : 11;
        const uint8_t *grid = inputs == 3 ? b3->grid : b4->grid;
        const int *strides = inputs == 3 ? kStrides3 : kStrides4;
        const uint16_t(*curves)[256] = inputs == 3 ? b3->inputCurves : b4->inputCurves;
        const uint8_t(*out)[256] = inputs == 3 ? b3->outputTables : b4->outputTables;
        std::vector<uint8_t> src = kt::randomBytes((size_t)inputs * n, 910 + inputs);
        std::vector<std::string> names;
        std::vector<std::vector<uint8_t>> results;
        if (inputs == 3)
            for (const auto &v : variants3to4Bytes()) {
                std::vector<uint8_t> dst(4 * (size_t)n);
                v.fn(n, src.data() + src.size(), dst.data() + dst.size(), grid, b3->indexTables, b3->fractionTables, out);
                names.push_back(v.name);
                results.push_back(dst);
            }
        else
            for (const auto &v : variants4Bytes()) {
                std::vector<uint8_t> dst(4 * (size_t)n);
                v.fn(n, src.data(), dst.data(), grid, b4->indexTables, b4->fractionTables, out);
                names.push_back(v.name);
                results.push_back(dst);
            }
        for (size_t r = 0; r < results.size(); r++)
            for (int i = 0; i < n; i++) {
                double pos[4];
                for (int c = 0; c < inputs; c++) pos[c] = curves[c][src[(size_t)inputs * i + c]] * (g - 1) / 65535.0;
                for (int o = 0; o < 4; o++) {
                    double v = kt::referenceSimplex(inputs, g, pos, o, [&](const int *node, int ch) {
                        int off = 0;
                        for (int c = 0; c < inputs; c++) off += node[c] * strides[c];
                        return (double)grid[off + ch];
                    });
                    ASSERT_TRUE(kt::outputTableNear(out[o], v, 0.75, results[r][4 * (size_t)i + o]))
                        << names[r] << " inputs " << inputs << " pixel " << i << " output " << o;
                }
            }
    }
}

} // namespace
