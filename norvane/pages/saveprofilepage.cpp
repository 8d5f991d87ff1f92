#include "norvane/pages/saveprofilepage.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>

#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/font.h>
#include <wx/app.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "common-ui/messagebox.h"
#include "common-ui/progressdialog.h"
#include "common-ui/uiutils.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/optimizeprofilethread.h"
#include "norvane/core/profileinforeader.h"
#include "norvane/core/profilingcontroller.h"
#include "norvane/core/saveprofilethread.h"
#include "norvane/core/serverclient.h"
#include "norvane/core/servermanagermap.h"
#include "norvane/pages/overwriteprofiledialog.h"
#include "norvane/pages/profiledisplayname.h"
#include "norvane/wizard/navigationpanel.h"
#include "norvane/wizard/rurirezuwizard.h"
#include "platform/Trellan/trellan.h"

namespace norvane {

namespace {

constexpr int kColorSpaceRgb = 8;
constexpr int kHighestCounter = 32766;
constexpr int kUploadPauseMs = 2000;

std::mutex g_sleepMutex;
SaveProfilePage::SleepFunction g_sleep;

void Sleep(int milliseconds)
{
    SaveProfilePage::SleepFunction sleep;
    {
        std::lock_guard<std::mutex> lock(g_sleepMutex);
        sleep = g_sleep;
    }
    if (sleep)
        sleep(milliseconds);
    else
        wxMilliSleep(milliseconds);
}

bool EndsWithIcc(const wxString &text)
{
    return text.length() >= 4 && text.Right(4).CmpNoCase(wxT(".icc")) == 0;
}

// A name of blanks alone is as unusable as an empty one.
bool IsUsableName(const wxString &name)
{
    const bool blank = std::all_of(name.begin(), name.end(),
                                   [](const wxUniChar c) { return wxIsspace(c); });
    return !blank && name != wxT(".") && name != wxT("..");
}

// True when the server carries no profile with the description; a missing
// manager has nothing to clash with.
bool IsDescriptionFree(ProfilesManager *manager, const wxString &description)
{
    if (!manager)
        return true;
    return manager->IsProfileDescUnique(std::string(description.utf8_str()), nullptr);
}

// The canonical name of the interface locale, "en_US" without one.
wxString UploadLocaleName()
{
    const wxLocale *locale = wxGetLocale();
    const wxString name = locale ? locale->GetCanonicalName() : wxString();
    return name.empty() ? wxString(wxT("en_US")) : name;
}

wxString ConnectMessage(const wxString &serverName)
{
    return wxString::Format(_("Unable to connect to the Halvo server: %s."), serverName);
}

wxString NotLinkedMessage(const wxString &description, const wxString &serverName)
{
    return wxString::Format(_("The profile \"%s\" was installed on the Halvo server %s, but it "
                              "could not be linked to the printer's calibration set.\n\nPress "
                              "Next to try again."),
                            description, serverName);
}

// Why the server keeps the earlier profile `description` of the printer.
wxString KeptProfileMessage(const wxString &printerId, const wxString &description,
                            const wxString &serverName, const OutputProfileUse &use)
{
    if (use.kind == OutputProfileUse::kDefaultOutput)
        return wxString::Format(_("The earlier profile \"%s\" stays on the Halvo server %s: it "
                                  "is the printer's default output profile.\n\nPress Next to "
                                  "remove it once another profile is the printer's default "
                                  "output profile."),
                                description, serverName);
    if (use.kind == OutputProfileUse::kDeviceLink) {
        // The link by its name; by its id when the server does not list it.
        wxString link = use.deviceLinkId;
        ProfilesManager *manager = CServerManagerMap::Instance().GetProfilesManager(printerId);
        std::vector<stProfile> *links = nullptr;
        if (manager)
            manager->GetProfiles(PROFILE_TYPE_DEVICE_LINK, links);
        for (size_t i = 0; links && i < links->size(); ++i)
            if (wxString::FromUTF8((*links)[i].id.c_str()) == use.deviceLinkId) {
                link = GetProfileDisplayName((*links)[i]);
                break;
            }
        return wxString::Format(_("The earlier profile \"%s\" stays on the Halvo server %s: the "
                                  "device link \"%s\" uses it.\n\nPress Next to remove it once "
                                  "no device link uses it."),
                                description, serverName, link);
    }
    return wxString::Format(_("The earlier profile \"%s\" stays on the Halvo server %s: whether "
                              "the printer's default output profile or a device link uses it "
                              "could not be read.\n\nPress Next to try again."),
                            description, serverName);
}

void ShowUnexpectedError()
{
    commonui::ShowMessageBox(_("Unexpected error occurred.\n\n\n"), wxEmptyString,
                             wxOK | wxICON_WARNING);
}

void ShowProfileNotCreated()
{
    commonui::ShowMessageBox(_("ERROR! Profile not created."), wxEmptyString,
                             wxOK | wxICON_ERROR);
}

} // namespace

// ---- CCustomTextCtrl ----------------------------------------------------

wxBEGIN_EVENT_TABLE(CCustomTextCtrl, wxTextCtrl)
    EVT_CHAR(CCustomTextCtrl::OnChar)
    EVT_TEXT(ID_SAVE_DESCRIPTION, CCustomTextCtrl::OnTextChanged)
wxEND_EVENT_TABLE()

CCustomTextCtrl::CCustomTextCtrl(wxWindow *parent, wxWindowID id, const wxString &value,
                                 const wxPoint &position, const wxSize &size, long style,
                                 const wxValidator &validator, const wxString &name)
    : wxTextCtrl(parent, id, value, position, size, style, validator, name)
{
}

void CCustomTextCtrl::OnChar(wxKeyEvent &event)
{
    if (event.GetKeyCode() == 1) // Ctrl+A
        SetSelection(0, static_cast<long>(GetValue().length()));
    event.Skip();
}

void CCustomTextCtrl::OnTextChanged(wxCommandEvent & /*event*/)
{
    // Only when another window has the focus: GTK selects the whole text of
    // an entry that is given the focus again, so each typed character would
    // replace everything typed before it.
    if (wxWindow::FindFocus() != this)
        SetFocus();
}

// ---- SaveProfilePage ----------------------------------------------------

wxBEGIN_EVENT_TABLE(SaveProfilePage, RurirezuPage)
    EVT_BUTTON(ID_SAVE_PROGRESS, SaveProfilePage::OnSaveProgress)
    EVT_BUTTON(ID_OPTIMIZE_PROGRESS, SaveProfilePage::OnOptimizeDone)
    EVT_BUTTON(ID_MESSAGE_REQUEST, SaveProfilePage::OnMessageRequest)
wxEND_EVENT_TABLE()

SaveProfilePage::SaveProfilePage(RurirezuWizard *wizard, int pageId, int navigationIndex)
    : RurirezuPage(wizard, pageId, navigationIndex), m_optimizeTimer(this)
{
    Bind(wxEVT_TIMER, &SaveProfilePage::OnOptimizeTimer, this, m_optimizeTimer.GetId());
}

SaveProfilePage::~SaveProfilePage()
{
    m_optimizeTimer.Stop();
    {
        wxCriticalSectionLocker lock(m_critical);
        m_progressContinue = false;
        m_cancelRequested = true;
    }
    if (m_saveThread)
        FinishSaveThread(true, false);
    if (m_optimizeThread) {
        m_optimizeThread->Delete();
        m_optimizeThread->Wait();
        delete m_optimizeThread;
        m_optimizeThread = nullptr;
    }
}

void SaveProfilePage::SetSleepFunction(SleepFunction sleep)
{
    std::lock_guard<std::mutex> lock(g_sleepMutex);
    g_sleep = std::move(sleep);
}

void SaveProfilePage::CreateControls()
{
    m_panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                          wxBORDER_SIMPLE | wxTAB_TRAVERSAL);
    m_panel->SetBackgroundColour(*wxWHITE);

