// The widget probe: a shared library that end-to-end tests load into a real
// program with LD_PRELOAD, so the programs themselves carry no test code.
//
// Its wxModule is registered by wxWidgets like any module of the program.
// Once the program's toolkit is up, a timer writes a snapshot of what is on
// the screen to the file named by QUILLAR_UIPROBE_FILE (through a temporary
// file renamed over it, so a reader never sees half a snapshot) 100 ms after
// the last one, or as long after it as that one took when it took longer:
// the program's own layout and drawing run at a lower priority than a timer,
// and a snapshot that costs more than the period (a slow or loaded machine,
// a sanitizer build) would otherwise leave them no turn at all. The timer
// fires inside modal loops too (wx dialogs and the toolkit's own message
// boxes run the same main loop).
//
// Format (UTF-8, one record a line, fields separated by tabs; a tab, a line
// end and a backslash inside a field are written \t, \n and \\):
//   seq  <number> <pid> <milliseconds since the probe started>
//   top  <index> <native 0|1> <class> <title> <x> <y> <w> <h> <modal 0|1> <active 0|1>
//   w    <top index> <native 0|1> <class> <id> <name> <label> <value> <items>
//        <x> <y> <w> <h> <shown> <enabled> <focus> <text width> <text height>
//        <scrolled 0|1> <parent> <control 0|1>
// Rectangles are screen coordinates. <items> are a list's or choice's
// entries joined by a line end. "text width/height" is the extent of the
// label in the widget's font (the widest line), 0 when it has none.
// "scrolled" marks a widget inside a scrolled window (it may lie outside
// its window legitimately). <parent> is the number of the parent's "w" line
// in the snapshot (counted from 0), -1 for a top-level window. <control> marks
// what a user reads or uses (controls, the toolkit's labels and buttons), as
// against the panels that hold them.
//
// Windows that wxWidgets does not own (the toolkit's message boxes, file
// choosers, the pop-up menus of choices) are walked through GTK: every
// widget with its text (labels, button labels, entries) and allocation.
//
// A program started by a probed program writes to "<file>.<pid>" instead.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>

#include <wx/app.h>
#include <wx/arrstr.h>
#include <wx/bookctrl.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/ctrlsub.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/module.h>
#include <wx/nonownedwnd.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/stopwatch.h>
#include <wx/textentry.h>
#include <wx/timer.h>
#include <wx/tglbtn.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include "tests/support/gtkexports.h"

namespace
{

std::string Escape(const wxString &text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    std::string out;
    for (const char *p = utf8.data(); p != nullptr && *p != '\0'; ++p) {
        switch (*p) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': break;
        case '\\': out += "\\\\"; break;
        default: out += *p;
        }
    }
    return out;
}

std::string Num(long value) { return std::to_string(value); }

// ---- the toolkit's own windows, through the functions GTK exports --------

using gtkexports::GList;
using gtkexports::Gtk;
using gtkexports::GtkAllocation;

struct NativeWalk
{
    const Gtk &gtk;
    std::string &out;
    void *toplevel;
    int topIndex;
    int originX, originY;
    int &count;
    int parent;
};

void WalkNative(void *widget, void *data)
{
    NativeWalk &walk = *static_cast<NativeWalk *>(data);
    const Gtk &gtk = walk.gtk;
    if (!gtk.isVisible(widget))
        return;
    std::string label, value;
    if (gtk.isA(widget, gtk.labelType()))
        label = gtk.labelText(widget) ? gtk.labelText(widget) : "";
    else if (gtk.isA(widget, gtk.buttonType()) && gtk.buttonLabel(widget))
        label = gtkexports::Unmarked(gtk.buttonLabel(widget));
    if (gtk.isA(widget, gtk.entryType()))
        value = gtk.entryText(widget) ? gtk.entryText(widget) : "";
    else if (gtk.isA(widget, gtk.toggleType()))
        value = gtk.toggleActive(widget) ? "1" : "0";
    GtkAllocation a{};
    gtk.allocation(widget, &a);
    int x = 0, y = 0;
    gtk.translate(widget, walk.toplevel, 0, 0, &x, &y);
    const char *type = gtk.typeName(widget);
    walk.out += "w\t" + Num(walk.topIndex) + "\t1\t" + Escape(type ? type : "") + "\t0\t\t" +
                Escape(wxString::FromUTF8(label)) + "\t" + Escape(wxString::FromUTF8(value)) +
                "\t\t" + Num(walk.originX + x) + "\t" + Num(walk.originY + y) + "\t" +
                Num(a.width) + "\t" + Num(a.height) + "\t1\t" + Num(gtk.isSensitive(widget) ? 1 : 0) +
                "\t" + Num(gtk.hasFocus(widget) ? 1 : 0) + "\t0\t0\t0\t" + Num(walk.parent) + "\t" +
                Num(gtk.isA(widget, gtk.labelType()) || gtk.isA(widget, gtk.buttonType()) ? 1 : 0) +
                "\n";
    const int self = walk.count++;
    if (gtk.isA(widget, gtk.containerType())) {
        NativeWalk inner = walk;
        inner.parent = self;
        gtk.containerForall(widget, &WalkNative, &inner);
    }
}

