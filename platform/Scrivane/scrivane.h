// Entry points of the label and report printer (libScrivane.so). The
// results dialog hands each call three records: what the label or report
// says about the run, the statistics of the test, and which parts to print.
#pragma once

#include <cstdint>

#include <wx/string.h>

#include "colour-math/colourmath.h"

class wxWindow;

#if defined(__GNUC__)
#define SCRIVANE_API __attribute__((visibility("default")))
#else
#define SCRIVANE_API
#endif

// The texts of a label or report, numbered 1 to 17. Those the verification
// program fills: 2 the product line, 3 the suite, 7 the preferred
// colour-difference formula, 8 the CMYK simulation profile's file name,
// 11 the instrument, 14 server and printer. The others stay empty.
struct ScrivaneInfo
{
    std::int32_t reserved = 0;
    wxString text1, text2, text3, text4, text5, text6, text7, text8, text9, text10, text11, text12,
        text13, text14, text15, text16, text17;
    bool flag = false;

    // Text `number` (1 to 17); text1 for any other number.
    wxString &Text(int number)
    {
        wxString *texts[17] = {&text1,  &text2,  &text3,  &text4,  &text5,  &text6,
                               &text7,  &text8,  &text9,  &text10, &text11, &text12,
                               &text13, &text14, &text15, &text16, &text17};
        return number >= 1 && number <= 17 ? *texts[number - 1] : text1;
    }
    const wxString &Text(int number) const { return const_cast<ScrivaneInfo *>(this)->Text(number); }
};

// Which parts of the label or report to print: 15 switches, 0 or 1.
struct ScrivaneOptions
{
    static constexpr int kCount = 15;
    std::int32_t option[kCount] = {};
};

// The statistics record goes as it is; its last field (reportVerdict) says
// 1 for a passed and 0 for a failed test.
SCRIVANE_API int LabelPrint(wxWindow *parent, ScrivaneInfo *info, tagMeasuredDataRecord *statistics,
                            ScrivaneOptions *options);
SCRIVANE_API int ReportPrint(wxWindow *parent, ScrivaneInfo *info, tagMeasuredDataRecord *statistics,
                             ScrivaneOptions *options);
