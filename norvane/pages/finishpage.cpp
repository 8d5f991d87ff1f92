/*
 * Builds the wizard's closing page, fills it for the workflow that has just ended and sends a test
 * page to the session's printers. CreateControls must run before the other steps, because it
 * creates the widgets of both the name-and-server summary and the device-link table. OnEnterPage
 * then reads the workflow mode from the shared CMatchSession, shows one of the two layouts and
 * hides the other. The test-print button reads the same session again, so page and print job draw
 * on the same lists, in which index i stands for the same printer.
 */
#include "norvane/pages/finishpage.h"

#include <vector>

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/fs_mem.h>
#include <wx/stattext.h>
#include <wx/xrc/xh_bmp.h>
#include <wx/xrc/xmlres.h>

#include "common-ui/catalogs.h"
#include "common-ui/embedded.h"
#include "common-ui/messagebox.h"
#include "common-ui/preferences.h"
#include "common-ui/profileconfig.h"
#include "common-ui/staticbitmap.h"
#include "common-ui/uiutils.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/patchpageprinter.h"
#include "norvane/core/servermanagermap.h"
#include "norvane/pages/profiledisplayname.h"
#include "norvane/pages/sessionsave.h"
#include "norvane/wizard/rurirezuwizard.h"

namespace norvane {

namespace {

// TestPagePath picks between these two names; both files are expected in each paper folder, so a
// rename has to be matched in the installed samples.
const wxChar *const kIsoTestPage = wxT("Testpage_iso12647.pdf");
const wxChar *const kFograTestPage = wxT("Testpage_fogra.pdf");
const wxChar *const kMessageCaption = wxT("Halvo Norvane");

// Gives an empty string past the end, so session lists of different lengths can be read with one
// index. With two servers, At(servers, 4) yields an empty label instead of an out-of-range access.
wxString At(const wxArrayString &list, size_t i)
{
    return i < list.size() ? list[i] : wxString();
}

// Registers the page's picture resource (Dravok::LaunchDeviceLink) once per
// process.
void LoadFinishImages()
{
    static bool loaded = false;
    if (loaded)
        return;
    // Set before the work is done, so an empty file list is not looked up again by later pages and
    // the handlers below are added at most once by this function.
    loaded = true;
    const std::vector<commonui::EmbeddedFile> files = commonui::GetEmbeddedFiles("FinishImages");
    if (files.empty())
        return;
    // The pictures need a PNG decoder; the check avoids a second handler when the application has
    // already registered one. wxImage takes ownership of the handler.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxXmlResource *resources = wxXmlResource::Get();
    resources->AddHandler(new wxBitmapXmlHandler);
    // The memory file system has to be in place before the "memory:" address below can be opened,
    // and the files must be added before Load reads the XRC. The "FinishImages/" prefix has to
    // agree in both places.
    commonui::EnsureMemoryFileSystem();
    for (const commonui::EmbeddedFile &file : files)
        wxMemoryFSHandler::AddFile(wxT("FinishImages/") + wxString::FromUTF8(file.name.c_str()),
                                   file.data, file.size);
    resources->Load(wxT("memory:FinishImages/FinishImages.xrc"));
}

} // namespace

wxBEGIN_EVENT_TABLE(FinishPage, RurirezuPage)
    EVT_BUTTON(ID_FINISH_TEST_PRINT, FinishPage::OnTestPrint)
wxEND_EVENT_TABLE()

FinishPage::FinishPage(RurirezuWizard *wizard, int pageId, int navigationIndex)
    : RurirezuPage(wizard, pageId, navigationIndex)
{
    // Done at construction so that the picture is registered before OnEnterPage asks for it by
    // name.
    LoadFinishImages();
}

// Relies on m_pagePanel and m_pageSizer, so CreateControls calls it only after creating them. The
// result text and bitmap set here are starting values that SetResult replaces on entry.
void FinishPage::CreateHeaderPanel()
{
    wxPanel *header = new wxPanel(m_pagePanel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                  wxBORDER_NONE | wxTAB_TRAVERSAL, wxT("WelcomePanel"));
    header->SetBackgroundColour(*wxWHITE);
    wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
    header->SetSizer(row);
    row->Add(5, 10);
    m_resultBitmap = new commonui::KVTStaticBitmap(header, wxID_ANY, LoadResourceBitmap(wxT("Dravok::Start")),
                                                   wxDefaultPosition, wxDefaultSize, 0,
                                                   wxT("kvtStaticBitmap"));
    m_resultBitmap->SetBackgroundColour(*wxWHITE);
    row->Add(m_resultBitmap, 0, wxALL, 5);
    row->AddSpacer(5);

    wxBoxSizer *column = new wxBoxSizer(wxVERTICAL);
    wxStaticText *heading = new wxStaticText(header, wxID_ANY, _("Congratulations!"));
    heading->SetFont(commonui::MakeUiFont(12, wxFONTWEIGHT_BOLD));
    column->Add(heading, 0, wxTOP, 15);
    m_resultText = new wxStaticText(header, wxID_ANY, _("You have successfully created a printer profile."));
    wxFont resultFont = commonui::MakeUiFont(9, wxFONTWEIGHT_BOLD);
    resultFont.SetStyle(wxFONTSTYLE_ITALIC);
    m_resultText->SetFont(resultFont);
    column->Add(m_resultText, 0, wxALL, 5);
    row->Add(column, 0, wxALL, 5);
    row->AddStretchSpacer();

    m_pageSizer->Add(header, 0, wxEXPAND);
}

// Creates the widgets for all kMaxPrinters rows once, whatever the session holds. Entering the
// page later only changes labels and visibility, so m_serverLabels and m_grids can be used there
// without null checks.
void FinishPage::CreateControls()
{
    m_pagePanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxBORDER_SIMPLE | wxTAB_TRAVERSAL);
    m_pagePanel->SetBackgroundColour(*wxWHITE);
    m_pageSizer = new wxBoxSizer(wxVERTICAL);
    m_pageSizer->SetMinSize(530, 650);
    m_pagePanel->SetSizer(m_pageSizer);

