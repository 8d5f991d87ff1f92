// Printing by the simulated server: held chart jobs become sheets when they
// are processed, through the job's colour settings (output profile,
// simulation, device link, calibration, server defaults) and the press's
// behaviour; a named profile the server lacks is a job error.
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numeric>
#include <vector>

#include "engine/api/cmm.h"
#include "engine/calib/dset.h"
#include "tests/platform/Ambrel/ambrel_test_util.h"
#include "tests/platform/Ambrel/chartpage.h"
#include "tests/platform/Ambrel/simroot.h"

namespace fs = std::filesystem;

namespace
{

using namespace ambreltest;

// A second output profile of the Debian package ghostscript.
const std::string kOtherOutput = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";

// The type number goes through unchecked: State() uses 3 for output profiles, 2 for the simulation
// and 5 for the device link. The file name is derived from the id, so OUT1 becomes OUT1.icc, and
// the description is filed under the empty locale key.
ambrel::ServerProfile Profile(const std::string &id, int type, const std::vector<std::uint8_t> &bytes,
                              const std::string &description)
{
    ambrel::ServerProfile p;
    p.id = id;
    p.type = type;
    p.fileName = id + ".icc";
    p.bytes = bytes;
    p.descriptions[""] = description;
    return p;
}

// A device link from `source` to `output` made by Little CMS (relative
// colorimetric, ICC version 2).
std::vector<std::uint8_t> LcmsLink(const std::string &source, const std::string &output)
{
    cmsHPROFILE in = cmsOpenProfileFromFile(source.c_str(), "r");
    cmsHPROFILE out = cmsOpenProfileFromFile(output.c_str(), "r");
    // Optimisation is switched off so that the link below is built from the full chain of the two
    // profiles and not from a simplified stand-alone table. The 16-bit format matters only for
    // setting up the transform; no pixel is converted here.
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_CMYK_16, out, TYPE_CMYK_16,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    cmsHPROFILE link = cmsTransform2DeviceLink(t, 2.1, 0);
    cmsUInt32Number size = 0;
    // Called with a null buffer, Little CMS only reports the size needed. The second call fills
    // the vector, which must already have that length.
    cmsSaveProfileToMem(link, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(link, bytes.data(), &size);
    cmsCloseProfile(link);
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    return bytes;
}

// Little CMS: source -> output, relative colorimetric.
std::array<double, 4> LcmsConvert(const std::string &source, const std::string &output,
                                  const std::array<float, 4> &in)
{
    cmsHPROFILE src = cmsOpenProfileFromFile(source.c_str(), "r");
    cmsHPROFILE out = cmsOpenProfileFromFile(output.c_str(), "r");
    cmsHTRANSFORM t = cmsCreateTransform(src, TYPE_CMYK_DBL, out, TYPE_CMYK_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, 0);
    double input[4], result[4] = {0, 0, 0, 0};
    // Little CMS counts floating-point ink in percent, while the page values run from 0 to 1. A
    // cyan of 0.2 goes in as 20, and a result of 35 comes back as 0.35.
    for (int i = 0; i < 4; ++i)
        input[i] = in[static_cast<size_t>(i)] * 100.0;
    cmsDoTransform(t, input, result, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(src);
    cmsCloseProfile(out);
    return {result[0] / 100.0, result[1] / 100.0, result[2] / 100.0, result[3] / 100.0};
}

// A press of the "inks" model.
ambrel::DeviceBehaviour Press(double strength, double gain, double paperL = 95.0)
{
    ambrel::DeviceBehaviour d;
    d.model = "inks";
    // All four inks get the same strength and gain, so the tests can loop over the colorants with
    // one set of limits.
    for (int k = 0; k < 4; ++k) {
        d.inkStrength[k] = strength;
        d.dotGain[k] = gain;
    }
    // The paper white is given as L, a and b. Tests vary only L and find it again as lab[0] of an
    // unprinted patch.
    d.paperWhite[0] = paperL;
    d.paperWhite[1] = 0.0;
    d.paperWhite[2] = -2.0;
    return d;
}

// The calibration ramps: each colorant alone at 0, 10 .. 100 %.
std::vector<std::array<float, 4>> Ramps()
{
    std::vector<std::array<float, 4>> ramps;
    // The order is part of the contract with the tests: the patch of colorant c at a given step
    // has index c * 11 + step. Magenta at 50 % is 1 * 11 + 5 = 16, and the patches 0, 11, 22 and
    // 33 are bare paper. Changing the number of steps means changing those index sums too.
    for (int c = 0; c < 4; ++c)
        for (int step = 0; step <= 10; ++step) {
            std::array<float, 4> v = {0, 0, 0, 0};
            v[static_cast<size_t>(c)] = static_cast<float>(step) / 10.0f;
            ramps.push_back(v);
        }
    return ramps;
}

// Density (status T: red, green, blue, visual for C, M, Y, K) of colorant
// `c` of a printed patch, from its spectrum.
double Density(const ambrel::SheetPatch &patch, int c)
{
    float samples[36];
    // The checked access throws if a spectrum has fewer than 36 samples, so the density call below
    // never works on a partly filled array.
    for (int i = 0; i < 36; ++i)
        samples[i] = static_cast<float>(patch.spectrum.at(static_cast<size_t>(i)));
    float density[4] = {0, 0, 0, 0};
    EXPECT_EQ(CMM_SpectrumToDensity(samples, 380, 36, density, 0), 0);
    return density[c];
}

// Gives the set memory of its own, since the vectors and arrays it is filled from are locals of
// FillDataSet. The count n is in elements, not bytes, and the bytes are copied raw, which suits
// the plain numbers used here.
template <class T>
T *Copy(const T *values, size_t n)
{
    T *copy = static_cast<T *>(std::malloc(sizeof(T) * n));
    std::memcpy(copy, values, sizeof(T) * n);
    return copy;
}

// A calibration data set as the matching program makes it: per colorant
// `points` pairs (tint, density); the measured set absolute, the goal
// relative to the paper. Free with dset_free.
void FillDataSet(dset &set, bool goal, const std::vector<std::vector<std::pair<float, float>>> &curves)
{
    // Callers pass a dset declared without an initialiser, so this has to run before any field is
    // written.
    dset_init(&set);
    set.version = 0x30000;
    set.dataType = goal ? 1 : 0;
    set.description = strdup(goal ? "Test_goal" : "Test_meas");
    set.dataStyle = goal ? 2 : 0;
    set.comments = strdup("test");
    set.instrument = strdup("INSTR_GR_EYE1");
    set.sourceSpace = DSET_SRC_CMYK;
    set.measSpace = DSET_MEAS_DENS_T_1;
    set.measScale = goal ? DSET_SCALE_RELATIVE : DSET_SCALE_ABSOLUTE;
    set.whitePoint[0] = 96.42f;
    set.whitePoint[1] = 100.0f;
    set.whitePoint[2] = 82.49f;
    set.username = strdup("test");
    set.numRepeats = 1;
    set.numSetsPerRepeat = 4;
    float maxima[4];
    std::vector<int32_t> samples;
    std::vector<float> data;
    // The curves are flattened colorant after colorant, with tint and density alternating. Only
    // the sample counts tell where one colorant ends, so both vectors must be filled in the same
    // order. Eleven points per colorant give 4 * 11 * 2 = 88 floats; a goal of 256 points gives
    // 2048.
    for (int c = 0; c < 4; ++c) {
        maxima[c] = 0;
        for (const auto &[x, y] : curves[static_cast<size_t>(c)]) {
            data.push_back(x);
            data.push_back(y);
            maxima[c] = std::max(maxima[c], y);
        }
        samples.push_back(static_cast<int32_t>(curves[static_cast<size_t>(c)].size()));
    }
    // The original and the current maxima start out equal but are separate allocations, because
    // each pointer in the set is owned on its own.
    set.origmax = Copy(maxima, 4);
    set.origmax_dimension_1_size = 4;
    set.currentmax = Copy(maxima, 4);
    set.currentmax_dimension_1_size = 4;
    // Copying four counts is right because the loop above pushes exactly one per colorant;
    // `curves` must therefore hold at least four entries.
    set.numSamplesPerSet = Copy(samples.data(), 4);
    set.numSamplesPerSet_dimension_1_size = 4;
    set.numSourceComponents = 1;
    set.numMeasComponents = 1;
    set.data = Copy(data.data(), data.size());
    // This counts floats, not pairs: 88 for the measured set, not 44.
    set.data_dimension_1_size = static_cast<uint32_t>(data.size());
    const int32_t zeros[4] = {0, 0, 0, 0};
    set.numCusSplinePointsPerSet = Copy(zeros, 4);
    set.numCusSplinePointsPerSet_dimension_1_size = 4;
}

// Fixture with a seeded server "press" and an open login. A print runs through Hold, which uploads
// a page and sets its job attributes, then Process, which turns the held job into a new one, and
// ends with reading the sheet by name. Change alters the press or the settings between two prints,
// so sheets of one test can be compared.
class PrintingTest : public SimRootTest
{
protected:
    ambrel::ServerState State()
    {
        ambrel::ServerState state = BasicState();
        state.device = Press(1.0, 0.15);
        // Positions count as well as ids: entry 0 is made the factory default below, and the
        // device link test reads the link's bytes from entry 3. The link leads from SIM1 to OUT2,
        // but no property says so yet; that test adds the pairing itself.
        state.profiles = {Profile("OUT1", 3, ReadBytes(kOutputProfile), "Press Output"),
                          Profile("OUT2", 3, ReadBytes(kOtherOutput), "Other Output"),
                          Profile("SIM1", 2, ReadBytes(kSimulationProfile), "Fogra 28"),
                          Profile("ICC00001", 5, LcmsLink(kSimulationProfile, kOtherOutput),
                                  "Proof Press")};
        state.profiles[0].factoryDefault = true;
        return state;
    }

    void Seed(const ambrel::ServerState &state) { ASSERT_TRUE(ambrel::SeedServer("press", state)); }

    // Edits the state as the server now has it instead of starting from State(), so jobs, data
    // sets and earlier changes survive. A failed assertion leaves only this helper, and the
    // calling test runs on.
    void Change(const std::function<void(ambrel::ServerState &)> &change)
    {
        auto state = ambrel::ReadServer("press");
        ASSERT_TRUE(state);
        change(*state);
        ASSERT_TRUE(ambrel::SeedServer("press", *state));
    }

    // A chart page of `values` held on the server as the matching program
    // holds its pages (name `name`) with `attributes`; answers its id.
    std::string Hold(const std::string &name, const std::vector<std::array<float, 4>> &values,
                     const std::map<std::string, std::string> &attributes)
    {
        // The page file takes the job's name, so a name used twice in a test overwrites the
        // earlier PDF, which the server has received by then.
        const std::string page = WriteChartPage(root_ + "/" + name + ".pdf", values);
        DL_Session dl = nullptr;
        EXPECT_EQ(DL_openSession(handle_, "hold", name.c_str(), "anna", &dl, 0), AMBREL_OK);
        char id[AMBREL_JOB_ID_SIZE] = {};
        EXPECT_EQ(DL_getJobID(dl, id, 0), AMBREL_OK);
        NB_Ticket ticket;
        NB_zero(&ticket);
        // The ticket is passed zeroed, so the colour settings do not travel with the upload. They
        // are set further down, on the job the closed session leaves behind.
        EXPECT_EQ(DL_writeFile(dl, page.c_str(), &ticket), AMBREL_OK);
        EXPECT_EQ(DL_closeSession(dl, 0), AMBREL_OK);
        NB_destroy(&ticket);
        JOBM_Session jobs = nullptr;
        EXPECT_EQ(JOBM_openSession(handle_, &jobs, 0), AMBREL_OK);
        // This must happen before the job is processed, since the sheet is made from the
        // attributes the job has then. An empty map sets nothing and leaves the choice to the
        // server's defaults.
        for (const auto &[key, value] : attributes)
            EXPECT_EQ(JOBM_setJobAttribute(jobs, id, key.c_str(), value.c_str(), 0), AMBREL_OK);
        JOBM_closeSession(jobs, 0);
        return id;
    }

    // Job action 1 on a held job: its result and the new job's id.
    int Process(const std::string &id, std::string &made)
    {
        JOBM_Session jobs = nullptr;
        EXPECT_EQ(JOBM_openSession(handle_, &jobs, 0), AMBREL_OK);
        // Zeroed so that an action that fails without writing an id yields an empty string. `made`
        // is overwritten in that case too, which the unknown-profile test checks. The result code
        // is returned, not asserted, because failure is an expected outcome there.
        char buffer[AMBREL_JOB_ID_SIZE] = {};
        const int rc = JOBM_performActionAndWaitForNewJobID(jobs, AMBREL_ACTION_PROCESS, id.c_str(),
                                                            buffer, 0);
        JOBM_closeSession(jobs, 0);
        made = buffer;
        return rc;
    }

    // Holds and processes a page; answers its sheet.
    std::optional<ambrel::Sheet> Printed(const std::string &name,
                                         const std::vector<std::array<float, 4>> &values,
                                         const std::map<std::string, std::string> &attributes)
    {
        std::string made;
        EXPECT_EQ(Process(Hold(name, values, attributes), made), AMBREL_OK) << JoinedLog();
        // The sheet is looked up by job name, not by id, so prints in one test need different
        // names. The comparison with `made` below proves that the sheet comes from this very job.
        auto sheet = ambrel::ReadSheet("press", name);
        EXPECT_TRUE(sheet) << name;
        // Without a sheet the empty optional is handed on; callers have to assert it before they
        // dereference it.
        if (sheet) {
            EXPECT_EQ(sheet->jobId, made);
            EXPECT_EQ(sheet->patches.size(), values.size());
        }
        return sheet;
    }

    void SetUp() override
    {
        SimRootTest::SetUp();
        // A fatal assertion inside Seed returns only from Seed. This wrapper stops SetUp as well,
        // so no login is tried against a server that was not seeded.
        ASSERT_NO_FATAL_FAILURE(Seed(State()));
        handle_ = Login("press");
        ASSERT_NE(handle_, nullptr);
    }
    // GoogleTest calls this even after SetUp failed, so the handle may still be null. The
    // connection is closed before the base class tears down its part.
    void TearDown() override
    {
        if (handle_)
            INIT_disconnect(handle_, nullptr);
        SimRootTest::TearDown();
    }

    KVTM_Handle handle_ = nullptr;
};

TEST_F(PrintingTest, AHeldJobPrintsOnlyWhenProcessed)
{
    const std::string id = Hold("Cal_A", Ramps(), {{"KVSimulation", "MATCHCOPY"}});
    EXPECT_FALSE(ambrel::ReadSheet("press", "Cal_A")) << "a held job is not printed";
    std::string made;
    ASSERT_EQ(Process(id, made), AMBREL_OK);
    const auto sheet = ambrel::ReadSheet("press", "Cal_A");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->jobId, made);
    // Processing does not convert the held job in place but makes a second one, and the sheet
    // carries the new job's id.
    EXPECT_NE(made, id);
    EXPECT_TRUE(sheet->matchCopy);
    // Printed as it stands, with the press's spectra.
    ASSERT_EQ(sheet->patches.size(), 44u);
    // MATCHCOPY passes the page's ink values to the press unconverted. The small tolerance leaves
    // room for rounding on the way through the PDF's numbers.
    for (const auto &p : sheet->patches) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(p.device[c], p.page[c], 1e-6);
        EXPECT_EQ(p.spectrum.size(), 36u);
    }
    // A held document that is no chart page is processed, with no sheet.
    DL_Session dl = nullptr;
    ASSERT_EQ(DL_openSession(handle_, "hold", "Letter", "anna", &dl, 0), AMBREL_OK);
    char other[AMBREL_JOB_ID_SIZE] = {};
    ASSERT_EQ(DL_getJobID(dl, other, 0), AMBREL_OK);
    // The length 15 covers the text without its terminating zero: eight characters of header, a
    // space and six letters.
    ASSERT_EQ(DL_writeBuffer(dl, "%PDF-1.4 letter", 15, 0), AMBREL_OK);
    ASSERT_EQ(DL_closeSession(dl, 0), AMBREL_OK);
    EXPECT_EQ(Process(other, made), AMBREL_OK);
    EXPECT_FALSE(ambrel::ReadSheet("press", "Letter"));
}

// The press: its solids' densities follow its ink strength, its mid-tones
// its dot gain, its unprinted paper the paper white; the sheet's Lab is
// the colour of its spectrum.
TEST_F(PrintingTest, ThePressPrintsItsOwnInksDotGainAndPaper)
{
    // All three sheets come from the same ramps with colour conversion off, so any difference
    // between them is due to the press. The device must be changed before each print, because the
    // spectra are fixed once a sheet exists.
    const auto nominal = Printed("Nominal", Ramps(), {{"KVSimulation", "MATCHCOPY"}});
    Change([](ambrel::ServerState &s) { s.device = Press(1.15, 0.15); });
    const auto strong = Printed("Strong", Ramps(), {{"KVSimulation", "MATCHCOPY"}});
    Change([](ambrel::ServerState &s) { s.device = Press(1.0, 0.25, 93.0); });
    const auto gaining = Printed("Gaining", Ramps(), {{"KVSimulation", "MATCHCOPY"}});
    ASSERT_TRUE(nominal && strong && gaining);
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        // For yellow, c = 2, the solid is patch 2 * 11 + 10 = 32 and the half tone patch 27.
        const size_t solid = static_cast<size_t>(c * 11 + 10), half = static_cast<size_t>(c * 11 + 5);
        const double dmax = Density(nominal->patches[solid], c);
        EXPECT_GT(dmax, 0.9);
        // An ink strength raised by 15 % has to show as more than 10 % extra density. More dot
        // gain, in contrast, must leave the solid within 0.05 and darken the half tone by more
        // than 0.05.
        EXPECT_GT(Density(strong->patches[solid], c), dmax * 1.1);
        EXPECT_NEAR(Density(gaining->patches[solid], c), dmax, 0.05);
        EXPECT_GT(Density(gaining->patches[half], c), Density(nominal->patches[half], c) + 0.05);
    }
    // The paper white, give or take the press's noise.
    const double noise = ambrel::PrinterScenario().noise;
    EXPECT_NEAR(nominal->patches[0].lab[0], 95.0, noise + 0.01);
    EXPECT_NEAR(gaining->patches[0].lab[0], 93.0, noise + 0.01);
    for (const auto &p : nominal->patches) {
        float samples[36], xyz[3], lab[3];
        for (int i = 0; i < 36; ++i)
            samples[i] = static_cast<float>(p.spectrum[static_cast<size_t>(i)]);
        ASSERT_EQ(CMM_SpectrumToXYZ(samples, 380, 36, xyz), 0);
        // The conversion to Lab is fed values scaled to 1, so a Y of 90 from the spectrum becomes
        // 0.9.
        for (float &v : xyz)
            v /= 100.0f;
        CMM_XYZToLab(xyz, lab);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(p.lab[c], lab[c], 2 * ambrel::PrinterScenario().noise + 0.01);
    }
}

