// The job-properties dialog of interactive runs: the job's properties and
// OK / Cancel, shown modally inside the calling program's GUI.
#include <wx/app.h>
#include <wx/msgdlg.h>

#include <string>
#include <utility>
#include <vector>

namespace fenrow
{

// 5100 for OK, 5101 for Cancel; 0 when no dialog can be shown (no GUI
// application in this process).
int ShowJobPropertiesDialog(const std::string &caption,
                            const std::vector<std::pair<std::string, std::string>> &entries)
{
    // Asked through the console base: the application object may be a
    // console one, which is not a wxApp.
    const wxAppConsole *app = wxAppConsole::GetInstance();
    if (app == nullptr || !app->IsGUI())
        return 0;
    wxString text = "Job properties:\n";
    for (const auto &[key, value] : entries)
        text += "\n" + wxString::FromUTF8(key) + " = " + wxString::FromUTF8(value);
    wxMessageDialog dialog(nullptr, text, wxString::FromUTF8(caption), wxOK | wxCANCEL | wxCENTRE);
    return dialog.ShowModal() == wxID_OK ? 5100 : 5101;
}

} // namespace fenrow
