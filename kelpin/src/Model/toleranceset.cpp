/*
 * Fills a tolerance record from the shared preferences by walking one table that ties each
 * tolerance slot to a preference id and a value slot. Slot numbers index the array directly, and
 * GetSlot and SetSlot check them.
 */
#include "kelpin/src/Model/toleranceset.h"

#include "common-ui/preferences.h"

namespace kelpin {

namespace {

struct Check
{
    int toleranceSlot;
    int preferenceId;
    int valueSlot; // 0 for a group tolerance
};

// Checks may share a preference: id 2008 fills slots 23, 25, 27, 29 and 31, and 23 has no value
// slot.
const Check kChecks[] = {
    {2, 2000, 1},   {4, 2001, 3},   {6, 2002, 5},   {8, 2003, 7},   {9, 2004, 10},
    {11, 2005, 12}, {19, 2006, 20}, {21, 2007, 22}, {23, 2008, 0},  {25, 2008, 24},
    {27, 2008, 26}, {29, 2008, 28}, {31, 2008, 30}, {32, 2009, 0},  {34, 2009, 33},
    {36, 2009, 35}, {38, 2009, 37}, {39, 2010, 40}, {41, 2024, 42}, {48, 2011, 47},
    {50, 2012, 49}, {52, 2013, 51}, {54, 2014, 53}, {56, 2015, 55}, {58, 2016, 57},
    {59, 2017, 60}, {61, 2018, 62}, {63, 2019, 64}, {65, 2020, 66}, {67, 2021, 0},
    {69, 2021, 68}, {71, 2021, 70}, {73, 2021, 72}, {74, 2022, 0},  {76, 2022, 75},
    {78, 2022, 77}, {80, 2022, 79}, {81, 2023, 82}, {83, 2024, 84},
};

} // namespace

CToleranceSet::CToleranceSet()
{
    Load();
}

void CToleranceSet::Load()
{
    commonui::CPreferences &preferences = commonui::CPreferences::Instance();
    preferences.LoadAll();
    for (const Check &check : kChecks) {
        m_slots[check.toleranceSlot] = preferences.GetTolerance(check.preferenceId);
        // Values stored through SetSlot are lost here, so load before filling them in.
        if (check.valueSlot > 0)
            m_slots[check.valueSlot] = 0.0f;
    }
}

float CToleranceSet::GetSlot(int slot) const
{
    return slot >= 1 && slot <= kSlots ? m_slots[slot] : 0.0f;
}

void CToleranceSet::SetSlot(int slot, float value)
{
    if (slot >= 1 && slot <= kSlots)
        m_slots[slot] = value;
}

} // namespace kelpin
