/*
 * Shows where a help topic's local file is expected and whether it exists. The constructor stores
 * the module and file names, then Create builds the window and its controls, which derive the
 * paths from these names, the program folder and the system language. The existence checks run
 * once, while the controls are built, so the dialog shows the state at opening. The text fields
 * swallow most keys and turn Enter and Escape into button clicks that travel up to the dialog.
 */
#include "common-ui/helptooldlg.h"

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "common-ui/folders.h"

namespace commonui {

namespace {

// Looks for ".html" anywhere, so "topic.html#part" stays as it is and "topic" becomes
// "topic.html". A second pass changes nothing, so callers may pass a finished name.
wxString WithHtmlExtension(const wxString &fileName)
{
    return fileName.Find(wxT(".html")) == wxNOT_FOUND ? fileName + wxT(".html") : fileName;
}

} // namespace

wxBEGIN_EVENT_TABLE(HelpToolTextCtrl, wxTextCtrl)
    EVT_KEY_DOWN(HelpToolTextCtrl::OnKeyDown)
    EVT_CHAR_HOOK(HelpToolTextCtrl::OnCharHook)
wxEND_EVENT_TABLE()

HelpToolTextCtrl::HelpToolTextCtrl(wxWindow *parent, wxWindowID id, const wxString &value,
                                   const wxPoint &pos, const wxSize &size, long style,
                                   const wxValidator &validator, const wxString &name)
    : wxTextCtrl(parent, id, value, pos, size, style, validator, name)
{
}

HelpToolTextCtrl::~HelpToolTextCtrl() = default;

// Escape stops here because it is not skipped; other keys are skipped so that they go on to
// OnKeyDown as key-down events.
void HelpToolTextCtrl::OnCharHook(wxKeyEvent &event)
{
    // Escape reaches the dialog's own Escape handling first (which would end
    // a dialog without a Cancel button with wxID_OK): keep it for OnKeyDown.
    if (event.GetKeyCode() == WXK_ESCAPE)
        OnKeyDown(event);
    else
        event.Skip();
}

void HelpToolTextCtrl::OnKeyDown(wxKeyEvent &event)
{
    const int key = event.GetKeyCode();
    // Equality means Ctrl alone: Ctrl+Shift+C goes on to the part below, where it does nothing.
    // Returning without Skip keeps the key from the native control, so copying has to be done
    // here.
    if (event.GetModifiers() == wxMOD_CONTROL) {
        if (key == 'A') {
            SetSelection(-1, -1);
        } else if (key == 'C') {
            Copy();
        }
        return;
    }
    int id = 0;
    if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER)
        id = wxID_OK;
    else if (key == WXK_ESCAPE)
        id = wxID_CANCEL;
    if (id == 0)
        return;
    // Imitates a click on the button with this id. A command event the field does not handle
    // propagates to its parent, so the dialog reacts as to a button of its own, even for
    // wxID_CANCEL, which has no button here.
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetInt(id);
    click.SetEventObject(GetParent());
    GetEventHandler()->ProcessEvent(click);
}

wxIMPLEMENT_CLASS(CHelpToolDlg, KVTCommonDlg);

CHelpToolDlg::CHelpToolDlg(const wxString &moduleName, const wxString &helpFile,
                           wxWindow *parent, wxWindowID id, const wxString &title,
                           const wxPoint &pos, const wxSize &size, long style)
    : m_moduleName(moduleName), m_helpFile(WithHtmlExtension(helpFile))
{
    // Must follow the member initialisers, since CreateControls reads both names.
    Create(parent, id, title, pos, size, style);
    Centre(wxBOTH);
}

CHelpToolDlg::~CHelpToolDlg() = default;

bool CHelpToolDlg::Create(wxWindow *parent, wxWindowID id, const wxString &title,
                          const wxPoint &pos, const wxSize &size, long style)
{
    // Set before the window exists, because the context-help style has to be known at creation.
    // SetExtraStyle replaces the former value, so wxWS_EX_BLOCK_EVENTS, a default of wxDialog, is
    // named again to stop command events at the dialog.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS | wxDIALOG_EX_CONTEXTHELP);
    if (!wxDialog::Create(parent, id, title, pos, size, style))
        return false;
    CreateControls();
    return true;
}

