/*
 * Edits the total ink limits for patches of two, three and four inks and the choice between bitmap
 * and vector patches. The three sliders hold the working values and form a chain, with each higher
 * range starting from the limit below it; the text fields mirror them, and typed text counts once
 * it is committed to a slider. CreateControls must run before limits can be loaded or edited, and
 * LoadFromSession then copies the session's values in. Scrolling and committing both go through
 * the "Moved" methods, which shift the higher sliders, rewrite the fields and refresh the "Factory
 * Defaults" button. OK commits the last edited field, then stores the sliders and the patch type
 * in the session.
 */
#include "norvane/settings/cmykpatchoptionsdialog.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <wx/accel.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "common-ui/staticbitmap.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"
#include "norvane/settings/inkleveltextctrl.h"
#include "norvane/settings/settingshelp.h"

namespace norvane {

namespace {

const wxString kHelpTopic = wxT("CMYKPatchOptions.html");

// Whole percent of a limit: truncated towards zero, held within the int
// range (a NaN counts as 0).
int TruncatePercent(double value)
{
    // A NaN compares false with both bounds below and would otherwise reach the cast.
    if (std::isnan(value))
        return 0;
    // Converting a double outside the int range is undefined behaviour, so both ends are tested
    // before the cast.
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

// The leading number of a field's text, read as strtol reads a base-10 long
// (leading blanks, an optional sign, then digits; 0 when there are no
// digits), but held within the int range while it is read, so a long row of
// digits gives the largest value instead of wrapping.
int ParseLeadingNumber(const wxString &text)
{
    size_t i = 0;
    while (i < text.length() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                                 text[i] == '\r' || text[i] == '\f' || text[i] == '\v'))
        ++i;
    bool negative = false;
    if (i < text.length() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.length() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // The value is pinned one above INT_MAX, so further digits cannot overflow the long long
        // and the return below can still tell that the number was too large. For example
        // "99999999999" gives INT_MAX, and "-2147483648" gives exactly INT_MIN.
        if (value > INT_MAX) {
            value = static_cast<long long>(INT_MAX) + 1;
            // Keep reading digits without growing further.
        }
    }
    if (negative)
        return value > INT_MAX ? INT_MIN : static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// True for empty text as well, so a field may be emptied while a new number is typed.
bool IsDigitsOnly(const wxString &text)
{
    for (wxUniChar c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Sets `value` on `slider`, held within its range.
void SetSliderClamped(wxSlider *slider, int value)
{
    // Uses the range the slider has at this moment, so a new range must be set before the value.
    slider->SetValue(std::clamp(value, slider->GetMin(), slider->GetMax()));
}

// A slider range [low, low + 100], kept inside the int range.
void SetChainedRange(wxSlider *slider, int low)
{
    // Leaves room for the addition below, which would overflow for a larger `low`.
    low = std::min(low, INT_MAX - 100);
    slider->SetRange(low, low + 100);
}

// A static text at least `width` pixels wide (wider when its text needs it).
wxStaticText *MakeLabel(wxWindow *parent, wxWindowID id, const wxString &text, int width = -1)
{
    auto *label = new wxStaticText(parent, id, text);
    if (width > 0)
        label->SetMinSize(wxSize(std::max(width, label->GetBestSize().x), -1));
    return label;
}

} // namespace

// The three fields share one text handler, which tells them apart by id, and both radio buttons
// share one id and so one entry. The commit request is a button event whose integer holds the id
// of the field concerned.
wxBEGIN_EVENT_TABLE(CCMYKPatchOptionsDialog, commonui::KVTCommonDlg)
    EVT_BUTTON(kCancelId, CCMYKPatchOptionsDialog::OnCancel)
    EVT_BUTTON(kOkId, CCMYKPatchOptionsDialog::OnOK)
    EVT_BUTTON(kFactoryDefaultsId, CCMYKPatchOptionsDialog::OnFactoryDefaults)
    EVT_BUTTON(kHelpIconId, CCMYKPatchOptionsDialog::OnHelp)
    EVT_COMMAND_SCROLL(kTwoInkSliderId, CCMYKPatchOptionsDialog::OnTwoInkScroll)
    EVT_COMMAND_SCROLL(kThreeInkSliderId, CCMYKPatchOptionsDialog::OnThreeInkScroll)
    EVT_COMMAND_SCROLL(kFourInkSliderId, CCMYKPatchOptionsDialog::OnFourInkScroll)
    EVT_MENU(kHelpToolCommandId, CCMYKPatchOptionsDialog::OnHelpTool)
    EVT_MENU(kHelpCommandId, CCMYKPatchOptionsDialog::OnHelp)
    EVT_TEXT(kTwoInkFieldId, CCMYKPatchOptionsDialog::OnLimitText)
    EVT_TEXT(kThreeInkFieldId, CCMYKPatchOptionsDialog::OnLimitText)
    EVT_TEXT(kFourInkFieldId, CCMYKPatchOptionsDialog::OnLimitText)
    EVT_RADIOBUTTON(kPatchTypeRadioId, CCMYKPatchOptionsDialog::OnPatchTypeRadio)
    EVT_BUTTON(CInkLevelTextCtrl::kCommitRequestId, CCMYKPatchOptionsDialog::OnLimitEntered)
wxEND_EVENT_TABLE()

CCMYKPatchOptionsDialog::CCMYKPatchOptionsDialog(wxWindow *parent, const wxString &title,
                                                 const wxPoint &pos, const wxSize &size,
                                                 int printerKind)
    : KVTCommonDlg(parent, wxID_ANY, title, pos, size, wxDEFAULT_DIALOG_STYLE, wxEmptyString),
      m_owner(parent), m_title(title), m_printerKind(printerKind)
{
    // The accelerators arrive as menu commands, which the EVT_MENU entries of the event table pick
    // up: F1 opens the help topic, Alt+Shift+F1 the help tool.
    wxAcceleratorEntry entries[2];
    entries[0].Set(wxACCEL_ALT | wxACCEL_SHIFT, WXK_F1, kHelpToolCommandId);
    entries[1].Set(wxACCEL_NORMAL, WXK_F1, kHelpCommandId);
    SetAcceleratorTable(wxAcceleratorTable(2, entries));
}

CCMYKPatchOptionsDialog::~CCMYKPatchOptionsDialog() = default;

wxSizer *CCMYKPatchOptionsDialog::CreateControls(wxWindow *controlParent, bool fit, bool setSizer)
{
    wxWindow *parent = controlParent;
    const wxFont bold = CMatchHelper::Instance().MakeUiFont(9, wxFONTWEIGHT_BOLD);

    auto *top = new wxBoxSizer(wxVERTICAL);
    top->Add(5, 10);

    // The limits group.
    auto *limits = new wxBoxSizer(wxVERTICAL);
    top->Add(limits, 0, wxALL | wxEXPAND, 10);
    auto *limitsTitle = new wxStaticText(parent, wxID_ANY, _("Ink/Toner limits"));
    limitsTitle->SetFont(bold);
    limits->Add(limitsTitle, 0, 0, 0);

    auto *warningRow = new wxBoxSizer(wxHORIZONTAL);
    limits->Add(warningRow, 0, 0, 0);
    auto *warningIcon = new commonui::KVTStaticBitmap(
        parent, kWarningIconId, wxArtProvider::GetBitmap(wxART_WARNING, wxART_CMN_DIALOG));
    warningRow->Add(warningIcon, 0, wxALIGN_CENTER_VERTICAL, 0);
    warningRow->Add(new wxStaticText(parent, kStaticTextId,
                                     _("Change ink/toner limit only when your printer has problems "
                                       "printing patches using the default values.")),
                    0, wxALIGN_CENTER_VERTICAL, 0);
    limits->Add(20, 10);

    // Pointers to the members, so that the loop can fill them. Row 0 is the two-ink limit, row 1
    // three inks and row 2 four inks.
    wxSlider **sliders[3] = {&m_twoInkSlider, &m_threeInkSlider, &m_fourInkSlider};
    CInkLevelTextCtrl **fields[3] = {&m_twoInkField, &m_threeInkField, &m_fourInkField};
    const int fieldIds[3] = {kTwoInkFieldId, kThreeInkFieldId, kFourInkFieldId};
    const int sliderIds[3] = {kTwoInkSliderId, kThreeInkSliderId, kFourInkSliderId};
    for (int row = 0; row < 3; ++row) {
        auto *valueLine = new wxBoxSizer(wxHORIZONTAL);
        limits->Add(valueLine, 0, 0, 0);
        valueLine->Add(70, 10);
        valueLine->Add(MakeLabel(parent, kStaticTextId, wxString::Format(_("%d inks"), row + 2), 130),
                       0, wxALIGN_CENTER_VERTICAL, 0);
        valueLine->Add(60, 10);
        auto *field = new CInkLevelTextCtrl(parent, fieldIds[row], wxEmptyString);
        // At least 35 pixels, or more when the font needs it to show four digits with the
        // control's own borders.
        field->SetMinSize(wxSize(std::max(35, field->GetSizeFromTextSize(field->GetTextExtent(wxT("0000")).x).x), -1));
        *fields[row] = field;
        valueLine->Add(field, 0, wxALIGN_CENTER_VERTICAL, 0);
        valueLine->Add(4, 4);
        valueLine->Add(new wxStaticText(parent, kStaticTextId, wxT("%")), 0, wxALIGN_CENTER_VERTICAL, 0);

        auto *sliderLine = new wxBoxSizer(wxHORIZONTAL);
        limits->Add(sliderLine, 0, 0, 0);
        sliderLine->Add(27, 10);
        sliderLine->Add(MakeLabel(parent, kStaticTextId, _("Minimum"), 40), 0, wxALIGN_CENTER_VERTICAL, 0);
        // The range 0 to 100 is provisional; ShowLimits sets the real one when the limits are
        // loaded.
        auto *slider = new wxSlider(parent, sliderIds[row], 0, 0, 100, wxDefaultPosition,
                                    wxSize(250, -1), wxSL_HORIZONTAL);
        *sliders[row] = slider;
        sliderLine->Add(slider, 0, wxALIGN_CENTER_VERTICAL, 0);
        sliderLine->Add(MakeLabel(parent, kStaticTextId, _("Maximum"), 45), 0, wxALIGN_CENTER_VERTICAL, 0);
        if (row < 2)
            limits->Add(10, 10);
    }
    limits->Add(0, 10);

    // The patch type group.
    auto *patchType = new wxBoxSizer(wxVERTICAL);
    top->Add(patchType, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
    patchType->Add(new wxStaticLine(parent, kLineId, wxDefaultPosition, wxSize(345, -1), wxLI_HORIZONTAL),
                   0, 0, 0);
    auto *patchTitle = new wxStaticText(parent, wxID_ANY, _("Create patches as"));
    patchTitle->SetFont(bold);
    patchType->Add(patchTitle, 0, 0, 0);
    // wxRB_GROUP starts the group, and the vector button joins it because it is created next
    // without that flag. Creating another radio button between them would change the grouping.
    m_bitmapRadio = new wxRadioButton(parent, kPatchTypeRadioId, _("Bitmap images(recommended)"),
                                      wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    m_vectorRadio = new wxRadioButton(parent, kPatchTypeRadioId, _("Vector graphics"));
    for (wxRadioButton *radio : {m_bitmapRadio, m_vectorRadio}) {
        auto *line = new wxBoxSizer(wxHORIZONTAL);
        line->Add(10, 20);
        line->Add(radio, 0, wxALIGN_CENTER_VERTICAL, 0);
        patchType->Add(line, 0, 0, 0);
    }
    // Only the patch type is shown here; the sliders and fields stay unset until LoadFromSession
    // or LoadInkLimits runs.
    SelectPatchType(CMatchSession::Instance().GetPatchImageType());

    top->Add(new wxStaticLine(parent, kLineId, wxDefaultPosition, wxSize(345, -1), wxLI_HORIZONTAL),
             0, wxEXPAND, 0);

    // The button row.
    auto *buttons = new wxBoxSizer(wxHORIZONTAL);
    top->Add(buttons, 0, wxALL | wxEXPAND, 5);
    buttons->Add(5, 20);
    auto *help = new commonui::KVTStaticBitmap(parent, kHelpIconId, LoadSettingsHelpBitmap(),
                                               wxDefaultPosition, wxDefaultSize,
                                               commonui::KVTStaticBitmap::kFrameStyle);
    help->SetBackgroundColour(parent->GetBackgroundColour());
    buttons->Add(help, 0, wxALIGN_CENTER_VERTICAL, 0);
    m_factoryDefaults = new wxButton(parent, kFactoryDefaultsId, _("Factory Defaults"),
                                     wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    buttons->Add(m_factoryDefaults, 0, wxALIGN_CENTER_VERTICAL, 0);
    buttons->Add(2, 20);
    // Button and spacer together take 125 pixels, so the buttons to the right keep their place
    // whatever the length of the translated label: a 90 pixel button gets a 35 pixel spacer. A
    // button wider than 125 gets none.
    buttons->Add(std::max(0, 125 - m_factoryDefaults->GetSize().x), 20);
    const int sliderWidth = m_twoInkSlider ? m_twoInkSlider->GetSize().x : 0;
    // The gap grows with the slider width: at 250 pixels it is 40 + 35 = 75.
    buttons->Add(40 + static_cast<int>(0.14 * sliderWidth), 20);
    auto *ok = new wxButton(parent, kOkId, _("OK"));
    ok->SetDefault();
    buttons->Add(ok, 0, wxALIGN_CENTER_VERTICAL, 0);
    buttons->Add(new wxButton(parent, kCancelId, _("Cancel")), 0, wxALIGN_CENTER_VERTICAL, 0);

    if (setSizer) {
        parent->SetSizer(top);
        if (fit)
            top->SetSizeHints(parent);
    }
    m_twoInkField->SetFocus();
    return top;
}

void CCMYKPatchOptionsDialog::SetParentPage(wxWindow *window)
{
    // Only the stored pointer changes; the dialog keeps its wxWidgets parent.
    m_owner = window;
}

// The button state comes last because it is worked out from the sliders and radio buttons set just
// before. Setting those from code raises no event that would refresh it.
void CCMYKPatchOptionsDialog::LoadFromSession()
{
    LoadInkLimits();
    SelectPatchType(CMatchSession::Instance().GetPatchImageType());
    UpdateFactoryDefaultsButton();
}

void CCMYKPatchOptionsDialog::LoadInkLimits()
{
    if (!m_twoInkSlider)
        return;
    // The session's order is four, three, two inks, the reverse of the rows on screen.
    double limits[3] = {0.0, 0.0, 0.0};
    CMatchSession::Instance().GetTotalInkLimits(limits);
    ShowLimits(limits);
    // Selects the whole text, so that typing replaces the number.
    m_twoInkField->SetSelection(-1, -1);
}

// Changes the controls alone; the session keeps its values until OK stores them.
void CCMYKPatchOptionsDialog::ApplyFactoryDefaults()
{
    if (!m_twoInkSlider)
        return;
    CMatchSession &session = CMatchSession::Instance();
    double factory[3] = {0.0, 0.0, 0.0};
    session.GetInkLimitsFromDataSet(factory);
    ShowLimits(factory);
    SelectPatchType(session.GetPatchImagePreset());
    m_factoryDefaults->Disable();
}

// Works upwards from two inks, since each slider's range has to be in place before its value is
// clamped. For {320, 250, 180} the two-ink slider stands at 180 in 100 to 200, the three-ink one
// at 250 in 180 to 280 and the four-ink one at 320 in 250 to 350.
void CCMYKPatchOptionsDialog::ShowLimits(const double limits[3])
{
    const int p4 = TruncatePercent(limits[0]);
    const int p3 = TruncatePercent(limits[1]);
    const int p2 = TruncatePercent(limits[2]);

    m_twoInkSlider->SetRange(100, 200);
    SetSliderClamped(m_twoInkSlider, p2);
    SetChainedRange(m_threeInkSlider, p2);
    SetSliderClamped(m_threeInkSlider, p3);
    SetChainedRange(m_fourInkSlider, p3);
    SetSliderClamped(m_fourInkSlider, p4);

    // The fields show what OK stores: the sliders' values, so a limit
    // that does not fit its range shows the end of the range it took.
    for (int inks = 2; inks <= 4; ++inks)
        SetFieldText(GetLimitField(inks),
                     wxString::Format(wxT("%d"), GetLimitSlider(inks)->GetValue()));
}

// Enables the button when a slider or the patch type differs from its factory value. It compares
// slider values, not field text, so digits typed but not yet committed do not affect it.
void CCMYKPatchOptionsDialog::UpdateFactoryDefaultsButton()
{
    if (!m_factoryDefaults)
        return;
    CMatchSession &session = CMatchSession::Instance();
    double factory[3] = {0.0, 0.0, 0.0};
    session.GetInkLimitsFromDataSet(factory);
    const bool atFactory = static_cast<double>(m_twoInkSlider->GetValue()) == factory[2] &&
                           static_cast<double>(m_threeInkSlider->GetValue()) == factory[1] &&
                           static_cast<double>(m_fourInkSlider->GetValue()) == factory[0] &&
                           SelectedPatchType() == session.GetPatchImagePreset();
    m_factoryDefaults->Enable(!atFactory);
}

// Answers null for any other count, which the event handlers rely on when they turn a control id
// into a number of inks.
wxSlider *CCMYKPatchOptionsDialog::GetLimitSlider(int inks) const
{
    switch (inks) {
    case 2: return m_twoInkSlider;
    case 3: return m_threeInkSlider;
    case 4: return m_fourInkSlider;
    default: return nullptr;
    }
}

CInkLevelTextCtrl *CCMYKPatchOptionsDialog::GetLimitField(int inks) const
{
    switch (inks) {
    case 2: return m_twoInkField;
    case 3: return m_threeInkField;
    case 4: return m_fourInkField;
    default: return nullptr;
    }
}

void CCMYKPatchOptionsDialog::EndWithOk()
{
    if (IsModal())
        EndModal(wxID_OK);
    else
        Show(false);
}

void CCMYKPatchOptionsDialog::OnCancel(wxCommandEvent & /*event*/)
{
    EndWithOk();
}

void CCMYKPatchOptionsDialog::OnOK(wxCommandEvent & /*event*/)
{
    if (!m_twoInkSlider) {
        EndWithOk();
        return;
    }
    // Typed digits exist only in the field until they are committed. ProcessEvent runs
    // OnLimitEntered before it returns, so the sliders read below already include them.
    if (m_lastEdited >= 2 && m_lastEdited <= 4) {
        wxCommandEvent commit(wxEVT_BUTTON, CInkLevelTextCtrl::kCommitRequestId);
        // Relies on the three field ids being consecutive: for three inks this is 3172 + 1 = 3173,
        // which OnLimitEntered turns back into 3.
        commit.SetInt(kTwoInkFieldId + (m_lastEdited - 2));
        ProcessEvent(commit);
    }
    CMatchSession &session = CMatchSession::Instance();
    session.SetMax2Limit(static_cast<double>(m_twoInkSlider->GetValue()));
    session.SetMax3Limit(static_cast<double>(m_threeInkSlider->GetValue()));
    session.SetMax4Limit(static_cast<double>(m_fourInkSlider->GetValue()));
    session.SetPatchImageType(SelectedPatchType());
    EndWithOk();
}

void CCMYKPatchOptionsDialog::OnFactoryDefaults(wxCommandEvent & /*event*/)
{
    ApplyFactoryDefaults();
}

void CCMYKPatchOptionsDialog::OnHelp(wxCommandEvent & /*event*/)
{
    ShowSettingsHelpTopic(kHelpTopic);
}

void CCMYKPatchOptionsDialog::OnHelpTool(wxCommandEvent & /*event*/)
{
    ShowSettingsHelpToolDialog(kHelpTopic);
}

void CCMYKPatchOptionsDialog::OnTwoInkScroll(wxScrollEvent & /*event*/)
{
    TwoInkMoved();
}

void CCMYKPatchOptionsDialog::OnThreeInkScroll(wxScrollEvent & /*event*/)
{
    ThreeInkMoved();
}

void CCMYKPatchOptionsDialog::OnFourInkScroll(wxScrollEvent & /*event*/)
{
    FourInkMoved();
}

// Moves the whole chain with the two-ink limit and keeps the distances between the limits. With
// sliders at 150, 200 and 260, moving the first to 170 gives distances of 50 and 60 and so 220 and
// 280.
void CCMYKPatchOptionsDialog::TwoInkMoved()
{
    if (!m_twoInkSlider)
        return;
    double factory[3] = {0.0, 0.0, 0.0};
    CMatchSession::Instance().GetInkLimitsFromDataSet(factory);
    // The slider's range goes up to 200, but the factory limit is the real ceiling: with a factory
    // value of 180, a move to 195 falls back to 180.
    if (static_cast<double>(m_twoInkSlider->GetValue()) > factory[2])
        SetSliderClamped(m_twoInkSlider, TruncatePercent(factory[2]));

    const int p2 = m_twoInkSlider->GetValue();
    // Both distances must be taken before any range changes, because they are measured from the
    // old range minimum, which is the limit below.
    const int d3 = m_threeInkSlider->GetValue() - m_threeInkSlider->GetMin();
    const int d4 = m_fourInkSlider->GetValue() - m_fourInkSlider->GetMin();
    SetChainedRange(m_threeInkSlider, p2);
    SetSliderClamped(m_threeInkSlider, p2 + d3);
    SetChainedRange(m_fourInkSlider, p2 + d3);
    SetSliderClamped(m_fourInkSlider, p2 + d3 + d4);
    WriteFieldsFrom(2);
}

// Carries the four-ink limit along and leaves the two-ink limit alone. With sliders at 220 and
// 280, moving the first to 240 gives the four-ink slider the range 240 to 340 and the value 300.
void CCMYKPatchOptionsDialog::ThreeInkMoved()
{
    if (!m_threeInkSlider)
        return;
    const int p3 = m_threeInkSlider->GetValue();
    const int d4 = m_fourInkSlider->GetValue() - m_fourInkSlider->GetMin();
    SetChainedRange(m_fourInkSlider, p3);
    SetSliderClamped(m_fourInkSlider, p3 + d4);
    WriteFieldsFrom(3);
}

// The top of the chain: no other limit depends on it, so just its own field is rewritten.
void CCMYKPatchOptionsDialog::FourInkMoved()
{
    if (!m_fourInkSlider)
        return;
    WriteFieldsFrom(4);
}

// Limits below `inks` are skipped because a move never changes them. This is also where scrolling
// and committing refresh the "Factory Defaults" button.
void CCMYKPatchOptionsDialog::WriteFieldsFrom(int inks)
{
    for (int row = inks; row <= 4; ++row)
        SetFieldText(GetLimitField(row), wxString::Format(wxT("%d"), GetLimitSlider(row)->GetValue()));
    UpdateFactoryDefaultsButton();
}

// While the flag is off OnLimitText ignores text events, so a number written by the program is
// neither filtered nor recorded as the last edit.
void CCMYKPatchOptionsDialog::SetFieldText(CInkLevelTextCtrl *field, const wxString &text)
{
    m_textEventsLive = false;
    field->ChangeValue(text);
    m_textEventsLive = true;
}

void CCMYKPatchOptionsDialog::OnLimitText(wxCommandEvent &event)
{
    // The null test covers text events that arrive while the controls are still being created.
    if (!m_textEventsLive || !m_twoInkField)
        return;
    const int inks = event.GetId() - kTwoInkFieldId + 2;
    CInkLevelTextCtrl *field = GetLimitField(inks);
    if (!field)
        return;
    // Remembered so that OnOK can commit this field if the user has not done so.
    m_lastEdited = inks;

    wxString text = field->GetValue();
    if (IsDigitsOnly(text))
        return;
    // One character goes: the one before the insertion point (the one
    // just typed), or the first one when nothing precedes the insertion
    // point.
    const long caret = std::clamp<long>(field->GetInsertionPoint(), 0, static_cast<long>(text.length()));
    // With "12a3" and the insertion point after the "a", index 2 goes and "123" remains.
    text.erase(caret > 0 ? static_cast<size_t>(caret - 1) : 0, 1);
    SetFieldText(field, text);
    // ChangeValue moves the insertion point, so it is put back where typing can go on.
    field->SetInsertionPointEnd();
}

void CCMYKPatchOptionsDialog::OnPatchTypeRadio(wxCommandEvent & /*event*/)
{
    UpdateFactoryDefaultsButton();
}

// Takes a typed limit over into its slider. The matching "Moved" method then adjusts the higher
// limits and writes the values actually taken back into the fields.
void CCMYKPatchOptionsDialog::OnLimitEntered(wxCommandEvent &event)
{
    const int inks = event.GetInt() - kTwoInkFieldId + 2;
    CInkLevelTextCtrl *field = GetLimitField(inks);
    wxSlider *slider = GetLimitSlider(inks);
    if (field && slider) {
        // The slider's current range decides what is accepted: in a range of 180 to 280, 500
        // becomes 280, and an empty field reads as 0 and becomes 180.
        SetSliderClamped(slider, ParseLeadingNumber(field->GetValue()));
        switch (inks) {
        case 2: TwoInkMoved(); break;
        case 3: ThreeInkMoved(); break;
        default: FourInkMoved(); break;
        }
    }
    // Lets the event go on to further handlers after this one.
    event.Skip();
}

// 0 stands for bitmap images and 1 for vector graphics, the same coding SelectPatchType takes.
// Before the controls exist the answer is 1.
int CCMYKPatchOptionsDialog::SelectedPatchType() const
{
    return m_bitmapRadio && m_bitmapRadio->GetValue() ? 0 : 1;
}

// Any type other than 0 selects vector graphics. SetValue raises no radio event, so a caller has
// to bring the "Factory Defaults" button up to date itself.
void CCMYKPatchOptionsDialog::SelectPatchType(int type)
{
    if (!m_bitmapRadio)
        return;
    if (type != 0)
        m_vectorRadio->SetValue(true);
    else
        m_bitmapRadio->SetValue(true);
}

} // namespace norvane
