/*
 * Asks for a paper width and height in one of three units and keeps the two fields and their
 * limits in step with the chosen unit. The constructor builds the controls, sets the limits for
 * the starting unit and then fills in the values. Picking another radio button runs OnUnitChanged,
 * which converts the field contents from m_unit to the new unit, calls ApplyRanges and records the
 * new unit. GetUnit, GetPaperWidth and GetPaperHeight read the controls directly, so m_unit serves
 * only as the source unit of the next conversion.
 */
#include "common-ui/paperdialog.h"

#include <algorithm>
#include <cmath>

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "common-ui/spinctrl.h"

namespace commonui {

namespace {

// The limits of both fields in one unit. The texts appear only in the normal mode; in the large
// mode the Large maxima replace widthMax and heightMax, while the minima hold in both.
struct UnitRanges
{
    double widthMin, widthMax, heightMin, heightMax;
    const char *widthText, *heightText;
    double widthMaxLarge, heightMaxLarge;
};

// Indexed by the unit value, so the rows must stay in the order Inches, Millimeters, Points. The
// texts are separate literals and have to be changed along with the numbers.
const UnitRanges kRanges[3] = {
    {3.94, 12.99, 5.83, 22, "(3.94-12.99)", "(5.83-22.00)", 198, 25400},
    {100.01, 330.01, 148.01, 558.8, "(100.01-330.01)", "(148.01-558.80)", 5030, 645160},
    {283.49, 935.46, 419.55, 1584, "(283.49-935.46)", "(419.55-1584.00)", 14258, 1828800},
};

// The points width maximum in the large mode: when the dialog opens in
// points, and after a change of unit.
constexpr double kOpeningLargePointsWidthMax = 14256;
constexpr double kLargePointsWidthMax = 14258;

// 100 pixels, or the widest range text in the window's font.
int RangeTextWidth(wxWindow *window)
{
    // The texts of all units are measured, not just the current one's, because the labels keep
    // this width when the unit changes.
    int width = 100;
    for (const UnitRanges &r : kRanges)
        for (const char *text : {r.widthText, r.heightText})
            width = std::max(width, window->GetTextExtent(text).x + 4);
    return width;
}

wxString TwoDecimals(double value) { return wxString::FromCDouble(value, 2); }

} // namespace

wxBEGIN_EVENT_TABLE(KVTCustomPaperDialog, wxDialog)
    EVT_RADIOBUTTON(wxID_ANY, KVTCustomPaperDialog::OnUnitChanged)
wxEND_EVENT_TABLE()

KVTCustomPaperDialog::KVTCustomPaperDialog(wxWindow *parent, wxWindowID id,
                                           const wxString &title, double width, double height,
                                           int unit, bool largeRange, const wxPoint &pos,
                                           const wxSize &size, long style, const wxString &name)
    : wxDialog(parent, id, title, pos, size, style, name), m_unit(unit), m_largeRange(largeRange)
{
    auto *main = new wxBoxSizer(wxVERTICAL);
    auto *row = new wxBoxSizer(wxHORIZONTAL);

    auto *dimensions = new wxStaticBoxSizer(wxVERTICAL, this, _("Dimensions"));
    wxWindow *dimBox = dimensions->GetStaticBox();
    // Makes one line of label, field and range text. The two members are taken by reference
    // because they are assigned here. The limits 0 to 100 hold only until ApplyRanges sets those
    // of a unit.
    auto makeField = [dimBox](wxSpinCtrlDbl *&field, wxStaticText *&range, const wxString &label,
                              wxBoxSizer *line) {
        line->Add(new wxStaticText(dimBox, wxID_ANY, label, wxDefaultPosition, wxSize(50, -1)),
                  0, wxALIGN_CENTER_VERTICAL);
        field = new wxSpinCtrlDbl(dimBox, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                  wxSize(60, -1), wxSP_ARROW_KEYS, 0, 100, 0, "wxSpinCtrlDbl");
        field->SetNumericValidator(false);
        field->SetIncrement(0.01);
        line->Add(field, 0, wxALIGN_CENTER_VERTICAL);
        line->AddSpacer(5);
        range = new wxStaticText(dimBox, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                 wxSize(RangeTextWidth(dimBox), -1), wxST_NO_AUTORESIZE);
        line->Add(range, 0, wxALIGN_CENTER_VERTICAL);
    };
    dimensions->AddSpacer(10);
    auto *widthLine = new wxBoxSizer(wxHORIZONTAL);
    makeField(m_width, m_widthRange, _("Width:"), widthLine);
    dimensions->Add(widthLine);
    dimensions->AddSpacer(20);
    auto *heightLine = new wxBoxSizer(wxHORIZONTAL);
    makeField(m_height, m_heightRange, _("Height:"), heightLine);
    dimensions->Add(heightLine);
    row->Add(dimensions, 0, wxALL, 10);

    auto *units = new wxStaticBoxSizer(wxVERTICAL, this, _("Unit"));
    wxWindow *unitBox = units->GetStaticBox();
    m_inches = new wxRadioButton(unitBox, wxID_ANY, _("Inches"), wxDefaultPosition,
                                 wxSize(100, -1), wxRB_GROUP);
    m_millimeters = new wxRadioButton(unitBox, wxID_ANY, _("Millimeters"), wxDefaultPosition,
                                      wxSize(100, -1));
    m_points = new wxRadioButton(unitBox, wxID_ANY, _("Points"), wxDefaultPosition,
                                 wxSize(100, -1));
    for (wxRadioButton *button : {m_inches, m_millimeters, m_points}) {
        units->Add(button);
        units->AddSpacer(10);
    }
    row->Add(units, 0, wxALL, 10);
    main->Add(row);

    // A unit outside 0 to 2 has no button and must not reach ApplyRanges, which would index past
    // kRanges. The fields then keep 0 to 100 and no range text until a button is picked.
    if (wxRadioButton *selected = GetUnitButton(unit)) {
        selected->SetValue(true);
        ApplyRanges(unit, kOpeningLargePointsWidthMax);
    } else {
        // A radio group keeps one button selected: a hidden fourth member
        // takes the selection so that none of the three shows as chosen.
        auto *none = new wxRadioButton(unitBox, wxID_ANY, wxEmptyString);
        none->Hide();
        none->SetValue(true);
    }
    // Set after the ranges, so that the values meet the limits of their own unit.
    m_width->SetValue(TwoDecimals(width), false);
    m_height->SetValue(TwoDecimals(height), false);

    auto *buttons = new wxStdDialogButtonSizer();
    auto *ok = new wxButton(this, wxID_OK, _("OK"));
    ok->SetDefault();
    ok->Enable(true);
    buttons->AddButton(ok);
    buttons->AddButton(new wxButton(this, wxID_CANCEL, _("Cancel")));
    buttons->Realize();
    main->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 5);
    SetSizer(main);
    main->Fit(this);
    main->SetSizeHints(this);
}

