// Device-link table evaluators: agreement with Little CMS on links made by
// linkicc and on synthetic links with curved tables, the table switches,
// refusals and degenerate tables.

#include <gtest/gtest.h>
#include <lcms2.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/conversions/linkeval.h"
#include "engine/icc/icc.h"
#include "engine/icc/tagtypes.h"

namespace {

uint32_t sigOf(const char *s)
{
    return (uint32_t)(uint8_t)s[0] << 24 | (uint32_t)(uint8_t)s[1] << 16 |
           (uint32_t)(uint8_t)s[2] << 8 | (uint8_t)s[3];
}

// Calls the member for the input count (the N-input member when `viaN`).
int evalLink(const void *form, const uint16_t *in, uint16_t *out, int inputs, int outputs,
             int useIn, int useOut, bool viaN)
{
    uint32_t type = *(const uint32_t *)form;
    if (type == ICC_TYPE_LUT8) {
        const ICCLut8Type *t = (const ICCLut8Type *)form;
        if (viaN)
            return icc_EvalLinkLut8_Nin(t, in, out, outputs, useIn, useOut, inputs);
        switch (inputs) {
        case 1:
            return icc_EvalLinkLut8_1in(t, in, out, outputs, useIn, useOut);
        case 3:
            return icc_EvalLinkLut8_3in(t, in, out, outputs, useIn, useOut);
        case 4:
            return icc_EvalLinkLut8_4in(t, in, out, outputs, useIn, useOut);
        }
    } else {
        const ICCLut16Type *t = (const ICCLut16Type *)form;
        if (viaN)
            return icc_EvalLinkLut16_Nin(t, in, out, outputs, useIn, useOut, inputs);
        switch (inputs) {
        case 1:
            return icc_EvalLinkLut16_1in(t, in, out, outputs, useIn, useOut);
        case 3:
            return icc_EvalLinkLut16_3in(t, in, out, outputs, useIn, useOut);
        case 4:
            return icc_EvalLinkLut16_4in(t, in, out, outputs, useIn, useOut);
        }
    }
    return -2;
}

cmsUInt32Number lcmsFormat(int channels)
{
    switch (channels) {
    case 1:
        return TYPE_GRAY_16;
    case 3:
        return TYPE_RGB_16;
    default:
        return TYPE_CMYK_16;
    }
}

// The evaluators' interpolation scheme in real arithmetic, without the
// fixed-point roundings: tables interpolated linearly (lut8 entry k at
// 257k), the grid cell split into a simplex by sorting the fractions.
void referenceEval(const void *form, const uint16_t *in, double *out)
{
    const uint8_t *f = (const uint8_t *)form;
    bool lut8 = *(const uint32_t *)form == ICC_TYPE_LUT8;
    int inputs = f[8], outputs = f[9], g = f[10];
    int inEntries = lut8 ? 256 : ((const ICCLut16Type *)form)->inputEntries;
    int outEntries = lut8 ? 256 : ((const ICCLut16Type *)form)->outputEntries;
    size_t nodes = 1;
    for (int k = 0; k < inputs; k++)
        nodes *= g;
    auto entry = [&](size_t index) -> double {
        return lut8 ? ((const ICCLut8Type *)form)->tables[index]
                    : ((const ICCLut16Type *)form)->tables[index];
    };
    // Table t (entries from `start`) at position x in 0..1, on the 0..1 scale.
    auto table = [&](size_t start, int n, double x) {
        double pos = x * (n - 1);
        int lo = std::min((int)pos, n - 2);
        double fr = pos - lo;
        double full = lut8 ? 255.0 : 65535.0;
        return ((1 - fr) * entry(start + lo) + fr * entry(start + lo + 1)) / full;
    };
    size_t gridStart = (size_t)inputs * inEntries;
    size_t outStart = gridStart + nodes * outputs;
    std::vector<std::pair<double, size_t>> dims; // fraction, stride
    size_t base = 0, stride = outputs;
    for (int d = inputs - 1; d >= 0; d--) {
        double x = table((size_t)d * inEntries, inEntries, in[d] / 65535.0);
        double pos = x * (g - 1);
        int lo = std::min((int)pos, g - 2);
        dims.push_back({pos - lo, stride});
        base += (size_t)lo * stride;
        stride *= g;
    }
    std::sort(dims.begin(), dims.end(), [](auto &a, auto &b) { return a.first > b.first; });
    for (int o = 0; o < outputs; o++) {
        size_t at = base;
        double prev = 1, v = 0;
        for (auto &dim : dims) {
            v += (prev - dim.first) * entry(gridStart + at + o);
            prev = dim.first;
            at += dim.second;
        }
        v += prev * entry(gridStart + at + o);
        v /= lut8 ? 255.0 : 65535.0;
        out[o] = table(outStart + (size_t)o * outEntries, outEntries, v) * 65535.0;
    }
}

struct Agreement {
    int maxDiff = 0;    // over every colour
    int maxOnNode = 0;  // colours whose first input lies on a grid node
    size_t over1 = 0;   // channel values more than one code apart
    size_t values = 0;
    double maxFromScheme = 0; // the engine against referenceEval
    std::vector<uint16_t> worst;
};

// Evaluates `colours` through the engine and through a Little CMS 16-bit
// transform of the link (no optimisation) and records the largest
// difference per channel. The N-input member must give the same results.
Agreement compareWithLcms(const void *form, cmsHPROFILE link, int inputs, int outputs,
                          const std::vector<uint16_t> &colours, int gridPoints)
{
    cmsHTRANSFORM xf = cmsCreateTransform(link, lcmsFormat(inputs), NULL, lcmsFormat(outputs),
                                          INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
    EXPECT_NE(xf, nullptr);
    Agreement a;
    if (xf == NULL)
        return a;
    size_t count = colours.size() / inputs;
    std::vector<uint16_t> ref(count * outputs);
    cmsDoTransform(xf, colours.data(), ref.data(), (cmsUInt32Number)count);
    cmsDeleteTransform(xf);
    for (size_t i = 0; i < count; i++) {
        const uint16_t *in = &colours[i * inputs];
        uint16_t out[8] = {0}, outN[8] = {0};
        EXPECT_EQ(evalLink(form, in, out, inputs, outputs, 1, 1, false), 0);
        EXPECT_EQ(evalLink(form, in, outN, inputs, outputs, 1, 1, true), 0);
        EXPECT_EQ(memcmp(out, outN, sizeof out), 0) << "N-input member differs at colour " << i;
        // The first input on (or next to) a grid node: one dimension fewer.
        uint32_t p = (uint32_t)in[0] * (uint32_t)(gridPoints - 1);
        p += p >> 16;
        uint32_t f = p & 0xFFFF;
        bool onNode = f < 8 || f > 0xFFF7;
        double ideal[8];
        referenceEval(form, in, ideal);
        for (int c = 0; c < outputs; c++)
            a.maxFromScheme = std::max(a.maxFromScheme, std::fabs(out[c] - ideal[c]));
        for (int c = 0; c < outputs; c++) {
            int d = abs((int)out[c] - (int)ref[i * outputs + c]);
            a.values++;
            a.over1 += d > 1;
            if (d > a.maxDiff) {
                a.maxDiff = d;
                a.worst.assign(in, in + inputs);
            }
            if (onNode)
                a.maxOnNode = std::max(a.maxOnNode, d);
        }
    }
    return a;
}

// Random colours, the corners of the device cube and colours on the first
// input's grid nodes.
std::vector<uint16_t> testColours(int inputs, int gridPoints, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> any(0, 65535);
    std::vector<uint16_t> c;
    for (int i = 0; i < 20000 * inputs; i++)
        c.push_back((uint16_t)any(rng));
    for (int corner = 0; corner < (1 << inputs); corner++)
        for (int k = 0; k < inputs; k++)
            c.push_back((corner >> k) & 1 ? 65535 : 0);
    for (int node = 0; node < gridPoints; node++)
        for (int i = 0; i < 500; i++) {
            c.push_back((uint16_t)((node * 65535 + (gridPoints - 1) / 2) / (gridPoints - 1)));
            for (int k = 1; k < inputs; k++)
                c.push_back((uint16_t)any(rng));
        }
    return c;
}

struct LinkFixture {
    const char *file;
    int inputs, outputs;
    uint32_t type;
};

const LinkFixture kLinks[] = {
    {"gray_cmyk_lut16.icc", 1, 4, ICC_TYPE_LUT16}, {"gray_cmyk_lut8.icc", 1, 4, ICC_TYPE_LUT8},
    {"rgb_cmyk_lut16.icc", 3, 4, ICC_TYPE_LUT16},  {"rgb_cmyk_lut8.icc", 3, 4, ICC_TYPE_LUT8},
    {"cmyk_cmyk_lut16.icc", 4, 4, ICC_TYPE_LUT16}, {"cmyk_cmyk_lut8.icc", 4, 4, ICC_TYPE_LUT8},
    {"cmyk_rgb_lut16.icc", 4, 3, ICC_TYPE_LUT16},  {"cmyk_rgb_lut8.icc", 4, 3, ICC_TYPE_LUT8},
};

std::string linkPath(const char *file) { return std::string(QUILLAR_TEST_DATA) + "/links/" + file; }

// One and three inputs: Little CMS interpolates as the evaluators do (linear,
// tetrahedral); the results differ only by the roundings between the
// stages: at most 2 codes (lut16: one value in about 10^5; lut8: the output
// table is interpolated with the 8-bit fraction of the grid result, so up
// to 2 codes are common).
// Four inputs: Little CMS interpolates linearly in the first input between
// two tetrahedral results, the evaluators over a 4-D simplex. Where the
// first input sits on a grid node both reduce to one tetrahedron and agree
// within the rounding figures above; inside a cell they differ by the
// curvature of the table (up to a few thousand codes on these 7-point
// grids, printed). There the evaluators are checked against the simplex
// scheme in real arithmetic instead.
TEST(DeviceLinkEvaluators, AgreeWithLittleCMSOnLinkiccLinks)
{
    for (const LinkFixture &fx : kLinks) {
        SCOPED_TRACE(fx.file);
        ICCProfile *p = ICC_Open(linkPath(fx.file).c_str());
        ASSERT_NE(p, nullptr);
        int index = ICC_LoadTag(p, sigOf("A2B0"));
        ASSERT_GE(index, 0);
        const void *form = p->tagData[index];
        ASSERT_NE(form, nullptr);
        ASSERT_EQ(*(const uint32_t *)form, fx.type);
        int grid = ((const uint8_t *)form)[10];

        cmsHPROFILE link = cmsOpenProfileFromFile(linkPath(fx.file).c_str(), "r");
        ASSERT_NE(link, nullptr);
        Agreement a = compareWithLcms(form, link, fx.inputs, fx.outputs,
                                      testColours(fx.inputs, grid, 7), grid);
        cmsCloseProfile(link);
        std::printf("%-22s max difference %d (%zu of %zu values above 1), first input on a "
                    "node %d; from the exact scheme %.2f\n",
                    fx.file, a.maxDiff, a.over1, a.values, a.maxOnNode, a.maxFromScheme);
        bool lut8 = fx.type == ICC_TYPE_LUT8;
        if (fx.inputs < 4)
            EXPECT_LE(a.maxDiff, 2);
        else
            EXPECT_LE(a.maxOnNode, lut8 ? 3 : 1);
        EXPECT_LE(a.maxFromScheme, lut8 ? 2.5 : 1.0);
        ICC_Close(&p);
    }
}

// --- Synthetic links ---------------------------------------------------------

void put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    b[at] = (uint8_t)(v >> 24);
    b[at + 1] = (uint8_t)(v >> 16);
    b[at + 2] = (uint8_t)(v >> 8);
    b[at + 3] = (uint8_t)v;
}

void put16(std::vector<uint8_t> &b, size_t at, uint16_t v)
{
    b[at] = (uint8_t)(v >> 8);
    b[at + 1] = (uint8_t)v;
}

// Stored bytes of a lut8 (entry size 1) or lut16 table; values are
// truncated to bytes for a lut8.
std::vector<uint8_t> lutBytes(bool lut8, int inputs, int outputs, int grid, int inEntries,
                              int outEntries, const std::vector<uint16_t> &values)
{
    std::vector<uint8_t> b(lut8 ? 48 : 52, 0);
    put32(b, 0, lut8 ? ICC_TYPE_LUT8 : ICC_TYPE_LUT16);
    b[8] = (uint8_t)inputs;
    b[9] = (uint8_t)outputs;
    b[10] = (uint8_t)grid;
    for (int k = 0; k < 3; k++)
        put32(b, 12 + 16 * k, 0x10000);
    if (!lut8) {
        put16(b, 48, (uint16_t)inEntries);
        put16(b, 50, (uint16_t)outEntries);
    }
    for (uint16_t v : values) {
        if (lut8) {
            b.push_back((uint8_t)v);
        } else {
            b.push_back((uint8_t)(v >> 8));
            b.push_back((uint8_t)v);
        }
    }
    return b;
}

// A version 2 device-link profile image holding the table as 'A2B0'.
std::vector<uint8_t> linkProfile(const std::vector<uint8_t> &a2b0, const char *in,
                                  const char *out)
{
    std::vector<uint8_t> b(132 + 12, 0);
    put32(b, 8, 0x02100000);
    put32(b, 12, sigOf("link"));
    put32(b, 16, sigOf(in));
    put32(b, 20, sigOf(out));
    put32(b, 36, sigOf("acsp"));
    put32(b, 128, 1);
    put32(b, 132, sigOf("A2B0"));
    put32(b, 136, 144);
    put32(b, 140, (uint32_t)a2b0.size());
    b.insert(b.end(), a2b0.begin(), a2b0.end());
    while (b.size() % 4)
        b.push_back(0);
    put32(b, 0, (uint32_t)b.size());
    return b;
}

// Curved input and output tables and a random grid, 3 inputs to 3 outputs.
std::vector<uint16_t> curvedTableValues(bool lut8, int grid, int inEntries, int outEntries,
                                        unsigned seed)
{
    std::mt19937 rng(seed);
    double full = lut8 ? 255.0 : 65535.0;
    std::vector<uint16_t> v;
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < inEntries; i++)
            v.push_back((uint16_t)(std::pow(i / (inEntries - 1.0), 0.6 + 0.4 * c) * full + 0.5));
    std::uniform_int_distribution<int> node(0, (int)full);
    for (int i = 0; i < 3 * grid * grid * grid; i++)
        v.push_back((uint16_t)node(rng));
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < outEntries; i++)
            v.push_back((uint16_t)(std::pow(i / (outEntries - 1.0), 1.8 - 0.3 * c) * full + 0.5));
    return v;
}

