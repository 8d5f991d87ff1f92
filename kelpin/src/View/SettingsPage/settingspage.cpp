#include "kelpin/src/View/SettingsPage/settingspage.h"

#include "kelpin/src/View/verifierwizard.h"

namespace kelpin {

SettingsPage::SettingsPage(VerifierWizard *wizard) : VerifierPage(wizard, kSettingsPageId) {}

SettingsPage::~SettingsPage() = default;

void SettingsPage::CreateControls() {}

} // namespace kelpin
