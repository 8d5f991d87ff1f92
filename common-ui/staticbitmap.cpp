/*
 * Draws an image button into an off-screen bitmap the size of the client area and copies it to the
 * window on paint. Setters and mouse events change the stored state and mark that bitmap stale,
 * and the next paint redraws it. The mouse state, the toggled flag and the enabled flag decide
 * which image appears and whether the frame does. Releasing a press that is still held inside the
 * control sends the button command, as does a double click. The disabled image is mixed from the
 * normal one and the background until the caller supplies one.
 */
#include "common-ui/staticbitmap.h"

#include <algorithm>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/settings.h>

namespace commonui {

wxBEGIN_EVENT_TABLE(KVTStaticBitmap, wxControl)
    EVT_SYS_COLOUR_CHANGED(KVTStaticBitmap::OnSysColourChanged)
    EVT_ERASE_BACKGROUND(KVTStaticBitmap::OnEraseBackground)
    EVT_PAINT(KVTStaticBitmap::OnPaint)
    EVT_MOVE(KVTStaticBitmap::OnMove)
    EVT_LEFT_DOWN(KVTStaticBitmap::OnMouse)
    EVT_LEFT_UP(KVTStaticBitmap::OnMouse)
    EVT_LEFT_DCLICK(KVTStaticBitmap::OnMouse)
    EVT_MIDDLE_DOWN(KVTStaticBitmap::OnMouse)
    EVT_MIDDLE_UP(KVTStaticBitmap::OnMouse)
    EVT_MIDDLE_DCLICK(KVTStaticBitmap::OnMouse)
    EVT_RIGHT_DOWN(KVTStaticBitmap::OnMouse)
    EVT_RIGHT_UP(KVTStaticBitmap::OnMouse)
    EVT_RIGHT_DCLICK(KVTStaticBitmap::OnMouse)
    EVT_MOTION(KVTStaticBitmap::OnMouse)
    EVT_LEAVE_WINDOW(KVTStaticBitmap::OnMouse)
    EVT_ENTER_WINDOW(KVTStaticBitmap::OnMouse)
    EVT_MOUSEWHEEL(KVTStaticBitmap::OnMouse)
    EVT_KILL_FOCUS(KVTStaticBitmap::OnKillFocus)
wxEND_EVENT_TABLE()

namespace {

// `t` is the share of `b` and must lie in 0..1 so that the result fits a byte. With t = 0.25,
// channels 100 and 200 give 125.
wxColour Mix(const wxColour &a, const wxColour &b, double t)
{
    const auto channel = [t](int x, int y) { return static_cast<unsigned char>(x * (1.0 - t) + y * t + 0.5); };
    return wxColour(channel(a.Red(), b.Red()), channel(a.Green(), b.Green()), channel(a.Blue(), b.Blue()));
}

// Rows 1 and H - 2 are inset by 3, rows 2 and H - 3 by 2, the others by 1.
int FaceInset(int y, int height)
{
    // The larger inset is tested first and wins where rows coincide: with height 4, row 2 is also
    // row H - 2 and gets 3.
    if (y == 1 || y == height - 2)
        return 3;
    if (y == 2 || y == height - 3)
        return 2;
    return 1;
}

} // namespace

KVTStaticBitmap::KVTStaticBitmap(wxWindow *parent, wxWindowID id, const wxBitmap &bitmap, const wxPoint &pos,
                                 const wxSize &size, long style, const wxString & /*name*/)
{
    if (style & kFrameStyle) {
        m_frame = true;
        style = (style & ~kFrameStyle) | wxBORDER_NONE;
    }
    wxControl::Create(parent, id, pos, size, style, wxDefaultValidator, wxControlNameStr);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // The image has to be set before SetInitialSize, which fills default sizes from DoGetBestSize.
    SetBitmap(bitmap);
    SetInitialSize(size);
    // Once the capture is lost the button release may never arrive here, so the state goes back to
    // 0 instead of staying pressed. wxWidgets also expects a window that captures the mouse to
    // handle this event.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent &) {
        if (m_mouseState != 0) {
            m_mouseState = 0;
            RepaintAndRefresh();
        }
    });
}

KVTStaticBitmap::~KVTStaticBitmap()
{
    if (HasCapture())
        ReleaseMouse();
}

// Only marks the cache stale and asks for a paint, so several setters in a row cost one DrawCache.
void KVTStaticBitmap::RepaintAndRefresh()
{
    m_repaint = true;
    Refresh(true);
}

void KVTStaticBitmap::SetFrame(bool frame)
{
    if (frame == m_frame)
        return;
    m_frame = frame;
    // Setting the same image again recomputes the best size, which depends on the frame, and
    // repaints.
    SetBitmap(m_normal);
}

