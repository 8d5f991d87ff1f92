/*
 * Shows the progress of a long task whose own code drives the dialog by calling Update or
 * UpdateProgress. Each such call refreshes message, times and gauge and, until the task is
 * finished, lets pending events run, which is how clicks get through. The button and close
 * handlers mostly record the click in m_state and m_skip; the update call that yielded, or the
 * next one, passes it on through its result and `skip`. Other windows are disabled from
 * construction until the dialog is hidden, destroyed or auto-hidden at the end. Without
 * wxPD_AUTO_HIDE the finishing call stays in a modal run until the user closes the dialog.
 */
#include "common-ui/progressdialog.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/time.h>
#include <wx/utils.h>

namespace commonui {

namespace {

constexpr int LayoutMargin = 8;

wxKVTProgressDialog::Clock &ClockHook()
{
    // A local static is built on first use, so the hook is ready even for a caller that runs
    // during static initialisation.
    static wxKVTProgressDialog::Clock clock;
    return clock;
}

// Adds one time row (caption and value) to `sizer`; answers the value text.
wxStaticText *CreateTimeRow(wxWindow *parent, wxSizer *sizer, const wxString &caption,
                            const wxString &name)
{
    auto *row = new wxBoxSizer(wxHORIZONTAL);
    auto *label = new wxStaticText(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize,
                                   wxALIGN_RIGHT);
    auto *value = new wxStaticText(parent, wxID_ANY, _("unknown"), wxDefaultPosition,
                                   wxDefaultSize, 0, name);
    row->Add(label, 1);
    row->Add(value, 1, wxLEFT, LayoutMargin);
    sizer->Add(row, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP, LayoutMargin);
    return value;
}

} // namespace

wxIMPLEMENT_CLASS(wxKVTProgressDialog, KVTCommonDlg);

wxBEGIN_EVENT_TABLE(wxKVTProgressDialog, KVTCommonDlg)
    EVT_BUTTON(wxID_CANCEL, wxKVTProgressDialog::OnCancel)
    EVT_BUTTON(wxKVTProgressDialog::SkipId, wxKVTProgressDialog::OnSkip)
    EVT_CLOSE(wxKVTProgressDialog::OnClose)
wxEND_EVENT_TABLE()

wxKVTProgressDialog::Clock wxKVTProgressDialog::SetClock(Clock clock)
{
    // The previous clock is handed back so that the caller can restore it; an empty clock makes
    // Now() use the system time again.
    Clock previous = std::move(ClockHook());
    ClockHook() = std::move(clock);
    return previous;
}

long wxKVTProgressDialog::Now()
{
    const Clock &clock = ClockHook();
    return clock ? clock() : wxGetLocalTime();
}

wxKVTProgressDialog::wxKVTProgressDialog(const wxString &title, const wxString &message,
                                         int maximum, wxWindow *parent, int style)
    : KVTCommonDlg(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
                   wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX)
{
    m_hasAbortButton = (style & wxPD_CAN_ABORT) != 0;
    m_hasSkipButton = (style & wxPD_CAN_SKIP) != 0;
    // The wxPD_* bits overlap top-level window style bits (wxFRAME_TOOL_WINDOW,
    // wxDIALOG_NO_PARENT ...), so they are kept apart from the window style.
    m_pdStyle = style;
    SetExtraStyle(GetExtraStyle() | wxWS_EX_TRANSIENT);
    if (!m_hasAbortButton)
        EnableCloseButton(false);
    m_state = m_hasAbortButton ? Continue : Uncancelable;

    // Keeps the gauge range below 65536. A maximum of 200000 gives 200000 / 65536 + 1 = 4 and a
    // range of 50000; anything under 65536 keeps factor 1. Update divides its values by the same
    // factor.
    m_factor = maximum / 65536 + 1;
    m_maximum = maximum / m_factor;

    m_parentTop = parent != nullptr ? wxGetTopLevelParent(parent) : nullptr;

    wxClientDC dc(this);
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    wxCoord widthText = 0;
    dc.GetTextExtent(message, &widthText, nullptr, nullptr, nullptr, nullptr);

    auto *sizer = new wxBoxSizer(wxVERTICAL);
    m_msg = new wxStaticText(this, wxID_ANY, message);
    sizer->Add(m_msg, 0, wxLEFT | wxTOP, 2 * LayoutMargin);

    const wxSize sizeDlgText = m_msg->GetSize();
    int height = sizeDlgText.y + 2 * LayoutMargin;

    if (m_maximum > 0) {
        int gaugeStyle = wxGA_HORIZONTAL;
        if (style & wxPD_SMOOTH)
            gaugeStyle |= wxGA_SMOOTH;
        m_gauge = new wxGauge(this, wxID_ANY, m_maximum, wxDefaultPosition, wxDefaultSize,
                              gaugeStyle);
        sizer->Add(m_gauge, 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 2 * LayoutMargin);
        m_gauge->SetValue(0);
        height += m_gauge->GetSize().y + 2 * LayoutMargin;
    }

    // Only the last row's size is kept: the height estimate below takes the time rows as equally
    // high.
    int rows = 0;
    wxSize rowSize;
    if (style & wxPD_ELAPSED_TIME) {
        m_elapsed = CreateTimeRow(this, sizer, _("Elapsed time : "), "elapsed");
        rowSize = m_elapsed->GetSize();
        ++rows;
    }
    if (style & wxPD_ESTIMATED_TIME) {
        m_estimated = CreateTimeRow(this, sizer, _("Estimated time : "), "estimated");
        rowSize = m_estimated->GetSize();
        ++rows;
    }
    if (style & wxPD_REMAINING_TIME) {
        m_remaining = CreateTimeRow(this, sizer, _("Remaining time : "), "remaining");
        rowSize = m_remaining->GetSize();
        ++rows;
    }
    if (rows > 0) {
        m_timeStart = Now();
        height += rows * (rowSize.y + LayoutMargin);
    }

    auto *buttonSizer = new wxBoxSizer(wxHORIZONTAL);
    if (m_hasSkipButton) {
        m_btnSkip = new wxButton(this, SkipId, _("Skip"));
        buttonSizer->Add(m_btnSkip, 0, wxALL, LayoutMargin);
    }
    if (m_hasAbortButton) {
        m_btnAbort = new wxButton(this, wxID_CANCEL, _("Cancel"));
        buttonSizer->Add(m_btnAbort, 0, wxALL, LayoutMargin);
    }
    if (m_hasSkipButton || m_hasAbortButton)
        height += wxButton::GetDefaultSize().y + 2 * LayoutMargin;
    sizer->Add(buttonSizer, 0, wxALIGN_RIGHT | wxALL, LayoutMargin);

    SetSizerAndFit(sizer);

    if (wxSystemSettings::GetScreenType() > wxSYS_SCREEN_PDA) {
        height += 2 * LayoutMargin;
        // The client area is one and a half times the wider of the message and a 4:3 shape. With
        // height 150 and a 260 pixel message: max(260, 200) * 3 / 2 = 390.
        const int width = std::max(widthText, 4 * height / 3) * 3 / 2;
        SetClientSize(width, height);
    }

    Centre(wxCENTER_FRAME | wxBOTH);

    if (style & wxPD_APP_MODAL)
        m_winDisabler = std::make_unique<wxWindowDisabler>(this);
    else if (m_parentTop != nullptr)
        m_parentTop->Disable();

    Enable();
    if (m_elapsed != nullptr)
        SetTimeLabel(0, m_elapsed);
    wxWindow::Update();
}

wxKVTProgressDialog::~wxKVTProgressDialog()
{
    ReenableOtherWindows();
    // A modal run of this dialog ends with its return code, not with the
    // Cancel that wxDialog's own destructor would give it.
    if (IsModal())
        EndModal(GetReturnCode());
}

// Undoes whichever disabling the constructor chose. It can run more than once, since Finish,
// Show(false) and the destructor all come here: resetting an empty pointer or enabling an enabled
// window changes nothing.
void wxKVTProgressDialog::ReenableOtherWindows()
{
    if (m_pdStyle & wxPD_APP_MODAL) {
        m_winDisabler.reset();
    } else if (m_parentTop != nullptr) {
        m_parentTop->Enable();
    }
}

bool wxKVTProgressDialog::Show(bool show)
{
    if (!show) {
        // The other windows are enabled before this one disappears, so that one of them can take
        // the activation.
        ReenableOtherWindows();
        // On GTK hiding a modal dialog would end its run with wxID_CANCEL.
        if (IsModal()) {
            EndModal(GetReturnCode());
            return true;
        }
    }
    return KVTCommonDlg::Show(show);
}

void wxKVTProgressDialog::SetTimeLabel(unsigned long seconds, wxStaticText *label)
{
    if (label == nullptr)
        return;
    const unsigned long hours = seconds / 3600;
    const unsigned long minutes = (seconds % 3600) / 60;
    const unsigned long secs = seconds % 60;
    // 3725 seconds read as 1:02:05.
    const wxString text = wxString::Format("%lu:%02lu:%02lu", hours, minutes, secs);
    if (text != label->GetLabel())
        label->SetLabel(text);
}

void wxKVTProgressDialog::SetMessage(const wxString &newmsg)
{
    // An empty message keeps the present text. The yield may run OnCancel or OnSkip, so m_state
    // can differ after this call.
    if (!newmsg.empty() && newmsg != m_msg->GetLabel()) {
        m_msg->SetLabel(newmsg);
        wxYieldIfNeeded();
    }
}

void wxKVTProgressDialog::SetGaugeValue(int value)
{
    if (m_gauge == nullptr)
        return;
    const int range = m_gauge->GetRange();
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
    m_gauge->SetValue(std::clamp(value, 0, std::max(range, 0)));
}

void wxKVTProgressDialog::UpdateTimes(int value)
{
    // Zero progress gives no estimate and would be a division by zero below.
    if ((m_elapsed == nullptr && m_estimated == nullptr && m_remaining == nullptr) || value == 0)
        return;

    const unsigned long elapsed = static_cast<unsigned long>(Now() - m_timeStart);
    // The estimate is recomputed when a new second has begun, and at the end in any case.
    if (m_lastTimeUpdate < elapsed || value == m_maximum) {
        m_lastTimeUpdate = elapsed;
        // Total time extrapolated from the share done: 10 seconds at 25 of 100 give 40, which
        // leaves 30 remaining.
        const unsigned long estimated = static_cast<unsigned long>(
            static_cast<double>(elapsed) * m_maximum / static_cast<double>(value));
        // m_ctdelay counts successive estimates on one side of the displayed one, positive above
        // and negative below; an equal estimate or a change of side resets it to 0.
        if (estimated > m_displayedEstimate && m_ctdelay >= 0)
            ++m_ctdelay;
        else if (estimated < m_displayedEstimate && m_ctdelay <= 0)
            --m_ctdelay;
        else
            m_ctdelay = 0;
        // The displayed estimate moves only after m_delay deviations the same way, so it does not
        // jitter. It is replaced at once at the end, when the elapsed time has overtaken it, and
        // during seconds 1 to 3, while there is little to go by.
        if (m_ctdelay >= m_delay || m_ctdelay <= -m_delay || value == m_maximum ||
            elapsed > m_displayedEstimate || (elapsed > 0 && elapsed < 4)) {
            m_displayedEstimate = estimated;
            m_ctdelay = 0;
        }
    }

    // The values are unsigned, so a plain subtraction would wrap once elapsed exceeds the
    // estimate.
    const unsigned long remaining =
        m_displayedEstimate > elapsed ? m_displayedEstimate - elapsed : 0;
    SetTimeLabel(elapsed, m_elapsed);
    SetTimeLabel(m_displayedEstimate, m_estimated);
    SetTimeLabel(remaining, m_remaining);
}

void wxKVTProgressDialog::Finish(const wxString &newmsg)
{
    // Set before any event can run: from here on OnCancel and OnClose pass their events to the
    // default handling, which closes the dialog.
    m_state = Finished;
    if (m_pdStyle & wxPD_AUTO_HIDE) {
        ReenableOtherWindows();
        Hide();
        return;
    }
    if (m_btnAbort != nullptr) {
        // The button keeps the id wxID_CANCEL, so OnCancel still receives its click.
        m_btnAbort->SetLabel(_("Close"));
        m_btnAbort->Enable();
    }
    if (m_btnSkip != nullptr)
        m_btnSkip->Disable();
    EnableCloseButton(true);
    if (newmsg.empty())
        m_msg->SetLabel(_("Done."));
    wxYieldIfNeeded();
    // An owner that already runs the dialog modally keeps that run: the
    // user ends it with Close.
    if (!IsModal())
        ShowModal();
}

bool wxKVTProgressDialog::UpdateCommon(int value, const wxString &newmsg, bool *skip, bool finish)
{
    SetMessage(newmsg);
    UpdateTimes(value);

    if (finish) {
        // A repeated final update must not start a second modal run.
        if (m_state == Finished)
            return true;
        Finish(newmsg);
    } else {
        wxYieldIfNeeded();
        // A Skip click is delivered once, and only to a caller whose flag is still false;
        // otherwise it stays pending for a later call. The button comes back after delivery.
        if (m_skip && skip != nullptr && !*skip) {
            *skip = true;
            m_skip = false;
            if (m_btnSkip != nullptr)
                m_btnSkip->Enable();
        }
    }
    wxWindow::Update();
    // Read after the yields above, so a Cancel click handled during this very call is already
    // reported.
    return m_state != Canceled;
}

bool wxKVTProgressDialog::Update(int value, const wxString &newmsg, bool *skip)
{
    value /= m_factor;
    if (m_state == Canceled)
        return false;
    // The bar runs one step ahead: of 100, value 0 shows 1, while 99 and 100 both show 100. A
    // value above the maximum leaves the bar alone and does not finish the dialog.
    if (m_gauge != nullptr && value <= m_maximum)
        SetGaugeValue(value < m_maximum ? value + 1 : value);
    return UpdateCommon(value, newmsg, skip, value == m_maximum);
}

bool wxKVTProgressDialog::UpdateProgress(int value, const wxString &newmsg, bool *skip,
                                         bool finished)
{
    // Here `value` is in gauge units, not divided by m_factor, and the end comes from `finished`
    // rather than from reaching the maximum.
    SetGaugeValue(value);
    return UpdateCommon(value, newmsg, skip, finished);
}

bool wxKVTProgressDialog::UpdateMessage(const wxString &newmsg)
{
    SetMessage(newmsg);
    wxWindow::Update();
    // The answer does not depend on m_state; a cancellation is learned from Update or
    // UpdateProgress.
    return true;
}

void wxKVTProgressDialog::SetGaugeRange(int range)
{
    if (m_gauge == nullptr)
        return;
    // m_maximum and m_factor stay as constructed, so the end test in Update and the time estimates
    // do not follow the new range.
    m_gauge->SetRange(range);
    m_gauge->Refresh();
    m_gauge->Update();
}

void wxKVTProgressDialog::OnCancel(wxCommandEvent &event)
{
    if (m_state == Finished) {
        event.Skip();
        return;
    }
    // Without Skip() the default handling does not run, so the dialog stays up until its owner
    // sees the false answer and stops.
    CancelWith(wxID_CANCEL);
}

void wxKVTProgressDialog::CancelWith(int returnCode)
{
    m_state = Canceled;
    if (m_btnAbort != nullptr)
        m_btnAbort->Disable();
    if (m_btnSkip != nullptr)
        m_btnSkip->Disable();
    // Kept for the EndModal calls in Show and the destructor; wxID_CANCEL tells the button from
    // the close box, which gives wxID_CLOSE.
    SetReturnCode(returnCode);
}

void wxKVTProgressDialog::OnSkip(wxCommandEvent &)
{
    // Disabled until UpdateCommon has delivered the click, so one request cannot be made twice.
    if (m_btnSkip != nullptr)
        m_btnSkip->Disable();
    m_skip = true;
}

void wxKVTProgressDialog::OnClose(wxCloseEvent &event)
{
    if (m_state == Uncancelable) {
        if (event.CanVeto())
            event.Veto();
        return;
    }
    if (m_state == Finished) {
        event.Skip();
        return;
    }
    CancelWith(wxID_CLOSE);
}

} // namespace commonui
