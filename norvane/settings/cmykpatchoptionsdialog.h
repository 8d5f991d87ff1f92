// The CMYK patch options dialog: the chained total-ink limits of the patches
// (two, three and four inks) and whether patches are created as bitmap
// images or vector graphics.
//
// The two-ink limit lies between 100 % and its factory value (at most 200 %),
// the three-ink limit between the two-ink limit and 100 points above it, the
// four-ink limit between the three-ink limit and 100 points above it; moving
// a lower limit shifts the higher ones by the same amount. The dialog reads
// the session when loaded and writes it back only from "OK". Both "OK" and
// "Cancel" end the modal loop with wxID_OK; the close box ends it with
// wxID_CANCEL and stores nothing.
#pragma once

#include <wx/string.h>

#include "common-ui/commondlg.h"

class wxButton;
class wxCommandEvent;
class wxRadioButton;
class wxScrollEvent;
class wxSizer;
class wxSlider;

namespace norvane {

class CInkLevelTextCtrl;

class CCMYKPatchOptionsDialog : public commonui::KVTCommonDlg
{
public:
    // Control and command ids.
    static constexpr int kWarningIconId = 100;
    static constexpr int kStaticTextId = 101;
    static constexpr int kLineId = 103;
    static constexpr int kCancelId = 3112;
    static constexpr int kOkId = 3113;
    static constexpr int kFactoryDefaultsId = 3114;
    static constexpr int kTwoInkSliderId = 3115;
    static constexpr int kThreeInkSliderId = 3116;
    static constexpr int kFourInkSliderId = 3117;
    static constexpr int kPatchTypeRadioId = 3118;
    static constexpr int kHelpIconId = 3119;
    static constexpr int kTwoInkFieldId = 3172;
    static constexpr int kThreeInkFieldId = 3173;
    static constexpr int kFourInkFieldId = 3174;
    static constexpr int kHelpToolCommandId = 2028;
    static constexpr int kHelpCommandId = 2029;

    CCMYKPatchOptionsDialog(wxWindow *parent, const wxString &title,
                            const wxPoint &pos = wxDefaultPosition,
                            const wxSize &size = wxDefaultSize, int printerKind = 0);
    ~CCMYKPatchOptionsDialog() override;

    // Builds every control on `controlParent` (the dialog) and answers the
    // top sizer; `setSizer` installs it on the parent, `fit` as well sets
    // the parent's size hints from it.
    wxSizer *CreateControls(wxWindow *controlParent, bool fit, bool setSizer);
    void SetParentPage(wxWindow *window);
    // Fills the controls from the session: limits, patch type, button state.
    void LoadFromSession();

    void LoadInkLimits();
    void ApplyFactoryDefaults();
    void UpdateFactoryDefaultsButton();

    // The controls (null before CreateControls); `inks` is 2, 3 or 4.
    wxSlider *GetLimitSlider(int inks) const;
    CInkLevelTextCtrl *GetLimitField(int inks) const;
    wxButton *GetFactoryDefaultsButton() const { return m_factoryDefaults; }
    wxRadioButton *GetBitmapRadio() const { return m_bitmapRadio; }
    wxRadioButton *GetVectorRadio() const { return m_vectorRadio; }
    wxWindow *GetParentPage() const { return m_owner; }

private:
    void OnCancel(wxCommandEvent &event);
    void OnOK(wxCommandEvent &event);
    void OnFactoryDefaults(wxCommandEvent &event);
    void OnHelp(wxCommandEvent &event);
    void OnHelpTool(wxCommandEvent &event);
    void OnTwoInkScroll(wxScrollEvent &event);
    void OnThreeInkScroll(wxScrollEvent &event);
    void OnFourInkScroll(wxScrollEvent &event);
    void OnLimitText(wxCommandEvent &event);
    void OnPatchTypeRadio(wxCommandEvent &event);
    void OnLimitEntered(wxCommandEvent &event);

    void TwoInkMoved();
    void ThreeInkMoved();
    void FourInkMoved();
    // Sets the chained sliders to `limits` (four, three, two inks) and
    // writes the values they took into the fields.
    void ShowLimits(const double limits[3]);
    // Writes the sliders from `inks` upwards into their fields.
    void WriteFieldsFrom(int inks);
    void SetFieldText(CInkLevelTextCtrl *field, const wxString &text);
    // Ends the modal loop with wxID_OK (hides the dialog when not modal).
    void EndWithOk();
    int SelectedPatchType() const;
    void SelectPatchType(int type);

    wxWindow *m_owner;
    wxSlider *m_twoInkSlider = nullptr;
    wxSlider *m_threeInkSlider = nullptr;
    wxSlider *m_fourInkSlider = nullptr;
    CInkLevelTextCtrl *m_twoInkField = nullptr;
    CInkLevelTextCtrl *m_threeInkField = nullptr;
    CInkLevelTextCtrl *m_fourInkField = nullptr;
    wxButton *m_factoryDefaults = nullptr;
    wxRadioButton *m_bitmapRadio = nullptr;
    wxRadioButton *m_vectorRadio = nullptr;
    bool m_textEventsLive = true;
    wxString m_title;
    int m_printerKind;
    int m_lastEdited = 0; // 0 none, else 2, 3 or 4

    wxDECLARE_EVENT_TABLE();
};

} // namespace norvane
