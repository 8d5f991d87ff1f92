// PLACEHOLDER until the matching wizard lands with its own issue: it
// carries the names and arguments the application object calls and does
// the least that lets the program run.
#pragma once

#include <wx/dialog.h>

// PLACEHOLDER: the matching wizard. Setup centres it and runs it modally
// with a Cancel button that ends the program through
// NorvaneApp::CallOnExit.
class PrintPatchesWizard : public wxDialog
{
public:
    PrintPatchesWizard(wxWindow *parent, wxWindowID id, const wxString &title,
                       const wxPoint &position, long style);
    ~PrintPatchesWizard() override;

    // Runs the wizard modally; returns when that run ends.
    virtual void Setup();
};
