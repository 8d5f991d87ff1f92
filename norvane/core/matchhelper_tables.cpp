// The option and display-name tables of CMatchHelper: paper sizes, patch
// image types, instruments, patch layouts, ink sets and printer types, the
// UI font and the buffer-to-file writer.
#include "norvane/core/matchhelper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iterator>

#include <wx/font.h>
#include <wx/intl.h>

namespace norvane
{

namespace
{

// Instrument names by code; codes 0 and 1 are shown untranslated by
// InstrumentName and compared untranslated by InstrumentCode.
constexpr const wchar_t *kInstrumentNames[] = {
    L"KVT TR-110",
    L"KVT TR-220",
    L"X-Rite i1Pro",
    L"X-Rite i1Pro2",
    L"X-Rite i1iO/i1iO2",
    L"X-Rite i1iSis XL",
    L"X-Rite i1iSis",
    L"Barbieri Spectro LFP",
    L"Barbieri Spectro LFP Basic",
    L"Barbieri Spectro Swing",
    L"Barbieri SpectroPad",
    L"Epson Spectro Proofer",
    L"HP Designjet Z embedded",
    L"HP Designjet Z embedded UV",
    L"X-Rite DTP70",
    L"X-Rite SpectroScan",
    L"Canon Spectrophotometer",
    L"KonicaMinolta FD-5BT",
};
constexpr unsigned kInstrumentCount = std::size(kInstrumentNames);
constexpr unsigned kFirstTranslatedInstrument = 2;

// Ink-set names by code; code 10 and every code beyond the table is "Gray".
constexpr const wchar_t *kColorSpaceNames[] = {
    L"CMYK",   L"CMYKR",   L"CMYKG", L"CMYKB",  L"CMYKRG", L"CMYKRB", L"CMYKGB",
    L"CMYKRGB", L"RGB",    L"CMYKOG", nullptr,  L"CMYKOV", L"CMYKOB", L"CMYKO",
};
constexpr const wchar_t kGrayName[] = L"Gray";

// The order in which ColorSpaceCode looks for the names: every name comes
// before the shorter names it contains.
constexpr struct {
    const wchar_t *name;
    int code;
} kColorSpaceSearch[] = {
    {L"CMYKOG", 9}, {L"CMYKRGB", 7}, {L"CMYKOV", 11}, {L"CMYKOB", 12}, {L"CMYKO", 13},
    {L"CMYKRG", 4}, {L"CMYKRB", 5},  {L"CMYKGB", 6},  {L"CMYKR", 1},   {L"CMYKG", 2},
    {L"CMYKB", 3},  {L"CMYK", 0},    {L"RGB", 8},
};

constexpr const wchar_t *kPrinterTypeNames[] = {
    L"PS_PRINTER",
    L"HALVO_PRINTER",
    L"REMOTE_PRINTER",
    L"ZP_SERVER",
};

wxString Translated(const wchar_t *text)
{
    return wxGetTranslation(wxString(text));
}

bool Contains(const wxString &text, const wxString &part)
{
    return text.find(part) != wxString::npos;
}

int InstrumentCodeOf(const wxString &text, unsigned firstTranslated)
{
    for (unsigned code = 0; code < kInstrumentCount; ++code) {
        const wxString name = code < firstTranslated ? wxString(kInstrumentNames[code])
                                                     : Translated(kInstrumentNames[code]);
        if (text == name)
            return static_cast<int>(code);
    }
    return -1;
}

// A name for a file beside `path` that no one else uses.
wxString SiblingTempName(const wxString &path)
{
    static std::atomic<unsigned> counter{0};
    return wxString::Format(L"%s.~%ld-%u", path, static_cast<long>(getpid()),
                            counter.fetch_add(1));
}

// The mode the replacement of `path` gets: the mode of the file it
// replaces; for a new file in a folder others may write to (a shared
// temporary folder) 0600; otherwise none (-1: 0666 less the umask).
int ReplacementMode(const wxString &path)
{
    struct stat st;
    if (stat(path.fn_str(), &st) == 0 && S_ISREG(st.st_mode))
        return static_cast<int>(st.st_mode & 07777);
    const wxString folder = wxFileName(path).GetPath();
    if (stat((folder.empty() ? wxString(wxT(".")) : folder).fn_str(), &st) == 0 &&
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return 0600;
    return -1;
}

// Writes `count` bytes to a new file beside `path` and renames it over
// `path`, so `path` holds either its old content or all of the new bytes,
// with the mode ReplacementMode gives. A file that cannot be opened counts
// as nothing written: true for an empty buffer, false otherwise.
bool ReplaceFileWith(const wxString &path, const void *data, std::size_t count)
{
    const int mode = ReplacementMode(path);
    wxString temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = SiblingTempName(path);
        fd = ::open(temp.fn_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode < 0 ? 0666 : 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return count == 0;

    bool ok = mode < 0 || mode == 0600 || ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
    std::size_t written = 0;
    const char *bytes = static_cast<const char *>(data);
    while (ok && written < count) {
        const ssize_t n = ::write(fd, bytes + written, count - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    const bool closed = ::close(fd) == 0;
    if (!ok || written != count || !closed || std::rename(temp.fn_str(), path.fn_str()) != 0) {
        ::unlink(temp.fn_str());
        return false;
    }
    return true;
}

} // namespace

wxString CMatchHelper::PaperSizeName(int code) const
{
    switch (code) {
    case 1:
        return Translated(L"A4");
    case 2:
        return Translated(L"Letter");
    case 3:
        return Translated(L"A3");
    case 4:
        return Translated(L"Tabloid");
    default:
        return wxString();
    }
}

wxString CMatchHelper::PatchImageTypeName(int code, bool /*unused*/) const
{
    switch (code) {
    case 0:
        return L"Bitmap Images";
    case 1:
        return L"Vector Graphics";
    default:
        return wxString();
    }
}

wxString CMatchHelper::InstrumentName(unsigned code) const
{
    if (code >= kInstrumentCount)
        return wxString();
    if (code < kFirstTranslatedInstrument)
        return kInstrumentNames[code];
    return Translated(kInstrumentNames[code]);
}

int CMatchHelper::InstrumentCode(const wxString &text) const
{
    return InstrumentCodeOf(text, kFirstTranslatedInstrument);
}

int InstrumentCodeFromDisplayName(const wxString &text)
{
    return InstrumentCodeOf(text, 0);
}

wxString CMatchHelper::PatchLayoutName(int code) const
{
    switch (code) {
    case 5:
        return L"234";
    case 6:
        return L"928";
    case 7:
        return L"1485";
    case 8:
        return Translated(L"1485 random");
    case 9:
        return L"1617";
    case 10:
        return Translated(L"1617 random");
    case 11:
        return L"918";
    case 12:
        return L"46";
    case 13:
        return L"4028";
    case 14:
        return L"136";
    default:
        return wxString();
    }
}

int CMatchHelper::PatchLayoutCode(const wxString &text) const
{
    if (Contains(text, L"46"))
        return 12;
    if (Contains(text, L"234"))
        return 5;
    if (Contains(text, L"918"))
        return 11;
    if (Contains(text, L"928"))
        return 6;
    if (Contains(text, Translated(L"1485 random")))
        return 8;
    if (Contains(text, L"1485"))
        return 7;
    if (Contains(text, Translated(L"1617 random")) || Contains(text, L"1617 random"))
        return 10;
    if (Contains(text, L"1617"))
        return 9;
    if (Contains(text, L"4028"))
        return 13;
    return -1;
}

wxString CMatchHelper::ColorSpaceName(unsigned code) const
{
    if (code < std::size(kColorSpaceNames) && kColorSpaceNames[code] != nullptr)
        return kColorSpaceNames[code];
    return kGrayName;
}

int CMatchHelper::ColorSpaceCode(const wxString &text) const
{
    for (const auto &entry : kColorSpaceSearch) {
        if (Contains(text, entry.name) || Contains(text, Translated(entry.name)))
            return entry.code;
    }
    return -1;
}

wxString CMatchHelper::PrinterTypeName(unsigned code) const
{
    if (code < std::size(kPrinterTypeNames))
        return kPrinterTypeNames[code];
    return wxString();
}

int CMatchHelper::PrinterTypeCode(const wxString &text) const
{
    for (unsigned code = 0; code < std::size(kPrinterTypeNames); ++code) {
        if (text == kPrinterTypeNames[code])
            return static_cast<int>(code);
    }
    return -1;
}

wxFont CMatchHelper::MakeUiFont(int pointSize, int weight) const
{
    int size = pointSize;
    wxFontWeight fontWeight = wxFONTWEIGHT_NORMAL;
    if (pointSize == -1 || weight == -1) {
        size = 12;
    } else {
        // Weights come as the classic codes 90 normal, 91 light, 92 bold, or
        // as numeric weights (400 normal, 700 bold).
        switch (weight) {
        case 90:
            fontWeight = wxFONTWEIGHT_NORMAL;
            break;
        case 91:
            fontWeight = wxFONTWEIGHT_LIGHT;
            break;
        case 92:
            fontWeight = wxFONTWEIGHT_BOLD;
            break;
        default:
            if (weight > 0 && weight <= 1000)
                fontWeight = wxFontInfo::GetWeightClosestToNumericValue(weight);
            break;
        }
    }
    return wxFont(size, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, fontWeight, false, L"Tahoma",
                  wxFONTENCODING_DEFAULT);
}

bool CMatchHelper::WriteBufferToFile(const wxString &path, const void *data,
                                     std::size_t count) const
{
    // The buffer goes to a new file beside `path` that replaces it only once
    // it is complete, so a failed write never leaves a truncated file behind.
    return ReplaceFileWith(path, data, count);
}

} // namespace norvane
