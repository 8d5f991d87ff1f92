/*
 * Keeps the text a field had when it gained the focus and compares it when the focus leaves, so
 * the parent hears of a finished edit, not of single keystrokes.
 */
#include "common-ui/textctrl.h"

namespace commonui {

wxDEFINE_EVENT(kvtEVT_TEXT_COMMITTED, wxCommandEvent);

wxBEGIN_EVENT_TABLE(KVTTextCtrl, wxTextCtrl)
    EVT_SET_FOCUS(KVTTextCtrl::OnSetFocus)
    EVT_KILL_FOCUS(KVTTextCtrl::OnKillFocus)
wxEND_EVENT_TABLE()

KVTTextCtrl::KVTTextCtrl(wxWindow *parent, wxWindowID id, const wxString &value,
                         const wxPoint &pos, const wxSize &size, long style,
                         const wxValidator &validator, const wxString &name)
    : wxTextCtrl(parent, id, value, pos, size, style, validator, name)
{
}

KVTTextCtrl::~KVTTextCtrl() = default;

void KVTTextCtrl::OnSetFocus(wxFocusEvent &) { m_remembered = GetValue(); }

void KVTTextCtrl::OnKillFocus(wxFocusEvent &)
{
    if (GetValue() == m_remembered)
        return;
    wxWindow *parent = GetParent();
    if (parent == nullptr)
        return;
    wxCommandEvent committed(kvtEVT_TEXT_COMMITTED, GetId());
    // Queues a copy, so the local event may go away and the parent's handler runs after the focus
    // change.
    parent->GetEventHandler()->AddPendingEvent(committed);
}

} // namespace commonui
