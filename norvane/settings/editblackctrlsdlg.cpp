#include "norvane/settings/editblackctrlsdlg.h"

namespace norvane {

CEditBlackCtrlsDlg::CEditBlackCtrlsDlg(wxWindow *parent, const wxString &title)
    : commonui::KVTCommonDlg(parent, wxID_ANY, title)
{
}

CEditBlackCtrlsDlg::~CEditBlackCtrlsDlg() = default;

} // namespace norvane
