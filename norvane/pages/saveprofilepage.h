// SaveProfilePage: the page on which the user names the profile the wizard
// has produced, adds comments and a media name, and presses Next to have it
// built on a worker thread behind a progress dialog, optionally optimised,
// and installed on the server of every printer of the session, linked to
// that printer's calibration set. Names that clash on a server are resolved
// with OverwriteExistingProfileDlg.
//
// The page owns its worker threads (joinable): it stops them through the
// progress protocol and Delete (which waits) and deletes them only after
// they have ended. The threads report through posted button-clicked events
// (ID_SAVE_PROGRESS, ID_OPTIMIZE_PROGRESS, ID_MESSAGE_REQUEST).
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <vector>

#include <wx/textctrl.h>
#include <wx/thread.h>
#include <wx/timer.h>

#include "norvane/wizard/rurirezupage.h"

class ProfilesManager;
class wxBoxSizer;
class wxPanel;
class wxStaticText;

namespace commonui {
class wxKVTProgressDialog;
}

namespace norvane {

class SaveProfileThread;
class OptimizeProfileThread;

enum
{
    ID_SAVE_DESCRIPTION = 3164,
    ID_SAVE_COMMENTS = 3165,
    ID_SAVE_MEDIA = 3302,
};

// A text field whose Ctrl+A selects the whole text; a text change of the
// description field (id 3164) gives the field the focus and goes no
// further.
class CCustomTextCtrl : public wxTextCtrl
{
public:
    CCustomTextCtrl(wxWindow *parent, wxWindowID id, const wxString &value = wxEmptyString,
                    const wxPoint &position = wxDefaultPosition,
                    const wxSize &size = wxDefaultSize, long style = 0,
                    const wxValidator &validator = wxDefaultValidator,
                    const wxString &name = wxTextCtrlNameStr);

private:
    void OnChar(wxKeyEvent &event);
    void OnTextChanged(wxCommandEvent &event);

    wxDECLARE_EVENT_TABLE();
};

class SaveProfilePage : public RurirezuPage
{
public:
    SaveProfilePage(RurirezuWizard *wizard, int pageId = 8, int navigationIndex = 7);
    // Stops and joins a thread that still runs.
    ~SaveProfilePage() override;

    void CreateControls() override;
    bool OnEnterPage(bool forward) override;
    bool OnLeavePage(bool forward) override;

    // Progress protocol, asked by the saving thread from its own thread.
    void SetProgressContinue(bool doContinue) override;
    bool GetProgressContinue() override;
    bool IsProgressCancelled() override;

    // Checks the description against every server, builds and saves the
    // profile, optimises it when asked and installs it on every printer of
    // the session. False (after its message) keeps the user on the page.
    bool SaveAndInstallProfiles();
    // Builds the profile on the saving thread behind a progress dialog and
    // writes it into the temporary profile folder as the safe form of
    // `fileName`; on success the path is the session's temporary profile
    // path. False when cancelled, failed or a stopped save still winds down.
    bool SaveProfileLocally(const wxString &fileName);
    // Installs the saved profile on one printer's server and links it to
    // the printer's calibration set; false after its message. A profile
    // whose link the server refused stays installed and is recorded, so
    // that a later Next with the same description only links it. A profile
    // this page installed on the printer before from other calibration
    // sets or measurements is replaced: removed once the new one is linked.
    bool InstallOutputProfile(const wxString &printerId, const wxString &profilePath,
                              const wxString &serverName);
    // Asks for a free description with the overwrite dialog until the user
    // enters one (1, `newDescription` set) or cancels (0).
    int ResolveNameClash(ProfilesManager *manager, const wxString &description,
                         wxString &newDescription, bool cannotOverwrite);
    // The first description the server does not carry: `text` + `suffix` +
    // a counter from 1, or, when `text` already ends in `suffix` and a
    // number above 0, that number onwards. The counter wraps from 32766 to
    // 1; after one full round without a free description the answer is
    // empty.
    static wxString MakeUniqueDescription(ProfilesManager *manager, const wxString &text,
                                          const wxString &suffix);

    // The file name with every character removed that a file name may not
    // hold on any platform (\ / : " < > | * ? and control characters).
    static wxString SafeFileName(const wxString &name);
    // True when something usable as a file name is left of the profile
    // description: ".icc" at its end aside, its safe name is neither empty,
    // blanks alone, "." nor "..".
    static bool IsUsableProfileName(const wxString &description);
    // The file written for the profile named `fileName`: its safe name with
    // any extension replaced by ".icc" in `folder`; empty when nothing
    // usable is left of the name.
    static wxString ProfileTargetPath(const wxString &folder, const wxString &fileName);

    // The pause after a plain upload (2000 ms); tests replace it. An empty
    // function restores the real sleep.
    using SleepFunction = std::function<void(int milliseconds)>;
    static void SetSleepFunction(SleepFunction sleep);

