// RurirezuWizard: the modal window in which a whole matching session runs.
// A wxWizard with its own layout: the page area (at least 530 x 650), a
// dark button strip with the help bitmap and the Cancel, Back and Next
// buttons, and a navigation panel that is built, kept up to date and
// hidden. It moves along the page chain through the page protocol
// (norvane/wizard/rurirezupage.h), jumps to a page by its id, opens the
// help topic of the current page and ends the program when the user
// cancels, closes the window or presses Next ("Done") on the last page.
//
// Which pages exist and how they are chained is the business of the
// concrete wizard (PrintPatchesWizard), which implements the abstract
// operations.
//
// wxWizard destroys a wizard it did not start itself when it sees the
// finished or cancel notification; this class handles both notifications
// after other handlers have seen them and never passes them on, so the end
// of a chain leaves the wizard alive and usable.
#pragma once

#include <functional>

#include <wx/sizer.h>
#include <wx/wizard.h>

#include "common-ui/wizardsizer.h"

namespace commonui {
class KVTStaticBitmap;
}
class wxButton;

namespace norvane {

class RurirezuPage;
class LeftNavigationPanel;
class RurirezuWizard;

// Ids of the frame's controls and commands.
enum
{
    ID_WIZARD_NEXT = 5106,        // wxID_FORWARD
    ID_WIZARD_BACK = 5107,        // wxID_BACKWARD
    ID_WIZARD_CANCEL = 5101,      // wxID_CANCEL
    ID_WIZARD_HELP_BITMAP = 5009, // wxID_HELP
    ID_WIZARD_F1 = 3304,          // menu command of the F1 accelerator
};

// The sizer of the page area (shared with the verification wizard).
using commonui::wxWizardSizerExtended;

// What the frame asks of the application; the program installs these at
// start-up, tests replace them.
struct WizardAppHooks
{
    // The application's exit routine, called at the end of every cancel,
    // close and Done.
    std::function<void()> exitRoutine;
    // Opens a help topic (a page name such as "Norvane.html").
    std::function<void(const wxString &topic)> showHelpTopic;
    // Shows the help-file information dialog of a help topic, modally.
    std::function<void(const wxString &topic)> showHelpToolDialog;
};

class RurirezuWizard : public wxWizard
{
public:
    // wxWizard's default construction, the image resources loaded the first
    // time in the process, Init, then Create.
    RurirezuWizard(wxWindow *parent, wxWindowID id, const wxString &title,
                   const wxPoint &position = wxDefaultPosition,
                   long style = wxDEFAULT_DIALOG_STYLE);
    ~RurirezuWizard() override;

    // wxDialog::Create with the default size, then CreateButtonPanel.
    bool Create(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &position,
                long style);

    // wxWizard operations replaced by the frame.
    wxWizardPage *GetCurrentPage() const override;
    void SetPageSize(const wxSize &size) override;
    wxSize GetPageSize() const override;
    wxSizer *GetPageAreaSizer() const override;
    void SetBorder(int border) override;
    // Makes `page` current (null: the end of the chain ends the wizard with
    // the OK code); false when the page-changing notification was vetoed.
    bool ShowPage(wxWizardPage *page, bool goingForward = true) override;

    // The frame's own operations.
    virtual void Init();
    virtual RurirezuPage *CreatePages() = 0;
    // Starts the wizard with `firstPage` and runs it modally; true when it
    // ended with the OK code (the chain ran out).
    virtual bool Run(RurirezuPage *firstPage);
    virtual void FitToPages(RurirezuPage *firstPage);
    virtual void ChainPages(int ignored = 0) = 0;
    virtual bool ShowNext();
    virtual bool ShowPrev();
    virtual void AddNavigationSteps() = 0;
    // Builds and runs the wizard; answers Run's result.
    virtual bool Setup() = 0;
    // Called just before the dialog ends on Cancel.
    virtual void OnClosing() {}

    // What pages call through their wizard pointer.
    void ShowBackButton(bool show);
    void EnableBackButton(bool enable);
    void EnableNextButton(bool enable);
    void FocusNextButton();
    void SetNextButtonLabel(const wxString &label);
    // Moves straight to the page with `pageId` along the chain (forward:
    // next links first, then previous links; backward: the other way
    // round). False when the page-changing notification was vetoed; true
    // otherwise, also when no page has the id (nothing changes then).
    bool JumpToPage(int pageId, bool forward);

    void AddNavigationStep(const wxString &label);
    void UpdateNavigationPanel();
    // The help topic of the current page.
    wxString GetHelpTopic() const;

    void MarkStarted() { m_started = true; }
    bool IsStarted() const { return m_started; }
    bool HasButtons() const { return m_backButton != nullptr; }

    wxButton *GetNextButton() const { return m_nextButton; }
    wxButton *GetBackButton() const { return m_backButton; }
    wxButton *GetCancelButton() const { return m_cancelButton; }
    commonui::KVTStaticBitmap *GetHelpBitmap() const { return m_helpBitmap; }
    LeftNavigationPanel *GetNavigationPanel() const { return m_navigationPanel; }
    wxPanel *GetButtonStrip() const { return m_buttonStrip; }

    // The hooks in use (process-wide).
    static WizardAppHooks &AppHooks();

protected:
    // The default page size: 270 x 270 (half the screen on tiny screens),
    // grown to the stored page size.
    wxSize GetDefaultPageSize() const;
    void CreateButtonPanel();

    void OnCancel(wxCommandEvent &event);
    void OnClose(wxCloseEvent &event);
    void OnBackOrNext(wxCommandEvent &event);
    void OnHelp(wxCommandEvent &event);
    void OnWizardNotification(wxWizardEvent &event);
    void OnCharHook(wxKeyEvent &event);

    // The steps of a cancel, close or Done.
    void DoCancel();

    RurirezuPage *m_currentPage = nullptr;
    wxButton *m_nextButton = nullptr;
    wxButton *m_backButton = nullptr;
    wxButton *m_cancelButton = nullptr;
    LeftNavigationPanel *m_navigationPanel = nullptr;
    bool m_borderSet = false;
    int m_border = 0;
    bool m_started = false;
    wxWizardSizerExtended *m_pageArea = nullptr;
    commonui::KVTStaticBitmap *m_helpBitmap = nullptr;
    wxPanel *m_buttonStrip = nullptr;
    wxBoxSizer *m_buttonSizer = nullptr;
    wxBoxSizer *m_navigationSizer = nullptr;
    wxBoxSizer *m_windowSizer = nullptr;
    wxBoxSizer *m_rowSizer = nullptr;
    wxBoxSizer *m_pageAreaBox = nullptr;
    wxSize m_pageSize;

    wxDECLARE_EVENT_TABLE();
};

// The bitmap of that name from the XRC registry (the common images and
// navigation resources); an invalid bitmap when there is none.
wxBitmap LoadResourceBitmap(const wxString &name);

} // namespace norvane