TEST(DeviceLinkEvaluators, CurvedTablesAgreeWithLittleCMS)
{
    struct Case {
        bool lut8;
        int grid, inEntries, outEntries, bound;
    };
    // Steep tables magnify the one-code roundings between the stages: a
    // random grid has slopes of several codes per code, and the output
    // tables reach 1.8. A lut8 output table is also interpolated with only
    // an 8-bit fraction. Measured: lut16 4, lut8 6.
    const Case cases[] = {{false, 5, 256, 1024, 4}, {false, 9, 4096, 2, 4}, {true, 5, 256, 256, 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lut8 ? "lut8" : "lut16");
        std::vector<uint8_t> tag =
            lutBytes(c.lut8, 3, 3, c.grid, c.inEntries, c.outEntries,
                     curvedTableValues(c.lut8, c.grid, c.inEntries, c.outEntries, 3));
        std::vector<uint8_t> image = linkProfile(tag, "RGB ", "RGB ");
        void *form = icc_LoadTagType(tag.data(), (uint32_t)tag.size(), NULL);
        ASSERT_NE(form, nullptr);
        cmsHPROFILE link = cmsOpenProfileFromMem(image.data(), (cmsUInt32Number)image.size());
        ASSERT_NE(link, nullptr);
        Agreement a = compareWithLcms(form, link, 3, 3, testColours(3, c.grid, 11), c.grid);
        std::printf("curved %s grid %d: max difference %d (%zu of %zu values above 1); from the "
                    "exact scheme %.2f\n",
                    c.lut8 ? "lut8" : "lut16", c.grid, a.maxDiff, a.over1, a.values,
                    a.maxFromScheme);
        EXPECT_LE(a.maxDiff, c.bound);
        cmsCloseProfile(link);
        free(form);
    }
}

