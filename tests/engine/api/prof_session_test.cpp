// The profile-creation session: creation and release, texts, description,
// black curve, goal data set, reference profiles and their settings text,
// measurement files and their text, and the questions a program asks before
// a build (colour model, step count).

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/api/cmm_profile.h"
#include "engine/api/cmm_tags.h"
#include "engine/api/prof.h"
#include "engine/api/prof_session.h"
#include "engine/icc/icc.h"
#include "tests/engine/api/session_test_util.h"
#include "tests/engine/cgats/cgats_testutil.h"

namespace {

namespace fs = std::filesystem;
using apitest::kCmykExtra;
using apitest::kCmykGrid9;
using apitest::kFogra39;
using apitest::Session;
using apitest::slurp;
using apitest::TempDir;

// Builds an absolute path below the test data root. The macro is wrapped in a std::string first
// because two string literals cannot be joined with +.
std::string data(const std::string &relative)
{
    return std::string(QUILLAR_TEST_DATA) + "/" + relative;
}

// These strings are filled before main runs. The case tables that use them live inside test
// bodies, so they are built only once the paths exist.
const std::string kRgbGrid5 = data("api/rgb_grid5.txt");
const std::string kChartNames = data("api/chart_names.txt");
const std::string kCmyOnly = data("api/cmy_only.txt");
const std::string kSixColorants = data("api/six_colorants.txt");
const std::string kCutInData = data("api/cut_in_data.txt");  // ends inside its data block
const std::string kNotCgats = data("api/not_cgats.txt");
const std::string kCmykProfile = data("profiles/fogra39l_ql.icc");  // prtr, CMYK, 5-point A2B
// This path and the next point to system files outside the test data. If they cannot be opened,
// writeWithSettingsText returns false and the refusal test stops at its ASSERT_TRUE.
const char kDisplayProfile[] = "/usr/share/color/icc/ghostscript/srgb.icc";
const char kGrayProfile[] = "/usr/share/color/icc/ghostscript/sgray.icc";
// The macro and the relative path are adjacent literals that the compiler joins, so the macro must
// expand to a string literal.
const char kGoalFile[] = QUILLAR_TEST_DATA "/calib/example.dset";

// A copy of `source` with a 'kvtp' settings text, written to `target`.
bool writeWithSettingsText(const std::string &source, const std::string &target,
                           const std::string &text)
{
    // The source file is only read. The changed profile goes to target, so the shared test data
    // stays as it is.
    ICCProfile *p = CMM_OpenProfile(source.c_str());
    if (p == nullptr)
        return false;
    // An ICC text tag starts with its four-byte type signature and four reserved zero bytes. The
    // characters follow from offset 8.
    std::vector<uint8_t> tag = {'t', 'e', 'x', 't', 0, 0, 0, 0};
    tag.insert(tag.end(), text.begin(), text.end());
    // The text type ends with a NUL, which the iterator range of a std::string does not bring
    // along.
    tag.push_back(0);
    // The short circuit skips saving when the tag could not be set. The profile is closed below in
    // either case, so no path leaks the handle.
    bool ok = CMM_SetTagRaw(p, ICC_SIG('k', 'v', 't', 'p'), tag.data(), (uint32_t)tag.size()) == 0 &&
              CMM_SaveProfileToPath(p, target.c_str()) == 0;
    CMM_CloseProfile(&p);
    return ok;
}

// Settings text with a known value on every line the reader knows.
const char kSettingsText[] =
    "Tracking ID: 2345-6789\n"
    "Black Ink Limit: 0.85\n"
    "Black Generation: 0.35\n"
    "Black Gamma: 1.5\n"
    "Black Beta: 0.3\n"
    "Black Phi: 0.1\n"
    "Gamut Factor: 0.9\n"
    "Dark Black Method: 1\n"
    "Dark Black Factor: 0.25\n"
    "Highlight Correction: -0.25\n"
    "Stretch Ratio: 0.75\n"
    "Backside Smoothing: 0.5\n"
    "Perceptual Method: 2\n"
    "Perceptual True Blue: Off\n"
    "Perceptual Brightness: 1.25\n"
    "Colorimetric Method: 1\n"
    "Colorimetric True Blue: On\n"
    "Colorimetric Gamut Mapping: 4\n"
    "Saturation Method: 2\n"
    "Saturation Enhanced Gamut: On\n"
    "Saturation Device Hues: 12\n"
    "Saturation Enhanced Gamut Blue Correction: 0.8\n"
    "GCR TR settings: 0.5 0.25 0.125 1\n"
    "Total Ink Limit:  765\n"
    "Maximum 4/3/2 Inks:  918 714 459\n"
    "C+M Limit: 180% 0.10 0.10\n"
    "Illuminant: 0.9505 1.0000 1.0891\n"
    "Illuminant desc: \"D65\"\n"
    "Optimized: 1\n"
    "Rurirezu Engine Version: 1\n"
    "Rurirezu Build Date: Sep 25 2013";

// Checks the values that kSettingsText must give after loading. The two have to be changed
// together: a new number in the text needs a new expectation here.
void expectSettingsOfText(const RurirezuSettings &r)
{
    const double t = 1e-5;  // the text's numbers are read as floats
    EXPECT_EQ(std::string(r.trackingId), "2345-6789");
    // The text carries this as a fraction and the settings hold percent: 0.85 becomes 85.
    // Multiplying by 100 also scales up the float error, hence the wider tolerance of 1e-4. Black
    // generation, dark black factor and backside smoothing follow the same rule.
    EXPECT_NEAR(r.blackInkLimit, 85, 1e-4);
    EXPECT_NEAR(r.blackGeneration, 35, 1e-4);
    EXPECT_NEAR(r.blackGamma, 1.5, t);
    EXPECT_NEAR(r.blackBeta, 0.3, t);
    EXPECT_NEAR(r.blackPhi, 0.1, t);
    EXPECT_NEAR(r.gamutFactor, 0.9, t);
    EXPECT_EQ(r.darkBlackMethod, 1);
    EXPECT_NEAR(r.darkBlackFactor, 25, 1e-4);
    // Not every fraction is scaled. This one, like the gamut factor, stretch ratio and blue
    // correction, arrives as written.
    EXPECT_NEAR(r.highlightCorrection, -0.25, t);
    EXPECT_NEAR(r.stretchRatio, 0.75, t);
    EXPECT_NEAR(r.backsideSmoothing, 50, 1e-4);
    EXPECT_EQ(r.perceptualMethod, 2);
    EXPECT_NEAR(r.perceptualBrightness, 1.25, t);
    EXPECT_EQ(r.colorimetricMethod, 1);
    EXPECT_EQ(r.colorimetricGamutMapping, 4);
    EXPECT_EQ(r.saturationMethod, 2);
    EXPECT_EQ(r.saturationDeviceHues, 12);
    EXPECT_NEAR(r.saturationBlueCorrection, 0.8, t);
    EXPECT_NEAR(r.gcrTonerReductionParams[0], 0.5, t);
    EXPECT_NEAR(r.gcrTonerReductionParams[3], 1.0, t);
    // Ink sums are written on a scale where 255 is one full ink, and are stored in percent: 765 /
    // 255 * 100 = 300. In the same way 918, 714 and 459 become 360, 280 and 180. These come out
    // practically exact, so the tolerance can be 1e-9.
    EXPECT_NEAR(r.totalInkLimit, 300, 1e-9);
    EXPECT_NEAR(r.maxInk4, 360, 1e-9);
    EXPECT_NEAR(r.maxInk3, 280, 1e-9);
    EXPECT_NEAR(r.maxInk2, 180, 1e-9);
    // This limit already carries a percent sign in the text, so 180% stays 180 and is not divided
    // by 255.
    EXPECT_NEAR(r.cmLimit, 180, 1e-4);
    EXPECT_NEAR(r.illuminant[0], 0.9505, t);
    EXPECT_NEAR(r.illuminant[2], 1.0891, t);
    // The quotation marks around D65 in the text are not part of the stored description.
    EXPECT_EQ(std::string(r.illuminantDescription), "D65");
    EXPECT_EQ(r.optimized, 1);
}

// --- Creation, texts, callback ----------------------------------------------

TEST(ProfSession, DestroyReleasesAndClearsThePointer)
{
    // A bare pointer is used because the test itself destroys the session and then looks at what
    // became of the pointer.
    RurirezuSession *s = PROF_CreateSession();
    ASSERT_NE(s, nullptr);
    // Every member filled, so that a leak checker sees each one released.
    ASSERT_EQ(PROF_AddMeasurementFile(s, kCmykExtra.c_str()), 0);
    ASSERT_EQ(PROF_LoadReferenceProfile(s, kCmykProfile.c_str()), 0);
    ASSERT_EQ(PROF_LoadGoalDataSet(s, kGoalFile), 0);
    ASSERT_EQ(PROF_SetDescription(s, "Printer", "de_DE"), 0);
    int32_t count = 0;
    // The count comes from the reference profile loaded above, which takes precedence over the
    // measurement file.
    ASSERT_EQ(PROF_GetMaxStepCount(s, &count), 0);
    EXPECT_EQ(PROF_DestroySession(&s), 0);
    EXPECT_EQ(s, nullptr);
    // The first call set s to null, so a repeated release is answered with -2 and frees nothing
    // twice. A null address gets the same answer.
    EXPECT_EQ(PROF_DestroySession(&s), -2);
    EXPECT_EQ(PROF_DestroySession(nullptr), -2);
}

// The flag is not a plain truth value: 2 and -1 are stored as 0, just like 0 itself, and the call
// still reports success.
TEST(ProfSession, Utf8FlagIsSetOnlyByOne)
{
    Session session;
    const int32_t flags[] = {1, 2, -1, 0};
    const int32_t stored[] = {1, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        // The field is first set to the opposite of the expected value. For flag 2, which must
        // store 0, it starts at 1, so a call that writes nothing would fail the check.
        session.s->utf8Paths = 1 - stored[i];
        EXPECT_EQ(PROF_SetUtf8Paths(session.s, flags[i]), 0);
        EXPECT_EQ(session.s->utf8Paths, stored[i]) << "flag " << flags[i];
    }
    EXPECT_EQ(PROF_SetUtf8Paths(nullptr, 1), -2);
}

TEST(ProfSession, TextsKeepAtMost63Bytes)
{
    Session session;
    const std::string longText(100, 'x');
    // The setters and the fields below are parallel arrays: entry i of one must belong to entry i
    // of the other, so that one loop can test all three.
    int32_t (*const setters[3])(RurirezuSession *, const char *) = {PROF_SetText1, PROF_SetText2,
                                                                     PROF_SetText3};
    // These point straight into the session's settings, so they show what is stored without going
    // through a getter. They are valid as long as the session lives.
    char *const fields[3] = {session.s->settings.userName, session.s->settings.organization,
                             session.s->settings.calibrationSetDescription};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i + 1);
        ASSERT_EQ(setters[i](session.s, longText.c_str()), 0);
        // Of the 100 characters the first 63 remain. Reading the field as a C string also proves
        // that a terminator follows them.
        EXPECT_EQ(std::string(fields[i]), std::string(63, 'x'));
        ASSERT_EQ(setters[i](session.s, "Ann"), 0);
        EXPECT_EQ(std::string(fields[i]), "Ann");
        // Nothing of the longer text is left behind the new one.
        for (int k = 3; k < PROF_TEXT_SIZE; ++k)
            ASSERT_EQ(fields[i][k], '\0') << k;
        // A null text is a valid request to clear the field. Only the null session below is an
        // error.
        ASSERT_EQ(setters[i](session.s, nullptr), 0);
        EXPECT_EQ(fields[i][0], '\0');
        EXPECT_EQ(setters[i](nullptr, "x"), -2);
    }
}

