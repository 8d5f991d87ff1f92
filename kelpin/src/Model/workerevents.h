// The command ids the verification program's worker threads post to the
// settings page, and the message request a worker attaches to
// ID_MESSAGE_REQUEST. Every worker event is a wxCommandEvent of type
// wxEVT_BUTTON posted (never processed) to the worker's event target.
#pragma once

#include <wx/string.h>

namespace kelpin {

enum WorkerEventId
{
    // A message to show; the event's client object is a MessageBoxRequest,
    // owned by the handler once the event arrives.
    ID_MESSAGE_REQUEST = 3190,
    // Show the job-setup notifications before the next page is printed.
    ID_NOTIFICATIONS_REQUEST = 5302,
    // Pre-processing, or one printed page, done.
    ID_PREPROCESSING_DONE = 5562,
    // Job processing (all pages) done.
    ID_JOB_PROCESSING_DONE = 5579,
};

// Caption and style of every worker message: "Halvo Kelpin", OK button and
// error icon (wxOK | wxICON_ERROR as the program's message boxes spell it).
constexpr long kWorkerMessageStyle = 516;

struct MessageBoxRequest
{
    wxString message;
    wxString caption;
    long style = kWorkerMessageStyle;
};

} // namespace kelpin
