// Patches sampled from a reference profile and the goal embedded in one.
#include <gtest/gtest.h>

#include <lcms2.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "engine/brain/darray.h"
#include "engine/calib/dset.h"
#include "engine/icc/icc.h"
#include "engine/icc/kvttags.h"
#include "engine/profiler/refprofile.h"
#include "tests/engine/profiler/profiler_test_util.h"

namespace {

using namespace proftest;

using Ramps = float[PROF_CHANNELS][256][3];

// CIE Lab of an XYZ against a white, written out here so the check does not
// lean on the engine's own conversion.
void labOf(const double xyz[3], const double white[3], double lab[3])
{
    double f[3];
    for (int k = 0; k < 3; ++k) {
        const double r = xyz[k] / white[k];
        f[k] = r > 216.0 / 24389.0 ? cbrt(r) : (24389.0 / 27.0 * r + 16.0) / 116.0;
    }
    lab[0] = 116.0 * f[1] - 16.0;
    lab[1] = 500.0 * (f[0] - f[1]);
    lab[2] = 200.0 * (f[1] - f[2]);
}

double deltaE(const double a[3], const double b[3])
{
    return sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                (a[2] - b[2]) * (a[2] - b[2]));
}

// Every node, scaled back from the media white, has the Lab that Little CMS
// gives for the profile's colorimetric table.
TEST(PatchesFromProfile, MatchesLittleCmsOnGhostscriptCmyk)
{
    ICCProfile *profile = ICC_Open(kDefaultCmyk);
    ASSERT_NE(profile, nullptr);
    static Ramps ramps;
    ProfPatches *p = prof_patchesFromProfile(profile, 0, ramps, NULL, NULL);
    ASSERT_NE(p, nullptr);

    cmsHPROFILE cmyk = cmsOpenProfileFromFile(kDefaultCmyk, "r");
    cmsHPROFILE lab = cmsCreateLab2Profile(NULL);
    ASSERT_TRUE(cmyk && lab);
    cmsHTRANSFORM t = cmsCreateTransform(cmyk, TYPE_CMYK_16, lab, TYPE_Lab_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE |
                                                                           cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(t, nullptr);
    const cmsCIEXYZ *w = (const cmsCIEXYZ *)cmsReadTag(cmyk, cmsSigMediaWhitePointTag);
    ASSERT_NE(w, nullptr);
    const double white[3] = {w->X, w->Y, w->Z};

    EXPECT_EQ(p->colorSpace, 0x434D594Bu);
    const int n = p->stepCounts[3];
    const char *names[4] = {"Cyan", "Magenta", "Yellow", "Black"};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(p->stepCounts[3 + c], n);
        EXPECT_STREQ(p->channelNames[3 + c], names[c]);
    }
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(p->stepCounts[c], 0);

    double worst = 0.0;
    uint32_t over = 0;
    uint32_t node = 0;
    for (int i0 = 0; i0 < n; ++i0)
        for (int i1 = 0; i1 < n; ++i1)
            for (int i2 = 0; i2 < n; ++i2)
                for (int i3 = 0; i3 < n; ++i3, ++node) {
                    const uint16_t device[4] = {p->levels[3][i0], p->levels[4][i1],
                                                p->levels[5][i2], p->levels[6][i3]};
                    double want[3];
                    cmsDoTransform(t, device, want, 1);
                    const double xyz[3] = {p->values[node * 3], p->values[node * 3 + 1],
                                           p->values[node * 3 + 2]};
                    double got[3];
                    labOf(xyz, white, got);
                    const double e = deltaE(got, want);
                    worst = std::max(worst, e);
                    over += e >= 0.2;
                }
    // The table has non-linear input curves, so most samples fall inside
    // its cells, where the engine's 4-D simplex and Little CMS's
    // tetrahedral-plus-linear-black interpolation part by up to about 0.21.
    EXPECT_LT(worst, 0.25);
    EXPECT_LE(over, node / 1000) << "samples at 0.2 or more";
    printf("nodes %u, steps %d, worst dE76 %.4f, %u at 0.2 or more\n", node, n, worst, over);

    // Ramps: each ink alone; the extra-ink slots hold the D50 white.
    double worstRamp = 0.0;
    for (int c = 0; c < 4; ++c)
        for (int a = 0; a < 256; a += 5) {
            uint16_t device[4] = {0, 0, 0, 0};
            device[c] = (uint16_t)(a * 257);
            double want[3];
            cmsDoTransform(t, device, want, 1);
            const double xyz[3] = {ramps[3 + c][a][0], ramps[3 + c][a][1], ramps[3 + c][a][2]};
            double got[3];
            labOf(xyz, white, got);
            worstRamp = std::max(worstRamp, deltaE(got, want));
        }
    EXPECT_LT(worstRamp, 0.2);
    printf("ramps: worst dE76 %.4f\n", worstRamp);
    for (int slot : {0, 1, 2})
        for (int a : {0, 128, 255}) {
            EXPECT_FLOAT_EQ(ramps[slot][a][0], 0.9642f);
            EXPECT_FLOAT_EQ(ramps[slot][a][1], 1.0f);
            EXPECT_FLOAT_EQ(ramps[slot][a][2], 0.8249f);
        }
    // Node 0 is the paper: the media white itself.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(p->values[k], white[k], 2e-3);

    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(cmyk);
    prof_freeProfPatches(&p);
    ICC_Close(&profile);
}

