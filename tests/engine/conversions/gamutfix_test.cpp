// Gamut fixing of CMYK device links: the per-chain record, ink purity, the
// filled table, progress bands and cancellation.

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/colour/curves.h"
#include "engine/colour/lut.h"
#include "engine/conversions/chain.h"
#include "engine/conversions/devlink.h"
#include "engine/conversions/gamutfix.h"
#include "engine/conversions/linkeval.h"
#include "engine/icc/icc.h"
#include "engine/icc/tagtypes.h"

namespace {

struct Closer {
    void operator()(ICCProfile *p) const { ICC_Close(&p); }
};
using Profile = std::unique_ptr<ICCProfile, Closer>;

struct ChainFree {
    void operator()(ICCMultiConversion *c) const { icc_freeMultiConversion(&c); }
};
using Chain = std::unique_ptr<ICCMultiConversion, ChainFree>;

Profile openData(const char *relative)
{
    std::string path = std::string(QUILLAR_TEST_DATA) + "/" + relative;
    return Profile(ICC_Open(path.c_str()));
}

const uint32_t kFix = CHAIN_OPT_GAMUT_FIX;
const uint32_t kFixBlackMap = CHAIN_OPT_GAMUT_FIX | CHAIN_OPT_GAMUT_FIX_BLACKMAP;
const uint32_t kPurity = CHAIN_OPT_HUE_HEXAGON;

// Progress calls of one build; answers non-zero at call number stopAt.
struct Progress {
    std::vector<int> percents;
    int stopAt = -1;
    int stopAtOrAbove = 1000;
};
Progress *g_progress = nullptr;

int recordProgress(int percent, uint32_t user)
{
    EXPECT_EQ(user, 0xFEEDu);
    g_progress->percents.push_back(percent);
    if ((int)g_progress->percents.size() - 1 == g_progress->stopAt)
        return 1;
    return percent >= g_progress->stopAtOrAbove ? 1 : 0;
}

const ICCLut16Type *a2b0(ICCProfile *link)
{
    int index = ICC_LoadTag(link, ICC_SIG('A', '2', 'B', '0'));
    if (index < 0)
        return nullptr;
    const ICCLut16Type *lut = (const ICCLut16Type *)link->tagData[index];
    return lut != nullptr && lut->sig == ICC_TYPE_LUT16 ? lut : nullptr;
}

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

    Chain chain(uint32_t option, ICCLinkStatus *status = nullptr)
    {
        ICCProfile *list[2] = {printer, printer};
        ICCIntentPair pairs[1] = {{1, 1}};
        return Chain(icc_createMultiConversionWithOptions(nullptr, 0, option, list, 2, pairs,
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
// The record

TEST_F(GamutFix, RecordHoldsOneTableAndBoundaryPerBlackLevel)
{
    ICCLinkStatus status = {nullptr, 0, 0, 1, 0, 0};
    Chain c = chain(kFixBlackMap, &status);
    ASSERT_TRUE(c);
    const ICCGamutFix *fix = c->gamutFix;
    ASSERT_NE(fix, nullptr);
    EXPECT_EQ(status.base, 67);
    EXPECT_EQ(status.divisor, 3);

    // The largest black of the printer's BToA grid, found independently.
    const ICCLut16Type *b2a = c->links[1]->reverse.lut16;
    ASSERT_NE(b2a, nullptr);
    size_t nodes = 1;
    for (int i = 0; i < b2a->inputs; i++)
        nodes *= b2a->gridPoints;
    const uint16_t *grid = b2a->tables + (size_t)b2a->inputEntries * b2a->inputs;
    const uint16_t *blackTable = grid + nodes * 4 + 3 * (size_t)b2a->outputEntries;
    uint32_t expected = 0;
    for (size_t i = 0; i < nodes; i++)
        expected = std::max<uint32_t>(
            expected, icc_Interp1D16(grid[4 * i + 3], blackTable, b2a->outputEntries, 0));
    EXPECT_EQ(fix->blackInfo, expected);
    EXPECT_EQ(icc_getLutMaxBlack(nullptr, nullptr, b2a), expected);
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
    Chain plain = chain(0);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->gamutFix, nullptr);

    // A device link at the end is no printer profile: the option is ignored.
    Profile link = openData("links/cmyk_cmyk_lut16.icc");
    ASSERT_TRUE(link);
    ICCProfile *list[2] = {printer, link.get()};
    ICCIntentPair pairs[1] = {{1, 1}};
    ICCLinkStatus status = {nullptr, 0, 0, 1, 0, 0};
    Chain c(icc_createMultiConversionWithOptions(nullptr, 0, kFixBlackMap, list, 2, pairs, &status));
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

TEST_F(GamutFix, ResolvedNodesReproduceTheChainsColourAndKeepBlackSmooth)
{
    Chain c = chain(kFixBlackMap);
    ASSERT_TRUE(c && c->gamutFix);
    const int G = 7;
    std::vector<uint16_t> clut((size_t)G * G * G * G * 4, 0);
    ASSERT_EQ(icc_buildGamutFixedLut(c.get(), clut.data(), kFixBlackMap, G, nullptr), 0);

    const ICCColorConversion *last = c->links[1];
    auto device = [&](size_t node, int ch) {
        return icc_Interp1D16(clut[node * 4 + ch], c->outCurves + (size_t)ch * c->outCurveSize,
                              c->outCurveSize, 0);
    };
    // The first node (no ink, full black) gets full black.
    EXPECT_NEAR(device(G - 1, 3), 65535, 1);

    int nodes = 0, close = 0, blackJumps = 0;
    double worst = 0;
    for (size_t node = 0; node < clut.size() / 4; node++) {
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
        uint16_t fixed[4] = {device(node, 0), device(node, 1), device(node, 2), device(node, 3)};
        ASSERT_EQ(icc_EvalLut16_4to3(last->neutral.lut16, fixed, reached, 1, 1), 0);
        double d = dE(wanted, reached);
        nodes++;
        if (d < 2.0)
            close++;
        worst = std::max(worst, d);
        // Within one (c, m, y) line black never rises as input black falls.
        if (ki > 0 && device(node - 1, 3) > device(node, 3) + 2 * 257)
            blackJumps++;
    }
    RecordProperty("worst_dE", std::to_string(worst));
    EXPECT_GE(close, nodes * 95 / 100) << "worst " << worst;
    EXPECT_EQ(blackJumps, 0);
}

TEST_F(GamutFix, WithoutTheBlackMapNodesKeepTheChainsResult)
{
    // Blending alone fixes nothing: every node is the chain's own result.
    const uint32_t option = kFix | CHAIN_OPT_GAMUT_FIX_BLEND;
    Chain c = chain(option);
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
        ICCLinkStatus status = {recordProgress, 1, 50, 7, 0, 0xFEED};
        ICCIntentPair pairs[1] = {{1, 1}};
        Profile link(icc_createLinkFromChainWithStatusEx(list, 2, pairs, option, nullptr, 0,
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
        ICCLinkStatus status = {recordProgress, 0, 0, 1, 0, 0xFEED};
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
