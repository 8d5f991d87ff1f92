/*
 * Finds a GTK message dialog on the screen, reads its title, labels and buttons into a plain
 * record, and answers it from a timer. FindNativeBox takes the first mapped message dialog it
 * meets and walks its widget tree. NativeBoxAnswer calls it every 20 ms: the tick that first sees
 * a box runs the step, later ticks wait for the box to go. Answered pumps events until the flags
 * those ticks set settle the outcome.
 */
#include "tests/support/nativebox.h"

#include <chrono>

#include <wx/defs.h>
#include <wx/timer.h>

#include "tests/support/gtkexports.h"
#include "tests/support/guitest.h"

// After the toolkit's headers: Xlib defines macros (None, Status, Bool).
#include <X11/Xlib.h>

namespace guitest
{

namespace
{

using gtkexports::GList;
using gtkexports::Gtk;
using gtkexports::GtkAllocation;
using gtkexports::Unmarked;

const Gtk &Toolkit()
{
    static const Gtk gtk;
    return gtk;
}

struct Walk
{
    const Gtk &gtk;
    void *toplevel;
    int originX, originY;
    NativeBox &box;
};

// Depth-first visit of one widget; data is the Walk that FindNativeBox keeps on its stack for the
// whole traversal. A hidden widget is skipped with everything below it.
void WalkWidget(void *widget, void *data)
{
    Walk &walk = *static_cast<Walk *>(data);
    const Gtk &gtk = walk.gtk;
    if (!gtk.isVisible(widget))
        return;
    if (gtk.isA(widget, gtk.buttonType())) {
        const char *label = gtk.buttonLabel(widget);
        GtkAllocation a{};
        gtk.allocation(widget, &a);
        // The button's corner relative to the dialog, added to the dialog's screen origin: origin
        // (100, 200) and offset (20, 50) put the button at (120, 250).
        int x = 0, y = 0;
        gtk.translate(widget, walk.toplevel, 0, 0, &x, &y);
        walk.box.buttons.emplace_back(Unmarked(label ? label : ""),
                                      wxRect(walk.originX + x, walk.originY + y, a.width, a.height));
        // Not descending here keeps a button's own caption out of box.text.
        return;
    }
    if (gtk.isA(widget, gtk.labelType())) {
        const char *text = gtk.labelText(widget);
        if (text != nullptr && *text != '\0')
            walk.box.text += std::string(walk.box.text.empty() ? "" : "\n") + text;
    }
    if (gtk.isA(widget, gtk.containerType()))
        gtk.containerForall(widget, &WalkWidget, data);
}

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

wxPoint NativeBox::ButtonCentre(const std::string &label) const
{
    for (const auto &[name, rect] : buttons)
        if (name == label)
            return wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2);
    return wxPoint(-1, -1);
}

bool FindNativeBox(NativeBox &box)
{
    const Gtk &gtk = Toolkit();
    if (!gtk.ok)
        return false;
    bool found = false;
    GList *list = gtk.listToplevels();
    // Ends through the flag, not a return, so that the list is freed on every path.
    for (GList *item = list; item != nullptr && !found; item = item->next) {
        void *window = item->data;
        if (!gtk.isA(window, gtk.messageDialogType()) || !gtk.isMapped(window))
            continue;
        void *gdk = gtk.widgetWindow(window);
        if (gdk == nullptr)
            continue;
        // Reset only on a match: without one the caller's box stays as it was.
        box = NativeBox();
        const char *title = gtk.windowTitle(window);
        box.title = title ? title : "";
        box.xid = gtk.xid(gdk);
        int x = 0, y = 0;
        gtk.origin(gdk, &x, &y);
        Walk walk{gtk, window, x, y, box};
        gtk.containerForall(window, &WalkWidget, &walk);
        found = true;
    }
    gtk.listFree(list);
    return found;
}

void QueueCloseRequest(unsigned long xid)
{
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(xid);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, static_cast<Window>(xid), False, NoEventMask, &event);
    // Waits until the server has taken the event before the connection closes.
    XSync(display, False);
    XCloseDisplay(display);
}

namespace
{

class TickTimer : public wxTimer
{
public:
    explicit TickTimer(std::function<void()> tick) : tick_(std::move(tick)) {}
    void Notify() override { tick_(); }

private:
    std::function<void()> tick_;
};

} // namespace

NativeBoxAnswer::NativeBoxAnswer(std::function<void(const NativeBox &)> step, int timeoutMs)
    : step_(std::move(step)), timeoutMs_(timeoutMs), startedMs_(NowMs())
{
    timer_ = new TickTimer([this] { Tick(); });
    timer_->Start(20);
}

NativeBoxAnswer::~NativeBoxAnswer()
{
    timer_->Stop();
    delete timer_;
}

void NativeBoxAnswer::Tick()
{
    NativeBox box;
    const bool shown = FindNativeBox(box);
    const long long now = NowMs();
    if (!stepped_ && !gaveUp_) {
        if (shown) {
            box_ = box;
            // Set before the step runs, so a tick nested in the step cannot run it again.
            stepped_ = true;
            startedMs_ = now;
            step_(box_);
        } else if (now - startedMs_ > timeoutMs_) {
            gaveUp_ = true;
        }
        return;
    }
    if (!shown) {
        // Stays false when the watch gave up without a step.
        gone_ = stepped_;
        return;
    }
    // A box that stays (or shows after the watch gave up): Escape, then a
    // close request, one every half second.
    if (gaveUp_ || now - startedMs_ > timeoutMs_) {
        gaveUp_ = true;
        // With a timeout of 10000, a box left up after the step gets Escape past 10000 ms, a close
        // request past 10500 and Escape again past 11000.
        if (now - startedMs_ > timeoutMs_ + 500LL * rescues_) {
            if (rescues_ % 2 == 0)
                QueueKey(WXK_ESCAPE);
            else
                QueueCloseRequest(box.xid);
            ++rescues_;
        }
    }
}

bool NativeBoxAnswer::Answered()
{
    // One timeout for the box to show, one for it to go, and 5 seconds for the rescues.
    WaitFor([this] { return gone_ || (gaveUp_ && !stepped_); }, 2 * timeoutMs_ + 5000);
    return stepped_ && gone_ && !gaveUp_;
}

} // namespace guitest
