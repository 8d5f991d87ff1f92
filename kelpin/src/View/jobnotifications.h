// The job-setup notifications: three settings of the customer's job that
// make a verification less meaningful (embedded colour spaces, CMYK
// simulation "none", colour management off). CJobNotifications decides which
// apply and remembers, through the preferences' notification flags, which
// the user has seen; NotificationsDialog shows them.
#pragma once

#include <map>
#include <vector>

#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/string.h>

#include "common-ui/commondlg.h"

class wxButton;
namespace commonui {
class KVTStaticBitmap;
}

namespace kelpin {

struct JobNotification
{
    int kind = 0; // 0 embedded colour spaces, 1 CMYK simulation none, 2 colour management off
    wxString title;
    wxString message;
    bool seen = false; // true: must not be shown
};

using JobNotificationList = std::vector<JobNotification>;

class CJobNotifications
{
public:
    static CJobNotifications &Instance();

    CJobNotifications();
    CJobNotifications(const CJobNotifications &) = delete;
    CJobNotifications &operator=(const CJobNotifications &) = delete;

    // Rebuilds the three notifications; a notification is seen when the
    // preferences' flag of its title reads "true" (any letter case).
    void BuildItems();
    // Appends to `list` copies of the notifications that apply to the work
    // job (the session's work-job id, attributes read with fall-back to
    // their defaults) and are not seen. Nothing while the preferences'
    // notification checks are off.
    void CollectApplicable(JobNotificationList &list) const;
    // The dialog showed the notification of `kind`: ticked, its flag is
    // stored "true" at once; otherwise it is silenced in memory until
    // ResetPendingFlags.
    void RecordShown(int kind, bool ticked);
    // Puts the flags of notifications shown without the tick back to
    // "false" (in memory) and clears the pending map.
    void ResetPendingFlags();

    const JobNotificationList &GetItems() const { return m_items; }
    bool HasPending() const { return m_dirty; }

    // The three notifications of the table, not seen.
    static JobNotificationList MakeDefaultItems();

private:
    JobNotificationList m_items;
    std::map<wxString, wxString> m_pending;
    bool m_dirty = false;
};

// The modal dialog with the notifications of one list (405 x 523, title
// "Halvo Kelpin"). OK (5100) records each shown notification with the state
// of the check box; Cancel (5101) and the close box record nothing.
class NotificationsDialog : public commonui::KVTCommonDlg
{
public:
    enum
    {
        ID_NOTIFICATIONS_OK = 5100,
        ID_NOTIFICATIONS_CANCEL = 5101,
        ID_NOTIFICATIONS_HELP = 5009,
        ID_NOTIFICATIONS_HELP_COMMAND = 10002,
        ID_NOTIFICATIONS_CTRL_W = 109,
    };
    static constexpr wchar_t kHelpPage[] = L"KLPNotifications.html";

    explicit NotificationsDialog(const JobNotificationList &notifications);
    ~NotificationsDialog() override;

    wxCheckBox *GetCheckBox() const { return m_checkBox; }
    wxButton *GetOkButton() const { return m_okButton; }
    wxButton *GetCancelButton() const { return m_cancelButton; }
    commonui::KVTStaticBitmap *GetHelpIcon() const { return m_helpIcon; }
    // The block of `kind` (0 to 2): its title text and whether it is shown.
    wxStaticText *GetTitleText(int kind) const;
    bool IsBlockShown(int kind) const;

protected:
    void OnInitDialog(wxInitDialogEvent &event);
    void OnOK(wxCommandEvent &event);
    void OnHelp(wxCommandEvent &event);

    void CreateControls();
    void CreateButtonPanel(wxSizer *sizer);
    void ShowNotifications();

private:
    struct Block
    {
        wxBoxSizer *sizer = nullptr;
        commonui::KVTStaticBitmap *icon = nullptr;
        wxStaticText *title = nullptr;
        wxStaticText *message = nullptr;
    };

    JobNotificationList m_notifications;
    Block m_blocks[3];
    wxBoxSizer *m_blockSizer = nullptr;
    wxCheckBox *m_checkBox = nullptr;
    wxButton *m_okButton = nullptr;
    wxButton *m_cancelButton = nullptr;
    commonui::KVTStaticBitmap *m_helpIcon = nullptr;
    bool m_controlsCreated = false;

    wxDECLARE_EVENT_TABLE();
};

} // namespace kelpin
