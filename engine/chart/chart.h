#ifndef ENGINE_CHART_CHART_H
#define ENGINE_CHART_CHART_H

// Patch charts for spectrophotometers: the layout record a caller fills, the
// counts that split a chart into pages, rows and patches, and the device
// values of every patch.
//
// A chart is one patch set (ids 1 to 16) in one colour model, laid out for
// one instrument layout. For colour models with extra colorants the chart is
// widened: one 234-patch block per extra colorant (the CMYK base set with the
// primary the colorant stands in for moved into its channel), then the patch
// set itself, then an overprint block of the extra colorants.
//
// Device values come out as float percentages, 0 to 100 per channel, in the
// channel order of the colour model (for RGB 100 is white).
//
// Every function takes a caller-owned record and keeps no state of its own,
// apart from the two patch sets that are built on first use (5, the shuffled
// IT8.7/4 set, and 6, the RGB set): those are built once per process, safely
// from any number of threads, and only read afterwards.

#include <stdint.h>

#include "engine/icc/icc.h"

// Instrument layouts (ChartLayout::layoutCode).
enum {
    CHART_LAYOUT_SPECTRO = 1,     // the maker's own spectrophotometer
    CHART_LAYOUT_ILS_A = 2,       // Xerox inline spectrophotometer, three variants
    CHART_LAYOUT_ILS_B = 3,
    CHART_LAYOUT_ILS_C = 4,
    CHART_LAYOUT_I1IO = 6,        // X-Rite i1iO table, two variants
    CHART_LAYOUT_FWA = 7,
    CHART_LAYOUT_I1IO_B = 8,
};

// Page sizes (ChartLayout::pageSize).
enum {
    CHART_PAGE_CUSTOM = -1,
    CHART_PAGE_A4 = 1,
    CHART_PAGE_LETTER = 2,
    CHART_PAGE_A3 = 3,
    CHART_PAGE_TABLOID = 4,
};

#define CHART_MAX_CHANNELS 7
#define CHART_LOCALE_SIZE 16
#define CHART_ADDED_PAGES_LABEL 13  // labels[13].value: the added-pages block

// One identification line printed on a chart. For patch sets 11 to 16 the
// entry at CHART_ADDED_PAGES_LABEL instead carries the added-pages block:
// four int32 {unused, page count n, columns, rows}, then n x columns x rows
// records of four float32 C, M, Y, K values in 0..255.
struct ChartLabel {
    const char *caption;
    const void *value;
};

struct ChartLayout {
    uint32_t layoutCode;   // CHART_LAYOUT_*; 5 and other values: no layout
    int32_t patchSet;      // 1 to 16
    uint32_t colorModel;   // 0 CMYK, 1 RGB, 2-4 CMYK+1, 5-7 CMYK+2, 8 CMYK+3
    int32_t jobSettings;   // 0 or 1: job-settings snippet variant; -1 none
    int32_t pageSize;      // CHART_PAGE_*
    int32_t pageHeight;    // points; set by the PDF writer for sizes 1 to 4
    int32_t pageWidth;     // points; likewise
    const char *colorantNames[CHART_MAX_CHANNELS];  // channel order, models 2-8
    int32_t keepUpright;   // 0: pages turned by half a turn
    int32_t vectorPatches; // non-zero: filled rectangles; 0: inline images
    double totalInkLimit;  // percent
    double threeInkLimit;  // percent
    double twoInkLimit;    // percent
    char locale[CHART_LOCALE_SIZE];  // "en" or "en_US"; "" means "en_US"
    const ChartLabel *labels;
    int32_t labelCount;
    ICCProfile *deviceLink;  // device link applied before drawing, or NULL
};

// Counts. Each answers -1 for a NULL record or a layout code, colour model or
// patch set outside its table; counts built on an error carry it on.
int chart_getChannelCount(const ChartLayout *layout);
int chart_getBasePatchCount(const ChartLayout *layout);
int chart_getPatchCount(const ChartLayout *layout);
int chart_getPatchesPerRow(const ChartLayout *layout);
int chart_getRowsPerPage(const ChartLayout *layout);
int chart_getPageCount(const ChartLayout *layout);
int chart_getRowCount(const ChartLayout *layout, int page);
int chart_getRowPatchCount(const ChartLayout *layout, int page, int row);

// Small pages (A4, Letter, custom pages below 842 points both ways) get
// fewer patches per row on the ILS layouts.
int chart_isSmallPage(const ChartLayout *layout);

// Device values of chart position n (0-based, chart order): four values for
// models 0 and 1 (the fourth 0 for RGB), else one per channel. *id receives
// the patch's number in its set, *name its label (owned by the engine, ""
// when the set has none). 0, or -1 for a position outside the chart or a
// patch set outside 1 to 16: the first four values are then -1 and *id -1.
// Looking up patch set 6 sets the record's colour model to RGB.
int chart_lookupPatch(int n, ChartLayout *layout, float *values, int *id, const char **name);

// The four values of patch n of the set itself, without extra channels, in
// percent (sets stored in 0..255 are divided by 2.55), with the added-pages
// block of sets 11 to 16 applied. Same failure results as chart_lookupPatch.
int chart_lookupBasePatch(float values[4], int n, ChartLayout *layout, int *id, const char **name);

// chart_lookupPatch for the instrument layouts 1 to 4 and 6 to 8 only; sets
// the four reserved floats to 0 and *pageCount to the chart's page count
// first. Any of id, name, pageCount and reserved may be NULL.
int chart_getPatchValues(int n, ChartLayout *layout, float *values, int *id, const char **name,
                         int *pageCount, float *reserved);

// Build sets 5 and 6 now (lookups build them on first use anyway).
void chart_buildRandomIT874(void);
void chart_buildRGB918(void);

// The public chart calls: each forwards to the chart_ function above.
int PROF_GetChartChannelCount(const ChartLayout *layout);
int PROF_GetChartPatchCount(const ChartLayout *layout);
int PROF_GetChartPageCount(const ChartLayout *layout);
int PROF_GetChartRowCount(const ChartLayout *layout, int page);
int PROF_GetChartRowPatchCount(const ChartLayout *layout, int page, int row);
int PROF_GetChartPatchValues(int n, ChartLayout *layout, float *values, int *id, const char **name,
                             int *pageCount, float *reserved);

#endif