// --- Exact rules ---------------------------------------------------------------

// Decoded lut16 of one input and one output with the given tables and grid.
std::vector<uint8_t> lut16Form(int inputs, int outputs, int grid,
                               const std::vector<uint16_t> &inTable, const std::vector<uint16_t> &clut,
                               const std::vector<uint16_t> &outTable)
{
    std::vector<uint16_t> values;
    for (int k = 0; k < inputs; k++)
        values.insert(values.end(), inTable.begin(), inTable.end());
    values.insert(values.end(), clut.begin(), clut.end());
    for (int k = 0; k < outputs; k++)
        values.insert(values.end(), outTable.begin(), outTable.end());
    std::vector<uint8_t> tag = lutBytes(false, inputs, outputs, grid, (int)inTable.size(),
                                        (int)outTable.size(), values);
    uint32_t size = 0;
    void *form = icc_LoadTagType(tag.data(), (uint32_t)tag.size(), &size);
    EXPECT_NE(form, nullptr);
    std::vector<uint8_t> copy((uint8_t *)form, (uint8_t *)form + size);
    free(form);
    return copy;
}

TEST(DeviceLinkEvaluators, TableSwitches)
{
    // Inverting input tables, an identity grid and a squaring output table.
    std::vector<uint16_t> inverting = {65535, 0};
    std::vector<uint16_t> squaring;
    for (int i = 0; i < 256; i++)
        squaring.push_back((uint16_t)(i * i * 65535.0 / (255.0 * 255.0) + 0.5));
    std::vector<uint8_t> form = lut16Form(1, 1, 2, inverting, {0, 65535}, squaring);
    const ICCLut16Type *lut = (const ICCLut16Type *)form.data();

    struct Case {
        int useIn, useOut;
        uint16_t in, expected;
    };
    const Case cases[] = {
        {0, 0, 0x4000, 0x4000}, {1, 0, 0x4000, 0xBFFF},
        {0, 1, 0xFFFF, 0xFFFF}, {0, 1, 0x8080, 0x4081}, // 0x8080 is entry 128
        {1, 1, 0xFFFF, 0},      {1, 1, 0, 0xFFFF},
    };
    for (const Case &c : cases) {
        uint16_t out = 0x1234;
        EXPECT_EQ(icc_EvalLinkLut16_1in(lut, &c.in, &out, 1, c.useIn, c.useOut), 0);
        EXPECT_NEAR(out, c.expected, 1) << c.useIn << c.useOut << " " << c.in;
    }

    // lut8: identity input tables keep the ends on the end nodes, and an
    // output table reaching 255 gives 65535.
    std::vector<uint16_t> values;
    for (int i = 0; i < 256; i++)
        values.push_back((uint16_t)i);
    values.push_back(10);
    values.push_back(250);
    for (int i = 0; i < 256; i++)
        values.push_back((uint16_t)(255 - i));
    std::vector<uint8_t> tag8 = lutBytes(true, 1, 1, 2, 256, 256, values);
    ICCLut8Type *lut8 = (ICCLut8Type *)icc_LoadTagType(tag8.data(), (uint32_t)tag8.size(), NULL);
    ASSERT_NE(lut8, nullptr);
    // At 65535 the lut8 weights (summing to 0x10000) leave 1/65536 on the
    // lower node, one code off the last node.
    const Case cases8[] = {
        {1, 0, 0, 10 * 257},    {0, 0, 0, 10 * 257},         {1, 1, 0, 245 * 257},
        {1, 0, 0xFFFF, 64249},  {1, 1, 0xFFFF, 5 * 257 + 1},
    };
    for (const Case &c : cases8) {
        uint16_t out = 0x1234;
        EXPECT_EQ(icc_EvalLinkLut8_1in(lut8, &c.in, &out, 1, c.useIn, c.useOut), 0);
        EXPECT_EQ(out, c.expected) << c.useIn << c.useOut << " " << c.in;
    }
    // Output table reaching 255: a grid node of 0 through the inverting table.
    tag8[48 + 256] = 0;
    ICCLut8Type *black = (ICCLut8Type *)icc_LoadTagType(tag8.data(), (uint32_t)tag8.size(), NULL);
    uint16_t zero = 0, out = 0;
    EXPECT_EQ(icc_EvalLinkLut8_1in(black, &zero, &out, 1, 1, 1), 0);
    EXPECT_EQ(out, 65535);
    free(black);
    free(lut8);
}