void CHelpToolDlg::CreateControls()
{
    const int flags = wxALL | wxALIGN_CENTER_VERTICAL;
    auto *main = new wxBoxSizer(wxVERTICAL);

    main->AddSpacer(10);
    auto *titleRow = new wxBoxSizer(wxHORIZONTAL);
    titleRow->AddSpacer(15);
    m_titleText = new wxStaticText(this, kHelpToolStaticId, wxT("Help file information"));
    titleRow->Add(m_titleText, 0, flags, 2);
    main->Add(titleRow);
    main->AddSpacer(20);

    // Builds one row of caption, field and optional status, and stores the controls through the
    // reference parameters. The status starts as not found; the path row passes null and gets
    // none.
    const auto fieldRow = [&](int leading, wxStaticText *&caption, const wxString &captionText,
                              HelpToolTextCtrl *&field, const wxString &value,
                              wxStaticText **status) {
        auto *row = new wxBoxSizer(wxHORIZONTAL);
        row->AddSpacer(leading);
        caption = new wxStaticText(this, kHelpToolStaticId, captionText);
        row->Add(caption, 0, flags, 2);
        field = new HelpToolTextCtrl(this, 0, value, wxDefaultPosition, wxSize(450, -1),
                                     wxTE_READONLY);
        row->Add(field, 1, flags, 2);
        if (status != nullptr) {
            *status = new wxStaticText(this, kHelpToolStaticId, kHelpToolNotFound,
                                       wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT);
            row->Add(*status, 0, flags, 2);
        }
        row->AddSpacer(15);
        main->Add(row, 0, wxEXPAND);
    };
    const wxString path = GetHelpFilePath(m_helpFile);
    fieldRow(15, m_preferredCaption, wxT("Preferred:"), m_preferredField, m_helpFile,
             &m_preferredStatus);
    fieldRow(15, m_alternateCaption, wxT("Alternate:"), m_alternateField, kHelpToolAlternateFile,
             &m_alternateStatus);
    fieldRow(17, m_pathCaption, wxT("       Path:"), m_pathField, path, nullptr);
    main->AddSpacer(10);

    auto *buttonRow = new wxBoxSizer(wxHORIZONTAL);
    m_okButton = new wxButton(this, wxID_OK, wxT("OK"));
    buttonRow->Add(m_okButton, 0, flags, 2);
    buttonRow->AddSpacer(15);
    main->Add(buttonRow, 0, wxALIGN_RIGHT);
    main->AddSpacer(20);

    // For a module outside the table the path is the program folder itself; FileExists refuses
    // folders, so the label stays as it was.
    if (wxFileName::FileExists(path))
        m_preferredStatus->SetLabel(kHelpToolFound);
    if (wxFileName::FileExists(GetHelpFilePath(kHelpToolAlternateFile)))
        m_alternateStatus->SetLabel(kHelpToolFound);

    m_okButton->SetDefault();
    m_okButton->SetFocus();
    SetSizer(main);
    // Fits the window to its controls and makes that its minimum size.
    main->SetSizeHints(this);
}

wxString CHelpToolDlg::GetHelpFilePath(const wxString &fileName) const
{
    static const struct
    {
        const wchar_t *module;
        const wchar_t *folder; // empty: the file lies directly in the help root
    } kModules[] = {
        {L"Halvo Lumora 4", L""},        {L"Halvo Merisol", L"DeviceLink"},
        {L"Halvo Dravok", L"Printer"},   {L"Halvo Brokka", L"Editor"},
        {L"Halvo Quessel", L"Inspector"}, {L"Halvo Lumora Updater", L""},
    };
    wxString path = GetProgramFolder();
    const wxString separator = wxFileName::GetPathSeparator();
    const wxString root = wxT("Documentation") + separator + GetHelpLanguageFolder() + separator +
                          wxT("Help") + separator;
    // Compares the whole module name. With "Halvo Dravok", "intro" and a German system the result
    // is the program folder plus "Documentation/de/Help/Printer/intro.html".
    for (const auto &row : kModules) {
        if (m_moduleName != row.module)
            continue;
        path += root;
        if (*row.folder != L'\0')
            path += wxString(row.folder) + separator;
        path += WithHtmlExtension(fileName);
        break;
    }
    return path;
}

wxString CHelpToolDlg::GetHelpLanguageFolder() const
{
    // Goes by the system's language, not by the wxLocale the program has set.
    return GetHelpLanguageFolderFor(wxLocale::GetSystemLanguage());
}

wxString CHelpToolDlg::GetHelpLanguageFolderFor(int language)
{
    // wxWidgets 3 reports a system of the language's home country as that
    // country's entry (de_DE: wxLANGUAGE_GERMAN_GERMANY) where the older
    // wxWidgets reported the base language; both count as the base language.
    switch (language) {
    case wxLANGUAGE_DUTCH:
    case wxLANGUAGE_DUTCH_NETHERLANDS:
        return wxT("nl");
    case wxLANGUAGE_FRENCH:
    case wxLANGUAGE_FRENCH_FRANCE:
        return wxT("fr");
    case wxLANGUAGE_GERMAN:
    case wxLANGUAGE_GERMAN_GERMANY:
        return wxT("de");
    case wxLANGUAGE_ITALIAN:
    case wxLANGUAGE_ITALIAN_ITALY:
        return wxT("it");
    case wxLANGUAGE_JAPANESE:
    case wxLANGUAGE_JAPANESE_JAPAN:
        return wxT("ja");
    case wxLANGUAGE_PORTUGUESE:
    case wxLANGUAGE_PORTUGUESE_PORTUGAL:
        return wxT("pt");
    case wxLANGUAGE_SPANISH:
    case wxLANGUAGE_SPANISH_SPAIN:
        return wxT("es");
    default:
        return wxT("en");
    }
}

wxString CHelpToolDlg::GetProgramFolder() const
{
    // The namespace is needed: the bare name would call this method again without end.
    return commonui::GetProgramFolder();
}

} // namespace commonui
