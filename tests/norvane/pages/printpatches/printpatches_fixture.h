// The print-patches page in the real matching wizard: a private world per
// test, the session with one printer, the device-settings, chart-generator
// and printer-information stand-ins reset, message boxes and the helper
// library's third text hook captured.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "common-ui/dynamiclibrary.h"
#include "common-ui/messagebox.h"
#include "common-ui/spinctrl.h"
#include "norvane/core/foldersettings.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"
#include "norvane/pages/printpatchespage.h"
#include "norvane/pages/printpatcheswizard.h"
#include "platform/Lantic/lanticcontrol.h"
#include "platform/Tilwerk/tilwerkcontrol.h"
#include "platform/simcontrol.h"
#include "tests/norvane/pages/pagetest.h"
#include "tests/support/guitest.h"

namespace pptest {

namespace fs = std::filesystem;
using norvane::CMatchSession;
using norvane::PrintpatchesPage;

// The matching wizard; the calibration summary, profiler summary and
// apply-settings pages are plain pages with their ids and steps, so that
// leaving the print-patches page shows where it goes without running them.
class PatchesWizard : public norvane::PrintPatchesWizard
{
public:
    PatchesWizard() : PrintPatchesWizard(nullptr, wxID_ANY, "Halvo Norvane") {}

    // The base class builds the full set of pages first, then three of them are swapped in place.
    // Each replacement keeps the id and navigation step of the page it stands for, so lookups by
    // id and the step list work as before.
    norvane::RurirezuPage *CreatePages() override
    {
        PrintPatchesWizard::CreatePages();
        for (norvane::RurirezuPage **slot :
             {&m_calibrationSummaryPage, &m_profilerSummaryPage, &m_applySettingsPage}) {
            // Both values are read before the delete, because they live in the page that is about
            // to go.
            const int id = (*slot)->GetPageId();
            const int step = (*slot)->GetNavigationIndex();
            delete *slot;
            *slot = new norvane::RurirezuPage(this, id, step);
        }
        return m_finishPage;
    }

    // Shows the wizard, not modally, on the welcome page.
    void Start()
    {
        // Controls, steps and chain come first; the pages must exist before GetPageById can hand
        // them to the sizer below.
        DoCreateControls();
        AddNavigationSteps();
        ChainPages();
        // Pages in this sizer count towards the size of the page area. Each page is added by id,
        // so one that is reached by a jump is counted even when the chain does not lead to it.
        for (int id : {0, 1, 2, 10, 11, 5, 6, 7, 8, 9})
            GetPageAreaSizer()->Add(GetPageById(id), 0, 0, 0);
        MarkStarted();
        ShowPage(GetPageById(0), true);
        // Show returns at once, unlike a modal run, so the test body goes on and events are
        // handled only while it pumps or waits.
        Show();
        Raise();
        guitest::WaitFor([this] { return IsShownOnScreen(); });
        guitest::Pump(100);
    }

    // Null when page 2 is absent or of another type.
    PrintpatchesPage *Page() const { return dynamic_cast<PrintpatchesPage *>(GetPageById(2)); }
    // Gives -1 when there is no current page or it is not a RurirezuPage. The plain replacement
    // pages are of that type, so their ids are reported too.
    int CurrentId() const
    {
        auto *page = dynamic_cast<norvane::RurirezuPage *>(GetCurrentPage());
        return page ? page->GetPageId() : -1;
    }
};

class PrintPatchesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previousHandler_ = commonui::SetMessageBoxHandler(
            [this](const wxString &text, const wxString &caption, long style, wxWindow *parent) {
                // The box is recorded and answered with OK at once, so page code that shows a
                // message carries on without a user.
                messages_.push_back(pagetest::Message{text, caption, style, parent});
                return static_cast<int>(wxOK);
            });
        // A fatal failure here ends SetUp and the test body is skipped. The "outside" folder lies
        // apart from the session folders, for the test that links to it.
        ASSERT_TRUE(world_.Create("printpatches",
                                  {"home/Documents", "config", "tmp", "sim/.libraries", "outside"}));
        root_ = world_.Root();
        // The folder settings read the preferences of this test's world.
        delete norvane::CFolderSettings::Instance();

