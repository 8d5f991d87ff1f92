// Code tables of the verification program: Windows language identifiers of
// the wxWidgets 2.8 language codes, the colour-difference method codes and
// the instrument type codes.
#pragma once

#include <wx/string.h>

namespace kelpin {

// The Windows language identifier of a wxWidgets 2.8 language code (1033
// for every code the table does not list).
int LanguageToLcid(int languageId);

// 1 "dE ab" (and any other name, compared case-sensitively), 2 "dE CMC",
// 3 "dE 94", 4 "dE 2000".
int DeltaEMethodCode(const wxString &name);
// The name of a code; "dE ab" for every code but 2, 3 and 4.
wxString DeltaEMethodName(int code);

// The instrument family code of a display name: each known name, passed
// through the current message catalogue, is compared with `name` as a
// whole (case-sensitive); the first equal one stores its code in *type.
// An empty name stores -1; a name matching nothing leaves *type as it was.
void InstrumentNameToType(wxString name, int *type);

} // namespace kelpin
