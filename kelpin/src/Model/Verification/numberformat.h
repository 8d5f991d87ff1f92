// printf-style number formatting with a decimal point whatever the
// process's locale, and XML text escaping, for the files the verification
// engine writes.
#pragma once

#include <string>

#include <wx/string.h>

namespace kelpin {

// One number through a printf format ("%f", "%2.1f", "%5.4f", "%i"...),
// written as in the "C" locale.
std::string FormatNumberC(const char *format, double value);

// The text as UTF-8 with &, <, > and " replaced by their entities.
std::string XmlEscape(const wxString &text);

} // namespace kelpin
