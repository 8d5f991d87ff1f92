// The welcome page's saved sessions: listing, loading, deleting and
// reconnecting the servers of a resumed session.
#include <wx/button.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "common-ui/messagebox.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/printerlist.h"
#include "norvane/core/serverclient.h"
#include "norvane/core/servermanagermap.h"
#include "norvane/core/sessionxml.h"
#include "norvane/pages/welcomepage.h"
#include "norvane/wizard/rurirezuwizard.h"

namespace norvane {

namespace {

// The sessions folder, created when missing; empty when it cannot be made.
wxString SessionsFolder()
{
    const wxString base = GetSessionsBaseFolder();
    if (base.empty())
        return wxString();
    if (!wxFileName::DirExists(base) && !wxFileName::Mkdir(base, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL))
        return wxString();
    return base;
}

} // namespace

bool WelcomePrintPage::IsSessionIncomplete(const wxString &sessionFilePath)
{
    // Only a regular file of at most kMaxSessionFileSize bytes is read.
    SessionXml xml;
    if (ReadSessionXml(sessionFilePath, false, xml) != SessionFileRead::Read ||
        !xml.rootName.IsSameAs(wxT("NorvaneSessionData"), false))
        return true;
    for (const SessionXmlElement &child : xml.elements) {
        if (!child.name.IsSameAs(wxT("NorvaneComplete"), false))
            continue;
        const wxString text = child.entries.empty() ? wxString() : child.entries.front().content;
        return text == wxT("false");
    }
    return true;
}

bool WelcomePrintPage::ListSessions(bool complete, wxArrayString &names)
{
    const wxString base = SessionsFolder();
    if (base.empty())
        return false;
    wxLogNull quiet;
    wxDir folder(base);
    if (!folder.IsOpened())
        return false;
    names.Clear();
    wxString name;
    for (bool more = folder.GetFirst(&name, wxEmptyString, wxDIR_DIRS); more;
         more = folder.GetNext(&name)) {
        if (!IsListableSessionName(name))
            continue;
        const wxString file = base + wxFILE_SEP_PATH + name + wxFILE_SEP_PATH + kSessionFileName;
        if (!wxFileName::FileExists(file))
            continue;
        if (IsSessionIncomplete(file) != complete)
            names.Add(name);
    }
    names.Sort();
    return true;
}

void WelcomePrintPage::FillList(CCustomChoiceBox *list, bool complete)
{
    wxArrayString names;
    if (!ListSessions(complete, names))
        return;
    list->DeleteAll();
    for (const wxString &name : names)
        list->Append(name);
    list->SetSelection(0);
    const bool any = list->GetCount() > 0;
    list->Enable(any);
    if (list == m_resumeList)
        m_deleteButton->Enable(any);
    GetWizard()->EnableNextButton(any);

    wxCommandEvent event;
    if (list == m_resumeList)
        OnResumeSessionChanged(event);
    else
        OnUpdateSessionChanged(event);
}

void WelcomePrintPage::FillResumeSessionList()
{
    FillList(m_resumeList, false);
}

void WelcomePrintPage::FillUpdateSessionList()
{
    FillList(m_updateList, true);
}

void WelcomePrintPage::LoadSelectedSession(CCustomChoiceBox *list)
{
    // A new selection starts from a fresh session, so that nothing of an
    // earlier selection ends up in this session's file.
    m_session.Reset();
    m_session.SetCalibSummaryShown(false);
    m_session.SetRurirezuSummaryShown(false);
    const wxString name = list->GetStringSelection();
    m_session.SetSessionName(name);
    bool tooLarge = false;
    if (!ReadSessionFile(&tooLarge)) {
        // The session cannot go on, and nothing may save it over the file.
        m_session.MarkSessionFileUnreadable();
        const wxString file = GetSessionDataFolder() + kSessionFileName;
        const wxString text =
            tooLarge ? wxString::Format(_("The session \"%s\" cannot be resumed: its session file \"%s\" "
                                          "is larger than %d MB and was not read."),
                                        name, file, static_cast<int>(kMaxSessionFileSize >> 20))
                     : wxString::Format(_("The session \"%s\" cannot be resumed: its session file \"%s\" "
                                          "cannot be read."),
                                        name, file);
        commonui::ShowMessageBox(text, wxMessageBoxCaptionStr, wxOK | wxCENTRE, this);
    }
    GetWizard()->EnableNextButton(SelectedSessionUsable(list));
    ChainWizardPages();
}

bool WelcomePrintPage::SelectedSessionUsable(CCustomChoiceBox *list) const
{
    return !list->GetStringSelection().empty() && !m_session.IsSessionFileUnreadable();
}

void WelcomePrintPage::OnResumeSessionChanged(wxCommandEvent & /*event*/)
{
    LoadSelectedSession(m_resumeList);
}

void WelcomePrintPage::OnUpdateSessionChanged(wxCommandEvent & /*event*/)
{
    LoadSelectedSession(m_updateList);
}

bool WelcomePrintPage::ReadSessionFile(bool *tooLarge)
{
    if (tooLarge != nullptr)
        *tooLarge = false;
    if (m_session.GetSessionName().empty())
        return true;
    const wxString folder = GetSessionDataFolder();
    if (folder.empty())
        return true;
    return CMatchHelper::ReadSessionFile(m_session, folder + kSessionFileName, tooLarge);
}

void WelcomePrintPage::OnDeleteSession(wxCommandEvent & /*event*/)
{
    const wxString name = m_session.GetSessionName();
    // Its measurements go with it: only on an explicit Yes (No is the
    // default, so Enter, Escape and closing the box keep it).
    if (!name.empty() &&
        commonui::ShowMessageBox(
            wxString::Format(_("Delete the session \"%s\" and all its measurements? This cannot be undone."),
                             name),
            wxT("Halvo Norvane"), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION | wxCENTRE, this) != wxYES)
        return;
    const wxString base = GetSessionsBaseFolder();
    if (!name.empty() && IsSafePathPart(name) && !base.empty()) {
        // No trailing separator: a linked session folder is removed as a
        // link, its target stays.
        const wxString folder = base + wxFILE_SEP_PATH + name;
        wxFileName::DirExists(folder) || wxFileName::Exists(folder, wxFILE_EXISTS_SYMLINK)
            ? (void)CMatchHelper::Instance().RemoveFolder(folder)
            : (void)0;
    }
    const int selection = m_resumeList->GetSelection();
    if (selection != wxNOT_FOUND)
        m_resumeList->Delete(selection);
    m_session.Reset();
    FillResumeSessionList();
}

bool WelcomePrintPage::ReconnectServers()
{
    wxBusyCursor busy;
    const wxArrayString printerIds = m_session.GetPrinterIds();
    const wxArrayString serverNames = m_session.GetServerNames();
    CServerManagerMap &managers = CServerManagerMap::Instance();
    for (size_t i = 0; i < printerIds.size(); ++i) {
        const wxString &printerId = printerIds[i];
        // A hand-edited file may list fewer server names than printers.
        const wxString serverName = i < serverNames.size() ? serverNames[i] : printerId;
        const int opened = managers.ConnectServer(printerId);
        if ((opened == 0 || opened == 1001) && IsSafePathPart(printerId)) {
            wxFileName ppd = CMatchHelper::Instance().MakeTempSubFolder(kPpdFolderName);
            if (ppd.IsOk()) {
                ppd.Normalize(wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_CASE |
                              wxPATH_NORM_ABSOLUTE | wxPATH_NORM_LONG | wxPATH_NORM_SHORTCUT);
                ppd.SetName(printerId);
                ppd.SetExt(wxT("ppd"));
                if (managers.DownloadServerPPD(printerId, ppd.GetFullPath()))
                    CPrinterList::Instance().AddPrinter(printerId, serverName, ppd.GetFullPath());
            }
        }
        if (CServerClient::Instance().Connect(printerId) != 0) {
            commonui::ShowMessageBox(
                wxString::Format(_("Unable to connect to the Halvo server: %s."), serverName),
                wxMessageBoxCaptionStr, wxOK | wxCENTRE, this);
            return false;
        }
    }
    return true;
}

} // namespace norvane
