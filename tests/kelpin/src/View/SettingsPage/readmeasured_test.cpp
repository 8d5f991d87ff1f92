// Reading a measured chart into the verification engine: spectra by
// wavelength, L*a*b* (D50) from the spectra, device values interleaved and
// per channel, each patch from the row with its SAMPLE_ID, and the files
// that count as not measured.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "kelpin/src/Model/Verification/verificationengine.h"
#include "kelpin/src/Model/Verification/verifydataset.h"
#include "tests/kelpin/src/View/SettingsPage/settingspage_fixture.h"
#include "tests/support/datarows.h"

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
        // The page's reference data: the ids and device values of the
        // measured fixtures (make_measured.py).
        const std::string reference = scratch / "reference3.it8";
        std::ofstream out(reference, std::ios::binary);
        out << "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID\tCMYK_C\tCMYK_M\tCMYK_Y\tCMYK_K\nEND_DATA_FORMAT\n"
               "NUMBER_OF_SETS 46\nBEGIN_DATA\n";
        for (int p = 0; p < 46; ++p) {
            char row[128];
            std::snprintf(row, sizeof row, "%d\t%d\t%d\t%d\t%.1f\n", p + 1, p, 2 * p, 100 - 2 * p, p / 2.0);
            out << row;
        }
        out << "END_DATA\n";
        out.close();
        kelpin::CVerifySession::Instance().SetPageReferenceFile(3, wxString::FromUTF8(reference.c_str()));
    }

    // A copy of fixture `name` in the scratch folder as `as`, its data
    // rows passed through `change`.
    wxString Rewritten(const std::string &name, const std::string &as,
                       const std::function<void(std::vector<std::string> &)> &change)
    {
        std::ifstream in(FixtureFolder() + "/" + name, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::optional<std::string> out = testsupport::WithDataRowsChanged(text, change);
        if (!out)
            ADD_FAILURE() << name << " has no data rows";
        const std::string path = scratch / as;
        std::ofstream(path, std::ios::binary) << out.value_or(text);
        return wxString::FromUTF8(path.c_str());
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

// A 47th row carries an id the page does not have: the file is not the
// page's measurement.
TEST_F(ReadMeasuredTest, ARowWithAnIdThePageDoesNotHaveIsRefused)
{
    EXPECT_FALSE(page->ReadMeasuredPage(3, Fixture("measured_flat47.it8")));
    EXPECT_EQ(Set().GetId(), -1) << "nothing handed to the engine";
    EXPECT_TRUE(page->GetMeasuredPageProblem().Contains("\"measured_flat47.it8\""))
        << page->GetMeasuredPageProblem();
    EXPECT_TRUE(page->GetMeasuredPageProblem().Contains("47")) << page->GetMeasuredPageProblem();
}

// The module may write the rows in another order (strips as they were
// scanned): each patch is taken from the row with its SAMPLE_ID, so the
// reversed file gives the data set of the file in order. An id twice, or a
// row whose device values are not its patch's, is refused, naming the file.
TEST_F(ReadMeasuredTest, EachPatchIsTakenFromTheRowWithItsId)
{
    ASSERT_TRUE(page->ReadMeasuredPage(3, Fixture("measured_flat46.it8")));
    const CVerifyDataSet inOrder = Set();
    EXPECT_TRUE(page->GetMeasuredPageProblem().empty());
    CVerificationEngine::Instance().SetDataSet(2, CVerifyDataSet(-1));
    const wxString reversed = Rewritten("measured_flat46.it8", "reversed.it8", [](std::vector<std::string> &rows) {
        std::reverse(rows.begin(), rows.end());
    });
    ASSERT_TRUE(page->ReadMeasuredPage(3, reversed)) << page->GetMeasuredPageProblem();
    EXPECT_EQ(Set().GetColorValues(), inOrder.GetColorValues());
    EXPECT_EQ(Set().GetSpectra(), inOrder.GetSpectra());
    EXPECT_EQ(Set().GetValues(), inOrder.GetValues());
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(Set().Channel(c), inOrder.Channel(c)) << c;

    const struct {
        const char *name;
        std::function<void(std::vector<std::string> &)> change;
        const char *says;
    } refused[] = {
        {"twice.it8", [](std::vector<std::string> &rows) { rows[5] = rows[4]; }, "twice"},
        {"values.it8",
         [](std::vector<std::string> &rows) {
             // Patch 7 (C = 6) printed as C = 9.
             rows[6].replace(rows[6].find(" 6.0000 "), 8, " 9.0000 ");
         },
         "device values"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.name);
        CVerificationEngine::Instance().SetDataSet(2, CVerifyDataSet(-1));
        EXPECT_FALSE(page->ReadMeasuredPage(3, Rewritten("measured_flat46.it8", r.name, r.change)));
        EXPECT_EQ(Set().GetId(), -1) << "nothing handed to the engine";
        EXPECT_TRUE(page->GetMeasuredPageProblem().Contains(wxString("\"") + r.name + "\""))
            << page->GetMeasuredPageProblem();
        EXPECT_TRUE(page->GetMeasuredPageProblem().Contains(r.says)) << page->GetMeasuredPageProblem();
    }
}

// A measurement without device columns is told so, naming the page's
// device columns, not refused at its first patch's device values.
TEST_F(ReadMeasuredTest, AFileWithoutDeviceColumnsNamesThem)
{
    std::ifstream in(FixtureFolder() + "/measured_flat46.it8", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t columns = text.find("CMYK_C CMYK_M CMYK_Y CMYK_K");
    ASSERT_NE(columns, std::string::npos);
    text.replace(columns, 27, "D_RED D_GREEN D_BLUE D_VIS");
    const std::string path = scratch / "densities.it8";
    std::ofstream(path, std::ios::binary) << text;
    EXPECT_FALSE(page->ReadMeasuredPage(3, wxString::FromUTF8(path.c_str())));
    EXPECT_EQ(Set().GetId(), -1) << "nothing handed to the engine";
    const wxString problem = page->GetMeasuredPageProblem();
    EXPECT_TRUE(problem.Contains("\"densities.it8\"")) << problem;
    EXPECT_TRUE(problem.Contains("CMYK_C, CMYK_M, CMYK_Y, CMYK_K")) << problem;
    EXPECT_FALSE(problem.Contains("device values of the patch")) << problem;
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
