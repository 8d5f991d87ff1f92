/*
 * Keeps a dialog on show while a worker runs and ends it when the matching session flag turns
 * false. The flags are polled in the idle handlers; the worker's completion events only wake the
 * loop, so the flag, not the event, decides. When the flag has dropped, the idle handler queues
 * one close event and the close handler ends the dialog. A latch, reset in OnInitDialog, keeps
 * later idle events from queueing more.
 */
#include "kelpin/src/View/progressdialogs.h"

#include <wx/app.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "common-ui/messagebox.h"
#include "kelpin/src/Model/verifysession.h"
#include "kelpin/src/Model/workerevents.h"

namespace kelpin {

namespace {

// EndModal is valid only inside ShowModal, so a dialog shown without it gets its return code set
// and is hidden instead.
void EndDialogWith(wxDialog *dialog, int code)
{
    if (dialog->IsModal()) {
        dialog->EndModal(code);
    } else {
        dialog->SetReturnCode(code);
        dialog->Hide();
    }
}

// One line of text centred in the dialog.
void CenteredText(wxDialog *dialog, const wxString &text, int spacerProportion)
{
    auto *row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(dialog, wxID_ANY, text), 0, wxALIGN_CENTER_VERTICAL);
    auto *column = new wxBoxSizer(wxVERTICAL);
    // The row does not stretch, so the two equal spacers share all spare height and only their
    // ratio counts: proportions 1 and 10 give the same centred text.
    column->AddStretchSpacer(spacerProportion);
    column->Add(row, 0, wxALIGN_CENTER_HORIZONTAL);
    column->AddStretchSpacer(spacerProportion);
    dialog->SetSizer(column);
}

} // namespace

// ---- GeneralPrnProgressDialog --------------------------------------------

wxBEGIN_EVENT_TABLE(GeneralPrnProgressDialog, commonui::KVTCommonDlg)
    EVT_INIT_DIALOG(GeneralPrnProgressDialog::OnInitDialog)
    EVT_CLOSE(GeneralPrnProgressDialog::OnClose)
    EVT_IDLE(GeneralPrnProgressDialog::OnIdle)
    EVT_BUTTON(ID_JOB_PROCESSING_DONE, GeneralPrnProgressDialog::OnWorkerEvent)
wxEND_EVENT_TABLE()

GeneralPrnProgressDialog::GeneralPrnProgressDialog(wxWindow *parent)
    : commonui::KVTCommonDlg(parent, wxID_ANY, wxT("Halvo Kelpin"), wxDefaultPosition,
                             wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX)
{
    SetWindowStyleFlag(GetWindowStyleFlag() & ~wxCLOSE_BOX);
    SetBackgroundColour(wxColour(215, 215, 215));
}

void GeneralPrnProgressDialog::OnInitDialog(wxInitDialogEvent &event)
{
    // Cleared at each showing, so a dialog shown again can close itself again.
    m_closingRequested = false;
    CreateControls();
    event.Skip();
}

void GeneralPrnProgressDialog::CreateControls()
{
    if (GetSizer())
        return;
    CenteredText(this, _("Measurement pages have been sent to the print queue..."), 1);
    SetSize(400, 100);
    Centre(wxBOTH);
    Layout();
}

void GeneralPrnProgressDialog::OnIdle(wxIdleEvent &event)
{
    event.Skip();
    if (m_closingRequested)
        return;
    if (CVerifySession::Instance().IsPrinting())
        return;
    // Set before queueing, because more idle events can arrive before the queued close is handled.
    m_closingRequested = true;
    auto *close = new wxCloseEvent(wxEVT_CLOSE_WINDOW, kProgressDialogId);
    close->SetEventObject(this);
    close->SetCanVeto(true);
    QueueEvent(close);
}

void GeneralPrnProgressDialog::OnClose(wxCloseEvent &)
{
    EndDialogWith(this, wxID_OK);
}

void GeneralPrnProgressDialog::OnWorkerEvent(wxCommandEvent &)
{
    // Without this, a flag that dropped while the loop slept would go unnoticed until some other
    // event came in.
    wxWakeUpIdle();
}

// ---- PrintingProgressDialog ------------------------------------------------

wxBEGIN_EVENT_TABLE(PrintingProgressDialog, commonui::KVTCommonDlg)
    EVT_INIT_DIALOG(PrintingProgressDialog::OnInitDialog)
    EVT_CLOSE(PrintingProgressDialog::OnClose)
    EVT_IDLE(PrintingProgressDialog::OnIdle)
    EVT_BUTTON(ID_PREPROCESSING_DONE, PrintingProgressDialog::OnWorkerEvent)
wxEND_EVENT_TABLE()

PrintingProgressDialog::PrintingProgressDialog(wxWindow *parent)
    : commonui::KVTCommonDlg(parent, kProgressDialogId, wxT("Halvo Kelpin"), wxDefaultPosition,
                             wxSize(225, 223), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX)
{
    SetBackgroundColour(wxColour(215, 215, 215));
}

CloseEventText *PrintingProgressDialog::SilentCloseObject()
{
    // Static because a queued event holds only a pointer to its event object, which must still
    // exist when the event is handled.
    static CloseEventText text{wxString(kSilentCloseText)};
    return &text;
}

void PrintingProgressDialog::PostSilentClose(wxWindow *dialog)
{
    if (!dialog)
        return;
    auto *close = new wxCloseEvent(wxEVT_CLOSE_WINDOW, kProgressDialogId);
    close->SetEventObject(SilentCloseObject());
    close->SetCanVeto(true);
    // QueueEvent takes ownership of the heap event and returns at once; the dialog ends later from
    // its own loop.
    dialog->GetEventHandler()->QueueEvent(close);
}

void PrintingProgressDialog::OnInitDialog(wxInitDialogEvent &event)
{
    m_closing = false;
    CreateControls();
    event.Skip();
}

void PrintingProgressDialog::CreateControls()
{
    if (GetSizer())
        return;
    CenteredText(this, _("Processing Job..."), 10);
    SetSize(300, 100);
    Centre(wxBOTH);
    Layout();
}

void PrintingProgressDialog::OnIdle(wxIdleEvent &event)
{
    event.Skip();
    if (m_closing)
        return;
    // If the task has already ended at the first idle event, the dialog closes right away.
    if (CVerifySession::Instance().IsJobTaskRunning())
        return;
    m_closing = true;
    PostSilentClose(this);
}

void PrintingProgressDialog::OnClose(wxCloseEvent &event)
{
    // A close carrying no CloseEventText, such as one from the close box, gives null here and
    // leads to the question.
    auto *text = dynamic_cast<CloseEventText *>(event.GetEventObject());
    if (text) {
        if (text->GetText() == kSilentCloseText)
            EndDialogWith(this, wxID_OK);
        else
            event.Skip(); // the toolkit's default close handling
        return;
    }
    const int answer = commonui::ShowMessageBox(_("Do you want to stop printing?"),
                                                wxT("Halvo Kelpin"),
                                                wxYES_NO | wxICON_QUESTION, this);
    // Yes ends only the wait, with wxID_CANCEL; this handler does not touch the worker. Any other
    // answer leaves the dialog open, since the event is not skipped.
    if (answer == wxYES)
        EndDialogWith(this, wxID_CANCEL);
}

void PrintingProgressDialog::OnWorkerEvent(wxCommandEvent &)
{
    wxWakeUpIdle();
}

} // namespace kelpin