void KVTStaticBitmap::SetBitmap(const wxBitmap &bitmap)
{
    m_normal = bitmap;
    // The derived image has the background mixed in, so it is rebuilt whenever the image or the
    // colour changes; one set by the caller is left alone.
    if (!m_customDisabled)
        m_disabled = MakeDisabledBitmap(GetBackgroundColour(), m_normal, 0.5);
    InvalidateBestSize();
    RepaintAndRefresh();
}

void KVTStaticBitmap::SetHoverBitmap(const wxBitmap &bitmap)
{
    m_hover = bitmap;
    InvalidateBestSize();
    if (m_mouseState == 1)
        RepaintAndRefresh();
}

void KVTStaticBitmap::SetPressedBitmap(const wxBitmap &bitmap)
{
    m_pressed = bitmap;
    InvalidateBestSize();
    if (m_mouseState == 2)
        RepaintAndRefresh();
}

void KVTStaticBitmap::SetToggledBitmap(const wxBitmap &bitmap)
{
    m_toggledImage = bitmap;
    InvalidateBestSize();
    if (m_toggled)
        RepaintAndRefresh();
}

void KVTStaticBitmap::SetDisabledBitmap(const wxBitmap &bitmap)
{
    // Nothing resets this flag, so the derived image is not used again. After an invalid bitmap,
    // DrawCache shows the normal image while the control is disabled.
    m_customDisabled = true;
    m_disabled = bitmap;
    InvalidateBestSize();
    if (m_mouseState == 0 && !IsEnabled())
        RepaintAndRefresh();
}

void KVTStaticBitmap::SetToggled(bool toggled)
{
    if (toggled == m_toggled)
        return;
    m_toggled = toggled;
    RepaintAndRefresh();
}

void KVTStaticBitmap::SetCentred(bool centred)
{
    m_centred = centred;
    RepaintAndRefresh();
}

bool KVTStaticBitmap::Enable(bool enable)
{
    const bool changed = wxControl::Enable(enable);
    RepaintAndRefresh();
    return changed;
}

void KVTStaticBitmap::Disable()
{
    Enable(false);
}

bool KVTStaticBitmap::SetBackgroundColour(const wxColour &colour)
{
    const bool changed = wxControl::SetBackgroundColour(colour);
    if (changed)
        m_customBackground = true;
    if (!m_customDisabled)
        m_disabled = MakeDisabledBitmap(GetBackgroundColour(), m_normal, 0.5);
    RepaintAndRefresh();
    return changed;
}

wxSize KVTStaticBitmap::DoGetBestSize() const
{
    wxSize best(0, 0);
    // Width and height are maximised separately, so a change among these images needs no new
    // layout. Images of 16 x 16 and 20 x 12 give 20 x 16, or 24 x 22 with the frame.
    for (const wxBitmap *image : {&m_normal, &m_disabled, &m_hover, &m_pressed})
        if (image->IsOk()) {
            best.x = std::max(best.x, image->GetWidth());
            best.y = std::max(best.y, image->GetHeight());
        }
    if (m_frame) {
        best.x += 4;
        best.y += 6;
    }
    CacheBestSize(best);
    return best;
}

