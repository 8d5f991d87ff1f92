// Reading a measured chart into the verification engine: spectra by
// wavelength, L*a*b* (D50) from the spectra, device values interleaved and
// per channel, and the files that count as not measured.
#include <cmath>

#include "kelpin/src/Model/Verification/verificationengine.h"
#include "kelpin/src/Model/Verification/verifydataset.h"
#include "tests/kelpin/src/View/SettingsPage/settingspage_fixture.h"

namespace settingstest {
namespace {

using kelpin::CVerificationEngine;
using kelpin::CVerifyDataSet;

class ReadMeasuredTest : public SettingsPageTest
{
protected:
    void SetUp() override
    {
        SettingsPageTest::SetUp();
        wizard = new kelpin::VerifierWizard(wxT("Halvo Kelpin"));
        wizard->CreatePages();
        ASSERT_NE(page, nullptr);
        CVerificationEngine::Instance().SetDataSet(2, CVerifyDataSet(-1));
    }

    static wxString Fixture(const std::string &name)
    {
        return wxString::FromUTF8((FixtureFolder() + "/" + name).c_str());
    }

    static const CVerifyDataSet &Set() { return *CVerificationEngine::Instance().GetDataSet(2); }

    // L* of a flat reflectance r.
    static double Lightness(double r) { return 116.0 * std::cbrt(r) - 16.0; }
};

TEST_F(ReadMeasuredTest, FilesThatAreNoCompleteMeasurementAreRefused)
{
    for (const char *name : {"measured_45.it8", "measured_35bands.it8", "measured_garbage.it8", "absent.it8"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(page->ReadMeasuredPage(3, Fixture(name)));
        EXPECT_EQ(Set().GetId(), -1) << "nothing handed to the engine";
    }
}

TEST_F(ReadMeasuredTest, FlatSpectraGiveTheirLightnessAndTheDeviceValuesAreKept)
{
    ASSERT_TRUE(page->ReadMeasuredPage(3, Fixture("measured_flat46.it8")));
    const CVerifyDataSet &set = Set();
    EXPECT_EQ(set.GetId(), 2);
    EXPECT_EQ(set.GetPatchCount(), 46);
    ASSERT_EQ(set.GetColorValues().size(), 138u);
    ASSERT_EQ(set.GetSpectra().size(), 1656u);
    ASSERT_EQ(set.GetValues().size(), 184u);
    for (int p = 0; p < 46; ++p) {
        SCOPED_TRACE(p);
        const double r = 0.05 + 0.9 * p / 45.0;
        EXPECT_NEAR(set.GetColorValues()[p * 3], Lightness(r), 0.05);
        EXPECT_NEAR(set.GetColorValues()[p * 3 + 1], 0.0, 0.5);
        EXPECT_NEAR(set.GetColorValues()[p * 3 + 2], 0.0, 0.5);
        EXPECT_NEAR(set.GetSpectra()[p * 36 + 17], r, 1e-6);
        const float device[4] = {static_cast<float>(p), static_cast<float>(2 * p), static_cast<float>(100 - 2 * p),
                                 static_cast<float>(p / 2.0)};
        for (int c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(set.GetValues()[p * 4 + c], device[c]);
            ASSERT_EQ(set.Channel(c).size(), 46u);
            EXPECT_FLOAT_EQ(set.Channel(c)[p], device[c]);
        }
    }
    // The chart's layout reaches the session.
    kelpin::CVerifySession &session = kelpin::CVerifySession::Instance();
    EXPECT_GE(session.GetChartRows() * session.GetChartColumns(), 46);
}

TEST_F(ReadMeasuredTest, MoreThanFortySixPatchesAreReadAsTheFirstFortySix)
{
    ASSERT_TRUE(page->ReadMeasuredPage(3, Fixture("measured_flat47.it8")));
    ASSERT_EQ(Set().GetColorValues().size(), 138u);
    EXPECT_NEAR(Set().GetColorValues()[45 * 3], Lightness(0.95), 0.05);
}

TEST_F(ReadMeasuredTest, SpectraAreTakenByWavelengthWhateverTheColumnOrder)
{
    ASSERT_TRUE(page->ReadMeasuredPage(3, Fixture("measured_ramp46.it8")));
    const std::vector<float> &spectra = Set().GetSpectra();
    ASSERT_EQ(spectra.size(), 1656u);
    for (int p : {0, 17, 45})
        for (int band = 0; band < 36; ++band)
            EXPECT_NEAR(spectra[static_cast<size_t>(p * 36 + band)], 0.01 * (band + 1) + 0.0001 * p, 1e-6)
                << p << " " << band;
}

} // namespace
} // namespace settingstest
