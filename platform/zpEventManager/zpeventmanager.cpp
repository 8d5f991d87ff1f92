/*
 * Keeps a list of subscriptions and turns each emitted notification into queued copies of one wx
 * event. Emit walks the list and hands a clone to each distinct matching handler, so the emitting
 * thread does not run handler code itself. Subscribing, unsubscribing, counting and emitting share
 * one mutex. Handlers are held as bare pointers, which is why they must unsubscribe before they
 * are destroyed.
 */
#include "platform/zpEventManager/zpeventmanager.h"

#include <algorithm>

wxDEFINE_EVENT(appSERVER_NOTIFICATION, ServerNotificationEvent);

ServerNotificationEvent::ServerNotificationEvent(int id, int ticketId, const wxString &key,
                                                 int intValue, const wxString &server)
    : wxCommandEvent(appSERVER_NOTIFICATION, id),
      m_ticketId(ticketId),
      m_key(key.Clone()),
      m_intValue(intValue),
      m_server(server.Clone())
{
}

// Deep copies of the texts: a copy may travel to another thread.
ServerNotificationEvent::ServerNotificationEvent(const ServerNotificationEvent &other)
    : wxCommandEvent(other),
      m_ticketId(other.m_ticketId),
      m_key(other.m_key.Clone()),
      m_intValue(other.m_intValue),
      m_server(other.m_server.Clone())
{
}

wxEvent *ServerNotificationEvent::Clone() const
{
    // wxQueueEvent takes ownership of the event it is given, so this must be a separate heap
    // object with its own texts.
    return new ServerNotificationEvent(*this);
}

CEventManagerPtr CEventManager::GetInstance()
{
    // Initialisation of a local static is thread-safe, so simultaneous first calls still create
    // one manager. The private constructor rules out std::make_shared.
    static const CEventManagerPtr instance(new CEventManager);
    return instance;
}

void CEventManager::Subscribe(wxEvtHandler *handler, const wxString &server, int ticket)
{
    if (!handler)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only an identical triple counts as a duplicate. One handler may hold both a kAllTickets
    // entry and an entry for ticket 7; Emit merges those.
    for (const Subscription &s : m_subscriptions)
        if (s.handler == handler && s.ticket == ticket && s.server.IsSameAs(server, false))
            return;
    m_subscriptions.push_back(Subscription{handler, server.Clone(), ticket});
}

void CEventManager::UnsubscribeAllEvents(wxEvtHandler *handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_subscriptions.erase(std::remove_if(m_subscriptions.begin(), m_subscriptions.end(),
                                         [handler](const Subscription &s) {
                                             return s.handler == handler;
                                         }),
                          m_subscriptions.end());
}

size_t CEventManager::SubscriptionCount(wxEvtHandler *handler) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<size_t>(std::count_if(m_subscriptions.begin(), m_subscriptions.end(),
                                             [handler](const Subscription &s) {
                                                 return s.handler == handler;
                                             }));
}

int CEventManager::Emit(const wxString &server, int id, int ticket, const wxString &key,
                        int intValue)
{
    const ServerNotificationEvent event(id, ticket, key, intValue, server);
    // The lock is held while queueing, so a handler that has unsubscribed
    // receives nothing more.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<wxEvtHandler *> done;
    for (const Subscription &s : m_subscriptions) {
        if (!s.server.empty() && !s.server.IsSameAs(server, false))
            continue;
        if (s.ticket != kAllTickets && s.ticket != ticket)
            continue;
        // A handler with several matching entries gets one copy. Subscribed to all tickets and to
        // ticket 7, it is queued once for ticket 7 and adds 1 to the result.
        if (std::find(done.begin(), done.end(), s.handler) != done.end())
            continue;
        done.push_back(s.handler);
        wxQueueEvent(s.handler, event.Clone());
    }
    return static_cast<int>(done.size());
}
