// What the workers need of the settings page: the handle they post to, the
// pages the user selected for printing, the notification handshake, and the
// page operations that run on the job-processing thread (PrintSelectedPages,
// RequestNotifications, StartPrintController) or answer the handshake on the
// main thread (OnNotificationsRequest).
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "kelpin/src/Controller/workertarget.h"

namespace kelpin {

class PrintController;

// The request that the job notifications be shown before a page is
// printed. The printing thread posts ID_NOTIFICATIONS_REQUEST and waits
// until the main thread served it; a wake-up without a Serve does not
// release it.
class CNotificationHandshake
{
public:
    // Printing thread: posts ID_NOTIFICATIONS_REQUEST through `target` and
    // waits until Serve, or until `stopRequested` answers true (asked every
    // poll pause). True when served; false for a stop or a revoked target.
    bool Request(CWorkerTarget &target, const std::function<bool()> &stopRequested);
    // Main thread, after the notifications were shown (or none applied):
    // releases the waiting printing thread.
    void Serve();
    // A request is waiting to be served.
    bool IsPending() const;
    // Wakes the waiting thread without serving it (what a spurious wake-up
    // does); for tests.
    void WakeWithoutServing();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_pending = false;
    bool m_served = false;
};

// The settings page as the workers see it; the settings page implements it.
class IWorkerPage
{
public:
    virtual ~IWorkerPage() = default;
    // The handle the workers post their events to.
    virtual std::shared_ptr<CWorkerTarget> GetWorkerTarget() = 0;
    // Page kind (0 to 6) -> whether it is to be printed/measured.
    virtual std::map<int, bool> GetPageSelection() const = 0;
    virtual CNotificationHandshake &GetNotificationHandshake() = 0;
    // Keeps the most recent print controller (StartPrintController).
    virtual void SetPrintController(std::shared_ptr<PrintController> controller) = 0;
};

// Job-processing thread: prints every selected page in ascending kind
// (kinds 5 and 6 record copies of page 3's reference data instead, after
// printing page 3 when it was not printed in this run), then clears the
// printing flag. `stopRequested` is the job-processing worker's stop flag.
void PrintSelectedPages(IWorkerPage &page, const std::shared_ptr<std::atomic<bool>> &stopRequested);

// Job-processing thread: posts ID_NOTIFICATIONS_REQUEST and waits until the
// page served it (or a stop). True when served.
bool RequestNotifications(IWorkerPage &page, const std::function<bool()> &stopRequested);

// Main thread, the page's ID_NOTIFICATIONS_REQUEST handler: `show` shows
// the applicable notifications (or nothing), then the printing thread is
// released.
void OnNotificationsRequest(IWorkerPage &page, const std::function<void()> &show);

// Job-processing thread: clears the job-task flag, makes a print controller
// for the session's current page kind, hands it to the page and runs it on
// the calling thread. Returns true.
bool StartPrintController(IWorkerPage &page, const std::shared_ptr<std::atomic<bool>> &stopRequested);

} // namespace kelpin
