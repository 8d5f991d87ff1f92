// The portable 16-bit pixel kernel.

#include "engine/transform/kernel16.h"
#include "engine/transform/wide.h"

#include "tests/engine/transform/kernel_test_util.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using kt::Transform16;

Transform16 newTransform16(int in, int out) {
    Transform16 t(cmm_newTransform16());
    t->inputChannels = in;
    t->outputChannels = out;
    return t;
}

// Identity 3-D grid: node (j0, j1, j2) holds j0, j1, j2 (times 4369), and
// channel 0 again as a fourth value.
void identityNode3(const int *c, uint16_t *v) {
    for (int o = 0; o < 3; ++o) v[o] = (uint16_t)(c[o] * 4369);
    v[3] = (uint16_t)(c[0] * 4369);
}

// Position of input x in node units on an axis of a 3-D block (16 nodes,
// 4369 apart, the curve value at shift 4) and of a 4-D block (11 nodes,
// 13107 apart in twice the curve value, shift 3).
double position3(const uint16_t *curve, int x) { return cmm_curveLookup16(curve, (uint32_t)x, 4) / 4369.0; }
double position4(const uint16_t *curve, int x) { return cmm_curveLookup16(curve, (uint32_t)x, 3) / 13107.0; }

// The same on a generic axis of g nodes at round(k x 65535 / (g - 1)),
// the fraction capped at one step.
double positionGeneric(const uint16_t *curve, int g, int x) {
    const int32_t v = cmm_curveLookup16(curve, (uint32_t)x, 4);
    int j = 0;
    while (j + 1 < g && std::lround(65535.0 * (j + 1) / (g - 1)) <= v) ++j;
    const double f = (v - std::lround(65535.0 * j / (g - 1))) * (double)(g - 1);
    return j + std::min(f, 65535.0) / 65535.0;
}

uint16_t randomNodeValue(std::mt19937 &rng) { return (uint16_t)(rng() >> 16); }

// 3-D, 4-D and generic transforms over the same random node values.
struct RandomTransforms {
    Transform16 t3, t4;
    std::mt19937 rng{7};
    RandomTransforms() {
        CMMGrid3Block16 *b3 = cmm_newGrid3Block16();
        CMMGrid4Block16 *b4 = cmm_newGrid4Block16();
        kt::fillGrid3_16(b3, [&](const int *, uint16_t *v) {
            for (int o = 0; o < 4; ++o) v[o] = randomNodeValue(rng);
        });
        kt::fillGrid4_16(b4, [&](const int *, uint16_t *v) {
            for (int o = 0; o < 4; ++o) v[o] = randomNodeValue(rng);
        });
        t3 = newTransform16(3, 4);
        t3->grid3Block = b3;
        t4 = newTransform16(4, 4);
        t4->grid4Block = b4;
    }
};

// A transform through a generic block of n inputs, m outputs and g nodes
// an axis: random node values and identity curves, or (curved) the curved
// block of kernel_test_util.h.
Transform16 genericTransform16(int n, int m, int g, std::mt19937 &rng, bool curved = false) {
    CMMChannelBlock16 *cb = cmm_newChannelBlock16(n, m, g);
    if (cb == nullptr) return nullptr;
    if (curved)
        kt::curveGeneric16(cb);
    else
        kt::fillGeneric16(cb, [&](const int *, uint16_t *v) {
            for (int o = 0; o < m; ++o) v[o] = randomNodeValue(rng);
        });
    Transform16 t = newTransform16(n, m);
    t->channelBlock = cb;
    return t;
}

// A 16-bit transform that shares another's block: released without it.
struct Sharing {
    CMMTransform16 t;
    explicit Sharing(const CMMTransform16 &from, int outputs) : t(from) { t.outputChannels = outputs; }
};

// A buffer of `in` values a pixel converted with the eight-pixel kernels
// off (want) and on (got), apart and in place (a buffer of max(in, out)
// values a pixel, the rest 0x5555).
struct BothWays {
    std::vector<uint16_t> want, got, wantIn, gotIn;
};