// --- Grid sizes ---------------------------------------------------------------

TEST(PatchesFromProfile, StepCountRules)
{
    struct Case {
        int samples, gridPoints, inputs, steps;
    } cases[] = {
        {0, 33, 4, 31},    // the default follows the table, at most 31
        {255, 33, 4, 24},  // 24^4 fits, 25^4 does not
        {300, 33, 4, 24},
        {24, 33, 4, 24},
        {0, 17, 3, 17},
        {0, 9, 4, 9},
        {300, 17, 3, 69},  // 69^3 fits, 70^3 does not
        {40, 17, 3, 40},
        {-5, 17, 3, 17},
        {1, 17, 3, 0},     // one step is no grid
    };
    for (const Case &c : cases)
        EXPECT_EQ(prof_sampledStepCount(c.samples, c.gridPoints, c.inputs), c.steps)
            << c.samples << " on " << c.gridPoints << " points, " << c.inputs << " inputs";
}

struct Shape {
    int inputs;
    double lightnessScale;  // L 100 in the table's Lab encoding
    uint16_t neutral;       // a, b 0 in that encoding
};

int fillLab(const cmsUInt16Number in[], cmsUInt16Number out[], void *cargo)
{
    const Shape *shape = (const Shape *)cargo;
    const int inputs = shape->inputs;
    uint32_t sum = 0;
    for (int i = 0; i < inputs; ++i)
        sum += in[i];
    // Lightness falls with the ink (rises with RGB values), neutral.
    const double share = (double)sum / (65535.0 * inputs);
    const double l = inputs == 4 ? 1.0 - share : share;
    out[0] = (cmsUInt16Number)(l * shape->lightnessScale + 0.5);
    out[1] = out[2] = shape->neutral;
    return 1;
}

// A profile with only an A2B0 table of the given shape, made with Little CMS.
uint32_t be32at(const std::vector<uint8_t> &b, size_t at)
{
    return (uint32_t)b[at] << 24 | (uint32_t)b[at + 1] << 16 | (uint32_t)b[at + 2] << 8 | b[at + 3];
}

const cmsCIEXYZ kPaper = {0.93, 0.97, 0.76};

