/*
 * Hands the wizard to wxWidgets as the page's parent and stores the page's identity, which stays
 * fixed afterwards.
 */
#include "norvane/wizard/rurirezupage.h"

#include "norvane/wizard/rurirezuwizard.h"

namespace norvane {

RurirezuPage::RurirezuPage(RurirezuWizard *wizard, int pageId, int navigationIndex)
    : wxWizardPageSimple(wizard, nullptr, nullptr, wxNullBitmap),
      m_wizard(wizard),
      m_pageId(pageId),
      m_navigationIndex(navigationIndex)
{
}

} // namespace norvane
