/*
 * Asks for a profile description when the wanted one is already taken. The constructor builds the
 * controls with an empty message and OK disabled; SetNames then supplies the names, the message
 * and the final height, so it belongs before the dialog is shown. Typed text reaches m_description
 * through the field's validator, and that string alone decides which button is enabled and
 * default.
 */
#include "norvane/pages/overwriteprofiledialog.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include "common-ui/staticbitmap.h"

namespace norvane {

wxBEGIN_EVENT_TABLE(OverwriteExistingProfileDlg, wxDialog)
    EVT_BUTTON(wxID_OK, OverwriteExistingProfileDlg::OnOk)
    EVT_BUTTON(wxID_CANCEL, OverwriteExistingProfileDlg::OnCancel)
    EVT_TEXT(ID_OVERWRITE_DESCRIPTION, OverwriteExistingProfileDlg::OnTextChanged)
wxEND_EVENT_TABLE()

OverwriteExistingProfileDlg::OverwriteExistingProfileDlg(wxWindow *parent, wxWindowID id,
                                                         const wxString &title,
                                                         bool cannotOverwrite,
                                                         const wxPoint &position,
                                                         const wxSize &size, long style)
    : wxDialog(parent, id, title, position, size, style), m_cannotOverwrite(cannotOverwrite)
{
    CreateControls();
}

void OverwriteExistingProfileDlg::CreateControls()
{
    auto *top = new wxBoxSizer(wxVERTICAL);
    auto *row = new wxBoxSizer(wxHORIZONTAL);

    auto *left = new wxBoxSizer(wxVERTICAL);
    const wxBitmap warning = wxArtProvider::GetBitmap(wxART_WARNING, wxART_CMN_DIALOG);
    auto *picture = new commonui::KVTStaticBitmap(this, wxID_ANY, warning, wxDefaultPosition,
                                                  wxDefaultSize, wxBORDER_NONE,
                                                  wxT("kvtStaticBitmap"));
    left->Add(picture, 0, wxALL, 5);

    auto *right = new wxBoxSizer(wxVERTICAL);
    m_message = new wxStaticText(this, wxID_ANY, wxEmptyString);
    right->Add(m_message, 0, wxTOP | wxRIGHT, 5);
    // The validator ties the field to m_description in both directions: TransferDataFromWindow
    // reads the field into it, and showing the dialog writes it back into the field.
    m_descriptionField =
        new wxTextCtrl(this, ID_OVERWRITE_DESCRIPTION, wxEmptyString, wxDefaultPosition,
                       wxSize(280, -1), 0, wxTextValidator(wxFILTER_NONE, &m_description));
    right->Add(m_descriptionField, 0, wxTOP | wxRIGHT, 5);

    row->Add(left, 0, wxALL, 5);
    row->Add(right, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    top->Add(row, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    auto *buttons = new wxBoxSizer(wxHORIZONTAL);
    m_okButton = new wxButton(this, wxID_OK, _("OK"));
    m_okButton->Disable();
    m_cancelButton = new wxButton(this, wxID_CANCEL, _("Cancel"));
    m_cancelButton->SetDefault();
    buttons->Add(m_okButton, 0, wxALL, 5);
    buttons->Add(m_cancelButton, 0, wxALL, 5);
    top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    SetSizer(top);
    top->SetSizeHints(this);
}

void OverwriteExistingProfileDlg::SetNames(const wxString &existing, const wxString &suggestion)
{
    // Set before the dialog is shown, since the validator then copies this string into the field
    // and would otherwise blank it. Without a suggestion the existing name is offered.
    m_description = suggestion.empty() ? existing : suggestion;
    // Shown through the validator; the text event that follows sets the
    // buttons.
    m_descriptionField->ChangeValue(m_description);
    // Selects the whole text, so that typing replaces it.
    m_descriptionField->SetSelection(-1, -1);
    m_descriptionField->SetFocus();
    // ChangeValue sends no text event, so the buttons are updated by a direct call.
    UpdateButtons();

    const wxString text =
        m_cannotOverwrite
            ? _("\"%s\" already exists and\ncannot be overwritten.\nType a new profile description:")
            : _("\"%s\" already exists.\nPress OK to replace existing profile or\ntype a new profile description:");
    m_message->SetLabel(wxString::Format(text, existing));
    // Wrapping has to follow SetLabel, which replaces the text, and precede the height calculation
    // below.
    m_message->Wrap(280);

    const wxSize size = GetSize();
    // The sizer was fitted while the message was empty, so the window grows by the message's
    // height less 13: a message 52 high adds 39 pixels.
    SetSize(size.GetWidth(), size.GetHeight() + m_message->GetSize().GetHeight() - 13);
    Layout();
    Refresh();
}

// Enter follows the default button: it confirms when there is text and cancels when there is none.
// Only an empty string counts as none; a single space enables OK.
void OverwriteExistingProfileDlg::UpdateButtons()
{
    if (m_description.empty()) {
        m_okButton->Disable();
        m_cancelButton->SetDefault();
    } else {
        m_okButton->Enable();
        m_okButton->SetDefault();
    }
}

// Skip() passes the click to wxDialog, which validates, transfers the field and closes the dialog.
// Without it the dialog would stay open.
void OverwriteExistingProfileDlg::OnOk(wxCommandEvent &event) { event.Skip(); }

// Skipped for the same reason, so that wxDialog ends with wxID_CANCEL.
void OverwriteExistingProfileDlg::OnCancel(wxCommandEvent &event) { event.Skip(); }

void OverwriteExistingProfileDlg::OnTextChanged(wxCommandEvent & /*event*/)
{
    // Has to come first, as UpdateButtons looks at m_description and not at the field.
    TransferDataFromWindow();
    UpdateButtons();
}

} // namespace norvane