// ---- wx windows ----------------------------------------------------------

std::string ItemsOf(const wxItemContainerImmutable *items)
{
    wxString joined;
    for (unsigned i = 0; i < items->GetCount(); ++i) {
        if (i > 0)
            joined += "\n";
        joined += items->GetString(i);
    }
    return Escape(joined);
}

void LabelExtent(wxWindow *window, const wxString &label, int &width, int &height)
{
    width = height = 0;
    if (label.empty())
        return;
    for (const wxString &line : wxSplit(label, '\n', '\0')) {
        int w = 0, h = 0;
        window->GetTextExtent(line.empty() ? wxString(" ") : line, &w, &h);
        width = std::max(width, w);
        height += h;
    }
}

void WalkWx(wxWindow *window, int topIndex, bool scrolled, wxWindow *focus, int parent,
            int &count, std::string &out)
{
    wxString label, value;
    std::string items;
    bool hasLabel = false;
    if (wxControl *control = dynamic_cast<wxControl *>(window)) {
        label = control->GetLabelText();
        hasLabel = true;
    }
    if (auto *check = dynamic_cast<wxCheckBox *>(window))
        value = check->Is3State() ? wxString::Format("%d", int(check->Get3StateValue()))
                                  : wxString(check->GetValue() ? "1" : "0");
    else if (auto *radio = dynamic_cast<wxRadioButton *>(window))
        value = radio->GetValue() ? "1" : "0";
    else if (auto *toggle = dynamic_cast<wxToggleButton *>(window))
        value = toggle->GetValue() ? "1" : "0";
    else if (auto *entry = dynamic_cast<wxTextEntry *>(window))
        value = entry->GetValue();
    else if (auto *slider = dynamic_cast<wxSlider *>(window))
        value = wxString::Format("%d", slider->GetValue());
    else if (auto *gauge = dynamic_cast<wxGauge *>(window))
        value = wxString::Format("%d/%d", gauge->GetValue(), gauge->GetRange());
    if (auto *choices = dynamic_cast<wxItemContainerImmutable *>(window)) {
        if (value.empty())
            value = choices->GetStringSelection();
        items = ItemsOf(choices);
    }
    if (auto *book = dynamic_cast<wxBookCtrlBase *>(window)) {
        wxString pages;
        for (size_t i = 0; i < book->GetPageCount(); ++i)
            pages += (i ? "\n" : "") + book->GetPageText(i);
        items = Escape(pages);
        if (book->GetSelection() != wxNOT_FOUND)
            value = book->GetPageText(book->GetSelection());
    }
    // Text controls and lists hold text that may scroll: only labels count.
    int textWidth = 0, textHeight = 0;
    if (hasLabel && dynamic_cast<wxTextEntry *>(window) == nullptr &&
        dynamic_cast<wxItemContainerImmutable *>(window) == nullptr)
        LabelExtent(window, label, textWidth, textHeight);
    const wxRect r = window->GetScreenRect();
    out += "w\t" + Num(topIndex) + "\t0\t" + Escape(window->GetClassInfo()->GetClassName()) + "\t" +
           Num(window->GetId()) + "\t" + Escape(window->GetName()) + "\t" + Escape(label) + "\t" +
           Escape(value) + "\t" + items + "\t" + Num(r.x) + "\t" + Num(r.y) + "\t" + Num(r.width) +
           "\t" + Num(r.height) + "\t" + Num(window->IsShownOnScreen() ? 1 : 0) + "\t" +
           Num(window->IsEnabled() ? 1 : 0) + "\t" + Num(window == focus ? 1 : 0) + "\t" +
           Num(textWidth) + "\t" + Num(textHeight) + "\t" + Num(scrolled ? 1 : 0) + "\t" +
           Num(parent) + "\t" + Num(hasLabel ? 1 : 0) + "\n";
    const int self = count++;
    const bool inside = scrolled || dynamic_cast<wxScrollHelperBase *>(window) != nullptr;
    for (wxWindow *child : window->GetChildren())
        if (!child->IsTopLevel())
            WalkWx(child, topIndex, inside, focus, self, count, out);
}

// ---- the snapshot --------------------------------------------------------

class ProbeTimer : public wxTimer
{
public:
    explicit ProbeTimer(const std::string &file) : file_(file) {}

    void Notify() override
    {
        wxStopWatch cost;
        Snapshot();
        Start(std::max(kPeriodMs, int(cost.Time())), wxTIMER_ONE_SHOT);
    }

