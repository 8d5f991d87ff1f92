// Gamut fixing of CMYK device links: the largest black of a reverse table,
// the per-chain record, ink purity, the filled table, progress bands and
// cancellation.

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/colour/curves.h"
#include "engine/colour/luttables.h"
#include "engine/colour/lut.h"
#include "engine/conversions/chain.h"
#include "engine/conversions/devlink.h"
#include "engine/conversions/gamutfix.h"
#include "engine/conversions/linkeval.h"
#include "engine/icc/icc.h"
#include "engine/icc/tagtypes.h"
#include "tests/engine/conversions/conv_test_util.h"

namespace {

using convtest::a2b0;
using convtest::ChainPtr;
using convtest::g_progress;
using convtest::kProgressUser;
using convtest::openData;
using convtest::Progress;
using convtest::ProfilePtr;
using convtest::recordProgress;


const uint32_t kFix = CHAIN_OPT_GAMUT_FIX;
const uint32_t kFixBlackMap = CHAIN_OPT_GAMUT_FIX | CHAIN_OPT_GAMUT_FIX_BLACKMAP;
const uint32_t kPurity = CHAIN_OPT_HUE_HEXAGON;

double dE(const uint16_t a[3], const uint16_t b[3])
{
    double dL = (a[0] - (double)b[0]) / 652.8, da = (a[1] - (double)b[1]) / 256.0,
           db = (a[2] - (double)b[2]) / 256.0;
    return sqrt(dL * dL + da * da + db * db);
}

class GamutFix : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        printer = openData("profiles/fogra39l_ql.icc").release();
        ASSERT_NE(printer, nullptr);
    }
    static void TearDownTestSuite() { ICC_Close(&printer); }

    ChainPtr chain(uint32_t option, ICCLinkStatus *status = nullptr)
    {
        ICCProfile *list[2] = {printer, printer};
        ICCIntentPair pairs[1] = {{1, 1}};
        return ChainPtr(icc_createMultiConversionWithOptions(nullptr, 0, option, list, 2, pairs,
                                                             status));
    }

    static ICCProfile *printer;
};
ICCProfile *GamutFix::printer = nullptr;

// ---------------------------------------------------------------------------
// Ink purity

