// The printer's forward model: fitting context, ramp-equalising curves,
// device-to-PCS tables as lut16 and 'mAB ', black-point mapping and the
// evaluation. Fitted tables are wrapped into profiles with the engine's
// builders and evaluated by Little CMS.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/cgats/cgats.h"
#include "engine/cgats/cgatsgrid.h"
#include "engine/colour/colourenc.h"
#include "engine/colour/profilelut.h"
#include "engine/icc/icc.h"
#include "engine/icc/iccbuild.h"
#include "engine/icc/iccwrite.h"
#include "engine/icc/tagtypes.h"
#include "engine/profiler/a2bfit.h"
#include "tests/engine/profiler/profiler_test_util.h"
#include "tests/support/profileaccuracy.h"

namespace {

using namespace proftest;

using Ramps = float[PROF_CHANNELS][256][3];

const char *kFogra = "cgats/system/FOGRA39L.ti3";
const char *kSynthetic = "profiler/default_cmyk_grid9.ti3";

// A measurement file as the builder sees it: its patch grid and ramps.
struct PatchChart {
    ProfPatches *grid = nullptr;
    Ramps ramps = {};
    explicit PatchChart(const char *rel)
    {
        CGATSFile *file = cgats_readFile(dataPath(rel).c_str(), 1);
        if (file == nullptr)
            return;
        grid = cgats_toProfPatches(file, nullptr, ramps, 1, 0, nullptr);
        cgats_freeFile(&file);
    }
    ~PatchChart() { prof_freeProfPatches(&grid); }
};

// Charts are parsed once per process.
PatchChart &chart(const char *rel)
{
    static std::unique_ptr<PatchChart> fogra, synthetic;
    std::unique_ptr<PatchChart> &slot = strcmp(rel, kFogra) == 0 ? fogra : synthetic;
    if (!slot)
        slot = std::make_unique<PatchChart>(rel);
    return *slot;
}

struct Lab {
    double L, a, b;
};

double dE(const Lab &x, const Lab &y)
{
    return sqrt((x.L - y.L) * (x.L - y.L) + (x.a - y.a) * (x.a - y.a) + (x.b - y.b) * (x.b - y.b));
}

Lab fromLab16(const uint16_t v[3])
{
    return {v[0] * 100.0 / 65280.0, v[1] / 256.0 - 128.0, v[2] / 256.0 - 128.0};
}

Lab labOfXYZ(const double xyz[3])
{
    const float in[3] = {(float)xyz[0], (float)xyz[1], (float)xyz[2]};
    const float white[3] = {ICC_D50_X, ICC_D50_Y, ICC_D50_Z};
    float lab[3];
    icc_XYZToLab(in, white, lab);
    return {lab[0], lab[1], lab[2]};
}

using TablePtr = std::unique_ptr<ICCLut16Type, decltype(&free)>;
using ABPtr = std::unique_ptr<ICCLutABType, decltype(&free)>;

struct Fit {
    TablePtr lut16{nullptr, free};
    ABPtr ab{nullptr, free};
};

Fit fitChart(PatchChart &c, int gridPoints, int version2Mode = 0, int blackMapping = 0,
             const uint16_t *destination = nullptr, double neutral = 0.0)
{
    Fit f;
    AToBFitContext ctx;
    prof_initFitContext(&ctx, version2Mode);
    if (prof_setFitPatches(&ctx, c.grid, c.ramps) != 0)
        return f;
    ICCLut16Type *l = nullptr;
    ICCLutABType *a = nullptr;
    if (prof_createAToBnFromPatches(&ctx, gridPoints, blackMapping, destination, neutral, &l, &a) == 0) {
        f.lut16.reset(l);
        f.ab.reset(a);
    }
    return f;
}


// An input-class CMYK profile whose A2B0 is the table, made with the
// builder helpers; with `ab` its A2B0 slot then holds the 'mAB ' form.
std::vector<uint8_t> profileBytes(const ICCLut16Type *t, bool labPcs, ICCLutABType *ab = nullptr)
{
    const int32_t d50[3] = {0xF6D6, 0x10000, 0xD32D};
    std::vector<uint8_t> bytes;
    ICCProfile *p = (ICCProfile *)calloc(1, sizeof(ICCProfile));
    const uint32_t pcs = labPcs ? ICC_SIG('L', 'a', 'b', ' ') : ICC_SIG('X', 'Y', 'Z', ' ');
    const uint32_t version = ab ? 0x04200000 : 0x02100000;
    uint8_t *desc = nullptr;
    const size_t clutCount = 3 * (size_t)pow(t->gridPoints, t->inputs);
    const uint16_t *in = t->tables;
    const uint16_t *out = clutOf(t) + clutCount;
    bool ok = ICC_CreateRequiredTagList(p, ICC_SIG('s', 'c', 'n', 'r'), ICC_SIG('C', 'M', 'Y', 'K')) == 0 &&
              ICC_CreateHeader(p, 0, ICC_SIG('l', 'c', 'm', 's'), version, ICC_SIG('s', 'c', 'n', 'r'),
                               ICC_SIG('C', 'M', 'Y', 'K'), pcs, 2026 | 12u << 16, 16 | 9u << 16, 0,
                               ICC_MAGIC, ICC_SIG('A', 'P', 'P', 'L'), 0, 0, 0, 0, 0, 0, d50[0], d50[1],
                               d50[2], 0, NULL, 4) == 0 &&
              ICC_PackIntoBuffer(t->inputs, t->outputs, t->gridPoints, t->inputEntries, t->outputEntries,
                                 NULL, in, clutOf(t), out, &desc, 0) == 0 &&
              ICC_CreateN_CompLUTInputProfile(p, "\xEF\xBB\xBF" "fit", "\xEF\xBB\xBF" "none",
                                              ICC_SIG('m', 'f', 't', '2'), desc, d50) == 0;
    free(desc);
    if (ok && ab != nullptr) {
        for (uint32_t i = 0; i < p->tagList->count; ++i)
            if (p->tagList->entry[i].sig == ICC_SIG('A', '2', 'B', '0')) {
                free(p->tagData[i]);
                p->tagData[i] = ab;
                p->tagList->entry[i].size = icc_GetSize_LutType(ab);
                if (p->tagDataSize)
                    p->tagDataSize[i] = icc_GetSize_LutType(ab);
            }
    }
    if (ok) {
        bytes.resize(icc_GetPackedSize(p));
        if (bytes.empty() || icc_PackProfile(p, bytes.data(), (uint32_t)bytes.size()) != 0)
            bytes.clear();
    }
    ICC_Close(&p);
    return bytes;
}

// Little CMS: 16-bit CMYK to Lab (D50), relative colorimetric, tables as stored.
struct LcmsToLab {
    cmsHTRANSFORM xf = nullptr;
    explicit LcmsToLab(cmsHPROFILE src)
    {
        cmsHPROFILE lab = cmsCreateLab4Profile(NULL);
        if (src != nullptr)
            xf = cmsCreateTransform(src, TYPE_CMYK_16, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                    cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
        cmsCloseProfile(lab);
        if (src != nullptr)
            cmsCloseProfile(src);
    }
    ~LcmsToLab()
    {
        if (xf)
            cmsDeleteTransform(xf);
    }
    Lab operator()(const uint16_t cmyk[4]) const
    {
        cmsCIELab l;
        cmsDoTransform(xf, cmyk, &l, 1);
        return {l.L, l.a, l.b};
    }
};

cmsHPROFILE openBytes(const std::vector<uint8_t> &b)
{
    return b.empty() ? nullptr : cmsOpenProfileFromMem(b.data(), (cmsUInt32Number)b.size());
}

// CMYK (0..100) and XYZ (0..100) of every patch of a measurement file.
struct Patch {
    double cmyk[4];
    double xyz[3];
};

std::vector<Patch> readPatches(const char *rel)
{
    std::vector<Patch> out;
    FILE *f = fopen(dataPath(rel).c_str(), "r");
    if (f == nullptr)
        return out;
    char line[4096];
    bool data = false;
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "BEGIN_DATA", 10) == 0 && strncmp(line, "BEGIN_DATA_FORMAT", 17) != 0) {
            data = true;
            continue;
        }
        if (strncmp(line, "END_DATA", 8) == 0 && strncmp(line, "END_DATA_FORMAT", 15) != 0)
            break;
        Patch p;
        char id[64];
        if (data && sscanf(line, "%63s %lf %lf %lf %lf %lf %lf %lf", id, &p.cmyk[0], &p.cmyk[1], &p.cmyk[2],
                           &p.cmyk[3], &p.xyz[0], &p.xyz[1], &p.xyz[2]) == 8)
            out.push_back(p);
    }
    fclose(f);
    return out;
}

