#include "engine/profile/settingstext.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "engine/profile/trackingid.h"
#include "tests/support/decimal_comma_locale.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// A record that exercises every line of the text.
RurirezuBuildSettings fixedSettings()
{
    RurirezuBuildSettings s;
    prof_SetDefaultBuildSettings(&s);
    memcpy(s.trackingId, "7K3D-9A5H", 10);
    s.black.blackInkLimit = 0.95;
    s.black.blackGeneration = 0.8;
    s.black.blackGamma = 2.0;
    s.black.blackBeta = 0.4;
    s.black.blackPhi = 0.25;
    s.black.gamutFactor = 1.0;
    s.black.darkBlackMethod = 2;
    s.black.darkBlackFactor = 0.5;
    s.highlightCorrection = 0.2;
    s.stretchRatio = 0.75;
    s.backsideSmoothing = 1.0;
    s.perceptualMethod = 1;
    s.perceptualBrightness = 0.1;
    s.perceptualShadowDetail = 0;
    s.perceptualContrast = -0.25;
    s.perceptualChroma = 0.000005; // too small to be written
    s.colorimetricMethod = 2;
    s.colorimetricGamutMapping = 3;
    s.saturationMethod = 0;
    s.saturationDeviceHues = 35;
    s.saturationBrightness = 0;
    s.saturationShadowDetail = 0.3;
    s.saturationContrast = 0;
    s.saturationChroma = 1.5;
    s.saturationBlueCorrection = 0.8;
    s.black.gcrTonerReduction = 1;
    s.black.gcrTonerReductionParams[0] = 0.1;
    s.black.gcrTonerReductionParams[1] = 0.2;
    s.black.gcrTonerReductionParams[2] = 0.3;
    s.black.gcrTonerReductionParams[3] = 0.4;
    s.totalInkLimit = 816;
    s.maxInk4 = 1020;
    s.maxInk3 = 765;
    s.maxInk2 = 510;
    s.black.cmReductionC = 0.3;
    s.black.cmReductionM = 0.25;
    s.illuminant[0] = 0.9505;
    s.illuminant[1] = 1.0;
    s.illuminant[2] = 1.089;
    strcpy(s.illuminantDescription, "D65 daylight");
    s.optimized = 1;
    return s;
}

const char kGoldenFlags0[] =
    "Tracking ID: 7K3D-9A5H\n"
    "Rurirezu Engine Version: 20121113\n"
    "Rurirezu Build Date: Sep 25 2013";

const char kGoldenFlags1[] =
    "Tracking ID: 7K3D-9A5H\n"
    "Highlight Correction: 0.20\n"
    "Stretch Ratio: 0.75\n"
    "Backside Smoothing: 1\n"
    "Perceptual Method: 1\n"
    "Perceptual True Blue: On\n"
    "Perceptual Brightness: 0.10\n"
    "Perceptual Contrast: -0.25\n"
    "Colorimetric Method: 2\n"
    "Colorimetric True Blue: Off\n"
    "Colorimetric Gamut Mapping: 3\n"
    "Saturation Method: 0\n"
    "Saturation Enhanced Gamut: Off\n"
    "Saturation Device Hues: 35\n"
    "Saturation Shadow Detail: 0.30\n"
    "Saturation Chroma: 1.50\n"
    "Saturation Enhanced Gamut Blue Correction: 0.8\n"
    "Illuminant: 0.9505 1.0000 1.0890\n"
    "Illuminant desc: \"D65 daylight\"\n"
    "Optimized: 1\n"
    "Rurirezu Engine Version: 20121113\n"
    "Rurirezu Build Date: Sep 25 2013";