wxRadioButton *KVTCustomPaperDialog::GetUnitButton(int unit) const
{
    switch (unit) {
    case Inches:
        return m_inches;
    case Millimeters:
        return m_millimeters;
    case Points:
        return m_points;
    default:
        return nullptr;
    }
}

// Reads the buttons, not m_unit. With the hidden button selected neither test holds and the answer
// is Millimeters.
int KVTCustomPaperDialog::GetUnit() const
{
    if (m_inches->GetValue())
        return Inches;
    if (m_points->GetValue())
        return Points;
    return Millimeters;
}

double KVTCustomPaperDialog::GetPaperWidth() const { return m_width->GetValue(); }

double KVTCustomPaperDialog::GetPaperHeight() const { return m_height->GetValue(); }

// A unit that is neither Points nor Millimeters leaves the value as it is. That covers Inches and
// also an unknown starting unit, whose numbers are taken over unconverted at the first change.
double KVTCustomPaperDialog::ConvertToInches(double value, int unit)
{
    if (unit == Points)
        return value / 72;
    if (unit == Millimeters)
        return value / 25.4;
    return value;
}

double KVTCustomPaperDialog::ConvertToMillimeters(double value, int unit)
{
    if (unit == Points)
        return value * 25.4 / 72;
    if (unit == Inches)
        return value * 25.4;
    return value;
}

double KVTCustomPaperDialog::ConvertToPoints(double value, int unit)
{
    if (unit == Millimeters)
        value = value * 72 / 25.4;
    else if (unit == Inches)
        value = value * 72;
    // Adding 0.5 and cutting off the fraction rounds a positive value to the nearest point: 210 mm
    // is 595.28, becomes 595.78 and ends as 595. Converted back that is 209.90 mm, so a change to
    // points and back can shift a size slightly.
    return std::trunc(value + 0.5);
}

void KVTCustomPaperDialog::ApplyRanges(int unit, double widthMaxLargePoints)
{
    // The index is not checked here: the constructor calls this only for a unit that has a button,
    // and GetUnit returns only 0 to 2.
    const UnitRanges &r = kRanges[unit];
    if (m_largeRange) {
        m_width->SetRange(r.widthMin, unit == Points ? widthMaxLargePoints : r.widthMaxLarge);
        m_height->SetRange(r.heightMin, r.heightMaxLarge);
    } else {
        m_width->SetRange(r.widthMin, r.widthMax);
        m_height->SetRange(r.heightMin, r.heightMax);
        m_widthRange->SetLabel(r.widthText);
        m_heightRange->SetLabel(r.heightText);
    }
}

void KVTCustomPaperDialog::OnUnitChanged(wxCommandEvent &)
{
    const int unit = GetUnit();
    // Read and converted while m_unit still names the old unit and the fields still have its
    // limits. With m_unit overwritten first, 8.5 inches changed to millimetres would stay 8.5
    // instead of becoming 215.90.
    double width = m_width->GetValue();
    double height = m_height->GetValue();
    if (unit == Inches) {
        width = ConvertToInches(width, m_unit);
        height = ConvertToInches(height, m_unit);
    } else if (unit == Millimeters) {
        width = ConvertToMillimeters(width, m_unit);
        height = ConvertToMillimeters(height, m_unit);
    } else {
        width = ConvertToPoints(width, m_unit);
        height = ConvertToPoints(height, m_unit);
    }
    ApplyRanges(unit, kLargePointsWidthMax);
    m_unit = unit;
    m_width->SetValue(TwoDecimals(width), true);
    m_height->SetValue(TwoDecimals(height), true);
}

} // namespace commonui