    CreateHeaderPanel();
    m_pageSizer->AddSpacer(20);

    // Summary: name and servers.
    m_summarySizer = new wxFlexGridSizer(2, 0, 0);
    m_summarySizer->Add(new wxStaticText(m_pagePanel, wxID_ANY, _("Name:")), 0, wxALL, 8);
    m_nameValue = new wxStaticText(m_pagePanel, ID_FINISH_NAME_VALUE, wxString());
    m_summarySizer->Add(m_nameValue, 0, wxALL, 8);
    m_summarySizer->Add(new wxStaticText(m_pagePanel, wxID_ANY, _("Server:")), 0, wxALL, 8);
    wxBoxSizer *servers = new wxBoxSizer(wxVERTICAL);
    for (auto &label : m_serverLabels) {
        label = new wxStaticText(m_pagePanel, wxID_ANY, wxString());
        servers->Add(label, 0, wxLEFT, 5);
    }
    m_summarySizer->Add(servers, 0, wxALL, 8);
    m_pageSizer->Add(m_summarySizer, 0, wxLEFT, 100);

    // Device-link table: one grid per printer.
    m_deviceLinkSizer = new wxBoxSizer(wxVERTICAL);
    // A starting value for every grid; on entry in the device-link workflow each visible row gets
    // its own source name instead.
    const wxString sourceName = CMatchSession::Instance().GetSourceProfileName();
    for (int i = 0; i < kMaxPrinters; ++i) {
        DeviceLinkGrid &grid = m_grids[i];
        // Three columns with gaps of 2 vertically and 5 horizontally. The nine cells are added row
        // by row, so the empty labels below are needed to fill the first column of rows two and
        // three; dropping one would shift all following cells.
        grid.sizer = new wxFlexGridSizer(3, 2, 5);
        auto label = [this](const wxString &text) {
            return new wxStaticText(m_pagePanel, wxID_ANY, text, wxDefaultPosition, wxDefaultSize,
                                    wxALIGN_RIGHT);
        };
        const int right = wxALIGN_RIGHT;
        // The letter follows the row index: i = 0 gives "Profile A:" and i = 4 gives "Profile E:".
        grid.sizer->Add(label(wxString::Format(_("Profile %c:"), wxChar('A' + i))), 0, right);
        grid.sizer->Add(label(_("Source Profile:")), 0, right);
        grid.source = new wxStaticText(m_pagePanel, wxID_ANY, sourceName);
        grid.sizer->Add(grid.source);
        grid.sizer->Add(label(wxString()), 0, right);
        grid.sizer->Add(label(_("Output Profile:")), 0, right);
        grid.output = new wxStaticText(m_pagePanel, wxID_ANY, wxString());
        grid.sizer->Add(grid.output);
        grid.sizer->Add(label(wxString()), 0, right);
        grid.sizer->Add(label(_("Device Link Profile:")), 0, right);
        grid.deviceLink = new wxStaticText(m_pagePanel, wxID_ANY, wxString());
        grid.sizer->Add(grid.deviceLink);
        m_deviceLinkSizer->Add(grid.sizer, 0, wxLEFT, 100);
        m_deviceLinkSizer->AddSpacer(5);
        m_deviceLinkSizer->Hide(grid.sizer, true);
    }
    m_pageSizer->Add(m_deviceLinkSizer, 0);
    // The table starts hidden and is shown only for the device-link workflow.
    m_pageSizer->Hide(m_deviceLinkSizer, true);

