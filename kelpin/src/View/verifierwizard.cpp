/*
 * Runs a modal wizard over a chain of pages. The constructor builds the sizers and button bar that
 * Run relies on; Run then makes, links and hides the pages, shows the first and enters the modal
 * loop. Next validates the current page and passes its successor to ShowPage, which swaps pages
 * or, with no successor, ends the run with wxID_OK. Cancel and the close box first save the
 * preferences and release the job, then end with wxID_CANCEL. Navigation and help both depend on
 * m_currentPage.
 */
#include "kelpin/src/View/verifierwizard.h"

#include <chrono>
#include <thread>

#include <wx/accel.h>
#include <wx/display.h>
#include <wx/settings.h>

#include "common-ui/preferences.h"
#include "common-ui/staticbitmap.h"
#include "kelpin/src/Model/verifysession.h"
#include "kelpin/src/View/jobnotifications.h"
#include "kelpin/src/View/verifierpage.h"
#include "kelpin/src/View/viewservices.h"

namespace kelpin {

namespace {

// Chains are short; a longer walk has met a loop of stale links.
constexpr int kMaxWalk = 256;
// Longest wait for a running pre-processing worker before the job is
// released on Cancel or close.
constexpr int kJobTaskWaitMs = 10000;

} // namespace

wxBEGIN_EVENT_TABLE(VerifierWizard, wxWizard)
    EVT_BUTTON(ID_VERIFIER_CANCEL, VerifierWizard::OnCancel)
    EVT_BUTTON(ID_VERIFIER_NEXT, VerifierWizard::OnNext)
    EVT_BUTTON(ID_VERIFIER_NEXT_ALIAS, VerifierWizard::OnNext)
    EVT_BUTTON(ID_VERIFIER_PREFERENCES, VerifierWizard::OnPreferences)
    EVT_BUTTON(ID_VERIFIER_HELP_IMAGE, VerifierWizard::OnHelp)
    EVT_MENU(ID_VERIFIER_HELP_COMMAND, VerifierWizard::OnHelp)
    EVT_CLOSE(VerifierWizard::OnClose)
wxEND_EVENT_TABLE()

VerifierWizard::PageFactory &VerifierWizard::GetPageFactory()
{
    // Built on first use, so a factory can be assigned through the returned reference before any
    // wizard exists.
    static PageFactory factory;
    return factory;
}

// The default wxWizard constructor makes no window. Calling wxDialog::Create rather than
// wxWizard::Create keeps the stock page area and buttons from being built beside the wizard's own.
// Init must come before CreateButtonBar, because it sets to null the pointers that CreateButtonBar
// fills.
VerifierWizard::VerifierWizard(const wxString &title, const wxPoint &position) : wxWizard()
{
    RegisterKelpinImages();
    VerifierWizard::Init();
    wxDialog::Create(nullptr, wxID_ANY, title, position, wxDefaultSize, wxDEFAULT_DIALOG_STYLE);
    VerifierWizard::CreateButtonBar();
    // wxWizard destroys a wizard it did not start itself when it sees the
    // finished or cancel notification; this wizard ends its runs itself and
    // stays alive, so the notifications stop here.
    Bind(wxEVT_WIZARD_FINISHED, [](wxWizardEvent &) {});
    Bind(wxEVT_WIZARD_CANCEL, [](wxWizardEvent &) {});
}

VerifierWizard::~VerifierWizard()
{
    m_currentPage = nullptr;
}

void VerifierWizard::Init()
{
    m_mainSizer = nullptr;
    m_pageRow = nullptr;
    m_pageColumn = nullptr;
    m_pageBox = nullptr;
    m_pageArea = nullptr;
    m_buttonRow = nullptr;
    m_buttonPanel = nullptr;
    m_helpImage = nullptr;
    m_preferencesButton = nullptr;
    m_cancelButton = nullptr;
    m_nextButton = nullptr;
    m_settingsPage = nullptr;
    m_resultsPage = nullptr;
    m_currentPage = nullptr;
    m_minimumPageSize = wxSize(0, 0);
    m_border = 0;
    m_borderSet = false;
    m_running = false;
    wxAcceleratorEntry entries[2];
    entries[0].Set(wxACCEL_NORMAL, WXK_F1, ID_VERIFIER_HELP_COMMAND);
    entries[1].Set(wxACCEL_ALT | wxACCEL_SHIFT, WXK_F1, ID_VERIFIER_HELP_COMMAND);
    SetAcceleratorTable(wxAcceleratorTable(2, entries));
}

void VerifierWizard::CreateButtonBar()
{
    // The Next button is the last control made, so a non-null pointer means the bar is complete
    // and a second call does nothing.
    if (m_nextButton)
        return;
    m_mainSizer = new wxBoxSizer(wxVERTICAL);
    m_pageRow = new wxBoxSizer(wxHORIZONTAL);
    m_mainSizer->Add(m_pageRow, 0, wxEXPAND);
    m_pageColumn = new wxBoxSizer(wxVERTICAL);
    m_pageRow->Add(m_pageColumn, 1);
    m_pageBox = new wxBoxSizer(wxHORIZONTAL);
    m_pageBox->SetMinSize(300, 500);
    m_pageColumn->Add(m_pageBox, 0, wxEXPAND);
    // The sizer gets a callback instead of a value, so it reads m_running as it stands at the time
    // of asking.
    m_pageArea = new commonui::wxWizardSizerExtended(this, [this] { return m_running; });
    m_pageBox->Add(m_pageArea, 1, wxEXPAND);

    m_buttonPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                wxTAB_TRAVERSAL | wxBORDER_NONE);
    const wxColour barColour(84, 84, 84);
    m_buttonPanel->SetBackgroundColour(barColour);
    m_buttonRow = new wxBoxSizer(wxHORIZONTAL);

