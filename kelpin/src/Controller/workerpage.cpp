/*
 * Prints the selected measurement pages on the job-processing thread and makes that thread wait
 * for the main thread before a page is printed. PrintSelectedPages walks the selection and hands a
 * kind to PrintOnePage, which stores it in the session, requests the notifications and then runs a
 * print controller. The request ends in CNotificationHandshake, where the printing thread posts an
 * event and sleeps until the main thread answers through OnNotificationsRequest. The worker's stop
 * flag is looked at between these steps, so a stop ends the run at the next check.
 */
#include "kelpin/src/Controller/workerpage.h"

#include <wx/filefn.h>
#include <wx/filename.h>

#include "kelpin/src/Controller/printcontroller.h"
#include "kelpin/src/Model/verifysession.h"

namespace kelpin {

bool CNotificationHandshake::Request(CWorkerTarget &target,
                                     const std::function<bool()> &stopRequested)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_pending = true;
    // Cleared for this request, so that the answer to an earlier page cannot release the wait.
    m_served = false;
    // Posted while the mutex is held: Serve cannot come before the wait.
    if (!target.Post(ID_NOTIFICATIONS_REQUEST)) {
        m_pending = false;
        return false;
    }
    const auto pause = GetWorkerTimeLimits().pollPause;
    // The timed wait lets the loop ask for a stop again even when nobody notifies. The mutex is
    // held from the test of m_served to the return, so leaving through a stop gives false.
    while (!m_served) {
        if (stopRequested && stopRequested())
            break;
        m_condition.wait_for(lock, pause);
    }
    const bool served = m_served;
    m_pending = false;
    return served;
}

void CNotificationHandshake::Serve()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_served = true;
    }
    m_condition.notify_all();
}

bool CNotificationHandshake::IsPending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pending && !m_served;
}

void CNotificationHandshake::WakeWithoutServing()
{
    m_condition.notify_all();
}

bool RequestNotifications(IWorkerPage &page, const std::function<bool()> &stopRequested)
{
    auto target = page.GetWorkerTarget();
    if (!target)
        return false;
    return page.GetNotificationHandshake().Request(*target, stopRequested);
}

void OnNotificationsRequest(IWorkerPage &page, const std::function<void()> &show)
{
    if (show)
        show();
    page.GetNotificationHandshake().Serve();
}

bool StartPrintController(IWorkerPage &page, const std::shared_ptr<std::atomic<bool>> &stopRequested)
{
    CVerifySession::Instance().SetJobTaskRunning(false);
    auto controller = PrintController::Create(page.GetWorkerTarget(), stopRequested);
    page.SetPrintController(controller);
    controller->Entry();
    return true;
}

namespace {

// Prints the page of the session's current kind: the notifications first,
// then the print controller. False when stopped.
bool PrintOnePage(IWorkerPage &page, int kind, const std::shared_ptr<std::atomic<bool>> &stop)
{
    // Comes first because the print controller takes the kind from the session.
    CVerifySession::Instance().SetPageKind(kind);
    const auto stopRequested = [&stop] { return stop && stop->load(); };
    if (!RequestNotifications(page, stopRequested))
        return false;
    if (stopRequested())
        return false;
    StartPrintController(page, stop);
    return !stopRequested();
}

} // namespace

void PrintSelectedPages(IWorkerPage &page, const std::shared_ptr<std::atomic<bool>> &stop)
{
    CVerifySession &session = CVerifySession::Instance();
    bool printerPagePrinted = false;
    // The map runs in ascending kind, so a selected page 3 comes before 5 and 6: with 3, 5 and 6
    // selected it is printed once and both records copy its data.
    for (const auto &[kind, selected] : page.GetPageSelection()) {
        if (!selected)
            continue;
        if (stop && stop->load())
            break;
        if (kind == kPageKindRemeasure || kind == kPageKindRemeasure2) {
            // The printer colour-space page is measured again: it must be
            // this run's page.
            if (!printerPagePrinted) {
                if (!PrintOnePage(page, kPageKindPrinter, stop))
                    break;
                printerPagePrinted = true;
            }
            RecordRemeasureReference(kind);
            continue;
        }
        if (!PrintOnePage(page, kind, stop))
            break;
        if (kind == kPageKindPrinter)
            printerPagePrinted = true;
    }
    session.SetPrinting(false);
}

} // namespace kelpin
