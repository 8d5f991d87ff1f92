/*
 * Passes the toolkit's two data-transfer calls on to overridable hooks with a constant true, so a
 * page cannot tell from the argument that the wizard is going back; these defaults accept every
 * move.
 */
#include "kelpin/src/View/verifierpage.h"

#include "kelpin/src/View/verifierwizard.h"

namespace kelpin {

VerifierPage::VerifierPage(VerifierWizard *wizard, int pageId)
    : wxWizardPageSimple(wizard, nullptr, nullptr, wxNullBitmap), m_wizard(wizard), m_pageId(pageId)
{
    SetBackgroundColour(wxColour(235, 235, 235));
}

VerifierPage::~VerifierPage() = default;

bool VerifierPage::TransferDataToWindow()
{
    return EnterPage(true);
}

bool VerifierPage::TransferDataFromWindow()
{
    return LeavePage(true);
}

bool VerifierPage::EnterPage(bool)
{
    return true;
}

bool VerifierPage::LeavePage(bool)
{
    return true;
}

} // namespace kelpin