void convertBothWays(const CMMTransform16 *t, const std::vector<uint16_t> &src, int in, int out, BothWays *r) {
    const int count = (int)(src.size() / in);
    r->want.assign((size_t)count * out, 0);
    r->got = r->want;
    r->wantIn.assign((size_t)count * std::max(in, out), 0x5555);
    std::copy(src.begin(), src.end(), r->wantIn.begin());
    r->gotIn = r->wantIn;
    const int was = cmm_setWideKernels(0);
    ASSERT_EQ(cmm_applyTransformGeneric(t, src.data(), r->want.data(), count), 0);
    ASSERT_EQ(cmm_applyTransformGeneric(t, r->wantIn.data(), r->wantIn.data(), count), 0);
    cmm_setWideKernels(1);
    ASSERT_EQ(cmm_applyTransformGeneric(t, src.data(), r->got.data(), count), 0);
    ASSERT_EQ(cmm_applyTransformGeneric(t, r->gotIn.data(), r->gotIn.data(), count), 0);
    cmm_setWideKernels(was);
}

} // namespace

TEST(Kernel16, IdentityGridPassesEveryPixelUnchanged) {
    CMMGrid3Block16 *b = cmm_newGrid3Block16();
    kt::fillGrid3_16(b, identityNode3);
    Transform16 t = newTransform16(3, 3);
    t->grid3Block = b;

    // Every value of each channel, the other two channels random.
    std::mt19937 rng(11);
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<uint16_t> src(65536 * 3), dst(65536 * 4);
        for (int x = 0; x < 65536; ++x)
            for (int c = 0; c < 3; ++c) src[x * 3 + c] = c == axis ? (uint16_t)x : (uint16_t)(rng() >> 16);
        for (int outputs : {1, 3, 4}) {
            Sharing s(*t, outputs);
            ASSERT_EQ(cmm_applyTransformGeneric(&s.t, src.data(), dst.data(), 65536), 0);
            for (int x = 0; x < 65536; ++x)
                for (int o = 0; o < outputs; ++o)
                    ASSERT_EQ(dst[x * outputs + o], src[x * 3 + (o == 3 ? 0 : o)])
                        << "axis " << axis << " x " << x << " outputs " << outputs << " channel " << o;
        }
    }

    // Generic grids whose node step is a whole number of 16-bit units.
    for (int g : {2, 16, 18}) {
        for (int n : {1, 3}) {
            CMMChannelBlock16 *cb = cmm_newChannelBlock16(n, n, g);
            ASSERT_NE(cb, nullptr);
            kt::fillGeneric16(cb, [&](const int *c, uint16_t *v) {
                for (int o = 0; o < n; ++o) v[o] = (uint16_t)kt::nodeGeneric(c[o], g);
            });
            Transform16 gt = newTransform16(n, n);
            gt->channelBlock = cb;
            std::vector<uint16_t> src = kt::randomWords(20000 * n, 5 + g);
            for (int x = 0; x < 65536 && n == 1; ++x) src[x % src.size()] = (uint16_t)x;
            std::vector<uint16_t> dst(src.size());
            ASSERT_EQ(cmm_applyTransformGeneric(gt.get(), src.data(), dst.data(), (int)(src.size() / n)), 0);
            ASSERT_EQ(dst, src) << "g " << g << " n " << n;
        }
    }
}

