// The progress dialog of both programs: a message, an optional gauge, optional
// elapsed / estimated / remaining time rows and optional Skip and Cancel
// buttons. The owner shows it (as a rule modally while a worker runs) and
// feeds it from that worker's progress events.
#pragma once

#include <functional>
#include <memory>

#include <wx/progdlg.h> // the wxPD_* style flags

#include "common-ui/commondlg.h"

class wxButton;
class wxGauge;
class wxStaticText;
class wxWindowDisabler;

namespace commonui {

class wxKVTProgressDialog : public KVTCommonDlg
{
public:
    enum State
    {
        Uncancelable = -1, // no Cancel button
        Canceled = 0,
        Continue = 1,
        Finished = 2
    };

    // The id of the Skip button.
    static constexpr int SkipId = 32000;

    // Builds and lays out the dialog; it is not shown. A `maximum` below 1
    // gives no gauge. `style` combines the wxPD_* flags.
    wxKVTProgressDialog(const wxString &title, const wxString &message, int maximum = 100,
                        wxWindow *parent = nullptr, int style = wxPD_APP_MODAL | wxPD_AUTO_HIDE);
    ~wxKVTProgressDialog() override;

    // Hiding re-enables the other windows first. Hiding a dialog that runs
    // modally ends the run with the dialog's return code.
    bool Show(bool show = true) override;

    using wxWindow::Update; // the plain repaint

    // Shows `value` on the gauge unchanged (clamped to the gauge's range);
    // finishes when `finished` is true. False when cancelled, else true.
    virtual bool UpdateProgress(int value, const wxString &newmsg, bool *skip, bool finished);
    // Shows `value` (scaled) on the gauge; finishes at the maximum. False
    // when cancelled (and then nothing changes), else true.
    virtual bool Update(int value, const wxString &newmsg = wxEmptyString, bool *skip = nullptr);
    // Changes the message only; always true.
    virtual bool UpdateMessage(const wxString &newmsg);
    // Sets the gauge's range (the maximum used for the times stays).
    virtual void SetGaugeRange(int range);

    int GetState() const { return m_state; }
    // The maximum after scaling to at most 65536 gauge steps.
    int GetMaximum() const { return m_maximum; }

    // The local time in seconds that the time rows are measured with.
    // Answers the clock it replaces; an empty clock restores the real one.
    using Clock = std::function<long()>;
    static Clock SetClock(Clock clock);

private:
    void OnCancel(wxCommandEvent &event);
    void OnSkip(wxCommandEvent &event);
    void OnClose(wxCloseEvent &event);
    // Cancel or the close box: the run is cancelled with that return code.
    void CancelWith(int returnCode);

    void SetMessage(const wxString &newmsg);
    // The common part of Update and UpdateProgress.
    bool UpdateCommon(int value, const wxString &newmsg, bool *skip, bool finish);
    void UpdateTimes(int value);
    void Finish(const wxString &newmsg);
    void ReenableOtherWindows();
    void SetGaugeValue(int value);
    static void SetTimeLabel(unsigned long seconds, wxStaticText *label);
    static long Now();

    wxGauge *m_gauge = nullptr;
    wxStaticText *m_msg = nullptr;
    wxStaticText *m_elapsed = nullptr;
    wxStaticText *m_estimated = nullptr;
    wxStaticText *m_remaining = nullptr;
    long m_timeStart = 0;
    wxWindow *m_parentTop = nullptr;
    int m_state = Continue;
    bool m_skip = false;
    wxButton *m_btnAbort = nullptr;
    wxButton *m_btnSkip = nullptr;
    int m_maximum = 0;
    unsigned long m_lastTimeUpdate = 0;
    int m_delay = 3;
    int m_ctdelay = 0;
    unsigned long m_displayedEstimate = 0;
    bool m_hasAbortButton = false;
    bool m_hasSkipButton = false;
    int m_factor = 1;
    int m_pdStyle = 0;
    std::unique_ptr<wxWindowDisabler> m_winDisabler;

    wxDECLARE_CLASS(wxKVTProgressDialog);
    wxDECLARE_EVENT_TABLE();
};

} // namespace commonui
