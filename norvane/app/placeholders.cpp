#include "norvane/app/placeholders.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "norvane/app/norvaneapp.h"

CContextualHelpModule::CContextualHelpModule(const wxString &moduleTitle) : m_title(moduleTitle) {}

CContextualHelpModule::~CContextualHelpModule() = default;

void CContextualHelpModule::Start()
{
    m_started = true;
}

wxString GetHelpBaseUrl()
{
    return wxString();
}

wxString GetHelpLanguageCode(bool /*userInterfaceLocale*/)
{
    return wxT("en-us");
}

void OpenOnlineHelp(const wxString & /*address*/) {}

CHelpToolDlg::CHelpToolDlg(const wxString &moduleName, const wxString &title, wxWindowID id,
                           const wxPoint &position, const wxSize &size, long style,
                           const wxString &pageName)
    : wxDialog(nullptr, id, title, position, size, style), m_moduleName(moduleName),
      m_pageName(pageName)
{
    auto *sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, moduleName + wxT(": ") + pageName), 1,
               wxALL | wxEXPAND, 10);
    sizer->Add(CreateButtonSizer(wxOK), 0, wxALL | wxEXPAND, 10);
    SetSizer(sizer);
}

CHelpToolDlg::~CHelpToolDlg() = default;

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
    cancel->Bind(wxEVT_BUTTON, [](wxCommandEvent &) { wxGetApp().CallOnExit(); });
    Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent &) { wxGetApp().CallOnExit(); });
    sizer->Add(cancel, 0, wxALL | wxALIGN_RIGHT, 10);
    SetSizer(sizer);
    Centre(wxBOTH);
    ShowModal();
}
