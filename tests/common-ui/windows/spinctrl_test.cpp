// The decimal spin control under real keys, clicks and focus changes; the
// clamp timer is run by hand.
#include "common-ui/spinctrl.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/valtext.h>

#include "tests/support/guitest.h"

using commonui::SpinClampTimer;
using commonui::wxSpinCtrlDbl;
using commonui::wxSpinCtrlDblTextCtrl;

namespace {

// Both creation helpers pass this id, and the clamp test compares it with the id the received
// event carries.
constexpr int kSpinId = 20007;

// Clamp timers that only run when the test fires them.
struct FakeClock
{
    // The control owns the timer through the unique_ptr the factory returns, while the clock keeps
    // a bare pointer to it. The constructor registers the timer and the destructor removes it, so
    // the clock must outlive the controls made under it.
    struct Timer : SpinClampTimer
    {
        FakeClock *clock;
        wxSpinCtrlDblTextCtrl *field;
        bool running = false;
        int interval = 0;
        // Counts calls of Start and is not reset by Stop or Elapse, so a restart of a running
        // timer shows up here although `running` stays true.
        int starts = 0;
        Timer(FakeClock *c, wxSpinCtrlDblTextCtrl *f) : clock(c), field(f) { c->timers.push_back(this); }
        ~Timer() override
        {
            auto &t = clock->timers;
            t.erase(std::remove(t.begin(), t.end(), this), t.end());
        }
        // Nothing is scheduled here: the interval is just recorded, and the callback comes from
        // FakeClock::Elapse.
        void Start(int ms) override
        {
            running = true;
            interval = ms;
            ++starts;
        }
        void Stop() override { running = false; }
        bool IsRunning() const override { return running; }
    };

    // Not owned. An entry is valid because ~Timer erases it.
    std::vector<Timer *> timers;
    commonui::SpinClampTimerFactory previous;

    FakeClock()
    {
        // The factory captures `this`, so the clock must stay at its address and has to put the
        // previous factory back before it dies.
        previous = commonui::SetSpinClampTimerFactory([this](wxSpinCtrlDblTextCtrl &field) {
            return std::make_unique<Timer>(this, &field);
        });
    }
    // Restoring the saved factory lets clocks nest, provided they are destroyed in the reverse
    // order of their creation.
    ~FakeClock() { commonui::SetSpinClampTimerFactory(previous); }

    // Finds the timer by the text field it was made for. The result is null when no live timer
    // belongs to the spin's current field.
    Timer *Of(wxSpinCtrlDbl *spin)
    {
        for (Timer *t : timers)
            if (t->field == spin->GetTextCtrl())
                return t;
        return nullptr;
    }
    // The timer elapses (when it runs).
    void Elapse(wxSpinCtrlDbl *spin)
    {
        Timer *t = Of(spin);
        // A failed ASSERT leaves just this helper; the calling test carries on with the failure
        // recorded.
        ASSERT_NE(t, nullptr);
        if (!t->running)
            return;
        // Cleared before the callback, so that a Start made from within ClampTimerElapsed would
        // remain visible afterwards.
        t->running = false;
        t->field->ClampTimerElapsed();
    }
};

// A copy of the event's data, since the handler's event object is gone once the handler returns.
// `object` serves for comparing identity and is not dereferenced.
struct SpinEventRecord
{
    int id;
    int integer;
    wxString text;
    wxObject *object;
};

// A visible frame with the spin control under test, a second field to take the focus, and a log of
// the spin events. The clock is the first member, so the fake factory is in place before a control
// can be made, and it is destroyed after the destructor body has disposed of the windows.
struct SpinFrame
{
    // Built in place because the installed factory holds the clock's address. It is optional so
    // that a test can reset it and get the real timers back.
    std::optional<FakeClock> fake{std::in_place};
    // Dangles once `fake` has been reset; a test that does so must not touch `clock` afterwards.
    FakeClock &clock = *fake;
    wxFrame *frame = new wxFrame(nullptr, wxID_ANY, "spin", wxPoint(40, 40), wxSize(360, 200));
    wxPanel *panel = new wxPanel(frame);
    wxTextCtrl *other = new wxTextCtrl(panel, wxID_ANY, "", wxPoint(10, 120), wxSize(200, -1));
    wxSpinCtrlDbl *spin = nullptr;
    std::vector<SpinEventRecord> events;