// Random node values make every wrong vertex or weight visible: each kernel
// variant must agree with simplex interpolation done in double precision at
// the positions of the inputs on the grid (the input curves' values in node
// units), up to the final rounding.
TEST(Kernel16, MatchesSimplexInterpolationOnRandomGrids) {
    RandomTransforms r;
    const CMMGrid3Block16 *b3 = r.t3->grid3Block;
    const CMMGrid4Block16 *b4 = r.t4->grid4Block;
    const int kPixels = 40000;
    std::vector<uint16_t> src3 = kt::randomWords(kPixels * 3, 21), src4 = kt::randomWords(kPixels * 4, 22);
    // Nodes hit exactly and values next to them.
    for (int i = 0; i < 64; ++i) {
        src3[i] = (uint16_t)((i % 16) * 4369);
        src4[i] = (uint16_t)kt::node4(i % 11);
    }
    src3[100] = src3[101] = src3[102] = 65535;
    for (int outputs : {1, 3, 4}) {
        Sharing s3(*r.t3, outputs), s4(*r.t4, outputs);
        std::vector<uint16_t> dst(kPixels * 4);
        ASSERT_EQ(cmm_applyTransformGeneric(&s3.t, src3.data(), dst.data(), kPixels), 0);
        for (int p = 0; p < kPixels; ++p) {
            double pos[3];
            for (int c = 0; c < 3; ++c) pos[c] = position3(b3->inputCurves[c], src3[p * 3 + c]);
            for (int o = 0; o < outputs; ++o) {
                double ref = kt::referenceSimplex(3, 16, pos, o, [&](const int *c, int ch) {
                    return (double)b3->grid[c[0] * 4 + c[1] * 64 + c[2] * 1024 + ch];
                });
                ASSERT_LE(std::fabs(dst[p * outputs + o] - ref), 0.5 + 1e-6) << "3-D pixel " << p << " out " << o;
            }
        }
        ASSERT_EQ(cmm_applyTransformGeneric(&s4.t, src4.data(), dst.data(), kPixels), 0);
        for (int p = 0; p < kPixels; ++p) {
            double pos[4];
            for (int c = 0; c < 4; ++c) pos[c] = position4(b4->inputCurves[c], src4[p * 4 + c]);
            for (int o = 0; o < outputs; ++o) {
                double ref = kt::referenceSimplex(4, 11, pos, o, [&](const int *c, int ch) {
                    return (double)b4->grid[c[0] * 4 + c[1] * 44 + c[2] * 484 + c[3] * 5324 + ch];
                });
                ASSERT_LE(std::fabs(dst[p * outputs + o] - ref), 0.5 + 1e-6) << "4-D pixel " << p << " out " << o;
            }
        }
    }

    // Generic blocks: several shapes, node steps that are not whole units.
    struct Shape {
        int n, m, g;
    } shapes[] = {{1, 4, 9}, {2, 3, 17}, {3, 3, 7}, {4, 2, 5}, {5, 1, 4}, {6, 2, 3}, {8, 8, 2}};
    std::mt19937 rng(3);
    for (const Shape &sh : shapes) {
        Transform16 gt = genericTransform16(sh.n, sh.m, sh.g, rng);
        ASSERT_TRUE(gt);
        const CMMChannelBlock16 *cb = gt->channelBlock;
        const int pixels = 5000;
        std::vector<uint16_t> src = kt::randomWords((size_t)pixels * sh.n, 40 + sh.n), dst((size_t)pixels * sh.m);
        ASSERT_EQ(cmm_applyTransformGeneric(gt.get(), src.data(), dst.data(), pixels), 0);
        for (int p = 0; p < pixels; ++p) {
            double pos[8];
            for (int c = 0; c < sh.n; ++c)
                pos[c] = positionGeneric(cb->inputCurves + c * CMM_CURVE16_SIZE, sh.g, src[(size_t)p * sh.n + c]);
            for (int o = 0; o < sh.m; ++o) {
                double ref = kt::referenceSimplex(sh.n, sh.g, pos, o, [&](const int *c, int ch) {
                    long off = 0;
                    for (int a = 0; a < sh.n; ++a) off += (long)c[a] * cb->strides[a];
                    return (double)cb->grid[off + ch];
                });
                ASSERT_LE(std::fabs(dst[(size_t)p * sh.m + o] - ref), 0.5 + 1e-6)
                    << "n " << sh.n << " m " << sh.m << " g " << sh.g << " pixel " << p << " out " << o;
            }
        }
    }
}

