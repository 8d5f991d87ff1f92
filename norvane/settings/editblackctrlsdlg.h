// The black controls dialog: the separation values of the settings being
// edited, each as a slider with a value field in whole percent, and a live
// black-generation curve.
//
// Stored values open as their slider positions, truncated toward zero (a
// stored 77.6 opens at 77); "OK" is enabled only while a value on screen
// differs from the stored one and writes every value back into
// CCurrentProfileData, after committing the field edited last. The four
// rows that shape the curve (black ink, Black Start, Black Generation,
// shadows) redraw the graph from the values on screen as their sliders
// move. "OK" ends the modal run with wxID_OK, "Cancel" and the close box
// with wxID_CANCEL, leaving the settings untouched.
#pragma once

#include <array>
#include <memory>

#include <wx/string.h>

#include "common-ui/commondlg.h"
#include "engine/profile/settings.h"

class wxButton;
class wxCheckBox;
class wxCommandEvent;
class wxInitDialogEvent;
class wxScrollEvent;
class wxSlider;
class wxStaticText;

namespace commonui {
class KVTStaticBitmap;
}

namespace norvane {

class CCMYKSettingsGraphics;
class CInkLevelTextCtrl;

class CEditBlackCtrlsDlg : public commonui::KVTCommonDlg
{
public:
    // The rows, in the order they are loaded, stored and checked.
    enum Row
    {
        kTotalInkRow,
        kBlackInkRow,
        kBlackStartRow,
        kBlackGenerationRow,
        kShadowsRow,
        kBlackWidthRow,
        kExtendGamutRow,
        kDensityRatioRow,
        kRowCount
    };

    // Control and command ids.
    static constexpr int kTotalInkFieldId = 3234;
    static constexpr int kTotalInkSliderId = 3235;
    static constexpr int kBlackInkFieldId = 3236;
    static constexpr int kBlackInkSliderId = 3237;
    static constexpr int kBlackStartFieldId = 3238;
    static constexpr int kBlackStartSliderId = 3239;
    static constexpr int kBlackGenerationFieldId = 3240;
    static constexpr int kBlackGenerationSliderId = 3241;
    static constexpr int kShadowsCaptionId = 3242;
    static constexpr int kShadowsFieldId = 3243;
    static constexpr int kShadowsSliderId = 3253;
    static constexpr int kBlackWidthFieldId = 3246;
    static constexpr int kBlackWidthSliderId = 3247;
    static constexpr int kExtendGamutFieldId = 3248;
    static constexpr int kExtendGamutSliderId = 3249;
    static constexpr int kDensityRatioCheckId = 3311;
    static constexpr int kDensityRatioFieldId = 3312;
    static constexpr int kDensityRatioSliderId = 3313;
    static constexpr int kHelpIconId = 3251;
    static constexpr int kResetId = 3252;
    static constexpr int kHelpToolCommandId = 2028;
    static constexpr int kHelpCommandId = 2029;

    CEditBlackCtrlsDlg(wxWindow *parent, const wxString &title);
    ~CEditBlackCtrlsDlg() override;

    // Sliders and fields from the stored settings (initialisation, Reset).
    void LoadValues();
    // Enables "Reset" and "OK" when a value on screen differs from the
    // stored one, disables them otherwise.
    void UpdateButtons();

    // "%d".
    static wxString FormatValue(int value);
    // The slider position of a stored page value: truncated toward zero
    // after adding 1e-9, so that a whole percent that came back from its
    // stored form a hair below (8.999999999999986 for 9) keeps its value.
    static int SliderPosition(double value);

    wxSlider *GetSlider(Row row) const { return m_rows[row].slider; }
    CInkLevelTextCtrl *GetField(Row row) const { return m_rows[row].field; }
    wxCheckBox *GetDensityRatioCheck() const { return m_densityCheck; }
    CCMYKSettingsGraphics *GetGraphics() const { return m_graphics; }
    wxButton *GetOkButton() const { return m_okButton; }
    wxButton *GetResetButton() const { return m_resetButton; }
    commonui::KVTStaticBitmap *GetHelpIcon() const { return m_helpIcon; }
    const RurirezuSettings &GetWorkingRecord() const { return *m_working; }
    const wxString &GetTitleText() const { return m_title; }
    // Id of the value field edited last; -1 while none was.
    int GetLastEditedField() const { return m_lastEditedField; }

private:
    struct RowControls
    {
        CInkLevelTextCtrl *field = nullptr;
        wxSlider *slider = nullptr;
    };

    void CreateControls();
    // The row of a value field id; kRowCount for other ids.
    static Row RowOfField(int id);
    void RowChanged(Row row);
    void SetFieldText(Row row, const wxString &text);

    void OnInitDialog(wxInitDialogEvent &event);
    void OnTotalInkChanged(wxScrollEvent &event);
    void OnBlackInkChanged(wxScrollEvent &event);
    void OnBlackStartChanged(wxScrollEvent &event);
    void OnBlackGenerationChanged(wxScrollEvent &event);
    void OnShadowsChanged(wxScrollEvent &event);
    void OnBlackWidthChanged(wxScrollEvent &event);
    void OnExtendGamutChanged(wxScrollEvent &event);
    void OnDensityRatioChanged(wxScrollEvent &event);
    void OnReset(wxCommandEvent &event);
    void OnHelp(wxCommandEvent &event);
    void OnHelpTool(wxCommandEvent &event);
    void OnOK(wxCommandEvent &event);
    void OnValueEntered(wxCommandEvent &event);
    void OnValueText(wxCommandEvent &event);
    void OnDensityRatioCheck(wxCommandEvent &event);

    wxString m_title;
    std::unique_ptr<RurirezuSettings> m_working;
    std::array<RowControls, kRowCount> m_rows{};
    CCMYKSettingsGraphics *m_graphics = nullptr;
    wxCheckBox *m_densityCheck = nullptr;
    commonui::KVTStaticBitmap *m_helpIcon = nullptr;
    wxButton *m_resetButton = nullptr;
    wxButton *m_okButton = nullptr;
    // False only while the dialog writes a value field itself: the text
    // filter then leaves the field alone.
    bool m_updating = false;
    int m_lastEditedField = -1;

    wxDECLARE_EVENT_TABLE();
};

} // namespace norvane
