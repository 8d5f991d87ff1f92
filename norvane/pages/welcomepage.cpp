/*
 * Builds the wizard's first page and turns the user's choice of workflow into the state of the
 * shared CMatchSession. The WelcomePage constructor makes the frame and heading, and
 * CreateControls later adds the choices below them in the same m_mainSizer. The radio and check
 * box handlers reset the session, set its workflow mode, have the wizard chain its pages again and
 * then show, hide or fill the session lists. OnLeavePage sets the mode once more from the
 * controls, and for a resumed session its answer is that of ReconnectServers.
 */
#include "norvane/pages/welcomepage.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "common-ui/staticbitmap.h"
#include "common-ui/uiutils.h"
#include "norvane/core/matchsession.h"
#include "norvane/wizard/navigationpanel.h"
#include "norvane/wizard/rurirezuwizard.h"

namespace norvane {

// ---- CCustomChoiceBox -------------------------------------------------------

wxBEGIN_EVENT_TABLE(CCustomChoiceBox, CNComboBox)
    EVT_MOUSE_EVENTS(CCustomChoiceBox::OnMouse)
wxEND_EVENT_TABLE()

CCustomChoiceBox::CCustomChoiceBox(wxWindow *parent, wxWindowID id, const wxPoint & /*position*/,
                                   const wxSize &size)
    : CNComboBox(parent, id, wxDefaultPosition, size, wxBORDER_SIMPLE)
{
    SetDisabledTextColor(wxColour(192, 192, 192));
}

void CCustomChoiceBox::OnMouse(wxMouseEvent &event)
{
    // Without Skip the event would count as handled here and the combo box's own mouse handling
    // would not run.
    event.Skip();
}

// ---- WelcomePage ------------------------------------------------------------

WelcomePage::WelcomePage(RurirezuWizard *wizard, int pageId, int navigationIndex)
    : RurirezuPage(wizard, pageId, navigationIndex)
{
    SetName(wxT("FullPanel"));
    m_mainSizer = new wxBoxSizer(wxVERTICAL);
    m_mainSizer->AddSpacer(10);
    m_mainPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxBORDER_SIMPLE | wxTAB_TRAVERSAL, wxT("MainPanel"));
    m_mainPanel->SetSizer(m_mainSizer);
    m_mainPanel->SetBackgroundColour(*wxWHITE);
    // Keeps the page at least 530 by 650 however little it holds. The Fit at the end of
    // CreateWelcomePanel relies on this, because the workflow controls do not exist yet at that
    // point.
    m_mainSizer->SetMinSize(530, 650);
    // Only the heading is built here. CreateControls is pure virtual in this class, and a
    // constructor cannot reach the derived page's version.
    CreateWelcomePanel();
}

// With no wxLocale set up there is no language to compare, and the heading is bold.
bool WelcomePage::UseBoldHeading()
{
    const wxLocale *locale = wxGetLocale();
    return locale == nullptr || locale->GetLanguage() != wxLANGUAGE_CHINESE_SIMPLIFIED;
}