TEST(Kernel16, InPlaceEqualsOutOfPlaceForEveryLayout) {
    RandomTransforms r;
    struct Layout {
        const char *name;
        CMMTransform16 t;
        int in, out;
    };
    std::vector<Layout> layouts;
    for (int outputs : {1, 3, 4}) {
        layouts.push_back({"3-D", Sharing(*r.t3, outputs).t, 3, outputs});
        layouts.push_back({"4-D", Sharing(*r.t4, outputs).t, 4, outputs});
    }
    // Generic: wider output (backward), narrower output (forward), equal.
    std::vector<Transform16> generics;
    std::mt19937 rng(9);
    for (auto nm : {std::pair<int, int>{1, 4}, {6, 2}, {3, 3}, {2, 7}}) {
        CMMChannelBlock16 *cb = cmm_newChannelBlock16(nm.first, nm.second, 5);
        kt::fillGeneric16(cb, [&](const int *, uint16_t *v) {
            for (int o = 0; o < nm.second; ++o) v[o] = randomNodeValue(rng);
        });
        generics.push_back(newTransform16(nm.first, nm.second));
        generics.back()->channelBlock = cb;
        layouts.push_back({"generic", *generics.back(), nm.first, nm.second});
    }
    for (const Layout &l : layouts) {
        for (int count : {1, 2, 777}) {
            const int wide = std::max(l.in, l.out);
            std::vector<uint16_t> src = kt::randomWords((size_t)count * l.in, 100 + count);
            // Runs of equal pixels, as in images.
            for (int p = 1; p < count; p += 3) std::memcpy(&src[p * l.in], &src[(p - 1) * l.in], l.in * 2);
            std::vector<uint16_t> apart((size_t)count * l.out), inPlace((size_t)count * wide, 0xABCD);
            std::memcpy(inPlace.data(), src.data(), src.size() * 2);
            ASSERT_EQ(cmm_applyTransformGeneric(&l.t, src.data(), apart.data(), count), 0);
            ASSERT_EQ(cmm_applyTransformGeneric(&l.t, inPlace.data(), inPlace.data(), count), 0);
            inPlace.resize(apart.size());
            ASSERT_EQ(inPlace, apart) << l.name << " " << l.in << "->" << l.out << " count " << count;
        }
    }
}

// The eight-pixel kernels give the bytes of the one-pixel loops, on curved
// blocks and random grids: every layout, counts that leave a remainder of
// every size, in place (where the pixel order matters), the black shortcut
// and runs of equal pixels that cover whole batches, start inside one or
// end there, and the input values where the curve lookup extrapolates.
TEST(Kernel16, EightPixelKernelsGiveTheOnePixelBytes) {
    if (!cmm_wideKernels()) GTEST_SKIP() << "this processor has no 256-bit instructions";
    RandomTransforms r;
    Transform16 c3 = newTransform16(3, 4), c4 = newTransform16(4, 4);
    c3->grid3Block = cmm_newGrid3Block16();
    kt::curveGrid3_16(c3->grid3Block);
    c4->grid4Block = cmm_newGrid4Block16();
    kt::curveGrid4_16(c4->grid4Block);
    std::mt19937 rng(31);
    for (const CMMTransform16 *base : {r.t3.get(), r.t4.get(), c3.get(), c4.get()}) {
        const int in = base->inputChannels;
        for (int outputs : {1, 3, 4}) {
            for (bool black : {false, true}) {
                Sharing s(*base, outputs);
                s.t.blacksKnown = black;
                for (int c = 0; c < 4; ++c) s.t.sourceBlack[c] = c < in ? (uint16_t)(1111 * (c + 1)) : 0;
                for (int c = 0; c < 4; ++c) s.t.destBlack[c] = (uint16_t)(7 + c);
                for (int count : {8, 9, 15, 16, 17, 23, 63, 1000, 4099}) {
                    std::vector<uint16_t> src = kt::randomWords((size_t)count * in, rng());
                    // Runs of equal pixels of 9 to 40, the source black, the
                    // sixteen values where the lookup extrapolates, the ends.
                    for (int p = 5; p + 40 < count; p += 97) {
                        const int run = 9 + (int)(rng() % 32);
                        for (int q = 1; q < run; ++q) std::memcpy(&src[(p + q) * in], &src[p * in], in * 2);
                    }
                    for (int p = 2; p < count; p += 13) std::memcpy(&src[p * in], s.t.sourceBlack, in * 2);
                    for (int p = 3; p < count; p += 11)
                        for (int c = 0; c < in; ++c) src[p * in + c] = (uint16_t)(p % 7 == 0 ? 15 : 4097 * (p % 16) - 1);
                    src[0] = 65535;
                    src[src.size() - 1] = 0;
                    BothWays r;
                    ASSERT_NO_FATAL_FAILURE(convertBothWays(&s.t, src, in, outputs, &r));
                    ASSERT_EQ(r.got, r.want) << in << "->" << outputs << " black " << black << " count " << count;
                    ASSERT_EQ(r.gotIn, r.wantIn) << "in place " << in << "->" << outputs << " count " << count;
                }
            }
        }
    }
}

