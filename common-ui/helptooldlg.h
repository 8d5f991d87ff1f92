// "Help file information": where the local help file of a topic is expected
// and whether it is there (the preferred file, "AlternateHelp.html" and the
// preferred file's full path, each "Found!" or "Not Found!").
#pragma once

#include <wx/textctrl.h>

#include "common-ui/commondlg.h"

class wxButton;
class wxStaticText;

namespace commonui {

// A read-only field whose text can be selected (Ctrl+A) and copied
// (Ctrl+C); Enter ends its dialog with wxID_OK, Escape with wxID_CANCEL.
// No other key reaches the native control.
class HelpToolTextCtrl : public wxTextCtrl
{
public:
    HelpToolTextCtrl(wxWindow *parent, wxWindowID id, const wxString &value = wxEmptyString,
                     const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxDefaultSize,
                     long style = 0, const wxValidator &validator = wxDefaultValidator,
                     const wxString &name = wxTextCtrlNameStr);
    ~HelpToolTextCtrl() override;

    void OnKeyDown(wxKeyEvent &event);
    // Escape, before the dialog's own Escape handling sees it: as OnKeyDown.
    void OnCharHook(wxKeyEvent &event);

private:
    wxDECLARE_EVENT_TABLE();
};

inline constexpr wxWindowID kHelpToolStaticId = 5105;
inline constexpr wchar_t kHelpToolAlternateFile[] = L"AlternateHelp.html";
inline constexpr wchar_t kHelpToolFound[] = L"Found!";
inline constexpr wchar_t kHelpToolNotFound[] = L"Not Found!";

class CHelpToolDlg : public KVTCommonDlg
{
public:
    // Keeps the module name, appends ".html" to `helpFile` unless it
    // contains ".html", creates the dialog and centres it.
    CHelpToolDlg(const wxString &moduleName, const wxString &helpFile, wxWindow *parent,
                 wxWindowID id, const wxString &title, const wxPoint &pos = wxDefaultPosition,
                 const wxSize &size = wxSize(625, 200),
                 long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    ~CHelpToolDlg() override;

    bool Create(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &pos,
                const wxSize &size, long style);
    void CreateControls();

    // Program folder + "Documentation/<language>/Help/<module folder>/" +
    // file (".html" appended unless contained); the program folder alone
    // for a module outside the module table.
    wxString GetHelpFilePath(const wxString &fileName) const;
    // The language folder of the system's language.
    wxString GetHelpLanguageFolder() const;
    // The language folder of a wxLanguage: "nl", "fr", "de", "it", "ja",
    // "pt", "es" for those base languages (and their home countries' entries,
    // e.g. wxLANGUAGE_GERMAN_GERMANY), "en" for every other, regional
    // variants such as wxLANGUAGE_FRENCH_CANADIAN included.
    static wxString GetHelpLanguageFolderFor(int language);
    const wxString &GetModuleName() const { return m_moduleName; }
    const wxString &GetHelpFile() const { return m_helpFile; }
    // The folder of the executable with a trailing separator.
    wxString GetProgramFolder() const;

    HelpToolTextCtrl *GetPreferredField() const { return m_preferredField; }
    HelpToolTextCtrl *GetAlternateField() const { return m_alternateField; }
    HelpToolTextCtrl *GetPathField() const { return m_pathField; }
    wxStaticText *GetPreferredStatus() const { return m_preferredStatus; }
    wxStaticText *GetAlternateStatus() const { return m_alternateStatus; }
    wxButton *GetOkButton() const { return m_okButton; }

private:
    wxString m_moduleName;
    wxString m_helpFile;
    wxStaticText *m_titleText = nullptr;
    wxStaticText *m_preferredCaption = nullptr;
    wxStaticText *m_alternateCaption = nullptr;
    wxStaticText *m_pathCaption = nullptr;
    HelpToolTextCtrl *m_preferredField = nullptr;
    HelpToolTextCtrl *m_alternateField = nullptr;
    HelpToolTextCtrl *m_pathField = nullptr;
    wxStaticText *m_preferredStatus = nullptr;
    wxStaticText *m_alternateStatus = nullptr;
    wxButton *m_okButton = nullptr;

    wxDECLARE_CLASS(CHelpToolDlg);
};

} // namespace commonui
