#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/cgats/cgats.h"
#include "engine/cgats/cgatsgrid.h"
#include "engine/colour/appearance.h"
#include "engine/colour/colourenc.h"
#include "engine/colour/lut.h"
#include "engine/colour/profilelut.h"
#include "engine/profile/settings.h"
#include "engine/profiler/pcstodevice.h"
#include "tests/engine/profiler/profiler_test_util.h"

namespace {

using namespace proftest;

// A printer model from a measured grid: the fitting context over the grid,
// with the colorimetric lut16 fitted from it as the context's table.
struct FittedPrinter {
    ProfPatches *grid = nullptr;
    float ramps[PROF_CHANNELS][256][3] = {};
    AToBFitContext context;
    ICCLut16Type *aToB = nullptr;
    bool ok = false;
    FittedPrinter(const char *file, int version2Mode)
    {
        CGATSFile *f = cgats_readFile(dataPath(file).c_str(), 1);
        if (f) {
            grid = cgats_toProfPatches(f, nullptr, ramps, 1, 0, nullptr);
            cgats_freeFile(&f);
        }
        prof_initFitContext(&context, version2Mode);
        ok = grid && prof_setFitPatches(&context, grid, ramps) == 0;
        const uint16_t black[3] = {0, 0, 0};
        ok = ok && prof_createAToBnFromPatches(&context, 11, 0, black, 1.0, &aToB, nullptr) == 0;
        ok = ok && prof_setFitTable(&context, aToB) == 0;
    }
    ~FittedPrinter()
    {
        prof_freeProfPatches(&grid);
        free(aToB);
    }
};

FittedPrinter &synthetic()
{
    static FittedPrinter p("profiler/default_cmyk_grid9.ti3", 1);
    return p;
}

FittedPrinter &syntheticXYZ()
{
    static FittedPrinter p("profiler/default_cmyk_grid9.ti3", 0);
    return p;
}

FittedPrinter &fograPrinter()
{
    static FittedPrinter p("cgats/system/FOGRA39L.ti3", 1);
    return p;
}

RurirezuBuildSettings defaults()
{
    RurirezuBuildSettings s;
    prof_SetDefaultBuildSettings(&s);
    return s;
}

// One table build with the job parameters of the settings.
struct Table {
    ICCLut16Type *lut16 = nullptr;
    ICCLutABType *lutBA = nullptr;
    ICCLut16Type *gamut16 = nullptr;
    int32_t result = -99;
    ~Table()
    {
        free(lut16);
        free(lutBA);
        free(gamut16);
    }
};

// Black-level models that several builds of one printer share, as the
// tables of one profile do; released however the test ends.
struct SharedBlackModels {
    BlackLevelModelSet *chain = nullptr;
    ~SharedBlackModels() { prof_releaseBlackLevelModels(&chain, nullptr); }
};

void build(Table &t, const FittedPrinter &p, const RurirezuBuildSettings &s, int index, int grid,
           bool lut16 = true, bool lutBA = false, bool gamut = false,
           RurirezuBuildProgress *progress = nullptr, BlackLevelModelSet **chain = nullptr)
{
    BToAJobParameters j;
    ASSERT_EQ(prof_bToAJobParameters(&s, index, &j), 0);
    if (grid > 0) {
        j.gridSize = grid;
        j.flags = grid >= 18 ? (j.flags | PROF_BTOA_WIDE_SPACE) : (j.flags & ~PROF_BTOA_WIDE_SPACE);
    }
    const int32_t limits[3] = {s.maxInk4, s.maxInk3, s.maxInk2};
    BlackLevelModelSet *own = nullptr;
    t.result = prof_createBToAnFromAToBn(
        &p.context, j.gridSize, index, j.method, j.hueMask, j.flags, &s.black, limits,
        s.totalInkLimit, j.stretch, j.highlight, j.brightness, j.shadow, j.contrast, j.chroma,
        j.blue, j.blackStart, lut16 ? &t.lut16 : nullptr, lutBA ? &t.lutBA : nullptr,
        gamut ? &t.gamut16 : nullptr, nullptr, nullptr, progress, chain ? chain : &own, nullptr);
    prof_releaseBlackLevelModels(&own, nullptr);
}

// Device values (16-bit, channel order) of a PCS colour through a lut16
// B2A table: Lab16 input for a Lab-mode table, XYZ16 otherwise.
void evalB2A(const ICCLut16Type *lut, bool labMode, const uint16_t lab16[3], uint16_t *device,
             int channels)
{
    uint16_t in[3];
    if (labMode) {
        memcpy(in, lab16, sizeof in);
    } else {
        const uint16_t white[3] = {31595, 32768, 27030};
        icc_Lab16ToXYZ16(lab16, white, in);
    }
    ASSERT_EQ(icc_EvalLut16_3toN(lut, in, device, channels, labMode ? 1 : 0, 1), 0);
}

double deltaE(const uint16_t a[3], const uint16_t b[3])
{
    const double dL = (a[0] - (double)b[0]) / 652.8, da = (a[1] - (double)b[1]) / 256.0,
                 db = (a[2] - (double)b[2]) / 256.0;
    return sqrt(dL * dL + da * da + db * db);
}

struct RoundTrip {
    double mean = 0, p95 = 0, worst = 0;
};

// Random device colours -> the printer model -> Lab (in gamut by
// construction) -> B2A -> device -> the printer model -> Lab.
RoundTrip roundTrip(const FittedPrinter &p, const ICCLut16Type *b2a, bool labMode, int count)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> u(0, 65535);
    std::vector<double> d;
    const int ch = prof_getFitChannelCount(&p.context);
    for (int i = 0; i < count; ++i) {
        uint16_t device[PROF_CHANNELS] = {0, 0, 0, 0, 0, 0, 0};
        for (int c = 0; c < ch; ++c)
            device[c] = (uint16_t)u(rng);
        // Keep to the colours a profile must reproduce: at most 300 % ink.
        double sum = 0;
        for (int c = 0; c < ch; ++c)
            sum += device[c] / 65535.0;
        if (sum > 3.0)
            continue;
        uint16_t lab[3], back[3], found[PROF_CHANNELS] = {0, 0, 0, 0, 0, 0, 0};
        prof_evalFitContext(&p.context, device, lab);
        evalB2A(b2a, labMode, lab, found, ch);
        prof_evalFitContext(&p.context, found, back);
        d.push_back(deltaE(lab, back));
    }
    std::sort(d.begin(), d.end());
    RoundTrip r;
    for (double v : d)
        r.mean += v;
    r.mean /= d.size();
    r.p95 = d[(size_t)(d.size() * 0.95)];
    r.worst = d.back();
    return r;
}

} // namespace

