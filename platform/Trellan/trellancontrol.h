// Faults of the session-management library for tests, kept in the
// library-stand-in control file "$HALVO_SIM_ROOT/.libraries/Trellan.conf"
// (platform/simcontrol.h), with the script of the discovery dialog; the
// libraries read it at every call and append one line per manager or
// discovery call to "Trellan.log" beside it. Server data
// (profiles, factory default, PPDs, reachability) is the print server's
// state (platform/Ambrel/ambrelcontrol.h).
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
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
    bool failDelete = false; // DeleteProfile fails without deleting anything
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

// Rewrites the control file with `values` replacing keys of the same name;
// false without $HALVO_SIM_ROOT or when it cannot be written.
inline bool UpdateControl(const std::map<std::string, std::string> &values)
{
    const std::string folder = simcontrol::LibrariesFolder();
    if (folder.empty())
        return false;
    std::map<std::string, std::string> all = simcontrol::ReadControl("Trellan");
    for (const auto &[key, value] : values)
        all[key] = value;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::ofstream out(folder + "/Trellan.conf", std::ios::trunc);
    for (const auto &[key, value] : all)
        out << key << '=' << value << '\n';
    out.close();
    return static_cast<bool>(out);
}

// Writes the faults into the control file (the discovery script stays);
// false without $HALVO_SIM_ROOT.
inline bool SetFaults(const Faults &faults)
{
    return UpdateControl({{"managerReady", ReadinessText(faults.readiness)},
                          {"failExport", faults.failExport ? "1" : "0"},
                          {"failDelete", faults.failDelete ? "1" : "0"}});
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
    faults.failDelete = simcontrol::Number(values, "failDelete", 0) != 0;
    return faults;
}

// Script of the discovery dialog: without one (Dialog) the real dialog is
// shown.
enum class DiscoveryAnswer {
    Dialog,   // show the modal dialog listing the simulated servers
    Choose,   // answer kTrellanDiscoveryChosen with `address` and `name`
    Cancel,   // answer kTrellanDiscoveryCancelled, the pair unchanged
    Loopback, // answer kTrellanDiscoveryChosen with "127.0.0.1" and `name`
              // (the host name when `name` is empty)
};

struct DiscoveryScript {
    DiscoveryAnswer answer = DiscoveryAnswer::Dialog;
    std::string address;
    std::string name;
};

inline const char *DiscoveryAnswerText(DiscoveryAnswer answer)
{
    switch (answer) {
    case DiscoveryAnswer::Choose:
        return "choose";
    case DiscoveryAnswer::Cancel:
        return "cancel";
    case DiscoveryAnswer::Loopback:
        return "loopback";
    default:
        return "dialog";
    }
}

// Writes the discovery script into the control file (the faults stay).
// Address and name are single-line texts.
inline bool SetDiscoveryScript(const DiscoveryScript &script)
{
    return UpdateControl({{"discovery", DiscoveryAnswerText(script.answer)},
                          {"discoveryAddress", script.address},
                          {"discoveryName", script.name}});
}

inline DiscoveryScript GetDiscoveryScript()
{
    const auto values = simcontrol::ReadControl("Trellan");
    DiscoveryScript script;
    const std::string answer = simcontrol::Value(values, "discovery", "dialog");
    if (answer == "choose")
        script.answer = DiscoveryAnswer::Choose;
    else if (answer == "cancel")
        script.answer = DiscoveryAnswer::Cancel;
    else if (answer == "loopback")
        script.answer = DiscoveryAnswer::Loopback;
    script.address = simcontrol::Value(values, "discoveryAddress", "");
    script.name = simcontrol::Value(values, "discoveryName", "");
    return script;
}

// The lines of "Trellan.log", and removing it.
inline std::vector<std::string> CallLog() { return simcontrol::ReadLog("Trellan"); }

inline void ClearCallLog() { simcontrol::ClearLog("Trellan"); }

} // namespace trellan
