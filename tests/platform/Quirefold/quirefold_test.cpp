// The chart reader: every numeric column of every patch by its name, the
// first data table only, failures that leave no patches, and one reader
// owned by the library.
#include "platform/Quirefold/quirefold.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Writes small CGATS charts into a temporary folder, has the library's reader load them and
// compares the patches, layout, device values and spectra it then offers. ReadChartFile comes
// first in each check, because the other calls answer from the chart read last. The reader belongs
// to the library and outlives a test, so the tests also check that a failed read clears what an
// earlier one left. Chart texts are built from formulas, which lets the expected numbers be worked
// out from patch and band.
class QuirefoldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name into the string's own buffer, so pattern holds the real
        // folder afterwards.
        std::string pattern = (fs::temp_directory_path() / "quirefold-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // Borrowed from the library, so TearDown removes the folder but does not delete the
        // reader.
        reader_ = CQuirefoldFactory::GetReaderWriter(READERWRITER_CGATS);
        ASSERT_NE(reader_, nullptr);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Returns the wide path that ReadChartFile takes. The temporary stream is closed before the
    // return, so the reader finds a complete file.
    std::wstring Write(const std::string &name, const std::string &text)
    {
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.wstring();
    }

    // Two patches with device, colorimetric and 36 spectral values; the
    // second table must not be read.
    static std::string SpectralChart()
    {
        // The 44 fields are the eight named here plus 36 spectral ones: 380 to 730 in steps of 10
        // makes 35 steps and so 36 bands. The count has to change along with the columns.
        std::string text = "CGATS.17\nORIGINATOR \"test\"\nNUMBER_OF_FIELDS 44\nBEGIN_DATA_FORMAT\n"
                           "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K XYZ_X XYZ_Y XYZ_Z";
        for (int nm = 380; nm <= 730; nm += 10)
            text += " SPECTRAL_" + std::to_string(nm);
        text += "\nEND_DATA_FORMAT\nNUMBER_OF_SETS 2\nBEGIN_DATA\n";
        for (int row = 0; row < 2; ++row) {
            // The first patch has no ink at all, the second full cyan.
            text += std::to_string(row + 1) + " " + (row ? "100" : "0") + " 0 0 0 " +
                    (row ? "15.5 22.25 50.125" : "96.4 100 82.5");
            // The first patch falls by 0.001 per band, the second rises by 0.01. Thus band 17
            // (550) of the first is 0.9 - 0.017 = 0.883, and band 35 (730) of the second is 0.05 +
            // 0.35 = 0.40.
            for (int band = 0; band < 36; ++band)
                text += " " + std::to_string(row ? 0.05 + band * 0.01 : 0.9 - band * 0.001);
            text += "\n";
        }
        text += "END_DATA\n";
        return text;
    }

    fs::path folder_;
    CQuirefoldBase *reader_ = nullptr;
};

TEST_F(QuirefoldTest, TheLibraryHandsOutItsOwnReaderAndNoOtherType)
{
    // A second request gives the same pointer that SetUp received, so all callers share one reader
    // and its state.
    EXPECT_EQ(CQuirefoldFactory::GetReaderWriter(READERWRITER_CGATS), reader_);
    EXPECT_EQ(CQuirefoldFactory::GetReaderWriter(static_cast<enumReaderwriterType>(1)), nullptr);
}