    m_pageSizer->AddSpacer(10);
    m_testPrintButton = new wxButton(m_pagePanel, ID_FINISH_TEST_PRINT, _("Test Print"));
    m_pageSizer->Add(m_testPrintButton, 0, wxLEFT, 100);
    m_pageSizer->AddSpacer(15);
    m_infoText = new wxStaticText(m_pagePanel, wxID_ANY, wxString());
    m_pageSizer->Add(m_infoText, 0, wxLEFT, 100);
    m_pageSizer->AddSpacer(160);

    wxBoxSizer *outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(m_pagePanel, 1, wxEXPAND);
    SetSizer(outer);
    outer->Fit(this);
}

// An invalid bitmap leaves the previous picture in place, so a missing resource does not blank the
// header; the texts are replaced in either case.
void FinishPage::SetResult(const wxString &result, const wxString &info, const wxBitmap &bitmap)
{
    m_resultText->SetLabel(result);
    m_infoText->SetLabel(info);
    if (bitmap.IsOk())
        m_resultBitmap->SetBitmap(bitmap);
}

// Always answers true: a failed session save changes the result text but does not keep the page
// from opening.
bool FinishPage::OnEnterPage(bool /*forward*/)
{
    CMatchSession &session = CMatchSession::Instance();
    const int mode = session.GetWorkflowMode();
    // Comes before SaveSessionFile, so the session is already marked complete when it is saved. A
    // calibration update leaves the mark untouched.
    if (mode != WORKFLOW_UPDATE_CALIBRATION)
        session.SetSessionComplete(true);
    if (mode == WORKFLOW_NEW_CALIBRATION || mode == WORKFLOW_RESUME_MEASURING) {
        // The profile is on the servers either way; a session file that
        // could not be written is told and not shown as success.
        const bool saved = SaveSessionFile(this);
        SetResult(saved ? _("You have successfully created a printer profile.")
                        : _("The printer profile was created, but the session was not saved."),
                  wxString(), LoadResourceBitmap(wxT("Dravok::Start")));
    } else if (mode == WORKFLOW_UPDATE_CALIBRATION) {
        SetResult(_("You have successfully calibrated."), wxString(),
                  LoadResourceBitmap(wxT("Dravok::Start")));
    }

    GetWizard()->ShowBackButton(false);
    GetWizard()->SetNextButtonLabel(_("Done"));
    // Runs in every mode, although the device-link workflow hides the summary straight afterwards.
    FillSummary();

    if (mode == WORKFLOW_NEW_DEVICE_LINK) {
        m_pageSizer->Hide(m_summarySizer, true);
        m_pageSizer->Show(m_deviceLinkSizer, true);
        SetResult(_("You have successfully created a device link profile."),
                  _("Jobs printed to these Halvo servers will use the new device link\nprofiles when using these profile settings."),
                  LoadResourceBitmap(wxT("Dravok::LaunchDeviceLink")));
        const wxArrayString servers = session.GetServerNames();
        const wxArrayString sources = session.GetDeviceLinkNames();
        const wxArrayString outputs = session.GetOutputProfileNames();
        const wxString description = session.GetDeviceLinkDescription();
        // Limits the table to the rows that exist: two servers show two grids and hide three,
        // seven servers show the first five.
        const size_t shown = std::min<size_t>(servers.size(), kMaxPrinters);
        for (size_t i = 0; i < kMaxPrinters; ++i) {
            DeviceLinkGrid &grid = m_grids[i];
            if (i < shown) {
                m_deviceLinkSizer->Show(grid.sizer, true, true);
                // Follows the naming rule given for DeviceLinkName, description, space, server
                // name, so "Gloss" on "srv1" reads "Gloss srv1". The two must stay in step, or the
                // page names a link that the server does not have.
                grid.deviceLink->SetLabel(description + wxT(" ") + servers[i]);
                grid.source->SetLabel(At(sources, i));
                grid.output->SetLabel(At(outputs, i));
            } else {
                // Showing the table's sizer also shows its children, so unused rows have to be
                // hidden again on every entry. Their labels keep their old text.
                m_deviceLinkSizer->Hide(grid.sizer, true);
            }
        }
    } else {
        m_pageSizer->Show(m_summarySizer, true, true);
        m_pageSizer->Hide(m_deviceLinkSizer, true);
    }
    // Labels and visible rows have changed, so the inner panel is arranged anew before the page
    // around it.
    m_pageSizer->FitInside(m_pagePanel);
    m_pagePanel->Layout();
    Layout();
    Refresh();
    return true;
}

