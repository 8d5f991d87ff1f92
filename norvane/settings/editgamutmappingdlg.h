// The gamut-mapping dialog: the colorimetric, saturation and perceptual
// methods of the settings being edited.
//
// STUB: the public interface below is fixed (the apply-settings page uses
// it); the implementation and the private members are completed by the
// dialog's own work.
#pragma once

#include "common-ui/commondlg.h"

namespace norvane {

class CEditGamutMappingDlg : public commonui::KVTCommonDlg
{
public:
    CEditGamutMappingDlg(wxWindow *parent, const wxString &title);
    ~CEditGamutMappingDlg() override;
};

} // namespace norvane