const char kGoldenFlags3[] =
    "Tracking ID: 7K3D-9A5H\n"
    "Black Ink Limit: 0.95\n"
    "Black Generation: 0.80\n"
    "Black Gamma: 2\n"
    "Black Beta: 0.4\n"
    "Black Phi: 0.25\n"
    "Gamut Factor: 1\n"
    "Dark Black Method: 2\n"
    "Dark Black Factor: 0.50\n"
    "Highlight Correction: 0.20\n"
    "Stretch Ratio: 0.75\n"
    "Backside Smoothing: 1\n"
    "Perceptual Method: 1\n"
    "Perceptual True Blue: On\n"
    "Perceptual Brightness: 0.10\n"
    "Perceptual Contrast: -0.25\n"
    "Colorimetric Method: 2\n"
    "Colorimetric True Blue: Off\n"
    "Colorimetric Gamut Mapping: 3\n"
    "Saturation Method: 0\n"
    "Saturation Enhanced Gamut: Off\n"
    "Saturation Device Hues: 35\n"
    "Saturation Shadow Detail: 0.30\n"
    "Saturation Chroma: 1.50\n"
    "Saturation Enhanced Gamut Blue Correction: 0.8\n"
    "GCR TR settings: 0.1 0.2 0.3 0.4\n"
    "Total Ink Limit:  816\n"
    "Maximum 4/3/2 Inks: 1020 765 510\n"
    "C+M Limit: 145% 0.30 0.25\n"
    "Illuminant: 0.9505 1.0000 1.0890\n"
    "Illuminant desc: \"D65 daylight\"\n"
    "Optimized: 1\n"
    "Rurirezu Engine Version: 20121113\n"
    "Rurirezu Build Date: Sep 25 2013";

// The text as a std::string; the block is freed.
std::string toText(const RurirezuBuildSettings &s, int32_t flags)
{
    char *t = prof_SettingsToText(&s, flags);
    EXPECT_NE(t, nullptr);
    if (t == nullptr)
        return {};
    EXPECT_EQ(t[4095], '\0');
    std::string out(t);
    free(t);
    return out;
}

// Reads `text` from an exactly sized heap copy, so that any read beyond its
// NUL is caught by the address sanitizer.
void fromText(RurirezuBuildSettings &s, const std::string &text)
{
    std::unique_ptr<char[]> copy(new char[text.size() + 1]);
    memcpy(copy.get(), text.c_str(), text.size() + 1);
    EXPECT_EQ(prof_SettingsFromText(&s, copy.get()), 0);
}

RurirezuBuildSettings defaults()
{
    RurirezuBuildSettings s;
    prof_SetDefaultBuildSettings(&s);
    return s;
}

bool sameBlock(const RurirezuBuildSettings &a, const RurirezuBuildSettings &b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

double single(double v)
{
    return (double)(float)v;
}

const char kVersion[] = "Rurirezu Engine Version: 20121113\n";

} // namespace

TEST(SettingsText, GoldenTextUnderEachFlag)
{
    const RurirezuBuildSettings s = fixedSettings();
    ASSERT_TRUE(prof_IsValidTrackingId(s.trackingId));
    EXPECT_EQ(toText(s, 0), kGoldenFlags0);
    EXPECT_EQ(toText(s, PROF_TEXT_BLACK), kGoldenFlags0); // bit 1 alone adds nothing
    EXPECT_EQ(toText(s, PROF_TEXT_SETTINGS), kGoldenFlags1);
    EXPECT_EQ(toText(s, PROF_TEXT_SETTINGS | PROF_TEXT_BLACK), kGoldenFlags3);
    EXPECT_EQ(prof_SettingsToText(nullptr, 3), nullptr);
}

