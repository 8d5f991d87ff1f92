// Reader of the paper sizes a PPD file declares with "*PaperDimension".
#pragma once

#include <string>
#include <vector>

#include <wx/string.h>

namespace commonui {

// One "*PaperDimension <keyword>/<translation>: "<width> <height>"" line.
struct PpdPaperSize
{
    wxString keyword;     // option keyword, e.g. "A4"
    wxString translation; // text after the "/", empty when there is none
    int width = 0;        // points
    int height = 0;       // points

    bool operator==(const PpdPaperSize &) const = default;
};

// The whole PPD file at `path` into `text`, every byte of value 128 or more
// read as "?". False when the file cannot be opened.
bool ReadPpdText(const wxString &path, std::string &text);

// Appends every paper size of the PPD file at `path` to `sizes`, in file
// order. Bytes of value 128 or more read as "?"; the text up to and
// including the line holding "DefaultPaperDimension" is skipped. False when
// the file cannot be opened (nothing is appended then).
bool ReadPpdPaperSizes(const wxString &path, std::vector<PpdPaperSize> &sizes);

} // namespace commonui
