// Patch-set values: the stored targets against their measurement files, the
// control strips, the built sets (shuffled IT8.7/4, RGB order), the FWA pages
// and the extra-ink and overprint blocks.

#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/chart/chart.h"
#include "engine/chart/chartsets.h"
#include "tests/engine/chart/chart_test_util.h"

using charttest::cmykOf;
using charttest::makeLayout;
using charttest::readCgats;
using charttest::systemCgats;

namespace {

// One looked-up position, copied out so a test can compare a whole set after the lookups are done.
// v holds as many channels as the layout's color model uses, so comparing two v vectors also
// compares their channel counts.
struct Patch {
    int id;
    std::string name;
    std::vector<float> v;
};

// Runs one lookup that is expected to succeed. The layout is taken by non-const reference because
// a lookup may change it: set 6 switches colorModel to 1. The check is an EXPECT since
// googletest's ASSERT macros cannot be used in a function that returns a value, so after a failure
// the caller still gets a Patch.
Patch lookup(ChartLayout &l, int n)
{
    float v[CHART_MAX_CHANNELS] = {};
    // -2 is neither an id these tests expect nor the -1 of a failed lookup, so an id the call
    // never wrote stands out.
    int id = -2;
    const char *name = nullptr;
    EXPECT_EQ(chart_lookupPatch(n, &l, v, &id, &name), 0) << "position " << n;
    // Models 0 and 1 are compared on four values, and set 6 in model 1 has 0 as its fourth. The
    // model is read after the lookup, so a switch made by the call counts here.
    int channels = l.colorModel <= 1 ? 4 : chart_getChannelCount(&l);
    // A null name becomes "(null)", which keeps it apart from the empty name that unnamed patches
    // must return.
    return Patch{id, name ? name : "(null)", std::vector<float>(v, v + channels)};
}

// Collects a set in position order, so index i of the result is chart position i. The count is
// read once, before the first lookup.
std::vector<Patch> wholeSet(int set, uint32_t model = 0)
{
    ChartLayout l = makeLayout(1, set, model);
    std::vector<Patch> out;
    int count = chart_getPatchCount(&l);
    for (int n = 0; n < count; n++) out.push_back(lookup(l, n));
    return out;
}

TEST(KnuthRandom, MatchesThePublishedCheckValue)
{
    // The generator's own published self-test: 995235265 both ways.
    std::vector<long> a(2009);
    KnuthRandom rng;
    rng.start(310952);
    // Both halves end on the same number of the stream. Here 2009 batches of 1009 precede the last
    // one, below 1009 batches of 2009 do, and both products are 2027081. Equal results therefore
    // show that the batch size does not alter the sequence and that start resets the state fully.
    for (int m = 0; m <= 2009; m++) rng.array(a.data(), 1009);
    EXPECT_EQ(a[0], 995235265L);
    rng.start(310952);
    for (int m = 0; m <= 1009; m++) rng.array(a.data(), 2009);
    EXPECT_EQ(a[0], 995235265L);
}

// Position, id and file row must agree: position i has id i + 1 and the values of row i. The size
// checks are ASSERTs because the loop indexes both lists by the same i.
TEST(StoredSets, Set4IsTheIT874TargetInSampleOrder)
{
    auto rows = readCgats(systemCgats("FOGRA39L.ti3"));
    ASSERT_EQ(rows.size(), 1617u);
    std::vector<Patch> set = wholeSet(4);
    ASSERT_EQ(set.size(), rows.size());
    for (size_t i = 0; i < rows.size(); i++) {
        auto cmyk = cmykOf(rows[i]);
        ASSERT_EQ(set[i].id, (int)i + 1);
        ASSERT_EQ(set[i].name, "");
        for (int c = 0; c < 4; c++) ASSERT_FLOAT_EQ(set[i].v[c], cmyk[c]) << "row " << i << " channel " << c;
    }
}

// The set's order differs from what a row-by-row check could follow, so patches are matched
// through SAMPLE_LOC.
TEST(StoredSets, Set3ByNameIsTheECI2002Target)
{
    auto rows = readCgats(std::string(QUILLAR_TEST_DATA) + "/cgats/system/ECI2002R.ti2");
    ASSERT_EQ(rows.size(), 1485u);
    std::map<std::string, std::array<float, 4>> byName;
    for (auto &r : rows) byName[r.at("SAMPLE_LOC")] = cmykOf(r);
    // A repeated location would overwrite its map entry and shrink the map, so this size proves
    // that the file's names are unique.
    ASSERT_EQ(byName.size(), 1485u);

    std::vector<Patch> set = wholeSet(3);
    ASSERT_EQ(set.size(), 1485u);
    std::set<std::string> names;
    std::set<int> ids;
    for (const Patch &p : set) {
        auto it = byName.find(p.name);
        ASSERT_NE(it, byName.end()) << "unknown name " << p.name;
        for (int c = 0; c < 4; c++) ASSERT_FLOAT_EQ(p.v[c], it->second[c]) << p.name;
        names.insert(p.name);
        ids.insert(p.id);
    }
    // 1485 distinct names, all found in a map of 1485 entries, mean that no target patch is left
    // out. In the same way 1485 distinct ids with minimum 1 and maximum 1485 must be the full
    // range without gaps.
    EXPECT_EQ(names.size(), 1485u);
    EXPECT_EQ(ids.size(), 1485u);
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_EQ(*ids.rbegin(), 1485);
    EXPECT_EQ(set[0].name, "A1");
    EXPECT_EQ(set[0].id, 1);
    EXPECT_EQ(set[1].name, "A2");
    EXPECT_EQ(set[1].v, (std::vector<float>{80, 65, 65, 0}));
}

// The set opens with three named patches out of id order, and the other 925 follow unnamed with
// rising ids. Values are matched to the file by SAMPLE_ID, since position says nothing about the
// id here.
TEST(StoredSets, Set2IsTheIT873TargetById)
{
    auto rows = readCgats(systemCgats("TR002.ti3"));
    ASSERT_EQ(rows.size(), 928u);
    std::map<int, std::array<float, 4>> byId;
    for (auto &r : rows) byId[std::stoi(r.at("SAMPLE_ID"))] = cmykOf(r);

    std::vector<Patch> set = wholeSet(2);
    ASSERT_EQ(set.size(), 928u);
    // Names are compared exactly, so the leading space in " 7A5" is part of the expected value.
    const std::tuple<int, const char *, std::vector<float>> head[] = {
        {698, "16B4", {20, 70, 70, 40}}, {873, "23C1", {70, 0, 0, 80}}, {403, " 7A5", {0, 70, 0, 20}}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(set[i].id, std::get<0>(head[i]));
        EXPECT_EQ(set[i].name, std::get<1>(head[i]));
        EXPECT_EQ(set[i].v, std::get<2>(head[i]));
    }
    std::set<int> ids;
    int previous = 0;
    for (size_t i = 0; i < set.size(); i++) {
        const Patch &p = set[i];
        ASSERT_TRUE(byId.count(p.id)) << p.id;
        for (int c = 0; c < 4; c++) ASSERT_FLOAT_EQ(p.v[c], byId[p.id][c]) << "id " << p.id;
        ids.insert(p.id);
        // The first three ids (698, 873, 403) are kept out of the ordering check. previous is
        // still 0 at i = 3, so the rising run may start at id 1, and it has to skip those three
        // ids for the distinct count below to reach 928.
        if (i >= 3) {
            EXPECT_EQ(p.name, "");
            EXPECT_GT(p.id, previous);
            previous = p.id;
        }
    }
    EXPECT_EQ(ids.size(), 928u);
}

TEST(StoredSets, Set1UsesTheGivenLevels)
{
    std::vector<Patch> set = wholeSet(1);
    ASSERT_EQ(set.size(), 234u);
    const std::vector<std::vector<float>> first = {
        {100, 100, 0, 0}, {0, 0, 100, 0}, {80, 0, 0, 0}, {0, 0, 0, 60}, {100, 100, 100, 100}};
    for (size_t i = 0; i < first.size(); i++) EXPECT_EQ(set[i].v, first[i]) << i;
    // Levels are whole numbers, which float holds exactly, so plain set membership works without a
    // tolerance.
    const std::set<float> levels = {0, 3, 7, 10, 15, 20, 25, 30, 40, 50, 60, 70, 80, 90, 100};
    std::set<std::vector<float>> distinct;
    for (size_t i = 0; i < set.size(); i++) {
        EXPECT_EQ(set[i].id, (int)i + 1);
        for (float v : set[i].v) EXPECT_TRUE(levels.count(v)) << "patch " << i << " value " << v;
        distinct.insert(set[i].v);
    }
    // 234 patches with 228 distinct colors: six positions repeat a color that is already there.
    // Removing repeats from the table would break this count and shift the ids.
    EXPECT_EQ(distinct.size(), 228u);
}

// Shows that set 5 holds the patches of set 4 in another order, with each id still naming its set
// 4 color, and that a second read gives the same order.
TEST(BuiltSets, Set5IsAStablePermutationOfSet4)
{
    std::vector<Patch> set4 = wholeSet(4), set5 = wholeSet(5), again = wholeSet(5);
    ASSERT_EQ(set5.size(), 1617u);
    // Ids start at 1, so the table has 1618 entries and index 0 stays unused. With 1617 patches,
    // ids limited to 1..1617 and none seen twice, every id must occur.
    std::vector<bool> seen(1618, false);
    int moved = 0;
    for (size_t i = 0; i < set5.size(); i++) {
        const Patch &p = set5[i];
        ASSERT_GE(p.id, 1);
        ASSERT_LE(p.id, 1617);
        ASSERT_FALSE(seen[p.id]) << "id twice: " << p.id;
        seen[p.id] = true;
        EXPECT_EQ(p.v, set4[p.id - 1].v) << "id " << p.id;
        if (p.id != (int)i + 1) moved++;
        EXPECT_EQ(p.id, again[i].id);
    }
    // A shuffle may leave some patches in place, so the test asks for more than 1500 moved rather
    // than all 1617.
    EXPECT_GT(moved, 1500);
}

TEST(BuiltSets, Set5StartsWithTheGeneratorsSwaps)
{
    // Recompute the shuffle from the generator: every draw stays inside the
    // table and the first position ends where the swaps put it.
    long draws[1617];
    KnuthRandom rng;
    rng.start(310948);
    rng.array(draws, 1617);
    std::vector<int> order(1617);
    for (int i = 0; i < 1617; i++) order[i] = i + 1;
    for (int i = 0; i < 1617; i++) {
        // The remainder can be as high as 1617, one past the last index of order, so the assertion
        // has to come before the swap; it ends the test instead of touching memory outside the
        // vector. The seed, the modulus and the direction of the loop all decide the resulting
        // order.
        long r = draws[i] % 1618;
        ASSERT_LT(r, 1617);
        std::swap(order[i], order[r]);
    }
    ChartLayout l = makeLayout(1, 5, 0);
    // Samples the first two positions, the middle and the last. order[n] is the id expected at
    // position n, as order began with ids 1 to 1617.
    for (int n : {0, 1, 808, 1616}) EXPECT_EQ(lookup(l, n).id, order[n]) << n;
}

TEST(BuiltSets, BuiltOnceFromManyThreads)
{
    // All threads race to build sets 5 and 6 and must see the same tables.
    const int threads = 8;
    // The outer vectors get their full size before a thread starts. Each thread then appends to
    // its own element only, so no lock is needed; growing the outer vectors inside the threads
    // would move elements that others are using.
    std::vector<std::vector<int>> ids(threads);
    std::vector<std::vector<float>> rgb(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++) {
        pool.emplace_back([t, &ids, &rgb] {
            // Each thread has its own layouts, because a lookup can write to the layout it is
            // given. What the threads share is the set data behind the lookups.
            ChartLayout a = makeLayout(1, 5, 0), b = makeLayout(1, 6, 1);
            float v[4];
            int id;
            for (int n = 0; n < 1617; n++) {
                chart_lookupPatch(n, &a, v, &id, nullptr);
                ids[t].push_back(id);
            }
            for (int n = 0; n < 918; n++) {
                chart_lookupPatch(n, &b, v, &id, nullptr);
                rgb[t].insert(rgb[t].end(), v, v + 4);
            }
        });
    }
    // Results are read after every join, so the comparisons on the main thread cannot overlap with
    // the writes.
    for (auto &th : pool) th.join();
    for (int t = 1; t < threads; t++) {
        EXPECT_EQ(ids[t], ids[0]);
        EXPECT_EQ(rgb[t], rgb[0]);
    }
}

TEST(BuiltSets, Set6RGBOrder)
{
    ChartLayout l = makeLayout(1, 6, 0);
    float v[4];
    int id;
    ASSERT_EQ(chart_lookupPatch(0, &l, v, &id, nullptr), 0);
    EXPECT_EQ(l.colorModel, 1u);  // looking up set 6 makes the chart RGB

    // Starts in model 1, the model that a lookup in set 6 would switch to anyway.
    std::vector<Patch> set = wholeSet(6, 1);
    ASSERT_EQ(set.size(), 918u);
    const std::vector<std::vector<float>> head = {
        {0, 0, 0, 0}, {0, 50, 50, 0}, {0, 100, 100, 0}, {0, 25, 25, 0}, {0, 75, 75, 0}, {12, 25, 12, 0}};
    const std::vector<std::vector<float>> tail = {{88, 25, 0, 0}, {56, 56, 56, 0}, {0, 0, 12, 0}};
    for (size_t i = 0; i < head.size(); i++) EXPECT_EQ(set[i].v, head[i]) << i;
    // Positions 915 to 917 are the last three of 918.
    for (size_t i = 0; i < tail.size(); i++) EXPECT_EQ(set[915 + i].v, tail[i]) << 915 + i;
    // A multiset keeps repeated colors, so count gives the number of occurrences. The check at the
    // end accepts one or more for its four sample colors.
    std::multiset<std::vector<float>> colours;
    for (size_t i = 0; i < set.size(); i++) {
        // Ids in this set start at 0 and equal the position, unlike sets 1, 4 and 7, where the id
        // is the position plus one.
        EXPECT_EQ(set[i].id, (int)i);
        EXPECT_EQ(set[i].name, "");
        colours.insert(set[i].v);
    }
    // Every grid colour appears: white, black and the primaries among them.
    for (auto c : std::vector<std::vector<float>>{{100, 100, 100, 0}, {100, 0, 0, 0}, {0, 0, 100, 0}, {63, 37, 88, 0}})
        EXPECT_GE(colours.count(c), 1u);
}

// The control strip, and the second half of set 9 (id, C, M, Y, K).
const float kStrip[46][4] = {
    {100, 0, 0, 0}, {70, 0, 0, 0}, {40, 0, 0, 0}, {0, 100, 0, 0}, {0, 70, 0, 0}, {0, 40, 0, 0},
    {0, 0, 100, 0}, {0, 0, 70, 0}, {0, 0, 40, 0}, {20, 70, 70, 0}, {40, 70, 70, 20}, {40, 100, 100, 20},
    {40, 100, 40, 20}, {40, 40, 100, 20}, {100, 40, 100, 20}, {100, 40, 40, 20}, {100, 100, 40, 20},
    {0, 0, 0, 10}, {0, 0, 0, 20}, {0, 0, 0, 40}, {0, 0, 0, 60}, {0, 0, 0, 80}, {0, 0, 0, 100},
    {100, 100, 0, 0}, {70, 70, 0, 0}, {40, 40, 0, 0}, {0, 100, 100, 0}, {0, 70, 70, 0}, {0, 40, 40, 0},
    {100, 0, 100, 0}, {70, 0, 70, 0}, {40, 0, 40, 0}, {10, 40, 40, 0}, {0, 40, 100, 0}, {0, 100, 40, 0},
    {40, 100, 0, 0}, {40, 0, 100, 0}, {100, 0, 40, 0}, {100, 40, 0, 0}, {0, 0, 0, 0}, {10, 6, 6, 0},
    {20, 12, 12, 0}, {40, 27, 27, 0}, {60, 45, 45, 0}, {80, 65, 65, 0}, {100, 85, 85, 0}};
// Column 0 is the id and columns 1 to 4 are the values. Ids follow the row order except for 87,
// which stands after 91 at index 44. Colors are not unique: ids 62 and 75 are both 0, 60, 60, 0,
// so a row cannot be found by its values.
const float kSecond[46][5] = {
    {47, 0, 100, 100, 0}, {48, 30, 100, 100, 0}, {49, 60, 100, 100, 0}, {50, 100, 0, 100, 0},
    {51, 100, 30, 100, 0}, {52, 100, 60, 100, 0}, {53, 100, 100, 0, 0}, {54, 100, 100, 30, 0},
    {55, 100, 100, 60, 0}, {56, 80, 30, 30, 0}, {57, 40, 10, 10, 0}, {58, 40, 0, 0, 0},
    {59, 40, 0, 40, 0}, {60, 40, 40, 0, 0}, {61, 0, 40, 0, 0}, {62, 0, 60, 60, 0},
    {63, 0, 0, 40, 0}, {64, 90, 90, 90, 0}, {65, 80, 80, 80, 0}, {66, 60, 60, 60, 0},
    {67, 40, 40, 40, 0}, {68, 20, 20, 20, 0}, {69, 0, 0, 0, 0}, {70, 0, 0, 100, 0},
    {71, 30, 30, 0, 0}, {72, 60, 60, 0, 0}, {73, 100, 0, 0, 0}, {74, 0, 30, 30, 0},
    {75, 0, 60, 60, 0}, {76, 0, 100, 0, 0}, {77, 30, 100, 30, 0}, {78, 60, 100, 60, 0},
    {79, 90, 60, 60, 0}, {80, 100, 60, 0, 0}, {81, 100, 0, 60, 0}, {82, 60, 0, 100, 0},
    {83, 60, 100, 0, 0}, {84, 0, 100, 60, 0}, {85, 0, 60, 100, 0}, {86, 100, 100, 100, 0},
    {88, 80, 88, 88, 0}, {89, 60, 73, 73, 0}, {90, 40, 55, 55, 0}, {91, 20, 35, 35, 0},
    {87, 90, 94, 94, 0}, {92, 0, 15, 15, 0}};

TEST(ControlStrips, Set7ThroughThePublicCall)
{
    ChartLayout l = makeLayout(1, 7, 0);
    for (int n = 0; n < 46; n++) {
        // Starting at -5 exposes a channel the call leaves unwritten, as no strip value is
        // negative.
        float v[4] = {-5, -5, -5, -5}, reserved[4] = {1, 1, 1, 1};
        int id = 0, pages = 0;
        const char *name = nullptr;
        ASSERT_EQ(PROF_GetChartPatchValues(n, &l, v, &id, &name, &pages, reserved), 0);
        EXPECT_EQ(id, n + 1);
        // Has to stop the test on null, since the string comparison that follows needs a real
        // pointer.
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, "");
        EXPECT_EQ(pages, 1);
        for (int c = 0; c < 4; c++) EXPECT_EQ(v[c], kStrip[n][c]) << "patch " << n << " channel " << c;
    }
    float v[4];
    int id;
    // 46 is the first position past the end. This call also passes null for the name, the page
    // count and the reserved array.
    EXPECT_EQ(PROF_GetChartPatchValues(46, &l, v, &id, nullptr, nullptr, nullptr), -1);
}