// Puts the heading into its own borderless panel as a row of m_mainSizer, then wraps m_mainPanel
// in the page's sizer. Both members must exist before the call.
void WelcomePage::CreateWelcomePanel()
{
    wxPanel *panel = new wxPanel(m_mainPanel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 wxBORDER_NONE | wxTAB_TRAVERSAL);
    wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
    panel->SetSizer(row);

    const bool bold = UseBoldHeading();
    wxBoxSizer *column = new wxBoxSizer(wxVERTICAL);
    m_heading = new wxStaticText(panel, wxID_ANY, _("Welcome"));
    m_heading->SetFont(commonui::MakeUiFont(12, bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL));
    column->Add(m_heading, 0, wxTOP, 15);
    m_subtitle = new wxStaticText(panel, wxID_ANY,
                                  _("Making several printers print alike has never been easier!"));
    wxFont subtitleFont = commonui::MakeUiFont(9, bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
    subtitleFont.SetStyle(wxFONTSTYLE_ITALIC);
    m_subtitle->SetFont(subtitleFont);
    column->Add(m_subtitle, 0, wxALL, 5);

    row->AddSpacer(10);
    auto *picture = new commonui::KVTStaticBitmap(panel, wxID_ANY, LoadResourceBitmap(wxT("Dravok::Start")),
                                                  wxDefaultPosition, wxDefaultSize, 0,
                                                  wxT("kvtStaticBitmap"));
    picture->SetBackgroundColour(*wxWHITE);
    row->Add(picture, 0);
    row->AddSpacer(5);
    row->Add(column, 0, wxALL, 5);
    // Takes up the spare width, so that picture and heading stay at the left when the page is
    // wider than they are.
    row->AddStretchSpacer();

    m_mainSizer->Add(panel, 0, wxEXPAND);
    wxBoxSizer *pageSizer = new wxBoxSizer(wxVERTICAL);
    pageSizer->Add(m_mainPanel, 1, wxEXPAND);
    SetSizer(pageSizer);
    pageSizer->Fit(this);
}

// ---- WelcomePrintPage -------------------------------------------------------

wxBEGIN_EVENT_TABLE(WelcomePrintPage, WelcomePage)
    EVT_RADIOBUTTON(ID_WELCOME_WORKFLOW_RADIO, WelcomePrintPage::OnWorkflowRadio)
    EVT_CHECKBOX(ID_WELCOME_RESUME_CHECK, WelcomePrintPage::OnResumeCheck)
    EVT_TEXT(ID_WELCOME_RESUME_LIST, WelcomePrintPage::OnResumeSessionChanged)
    EVT_TEXT(ID_WELCOME_UPDATE_LIST, WelcomePrintPage::OnUpdateSessionChanged)
    EVT_BUTTON(ID_WELCOME_DELETE_SESSION, WelcomePrintPage::OnDeleteSession)
wxEND_EVENT_TABLE()

WelcomePrintPage::WelcomePrintPage(RurirezuWizard *wizard, int pageId, int navigationIndex)
    : WelcomePage(wizard, pageId, navigationIndex), m_session(CMatchSession::Instance())
{
}

// Adds the workflow choices and the bottom border to the panel made by the constructor, then sets
// the state that fits a new calibration. The other methods use these controls without checking for
// null, so this has to run before the page is entered or any handler is called.
void WelcomePrintPage::CreateControls()
{
    wxPanel *info = new wxPanel(m_mainPanel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                wxBORDER_NONE | wxTAB_TRAVERSAL, wxT("PrinterInfoPanel"));
    m_infoSizer = new wxBoxSizer(wxVERTICAL);
    info->SetSizer(m_infoSizer);

    m_infoSizer->AddSpacer(30);
    m_infoSizer->Add(new wxStaticText(info, wxID_ANY, _("What would you like to do?")), 0, wxEXPAND);

    auto addRecommendation = [&](const wxString &text) {
        m_infoSizer->Add(new wxStaticText(info, wxID_ANY, text), 0, wxLEFT | wxRIGHT, 25);
    };

    m_infoSizer->AddSpacer(15);
    // wxRB_GROUP starts a radio group that the next two radio buttons join because they are
    // created later on the same parent without the flag. Keep this one first. All three share one
    // id, so OnWorkflowRadio gets the event of each and asks the buttons which one is set.
    m_calibrationRadio = new wxRadioButton(info, ID_WELCOME_WORKFLOW_RADIO, _("New common calibration"),
                                           wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    m_infoSizer->Add(m_calibrationRadio, 0, wxLEFT | wxRIGHT, 10);
    m_infoSizer->AddSpacer(3);
    addRecommendation(_("(Recommended for printers of the same model)"));

    m_infoSizer->AddSpacer(10);
    m_resumeCheck = new wxCheckBox(info, ID_WELCOME_RESUME_CHECK, _("Resume measuring session:"));
    m_infoSizer->Add(m_resumeCheck, 0, wxLEFT | wxRIGHT, 35);
    m_infoSizer->AddSpacer(3);
    wxBoxSizer *resumeRow = new wxBoxSizer(wxHORIZONTAL);
    m_resumeList = new CCustomChoiceBox(info, ID_WELCOME_RESUME_LIST, wxDefaultPosition, wxSize(230, -1));
    m_deleteButton = commonui::MakeNarrowButton(info, ID_WELCOME_DELETE_SESSION, wxT("-"), 20);
    m_deleteButton->SetToolTip(_("Delete the selected session..."));
    resumeRow->Add(m_resumeList, 0, wxALIGN_CENTER_VERTICAL);
    resumeRow->AddSpacer(5);
    resumeRow->Add(m_deleteButton, 0, wxALIGN_CENTER_VERTICAL);
    m_infoSizer->Add(resumeRow, 0, wxLEFT, 35);

    m_infoSizer->AddSpacer(15);
    m_deviceLinkRadio = new wxRadioButton(info, ID_WELCOME_WORKFLOW_RADIO, _("New device link"));
    m_infoSizer->Add(m_deviceLinkRadio, 0, wxLEFT | wxRIGHT, 10);
    m_infoSizer->AddSpacer(3);
    addRecommendation(_("(Recommended for printers of different models)"));

    m_infoSizer->AddSpacer(15);
    m_updateRadio = new wxRadioButton(info, ID_WELCOME_WORKFLOW_RADIO, _("Update common calibration"));
    m_infoSizer->Add(m_updateRadio, 0, wxLEFT | wxRIGHT, 10);
    m_infoSizer->AddSpacer(3);
    addRecommendation(_("(rematch previous session)"));

    m_infoSizer->AddSpacer(10);
    m_sessionNameLabel = new wxStaticText(info, wxID_ANY, _("Session name:"));
    m_infoSizer->Add(m_sessionNameLabel, 0, wxLEFT | wxRIGHT, 25);
    m_infoSizer->AddSpacer(3);
    m_updateList = new CCustomChoiceBox(info, ID_WELCOME_UPDATE_LIST, wxDefaultPosition, wxSize(230, -1));
    m_infoSizer->Add(m_updateList, 0, wxLEFT, 25);

    m_infoSizer->AddSpacer(20);
    m_infoSizer->AddSpacer(60);
    m_infoSizer->AddSpacer(80);

    // Equal stretch spacers on both sides keep the info panel centred as the page widens.
    wxBoxSizer *centre = new wxBoxSizer(wxHORIZONTAL);
    centre->AddStretchSpacer();
    centre->Add(info, 0, wxALL | wxEXPAND, 5);
    centre->AddStretchSpacer();
    m_mainSizer->Add(centre, 0, wxALL | wxEXPAND, 5);

    wxBoxSizer *bottom = new wxBoxSizer(wxHORIZONTAL);
    // The same minimum and maximum height fixes the border at 100 pixels. Its row takes the height
    // left over in m_mainSizer, and wxALIGN_BOTTOM puts the border at the lower edge of that row.
    m_bottomBorder = new BottomBorder(m_mainPanel);
    m_bottomBorder->SetMinSize(wxSize(-1, 100));
    m_bottomBorder->SetMaxSize(wxSize(-1, 100));
    bottom->Add(m_bottomBorder, 1, wxALIGN_BOTTOM);
    m_mainSizer->Add(bottom, 1, wxEXPAND);

    // Needs m_bottomBorder, which holds the hint's text control, so it comes after the border is
    // created.
    SetHint(_("Click \"Next\" to select printers."));

    // The initial state of the choices (the page is entered forward later).
    m_calibrationRadio->SetValue(true);
    // SetValue on a radio button sends no event, so OnWorkflowRadio does not run and the controls
    // that depend on the choice are set by hand.
    m_resumeList->Enable(false);
    m_deleteButton->Enable(false);
    m_sessionNameLabel->Hide();
    m_updateList->Hide();
    Relayout();

    GetWizard()->ShowBackButton(false);
    // Next stays off until OnEnterPage turns it on.
    GetWizard()->EnableNextButton(false);
}

void WelcomePrintPage::SetHint(const wxString &text)
{
    wxStaticText *hint = m_bottomBorder->GetHintText();
    if (hint == nullptr)
        return;
    // Two workflows share the same hint text. Passing through an empty label makes the second call
    // a real change even when the text is the same as before.
    hint->SetLabel(wxString());
    hint->SetLabel(text);
}

// Lays out from the inside to the outside. Sizers give hidden controls no room, so this has to
// follow a group of Show and Hide calls, or the controls keep their old places. The spacers
// between hidden controls still take up their height.
void WelcomePrintPage::Relayout()
{
    m_infoSizer->Layout();
    m_mainPanel->Layout();
    Layout();
}

// The handlers call this after SetWorkflowMode, so the session already holds the new mode when the
// wizard chains its pages.
void WelcomePrintPage::ChainWizardPages()
{
    GetWizard()->ChainPages();
}

// Entering forward starts again from the new calibration choice with the resume list disabled.
// Entering backward leaves the choice and the visible controls as the user left them. In both
// cases Back is hidden and Next is enabled.
bool WelcomePrintPage::OnEnterPage(bool forward)
{
    if (forward) {
        m_calibrationRadio->SetValue(true);
        m_resumeCheck->Show();
        m_resumeList->Show();
        m_deleteButton->Show();
        m_resumeList->Enable(false);
        m_deleteButton->Enable(false);
        m_sessionNameLabel->Hide();
        m_updateList->Hide();
        Relayout();
    }
    GetWizard()->ShowBackButton(false);
    GetWizard()->EnableNextButton(true);
    return true;
}

// Reset comes before the branches so that the mode each of them sets is not undone. Each branch
// then goes through the same order: mode, visible controls, layout, page chain and last the Next
// button.
void WelcomePrintPage::OnWorkflowRadio(wxCommandEvent & /*event*/)
{
    m_session.Reset();
    if (m_calibrationRadio->GetValue()) {
        SetHint(_("Click \"Next\" to select printers."));
        m_session.SetTargetProfileType(0);
        m_session.SetWorkflowMode(WORKFLOW_NEW_CALIBRATION);
        // The other two workflows only hide the check box, so a tick can survive a detour through
        // them and is still found here. SetValue sends no check box event, so the clearing that
        // OnResumeCheck does on unticking is repeated here.
        if (m_resumeCheck->GetValue()) {
            m_resumeCheck->SetValue(false);
            m_resumeList->DeleteAll();
            m_resumeList->SetSelection(0);
            m_resumeList->Enable(false);
            m_deleteButton->Enable(false);
        }
        m_resumeCheck->Show();
        m_resumeList->Show();
        m_deleteButton->Show();
        m_sessionNameLabel->Hide();
        m_updateList->Hide();
        Relayout();
        ChainWizardPages();
        GetWizard()->EnableNextButton(true);
    } else if (m_deviceLinkRadio->GetValue()) {
        SetHint(_("Click \"Next\" to select printers."));
        m_session.SetWorkflowMode(WORKFLOW_NEW_DEVICE_LINK);
        m_resumeCheck->Hide();
        m_resumeList->Hide();
        m_deleteButton->Hide();
        m_sessionNameLabel->Hide();
        m_updateList->Hide();
        Relayout();
        ChainWizardPages();
        GetWizard()->Refresh();
        GetWizard()->EnableNextButton(true);
    } else if (m_updateRadio->GetValue()) {
        SetHint(_("Click \"Next\" to set calibration print settings."));
        m_session.SetWorkflowMode(WORKFLOW_UPDATE_CALIBRATION);
        m_resumeCheck->Hide();
        m_resumeList->Hide();
        m_deleteButton->Hide();
        m_sessionNameLabel->Show();
        m_updateList->Show();
        Relayout();
        ChainWizardPages();
        // The list has to be filled before SelectedSessionUsable looks at its selection. Next
        // stays off when no session is selected or its file failed to read.
        FillUpdateSessionList();
        GetWizard()->EnableNextButton(SelectedSessionUsable(m_updateList));
    }
}

// Resuming is a variant of the calibration choice. Ticking the box switches to the resume mode and
// fills the list. Unticking goes back to a new calibration, which needs no saved session, so the
// name is cleared and Next is enabled.
void WelcomePrintPage::OnResumeCheck(wxCommandEvent & /*event*/)
{
    m_session.Reset();
    if (m_resumeCheck->GetValue()) {
        m_resumeList->Enable(true);
        m_session.SetWorkflowMode(WORKFLOW_RESUME_MEASURING);
        m_session.SetSessionName(m_resumeList->GetStringSelection());
        ChainWizardPages();
        FillResumeSessionList();
    } else {
        m_resumeList->DeleteAll();
        m_resumeList->SetSelection(0);
        m_resumeList->Enable(false);
        m_deleteButton->Enable(false);
        m_session.SetWorkflowMode(WORKFLOW_NEW_CALIBRATION);
        m_session.SetSessionName(wxString());
        ChainWizardPages();
        GetWizard()->EnableNextButton(true);
    }
}

// The direction is ignored, so going either way stores the choice in the session.
bool WelcomePrintPage::OnLeavePage(bool /*forward*/)
{
    // With kind 1, BuildCgatsTargetHeader names the printer as server/printer id and looks up
    // media type and goal by that id.
    m_session.SetPrinterKind(1);
    // Overwrites whatever type the handlers set: 5 for a device link, 0 for both calibration
    // choices.
    m_session.SetTargetProfileType(m_deviceLinkRadio->GetValue() ? 5 : 0);
    if (m_calibrationRadio->GetValue()) {
        // The tick counts only under the calibration choice, so one left on the hidden box does
        // not affect the other workflows. The mode is set before the servers are connected, and a
        // failed connection makes this method answer false.
        if (m_resumeCheck->GetValue()) {
            m_session.SetWorkflowMode(WORKFLOW_RESUME_MEASURING);
            return ReconnectServers();
        }
        m_session.SetWorkflowMode(WORKFLOW_NEW_CALIBRATION);
    } else if (m_deviceLinkRadio->GetValue()) {
        m_session.SetWorkflowMode(WORKFLOW_NEW_DEVICE_LINK);
    } else if (m_updateRadio->GetValue()) {
        m_session.SetWorkflowMode(WORKFLOW_UPDATE_CALIBRATION);
    }
    return true;
}

} // namespace norvane
