// Stand-in of the colour verifier program. Log lines ("Pellith.log"):
//   started pid=<pid> argc=<count>
//   arg<i>=<argument>            one line per argument after the program
//   window=<X11 window id>       once its window is mapped
//   no display                   when no X display can be opened
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/simcontrol.h"

int main(int argc, char **argv)
{
    simcontrol::Log("Pellith", "started pid=" + std::to_string(getpid()) +
                                   " argc=" + std::to_string(argc - 1));
    for (int i = 1; i < argc; ++i)
        simcontrol::Log("Pellith", "arg" + std::to_string(i) + "=" + argv[i]);

    const auto control = simcontrol::ReadControl("Pellith");
    const long lifetime = simcontrol::Number(control, "lifetime", 300);

    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        simcontrol::Log("Pellith", "no display");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 40, 40, 400, 300,
                                              1, BlackPixel(display, screen),
                                              WhitePixel(display, screen));
    char name[] = "KVTPellith";
    char className[] = "TFrm_Main";
    XClassHint hint;
    hint.res_name = name;
    hint.res_class = className;
    XSetClassHint(display, window, &hint);
    XStoreName(display, window, "KVT Pellith");
    const char title[] = "KVT Pellith";
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(title), static_cast<int>(strlen(title)));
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
                simcontrol::Log("Pellith", "window=" + std::to_string(window));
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
