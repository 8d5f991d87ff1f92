// The base of every dialog of the suite's programs.
#pragma once

#include <wx/dialog.h>

namespace commonui {

// A wxDialog that answers wxID_OK as its return code until something else
// sets one, centres itself (on its parent, else on the screen) and takes the
// keyboard focus when it is created.
class KVTCommonDlg : public wxDialog
{
public:
    // Two-step creation: the derived class calls wxDialog::Create itself.
    KVTCommonDlg();
    // `name` is accepted for the callers' convenience and not used: the
    // window is always named wxDialogNameStr.
    KVTCommonDlg(wxWindow *parent, wxWindowID id, const wxString &title,
                 const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxDefaultSize,
                 long style = wxDEFAULT_DIALOG_STYLE, const wxString &name = wxDialogNameStr);
    ~KVTCommonDlg() override;
};

} // namespace commonui
