/*
 * Carries events from worker threads to a page's event handler and ends that traffic when the page
 * goes. The mutex in CWorkerTarget makes a post and the revocation exclude each other, so once
 * Revoke has returned the handler is not used again. CPageWorkers joins this with the stop and
 * finish flags of CWorkerControl: it revokes first, then asks for the stop, then waits. The time
 * limits sit in one global behind a mutex and are handed out as copies.
 */
#include "kelpin/src/Controller/workertarget.h"

#include <algorithm>

#include <wx/intl.h>

#include "kelpin/src/Model/workerevents.h"

namespace kelpin {

namespace {

std::mutex g_limitsMutex;
WorkerTimeLimits g_limits;

} // namespace

bool CWorkerTarget::Post(int id, MessageBoxRequest *request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_handler) {
        delete request;
        return false;
    }
    wxCommandEvent event(wxEVT_BUTTON, id);
    // The handler takes the request (TakeMessageBoxRequest) and deletes it.
    event.SetClientData(request);
    // Queues a copy of the event that carries the same request pointer. No handler code runs here,
    // so holding the mutex cannot deadlock with a handler that revokes.
    m_handler->AddPendingEvent(event);
    return true;
}

bool CWorkerTarget::PostMessageRequest(const wxString &message)
{
    auto *request = new MessageBoxRequest;
    request->message = message;
    request->caption = wxT("Halvo Kelpin");
    request->style = kWorkerMessageStyle;
    return Post(ID_MESSAGE_REQUEST, request);
}

void CWorkerTarget::Revoke()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handler = nullptr;
}

bool CWorkerTarget::IsRevoked() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_handler == nullptr;
}

const MessageBoxRequest *GetMessageBoxRequest(const wxCommandEvent &event)
{
    if (event.GetId() != ID_MESSAGE_REQUEST)
        return nullptr;
    return static_cast<const MessageBoxRequest *>(event.GetClientData());
}

std::unique_ptr<MessageBoxRequest> TakeMessageBoxRequest(wxCommandEvent &event)
{
    if (event.GetId() != ID_MESSAGE_REQUEST)
        return nullptr;
    std::unique_ptr<MessageBoxRequest> request(static_cast<MessageBoxRequest *>(event.GetClientData()));
    // Leaves null behind, so a second take gets nothing instead of a second owner.
    event.SetClientData(nullptr);
    return request;
}

void CWorkerControl::MarkFinished()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
    }
    m_finishedChanged.notify_all();
}

bool CWorkerControl::IsFinished() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finished;
}

bool CWorkerControl::WaitFinished(std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is tested before the wait, so a worker that finished earlier gives true even
    // with a limit of 0.
    return m_finishedChanged.wait_for(lock, limit, [this] { return m_finished; });
}

CPageWorkers::CPageWorkers(wxEvtHandler *page) : m_target(std::make_shared<CWorkerTarget>(page)) {}

CPageWorkers::~CPageWorkers()
{
    StopAndWait();
}

void CPageWorkers::Add(std::shared_ptr<CWorkerControl> control)
{
    if (!control)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_workers.push_back(std::move(control));
}

bool CPageWorkers::StopAndWait()
{
    m_target->Revoke();
    std::vector<std::shared_ptr<CWorkerControl>> workers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Swapped out so that the wait below holds no lock and a second call, such as the
        // destructor's, finds nobody left to wait for.
        workers.swap(m_workers);
    }
    for (const auto &worker : workers)
        worker->RequestStop();
    // One deadline serves all workers: with a limit of 10 s and a first worker that takes 7 s, the
    // second gets 3 s. Past the deadline the wait is 0, which just reads the finish flag.
    const auto deadline = std::chrono::steady_clock::now() + GetWorkerTimeLimits().stopWait;
    bool all = true;
    for (const auto &worker : workers) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!worker->WaitFinished(std::max(left, std::chrono::milliseconds(0))))
            all = false;
    }
    JoinFinishedWorkers();
    return all;
}

WorkerTimeLimits GetWorkerTimeLimits()
{
    std::lock_guard<std::mutex> lock(g_limitsMutex);
    return g_limits;
}

void SetWorkerTimeLimits(const WorkerTimeLimits &limits)
{
    std::lock_guard<std::mutex> lock(g_limitsMutex);
    g_limits = limits;
}

} // namespace kelpin
