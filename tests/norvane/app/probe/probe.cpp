// The matching program with test hooks, started by the window tests as a
// child process. It runs the real application object; the environment
// chooses what the hooks do, and every hook appends a line to the file
// $NORVANE_PROBE_LOG:
//   NORVANE_PROBE_USER     user-id part of the instance and service names
//                          (default: the real user id)
//   NORVANE_PROBE_SCREEN   "<w>x<h>": the screen the check sees (default
//                          1280x1024); smaller than 1024x768 fails it
//   NORVANE_PROBE_TRIGGER  the wizard ends the program (CallOnExit from
//                          inside its modal run, through its Cancel
//                          button) once this file exists;
//                          unset: at its first timer tick
//   NORVANE_PROBE_TEMP     a folder outside: when the wizard is made, the
//                          program temporary folder gets a file and a link
//                          to that folder ("temp <path>" is logged)
//   NORVANE_PROBE_TEMP_LINK  a folder outside: the program temporary folder
//                          is replaced by a link to it ("temp <path>")
// Log lines: "screen <index>", "user-id", "engine-shutdown",
// "wizard <key>=<value>...", "temp <path>", "setup", "setup-returned".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/timer.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include "common-ui/catalogs.h"
#include "common-ui/profileconfig.h"
#include "engine/api/prof.h"
#include "norvane/app/norvaneapp.h"
#include "norvane/core/commandline.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"
#include "norvane/pages/printpatcheswizard.h"

namespace {

std::string Env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

void Log(const wxString &line)
{
    const std::string path = Env("NORVANE_PROBE_LOG");
    if (path.empty())
        return;
    std::ofstream out(path, std::ios::app);
    out << line.utf8_str() << '\n';
}

class ProbeWizard : public norvane::PrintPatchesWizard
{
public:
    using norvane::PrintPatchesWizard::PrintPatchesWizard;

    bool Setup() override
    {
        Log(wxString::Format("setup icons=%d", static_cast<int>(GetIcons().GetIconCount())));
        m_timer.SetOwner(this);
        Bind(wxEVT_TIMER, [this](wxTimerEvent &) {
            const std::string trigger = Env("NORVANE_PROBE_TRIGGER");
            if (trigger.empty() || wxFileExists(wxString::FromUTF8(trigger.c_str()))) {
                m_timer.Stop();
                wxCommandEvent cancel(wxEVT_BUTTON, norvane::ID_WIZARD_CANCEL);
                cancel.SetEventObject(GetCancelButton());
                ProcessWindowEvent(cancel);
            }
        });
        m_timer.Start(50);
        Centre(wxBOTH);
        const bool ok = ShowModal() == wxID_OK;
        Log("setup-returned");
        return ok;
    }

private:
    wxTimer m_timer;
};

} // namespace

// The program temporary folder as NORVANE_PROBE_TEMP / _TEMP_LINK ask.
void PrepareTempFolder()
{
    namespace fs = std::filesystem;
    const std::string outside = Env("NORVANE_PROBE_TEMP");
    const std::string linkTo = Env("NORVANE_PROBE_TEMP_LINK");
    if (outside.empty() && linkTo.empty())
        return;
    const fs::path temp =
        fs::path(std::string(norvane::CMatchHelper::Instance().GetProgramTempFolder().utf8_str()))
            .parent_path();
    if (!outside.empty()) {
        fs::create_directories(temp / "Preset Profiles/printer");
        std::ofstream(temp / "Preset Profiles/printer/a.icc") << "icc";
        fs::create_directory_symlink(outside, temp / "linked");
    } else {
        fs::remove(temp);
        fs::create_directory_symlink(linkTo, temp);
    }
    Log("temp " + wxString::FromUTF8(temp.c_str()));
}

int main(int argc, char **argv)
{
    norvane::HidePasswordArguments(argc, argv);
    norvane::NorvaneAppHooks &hooks = norvane::NorvaneApp::Hooks();
    hooks.checkScreen = [](int index) {
        Log(wxString::Format("screen %d", index));
        // What the wizard's reset must clear.
        norvane::CMatchSession::Instance().SetTargetProfileType(5);
        norvane::CMatchSession::Instance().SetSavedProfilePath("before-reset");
        int width = 1280;
        int height = 1024;
        const std::string screen = Env("NORVANE_PROBE_SCREEN");
        if (!screen.empty())
            std::sscanf(screen.c_str(), "%dx%d", &width, &height);
        return index == 1 && width >= 1024 && height >= 768;
    };
    hooks.userId = [] {
        Log("user-id");
        const std::string user = Env("NORVANE_PROBE_USER");
        return user.empty() ? wxGetUserId() : wxString::FromUTF8(user.c_str());
    };
    hooks.shutdownEngine = [] {
        Log("engine-shutdown");
        PROF_Shutdown();
    };
    hooks.createWizard = [](wxWindow *parent, wxWindowID id, const wxString &title,
                            const wxPoint &position, long style) {
        const norvane::NorvaneApp &app = wxGetApp();
        const norvane::CMatchSession &session = norvane::CMatchSession::Instance();
        const bool configExists =
            wxFileExists(commonui::CProfileConfig::UserFile(wxT("Norvane")));
        Log(wxString::Format(
            "wizard title=%s target=%d reset=%d style=%ld language=%s help-module=%d "
            "session-manager=%d discovery=%d norvane-config=%d password=%s",
            title, session.GetTargetProfileType(),
            session.GetSavedProfilePath().empty() ? 1 : 0, style,
            app.GetLocale().GetCanonicalName(), app.GetContextualHelpModule() ? 1 : 0,
            app.GetSessionManager() ? 1 : 0, app.GetDiscovery() ? 1 : 0, configExists ? 1 : 0,
            app.GetInvocation().password.empty() ? "empty" : "set"));
        PrepareTempFolder();
        Log("text Cancel=" + wxGetTranslation("Cancel", "Printer"));
        Log("text Profile Information=" +
            wxGetTranslation("Profile Information", "ProfileInfoViewDetailed"));
        const wxBitmap builtIn = wxXmlResource::Get()->LoadBitmap("Norvane::Icon16");
        Log(wxString::Format("built-in bitmap=%dx%d", builtIn.IsOk() ? builtIn.GetWidth() : 0,
                             builtIn.IsOk() ? builtIn.GetHeight() : 0));
        Log("catalogues " + wxJoin(commonui::GetLoadedCatalogNames(), ' ', 0));
        return new ProbeWizard(parent, id, title, position, style);
    };
    wxApp::SetInitializerFunction(norvane::CreateNorvaneApp);
    return wxEntry(argc, argv);
}