    SpinFrame()
    {
        // Spin events are command events and travel up from the control to its parent, so binding
        // on the panel is enough and works before the control exists.
        panel->Bind(wxEVT_SPINCTRL, [this](wxSpinEvent &e) {
            events.push_back({e.GetId(), e.GetInt(), e.GetString(), e.GetEventObject()});
        });
        frame->Show();
        frame->Raise();
        guitest::WaitFor([this] { return frame->IsShownOnScreen(); });
    }
    ~SpinFrame()
    {
        // Destroy on a top-level window defers the deletion to idle time. Pumping lets it happen
        // while the clock is still alive; otherwise the timers would unregister from a dead clock.
        frame->Destroy();
        guitest::Pump();
    }

    // The spin control as the callers make it: integer range and initial value.
    wxSpinCtrlDbl *Make(int minimum, int maximum, int initial, double increment = 0.1)
    {
        // The initial value goes in twice, as text and as number. This constructor call takes no
        // increment, hence the separate SetIncrement below.
        spin = new wxSpinCtrlDbl(panel, kSpinId, wxString::Format("%d", initial), wxPoint(10, 10),
                                 wxSize(120, -1), 0, minimum, maximum, initial);
        spin->SetIncrement(increment);
        Shown();
        return spin;
    }
    // Two-step creation with double values.
    wxSpinCtrlDbl *MakeDouble(double minimum, double maximum, double initial, double increment)
    {
        spin = new wxSpinCtrlDbl();
        EXPECT_TRUE(spin->Create(panel, kSpinId, "", wxPoint(10, 10), wxSize(120, -1), 0, minimum,
                                 maximum, initial, increment, -1));
        Shown();
        return spin;
    }
    void Shown()
    {
        guitest::WaitFor([this] { return spin->GetTextCtrl()->IsShownOnScreen(); });
        guitest::Pump(50);
    }
    wxString Text() const { return spin->GetTextCtrl()->GetValue(); }
    bool FocusField() { return guitest::Focus(spin->GetTextCtrl()); }
    // Replaces the whole text by typing.
    void TypeOver(const wxString &text)
    {
        // With the whole text selected, the first key replaces it and the rest append. Typing
        // "150" therefore takes the field through "1" and "15", and the control sees each stage.
        ASSERT_TRUE(FocusField());
        spin->GetTextCtrl()->SelectAll();
        guitest::Type(text);
        // Keys arrive through the event loop, so the text has to be awaited. A key refused by the
        // validator makes this fail.
        ASSERT_TRUE(guitest::WaitFor([&] { return Text() == text; })) << Text();
    }
    void LoseFocus()
    {
        ASSERT_TRUE(guitest::Focus(other));
        guitest::Pump(50);
    }
    // Where the button's up or down arrow is: on top and below when the
    // button is upright, right and left when it lies (GTK 3).
    wxPoint ArrowOffset(bool up) const
    {
        // A 16 x 32 button gives (8, 8) for up and (8, 24) for down; a 60 x 30 one gives (45, 15)
        // and (15, 15). A square button counts as upright.
        const wxSize size = spin->GetSpinButton()->GetSize();
        if (size.y >= size.x)
            return wxPoint(size.x / 2, up ? size.y / 4 : size.y * 3 / 4);
        return wxPoint(up ? size.x * 3 / 4 : size.x / 4, size.y / 2);
    }
    // A real click on one of the button's arrows.
    void ClickSpinButton(bool up)
    {
        // The click counts as handled when one more event has arrived. A timeout is not reported
        // here, so callers must check the value or the event count themselves.
        const size_t before = events.size();
        guitest::Click(spin->GetSpinButton(), ArrowOffset(up));
        guitest::WaitFor([&] { return events.size() > before; }, 2000);
        guitest::Pump(50);
    }
};

// Typing and clamping are two stages: the value follows the text at once, even out of range and
// without an event, and the clamp later corrects text and value and sends a single event.
TEST(SpinCtrlDbl, TypedValueIsFollowedAtOnceAndClampedByTheTimer)
{
    SpinFrame f;
    wxSpinCtrlDbl *spin = f.Make(1, 100, 1, 1);
    spin->SetNumericValidator(false);
    f.TypeOver("150");
    EXPECT_EQ(spin->GetValue(), 150);
    FakeClock::Timer *timer = f.clock.Of(spin);
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->running);
    EXPECT_EQ(timer->interval, 1000);
    EXPECT_EQ(timer->starts, 3); // restarted by every key
    EXPECT_TRUE(f.events.empty());