TEST(GamutFixPurity, InkCountsDecideWhatIsCleaned)
{
    struct Case {
        uint16_t in[4];
        uint16_t out[4];
        uint16_t expected[4];
    } cases[] = {
        // One ink: the others go, a full ink stays full.
        {{65535, 0, 0, 0}, {64000, 300, 20, 900}, {65535, 0, 0, 0}},
        {{30000, 0, 0, 0}, {29000, 300, 20, 900}, {29000, 0, 0, 0}},
        {{0, 0, 0, 40000}, {10, 20, 30, 41000}, {0, 0, 0, 41000}},
        // Two of C, M, Y: the third goes; two full inks are normalised.
        {{20000, 0, 10000, 0}, {19000, 50, 9000, 70}, {19000, 0, 9000, 70}},
        {{65535, 65535, 0, 0}, {60000, 30000, 200, 100}, {65535, 32768, 0, 100}},
        // A pair with black, none, three or more: untouched.
        {{20000, 0, 0, 20000}, {19000, 50, 60, 21000}, {19000, 50, 60, 21000}},
        {{0, 0, 0, 0}, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {{1, 1, 1, 0}, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.in[0] << "," << c.in[1] << "," << c.in[2] << ","
                                        << c.in[3]);
        uint16_t out[4];
        memcpy(out, c.out, sizeof out);
        icc_preserveInkPurity(c.in, out);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(out[k], c.expected[k]) << k;
    }
}

// ---------------------------------------------------------------------------
// The largest black of a printer's reverse table

// Reverse tables of 3 inputs, 4 outputs and 2 grid points (8 nodes) in the
// decoded forms. Cyan, magenta and yellow are full at every node and their
// output tables or curves keep them there (or send them to 0), so reading
// the wrong channel shows; the black output table or curve falls where the
// grid's black rises, so the answer is neither the table at the largest
// grid black nor the largest grid black itself.
const int kNodes = 8;

// lut8: black grid bytes through the output table 255 - b; the smallest
// grid black, 10, gives the answer 245, repeated into both bytes.
std::vector<uint32_t> reverseLut8()
{
    const uint8_t black[kNodes] = {10, 200, 90, 30, 40, 250, 128, 64};
    std::vector<uint32_t> block((48 + 3 * 256 + kNodes * 4 + 4 * 256 + 3) / 4, 0);
    ICCLut8Type *lut = (ICCLut8Type *)block.data();
    lut->sig = ICC_TYPE_LUT8;
    lut->inputs = 3;
    lut->outputs = 4;
    lut->gridPoints = 2;
    lut->matrix[0] = lut->matrix[4] = lut->matrix[8] = 0x10000;
    uint8_t *t = lut->tables;
    for (int c = 0; c < 3; c++)
        for (int v = 0; v < 256; v++)
            *t++ = (uint8_t)v;
    for (int i = 0; i < kNodes; i++) {
        *t++ = 255;
        *t++ = 255;
        *t++ = 255;
        *t++ = black[i];
    }
    for (int c = 0; c < 4; c++)
        for (int v = 0; v < 256; v++)
            *t++ = (uint8_t)(c < 3 ? v : 255 - v);
    return block;
}
const uint32_t kLut8MaxBlack = 245 * 257;

// The black output table or A curve of the 16-bit forms: four entries, so
// that the grid values 0, 21845, 43690 and 65535 land on them exactly.
const uint16_t kBlackCurve[4] = {0, 50000, 30000, 20000};
const uint16_t kBlackGrid16[kNodes] = {0, 21845, 43690, 65535, 21845, 0, 43690, 65535};
const uint8_t kBlackGrid8[kNodes] = {0, 85, 170, 255, 85, 0, 170, 255};
const uint32_t kCurveMaxBlack = 50000;

ICCLut16Type *reverseLut16()
{
    std::vector<uint16_t> clut;
    for (int i = 0; i < kNodes; i++)
        clut.insert(clut.end(), {65535, 65535, 65535, kBlackGrid16[i]});
    std::vector<uint16_t> out = {0, 21845, 43690, 65535, 0, 21845, 43690, 65535,
                                 0, 21845, 43690, 65535};
    out.insert(out.end(), kBlackCurve, kBlackCurve + 4);
    return icc_NewLut16Type(3, 4, nullptr, 0, clut.data(), 2, out.data(), 4);
}

// 'mBA ' with identity B curves, the CLUT at 8 or 16 bits, and A curves of
// three different kinds and sizes before the black one: a 3-entry 'curv'
// (padded from 18 to 20 bytes) that sends full cyan to 0, an identity
// 'para' of 16 bytes, an identity 'curv' of 12, then kBlackCurve.
std::vector<uint32_t> reverseLutBA(int precision)
{
    std::vector<uint8_t> b(32, 0);
    auto put16 = [&](uint16_t v) { b.insert(b.end(), (uint8_t *)&v, (uint8_t *)&v + 2); };
    auto put32 = [&](uint32_t v) { b.insert(b.end(), (uint8_t *)&v, (uint8_t *)&v + 4); };
    auto pad = [&]() {
        while (b.size() % 4 != 0)
            b.push_back(0);
    };
    auto curv = [&](std::initializer_list<uint16_t> entries) {
        put32(ICC_TYPE_CURV);
        put32(0);
        put32((uint32_t)entries.size());
        for (uint16_t v : entries)
            put16(v);
        pad();
    };
    const uint32_t offsetB = (uint32_t)b.size();
    for (int c = 0; c < 3; c++)
        curv({});
    const uint32_t offsetCLUT = (uint32_t)b.size();
    for (int c = 0; c < 16; c++)
        b.push_back(c < 3 ? 2 : 0);
    b.push_back((uint8_t)precision);
    b.insert(b.end(), 3, 0);
    for (int i = 0; i < kNodes; i++) {
        for (int c = 0; c < 3; c++) {
            if (precision == 1)
                b.push_back(255);
            else
                put16(65535);
        }
        if (precision == 1)
            b.push_back(kBlackGrid8[i]);
        else
            put16(kBlackGrid16[i]);
    }
    pad();
    const uint32_t offsetA = (uint32_t)b.size();
    curv({0, 65535, 0});
    put32(ICC_TYPE_PARA);
    put32(0);
    put16(0); // function type 0: y = x^g
    put16(0);
    put32(0x10000); // g = 1
    curv({});
    curv({kBlackCurve[0], kBlackCurve[1], kBlackCurve[2], kBlackCurve[3]});

    std::vector<uint32_t> block((b.size() + 3) / 4, 0);
    memcpy(block.data(), b.data(), b.size());
    ICCLutABType *tag = (ICCLutABType *)block.data();
    tag->sig = ICC_TYPE_MBA;
    tag->inputs = 3;
    tag->outputs = 4;
    tag->offsetB = offsetB;
    tag->offsetCLUT = offsetCLUT;
    tag->offsetA = offsetA;
    return block;
}

TEST(GamutFixLargestBlack, EachTableFormGivesItsLargestBlackOutput)
{
    std::vector<uint32_t> lut8Block = reverseLut8();
    const ICCLut8Type *lut8 = (const ICCLut8Type *)lut8Block.data();
    std::unique_ptr<ICCLut16Type, decltype(&free)> lut16(reverseLut16(), &free);
    ASSERT_NE(lut16, nullptr);
    std::vector<uint32_t> ba8 = reverseLutBA(1), ba16 = reverseLutBA(2);
    const ICCLutABType *mBA8 = (const ICCLutABType *)ba8.data();
    const ICCLutABType *mBA16 = (const ICCLutABType *)ba16.data();
    // A table without a fourth output has no black.
    std::vector<uint16_t> clut3(kNodes * 3, 65535);
    std::unique_ptr<ICCLut16Type, decltype(&free)> three(
        icc_NewLut16Type(3, 3, nullptr, 0, clut3.data(), 2, nullptr, 0), &free);
    ASSERT_NE(three, nullptr);

    struct Case {
        const char *name;
        const ICCLut8Type *lut8;
        const ICCLutABType *mBA;
        const ICCLut16Type *lut16;
        uint32_t expected;
    } cases[] = {
        {"lut8", lut8, nullptr, nullptr, kLut8MaxBlack},
        {"lut16", nullptr, nullptr, lut16.get(), kCurveMaxBlack},
        {"mBA 8-bit grid", nullptr, mBA8, nullptr, kCurveMaxBlack},
        {"mBA 16-bit grid", nullptr, mBA16, nullptr, kCurveMaxBlack},
        // The first table given is the one read: lut8, then 'mBA ', then lut16.
        {"lut8 before the others", lut8, mBA16, lut16.get(), kLut8MaxBlack},
        {"mBA before lut16", nullptr, mBA8, three.get(), kCurveMaxBlack},
        {"three outputs", nullptr, nullptr, three.get(), 0},
        {"none", nullptr, nullptr, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(icc_getLutMaxBlack(c.lut8, c.mBA, c.lut16), c.expected);
    }
}

// ---------------------------------------------------------------------------
// The record

TEST_F(GamutFix, RecordHoldsOneTableAndBoundaryPerBlackLevel)
{
    ICCLinkStatus status = {nullptr, 0, 0, 1, 0, 0};
    ChainPtr c = chain(kFixBlackMap, &status);
    ASSERT_TRUE(c);
    const ICCGamutFix *fix = c->gamutFix;
    ASSERT_NE(fix, nullptr);
    EXPECT_EQ(status.base, 67);
    EXPECT_EQ(status.divisor, 3);

    // The largest black of the printer's BToA grid, found independently:
    // every node's black through the black output table, interpolated
    // linearly in doubles.
    const ICCLut16Type *b2a = c->links[1]->reverse.lut16;
    ASSERT_NE(b2a, nullptr);
    size_t nodes = 1;
    for (int i = 0; i < b2a->inputs; i++)
        nodes *= b2a->gridPoints;
    const uint16_t *grid = b2a->tables + (size_t)b2a->inputEntries * b2a->inputs;
    const uint16_t *blackTable = grid + nodes * 4 + 3 * (size_t)b2a->outputEntries;
    double expected = 0;
    for (size_t i = 0; i < nodes; i++) {
        double x = grid[4 * i + 3] / 65535.0 * (b2a->outputEntries - 1);
        int lo = std::min((int)x, b2a->outputEntries - 2);
        double v = blackTable[lo] + (x - lo) * (blackTable[lo + 1] - blackTable[lo]);
        expected = std::max(expected, v);
    }
    EXPECT_NEAR(fix->blackInfo, expected, 1.0);
    EXPECT_EQ(icc_getLutMaxBlack(nullptr, nullptr, b2a), fix->blackInfo);
    int n = (int)(fix->blackInfo >> 8);
    ASSERT_GE(n, 200); // a 300 % press profile reaches deep black
    EXPECT_EQ(status.levels, n);
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(fix->boundaries[i] != nullptr, i < n) << i;
        EXPECT_EQ(fix->levelTables[i] != nullptr, i < n) << i;
    }
    EXPECT_NE(fix->merged, nullptr);

    // A level table reproduces the printer at that black between grid nodes.
    const ICCColorConversion *last = c->links[1];
    for (int level : {0, n / 2, n - 1}) {
        for (uint16_t v : {(uint16_t)0, (uint16_t)13107, (uint16_t)30000, (uint16_t)65535}) {
            uint16_t cmy[3] = {v, (uint16_t)(65535 - v), (uint16_t)(v / 2)};
            uint16_t fromTable[3], fromProfile[3];
            ASSERT_EQ(icc_EvalLut16_3to3(fix->levelTables[level], cmy, fromTable, 1, 1), 0);
            uint16_t cmyk[4] = {cmy[0], cmy[1], cmy[2], (uint16_t)(level * 257)};
            ASSERT_EQ(icc_EvalLut16_4to3(last->neutral.lut16, cmyk, fromProfile, 1, 1), 0);
            EXPECT_LT(dE(fromTable, fromProfile), 1.5) << level << " " << v;
        }
    }

    // The black map: the lightness of the printer's black falls as black
    // rises; from a profile to itself an input black (taken after the
    // link's input curve) maps to the device black that gave it.
    EXPECT_GT(fix->blackLightness[0], fix->blackLightness[255]);
    EXPECT_EQ(fix->lightnessStep, (fix->blackLightness[0] - fix->blackLightness[255]) / 10);
    for (int k = 0; k < 256; k += 15) {
        uint16_t device = icc_Interp1D16((uint16_t)(k * 257), c->inCurves + 3 * c->inCurveSize,
                                         c->inCurveSize, 1);
        EXPECT_NEAR(fix->blackMap[k], device, 2 * 257) << k;
    }
}

TEST_F(GamutFix, OnlyCmykToPrinterChainsAreFixed)
{
    // Without the option no record.
    ChainPtr plain = chain(0);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->gamutFix, nullptr);

    // A device link at the end is no printer profile: the option is ignored.
    ProfilePtr link = openData("links/cmyk_cmyk_lut16.icc");
    ASSERT_TRUE(link);
    ICCProfile *list[2] = {printer, link.get()};
    ICCIntentPair pairs[1] = {{1, 1}};
    ICCLinkStatus status = {nullptr, 0, 0, 1, 0, 0};
    ChainPtr c(icc_createMultiConversionWithOptions(nullptr, 0, kFixBlackMap, list, 2, pairs, &status));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->gamutFix, nullptr);

    // Freeing tolerates NULL.
    EXPECT_EQ(icc_freeGamutFix(nullptr), -1);
    ICCGamutFix *none = nullptr;
    EXPECT_EQ(icc_freeGamutFix(&none), 0);
    EXPECT_EQ(icc_createGamutFix(nullptr, nullptr), nullptr);
    EXPECT_EQ(icc_buildGamutFixBlackMap(nullptr, nullptr), -1);
    EXPECT_EQ(icc_buildGamutFixedLut(plain.get(), nullptr, 0, 5, nullptr), -1);
    std::vector<uint16_t> clut(5 * 5 * 5 * 5 * 4);
    EXPECT_EQ(icc_buildGamutFixedLut(plain.get(), clut.data(), 0, 5, nullptr), -1);
}

