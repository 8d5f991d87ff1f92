/*
 * Drives an instrument through a library loaded at run time and passes the library's notices on as
 * wx events. Each client binds the entry points of the process-wide library in its constructor;
 * Open fills a byte record, attaches the client as observer and opens a session, which Close ends
 * with the same record. The two notice methods turn incoming data into events and queue them
 * through Post. Exceptions from the entry points are caught here and show up as a false result or
 * are dropped.
 */
#include "common-ui/hollinclient.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <wx/app.h>

#include "common-ui/dynamiclibrary.h"

wxIMPLEMENT_DYNAMIC_CLASS(kvtKM5BTCalibrateEvent, wxEvent);
wxIMPLEMENT_DYNAMIC_CLASS(kvtKM5BTMeasEvent, wxEvent);

kvtKM5BTCalibrateEvent::kvtKM5BTCalibrateEvent(wxEventType type, int code)
    : wxEvent(0, type), m_code(code)
{
    // Lets the event climb from a window to its parents; a plain wxEvent does not propagate.
    m_propagationLevel = wxEVENT_PROPAGATE_MAX;
}

kvtKM5BTMeasEvent::kvtKM5BTMeasEvent(wxEventType type, int value, float first, float second,
                                     float third)
    : wxEvent(0, type), m_value(value), m_values{first, second, third}
{
    m_propagationLevel = wxEVENT_PROPAGATE_MAX;
}

