// The black controls dialog: the separation values of the settings being
// edited, each as a slider with a value field, and a live black-generation
// curve.
//
// STUB: the public interface below is fixed (the apply-settings page uses
// it); the implementation and the private members are completed by the
// dialog's own work.
#pragma once

#include "common-ui/commondlg.h"

namespace norvane {

class CEditBlackCtrlsDlg : public commonui::KVTCommonDlg
{
public:
    CEditBlackCtrlsDlg(wxWindow *parent, const wxString &title);
    ~CEditBlackCtrlsDlg() override;
};

} // namespace norvane