TEST(HighlightCurve, EndsAndMiddle)
{
    // Unchanged below 79, at 100 and at or below 100 - d.
    EXPECT_EQ(prof_highlightCurve(50.0, 0.5), 50.0);
    EXPECT_EQ(prof_highlightCurve(100.0, 0.5), 100.0);
    EXPECT_EQ(prof_highlightCurve(90.0, 0.0), 90.0);
    const double d = 0.5 * (43.0 - 11.0); // 16
    EXPECT_EQ(prof_highlightCurve(100.0 - d, 0.5), 100.0 - d);
    // t = 8: u = 0.5 exactly; by hand: 84 + 16 * 0.5 * (1.5 + ((1.9375) * 0.5 - 1.5 * 1.625) * 0.5)
    const double u = 0.5, c = 0.5;
    const double expected =
        84.0 + 16.0 * u * (1.5 + ((1.0 + 1.875 * c) * u - 1.5 * (1.0 + 1.25 * c)) * u);
    EXPECT_NEAR(prof_highlightCurve(92.0, 0.5), expected, 1e-9);
    // Rising and never above 100.
    double last = 0;
    for (double L = 79.5; L < 100.0; L += 0.25) {
        const double v = prof_highlightCurve(L, 0.8);
        EXPECT_LE(v, 100.0);
        EXPECT_GE(v, last - 1e-9) << L;
        last = v;
    }
}

