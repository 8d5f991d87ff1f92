/*
 * Runs a wizard over a chain of linked pages, with its own layout and button strip. The
 * constructor loads the images, clears the members and builds the controls; Run shows the first
 * page and enters the modal loop. ShowNext, ShowPrev and JumpToPage move between pages: the page
 * being left may object, the new page becomes current before it is entered, and the navigation
 * panel follows. DoCancel serves Cancel, the close box and Next on the last page by tidying the
 * session, telling the page and ending the dialog. Help and the exit routine go through the
 * application's hooks.
 */
#include "norvane/wizard/rurirezuwizard.h"

#include <set>

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/fs_mem.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/xrc/xh_bmp.h>
#include <wx/xrc/xmlres.h>

#include "common-ui/catalogs.h"
#include "common-ui/embedded.h"
#include "common-ui/staticbitmap.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/updatestaging.h"
#include "norvane/wizard/navigationpanel.h"
#include "norvane/wizard/rurirezupage.h"
#include "platform/ZARovidez/zarovidez.h"

namespace norvane {

namespace {

// Chains are short; a walk that goes on longer than this has met a loop of
// stale links and stops.
constexpr int kMaxWalk = 256;

// Registers the image handlers, the XRC bitmap and icon handlers and the
// common images resource (embedded as "WizardCommonImages") in the memory
// file system and the XRC registry; once per process.
void LoadCommonImagesResource()
{
    static bool loaded = false;
    if (loaded)
        return;
    // Set before the work, so a failed load is not repeated and the XRC handlers are not added a
    // second time.
    loaded = true;
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_ICO))
        wxImage::AddHandler(new wxICOHandler);
    wxXmlResource *resources = wxXmlResource::Get();
    resources->AddHandler(new wxBitmapXmlHandler);
    resources->AddHandler(new wxIconXmlHandler);
    commonui::EnsureMemoryFileSystem();
    const std::vector<commonui::EmbeddedFile> files =
        commonui::GetEmbeddedFiles("WizardCommonImages");
    // These names make up the "memory:" addresses, so the files have to be added before the
    // resource is loaded.
    for (const commonui::EmbeddedFile &file : files)
        wxMemoryFSHandler::AddFile(wxT("WizardCommonImages/") + wxString::FromUTF8(file.name.c_str()),
                                   file.data, file.size);
    if (!files.empty())
        resources->Load(wxT("memory:WizardCommonImages/WizardCommonImages.xrc"));
}

// The help bitmap of the button strip, decoded from the embedded PNG.
wxBitmap HelpStripBitmap()
{
    const commonui::EmbeddedFile *file = commonui::FindEmbeddedFile("WizardStrip", "HelpButton.png");
    if (!file)
        return wxNullBitmap;
    return CUGetBitmapFromMemory(file->data, file->size);
}

} // namespace

// ---- RurirezuWizard ----------------------------------------------------

wxBEGIN_EVENT_TABLE(RurirezuWizard, wxWizard)
    EVT_BUTTON(ID_WIZARD_CANCEL, RurirezuWizard::OnCancel)
    EVT_BUTTON(ID_WIZARD_BACK, RurirezuWizard::OnBackOrNext)
    EVT_BUTTON(ID_WIZARD_NEXT, RurirezuWizard::OnBackOrNext)
    EVT_MENU(ID_WIZARD_F1, RurirezuWizard::OnHelp)
    EVT_BUTTON(ID_WIZARD_HELP_BITMAP, RurirezuWizard::OnHelp)
    EVT_CLOSE(RurirezuWizard::OnClose)
    EVT_CHAR_HOOK(RurirezuWizard::OnCharHook)
    EVT_WIZARD_FINISHED(wxID_ANY, RurirezuWizard::OnWizardNotification)
    EVT_WIZARD_CANCEL(wxID_ANY, RurirezuWizard::OnWizardNotification)
wxEND_EVENT_TABLE()

WizardAppHooks &RurirezuWizard::AppHooks()
{
    // Created on first use, so hooks can be installed before any wizard exists. Callers get the
    // one shared object and may change it.
    static WizardAppHooks hooks;
    return hooks;
}

