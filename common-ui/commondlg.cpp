/*
 * Gives dialogs their return code, position and focus in the full constructor only; after the
 * default one there is no window yet to centre.
 */
#include "common-ui/commondlg.h"

namespace commonui {

KVTCommonDlg::KVTCommonDlg() = default;

KVTCommonDlg::KVTCommonDlg(wxWindow *parent, wxWindowID id, const wxString &title,
                           const wxPoint &pos, const wxSize &size, long style,
                           const wxString & /*name*/)
    : wxDialog(parent, id, title, pos, size, style, wxDialogNameStr)
{
    SetReturnCode(wxID_OK);
    Centre(wxBOTH);
    SetFocus();
}

KVTCommonDlg::~KVTCommonDlg() = default;

} // namespace commonui