TEST_F(QuirefoldTest, EveryColumnOfEveryPatchIsMappedByName)
{
    ASSERT_EQ(reader_->ReadChartFile(Write("spectral.it8", SpectralChart())), 0);
    const std::vector<QuirefoldPatch> patches = reader_->GetPatchValues();
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(reader_->GetPatchCount(), 2);
    for (const QuirefoldPatch &patch : patches)
        EXPECT_EQ(patch.size(), 44u);
    const QuirefoldPatch &cyan = patches[1];
    // The sample number is treated as a numeric column like the rest.
    EXPECT_DOUBLE_EQ(cyan.at("SAMPLE_ID"), 2.0);
    EXPECT_DOUBLE_EQ(cyan.at("CMYK_C"), 100.0);
    EXPECT_DOUBLE_EQ(cyan.at("CMYK_M"), 0.0);
    // Values with fractions are compared with a tolerance, since conversion from text may round
    // them.
    EXPECT_NEAR(cyan.at("XYZ_Y"), 22.25, 1e-5);
    EXPECT_NEAR(cyan.at("XYZ_Z"), 50.125, 1e-5);
    EXPECT_NEAR(cyan.at("SPECTRAL_380"), 0.05, 1e-6);
    EXPECT_NEAR(cyan.at("SPECTRAL_730"), 0.40, 1e-6);
    EXPECT_NEAR(patches[0].at("SPECTRAL_550"), 0.883, 1e-6);
    // The map's own order is by name: spectra are not its first entries.
    EXPECT_EQ(patches[0].begin()->first, "CMYK_C");
}

