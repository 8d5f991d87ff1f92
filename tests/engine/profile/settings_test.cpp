#include "engine/profile/settings.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <string.h>

#include <set>
#include <string>

#include "engine/profile/trackingid.h"

TEST(BuildSettings, DefaultsOfANewSession)
{
    RurirezuBuildSettings s;
    memset(&s, 0x5A, sizeof s);
    prof_SetDefaultBuildSettings(&s);
    EXPECT_EQ(s.aToBGridPoints, 11);
    EXPECT_EQ(s.perceptualGridPoints, 31);
    EXPECT_EQ(s.colorimetricGridPoints, 62);
    EXPECT_EQ(s.saturationGridPoints, 16);
    EXPECT_EQ(s.stretchRatio, 1.0);
    EXPECT_EQ(s.colorimetricGamutMapping, 3);
    EXPECT_EQ(s.saturationMethod, 1);
    EXPECT_EQ(s.saturationDeviceHues, 35);
    EXPECT_EQ(s.saturationBlueCorrection, 1.0);
    EXPECT_EQ(s.backsideSmoothing, 1.0);
    EXPECT_EQ(s.maxInk4, 1020);
    EXPECT_EQ(s.maxInk3, 765);
    EXPECT_EQ(s.maxInk2, 510);
    EXPECT_EQ(s.totalInkLimit, 1020);
    EXPECT_EQ(s.black.blackInkLimit, 1.0);
    EXPECT_EQ(s.black.blackGeneration, 0.8);
    EXPECT_EQ(s.black.gamutFactor, 1.0);
    EXPECT_EQ(s.black.blackBeta, 0.4);
    EXPECT_EQ(s.black.blackGamma, 2.0);
    EXPECT_EQ(s.includeCalibration, 1);
    EXPECT_EQ(s.profileVersion, 2);
    EXPECT_EQ(s.multiThreaded, 1);
    EXPECT_EQ(s.illuminant[0], 0.9642);
    EXPECT_EQ(s.illuminant[1], 1.0);
    EXPECT_EQ(s.illuminant[2], 0.8249);

    // Everything else is zero, padding included: clear the defaults and
    // compare the whole block with zeros.
    s.aToBGridPoints = s.perceptualGridPoints = s.colorimetricGridPoints = s.saturationGridPoints = 0;
    s.stretchRatio = s.saturationBlueCorrection = s.backsideSmoothing = 0;
    s.colorimetricGamutMapping = s.saturationMethod = s.saturationDeviceHues = 0;
    s.maxInk4 = s.maxInk3 = s.maxInk2 = s.totalInkLimit = 0;
    s.black.blackInkLimit = s.black.blackGeneration = s.black.gamutFactor = 0;
    s.black.blackBeta = s.black.blackGamma = 0;
    s.includeCalibration = s.profileVersion = s.multiThreaded = 0;
    s.illuminant[0] = s.illuminant[1] = s.illuminant[2] = 0;
    RurirezuBuildSettings zero;
    memset(&zero, 0, sizeof zero);
    EXPECT_EQ(memcmp(&s, &zero, sizeof s), 0);
    prof_SetDefaultBuildSettings(nullptr);
}

TEST(TrackingId, Alphabet)
{
    std::string a(PROF_TRACKING_ID_ALPHABET);
    ASSERT_EQ(a.size(), 16u);
    std::set<char> symbols(a.begin(), a.end());
    EXPECT_EQ(symbols.size(), 16u);
    int digits = 0, capitals = 0;
    for (char c : a) {
        digits += c >= '2' && c <= '9';
        capitals += isupper((unsigned char)c) != 0;
    }
    EXPECT_EQ(digits, 8);
    EXPECT_EQ(capitals, 8);
}

TEST(TrackingId, Validity)
{
    const std::string a(PROF_TRACKING_ID_ALPHABET);
    std::string first = a.substr(0, 4) + "-" + a.substr(4, 4);
    std::string last = a.substr(8, 4) + "-" + a.substr(12, 4);
    // A symbol outside the alphabet: a capital letter not in it.
    char stranger = 0;
    for (char c = 'A'; c <= 'Z' && !stranger; c++)
        if (a.find(c) == std::string::npos)
            stranger = c;
    ASSERT_NE(stranger, 0);
    auto lowered = [](std::string t) {
        for (char &c : t)
            if (isupper((unsigned char)c)) {
                c = (char)tolower((unsigned char)c);
                break;
            }
        return t;
    };
    struct Case {
        std::string text;
        int valid;
    } cases[] = {
        {first, 1},
        {last, 1},
        {first.substr(0, 8), 0},                          // too short
        {first + a[0], 0},                                // too long
        {a.substr(0, 4) + a[4] + a.substr(5, 4), 0},      // no hyphen
        {a.substr(0, 3) + "-" + a.substr(3, 5), 0},       // hyphen misplaced
        {std::string(1, stranger) + first.substr(1), 0},
        {"1234-5678", 0},                                 // 1 is not a symbol
        {lowered(first), 0},                              // lower-case letter
        {"", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(prof_IsValidTrackingId(c.text.c_str()), c.valid) << c.text;
    EXPECT_EQ(prof_IsValidTrackingId(nullptr), 0);

    // A full 10-byte field without NUL is read no further than its 10 bytes.
    char *field = new char[10];
    memcpy(field, (first + a[1]).data(), 10);
    EXPECT_EQ(prof_IsValidTrackingId(field), 0);
    delete[] field;
}
