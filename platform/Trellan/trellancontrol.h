// Faults of the session-management library for tests, kept in the
// library-stand-in control file "$HALVO_SIM_ROOT/.libraries/Trellan.conf"
// (platform/simcontrol.h); the library reads it at every call and appends
// one line per manager call to "Trellan.log" beside it. Server data
// (profiles, factory default, PPDs, reachability) is the print server's
// state (platform/Ambrel/ambrelcontrol.h).
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/simcontrol.h"

namespace trellan {

enum class ManagerReadiness {
    Ready,          // ready when handed out
    AfterActivate,  // ready only after Activate
    Never,          // never ready
};

struct Faults {
    ManagerReadiness readiness = ManagerReadiness::Ready;
    bool failExport = false; // ExportProfile fails without writing a file
};

inline const char *ReadinessText(ManagerReadiness readiness)
{
    switch (readiness) {
    case ManagerReadiness::AfterActivate:
        return "activate";
    case ManagerReadiness::Never:
        return "never";
    default:
        return "ready";
    }
}

// Writes the control file; false without $HALVO_SIM_ROOT.
inline bool SetFaults(const Faults &faults)
{
    const std::string folder = simcontrol::LibrariesFolder();
    if (folder.empty())
        return false;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::ofstream out(folder + "/Trellan.conf", std::ios::trunc);
    out << "managerReady=" << ReadinessText(faults.readiness) << '\n'
        << "failExport=" << (faults.failExport ? 1 : 0) << '\n';
    return static_cast<bool>(out);
}

inline Faults GetFaults()
{
    const auto values = simcontrol::ReadControl("Trellan");
    Faults faults;
    const std::string readiness = simcontrol::Value(values, "managerReady", "ready");
    if (readiness == "activate")
        faults.readiness = ManagerReadiness::AfterActivate;
    else if (readiness == "never")
        faults.readiness = ManagerReadiness::Never;
    faults.failExport = simcontrol::Number(values, "failExport", 0) != 0;
    return faults;
}

// The lines of "Trellan.log", and removing it.
inline std::vector<std::string> CallLog() { return simcontrol::ReadLog("Trellan"); }

inline void ClearCallLog() { simcontrol::ClearLog("Trellan"); }

} // namespace trellan