// The eight-pixel kernel of generic blocks with one or three inputs (the
// blocks of 16-bit matrix/TRC and gray transforms) gives the bytes of the
// one-pixel loop: the shapes it takes and two it leaves to the loop, node
// values that are whole multiples of 65535 / (g - 1) and rounded ones,
// random and curved blocks, counts with every remainder of eight, in place
// and apart, 0 and 65535 in every channel, the node values and their
// neighbours, the values where the curve lookup extrapolates, and buffers
// with a few runs of equal pixels or made of runs (smooth images, which
// long buffers convert run by run, a chunk of pixels at a time).
TEST(Kernel16, GenericEightPixelKernelGivesTheOnePixelBytes) {
    if (!cmm_wideKernels()) GTEST_SKIP() << "this processor has no 256-bit instructions";
    struct Shape {
        int n, m, g;
        bool curved;
    } shapes[] = {{3, 3, 16, false}, {3, 3, 16, true}, {3, 1, 7, true}, {3, 4, 33, false}, {3, 4, 2, true},
                  {3, 3, 18, true},  {1, 4, 256, false}, {1, 4, 256, true}, {1, 1, 256, true}, {1, 1, 2, false},
                  {1, 3, 9, true},   {1, 4, 100, false}, {1, 1, 33, true},  {2, 3, 9, true},   {3, 2, 5, true}};
    std::mt19937 rng(47);
    for (const Shape &sh : shapes) {
        Transform16 t = genericTransform16(sh.n, sh.m, sh.g, rng, sh.curved);
        ASSERT_TRUE(t);
        const int n = sh.n, m = sh.m;
        const std::pair<int, bool> buffers[] = {{8, false},    {9, false},    {10, false},  {11, false},
                                                {12, false},   {13, false},   {14, false},  {15, false},
                                                {16, false},   {17, false},   {23, false},  {1000, false},
                                                {4099, false}, {2048, true},  {3077, true}, {4099, true}};
        for (auto [count, smooth] : buffers) {
            std::vector<uint16_t> src = kt::randomWords((size_t)count * n, rng());
            for (int p = 5; p + 40 < count; p += smooth ? 1 : 97) {
                const int run = smooth ? 1 + (int)(rng() % 20) : 9 + (int)(rng() % 32);
                for (int q = 1; q < run; ++q) std::memcpy(&src[(p + q) * n], &src[p * n], n * 2);
                if (smooth) p += run - 1;
            }
            // Node values and their neighbours and the extrapolating values,
            // between the runs of a random buffer.
            for (int p = 3; p < count; p += smooth ? 37 : 3) {
                if (!smooth && (p - 5) % 97 < 41) continue;
                const int k = (int)(rng() % sh.g), d = (int)(rng() % 3) - 1;
                for (int c = 0; c < n; ++c) {
                    const int v = p % 5 == 0 ? (p % 2 ? 15 : 4097 * (int)(1 + rng() % 15) - 1)
                                             : std::clamp(kt::nodeGeneric((k + c) % sh.g, sh.g) + d, 0, 65535);
                    src[(size_t)p * n + c] = (uint16_t)v;
                }
            }
            for (int c = 0; c < n; ++c) {
                src[c] = 65535;
                src[src.size() - 1 - c] = 0;
            }
            BothWays r;
            ASSERT_NO_FATAL_FAILURE(convertBothWays(t.get(), src, n, m, &r));
            ASSERT_EQ(r.got, r.want) << n << "->" << m << " g " << sh.g << " count " << count << " smooth " << smooth;
            ASSERT_EQ(r.gotIn, r.wantIn) << "in place " << n << "->" << m << " g " << sh.g << " count " << count
                                         << " smooth " << smooth;
        }
    }
}