RurirezuWizard::RurirezuWizard(wxWindow *parent, wxWindowID id, const wxString &title,
                               const wxPoint &position, long style)
    : wxWizard()
{
    LoadCommonImagesResource();
    // Clears the pointers before Create fills them; in the other order the freshly built controls
    // would be lost to the wizard.
    RurirezuWizard::Init();
    Create(parent, id, title, position, style);
}

RurirezuWizard::~RurirezuWizard()
{
    m_currentPage = nullptr;
}

bool RurirezuWizard::Create(wxWindow *parent, wxWindowID id, const wxString &title,
                            const wxPoint &position, long style)
{
    // Calls wxDialog's Create and not wxWizard's, which would build the standard wizard buttons
    // and layout; CreateButtonPanel supplies those here.
    if (!wxDialog::Create(parent, id, title, position, wxDefaultSize, style))
        return false;
    CreateButtonPanel();
    return true;
}

void RurirezuWizard::Init()
{
    m_currentPage = nullptr;
    m_nextButton = nullptr;
    m_backButton = nullptr;
    m_cancelButton = nullptr;
    m_navigationPanel = nullptr;
    m_helpBitmap = nullptr;
    m_buttonStrip = nullptr;
    m_pageArea = nullptr;
    m_buttonSizer = nullptr;
    m_navigationSizer = nullptr;
    m_windowSizer = nullptr;
    m_rowSizer = nullptr;
    m_pageAreaBox = nullptr;
    m_borderSet = false;
    wxAcceleratorEntry entry(wxACCEL_NORMAL, WXK_F1, ID_WIZARD_F1);
    SetAcceleratorTable(wxAcceleratorTable(1, &entry));
}

void RurirezuWizard::CreateButtonPanel()
{
    // Keeps a second call from building the controls again.
    if (HasButtons())
        return;

    m_windowSizer = new wxBoxSizer(wxVERTICAL);
    m_rowSizer = new wxBoxSizer(wxHORIZONTAL);
    m_windowSizer->Add(m_rowSizer, 0, wxEXPAND);

    // The navigation panel: built, then hidden for good.
    m_navigationSizer = new wxBoxSizer(wxVERTICAL);
    // Although hidden, the panel still receives the steps and the current index through
    // AddNavigationStep and UpdateNavigationPanel.
    m_navigationPanel = new LeftNavigationPanel(this, wxID_ANY, wxDefaultPosition, wxSize(215, 330));
    m_navigationPanel->SetMinSize(wxSize(215, 330));
    m_navigationSizer->Add(m_navigationPanel, 1, wxEXPAND | wxFIXED_MINSIZE);
    m_rowSizer->Add(m_navigationSizer, 0, wxEXPAND);
    m_navigationPanel->Hide();

    auto *pageColumn = new wxBoxSizer(wxVERTICAL);
    m_rowSizer->Add(pageColumn, 1, wxEXPAND);

    m_pageAreaBox = new wxBoxSizer(wxHORIZONTAL);
    m_pageAreaBox->SetMinSize(wxSize(530, 650));
    // The page area asks through this callback whether Run has begun, so it sees the state at the
    // time of the question and not the one at construction.
    m_pageArea = new wxWizardSizerExtended(this, [this] { return IsStarted(); });
    m_pageAreaBox->Add(m_pageArea, 1, wxEXPAND, 0);
    // A sizer whose pages are all hidden counts as hidden and would lose
    // the box's minimum size until the first page is shown: an empty
    // spacer keeps the box in the layout.
    m_pageAreaBox->Add(0, 0);
    pageColumn->Add(m_pageAreaBox, 0, wxEXPAND);

    auto *stripRow = new wxBoxSizer(wxHORIZONTAL);
    pageColumn->Add(stripRow, 1, wxEXPAND);
    m_buttonStrip = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                wxTAB_TRAVERSAL | wxBORDER_NONE, wxT("BtnPanel"));
    m_buttonStrip->SetBackgroundColour(wxColour(84, 84, 84));
    stripRow->Add(m_buttonStrip, 1, wxEXPAND);

    m_buttonSizer = new wxBoxSizer(wxHORIZONTAL);
    m_helpBitmap = new commonui::KVTStaticBitmap(m_buttonStrip, ID_WIZARD_HELP_BITMAP,
                                                 HelpStripBitmap(), wxDefaultPosition,
                                                 wxDefaultSize, wxBORDER_NONE);
    m_helpBitmap->SetFrame(true);
    m_helpBitmap->SetBackgroundColour(wxColour(84, 84, 84));
    m_buttonSizer->Add(m_helpBitmap, 0, wxALL, 5);
    m_buttonSizer->Add(200, 10);
    m_cancelButton = new wxButton(m_buttonStrip, ID_WIZARD_CANCEL, _("Cancel"));
    m_buttonSizer->Add(m_cancelButton, 0, wxALIGN_CENTER_VERTICAL);
    m_buttonSizer->Add(40, 10);
    // The ampersand is added outside the translated word, so its first letter becomes the keyboard
    // shortcut: "Back" gives "<&Back".
    m_backButton = new wxButton(m_buttonStrip, ID_WIZARD_BACK, wxString::Format(wxT("<&%s"), _("Back")));
    m_buttonSizer->Add(m_backButton, 0, wxALIGN_CENTER_VERTICAL);
    m_buttonSizer->Add(5, 5);
    m_nextButton = new wxButton(m_buttonStrip, ID_WIZARD_NEXT, wxString::Format(wxT("&%s>"), _("Next")));
    m_buttonSizer->Add(m_nextButton, 0, wxALIGN_CENTER_VERTICAL);
    m_buttonSizer->Add(5, 5);
    m_buttonStrip->SetSizer(m_buttonSizer);

    SetSizer(m_windowSizer);
    // Makes the size the layout needs now the smallest size of the window. Run repeats this once
    // pages are in the page area.
    m_windowSizer->SetSizeHints(this);
}

