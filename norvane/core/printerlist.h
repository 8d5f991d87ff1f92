// CPrinterList: the printers added from servers in this run, one record per
// server name (compared exactly), in the order they were added. Adding a
// printer reads its PPD into the record and makes sure a preset profile of
// the printer lies in "<program temp>/Preset Profiles/<printer id>", whose
// path goes to the session (CMatchSession::SetExpertSettingsName).
// Main thread only.
#pragma once

#include <vector>

#include <wx/string.h>

#include "norvane/core/printerrecord.h"

namespace norvane {

class CPrinterList
{
public:
    // The program's list; created on first use, destroyed at exit.
    static CPrinterList &Instance();

    CPrinterList() = default;
    CPrinterList(const CPrinterList &) = delete;
    CPrinterList &operator=(const CPrinterList &) = delete;

    // Builds a record (kind 1), reads the PPD into it and adds it unless the
    // server name is listed; true only when the PPD was read and the record
    // added. The printer id must be a safe path part.
    bool AddPrinter(const wxString &printerId, const wxString &serverName,
                    const wxString &ppdPath);
    // Selector 0 or 1: copies the record of `serverName` into `record`;
    // other selectors find nothing. `record` is untouched when nothing is
    // found.
    bool FindPrinter(CPrinterRecord &record, const wxString &serverName, int selector) const;
    // Removes the record of `serverName`; false when none is listed.
    bool RemoveAddedPrinter(const wxString &serverName);

    // Fills model, manufacturer, colour space (name and code), version flags
    // and paper sizes from the record's PPD file, then prepares the preset
    // profile. False only when the file cannot be read. Bytes above 0x7F
    // read as '?'. Missing keys give "Generic CMYK", "Generic" and "Gray".
    bool ReadPpd(CPrinterRecord &record);
    // Default paper size and the *PaperDimension entries that follow the
    // *DefaultPaperDimension line (first entry of each option wins).
    static void ReadPaperSizes(const wxString &ppdText, CPrinterRecord &record);
    // Kind 1 only: finds or exports the printer's preset profile and stores
    // its path in the session; false (after a warning message) when there
    // is none.
    bool PreparePresetProfile(const CPrinterRecord &record);
    bool AddUnique(const CPrinterRecord &record);
    bool Contains(const wxString &serverName) const;

    size_t Count() const { return m_printers.size(); }

private:
    std::vector<CPrinterRecord> m_printers;
};

} // namespace norvane