    f.clock.Elapse(spin);
    guitest::Pump(20);
    EXPECT_EQ(f.Text(), "100");
    EXPECT_EQ(spin->GetValue(), 100);
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_EQ(f.events[0].id, kSpinId);
    EXPECT_EQ(f.events[0].integer, 100);
    EXPECT_EQ(f.events[0].text, "100");
    EXPECT_EQ(f.events[0].object, spin);
    EXPECT_FALSE(timer->running);
}

TEST(SpinCtrlDbl, RealTimerClampsAfterTheLastKey)
{
    SpinFrame f;
    // Must come before Make: resetting the clock restores the previous factory, and the control
    // gets its timer from whichever factory is installed.
    f.fake.reset(); // the control's own wxTimer
    wxSpinCtrlDbl *spin = f.Make(1, 100, 1, 1);
    spin->SetNumericValidator(false);
    f.TypeOver("150");
    // The wait is far longer than the 1000 ms interval, so a slow machine does not fail the test.
    EXPECT_TRUE(guitest::WaitFor([&] { return f.Text() == "100"; }, 10000)) << f.Text();
    EXPECT_EQ(spin->GetValue(), 100);
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_EQ(f.events[0].integer, 100);
}

TEST(SpinCtrlDbl, FocusLossBeforeTheTimerClampsOnce)
{
    SpinFrame f;
    wxSpinCtrlDbl *spin = f.Make(1, 100, 1, 1);
    spin->SetNumericValidator(false);
    f.TypeOver("150");
    // Losing the focus clamps without waiting for the timer, and sends the one event.
    f.LoseFocus();
    EXPECT_EQ(f.Text(), "100");
    EXPECT_EQ(spin->GetValue(), 100);
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_EQ(f.events[0].integer, 100);
    // The timer still elapses later and finds nothing to clamp.
    f.clock.Elapse(spin);
    guitest::Pump(20);
    EXPECT_EQ(f.events.size(), 1u);

    // Below the minimum the same way.
    f.TypeOver("0");
    // 0 lies below the minimum of 1 and is still the value until the timer elapses, just as 150
    // was above the maximum.
    EXPECT_EQ(spin->GetValue(), 0);
    f.clock.Elapse(spin);
    EXPECT_EQ(f.Text(), "1");
    EXPECT_EQ(spin->GetValue(), 1);
    ASSERT_EQ(f.events.size(), 2u);
    EXPECT_EQ(f.events[1].integer, 1);
}

TEST(SpinCtrlDbl, UpKeyBeyondTheMaximumKeepsTheValueAndStillNotifies)
{
    SpinFrame f;
    wxSpinCtrlDbl *spin = f.MakeDouble(0, 100, 99.95, 0.1);
    EXPECT_EQ(f.Text(), "99.95");
    ASSERT_TRUE(f.FocusField());
    guitest::Key(WXK_UP);
    ASSERT_TRUE(guitest::WaitFor([&] { return f.events.size() == 1; }));
    EXPECT_EQ(spin->GetValue(), 99.95);
    EXPECT_EQ(f.Text(), "99.95");
    // The event carries a rounded integer, so it reads 100 although the value is still 99.95.
    EXPECT_EQ(f.events[0].integer, 100);
}

TEST(SpinCtrlDbl, SpinButtonStopsExactlyAtTheBounds)
{
    SpinFrame f;
    wxSpinCtrlDbl *spin = f.MakeDouble(0, 100, 99.95, 0.1);
    // Unlike the key, the button cuts the step at the bound: 100.05 becomes exactly 100.
    f.ClickSpinButton(true);
    EXPECT_EQ(spin->GetValue(), 100.0);
    EXPECT_EQ(f.Text(), "100");
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_EQ(f.events[0].integer, 100);
    // At the maximum a further step up sets the maximum again.
    f.ClickSpinButton(true);
    EXPECT_EQ(spin->GetValue(), 100.0);
    // The second click changes no value but still sends its event, which ClickSpinButton relies on
    // to avoid running into its timeout.
    EXPECT_EQ(f.events.size(), 2u);
    // One step down, then up again: no wrapping of the button turns it around.
    f.ClickSpinButton(false);
    EXPECT_DOUBLE_EQ(spin->GetValue(), 99.9);
    f.ClickSpinButton(true);
    EXPECT_EQ(spin->GetValue(), 100.0);
}

