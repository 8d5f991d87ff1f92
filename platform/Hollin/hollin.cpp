// The measurement library: opens a simulated instrument session from the
// request record, answers as its control file says and sends its notices
// to the attached observer from a thread of its own.
#include "platform/Hollin/hollin.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Hollin/hollincontrol.h"

// Entry points log the call, read the control file afresh where an answer depends on it, and
// return what it says. Notices named there are parsed and queued in one shared Library, whose
// thread takes them out one by one and calls the attached observer. One mutex guards the queue and
// another the observer slot together with delivery, and no code here holds both at once. A notice
// that reaches delivery while no observer is attached is dropped, so an observer must be attached
// before the call whose notices it wants.
#define HOLLIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void Log(const std::string &line)
{
    simcontrol::Log("Hollin", line);
}

// Joins the bytes from the highest down, so neither host byte order nor alignment matters: bytes
// 9B FF FF FF give 0xFFFFFF9B, which is -101.
std::int32_t Field(const std::uint8_t *record, int offset)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | record[offset + i];
    return static_cast<std::int32_t>(value);
}

void SetField(std::uint8_t *record, int offset, std::int32_t value)
{
    // Shifting an unsigned copy keeps negative values well defined; 5001 (0x1389) is stored as 89
    // 13 00 00.
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        record[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// The instrument text the record carries; false when its offset or its
// terminating zero lies outside the text area.
bool RecordText(const std::uint8_t *record, std::string &text)
{
    text.clear();
    const std::int32_t offset = Field(record, kHollinTextOffset);
    // Offset 0 means no text, which is valid and leaves `text` empty.
    if (offset == 0)
        return true;
    if (offset != kHollinTextStart)
        return false;
    const auto *start = record + kHollinTextStart;
    // The search is bounded by the capacity, so a text without a terminator is refused instead of
    // being read past its area.
    const void *end = std::memchr(start, 0, kHollinTextCapacity);
    if (!end)
        return false;
    text.assign(reinterpret_cast<const char *>(start),
                static_cast<const std::uint8_t *>(end) - start);
    return true;
}

std::string Describe(const std::uint8_t *record)
{
    static const int kFields[] = {4, 8, 12, 2064, 2072, 2076, 2084, 2104, 2108, 2112, 2116, 2180};
    std::ostringstream line;
    line << "device=" << Field(record, kHollinDeviceOffset);
    for (int offset : kFields)
        line << " f" << offset << '=' << Field(record, offset);
    std::string text;
    if (RecordText(record, text))
        line << " text=\"" << text << '"';
    else
        line << " text=invalid";
    return line.str();
}

// Each call replaces the record kept before; without a libraries folder nothing is kept.
void KeepRecord(const std::uint8_t *record)
{
    const std::string folder = simcontrol::LibrariesFolder();
    if (folder.empty())
        return;
    std::ofstream out(folder + "/Hollin.record", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(record), kHollinRecordSize);
}

// One notice for the observer: a calibration code, or a measurement with
// `count` entries.
struct Notice {
    bool measurement = false;
    int value = 0;
};

// Malformed items are skipped and the others keep their order: "c2,x,m3" gives calibration code 2,
// then a measurement with 3 entries. Blanks are not trimmed, so the second item of "c2, c15" is
// dropped.
std::vector<Notice> ParseNotices(const std::string &list)
{
    std::vector<Notice> notices;
    std::istringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (item.size() < 2 || (item[0] != 'c' && item[0] != 'm'))
            continue;
        char *end = nullptr;
        const long value = std::strtol(item.c_str() + 1, &end, 10);
        // Refuses items with no number or with something after it, such as "cx" or "c2x".
        if (!end || *end != '\0')
            continue;
        // The count sizes the buffer in Deliver, so this limit keeps it between 8 and 24008 bytes.
        // Calibration codes have no such limit.
        if (item[0] == 'm' && (value < 0 || value > 1000))
            continue;
        notices.push_back({item[0] == 'm', static_cast<int>(value)});
    }
    return notices;
}

// The observer slot and the notice thread. Notices are delivered while
// `deliverMutex` is held, so DetachObserver returns only once no hook of
// the detached observer runs any more.
class Library
{
public:
    ~Library()
    {
        {
            // Setting the flag under the queue mutex keeps the thread from missing it between
            // testing its condition and going to sleep.
            std::lock_guard<std::mutex> lock(m_queueMutex);
            m_stop = true;
        }
        m_wake.notify_all();
        // A std::thread destroyed while still joinable ends the program, so it is joined here if
        // it was ever started.
        if (m_thread.joinable())
            m_thread.join();
    }

    void Attach(CMeasureDllInterface *observer)
    {
        std::lock_guard<std::mutex> lock(m_deliverMutex);
        m_observer = observer;
    }

    void Detach()
    {
        {
            // Pending notices go first; one already taken from the queue is either delivered
            // before the next lock is granted or finds no observer.
            std::lock_guard<std::mutex> lock(m_queueMutex);
            m_queue.clear();
        }
        std::lock_guard<std::mutex> lock(m_deliverMutex);
        m_observer = nullptr;
    }

    void Send(const std::vector<Notice> &notices)
    {
        if (notices.empty())
            return;
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            // The whole list goes in under one lock, so notices of two concurrent calls do not
            // mix.
            m_queue.insert(m_queue.end(), notices.begin(), notices.end());
            // The thread starts with the first notice; testing under the lock keeps two callers
            // from both starting it.
            if (!m_thread.joinable())
                m_thread = std::thread([this] { Run(); });
        }
        m_wake.notify_all();
    }

private:
    void Run()
    {
        for (;;) {
            Notice notice;
            {
                std::unique_lock<std::mutex> lock(m_queueMutex);
                m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
                // Stop is tested before the queue, so notices still waiting at shutdown are
                // discarded.
                if (m_stop)
                    return;
                // Copied out so the queue lock is released before delivery; Send therefore never
                // waits for a hook to finish.
                notice = m_queue.front();
                m_queue.pop_front();
            }
            Deliver(notice);
        }
    }

    void Deliver(const Notice &notice)
    {
        // Held while the hook runs. The mutex is not recursive, so a hook must not attach or
        // detach an observer; calls that only queue notices take the other mutex.
        std::lock_guard<std::mutex> lock(m_deliverMutex);
        if (!m_observer)
            return;
        if (!notice.measurement) {
            Log("notice calibration " + std::to_string(notice.value));
            m_observer->OnCalibrationNotice(0, 0, notice.value);
            return;
        }
        // For two entries the buffer has 8 + 48 = 56 bytes; entry 1 starts at byte 32 and holds
        // 51, 11.5 and -21. Bytes 4 to 7 stay zero.
        std::vector<std::uint8_t> data(8 + 24 * static_cast<std::size_t>(notice.value), 0);
        const auto count = static_cast<std::uint32_t>(notice.value);
        std::memcpy(data.data(), &count, sizeof count);
        for (int i = 0; i < notice.value; ++i) {
            double values[3];
            hollin::EntryValues(i, values);
            std::memcpy(data.data() + 8 + 24 * i, values, sizeof values);
        }
        Log("notice measurement " + std::to_string(notice.value));
        // The buffer is freed when this method returns, so an observer must copy what it wants to
        // keep.
        m_observer->OnMeasurementNotice(0, 0, data.data());
    }

    std::mutex m_deliverMutex;
    CMeasureDllInterface *m_observer = nullptr;
    // Guards the queue, the stop flag and the starting of the thread.
    std::mutex m_queueMutex;
    std::condition_variable m_wake;
    std::deque<Notice> m_queue;
    bool m_stop = false;
    std::thread m_thread;
};

