/*
 * Supplies the built-in patch tables and picks one of them from a layout text.
 * SelectTargetPatchSet turns the text into an enum value, and GetTargetPatchTable maps that value
 * to a builder which Stored runs once; callers then share the finished rows through a plain
 * pointer. The CMYK builders start from byte tables, from the calibration levels or from the chart
 * engine's sets, some of which are rearranged by patch value. The RGB set is computed: 918
 * candidates are put in a greedy order that keeps neighbours apart, and fixed swaps then adjust
 * the result.
 */
#include "norvane/patches/patchsets.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include <wx/intl.h>

#include "engine/chart/chart.h"

namespace norvane {

// Declared outside the unnamed namespace below, which would give the name internal linkage. The
// extern is needed too, because a const array at namespace scope is internal by default.
extern const unsigned char kPatchSet4028[4028][4];

namespace {

// The sum of the candidate blocks in RgbCandidates: 729 cube points, 18 greys, 9 near-blacks and 6
// groups of 27. The block offsets there are literals, so a change to any block must be carried
// through them and this count.
constexpr int kRgbCount = 918;

using Row = std::array<float, 4>;

// ---- Calibration set -------------------------------------------------------

constexpr int kCalibrationLevels[34] = {0,   1,   3,   5,   8,   10,  13,  15,  18,  20,  23,  26,
                                        28,  31,  36,  41,  46,  51,  64,  77,  89,  102, 115, 127,
                                        140, 153, 166, 179, 191, 204, 217, 229, 242, 255};

// Patch ids in file order. It has to stay a permutation of 1 to 136, since BuildCalibrationSet
// derives both ink and level from the id: a repeated id would print one step twice and lose
// another.
constexpr int kCalibrationOrder[136] = {
    1,   52,  95,  135, 5,   60,  90,  118, 9,   57,  71,  129, 13,  65,  82,  131, 17,  67,  79,
    127, 21,  47,  76,  106, 25,  63,  74,  112, 29,  54,  87,  109, 33,  43,  35,  124, 37,  126,
    39,  93,  41,  101, 34,  44,  99,  46,  22,  48,  133, 50,  114, 2,   53,  30,  55,  116, 10,
    58,  104, 6,   61,  97,  26,  64,  14,  84,  18,  68,  69,  70,  11,  122, 73,  27,  75,  23,
    77,  120, 19,  80,  92,  15,  83,  66,  85,  86,  31,  88,  89,  7,   91,  81,  40,  94,  3,
    96,  62,  98,  45,  100, 42,  102, 103, 59,  105, 24,  107, 108, 32,  110, 111, 28,  113, 51,
    115, 56,  117, 8,   119, 78,  121, 72,  123, 36,  125, 38,  20,  128, 12,  130, 16,  132, 49,
    134, 4,   136};

std::vector<TargetPatch> BuildCalibrationSet()
{
    std::vector<TargetPatch> rows(136);
    for (int i = 0; i < 136; ++i) {
        const int id = kCalibrationOrder[i];
        TargetPatch &row = rows[i];
        row.id = id;
        // Ids run through the 34 levels of one ink before the next ink starts. The second row has
        // id 52: 51 / 34 = 1 selects magenta and 51 % 34 = 17 selects level 51. The other three
        // inks keep their default 0, so each patch holds a single ink.
        row.value[(id - 1) / 34] = static_cast<float>(kCalibrationLevels[(id - 1) % 34]);
    }
    return rows;
}

// ---- 46-patch set ----------------------------------------------------------

constexpr unsigned char kPatchSet46[46][4] = {
    {100, 0, 0, 0},     {0, 0, 0, 0},     {100, 100, 0, 100}, {0, 0, 40, 0},    {0, 0, 0, 80},
    {10, 0, 0, 0},      {0, 100, 100, 0}, {0, 0, 20, 0},      {100, 0, 100, 0}, {0, 0, 10, 0},
    {90, 0, 0, 0},      {0, 0, 80, 0},    {100, 100, 100, 0}, {0, 10, 0, 0},    {0, 100, 0, 0},
    {0, 0, 90, 0},      {0, 0, 0, 40},    {0, 90, 0, 0},      {100, 100, 100, 100},
    {0, 0, 100, 0},     {100, 0, 0, 100}, {0, 0, 0, 20},      {0, 100, 0, 100}, {0, 0, 60, 0},
    {0, 0, 100, 100},   {0, 70, 0, 0},    {0, 100, 100, 100}, {0, 60, 0, 0},    {100, 100, 0, 0},
    {20, 0, 0, 0},      {80, 0, 0, 0},    {0, 20, 0, 0},      {0, 0, 0, 90},    {40, 0, 0, 0},
    {0, 0, 0, 70},      {0, 40, 0, 0},    {0, 0, 0, 100},     {60, 0, 0, 0},    {0, 0, 70, 0},
    {0, 0, 0, 60},      {70, 0, 0, 0},    {0, 80, 0, 0},      {100, 0, 100, 100},
    {0, 0, 0, 10},      {40, 40, 40, 0},  {40, 40, 40, 40}};

// N serves only as the default for `count`; the pointer parameter carries no array length, so the
// number given at the call must match the table. Ids follow the row position, starting at 1.
template <std::size_t N>
std::vector<TargetPatch> FromBytes(const unsigned char (*values)[4], std::size_t count = N)
{
    std::vector<TargetPatch> rows(count);
    for (std::size_t i = 0; i < count; ++i) {
        rows[i].id = static_cast<int>(i) + 1;
        for (int c = 0; c < 4; ++c)
            rows[i].value[c] = values[i][c];
    }
    return rows;
}

// ---- Sets taken from the engine's charts -----------------------------------

// The rows of engine chart set `chartSet` in chart order.
std::vector<TargetPatch> EngineSet(int chartSet)
{
    // Zeroed first, so that the fields not set here reach the engine as 0.
    ChartLayout layout = {};
    layout.layoutCode = CHART_LAYOUT_SPECTRO;
    layout.patchSet = chartSet;
    const int count = chart_getBasePatchCount(&layout);
    std::vector<TargetPatch> rows;
    for (int n = 0; n < count; ++n) {
        TargetPatch row;
        const char *name = "";
        if (chart_lookupBasePatch(row.value, n, &layout, &row.id, &name) != 0)
            std::abort(); // the engine's own set: cannot fail for a position below its count
        // Only the pointer is stored, so the text it points to has to live as long as the table,
        // which stays in use until the process ends. A null becomes "" to keep `name` printable.
        row.name = name != nullptr ? name : "";
        rows.push_back(row);
    }
    return rows;
}

// Exact float comparison is enough for the rows named in the Arrange calls: they are whole
// percentages, which a float holds without rounding.
bool SameValues(const TargetPatch &row, const Row &values)
{
    for (int c = 0; c < 4; ++c) {
        if (row.value[c] != values[c])
            return false;
    }
    return true;
}

// `base` rearranged so that it starts with `first` and ends with `last`
// (each taken at its first occurrence in `base`), the other rows keeping
// their order between them; ids 1 to n in the new order.
std::vector<TargetPatch> Arrange(std::vector<TargetPatch> base, const std::vector<Row> &first,
                                 const std::vector<Row> &last)
{
    // Removes the row it returns, so a patch is moved and never duplicated. If the same values
    // occur again later in `base`, that second row stays in the middle part.
    auto take = [&base](const Row &values) {
        for (auto it = base.begin(); it != base.end(); ++it) {
            if (SameValues(*it, values)) {
                TargetPatch row = *it;
                base.erase(it);
                return row;
            }
        }
        std::abort(); // the published values hold every row named here
    };
    std::vector<TargetPatch> head;
    for (const Row &values : first)
        head.push_back(take(values));
    std::vector<TargetPatch> tail;
    for (const Row &values : last)
        tail.push_back(take(values));
    // `base` may be joined only now, after the rows for both ends have been taken out of it;
    // inserted earlier, the tail rows would appear twice.
    head.insert(head.end(), base.begin(), base.end());
    head.insert(head.end(), tail.begin(), tail.end());
    for (std::size_t i = 0; i < head.size(); ++i)
        head[i].id = static_cast<int>(i) + 1;
    return head;
}

std::vector<TargetPatch> BuildPatches234()
{
    // The engine's 234 set with its last two rows replaced. Its row 233
    // (yellow and black at 100 %) completes the grid over full black that
    // profiling needs: it takes the place of the engine's 3 % yellow, which
    // the new row 233 holds.
    std::vector<TargetPatch> rows = EngineSet(1);
    // A copy, because the resize below drops this row. It also brings its old id along into the
    // new place, which the renumbering at the end corrects.
    const TargetPatch yellowAndBlack = rows[232];
    for (TargetPatch &patch : rows)
        if (patch.value[0] == 0.0f && patch.value[1] == 0.0f && patch.value[2] == 3.0f &&
            patch.value[3] == 0.0f) {
            patch = yellowAndBlack;
            break;
        }
    // Drops rows 233 and 234; the two rows pushed next, 3 % yellow and then 10/100/30/0, bring the
    // count back to 234.
    rows.resize(232);
    TargetPatch row;
    row.value[2] = 3.0f;
    rows.push_back(row);
    row.value[0] = 10.0f;
    row.value[1] = 100.0f;
    row.value[2] = 30.0f;
    rows.push_back(row);
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].id = static_cast<int>(i) + 1;
    return rows;
}

std::vector<TargetPatch> BuildIT873()
{
    // The published values in their patch-number order.
    std::vector<TargetPatch> base = EngineSet(2);
    // Sorted by id first, because Arrange keeps the incoming order for all rows it does not move.
    // The ids must be 1 to n without gaps: at() throws for one outside that range, while a
    // repeated id would leave a blank default row at the missing number.
    std::vector<TargetPatch> byId(base.size());
    for (const TargetPatch &row : base)
        byId.at(static_cast<std::size_t>(row.id - 1)) = row;
    return Arrange(byId, {{100, 0, 0, 0}, {60, 0, 0, 0}, {0, 0, 30, 0}}, {{100, 100, 100, 80}});
}

// ---- RGB set ---------------------------------------------------------------

constexpr float kL9[9] = {0, 12, 25, 37, 50, 63, 75, 88, 100};
// Leaves out 0 and 100, which the cube already has, but shares levels such as 12 and 25 with it.
// The grey 12/12/12 is therefore a candidate twice, at 91 and at 730, and both records end up in
// the set.
constexpr float kL18[18] = {6, 12, 18, 25, 31, 37, 43, 50, 56, 63, 69, 75, 81, 88, 91, 93, 96, 98};
constexpr float kL3[3] = {4, 8, 19};
// Used for the full channel of red, green and blue. The cyan, magenta and yellow groups use 100 -
// kL3 instead, which gives 96, 92, 81, so the middle step differs: 91 here against 92 there.
constexpr float kP3[3] = {96, 91, 81};

// Raises a level by 6 and stops at 100: 93 becomes 99, while 96 would reach 102 and becomes 100.
float Up(float x)
{
    return x + 6 > 100 ? 100 : x + 6;
}

void SetRgb(TargetPatch &patch, float r, float g, float b)
{
    patch.value[0] = r;
    patch.value[1] = g;
    patch.value[2] = b;
    patch.value[3] = 0;
}

// The position of a candidate matters as much as its value: OrderRgbTargetPatches scans by index,
// so reordering the blocks changes the finished set. It also relies on index 0 being black and
// index 728 (8 * 81 + 8 * 9 + 8) being white.
std::vector<TargetPatch> RgbCandidates()
{
    std::vector<TargetPatch> c(kRgbCount);
    for (int r = 0; r < 9; ++r)
        for (int g = 0; g < 9; ++g)
            for (int b = 0; b < 9; ++b)
                SetRgb(c[81 * r + 9 * g + b], kL9[r], kL9[g], kL9[b]);
    for (int i = 0; i < 18; ++i)
        SetRgb(c[729 + i], kL18[i], kL18[i], kL18[i]);
    // Near-blacks with one channel raised: 4, 8 or 19 in red, green or blue alone.
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) {
            float v[3] = {0, 0, 0};
            v[k] = kL3[j];
            SetRgb(c[747 + 3 * j + k], v[0], v[1], v[2]);
        }
    struct Group
    {
        int base;
        bool upR, upG, upB; // which channels of the grey go up
        float primary[3];   // base colour of the near-primaries
    };
    // Each base is 27 above the previous one: 18 tinted greys, then 9 near-primaries. The first
    // grey of the red group is 12/6/6, as only red goes up.
    const Group groups[6] = {
        {756, true, false, false, {100, 0, 0}},  {783, false, true, false, {0, 100, 0}},
        {810, false, false, true, {0, 0, 100}},  {837, false, true, true, {0, 100, 100}},
        {864, true, false, true, {100, 0, 100}}, {891, true, true, false, {100, 100, 0}},
    };
    for (int gi = 0; gi < 6; ++gi) {
        const Group &group = groups[gi];
        for (int i = 0; i < 18; ++i) {
            const float l = kL18[i];
            SetRgb(c[group.base + i], group.upR ? Up(l) : l, group.upG ? Up(l) : l,
                   group.upB ? Up(l) : l);
        }
        // Changes one channel of the primary at a time. For j = 1 the red group gives 91/0/0 at k
        // = 0 and 100/8/0 at k = 1; the cyan group gives 8/100/100 at k = 0 and 0/92/100 at k = 1.
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) {
                float v[3] = {group.primary[0], group.primary[1], group.primary[2]};
                if (gi < 3) // red, green, blue: P3 in the primary's own channel
                    v[k] = group.primary[k] == 100 ? kP3[j] : kL3[j];
                else // cyan, magenta, yellow: 100 - L3 in the two full channels
                    v[k] = group.primary[k] == 100 ? 100 - kL3[j] : kL3[j];
                SetRgb(c[group.base + 18 + 3 * j + k], v[0], v[1], v[2]);
            }
    }
    for (int i = 0; i < kRgbCount; ++i)
        c[i].id = i;
    return c;
}

