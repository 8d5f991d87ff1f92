#include "common-ui/versioninfo.h"

#include <array>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <wx/filename.h>

#include "common-ui/folders.h"

namespace commonui
{
namespace
{

const char kNotFound[] = "VersionInfo: can not find the file.";
const char kDamaged[] = "VersionInfo: can not retrieve version information";

const char kSectionName[] = ".quillar_version";
const char kMagic[8] = {'Q', 'L', 'V', 'R', 'S', 'N', '0', '1'};
constexpr std::size_t kRecordSize = sizeof kMagic + 8 * 2;

// Reads an ELF file's header fields in the file's own byte order and width.
class ElfReader
{
public:
    explicit ElfReader(std::ifstream &in) : m_in(in) {}

    // False when the file is not an ELF file.
    bool ReadIdent()
    {
        unsigned char ident[16];
        if (!ReadAt(0, ident, sizeof ident))
            return false;
        if (std::memcmp(ident, "\177ELF", 4) != 0)
            return false;
        if (ident[4] != 1 && ident[4] != 2)
            return false;
        if (ident[5] != 1 && ident[5] != 2)
            return false;
        m_wide = ident[4] == 2;
        m_little = ident[5] == 1;
        return true;
    }

    bool Wide() const { return m_wide; }

    bool ReadAt(std::uint64_t offset, void *buffer, std::size_t size)
    {
        m_in.clear();
        m_in.seekg(static_cast<std::streamoff>(offset));
        m_in.read(static_cast<char *>(buffer), static_cast<std::streamsize>(size));
        return static_cast<std::size_t>(m_in.gcount()) == size;
    }

    // An unsigned number of `size` bytes (2, 4 or 8) at `offset`.
    bool Number(std::uint64_t offset, std::size_t size, std::uint64_t &value)
    {
        unsigned char bytes[8];
        if (!ReadAt(offset, bytes, size))
            return false;
        value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const std::size_t index = m_little ? size - 1 - i : i;
            value = (value << 8) | bytes[index];
        }
        return true;
    }

private:
    std::ifstream &m_in;
    bool m_wide = false;
    bool m_little = true;
};

struct Section
{
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t type = 0;
};

// Finds the section `wanted` by name; false when the file has no such
// section or its section table cannot be read.
bool FindSection(ElfReader &elf, const std::string &wanted, Section &found)
{
    const bool wide = elf.Wide();
    std::uint64_t shoff = 0, shentsize = 0, shnum = 0, shstrndx = 0;
    if (!elf.Number(wide ? 0x28 : 0x20, wide ? 8 : 4, shoff) ||
        !elf.Number(wide ? 0x3A : 0x2E, 2, shentsize) || !elf.Number(wide ? 0x3C : 0x30, 2, shnum) ||
        !elf.Number(wide ? 0x3E : 0x32, 2, shstrndx))
        return false;
    if (shoff == 0 || shnum == 0 || shstrndx >= shnum || shentsize < (wide ? 0x40u : 0x28u))
        return false;

    auto readSection = [&](std::uint64_t index, std::uint32_t &name, Section &section) {
        const std::uint64_t base = shoff + index * shentsize;
        std::uint64_t value = 0;
        if (!elf.Number(base, 4, value))
            return false;
        name = static_cast<std::uint32_t>(value);
        if (!elf.Number(base + 4, 4, value))
            return false;
        section.type = static_cast<std::uint32_t>(value);
        if (!elf.Number(base + (wide ? 0x18 : 0x10), wide ? 8 : 4, section.offset) ||
            !elf.Number(base + (wide ? 0x20 : 0x14), wide ? 8 : 4, section.size))
            return false;
        return true;
    };

    std::uint32_t ignored = 0;
    Section names;
    if (!readSection(shstrndx, ignored, names))
        return false;
    for (std::uint64_t i = 0; i < shnum; ++i) {
        std::uint32_t name = 0;
        Section section;
        if (!readSection(i, name, section))
            return false;
        if (name >= names.size || names.size - name < wanted.size() + 1)
            continue;
        std::vector<char> text(wanted.size() + 1);
        if (!elf.ReadAt(names.offset + name, text.data(), text.size()))
            return false;
        if (std::memcmp(text.data(), wanted.c_str(), wanted.size() + 1) == 0) {
            found = section;
            return true;
        }
    }
    return false;
}

} // namespace

VersionInfo::VersionInfo(const wxString &fileName)
{
    wxString path = fileName;
    if (!path.empty() && wxFileName(path).GetPath().empty())
        path = GetProgramFolder() + path;

    std::ifstream in(path.utf8_string(), std::ios::binary);
    if (path.empty() || !in || wxFileName::DirExists(path))
        throw std::runtime_error(kNotFound);
    ElfReader elf(in);
    Section section;
    if (!elf.ReadIdent() || !FindSection(elf, kSectionName, section))
        throw std::runtime_error(kNotFound);

    constexpr std::uint32_t kNoBits = 8; // SHT_NOBITS: no bytes in the file
    std::array<unsigned char, kRecordSize> record{};
    if (section.type == kNoBits || section.size < kRecordSize ||
        !elf.ReadAt(section.offset, record.data(), record.size()) ||
        std::memcmp(record.data(), kMagic, sizeof kMagic) != 0)
        throw std::runtime_error(kDamaged);

    const unsigned char *numbers = record.data() + sizeof kMagic;
    for (int i = 0; i < 4; ++i) {
        m_file[i] = static_cast<std::uint16_t>(numbers[2 * i] | numbers[2 * i + 1] << 8);
        m_product[i] =
            static_cast<std::uint16_t>(numbers[8 + 2 * i] | numbers[8 + 2 * i + 1] << 8);
    }
}

wxString VersionInfo::FormatFileVersion() const
{
    if (GetRevision() > 9)
        return wxString::Format(wxT("%u.%u.%u.%u"), GetMajor(), GetMinor(), GetBuild(),
                                GetRevision());
    return wxString::Format(wxT("%u.%u.%u.0%u"), GetMajor(), GetMinor(), GetBuild(),
                            GetRevision());
}

} // namespace commonui