// With the output profile's calibration the ramps print at the goal's
// densities; without it, and with MATCHCOPY, as the press prints them.
TEST_F(PrintingTest, CalibrationBringsTheRampsToTheGoal)
{
    // Measure the raw press as the calibration page does.
    const auto raw = Printed("Raw", Ramps(), {{"KVSimulation", "MATCHCOPY"}});
    ASSERT_TRUE(raw);
    std::vector<std::vector<std::pair<float, float>>> measured(4), goal(4);
    std::array<double, 4> paper{}, range{};
    for (int c = 0; c < 4; ++c) {
        for (int step = 0; step <= 10; ++step)
            measured[static_cast<size_t>(c)].emplace_back(
                step / 10.0f, static_cast<float>(Density(raw->patches[static_cast<size_t>(c * 11 + step)], c)));
        // Step 0 has no ink, so its density is that of the paper. It is kept apart because the
        // goal is stated relative to the paper.
        paper[static_cast<size_t>(c)] = measured[static_cast<size_t>(c)][0].second;
        // The aim: 85 % of the press's own density range, rising linearly.
        range[static_cast<size_t>(c)] = 0.85 * (measured[static_cast<size_t>(c)][10].second - paper[static_cast<size_t>(c)]);
        // The goal starts at 0 and reaches the full range at i = 255. With a paper density of 0.1
        // and a solid of 1.7, the range is 0.85 * 1.6 = 1.36.
        for (int i = 0; i < 256; ++i)
            goal[static_cast<size_t>(c)].emplace_back(i / 255.0f, static_cast<float>(range[static_cast<size_t>(c)] * i / 255.0));
    }
    // The data sets on the server, linked to the output profile, as the
    // calibration summary page puts them there.
    dset measuredSet, goalSet;
    FillDataSet(measuredSet, false, measured);
    FillDataSet(goalSet, true, goal);
    COLR_Session colour = OpenColour(handle_);
    char *name = nullptr;
    // The returned name belongs to the server library, hence the copy into a string and the
    // release with Ambrel_free. The two local sets are only needed up to this call.
    ASSERT_EQ(DSET_datanameCreate(colour, &measuredSet, &goalSet, 0, 0, 1, 1, &name, 0), AMBREL_OK);
    const std::string set = name;
    Ambrel_free(name);
    dset_free(&measuredSet);
    dset_free(&goalSet);
    // The property's name contains the profile's id, which ties the set to OUT1 alone. The print
    // through OUT2 must therefore stay uncalibrated.
    ASSERT_EQ(COLR_setProperty(colour, "ICC.OUTPUT.OUT1.MEAS", set.c_str(), nullptr), AMBREL_OK);
    COLR_closeSession(colour, nullptr);
    const auto calibrated = Printed("Calibrated", Ramps(), {{"KVSimulation", "SIMNONE"}, {"KVOutProfile", "%OUT1"}});
    const auto other = Printed("Other", Ramps(), {{"KVSimulation", "SIMNONE"}, {"KVOutProfile", "%OUT2"}});
    const auto copy = Printed("Copy", Ramps(), {{"KVSimulation", "MATCHCOPY"}, {"KVOutProfile", "%OUT1"}});
    ASSERT_TRUE(calibrated && other && copy);
    EXPECT_EQ(calibrated->calibration, set);
    EXPECT_EQ(other->calibration, "");
    EXPECT_EQ(copy->calibration, "");
    double calibratedError = 0, rawError = 0;
    for (int c = 0; c < 4; ++c)
        for (int step = 0; step <= 10; ++step) {
            SCOPED_TRACE(::testing::Message() << c << "/" << step);
            const size_t i = static_cast<size_t>(c * 11 + step);
            // The paper's density is added back, because the densities read from the sheet are
            // absolute. With the numbers above, step 5 aims at 0.1 + 0.68 = 0.78.
            const double aim = paper[static_cast<size_t>(c)] + range[static_cast<size_t>(c)] * step / 10.0;
            calibratedError = std::max(calibratedError, std::fabs(Density(calibrated->patches[i], c) - aim));
            rawError = std::max(rawError, std::fabs(Density(raw->patches[i], c) - aim));
            // Other profile, or calibration off: the press's own values.
            EXPECT_EQ(other->patches[i].device, raw->patches[i].device);
            EXPECT_EQ(copy->patches[i].device, raw->patches[i].device);
            // Calibrated: the aim's lower solid takes less ink.
            if (step == 10) {
                EXPECT_LT(calibrated->patches[i].device[c], 0.95);
            }
        }
    EXPECT_LT(calibratedError, 0.04);
    // Guards against a test that passes without any calibration at work. At the solid the raw
    // press overshoots the aim by 15 % of its range, so a range of 1.6 gives 0.24.
    EXPECT_GT(rawError, 0.15);
}