// A calibration update takes the session name and the calibration set's own server list. The other
// workflows show the file name of the temporary profile with its extension, so a path ending in
// "out/Gloss.icc" reads "Gloss.icc". Labels beyond the last server are emptied, which clears text
// from an earlier entry.
void FinishPage::FillSummary()
{
    CMatchSession &session = CMatchSession::Instance();
    wxArrayString servers;
    if (session.GetWorkflowMode() == WORKFLOW_UPDATE_CALIBRATION) {
        m_nameValue->SetLabel(session.GetSessionName());
        servers = session.GetServerNamesCalset();
    } else {
        m_nameValue->SetLabel(wxFileName(session.GetTempProfilePath()).GetFullName());
        servers = session.GetServerNames();
    }
    for (size_t i = 0; i < kMaxPrinters; ++i)
        m_serverLabels[i]->SetLabel(At(servers, i));
}

bool FinishPage::IsSummaryShown() const
{
    return m_pageSizer->IsShown(m_summarySizer);
}

bool FinishPage::IsDeviceLinkTableShown() const
{
    return m_pageSizer->IsShown(m_deviceLinkSizer);
}

// The index is not checked here or in the getters below; it must lie between 0 and kMaxPrinters -
// 1.
bool FinishPage::IsDeviceLinkGridShown(int i) const
{
    return IsDeviceLinkTableShown() && m_deviceLinkSizer->IsShown(m_grids[i].sizer);
}

// Reads the label whether or not its row is visible, so a hidden row can return text from an
// earlier entry. IsDeviceLinkGridShown tells whether the value is current.
wxString FinishPage::GetDeviceLinkValue(int i) const
{
    return m_grids[i].deviceLink->GetLabel();
}

wxString FinishPage::GetSourceValue(int i) const
{
    return m_grids[i].source->GetLabel();
}

wxString FinishPage::GetOutputValue(int i) const
{
    return m_grids[i].output->GetLabel();
}

// The empty default is what OnTestPrint tests for when the setting is missing.
wxString FinishPage::GetSuiteFolder()
{
    commonui::CProfileConfig config(wxT("Halvo LMR"));
    config.SetPath(wxT("/4.0"));
    return config.ReadString(wxT("Path"), wxString());
}

