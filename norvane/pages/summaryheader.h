// The head shared by the calibration and profiler summary pages: the blue
// 14-point title placed at (10, 20) of the page's panel, a 50-pixel gap,
// then a row with the colour-patch picture and the session name ("Unspecified"
// until the page sets it), 30 pixels from the left.
#pragma once

#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace norvane {

struct SummaryHeader
{
    wxStaticText *title = nullptr;
    wxStaticText *session = nullptr;
};

SummaryHeader AddSummaryHeader(wxPanel *panel, wxBoxSizer *mainSizer, int titleId,
                               const wxString &title);

} // namespace norvane
