// The built-in patch sets, the RGB ordering and the rounding of RGB values.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <thread>
#include <vector>

#include "engine/chart/chart.h"
#include "norvane/patches/patchsets.h"

using namespace norvane;

namespace {

using Row = std::array<float, 4>;

// Copies the four values into an array, so that gtest and the standard sets compare them as one
// row. The id stays behind: patches with equal values and different ids count as the same row.
Row Values(const TargetPatch &patch)
{
    return {patch.value[0], patch.value[1], patch.value[2], patch.value[3]};
}

// Reads one of the engine's own charts, by position from 0, to hold this module's tables against.
// A failed lookup is recorded but does not stop the loop, so the vector has as many rows as the
// engine counted.
std::vector<Row> EngineRows(int chartSet)
{
    ChartLayout layout = {};
    layout.layoutCode = CHART_LAYOUT_SPECTRO;
    layout.patchSet = chartSet;
    std::vector<Row> rows;
    const int count = chart_getBasePatchCount(&layout);
    for (int n = 0; n < count; ++n) {
        Row row;
        int id = 0;
        const char *name = nullptr;
        EXPECT_EQ(chart_lookupBasePatch(row.data(), n, &layout, &id, &name), 0);
        rows.push_back(row);
    }
    return rows;
}

} // namespace

TEST(RoundHalfDown, HalvesGoDownOtherValuesToTheNearest)
{
    // Floats near 78.5 lie about 0.0000076 apart, so 78.5000026 held in one would become 78.5 and
    // go down to 78. The row expects 79, which needs double precision throughout.
    const struct
    {
        double x;
        int expected;
    } cases[] = {
        {127.5, 127}, {127.6, 128}, {127.4, 127}, {0.0, 0},   {255.0, 255},
        {0.5, 0},     {1.5, 1},     {2.51, 3},    {30.6, 31}, {224.4, 224},
        // Just above a half: up, though single precision would hold the half.
        {78.5000026, 79}, {127.50000001, 128}, {0.50000001, 1},
        // Just below a half: down.
        {78.4999974, 78},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RoundHalfDown(c.x), c.expected) << c.x;
}

TEST(RoundHalfDown, PercentagesOfTheRgbSetBecomeTheseBytes)
{
    const struct
    {
        double percent;
        int expected;
    } cases[] = {{50, 127}, {12, 31}, {25, 64}, {88, 224}, {100, 255}, {0, 0}, {6, 15}, {37, 94}};
    // The byte is worked out in double precision: 50 % gives 127.5 and goes down to 127, 25 %
    // gives 63.75 and goes up to 64, 37 % gives 94.35 and goes down to 94.
    for (const auto &c : cases)
        EXPECT_EQ(RoundHalfDown(c.percent * 255 / 100), c.expected) << c.percent;
}