TEST(SpinCtrlDbl, SpinningDownToZeroShowsZero)
{
    SpinFrame f;
    wxSpinCtrlDbl *spin = f.MakeDouble(0, 100, 0, 0.1);
    // 0.1 + 0.1 + 0.1 - 0.1 - 0.1 - 0.1 is not exactly 0 in doubles.
    for (int i = 0; i < 3; ++i)
        f.ClickSpinButton(true);
    EXPECT_EQ(f.Text(), "0.3");
    for (int i = 0; i < 3; ++i)
        f.ClickSpinButton(false);
    // Plain double arithmetic would leave about 2.8e-17 here, which a general number format shows
    // in exponent form. The control has to turn such a remainder into a true zero.
    EXPECT_EQ(f.Text(), "0");
    EXPECT_EQ(spin->GetValue(), 0.0);
    // At the minimum a step down sets the minimum again.
    f.ClickSpinButton(false);
    EXPECT_EQ(f.Text(), "0");
    EXPECT_EQ(spin->GetValue(), 0.0);
    const size_t before = f.events.size();

    // The same with the keys.
    ASSERT_TRUE(f.FocusField());
    for (int i = 0; i < 3; ++i)
        guitest::Key(WXK_UP);
    for (int i = 0; i < 3; ++i)
        guitest::Key(WXK_DOWN);
    // Six keys must give six events. Waiting for the exact count also ensures that the last key
    // has been handled before the value is read.
    ASSERT_TRUE(guitest::WaitFor([&] { return f.events.size() == before + 6; }));
    EXPECT_EQ(f.Text(), "0");
    EXPECT_EQ(spin->GetValue(), 0.0);
}

TEST(SpinCtrlDbl, EscapeReturnsToTheCreationValueAndNotifies)
{
    SpinFrame f;
    wxSpinCtrlDbl *spin = f.Make(0, 100, 7, 1);
    // Moves the value away from the creation value of 7, so that Escape has something to undo.
    spin->SetValue(20.0);
    spin->SetRange(0, 50); // a later accepted value is no new default
    ASSERT_TRUE(f.FocusField());
    guitest::Key(WXK_ESCAPE);
    // The count of 1 also shows that SetValue and SetRange above sent no events of their own.
    ASSERT_TRUE(guitest::WaitFor([&] { return f.events.size() == 1; }));
    EXPECT_EQ(spin->GetValue(), 7);
    EXPECT_EQ(f.Text(), "7");
    EXPECT_EQ(f.events[0].integer, 7);
    // Unchanged value: still an event.
    guitest::Key(WXK_ESCAPE);
    EXPECT_TRUE(guitest::WaitFor([&] { return f.events.size() == 2; }));
    EXPECT_EQ(spin->GetValue(), 7);
}

TEST(SpinCtrlDbl, ModifierKeysMultiplyTheStep)
{
    struct Case
    {
        int key;
        int modifiers;
        double expected;
    };
    // With an increment of 0.01, Shift doubles the step, and Page Up/Down and Control each
    // multiply it by 10. The factors combine: Control with Page Down is 100 steps, 50 - 1 = 49,
    // and Shift with Control is 20 steps, 50 + 0.2 = 50.2.
    const Case cases[] = {
        {WXK_UP, wxMOD_NONE, 50.01},
        {WXK_DOWN, wxMOD_NONE, 49.99},
        {WXK_UP, wxMOD_SHIFT, 50.02},
        {WXK_PAGEUP, wxMOD_NONE, 50.1},
        {WXK_UP, wxMOD_CONTROL, 50.1},
        {WXK_PAGEDOWN, wxMOD_CONTROL, 49},
        {WXK_UP, wxMOD_SHIFT | wxMOD_CONTROL, 50.2},
    };
    SpinFrame f;
    wxSpinCtrlDbl *spin = f.MakeDouble(0, 100, 50, 0.01);
    ASSERT_TRUE(f.FocusField());
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " modifiers " << c.modifiers);
        // Each case starts again from 50, otherwise the steps would add up.
        spin->SetValue(50.0);
        const size_t before = f.events.size();
        guitest::Key(c.key, c.modifiers);
        ASSERT_TRUE(guitest::WaitFor([&] { return f.events.size() == before + 1; }));
        EXPECT_NEAR(spin->GetValue(), c.expected, 1e-9);
    }
}

