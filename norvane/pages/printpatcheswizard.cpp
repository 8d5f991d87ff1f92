/*
 * Builds a matching dialog out of ten page windows and decides which of them the user walks
 * through. Setup drives the sequence: the pages are created first, then given their controls, then
 * linked through their previous and next pointers, and finally run from the welcome page. All ten
 * pages exist in every workflow; the mode held by the shared CMatchSession only selects which are
 * linked. Relinking therefore reuses the same page objects and changes only their pointers.
 */
#include "norvane/pages/printpatcheswizard.h"

#include "norvane/core/matchsession.h"
#include "norvane/pages/applysettingspage.h"
#include "norvane/pages/calibrationsetuppage.h"
#include "norvane/pages/calibrationsummarypage.h"
#include "norvane/pages/devicelinkapplysettings.h"
#include "norvane/pages/devicelinks.h"
#include "norvane/pages/finishpage.h"
#include "norvane/pages/outputprofileselection.h"
#include "norvane/pages/printpatchespage.h"
#include "norvane/pages/rurirezusummarypage.h"
#include "norvane/pages/saveprofilepage.h"
#include "norvane/pages/welcomepage.h"
#include "norvane/wizard/rurirezupage.h"

namespace norvane {

namespace {

// Links `pages` in order: each page's next is the one after it, its
// previous the one before it (the first keeps no previous page, the last no
// next page).
void LinkChain(std::initializer_list<RurirezuPage *> pages)
{
    RurirezuPage *previous = nullptr;
    for (RurirezuPage *page : pages) {
        page->SetPrev(previous);
        // A page may still hold a link from an earlier chain. The next pass overwrites this null,
        // so it remains only on the last page and ends the chain there.
        page->SetNext(nullptr);
        if (previous)
            previous->SetNext(page);
        previous = page;
    }
}

} // namespace

PrintPatchesWizard::PrintPatchesWizard(wxWindow *parent, wxWindowID id, const wxString &title,
                                       const wxPoint &position, long style)
    : RurirezuWizard(parent, id, title, position, style)
{
    PrintPatchesWizard::Init();
}

PrintPatchesWizard::~PrintPatchesWizard()
{
    // The welcome and print-patches pages go first; the other pages go with
    // the dialog's child windows.
    if (m_currentPage == m_welcomePage || m_currentPage == m_printPatchesPage)
        m_currentPage = nullptr;
    // Deleting a child window also removes it from its parent's child list, so the dialog does not
    // destroy it a second time. If the pages were never created, the pointers are null and the
    // deletes do nothing.
    delete m_welcomePage;
    m_welcomePage = nullptr;
    delete m_printPatchesPage;
    m_printPatchesPage = nullptr;
}

void PrintPatchesWizard::Init()
{
    // Only forgets the pointers and deletes nothing, so existing pages would stay children of the
    // dialog but could no longer be reached from here.
    m_welcomePage = nullptr;
    m_calibrationSetupPage = nullptr;
    m_printPatchesPage = nullptr;
    m_outputProfilePage = nullptr;
    m_deviceLinkPage = nullptr;
    m_calibrationSummaryPage = nullptr;
    m_profilerSummaryPage = nullptr;
    m_applySettingsPage = nullptr;
    m_saveProfilePage = nullptr;
    m_finishPage = nullptr;
}

RurirezuPage *PrintPatchesWizard::CreatePages()
{
    // Pages whose classes are not built yet are plain pages with their ids
    // and steps.
    m_welcomePage = new WelcomePrintPage(this, 0, 0);
    m_calibrationSetupPage = new CalibrationSetupPage(this, 1, 1);
    m_printPatchesPage = new PrintpatchesPage(this, 2, 2);
    m_outputProfilePage = new OutputProfileSelection(this, 10, 2);
    m_deviceLinkPage = new DeviceLinkApplySettings(this, 11, 3);
    m_calibrationSummaryPage = new CalibrationSummaryPage(this, 5, 4);
    m_profilerSummaryPage = new RurirezuSummaryPage(this, 6, 5);
    m_applySettingsPage = new ApplySettingsPage(this, 7, 6);
    m_saveProfilePage = new DeviceLinkSaveProfilePage(this, 8, 7);
    m_finishPage = new FinishPage(this, 9, 8);
    return m_finishPage;
}

void PrintPatchesWizard::DoCreateControls()
{
    // Every page object exists before the first controls are built, and the loop relies on this
    // because it calls each pointer without a null test.
    CreatePages();
    for (RurirezuPage *page :
         {m_welcomePage, m_calibrationSetupPage, m_printPatchesPage, m_outputProfilePage,
          m_deviceLinkPage, m_calibrationSummaryPage, m_profilerSummaryPage, m_applySettingsPage,
          m_saveProfilePage, m_finishPage})
        page->CreateControls();
}

void PrintPatchesWizard::AddNavigationSteps()
{
    // The labels are the same for every workflow mode. They are translated as they are added, so
    // the locale must be set before this runs.
    AddNavigationStep(_("Welcome"));
    AddNavigationStep(_("Calibration Setup"));
    AddNavigationStep(_("Print Patches"));
    AddNavigationStep(_("Measure Patches"));
    AddNavigationStep(_("Summary"));
    AddNavigationStep(_("Apply Settings"));
    AddNavigationStep(_("Save Profile"));
    AddNavigationStep(_("Finish"));
}

void PrintPatchesWizard::ChainPages(int /*ignored*/)
{
    CMatchSession &session = CMatchSession::Instance();
    switch (session.GetWorkflowMode()) {
    case WORKFLOW_UPDATE_CALIBRATION:
        LinkChain({m_welcomePage, m_calibrationSetupPage, m_printPatchesPage,
                   m_calibrationSummaryPage, m_finishPage});
        break;
    // This path has no patch printing or summary pages; it goes from the setup page to the output
    // profile and device-link pages.
    case WORKFLOW_NEW_DEVICE_LINK:
        LinkChain({m_welcomePage, m_calibrationSetupPage, m_outputProfilePage, m_deviceLinkPage,
                   m_saveProfilePage, m_finishPage});
        break;
    case WORKFLOW_RESUME_MEASURING:
        // Both conditions are needed to skip printing: with calibration done but an empty PDF
        // list, the else branch is taken.
        if (session.GetCalibWorkflowDone() && !session.GetRurirezuPDFs().IsEmpty()) {
            LinkChain({m_welcomePage, m_profilerSummaryPage, m_applySettingsPage,
                       m_saveProfilePage, m_finishPage});
        } else {
            // Linking changes the session here: the cleared flag puts the print page back in its
            // calibration stage, and later calls in this mode take this branch again until the
            // flag is set.
            if (session.GetCalibWorkflowDone())
                session.SetCalibWorkflowDone(false);
            LinkChain({m_welcomePage, m_calibrationSummaryPage, m_printPatchesPage,
                       m_profilerSummaryPage, m_applySettingsPage, m_saveProfilePage,
                       m_finishPage});
        }
        break;
    default:
        LinkChain({m_welcomePage, m_calibrationSetupPage, m_printPatchesPage,
                   m_calibrationSummaryPage, m_profilerSummaryPage, m_applySettingsPage,
                   m_saveProfilePage, m_finishPage});
        break;
    }
}

bool PrintPatchesWizard::Setup()
{
    // Must come first, since ChainPages dereferences the page pointers. Call Setup once per
    // wizard, because each call creates ten new pages and overwrites the pointers to the old ones.
    DoCreateControls();
    AddNavigationSteps();
    ChainPages();
    wxSizer *area = GetPageAreaSizer();
    for (RurirezuPage *page :
         {m_welcomePage, m_calibrationSetupPage, m_outputProfilePage, m_deviceLinkPage,
          m_printPatchesPage, m_calibrationSummaryPage, m_profilerSummaryPage,
          m_applySettingsPage, m_saveProfilePage, m_finishPage})
        area->Add(page, 0, 0, 0);
    // Sized to the pages before it is centred.
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return Run(m_welcomePage);
}

RurirezuPage *PrintPatchesWizard::GetPageById(int pageId) const
{
    // Searches all pages, not just the linked ones, so id 10 is found even when the current chain
    // omits it. The null test allows calls before the pages are created.
    for (RurirezuPage *page :
         {m_welcomePage, m_calibrationSetupPage, m_printPatchesPage, m_outputProfilePage,
          m_deviceLinkPage, m_calibrationSummaryPage, m_profilerSummaryPage, m_applySettingsPage,
          m_saveProfilePage, m_finishPage})
        if (page && page->GetPageId() == pageId)
            return page;
    return nullptr;
}

} // namespace norvane
