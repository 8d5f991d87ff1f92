// The TR110 spectrophotometer library stand-in: device options in memory
// (preset from the control file), a measurement with a scripted delay and
// result, notifications from its own thread, and one log line per call
// (platform/TR110/tr110control.h).
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/TR110/tr110.h"
#include "platform/TR110/tr110control.h"

#define TR110_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char kLibrary[] = "TR110";

std::mutex g_mutex;                       // guards the options and the log
std::map<std::string, std::string> g_written; // options written since loading
// Atomic because it is set and read without g_mutex.
std::atomic<TR110NotifyCallback> g_callback{nullptr};

// Takes g_mutex, which is not recursive, so code already holding it must call simcontrol::Log
// directly, as GetOption and SetOption do.
void Log(const std::string &line)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    simcontrol::Log(kLibrary, line);
}

std::string Text(const char *text)
{
    return text ? std::string(text) : std::string();
}

int RegisterCallback(TR110NotifyCallback callback)
{
    g_callback.store(callback);
    Log("register");
    return 0;
}

// A value written by SetOption wins over the control file's "option.<key>", even when the written
// value is empty. Without either, the answer is an empty string, never null.
const char *GetOption(const char *key)
{
    // Keeps the returned pointer valid until the same thread calls GetOption again or ends; other
    // threads have their own buffer.
    thread_local std::string answer;
    const std::string name = Text(key);
    const auto control = simcontrol::ReadControl(kLibrary);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        const auto written = g_written.find(name);
        answer = written != g_written.end() ? written->second
                                            : simcontrol::Value(control, "option." + name, "");
        simcontrol::Log(kLibrary, "read " + name);
    }
    return answer.c_str();
}

int SetOption(const char *key, const char *value)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_written[Text(key)] = Text(value);
    simcontrol::Log(kLibrary, "write " + Text(key) + "=" + Text(value));
    return 0;
}

int Measure()
{
    // Read before the delay, so editing the control file during a running measurement does not
    // change its result.
    const auto control = simcontrol::ReadControl(kLibrary);
    Log("measure");
    const long delay = simcontrol::Number(control, "measureDelayMs", 0);
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return static_cast<int>(simcontrol::Number(control, "measureResult", 0));
}

} // namespace

// The entry with ordinal 0 and a null address ends the table. The addresses have lost their types,
// so each must be cast back to the function's exact signature before the call.
TR110_EXPORT const TR110OrdinalEntry TR110Ordinals[] = {
    {TR110_ORDINAL_MEASURE, reinterpret_cast<void *>(&Measure)},
    {TR110_ORDINAL_SET_OPTION, reinterpret_cast<void *>(&SetOption)},
    {TR110_ORDINAL_GET_OPTION, reinterpret_cast<void *>(&GetOption)},
    {TR110_ORDINAL_REGISTER_CALLBACK, reinterpret_cast<void *>(&RegisterCallback)},
    {0, nullptr},
};

TR110_EXPORT void TR110Sim_Notify(int code, int parameter)
{
    Log("notify " + std::to_string(code) + " " + std::to_string(parameter));
    const TR110NotifyCallback callback = g_callback.load();
    if (!callback)
        return;
    // Runs the callback on a thread of its own but waits for it, so its effects are complete on
    // return. g_mutex is free by then, so the callback may use the options; it must not wait for
    // the notifying thread, which is blocked in join.
    std::thread([callback, code, parameter] { callback(code, parameter); }).join();
}

// Drops only the written options, so reads fall back to the control file; the registered callback
// stays.
TR110_EXPORT void TR110Sim_Reset()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_written.clear();
}
