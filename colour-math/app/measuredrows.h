// Measured rows paired with the patches of their chart by SAMPLE_ID.
//
// A measurement module writes one row per patch with the patch's id and
// device values, but not necessarily in the chart's order (strips are
// written in the order they were scanned). Whatever reads a measured file
// patch by patch takes each patch's row from here, never by its place in
// the file.
#pragma once

#include <string>
#include <vector>

enum MeasuredRowsCode
{
    MEASURED_ROWS_OK = 0,
    MEASURED_ROWS_CHART_UNREADABLE = -1, // the chart cannot be read or has no patches with ids
    MEASURED_ROWS_FILE_UNREADABLE = -2,  // the measured file cannot be read or has no rows
    MEASURED_ROWS_NO_ID = -3,            // a row without SAMPLE_ID
    MEASURED_ROWS_DUPLICATE_ID = -4,     // two rows with one id
    MEASURED_ROWS_UNKNOWN_ID = -5,       // a row whose id the chart does not have
    MEASURED_ROWS_MISSING_ID = -6,       // a patch of the chart without a row
    MEASURED_ROWS_DEVICE_VALUES = -7,    // a row whose device values are not its patch's
    MEASURED_ROWS_NO_DEVICE_COLUMNS = -8, // the measured file lacks device columns of the chart
};

struct MeasuredRowsMatch
{
    int code = MEASURED_ROWS_OK;
    // The id the refusal is about (empty when it concerns no id).
    std::string id;
    // The chart's device columns that the measured file lacks, in the
    // chart's order (MEASURED_ROWS_NO_DEVICE_COLUMNS only).
    std::vector<std::string> columns;
    // For each patch of the chart, in the chart's order, the index of its
    // row among the rows of the measured file's first data table (the
    // order in which a chart reader hands them out). Empty unless OK.
    std::vector<int> rowOfPatch;
};

// Pairs the rows of the measured file with the patches of the chart. The
// chart is the target the measurement was made from: its first data table
// with an id column (SAMPLE_ID, or ID as the suite's own targets name it)
// and the device columns CMYK_C..CMYK_K, or else RGB_R..RGB_B. Every row of
// the measured file must carry one of the chart's ids (compared as
// numbers when both are whole numbers, else as texts; a whole number that
// does not fit 64 bits is refused, never compared), each id once, every
// patch must have its row, and the row's device values must be the
// patch's within `tolerance` (in the files' own units; whole numbers,
// quoted or not, at their full 64 bits, one beyond 64 bits never
// compared); the measured file must have the chart's device columns. A
// file cut by its end (fewer rows than its NUMBER_OF_SETS declares, or a
// row cut short) is unreadable.
// Numbers are read whatever the locale.
MeasuredRowsMatch MatchMeasuredRows(const std::wstring &chartPath, const std::wstring &measuredPath,
                                    double tolerance = 0.5);