// Simplex interpolation reproduces an affine function of the inputs
// exactly (up to rounding), whatever the input count.
TEST(DeviceLinkEvaluators, NInputSimplexIsExactOnAffineGrids)
{
    const int inputs = 5, grid = 3;
    std::vector<uint16_t> clut;
    int nodes = 1;
    for (int k = 0; k < inputs; k++)
        nodes *= grid;
    for (int n = 0; n < nodes; n++) {
        // Node coordinates, first input slowest; output = mean of the inputs.
        int rest = n, sum = 0;
        for (int k = inputs - 1; k >= 0; k--) {
            sum += (rest % grid) * 65535 / (grid - 1);
            rest /= grid;
        }
        clut.push_back((uint16_t)((sum + inputs / 2) / inputs));
    }
    std::vector<uint8_t> form = lut16Form(inputs, 1, grid, {0, 65535}, clut, {0, 65535});
    const ICCLut16Type *lut = (const ICCLut16Type *)form.data();
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> any(0, 65535);
    for (int i = 0; i < 2000; i++) {
        uint16_t in[inputs];
        double mean = 0;
        for (int k = 0; k < inputs; k++) {
            in[k] = (uint16_t)any(rng);
            mean += in[k] / (double)inputs;
        }
        uint16_t out = 0;
        ASSERT_EQ(icc_EvalLinkLut16_Nin(lut, in, &out, 1, 1, 1, inputs), 0);
        EXPECT_NEAR(out, mean, 1.5);
    }
}

