/*
 * Picks which of three notices about a job's color handling apply to the work job, shows them in a
 * dialog and remembers which ones the user has dealt with. BuildItems sets up the notices with
 * their seen marks from the preferences and has to run before CollectApplicable, which filters
 * them by those marks and by the job's attributes. The dialog shows the list it was given, and its
 * OK button reports every entry to RecordShown. Without the tick the flag set there is temporary,
 * and ResetPendingFlags later turns it back. A notice's kind, 0 to 2, links the job test, the item
 * and the dialog block.
 */
#include "kelpin/src/View/jobnotifications.h"

#include <loki/Singleton.h>

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/statline.h>

#include "common-ui/preferences.h"
#include "common-ui/staticbitmap.h"
#include "kelpin/src/Model/verifysession.h"
#include "kelpin/src/Util/texthelpers.h"
#include "kelpin/src/View/viewservices.h"

namespace kelpin {

namespace {

// Loki creates the object on first use and destroys it at program exit; with DefaultLifetime, an
// access after that destruction throws.
typedef Loki::SingletonHolder<CJobNotifications, Loki::CreateUsingNew, Loki::DefaultLifetime>
    JobNotificationsHolder;

// Reads one attribute of the work job with fall-back to its default; false
// when the read failed.
bool ReadWorkJobAttribute(const wxString &key, wxString &value)
{
    const ViewServices &services = GetViewServices();
    if (!services.getJobAttribute)
        return false;
    // The hook answers 0 for success, so any other code counts as a failed read.
    return services.getJobAttribute(CVerifySession::Instance().GetWorkJobId(), key, value, true) == 0;
}

// Tells whether the notice of this kind fits the work job's present attributes. An attribute that
// cannot be read, or an empty simulation value, means no notice.
bool Applies(int kind)
{
    if (kind == 0) {
        wxString rgb;
        wxString cmyk;
        // The result of this read is not checked: if it fails, the CMYK value alone can still
        // decide.
        ReadWorkJobAttribute(wxT("KVEmbeddedRGB"), rgb);
        if (!ReadWorkJobAttribute(wxT("KVEmbeddedCMYK"), cmyk))
            return false;
        if (rgb.empty() && cmyk.empty())
            return false;
        // Only "Off" for both, in any letter case, suppresses the notice. For example, RGB "Off"
        // with CMYK "On" still applies, and so does RGB "Off" with an empty CMYK value.
        return !(rgb.IsSameAs(wxT("Off"), false) && cmyk.IsSameAs(wxT("Off"), false));
    }
    wxString simulation;
    if (!ReadWorkJobAttribute(wxT("KVSimulation"), simulation) || simulation.empty())
        return false;
    if (kind == 1)
        return simulation.IsSameAs(wxT("NONE"), false) || simulation.IsSameAs(wxT("SIMNONE"), false);
    // Reached by every kind other than 0 and 1, so a new kind needs its own branch above.
    return simulation.IsSameAs(wxT("MATCHCOPY"), false);
}

} // namespace

// ---- CJobNotifications ---------------------------------------------------

CJobNotifications &CJobNotifications::Instance()
{
    return JobNotificationsHolder::Instance();
}

CJobNotifications::CJobNotifications() = default;

// Texts are stored untranslated, because the title is also the key of the notice's flag in the
// preferences; translation happens only on display. Changing a title therefore detaches the flags
// already stored under the old one.
JobNotificationList CJobNotifications::MakeDefaultItems()
{
    JobNotificationList items(3);
    items[0].kind = 0;
    items[0].title = wxT("Embedded color spaces:");
    items[0].message = wxT("Measurement pages will use the source color spaces\n"
                           "specified in Job Properties. If your job uses different\n"
                           "embedded profiles, verification results will be irrelevant.");
    items[1].kind = 1;
    items[1].title = wxT("CMYK Simulation: none");
    items[1].message = wxT("CMYK objects are not color managed, only calibrated.\n"
                           "The output profile will be used for color evaluation\n"
                           "of CMYK patches.");
    items[2].kind = 2;
    items[2].title = wxT("Quillar OFF");
    items[2].message = wxT("Output is not color managed and not calibrated. Results\n"
                           "are therefore unpredictable. You may still evaluate this\n"
                           "mode for exploration purposes.");
    return items;
}

// Starts from fresh defaults each time, so seen marks held in memory are replaced by what the
// preferences say. A title without a flag counts as not seen.
void CJobNotifications::BuildItems()
{
    m_items = MakeDefaultItems();
    const commonui::StringHashMap flags = commonui::CPreferences::Instance().GetNotificationFlags();
    if (flags.empty())
        return;
    for (JobNotification &item : m_items) {
        const auto found = flags.find(item.title);
        item.seen = found != flags.end() && found->second.IsSameAs(wxT("true"), false);
    }
}

// Appends to the list without clearing it. The seen mark is tested first, which spares the
// attribute reads for notices that would be dropped anyway.
void CJobNotifications::CollectApplicable(JobNotificationList &list) const
{
    if (!commonui::CPreferences::Instance().IsNotificationCheckEnabled())
        return;
    for (const JobNotification &item : m_items) {
        if (item.seen)
            continue;
        if (Applies(item.kind))
            list.push_back(item);
    }
}

// Records the user's answer for one notice; an unknown kind changes nothing. Ticked, the notice is
// marked seen here and the flags are saved at once. Unticked, the preference becomes "true"
// without a save from here, and "false" is queued for ResetPendingFlags. The item's own seen mark
// stays unchanged in that case, so the notice drops out only once BuildItems reads the flag again.
void CJobNotifications::RecordShown(int kind, bool ticked)
{
    JobNotification *item = nullptr;
    for (JobNotification &candidate : m_items)
        if (candidate.kind == kind)
            item = &candidate;
    if (!item)
        return;
    commonui::CPreferences &preferences = commonui::CPreferences::Instance();
    if (ticked) {
        preferences.SetNotificationFlag(item->title, wxT("true"));
        item->seen = true;
        preferences.SaveNotificationFlags();
    } else {
        m_dirty = true;
        m_pending[item->title] = wxT("false");
        preferences.SetNotificationFlag(item->title, wxT("true"));
    }
}

// Ends the temporary suppression by writing the queued "false" values back to the preferences. The
// items are not touched and nothing is saved here, so BuildItems must run before CollectApplicable
// can offer these notices again.
void CJobNotifications::ResetPendingFlags()
{
    if (m_dirty) {
        commonui::CPreferences &preferences = commonui::CPreferences::Instance();
        for (const auto &pending : m_pending)
            preferences.SetNotificationFlag(pending.first, pending.second);
        m_pending.clear();
    }
    m_dirty = false;
}

// ---- NotificationsDialog -------------------------------------------------

wxBEGIN_EVENT_TABLE(NotificationsDialog, commonui::KVTCommonDlg)
    EVT_INIT_DIALOG(NotificationsDialog::OnInitDialog)
    EVT_BUTTON(NotificationsDialog::ID_NOTIFICATIONS_OK, NotificationsDialog::OnOK)
    EVT_BUTTON(NotificationsDialog::ID_NOTIFICATIONS_HELP, NotificationsDialog::OnHelp)
    EVT_MENU(NotificationsDialog::ID_NOTIFICATIONS_HELP_COMMAND, NotificationsDialog::OnHelp)
wxEND_EVENT_TABLE()

NotificationsDialog::NotificationsDialog(const JobNotificationList &notifications)
    : commonui::KVTCommonDlg(nullptr, wxID_ANY, wxT("Halvo Kelpin"), wxDefaultPosition,
                             wxSize(405, 523), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_notifications(notifications)
{
    // A caller reading the return code before anything else has set it gets wxID_OK.
    SetReturnCode(wxID_OK);
    SetBackgroundColour(wxColour(234, 234, 234));
}

NotificationsDialog::~NotificationsDialog() = default;

wxStaticText *NotificationsDialog::GetTitleText(int kind) const
{
    return kind >= 0 && kind < 3 ? m_blocks[kind].title : nullptr;
}

// Asks the title's own visibility flag, which the block sizer switches, so a block can count as
// shown while the dialog itself is hidden. The title test covers a dialog whose controls are not
// built yet.
bool NotificationsDialog::IsBlockShown(int kind) const
{
    if (kind < 0 || kind >= 3 || !m_blocks[kind].title)
        return false;
    return m_blocks[kind].title->IsShown();
}

void NotificationsDialog::OnInitDialog(wxInitDialogEvent &event)
{
    // Accelerators arrive as menu commands, which is why the help command has an EVT_MENU entry
    // beside the button entry of the help icon.
    wxAcceleratorEntry entries[3];
    entries[0].Set(wxACCEL_NORMAL, WXK_F1, ID_NOTIFICATIONS_HELP_COMMAND);
    entries[1].Set(wxACCEL_ALT | wxACCEL_SHIFT, WXK_F1, ID_NOTIFICATIONS_HELP_COMMAND);
    entries[2].Set(wxACCEL_CTRL, 'W', ID_NOTIFICATIONS_CTRL_W);
    SetAcceleratorTable(wxAcceleratorTable(3, entries));
    // The event comes again when the dialog is shown again: the controls may be built only once,
    // while the notices are filled in each time.
    if (!m_controlsCreated) {
        CreateControls();
        m_controlsCreated = true;
    }
    ShowNotifications();
    event.Skip();
}

void NotificationsDialog::CreateControls()
{
    const wxColour panelColour(234, 234, 234);
    const wxFont boldFont = MakeDialogFont(8, wxFONTWEIGHT_BOLD);
    const wxFont normalFont = MakeDialogFont(8, wxFONTWEIGHT_NORMAL);

    auto *mainSizer = new wxBoxSizer(wxVERTICAL);
    mainSizer->SetMinSize(-1, 460);

    auto *panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxBORDER_NONE | wxTAB_TRAVERSAL);
    panel->SetBackgroundColour(panelColour);
    auto *panelSizer = new wxBoxSizer(wxVERTICAL);
    m_blockSizer = new wxBoxSizer(wxVERTICAL);
    // The minimum height keeps the hint below from moving up when only one or two blocks are
    // visible.
    m_blockSizer->SetMinSize(-1, 400);
    panelSizer->Add(m_blockSizer, 0, wxEXPAND);

    const wxBitmap info = LoadXrcBitmap(wxT("Pellith::InfoImg"));
    for (Block &block : m_blocks) {
        block.sizer = new wxBoxSizer(wxVERTICAL);
        // The gap belongs to the block's own sizer, so hiding a block removes its spacing too.
        block.sizer->AddSpacer(30);
        auto *titleRow = new wxBoxSizer(wxHORIZONTAL);
        block.icon = new commonui::KVTStaticBitmap(panel, wxID_ANY, info);
        block.icon->SetBackgroundColour(panelColour);
        titleRow->Add(block.icon, 0, wxALIGN_CENTER_VERTICAL);
        block.title = new wxStaticText(panel, wxID_ANY, wxEmptyString);
        block.title->SetFont(boldFont);
        titleRow->Add(block.title, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
        block.sizer->Add(titleRow, 0);
        block.message = new wxStaticText(panel, wxID_ANY, wxEmptyString);
        block.message->SetFont(normalFont);
        block.sizer->Add(block.message, 0, wxLEFT, 30);
        m_blockSizer->Add(block.sizer, 0, wxEXPAND);
    }

    panelSizer->AddSpacer(30);
    auto *hint = new wxStaticText(panel, wxID_ANY, _("Click the help icon for additional information."));
    hint->SetFont(normalFont);
    panelSizer->Add(hint, 0, wxLEFT, 30);
    // Takes up the spare height, which holds the check box at the bottom of the panel.
    panelSizer->AddStretchSpacer();
    m_checkBox = new wxCheckBox(panel, wxID_ANY, _("Show only new notifications."));
    panelSizer->Add(m_checkBox, 0, wxLEFT, 5);
    panel->SetSizer(panelSizer);
    mainSizer->Add(panel, 1, wxEXPAND | wxALL, 10);

    mainSizer->Add(new wxStaticLine(this), 0, wxEXPAND);
    CreateButtonPanel(mainSizer);
    SetSizer(mainSizer);
    Layout();
}

void NotificationsDialog::CreateButtonPanel(wxSizer *sizer)
{
    auto *panel = new wxPanel(this, wxID_ANY);
    panel->SetBackgroundColour(wxColour(215, 215, 215));
    auto *row = new wxBoxSizer(wxHORIZONTAL);
    m_helpIcon = new commonui::KVTStaticBitmap(panel, ID_NOTIFICATIONS_HELP,
                                               LoadXrcBitmap(wxT("Pellith::Help")));
    m_helpIcon->SetBackgroundColour(wxColour(215, 215, 215));
    row->Add(m_helpIcon, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->Add(135, 0);
    m_okButton = new wxButton(panel, ID_NOTIFICATIONS_OK, _("OK"));
    row->Add(m_okButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_cancelButton = new wxButton(panel, ID_NOTIFICATIONS_CANCEL, _("Cancel"));
    row->Add(m_cancelButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    panel->SetSizer(row);
    sizer->Add(panel, 0, wxEXPAND);
    m_okButton->SetDefault();
    m_okButton->SetFocus();
}

// Hides every block before showing the listed ones, so nothing remains from an earlier showing.
// Blocks keep their fixed order by kind, whatever the order of the list.
void NotificationsDialog::ShowNotifications()
{
    for (Block &block : m_blocks)
        m_blockSizer->Hide(block.sizer, true);
    for (const JobNotification &item : m_notifications) {
        // The kind is used as an array index next, so values outside 0 to 2 must be skipped.
        if (item.kind < 0 || item.kind > 2)
            continue;
        Block &block = m_blocks[item.kind];
        block.title->SetLabel(wxGetTranslation(item.title));
        block.message->SetLabel(wxGetTranslation(item.message));
        m_blockSizer->Show(block.sizer, true, true);
    }
    // The new labels and visibility change the sizes, so the sizers have to be run again.
    Layout();
}

// One tick answers for all the notices in the list, including any whose kind had no block to show.
void NotificationsDialog::OnOK(wxCommandEvent &)
{
    const bool ticked = m_checkBox && m_checkBox->GetValue();
    for (const JobNotification &item : m_notifications)
        CJobNotifications::Instance().RecordShown(item.kind, ticked);
    // EndModal is valid only inside a modal loop; a modeless dialog is hidden instead and
    // continues to exist.
    if (IsModal()) {
        EndModal(wxID_OK);
    } else {
        SetReturnCode(wxID_OK);
        Hide();
    }
}

void NotificationsDialog::OnHelp(wxCommandEvent &)
{
    ShowHelpTopic(kHelpPage);
}

} // namespace kelpin
