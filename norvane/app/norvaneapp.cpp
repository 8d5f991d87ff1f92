/*
 * Runs the program from start-up to exit around one modal wizard. OnInit prepares the language,
 * the single-instance check and the services, and leaves m_startPending set; the first idle event
 * consumes it, and StartWizard blocks in the wizard's Setup. An exit asked for from inside the
 * wizard only marks m_exitRequested and ends the modal run, and StartWizard then destroys the
 * wizard and leaves the main loop. RunExitSteps does the teardown once, whichever of CallOnExit,
 * OnExit or the second-instance branch reaches it first.
 */
#include "norvane/app/norvaneapp.h"

#include <unistd.h>

#include <exception>

#include <wx/clipbrd.h>
#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/xrc/xh_bmp.h>
#include <wx/xrc/xmlres.h>
#include <wx/filename.h>
#include <wx/iconbndl.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/snglinst.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include "common-ui/bitmaps.h"
#include "common-ui/catalogs.h"
#include "common-ui/embedded.h"
#include "common-ui/folders.h"
#include "common-ui/help.h"
#include "common-ui/helpservice.h"
#include "common-ui/helptooldlg.h"
#include "common-ui/languagetable.h"
#include "common-ui/screenres.h"
#include "common-ui/splashscreen.h"
#include "common-ui/versioninfo.h"
#include "engine/api/prof.h"
#include "norvane/app/raiseservice.h"
#include "norvane/core/foldersettings.h"
#include "norvane/core/jpwrapper.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/pppreferences.h"
#include "norvane/pages/printpatcheswizard.h"
#include "norvane/wizard/rurirezuwizard.h"
#include "platform/Trellan/trellan.h"

norvane::NorvaneApp &wxGetApp()
{
    return *static_cast<norvane::NorvaneApp *>(wxApp::GetInstance());
}

namespace norvane {

namespace {

// The catalogues the program's texts come from.
const wxChar *const kCatalogues[] = {wxT("Printer"), wxT("Common"), wxT("DiscoveryUI"),
                                     wxT("ProfileInfoViewDetailed")};

// Minimum screen index of the start-up check: 1024 x 768.
constexpr int kMinimumScreenIndex = 1;

} // namespace

wxBEGIN_EVENT_TABLE(NorvaneApp, wxApp)
    EVT_ACTIVATE_APP(NorvaneApp::OnActivateApp)
    EVT_IDLE(NorvaneApp::OnIdle)
    EVT_MENU(kAboutCommandId, NorvaneApp::OnAbout)
    EVT_MENU(kHelpCommandId, NorvaneApp::OnHelp)
wxEND_EVENT_TABLE()

wxAppConsole *CreateNorvaneApp()
{
    // wxIMPLEMENT_APP would normally make this check; it stops the program when wxWidgets was
    // built with options that differ from this code's.
    wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "Norvane");
    return new NorvaneApp;
}

NorvaneAppHooks &NorvaneApp::Hooks()
{
    static NorvaneAppHooks hooks = [] {
        NorvaneAppHooks defaults;
        defaults.checkScreen = [](int index) { return commonui::CheckScreenResolution(index); };
        defaults.userId = [] { return wxGetUserId(); };
        defaults.createWizard = [](wxWindow *parent, wxWindowID id, const wxString &title,
                                   const wxPoint &position, long style) {
            return new PrintPatchesWizard(parent, id, title, position, style);
        };
        defaults.shutdownEngine = [] { PROF_Shutdown(); };
        return defaults;
    }();
    return hooks;
}

NorvaneApp::NorvaneApp() = default;

NorvaneApp::~NorvaneApp()
{
    // RunExitSteps sets the pointer to null after its own delete, so this does nothing after a
    // normal exit.
    delete m_helpModule;
}

