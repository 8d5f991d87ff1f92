// The handle through which a worker thread posts its events to the settings
// page. The page owns the handle and revokes it before it goes; a worker
// that posts afterwards posts nothing. Also the stop/finish record a page
// keeps for each worker it started, and the time limits of the workers.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>

#include "kelpin/src/Model/workerevents.h"

namespace kelpin {

class CWorkerTarget
{
public:
    explicit CWorkerTarget(wxEvtHandler *handler) : m_handler(handler) {}
    CWorkerTarget(const CWorkerTarget &) = delete;
    CWorkerTarget &operator=(const CWorkerTarget &) = delete;

    // Posts (never processes) a wxEVT_BUTTON command event with `id`; the
    // event owns `request` (may be null). False, and the request deleted,
    // when the handle was revoked.
    bool Post(int id, MessageBoxRequest *request = nullptr);
    // Posts ID_MESSAGE_REQUEST with {message, "Halvo Kelpin", 516}.
    bool PostMessageRequest(const wxString &message);
    // From now on nothing more is posted; waits for a post under way.
    void Revoke();
    bool IsRevoked() const;

private:
    mutable std::mutex m_mutex;
    wxEvtHandler *m_handler;
};

// The MessageBoxRequest of an ID_MESSAGE_REQUEST event (its client data);
// null for other events.
const MessageBoxRequest *GetMessageBoxRequest(const wxCommandEvent &event);
// The handler's share: takes the request out of the event (the handler
// then owns it); null for other events or when already taken.
std::unique_ptr<MessageBoxRequest> TakeMessageBoxRequest(wxCommandEvent &event);

// Shared between a worker and whoever may stop it or wait for it.
class CWorkerControl
{
public:
    void RequestStop() { *m_stop = true; }
    bool IsStopRequested() const { return *m_stop; }
    // The stop flag itself, for code that outlives a look at the control.
    std::shared_ptr<std::atomic<bool>> GetStopFlag() const { return m_stop; }
    // The worker is done: its Entry returned and its exit work is over.
    void MarkFinished();
    bool IsFinished() const;
    // True when finished within `limit`.
    bool WaitFinished(std::chrono::milliseconds limit) const;

private:
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_finishedChanged;
    bool m_finished = false;
};

// What a page keeps of its workers: the handle they post to and the
// control of each worker it started. The page calls StopAndWait first
// thing in its destructor (the destructor here does it too).
class CPageWorkers
{
public:
    explicit CPageWorkers(wxEvtHandler *page);
    ~CPageWorkers();
    CPageWorkers(const CPageWorkers &) = delete;
    CPageWorkers &operator=(const CPageWorkers &) = delete;

    std::shared_ptr<CWorkerTarget> GetTarget() const { return m_target; }
    // Keeps a started worker's control (null is ignored).
    void Add(std::shared_ptr<CWorkerControl> control);
    // Revokes the handle, asks every worker to stop and waits for them, at
    // most WorkerTimeLimits::stopWait in all, then joins those that
    // finished. True when all finished.
    bool StopAndWait();

private:
    std::shared_ptr<CWorkerTarget> m_target;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<CWorkerControl>> m_workers;
};

// Every time limit and pause of the workers, in one place. Tests shorten
// them with SetWorkerTimeLimits.
struct WorkerTimeLimits
{
    // Pause between two polls of a waiting loop (job attributes, "has been
    // printed?").
    std::chrono::milliseconds pollPause{50};
    // How long the printer test waits for its probe job to be printed.
    std::chrono::milliseconds printedLimit{std::chrono::minutes(5)};
    // How long the printer test waits for the job attributes.
    std::chrono::milliseconds attributesLimit{std::chrono::minutes(5)};
    // Pause after deleting the page information file.
    std::chrono::milliseconds infoFilePause{200};
    // How long a page's destructor waits for its stopped workers.
    std::chrono::milliseconds stopWait{std::chrono::seconds(10)};
};

// Joins and deletes every started worker whose control says it finished
// (its exit work is over, so this waits only for the end of the thread
// itself). A page does this after waiting for its workers; a worker that
// was still running then is joined by a later call, by the next start of a
// worker, or when wxWidgets shuts down, which asks every worker left to stop
// and waits for it.
void JoinFinishedWorkers();
// How many started workers were not joined yet.
std::size_t UnjoinedWorkers();

WorkerTimeLimits GetWorkerTimeLimits();
void SetWorkerTimeLimits(const WorkerTimeLimits &limits);

} // namespace kelpin
