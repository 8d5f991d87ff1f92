// A decimal spin control: a right-aligned text field with a vertical spin
// button. The value follows the typing; it is pulled back into the range one
// second after the last key and when the field loses the focus. Changes made
// by the arrows, the keys and the clamping send wxEVT_SPINCTRL.
#pragma once

#include <functional>
#include <memory>

#include <wx/control.h>
#include <wx/spinbutt.h>
#include <wx/spinctrl.h>
#include <wx/timer.h>

#include "common-ui/textctrl.h"

namespace commonui {

class wxSpinCtrlDbl;
class wxSpinCtrlDblTextCtrl;

// The one-shot timer that clamps a typed value. The text field makes it
// through the factory below; tests install their own to run it by hand.
class SpinClampTimer
{
public:
    virtual ~SpinClampTimer() = default;
    // Starts (or restarts) the timer as a one-shot of `milliseconds`.
    virtual void Start(int milliseconds) = 0;
    virtual void Stop() = 0;
    virtual bool IsRunning() const = 0;
};

// Makes the clamp timer of `field`; when it elapses it calls
// field.ClampTimerElapsed().
using SpinClampTimerFactory = std::function<std::unique_ptr<SpinClampTimer>(wxSpinCtrlDblTextCtrl &field)>;

// Installs `factory` (an empty one restores the wxTimer) for text fields
// created from now on and answers the factory it replaces.
SpinClampTimerFactory SetSpinClampTimerFactory(SpinClampTimerFactory factory);

// The text field of wxSpinCtrlDbl.
class wxSpinCtrlDblTextCtrl : public KVTTextCtrl
{
public:
    // Delay between the last key and the clamping of the typed value.
    static constexpr int ClampDelayMs = 1000;

    wxSpinCtrlDblTextCtrl(wxSpinCtrlDbl *owner, wxWindowID id, const wxString &value,
                          const wxPoint &pos, const wxSize &size, long style);
    ~wxSpinCtrlDblTextCtrl() override;

    // Pulls the owner's value into its range (with an event) and stops the
    // clamp timer.
    void ClampTimerElapsed();

private:
    friend class wxSpinCtrlDbl;

    void OnChar(wxKeyEvent &event);
    void OnSetFocus(wxFocusEvent &event);
    void OnKillFocus(wxFocusEvent &event);
    void OnTimer(wxTimerEvent &event);

    wxSpinCtrlDbl *m_owner;
    std::unique_ptr<SpinClampTimer> m_timer;

    wxDECLARE_EVENT_TABLE();
};

class wxSpinCtrlDbl : public wxControl
{
public:
    // Display format kinds of SetDigits.
    enum FormatKind { lf_fmt = 0, le_fmt = 1, lg_fmt = 2 };

    wxSpinCtrlDbl();
    wxSpinCtrlDbl(wxWindow *parent, wxWindowID id, const wxString &value = wxEmptyString,
                  const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxDefaultSize,
                  long style = 0, int minimum = 0, int maximum = 100, int initial = 0,
                  const wxString &name = "wxSpinCtrlDbl");
    ~wxSpinCtrlDbl() override;

    bool Create(wxWindow *parent, wxWindowID id, const wxString &value = wxEmptyString,
                const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxDefaultSize,
                long style = 0, double minimum = 0, double maximum = 100, double initial = 0,
                double increment = 0.1, int digits = -1, const wxString &name = "wxSpinCtrlDbl");

    double GetValue() const { return m_value; }
    double GetMin() const { return m_min; }
    double GetMax() const { return m_max; }
    double GetIncrement() const { return m_increment; }
    int GetDigits() const { return m_digits; }
    wxSpinCtrlDblTextCtrl *GetTextCtrl() const { return m_textCtrl; }
    wxSpinButton *GetSpinButton() const { return m_spinButton; }

    // A text that parses as a number goes to SetValue(double); otherwise,
    // only when `force`, the text is shown as it is and the value kept.
    virtual void SetValue(const wxString &text, bool force);
    // Shows `value` in the display format; values out of range are ignored.
    virtual void SetValue(double value);
    // Back to the value given at creation.
    virtual void ResetValue();
    // A range exists when minimum <= maximum.
    virtual bool HasRange() const;
    virtual bool InRange(double value) const;
    virtual bool NotAboveMaximum(double value) const;
    // Takes the text's value when it parses and lies in the range; sends
    // an event when `notify`.
    virtual void SyncValueFromText(bool notify);
    // Makes the value follow the text as it is typed (no range test).
    virtual void TrackTextValue(wxCommandEvent &event);

    void SetRange(double minimum, double maximum);
    void SetIncrement(double increment);
    // digits >= -1; kind: lf_fmt, le_fmt or lg_fmt (-1 only "%lg").
    bool SetDigits(int digits, int kind = lg_fmt);
    void SetDecimalValidator(bool allowMinus);
    void SetNumericValidator(bool allowMinus);

    bool Enable(bool enable = true) override;
    bool SetFont(const wxFont &font) override;

    // The decimal point of the interface locale, read when a control is made.
    static wxString DecimalPoint();

protected:
    wxSize DoGetBestSize() const override;
    void DoSetSize(int x, int y, int width, int height, int sizeFlags = wxSIZE_AUTO) override;

private:
    friend class wxSpinCtrlDblTextCtrl;

    void Init();
    void SendSpinEvent();
    void RecentreSpinButton();
    void FocusNeighbour(bool forward);
    void Step(double delta);
    wxString Format(double value) const;
    bool Parse(const wxString &text, double *value) const;

    void OnSpinUp(wxSpinEvent &event);
    void OnSpinDown(wxSpinEvent &event);
    // One increment up (+1) or down (-1); a step past the range lands on its end.
    void SpinBy(int direction);
    void OnTextEnter(wxCommandEvent &event);
    void OnSetFocus(wxFocusEvent &event);
    void OnKillFocus(wxFocusEvent &event);
    void OnChar(wxKeyEvent &event);

    wxSpinButton *m_spinButton = nullptr;
    wxSpinCtrlDblTextCtrl *m_textCtrl = nullptr;
    double m_min = 0;
    double m_max = 100;
    double m_value = 0;
    double m_defaultValue = 0;
    double m_increment = 0.1;
    int m_digits = -1;
    wxString m_format;

    wxDECLARE_DYNAMIC_CLASS(wxSpinCtrlDbl);
    wxDECLARE_EVENT_TABLE();
};

} // namespace commonui
