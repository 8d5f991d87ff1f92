// The perceptual and saturation tables of profiles built from an uncoated
// paper's measurements (FOGRA29L: its black prints at L* 26, so the tables
// must lift the PCS's dark colours onto the printer): colours keep their
// hue and some chroma, and dark colours keep their hue order. Colours go
// through Little CMS and back to L*a*b* through the profile's colorimetric
// device-to-PCS table. The version-4 tables print the perceptual black as
// the printer's black. The PCS-to-device tables use small grids; the faults
// these tests catch (dark colours sent to other hues or to the neutral
// black, a version-4 black lighter than the printer's) show on them as on
// the default grids.

#include <gtest/gtest.h>
#include <lcms2.h>
#include <math.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/api/cmm_build.h"
#include "engine/api/cmm_colour.h"
#include "engine/api/cmm_profile.h"
#include "engine/api/prof.h"
#include "tests/support/huefigures.h"

namespace {

const std::string kFogra29 = std::string(QUILLAR_TEST_DATA) + "/cgats/system/FOGRA29L.ti3";

// FOGRA29L with the default settings but 9-point PCS-to-device grids, in
// ICC version 2 or 4; built once per version.
const std::vector<uint8_t> &fogra29(int version)
{
    static std::map<int, std::vector<uint8_t>> built;
    auto found = built.find(version);
    if (found != built.end())
        return found->second;
    std::vector<uint8_t> &image = built[version];
    RurirezuSession *session = PROF_CreateSession();
    RurirezuSettings s;
    PROF_GetSettings(session, &s);
    s.perceptualGridPoints = s.colorimetricGridPoints = s.saturationGridPoints = 9;
    s.profileVersion = version;
    PROF_SetSettings(session, &s);
    uint8_t *buffer = nullptr;
    if (PROF_AddMeasurementFile(session, kFogra29.c_str()) == 0 &&
        PROF_CreateProfileToMemory(session, &buffer) == 0) {
        const uint32_t size = (uint32_t)buffer[0] << 24 | (uint32_t)buffer[1] << 16 |
                              (uint32_t)buffer[2] << 8 | buffer[3];
        image.assign(buffer, buffer + size);
    }
    PROF_FreeProfileBuffer(&buffer);
    PROF_DestroySession(&session);
    return image;
}

struct Profile {
    cmsHPROFILE p = nullptr;
    explicit Profile(const std::vector<uint8_t> &image)
    {
        if (!image.empty())
            p = cmsOpenProfileFromMem(image.data(), (cmsUInt32Number)image.size());
    }
    ~Profile()
    {
        if (p)
            cmsCloseProfile(p);
    }
};

struct Case {
    int version;
    int intent;
    const char *name;
};

const Case kCases[] = {
    {2, INTENT_PERCEPTUAL, "version 2, perceptual"},
    {2, INTENT_SATURATION, "version 2, saturation"},
    {4, INTENT_PERCEPTUAL, "version 4, perceptual"},
    {4, INTENT_SATURATION, "version 4, saturation"},
};

// The chromatic colours of the 17^3 sRGB cube (C* >= 20): none made
// neutral (C* < 5), at most 1 % moved more than 30 degrees in hue; dark
// colours around the hue circle keep their order and turn once around.
TEST(ProfRendering, UncoatedPaperKeepsHues)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        Profile profile(fogra29(c.version));
        ASSERT_NE(profile.p, nullptr);
        huefigures::Figures f;
        ASSERT_TRUE(huefigures::measure(profile.p, c.intent, &f));
        ASSERT_GT(f.chromatic.size(), 4000u);
        std::string moved; // the first ten, for the failure message
        int listed = 0;
        for (const huefigures::Sample &s : f.chromatic)
            if ((s.neutral() || s.moved()) && listed++ < 10)
                moved += "sRGB " + std::to_string(s.rgb[0] / 257) + " " +
                         std::to_string(s.rgb[1] / 257) + " " + std::to_string(s.rgb[2] / 257) +
                         ": LCh " + std::to_string(s.in.L) + " " + std::to_string(s.in.C) + " " +
                         std::to_string(s.in.h) + " prints as " + std::to_string(s.out.L) + " " +
                         std::to_string(s.out.C) + " " + std::to_string(s.out.h) + "\n";
        EXPECT_EQ(f.neutral, 0) << moved;
        EXPECT_LE(f.moved, (int)(f.chromatic.size() / 100)) << moved;
        EXPECT_EQ(f.reversals, 0);
        EXPECT_NEAR(f.turn, 360.0, 1.0);
    }
}