// ---------------------------------------------------------------------------

// At every node of every grid record the model gives back the node's own
// colour, made relative to the paper, in each fitting mode.
TEST(A2BFit, ModelReproducesEveryGridNodeInAllModes)
{
    for (const char *rel : {kFogra, kSynthetic}) {
        PatchChart &c = chart(rel);
        ASSERT_NE(c.grid, nullptr) << rel;
        AToBFitContext ctx;
        ASSERT_EQ(prof_initFitContext(&ctx, 0), 0);
        ASSERT_EQ(prof_setFitPatches(&ctx, c.grid, c.ramps), 0);
        ASSERT_EQ(prof_getFitChannelCount(&ctx), 4);
        const int order[4] = {3, 4, 5, 6};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(ctx.channelOrder[i], order[i]);
        const float *white = c.grid->values;
        for (int32_t mode : {1, 2, 3}) {
            SCOPED_TRACE(std::string(rel) + " mode " + std::to_string(mode));
            ModeGuard guard(mode);
            double worst = 0;
            for (const ProfPatches *r = c.grid; r != nullptr; r = r->next) {
                const uint32_t nodes = prof_nodeCount(r);
                int index[7] = {0};
                for (uint32_t node = 0; node < nodes; ++node) {
                    uint16_t dev[4];
                    for (int i = 0; i < 4; ++i)
                        dev[i] = r->levels[order[i]][index[order[i]]];
                    uint16_t lab[3];
                    ASSERT_EQ(prof_evalFitContext(&ctx, dev, lab), 0);
                    double rel3[3];
                    for (int k = 0; k < 3; ++k)
                        rel3[k] = r->values[3 * node + k] / white[k] * (k == 0 ? ICC_D50_X : k == 1 ? 1.0 : ICC_D50_Z);
                    worst = std::max(worst, dE(fromLab16(lab), labOfXYZ(rel3)));
                    for (int s = 6; s >= 0; --s) {
                        const int n = r->stepCounts[s] ? r->stepCounts[s] : 1;
                        if (++index[s] < n)
                            break;
                        index[s] = 0;
                    }
                }
            }
            // 16-bit XYZ and Lab rounding only (largest in the darkest
            // nodes, where one XYZ16 step is about 0.05 in L).
            EXPECT_LT(worst, 0.15);
        }
    }
}

