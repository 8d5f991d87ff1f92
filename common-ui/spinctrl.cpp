/*
 * Combines a text field and a native spin button into one control for decimal numbers. Typing
 * passes through the text field's key handler to the control, which filters it; each text change
 * then updates the stored value without a range test, and a restartable timer or the loss of focus
 * pulls that value back into the range. Arrow clicks and stepping keys change the value directly,
 * rewrite the text and send a spin event. Field and control hold pointers to each other, and
 * whichever is destroyed first clears the other's pointer. The decimal point is shared by all
 * controls, while numbers are formatted and parsed in C notation and converted at the edges.
 */
#include "common-ui/spinctrl.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <locale.h>
#include <vector>

#include <wx/intl.h>
#include <wx/timer.h>
#include <wx/valtext.h>

namespace commonui {

namespace {

// The interface locale's decimal point, shared by every control; re-read
// whenever a control is made.
wxString g_decimalPoint = ".";
// True when the point is something other than "."; Format and Parse replace characters only then.
bool g_localeDecimalPoint = false;
// A width of -999 marks the size as not yet computed; DoGetBestSize fills it on its first call.
wxSize g_bestSize(-999, -999);

// The text field keeps at least this width beside a wide native spin button
// (GTK 3 lays its arrows side by side).
constexpr int MinTextWidth = 50;

// With a width of 60 and a button of 34, 26 would remain, so the text gets 50 and callers widen
// the whole control to 84.
int TextWidth(int width, int buttonWidth) { return std::max(width - buttonWidth, MinTextWidth); }

// The spin button's position is kept in the middle of a wide range so that
// its wrapping never turns a step up into a step down.
constexpr int SpinButtonRange = 10000;

// The default timer. Its wxTimerEvent goes to the owning text field, whose event table leads it to
// OnTimer and so to ClampTimerElapsed.
class WxClampTimer : public SpinClampTimer
{
public:
    explicit WxClampTimer(wxEvtHandler *owner) : m_timer(owner, wxID_ANY) {}
    void Start(int milliseconds) override { m_timer.StartOnce(milliseconds); }
    void Stop() override { m_timer.Stop(); }
    bool IsRunning() const override { return m_timer.IsRunning(); }

private:
    wxTimer m_timer;
};

// Created on first use, so a factory can be installed at any point of start-up. An empty function
// means the wxTimer version.
SpinClampTimerFactory &ClampTimerFactory()
{
    static SpinClampTimerFactory factory;
    return factory;
}

// printf of one double in the "C" locale, whatever the process locale is.
wxString FormatC(const wxString &format, double value)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    const wxScopedCharBuffer fmt = format.utf8_str();
    // uselocale changes the locale of the calling thread only. It has to be put back before every
    // return, which is why the error test comes after the restoring call.
    const locale_t previous = uselocale(cLocale);
    std::vector<char> buffer(64);
    int n = std::snprintf(buffer.data(), buffer.size(), fmt.data(), value);
    // snprintf answers the length without the closing NUL, so 64 already means a cut text and the
    // second run needs 65 bytes.
    if (n >= int(buffer.size())) { // many digits asked for
        buffer.resize(size_t(n) + 1);
        n = std::snprintf(buffer.data(), buffer.size(), fmt.data(), value);
    }
    uselocale(previous);
    if (n < 0)
        return wxString();
    return wxString::FromUTF8(buffer.data());
}

} // namespace

// Fields that already exist keep the timer they were built with. The returned factory lets a
// caller put the former one back.
SpinClampTimerFactory SetSpinClampTimerFactory(SpinClampTimerFactory factory)
{
    SpinClampTimerFactory previous = std::move(ClampTimerFactory());
    ClampTimerFactory() = std::move(factory);
    return previous;
}

// ---------------------------------------------------------------------------
// The text field

