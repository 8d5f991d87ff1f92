// The PostScript probe: its text against a golden typed from the format,
// in a decimal-comma locale too, and its run by Ghostscript.
#include <clocale>
#include <cstdlib>
#include <optional>

#include "kelpin/src/Model/Verification/colorsamples.h"
#include "tests/support/decimal_comma_locale.h"
#include "verifyfixture.h"

namespace {

using namespace kelpin;

// The probe as the printer test makes it: the page samples times 100,
// both divisors 100.
std::string MakeProbe(const char *outputPath)
{
    // The layout only has to outlive the two reads below, because the probe is made from the
    // sample arrays alone.
    ChartLayout layout = MakeSampleChartLayout(kSimulationPatchSet, "en_US");
    // Each reader hands back an array made with new[], which this function owns and deletes at its
    // end.
    float *cmyk = nullptr, *rgb = nullptr;
    EXPECT_EQ(CmykSamplesFromChart(0, &layout, &cmyk, false), 1);
    EXPECT_EQ(RgbSamplesFromChart(kRgbFirstPatch, &layout, &rgb), 1);
    // An empty text makes the caller's comparison with the non-empty golden fail.
    if (!cmyk || !rgb)
        return std::string();
    // The charts give fractions of 1, so 0.7 becomes 70 here and the divisor 100 passed below
    // brings it back to 0.7.
    for (int i = 0; i < 46 * 4; ++i)
        cmyk[i] *= 100.0f;
    for (int i = 0; i < 46 * 3; ++i)
        rgb[i] *= 100.0f;
    char *buffer = nullptr;
    // No text has length -1, so a call that forgets to set the length is noticed.
    int length = -1;
    EXPECT_EQ(MakePostScriptProbe(&buffer, cmyk, 100.0f, rgb, 100.0f, outputPath, &length), 0);
    std::string text = buffer ? std::string(buffer) : std::string();
    // The length counts the characters without the terminating null.
    EXPECT_EQ(length, static_cast<int>(text.size()));
    FreeProbeBuffer(&buffer);
    EXPECT_EQ(buffer, nullptr);
    FreeProbeBuffer(&buffer); // twice is harmless
    FreeProbeBuffer(nullptr);
    delete[] cmyk;
    delete[] rgb;
    return text;
}

TEST(PostScriptProbe, MatchesTheGolden)
{
    const std::string golden = verifytest::ReadFile(VERIFY_TEST_DATA "/probe.ps");
    // ReadFile returns an empty string for a missing file, which would otherwise equal the empty
    // text of a failed MakeProbe.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(MakeProbe("/srv/halvo/probe.bin"), golden);
}

TEST(PostScriptProbe, KeepsItsDecimalPointsInADecimalCommaLocale)
{
    QuillarCommaNumericScope comma;
    ASSERT_TRUE(comma.Active());
    // Shows that printf formatting really writes a comma at this point; without this check the
    // test could pass in a point locale and prove nothing.
    char check[16];
    std::snprintf(check, sizeof check, "%0.1f", 0.0);
    ASSERT_STREQ(check, "0,0");
    EXPECT_EQ(MakeProbe("/srv/halvo/probe.bin"), verifytest::ReadFile(VERIFY_TEST_DATA "/probe.ps"));
}

TEST(PostScriptProbe, MissingPointersWriteNothing)
{
    float samples[46 * 4] = {};
    char *buffer = nullptr;
    // The 5 is a marker: a refused call must leave the caller's length alone.
    int length = 5;
    EXPECT_EQ(MakePostScriptProbe(nullptr, samples, 1, samples, 1, "x", &length), -1);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(MakePostScriptProbe(&buffer, samples, 1, samples, 1, "x", nullptr), -1);
    EXPECT_EQ(buffer, nullptr);
}

TEST(PostScriptProbe, GhostscriptWritesTheDeviceRecord)
{
    ASSERT_EQ(system("command -v gs >/dev/null 2>&1"), 0) << "Ghostscript (gs) is needed";
    testsupport::ScratchFolder scratch;
    const std::string output = scratch / "probe.bin";
    const std::string program = scratch / "probe.ps";
    const std::string prolog = scratch / "prolog.ps";
    testsupport::WriteFile(program, MakeProbe(output.c_str()));
    // The prolog defines currentdevcmykcolor as the current CMYK colour followed by a 0, so the
    // device values in the record can be predicted from the samples.
    testsupport::WriteFile(prolog, "1183615869 internaldict /currentdevcmykcolor {currentcmykcolor 0} put\n");
    // Ghostscript runs its files in order, so the prolog has to stand before the probe that uses
    // its definition. NOSAFER lets the program write the output file.
    const std::string command = "gs -q -dNOSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage '" + prolog + "' '" +
                                program + "' >/dev/null 2>&1";
    ASSERT_EQ(system(command.c_str()), 0);
    const std::string record = verifytest::ReadFile(output);
    // 46 x 8 bytes of CMYK plus 46 x 7 bytes of RGB: 368 + 322 = 690.
    ASSERT_EQ(record.size(), 690u);
    // Plain char may be signed, and then a byte of 255 would compare as -1.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(record[i]); };
    // 46 CMYK entries of 8 bytes: the sample times 255 (truncated), then the
    // device CMYK (here the same colour).
    for (int i = 0; i < 46; ++i)
        for (int k = 0; k < 4; ++k) {
            // The small addend keeps a product that should be whole from being truncated to the
            // number below it.
            const int expected = static_cast<int>(verifytest::kCmykTable[i][k] / 100.0 * 255.0 + 1e-9);
            EXPECT_EQ(byte(8 * i + k), expected) << "CMYK " << i << " channel " << k;
            EXPECT_EQ(byte(8 * i + 4 + k), expected) << "CMYK " << i << " device channel " << k;
        }
    // 46 RGB entries of 7 bytes: the sample times 255, then four device
    // values.
    for (int i = 0; i < 46; ++i)
        for (int k = 0; k < 3; ++k) {
            const int expected = static_cast<int>(verifytest::kRgbTable[i][k] / 100.0 * 255.0 + 1e-9);
            EXPECT_EQ(byte(368 + 7 * i + k), expected) << "RGB " << i << " channel " << k;
        }
    EXPECT_EQ(byte(8 * 1), 178);   // 0.7 x 255 = 178.5, truncated
    EXPECT_EQ(byte(8 * 0), 255);   // 1.0
    // Red (1, 0, 0) becomes device magenta and yellow.
    EXPECT_EQ(byte(368 + 7 * 26 + 3), 0);
    // RGB patch 26 starts at 368 + 182 = 550; its three sample bytes come first, so the device
    // values fill bytes 553 to 556.
    EXPECT_EQ(byte(368 + 7 * 26 + 4), 255);
    EXPECT_EQ(byte(368 + 7 * 26 + 5), 255);
}

} // namespace
