// SettingsPage: the first page of the verification wizard (page id 0).
// For now an empty page; its controls and flow come later.
#pragma once

#include "kelpin/src/View/verifierpage.h"

namespace kelpin {

class SettingsPage : public VerifierPage
{
public:
    explicit SettingsPage(VerifierWizard *wizard);
    ~SettingsPage() override;

    void CreateControls() override;
};

} // namespace kelpin
