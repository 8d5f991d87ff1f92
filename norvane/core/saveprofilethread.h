// SaveProfileThread: builds the session's output profile on a worker
// thread, writes the printer's and the job's identification texts and the
// creation date into it and saves it, reporting progress, errors and the
// end to its page by posted button-clicked events only:
//   ID_SAVE_PROGRESS  0..99 progress (every value in turn; 100 posts 0),
//                     -1 the profile was written, -2 the run ended after an
//                     error request;
//   ID_MESSAGE_REQUEST a MessageBoxRequest (caption "Profile creation
//                     error", style wxOK | wxICON_ERROR).
//
// The thread is joinable: the page owns it, stops it with Delete() (which
// waits for it) and deletes it only after it has ended. Everything it reads
// from the session is copied by SetParameters on the calling (main) thread;
// only the data set stays shared and must not be touched while the thread
// runs.
#pragma once

#include <atomic>
#include <cstdint>

#include <wx/string.h>
#include <wx/thread.h>

#include "norvane/core/progressprotocol.h"

class CProfileDataSet;

namespace norvane {

enum
{
    SaveThreadReady = 1,      // at program start
    SaveThreadCancelling = 2, // set by the page when it deletes the thread
    SaveThreadEnded = 3,      // set by the thread when it stops or ends
};

// The process-wide state of the saving thread; nothing sets it back to 1.
extern std::atomic<int> SaveThreadState;

// The organization written into a profile: the full host name, else the
// host name, else the data set's current organization.
wxString ChooseOrganization(const wxString &fullHostName, const wxString &hostName,
                            const wxString &current);

class SaveProfileThread : public wxThread
{
public:
    // `window` receives the events, `page` answers the progress protocol
    // (usually both are the save page).
    SaveProfileThread(wxEvtHandler *window, ProgressProtocol *page);
    ~SaveProfileThread() override;

    // Stores the four values and copies what the thread needs from the
    // session (data set, printer, job and measurement texts, saved-profile
    // path, locale). Call on the main thread before Create/Run.
    void SetParameters(const wxString &profileName, const wxString &profilePath,
                       const wxString &description, int profileVersion);

    // What the progress callback reports to: the page and the highest
    // percentage posted so far.
    struct Progress
    {
        wxEvtHandler *window = nullptr;
        ProgressProtocol *page = nullptr;
        int lastPosted = -1;
    };

    // The progress callback handed to the data set; `userData` is a
    // Progress record. Posts every percentage from the last one posted up
    // to `percent` (so none is skipped), 0 for 100 and above; -1, posting
    // nothing, when the page has stopped and cancelled the progress.
    static std::int32_t SaveProfileProgress(std::int32_t percent, void *userData);

    // Writes the identification texts and the date into the built profile
    // and saves it to the profile path; true on success.
    bool WriteProfileFile(const std::uint8_t *image);

    // The host names used for the organization; by default the computer's.
    // For tests: an empty function leaves the default.
    using HostNameSource = wxString (*)();
    static void SetHostNameSources(HostNameSource fullHostName, HostNameSource hostName);

protected:
    ExitCode Entry() override;
    void OnExit() override;

private:
    void ReportError(const wxString &message, int code);
    void PostDone();
    void Stop();

    Progress m_progress;
    CProfileDataSet *m_dataSet = nullptr;

    wxString m_profileName;
    wxString m_profilePath;
    wxString m_description;
    int m_profileVersion = 0;
    bool m_errorReported = false;

    // Copied from the session by SetParameters.
    wxString m_jobReference;
    wxString m_manufacturer;
    wxString m_model;
    wxString m_mediaType;
    wxString m_jobXml;
    wxString m_measurementInfo;
    wxString m_savedProfilePath;
    wxString m_localeName;
};

} // namespace norvane
