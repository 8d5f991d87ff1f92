// Stand-in of the preferences dialog library. Every call appends one line
// to "Dunmore.log":
//   CreatePreferences language=<id> program=<name>
//   ShowPreferences program=<name>
//   DestroyPreferences
// "Dunmore.conf" may say "create=none": CreatePreferences then gives no
// interface.
#include <string>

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
