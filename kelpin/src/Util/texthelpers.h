// The dialog font and conversions between 8-bit UTF-8 text and wxString.
#pragma once

#include <memory>

#include <wx/font.h>
#include <wx/string.h>

namespace kelpin {

// "Tahoma" (or the font fontconfig substitutes for it) of that size,
// default family, normal style, the given weight, not underlined.
wxFont MakeDialogFont(int pointSize, wxFontWeight weight);

// A copy of the zero-terminated text that starts with the UTF-8 byte-order
// mark (EF BB BF): the text itself when it already starts with it, else the
// mark followed by the text. Null for null.
std::unique_ptr<char[]> Utf8AddBom(const char *text);

// The zero-terminated UTF-8 text without a leading byte-order mark, as a
// wxString; empty for null. Text that is not valid UTF-8 is read as
// ISO 8859-1 so that no character is lost.
wxString Utf8ToWxString(const char *text);

} // namespace kelpin
