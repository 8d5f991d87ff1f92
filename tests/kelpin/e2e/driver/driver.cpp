// The verification program with a scripted user, for the end-to-end test:
// the program's own start-up, pages and job data provider, and a timer
// that plays the user: it chooses the tests of KELPIN_E2E_TESTS (digits 2
// to 6) on the settings page, presses Next until the results page shows,
// answers the job-setup notifications with OK and finishes every
// measurement dialog (the simulated instrument measures the printed
// sheet), then records the results page and presses Close.
//
//   KELPIN_E2E_REPORT   file that receives one line per event:
//                       "message|<caption>|<text>", "result <test> <icon>",
//                       "shot <path>", "run <0|1>"
//   KELPIN_E2E_SHOT     PNG file of the results page
//   KELPIN_E2E_TESTS    the tests to choose, e.g. "23456"
//   KELPIN_E2E_GAUGERY, KELPIN_E2E_ORLETT, KELPIN_E2E_CONFIG
//                       the instrument library, the device-settings library
//                       and the folder of "LMRConfig.xml"
#include <cstdlib>
#include <fstream>
#include <string>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "common-ui/dynamiclibrary.h"
#include "common-ui/measuredlg.h"
#include "common-ui/messagebox.h"
#include "common-ui/staticbitmap.h"
#include "kelpin/src/App/kelpinapp.h"
#include "kelpin/src/App/start/start.h"
#include "kelpin/src/View/Results/testresultspage.h"
#include "kelpin/src/View/SettingsPage/settingspage.h"
#include "kelpin/src/View/jobnotifications.h"
#include "kelpin/src/View/verifierwizard.h"
#include "kelpin/src/View/viewservices.h"

namespace {

std::string Env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

void Report(const std::string &line)
{
    const std::string file = Env("KELPIN_E2E_REPORT");
    if (file.empty())
        return;
    std::ofstream out(file, std::ios::app);
    out << line << '\n';
}

void Press(wxWindow *button)
{
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

std::string IconName(commonui::KVTStaticBitmap *icon)
{
    if (!icon)
        return "none";
    const wxImage shown = icon->GetBitmap().ConvertToImage();
    for (const char *name : {"Pass", "Error", "Skip"}) {
        const wxImage image = kelpin::LoadXrcBitmap(wxString("Pellith::") + name).ConvertToImage();
        if (image.IsOk() && shown.IsOk() && image.GetSize() == shown.GetSize() &&
            std::equal(image.GetData(), image.GetData() + image.GetWidth() * image.GetHeight() * 3,
                       shown.GetData()))
            return name;
    }
    return "other";
}

void SaveShot(wxWindow *window, const std::string &path)
{
    if (path.empty())
        return;
    wxWindowDC source(window);
    const wxSize size = window->GetSize();
    wxBitmap bitmap(size);
    wxMemoryDC target(bitmap);
    target.Blit(0, 0, size.x, size.y, &source, 0, 0);
    target.SelectObject(wxNullBitmap);
    if (bitmap.ConvertToImage().SaveFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_PNG))
        Report("shot " + path);
}

class ScriptedUser : public wxTimer
{
public:
    explicit ScriptedUser(kelpin::VerifierWizard *wizard) : m_wizard(wizard)
    {
        Report("wizard");
        Start(100);
    }

    void Notify() override
    {
        if (m_busy)
            return;
        m_busy = true;
        const bool pressNext = Step();
        m_busy = false;
        // Next runs the long second step with its own modal dialogs: it is
        // pressed from outside this timer's callback, so that the timer keeps
        // firing (and answering them) meanwhile.
        if (pressNext && !m_nextPressed) {
            m_nextPressed = true;
            wxTheApp->CallAfter([this] {
                Press(m_wizard->GetNextButton());
                m_nextPressed = false;
            });
        }
    }

private:
    // Reports what the user sees whenever it changes.
    void Trace(const std::string &what)
    {
        if (what != m_lastTrace)
            Report("state " + what);
        m_lastTrace = what;
    }