TEST(SettingsText, RoundTripToSinglePrecision)
{
    const RurirezuBuildSettings s = fixedSettings();
    RurirezuBuildSettings r = defaults();
    fromText(r, toText(s, 3));

    EXPECT_STREQ(r.trackingId, s.trackingId);
#define EXPECT_SINGLE(field) EXPECT_EQ(r.field, single(s.field)) << #field
    EXPECT_SINGLE(black.blackInkLimit);
    EXPECT_SINGLE(black.blackGeneration);
    EXPECT_SINGLE(black.blackGamma);
    EXPECT_SINGLE(black.blackBeta);
    EXPECT_SINGLE(black.blackPhi);
    EXPECT_SINGLE(black.gamutFactor);
    EXPECT_SINGLE(black.darkBlackFactor);
    EXPECT_SINGLE(highlightCorrection);
    EXPECT_SINGLE(stretchRatio);
    EXPECT_SINGLE(backsideSmoothing);
    EXPECT_SINGLE(perceptualBrightness);
    EXPECT_SINGLE(perceptualShadowDetail);
    EXPECT_SINGLE(perceptualContrast);
    EXPECT_SINGLE(saturationBlueCorrection);
    EXPECT_SINGLE(saturationBrightness);
    EXPECT_SINGLE(saturationShadowDetail);
    EXPECT_SINGLE(saturationContrast);
    EXPECT_SINGLE(saturationChroma);
    for (int k = 0; k < 4; k++)
        EXPECT_SINGLE(black.gcrTonerReductionParams[k]);
    EXPECT_SINGLE(black.cmReductionC);
    EXPECT_SINGLE(black.cmReductionM);
    for (int k = 0; k < 3; k++)
        EXPECT_SINGLE(illuminant[k]);
#undef EXPECT_SINGLE
    EXPECT_EQ(r.black.darkBlackMethod, 2);
    EXPECT_EQ(r.perceptualMethod, 1);
    EXPECT_EQ(r.colorimetricMethod, 2);
    EXPECT_EQ(r.colorimetricGamutMapping, 3);
    EXPECT_EQ(r.saturationMethod, 0);
    EXPECT_EQ(r.saturationDeviceHues, 35);
    EXPECT_EQ(r.totalInkLimit, 816);
    EXPECT_EQ(r.maxInk4, 1020);
    EXPECT_EQ(r.maxInk3, 765);
    EXPECT_EQ(r.maxInk2, 510);
    EXPECT_STREQ(r.illuminantDescription, "D65 daylight");
    EXPECT_EQ(r.optimized, 1);
    // Not carried: the enabled flag of GCR TR, and a chroma too small to be
    // written stays as it was.
    EXPECT_EQ(r.black.gcrTonerReduction, 0);
    EXPECT_EQ(r.perceptualChroma, 0.0);
    // Fields the text does not touch.
    EXPECT_EQ(r.aToBGridPoints, 11);
    EXPECT_EQ(r.profileVersion, 2);

    // Written again, the text is the same.
    r.black.gcrTonerReduction = 1;
    EXPECT_EQ(toText(r, 3), kGoldenFlags3);
}

TEST(SettingsText, TextWithoutEngineVersionChangesNothing)
{
    RurirezuBuildSettings r = defaults();
    const RurirezuBuildSettings before = r;
    std::string text = kGoldenFlags3;
    text.erase(text.find("Rurirezu Engine Version:"));
    fromText(r, text);
    EXPECT_TRUE(sameBlock(r, before));
    EXPECT_EQ(prof_SettingsFromText(&r, nullptr), 0);
    EXPECT_EQ(prof_SettingsFromText(nullptr, kGoldenFlags3), 0);
    EXPECT_TRUE(sameBlock(r, before));
}

TEST(SettingsText, TrackingIdLineOnlyForAValidId)
{
    RurirezuBuildSettings s = fixedSettings();
    memcpy(s.trackingId, "1234-5678", 10);
    EXPECT_EQ(toText(s, 0), "Rurirezu Engine Version: 20121113\nRurirezu Build Date: Sep 25 2013");
    // A full field without its NUL: no line, nothing read beyond the field.
    memcpy(s.trackingId, "7K3D-9A5H7", 10);
    EXPECT_EQ(toText(s, 3).find("Tracking ID:"), std::string::npos);
}