// The candidate has to come first: the level 0 exclusions in IsDistinctNeighbour look at the first
// colour only.
bool Distinct(const TargetPatch &candidate, const TargetPatch &previous, int level)
{
    return IsDistinctNeighbour(candidate.value[0], candidate.value[1], candidate.value[2],
                               previous.value[0], previous.value[1], previous.value[2], level);
}

struct TableStore
{
    std::once_flag once;
    std::vector<TargetPatch> rows;
};

// If `build` throws, call_once leaves the flag unset and the next call tries again. The vector is
// not changed after a successful build, which keeps the returned pointer valid.
TargetPatchTable Stored(TableStore &store, std::vector<TargetPatch> (*build)())
{
    std::call_once(store.once, [&store, build] { store.rows = build(); });
    return {store.rows.data(), static_cast<int>(store.rows.size())};
}

std::vector<TargetPatch> BuildRgbSet()
{
    std::vector<TargetPatch> rows(kRgbCount);
    OrderRgbTargetPatches(rows.data());
    return rows;
}

// At namespace scope because BuildRgbTargetPatches owns the filling of this table, and
// GetTargetPatchTable goes through that function instead of keeping a second copy.
TableStore g_rgbStore;

} // namespace

TargetPatchSet SelectTargetPatchSet(const wxString &layoutText)
{
    auto has = [&layoutText](const wxString &number) {
        return layoutText.Find(wxGetTranslation(number)) != wxNOT_FOUND;
    };
    TargetPatchSet set = TargetPatchSet::None;
    if (layoutText == wxT("Calibration page"))
        set = TargetPatchSet::Calibration;
    if (has(wxT("46")))
        set = TargetPatchSet::Patches46;
    // The "random" texts are tested before the plain numbers they contain; the other way round,
    // "1485 random" would select the visual set.
    if (has(wxT("234")))
        set = TargetPatchSet::Patches234;
    else if (has(wxT("928")))
        set = TargetPatchSet::IT873;
    else if (has(wxT("1485 random")))
        set = TargetPatchSet::ECI2002Random;
    else if (has(wxT("1485")))
        set = TargetPatchSet::ECI2002Visual;
    else if (has(wxT("1617 random")))
        set = TargetPatchSet::IT874Random;
    else if (has(wxT("1617")))
        set = TargetPatchSet::IT874Visual;
    else if (has(wxT("918")))
        set = TargetPatchSet::Rgb918;
    else if (has(wxT("4028")))
        set = TargetPatchSet::Patches4028;
    return set;
}

