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

#include <cstdio>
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
};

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
        << "autoMode=" << (faults.autoMode ? 1 : 0) << '\n';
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
