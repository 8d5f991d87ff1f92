// The dialog that asks for a custom paper size in inches, millimetres or
// points.
#pragma once

#include <wx/dialog.h>

class wxRadioButton;
class wxStaticText;
class wxCommandEvent;

namespace commonui {

class wxSpinCtrlDbl;

class KVTCustomPaperDialog : public wxDialog
{
public:
    enum Unit { Inches = 0, Millimeters = 1, Points = 2 };

    // `width` and `height` are in `unit`. With `largeRange` the fields allow
    // much larger sizes and show no range texts.
    KVTCustomPaperDialog(wxWindow *parent, wxWindowID id, const wxString &title, double width,
                         double height, int unit, bool largeRange,
                         const wxPoint &pos = wxDefaultPosition,
                         const wxSize &size = wxDefaultSize,
                         long style = wxDEFAULT_DIALOG_STYLE,
                         const wxString &name = wxDialogNameStr);

    // 0 with Inches selected, else 2 with Points selected, else 1.
    int GetUnit() const;
    double GetPaperWidth() const;
    double GetPaperHeight() const;

    // Conversions of a value given in `unit`; ConvertToPoints rounds to whole
    // points (also a value already in points).
    static double ConvertToInches(double value, int unit);
    static double ConvertToMillimeters(double value, int unit);
    static double ConvertToPoints(double value, int unit);

    // The controls, for the dialog's opener and for tests.
    wxSpinCtrlDbl *GetWidthCtrl() const { return m_width; }
    wxSpinCtrlDbl *GetHeightCtrl() const { return m_height; }
    wxStaticText *GetWidthRangeText() const { return m_widthRange; }
    wxStaticText *GetHeightRangeText() const { return m_heightRange; }
    wxRadioButton *GetUnitButton(int unit) const;

private:
    void ApplyRanges(int unit, double widthMaxLargePoints);
    void OnUnitChanged(wxCommandEvent &event);

    wxRadioButton *m_inches = nullptr;
    wxRadioButton *m_millimeters = nullptr;
    wxRadioButton *m_points = nullptr;
    int m_unit = 0;
    wxSpinCtrlDbl *m_width = nullptr;
    wxSpinCtrlDbl *m_height = nullptr;
    wxStaticText *m_widthRange = nullptr;
    wxStaticText *m_heightRange = nullptr;
    bool m_largeRange = false;

    wxDECLARE_EVENT_TABLE();
};

} // namespace commonui
