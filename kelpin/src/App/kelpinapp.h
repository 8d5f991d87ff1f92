// KelpinApp: the verification program's application object. Started for
// one job on one print server ("Kelpin jobId locale serverIp userName
// [passWord]"), it checks the screen and the arguments, keeps one instance
// per job and user (a second start raises the first through its raise
// service and ends), and on the first idle event stores the command line in
// the session, loads the catalogues and the string dictionary, logs in
// through the job data provider, loads the preferences and runs the wizard
// modally. The process ends after a connection failure and after the
// wizard's run.
#pragma once

#include <functional>
#include <memory>

#include <wx/app.h>
#include <wx/intl.h>
#include <wx/ipc.h>
#include <wx/string.h>

class wxSingleInstanceChecker;

namespace kelpin {

class VerifierWizard;

inline constexpr wchar_t kKelpinApplicationName[] = L"Halvo Kelpin";
inline constexpr wchar_t kKelpinRaiseTopic[] = L"IPC START";
inline constexpr wchar_t kKelpinRaiseItem[] = L"Application";
inline constexpr wchar_t kKelpinRaiseData[] = L"Raise";
inline constexpr int kKelpinAboutCommand = 5014;

// The usage message of a command line with fewer than four arguments, with
// the program named as it was started (`program`: argv[0]'s file name;
// "Kelpin" when empty) and the password's safe forms.
wxString KelpinUsageText(const wxString &program);

// The password leaves the process's arguments before the windowing library
// copies them (see kelpin/src/App/start/start.h: the fifth argument, or the
// descriptor KELPIN_PASSWORD_FD names) and is kept until the deferred start
// hands it to the session. Call from main() before wxEntry; `argc` loses
// the fifth argument. False when the descriptor was refused (see
// TakePassword): the program ends with kRefusedDescriptorStatus then.
bool TakePasswordArgument(int &argc, char **argv);
// The password taken (empty when there was none); the holder is wiped.
wxString ConsumePasswordArgument();

// The message shown when the single-instance lock cannot be had in
// `runtimeFolder` (empty: no private runtime folder was found).
wxString KelpinLockFailedText(const wxString &runtimeFolder);

// "<job>.<application>.<user>" with the job and the user written by
// EscapedNamePart: distinct jobs or users give distinct names (an escaped
// part holds no blank, so no job or user can take over the separating
// ".<application>.").
wxString BuildKelpinInstanceName(const wxString &jobId, const wxString &application,
                                 const wxString &userName);
// The raise service's socket path of that instance in the user's runtime
// folder (hashed when too long); empty without a usable runtime folder.
wxString BuildKelpinServiceName(const wxString &jobId, const wxString &application,
                                const wxString &userName);

// True for the nine supported wxWidgets 2.8 language codes.
bool IsSupportedLanguage(long code);

// The program's surroundings, replaceable by test programs.
struct KelpinAppHooks
{
    // The screen check with a minimum-size code (shows its own dialog).
    std::function<bool(int code)> checkScreen;
    // The operating system's user name.
    std::function<wxString()> userName;
    // Logs in and opens the job; 0 or the first failure. Empty: the job
    // data provider (KelpinApp::ConnectServer).
    std::function<int()> connectServer;
    // Runs the wizard; its answer. Empty: VerifierWizard::Run.
    std::function<bool(VerifierWizard *wizard)> runWizard;
    // Called when a raise poke was accepted.
    std::function<void()> raised;
    // Called first thing in the exit steps.
    std::function<void()> exiting;
};

class KelpinApp : public wxApp
{
public:
    KelpinApp();
    ~KelpinApp() override;

    bool OnInit() override;
    int OnExit() override;

    void DeferredStart();
    int ConnectServer();

    VerifierWizard *GetWizard() const { return m_wizard; }
    bool HasSystemLanguageCatalogue() const { return m_systemLanguageHasCatalogue; }
    const wxLocale &GetLocale() const { return m_locale; }

    static KelpinAppHooks &Hooks();

    // Puts a catalogue resource into the memory file system (see
    // common-ui/catalogs.h); sets the system-language flag when it serves
    // the system's language. Always true.
    bool LoadCatalogueResource(const wxString &name, const void *data, size_t size);
    void LoadStringDictionary(int languageCode);

private:
    void OnActivateApp(wxActivateEvent &event);
    void OnIdle(wxIdleEvent &event);
    void OnAbout(wxCommandEvent &event);
    void InitLanguage(long code);
    void InstallViewServices();
    // The exit steps: raise, clipboard, checker and server released.
    void RunExitSteps();
    wxString ArgumentAt(int position) const;
    // The file name of the program as it was started (argv[0]).
    wxString ProgramName() const;

    bool m_systemLanguageHasCatalogue = false;
    std::unique_ptr<wxSingleInstanceChecker> m_checker;
    std::unique_ptr<wxServer> m_server;
    VerifierWizard *m_wizard = nullptr;
    bool m_startPending = false;
    bool m_providerUsed = false;
    bool m_exitStepsDone = false;
    wxLocale m_locale;

    wxDECLARE_EVENT_TABLE();
};

class KelpinAppIPCConnection : public wxConnection
{
public:
    KelpinAppIPCConnection();
    bool OnPoke(const wxString &topic, const wxString &item, const void *data, size_t size,
                wxIPCFormat format) override;

private:
    wchar_t m_buffer[256];
};

class KelpinAppIPCServer : public wxServer
{
public:
    wxConnectionBase *OnAcceptConnection(const wxString &topic) override;
};

// Pokes "Raise" into the raise service `serviceName`; false when no
// connection could be made.
bool PokeKelpinRaise(const wxString &serviceName);

wxAppConsole *CreateKelpinApp();

} // namespace kelpin

wxDECLARE_APP(kelpin::KelpinApp);
