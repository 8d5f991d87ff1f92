// The settings being edited: presets chosen by file extension, page-unit
// getters and conversions, black curves of settings not yet applied, and
// the object's lifetime.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "colour-math/app/currentprofiledata.h"
#include "tests/colour-math/colourmath_test_util.h"

namespace
{

using namespace colourmathtest;

// Resets the shared object to the engine's defaults.
void ResetToDefaults()
{
    CCurrentProfileData::Instance().Load(Wide(kProfileDataDir + "no_settings.txt"));
}

TEST(CurrentProfileData, ConversionsBetweenPageAndDataSet)
{
    struct Case {
        double (*f)(double);
        double x, expected;
    } cases[] = {
        {&CCurrentProfileData::GammaFromPercent, 100, 1},
        {&CCurrentProfileData::GammaFromPercent, 50, 2},
        {&CCurrentProfileData::GammaFromPercent, 0, 3},
        {&CCurrentProfileData::PercentFromGamma, 1, 100},
        {&CCurrentProfileData::PercentFromGamma, 2, 50},
        {&CCurrentProfileData::PercentFromGamma, 3, 0},
        {&CCurrentProfileData::ComplementPercent, 80, 20},
        {&CCurrentProfileData::ComplementPercent, 0, 100},
        {&CCurrentProfileData::FractionToPercent, 0.4, 40},
        {&CCurrentProfileData::ToPercent, 0.25, 25},
        {&CCurrentProfileData::PercentToFraction, 150, 1.5},
        {&CCurrentProfileData::PercentToFraction, 35, 0.35},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(c.f(c.x), c.expected) << c.x;
}

TEST(CurrentProfileData, DefaultsInPageUnits)
{
    ResetToDefaults();
    CCurrentProfileData &data = CCurrentProfileData::Instance();
    EXPECT_DOUBLE_EQ(data.GetInvertedBlackGeneration(), 20);
    EXPECT_DOUBLE_EQ(data.GetBlackGammaPercent(), 50);
    EXPECT_DOUBLE_EQ(data.GetTotalInkLimit(), 400);
    EXPECT_DOUBLE_EQ(data.GetBlackInkLimit(), 100);
    EXPECT_DOUBLE_EQ(data.GetBlackBetaPercent(), 40);
    EXPECT_DOUBLE_EQ(data.GetGamutFactorPercent(), 100);
    EXPECT_DOUBLE_EQ(data.GetBlackPhiPercent(), 0);
    EXPECT_EQ(data.GetColorimetricGamutMapping(), 3);
    EXPECT_EQ(data.GetSaturationMethod(), 1);
    EXPECT_EQ(data.GetPerceptualMethod(), 0);
    double v = -1;
    EXPECT_EQ(data.GetCMLimit(v), 0);
    EXPECT_EQ(v, 200);
    int i = -1;
    EXPECT_EQ(data.GetSaturationDeviceHues(i), 0);
    EXPECT_EQ(i, 35);

    EXPECT_EQ(data.SetDarkBlack(1, 30), 0);
    int method = 0;
    double factor = 0;
    EXPECT_EQ(data.GetDarkBlack(method, factor), 0);
    EXPECT_EQ(factor, 30);
    EXPECT_EQ(data.SetDarkBlack(3, 30), 0);
    EXPECT_EQ(data.GetDarkBlack(method, factor), 0);
    EXPECT_EQ(method, 3);
    EXPECT_EQ(factor, 0);
    EXPECT_EQ(data.SetOptimized(1), 0);
    EXPECT_EQ(data.SetOptimized(2), -2);
    EXPECT_EQ(data.GetOptimized(i), 0);
    EXPECT_EQ(i, 1);
}

// A profile made with a black ink limit of 85, saved under several names:
// the names of profiles load its settings; every other name takes the
// measurement-file route, which cannot read it and leaves the defaults.
TEST(CurrentProfileData, PresetKindFollowsTheExtension)
{
    std::vector<std::uint8_t> image;
    {
        CProfileDataSet maker;
        ASSERT_EQ(maker.LoadFromMeasurementFile(Wide(kProfileDataDir + "cmyk_measurements.txt")), 0);
        ASSERT_EQ(maker.SetLocalizedDescription(L"Preset"), 0);
        ASSERT_EQ(maker.SetBlackInkLimit(85), 0);
        maker.SetAToBGridPoints(9);
        maker.SetPerceptualGridPoints(9);
        maker.SetColorimetricGridPoints(9);
        maker.SetSaturationGridPoints(9);
        std::uint8_t *buffer = nullptr;
        ASSERT_EQ(maker.CreateProfile(&buffer), 0);
        const std::uint32_t size = std::uint32_t(buffer[0]) << 24 | std::uint32_t(buffer[1]) << 16 |
                                   std::uint32_t(buffer[2]) << 8 | buffer[3];
        image.assign(buffer, buffer + size);
        maker.FreeProfileData(&buffer);
    }

    const struct {
        const char *name;
        bool profile;
    } cases[] = {
        {"preset.ICM", true},      {"preset.icc", true},  {"preset.Xcc", true},
        {"preset.icm", true},      {"preset.it8", false}, {"preset.txt", false},
        {"preset.icm.txt", false}, {"preset", false},
    };
    const std::string dir = testing::TempDir();
    for (const auto &c : cases) {
        const std::string path = dir + c.name;
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char *>(image.data()), (std::streamsize)image.size());
        }
        CCurrentProfileData &data = CCurrentProfileData::Instance();
        ASSERT_EQ(data.SetDarkBlack(1, 10), 0);
        data.Load(Wide(path));
        EXPECT_NEAR(data.GetBlackInkLimit(), c.profile ? 85.0 : 100.0, 1e-4) << c.name;
        int method = -1;
        double factor = -1;
        data.GetDarkBlack(method, factor);
        EXPECT_EQ(method, 0) << c.name << ": the data set is reset first";
        std::remove(path.c_str());
    }
}