    // One look at the screen; true when Next is to be pressed.
    bool Step()
    {
        for (wxWindow *window : wxTopLevelWindows) {
            if (auto *notes = dynamic_cast<kelpin::NotificationsDialog *>(window)) {
                if (notes->IsModal() && notes->IsShownOnScreen()) {
                    Trace("notifications");
                    Press(notes->GetOkButton());
                    return false;
                }
            }
            if (auto *dialog = dynamic_cast<commonui::KVTCommonMeasurementDialog *>(window)) {
                if (dialog->IsModal() && dialog->IsShownOnScreen()) {
                    Trace("measure " + std::string(dialog->GetHeaderText().utf8_str()));
                    auto *next = dynamic_cast<wxButton *>(dialog->FindWindow(commonui::ID_MEASURE_NEXT));
                    if (next && next->IsEnabled()) {
                        m_stalledTicks = 0;
                        Press(next);
                    } else if (++m_stalledTicks > 150) {
                        // The instrument cannot measure this page: give up
                        // on it as a user would.
                        m_stalledTicks = 0;
                        Report("stalled " + std::string(dialog->GetHeaderText().utf8_str()));
                        if (auto *cancel = dynamic_cast<wxButton *>(dialog->FindWindow(commonui::ID_MEASURE_CANCEL)))
                            Press(cancel);
                    }
                    return false;
                }
            }
        }
        auto *page = dynamic_cast<kelpin::VerifierPage *>(m_wizard->GetCurrentPage());
        if (!page || !page->IsShownOnScreen() || m_nextPressed)
            return false;
        if (auto *settings = dynamic_cast<kelpin::SettingsPage *>(page)) {
            Trace(std::string("settings ready=") + (settings->IsReady() ? "1" : "0") +
                  " next=" + (m_wizard->GetNextButton()->IsEnabled() ? "1" : "0") +
                  " status=" + std::string(settings->GetStatusText() ? settings->GetStatusText()->GetLabel().utf8_str() : ""));
            if (!settings->IsReady()) {
                // A job that needs preparation: the first Next prepares it.
                return ++m_unreadyTicks > 10 && m_wizard->GetNextButton()->IsEnabled();
            }
            m_unreadyTicks = 0;
            ChooseTests(settings);
            return m_wizard->GetNextButton()->IsEnabled();
        }
        if (auto *results = dynamic_cast<kelpin::TestResultsPage *>(page)) {
            if (++m_resultTicks < 10) // the page's messages come right after it shows
                return false;
            if (!m_recorded) {
                m_recorded = true;
                for (int test = 2; test <= 6; ++test)
                    Report("result " + std::to_string(test) + " " + IconName(results->GetRowIcon(test)));
                SaveShot(m_wizard, Env("KELPIN_E2E_SHOT"));
            }
            return true; // Close
        }
        return false;
    }

    void ChooseTests(kelpin::SettingsPage *settings)
    {
        const std::string wanted = Env("KELPIN_E2E_TESTS");
        for (int test = 2; test <= 6; ++test) {
            wxCheckBox *box = settings->GetTestCheckBox(test);
            if (!box || !box->IsShownOnScreen() || !box->IsEnabled())
                continue;
            const bool want = wanted.find(static_cast<char>('0' + test)) != std::string::npos;
            if (box->GetValue() == want)
                continue;
            box->SetValue(want);
            wxCommandEvent changed(wxEVT_CHECKBOX, box->GetId());
            changed.SetEventObject(box);
            changed.SetInt(want ? 1 : 0);
            box->GetEventHandler()->ProcessEvent(changed);
        }
    }

    kelpin::VerifierWizard *m_wizard;
    bool m_busy = false;
    bool m_nextPressed = false;
    bool m_recorded = false;
    int m_resultTicks = 0;
    int m_unreadyTicks = 0;
    int m_stalledTicks = 0;
    std::string m_lastTrace;
};

} // namespace

int main(int argc, char **argv)
{
    if (!kelpin::TakePasswordArgument(argc, argv))
        return kelpin::kRefusedDescriptorStatus;
    kelpin::KelpinAppHooks &hooks = kelpin::KelpinApp::Hooks();
    hooks.checkScreen = [](int) { return true; };
    hooks.runWizard = [](kelpin::VerifierWizard *wizard) {
        if (!Env("KELPIN_E2E_GAUGERY").empty())
            commonui::KVTCommonMeasurementDialog::SetGaugeryLibraryPath(
                wxString::FromUTF8(Env("KELPIN_E2E_GAUGERY").c_str()));
        if (!Env("KELPIN_E2E_ORLETT").empty())
            commonui::COrlettLibrary::Instance().SetLibraryPath(wxString::FromUTF8(Env("KELPIN_E2E_ORLETT").c_str()));
        ScriptedUser user(wizard);
        const bool ok = wizard->Run();
        Report(std::string("run ") + (ok ? "1" : "0"));
        return ok;
    };
    if (!Env("KELPIN_E2E_CONFIG").empty())
        kelpin::SettingsPage::SetInstrumentConfigFolder(wxString::FromUTF8(Env("KELPIN_E2E_CONFIG").c_str()));
    commonui::SetMessageBoxHandler([](const wxString &text, const wxString &caption, long, wxWindow *) {
        Report("message|" + caption.utf8_string() + "|" + text.utf8_string());
        return wxOK;
    });
    wxApp::SetInitializerFunction(kelpin::CreateKelpinApp);
    return wxEntry(argc, argv);
}
