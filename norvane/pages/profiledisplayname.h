// The name under which a server profile entry is shown and compared.
#pragma once

#include <wx/string.h>

struct stProfile;

namespace norvane {

// For an entry whose version text begins with "4": the localized
// description of exactly `localeName` (language and country joined by an
// underscore, e.g. "de_DE"); else the first entry (in key order) whose key
// contains the language part; else the first entry; with no localized
// descriptions the plain description. Any other version: the plain
// description. Texts are UTF-8 in the entry.
wxString GetProfileDisplayName(const stProfile &profile, const wxString &localeName);
// The same with the canonical name of the interface locale.
wxString GetProfileDisplayName(const stProfile &profile);

} // namespace norvane
