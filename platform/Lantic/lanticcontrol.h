// Control interface of the Lantic stand-in for tests: writing a calibration
// set, the ordered call log and a missing component.
//
// The calibration set this stand-in reads is an XML file of our own:
//   <LanticCalibrationSet>
//     <PrinterModel id="1912" text="..."/>
//     <DeviceKind value="19"/>
//     <InkSet code="0" text="CMYK OG"/>
//     <Instrument code="26" text="..."/>
//     <Optimize value="1"/>
//     <MeasureSettings deviceMode=".." aperture=".." measuringType=".."
//        repeatCount=".." positioning=".." zebraRuler=".." lowResolution=".."
//        illumination=".." xlFormat=".."/>
//   </LanticCalibrationSet>
// An element or attribute that is absent leaves the query's output alone
// (the query still answers 0); XLFormat answers -1 when absent.
#pragma once

#include <string>
#include <vector>

namespace lantic {

// What a calibration set says; a value left at kUnset is
// left out of the file.
struct CalibrationSetValues
{
    static constexpr int kUnset = -99999;
    int printerModel = kUnset;
    std::string printerModelText;
    int deviceKind = kUnset;
    int inkSetCode = 0;
    std::string inkSet;
    int instrument = kUnset;
    std::string instrumentText;
    int optimize = kUnset;
    int deviceMode = kUnset;
    int aperture = kUnset;
    int measuringType = kUnset;
    int repeatCount = kUnset;
    int positioning = kUnset;
    int zebraRuler = kUnset;
    int lowResolution = kUnset;
    int illumination = kUnset;
    int xlFormat = kUnset;
};

// Writes `values` as a calibration set at `path` (folders created); false
// when the file cannot be written.
__attribute__((visibility("default"))) bool WriteCalibrationSet(const std::string &path,
                                                                const CalibrationSetValues &values);

// Every call on every interface, one line each, in call order, e.g.
// "Open(/x/set.xml) = 1", "GetPrinterModel", "Release".
__attribute__((visibility("default"))) std::vector<std::string> CallLog();
__attribute__((visibility("default"))) void ClearCallLog();
// GetLanticInterface answers null while `missing` is set.
__attribute__((visibility("default"))) void SetInterfaceMissing(bool missing);
// Back to the start state: log cleared, component present.
__attribute__((visibility("default"))) void ResetAll();

} // namespace lantic