std::vector<uint8_t> makeProfile(int inputs, int gridPoints, double version,
                                 const cmsCIEXYZ &paper = kPaper)
{
    cmsHPROFILE h = cmsCreateProfilePlaceholder(NULL);
    cmsSetProfileVersion(h, version);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, inputs == 4 ? cmsSigCmykData : cmsSigRgbData);
    cmsSetPCS(h, cmsSigLabData);
    cmsPipeline *lut = cmsPipelineAlloc(NULL, inputs, 3);
    cmsStage *clut = cmsStageAllocCLut16bit(NULL, gridPoints, inputs, 3, NULL);
    // lut16 tables hold version 2 Lab (L 100 at 65280), lutAtoB version 4.
    Shape cargo = {inputs, version < 4.0 ? 65280.0 : 65535.0,
                   (uint16_t)(version < 4.0 ? 0x8000 : 0x8080)};
    cmsStageSampleCLut16bit(clut, fillLab, &cargo, 0);
    cmsPipelineInsertStage(lut, cmsAT_BEGIN, cmsStageAllocToneCurves(NULL, inputs, NULL));
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(NULL, 3, NULL));
    cmsWriteTag(h, cmsSigAToB0Tag, lut);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, &paper);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(h, NULL, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(h, bytes.data(), &size);
    cmsPipelineFree(lut);
    cmsCloseProfile(h);
    return bytes;
}

TEST(PatchesFromProfile, GridFollowsTheTable)
{
    struct Case {
        int inputs, gridPoints;
        double version;
        int samples, steps;
    } cases[] = {
        {4, 33, 2.1, 0, 31},
        {4, 33, 2.1, 255, 24},
        {3, 17, 2.1, 0, 17},
        {3, 17, 4.3, 0, 17},  // lutAtoB
        {4, 9, 4.3, 5, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.inputs << " inputs, " << c.gridPoints
                                        << " points, v" << c.version << ", n " << c.samples);
        const std::vector<uint8_t> bytes = makeProfile(c.inputs, c.gridPoints, c.version);
        ICCProfile *profile = ICC_OpenBufferSized(bytes.data(), (uint32_t)bytes.size());
        ASSERT_NE(profile, nullptr);
        static Ramps ramps;
        ProfPatches *p = prof_patchesFromProfile(profile, c.samples, ramps, NULL, NULL);
        ASSERT_NE(p, nullptr);  // sampled from A2B0: there is no A2B1
        for (int ch = 3; ch < 6; ++ch)
            EXPECT_EQ(p->stepCounts[ch], c.steps);
        EXPECT_EQ(p->stepCounts[6], c.inputs == 4 ? c.steps : 0);
        EXPECT_EQ(p->colorSpace, c.inputs == 4 ? 0x434D594Bu : 0x52474220u);
        EXPECT_STREQ(p->channelNames[5], "Yellow");
        if (c.inputs == 3) {
            EXPECT_EQ(p->channelNames[6], nullptr);
        }
        // Levels count colorant for both kinds: node 0 is white (RGB device
        // values 65535), the last node full colorant (black).
        // The paper node is the media white.
        // (as stored in the image, read from its tag directory).
        double w[3] = {0, 0, 0};
        const uint32_t tags = be32at(bytes, 128);
        for (uint32_t i = 0; i < tags; ++i)
            if (be32at(bytes, 132 + 12 * i) == 0x77747074u) {  // 'wtpt'
                const uint32_t at = be32at(bytes, 136 + 12 * i) + 8;
                for (int k = 0; k < 3; ++k)
                    w[k] = (int32_t)be32at(bytes, at + 4 * k) / 65536.0;
            }
        EXPECT_GT(fabs(w[2] - 0.8249), 0.01);  // not D50: the scaling shows
        EXPECT_NEAR(p->values[0], w[0], 2e-3);
        EXPECT_NEAR(p->values[1], w[1], 2e-3);
        EXPECT_NEAR(p->values[2], w[2], 2e-3);
        EXPECT_NEAR(p->values[prof_nodeCount(p) * 3 - 2], 0.0, 1e-3);
        EXPECT_EQ(p->levels[3][0], 0);
        EXPECT_EQ(p->levels[3][c.steps - 1], 65535);
        prof_freeProfPatches(&p);
        ICC_Close(&profile);
    }
}