// FOGRA39L: the fitted A2B1, wrapped as a lut16 profile and evaluated by
// Little CMS at the measured patches, against the paper-relative measurements.
TEST(A2BFit, FograFitMatchesMeasurementsInLittleCms)
{
    PatchChart &c = chart(kFogra);
    ASSERT_NE(c.grid, nullptr);
    Fit f = fitChart(c, 33);
    ASSERT_TRUE(f.lut16);
    EXPECT_EQ(f.lut16->gridPoints, 24);  // 33 lowered until 33^4 fits
    const auto patches = readPatches(kFogra);
    ASSERT_EQ(patches.size(), 1617u);
    std::vector<profileaccuracy::Patch> measured;
    for (const Patch &p : patches)
        measured.push_back({{p.cmyk[0], p.cmyk[1], p.cmyk[2], p.cmyk[3]}, {p.xyz[0], p.xyz[1], p.xyz[2]}});
    // Relative to the chart's paper (its first patch).
    const profileaccuracy::Figures figures = profileaccuracy::Check(
        openBytes(profileBytes(f.lut16.get(), false)), measured, measured[0].xyz);
    ASSERT_EQ(figures.count, 1617u);
    const double mean = figures.mean, worst = figures.max;
    RecordProperty("mean_dE76", std::to_string(mean));
    RecordProperty("max_dE76", std::to_string(worst));
    EXPECT_LE(mean, 1.0);
    EXPECT_LE(worst, 5.0);
}

