// OptimizeProfileThread: runs the profile optimiser (COptimizerLibrary) on
// a saved profile file on a worker thread and reports to its page by posted
// button-clicked events only:
//   ID_OPTIMIZE_PROGRESS integer = position, string = range ("%d"), posted
//                        when the position changes; string "Done" when the
//                        run has ended (also after an error request);
//   ID_MESSAGE_REQUEST   a MessageBoxRequest.
//
// The thread is joinable: the page owns it, stops it with Delete() (which
// waits, also for a running optimisation) and deletes it afterwards. The
// optimiser reference is given back on every path.
#pragma once

#include <wx/string.h>
#include <wx/thread.h>

#include "norvane/core/progressprotocol.h"

namespace norvane {

class OptimizeProfileThread : public wxThread
{
public:
    explicit OptimizeProfileThread(wxEvtHandler *window);
    ~OptimizeProfileThread() override;

    void SetProfilePath(const wxString &path);

    // The progress callback handed to the optimiser: posts the position and
    // the range to the running thread's page; always 0.
    static int OptimizeProgress(void *context, int position, int range);

    // The folder handed to the optimiser: the path's folder with a final
    // separator.
    static wxString ProfileFolder(const wxString &path);

protected:
    ExitCode Entry() override;
    void OnExit() override;

private:
    void ReportError(const wxString &message, int code);
    void Finish();

    wxEvtHandler *m_window = nullptr;
    wxString m_profilePath;
};

} // namespace norvane
