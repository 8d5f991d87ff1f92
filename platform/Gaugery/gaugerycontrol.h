// Control of the measurement-module stand-in for tests, kept in the
// library-stand-in control file "$HALVO_SIM_ROOT/.libraries/Gaugery.conf"
// (platform/simcontrol.h), which the library reads at every call. The
// library appends one line per interface call to "Gaugery.log" beside it,
// in call order:
//   "GetGaugeryInterface"                  (also when it answers null)
//   "Initialise <language>"
//   "Release"
//   "ForwardKeyEvent <down|up> <key code>"
//   "SetMeasurementFile <path> <0|1> <0|1>"
//   "CreatePage <index>"                   (also when it answers null)
//   "Navigate <direction> <result>"
//   "SetHeaderText <text>"
//   "NotifyNavigation <code>"
// Calls that reach a released module are not logged.
#pragma once

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/simcontrol.h"

namespace gaugery {

struct Faults {
    bool nullInterface = false; // GetGaugeryInterface answers null
    bool nullPage0 = false;     // CreatePage(0, ...) answers null
    bool nullPage1 = false;     // CreatePage(1, ...) answers null
    // Each calibration and strip is measured by itself shortly after the
    // module waits for it (no Enter needed); Next is enabled afterwards.
    bool autoMode = false;
    // A target whose page no print server printed is measured all the
    // same: from the reference profile or, with `inkModel`, from the ink
    // model below (without it such a target cannot be measured).
    bool measureUnprinted = false;
    // Unprinted targets measured with `measureUnprinted` get the
    // reflectances of the ink model below (and the colours integrated from
    // them); their measured file also carries the target's header keywords
    // (before its data format; the module's own keywords are not repeated).
    bool inkModel = false;
    // Strength of cyan, magenta, yellow and black per target file name
    // (e.g. "Cal_0.it8"; 1 when not listed): a printer of its own. The
    // solid's peak absorbance scales with it.
    std::map<std::string, std::array<double, 4>> inkStrength = {};
    // Patches left unread per target file name (e.g. "Demo Press 1.it8"):
    // the measured file of such a target lacks its last N patches, as a
    // module that lost the end of the chart writes it (its NUMBER_OF_SETS
    // counts what it holds). The dialog goes through as usual.
    std::map<std::string, int> missingPatches = {};
};

// Reflectance (0..1) at wavelength 380 + 10 * band (band 0..35) of a patch
// with the given coverages (0..1) and ink strengths: paper times the
// transmittance of each ink layer, whose absorbance grows with the
// coverage to the power 0.8.
inline double InkModelReflectance(const double coverage[4], const double strength[4], int band)
{
    const double nm = 380.0 + 10.0 * band;
    const double paper = 0.89 - (nm < 420.0 ? 0.12 * (420.0 - nm) / 40.0 : 0.0);
    auto bell = [nm](double centre, double width) {
        const double x = (nm - centre) / width;
        return std::exp(-0.5 * x * x);
    };
    // Unit absorbance shapes: cyan absorbs red, magenta green, yellow blue;
    // black everywhere.
    const double shape[4] = {bell(640.0, 55.0) + 0.08, bell(540.0, 45.0) + 0.06,
                             bell(440.0, 40.0) + 0.03, 1.0};
    const double peak[4] = {1.45, 1.40, 1.05, 1.75};
    double absorbance = 0.0;
    for (int k = 0; k < 4; ++k)
        if (coverage[k] > 0.0)
            absorbance += strength[k] * peak[k] * std::pow(coverage[k], 0.8) * shape[k];
    return paper * std::pow(10.0, -absorbance);
}

// Writes the control file; false without $HALVO_SIM_ROOT.
inline bool SetFaults(const Faults &faults)
{
    const std::string folder = simcontrol::LibrariesFolder();
    if (folder.empty())
        return false;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::ofstream out(folder + "/Gaugery.conf", std::ios::trunc);
    out << "nullInterface=" << (faults.nullInterface ? 1 : 0) << '\n'
        << "nullPage0=" << (faults.nullPage0 ? 1 : 0) << '\n'
        << "nullPage1=" << (faults.nullPage1 ? 1 : 0) << '\n'
        << "autoMode=" << (faults.autoMode ? 1 : 0) << '\n'
        << "measureUnprinted=" << (faults.measureUnprinted ? 1 : 0) << '\n'
        << "inkModel=" << (faults.inkModel ? 1 : 0) << '\n';
    for (const auto &[name, strength] : faults.inkStrength) {
        out << "strength." << name << '=';
        for (int k = 0; k < 4; ++k)
            out << (k ? "," : "") << strength[k];
        out << '\n';
    }
    for (const auto &[name, count] : faults.missingPatches)
        out << "missing." << name << '=' << count << '\n';
    return static_cast<bool>(out);
}

inline Faults GetFaults()
{
    const auto values = simcontrol::ReadControl("Gaugery");
    Faults faults;
    faults.nullInterface = simcontrol::Number(values, "nullInterface", 0) != 0;
    faults.nullPage0 = simcontrol::Number(values, "nullPage0", 0) != 0;
    faults.nullPage1 = simcontrol::Number(values, "nullPage1", 0) != 0;
    faults.autoMode = simcontrol::Number(values, "autoMode", 0) != 0;
    faults.measureUnprinted = simcontrol::Number(values, "measureUnprinted", 0) != 0;
    faults.inkModel = simcontrol::Number(values, "inkModel", 0) != 0;
    for (const auto &[key, value] : values) {
        if (key.rfind("strength.", 0) != 0)
            continue;
        std::array<double, 4> strength = {1.0, 1.0, 1.0, 1.0};
        std::istringstream in(value);
        std::string part;
        for (int k = 0; k < 4 && std::getline(in, part, ','); ++k)
            strength[k] = std::strtod(part.c_str(), nullptr);
        faults.inkStrength[key.substr(9)] = strength;
    }
    for (const auto &[key, value] : values)
        if (key.rfind("missing.", 0) == 0)
            faults.missingPatches[key.substr(8)] = static_cast<int>(simcontrol::Number(values, key, 0));
    return faults;
}

// The lines of "Gaugery.log", and removing it.
inline std::vector<std::string> CallLog() { return simcontrol::ReadLog("Gaugery"); }

inline void ClearCallLog() { simcontrol::ClearLog("Gaugery"); }

// Exported by the library as "GaugeryExpectedValues": the values the module
// writes for the target file at `targetPath`, six per patch in the target's
// order (X, Y, Z, L, a, b), into `values` (room for `capacity` patches).
// Answers the target's patch count, or -1 when the target cannot be read.
#define GAUGERY_EXPECTED_VALUES_NAME "GaugeryExpectedValues"
using GaugeryExpectedValuesFn = int (*)(const char *targetPath, double *values, int capacity);

} // namespace gaugery