// A chart measured through a known profile: the fit follows that profile.
TEST(A2BFit, SyntheticFitFollowsTheProfileThatMadeTheChart)
{
    PatchChart &c = chart(kSynthetic);
    ASSERT_NE(c.grid, nullptr);
    Fit f = fitChart(c, 33);
    ASSERT_TRUE(f.lut16);
    LcmsToLab ours(openBytes(profileBytes(f.lut16.get(), false)));
    LcmsToLab reference(cmsOpenProfileFromFile(kDefaultCmyk, "r"));
    ASSERT_NE(ours.xf, nullptr);
    ASSERT_NE(reference.xf, nullptr);
    std::mt19937 rng(20);
    std::uniform_int_distribution<int> u(0, 65535);
    double sum = 0, worst = 0;
    const int count = 5000;
    for (int i = 0; i < count; ++i) {
        const uint16_t dev[4] = {(uint16_t)u(rng), (uint16_t)u(rng), (uint16_t)u(rng), (uint16_t)u(rng)};
        const double e = dE(ours(dev), reference(dev));
        sum += e;
        worst = std::max(worst, e);
    }
    RecordProperty("mean_dE76", std::to_string(sum / count));
    RecordProperty("max_dE76", std::to_string(worst));
    EXPECT_LE(sum / count, 2.0);
}

// The lut16 and 'mAB ' forms of one fit, XYZ and version 2 Lab nodes; the
// XYZ and Lab fits agree with each other too.
TEST(A2BFit, Lut16AndLutAToBEvaluateAlike)
{
    PatchChart &c = chart(kSynthetic);
    ASSERT_NE(c.grid, nullptr);
    std::vector<Lab> xyzFit;
    for (int v2 : {0, 1}) {
        SCOPED_TRACE(v2 ? "Lab nodes" : "XYZ nodes");
        Fit f = fitChart(c, 17, v2);
        ASSERT_TRUE(f.lut16);
        ASSERT_TRUE(f.ab);
        LcmsToLab a(openBytes(profileBytes(f.lut16.get(), v2)));
        LcmsToLab b(openBytes(profileBytes(f.lut16.get(), v2, f.ab.release())));
        ASSERT_NE(a.xf, nullptr);
        ASSERT_NE(b.xf, nullptr);
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> u(0, 65535);
        double worst = 0, crossSum = 0, crossWorst = 0;
        for (int i = 0; i < 2000; ++i) {
            const uint16_t dev[4] = {(uint16_t)u(rng), (uint16_t)u(rng), (uint16_t)u(rng), (uint16_t)u(rng)};
            worst = std::max(worst, dE(a(dev), b(dev)));
            if (v2 == 0)
                xyzFit.push_back(a(dev));
            else
                crossSum += dE(a(dev), xyzFit[i]), crossWorst = std::max(crossWorst, dE(a(dev), xyzFit[i]));
        }
        EXPECT_LT(worst, 0.05);
        if (v2) {
            // Same nodes; between them one table interpolates in XYZ, the
            // other in Lab.
            EXPECT_LT(crossSum / 2000, 0.1);
            EXPECT_LT(crossWorst, 1.0);
        }
        // Paper white is the PCS white in both.
        const uint16_t paper[4] = {0, 0, 0, 0};
        EXPECT_NEAR(a(paper).L, 100.0, 0.01);
        EXPECT_NEAR(b(paper).L, 100.0, 0.01);
    }
}

