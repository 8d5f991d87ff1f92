// The end-to-end driver: its reading of the probe's snapshots and its layout
// check on made-up snapshots, the probe in a program whose snapshots are
// slow, then the real Norvane started as scripts/run.sh starts it (on the
// demo seed) and driven by real input.
#include "tests/support/uidriver.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace
{

using namespace std::chrono_literals;
using uidriver::Button;
using uidriver::Label;
using uidriver::OfClass;
using uidriver::Snapshot;

// A snapshot as the probe writes it: one top-level window 400x300 at
// (100,100) holding a panel that holds `lines` (the widget lines after the
// panel, their parents numbered from the top-level's line 0).
std::string ProbeText(const std::string &lines)
{
    return "seq\t7\t4242\t900\n"
           "top\t0\t0\twxDialog\tSettings\t100\t100\t400\t300\t1\t1\n"
           "w\t0\t0\twxDialog\t-1\tdialog\tSettings\t\t\t100\t100\t400\t300\t1\t1\t0\t0\t0\t0\t-1\t0\n"
           "w\t0\t0\twxPanel\t-1\tpanel\t\t\t\t100\t100\t200\t300\t1\t1\t0\t0\t0\t0\t0\t0\n" +
           lines;
}

TEST(UiDriverSnapshot, FieldsAndEscapesAreRead)
{
    const Snapshot s = uidriver::Parse(ProbeText(
        "w\t0\t0\twxChoice\t5003\tchoice\tInk \\t limit\\\\x\t300%\tA\\nB\\nC\t110\t120\t80\t30\t1\t0\t1\t0\t0\t0\t1\t1\n"
        "w\t0\t1\tGtkLabel\t0\t\tSave?\t\t\t110\t160\t50\t20\t0\t1\t0\t0\t0\t0\t1\t1\n"));
    EXPECT_EQ(s.seq, 7);
    EXPECT_EQ(s.pid, 4242);
    EXPECT_EQ(s.ms, 900);
    ASSERT_EQ(s.tops.size(), 1u);
    EXPECT_EQ(s.tops[0].title, "Settings");
    EXPECT_TRUE(s.tops[0].modal);
    ASSERT_EQ(s.widgets.size(), 4u);
    const uidriver::Widget &choice = s.widgets[2];
    EXPECT_EQ(choice.label, "Ink \t limit\\x");
    EXPECT_EQ(choice.value, "300%");
    EXPECT_EQ(choice.items, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(choice.id, 5003);
    EXPECT_EQ(choice.rect.CentreX(), 150);
    EXPECT_FALSE(choice.enabled);
    EXPECT_TRUE(choice.focus);
    EXPECT_EQ(choice.parent, 1);
    EXPECT_TRUE(s.widgets[3].native);

    // Found by label, class and window; hidden and disabled ones only when
    // the query allows them.
    uidriver::Query q = Label("Ink \t limit\\x", "Settings");
    EXPECT_EQ(s.Find(q), &choice);
    q.enabledOnly = true;
    EXPECT_EQ(s.Find(q), nullptr);
    EXPECT_EQ(s.Find(Label("Ink \t limit\\x", "Other")), nullptr);
    EXPECT_EQ(s.Find(uidriver::In(s.tops[0], Label("Ink \t limit\\x"))), &choice);
    uidriver::TopWindow other;
    other.index = 1;
    EXPECT_EQ(s.Find(uidriver::In(other, Label("Ink \t limit\\x"))), nullptr);
    EXPECT_EQ(s.Find(uidriver::Containing("limit")), &choice);
    EXPECT_EQ(s.Find(Label("Save?")), nullptr);
    uidriver::Query hidden = Label("Save?");
    hidden.hidden = true;
    EXPECT_EQ(s.Find(hidden), &s.widgets[3]);
    EXPECT_EQ(s.Modal(), &s.tops[0]);
}

TEST(UiDriverSnapshot, LayoutFaultsAreFound)
{
    struct Case
    {
        const char *what;
        std::string line; // one control in the panel (parent 1) or the dialog
        bool cut, outside;
    };
    auto control = [](int x, int y, int w, int h, int textW, int textH, int scrolled = 0,
                      int parent = 1, int isControl = 1) {
        return "w\t0\t0\twxButton\t1\tbutton\tApply\t\t\t" + std::to_string(x) + "\t" +
               std::to_string(y) + "\t" + std::to_string(w) + "\t" + std::to_string(h) +
               "\t1\t1\t0\t" + std::to_string(textW) + "\t" + std::to_string(textH) + "\t" +
               std::to_string(scrolled) + "\t" + std::to_string(parent) + "\t" +
               std::to_string(isControl) + "\n";
    };
    const Case cases[] = {
        {"fits", control(110, 110, 80, 30, 60, 17), false, false},
        {"text exactly as wide", control(110, 110, 60, 30, 60, 17), false, false},
        {"text wider than the button", control(110, 110, 50, 30, 60, 17), true, false},
        {"two lines in one line's height", control(110, 110, 80, 17, 60, 34), true, false},
        {"beyond the dialog's bottom", control(110, 380, 80, 30, 60, 17), false, true},
        {"left of the dialog", control(90, 110, 80, 30, 60, 17, 0, 0), false, true},
        {"a pixel over the bottom (rounding)", control(110, 371, 80, 30, 60, 17), false, false},
        {"two pixels over the bottom", control(110, 372, 80, 30, 60, 17), false, true},
        {"inside the dialog, beyond its panel", control(280, 110, 80, 30, 60, 17), false, true},
        {"beyond, in a scrolled window", control(110, 380, 80, 30, 60, 17, 1), false, false},
        {"a panel, not a control, beyond", control(110, 380, 80, 30, 0, 0, 0, 1, 0), false, false},
    };
    for (const Case &c : cases) {
        const Snapshot s = uidriver::Parse(ProbeText(c.line));
        ASSERT_EQ(s.widgets.size(), 3u) << c.what;
        const std::string problems = uidriver::LayoutProblems(s);
        EXPECT_EQ(problems.find("is cut") != std::string::npos, c.cut) << c.what << ": " << problems;
        EXPECT_EQ(problems.find("lies outside") != std::string::npos, c.outside)
            << c.what << ": " << problems;
    }
}

// A snapshot that takes longer than the probe's period (a slow machine, a
// sanitizer build) must still leave the program turns for its own
// low-priority work (its idle events here; the toolkit's layout and drawing
// alike): the count of idle events it shows goes on rising while it is
// probed.
TEST(UiDriverProbe, AProgramWhoseSnapshotsAreSlowKeepsGettingIdleTurns)
{
    uidriver::Session session;
    ASSERT_TRUE(session.Ok()) << session.Error();
    ASSERT_TRUE(session.Start({SLOW_SNAPSHOT_PROGRAM})) << session.Error();
    const auto idles = [](const Snapshot &s) {
        const uidriver::Widget *w = s.Find(uidriver::Containing("idle "));
        return w ? std::atoi(w->label.c_str() + 5) : -1;
    };
    const auto first = session.WaitUntil([&](const Snapshot &s) { return idles(s) >= 0; }, 60s);
    ASSERT_TRUE(first) << session.Log();
    // Each snapshot takes 150 ms: ten turns are seconds when the program
    // gets them, never when it does not.
    const auto later = session.WaitUntil([&](const Snapshot &s) { return idles(s) >= idles(*first) + 10; }, 60s);
    const Snapshot last = session.Now();
    EXPECT_TRUE(later) << "idle events: " << idles(*first) << " at snapshot " << first->seq << ", "
                       << idles(last) << " at snapshot " << last.seq;
}

// With snapshots seconds apart (each takes 2 s), a key that moves a choice
// on shows only after the chooser's short wait: the choice still reaches the
// entry asked for, neither stopping early as if its last entry were reached
// nor overshooting.
TEST(UiDriverProbe, AChoiceIsSetByKeyboardWhenSnapshotsComeSecondsApart)
{
    uidriver::Session session;
    ASSERT_TRUE(session.Ok()) << session.Error();
    ASSERT_TRUE(session.Start({SLOW_SNAPSHOT_PROGRAM, "2000"})) << session.Error();
    const uidriver::Query choice = OfClass("wxChoice", "Slow snapshot");
    for (const char *entry : {"Third", "Second"}) {
        ASSERT_TRUE(session.SelectChoice(choice, entry, 60s)) << entry << "\n" << session.Log();
        const auto shown = session.WaitUntil([&](const Snapshot &s) { return s.Find(choice) != nullptr; }, 60s);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->Find(choice)->value, entry);
    }
}

// Norvane as scripts/run.sh starts it: the demo seeded into a state folder
// of its own, the job-properties dialog of the stand-in shown.
class UiDriverNorvane : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(session.Ok()) << session.Error();
        session.env["HALVO_SIM_ROOT"] = (session.Scratch() / "sim").string();
        session.env["QUILLAR_BUILD_DIR"] = QUILLAR_BUILD_DIR;
        ASSERT_EQ(uidriver::Run({"bash", std::string(QUILLAR_SOURCE_ROOT) + "/scripts/seed-demo.sh"},
                                session.env),
                  0);
        session.env["HALVO_SIM_INTERACTIVE"] = "1";
        ASSERT_TRUE(session.Start({NORVANE_PROGRAM})) << session.Error();
    }

    uidriver::Session session;
};

