#include "norvane/core/printerlist.h"

#include <locale>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include <loki/Singleton.h>

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include "common-ui/messagebox.h"
#include "common-ui/ppdpaper.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/servermanagermap.h"

namespace norvane {

namespace {

typedef Loki::SingletonHolder<CPrinterList, Loki::CreateUsingNew, Loki::DefaultLifetime>
    PrinterListHolder;

// The searches below work on positions in the whole text: none copies the
// rest of the text after its key, which for a PPD of megabytes is most of it.

// The part between the first two double quotes after `key` (up to the end
// of the text when the second is missing, empty without a first).
bool QuotedValue(const wxString &text, const wxString &key, wxString &value)
{
    const size_t pos = text.find(key);
    if (pos == wxString::npos)
        return false;
    const size_t open = text.find(wxT('"'), pos);
    if (open == wxString::npos) {
        value.clear();
        return true;
    }
    const size_t close = text.find(wxT('"'), open + 1);
    value = text.substr(open + 1, close == wxString::npos ? wxString::npos : close - open - 1);
    return true;
}

bool IsSpace(wxUniChar c)
{
    return c == wxT(' ') || c == wxT('\t') || c == wxT('\n') || c == wxT('\v') || c == wxT('\f') ||
           c == wxT('\r');
}

// A decimal number in `text` from `at` on (leading white space skipped); 0
// when none can be read. A number ends at white space, so only the text up
// to the next white space is read.
double LeadingNumber(const wxString &text, size_t at)
{
    size_t start = at;
    while (start < text.length() && IsSpace(text[start]))
        ++start;
    size_t end = start;
    while (end < text.length() && !IsSpace(text[end]))
        ++end;
    std::istringstream in(std::string(text.substr(start, end - start).utf8_str()));
    in.imbue(std::locale::classic());
    double number = 0;
    if (!(in >> number))
        return 0;
    return number;
}

void ShowPresetProfileMessage()
{
    commonui::ShowMessageBox(wxGetTranslation("Default factory profile could not be exported.\n\n"),
                             wxEmptyString, wxOK | wxICON_WARNING);
}

} // namespace

CPrinterList &CPrinterList::Instance() { return PrinterListHolder::Instance(); }

bool CPrinterList::AddPrinter(const wxString &printerId, const wxString &serverName,
                              const wxString &ppdPath)
{
    // A name already listed is refused before anything is read or exported,
    // so that a refused printer leaves the session's preset profile alone.
    if (Contains(serverName))
        return false;
    CPrinterRecord record;
    record.SetServerName(serverName);
    record.SetPrinterId(printerId);
    record.SetPpdPath(ppdPath);
    record.SetKind(1);
    if (!ReadPpd(record))
        return false;
    return AddUnique(record);
}

bool CPrinterList::FindPrinter(CPrinterRecord &record, const wxString &serverName,
                               int selector) const
{
    if (selector != 0 && selector != 1)
        return false;
    for (const CPrinterRecord &listed : m_printers) {
        if (listed.GetServerName() == serverName) {
            record = listed;
            return true;
        }
    }
    return false;
}

bool CPrinterList::RemoveAddedPrinter(const wxString &serverName)
{
    for (auto it = m_printers.begin(); it != m_printers.end(); ++it) {
        if (it->GetServerName() == serverName) {
            m_printers.erase(it);
            return true;
        }
    }
    return false;
}

bool CPrinterList::AddUnique(const CPrinterRecord &record)
{
    if (Contains(record.GetServerName()))
        return false;
    m_printers.push_back(record);
    return true;
}

bool CPrinterList::Contains(const wxString &serverName) const
{
    for (const CPrinterRecord &listed : m_printers) {
        if (listed.GetServerName() == serverName)
            return true;
    }
    return false;
}

bool CPrinterList::ReadPpd(CPrinterRecord &record)
{
    std::string bytes;
    if (!commonui::ReadPpdText(record.GetPpdPath(), bytes))
        return false;
    const wxString text = wxString::FromAscii(bytes.data(), bytes.size());

    wxString model = wxT("Generic CMYK");
    wxString manufacturer = wxT("Generic");
    wxString colorSpace = wxT("Gray");
    QuotedValue(text, wxT("ShortNickName"), model);
    QuotedValue(text, wxT("Manufacturer"), manufacturer);

    const size_t colorSpaceAt = text.find(wxT("DefaultColorSpace"));
    if (colorSpaceAt != wxString::npos) {
        const size_t lineEnd = text.find(wxT('\n'), colorSpaceAt);
        const wxString line =
            text.substr(colorSpaceAt, lineEnd == wxString::npos ? wxString::npos : lineEnd - colorSpaceAt);
        wxString value = line.AfterFirst(wxT(' '));
        if (value.empty())
            value = line.AfterFirst(wxT('\t'));
        value.Trim(true).Trim(false);
        value = value.Left(5);
        if (value.Contains(wxT("CMYK")))
            colorSpace = wxT("CMYK");
        else if (value.Contains(wxT("RGB")))
            colorSpace = wxT("RGB");
        else if (value.Contains(wxT("Gray")))
            colorSpace = wxT("Gray");
        else
            colorSpace = value;
    }

    const size_t versionAt = text.find(wxT("KVVersion"));
    if (versionAt != wxString::npos) {
        // The number after the first blank from the key on.
        const size_t blank = text.find(wxT(' '), versionAt);
        record.SetVersionAtLeast42(blank != wxString::npos && LeadingNumber(text, blank + 1) >= 4.2);
        record.SetHasVersionKey(true);
    } else {
        record.SetHasVersionKey(false);
    }

    record.SetModel(model);
    record.SetManufacturer(manufacturer);
    record.SetColorSpaceName(colorSpace);
    record.SetColorSpaceCode(CMatchHelper::Instance().ColorSpaceCode(colorSpace));

    ReadPaperSizes(text, record);
    PreparePresetProfile(record);
    return true;
}

void CPrinterList::ReadPaperSizes(const wxString &ppdText, CPrinterRecord &record)
{
    // The PPD's bytes: characters beyond ASCII read as "?", as from a file.
    std::string bytes;
    bytes.reserve(ppdText.length());
    for (wxUniChar c : ppdText)
        bytes += c.GetValue() < 0x80 ? static_cast<char>(c.GetValue()) : '?';
    std::vector<commonui::PpdPaperSize> entries;
    wxString defaultName;
    commonui::ParsePpdPaperSizes(bytes, entries, &defaultName);
    record.SetDefaultPaperSize(defaultName);

    // The first entry of each option name counts; the names seen so far are
    // looked up in a set, so that a PPD with many sizes is read in one pass.
    PaperSizeArray sizes;
    std::unordered_set<wxString> listed;
    listed.reserve(entries.size());
    for (const commonui::PpdPaperSize &entry : entries) {
        if (listed.insert(entry.keyword).second)
            sizes.push_back({entry.keyword, entry.width, entry.height});
    }
    record.SetPaperSizes(sizes);
}

bool CPrinterList::PreparePresetProfile(const CPrinterRecord &record)
{
    if (record.GetKind() != 1)
        return false;
    const wxFileName place = CMatchHelper::Instance().MakeTempSubFolder(
        wxString(kPresetProfilesFolderName) + wxFileName::GetPathSeparator() +
        record.GetPrinterId());
    if (!place.IsOk()) {
        ShowPresetProfileMessage();
        return false;
    }
    const wxString folder = place.GetPath();

    wxDir dir(folder);
    if (dir.IsOpened()) {
        for (const wxChar *pattern : {wxT("*.icc"), wxT("*.ICC"), wxT("*.icm"), wxT("*.ICM")}) {
            wxString name;
            if (dir.GetFirst(&name, pattern, wxDIR_FILES)) {
                CMatchSession::Instance().SetExpertSettingsName(
                    folder + wxFileName::GetPathSeparator() + name);
                return true;
            }
        }
    }

    wxFileName absolute = wxFileName::DirName(folder);
    absolute.MakeAbsolute();
    absolute.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    wxString exported;
    if (CServerManagerMap::Instance().ExportFactoryDefaultProfile(
            record.GetPrinterId(), absolute.GetPath(), exported) == 0) {
        CMatchSession::Instance().SetExpertSettingsName(exported);
        return true;
    }
    ShowPresetProfileMessage();
    return false;
}

} // namespace norvane
