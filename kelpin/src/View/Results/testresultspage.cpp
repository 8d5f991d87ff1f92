#include "kelpin/src/View/Results/testresultspage.h"

#include "kelpin/src/View/verifierwizard.h"

namespace kelpin {

TestResultsPage::TestResultsPage(VerifierWizard *wizard) : VerifierPage(wizard, kResultsPageId) {}

TestResultsPage::~TestResultsPage() = default;

void TestResultsPage::CreateControls() {}

} // namespace kelpin
