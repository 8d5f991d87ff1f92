// Entry points and observer interface of the measurement library Hollin
// (libHollin.so, loaded by name from the program folder). Every entry point
// is exported by name with C linkage; callers bind them at run time.
#pragma once

#include <cstdint>

// The request record the library reads and writes: 2284 bytes, 32-bit
// little-endian fields at these byte offsets, every other byte zero. An
// instrument text travels inside the record: `kHollinTextOffset` holds the
// offset of a zero-terminated 8-bit text (kHollinTextStart) or 0 for none.
inline constexpr int kHollinRecordSize = 2284;
inline constexpr int kHollinDeviceOffset = 0;
inline constexpr int kHollinTextStart = 16;       // text bytes 16..2063
inline constexpr int kHollinTextCapacity = 1024;  // with the terminating zero
inline constexpr int kHollinSizeOffset = 2076;
inline constexpr int kHollinTextOffset = 2108;
inline constexpr int kHollinValueOffset = 2144;   // written by an open
inline constexpr int kHollinAddressOffset = 2180; // IPv4 address, network order
inline constexpr int kHollinSecondValueOffset = 2188; // written by an open

// Results of Open2Instrument: 0 open, kHollinAlreadyOpen open as well (an
// instrument the library had open already); any other value an error.
inline constexpr std::int32_t kHollinAlreadyOpen = -101;
inline constexpr std::int32_t kHollinBadRecord = -2;

// The observer the library calls, possibly from a thread of its own: a
// destructor and ten notice hooks, all empty here. The sixth hook reports a
// calibration code in its third argument, the seventh measured values: a
// 32-bit count at byte 0, then from byte 8 `count` entries of three doubles.
class CMeasureDllInterface
{
public:
    virtual ~CMeasureDllInterface() = default;
    virtual void OnNotice1(std::int32_t, std::int32_t, std::intptr_t) {}
    virtual void OnNotice2(std::int32_t, std::int32_t, std::intptr_t) {}
    virtual void OnNotice3(std::int32_t, std::int32_t, std::intptr_t) {}
    virtual void OnNotice4(std::int32_t, std::int32_t, std::intptr_t) {}
    virtual void OnNotice5(std::int32_t, std::int32_t, std::intptr_t) {}
    virtual void OnCalibrationNotice(std::int32_t, std::int32_t, std::intptr_t /*code*/) {}
    virtual void OnMeasurementNotice(std::int32_t, std::int32_t, const void * /*data*/) {}
    virtual void OnNotice8(std::int32_t, std::int32_t, std::intptr_t) {}
    virtual void OnNotice9(std::int32_t, std::int32_t) {}
    virtual void OnNotice10(std::int32_t, std::int32_t, std::intptr_t) {}
};

// "Open2Instrument", "CloseInstrument", "SetupInstrument": the request
// record; 0 on success.
using HollinRecordFn = std::int32_t (*)(void *record);
// "WhiteCalibration", "StartSingleMeasure", "StopSingleMeasure",
// "DetachObserver": no arguments; 0 on success.
using HollinCommandFn = std::int32_t (*)();
// "AttachObserver": the observer that receives every later notice.
using HollinAttachFn = std::int32_t (*)(CMeasureDllInterface *observer);

inline constexpr const char *kHollinEntryPoints[8] = {
    "Open2Instrument", "CloseInstrument",  "SetupInstrument",   "WhiteCalibration",
    "AttachObserver",  "DetachObserver",   "StartSingleMeasure", "StopSingleMeasure"};