TEST(SmoothGridNode, InteriorFaceEdgeCornerAndDiagonal)
{
    const int n = 4;
    std::vector<uint16_t> v(n * n * n);
    for (int i = 0; i < n * n * n; ++i)
        v[i] = (uint16_t)((i * 7919) % 1000);
    auto at = [&](int a, int b, int c) { return (uint32_t)v[(a * n + b) * n + c]; };
    uint16_t r;
    // Interior (1, 2, 1): mean of 26 neighbours.
    uint32_t sum = 0;
    for (int a = 0; a <= 2; ++a)
        for (int b = 1; b <= 3; ++b)
            for (int c = 0; c <= 2; ++c)
                if (!(a == 1 && b == 2 && c == 1))
                    sum += at(a, b, c);
    prof_smoothGridNode(1, 2, 1, n, 1, v.data(), &r, 1);
    EXPECT_EQ(r, sum / 26);
    // Interior diagonal node with the diagonal rule: its two diagonal neighbours.
    prof_smoothGridNode(1, 1, 1, n, 1, v.data(), &r, 1);
    EXPECT_EQ(r, (at(0, 0, 0) + at(2, 2, 2)) >> 1);
    prof_smoothGridNode(2, 2, 2, n, 1, v.data(), &r, 0);
    sum = 0;
    for (int a = 1; a <= 3; ++a)
        for (int b = 1; b <= 3; ++b)
            for (int c = 1; c <= 3; ++c)
                if (!(a == 2 && b == 2 && c == 2))
                    sum += at(a, b, c);
    EXPECT_EQ(r, sum / 26);
    // Face node (1, 3, 2): the eight around it in the face i1 = 3.
    sum = 0;
    for (int a = 0; a <= 2; ++a)
        for (int c = 1; c <= 3; ++c)
            if (!(a == 1 && c == 2))
                sum += at(a, 3, c);
    prof_smoothGridNode(1, 3, 2, n, 1, v.data(), &r, 0);
    EXPECT_EQ(r, sum >> 3);
    // Edge node (0, 2, 3): its two neighbours along i1.
    prof_smoothGridNode(0, 2, 3, n, 1, v.data(), &r, 0);
    EXPECT_EQ(r, (at(0, 1, 3) + at(0, 3, 3)) >> 1);
    // Corner keeps its value.
    prof_smoothGridNode(3, 0, 3, n, 1, v.data(), &r, 1);
    EXPECT_EQ(r, at(3, 0, 3));
}

TEST(InkModel, BlackRampLightnessPerLevel)
{
    FittedPrinter &p = synthetic();
    ASSERT_TRUE(p.ok);
    RurirezuBuildSettings s = defaults();
    ProfInkModel m;
    ASSERT_EQ(prof_initInkModel(&m, &p.context, &s.black, s.totalInkLimit, 0), 0);
    EXPECT_EQ(m.blackLevelCount, 256);
    EXPECT_EQ(m.totalInkLimit, s.totalInkLimit);
    // Level i is the printer's colour of black i alone.
    for (int level : {0, 100, 255}) {
        uint16_t device[PROF_CHANNELS] = {0, 0, 0, (uint16_t)(level * 257), 0, 0, 0};
        device[3] = p.context.gridCurves[6][device[3] >> 8];
        uint16_t lab[3];
        prof_evalFitContext(&p.context, device, lab);
        EXPECT_NEAR(m.blackLStar[level], lab[0] / 652.8, 1e-3) << level;
    }
    EXPECT_GT(m.blackLStar[0], 90.0f);
    EXPECT_LT(m.blackLStar[255], 35.0f);
    // A smaller black ink limit gives fewer levels; NULL inputs a zeroed model.
    s.black.blackInkLimit = 0.5;
    ASSERT_EQ(prof_initInkModel(&m, &p.context, &s.black, 700, 0), 0);
    EXPECT_EQ(m.blackLevelCount, 129);
    EXPECT_EQ(m.totalInkLimit, 700);
    ASSERT_EQ(prof_initInkModel(&m, nullptr, &s.black, 700, 0), 0);
    EXPECT_EQ(m.blackLevelCount, 0);
    EXPECT_EQ(prof_initInkModel(nullptr, &p.context, &s.black, 700, 0), -1);
}