// Black-point mapping moves the darkest node onto the destination black
// (after neutralising it by the factor) and keeps the paper at the PCS white.
TEST(A2BFit, BlackMappingMovesTheDarkestNodeOntoTheTarget)
{
    PatchChart &c = chart(kSynthetic);
    ASSERT_NE(c.grid, nullptr);
    Fit plain = fitChart(c, 9);
    ASSERT_TRUE(plain.lut16);
    const uint16_t *nodes = clutOf(plain.lut16.get());
    const size_t count = 9 * 9 * 9 * 9;
    size_t darkest = 0;
    for (size_t i = 1; i < count; ++i)
        if (nodes[3 * i + 1] < nodes[3 * darkest + 1])
            darkest = i;
    ASSERT_GT(nodes[3 * darkest + 1], 0);
    // Without neutralising, the darkest node lands on the destination; a
    // neutralised black keeps the node's lightness, so only Y is on target.
    struct Case {
        uint16_t destination[3];
        double neutral;
    } cases[] = {
        {{0, 0, 0}, 0.0},
        {{316, 328, 270}, 0.0},   // a neutral black of Y 1%
        {{500, 480, 300}, 0.0},   // a warm black
        {{0, 0, 0}, 1.0},
        {{316, 328, 270}, 1.0},
        {{500, 480, 300}, 0.5},
    };
    uint16_t unneutral[3] = {0, 0, 0};
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.destination[1]) + " f " + std::to_string(k.neutral));
        Fit mapped = fitChart(c, 9, 0, 1, k.destination, k.neutral);
        ASSERT_TRUE(mapped.lut16);
        const uint16_t *m = clutOf(mapped.lut16.get());
        if (k.neutral == 0.0) {
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(m[3 * darkest + j], k.destination[j], 1) << j;
            if (k.destination[1] == 328)
                memcpy(unneutral, m + 3 * darkest, sizeof unneutral);
        } else {
            EXPECT_NEAR(m[3 * darkest + 1], k.destination[1], 2);
        }
        if (k.neutral == 1.0 && k.destination[1] == 328) {
            // The darkest node is not neutral here: neutralising its black
            // moves its mapped chroma away from the destination's.
            EXPECT_GT(abs(m[3 * darkest] - unneutral[0]) + abs(m[3 * darkest + 2] - unneutral[2]), 20);
        }
        EXPECT_EQ(m[0], 31595);
        EXPECT_EQ(m[1], 32768);
        EXPECT_EQ(m[2], 27030);
        // Lightness order is kept: nothing goes below the destination.
        for (size_t i = 0; i < count; ++i)
            ASSERT_GE(m[3 * i + 1] + 1, k.destination[1]);
    }
}

// The mapping of single nodes.
TEST(A2BFit, BlackPointMappingOfNodes)
{
    const uint16_t black[3] = {1200, 1300, 900};
    struct Case {
        uint16_t node[3];
        uint16_t destination[3];
        uint16_t expected[3];
        int tolerance;
    } cases[] = {
        {{31595, 32768, 27030}, {0, 0, 0}, {31595, 32768, 27030}, 1},   // white stays
        {{1200, 1300, 900}, {0, 0, 0}, {0, 0, 0}, 1},                   // black to zero
        {{1200, 1300, 900}, {400, 410, 330}, {400, 410, 330}, 1},       // black onto target
        {{15000, 15500, 12800}, {400, 410, 330}, {14532, 15012, 12402}, 1},  // mid grey: chroma shift fades
    };
    for (const Case &k : cases) {
        uint16_t v[3] = {k.node[0], k.node[1], k.node[2]};
        prof_mapBlackPoint(v, black, k.destination);
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(v[j], k.expected[j], k.tolerance) << k.node[1] << " comp " << j;
    }
    // A node darker than the black is lifted first: its Y lands on the
    // destination's, never below it.
    uint16_t darker[3] = {600, 650, 450};
    const uint16_t target[3] = {400, 410, 330};
    prof_mapBlackPoint(darker, black, target);
    EXPECT_NEAR(darker[1], 410, 1);
    // A black at or above white maps nothing.
    const uint16_t white[3] = {31595, 32768, 27030};
    uint16_t v[3] = {5000, 6000, 7000};
    const uint16_t zero[3] = {0, 0, 0};
    prof_mapBlackPoint(v, white, zero);
    EXPECT_EQ(v[1], 6000);
}

