// The change-notifying text field under real focus changes and typing.
#include "common-ui/textctrl.h"

#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include "tests/support/guitest.h"

using commonui::KVTTextCtrl;
using commonui::kvtEVT_TEXT_COMMITTED;

namespace {

constexpr int kFieldId = 4711;

// A copy of what the handler saw, since the event itself does not outlive the delivery. The focus
// at that moment shows whether the event came during or after the focus change.
struct Committed
{
    int id;
    wxWindow *focusAtDelivery;
    int intValue;
    wxString string;
    wxObject *object;
};

// The initialisers run in declaration order, so the frame has to come before the panel and the
// panel before the two fields that use it as parent.
struct TextFrame
{
    wxFrame *frame = new wxFrame(nullptr, wxID_ANY, "text", wxPoint(40, 40), wxSize(320, 160));
    wxPanel *panel = new wxPanel(frame);
    KVTTextCtrl *field = new KVTTextCtrl(panel, kFieldId, "start", wxPoint(10, 10), wxSize(200, -1));
    wxTextCtrl *other = new wxTextCtrl(panel, wxID_ANY, "", wxPoint(10, 70), wxSize(200, -1));
    std::vector<Committed> events;

    TextFrame()
    {
        panel->Bind(kvtEVT_TEXT_COMMITTED, [this](wxCommandEvent &e) {
            events.push_back({e.GetId(), wxWindow::FindFocus(), e.GetInt(), e.GetString(),
                              e.GetEventObject()});
        });
        frame->Show();
        // Keyboard focus goes to the active window, so the frame is brought to the front before
        // any field is focused.
        frame->Raise();
        guitest::WaitFor([this] { return frame->IsShownOnScreen(); });
        // The field starts without the focus.
        guitest::Focus(other);
        guitest::Pump(50);
    }
    ~TextFrame()
    {
        // The pump runs the deferred deletion while `events` still exists, because the bound
        // handler writes to it through `this`.
        frame->Destroy();
        guitest::Pump();
    }

    void Gain() { ASSERT_TRUE(guitest::Focus(field)); }
    void Lose()
    {
        ASSERT_TRUE(guitest::Focus(other));
        // Gives a queued event the chance to be delivered before the script goes on.
        guitest::Pump(50);
    }
};

struct FocusCase
{
    const char *name;
    std::function<void(TextFrame &)> script;
    size_t expectedEvents;
};

TEST(KVTTextCtrl, ReportsOnlyTextsChangedSinceTheFocusWasGained)
{
    const FocusCase cases[] = {
        {"focus without typing", [](TextFrame &f) { f.Gain(); f.Lose(); }, 0},
        {"changed and changed back",
         [](TextFrame &f) {
             f.Gain();
             f.field->SetInsertionPointEnd();
             guitest::Type("x");
             ASSERT_TRUE(guitest::WaitFor([&] { return f.field->GetValue() == "startx"; }));
             // Typing and erasing brings back the starting text, so the comparison must be of
             // contents and not of whether any key was pressed.
             guitest::Key(WXK_BACK);
             ASSERT_TRUE(guitest::WaitFor([&] { return f.field->GetValue() == "start"; }));
             f.Lose();
         },
         0},
        {"set while unfocused, then focus without typing",
         [](TextFrame &f) {
             // The text to compare with is the one present when the focus arrives, here
             // "programmatic", not the one from construction.
             f.field->SetValue("programmatic");
             f.Gain();
             f.Lose();
         },
         0},
        {"changed, lost, regained, lost",
         [](TextFrame &f) {
             f.Gain();
             f.field->SetInsertionPointEnd();
             guitest::Type("7");
             ASSERT_TRUE(guitest::WaitFor([&] { return f.field->GetValue() == "start7"; }));
             f.Lose();
             // The second visit starts from "start7" and leaves it alone, so only the first loss
             // counts.
             f.Gain();
             f.Lose();
         },
         1},
    };
    for (const FocusCase &c : cases) {
        SCOPED_TRACE(c.name);
        TextFrame f;
        c.script(f);
        guitest::Pump(100);
        ASSERT_EQ(f.events.size(), c.expectedEvents);
        for (const Committed &e : f.events) {
            EXPECT_EQ(e.id, kFieldId);
            // Delivered from the event loop once the focus had moved on.
            EXPECT_EQ(e.focusAtDelivery, f.other);
            EXPECT_EQ(e.intValue, 0);
            EXPECT_TRUE(e.string.empty());
            EXPECT_EQ(e.object, nullptr);
        }
    }
}

TEST(KVTTextCtrl, EventIsQueuedNotSentDuringTheFocusChange)
{
    TextFrame f;
    f.Gain();
    f.field->SetInsertionPointEnd();
    guitest::Type("9");
    ASSERT_TRUE(guitest::WaitFor([&] { return f.field->GetValue() == "start9"; }));
    // The focus gain of the other field comes right after the field's focus
    // loss, before the event loop runs again.
    size_t atFocusGain = 99;
    f.other->Bind(wxEVT_SET_FOCUS, [&](wxFocusEvent &e) {
        e.Skip();
        // Records how many events had arrived by this point. The start value 99 matches no
        // expected count, so the test also fails if this handler never runs.
        atFocusGain = f.events.size();
    });
    f.Lose();
    guitest::Pump(50);
    EXPECT_EQ(atFocusGain, 0u);
    EXPECT_EQ(f.events.size(), 1u);
}

} // namespace