TEST(IsDistinctNeighbour, EachRuleDecides)
{
    // The candidate is a to c, the patch it is held against d to f, and g the level. The mid grey
    // 40, 50, 60 differs from 100, 0, 0 by 60, 50 and 60, enough for the difference rules, so its
    // false shows that the grey rule decides before them. Higher levels ask for less: 40 and 29
    // fail at level 1, while 20 and 10 pass at level 3.
    const struct
    {
        const char *rule;
        float a, b, c, d, e, f;
        int g;
        bool expected;
    } cases[] = {
        {"1: dark candidate at level 0", 10, 15, 0, 100, 100, 100, 0, false},
        {"1: not at level 1", 10, 15, 0, 100, 100, 100, 1, true},
        {"2: light candidate at level 0", 90, 95, 100, 0, 0, 0, 0, false},
        {"3: mid grey at level 0", 40, 50, 60, 100, 0, 0, 0, false},
        {"3: just outside the mid range", 40, 50, 61, 100, 0, 0, 0, true},
        {"4: one difference above 70", 80, 0, 0, 0, 0, 0, 0, true},
        {"4: exactly 70 is not enough", 70, 20, 20, 0, 20, 20, 0, false},
        {"5: two differences of 40", 40, 40, 0, 0, 0, 0, 0, true},
        {"5: one difference of 40 only", 40, 39, 0, 0, 0, 0, 0, false},
        {"6: level 1, 40 and 30", 40, 30, 0, 0, 0, 0, 1, true},
        {"6: level 1, 40 and 29", 40, 29, 0, 0, 0, 0, 1, false},
        {"6: level 3, T1 20 and T2 10", 20, 10, 0, 0, 0, 0, 3, true},
        {"7: level 3, red 20 alone", 20, 0, 0, 0, 0, 0, 3, true},
        {"7: level 3, blue must exceed 20", 0, 0, 20, 0, 0, 0, 3, false},
        {"7: level 3, blue 21", 0, 0, 21, 0, 0, 0, 3, true},
        {"7: level 42, T1 0 passes equal patches", 30, 30, 30, 30, 30, 30, 42, true},
        {"8: small change at level 0", 20, 20, 20, 25, 25, 25, 0, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsDistinctNeighbour(c.a, c.b, c.c, c.d, c.e, c.f, c.g), c.expected) << c.rule;
}

TEST(TargetPatchSets, LayoutTextsSelectTheirSets)
{
    // Case matters for the calibration page, and the word random picks the random arrangement of
    // 1485 and 1617. A text with two counts, 46 and 234, must give the 234 set, so precedence
    // between the counts is part of the result. A text with no known count gives None.
    const struct
    {
        const char *text;
        TargetPatchSet set;
    } cases[] = {
        {"Calibration page", TargetPatchSet::Calibration},
        {"calibration page", TargetPatchSet::None},
        {"46", TargetPatchSet::Patches46},
        {"234", TargetPatchSet::Patches234},
        {"928 IT8.7/3", TargetPatchSet::IT873},
        {"1485 random", TargetPatchSet::ECI2002Random},
        {"1485", TargetPatchSet::ECI2002Visual},
        {"1617 random", TargetPatchSet::IT874Random},
        {"1617", TargetPatchSet::IT874Visual},
        {"918", TargetPatchSet::Rgb918},
        {"4028", TargetPatchSet::Patches4028},
        {"46 and 234", TargetPatchSet::Patches234},
        {"", TargetPatchSet::None},
        {"999", TargetPatchSet::None},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SelectTargetPatchSet(wxString::FromUTF8(c.text)), c.set) << c.text;
}

TEST(TargetPatchSets, EachSetHasItsCountLevelsAndEndRows)
{
    const std::vector<float> percentLevels234 = {0, 3, 7, 10, 15, 20, 25, 30, 40, 50, 60, 70, 80, 90, 100};
    const std::vector<float> levels4028 = {0,  2,  3,  5,  6,  7,  10, 12, 15, 20, 25, 27, 30, 40,
                                           45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95, 98, 100};
    const std::vector<float> levels46 = {0, 10, 20, 40, 60, 70, 80, 90, 100};
    // These are bytes from 0 to 255 and not percentages: 34 levels, which four inks turn into the
    // 136 patches of the set.
    const std::vector<float> calibrationLevels = {
        0,   1,   3,   5,   8,   10,  13,  15,  18,  20,  23,  26,  28,  31,  36,  41,  46,
        51,  64,  77,  89,  102, 115, 127, 140, 153, 166, 179, 191, 204, 217, 229, 242, 255};
    const struct
    {
        TargetPatchSet set;
        int count;
        std::vector<Row> first;
        Row last;
        std::vector<float> levels; // empty: not checked here
    } cases[] = {
        {TargetPatchSet::Calibration, 136, {{0, 0, 0, 0}, {0, 51, 0, 0}, {0, 0, 166, 0}}, {0, 0, 0, 255}, calibrationLevels},
        {TargetPatchSet::Patches46, 46, {{100, 0, 0, 0}, {0, 0, 0, 0}, {100, 100, 0, 100}}, {40, 40, 40, 40}, levels46},
        {TargetPatchSet::Patches234, 234,
         {{100, 100, 0, 0}, {0, 0, 100, 0}, {80, 0, 0, 0}, {0, 0, 0, 60}}, {10, 100, 30, 0}, percentLevels234},
        {TargetPatchSet::IT873, 928, {{100, 0, 0, 0}, {60, 0, 0, 0}, {0, 0, 30, 0}}, {100, 100, 100, 80}, {}},
        {TargetPatchSet::ECI2002Visual, 1485, {{0, 100, 20, 0}, {0, 85, 20, 0}}, {100, 0, 100, 100}, {}},
        {TargetPatchSet::ECI2002Random, 1485, {{10, 20, 20, 20}, {80, 65, 65, 0}}, {85, 70, 30, 0}, {}},
        {TargetPatchSet::IT874Visual, 1617, {{0, 100, 20, 0}, {0, 85, 20, 0}}, {100, 100, 0, 10}, {}},
        {TargetPatchSet::IT874Random, 1617, {{85, 55, 85, 0}, {100, 40, 100, 0}}, {85, 70, 70, 0}, {}},
        {TargetPatchSet::Patches4028, 4028,
         {{40, 0, 20, 60}, {20, 0, 40, 40}, {70, 70, 0, 80}}, {70, 10, 40, 50}, levels4028},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.set));
        const TargetPatchTable table = GetTargetPatchTable(c.set);
        // The row checks below index the table up to this count, so a wrong one must end the test
        // here.
        ASSERT_EQ(table.count, c.count);
        for (std::size_t i = 0; i < c.first.size(); ++i)
            EXPECT_EQ(Values(table.rows[i]), c.first[i]) << "row " << i;
        EXPECT_EQ(Values(table.rows[c.count - 1]), c.last);
        const std::set<float> allowed(c.levels.begin(), c.levels.end());
        // An empty level list makes the loop condition false at once, so the sets without one skip
        // this check.
        for (int i = 0; i < c.count && !allowed.empty(); ++i)
            for (float v : table.rows[i].value)
                ASSERT_TRUE(allowed.count(v)) << "row " << i << " value " << v;
        // The other sets number their rows from 1 in storage order. The calibration ids are out of
        // order and have a test of their own.
        if (c.set != TargetPatchSet::Calibration) {
            for (int i = 0; i < c.count; ++i)
                ASSERT_EQ(table.rows[i].id, i + 1);
        }
    }
}