wxWizardPage *RurirezuWizard::GetCurrentPage() const
{
    return m_currentPage;
}

void RurirezuWizard::SetPageSize(const wxSize &size)
{
    m_pageSize = size;
}

wxSize RurirezuWizard::GetDefaultPageSize() const
{
    wxSize size(270, 270);
    if (wxSystemSettings::GetScreenType() <= wxSYS_SCREEN_PDA)
        size = wxSize(wxSystemSettings::GetMetric(wxSYS_SCREEN_X) / 2,
                      wxSystemSettings::GetMetric(wxSYS_SCREEN_Y) / 2);
    // IncTo raises width and height separately and never shrinks them: with a page size of 530 x
    // 200 the default of 270 x 270 becomes 530 x 270.
    size.IncTo(m_pageSize);
    return size;
}

wxSize RurirezuWizard::GetPageSize() const
{
    wxSize size = GetDefaultPageSize();
    if (m_pageArea)
        size.IncTo(m_pageArea->GetLargestPageSize());
    return size;
}

wxSizer *RurirezuWizard::GetPageAreaSizer() const
{
    return m_pageArea;
}

void RurirezuWizard::SetBorder(int border)
{
    m_border = border;
    m_borderSet = true;
}

// Makes `page` current, or ends the wizard when it is null. Answers false only when a handler of
// the page-changing event vetoes the move, in which case the old page stays current and visible.
// Validate() and OnLeavePage are not called here; ShowNext and ShowPrev do that first.
bool RurirezuWizard::ShowPage(wxWizardPage *page, bool goingForward)
{
    RurirezuPage *oldPage = m_currentPage;
    if (oldPage) {
        wxWizardEvent changing(wxEVT_WIZARD_PAGE_CHANGING, GetId(), goingForward, oldPage);
        // A veto counts only if some handler processed the event.
        if (oldPage->GetEventHandler()->ProcessEvent(changing) && !changing.IsAllowed())
            return false;
    }

    // A page that is not a RurirezuPage gives null here and is treated like the end of the chain.
    RurirezuPage *newPage = dynamic_cast<RurirezuPage *>(page);
    // Set before OnEnterPage and the page-changed event, so that handlers asking for the current
    // page get the new one.
    m_currentPage = newPage;
    if (!newPage) {
        // The end of the chain. The last page shown is hidden so that a
        // later run starts with one page on view.
        if (oldPage)
            oldPage->Hide();
        // EndModal is valid only for a modal dialog. Otherwise the return code is stored by hand
        // and the window hidden, so both ways leave wxID_OK as the result.
        if (IsModal()) {
            EndModal(wxID_OK);
        } else {
            SetReturnCode(wxID_OK);
            Hide();
        }
        // EndModal only asks the modal loop to stop, so this event is still handled before
        // ShowModal returns to Run.
        wxWizardEvent finished(wxEVT_WIZARD_FINISHED, GetId(), false, nullptr);
        GetEventHandler()->ProcessEvent(finished);
        return true;
    }

    newPage->OnEnterPage(goingForward);
    // OnEnterPage may have changed the page's contents, so the sizes are worked out after it and
    // before the page is shown.
    if (m_pageArea)
        m_pageArea->RecalcSizes();
    if (m_nextButton)
        m_nextButton->SetDefault();
    wxWizardEvent changed(wxEVT_WIZARD_PAGE_CHANGED, GetId(), goingForward, newPage);
    newPage->GetEventHandler()->ProcessEvent(changed);
    // The test for the same page keeps a page that is shown again from being hidden.
    if (oldPage && oldPage != newPage)
        oldPage->Hide();
    newPage->Show();
    newPage->SetFocus();
    // Takes the focus from the page that just received it, so that Enter or Space presses Next.
    if (m_nextButton)
        m_nextButton->SetFocus();
    return true;
}