    m_mainSizer = new wxBoxSizer(wxVERTICAL);
    m_panel->SetSizer(m_mainSizer);
    m_mainSizer->SetMinSize(530, 650);
    m_mainSizer->AddSpacer(50);

    auto *title = new wxStaticText(m_panel, 101, _("Save Profile"), wxPoint(10, 20));
    title->SetForegroundColour(*wxBLUE);
    title->SetFont(wxFont(14, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    // Placed by position, not by a sizer: sized for the larger font here,
    // or the title is cut ("Save").
    title->InvalidateBestSize();
    const wxSize best = title->GetBestSize();
    const wxSize extent = title->GetTextExtent(title->GetLabel());
    title->SetSize(wxSize(std::max(best.x, extent.x), std::max(best.y, extent.y)));
    m_mainSizer->AddSpacer(10);

    m_fieldSizer = new wxBoxSizer(wxVERTICAL);
    const int border = wxLEFT | wxRIGHT | wxEXPAND;
    m_fieldSizer->Add(new wxStaticText(m_panel, 101, _("Profile description:")), 0, border, 50);
    m_fieldSizer->AddSpacer(3);
    m_descriptionField = new CCustomTextCtrl(m_panel, ID_SAVE_DESCRIPTION, wxEmptyString,
                                             wxDefaultPosition, wxSize(340, -1));
    m_fieldSizer->Add(m_descriptionField, 0, border, 50);
    m_fieldSizer->AddSpacer(20);
    m_commentsLabel = new wxStaticText(m_panel, 101, _("Comments:"));
    m_fieldSizer->Add(m_commentsLabel, 0, border, 50);
    m_commentsField = new CCustomTextCtrl(m_panel, ID_SAVE_COMMENTS, wxEmptyString,
                                          wxDefaultPosition, wxSize(340, 135), wxTE_MULTILINE);
    m_fieldSizer->Add(m_commentsField, 0, border, 50);
    m_fieldSizer->AddSpacer(20);
    m_mediaSizer = new wxBoxSizer(wxVERTICAL);
    m_mediaLabel = new wxStaticText(m_panel, 101, _("Media:"));
    m_mediaSizer->Add(m_mediaLabel, 0, 0, 0);
    m_mediaField = new CCustomTextCtrl(m_panel, ID_SAVE_MEDIA, wxEmptyString, wxDefaultPosition,
                                       wxSize(340, -1));
    m_mediaSizer->Add(m_mediaField, 0, wxEXPAND, 0);
    m_fieldSizer->Add(m_mediaSizer, 0, border, 50);
    m_fieldSizer->AddSpacer(70);
    m_fieldSizer->AddSpacer(50);
    m_mainSizer->Add(m_fieldSizer, 0, 0, 0);

    auto *bottomRow = new wxBoxSizer(wxHORIZONTAL);
    auto *bottom = new BottomBorder(m_panel, wxID_ANY);
    bottom->SetMinSize(wxSize(-1, 100));
    bottom->SetMaxSize(wxSize(-1, 100));
    bottom->GetHintText()->SetLabel(_("Click 'Next' to save profile."));
    bottomRow->Add(bottom, 1, wxALIGN_BOTTOM, 0);
    m_mainSizer->Add(bottomRow, 1, wxEXPAND, 0);

    auto *pageSizer = new wxBoxSizer(wxVERTICAL);
    pageSizer->Add(m_panel, 1, wxEXPAND, 0);
    SetSizer(pageSizer);
    pageSizer->SetSizeHints(this);
    m_descriptionField->SetFocus();
}

bool SaveProfilePage::OnEnterPage(bool forward)
{
    CMatchSession &session = CMatchSession::Instance();
    RurirezuWizard *wizard = GetWizard();
    if (wizard)
        wizard->EnableBackButton(true);

    const bool deviceLink = session.GetWorkflowMode() == WORKFLOW_NEW_DEVICE_LINK;
    if (deviceLink)
        m_descriptionField->SetValue(
            wxString::Format(_("Session %d"), session.GetSessionCount()));
    // The media name belongs to output profiles only.
    if (m_fieldSizer && m_fieldSizer->IsShown(m_mediaSizer) == deviceLink) {
        m_fieldSizer->Show(m_mediaSizer, !deviceLink);
        m_mainSizer->Layout();
        Layout();
        Refresh();
    }

    if (forward) {
        if (wizard)
            wizard->EnableNextButton(true);
        if (!deviceLink)
            m_descriptionField->SetValue(session.GetSessionName());
        m_descriptionField->SetSelection(-1, -1);
        m_mediaField->SetSelection(-1, -1);
    }
    // The wizard focuses its Next button once the page is shown: the
    // description takes the focus after that, so that typing replaces it.
    CallAfter(&SaveProfilePage::FocusDescription);
    return true;
}

void SaveProfilePage::FocusDescription()
{
    const RurirezuWizard *wizard = GetWizard();
    if (!m_descriptionField || !IsShown() || (wizard && wizard->GetCurrentPage() != this))
        return;
    m_descriptionField->SetFocus();
    m_descriptionField->SelectAll();
}

bool SaveProfilePage::OnLeavePage(bool forward)
{
    if (!forward)
        return true;
    m_lastSaveProgress = 0;
    {
        wxCriticalSectionLocker lock(m_critical);
        m_cancelRequested = false;
    }
    CMatchSession &session = CMatchSession::Instance();
    bool result;
    if (session.GetWorkflowMode() == WORKFLOW_NEW_DEVICE_LINK) {
        result = CreateAndInstallDeviceLinks();
        // The links carry the description's safe form (as output profiles
        // do on the servers).
        session.SetDeviceLinkDescription(SafeFileName(m_descriptionField->GetValue()));
    } else {
        result = SaveAndInstallProfiles();
    }
    // The window took no input while the profiles or links were built and
    // installed; keys typed on meanwhile and a second click on Next were
    // aimed at this page and would otherwise land on the page shown next
    // (a space or a click there on "Done" ends the program).
    commonui::DropQueuedInput();
    // Kept on the page: the description again, ready to be typed over.
    if (!result)
        CallAfter(&SaveProfilePage::FocusDescription);
    return result;
}

void SaveProfilePage::SetProgressContinue(bool doContinue) { m_progressContinue = doContinue; }

bool SaveProfilePage::GetProgressContinue() { return m_progressContinue; }

bool SaveProfilePage::IsProgressCancelled()
{
    wxCriticalSectionLocker lock(m_critical);
    return m_cancelRequested;
}

bool SaveProfilePage::AlreadyInstalled(const wxString &printerId) const
{
    return !m_installedDescription.empty() &&
           m_installedDescription == m_descriptionField->GetValue() &&
           m_installedOn.count(printerId) != 0;
}

wxString SaveProfilePage::SafeFileName(const wxString &name)
{
    static const wxString forbidden = wxT("\\/:\"<>|*?");
    wxString safe;
    for (wxString::const_iterator it = name.begin(); it != name.end(); ++it) {
        const wxUniChar c = *it;
        const wxUint32 code = c.GetValue();
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
            continue;
        if (forbidden.Find(c) != wxNOT_FOUND)
            continue;
        safe += c;
    }
    return safe;
}

bool SaveProfilePage::IsUsableProfileName(const wxString &description)
{
    wxString baseName = description;
    if (EndsWithIcc(baseName))
        baseName.RemoveLast(4);
    return IsUsableName(SafeFileName(baseName));
}

bool SaveProfilePage::CheckProfileName(const wxString &description)
{
    if (IsUsableProfileName(description))
        return true;
    commonui::ShowMessageBox(_("Please enter a valid profile name."), _("Invalid Profile Name"),
                             wxOK | wxICON_WARNING);
    m_descriptionField->SetFocus();
    return false;
}

wxString SaveProfilePage::ProfileTargetPath(const wxString &folder, const wxString &fileName)
{
    if (folder.empty())
        return wxString();
    wxString name = SafeFileName(fileName);
    const size_t dot = name.rfind('.');
    if (dot != wxString::npos)
        name.Truncate(dot); // any extension goes
    if (!IsUsableName(name))
        return wxString();
    return folder + wxFileName::GetPathSeparator() + name + wxT(".icc");
}

bool SaveProfilePage::SaveAndInstallProfiles()
{
    CMatchSession &session = CMatchSession::Instance();
    const wxArrayString printerIds = session.GetPrinterIds();
    const wxArrayString serverNames = session.GetServerNames();
    const wxString description = m_descriptionField->GetValue();
    const wxString inputs = SessionInputs();
    if (description != m_installedDescription) {
        // A new description starts a new run; what the earlier one left on
        // the servers is linked or removed first.
        if (!SettleEarlierProfiles(inputs))
            return false;
        m_installedDescription.clear();
        m_installedOn.clear();
    }

    // 1. The description must not name an output profile of any server
    // (profiles this page installed with it on an earlier Next aside).
    if (!description.empty()) {
        for (const wxString &printerId : printerIds) {
            if (AlreadyInstalled(printerId))
                continue;
            ProfilesManager *manager = CServerManagerMap::Instance().GetProfilesManager(printerId);
            m_profilesManager = manager;
            if (!manager)
                continue;
            std::vector<stProfile> *profiles = nullptr;
            manager->GetProfiles(PROFILE_TYPE_OUTPUT, profiles);
            if (!profiles)
                continue;
            for (const stProfile &profile : *profiles) {
                // A profile this page installed and replaces now aside.
                if (IsOwnProfile(printerId, wxString::FromUTF8(profile.id.c_str())))
                    continue;
                if (GetProfileDisplayName(profile).CmpNoCase(description) == 0) {
                    commonui::ShowMessageBox(
                        _("A profile with this name already exists.\nPlease select another name."),
                        wxMessageBoxCaptionStr, wxOK | wxCENTRE);
                    return false;
                }
            }
        }
    }

    // 2. Comments and media go into the profile through the session.
    // The comments are stored even when empty: a field the user cleared
    // after a failed install gives a profile without the earlier comments.
    const wxString comments = m_commentsField->GetValue();
    const wxString media = m_mediaField->GetValue();
    session.SetSavedProfilePath(comments);
    if (!media.empty())
        session.SetMediaType(session.GetPrinterServer(), media);

    // 3. Something usable as a file name must be left of the description.
    if (!CheckProfileName(description))
        return false;

    // 4., 5. Build and save.
    const wxString fileName = EndsWithIcc(description) ? description : description + wxT(".icc");
    if (!SaveProfileLocally(fileName))
        return false;

    // 6. The written file must be a profile.
    const wxString path = session.GetTempProfilePath();
    {
        CProfileInfoReader reader(path);
        if (!reader.IsValid()) {
            ShowProfileNotCreated();
            return false;
        }
    }

    // 7. Optimisation of CMYK profiles when the session asks for it.
    if (session.GetColorSpace() != kColorSpaceRgb && m_profileKind == 2 &&
        wxFileName(path).GetExt().CmpNoCase(wxT("icc")) == 0 && session.IsOptimizeProfile())
        OptimizeProfile(path);

    // 8. Install on every printer.
    m_installedDescription = description;
    for (size_t i = 0; i < printerIds.size(); ++i) {
        const wxString serverName = i < serverNames.size() ? serverNames[i] : printerIds[i];
        const auto installed = m_installedOn.find(printerIds[i]);
        if (installed != m_installedOn.end()) {
            if (installed->second.inputs == inputs) {
                // Installed on an earlier Next; its link may still be
                // missing.
                if (!LinkInstalledProfile(printerIds[i], serverName))
                    return false;
                continue;
            }
            // Built before the calibration or the measurements changed: the
            // profile built now replaces it, so that every profile of the
            // session links the session's current calibration set.
            m_replacedOn[printerIds[i]].push_back(installed->second);
            m_installedOn.erase(installed);
        }
        if (!InstallOutputProfile(printerIds[i], path, serverName))
            return false;
    }
    // Every printer has its profile; an earlier one a server keeps was told
    // and holds the page, so that a later Next removes it once nothing
    // uses it.
    if (m_keptEarlier) {
        m_keptEarlier = false;
        return false;
    }
    return true;
}

wxString SaveProfilePage::SessionInputs()
{
    const CMatchSession &session = CMatchSession::Instance();
    wxString inputs;
    for (const wxString &printerId : session.GetPrinterIds())
        inputs << printerId << wxT('\t') << session.GetCalibSetId(printerId) << wxT('\n');
    wxArrayString files = session.GetCalibIT8sMeasured();
    for (const wxString &file : session.GetRurirezuIT8sMeasured())
        files.Add(file);
    for (const wxString &file : files) {
        // A file measured again has other contents under the same name.
        std::string bytes;
        wxFFile in(file, wxT("rb"));
        if (in.IsOpened()) {
            char buffer[65536];
            size_t got = 0;
            while ((got = in.Read(buffer, sizeof buffer)) > 0)
                bytes.append(buffer, got);
        }
        inputs << file << wxT('\t') << bytes.size() << wxT(':')
               << wxString::Format(wxT("%zx"), std::hash<std::string>{}(bytes)) << wxT('\n');
    }
    return inputs;
}

bool SaveProfilePage::IsOwnProfile(const wxString &printerId, const wxString &profileId) const
{
    if (profileId.empty())
        return false;
    const auto installed = m_installedOn.find(printerId);
    if (installed != m_installedOn.end() && installed->second.profileId == profileId)
        return true;
    const auto replaced = m_replacedOn.find(printerId);
    if (replaced == m_replacedOn.end())
        return false;
    for (const InstalledProfile &profile : replaced->second)
        if (profile.profileId == profileId)
            return true;
    return false;
}

bool SaveProfilePage::IsFreeForOwnProfile(ProfilesManager *manager, const wxString &printerId,
                                          const wxString &description) const
{
    if (IsDescriptionFree(manager, description))
        return true;
    std::vector<stProfile> *profiles = nullptr;
    manager->GetProfiles(PROFILE_TYPE_OUTPUT, profiles);
    if (!profiles)
        return false;
    const std::string wanted(description.utf8_str());
    bool ownOnly = false;
    for (const stProfile &profile : *profiles) {
        if (profile.description != wanted)
            continue;
        if (!IsOwnProfile(printerId, wxString::FromUTF8(profile.id.c_str())))
            return false;
        ownOnly = true;
    }
    return ownOnly;
}

bool SaveProfilePage::SettleEarlierProfiles(const wxString &inputs)
{
    CServerClient &client = CServerClient::Instance();
    const wxArrayString printerIds = CMatchSession::Instance().GetPrinterIds();
    const wxArrayString serverNames = CMatchSession::Instance().GetServerNames();
    for (size_t i = 0; i < printerIds.size(); ++i) {
        const wxString &printerId = printerIds[i];
        const wxString serverName = i < serverNames.size() ? serverNames[i] : printerId;
        const auto installed = m_installedOn.find(printerId);
        if (installed != m_installedOn.end() && installed->second.linkedSet.empty()) {
            // Installed but not linked: linked now when it was built from
            // the session's current calibration and measurements and the
            // server takes the link, else removed.
            bool linked = false;
            if (installed->second.inputs == inputs) {
                const std::string key =
                    "ICC.OUTPUT." + std::string(installed->second.profileId.utf8_str()) + ".MEAS";
                const wxString calibSet = CMatchSession::Instance().GetCalibSetId(printerId);
                linked = client.SetColorProperty(printerId, key.c_str(), calibSet) == 0;
                if (linked)
                    installed->second.linkedSet = calibSet;
            }
            if (!linked) {
                if (client.DeleteServerProfileById(printerId, installed->second.profileId) < 0) {
                    commonui::ShowMessageBox(
                        wxString::Format(_("The profile \"%s\" on the Halvo server %s could not "
                                           "be linked to the printer's calibration set, nor "
                                           "removed from the server.\n\nPress Next to try "
                                           "again."),
                                         installed->second.serverDescription, serverName),
                        wxEmptyString, wxOK | wxICON_ERROR);
                    return false;
                }
                m_installedOn.erase(installed);
            }
        }
        if (!RemoveReplacedProfiles(printerId, serverName))
            return false;
    }
    // Profiles of printers no longer in the session are not touched.
    m_replacedOn.clear();
    m_keptEarlier = false;
    return true;
}

bool SaveProfilePage::RemoveReplacedProfiles(const wxString &printerId, const wxString &serverName)
{
    const auto replaced = m_replacedOn.find(printerId);
    if (replaced == m_replacedOn.end())
        return true;
    CServerClient &client = CServerClient::Instance();
    const wxString currentSet = CMatchSession::Instance().GetCalibSetId(printerId);
    std::vector<InstalledProfile> &profiles = replaced->second;
    // A profile the server keeps because something uses it stays recorded,
    // so that a later Next removes it once nothing does.
    std::vector<InstalledProfile> kept;
    OutputProfileUse keptUse;
    while (!profiles.empty()) {
        const InstalledProfile &profile = profiles.front();
        OutputProfileUse use;
        const int removed = client.DeleteServerProfileById(printerId, profile.profileId, &use);
        if (removed < 0) {
            commonui::ShowMessageBox(
                wxString::Format(_("The earlier profile \"%s\" could not be removed from the "
                                   "Halvo server %s.\n\nPress Next to try again."),
                                 profile.serverDescription, serverName),
                wxEmptyString, wxOK | wxICON_ERROR);
            profiles.insert(profiles.begin(), kept.begin(), kept.end());
            return false;
        }
        if (removed > 0) {
            if (kept.empty())
                keptUse = use;
            kept.push_back(profile);
            profiles.erase(profiles.begin());
            continue;
        }
        // The set it linked goes with it unless another profile names it
        // (one the server keeps in use, for one); no profile is deleted
        // here.
        if (!profile.linkedSet.empty() && profile.linkedSet != currentSet)
            client.DeleteTempProfileAndMeasurements(printerId, profile.linkedSet, wxString());
        profiles.erase(profiles.begin());
    }
    if (kept.empty()) {
        m_replacedOn.erase(replaced);
        return true;
    }
    profiles = kept;
    commonui::ShowMessageBox(KeptProfileMessage(printerId, kept.front().serverDescription,
                                                serverName, keptUse),
                             wxEmptyString, wxOK | wxICON_WARNING);
    // The other printers go on; the page then stays.
    m_keptEarlier = true;
    return true;
}

bool SaveProfilePage::SaveProfileLocally(const wxString &fileName)
{
    m_profileKind = 2;
    const int state = SaveThreadState.load();
    if (state != SaveThreadReady && state != SaveThreadEnded)
        return false;
    if (m_saveThread)
        FinishSaveThread(false);

    wxString description = fileName;
    if (EndsWithIcc(description))
        description.RemoveLast(4);

    const wxFileName folder = CMatchHelper::Instance().MakeTempSubFolder(
        wxT("Norvane") + wxString(wxFileName::GetPathSeparator()) + wxT("Temp Saved Profiles"));
    if (!folder.IsOk())
        return false;
    const wxString target = ProfileTargetPath(folder.GetPath(wxPATH_GET_VOLUME), fileName);
    if (target.empty())
        return false;

    m_saveOutcome = 0;
    m_lastSaveProgress = 0;
    {
        wxCriticalSectionLocker lock(m_critical);
        m_cancelRequested = false;
        m_progressContinue = true;
    }

    auto *thread = new SaveProfileThread(this, this);
    thread->SetParameters(CProfilingController::Instance().GetCurrentMeasurementFile(), target,
                          description, m_profileKind);
    if (thread->Create() != wxTHREAD_NO_ERROR) {
        delete thread;
        ShowUnexpectedError();
        return false;
    }

    if (!m_saveDialog)
        m_saveDialog = new commonui::wxKVTProgressDialog(
            wxEmptyString, _("Processing profile..."), 100, GetParent(),
            wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_AUTO_HIDE);

    if (thread->Run() != wxTHREAD_NO_ERROR) {
        thread->Delete();
        thread->Wait();
        delete thread;
        EndSaveDialog(wxID_CANCEL);
        DestroyEndedSaveDialog();
        ShowUnexpectedError();
        return false;
    }
    m_saveThread = thread;
    m_saveDialog->Centre(wxBOTH);
    m_saveDialog->ShowModal();
    // Only the thread's end (-1 written, -2 failed) or Cancel decide; a run
    // that ended any other way counts as cancelled.
    EndSaveDialog(wxID_CANCEL);
    DestroyEndedSaveDialog();

    const bool saved = m_saveOutcome == wxID_OK;
    FinishSaveThread(!saved);
    if (!saved) {
        // Nothing of a cancelled or failed build stays behind.
        if (wxFileExists(target))
            wxRemoveFile(target);
        return false;
    }
    CMatchSession::Instance().SetTempProfilePath(target);
    return true;
}

void SaveProfilePage::EndSaveDialog(int outcome)
{
    if (m_saveOutcome == 0)
        m_saveOutcome = outcome;
    commonui::wxKVTProgressDialog *dialog = m_saveDialog;
    if (!dialog)
        return;
    // Forgotten now; destroyed once its modal run has returned.
    m_saveDialog = nullptr;
    m_endedSaveDialog = dialog;
    dialog->SetReturnCode(m_saveOutcome);
    if (dialog->IsModal())
        dialog->EndModal(m_saveOutcome);
}

void SaveProfilePage::DestroyEndedSaveDialog()
{
    if (m_endedSaveDialog) {
        m_endedSaveDialog->Destroy();
        m_endedSaveDialog = nullptr;
    }
}

void SaveProfilePage::FinishSaveThread(bool stop, bool handlePosted)
{
    SaveProfileThread *thread = m_saveThread;
    if (!thread)
        return;
    if (stop) {
        {
            wxCriticalSectionLocker lock(m_critical);
            m_progressContinue = false;
            m_cancelRequested = true;
        }
        thread->Delete(); // waits for a running thread
    }
    thread->Wait();
    m_saveThread = nullptr;
    delete thread;
    // What the thread posted until its end belongs to this run: handled
    // now, so that a later run's dialog never sees it.
    if (handlePosted && wxTheApp)
        wxTheApp->ProcessPendingEvents();
}

void SaveProfilePage::OnSaveProgress(wxCommandEvent &event)
{
    const int value = event.GetInt();
    if (value == -1 || value == -2) {
        EndSaveDialog(value == -1 ? wxID_OK : wxID_CANCEL);
        wxWakeUpIdle();
        return;
    }
    if (value != m_lastSaveProgress + 1)
        return; // a jump or a repeat changes nothing
    m_lastSaveProgress = value;
    if (!m_saveDialog || m_saveDialog->Update(value, wxEmptyString, nullptr))
        return;

    // The user pressed Cancel: the build stops at its next progress report
    // and the thread is stopped and joined when the modal run has ended.
    int expected = SaveThreadReady;
    if (SaveThreadState.compare_exchange_strong(expected, SaveThreadCancelling))
        wxBeginBusyCursor();
    {
        wxCriticalSectionLocker lock(m_critical);
        m_progressContinue = false;
        m_cancelRequested = true;
    }
    EndSaveDialog(wxID_CANCEL);
    wxWakeUpIdle();
}

void SaveProfilePage::OnOptimizeDone(wxCommandEvent &event)
{
    if (!m_optimizeDialog)
        return;
    const wxString text = event.GetString();
    int value = event.GetInt();
    if (text == wxT("Done")) {
        m_optimizeDialog->UpdateProgress(value, wxEmptyString, nullptr, true);
        return;
    }
    m_optimizeDialog->UpdateProgress(value, wxEmptyString, nullptr, false);
    long range = 0;
    text.ToLong(&range);
    if (value == 0)
        m_optimizeDialog->SetGaugeRange(static_cast<int>(range));
    else if (value == range)
        value = 0;
    m_optimizeDialog->UpdateProgress(value, wxEmptyString, nullptr, false);
}

void SaveProfilePage::OnMessageRequest(wxCommandEvent &event)
{
    std::unique_ptr<MessageBoxRequest> request(
        static_cast<MessageBoxRequest *>(event.GetClientData()));
    event.SetClientData(nullptr);
    if (request)
        commonui::ShowMessageBox(request->message, request->caption, request->style, this);
}

void SaveProfilePage::OnOptimizeTimer(wxTimerEvent & /*event*/)
{
    // The optimiser's run ends with its thread, whether or not it said
    // "Done".
    if (m_optimizeDialog && m_optimizeThread && !m_optimizeThread->IsAlive()) {
        commonui::wxKVTProgressDialog *dialog = m_optimizeDialog;
        if (dialog->IsModal())
            dialog->EndModal(wxID_OK);
    }
}

void SaveProfilePage::OptimizeProfile(const wxString &path)
{
    auto *thread = new OptimizeProfileThread(this);
    thread->SetProfilePath(path);
    if (thread->Create() != wxTHREAD_NO_ERROR) {
        delete thread;
        ShowUnexpectedError();
        return;
    }
    m_optimizeDialog = new commonui::wxKVTProgressDialog(
        wxT("Halvo Norvane"), _("Optimizing profile..."), 100, GetParent(),
        wxPD_APP_MODAL | wxPD_AUTO_HIDE);
    if (thread->Run() != wxTHREAD_NO_ERROR) {
        thread->Delete();
        thread->Wait();
        delete thread;
        m_optimizeDialog->Destroy();
        m_optimizeDialog = nullptr;
        ShowUnexpectedError();
        return;
    }
    m_optimizeThread = thread;
    m_optimizeDialog->Centre(wxBOTH);
    m_optimizeTimer.Start(100);
    m_optimizeDialog->ShowModal();
    m_optimizeTimer.Stop();
    if (m_optimizeDialog) {
        m_optimizeDialog->Destroy();
        m_optimizeDialog = nullptr;
    }

    CMatchSession &session = CMatchSession::Instance();
    session.LockOptimizeMutex();
    const bool done = session.IsOptimizeDone();
    session.UnlockOptimizeMutex();
    if (!done || thread->IsAlive())
        thread->Delete();
    thread->Wait();
    m_optimizeThread = nullptr;
    delete thread;
    if (wxTheApp)
        wxTheApp->ProcessPendingEvents();
}

bool SaveProfilePage::InstallOutputProfile(const wxString &printerId, const wxString &profilePath,
                                           const wxString &serverName)
{
    CMatchSession &session = CMatchSession::Instance();
    // 1. The save has ended when its thread has.
    if (m_saveThread)
        FinishSaveThread(false);

    // 2. The profile and its major version.
    long major = 0;
    {
        CProfileInfoReader reader(profilePath);
        if (!reader.IsValid()) {
            ShowProfileNotCreated();
            return false;
        }
        reader.GetVersionString().BeforeFirst('.').ToLong(&major);
    }

    // 3. A resumed session connects the printer's server first.
    CServerManagerMap &managers = CServerManagerMap::Instance();
    if (session.GetWorkflowMode() == WORKFLOW_RESUME_MEASURING) {
        const int connected = managers.ConnectServer(printerId);
        if (connected != 0 && connected != 1001) {
            commonui::ShowMessageBox(ConnectMessage(serverName), wxMessageBoxCaptionStr,
                                     wxOK | wxCENTRE);
            return false;
        }
    }

    // 4. The server's profiles.
    ProfilesManager *manager = managers.GetProfilesManager(printerId);
    m_profilesManager = manager;
    if (!manager) {
        commonui::ShowMessageBox(ConnectMessage(serverName), wxEmptyString, wxOK | wxICON_ERROR);
        return false;
    }

    // 5. A free description on this server; a profile this page installed
    // there before keeps its description for the one that replaces it.
    const wxFileName file(profilePath);
    wxString serverDescription = file.GetName();
    const auto replaced = m_replacedOn.find(printerId);
    if (replaced != m_replacedOn.end() && !replaced->second.empty())
        serverDescription = replaced->second.back().serverDescription;
    if (!IsFreeForOwnProfile(manager, printerId, serverDescription)) {
        wxString chosen;
        if (ResolveNameClash(manager, serverDescription, chosen, true) != 1)
            return false;
        serverDescription = chosen;
    }

    // 6.
    session.SetOutputProfile(printerId, serverDescription);

    // 7., 8. Upload.
    CServerClient &client = CServerClient::Instance();
    wxString profileId;
    int status = 0;
    int result = 0;
    if (major >= 3) {
        wxArrayString locales;
        locales.Add(UploadLocaleName());
        wxArrayString descriptions;
        descriptions.Add(serverDescription);
        result = client.UploadProfileLocalized(printerId, PROFILE_TYPE_OUTPUT, file.GetFullName(),
                                               locales, descriptions, profilePath, profileId,
                                               status);
        if (result == 0)
            session.SetOutputProfileSelection(profileId);
    } else {
        char *marked = AddUtf8Bom(serverDescription.utf8_str());
        result = client.UploadProfile(printerId, PROFILE_TYPE_OUTPUT, marked, file.GetFullName(),
                                      profilePath, profileId, status);
        std::free(marked);
        if (result == 0) {
            Sleep(kUploadPauseMs);
            manager->GetProfileFromID(PROFILE_TYPE_OUTPUT, std::string(profileId.utf8_str()));
            session.SetOutputProfileSelection(profileId);
        }
    }
    if (result != 0) {
        commonui::ShowMessageBox(ConnectMessage(serverName), wxEmptyString, wxOK | wxICON_ERROR);
        return false;
    }

    // The profile is on the server now: a later Next does not install it
    // again, it only links it when the link below is refused.
    InstalledProfile &installed = m_installedOn[printerId];
    installed.serverDescription = serverDescription;
    installed.profileId = profileId;
    installed.linkedSet.clear();
    installed.inputs = SessionInputs();
    return LinkInstalledProfile(printerId, serverName);
}

bool SaveProfilePage::LinkInstalledProfile(const wxString &printerId, const wxString &serverName)
{
    const auto installed = m_installedOn.find(printerId);
    if (installed == m_installedOn.end())
        return true;
    if (installed->second.linkedSet.empty()) {
        CMatchSession &session = CMatchSession::Instance();
        CServerClient &client = CServerClient::Instance();

        // 9. Link the profile to the printer's calibration set.
        const wxString calibSet = session.GetCalibSetId(printerId);
        const std::string key =
            "ICC.OUTPUT." + std::string(installed->second.profileId.utf8_str()) + ".MEAS";
        if (client.SetColorProperty(printerId, key.c_str(), calibSet) != 0) {
            commonui::ShowMessageBox(
                NotLinkedMessage(installed->second.serverDescription, serverName), wxEmptyString,
                wxOK | wxICON_ERROR);
            return false;
        }
        installed->second.linkedSet = calibSet;

        // 10. The temporary profile of profiling is no longer needed; only
        // one of this session's own ("<session>_temp<n>") is removed.
        const wxString sessionName = session.GetSessionName();
        const wxString temporary = session.GetTempProfile(printerId);
        if (IsTempProfileName(temporary, &sessionName))
            client.DeleteServerProfile(printerId, temporary);
    }
    // The profiles the new one replaces go once it is linked.
    return RemoveReplacedProfiles(printerId, serverName);
}

int SaveProfilePage::ResolveNameClash(ProfilesManager *manager, const wxString &description,
                                      wxString &newDescription, bool cannotOverwrite)
{
    const wxString suffix = _(" Copy ");
    OverwriteExistingProfileDlg dialog(GetParent(), wxID_ANY, _("Profile Manager"),
                                       cannotOverwrite);
    dialog.SetNames(description, MakeUniqueDescription(manager, description, suffix));
    dialog.Centre(wxBOTH);
    while (dialog.ShowModal() == wxID_OK) {
        const wxString entered = dialog.GetDescription();
        if (!entered.empty() && IsDescriptionFree(manager, entered)) {
            newDescription = entered;
            return 1;
        }
        dialog.SetNames(entered, MakeUniqueDescription(manager, entered, suffix));
    }
    return 0;
}

wxString SaveProfilePage::MakeUniqueDescription(ProfilesManager *manager, const wxString &text,
                                                const wxString &suffix)
{
    wxString base = text + suffix;
    long counter = 1;
    const int at = suffix.empty() ? wxNOT_FOUND : text.Find(suffix);
    if (at != wxNOT_FOUND) {
        const wxString rest = text.Mid(static_cast<size_t>(at) + suffix.length());
        bool digits = !rest.empty();
        for (wxUniChar c : rest)
            digits = digits && c >= '0' && c <= '9';
        if (digits) {
            unsigned long long number = 0;
            // A number too long to read lies above the highest counter.
            if (!rest.ToULongLong(&number))
                number = kHighestCounter + 1ULL;
            if (number > 0) {
                base = text.Left(static_cast<size_t>(at) + suffix.length());
                counter = number > kHighestCounter ? kHighestCounter + 1L : static_cast<long>(number);
            }
        }
    }
    for (int tried = 0; tried < kHighestCounter; ++tried) {
        if (counter > kHighestCounter)
            counter = 1;
        const wxString candidate = base + wxString::Format(wxT("%ld"), counter);
        ++counter;
        if (IsDescriptionFree(manager, candidate))
            return candidate;
    }
    return wxString();
}

} // namespace norvane