// Grid-point requests are clamped and lowered until the table fits.
TEST(A2BFit, GridPointRequests)
{
    Ramps ramps;
    for (int s = 0; s < 7; ++s)
        for (int a = 0; a < 256; ++a)
            for (int k = 0; k < 3; ++k)
                ramps[s][a][k] = a / 255.0f;
    const uint8_t rgbSteps[7] = {0, 0, 0, 2, 2, 2, 0};
    ProfPatches *rgb = prof_allocProfPatches(rgbSteps);
    ASSERT_NE(rgb, nullptr);
    for (uint32_t i = 0; i < prof_nodeCount(rgb) * 3; ++i)
        rgb->values[i] = 0.5f;
    rgb->values[0] = rgb->values[1] = rgb->values[2] = 1.0f;
    PatchChart &c = chart(kSynthetic);
    ASSERT_NE(c.grid, nullptr);
    struct Case {
        bool cmyk;
        int request;
        int expected;
    } cases[] = {{true, 300, 24}, {false, 300, 69}, {true, -5, 11}, {false, 5, 5}, {true, 1, -1}};
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.request));
        AToBFitContext ctx;
        prof_initFitContext(&ctx, 0);
        ASSERT_EQ(k.cmyk ? prof_setFitPatches(&ctx, c.grid, c.ramps) : prof_setFitPatches(&ctx, rgb, ramps), 0);
        ICCLut16Type *t = nullptr;
        const int rc = prof_createAToBnFromPatches(&ctx, k.request, 0, nullptr, 0.0, &t, nullptr);
        if (k.expected < 0) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(t, nullptr);
            continue;
        }
        ASSERT_EQ(rc, 0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->gridPoints, k.expected);
        free(t);
    }
    // Neither output requested.
    AToBFitContext ctx;
    prof_initFitContext(&ctx, 0);
    ASSERT_EQ(prof_setFitPatches(&ctx, rgb, ramps), 0);
    EXPECT_EQ(prof_createAToBnFromPatches(&ctx, 5, 0, nullptr, 0.0, nullptr, nullptr), -1);
    prof_freeProfPatches(&rgb);
}

// An RGB grid is indexed by ink amount (0 = paper): the table's input
// curves run backwards, so RGB white reads the paper node.
TEST(A2BFit, RgbTablesTakeReversedInputCurves)
{
    Ramps ramps;
    for (int s = 0; s < 7; ++s)
        for (int a = 0; a < 256; ++a)
            for (int k = 0; k < 3; ++k)
                ramps[s][a][k] = 1.0f - 0.8f * a / 255.0f;
    const uint8_t steps[7] = {0, 0, 0, 2, 2, 2, 0};
    ProfPatches *g = prof_allocProfPatches(steps);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->colorSpace, ICC_SIG('R', 'G', 'B', ' '));
    for (uint32_t n = 0; n < 8; ++n) {
        const int inks = (n & 1) + (n >> 1 & 1) + (n >> 2 & 1);
        for (int k = 0; k < 3; ++k)
            g->values[3 * n + k] = 1.0f - 0.3f * inks;
    }
    AToBFitContext ctx;
    prof_initFitContext(&ctx, 0);
    ASSERT_EQ(prof_setFitPatches(&ctx, g, ramps), 0);
    ICCLut16Type *t = nullptr;
    ASSERT_EQ(prof_createAToBnFromPatches(&ctx, 5, 0, nullptr, 0.0, &t, nullptr), 0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->inputEntries, 256);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t->tables[256 * i], 65535) << i;
        EXPECT_EQ(t->tables[256 * i + 255], 0) << i;
        EXPECT_GE(t->tables[256 * i + 64], t->tables[256 * i + 192]) << i;
    }
    uint16_t in[3] = {65535, 65535, 65535}, lab[3];
    ASSERT_EQ(icc_EvalLut16DeviceToPCSByCount(t, in, lab, 3, 0, 1), 0);
    EXPECT_NEAR(fromLab16(lab).L, 100.0, 0.05);
    uint16_t dark[3] = {0, 0, 0};
    ASSERT_EQ(icc_EvalLut16DeviceToPCSByCount(t, dark, lab, 3, 0, 1), 0);
    EXPECT_NEAR(fromLab16(lab).L, 37.84, 0.05);  // all three inks: Y = 0.1
    free(t);
    prof_freeProfPatches(&g);
}