// The by-count members at 10 to 16 inputs on random tables with a different
// curve per input and per output: the engine against the simplex scheme in
// real arithmetic (referenceEval), so a fixed limit on the inputs, a wrong
// stride or an input table taken for another input shows.
TEST(DeviceLinkEvaluators, ManyInputsAgreeWithTheExactScheme)
{
    struct Case {
        int inputs, grid;
        bool lut8;
        double bound; // codes
    };
    // Measured: at most 3.5 codes for both kinds. The random grid has slopes
    // of up to (grid - 1) codes per code and the output tables up to 1.6, so
    // the one-code roundings of the input tables grow to a few codes; a
    // table read for the wrong input or node is off by thousands.
    const Case cases[] = {
        {10, 3, false, 5.0}, {11, 3, true, 5.0},  {12, 3, false, 5.0}, {13, 2, false, 5.0},
        {14, 2, true, 5.0},  {15, 2, false, 5.0}, {16, 2, false, 5.0}, {16, 2, true, 5.0},
    };
    const int outputs = 3;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.inputs) + (c.lut8 ? " inputs, lut8" : " inputs, lut16"));
        std::mt19937 rng(100 + c.inputs);
        const double full = c.lut8 ? 255.0 : 65535.0;
        const int inEntries = c.lut8 ? 256 : 257, outEntries = c.lut8 ? 256 : 129;
        std::vector<uint16_t> values;
        for (int k = 0; k < c.inputs; k++)
            for (int i = 0; i < inEntries; i++)
                values.push_back((uint16_t)(std::pow(i / (inEntries - 1.0), 0.5 + 0.1 * k) *
                                                full + 0.5));
        size_t nodes = 1;
        for (int k = 0; k < c.inputs; k++)
            nodes *= (size_t)c.grid;
        std::uniform_int_distribution<int> node(0, (int)full);
        for (size_t i = 0; i < nodes * outputs; i++)
            values.push_back((uint16_t)node(rng));
        for (int o = 0; o < outputs; o++)
            for (int i = 0; i < outEntries; i++)
                values.push_back((uint16_t)(std::pow(i / (outEntries - 1.0), 1.6 - 0.4 * o) *
                                                full + 0.5));
        std::vector<uint8_t> tag =
            lutBytes(c.lut8, c.inputs, outputs, c.grid, inEntries, outEntries, values);
        void *form = icc_LoadTagType(tag.data(), (uint32_t)tag.size(), NULL);
        ASSERT_NE(form, nullptr);

        std::uniform_int_distribution<int> any(0, 65535);
        double worst = 0;
        for (int i = 0; i < 400; i++) {
            uint16_t in[16];
            for (int k = 0; k < c.inputs; k++)
                in[k] = i == 0 ? 0 : i == 1 ? 65535 : (uint16_t)any(rng);
            uint16_t out[4] = {7, 7, 7, 7};
            ASSERT_EQ(evalLink(form, in, out, c.inputs, outputs, 1, 1, true), 0);
            EXPECT_EQ(out[outputs], 7) << "wrote past the outputs";
            double ideal[4];
            referenceEval(form, in, ideal);
            for (int o = 0; o < outputs; o++)
                worst = std::max(worst, std::fabs(out[o] - ideal[o]));
        }
        std::printf("%d inputs %s grid %d: at most %.2f codes from the exact scheme\n", c.inputs,
                    c.lut8 ? "lut8" : "lut16", c.grid, worst);
        EXPECT_LE(worst, c.bound);

        // One count off is refused.
        uint16_t in[17] = {0}, out[4] = {7, 7, 7, 7};
        EXPECT_EQ(evalLink(form, in, out, c.inputs - 1, outputs, 1, 1, true), -1);
        EXPECT_EQ(evalLink(form, in, out, c.inputs + 1, outputs, 1, 1, true), -1);
        EXPECT_EQ(out[0], 7);
        free(form);
    }
}

