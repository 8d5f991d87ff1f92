// Chart counts: channels, patches, patches per row, rows per page, pages, and
// how the last page and its last row are cut.

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "engine/chart/chart.h"
#include "tests/engine/chart/chart_test_util.h"

using charttest::makeLayout;

namespace {

struct CountCase {
    uint32_t code;
    int set;
    uint32_t model;
    int pageSize, width, height;
    int patches, perRow, rowsPerPage, pages, channels;
    int lastPageRows, lastRowPatches;
};

const CountCase kCounts[] = {
    // code set model  size w    h     patches perRow rows pages ch  lastRows lastRow
    {1, 1, 0, CHART_PAGE_A4, 0, 0, 234, 18, 13, 1, 4, 13, 18},
    {1, 2, 0, CHART_PAGE_A4, 0, 0, 928, 18, 13, 4, 4, 13, 10},
    {1, 3, 0, CHART_PAGE_A4, 0, 0, 1485, 18, 13, 7, 4, 5, 9},
    {1, 4, 0, CHART_PAGE_A4, 0, 0, 1617, 18, 13, 7, 4, 12, 15},
    {1, 5, 2, CHART_PAGE_A4, 0, 0, 1859, 18, 13, 8, 5, 13, 5},
    {1, 6, 1, CHART_PAGE_A4, 0, 0, 918, 18, 13, 4, 3, 12, 18},
    {1, 1, 6, CHART_PAGE_A3, 0, 0, 734, 18, 13, 4, 6, 2, 14},
    {2, 7, 0, CHART_PAGE_A4, 0, 0, 46, 6, 1, 8, 4, 1, 4},
    {2, 7, 0, CHART_PAGE_A3, 0, 0, 46, 21, 1, 3, 4, 1, 4},
    {2, 1, 3, CHART_PAGE_CUSTOM, 800, 1000, 476, 21, 1, 23, 5, 1, 14},
    {3, 8, 0, CHART_PAGE_LETTER, 0, 0, 84, 11, 1, 8, 4, 1, 7},
    {3, 8, 0, CHART_PAGE_TABLOID, 0, 0, 84, 21, 1, 4, 4, 1, 21},
    {3, 1, 4, CHART_PAGE_CUSTOM, 800, 800, 476, 11, 1, 44, 5, 1, 3},
    {4, 8, 0, CHART_PAGE_A4, 0, 0, 84, 7, 1, 12, 4, 1, 7},
    {4, 9, 0, CHART_PAGE_A4, 0, 0, 92, 8, 1, 12, 4, 1, 4},
    {4, 9, 0, CHART_PAGE_A4, 595, 842, 92, 12, 1, 8, 4, 1, 8},
    {4, 9, 0, CHART_PAGE_LETTER, 792, 612, 92, 8, 1, 12, 4, 1, 4},
    {4, 9, 0, CHART_PAGE_CUSTOM, 400, 500, 92, 21, 1, 5, 4, 1, 8},
    {6, 2, 8, CHART_PAGE_A4, 0, 0, 1718, 25, 21, 4, 7, 6, 18},
    {6, 4, 7, CHART_PAGE_A4, 0, 0, 2117, 25, 21, 5, 6, 1, 17},
    {8, 1, 5, CHART_PAGE_A4, 0, 0, 734, 25, 21, 2, 6, 9, 9},
    {7, 10, 0, CHART_PAGE_A4, 0, 0, 1056, 12, 8, 11, 4, 8, 12},
    {7, 11, 0, CHART_PAGE_A4, 0, 0, 1152, 12, 8, 12, 4, 8, 12},
    {7, 12, 0, CHART_PAGE_A4, 0, 0, 1728, 12, 8, 18, 4, 8, 12},
    {7, 13, 0, CHART_PAGE_A4, 0, 0, 1920, 12, 8, 20, 4, 8, 12},
    {7, 14, 0, CHART_PAGE_A4, 0, 0, 1440, 12, 8, 15, 4, 8, 12},
    {7, 15, 0, CHART_PAGE_A4, 0, 0, 960, 12, 8, 10, 4, 8, 12},
    {7, 16, 0, CHART_PAGE_A4, 0, 0, 2016, 12, 8, 21, 4, 8, 12},
};

class ChartCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(ChartCounts, MatchTheLayoutTable)
{
    const CountCase &c = GetParam();
    ChartLayout l = makeLayout(c.code, c.set, c.model, c.pageSize, c.width, c.height);
    EXPECT_EQ(chart_getPatchCount(&l), c.patches);
    EXPECT_EQ(chart_getPatchesPerRow(&l), c.perRow);
    EXPECT_EQ(chart_getRowsPerPage(&l), c.rowsPerPage);
    EXPECT_EQ(chart_getPageCount(&l), c.pages);
    EXPECT_EQ(chart_getChannelCount(&l), c.channels);
    EXPECT_EQ(PROF_GetChartPatchCount(&l), c.patches);
    EXPECT_EQ(PROF_GetChartPageCount(&l), c.pages);
    EXPECT_EQ(PROF_GetChartChannelCount(&l), c.channels);