TEST(ControlStrips, Set9IsSet7AndItsSecondPart)
{
    ChartLayout l = makeLayout(1, 9, 0);
    for (int n = 0; n < 92; n++) {
        Patch p = lookup(l, n);
        std::vector<float> want;
        int wantId;
        if (n < 46) {
            want.assign(kStrip[n], kStrip[n] + 4);
            wantId = n + 1;
        } else {
            // Skips column 0, so the range from + 1 to + 5 holds the four ink values.
            want.assign(kSecond[n - 46] + 1, kSecond[n - 46] + 5);
            wantId = (int)kSecond[n - 46][0];
        }
        EXPECT_EQ(p.id, wantId) << n;
        EXPECT_EQ(p.v, want) << n;
    }
    // Position 90 is index 44 of the second part, the row where id 87 breaks the rising order.
    EXPECT_EQ(lookup(l, 90).id, 87);
    EXPECT_EQ(lookup(l, 90).v, (std::vector<float>{90, 94, 94, 0}));
}

// The set has four ramps of 21 steps, one per channel. n / 21 picks the channel and n % 21 the
// step: position 33 is channel 1, step 12, byte value 100, so 100 / 2.55 = 39.2 percent, and the
// other three channels are 0.
TEST(ByteSets, Set8RampsAreScaledToPercent)
{
    const float steps[21] = {0, 1, 3, 6, 10, 15, 21, 28, 40, 55, 70, 85, 100, 115, 130, 145, 160, 180, 205, 230, 255};
    ChartLayout l = makeLayout(1, 8, 0);
    for (int n = 0; n < 84; n++) {
        Patch p = lookup(l, n);
        EXPECT_EQ(p.id, n + 1);
        for (int c = 0; c < 4; c++)
            EXPECT_FLOAT_EQ(p.v[c], c == n / 21 ? steps[n % 21] / 2.55f : 0.0f) << n;
    }
}

