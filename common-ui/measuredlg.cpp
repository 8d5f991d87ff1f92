/*
 * Runs a measurement dialog of two pages whose contents come from the Gaugery library, loaded at
 * run time. m_dialogGaugery lays out the frame and connects the events; KVTCommonMeasurementDialog
 * loads the module, lets it fill the pages and then passes it button clicks and keys. Two event
 * types read from the library drive the dialog in return: one enables the buttons, the other
 * switches the page. m_module is null when loading failed and again after ReleaseModule, so
 * handlers test it before use. m_stage decides whether a stop must be confirmed and which help
 * page opens.
 */
#include "common-ui/measuredlg.h"

#include <map>
#include <memory>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/simplebook.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "common-ui/dynamiclibrary.h"
#include "common-ui/help.h"
#include "common-ui/messagebox.h"
#include "common-ui/staticbitmap.h"
#include "platform/Gaugery/gaugery.h"

namespace commonui {

namespace {

const wxColour kBookBackground(255, 255, 255);
const wxColour kBottomBackground(96, 96, 96);
const wxColour kHelpBackground(90, 90, 90);

// Empty stands for GAUGERY_LIBRARY_NAME. The path is read when a dialog is constructed, so a
// change does not touch one already open.
wxString &LibraryPath()
{
    static wxString path;
    return path;
}

// The loaded Gaugery library of `path`, kept until exit: the module's
// windows and event handlers live in its code, so it is never unloaded
// while the program runs.
DynamicLibrary *GaugeryLibrary()
{
    // The map is allocated and never deleted, so no destructor takes the libraries down at exit.
    // Each path has its own entry: after a change the earlier library stays loaded beside the new
    // one.
    static auto &libraries = *new std::map<wxString, DynamicLibrary *>;
    const wxString path = LibraryPath().empty() ? wxString(GAUGERY_LIBRARY_NAME) : LibraryPath();
    auto it = libraries.find(path);
    if (it == libraries.end())
        it = libraries.emplace(path, new DynamicLibrary(path)).first;
    // A library that failed to load keeps its entry too, so the same path is not tried again in
    // this process and gives null each time.
    return it->second->IsLoaded() ? it->second : nullptr;
}

// The symbol is a variable in the library, so its address is read for the id. 0 means it was not
// found, and callers then bind nothing.
int EventTypeOf(DynamicLibrary *library, const char *name)
{
    const auto *type = static_cast<const wxEventType *>(library->GetSymbol(name));
    return type ? *type : 0;
}

bool IsEnterKey(int code)
{
    return code == WXK_RETURN || code == WXK_NUMPAD_ENTER;
}

bool IsArrowKey(int code)
{
    // wxWidgets numbers left, up, right and down in a row, on the keypad as well, so two range
    // tests cover all eight keys.
    return (code >= WXK_LEFT && code <= WXK_DOWN) ||
           (code >= WXK_NUMPAD_LEFT && code <= WXK_NUMPAD_DOWN);
}

} // namespace

// ---------------------------------------------------------------------------
// m_dialogGaugery

m_dialogGaugery::m_dialogGaugery(wxWindow *parent, wxWindowID id, const wxString &title,
                                 const wxPoint &pos, const wxSize &size, long style,
                                 const wxBitmap &helpBitmap)
    : wxDialog(parent, id, title, pos, size, style, wxDialogNameStr)
{
    SetSizeHints(wxSize(900, 690), wxDefaultSize);

    m_mainSizer = new wxBoxSizer(wxVERTICAL);

    m_notebook = new wxSimplebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                  wxBORDER_NONE | wxWANTS_CHARS);
    m_notebook->SetBackgroundColour(kBookBackground);

    m_firstPage = new wxPanel(m_notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxBORDER_NONE);
    m_firstPageSizer = new wxBoxSizer(wxVERTICAL);
    m_firstPage->SetSizer(m_firstPageSizer);
    m_firstPage->Layout();
    m_firstPageSizer->Fit(m_firstPage);
    m_notebook->AddPage(m_firstPage, _("a page"), false);

