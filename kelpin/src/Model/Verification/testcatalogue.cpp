/*
 * Keeps the name and current state of the verification tests in one shared list; SetTestState
 * changes entries in place and GetTests hands out a copy.
 */
#include "kelpin/src/Model/Verification/testcatalogue.h"

#include <wx/intl.h>

namespace kelpin {

CTestCatalogue &CTestCatalogue::Instance()
{
    static CTestCatalogue catalogue;
    return catalogue;
}

CTestCatalogue::CTestCatalogue()
{
    static const char *const kNames[7] = {"CMYK(Theoretical)", "RGB(Theoretical)", "CMYK", "RGB",
                                          "Output profile", "Printer", "Measurement device"};
    // Names are translated once here, so a later change of language does not reach them.
    for (int i = 0; i < 7; ++i)
        m_entries.push_back({i, wxGetTranslation(kNames[i]), TEST_STATE_INITIAL});
}

int CTestCatalogue::SetTestState(int test, int state)
{
    for (TestCatalogueEntry &entry : m_entries)
        if (entry.index == test)
            entry.state = state;
    return static_cast<int>(m_entries.size());
}

std::vector<TestCatalogueEntry> CTestCatalogue::GetTests() const
{
    return m_entries;
}

} // namespace kelpin
