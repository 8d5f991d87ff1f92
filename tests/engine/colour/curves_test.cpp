#include "engine/colour/curves.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <lcms2_plugin.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/icc/iccnumbers.h"
#include "engine/icc/tagtypes.h"

namespace {

// --- Building decoded forms --------------------------------------------------

// A decoded form in a word-aligned buffer.
struct Form {
    std::vector<uint32_t> words;
    const void *ptr() const { return words.data(); }
};

Form makeCurv(const std::vector<uint16_t> &entries)
{
    Form f;
    f.words.assign(3 + (entries.size() + 1) / 2, 0);
    auto *c = (ICCCurveType *)f.words.data();
    c->sig = ICC_TYPE_CURV;
    c->count = (uint32_t)entries.size();
    if (!entries.empty())
        memcpy(c->entries, entries.data(), entries.size() * 2);
    return f;
}

const ICCCurveType *curv(const Form &f) { return (const ICCCurveType *)f.ptr(); }
const ICCParaType *para(const Form &f) { return (const ICCParaType *)f.ptr(); }

int32_t toS15Fixed16(double v) { return (int32_t)floor(v * 65536.0 + 0.5); }

// A 'para' form with the parameters rounded to s15Fixed16; `quantised`
// receives the values the form really holds.
Form makePara(int type, const std::vector<double> &params, std::vector<double> *quantised = nullptr)
{
    Form f;
    f.words.assign(sizeof(ICCParaType) / 4, 0);
    auto *p = (ICCParaType *)f.words.data();
    p->sig = ICC_TYPE_PARA;
    p->functionType = (uint16_t)type;
    if (quantised)
        quantised->clear();
    for (size_t k = 0; k < params.size() && k < 7; k++) {
        p->params[k] = toS15Fixed16(params[k]);
        if (quantised)
            quantised->push_back(p->params[k] / 65536.0);
    }
    return f;
}

// The engine's rounding: truncate(y * 65535 + 0.5), clamped.
int roundCode(double y)
{
    if (!(y > 0.0))
        return 0;
    if (y >= 1.0)
        return 65535;
    return (int)(y * 65535.0 + 0.5);
}

// --- Independent straightforward table rules -----------------------------------

// Plain linear interpolation at v * (n - 1) / 65535, rounded to nearest.
int refForward(uint16_t v, const std::vector<uint16_t> &t)
{
    size_t n = t.size();
    if (n < 2)
        return 0;
    double pos = v * (double)(n - 1) / 65535.0;
    size_t i = std::min((size_t)pos, n - 2);
    double f = pos - (double)i;
    return (int)floor(t[i] + (t[i + 1] - (double)t[i]) * f + 0.5);
}

// Exact inverse of a strictly rising table, found by bisection, in codes;
// -1 when v is outside the table.
double refInverseRising(uint16_t v, const std::vector<uint16_t> &t)
{
    if (v < t.front() || v > t.back())
        return -1.0;
    size_t k = std::lower_bound(t.begin(), t.end(), v) - t.begin();
    if (k == 0)
        return 0.0;
    double pos = (k - 1) + (v - (double)t[k - 1]) / ((double)t[k] - t[k - 1]);
    return pos / (t.size() - 1) * 65535.0;
}

std::vector<uint16_t> tableOf(int n, double (*fn)(double))
{
    std::vector<uint16_t> t(n);
    for (int i = 0; i < n; i++)
        t[i] = (uint16_t)roundCode(fn(n == 1 ? 0.0 : i / (double)(n - 1)));
    return t;
}

double gamma22(double x) { return pow(x, 2.2); }
double srgbDecode(double x) { return x <= 0.04045 ? x / 12.92 : pow((x + 0.055) / 1.055, 2.4); }
double ramp(double x) { return x; }

// --- icc_Interp1D16 -----------------------------------------------------------

TEST(Interp1D16, ForwardMatchesPlainInterpolation)
{
    std::mt19937 rng(1234);
    std::vector<uint16_t> noise(256);
    for (auto &e : noise)
        e = (uint16_t)(rng() & 0xFFFF);
    std::vector<uint16_t> identity65536(65536);
    for (int i = 0; i < 65536; i++)
        identity65536[i] = (uint16_t)i;
    struct Case {
        const char *name;
        std::vector<uint16_t> table;
        int maxError; // largest distance from the plain rule allowed
    } cases[] = {
        {"rising pair", {0, 65535}, 0},
        {"falling pair", {65535, 0}, 1},
        {"narrow pair", {1000, 2000}, 1},
        {"constant", {7, 7, 7}, 0},
        {"three, steep both ways", {0, 65535, 0}, 1},
        {"gamma 2.2, 4096", tableOf(4096, gamma22), 1},
        {"sRGB, 1024", tableOf(1024, srgbDecode), 1},
        {"noise, 256", noise, 1},
        {"identity, 65536", identity65536, 0},
        // Longer than the 16.16 position can hold in 32 bits.
        {"ramp, 70000", tableOf(70000, ramp), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int n = (int)c.table.size();
        EXPECT_EQ(icc_Interp1D16(0, c.table.data(), n, 0), c.table.front());
        if (n <= 65536) {
            EXPECT_EQ(icc_Interp1D16(65535, c.table.data(), n, 0), c.table.back());
        }
        int worst = 0;
        for (int v = 0; v <= 65535; v++) {
            int got = icc_Interp1D16((uint16_t)v, c.table.data(), n, 0);
            worst = std::max(worst, abs(got - refForward((uint16_t)v, c.table)));
        }
        EXPECT_LE(worst, c.maxError);
    }
}

TEST(Interp1D16, NodesAreExact)
{
    // Wherever v * (n - 1) / 65535 is a whole number the entry comes back.
    std::vector<uint16_t> t = {5, 60000, 123, 40000, 65535, 0};
    for (int k = 0; k < 6; k++)
        EXPECT_EQ(icc_Interp1D16((uint16_t)(k * 13107), t.data(), 6, 0), t[k]) << k;
}

TEST(Interp1D16, TooShortOrMissingTablesGiveZero)
{
    const uint16_t one[1] = {1234};
    for (int inverse = 0; inverse < 2; inverse++) {
        for (uint16_t v : {0, 1234, 65535}) {
            EXPECT_EQ(icc_Interp1D16(v, one, 1, inverse), 0);
            EXPECT_EQ(icc_Interp1D16(v, one, 0, inverse), 0);
            EXPECT_EQ(icc_Interp1D16(v, one, -5, inverse), 0);
            EXPECT_EQ(icc_Interp1D16(v, nullptr, 10, inverse), 0);
        }
    }
}

TEST(Interp1D16, InverseCases)
{
    struct Case {
        std::vector<uint16_t> table;
        uint16_t v;
        uint16_t want;
    } cases[] = {
        // The end of a leading plateau, not its start.
        {{0, 0, 0, 32768, 65535}, 0, 32768},
        {{0, 0, 0, 32768, 65535}, 16384, 40959},
        {{65535, 0}, 65535, 0},
        {{65535, 0}, 0, 65535},
        {{65535, 0}, 16384, 49151},
        // Outside a rising table.
        {{1000, 2000}, 500, 0},
        {{1000, 2000}, 3000, 65535},
        {{1000, 2000}, 1500, 32768},
        // Outside a falling table.
        {{2000, 1000}, 3000, 0},
        {{2000, 1000}, 500, 65535},
        // Flat tables never match: above goes to the top, the rest to 0.
        {{500, 500, 500}, 500, 0},
        {{500, 500, 500}, 501, 65535},
        // The lowest matching segment wins, rising or falling.
        {{0, 40000, 20000, 65535}, 30000, 16384},
        {{65535, 32768, 0}, 16384, 49151},
        {{10000, 0, 65535}, 5000, 16384},
        // A plateau inside the table: its start is reached first.
        {{0, 30000, 30000, 65535}, 30000, 21845},
        {{0, 65535}, 0, 0},
        {{0, 65535}, 65535, 65535},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "v=" << c.v << " n=" << c.table.size());
        EXPECT_EQ(icc_Interp1D16(c.v, c.table.data(), (int)c.table.size(), 1), c.want);
    }
}

TEST(Interp1D16, InverseOfRisingTablesMatchesBisection)
{
    std::vector<uint16_t> identity65536(65536);
    for (int i = 0; i < 65536; i++)
        identity65536[i] = (uint16_t)i;
    std::vector<uint16_t> offset = {1000, 20000, 50000, 60000};
    const std::vector<uint16_t> tables[] = {
        {0, 65535}, tableOf(4096, ramp), tableOf(256, srgbDecode), offset, identity65536,
    };
    for (const auto &t : tables) {
        SCOPED_TRACE(testing::Message() << "n=" << t.size());
        for (size_t k = 1; k < t.size(); k++)
            ASSERT_LT(t[k - 1], t[k]) << "table must rise strictly";
        // The nearest code to the exact inverse; an exact half may go
        // either way.
        double worst = 0.0;
        for (int v = 0; v <= 65535; v++) {
            double want = refInverseRising((uint16_t)v, t);
            if (want < 0.0)
                continue;
            int got = icc_Interp1D16((uint16_t)v, t.data(), (int)t.size(), 1);
            worst = std::max(worst, fabs(got - want));
        }
        EXPECT_LE(worst, 0.5 + 1e-9);
    }
}

// --- 'curv' --------------------------------------------------------------------

TEST(CurveType, EmptyCurveIsTheIdentity)
{
    Form f = makeCurv({});
    for (int inverse = 0; inverse < 2; inverse++) {
        for (int v = 0; v <= 65535; v += 37)
            EXPECT_EQ(icc_Apply_TRC_CurveType((uint16_t)v, curv(f), inverse), v);
        std::vector<uint16_t> out(256);
        ASSERT_EQ(icc_Get_TRC_CurveType(curv(f), out.data(), 256, inverse), 0);
        for (int i = 0; i < 256; i++)
            EXPECT_EQ(out[i], (uint16_t)(i * 65535.0 / 255 + 0.5)) << i;
    }
}

TEST(CurveType, GammaOneIsTheIdentity)
{
    Form f = makeCurv({0x0100});
    for (int inverse = 0; inverse < 2; inverse++)
        for (int v = 0; v <= 65535; v++)
            ASSERT_EQ(icc_Apply_TRC_CurveType((uint16_t)v, curv(f), inverse), v) << inverse;
}

TEST(CurveType, GammaMatchesLittleCMSBothWays)
{
    for (uint16_t entry : {0x01CD, 0x0233, 0x0266, 0x0080}) {
        SCOPED_TRACE(entry);
        Form f = makeCurv({entry});
        cmsToneCurve *lc = cmsBuildGamma(nullptr, entry / 256.0);
        cmsToneCurve *rev = cmsReverseToneCurve(lc);
        std::vector<uint16_t> fwd(4096), inv(4096);
        ASSERT_EQ(icc_Get_TRC_CurveType(curv(f), fwd.data(), 4096, 0), 0);
        ASSERT_EQ(icc_Get_TRC_CurveType(curv(f), inv.data(), 4096, 1), 0);
        for (int i = 0; i < 4096; i++) {
            uint16_t v = (uint16_t)(i * 65535.0 / 4095 + 0.5);
            float x = (float)(i / 4095.0);
            int wantF = roundCode(cmsEvalToneCurveFloat(lc, (float)(v / 65535.0)));
            int wantI = roundCode(cmsEvalToneCurveFloat(rev, (float)(v / 65535.0)));
            ASSERT_LE(abs(icc_Apply_TRC_CurveType(v, curv(f), 0) - wantF), 1) << v;
            ASSERT_LE(abs(icc_Apply_TRC_CurveType(v, curv(f), 1) - wantI), 1) << v;
            ASSERT_LE(abs(fwd[i] - roundCode(cmsEvalToneCurveFloat(lc, x))), 1) << i;
            ASSERT_LE(abs(inv[i] - roundCode(cmsEvalToneCurveFloat(rev, x))), 1) << i;
        }
        cmsFreeToneCurve(rev);
        cmsFreeToneCurve(lc);
    }
}

TEST(CurveType, GammaRoundTrip)
{
    // Gamma 1.8008. Inverse then forward comes back within one code for
    // every value. Forward then inverse can only do so where the forward
    // curve is not flatter than one code per code: below that point
    // several inputs share one output.
    Form f = makeCurv({0x01CD});
    const double g = 0x01CD / 256.0;
    const int steepFrom = (int)ceil(65535.0 * pow(1.0 / g, 1.0 / (g - 1.0)));
    for (int v = 0; v <= 65535; v++) {
        uint16_t inv = icc_Apply_TRC_CurveType((uint16_t)v, curv(f), 1);
        ASSERT_LE(abs(icc_Apply_TRC_CurveType(inv, curv(f), 0) - v), 1) << v;
        if (v >= steepFrom) {
            uint16_t fwd = icc_Apply_TRC_CurveType((uint16_t)v, curv(f), 0);
            ASSERT_LE(abs(icc_Apply_TRC_CurveType(fwd, curv(f), 1) - v), 1) << v;
        }
    }
}

TEST(CurveType, TableCurveIsTheTableRule)
{
    std::vector<uint16_t> t = tableOf(1024, srgbDecode);
    Form f = makeCurv(t);
    for (int inverse = 0; inverse < 2; inverse++) {
        for (int v = 0; v <= 65535; v += 7)
            ASSERT_EQ(icc_Apply_TRC_CurveType((uint16_t)v, curv(f), inverse),
                      icc_Interp1D16((uint16_t)v, t.data(), 1024, inverse));
        std::vector<uint16_t> out(300);
        ASSERT_EQ(icc_Get_TRC_CurveType(curv(f), out.data(), 300, inverse), 0);
        for (int i = 0; i < 300; i++) {
            uint16_t v = (uint16_t)(i * (1.0 / 299) * 65535.0 + 0.5);
            ASSERT_EQ(out[i], icc_Interp1D16(v, t.data(), 1024, inverse)) << i;
        }
    }
}

TEST(CurveType, SamplingRefusesBadArguments)
{
    Form f = makeCurv({0x0100});
    uint16_t out[4] = {0xABCD, 0xABCD, 0xABCD, 0xABCD};
    EXPECT_EQ(icc_Get_TRC_CurveType(curv(f), out, 1, 0), -1);
    EXPECT_EQ(icc_Get_TRC_CurveType(curv(f), out, 0, 0), -1);
    EXPECT_EQ(icc_Get_TRC_CurveType(curv(f), out, -3, 0), -1);
    EXPECT_EQ(icc_Get_TRC_CurveType(nullptr, out, 4, 0), -1);
    EXPECT_EQ(icc_Get_TRC_CurveType(curv(f), nullptr, 4, 0), -1);
    for (uint16_t o : out)
        EXPECT_EQ(o, 0xABCD);
    EXPECT_EQ(icc_Get_TRC_CurveType(curv(f), out, 2, 0), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 65535);
    EXPECT_EQ(out[2], 0xABCD);
    // A missing curve passes the value through.
    EXPECT_EQ(icc_Apply_TRC_CurveType(4321, nullptr, 0), 4321);
}

// --- 'para' ----------------------------------------------------------------------

struct ParaCase {
    const char *name;
    int type;
    std::vector<double> params; // g a b c d e f
};

const ParaCase kParaCases[] = {
    {"gamma 2.2", 0, {2.2}},
    {"gamma 1.8", 0, {1.8}},
    {"gamma 1.0", 0, {1.0}},
    {"gamma 0.45", 0, {0.45}},
    {"CIE 122 2.4", 1, {2.4, 1.2, -0.2}},
    {"CIE 122 offset up", 1, {2.2, 0.9, 0.1}},
    {"IEC 61966-3", 2, {2.2, 1.1, -0.1, 0.05}},
    {"IEC 61966-3 high floor", 2, {2.0, 1.05, -0.05, 0.2}},
    {"sRGB", 3, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}},
    {"Rec. 709", 3, {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081}},
    {"L*", 3, {3.0, 100.0 / 116, 16.0 / 116, 100.0 / 903.3, 0.08}},
    {"ECI L* (v4)", 3, {3.0, 0.862076, 0.137924, 0.110703, 0.080002}},
    {"sRGB with flare", 4, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045, 0.01, 0.01}},
    // Continuous at d = 0.1: c = ((a d + b)^g + e - f) / d.
    {"gamma 2.2 with toe", 4, {2.2, 0.95, 0.05, 0.182893, 0.1, 0.004, 0.0}},
};

