/*
 * Drives a GUI program on a private Xvfb display: input goes in through XTest, and the state of
 * its widgets comes back as text snapshots that a preloaded probe library leaves in a file. A
 * Session makes a scratch folder, an environment and the X server; Start then launches the
 * program, and the waits poll the file, parse it and test the result with queries. Input functions
 * end in Sync, which moves lastSeq_ forward so that the next wait ignores snapshots from before
 * the input. Choosing list entries is built from these clicks, keys and waits.
 */
#include "tests/support/uidriver.h"

#include <fcntl.h>
#include <poll.h>
#include <png.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#ifdef __SANITIZE_ADDRESS__
#include <dlfcn.h>
// Declared only so that PreloadList can take its address and ask which library holds it.
extern "C" void __asan_init();
#endif

extern char **environ;

namespace uidriver
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;


namespace
{

// Pause between two looks at a child process or the probe file, so a deadline may be noticed about
// this much late.
constexpr milliseconds kPoll(20);
// How long a window keeps its layout before it is taken as ready for input.
constexpr milliseconds kSettle(1000);

// Splits a probe line at its tabs and undoes the backslash escapes, so a field may itself hold
// tabs and newlines. A lone backslash at the end of the line is kept as it is.
std::vector<std::string> SplitTabs(const std::string &line)
{
    // Starting with one empty field lets Parse read f[0] even for an empty line.
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t')
            fields.emplace_back();
        else if (c == '\\' && i + 1 < line.size()) {
            // Taking the escaped character here keeps it from being looked at again: two
            // backslashes followed by t give one backslash and a t, not a tab.
            const char n = line[++i];
            fields.back() += n == 't' ? '\t' : n == 'n' ? '\n' : n;
        } else
            fields.back() += c;
    }
    return fields;
}

