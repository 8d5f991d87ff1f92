// The About window: the "Helper::ModuleSplash" image with lines of text
// over it, closed by any click, key or loss of focus.
#pragma once

#include <wx/arrstr.h>
#include <wx/bitmap.h>
#include <wx/dialog.h>

class wxDC;

namespace commonui {

class KVTModuleSplashScreen : public wxDialog
{
public:
    // Creates, shapes, centres and shows the window and captures the mouse.
    // `lines` stays the caller's and must outlive the window. Lines 0 to 2
    // are drawn in the bold interface font, later ones in normal weight, all
    // 8 points; line i at x 140, y -10 + 15 i (its top); an empty line is
    // not drawn. Destroys itself when closed, which also ends a modal run
    // (then the window is destroyed once ShowModal has returned).
    KVTModuleSplashScreen(wxWindowID id, const wxArrayString *lines);
    ~KVTModuleSplashScreen() override;

    // Runs the window modally; when it was closed it is destroyed after the
    // run (create it with new and do not touch it afterwards).
    int ShowModal() override;

    // Draws the image and the lines on `dc` (what the window paints).
    void Draw(wxDC &dc) const;

private:
    void OnCloseWindow(wxCloseEvent &event);
    void OnMouseEvent(wxMouseEvent &event);
    void OnDismiss(wxEvent &event);
    void OnActivate(wxActivateEvent &event);
    void OnPaint(wxPaintEvent &event);
    void OnCaptureLost(wxMouseCaptureLostEvent &event);

    wxBitmap m_bitmap;
    const wxArrayString *m_lines = nullptr;
    bool m_closed = false;
};

} // namespace commonui