// Dark saturated colours print in their own hue, neither neutral nor as
// light colours (the printer's black is L* 29 relative to its paper; a
// table that sends dark colours astray prints the dark red as a light
// magenta of L* 56 and the dark green as the neutral black).
TEST(ProfRendering, DarkColoursPrintInTheirHue)
{
    struct Colour {
        const char *name;
        cmsCIELab lab;
    };
    const Colour colours[] = {
        {"dark red", {25.0, 30.3, 17.5}},
        {"dark green", {25.0, -35.0, 0.0}},
        {"dark blue", {20.0, 10.0, -40.0}},
        {"dark brown", {28.0, 12.0, 20.0}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        Profile profile(fogra29(c.version));
        ASSERT_NE(profile.p, nullptr);
        huefigures::Printing printing(profile.p, c.intent);
        ASSERT_TRUE(printing.ok());
        for (const Colour &colour : colours) {
            const huefigures::LCh in = huefigures::lchOf(colour.lab);
            const huefigures::LCh out = huefigures::lchOf(printing.printLab(colour.lab));
            EXPECT_GE(out.C, 8.0) << colour.name;
            EXPECT_LE(fabs(huefigures::hueDifference(in.h, out.h)), 25.0)
                << colour.name << ": hue " << in.h << " prints as " << out.h;
            EXPECT_LE(out.L, 50.0) << colour.name;
        }
        // sRGB (110, 30, 20), a dark red.
        const uint16_t rgb[3] = {110 * 257, 30 * 257, 20 * 257};
        const huefigures::LCh in = huefigures::lchOf(printing.sourceOf(rgb));
        const huefigures::LCh out = huefigures::lchOf(printing.printRGB(rgb));
        EXPECT_LE(fabs(huefigures::hueDifference(in.h, out.h)), 25.0)
            << "hue " << in.h << " prints as " << out.h;
        EXPECT_GE(out.C, 8.0);
        EXPECT_LE(out.L, 50.0);
    }
}

// The six corners of sRGB keep their hue within 30 degrees, except in the
// saturation table the corners the device-hue setting puts on the
// printer's own inks (by default red, yellow and magenta): the saturation
// table's other corners go to the printer's most saturated colour of their
// own hue, not to a fixed hue (a fixed blue of CIELAB hue 270 turned the
// sRGB blue by 36 degrees towards cyan).
TEST(ProfRendering, SRGBCornersKeepTheirHue)
{
    RurirezuSession *session = PROF_CreateSession();
    RurirezuSettings settings;
    PROF_GetSettings(session, &settings);
    PROF_DestroySession(&session);
    const int deviceHues = settings.saturationDeviceHues;
    // In the order of the device-hue bits.
    const uint8_t corners[6][3] = {{255, 0, 0}, {255, 255, 0}, {0, 255, 0},
                                   {0, 255, 255}, {0, 0, 255}, {255, 0, 255}};
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        Profile profile(fogra29(c.version));
        ASSERT_NE(profile.p, nullptr);
        huefigures::Printing printing(profile.p, c.intent);
        ASSERT_TRUE(printing.ok());
        for (int i = 0; i < 6; ++i) {
            if (c.intent == INTENT_SATURATION && (deviceHues & (1 << i)))
                continue;
            const uint16_t rgb[3] = {(uint16_t)(corners[i][0] * 257), (uint16_t)(corners[i][1] * 257),
                                     (uint16_t)(corners[i][2] * 257)};
            const huefigures::LCh in = huefigures::lchOf(printing.sourceOf(rgb));
            const huefigures::LCh out = huefigures::lchOf(printing.printRGB(rgb));
            EXPECT_LE(fabs(huefigures::hueDifference(in.h, out.h)), 30.0)
                << "corner " << i << ": hue " << in.h << " prints as " << out.h;
            EXPECT_GE(out.C, 15.0) << "corner " << i;
        }
    }
}