// Blank lines in the middle are kept, but a newline at the very end adds no empty entry, and empty
// text gives no entries.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// Stops at the first character that is no digit, so "12\n" gives 12; text without a number gives
// 0.
int ToInt(const std::string &text)
{
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// A file that cannot be opened reads as empty text, so a probe file not yet written parses to a
// snapshot without widgets.
std::string ReadAll(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A process that has ended but not been reaped counts as running until
// waitpid reaps it; `code` receives its exit status then.
bool Reap(pid_t pid, std::optional<int> &code, bool block)
{
    // Besides meaning that nothing was started, 0 and -1 would make waitpid wait for other
    // children.
    if (pid <= 0)
        return true;
    int status = 0;
    const pid_t done = waitpid(pid, &status, block ? 0 : WNOHANG);
    // With WNOHANG a result of 0 means still running. After an error the process counts as ended,
    // but `code` stays empty.
    if (done != pid)
        return done < 0; // not a child of ours any more: gone
    // The shell's convention for a death by signal: SIGKILL, number 9, gives 137.
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

// SIGTERM to the process group, up to `grace` for it to end, then SIGKILL.
void EndGroup(pid_t pid, std::optional<int> &code, milliseconds grace)
{
    // A set `code` means the process was reaped; its number may belong to another process by now
    // and must not be signalled.
    if (pid <= 0 || code)
        return;
    // The negative number addresses the whole group that Spawn's child made for itself, so helpers
    // the program started get the signal too.
    kill(-pid, SIGTERM);
    const auto until = Clock::now() + grace;
    while (Clock::now() < until) {
        if (Reap(pid, code, false))
            return;
        std::this_thread::sleep_for(kPoll);
    }
    kill(-pid, SIGKILL);
    // Blocking is fine here because SIGKILL cannot be caught or ignored.
    Reap(pid, code, true);
}

// The pointers lead into `strings`, which must outlive the result and stay unchanged. The closing
// null is how exec finds the end of the list.
std::vector<char *> CStrings(std::vector<std::string> &strings)
{
    std::vector<char *> out;
    for (std::string &s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Forks `argv` in its own process group with `env`, standard input from a
// pipe (returned in `input`, -1 when none is wanted), output to `log`. The
// child ends when this process does.
pid_t Spawn(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
            const fs::path &log, int *input, int extraFd = -1)
{
    // All strings and pointer arrays are built before the fork, so the child need not allocate
    // memory between fork and exec.
    std::vector<std::string> args = argv, vars;
    for (const auto &[key, value] : env)
        vars.push_back(key + "=" + value);
    std::vector<char *> cargs = CStrings(args), cvars = CStrings(vars);
    int pipeFds[2] = {-1, -1};
    // Close-on-exec matters for the write end: if the child kept a copy, it would never see the
    // end of its own input.
    if (input != nullptr && pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    // Taken before the fork, so the child can tell whether its parent is still the same process.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent ended before prctl took effect, no death signal would ever come, so the
        // child leaves by itself.
        if (getppid() != parent)
            _exit(127);
        const int in = input != nullptr ? pipeFds[0] : open("/dev/null", O_RDONLY);
        // The copy made by dup2 does not carry the close-on-exec flag, so descriptor 0 stays open
        // through exec.
        dup2(in, 0);
        // Appending keeps the output of earlier runs that used the same log. If the file cannot be
        // opened, output stays where this process sends its own.
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        // Clears close-on-exec, so the program inherits this descriptor under the same number; the
        // display number of Xvfb comes back that way.
        if (extraFd >= 0)
            fcntl(extraFd, F_SETFD, 0);
        execvpe(cargs[0], cargs.data(), cvars.data());
        // A failed exec therefore shows up as exit status 127, not as a failed Spawn. _exit leaves
        // the buffers and exit handlers copied from the parent alone.
        _exit(127);
    }
    if (input != nullptr) {
        // With the read end held only by the child, writing after the child has gone fails instead
        // of filling the pipe and blocking.
        close(pipeFds[0]);
        *input = pid > 0 ? pipeFds[1] : -1;
        if (pid <= 0)
            close(pipeFds[1]);
    }
    return pid;
}

// Where every shown widget of one top-level window is, as text.
std::string Layout(const Snapshot &s, int top)
{
    // Only positions and sizes go in, so a label or value that changes does not restart the
    // settling in Click and Settled.
    std::string out;
    for (const Widget &w : s.widgets)
        if (w.top == top && w.shown)
            out += std::to_string(w.rect.x) + "," + std::to_string(w.rect.y) + "," +
                   std::to_string(w.rect.w) + "," + std::to_string(w.rect.h) + ";";
    return out;
}

// Hands over the whole text and then closes the pipe, which the reader sees as the end of its
// input. A negative descriptor is ignored.
void WriteAndClose(int fd, const std::string &text)
{
    if (fd < 0)
        return;
    // A child that ends without reading its input would otherwise kill this process with SIGPIPE.
    // Ignored, the signal becomes a failed write that ends the loop; the setting holds for the
    // whole process from here on.
    signal(SIGPIPE, SIG_IGN);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        // A write may take only part of the text, so the next one continues where it stopped.
        done += static_cast<size_t>(n);
    }
    close(fd);
}

// Expects `rgb` to hold width * height * 3 bytes, top row first and without padding between rows.
bool SavePng(const fs::path &file, int width, int height, const std::vector<unsigned char> &rgb)
{
    FILE *out = fopen(file.c_str(), "wb");
    if (out == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // libpng reports errors by jumping back to this setjmp, which then returns nonzero: the block
    // is skipped and `ok` is still false.
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, out);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // Row y begins at byte y * width * 3; in a picture 100 wide, row 2 begins at byte 600.
        for (int y = 0; y < height; ++y)
            png_write_row(png, const_cast<png_bytep>(rgb.data() + size_t(y) * width * 3));
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    // fclose comes first so that the file is closed even after an error. Its result counts because
    // buffered data may fail to reach the disk only now.
    return fclose(out) == 0 && ok;
}

} // namespace

// ---- snapshots -----------------------------------------------------------

bool Rect::Contains(const Rect &other) const
{
    // Edges may touch: 0,0 10x10 contains 5,5 5x5 because 5 + 5 <= 10, but not 5,5 6x5.
    return other.x >= x && other.y >= y && other.x + other.w <= x + w && other.y + other.h <= y + h;
}

// Builds the text from the criteria that are set: Button("OK", "Options") gives label "OK", in
// "Options". The enabledOnly and hidden flags are not mentioned.
std::string Query::Describe() const
{
    std::string out;
    auto add = [&out](const char *what, const std::string &value) {
        if (!value.empty())
            out += std::string(out.empty() ? "" : ", ") + what + " \"" + value + "\"";
    };
    add(partial ? "label containing" : "label", label);
    add("class", cls);
    add("name", name);
    add("in", top);
    if (window >= 0)
        out += (out.empty() ? "window " : ", window ") + std::to_string(window);
    if (id)
        out += (out.empty() ? "id " : ", id ") + std::to_string(*id);
    return out.empty() ? "any widget" : out;
}

// Sets no class, so any enabled widget with exactly this label matches. An empty `top` leaves the
// window open.
Query Button(const std::string &label, const std::string &top)
{
    Query q;
    q.label = label;
    q.top = top;
    q.enabledOnly = true;
    return q;
}

// Unlike Button, this also matches disabled widgets.
Query Label(const std::string &label, const std::string &top)
{
    Query q;
    q.label = label;
    q.top = top;
    return q;
}

// An empty text sets no condition at all, since FindAll skips empty criteria.
Query Containing(const std::string &text, const std::string &top)
{
    Query q = Label(text, top);
    q.partial = true;
    return q;
}

Query OfClass(const std::string &cls, const std::string &top)
{
    Query q;
    q.cls = cls;
    q.top = top;
    return q;
}

// Ties the query to one window by its index, which also tells apart windows with the same title.
// The query is a copy, so the caller's own stays unchanged.
Query In(const TopWindow &top, Query query)
{
    query.window = top.index;
    return query;
}

// Reads one record per line, its kind given by the first field. Lines of another kind or with too
// few fields are skipped, and further fields are ignored, so an empty or incomplete text gives a
// smaller snapshot rather than an error.
Snapshot Parse(const std::string &text)
{
    Snapshot s;
    for (const std::string &line : Lines(text)) {
        const std::vector<std::string> f = SplitTabs(line);
        if (f[0] == "seq" && f.size() >= 4) {
            s.seq = std::strtol(f[1].c_str(), nullptr, 10);
            s.pid = ToInt(f[2]);
            s.ms = std::strtol(f[3].c_str(), nullptr, 10);
        } else if (f[0] == "top" && f.size() >= 11) {
            TopWindow t;
            t.index = ToInt(f[1]);
            t.native = f[2] == "1";
            t.cls = f[3];
            t.title = f[4];
            t.rect = {ToInt(f[5]), ToInt(f[6]), ToInt(f[7]), ToInt(f[8])};
            t.modal = f[9] == "1";
            t.active = f[10] == "1";
            s.tops.push_back(t);
        } else if (f[0] == "w" && f.size() >= 21) {
            Widget w;
            w.top = ToInt(f[1]);
            w.native = f[2] == "1";
            w.cls = f[3];
            w.id = ToInt(f[4]);
            w.name = f[5];
            w.label = f[6];
            w.value = f[7];
            // The entries share one field, separated by newlines that SplitTabs has already
            // restored from their escapes: "One\nTwo" becomes two items.
            if (!f[8].empty())
                w.items = Lines(f[8]);
            w.rect = {ToInt(f[9]), ToInt(f[10]), ToInt(f[11]), ToInt(f[12])};
            w.shown = f[13] == "1";
            w.enabled = f[14] == "1";
            w.focus = f[15] == "1";
            w.textWidth = ToInt(f[16]);
            w.textHeight = ToInt(f[17]);
            w.scrolled = f[18] == "1";
            // LayoutProblems uses this as a position in s.widgets, with a negative number for no
            // parent, so the widgets must keep the order in which they were read.
            w.parent = ToInt(f[19]);
            w.control = f[20] == "1";
            s.widgets.push_back(w);
        }
    }
    return s;
}

// Every criterion that is set must hold; empty strings, a negative window and an absent id set
// none. The pointers lead into this snapshot and last only as long as its widget list stays
// unchanged.
std::vector<const Widget *> Snapshot::FindAll(const Query &query) const
{
    std::vector<const Widget *> out;
    for (const Widget &w : widgets) {
        // The hidden flag admits hidden widgets in addition to the shown ones; it does not select
        // them alone.
        if (!query.hidden && !w.shown)
            continue;
        if (query.enabledOnly && !w.enabled)
            continue;
        if (!query.label.empty() &&
            (query.partial ? w.label.find(query.label) == std::string::npos : w.label != query.label))
            continue;
        if (!query.cls.empty() && w.cls != query.cls)
            continue;
        if (!query.name.empty() && w.name != query.name)
            continue;
        if (query.id && w.id != *query.id)
            continue;
        if (query.window >= 0 && w.top != query.window)
            continue;
        if (!query.top.empty()) {
            const TopWindow *top = TopOf(w);
            // A widget whose window is not listed in the snapshot cannot match a query by title.
            if (top == nullptr || top->title != query.top)
                continue;
        }
        out.push_back(&w);
    }
    return out;
}

// When several widgets match, the first in snapshot order is taken; null means none. The pointer
// leads into the snapshot.
const Widget *Snapshot::Find(const Query &query) const
{
    const std::vector<const Widget *> all = FindAll(query);
    return all.empty() ? nullptr : all.front();
}

const TopWindow *Snapshot::Top(const std::string &title) const
{
    for (const TopWindow &t : tops)
        if (t.title == title)
            return &t;
    return nullptr;
}

// Compares the stored index, not the position in `tops`, so the two need not agree.
const TopWindow *Snapshot::TopOf(const Widget &widget) const
{
    for (const TopWindow &t : tops)
        if (t.index == widget.top)
            return &t;
    return nullptr;
}

// Searches from the back, so of several modal windows the one listed last is returned.
const TopWindow *Snapshot::Modal() const
{
    for (auto t = tops.rbegin(); t != tops.rend(); ++t)
        if (t->modal)
            return &*t;
    return nullptr;
}

// Hidden widgets and those without a parent are included; callers filter them out themselves.
std::vector<const Widget *> Snapshot::In(const TopWindow &top) const
{
    std::vector<const Widget *> out;
    for (const Widget &w : widgets)
        if (w.top == top.index)
            out.push_back(&w);
    return out;
}

// One label after another in snapshot order, each followed by a newline, leaving out hidden,
// unlabelled and parentless widgets.
std::string Snapshot::Texts(const TopWindow &top) const
{
    std::string out;
    for (const Widget *w : In(top))
        if (w->shown && !w->label.empty() && w->parent >= 0)
            out += w->label + "\n";
    return out;
}

namespace
{
// Rectangles that do not meet give size 0, never a negative one: 0,0 10x10 with 20,0 5x5 has x0 =
// 20 and x1 = 10, so the width is max(0, -10) = 0.
Rect Intersection(const Rect &a, const Rect &b)
{
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return Rect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}
} // namespace

// Returns one line per problem, and empty text when there is none; one widget may add two lines. A
// null `only` means all windows.
std::string LayoutProblems(const Snapshot &snapshot, const TopWindow *only)
{
    std::string out;
    for (const TopWindow &top : snapshot.tops) {
        if (only != nullptr && top.index != only->index)
            continue;
        for (const Widget *w : snapshot.In(top)) {
            if (!w->shown || w->parent < 0 || w->rect.w <= 0 || w->rect.h <= 0)
                continue;
            const std::string what = "\"" + top.title + "\": " + w->cls + " \"" + w->label + "\"";
            // Two pixels too many are tolerated in height, none in width: a widget 20 high passes
            // with text 22 high but not 23.
            if (w->textWidth > w->rect.w || w->textHeight > w->rect.h + 2)
                out += what + " is cut: its text needs " + std::to_string(w->textWidth) + "x" +
                       std::to_string(w->textHeight) + ", it has " + std::to_string(w->rect.w) +
                       "x" + std::to_string(w->rect.h) + "\n";
            // Scrolled widgets, and those not flagged as controls, are checked for cut text only,
            // not for their position.
            if (w->scrolled || !w->control)
                continue;
            // What of it can be seen: the top-level window, cut by every
            // window holding it.
            Rect visible = top.rect;
            // Follows the parents up to the one without a parent; the size check ends the walk at
            // an index outside the list.
            for (int p = w->parent; p >= 0 && size_t(p) < snapshot.widgets.size();
                 p = snapshot.widgets[size_t(p)].parent)
                visible = Intersection(visible, snapshot.widgets[size_t(p)].rect);
            // Allows one pixel on each side: a visible part of 10,10 100x50 is widened to 9,9
            // 102x52.
            const Rect loose{visible.x - 1, visible.y - 1, visible.w + 2, visible.h + 2};
            if (!loose.Contains(w->rect))
                out += what + " lies outside its window: " + std::to_string(w->rect.x) + "," +
                       std::to_string(w->rect.y) + " " + std::to_string(w->rect.w) + "x" +
                       std::to_string(w->rect.h) + "\n";
        }
    }
    return out;
}

// ---- processes -----------------------------------------------------------

std::map<std::string, std::string> PrivateEnvironment(const fs::path &scratch)
{
    // Starts from the inherited environment, so PATH and the like stay, then removes or replaces
    // what leads to the user's own session and folders.
    std::map<std::string, std::string> env;
    for (char **e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string entry = *e;
        const size_t eq = entry.find('=');
        // Only the first equals sign separates, so A=b=c gives the key A with the value b=c.
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // These point to the user's display and session, or would interfere with the probe. Session
    // sets DISPLAY again once its server runs, and Start sets the probe's variables.
    for (const char *drop : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY",
                             "SESSION_MANAGER", "LD_PRELOAD", "QUILLAR_UIPROBE_FILE",
                             "QUILLAR_UIPROBE_OWNER"})
        env.erase(drop);
    const std::map<std::string, fs::path> folders = {
        {"HOME", scratch / "home"},          {"XDG_CONFIG_HOME", scratch / "config"},
        {"XDG_CONFIG_DIRS", scratch / "machine"}, {"XDG_DATA_HOME", scratch / "data"},
        {"XDG_CACHE_HOME", scratch / "cache"}, {"XDG_RUNTIME_DIR", scratch / "run"},
        {"XDG_DOCUMENTS_DIR", scratch / "home/Documents"}, {"TMPDIR", scratch / "tmp"},
    };
    for (const auto &[key, folder] : folders) {
        std::error_code error;
        fs::create_directories(folder, error);
        env[key] = folder.string();
    }
    // The XDG rules want the runtime folder open to its owner only, while create_directories
    // follows the umask.
    chmod((scratch / "run").c_str(), 0700);
    // Input and screenshots go through the X server, so GTK must not choose another backend.
    env["GDK_BACKEND"] = "x11";
    env["NO_AT_BRIDGE"] = "1";
    env["GTK_A11Y"] = "none";
    return env;
}

int Run(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
        const std::string &input, milliseconds timeout)
{
    // Runs with the same TMPDIR share this log, each adding to its end.
    const fs::path log = fs::path(env.count("TMPDIR") ? env.at("TMPDIR") : "/tmp") / "run.log";
    int in = -1;
    const pid_t pid = Spawn(argv, env, log, &in);
    if (pid <= 0)
        return -1;
    WriteAndClose(in, input);
    std::optional<int> code;
    // The time starts once the input has been handed over. Both a timeout and a failed start
    // return -1, while a program that could not be executed returns 127.
    const auto until = Clock::now() + timeout;
    while (!Reap(pid, code, false)) {
        if (Clock::now() >= until) {
            EndGroup(pid, code, milliseconds(2000));
            return -1;
        }
        std::this_thread::sleep_for(kPoll);
    }
    return code.value_or(-1);
}

Session::Session(const std::string &screen)
{
    // Each failure below sets error_ and returns early; the destructor cleans up whatever exists
    // by then.
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/uidriver.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        error_ = "no scratch folder";
        return;
    }
    // Set only after mkdtemp has created the folder and filled in its name, so the destructor
    // never removes a folder that was not made here.
    scratch_ = pattern;
    probe_ = scratch_ / "probe.txt";
    // With neither the variable nor the built-in folder, artifacts_ stays empty and Screenshot
    // saves nothing.
    if (const char *folder = std::getenv("QUILLAR_ARTIFACTS"); folder && *folder)
        artifacts_ = folder;
#ifdef QUILLAR_ARTIFACTS_DIR
    else
        artifacts_ = QUILLAR_ARTIFACTS_DIR;
#endif
    env = PrivateEnvironment(scratch_);

    // Xvfb picks a free display itself and writes its number to a pipe.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "no pipe";
        return;
    }
    xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                   "-nolisten", "tcp", "-noreset"},
                  env, scratch_ / "xvfb.log", nullptr, fds[1]);
    // Once this copy is closed, only Xvfb holds the write end. If it dies, read returns 0 and the
    // loop stops without using up its 20 seconds.
    close(fds[1]);
    std::string number;
    const auto until = Clock::now() + std::chrono::seconds(20);
    // The number may arrive in pieces, so only the newline shows that it is complete. The short
    // poll lets the deadline be checked in between.
    while (Clock::now() < until && number.find('\n') == std::string::npos) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buffer[32];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            number.append(buffer, size_t(n));
        }
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        error_ = "Xvfb did not start: " + ReadAll(scratch_ / "xvfb.log");
        return;
    }
    display_ = ToInt(number);
    env["DISPLAY"] = Display();
    x_ = XOpenDisplay(Display().c_str());
    int event, error, major, minor;
    if (x_ == nullptr || !XTestQueryExtension(static_cast<::Display *>(x_), &event, &error, &major, &minor))
        error_ = "no XTest on " + Display();
}

