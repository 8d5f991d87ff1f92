// Stand-in of the preferences dialog library. Every call appends one line
// to "Dunmore.log":
//   CreatePreferences language=<id> program=<name>
//   ShowPreferences program=<name>
//   DestroyPreferences
// "Dunmore.conf" may say "create=none": CreatePreferences then gives no
// interface. It may also script one value the dialog "saves" when it is
// shown, as a user editing a preference would:
//   write.file=<configuration file>  write.group=<group path>
//   write.key=<key>                  write.value=<text>
// (logged as "ShowPreferences wrote <group>/<key>=<text>").
// With HALVO_SIM_INTERACTIVE=1 inside a GUI program the dialog is a small
// modal window titled "Preferences" that edits nothing and closes with OK
// (logged as "ShowPreferences closed" once it is closed).
#include <cstdlib>
#include <cstring>
#include <string>

#include <wx/app.h>
#include <wx/fileconf.h>
#include <wx/msgdlg.h>

#include "common-ui/preferenceslibrary.h"
#include "platform/simcontrol.h"

namespace {

// The window of interactive runs; false when none can be shown (not asked
// for, or no GUI application in this process).
bool ShowDialog(const wxString &programName)
{
    const char *interactive = std::getenv("HALVO_SIM_INTERACTIVE");
    if (!interactive || std::strcmp(interactive, "1") != 0)
        return false;
    // Asked through the console base: the application object may be a
    // console one, which is not a wxApp.
    const wxAppConsole *app = wxAppConsole::GetInstance();
    if (app == nullptr || !app->IsGUI())
        return false;
    wxMessageDialog dialog(nullptr,
                           wxT("The preferences of ") + programName +
                               wxT(".\nThis stand-in of the preferences dialog edits nothing."),
                           wxT("Preferences"), wxOK | wxCENTRE);
    dialog.ShowModal();
    return true;
}

class StandInPreferences final : public commonui::IPreferences
{
public:
    void Reserved() override { simcontrol::Log("Dunmore", "Reserved"); }
    void ShowPreferences(wxString programName) override
    {
        simcontrol::Log("Dunmore", "ShowPreferences program=" + std::string(programName.utf8_str()));
        if (ShowDialog(programName))
            simcontrol::Log("Dunmore", "ShowPreferences closed");
        const auto control = simcontrol::ReadControl("Dunmore");
        const std::string file = simcontrol::Value(control, "write.file", "");
        const std::string key = simcontrol::Value(control, "write.key", "");
        if (file.empty() || key.empty())
            return;
        const std::string group = simcontrol::Value(control, "write.group", "");
        const std::string value = simcontrol::Value(control, "write.value", "");
        wxFileConfig config(wxEmptyString, wxEmptyString, wxString::FromUTF8(file.c_str()), wxEmptyString,
                            wxCONFIG_USE_LOCAL_FILE, wxConvUTF8);
        config.SetExpandEnvVars(false);
        config.SetUmask(0077);
        config.SetPath(wxString::FromUTF8(("/" + group).c_str()));
        const bool written = config.Write(wxString::FromUTF8(key.c_str()), wxString::FromUTF8(value.c_str())) &&
                             config.Flush();
        simcontrol::Log("Dunmore", std::string(written ? "ShowPreferences wrote " : "ShowPreferences failed ") +
                                       group + "/" + key + "=" + value);
    }
    ~StandInPreferences() = default;
};

} // namespace

extern "C" __attribute__((visibility("default"))) void
CreatePreferences(int languageId, wxString programName, commonui::IPreferences **preferences)
{
    simcontrol::Log("Dunmore", "CreatePreferences language=" + std::to_string(languageId) +
                                   " program=" + std::string(programName.utf8_str()));
    if (!preferences)
        return;
    const auto control = simcontrol::ReadControl("Dunmore");
    if (simcontrol::Value(control, "create", "") == "none") {
        *preferences = nullptr;
        return;
    }
    *preferences = new StandInPreferences;
}

extern "C" __attribute__((visibility("default"))) void
DestroyPreferences(commonui::IPreferences **preferences)
{
    simcontrol::Log("Dunmore", "DestroyPreferences");
    if (!preferences || !*preferences)
        return;
    delete static_cast<StandInPreferences *>(*preferences);
    *preferences = nullptr;
}
