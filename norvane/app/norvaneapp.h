// NorvaneApp: the matching program's application object. Start-up chooses
// the interface language from the catalogues compiled into the program,
// reads the command line, keeps one instance per user (a second start
// raises the first one through its raise service and ends), starts the
// shared services and, on the first idle event, builds the wizard and runs
// it modally. The exit routine raises the suite's launcher, shuts the
// services down and removes the program temporary folder of this process.
#pragma once

#include <functional>
#include <memory>

#include <wx/app.h>
#include <wx/arrstr.h>
#include <wx/intl.h>
#include <wx/string.h>

#include "norvane/core/commandline.h"

class wxSingleInstanceChecker;
namespace commonui {
class CContextualHelpModule;
}
class ISessionManager;
class IDiscovery;

namespace norvane {

class Lumora3AppLauncherIPCServer;
class PrintPatchesWizard;

// Menu command ids the application handles.
inline constexpr int kAboutCommandId = 5014;
inline constexpr int kHelpCommandId = 2000;

// The program's dependencies on its surroundings, replaceable by tests.
struct NorvaneAppHooks
{
    // The screen check with the minimum-size index (shows its own dialog
    // when the screen is too small).
    std::function<bool(int index)> checkScreen;
    // The user-id part of the instance and service names.
    std::function<wxString()> userId;
    // Builds the wizard (no parent, id -1, "Halvo Norvane", default
    // position, default dialog style).
    std::function<PrintPatchesWizard *(wxWindow *parent, wxWindowID id, const wxString &title,
                                       const wxPoint &position, long style)>
        createWizard;
    // Releases the colour engine's global caches and locks.
    std::function<void()> shutdownEngine;
};

class NorvaneApp : public wxApp
{
public:
    NorvaneApp();
    ~NorvaneApp() override;

    bool OnInit() override;
    // Runs the exit routine (once) and wxWidgets' own teardown.
    int OnExit() override;
    // The main loop; 0 at once when start-up ended this instance as the
    // second one.
    int OnRun() override;

    // Ends the program: runs the exit routine, closes the wizard and leaves
    // the main loop; the process then ends with exit code 0.
    void CallOnExit();

    void ShowHelpTopic(const wxString &pageName);
    void ShowHelpToolDialog(const wxString &pageName);
    // The file version of this program, empty when it cannot be read.
    wxString GetVersionString() const;

    ISessionManager *GetSessionManager() const { return m_sessionManager; }
    IDiscovery *GetDiscovery() const { return m_discovery; }
    commonui::CContextualHelpModule *GetContextualHelpModule() const { return m_helpModule; }
    PrintPatchesWizard *GetWizard() const { return m_wizard; }
    const NorvaneInvocation &GetInvocation() const { return m_invocation; }
    const wxLocale &GetLocale() const { return m_locale; }
    bool IsCatalogueFound() const { return m_catalogueFound; }

    // The language start-up initialises: English without a catalogue in the
    // system's language, else the language number the invocation gives
    // (a wxWidgets 2.8 number, see common-ui/languagetable.h), else the
    // system's language (wxLANGUAGE_DEFAULT).
    static int ChooseLanguage(const NorvaneInvocation &invocation, bool catalogueFound);

    // The hooks in use; the defaults call the real functions.
    static NorvaneAppHooks &Hooks();

private:
    void OnActivateApp(wxActivateEvent &event);
    void OnIdle(wxIdleEvent &event);
    void OnAbout(wxCommandEvent &event);
    void OnHelp(wxCommandEvent &event);

    void StartWizard();
    void RunExitSteps();
    void AddImageHandlers();
    // Registers the built-in XRC and its bitmap (once per process).
    static void RegisterBuiltInXrc();

    std::unique_ptr<wxSingleInstanceChecker> m_checker;
    std::unique_ptr<Lumora3AppLauncherIPCServer> m_raiseService;
    commonui::CContextualHelpModule *m_helpModule = nullptr;
    bool m_catalogueFound = false;
    bool m_startPending = false;
    wxLocale m_locale;
    ISessionManager *m_sessionManager = nullptr;
    IDiscovery *m_discovery = nullptr;
    PrintPatchesWizard *m_wizard = nullptr;
    NorvaneInvocation m_invocation;
    wxString m_startupDirectory;

    bool m_secondInstance = false;
    bool m_exitStepsDone = false;
    bool m_exitRequested = false;
    // Set while the wizard's Setup (and so its modal run) is on the stack.
    bool m_wizardRunning = false;
    wxArrayString m_aboutLines;

    wxDECLARE_EVENT_TABLE();
};

// The application creator wxWidgets calls from wxEntry.
wxAppConsole *CreateNorvaneApp();

} // namespace norvane

wxDECLARE_APP(norvane::NorvaneApp);