// Little CMS numbers its types one higher; its inverse is the negative type.
cmsToneCurve *lcmsPara(int type, const std::vector<double> &q, bool inverse)
{
    double p[10] = {0};
    std::copy(q.begin(), q.end(), p);
    return cmsBuildParametricToneCurve(nullptr, inverse ? -(type + 1) : type + 1, p);
}

TEST(ParaCurveType, MatchesLittleCMSForwardAndInverse)
{
    const int kPoints = 4096;
    for (const auto &c : kParaCases) {
        std::vector<double> q;
        Form f = makePara(c.type, c.params, &q);
        for (int inverse = 0; inverse < 2; inverse++) {
            SCOPED_TRACE(testing::Message() << c.name << (inverse ? " inverse" : " forward"));
            cmsToneCurve *lc = lcmsPara(c.type, q, inverse);
            ASSERT_NE(lc, nullptr);
            // The reversal Little CMS makes of the forward curve must be the
            // same function, or the oracle itself would be in doubt.
            if (inverse) {
                cmsToneCurve *fwd = lcmsPara(c.type, q, false);
                cmsToneCurve *rev = cmsReverseToneCurve(fwd);
                for (int i = 0; i < kPoints; i += 15)
                    ASSERT_FLOAT_EQ(cmsEvalToneCurveFloat(rev, i / 4095.0f),
                                    cmsEvalToneCurveFloat(lc, i / 4095.0f));
                cmsFreeToneCurve(rev);
                cmsFreeToneCurve(fwd);
            }
            std::vector<uint16_t> sampled(kPoints);
            ASSERT_EQ(icc_Get_TRC_ParaCurveType(para(f), sampled.data(), kPoints, inverse), 0);
            int worstApply = 0, worstSample = 0;
            for (int i = 0; i < kPoints; i++) {
                uint16_t v = (uint16_t)(i * 65535.0 / (kPoints - 1) + 0.5);
                int want = roundCode(cmsEvalToneCurveFloat(lc, (float)(v / 65535.0)));
                worstApply = std::max(worstApply, abs(icc_Apply_TRC_ParaCurveType(v, para(f), inverse) - want));
                int wantS = roundCode(cmsEvalToneCurveFloat(lc, (float)i / (kPoints - 1)));
                worstSample = std::max(worstSample, abs(sampled[i] - wantS));
            }
            EXPECT_LE(worstApply, 1);
            EXPECT_LE(worstSample, 1);
            cmsFreeToneCurve(lc);
        }
    }
}

