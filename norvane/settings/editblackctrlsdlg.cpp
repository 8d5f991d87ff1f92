/*
 * Edits the black separation settings as eight rows of slider and value field, and hands them to
 * CCurrentProfileData on OK. A slider move goes through its scroll handler to RowChanged, which
 * rewrites the field, updates the working record, rechecks the buttons and, for a curve row,
 * redraws the graph. Typed text takes a longer path: OnValueText only filters it and notes the
 * field, and OnValueEntered later moves the slider. The slider position is therefore what the
 * change check compares and what OK stores. LoadValues has to run before buttons and graph reflect
 * the stored settings, which OnInitDialog sees to.
 */
#include "norvane/settings/editblackctrlsdlg.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/gbsizer.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "colour-math/app/currentprofiledata.h"
#include "common-ui/staticbitmap.h"
#include "norvane/settings/cmyksettingsgraphics.h"
#include "norvane/settings/inkleveltextctrl.h"
#include "norvane/settings/settingshelp.h"

namespace norvane {

namespace {

constexpr wxChar kHelpTopic[] = wxT("EditBlack.html");
// Shared by most captions, the percent signs and the two end labels, so it cannot be used to find
// one particular control.
constexpr int kCaptionId = 101;
constexpr int kLineId = 103;
// Also the minimum width of the "Black Only" / "Maximum Ink" line, which keeps those labels at the
// two ends of the density slider.
constexpr int kSliderWidth = 270;
// Two values closer than this count as equal in the change check.
constexpr double kEqualTolerance = 1e-6;

using Getter = double (CCurrentProfileData::*)() const;
using Setter = int (CCurrentProfileData::*)(double);

// What each row is: ids, slider range and start, tick step, the largest
// typed value, whether it shapes the curve, and its stored value's getter
// and setter (none for the density row, stored as dark black).
struct RowSpec
{
    // Arrives as the event id in text events and as the integer in commit requests; RowOfField
    // turns it back into a row.
    int fieldId;
    int sliderId;
    int minimum;
    int maximum;
    // Position between construction and LoadValues. The density slider still shows it after
    // opening when the stored method is not 1, because LoadValues then leaves that slider alone.
    int start;
    int tick;
    // Cap applied to a typed number before the slider sees it. It equals the maximum in each row
    // of the table; too small a number is left to the slider's own range.
    int largest;
    // Has to match the rows RowChanged copies into the working record, since the graph is redrawn
    // from that record.
    bool curve;
    // Called through the CCurrentProfileData instance. Both pointers are null in the density row,
    // so loops that call them must stop at kExtendGamutRow.
    Getter getter;
    Setter setter;
};

// Indexed directly by Row, so the entries must stand in the order of the enum; a swapped pair
// would load and store each other's setting.
constexpr RowSpec kRowSpecs[CEditBlackCtrlsDlg::kRowCount] = {
    {CEditBlackCtrlsDlg::kTotalInkFieldId, CEditBlackCtrlsDlg::kTotalInkSliderId, 100, 400, 400,
     30, 400, false, &CCurrentProfileData::GetTotalInkLimit, &CCurrentProfileData::SetTotalInkLimit},
    {CEditBlackCtrlsDlg::kBlackInkFieldId, CEditBlackCtrlsDlg::kBlackInkSliderId, 0, 100, 100, 10,
     100, true, &CCurrentProfileData::GetBlackInkLimit, &CCurrentProfileData::SetBlackInkLimit},
    {CEditBlackCtrlsDlg::kBlackStartFieldId, CEditBlackCtrlsDlg::kBlackStartSliderId, 0, 100, 0, 10,
     100, true, &CCurrentProfileData::GetInvertedBlackGeneration,
     &CCurrentProfileData::SetInvertedBlackGeneration},
    {CEditBlackCtrlsDlg::kBlackGenerationFieldId, CEditBlackCtrlsDlg::kBlackGenerationSliderId, 0,
     100, 78, 10, 100, true, &CCurrentProfileData::GetBlackGammaPercent,
     &CCurrentProfileData::SetBlackGammaPercent},
    {CEditBlackCtrlsDlg::kShadowsFieldId, CEditBlackCtrlsDlg::kShadowsSliderId, 0, 100, 50, 10, 100,
     true, &CCurrentProfileData::GetBlackPhiPercent, &CCurrentProfileData::SetBlackPhiPercent},
    {CEditBlackCtrlsDlg::kBlackWidthFieldId, CEditBlackCtrlsDlg::kBlackWidthSliderId, 0, 100, 12, 10,
     100, false, &CCurrentProfileData::GetBlackBetaPercent,
     &CCurrentProfileData::SetBlackBetaPercent},
    {CEditBlackCtrlsDlg::kExtendGamutFieldId, CEditBlackCtrlsDlg::kExtendGamutSliderId, 0, 100, 0,
     10, 100, false, &CCurrentProfileData::GetGamutFactorPercent,
     &CCurrentProfileData::SetGamutFactorPercent},
    {CEditBlackCtrlsDlg::kDensityRatioFieldId, CEditBlackCtrlsDlg::kDensityRatioSliderId, 0, 100,
     50, 10, 100, false, nullptr, nullptr},
};

bool SameValue(double a, double b)
{
    // Absorbs rounding in the stored form: slider 9 against a stored 8.999999999999986 is equal,
    // while slider 77 against a stored 77.6 is a change.
    return std::fabs(a - b) <= kEqualTolerance;
}

// The field's text as a base-10 number: 0 when it does not start with a
// digit, the largest long when it is too long to hold.
long ParseTypedValue(const wxString &text)
{
    // Kept in a local because `end` points into its buffer. A digit run too long for a long
    // saturates, and OnValueEntered then cuts it to the row's largest value.
    const std::string utf8 = text.ToStdString();
    char *end = nullptr;
    const long value = std::strtol(utf8.c_str(), &end, 10);
    if (end == utf8.c_str())
        return 0;
    return value;
}

wxBitmap HelpBitmap()
{
    const wxBitmap bitmap = LoadSettingsHelpBitmap();
    // Without a loadable picture the icon control still gets a bitmap of its own 24 x 24 size.
    return bitmap.IsOk() ? bitmap : wxBitmap(24, 24);
}

} // namespace

// EVT_COMMAND_SCROLL covers thumb tracking as well as the final position, so the field and curve
// follow a drag. Commit requests from the fields share one button id and carry the field's id in
// GetInt(), whereas text events need one entry per field.
wxBEGIN_EVENT_TABLE(CEditBlackCtrlsDlg, commonui::KVTCommonDlg)
    EVT_INIT_DIALOG(CEditBlackCtrlsDlg::OnInitDialog)
    EVT_COMMAND_SCROLL(CEditBlackCtrlsDlg::kTotalInkSliderId, CEditBlackCtrlsDlg::OnTotalInkChanged)
    EVT_COMMAND_SCROLL(CEditBlackCtrlsDlg::kBlackInkSliderId, CEditBlackCtrlsDlg::OnBlackInkChanged)
    EVT_COMMAND_SCROLL(CEditBlackCtrlsDlg::kBlackStartSliderId,
                       CEditBlackCtrlsDlg::OnBlackStartChanged)
    EVT_COMMAND_SCROLL(CEditBlackCtrlsDlg::kBlackGenerationSliderId,
                       CEditBlackCtrlsDlg::OnBlackGenerationChanged)
    EVT_COMMAND_SCROLL(CEditBlackCtrlsDlg::kShadowsSliderId, CEditBlackCtrlsDlg::OnShadowsChanged)
    EVT_COMMAND_SCROLL(CEditBlackCtrlsDlg::kBlackWidthSliderId,
                       CEditBlackCtrlsDlg::OnBlackWidthChanged)
    EVT_COMMAND_SCROLL(CEditBlackCtrlsDlg::kExtendGamutSliderId,
                       CEditBlackCtrlsDlg::OnExtendGamutChanged)
    EVT_COMMAND_SCROLL(CEditBlackCtrlsDlg::kDensityRatioSliderId,
                       CEditBlackCtrlsDlg::OnDensityRatioChanged)
    EVT_BUTTON(CEditBlackCtrlsDlg::kResetId, CEditBlackCtrlsDlg::OnReset)
    EVT_BUTTON(CEditBlackCtrlsDlg::kHelpIconId, CEditBlackCtrlsDlg::OnHelp)
    EVT_BUTTON(wxID_OK, CEditBlackCtrlsDlg::OnOK)
    EVT_MENU(CEditBlackCtrlsDlg::kHelpToolCommandId, CEditBlackCtrlsDlg::OnHelpTool)
    EVT_MENU(CEditBlackCtrlsDlg::kHelpCommandId, CEditBlackCtrlsDlg::OnHelp)
    EVT_BUTTON(CInkLevelTextCtrl::kCommitRequestId, CEditBlackCtrlsDlg::OnValueEntered)
    EVT_TEXT(CEditBlackCtrlsDlg::kTotalInkFieldId, CEditBlackCtrlsDlg::OnValueText)
    EVT_TEXT(CEditBlackCtrlsDlg::kBlackInkFieldId, CEditBlackCtrlsDlg::OnValueText)
    EVT_TEXT(CEditBlackCtrlsDlg::kBlackStartFieldId, CEditBlackCtrlsDlg::OnValueText)
    EVT_TEXT(CEditBlackCtrlsDlg::kBlackGenerationFieldId, CEditBlackCtrlsDlg::OnValueText)
    EVT_TEXT(CEditBlackCtrlsDlg::kShadowsFieldId, CEditBlackCtrlsDlg::OnValueText)
    EVT_TEXT(CEditBlackCtrlsDlg::kBlackWidthFieldId, CEditBlackCtrlsDlg::OnValueText)
    EVT_TEXT(CEditBlackCtrlsDlg::kExtendGamutFieldId, CEditBlackCtrlsDlg::OnValueText)
    EVT_TEXT(CEditBlackCtrlsDlg::kDensityRatioFieldId, CEditBlackCtrlsDlg::OnValueText)
    EVT_CHECKBOX(CEditBlackCtrlsDlg::kDensityRatioCheckId, CEditBlackCtrlsDlg::OnDensityRatioCheck)
wxEND_EVENT_TABLE()

CEditBlackCtrlsDlg::CEditBlackCtrlsDlg(wxWindow *parent, const wxString &title)
    : commonui::KVTCommonDlg(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
                             wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_title(title),
      m_working(std::make_unique<RurirezuSettings>())
{
    // m_updating is still false here, so OnValueText ignores a text event raised while the fields
    // are being built; the filter starts working only once it is set.
    CreateControls();
    m_updating = true;

    // Accelerators arrive as menu commands, hence the EVT_MENU entries in a dialog without a menu.
    // Plain F1 shares OnHelp with the help icon.
    wxAcceleratorEntry entries[2];
    entries[0].Set(wxACCEL_ALT | wxACCEL_SHIFT, WXK_F1, kHelpToolCommandId);
    entries[1].Set(wxACCEL_NORMAL, WXK_F1, kHelpCommandId);
    SetAcceleratorTable(wxAcceleratorTable(2, entries));

    CentreOnScreen(wxBOTH);
    CentreOnParent(wxBOTH);
}

CEditBlackCtrlsDlg::~CEditBlackCtrlsDlg() = default;

wxString CEditBlackCtrlsDlg::FormatValue(int value)
{
    return wxString::Format(wxT("%d"), value);
}

int CEditBlackCtrlsDlg::SliderPosition(double value)
{
    // NaN and the infinities have no slider position, and converting them to int would be
    // undefined.
    if (!std::isfinite(value))
        return 0;
    // Far outside any slider's range: the slider clamps it anyway.
    const double bounded = std::clamp(value + 1e-9, -1.0e6, 1.0e6);
    // The value is already bounded, so the cast fits an int: 77.6 gives 77, and 1e300 gives
    // 1000000.
    return static_cast<int>(std::trunc(bounded));
}

CEditBlackCtrlsDlg::Row CEditBlackCtrlsDlg::RowOfField(int id)
{
    // Serves as the test for "is this a value field" too: -1, the initial m_lastEditedField, falls
    // through to kRowCount. Callers must check for that before indexing m_rows, which has no such
    // entry.
    for (int row = 0; row < kRowCount; ++row)
        if (kRowSpecs[row].fieldId == id)
            return static_cast<Row>(row);
    return kRowCount;
}

// Builds the fields and sliders of all rows first, since addRow only places controls that m_rows
// already holds, then lays out the columns, the graph and the buttons. Values shown are the
// table's start values until LoadValues runs.
void CEditBlackCtrlsDlg::CreateControls()
{
    auto *top = new wxBoxSizer(wxVERTICAL);
    top->Add(5, 10);

    auto *box = new wxStaticBoxSizer(wxVERTICAL, this, _("Black Controls") + wxT(":"));
    top->Add(box, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    wxWindow *boxWindow = box->GetStaticBox();

    auto makeField = [&](Row row) {
        const RowSpec &def = kRowSpecs[row];
        m_rows[row].field = new CInkLevelTextCtrl(boxWindow, def.fieldId, FormatValue(def.start),
                                                  wxDefaultPosition, wxSize(40, -1));
        m_rows[row].slider = new wxSlider(boxWindow, def.sliderId, def.start, def.minimum,
                                          def.maximum, wxDefaultPosition,
                                          wxSize(kSliderWidth, -1),
                                          wxSL_HORIZONTAL | wxSL_AUTOTICKS);
        m_rows[row].slider->SetTickFreq(def.tick);
    };
    // A line of caption, value field and "%", with the row's slider below.
    auto addRow = [&](wxSizer *column, wxWindow *caption, int captionWidth, Row row) {
        auto *line = new wxBoxSizer(wxHORIZONTAL);
        line->Add(caption, 0, wxALIGN_CENTER_VERTICAL);
        // A spacer fills the caption up to the column width: a caption 120 pixels wide in a 150
        // pixel column gets 30 more, so its field starts at 150.
        const int natural = caption->GetBestSize().x;
        if (natural < captionWidth)
            line->Add(captionWidth - natural, 1);
        line->Add(m_rows[row].field, 0, wxALIGN_CENTER_VERTICAL);
        line->Add(new wxStaticText(boxWindow, kCaptionId, wxT("%")), 0,
                  wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
        column->Add(line, 0, wxTOP, 3);
        column->Add(m_rows[row].slider, 0, wxBOTTOM, 2);
    };

    for (int row = 0; row < kRowCount; ++row)
        makeField(static_cast<Row>(row));

    // The left column: five rows, then the density ratio. Every caption
    // takes the width of the widest (at least 150 pixels), so the fields
    // stand one under another.
    wxWindow *captions[] = {
        new wxStaticText(boxWindow, kCaptionId, _("Maximum total Ink:")),
        new wxStaticText(boxWindow, kCaptionId, _("Maximum Black Ink:")),
        new wxStaticText(boxWindow, kCaptionId, _("Black Start:")),
        new wxStaticText(boxWindow, kCaptionId, _("Black Generation:")),
        new wxStaticText(boxWindow, kShadowsCaptionId, _("Increase black in shadows:")),
    };
    m_densityCheck = new wxCheckBox(boxWindow, kDensityRatioCheckId, _("Maximum CMYK density ratio:"));
    int captionWidth = 150;
    for (wxWindow *caption : captions)
        captionWidth = std::max(captionWidth, caption->GetBestSize().x + 10);
    // The check box stands in the caption place of the density row, so it takes part in the common
    // width.
    captionWidth = std::max(captionWidth, m_densityCheck->GetBestSize().x + 10);

    auto *left = new wxBoxSizer(wxVERTICAL);
    // captions is indexed by row, so its five entries must follow the enum from kTotalInkRow to
    // kShadowsRow.
    for (int row = kTotalInkRow; row <= kShadowsRow; ++row)
        addRow(left, captions[row], captionWidth, static_cast<Row>(row));
    addRow(left, m_densityCheck, captionWidth, kDensityRatioRow);
    auto *ends = new wxBoxSizer(wxHORIZONTAL);
    ends->Add(new wxStaticText(boxWindow, kCaptionId, _("Black Only")), 0);
    ends->AddStretchSpacer();
    ends->Add(new wxStaticText(boxWindow, kCaptionId, _("Maximum Ink")), 0);
    ends->SetMinSize(wxSize(kSliderWidth, -1));
    left->Add(ends, 0);

    m_graphics = new CCMYKSettingsGraphics(wxSize(250, 250), wxSize(250, 15), boxWindow);

    // Width and extend-gamut rows under the line, each under its column:
    // "Black Width:" under the captions, "Black amount to extend gamut:"
    // under the graph.
    auto *widthColumn = new wxBoxSizer(wxVERTICAL);
    // Uses the left column's caption width, which puts this field directly below the fields above
    // the line.
    addRow(widthColumn, new wxStaticText(boxWindow, kCaptionId, _("Black Width:")), captionWidth,
           kBlackWidthRow);
    auto *extendColumn = new wxBoxSizer(wxVERTICAL);
    auto *extendCaption = new wxStaticText(boxWindow, kCaptionId, _("Black amount to extend gamut:"));
    addRow(extendColumn, extendCaption, std::max(208, extendCaption->GetBestSize().x + 10),
           kExtendGamutRow);

    auto *grid = new wxGridBagSizer(0, 10);
    grid->Add(left, wxGBPosition(0, 0));
    grid->Add(m_graphics, wxGBPosition(0, 1), wxDefaultSpan, wxALIGN_RIGHT | wxALL, 5);
    grid->Add(new wxStaticLine(boxWindow, kLineId), wxGBPosition(1, 0), wxGBSpan(1, 2),
              wxEXPAND | wxTOP | wxBOTTOM, 5);
    grid->Add(widthColumn, wxGBPosition(2, 0));
    grid->Add(extendColumn, wxGBPosition(2, 1), wxDefaultSpan, wxLEFT, 5);
    box->Add(grid, 0, wxALL, 5);

    // Help icon and "Reset" on the left, "OK" and "Cancel" on the right.
    auto *buttons = new wxFlexGridSizer(2, 0, 0);
    buttons->AddGrowableCol(0);
    auto *leftButtons = new wxBoxSizer(wxHORIZONTAL);
    m_helpIcon = new commonui::KVTStaticBitmap(this, kHelpIconId, HelpBitmap(), wxDefaultPosition,
                                               wxSize(24, 24));
    leftButtons->Add(m_helpIcon, 0, wxALIGN_CENTER_VERTICAL);
    m_resetButton = new wxButton(this, kResetId, _("Reset"));
    leftButtons->Add(m_resetButton, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 10);
    buttons->Add(leftButtons, 0, wxALIGN_LEFT | wxLEFT, 10);
    auto *rightButtons = new wxBoxSizer(wxHORIZONTAL);
    m_okButton = new wxButton(this, wxID_OK, _("OK"));
    rightButtons->Add(m_okButton, 0);
    rightButtons->Add(10, 10);
    rightButtons->Add(new wxButton(this, wxID_CANCEL, _("Cancel")), 0);
    buttons->Add(rightButtons, 0, wxALIGN_RIGHT | wxRIGHT, 10);
    top->Add(buttons, 0, wxEXPAND | wxTOP, 10);
    top->Add(15, 15);

    m_okButton->SetDefault();
    m_okButton->SetFocus();
    SetSizer(top);
    // Fits the dialog to its content and makes that the minimum size; it needs the finished sizer
    // tree.
    top->SetSizeHints(this);
}

void CEditBlackCtrlsDlg::SetFieldText(Row row, const wxString &text)
{
    // Keeps OnValueText from filtering the dialog's own text or recording it as a user edit. The
    // flag always returns to true, not to its earlier value, so calling this turns the filter on.
    m_updating = false;
    m_rows[row].field->ChangeValue(text);
    m_updating = true;
}

// Brings everything that depends on a slider into line with its position. SetValue on a slider
// raises no scroll event, so code that moves one itself has to call this afterwards.
void CEditBlackCtrlsDlg::RowChanged(Row row)
{
    const int value = m_rows[row].slider->GetValue();
    SetFieldText(row, FormatValue(value));

    // Only the curve values go into the working record, as whole percents. The other rows live in
    // their sliders alone, from which OnOK reads them.
    switch (row) {
    case kBlackInkRow: m_working->blackInkLimit = value; break;
    case kBlackStartRow: m_working->blackGeneration = value; break;
    case kBlackGenerationRow: m_working->blackGamma = value; break;
    case kShadowsRow: m_working->blackPhi = value; break;
    default: break;
    }

    m_resetButton->Enable();
    m_okButton->Enable();
    // Has the last word on both buttons: dragging a slider back to its stored value disables them
    // again.
    UpdateButtons();

    // The flag tells the graph that the record holds page percents, as written by the switch
    // above.
    if (kRowSpecs[row].curve)
        m_graphics->RefreshFromSettings(*m_working, true);
}

void CEditBlackCtrlsDlg::OnTotalInkChanged(wxScrollEvent & /*event*/) { RowChanged(kTotalInkRow); }
void CEditBlackCtrlsDlg::OnBlackInkChanged(wxScrollEvent & /*event*/) { RowChanged(kBlackInkRow); }
void CEditBlackCtrlsDlg::OnBlackStartChanged(wxScrollEvent & /*event*/)
{
    RowChanged(kBlackStartRow);
}
void CEditBlackCtrlsDlg::OnBlackGenerationChanged(wxScrollEvent & /*event*/)
{
    RowChanged(kBlackGenerationRow);
}
void CEditBlackCtrlsDlg::OnShadowsChanged(wxScrollEvent & /*event*/) { RowChanged(kShadowsRow); }
void CEditBlackCtrlsDlg::OnBlackWidthChanged(wxScrollEvent & /*event*/)
{
    RowChanged(kBlackWidthRow);
}
void CEditBlackCtrlsDlg::OnExtendGamutChanged(wxScrollEvent & /*event*/)
{
    RowChanged(kExtendGamutRow);
}
void CEditBlackCtrlsDlg::OnDensityRatioChanged(wxScrollEvent & /*event*/)
{
    RowChanged(kDensityRatioRow);
}

// Loads row by row through RowChanged, so the curve is redrawn from a partly loaded record until
// the shadows row is done. Setting the check box raises no event and updates no button, so callers
// follow up with UpdateButtons.
void CEditBlackCtrlsDlg::LoadValues()
{
    CCurrentProfileData &current = CCurrentProfileData::Instance();
    for (int index = kTotalInkRow; index <= kExtendGamutRow; ++index) {
        const Row row = static_cast<Row>(index);
        const double stored = (current.*kRowSpecs[row].getter)();
        m_rows[row].slider->SetValue(SliderPosition(stored));
        RowChanged(row);
        // Has to come after RowChanged, which replaces the text that is being selected.
        if (row == kTotalInkRow)
            m_rows[row].field->SelectAll();
    }

    int method = 0;
    double factor = 0.0;
    current.GetDarkBlack(method, factor);
    // Method 1 is the one that carries a ratio. Any other stored method opens with the box
    // unchecked and the row disabled, and OK then stores method 0.
    const bool ratio = method == 1;
    m_densityCheck->SetValue(ratio);
    m_rows[kDensityRatioRow].slider->Enable(ratio);
    m_rows[kDensityRatioRow].field->Enable(ratio);
    if (ratio) {
        m_rows[kDensityRatioRow].slider->SetValue(SliderPosition(factor));
        RowChanged(kDensityRatioRow);
    }
}

// Compares slider positions, not field texts, so a number typed but not yet committed does not
// count. The loop stops at the first difference.
void CEditBlackCtrlsDlg::UpdateButtons()
{
    CCurrentProfileData &current = CCurrentProfileData::Instance();
    bool same = true;
    for (int index = kTotalInkRow; index <= kExtendGamutRow && same; ++index) {
        const Row row = static_cast<Row>(index);
        same = SameValue(m_rows[row].slider->GetValue(), (current.*kRowSpecs[row].getter)());
    }
    if (same) {
        int method = 0;
        double factor = 0.0;
        current.GetDarkBlack(method, factor);
        const bool storedRatio = method == 1;
        // The ratio is compared only when both sides use it; the position of a disabled density
        // slider never counts as a change.
        same = m_densityCheck->GetValue() == storedRatio;
        if (same && storedRatio)
            same = SameValue(m_rows[kDensityRatioRow].slider->GetValue(), factor);
    }
    m_resetButton->Enable(!same);
    m_okButton->Enable(!same);
}

// Fills the dialog once its controls exist. A stored fraction shows up at once: 77.6 opens at 77,
// which differs from the stored value, so UpdateButtons leaves "OK" enabled.
void CEditBlackCtrlsDlg::OnInitDialog(wxInitDialogEvent &event)
{
    LoadValues();
    // Replaces the curve of truncated slider values that LoadValues drew with that of the stored
    // settings.
    m_graphics->RefreshFromCurrentSettings();
    m_resetButton->Disable();
    m_okButton->Disable();
    m_resetButton->Hide();
    Layout();
    UpdateButtons();
    // Lets the default initialisation run as well.
    event.Skip();
}

void CEditBlackCtrlsDlg::OnValueEntered(wxCommandEvent &event)
{
    // The event's own id is the shared commit id; the field is named by the integer. OnOK sends
    // the same event for the field edited last.
    const Row row = RowOfField(event.GetInt());
    if (row == kRowCount || IsBeingDeleted())
        return;
    wxSlider *slider = m_rows[row].slider;
    const int largest = kRowSpecs[row].largest;
    const long typed = ParseTypedValue(m_rows[row].field->GetValue());
    // In Black Start, 150 becomes 100 in the field, and RowChanged runs only if the slider was not
    // at 100 already. A Maximum total Ink of 50 goes to the branch below, where the slider stops
    // at 100 and the field follows.
    if (typed > largest) {
        SetFieldText(row, FormatValue(largest));
        const int before = slider->GetValue();
        slider->SetValue(largest);
        if (slider->GetValue() != before)
            RowChanged(row);
    } else if (typed != slider->GetValue()) {
        // The slider keeps to its own range; the row writes its actual
        // position back into the field.
        slider->SetValue(static_cast<int>(typed));
        RowChanged(row);
        event.Skip();
    } else {
        // The slider's value already: the field shows it in its plain form
        // (an emptied field "0", "007" "7").
        SetFieldText(row, FormatValue(slider->GetValue()));
    }
}

void CEditBlackCtrlsDlg::OnValueText(wxCommandEvent &event)
{
    // The text is being written by SetFieldText, or the dialog is still under construction.
    if (!m_updating)
        return;
    const Row row = RowOfField(event.GetId());
    if (row == kRowCount)
        return;
    // Recorded even when the text needs no filtering, because OnOK relies on it to commit a number
    // that has not reached its slider.
    m_lastEditedField = event.GetId();
    CInkLevelTextCtrl *field = m_rows[row].field;
    const wxString text = field->GetValue();
    wxString digits;
    for (const wxUniChar c : text)
        if (c >= '0' && c <= '9')
            digits += c;
    // Equal lengths mean nothing was dropped, so the text and the caret stay as they are. "1a2"
    // becomes "12".
    if (digits.length() == text.length())
        return;
    // Anything but digits (signs included) is dropped, wherever it stands:
    // a pasted text may hold more than the one character just typed.
    SetFieldText(row, digits);
    // Rewriting the text moves the caret, so it is put back behind the last digit for further
    // typing.
    field->SetInsertionPointEnd();
}

// Leaves the slider where it is, so unchecking and checking again brings back the same ratio.
void CEditBlackCtrlsDlg::OnDensityRatioCheck(wxCommandEvent & /*event*/)
{
    const bool ratio = m_densityCheck->GetValue();
    m_rows[kDensityRatioRow].slider->Enable(ratio);
    m_rows[kDensityRatioRow].field->Enable(ratio);
    m_resetButton->Enable();
    m_okButton->Enable();
    UpdateButtons();
}

void CEditBlackCtrlsDlg::OnReset(wxCommandEvent & /*event*/)
{
    LoadValues();
    m_graphics->RefreshFromCurrentSettings();
    m_resetButton->Disable();
    m_okButton->Enable();
    UpdateButtons();
}

// Stores every row, changed or not, so a stored 77.6 that opened at 77 is handed back as 77.
void CEditBlackCtrlsDlg::OnOK(wxCommandEvent & /*event*/)
{
    // The rows below are read from the sliders, so text still waiting in the last edited field
    // must reach its slider first. ProcessEvent runs OnValueEntered before it returns.
    if (RowOfField(m_lastEditedField) != kRowCount) {
        wxCommandEvent commit(wxEVT_BUTTON, CInkLevelTextCtrl::kCommitRequestId);
        commit.SetInt(m_lastEditedField);
        commit.SetEventObject(this);
        GetEventHandler()->ProcessEvent(commit);
    }

    CCurrentProfileData &current = CCurrentProfileData::Instance();
    for (int index = kTotalInkRow; index <= kExtendGamutRow; ++index) {
        const Row row = static_cast<Row>(index);
        (current.*kRowSpecs[row].setter)(static_cast<double>(m_rows[row].slider->GetValue()));
    }
    // Unchecked, the ratio is not kept: method 0 is stored with a factor of 0.
    if (m_densityCheck->GetValue())
        current.SetDarkBlack(1, static_cast<double>(m_rows[kDensityRatioRow].slider->GetValue()));
    else
        current.SetDarkBlack(0, 0.0);
    // The event is not skipped, so the default OK handling does not run and the modal loop has to
    // be ended here.
    EndModal(wxID_OK);
}

void CEditBlackCtrlsDlg::OnHelp(wxCommandEvent & /*event*/)
{
    ShowSettingsHelpTopic(kHelpTopic);
}

void CEditBlackCtrlsDlg::OnHelpTool(wxCommandEvent & /*event*/)
{
    ShowSettingsHelpToolDialog(kHelpTopic);
}

} // namespace norvane