// 16-bit words whose last one lies just before a page nobody may read or
// write: a kernel that touches a word past them ends the program.
struct GuardedWords {
    size_t bytes = 0;
    void *map = nullptr;
    uint16_t *words = nullptr;
    explicit GuardedWords(size_t count) {
        const size_t page = (size_t)sysconf(_SC_PAGESIZE), data = (count * 2 + page - 1) / page * page;
        bytes = data + page;
        map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED || mprotect((char *)map + data, page, PROT_NONE) != 0) return;
        words = (uint16_t *)((char *)map + data) - count;
    }
    ~GuardedWords() {
        if (map != MAP_FAILED && map != nullptr) munmap(map, bytes);
    }
};

// The eight-pixel kernel reads nodes four values at a time: with fewer
// outputs a node near the end of the grid would reach past it. Grid, source
// and destination end at an unreadable page; every pixel at the far corner
// (65535 in every channel) and random ones, through every shape the kernel
// takes with one or three outputs, give the one-pixel loop's values.
TEST(Kernel16, GenericEightPixelKernelReadsNothingPastItsBuffers) {
    if (!cmm_wideKernels()) GTEST_SKIP() << "this processor has no 256-bit instructions";
    struct Shape {
        int n, m, g;
    } shapes[] = {{1, 1, 256}, {1, 3, 9}, {1, 3, 2}, {3, 1, 16}, {3, 3, 7}, {3, 3, 2}};
    std::mt19937 rng(53);
    for (const Shape &sh : shapes) {
        Transform16 t = genericTransform16(sh.n, sh.m, sh.g, rng);
        ASSERT_TRUE(t);
        CMMChannelBlock16 *cb = t->channelBlock;
        GuardedWords grid(cb->gridCount);
        ASSERT_NE(grid.words, nullptr);
        std::memcpy(grid.words, cb->grid, cb->gridCount * sizeof(uint16_t));
        // The block reads the guarded copy until this shape is done.
        struct Swap {
            CMMChannelBlock16 *b;
            uint16_t *own;
            ~Swap() { b->grid = own; }
        } swap{cb, cb->grid};
        cb->grid = grid.words;
        const int count = 64;
        GuardedWords src((size_t)count * sh.n), dst((size_t)count * sh.m);
        ASSERT_TRUE(src.words && dst.words);
        const std::vector<uint16_t> random = kt::randomWords((size_t)count * sh.n, rng());
        for (size_t i = 0; i < random.size(); ++i) src.words[i] = i < random.size() / 2 ? 65535 : random[i];
        std::vector<uint16_t> want((size_t)count * sh.m);
        const int was = cmm_setWideKernels(0);
        ASSERT_EQ(cmm_applyTransformGeneric(t.get(), src.words, want.data(), count), 0);
        cmm_setWideKernels(1);
        ASSERT_EQ(cmm_applyTransformGeneric(t.get(), src.words, dst.words, count), 0);
        cmm_setWideKernels(was);
        EXPECT_EQ(std::vector<uint16_t>(dst.words, dst.words + want.size()), want) << sh.n << "->" << sh.m;
    }
}

