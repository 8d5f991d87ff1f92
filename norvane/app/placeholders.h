// PLACEHOLDERS until the contextual-help module, the help functions, the
// help-tool dialog and the matching wizard land with their own issues:
// they carry the names and arguments the application object calls and do
// the least that lets the program run.
#pragma once

#include <wx/dialog.h>
#include <wx/string.h>

// PLACEHOLDER: the contextual-help module; keeps its title, starts nothing.
class CContextualHelpModule
{
public:
    explicit CContextualHelpModule(const wxString &moduleTitle);
    ~CContextualHelpModule();
    void Start();
    const wxString &GetTitle() const { return m_title; }
    bool IsStarted() const { return m_started; }

private:
    wxString m_title;
    bool m_started = false;
};

// PLACEHOLDER help functions: an empty base address, "en-us", and an
// opener that does nothing.
wxString GetHelpBaseUrl();
wxString GetHelpLanguageCode(bool userInterfaceLocale);
void OpenOnlineHelp(const wxString &address);

// PLACEHOLDER: the "Help file information" dialog (a bare dialog with an OK
// button).
class CHelpToolDlg : public wxDialog
{
public:
    CHelpToolDlg(const wxString &moduleName, const wxString &title, wxWindowID id,
                 const wxPoint &position, const wxSize &size, long style,
                 const wxString &pageName);
    ~CHelpToolDlg() override;

private:
    wxString m_moduleName;
    wxString m_pageName;
};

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
