// PROF_SetSettings / PROF_GetSettings: the defaults of a new session, the
// clamps written back into the caller's record, the engine units stored in
// the session and their conversion back.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/api/prof.h"
#include "engine/api/prof_session.h"
#include "tests/engine/api/session_test_util.h"

namespace {

using apitest::Session;

// Reads the settings of a short-lived session of its own, so the tests can change one field in an
// otherwise valid record. The record is zeroed first because PROF_GetSettings leaves the reserved
// field alone, which therefore comes out as 0. The check is an EXPECT because gtest's ASSERT
// macros return without a value and cannot stand in a function that returns a record.
RurirezuSettings defaults()
{
    Session session;
    RurirezuSettings r;
    memset(&r, 0, sizeof r);
    EXPECT_EQ(PROF_GetSettings(session.s, &r), 0);
    return r;
}

TEST(ProfSettings, FreshSessionGivesTheDefaults)
{
    Session session;
    RurirezuSettings r;
    // A non-zero fill makes a field that PROF_GetSettings fails to write show up as garbage. With
    // a zero fill, the many defaults that are 0 would pass without being written.
    memset(&r, 0x5A, sizeof r);
    ASSERT_EQ(PROF_GetSettings(session.s, &r), 0);
    EXPECT_DOUBLE_EQ(r.blackInkLimit, 100.0);
    EXPECT_DOUBLE_EQ(r.blackGeneration, 80.0);
    EXPECT_DOUBLE_EQ(r.gamutFactor, 1.0);
    EXPECT_DOUBLE_EQ(r.blackBeta, 0.4);
    EXPECT_DOUBLE_EQ(r.blackGamma, 2.0);
    EXPECT_DOUBLE_EQ(r.blackPhi, 0.0);
    EXPECT_DOUBLE_EQ(r.cmLimit, 200.0);
    EXPECT_EQ(r.gcrTonerReduction, 0);
    for (double p : r.gcrTonerReductionParams)
        EXPECT_EQ(p, 0.0);
    EXPECT_EQ(r.darkBlackMethod, 0);
    EXPECT_EQ(r.darkBlackFactor, 0.0);
    EXPECT_EQ(r.aToBGridPoints, 11);
    EXPECT_EQ(r.perceptualGridPoints, 31);
    EXPECT_EQ(r.colorimetricGridPoints, 62);
    EXPECT_EQ(r.saturationGridPoints, 16);
    EXPECT_DOUBLE_EQ(r.stretchRatio, 1.0);
    EXPECT_DOUBLE_EQ(r.maxInk4, 400.0);
    EXPECT_DOUBLE_EQ(r.maxInk3, 300.0);
    EXPECT_DOUBLE_EQ(r.maxInk2, 200.0);
    EXPECT_DOUBLE_EQ(r.totalInkLimit, 400.0);
    EXPECT_EQ(r.highlightCorrection, 0.0);
    EXPECT_DOUBLE_EQ(r.backsideSmoothing, 100.0);
    EXPECT_EQ(r.includeCalibration, 1);
    EXPECT_EQ(r.perceptualMethod, 0);
    EXPECT_EQ(r.perceptualBrightness, 0.0);
    EXPECT_EQ(r.perceptualShadowDetail, 0.0);
    EXPECT_EQ(r.perceptualContrast, 0.0);
    EXPECT_EQ(r.perceptualChroma, 0.0);
    EXPECT_EQ(r.colorimetricMethod, 0);
    EXPECT_EQ(r.colorimetricGamutMapping, 3);
    EXPECT_EQ(r.saturationMethod, 1);
    EXPECT_EQ(r.saturationDeviceHues, 35);
    EXPECT_DOUBLE_EQ(r.saturationBlueCorrection, 1.0);
    EXPECT_EQ(r.saturationBrightness, 0.0);
    EXPECT_EQ(r.saturationShadowDetail, 0.0);
    EXPECT_EQ(r.saturationContrast, 0.0);
    EXPECT_EQ(r.saturationChroma, 0.0);
    // The length is bounded by the array size, so the read stays inside the field even if no
    // terminator was written over the 0x5A fill.
    EXPECT_EQ(std::string(r.trackingId, strnlen(r.trackingId, sizeof r.trackingId)), "");
    EXPECT_EQ(r.profileVersion, 2);
    EXPECT_EQ(r.multiThreaded, 1);
    EXPECT_EQ(r.version2Mode, 0);
    EXPECT_DOUBLE_EQ(r.illuminant[0], 0.9642);
    EXPECT_DOUBLE_EQ(r.illuminant[1], 1.0);
    EXPECT_DOUBLE_EQ(r.illuminant[2], 0.8249);
    EXPECT_EQ(r.illuminantDescription[0], '\0');
    EXPECT_EQ(r.optimized, 0);
    // The reserved field is the caller's.
    int32_t filler;
    // Builds the integer that the 0x5A fill leaves in a 32-bit field, so the comparison proves the
    // call did not touch it.
    memset(&filler, 0x5A, sizeof filler);
    EXPECT_EQ(r.reserved, filler);
}

// One field set to a value: what the caller's record holds afterwards and
// what PROF_GetSettings gives back.
struct DoubleCase {
    const char *what;
    // A pointer to member lets one loop body serve all rows. In r.*c.field the dot binds tighter
    // than .*, so it reads as r.*(c.field).
    double RurirezuSettings::*field;
    // clamped is expected in the caller's record right after PROF_SetSettings. readBack has also
    // been through the engine's units, so it is compared with a tolerance.
    double in, clamped, readBack;
};

// Each row sets a single field and checks it twice: in the record that PROF_SetSettings rewrites,
// and in what PROF_GetSettings returns from the same session. A black ink limit of 120, for
// example, must become 100 in both places.
TEST(ProfSettings, DoubleFieldsAreClampedIntoTheirRanges)
{
    // NaN compares false with every number, so a clamp made only of "below minimum" and "above
    // maximum" tests would let it through. The NaN row requires the lower bound, 0, instead.
    const double nan = NAN;
    const DoubleCase cases[] = {
        {"black ink limit below", &RurirezuSettings::blackInkLimit, -5, 0, 0},
        {"black ink limit above", &RurirezuSettings::blackInkLimit, 120, 100, 100},
        {"black ink limit at bound", &RurirezuSettings::blackInkLimit, 100, 100, 100},
        {"black ink limit inside", &RurirezuSettings::blackInkLimit, 65, 65, 65},
        {"black ink limit NaN", &RurirezuSettings::blackInkLimit, nan, 0, 0},
        {"black generation below", &RurirezuSettings::blackGeneration, -1, 0, 0},
        {"black generation above", &RurirezuSettings::blackGeneration, 101, 100, 100},
        {"cm limit below", &RurirezuSettings::cmLimit, -10, 0, 0},
        {"cm limit above", &RurirezuSettings::cmLimit, 250, 200, 200},
        {"cm limit 150", &RurirezuSettings::cmLimit, 150, 150, 150},
        {"highlight below", &RurirezuSettings::highlightCorrection, -2, -1, -1},
        {"highlight above", &RurirezuSettings::highlightCorrection, 1.5, 1, 1},
        {"highlight at bound", &RurirezuSettings::highlightCorrection, -1, -1, -1},
        {"stretch below", &RurirezuSettings::stretchRatio, -0.5, 0, 0},
        {"stretch above", &RurirezuSettings::stretchRatio, 1.5, 1, 1},
        {"stretch inside", &RurirezuSettings::stretchRatio, 0.25, 0.25, 0.25},
        {"total ink below", &RurirezuSettings::totalInkLimit, 50, 100, 100},
        {"total ink above", &RurirezuSettings::totalInkLimit, 500, 400, 400},
        {"total ink at 100", &RurirezuSettings::totalInkLimit, 100, 100, 100},
        {"total ink 300", &RurirezuSettings::totalInkLimit, 300, 300, 300},
        // Fields without a range are taken as they are.
        {"gamut factor unclamped", &RurirezuSettings::gamutFactor, 7.5, 7.5, 7.5},
        {"black gamma unclamped", &RurirezuSettings::blackGamma, -3, -3, -3},
        {"dark black factor percent", &RurirezuSettings::darkBlackFactor, 250, 250, 250},
        {"backside smoothing percent", &RurirezuSettings::backsideSmoothing, 150, 150, 150},
        {"blue correction unclamped", &RurirezuSettings::saturationBlueCorrection, 9, 9, 9},
    };
    for (const DoubleCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A new session for each row keeps a value set by one row from reaching the next.
        Session session;
        RurirezuSettings r = defaults();
        r.*c.field = c.in;
        ASSERT_EQ(PROF_SetSettings(session.s, &r), 0);
        EXPECT_DOUBLE_EQ(r.*c.field, c.clamped);
        RurirezuSettings back = defaults();
        ASSERT_EQ(PROF_GetSettings(session.s, &back), 0);
        EXPECT_NEAR(back.*c.field, c.readBack, 1e-9);
    }
}

struct IntCase {
    const char *what;
    int32_t RurirezuSettings::*field;
    // One expected value is enough here, because these integers read back exactly as they were
    // clamped.
    int32_t in, clamped;
};

// The grid sizes do not share one lower bound. The A2B grid has a minimum of 2, so 1 becomes 2,
// while the other three turn anything below 2 into 0, so 1 becomes 0 and 2 stays. All four stop at
// 255, and the gamut mapping is held to 0 through 5.
TEST(ProfSettings, GridSizesAndGamutMappingAreClamped)
{
    const IntCase cases[] = {
        {"A2B grid 1", &RurirezuSettings::aToBGridPoints, 1, 2},
        {"A2B grid -7", &RurirezuSettings::aToBGridPoints, -7, 2},
        {"A2B grid 2", &RurirezuSettings::aToBGridPoints, 2, 2},
        {"A2B grid 300", &RurirezuSettings::aToBGridPoints, 300, 255},
        {"A2B grid 255", &RurirezuSettings::aToBGridPoints, 255, 255},
        {"perceptual grid 1", &RurirezuSettings::perceptualGridPoints, 1, 0},
        {"perceptual grid 2", &RurirezuSettings::perceptualGridPoints, 2, 2},
        {"perceptual grid 300", &RurirezuSettings::perceptualGridPoints, 300, 255},
        {"colorimetric grid -1", &RurirezuSettings::colorimetricGridPoints, -1, 0},
        {"colorimetric grid 33", &RurirezuSettings::colorimetricGridPoints, 33, 33},
        {"colorimetric grid 256", &RurirezuSettings::colorimetricGridPoints, 256, 255},
        {"saturation grid 1", &RurirezuSettings::saturationGridPoints, 1, 0},
        {"saturation grid 1000", &RurirezuSettings::saturationGridPoints, 1000, 255},
        {"gamut mapping -1", &RurirezuSettings::colorimetricGamutMapping, -1, 0},
        {"gamut mapping 6", &RurirezuSettings::colorimetricGamutMapping, 6, 5},
        {"gamut mapping 5", &RurirezuSettings::colorimetricGamutMapping, 5, 5},
        // Copied as they are.
        {"perceptual method", &RurirezuSettings::perceptualMethod, 3, 3},
        {"device hues", &RurirezuSettings::saturationDeviceHues, 3, 3},
        {"toner reduction", &RurirezuSettings::gcrTonerReduction, 1, 1},
        {"include calibration", &RurirezuSettings::includeCalibration, 0, 0},
        {"multi-threaded", &RurirezuSettings::multiThreaded, 0, 0},
        {"optimized", &RurirezuSettings::optimized, 1, 1},
    };
    for (const IntCase &c : cases) {
        SCOPED_TRACE(c.what);
        Session session;
        RurirezuSettings r = defaults();
        r.*c.field = c.in;
        ASSERT_EQ(PROF_SetSettings(session.s, &r), 0);
        EXPECT_EQ(r.*c.field, c.clamped);
        RurirezuSettings back = defaults();
        // No row expects -12345, so a field that PROF_GetSettings leaves unwritten fails the check
        // even when the expected value equals the default.
        back.*c.field = -12345;
        ASSERT_EQ(PROF_GetSettings(session.s, &back), 0);
        EXPECT_EQ(back.*c.field, c.clamped);
    }
}

// The three limits are clamped as a chain: the two-ink limit to 0 through 200, the three-ink limit
// to between that result and 300, the four-ink limit to between that result and 400. For 250, 100,
// 500 this gives 200, then 100 raised to 200, then 500 cut to 400. The order matters, since each
// lower bound is the clamped value before it.
TEST(ProfSettings, InkSumsStayOrdered)
{
    struct Case {
        double in2, in3, in4;
        double out2, out3, out4;
        // Stored values are integers at 2.55 per percent, so 60 becomes 153 and 400 becomes 1020.
        int32_t stored2, stored3, stored4;
    };
    const Case cases[] = {
        {250, 100, 500, 200, 200, 400, 510, 510, 1020},  // 2 clamped, 3 raised, 4 capped
        {60, 350, 100, 60, 300, 300, 153, 765, 765},     // 3 capped, 4 raised to it
        {200, 300, 400, 200, 300, 400, 510, 765, 1020},  // the defaults stay
        {-20, -30, -40, 0, 0, 0, 0, 0, 0},               // 2 raised to 0, the chain follows
        {120, 160, 240, 120, 160, 240, 306, 408, 612},   // inside: taken; x 2.55 rounded
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.in2 << " " << c.in3 << " " << c.in4);
        Session session;
        RurirezuSettings r = defaults();
        r.maxInk2 = c.in2;
        r.maxInk3 = c.in3;
        r.maxInk4 = c.in4;
        ASSERT_EQ(PROF_SetSettings(session.s, &r), 0);
        EXPECT_DOUBLE_EQ(r.maxInk2, c.out2);
        EXPECT_DOUBLE_EQ(r.maxInk3, c.out3);
        EXPECT_DOUBLE_EQ(r.maxInk4, c.out4);
        EXPECT_EQ(session.s->settings.maxInk2, c.stored2);
        EXPECT_EQ(session.s->settings.maxInk3, c.stored3);
        EXPECT_EQ(session.s->settings.maxInk4, c.stored4);
        RurirezuSettings back = defaults();
        ASSERT_EQ(PROF_GetSettings(session.s, &back), 0);
        // The expected percentage is derived from the stored integer, not from the input, because
        // the integer is all the session keeps. Here 306 / 2.55 gives 120 again.
        EXPECT_DOUBLE_EQ(back.maxInk2, c.stored2 / 2.55);
        EXPECT_DOUBLE_EQ(back.maxInk3, c.stored3 / 2.55);
        EXPECT_DOUBLE_EQ(back.maxInk4, c.stored4 / 2.55);
    }
}

