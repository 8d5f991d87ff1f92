// The measurement library's answers for tests and simulated runs, kept in
// the library-stand-in control file "$HALVO_SIM_ROOT/.libraries/Hollin.conf"
// (platform/simcontrol.h), read at every call. The library appends one line
// per call to "Hollin.log" beside it, in call order, and keeps the last
// request record it was given in "Hollin.record".
//
// Keys of the control file:
//   openResult   result of Open2Instrument: a number, or "throw" (the call
//                throws); 0 when missing
//   value        written at byte 2144 of the record by an open (default 5001)
//   secondValue  written at byte 2188 by an open (default 1)
//   closeThrows  1: CloseInstrument throws after logging
//   onOpen       notices sent from the library's thread after an open that
//                succeeded, comma-separated: "c<code>" a calibration notice,
//                "m<count>" a measurement notice with count entries
//   calibration  notices of WhiteCalibration (default "c2,c15")
//   measure      notices of StartSingleMeasure (default "m1")
// Entry i (from 0) of a measurement notice carries 50 + i, 10.5 + i, -20 - i.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/simcontrol.h"

namespace hollin {

struct Control {
    std::string openResult = "0";
    long value = 5001;
    long secondValue = 1;
    bool closeThrows = false;
    std::string onOpen;
    std::string calibration = "c2,c15";
    std::string measure = "m1";
};

inline Control GetControl()
{
    const auto values = simcontrol::ReadControl("Hollin");
    Control control;
    control.openResult = simcontrol::Value(values, "openResult", control.openResult);
    control.value = simcontrol::Number(values, "value", control.value);
    control.secondValue = simcontrol::Number(values, "secondValue", control.secondValue);
    control.closeThrows = simcontrol::Number(values, "closeThrows", 0) != 0;
    control.onOpen = simcontrol::Value(values, "onOpen", control.onOpen);
    control.calibration = simcontrol::Value(values, "calibration", control.calibration);
    control.measure = simcontrol::Value(values, "measure", control.measure);
    return control;
}

// Writes the control file; false without $HALVO_SIM_ROOT.
inline bool SetControl(const Control &control)
{
    const std::string folder = simcontrol::LibrariesFolder();
    if (folder.empty())
        return false;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::ofstream out(folder + "/Hollin.conf", std::ios::trunc);
    out << "openResult=" << control.openResult << '\n'
        << "value=" << control.value << '\n'
        << "secondValue=" << control.secondValue << '\n'
        << "closeThrows=" << (control.closeThrows ? 1 : 0) << '\n'
        << "onOpen=" << control.onOpen << '\n'
        << "calibration=" << control.calibration << '\n'
        << "measure=" << control.measure << '\n';
    return static_cast<bool>(out);
}

// The value entry `index` of a measurement notice carries.
inline void EntryValues(int index, double values[3])
{
    values[0] = 50.0 + index;
    values[1] = 10.5 + index;
    values[2] = -20.0 - index;
}

// The lines of "Hollin.log".
inline std::vector<std::string> CallLog() { return simcontrol::ReadLog("Hollin"); }

inline void ClearCallLog() { simcontrol::ClearLog("Hollin"); }

// The last request record given to Open2Instrument, as the library received
// it (before writing its values); empty when none was kept.
inline std::vector<std::uint8_t> LastRecord()
{
    const std::string folder = simcontrol::LibrariesFolder();
    if (folder.empty())
        return {};
    std::ifstream in(folder + "/Hollin.record", std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

} // namespace hollin