namespace {

// The process-wide library. Every library ever loaded is kept until the
// process ends: the library's thread may still call a client of it.
struct SharedLibrary {
    // Guards the members below.
    std::mutex mutex;
    wxString name = wxT("libHollin.so");
    // Null makes the next AcquireLibrary load a library under the present name.
    commonui::DynamicLibrary *current = nullptr;
    std::vector<std::unique_ptr<commonui::DynamicLibrary>> kept;
};

SharedLibrary &Shared()
{
    // Destroying it at exit would also destroy the kept libraries while their threads may still
    // run.
    static SharedLibrary *shared = new SharedLibrary; // never destroyed
    return *shared;
}

commonui::DynamicLibrary *AcquireLibrary()
{
    SharedLibrary &shared = Shared();
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (!shared.current) {
        shared.kept.push_back(std::make_unique<commonui::DynamicLibrary>(shared.name));
        shared.current = shared.kept.back().get();
    }
    return shared.current;
}

// Stores the value least significant byte first, whatever the host's order: 52 becomes 52, 0, 0, 0
// and -1 becomes four bytes of 255.
void SetField(std::uint8_t *record, int offset, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        record[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::int32_t GetField(const std::uint8_t *record, int offset)
{
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i)
        bits = (bits << 8) | record[offset + i];
    return static_cast<std::int32_t>(bits);
}

// Device code of each mode; 0 outside 0-7.
std::int32_t DeviceCode(int mode)
{
    static const std::int32_t kCodes[8] = {15, 21, 26, 28, 31, 34, 25, 35};
    return mode >= 0 && mode < 8 ? kCodes[mode] : 0;
}

bool PassesText(int mode)
{
    return mode >= 2 && mode <= 5;
}

// Writes the UTF-8 form of `text` into the record's text area, cut to at
// most kTextLimit bytes without splitting a character, and points the text
// field at it.
void PutText(std::uint8_t *record, const wxString &text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    // When the limit falls inside a two-byte character, the byte at the limit is a continuation
    // byte, so the length steps back by one and the whole character is dropped.
    std::size_t length = std::min<std::size_t>(utf8.length(), Measure_client::kTextLimit);
    if (length < utf8.length()) {
        // Step back over continuation bytes to the start of the cut character.
        while (length > 0 && (static_cast<unsigned char>(utf8.data()[length]) & 0xC0) == 0x80)
            --length;
    }
    // Clears the area first so that nothing of a longer earlier text remains behind the new one.
    // kTextLimit must stay below the capacity for a zero to end the text.
    std::memset(record + kHollinTextStart, 0, kHollinTextCapacity);
    std::memcpy(record + kHollinTextStart, utf8.data(), length);
    SetField(record, kHollinTextOffset, kHollinTextStart);
}

void PutAddress(std::uint8_t *record, std::uint32_t address)
{
    // Copied byte for byte, so the address keeps the byte order the caller gave it, unlike the
    // fields written by SetField.
    std::memcpy(record + kHollinAddressOffset, &address, sizeof address);
}

} // namespace

Measure_client::Measure_client() : m_library(AcquireLibrary())
{
    BindEntryPoints();
}

Measure_client::~Measure_client()
{
    // The session ends first, while the observer is still attached. The catch below keeps an
    // exception from leaving the destructor, which would end the process.
    Close();
    if (m_observerAttached && m_detachObserver) {
        try {
            m_detachObserver();
        } catch (...) {
        }
        m_observerAttached = false;
    }
}

// Takes effect for clients created afterwards. Existing clients keep their pointer, which stays
// valid because the old library remains in the kept list.
void Measure_client::SetLibraryName(const wxString &name)
{
    SharedLibrary &shared = Shared();
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.name = name;
    shared.current = nullptr;
}

bool Measure_client::BindEntryPoints()
{
    auto find = [this](const char *name) {
        return m_library ? m_library->GetSymbol(wxString::FromAscii(name)) : nullptr;
    };
    m_open2Instrument = reinterpret_cast<HollinRecordFn>(find("Open2Instrument"));
    m_closeInstrument = reinterpret_cast<HollinRecordFn>(find("CloseInstrument"));
    m_setupInstrument = reinterpret_cast<HollinRecordFn>(find("SetupInstrument"));
    m_whiteCalibration = reinterpret_cast<HollinCommandFn>(find("WhiteCalibration"));
    m_attachObserver = reinterpret_cast<HollinAttachFn>(find("AttachObserver"));
    m_detachObserver = reinterpret_cast<HollinCommandFn>(find("DetachObserver"));
    m_startSingleMeasure = reinterpret_cast<HollinCommandFn>(find("StartSingleMeasure"));
    m_stopSingleMeasure = reinterpret_cast<HollinCommandFn>(find("StopSingleMeasure"));
    return m_open2Instrument && m_closeInstrument && m_setupInstrument;
}

bool Measure_client::Open(int mode)
{
    // Has to come before the record is cleared, since closing needs the record the session was
    // opened with.
    Close();
    m_mode = mode;

    std::uint8_t *record = m_request.data();
    m_request.fill(0);
    SetField(record, kHollinSizeOffset, kHollinRecordSize);
    SetField(record, 8, 2);
    SetField(record, 2084, 1);
    SetField(record, 2072, 1);
    SetField(record, 2064, 0);
    SetField(record, 2104, 1);
    SetField(record, 2112, 1);
    SetField(record, 2116, 0);
    // An empty text unless the mode passes the instrument text.
    SetField(record, kHollinTextOffset, kHollinTextStart);
    SetField(record, kHollinDeviceOffset, DeviceCode(mode));
    if (PassesText(mode))
        PutText(record, m_instrumentText);
    if (mode == 5)
        PutAddress(record, m_networkAddress);
    SetField(record, 4, -1);
    SetField(record, 12, 1);
    SetField(record, 2072, 1);

    // Without the observer entry points the library could keep calling a
    // client that is gone.
    if (!m_open2Instrument || !m_attachObserver || !m_detachObserver)
        return false;
    try {
        // Attached once and kept across further calls of Open; the destructor detaches it.
        if (!m_observerAttached) {
            m_attachObserver(this);
            m_observerAttached = true;
        }
        const std::int32_t result = m_open2Instrument(record);
        // A session the library reports as already open counts as a success here, whereas
        // CheckInstrument accepts zero alone.
        m_sessionOpen = result == 0 || result == kHollinAlreadyOpen;
    } catch (...) {
        m_sessionOpen = false;
    }
    return m_sessionOpen;
}

void Measure_client::Close()
{
    if (!m_sessionOpen)
        return;
    if (m_closeInstrument) {
        try {
            m_closeInstrument(m_request.data());
        } catch (...) {
        }
    }
    // Cleared even when the call threw, so the close is not repeated.
    m_sessionOpen = false;
}

bool Measure_client::CheckInstrument(int mode, int *value, const wxString &text,
                                     std::uint32_t address)
{
    if (!m_library || !m_library->IsLoaded() || !m_open2Instrument)
        return false;
    // A record of its own: an open session keeps the record it was opened
    // with for its close.
    alignas(8) Record request{};
    std::uint8_t *record = request.data();
    SetField(record, kHollinSizeOffset, kHollinRecordSize);
    SetField(record, kHollinDeviceOffset, DeviceCode(mode));
    if (PassesText(mode))
        PutText(record, text);
    if (mode == 5)
        PutAddress(record, address);
    SetField(record, 4, -1);
    SetField(record, 12, 1);
    SetField(record, 2072, 52);

    bool success = false;
    try {
        success = m_open2Instrument(record) == 0;
    } catch (...) {
        success = false;
    }
    // Read before the close call, which gets the same record. It is filled in after a failed open
    // too; the record starts zeroed, so a field the library left alone gives 0.
    if (value)
        *value = GetField(record, kHollinValueOffset);
    if (m_closeInstrument) {
        try {
            m_closeInstrument(record);
        } catch (...) {
        }
    }
    return success;
}

void Measure_client::OnCalibrationNotice(std::int32_t, std::int32_t, std::intptr_t code)
{
    if (code != 2 && code != 15 && code != 16 && code != 35)
        return;
    kvtKM5BTCalibrateEvent event(kvtEVT_KM5BT_CALIBRATE, static_cast<int>(code));
    Post(event);
}

void Measure_client::OnMeasurementNotice(std::int32_t, std::int32_t, const void *data)
{
    if (!data)
        return;
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    std::uint32_t count = 0;
    std::memcpy(&count, bytes, sizeof count);
    for (std::uint32_t i = 0; i < count; ++i) {
        double values[3];
        // The data starts with a 32-bit count; triples of doubles follow from byte 8, 24 bytes
        // each, so the third (i = 2) lies at 8 + 48 = 56. Copying avoids relying on the data's
        // alignment.
        std::memcpy(values, bytes + 8 + 24 * static_cast<std::size_t>(i), sizeof values);
        kvtKM5BTMeasEvent event(kvtEVT_KM5BT_MEAS, 0, static_cast<float>(values[0]),
                                static_cast<float>(values[1]), static_cast<float>(values[2]));
        Post(event);
    }
}

void Measure_client::Post(wxEvent &event)
{
    // Falls back to the application object; with neither, the event is dropped.
    wxEvtHandler *target = m_eventTarget.load();
    if (!target)
        target = wxTheApp;
    if (!target)
        return;
    event.SetEventObject(target);
    // Queues a copy, so the caller's event on the stack may go away, and the handler runs later
    // from the event loop instead of inside the library's call.
    target->AddPendingEvent(event);
}