// Checks the stored form directly, since a matching pair of wrong conversions in the set and get
// calls would cancel out in a round trip.
TEST(ProfSettings, StoredInEngineUnits)
{
    Session session;
    RurirezuSettings r = defaults();
    r.cmLimit = 150;
    r.totalInkLimit = 100;
    r.blackInkLimit = 90;
    r.blackGeneration = 30;
    r.backsideSmoothing = 50;
    r.darkBlackFactor = 20;
    ASSERT_EQ(PROF_SetSettings(session.s, &r), 0);
    // A reference, not a copy, so the checks look at the session's own settings.
    const RurirezuBuildSettings &b = session.s->settings;
    // The limit is stored as the share taken away from 200, so 150 gives 1 - 150 / 200 = 0.25, the
    // same for C and M.
    EXPECT_DOUBLE_EQ(b.black.cmReductionC, 0.25);
    EXPECT_DOUBLE_EQ(b.black.cmReductionM, 0.25);
    // The total ink limit uses the 2.55 scale, so 100 becomes 255. The percentages below it are
    // divided by 100 instead.
    EXPECT_EQ(b.totalInkLimit, 255);
    EXPECT_DOUBLE_EQ(b.black.blackInkLimit, 0.9);
    EXPECT_DOUBLE_EQ(b.black.blackGeneration, 0.3);
    EXPECT_DOUBLE_EQ(b.backsideSmoothing, 0.5);
    EXPECT_DOUBLE_EQ(b.black.darkBlackFactor, 0.2);

    RurirezuSettings back = defaults();
    ASSERT_EQ(PROF_GetSettings(session.s, &back), 0);
    EXPECT_DOUBLE_EQ(back.cmLimit, 150);
    EXPECT_DOUBLE_EQ(back.totalInkLimit, 100);
    EXPECT_DOUBLE_EQ(back.blackInkLimit, 90);
    EXPECT_DOUBLE_EQ(back.blackGeneration, 30);
    EXPECT_DOUBLE_EQ(back.backsideSmoothing, 50);
    EXPECT_DOUBLE_EQ(back.darkBlackFactor, 20);

    // C and M limits that differ (as a settings text may leave them) read
    // back as their common limit.
    session.s->settings.black.cmReductionC = 0.1;
    // The two values are written straight into the session because the caller's record has a
    // single cmLimit, which sets both alike. Their mean is 0.2, and 200 * (1 - 0.2) gives 160.
    session.s->settings.black.cmReductionM = 0.3;
    ASSERT_EQ(PROF_GetSettings(session.s, &back), 0);
    EXPECT_NEAR(back.cmLimit, 160, 1e-9);
}

