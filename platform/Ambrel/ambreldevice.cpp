// The printers of the simulated print server: the "inks" model of a
// halftone press (ambrelcontrol.h, DeviceBehaviour).
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "engine/colour/spectral.h"
#include "platform/Ambrel/ambrelinternal.h"

namespace ambrel
{
namespace
{

// D50 white of the engine's colour math (white Y = 100).
const double kD50[3] = {96.42, 100.0, 82.49};
// Yule-Nielsen factor of the halftones: light scattered in the paper
// under a dot makes it print darker than its area alone.
constexpr double kYuleNielsen = 1.7;
// Peak optical density of each solid at strength 1 (cyan, magenta, yellow,
// black): with the shapes below and the paper they measure about 1.40,
// 1.35, 1.05 and 1.75 (status T).
const double kSolidDensity[4] = {1.62, 1.38, 1.30, 1.70};

double Bell(double nm, double centre, double width)
{
    const double x = (nm - centre) / width;
    return std::exp(-0.5 * x * x);
}

// Optical density of a solid of ink `ink` at wavelength `nm`, per unit of
// its peak density: cyan absorbs red and orange and a little green,
// magenta green and some blue, yellow blue, black everything. The solids
// come near those of offset inks (cyan about L* 58, a* -36, b* -40).
double InkShape(int ink, double nm)
{
    auto rising = [nm](double edge, double width) { return 1.0 / (1.0 + std::exp(-(nm - edge) / width)); };
    switch (ink) {
    case 0:
        return rising(582.0, 18.0) + 0.13 * Bell(nm, 500.0, 50.0) + 0.03;
    case 1:
        return Bell(nm, 540.0, 36.0) + 0.42 * Bell(nm, 455.0, 40.0) + 0.03;
    case 2:
        return 1.0 - rising(495.0, 12.0) + 0.02;
    default:
        return 0.96 + 0.04 * (nm - 380.0) / 350.0;
    }
}

bool Integrate(const Spectrum &spectrum, double xyz[3])
{
    return spec_SpectrumToXYZ(spectrum.data(), kFirstWavelength, kSpectrumBands, xyz) == 0;
}

// The paper's spectrum: a sheet without brightener (its reflectance falls
// towards the ultraviolet) shaped to the paper white.
bool PaperSpectrum(const double paperWhite[3], Spectrum &paper)
{
    static std::mutex mutex;
    static std::map<std::tuple<double, double, double>, Spectrum> cache;
    const auto key = std::make_tuple(paperWhite[0], paperWhite[1], paperWhite[2]);
    std::lock_guard<std::mutex> lock(mutex);
    if (auto it = cache.find(key); it != cache.end()) {
        paper = it->second;
        return true;
    }
    Spectrum base{};
    for (int band = 0; band < kSpectrumBands; ++band) {
        const double nm = BandWavelength(band);
        base[band] = 0.89 - (nm < 420.0 ? 0.12 * (420.0 - nm) / 40.0 : 0.0);
    }
    double xyz[3];
    XyzFromLab(paperWhite, kD50, xyz);
    if (!FitSpectrum(base, xyz, Integrate, paper))
        return false;
    for (double r : paper)
        if (!(r > 0.0 && r <= 1.0))
            return false;
    cache.emplace(key, paper);
    return true;
}

// Printed dot area of a device value with dot gain g at 50 %: 1 - (1 - c)^γ
// with (1 - 0.5)^γ = 0.5 - g.
double DotArea(double c, double gain)
{
    c = std::min(1.0, std::max(0.0, c));
    gain = std::min(0.45, std::max(0.0, gain));
    const double gamma = std::log(0.5 - gain) / std::log(0.5);
    return 1.0 - std::pow(1.0 - c, gamma);
}

} // namespace

bool PrintedColour(const DeviceBehaviour &device, const double cmyk[4], Spectrum &spectrum,
                   double lab[3])
{
    if (device.model != "inks")
        return false;
    Spectrum paper;
    if (!PaperSpectrum(device.paperWhite, paper))
        return false;
    double area[4];
    for (int k = 0; k < 4; ++k)
        area[k] = DotArea(cmyk[k], device.dotGain[k]);
    for (int band = 0; band < kSpectrumBands; ++band) {
        const double nm = BandWavelength(band);
        double root = std::pow(paper[band], 1.0 / kYuleNielsen);
        for (int k = 0; k < 4; ++k) {
            const double strength = std::max(0.0, device.inkStrength[k]);
            // The solid over paper, relative to the paper: 10^-density.
            const double solid = std::pow(10.0, -strength * kSolidDensity[k] * InkShape(k, nm));
            root *= 1.0 - area[k] + area[k] * std::pow(solid, 1.0 / kYuleNielsen);
        }
        spectrum[band] = std::pow(root, kYuleNielsen);
    }
    double xyz[3];
    if (!Integrate(spectrum, xyz))
        return false;
    LabFromXyz(xyz, kD50, lab);
    return true;
}

} // namespace ambrel
