// TestResultsPage: the second page of the verification wizard (page id 1).
// For now an empty page; its controls and flow come later.
#pragma once

#include "kelpin/src/View/verifierpage.h"

namespace kelpin {

class TestResultsPage : public VerifierPage
{
public:
    explicit TestResultsPage(VerifierWizard *wizard);
    ~TestResultsPage() override;

    void CreateControls() override;
};

} // namespace kelpin