    m_secondPage = new wxPanel(m_notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                               wxBORDER_NONE);
    m_secondPageSizer = new wxBoxSizer(wxVERTICAL);
    m_secondPage->SetSizer(m_secondPageSizer);
    m_secondPage->Layout();
    m_secondPageSizer->Fit(m_secondPage);
    m_notebook->AddPage(m_secondPage, _("a page"), false);

    m_mainSizer->Add(m_notebook, 1, wxEXPAND);

    m_bottomPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    m_bottomPanel->SetBackgroundColour(kBottomBackground);
    auto *bottomSizer = new wxBoxSizer(wxVERTICAL);
    auto *row = new wxBoxSizer(wxHORIZONTAL);

    m_helpBitmap = new KVTStaticBitmap(m_bottomPanel, ID_MEASURE_HELP, helpBitmap,
                                       wxDefaultPosition, wxSize(24, 24),
                                       KVTStaticBitmap::kFrameStyle, wxT("kvtStaticBitmap"));
    m_helpBitmap->SetBackgroundColour(kHelpBackground);
    m_helpBitmap->SetToolTip(wxT("Help"));
    row->Add(m_helpBitmap, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->Add(0, 0, 0, wxLEFT | wxRIGHT, 5);

    m_cancelButton = new wxButton(m_bottomPanel, ID_MEASURE_CANCEL, _("Cancel"));
    // Cancel, Back and Next start disabled; OnEnableNavigation enables them as the event's flags
    // say.
    m_cancelButton->Enable(false);
    row->Add(m_cancelButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->AddStretchSpacer(1);

    m_backButton = new wxButton(m_bottomPanel, ID_MEASURE_BACK, _("Back"));
    m_backButton->Enable(false);
    row->Add(m_backButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    m_nextButton = new wxButton(m_bottomPanel, ID_MEASURE_NEXT, _("Next"), wxDefaultPosition,
                                wxSize(80, -1));
    m_nextButton->Enable(false);
    row->Add(m_nextButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    bottomSizer->Add(row, 1, wxEXPAND);
    m_bottomPanel->SetSizer(bottomSizer);
    m_bottomPanel->Layout();
    bottomSizer->Fit(m_bottomPanel);
    m_mainSizer->Add(m_bottomPanel, 0, wxEXPAND);

    SetSizer(m_mainSizer);
    Layout();
    Centre(wxBOTH);

    // Comes last, because Connect16 uses the book, the first page and the four controls made
    // above.
    Connect16(true);
}

m_dialogGaugery::~m_dialogGaugery()
{
    Connect16(false);
}

void m_dialogGaugery::OnNotebookPageChanging(wxBookCtrlEvent &event)
{
    event.Skip();
}

void m_dialogGaugery::Connect16(bool connect)
{
    // One list serves both directions, because Unbind finds a handler only by the same event type,
    // method and object that Bind was given. A line added below is therefore undone by the
    // destructor without further work.
    auto wire = [connect](wxEvtHandler *handler, auto type, auto method, m_dialogGaugery *self) {
        if (connect)
            handler->Bind(type, method, self);
        else
            handler->Unbind(type, method, self);
    };
    wire(this, wxEVT_CHAR, &m_dialogGaugery::CallChar, this);
    wire(this, wxEVT_KEY_DOWN, &m_dialogGaugery::CallKeyDown, this);
    wire(this, wxEVT_KEY_UP, &m_dialogGaugery::CallKeyUp, this);
    wire(this, wxEVT_CLOSE_WINDOW, &m_dialogGaugery::CallClose, this);
    wire(this, wxEVT_SIZE, &m_dialogGaugery::CallSize, this);
    wire(m_notebook, wxEVT_BOOKCTRL_PAGE_CHANGING, &m_dialogGaugery::CallNotebookPageChanging,
         this);
    wire(m_notebook, wxEVT_CHAR, &m_dialogGaugery::CallNotebookChar, this);
    wire(m_notebook, wxEVT_KEY_DOWN, &m_dialogGaugery::CallNotebookKeyDown, this);
    wire(m_notebook, wxEVT_KEY_UP, &m_dialogGaugery::CallNotebookKeyUp, this);
    wire(m_firstPage, wxEVT_CHAR, &m_dialogGaugery::CallChar, this);
    wire(m_firstPage, wxEVT_KEY_DOWN, &m_dialogGaugery::CallKeyDown, this);
    wire(m_firstPage, wxEVT_KEY_UP, &m_dialogGaugery::CallKeyUp, this);
    wire(m_helpBitmap, wxEVT_BUTTON, &m_dialogGaugery::CallHelp, this);
    wire(m_cancelButton, wxEVT_BUTTON, &m_dialogGaugery::CallCancel, this);
    wire(m_backButton, wxEVT_BUTTON, &m_dialogGaugery::CallBack, this);
    wire(m_nextButton, wxEVT_BUTTON, &m_dialogGaugery::CallNext, this);
}

// ---------------------------------------------------------------------------
// KVTCommonMeasurementDialog

void KVTCommonMeasurementDialog::SetGaugeryLibraryPath(const wxString &path)
{
    LibraryPath() = path;
}

// The caller's position, size and style are ignored in favour of fixed ones. The order of the
// steps counts: the language must be stored before LoadGaugeryModule passes it to Initialise, and
// the module must exist before SetupPages asks it for windows.
KVTCommonMeasurementDialog::KVTCommonMeasurementDialog(
    wxWindow *parent, wxWindowID id, const wxString &title, const wxString &measurementFile,
    const wxString &headerText, const wxPoint & /*pos*/, const wxSize & /*size*/, long /*style*/,
    const wxString &caption, int languageId, const wxBitmap &helpBitmap)
    : m_dialogGaugery(parent, id, title, wxDefaultPosition, wxSize(900, 695),
                      wxDEFAULT_DIALOG_STYLE | wxBORDER_SIMPLE | wxWANTS_CHARS |
                          wxFULL_REPAINT_ON_RESIZE,
                      helpBitmap)
{
    m_notebook->SetSelection(0);
    m_languageId = languageId;

    LoadGaugeryModule();
    SetupPages();

    m_measurementFile = measurementFile;
    // "patch" becomes "patch.it8" and "patch.it8" stays. The comparison is case-sensitive, so
    // "patch.IT8" becomes "patch.IT8.it8".
    if (!m_measurementFile.EndsWith(wxT(".it8")))
        m_measurementFile += wxT(".it8");
    m_headerText = headerText;

    if (m_module) {
        m_module->SetHeaderText(m_headerText);
        m_module->SetMeasurementFile(m_measurementFile, true, true);
    }

    m_caption = caption;
    SetSize(900, 690);

    // The hook sees a key before the focused control does, which lets OnCharHook keep Enter from
    // pressing a focused button.
    Bind(wxEVT_CHAR_HOOK, &KVTCommonMeasurementDialog::OnCharHook, this);
    ConnectKeyUps(true);
}

KVTCommonMeasurementDialog::~KVTCommonMeasurementDialog()
{
    // The module goes with the dialog at the latest; its page windows stay
    // with the page panels until the window tree is destroyed.
    ReleaseModule();
    Unbind(wxEVT_CHAR_HOOK, &KVTCommonMeasurementDialog::OnCharHook, this);
    ConnectKeyUps(false);
    // An entry is null when there was no module or CreatePage gave no window; nothing was bound
    // for it then.
    for (auto &page : m_pageWindows)
        if (page)
            ConnectPageKeys(page, false);
    if (m_enableNavigationType)
        Unbind(wxEventTypeTag<wxCommandEvent>(m_enableNavigationType),
               &KVTCommonMeasurementDialog::OnEnableNavigation, this);
    if (m_switchToFrameType)
        Unbind(wxEventTypeTag<wxCommandEvent>(m_switchToFrameType),
               &KVTCommonMeasurementDialog::OnSwitchToFrame, this);
}

void KVTCommonMeasurementDialog::LoadGaugeryModule()
{
    DynamicLibrary *library = GaugeryLibrary();
    if (!library)
        return;
    auto getInterface =
        reinterpret_cast<GetGaugeryInterfaceFn>(library->GetSymbol(GAUGERY_ENTRY_POINT));
    // Both handlers are bound before Initialise, so an event sent while the module starts already
    // finds them. The ids are known only at run time, and wxEventTypeTag tells Bind which event
    // class goes with them.
    m_enableNavigationType = EventTypeOf(library, GAUGERY_ENABLE_NAVIGATION_NAME);
    m_switchToFrameType = EventTypeOf(library, GAUGERY_SWITCHTOFRAME_NAME);
    if (m_enableNavigationType)
        Bind(wxEventTypeTag<wxCommandEvent>(m_enableNavigationType),
             &KVTCommonMeasurementDialog::OnEnableNavigation, this);
    if (m_switchToFrameType)
        Bind(wxEventTypeTag<wxCommandEvent>(m_switchToFrameType),
             &KVTCommonMeasurementDialog::OnSwitchToFrame, this);
    if (!getInterface)
        return;
    m_module = getInterface();
    if (!m_module)
        return;
    // Built from the current working directory, so it depends on where the process stands when the
    // dialog is constructed: "/opt/app" gives "/opt/app/Resources/Dictionary".
    const wxString folder = wxGetCwd() + wxFILE_SEP_PATH + wxT("Resources") + wxFILE_SEP_PATH +
                            wxT("Dictionary");
    m_module->Initialise(this, folder, m_languageId);
}

void KVTCommonMeasurementDialog::SetupPages()
{
    // The page book has no tab row to hide.
    m_cancelButton->SetLabel(_("Cancel"));
    // Gives "< &Back" here and "&Next >" below. The ampersand marks the shortcut letter and is
    // added outside the translated word, so translations need not contain it.
    m_backButton->SetLabel(wxString::Format(wxT("< &%s"), _("Back")));
    m_nextButton->SetLabel(wxString::Format(wxT("&%s >"), _("Next")));

    if (m_module) {
        wxPanel *panels[2] = {m_firstPage, m_secondPage};
        wxBoxSizer *sizers[2] = {m_firstPageSizer, m_secondPageSizer};
        for (int page = 0; page < 2; ++page) {
            // Page 0 goes on the first panel and page 1 on the second; Navigate later answers with
            // the same numbers.
            wxWindow *window = m_module->CreatePage(page, panels[page]);
            m_pageWindows[page] = window;
            if (!window)
                continue;
            // Key events do not travel up to the parent window, so the module's page needs
            // handlers of its own.
            ConnectPageKeys(window, true);
            sizers[page]->Add(window, 1, wxEXPAND | wxALL, 0);
            panels[page]->Layout();
            sizers[page]->Fit(panels[page]);
            panels[page]->Update();
        }
    }
    m_mainSizer->Layout();
    SelectPage(0);
}

void KVTCommonMeasurementDialog::ConnectPageKeys(wxWindow *page, bool connect)
{
    if (connect) {
        page->Bind(wxEVT_CHAR, &KVTCommonMeasurementDialog::OnNotebookChar, this);
        page->Bind(wxEVT_KEY_DOWN, &KVTCommonMeasurementDialog::OnNotebookKeyDown, this);
        page->Bind(wxEVT_KEY_UP, &KVTCommonMeasurementDialog::OnNotebookKeyUp, this);
    } else {
        page->Unbind(wxEVT_CHAR, &KVTCommonMeasurementDialog::OnNotebookChar, this);
        page->Unbind(wxEVT_KEY_DOWN, &KVTCommonMeasurementDialog::OnNotebookKeyDown, this);
        page->Unbind(wxEVT_KEY_UP, &KVTCommonMeasurementDialog::OnNotebookKeyUp, this);
    }
}

void KVTCommonMeasurementDialog::ConnectKeyUps(bool connect)
{
    // The release of a key arrives at the window that has the focus, so each of these needs the
    // handler. The second page is listed because Connect16 covers only the first.
    wxWindow *windows[] = {m_cancelButton, m_backButton,  m_nextButton,
                           m_helpBitmap,   m_bottomPanel, m_secondPage};
    for (wxWindow *window : windows) {
        if (connect)
            window->Bind(wxEVT_KEY_UP, &KVTCommonMeasurementDialog::OnNotebookKeyUp, this);
        else
            window->Unbind(wxEVT_KEY_UP, &KVTCommonMeasurementDialog::OnNotebookKeyUp, this);
    }
}

void KVTCommonMeasurementDialog::SelectPage(int page)
{
    if (m_notebook->GetSelection() != page)
        m_notebook->SetSelection(page);
}

void KVTCommonMeasurementDialog::ReleaseModule()
{
    // The member is cleared before Release, so a handler that runs during the call finds null, and
    // a second ReleaseModule does nothing.
    IGaugeryModule *module = m_module;
    m_module = nullptr;
    if (module)
        module->Release();
}

void KVTCommonMeasurementDialog::EndDialog(int result)
{
    // EndModal is valid only during a modal run. A modeless dialog is hidden, not destroyed, and
    // keeps its result in the return code.
    if (IsModal()) {
        EndModal(result);
    } else {
        SetReturnCode(result);
        Hide();
    }
}

// Answers true when the dialog was ended and false when the user chose to go on. Up to the
// calibration stage no question is asked; after it, any answer but OK keeps the measurement
// running. The module is released before the dialog ends, so events still queued find m_module
// null.
bool KVTCommonMeasurementDialog::ConfirmStop()
{
    if (m_stage > STAGE_CALIBRATION) {
        const wxString text =
            m_caption == wxT("Kelpin")
                ? _("If you stop the measurement process now,\nmeasurements for all pages in "
                    "this patch set will be lost.\n\nDo you want to stop the measurement "
                    "process, and skip remaining tests?")
                : _("If you stop the measurement process now,\nmeasurements for all pages in "
                    "this patch set will be lost.\n\nDo you want to stop the measurement "
                    "process?");
        if (ShowMessageBox(text, m_caption, wxOK | wxCANCEL | wxICON_INFORMATION, this) != wxOK)
            return false;
    }
    ReleaseModule();
    EndDialog(wxID_CANCEL);
    return true;
}

void KVTCommonMeasurementDialog::OnClose(wxCloseEvent &event)
{
    // After a stop nothing more is needed, as ConfirmStop has already ended the dialog. A refusal
    // is passed on only when the event allows a veto.
    if (!ConfirmStop() && event.CanVeto())
        event.Veto();
}

void KVTCommonMeasurementDialog::OnSize(wxSizeEvent &event)
{
    event.Skip();
}

void KVTCommonMeasurementDialog::OnCancel(wxCommandEvent & /*event*/)
{
    ConfirmStop();
}

wxString KVTCommonMeasurementDialog::GetHelpPageName() const
{
    if (m_stage != STAGE_MEASURING)
        return wxT("CalibInstrument.html");
    if (m_instrumentName == wxT("KVT TR-110") || m_instrumentName == wxT("KVT TR-220"))
        return wxT("MeasurePatchesTR220.html");
    if (m_instrumentName == wxT("X-Rite i1iSis") || m_instrumentName == wxT("X-Rite i1iSis XL"))
        return wxT("MeasurePatches_iSis.html");
    if (m_instrumentName == wxT("X-Rite i1iO/i1iO2"))
        return wxT("MeasurePatches_iO.html");
    // Instrument names must match exactly above; any other name, or an empty one, gets the general
    // page.
    return wxT("MeasurePatches_gen.html");
}

void KVTCommonMeasurementDialog::OnHelp(wxCommandEvent & /*event*/)
{
    // The three parts are joined without a separator, so the first two must bring their own.
    OpenOnlineHelp(GetHelpBaseUrl() + GetHelpLanguageCode(true) + GetHelpPageName());
}

void KVTCommonMeasurementDialog::OnNext(wxCommandEvent & /*event*/)
{
    if (!m_module)
        return;
    // -1 means finished, and 0 or 1 is the page to show; another number leaves page and stage as
    // they are.
    const int result = m_module->Navigate(1);
    if (result == -1) {
        m_stage = STAGE_FINISHED;
    } else if (result == 0 || result == 1) {
        SelectPage(result);
        m_stage = STAGE_MEASURING;
    }
    // Sent after the page switch, and also when finished, so it has to come before ReleaseModule.
    m_module->NotifyNavigation(-1);
    if (m_stage == STAGE_FINISHED) {
        ReleaseModule();
        EndDialog(wxID_OK);
    }
}

void KVTCommonMeasurementDialog::OnBack(wxCommandEvent & /*event*/)
{
    // Disabled at once, so a second click cannot follow until an event's flags enable Back again.
    m_backButton->Enable(false);
    if (!m_module)
        return;
    const int result = m_module->Navigate(0);
    if (result == 0 || result == 1) {
        SelectPage(result);
        m_stage = STAGE_MEASURING;
    }
    m_module->NotifyNavigation(3);
}

void KVTCommonMeasurementDialog::OnKeyDown(wxKeyEvent &event)
{
    if (m_module && IsArrowKey(event.GetKeyCode())) {
        // The module gets a copy, so nothing it does changes the event being dispatched. The key
        // is not skipped and ends here.
        wxKeyEvent copy(event);
        m_module->ForwardKeyEvent(copy);
        return;
    }
    event.Skip();
}

void KVTCommonMeasurementDialog::OnCharHook(wxKeyEvent &event)
{
    // m_pressedKey holds the Enter or Escape whose press this dialog saw, and OnKeyUp forwards
    // only the matching release. Return pressed while Next is disabled stores WXK_RETURN; its
    // release clears the field and goes to the module. A release whose press went to another
    // window, such as a message box, finds 0 and measures nothing.
    const int code = event.GetKeyCode();
    if (!IsEnterKey(code)) {
        // Escape is remembered only while Next is disabled, and it goes on to its usual handling
        // as well.
        if (code == WXK_ESCAPE)
            m_pressedKey = m_nextButton->IsEnabled() ? 0 : code;
        event.Skip();
        return;
    }
    // Not skipped: the focused button (Cancel, Back) is never pressed by
    // Enter. With Next enabled Enter goes forward; otherwise its key up
    // measures.
    if (m_nextButton->IsEnabled()) {
        // Next may be disabled again by the time this key is released; the cleared field keeps
        // that release from measuring.
        m_pressedKey = 0;
        wxCommandEvent click(wxEVT_BUTTON, ID_MEASURE_NEXT);
        click.SetEventObject(m_nextButton);
        OnNext(click);
        return;
    }
    m_pressedKey = code;
}

void KVTCommonMeasurementDialog::OnKeyUp(wxKeyEvent &event)
{
    const int code = event.GetKeyCode();
    if (IsEnterKey(code) || code == WXK_ESCAPE) {
        const bool pressedHere = code == m_pressedKey;
        if (pressedHere)
            m_pressedKey = 0;
        // Next is tested again because it may have been enabled between press and release.
        if (pressedHere && m_module && !m_nextButton->IsEnabled()) {
            wxKeyEvent copy(event);
            m_module->ForwardKeyEvent(copy);
            return;
        }
    }
    event.Skip();
}

void KVTCommonMeasurementDialog::OnEnableNavigation(wxCommandEvent &event)
{
    // Events still queued when the module was released are dropped.
    if (!m_module)
        return;
    // Each event sets all three buttons, with one hexadecimal digit for each: 0x101 enables Next
    // and Cancel and disables Back.
    const int flags = event.GetInt();
    m_nextButton->Enable((flags & 0x1) != 0);
    m_backButton->Enable((flags & 0x10) != 0);
    m_cancelButton->Enable((flags & 0x100) != 0);
    if (m_nextButton->IsEnabled()) {
        m_nextButton->SetDefault();
        m_nextButton->SetFocus();
    } else {
        // The shown page's own window: a page book that has just switched
        // pages may hand the focus to none, and then no key reaches the
        // dialog at all.
        const int page = m_notebook->GetSelection();
        // The selection is -1 when no page is chosen, so the range is checked before it serves as
        // an index.
        wxWindow *shown = page == 0 || page == 1 ? m_pageWindows[page].get() : nullptr;
        if (shown)
            shown->SetFocus();
        else
            m_notebook->SetFocus();
    }
}

void KVTCommonMeasurementDialog::OnSwitchToFrame(wxCommandEvent &event)
{
    if (!m_module)
        return;
    // The page travels in the extra long and a separate code in the integer. A page other than 0
    // or 1 switches nothing, but the module is still notified unless the code is 4.
    const long page = event.GetExtraLong();
    if (page == 0 || page == 1) {
        SelectPage(static_cast<int>(page));
        // Lets the new page be painted before the module is notified, with input to the program's
        // other windows blocked meanwhile.
        wxSafeYield(this, true);
        // The yield may have run a stop that released the module.
        if (!m_module)
            return;
        m_stage = STAGE_MEASURING;
    }
    if (event.GetInt() != 4)
        m_module->NotifyNavigation(-1);
}

} // namespace commonui