// ---------------------------------------------------------------------------
// The filled table

// Each re-solved node is held against the colour the printer gives for the
// chain's own device result. The level tables sample the printer at 16
// steps of cyan, magenta and yellow, so even an exact solve on them misses
// the printer's own table by up to about half a unit; the bounds sit just
// above what these two grids measure (worst 0.57 and 0.76, mean 0.12 and
// 0.14), well below what a solve that lands on a neighbouring node gives.
TEST_F(GamutFix, ResolvedNodesReproduceTheChainsColourAndKeepBlackSmooth)
{
    ChainPtr c = chain(kFixBlackMap);
    ASSERT_TRUE(c && c->gamutFix);
    const ICCColorConversion *last = c->links[1];
    for (int G : {7, 11}) {
        SCOPED_TRACE(G);
        std::vector<uint16_t> clut((size_t)G * G * G * G * 4, 0);
        ASSERT_EQ(icc_buildGamutFixedLut(c.get(), clut.data(), kFixBlackMap, G, nullptr), 0);
        auto device = [&](size_t node, int ch) {
            return icc_Interp1D16(clut[node * 4 + ch],
                                  c->outCurves + (size_t)ch * c->outCurveSize, c->outCurveSize,
                                  0);
        };
        // The first node (no ink, full black) gets full black.
        EXPECT_NEAR(device(G - 1, 3), 65535, 1);

        int blackJumps = 0;
        double worst = 0, sum = 0;
        const size_t nodes = clut.size() / 4;
        for (size_t node = 0; node < nodes; node++) {
            int ki = (int)(node % G);
            uint16_t in[16] = {0}, out[16] = {0}, pcs[3];
            size_t rest = node;
            for (int ch = 3; ch >= 0; ch--) {
                int idx = (int)(rest % G);
                rest /= G;
                in[ch] = (uint16_t)std::min<long>(65535, (5L + 65535L * idx) / (G - 1));
            }
            icc_evalMultiConversion(c.get(), in, out, 0, 1, pcs);
            uint16_t wanted[3], reached[3];
            ASSERT_EQ(icc_EvalLut16_4to3(last->neutral.lut16, out, wanted, 1, 1), 0);
            uint16_t fixed[4] = {device(node, 0), device(node, 1), device(node, 2),
                                 device(node, 3)};
            ASSERT_EQ(icc_EvalLut16_4to3(last->neutral.lut16, fixed, reached, 1, 1), 0);
            double d = dE(wanted, reached);
            sum += d;
            worst = std::max(worst, d);
            // Within one (c, m, y) line black never rises as input black falls.
            if (ki > 0 && device(node - 1, 3) > device(node, 3) + 2 * 257)
                blackJumps++;
        }
        const double mean = sum / (double)nodes;
        RecordProperty("worst_dE_" + std::to_string(G), std::to_string(worst));
        RecordProperty("mean_dE_" + std::to_string(G), std::to_string(mean));
        EXPECT_LE(worst, 0.85);
        EXPECT_LE(mean, 0.16);
        EXPECT_EQ(blackJumps, 0);
    }
}

