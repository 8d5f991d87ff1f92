// Profiles built by a profile-creation session, to a file and to memory:
// the measurement text in 'targ', the file replaced only by a complete
// build, cancelling, the settings that travel with a profile and a rebuild
// from a reference profile. Colours are checked through Little CMS.

#include <gtest/gtest.h>
#include <lcms2.h>
#include <math.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/api/cmm_profile.h"
#include "engine/api/cmm_tags.h"
#include "engine/api/prof.h"
#include "engine/api/prof_session.h"
#include "engine/colour/gamutbound.h"
#include "engine/icc/icc.h"
#include "tests/engine/api/session_test_util.h"
#include "tests/support/decimal_comma_locale.h"

namespace {

namespace fs = std::filesystem;
using apitest::kCmykExtra;
using apitest::kCmykGrid9;
using apitest::kFogra39;
using apitest::Session;
using apitest::slurp;
using apitest::TempDir;

// Goes through a string, which keeps zero bytes, so binary profiles come back whole.
std::vector<uint8_t> readBytes(const std::string &path)
{
    std::string s = slurp(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Small tables, so that a build takes little time.
void useSmallGrids(RurirezuSession *s, int32_t version = 2)
{
    // Reads the settings, changes the grid sizes and version, and writes them back, so whatever
    // the session had set before is kept. An ASSERT that fails here ends only this helper, not the
    // test that called it.
    RurirezuSettings r;
    ASSERT_EQ(PROF_GetSettings(s, &r), 0);
    r.aToBGridPoints = 9;
    r.perceptualGridPoints = 9;
    r.colorimetricGridPoints = 9;
    r.saturationGridPoints = 9;
    r.profileVersion = version;
    ASSERT_EQ(PROF_SetSettings(s, &r), 0);
}

// ICC numbers are big-endian, and the first four bytes of a profile are its total size. That is
// how the tests learn the length of a memory build, which returns only a pointer. The bytes 00 01
// 02 03 give 66051. The casts come before the shifts so that a high first byte does not reach the
// sign bit of an int.
uint32_t bigEndian32(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// Lab of CMYK percentages through the profile's colorimetric table.
std::vector<cmsCIELab> labOf(const std::vector<uint8_t> &profile,
                             const std::vector<std::array<double, 4>> &cmyk)
{
    // Stays empty when no transform can be made, so callers must compare its size with the number
    // of samples before they index it.
    std::vector<cmsCIELab> out;
    cmsHPROFILE p = cmsOpenProfileFromMem(profile.data(), (cmsUInt32Number)profile.size());
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // The double CMYK format of Little CMS takes ink in percent, 0 to 100, which is also how the
    // measurement files give it, so no scaling is needed.
    cmsHTRANSFORM t = cmsCreateTransform(p, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    if (t != nullptr) {
        for (const auto &c : cmyk) {
            double in[4] = {c[0], c[1], c[2], c[3]};
            cmsCIELab l;
            cmsDoTransform(t, in, &l, 1);
            out.push_back(l);
        }
        cmsDeleteTransform(t);
    }
    cmsCloseProfile(lab);
    if (p != nullptr)
        cmsCloseProfile(p);
    return out;
}

std::vector<std::array<double, 4>> cmykSamples()
{
    // Four levels in four inks give 4 x 4 x 4 x 4 = 256 colours, from bare paper to full coverage
    // of all inks.
    std::vector<std::array<double, 4>> v;
    const double levels[] = {0, 30, 65, 100};
    for (double c : levels)
        for (double m : levels)
            for (double y : levels)
                for (double k : levels)
                    v.push_back({c, m, y, k});
    return v;
}

// Separates two kinds of refusal: -3 when the session has no measurements, -2 when an argument is
// null. Neither may create a file, set a buffer or record a path.
TEST(ProfBuild, NothingToBuildFrom)
{
    TempDir dir;
    Session session;
    const std::string path = dir.file("out.icc");
    EXPECT_EQ(PROF_CreateProfileToFile(session.s, path.c_str()), -3);
    EXPECT_FALSE(fs::exists(path));
    uint8_t *buffer = nullptr;
    EXPECT_EQ(PROF_CreateProfileToMemory(session.s, &buffer), -3);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(session.s->lastProfilePath, nullptr);

    EXPECT_EQ(PROF_CreateProfileToFile(session.s, nullptr), -2);
    EXPECT_EQ(PROF_CreateProfileToMemory(session.s, nullptr), -2);
    EXPECT_EQ(PROF_CreateProfileToFile(nullptr, path.c_str()), -2);
    EXPECT_EQ(PROF_CreateProfileToMemory(nullptr, &buffer), -2);
    // The failed builds left buffer null, and freeing a null buffer is itself reported as -2, the
    // same as passing no address.
    EXPECT_EQ(PROF_FreeProfileBuffer(&buffer), -2);
    EXPECT_EQ(PROF_FreeProfileBuffer(nullptr), -2);
    EXPECT_TRUE(dir.entries().empty());
}

// Two measurement files go in, and the embedded text has to hold both in the order they were
// added.
TEST(ProfBuild, MemoryImageCarriesTheMeasurementText)
{
    Session session;
    ASSERT_EQ(PROF_AddMeasurementFile(session.s, kCmykGrid9.c_str()), 0);
    ASSERT_EQ(PROF_AddMeasurementFile(session.s, kCmykExtra.c_str()), 0);
    useSmallGrids(session.s);
    uint8_t *buffer = nullptr;
    ASSERT_EQ(PROF_CreateProfileToMemory(session.s, &buffer), 0);
    ASSERT_NE(buffer, nullptr);
    // The size must be read and the image copied before the buffer is freed below.
    const uint32_t size = bigEndian32(buffer);
    std::vector<uint8_t> image(buffer, buffer + size);
    EXPECT_EQ(PROF_FreeProfileBuffer(&buffer), 0);
    EXPECT_EQ(buffer, nullptr);
    // Only a build to a file records a path; a memory build leaves it null.
    EXPECT_EQ(session.s->lastProfilePath, nullptr);

    ICCProfile *p = CMM_OpenProfileFromMemorySized(image.data(), size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((uint32_t)CMM_GetDeviceClass(p), ICC_SIG('p', 'r', 't', 'r'));
    EXPECT_EQ((uint32_t)CMM_GetColorSpace(p), ICC_SIG('C', 'M', 'Y', 'K'));
    uint8_t *raw = nullptr;
    uint32_t rawSize = 0;
    ASSERT_EQ(CMM_GetTagRaw(p, ICC_SIG('t', 'a', 'r', 'g'), &raw, &rawSize), 0);
    // The files are joined by one extra newline. In the comparison below, the type signature and
    // four reserved bytes are built with an explicit length of 8, because a plain C string would
    // end at the first zero.
    const std::string expected = slurp(kCmykGrid9) + "\n" + slurp(kCmykExtra);
    // A 'text' tag: type signature, reserved bytes, the text, its terminator.
    EXPECT_EQ(std::string((const char *)raw, rawSize),
              std::string("text\0\0\0\0", 8) + expected + std::string(1, '\0'));
    // The raw tag is a copy owned by the caller and is released with free, unlike the profile
    // buffer, which has its own function.
    free(raw);
    EXPECT_EQ(CMM_GetTagType(p, ICC_SIG('t', 'a', 'r', 'g')), (int32_t)ICC_SIG('t', 'e', 'x', 't'));
    CMM_CloseProfile(&p);

    // Other tools read the measurement text: Little CMS as a text tag, and
    // Argyll's iccdump as text of the whole length.
    {
        cmsHPROFILE lp = cmsOpenProfileFromMem(image.data(), size);
        ASSERT_NE(lp, nullptr);
        // The returned object belongs to the profile handle, so it is not freed here and must not
        // be used after cmsCloseProfile.
        const cmsMLU *mlu = (const cmsMLU *)cmsReadTag(lp, cmsSigCharTargetTag);
        ASSERT_NE(mlu, nullptr);
        // The 16 spare bytes hold the terminator and some surplus, so that a text longer than
        // expected shows up as a difference and is not cut to the right length.
        std::vector<char> text(expected.size() + 16);
        cmsMLUgetASCII(mlu, cmsNoLanguage, cmsNoCountry, text.data(), (cmsUInt32Number)text.size());
        EXPECT_EQ(std::string(text.data()), expected);
        cmsCloseProfile(lp);

        // The process id keeps test processes running at the same time from sharing one file.
        const std::string path = fs::temp_directory_path() / ("quillar-targ-" + std::to_string(getpid()) + ".icc");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before iccdump opens it.
        std::ofstream(path, std::ios::binary).write((const char *)image.data(), size);
        std::string dump;
        // Error output is merged into dump. If iccdump cannot be run, the shell's message lands
        // there and is printed by the failing check below.
        FILE *pipe = popen(("iccdump -v3 -t targ '" + path + "' 2>&1").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
            dump.append(chunk, n);
        pclose(pipe);
        // Removed before the output is checked, so a wrong dump does not leave the file behind.
        unlink(path.c_str());
        // rfind with position 0 tests only the start of the string, so the text must begin with
        // this word.
        EXPECT_EQ(dump.rfind("Text:", 0), 0u) << dump.substr(0, 200);
        // The reported count includes the terminating zero, hence one more than the text's length.
        EXPECT_NE(dump.find("No. chars = " + std::to_string(expected.size() + 1)), std::string::npos)
            << dump.substr(0, 200);
        // The first letter is left out so that both Unknown and unknown are found.
        EXPECT_EQ(dump.find("nknown"), std::string::npos);
    }

    // Little CMS reads it and makes a transform in every intent.
    cmsHPROFILE lp = cmsOpenProfileFromMem(image.data(), size);
    ASSERT_NE(lp, nullptr);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // Intents 0 to 3 are perceptual, relative colorimetric, saturation and absolute colorimetric.
    // Each is tried in both directions, from ink to Lab and from Lab to ink.
    for (int intent = 0; intent < 4; ++intent) {
        cmsHTRANSFORM forward =
            cmsCreateTransform(lp, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, intent, cmsFLAGS_NOCACHE);
        cmsHTRANSFORM backward =
            cmsCreateTransform(lab, TYPE_Lab_DBL, lp, TYPE_CMYK_DBL, intent, cmsFLAGS_NOCACHE);
        EXPECT_NE(forward, nullptr) << "intent " << intent;
        EXPECT_NE(backward, nullptr) << "intent " << intent;
        if (forward)
            cmsDeleteTransform(forward);
        if (backward)
            cmsDeleteTransform(backward);
    }
    cmsCloseProfile(lab);
    cmsCloseProfile(lp);
}

// XYZ of the grid's patches (percent) to Lab relative to its paper.
TEST(ProfBuild, ProfileReproducesTheMeasurements)
{
    Session session;
    ASSERT_EQ(PROF_AddMeasurementFile(session.s, kCmykGrid9.c_str()), 0);
    useSmallGrids(session.s);
    uint8_t *buffer = nullptr;
    ASSERT_EQ(PROF_CreateProfileToMemory(session.s, &buffer), 0);
    std::vector<uint8_t> image(buffer, buffer + bigEndian32(buffer));
    PROF_FreeProfileBuffer(&buffer);

    // Every patch of the 9-level grid: C M Y K then XYZ.
    std::ifstream in(kCmykGrid9);
    std::string line;
    bool inData = false;
    std::vector<std::array<double, 4>> cmyk;
    std::vector<std::array<double, 3>> xyz;
    while (std::getline(in, line)) {
        // BEGIN_DATA is also the start of BEGIN_DATA_FORMAT, so the second test is needed to keep
        // the format section from being taken for the data.
        if (line.rfind("BEGIN_DATA", 0) == 0 && line.rfind("BEGIN_DATA_FORMAT", 0) != 0) {
            inData = true;
            continue;
        }
        if (!inData)
            continue;
        if (line.rfind("END_DATA", 0) == 0)
            break;
        int id;
        double v[7];
        // Eight conversions are the patch number, four inks and X, Y, Z. A row that yields fewer
        // is skipped, and the count check below then notices the loss.
        if (sscanf(line.c_str(), "%d %lf %lf %lf %lf %lf %lf %lf", &id, &v[0], &v[1], &v[2], &v[3],
                   &v[4], &v[5], &v[6]) == 8) {
            cmyk.push_back({v[0], v[1], v[2], v[3]});
            xyz.push_back({v[4], v[5], v[6]});
        }
    }
    // Nine levels in four inks make 6561 combinations, and the file has 96 rows beyond that. The
    // exact number guards against a parser that drops rows unnoticed.
    ASSERT_EQ(cmyk.size(), 6657u);
    const std::vector<cmsCIELab> lab = labOf(image, cmyk);
    // An empty result means Little CMS could not make the transform; the loop below would
    // otherwise have nothing to index.
    ASSERT_EQ(lab.size(), cmyk.size());
    // Relative colorimetry: the paper (first patch, 0 0 0 0) is the white.
    const cmsCIEXYZ paper = {xyz[0][0], xyz[0][1], xyz[0][2]};
    double sum = 0, largest = 0;
    for (size_t i = 0; i < lab.size(); ++i) {
        // Dividing by the paper and multiplying by the D50 white (0.9642, 1, 0.8249) puts the
        // paper at exactly that white, so its own row becomes L* 100, a* 0, b* 0, as relative
        // colorimetry requires.
        const cmsCIEXYZ m = {xyz[i][0] / paper.X * 0.9642, xyz[i][1] / paper.Y,
                             xyz[i][2] / paper.Z * 0.8249};
        cmsCIELab measured;
        // With a null white point Little CMS uses D50, which matches the scaling above.
        cmsXYZ2Lab(nullptr, &measured, &m);
        const double d = cmsDeltaE(&measured, &lab[i]);
        sum += d;
        largest = std::max(largest, d);
    }
    // The mean bounds the general fit and the maximum bounds the worst patch; a few bad patches
    // among 6657 would hardly move the mean.
    EXPECT_LT(sum / lab.size(), 1.0);
    EXPECT_LT(largest, 5.0);
}

TEST(ProfBuild, FileIsReplacedOnlyByACompleteBuild)
{
    TempDir dir;
    Session session;
    ASSERT_EQ(PROF_AddMeasurementFile(session.s, kCmykGrid9.c_str()), 0);
    useSmallGrids(session.s);
    const std::string path = dir.file("printer.icc");
    {
        // The first build has to replace a file that already exists; these bytes are not a
        // profile, so any remains of them would be noticed.
        std::ofstream(path, std::ios::binary) << "old contents";
    }
    ASSERT_EQ(PROF_CreateProfileToFile(session.s, path.c_str()), 0);
    const std::vector<uint8_t> written = readBytes(path);
    ASSERT_GE(written.size(), 128u);
    // The size in the header equals the length on disk, so the file is neither cut short nor
    // followed by old bytes.
    EXPECT_EQ(bigEndian32(written.data()), written.size());
    ASSERT_NE(session.s->lastProfilePath, nullptr);
    EXPECT_EQ(std::string(session.s->lastProfilePath), path);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"printer.icc"}) << "no temporary file left";

    // A folder that does not exist: -1, the last path stays.
    const std::string nowhere = dir.file("missing/printer.icc");
    EXPECT_EQ(PROF_CreateProfileToFile(session.s, nowhere.c_str()), -1);
    EXPECT_EQ(std::string(session.s->lastProfilePath), path);

    // Cancelled through the callback: -1, the file as it was, nothing left.
    struct Progress {
        // Atomic because the callback may be called from a thread other than the test's.
        std::atomic<int> calls{0};
    } progress;
    // A non-zero return asks the build to stop. The first two calls return 0, the third and all
    // later ones return 1, so the build is under way when it is cancelled. The lambda captures
    // nothing, as it is passed as a plain callback, and its state comes in through user.
    auto cancel = [](int32_t, void *user) -> int32_t {
        Progress *p = (Progress *)user;
        return ++p->calls >= 3 ? 1 : 0;
    };
    ASSERT_EQ(PROF_SetBuildParameters(session.s, cancel, &progress), 0);
    EXPECT_EQ(PROF_CreateProfileToFile(session.s, path.c_str()), -1);
    EXPECT_GE(progress.calls.load(), 3);
    // The file now holds the profile of the first build, and it must be the same byte for byte
    // after the cancelled one.
    EXPECT_EQ(readBytes(path), written);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"printer.icc"});
    uint8_t *buffer = nullptr;
    // The callback stays registered for the memory build. Resetting the count lets that build,
    // too, get past two calls before it is stopped.
    progress.calls = 0;
    EXPECT_EQ(PROF_CreateProfileToMemory(session.s, &buffer), -1);
    EXPECT_EQ(buffer, nullptr);
}

TEST(ProfBuild, ProgressRisesToOneHundredOneCallAtATime)
{
    Session session;
    ASSERT_EQ(PROF_AddMeasurementFile(session.s, kCmykGrid9.c_str()), 0);
    useSmallGrids(session.s);
    // seen is an ordinary vector without a lock. That works only while calls do not overlap, which
    // is the very thing the other two members check.
    struct Progress {
        std::vector<int32_t> seen;
        std::atomic<int> inside{0};
        std::atomic<bool> overlapped{false};
    } progress;
    auto record = [](int32_t percent, void *user) -> int32_t {
        Progress *p = (Progress *)user;
        // fetch_add returns the value before the addition, so anything but 0 means another call
        // had entered and not yet left.
        if (p->inside.fetch_add(1) != 0)
            p->overlapped = true;
        p->seen.push_back(percent);
        p->inside.fetch_sub(1);
        return 0;
    };
    ASSERT_EQ(PROF_SetBuildParameters(session.s, record, &progress), 0);
    uint8_t *buffer = nullptr;
    ASSERT_EQ(PROF_CreateProfileToMemory(session.s, &buffer), 0);
    PROF_FreeProfileBuffer(&buffer);
    EXPECT_FALSE(progress.overlapped.load()) << "the callback is never entered twice at once";
    // With fewer than two reports the comparison of neighbours below would check nothing.
    ASSERT_GE(progress.seen.size(), 2u);
    EXPECT_EQ(progress.seen.back(), 100);
    for (size_t i = 0; i < progress.seen.size(); ++i) {
        EXPECT_GE(progress.seen[i], 0) << i;
        EXPECT_LE(progress.seen[i], 100) << i;
        // Equal neighbours are allowed: 40, 40, 41 passes, while 41, 40 fails.
        if (i > 0) {
            EXPECT_GE(progress.seen[i], progress.seen[i - 1]) << i;
        }
    }
}

// Builds a profile, loads it into a new session as the reference, builds again from that, and
// compares the two results over a grid of inks.
TEST(ProfBuild, ReferenceProfileRebuildsTheSameColours)
{
    TempDir dir;
    const std::string first = dir.file("first.icc");
    RurirezuSettings used;
    {
        // The first session ends with this block, so what the second one knows can only come from
        // the profile file. Only the settings are kept outside, for comparison.
        Session session;
        ASSERT_EQ(PROF_AddMeasurementFile(session.s, kCmykGrid9.c_str()), 0);
        useSmallGrids(session.s);
        // Read after the small grids are set, so that writing the structure back keeps them.
        ASSERT_EQ(PROF_GetSettings(session.s, &used), 0);
        used.blackInkLimit = 90;
        used.blackGeneration = 40;
        used.totalInkLimit = 320;
        used.cmLimit = 170;
        used.stretchRatio = 0.75;
        ASSERT_EQ(PROF_SetSettings(session.s, &used), 0);
        ASSERT_EQ(PROF_CreateProfileToFile(session.s, first.c_str()), 0);
    }
    Session again;
    ASSERT_EQ(PROF_LoadReferenceProfile(again.s, first.c_str()), 0);
    RurirezuSettings loaded;
    ASSERT_EQ(PROF_GetSettings(again.s, &loaded), 0);
    // The settings the profile was made with (the grid sizes are not part
    // of its settings text; everything that is comes back).
    EXPECT_NEAR(loaded.blackInkLimit, used.blackInkLimit, 1e-4);
    EXPECT_NEAR(loaded.blackGeneration, used.blackGeneration, 1e-4);
    // The total ink limit and the limit below it are compared with wider tolerances, 0.5 and 1.0,
    // than the settings around them.
    EXPECT_NEAR(loaded.totalInkLimit, used.totalInkLimit, 0.5);
    EXPECT_NEAR(loaded.cmLimit, used.cmLimit, 1.0);
    EXPECT_NEAR(loaded.stretchRatio, used.stretchRatio, 1e-6);
    // This field and the next were not changed above; they are compared with what the first
    // session reported.
    EXPECT_EQ(loaded.saturationDeviceHues, used.saturationDeviceHues);
    EXPECT_EQ(loaded.colorimetricGamutMapping, used.colorimetricGamutMapping);

    int32_t model = 0;
    EXPECT_EQ(PROF_GetMeasurementColorSpace(again.s, &model), 0);
    EXPECT_EQ(model, PROF_MODEL_CMYK);
    // The grid sizes do not come back with the profile, so they have to be made small again to
    // match the first build.
    useSmallGrids(again.s);
    const std::string second = dir.file("second.icc");
    ASSERT_EQ(PROF_CreateProfileToFile(again.s, second.c_str()), 0);

    const auto samples = cmykSamples();
    const std::vector<cmsCIELab> a = labOf(readBytes(first), samples);
    const std::vector<cmsCIELab> b = labOf(readBytes(second), samples);
    ASSERT_EQ(a.size(), samples.size());
    ASSERT_EQ(b.size(), samples.size());
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += cmsDeltaE(&a[i], &b[i]);
    // Only the mean is bounded: over the 256 samples the two profiles may differ by less than 1 on
    // average.
    EXPECT_LT(sum / a.size(), 1.0);
}

// A build on a worker thread whose locale writes decimal commas, while the
// main thread formats and parses numbers with decimal commas: both keep
// their own numbers, and the profile's settings text has decimal points.
TEST(ProfBuild, DecimalCommaThreadsKeepTheirNumbers)
{
    locale_t comma = quillarDecimalCommaLocale();
    ASSERT_NE(comma, (locale_t)0) << "no decimal-comma locale could be made";
    Session session;
    ASSERT_EQ(PROF_AddMeasurementFile(session.s, kCmykGrid9.c_str()), 0);
    useSmallGrids(session.s);
    // Copied into a string because setlocale returns storage that a later call may overwrite.
    const std::string globalBefore = setlocale(LC_ALL, nullptr);

    std::atomic<bool> done{false};
    // A value no build is expected to return, so a worker that never set it would fail the check
    // for 0.
    int32_t rc = -99;
    std::string workerAfter;
    std::vector<uint8_t> image;
    // The worker writes rc, workerAfter and image by reference. The main thread reads none of them
    // until after join.
    std::thread worker([&] {
        // uselocale changes the calling thread only, so each of the two threads has to select the
        // comma locale for itself.
        locale_t old = uselocale(comma);
        uint8_t *buffer = nullptr;
        rc = PROF_CreateProfileToMemory(session.s, &buffer);
        char text[16];
        // Formatted on the same thread right after the build: 1,5 shows that the caller's locale
        // is in force again, 1.5 that the build left another one behind.
        snprintf(text, sizeof text, "%.1f", 1.5);
        workerAfter = text;
        if (rc == 0) {
            image.assign(buffer, buffer + bigEndian32(buffer));
            PROF_FreeProfileBuffer(&buffer);
        }
        uselocale(old);
        // Set last, after the build and its checks, so the main thread keeps formatting numbers
        // for as long as the worker is busy.
        done = true;
    });
    locale_t old = uselocale(comma);
    long rounds = 0, wrong = 0, globalChanged = 0;
    // The second condition ensures one round even if the worker is done before the loop starts;
    // otherwise zero errors would mean nothing.
    while (!done || rounds == 0) {
        char text[16];
        snprintf(text, sizeof text, "%.1f", 1.5);
        // Tests both directions, since printing and parsing each depend on the thread's locale.
        if (strcmp(text, "1,5") != 0 || strtod("2,5", nullptr) != 2.5)
            ++wrong;
        // A build that switched the process's locale would show here.
        if (globalBefore != setlocale(LC_ALL, nullptr))
            ++globalChanged;
        ++rounds;
    }
    uselocale(old);
    // Must come before rc, workerAfter and image are read, and before they go out of scope.
    worker.join();

    EXPECT_EQ(wrong, 0) << "of " << rounds;
    EXPECT_EQ(globalChanged, 0) << "of " << rounds;
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(workerAfter, "1,5") << "the calling thread's locale comes back";
    EXPECT_EQ(std::string(setlocale(LC_ALL, nullptr)), globalBefore);

    ICCProfile *p = CMM_OpenProfileFromMemorySized(image.data(), (uint32_t)image.size());
    ASSERT_NE(p, nullptr);
    uint8_t *raw = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(CMM_GetTagRaw(p, ICC_SIG('k', 'v', 't', 'p'), &raw, &size), 0);
    const std::string settingsText((const char *)raw, size);
    free(raw);
    CMM_CloseProfile(&p);
    EXPECT_NE(settingsText.find("Black Beta: 0.4\n"), std::string::npos) << settingsText;
    EXPECT_NE(settingsText.find("Black Generation: 0.80\n"), std::string::npos) << settingsText;
    // A number below one written with a decimal comma, such as 0,4, would contain these two
    // characters.
    EXPECT_EQ(settingsText.find("0,"), std::string::npos) << settingsText;
}

// FOGRA39L with the default settings: the profile's absolute colorimetric
// table against the file's own L*a*b* values.
TEST(ProfBuild, Fogra39WithDefaultSettings)
{
    TempDir dir;
    Session session;
    ASSERT_EQ(PROF_AddMeasurementFile(session.s, kFogra39.c_str()), 0);
    ASSERT_EQ(PROF_SetDescription(session.s, "FOGRA39L", "en_US"), 0);
    const std::string path = dir.file("fogra39l.icc");
    ASSERT_EQ(PROF_CreateProfileToFile(session.s, path.c_str()), 0);

    std::ifstream in(kFogra39);
    std::string line;
    bool inData = false;
    std::vector<std::array<double, 4>> cmyk;
    std::vector<cmsCIELab> measured;
    while (std::getline(in, line)) {
        if (line.rfind("BEGIN_DATA", 0) == 0 && line.rfind("BEGIN_DATA_FORMAT", 0) != 0) {
            inData = true;
            continue;
        }
        if (!inData)
            continue;
        if (line.rfind("END_DATA", 0) == 0)
            break;
        int id;
        double v[10];
        // Eleven conversions are the patch number and ten values: four inks, three values not used
        // here, and L*a*b* in v[7] to v[9].
        if (sscanf(line.c_str(), "%d %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &id, &v[0], &v[1],
                   &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]) == 11) {
            cmyk.push_back({v[0], v[1], v[2], v[3]});
            measured.push_back({v[7], v[8], v[9]});
        }
    }
    // The number of patches in the IT8.7/4 chart; any other count means rows were missed or
    // misread.
    ASSERT_EQ(cmyk.size(), 1617u);

    const std::vector<uint8_t> image = readBytes(path);
    cmsHPROFILE p = cmsOpenProfileFromMem(image.data(), (cmsUInt32Number)image.size());
    ASSERT_NE(p, nullptr);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // Absolute colorimetry keeps the colour of the paper, so the file's Lab values can be compared
    // directly, without the division by the paper that the grid test needs.
    cmsHTRANSFORM t = cmsCreateTransform(p, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL,
                                         INTENT_ABSOLUTE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    ASSERT_NE(t, nullptr);
    double sum = 0, largest = 0;
    for (size_t i = 0; i < cmyk.size(); ++i) {
        cmsCIELab out;
        cmsDoTransform(t, cmyk[i].data(), &out, 1);
        const double d = cmsDeltaE(&measured[i], &out);
        sum += d;
        largest = std::max(largest, d);
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(p);
    EXPECT_LE(sum / cmyk.size(), 1.0);
    EXPECT_LE(largest, 5.0);
}

} // namespace

namespace {

float chromaAt(const GamutBoundary *b, int hue, int L)
{
    // Starts at -1, which no real chroma can be, so a call that stores nothing does not look like
    // a neutral colour.
    float c = -1;
    gamut_saturationAt(b, (float)hue, (float)L, &c, nullptr);
    return c;
}

TEST(ProfCommonGamut, IntersectionOfTheSessionsGamuts)
{
    Session grid, reference;
    ASSERT_EQ(PROF_AddMeasurementFile(grid.s, kCmykGrid9.c_str()), 0);
    ASSERT_EQ(PROF_LoadReferenceProfile(
                  reference.s, (std::string(QUILLAR_TEST_DATA) + "/profiles/fogra39l_ql.icc").c_str()),
              0);
    // Both sessions get the same treatment, although one starts from measurements and the other
    // from a finished profile.
    for (RurirezuSession *s : {grid.s, reference.s}) {
        RurirezuSettings r;
        ASSERT_EQ(PROF_GetSettings(s, &r), 0);
        r.aToBGridPoints = 9;
        r.colorimetricGridPoints = 9;
        ASSERT_EQ(PROF_SetSettings(s, &r), 0);
    }
    // The gamut of one session serves as the yardstick for the gamut of both: an intersection can
    // only be equal to it or smaller.
    RurirezuSession *one[1] = {grid.s};
    RurirezuSession *both[2] = {grid.s, reference.s};
    GamutBoundary *alone = PROF_CreateCommonGamut(one, 1);
    GamutBoundary *common = PROF_CreateCommonGamut(both, 2);
    ASSERT_NE(alone, nullptr);
    ASSERT_NE(common, nullptr);

    // Never wider than one session's gamut alone; narrower somewhere (the
    // reference profile was made with a 300 % ink limit, the grid has none).
    int narrower = 0;
    // Samples 72 hues at 19 lightness levels, 1368 points in all.
    for (int h = 0; h < 360; h += 5)
        for (int L = 5; L <= 95; L += 5) {
            const float a = chromaAt(alone, h, L), c = chromaAt(common, h, L);
            ASSERT_LE(c, a + 1e-3f) << "hue " << h << " L " << L;
            // Counts only a loss of more than one chroma unit, so rounding cannot pass for a real
            // narrowing.
            if (c < a - 1.0f)
                ++narrower;
        }
    EXPECT_GT(narrower, 0);
    // One entry per whole L*, lightest first, with the cusp at the largest.
    for (int h = 0; h < 360; h += 45) {
        const GamutHueEntry &row = common->hues[h];
        // With 100 entries running from lightness 99 down to 0, the entry for a whole lightness L
        // is at index 99 - L: lightness 50 is at index 49.
        ASSERT_EQ(row.pointCount, 100);
        EXPECT_EQ(row.points[0].lightness, 99.0f);
        EXPECT_EQ(row.points[99].lightness, 0.0f);
        // Checked before the loop uses it as an index.
        ASSERT_GE(row.cuspIndex, 0);
        for (int i = 0; i < 100; ++i)
            EXPECT_LE(row.points[i].chroma, row.points[row.cuspIndex].chroma);
    }

    // Mapping: a neutral grey is inside and stays; a vivid red is moved in.
    float grey[3] = {50, 0, 0};
    // The result tells whether the colour was already inside: 1 for the grey, 0 for the red that
    // had to be moved. An inside colour must come back exactly, hence the comparison without a
    // tolerance.
    EXPECT_EQ(PROF_MapToCommonGamut(common, grey, GAMUT_MAP_CLIP_CHROMA, 1), 1);
    EXPECT_EQ(grey[0], 50);
    EXPECT_EQ(grey[1], 0);
    float red[3] = {50, 120, 60};
    EXPECT_EQ(PROF_MapToCommonGamut(common, red, GAMUT_MAP_CLIP_CHROMA, 7), 0);
    // Clipping the chroma keeps the lightness and shortens the distance from the neutral axis,
    // which was about 134 for a* 120 and b* 60.
    EXPECT_NEAR(red[0], 50, 1e-3);
    EXPECT_LT(hypotf(red[1], red[2]), hypotf(120, 60));
    // Maps the result a second time, on a copy. It has to count as inside now, so the first
    // mapping did not stop short of the boundary.
    float again[3] = {red[0], red[1], red[2]};
    EXPECT_EQ(PROF_MapToCommonGamut(common, again, GAMUT_MAP_NONE, 0), 1)
        << "a mapped colour lies inside";

    EXPECT_EQ(PROF_FreeCommonGamut(&common), 0);
    EXPECT_EQ(common, nullptr);
    EXPECT_EQ(PROF_FreeCommonGamut(&alone), 0);
    // No address at all still gives 0 here, whereas PROF_FreeProfileBuffer answers the same case
    // with -2.
    EXPECT_EQ(PROF_FreeCommonGamut(nullptr), 0);

    // One null session spoils the whole list, even next to a usable one. A count of zero, a null
    // list and a session without measurements also give no gamut.
    RurirezuSession *withNull[2] = {grid.s, nullptr};
    EXPECT_EQ(PROF_CreateCommonGamut(withNull, 2), nullptr);
    EXPECT_EQ(PROF_CreateCommonGamut(both, 0), nullptr);
    EXPECT_EQ(PROF_CreateCommonGamut(nullptr, 1), nullptr);
    Session empty;
    RurirezuSession *nothing[1] = {empty.s};
    EXPECT_EQ(PROF_CreateCommonGamut(nothing, 1), nullptr);
}

} // namespace