TargetPatchTable GetTargetPatchTable(TargetPatchSet set)
{
    static TableStore calibration, p46, p234, it873, eciVisual, eciRandom, it874Visual,
        it874Random, p4028;
    switch (set) {
    case TargetPatchSet::Calibration:
        return Stored(calibration, BuildCalibrationSet);
    case TargetPatchSet::Patches46:
        return Stored(p46, [] { return FromBytes<46>(kPatchSet46); });
    case TargetPatchSet::Patches234:
        return Stored(p234, BuildPatches234);
    case TargetPatchSet::IT873:
        return Stored(it873, BuildIT873);
    // Both ECI2002 tables come from engine set 3. The visual one is rearranged and renumbered, the
    // random one keeps the engine's order and ids.
    case TargetPatchSet::ECI2002Visual:
        return Stored(eciVisual, [] {
            return Arrange(EngineSet(3), {{0, 100, 20, 0}, {0, 85, 20, 0}}, {{100, 0, 100, 100}});
        });
    case TargetPatchSet::ECI2002Random:
        return Stored(eciRandom, [] { return EngineSet(3); });
    case TargetPatchSet::IT874Visual:
        return Stored(it874Visual, [] {
            return Arrange(EngineSet(4), {{0, 100, 20, 0}, {0, 85, 20, 0}}, {{100, 100, 0, 10}});
        });
    case TargetPatchSet::IT874Random:
        return Stored(it874Random, [] {
            return Arrange(EngineSet(5), {{85, 55, 85, 0}, {100, 40, 100, 0}}, {{85, 70, 70, 0}});
        });
    case TargetPatchSet::Rgb918:
        return {BuildRgbTargetPatches(), kRgbCount};
    case TargetPatchSet::Patches4028:
        return Stored(p4028, [] { return FromBytes<4028>(kPatchSet4028); });
    case TargetPatchSet::None:
        break;
    }
    return {};
}