TEST(SettingsText, CmLimitFromAPercentageOnly)
{
    RurirezuBuildSettings r = defaults();
    fromText(r, std::string(kVersion) + "C+M Limit: 140\n");
    EXPECT_EQ(r.black.cmReductionC, single(0.3f));
    EXPECT_EQ(r.black.cmReductionM, (double)(1.0f - (140 / 100.0f) * 0.5f));
    EXPECT_NE(toText(r, 3).find("\nC+M Limit: 140% 0.30 0.30\n"), std::string::npos);
    // Percentage and factors: the factors win; nothing readable: unchanged.
    fromText(r, std::string(kVersion) + "C+M Limit: 150% 0.25 0.5\n");
    EXPECT_EQ(r.black.cmReductionC, 0.25);
    EXPECT_EQ(r.black.cmReductionM, 0.5);
    fromText(r, std::string(kVersion) + "C+M Limit: none\n");
    EXPECT_EQ(r.black.cmReductionC, 0.25);
}

TEST(SettingsText, RenderingMethods)
{
    struct Case {
        const char *lines;
        int32_t perceptual, colorimetric, saturation;
    } cases[] = {
        // Out-of-range numbers.
        {"Perceptual Method: 7\nColorimetric Method: 7\nSaturation Method: 7\n", 0, 0, 1},
        {"Perceptual Method: -1\nColorimetric Method: 3\nSaturation Method: 3\n", 0, 0, 1},
        {"Perceptual Method: 3\nColorimetric Method: 2\nSaturation Method: 2\n", 3, 2, 2},
        // Only the On/Off lines.
        {"Perceptual True Blue: On\nColorimetric True Blue: On\nSaturation Enhanced Gamut: On\n", 1, 1, 1},
        {"Perceptual True Blue: Off\nColorimetric True Blue: Onn\nSaturation Enhanced Gamut: on\n", 0, 0, 0},
        // The number wins over the On/Off line.
        {"Perceptual Method: 2\nPerceptual True Blue: On\nSaturation Method: 2\n"
         "Saturation Enhanced Gamut: Off\n", 2, 9, 2},
        // Neither line: perceptual and colorimetric keep theirs, saturation becomes 0.
        {"", 9, 9, 0},
        {"Perceptual Method: x\nSaturation Method: x\n", 9, 9, 0},
    };
    for (const Case &c : cases) {
        RurirezuBuildSettings r = defaults();
        r.perceptualMethod = r.colorimetricMethod = r.saturationMethod = 9;
        fromText(r, std::string(kVersion) + c.lines);
        EXPECT_EQ(r.perceptualMethod, c.perceptual) << c.lines;
        EXPECT_EQ(r.colorimetricMethod, c.colorimetric) << c.lines;
        EXPECT_EQ(r.saturationMethod, c.saturation) << c.lines;
    }
}

TEST(SettingsText, IlluminantD50IsLeftOutAndRestored)
{
    struct Case {
        double x, y, z;
        bool written;
    } cases[] = {
        {0.9642, 1.0, 0.8249, false},
        {0.9641, 0.9999, 0.8248, false},
        {0.9643, 1.0001, 0.825, false},
        {0.9640, 1.0, 0.8249, true},
        {0.9642, 1.0002, 0.8249, true},
        {0.9642, 1.0, 0.8251, true},
    };
    for (const Case &c : cases) {
        RurirezuBuildSettings s = defaults();
        s.illuminant[0] = c.x;
        s.illuminant[1] = c.y;
        s.illuminant[2] = c.z;
        EXPECT_EQ(toText(s, 1).find("Illuminant:") != std::string::npos, c.written)
            << c.x << " " << c.y << " " << c.z;
    }
    // Reading sets D50 (single precision) first; an incomplete line keeps it.
    for (const char *lines : {"", "Illuminant: 0.5 0.5\n"}) {
        RurirezuBuildSettings r = defaults();
        r.illuminant[0] = r.illuminant[1] = r.illuminant[2] = 7;
        fromText(r, std::string(kVersion) + lines);
        EXPECT_EQ(r.illuminant[0], single(0.9642));
        EXPECT_EQ(r.illuminant[1], 1.0);
        EXPECT_EQ(r.illuminant[2], single(0.8249));
    }
}