TEST_F(QuirefoldTest, FailedReadsLeaveNoPatchesOfAnEarlierFile)
{
    struct Case {
        const char *name;
        std::string text;
        // An expected 0 does not mean success here: it marks the case where either failure code is
        // accepted.
        int expected;
    };
    const Case cases[] = {
        {"missing.it8", "", -1},
        {"garbage.it8", "not a chart at all {", -1},
        {"empty.it8",
         "CGATS.17\nNUMBER_OF_FIELDS 2\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C\nEND_DATA_FORMAT\n"
         "NUMBER_OF_SETS 0\nBEGIN_DATA\nEND_DATA\n",
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Loads two patches before each failing read; otherwise an empty result would not show
        // that the old ones were dropped.
        ASSERT_EQ(reader_->ReadChartFile(Write("good.it8", SpectralChart())), 0);
        // An empty text means that the file is not written at all, which makes the "missing" case.
        const std::wstring path =
            c.text.empty() ? (folder_ / c.name).wstring() : Write(c.name, c.text);
        // -1 unreadable, -2 no patch rows (an empty table may count as
        // either): never success.
        const int rc = reader_->ReadChartFile(path);
        if (c.expected != 0) {
            EXPECT_EQ(rc, c.expected);
        }
        EXPECT_TRUE(rc == -1 || rc == -2) << rc;
        EXPECT_TRUE(reader_->GetPatchValues().empty());
        EXPECT_EQ(reader_->GetPatchCount(), 0);
    }
}

TEST_F(QuirefoldTest, PathsWithOtherLettersAreReadAsUtf8)
{
    // The name is given as raw UTF-8 bytes: C3 BC is U+00FC and E2 82 AC is U+20AC. The wide path
    // below spells the same two letters as code points, so the file is found only if the reader
    // converts them to these bytes.
    std::ofstream(folder_.string() + "/Kalibrierung \xC3\xBC\xE2\x82\xAC.it8", std::ios::binary)
        << SpectralChart();
    const std::string folder = folder_.string();
    // Widening byte by byte is right for ASCII only, so the temporary folder's own path must not
    // contain other letters.
    const std::wstring path =
        std::wstring(folder.begin(), folder.end()) + L"/Kalibrierung \u00FC\u20AC.it8";
    ASSERT_EQ(reader_->ReadChartFile(path), 0);
    EXPECT_EQ(reader_->GetPatchValues().size(), 2u);
}

// The operations the verification program's settings page uses: layout,
// device values four per patch, spectra in ascending wavelength.
TEST_F(QuirefoldTest, LayoutDeviceValuesAndSpectraInPatchOrder)
{
    // The columns are the row length, capped at the patch count, and the rows are rounded up. Five
    // patches at length 2 give 2 columns and 3 rows, the last row half full; length 9, or none,
    // gives one row of 5.
    struct Case {
        const char *header;
        int patches;
        int columns, rows;
    } cases[] = {{"LGOROWLENGTH 2\n", 5, 2, 3}, {"", 5, 5, 1}, {"LGOROWLENGTH 9\n", 5, 5, 1},
                 {"LGOROWLENGTH 1\n", 3, 1, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header);
        // SPECTRAL_390 comes before SPECTRAL_380 in the file on purpose.
        std::string text = std::string("CGATS.17\n") + c.header +
                           "NUMBER_OF_FIELDS 8\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_K CMYK_C CMYK_M "
                           "CMYK_Y SPECTRAL_390 SPECTRAL_380 SPECTRAL_400\nEND_DATA_FORMAT\n"
                           "NUMBER_OF_SETS " + std::to_string(c.patches) + "\nBEGIN_DATA\n";
        // Patch p gets K = p, C = 10 + p, M = 20 + p and Y = 30 + p, so a mixed-up column shows at
        // once. The spectral digits are appended to "0.", which works while p + 3 stays below 10:
        // patch 4 has 0.5 at 380, 0.6 at 390 and 0.7 at 400.
        for (int p = 0; p < c.patches; ++p)
            text += std::to_string(p + 1) + " " + std::to_string(p) + " " + std::to_string(10 + p) +
                    " " + std::to_string(20 + p) + " " + std::to_string(30 + p) + " 0." +
                    std::to_string(p + 2) + " 0." + std::to_string(p + 1) + " 0." +
                    std::to_string(p + 3) + "\n";
        text += "END_DATA\n";
        ASSERT_EQ(reader_->ReadChartFile(Write("layout.it8", text)), 0);
        EXPECT_EQ(reader_->GetColumnCount(), c.columns);
        EXPECT_EQ(reader_->GetRowCount(), c.rows);
        const std::vector<float> device = reader_->GetDeviceValues();
        ASSERT_EQ(device.size(), 4u * c.patches);
        const auto spectra = reader_->GetSpectralData();
        ASSERT_EQ(spectra.size(), static_cast<size_t>(c.patches));
        for (int p = 0; p < c.patches; ++p) {
            EXPECT_EQ(device[4 * p + 0], 10 + p); // C, M, Y, K whatever the column order
            EXPECT_EQ(device[4 * p + 1], 20 + p);
            EXPECT_EQ(device[4 * p + 2], 30 + p);
            EXPECT_EQ(device[4 * p + 3], p);
            ASSERT_EQ(spectra[p].size(), 3u);
            EXPECT_NEAR(spectra[p][0], (p + 1) / 10.0, 1e-6); // 380
            EXPECT_NEAR(spectra[p][1], (p + 2) / 10.0, 1e-6); // 390
            EXPECT_NEAR(spectra[p][2], (p + 3) / 10.0, 1e-6); // 400
        }
    }
    // A chart without spectra and device columns; then a failed read.
    ASSERT_EQ(reader_->ReadChartFile(Write("lab.it8", "CGATS.17\nNUMBER_OF_FIELDS 2\n"
                                                      "BEGIN_DATA_FORMAT\nSAMPLE_ID LAB_L\n"
                                                      "END_DATA_FORMAT\nNUMBER_OF_SETS 1\n"
                                                      "BEGIN_DATA\n1 50\nEND_DATA\n")),
              0);
    // A patch without device columns still takes up its four places, filled with zeros, so the
    // index 4 * p stays valid.
    EXPECT_EQ(reader_->GetDeviceValues(), std::vector<float>(4, 0.0f));
    // Spectra likewise keep one entry per patch; the entry is empty if the chart has no bands.
    ASSERT_EQ(reader_->GetSpectralData().size(), 1u);
    EXPECT_TRUE(reader_->GetSpectralData()[0].empty());
    // The chart before this one had a patch, so the zeros and empty lists below show that the
    // failed read cleared the layout as well.
    EXPECT_NE(reader_->ReadChartFile(Write("broken.it8", "not a chart")), 0);
    EXPECT_EQ(reader_->GetColumnCount(), 0);
    EXPECT_EQ(reader_->GetRowCount(), 0);
    EXPECT_TRUE(reader_->GetDeviceValues().empty());
    EXPECT_TRUE(reader_->GetSpectralData().empty());
}

} // namespace
