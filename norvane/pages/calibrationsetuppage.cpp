/*
 * Lets the user name a session and pick its printers, then hands both to the shared CMatchSession
 * when the wizard moves forward. Three parallel arrays (display name, address, model) and the list
 * control describe the printers; one position means the same printer in all of them, so additions
 * and removals must touch them together. TryAddPrinter grows them one printer at a time,
 * LoadSessionPrinters refills them from a stored session, and ForgetAllPrinters empties them on
 * the way back. The workflow mode, read from the session, decides which checks run and what may be
 * edited. CreateControls has to run before the page is entered or left, because those methods use
 * its controls unchecked.
 */
#include "norvane/pages/calibrationsetuppage.h"

#include <string>
#include <vector>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "common-ui/linktext.h"
#include "common-ui/messagebox.h"
#include "common-ui/uiutils.h"
#include "norvane/core/foldersettings.h"
#include "norvane/core/jpwrapper.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/patchpageprinter.h"
#include "norvane/core/printerlist.h"
#include "norvane/core/printerrecord.h"
#include "norvane/core/serverclient.h"
#include "norvane/core/servermanagermap.h"
#include "norvane/pages/halvoseverlist.h"
#include "norvane/wizard/navigationpanel.h"
#include "norvane/wizard/rurirezuwizard.h"
#include "platform/Trellan/trellan.h"

