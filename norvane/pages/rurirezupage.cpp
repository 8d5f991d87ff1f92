/*
 * Keeps the wizard pointer beside the parent link, so GetWizard answers without asking the window
 * tree.
 */
#include "norvane/pages/rurirezupage.h"

namespace norvane {

RurirezuPage::RurirezuPage(wxWizard *wizard, int pageId, int navigationIndex)
    : wxWizardPageSimple(wizard, nullptr, nullptr, wxNullBitmap),
      m_wizard(wizard),
      m_pageId(pageId),
      m_navigationIndex(navigationIndex)
{
}

} // namespace norvane