Library &TheLibrary()
{
    static Library library;
    return library;
}

__attribute__((constructor)) void OnLoad()
{
    Log("load");
}

} // namespace

HOLLIN_EXPORT std::int32_t Open2Instrument(void *record)
{
    if (!record) {
        Log("Open2Instrument null");
        return kHollinBadRecord;
    }
    auto *bytes = static_cast<std::uint8_t *>(record);
    if (Field(bytes, kHollinSizeOffset) != kHollinRecordSize) {
        Log("Open2Instrument size=" + std::to_string(Field(bytes, kHollinSizeOffset)));
        return kHollinBadRecord;
    }
    Log("Open2Instrument " + Describe(bytes));
    // Kept before any value is written back, and also when the open then fails or throws.
    KeepRecord(bytes);
    const hollin::Control control = hollin::GetControl();
    if (control.openResult == "throw")
        throw std::runtime_error("Hollin: instrument failure");
    // Text that does not begin with a number converts to 0 and so counts as a successful open.
    const std::int32_t result = static_cast<std::int32_t>(std::strtol(control.openResult.c_str(),
                                                                      nullptr, 10));
    std::string text;
    // An invalid text overrides the configured result; no values are written and no notices sent.
    if (!RecordText(bytes, text))
        return kHollinBadRecord;
    // Both values are written whatever the result is; only the notices depend on it.
    SetField(bytes, kHollinValueOffset, static_cast<std::int32_t>(control.value));
    SetField(bytes, kHollinSecondValueOffset, static_cast<std::int32_t>(control.secondValue));
    if (result == 0 || result == kHollinAlreadyOpen)
        TheLibrary().Send(ParseNotices(control.onOpen));
    return result;
}

// Leaves the queue and the observer alone, so notices already queued are still delivered after a
// close.
HOLLIN_EXPORT std::int32_t CloseInstrument(void *record)
{
    if (!record) {
        Log("CloseInstrument null");
        return kHollinBadRecord;
    }
    const auto *bytes = static_cast<const std::uint8_t *>(record);
    Log("CloseInstrument device=" + std::to_string(Field(bytes, kHollinDeviceOffset)));
    if (hollin::GetControl().closeThrows)
        throw std::runtime_error("Hollin: close failure");
    return 0;
}

HOLLIN_EXPORT std::int32_t SetupInstrument(void *record)
{
    Log(record ? "SetupInstrument" : "SetupInstrument null");
    return record ? 0 : kHollinBadRecord;
}

HOLLIN_EXPORT std::int32_t WhiteCalibration()
{
    Log("WhiteCalibration");
    // Only queues the notices; the call may return before the observer has seen them.
    TheLibrary().Send(ParseNotices(hollin::GetControl().calibration));
    return 0;
}

HOLLIN_EXPORT std::int32_t StartSingleMeasure()
{
    Log("StartSingleMeasure");
    TheLibrary().Send(ParseNotices(hollin::GetControl().measure));
    return 0;
}

// Does not empty the queue: notices of a started measurement still arrive.
HOLLIN_EXPORT std::int32_t StopSingleMeasure()
{
    Log("StopSingleMeasure");
    return 0;
}

#ifndef HOLLIN_WITHOUT_OBSERVER
HOLLIN_EXPORT std::int32_t AttachObserver(CMeasureDllInterface *observer)
{
    Log(observer ? "AttachObserver" : "AttachObserver null");
    // A null observer empties the slot but, unlike Detach, leaves queued notices in place.
    TheLibrary().Attach(observer);
    return 0;
}

HOLLIN_EXPORT std::int32_t DetachObserver()
{
    Log("DetachObserver");
    TheLibrary().Detach();
    return 0;
}
#endif
