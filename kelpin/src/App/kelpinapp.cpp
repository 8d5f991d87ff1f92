/*
 * Runs a verification wizard for one job and one user, from command line to clean-up. OnInit
 * checks the screen and the arguments, takes the single-instance lock, opens the raise service and
 * sets a flag. The first idle event then runs DeferredStart, which fills the session, sets the
 * language, logs in, runs the wizard and ends the main loop. OnExit leads to RunExitSteps, which
 * deletes the wizard before it releases the job and ends the login. The password waits in one
 * static holder between TakePasswordArgument and DeferredStart. A second start for the same job
 * pokes the first one's service and ends.
 */
#include "kelpin/src/App/kelpinapp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <optional>
#include <string>

#include <wx/clipbrd.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/snglinst.h>
#include <wx/stdpaths.h>
#include <wx/app.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include "common-ui/bitmaps.h"
#include "common-ui/catalogs.h"
#include "common-ui/embedded.h"
#include "common-ui/languagecodes.h"
#include "common-ui/messagebox.h"
#include "common-ui/preferences.h"
#include "common-ui/runtimefolder.h"
#include "common-ui/screenres.h"
#include "common-ui/secrets/secrets.h"
#include "kelpin/src/App/start/start.h"
#include "kelpin/src/Controller/JobDataProvider/jobdataprovider.h"
#include "kelpin/src/Model/Verification/testcatalogue.h"
#include "kelpin/src/Model/Verification/verificationengine.h"
#include "kelpin/src/Model/verifysession.h"
#include "kelpin/src/Util/codetables.h"
#include "kelpin/src/Util/userdatafolder.h"
#include "kelpin/src/View/Results/testresultspage.h"
#include "kelpin/src/View/SettingsPage/settingspage.h"
#include "kelpin/src/View/jobnotifications.h"
#include "kelpin/src/View/verifierwizard.h"
#include "kelpin/src/View/viewservices.h"
#include "platform/Toolery/toolery.h"

// The cast is unchecked: the application object must exist already and be a KelpinApp.
kelpin::KelpinApp &wxGetApp()
{
    return *static_cast<kelpin::KelpinApp *>(wxApp::GetInstance());
}

