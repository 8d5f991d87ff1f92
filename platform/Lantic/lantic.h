// Lantic (libLantic.so): printer information of a proofing server's
// calibration set: printer model, device kind, ink set, instrument with its
// measurement settings and the optimisation flag.
//
// A caller obtains the interface with GetLanticInterface, opens a
// calibration-set path with Open and queries the values; outputs are
// written through pointers (a null pointer is skipped); texts are narrow
// UTF-8 strings owned by the interface and valid until the next Open or
// Release. Before a successful Open every query leaves its outputs alone
// and answers 0. Release gives the interface back; the caller must not use
// it afterwards.
//
// The calibration set read by this stand-in is an XML file of our own; see
// lanticcontrol.h for its form.
#pragma once

class ILanticInfo
{
public:
    // 1 when the calibration set could be opened, else 0.
    virtual int Open(const char *calibrationSetPath) = 0;
    virtual int GetValuePairA(int *first, int *second) = 0;
    virtual int GetPrinterModel(int *modelId, const char **text) = 0;
    virtual int GetDeviceKind(int *kind, int *second) = 0;
    virtual int GetInkSet(int *code, const char **inkSet) = 0;
    virtual int GetValuePairB(int *first, int *second) = 0;
    virtual int GetValuePairC(int *first, int *second) = 0;
    virtual int GetInstrument(int *deviceCode, const char **text) = 0;
    virtual int GetValueTriple(int *first, int *second, int *third) = 0;
    virtual int GetPathText(const char **path) = 0;
    virtual int GetOptimizeFlag(int *flag) = 0;
    virtual int GetDeviceMode(int *mode) = 0;
    virtual int GetApertureSize(int *aperture) = 0;       // 0 (2 mm), 1 (6 mm), 2 (8 mm)
    virtual int GetMeasuringType(int *type) = 0;
    virtual int GetRepeatPatchMeasureCount(int *count) = 0;
    virtual int GetPositioning(int *positioning) = 0;
    virtual int GetZebraRulerMode(int *mode) = 0;          // 1 for on
    virtual int GetLowResolution(int *lowResolution) = 0;  // 1 for on
    virtual int GetIlluminationCondition(int *condition) = 0; // 0 M0, 1 M1, 2 M2
    virtual int GetXLFormat(int *xl) = 0; // 1 iSis XL, 0 iSis, -1 when unset
    virtual void Release() = 0;

protected:
    virtual ~ILanticInfo() = default;
};

// A new interface, or null when the component is missing.
extern "C" __attribute__((visibility("default"))) ILanticInfo *GetLanticInterface();