// Under another illuminant the samples are adapted from D50 to it: a D50
// paper lands on the illuminant's white, and an illuminant with a component
// of 0 leaves the samples alone.
TEST(PatchesFromProfile, AdaptsToTheIlluminant)
{
    const std::vector<uint8_t> bytes = makeProfile(4, 5, 2.1, *cmsD50_XYZ());
    ICCProfile *profile = ICC_OpenBufferSized(bytes.data(), (uint32_t)bytes.size());
    ASSERT_NE(profile, nullptr);
    struct Case {
        float illuminant[3];
        double paper[3];
    } cases[] = {
        {{0.9505f, 1.0f, 1.0888f}, {0.9505, 1.0, 1.0888}},  // D65
        {{1.0985f, 1.0f, 0.3558f}, {1.0985, 1.0, 0.3558}},  // A
        {{0.9505f, 0.0f, 1.0888f}, {0.9642, 1.0, 0.8249}},  // not an illuminant
    };
    for (const Case &c : cases) {
        ProfPatches *p = prof_patchesFromProfile(profile, 3, NULL, c.illuminant, NULL);
        ASSERT_NE(p, nullptr);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(p->values[k], c.paper[k], 3e-3) << c.illuminant[0] << " k " << k;
        prof_freeProfPatches(&p);
    }
    ICC_Close(&profile);
}

TEST(PatchesFromProfile, RefusesWhatItCannotSample)
{
    // A display profile (matrix and curves, no device-to-PCS table).
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(srgb, NULL, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(srgb, bytes.data(), &size);
    cmsCloseProfile(srgb);
    ICCProfile *profile = ICC_OpenBufferSized(bytes.data(), size);
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(prof_patchesFromProfile(profile, 0, NULL, NULL, NULL), nullptr);
    ICC_Close(&profile);
    EXPECT_EQ(prof_patchesFromProfile(NULL, 0, NULL, NULL, NULL), nullptr);

    // One sample per channel is no grid.
    const std::vector<uint8_t> table = makeProfile(3, 5, 2.1);
    profile = ICC_OpenBufferSized(table.data(), (uint32_t)table.size());
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(prof_patchesFromProfile(profile, 1, NULL, NULL, NULL), nullptr);
    ProfPatches *p = prof_patchesFromProfile(profile, 2, NULL, NULL, NULL);
    EXPECT_NE(p, nullptr);
    prof_freeProfPatches(&p);
    ICC_Close(&profile);
}

// --- The embedded goal ---------------------------------------------------------

// A data-set image of type goal with the given description, as a build
// embeds it (image, then "KVTA").
std::vector<uint8_t> goalImage(const char *description, int32_t type = DSET_TYPE_GOAL)
{
    dset *set = NULL;
    EXPECT_EQ(DSET_create(&set), 0);
    dsetinfo info = {0, 0};
    EXPECT_EQ(dset_fileLoad(set, &info, QUILLAR_TEST_DATA "/calib/example.dset"), 0);
    set->dataType = type;
    free(set->description);
    set->description = strdup(description);
    DArray *array = NULL;
    EXPECT_EQ(DArrayCreate(&array, 4096), 0);
    EXPECT_EQ(dset_create_aligned_buffer(set, &info, array), 0);
    DArrayAdd(array, "KVTA", 4);
    const uint8_t *data = (const uint8_t *)DArrayGetData(array);
    std::vector<uint8_t> bytes(data, data + DArrayGetSize(array));
    DArrayDestroy(&array);
    DSET_destroy(set);
    return bytes;
}

void be32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back((uint8_t)(v >> s));
}

struct Record {
    uint32_t sig;
    uint32_t id;
    const char *name;
    std::vector<uint8_t> data;
};

