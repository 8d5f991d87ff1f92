// The version record that the build writes into each program file
// (quillar_version_record in cmake/QuillarVersion.cmake), read back.
#pragma once

#include <cstdint>

#include <wx/string.h>

namespace commonui {

class VersionInfo
{
public:
    // Reads the record of the program file `fileName`; a bare name (no
    // folder) means the file beside the running program. Throws
    // std::runtime_error "VersionInfo: can not find the file." when there is
    // no such file or it holds no record, and "VersionInfo: can not retrieve
    // version information" when the record is damaged.
    explicit VersionInfo(const wxString &fileName);

    // The product version's four numbers.
    unsigned GetMajor() const { return m_product[0]; }
    unsigned GetMinor() const { return m_product[1]; }
    unsigned GetBuild() const { return m_product[2]; }
    unsigned GetRevision() const { return m_product[3]; }

    // The product version as "major.minor.build.revision", the revision
    // with at least two digits: 4.5.2.3 -> "4.5.2.03".
    wxString FormatFileVersion() const;

private:
    std::uint16_t m_file[4] = {};
    std::uint16_t m_product[4] = {};
};

} // namespace commonui
