/*
 * Runs measurements on a device through a library loaded at run time and reports to the
 * application with events. The library has one callback for the process; it passes a notification
 * to the live clients, which handle it on worker threads. A button notification can start a
 * measurement there, and the outcome is posted to the application object. A measurement saves
 * device options, applies the requested ones and then restores the saved ones. The library path
 * has to be set before the first client is created, because the constructor loads the library.
 */
#include "common-ui/tr110client.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include <wx/app.h>

#include "common-ui/dynamiclibrary.h"
#include "platform/TR110/tr110.h"

wxIMPLEMENT_DYNAMIC_CLASS(kvtTR110ConnectionEvent, wxEvent);
wxIMPLEMENT_DYNAMIC_CLASS(kvtTR110ButtonEvent, wxEvent);
wxIMPLEMENT_DYNAMIC_CLASS(kvtTR110MeasEvent, wxEvent);

// A plain wxEvent does not propagate to parent windows unless this is turned on; the two classes
// below do the same.
kvtTR110ConnectionEvent::kvtTR110ConnectionEvent(wxEventType type, bool connected)
    : wxEvent(0, type), m_connected(connected)
{
    ResumePropagation(wxEVENT_PROPAGATE_MAX);
}

kvtTR110ButtonEvent::kvtTR110ButtonEvent(wxEventType type, bool pressed)
    : wxEvent(0, type), m_pressed(pressed)
{
    ResumePropagation(wxEVENT_PROPAGATE_MAX);
}

kvtTR110MeasEvent::kvtTR110MeasEvent(wxEventType type, int result)
    : wxEvent(0, type), m_result(result)
{
    ResumePropagation(wxEVENT_PROPAGATE_MAX);
}

namespace {

// The library's four calls, bound once for the life of the process (the
// callback stays registered, so the library is never unloaded).
struct Library {
    TR110RegisterCallbackFn registerCallback = nullptr;
    TR110GetOptionFn getOption = nullptr;
    TR110SetOptionFn setOption = nullptr;
    TR110MeasureFn measure = nullptr;
};

std::mutex g_libraryMutex;
wxString g_libraryPath = "libTR110.so"; // under g_libraryMutex
bool g_libraryBound = false;           // under g_libraryMutex
bool g_callbackRegistered = false;     // under g_libraryMutex
Library g_library;                     // written once under g_libraryMutex

// The live clients in the order of creation.
std::mutex g_clientsMutex;
std::vector<TR110_client *> g_clients;

std::atomic<TR110_client::ActiveHook> g_activeHook{nullptr};

// Loads the library on the first call and remembers the outcome, so a failure is not retried.
// g_library is filled only when all four calls were found, so testing `measure` is enough, and it
// is not written again, so the returned pointer can be used without the lock.
const Library *BindLibrary()
{
    std::lock_guard<std::mutex> lock(g_libraryMutex);
    if (g_libraryBound)
        return g_library.measure ? &g_library : nullptr;
    g_libraryBound = true;
    auto *details = commonui::DynamicLibraryDetails::Acquire(g_libraryPath);
    if (!details)
        return nullptr;
    const auto *table = static_cast<const TR110OrdinalEntry *>(details->GetSymbol(TR110_ORDINAL_TABLE));
    Library library;
    // The table ends at a null address. Without a table the four pointers stay null and the test
    // below fails.
    for (; table && table->address; ++table) {
        switch (table->ordinal) {
        case TR110_ORDINAL_REGISTER_CALLBACK:
            library.registerCallback = reinterpret_cast<TR110RegisterCallbackFn>(table->address);
            break;
        case TR110_ORDINAL_GET_OPTION:
            library.getOption = reinterpret_cast<TR110GetOptionFn>(table->address);
            break;
        case TR110_ORDINAL_SET_OPTION:
            library.setOption = reinterpret_cast<TR110SetOptionFn>(table->address);
            break;
        case TR110_ORDINAL_MEASURE:
            library.measure = reinterpret_cast<TR110MeasureFn>(table->address);
            break;
        default:
            break;
        }
    }
    if (!library.registerCallback || !library.getOption || !library.setOption || !library.measure) {
        commonui::DynamicLibraryDetails::Release(details);
        return nullptr;
    }
    g_library = library; // the library stays loaded for the process
    return &g_library;
}

// The library's calls once bound, else nullptr.
const Library *BoundLibrary()
{
    std::lock_guard<std::mutex> lock(g_libraryMutex);
    return g_libraryBound && g_library.measure ? &g_library : nullptr;
}

bool IsSkippedKey(const wxString &key)
{
    return key == "Recognition" || key == "Beep";
}

// AddPendingEvent queues a copy, so worker threads can pass an event from their stack. Without an
// application object the event is dropped.
void Post(wxEvent &event)
{
    wxAppConsole *app = wxAppConsole::GetInstance();
    if (!app)
        return;
    event.SetEventObject(app);
    app->AddPendingEvent(event);
}

} // namespace

