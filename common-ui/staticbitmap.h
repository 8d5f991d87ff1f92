// An owner-drawn image button: one of five images by state (normal, mouse
// over, pressed, toggled, disabled), an optional rounded 3-D frame for the
// states without an image of their own, and a button-click command when
// clicked.
#pragma once

#include <memory>

#include <wx/bitmap.h>
#include <wx/control.h>

namespace commonui {

class KVTStaticBitmap : public wxControl
{
public:
    // Style bit kFrameStyle turns the frame on; it is replaced by
    // wxBORDER_NONE in the window style. `name` is accepted and not used.
    static constexpr long kFrameStyle = 0x4;

    KVTStaticBitmap(wxWindow *parent, wxWindowID id, const wxBitmap &bitmap,
                    const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxDefaultSize,
                    long style = 0, const wxString &name = "kvtStaticBitmap");
    ~KVTStaticBitmap() override;

    virtual void SetFrame(bool frame);
    virtual bool HasFrame() const { return m_frame; }
    virtual wxBitmap GetBitmap() const { return m_normal; }
    virtual wxBitmap GetHoverBitmap() const { return m_hover; }
    virtual wxBitmap GetPressedBitmap() const { return m_pressed; }
    virtual wxBitmap GetToggledBitmap() const { return m_toggledImage; }
    virtual wxBitmap GetDisabledBitmap() const { return m_disabled; }
    virtual void SetBitmap(const wxBitmap &bitmap);
    virtual void SetHoverBitmap(const wxBitmap &bitmap);
    virtual void SetPressedBitmap(const wxBitmap &bitmap);
    virtual void SetToggledBitmap(const wxBitmap &bitmap);
    virtual void SetDisabledBitmap(const wxBitmap &bitmap);
    virtual void SetToggled(bool toggled);
    virtual bool IsToggled() const { return m_toggled; }
    virtual void Disable();
    virtual void SetCentred(bool centred);

    bool Enable(bool enable = true) override;
    bool AcceptsFocus() const override { return false; }
    bool SetBackgroundColour(const wxColour &colour) override;

    // 0 normal, 1 mouse over, 2 pressed.
    int GetMouseState() const { return m_mouseState; }

    // A copy of `image` mixed with `colour`; `weight` (0..1) is the share of
    // the image. The image itself when it cannot be converted.
    static wxBitmap MakeDisabledBitmap(const wxColour &colour, const wxBitmap &image, double weight);

protected:
    wxSize DoGetBestSize() const override;

    virtual void OnSysColourChanged(wxSysColourChangedEvent &event);
    virtual void OnEraseBackground(wxEraseEvent &event);
    virtual void OnMove(wxMoveEvent &event);
    virtual void OnPaint(wxPaintEvent &event);
    virtual void OnMouse(wxMouseEvent &event);
    virtual void OnKillFocus(wxFocusEvent &event);

private:
    void RepaintAndRefresh();
    void DrawCache();
    void SendClick();
    bool PointerInside() const;

    wxBitmap m_normal;
    wxBitmap m_hover;
    wxBitmap m_pressed;
    wxBitmap m_toggledImage;
    wxBitmap m_disabled;
    std::unique_ptr<wxBitmap> m_cache;
    bool m_customDisabled = false;
    bool m_customBackground = false;
    bool m_repaint = true;
    bool m_toggled = false;
    bool m_frame = false;
    bool m_centred = true;
    int m_mouseState = 0;

    wxDECLARE_EVENT_TABLE();
};

} // namespace commonui