TEST(JobParameters, FromTheBuildSettings)
{
    RurirezuBuildSettings s = defaults();
    struct Case {
        int index, field, value;
        int grid, method, hueMask, flags;
        double blue;
    };
    // field: 0 perceptualMethod, 1 colorimetricMethod, 2 saturationMethod
    const Case cases[] = {
        {0, 0, 0, 31, 3, 0, 4, 0},  {0, 0, 1, 31, 2, 0, 4, 0},  {0, 0, 2, 31, 3, 0, 36, 0},
        {0, 0, 3, 31, 4, 0, 36, 0}, {1, 1, 0, 62, 3, 0, 4, 0},  {1, 1, 1, 62, 3, 0, 5, 0},
        {1, 1, 2, 62, 3, 0, 36, 0}, {2, 2, 0, 16, 4, 35, 2, 0}, {2, 2, 1, 16, 5, 35, 16, 1},
        {2, 2, 2, 16, 3, 35, 32, 1},
    };
    for (const Case &c : cases) {
        RurirezuBuildSettings t = s;
        (c.field == 0 ? t.perceptualMethod : c.field == 1 ? t.colorimetricMethod
                                                          : t.saturationMethod) = c.value;
        BToAJobParameters j;
        ASSERT_EQ(prof_bToAJobParameters(&t, c.index, &j), 0);
        EXPECT_EQ(j.gridSize, c.grid) << c.index << "/" << c.value;
        EXPECT_EQ(j.method, c.method) << c.index << "/" << c.value;
        EXPECT_EQ(j.hueMask, c.hueMask) << c.index << "/" << c.value;
        EXPECT_EQ(j.flags, c.flags) << c.index << "/" << c.value;
        EXPECT_EQ(j.blue, c.blue) << c.index << "/" << c.value;
        EXPECT_EQ(j.blackStart, 65535);
    }
    s.backsideSmoothing = 0.5;
    BToAJobParameters j;
    ASSERT_EQ(prof_bToAJobParameters(&s, 0, &j), 0);
    EXPECT_EQ(j.blackStart, 32767);
    EXPECT_EQ(prof_bToAJobParameters(&s, 3, &j), -1);
    EXPECT_EQ(prof_bToAJobParameters(nullptr, 0, &j), -1);
}

TEST(PCSToDevice, GridSizesOutsideTheRangeAndZero)
{
    FittedPrinter &p = synthetic();
    ASSERT_TRUE(p.ok);
    RurirezuBuildSettings s = defaults();
    for (int grid : {1, 256, -3}) {
        RurirezuBuildProgress progress;
        prof_initProgress(&progress, nullptr, nullptr, 100);
        ICCLut16Type *lut = nullptr;
        BlackLevelModelSet *chain = nullptr;
        const int32_t limits[3] = {1020, 765, 510};
        EXPECT_EQ(prof_createBToAnFromAToBn(&p.context, grid, 1, 3, 0, 0, &s.black, limits, 1020,
                                            1, 0, 0, 0, 0, 0, 0, 0, &lut, nullptr, nullptr,
                                            nullptr, nullptr, &progress, &chain, nullptr),
                  -2)
            << grid;
        EXPECT_EQ(lut, nullptr);
        EXPECT_EQ(chain, nullptr) << "nothing is allocated for a bad grid size";
        EXPECT_EQ(progress.cancelled.load(), 1);
    }
    // Through a job: grid size 0 builds nothing and succeeds, on a thread too.
    LockObject *semaphore = brain_CreateSemaphore(0);
    ASSERT_NE(semaphore, nullptr);
    for (LockObject *sem : {(LockObject *)nullptr, semaphore}) {
        ICCLut16Type *lut = nullptr;
        BToAJob *job = prof_startBToAJob(&p.context, 0, 1, 3, 0, 0, &s.black, nullptr, 1020, 1, 0,
                                         0, 0, 0, 0, 0, 0, &lut, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, sem);
        ASSERT_NE(job, nullptr);
        if (sem) {
            EXPECT_EQ(brain_TakeLock(sem), 0);
        }
        EXPECT_EQ(job->result, 0);
        EXPECT_EQ(lut, nullptr);
        prof_freeBToAJob(job);
    }
    brain_DeleteLock(semaphore);
}

// The colorimetric table inverts the printer model.
TEST(PCSToDevice, ColorimetricRoundTripSynthetic)
{
    FittedPrinter &p = synthetic();
    ASSERT_TRUE(p.ok);
    Table t;
    build(t, p, defaults(), 1, 33, true, false, true);
    ASSERT_EQ(t.result, 0);
    ASSERT_NE(t.lut16, nullptr);
    ASSERT_NE(t.gamut16, nullptr);
    const RoundTrip r = roundTrip(p, t.lut16, true, 2000);
    RecordProperty("mean", std::to_string(r.mean));
    RecordProperty("p95", std::to_string(r.p95));
    printf("synthetic Lab B2A1 33: mean %.3f p95 %.3f worst %.3f\n", r.mean, r.p95, r.worst);
    EXPECT_LE(r.mean, 1.0);
    EXPECT_LE(r.p95, 2.5);
}

