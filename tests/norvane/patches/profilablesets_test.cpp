// Every CMYK set a profiling chart can be printed with gives, once printed
// and measured, a measurement set a profile can be made from: the set is
// "printed" on the measurement module's ink model (reflectance spectra to
// D50 XYZ and Lab), written as the module writes its files, and the profile
// data set must accept it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "colour-math/app/profiledataset.h"
#include "colour-math/colourmath.h"
#include "norvane/patches/patchsets.h"
#include "platform/Gaugery/gaugerycontrol.h"

using namespace norvane;

namespace {

namespace fs = std::filesystem;

double LabF(double t)
{
    return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
}

// The set's rows measured on the ink model, as a CGATS file at `path`.
bool WriteMeasurements(const TargetPatchTable &table, const fs::path &path)
{
    std::ofstream out(path);
    out << "CGATS.17\nORIGINATOR \"test\"\nNUMBER_OF_FIELDS 11\nBEGIN_DATA_FORMAT\n"
           "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K XYZ_X XYZ_Y XYZ_Z LAB_L LAB_A LAB_B\n"
           "END_DATA_FORMAT\nNUMBER_OF_SETS "
        << table.count << "\nBEGIN_DATA\n";
    const double strength[4] = {1.0, 1.0, 1.0, 1.0};
    const double white[3] = {96.42, 100.0, 82.49};
    for (int i = 0; i < table.count; ++i) {
        const TargetPatch &patch = table.rows[i];
        double coverage[4];
        for (int k = 0; k < 4; ++k)
            coverage[k] = patch.value[k] / 100.0;
        SpectRecord spectrum{};
        spectrum.firstWavelength = 380;
        spectrum.step = 10;
        spectrum.count = 36;
        for (int band = 0; band < 36; ++band)
            spectrum.samples[band] = gaugery::InkModelReflectance(coverage, strength, band);
        ColorTriplex xyz{};
        if (GetXYZfromSPECTRAL_Ex(spectrum, &xyz, 5, 3) != 0)
            return false;
        const double fx = LabF(xyz.v[0] / white[0]);
        const double fy = LabF(xyz.v[1] / white[1]);
        const double fz = LabF(xyz.v[2] / white[2]);
        char line[256];
        std::snprintf(line, sizeof line, "%d %.2f %.2f %.2f %.2f %.4f %.4f %.4f %.4f %.4f %.4f\n", i + 1,
                      patch.value[0], patch.value[1], patch.value[2], patch.value[3], xyz.v[0], xyz.v[1],
                      xyz.v[2], 116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz));
        out << line;
    }
    out << "END_DATA\n";
    return static_cast<bool>(out);
}

TEST(ProfilableSets, EveryCmykProfilingSetGivesAMeasurementSetAProfileIsMadeFrom)
{
    const fs::path folder = fs::path(::testing::TempDir()) / "profilable_sets";
    fs::create_directories(folder);
    const struct {
        TargetPatchSet set;
        const char *name;
    } sets[] = {
        {TargetPatchSet::Patches234, "234"},        {TargetPatchSet::IT873, "928"},
        {TargetPatchSet::ECI2002Visual, "1485v"},   {TargetPatchSet::ECI2002Random, "1485r"},
        {TargetPatchSet::IT874Visual, "1617v"},     {TargetPatchSet::IT874Random, "1617r"},
        {TargetPatchSet::Patches4028, "4028"},
    };
    for (const auto &s : sets) {
        SCOPED_TRACE(s.name);
        const fs::path file = folder / (std::string(s.name) + ".it8");
        ASSERT_TRUE(WriteMeasurements(GetTargetPatchTable(s.set), file));
        CProfileDataSet data;
        ASSERT_EQ(data.LoadFromMeasurementFile(file.wstring()), 0);
        int steps = 0;
        EXPECT_EQ(data.CheckMeasurements(&steps), 0);
        EXPECT_GE(steps, 2);
    }
    fs::remove_all(folder);
}

} // namespace
