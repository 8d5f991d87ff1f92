// The one window of the stand-ins of the suite's other programs: shown until
// it is closed or ended (or after "lifetime" seconds of "<Library>.conf",
// 300 by default), its id logged as "window=<X11 window id>" once it is
// mapped, "no display" logged when no X display can be opened.
#pragma once

#include <poll.h>

#include <cstring>
#include <ctime>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/simcontrol.h"

namespace simcontrol {

// Shows the window with the class hint `name` / `className` and the title
// `title` for `library`; the program's exit status (1 without a display).
inline int RunStandInWindow(const std::string &library, const std::string &name,
                            const std::string &className, const std::string &title)
{
    const long lifetime = Number(ReadControl(library), "lifetime", 300);

    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        Log(library, "no display");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 40, 40, 400, 300,
                                              1, BlackPixel(display, screen),
                                              WhitePixel(display, screen));
    std::string resName = name, resClass = className;
    XClassHint hint;
    hint.res_name = resName.data();
    hint.res_class = resClass.data();
    XSetClassHint(display, window, &hint);
    XStoreName(display, window, title.c_str());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(title.data()), static_cast<int>(title.size()));
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XSelectInput(display, window, StructureNotifyMask | ExposureMask);
    XMapWindow(display, window);
    XFlush(display);

    const time_t end = time(nullptr) + lifetime;
    bool running = true;
    while (running && time(nullptr) < end) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && event.xmap.window == window)
                Log(library, "window=" + std::to_string(window));
            else if (event.type == ClientMessage &&
                     static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow)
                running = false;
        }
        pollfd fd = {ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 200);
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}

} // namespace simcontrol
