/*
 * Lets the user choose one source profile and an output profile for each printer, and keeps the
 * wizard's Next button in step with those choices. The controls are built once with a fixed set of
 * hidden rows, so CreateControls has to run before the page is entered. Entering forward reads the
 * printers from the session, fills and shows their rows, and looks for the preferred source on
 * their servers. Names and ids of a row are kept in parallel arrays, so a selection index leads
 * straight to a server id. Leaving turns the selections into exported files and stores them in the
 * session for the steps that follow.
 */
#include "norvane/pages/outputprofileselection.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#include <wx/choice.h>
#include <wx/filesys.h>
#include <wx/font.h>
#include <wx/fs_mem.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xh_bmp.h>
#include <wx/xrc/xmlres.h>

#include "common-ui/embedded.h"
#include "common-ui/preferences.h"
#include "common-ui/staticbitmap.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/profilingcontroller.h"
#include "norvane/core/serverclient.h"
#include "norvane/core/servermanagermap.h"
#include "norvane/pages/devicelinks.h"
#include "norvane/pages/profiledisplayname.h"
#include "norvane/profileinfo/profileinfoviewdetailed.h"
#include "norvane/wizard/navigationpanel.h"
#include "norvane/wizard/rurirezuwizard.h"
#include "platform/Trellan/trellan.h"

namespace norvane {

namespace {

// The detailed profile information dialog on `path`, shown modally and
// destroyed afterwards.
void ShowDetailedProfileInfo(wxWindow * /*parent*/, const wxString &path, int view)
{
    auto *dialog = new CProfileInfoViewDetailed(wxFileName(path), view);
    dialog->CreateControls(true, true);
    dialog->ShowModal();
    dialog->Destroy();
}

// One pointer for the whole process: replacing it changes the info button of every page instance.
OutputProfileSelection::ProfileInfoFactory g_profileInfoFactory = ShowDetailedProfileInfo;

} // namespace

wxBEGIN_EVENT_TABLE(OutputProfileSelection, RurirezuPage)
    EVT_BUTTON(ID_OUTPUT_OPEN_PROFILE, OutputProfileSelection::OnOpenProfile)
    EVT_BUTTON(ID_OUTPUT_VIEW_INFO, OutputProfileSelection::OnViewInfo)
wxEND_EVENT_TABLE()

OutputProfileSelection::OutputProfileSelection(RurirezuWizard *wizard, int pageId,
                                               int navigationIndex)
    : RurirezuPage(wizard, pageId, navigationIndex), m_session(&CMatchSession::Instance())
{
    // The pictures have to be registered before CreateControls asks for its bitmaps by resource
    // name.
    LoadImages();
}

void OutputProfileSelection::SetProfileInfoFactory(ProfileInfoFactory factory)
{
    g_profileInfoFactory = factory;
}

void OutputProfileSelection::LoadImages()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        // The PNG and memory handlers are global to wxWidgets and may already be installed by
        // other code, so each is added only when none is found.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
        wxXmlResource::Get()->AddHandler(new wxBitmapXmlHandler);
        if (!wxFileSystem::HasHandlerForPath(wxT("memory:")))
            wxFileSystem::AddHandler(new wxMemoryFSHandler);
        const char *const files[] = {"OpenProfile.png", "ViewInfo.png", "DeviceLinkImages.xrc"};
        for (const char *name : files) {
            const commonui::EmbeddedFile *file =
                commonui::FindEmbeddedFile("DeviceLinkImages", name);
            // Leaves the lambda normally, so call_once counts the registration as done: the
            // resource file is not loaded and no later page tries again.
            if (!file)
                return;
            wxMemoryFSHandler::AddFile(wxString::Format(wxT("DeviceLinkImages/%s"), name),
                                       file->data, file->size);
        }
        // Load opens the resource file through the memory file system, so it can only come after
        // the loop has added that file.
        wxXmlResource::Get()->Load(wxT("memory:DeviceLinkImages/DeviceLinkImages.xrc"));
    });
}

