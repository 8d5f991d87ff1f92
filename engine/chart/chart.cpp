// Chart counts and the lookup of a chart position, including the extra-ink
// blocks and the overprint block of colour models with extra colorants.

#include <stddef.h>

#include "engine/chart/chart.h"
#include "engine/chart/chartsets.h"

namespace {

const int kBlock = 234;  // patches of set 1, one block per extra colorant

// Extra colorants of a colour model: how many, and which (0 = E1 for cyan,
// 1 = E2 for magenta, 2 = E3 for yellow), in channel order.
int extraColorants(uint32_t model, int which[3])
{
    static const int table[9][4] = {
        {0}, {0}, {1, 0}, {1, 1}, {1, 2}, {2, 0, 1}, {2, 0, 2}, {2, 1, 2}, {3, 0, 1, 2},
    };
    if (model > 8) model = 8;
    for (int i = 0; i < table[model][0]; i++) which[i] = table[model][i + 1];
    return table[model][0];
}

int overprintRows(int extras) { return extras == 1 ? 8 : extras == 2 ? 32 : extras == 3 ? 88 : 0; }

// Row r of the overprint block for `extras` colorants (channels 4...).
void overprintRow(int extras, const int which[3], int r, float *v)
{
    for (int i = 0; i < 4 + extras; i++) v[i] = 0;
    for (int mask = 1; mask < (1 << extras); mask++) {
        int members = 0, only = 0;
        for (int e = 0; e < extras; e++)
            if (mask & (1 << e)) members++, only = e;
        int rows = members == 1 ? 8 : 16;
        if (r >= rows) {
            r -= rows;
            continue;
        }
        for (int e = 0; e < extras; e++)
            if (mask & (1 << e)) v[4 + e] = 100;
        if (members == 1) {
            int primary = which[only];
            v[primary] = 100;
            int bit = 0;
            for (int ch = 0; ch < 4; ch++) {
                if (ch == primary) continue;
                if (r & (1 << bit)) v[ch] = 100;
                bit++;
            }
        } else {
            for (int ch = 0; ch < 4; ch++)
                if (r & (1 << ch)) v[ch] = 100;
        }
        return;
    }
}

bool isInstrumentLayout(uint32_t code) { return (code >= 1 && code <= 4) || (code >= 6 && code <= 8); }

}  // namespace

int chart_getChannelCount(const ChartLayout *layout)
{
    static const int channels[9] = {4, 3, 5, 5, 5, 6, 6, 6, 7};
    if (layout == NULL || layout->colorModel > 8) return -1;
    return channels[layout->colorModel];
}

int chart_getPatchCount(const ChartLayout *layout)
{
    int base = chart_getBasePatchCount(layout);
    if (base < 0) return base;
    uint32_t model = layout->colorModel;
    if (model > 8) return -1;
    if (model >= 2 && model <= 4) return base + 242;
    if (model >= 5 && model <= 7) return base + 500;
    if (model == 8) return base + 790;
    return base;
}

int chart_isSmallPage(const ChartLayout *layout)
{
    if (layout == NULL) return 0;
    if (layout->pageSize == CHART_PAGE_A4 || layout->pageSize == CHART_PAGE_LETTER) return 1;
    return layout->pageSize == CHART_PAGE_CUSTOM && layout->pageWidth < 842 && layout->pageHeight < 842;
}

int chart_getPatchesPerRow(const ChartLayout *layout)
{
    if (layout == NULL) return -1;
    switch (layout->layoutCode) {
    case 1: return 18;
    case 2: return chart_isSmallPage(layout) ? 6 : 21;
    case 3: return chart_isSmallPage(layout) ? 11 : 21;
    case 4:
        if (layout->pageSize == CHART_PAGE_A4 || layout->pageSize == CHART_PAGE_LETTER) {
            if (layout->pageWidth < layout->pageHeight) return 12;
            return layout->patchSet == 8 ? 7 : 8;
        }
        return 21;
    case 6:
    case 8: return 25;
    case 7: return 12;
    default: return -1;
    }
}

int chart_getRowsPerPage(const ChartLayout *layout)
{
    if (layout == NULL) return -1;
    switch (layout->layoutCode) {
    case 1: return 13;
    case 2:
    case 3:
    case 4: return 1;
    case 6:
    case 8: return 21;
    case 7: return 8;
    default: return -1;
    }
}

