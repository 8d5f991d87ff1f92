// One printer of a matching session: its server, its PPD file and what the
// PPD says about it (model, manufacturer, colour space, paper sizes, version
// flags), and what kind of printer it is.
#pragma once

#include <cstdint>
#include <vector>

#include <wx/string.h>

namespace norvane
{

// One paper size of a PPD: the option keyword (the part before the slash of
// "Letter/US Letter") and its width and height in PostScript points.
struct PaperSizeEntry
{
    wxString name;
    int32_t width = 0;
    int32_t height = 0;

    bool operator==(const PaperSizeEntry &other) const {
        return name == other.name && width == other.width && height == other.height;
    }
};

// An owning list of paper sizes; copying it copies every entry.
using PaperSizeArray = std::vector<PaperSizeEntry>;

// A plain value class: copy construction and assignment copy every field,
// the paper-size list deeply. Getters answer copies.
class CPrinterRecord
{
public:
    CPrinterRecord() = default;

    // Empties every text and the paper-size list; colour-space code and kind
    // become -1, the version flag false and has-version-key true.
    void Reset();

    void SetServerName(const wxString &name) { m_serverName = name; }
    wxString GetServerName() const { return m_serverName; }

    void SetPrinterId(const wxString &id) { m_printerId = id; }
    wxString GetPrinterId() const { return m_printerId; }

    // Code of the colour-space name in CMatchHelper's colour-space table.
    void SetColorSpaceCode(int32_t code) { m_colorSpaceCode = code; }
    int32_t GetColorSpaceCode() const { return m_colorSpaceCode; }

    // The PPD's *DefaultColorSpace.
    void SetColorSpaceName(const wxString &name) { m_colorSpaceName = name; }
    wxString GetColorSpaceName() const { return m_colorSpaceName; }

    // Local path of the printer's PPD file.
    void SetPpdPath(const wxString &path) { m_ppdPath = path; }
    wxString GetPpdPath() const { return m_ppdPath; }

    // The PPD's *Manufacturer.
    void SetManufacturer(const wxString &manufacturer) { m_manufacturer = manufacturer; }
    wxString GetManufacturer() const { return m_manufacturer; }

    // The PPD's *ShortNickName; answers 0.
    int SetModel(const wxString &model) {
        m_model = model;
        return 0;
    }
    wxString GetModel() const { return m_model; }

    // 1 for a printer added from a server; the session and the measurement
    // import set other values.
    void SetKind(int32_t kind) { m_kind = kind; }
    int32_t GetKind() const { return m_kind; }

    // Option keyword of the PPD's *DefaultPaperDimension.
    void SetDefaultPaperSize(const wxString &name) { m_defaultPaperSize = name; }
    wxString GetDefaultPaperSize() const { return m_defaultPaperSize; }

    // The PPD's *PaperDimension entries; the setter keeps copies of the given
    // entries, the getter answers a copy.
    void SetPaperSizes(const PaperSizeArray &sizes) { m_paperSizes = sizes; }
    PaperSizeArray GetPaperSizes() const { return m_paperSizes; }

    // The PPD's *KVVersion number is 4.2 or more.
    void SetVersionAtLeast42(bool atLeast42) { m_versionAtLeast42 = atLeast42; }
    bool GetVersionAtLeast42() const { return m_versionAtLeast42; }

    // The PPD carries *KVVersion.
    void SetHasVersionKey(bool hasKey) { m_hasVersionKey = hasKey; }
    bool GetHasVersionKey() const { return m_hasVersionKey; }

private:
    wxString m_serverName;
    wxString m_printerId;
    int32_t m_colorSpaceCode = 8;
    wxString m_colorSpaceName;
    wxString m_ppdPath;
    wxString m_manufacturer;
    wxString m_model;
    int32_t m_kind = -1;
    wxString m_defaultPaperSize;
    PaperSizeArray m_paperSizes;
    bool m_versionAtLeast42 = false;
    bool m_hasVersionKey = true;
};

} // namespace norvane
