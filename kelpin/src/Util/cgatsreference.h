// The CGATS.17 reference file written beside each measurement page (the
// device values of its 46 patches), and the measurement folder.
#pragma once

#include <map>

#include <wx/string.h>

namespace kelpin {

enum ReferencePageType
{
    REFERENCE_PAGE_CMYK = 0,
    REFERENCE_PAGE_RGB = 1,
};

// Number of patches of a measurement page.
constexpr int kReferencePatchCount = 46;

// Writes the reference file: the first `sets` patches of the RGB table
// (page type 1, values 0-255) or the CMYK table (any other type,
// percentages), with two KEYWORD lines per instrument option in key order.
// The text goes to a new file beside the path, renamed over it only when
// whole, so a failed write leaves no truncated file. False, with the file
// as it was, for a count outside 0-46 or when the file cannot be written.
bool WriteCgatsReferenceFile(const wxString &path, int sets, int pageType,
                             const std::map<wxString, wxString> &instrumentOptions);

// The measurement folder: <Documents>/Halvo Lumora 4/Kelpin/KLP
// Measurements/<job>/ (MakeJobDataFolder), created when missing.
class CMeasurementFolders
{
public:
    static CMeasurementFolders &Instance();
    wxString GetMeasurementsDir() const;

private:
    CMeasurementFolders() = default;
};

} // namespace kelpin