int chart_getPageCount(const ChartLayout *layout)
{
    int total = chart_getPatchCount(layout);
    int perRow = chart_getPatchesPerRow(layout);
    int rows = chart_getRowsPerPage(layout);
    if (total < 0 || perRow <= 0 || rows <= 0) return -1;
    int perPage = perRow * rows;
    return total / perPage + (total % perPage != 0 ? 1 : 0);
}

int chart_getRowCount(const ChartLayout *layout, int page)
{
    int pages = chart_getPageCount(layout);
    if (pages < 0 || page < 0 || page >= pages) return -1;
    int perRow = chart_getPatchesPerRow(layout);
    int rows = chart_getRowsPerPage(layout);
    if (page < pages - 1) return rows;
    int left = chart_getPatchCount(layout) - perRow * rows * page;
    return left / perRow + (left % perRow != 0 ? 1 : 0);
}

int chart_getRowPatchCount(const ChartLayout *layout, int page, int row)
{
    int rowCount = chart_getRowCount(layout, page);
    if (rowCount < 0 || row < 0 || row >= rowCount) return -1;
    int perRow = chart_getPatchesPerRow(layout);
    if (page < chart_getPageCount(layout) - 1 || row < rowCount - 1) return perRow;
    return chart_getPatchCount(layout) - perRow * (row + page * chart_getRowsPerPage(layout));
}

int chart_lookupPatch(int n, ChartLayout *layout, float *values, int *id, const char **name)
{
    for (int i = 0; i < 4; i++) values[i] = -1.0f;
    if (id) *id = -1;
    if (name) *name = "";
    if (layout == NULL || n < 0) return -1;
    int which[3];
    int extras = extraColorants(layout->colorModel, which);
    if (extras == 0) return chart_lookupBasePatch(values, n, layout, id, name);

    int base = chart_getBasePatchCount(layout);
    if (base < 0) return -1;
    int blocks = kBlock * extras;
    if (n < blocks) {
        const ChartPatchRow &row = kChartSet1[n % kBlock];
        int e = n / kBlock;
        int primary = which[e];
        for (int i = 0; i < 4; i++) values[i] = row.value[i];
        for (int i = 0; i < extras; i++) values[4 + i] = 0;
        values[4 + e] = row.value[primary];
        values[primary] = 0;
        if (id) *id = row.patchId;
        if (name) *name = row.patchName;
        return 0;
    }
    if (n < blocks + base) {
        if (chart_lookupBasePatch(values, n - blocks, layout, id, name) != 0) return -1;
        for (int i = 0; i < extras; i++) values[4 + i] = 0;
        return 0;
    }
    int r = n - blocks - base;
    if (r >= overprintRows(extras)) return -1;
    overprintRow(extras, which, r, values);
    if (id) *id = n;
    return 0;
}

int chart_getPatchValues(int n, ChartLayout *layout, float *values, int *id, const char **name,
                         int *pageCount, float *reserved)
{
    if (reserved)
        for (int i = 0; i < 4; i++) reserved[i] = 0;
    if (pageCount) *pageCount = chart_getPageCount(layout);
    if (layout == NULL || !isInstrumentLayout(layout->layoutCode)) {
        for (int i = 0; i < 4; i++) values[i] = -1.0f;
        if (id) *id = -1;
        return -1;
    }
    return chart_lookupPatch(n, layout, values, id, name);
}

int PROF_GetChartChannelCount(const ChartLayout *layout) { return chart_getChannelCount(layout); }
int PROF_GetChartPatchCount(const ChartLayout *layout) { return chart_getPatchCount(layout); }
int PROF_GetChartPageCount(const ChartLayout *layout) { return chart_getPageCount(layout); }
int PROF_GetChartRowCount(const ChartLayout *layout, int page) { return chart_getRowCount(layout, page); }

int PROF_GetChartRowPatchCount(const ChartLayout *layout, int page, int row)
{
    return chart_getRowPatchCount(layout, page, row);
}

int PROF_GetChartPatchValues(int n, ChartLayout *layout, float *values, int *id, const char **name,
                             int *pageCount, float *reserved)
{
    return chart_getPatchValues(n, layout, values, id, name, pageCount, reserved);
}