Session::~Session()
{
    // The order matters: the program ends while its display still exists, and the connection
    // closes before the server goes, because Xlib ends the process when it loses its server.
    Stop();
    if (x_ != nullptr)
        XCloseDisplay(static_cast<::Display *>(x_));
    std::optional<int> code;
    EndGroup(xvfb_, code, milliseconds(2000));
    // The variable keeps the folder whatever its value, even an empty one.
    if (!scratch_.empty() && std::getenv("QUILLAR_UIDRIVER_KEEP") == nullptr) {
        std::error_code error;
        fs::remove_all(scratch_, error);
    }
}

// The libraries preloaded into a started program: the widget probe. In the
// AddressSanitizer build the program and the probe use the sanitizer's
// runtime, which refuses to run unless it is the first library loaded, so
// the runtime this program uses goes first.
namespace
{
std::string PreloadList()
{
    std::string list = QUILLAR_UIPROBE_LIBRARY;
#ifdef __SANITIZE_ADDRESS__
    Dl_info info = {};
    // dladdr names the file that holds the sanitizer's runtime; LD_PRELOAD takes a list separated
    // by colons.
    if (dladdr(reinterpret_cast<void *>(&__asan_init), &info) != 0 && info.dli_fname != nullptr)
        list = std::string(info.dli_fname) + ":" + list;
#endif
    return list;
}
} // namespace