bool RurirezuWizard::Run(RurirezuPage *firstPage)
{
    if (!firstPage)
        return false;
    // Comes before the layout below because the page area asks for this state through the callback
    // given to it in CreateButtonPanel.
    MarkStarted();
    // The dialog grows to the largest page now in the page area (measured
    // once: the size is kept from here on).
    if (m_windowSizer) {
        m_windowSizer->SetSizeHints(this);
        Layout();
    }
    // Shown before ShowModal, since that call returns only when the wizard ends. The result is
    // true for wxID_OK, set by ShowPage at the end of the chain, and false for the wxID_CANCEL set
    // by DoCancel.
    ShowPage(firstPage, true);
    UpdateNavigationPanel();
    return ShowModal() == wxID_OK;
}

void RurirezuWizard::FitToPages(RurirezuPage *firstPage)
{
    int steps = 0;
    // Grows m_pageSize to the largest width and the largest height found, which may come from
    // different pages: 500 x 300 and 400 x 600 give at least 500 x 600.
    for (wxWizardPage *page = firstPage; page && steps < kMaxWalk; page = page->GetNext(), ++steps)
        m_pageSize.IncTo(page->GetBestSize());
}

bool RurirezuWizard::ShowNext()
{
    if (!m_currentPage)
        return false;
    if (!m_currentPage->Validate())
        return false;
    // Asked only after Validate() succeeds, so a leave handler can rely on validated input. A
    // handler that has jumped answers false, which stops a second page change here.
    if (!m_currentPage->OnLeavePage(true))
        return false;
    // Read only now, because the leave handler may have changed the current page or the links
    // between pages.
    wxWizardPage *next = m_currentPage ? m_currentPage->GetNext() : nullptr;
    if (!next)
        return false;
    ShowPage(next, true);
    UpdateNavigationPanel();
    return true;
}

bool RurirezuWizard::ShowPrev()
{
    if (!m_currentPage)
        return false;
    if (!m_currentPage->Validate())
        return false;
    // Going back validates the page as well, so invalid input keeps the user on it in both
    // directions.
    if (!m_currentPage->OnLeavePage(false))
        return false;
    wxWizardPage *previous = m_currentPage ? m_currentPage->GetPrev() : nullptr;
    ShowPage(previous, false);
    UpdateNavigationPanel();
    return true;
}

void RurirezuWizard::ShowBackButton(bool show)
{
    if (m_backButton) {
        m_backButton->Show(show);
        // A hidden button gives up its place in the sizer, so the strip has to be laid out again
        // to close or reopen the gap.
        if (m_buttonStrip)
            m_buttonStrip->Layout();
    }
}

void RurirezuWizard::EnableBackButton(bool enable)
{
    if (m_backButton)
        m_backButton->Enable(enable);
}

void RurirezuWizard::EnableNextButton(bool enable)
{
    if (m_nextButton)
        m_nextButton->Enable(enable);
}

void RurirezuWizard::FocusNextButton()
{
    if (m_nextButton)
        m_nextButton->SetFocus();
}

void RurirezuWizard::SetNextButtonLabel(const wxString &label)
{
    if (m_nextButton) {
        m_nextButton->SetLabel(label);
        // The new label may need a different width, which the sizer takes up only on a new layout.
        if (m_buttonStrip)
            m_buttonStrip->Layout();
    }
}

