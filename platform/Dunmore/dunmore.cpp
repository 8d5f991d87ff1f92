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
#include <string>

#include <wx/fileconf.h>

#include "common-ui/preferenceslibrary.h"
#include "platform/simcontrol.h"

namespace {

class StandInPreferences final : public commonui::IPreferences
{
public:
    void Reserved() override { simcontrol::Log("Dunmore", "Reserved"); }
    void ShowPreferences(wxString programName) override
    {
        simcontrol::Log("Dunmore", "ShowPreferences program=" + std::string(programName.utf8_str()));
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