// Each kind of invocation keeps its language number elsewhere, and the first matching kind wins. A
// standard invocation has it at index 4, after the tracking id, job id, profile path and
// application name; a calibrator start has it at index 1, after the device name. The size checks
// keep a short argument list from being indexed past its end, and such a list falls through to the
// later cases.
int NorvaneApp::ChooseLanguage(const NorvaneInvocation &invocation, bool catalogueFound)
{
    if (!catalogueFound)
        return wxLANGUAGE_ENGLISH;
    wxString value;
    bool given = true;
    if (invocation.standardInvocation && invocation.standardArguments.size() > 4)
        value = invocation.standardArguments[4];
    else if (invocation.proofingServerWithLtcPath || invocation.automatic ||
             invocation.proofingServerWithoutLtcPath)
        value = invocation.localeName;
    else if (invocation.calibrator && invocation.standardArguments.size() > 1)
        value = invocation.standardArguments[1];
    else if (invocation.saveAsPdf || invocation.convertMeasurements)
        value = invocation.localeName;
    else
        given = false;
    if (!given)
        return wxLANGUAGE_DEFAULT;
    long number = 0;
    // Text that is not wholly a number, such as "12a", counts as 0.
    if (!value.ToLong(&number))
        number = 0;
    return commonui::LanguageFromOldNumber(number);
}

bool NorvaneApp::OnInit()
{
    // 1-2.
    m_startPending = false;
    CPPPreferences::Instance();
    m_wizard = nullptr;
    // The wizard's exit routine and help go through this application.
    RurirezuWizard::AppHooks().exitRoutine = [this] { CallOnExit(); };
    RurirezuWizard::AppHooks().showHelpTopic = [this](const wxString &topic) {
        ShowHelpTopic(topic);
    };
    RurirezuWizard::AppHooks().showHelpToolDialog = [this](const wxString &topic) {
        ShowHelpToolDialog(topic);
    };
    m_invocation = NorvaneInvocation();
    wxInitAllImageHandlers();

    // 3.
    m_startupDirectory = wxGetCwd();
    const wxString programFolder = commonui::GetProgramFolder();
    if (!programFolder.empty())
        wxSetWorkingDirectory(programFolder);

    // 4.
    m_invocation.ReadCommandLine(argc, argv);

    // 5-6.
    m_catalogueFound = false;
    // Nothing in this file turns logging back on: wxLogNull and RunExitSteps restore the state
    // they found, which is off.
    wxLog::EnableLogging(false);
    m_checker.reset();
    m_raiseService.reset();
    m_helpModule = nullptr;
    m_sessionManager = nullptr;
    m_discovery = nullptr;
    SetAppName(kApplicationName);
    SetVendorName(kVendorName);

    // 7. The catalogues compiled into the program, served from the memory
    // file system.
    commonui::LoadCatalogResources(m_catalogueFound);
    wxLocale::AddCatalogLookupPathPrefix(commonui::kMemoryCatalogPrefix);

    // 8-9.
    m_locale.Init(ChooseLanguage(m_invocation, m_catalogueFound), wxLOCALE_LOAD_DEFAULT);
    if (wxTranslations *translations = wxTranslations::Get()) {
        // The translations object takes ownership of the loader. It has to be set before the loop,
        // because AddCatalog loads through whichever loader is current.
        translations->SetLoader(new commonui::MemoryTranslationsLoader);
        for (const wxChar *catalogue : kCatalogues)
            translations->AddCatalog(catalogue);
    }

    // 10.
    if (!Hooks().checkScreen(kMinimumScreenIndex))
        return false;

    // 11. (12: the clipboard's primary selection and the "msw." options
    // have no counterpart here.)
    m_startPending = true;

    // 13-14.
    const wxString userId = Hooks().userId();
    const wxString instanceName = BuildInstanceName(kVendorName, kApplicationName, userId);
    m_checker = std::make_unique<wxSingleInstanceChecker>();
    // Without a working checker the program goes on as a first instance, so a failed Create costs
    // only the single-instance rule.
    if (!m_checker->Create(instanceName))
        m_checker.reset();
    if (m_checker && m_checker->IsAnotherRunning()) {
        m_startPending = false;
        // Must be set before RunExitSteps, which uses it to poke this program's running instance
        // instead of the launcher.
        m_secondInstance = true;
        RunExitSteps();
        return true; // OnRun ends the process with exit code 0.
    }

    // 15.
    const wxString serviceName = BuildServiceName(kVendorName, kApplicationName, userId);
    {
        wxLogNull quiet;
        auto service = std::make_unique<Lumora3AppLauncherIPCServer>();
        if (!serviceName.empty() && service->Create(serviceName))
            m_raiseService = std::move(service);
    }

    // 16.
    AddImageHandlers();

    // 17.
    if (!m_invocation.calibrator) {
        // A calibrator start skips this block, so the getters for the help module, session manager
        // and discovery return null then. The session manager may be null here too, which is why
        // both uses in this file test it.
        m_helpModule = new commonui::CContextualHelpModule(GetAppName());
        m_helpModule->Start();
        CFolderSettings::Instance();
        m_sessionManager = getSessionManager();
        if (m_sessionManager)
            m_sessionManager->Start(std::string(wxString(kLauncherApplicationName).utf8_str()),
                                    std::string(), std::string());
        m_discovery = getDiscovery();
        wxString localServer;
        if (JPWrapper::Instance().IsRunningOnServer(localServer))
            CFolderSettings::AddServer(localServer, wxString());
    }
    return true;
}

