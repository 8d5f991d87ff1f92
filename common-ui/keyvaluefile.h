// The key/value text file handed to the chart generator.
#pragma once

#include <map>

#include <wx/string.h>

namespace commonui {

// Keys in ascending order of character codes: "10.Printer:" before
// "2.Server:".
using KeyValueMap = std::map<wxString, wxString>;

// Writes `entries` as
//   <?xml version="1.0" standalone="yes"?>
//   <kvttext std_version="1.0" dtd_version="1.0">
//   <entry>\n<key>KEY</key>\n<value>VALUE</value>\n</entry>   (per entry)
//   </kvttext>                                               (no line end)
// in UTF-8, where KEY is the part of the key after its first "." (the whole
// key when it has none); "&", "<" and ">" are written as entities. Missing
// folders are created; the text goes to a file beside `path` that is then
// renamed over it, so a failed write leaves an existing file as it was.
// Nothing is reported.
void WriteKeyValueTextXml(wxString path, KeyValueMap entries);

} // namespace commonui