// A curve whose two pieces do not meet at d has no inverse in the gap
// between their ends. For type 4 the inverse takes the power piece's end
// (a d + b)^g + e as the corner, Little CMS the linear piece's end c d + f:
// values in the gap come out on different pieces. For type 3 both
// take the power piece's end. Everywhere else the two agree within one code.
TEST(ParaCurveType, DiscontinuousInverseDiffersOnlyInTheGap)
{
    struct Case {
        const char *name;
        int type;
        std::vector<double> params;
        bool partsInGap;
    } cases[] = {
        {"type 4, drop at d", 4, {2.2, 0.95, 0.05, 0.3, 0.1, 0.004, 0.0}, true},
        {"type 4, step up at d", 4, {2.2, 0.95, 0.05, 0.05, 0.1, 0.0, 0.0}, true},
        {"type 3, drop at d", 3, {2.2, 0.95, 0.05, 0.3, 0.1}, false},
        {"type 3, step up at d", 3, {2.2, 0.95, 0.05, 0.05, 0.1}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> q;
        Form f = makePara(c.type, c.params, &q);
        q.resize(7, 0.0);
        const double powerEnd = pow(q[1] * q[4] + q[2], q[0]) + (c.type == 4 ? q[5] : 0.0);
        const double linearEnd = q[3] * q[4] + (c.type == 4 ? q[6] : 0.0);
        const double gapLo = std::min(powerEnd, linearEnd) * 65535.0 - 1.0;
        const double gapHi = std::max(powerEnd, linearEnd) * 65535.0 + 1.0;
        cmsToneCurve *lc = lcmsPara(c.type, q, true);
        int worstOutside = 0, worstInside = 0;
        for (int v = 0; v <= 65535; v++) {
            int want = roundCode(cmsEvalToneCurveFloat(lc, (float)(v / 65535.0)));
            int d = abs(icc_Apply_TRC_ParaCurveType((uint16_t)v, para(f), 1) - want);
            if (v >= gapLo && v <= gapHi)
                worstInside = std::max(worstInside, d);
            else
                worstOutside = std::max(worstOutside, d);
        }
        EXPECT_LE(worstOutside, 1);
        if (c.partsInGap) {
            // The gap really is where they part: the inverse jumps across it.
            EXPECT_GT(worstInside, 1);
        } else {
            EXPECT_LE(worstInside, 1);
        }
        cmsFreeToneCurve(lc);
    }
}

TEST(ParaCurveType, EvalFunctionRegions)
{
    struct Case {
        int inverse, type;
        double x;
        float g, a, b, c, d, e, f;
        double want;
    } cases[] = {
        {0, 0, 0.5, 1.0f, 0, 0, 0, 0, 0, 0, 0.5},
        {1, 0, 0.25, 2.0f, 0, 0, 0, 0, 0, 0, 0.5},
        // Type 1 below its start is 0; the inverse at 0 is the start -b/a.
        {0, 1, 0.1, 2.0f, 2.0f, -0.5f, 0, 0, 0, 0, 0.0},
        {1, 1, 0.0, 2.0f, 2.0f, -0.5f, 0, 0, 0, 0, 0.25},
        {1, 1, 0.25, 2.0f, 2.0f, -0.5f, 0, 0, 0, 0, 0.5},
        // Type 2 below its start is c; the inverse at or below c is -b/a.
        {0, 2, 0.1, 2.0f, 2.0f, -0.5f, 0.1f, 0, 0, 0, 0.1f},
        {1, 2, 0.1f, 2.0f, 2.0f, -0.5f, 0.1f, 0, 0, 0, 0.25},
        {1, 2, 0.0, 2.0f, 2.0f, -0.5f, 0.1f, 0, 0, 0, 0.25},
        // Type 3: linear below d, and its inverse below the corner.
        {0, 3, 0.1, 2.0f, 1.0f, 0.0f, 0.5f, 0.2f, 0, 0, 0.05},
        {1, 3, 0.02, 2.0f, 1.0f, 0.0f, 0.5f, 0.2f, 0, 0, 0.04},
        {1, 3, 0.25, 2.0f, 1.0f, 0.0f, 0.5f, 0.2f, 0, 0, 0.5},
        // Type 4 with offsets.
        {0, 4, 0.1, 2.0f, 1.0f, 0.0f, 0.5f, 0.2f, 0.1f, 0.02f, 0.07},
        {0, 4, 0.5, 2.0f, 1.0f, 0.0f, 0.5f, 0.2f, 0.1f, 0.02f, 0.35},
        {1, 4, 0.07, 2.0f, 1.0f, 0.0f, 0.5f, 0.2f, 0.1f, 0.02f, 0.1},
        {1, 4, 0.35, 2.0f, 1.0f, 0.0f, 0.5f, 0.2f, 0.1f, 0.02f, 0.5},
        // Results are clamped to 0..1.
        {0, 4, 1.0, 2.0f, 1.0f, 0.0f, 0.5f, 0.2f, 0.5f, 0.0f, 1.0},
        {1, 3, 0.01, 2.0f, 1.0f, 0.0f, -1.0f, 0.2f, 0, 0, 0.0},
        // A zero exponent inverts to a huge one; a zero slope or divisor is
        // replaced by a tiny one instead of dividing by zero.
        {1, 0, 0.5, 0.0f, 0, 0, 0, 0, 0, 0, 0.0},
        {1, 0, 1.0, 0.0f, 0, 0, 0, 0, 0, 0, 1.0},
        {1, 1, 0.5, 1.0f, 0.0f, 0.1f, 0, 0, 0, 0, 1.0},
        {1, 3, 0.001, 2.0f, 1.0f, 0.0f, 0.0f, 0.5f, 0, 0, 1.0},
        // A negative base gives no number; it comes out as 0.
        {0, 1, 0.5, 2.5f, -1.0f, 0.2f, 0, 0, 0, 0, 0.0},
        // Any other function type is the identity.
        {0, 5, 0.3, 2.0f, 1, 1, 1, 1, 1, 1, 0.3},
        {1, 77, 0.7, 2.0f, 1, 1, 1, 1, 1, 1, 0.7},
    };
    for (const auto &c : cases) {
        double y = icc_EvalParaFunction(c.inverse, c.type, c.x, c.g, c.a, c.b, c.c, c.d, c.e, c.f);
        EXPECT_NEAR(y, c.want, 1e-6) << "type " << c.type << " inverse " << c.inverse << " x " << c.x;
    }
}

TEST(ParaCurveType, IdentityAndSRGBRoundTrip)
{
    Form id = makePara(0, {1.0});
    for (int inverse = 0; inverse < 2; inverse++)
        for (int v = 0; v <= 65535; v++)
            ASSERT_EQ(icc_Apply_TRC_ParaCurveType((uint16_t)v, para(id), inverse), v);

    // sRGB encoding (the inverse), then decoding, returns every value within
    // one code. The other way round only holds where decoding rises by at
    // least one code per code, above about 0.53: below it several values
    // share one decoded code, and encoding that code returns one of them.
    Form s = makePara(3, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045});
    const double steepFrom = 1.055 * pow(1.055 / 2.4, 1 / 1.4) - 0.055;
    int worstDecodeFirst = 0;
    for (int v = 0; v <= 65535; v++) {
        uint16_t lin = icc_Apply_TRC_ParaCurveType((uint16_t)v, para(s), 0);
        uint16_t back = icc_Apply_TRC_ParaCurveType(lin, para(s), 1);
        if (v / 65535.0 >= steepFrom)
            worstDecodeFirst = std::max(worstDecodeFirst, abs(back - v));
        uint16_t enc = icc_Apply_TRC_ParaCurveType((uint16_t)v, para(s), 1);
        ASSERT_LE(abs(icc_Apply_TRC_ParaCurveType(enc, para(s), 0) - v), 1) << v;
    }
    EXPECT_LE(worstDecodeFirst, 1);
}

