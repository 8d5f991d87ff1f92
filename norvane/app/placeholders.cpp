/*
 * Shows a minimal modal dialog whose button and close box both end the program through the
 * application object.
 */
#include "norvane/app/placeholders.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "norvane/app/norvaneapp.h"

PrintPatchesWizard::PrintPatchesWizard(wxWindow *parent, wxWindowID id, const wxString &title,
                                       const wxPoint &position, long style)
    : wxDialog(parent, id, title, position, wxSize(640, 480), style)
{
}

PrintPatchesWizard::~PrintPatchesWizard() = default;

void PrintPatchesWizard::Setup()
{
    auto *sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, GetTitle()), 1, wxALL | wxALIGN_CENTER, 20);
    auto *cancel = new wxButton(this, wxID_CANCEL, _("Cancel"));
    // Neither handler calls Skip, so the dialog's default closing does not run; CallOnExit ends
    // the modal run, and Setup then returns to StartWizard.
    cancel->Bind(wxEVT_BUTTON, [](wxCommandEvent &) { wxGetApp().CallOnExit(); });
    Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent &) { wxGetApp().CallOnExit(); });
    sizer->Add(cancel, 0, wxALL | wxALIGN_RIGHT, 10);
    SetSizer(sizer);
    Centre(wxBOTH);
    ShowModal();
}
