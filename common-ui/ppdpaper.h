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

// The largest paper side taken from a PPD, in points (200 inches).
inline constexpr int kPpdMaxPaperSide = 14400;

// The whole PPD file at `path` into `text`, every byte of value 128 or more
// read as "?". Only a regular file is read (a named pipe or a device is
// refused at once), and only as far as its size. False when the file cannot
// be opened or read.
bool ReadPpdText(const wxString &path, std::string &text);

// The paper sizes of a PPD text (bytes of value 128 or more already "?"),
// in file order, appended to `sizes`. Lines end in LF, CR LF or CR. Only
// lines that begin with the main keyword "*PaperDimension" count (not
// comments, not "*ParamCustomPaperDimension"); when a line begins with
// "*DefaultPaperDimension", only the entries after the first such line
// count, and `defaultKeyword` (when given) gets the text after that line's
// first blank, trailing blanks removed. A width and a height are read as
// decimal numbers whose fraction is dropped; an entry whose value is not two
// such numbers from 1 to kPpdMaxPaperSide, or whose keyword is empty, is
// left out.
void ParsePpdPaperSizes(const std::string &text, std::vector<PpdPaperSize> &sizes,
                        wxString *defaultKeyword = nullptr);

// Appends every paper size of the PPD file at `path` to `sizes`, as
// ParsePpdPaperSizes reads them from ReadPpdText's text. False when the file
// cannot be read (nothing is appended then).
bool ReadPpdPaperSizes(const wxString &path, std::vector<PpdPaperSize> &sizes);

} // namespace commonui