TEST(Kernel16, BlackShortcut) {
    RandomTransforms r;
    const uint16_t black3[4] = {1000, 2000, 3000, 0}, black4[4] = {100, 200, 300, 60000};
    const uint16_t dest[4] = {11, 22, 33, 44};
    struct Case {
        CMMTransform16 t;
        int in;
        const uint16_t *black;
    };
    std::vector<Case> cases;
    for (int outputs : {1, 3, 4}) {
        cases.push_back({Sharing(*r.t3, outputs).t, 3, black3});
        cases.push_back({Sharing(*r.t4, outputs).t, 4, black4});
    }
    for (Case &c : cases) {
        CMMTransform16 &t = c.t;
        const int outs = t.outputChannels;
        t.blacksKnown = 1;
        std::memcpy(t.sourceBlack, c.black, 8);
        std::memcpy(t.destBlack, dest, 8);
        // The black, then the black with one channel off by one in each place.
        std::vector<uint16_t> src(c.in * (1 + c.in));
        for (int p = 0; p <= c.in; ++p) {
            std::memcpy(&src[p * c.in], c.black, c.in * 2);
            if (p > 0) src[p * c.in + p - 1] += 1;
        }
        std::vector<uint16_t> on(outs * (1 + c.in)), off(on.size());
        ASSERT_EQ(cmm_applyTransformGeneric(&t, src.data(), on.data(), 1 + c.in), 0);
        t.blacksKnown = 0;
        ASSERT_EQ(cmm_applyTransformGeneric(&t, src.data(), off.data(), 1 + c.in), 0);
        for (int o = 0; o < outs; ++o) EXPECT_EQ(on[o], dest[o]) << c.in << "->" << outs;
        EXPECT_NE(std::vector<uint16_t>(off.begin(), off.begin() + outs), std::vector<uint16_t>(dest, dest + outs));
        EXPECT_TRUE(std::equal(on.begin() + outs, on.end(), off.begin() + outs)) << c.in << "->" << outs;
    }

    // A 3-D source black with a non-zero fourth entry never matches.
    Sharing s(*r.t3, 4);
    s.t.blacksKnown = 1;
    const uint16_t odd[4] = {1000, 2000, 3000, 5};
    std::memcpy(s.t.sourceBlack, odd, 8);
    std::memcpy(s.t.destBlack, dest, 8);
    uint16_t out[4];
    ASSERT_EQ(cmm_applyTransformGeneric(&s.t, odd, out, 1), 0);
    EXPECT_NE(std::vector<uint16_t>(out, out + 4), std::vector<uint16_t>(dest, dest + 4));
}

TEST(Kernel16, RefusedCallsWriteNothing) {
    RandomTransforms r;
    std::vector<uint16_t> src(64, 1000), dst(64, 0x5555);
    const std::vector<uint16_t> untouched = dst;
    EXPECT_EQ(cmm_applyTransformGeneric(nullptr, src.data(), dst.data(), 1), -1);
    EXPECT_EQ(cmm_applyTransformGeneric(r.t3.get(), nullptr, dst.data(), 1), -1);
    EXPECT_EQ(cmm_applyTransformGeneric(r.t3.get(), src.data(), nullptr, 1), -1);
    EXPECT_EQ(cmm_applyTransformGeneric(r.t3.get(), src.data(), dst.data(), 0), -1);
    EXPECT_EQ(cmm_applyTransformGeneric(r.t3.get(), src.data(), dst.data(), -5), -1);
    Transform16 empty = newTransform16(3, 4);
    EXPECT_EQ(cmm_applyTransformGeneric(empty.get(), src.data(), dst.data(), 4), -1);
    // Layouts without a kernel: two outputs from a 3-D or 4-D block, and a
    // generic block that disagrees with the transform's channel counts.
    for (int outputs : {0, 2, 5}) {
        Sharing s3(*r.t3, outputs), s4(*r.t4, outputs);
        EXPECT_EQ(cmm_applyTransformGeneric(&s3.t, src.data(), dst.data(), 4), -1);
        EXPECT_EQ(cmm_applyTransformGeneric(&s4.t, src.data(), dst.data(), 4), -1);
    }
    Transform16 g = newTransform16(3, 2);
    g->channelBlock = cmm_newChannelBlock16(3, 4, 3);
    EXPECT_EQ(cmm_applyTransformGeneric(g.get(), src.data(), dst.data(), 4), -1);
    EXPECT_EQ(dst, untouched);
}

