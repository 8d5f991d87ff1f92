// Reflectance spectra of printed sheets: 36 bands from 380 to 730 nm in
// 10 nm steps, as the measurement files carry them, and the smooth
// spectrum of a wanted colour. Header-only, shared by the print server's
// printers and the simulated instrument (platform/Gaugery), each of which
// integrates spectra with its own colour math.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace ambrel
{

constexpr int kSpectrumBands = 36;
constexpr int kFirstWavelength = 380;
constexpr int kWavelengthStep = 10;
using Spectrum = std::array<double, kSpectrumBands>;

// Wavelength of a band in nm.
constexpr double BandWavelength(int band) { return kFirstWavelength + kWavelengthStep * band; }

// Smooth basis functions: broad bells around blue, green and red.
inline double SpectralBasis(int k, int band)
{
    static const double centre[3] = {430.0, 545.0, 660.0};
    static const double width[3] = {60.0, 50.0, 60.0};
    const double x = (BandWavelength(band) - centre[k]) / width[k];
    return std::exp(-0.5 * x * x);
}

// base(λ) * exp(w0 B0(λ) + w1 B1(λ) + w2 B2(λ)): smooth, never negative.
inline Spectrum ShapedSpectrum(const Spectrum &base, const double w[3])
{
    Spectrum out{};
    for (int band = 0; band < kSpectrumBands; ++band)
        out[band] = base[band] * std::exp(w[0] * SpectralBasis(0, band) +
                                          w[1] * SpectralBasis(1, band) +
                                          w[2] * SpectralBasis(2, band));
    return out;
}

// The spectrum base(λ) * exp(Σ w_k B_k(λ)) whose XYZ is `xyz`, where
// `integrate(spectrum, xyz)` gives the XYZ of a spectrum (white Y = 100)
// and answers false when it cannot. The weights follow from Newton steps
// (halved while a step makes the error larger). False when the XYZ cannot
// be reached to 1e-4.
template <class Integrate>
bool FitSpectrum(const Spectrum &base, const double xyz[3], Integrate integrate, Spectrum &out)
{
    auto error = [&](const double w[3], double residual[3]) {
        double got[3];
        if (!integrate(ShapedSpectrum(base, w), got))
            return -1.0;
        double sum = 0.0;
        for (int c = 0; c < 3; ++c) {
            residual[c] = xyz[c] - got[c];
            sum += std::fabs(residual[c]);
        }
        return sum;
    };
    auto determinant = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
               a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    double w[3] = {0.0, 0.0, 0.0};
    double baseXyz[3];
    if (!integrate(base, baseXyz))
        return false;
    // Start from the base scaled to the wanted luminance.
    const double start = std::log(std::max(xyz[1], 0.05) / std::max(baseXyz[1], 0.05));
    for (double &v : w)
        v = start;
    double residual[3];
    double current = error(w, residual);
    for (int iteration = 0; iteration < 200 && current > 1e-10; ++iteration) {
        if (current < 0.0)
            return false;
        double jacobian[3][3];
        for (int k = 0; k < 3; ++k) {
            double moved[3] = {w[0], w[1], w[2]}, r2[3];
            const double h = 1e-6;
            moved[k] += h;
            if (error(moved, r2) < 0.0)
                return false;
            for (int c = 0; c < 3; ++c)
                jacobian[c][k] = (residual[c] - r2[c]) / h;
        }
        // Newton step: jacobian * step = residual (Cramer's rule).
        const double det = determinant(jacobian);
        if (!(std::fabs(det) > 1e-300))
            return false;
        double step[3];
        for (int k = 0; k < 3; ++k) {
            double a[3][3];
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    a[r][c] = c == k ? residual[r] : jacobian[r][c];
            step[k] = determinant(a) / det;
        }
        double scale = 1.0;
        for (int tries = 0; tries < 30; ++tries, scale *= 0.5) {
            const double next[3] = {w[0] + scale * step[0], w[1] + scale * step[1],
                                    w[2] + scale * step[2]};
            double nextResidual[3];
            const double e = error(next, nextResidual);
            if (e >= 0.0 && e < current) {
                std::copy(next, next + 3, w);
                std::copy(nextResidual, nextResidual + 3, residual);
                current = e;
                break;
            }
        }
    }
    out = ShapedSpectrum(base, w);
    return current >= 0.0 && current < 1e-4;
}

// CIE L*a*b* and XYZ (white Y = 100) against a given white.
inline void LabFromXyz(const double xyz[3], const double white[3], double lab[3])
{
    auto f = [](double t) {
        return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
    };
    const double fx = f(xyz[0] / white[0]), fy = f(xyz[1] / white[1]), fz = f(xyz[2] / white[2]);
    lab[0] = 116.0 * fy - 16.0;
    lab[1] = 500.0 * (fx - fy);
    lab[2] = 200.0 * (fy - fz);
}

inline void XyzFromLab(const double lab[3], const double white[3], double xyz[3])
{
    auto inverse = [](double f) {
        return f > 6.0 / 29.0 ? f * f * f : 3.0 * (6.0 / 29.0) * (6.0 / 29.0) * (f - 4.0 / 29.0);
    };
    const double fy = (lab[0] + 16.0) / 116.0;
    const double fx = fy + lab[1] / 500.0, fz = fy - lab[2] / 200.0;
    xyz[0] = white[0] * inverse(fx);
    xyz[1] = white[1] * inverse(fy);
    xyz[2] = white[2] * inverse(fz);
}

} // namespace ambrel
