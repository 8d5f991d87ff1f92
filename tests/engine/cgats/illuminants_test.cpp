#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/cgats/cgatsilluminants.h"
#include "engine/colour/spectral.h"

namespace {

struct Entry {
    const char *name;
    int firstNm;
    int count;
    double whiteX, whiteZ;
};

// The whole table, in order: a swapped entry, a wrong range or a mistyped
// white shows here.
const Entry kTable[CGATS_ILLUMINANT_COUNT] = {
    {"F2", 380, 41, 0.9919, 0.6739},          {"F3", 380, 41, 0.9504, 1.0875},
    {"F11", 380, 38, 1.0096, 0.6435},         {"F12", 380, 41, 1.0811, 0.3929},
    {"D65", 300, 54, 0.9504, 1.0889},         {"A", 300, 54, 1.0985, 0.3558},
    {"D55", 300, 54, 0.9568, 0.9215},         {"D75", 300, 54, 0.9497, 1.2264},
    {"E", 350, 42, 1.0, 1.0},                 {"storelight", 340, 42, 0.9545, 0.591},
    {"mdaylight", 340, 42, 0.9218, 0.9601},   {"homelight", 340, 42, 1.1461, 0.2717},
    {"C", 340, 49, 0.9807, 1.1823},           {"GTI Daylight", 340, 42, 0.8922, 0.6471},
    {"GTI Storelight", 340, 42, 0.8911, 0.7521}, {"GTI Homelight", 340, 42, 1.1179, 0.2976},
    {"B", 350, 41, 0.9907, 0.8522},
};

TEST(CgatsIlluminants, TableHoldsNamesRangesAndWhitesInOrder)
{
    for (int i = 0; i < CGATS_ILLUMINANT_COUNT; i++) {
        const CGATSIlluminant &e = cgats_illuminants[i];
        SCOPED_TRACE(kTable[i].name);
        EXPECT_STREQ(e.name, kTable[i].name);
        EXPECT_EQ(e.firstNm, kTable[i].firstNm);
        EXPECT_EQ(e.count, kTable[i].count);
        EXPECT_DOUBLE_EQ(e.whiteX, kTable[i].whiteX);
        EXPECT_DOUBLE_EQ(e.whiteY, 1.0);
        EXPECT_DOUBLE_EQ(e.whiteZ, kTable[i].whiteZ);
        ASSERT_NE(e.spd, nullptr);
        for (int k = 0; k < e.count; k++)
            EXPECT_GE(e.spd[k], 0.0) << "value " << k;
    }
}

TEST(CgatsIlluminants, LightBoothWhitesShareTheirBoothsDistribution)
{
    const auto &t = cgats_illuminants;
    EXPECT_EQ(t[13].spd, t[10].spd);  // GTI Daylight: mdaylight
    EXPECT_EQ(t[14].spd, t[9].spd);   // GTI Storelight: storelight
    EXPECT_EQ(t[15].spd, t[11].spd);  // GTI Homelight: homelight
    EXPECT_DOUBLE_EQ(t[9].spd[0], 0.31378);
    EXPECT_DOUBLE_EQ(t[9].spd[41], 1.5467);
    EXPECT_DOUBLE_EQ(t[10].spd[20], 24.0596);
    EXPECT_DOUBLE_EQ(t[11].spd[41], 51.2564);
    for (int k = 0; k < 42; k++)
        EXPECT_EQ(t[8].spd[k], 1.0);
}

// The white of each CIE distribution, integrated with the engine's CIE 1931
// observer (10 nm, 360..830 nm), against the published 2° white of that
// illuminant (CIE 15:2004, 5 nm). The 10 nm steps and ranges cut short of
// 830 nm leave up to 0.002 between the two, and up to 0.006 for the
// fluorescent lamps, whose mercury lines lie between the 10 nm steps; a
// dropped line, a wrong or shifted table value moves the white by far more
// (the lines alone make 0.12 of Z for F11).
struct CieWhite {
    int index;
    double x, z;
    double tolerance;
};

const CieWhite kCieWhites[] = {
    {0, 0.99186, 0.67393, 0.006},   // F2
    {1, 1.03754, 0.49861, 0.006},   // F3: the distribution's own white, not the stored one
    {2, 1.00962, 0.64350, 0.006},   // F11
    {3, 1.08046, 0.39228, 0.006},   // F12
    {4, 0.95047, 1.08883, 0.002},   // D65
    {5, 1.09850, 0.35585, 0.002},   // A
    {6, 0.95682, 0.92149, 0.002},   // D55
    {7, 0.94972, 1.22638, 0.002},   // D75
    {8, 1.00000, 1.00000, 0.002},   // E
    {12, 0.98074, 1.18232, 0.002},  // C
    {16, 0.99072, 0.85223, 0.002},  // B
};

void whiteOf(const CGATSIlluminant &e, double xyz[3])
{
    std::vector<double> reflector(48, 1.0);
    ASSERT_EQ(spec_SpectrumToXYZIlluminant(reflector.data(), 360, 48, xyz, e.spd, e.firstNm,
                                           e.count),
              0);
    for (int i = 0; i < 3; i++)
        xyz[i] /= 100.0;
}

TEST(CgatsIlluminants, CieDistributionsIntegrateToTheirPublishedWhites)
{
    for (const CieWhite &w : kCieWhites) {
        const CGATSIlluminant &e = cgats_illuminants[w.index];
        SCOPED_TRACE(e.name);
        double xyz[3];
        whiteOf(e, xyz);
        EXPECT_NEAR(xyz[1], 1.0, 1e-9);
        EXPECT_NEAR(xyz[0], w.x, w.tolerance);
        EXPECT_NEAR(xyz[2], w.z, w.tolerance);
        if (w.index != 1) {
            // The stored white is the distribution's white.
            EXPECT_NEAR(xyz[0], e.whiteX, w.tolerance);
            EXPECT_NEAR(xyz[2], e.whiteZ, w.tolerance);
        }
    }
}

TEST(CgatsIlluminants, F3StoresADaylightWhiteThatSelectsIt)
{
    double xyz[3];
    whiteOf(cgats_illuminants[1], xyz);
    // The distribution is the warm-white F3; its stored white is not.
    EXPECT_GT(fabs(xyz[0] - cgats_illuminants[1].whiteX), 0.05);
    EXPECT_EQ(cgats_findIlluminant(0.9504, 1.0, 1.0875), 1);
}

struct Lookup {
    double x, y, z;
    int expected;
    const char *why;
};

const Lookup kLookups[] = {
    {0.9504, 1.0, 1.0889, 4, "D65"},
    {0.9642, 1.0, 0.8249, -1, "D50 is not in the table"},
    {0.9504, 1.0, 1.0875, 1, "the white stored for F3"},
    {0.9504, 1.0, 1.0882, 4, "near both F3 and D65: the last entry wins"},
    {0.9218, 1.0, 0.9601, 10, "mdaylight"},
    {0.8922, 1.0, 0.6471, 13, "GTI Daylight, not mdaylight"},
    {0.9907, 1.0, 0.8522, 16, "B, the last entry"},
    {0.9919, 1.0, 0.6739, 0, "F2, the first entry"},
    {0.99185, 1.0, 0.67385, 0, "within 0.001 in every component"},
    {0.9919, 1.0015, 0.6739, -1, "Y off by more than 0.001"},
    {0.9931, 1.0, 0.6739, -1, "X off by more than 0.001"},
    {0.9919, 1.0, 0.6725, -1, "Z off by more than 0.001"},
    {0.0, 0.0, 0.0, -1, "black"},
};

TEST(CgatsIlluminants, FindIlluminantByWhite)
{
    for (const Lookup &l : kLookups)
        EXPECT_EQ(cgats_findIlluminant(l.x, l.y, l.z), l.expected) << l.why;
}

struct DataSetWhiteCase {
    const char *text;  // NULL: neither ILLUMINANT nor MEASUREMENT_SOURCE
    float x, z;
    int emissive;
};

const float kD50X = 0.9642f, kD50Z = 0.8249f;

const DataSetWhiteCase kDataSetWhites[] = {
    {NULL, kD50X, kD50Z, 0},
    {"", kD50X, kD50Z, 0},
    {"D50", kD50X, kD50Z, 0},
    {"D55", 0.9568f, 0.9214f, 0},
    {"D65", 0.9504f, 1.0889f, 0},
    {"D75", 0.9496f, 1.2261f, 0},
    {"A", 1.0985f, 0.3558f, 0},
    {"B", 0.9907f, 0.8522f, 0},
    {"C", 0.9807f, 1.1823f, 0},
    {"E", 1.0f, 1.0f, 0},
    {"F2", 0.99187f, 0.67395f, 0},
    {"F7", 0.95044f, 1.08755f, 0},
    {"F11", 1.00966f, 0.6437f, 0},
    {"6500K", 0.9504f, 1.0889f, 0},
    {"6500", 0.9504f, 1.0889f, 0},
    {"5500K", 0.9568f, 0.9214f, 0},
    {"7500K", 0.9496f, 1.2261f, 0},
    {"5000K", kD50X, kD50Z, 0},
    {"D93", kD50X, kD50Z, 0},
    {"9300K", kD50X, kD50Z, 0},
    {"F12", kD50X, kD50Z, 0},
    {"d65", kD50X, kD50Z, 0},
    {"65000K", kD50X, kD50Z, 0},  // six characters
    {"65K0", kD50X, kD50Z, 0},    // fourth character not a digit
    {"D65 daylight", 0.9504f, 1.0889f, 0},
    {" D65", kD50X, kD50Z, 0},    // the token is empty
    {"Illumination=D65", 0.9504f, 1.0889f, 0},
    {"Mode=Reflective Illumination=A Filter=None", 1.0985f, 0.3558f, 0},
    {"Mode=Emissive", kD50X, kD50Z, 1},
    {"Illumination=6500K Mode=Emissive", 0.9504f, 1.0889f, 1},
    {"Illumination= D65", kD50X, kD50Z, 0},
};

TEST(CgatsIlluminants, DataSetWhiteFromIlluminantText)
{
    for (const DataSetWhiteCase &c : kDataSetWhites) {
        SCOPED_TRACE(c.text != NULL ? std::string("\"") + c.text + "\"" : std::string("NULL"));
        float white[3] = {-1.0f, -1.0f, -1.0f};
        int32_t emissive = -1;
        cgats_illuminantWhite(c.text, white, &emissive);
        EXPECT_FLOAT_EQ(white[0], c.x);
        EXPECT_FLOAT_EQ(white[1], 1.0f);
        EXPECT_FLOAT_EQ(white[2], c.z);
        EXPECT_EQ(emissive, c.emissive);
    }
    cgats_illuminantWhite("D65", NULL, NULL);  // no output wanted: no crash
}

}  // namespace