TEST(ParaCurveType, ReadsOnlyTheParametersOfItsType)
{
    // A type 0 form may be as short as its one parameter: 16 bytes.
    auto *raw = (uint8_t *)malloc(16);
    ASSERT_NE(raw, nullptr);
    const uint32_t head[2] = {ICC_TYPE_PARA, 0};
    const uint16_t type[2] = {0, 0};
    const int32_t g = toS15Fixed16(2.0);
    memcpy(raw, head, 8);
    memcpy(raw + 8, type, 4);
    memcpy(raw + 12, &g, 4);
    auto *p = (const ICCParaType *)raw;
    EXPECT_EQ(icc_Apply_TRC_ParaCurveType(32768, p, 0), 16384);
    uint16_t out[3];
    EXPECT_EQ(icc_Get_TRC_ParaCurveType(p, out, 3, 1), 0);
    EXPECT_EQ(out[1], 46340);
    free(raw);
}

TEST(ParaCurveType, NullAndBadArguments)
{
    EXPECT_EQ(icc_Apply_TRC_ParaCurveType(1234, nullptr, 0), 0);
    EXPECT_EQ(icc_Apply_TRC_ParaCurveType(1234, nullptr, 1), 0);
    Form f = makePara(0, {2.2});
    uint16_t out[2] = {9, 9};
    EXPECT_EQ(icc_Get_TRC_ParaCurveType(nullptr, out, 2, 0), -1);
    EXPECT_EQ(icc_Get_TRC_ParaCurveType(para(f), nullptr, 2, 0), -1);
    EXPECT_EQ(icc_Get_TRC_ParaCurveType(para(f), out, 1, 0), -1);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(out[1], 9);
}