// A grid whose channels in use do not match its colour space is refused;
// a context without grid or table answers nothing.
TEST(A2BFit, ContextSetupFailures)
{
    Ramps ramps = {};
    const uint8_t steps[7] = {0, 0, 0, 2, 2, 2, 1};  // single black level: an 'RGB ' grid
    ProfPatches *g = prof_allocProfPatches(steps);
    ASSERT_NE(g, nullptr);
    AToBFitContext ctx;
    EXPECT_EQ(prof_initFitContext(nullptr, 0), -1);
    ASSERT_EQ(prof_initFitContext(&ctx, 0), 0);
    EXPECT_EQ(prof_setFitPatches(&ctx, g, ramps), -1);
    prof_freeProfPatches(&g);

    prof_initFitContext(&ctx, 0);
    const uint16_t dev[4] = {0, 0, 0, 0};
    uint16_t lab[3];
    EXPECT_EQ(prof_getFitChannelCount(&ctx), 0);
    EXPECT_EQ(prof_evalFitContext(&ctx, dev, lab), -1);
    EXPECT_EQ(prof_createAToBnFromPatches(&ctx, 9, 0, nullptr, 0.0, nullptr, nullptr), -1);
}

// Without a grid the model runs on a fitted table: its curves are taken
// from the table and the answers agree with the grid's.
TEST(A2BFit, TableOnlyModelAgreesWithTheGrid)
{
    PatchChart &c = chart(kSynthetic);
    ASSERT_NE(c.grid, nullptr);
    Fit f = fitChart(c, 24);
    ASSERT_TRUE(f.lut16);
    AToBFitContext fromGrid, fromTable;
    prof_initFitContext(&fromGrid, 0);
    ASSERT_EQ(prof_setFitPatches(&fromGrid, c.grid, c.ramps), 0);
    prof_initFitContext(&fromTable, 0);
    ASSERT_EQ(prof_setFitTable(&fromTable, f.lut16.get()), 0);
    EXPECT_EQ(prof_getFitChannelCount(&fromTable), 4);
    const int order[7] = {3, 4, 5, 6, 7, 7, 7};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(fromTable.channelOrder[i], order[i]);
    for (int s = 3; s <= 6; ++s)
        for (int g = 0; g < 256; g += 15)
            EXPECT_NEAR(fromTable.inputCurves[s][g], fromGrid.inputCurves[s][g], 2) << s << " " << g;
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> u(0, 65535);
    double sum = 0;
    for (int i = 0; i < 1000; ++i) {
        const uint16_t dev[4] = {(uint16_t)u(rng), (uint16_t)u(rng), (uint16_t)u(rng), (uint16_t)u(rng)};
        uint16_t a[3], b[3];
        ASSERT_EQ(prof_evalFitContext(&fromGrid, dev, a), 0);
        ASSERT_EQ(prof_evalFitContext(&fromTable, dev, b), 0);
        sum += dE(fromLab16(a), fromLab16(b));
    }
    EXPECT_LT(sum / 1000, 0.5);
    // With the grid present the table changes nothing.
    AToBFitContext both = fromGrid;
    ASSERT_EQ(prof_setFitTable(&both, f.lut16.get()), 0);
    EXPECT_EQ(memcmp(both.inputCurves, fromGrid.inputCurves, sizeof both.inputCurves), 0);
}