// The field shows six significant digits, so the maximum 148.0123456 appears as "148.012". Reading
// that text back literally would lose the remainder; text equal to the displayed maximum is
// therefore taken as the exact maximum.
TEST(SpinCtrlDbl, DisplayedMaximumStandsForTheExactMaximum)
{
    SpinFrame f;
    wxSpinCtrlDbl *spin = f.MakeDouble(0, 148.0123456, 148.0123456, 0.1);
    EXPECT_EQ(f.Text(), "148.012");
    EXPECT_EQ(spin->GetValue(), 148.0123456);
    // One unit below the displayed maximum is an ordinary number and is taken literally. It also
    // moves the value off the maximum, so that the next typing has an effect.
    f.TypeOver("148.011");
    EXPECT_EQ(spin->GetValue(), 148.011);
    f.TypeOver("148.012");
    EXPECT_EQ(spin->GetValue(), 148.0123456);
    // Focus loss and Enter keep it.
    f.LoseFocus();
    EXPECT_EQ(spin->GetValue(), 148.0123456);
    ASSERT_TRUE(f.FocusField());
    guitest::Key(WXK_RETURN);
    guitest::Pump(50);
    EXPECT_EQ(spin->GetValue(), 148.0123456);
    // A step down from the maximum starts from the exact maximum.
    guitest::Key(WXK_DOWN);
    EXPECT_TRUE(guitest::WaitFor([&] { return f.Text() == "147.912"; })) << f.Text();
}

// "nan" and "inf" read as numbers, and no range comparison holds for NaN:
// such a text must never become the value, with or without a range, whether
// it arrives in the field (followed at once, synchronised on focus loss) or
// is set by the program.
TEST(SpinCtrlDbl, TextThatIsNoFiniteNumberNeverBecomesTheValue)
{
    // "1e999" looks like an ordinary number but overflows a double to infinity, so checking for
    // the words alone would not catch it.
    const char *texts[] = {"nan", "NaN", "inf", "-inf", "infinity", "1e999"};
    for (bool ranged : {true, false}) {
        for (const char *text : texts) {
            SCOPED_TRACE(std::string(text) + (ranged ? " in 0..100" : " without a range"));
            SpinFrame f;
            wxSpinCtrlDbl *spin = f.MakeDouble(0, 100, 42, 1);
            if (!ranged)
                spin->SetRange(5, 1);
            // In the field, as a paste or a program would put it there.
            spin->GetTextCtrl()->SetValue(text);
            guitest::Pump(20);
            EXPECT_EQ(spin->GetValue(), 42);
            f.LoseFocus();
            EXPECT_EQ(spin->GetValue(), 42);
            // Set by the program, shown only when forced.
            spin->SetValue(wxString(text), false);
            EXPECT_EQ(spin->GetValue(), 42);
            spin->SetValue(wxString(text), true);
            EXPECT_EQ(spin->GetValue(), 42);
            // Forcing shows the refused text while the value stays 42, so field and value may
            // disagree here.
            EXPECT_EQ(f.Text(), text);
        }
    }
}

