// The TR-110 spectrophotometer client. The TR110 library reports the
// instrument's connection, disconnection and button presses to one callback;
// every live client hears every report, handles it on a thread of its own
// and posts events to the application object. On a button press while the
// application is active, the client measures: it switches the beep off,
// writes the requested options, measures and writes back the options that
// it changed.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>

#include "common-ui/instrumentevents.h"

class TR110ClientThread;

// Connection event: true when the instrument was connected, false when it
// was disconnected.
class kvtTR110ConnectionEvent : public wxEvent
{
public:
    explicit kvtTR110ConnectionEvent(wxEventType type = wxEVT_NULL, bool connected = false);
    bool IsConnected() const { return m_connected; }
    wxEvent *Clone() const override { return new kvtTR110ConnectionEvent(*this); }

private:
    bool m_connected;
    wxDECLARE_DYNAMIC_CLASS(kvtTR110ConnectionEvent);
};

// Button event: the instrument's button was pressed (always true).
class kvtTR110ButtonEvent : public wxEvent
{
public:
    explicit kvtTR110ButtonEvent(wxEventType type = wxEVT_NULL, bool pressed = false);
    bool IsPressed() const { return m_pressed; }
    wxEvent *Clone() const override { return new kvtTR110ButtonEvent(*this); }

private:
    bool m_pressed;
    wxDECLARE_DYNAMIC_CLASS(kvtTR110ButtonEvent);
};

// Measurement event: 0 on success, otherwise the library's error code.
class kvtTR110MeasEvent : public wxEvent
{
public:
    explicit kvtTR110MeasEvent(wxEventType type = wxEVT_NULL, int result = 0);
    int GetResult() const { return m_result; }
    wxEvent *Clone() const override { return new kvtTR110MeasEvent(*this); }

private:
    int m_result;
    wxDECLARE_DYNAMIC_CLASS(kvtTR110MeasEvent);
};

class TR110_client
{
public:
    using OptionMap = std::map<wxString, wxString>;
    using ActiveHook = bool (*)();

    // Registers the notification callback with the library the first time
    // in the process and joins the list of live clients.
    TR110_client();
    // Leaves the list, then waits until every thread that uses the client
    // has ended (including threads that these threads started). Derived clients must not be destroyed while a notification
    // can still reach their overrides.
    virtual ~TR110_client();

    TR110_client(const TR110_client &) = delete;
    TR110_client &operator=(const TR110_client &) = delete;

    // Sets the requested option `key` (kept from one measurement to the
    // next); 0.
    int SetOption(const wxString &key, const wxString &value);
    // One measurement; the library's result, or -1 when the client is busy
    // or the library is not available.
    int Measure();
    bool IsMeasureOnButton() const { return m_measureOnButton.load(); }
    // True from the start of a measurement until 500 ms after it.
    bool IsBusy() const { return m_busy.load() != 0; }

    // Starts a notification thread for `code` (the parameter is not used).
    virtual void OnDeviceNotify(int code, int parameter);
    // An empty hook for derived clients.
    virtual void OnHook() {}
    // Each posts its event to the application object, when one exists.
    virtual void OnConnected();
    virtual void OnDisconnected();
    virtual void OnButtonPressed();
    virtual void OnMeasurementDone();
    virtual void OnMeasurementFailed(int code);

    // The library: "libTR110.so" from the program folder, else the system's
    // search. Another path for tests; takes effect while no library is
    // bound (the first client binds it for the life of the process).
    static void SetLibraryPath(const wxString &path);
    // Whether the application is active (wxApp::IsActive without a hook).
    static void SetActiveHook(ActiveHook hook);
    static bool IsApplicationActive();

    // The callback given to the library: OnDeviceNotify on every live
    // client in the order of creation.
    static void TR110NotifyCallback(int code, int parameter);

protected:
    const OptionMap &GetSavedOptions() const { return m_savedOptions; }

private:
    friend class TR110NotificationThread;
    friend class TR110MeasureThread;
    friend class TR110TimerThread;

    OptionMap RequestedOptions();
    void SaveDeviceOptions(const OptionMap &requested);
    void ApplyOptions(const OptionMap &requested);
    void RestoreDeviceOptions();
    // Runs a worker thread of the client, kept until it has been joined.
    void StartThread(TR110ClientThread *thread);
    // Joins and deletes the workers that have finished.
    void JoinFinishedThreads();

    std::atomic<int> m_busy{0};
    std::mutex m_optionsMutex;
    OptionMap m_requestedOptions; // under m_optionsMutex
    OptionMap m_savedOptions;     // under m_measureMutex
    std::atomic<bool> m_measureOnButton{true};
    std::mutex m_measureMutex; // serialises Measure

    std::mutex m_threadMutex;
    std::vector<TR110ClientThread *> m_threads; // started, not yet joined
};