void OutputProfileSelection::CreateControls()
{
    m_openBitmap = LoadResourceBitmap(wxT("OutputProfileSelection::OpenProfile"));
    m_infoBitmap = LoadResourceBitmap(wxT("OutputProfileSelection::ViewInfo"));

    m_panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    m_panel->SetBackgroundColour(*wxWHITE);
    m_pageSizer = new wxBoxSizer(wxVERTICAL);

    auto *title = new wxStaticText(m_panel, wxID_ANY, _("Select profiles"), wxPoint(10, 20));
    title->SetForegroundColour(*wxBLUE);
    title->SetFont(wxFont(14, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));

    auto *sourceLabel =
        new wxStaticText(m_panel, ID_OUTPUT_SOURCE_LABEL, _("Select source profile:"));
    // Read-only, so the text changes only when the page sets it. UpdateNextButton relies on this
    // and takes a non-empty field to mean that a source is chosen.
    m_sourceField = new wxTextCtrl(m_panel, wxID_ANY, wxString(), wxDefaultPosition,
                                   wxSize(310, -1), wxTE_READONLY);
    m_openButton = new commonui::KVTStaticBitmap(m_panel, ID_OUTPUT_OPEN_PROFILE, m_openBitmap,
                                       wxDefaultPosition, wxSize(27, 22));
    m_openButton->SetToolTip(_("Select a profile"));
    m_openButton->SetBackgroundColour(*wxWHITE);
    m_infoButton = new commonui::KVTStaticBitmap(m_panel, ID_OUTPUT_VIEW_INFO, m_infoBitmap,
                                       wxDefaultPosition, wxSize(27, 22));
    m_infoButton->SetToolTip(_("View profile information"));
    m_infoButton->SetBackgroundColour(*wxWHITE);

    auto *sourceSection = new wxBoxSizer(wxVERTICAL);
    sourceSection->Add(sourceLabel, 0, wxLEFT, 40);
    auto *sourceRow = new wxBoxSizer(wxHORIZONTAL);
    sourceRow->Add(m_sourceField, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    sourceRow->Add(m_openButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    sourceRow->Add(m_infoButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    sourceSection->Add(sourceRow, 0, wxLEFT, 40);

    m_pageSizer->AddSpacer(10);
    m_pageSizer->AddSpacer(20);
    m_pageSizer->Add(title, 0, wxLEFT, 20);
    m_pageSizer->AddSpacer(25);
    m_pageSizer->Add(sourceSection, 0, 0, 0);
    m_pageSizer->AddSpacer(10);
    // Every possible row is created now and hidden; OnEnterPage later shows as many as there are
    // printers. The accessors can therefore return a row's controls before any printer is known.
    for (int i = 0; i < kMaxPrinters; ++i) {
        m_rowLabels[i] = new wxStaticText(m_panel, wxID_ANY, wxString());
        m_rowChoices[i] = new wxChoice(m_panel, wxID_ANY, wxDefaultPosition, wxSize(350, -1));
        // The handler re-checks all rows, since one choice can complete or break the page. Skip()
        // leaves the event to other handlers.
        m_rowChoices[i]->Bind(wxEVT_CHOICE, [this](wxCommandEvent &event) {
            UpdateNextButton();
            event.Skip();
        });
        m_rowSizers[i] = new wxBoxSizer(wxVERTICAL);
        m_rowSizers[i]->Add(m_rowLabels[i], 0, 0, 0);
        m_rowSizers[i]->AddSpacer(3);
        m_rowSizers[i]->Add(m_rowChoices[i], 0, 0, 0);
        m_pageSizer->Add(m_rowSizers[i], 0, wxLEFT, 40);
        m_pageSizer->AddSpacer(10);
        m_pageSizer->Show(m_rowSizers[i], false);
    }
    m_pageSizer->SetMinSize(wxSize(530, 650));

    m_bottomBorder = new BottomBorder(m_panel);
    // Equal minimum and maximum heights fix the border at 100 pixels, while the page sizer, added
    // with proportion 1, takes the remaining height.
    m_bottomBorder->SetMinSize(wxSize(-1, 100));
    m_bottomBorder->SetMaxSize(wxSize(-1, 100));
    m_bottomBorder->GetHintText()->SetLabel(_("Click \"Next\" to apply settings."));

    auto *panelSizer = new wxBoxSizer(wxVERTICAL);
    panelSizer->Add(m_pageSizer, 1, wxEXPAND, 0);
    panelSizer->Add(m_bottomBorder, 0, wxEXPAND, 0);
    m_panel->SetSizer(panelSizer);

    auto *outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(m_panel, 1, wxEXPAND, 0);
    SetSizerAndFit(outer);

    if (GetWizard())
        GetWizard()->ShowBackButton(true);
}

bool OutputProfileSelection::OnEnterPage(bool forward)
{
    // Only a forward entry reloads the rows. Coming back from a later page keeps the lists and the
    // user's selections as they were.
    if (forward) {
        const wxArrayString printerIds = m_session->GetPrinterIds();
        const wxArrayString serverNames = m_session->GetServerNames();
        // A row needs both a name and an id, and there are only kMaxPrinters rows. Three names
        // with two ids give 2 rows; seven of each give 5. All later loops over the rows depend on
        // this bound.
        m_printerCount = std::min<std::size_t>(
            std::min(serverNames.size(), printerIds.size()), kMaxPrinters);
        commonui::CPreferences &preferences = commonui::CPreferences::Instance();
        preferences.LoadAll();
        // The value under this key is compared below with the display names of the source
        // profiles.
        const wxString defaultSource = preferences.GetString(commonui::PREF_CONTROL_BAR);
        CServerManagerMap &servers = CServerManagerMap::Instance();

        for (std::size_t i = 0; i < m_printerCount; ++i) {
            m_rowChoices[i]->Clear();
            m_outputNames[i].Clear();
            m_outputIds[i].Clear();

            m_profilesManager = servers.GetProfilesManager(printerIds[i]);
            // Without a manager the row is still shown but stays empty. It then has no selection,
            // which keeps Next disabled.
            if (m_profilesManager) {
                std::vector<stProfile> *list = nullptr;
                m_profilesManager->GetProfiles(PROFILE_TYPE_OUTPUT, list);
                if (list) {
                    // The temporary profiles of calibration sessions are no
                    // outputs: their sessions delete them. The links are
                    // read once a name looks like one; unread, every such
                    // name counts as linked.
                    std::set<wxString> calibrated;
                    bool linksAsked = false;
                    int linksRead = 0;
                    for (const stProfile &profile : *list) {
                        if (profile.colorSpace != "CMYK")
                            continue;
                        if (IsTempProfileName(wxString::FromUTF8(profile.description))) {
                            // The links are read at most once per printer, as the set and both
                            // flags are local to this pass. After a successful read (0) only the
                            // ids in the set are left out; a profile with a temporary-looking name
                            // and an unlisted id is still offered.
                            if (!linksAsked)
                                linksRead = ReadCalibrationLinks(printerIds[i], calibrated);
                            linksAsked = true;
                            if (linksRead != 0 ||
                                calibrated.count(wxString::FromUTF8(profile.id)) != 0)
                                continue;
                        }
                        // Both arrays grow together and the choice control is not sorted, so index
                        // 2 in the control is also index 2 in the ids. Filtering or sorting one
                        // alone would export the wrong profile.
                        m_outputNames[i].Add(GetProfileDisplayName(profile));
                        m_outputIds[i].Add(wxString::FromUTF8(profile.id));
                    }
                }
                // The list is the manager's and changes with its next call.
                list = nullptr;
                m_profilesManager->GetProfiles(PROFILE_TYPE_SOURCE, list);
                const std::vector<stProfile> sources =
                    list ? *list : std::vector<stProfile>();
                for (const stProfile &profile : sources) {
                    const wxString name = GetProfileDisplayName(profile);
                    // The comparison ignores case. The search does not stop at a match, so when
                    // several printers hold the profile, the last one exported successfully
                    // becomes the source. With no match the source field keeps its text.
                    if (name.CmpNoCase(defaultSource) != 0)
                        continue;
                    const wxString path = servers.ExportSourceProfileById(
                        printerIds[i], wxString::FromUTF8(profile.id));
                    // A failed export is passed over, and the search goes on with the remaining
                    // profiles and printers.
                    if (path.empty())
                        continue;
                    // Must come before TakeSourceProfile, which reads the information of the
                    // controller's current file.
                    CProfilingController::Instance().LoadProfileInfo(path, name);
                    TakeSourceProfile(path, name, printerIds[i]);
                }
            }

            m_serverNames[i] = serverNames[i];
            m_rowLabels[i]->SetLabel(
                wxString::Format(_("Select output profile for %s:"), serverNames[i]));
            m_pageSizer->Show(m_rowSizers[i], true);
            m_rowChoices[i]->Append(m_outputNames[i]);
            // Preselecting the first profile means that Next can be enabled without the user
            // touching any row.
            if (!m_outputNames[i].IsEmpty())
                m_rowChoices[i]->SetSelection(0);
        }
        // Rows were shown above, so the inner panel is laid out again before the page around it.
        m_panel->Layout();
        Layout();
        Refresh();
    }
    // Runs in both directions, because the button belongs to the wizard and its state may stem
    // from another page.
    UpdateNextButton();
    if (GetWizard())
        GetWizard()->ShowBackButton(true);
    return true;
}

// Brings session, field and server key into line with a profile that the controller has already
// loaded. The session is written only when the path is not empty and differs from the one it
// holds; the field then shows the session's name, not the argument.
void OutputProfileSelection::TakeSourceProfile(const wxString &path, const wxString &name,
                                               const wxString &server)
{
    // A profile without creation settings leaves the session's source
    // untouched when its information is loaded; it is the source all the
    // same.
    if (!path.empty() && m_session->GetSourceProfilePath() != path) {
        m_session->SetSourceProfileName(name);
        m_session->SetSourceProfilePath(path);
    }
    m_sourceField->SetValue(m_session->GetSourceProfileName());

    const MeasurementFileInfo info = CProfilingController::Instance().GetCurrentFileInfo();
    // Name and location come from the file's own information first, with the session's name and
    // the passed server as fallbacks. A printer name of "a/b" gives the location "b"; one without
    // a slash gives an empty string, so `server` is used.
    wxString description = info[MeasurementFileInfo::Name];
    if (description.empty())
        description = m_session->GetSourceProfileName();
    wxString location = info[MeasurementFileInfo::PrinterName].AfterFirst(wxT('/'));
    if (location.empty())
        location = server;
    wxString key;
    ResolveServerProfileKey(location, description, key);
    m_session->SetOutputProfileSelection(key);
    UpdateNextButton();
}

// Stops at the first row that fails. With three ids, selections 0 to 2 pass and -1, which means no
// selection, fails. Before the controls exist the field is null and the page counts as not ready.
// With no printers the source field alone decides.
void OutputProfileSelection::UpdateNextButton()
{
    bool ready = m_sourceField && !m_sourceField->GetValue().empty();
    for (std::size_t i = 0; ready && i < m_printerCount; ++i) {
        const int selected = m_rowChoices[i]->GetSelection();
        ready = selected >= 0 && static_cast<std::size_t>(selected) < m_outputIds[i].size();
    }
    if (GetWizard())
        GetWizard()->EnableNextButton(ready);
}

bool OutputProfileSelection::OnLeavePage(bool /*forward*/)
{
    const wxArrayString printerIds = m_session->GetPrinterIds();
    // The session is read again here, so the count is bounded by its present lists as well as by
    // the rows filled on entry. This keeps both printerIds[i] and the row arrays within range.
    const std::size_t count = std::min<std::size_t>(
        std::min(m_session->GetServerNames().size(), printerIds.size()), m_printerCount);
    wxArrayString names, paths, ids;
    for (std::size_t i = 0; i < count; ++i) {
        const int selected = m_rowChoices[i]->GetSelection();
        // A row without a usable selection records nothing for its printer.
        if (selected < 0 || static_cast<std::size_t>(selected) >= m_outputIds[i].size()) {
            // Empty entries keep the three arrays aligned with the printers: if the second of
            // three rows has no selection, index 1 is empty and index 2 still belongs to the third
            // printer.
            names.Add(wxString());
            paths.Add(wxString());
            ids.Add(wxString());
            continue;
        }
        const wxString id = m_outputIds[i][selected];
        // The export uses the id from the parallel array, since display names need not be unique.
        paths.Add(CServerManagerMap::Instance().ExportOutputProfileById(printerIds[i], id));
        names.Add(m_rowChoices[i]->GetString(selected));
        ids.Add(id);
    }
    m_session->SetOutputProfileNames(names);
    m_session->SetOutputProfilePaths(paths);
    m_session->SetOutputProfileIds(ids);
    m_session->SetPrinterKind(1);
    return true;
}

void OutputProfileSelection::OnOpenProfile(wxCommandEvent & /*event*/)
{
    if (!CProfilingController::Instance().SelectProfileFiles(this))
        return; // nothing chosen: the source stays as it was
    // The name is read back from the session, so the field shows what the session holds after the
    // file selection.
    m_sourceField->SetValue(m_session->GetSourceProfileName());
    const MeasurementFileInfo info = CProfilingController::Instance().GetCurrentFileInfo();
    wxString key;
    ResolveServerProfileKey(info[MeasurementFileInfo::PrinterName].AfterFirst(wxT('/')),
                            info[MeasurementFileInfo::Name], key);
    m_session->SetOutputProfileSelection(key);
    // The field was set by code, not by a row's choice event, so Next has to be re-evaluated
    // explicitly.
    UpdateNextButton();
}

void OutputProfileSelection::OnViewInfo(wxCommandEvent & /*event*/)
{
    // Without a source profile there is nothing to show.
    const wxString path = m_session->GetSourceProfilePath();
    // The path comes from the session because the field holds only the profile's name.
    if (g_profileInfoFactory && !path.empty())
        g_profileInfoFactory(this, path, 8);
}

} // namespace norvane