wxBEGIN_EVENT_TABLE(wxSpinCtrlDblTextCtrl, KVTTextCtrl)
    EVT_CHAR(wxSpinCtrlDblTextCtrl::OnChar)
    EVT_KILL_FOCUS(wxSpinCtrlDblTextCtrl::OnKillFocus)
    EVT_SET_FOCUS(wxSpinCtrlDblTextCtrl::OnSetFocus)
    EVT_TIMER(wxID_ANY, wxSpinCtrlDblTextCtrl::OnTimer)
wxEND_EVENT_TABLE()

wxSpinCtrlDblTextCtrl::wxSpinCtrlDblTextCtrl(wxSpinCtrlDbl *owner, wxWindowID id,
                                             const wxString &value, const wxPoint &pos,
                                             const wxSize &size, long style)
    : KVTTextCtrl(owner, id, value, pos, size, style | wxTE_NOHIDESEL | wxTE_PROCESS_ENTER,
                  wxDefaultValidator, wxTextCtrlNameStr),
      m_owner(owner)
{
    if (ClampTimerFactory())
        m_timer = ClampTimerFactory()(*this);
    else
        m_timer = std::make_unique<WxClampTimer>(this);
}

// Clearing the owner's pointer makes its methods, which test m_textCtrl, do nothing from here on.
// The timer is stopped before it is released so that it cannot fire into a dead field.
wxSpinCtrlDblTextCtrl::~wxSpinCtrlDblTextCtrl()
{
    if (m_owner != nullptr)
        m_owner->m_textCtrl = nullptr;
    m_owner = nullptr;
    if (m_timer && m_timer->IsRunning())
        m_timer->Stop();
    m_timer.reset();
}

// Every key restarts the countdown, even one the owner then swallows: keys at 0 and 600 ms let the
// timer elapse at 1600 ms. The owner decides through event.Skip() whether the native field gets
// the key.
void wxSpinCtrlDblTextCtrl::OnChar(wxKeyEvent &event)
{
    if (m_owner == nullptr)
        return; // dropped
    if (m_timer) {
        if (m_timer->IsRunning())
            m_timer->Stop();
        m_timer->Start(ClampDelayMs);
    }
    m_owner->OnChar(event);
}

void wxSpinCtrlDblTextCtrl::OnSetFocus(wxFocusEvent &event)
{
    // A pair of -1 selects the whole text, so the first key typed replaces the old number.
    SetSelection(-1, -1);
    event.Skip();
}

void wxSpinCtrlDblTextCtrl::OnKillFocus(wxFocusEvent &event)
{
    SetSelection(0, 0);
    if (m_owner != nullptr) {
        wxSpinCtrlDbl *owner = m_owner;
        if (owner->m_min > owner->m_value) {
            owner->SetValue(owner->m_min);
            owner->SendSpinEvent();
        }
        if (owner->m_max < owner->m_value) {
            owner->SetValue(owner->m_max);
            owner->SendSpinEvent();
        } else {
            // The value is within its bounds here, but the text may still be in the user's
            // spelling: "1.50" becomes "1.5" under "%lg". The event goes out even if the number
            // stayed the same.
            owner->SyncValueFromText(true);
        }
    }
    event.Skip();
}

void wxSpinCtrlDblTextCtrl::OnTimer(wxTimerEvent &) { ClampTimerElapsed(); }

// Relies on TrackTextValue having stored the typed number unchecked. With a range of 0 to 100,
// typing 250 makes the value 250; when the timer elapses it becomes 100 and one event is sent. A
// value inside the range causes no event.
void wxSpinCtrlDblTextCtrl::ClampTimerElapsed()
{
    if (m_owner != nullptr) {
        wxSpinCtrlDbl *owner = m_owner;
        if (owner->m_min > owner->m_value) {
            owner->SetValue(owner->m_min);
            owner->SendSpinEvent();
        } else if (owner->m_max < owner->m_value) {
            owner->SetValue(owner->m_max);
            owner->SendSpinEvent();
        }
    }
    if (m_timer && m_timer->IsRunning())
        m_timer->Stop();
}

