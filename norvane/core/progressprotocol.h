// The progress-continue protocol between a wizard page and a long operation
// that runs on a worker thread on the page's behalf. The worker asks the
// page, from its own thread, whether to go on; the page answers through
// these three virtuals. The defaults never stop an operation.
#pragma once

#include <wx/event.h>
#include <wx/string.h>

namespace norvane {

class ProgressProtocol
{
public:
    virtual ~ProgressProtocol() = default;

    // Set true by the worker before it starts; a page that can stop the
    // work stores the value (false when the user cancels).
    virtual void SetProgressContinue(bool /*doContinue*/) {}
    // Whether the user asked to stop; read by the worker thread.
    virtual bool IsProgressCancelled() { return true; }
    // The value stored by SetProgressContinue; read by the worker thread.
    virtual bool GetProgressContinue() { return true; }
};

// Ids of the button-clicked command events the worker threads post to
// their page.
enum
{
    ID_SAVE_PROGRESS = 3163,     // integer: 0..99, -1 written, -2 ended after an error
    ID_OPTIMIZE_PROGRESS = 3314, // integer position, string range; string "Done" at the end
    ID_MESSAGE_REQUEST = 3190,   // client data: a MessageBoxRequest
};

// A message box a worker thread asks its page to show. Attached as client
// data to an ID_MESSAGE_REQUEST event; the receiving page owns and frees it.
struct MessageBoxRequest
{
    wxString message;
    wxString caption;
    long style = 0;
};

// Posts `event` to the handler's queue (safe from any thread); nothing for
// a null handler.
void AddPendingEventSafe(wxEvtHandler *handler, const wxEvent &event);

// Posts a button-clicked command event with the id, integer and string.
void PostCommand(wxEvtHandler *handler, int id, int value, const wxString &text = wxString());

// Posts an ID_MESSAGE_REQUEST event carrying a new MessageBoxRequest.
void PostMessageRequest(wxEvtHandler *handler, const wxString &message, const wxString &caption,
                        long style);

} // namespace norvane
