// The first page of the matching wizard: the choice of the workflow and the
// lists of saved sessions to resume or to update.
//
// WelcomePage lays out the page panels and the welcome heading;
// WelcomePrintPage adds the workflow choices, the two session lists and the
// delete button, loads a chosen session file into the session object and
// reconnects a resumed session's servers when the page is left.
//
// The sessions are the folders of <documents>/Halvo Lumora 4/Norvane that
// are not hidden and hold "Norvane.xml"; both lists are sorted by name.
#pragma once

#include <wx/panel.h>
#include <wx/sizer.h>

#include "norvane/wizard/rurirezupage.h"
#include "platform/ZARovidez/zarovidez.h"

class wxButton;
class wxCheckBox;
class wxRadioButton;
class wxStaticText;

namespace norvane {

class BottomBorder;
class CMatchSession;

// Control ids of the welcome page.
enum
{
    ID_WELCOME_WORKFLOW_RADIO = 3329,
    ID_WELCOME_RESUME_CHECK = 3330,
    ID_WELCOME_RESUME_LIST = 3331,
    ID_WELCOME_UPDATE_LIST = 3332,
    ID_WELCOME_DELETE_SESSION = 3344,
};

// The session lists: a combo box with a simple border and a grey text
// while disabled; mouse events pass through unchanged.
class CCustomChoiceBox : public CNComboBox
{
public:
    // `position` is not used (the default position is).
    CCustomChoiceBox(wxWindow *parent, wxWindowID id, const wxPoint &position, const wxSize &size);

private:
    void OnMouse(wxMouseEvent &event);

    wxDECLARE_EVENT_TABLE();
};

class WelcomePage : public RurirezuPage
{
public:
    WelcomePage(RurirezuWizard *wizard, int pageId, int navigationIndex);

    void CreateControls() override = 0;

    // The heading and subtitle ("Welcome", the line below it).
    wxStaticText *GetHeading() const { return m_heading; }
    wxStaticText *GetSubtitle() const { return m_subtitle; }
    // Whether the heading is set in bold: not under Simplified Chinese.
    static bool UseBoldHeading();

protected:
    wxPanel *m_mainPanel = nullptr;
    wxBoxSizer *m_mainSizer = nullptr;

private:
    void CreateWelcomePanel();

    wxStaticText *m_heading = nullptr;
    wxStaticText *m_subtitle = nullptr;
};

class WelcomePrintPage : public WelcomePage
{
public:
    WelcomePrintPage(RurirezuWizard *wizard, int pageId, int navigationIndex);

    void CreateControls() override;
    bool OnEnterPage(bool forward) override;
    bool OnLeavePage(bool forward) override;

    // Saved sessions.
    void FillResumeSessionList();
    void FillUpdateSessionList();
    // True when the session file counts as resumable: its completion text
    // is "false", or it has no readable completion element.
    static bool IsSessionIncomplete(const wxString &sessionFilePath);
    // Reads the session file of the current session name into the session
    // object; false when the file exists but cannot be read (`*tooLarge`
    // set, when given, for a file larger than kMaxSessionFileSize).
    bool ReadSessionFile(bool *tooLarge = nullptr);
    // Connects the resumed session's servers; false (after a message) when
    // one cannot be reached.
    bool ReconnectServers();

    // The page's controls (tests and layout).
    wxRadioButton *GetCalibrationChoice() const { return m_calibrationRadio; }
    wxRadioButton *GetDeviceLinkChoice() const { return m_deviceLinkRadio; }
    wxRadioButton *GetUpdateChoice() const { return m_updateRadio; }
    wxCheckBox *GetResumeCheck() const { return m_resumeCheck; }
    CCustomChoiceBox *GetResumeList() const { return m_resumeList; }
    CCustomChoiceBox *GetUpdateList() const { return m_updateList; }
    wxButton *GetDeleteButton() const { return m_deleteButton; }
    wxStaticText *GetSessionNameLabel() const { return m_sessionNameLabel; }
    BottomBorder *GetBottomBorder() const { return m_bottomBorder; }

    void OnWorkflowRadio(wxCommandEvent &event);
    void OnResumeCheck(wxCommandEvent &event);
    void OnResumeSessionChanged(wxCommandEvent &event);
    void OnUpdateSessionChanged(wxCommandEvent &event);
    void OnDeleteSession(wxCommandEvent &event);

private:
    // The names of the listed sessions: complete ones or resumable ones,
    // sorted; false when the sessions folder cannot be opened.
    static bool ListSessions(bool complete, wxArrayString &names);
    void FillList(CCustomChoiceBox *list, bool complete);
    void LoadSelectedSession(CCustomChoiceBox *list);
    // A session is selected in `list` and its file did not fail to read.
    bool SelectedSessionUsable(CCustomChoiceBox *list) const;
    void SetHint(const wxString &text);
    void Relayout();
    void ChainWizardPages();

    CMatchSession &m_session;
    wxRadioButton *m_calibrationRadio = nullptr;
    wxCheckBox *m_resumeCheck = nullptr;
    CCustomChoiceBox *m_resumeList = nullptr;
    wxButton *m_deleteButton = nullptr;
    wxRadioButton *m_deviceLinkRadio = nullptr;
    wxRadioButton *m_updateRadio = nullptr;
    wxStaticText *m_sessionNameLabel = nullptr;
    CCustomChoiceBox *m_updateList = nullptr;
    wxBoxSizer *m_infoSizer = nullptr;
    BottomBorder *m_bottomBorder = nullptr;

    wxDECLARE_EVENT_TABLE();
};

} // namespace norvane
