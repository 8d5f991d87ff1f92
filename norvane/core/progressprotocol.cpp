/*
 * Queues button-clicked events for a page's handler, so that a worker thread does not run the
 * page's code itself; without a handler nothing is posted.
 */
#include "norvane/core/progressprotocol.h"

namespace norvane {

void AddPendingEventSafe(wxEvtHandler *handler, const wxEvent &event)
{
    if (handler)
        handler->AddPendingEvent(event);
}

void PostCommand(wxEvtHandler *handler, int id, int value, const wxString &text)
{
    wxCommandEvent event(wxEVT_COMMAND_BUTTON_CLICKED, id);
    event.SetInt(value);
    if (!text.empty())
        event.SetString(text);
    AddPendingEventSafe(handler, event);
}

void PostMessageRequest(wxEvtHandler *handler, const wxString &message, const wxString &caption,
                        long style)
{
    // Tested before the allocation, since without a handler nobody would free the request.
    if (!handler)
        return;
    auto *request = new MessageBoxRequest{message, caption, style};
    wxCommandEvent event(wxEVT_COMMAND_BUTTON_CLICKED, ID_MESSAGE_REQUEST);
    event.SetClientData(request);
    handler->AddPendingEvent(event);
}

} // namespace norvane