// A version-4 profile's perceptual and saturation tables take their PCS
// black to be the perceptual black (L* 3.14, onto which the version-4
// device-to-PCS tables map the printer's black) and print it with the
// device values that the version-2 tables give for XYZ 0: each channel
// within 1 %, the printed colour within 0.3 L*. sRGB black, which Little
// CMS hands to a version-4 table as the perceptual black, then prints as
// dark as through the version-2 profile. (A table that reaches the black
// only at XYZ 0 blends the printer's black with the lighter grey of its
// next grid node there.)
TEST(ProfRendering, Version4TablesPrintThePerceptualBlackAsTheBlack)
{
    Profile v2(fogra29(2)), v4(fogra29(4));
    ASSERT_NE(v2.p, nullptr);
    ASSERT_NE(v4.p, nullptr);
    // The ICC's perceptual black, 0.0034731 of the D50 white, as 16-bit XYZ
    // (1.0 = 32768).
    const cmsCIEXYZ *d50 = cmsD50_XYZ();
    const uint16_t zero[3] = {0, 0, 0};
    const uint16_t perceptualBlack[3] = {(uint16_t)lround(0.0034731 * d50->X * 32768.0),
                                         (uint16_t)lround(0.0034731 * d50->Y * 32768.0),
                                         (uint16_t)lround(0.0034731 * d50->Z * 32768.0)};
    huefigures::Printing colours(v2.p, INTENT_RELATIVE_COLORIMETRIC);
    ASSERT_TRUE(colours.ok());
    const struct {
        int intent;
        cmsTagSignature table;
    } tables[] = {{INTENT_PERCEPTUAL, cmsSigBToA0Tag}, {INTENT_SATURATION, cmsSigBToA2Tag}};
    for (const auto &t : tables) {
        SCOPED_TRACE(t.intent);
        const cmsPipeline *lut2 = (const cmsPipeline *)cmsReadTag(v2.p, t.table);
        const cmsPipeline *lut4 = (const cmsPipeline *)cmsReadTag(v4.p, t.table);
        ASSERT_NE(lut2, nullptr);
        ASSERT_NE(lut4, nullptr);
        uint16_t black2[4] = {}, black4[4] = {};
        cmsPipelineEval16(zero, black2, lut2);
        cmsPipelineEval16(perceptualBlack, black4, lut4);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(black4[c] / 655.35, black2[c] / 655.35, 1.0) << "channel " << c;
        EXPECT_NEAR(colours.labOfDevice(black4).L, colours.labOfDevice(black2).L, 0.3);
        // Greys keep the tones of the version-2 table: a version-4 grey
        // prints as the version-2 grey it stands for, the ICC's
        // (XYZ - 0.0034731 D50) / (1 - 0.0034731), within 0.1 L* (a table
        // that also scaled its greys from the perceptual black printed them
        // up to 0.25 darker).
        for (double L : {8.0, 20.0, 50.0}) {
            cmsCIELab grey = {L, 0, 0};
            cmsCIEXYZ xyz;
            cmsLab2XYZ(d50, &xyz, &grey);
            const double x4[3] = {xyz.X, xyz.Y, xyz.Z}, w[3] = {d50->X, d50->Y, d50->Z};
            uint16_t in4[3], in2[3];
            for (int c = 0; c < 3; ++c) {
                in4[c] = (uint16_t)lround(x4[c] * 32768.0);
                in2[c] = (uint16_t)lround((x4[c] - 0.0034731 * w[c]) / (1.0 - 0.0034731) * 32768.0);
            }
            uint16_t d2[4] = {}, d4[4] = {};
            cmsPipelineEval16(in2, d2, lut2);
            cmsPipelineEval16(in4, d4, lut4);
            EXPECT_NEAR(colours.labOfDevice(d4).L, colours.labOfDevice(d2).L, 0.1) << "grey L* " << L;
        }

        huefigures::Printing printing2(v2.p, t.intent), printing4(v4.p, t.intent);
        ASSERT_TRUE(printing2.ok() && printing4.ok());
        const uint16_t srgbBlack[3] = {0, 0, 0};
        EXPECT_NEAR(printing4.printRGB(srgbBlack).L, printing2.printRGB(srgbBlack).L, 0.3);
    }
}

