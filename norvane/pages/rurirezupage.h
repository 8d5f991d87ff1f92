// RurirezuPage: the base of every page of the matching wizard. A page knows
// the wizard that created it, its page id and the step of the navigation
// panel it belongs to, and answers the progress-continue protocol for the
// worker threads it starts (defaults: the setter does nothing, both
// queries answer true, so a page that keeps them never stops a build).
#pragma once

#include <wx/wizard.h>

#include "norvane/core/progressprotocol.h"

namespace norvane {

class RurirezuPage : public wxWizardPageSimple, public ProgressProtocol
{
public:
    // Built with the wizard as parent window, no previous or next page and
    // no bitmap.
    RurirezuPage(wxWizard *wizard, int pageId, int navigationIndex);
    ~RurirezuPage() override = default;

    virtual bool OnEnterPage(bool /*forward*/) { return true; }
    virtual bool OnLeavePage(bool /*forward*/) { return true; }
    virtual void OnCancelPage() {}

    int GetPageId() const { return m_pageId; }
    int GetNavigationIndex() const { return m_navigationIndex; }
    wxWizard *GetWizard() const { return m_wizard; }

private:
    wxWizard *m_wizard;
    int m_pageId;
    int m_navigationIndex;
};

} // namespace norvane