TEST(ProfSession, BuildParametersAreStored)
{
    Session session;
    auto callback = [](int32_t, void *) -> int32_t { return 0; };
    // Only the address of this variable matters: it must come back unchanged as the user data.
    int token = 0;
    EXPECT_EQ(PROF_SetBuildParameters(session.s, callback, &token), 0);
    // The lambda captures nothing, so it converts to a plain function pointer. The cast makes that
    // conversion explicit, because the comparison would otherwise receive the closure object.
    EXPECT_EQ(session.s->callback, (RurirezuProgressCallback)callback);
    EXPECT_EQ(session.s->userData, &token);
    EXPECT_EQ(PROF_SetBuildParameters(nullptr, callback, &token), -2);
    // Null is accepted for both parameters and removes an earlier callback.
    EXPECT_EQ(PROF_SetBuildParameters(session.s, nullptr, nullptr), 0);
    EXPECT_EQ(session.s->callback, nullptr);
}

TEST(ProfSession, DescriptionIsConvertedToUtf8)
{
    Session session;
    // Default encoding Cp1252: 0xE9 is e acute.
    ASSERT_EQ(PROF_SetDescription(session.s, "Caf\xE9", "fr_FR"), 0);
    // The stored text starts with the UTF-8 mark EF BB BF, and the single byte E9 has become C3
    // A9. The literal is split after the mark because C, a and f are hex digits and would be read
    // as part of the escape.
    EXPECT_EQ(std::string(session.s->description), "\xEF\xBB\xBF" "Caf\xC3\xA9");
    EXPECT_EQ(std::string(session.s->descriptionLocale), "fr_FR");
    // A UTF-8 text with its mark stays as it is.
    ASSERT_EQ(PROF_SetDescriptionEx(session.s, "\xEF\xBB\xBF" "Gr\xC3\xBC" "n", nullptr, "UTF8"),
              0);
    // The mark is already there, so no second one is put in front.
    EXPECT_EQ(std::string(session.s->description), "\xEF\xBB\xBF" "Gr\xC3\xBC" "n");
    EXPECT_EQ(session.s->descriptionLocale, nullptr) << "a NULL locale clears it";
    // Unsupported encoding: -4, the description stays.
    EXPECT_EQ(PROF_SetDescriptionEx(session.s, "x", "en_US", "NoSuchEncoding"), -4);
    EXPECT_EQ(std::string(session.s->description), "\xEF\xBB\xBF" "Gr\xC3\xBC" "n");
    // The failed call passed en_US. The locale is still null, so neither half of the description
    // is changed when the encoding is refused.
    EXPECT_EQ(session.s->descriptionLocale, nullptr);
    // Unlike the three text setters, the description does not take null as a request to clear it.
    EXPECT_EQ(PROF_SetDescription(session.s, nullptr, "en_US"), -2);
    EXPECT_EQ(PROF_SetDescription(nullptr, "x", "en_US"), -2);
}

