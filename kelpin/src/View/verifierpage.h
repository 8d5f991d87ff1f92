// VerifierPage: the base of the verification wizard's two pages. It keeps
// its wizard and page id, paints itself light grey (235, 235, 235) and turns
// the data-transfer calls into EnterPage / LeavePage.
#pragma once

#include <wx/wizard.h>

namespace kelpin {

class VerifierWizard;

class VerifierPage : public wxWizardPageSimple
{
public:
    VerifierPage(VerifierWizard *wizard, int pageId);
    ~VerifierPage() override;

    // EnterPage(true) and LeavePage(true).
    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;

    // Called when the page is entered and when it is left by Next; false
    // from LeavePage keeps the page on show. Both answer true here.
    virtual bool EnterPage(bool forward);
    virtual bool LeavePage(bool forward);
    // Does nothing; no page overrides it.
    virtual void Reserved() {}
    // Builds the page's controls; called by the wizard right after it made
    // the page. Nothing here.
    virtual void CreateControls() {}

    VerifierWizard *GetWizard() const { return m_wizard; }
    int GetPageId() const { return m_pageId; }

private:
    VerifierWizard *m_wizard;
    int m_pageId;
};

} // namespace kelpin
