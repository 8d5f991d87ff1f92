/*
 * Runs one profile optimisation on a worker thread and turns its progress, errors and end into
 * events posted to a page. Entry clears the session's done flag, registers the page as progress
 * target, takes a library reference, then calls Init and Optimize in that order; OnExit detaches
 * the page and sets the flag. The target is file-level state under a mutex, because the static
 * progress callback ignores its context and has no object to work from.
 */
#include "norvane/core/optimizeprofilethread.h"

#include <mutex>

#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "norvane/core/matchsession.h"
#include "norvane/core/optimizerlibrary.h"

namespace norvane {

namespace {

// The page of the running optimisation and the last position posted to it;
// set while a thread runs, cleared when it ends so that a late callback
// posts nowhere.
std::mutex g_targetMutex;
wxEvtHandler *g_target = nullptr;
int g_lastPosition = 0;
bool g_anyPosted = false;

void SetTarget(wxEvtHandler *window)
{
    std::lock_guard<std::mutex> lock(g_targetMutex);
    g_target = window;
    // Forgetting the last post lets a new run report its first position even if it equals the
    // final one of the run before.
    g_anyPosted = false;
    g_lastPosition = 0;
}

void RemoveBusyCursor()
{
    if (wxIsBusy())
        wxEndBusyCursor();
}

const wxString kCaption = wxT("Profile optimization error");
constexpr long kErrorStyle = wxOK | wxICON_ERROR; // 0x204

// Gives the optimiser reference back when the run leaves.
struct OptimizerReference
{
    COptimizerLibrary *library = COptimizerLibrary::Acquire();
    ~OptimizerReference()
    {
        // Only a reference that was obtained is given back; otherwise the count would drop for
        // another user.
        if (library)
            COptimizerLibrary::Release();
    }
};

} // namespace

OptimizeProfileThread::OptimizeProfileThread(wxEvtHandler *window)
    : wxThread(wxTHREAD_JOINABLE), m_window(window)
{
}

OptimizeProfileThread::~OptimizeProfileThread() = default;

void OptimizeProfileThread::SetProfilePath(const wxString &path) { m_profilePath = path; }

wxString OptimizeProfileThread::ProfileFolder(const wxString &path)
{
    const wxFileName name(path);
    // GetPathWithSep leaves the volume out, so it is put back when there is one; "/data/p.icc" has
    // none and gives "/data/".
    if (name.GetVolume().empty())
        return name.GetPathWithSep();
    return name.GetVolume() + wxFileName::GetVolumeSeparator() + name.GetPathWithSep();
}

int OptimizeProfileThread::OptimizeProgress(void * /*context*/, int position, int range)
{
    // Held across the post as well, so OnExit cannot detach the page between the check and the
    // event.
    std::lock_guard<std::mutex> lock(g_targetMutex);
    if (!g_target || (g_anyPosted && position == g_lastPosition))
        return 0;
    g_anyPosted = true;
    g_lastPosition = position;
    PostCommand(g_target, ID_OPTIMIZE_PROGRESS, position, wxString::Format(wxT("%d"), range));
    return 0;
}

wxThread::ExitCode OptimizeProfileThread::Entry()
{
    CMatchSession &session = CMatchSession::Instance();
    session.LockOptimizeMutex();
    session.SetOptimizeDone(false);
    session.UnlockOptimizeMutex();

    if (TestDestroy())
        return 0;
    SetTarget(m_window);
    // Destroyed when Entry returns, so the library reference is gone before OnExit runs.
    OptimizerReference optimizer;
    if (TestDestroy())
        return 0;
    if (!optimizer.library) {
        ReportError(wxT("Could not get the Optimizer library."), 1);
        Finish();
        return 0;
    }
    if (optimizer.library->Init(&OptimizeProgress, ProfileFolder(m_profilePath)) != 0) {
        ReportError(wxT("Could not initalize the Optimizer library."), 0);
        Finish();
        return 0;
    }
    if (TestDestroy())
        return 0;
    double first = 0.0;
    double second = 0.0;
    const int result = optimizer.library->Optimize(m_profilePath, &first, &second);
    // A failed run is reported with its number, -1 if the call threw, and still goes on to post
    // "Done".
    if (result != 0)
        PostMessageRequest(m_window, wxString::Format(wxT("Optimization error: %d"), result),
                           wxMessageBoxCaptionStr, wxOK | wxCENTRE);
    Finish();
    return 0;
}

void OptimizeProfileThread::Finish()
{
    PostCommand(m_window, ID_OPTIMIZE_PROGRESS, 0, wxT("Done"));
}

void OptimizeProfileThread::OnExit()
{
    SetTarget(nullptr);
    CMatchSession &session = CMatchSession::Instance();
    session.LockOptimizeMutex();
    session.SetOptimizeDone(true);
    session.UnlockOptimizeMutex();
    // Cursor calls belong on the GUI thread, so the call is queued there instead of made here.
    if (m_window)
        m_window->CallAfter(&RemoveBusyCursor);
}

void OptimizeProfileThread::ReportError(const wxString &message, int /*code*/)
{
    PostMessageRequest(m_window, message, kCaption, kErrorStyle);
}

} // namespace norvane