TEST(ProfSession, BlackCurveRunsFromPaperToTheBlackInkLimit)
{
    Session session;
    // The start value -1 lies outside the curve's range, so an entry the call did not write cannot
    // pass for a valid 0.
    float two[2] = {-1, -1};
    ASSERT_EQ(PROF_GetBlackCurve(session.s, 2, two), 0);
    // With two points the curve consists of its ends alone: no black on paper and, with a new
    // session's settings, full black at the other end.
    EXPECT_FLOAT_EQ(two[0], 0.0f);
    EXPECT_FLOAT_EQ(two[1], 1.0f);

    // PROF_SetSettings takes the whole structure, so it is filled from the session first and then
    // two members are changed. The others keep their values.
    RurirezuSettings r;
    ASSERT_EQ(PROF_GetSettings(session.s, &r), 0);
    r.blackInkLimit = 70;
    r.blackGeneration = 50;
    ASSERT_EQ(PROF_SetSettings(session.s, &r), 0);
    // With 101 points the spacing is one percent, so index i lies i percent away from paper white
    // and corresponds to x = 100 - i.
    std::vector<float> curve(101, -1.0f);
    ASSERT_EQ(PROF_GetBlackCurve(session.s, 101, curve.data()), 0);
    EXPECT_FLOAT_EQ(curve[0], 0.0f);
    // The last point is the black ink limit as a fraction: 70 percent gives 0.7.
    EXPECT_NEAR(curve[100], 0.7f, 1e-5);
    // No black at all above the start of black generation (x >= 50, the
    // first half from paper white).
    for (int i = 0; i <= 50; ++i)
        EXPECT_NEAR(curve[i], 0.0f, 1e-5) << i;
    // The curve may stay level but must not fall. The 1e-6 allows for float rounding between
    // neighbouring points.
    for (int i = 1; i <= 100; ++i)
        EXPECT_GE(curve[i], curve[i - 1] - 1e-6f) << i;
    // Index 75 lies halfway between the start of black at 50 and the end. This rules out a curve
    // that stays at zero and jumps only at its last point.
    EXPECT_GT(curve[75], 0.0f);

    // One point cannot hold both ends, so a count of 1 is refused and the buffer keeps its -1.
    float one[1] = {-1};
    EXPECT_EQ(PROF_GetBlackCurve(session.s, 1, one), -2);
    EXPECT_EQ(one[0], -1);
    EXPECT_EQ(PROF_GetBlackCurve(session.s, 5, nullptr), -2);
    EXPECT_EQ(PROF_GetBlackCurve(nullptr, 5, curve.data()), -2);
}