// A simulation converts to the output profile; a device link whose source
// and output are the job's pair converts instead; a link of another pair
// is not used.
TEST_F(PrintingTest, ADeviceLinkReplacesItsProfilePair)
{
    const std::vector<std::array<float, 4>> values = {
        {0.2f, 0.4f, 0.6f, 0.1f}, {0.7f, 0.1f, 0.2f, 0.0f}, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0, 0}};
    const std::map<std::string, std::string> job = {{"KVSimulation", "%SIM1"}, {"KVOutProfile", "%OUT2"}};
    // Printed while the link is on the server without a stated source and output, so this is the
    // plain conversion through the two profiles and the reference for the other two sheets.
    const auto pair = Printed("Pair", values, job);
    Change([](ambrel::ServerState &s) {
        s.colourProperties["ICC.DEVICELINK.%ICC00001.SOURCE"] = "%SIM1";
        s.colourProperties["ICC.DEVICELINK.%ICC00001.OUTPUT"] = "%OUT1";
    });
    const auto otherPair = Printed("OtherPair", values, job);
    // Only the output is changed; the source set before is still in the stored state. Now both
    // ends match the job's pair and the link has to take over.
    Change([](ambrel::ServerState &s) { s.colourProperties["ICC.DEVICELINK.%ICC00001.OUTPUT"] = "%OUT2"; });
    const auto linked = Printed("Linked", values, job);
    ASSERT_TRUE(pair && otherPair && linked);
    EXPECT_EQ(pair->deviceLink, "");
    EXPECT_EQ(otherPair->deviceLink, "");
    EXPECT_EQ(linked->deviceLink, "ICC00001");
    EXPECT_EQ(linked->simulation, "SIM1");
    EXPECT_EQ(linked->outputProfile, "OUT2");
    // Each State() is a temporary that dies at the end of this statement. That is enough, because
    // Little CMS copies a memory block it opens for reading. Entry 3 is the device link.
    cmsHPROFILE link = cmsOpenProfileFromMem(State().profiles[3].bytes.data(),
                                             static_cast<cmsUInt32Number>(State().profiles[3].bytes.size()));
    // A device link already contains both ends of the conversion, so no output profile is given.
    cmsHTRANSFORM t = cmsCreateTransform(link, TYPE_CMYK_DBL, nullptr, TYPE_CMYK_DBL, 0, 0);
    double worstLink = 0, worstPair = 0, apart = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        const auto oracle = LcmsConvert(kSimulationProfile, kOtherOutput, values[i]);
        double in[4], out[4];
        for (int c = 0; c < 4; ++c)
            in[c] = values[i][static_cast<size_t>(c)] * 100.0;
        cmsDoTransform(t, in, out, 1);
        for (int c = 0; c < 4; ++c) {
            worstLink = std::max(worstLink, std::fabs(linked->patches[i].device[c] - out[c] / 100.0));
            worstPair = std::max(worstPair, std::fabs(pair->patches[i].device[c] - oracle[static_cast<size_t>(c)]));
            EXPECT_EQ(otherPair->patches[i].device[c], pair->patches[i].device[c]);
            // The two conversions lie within a few steps of 255 of each other, so the tolerances
            // below cannot tell them apart. One differing value is enough to show that the link
            // itself was run and not merely named on the sheet.
            apart = std::max(apart, std::fabs(linked->patches[i].device[c] - pair->patches[i].device[c]));
        }
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(link);
    EXPECT_LE(worstLink, 2.0 / 255.0);
    EXPECT_LE(worstPair, 3.0 / 255.0);
    EXPECT_GT(apart, 0.0) << "the link's device values are its own";
}