TEST(DeviceLinkEvaluators, RefusalsLeaveTheOutputUntouched)
{
    ICCProfile *p = ICC_Open(linkPath("cmyk_cmyk_lut16.icc").c_str());
    ASSERT_NE(p, nullptr);
    const ICCLut16Type *lut16 = (const ICCLut16Type *)p->tagData[ICC_LoadTag(p, sigOf("A2B0"))];
    ICCProfile *p8 = ICC_Open(linkPath("rgb_cmyk_lut8.icc").c_str());
    ASSERT_NE(p8, nullptr);
    const ICCLut8Type *lut8 = (const ICCLut8Type *)p8->tagData[ICC_LoadTag(p8, sigOf("A2B0"))];

    const uint16_t in[4] = {1000, 2000, 3000, 4000};
    uint16_t out[4] = {7, 7, 7, 7};
    const uint16_t untouched[4] = {7, 7, 7, 7};
    EXPECT_EQ(icc_EvalLinkLut16_3in(lut16, in, out, 4, 1, 1), -1); // a 4-input table
    EXPECT_EQ(icc_EvalLinkLut16_1in(lut16, in, out, 4, 1, 1), -1);
    EXPECT_EQ(icc_EvalLinkLut16_4in(lut16, in, out, 3, 1, 1), -1); // 4 outputs, 3 asked
    EXPECT_EQ(icc_EvalLinkLut16_Nin(lut16, in, out, 4, 1, 1, 3), -1);
    EXPECT_EQ(icc_EvalLinkLut16_Nin(NULL, in, out, 4, 1, 1, 4), -1);
    EXPECT_EQ(icc_EvalLinkLut16_Nin(lut16, NULL, out, 4, 1, 1, 4), -1);
    EXPECT_EQ(icc_EvalLinkLut16_Nin(lut16, in, NULL, 4, 1, 1, 4), -1);
    EXPECT_EQ(icc_EvalLinkLut8_4in(lut8, in, out, 4, 1, 1), -1);
    EXPECT_EQ(icc_EvalLinkLut8_3in(lut8, in, out, 3, 1, 1), -1);
    EXPECT_EQ(icc_EvalLinkLut8_Nin(lut8, in, out, 4, 1, 1, 0), -1);
    // A table of the other kind is refused, not misread.
    EXPECT_EQ(icc_EvalLinkLut8_4in((const ICCLut8Type *)lut16, in, out, 4, 1, 1), -1);
    EXPECT_EQ(icc_EvalLinkLut16_3in((const ICCLut16Type *)lut8, in, out, 4, 1, 1), -1);
    EXPECT_EQ(memcmp(out, untouched, sizeof out), 0);

    EXPECT_EQ(icc_EvalLinkLut16_4in(lut16, in, out, 4, 1, 1), 0);
    EXPECT_EQ(icc_EvalLinkLut8_3in(lut8, in, out, 4, 0, 0), 0);
    ICC_Close(&p);
    ICC_Close(&p8);
}