// Goes straight to the page with the given id, wherever it stands in the chain, without calling
// Validate() or OnLeavePage on the page being left; this is what lets a leave handler call it.
// False means that the page-changing event was vetoed. True also covers having no current page and
// finding no page with the id.
bool RurirezuWizard::JumpToPage(int pageId, bool forward)
{
    RurirezuPage *oldPage = m_currentPage;
    if (!oldPage)
        return true;
    wxWizardEvent changing(wxEVT_WIZARD_PAGE_CHANGING, GetId(), forward, oldPage);
    if (oldPage->GetEventHandler()->ProcessEvent(changing) && !changing.IsAllowed())
        return false;

    // Follows the links in one direction, starting with the current page itself, so a jump to its
    // own id finds it at once and enters it again. The set of visited pages ends the walk when
    // links form a loop.
    auto walk = [&](bool alongNext) -> RurirezuPage * {
        std::set<wxWizardPage *> seen;
        for (wxWizardPage *page = oldPage; page && seen.insert(page).second;
             page = alongNext ? page->GetNext() : page->GetPrev()) {
            auto *candidate = dynamic_cast<RurirezuPage *>(page);
            if (candidate && candidate->GetPageId() == pageId)
                return candidate;
        }
        return nullptr;
    };
    RurirezuPage *target = walk(forward);
    bool secondWalk = false;
    if (!target) {
        // The other direction is tried only when the first finds nothing. From page 1 in the chain
        // 0, 1, 2, a forward jump to 0 looks at 1 and 2, then turns round and finds 0 through the
        // previous links.
        target = walk(!forward);
        secondWalk = target != nullptr;
    }

    if (target) {
        // A backward jump whose target was found along the next links hides the old page before
        // the target is entered; in the other cases it is hidden after the page-changed event.
        if (secondWalk && !forward && oldPage != target)
            oldPage->Hide();
        m_currentPage = target;
        target->OnEnterPage(forward);
        if (m_pageArea)
            m_pageArea->RecalcSizes();
        // Back is greyed out when the target has no previous page. ShowPage does not set this
        // state, so it lasts until someone calls EnableBackButton again.
        EnableBackButton(target->GetPrev() != nullptr);
        wxWizardEvent changed(wxEVT_WIZARD_PAGE_CHANGED, GetId(), forward, target);
        target->GetEventHandler()->ProcessEvent(changed);
        if (oldPage != target)
            oldPage->Hide();
        target->Show();
        target->SetFocus();
    }
    UpdateNavigationPanel();
    return true;
}

void RurirezuWizard::AddNavigationStep(const wxString &label)
{
    if (m_navigationPanel)
        m_navigationPanel->AddStep(label);
}

void RurirezuWizard::UpdateNavigationPanel()
{
    if (m_navigationPanel && m_currentPage)
        m_navigationPanel->SetCurrentStep(m_currentPage->GetNavigationIndex());
}

wxString RurirezuWizard::GetHelpTopic() const
{
    const CMatchSession &session = CMatchSession::Instance();
    // The topic follows the page id, not the page's place in the chain. Without a current page the
    // id is -1, which falls to the default topic.
    const int id = m_currentPage ? m_currentPage->GetPageId() : -1;
    switch (id) {
    case 0:
        return wxT("Norvane.html");
    case 1:
        return wxT("SelectPrinters.html");
    case 2:
        // The same page has two topics: the profile patches one needs the calibration workflow
        // done and a mode other than 3, and every other combination gets the calibration pages
        // one.
        if (session.GetCalibWorkflowDone() && session.GetWorkflowMode() != 3)
            return wxT("PrintProfilePatchesNorvane.html");
        return wxT("PrintCalPages.html");
    case 5:
    case 6:
        return wxT("CreateCommonCal.html");
    case 7:
        return wxT("ProfileSettingsNorvane.html");
    case 8:
    case 9:
        // On pages 8 and 9 the workflow mode decides: mode 2 gives the device link topic, any
        // other mode the calibration one.
        return session.GetWorkflowMode() == 2 ? wxT("CreateCommonDeviceLink.html")
                                              : wxT("CreateCommonCal.html");
    case 10:
        return wxT("CreateCommonDeviceLink.html");
    case 11:
        return wxT("DLProfileSettingsNorvane.html");
    default:
        return wxT("Norvane.html");
    }
}