TEST(SettingsText, OutsideTextIsReadWithinItsBounds)
{
    const std::string longWord(2000, 'A');
    struct Case {
        const char *what;
        std::string lines;
        std::string trackingId;  // expected
        std::string description; // expected
    } cases[] = {
        {"2000-character tracking id", "Tracking ID: " + longWord + "\n", "OLD", ""},
        {"10-character tracking id", "Tracking ID: 7K3D-9A5H7\n", "OLD", ""},
        {"9-character tracking id", "Tracking ID: 7K3D-9A5H\n", "7K3D-9A5H", ""},
        {"tracking id up to white space", "Tracking ID:\t7K3D-9A5H\tx\n", "7K3D-9A5H", ""},
        {"empty tracking id line at the end", "Tracking ID: ", "OLD", ""},
        {"99-character description",
         "Illuminant desc: \"" + std::string(99, 'd') + "\"\n", "OLD", std::string(99, 'd')},
        {"100-character description", "Illuminant desc: \"" + std::string(100, 'd') + "\"\n", "OLD", ""},
        {"2000-character description", "Illuminant desc: \"" + longWord + "\"\n", "OLD", ""},
        {"description without closing quote", "Illuminant desc: \"open", "OLD", ""},
        {"description label at the very end", "Illuminant desc:", "OLD", ""},
        {"description label nearly at the end", "Illuminant desc: \"", "OLD", ""},
        {"empty description", "Illuminant desc: \"\"\n", "OLD", ""},
    };
    for (const Case &c : cases) {
        RurirezuBuildSettings r = defaults();
        strcpy(r.trackingId, "OLD");
        strcpy(r.illuminantDescription, "old description");
        // The label lines last, so that a label may end the text.
        fromText(r, std::string(kVersion) + c.lines);
        EXPECT_EQ(std::string(r.trackingId, strnlen(r.trackingId, 10)), c.trackingId) << c.what;
        EXPECT_EQ(r.trackingId[9], '\0') << c.what;
        EXPECT_EQ(std::string(r.illuminantDescription), c.description) << c.what;
    }
}

TEST(SettingsText, UnreadableNumbersKeepTheirFields)
{
    RurirezuBuildSettings r = defaults();
    r.optimized = 5;
    fromText(r, std::string(kVersion) +
                    "Total Ink Limit: 99999999999\n"
                    "Maximum 4/3/2 Inks: 1 2\n"
                    "GCR TR settings: 1 2 3\n"
                    "Black Ink Limit: none\n"
                    "Saturation Device Hues: -2147483649\n");
    RurirezuBuildSettings want = defaults();
    want.saturationMethod = 0; // neither of its lines could be read
    want.illuminant[0] = single(0.9642); // reset to D50 in single precision
    want.illuminant[2] = single(0.8249);
    EXPECT_TRUE(sameBlock(r, want));

    // Labels are found anywhere, values in scanf's forms.
    fromText(r, std::string("Total Ink Limit:\n  +900 Gamut Factor: 1e-1 Optimized: 3 ") + kVersion);
    EXPECT_EQ(r.totalInkLimit, 900);
    EXPECT_EQ(r.black.gamutFactor, single(0.1));
    EXPECT_EQ(r.optimized, 3);
}

