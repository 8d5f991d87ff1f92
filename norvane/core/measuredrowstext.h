// What the user is told when the rows of a measured file are not the
// patches of its chart (MatchMeasuredRows).
#pragma once

#include <wx/string.h>

#include "colour-math/app/measuredrows.h"

namespace norvane {

// Why the rows do not fit, one sentence ending in a full stop; empty when
// they fit.
wxString MeasuredRowsReason(const MeasuredRowsMatch &match);

// The message naming the measured file (its name without folder), then
// the reason; empty when the rows fit.
wxString MeasuredRowsMessage(const wxString &file, const MeasuredRowsMatch &match);

} // namespace norvane
