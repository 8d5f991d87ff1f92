// The tolerance record: its slot layout filled from the preferences.
#include "kelpin/src/Model/toleranceset.h"

#include <gtest/gtest.h>

#include "tests/kelpin/src/Model/configfixture.h"

using kelpin::CToleranceSet;

namespace {

// Checks how a CToleranceSet fills its slots from the preferences, both on construction and on
// Load(), and how it treats slot numbers at and past its limits. Tests that need other preferences
// write them with the fixture's WriteUser before they construct or load a record, because a record
// keeps what it read and does not follow later changes. Slots that no preference fills must read
// 0.
class ToleranceSetTest : public kelpintest::ConfigTest
{
};

TEST_F(ToleranceSetTest, DefaultRecordMatchesTheSlotTable)
{
    // Tolerance slots with the default of their preference; every other
    // slot (value slots and the checks no test makes) is 0.
    const struct
    {
        int slot;
        float value;
    } tolerances[] = {
        {2, 1.0f},  {4, 2.0f},  {6, 7.0f},  {8, 14.0f}, {9, 5.0f},  {11, 7.0f}, {19, 7.0f},
        {21, 5.0f}, {23, 5.0f}, {25, 5.0f}, {27, 5.0f}, {29, 5.0f}, {31, 5.0f}, {32, 5.0f},
        {34, 5.0f}, {36, 5.0f}, {38, 5.0f}, {39, 7.0f}, {41, 5.0f}, {48, 5.0f}, {50, 7.0f},
        {52, 7.0f}, {54, 5.0f}, {56, 7.0f}, {58, 5.0f}, {59, 5.0f}, {61, 5.0f}, {63, 7.0f},
        {65, 5.0f}, {67, 5.0f}, {69, 5.0f}, {71, 5.0f}, {73, 5.0f}, {74, 5.0f}, {76, 5.0f},
        {78, 5.0f}, {80, 5.0f}, {81, 5.0f}, {83, 5.0f},
    };
    // One element more than kSlots lets the slot number, which starts at 1, be the index. The
    // empty initializer supplies the expected 0 for slots missing from the table.
    float expected[CToleranceSet::kSlots + 1] = {};
    for (const auto &t : tolerances)
        expected[t.slot] = t.value;

    CToleranceSet record;
    EXPECT_EQ(record.GetName(), wxString());
    for (int slot = 1; slot <= CToleranceSet::kSlots; ++slot)
        EXPECT_FLOAT_EQ(record.GetSlot(slot), expected[slot]) << "slot " << slot;
}

TEST_F(ToleranceSetTest, StoredTolerancesReachTheirSlots)
{
    WriteUser("[Preferences/Kelpin/CMYK]\nCMYKSecondaryTolerance=3.0\nMaxDeltaESolidsTolerance=2.5\n"
              "[Preferences/Kelpin/RGB]\nAvgDHTolerance=4.25\nBlackTolerance=1.75\n"
              "[Preferences/Kelpin/Tolerance]\nDevice MaximumdE=0.5\n");
    CToleranceSet record;
    // One preference fans out to four slots, while the odd slots between them must stay 0.
    for (int slot : {32, 34, 36, 38})
        EXPECT_FLOAT_EQ(record.GetSlot(slot), 3.0f) << slot;
    for (int slot : {33, 35, 37})
        EXPECT_FLOAT_EQ(record.GetSlot(slot), 0.0f) << slot;
    EXPECT_FLOAT_EQ(record.GetSlot(19), 2.5f);
    EXPECT_FLOAT_EQ(record.GetSlot(81), 1.75f);
    EXPECT_FLOAT_EQ(record.GetSlot(4), 0.5f);
    // The output-profile average dH uses the RGB preference as well.
    EXPECT_FLOAT_EQ(record.GetSlot(41), 4.25f);
    EXPECT_FLOAT_EQ(record.GetSlot(83), 4.25f);
}

TEST_F(ToleranceSetTest, EveryRecordReloadsThePreferences)
{
    CToleranceSet first;
    first.SetSlot(10, 3.5f);
    first.SetName(wxT("CMYK"));
    EXPECT_FLOAT_EQ(first.GetSlot(9), 5.0f);

    WriteUser("[Preferences/Kelpin/CMYK]\nAvgAllPatchTolerance=2.0\n");
    CToleranceSet second;
    EXPECT_FLOAT_EQ(second.GetSlot(9), 2.0f);
    // The second record read 2.0 from the changed preference, but the first keeps 5.0 until its
    // own Load().
    EXPECT_FLOAT_EQ(first.GetSlot(9), 5.0f);

    first.Load();
    EXPECT_FLOAT_EQ(first.GetSlot(9), 2.0f);
    EXPECT_FLOAT_EQ(first.GetSlot(10), 0.0f) << "a load clears the value slots";
    EXPECT_EQ(first.GetName(), wxT("CMYK"));
}

TEST_F(ToleranceSetTest, SlotNumbersOutsideOneTo84AreRefused)
{
    CToleranceSet record;
    record.SetSlot(84, 9.0f);
    EXPECT_FLOAT_EQ(record.GetSlot(84), 9.0f);
    record.SetSlot(1, 8.0f);
    EXPECT_FLOAT_EQ(record.GetSlot(1), 8.0f);
    // 0 and 85 are the nearest numbers outside the range. A refused write is dropped silently, and
    // the read gives 0.
    for (int slot : {0, -1, 85, 1000}) {
        record.SetSlot(slot, 7.0f);
        EXPECT_FLOAT_EQ(record.GetSlot(slot), 0.0f) << slot;
    }
    // Reading the edge slots again shows that no refused write was clamped into range: a clamped
    // 85 would have left 7 in slot 84.
    EXPECT_FLOAT_EQ(record.GetSlot(84), 9.0f);
    EXPECT_FLOAT_EQ(record.GetSlot(1), 8.0f);
}

} // namespace
