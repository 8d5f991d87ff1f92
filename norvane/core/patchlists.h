// The choice lists of the print-patches page: the patch layouts offered for
// an ink set and the measuring instruments offered for the session printer.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

namespace norvane
{

// Appends the patch layouts offered for the ink set `colorSpace` (a code of
// CMatchHelper::ColorSpaceName) to `list`. For the ink sets with three or
// more extra inks (7, 9, 11, 12, 13) list mode 1 offers only the ink set's
// own chart, any other mode the CMYK layouts. Answers 0.
int BuildPatchLayoutList(int colorSpace, wxArrayString &list, int listMode);

// Appends the instruments offered for the session printer to `list`: the
// eight general instruments, and for a proofing server (printer kind 3) the
// Barbieri instruments, the printer-embedded instruments the session offers
// and the X-Rite SpectroScan. `defaultInstrument` becomes "KVT TR-220".
// Answers true.
bool BuildInstrumentList(wxArrayString &list, wxString &defaultInstrument);

} // namespace norvane