// --- Either type --------------------------------------------------------------

class AllCurveTypes : public testing::Test {
protected:
    void SetUp() override
    {
        saved_ = icc_GetLogLevel();
        icc_SetLogLevel(1);
    }
    void TearDown() override { icc_SetLogLevel(saved_); }
    int saved_ = 0;
};

size_t countOf(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

TEST_F(AllCurveTypes, DispatchesByTypeSignature)
{
    Form c = makeCurv(tableOf(256, gamma22));
    Form p = makePara(3, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045});
    for (int inverse = 0; inverse < 2; inverse++) {
        for (int v = 0; v <= 65535; v += 97) {
            EXPECT_EQ(icc_Apply_TRC_AllCurveTypes((uint16_t)v, c.ptr(), inverse),
                      icc_Apply_TRC_CurveType((uint16_t)v, curv(c), inverse));
            EXPECT_EQ(icc_Apply_TRC_AllCurveTypes((uint16_t)v, p.ptr(), inverse),
                      icc_Apply_TRC_ParaCurveType((uint16_t)v, para(p), inverse));
        }
        uint16_t a[17], b[17];
        ASSERT_EQ(icc_Get_TRC_AllCurveTypes(c.ptr(), a, 17, inverse), 0);
        ASSERT_EQ(icc_Get_TRC_CurveType(curv(c), b, 17, inverse), 0);
        EXPECT_EQ(0, memcmp(a, b, sizeof a));
        ASSERT_EQ(icc_Get_TRC_AllCurveTypes(p.ptr(), a, 17, inverse), 0);
        ASSERT_EQ(icc_Get_TRC_ParaCurveType(para(p), b, 17, inverse), 0);
        EXPECT_EQ(0, memcmp(a, b, sizeof a));
    }
    uint16_t one[1] = {5};
    EXPECT_EQ(icc_Get_TRC_AllCurveTypes(c.ptr(), one, 1, 0), -1);
    EXPECT_EQ(one[0], 5);
}

