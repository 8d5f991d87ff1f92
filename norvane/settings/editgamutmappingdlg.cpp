#include "norvane/settings/editgamutmappingdlg.h"

namespace norvane {

CEditGamutMappingDlg::CEditGamutMappingDlg(wxWindow *parent, const wxString &title)
    : commonui::KVTCommonDlg(parent, wxID_ANY, title)
{
}

CEditGamutMappingDlg::~CEditGamutMappingDlg() = default;

} // namespace norvane
