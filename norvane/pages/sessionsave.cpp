/*
 * Tries to write the current session's file and, when that fails, turns the session's name and
 * folder into an error message for the user.
 */
#include "norvane/pages/sessionsave.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "common-ui/messagebox.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"

namespace norvane {

wxString SessionNotSavedMessage()
{
    const wxString name = CMatchSession::Instance().GetSessionName();
    const wxString folder = GetSessionDataFolder();
    if (folder.empty())
        return wxString::Format(_("The session \"%s\" could not be saved."), name);
    // No separator is added between folder and file name, so one of the two strings must bring it.
    return wxString::Format(_("The session \"%s\" could not be saved to \"%s\"."), name,
                            folder + kSessionFileName);
}

bool SaveSessionFile(wxWindow *parent)
{
    if (CMatchHelper::Instance().WriteSessionFile())
        return true;
    commonui::ShowMessageBox(SessionNotSavedMessage(), wxT("Halvo Norvane"), wxOK | wxICON_ERROR,
                             parent);
    return false;
}

} // namespace norvane