// Kind of an FWA page from its 96 values (0..255).
std::string pageKind(ChartLayout &l, int page)
{
    // Sorts the 96 patches by how many channels are non-zero: none is paper, one is a single ink,
    // more is a mixed color. uniform64 counts the single-ink patches whose byte value is 64, and
    // the totals then decide the page code.
    int paper = 0, single[4] = {}, uniform64[4] = {}, colour = 0;
    for (int q = 0; q < 96; q++) {
        Patch p = lookup(l, page * 96 + q);
        // ch ends as the last non-zero channel, so it identifies the ink only when nonZero is 1.
        int nonZero = 0, ch = -1;
        for (int c = 0; c < 4; c++)
            if (p.v[c] != 0) nonZero++, ch = c;
        if (nonZero == 0) paper++;
        else if (nonZero == 1) {
            single[ch]++;
            // Lookups return percent, so the value is scaled back to bytes: 64 is stored as about
            // 25.098. The tolerance absorbs the float rounding of that round trip.
            if (std::abs(p.v[ch] * 2.55f - 64) < 1e-3f) uniform64[ch]++;
        } else
            colour++;
    }
    const char *names = "CMYK";
    for (int c = 0; c < 4; c++)
        if (uniform64[c] == 96) return std::string("U") + names[c];
    if (paper == 96) return "P";
    // Accepts 85 paper patches plus 11 of any other kind. It must stay ahead of the X test,
    // because mixed colors among those 11 would otherwise turn the page into an X.
    if (paper == 85 && colour + single[0] + single[1] + single[2] + single[3] == 11) return "L";
    // The last step of the rule gives 28 - 4 x 7 = 0: four paper patches.
    if (colour == 0 && paper == 4 && single[0] == 23 && single[3] == 23) return "R10";
    // Yellow is tested and black is not, yet black is settled too: 96 - 8 - 3 x 22 = 22.
    if (colour == 0 && paper == 8 && single[0] == 22 && single[1] == 22 && single[2] == 22) return "R22";
    if (colour > 0) return "X";
    // An unmatched page gets a code that no expected string contains, so the comparison fails and
    // shows which page it was.
    return "?";
}

