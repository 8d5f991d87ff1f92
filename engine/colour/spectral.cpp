/*
 * Turns a sampled spectrum into XYZ or into filter densities by summing it against fixed weight
 * tables. The functions that do the sums first wrap the caller's samples in a Spectrum, which
 * checks them and answers for any wavelength a table asks for, then add up sample times weight row
 * by row. Density weights come from logarithmic tables, made linear once and shared by all later
 * calls. Functions with a status return -1 before writing any output.
 */
#include "engine/colour/spectral.h"

#include <math.h>
#include <stddef.h>

#include "engine/colour/spectral_tables.h"

namespace {

// Spacing in nm of the spectra and of the tables alike; samples line up with table rows, so
// nothing is interpolated.
const int kStep = 10;
const double kDensityFloor = 1e-6;

// A validated spectrum: samples, first wavelength and last wavelength.
struct Spectrum {
    // Borrowed from the caller, so a Spectrum must not outlive the samples.
    const double *v;
    long long start;
    long long end;
    int n;

    double at(long long nm) const
    {
        // Outside the measured range the nearest end sample is held. With 31 samples from 400, 550
        // reads v[15] and 780 reads v[30].
        if (nm <= start)
            return v[0];
        if (nm >= end)
            return v[n - 1];
        return v[(nm - start) / kStep];
    }
};

// Accepts a spectrum that reaches the table's first wavelength.
bool makeSpectrum(const double *v, int start, int n, long long tableFirst, Spectrum *s)
{
    // A start off the 10 nm raster is refused, because at() would then pick samples of the wrong
    // wavelength.
    if (v == NULL || n <= 0 || start % kStep != 0)
        return false;
    s->v = v;
    s->n = n;
    s->start = start;
    // Computed in 64 bits so that a large start or count cannot overflow int.
    s->end = (long long)start + (long long)kStep * (n - 1);
    return s->end >= tableFirst;
}

struct DensityTables {
    double linA[SPEC_DENSITY_ROWS][4];
    double linB[SPEC_DENSITY_ROWS][4];
    double totalA[4];
    double totalB[4];
    double lin7[SPEC_DENSITY_ROWS][7];
    double total7[7];
};

inline double toWeight(double logValue)
{
    // Zero or less in the table stands for no response and gives 0, not the 1 that 10^0 would; 2.0
    // gives 100.
    return logValue > 0.0 ? pow(10.0, logValue) : 0.0;
}

void linearise(const double (*src)[4], double (*dst)[4], double *total)
{
    for (int c = 0; c < 4; ++c)
        total[c] = 0.0;
    for (int r = 0; r < SPEC_DENSITY_ROWS; ++r) {
        for (int c = 0; c < 4; ++c) {
            dst[r][c] = toWeight(src[r][c]);
            total[c] += dst[r][c];
        }
    }
}

void buildSeven(DensityTables *t)
{
    // First row with a positive weight for each of the first three columns; it stays 0 if a column
    // has none.
    int first[3] = {0, 0, 0};
    for (int c = 0; c < 7; ++c)
        t->total7[c] = 0.0;
    for (int c = 0; c < 4; ++c) {
        bool found = false;
        for (int r = 0; r < SPEC_DENSITY_ROWS; ++r) {
            double w = toWeight(kDensityB[r][c]);
            t->lin7[r][c] = w;
            t->total7[c] += w;
            if (c < 3 && !found && w > 0.0) {
                first[c] = r;
                found = true;
            }
        }
    }
    // Copies of the blue response shifted to start midway between the
    // starts of two of the responses: green and red, blue and red, blue
    // and green.
    const int starts[3] = {(first[1] + first[2]) / 2, (first[0] + first[2]) / 2,
                           (first[0] + first[1]) / 2};
    // With responses starting at rows 2, 12 and 22, the starts are 17, 12 and 7; column 4 is
    // shifted by 15, so its row 17 takes row 2 of column 0.
    for (int k = 0; k < 3; ++k) {
        int c = 4 + k;
        int shift = starts[k] - first[0];
        for (int r = 0; r < SPEC_DENSITY_ROWS; ++r) {
            int src = r - shift;
            t->lin7[r][c] = (r >= starts[k] && src >= 0 && src < SPEC_DENSITY_ROWS)
                                ? t->lin7[src][0]
                                : 0.0;
        }
        t->total7[c] = t->total7[0];
    }
}

// Linear weights, built once on first use (thread-safe static init).
const DensityTables &densityTables()
{
    static const DensityTables tables = [] {
        DensityTables t;
        linearise(kDensityA, t.linA, t.totalA);
        linearise(kDensityB, t.linB, t.totalB);
        buildSeven(&t);
        return t;
    }();
    return tables;
}

inline double densityOf(double sum, double total)
{
    // The negated test also catches NaN. The floor keeps the logarithm finite for a black or
    // negative sum.
    if (!(sum >= kDensityFloor))
        sum = kDensityFloor;
    // A spectrum of 1.0 everywhere gives sum equal to total and density 0; 0.1 everywhere gives
    // density 1.
    return -log10(sum / total);
}

// Observer sums of a spectrum, optionally weighted by an illuminant on the
// observer's wavelengths.
void observerSums(const Spectrum &s, const double *illuminant, double xyz[3])
{
    xyz[0] = xyz[1] = xyz[2] = 0.0;
    for (int r = 0; r < SPEC_OBSERVER_ROWS; ++r) {
        double R = s.at(SPEC_OBSERVER_FIRST_NM + (long long)kStep * r);
        if (illuminant != NULL)
            R *= illuminant[r];
        xyz[0] += kObserver[r][0] * R;
        xyz[1] += kObserver[r][1] * R;
        xyz[2] += kObserver[r][2] * R;
    }
}

} // namespace