        // Unloaded before the path is set, so that a library loaded under an earlier path is not
        // carried into this test.
        commonui::COrlettLibrary::Instance().Unload();
        commonui::COrlettLibrary::Instance().SetLibraryPath(wxT(ORLETT_LIBRARY_PATH));
        tilwerk::ResetAll();
        lantic::ResetAll();
        // The list is static and would otherwise still hold the texts of the previous test.
        hookTexts().clear();
        commonui::CRuntimeHelperLibrary::Instance().BindHooks(nullptr, nullptr, nullptr,
                                                              &RecordTextHook3, nullptr);

        CMatchSession &session = CMatchSession::Instance();
        session.Reset();
        session.SetWorkflowMode(norvane::WORKFLOW_NEW_CALIBRATION);
        // With the new-calibration mode, false selects the calibration stage. Tests of the
        // profiling stage set it to true before entering the page.
        session.SetCalibWorkflowDone(false);
        session.SetPrinterKind(0);
        session.SetColorSpace(0);
        session.SetSessionName("Print Day");
        session.SetPrinterModel("Model X");
        // One-element arrays that run in parallel: index 0 of ids, servers and names describes the
        // same printer. The plain and the Calset lists get the same values.
        const wxArrayString ids(1, &kId), servers(1, &kServer), names(1, &kName);
        session.SetPrinterIds(ids);
        session.SetServerNames(servers);
        session.SetPrinterNames(names);
        session.SetPrinterIdsCalset(ids);
        session.SetServerNamesCalset(servers);
        session.SetPrinterNamesCalset(names);
        session.SetHasEpsonInstrument(false);
        session.SetZPCalibrationSet(wxString());
        session.SetZPServerName(wxString());
        session.SetZPPrinterModel(wxString());