// Turns every page into its code and compares the whole sequence as one string, which checks page
// count, order and kind together. The expected strings end in a space because each code is
// appended with one.
TEST(FwaSets, PageStructure)
{
    const std::string u10 = "UC UM UY UK P UC UM UY UK P ";
    const std::pair<int, std::string> sets[] = {
        {10, "R10 R10 R10 R10 R10 R10 R10 R10 R10 R10 P "},
        {11, u10 + "R22 P "},
        {12, u10 + "R22 R22 R22 P R22 R22 R22 P "},
        {13, u10 + "X X X X P X X X X P "},
        {14, u10 + "R22 X X X P "},
        {15, "UC UM UY UK P UC UM UY UK L "},
        {16, u10 + "X X X X X X X X X X P "},
    };
    for (const auto &s : sets) {
        ChartLayout l = makeLayout(7, s.first, 0);
        std::string kinds;
        for (int page = 0; page < chart_getPageCount(&l); page++) kinds += pageKind(l, page) + " ";
        EXPECT_EQ(kinds, s.second) << "set " << s.first;
    }
}

TEST(FwaSets, RampPages)
{
    // Set 10: C 255, C 36, C 28, M 255 ... ; position 2 is 28 / 2.55.
    ChartLayout l = makeLayout(7, 10, 0);
    EXPECT_NEAR(lookup(l, 2).v[0], 10.98f, 0.005f);
    // Pairs of channel index and byte value for the first four positions.
    const int first[4][2] = {{0, 255}, {0, 36}, {0, 28}, {1, 255}};
    for (int q = 0; q < 4; q++) EXPECT_FLOAT_EQ(lookup(l, q).v[first[q][0]], first[q][1] / 2.55f);
    // Positions 93 to 95 are the last black triple, seven steps on from the first: 255 - 147 =
    // 108, 36 + 56 = 92, and a last value that has reached 0 and reads as paper.
    EXPECT_FLOAT_EQ(lookup(l, 93).v[3], (255 - 21 * 7) / 2.55f);
    EXPECT_FLOAT_EQ(lookup(l, 94).v[3], (36 + 8 * 7) / 2.55f);
    EXPECT_EQ(lookup(l, 95).v, (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(lookup(l, 96 + 50).v, lookup(l, 50).v);  // ten equal pages

    // Sets 11 and 14: each channel once at each of the 22 levels.
    const float levels[22] = {5, 15, 25, 35, 45, 55, 70, 85, 100, 110, 120, 130,
                              140, 150, 165, 180, 195, 210, 225, 235, 245, 255};
    for (int set : {11, 14}) {
        ChartLayout r = makeLayout(7, set, 0);
        std::set<std::pair<int, int>> seen;
        for (int q = 0; q < 96; q++) {
            // Page index 10 follows the ten uniform and paper pages and is the 22-level ramp in
            // both sets. Its positions are 960 to 1055.
            Patch p = lookup(r, 10 * 96 + q);
            // Rounding recovers the whole byte level from the percentage, so levels can be
            // compared as integers. Pairs in a set ignore the order on the page; 4 x 22 = 88 pairs
            // plus 8 paper patches fill the 96 positions.
            for (int c = 0; c < 4; c++)
                if (p.v[c] != 0) seen.insert(std::make_pair(c, (int)lroundf(p.v[c] * 2.55f)));
        }
        std::set<std::pair<int, int>> want;
        for (int c = 0; c < 4; c++)
            for (float lv : levels) want.insert(std::make_pair(c, (int)lv));
        EXPECT_EQ(seen, want) << "set " << set;
    }
}

TEST(ExtraInks, BlocksSetAndOverprint)
{
    // Model 2 (E1 for cyan) with set 1.
    ChartLayout l = makeLayout(1, 1, 2);
    // The first patch of set 1 is 100, 100, 0, 0. In the block its cyan moves to channel 4 and
    // cyan itself becomes 0.
    EXPECT_EQ(lookup(l, 0).v, (std::vector<float>{0, 100, 0, 0, 100}));
    EXPECT_EQ(lookup(l, 0).id, 1);
    // The unchanged set follows the 234 patches of the block, with the extra channel at 0.
    EXPECT_EQ(lookup(l, 234).v, (std::vector<float>{100, 100, 0, 0, 0}));
    const std::vector<std::vector<float>> over = {
        {100, 0, 0, 0, 100}, {100, 100, 0, 0, 100}, {100, 0, 100, 0, 100}, {100, 100, 100, 0, 100},
        {100, 0, 0, 100, 100}, {100, 100, 0, 100, 100}, {100, 0, 100, 100, 100}, {100, 100, 100, 100, 100}};
    // The overprint starts at 2 x 234 = 468. Cyan and E1 stay at 100 while r counts in binary over
    // M, Y and K, with M as the lowest bit: r = 5 gives M and K. The id of these rows is the
    // position itself.
    for (int r = 0; r < 8; r++) {
        EXPECT_EQ(lookup(l, 468 + r).v, over[r]) << r;
        EXPECT_EQ(lookup(l, 468 + r).id, 468 + r);
    }

    // Model 7 (E2, E3): each block moves its primary; M for the first block.
    ChartLayout m = makeLayout(1, 1, 7);
    EXPECT_EQ(lookup(m, 0).v, (std::vector<float>{100, 0, 0, 0, 100, 0}));
    // Position 1 of the second block. Set 1 has 0, 0, 100, 0 there, and this block moves yellow to
    // channel 5.
    EXPECT_EQ(lookup(m, 234 + 1).v, (std::vector<float>{0, 0, 0, 0, 0, 100}));
    // Overprint: {E2} with M at 100 and C, Y, K counting; {E3} with Y; then both.
    int o = 234 * 2 + 234;
    EXPECT_EQ(lookup(m, o + 1).v, (std::vector<float>{100, 100, 0, 0, 100, 0}));
    EXPECT_EQ(lookup(m, o + 2).v, (std::vector<float>{0, 100, 100, 0, 100, 0}));
    // Row 3 of the second group: yellow is fixed at 100 and 3 sets the two lowest bits, C and M.
    EXPECT_EQ(lookup(m, o + 8 + 3).v, (std::vector<float>{100, 100, 100, 0, 0, 100}));
    // With both extra inks on, no primary is fixed, so the group counts over all of C, M, Y and K
    // and has 16 rows, from o + 16 to o + 31.
    EXPECT_EQ(lookup(m, o + 16).v, (std::vector<float>{0, 0, 0, 0, 100, 100}));
    EXPECT_EQ(lookup(m, o + 31).v, (std::vector<float>{100, 100, 100, 100, 100, 100}));

    // Model 8 with set 7: the set at 702 to 747, 88 overprint rows after it,
    // all different, all 0 or 100, each with at least one extra ink.
    ChartLayout e = makeLayout(1, 7, 8);
    // The blocks keep 234 patches even though set 7 has 46: 3 x 234 = 702, then 46, then 88
    // overprint rows make 836.
    EXPECT_EQ(chart_getPatchCount(&e), 836);
    for (int n = 702; n < 748; n++) {
        std::vector<float> want(kStrip[n - 702], kStrip[n - 702] + 4);
        // The three extra channels are 0 throughout the set's own part.
        want.insert(want.end(), {0, 0, 0});
        EXPECT_EQ(lookup(e, n).v, want) << n;
    }
    std::set<std::vector<float>> rows;
    for (int n = 748; n < 836; n++) {
        Patch p = lookup(e, n);
        for (float v : p.v) EXPECT_TRUE(v == 0 || v == 100);
        EXPECT_TRUE(p.v[4] + p.v[5] + p.v[6] > 0) << n;
        rows.insert(p.v);
    }
    EXPECT_EQ(rows.size(), 88u);
    // The group {E1, E3} comes fifth: after 8 + 8 + 16 + 8 rows.
    EXPECT_EQ(lookup(e, 748 + 40).v, (std::vector<float>{0, 0, 0, 0, 100, 0, 100}));
}

TEST(Lookup, FailuresLeaveMinusOne)
{
    // Covers a negative position, the first position past the end with and without extra inks, and
    // set numbers 0 and 17.
    struct Case { int set; uint32_t model; int n; };
    const Case cases[] = {{1, 0, -1}, {1, 0, 234}, {0, 0, 0}, {17, 0, 0}, {7, 8, 836}, {7, 2, -5}};
    for (const Case &c : cases) {
        ChartLayout l = makeLayout(1, c.set, c.model);
        // Filled with 5 so that the -1 values must come from the failing call.
        float v[CHART_MAX_CHANNELS] = {5, 5, 5, 5, 5, 5, 5};
        int id = 5;
        EXPECT_EQ(chart_lookupPatch(c.n, &l, v, &id, nullptr), -1) << c.set << " " << c.n;
        for (int i = 0; i < 4; i++) EXPECT_EQ(v[i], -1.0f);
        EXPECT_EQ(id, -1);
        float b[4] = {5, 5, 5, 5};
        // Set again, since the first lookup has just left -1 here and would hide a second call
        // that writes nothing.
        id = 5;
        // The base lookup is tried for the model 0 cases, with a buffer of four values.
        if (c.model == 0) {
            EXPECT_EQ(chart_lookupBasePatch(b, c.n, &l, &id, nullptr), -1);
            EXPECT_EQ(b[0], -1.0f);
            EXPECT_EQ(id, -1);
        }
    }
}

}  // namespace