// A worker thread of a client. The client joins it (once it has finished,
// at the latest in its destructor), so no thread outlives its client.
// std::thread rather than a detached wxThread: a detached wxThread deletes
// itself after its last statement, racing with the program's exit.
class TR110ClientThread
{
public:
    explicit TR110ClientThread(TR110_client *client) : m_client(client) {}
    virtual ~TR110ClientThread() = default;

    // Separate from the constructor because the new thread calls the virtual Work, which needs the
    // derived object to be complete.
    bool Start()
    {
        try {
            m_thread = std::thread([this] { Entry(); });
        } catch (const std::system_error &) {
            return false;
        }
        return true;
    }
    void Join()
    {
        // Destroying a std::thread that is still joinable terminates the program, so this has to
        // come before delete.
        if (m_thread.joinable())
            m_thread.join();
    }
    bool IsFinished() const { return m_finished.load(); }

protected:
    virtual void Work(TR110_client &client) = 0;

private:
    void Entry()
    {
        if (m_client)
            Work(*m_client);
        // Set last, when Work has finished with the client, so a join after it hardly waits.
        m_finished.store(true);
    }

    TR110_client *m_client;
    std::thread m_thread;
    std::atomic<bool> m_finished{false};
};

// Measures when the application is active and posts the result.
class TR110MeasureThread : public TR110ClientThread
{
public:
    using TR110ClientThread::TR110ClientThread;

protected:
    void Work(TR110_client &client) override
    {
        // An inactive application gets neither a measurement nor an event. A refusal by Measure,
        // such as while busy, is reported as a failure with code -1.
        if (!TR110_client::IsApplicationActive())
            return;
        const int result = client.Measure();
        if (result == 0)
            client.OnMeasurementDone();
        else
            client.OnMeasurementFailed(result);
    }
};

// Clears the busy flag 500 ms after a measurement.
class TR110TimerThread : public TR110ClientThread
{
public:
    using TR110ClientThread::TR110ClientThread;

protected:
    void Work(TR110_client &client) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        client.m_busy.store(0);
    }
};

// Handles one notification code.
class TR110NotificationThread : public TR110ClientThread
{
public:
    TR110NotificationThread(TR110_client *client, int code) : TR110ClientThread(client), m_code(code) {}

protected:
    void Work(TR110_client &client) override
    {
        // A press is ignored while the busy flag is set, for example 300 ms after a measurement.
        // The measurement gets its own thread, so the button event does not wait for it.
        if (m_code == 0 && client.m_busy.load() == 0) {
            if (client.IsMeasureOnButton() && TR110_client::IsApplicationActive())
                client.StartThread(new TR110MeasureThread(&client));
            client.OnButtonPressed();
        } else if (m_code == 1) {
            client.OnDisconnected();
        } else if (m_code == 1000) {
            client.OnConnected();
        }
    }

private:
    int m_code;
};

TR110_client::TR110_client()
{
    if (const Library *library = BindLibrary()) {
        bool registerNow = false;
        {
            std::lock_guard<std::mutex> lock(g_libraryMutex);
            registerNow = !g_callbackRegistered;
            g_callbackRegistered = true;
        }
        if (registerNow)
            library->registerCallback(&TR110_client::TR110NotifyCallback);
    }
    std::lock_guard<std::mutex> lock(g_clientsMutex);
    g_clients.push_back(this);
}

TR110_client::~TR110_client()
{
    {
        // The callback holds this mutex while it walks the list, so after this block no
        // notification can reach the client or still be in progress for it.
        std::lock_guard<std::mutex> lock(g_clientsMutex);
        g_clients.erase(std::remove(g_clients.begin(), g_clients.end(), this), g_clients.end());
    }
    // Threads may start further threads until they end: join until none is
    // left.
    while (true) {
        std::vector<TR110ClientThread *> threads;
        {
            // Joining happens without the lock, because a running worker may need it in
            // StartThread. A notification can lead to a measurement and that to a timer, so
            // several rounds may be needed.
            std::lock_guard<std::mutex> lock(m_threadMutex);
            threads.swap(m_threads);
        }
        if (threads.empty())
            break;
        for (TR110ClientThread *thread : threads) {
            thread->Join();
            delete thread;
        }
    }
}

// Only records the value; it goes to the device at the next Measure.
int TR110_client::SetOption(const wxString &key, const wxString &value)
{
    std::lock_guard<std::mutex> lock(m_optionsMutex);
    m_requestedOptions[key] = value;
    return 0;
}

TR110_client::OptionMap TR110_client::RequestedOptions()
{
    std::lock_guard<std::mutex> lock(m_optionsMutex);
    return m_requestedOptions;
}