void RurirezuWizard::OnBackOrNext(wxCommandEvent &event)
{
    if (event.GetId() == ID_WIZARD_NEXT) {
        // A missing next page marks the last page. Next then takes the cancel path, so Validate()
        // and OnLeavePage are not called and OnCancelPage is where that page does its closing
        // work.
        if (m_currentPage && m_currentPage->GetNext())
            ShowNext();
        else
            OnCancel(event); // Done on the last page
        return;
    }
    ShowPrev();
}

void RurirezuWizard::OnCancel(wxCommandEvent & /*event*/)
{
    DoCancel();
}

void RurirezuWizard::OnClose(wxCloseEvent & /*event*/)
{
    DoCancel();
}

void RurirezuWizard::DoCancel()
{
    // 1. A new session that never reached its first save leaves nothing
    // behind.
    CMatchSession &session = CMatchSession::Instance();
    // All four conditions must hold before the folder is removed: mode 0, not saved and quit, not
    // complete, and a name. The test for an empty name ensures that the removal is given a
    // definite session.
    if (session.GetWorkflowMode() == 0 && !session.IsSavedAndQuit() &&
        !session.IsSessionComplete() && !session.GetSessionName().empty())
        CMatchHelper::Instance().RemoveUnsavedSessionFolder(session.GetSessionName());
    // An Update that was not sent leaves the saved session as it was.
    DiscardUpdateStaging(session);

    // 2.
    if (m_currentPage)
        m_currentPage->OnCancelPage();

    // 3.
    wxWizardEvent cancel(wxEVT_WIZARD_CANCEL, GetId(), false, m_currentPage);
    // The page gets the event first, and from there it can travel up to the wizard. Without a
    // current page it goes to the wizard directly.
    wxEvtHandler *handler = m_currentPage ? m_currentPage->GetEventHandler() : GetEventHandler();
    const bool processed = handler->ProcessEvent(cancel);
    // OnWizardNotification handles the event without skipping it, so it normally counts as
    // processed and the outcome rests on whether a handler vetoed it. An event nobody processed
    // counts as consent.
    if (!processed || cancel.IsAllowed()) {
        OnClosing();
        // Same split as at the end of the chain in ShowPage, but with wxID_CANCEL, which makes Run
        // answer false.
        if (IsModal()) {
            EndModal(wxID_CANCEL);
        } else {
            SetReturnCode(wxID_CANCEL);
            Hide();
        }
    }

    // 4.
    if (AppHooks().exitRoutine)
        AppHooks().exitRoutine();
}

void RurirezuWizard::OnHelp(wxCommandEvent & /*event*/)
{
    const wxString topic = GetHelpTopic();
    if (AppHooks().showHelpTopic)
        AppHooks().showHelpTopic(topic);
}

void RurirezuWizard::OnWizardNotification(wxWizardEvent & /*event*/)
{
    // Seen by every other handler by now; not passed on to wxWizard, which
    // would destroy a wizard it did not start itself.
}

void RurirezuWizard::OnCharHook(wxKeyEvent &event)
{
    // Only F1 without modifiers is turned into the help command, so it reaches OnHelp like the
    // accelerator does. Combinations such as Shift+F1 are skipped along with all other keys and
    // keep their normal handling.
    if (event.GetKeyCode() == WXK_F1 && event.GetModifiers() == wxMOD_NONE) {
        wxCommandEvent help(wxEVT_MENU, ID_WIZARD_F1);
        help.SetEventObject(this);
        ProcessWindowEvent(help);
        return;
    }
    event.Skip();
}

wxBitmap LoadResourceBitmap(const wxString &name)
{
    // The name may belong to either resource, so both are loaded first. Each load does its work
    // only once, which makes this cheap to call for every picture and usable before any wizard
    // exists.
    LoadCommonImagesResource();
    LeftNavigationPanel::LoadImages();
    wxLogNull quiet; // an unknown name answers an invalid bitmap
    wxBitmap bitmap = wxXmlResource::Get()->LoadBitmap(name);
    if (!bitmap.IsOk()) {
        // The icon of the common images ("...::ModuleAppIcon") is an icon
        // object.
        const wxIcon icon = wxXmlResource::Get()->LoadIcon(name);
        if (icon.IsOk())
            bitmap.CopyFromIcon(icon);
    }
    return bitmap;
}

} // namespace norvane