// The welcome page leads on by a real click; a session name is typed; a
// printer is chosen in the modal server dialog by keyboard; a name the
// program refuses brings its message box, read and answered by a click.
TEST_F(UiDriverNorvane, PagesDialogsAndMessageBoxesAnswerRealInput)
{
    const auto welcome = session.Wait(Label("Welcome"), 60s);
    ASSERT_TRUE(welcome) << session.Log();
    // The page lays itself out once more a moment after it shows (on a
    // busy machine more than a second later): its final layout is checked.
    session.WaitUntil([](const Snapshot &s) { return uidriver::LayoutProblems(s).empty(); }, 30s);
    uidriver::Snapshot now = session.Settled();
    EXPECT_EQ(uidriver::LayoutProblems(now), "");
    EXPECT_NE(session.Screenshot("uidriver_norvane_welcome", *now.TopOf(*welcome)), "");

    ASSERT_TRUE(session.Click(Button("Next>")));
    ASSERT_TRUE(session.WaitGone(Label("Welcome")));
    const auto name = session.Wait(OfClass("wxTextCtrl", "Halvo Norvane"));
    ASSERT_TRUE(name);
    EXPECT_NE(name->value, "");
    session.Click(*name);
    session.Key("a", {"Control"});
    session.Type("Smoke/test");
    ASSERT_TRUE(session.WaitUntil([](const Snapshot &s) {
        const uidriver::Widget *w = s.Find(OfClass("wxTextCtrl", "Halvo Norvane"));
        return w != nullptr && w->value == "Smoke/test";
    }));

    ASSERT_TRUE(session.Click(Button("+")));
    const auto servers = session.Wait(OfClass("wxListBox", "Find Print Servers"));
    ASSERT_TRUE(servers);
    ASSERT_TRUE(session.Choose(OfClass("wxListBox", "Find Print Servers"),
                               "Demo Press 2 (demo-server-2)"));
    now = session.Settled();
    ASSERT_NE(now.Top("Find Print Servers"), nullptr);
    EXPECT_EQ(uidriver::LayoutProblems(now, now.Top("Find Print Servers")), "");
    session.Screenshot("uidriver_norvane_servers", *now.Top("Find Print Servers"));
    ASSERT_TRUE(session.Click(Button("OK", "Find Print Servers")));
    // With a printer chosen the page lets the user go on.
    ASSERT_TRUE(session.WaitGone(Label("Select a print server:"), 60s));
    ASSERT_TRUE(session.Wait(Button("Next>", "Halvo Norvane"), 60s))
        << session.Screenshot("uidriver_norvane_failed") << session.Log();

    // The name holds a folder separator: the program says so in a message
    // box of the toolkit, which the probe reads too.
    ASSERT_TRUE(session.Click(Button("Next>")));
    const auto message = session.Wait(Label("Please enter a valid session name."));
    ASSERT_TRUE(message) << session.Log();
    now = session.Settled();
    const uidriver::TopWindow *box = now.TopOf(*message);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->native);
    session.Screenshot("uidriver_norvane_message", *box);
    ASSERT_TRUE(session.Click(Button("OK", box->title)));
    ASSERT_TRUE(session.WaitGone(Label("Please enter a valid session name.")));
    // Still on the same page, the name as typed.
    EXPECT_TRUE(session.Wait(Label("Measurement name:")));
}