    // Every row but the last is full, and the rows add up to the chart.
    int sum = 0;
    for (int page = 0; page < c.pages; page++) {
        int rows = chart_getRowCount(&l, page);
        ASSERT_EQ(rows, page < c.pages - 1 ? c.rowsPerPage : c.lastPageRows) << "page " << page;
        ASSERT_EQ(PROF_GetChartRowCount(&l, page), rows);
        for (int row = 0; row < rows; row++) {
            int n = chart_getRowPatchCount(&l, page, row);
            bool last = page == c.pages - 1 && row == rows - 1;
            ASSERT_EQ(n, last ? c.lastRowPatches : c.perRow) << "page " << page << " row " << row;
            ASSERT_EQ(PROF_GetChartRowPatchCount(&l, page, row), n);
            sum += n;
        }
    }
    EXPECT_EQ(sum, c.patches);
    EXPECT_EQ(chart_getRowCount(&l, c.pages), -1);
    EXPECT_EQ(chart_getRowPatchCount(&l, c.pages - 1, c.lastPageRows), -1);

    // Every position of the chart has values; the one past the end has none.
    float v[CHART_MAX_CHANNELS];
    int id = 0;
    const char *name = nullptr;
    EXPECT_EQ(chart_lookupPatch(c.patches - 1, &l, v, &id, &name), 0);
    EXPECT_EQ(chart_lookupPatch(c.patches, &l, v, &id, &name), -1);
    EXPECT_EQ(id, -1);
}

INSTANTIATE_TEST_SUITE_P(Table, ChartCounts, ::testing::ValuesIn(kCounts));

TEST(ChartCounts, BasePatchCountsOfEverySet)
{
    const int expected[] = {234, 928, 1485, 1617, 1617, 918, 46, 84, 92, 1056, 1152, 1728, 1920, 1440, 960, 2016};
    for (int set = 1; set <= 16; set++) {
        ChartLayout l = makeLayout(1, set, 0);
        EXPECT_EQ(chart_getBasePatchCount(&l), expected[set - 1]) << "set " << set;
    }
}

TEST(ChartCounts, ValuesOutsideTheTablesGiveMinusOne)
{
    struct Bad { uint32_t code; int set; uint32_t model; int pageSize; };
    const Bad cases[] = {
        {1, 0, 0, 1}, {1, 17, 0, 1}, {1, -3, 0, 1},  // patch set
        {1, 1, 9, 1},                                // colour model
        {5, 1, 0, 1}, {0, 1, 0, 1}, {9, 1, 0, 1},    // layout code
    };
    for (const Bad &b : cases) {
        ChartLayout l = makeLayout(b.code, b.set, b.model, b.pageSize);
        bool badSet = b.set < 1 || b.set > 16;
        bool badModel = b.model > 8;
        bool badCode = b.code == 0 || b.code == 5 || b.code > 8;
        SCOPED_TRACE(testing::Message() << "code " << b.code << " set " << b.set << " model " << b.model);
        EXPECT_EQ(chart_getBasePatchCount(&l) < 0, badSet);
        EXPECT_EQ(chart_getPatchCount(&l) < 0, badSet || badModel);
        EXPECT_EQ(chart_getChannelCount(&l) < 0, badModel);
        EXPECT_EQ(chart_getPatchesPerRow(&l) < 0, badCode);
        EXPECT_EQ(chart_getRowsPerPage(&l) < 0, badCode);
        EXPECT_EQ(chart_getPageCount(&l), -1);
        EXPECT_EQ(chart_getRowCount(&l, 0), -1);
        EXPECT_EQ(chart_getRowPatchCount(&l, 0, 0), -1);
    }
    EXPECT_EQ(chart_getPatchCount(nullptr), -1);
    EXPECT_EQ(chart_getPageCount(nullptr), -1);
    EXPECT_EQ(chart_getChannelCount(nullptr), -1);
}

TEST(ChartCounts, SmallPages)
{
    struct Page { int size, w, h, small; };
    const Page pages[] = {
        {CHART_PAGE_A4, 0, 0, 1},        {CHART_PAGE_LETTER, 0, 0, 1},    {CHART_PAGE_A3, 0, 0, 0},
        {CHART_PAGE_TABLOID, 0, 0, 0},   {CHART_PAGE_CUSTOM, 841, 841, 1}, {CHART_PAGE_CUSTOM, 842, 500, 0},
        {CHART_PAGE_CUSTOM, 500, 842, 0}, {CHART_PAGE_CUSTOM, 800, 1000, 0},
    };
    for (const Page &p : pages) {
        ChartLayout l = makeLayout(2, 1, 0, p.size, p.w, p.h);
        EXPECT_EQ(chart_isSmallPage(&l), p.small) << p.size << " " << p.w << "x" << p.h;
        EXPECT_EQ(chart_getPatchesPerRow(&l), p.small ? 6 : 21);
        l.layoutCode = 3;
        EXPECT_EQ(chart_getPatchesPerRow(&l), p.small ? 11 : 21);
    }
}

// Block for the added pages: four header words, then the records.
std::vector<int32_t> addedBlock(int pages, int columns, int rows)
{
    std::vector<int32_t> block = {0, pages, columns, rows};
    for (int i = 0; i < pages * columns * rows; i++) {
        float rec[4] = {(float)(i % 256), 0.0f, 255.0f, (float)(i / 256)};
        for (float f : rec) {
            int32_t word;
            memcpy(&word, &f, 4);
            block.push_back(word);
        }
    }
    return block;
}

TEST(ChartAddedPages, ReplaceThePagesAfterTheNinth)
{
    std::vector<int32_t> block = addedBlock(3, 12, 8);
    ChartLabel labels[14] = {};
    labels[CHART_ADDED_PAGES_LABEL].value = block.data();
    ChartLayout l = makeLayout(7, 12, 0);
    l.labels = labels;
    l.labelCount = 14;
    EXPECT_EQ(chart_getPatchCount(&l), 1152);
    EXPECT_EQ(chart_getPageCount(&l), 12);

    float v[4];
    int id = 0;
    for (int n : {864, 864 + 100, 1151}) {
        ASSERT_EQ(chart_lookupPatch(n, &l, v, &id, nullptr), 0);
        int r = n - 864;
        EXPECT_FLOAT_EQ(v[0], (r % 256) / 2.55f) << n;
        EXPECT_FLOAT_EQ(v[1], 0.0f);
        EXPECT_FLOAT_EQ(v[2], 100.0f);
        EXPECT_FLOAT_EQ(v[3], (r / 256) / 2.55f);
        EXPECT_EQ(id, n + 1);
    }
    // Positions before the block are the set's own pages.
    ASSERT_EQ(chart_lookupPatch(0, &l, v, &id, nullptr), 0);
    EXPECT_FLOAT_EQ(v[0], 64 / 2.55f);
    EXPECT_EQ(chart_lookupPatch(1152, &l, v, &id, nullptr), -1);
}

TEST(ChartAddedPages, UsedOnlyWhenPresentAndWellFormed)
{
    std::vector<int32_t> good = addedBlock(3, 12, 8);
    std::vector<int32_t> badShape = addedBlock(3, 10, 8);
    ChartLabel labels[14] = {};
    struct Case { int set; int labelCount; const void *value; int patches; };
    const Case cases[] = {
        {12, 14, good.data(), 1152},
        {12, 13, good.data(), 1728},     // entry 13 not passed
        {12, 14, nullptr, 1728},         // no block
        {10, 14, good.data(), 1056},     // sets below 11 have no added pages
        {16, 14, good.data(), 1152},
        {12, 14, badShape.data(), 1728}, // pages of 80 patches: not used
    };
    for (const Case &c : cases) {
        labels[CHART_ADDED_PAGES_LABEL].value = c.value;
        ChartLayout l = makeLayout(7, c.set, 0);
        l.labels = labels;
        l.labelCount = c.labelCount;
        EXPECT_EQ(chart_getPatchCount(&l), c.patches) << "set " << c.set << " labels " << c.labelCount;
    }
}

TEST(ChartPatchValues, ReportsPageCountAndClearsReservedFirst)
{
    ChartLayout l = makeLayout(6, 2, 8);
    float v[CHART_MAX_CHANNELS];
    float reserved[4] = {9, 9, 9, 9};
    int pages = 0, id = 0;
    const char *name = nullptr;
    ASSERT_EQ(chart_getPatchValues(0, &l, v, &id, &name, &pages, reserved), 0);
    EXPECT_EQ(pages, 4);
    for (float r : reserved) EXPECT_EQ(r, 0.0f);

    // Lookups only for the instrument layouts.
    for (uint32_t code : {0u, 5u, 9u}) {
        l.layoutCode = code;
        reserved[0] = 9;
        EXPECT_EQ(chart_getPatchValues(0, &l, v, &id, &name, &pages, reserved), -1) << code;
        EXPECT_EQ(reserved[0], 0.0f);
        EXPECT_EQ(id, -1);
        EXPECT_EQ(v[0], -1.0f);
    }
    for (uint32_t code : {1u, 2u, 3u, 4u, 6u, 7u, 8u}) {
        l.layoutCode = code;
        EXPECT_EQ(PROF_GetChartPatchValues(0, &l, v, &id, &name, &pages, reserved), 0) << code;
    }
}

}  // namespace