// A number that is not finite as a float is as unreadable as a word: every
// line keeps its field, while a finite number on the same line is taken.
TEST(SettingsText, NonFiniteNumbersKeepTheirFields)
{
    const char *const labels[] = {
        "Black Ink Limit:", "Black Generation:", "Black Gamma:", "Black Beta:", "Black Phi:",
        "Dark Black Factor:", "Gamut Factor:", "Highlight Correction:", "Stretch Ratio:",
        "Backside Smoothing:", "Perceptual Brightness:", "Perceptual Shadow Detail:",
        "Perceptual Contrast:", "Perceptual Chroma:",
        "Saturation Enhanced Gamut Blue Correction:", "Saturation Brightness:",
        "Saturation Shadow Detail:", "Saturation Contrast:", "Saturation Chroma:",
    };
    const char *const numbers[] = {"nan", "NAN", "nan(1)", "-nan", "inf", "-inf", "INF",
                                   "infinity", "-Infinity", "1e39", "-1e39", "3.5e38",
                                   "0x1p200"};
    // What reading resets even when no line can be read.
    RurirezuBuildSettings unchanged = defaults();
    unchanged.saturationMethod = 0;
    unchanged.illuminant[0] = single(0.9642);
    unchanged.illuminant[2] = single(0.8249);

    for (const char *label : labels) {
        // The label is read: a finite number changes the block.
        RurirezuBuildSettings r = defaults();
        fromText(r, std::string(kVersion) + label + " 0.5\n");
        EXPECT_FALSE(sameBlock(r, unchanged)) << label;
        for (const char *number : numbers) {
            r = defaults();
            fromText(r, std::string(kVersion) + label + " " + number + "\n");
            EXPECT_TRUE(sameBlock(r, unchanged)) << label << " " << number;
        }
    }

    // Lines of several numbers need all of them readable.
    struct Case {
        const char *line;
        double gcr[4], cm[2], illuminant[3];
    } cases[] = {
        {"GCR TR settings: 0.1 0.2 0.3 0.4", {0.1, 0.2, 0.3, 0.4}, {0, 0}, {0.9642, 1, 0.8249}},
        {"GCR TR settings: 0.1 nan 0.3 0.4", {0, 0, 0, 0}, {0, 0}, {0.9642, 1, 0.8249}},
        {"GCR TR settings: 0.1 0.2 0.3 1e39", {0, 0, 0, 0}, {0, 0}, {0.9642, 1, 0.8249}},
        {"Illuminant: 0.95 1 1.089", {0, 0, 0, 0}, {0, 0}, {0.95, 1, 1.089}},
        {"Illuminant: 0.95 inf 1.089", {0, 0, 0, 0}, {0, 0}, {0.9642, 1, 0.8249}},
        {"Illuminant: -infinity 1 1.089", {0, 0, 0, 0}, {0, 0}, {0.9642, 1, 0.8249}},
        {"C+M Limit: 140% 0.2 0.25", {0, 0, 0, 0}, {0.2, 0.25}, {0.9642, 1, 0.8249}},
        // An unreadable factor leaves the percentage alone, as "140% x 0.25" does.
        {"C+M Limit: 140% x 0.25", {0, 0, 0, 0}, {0.3, 0.3}, {0.9642, 1, 0.8249}},
        {"C+M Limit: 140% nan 0.25", {0, 0, 0, 0}, {0.3, 0.3}, {0.9642, 1, 0.8249}},
        {"C+M Limit: 140% 0.2 1e39", {0, 0, 0, 0}, {0.3, 0.3}, {0.9642, 1, 0.8249}},
    };
    for (const Case &c : cases) {
        RurirezuBuildSettings r = defaults();
        fromText(r, std::string(kVersion) + c.line + "\n");
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(r.black.gcrTonerReductionParams[k], single(c.gcr[k])) << c.line;
        EXPECT_EQ(r.black.cmReductionC, single(c.cm[0])) << c.line;
        EXPECT_EQ(r.black.cmReductionM, single(c.cm[1])) << c.line;
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(r.illuminant[k], single(c.illuminant[k])) << c.line;
    }
}

