// Scaffolding of the patch options dialog tests: a fresh session per test,
// recorded help calls, a scripted modal run and the checks of a dialog's
// layout.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include "norvane/core/matchsession.h"
#include "norvane/wizard/rurirezuwizard.h"
#include "tests/support/guitest.h"

namespace settingstest
{

// What a modal run answers when the script left the dialog open.
inline constexpr int kStillOpen = -12345;

class DialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        norvane::CMatchSession::Instance().Reset();
        savedHooks_ = norvane::RurirezuWizard::AppHooks();
        auto &hooks = norvane::RurirezuWizard::AppHooks();
        hooks.exitRoutine = [] {};
        hooks.showHelpTopic = [this](const wxString &topic) { helpTopics.push_back(topic); };
        hooks.showHelpToolDialog = [this](const wxString &topic) { helpTools.push_back(topic); };
    }

    void TearDown() override
    {
        norvane::RurirezuWizard::AppHooks() = savedHooks_;
        norvane::CMatchSession::Instance().Reset();
        guitest::Pump();
    }

    // Shows `dialog` modally and runs `script` once it is on the screen;
    // answers ShowModal's code, kStillOpen when the script did not end the
    // dialog (it is then ended for it).
    static int RunModal(wxDialog &dialog, const std::function<void()> &script)
    {
        guitest::Later([&dialog, script] {
            guitest::WaitFor([&dialog] { return dialog.IsShownOnScreen(); });
            guitest::Pump(100);
            script();
            if (!guitest::WaitFor([&dialog] { return !dialog.IsModal(); }, 3000))
                dialog.EndModal(kStillOpen);
        });
        return dialog.ShowModal();
    }

    // Moves `slider` to `position` as a drag of its thumb would.
    static void Scroll(wxSlider *slider, int position)
    {
        slider->SetValue(position);
        wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, slider->GetId(), slider->GetValue(),
                            wxHORIZONTAL);
        event.SetEventObject(slider);
        slider->GetEventHandler()->ProcessEvent(event);
        wxScrollEvent done(wxEVT_SCROLL_CHANGED, slider->GetId(), slider->GetValue(), wxHORIZONTAL);
        done.SetEventObject(slider);
        slider->GetEventHandler()->ProcessEvent(done);
    }

    // Focuses `field`, selects its text and types `text` over it.
    static void TypeOver(wxTextCtrl *field, const wxString &text)
    {
        ASSERT_TRUE(guitest::Focus(field));
        field->SelectAll();
        guitest::Pump(20);
        if (text.empty())
            guitest::Key(WXK_BACK);
        else
            guitest::Type(text);
        guitest::Pump(50);
    }

    std::vector<wxString> helpTopics;
    std::vector<wxString> helpTools;

private:
    norvane::WizardAppHooks savedHooks_;
};

// Every shown child of `dialog` lies inside its client area and none
// overlaps another; the failures name the windows.
inline ::testing::AssertionResult LaidOutCleanly(wxWindow *dialog)
{
    const wxRect client(wxPoint(0, 0), dialog->GetClientSize());
    std::vector<wxWindow *> shown;
    for (wxWindow *child : dialog->GetChildren())
        if (child->IsShown() && !child->IsTopLevel())
            shown.push_back(child);
    auto name = [](wxWindow *w) {
        wxString label = w->GetLabel();
        return wxString::Format("%s#%d \"%s\" %d,%d %dx%d", w->GetClassInfo()->GetClassName(),
                                w->GetId(), label.Left(20), w->GetRect().x, w->GetRect().y,
                                w->GetRect().width, w->GetRect().height);
    };
    if (shown.size() < 5)
        return ::testing::AssertionFailure() << "only " << shown.size() << " shown children";
    for (wxWindow *w : shown) {
        const wxRect r = w->GetRect();
        if (r.width <= 0 || r.height <= 0)
            return ::testing::AssertionFailure() << name(w) << " has no area";
        if (!client.Contains(r))
            return ::testing::AssertionFailure()
                   << name(w) << " leaves the client area " << client.width << "x" << client.height;
    }
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j)
            if (shown[i]->GetRect().Intersects(shown[j]->GetRect()))
                return ::testing::AssertionFailure()
                       << name(shown[i]) << " overlaps " << name(shown[j]);
    return ::testing::AssertionSuccess();
}

} // namespace settingstest