        // A copy of all the hooks, taken before three of them become no-ops, so that TearDown can
        // put them back.
        hooks_ = norvane::RurirezuWizard::AppHooks();
        norvane::RurirezuWizard::AppHooks().exitRoutine = [] {};
        norvane::RurirezuWizard::AppHooks().showHelpTopic = [](const wxString &) {};
        norvane::RurirezuWizard::AppHooks().showHelpToolDialog = [](const wxString &) {};
    }

    // Takes things down in order of use: timers, wizard, hooks and libraries, and last the folders
    // they read from.
    void TearDown() override
    {
        // Destroying a timer stops it. The steps may hold references to locals of the finished
        // test body, so no watcher may fire during the pumping below.
        watchers_.clear();
        if (wizard_) {
            wizard_->Destroy();
            guitest::Pump(50);
            wizard_ = nullptr;
        }
        commonui::CRuntimeHelperLibrary::Instance().BindHooks(nullptr, nullptr, nullptr, nullptr,
                                                              nullptr);
        norvane::RurirezuWizard::AppHooks() = hooks_;
        // The installed handler captured this fixture, so it must be gone before the fixture is.
        commonui::SetMessageBoxHandler(previousHandler_);
        commonui::COrlettLibrary::Instance().Unload();
        commonui::COrlettLibrary::Instance().SetLibraryPath(wxString());
        tilwerk::ResetAll();
        lantic::ResetAll();
        CMatchSession::Instance().Reset();
        CMatchSession::Instance().SetPrinterKind(0);
        // Dropped so that the next test does not go on with settings read from this world.
        delete norvane::CFolderSettings::Instance();
        world_.Destroy();
    }

    // The helper library's third text hook: the texts it was handed.
    static std::vector<wxString> &hookTexts()
    {
        // Static, because the callback below is a plain function without access to the fixture
        // object.
        static std::vector<wxString> texts;
        return texts;
    }
    static bool RecordTextHook3(void *, const wchar_t *text)
    {
        hookTexts().push_back(wxString(text));
        return true;
    }

    // Stops at the welcome page, so a test can still change the session or set a watcher before
    // the print-patches page is entered.
    PrintpatchesPage *Start()
    {
        wizard_ = new PatchesWizard();
        wizard_->Start();
        return wizard_->Page();
    }
    // Enters the print-patches page forward, as from the page before it.
    PrintpatchesPage *Enter()
    {
        // Only the first call builds the wizard. Later calls enter the same page object again,
        // with its controls as the test left them.
        if (!wizard_)
            Start();
        wizard_->ShowPage(wizard_->Page(), true);
        guitest::Pump(50);
        return wizard_->Page();
    }

    // Chooses `text` in `choice` as the user does (selection, then the
    // choice event to the page).
    static void Choose(wxChoice *choice, const wxString &text)
    {
        // Selecting from code raises no event, so the choice event is built by hand below. A
        // failed assertion leaves this helper only, not the calling test.
        ASSERT_TRUE(choice->SetStringSelection(text)) << text;
        wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
        event.SetEventObject(choice);
        event.SetInt(choice->GetSelection());
        event.SetString(text);
        choice->GetEventHandler()->ProcessEvent(event);
        guitest::Pump(20);
    }

    // Runs `step` once on the first shown modal dialog of type Dialog: a
    // timer looks for it every 20 ms from whatever event loop runs.
    class ModalWatcher : public wxTimer
    {
    public:
        explicit ModalWatcher(std::function<bool()> attempt) : m_attempt(std::move(attempt)) {}
        void Notify() override
        {
            // A false result keeps the timer running, so the search is repeated until the dialog
            // is there.
            if (m_attempt())
                Stop();
        }

    private:
        std::function<bool()> m_attempt;
    };
    // Call this before the action that opens the dialog: ShowModal returns only when the dialog
    // has ended, so the step has to run from the dialog's own event loop.
    template <class Dialog>
    void WhenModal(std::function<void(Dialog *)> step)
    {
        auto watcher = std::make_unique<ModalWatcher>([step] {
            for (wxWindow *window : wxTopLevelWindows)
                if (auto *dialog = dynamic_cast<Dialog *>(window))
                    if (dialog->IsModal() && dialog->IsShown()) {
                        step(dialog);
                        // Leaves the loop straight after the step, which may have ended the
                        // dialog, so the window list is not walked any further.
                        return true;
                    }
            return false;
        });
        watcher->Start(20);
        // The fixture owns the timer; it would stop at the end of this function otherwise.
        watchers_.push_back(std::move(watcher));
    }

    static wxArrayString Items(const wxChoice *choice)
    {
        return choice->GetStrings();
    }

    static fs::path SessionFolder()
    {
        return fs::path(std::string(norvane::GetSessionDataFolder().utf8_str()));
    }
    static wxString Preference(const wxString &key)
    {
        wxString value;
        norvane::CFolderSettings::Instance()->ReadPreference(wxString(), key, value, "<none>");
        return value;
    }
    static void SetPreference(const wxString &key, const wxString &value)
    {
        norvane::CFolderSettings::Instance()->WritePreference(wxString(), key, value);
    }
    void OrlettControl(const std::string &text)
    {
        // Each call replaces the whole control file, and the temporary stream closes it before the
        // function returns.
        std::ofstream(root_ / "sim/.libraries/Orlett.conf") << text;
    }
    static std::vector<std::string> OrlettLog() { return simcontrol::ReadLog("Orlett"); }

    // Chart generations since the log was cleared (one per printer each).
    static int Generations()
    {
        const std::vector<std::string> log = tilwerk::CallLog();
        // Whole entries are compared: a log with two entries reading exactly "SetPreviewOutput(1)"
        // gives 2, and an entry with another argument adds nothing.
        return static_cast<int>(std::count(log.begin(), log.end(), "SetPreviewOutput(1)"));
    }

    std::vector<wxString> MessageTexts() const
    {
        std::vector<wxString> texts;
        for (const pagetest::Message &m : messages_)
            texts.push_back(m.text);
        return texts;
    }

    static std::string ReadText(const fs::path &path)
    {
        // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty
        // string, so a search in it fails.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    inline static const wxString kId = "p1";
    inline static const wxString kServer = "Server A";
    inline static const wxString kName = "Model X";

    pagetest::ScratchWorld world_;
    fs::path root_;
    // Not deleted through this pointer: the window is released with Destroy in TearDown.
    PatchesWizard *wizard_ = nullptr;
    std::vector<pagetest::Message> messages_;
    std::vector<std::unique_ptr<ModalWatcher>> watchers_;
    commonui::MessageBoxHandler previousHandler_;
    norvane::WizardAppHooks hooks_;
};

} // namespace pptest