// Integers within the 32-bit range are taken as written, whatever range
// their setting has; only the rendering methods are brought into range.
TEST(SettingsText, IntegersOutsideTheirSettingsRangeAreTakenAsTheyAre)
{
    RurirezuBuildSettings r = defaults();
    r.colorimetricMethod = 2;
    fromText(r, std::string(kVersion) +
                    "Total Ink Limit: 5000\n"
                    "Maximum 4/3/2 Inks: -1 2147483647 -2147483648\n"
                    "Dark Black Method: -7\n"
                    "Colorimetric Gamut Mapping: 99\n"
                    "Saturation Device Hues: -1\n"
                    "Optimized: 12\n"
                    "Colorimetric Method: 3\n");
    EXPECT_EQ(r.totalInkLimit, 5000);
    EXPECT_EQ(r.maxInk4, -1);
    EXPECT_EQ(r.maxInk3, INT32_MAX);
    EXPECT_EQ(r.maxInk2, INT32_MIN);
    EXPECT_EQ(r.black.darkBlackMethod, -7);
    EXPECT_EQ(r.colorimetricGamutMapping, 99);
    EXPECT_EQ(r.saturationDeviceHues, -1);
    EXPECT_EQ(r.optimized, 12);
    EXPECT_EQ(r.colorimetricMethod, 0);
}

TEST(SettingsText, HugeValuesStayWithinTheBlock)
{
    RurirezuBuildSettings s = fixedSettings();
    for (double *v : {&s.black.blackInkLimit, &s.black.blackGeneration, &s.black.darkBlackFactor,
                      &s.highlightCorrection, &s.perceptualBrightness, &s.perceptualShadowDetail,
                      &s.perceptualContrast, &s.perceptualChroma, &s.saturationBrightness,
                      &s.saturationShadowDetail, &s.saturationContrast, &s.saturationChroma,
                      &s.black.cmReductionC, &s.black.cmReductionM, &s.illuminant[0],
                      &s.illuminant[1], &s.illuminant[2]})
        *v = -1e308;
    std::string text = toText(s, 3);
    EXPECT_EQ(text.size(), 4095u);
    EXPECT_EQ(text.compare(0, 23, "Tracking ID: 7K3D-9A5H\n"), 0);
}

// --- Locale independence ---------------------------------------------------------

TEST(SettingsText, SameUnderADecimalCommaLocaleOnAnotherThread)
{
    locale_t comma = quillarDecimalCommaLocale();
    if (comma == (locale_t)0)
        GTEST_SKIP() << "no decimal-comma locale available or generable";
    std::string processLocale = setlocale(LC_ALL, nullptr);

    const RurirezuBuildSettings s = fixedSettings();
    const std::string textC = toText(s, 3);
    RurirezuBuildSettings readC = defaults();
    fromText(readC, textC);

    std::string textComma, probeBefore, probeAfter;
    RurirezuBuildSettings readComma = defaults();
    std::thread worker([&] {
        uselocale(comma);
        char probe[16];
        snprintf(probe, sizeof probe, "%4.2f", 1.5);
        probeBefore = probe;
        textComma = toText(s, 3);
        fromText(readComma, textC);
        snprintf(probe, sizeof probe, "%4.2f", 1.5);
        probeAfter = probe; // the thread keeps its own locale
        uselocale(LC_GLOBAL_LOCALE);
    });
    worker.join();

    ASSERT_EQ(probeBefore, "1,50") << "the locale does not use a decimal comma";
    EXPECT_EQ(probeAfter, "1,50");
    EXPECT_EQ(textComma, textC);
    EXPECT_EQ(textComma, kGoldenFlags3);
    EXPECT_TRUE(sameBlock(readComma, readC));
    EXPECT_EQ(readComma.black.blackInkLimit, single(0.95));
    EXPECT_EQ(setlocale(LC_ALL, nullptr), processLocale);
}
