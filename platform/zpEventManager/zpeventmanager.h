// zpEventManager: notifications of a proofing server's print jobs, delivered
// as wx events. A window subscribes to the notifications of a server (all
// its tickets or one ticket); the manager queues a copy of every matching
// notification to the window's event handler with wxQueueEvent, so that it
// is handled on the user-interface thread whatever thread produced it.
//
// A handler must unsubscribe before it is destroyed: after
// UnsubscribeAllEvents returns, nothing more is queued to it (events queued
// before are dropped with the handler by wxWidgets).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>

#define ZP_EVENT_EXPORT __attribute__((visibility("default")))

// The ids of the notifications (the event's id).
enum
{
    ZP_JOB_SUBMITTED = 1000101,      // a job was submitted
    ZP_JOB_PROPERTY_CHANGED = 1000004, // a property of a job changed (key, int value)
    ZP_JOB_ENDED = 10000110,         // the job's processing ended
};

class ZP_EVENT_EXPORT ServerNotificationEvent : public wxCommandEvent
{
public:
    ServerNotificationEvent(int id = 0, int ticketId = 0, const wxString &key = wxString(),
                            int intValue = 0, const wxString &server = wxString());
    ServerNotificationEvent(const ServerNotificationEvent &other);

    int GetTicketId() const { return m_ticketId; }
    // The name of the changed job property, e.g. "Job/Identification/Status".
    wxString GetKey() const { return m_key.Clone(); }
    int GetIntValue() const { return m_intValue; }
    wxString GetServer() const { return m_server.Clone(); }

    wxEvent *Clone() const override;

private:
    int m_ticketId;
    wxString m_key;
    int m_intValue;
    wxString m_server;
};

wxDECLARE_EXPORTED_EVENT(ZP_EVENT_EXPORT, appSERVER_NOTIFICATION, ServerNotificationEvent);

class CEventManager;
using CEventManagerPtr = std::shared_ptr<CEventManager>;

class ZP_EVENT_EXPORT CEventManager
{
public:
    // Every ticket of the server.
    static constexpr int kAllTickets = -1;

    // The one manager of the process.
    static CEventManagerPtr GetInstance();

    // `handler` receives the notifications of `server` (compared without
    // regard to case; an empty name stands for every server) for `ticket`,
    // or for every ticket with kAllTickets. Subscribing the same thing twice
    // delivers once. A null handler is ignored.
    void Subscribe(wxEvtHandler *handler, const wxString &server, int ticket = kAllTickets);
    // Drops every subscription of `handler`.
    void UnsubscribeAllEvents(wxEvtHandler *handler);
    // Number of subscriptions of `handler`.
    size_t SubscriptionCount(wxEvtHandler *handler) const;

    // Delivers a notification from `server` to every matching subscriber
    // (safe from any thread); answers how many handlers it was queued to.
    // Used by the server connection and by tests.
    int Emit(const wxString &server, int id, int ticket, const wxString &key = wxString(),
             int intValue = 0);

    CEventManager(const CEventManager &) = delete;
    CEventManager &operator=(const CEventManager &) = delete;

private:
    CEventManager() = default;

    struct Subscription
    {
        wxEvtHandler *handler;
        wxString server;
        int ticket;
    };
    mutable std::mutex m_mutex;
    std::vector<Subscription> m_subscriptions;
};

// Event-table entry for a notification id; the handler takes a
// wxCommandEvent& and casts it to ServerNotificationEvent.
#define EVT_SERVER_NOTIFICATION(id, func) \
    wx__DECLARE_EVT1(appSERVER_NOTIFICATION, id, wxCommandEventHandler(func))