bool Session::Start(const std::vector<std::string> &argv, const std::string &input)
{
    if (!Ok() || Running())
        return false;
    // Once the program has ended it may be started again, in the same
    // folders and on the same screen (as a user starts it again); the
    // earlier run's snapshots go.
    program_ = -1;
    // Running and EndGroup take a set exit code as proof that the program has ended, so an old one
    // would hide the new run.
    exitCode_.reset();
    // Otherwise a run that numbers its snapshots from the start again would be ignored until it
    // passed the earlier run's last number.
    lastSeq_ = 0;
    std::error_code ignored;
    std::filesystem::remove(probe_, ignored);
    // A copy, so that the probe is preloaded into this program only and not into others run with
    // `env`.
    std::map<std::string, std::string> programEnv = env;
    programEnv["LD_PRELOAD"] = PreloadList();
    programEnv["QUILLAR_UIPROBE_FILE"] = probe_.string();
    int in = -1;
    // A program that cannot be executed still counts as started here; it shows up as exit code
    // 127.
    program_ = Spawn(argv, programEnv, scratch_ / "program.log", &in);
    if (program_ <= 0) {
        error_ = "could not start " + argv.front();
        return false;
    }
    WriteAndClose(in, input);
    return true;
}

// Also reaps the program when it has ended and stores its exit code. After that waitpid is not
// asked again.
bool Session::Running()
{
    if (program_ <= 0 || exitCode_)
        return false;
    return !Reap(program_, exitCode_, false);
}

