/*
 * Checks the conversion of spectra sampled every 10 nm into XYZ values and filter densities, using
 * flat, impulse and measured spectra. The conversion calls take a sample pointer, a start
 * wavelength and a count, fill an array owned by the caller, and return 0 or, when they refuse the
 * input, -1. Tests therefore assert the return code before reading an array. Expected values come
 * from table sums, a reference file, closed formulas, or a second route through the same functions
 * that must agree.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/colour/spectral.h"

namespace {

// CIE D50 relative spectral power, 360..780 nm at 10 nm (CIE 15:2004).
const double kD50Spd[43] = {
    23.942, 26.961, 24.488, 29.871, 49.308, 56.513, 60.034, 57.818, 74.825, 87.247, 90.612,
    91.368, 95.109, 91.963, 95.724, 96.613, 97.129, 102.099, 100.755, 102.317, 100.000, 97.735,
    98.918, 93.499, 97.688, 99.269, 99.042, 95.722, 98.857, 95.667, 98.190, 103.003, 99.133,
    87.381, 91.604, 92.889, 76.854, 86.511, 92.580, 78.230, 57.692, 82.923, 78.274};

// One reference line: samples every 10 nm from `start` nm, then the XYZ expected for them.
struct Sample {
    int start;
    std::vector<double> r;
    double xyz[3];
};

// Spectra and their XYZ from Argyll's spec2cie (D50, CIE 1931 2°); see
// tests/data/spectral/make_fixture.py.
std::vector<Sample> loadSpec2cie()
{
    std::vector<Sample> out;
    std::string path = std::string(QUILLAR_TEST_DATA) + "/spectral/spec2cie_d50.txt";
    FILE *f = fopen(path.c_str(), "r");
    // An unreadable file gives an empty list, not an error, so the caller has to check the size.
    if (f == NULL)
        return out;
    char line[8192];
    while (fgets(line, sizeof line, f) != NULL) {
        if (line[0] == '#')
            continue;
        char *p = line;
        Sample s;
        // Passing `p` as both the input and the end pointer makes each read resume where the last
        // one stopped. The fields must therefore be read in order: start, count, samples, XYZ.
        s.start = (int)strtol(p, &p, 10);
        int n = (int)strtol(p, &p, 10);
        // Text that doesn't parse yields a count of 0, so blank lines are dropped here. The upper
        // limit stops a damaged count from driving a huge resize.
        if (n <= 0 || n > 100)
            continue;
        s.r.resize(n);
        for (double &v : s.r)
            v = strtod(p, &p);
        for (double &v : s.xyz)
            v = strtod(p, &p);
        out.push_back(s);
    }
    fclose(f);
    return out;
}

std::vector<double> flat(double level, int n)
{
    return std::vector<double>(n, level);
}

} // namespace

TEST(SpectralXYZ, PerfectReflectorGivesTheTableSums)
{
    std::vector<double> one = flat(1.0, 43);
    double xyz[3];
    ASSERT_EQ(spec_SpectrumToXYZ(one.data(), 360, 43, xyz), 0);
    EXPECT_NEAR(xyz[0], 96.421, 1e-9);
    EXPECT_NEAR(xyz[1], 99.997, 1e-9);
    EXPECT_NEAR(xyz[2], 82.524, 1e-9);

    // 48 samples from 360 nm reach 830 nm, five more than the 43 that end at 780 nm.
    std::vector<double> wide = flat(1.0, 48);
    ASSERT_EQ(spec_SpectrumToXYZEqualEnergy(wide.data(), 360, 48, xyz), 0);
    EXPECT_NEAR(xyz[0], 106.84, 0.005);
    EXPECT_NEAR(xyz[1], 106.86, 0.005);
    EXPECT_NEAR(xyz[2], 106.79, 0.005);
    double em[3];
    ASSERT_EQ(spec_EmissionToXYZ(wide.data(), 360, 48, em), 0);
    EXPECT_EQ(em[1], xyz[1]);

    // With the illuminant passed in, the result is scaled so that a perfect reflector has Y = 100,
    // unlike the 99.997 of the built-in table above.
    ASSERT_EQ(spec_SpectrumToXYZIlluminant(one.data(), 360, 43, xyz, kD50Spd, 360, 43), 0);
    EXPECT_NEAR(xyz[1], 100.0, 1e-9);
}

TEST(SpectralXYZ, AgreesWithArgyllSpec2cie)
{
    std::vector<Sample> samples = loadSpec2cie();
    // Without this check a missing reference file would leave the loop with nothing to compare,
    // and the test would pass.
    ASSERT_GE(samples.size(), 10u);
    double worstTable = 0.0, worstUnder = 0.0;
    for (const Sample &s : samples) {
        double xyz[3], under[3];
        ASSERT_EQ(spec_SpectrumToXYZ(s.r.data(), s.start, (int)s.r.size(), xyz), 0);
        ASSERT_EQ(spec_SpectrumToXYZUnder(s.r.data(), s.start, (int)s.r.size(), under, kD50Spd,
                                          360, 43),
                  0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(xyz[i], s.xyz[i], 0.5);
            EXPECT_NEAR(under[i], s.xyz[i], 0.5);
            worstTable = std::max(worstTable, fabs(xyz[i] - s.xyz[i]));
            worstUnder = std::max(worstUnder, fabs(under[i] - s.xyz[i]));
        }
    }
    // The worst errors go into the test report, so drift inside the 0.5 tolerance can still be
    // noticed.
    RecordProperty("max_abs_dXYZ_d50_table", std::to_string(worstTable));
    RecordProperty("max_abs_dXYZ_under_d50_spd", std::to_string(worstUnder));
    printf("spec2cie: max |dXYZ| D50 table %.4f, under D50 SPD %.4f over %zu spectra\n",
           worstTable, worstUnder, samples.size());
}

TEST(SpectralXYZ, ShortSpectraExtendTheirEndSamples)
{
    // 400..700 nm: 360..390 nm use the 400 nm value, 710..780 nm the 700 nm one.
    std::vector<double> part(31);
    // The values swing between 0.2 and 0.8, so a spectrum shifted by one sample would change the
    // sums.
    for (int i = 0; i < 31; ++i)
        part[i] = 0.2 + 0.6 * sin(i * 0.3) * sin(i * 0.3);
    std::vector<double> full(43);
    // 400 nm is index 4 on the 360 nm grid. Index 2 (380 nm) clamps to part[0], and index 35 (710
    // nm) would be 31 but clamps to part[30].
    for (int i = 0; i < 43; ++i)
        full[i] = part[std::clamp(i - 4, 0, 30)];
    double a[3], b[3];
    ASSERT_EQ(spec_SpectrumToXYZ(part.data(), 400, 31, a), 0);
    ASSERT_EQ(spec_SpectrumToXYZ(full.data(), 360, 43, b), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(a[i], b[i]);

    // A spectrum starting below the table: the table's rows pick their own
    // wavelength.
    std::vector<double> early(50, 0.0);
    // Index 2 is 360 nm and index 44 is 780 nm. The 0.9 at 340, 350 and from 790 nm up lies
    // outside the table and would alter the sums if it were counted.
    for (int i = 0; i < 50; ++i)
        early[i] = i >= 2 && i < 45 ? full[i - 2] : 0.9;
    ASSERT_EQ(spec_SpectrumToXYZ(early.data(), 340, 50, a), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(a[i], b[i]);
}

TEST(SpectralXYZ, RefusedInputs)
{
    std::vector<double> s = flat(0.5, 43);
    double xyz[3] = {7, 7, 7}, d[7];
    const double two[2] = {0.5, 0.5};
    // The calls run while this array is being initialised and share `xyz`, so the single check for
    // 7 after the loop covers them together.
    struct Case {
        const char *what;
        int rc;
    } cases[] = {
        {"null spectrum", spec_SpectrumToXYZ(nullptr, 360, 43, xyz)},
        {"zero count", spec_SpectrumToXYZ(s.data(), 360, 0, xyz)},
        {"negative count", spec_SpectrumToXYZEqualEnergy(s.data(), 360, -3, xyz)},
        {"null output", spec_SpectrumToXYZ(s.data(), 360, 43, nullptr)},
        {"ends at 350", spec_SpectrumToXYZ(two, 340, 2, xyz)},
        {"ends at 350 under", spec_SpectrumToXYZUnder(two, 340, 2, xyz, kD50Spd, 360, 43)},
        {"no illuminant", spec_SpectrumToXYZIlluminant(s.data(), 360, 43, xyz, nullptr, 360, 43)},
        {"off-grid start", spec_SpectrumToXYZ(s.data(), 365, 43, xyz)},
        {"density ends at 330", spec_SpectrumToDensity(two, 320, 2, d, 0)},
        {"density7 null", spec_SpectrumToDensity7(nullptr, 340, 2, d)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.rc, -1) << c.what;
    EXPECT_EQ(xyz[0], 7.0); // nothing written on refusal
    // The same two samples, 340 and 350 nm, that XYZ refuses are accepted here, because they
    // overlap the density range.
    EXPECT_EQ(spec_SpectrumToDensity(two, 340, 2, d, 0), 0);
    EXPECT_EQ(spec_SpectrumToDensity7(two, 340, 2, d), 0);
}

TEST(SpectralXYZ, NormalizedIlluminantGivesY100)
{
    double norm[48];
    spec_NormalizeIlluminant(kD50Spd, 360, 43, norm);
    EXPECT_NEAR(norm[42], norm[47], 1e-12); // extended with the last sample
    double xyz[3];
    // The normalised light is fed back as if it were a spectrum. Weighted by equal energy, it must
    // give Y = 100 by itself.
    ASSERT_EQ(spec_SpectrumToXYZEqualEnergy(norm, 360, 48, xyz), 0);
    EXPECT_NEAR(xyz[1], 100.0, 1e-9);
    spec_NormalizeIlluminant(nullptr, 360, 43, norm);
    EXPECT_EQ(norm[0], 0.0);
    EXPECT_EQ(norm[47], 0.0);
    const double zeros[3] = {0, 0, 0};
    spec_NormalizeIlluminant(zeros, 400, 3, norm); // no light: left unscaled
    // Dividing by a zero sum would leave NaN here, which never compares equal to 0.
    EXPECT_EQ(norm[10], 0.0);
}

TEST(SpectralDensity, PerfectAndHalfReflectors)
{
    for (double level : {1.0, 0.5, 0.1}) {
        std::vector<double> s = flat(level, 44);
        // A flat spectrum has the same weighted mean under every filter, so all channels must
        // agree: level 0.5 gives about 0.301 and 0.1 gives 1.
        double want = -log10(level);
        for (int set : {0, 1}) {
            double d[4];
            ASSERT_EQ(spec_SpectrumToDensity(s.data(), 340, 44, d, set), 0);
            for (double v : d)
                EXPECT_NEAR(v, want, 1e-12) << "set " << set << " level " << level;
        }
        double d7[7];
        ASSERT_EQ(spec_SpectrumToDensity7(s.data(), 340, 44, d7), 0);
        for (double v : d7)
            EXPECT_NEAR(v, want, 1e-12) << level;
    }
}

TEST(SpectralDensity, ChannelOrderFollowsTheFilters)
{
    // A red patch reflects long wavelengths only: low red density, high
    // blue density; a blue patch the reverse.
    std::vector<double> red(44), blue(44);
    for (int i = 0; i < 44; ++i) {
        int nm = 340 + 10 * i;
        red[i] = nm >= 600 ? 0.9 : 0.03;
        blue[i] = nm <= 480 ? 0.9 : 0.03;
    }
    for (int set : {0, 1}) {
        double r[4], b[4];
        ASSERT_EQ(spec_SpectrumToDensity(red.data(), 340, 44, r, set), 0);
        ASSERT_EQ(spec_SpectrumToDensity(blue.data(), 340, 44, b, set), 0);
        // The limits sit between the densities of the two levels used: 0.9 gives about 0.046 and
        // 0.03 about 1.52.
        EXPECT_LT(r[0], 0.2);  // red
        EXPECT_GT(r[2], 1.3);  // blue
        EXPECT_GT(b[0], 1.3);
        EXPECT_LT(b[2], 0.2);
        EXPECT_GT(r[1], 1.0);  // green
        // This limit is looser because the green filter may overlap the blue patch's bright range.
        // A density of 0.7 is a mean reflectance of about 0.2, reached when roughly a fifth of the
        // filter weight lies at or below 480 nm.
        EXPECT_GT(b[1], 0.7);
    }
    // The first four of the seven channels are filter set B.
    double d4[4], d7[7];
    ASSERT_EQ(spec_SpectrumToDensity(red.data(), 340, 44, d4, 1), 0);
    ASSERT_EQ(spec_SpectrumToDensity7(red.data(), 340, 44, d7), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(d7[i], d4[i]);
}

TEST(SpectralDensity, DerivedChannelsAreShiftedBlueResponses)
{
    // One lit sample isolates one filter weight, since the density becomes -log10(weight / total).
    // `nm` must be a multiple of 10 from 340 to 770; 460 lands on index 12.
    auto impulse = [](int nm) {
        std::vector<double> s(44, 0.0);
        s[(nm - 340) / 10] = 1.0;
        return s;
    };
    double peak[7], d[7];
    ASSERT_EQ(spec_SpectrumToDensity7(impulse(460).data(), 340, 44, peak), 0);
    // Results 4, 5, 6 peak at 500, 550 and 590 nm with the blue peak's weight
    // and the blue total.
    const int peaks[3] = {500, 550, 590};
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(spec_SpectrumToDensity7(impulse(peaks[k]).data(), 340, 44, d), 0);
        EXPECT_NEAR(d[4 + k], peak[2], 1e-12) << peaks[k];
        // At its own peak wavelength a derived channel must read no higher than the other two.
        for (int j = 4; j < 7; ++j)
            EXPECT_GE(d[j], d[4 + k]) << peaks[k];
    }
    // Starts at 410, 460 and 500 nm: just below them the weight is 0 and the
    // sum is floored.
    double below[7];
    ASSERT_EQ(spec_SpectrumToDensity7(impulse(490).data(), 340, 44, below), 0);
    ASSERT_EQ(spec_SpectrumToDensity7(impulse(500).data(), 340, 44, d), 0);
    EXPECT_GT(below[6], d[6]);
    double zero[7];
    std::vector<double> z(44, 0.0);
    ASSERT_EQ(spec_SpectrumToDensity7(z.data(), 340, 44, zero), 0);
    // Exact equality with the all-zero spectrum shows that 490 nm adds nothing to result 6.
    EXPECT_EQ(below[6], zero[6]);
}

TEST(SpectralDensity, ZeroSpectrumIsFlooredNotInfinite)
{
    // 1e-13 must fall under the floor and 1e-4 stay above it, where -log10 gives exactly 4. This
    // brackets the floor without fixing its value.
    std::vector<double> z(44, 0.0), tiny(44, 1e-13), dark(44, 1e-4);
    for (int set : {0, 1}) {
        double dz[4], dt[4], dd[4];
        ASSERT_EQ(spec_SpectrumToDensity(z.data(), 340, 44, dz, set), 0);
        ASSERT_EQ(spec_SpectrumToDensity(tiny.data(), 340, 44, dt, set), 0);
        ASSERT_EQ(spec_SpectrumToDensity(dark.data(), 340, 44, dd, set), 0);
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(std::isfinite(dz[i]));
            EXPECT_EQ(dz[i], dt[i]);       // both at the floor
            EXPECT_GT(dz[i], dd[i]);       // darker than any real reading
            EXPECT_NEAR(dd[i], 4.0, 1e-9); // a real reading is not touched
        }
    }
    double d7[7];
    ASSERT_EQ(spec_SpectrumToDensity7(z.data(), 340, 44, d7), 0);
    for (double v : d7)
        EXPECT_TRUE(std::isfinite(v));
}
