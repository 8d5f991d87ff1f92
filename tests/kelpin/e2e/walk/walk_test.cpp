// The built verification program on the demo job, as a user meets it: the
// demo seeded by scripts/seed-demo.sh, Kelpin started as the README and the
// print server start it (job, language, server and user on the command
// line, the password the seeding step keeps on standard input), its own
// screen and private folders, and nothing but real keys and clicks. The
// simulated instrument measures only when Enter is pressed (no automatic
// mode). Every page and dialog is kept as a screenshot in <build>/artifacts
// and checked for cut text and controls outside their window. On the
// verdict, the colour verifier and the preferences dialog, which the
// seeding put into the suite folder, open their windows.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/uidriver.h"

// After the other headers: Xlib defines macros (None, Status, Bool).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using uidriver::Button;
using uidriver::Label;
using uidriver::Snapshot;
using uidriver::TopWindow;
using uidriver::Widget;

// A value of an INI file's group (empty when absent).
std::string IniValue(const fs::path &file, const std::string &group, const std::string &key)
{
    std::ifstream in(file);
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.size() > 1 && line.front() == '[' && line.back() == ']')
            current = line.substr(1, line.size() - 2);
        else if (current == group && line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return std::string();
}

std::vector<std::string> ReadLines(const fs::path &file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// What the user sees: every window's title and texts.
std::string State(const Snapshot &s)
{
    std::string out;
    for (const TopWindow &t : s.tops)
        out += t.title + "\n" + s.Texts(t) + "\n";
    return out;
}

// The verdict a results row's icon shows, from its pixels: the pass icon is
// a green tick, the error icon a red cross, the skip icon grey.
std::string Verdict(const uidriver::Session::Image &icon)
{
    int green = 0, red = 0;
    for (size_t i = 0; i + 2 < icon.rgb.size(); i += 3) {
        const int r = icon.rgb[i], g = icon.rgb[i + 1], b = icon.rgb[i + 2];
        green += g > r + 60 && g > b + 30;
        red += r > g + 60 && r > b + 60;
    }
    if (green > 20 && green > 3 * red)
        return "Pass";
    if (red > 20 && red > 3 * green)
        return "Error";
    return "Skip";
}

// Whether a window titled `title` is on show on the X display `display`
// (a window of another program, which the widget probe does not see).
bool XWindowShown(const std::string &display, const std::string &title)
{
    Display *x = XOpenDisplay(display.c_str());
    if (x == nullptr)
        return false;
    Window rootOut = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    bool shown = false;
    if (XQueryTree(x, DefaultRootWindow(x), &rootOut, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !shown; ++i) {
            char *name = nullptr;
            XWindowAttributes attributes;
            if (XFetchName(x, children[i], &name) && name) {
                shown = title == name && XGetWindowAttributes(x, children[i], &attributes) &&
                        attributes.map_state == IsViewable;
                XFree(name);
            }
        }
        if (children)
            XFree(children);
    }
    XCloseDisplay(x);
    return shown;
}

// The dialog or message box over the wizard (which is itself modal and the
// first window), when there is one.
const TopWindow *Dialog(const Snapshot &s)
{
    const TopWindow *modal = s.Modal();
    return modal != nullptr && modal->index > 0 ? modal : nullptr;
}

// The widget right of `label` on its line, in the same window.
const Widget *RightOf(const Snapshot &s, const Widget &label)
{
    const Widget *best = nullptr;
    for (const Widget &w : s.widgets)
        if (&w != &label && w.top == label.top && w.shown && w.control &&
            w.rect.x >= label.rect.x + label.rect.w - 1 &&
            std::abs(w.rect.CentreY() - label.rect.CentreY()) <= 3 &&
            (best == nullptr || w.rect.x < best->rect.x))
            best = &w;
    return best;
}

class KelpinWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(session.Ok()) << session.Error();
        root = session.Scratch() / "sim";
        session.env["HALVO_SIM_ROOT"] = root.string();
        session.env["QUILLAR_BUILD_DIR"] = QUILLAR_BUILD_DIR;
        ASSERT_EQ(uidriver::Run({"bash", std::string(QUILLAR_SOURCE_ROOT) + "/scripts/seed-demo.sh"},
                                session.env),
                  0);
        const std::string password = IniValue(
            session.Scratch() / "config/Korvanti/Halvo Lumora 4.conf", "Demo", "OperatorPassword");
        ASSERT_FALSE(password.empty());
        // The instrument waits for Enter: nothing of it is scripted. Its
        // call log is kept (in the stand-ins' folder, made here).
        ASSERT_FALSE(fs::exists(root / ".libraries/Gaugery.conf"));
        fs::create_directories(root / ".libraries");
        // The colour verifier's window stays while the test runs.
        std::ofstream(root / ".libraries/Pellith.conf") << "lifetime=600\n";
        // The README's command: the demo's own settings (its suite folder)
        // before the machine's.
        session.env["XDG_CONFIG_DIRS"] =
            (root / "demo-config").string() + ":" + session.env["XDG_CONFIG_DIRS"];
        session.env["HALVO_SIM_INTERACTIVE"] = "1";
        session.env["KELPIN_PASSWORD_FD"] = "0";
        ASSERT_TRUE(session.Start({KELPIN_PROGRAM, "100", "58", "demo-server-1", "operator"},
                                  password))
            << session.Error();
    }

    // Keeps a screenshot of a window once per `name` and checks its layout.
    void Look(const Snapshot &s, const TopWindow &top, const std::string &name)
    {
        if (!seen.insert(name).second)
            return;
        EXPECT_NE(session.Screenshot("kelpin_walk_" + name, top), "") << name;
        EXPECT_EQ(uidriver::LayoutProblems(s, &top), "") << name;
    }

    // Waits until what is shown differs from `before`; false (and the
    // test failed, with a screenshot) when nothing changes.
    bool Changed(const std::string &before, std::chrono::milliseconds timeout = 60s)
    {
        if (session.WaitUntil([&](const Snapshot &s) { return State(s) != before; }, timeout))
            return true;
        ADD_FAILURE() << "nothing changed after:\n"
                      << before << session.Screenshot("kelpin_walk_stuck") << "\n"
                      << session.Log();
        return false;
    }

    uidriver::Session session{"1600x1200x24"};
    fs::path root;
    std::set<std::string> seen;
};