TEST_F(GamutFix, WithoutTheBlackMapNodesKeepTheChainsResult)
{
    // Blending alone fixes nothing: every node is the chain's own result.
    const uint32_t option = kFix | CHAIN_OPT_GAMUT_FIX_BLEND;
    ChainPtr c = chain(option);
    ASSERT_TRUE(c && c->gamutFix);
    const int G = 5;
    std::vector<uint16_t> clut((size_t)G * G * G * G * 4, 0);
    ASSERT_EQ(icc_buildGamutFixedLut(c.get(), clut.data(), option, G, nullptr), 0);
    int differing = 0;
    for (size_t node = 0; node < clut.size() / 4; node++) {
        uint16_t in[16] = {0}, out[16] = {0};
        size_t rest = node;
        for (int ch = 3; ch >= 0; ch--) {
            in[ch] = (uint16_t)std::min<long>(65535, (5L + 65535L * (long)(rest % G)) / (G - 1));
            rest /= G;
        }
        icc_evalMultiConversion(c.get(), in, out, 0, 0, nullptr);
        for (int ch = 0; ch < 4; ch++)
            if (abs((int)clut[node * 4 + ch] - (int)out[ch]) > 16)
                differing++;
    }
    EXPECT_EQ(differing, 0);
}

// One link from the printer to itself with gamut fixing, black map and ink
// purity: pure cyan stays exact, progress rises through its bands, a stop
// asked at any stage ends building with the cancelled status.
TEST_F(GamutFix, LinkKeepsPureCyanReportsProgressAndStopsWhenAsked)
{
    ICCProfile *list[2] = {printer, printer};
    const int G = 9;
    for (uint32_t option : {kFix | kPurity, kFixBlackMap | kPurity}) {
        SCOPED_TRACE(option);
        Progress progress;
        g_progress = &progress;
        ICCLinkStatus status = {recordProgress, 1, 50, 7, 0, kProgressUser};
        ICCIntentPair pairs[1] = {{1, 1}};
        ProfilePtr link(icc_createLinkFromChainWithStatusEx(list, 2, pairs, option, nullptr, 0,
                                                            0x02100000, "fixed", nullptr, G,
                                                            &status));
        g_progress = nullptr;
        ASSERT_TRUE(link);
        EXPECT_EQ(status.cancelled, 0);
        const ICCLut16Type *lut = a2b0(link.get());
        ASSERT_NE(lut, nullptr);
        ASSERT_EQ(lut->gridPoints, G);

        uint16_t cyan[4] = {65535, 0, 0, 0}, out[4] = {1, 1, 1, 1};
        ASSERT_EQ(icc_EvalLinkLut16_4in(lut, cyan, out, 4, 1, 1), 0);
        EXPECT_EQ(out[0], 65535);
        EXPECT_EQ(out[1], 0);
        EXPECT_EQ(out[2], 0);
        EXPECT_EQ(out[3], 0);

        // Bands: grids 0..16, boundaries 17..33, merge 34..67, table 67..100.
        const std::vector<int> &p = progress.percents;
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(p.front(), 0);
        for (size_t i = 1; i < p.size(); i++)
            ASSERT_LE(p[i - 1], p[i]) << i;
        EXPECT_LE(p.back(), 100);
        auto seen = [&](int lo, int hi) {
            for (int v : p)
                if (v >= lo && v <= hi)
                    return true;
            return false;
        };
        EXPECT_TRUE(seen(0, 16));
        EXPECT_TRUE(seen(17, 33));
        EXPECT_TRUE(seen(34, 66));
        EXPECT_TRUE(seen(67, 100));
        // The table band: one call per cyan step, (100 i / G) / 3 + 67.
        std::vector<int> tail(p.end() - G, p.end()), expected;
        for (int i = 0; i < G; i++)
            expected.push_back((100 * i / G) / 3 + 67);
        EXPECT_EQ(tail, expected);
    }

    // Stops while the grids are sampled, the boundaries made or merged, and
    // while the table is filled.
    for (int stopAtOrAbove : {0, 17, 34, 67, 80}) {
        SCOPED_TRACE(stopAtOrAbove);
        Progress progress;
        progress.stopAtOrAbove = stopAtOrAbove;
        g_progress = &progress;
        ICCLinkStatus status = {recordProgress, 0, 0, 1, 0, kProgressUser};
        ICCIntentPair pairs[1] = {{1, 1}};
        ICCProfile *link = icc_createLinkFromChainWithStatusEx(
            list, 2, pairs, kFixBlackMap | kPurity, nullptr, 0, 0x02100000, "c", nullptr, G,
            &status);
        g_progress = nullptr;
        EXPECT_EQ(link, nullptr);
        ICC_Close(&link);
        EXPECT_EQ(status.cancelled, 1);
        // Building ends at the first answer that asks to stop.
        ASSERT_FALSE(progress.percents.empty());
        EXPECT_GE(progress.percents.back(), stopAtOrAbove);
        for (size_t i = 0; i + 1 < progress.percents.size(); i++)
            EXPECT_LT(progress.percents[i], stopAtOrAbove);
    }
}

} // namespace
