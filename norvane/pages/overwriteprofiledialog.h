// OverwriteExistingProfileDlg: the small modal dialog that tells the user a
// profile description already exists on a server and asks for another one,
// offering a free suggestion. The caller owns the loop: it shows the
// dialog, checks the entered description against the server and, when it
// is still taken, calls SetNames again and shows the dialog once more.
#pragma once

#include <wx/dialog.h>

class wxButton;
class wxStaticText;
class wxTextCtrl;

namespace norvane {

enum
{
    ID_OVERWRITE_DESCRIPTION = 312,
};

class OverwriteExistingProfileDlg : public wxDialog
{
public:
    // `cannotOverwrite` chooses the explanation: the description must be
    // changed (true) or the existing profile may be replaced (false).
    OverwriteExistingProfileDlg(wxWindow *parent, wxWindowID id, const wxString &title,
                                bool cannotOverwrite, const wxPoint &position = wxDefaultPosition,
                                const wxSize &size = wxDefaultSize,
                                long style = wxDEFAULT_DIALOG_STYLE);

    // Prepares the next modal run: the field shows `suggestion` (or
    // `existing` when the suggestion is empty) selected and focused, the
    // message names `existing`, and the dialog grows by the message's
    // height - 13 pixels.
    void SetNames(const wxString &existing, const wxString &suggestion);

    // The description entered (copied from the field when OK ends the run).
    wxString GetDescription() const { return m_description; }

    wxButton *GetOkButton() const { return m_okButton; }
    wxButton *GetCancelButton() const { return m_cancelButton; }
    wxTextCtrl *GetDescriptionField() const { return m_descriptionField; }
    wxStaticText *GetMessage() const { return m_message; }

private:
    void CreateControls();
    void OnOk(wxCommandEvent &event);
    void OnCancel(wxCommandEvent &event);
    void OnTextChanged(wxCommandEvent &event);
    // OK enabled and default with a description, else disabled with
    // Cancel the default.
    void UpdateButtons();

    wxButton *m_okButton = nullptr;
    wxButton *m_cancelButton = nullptr;
    wxString m_description;
    wxStaticText *m_message = nullptr;
    wxTextCtrl *m_descriptionField = nullptr;
    bool m_cannotOverwrite = false;

    wxDECLARE_EVENT_TABLE();
};

} // namespace norvane
