/*
 * Edits ink limit, purity and gamma for three colorant blocks, keeping a text field and a slider
 * in step for each value. CreateControls must run first, then LoadFromSession, which copies the
 * session into the controls and gives the gamma sliders their working range. Typing goes through
 * FilterField, which trims the text and moves the slider; scrolling goes through WriteField, which
 * rewrites the text and runs the same filter. OnOK reads the sliders, and the session stays
 * unchanged until then. A gamma slider counts hundredths, so 85 means 0.85.
 */
#include "norvane/settings/ncolorexpertdialog.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "common-ui/staticbitmap.h"
#include "norvane/core/matchsession.h"
#include "norvane/settings/settingshelp.h"

namespace norvane {

namespace {

const wxString kHelpTopic = wxT("CMYKPatchOptions.html");

// Rows are blocks and columns are ink limit, purity and gamma, so row 1, column 2 gives 6006 for
// the green gamma field. The event table repeats these ids as literals: change both together, or a
// control's events no longer reach their handler.
const int kFieldIds[3][3] = {{5003, 5004, 5005}, {6004, 6005, 6006}, {7003, 7004, 7005}};
const int kSliderIds[3][3] = {{5000, 5001, 5002}, {6001, 6002, 6003}, {7000, 7001, 7002}};

// An empty text passes, which lets FilterField stop once it has removed every character.
bool IsDigitsOnly(const wxString &text)
{
    for (wxUniChar c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The value of a text of digits, held below INT_MAX while it is read.
int DigitsValue(const wxString &text)
{
    long long value = 0;
    for (wxUniChar c : text) {
        value = value * 10 + (static_cast<int>(c.GetValue()) - '0');
        // Capping after each digit keeps the next multiplication within long long, however long a
        // pasted text is. The filter needs to know only that the value exceeds 100.
        if (value > INT_MAX)
            value = INT_MAX;
    }
    return static_cast<int>(value);
}

// A plain decimal number: an optional sign, then digits with an optional
// decimal point, or a point followed by digits ("1", "1.", "1.05", ".5").
// The point is "." whatever the locale.
bool IsGammaNumber(const wxString &text)
{
    size_t i = 0;
    if (i < text.length() && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    bool point = false;
    for (; i < text.length(); ++i) {
        const wxUniChar c = text[i];
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.' && !point)
            point = true;
        else
            return false;
    }
    // A sign or a point alone has no digit and is refused, as is an empty text.
    return digits > 0;
}

// The value of a gamma text (0 when it is not a number), read without the
// C library's locale.
double GammaValue(const wxString &text)
{
    if (!IsGammaNumber(text))
        return 0.0;
    std::string digits = text.ToStdString();
    bool negative = false;
    // std::from_chars accepts no leading plus, so the sign is taken off here and applied to the
    // result.
    if (digits[0] == '+' || digits[0] == '-') {
        negative = digits[0] == '-';
        digits.erase(0, 1);
    }
    double value = 0.0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                        std::chars_format::fixed);
    // The parse must reach the end of the text, so a partly read number counts as 0, as does one
    // out of range.
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size() ||
        !std::isfinite(value))
        return 0.0;
    return negative ? -value : value;
}

// The index of the character a filter removes: the one before the caret,
// or the first one when nothing precedes the caret.
size_t RemovalIndex(long caret)
{
    return caret > 0 ? static_cast<size_t>(caret - 1) : 0;
}

void SetSliderClamped(wxSlider *slider, long value)
{
    // The clamp works on the long value, so the cast to int cannot overflow. The limits come from
    // the slider itself, so its range must be set before its value.
    slider->SetValue(static_cast<int>(std::clamp<long>(value, slider->GetMin(), slider->GetMax())));
}

wxStaticText *MakeLabel(wxWindow *parent, const wxString &text, int width)
{
    auto *label = new wxStaticText(parent, wxID_ANY, text);
    // The given width is a minimum: a translation that needs more room widens the label.
    label->SetMinSize(wxSize(std::max(width, label->GetBestSize().x), -1));
    return label;
}

// The gamma with two decimals and "." as its decimal point whatever the C
// library's locale says.
wxString FormatGamma(double gamma)
{
    char buffer[64];
    // std::to_chars writes no terminator, so one byte of the buffer is kept back for it. A gamma
    // of 1 gives "1.00", whose four characters are the most the gamma filter accepts.
    const std::to_chars_result written =
        std::to_chars(buffer, buffer + sizeof buffer - 1, gamma, std::chars_format::fixed, 2);
    if (written.ec != std::errc())
        return wxString();
    *written.ptr = '\0';
    return wxString::FromAscii(buffer);
}

} // namespace

wxBEGIN_EVENT_TABLE(CNColorExpertDialog, commonui::KVTCommonDlg)
    EVT_COMMAND_SCROLL(5000, CNColorExpertDialog::OnScroll)
    EVT_COMMAND_SCROLL(5001, CNColorExpertDialog::OnScroll)
    EVT_COMMAND_SCROLL(5002, CNColorExpertDialog::OnScroll)
    EVT_COMMAND_SCROLL(6001, CNColorExpertDialog::OnScroll)
    EVT_COMMAND_SCROLL(6002, CNColorExpertDialog::OnScroll)
    EVT_COMMAND_SCROLL(6003, CNColorExpertDialog::OnScroll)
    EVT_COMMAND_SCROLL(7000, CNColorExpertDialog::OnScroll)
    EVT_COMMAND_SCROLL(7001, CNColorExpertDialog::OnScroll)
    EVT_COMMAND_SCROLL(7002, CNColorExpertDialog::OnScroll)
    EVT_TEXT(5003, CNColorExpertDialog::OnPercentText)
    EVT_TEXT(5004, CNColorExpertDialog::OnPercentText)
    EVT_TEXT(6004, CNColorExpertDialog::OnPercentText)
    EVT_TEXT(6005, CNColorExpertDialog::OnPercentText)
    EVT_TEXT(7003, CNColorExpertDialog::OnPercentText)
    EVT_TEXT(7004, CNColorExpertDialog::OnPercentText)
    EVT_TEXT(5005, CNColorExpertDialog::OnGammaText)
    EVT_TEXT(6006, CNColorExpertDialog::OnGammaText)
    EVT_TEXT(7005, CNColorExpertDialog::OnGammaText)
    EVT_BUTTON(kOkId, CNColorExpertDialog::OnOK)
    EVT_BUTTON(kCancelId, CNColorExpertDialog::OnCancel)
    EVT_BUTTON(kHelpIconId, CNColorExpertDialog::OnHelp)
    EVT_BUTTON(kFactoryDefaultsId, CNColorExpertDialog::OnFactoryDefaults)
    EVT_MENU(kHelpCommandId, CNColorExpertDialog::OnHelp)
    EVT_MENU(kHelpToolCommandId, CNColorExpertDialog::OnHelpTool)
wxEND_EVENT_TABLE()

int CNColorExpertDialog::FieldId(Block block, Value value)
{
    return kFieldIds[block][value];
}

int CNColorExpertDialog::SliderId(Block block, Value value)
{
    return kSliderIds[block][value];
}

CNColorExpertDialog::CNColorExpertDialog(wxWindow *parent, const wxString &title,
                                         const wxPoint &pos, const wxSize &size,
                                         int /*printerKind*/)
    : KVTCommonDlg(parent, wxID_ANY, title, pos, size, wxDEFAULT_DIALOG_STYLE, wxEmptyString),
      m_owner(parent)
{
    // Accelerators send menu commands, which is why the event table binds these two ids with
    // EVT_MENU while the help icon uses EVT_BUTTON.
    wxAcceleratorEntry entries[2];
    entries[0].Set(wxACCEL_ALT | wxACCEL_SHIFT, WXK_F1, kHelpToolCommandId);
    entries[1].Set(wxACCEL_NORMAL, WXK_F1, kHelpCommandId);
    SetAcceleratorTable(wxAcceleratorTable(2, entries));
}

CNColorExpertDialog::~CNColorExpertDialog() = default;

// Creates a block's windows on the parent and returns their sizer unattached. The separator gets
// its own sizer in m_separatorSizers, because CreateControls decides later whether that line is
// kept.
wxSizer *CNColorExpertDialog::BuildBlock(wxWindow *parent, Block block)
{
    static const char *const keys[3] = {"Red", "Green", "Blue"};
    auto *column = new wxBoxSizer(wxVERTICAL);
    m_titles[block] = new wxStaticText(parent, wxID_ANY, wxGetTranslation(keys[block]));
    column->Add(m_titles[block], 0, wxALL, 5);

    const wxString names[3] = {_("Ink Limit"), _("Purity"), _("Gamma")};
    for (int v = 0; v < 3; ++v) {
        if (v > 0)
            column->Add(0, 10);
        auto *labelRow = new wxBoxSizer(wxHORIZONTAL);
        column->Add(labelRow, 0, 0, 0);
        labelRow->Add(70, 0);
        labelRow->Add(MakeLabel(parent, names[v], 130), 0, wxALIGN_CENTER_VERTICAL, 0);
        labelRow->Add(60, 0);
        auto *field = new wxTextCtrl(parent, kFieldIds[block][v], wxEmptyString);
        // The field has room for four digits in the current font and is at least 35 pixels wide.
        field->SetMinSize(
            wxSize(std::max(35, field->GetSizeFromTextSize(field->GetTextExtent(wxT("0000")).x).x), -1));
        m_fields[block][v] = field;
        labelRow->Add(field, 0, wxALIGN_CENTER_VERTICAL, 0);
        labelRow->Add(4, 0);
        if (v != kGamma)
            labelRow->Add(new wxStaticText(parent, wxID_ANY, wxT("%")), 0, wxALIGN_CENTER_VERTICAL, 0);

        auto *sliderRow = new wxBoxSizer(wxHORIZONTAL);
        column->Add(sliderRow, 0, 0, 0);
        sliderRow->Add(27, 0);
        sliderRow->Add(MakeLabel(parent, _("Minimum"), 40), 0, wxALIGN_CENTER_VERTICAL, 0);
        // A gamma slider starts with the range 0 to 1 and gets its range of 0 to 100 from
        // LoadFromSession or OnFactoryDefaults. Until then any gamma position is clamped to 1 at
        // most, so load the values before the user can edit them.
        auto *slider = new wxSlider(parent, kSliderIds[block][v], 0, 0, v == kGamma ? 1 : 100,
                                    wxDefaultPosition, wxSize(250, -1), wxSL_HORIZONTAL);
        m_sliders[block][v] = slider;
        sliderRow->Add(slider, 0, wxALIGN_CENTER_VERTICAL, 0);
        sliderRow->Add(MakeLabel(parent, _("Maximum"), 45), 0, wxALIGN_CENTER_VERTICAL, 0);
        column->Add(0, 10);
    }

    if (block != kBlue) {
        auto *separator = new wxBoxSizer(wxHORIZONTAL);
        separator->Add(20, 0);
        m_separators[block] =
            new wxStaticLine(parent, wxID_ANY, wxDefaultPosition, wxSize(375, -1), wxLI_HORIZONTAL);
        separator->Add(m_separators[block], 0, wxALIGN_CENTER_VERTICAL, 0);
        m_separatorSizers[block] = separator;
    }
    return column;
}

wxSizer *CNColorExpertDialog::CreateControls(wxWindow *controlParent, bool fit, bool setSizer,
                                             const wxArrayString &labels, const wxArrayString &keys)
{
    wxWindow *parent = controlParent;
    parent->SetBackgroundColour(wxColour(235, 235, 235));

    auto *main = new wxBoxSizer(wxVERTICAL);
    main->Add(5, 5);
    // All three blocks are built, even those not asked for, because LoadFromSession and
    // OnFactoryDefaults go through every field and slider without null checks.
    for (int b = kRed; b <= kBlue; ++b)
        m_blockSizers[b] = BuildBlock(parent, static_cast<Block>(b));

    const wxString words[3] = {_("Red"), _("Green"), _("Blue")};
    for (int b = 0; b < 3; ++b)
        m_shown[b] = false;
    int lastShown = -1;
    for (size_t i = 0; i < keys.size(); ++i) {
        for (int b = kRed; b <= kBlue; ++b) {
            // A key named twice keeps its first place.
            if (keys[i] != words[b] || m_shown[b])
                continue;
            m_shown[b] = true;
            lastShown = b;
            // A key with no label at its index is titled with the translated colour word.
            m_titles[b]->SetLabel(i < labels.size() ? labels[i] : words[b]);
            main->Add(m_blockSizers[b], 0, wxALL | wxEXPAND, 10);
            if (m_separatorSizers[b])
                main->Add(m_separatorSizers[b], 0, 0, 0);
        }
    }

    // Blocks not shown are hidden and never laid out; the last shown block
    // has no separator under it.
    for (int b = kRed; b <= kBlue; ++b) {
        if (!m_shown[b]) {
            // Deleting a sizer does not destroy the windows in it. They remain children of the
            // parent, so they must be hidden first, and the pointers in m_fields and m_sliders
            // stay valid.
            m_blockSizers[b]->ShowItems(false);
            delete m_blockSizers[b];
            m_blockSizers[b] = nullptr;
        }
        // With the keys Red and Green, lastShown is kGreen: Red keeps its line, Green loses its
        // own, and Blue's block is dropped. If no key matches, lastShown stays -1 and no separator
        // is kept.
        const bool keepSeparator = m_shown[b] && b != lastShown;
        if (m_separatorSizers[b] && !keepSeparator) {
            // The separator of a shown block already belongs to the main sizer and must be
            // detached before it is deleted, or the main sizer would keep a dangling pointer. That
            // of a block not shown was never added.
            if (m_shown[b])
                main->Detach(m_separatorSizers[b]);
            m_separators[b]->Hide();
            delete m_separatorSizers[b];
            m_separatorSizers[b] = nullptr;
        }
    }
    main->Layout();

    main->Add(new wxStaticLine(parent, wxID_ANY, wxDefaultPosition, wxSize(450, -1), wxLI_HORIZONTAL),
              0, 0, 0);
    auto *buttons = new wxBoxSizer(wxHORIZONTAL);
    main->Add(buttons, 0, wxALL | wxEXPAND, 4);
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
    // This spacer shrinks as the translated button grows, so the two together take 125 pixels
    // until the button alone is wider.
    buttons->Add(std::max(0, 125 - m_factoryDefaults->GetSize().x), 20);
    // A slider 250 pixels wide gives 40 + 35 = 75 pixels here. The red slider can be measured even
    // when its block is not shown, since its window still exists.
    buttons->Add(40 + static_cast<int>(0.14 * m_sliders[kRed][kInkLimit]->GetSize().x), 20);
    auto *ok = new wxButton(parent, kOkId, _("OK"));
    ok->SetDefault();
    buttons->Add(ok, 0, wxALIGN_CENTER_VERTICAL, 0);
    buttons->Add(new wxButton(parent, kCancelId, _("Cancel")), 0, wxALIGN_CENTER_VERTICAL, 0);

    // Without setSizer the returned sizer is attached to nothing, so the caller has to install it,
    // and fit has no effect.
    if (setSizer) {
        parent->SetSizer(main);
        if (fit)
            main->SetSizeHints(parent);
    }
    return main;
}

void CNColorExpertDialog::SetParentPage(wxWindow *window)
{
    m_owner = window;
}

void CNColorExpertDialog::LoadFromSession()
{
    // The button is created after all the blocks, so a non-null pointer means that every field and
    // slider exists. Before CreateControls the call does nothing.
    if (!m_factoryDefaults)
        return;
    const CMatchSession &session = CMatchSession::Instance();
    const int limits[3] = {session.GetExtraInk1Limit(), session.GetExtraInk2Limit(),
                           session.GetExtraInk3Limit()};
    const int purities[3] = {session.GetExtraInk1Purity(), session.GetExtraInk2Purity(),
                             session.GetExtraInk3Purity()};
    const float gammas[3] = {session.GetExtraInk1Gamma(), session.GetExtraInk2Gamma(),
                             session.GetExtraInk3Gamma()};
    wxString texts[3][3];
    for (int b = kRed; b <= kBlue; ++b) {
        for (int v = 0; v < 3; ++v) {
            m_fields[b][v]->SetEditable(true);
            m_sliders[b][v]->SetRange(0, 100);
        }
        SetSliderClamped(m_sliders[b][kInkLimit], limits[b]);
        SetSliderClamped(m_sliders[b][kPurity], purities[b]);
        const double gamma = static_cast<double>(gammas[b]);
        // The bounds are applied before rounding so that the result fits a long, and a gamma that
        // is not finite becomes position 0 with an empty text. A gamma of 0.85 gives position 85
        // and the text "0.85".
        SetSliderClamped(m_sliders[b][kGamma],
                         std::isfinite(gamma) ? std::lround(std::clamp(gamma * 100.0, -1.0e6, 1.0e6)) : 0);
        texts[b][kInkLimit] = wxString::Format(wxT("%d"), limits[b]);
        texts[b][kPurity] = wxString::Format(wxT("%d"), purities[b]);
        texts[b][kGamma] = std::isfinite(gamma) ? FormatGamma(gamma) : wxString();
    }
    // Each write runs the filter, which sets the slider again from the accepted text. The text
    // therefore has the last word over the positions set above.
    for (int b = kRed; b <= kBlue; ++b)
        for (int v = 0; v < 3; ++v)
            WriteField(static_cast<Block>(b), static_cast<Value>(v), texts[b][v]);
}

wxTextCtrl *CNColorExpertDialog::GetField(Block block, Value value) const
{
    return m_fields[block][value];
}

wxSlider *CNColorExpertDialog::GetSlider(Block block, Value value) const
{
    return m_sliders[block][value];
}

bool CNColorExpertDialog::FindControl(int id, const int (&ids)[3][3], Block &block, Value &value)
{
    for (int b = 0; b < 3; ++b)
        for (int v = 0; v < 3; ++v)
            if (ids[b][v] == id) {
                block = static_cast<Block>(b);
                value = static_cast<Value>(v);
                return true;
            }
    return false;
}

void CNColorExpertDialog::WriteField(Block block, Value value, const wxString &text)
{
    wxTextCtrl *field = m_fields[block][value];
    m_filtering = true;
    // ChangeValue raises no text event, so FilterField is called directly below to make the slider
    // follow. The caret it receives is the end of the text, so surplus characters are removed from
    // the back.
    field->ChangeValue(text);
    m_filtering = false;
    FilterField(block, value, static_cast<long>(text.length()));
}

// While typing, the caret stands just after the new character, so that character is the first to
// go. Typing 5 after the 1 of "10" gives "150" with the caret at 2; the 5 is removed and "10"
// returns. Both loops end because each pass shortens the text and an empty text is accepted. The
// caret never exceeds the text length, which keeps the erase index valid.
void CNColorExpertDialog::FilterField(Block block, Value value, long caret)
{
    wxTextCtrl *field = m_fields[block][value];
    wxSlider *slider = m_sliders[block][value];
    const wxString original = field->GetValue();
    wxString text = original;
    caret = std::clamp<long>(caret, 0, static_cast<long>(text.length()));
    long position = 0;

    if (value == kGamma) {
        for (;;) {
            const bool number = text.empty() || IsGammaNumber(text);
            const double v = GammaValue(text);
            // The text must be a number of at most 1 and at most four characters long. "0.855"
            // with the caret at its end becomes "0.85", and "1.5" becomes "1.", which still reads
            // as 1.
            if (number && v * 100.0 <= 100.0 && text.length() <= 4)
                break;
            const size_t at = RemovalIndex(caret);
            text.erase(at, 1);
            caret = static_cast<long>(at);
        }
        // Rounding is needed because the product can fall just short of a whole number: 0.29 *
        // 100.0 is slightly below 29 and would otherwise be cut to 28.
        position = std::lround(GammaValue(text) * 100.0);
    } else {
        while (!IsDigitsOnly(text) || DigitsValue(text) > 100) {
            const size_t at = RemovalIndex(caret);
            text.erase(at, 1);
            caret = static_cast<long>(at);
        }
        position = DigitsValue(text); // an empty text counts as 0
    }

    // An accepted text is left alone, so the caret keeps its place while the user types in the
    // middle. A rewritten text puts the caret at the end.
    if (text != original) {
        m_filtering = true;
        field->ChangeValue(text);
        m_filtering = false;
        field->SetInsertionPointEnd();
    }
    SetSliderClamped(slider, position);
}

void CNColorExpertDialog::OnScroll(wxScrollEvent &event)
{
    Block block;
    Value value;
    // FindControl must come first: block and value are uninitialised until it returns true, and
    // the slider lookup depends on them.
    if (!FindControl(event.GetId(), kSliderIds, block, value) || !m_sliders[block][value])
        return;
    const int position = m_sliders[block][value]->GetValue();
    // Gamma position 85 is written as "0.85", and a percentage is written as it stands. Positions
    // from 0 to 100 pass the filter unchanged, so the slider stays where the user put it.
    WriteField(block, value,
               value == kGamma ? FormatGamma(position / 100.0) : wxString::Format(wxT("%d"), position));
}

void CNColorExpertDialog::OnPercentText(wxCommandEvent &event)
{
    Block block;
    Value value;
    // The filter's own rewrites are ignored here, as are events that arrive before the field
    // pointer has been stored.
    if (m_filtering || !FindControl(event.GetId(), kFieldIds, block, value) || value == kGamma ||
        !m_fields[block][value])
        return;
    FilterField(block, value, m_fields[block][value]->GetInsertionPoint());
}

void CNColorExpertDialog::OnGammaText(wxCommandEvent &event)
{
    Block block;
    Value value;
    if (m_filtering || !FindControl(event.GetId(), kFieldIds, block, value) || value != kGamma ||
        !m_fields[block][value])
        return;
    FilterField(block, value, m_fields[block][value]->GetInsertionPoint());
}

// Both buttons end here, so the modal result does not tell OK from Cancel. EndModal is valid only
// during a modal run, hence the check.
void CNColorExpertDialog::EndWithOk()
{
    if (IsModal())
        EndModal(wxID_OK);
    else
        Show(false);
}

// The sliders are read instead of the texts, so the values are already numeric and an empty field
// stores 0. Blocks not shown are skipped, which leaves their session values as they were. Gamma
// goes back from hundredths: position 85 is stored as 0.85.
void CNColorExpertDialog::OnOK(wxCommandEvent & /*event*/)
{
    if (m_factoryDefaults) {
        CMatchSession &session = CMatchSession::Instance();
        if (m_shown[kRed]) {
            session.SetExtraInk1Limit(m_sliders[kRed][kInkLimit]->GetValue());
            session.SetExtraInk1Purity(m_sliders[kRed][kPurity]->GetValue());
            session.SetExtraInk1Gamma(static_cast<float>(m_sliders[kRed][kGamma]->GetValue() / 100.0));
        }
        if (m_shown[kGreen]) {
            session.SetExtraInk2Limit(m_sliders[kGreen][kInkLimit]->GetValue());
            session.SetExtraInk2Purity(m_sliders[kGreen][kPurity]->GetValue());
            session.SetExtraInk2Gamma(static_cast<float>(m_sliders[kGreen][kGamma]->GetValue() / 100.0));
        }
        if (m_shown[kBlue]) {
            session.SetExtraInk3Limit(m_sliders[kBlue][kInkLimit]->GetValue());
            session.SetExtraInk3Purity(m_sliders[kBlue][kPurity]->GetValue());
            session.SetExtraInk3Gamma(static_cast<float>(m_sliders[kBlue][kGamma]->GetValue() / 100.0));
        }
    }
    EndWithOk();
}

// No rollback is needed, because edits change the controls and reach the session only in OnOK.
void CNColorExpertDialog::OnCancel(wxCommandEvent & /*event*/)
{
    EndWithOk();
}

void CNColorExpertDialog::OnHelp(wxCommandEvent & /*event*/)
{
    ShowSettingsHelpTopic(kHelpTopic);
}

void CNColorExpertDialog::OnHelpTool(wxCommandEvent & /*event*/)
{
    ShowSettingsHelpToolDialog(kHelpTopic);
}

// Resets the controls of all three blocks, shown or not, to 100 percent and gamma 1.00. The
// session changes only if the user then presses OK.
void CNColorExpertDialog::OnFactoryDefaults(wxCommandEvent & /*event*/)
{
    if (!m_factoryDefaults)
        return;
    for (int b = kRed; b <= kBlue; ++b)
        for (int v = 0; v < 3; ++v) {
            m_fields[b][v]->SetEditable(true);
            // The range has to be set before the value: a gamma slider still at 0 to 1 could not
            // take position 100.
            m_sliders[b][v]->SetRange(0, 100);
            m_sliders[b][v]->SetValue(100);
        }
    for (int b = kRed; b <= kBlue; ++b) {
        WriteField(static_cast<Block>(b), kInkLimit, wxT("100"));
        WriteField(static_cast<Block>(b), kPurity, wxT("100"));
        WriteField(static_cast<Block>(b), kGamma, FormatGamma(1.0));
    }
}

} // namespace norvane