TEST(TargetPatchSets, CalibrationSetIsStoredInItsOrderOneInkPerPatch)
{
    const TargetPatchTable table = GetTargetPatchTable(TargetPatchSet::Calibration);
    ASSERT_EQ(table.count, 136);
    const int firstIds[] = {1, 52, 95, 135, 5, 60};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(table.rows[i].id, firstIds[i]);
    std::set<int> ids;
    for (int i = 0; i < 136; ++i) {
        const TargetPatch &patch = table.rows[i];
        ids.insert(patch.id);
        // Each ink owns 34 ids in a row. Id 52 gives (52 - 1) / 34 = 1, the second ink, and id 95
        // gives 94 / 34 = 2, the third, which agrees with the rows 0 51 0 0 and 0 0 166 0 at these
        // places.
        const int ink = (patch.id - 1) / 34;
        for (int c = 0; c < 4; ++c) {
            // Only the other three inks have to be 0; the patch's own ink may be 0 too, as in id
            // 1.
            if (c != ink) {
                EXPECT_EQ(patch.value[c], 0.0f) << patch.id;
            }
        }
        if (patch.id == 34) {
            EXPECT_EQ(patch.value[0], 255.0f);
        }
    }
    EXPECT_EQ(ids.size(), 136u);
}

TEST(TargetPatchSets, PublishedSetsHoldTheEnginesValues)
{
    // Same rows: the engine's 234 set up to its last two rows, which differ,
    // but for its 3 % yellow, whose place holds the engine's row 233 (yellow
    // and black at 100 %: the grid over full black stays whole), and the
    // ECI 2002 random order.
    const std::vector<Row> engine234 = EngineRows(1);
    const TargetPatchTable set234 = GetTargetPatchTable(TargetPatchSet::Patches234);
    const Row yellow3 = {0, 0, 3, 0};
    int moved = 0;
    // The last two rows, at 232 and 233, stay out of the loop: the first holds the yellow that was
    // moved and is checked below, the second differs from the engine's.
    for (int i = 0; i < 232; ++i) {
        if (engine234[i] == yellow3) {
            ++moved;
            ASSERT_EQ(Values(set234.rows[i]), engine234[232]) << i;
        } else {
            ASSERT_EQ(Values(set234.rows[i]), engine234[i]) << i;
        }
    }
    // Exactly one hit proves that the exchange took place; with none the loop would have compared
    // plain rows only.
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(engine234[232], (Row{0, 0, 100, 100}));
    EXPECT_EQ(Values(set234.rows[232]), yellow3);
    const std::vector<Row> eci = EngineRows(3);
    const TargetPatchTable eciRandom = GetTargetPatchTable(TargetPatchSet::ECI2002Random);
    ASSERT_EQ(static_cast<std::size_t>(eciRandom.count), eci.size());
    for (int i = 0; i < eciRandom.count; ++i)
        ASSERT_EQ(Values(eciRandom.rows[i]), eci[i]) << i;

    // Same values in another order: the IT8.7/3, ECI 2002 visual and both
    // IT8.7/4 sets.
    const struct
    {
        TargetPatchSet set;
        int chartSet;
    } arranged[] = {{TargetPatchSet::IT873, 2},
                    {TargetPatchSet::ECI2002Visual, 3},
                    {TargetPatchSet::IT874Visual, 4},
                    {TargetPatchSet::IT874Random, 4}};
    for (const auto &c : arranged) {
        // A multiset keeps repeats: a row the engine holds twice must be held twice here, which a
        // set would not notice.
        std::multiset<Row> expected;
        for (const Row &row : EngineRows(c.chartSet))
            expected.insert(row);
        const TargetPatchTable table = GetTargetPatchTable(c.set);
        std::multiset<Row> actual;
        for (int i = 0; i < table.count; ++i)
            actual.insert(Values(table.rows[i]));
        EXPECT_TRUE(actual == expected) << static_cast<int>(c.set);
    }
    // The engine's shuffled IT8.7/4 set starts elsewhere: the random order
    // is arranged from it (first and last rows checked above).
    const std::vector<Row> shuffled = EngineRows(5);
    EXPECT_NE(shuffled.front(), (Row{85, 55, 85, 0}));
}