int TR110_client::Measure()
{
    const Library *library = BoundLibrary();
    if (!library)
        return -1;
    // Testing and setting in one step lets only one of two simultaneous callers continue. The
    // timer thread clears the flag.
    if (m_busy.exchange(1) != 0)
        return -1;
    int result;
    {
        // The timer may clear the flag before the options are restored; this lock then makes the
        // next caller wait for that.
        std::lock_guard<std::mutex> lock(m_measureMutex);
        // Replaces a Beep value set by the caller. The copy taken next gives saving and applying
        // the same keys even if SetOption runs meanwhile.
        SetOption("Beep", "no");
        const OptionMap requested = RequestedOptions();
        SaveDeviceOptions(requested);
        ApplyOptions(requested);
        result = library->measure();
        StartThread(new TR110TimerThread(this));
        RestoreDeviceOptions();
    }
    // On a worker thread this does not join the caller itself, whose finished flag is set only
    // after Work returns.
    JoinFinishedThreads();
    return result;
}

void TR110_client::SaveDeviceOptions(const OptionMap &requested)
{
    const Library *library = BoundLibrary();
    for (const auto &[key, value] : requested) {
        if (IsSkippedKey(key))
            continue;
        const char *answer = library->getOption(key.mb_str(wxConvLibc));
        m_savedOptions[key] = wxString::FromUTF8(answer ? answer : "");
    }
}

void TR110_client::ApplyOptions(const OptionMap &requested)
{
    const Library *library = BoundLibrary();
    for (const auto &[key, value] : requested)
        library->setOption(key.mb_str(wxConvLibc), value.mb_str(wxConvLibc));
}

void TR110_client::RestoreDeviceOptions()
{
    const Library *library = BoundLibrary();
    for (const auto &[key, value] : m_savedOptions) {
        // A saved "yes" or "no" is written back whatever its key, "SingleEmission" never.
        const bool yesNo = value == "yes" || value == "no";
        if ((!IsSkippedKey(key) && value != "SingleEmission") || yesNo)
            library->setOption(key.mb_str(wxConvLibc), value.mb_str(wxConvLibc));
    }
}

void TR110_client::StartThread(TR110ClientThread *thread)
{
    // Takes ownership of `thread`. The lock spans start and insertion, so a fast worker that
    // starts another waits until it is listed itself.
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (thread->Start())
        m_threads.push_back(thread);
    else
        delete thread;
}

void TR110_client::JoinFinishedThreads()
{
    std::vector<TR110ClientThread *> finished;
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        // Unfinished threads move to the front and stay; the rest are joined after the lock is
        // released.
        auto end = std::stable_partition(m_threads.begin(), m_threads.end(),
                                         [](TR110ClientThread *t) { return !t->IsFinished(); });
        finished.assign(end, m_threads.end());
        m_threads.erase(end, m_threads.end());
    }
    for (TR110ClientThread *done : finished) {
        done->Join();
        delete done;
    }
}

void TR110_client::OnDeviceNotify(int code, int /*parameter*/)
{
    JoinFinishedThreads();
    StartThread(new TR110NotificationThread(this, code));
}

void TR110_client::OnConnected()
{
    kvtTR110ConnectionEvent event(kvtEVT_TR110_CONNECTION, true);
    Post(event);
}

void TR110_client::OnDisconnected()
{
    kvtTR110ConnectionEvent event(kvtEVT_TR110_CONNECTION, false);
    Post(event);
}

void TR110_client::OnButtonPressed()
{
    kvtTR110ButtonEvent event(kvtEVT_TR110_BUTTON, true);
    Post(event);
}

void TR110_client::OnMeasurementDone()
{
    kvtTR110MeasEvent event(kvtEVT_TR110_MEAS, 0);
    Post(event);
}

void TR110_client::OnMeasurementFailed(int code)
{
    kvtTR110MeasEvent event(kvtEVT_TR110_MEAS, code);
    Post(event);
}

void TR110_client::SetLibraryPath(const wxString &path)
{
    std::lock_guard<std::mutex> lock(g_libraryMutex);
    if (!g_libraryBound)
        g_libraryPath = path;
}

void TR110_client::SetActiveHook(ActiveHook hook)
{
    g_activeHook.store(hook);
}

bool TR110_client::IsApplicationActive()
{
    // A hook replaces the question to wxWidgets. A console application, or none, counts as
    // inactive.
    if (const ActiveHook hook = g_activeHook.load())
        return hook();
    wxAppConsole *app = wxAppConsole::GetInstance();
    auto *gui = dynamic_cast<wxApp *>(app);
    return gui && gui->IsActive();
}

void TR110_client::TR110NotifyCallback(int code, int parameter)
{
    // Held for the whole loop so that no client is destroyed during it. Clients only pass the code
    // to a worker, so a measurement does not block this call.
    std::lock_guard<std::mutex> lock(g_clientsMutex);
    for (TR110_client *client : g_clients)
        client->OnDeviceNotify(code, parameter);
}
