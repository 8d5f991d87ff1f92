// The seven verification tests with a state each, as the pages show them.
#pragma once

#include <vector>

#include <wx/string.h>

namespace kelpin {

// Test states, shared with the session model's per-test state map.
enum TestState
{
    TEST_STATE_PASSED = 0,
    TEST_STATE_WAITING = 1,      // measured, waiting for evaluation (session map only)
    TEST_STATE_FAILED = 2,
    TEST_STATE_NOT_EVALUATED = 3, // not selected, not measured, or not evaluable
    TEST_STATE_INITIAL = 4,
    TEST_STATE_SELECTED = 5,
};

struct TestCatalogueEntry
{
    int index = 0;
    wxString name;
    int state = TEST_STATE_INITIAL;
};

class CTestCatalogue
{
public:
    // The process's catalogue, made on first use and kept until exit.
    static CTestCatalogue &Instance();

    // Entries 0 to 6 with their translated names, every state 4.
    CTestCatalogue();

    // Sets the state of every entry with that index; returns the number of
    // entries (7), also when none matched.
    int SetTestState(int test, int state);
    // A copy of the entries in index order.
    std::vector<TestCatalogueEntry> GetTests() const;

private:
    std::vector<TestCatalogueEntry> m_entries;
};

} // namespace kelpin