TEST(PCSToDevice, ColorimetricRoundTripSyntheticXYZ)
{
    FittedPrinter &p = syntheticXYZ();
    ASSERT_TRUE(p.ok);
    Table t;
    build(t, p, defaults(), 1, 33, true, true);
    ASSERT_EQ(t.result, 0);
    ASSERT_NE(t.lut16, nullptr);
    ASSERT_NE(t.lutBA, nullptr);
    const RoundTrip r = roundTrip(p, t.lut16, false, 2000);
    printf("synthetic XYZ B2A1 33: mean %.3f p95 %.3f worst %.3f\n", r.mean, r.p95, r.worst);
    EXPECT_LE(r.mean, 1.0);
    EXPECT_LE(r.p95, 2.5);
    // The lutBToA form gives the lut16's device values.
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> u(0, 65535);
    int worst = 0;
    for (int i = 0; i < 500; ++i) {
        uint16_t lab[3] = {(uint16_t)(u(rng) % 65281), (uint16_t)u(rng), (uint16_t)u(rng)};
        uint16_t a[4], b[4], xyz[3];
        const uint16_t white[3] = {31595, 32768, 27030};
        icc_Lab16ToXYZ16(lab, white, xyz);
        evalB2A(t.lut16, false, lab, a, 4);
        ASSERT_EQ(icc_EvalLutBAFromLab16(t.lutBA, xyz, b, 4, 0, 1), 0);
        for (int c = 0; c < 4; ++c)
            worst = std::max(worst, abs(a[c] - b[c]));
    }
    EXPECT_LE(worst, 600) << "lut16 and lutBToA disagree";
}

namespace {

size_t lut16Bytes(const ICCLut16Type *l)
{
    size_t grid = 1;
    for (int i = 0; i < l->inputs; ++i)
        grid *= l->gridPoints;
    return 52 + 2 * ((size_t)l->inputs * l->inputEntries + (size_t)l->outputs * grid +
                     (size_t)l->outputs * l->outputEntries);
}

// Output value of a lut16 output table at a 16-bit node value, on 0..255.
double throughOutputTable(const ICCLut16Type *l, int channel, uint16_t v)
{
    size_t grid = 1;
    for (int i = 0; i < l->inputs; ++i)
        grid *= l->gridPoints;
    const uint16_t *table =
        l->tables + (size_t)l->inputs * l->inputEntries + l->outputs * grid +
        (size_t)channel * l->outputEntries;
    const double x = v * (l->outputEntries - 1) / 65535.0;
    const int k = std::min((int)x, l->outputEntries - 2);
    const double f = x - k;
    return (table[k] * (1 - f) + table[k + 1] * f) / 257.0;
}


} // namespace

// With the total and four-ink limits at 400, 300 and 260 %, no node of the
// table puts more ink on paper than the limit; paper white stays white and no
// black value is 0xFFFF.
TEST(PCSToDevice, InkLimitsAtEveryNode)
{
    FittedPrinter &p = synthetic();
    ASSERT_TRUE(p.ok);
    for (int limit : {1020, 765, 663}) {
        RurirezuBuildSettings s = defaults();
        s.totalInkLimit = s.maxInk4 = limit;
        // The three tables of one limit share their black-level models, as
        // the three tables of a profile do.
        SharedBlackModels shared;
        for (int index : {0, 1, 2}) {
            Table t;
            build(t, p, s, index, 17, true, false, false, nullptr, &shared.chain);
            ASSERT_EQ(t.result, 0) << limit << "/" << index;
            const ICCLut16Type *l = t.lut16;
            const uint16_t *clut = clutOf(l);
            const int nodes = 17 * 17 * 17;
            double worst = 0;
            for (int i = 0; i < nodes; ++i) {
                double sum = 0;
                for (int c = 0; c < 4; ++c)
                    sum += throughOutputTable(l, c, clut[4 * i + c]);
                worst = std::max(worst, sum);
                EXPECT_NE(clut[4 * i + 3], 0xFFFF) << i;
            }
            printf("ink limit %d table %d: largest node sum %.2f\n", limit, index, worst);
            EXPECT_LE(worst, limit + 2.0) << "limit " << limit << " table " << index;
            if (limit < 1020) {
                EXPECT_GT(worst, limit - 40.0) << "the limit should be reached, not undercut";
            }
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(clut[4 * (nodes - 1) + c], 0) << "paper white, table " << index;
        }
    }
}

