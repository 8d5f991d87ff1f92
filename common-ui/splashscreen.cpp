#include "common-ui/splashscreen.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/region.h>
#include <wx/frame.h>
#include <wx/utils.h>

#include "common-ui/uiutils.h"

namespace commonui
{

KVTModuleSplashScreen::KVTModuleSplashScreen(wxWindowID id, const wxArrayString *lines)
    : wxDialog(nullptr, id, wxString(), wxDefaultPosition, wxDefaultSize,
               wxBORDER_NONE | wxSTAY_ON_TOP | wxFRAME_SHAPED | wxFRAME_NO_TASKBAR),
      m_lines(lines)
{
    Bind(wxEVT_CLOSE_WINDOW, &KVTModuleSplashScreen::OnCloseWindow, this);
    for (const auto type :
         {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_RIGHT_DOWN,
          wxEVT_RIGHT_UP, wxEVT_AUX1_DOWN, wxEVT_AUX1_UP, wxEVT_AUX2_DOWN, wxEVT_AUX2_UP,
          wxEVT_MOTION, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DCLICK,
          wxEVT_AUX1_DCLICK, wxEVT_AUX2_DCLICK, wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW,
          wxEVT_MOUSEWHEEL})
        Bind(type, &KVTModuleSplashScreen::OnMouseEvent, this);
    Bind(wxEVT_KILL_FOCUS, &KVTModuleSplashScreen::OnDismiss, this);
    Bind(wxEVT_CHAR, &KVTModuleSplashScreen::OnDismiss, this);
    Bind(wxEVT_ACTIVATE, &KVTModuleSplashScreen::OnActivate, this);
    Bind(wxEVT_PAINT, &KVTModuleSplashScreen::OnPaint, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &KVTModuleSplashScreen::OnCaptureLost, this);

    m_bitmap = LoadCommonBitmap(wxT("Helper::ModuleSplash"));
    wxSafeYield();

    if (m_bitmap.IsOk()) {
        SetClientSize(m_bitmap.GetWidth(), m_bitmap.GetHeight());
        CentreOnScreen(wxBOTH);
        SetWindowStyle(wxFRAME_SHAPED);
        if (m_bitmap.GetMask())
            SetShape(wxRegion(m_bitmap));
        else
            SetShape(wxRegion(0, 0, m_bitmap.GetWidth(), m_bitmap.GetHeight()));
    } else {
        CentreOnScreen(wxBOTH);
        SetWindowStyle(wxFRAME_SHAPED);
    }

    SetCanFocus(true); // a window without controls takes keys itself
    SetFocus();
    Show(true);
    Refresh();
    Update();
    Raise();
    if (!HasCapture())
        CaptureMouse();
}

KVTModuleSplashScreen::~KVTModuleSplashScreen()
{
    if (HasCapture())
        ReleaseMouse();
    Show(false);
}

int KVTModuleSplashScreen::ShowModal()
{
    const int code = wxDialog::ShowModal();
    if (m_closed)
        Destroy();
    return code;
}

void KVTModuleSplashScreen::Draw(wxDC &dc) const
{
    if (m_bitmap.IsOk())
        dc.DrawBitmap(m_bitmap, 0, 0, true);
    if (!m_lines)
        return;
    for (size_t i = 0; i < m_lines->size(); ++i) {
        const wxString &line = (*m_lines)[i];
        if (line.empty())
            continue;
        dc.SetFont(MakeUiFont(8, i <= 2 ? 92 : 90));
        dc.DrawText(line, 140, -10 + 15 * static_cast<int>(i));
    }
}

void KVTModuleSplashScreen::OnPaint(wxPaintEvent &)
{
    wxPaintDC dc(this);
    Draw(dc);
}

void KVTModuleSplashScreen::OnMouseEvent(wxMouseEvent &event)
{
    if (event.ButtonDown())
        Close();
    event.Skip();
}

void KVTModuleSplashScreen::OnDismiss(wxEvent &event)
{
    Close();
    event.Skip();
}

void KVTModuleSplashScreen::OnActivate(wxActivateEvent &event)
{
    // Without a window manager X moves the focus with the pointer, and the
    // pointer entering the window makes it inactive and active again at
    // once; only a deactivation that still holds once the queued events are
    // handled closes the window.
    if (!event.GetActive())
        CallAfter([this] {
            if (!IsActive())
                Close();
        });
    event.Skip();
}

void KVTModuleSplashScreen::OnCaptureLost(wxMouseCaptureLostEvent &)
{
    // Nothing to undo: the capture only routes clicks outside to Close.
}

void KVTModuleSplashScreen::OnCloseWindow(wxCloseEvent &)
{
    if (m_closed)
        return;
    m_closed = true;
    if (HasCapture())
        ReleaseMouse();
    if (IsModal()) {
        // ShowModal destroys the window once the modal run has returned:
        // wxDialog::ShowModal still uses the window after its loop ends, and
        // a deletion pending from inside the loop would happen before that.
        EndModal(wxID_CANCEL);
        return;
    }
    Destroy();
}

} // namespace commonui