int spec_SpectrumToXYZ(const double *spectrum, int start, int n, double xyz[3])
{
    Spectrum s;
    if (xyz == NULL || !makeSpectrum(spectrum, start, n, SPEC_D50_FIRST_NM, &s))
        return -1;
    xyz[0] = xyz[1] = xyz[2] = 0.0;
    for (int r = 0; r < SPEC_D50_ROWS; ++r) {
        // The weights are used as they stand, with no separate illuminant factor or scaling.
        double R = s.at(SPEC_D50_FIRST_NM + (long long)kStep * r);
        xyz[0] += kD50Weights[r][0] * R;
        xyz[1] += kD50Weights[r][1] * R;
        xyz[2] += kD50Weights[r][2] * R;
    }
    return 0;
}

int spec_SpectrumToXYZEqualEnergy(const double *spectrum, int start, int n, double xyz[3])
{
    Spectrum s;
    if (xyz == NULL || !makeSpectrum(spectrum, start, n, SPEC_OBSERVER_FIRST_NM, &s))
        return -1;
    observerSums(s, NULL, xyz);
    return 0;
}

void spec_NormalizeIlluminant(const double *illuminant, int start, int n, double out[48])
{
    if (out == NULL)
        return;
    Spectrum s;
    // The very low first wavelength practically switches off the reach test, so an illuminant
    // ending short of the observer's range is accepted and its last sample held.
    if (!makeSpectrum(illuminant, start, n, -1000000000LL, &s)) {
        for (int r = 0; r < SPEC_OBSERVER_ROWS; ++r)
            out[r] = 0.0;
        return;
    }
    double sy = 0.0;
    for (int r = 0; r < SPEC_OBSERVER_ROWS; ++r) {
        out[r] = s.at(SPEC_OBSERVER_FIRST_NM + (long long)kStep * r);
        sy += out[r] * kObserver[r][1];
    }
    // Scales the illuminant so that a spectrum of 1.0 everywhere gets Y = 100: a sum of 250 gives
    // k = 0.4. A sum of zero or less is left unscaled, which avoids dividing by it.
    if (sy > 0.0) {
        double k = 100.0 / sy;
        for (int r = 0; r < SPEC_OBSERVER_ROWS; ++r)
            out[r] *= k;
    }
}

int spec_SpectrumToXYZIlluminant(const double *spectrum, int start, int n, double xyz[3],
                                 const double *illuminant, int illuminantStart,
                                 int illuminantCount)
{
    Spectrum s, ill;
    // The illuminant is checked here because spec_NormalizeIlluminant reports no failure and would
    // only hand back zeros.
    if (xyz == NULL || !makeSpectrum(spectrum, start, n, SPEC_OBSERVER_FIRST_NM, &s) ||
        !makeSpectrum(illuminant, illuminantStart, illuminantCount, -1000000000LL, &ill))
        return -1;
    double norm[SPEC_OBSERVER_ROWS];
    spec_NormalizeIlluminant(illuminant, illuminantStart, illuminantCount, norm);
    observerSums(s, norm, xyz);
    return 0;
}

int spec_SpectrumToXYZUnder(const double *spectrum, int start, int n, double xyz[3],
                            const double *illuminant, int illuminantStart, int illuminantCount)
{
    return spec_SpectrumToXYZIlluminant(spectrum, start, n, xyz, illuminant, illuminantStart,
                                        illuminantCount);
}

int spec_EmissionToXYZ(const double *spectrum, int start, int n, double xyz[3])
{
    return spec_SpectrumToXYZEqualEnergy(spectrum, start, n, xyz);
}

int spec_SpectrumToDensity(const double *spectrum, int start, int n, double density[4],
                           int filterSet)
{
    Spectrum s;
    if (density == NULL || !makeSpectrum(spectrum, start, n, SPEC_DENSITY_FIRST_NM, &s))
        return -1;
    const DensityTables &t = densityTables();
    // Any filterSet other than 0 selects the B tables.
    const double(*w)[4] = filterSet == 0 ? t.linA : t.linB;
    const double *total = filterSet == 0 ? t.totalA : t.totalB;
    double sums[4] = {0.0, 0.0, 0.0, 0.0};
    for (int r = 0; r < SPEC_DENSITY_ROWS; ++r) {
        double R = s.at(SPEC_DENSITY_FIRST_NM + (long long)kStep * r);
        for (int c = 0; c < 4; ++c)
            sums[c] += w[r][c] * R;
    }
    // The tables store blue, green, red and a fourth column; the result is delivered as red,
    // green, blue and the fourth.
    static const int order[4] = {2, 1, 0, 3};
    for (int i = 0; i < 4; ++i)
        density[i] = densityOf(sums[order[i]], total[order[i]]);
    return 0;
}

int spec_SpectrumToDensity7(const double *spectrum, int start, int n, double density[7])
{
    Spectrum s;
    if (density == NULL || !makeSpectrum(spectrum, start, n, SPEC_DENSITY_FIRST_NM, &s))
        return -1;
    const DensityTables &t = densityTables();
    double sums[7] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    for (int r = 0; r < SPEC_DENSITY_ROWS; ++r) {
        double R = s.at(SPEC_DENSITY_FIRST_NM + (long long)kStep * r);
        for (int c = 0; c < 7; ++c)
            sums[c] += t.lin7[r][c] * R;
    }
    // The first four follow spec_SpectrumToDensity; then come the shifted copies in reverse, from
    // the one between blue and green to the one between green and red.
    static const int order[7] = {2, 1, 0, 3, 6, 5, 4};
    for (int i = 0; i < 7; ++i)
        density[i] = densityOf(sums[order[i]], t.total7[order[i]]);
    return 0;
}