const TargetPatch *BuildRgbTargetPatches()
{
    return Stored(g_rgbStore, BuildRgbSet).rows;
}

// Greedy: each position takes the first unused candidate that differs enough from `previous`,
// searched in three stages of growing tolerance. `used` marks the working copies, and position 0
// is fixed as black.
void OrderRgbTargetPatches(TargetPatch *out)
{
    std::vector<TargetPatch> c = RgbCandidates();
    out[0] = c[0];
    out[0].name = "";
    c[0].used = 1;
    TargetPatch previous = c[0];
    bool descending = true;
    for (int p = 1; p < kRgbCount; ++p) {
        // Every 18th position is compared with white instead of the patch placed before it, so its
        // neighbour in the table may be close to it.
        if (p % 18 == 0)
            previous = c[728];
        int pick = -1;
        // First stage: only every tenth candidate, 0 to 910, which spreads the early picks over
        // all blocks.
        for (int k = 0; k <= 910 && pick < 0; k += 10) {
            if (!c[k].used && Distinct(c[k], previous, 0))
                pick = k;
        }
        if (pick < 0) {
            // Second stage: all candidates at the same strictness. The direction flips after each
            // use of this stage, even when it finds nothing, so picks alternate between both ends.
            // The downward scan can stop at 1 because candidate 0 is already used.
            if (descending) {
                for (int k = kRgbCount - 1; k >= 1 && pick < 0; --k) {
                    if (!c[k].used && Distinct(c[k], previous, 0))
                        pick = k;
                }
            } else {
                for (int k = 0; k < kRgbCount && pick < 0; ++k) {
                    if (!c[k].used && Distinct(c[k], previous, 0))
                        pick = k;
                }
            }
            descending = !descending;
        }
        // Third stage: the level rises until something fits. It ends because an unused candidate
        // remains for each position, and at level 42 the threshold 40 / 41 is 0 in integer
        // division, which accepts any colour.
        for (int level = 1; pick < 0; ++level) {
            for (int k = kRgbCount - 1; k >= 0 && pick < 0; --k) {
                if (!c[k].used && Distinct(c[k], previous, level))
                    pick = k;
            }
        }
        c[pick].used = 1;
        out[p] = c[pick];
        out[p].id = p;
        out[p].name = "";
        previous = c[pick];
    }
    // Positions in the finished order, not candidate indexes. The sequence matters, since 914
    // occurs twice: the record from 863 first moves to 914 and then on to 567.
    static constexpr int kSwaps[][2] = {
        {916, 900}, {914, 863}, {912, 845}, {89, 709},  {82, 717},  {566, 913},
        {567, 914}, {568, 915}, {559, 560}, {496, 497}, {522, 523}, {576, 577},
        {865, 448}, {847, 415}, {829, 398}, {883, 381}, {901, 364}, {324, 270},
        {456, 146}, {414, 172}, {109, 110}, {114, 118}, {148, 153}};
    for (const auto &pair : kSwaps)
        SwapRgbTargetPatches(out, pair[0], pair[1]);
}

