// The start-up check that the screen is large enough for the programs'
// windows.
#pragma once

#include <wx/string.h>

#include "common-ui/commondlg.h"

class wxButton;
class wxStaticText;

namespace commonui {

// Minimum screens by index: 0 800x600, 1 1024x768, 2 1024x800, 3 1152x864,
// 4 1280x768, 5 1280x960, 6 1280x1024, 7 1280x600, 8 1280x720. Leaves
// `width` and `height` unchanged for any other index (callers preset 0).
void GetMinimumResolution(int index, int &width, int &height);

// The size of the screen in pixels.
void GetScreenSize(int &width, int &height);

// True when the screen meets the minimum of `index` (any index outside 0-8
// means 0 x 0). Otherwise shows LowerResolutionDialog modally and answers
// false.
bool CheckScreenResolution(int index);

// "Please set your monitor to a supported resolution.\nMinimum required:
// <w> x <h>" with an OK button (id 105) that ends the modal run with
// wxID_OK; stays on top of other windows.
class LowerResolutionDialog : public KVTCommonDlg
{
public:
    LowerResolutionDialog(wxWindow *parent, const wxString &title, int minimumWidth,
                          int minimumHeight);

    wxStaticText *GetMessageText() const { return m_message; }
    wxButton *GetOkButton() const { return m_ok; }

private:
    void OnOk(wxCommandEvent &event);

    wxStaticText *m_message = nullptr;
    wxButton *m_ok = nullptr;
};

} // namespace commonui