// --- Goal data set --------------------------------------------------------------

TEST(ProfSession, GoalDataSetIsReplacedOnlyByAReadableFile)
{
    TempDir dir;
    Session session;
    // Null means remove the goal, and that succeeds even when there is none. The call can
    // therefore be made without checking first.
    EXPECT_EQ(PROF_LoadGoalDataSet(session.s, nullptr), 0) << "no goal to remove";
    EXPECT_EQ(PROF_LoadGoalDataSet(nullptr, kGoalFile), -2);

    ASSERT_EQ(PROF_LoadGoalDataSet(session.s, kGoalFile), 0);
    // The pointer itself is kept so that the checks below show that the very same object survives
    // a failed load, not just an equal one.
    dset *goal = session.s->goal;
    ASSERT_NE(goal, nullptr);

    EXPECT_EQ(PROF_LoadGoalDataSet(session.s, dir.file("missing.dset").c_str()), -8);
    EXPECT_EQ(session.s->goal, goal);
    {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is loaded.
        std::ofstream(dir.file("junk.dset"), std::ios::binary) << std::string(64, 'j');
    }
    // A file that exists but cannot be read as a data set gives the same status as a missing one.
    EXPECT_EQ(PROF_LoadGoalDataSet(session.s, dir.file("junk.dset").c_str()), -8);
    EXPECT_EQ(session.s->goal, goal);

    ASSERT_EQ(PROF_LoadGoalDataSet(session.s, nullptr), 0);
    EXPECT_EQ(session.s->goal, nullptr);
}