TEST(SpinCtrlDbl, InvertedRangeKeepsValueAndValidatorAndLiftsTheRange)
{
    SpinFrame f;
    wxSpinCtrlDbl *spin = f.Make(0, 100, 50, 1);
    spin->SetNumericValidator(false);
    spin->SetRange(5, 1);
    // The bounds are stored as given, not swapped or rejected. A minimum above the maximum is how
    // a caller switches the range off.
    EXPECT_EQ(spin->GetMin(), 5);
    EXPECT_EQ(spin->GetMax(), 1);
    EXPECT_EQ(spin->GetValue(), 50);
    EXPECT_EQ(f.Text(), "50");
    EXPECT_FALSE(spin->HasRange());
    EXPECT_TRUE(spin->InRange(-1000));
    spin->SetValue(1000.0);
    EXPECT_EQ(spin->GetValue(), 1000);
    // Still the digits-only validator: "." is refused.
    ASSERT_TRUE(f.FocusField());
    spin->GetTextCtrl()->SetInsertionPointEnd();
    guitest::Type(".5");
    // The point is dropped and the 5 is appended to "1000", giving "10005".
    ASSERT_TRUE(guitest::WaitFor([&] { return f.Text() == "10005"; })) << f.Text();

    // A proper range replaces it by the decimal validator.
    spin->SetRange(0, 100000);
    spin->GetTextCtrl()->SetInsertionPointEnd();
    guitest::Type(".5");
    EXPECT_TRUE(guitest::WaitFor([&] { return f.Text() == "10005.5"; })) << f.Text();
}

