#include "tests/support/guitest.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/uiaction.h>
#include <wx/window.h>

// After the toolkit's headers: Xlib defines macros (None, Status, Bool).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace guitest
{

namespace
{

void PumpOnce()
{
    if (wxTheApp != nullptr)
        wxTheApp->ProcessPendingEvents();
    if (wxEventLoopBase *loop = wxEventLoopBase::GetActive())
        loop->YieldFor(wxEVT_CATEGORY_ALL);
}

wxPoint At(wxWindow *window, const wxPoint &offset) { return window->GetScreenPosition() + offset; }

wxPoint Centre(wxWindow *window)
{
    const wxSize size = window->GetSize();
    return wxPoint(size.x / 2, size.y / 2);
}

wxImage GrabScreen(const wxRect &area)
{
    wxImage image;
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr || area.width <= 0 || area.height <= 0) {
        if (display != nullptr)
            XCloseDisplay(display);
        return image;
    }
    XSync(display, False);
    const Window root = DefaultRootWindow(display);
    XWindowAttributes screen;
    XGetWindowAttributes(display, root, &screen);
    // Only the part of the area that lies on the screen; the rest stays black.
    const wxRect visible = area.Intersect(wxRect(0, 0, screen.width, screen.height));
    image.Create(area.width, area.height, true);
    if (!visible.IsEmpty()) {
        if (XImage *x = XGetImage(display, root, visible.x, visible.y, visible.width,
                                  visible.height, AllPlanes, ZPixmap)) {
            for (int y = 0; y < visible.height; ++y)
                for (int col = 0; col < visible.width; ++col) {
                    const unsigned long pixel = XGetPixel(x, col, y);
                    image.SetRGB(visible.x - area.x + col, visible.y - area.y + y,
                                 (pixel & x->red_mask) >> __builtin_ctzl(x->red_mask),
                                 (pixel & x->green_mask) >> __builtin_ctzl(x->green_mask),
                                 (pixel & x->blue_mask) >> __builtin_ctzl(x->blue_mask));
                }
            XDestroyImage(x);
        }
    }
    XCloseDisplay(display);
    return image;
}

} // namespace

void Pump(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        PumpOnce();
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < end);
    PumpOnce();
}

bool WaitFor(const std::function<bool()> &done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return done();
        PumpOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void Later(const std::function<void()> &step) { wxTheApp->CallAfter(step); }

void MoveMouse(const wxPoint &screen)
{
    wxUIActionSimulator sim;
    sim.MouseMove(screen);
    Pump(30);
}

void Click(wxWindow *window) { Click(window, Centre(window)); }

void Click(wxWindow *window, const wxPoint &offset)
{
    wxUIActionSimulator sim;
    sim.MouseMove(At(window, offset));
    Pump(30);
    sim.MouseClick();
    Pump(50);
}

void Press(wxWindow *window, const wxPoint &offset)
{
    wxUIActionSimulator sim;
    sim.MouseMove(At(window, offset));
    Pump(30);
    sim.MouseDown();
    Pump(50);
}

void Release(wxWindow *window, const wxPoint &offset) { ReleaseAt(At(window, offset)); }

void ReleaseAt(const wxPoint &screen)
{
    wxUIActionSimulator sim;
    sim.MouseMove(screen);
    Pump(30);
    sim.MouseUp();
    Pump(50);
}

void Key(int keycode, int modifiers)
{
    wxUIActionSimulator sim;
    sim.Char(keycode, modifiers);
    Pump(30);
}

void Type(const wxString &text)
{
    wxUIActionSimulator sim;
    sim.Text(text.utf8_str());
    Pump(50);
}

namespace
{

// Runs `send` on a connection of its own and waits until the server has
// taken what it sent.
template <class Send>
void SendToServer(Send send)
{
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    send(display);
    XSync(display, False);
    XCloseDisplay(display);
}

} // namespace

void QueueKey(int keycode)
{
    KeySym symbol = NoSymbol;
    switch (keycode) {
    case WXK_RETURN:
        symbol = XK_Return;
        break;
    case WXK_ESCAPE:
        symbol = XK_Escape;
        break;
    case WXK_TAB:
        symbol = XK_Tab;
        break;
    default:
        if (keycode >= 0x20 && keycode < 0x7f)
            symbol = static_cast<KeySym>(keycode);
    }
    SendToServer([symbol](Display *display) {
        const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
        if (code == 0)
            return;
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
    });
}

void QueueClick(const wxPoint &screen)
{
    SendToServer([screen](Display *display) {
        XTestFakeMotionEvent(display, -1, screen.x, screen.y, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
    });
}

bool Focus(wxWindow *window)
{
    window->SetFocus();
    return WaitFor([window] { return wxWindow::FindFocus() == window; }, 2000);
}

wxImage Screenshot(wxWindow *window)
{
    Pump(50);
    // Read the pixels from the X server itself: a screen device context of
    // the toolkit may hand back an earlier copy of the screen.
    const wxRect area(window->GetScreenPosition(), window->GetSize());
    return GrabScreen(area);
}

std::string SaveScreenshot(wxWindow *window, const std::string &name)
{
    const char *env = std::getenv("QUILLAR_ARTIFACTS");
    const std::filesystem::path folder = env != nullptr && *env ? env : QUILLAR_ARTIFACTS_DIR;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string path = (folder / (name + ".png")).string();
    if (!Screenshot(window).SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG))
        return std::string();
    return path;
}

double ImageDifference(const wxImage &a, const wxImage &b, int tolerance)
{
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize())
        return 1.0;
    const long pixels = long(a.GetWidth()) * a.GetHeight();
    if (pixels == 0)
        return 0.0;
    const unsigned char *p = a.GetData();
    const unsigned char *q = b.GetData();
    long differing = 0;
    for (long i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(p[3 * i + c]) - int(q[3 * i + c])) > tolerance) {
                ++differing;
                break;
            }
    return double(differing) / double(pixels);
}

} // namespace guitest