// --- Reference profile -------------------------------------------------------

TEST(ProfSession, ReferenceProfileBringsItsSettings)
{
    TempDir dir;
    const std::string path = dir.file("reference.icc");
    // The settings text goes into a temporary copy of the CMYK profile, so the load is accepted
    // and any changed setting can be traced to that text.
    ASSERT_TRUE(writeWithSettingsText(kCmykProfile, path, kSettingsText));
    Session session;
    ASSERT_EQ(PROF_LoadReferenceProfile(session.s, path.c_str()), 0);
    RurirezuSettings r;
    ASSERT_EQ(PROF_GetSettings(session.s, &r), 0);
    expectSettingsOfText(r);
    // What the text does not carry stays as it was.
    EXPECT_EQ(r.aToBGridPoints, 11);
    EXPECT_EQ(r.colorimetricGridPoints, 62);
    EXPECT_EQ(r.profileVersion, 2);

    // A later PROF_SetSettings overrides them again.
    r.blackInkLimit = 40;
    ASSERT_EQ(PROF_SetSettings(session.s, &r), 0);
    RurirezuSettings back;
    ASSERT_EQ(PROF_GetSettings(session.s, &back), 0);
    // The profile's text said 85. Getting 40 back shows that the text is applied once, at loading,
    // and not again when the settings are read.
    EXPECT_NEAR(back.blackInkLimit, 40, 1e-9);
}