TEST_F(AllCurveTypes, OtherTypesPassThroughAndLog)
{
    uint32_t lut[16] = {ICC_TYPE_LUT16};
    testing::internal::CaptureStderr();
    EXPECT_EQ(icc_Apply_TRC_AllCurveTypes(4321, lut, 0), 4321);
    std::string once = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(once, "icc_Apply_TRC_AllCurveTypes: Invalid curve type\n"), 1u) << once;

    uint16_t out[4] = {7, 7, 7, 7};
    testing::internal::CaptureStderr();
    EXPECT_EQ(icc_Get_TRC_AllCurveTypes(lut, out, 4, 0), -1);
    std::string got = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(got, "icc_Get_TRC_AllCurveTypes: Invalid curve type\n"), 1u) << got;
    EXPECT_EQ(out[0], 7);

    // Below level 1 the messages stay quiet.
    icc_SetLogLevel(0);
    testing::internal::CaptureStderr();
    icc_Apply_TRC_AllCurveTypes(1, lut, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Null curves: the value passes, sampling fails, nothing is logged.
    icc_SetLogLevel(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(icc_Apply_TRC_AllCurveTypes(999, nullptr, 1), 999);
    EXPECT_EQ(icc_Get_TRC_AllCurveTypes(nullptr, out, 4, 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// --- Tone curves of the system's profiles ---------------------------------------

namespace fs = std::filesystem;

const char kProfileFolder[] = "/usr/share/color/icc";

std::vector<std::string> systemProfiles()
{
    std::vector<std::string> files;
    std::error_code ec;
    if (!fs::is_directory(kProfileFolder, ec))
        return files;
    fs::recursive_directory_iterator it(kProfileFolder, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext == ".icc" || ext == ".icm")
            files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t be32(const uint8_t *p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

struct TagEntry {
    uint32_t sig, offset, size;
};

// The tag directory, keeping only the entries that lie inside the file.
std::vector<TagEntry> tagDirectory(const std::vector<uint8_t> &b)
{
    std::vector<TagEntry> tags;
    if (b.size() < 132 || be32(&b[36]) != ICC_MAKE_SIG('a', 'c', 's', 'p'))
        return tags;
    uint32_t count = be32(&b[128]);
    for (uint64_t i = 0; i < count && 132 + 12 * (i + 1) <= b.size(); i++) {
        const uint8_t *e = &b[132 + 12 * i];
        TagEntry t = {be32(e), be32(e + 4), be32(e + 8)};
        if ((uint64_t)t.offset + t.size <= b.size())
            tags.push_back(t);
    }
    return tags;
}

using FormHolder = std::unique_ptr<void, decltype(&free)>;

FormHolder loadTag(const std::vector<uint8_t> &b, const TagEntry &t, uint32_t *decodedSize)
{
    return FormHolder(icc_LoadTagType(b.data() + t.offset, t.size, decodedSize), &free);
}

// Largest distance between our forward curve and Little CMS's 16-bit
// evaluation over every input code.
int forwardDistance(const void *form, const cmsToneCurve *lc)
{
    int worst = 0;
    for (int v = 0; v <= 65535; v++) {
        int ours = icc_Apply_TRC_AllCurveTypes((uint16_t)v, form, 0);
        worst = std::max(worst, abs(ours - (int)cmsEvalToneCurve16(lc, (cmsUInt16Number)v)));
    }
    return worst;
}

// The same against Little CMS's exact evaluation of a parametric curve,
// rounded as we round. Its 16-bit evaluation samples the function into 4096
// entries and interpolates them, which bends away from the function where it
// has a corner, such as where it reaches 1 and is clamped (2 codes measured).
int forwardDistanceExact(const void *form, const cmsToneCurve *lc)
{
    if (cmsGetToneCurveParametricType(lc) == 0)
        return forwardDistance(form, lc);
    int worst = 0;
    for (int v = 0; v <= 65535; v++) {
        int ours = icc_Apply_TRC_AllCurveTypes((uint16_t)v, form, 0);
        worst = std::max(worst, abs(ours - roundCode(cmsEvalToneCurveFloat(lc, (float)(v / 65535.0)))));
    }
    return worst;
}

struct InverseFigures {
    int worst = 0;    // over the values where the inverse is one point
    int compared = 0; // values compared
    int skipped = 0;  // values on a flat stretch or outside the curve's range
    int worstSkipped = 0;
    int ruleBroken = 0; // skipped values our own rule gets wrong
};

// Our inverse against Little CMS's reversal. A parametric curve reverses
// analytically; a table reverses into a table of 4370 entries, one every 15
// codes, compared at its nodes. Where the table holds the value on a flat
// stretch (or not at all) the inverse is not one point: the two rules choose
// different ends of the stretch, and outside the range Little CMS does not
// send values to the nearer end, so those values are counted apart and
// checked against our own rule: outside the range the nearer end, on a
// flat stretch a point the forward curve maps back onto the value.
InverseFigures inverseDistance(const void *form, const cmsToneCurve *lc)
{
    InverseFigures fig;
    const ICCCurveType *c = (const ICCCurveType *)form;
    bool table = c->sig == ICC_TYPE_CURV && c->count >= 2;
    if (!table) {
        cmsToneCurve *rev = cmsReverseToneCurve(lc);
        for (int i = 0; i < 4096; i++) {
            uint16_t v = (uint16_t)(i * 65535.0 / 4095 + 0.5);
            int want = roundCode(cmsEvalToneCurveFloat(rev, (float)(v / 65535.0)));
            fig.worst = std::max(fig.worst, abs(icc_Apply_TRC_AllCurveTypes(v, form, 1) - want));
            fig.compared++;
        }
        cmsFreeToneCurve(rev);
        return fig;
    }
    const int kNodes = 4370; // 65535 / 4369 = 15
    cmsToneCurve *rev = cmsReverseToneCurveEx(kNodes, lc);
    const uint16_t *t = c->entries;
    const uint32_t n = c->count;
    const uint16_t lo = std::min(t[0], t[n - 1]), hi = std::max(t[0], t[n - 1]);
    for (int i = 0; i < kNodes; i++) {
        uint16_t v = (uint16_t)(15 * i);
        int d = abs(icc_Apply_TRC_AllCurveTypes(v, form, 1) - (int)cmsEvalToneCurve16(rev, v));
        bool flat = v < lo || v > hi;
        for (uint32_t k = 1; k < n && !flat; k++)
            flat = t[k] == v && t[k - 1] == v;
        if (flat) {
            fig.skipped++;
            fig.worstSkipped = std::max(fig.worstSkipped, d);
            uint16_t ours = icc_Apply_TRC_AllCurveTypes(v, form, 1);
            bool falling = t[0] > t[n - 1];
            if (v < lo)
                fig.ruleBroken += ours != (falling ? 65535 : 0);
            else if (v > hi)
                fig.ruleBroken += ours != (falling ? 0 : 65535);
            else
                fig.ruleBroken += abs(icc_Apply_TRC_AllCurveTypes(ours, form, 0) - v) > 1;
        } else {
            fig.compared++;
            fig.worst = std::max(fig.worst, d);
        }
    }
    cmsFreeToneCurve(rev);
    return fig;
}

std::string sigText(uint32_t sig)
{
    std::string s;
    for (int k = 24; k >= 0; k -= 8)
        s += (char)((sig >> k) & 0xFF);
    return s;
}

TEST(SystemProfileCurves, ToneCurvesMatchLittleCMS)
{
    std::vector<std::string> files = systemProfiles();
    if (files.empty())
        GTEST_SKIP() << "no profiles under " << kProfileFolder;
    const uint32_t trcs[] = {ICC_MAKE_SIG('r', 'T', 'R', 'C'), ICC_MAKE_SIG('g', 'T', 'R', 'C'),
                             ICC_MAKE_SIG('b', 'T', 'R', 'C'), ICC_MAKE_SIG('k', 'T', 'R', 'C')};
    int curves = 0;
    for (const auto &file : files) {
        std::vector<uint8_t> bytes = readFile(file);
        cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), (cmsUInt32Number)bytes.size());
        if (h == nullptr)
            continue;
        for (const TagEntry &tag : tagDirectory(bytes)) {
            if (std::find(std::begin(trcs), std::end(trcs), tag.sig) == std::end(trcs))
                continue;
            SCOPED_TRACE(file + " " + sigText(tag.sig));
            auto *lc = (cmsToneCurve *)cmsReadTag(h, (cmsTagSignature)tag.sig);
            if (lc == nullptr)
                continue; // Little CMS refuses it: nothing to compare with
            uint32_t decoded = 0;
            FormHolder form = loadTag(bytes, tag, &decoded);
            ASSERT_NE(form.get(), nullptr) << "tag refused by the loader";
            EXPECT_LE(forwardDistance(form.get(), lc), 1);
            InverseFigures inv = inverseDistance(form.get(), lc);
            EXPECT_LE(inv.worst, 1) << inv.compared << " values compared";
            EXPECT_EQ(inv.ruleBroken, 0) << inv.skipped << " values off the curve or on a flat stretch";
            curves++;
        }
        cmsCloseProfile(h);
    }
    EXPECT_GT(curves, 0) << "profiles found but no tone curve in them";
}

// The curve sets of the 'mAB ' / 'mBA ' tags of one profile against Little
// CMS, which reads them as curve stages in the order the elements are
// applied: A, M, B for 'mAB ' and B, M, A for 'mBA '. Tags Little CMS
// refuses are passed over. Returns the number of curves compared.
int compareLutABCurves(const std::vector<uint8_t> &bytes, const std::string &label)
{
    int curves = 0;
    cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), (cmsUInt32Number)bytes.size());
    if (h == nullptr)
        return 0;
    for (const TagEntry &tag : tagDirectory(bytes)) {
        uint32_t type = tag.size >= 4 ? be32(&bytes[tag.offset]) : 0;
        if (type != ICC_TYPE_MAB && type != ICC_TYPE_MBA)
            continue;
        SCOPED_TRACE(label + " " + sigText(tag.sig));
        auto *pipe = (cmsPipeline *)cmsReadTag(h, (cmsTagSignature)tag.sig);
        if (pipe == nullptr)
            continue;
        std::vector<const cmsToneCurve *> theirs;
        for (cmsStage *st = cmsPipelineGetPtrToFirstStage(pipe); st; st = cmsStageNext(st)) {
            if (cmsStageType(st) != cmsSigCurveSetElemType)
                continue;
            auto *data = (const _cmsStageToneCurvesData *)cmsStageData(st);
            for (cmsUInt32Number k = 0; k < data->nCurves; k++)
                theirs.push_back(data->TheCurves[k]);
        }
        uint32_t decoded = 0;
        FormHolder form = loadTag(bytes, tag, &decoded);
        if (form.get() == nullptr) {
            ADD_FAILURE() << "tag refused by the loader";
            continue;
        }
        const auto *ab = (const ICCLutABType *)form.get();
        const unsigned in = ab->inputs, out = ab->outputs;
        struct Run {
            uint32_t offset;
            unsigned count;
        };
        std::vector<Run> runs;
        if (type == ICC_TYPE_MAB)
            runs = {{ab->offsetA, in}, {ab->offsetM, out}, {ab->offsetB, out}};
        else
            runs = {{ab->offsetB, in}, {ab->offsetM, in}, {ab->offsetA, out}};
        std::vector<const void *> ours;
        const uint8_t *base = (const uint8_t *)form.get();
        bool inside = true;
        for (const Run &r : runs) {
            uint64_t pos = r.offset;
            for (unsigned k = 0; inside && r.offset != 0 && k < r.count; k++) {
                inside = pos + 12 <= decoded;
                if (!inside)
                    break;
                uint32_t sig = ((const ICCTagHead *)(base + pos))->sig;
                uint64_t size = sig == ICC_TYPE_CURV
                                    ? 12 + 2 * (uint64_t)((const ICCCurveType *)(base + pos))->count
                                    : icc_GetSize_ParametricCurveType(base + pos, 1);
                inside = size > 0 && pos + size <= decoded;
                if (inside)
                    ours.push_back(base + pos);
                pos += (size + 3) & ~(uint64_t)3;
            }
        }
        EXPECT_TRUE(inside) << "a curve runs off the decoded tag";
        EXPECT_EQ(ours.size(), theirs.size());
        for (size_t k = 0; k < ours.size() && k < theirs.size(); k++) {
            EXPECT_LE(forwardDistanceExact(ours[k], theirs[k]), 1) << "curve " << k;
            curves++;
        }
    }
    cmsCloseProfile(h);
    return curves;
}

// The committed profile of tests/data/colour (made by Little CMS, see its
// script) always has such tags: 'mAB ' with four A curves and three M and B
// curves, 'mBA ' with three B and M curves and four A curves, every
// parametric function type among them. Installed profiles add theirs.
TEST(SystemProfileCurves, LutABCurvesMatchLittleCMS)
{
    const std::string fixture = std::string(QUILLAR_TEST_DATA) + "/colour/cmyk_lutab_curves.icc";
    std::vector<uint8_t> bytes = readFile(fixture);
    ASSERT_FALSE(bytes.empty()) << fixture;
    EXPECT_EQ(compareLutABCurves(bytes, fixture), 20);
    for (const auto &file : systemProfiles())
        compareLutABCurves(readFile(file), file);
}

// A version 4 profile written by Little CMS whose 'mAB ' and 'mBA ' tags
// hold tables and parametric curves of several types.
std::vector<uint8_t> lutABProfile()
{
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, 4.3);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, cmsSigRgbData);
    cmsSetPCS(h, cmsSigLabData);

    const double srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    const double cie122[3] = {2.2, 1.1, -0.1};
    const double flare[7] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045, 0.01, 0.01};
    const double gamma18[1] = {1.8};
    std::vector<uint16_t> t256 = tableOf(256, gamma22), t4096 = tableOf(4096, srgbDecode);
    cmsToneCurve *a[3] = {cmsBuildParametricToneCurve(nullptr, 4, srgb),
                          cmsBuildTabulatedToneCurve16(nullptr, 256, t256.data()),
                          cmsBuildParametricToneCurve(nullptr, 2, cie122)};
    cmsToneCurve *b[3] = {cmsBuildParametricToneCurve(nullptr, 1, gamma18),
                          cmsBuildTabulatedToneCurve16(nullptr, 4096, t4096.data()),
                          cmsBuildParametricToneCurve(nullptr, 5, flare)};
    cmsUInt16Number grid[2 * 2 * 2 * 3];
    for (int i = 0; i < 8; i++)
        for (int k = 0; k < 3; k++)
            grid[i * 3 + k] = (i >> (2 - k) & 1) ? 0xFFFF : 0;

    for (int dir = 0; dir < 2; dir++) {
        cmsPipeline *lut = cmsPipelineAlloc(nullptr, 3, 3);
        cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, dir ? b : a));
        cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 2, 3, 3, grid));
        cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, dir ? a : b));
        cmsWriteTag(h, dir ? cmsSigBToA0Tag : cmsSigAToB0Tag, lut);
        cmsPipelineFree(lut);
    }
    for (int k = 0; k < 3; k++) {
        cmsFreeToneCurve(a[k]);
        cmsFreeToneCurve(b[k]);
    }
    cmsUInt32Number size = 0;
    std::vector<uint8_t> bytes;
    if (cmsSaveProfileToMem(h, nullptr, &size) && size > 0) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(h, bytes.data(), &size))
            bytes.clear();
    }
    cmsCloseProfile(h);
    return bytes;
}

TEST(LutABCurves, MatchLittleCMS)
{
    std::vector<uint8_t> bytes = lutABProfile();
    ASSERT_FALSE(bytes.empty());
    int types[2] = {0, 0};
    for (const TagEntry &t : tagDirectory(bytes)) {
        uint32_t type = be32(&bytes[t.offset]);
        types[0] += type == ICC_TYPE_MAB;
        types[1] += type == ICC_TYPE_MBA;
    }
    ASSERT_EQ(types[0], 1) << "Little CMS did not write an 'mAB ' tag";
    ASSERT_EQ(types[1], 1) << "Little CMS did not write an 'mBA ' tag";
    EXPECT_EQ(compareLutABCurves(bytes, "written profile"), 12);
}

} // namespace