// ---------------------------------------------------------------------------
// The spin control

wxIMPLEMENT_DYNAMIC_CLASS(wxSpinCtrlDbl, wxControl);

// Text and spin events of the two children are command events and travel up to this control, where
// wxID_ANY catches them.
wxBEGIN_EVENT_TABLE(wxSpinCtrlDbl, wxControl)
    EVT_SPIN_UP(wxID_ANY, wxSpinCtrlDbl::OnSpinUp)
    EVT_SPIN_DOWN(wxID_ANY, wxSpinCtrlDbl::OnSpinDown)
    EVT_TEXT(wxID_ANY, wxSpinCtrlDbl::TrackTextValue)
    EVT_TEXT_ENTER(wxID_ANY, wxSpinCtrlDbl::OnTextEnter)
    EVT_SET_FOCUS(wxSpinCtrlDbl::OnSetFocus)
    EVT_KILL_FOCUS(wxSpinCtrlDbl::OnKillFocus)
wxEND_EVENT_TABLE()

wxSpinCtrlDbl::wxSpinCtrlDbl() { Init(); }

wxSpinCtrlDbl::wxSpinCtrlDbl(wxWindow *parent, wxWindowID id, const wxString &value,
                             const wxPoint &pos, const wxSize &size, long style, int minimum,
                             int maximum, int initial, const wxString &name)
{
    Init();
    Create(parent, id, value, pos, size, style, double(minimum), double(maximum),
           double(initial), 0.1, -1, name);
}

// wxWidgets deletes child windows in the base class destructor, after this one. The field must
// lose its owner now, or its own destructor would write into members that no longer exist.
wxSpinCtrlDbl::~wxSpinCtrlDbl()
{
    if (m_textCtrl != nullptr)
        m_textCtrl->m_owner = nullptr;
    m_textCtrl = nullptr;
}

// Must run before Create, which uses the decimal point for the validator and the displayed text.
// Both constructors call it; an empty locale answer falls back to ".".
void wxSpinCtrlDbl::Init()
{
    const wxString point = wxLocale::GetInfo(wxLOCALE_DECIMAL_POINT, wxLOCALE_CAT_NUMBER);
    g_decimalPoint = point.empty() ? wxString(".") : point;
    g_localeDecimalPoint = g_decimalPoint != ".";
}

wxString wxSpinCtrlDbl::DecimalPoint() { return g_decimalPoint; }

bool wxSpinCtrlDbl::Create(wxWindow *parent, wxWindowID id, const wxString &value,
                           const wxPoint &pos, const wxSize &size, long style, double minimum,
                           double maximum, double initial, double increment, int digits,
                           const wxString &name)
{
    if (!wxControl::Create(parent, id, pos, size, style | wxBORDER_NONE, wxDefaultValidator,
                           name))
        return false;
    SetLabel(name);
    SetBackgroundColour(parent->GetBackgroundColour());
    SetForegroundColour(parent->GetForegroundColour());

    const wxSize best = DoGetBestSize();
    int width = size.x == -1 ? best.x : size.x;
    const int height = size.y == -1 ? best.y : size.y;

    // The button comes first because its real width decides how much is left for the text.
    m_spinButton = new wxSpinButton(this, id, wxPoint(0, 0), wxSize(-1, height),
                                    wxSP_VERTICAL | wxSP_ARROW_KEYS | wxSP_WRAP, "wxSpinButton");
    m_spinButton->SetRange(-SpinButtonRange, SpinButtonRange);
    m_spinButton->SetValue(0);
    const int buttonWidth = m_spinButton->GetSize().x;
    const int textWidth = TextWidth(width, buttonWidth);
    width = textWidth + buttonWidth;
    m_textCtrl = new wxSpinCtrlDblTextCtrl(this, id, value, wxPoint(0, 0),
                                           wxSize(textWidth, height), wxTE_RIGHT);

    SetDecimalValidator(minimum < 0);
    // Needs both children: it puts the text at the left edge and the button right after it.
    DoSetSize(pos.x, pos.y, width, height, wxSIZE_AUTO);
    m_textCtrl->SetMinSize(wxSize(textWidth, height));
    SetMinSize(wxSize(width, height));

    m_min = minimum;
    m_max = maximum;
    m_value = initial;
    m_defaultValue = initial;
    m_increment = increment;
    // Comes last because it builds the format and then shows m_value, which SetValue accepts only
    // within m_min and m_max. An initial number in range therefore replaces the text passed as
    // `value`: "7" with an initial 3 shows "3".
    SetDigits(digits, lg_fmt);
    return true;
}