    m_helpImage = new commonui::KVTStaticBitmap(m_buttonPanel, ID_VERIFIER_HELP_IMAGE,
                                                LoadXrcBitmap(wxT("Pellith::Help")),
                                                wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    m_helpImage->SetFrame(true);
    m_helpImage->SetBackgroundColour(barColour);
    m_buttonRow->Add(m_helpImage, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_buttonRow->Add(10, 0);
    m_preferencesButton = new wxButton(m_buttonPanel, ID_VERIFIER_PREFERENCES, _("Preferences"));
    m_buttonRow->Add(m_preferencesButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_buttonRow->Add(50, 0);
    m_cancelButton = new wxButton(m_buttonPanel, ID_VERIFIER_CANCEL, _("Cancel"));
    m_buttonRow->Add(m_cancelButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_buttonRow->Add(110, 0);
    m_nextButton = new wxButton(m_buttonPanel, ID_VERIFIER_NEXT, _("Next"));
    m_buttonRow->Add(m_nextButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_buttonPanel->SetSizer(m_buttonRow);

    m_mainSizer->Add(m_buttonPanel, 0, wxEXPAND);
    SetSizer(m_mainSizer);
    m_mainSizer->SetSizeHints(this);
}

wxWizardPage *VerifierWizard::GetCurrentPage() const
{
    return m_currentPage;
}

void VerifierWizard::SetPageSize(const wxSize &size)
{
    // Sizes are fixed once RunFromPage has set m_running; later calls are ignored.
    if (m_running)
        return;
    m_minimumPageSize = size;
}

wxSize VerifierWizard::GetPageSize() const
{
    // IncTo raises width and height separately and never shrinks either. With a minimum of 300 x
    // 200, 270 x 270 becomes 300 x 270; a largest page of 280 x 500 then makes it 300 x 500.
    // Screens of PDA class or smaller start from half the screen instead.
    wxSize size(270, 270);
    if (wxSystemSettings::GetScreenType() <= wxSYS_SCREEN_PDA)
        size = wxSize(wxSystemSettings::GetMetric(wxSYS_SCREEN_X) / 2,
                      wxSystemSettings::GetMetric(wxSYS_SCREEN_Y) / 2);
    size.IncTo(m_minimumPageSize);
    if (m_pageArea)
        size.IncTo(m_pageArea->GetLargestPageSize());
    return size;
}

void VerifierWizard::FitToPage(const wxWizardPage *firstPage)
{
    if (m_running)
        return;
    // The step limit ends the walk even if the links form a loop. The largest width and height
    // found end up in the minimum that GetPageSize applies.
    int steps = 0;
    for (const wxWizardPage *page = firstPage; page && steps < kMaxWalk;
         page = page->GetNext(), ++steps)
        m_minimumPageSize.IncTo(page->GetBestSize());
}

wxSizer *VerifierWizard::GetPageAreaSizer() const
{
    return m_pageArea;
}

void VerifierWizard::SetBorder(int border)
{
    if (m_running)
        return;
    m_border = border;
    m_borderSet = true;
}

bool VerifierWizard::ShowPage(wxWizardPage *page, bool goingForward)
{
    VerifierPage *oldPage = m_currentPage;
    if (oldPage) {
        // The old page is asked before anything changes, so a veto leaves it visible and current.
        // A veto counts only when a handler processed the event.
        wxWizardEvent changing(wxEVT_WIZARD_PAGE_CHANGING, GetId(), goingForward, oldPage);
        if (oldPage->GetEventHandler()->ProcessEvent(changing) && !changing.IsAllowed())
            return false;
        oldPage->Hide();
    }
    // A page that is not a VerifierPage gives null as well, and so ends the run just like the end
    // of the chain.
    VerifierPage *newPage = dynamic_cast<VerifierPage *>(page);
    m_currentPage = newPage;
    if (!newPage) {
        EndRun(wxID_OK);
        wxWizardEvent finished(wxEVT_WIZARD_FINISHED, GetId(), false, nullptr);
        GetEventHandler()->ProcessEvent(finished);
        return true;
    }
    // The page fills its controls while still hidden and before the area is measured, so the new
    // content counts in the layout. The answer is ignored: EnterPage cannot refuse the change.
    newPage->TransferDataToWindow();
    if (m_pageArea)
        m_pageArea->RecalcSizes();
    if (m_nextButton)
        m_nextButton->SetDefault();
    // Sent before Show, so handlers can adjust the page before the user sees it.
    wxWizardEvent changed(wxEVT_WIZARD_PAGE_CHANGED, GetId(), goingForward, newPage);
    newPage->GetEventHandler()->ProcessEvent(changed);
    newPage->Show();
    newPage->SetFocus();
    return true;
}

void VerifierWizard::CreatePages()
{
    PageFactory &factory = GetPageFactory();
    for (int id : {kSettingsPageId, kResultsPageId}) {
        VerifierPage *page = factory ? factory(this, id) : nullptr;
        if (!page)
            page = new VerifierPage(this, id);
        // Called here and not from the page's constructor, where a virtual call would not reach
        // the derived class.
        page->CreateControls();
        (id == kSettingsPageId ? m_settingsPage : m_resultsPage) = page;
    }
}

void VerifierWizard::ChainPages()
{
    // The results page keeps a null successor, which is why Next on that page finishes the run.
    if (m_settingsPage)
        m_settingsPage->SetNext(m_resultsPage);
    if (m_resultsPage)
        m_resultsPage->SetPrev(m_settingsPage);
}

bool VerifierWizard::Run()
{
    CreatePages();
    ChainPages();
    // Both pages join the area so that it can measure them, then are hidden so that ShowPage alone
    // decides which one is visible.
    m_pageArea->Add(m_settingsPage, 0);
    m_pageArea->Add(m_resultsPage, 0);
    m_settingsPage->Hide();
    m_resultsPage->Hide();
    m_mainSizer->SetSizeHints(this);
    Layout();
    Centre(wxBOTH);
    return RunFromPage(m_settingsPage);
}

bool VerifierWizard::RunFromPage(VerifierPage *page)
{
    if (!page)
        return false;
    // Set before the first page is shown; from here on SetPageSize, FitToPage and SetBorder have
    // no effect.
    m_running = true;
    ShowPage(page, true);
    // A sizer whose pages are all hidden counts as empty: the window gets
    // its real size once the first page is on show.
    if (m_mainSizer) {
        m_mainSizer->SetSizeHints(this);
        Layout();
        Centre(wxBOTH);
    }
    return ShowModal() == wxID_OK;
}

bool VerifierWizard::GoNext()
{
    if (!m_currentPage)
        return false;
    // Validation and LeavePage run before ShowPage asks for a veto, so whatever LeavePage did
    // stays done if the change is then refused. The true returned below means that the page let
    // go, not that another page is on show.
    if (!m_currentPage->Validate() || !m_currentPage->TransferDataFromWindow())
        return false;
    ShowPage(m_currentPage->GetNext(), true);
    return true;
}

bool VerifierWizard::GoBack()
{
    if (!m_currentPage)
        return false;
    if (!m_currentPage->Validate() || !m_currentPage->TransferDataFromWindow())
        return false;
    ShowPage(m_currentPage->GetPrev(), false);
    return true;
}

// Unlike GoNext, this neither validates the current page nor calls its LeavePage. The search
// starts after the current page: from settings, id 1 is found at the first step, while from
// results, id 0 is never found and the page stays. The changing event goes out before the search,
// so handlers can receive it even when no page matches.
void VerifierWizard::JumpToPage(int pageId)
{
    VerifierPage *current = m_currentPage;
    if (!current)
        return;
    wxWizardEvent changing(wxEVT_WIZARD_PAGE_CHANGING, GetId(), true, current);
    if (current->GetEventHandler()->ProcessEvent(changing) && !changing.IsAllowed())
        return;
    int steps = 0;
    for (wxWizardPage *next = current->GetNext(); next && steps < kMaxWalk;
         next = next->GetNext(), ++steps) {
        auto *page = dynamic_cast<VerifierPage *>(next);
        if (!page || page->GetPageId() != pageId)
            continue;
        current->Hide();
        m_currentPage = page;
        page->EnterPage(true);
        if (m_pageArea)
            m_pageArea->RecalcSizes();
        wxWizardEvent changed(wxEVT_WIZARD_PAGE_CHANGED, GetId(), true, page);
        page->GetEventHandler()->ProcessEvent(changed);
        page->Show();
        page->SetFocus();
        return;
    }
}

wxString VerifierWizard::GetHelpPage() const
{
    // Without a current page, the results help is chosen.
    return m_currentPage && m_currentPage == m_settingsPage ? wxString(kSettingsHelpPage)
                                                            : wxString(kResultsHelpPage);
}

void VerifierWizard::OnNext(wxCommandEvent &event)
{
    // The sender is compared as well as the id, so a command with either Next id from another
    // control does not move the wizard.
    if (!m_nextButton || event.GetEventObject() != m_nextButton)
        return;
    GoNext();
}

void VerifierWizard::OnPreferences(wxCommandEvent &)
{
    ViewServices &services = GetViewServices();
    if (!services.runPreferences)
        return;
    services.runPreferences();
    // The dialog wrote its values; read every group back so that a later
    // save cannot overwrite them, keeping the notification flags of this
    // run.
    commonui::CPreferences &preferences = commonui::CPreferences::Instance();
    // Held as a copy, so that LoadAll cannot alter the flags before they are written back.
    const commonui::StringHashMap flags = preferences.GetNotificationFlags();
    preferences.LoadAll();
    for (const auto &flag : flags)
        preferences.SetNotificationFlag(flag.first, flag.second);
}

void VerifierWizard::OnHelp(wxCommandEvent &)
{
    ShowHelpTopic(GetHelpPage());
}

void VerifierWizard::SaveAndRelease()
{
    // Must precede the saves, so that they run with the pending flags already back at "false".
    CJobNotifications::Instance().ResetPendingFlags();
    commonui::CPreferences &preferences = commonui::CPreferences::Instance();
    preferences.SaveGeneral();
    preferences.SaveCalibrationChecks();
    preferences.SaveVerificationTolerances();
    preferences.SaveDeviceSelection();
    ViewServices &services = GetViewServices();
    // The preferences are saved on every call, but a job already released skips both the wait and
    // the release.
    if (services.isJobReleased && services.isJobReleased())
        return;
    // A running pre-processing worker still works on the job: give it a
    // bounded time to end first.
    CVerifySession &session = CVerifySession::Instance();
    // Polls on the calling thread, at most 200 times 50 ms. The release follows as soon as the
    // flag drops, or at the limit even if it has not.
    for (int waited = 0; session.IsJobTaskRunning() && waited < kJobTaskWaitMs; waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (services.releaseJob)
        services.releaseJob();
}

void VerifierWizard::EndRun(int code)
{
    // ShowPage can reach this outside ShowModal, where EndModal is not allowed; the code is then
    // stored and the window hidden.
    if (IsModal()) {
        EndModal(code);
    } else {
        SetReturnCode(code);
        Hide();
    }
}

void VerifierWizard::OnCancel(wxCommandEvent &)
{
    // Saving comes first because ending the modal loop lets RunFromPage return to its caller.
    SaveAndRelease();
    EndRun(wxID_CANCEL);
}

void VerifierWizard::OnClose(wxCloseEvent &)
{
    // The event is not skipped, so the toolkit's default close handling does not follow and the
    // wizard object outlives its run.
    SaveAndRelease();
    EndRun(wxID_CANCEL);
}

} // namespace kelpin