// These profiles open without trouble but are of a kind the session does not take, which gives
// -10. A file that cannot be opened as a profile gives -9.
TEST(ProfSession, RefusedReferenceProfileChangesNothing)
{
    TempDir dir;
    struct Case {
        const char *what;
        std::string source;
        int32_t status;
    };
    const Case cases[] = {
        {"display class", kDisplayProfile, -10},
        {"gray space", kGrayProfile, -10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("refused.icc");
        // The refused file carries a full settings text on purpose. Without it, settings applied
        // before the refusal would go unnoticed.
        ASSERT_TRUE(writeWithSettingsText(c.source, path, kSettingsText));
        Session session;
        // An accepted profile is loaded first, so that there is something to lose when the second
        // load is refused.
        ASSERT_EQ(PROF_LoadReferenceProfile(session.s, kCmykProfile.c_str()), 0);
        ICCProfile *before = session.s->referenceProfile;
        // The copy is taken after the first load, because loading a reference profile may itself
        // change the settings.
        RurirezuBuildSettings settings = session.s->settings;
        EXPECT_EQ(PROF_LoadReferenceProfile(session.s, path.c_str()), c.status);
        // Comparing the bytes covers the whole structure, so a member added later is included
        // without a change here.
        EXPECT_EQ(memcmp(&settings, &session.s->settings, sizeof settings), 0)
            << "the settings text of a refused profile is not applied";
        EXPECT_EQ(session.s->referenceProfile, before) << "the previous profile stays";
    }
    Session session;
    EXPECT_EQ(PROF_LoadReferenceProfile(session.s, dir.file("missing.icc").c_str()), -9);
    {
        std::ofstream(dir.file("junk.icc"), std::ios::binary) << std::string(200, 'j');
    }
    EXPECT_EQ(PROF_LoadReferenceProfile(session.s, dir.file("junk.icc").c_str()), -9);
    // This session never had a profile, so failed loads must leave the member null and not half
    // set.
    EXPECT_EQ(session.s->referenceProfile, nullptr);
    EXPECT_EQ(PROF_LoadReferenceProfile(session.s, nullptr), -2);
    EXPECT_EQ(PROF_LoadReferenceProfile(nullptr, kCmykProfile.c_str()), -2);
}

// --- Measurement files ----------------------------------------------------------

TEST(ProfSession, MeasurementTextJoinsTheFilesWithALineFeed)
{
    Session session;
    ASSERT_EQ(PROF_AddMeasurementFile(session.s, kCmykExtra.c_str()), 0);
    const std::string first = slurp(kCmykExtra);
    // The length is the plain number of file bytes, with no terminator counted. The text is
    // therefore compared by length and not as a C string.
    ASSERT_EQ(session.s->measurementTextLength, first.size());
    EXPECT_EQ(std::string((const char *)session.s->measurementText, first.size()), first);

    ASSERT_EQ(PROF_AddMeasurementFile(session.s, kCmyOnly.c_str()), 0);
    // One line feed is put between the files whatever the first one ends with, so the length is
    // the sum of both sizes plus 1.
    const std::string joined = first + "\n" + slurp(kCmyOnly);
    ASSERT_EQ(session.s->measurementTextLength, joined.size());
    EXPECT_EQ(std::string((const char *)session.s->measurementText, joined.size()), joined);
    // Both files' data sets are kept.
    int sets = 0;
    // The data sets form a linked list in one file object. Adding a file extends that list and
    // does not replace it.
    for (const CGATSDataSet *d = session.s->measurementFile->dataSets; d != nullptr; d = d->next)
        ++sets;
    EXPECT_EQ(sets, 2);
}

TEST(ProfSession, UnreadableMeasurementFileChangesNothing)
{
    TempDir dir;
    Session session;
    ASSERT_EQ(PROF_AddMeasurementFile(session.s, kCmykExtra.c_str()), 0);
    const uint32_t length = session.s->measurementTextLength;
    // Both the text length and the file pointer are recorded, because the text and the parsed data
    // must stay in step: a failed add may change neither.
    CGATSFile *file = session.s->measurementFile;
    EXPECT_EQ(PROF_AddMeasurementFile(session.s, kNotCgats.c_str()), -3);
    EXPECT_EQ(PROF_AddMeasurementFile(session.s, dir.file("missing.txt").c_str()), -3);
    EXPECT_EQ(session.s->measurementTextLength, length);
    EXPECT_EQ(session.s->measurementFile, file);
    EXPECT_EQ(PROF_AddMeasurementFile(session.s, nullptr), -2);
    EXPECT_EQ(PROF_AddMeasurementFile(nullptr, kCmykExtra.c_str()), -2);
}

// A file added by its path, by its bytes, or copied from another session
// that was given the path: the same answer, the same measurements and the
// same text.
TEST(ProfSession, MeasurementsByPathByBytesAndCopiedAgree)
{
    TempDir dir;
    const std::string empty = dir.file("empty.txt");
    // Opening the stream for writing creates the file, and closing it at once leaves it with zero
    // bytes.
    std::ofstream(empty).close();
    const struct {
        const char *what;
        std::string path;
        // The expected status of the direct adds. An empty file counts as success even though it
        // brings no data, while text that is not CGATS gives -3.
        int32_t result;
    } cases[] = {
        {"CMYK with extra columns", kCmykExtra, 0},
        {"cyan, magenta, yellow only", kCmyOnly, 0},
        {"cut inside its data", kCutInData, 0},
        {"FOGRA39L", kFogra39, 0},
        {"empty file", empty, 0},
        {"not CGATS", kNotCgats, -3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each after a first file, so that merging and the joining line
        // feed are part of it.
        Session byPath, byBytes, copied, source;
        // The source session is left out of this loop. It holds only the file under test, so
        // copying from it adds the same content as the other two ways.
        for (Session *s : {&byPath, &byBytes, &copied})
            ASSERT_EQ(PROF_AddMeasurementFile(s->s, kCmykExtra.c_str()), 0);
        EXPECT_EQ(PROF_AddMeasurementFile(byPath.s, c.path.c_str()), c.result);
        const std::string bytes = slurp(c.path);
        EXPECT_EQ(PROF_AddMeasurementBuffer(byBytes.s, (const uint8_t *)bytes.data(),
                                            (uint32_t)bytes.size()),
                  c.result);
        // The source's own result is kept because it decides what the copy below must answer: a
        // source whose only add failed has nothing to give, and copying from it yields -3.
        const int32_t sourceResult = PROF_AddMeasurementFile(source.s, c.path.c_str());
        // Text and data are recorded before the copy, so the checks after it can show that the
        // source was read and not emptied.
        const std::string sourceText((const char *)source.s->measurementText,
                                     source.s->measurementTextLength);
        const std::string sourceFile = cgatstest::dump(source.s->measurementFile);
        EXPECT_EQ(PROF_AddMeasurementsOf(copied.s, source.s), sourceResult == 0 ? 0 : -3);
        // The source keeps what it held.
        EXPECT_EQ(cgatstest::dump(source.s->measurementFile), sourceFile);
        EXPECT_EQ(std::string((const char *)source.s->measurementText,
                              source.s->measurementTextLength),
                  sourceText);
        const std::string text((const char *)byPath.s->measurementText,
                               byPath.s->measurementTextLength);
        // The joining line feed appears only when something was added. For the empty file and the
        // refused one the expected text is the first file alone, without a trailing line feed.
        const std::string expected = slurp(kCmykExtra) + (c.result == 0 && !bytes.empty() ? "\n" + bytes : "");
        EXPECT_EQ(text, expected);
        for (Session *s : {&byBytes, &copied}) {
            EXPECT_EQ(std::string((const char *)s->s->measurementText, s->s->measurementTextLength), text);
            // The dump turns the parsed data into text, so separately built file objects can be
            // compared by content.
            EXPECT_EQ(cgatstest::dump(s->s->measurementFile), cgatstest::dump(byPath.s->measurementFile));
        }
    }
    Session session, none;
    // The buffer is valid by itself, so the -2 in the next call can only come from the null
    // session.
    const uint8_t byte = 'C';
    EXPECT_EQ(PROF_AddMeasurementBuffer(nullptr, &byte, 1), -2);
    EXPECT_EQ(PROF_AddMeasurementBuffer(session.s, nullptr, 1), -2);
    EXPECT_EQ(PROF_AddMeasurementsOf(nullptr, none.s), -2);
    EXPECT_EQ(PROF_AddMeasurementsOf(session.s, nullptr), -2);
    // A session that was never given a file is a valid argument but has no measurements, hence -3
    // and not -2.
    EXPECT_EQ(PROF_AddMeasurementsOf(session.s, none.s), -3);
    EXPECT_EQ(session.s->measurementFile, nullptr);
}

// --- Colour model and step count -----------------------------------------------

TEST(ProfSession, ColourModelAndStepCount)
{
    struct Case {
        const char *what;
        std::vector<std::string> files;  // measurement files
        std::string reference;           // or a reference profile
        // Status and value are separate: a readable file with no known model gives status 0 with
        // PROF_MODEL_OTHER, while a session with no measurements gives -11 with the same model.
        int32_t modelStatus, model;
        int32_t stepStatus, steps;
    };
    const Case cases[] = {
        {"CMYK grid of 9 levels", {kCmykGrid9}, "", 0, PROF_MODEL_CMYK, 0, 9},
        // Nine levels of cyan, magenta and yellow without black, six black
        // levels (tests/data/cgats/fogra39l_grid_levels.txt).
        {"FOGRA39L", {kFogra39}, "", 0, PROF_MODEL_CMYK, 0, 9},
        {"RGB cube of 5 levels", {kRgbGrid5}, "", 0, PROF_MODEL_RGB, 0, 5},
        {"chart names only", {kChartNames}, "", 0, PROF_MODEL_OTHER, -11, -1},
        {"cyan, magenta, yellow only", {kCmyOnly}, "", 0, PROF_MODEL_OTHER, -11, -1},
        {"six process colours", {kSixColorants}, "", 0, PROF_MODEL_MULTICOLOUR, -11, -1},
        // Read up to its cut: the columns name CMYK, the one row is no grid.
        {"file cut inside its data", {kCutInData}, "", 0, PROF_MODEL_CMYK, -11, -1},
        {"file that is not CGATS", {kNotCgats}, "", -11, PROF_MODEL_OTHER, -11, -1},
        {"nothing", {}, "", -11, PROF_MODEL_OTHER, -11, -1},
        // The reference profile's 5-point table is sampled 5 times per input.
        {"CMYK reference profile", {}, kCmykProfile, 0, PROF_MODEL_CMYK, 0, 5},
        // A reference profile wins over measurements.
        {"reference and RGB file", {kRgbGrid5}, kCmykProfile, 0, PROF_MODEL_CMYK, 0, 5},
        // A later data set decides the model.
        {"CMYK file then RGB file", {kCmykExtra, kRgbGrid5}, "", 0, PROF_MODEL_RGB, -11, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Session session;
        // The result is not checked here because one case adds a file that must be refused. The
        // questions below then see a session with nothing in it.
        for (const std::string &f : c.files)
            PROF_AddMeasurementFile(session.s, f.c_str());
        // The reference profile is loaded after the files, so in the mixed case both are present
        // when the questions are asked.
        if (!c.reference.empty()) {
            ASSERT_EQ(PROF_LoadReferenceProfile(session.s, c.reference.c_str()), 0);
        }
        int32_t model = -1;
        EXPECT_EQ(PROF_GetMeasurementColorSpace(session.s, &model), c.modelStatus);
        // The model is checked after failures too: the call replaces the -1 with PROF_MODEL_OTHER
        // even when it returns -11.
        EXPECT_EQ(model, c.model);
        int32_t steps = -1;
        EXPECT_EQ(PROF_GetMaxStepCount(session.s, &steps), c.stepStatus);
        // The count behaves differently from the model: on failure it is not written, so the
        // expected value is the -1 it started with. For the CMYK file followed by the RGB grid
        // this holds although the grid alone gives 5.
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(PROF_GetMaxStepCount(session.s, nullptr), c.stepStatus)
            << "without a count the call only tells whether a patch set exists";
    }
    int32_t model = -1;
    // These two questions answer a null session with -11, the same status as a session without
    // data, where the other calls give -2.
    EXPECT_EQ(PROF_GetMeasurementColorSpace(nullptr, &model), -11);
    EXPECT_EQ(model, PROF_MODEL_OTHER);
    int32_t steps = -1;
    EXPECT_EQ(PROF_GetMaxStepCount(nullptr, &steps), -11);
    EXPECT_EQ(steps, -1);
}

} // namespace