// A chain between a version-2 and a version-4 profile moves the perceptual
// black at the junction for the saturation intent as for the perceptual
// one, since both tables of a version-4 profile work to it: the engine's
// own links from FOGRA29L to FOGRA29L print black and dark greys as the
// chain between the two version-2 profiles does, whichever side is version
// 4 (without the move the saturation shadows printed up to 1 L* apart).
TEST(ProfRendering, MixedVersionChainsPrintTheShadowsOfSameVersionChains)
{
    const std::vector<uint8_t> &image2 = fogra29(2), &image4 = fogra29(4);
    ASSERT_FALSE(image2.empty());
    ASSERT_FALSE(image4.empty());
    auto open = [](const std::vector<uint8_t> &image) {
        return CMM_OpenProfileFromMemorySized(image.data(), (uint32_t)image.size());
    };
    ICCProfile *v2 = open(image2), *v4 = open(image4), *measure = open(image2);
    ASSERT_NE(v2, nullptr);
    ASSERT_NE(v4, nullptr);
    ASSERT_NE(measure, nullptr);
    // L* of K-only greys through the link, printed on the destination (the
    // same printer whatever its profile's version).
    auto shadows = [&](ICCProfile *source, ICCProfile *destination, int intent) {
        ICCProfile *list[2] = {source, destination};
        int32_t intents[2] = {intent, intent};
        uint32_t options[1] = {0};
        ICCProfile *link = CMM_CreateDeviceLink(list, 2, intents, options);
        std::vector<double> lightness;
        for (float k : {1.0f, 0.9f, 0.8f, 0.6f}) {
            float in[4] = {0, 0, 0, k}, device[4] = {}, xyz[3] = {}, lab[3] = {-1, 0, 0};
            if (link && CMM_ApplyDeviceLink(link, in, device) == 0 &&
                CMM_DeviceToXYZ(measure, 1, device, xyz) == 0)
                CMM_XYZToLab(xyz, lab);
            lightness.push_back(lab[0]);
        }
        if (link)
            ICC_Close(&link);
        return lightness;
    };
    for (int intent : {INTENT_PERCEPTUAL, INTENT_SATURATION}) {
        SCOPED_TRACE(intent);
        const std::vector<double> same = shadows(v2, v2, intent);
        ASSERT_GT(same[0], 0.0);
        const struct {
            ICCProfile *source, *destination;
            const char *name;
        } mixed[] = {{v2, v4, "version 2 to 4"}, {v4, v2, "version 4 to 2"}};
        for (const auto &m : mixed) {
            SCOPED_TRACE(m.name);
            const std::vector<double> got = shadows(m.source, m.destination, intent);
            for (size_t i = 0; i < same.size(); ++i)
                EXPECT_NEAR(got[i], same[i], 0.3) << "grey " << i;
        }
    }
    ICC_Close(&measure);
    ICC_Close(&v4);
    ICC_Close(&v2);
}

} // namespace