TEST(RgbTargetPatches, OrderIsTheEnginesAndStartsBlack)
{
    const TargetPatch *rows = BuildRgbTargetPatches();
    const std::vector<Row> engine = EngineRows(6);
    ASSERT_EQ(engine.size(), 918u);
    std::set<Row> distinct;
    for (int i = 0; i < 918; ++i) {
        // Ids are positions from 0 here, while the CMYK sets above count from 1.
        ASSERT_EQ(rows[i].id, i);
        ASSERT_EQ(Values(rows[i]), engine[i]) << i;
        distinct.insert(Values(rows[i]));
    }
    EXPECT_EQ(Values(rows[0]), (Row{0, 0, 0, 0}));
    // Candidates are not all distinct (greys and tinted greys meet at 100),
    // but every one of the 918 is taken exactly once.
    EXPECT_GT(distinct.size(), 900u);
    // Both ways in hand out the same storage and not equal copies, so the pointers themselves are
    // compared.
    EXPECT_EQ(GetTargetPatchTable(TargetPatchSet::Rgb918).rows, rows);
}

TEST(RgbTargetPatches, ASecondOrderingAndEightThreadsGiveTheSameTable)
{
    std::vector<TargetPatch> again(918);
    OrderRgbTargetPatches(again.data());
    // Run first (alone) so that the threads race to build every table.
    std::vector<const TargetPatch *> seen(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&seen, t] {
            for (int set = static_cast<int>(TargetPatchSet::Calibration);
                 set <= static_cast<int>(TargetPatchSet::Patches4028); ++set)
                GetTargetPatchTable(static_cast<TargetPatchSet>(set));
            // The vector was sized before the threads started and each thread writes its own
            // element, so no lock is needed. The elements may be read only after the join.
            seen[t] = BuildRgbTargetPatches();
        });
    for (std::thread &thread : threads)
        thread.join();
    const TargetPatch *rows = BuildRgbTargetPatches();
    // One address from eight threads means that they share a single table.
    for (const TargetPatch *table : seen)
        EXPECT_EQ(table, rows);
    for (int i = 0; i < 918; ++i) {
        ASSERT_EQ(Values(again[i]), Values(rows[i])) << i;
        ASSERT_EQ(again[i].id, rows[i].id);
    }
}

TEST(RgbTargetPatches, SwapPutsBothRecordsAndGivesBackThePositionIds)
{
    std::vector<TargetPatch> table(3);
    for (int i = 0; i < 3; ++i) {
        table[i].id = i;
        table[i].value[0] = static_cast<float>(10 * i);
    }
    // Positions 0 and 2 trade their values, 0 and 20, but id 0 stays at the front and id 2 at the
    // end. An id names the place and not the patch, which is why it equals the index in the
    // ordered table.
    SwapRgbTargetPatches(table.data(), 0, 2);
    EXPECT_EQ(table[0].value[0], 20.0f);
    EXPECT_EQ(table[2].value[0], 0.0f);
    EXPECT_EQ(table[0].id, 0);
    EXPECT_EQ(table[2].id, 2);
}