// With "%.2lf" and a decimal comma, 2.5 is first printed as "2.50" and then becomes "2,50".
wxString wxSpinCtrlDbl::Format(double value) const
{
    wxString s = FormatC(m_format, value);
    if (g_localeDecimalPoint)
        s.Replace(".", g_decimalPoint);
    return s;
}

// Writes `*value` only on success. Infinite and NaN results count as no number.
bool wxSpinCtrlDbl::Parse(const wxString &text, double *value) const
{
    wxString s = text;
    if (g_localeDecimalPoint)
        s.Replace(g_decimalPoint, ".");
    double v = 0;
    if (!s.ToCDouble(&v) || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

void wxSpinCtrlDbl::SetValue(double value)
{
    if (m_textCtrl == nullptr || !InRange(value))
        return;
    const wxString s = Format(value);
    // The text is compared too, so a typed "5.0" is rewritten as "5" although the number is equal.
    if (value != m_value || s != m_textCtrl->GetValue()) {
        m_textCtrl->SetValue(s);
        // Clears the modified flag, so that SpinBy and Step find it set only after the user has
        // edited.
        m_textCtrl->DiscardEdits();
        // Assigned after the text on purpose: changing the text sends wxEVT_TEXT, and
        // TrackTextValue then stores the rounded number. With "%.2lf", 1.234 shows as "1.23" but
        // stays 1.234 here.
        m_value = value;
    }
}

// `force` matters only for text that is no number. "250" in a range of 0 to 100 parses, is refused
// by the other overload, and changes nothing.
void wxSpinCtrlDbl::SetValue(const wxString &text, bool force)
{
    if (m_textCtrl == nullptr)
        return;
    double v = 0;
    if (Parse(text, &v)) {
        SetValue(v);
    } else if (force) {
        m_textCtrl->SetValue(text);
        m_textCtrl->DiscardEdits();
    }
}

void wxSpinCtrlDbl::ResetValue() { SetValue(m_defaultValue); }

bool wxSpinCtrlDbl::HasRange() const { return m_min <= m_max; }

// Without a range every value passes. Both ends belong to the range.
bool wxSpinCtrlDbl::InRange(double value) const
{
    return !HasRange() || (m_min <= value && value <= m_max);
}

bool wxSpinCtrlDbl::NotAboveMaximum(double value) const { return !HasRange() || value <= m_max; }

// If the maximum is 2.666 and shows as "2.67", the parsed 2.67 would be out of range; the
// comparison with the formatted maximum avoids that refusal.
void wxSpinCtrlDbl::SyncValueFromText(bool notify)
{
    if (m_textCtrl == nullptr)
        return;
    const wxString text = m_textCtrl->GetValue();
    double v = 0;
    if (!Parse(text, &v))
        return;
    // The displayed maximum stands for the exact maximum.
    if (text == Format(m_max))
        v = m_max;
    // Text outside the range stays as typed; ClampTimerElapsed and OnKillFocus deal with it.
    if (!InRange(v))
        return;
    SetValue(v);
    if (notify)
        SendSpinEvent();
}

// Sends no spin event and may leave m_value outside the range until the clamping. Unfinished input
// such as "-" does not parse and keeps the last value.
void wxSpinCtrlDbl::TrackTextValue(wxCommandEvent &event)
{
    event.Skip();
    if (m_textCtrl == nullptr)
        return;
    const wxString text = m_textCtrl->GetValue();
    double v = 0;
    if (!Parse(text, &v) || v == m_value)
        return;
    // The displayed maximum stands for the exact maximum.
    m_value = text == Format(m_max) ? m_max : v;
}

// The bounds are stored first because SetValue tests against them. A value of 80 becomes 50 under
// a range of 0 to 50, without an event. A minimum above the maximum switches range checks off and
// leaves value and validator alone.
void wxSpinCtrlDbl::SetRange(double minimum, double maximum)
{
    m_min = minimum;
    m_max = maximum;
    if (minimum > maximum)
        return;
    if (m_value > maximum)
        SetValue(maximum);
    else if (m_value < minimum)
        SetValue(minimum);
    SetDecimalValidator(minimum < 0);
}

void wxSpinCtrlDbl::SetIncrement(double increment)
{
    m_increment = increment;
    SetValue(m_value);
}

// For lf_fmt `digits` counts decimals, for lg_fmt significant digits: with 2, 3.14159 shows as
// "3.14" or "3.1". The doubled percent sign survives the first formatting, giving "%.2lf". Below
// -1 nothing changes.
bool wxSpinCtrlDbl::SetDigits(int digits, int kind)
{
    if (digits < -1)
        return false;
    m_digits = digits;
    if (digits == -1) {
        m_format = "%lg";
    } else {
        const char *templ = kind == lf_fmt ? "%%.%dlf" : kind == le_fmt ? "%%.%dle" : "%%.%dlg";
        m_format = wxString::Format(templ, digits);
    }
    SetValue(m_value);
    return true;
}

void wxSpinCtrlDbl::SetDecimalValidator(bool allowMinus)
{
    if (m_textCtrl == nullptr)
        return;
    wxTextValidator validator(wxFILTER_INCLUDE_CHAR_LIST);
    validator.SetCharIncludes("0123456789" + g_decimalPoint + (allowMinus ? "-" : ""));
    m_textCtrl->SetValidator(validator);
}

// Leaves out the decimal point. A later SetRange with a valid range installs the decimal validator
// again, so call this after it.
void wxSpinCtrlDbl::SetNumericValidator(bool allowMinus)
{
    if (m_textCtrl == nullptr)
        return;
    wxTextValidator validator(wxFILTER_INCLUDE_CHAR_LIST);
    validator.SetCharIncludes(allowMinus ? "0123456789-" : "0123456789");
    m_textCtrl->SetValidator(validator);
}

bool wxSpinCtrlDbl::Enable(bool enable)
{
    // The base class answers false when the state is already the wanted one; the children are then
    // left as they are.
    if (!wxControl::Enable(enable))
        return false;
    if (m_textCtrl != nullptr)
        m_textCtrl->Enable(enable);
    if (m_spinButton != nullptr)
        m_spinButton->Enable(enable);
    return true;
}

bool wxSpinCtrlDbl::SetFont(const wxFont &font)
{
    if (m_textCtrl == nullptr)
        return false;
    return m_textCtrl->SetFont(font);
}

void wxSpinCtrlDbl::SendSpinEvent()
{
    wxSpinEvent event(wxEVT_SPINCTRL, GetId());
    event.SetEventObject(this);
    // The event's integer is only an approximation: 2.5 is reported as 3. Handlers get the exact
    // number from GetValue. Numbers beyond int are held at its limits, since converting them would
    // be undefined.
    const double rounded = std::trunc(m_value + 0.5);
    int integer = 0;
    if (rounded >= double(std::numeric_limits<int>::max()))
        integer = std::numeric_limits<int>::max();
    else if (rounded <= double(std::numeric_limits<int>::min()))
        integer = std::numeric_limits<int>::min();
    else
        integer = int(rounded);
    event.SetInt(integer);
    if (m_textCtrl != nullptr)
        event.SetString(m_textCtrl->GetValue());
    // Handlers run before this returns, so callers must have updated value and text beforehand.
    GetEventHandler()->ProcessEvent(event);
}

void wxSpinCtrlDbl::RecentreSpinButton()
{
    // After the button has finished its own handling of the click.
    CallAfter([this] {
        if (m_spinButton != nullptr && m_spinButton->GetValue() != 0)
            m_spinButton->SetValue(0);
    });
}

void wxSpinCtrlDbl::OnSpinUp(wxSpinEvent &)
{
    SpinBy(+1);
}

void wxSpinCtrlDbl::OnSpinDown(wxSpinEvent &)
{
    SpinBy(-1);
}

void wxSpinCtrlDbl::SpinBy(int direction)
{
    RecentreSpinButton();
    // Takes over typed text silently, so that the step which follows sends the only event.
    if (m_textCtrl != nullptr && m_textCtrl->IsModified())
        SyncValueFromText(false);
    const double t = m_value + direction * m_increment;
    // Between 0 and 1 with an increment of 0.1, a step up from 0.95 gives 1.05 and lands on 1. A
    // typed 250 in a range of 0 to 100 steps down to 249.9, which fits neither branch and is left
    // to the clamping.
    if (InRange(t)) {
        m_value = t;
        if (m_value > -0.000001 && m_value < 0.000001)
            m_value = 0;
        SetValue(m_value);
        SendSpinEvent();
    } else if (direction > 0 ? t > m_max : t < m_min) {
        // One step past the end lands on the end.
        m_value = direction > 0 ? m_max : m_min;
        SetValue(m_value);
        SendSpinEvent();
    }
}

void wxSpinCtrlDbl::OnTextEnter(wxCommandEvent &event)
{
    SyncValueFromText(true);
    event.Skip();
}

void wxSpinCtrlDbl::OnSetFocus(wxFocusEvent &event)
{
    if (m_textCtrl != nullptr)
        m_textCtrl->SetFocus();
    event.Skip();
}

void wxSpinCtrlDbl::OnKillFocus(wxFocusEvent &event)
{
    SyncValueFromText(true);
    event.Skip();
}

void wxSpinCtrlDbl::Step(double delta)
{
    if (m_textCtrl != nullptr && m_textCtrl->IsModified())
        SyncValueFromText(false);
    double target = m_value + delta;
    if (target > -0.000001 && target < 0.000001)
        target = 0; // no rounding residue such as 2.77556e-17
    SetValue(target);
    SendSpinEvent();
}

void wxSpinCtrlDbl::FocusNeighbour(bool forward)
{
    // Where the toolkit moves the focus itself (GTK), the navigation event
    // is left unhandled: the next (or previous) sibling that takes the focus
    // from the keyboard gets it.
    wxWindow *parent = GetParent();
    if (parent == nullptr)
        return;
    const wxWindowList &siblings = parent->GetChildren();
    const int count = int(siblings.size());
    int self = siblings.IndexOf(this);
    if (self == wxNOT_FOUND)
        return;
    for (int step = 1; step < count; ++step) {
        // Walks round the list once without reaching this control again. With four siblings and
        // this one at 1, forward tries 2, 3, 0 and backward 0, 3, 2.
        const int index = (self + (forward ? step : count - step)) % count;
        wxWindow *sibling = siblings[index];
        if (!sibling->IsTopLevel() && sibling->CanAcceptFocusFromKeyboard()) {
            sibling->SetFocusFromKbd();
            return;
        }
    }
}

// A key reaches the native field only through event.Skip(); a plain return swallows it.
void wxSpinCtrlDbl::OnChar(wxKeyEvent &event)
{
    // The modifiers multiply: with an increment of 0.1, Ctrl+Shift+Up moves by 0.1 * 20 = 2, and
    // Page Up by ten times that.
    double m = 1;
    if (event.ShiftDown())
        m = 2;
    if (event.ControlDown())
        m *= 10;
    if (event.AltDown())
        m *= 100;

    const int key = event.GetKeyCode();
    const wxString text = m_textCtrl != nullptr ? m_textCtrl->GetValue() : wxString();
    const long caret = m_textCtrl != nullptr ? m_textCtrl->GetInsertionPoint() : 0;

    switch (key) {
    case WXK_TAB: {
        if (wxWindow *parent = GetParent()) {
            wxNavigationKeyEvent nav;
            nav.SetDirection(!event.ShiftDown());
            nav.SetWindowChange(event.ControlDown());
            // Navigation starts from the whole control, not from the text field inside it, which
            // is no direct child of the parent.
            nav.SetCurrentFocus(this);
            nav.SetEventObject(parent);
            const bool handled = parent->GetEventHandler()->ProcessEvent(nav);
            if (!handled)
                FocusNeighbour(!event.ShiftDown());
        }
        return;
    }
    case WXK_ESCAPE:
        ResetValue();
        SendSpinEvent();
        return;
    case ',':
    case '.':
        // Either character is refused once the text holds a decimal point, which keeps it to one.
        if (text.Contains(g_decimalPoint))
            return;
        event.Skip();
        return;
    case '-':
        if (text.empty() || (!text.Contains("-") && caret == 0))
            event.Skip();
        return;
    case WXK_UP:
        Step(m_increment * m);
        return;
    case WXK_DOWN:
        Step(-m_increment * m);
        return;
    case WXK_PAGEUP:
        Step(m_increment * 10 * m);
        return;
    case WXK_PAGEDOWN:
        Step(-m_increment * 10 * m);
        return;
    default:
        break;
    }
    if (key >= '0' && key <= '9') {
        // A digit here would land before the minus sign and turn "-5" into "3-5".
        if (text.Contains("-") && caret == 0)
            return;
        const int point = text.Find(g_decimalPoint);
        if (m_digits >= 0 && point != wxNOT_FOUND && m_textCtrl != nullptr) {
            const long after = long(point) + long(g_decimalPoint.length());
            long from = 0, to = 0;
            m_textCtrl->GetSelection(&from, &to);
            // Refuses surplus decimals. With two digits, "1.25" has its point at 1, so `after` is
            // 2 and 4 - 2 = 2 places are taken. Typing before the point or over a selection is
            // still allowed, and m_digits of -1 sets no limit.
            if (caret >= after && long(text.length()) - after == m_digits && from == to)
                return;
        }
    }
    event.Skip();
}

wxSize wxSpinCtrlDbl::DoGetBestSize() const
{
    if (g_bestSize.x == -999) {
        g_bestSize = wxSize(60, 20);
        if (g_bestSize.x < 20)
            g_bestSize.x = 60;
        if (g_bestSize.y < 10)
            g_bestSize.y = 22;
    }
    return g_bestSize;
}

void wxSpinCtrlDbl::DoSetSize(int x, int y, int width, int height, int sizeFlags)
{
    const wxSize best = DoGetBestSize();
    if (width == -1)
        width = best.x;
    if (height == -1)
        height = best.y;
    const wxSize button = m_spinButton != nullptr ? m_spinButton->GetSize() : wxSize(15, 22);
    const int textWidth = TextWidth(width, button.x);
    width = textWidth + button.x;
    wxControl::DoSetSize(x, y, width, height, sizeFlags);
    if (m_textCtrl != nullptr)
        m_textCtrl->SetSize(0, 0, textWidth, height, wxSIZE_AUTO);
    if (m_spinButton != nullptr)
        m_spinButton->SetSize(textWidth, 0, button.x, height, wxSIZE_AUTO);
}

} // namespace commonui