void NorvaneApp::AddImageHandlers()
{
    // Handlers of a type already registered are dropped by wxImage.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
        wxImage::AddHandler(new wxPNGHandler);
    if (wxImage::FindHandler(wxBITMAP_TYPE_JPEG) == nullptr)
        wxImage::AddHandler(new wxJPEGHandler);
    if (wxImage::FindHandler(wxBITMAP_TYPE_ICO) == nullptr)
        wxImage::AddHandler(new wxICOHandler);
    // Image handlers can be looked up by type, but a second AddHandler on the XML resources would
    // add a duplicate; the flag prevents that.
    static bool registered = false;
    if (!registered) {
        registered = true;
        wxXmlResource::Get()->AddHandler(new wxBitmapXmlHandler);
        wxXmlResource::Get()->AddHandler(new wxIconXmlHandler);
        RegisterBuiltInXrc();
    }
}

void NorvaneApp::RegisterBuiltInXrc()
{
    commonui::EnsureMemoryFileSystem();
    // The files go in before Load, because the XRC is read back through the memory: scheme under
    // this same prefix.
    for (const commonui::EmbeddedFile &file : commonui::GetEmbeddedFiles("NorvaneBuiltInXrc"))
        wxMemoryFSHandler::AddFile(wxT("NorvaneBuiltIn/") + wxString::FromUTF8(file.name.c_str()),
                                   file.data, file.size);
    wxXmlResource::Get()->Load(wxT("memory:NorvaneBuiltIn/NorvaneBuiltIn.xrc"));
}

int NorvaneApp::OnRun()
{
    if (m_secondInstance)
        return 0;
    return wxApp::OnRun();
}

void NorvaneApp::OnActivateApp(wxActivateEvent &event)
{
    event.Skip();
}

void NorvaneApp::OnIdle(wxIdleEvent &event)
{
    if (m_startPending)
        StartWizard();
    event.Skip();
}

void NorvaneApp::StartWizard()
{
    // Cleared first: the wizard's modal loop produces idle events as well, and OnIdle would
    // otherwise start a second wizard inside the first.
    m_startPending = false;
    CMatchSession &session = CMatchSession::Instance();
    session.Reset();
    session.SetTargetProfileType(0);

    m_wizard = Hooks().createWizard(nullptr, wxID_ANY, kApplicationName, wxDefaultPosition,
                                    wxDEFAULT_DIALOG_STYLE);
    if (m_wizard == nullptr) {
        CallOnExit();
        return;
    }
    const wxIconBundle icons = commonui::LoadIconBundleFromResource(wxT("IDI_ICON1"), 32);
    if (!icons.IsEmpty())
        m_wizard->SetIcons(icons);
    // The flag brackets Setup, which blocks for the whole modal run. While it is set, CallOnExit
    // leaves the wizard alive and hands the end of the exit to the code after Setup.
    m_wizardRunning = true;
    m_wizard->Setup();
    m_wizardRunning = false;

    // Reached with the flag set when CallOnExit ran during Setup; the wizard's calls have left the
    // stack, so it can be destroyed now.
    if (m_exitRequested) {
        if (m_wizard) {
            m_wizard->Destroy();
            m_wizard = nullptr;
        }
        ExitMainLoop();
        return;
    }
    SetTopWindow(m_wizard);
    // A wizard whose run ended without the exit routine would leave the
    // program running without any window.
    if (!m_wizard->IsShown())
        CallOnExit();
}

