// The walk through the built Norvane shared by its end-to-end tests: the
// program started as scripts/run.sh starts it (the same seeding step into a
// state folder of its own, the job-properties dialog of the stand-in shown,
// private HOME and XDG folders, its own Xvfb screen) and driven only by real
// keyboard and mouse input on widgets found by their labels and ids. The
// instrument is not in its test mode: every calibration and strip is
// measured by Enter, and its dialog is moved on by clicks on "Next >".
// Every page and dialog shot is kept as a screenshot and its layout checked.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Gaugery/gaugerycontrol.h"
#include "tests/norvane/demo/demofigures.h"
#include "tests/support/uidriver.h"

namespace norvanewalk
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using demofigures::kServerNames;
using demofigures::kServers;
using uidriver::Button;
using uidriver::Containing;
using uidriver::Label;
using uidriver::OfClass;
using uidriver::Query;
using uidriver::Snapshot;
using uidriver::TopWindow;
using uidriver::Widget;

inline constexpr const char *kTitle = "Halvo Norvane";
inline constexpr const char *kSession = "Demo Walk";
inline constexpr const char *kSubmitted = "Profiling job has been submitted.";
inline constexpr const char *kTestPageSent = "Test page was sent to the print queue.";
// The wizard's forward button ("Next>", "Done" on the last page) and the
// measurement dialog's "Next >", by id.
inline constexpr int kWizardNext = 5106;
inline constexpr int kWizardCancel = 5101;
inline constexpr int kMeasureNext = 5013;
// The save page's description field.
inline constexpr int kDescription = 3164;

inline Query WizardNext()
{
    Query q;
    q.id = kWizardNext;
    q.top = kTitle;
    return q;
}

// Every shown window with its title and texts, for failure messages.
inline std::string Screen(const Snapshot &s)
{
    std::string text;
    for (const TopWindow &top : s.tops)
        text += "[" + top.title + (top.modal ? ", modal" : "") + (top.native ? ", native" : "") + "]\n" +
                s.Texts(top) + "\n";
    return text;
}

// The screen with the state of one button and the snapshot's age.
inline std::string State(const Snapshot &s, const Query &button)
{
    const Widget *b = s.Find(button);
    return Screen(s) + "snapshot " + std::to_string(s.seq) + " at " + std::to_string(s.ms) + " ms; " +
           button.Describe() + (b ? (b->enabled ? " enabled" : " disabled") : " absent") +
           (b && b->focus ? ", focused" : "") + "\n";
}

class NorvaneWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(session_.Ok()) << session_.Error();
        fs::create_directories(QUILLAR_E2E_ARTIFACTS);
        session_.SetArtifacts(QUILLAR_E2E_ARTIFACTS);
        session_.env["HALVO_SIM_ROOT"] = (session_.Scratch() / "sim").string();
        session_.env["QUILLAR_BUILD_DIR"] = QUILLAR_BUILD_DIR;
        // The seeding step of scripts/run.sh, in the program's environment.
        ASSERT_EQ(uidriver::Run({"bash", std::string(QUILLAR_SOURCE_ROOT) + "/scripts/seed-demo.sh"},
                                session_.env),
                  0);
        // As scripts/run.sh: the demo's own settings (its suite folder) before
        // the machine's.
        session_.env["XDG_CONFIG_DIRS"] =
            (session_.Scratch() / "sim/demo-config").string() + ":" + session_.env["XDG_CONFIG_DIRS"];
        session_.env["HALVO_SIM_INTERACTIVE"] = "1";
        // This process reads the same state and settings for the checks and
        // prints the comparison pages as the program does.
        // Given back in TearDown: the next test's session makes its folders
        // under this process's own TMPDIR, not under this session's.
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "HALVO_SIM_ROOT", "TMPDIR"})
            if (session_.env.count(name)) {
                const char *before = std::getenv(name);
                saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
                setenv(name, session_.env[name].c_str(), 1);
            }
        // The instrument waits for Enter (no test mode).
        ASSERT_TRUE(gaugery::SetFaults(gaugery::Faults()));
    }

    void TearDown() override
    {
        session_.Stop();
        for (const auto &[name, value] : saved_)
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        saved_.clear();
    }

    // A screenshot of one window, named in walk order, and its layout check.
    using TopOf = std::function<const TopWindow *(const Snapshot &)>;

    // The wizard's window (the dialogs over it carry the same title).
    static const TopWindow *Wizard(const Snapshot &s)
    {
        const Widget *next = s.Find(WizardNext());
        return next ? s.TopOf(*next) : nullptr;
    }

    // The measurement dialog's window.
    static const TopWindow *MeasurementDialog(const Snapshot &s)
    {
        Query next;
        next.id = kMeasureNext;
        const Widget *button = s.Find(next);
        return button ? s.TopOf(*button) : nullptr;
    }

    void Shot(const std::string &what, const TopOf &which = Wizard)
    {
        // A window still being laid out on a busy machine settles again.
        Snapshot s = session_.Settled();
        std::string problems;
        const auto deadline = std::chrono::steady_clock::now() + 40s;
        while (std::chrono::steady_clock::now() < deadline) {
            const TopWindow *top = which(s);
            problems = top ? uidriver::LayoutProblems(s, top) : std::string();
            if (problems.empty())
                break;
            session_.WaitUntil([&](const Snapshot &n) { return n.seq > s.seq + 5; }, 2s);
            s = session_.Settled();
        }
        const TopWindow *top = which(s);
        ASSERT_NE(top, nullptr) << what << ": no such window\n" << Screen(s);
        char name[160];
        std::snprintf(name, sizeof name, "%s_%02d_%s", shotPrefix_.c_str(), ++shots_, what.c_str());
        EXPECT_NE(session_.Screenshot(name, *top), "") << name;
        EXPECT_EQ(problems, "") << name;
    }

    // The dialog or message box over the wizard (the wizard itself runs
    // modally), or null.
    static const TopWindow *Dialog(const Snapshot &s)
    {
        const TopWindow *modal = s.Modal();
        const TopWindow *wizard = Wizard(s);
        return modal && (!wizard || modal->index != wizard->index) ? modal : nullptr;
    }

    bool NextEnabled(const Snapshot &s) const
    {
        const Widget *next = s.Find(WizardNext());
        return next && next->enabled && !Dialog(s);
    }

    void ClickNext()
    {
        ASSERT_TRUE(session_.Click(WizardNext(), 60s)) << Screen(session_.Now()) << session_.Log();
    }

    // Waits until the wizard offers Next with no dialog open and `page`
    // holds.
    void WaitForPage(const std::string &what, const std::function<bool(const Snapshot &)> &page,
                     std::chrono::milliseconds timeout = 120s)
    {
        const auto s = session_.WaitUntil([&](const Snapshot &s) { return NextEnabled(s) && page(s); },
                                          timeout);
        ASSERT_TRUE(s) << what << "\n" << Screen(session_.Now()) << session_.Log();
    }

    // The measurement dialog on top, measured strip by strip: Enter
    // measures; the dialog goes on by a click on "Next >".
    void Measure()
    {
        Query next;
        next.id = kMeasureNext;
        const auto present = [](const Snapshot &s) { return MeasurementDialog(s) != nullptr; };
        bool calibrationShot = false, stripShot = false;
        for (int step = 0; step < 400; ++step) {
            const Snapshot s = session_.Fresh();
            if (!present(s))
                break;
            const Widget *button = s.Find(next);
            ASSERT_NE(button, nullptr) << Screen(s);
            const Widget *instruction = s.Find(Containing("and press Enter."));
            if (instruction)
                session_.Hover(*instruction);
            if (!button->enabled) {
                const bool strip = instruction && instruction->label.find("strip") != std::string::npos;
                if (!(strip ? stripShot : calibrationShot)) {
                    ASSERT_NO_FATAL_FAILURE(Shot(strip ? "measure_strip" : "measure_calibration", MeasurementDialog));
                    (strip ? stripShot : calibrationShot) = true;
                }
                session_.Key("Return");
                const auto measured = session_.WaitUntil(
                    [&](const Snapshot &n) {
                        const Widget *b = n.Find(next);
                        return !present(n) || (b && b->enabled);
                    },
                    90s);
                ASSERT_TRUE(measured) << "Enter did not measure\n" << State(session_.Now(), next);
                continue;
            }
            // The dialog goes on by a click: an Enter that ends a dialog
            // lets its key-up reach the next dialog, which then measures its
            // calibration unasked (a known fault of the dialog's key
            // handling); Enter right after a click still has to measure.
            session_.Click(*button);
            const auto moved = session_.WaitUntil(
                [&](const Snapshot &n) {
                    const Widget *b = n.Find(next);
                    return !present(n) || (b && !b->enabled);
                },
                90s);
            ASSERT_TRUE(moved) << "the dialog did not go on\n" << State(session_.Now(), next);
        }
        ASSERT_FALSE(present(session_.Fresh())) << "the measurement dialog stayed";
        ++measured_;
    }

    // Answers what comes up until `done` holds: the job-properties box by
    // OK, the expected notices by OK, every measurement dialog by measuring
    // it. Any other message fails the test.
    void Drive(const std::string &what, const std::function<bool(const Snapshot &)> &done,
               std::chrono::milliseconds timeout = 300s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto s = session_.WaitUntil([](const Snapshot &) { return true; }, 5s);
            if (!s) {
                ASSERT_TRUE(session_.Running()) << what << ": the program ended\n" << session_.Log();
                continue;
            }
            if (done(*s))
                return;
            const TopWindow *modal = Dialog(*s);
            if (!modal)
                continue;
            if (const TopWindow *dialog = MeasurementDialog(*s); dialog && dialog->index == modal->index) {
                ASSERT_NO_FATAL_FAILURE(Measure());
                continue;
            }
            if (!modal->native)
                continue;
            const Snapshot settled = session_.Settled();
            const TopWindow *box = Dialog(settled);
            if (!box || !box->native)
                continue;
            const std::string text = settled.Texts(*box);
            if (!awaited_.empty() && text.find(awaited_) != std::string::npos)
                return;
            std::string kind;
            if (text.find("Job properties:") != std::string::npos)
                kind = "job_properties";
            else if (text.find(kSubmitted) != std::string::npos)
                kind = "profiling_submitted";
            else if (text.find(kTestPageSent) != std::string::npos)
                kind = "test_page_sent";
            ASSERT_NO_FATAL_FAILURE(Shot(kind.empty() ? "message" : kind, Dialog));
            ASSERT_FALSE(kind.empty()) << what << ": unexpected message\n" << text;
            notices_.push_back(kind);
            ASSERT_TRUE(session_.Click(Button("OK", box->title)));
            // Gone, or followed by the next box (which may say the same for
            // the next printer).
            const long answered = settled.seq;
            session_.WaitUntil(
                [&](const Snapshot &n) {
                    const TopWindow *m = Dialog(n);
                    return !m || !m->native || n.Texts(*m) != text || n.seq > answered + 30;
                },
                10s);
        }
        FAIL() << what << ": not reached in time\n" << Screen(session_.Now()) << session_.Log();
    }

    // Drives the walk (as Drive does) until a message box saying `text`
    // shows, and answers the box as it then shows, left open.
    const TopWindow *DriveToMessage(const std::string &what, const std::string &text, Snapshot &shown,
                                    std::chrono::milliseconds timeout = 300s)
    {
        awaited_ = text;
        const auto saying = [&](const Snapshot &s) {
            const TopWindow *box = Dialog(s);
            return box && box->native && s.Texts(*box).find(text) != std::string::npos;
        };
        Drive(what, saying, timeout);
        awaited_.clear();
        if (::testing::Test::HasFatalFailure())
            return nullptr;
        const auto settled = session_.WaitUntil(saying, 10s);
        if (!settled)
            return nullptr;
        shown = *settled;
        return Dialog(shown);
    }

    size_t Notices(const std::string &kind) const
    {
        return static_cast<size_t>(std::count(notices_.begin(), notices_.end(), kind));
    }

    // Starts the program and waits for its welcome page.
    void StartProgram(const std::string &workflow)
    {
        ASSERT_TRUE(session_.Start({NORVANE_PROGRAM})) << session_.Error();
        ASSERT_TRUE(session_.Wait(Label("Welcome"), 90s)) << session_.Log();
        ASSERT_TRUE(session_.Wait(WizardNext(), 30s));
        // The page lays itself out once more a moment after it shows (on a
        // busy machine more than a second later); a click before that is
        // lost.
        session_.WaitUntil([](const Snapshot &s) { return uidriver::LayoutProblems(s).empty(); }, 90s);
        if (!workflow.empty()) {
            ASSERT_TRUE(session_.Click(Label(workflow, kTitle)));
            ASSERT_TRUE(session_.WaitUntil([&](const Snapshot &s) {
                const Widget *radio = s.Find(Label(workflow, kTitle));
                return radio && radio->value == "1" && NextEnabled(s);
            })) << Screen(session_.Now());
        }
        ASSERT_NO_FATAL_FAILURE(Shot("welcome"));
    }

    // The printer set-up page: the session name (when given) and the two
    // demo presses chosen in the server dialog.
    void SetUpPrinters(const char *name, const std::string &tag)
    {
        // A program slow to start on a busy machine may miss the welcome
        // page's Next: the user clicks again while the page stays.
        bool printers = false;
        for (int attempt = 0; attempt < 3 && !printers; ++attempt) {
            if (attempt > 0 && session_.Now().Find(Label("Welcome", kTitle))) {
                ASSERT_NO_FATAL_FAILURE(ClickNext());
            }
            printers = session_.Wait(Label("Select printers:", kTitle), 40s).has_value();
        }
        ASSERT_TRUE(printers) << Screen(session_.Now());
        // Its final layout first: a click on a control that is still moving
        // is lost.
        session_.WaitUntil([](const Snapshot &s) { return uidriver::LayoutProblems(s).empty(); }, 90s);
        session_.Settled();
        if (name) {
            ASSERT_NO_FATAL_FAILURE(TypeInto(name));
        }
        for (int p = 0; p < 2; ++p) {
            const std::string item = std::string(kServerNames[p]) + " (" + kServers[p] + ")";
            // A click the busy machine lost (the page still moving its
            // buttons) is made again while the page still offers "+" and no
            // dialog is open.
            bool open = false;
            for (int attempt = 0; attempt < 3 && !open; ++attempt) {
                const Snapshot now = session_.Now();
                if (!Dialog(now) && !now.Top("Find Print Servers")) {
                    const auto plus = session_.Wait(Button("+", kTitle), 60s);
                    ASSERT_TRUE(plus) << Screen(session_.Now());
                    session_.Click(*plus);
                }
                open = session_.Wait(OfClass("wxListBox", "Find Print Servers"), 40s).has_value();
            }
            if (!open)
                open = session_.Wait(OfClass("wxListBox", "Find Print Servers"), 60s).has_value();
            ASSERT_TRUE(open) << Screen(session_.Now()) << session_.Log();
            session_.Settled();
            // On a busy machine a key may take longer than the chooser
            // waits for it: it starts again from the top.
            bool chosen = false;
            for (int attempt = 0; attempt < 3 && !chosen; ++attempt)
                chosen = session_.Choose(OfClass("wxListBox", "Find Print Servers"), item);
            ASSERT_TRUE(chosen) << item << "\n" << Screen(session_.Now());
            if (p == 0 && tag == "calibration") {
                ASSERT_NO_FATAL_FAILURE(
                    Shot("servers", [](const Snapshot &n) { return n.Top("Find Print Servers"); }));
            }
            ASSERT_TRUE(session_.Click(Button("OK", "Find Print Servers")));
            ASSERT_TRUE(session_.WaitGone(Label("Select a print server:"), 60s));
        }
        // The list draws its entries itself: the printers show as the wizard
        // going on (and in the session file, checked later).
        ASSERT_NO_FATAL_FAILURE(WaitForPage("printers", [](const Snapshot &) { return true; }, 60s));
        ASSERT_NO_FATAL_FAILURE(Shot(tag + "_printers"));
    }

    // The one text field of the page (the first one shown) set to `text`
    // by keyboard.
    void TypeInto(const std::string &text)
    {
        ASSERT_TRUE(session_.Wait(OfClass("wxTextCtrl", kTitle))) << Screen(session_.Now());
        const Snapshot page = session_.Settled();
        const Widget *field = page.Find(OfClass("wxTextCtrl", kTitle));
        ASSERT_TRUE(field) << Screen(page);
        session_.Click(*field);
        session_.Key("a", {"Control"});
        session_.Type(text);
        ASSERT_TRUE(session_.WaitUntil([&](const Snapshot &s) {
            const Widget *w = s.Find(OfClass("wxTextCtrl", kTitle));
            return w && w->value == text;
        })) << Screen(session_.Now()) << "the field holds \""
            << (session_.Now().Find(OfClass("wxTextCtrl", kTitle)) ? session_.Now().Find(OfClass("wxTextCtrl", kTitle))->value : "")
            << "\"";
    }

    // The save page's description typed as a user types it on coming to
    // the page, without a click into the field: the field has the focus
    // with its text selected, so what is typed replaces it (and a space
    // presses nothing).
    void TypeDescription(const std::string &text)
    {
        Query field = OfClass("wxTextCtrl", kTitle);
        field.id = kDescription;
        const auto focused = [](const Snapshot &s) {
            for (const Widget &w : s.widgets)
                if (w.focus)
                    return w.cls + " \"" + w.label + "\" (id " + std::to_string(w.id) + ")";
            return std::string("nothing");
        };
        ASSERT_TRUE(session_.WaitUntil([&](const Snapshot &s) {
            const Widget *w = s.Find(field);
            return w && w->focus && NextEnabled(s);
        }, 60s)) << "the focus is on " << focused(session_.Now()) << "\n" << State(session_.Now(), field);
        session_.Type(text);
        ASSERT_TRUE(session_.WaitUntil([&](const Snapshot &s) {
            const Widget *w = s.Find(field);
            return w && w->value == text && NextEnabled(s);
        })) << "the field holds \"" << (session_.Now().Find(field) ? session_.Now().Find(field)->value : "")
            << "\"\n" << Screen(session_.Now());
    }

    // Done on the finish page ends the program.
    void Finish()
    {
        ASSERT_NO_FATAL_FAILURE(ClickNext());
        ASSERT_TRUE(session_.WaitExit(120s)) << Screen(session_.Now());
        EXPECT_EQ(session_.ExitCode(), 0) << session_.Log();
    }

    // The finish page's test print: one notice per printer.
    void TestPrint()
    {
        const size_t before = Notices("test_page_sent");
        ASSERT_TRUE(session_.Click(Button("Test Print", kTitle)));
        ASSERT_NO_FATAL_FAILURE(Drive("test print", [&](const Snapshot &s) {
            return Notices("test_page_sent") >= before + 2 && !Dialog(s);
        }));
    }

    // A page of the finish: its result text.
    void WaitForResult(const char *text, std::chrono::milliseconds timeout)
    {
        ASSERT_NO_FATAL_FAILURE(Drive(text, [&](const Snapshot &s) { return s.Find(Label(text, kTitle)) && NextEnabled(s); },
                                      timeout));
        ASSERT_NO_FATAL_FAILURE(Shot("finish"));
    }

    // Measures the calibration of both presses on the calibration summary
    // page (the printing page's Next starts the first).
    void Calibrate(const std::string &tag)
    {
        const int start = measured_;
        ASSERT_NO_FATAL_FAILURE(ClickNext());
        ASSERT_NO_FATAL_FAILURE(Drive(tag + " of the first press", [&](const Snapshot &s) {
            return measured_ >= start + 1 && NextEnabled(s) && s.Find(Label(kServerNames[0], kTitle));
        }));
        ASSERT_NO_FATAL_FAILURE(ClickNext());
        ASSERT_NO_FATAL_FAILURE(Drive(tag + " of the second press", [&](const Snapshot &s) {
            return measured_ >= start + 2 && NextEnabled(s) && s.Find(Label(kServerNames[1], kTitle));
        }));
        ASSERT_NO_FATAL_FAILURE(Shot(tag + "_results"));
    }

    uidriver::Session session_;
    // The screenshots' names begin with it.
    std::string shotPrefix_ = "norvane_e2e";
    int shots_ = 0;
    int measured_ = 0;
    std::vector<std::string> notices_;
    // The message DriveToMessage waits for.
    std::string awaited_;
    // This process's environment before SetUp changed it.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace norvanewalk
