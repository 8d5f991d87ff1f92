// PrintPatchesWizard: the matching wizard. It creates the ten pages of the
// workflow with their page ids and navigation indices, builds their
// controls, fills the navigation panel and chains the pages for the
// session's workflow mode:
//
//   page                      id  step
//   welcome                    0   0
//   calibration setup          1   1
//   print patches              2   2
//   output profile selection  10   2
//   device-link settings      11   3
//   calibration summary        5   4
//   profiler summary           6   5
//   apply settings             7   6
//   save profile               8   7
//   finish                     9   8
//
// ChainPages follows the session's workflow mode and is called again by the
// welcome page whenever the mode or the resumed session changes.
#pragma once

#include "norvane/wizard/rurirezuwizard.h"

namespace norvane {

class PrintPatchesWizard : public RurirezuWizard
{
public:
    PrintPatchesWizard(wxWindow *parent, wxWindowID id, const wxString &title,
                       const wxPoint &position = wxDefaultPosition,
                       long style = wxDEFAULT_DIALOG_STYLE);
    ~PrintPatchesWizard() override;

    // Clears the page pointers.
    void Init() override;
    // Creates the ten pages in the order of the table above; answers the
    // last one.
    RurirezuPage *CreatePages() override;
    // CreatePages, then each page's controls in the same order.
    virtual void DoCreateControls() override;
    void AddNavigationSteps() override;
    void ChainPages(int ignored = 0) override;
    // DoCreateControls, AddNavigationSteps, ChainPages, every page into the
    // page area, centred on the screen, then Run with the welcome page.
    bool Setup() override;

    // The page with that id, or null (ids 3, 4 and unknown ids).
    RurirezuPage *GetPageById(int pageId) const;

protected:
    RurirezuPage *m_welcomePage = nullptr;           // 0
    RurirezuPage *m_calibrationSetupPage = nullptr;  // 1
    RurirezuPage *m_printPatchesPage = nullptr;      // 2
    RurirezuPage *m_outputProfilePage = nullptr;     // 10
    RurirezuPage *m_deviceLinkPage = nullptr;        // 11
    RurirezuPage *m_calibrationSummaryPage = nullptr;// 5
    RurirezuPage *m_profilerSummaryPage = nullptr;   // 6
    RurirezuPage *m_applySettingsPage = nullptr;     // 7
    RurirezuPage *m_saveProfilePage = nullptr;       // 8
    RurirezuPage *m_finishPage = nullptr;            // 9
};

} // namespace norvane