std::optional<int> Session::ExitCode()
{
    // Called for its side effect: it fills exitCode_ if the program has ended since the last look.
    Running();
    return exitCode_;
}

// True also when nothing was started. After a timeout the program is left running.
bool Session::WaitExit(milliseconds timeout)
{
    const auto until = Clock::now() + timeout;
    while (Running()) {
        if (Clock::now() >= until)
            return false;
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

void Session::Stop()
{
    if (program_ > 0)
        EndGroup(program_, exitCode_, milliseconds(3000));
}

// Holds standard output and standard error of all runs in this session, since Spawn appends.
std::string Session::Log() const { return ReadAll(scratch_ / "program.log"); }

// Reads the file without waiting, and marks the snapshot as seen: a later WaitUntil accepts only
// higher numbers.
Snapshot Session::Now() const
{
    Snapshot s = Parse(ReadAll(probe_));
    lastSeq_ = std::max(lastSeq_, s.seq);
    return s;
}

std::optional<Snapshot> Session::WaitUntil(const std::function<bool(const Snapshot &)> &done,
                                           milliseconds timeout)
{
    // Fixed for the whole wait: with lastSeq_ at 7, snapshot 7 is passed over and 8 is tested. The
    // same snapshot may be tested at several polls, so `done` must bear repeated calls.
    const long after = lastSeq_;
    const auto until = Clock::now() + timeout;
    for (;;) {
        // Asked before the file is read, so the last snapshot of a program that has just ended is
        // still tested before the wait gives up.
        const bool running = Running();
        Snapshot s = Parse(ReadAll(probe_));
        if (s.seq > after) {
            lastSeq_ = std::max(lastSeq_, s.seq);
            if (done(s))
                return s;
        }
        if (!running || Clock::now() >= until)
            return std::nullopt;
        std::this_thread::sleep_for(kPoll);
    }
}

// Returns a copy, because the snapshot holding the widget does not outlive the wait. A widget that
// is already there is found in the next new snapshot.
std::optional<Widget> Session::Wait(const Query &query, milliseconds timeout)
{
    std::optional<Widget> found;
    WaitUntil(
        [&](const Snapshot &s) {
            if (const Widget *w = s.Find(query))
                found = *w;
            return found.has_value();
        },
        timeout);
    return found;
}

// Needs a new snapshot without the widget, so a program that ends before writing one gives false.
bool Session::WaitGone(const Query &query, milliseconds timeout)
{
    return WaitUntil([&](const Snapshot &s) { return s.Find(query) == nullptr; }, timeout)
        .has_value();
}

Snapshot Session::Settled(milliseconds timeout)
{
    std::string last;
    long since = 0;
    const auto s = WaitUntil(
        [&](const Snapshot &snap) {
            std::string layout;
            for (const TopWindow &t : snap.tops)
                layout += std::to_string(t.index) + ":" + Layout(snap, t.index) + "|";
            if (layout != last) {
                last = layout;
                since = snap.ms;
                return false;
            }
            // Measured by the snapshots' own times: a layout first seen at 5000 and unchanged at
            // 6000 has settled. Polling the same snapshot again adds nothing.
            return snap.ms - since >= kSettle.count();
        },
        timeout);
    // After a timeout the caller gets the latest snapshot, settled or not.
    return s ? *s : Now();
}

// Accepts the first snapshot newer than those already read; after a timeout it returns whatever
// the file holds.
Snapshot Session::Fresh(milliseconds timeout)
{
    return WaitUntil([](const Snapshot &) { return true; }, timeout).value_or(Now());
}

// ---- input ---------------------------------------------------------------

bool Session::Input() { return x_ != nullptr; }

// Flushes the input to the server, then marks every snapshot read so far as
// older than it: the next wait looks only at snapshots taken afterwards.
void Session::Sync()
{
    XSync(static_cast<::Display *>(x_), False);
    Now();
}

void Session::ClickAt(int x, int y)
{
    if (!Input())
        return;
    ::Display *d = static_cast<::Display *>(x_);
    // The motion comes first because a button event acts where the pointer is. Coordinates are
    // those of the screen, and -1 means the screen the pointer is on.
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    Sync();
}

// Uses the position the widget had in its snapshot; if it may still move, the overload taking a
// query waits for it to settle.
void Session::Click(const Widget &widget) { ClickAt(widget.rect.CentreX(), widget.rect.CentreY()); }

bool Session::Click(const Query &query, milliseconds timeout)
{
    // A disabled widget is waited for rather than clicked, whatever the query says.
    Query enabled = query;
    enabled.enabledOnly = true;
    // A widget is clicked once its window has kept its layout for two
    // snapshots in a row: a window still being laid out moves its controls.
    std::string last;
    long since = 0;
    std::optional<Widget> settled;
    WaitUntil(
        [&](const Snapshot &s) {
            const Widget *w = s.Find(enabled);
            const std::string layout = w != nullptr ? Layout(s, w->top) : std::string();
            // A widget that disappears gives an empty layout, which differs from the last one, so
            // the settling time starts anew when it returns.
            if (layout != last) {
                last = layout;
                since = s.ms;
            } else if (w != nullptr && s.ms - since >= kSettle.count())
                settled = *w;
            return settled.has_value();
        },
        timeout);
    if (settled)
        Click(*settled);
    return settled.has_value();
}

bool Session::Choose(const Query &list, const std::string &item, milliseconds timeout)
{
    // The click gives the list the keyboard focus, which the keys sent by StepTo need.
    if (!Click(list, timeout))
        return false;
    return StepTo(list, item, timeout);
}

bool Session::SelectChoice(const Query &choice, const std::string &item, milliseconds timeout)
{
    const std::optional<Widget> before = Wait(choice, timeout);
    // An unknown entry fails here, before any input is sent.
    if (!before || std::find(before->items.begin(), before->items.end(), item) == before->items.end())
        return false;
    if (before->value == item)
        return true;
    // The click opens the choice's menu, a native window of the toolkit;
    // Escape closes it and leaves the focus on the choice. Escape goes only
    // once the menu is there: on the window below it would cancel the
    // dialog.
    const auto menuOpen = [](const Snapshot &s) {
        return std::any_of(s.widgets.begin(), s.widgets.end(), [](const Widget &w) {
            return w.native && w.cls.find("Menu") != std::string::npos;
        });
    };
    if (!Click(choice, timeout) || !WaitUntil(menuOpen, timeout))
        return false;
    Key("Escape");
    // While the menu is open it would take the Home and Down keys meant for the choice.
    if (!WaitUntil([&](const Snapshot &s) { return !menuOpen(s); }, timeout))
        return false;
    return StepTo(choice, item, timeout);
}

// Goes to the first entry with Home, then down one by one until `item` is the value; the widget
// must have the focus. With entries A, B, C, the value B and C wanted, the values seen are A, B
// and C.
bool Session::StepTo(const Query &list, const std::string &item, milliseconds timeout)
{
    const std::optional<Widget> first = Wait(list, timeout);
    if (!first)
        return false;
    std::string shown = first->value;
    Key("Home");
    // One pass for Home and one for each entry at most, so a list whose value keeps changing
    // cannot hold the loop forever.
    for (size_t step = 0; step <= first->items.size(); ++step) {
        // Each key is seen to take effect before the next one goes.
        const auto changed = [&](const Snapshot &snap) {
            const Widget *w = snap.Find(list);
            // The first test covers a key that leaves the wanted entry in place, as Home does when
            // that entry is already first and chosen.
            return w != nullptr && (w->value == item || w->value != shown);
        };
        std::optional<Snapshot> s = WaitUntil(changed, std::chrono::seconds(3));
        // On a loaded machine snapshots may come seconds apart: the key has
        // changed nothing only when the second snapshot after the wait (begun
        // after the program took the key) still shows the entry before.
        for (int fresh = 0; fresh < 2 && !s; ++fresh)
            if (Snapshot f = Fresh(timeout); changed(f))
                s = std::move(f);
        const bool moved = s.has_value();
        if (!moved)
            s = Now(); // kept while its widget is read
        const Widget *w = s->Find(list);
        if (w == nullptr)
            return false;
        if (w->value == item)
            return true;
        // In step 0 no change is normal, since Home does nothing on the first entry.
        if (!moved && step > 0)
            return false; // the last entry: Down changes nothing any more
        shown = w->value;
        Key("Down");
    }
    return false;
}

void Session::Hover(const Widget &widget)
{
    if (!Input())
        return;
    XTestFakeMotionEvent(static_cast<::Display *>(x_), -1, widget.rect.CentreX(),
                         widget.rect.CentreY(), CurrentTime);
    Sync();
}

// Takes X keysym names such as "Return"; a name without a key on this keyboard sends nothing. Any
// modifier other than "Shift" and "Control" is taken as Alt.
void Session::Key(const std::string &keysym, const std::vector<std::string> &modifiers)
{
    if (!Input())
        return;
    ::Display *d = static_cast<::Display *>(x_);
    std::vector<KeyCode> held;
    for (const std::string &m : modifiers) {
        const char *name = m == "Shift" ? "Shift_L" : m == "Control" ? "Control_L" : "Alt_L";
        held.push_back(XKeysymToKeycode(d, XStringToKeysym(name)));
    }
    const KeySym sym = XStringToKeysym(keysym.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (code == 0)
        return;
    // A keysym on the shifted level of its key needs Shift.
    if (XkbKeycodeToKeysym(d, code, 0, 0) != sym && XkbKeycodeToKeysym(d, code, 0, 1) == sym)
        held.push_back(XKeysymToKeycode(d, XStringToKeysym("Shift_L")));
    // Modifiers go down before the key and come up after it in reverse order. For "A", whose key
    // gives "a" unshifted, Shift has been added above.
    for (KeyCode m : held)
        XTestFakeKeyEvent(d, m, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    for (auto m = held.rbegin(); m != held.rend(); ++m)
        XTestFakeKeyEvent(d, *m, False, CurrentTime);
    Sync();
}

// Sends each character as its own key press. Characters other than newline, tab and printable
// ASCII are left out without notice.
void Session::Type(const std::string &text)
{
    for (const char c : text) {
        if (c == '\n')
            Key("Return");
        else if (c == '\t')
            Key("Tab");
        else if (c >= 0x20 && c < 0x7f) {
            // Printable ASCII: the keysym's value is the character's code.
            const char *name = XKeysymToString(static_cast<KeySym>(static_cast<unsigned char>(c)));
            if (name != nullptr)
                Key(name);
        }
    }
}

// ---- screenshots ---------------------------------------------------------

Session::Image Session::Grab(const Rect &area)
{
    // Returned as it is when nothing can be grabbed; Screenshot recognises that by the width 0.
    Image out;
    if (!Input())
        return out;
    ::Display *d = static_cast<::Display *>(x_);
    XSync(d, False);
    const Window root = DefaultRootWindow(d);
    XWindowAttributes screen;
    XGetWindowAttributes(d, root, &screen);
    // An area without size stands for the whole screen.
    const Rect r = area.w > 0 && area.h > 0 ? area : Rect{0, 0, screen.width, screen.height};
    // Only the part on the screen.
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    // XGetImage fails with an X error for parts outside the screen. On a screen 1280 wide, x = -10
    // with width 100 is cut to the columns 0 to 89.
    const int x1 = std::min(r.x + r.w, screen.width), y1 = std::min(r.y + r.h, screen.height);
    if (x1 <= x0 || y1 <= y0)
        return out;
    XImage *image = XGetImage(d, root, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), AllPlanes, ZPixmap);
    if (image == nullptr)
        return out;
    out.w = x1 - x0;
    out.h = y1 - y0;
    out.rgb.resize(size_t(out.w) * out.h * 3);
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            unsigned char *p = &out.rgb[(size_t(y) * out.w + x) * 3];
            // The mask picks out the channel and its trailing zeros give the shift: mask 0xff0000
            // has 16, so pixel 0x336699 gives red 0x33. Eight bits per channel fill the byte
            // exactly.
            p[0] = (pixel & image->red_mask) >> __builtin_ctzl(image->red_mask);
            p[1] = (pixel & image->green_mask) >> __builtin_ctzl(image->green_mask);
            p[2] = (pixel & image->blue_mask) >> __builtin_ctzl(image->blue_mask);
        }
    XDestroyImage(image);
    return out;
}

// Returns the path of the file, or empty text when there is no artifacts folder, nothing was
// grabbed or saving failed. An existing picture with the same name is overwritten.
std::string Session::Screenshot(const std::string &name, const Rect &area)
{
    if (artifacts_.empty())
        return std::string();
    const Image image = Grab(area);
    if (image.w == 0)
        return std::string();
    std::error_code error;
    fs::create_directories(artifacts_, error);
    const fs::path file = artifacts_ / (name + ".png");
    return SavePng(file, image.w, image.h, image.rgb) ? file.string() : std::string();
}

std::string Session::Screenshot(const std::string &name, const TopWindow &top)
{
    // The picture is cut from the screen, so anything lying over the window appears in it.
    return Screenshot(name, top.rect);
}

} // namespace uidriver