// The decoded 'kvt1' form: type word in host order, the rest as stored.
std::vector<uint8_t> kvt1(const std::vector<Record> &records, uint32_t count)
{
    std::vector<uint8_t> out(4);
    const uint32_t type = ICC_SIG('k', 'v', 't', '1');
    memcpy(out.data(), &type, 4);
    out.resize(32, 0);  // reserved and two dates
    const char *text1 = KVT_ENGINE_VERSION_TEXT;
    be32(out, (uint32_t)strlen(text1) + 1);
    out.insert(out.end(), text1, text1 + strlen(text1) + 1);
    for (int t = 0; t < 4; ++t)
        be32(out, 0);
    be32(out, 0);  // value
    be32(out, 3);  // a block of three bytes
    out.insert(out.end(), {1, 2, 3});
    be32(out, count);
    for (const Record &r : records) {
        be32(out, r.sig);
        be32(out, 0);
        be32(out, r.id);
        const uint32_t length = r.name ? (uint32_t)strlen(r.name) + 1 : 0;
        be32(out, length);
        if (r.name)
            out.insert(out.end(), r.name, r.name + length);
        be32(out, (uint32_t)r.data.size());
        out.insert(out.end(), r.data.begin(), r.data.end());
    }
    return out;
}

// Result and description of the goal read from a profile carrying the form.
std::pair<int32_t, std::string> readGoal(const std::vector<uint8_t> &form)
{
    ICCProfile *profile = ICC_Open(kDefaultCmyk);
    EXPECT_NE(profile, nullptr);
    if (!form.empty()) {
        EXPECT_EQ(ICC_UpdateTag(profile, KVT_TAG_PROFILE, form.data(), (uint32_t)form.size()), 0);
    }
    dset *goal = NULL;
    const int32_t result = prof_extractGoal(profile, &goal);
    std::string description = goal ? (goal->description ? goal->description : "") : "<none>";
    if (result != 0) {
        EXPECT_EQ(goal, nullptr);
    }
    if (goal) {
        EXPECT_EQ(dset_check(goal), 0);
        EXPECT_EQ(goal->dataType, DSET_TYPE_GOAL);
        DSET_destroy(goal);
    }
    // Without a goal pointer the same answer comes back, nothing kept.
    EXPECT_EQ(prof_extractGoal(profile, NULL), result);
    ICC_Close(&profile);
    return {result, description};
}

const uint32_t kKvt9 = ICC_SIG('k', 'v', 't', '9');

TEST(ExtractGoal, OnlyTheGoalRecordIsRead)
{
    const std::vector<uint8_t> a = goalImage("goal A");
    const std::vector<uint8_t> b = goalImage("goal B");
    const std::vector<uint8_t> meas = goalImage("measured", DSET_TYPE_MEAS);
    struct Case {
        const char *what;
        std::vector<Record> records;
        int32_t result;
        const char *description;
    } cases[] = {
        {"goal then default goal", {{kKvt9, 0, "GOAL", a}, {kKvt9, 0, "DEFGOAL", b}}, 0, "goal A"},
        {"default goal then goal", {{kKvt9, 0, "DEFGOAL", b}, {kKvt9, 0, "GOAL", a}}, 0, "goal A"},
        {"a later goal does not replace the first",
         {{kKvt9, 0, "GOAL", a}, {kKvt9, 0x20, NULL, b}}, 0, "goal A"},
        {"unnamed record", {{kKvt9, 0x10, NULL, b}}, 0, "goal B"},
        {"default goal only", {{kKvt9, 0, "DEFGOAL", b}}, -1, "<none>"},
        {"id with low bits set", {{kKvt9, 3, "GOAL", a}}, -1, "<none>"},
        {"set of another type", {{kKvt9, 0, "GOAL", meas}}, -1, "<none>"},
        {"name that only starts like the goal", {{kKvt9, 0, "GOALS", a}}, -1, "<none>"},
        {"undecodable data, then the goal",
         {{kKvt9, 0, "GOAL", {1, 2, 3, 4}}, {kKvt9, 0, "GOAL", b}}, 0, "goal B"},
        {"record without its signature", {{kKvt9, 0, "GOAL", a}, {0x6B767438, 0, "X", {}}}, -9,
         "<none>"},
    };
    for (const Case &c : cases) {
        const auto [result, description] =
            readGoal(kvt1(c.records, (uint32_t)c.records.size()));
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(description, c.description) << c.what;
    }
    EXPECT_EQ(readGoal({}).first, -1);                // no tag
    EXPECT_EQ(readGoal(kvt1({}, 0)).first, -1);       // no records
}

