// The matching wizard with all its pages, driven as a user drives it: a
// discovery dialog that answers from a queue and a driver that finishes
// every measurement dialog (the measurement module measures by itself).
#pragma once

#include <sys/stat.h>

#include <deque>
#include <string>

#include <wx/button.h>
#include <wx/timer.h>

#include "common-ui/measuredlg.h"
#include "common-ui/profileconfig.h"
#include "norvane/core/serverclient.h"
#include "norvane/pages/printpatcheswizard.h"
#include "norvane/wizard/rurirezupage.h"
#include "platform/Trellan/trellan.h"
#include "tests/support/guitest.h"

namespace dltest
{

// A made-up client credential, used only by these tests.
inline const std::string kCredential = "a1b2c3d4e5f60718293a4b5c6d7e8f90";

// The suite's client settings of the walks (private to the user): the
// credential above, with which the program's own identity logs in too. The
// server client reads them once per process, so every walk of one test
// program writes the same.
inline void WriteClientSettings()
{
    norvane::ServerClientSettings settings;
    settings.clientCredential = kCredential;
    settings.internalAddress = "10.0.0.1";
    ASSERT_TRUE(norvane::WriteServerClientSettings(settings));
    {
        commonui::CProfileConfig config(norvane::ServerClientSettingsPath(), wxString());
        ASSERT_TRUE(config.WriteString("/Server/IdentityVersion", kCredential));
    }
    ASSERT_EQ(chmod(norvane::ServerClientSettingsPath().fn_str(), 0600), 0);
}

// A discovery dialog that answers from a queue of chosen servers.
class QueuedDiscovery : public IDiscovery
{
public:
    int ShowDiscoveryDialog(wxWindow *, CStringPair &server) override
    {
        if (answers.empty())
            return kTrellanDiscoveryCancelled;
        server = answers.front();
        answers.pop_front();
        return kTrellanDiscoveryChosen;
    }
    std::deque<CStringPair> answers;
};

// Drives every measurement dialog that comes up modally: clicks its Next
// button whenever the module enables it (the module stand-in measures by
// itself).
class MeasureDriver : public wxTimer
{
public:
    void Notify() override
    {
        if (busy_)
            return;
        commonui::KVTCommonMeasurementDialog *dialog = nullptr;
        for (wxWindow *window : wxTopLevelWindows)
            if (auto *found = dynamic_cast<commonui::KVTCommonMeasurementDialog *>(window))
                if (found->IsModal() && found->IsShownOnScreen())
                    dialog = found;
        if (!dialog)
            return;
        auto *button = dynamic_cast<wxButton *>(dialog->FindWindow(commonui::ID_MEASURE_NEXT));
        if (!button || !button->IsEnabled())
            return;
        busy_ = true;
        guitest::Click(button);
        busy_ = false;
    }

private:
    bool busy_ = false;
};

// The matching wizard with all its pages, shown not modally.
class WalkWizard : public norvane::PrintPatchesWizard
{
public:
    WalkWizard() : PrintPatchesWizard(nullptr, wxID_ANY, "Halvo Norvane") {}

    void Start()
    {
        DoCreateControls();
        AddNavigationSteps();
        ChainPages();
        for (int id : {0, 1, 2, 10, 11, 5, 6, 7, 8, 9})
            GetPageAreaSizer()->Add(GetPageById(id), 0, 0, 0);
        MarkStarted();
        ShowPage(GetPageById(0), true);
        Show();
        Raise();
        guitest::WaitFor([this] { return IsShownOnScreen(); });
        guitest::Pump(100);
    }
    int CurrentId() const
    {
        auto *page = dynamic_cast<norvane::RurirezuPage *>(GetCurrentPage());
        return page ? page->GetPageId() : -1;
    }
    template <class Page>
    Page *Get(int id)
    {
        return dynamic_cast<Page *>(GetPageById(id));
    }
};

} // namespace dltest