// The three jobs on worker threads give the tables that one after another on
// the caller's thread give.
TEST(PCSToDevice, WorkerThreadsGiveTheSameTables)
{
    FittedPrinter &p = synthetic();
    ASSERT_TRUE(p.ok);
    RurirezuBuildSettings s = defaults();
    s.perceptualGridPoints = 9;
    s.colorimetricGridPoints = 11;
    s.saturationGridPoints = 10;
    const int32_t limits[3] = {s.maxInk4, s.maxInk3, s.maxInk2};
    struct Run {
        ICCLut16Type *lut[3] = {};
        ICCLut16Type *gamut = nullptr;
        int32_t result[3] = {-9, -9, -9};
    } runs[2];
    for (int threaded = 0; threaded < 2; ++threaded) {
        Run &r = runs[threaded];
        LockObject *mutex = threaded ? brain_CreateMutex() : nullptr;
        LockObject *semaphore = threaded ? brain_CreateSemaphore(0) : nullptr;
        BlackLevelModelSet *chain = nullptr;
        RurirezuBuildProgress progress;
        prof_initProgress(&progress, nullptr, nullptr, 0);
        BToAJob *jobs[3];
        for (int index = 0; index < 3; ++index) {
            BToAJobParameters j;
            ASSERT_EQ(prof_bToAJobParameters(&s, index, &j), 0);
            jobs[index] = prof_startBToAJob(
                &p.context, j.gridSize, index, j.method, j.hueMask, j.flags, &s.black, limits,
                s.totalInkLimit, j.stretch, j.highlight, j.brightness, j.shadow, j.contrast,
                j.chroma, j.blue, j.blackStart, &r.lut[index], nullptr,
                index == 1 ? &r.gamut : nullptr, nullptr, nullptr, &progress, &chain, mutex,
                semaphore);
            ASSERT_NE(jobs[index], nullptr);
        }
        for (int index = 0; index < 3; ++index) {
            if (semaphore) {
                EXPECT_EQ(brain_TakeLock(semaphore), 0);
            }
        }
        for (int index = 0; index < 3; ++index) {
            r.result[index] = jobs[index]->result;
            prof_freeBToAJob(jobs[index]);
        }
        prof_releaseBlackLevelModels(&chain, mutex);
        brain_DeleteLock(mutex);
        brain_DeleteLock(semaphore);
    }
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(runs[0].result[index], 0);
        EXPECT_EQ(runs[1].result[index], 0);
        ASSERT_NE(runs[0].lut[index], nullptr);
        ASSERT_NE(runs[1].lut[index], nullptr);
        ASSERT_EQ(lut16Bytes(runs[0].lut[index]), lut16Bytes(runs[1].lut[index]));
        EXPECT_EQ(memcmp(runs[0].lut[index], runs[1].lut[index], lut16Bytes(runs[0].lut[index])), 0)
            << "table " << index;
    }
    ASSERT_NE(runs[0].gamut, nullptr);
    ASSERT_NE(runs[1].gamut, nullptr);
    EXPECT_EQ(memcmp(runs[0].gamut, runs[1].gamut, lut16Bytes(runs[0].gamut)), 0);
    for (Run &r : runs) {
        for (ICCLut16Type *l : r.lut)
            free(l);
        free(r.gamut);
    }
}

namespace {
std::atomic<int> g_calls{0};
int32_t stopAtFirstReport(int32_t, void *)
{
    g_calls.fetch_add(1);
    return 1;
}
} // namespace

