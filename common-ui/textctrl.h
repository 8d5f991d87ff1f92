// A text field that reports a changed text when it loses the keyboard focus.
#pragma once

#include <wx/event.h>
#include <wx/textctrl.h>

namespace commonui {

// Posted to the parent of a KVTTextCtrl (id: the control's id, nothing else
// set) after the field lost the focus with a text different from the one
// it had when it gained the focus.
wxDECLARE_EVENT(kvtEVT_TEXT_COMMITTED, wxCommandEvent);

class KVTTextCtrl : public wxTextCtrl
{
public:
    KVTTextCtrl(wxWindow *parent, wxWindowID id, const wxString &value = wxEmptyString,
                const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxDefaultSize,
                long style = 0, const wxValidator &validator = wxDefaultValidator,
                const wxString &name = wxTextCtrlNameStr);
    ~KVTTextCtrl() override;

protected:
    // Remembers the current text. Does not skip the event.
    void OnSetFocus(wxFocusEvent &event);
    // Queues kvtEVT_TEXT_COMMITTED on the parent when the text differs from
    // the remembered one. Does not skip the event.
    void OnKillFocus(wxFocusEvent &event);

private:
    wxString m_remembered;

    wxDECLARE_EVENT_TABLE();
};

} // namespace commonui