// Every cut of a tag stops the walk at the tag's end: no read beyond it
// (ASan), and a goal that lies wholly before the cut is still found.
TEST(ExtractGoal, TruncatedTags)
{
    const std::vector<uint8_t> a = goalImage("goal A");
    const std::vector<Record> records = {{kKvt9, 0, "DEFGOAL", a}, {kKvt9, 0, "GOAL", a}};
    const std::vector<uint8_t> whole = kvt1(records, 2);
    const size_t goalEnd = whole.size();
    const size_t goalStart = goalEnd - a.size();
    for (size_t cut : {(size_t)9, (size_t)40, (size_t)70, goalStart - 30, goalStart + 100,
                       goalEnd - 1}) {
        std::vector<uint8_t> form(whole.begin(), whole.begin() + cut);
        EXPECT_EQ(readGoal(form).first, -1) << "cut at " << cut;
    }
    // Records claimed beyond the tag's end: the goal before them counts.
    std::vector<uint8_t> more = kvt1({{kKvt9, 0, "GOAL", a}}, 5);
    EXPECT_EQ(readGoal(more), std::make_pair(0, std::string("goal A")));
    // A length field that points far beyond the tag.
    std::vector<uint8_t> huge = kvt1({{kKvt9, 0, "GOAL", a}}, 1);
    const size_t nameLength = 8 + 24 + 4 + strlen(KVT_ENGINE_VERSION_TEXT) + 1 + 16 + 4 + 4 + 3 +
                              4 + 12;
    huge[nameLength] = 0x7F;
    EXPECT_EQ(readGoal(huge).first, -1);
}

// Random damage to a tag gives one of the function's result codes, never a read
// outside the tag (ASan) or a goal that is not one.
TEST(ExtractGoal, DamagedTags)
{
    const std::vector<uint8_t> a = goalImage("goal A");
    const std::vector<uint8_t> whole =
        kvt1({{kKvt9, 0, "DEFGOAL", a}, {kKvt9, 0, "GOAL", a}}, 2);
    std::mt19937 rng(19);
    std::uniform_int_distribution<size_t> where(4, whole.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    int found = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> form = whole;
        for (int hits = 0; hits < 1 + round % 4; ++hits) {
            // Mostly the head and record fields, where lengths live.
            const size_t at = round % 2 ? where(rng) % 120 + 4 : where(rng);
            form[at] = (uint8_t)byte(rng);
        }
        const int32_t result = readGoal(form).first;
        ASSERT_TRUE(result == 0 || result == -1 || result == -9) << result;
        found += result == 0;  // readGoal checks that it is a valid goal
    }
    EXPECT_GT(found, 0);
}

TEST(PatchesFromProfile, CarriesTheEmbeddedGoal)
{
    ICCProfile *profile = ICC_Open(kDefaultCmyk);
    ASSERT_NE(profile, nullptr);
    const std::vector<uint8_t> form = kvt1({{kKvt9, 0, "GOAL", goalImage("goal A")}}, 1);
    ASSERT_EQ(ICC_UpdateTag(profile, KVT_TAG_PROFILE, form.data(), (uint32_t)form.size()), 0);
    dset *goal = NULL;
    ProfPatches *p = prof_patchesFromProfile(profile, 5, NULL, NULL, &goal);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->stepCounts[6], 5);
    ASSERT_NE(goal, nullptr);
    EXPECT_STREQ(goal->description, "goal A");
    DSET_destroy(goal);
    prof_freeProfPatches(&p);
    ICC_Close(&profile);
}

}  // namespace