// Blocks with distinct, non-identity input and output curves per channel
// (one of each falling): every variant must follow each channel's own
// curves. Expected values come from the curve functions and the block's
// grid in double precision; the tolerance covers the 4096-entry sampling
// of the curves, while a channel taken for another or a wrong shift is off
// by thousands of codes.
TEST(Kernel16, CurvedBlocksFollowEachChannelsCurves) {
    const double kTolerance = 8.0;
    const int kPixels = 20000;
    double worst = 0.0;
    auto check = [&](const char *name, int n, int g, int outs, const std::vector<uint16_t> &src,
                     const std::vector<uint16_t> &dst, auto at) {
        const int pixels = (int)(src.size() / n);
        for (int p = 0; p < pixels; ++p)
            for (int o = 0; o < outs; ++o) {
                double want = kt::curvedExpected16(n, g, &src[(size_t)p * n], o, at);
                double err = std::fabs(dst[(size_t)p * outs + o] - want);
                worst = std::max(worst, err);
                ASSERT_LE(err, kTolerance) << name << " " << n << "->" << outs << " pixel " << p << " output " << o
                                           << ": " << dst[(size_t)p * outs + o] << " for " << want;
            }
    };
    // Random pixels, with every channel at 0, 65535 and on nodes too.
    auto pixels = [&](int n, int g, uint32_t seed) {
        std::vector<uint16_t> src = kt::randomWords((size_t)kPixels * n, seed);
        for (int p = 0; p < 2 * g; ++p)
            for (int c = 0; c < n; ++c)
                src[(size_t)p * n + c] = p < g ? (uint16_t)kt::nodeGeneric((p + c) % g, g) : (uint16_t)(p % 2 ? 65535 : 0);
        return src;
    };

    CMMGrid3Block16 *b3 = cmm_newGrid3Block16();
    CMMGrid4Block16 *b4 = cmm_newGrid4Block16();
    ASSERT_TRUE(b3 && b4);
    kt::curveGrid3_16(b3);
    kt::curveGrid4_16(b4);
    Transform16 t3 = newTransform16(3, 4), t4 = newTransform16(4, 4);
    t3->grid3Block = b3;
    t4->grid4Block = b4;
    const std::vector<uint16_t> src3 = pixels(3, 16, 61), src4 = pixels(4, 11, 62);
    for (int outputs : {1, 3, 4}) {
        Sharing s3(*t3, outputs), s4(*t4, outputs);
        std::vector<uint16_t> dst((size_t)kPixels * outputs);
        ASSERT_EQ(cmm_applyTransformGeneric(&s3.t, src3.data(), dst.data(), kPixels), 0);
        check("3-D", 3, 16, outputs, src3, dst, [&](const int *c, int ch) {
            return (double)b3->grid[c[0] * 4 + c[1] * 64 + c[2] * 1024 + ch];
        });
        ASSERT_EQ(cmm_applyTransformGeneric(&s4.t, src4.data(), dst.data(), kPixels), 0);
        check("4-D", 4, 11, outputs, src4, dst, [&](const int *c, int ch) {
            return (double)b4->grid[c[0] * 4 + c[1] * 44 + c[2] * 484 + c[3] * 5324 + ch];
        });
    }

    struct Shape {
        int n, m, g;
    } shapes[] = {{1, 4, 9}, {2, 6, 17}, {3, 3, 7}, {4, 2, 5}, {5, 8, 3}};
    for (const Shape &sh : shapes) {
        CMMChannelBlock16 *cb = cmm_newChannelBlock16(sh.n, sh.m, sh.g);
        ASSERT_NE(cb, nullptr);
        kt::curveGeneric16(cb);
        Transform16 gt = newTransform16(sh.n, sh.m);
        gt->channelBlock = cb;
        const std::vector<uint16_t> src = pixels(sh.n, sh.g, 70 + sh.n);
        std::vector<uint16_t> dst((size_t)kPixels * sh.m);
        ASSERT_EQ(cmm_applyTransformGeneric(gt.get(), src.data(), dst.data(), kPixels), 0);
        check("generic", sh.n, sh.g, sh.m, src, dst, [&](const int *c, int ch) {
            long off = 0;
            for (int a = 0; a < sh.n; ++a) off += (long)c[a] * cb->strides[a];
            return (double)cb->grid[off + ch];
        });
    }
    RecordProperty("worst_difference", std::to_string(worst));
}
