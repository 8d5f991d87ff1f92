// Shared pieces of the verification program's window tests: the view's
// services replaced by recorders (job release, attribute reads, the
// preferences dialog), help addresses captured instead of opened, message
// boxes answered by a script, and the process-wide models reset.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/string.h>

#include "common-ui/help.h"
#include "common-ui/messagebox.h"
#include "common-ui/preferences.h"
#include "common-ui/profileconfig.h"
#include "kelpin/src/Model/verifysession.h"
#include "kelpin/src/View/jobnotifications.h"
#include "kelpin/src/View/viewservices.h"
#include "tests/support/guitest.h"

namespace viewtest {

// A file that can't be opened gives an empty string, so a search in the result simply finds
// nothing.
inline std::string ReadFile(const wxString &path)
{
    std::ifstream in(path.fn_str());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The user's preferences file of the suite.
inline wxString PreferencesFile()
{
    return commonui::CProfileConfig::UserFile(commonui::CPreferences::kApplicationName);
}

// SetUp installs lambdas that capture this fixture in process-wide hooks, and TearDown takes them
// out again before the object dies. In between, the hooks write to the recorder members and read
// `answer`, `attributes` and `onPreferences` when called, so a test can change these at any time.
// A derived fixture that overrides either method must call the base one.
class ViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kelpin::ViewServices &services = kelpin::GetViewServices();
        // Copied before anything is replaced. TearDown puts the whole struct back, which also
        // undoes services a single test has swapped.
        saved = services;
        services.isJobReleased = [this] { return released; };
        // Also flips `released`, so isJobReleased answers true from then on; `releaseCalls` shows
        // whether code releases again regardless.
        services.releaseJob = [this] {
            ++releaseCalls;
            released = true;
            return 0;
        };
        services.getJobAttribute = [this](const wxString &jobId, const wxString &key,
                                          wxString &value, bool fallback) {
            // Recorded before the lookup, so failed reads are listed too, as in
            // "W-17:KVSimulation:f", or ":-" without fall-back.
            attributeReads.push_back((jobId + wxT(":") + key + (fallback ? wxT(":f") : wxT(":-"))).ToStdString());
            const auto found = attributes.find(key.ToStdString());
            // A missing key fails and leaves `value` untouched; a key mapped to "" succeeds with
            // an empty value.
            if (found == attributes.end())
                return -1;
            value = wxString::FromUTF8(found->second.c_str());
            return 0;
        };
        services.runPreferences = [this] {
            ++preferencesRuns;
            // Calling an empty std::function throws, and most tests set none.
            if (onPreferences)
                onPreferences();
        };
        commonui::SetHelpProbe([](const wxString &) { return true; });
        commonui::SetHelpBrowserOpener([this](const wxString &target) {
            helpAddresses.push_back(target.ToStdString());
            return true;
        });
        commonui::SetMessageBoxHandler(
            [this](const wxString &text, const wxString &caption, long, wxWindow *) {
                messages.push_back((caption + wxT("|") + text).ToStdString());
                return answer;
            });
        kelpin::CVerifySession &session = kelpin::CVerifySession::Instance();
        session.SetJobTaskRunning(false);
        session.SetPrinting(false);
        // The id that the attribute reads are expected to carry.
        session.SetWorkJobId(wxT("W-17"));
        commonui::CPreferences &preferences = commonui::CPreferences::Instance();
        preferences.SetDefaults();
        preferences.ResetNotificationFlags();
        preferences.SetNotificationCheckEnabled(true);
        kelpin::CJobNotifications::Instance().ResetPendingFlags();
    }

    void TearDown() override
    {
        kelpin::GetViewServices() = saved;
        commonui::SetHelpProbe({});
        commonui::SetHelpBrowserOpener({});
        commonui::SetMessageBoxHandler({});
        // Handles queued events and delayed window deletions now, so they don't run into the next
        // test.
        guitest::Pump();
    }

    // The page names of the help addresses opened so far.
    std::vector<std::string> HelpPages() const
    {
        std::vector<std::string> pages;
        for (const std::string &address : helpAddresses)
            pages.push_back(address.substr(address.rfind('=') + 1));
        return pages;
    }

    kelpin::ViewServices saved;
    bool released = false;
    int releaseCalls = 0;
    int preferencesRuns = 0;
    std::function<void()> onPreferences;
    std::map<std::string, std::string> attributes;
    std::vector<std::string> attributeReads;
    std::vector<std::string> helpAddresses;
    std::vector<std::string> messages;
    int answer = wxOK;
};

} // namespace viewtest
