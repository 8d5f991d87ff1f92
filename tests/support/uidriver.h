// Drives a real, separately started program the way a user does: its own
// Xvfb screen, private HOME and XDG folders, real keyboard and mouse input
// through XTest, and widgets found by their labels, ids or names in the
// snapshots that the widget probe (tests/support/uiprobe, preloaded into
// the program) writes every 100 ms. Nothing is found by coordinates.
//
//   uidriver::Session session;                 // scratch folder + Xvfb
//   session.env["HALVO_SIM_ROOT"] = ...;       // the program's environment
//   session.Start({"build/norvane/Norvane"});
//   auto next = session.Wait(uidriver::Button("Next >"));
//   session.Click(*next);
//   session.Key("Return");
//   session.Screenshot("welcome");             // <artifacts>/<name>.png
//   EXPECT_EQ(uidriver::LayoutProblems(session.Now()), "");
//
// Every wait has a deadline; the session kills only the processes it
// started (the program, then Xvfb), each with a bounded wait.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace uidriver
{

struct Rect
{
    int x = 0, y = 0, w = 0, h = 0;
    int CentreX() const { return x + w / 2; }
    int CentreY() const { return y + h / 2; }
    bool Contains(const Rect &other) const;
};

// One shown top-level window: a wx window, or (native) a window of the
// toolkit that wxWidgets does not own, such as a message box.
struct TopWindow
{
    int index = -1;
    bool native = false;
    std::string cls, title;
    Rect rect;
    bool modal = false, active = false;
};

// One widget of a top-level window (the top-level itself comes first).
struct Widget
{
    int top = -1;          // TopWindow::index
    bool native = false;   // a toolkit widget (GtkLabel, GtkButton, ...)
    std::string cls, name, label, value;
    std::vector<std::string> items; // a list's or choice's entries, a book's pages
    int id = 0;
    Rect rect;
    bool shown = false, enabled = false, focus = false;
    int textWidth = 0, textHeight = 0; // the label's extent in the widget's font
    bool scrolled = false;             // inside a scrolled window
    int parent = -1;                   // index in Snapshot::widgets, -1 for a top-level
    bool control = false;              // a control, as against a panel holding controls
};

// What to look for; empty fields match anything. `label` matches the
// label exactly (mnemonics removed); `top` matches the title of the
// top-level window exactly. Only shown widgets match unless `hidden`.
struct Query
{
    std::string label, cls, name, top;
    std::optional<int> id;
    int window = -1; // only in the top-level window of this index (-1: any)
    bool hidden = false;
    bool enabledOnly = false;
    // Also matches when the label contains `label` (not only equals it).
    bool partial = false;
    std::string Describe() const;
};
Query Button(const std::string &label, const std::string &top = "");
Query Label(const std::string &label, const std::string &top = "");
Query Containing(const std::string &text, const std::string &top = "");
Query OfClass(const std::string &cls, const std::string &top = "");
// `query` limited to one top-level window (windows may share a title).
Query In(const TopWindow &top, Query query);

struct Snapshot
{
    long seq = 0;
    pid_t pid = 0;
    long ms = 0; // when it was taken, in milliseconds since the probe started
    std::vector<TopWindow> tops;
    std::vector<Widget> widgets;

    std::vector<const Widget *> FindAll(const Query &query) const;
    const Widget *Find(const Query &query) const; // the first match
    const TopWindow *Top(const std::string &title) const;
    const TopWindow *TopOf(const Widget &widget) const;
    // The modal dialog or native message box on top, when there is one.
    const TopWindow *Modal() const;
    // Every widget of one top-level window.
    std::vector<const Widget *> In(const TopWindow &top) const;
    // The text of every shown label of one top-level window, one a line.
    std::string Texts(const TopWindow &top) const;
};

// Parses a probe file's text; an empty snapshot (seq 0) when it holds none.
Snapshot Parse(const std::string &text);

// The layout faults of the shown windows (or of one top-level window), one
// a line, empty when there are none: a label or button text wider than
// its control (cut), and a control that does not lie inside its window:
// inside the top-level window and every panel holding it, give or take a
// pixel of rounding (controls in scrolled windows may lie outside
// legitimately and are not counted).
std::string LayoutProblems(const Snapshot &snapshot, const TopWindow *only = nullptr);

// The environment of a session: the caller's, minus display and session
// buses, plus private HOME and XDG folders under `scratch`.
std::map<std::string, std::string> PrivateEnvironment(const std::filesystem::path &scratch);

// Runs a command to its end in `env` with `input` on its standard input;
// answers its exit status (-1 when it could not run or took longer than
// `timeout`, when it is killed).
int Run(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
        const std::string &input = "",
        std::chrono::milliseconds timeout = std::chrono::seconds(120));

class Session
{
public:
    // Makes the scratch folder (under $TMPDIR) and starts Xvfb on a display
    // it picks itself; Ok() tells whether that worked (Error() why not).
    explicit Session(const std::string &screen = "1280x1024x24");
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    bool Ok() const { return error_.empty(); }
    const std::string &Error() const { return error_; }
    const std::filesystem::path &Scratch() const { return scratch_; }
    std::string Display() const { return ":" + std::to_string(display_); }

    // The program's environment: PrivateEnvironment(Scratch()) and DISPLAY;
    // add or change entries before Start.
    std::map<std::string, std::string> env;

    // Starts the program with the probe preloaded, `input` written to its
    // standard input (then closed) and its output in Scratch()/program.log;
    // again once the program started before has ended.
    bool Start(const std::vector<std::string> &argv, const std::string &input = "");
    bool Running();
    // The exit status once it has ended (the signal number + 128 when killed).
    std::optional<int> ExitCode();
    // Waits up to `timeout` for the program to end by itself.
    bool WaitExit(std::chrono::milliseconds timeout);
    // Ends the program: SIGTERM, a bounded wait, SIGKILL.
    void Stop();
    // The program's standard output and error so far.
    std::string Log() const;

    // The latest snapshot (seq 0 when the probe wrote none yet).
    Snapshot Now() const;
    // Waits for a snapshot newer than the last one read and on which
    // `done` holds; nullopt when `timeout` passes or the program ends.
    std::optional<Snapshot> WaitUntil(const std::function<bool(const Snapshot &)> &done,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Waits until a widget matching `query` is shown (and enabled when the
    // query asks); the widget as that snapshot shows it.
    std::optional<Widget> Wait(const Query &query,
                               std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Waits until nothing matches `query` any more.
    bool WaitGone(const Query &query, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Waits until every shown window has kept its layout for a second
    // (a page being built or laid out moves its controls) and answers that
    // snapshot; the latest one when `timeout` passes first.
    Snapshot Settled(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Waits for a snapshot taken after this call (so it shows what was
    // done before it).
    Snapshot Fresh(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // Real input. Click moves the pointer to the centre of the widget and
    // presses and releases the left button there.
    void Click(const Widget &widget);
    void ClickAt(int x, int y);
    // Waits for `query` (enabled) and clicks it; false when it never came.
    bool Click(const Query &query, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Moves the pointer onto a widget without clicking.
    void Hover(const Widget &widget);
    // Selects `item` of a list box by keyboard, as a user does: a click
    // into the list, Home, then Down until it is selected. False when the
    // list never came or holds no such item.
    bool Choose(const Query &list, const std::string &item,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Selects `item` of a choice (a drop-down list) by keyboard: a click
    // opens its menu, Escape closes it again with the focus left on the
    // choice, then Home and Down until it is selected. False when the
    // choice never came or holds no such item.
    bool SelectChoice(const Query &choice, const std::string &item,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // A key by its X keysym name ("Return", "Tab", "Escape", "a", "F1"),
    // with modifiers "Shift", "Control" and "Alt" held: Key("Tab", {"Shift"}).
    void Key(const std::string &keysym, const std::vector<std::string> &modifiers = {});
    // Types text (printable ASCII and line ends) key by key.
    void Type(const std::string &text);

    // The pixels of a rectangle of the screen as they are now, 8-bit RGB
    // row by row (empty when it lies off the screen).
    struct Image
    {
        int w = 0, h = 0;
        std::vector<unsigned char> rgb;
    };
    Image Grab(const Rect &area);
    // Keeps a screenshot of a rectangle of the screen (the whole screen when
    // empty) as <artifacts>/<name>.png, where <artifacts> is
    // $QUILLAR_ARTIFACTS or the `artifacts` given to SetArtifacts; answers
    // the file's path, empty on failure.
    std::string Screenshot(const std::string &name, const Rect &area = Rect());
    std::string Screenshot(const std::string &name, const TopWindow &top);
    void SetArtifacts(const std::filesystem::path &folder) { artifacts_ = folder; }

private:
    bool Input();
    void Sync();
    // Home, then Down until `list`, which has the focus, shows `item`.
    bool StepTo(const Query &list, const std::string &item, std::chrono::milliseconds timeout);

    std::string error_;
    std::filesystem::path scratch_, probe_, artifacts_;
    int display_ = -1;
    pid_t xvfb_ = -1, program_ = -1;
    std::optional<int> exitCode_;
    mutable long lastSeq_ = 0;
    void *x_ = nullptr; // the Xlib connection for input and screenshots
};

} // namespace uidriver