    CCustomTextCtrl *GetDescriptionField() const { return m_descriptionField; }
    CCustomTextCtrl *GetCommentsField() const { return m_commentsField; }
    CCustomTextCtrl *GetMediaField() const { return m_mediaField; }
    wxStaticText *GetMediaLabel() const { return m_mediaLabel; }
    // The progress dialog of the running save (null when none).
    commonui::wxKVTProgressDialog *GetSaveProgressDialog() const { return m_saveDialog; }
    commonui::wxKVTProgressDialog *GetOptimizeProgressDialog() const { return m_optimizeDialog; }
    int GetLastSaveProgress() const { return m_lastSaveProgress; }

protected:
    // The device-link workflow (mode 2): builds and installs one device
    // link per printer. Not part of this page's output-profile work; the
    // base answers false (nothing installed).
    virtual bool CreateAndInstallDeviceLinks() { return false; }
    // The check of the description typed for a profile or a device link
    // (IsUsableProfileName): false after "Please enter a valid profile
    // name.", with the description field given the focus.
    bool CheckProfileName(const wxString &description);

private:
    void OnSaveProgress(wxCommandEvent &event);
    void OnOptimizeDone(wxCommandEvent &event);
    void OnMessageRequest(wxCommandEvent &event);
    void OnOptimizeTimer(wxTimerEvent &event);

    // Gives the description field the focus with its whole text selected,
    // when the page is the one shown.
    void FocusDescription();

    // Decides the save's outcome (the first decision holds) and ends the
    // save dialog's modal run with it.
    void EndSaveDialog(int outcome);
    // Destroys the dialog whose run EndSaveDialog ended.
    void DestroyEndedSaveDialog();
    // Joins and deletes the saving thread (stopping it first when `stop`),
    // then, when `handlePosted`, handles what it posted.
    void FinishSaveThread(bool stop, bool handlePosted = true);
    // Runs the optimiser on the saved profile behind its progress dialog.
    void OptimizeProfile(const wxString &path);
    // Whether the description's profile is already on this printer from an
    // earlier Next of this page.
    bool AlreadyInstalled(const wxString &printerId) const;
    // Links the profile installed on the printer to its calibration set
    // and removes the temporary profile of profiling, when its link is
    // still missing, then removes the profiles it replaces; false after its
    // message when the server refuses the link or a removal.
    bool LinkInstalledProfile(const wxString &printerId, const wxString &serverName);
    // Removes the profiles of the printer that a newer one replaces, each
    // with the data set it was linked to when nothing else names that set
    // any more; false after its message when the server refuses a removal.
    // A profile the server keeps because the printer's default output
    // profile or a device link names it (or that cannot be read) is told
    // (the message says which) and marked in m_keptEarlier: the other
    // printers still get their profiles, and the page then stays. A profile
    // not removed stays recorded as replaced.
    bool RemoveReplacedProfiles(const wxString &printerId, const wxString &serverName);
    // Before a new description: every profile of the earlier description
    // that this page installed is linked to its calibration set or, when
    // that is refused or it was built from other calibration sets or
    // measurements, removed; false after its message when neither is
    // possible.
    bool SettleEarlierProfiles(const wxString &inputs);
    // What the profile is built from and linked to: the calibration set of
    // every printer and the contents of the measured files.
    static wxString SessionInputs();
    // Whether the output profile `profileId` of the printer is one this
    // page installed.
    bool IsOwnProfile(const wxString &printerId, const wxString &profileId) const;
    // Whether the description is free on the printer's server, profiles
    // this page installed there aside.
    bool IsFreeForOwnProfile(ProfilesManager *manager, const wxString &printerId,
                             const wxString &description) const;

    int m_lastSaveProgress = 0;
    CCustomTextCtrl *m_descriptionField = nullptr;
    CCustomTextCtrl *m_commentsField = nullptr;
    CCustomTextCtrl *m_mediaField = nullptr;
    SaveProfileThread *m_saveThread = nullptr;
    commonui::wxKVTProgressDialog *m_saveDialog = nullptr;
    commonui::wxKVTProgressDialog *m_endedSaveDialog = nullptr;
    std::atomic<bool> m_cancelRequested{false};
    wxCriticalSection m_critical;
    std::atomic<bool> m_progressContinue{true};
    OptimizeProfileThread *m_optimizeThread = nullptr;
    commonui::wxKVTProgressDialog *m_optimizeDialog = nullptr;
    wxTimer m_optimizeTimer;
    wxPanel *m_panel = nullptr;
    ProfilesManager *m_profilesManager = nullptr;
    int m_profileKind = 2;
    wxBoxSizer *m_mainSizer = nullptr;
    wxBoxSizer *m_fieldSizer = nullptr;
    wxBoxSizer *m_mediaSizer = nullptr;
    wxStaticText *m_commentsLabel = nullptr;
    wxStaticText *m_mediaLabel = nullptr;

    // The outcome of the current save's modal run: wxID_OK when the thread
    // wrote the profile, wxID_CANCEL when it was cancelled or failed.
    int m_saveOutcome = 0;
    // A profile this page installed on a printer's server.
    struct InstalledProfile {
        wxString serverDescription; // the description on the server
        wxString profileId;         // the server's id of the profile
        wxString linkedSet;         // the calibration set it links; empty while unlinked
        wxString inputs;            // SessionInputs when it was built
    };
    // The profile installed by earlier Nexts of this page: its description
    // and what it is on each printer id's server.
    wxString m_installedDescription;
    std::map<wxString, InstalledProfile> m_installedOn;
    // Per printer id, profiles this page installed that a newer one
    // replaces; removed once the newer one is linked and the server lets
    // them go.
    std::map<wxString, std::vector<InstalledProfile>> m_replacedOn;
    // Set when a server kept an earlier profile during this Next (see
    // RemoveReplacedProfiles).
    bool m_keptEarlier = false;

    wxDECLARE_EVENT_TABLE();
};

} // namespace norvane
