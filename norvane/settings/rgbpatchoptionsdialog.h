// The RGB patch options dialog: whether patches are created as bitmap
// images or vector graphics. It reads the session when loaded and writes it
// back only from "OK"; both "OK" and "Cancel" end the modal loop with
// wxID_OK, the close box with wxID_CANCEL.
#pragma once

#include <wx/string.h>

#include "common-ui/commondlg.h"

class wxButton;
class wxCommandEvent;
class wxRadioButton;
class wxSizer;

namespace norvane {

class CRGBPatchOptionsDialog : public commonui::KVTCommonDlg
{
public:
    static constexpr int kLineId = 103;
    static constexpr int kFactoryDefaultsId = 3114;
    static constexpr int kPatchTypeRadioId = 3118;
    static constexpr int kCancelId = 3191;
    static constexpr int kOkId = 3192;
    static constexpr int kHelpIconId = 3193;
    static constexpr int kHelpToolCommandId = 3194;
    static constexpr int kHelpCommandId = 3195;

    CRGBPatchOptionsDialog(wxWindow *parent, const wxString &title,
                           const wxPoint &pos = wxDefaultPosition,
                           const wxSize &size = wxDefaultSize);
    ~CRGBPatchOptionsDialog() override;

    // Builds every control on `controlParent` (the dialog) and answers the
    // top sizer; `setSizer` installs it on the parent, `fit` as well sets
    // the parent's size hints from it.
    wxSizer *CreateControls(wxWindow *controlParent, bool fit, bool setSizer);
    void SetParentPage(wxWindow *window);
    // Selects the session's patch type and updates "Factory Defaults".
    void LoadFromSession();

    void ApplyFactoryDefaults();
    void UpdateFactoryDefaultsButton();

    wxButton *GetFactoryDefaultsButton() const { return m_factoryDefaults; }
    wxRadioButton *GetBitmapRadio() const { return m_bitmapRadio; }
    wxRadioButton *GetVectorRadio() const { return m_vectorRadio; }
    wxWindow *GetParentPage() const { return m_owner; }

private:
    void OnCancel(wxCommandEvent &event);
    void OnOK(wxCommandEvent &event);
    void OnHelp(wxCommandEvent &event);
    void OnHelpTool(wxCommandEvent &event);
    void OnPatchTypeRadio(wxCommandEvent &event);
    void OnFactoryDefaults(wxCommandEvent &event);

    int SelectedPatchType() const;
    void SelectPatchType(int type);
    // Ends the modal loop with wxID_OK (hides the dialog when not modal).
    void EndWithOk();

    wxWindow *m_owner;
    wxString m_title;
    wxButton *m_factoryDefaults = nullptr;
    wxRadioButton *m_bitmapRadio = nullptr;
    wxRadioButton *m_vectorRadio = nullptr;

    wxDECLARE_EVENT_TABLE();
};

} // namespace norvane