bool IsDistinctNeighbour(float a, float b, float c, float d, float e, float f, int g)
{
    const float dR = std::fabs(a - d);
    const float dG = std::fabs(b - e);
    const float dB = std::fabs(c - f);
    // Divisor for the larger threshold: 1 up to level 2, then 2 at level 3, 3 at level 4 and so
    // on.
    const int h = g < 3 ? 1 : g - 1;
    // At level 0 dark, light and mid-grey candidates are refused however far they are from the
    // previous patch. They can enter the order only through the relaxed levels.
    if (g == 0 && a <= 15 && b <= 15 && c <= 15)
        return false;
    if (g == 0 && a >= 90 && b >= 90 && c >= 90)
        return false;
    if (g == 0 && a >= 40 && a <= 60 && b >= 40 && b <= 60 && c >= 40 && c <= 60)
        return false;
    if (dR > 70 || dG > 70 || dB > 70)
        return true;
    if ((dR >= 40) + (dG >= 40) + (dB >= 40) >= 2)
        return true;
    // The guard also prevents a division by zero in 30 / g. Both quotients are cut to whole
    // numbers before the conversion: level 4 gives 40 / 3 = 13 and 30 / 4 = 7.
    if (g != 0) {
        const float t1 = static_cast<float>(40 / h);
        const float t2 = static_cast<float>(30 / g);
        if ((dR >= t1 && (dG >= t2 || dB >= t2)) || (dG >= t1 && (dR >= t2 || dB >= t2)) ||
            (dB >= t1 && (dR >= t2 || dG >= t2)))
            return true;
    }
    // From level 3 a single channel can be enough: a red change of 20 passes there without any
    // change in green or blue.
    if (h >= 2) {
        const float t1 = static_cast<float>(40 / h);
        if (dR >= t1 || dG >= t1 || dB > t1)
            return true;
    }
    return false;
}

void SwapRgbTargetPatches(TargetPatch *table, int a, int b)
{
    std::swap(table[a], table[b]);
    // Keeps id equal to position; the swapped records would otherwise carry their old numbers.
    table[a].id = a;
    table[b].id = b;
}

int RoundHalfDown(double x)
{
    // In double: in single precision a value just above a half (78.5000026)
    // would become the half itself and go down.
    const double distance = std::ceil(x) - x;
    // For 127.5 the distance is exactly 0.5, so the value is cut to 127; for 127.6 it is 0.4 and
    // 128.1 is cut to 128. A whole number has distance 0 and stays as it is.
    if (distance < 0.5)
        return static_cast<int>(x + 0.5);
    return static_cast<int>(x);
}

} // namespace norvane