// Without job attributes the server's defaults apply; a profile the job
// names and the server lacks fails the job.
TEST_F(PrintingTest, DefaultsApplyAndAnUnknownProfileIsAJobError)
{
    // The defaults hold bare ids, whereas the job attributes in these tests put a percent sign
    // before the id.
    Change([](ambrel::ServerState &s) {
        s.defaultSettings["OUTPUTPROFILE"] = "OUT2";
        s.defaultSettings["CMYKSIMPROFILE"] = "SIM1";
    });
    const std::vector<std::array<float, 4>> values = {{0.3f, 0.3f, 0.3f, 0.0f}};
    const auto byDefault = Printed("Default", values, {});
    ASSERT_TRUE(byDefault);
    EXPECT_EQ(byDefault->outputProfile, "OUT2");
    EXPECT_EQ(byDefault->simulation, "SIM1");
    // SIMNONE overrides the default simulation, while DEFAULT_MEDIA leads back to the server's
    // default output profile, here OUT2.
    const auto none = Printed("None", values, {{"KVSimulation", "SIMNONE"}, {"KVOutProfile", "DEFAULT_MEDIA"}});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->outputProfile, "OUT2");
    EXPECT_EQ(none->simulation, "");

    // The two rounds cover both ways to name a profile: by description, led by a UTF-8 byte order
    // mark, and by id after a percent sign.
    for (const auto &[key, value] : std::vector<std::pair<std::string, std::string>>{
             {"KVOutProfile", "\xEF\xBB\xBFMissing Press"}, {"KVRGBOverride", "%GONE"}}) {
        SCOPED_TRACE(key);
        ambrel::ClearCallLog();
        const std::string id = Hold("Broken", values, {{key, value}});
        // A starting value that is not empty, so that the check for an empty id proves Process
        // wrote to it.
        std::string made = "unchanged";
        EXPECT_EQ(Process(id, made), AMBREL_E_JOB_FAILED);
        EXPECT_EQ(made, "");
        EXPECT_FALSE(ambrel::ReadSheet("press", "Broken"));
        const auto state = ambrel::ReadServer("press");
        ASSERT_TRUE(state);
        // New jobs are added at the end, so finding the held job in last place means that nothing
        // followed it.
        EXPECT_EQ(state->jobs.back().id, id) << "no job was made";
        EXPECT_EQ(state->jobs.back().status, "error");
        // Strips one byte for the percent sign or three for the byte order mark. The message is
        // expected to show the bare name "Missing Press" for the output profile but the unstripped
        // "%GONE" for the RGB override.
        const std::string name = value.substr(value[0] == '%' ? 1 : 3);
        EXPECT_NE(JoinedLog().find("failed: the "), std::string::npos) << JoinedLog();
        EXPECT_NE(JoinedLog().find("\"" + (key == "KVOutProfile" ? name : value) + "\" is not on the server"),
                  std::string::npos)
            << JoinedLog();
    }
}

} // namespace
