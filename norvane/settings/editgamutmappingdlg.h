// The gamut-mapping dialog: the colorimetric, saturation and perceptual
// methods of the settings being edited, each chosen from a read-only list.
//
// The dialog shows the stored method codes (a code its list does not offer
// leaves that list without a selection) and writes the codes of the selected
// entries back into CCurrentProfileData only from "OK"; a list without a
// selection writes nothing. "OK" ends the modal run with wxID_OK, "Cancel"
// and the close box with wxID_CANCEL.
#pragma once

#include <wx/string.h>

#include "common-ui/commondlg.h"

class wxComboBox;
class wxCommandEvent;
class wxInitDialogEvent;

namespace commonui {
class KVTStaticBitmap;
}

namespace norvane {

class CEditGamutMappingDlg : public commonui::KVTCommonDlg
{
public:
    // Control and command ids.
    static constexpr int kColorimetricListId = 3318;
    static constexpr int kSaturationListId = 3319;
    static constexpr int kPerceptualListId = 3320;
    static constexpr int kHelpIconId = 3251;
    static constexpr int kHelpToolCommandId = 2028;
    static constexpr int kHelpCommandId = 2029;

    CEditGamutMappingDlg(wxWindow *parent, const wxString &title);
    ~CEditGamutMappingDlg() override;

    // Selects the entries of the stored method codes.
    void LoadSelections();

    wxComboBox *GetColorimetricList() const { return m_colorimetric; }
    wxComboBox *GetSaturationList() const { return m_saturation; }
    wxComboBox *GetPerceptualList() const { return m_perceptual; }
    commonui::KVTStaticBitmap *GetHelpIcon() const { return m_helpIcon; }
    const wxString &GetTitleText() const { return m_title; }

private:
    void CreateControls();

    void OnInitDialog(wxInitDialogEvent &event);
    void OnOK(wxCommandEvent &event);
    void OnHelp(wxCommandEvent &event);
    void OnHelpTool(wxCommandEvent &event);

    wxString m_title;
    wxComboBox *m_colorimetric = nullptr;
    wxComboBox *m_saturation = nullptr;
    wxComboBox *m_perceptual = nullptr;
    commonui::KVTStaticBitmap *m_helpIcon = nullptr;

    wxDECLARE_EVENT_TABLE();
};

} // namespace norvane
