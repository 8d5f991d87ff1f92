// The verification program with test hooks, driven by environment
// variables:
//   KELPIN_PROBE_REPORT   file that receives one line per event: "message|
//                         <caption>|<text>", "login <facts>",
//                         "wizard <facts>", "raised", "exit"
//   KELPIN_PROBE_CONNECT  result the login answers instead of the server;
//                         the login reports "login password=<empty|set>",
//                         or "right"/"wrong" against KELPIN_PROBE_PASSWORD
//   KELPIN_PROBE_LOGIN_WAIT  the login lasts until this file exists
//   KELPIN_PROBE_USER     user name instead of the system's
//   KELPIN_PROBE_HOLD     keep the wizard open until "<report>.stop" exists
//   KELPIN_PROBE_MODAL    each message box runs an event loop of its own for
//                         a while, idle events included, as one on the
//                         screen does until it is answered
//   KELPIN_PROBE_CALLS    after each message box and at the exit steps, the
//                         print-server library's new calls: "call <call>"
// The screen check always passes; the wizard's two pages are plain pages. Without KELPIN_PROBE_HOLD the wizard is
// cancelled as soon as it is on show.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/filefn.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "common-ui/messagebox.h"
#include "kelpin/src/App/kelpinapp.h"
#include "kelpin/src/App/start/start.h"
#include "kelpin/src/Model/verifysession.h"
#include "kelpin/src/View/verifierpage.h"
#include "kelpin/src/View/verifierwizard.h"
#include "platform/Ambrel/ambrelcontrol.h"

namespace {

std::string Env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

void Report(const std::string &line)
{
    const std::string file = Env("KELPIN_PROBE_REPORT");
    if (file.empty())
        return;
    std::ofstream out(file, std::ios::app);
    out << line << '\n';
}

void Cancel(kelpin::VerifierWizard *wizard)
{
    wxCommandEvent cancel(wxEVT_BUTTON, kelpin::ID_VERIFIER_CANCEL);
    cancel.SetEventObject(wizard->GetCancelButton());
    wizard->GetEventHandler()->ProcessEvent(cancel);
}

// Reports the print-server library's calls made since the last report.
void ReportCalls()
{
    if (Env("KELPIN_PROBE_CALLS").empty())
        return;
    static std::size_t reported = 0;
    const std::vector<std::string> calls = ambrel::CallLog();
    for (; reported < calls.size(); ++reported)
        Report("call " + calls[reported]);
}

// What a message box on the screen does until the user answers it: an
// event loop of its own, in which the application's idle events run.
void RunLikeAModalMessageBox()
{
    wxGUIEventLoop loop;
    wxTimer answer;
    // Scheduled: another box's loop may be running inside this one then.
    answer.Bind(wxEVT_TIMER, [&loop](wxTimerEvent &) { loop.ScheduleExit(); });
    answer.StartOnce(400);
    loop.Run();
}

// The timer that watches for the stop file while the wizard is held; it
// goes when the program ends.
std::unique_ptr<wxTimer> &HoldTimer()
{
    static std::unique_ptr<wxTimer> timer;
    return timer;
}

} // namespace

int main(int argc, char **argv)
{
    if (!kelpin::TakePasswordArgument(argc, argv))
        return kelpin::kRefusedDescriptorStatus;
    kelpin::KelpinAppHooks &hooks = kelpin::KelpinApp::Hooks();
    hooks.checkScreen = [](int) { return true; };
    if (!Env("KELPIN_PROBE_USER").empty())
        hooks.userName = [] { return wxString::FromUTF8(Env("KELPIN_PROBE_USER").c_str()); };
    if (!Env("KELPIN_PROBE_CONNECT").empty()) {
        const int result = std::atoi(Env("KELPIN_PROBE_CONNECT").c_str());
        hooks.connectServer = [result] {
            const wxString &password = kelpin::CVerifySession::Instance().GetPassword();
            const std::string expected = Env("KELPIN_PROBE_PASSWORD");
            std::string state = password.empty() ? "empty" : "set";
            if (!expected.empty())
                state = password.utf8_string() == expected ? "right" : "wrong";
            Report("login password=" + state);
            const std::string wait = Env("KELPIN_PROBE_LOGIN_WAIT");
            while (!wait.empty() && !wxFileExists(wxString::FromUTF8(wait.c_str())))
                wxMilliSleep(20);
            return result;
        };
    }
    kelpin::VerifierWizard::GetPageFactory() = [](kelpin::VerifierWizard *wizard, int id) {
        return new kelpin::VerifierPage(wizard, id);
    };
    hooks.raised = [] { Report("raised"); };
    hooks.exiting = [] {
        ReportCalls();
        Report("exit");
        HoldTimer().reset();
    };
    hooks.runWizard = [](kelpin::VerifierWizard *wizard) {
        wxTheApp->CallAfter([wizard] {
            const kelpin::CVerifySession &session = kelpin::CVerifySession::Instance();
            Report(std::string("wizard language=") + session.GetLanguageId().ToStdString() +
                   " job=" + session.GetJobId().ToStdString() +
                   " server=" + session.GetServerIp().ToStdString() +
                   " user=" + session.GetUserName().ToStdString() +
                   " password=" + (session.GetPassword().empty() ? "empty" : "set") +
                   " |" + wizard->GetPreferencesButton()->GetLabel().utf8_string() +
                   "|" + wizard->GetCancelButton()->GetLabel().utf8_string() +
                   "|" + wizard->GetNextButton()->GetLabel().utf8_string() + "|");
            if (Env("KELPIN_PROBE_HOLD").empty()) {
                Cancel(wizard);
                return;
            }
            HoldTimer() = std::make_unique<wxTimer>();
            wxTimer *const timer = HoldTimer().get();
            timer->Bind(wxEVT_TIMER, [wizard, timer](wxTimerEvent &) {
                if (wxFileExists(wxString::FromUTF8((Env("KELPIN_PROBE_REPORT") + ".stop").c_str()))) {
                    timer->Stop();
                    Cancel(wizard);
                }
            });
            timer->Start(50);
        });
        return wizard->Run();
    };
    commonui::SetMessageBoxHandler([](const wxString &text, const wxString &caption, long, wxWindow *) {
        Report("message|" + caption.utf8_string() + "|" + text.utf8_string());
        if (!Env("KELPIN_PROBE_MODAL").empty())
            RunLikeAModalMessageBox();
        ReportCalls();
        return wxOK;
    });
    wxApp::SetInitializerFunction(kelpin::CreateKelpinApp);
    return wxEntry(argc, argv);
}
