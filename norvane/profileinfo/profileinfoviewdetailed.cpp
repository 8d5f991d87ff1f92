#include "norvane/profileinfo/profileinfoviewdetailed.h"

namespace norvane {

CProfileInfoViewDetailed::CProfileInfoViewDetailed(const wxFileName &, int)
    : commonui::KVTCommonDlg(nullptr, wxID_ANY, wxT("Profile Information"))
{
}

CProfileInfoViewDetailed::~CProfileInfoViewDetailed() = default;

wxSizer *CProfileInfoViewDetailed::CreateControls(bool fit, bool attach)
{
    auto *sizer = new wxBoxSizer(wxVERTICAL);
    if (attach) {
        if (fit)
            SetSizerAndFit(sizer);
        else
            SetSizer(sizer);
    }
    return sizer;
}

} // namespace norvane