wxBitmap KVTStaticBitmap::MakeDisabledBitmap(const wxColour &colour, const wxBitmap &image, double weight)
{
    if (!image.IsOk())
        return image;
    weight = std::clamp(weight, 0.0, 1.0);
    // The weight becomes a fixed-point share of 256. For 0.5 it is 128, so background 200 and
    // pixel 100 give (25600 + 12800) >> 8 = 150. At 256 the pixel is unchanged, and no sum exceeds
    // a byte after the shift.
    const int w = static_cast<int>(weight * 256 + 0.5);
    wxImage pixels = image.ConvertToImage();
    if (!pixels.IsOk())
        return image;
    unsigned char *data = pixels.GetData();
    const unsigned char background[3] = {colour.Red(), colour.Green(), colour.Blue()};
    const size_t count = static_cast<size_t>(pixels.GetWidth()) * pixels.GetHeight();
    for (size_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            data[3 * i + c] = static_cast<unsigned char>(((256 - w) * background[c] + w * data[3 * i + c]) >> 8);
    wxBitmap result(pixels);
    return result.IsOk() ? result : image;
}

bool KVTStaticBitmap::PointerInside() const
{
    const wxPoint pos = ScreenToClient(wxGetMousePosition());
    const wxSize size = GetSize();
    return pos.x >= 0 && pos.y >= 0 && pos.x < size.x && pos.y < size.y;
}

void KVTStaticBitmap::SendClick()
{
    wxCommandEvent click(wxEVT_COMMAND_BUTTON_CLICKED, GetId());
    click.SetEventObject(this);
    // Handlers run before this returns and may have begun to destroy the control, which is why
    // OnMouse tests IsBeingDeleted after each click.
    Command(click);
}

void KVTStaticBitmap::OnMouse(wxMouseEvent &event)
{
    if (IsBeingDeleted())
        return;
    int state = m_mouseState;
    if (IsEnabled()) {
        if (event.Entering()) {
            state = (event.LeftIsDown() && HasCapture()) ? 2 : 1;
        } else if (event.Leaving()) {
            state = 0;
        } else if (event.LeftDown()) {
            // The capture brings the release here even when the pointer has left the control.
            if (!HasCapture())
                CaptureMouse();
            state = 2;
        } else if (event.LeftUp()) {
            // The capture ends before the click is sent, so a handler that opens a dialog does not
            // run with the mouse held.
            if (HasCapture())
                ReleaseMouse();
            // Dragging out set the state to 0, so a release outside sends no click.
            if (state == 2) {
                SendClick();
                if (IsBeingDeleted())
                    return;
            }
            state = PointerInside() ? 1 : 0;
        } else if (event.LeftDClick()) {
            // The second press of a double click arrives as this event instead of LeftDown and
            // clicks at once. State 1 then keeps the following release from sending another click.
            SendClick();
            if (IsBeingDeleted())
                return;
            state = 1;
        } else if (event.LeftIsDown() && HasCapture()) {
            const bool inside = PointerInside();
            if (state != 0 && !inside)
                state = 0;
            else if (state == 0 && inside)
                state = 2;
        }
    } else if (event.Leaving()) {
        state = 0;
    }

    if (state != m_mouseState) {
        const int old = m_mouseState;
        m_mouseState = state;
        // The frame itself depends on the state, so a framed control is redrawn at every change.
        // Without a frame only a different picture counts: with neither hover nor pressed image,
        // going from 1 to 2 redraws nothing.
        if (m_frame) {
            RepaintAndRefresh();
        } else {
            // What each state shows: without a pressed image the pressed state
            // shows the hover image, and without that the normal one.
            const auto shown = [this](int s) {
                if (s == 1 || (s == 2 && !m_pressed.IsOk()))
                    return m_hover.IsOk() ? 1 : 0;
                return s;
            };
            if (shown(old) != shown(state))
                RepaintAndRefresh();
        }
    }
    event.Skip();
}

void KVTStaticBitmap::OnPaint(wxPaintEvent & /*event*/)
{
    // Created before the early returns, because a paint handler must construct a wxPaintDC even
    // when it draws nothing.
    wxPaintDC dc(this);
    if (!IsShown())
        return;
    const wxSize client = GetClientSize();
    if (client.x <= 0 || client.y <= 0)
        return;
    if (m_cache && m_cache->GetSize() != client)
        m_cache.reset();
    if (!m_cache) {
        m_cache = std::make_unique<wxBitmap>(client.x, client.y);
        m_repaint = true;
    }
    if (m_repaint)
        DrawCache();
    dc.DrawBitmap(*m_cache, 0, 0, false);
}

void KVTStaticBitmap::DrawCache()
{
    const int W = m_cache->GetWidth();
    const int H = m_cache->GetHeight();

    // 1. Which image, and whether and how the frame is drawn.
    wxBitmap image = m_normal;
    bool frame = m_frame;
    bool sunken = m_toggled && m_frame;
    // Disabled comes before toggled, and toggled before the mouse state. A state with an image of
    // its own drops the frame; otherwise the normal image is drawn with the frame, if that is
    // turned on.
    if (!IsEnabled()) {
        if (m_disabled.IsOk()) {
            image = m_disabled;
            frame = false;
        }
    } else if (sunken) {
        if (m_toggledImage.IsOk()) {
            image = m_toggledImage;
            frame = false;
        } else if (m_pressed.IsOk()) {
            image = m_pressed;
            frame = false;
        }
    } else if (m_mouseState == 1) {
        if (m_hover.IsOk()) {
            image = m_hover;
            frame = false;
        }
    } else if (m_mouseState == 2) {
        if (m_pressed.IsOk()) {
            image = m_pressed;
            frame = false;
        } else if (m_hover.IsOk()) {
            image = m_hover;
            frame = false;
        }
        sunken = true;
    } else {
        // At rest the control is flat, even with the frame turned on.
        frame = false;
    }

    wxMemoryDC dc(*m_cache);
    const wxColour background = GetBackgroundColour();
    dc.SetBackground(wxBrush(background));
    dc.Clear();

    // 3. Colours.
    wxColour faceTop, faceBottom, upperEdge, lowerEdge;
    if (!sunken) {
        faceTop = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
        faceBottom = wxSystemSettings::GetColour(wxSYS_COLOUR_ACTIVEBORDER);
        upperEdge = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
        lowerEdge = wxSystemSettings::GetColour(wxSYS_COLOUR_3DDKSHADOW);
    } else if (m_toggled) {
        faceTop = faceBottom = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
        upperEdge = wxSystemSettings::GetColour(wxSYS_COLOUR_3DDKSHADOW);
        lowerEdge = wxSystemSettings::GetColour(wxSYS_COLOUR_3DLIGHT);
    } else {
        faceTop = faceBottom = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
        upperEdge = wxSystemSettings::GetColour(wxSYS_COLOUR_3DDKSHADOW);
        lowerEdge = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    }

    // 4. The face: a rounded rectangle with a vertical gradient.
    if (frame) {
        dc.SetPen(wxPen(background));
        dc.SetBrush(wxBrush(faceTop));
        dc.DrawRoundedRectangle(0, 0, W, H, 4);
        for (int y = 1; y <= H - 2; ++y) {
            // Squaring keeps the upper part close to faceTop: with H = 20, row 10 has t = 0.25 and
            // row 18 has 0.81.
            const double t = (static_cast<double>(y) / H) * (static_cast<double>(y) / H);
            dc.SetPen(wxPen(Mix(faceTop, faceBottom, t)));
            const int inset = FaceInset(y, H);
            // DrawLine leaves out its end point, so the right margin equals the left one.
            dc.DrawLine(inset, y, W - inset, y);
        }
    }

    // 5. The image.
    if (image.IsOk()) {
        // An image larger than the control gets a negative offset and is cropped on both sides.
        // The fixed position 2, 3 is half of what the frame adds to the best size.
        if (m_centred)
            dc.DrawBitmap(image, (W - image.GetWidth()) / 2, (H - image.GetHeight()) / 2, true);
        else
            dc.DrawBitmap(image, 2, 3, true);
    }

    // 6. The edges.
    if (frame) {
        dc.SetPen(wxPen(upperEdge));
        dc.DrawLine(3, 0, W - 3, 0);
        for (int y = 1; y <= H - 2; ++y) {
            // One pixel outside the face, so the edge follows the rounded corners: 2 in the
            // outermost of these rows, then 1, then 0 along the sides.
            const int inset = FaceInset(y, H) - 1;
            const double t = (y / static_cast<double>(H)) * (y / static_cast<double>(H));
            const wxColour face = Mix(faceTop, faceBottom, t);
            // Full edge colour along the sides, a quarter face in the rows
            // that bend into the corners.
            const double share = inset == 0 ? 0.0 : (inset == 1 ? 0.25 : 0.5);
            const wxColour edge = y < H / 2 ? upperEdge : lowerEdge;
            dc.SetPen(wxPen(Mix(edge, face, share)));
            dc.DrawPoint(inset, y);
            dc.DrawPoint(W - 1 - inset, y);
        }
        dc.SetPen(wxPen(lowerEdge));
        dc.DrawLine(3, H - 1, W - 3, H - 1);
        // These four pixels lie diagonally in the corners, where the loop above draws nothing;
        // half edge and half face softens the curve.
        dc.SetPen(wxPen(Mix(upperEdge, faceTop, 0.5)));
        dc.DrawPoint(1, 1);
        dc.DrawPoint(W - 2, 1);
        dc.SetPen(wxPen(Mix(lowerEdge, faceBottom, 0.5)));
        dc.DrawPoint(1, H - 2);
        dc.DrawPoint(W - 2, H - 2);
    }
    // The bitmap must be released from this DC before OnPaint can draw it on another one.
    dc.SelectObject(wxNullBitmap);
    m_repaint = false;
}

void KVTStaticBitmap::OnSysColourChanged(wxSysColourChangedEvent &event)
{
    // A default background follows the system colours, so the mixed image may be out of date.
    if (!m_customDisabled)
        m_disabled = MakeDisabledBitmap(GetBackgroundColour(), m_normal, 0.5);
    RepaintAndRefresh();
    event.Skip();
}

// Left empty so that nothing is erased before OnPaint covers the whole client area, which would
// flicker.
void KVTStaticBitmap::OnEraseBackground(wxEraseEvent & /*event*/) {}

void KVTStaticBitmap::OnMove(wxMoveEvent &event)
{
    event.Skip();
}

void KVTStaticBitmap::OnKillFocus(wxFocusEvent &event)
{
    event.Skip();
}

} // namespace commonui
