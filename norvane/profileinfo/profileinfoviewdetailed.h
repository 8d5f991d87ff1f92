// The detailed profile information dialog: the profile information dialog
// with further pages that show, for the system's own profiles, how the
// profile was made.
//
// STUB: the public interface below is fixed (the apply-settings page and
// the output-profile page use it); the implementation, the base dialog and
// the private members are completed by the dialog's own work.
#pragma once

#include <wx/filename.h>
#include <wx/sizer.h>

#include "common-ui/commondlg.h"

namespace norvane {

class CProfileInfoViewDetailed : public commonui::KVTCommonDlg
{
public:
    // Page mask: 1, 2, 4 single pages, 8 all pages.
    CProfileInfoViewDetailed(const wxFileName &file, int pageMask);
    ~CProfileInfoViewDetailed() override;

    // Builds the controls; with `attach` the sizer becomes the dialog's,
    // with `fit` as well it sets the size hints. Callers pass true, true.
    virtual wxSizer *CreateControls(bool fit, bool attach);
};

} // namespace norvane