// Tables from untrusted profiles: grids of one point and tables of no or
// one entry are evaluated without reading past them (the sanitiser build
// checks the reads).
TEST(DeviceLinkEvaluators, DegenerateTables)
{
    // Grid of one point: every colour gives the single node.
    std::vector<uint8_t> one = lut16Form(3, 2, 1, {0, 65535}, {111, 222}, {0, 65535});
    const uint16_t corners[][3] = {{0, 0, 0}, {65535, 65535, 65535}, {1, 40000, 65535}};
    for (const auto &c : corners) {
        uint16_t out[2] = {0, 0};
        EXPECT_EQ(icc_EvalLinkLut16_3in((const ICCLut16Type *)one.data(), c, out, 2, 1, 1), 0);
        EXPECT_EQ(out[0], 111);
        EXPECT_EQ(out[1], 222);
    }

    // Tables of one entry are constant; tables of no entries pass through.
    std::vector<uint8_t> constant = lut16Form(1, 1, 2, {20000}, {0, 65535}, {30000});
    uint16_t in = 50000, out = 0;
    EXPECT_EQ(icc_EvalLinkLut16_1in((const ICCLut16Type *)constant.data(), &in, &out, 1, 1, 0), 0);
    EXPECT_EQ(out, 20000);
    EXPECT_EQ(icc_EvalLinkLut16_1in((const ICCLut16Type *)constant.data(), &in, &out, 1, 0, 1), 0);
    EXPECT_EQ(out, 30000);

    size_t size = sizeof(ICCLut16Type) + 2 * sizeof(uint16_t);
    ICCLut16Type *empty = (ICCLut16Type *)calloc(1, size);
    empty->sig = ICC_TYPE_LUT16;
    empty->inputs = 1;
    empty->outputs = 1;
    empty->gridPoints = 2;
    empty->tables[0] = 0;
    empty->tables[1] = 65535;
    EXPECT_EQ(icc_EvalLinkLut16_1in(empty, &in, &out, 1, 1, 1), 0);
    EXPECT_EQ(out, in);
    // A grid without points cannot be evaluated.
    empty->gridPoints = 0;
    out = 9;
    EXPECT_EQ(icc_EvalLinkLut16_1in(empty, &in, &out, 1, 1, 1), -1);
    EXPECT_EQ(out, 9);
    free(empty);
}

} // namespace