TEST_F(KelpinWalk, DemoJobIsVerifiedByKeyboardAndMouseToItsReport)
{
    // The settings page: every test of the job chosen.
    ASSERT_TRUE(session.Wait(Label("Select tests to measure:"), 90s)) << session.Log();
    Snapshot s = session.Settled();
    Look(s, s.tops.front(), "settings");
    for (int id = 5567; id <= 5571; ++id) {
        uidriver::Query box;
        box.id = id;
        const Widget *w = s.Find(box);
        ASSERT_NE(w, nullptr) << id;
        EXPECT_EQ(w->value, "1") << id;
    }
    ASSERT_TRUE(session.Click(Button("Next", "Halvo Kelpin")));

    // Every dialog to the results page. A measurement dialog is measured by
    // Enter; when its Next is enabled it is taken by Enter and by a click in
    // turn, so Enter must measure after a click as well as after a key.
    // Every dialog ends by Enter on its last strip's Next, as a user ends
    // it, but the second, which ends by a click. The key up of an Enter
    // that ends a dialog must not measure anything in the dialog opened
    // next: each step is seen measured only after Enter was pressed on it.
    std::vector<std::string> headers, messages;
    int measured = 0, forward = 0, ended = 0;
    std::string pressedOn; // the waiting step Enter was pressed on
    const auto until = std::chrono::steady_clock::now() + 420s;
    for (;;) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << State(s);
        ASSERT_TRUE(session.Running()) << State(s) << session.Log();
        s = session.Settled();
        const std::string before = State(s);
        if (s.Find(Label("Measurement results")))
            break;
        const TopWindow *dialog = Dialog(s);
        if (dialog != nullptr && s.Find(Label("Next >", dialog->title))) {
            const Widget *header = s.Find(uidriver::Containing("Verification", dialog->title));
            const Widget *step = s.Find(uidriver::Containing("press Enter", dialog->title));
            ASSERT_NE(header, nullptr) << before;
            ASSERT_NE(step, nullptr) << before;
            if (headers.empty() || headers.back() != header->label)
                headers.push_back(header->label);
            const Widget *next = s.Find(Button("Next >", dialog->title));
            Look(s, *dialog,
                 "measure_" + std::to_string(headers.size()) + (next ? "_measured" : "_waiting") +
                     (step->label.find("calibration") != std::string::npos ? "_calibration" : ""));
            if (next == nullptr) {
                session.Key("Return");
                pressedOn = step->label;
                ++measured;
                // The step is measured when Next comes on (its texts change
                // a moment before, when the machine is busy).
                const auto done = session.WaitUntil(
                    [&](const Snapshot &n) {
                        const TopWindow *d = Dialog(n);
                        return d == nullptr || n.Find(Button("Next >", d->title)) != nullptr;
                    },
                    60s);
                ASSERT_TRUE(done) << "Enter did not measure:\n"
                                  << before << session.Screenshot("kelpin_walk_stuck") << "\n"
                                  << session.Log();
                continue;
            }
            ASSERT_EQ(step->label, pressedOn)
                << "measured without Enter (dialog " << ended + 1 << ")\n"
                << before << session.Screenshot("kelpin_walk_unasked");
            pressedOn.clear();
            bool last = false;
            if (const Widget *strip = s.Find(uidriver::Containing("Strip ", dialog->title))) {
                int number = 0, count = 0;
                last = std::sscanf(strip->label.c_str(), "Strip %d of %d", &number, &count) == 2 &&
                       number == count;
            }
            if (last ? ended++ == 1 : forward++ % 2 == 0)
                session.Click(*next);
            else
                session.Key("Return");
            ASSERT_TRUE(Changed(before));
            continue;
        }
        if (dialog != nullptr) {
            Look(s, *dialog, "dialog_" + std::to_string(seen.size()));
            messages.push_back(s.Texts(*dialog));
            if (const Widget *ok = s.Find(Button("OK", dialog->title))) {
                session.Click(*ok);
                ASSERT_TRUE(Changed(before));
            } else {
                ASSERT_TRUE(Changed(before)); // a notice that goes by itself
            }
            continue;
        }
        if (const Widget *next = s.Find(Button("Next", "Halvo Kelpin"))) {
            // Once measuring has begun, the settings page waiting for Next
            // again means the measurements were thrown away.
            ASSERT_FALSE(!headers.empty() && s.Find(Label("Select tests to measure:")))
                << "back on the settings page after measuring " << headers.back()
                << session.Screenshot("kelpin_walk_back");
            session.Click(*next);
            ASSERT_TRUE(Changed(before));
            continue;
        }
        ASSERT_TRUE(Changed(before));
    }
    EXPECT_EQ(headers, (std::vector<std::string>{
                           "CMYK Color Matching Verification", "RGB Color Matching Verification",
                           "Output Profile Verification", "Printer Repeatability Verification",
                           "Measurement Device Repeatability Verification"}));
    // Two strips per test at least, and the instrument's calibration.
    EXPECT_GE(measured, 11);
    for (const std::string &text : messages)
        EXPECT_EQ(text.find("could not"), std::string::npos) << text;

    // The results page: every test passed, as its icons show.
    s = session.Settled();
    Look(s, s.tops.front(), "results");
    for (const char *test : {"CMYK", "RGB", "Output Profile", "Printer", "Measurement Device"}) {
        const Widget *row = s.Find(Label(test, "Halvo Kelpin"));
        ASSERT_NE(row, nullptr) << test;
        const Widget *icon = nullptr;
        for (const Widget &w : s.widgets)
            if (w.top == row->top && w.parent == row->parent && w.rect.x < row->rect.x &&
                w.cls != "wxStaticText")
                icon = &w;
        ASSERT_NE(icon, nullptr) << test;
        EXPECT_EQ(Verdict(session.Grab(icon->rect)), "Pass") << test;
    }

    // The report of the first test names the job's server and printer.
    const auto link = session.Wait(Label("Results", "Halvo Kelpin"));
    ASSERT_TRUE(link);
    session.Click(*link);
    const auto serverLabel = session.Wait(uidriver::Containing("Server/Printer:"), 30s);
    ASSERT_TRUE(serverLabel) << session.Screenshot("kelpin_walk_no_report");
    s = session.Settled();
    const Widget *label = s.Find(uidriver::Containing("Server/Printer:"));
    ASSERT_NE(label, nullptr);
    const TopWindow *report = s.TopOf(*label);
    ASSERT_NE(report, nullptr);
    Look(s, *report, "report");
    const Widget *name = RightOf(s, *label);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->label, "demo-server-1/Halvo Demo Press");

    // The report's measurements open in the colour verifier, the stand-in
    // the seeding put into the suite folder: its window comes up.
    ASSERT_TRUE(session.Click(uidriver::In(*report, Label("View measurements in Halvo Pellith."))));
    const bool pellith = session.WaitUntil(
        [&](const Snapshot &) { return XWindowShown(session.Display(), "KVT Pellith"); }, 30s).has_value();
    EXPECT_TRUE(pellith) << State(session.Settled()) << session.Screenshot("kelpin_walk_no_pellith");
    s = session.Settled();
    for (const TopWindow &t : s.tops)
        EXPECT_EQ(s.Texts(t).find("cannot be started"), std::string::npos) << s.Texts(t);
    ASSERT_TRUE(session.Click(uidriver::In(*report, Button("Close"))));
    ASSERT_TRUE(session.WaitGone(uidriver::Containing("Server/Printer:")));

    // "Preferences" opens the preferences dialog of the library the
    // seeding put into the suite folder; OK closes it.
    ASSERT_TRUE(session.Click(Button("Preferences", "Halvo Kelpin")));
    const auto preferences = session.Wait(uidriver::Containing("preferences of Kelpin"), 30s);
    ASSERT_TRUE(preferences) << State(session.Settled()) << session.Screenshot("kelpin_walk_no_preferences");
    s = session.Settled();
    const TopWindow *dialog = s.TopOf(*s.Find(uidriver::Containing("preferences of Kelpin")));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title, "Preferences");
    Look(s, *dialog, "preferences");
    ASSERT_TRUE(session.Click(Button("OK", dialog->title)));
    ASSERT_TRUE(session.WaitGone(uidriver::Containing("preferences of Kelpin")));

    // Close ends the program, which has uploaded the results files.
    ASSERT_TRUE(session.Click(Button("Close", "Halvo Kelpin")));
    ASSERT_TRUE(session.WaitExit(60s)) << session.Log();
    EXPECT_EQ(session.ExitCode(), 0) << session.Log();
    const fs::path klp = root / "demo-server-1/files/not-scsi0/color/Ossory/KLP";
    ASSERT_TRUE(fs::is_directory(klp)) << klp;
    std::vector<std::string> uploaded;
    for (const auto &entry : fs::recursive_directory_iterator(klp))
        if (entry.is_regular_file() && entry.file_size() > 0)
            uploaded.push_back(entry.path().filename().string());
    EXPECT_GE(uploaded.size(), 5u) << ::testing::PrintToString(uploaded);

    // The instrument was driven by the Enter key: each Enter on a waiting
    // step reached it (its key up forwarded), and no other key up, neither
    // of the Enters that moved on nor of those that ended a dialog.
    EXPECT_GE(ended, 5);
    int ups = 0;
    for (const std::string &line : ReadLines(root / ".libraries/Gaugery.log"))
        ups += line.rfind("ForwardKeyEvent up ", 0) == 0;
    EXPECT_EQ(ups, measured);
}

} // namespace
