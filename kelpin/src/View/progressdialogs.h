// The two self-closing progress dialogs the settings page shows while a
// worker runs: GeneralPrnProgressDialog while the measurement pages are
// printed (closes when the session's printing flag turns false), and
// PrintingProgressDialog while the job is pre-processed (closes when the
// job-task flag turns false; the user may stop the wait through the close
// box after a question). Both answer 5100 from ShowModal when the flag
// ended the wait.
#pragma once

#include <wx/event.h>
#include <wx/string.h>

#include "common-ui/commondlg.h"

namespace kelpin {

// The text a close event can carry as its event object.
class CloseEventText : public wxObject
{
public:
    explicit CloseEventText(const wxString &text) : m_text(text) {}
    const wxString &GetText() const { return m_text; }

private:
    wxString m_text;
};

// The dialog's id and the id of the close events it posts to itself.
inline constexpr int kProgressDialogId = 6001;

class GeneralPrnProgressDialog : public commonui::KVTCommonDlg
{
public:
    explicit GeneralPrnProgressDialog(wxWindow *parent);

    bool IsClosingRequested() const { return m_closingRequested; }

protected:
    void OnInitDialog(wxInitDialogEvent &event);
    void OnClose(wxCloseEvent &event);
    void OnIdle(wxIdleEvent &event);
    // The worker's completion event (5579) forwarded by the settings page:
    // only wakes the dialog's loop.
    void OnWorkerEvent(wxCommandEvent &event);
    void CreateControls();

private:
    bool m_closingRequested = false;

    wxDECLARE_EVENT_TABLE();
};

class PrintingProgressDialog : public commonui::KVTCommonDlg
{
public:
    explicit PrintingProgressDialog(wxWindow *parent);

    // The text of a silent close request, and the event object that
    // carries it (static, lives for the whole run).
    static constexpr wchar_t kSilentCloseText[] = L"No warning.";
    static CloseEventText *SilentCloseObject();
    // Posts a silent close request to `dialog` (what the settings page does
    // when its worker reports that it is done).
    static void PostSilentClose(wxWindow *dialog);

    int GetMode() const { return m_mode; }
    bool IsClosing() const { return m_closing; }

protected:
    void OnInitDialog(wxInitDialogEvent &event);
    void OnClose(wxCloseEvent &event);
    void OnIdle(wxIdleEvent &event);
    void OnWorkerEvent(wxCommandEvent &event);
    void CreateControls();

private:
    int m_mode = -1;
    bool m_closing = false;

    wxDECLARE_EVENT_TABLE();
};

} // namespace kelpin