namespace kelpin {

namespace {

// Minimum screen code of the start-up check: 1024 x 768.
constexpr int kMinimumScreenCode = 1;
// Taken by DeferredStart when the locale argument is no number or not in the supported list.
constexpr long kDefaultLanguage = 58;
// Used by InitLanguage when the locale cannot be set and the system's language has no catalogue.
constexpr long kPlainEnglish = 56;

// The one place where the password waits, shared by TakePasswordArgument and
// ConsumePasswordArgument. As a static inside a function it is made at the first call, so a call
// before the application object exists works too.
std::string &PasswordHolder()
{
    static std::string holder;
    return holder;
}

// Uses lstat, not stat: a symbolic link that points to a socket does not count as one, so OnInit
// does not remove it. A path that does not exist gives false.
bool IsSocket(const wxString &path)
{
    struct stat st;
    return lstat(path.fn_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

} // namespace

// The same argument list goes into both example lines, so they cannot differ. Its four names match
// the test argc < 5, since argc counts the program name too.
wxString KelpinUsageText(const wxString &program)
{
    const wxString name = program.empty() ? wxString(wxT("Kelpin")) : program;
    const wxString arguments = wxT(" jobId locale serverIp userName");
    return wxT("Failed to launch Halvo Kelpin!\nPlease check the arguments.\nExample: \"") + name +
           arguments +
           wxT("\"\nLeave the password out, or give it on standard input, never on the command "
               "line:\nprintf '%s' \"$PASSWORD\" | KELPIN_PASSWORD_FD=0 ") +
           name + arguments;
}

// Answers whether a password was found. The holder is wiped first, so a call that finds none does
// not leave the password of an earlier call behind.
bool TakePasswordArgument(int &argc, char **argv)
{
    commonui::WipeSecret(PasswordHolder());
    std::optional<std::string> password = TakePassword(argc, argv);
    if (!password)
        return false;
    // Copied, then wiped where it was read: no stray copy is left.
    PasswordHolder().assign(*password);
    commonui::WipeSecret(*password);
    return true;
}

// The holder is wiped in the same call, so the caller is left with the returned text and has to
// wipe that itself, as DeferredStart does.
wxString ConsumePasswordArgument()
{
    const wxString password = wxString::FromUTF8(PasswordHolder().c_str());
    commonui::WipeSecret(PasswordHolder());
    return password;
}

wxString KelpinLockFailedText(const wxString &runtimeFolder)
{
    wxString text = wxT("Halvo Kelpin does not start: it cannot make sure that only one instance "
                        "runs for this job and user.\n");
    if (runtimeFolder.empty())
        return text + wxT("No private folder for its lock was found: XDG_RUNTIME_DIR is not a "
                          "folder of yours closed to others, and none could be made in your "
                          "cache folder (XDG_CACHE_HOME or ~/.cache).");
    return text + wxT("Its lock could not be made in ") + runtimeFolder + wxT(".");
}

// Job and user are escaped, the application name is put in as it is. Job "12", application
// "Kelpin" and user "u1" give "12.Kelpin.u1", if escaping leaves plain letters and digits alone.
wxString BuildKelpinInstanceName(const wxString &jobId, const wxString &application,
                                 const wxString &userName)
{
    return EscapedNamePart(jobId) + wxT(".") + application + wxT(".") + EscapedNamePart(userName);
}

// The serving and the calling instance each work out the socket's path here, so both must pass the
// same three parts. An empty result means no service: OnInit then makes no server and
// PokeKelpinRaise gives up.
wxString BuildKelpinServiceName(const wxString &jobId, const wxString &application,
                                const wxString &userName)
{
    return commonui::MakeRuntimeSocketPath(commonui::GetUserRuntimeFolder(),
                                           EscapedNamePart(jobId) + wxT(".") + application + wxT("."),
                                           EscapedNamePart(userName), commonui::kServiceSuffix);
}

bool IsSupportedLanguage(long code)
{
    switch (code) {
    case 44: case 54: case 58: case 78: case 87: case 108: case 110: case 151: case 175:
        return true;
    default:
        return false;
    }
}

// ---- raise service -------------------------------------------------------

KelpinAppIPCConnection::KelpinAppIPCConnection() : wxConnection(m_buffer, sizeof(m_buffer)) {}

// Answers true only when the item and the text both match and the program has a top-level window.
// Until DeferredStart has set the wizard as top window, a poke may therefore be refused.
bool KelpinAppIPCConnection::OnPoke(const wxString &, const wxString &item, const void *data,
                                    size_t size, wxIPCFormat format)
{
    if (item != kKelpinRaiseItem || !wxTheApp)
        return false;
    wxTopLevelWindow *window = wxDynamicCast(wxTheApp->GetTopWindow(), wxTopLevelWindow);
    if (!window || !data)
        return false;
    if (GetTextFromData(data, size, format) != kKelpinRaiseData)
        return false;
    // A hidden window stays hidden, yet the poke still counts as handled. A minimised one is
    // restored first, because raising alone would not bring it back.
    if (window->IsShown()) {
        if (window->IsIconized())
            window->Iconize(false);
        window->Raise();
    }
    if (KelpinApp::Hooks().raised)
        KelpinApp::Hooks().raised();
    return true;
}

wxConnectionBase *KelpinAppIPCServer::OnAcceptConnection(const wxString &topic)
{
    // Null refuses the connection, and PokeKelpinRaise then answers false on the other side.
    if (topic != kKelpinRaiseTopic)
        return nullptr;
    return new KelpinAppIPCConnection;
}

// True means that a service was reached, not that a window came forward: the answer to the poke
// itself is not looked at.
bool PokeKelpinRaise(const wxString &serviceName)
{
    if (serviceName.empty())
        return false;
    // Finding no service is an ordinary outcome at exit, so the failed connection must not be
    // logged as an error.
    wxLogNull quiet;
    wxClient client;
    std::unique_ptr<wxConnectionBase> connection(
        client.MakeConnection(wxT("localhost"), serviceName, kKelpinRaiseTopic));
    if (!connection)
        return false;
    connection->Poke(kKelpinRaiseItem, wxString(kKelpinRaiseData));
    connection->Disconnect();
    return true;
}

// ---- KelpinApp -----------------------------------------------------------

wxBEGIN_EVENT_TABLE(KelpinApp, wxApp)
    EVT_ACTIVATE_APP(KelpinApp::OnActivateApp)
    EVT_IDLE(KelpinApp::OnIdle)
    EVT_MENU(kKelpinAboutCommand, KelpinApp::OnAbout)
wxEND_EVENT_TABLE()

wxAppConsole *CreateKelpinApp()
{
    // Compares the build options of this program with those of the wxWidgets library, as that
    // library's own start-up macros do, before any object relies on them.
    wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "Kelpin");
    return new KelpinApp;
}

// One set for the whole program, to be changed before the step that uses it. Only checkScreen and
// userName have defaults and are called without a test; the others start empty and are tested
// before each call.
KelpinAppHooks &KelpinApp::Hooks()
{
    static KelpinAppHooks hooks = [] {
        KelpinAppHooks defaults;
        defaults.checkScreen = [](int code) { return commonui::CheckScreenResolution(code); };
        defaults.userName = [] { return wxGetUserId(); };
        return defaults;
    }();
    return hooks;
}

KelpinApp::KelpinApp() = default;

KelpinApp::~KelpinApp() = default;

// A position past the end gives an empty text, so RunExitSteps can ask for the job even after a
// start with too few arguments.
wxString KelpinApp::ArgumentAt(int position) const
{
    return position < argc ? wxString(argv[position]) : wxString();
}

wxString KelpinApp::ProgramName() const
{
    return wxFileName(ArgumentAt(0)).GetFullName();
}

bool KelpinApp::OnInit()
{
    // 1.
    m_startPending = false;
    if (!Hooks().checkScreen(kMinimumScreenCode))
        return false;
    // 2. The start-pending flag is set only once every check has passed
    // (step 7): a message box shown on the way out runs an event loop of its
    // own, whose idle events would otherwise run the deferred start (a
    // login with the wiped password, a second message).
    if (argc < 5) {
        // Wiped before the message box opens, since the box can stay on the screen for any length
        // of time.
        commonui::WipeSecret(PasswordHolder());
        commonui::ShowMessageBox(KelpinUsageText(ProgramName()), kKelpinApplicationName,
                                 wxOK | wxCENTRE);
        return false;
    }
    // 3.
    wxInitAllImageHandlers();
    m_systemLanguageHasCatalogue = false;
    wxLog::EnableLogging(false);
    m_checker.reset();
    m_server.reset();
    // 4.
    SetAppName(kKelpinApplicationName);
    SetVendorName(commonui::kVendorName);
    // 5. One instance per job and user, its lock in the user's private
    // runtime folder. Without the lock two instances could work on one job
    // in one folder: the program does not start then.
    const wxString jobId = ArgumentAt(1);
    // Lock and service go by the account the program runs under, not by the userName argument,
    // which DeferredStart hands to the session. RunExitSteps asks the same hook, so its service
    // name matches.
    const wxString userName = Hooks().userName();
    const wxString instanceName = BuildKelpinInstanceName(jobId, GetAppName(), userName);
    const wxString runtimeFolder = commonui::GetUserRuntimeFolder();
    m_checker = std::make_unique<wxSingleInstanceChecker>();
    if (runtimeFolder.empty() || !m_checker->Create(instanceName, runtimeFolder)) {
        m_checker.reset();
        commonui::WipeSecret(PasswordHolder());
        commonui::ShowMessageBox(KelpinLockFailedText(runtimeFolder), kKelpinApplicationName,
                                 wxOK | wxICON_ERROR | wxCENTRE);
        return false;
    }
    // 6.
    if (m_checker->IsAnotherRunning()) {
        // wxWidgets does not call OnExit after an OnInit that answered false. It is called here
        // because its steps poke the running instance to the front and drop this one's checker.
        OnExit();
        return false;
    }
    // 7. The raise service; a socket left by an ended instance goes first.
    const wxString serviceName = BuildKelpinServiceName(jobId, GetAppName(), userName);
    if (!serviceName.empty()) {
        // The lock has shown that no other instance runs, so a socket found here has no living
        // owner. Anything else at that path is left alone.
        if (IsSocket(serviceName))
            wxRemoveFile(serviceName);
        m_server = std::make_unique<KelpinAppIPCServer>();
        // The service is not essential: without it the program still starts, but a second start
        // cannot raise its window.
        if (!m_server->Create(serviceName))
            m_server.reset();
    }
    m_startPending = true;
    return true;
}

void KelpinApp::OnActivateApp(wxActivateEvent &) {}

void KelpinApp::OnAbout(wxCommandEvent &) {}

void KelpinApp::OnIdle(wxIdleEvent &event)
{
    // DeferredStart clears the flag first, so idle events from message boxes or from the wizard do
    // not start it again.
    if (m_startPending)
        DeferredStart();
    // Lets wxWidgets do its own idle work as well.
    event.Skip();
}

bool KelpinApp::LoadCatalogueResource(const wxString &name, const void *data, size_t size)
{
    // InitLanguage passes every embedded catalogue through here before it reads the flag to choose
    // its fallback.
    return commonui::LoadCatalogResource(name, data, size, commonui::SystemLanguageCanonicalName(),
                                         m_systemLanguageHasCatalogue);
}

// The order matters: catalogues go into memory first, then the locale is set, and the translations
// that Init prepares get their loader last.
void KelpinApp::InitLanguage(long code)
{
    commonui::EnsureMemoryFileSystem();
    for (const commonui::EmbeddedFile &file : commonui::GetEmbeddedFiles(commonui::kCatalogResourceType))
        LoadCatalogueResource(wxString::FromUTF8(file.name.c_str()), file.data, file.size);
    wxLocale::AddCatalogLookupPathPrefix(commonui::kMemoryCatalogPrefix);

    // The interface language follows the code whether or not the C library
    // has a locale for it; only the C locale falls back.
    wxLogNull quiet;
    if (!m_locale.Init(commonui::LanguageFromWx28Code(code), wxLOCALE_LOAD_DEFAULT)) {
        // Only the C library's locale falls back here. With a catalogue for the system's language
        // it is the system default, otherwise that of code 56; if this cannot be set either,
        // C.UTF-8 keeps text conversion in UTF-8.
        const int fallback = m_systemLanguageHasCatalogue
                                 ? wxLANGUAGE_DEFAULT
                                 : commonui::LanguageFromWx28Code(kPlainEnglish);
        const wxLanguageInfo *info = wxLocale::GetLanguageInfo(fallback);
        if (!info || !wxSetlocale(LC_ALL, info->GetLocaleName()))
            std::setlocale(LC_ALL, "C.UTF-8");
    }
    if (wxTranslations *translations = wxTranslations::Get()) {
        // The translations object owns the loader from here on. It must be set before AddCatalog,
        // which loads at once through the current loader.
        translations->SetLoader(new commonui::MemoryTranslationsLoader);
        translations->AddCatalog(wxT("KLP"));
        translations->AddCatalog(wxT("Common"));
    }
}

void KelpinApp::LoadStringDictionary(int languageCode)
{
    // Codes below 7 or above 210 get 1033, the Windows identifier of US English. DeferredStart
    // passes supported codes only, which lie between 44 and 175, so they go through
    // LanguageToLcid.
    const int languageId = (languageCode < 7 || languageCode > 210) ? 1033 : LanguageToLcid(languageCode);
    toolery::FileMissing_LoadDefault_Policy::SetResourceLanguage(languageId);
    toolery::FileMissing_LoadDefault_Policy::SetDefaultLanguage(
        toolery::LocaleSettings::GetSystemCodePage());
    const wxString separator = wxFileName::GetPathSeparator();
    // Taken from the program's own path, so the dictionary is found whatever the working folder
    // is.
    const wxString programFolder =
        wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath();
    const wxString file = programFolder + separator + wxT("Resources") + separator +
                          wxT("Dictionary_Label_Report") + separator + wxT("KVT_Velmar.strings");
    toolery::LocStringDictionary::GetDictInstance()->LoadStrings(file.ToStdWstring());
}

void KelpinApp::InstallViewServices()
{
    ViewServices &services = GetViewServices();
    services.isJobReleased = [] {
        JobDataProvider &provider = JobDataProvider::Instance();
        // No job at all counts as released, since nothing is left to give back. RunExitSteps
        // applies the same test before it releases.
        return provider.IsWorkJobReleased() || provider.GetWorkJobId().empty();
    };
    services.releaseJob = [] { return JobDataProvider::Instance().ReleaseJob(); };
    services.getJobAttribute = [](const wxString &jobId, const wxString &key, wxString &value,
                                  bool fallback) {
        return JobDataProvider::Instance().GetJobAttribute(jobId, key, value, fallback);
    };
    // A factory set earlier is kept.
    if (!VerifierWizard::GetPageFactory())
        VerifierWizard::GetPageFactory() = [](VerifierWizard *wizard, int pageId) -> VerifierPage * {
            if (pageId == kSettingsPageId)
                return new SettingsPage(wizard);
            // Every page other than the settings page is a results page.
            return new TestResultsPage(wizard);
        };
}

// Answers 0, or the code of the first step that failed, which DeferredStart turns into a message.
// With the hook set, the provider stays untouched and m_providerUsed stays false, so the exit
// steps release and disconnect nothing.
int KelpinApp::ConnectServer()
{
    if (Hooks().connectServer)
        return Hooks().connectServer();
    JobDataProvider &provider = JobDataProvider::Instance();
    // Set before the connection is tried, so that RunExitSteps also disconnects after a login that
    // failed half-way.
    m_providerUsed = true;
    int result = provider.Connect();
    if (result != 0)
        return result;
    CVerifySession &session = CVerifySession::Instance();
    // Cleared before the sessions are opened, so that nothing set from then on is overwritten.
    session.SetJobAttributesReady(false);
    session.SetJobTaskRunning(false);
    session.SetMixedMedia(false);
    result = provider.OpenSessions();
    if (result != 0)
        return result;
    int version = 0;
    // A version that does not pass is no failure here: the result is stored in the session and the
    // start goes on.
    const bool versionOk = provider.CheckServerVersion(version);
    session.SetServerVersionOk(versionOk);
    session.SetServerCalibrationVersion(version);
    commonui::CPreferences &preferences = commonui::CPreferences::Instance();
    preferences.LoadGeneral();
    preferences.LoadCalibrationChecks();
    preferences.LoadVerificationTolerances();
    preferences.LoadDeviceSelection();
    return 0;
}

void KelpinApp::DeferredStart()
{
    // 1.
    m_startPending = false;
    // 2.
    if (argc < 5) {
        commonui::WipeSecret(PasswordHolder());
        commonui::ShowMessageBox(KelpinUsageText(ProgramName()), kKelpinApplicationName,
                                 wxOK | wxCENTRE);
        ExitMainLoop();
        return;
    }
    // 3.
    wxString languageText = ArgumentAt(2);
    long code = 0;
    // Text and number are replaced together, so the session and the interface agree. "56" is a
    // number but not in the list, and "58x" is no number: both end as 58.
    if (!languageText.ToLong(&code) || !IsSupportedLanguage(code)) {
        languageText = wxT("58");
        code = kDefaultLanguage;
    }
    // 4. The models are made here, on the main thread, before any worker.
    CVerifySession &session = CVerifySession::Instance();
    session.SetJobId(ArgumentAt(1));
    session.SetLanguageId(languageText);
    session.SetServerIp(ArgumentAt(3));
    session.SetUserName(ArgumentAt(4));
    {
        // The block ends the local password as soon as the session has been given it. The
        // session's own is cleared right after ConnectServer, whether or not that worked.
        wxString password = ConsumePasswordArgument();
        session.SetPassword(password);
        commonui::WipeText(password);
    }
    commonui::CPreferences::Instance();
    CTestCatalogue::Instance();
    CVerificationEngine::Instance();
    CJobNotifications::Instance();
    // 5.-8.
    InitLanguage(code);
    // 9.
    LoadStringDictionary(static_cast<int>(code));
    // 10.
    InstallViewServices();
    // With a replaced connection no uploader is set, so the engine is not tied to a provider that
    // never logged in.
    if (!Hooks().connectServer)
        CVerificationEngine::Instance().SetResultUploader(&JobDataProvider::Instance());
    const int result = ConnectServer();
    // That was the last login: the password is not kept beyond it.
    session.ClearPassword();
    if (result != 0) {
        wxString message;
        switch (result) {
        case kJobNotVerifiable:
            message = _("The selected job is not supported:") + wxT(" ") + session.GetJobId();
            break;
        case kJobNotFound:
            message = wxString::Format(_("The selected job %s was not found on the server %s."),
                                       session.GetJobId(), session.GetServerIp());
            break;
        case -2: message = _("Access denied!"); break;
        case -9: message = _("Connection to the server failed!"); break;
        default: message = _("Cannot initialize!"); break;
        }
        commonui::ShowMessageBox(message, wxMessageBoxCaptionStr, wxOK | wxCENTRE);
        // Whatever was opened before the failure is ended by RunExitSteps once the main loop has
        // stopped.
        ExitMainLoop();
        return;
    }
    // Without the printer's description the program goes on, but the user
    // learns that the job's paper sizes cannot be checked against it.
    if (m_providerUsed && !JobDataProvider::Instance().IsPrinterDescriptionLoaded())
        commonui::ShowMessageBox(
            wxString::Format(_("The printer description could not be downloaded from the server "
                               "%s.\nKelpin goes on without the printer's paper sizes."),
                             session.GetServerIp()),
            kKelpinApplicationName, wxOK | wxICON_WARNING | wxCENTRE);
    // 11.
    m_wizard = new VerifierWizard(kKelpinApplicationName, wxDefaultPosition);
    const wxIconBundle icons = commonui::LoadIconBundleFromResource(wxT("IDI_ICON1"), 32);
    if (!icons.IsEmpty())
        m_wizard->SetIcons(icons);
    // Must come before the wizard runs: OnPoke looks for the window to raise through GetTopWindow.
    SetTopWindow(m_wizard);
    if (Hooks().runWizard)
        Hooks().runWizard(m_wizard);
    else
        m_wizard->Run();
    // The wizard's run is the program's whole work, so the main loop has nothing left to do after
    // it.
    ExitMainLoop();
}

void KelpinApp::RunExitSteps()
{
    if (m_exitStepsDone)
        return;
    // Set before the steps, so that a call made from within one of them returns at once.
    m_exitStepsDone = true;
    if (Hooks().exiting)
        Hooks().exiting();
    // The wizard goes first: its settings page stops the workers it started
    // and waits for them, so that none is inside a server call when the job
    // is released and the login ends.
    if (m_wizard && wxTopLevelWindows.Find(m_wizard) && !wxPendingDelete.Member(m_wizard))
        delete m_wizard;
    // When it was not deleted above, the window is either gone already or waiting in
    // wxPendingDelete, which wxWidgets empties itself. Deleting it here too would free it twice.
    m_wizard = nullptr;
    // The job and the login go while the windowing library is alive.
    if (m_providerUsed) {
        JobDataProvider &provider = JobDataProvider::Instance();
        // The job is released before Disconnect, while the login it belongs to still stands.
        if (!provider.IsWorkJobReleased() && !provider.GetWorkJobId().empty())
            provider.ReleaseJob();
        provider.Disconnect();
    }
    // 1.-3. Raise the other instance (a second start) or whatever serves
    // "Kelpin" for this job and user.
    const bool another = m_checker && m_checker->IsAnotherRunning();
    const wxString target = another ? wxString(GetAppName()) : wxString(wxT("Kelpin"));
    const wxString service = BuildKelpinServiceName(ArgumentAt(1), target, Hooks().userName());
    // The answer is ignored: having nobody to raise is the usual case when the only instance ends.
    PokeKelpinRaise(service);
    // 4.
    if (wxTheClipboard)
        wxTheClipboard->Flush();
    // 5.
    m_checker.reset();
    m_server.reset();
}

int KelpinApp::OnExit()
{
    // Runs before the base class cleans up, since the steps still need windows and the clipboard.
    RunExitSteps();
    return wxApp::OnExit();
}

} // namespace kelpin