namespace norvane {

namespace {

const wxString kCaption = wxS("Halvo Norvane");

// Shared by all instances of the page and not owned: the pointer is only stored, so the object
// must outlive its use by ChooseServer. Null selects the library's own interface.
IDiscovery *g_discovery = nullptr;

void ShowUnableToConnect()
{
    commonui::ShowMessageBox(_("Unable to connect!"), wxASCII_STR(wxMessageBoxCaptionStr),
                             wxOK | wxCENTRE, nullptr);
}

} // namespace

wxString ReplaceLoopbackAddress(const wxString &address)
{
    if (address != wxS("127.0.0.1"))
        return address;
    // The answer is read back from this variable, so the call works on a copy and the caller's
    // address stays as it was.
    wxString text = address;
    JPWrapper::Instance().IsRunningOnServer(text);
    // Cuts at the first slash only: "a/b" gives "b" and "a/b/c" gives "b/c". Text without a slash
    // gives an empty address, not the loopback one.
    const int slash = text.Find('/');
    return slash == wxNOT_FOUND ? wxString() : text.Mid(slash + 1);
}

// The slot links need one entry each, here offsets 0 to 4 for kMaxPrinters = 5. Raising that limit
// without adding entries would leave the extra links without a handler.
wxBEGIN_EVENT_TABLE(CalibrationSetupPage, RurirezuPage)
    EVT_BUTTON(ID_SETUP_ADD_PRINTER, CalibrationSetupPage::OnSearchPrinters)
    EVT_BUTTON(ID_SETUP_REMOVE_PRINTER, CalibrationSetupPage::OnRemovePrinter)
    EVT_LISTBOX(ID_SETUP_PRINTER_LIST, CalibrationSetupPage::OnPrinterListSelected)
    EVT_BUTTON(ID_SETUP_SLOT_LINK_1 + 0, CalibrationSetupPage::OnPrinterSlot)
    EVT_BUTTON(ID_SETUP_SLOT_LINK_1 + 1, CalibrationSetupPage::OnPrinterSlot)
    EVT_BUTTON(ID_SETUP_SLOT_LINK_1 + 2, CalibrationSetupPage::OnPrinterSlot)
    EVT_BUTTON(ID_SETUP_SLOT_LINK_1 + 3, CalibrationSetupPage::OnPrinterSlot)
    EVT_BUTTON(ID_SETUP_SLOT_LINK_1 + 4, CalibrationSetupPage::OnPrinterSlot)
wxEND_EVENT_TABLE()

CalibrationSetupPage::CalibrationSetupPage(RurirezuWizard *wizard, int pageId, int navigationIndex)
    : RurirezuPage(wizard, pageId, navigationIndex)
{
}

CalibrationSetupPage::~CalibrationSetupPage() = default;

void CalibrationSetupPage::SetDiscovery(IDiscovery *discovery)
{
    g_discovery = discovery;
}

commonui::HyperLink_Norvane *CalibrationSetupPage::GetSlotLink(int position) const
{
    // A position outside 0 to 4 gives null, and so does a valid one before CreateControls has
    // filled the array.
    return position >= 0 && position < kMaxPrinters ? m_slotLinks[position] : nullptr;
}

int CalibrationSetupPage::WorkflowMode() const
{
    // Read anew on each call instead of being kept in the page, so the page follows a mode set on
    // the session between two visits.
    return CMatchSession::Instance().GetWorkflowMode();
}

void CalibrationSetupPage::CreateControls()
{
    m_topSizer = new wxBoxSizer(wxVERTICAL);
    m_nameSizer = new wxBoxSizer(wxVERTICAL);
    m_panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    m_panel->SetBackgroundColour(*wxWHITE);
    m_bottomSizer = new wxBoxSizer(wxHORIZONTAL);

    auto *title = new wxStaticText(m_panel, wxID_ANY, _("Select printers"));
    title->SetForegroundColour(*wxBLUE);
    title->SetFont(wxFont(14, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    auto *nameLabel = new wxStaticText(m_panel, wxID_ANY, _("Measurement name:"));
    m_nameText = new wxTextCtrl(m_panel, wxID_ANY, wxString(), wxDefaultPosition,
                                wxSize(333, -1));
    // Limits what can be typed to 32 characters.
    m_nameText->SetMaxLength(kMaxNameLength);
    auto *printersLabel = new wxStaticText(m_panel, wxID_ANY, _("Select printers:"));
    m_printerList = new HalvoSeverList(m_panel, ID_SETUP_PRINTER_LIST, wxDefaultPosition,
                                       wxSize(333, 128),
                                       wxVSCROLL | wxBORDER_SIMPLE | wxTAB_TRAVERSAL |
                                           wxWANTS_CHARS);
    m_addButton = commonui::MakeNarrowButton(m_panel, ID_SETUP_ADD_PRINTER, wxS("+"), 20);
    m_addButton->SetToolTip(_("Search..."));
    m_removeButton = commonui::MakeNarrowButton(m_panel, ID_SETUP_REMOVE_PRINTER, wxS("-"), 20);
    m_removeButton->SetToolTip(_("Remove..."));
    for (int i = 0; i < kMaxPrinters; ++i) {
        // The id carries the position: link 2 gets 3339 + 2 = 3341, and OnPrinterSlot subtracts
        // the base again to find the printer. The ids must therefore stay consecutive.
        const int id = ID_SETUP_SLOT_LINK_1 + i;
        m_slotLinks[i] = new commonui::HyperLink_Norvane(m_panel, id, wxString(), 2, id);
        m_slotLinks[i]->SetForegroundColour(*wxRED);
    }
    auto *hint = new wxStaticText(m_panel, wxID_ANY,
                                  _("Up to five printers can be selected for norvane."));
    m_bottomBorder = new BottomBorder(m_panel);
    m_bottomBorder->SetMinSize(wxSize(-1, 100));
    m_bottomBorder->SetMaxSize(wxSize(-1, 100));
    m_bottomBorder->GetHintText()->SetLabel(_("Click \"Next\" to set calibration print settings."));

    m_topSizer->AddSpacer(10);
    m_topSizer->Add(title, 0, wxEXPAND | wxLEFT, 20);
    m_topSizer->AddSpacer(10);
    // The label and the text field sit in a sizer of their own so that OnEnterPage can hide or
    // show both with one call.
    m_nameSizer->Add(nameLabel, 0, wxEXPAND | wxLEFT, 40);
    m_nameSizer->AddSpacer(3);
    m_nameSizer->Add(m_nameText, 0, wxLEFT, 40);
    m_topSizer->Add(m_nameSizer, 0, 0, 0);
    m_topSizer->AddSpacer(15);
    m_topSizer->Add(printersLabel, 0, wxEXPAND | wxLEFT, 40);
    m_topSizer->AddSpacer(3);
    auto *printerRow = new wxBoxSizer(wxHORIZONTAL);
    printerRow->Add(m_printerList, 0, wxEXPAND, 0);
    printerRow->Add(m_addButton, 0, wxLEFT, 5);
    printerRow->Add(m_removeButton, 0, wxLEFT, 5);
    auto *linkColumn = new wxBoxSizer(wxVERTICAL);
    linkColumn->AddSpacer(6);
    for (int i = 0; i < kMaxPrinters; ++i) {
        if (i > 0)
            linkColumn->AddSpacer(12);
        linkColumn->Add(m_slotLinks[i], 0, wxEXPAND | wxLEFT, 5);
    }
    printerRow->Add(linkColumn, 1, 0, 0);
    m_topSizer->Add(printerRow, 0, wxEXPAND | wxLEFT | wxRIGHT, 40);
    m_topSizer->AddSpacer(5);
    m_topSizer->Add(hint, 0, wxEXPAND | wxLEFT, 40);
    m_bottomSizer->Add(m_bottomBorder, 1, wxALIGN_BOTTOM, 0);
    // Proportion 1 gives this row all the height the rows above leave free, which keeps the border
    // with the hint at the bottom of the page.
    m_topSizer->Add(m_bottomSizer, 1, wxEXPAND, 0);
    m_topSizer->SetMinSize(wxSize(530, 650));
    m_panel->SetSizer(m_topSizer);

    auto *pageSizer = new wxBoxSizer(wxVERTICAL);
    pageSizer->Add(m_panel, 1, wxEXPAND, 0);
    SetSizerAndFit(pageSizer);
    pageSizer->SetSizeHints(this);

    GetWizard()->ShowBackButton(true);
}

// Counts up from 1 until no folder has the name: with "Session 1" and "Session 3" present the
// result is "Session 2". Nothing is created, so the name is not reserved, and OnLeavePage checks
// it again.
wxString CalibrationSetupPage::MakeDefaultSessionName()
{
    const wxString sep = wxFileName::GetPathSeparator();
    const wxString base = GetSessionsBaseFolder() + sep;
    int n = 1;
    wxString candidate = base + wxString::Format(_("Session %d"), n);
    while (wxDirExists(candidate)) {
        ++n;
        candidate = base + wxString::Format(_("Session %d"), n);
    }
    // The loop works on full paths, while the name field and the session take only the last
    // component.
    return candidate.AfterLast(wxFileName::GetPathSeparator());
}

// Forward entry sets the page up for the workflow mode; backward entry keeps the name and printers
// already there and returns early.
bool CalibrationSetupPage::OnEnterPage(bool forward)
{
    CMatchSession &session = CMatchSession::Instance();
    const int mode = WorkflowMode();
    RurirezuWizard *wizard = GetWizard();
    if (!forward) {
        // What the later pages made for a session that was never saved goes;
        // a session whose file was written stays for resuming.
        if (mode == WORKFLOW_NEW_CALIBRATION)
            CMatchHelper::Instance().RemoveUnsavedSessionFolder(session.GetSessionName());
        // The user got past this page with Next, so its conditions were met, and the list has not
        // changed since.
        wizard->EnableNextButton(true);
        return true;
    }

    // Links start out disabled because UpdateNextForSlots takes an enabled link for a printer
    // still waiting to be reconnected. One left over from an earlier visit would keep Next off.
    for (commonui::HyperLink_Norvane *link : m_slotLinks)
        link->Enable(false);
    if (mode == WORKFLOW_NEW_DEVICE_LINK) {
        m_bottomBorder->GetHintText()->SetLabel(_("Click \"Next\" to select output profiles."));
        // Counts forward entries only, since the backward case has returned above.
        session.IncrementSessionCount();
        m_topSizer->Show(m_nameSizer, false);
    } else {
        m_bottomBorder->GetHintText()->SetLabel(
            _("Click \"Next\" to set calibration print settings."));
        m_topSizer->Show(m_nameSizer, true);
    }
    // Showing or hiding the name row changes the space needed, so the panel and the page are laid
    // out again before anything else is filled in.
    m_topSizer->FitInside(m_panel);
    m_topSizer->Layout();
    Layout();
    Refresh();

    // An existing session keeps its name and its set of printers: the field is read-only, "+" and
    // "-" are hidden, and the list comes from the session.
    if (mode == WORKFLOW_UPDATE_CALIBRATION) {
        m_printerList->SetSelectionHighlight(false);
        m_nameText->SetValue(session.GetSessionName());
        m_nameText->Enable(false);
        m_addButton->Show(false);
        m_removeButton->Show(false);
        LoadSessionPrinters();
    }
    wizard->ShowBackButton(true);
    if (mode != WORKFLOW_UPDATE_CALIBRATION) {
        // The default name is set even when the name row is hidden. In the device link workflow
        // OnLeavePage does not touch the name, so this is the one the session keeps.
        const wxString name = MakeDefaultSessionName();
        m_nameText->SetValue(name);
        session.SetSessionName(m_nameText->GetValue());
        m_nameText->Enable(true);
        m_addButton->Show(true);
        m_removeButton->Show(true);
        m_topSizer->Layout();
        Layout();
        if (mode != WORKFLOW_NEW_DEVICE_LINK)
            m_printerList->SetSelectionHighlight(true);
    }
    UpdateButtons();
    // Must follow UpdateButtons, which looks only at the number of printers. With three printers
    // listed and one unreachable, UpdateButtons turns Next on and this call turns it off again.
    if (mode == WORKFLOW_UPDATE_CALIBRATION)
        UpdateNextForSlots();
    return true;
}

// Asks each listed server for its calibration sets and stops at the first one that already uses
// the name, so the user sees one message naming that server.
bool CalibrationSetupPage::CheckNameAgainstServers(const wxString &name)
{
    for (size_t i = 0; i < m_printerIds.size(); ++i) {
        ProfilesManager *manager = CServerManagerMap::Instance().GetProfilesManager(m_printerIds[i]);
        // A server without a manager, or one whose sets cannot be read just below, is passed over:
        // it does not keep the user from going on.
        if (!manager)
            continue;
        std::vector<std::vector<std::string>> sets;
        if (manager->GetAllCalibrations(sets) != 0)
            continue;
        for (const auto &names : sets) {
            for (const std::string &setName : names) {
                // The comparison is exact and case-sensitive, so "Session 1" and "session 1" count
                // as different names.
                if (wxString::FromUTF8(setName) == name) {
                    commonui::ShowMessageBox(
                        wxString::Format(_("A calibration set named \"%s\" already exists on "
                                           "\"%s\". Please select another name."),
                                         name, m_serverNames[i]),
                        kCaption, wxOK | wxICON_ERROR, this);
                    m_nameText->SetFocus();
                    return false;
                }
            }
        }
    }
    return true;
}

bool CalibrationSetupPage::CheckNameAgainstFolders(const wxString &name)
{
    const wxString base = GetSessionsBaseFolder();
    // Without a sessions folder there is nothing to compare with, and the name passes.
    // CheckSessionFolderWritable treats this case the same way.
    if (base.empty())
        return true;
    const wxString sep = wxFileName::GetPathSeparator();
    // The folder one level above the sessions folder. It is made here when missing; mkdir makes a
    // single level, and the umask narrows the 0777.
    const wxString suite = base.BeforeLast(wxFileName::GetPathSeparator());
    if (!wxDirExists(suite))
        mkdir(suite.fn_str(), 0777);
    const wxString folder = base + sep + name;
    // Back from a later page with the name this run took: the session (and
    // the file a later page may have saved) is this run's own and goes on.
    // Only a real folder counts, not a link put in its place.
    struct stat st;
    // lstat does not follow links, so a link to a folder fails S_ISDIR and falls through to the
    // refusal below. A failing lstat, as when no later page has made the folder yet, lets the name
    // pass.
    if (!m_ownSessionName.empty() && name == m_ownSessionName &&
        (lstat(folder.fn_str(), &st) != 0 || S_ISDIR(st.st_mode)))
        return true;
    // A plain file of that name refuses it as well, since a folder could not be made in its place.
    if (wxDirExists(folder) || wxFileName::Exists(folder)) {
        commonui::ShowMessageBox(
            _("A session with this name already exists.\nPlease provide another name."), kCaption,
            wxOK | wxICON_ERROR, this);
        return false;
    }
    return true;
}

bool CalibrationSetupPage::CheckSessionFolderWritable(const wxString &name)
{
    const wxString base = GetSessionsBaseFolder();
    if (base.empty())
        return true;
    const wxString folder = base + wxFileName::GetPathSeparator() + name;
    // The folder when it exists, else the nearest folder above it, where
    // the missing ones are made: nothing is made here.
    wxFileName at = wxFileName::DirName(folder);
    // Stays 0 when the folder found is usable; otherwise it holds the errno value whose text ends
    // up in the message.
    int error = 0;
    for (;;) {
        struct stat st;
        const wxString path = at.GetPath();
        // stat follows links, so a link to a writable directory is accepted. Making entries in a
        // directory takes both write and search permission, hence W_OK | X_OK.
        if (stat(path.fn_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                error = ENOTDIR;
            else if (access(path.fn_str(), W_OK | X_OK) != 0)
                error = errno;
            break;
        }
        // Only a missing folder leads one level up. Any other failure, such as a parent that may
        // not be searched, ends the walk and is the reason shown.
        if (errno != ENOENT) {
            error = errno;
            break;
        }
        // Each pass removes one directory, so the walk ends at the root at the latest.
        if (at.GetDirCount() == 0)
            break;
        at.RemoveLastDir();
    }
    if (error == 0)
        return true;
    commonui::ShowMessageBox(wxString::Format(_("The session folder \"%s\" cannot be written: %s."),
                                              folder, wxSysErrorMsgStr(error)),
                             kCaption, wxOK | wxICON_ERROR, this);
    return false;
}

// Going forward, the session is written only after every check has passed; a refusal returns false
// and leaves the session as it was. Going backward undoes the choices and cannot be refused.
bool CalibrationSetupPage::OnLeavePage(bool forward)
{
    CMatchSession &session = CMatchSession::Instance();
    const int mode = WorkflowMode();
    if (!forward) {
        ForgetAllPrinters();
        m_nameText->SetValue(wxString());
        session.SetSessionName(m_nameText->GetValue());
        // Without this, a later run that enters the same name would pass CheckNameAgainstFolders
        // although the folder belongs to the earlier run.
        m_ownSessionName.clear();
        return true;
    }

    if (mode != WORKFLOW_NEW_DEVICE_LINK) {
        const wxString name = m_nameText->GetValue();
        if (name.empty()) {
            commonui::ShowMessageBox(_("Please enter session name."),
                                     wxASCII_STR(wxMessageBoxCaptionStr), wxOK | wxCENTRE,
                                     nullptr);
            return false;
        }
        // The welcome page lists no other names.
        if (!IsListableSessionName(name)) {
            commonui::ShowMessageBox(_("Please enter a valid session name."),
                                     wxASCII_STR(wxMessageBoxCaptionStr), wxOK | wxCENTRE,
                                     nullptr);
            return false;
        }
        // Only a new calibration needs an unused name. When updating, the session's own folder and
        // sets would make these checks refuse it.
        if (mode == WORKFLOW_NEW_CALIBRATION) {
            if (!CheckNameAgainstServers(name))
                return false;
            if (!CheckNameAgainstFolders(name))
                return false;
        }
        // The next pages write the charts and the session into its folder.
        if (!CheckSessionFolderWritable(name))
            return false;
        // Set only once all checks have passed. Remembering a refused name would let it through
        // CheckNameAgainstFolders at the next try.
        if (mode == WORKFLOW_NEW_CALIBRATION)
            m_ownSessionName = name;
        session.SetSessionName(name);
    }

    // The three arrays go over together and in the same order, because LoadSessionPrinters pairs
    // them again by index.
    session.SetServerNames(m_serverNames);
    session.SetPrinterIds(m_printerIds);
    session.SetPrinterNames(m_printerNames);
    session.SetPrinterManufacturer(m_referenceManufacturer);
    session.SetPrinterModel(m_referenceModel);
    return true;
}

// Gives 0 when there is no discovery interface. As this differs from kServerChosen, callers treat
// it like a cancelled dialog.
int CalibrationSetupPage::ChooseServer(CStringPair &server)
{
    IDiscovery *discovery = g_discovery ? g_discovery : getDiscovery();
    if (!discovery)
        return 0;
    return discovery->ShowDiscoveryDialog(this, server);
}

void CalibrationSetupPage::UpdateButtons()
{
    const size_t count = m_printerIds.size();
    // The device link workflow needs two printers: with one listed, Next stays off there but is on
    // in the other workflows.
    const size_t needed = WorkflowMode() == WORKFLOW_NEW_DEVICE_LINK ? 2 : 1;
    GetWizard()->EnableNextButton(count >= needed);
    // This is what holds the list to five printers. TryAddPrinter does not count them itself, and
    // one press of "+" adds one at most.
    m_addButton->Enable(count < static_cast<size_t>(kMaxPrinters));
    m_removeButton->Enable(count >= 1);
}

void CalibrationSetupPage::UpdateNextForSlots()
{
    bool anyEnabled = false;
    for (commonui::HyperLink_Norvane *link : m_slotLinks)
        anyEnabled = anyEnabled || link->IsEnabled();
    GetWizard()->EnableNextButton(!anyEnabled);
}

// The client knows the printer by address and the printer list knows it by display name, so both
// are needed. The page's arrays and list control are left to the caller.
void CalibrationSetupPage::DropPrinter(const wxString &address, const wxString &displayName)
{
    CServerClient::Instance().Disconnect(address);
    CPrinterList::Instance().RemoveAddedPrinter(displayName);
}

// The steps build on each other: the PPD is fetched from the connected server, and the printer
// record is made from the fetched file. The first failure ends the sequence.
bool CalibrationSetupPage::ConnectManagerAndRecord(const wxString &address,
                                                   const wxString &displayName)
{
    CServerManagerMap &managers = CServerManagerMap::Instance();
    const int opened = managers.ConnectServer(address);
    // Results 0 and 1001 both let the sequence go on; any other value counts as a failed
    // connection.
    if (opened != 0 && opened != 1001)
        return false;
    const wxString ppd = CPatchPagePrinter::PpdPath(address);
    if (ppd.empty())
        return false;
    if (!managers.DownloadServerPPD(address, ppd))
        return false;
    return CPrinterList::Instance().AddPrinter(address, displayName, ppd);
}

// True ends the loop in OnSearchPrinters and does not mean that a printer was added: cancelling, a
// duplicate and a failed connection give true as well. False follows a declined model warning or
// unsuitable server software.
bool CalibrationSetupPage::TryAddPrinter()
{
    CStringPair pair;
    const int result = ChooseServer(pair);
    const wxString address = ReplaceLoopbackAddress(wxString::FromUTF8(pair.first));
    const wxString displayName = wxString::FromUTF8(pair.second);
    // The loopback address is replaced before this test, so a server on this computer is compared
    // by the address the list would hold. A printer already listed ends the attempt without a
    // message.
    if (result != kServerChosen || m_printerIds.Index(address, true) != wxNOT_FOUND)
        return true;

    // Has to come first, because the make and model read further down come from the record this
    // call adds.
    if (!ConnectManagerAndRecord(address, displayName)) {
        ShowUnableToConnect();
        return true;
    }
    CServerClient &client = CServerClient::Instance();
    if (client.Connect(address) != 0) {
        // Nothing is kept of a printer that could not be added.
        DropPrinter(address, displayName);
        ShowUnableToConnect();
        return true;
    }
    CPrinterRecord record;
    CPrinterList::Instance().FindPrinter(record, displayName, 0);
    const wxString manufacturer = record.GetManufacturer();
    const wxString model = record.GetModel();

    // The first printer has nothing to be compared with, and device links may mix models.
    // Otherwise both make and model must equal the reference.
    if (!m_printerIds.empty() && WorkflowMode() != WORKFLOW_NEW_DEVICE_LINK &&
        !(manufacturer == m_referenceManufacturer && model == m_referenceModel)) {
        client.Disconnect(address);
        const int answer = commonui::ShowMessageBox(
            _("One or more of the selected printers do not have matching models.\n\nThis "
              "workflow is recommended for printers of the same model."),
            kCaption, wxOK | wxCANCEL | wxICON_WARNING, this);
        // OK accepts the different model, and the reference stays that of the first printer. Any
        // other answer removes the printer and offers the dialog again.
        if (answer != wxOK) {
            DropPrinter(address, displayName);
            return false;
        }
    }
    const bool wasEmpty = m_printerIds.empty();
    // Every printer is a server of its own, and the calibration sets are
    // made on each of them: its software is checked even when the printer
    // is of the reference's make and model, which says nothing of it.
    if (!client.IsCalibrationArchV3(address)) {
        DropPrinter(address, displayName);
        commonui::ShowMessageBox(
            wxString::Format(_("Printer %s cannot be matched.\n\nSelect a Halvo print "
                               "controller that runs Brevik 10 software or later."),
                             displayName),
            kCaption, wxOK | wxICON_ERROR, this);
        return false;
    }
    // The first accepted printer sets the reference. This comes after the software check, so a
    // refused printer never leaves its make and model behind.
    if (wasEmpty) {
        m_referenceManufacturer = manufacturer;
        m_referenceModel = model;
    }

    // All three arrays and the list control grow by one in the same step; OnRemovePrinter uses the
    // list's selection as an index into the arrays.
    m_serverNames.Add(displayName);
    m_printerIds.Add(address);
    m_printerNames.Add(model);
    auto *item = new ServerListItem;
    item->address = address;
    item->displayName = displayName;
    item->connected = true;
    m_printerList->AddItem(item);
    m_printerList->SetSelection(static_cast<int>(m_printerIds.size()) - 1);
    return true;
}

void CalibrationSetupPage::OnSearchPrinters(wxCommandEvent & /*event*/)
{
    // A refused printer offers the dialog again until the user cancels it
    // or picks an acceptable server.
    while (!TryAddPrinter()) {
    }
    UpdateButtons();
}

void CalibrationSetupPage::OnRemovePrinter(wxCommandEvent & /*event*/)
{
    const int s = m_printerList->GetSelection();
    // wxNOT_FOUND is negative and must be ruled out before the cast, which would turn it into a
    // huge index.
    if (s == wxNOT_FOUND || static_cast<size_t>(s) >= m_printerIds.size())
        return;
    const wxString address = m_printerIds[s];
    const wxString serverName = m_serverNames[s];
    DropPrinter(address, serverName);
    // Folder settings are kept per server and are not part of DropPrinter, so they are removed
    // separately.
    CFolderSettings::RemoveServer(serverName, address);
    m_printerList->RemoveItem(address);
    m_serverNames.RemoveAt(s);
    m_printerIds.RemoveAt(s);
    m_printerNames.RemoveAt(s);
    // An empty list has no reference, and the next printer added sets a new one. While printers
    // remain, the reference stays, even when the printer it came from is removed.
    if (m_printerIds.empty()) {
        m_referenceManufacturer.clear();
        m_referenceModel.clear();
    }
    UpdateButtons();
    if (!m_printerIds.empty()) {
        // Only removing the bottom row leaves the index past the end: with three printers and s =
        // 2, two remain and row 1 is selected.
        if (static_cast<size_t>(s) >= m_printerIds.size())
            m_printerList->SetSelection(s - 1);
    }
}

void CalibrationSetupPage::OnPrinterListSelected(wxCommandEvent & /*event*/)
{
    // Follows the selection, while UpdateButtons sets the same button from the number of printers.
    m_removeButton->Enable(m_printerList->GetSelection() != wxNOT_FOUND);
}

void CalibrationSetupPage::ForgetAllPrinters()
{
    // Runs before the arrays are cleared, since the addresses and names to drop are taken from
    // them.
    for (size_t i = 0; i < m_printerIds.size(); ++i)
        DropPrinter(m_printerIds[i], m_serverNames[i]);
    m_printerList->ClearItems(true);
    m_serverNames.Clear();
    m_printerIds.Clear();
    m_printerNames.Clear();
    m_referenceManufacturer.clear();
    m_referenceModel.clear();
}

void CalibrationSetupPage::LoadSessionPrinters()
{
    CMatchSession &session = CMatchSession::Instance();
    m_serverNames.Clear();
    m_printerIds.Clear();
    m_printerNames.Clear();
    m_printerList->ClearItems(true);
    GetWizard()->EnableNextButton(true);
    // Must be paired with wxEndBusyCursor below; a return added in between would leave the busy
    // cursor on.
    wxBeginBusyCursor();

    const wxArrayString ids = session.GetPrinterIds();
    const wxArrayString servers = session.GetServerNames();
    const wxArrayString printers = session.GetPrinterNames();
    // The ids decide how many printers there are, and shorter name arrays are filled up with empty
    // text. The limit also keeps p inside m_slotLinks, which has kMaxPrinters entries.
    for (size_t i = 0; i < ids.size() && i < static_cast<size_t>(kMaxPrinters); ++i) {
        const wxString id = ids[i];
        const wxString server = i < servers.size() ? servers[i] : wxString();
        const wxString printer = i < printers.size() ? printers[i] : wxString();
        const size_t p = m_printerIds.size();
        m_serverNames.Add(server);
        m_printerIds.Add(id);
        m_printerNames.Add(printer);
        auto *item = new ServerListItem;
        item->address = id;
        item->displayName = server;

        ConnectManagerAndRecord(id, server);
        // This connection alone decides whether the printer counts as connected. One that fails
        // stays in the list, marked as not connected, so that its link can bring it back.
        if (CServerClient::Instance().Connect(id) != 0) {
            m_slotLinks[p]->Enable(true);
            m_slotLinks[p]->SetLabel(_("Update"));
            GetWizard()->EnableNextButton(false);
            item->connected = false;
        } else {
            item->connected = true;
            CPrinterRecord record;
            // The first connected printer with a record supplies the reference; later ones find it
            // set and leave it alone.
            if (CPrinterList::Instance().FindPrinter(record, server, 0) &&
                m_referenceManufacturer.empty() && m_referenceModel.empty()) {
                m_referenceManufacturer = record.GetManufacturer();
                m_referenceModel = record.GetModel();
            }
        }
        m_printerList->AddItem(item);
        m_printerList->SetSelection(static_cast<int>(p));
    }
    wxEndBusyCursor();
    m_panel->Layout();
}

void CalibrationSetupPage::OnPrinterSlot(wxCommandEvent &event)
{
    const int k = event.GetId() - ID_SETUP_SLOT_LINK_1;
    // Keeps an id outside the five links from being used as a list position.
    if (k < 0 || k >= kMaxPrinters)
        return;
    // Another server offers the dialog again for the same position.
    for (;;) {
        CStringPair pair;
        if (ChooseServer(pair) != kServerChosen)
            return;
        const wxString address = wxString::FromUTF8(pair.first);
        if (address != m_printerList->GetItemAddress(k)) {
            commonui::ShowMessageBox(wxString::Format(_("Only %s can be selected for this session."),
                                                      m_printerList->GetItemName(k)),
                                     kCaption, wxOK | wxICON_ERROR, this);
            continue;
        }
        // The dialog is not offered again if this fails: the link stays enabled, and the user can
        // click it for another try.
        ReconnectPrinter(address, wxString::FromUTF8(pair.second), k);
        return;
    }
}

void CalibrationSetupPage::ReconnectPrinter(const wxString &chosenAddress,
                                            const wxString &displayName, int position)
{
    const wxString address = ReplaceLoopbackAddress(chosenAddress);
    ConnectManagerAndRecord(address, displayName);
    // On failure the link stays enabled, and with it Next stays off.
    if (CServerClient::Instance().Connect(address) != 0) {
        ShowUnableToConnect();
        return;
    }
    // The arrays already hold this printer from LoadSessionPrinters, so only its connection mark
    // changes.
    m_printerList->SetItemConnected(position, true);
    CPrinterRecord record;
    if (CPrinterList::Instance().FindPrinter(record, displayName, 0) &&
        m_referenceManufacturer.empty() && m_referenceModel.empty()) {
        m_referenceManufacturer = record.GetManufacturer();
        m_referenceModel = record.GetModel();
    }
    // The link is disabled before UpdateNextForSlots reads the links. With two printers waiting,
    // the first reconnection leaves Next off and the second turns it on.
    m_slotLinks[position]->Enable(false);
    m_slotLinks[position]->SetLabel(wxString());
    UpdateNextForSlots();
}

} // namespace norvane