// With mode 1 the version and saturation method read back as 2 whatever was asked for, so version
// 4 with method 0 returns 2 and 2. Any other mode is stored as 0 and leaves both as given.
TEST(ProfSettings, Version2ModeForcesVersionAndSaturationMethod)
{
    struct Case {
        int32_t mode, version, method;
        int32_t backMode, backVersion, backMethod;
    };
    const Case cases[] = {
        {1, 4, 0, 1, 2, 2},
        {7, 4, 0, 0, 4, 0},  // only exactly 1 counts
        {0, 4, 1, 0, 4, 1},
        {-1, 3, 2, 0, 3, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        Session session;
        RurirezuSettings r = defaults();
        r.version2Mode = c.mode;
        r.profileVersion = c.version;
        r.saturationMethod = c.method;
        ASSERT_EQ(PROF_SetSettings(session.s, &r), 0);
        // Looks at the stored mode, so a 7 must already have become 0 when it was set, not only
        // when it is read.
        EXPECT_EQ(session.s->settings.version2Mode, c.backMode);
        RurirezuSettings back = defaults();
        ASSERT_EQ(PROF_GetSettings(session.s, &back), 0);
        EXPECT_EQ(back.version2Mode, c.backMode);
        EXPECT_EQ(back.profileVersion, c.backVersion);
        EXPECT_EQ(back.saturationMethod, c.backMethod);
    }
}

// Values are within their ranges and mostly differ from the defaults, so a field that is dropped
// or crossed with another shows up. A new settings field needs a value here too.
TEST(ProfSettings, EveryFieldRoundTrips)
{
    Session session;
    RurirezuSettings r = defaults();
    r.blackInkLimit = 95;
    r.blackGeneration = 45;
    r.gamutFactor = 0.9;
    r.blackBeta = 0.3;
    r.blackGamma = 1.7;
    r.blackPhi = 0.2;
    r.cmLimit = 180;
    r.gcrTonerReduction = 1;
    r.gcrTonerReductionParams[0] = 0.1;
    r.gcrTonerReductionParams[1] = 0.2;
    r.gcrTonerReductionParams[2] = 0.3;
    r.gcrTonerReductionParams[3] = 0.4;
    r.darkBlackMethod = 2;
    r.darkBlackFactor = 40;
    r.aToBGridPoints = 17;
    r.perceptualGridPoints = 9;
    r.colorimetricGridPoints = 33;
    r.saturationGridPoints = 5;
    r.stretchRatio = 0.5;
    r.maxInk4 = 400;  // whole multiples of 1/2.55 survive exactly
    r.maxInk3 = 300;
    r.maxInk2 = 200;
    r.totalInkLimit = 300;
    r.highlightCorrection = -0.25;
    r.backsideSmoothing = 80;
    r.includeCalibration = 0;
    // Differs from the 99 put into the second record below, which shows whether PROF_GetSettings
    // overwrites the caller's reserved field.
    r.reserved = 77;
    r.perceptualMethod = 2;
    r.perceptualBrightness = 1.5;
    r.perceptualShadowDetail = -2.5;
    r.perceptualContrast = 3.5;
    r.perceptualChroma = 4.5;
    r.colorimetricMethod = 1;
    r.colorimetricGamutMapping = 4;
    r.saturationMethod = 0;
    r.saturationDeviceHues = 12;
    r.saturationBlueCorrection = 0.75;
    r.saturationBrightness = 5.5;
    r.saturationShadowDetail = 6.5;
    r.saturationContrast = 7.5;
    r.saturationChroma = 8.5;
    // Ten bytes are the nine characters and the terminator.
    memcpy(r.trackingId, "2345-6789", 10);
    r.profileVersion = 4;
    r.multiThreaded = 0;
    // Must stay 0: mode 1 would replace the version 4 and saturation method 0 set above.
    r.version2Mode = 0;
    r.illuminant[0] = 0.95;
    r.illuminant[1] = 1.0;
    r.illuminant[2] = 1.09;
    // The last two bytes are one UTF-8 character, so the text must come back without any change to
    // bytes above 0x7F.
    strcpy(r.illuminantDescription, "D65 \xC3\xA9");
    r.optimized = 1;
    // The copy is taken before the call because PROF_SetSettings may write into r.
    RurirezuSettings expected = r;
    ASSERT_EQ(PROF_SetSettings(session.s, &r), 0);
    EXPECT_EQ(memcmp(&r, &expected, sizeof r), 0) << "in-range values are not changed";

    RurirezuSettings back;
    memset(&back, 0, sizeof back);
    back.reserved = 99;
    ASSERT_EQ(PROF_GetSettings(session.s, &back), 0);
    expected.reserved = 99;
    // Percent and fraction conversions may round in the last bit.
    const double tolerance = 1e-12;
    EXPECT_NEAR(back.blackInkLimit, expected.blackInkLimit, tolerance);
    EXPECT_NEAR(back.blackGeneration, expected.blackGeneration, tolerance);
    EXPECT_NEAR(back.cmLimit, expected.cmLimit, tolerance);
    EXPECT_NEAR(back.darkBlackFactor, expected.darkBlackFactor, tolerance);
    EXPECT_NEAR(back.backsideSmoothing, expected.backsideSmoothing, tolerance);
    EXPECT_NEAR(back.maxInk4, expected.maxInk4, tolerance);
    EXPECT_NEAR(back.maxInk3, expected.maxInk3, tolerance);
    EXPECT_NEAR(back.maxInk2, expected.maxInk2, tolerance);
    EXPECT_NEAR(back.totalInkLimit, expected.totalInkLimit, tolerance);
    // The converted fields have passed their tolerance checks, so they are now made identical. The
    // memcmp below can then require an exact match from all the others. A new field with a unit
    // conversion has to be added to both lists.
    back.blackInkLimit = expected.blackInkLimit;
    back.blackGeneration = expected.blackGeneration;
    back.cmLimit = expected.cmLimit;
    back.darkBlackFactor = expected.darkBlackFactor;
    back.backsideSmoothing = expected.backsideSmoothing;
    back.maxInk4 = expected.maxInk4;
    back.maxInk3 = expected.maxInk3;
    back.maxInk2 = expected.maxInk2;
    back.totalInkLimit = expected.totalInkLimit;
    EXPECT_EQ(memcmp(&back, &expected, sizeof back), 0) << "some field did not come back";
}

TEST(ProfSettings, NullArgumentsChangeNothing)
{
    Session session;
    RurirezuSettings r = defaults();
    // Lies above the limit of 100, so a clamp applied before the session is checked would be
    // visible in the record.
    r.blackInkLimit = 500;
    EXPECT_EQ(PROF_SetSettings(nullptr, &r), -2);
    EXPECT_EQ(r.blackInkLimit, 500) << "the record is not clamped without a session";
    EXPECT_EQ(PROF_SetSettings(session.s, nullptr), -2);
    EXPECT_EQ(PROF_GetSettings(nullptr, &r), -2);
    EXPECT_EQ(r.blackInkLimit, 500);
    EXPECT_EQ(PROF_GetSettings(session.s, nullptr), -2);
    RurirezuBuildSettings fresh;
    prof_SetDefaultBuildSettings(&fresh);
    // A new session starts from these defaults, so equality shows that the rejected calls stored
    // nothing.
    EXPECT_EQ(memcmp(&session.s->settings, &fresh, sizeof fresh), 0);
}

} // namespace