void NorvaneApp::CallOnExit()
{
    // The teardown comes first, even when the wizard is still on the stack. Wizard code that runs
    // on after this call finds the engine shut down and the help module deleted.
    RunExitSteps();
    m_exitRequested = true;
    if (m_wizard && m_wizardRunning) {
        // Called from inside the wizard (its Cancel, close box or Done):
        // StartWizard finishes the exit when the wizard's modal run
        // returns; the wizard is not destroyed while it is on the stack.
        if (m_wizard->IsModal())
            m_wizard->EndModal(wxID_CANCEL);
        return;
    }
    if (m_wizard) {
        m_wizard->Destroy();
        m_wizard = nullptr;
    }
    ExitMainLoop();
}

int NorvaneApp::OnExit()
{
    // Covers a main loop that ended without CallOnExit; after CallOnExit this does nothing.
    RunExitSteps();
    return wxApp::OnExit();
}

void NorvaneApp::RunExitSteps()
{
    if (m_exitStepsDone)
        return;
    // Set before the steps so that a nested call during teardown returns at once.
    m_exitStepsDone = true;

    // 1-4. Raise the running instance (this is a second one) or the suite's
    // launcher.
    const bool raiseLauncher = !m_secondInstance;
    // A second instance pokes the name that the first one registered in OnInit from the same
    // vendor, application and user id; any other exit pokes the launcher's name.
    const wxString serviceName =
        BuildServiceName(kVendorName, raiseLauncher ? kLauncherApplicationName : kApplicationName,
                         Hooks().userId());
    {
        const bool wasLogging = wxLog::EnableLogging(false);
        PokeRaise(serviceName);
        wxLog::EnableLogging(wasLogging);
    }

    // 5. Data placed on the clipboard stays available after the end.
    if (wxTheClipboard && wxTheClipboard->Open()) {
        wxTheClipboard->Flush();
        wxTheClipboard->Close();
    }

    // 6.
    if (Hooks().shutdownEngine)
        Hooks().shutdownEngine();

    // 7.
    m_checker.reset();
    // Once the checker and the service are gone, a new start no longer meets this instance and can
    // run as the first.
    m_raiseService.reset();

    // 8-9.
    delete CFolderSettings::Instance();
    delete m_helpModule;
    m_helpModule = nullptr;

    // 10-11.
    if (!m_startupDirectory.empty())
        wxSetWorkingDirectory(m_startupDirectory);
    JPWrapper::Instance().UnloadLibrary();

    // 12.
    if (m_sessionManager)
        m_sessionManager->Shutdown();

    // The password of the command line is not kept beyond the session.
    m_invocation.WipePassword();

    // 13. This process's own temporary folder (one per process: a second
    // instance never touches the first one's).
    CMatchHelper::Instance().RemoveProgramTempFolder();
}

void NorvaneApp::OnAbout(wxCommandEvent & /*event*/)
{
    // The list is a member that the splash screen receives by address; clearing it keeps a second
    // opening from showing the lines twice.
    m_aboutLines.Clear();
    m_aboutLines.Add(wxString());
    m_aboutLines.Add(wxString());
    m_aboutLines.Add(kApplicationName);
    m_aboutLines.Add(_("Version ") + GetVersionString());
    m_aboutLines.Add(wxT("\u00A9 Korvanti"));
    m_aboutLines.Add(wxString());
    auto *splash = new commonui::KVTModuleSplashScreen(wxID_ANY, &m_aboutLines);
    splash->ShowModal();
}

void NorvaneApp::OnHelp(wxCommandEvent & /*event*/)
{
    ShowHelpTopic(wxT("Norvane.html"));
}

void NorvaneApp::ShowHelpTopic(const wxString &pageName)
{
    commonui::OpenOnlineHelp(commonui::GetHelpBaseUrl() + commonui::GetHelpLanguageCode(true) +
                             pageName);
}

void NorvaneApp::ShowHelpToolDialog(const wxString &pageName)
{
    commonui::CHelpToolDlg dialog(GetAppName(), pageName, nullptr, wxID_ANY,
                                  wxT("Halvo Contextual Help Tool"), wxDefaultPosition,
                                  wxSize(625, 200), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    dialog.ShowModal();
}

wxString NorvaneApp::GetVersionString() const
{
    // Any failure becomes an empty string, and OnAbout then shows "Version " with nothing after
    // it.
    try {
        wxFileName self(wxStandardPaths::Get().GetExecutablePath());
        commonui::VersionInfo info(self.GetFullPath());
        return info.FormatFileVersion();
    } catch (...) {
        return wxString();
    }
}

} // namespace norvane
