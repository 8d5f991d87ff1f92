// The client of the measurement library Hollin (instruments such as the
// Konica Minolta FD-5BT). It binds the library's entry points by name,
// opens an instrument session in one of eight modes, registers itself as
// the library's observer and turns the library's notices into calibration
// and measurement events.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include <wx/event.h>
#include <wx/string.h>

#include "common-ui/instrumentevents.h"
#include "platform/Hollin/hollin.h"

// Calibration event: the library's calibration code.
class kvtKM5BTCalibrateEvent : public wxEvent
{
public:
    explicit kvtKM5BTCalibrateEvent(wxEventType type = wxEVT_NULL, int code = 0);
    int GetCode() const { return m_code; }
    wxEvent *Clone() const override { return new kvtKM5BTCalibrateEvent(*this); }

private:
    int m_code;
    wxDECLARE_DYNAMIC_CLASS(kvtKM5BTCalibrateEvent);
};

// Measurement event: a value (0 from the client) and three measured values.
class kvtKM5BTMeasEvent : public wxEvent
{
public:
    explicit kvtKM5BTMeasEvent(wxEventType type = wxEVT_NULL, int value = 0, float first = 0,
                               float second = 0, float third = 0);
    int GetValue() const { return m_value; }
    float GetFirst() const { return m_values[0]; }
    float GetSecond() const { return m_values[1]; }
    float GetThird() const { return m_values[2]; }
    wxEvent *Clone() const override { return new kvtKM5BTMeasEvent(*this); }

private:
    int m_value;
    float m_values[3];
    wxDECLARE_DYNAMIC_CLASS(kvtKM5BTMeasEvent);
};

namespace commonui {
class DynamicLibrary;
}

class Measure_client : public CMeasureDllInterface
{
public:
    // Loads the library the first time in the process (it stays loaded) and
    // binds its entry points.
    Measure_client();
    // Closes the session and detaches the observer.
    ~Measure_client() override;

    Measure_client(const Measure_client &) = delete;
    Measure_client &operator=(const Measure_client &) = delete;

    // Looks the eight entry points up; true when "Open2Instrument",
    // "CloseInstrument" and "SetupInstrument" were all found.
    bool BindEntryPoints();

    // Opens a session in `mode` (0-7), closing an open one first. False
    // when the library lacks "Open2Instrument" or the observer entry
    // points, when the open fails or when the library throws.
    bool Open(int mode);
    void Close();
    bool IsOpen() const { return m_sessionOpen; }

    // Opens and closes at once. True only when the open answered 0; the
    // library's value is stored through `value` when given. The open
    // session, if any, is left as it was.
    bool CheckInstrument(int mode, int *value, const wxString &text, std::uint32_t address);

    // The device name or address the modes 2-5 pass (UTF-8, at most 1,023
    // bytes are passed).
    void SetInstrumentText(const wxString &text) { m_instrumentText = text; }
    const wxString &GetInstrumentText() const { return m_instrumentText; }
    // The IPv4 address (network order) mode 5 passes.
    void SetNetworkAddress(std::uint32_t address) { m_networkAddress = address; }
    // Where the events go; null: the application object.
    void SetEventTarget(wxEvtHandler *target) { m_eventTarget.store(target); }

    // Codes 2, 15, 16 and 35 post a calibration event; others are ignored.
    void OnCalibrationNotice(std::int32_t, std::int32_t, std::intptr_t code) override;
    // One measurement event per entry of the data, in entry order.
    void OnMeasurementNotice(std::int32_t, std::int32_t, const void *data) override;

    // The library file: "libHollin.so" from the program folder, else the
    // system's search. Clients created after a change share the newly named
    // library; a library loaded before stays loaded. For tests.
    static void SetLibraryName(const wxString &name);

    static constexpr int kTextLimit = kHollinTextCapacity - 1;

private:
    using Record = std::array<std::uint8_t, kHollinRecordSize>;

    void Post(wxEvent &event);

    bool m_observerAttached = false;
    HollinRecordFn m_open2Instrument = nullptr;
    HollinRecordFn m_closeInstrument = nullptr;
    HollinRecordFn m_setupInstrument = nullptr;
    HollinCommandFn m_whiteCalibration = nullptr;
    HollinAttachFn m_attachObserver = nullptr;
    HollinCommandFn m_detachObserver = nullptr;
    HollinCommandFn m_startSingleMeasure = nullptr;
    HollinCommandFn m_stopSingleMeasure = nullptr;
    alignas(8) Record m_request{};
    commonui::DynamicLibrary *m_library = nullptr;
    bool m_sessionOpen = false;
    int m_mode = 0;
    wxString m_instrumentText;
    std::uint32_t m_networkAddress = 0;
    std::atomic<wxEvtHandler *> m_eventTarget{nullptr};
};
