// Stand-in of the device-settings library. "GetIOrlett" makes an interface
// object that keeps the measurement settings it is given and answers its
// dialog from the control file.
//
// Orlett.conf keys: interface=none (GetIOrlett answers nullptr),
// dialog=<n> (answer of the dialog, default 0) or dialog=interactive (a
// small modal dialog: 0 for OK, 1 for Cancel), flag=true|false (what the
// dialog sets the caller's flag to; untouched by default), state=false
// (default true), condition=<n> (measurement condition reported by
// GetSettings).
#include <atomic>
#include <string>

#include <wx/app.h>
#include <wx/msgdlg.h>

#include "common-ui/dynamiclibrary.h"
#include "norvane/core/matchsession.h"
#include "platform/simcontrol.h"

#define ORLETT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char kLibrary[] = "Orlett";
std::atomic<int> g_lastId{0};

class Orlett final : public commonui::IOrlett
{
public:
    explicit Orlett(int id) : m_id(id) { simcontrol::Log(kLibrary, "create " + std::to_string(m_id)); }
    ~Orlett() override { simcontrol::Log(kLibrary, "destroy " + std::to_string(m_id)); }

    int ShowDialog(bool *flag) override
    {
        const auto control = simcontrol::ReadControl(kLibrary);
        simcontrol::Log(kLibrary, "ShowDialog " + std::to_string(m_id));
        int answer = 0;
        if (simcontrol::Value(control, "dialog", "") == "interactive" && wxTheApp) {
            answer = wxMessageBox(wxT("Device settings (stand-in)"), wxT("Orlett"),
                                  wxOK | wxCANCEL | wxCENTRE) == wxOK
                         ? 0
                         : 1;
        } else {
            answer = static_cast<int>(simcontrol::Number(control, "dialog", 0));
        }
        const std::string flagValue = simcontrol::Value(control, "flag", "");
        if (flag && (flagValue == "true" || flagValue == "false"))
            *flag = flagValue == "true";
        return answer;
    }

    void GetSettings(norvane::MeasureSettings *settings) override
    {
        const auto control = simcontrol::ReadControl(kLibrary);
        simcontrol::Log(kLibrary, "GetSettings " + std::to_string(m_id));
        if (!settings)
            return;
        *settings = m_settings;
        settings->measurementCondition = static_cast<std::int32_t>(
            simcontrol::Number(control, "condition", settings->measurementCondition));
    }

    void SetSettings(norvane::MeasureSettings *settings, bool flag, int value, wxString text) override
    {
        simcontrol::Log(kLibrary, "SetSettings " + std::to_string(m_id) + " " + (flag ? "true" : "false") +
                                      " " + std::to_string(value) + " [" +
                                      std::string(text.utf8_str()) + "]");
        if (settings)
            m_settings = *settings;
    }

    bool GetState() override
    {
        return simcontrol::Value(simcontrol::ReadControl(kLibrary), "state", "true") != "false";
    }

    void SetData(void *data, int size) override
    {
        simcontrol::Log(kLibrary, "SetData " + std::to_string(m_id) + " " +
                                      (data ? "data" : "none") + " " + std::to_string(size));
    }

private:
    int m_id;
    norvane::MeasureSettings m_settings;
};

} // namespace

ORLETT_EXPORT commonui::IOrlett *GetIOrlett(wxWindow * /*parent*/, int language, wxString application,
                                            wxString preferencesPath, wxString instrument, int mode)
{
    const auto control = simcontrol::ReadControl(kLibrary);
    simcontrol::Log(kLibrary, "GetIOrlett " + std::to_string(language) + " [" +
                                  std::string(application.utf8_str()) + "] [" +
                                  std::string(preferencesPath.utf8_str()) + "] [" +
                                  std::string(instrument.utf8_str()) + "] " + std::to_string(mode));
    if (simcontrol::Value(control, "interface", "") == "none")
        return nullptr;
    return new Orlett(++g_lastId);
}