    static constexpr int kPeriodMs = 100;

private:
    void Snapshot()
    {
        // What the snapshot shows is on the X server already: a window is
        // mapped there, not only asked to be, before a test clicks into it.
        if (gtk_.ok)
            if (void *display = gtk_.defaultDisplay())
                gtk_.syncDisplay(display);
        std::string out = "seq\t" + Num(++sequence_) + "\t" + Num(getpid()) + "\t" +
                          Num(long(clock_.Time())) + "\n";
        wxWindow *focus = wxWindow::FindFocus();
        std::set<void *> owned;
        int index = 0, count = 0;
        for (wxWindow *top : wxTopLevelWindows) {
            owned.insert(top->GetHandle());
            // Shown and on the screen: a window is mapped a little after
            // Show(), and input before that is lost.
            if (!top->IsShown() || (gtk_.ok && !gtk_.isMapped(top->GetHandle())))
                continue;
            auto *tlw = dynamic_cast<wxTopLevelWindow *>(top);
            const auto *dialog = dynamic_cast<wxDialog *>(top);
            const wxRect r = top->GetScreenRect();
            out += "top\t" + Num(index) + "\t0\t" + Escape(top->GetClassInfo()->GetClassName()) +
                   "\t" + Escape(top->GetLabel()) + "\t" + Num(r.x) + "\t" + Num(r.y) + "\t" +
                   Num(r.width) + "\t" + Num(r.height) + "\t" +
                   Num(dialog != nullptr && dialog->IsModal() ? 1 : 0) + "\t" +
                   Num(tlw != nullptr && tlw->IsActive() ? 1 : 0) + "\n";
            WalkWx(top, index, false, focus, -1, count, out);
            ++index;
        }
        if (gtk_.ok) {
            GList *list = gtk_.listToplevels();
            for (GList *item = list; item != nullptr; item = item->next) {
                void *window = item->data;
                if (owned.count(window) || !gtk_.isMapped(window))
                    continue;
                GtkAllocation a{};
                gtk_.allocation(window, &a);
                int x = 0, y = 0;
                if (void *gdk = gtk_.widgetWindow(window))
                    gtk_.origin(gdk, &x, &y);
                const char *title = gtk_.windowTitle(window);
                const char *type = gtk_.typeName(window);
                out += "top\t" + Num(index) + "\t1\t" + Escape(type ? type : "") + "\t" +
                       Escape(wxString::FromUTF8(title ? title : "")) + "\t" + Num(x) + "\t" +
                       Num(y) + "\t" + Num(a.width) + "\t" + Num(a.height) + "\t" +
                       Num(gtk_.windowModal(window) ? 1 : 0) + "\t" +
                       Num(gtk_.windowIsActive(window) ? 1 : 0) + "\n";
                // The window itself first, as for wx windows.
                out += "w\t" + Num(index) + "\t1\t" + Escape(type ? type : "") + "\t0\t\t" +
                       Escape(wxString::FromUTF8(title ? title : "")) + "\t\t\t" + Num(x) + "\t" +
                       Num(y) + "\t" + Num(a.width) + "\t" + Num(a.height) + "\t1\t1\t0\t0\t0\t0\t-1\t0\n";
                NativeWalk walk{gtk_, out, window, index, x, y, count, count};
                ++count;
                gtk_.containerForall(window, &WalkNative, &walk);
                ++index;
            }
            gtk_.listFree(list);
        }
        const std::string temporary = file_ + ".tmp";
        if (FILE *f = fopen(temporary.c_str(), "w")) {
            const bool written = fwrite(out.data(), 1, out.size(), f) == out.size();
            if (fclose(f) == 0 && written)
                rename(temporary.c_str(), file_.c_str());
        }
    }

    std::string file_;
    long sequence_ = 0;
    wxStopWatch clock_;
    Gtk gtk_;
};

class ProbeModule : public wxModule
{
public:
    bool OnInit() override
    {
        const char *file = getenv("QUILLAR_UIPROBE_FILE");
        if (file == nullptr || *file == '\0' || wxTheApp == nullptr)
            return true;
        std::string target = file;
        // A program started by the probed one writes beside it.
        const char *owner = getenv("QUILLAR_UIPROBE_OWNER");
        if (owner != nullptr && *owner != '\0')
            target += "." + Num(getpid());
        else
            setenv("QUILLAR_UIPROBE_OWNER", Num(getpid()).c_str(), 1);
        timer_ = new ProbeTimer(target);
        timer_->Start(ProbeTimer::kPeriodMs, wxTIMER_ONE_SHOT);
        return true;
    }
    void OnExit() override
    {
        delete timer_;
        timer_ = nullptr;
    }

private:
    ProbeTimer *timer_ = nullptr;
    wxDECLARE_DYNAMIC_CLASS(ProbeModule);
};

wxIMPLEMENT_DYNAMIC_CLASS(ProbeModule, wxModule);

} // namespace
