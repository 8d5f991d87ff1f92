// VerifierWizard: the one window of the verification program. A wxWizard
// with its own page handling and its own button bar (help image,
// Preferences, Cancel, Next; no Back), two chained pages (settings, id 0,
// and results, id 1), F1 help, and on Cancel or close: pending notification
// flags applied, the preferences saved and the work job released once.
#pragma once

#include <functional>

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/wizard.h>

#include "common-ui/wizardsizer.h"

namespace commonui {
class KVTStaticBitmap;
}

namespace kelpin {

class VerifierPage;

// Ids of the bar's controls and commands.
enum VerifierWizardId
{
    ID_VERIFIER_HELP_IMAGE = 5009,
    ID_VERIFIER_PREFERENCES = 5022,
    ID_VERIFIER_CANCEL = 5101,
    ID_VERIFIER_NEXT = 5106,
    // A second id that moves on like Next when the Next button sends it.
    ID_VERIFIER_NEXT_ALIAS = 6000,
    // The menu command of the F1 and Alt+Shift+F1 accelerators.
    ID_VERIFIER_HELP_COMMAND = 10002,
};

// Page ids.
inline constexpr int kSettingsPageId = 0;
inline constexpr int kResultsPageId = 1;

// Help pages of the two pages.
inline constexpr wchar_t kSettingsHelpPage[] = L"KLPSettings.html";
inline constexpr wchar_t kResultsHelpPage[] = L"KLPResults.html";

class VerifierWizard : public wxWizard
{
public:
    // Makes the page `pageId` (0 settings, 1 results) for `wizard`. The
    // program installs the real pages; without a factory both pages are
    // plain VerifierPage objects.
    using PageFactory = std::function<VerifierPage *(VerifierWizard *wizard, int pageId)>;
    static PageFactory &GetPageFactory();

    // No parent, any id, default size, caption + system menu + close box.
    explicit VerifierWizard(const wxString &title, const wxPoint &position = wxDefaultPosition);
    ~VerifierWizard() override;

    // wxWizard operations replaced by the frame.
    wxWizardPage *GetCurrentPage() const override;
    void SetPageSize(const wxSize &size) override;
    wxSize GetPageSize() const override;
    void FitToPage(const wxWizardPage *firstPage) override;
    wxSizer *GetPageAreaSizer() const override;
    void SetBorder(int border) override;
    // Changes the page (null: the end of the chain ends the run with 5100);
    // false when the current page vetoed the change.
    bool ShowPage(wxWizardPage *page, bool goingForward = true) override;

    // The frame's own operations.
    virtual void CreateButtonBar();
    virtual void Init();
    virtual void CreatePages();
    // Runs modally from `page`; true when the run ended with 5100. False
    // for a null page.
    virtual bool RunFromPage(VerifierPage *page);
    virtual void ChainPages();
    virtual bool GoNext();
    virtual bool GoBack();
    // Makes, chains and adds the pages, centres the wizard and runs it
    // from the settings page; true when it ended with 5100.
    virtual bool Run();

    // Moves forward along the chain to the page with `pageId`; nothing
    // happens without a current page, when the change is vetoed or when no
    // following page has that id.
    void JumpToPage(int pageId);

    wxButton *GetNextButton() const { return m_nextButton; }
    wxButton *GetCancelButton() const { return m_cancelButton; }
    wxButton *GetPreferencesButton() const { return m_preferencesButton; }
    commonui::KVTStaticBitmap *GetHelpImage() const { return m_helpImage; }
    wxPanel *GetButtonPanel() const { return m_buttonPanel; }
    VerifierPage *GetSettingsPage() const { return m_settingsPage; }
    VerifierPage *GetResultsPage() const { return m_resultsPage; }
    bool IsRunning() const { return m_running; }

    // The help page of the current page.
    wxString GetHelpPage() const;

protected:
    void OnCancel(wxCommandEvent &event);
    void OnNext(wxCommandEvent &event);
    void OnPreferences(wxCommandEvent &event);
    void OnHelp(wxCommandEvent &event);
    void OnClose(wxCloseEvent &event);

    // The steps Cancel and the close box share before the default
    // handling: pending notification flags, preferences saved, job
    // released once.
    void SaveAndRelease();
    void EndRun(int code);

    wxBoxSizer *m_mainSizer = nullptr;
    wxBoxSizer *m_pageRow = nullptr;
    wxBoxSizer *m_pageColumn = nullptr;
    wxBoxSizer *m_pageBox = nullptr;
    commonui::wxWizardSizerExtended *m_pageArea = nullptr;
    wxBoxSizer *m_buttonRow = nullptr;
    wxPanel *m_buttonPanel = nullptr;
    commonui::KVTStaticBitmap *m_helpImage = nullptr;
    wxButton *m_preferencesButton = nullptr;
    wxButton *m_cancelButton = nullptr;
    wxButton *m_nextButton = nullptr;
    VerifierPage *m_settingsPage = nullptr;
    VerifierPage *m_resultsPage = nullptr;
    VerifierPage *m_currentPage = nullptr;
    wxSize m_minimumPageSize;
    int m_border = 0;
    bool m_borderSet = false;
    bool m_running = false;

    wxDECLARE_EVENT_TABLE();
};

} // namespace kelpin