std::vector<float> CurveOf(double limit, double generation, double gamma, double phi, int count)
{
    CProfileDataSet data;
    EXPECT_EQ(data.SetBlackInkLimit(limit), 0);
    EXPECT_EQ(data.SetBlackGeneration(generation), 0);
    EXPECT_EQ(data.SetBlackGamma(gamma), 0);
    EXPECT_EQ(data.SetBlackPhi(phi), 0);
    std::vector<float> curve(static_cast<std::size_t>(count));
    EXPECT_EQ(data.ComputeBlackCurve(count, curve.data()), 0);
    return curve;
}

RurirezuSettings BlackRecord(double limit, double generation, double gamma, double phi)
{
    RurirezuSettings r{};
    r.blackInkLimit = limit;
    r.blackGeneration = generation;
    r.gamutFactor = 123; // not read
    r.blackBeta = 456;   // not read
    r.blackGamma = gamma;
    r.blackPhi = phi;
    return r;
}

TEST(CurrentProfileData, BlackCurveForSettingsNotYetApplied)
{
    CCurrentProfileData &data = CCurrentProfileData::Instance();
    std::vector<float> curve(24, -1.0f);

    data.SetCurvePointCount(0);
    EXPECT_FALSE(data.ComputeBlackCurveFor(BlackRecord(90, 20, 100, 0), 1, curve.data()));
    data.SetCurvePointCount(24);

    // Page values: black generation 20 -> 80, gamma 100 % -> 1, phi 0.
    ASSERT_TRUE(data.ComputeBlackCurveFor(BlackRecord(90, 20, 100, 0), 1, curve.data()));
    EXPECT_EQ(curve, CurveOf(90, 80, 1, 0, 24));
    EXPECT_NE(curve, CurveOf(90, 80, 2, 0, 24));
    EXPECT_NE(curve, CurveOf(90, 20, 1, 0, 24));

    // The same record as data-set values: gamma 100.
    ASSERT_TRUE(data.ComputeBlackCurveFor(BlackRecord(90, 80, 100, 0), 0, curve.data()));
    EXPECT_EQ(curve, CurveOf(90, 80, 100, 0, 24));
    EXPECT_NE(curve, CurveOf(90, 80, 1, 0, 24));

    // A page black phi of 150 % is refused: the default phi stays.
    const std::vector<float> withPhi = CurveOf(90, 80, 1, 1.0, 24);
    ASSERT_TRUE(data.ComputeBlackCurveFor(BlackRecord(90, 20, 100, 150), 1, curve.data()));
    EXPECT_EQ(curve, CurveOf(90, 80, 1, 0, 24));
    EXPECT_NE(curve, withPhi);
}

// The object is destroyed at exit; using it afterwards is an error.
TEST(CurrentProfileDataDeathTest, UseAfterExitIsADeadReference)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit([] {
                try {
                    CCurrentProfileData::Instance();
                } catch (const std::logic_error &e) {
                    std::fprintf(stderr, "%s\n", e.what());
                    std::fflush(stderr);
                    std::_Exit(3);
                }
                std::_Exit(4);
            });
            CCurrentProfileData::Instance().SetCurvePointCount(2);
            std::exit(0);
        },
        testing::ExitedWithCode(3), "Dead Reference Detected");
}

} // namespace