// Ramp curves: an identity ramp gives identity curves; a bent ramp gives a
// rising curve from 0 to 65535 whose grid steps are about equal in colour,
// and whose input curve inverts it.
TEST(A2BFit, RampCurvesEqualiseColourSteps)
{
    float ramp[256][3];
    for (int a = 0; a < 256; ++a)
        for (int k = 0; k < 3; ++k)
            ramp[a][k] = a / 255.0f + (k == 1 ? 0.0004f : 0.0f);
    uint16_t curve[256], inverse[256];
    prof_gridCurveFromRamp(ramp, curve);
    for (int g = 0; g < 256; ++g)
        ASSERT_EQ(curve[g], g * 257);

    // A dot-gain-like ink: Y falls fast at first, then slowly.
    for (int a = 0; a < 256; ++a) {
        const double x = a / 255.0;
        const double y = 0.04 + 0.86 * pow(1.0 - x, 2.5);
        ramp[a][0] = (float)(y * 0.96);
        ramp[a][1] = (float)y;
        ramp[a][2] = (float)(y * 0.82);
    }
    prof_gridCurveFromRamp(ramp, curve);
    prof_invertCurve256(curve, inverse);
    EXPECT_LT(curve[0], 200);
    EXPECT_GT(curve[255], 65535 - 200);
    for (int g = 1; g < 256; ++g)
        ASSERT_GE(curve[g], curve[g - 1]);
    // Lightness of the ramp at each grid curve position: equal steps.
    auto lightness = [&](uint16_t v) {
        const double a = v / 257.0;
        const int i = std::min(254, (int)a);
        const double t = a - i;
        const double y = ramp[i][1] * (1 - t) + ramp[i + 1][1] * t;
        return 116.0 * cbrt(y) - 16.0;
    };
    std::vector<double> steps;
    for (int g = 0; g + 32 <= 255; g += 32)
        steps.push_back(lightness(curve[g]) - lightness(curve[g + 32]));
    const auto [lo, hi] = std::minmax_element(steps.begin(), steps.end());
    EXPECT_GT(*lo, 0.0);
    EXPECT_LT(*hi / *lo, 1.3);
    // The input curve undoes the grid curve.
    for (int g = 0; g < 256; ++g) {
        const int v = (curve[g] + 128) / 257;
        EXPECT_NEAR(inverse[v], g * 257, 2 * 257) << g;
    }
}

TEST(A2BFit, CurveInversion)
{
    struct Case {
        const char *name;
        uint16_t (*entry)(int i);
        uint16_t (*expected)(int j);
        int tolerance;
    } cases[] = {
        {"identity", [](int i) { return (uint16_t)(i * 257); }, [](int j) { return (uint16_t)(j * 257); }, 0},
        {"falling", [](int i) { return (uint16_t)(65535 - i * 257); },
         [](int j) { return (uint16_t)(65535 - j * 257); }, 0},
        {"square", [](int i) { return (uint16_t)(i * i * 65535.0 / (255 * 255) + 0.5); },
         [](int j) { return (uint16_t)(sqrt(j / 255.0) * 65535.0 + 0.5); }, 300},
        {"half slope",
         [](int i) { return (uint16_t)(i < 128 ? i * 2 * 257 : 65535); },
         [](int j) { return (uint16_t)(j * 257 / 2); }, 129},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        uint16_t curve[256], inv[256];
        for (int i = 0; i < 256; ++i)
            curve[i] = k.entry(i);
        prof_invertCurve256(curve, inv);
        for (int j = 0; j < 255; ++j)
            ASSERT_NEAR(inv[j], k.expected(j), k.tolerance) << j;
        EXPECT_EQ(inv[255], strcmp(k.name, "falling") == 0 ? 0 : 65535);
    }
}

// Several threads evaluating one context get the answers of one thread.
TEST(A2BFit, ConcurrentEvaluationMatchesSerial)
{
    PatchChart &c = chart(kFogra);
    ASSERT_NE(c.grid, nullptr);
    AToBFitContext ctx;
    prof_initFitContext(&ctx, 0);
    ASSERT_EQ(prof_setFitPatches(&ctx, c.grid, c.ramps), 0);
    const int count = 4000;
    std::vector<uint16_t> dev(count * 4), serial(count * 3), parallel(count * 3);
    std::mt19937 rng(11);
    for (auto &v : dev)
        v = (uint16_t)(rng() & 0xFFFF);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(prof_evalFitContext(&ctx, &dev[4 * i], &serial[3 * i]), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = t; i < count; i += 4)
                prof_evalFitContext(&ctx, &dev[4 * i], &parallel[3 * i]);
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(serial, parallel);
}

}  // namespace