TEST(SpinCtrlDbl, EventIntegerRoundsHalfUp)
{
    struct Case
    {
        double value;
        int integer;
    };
    // The expected integers fit adding 0.5 and cutting off the fraction towards zero: 2.5 gives
    // 3.0 and so 3, -2.5 gives -2.0 and so -2, -1.6 gives -1.1 and so -1, and -0.6 gives -0.1 and
    // so 0.
    const Case cases[] = {{2.5, 3}, {-2.5, -2}, {2.49, 2}, {-0.6, 0}, {-1.6, -1}, {0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        SpinFrame f;
        f.MakeDouble(-10, 10, c.value, 1);
        ASSERT_TRUE(f.FocusField());
        // Escape sends an event even when the value is unchanged, so the creation value reaches
        // the event without a step altering it.
        guitest::Key(WXK_ESCAPE);
        ASSERT_TRUE(guitest::WaitFor([&] { return f.events.size() == 1; }));
        EXPECT_EQ(f.events[0].integer, c.integer);
    }
}

TEST(SpinCtrlDbl, MinusOnlyAtTheStart)
{
    SpinFrame f;
    wxSpinCtrlDbl *spin = f.Make(-100, 100, 12, 1);
    ASSERT_TRUE(f.FocusField());
    spin->GetTextCtrl()->SetInsertionPoint(1);
    guitest::Type("-");
    // A refused key changes nothing that could be waited for, so the test gives the event loop a
    // fixed time instead.
    guitest::Pump(50);
    EXPECT_EQ(f.Text(), "12");
    spin->GetTextCtrl()->SetInsertionPoint(0);
    guitest::Type("-");
    // Accepted because the caret is at the start and the minimum of -100 permits negative numbers.
    ASSERT_TRUE(guitest::WaitFor([&] { return f.Text() == "-12"; })) << f.Text();
    EXPECT_EQ(spin->GetValue(), -12);
    // A second minus and digits before it are dropped.
    spin->GetTextCtrl()->SetInsertionPoint(0);
    guitest::Type("-5");
    guitest::Pump(50);
    EXPECT_EQ(f.Text(), "-12");

    // Without a negative minimum the minus is refused.
    SpinFrame g;
    // A second frame beside the first: its clock has saved the first one's factory, and the
    // reverse order of destruction hands it back correctly.
    g.Make(0, 100, 12, 1);
    ASSERT_TRUE(g.FocusField());
    g.spin->GetTextCtrl()->SetInsertionPoint(0);
    guitest::Type("-");
    guitest::Pump(50);
    EXPECT_EQ(g.Text(), "12");
}

TEST(SpinCtrlDbl, DigitsOnlyFieldRefusesPointAndMinus)
{
    SpinFrame f;
    wxSpinCtrlDbl *spin = f.Make(1, 100, 1, 1);
    spin->SetNumericValidator(false);
    ASSERT_TRUE(f.FocusField());
    spin->GetTextCtrl()->SetInsertionPointEnd();
    // Of the three keys only the 2 gets through, turning "1" into "12".
    guitest::Type(".-2");
    ASSERT_TRUE(guitest::WaitFor([&] { return f.Text() == "12"; })) << f.Text();
    // The start is where a decimal field with a negative minimum would take a minus; the
    // digits-only field refuses it there too.
    spin->GetTextCtrl()->SetInsertionPoint(0);
    guitest::Type("-");
    guitest::Pump(50);
    EXPECT_EQ(f.Text(), "12");
}

TEST(SpinCtrlDbl, FixedDigitsLimitTheDecimals)
{
    SpinFrame f;
    wxSpinCtrlDbl *spin = f.MakeDouble(0, 100, 1.5, 0.1);
    // A digit count that is refused returns false and leaves the display format as it was.
    EXPECT_FALSE(spin->SetDigits(-2, wxSpinCtrlDbl::lf_fmt));
    EXPECT_EQ(f.Text(), "1.5");
    ASSERT_TRUE(spin->SetDigits(2, wxSpinCtrlDbl::lf_fmt));
    EXPECT_EQ(f.Text(), "1.50");
    ASSERT_TRUE(f.FocusField());
    spin->GetTextCtrl()->SetInsertionPointEnd();
    guitest::Type("7");
    guitest::Pump(50);
    // With two decimals present and the caret behind them, a third is refused. A digit before the
    // point is still accepted below, since the limit concerns the decimals alone.
    EXPECT_EQ(f.Text(), "1.50");
    spin->GetTextCtrl()->SetInsertionPoint(0);
    guitest::Type("2");
    ASSERT_TRUE(guitest::WaitFor([&] { return f.Text() == "21.50"; })) << f.Text();
    // Long formats are not cut short.
    ASSERT_TRUE(spin->SetDigits(80, wxSpinCtrlDbl::lf_fmt));
    // 80 decimals are the 5 and 79 zeros. 21.5 is exact in binary, so no stray digits appear at
    // the end.
    EXPECT_EQ(f.Text(), "21.5" + wxString('0', 79));
    ASSERT_TRUE(spin->SetDigits(3, wxSpinCtrlDbl::le_fmt));
    EXPECT_EQ(f.Text(), "2.150e+01");
}

// The German interface locale for the lifetime of the object: built with
// localedef into a scratch folder when the system has none installed.
class GermanLocale
{
public:
    GermanLocale()
    {
        namespace fs = std::filesystem;
        // The process id keeps test runs going on at the same time out of each other's folder.
        m_folder = fs::temp_directory_path() / ("quillar-de-" + std::to_string(::getpid()));
        fs::create_directories(m_folder);
        // --no-archive writes a plain locale directory, which is what LOCPATH can point to, and
        // needs no write access to the system's locale archive.
        const std::string command = "localedef -i de_DE -f UTF-8 --no-archive '" +
                                    (m_folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        const int rc = std::system(command.c_str());
        (void)rc; // localedef may warn and still write the locale
        if (const char *old = std::getenv("LOCPATH"))
            m_oldLocPath = old;
        // Must be set before wxLocale::Init, because the C library consults LOCPATH when the
        // locale is switched.
        setenv("LOCPATH", m_folder.c_str(), 1);
        m_locale = std::make_unique<wxLocale>();
        // On failure the pointer is cleared, which is what Active reports; the constructor itself
        // does not fail.
        if (!m_locale->Init(wxLANGUAGE_GERMAN, wxLOCALE_DONT_LOAD_DEFAULT))
            m_locale.reset();
    }
    ~GermanLocale()
    {
        // The locale goes first, so the previous one is active again before LOCPATH and the folder
        // it came from are taken away.
        m_locale.reset();
        if (m_oldLocPath.empty())
            unsetenv("LOCPATH");
        else
            setenv("LOCPATH", m_oldLocPath.c_str(), 1);
        // The overload with an error code does not throw on file system errors, so a failed
        // clean-up cannot end the program from within a destructor.
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }
    bool Active() const { return m_locale != nullptr; }

private:
    std::filesystem::path m_folder;
    std::string m_oldLocPath;
    std::unique_ptr<wxLocale> m_locale;
};

TEST(SpinCtrlDbl, GermanLocaleUsesTheDecimalComma)
{
    {
        // Declared before the frame, so the controls are destroyed while the German locale is
        // still active.
        GermanLocale german;
        ASSERT_TRUE(german.Active()) << "the German locale could not be built";
        SpinFrame f;
        wxSpinCtrlDbl *spin = f.MakeDouble(0, 100, 1.5, 0.5);
        EXPECT_EQ(wxSpinCtrlDbl::DecimalPoint(), ",");
        EXPECT_EQ(f.Text(), "1,5");
        f.TypeOver("2,75");
        EXPECT_EQ(spin->GetValue(), 2.75);
        // "." is refused, "," accepted once.
        spin->GetTextCtrl()->SetInsertionPointEnd();
        guitest::Type(".,3");
        // The point is no separator here and a second comma is one too many, so just the 3 is
        // appended to "2,75".
        ASSERT_TRUE(guitest::WaitFor([&] { return f.Text() == "2,753"; })) << f.Text();
        EXPECT_EQ(spin->GetValue(), 2.753);
        guitest::Key(WXK_UP);
        ASSERT_TRUE(guitest::WaitFor([&] { return f.Text() == "3,253"; })) << f.Text();
        // The maximum as shown stands for the exact maximum.
        spin->SetRange(0, 2.0000004);
        // SetRange clamps at once, without the timer: 3.253 drops to the maximum 2.0000004, which
        // six significant digits show as "2".
        EXPECT_EQ(f.Text(), "2");
        spin->SetRange(0, 1.2345678);
        EXPECT_EQ(f.Text(), "1,23457");
        f.TypeOver("1,23457");
        f.LoseFocus();
        // "1,23457" read literally would be 1.23457, slightly above the maximum; as the displayed
        // maximum it yields 1.2345678.
        EXPECT_EQ(spin->GetValue(), 1.2345678);
    }
    // Back in the "C" locale, controls made now use the point again.
    SpinFrame f;
    f.MakeDouble(0, 100, 1.5, 0.5);
    EXPECT_EQ(wxSpinCtrlDbl::DecimalPoint(), ".");
    EXPECT_EQ(f.Text(), "1.5");
}

TEST(SpinCtrlDbl, TabMovesTheFocusToTheNeighbours)
{
    SpinFrame f;
    f.Make(0, 100, 5, 1);
    // Tab order follows creation, not position: `other` was made with the frame, then the spin
    // control, then this field. Tab therefore leads here and Shift+Tab back to `other`.
    auto *after = new wxTextCtrl(f.panel, wxID_ANY, "", wxPoint(10, 70), wxSize(200, -1));
    guitest::Pump(50);
    ASSERT_TRUE(f.FocusField());
    guitest::Key(WXK_TAB);
    EXPECT_TRUE(guitest::WaitFor([&] { return wxWindow::FindFocus() == after; }));
    ASSERT_TRUE(f.FocusField());
    guitest::Key(WXK_TAB, wxMOD_SHIFT);
    EXPECT_TRUE(guitest::WaitFor([&] { return wxWindow::FindFocus() == f.other; }));
    // Tab moves the focus and must not end up as a character in the field.
    EXPECT_EQ(f.Text(), "5");
}

// The text field can be deleted before the control, here with a clamp pending. The control must
// then report a null field, and the setters must cope without one and send no events.
TEST(SpinCtrlDbl, ControlOutlivesItsTextField)
{
    SpinFrame f;
    wxSpinCtrlDbl *spin = f.Make(0, 100, 5, 1);
    ASSERT_TRUE(f.FocusField());
    guitest::Type("7"); // the clamp timer runs
    // From here on the helpers Text, FocusField and TypeOver must not be used, as they call
    // through the field pointer.
    delete spin->GetTextCtrl();
    EXPECT_EQ(spin->GetTextCtrl(), nullptr);
    spin->SetValue(9.0);
    spin->SetValue("10", true);
    spin->SyncValueFromText(true);
    spin->SetRange(0, 5);
    EXPECT_FALSE(spin->SetFont(*wxNORMAL_FONT));
    EXPECT_TRUE(f.events.empty());
    // Gives anything still queued for the deleted field a chance to run before the test ends.
    guitest::Pump(50);
}

TEST(SpinCtrlDbl, ScreenshotOfTheControl)
{
    SpinFrame f;
    f.MakeDouble(0, 100, 12.5, 0.1);
    guitest::Pump(100);
    // Checks that a screenshot was saved, not what it shows; the picture is not compared with a
    // reference.
    EXPECT_FALSE(guitest::SaveScreenshot(f.frame, "spinctrl").empty());
}

} // namespace
