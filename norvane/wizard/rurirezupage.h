// RurirezuPage: the base of every page of the matching wizard. A page knows
// the wizard that created it, its page id and the step of the navigation
// panel it belongs to, and answers the progress-continue protocol for the
// worker threads it starts (defaults: the setter does nothing, both
// queries answer true, so a page that keeps them never stops a build).
//
// The frame calls OnEnterPage after making the page current (its answer is
// ignored: a page cannot refuse to be entered), OnLeavePage after a
// successful Validate() on Next (forward true) and Back (false): false keeps
// the page; a leave handler may jump (RurirezuWizard::JumpToPage) and then
// answer false, the jump being the only page change. OnCancelPage runs on
// the current page when the wizard is cancelled, closed or finished.
#pragma once

#include <wx/wizard.h>

#include "norvane/core/progressprotocol.h"

namespace norvane {

class RurirezuWizard;

class RurirezuPage : public wxWizardPageSimple, public ProgressProtocol
{
public:
    // Built with the wizard as parent window, no previous or next page and
    // no bitmap.
    RurirezuPage(RurirezuWizard *wizard, int pageId, int navigationIndex);
    ~RurirezuPage() override = default;

    virtual bool OnEnterPage(bool /*forward*/) { return true; }
    virtual bool OnLeavePage(bool /*forward*/) { return true; }
    virtual void OnCancelPage() {}
    // Builds the page's controls; called once by the concrete wizard right
    // after all pages were created.
    virtual void CreateControls() {}

    int GetPageId() const { return m_pageId; }
    int GetNavigationIndex() const { return m_navigationIndex; }
    RurirezuWizard *GetWizard() const { return m_wizard; }

private:
    RurirezuWizard *m_wizard;
    int m_pageId;
    int m_navigationIndex;
};

} // namespace norvane