wxString FinishPage::TestPagePath(const wxString &suiteFolder, const wxString &reference,
                                  int pageWidth, int pageHeight)
{
    const wxString file = reference == commonui::CPreferences::kDefaultControlBar ? kIsoTestPage
                                                                                   : kFograTestPage;
    // A3 needs both limits to be reached: 842 x 1191 points selects A3, while 595 x 842 selects
    // A4. One dimension below its limit is enough for A4.
    const wxString paper = (pageWidth < 792 || pageHeight < 1191) ? wxT("A4") : wxT("A3");
    const wxString sep(wxFILE_SEP_PATH);
    return suiteFolder + sep + wxT("Samples") + sep + wxT("Test Pages") + sep + paper + sep + file;
}

void FinishPage::OnTestPrint(wxCommandEvent & /*event*/)
{
    // The button stays disabled while jobs are sent, so each way out of this method has to enable
    // it again, including the early return below.
    GetWizard()->EnableNextButton(false);
    CMatchSession &session = CMatchSession::Instance();

    commonui::CPreferences &preferences = commonui::CPreferences::Instance();
    // Reloads the stored preferences first, so the control bar setting is current when it is read.
    preferences.LoadAll();
    const wxString reference = preferences.GetString(commonui::PREF_CONTROL_BAR);

    const wxString suiteFolder = GetSuiteFolder();
    const wxString pagePath = TestPagePath(suiteFolder, reference, session.GetPatchPdfPageWidth(),
                                           session.GetPatchPdfPageHeight());
    // Without the installation's test page no server can print it.
    if (suiteFolder.empty() || !wxFileName::FileExists(pagePath)) {
        commonui::ShowMessageBox(_("Error submitting job to Halvo.  Please check server."),
                                 kMessageCaption, wxOK);
        GetWizard()->EnableNextButton(true);
        return;
    }

    const wxArrayString printerIds = session.GetPrinterIds();
    const wxArrayString serverNames = session.GetServerNames();
    const wxArrayString outputNames = session.GetOutputProfileNames();
    const wxArrayString sourceNames = session.GetDeviceLinkNames();
    const bool deviceLink = session.GetWorkflowMode() == WORKFLOW_NEW_DEVICE_LINK;
    wxString simulation;
    CPatchPagePrinter &printer = CPatchPagePrinter::Instance();

    // The printer ids set the number of rounds, not kMaxPrinters, so printers without a row in the
    // table get a test page too. The other lists are read through At because they may be shorter.
    for (size_t i = 0; i < printerIds.size(); ++i) {
        const wxString &printerId = printerIds[i];
        // Kept in a member so that GetLastProfilesManager can return the manager of the last
        // printer handled. It may be null, in which case the profile lookup is skipped but the
        // page is still printed.
        m_profilesManager = CServerManagerMap::Instance().GetProfilesManager(printerId);
        if (m_profilesManager != nullptr) {
            std::vector<stProfile> *profiles = nullptr;
            m_profilesManager->GetProfiles(PROFILE_TYPE_SOURCE, profiles);
            if (profiles != nullptr) {
                for (const stProfile &profile : *profiles) {
                    if (GetProfileDisplayName(profile).IsSameAs(reference, false))
                        simulation = reference;
                }
            }
        }
        // In the device-link workflow the job names this printer's source and output profiles, the
        // pair the new link was made for, and the simulation name is not used. Other workflows
        // print with the saved properties instead.
        const bool printed =
            deviceLink ? printer.PrintWithJobProperties(this, printerId, At(serverNames, i), pagePath,
                                                        PurposeTestPage, At(sourceNames, i),
                                                        At(outputNames, i))
                       : printer.PrintWithSavedProperties(printerId, pagePath, 1, PurposeTestPage,
                                                          simulation);
        // Reports each printer separately, and a failed job does not end the loop: with three
        // printers the user gets three messages.
        commonui::ShowMessageBox(printed ? _("Test page was sent to the print queue.")
                                         : _("Error submitting job to Halvo.  Please check server."),
                                 kMessageCaption, wxOK);
    }
    GetWizard()->EnableNextButton(true);
}

} // namespace norvane
