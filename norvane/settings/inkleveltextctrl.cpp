/*
 * Reports a numeric field's edits to its owner: Enter, Tab and loss of focus each lead to
 * SendCommitRequest, while other keys go on to the native control through Skip. The request is
 * processed synchronously, so the owner has dealt with it before the key or focus handler
 * continues.
 */
#include "norvane/settings/inkleveltextctrl.h"

namespace norvane {

wxBEGIN_EVENT_TABLE(CInkLevelTextCtrl, wxTextCtrl)
    EVT_KILL_FOCUS(CInkLevelTextCtrl::OnKillFocus)
    EVT_CHAR(CInkLevelTextCtrl::OnChar)
    EVT_SET_FOCUS(CInkLevelTextCtrl::OnSetFocus)
wxEND_EVENT_TABLE()

CInkLevelTextCtrl::CInkLevelTextCtrl(wxWindow *parent, wxWindowID id, const wxString &value,
                                     const wxPoint &pos, const wxSize &size, long style)
    : wxTextCtrl(parent, id, value, pos, size, style, wxDefaultValidator, wxTextCtrlNameStr),
      m_owner(parent)
{
}

CInkLevelTextCtrl::~CInkLevelTextCtrl() = default;

void CInkLevelTextCtrl::SendCommitRequest()
{
    if (!m_owner)
        return;
    wxCommandEvent request(wxEVT_BUTTON, kCommitRequestId);
    request.SetInt(GetId());
    m_owner->GetEventHandler()->ProcessEvent(request);
}

void CInkLevelTextCtrl::OnKillFocus(wxFocusEvent &event)
{
    SendCommitRequest();
    event.Skip();
}

void CInkLevelTextCtrl::OnSetFocus(wxFocusEvent &event)
{
    // Passing -1 for both ends selects the whole text.
    SetSelection(-1, -1);
    event.Skip();
}

void CInkLevelTextCtrl::OnChar(wxKeyEvent &event)
{
    switch (event.GetKeyCode()) {
    case WXK_RETURN:
        // Commit and keep the focus.
        SendCommitRequest();
        return;
    case WXK_TAB:
        // Commit, then move the focus on as Tab normally does: swallowing
        // the key would trap the focus in the field.
        SendCommitRequest();
        // Moving the focus also runs OnKillFocus, so one Tab can send two requests and the owner
        // must accept the repeat.
        Navigate(event.ShiftDown() ? wxNavigationKeyEvent::IsBackward
                                   : wxNavigationKeyEvent::IsForward);
        return;
    // Ctrl+A arrives as control character 1, not as a letter.
    case 1: // Ctrl+A
        SetSelection(0, static_cast<long>(GetValue().length()));
        event.Skip();
        return;
    default:
        event.Skip();
        return;
    }
}

} // namespace norvane
