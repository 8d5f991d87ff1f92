// The TR110 library stand-in's control for tests. Answers are kept in the
// control file "$HALVO_SIM_ROOT/.libraries/TR110.conf" (platform/simcontrol.h),
// read at every call: "option.<key>=<value>" presets the instrument's
// options, "measureDelayMs" makes a measurement take that long and
// "measureResult" is its result (0 unless set). The library appends one line
// per call to "TR110.log" beside it, in call order:
//   "register", "read <key>", "write <key>=<value>", "measure",
//   "notify <code> <parameter>".
// Notifications come from the library's own thread through the exported
// TR110Sim_Notify, which the tests reach with Notify below.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/simcontrol.h"

extern "C" {
// Calls the registered callback with (code, parameter) on a new thread of
// the library and returns when that call has returned; nothing without a
// registered callback.
typedef void (*TR110SimNotifyFn)(int code, int parameter);
// Forgets the options written since the library was loaded.
typedef void (*TR110SimResetFn)();
}

namespace tr110 {

struct Settings {
    std::map<std::string, std::string> options; // the instrument's own values
    long measureDelayMs = 0;
    long measureResult = 0;
};

// Writes the control file; false without $HALVO_SIM_ROOT.
inline bool SetSettings(const Settings &settings)
{
    const std::string folder = simcontrol::LibrariesFolder();
    if (folder.empty())
        return false;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::ofstream out(folder + "/TR110.conf", std::ios::trunc);
    for (const auto &[key, value] : settings.options)
        out << "option." << key << '=' << value << '\n';
    out << "measureDelayMs=" << settings.measureDelayMs << '\n'
        << "measureResult=" << settings.measureResult << '\n';
    return static_cast<bool>(out);
}

inline std::vector<std::string> CallLog() { return simcontrol::ReadLog("TR110"); }

inline void ClearCallLog() { simcontrol::ClearLog("TR110"); }

// The control entry `name` of the already loaded library at `path`.
inline void *ControlSymbol(const std::string &path, const char *name)
{
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    void *symbol = dlsym(handle, name);
    dlclose(handle); // drops only the reference taken here
    return symbol;
}

// Sends a notification from the library's own thread; false when the
// library at `path` is not loaded.
inline bool Notify(const std::string &path, int code, int parameter = 0)
{
    auto notify = reinterpret_cast<TR110SimNotifyFn>(ControlSymbol(path, "TR110Sim_Notify"));
    if (!notify)
        return false;
    notify(code, parameter);
    return true;
}

inline bool Reset(const std::string &path)
{
    auto reset = reinterpret_cast<TR110SimResetFn>(ControlSymbol(path, "TR110Sim_Reset"));
    if (!reset)
        return false;
    reset();
    return true;
}

} // namespace tr110