// A cancel at the first progress report ends all three jobs with -3 and no
// tables, and every worker ends.
TEST(PCSToDevice, CancelEndsEveryJob)
{
    FittedPrinter &p = synthetic();
    ASSERT_TRUE(p.ok);
    RurirezuBuildSettings s = defaults();
    s.perceptualGridPoints = 17;
    s.colorimetricGridPoints = 33;
    s.saturationGridPoints = 17;
    const int32_t limits[3] = {s.maxInk4, s.maxInk3, s.maxInk2};
    for (bool shared : {true, false}) {
        LockObject *mutex = brain_CreateMutex();
        LockObject *semaphore = brain_CreateSemaphore(0);
        BlackLevelModelSet *chain = nullptr;
        RurirezuBuildProgress progress;
        prof_initProgress(&progress, stopAtFirstReport, nullptr, 3 * 33 * 33 * 33);
        g_calls = 0;
        ICCLut16Type *lut[3] = {};
        ICCLut16Type *gamut = nullptr;
        BToAJob *jobs[3];
        for (int index = 0; index < 3; ++index) {
            BToAJobParameters j;
            ASSERT_EQ(prof_bToAJobParameters(&s, index, &j), 0);
            jobs[index] = prof_startBToAJob(
                &p.context, j.gridSize, index, j.method, j.hueMask, j.flags, &s.black, limits,
                s.totalInkLimit, j.stretch, j.highlight, j.brightness, j.shadow, j.contrast,
                j.chroma, j.blue, j.blackStart, &lut[index], nullptr,
                index == 1 ? &gamut : nullptr, nullptr, nullptr, &progress,
                shared ? &chain : nullptr, mutex, semaphore);
            ASSERT_NE(jobs[index], nullptr);
        }
        for (int index = 0; index < 3; ++index)
            EXPECT_EQ(brain_TakeLock(semaphore), 0);
        for (int index = 0; index < 3; ++index) {
            EXPECT_EQ(jobs[index]->result, -3) << index;
            EXPECT_EQ(lut[index], nullptr);
            prof_freeBToAJob(jobs[index]);
        }
        EXPECT_EQ(gamut, nullptr);
        EXPECT_EQ(g_calls.load(), 1) << "the callback is asked once";
        EXPECT_EQ(progress.cancelled.load(), 1);
        prof_releaseBlackLevelModels(&chain, mutex);
        brain_DeleteLock(mutex);
        brain_DeleteLock(semaphore);
    }
}

// A failing job stops the others even without a progress callback.
TEST(PCSToDevice, FailedJobStopsTheOthers)
{
    FittedPrinter &p = synthetic();
    ASSERT_TRUE(p.ok);
    RurirezuBuildSettings s = defaults();
    RurirezuBuildProgress progress;
    prof_initProgress(&progress, nullptr, nullptr, 0);
    progress.cancelled = 1; // as a failed job leaves it
    Table t;
    build(t, p, s, 1, 9, true, false, false, &progress);
    EXPECT_EQ(t.result, -3);
    EXPECT_EQ(t.lut16, nullptr);
}

