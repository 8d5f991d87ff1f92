// The numeric field of the patch options and black controls dialogs.
//
// The field asks its owner (the parent given at construction) to take over
// the typed value when the user presses Enter or Tab in it or when it loses
// the keyboard focus: it hands the owner's ProcessEvent a button-click
// command event with id kCommitRequestId whose integer is the field's own
// id. The owner decides what the value means and filters the characters.
#pragma once

#include <wx/textctrl.h>

namespace norvane {

class CInkLevelTextCtrl : public wxTextCtrl
{
public:
    // Id of the commit request event sent to the owner.
    static constexpr int kCommitRequestId = 3255;

    CInkLevelTextCtrl(wxWindow *parent, wxWindowID id, const wxString &value = wxEmptyString,
                      const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxDefaultSize,
                      long style = 0);
    ~CInkLevelTextCtrl() override;

private:
    void OnKillFocus(wxFocusEvent &event);
    void OnSetFocus(wxFocusEvent &event);
    void OnChar(wxKeyEvent &event);
    void SendCommitRequest();

    wxWindow *m_owner;

    wxDECLARE_EVENT_TABLE();
};

} // namespace norvane