// A drop-down choice of a page is set by keyboard to an entry away from the
// one shown, and back: the page's own handling sees each change (the
// choice's value as the program reads it), and the wizard is still there
// (the Escape that closes the choice's menu did not reach it).
TEST_F(UiDriverNorvane, ADropDownChoiceIsSetByKeyboard)
{
    ASSERT_TRUE(session.Wait(Label("Welcome"), 60s)) << session.Log();
    // The page lays itself out once more a moment after it shows.
    session.WaitUntil([](const Snapshot &s) { return uidriver::LayoutProblems(s).empty(); }, 30s);
    session.Settled();
    // A program slow to start on a busy machine may miss the first click:
    // clicked again while the page stays.
    bool printers = false;
    for (int attempt = 0; attempt < 3 && !printers; ++attempt) {
        if (session.Now().Find(Label("Welcome"))) {
            ASSERT_TRUE(session.Click(Button("Next>"), 60s));
        }
        printers = session.Wait(Label("Select printers:", "Halvo Norvane"), 40s).has_value();
    }
    ASSERT_TRUE(printers) << session.Log();
    // A click on a busy machine may come while the page still moves its
    // buttons and miss: clicked again.
    bool open = false;
    for (int attempt = 0; attempt < 3 && !open; ++attempt) {
        if (!session.Now().Top("Find Print Servers")) {
            ASSERT_TRUE(session.Click(Button("+"), 60s));
        }
        open = session.Wait(OfClass("wxListBox", "Find Print Servers"), 40s).has_value();
    }
    ASSERT_TRUE(open) << session.Log();
    bool chosen = false;
    for (int attempt = 0; attempt < 3 && !chosen; ++attempt)
        chosen = session.Choose(OfClass("wxListBox", "Find Print Servers"), "Demo Press 1 (demo-server-1)");
    ASSERT_TRUE(chosen);
    ASSERT_TRUE(session.Click(Button("OK", "Find Print Servers")));
    ASSERT_TRUE(session.WaitGone(Label("Select a print server:"), 60s));
    ASSERT_TRUE(session.Click(Button("Next>", "Halvo Norvane"), 60s));
    // The printing page: its paper sizes, a choice of several entries.
    ASSERT_TRUE(session.Wait(Label("Paper size:", "Halvo Norvane"), 60s)) << session.Log();
    const Snapshot page = session.Settled();
    // The choice right below its label.
    const uidriver::Widget *label = page.Find(Label("Paper size:", "Halvo Norvane"));
    ASSERT_NE(label, nullptr);
    uidriver::Query paper;
    int below = 1 << 30;
    for (const uidriver::Widget *w : page.FindAll(OfClass("wxChoice", "Halvo Norvane")))
        if (w->rect.y > label->rect.y && w->rect.y - label->rect.y < below) {
            below = w->rect.y - label->rect.y;
            paper.id = w->id;
            paper.top = "Halvo Norvane";
        }
    ASSERT_TRUE(paper.id) << "no choice below the paper size's label";
    ASSERT_GE(page.Find(paper)->items.size(), 3u) << "paper sizes";
    const uidriver::Widget *choice = page.Find(paper);
    ASSERT_NE(choice, nullptr);
    const std::string shown = choice->value;
    const std::vector<std::string> items = choice->items;
    // The last entry (Down to the end), then the first one (Home).
    const std::string other = items.back() != shown ? items.back() : items[items.size() - 2];
    for (const std::string &item : {other, items.front(), shown}) {
        ASSERT_TRUE(session.SelectChoice(paper, item)) << item;
        const auto set = session.WaitUntil([&](const Snapshot &s) {
            const uidriver::Widget *w = s.Find(paper);
            return w && w->value == item;
        });
        EXPECT_TRUE(set) << item;
        EXPECT_TRUE(session.Running());
        EXPECT_TRUE(session.Now().Find(Label("Paper size:", "Halvo Norvane"))) << item;
    }
    // A choice holding no such entry is refused without a key.
    EXPECT_FALSE(session.SelectChoice(paper, "no such paper"));
}

} // namespace
