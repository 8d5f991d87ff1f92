// Stand-in of the device-settings library. "GetIOrlett" makes an interface
// object that keeps the measurement settings it is given and answers its
// dialog from the control file.
//
// Orlett.conf keys: interface=none (GetIOrlett answers nullptr),
// dialog=<n> (answer of the dialog, default 0) or dialog=interactive (a
// small modal dialog: 0 for OK, 1 for Cancel), flag=true|false (what the
// dialog sets the caller's flag to; untouched by default), state=true|false
// (GetState's answer; without the key GetState is true once a dialog of the
// interface was confirmed, i.e. answered 0), condition=<n> (measurement
// condition reported by GetSettings), xlformat=<n> (the XL-format field of
// a simulated iSis XL: SetSettings writes it into the caller's record and
// GetSettings reports it). SetData takes the settings record it is given.
// The application name and registry path of GetIOrlett are only logged: the
// stand-in keeps its settings in its own memory.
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
        m_confirmed = answer == 0;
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
        settings->isisXlFormat = static_cast<std::int32_t>(
            simcontrol::Number(control, "xlformat", settings->isisXlFormat));
    }

    void SetSettings(norvane::MeasureSettings *settings, bool flag, int value, wxString text) override
    {
        simcontrol::Log(kLibrary, "SetSettings " + std::to_string(m_id) + " " + (flag ? "true" : "false") +
                                      " " + std::to_string(value) + " [" +
                                      std::string(text.utf8_str()) + "]");
        if (!settings)
            return;
        const auto control = simcontrol::ReadControl(kLibrary);
        settings->isisXlFormat = static_cast<std::int32_t>(
            simcontrol::Number(control, "xlformat", settings->isisXlFormat));
        m_settings = *settings;
    }

    bool GetState() override
    {
        const std::string state = simcontrol::Value(simcontrol::ReadControl(kLibrary), "state", "");
        if (state == "true" || state == "false")
            return state == "true";
        return m_confirmed;
    }

    // `data` is a settings record (the caller's second value is not used).
    void SetData(void *data, int size) override
    {
        simcontrol::Log(kLibrary, "SetData " + std::to_string(m_id) + " " +
                                      (data ? "data" : "none") + " " + std::to_string(size));
        if (data)
            m_settings = *static_cast<const norvane::MeasureSettings *>(data);
    }

private:
    int m_id;
    bool m_confirmed = false;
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