// The perceptual table compresses the PCS onto the printer: the PCS black
// of the table lands on the printer's black (version 2: L* 0; version 4,
// lutBToA alone: the perceptual black of L* 3.14 onto which the version-4
// device-to-PCS table maps the printer's black), the white stays, and a
// neutral in between comes out where the black point scaling from that
// black to the printer's puts it. A table scaled the other way round (the
// printer's black down to the PCS black) prints every neutral darker than
// asked and the PCS blacks lighter than the printer's black.
TEST(PCSToDevice, PerceptualBlackLandsOnThePrintersBlack)
{
    FittedPrinter &p = syntheticXYZ();
    ASSERT_TRUE(p.ok);
    RurirezuBuildSettings s = defaults();
    s.black.blackInkLimit = s.black.blackGeneration = s.black.blackGamma = 1.0;
    Table v2, v4;
    SharedBlackModels shared;
    build(v2, p, s, 0, 33, true, false, false, nullptr, &shared.chain);
    build(v4, p, s, 0, 33, false, true, false, nullptr, &shared.chain);
    ASSERT_EQ(v2.result, 0);
    ASSERT_EQ(v4.result, 0);
    ASSERT_NE(v2.lut16, nullptr);
    ASSERT_NE(v4.lutBA, nullptr);

    // The printer's black: the pure black ramp's darkest entry, as an
    // appearance lightness (the perceptual table works in CAM).
    ProfInkModel model;
    ASSERT_EQ(prof_initInkModel(&model, &p.context, &s.black, s.totalInkLimit, 1), 0);
    const uint16_t J = (uint16_t)(model.blackLStar[model.blackLevelCount - 1] * 652.8);
    const uint16_t camWhite[3] = {31309, 32768, 25739}, d50[3] = {31595, 32768, 27030};
    const uint16_t blackJ[3] = {J, 32768, 32768};
    uint16_t printerBlack[3], printerBlackLab[3];
    icc_CamJab16ToXYZ16(blackJ, camWhite, printerBlack);
    icc_XYZ16ToLab16(printerBlack, d50, printerBlackLab);
    const double blackL = printerBlackLab[0] / 652.8;
    ASSERT_GT(blackL, 5.0);
    const uint16_t zero[3] = {0, 0, 0}, perceptualBlack[3] = {110, 114, 94};

    // PCS neutrals as XYZ: the two PCS blacks, then greys.
    std::vector<std::array<uint16_t, 3>> inputs = {{0, 0, 0}, {110, 114, 94}};
    for (double L : {30.0, 40.0, 55.0}) {
        const uint16_t lab[3] = {(uint16_t)(L * 652.8), 32768, 32768};
        std::array<uint16_t, 3> xyz;
        icc_Lab16ToXYZ16(lab, d50, xyz.data());
        inputs.push_back(xyz);
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        const uint16_t *xyz = inputs[i].data();
        uint16_t t2[3], t4[3], e2[3], e4[3];
        memcpy(t2, xyz, sizeof t2);
        memcpy(t4, xyz, sizeof t4);
        prof_mapBlackPoint(t2, zero, printerBlack);
        prof_mapBlackPoint(t4, perceptualBlack, printerBlack);
        icc_XYZ16ToLab16(t2, d50, e2);
        icc_XYZ16ToLab16(t4, d50, e4);

        uint16_t d2[PROF_CHANNELS] = {}, d4[PROF_CHANNELS] = {}, back2[3], back4[3];
        uint16_t in2[3] = {xyz[0], xyz[1], xyz[2]}, in4[3] = {xyz[0], xyz[1], xyz[2]};
        ASSERT_EQ(icc_EvalLut16_3toN(v2.lut16, in2, d2, 4, 0, 1), 0);
        ASSERT_EQ(icc_EvalLutBAFromLab16(v4.lutBA, in4, d4, 4, 0, 1), 0);
        prof_evalFitContext(&p.context, d2, back2);
        prof_evalFitContext(&p.context, d4, back4);
        printf("input %zu: v2 %.2f (expected %.2f) v4 %.2f (expected %.2f), black %.2f\n", i,
               back2[0] / 652.8, e2[0] / 652.8, back4[0] / 652.8, e4[0] / 652.8, blackL);
        EXPECT_NEAR(back2[0] / 652.8, e2[0] / 652.8, 0.8) << i;
        EXPECT_NEAR(back4[0] / 652.8, e4[0] / 652.8, 0.8) << i;
        // Nothing the table prints is darker than the printer's black...
        EXPECT_GT(back2[0] / 652.8, blackL - 0.8) << i;
        EXPECT_GT(back4[0] / 652.8, blackL - 0.8) << i;
        if (i == 0) {
            EXPECT_NEAR(back2[0] / 652.8, blackL, 0.8) << "the PCS black prints as the black";
        } else if (i == 1) {
            EXPECT_NEAR(back4[0] / 652.8, blackL, 0.8) << "the perceptual black prints as the black";
        }
        // ... and greys keep their order: a lighter grey prints lighter.
        if (i >= 2) {
            EXPECT_GT(back2[0], back4[0]) << "the version-4 table starts from a lighter PCS black";
            EXPECT_GT(back2[0] / 652.8, blackL + 2.0) << i;
        }
    }
}

TEST(PCSToDevice, ColorimetricRoundTripFogra39)
{
    FittedPrinter &p = fograPrinter();
    ASSERT_TRUE(p.ok);
    Table t;
    build(t, p, defaults(), 1, 33);
    ASSERT_EQ(t.result, 0);
    const RoundTrip r = roundTrip(p, t.lut16, true, 2000);
    printf("FOGRA39L Lab B2A1 33: mean %.3f p95 %.3f worst %.3f\n", r.mean, r.p95, r.worst);
    EXPECT_LE(r.mean, 1.0);
    EXPECT_LE(r.p95, 2.5);
}
